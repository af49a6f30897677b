#include "fiscal/taxfiles/sintegra/GeraSintegra.h"

#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHash>
#include <QVector>
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>
#include <stdexcept>

namespace sintegra {

std::function<void(const QString &)> TGeradorSintegra::AntesDaConsulta;

namespace {

using db::Decimal;
using db::Field;

// The rows of the period's purchases (finished, model 55, not series 920, of the company), with
// the supplier in P.
const char *kCompras =
    "FROM COMPRA C JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID LEFT JOIN PESSOA P ON P.CODIGO = C.FORNECEDOR "
    "WHERE C.EMPRESA = :EMPRESA AND C.STATUS = 'F' AND C.DTENTRADA BETWEEN :DT1 AND :DT2 AND C.MODELO = '55' "
    "AND COALESCE(TRIM(C.SERIE), '') <> '920' ";
// The rows of the period's own transmitted invoices (not series 920, of the company) whose
// item's CFOP is of the kind %1 ('E' or 'S'), with the addressee in P.
const char *kNotas =
    "FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO JOIN CFOP F ON F.CODIGO = D.CFOP "
    "LEFT JOIN PESSOA P ON P.CODIGO = N.ID_CLIENTE "
    "WHERE N.FKEMPRESA = :EMPRESA AND N.SITUACAO = '2' AND N.DATA_EMISSAO BETWEEN :DT1 AND :DT2 "
    "AND COALESCE(TRIM(N.SERIE), '') <> '920' AND F.TIPO = '%1' ";

QString Notas(char tipo) { return QString::fromLatin1(kNotas).arg(QLatin1Char(tipo)); }

QString Sql53()
{
    const QString compras = QStringLiteral(
        "SELECT 1 AS PARTE, P.CNPJ, P.UF, P.IE, C.DTENTRADA AS DATA, C.MODELO, C.SERIE, C.NR_NOTA AS NUMERO, I.CFOP, "
        "C.STATUS AS SITUACAO, CAST(SUM(I.BASE_ST) AS NUMERIC(18,6)) AS BASE, CAST(SUM(I.VL_ST) AS NUMERIC(18,6)) AS VALOR ")
        + QString::fromLatin1(kCompras)
        + QStringLiteral("AND C.TOTAL_ST > 0 AND I.BASE_ST > 0 "
                         "GROUP BY P.CNPJ, P.UF, P.IE, C.DTENTRADA, C.MODELO, C.SERIE, C.NR_NOTA, I.CFOP, C.STATUS ");
    auto notas = [](int parte, char tipo) {
        return QStringLiteral("SELECT %1, P.CNPJ, P.UF, P.IE, N.DATA_EMISSAO, N.MODELO, N.SERIE, CAST(N.NUMERO AS VARCHAR(15)), "
                              "D.CFOP, N.SITUACAO, CAST(SUM(D.BASE_ICMS_ST) AS NUMERIC(18,6)), "
                              "CAST(SUM(D.VALOR_ICMS_ST) AS NUMERIC(18,6)) ")
                   .arg(parte)
            + Notas(tipo)
            + QStringLiteral("AND N.VALOR_ICMS_ST > 0 "
                             "GROUP BY P.CNPJ, P.UF, P.IE, N.DATA_EMISSAO, N.MODELO, N.SERIE, N.NUMERO, D.CFOP, N.SITUACAO ");
    };
    return compras + QStringLiteral("UNION ALL ") + notas(2, 'E') + QStringLiteral("UNION ALL ") + notas(3, 'S')
        + QStringLiteral("ORDER BY 1, 5, 8, 9");
}

// The items of the period's documents, read once for records 50 (grouped here) and 54: the
// purchases (PARTE 1) and the own invoices' items (PARTE 2, of entry or exit by their CFOP's
// kind, which the caller looks up with the participant, PESSOA: a few rows read once each
// instead of a search per item). ST50 is what record 50 sums as the substitution tax
// (VALOR_ST is record 54's).
QString Sql54()
{
    const QString compras = QStringLiteral(
        "SELECT 1 AS PARTE, C.DTENTRADA AS DATA, LPAD(TRIM(C.NR_NOTA), 15, '0') AS ORDEM, C.ID AS DOCUMENTO, I.ITEM, "
        "C.FORNECEDOR AS PESSOA, C.MODELO, C.SERIE, C.NR_NOTA AS NUMERO, I.CFOP, I.CST_ICM AS CST, I.CSOSN, I.FK_PRODUTO AS PRODUTO, "
        "CAST(I.QTD AS NUMERIC(18,6)) AS QTD, CAST(I.VL_ITEM AS NUMERIC(18,6)) AS VALOR, "
        "CAST(I.DESCONTO AS NUMERIC(18,6)) AS DESCONTO, CAST(I.BASE_ICMS AS NUMERIC(18,6)) AS BASE, "
        "CAST(I.BASE_ST AS NUMERIC(18,6)) AS BASE_ST, CAST(I.VL_ST AS NUMERIC(18,6)) AS VALOR_ST, "
        "CAST(I.VL_IPI AS NUMERIC(18,6)) AS IPI, CAST(I.ALIQ_ICMS AS NUMERIC(18,6)) AS ALIQUOTA, "
        "C.STATUS AS SITUACAO, CAST(I.VL_ICMS AS NUMERIC(18,6)) AS ICMS, CAST(I.VL_ST AS NUMERIC(18,6)) AS ST50 "
        "FROM COMPRA C JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID "
        "WHERE C.EMPRESA = :EMPRESA AND C.STATUS = 'F' AND C.DTENTRADA BETWEEN :DT1 AND :DT2 AND C.MODELO = '55' "
        "AND COALESCE(TRIM(C.SERIE), '') <> '920' ");
    const QString notas = QStringLiteral(
        "SELECT 2, N.DATA_EMISSAO, LPAD(CAST(N.NUMERO AS VARCHAR(15)), 15, '0'), N.CODIGO, D.ITEM, N.ID_CLIENTE, N.MODELO, N.SERIE, "
        "CAST(N.NUMERO AS VARCHAR(15)), D.CFOP, D.CST, D.CSOSN, D.ID_PRODUTO, "
        "CAST(D.QTD AS NUMERIC(18,6)), CAST(D.VL_OPERACAO AS NUMERIC(18,6)), "
        "CAST(D.DESCONTO AS NUMERIC(18,6)), CAST(D.BASE_ICMS AS NUMERIC(18,6)), "
        "CAST(D.BASE_ICMS_ST AS NUMERIC(18,6)), CAST(0 AS NUMERIC(18,6)), "
        "CAST(D.VALOR_IPI AS NUMERIC(18,6)), CAST(D.ALIQ_ICMS AS NUMERIC(18,6)), "
        "N.SITUACAO, CAST(D.VALOR_ICMS AS NUMERIC(18,6)), CAST(D.VALOR_ICMS_ST AS NUMERIC(18,6)) "
        "FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO "
        "WHERE N.FKEMPRESA = :EMPRESA AND N.SITUACAO = '2' AND N.DATA_EMISSAO BETWEEN :DT1 AND :DT2 "
        "AND COALESCE(TRIM(N.SERIE), '') <> '920' ");
    // Unordered: the caller orders the lines (an engine sort of rows this wide costs more than
    // reading them).
    return compras + QStringLiteral("UNION ALL ") + notas;
}

// The company's authorised receipts of the period, and the items of the receipts whose codes
// lie in a range (the receipts' rows are read first and their items by ranges of codes: one walk
// of the items' index per range instead of one search of it per receipt).
const char *kConsumidorNfce =
    "SELECT M.CODIGO, M.DATA_EMISSAO, M.MODELO, M.SERIE, M.NUMERO FROM NFCE_MASTER M "
    "WHERE M.FKEMPRESA = :EMPRESA AND M.SITUACAO = 'T' AND M.DATA_EMISSAO BETWEEN :DT1 AND :DT2";
const char *kItensNfce =
    "SELECT D.FKVENDA, D.ALIQ_ICMS, D.TOTAL, D.BASE_ICMS, D.VALOR_ICMS, D.ID_PRODUTO, D.QTD, D.VALOR_ITEM "
    "FROM NFCE_DETALHE D WHERE D.FKVENDA BETWEEN :DE AND :ATE";
// The items of the company's transmitted series-920 invoices of the period, in the items' layout
// above after the invoice's date, model, series and number.
const char *kConsumidorNfe =
    "SELECT N.DATA_EMISSAO, N.MODELO, N.SERIE, N.NUMERO, CAST(D.ALIQ_ICMS AS NUMERIC(18,6)), CAST(D.VL_OPERACAO AS NUMERIC(18,6)), "
    "CAST(D.BASE_ICMS AS NUMERIC(18,6)), CAST(D.VALOR_ICMS AS NUMERIC(18,6)), D.ID_PRODUTO, CAST(D.QTD AS NUMERIC(18,6)), "
    "CAST(D.TOTAL AS NUMERIC(18,6)) "
    "FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO "
    "WHERE N.FKEMPRESA = :EMPRESA AND N.SITUACAO = '2' AND N.DATA_EMISSAO BETWEEN :DT1 AND :DT2 "
    "AND TRIM(N.SERIE) = '920'";

// Codes further apart than this start a new range of items: a range holds few items of other
// receipts (cancelled, of another company or date).
constexpr qint64 kIntervaloDeCodigos = 1000;

// A text as the engine groups it: trailing blanks do not count.
QString SemBrancosAFinal(QString t)
{
    while (!t.isEmpty() && t.back() == QLatin1Char(' '))
        t.chop(1);
    return t;
}

// Stock in and out up to the inventory date, per product: fiscal purchases and stock-moving
// entry invoices in, authorised receipts and stock-moving exit invoices out; every part counts
// up to and including DATA. LISTA tells whether the product is also one of record 75's (the
// exit invoices count there only when issued before DATA). The receipts of the period were
// already read for records 61 and 61R: the caller adds those up to DATA, and they are left out
// here so the period's items are read once.
QString Sql74()
{
    return QStringLiteral(
        "SELECT PRODUTO, CAST(SUM(QTD) AS NUMERIC(18,6)) AS SALDO, MAX(LISTA) AS LISTA FROM ("
        "SELECT I.FK_PRODUTO AS PRODUTO, CAST(I.E_MEDIO AS NUMERIC(18,6)) AS QTD, 1 AS LISTA FROM COMPRA C "
        "JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID WHERE C.EMPRESA = :EMPRESA AND C.STATUS = 'F' "
        "AND C.DTENTRADA <= :DATA AND C.EHFISCAL = 'S' "
        "UNION ALL SELECT D.ID_PRODUTO, CAST(-D.QTD AS NUMERIC(18,6)), 1 FROM NFCE_MASTER M JOIN NFCE_DETALHE D ON D.FKVENDA = M.CODIGO "
        "WHERE M.FKEMPRESA = :EMPRESA AND M.SITUACAO = 'T' AND M.DATA_EMISSAO <= :DATA "
        "AND (M.DATA_EMISSAO < :DT1 OR M.DATA_EMISSAO > :DT2) "
        // the stock-moving invoices of entry (in) and exit (out) in one reading
        "UNION ALL SELECT D.ID_PRODUTO, CAST(IIF(N.MOVIMENTO = 'E', D.QTD, -D.QTD) AS NUMERIC(18,6)), "
        "IIF(N.MOVIMENTO = 'E' OR N.DATA_EMISSAO < :DATA, 1, 0) FROM NFE_MASTER N "
        "JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO JOIN CFOP F ON F.CODIGO = D.CFOP WHERE N.FKEMPRESA = :EMPRESA "
        "AND N.SITUACAO = '2' AND N.DATA_EMISSAO <= :DATA AND N.MOVIMENTO IN ('E', 'S') AND F.MOV_ES = 'S' "
        ") GROUP BY PRODUTO");
}

// The products, for records 74 and 75.
QString Sql75() { return QStringLiteral("SELECT CODIGO, DESCRICAO, UNIDADE, NCM, CAST(PR_CUSTO AS NUMERIC(18,6)) AS CUSTO FROM PRODUTO"); }

// The invoice state as the records write it; purchases are "N".
QString Situacao(const QString &estado)
{
    if (estado == QLatin1String("3"))
        return QStringLiteral("S");
    if (estado == QLatin1String("5"))
        return QStringLiteral("4");
    if (estado == QLatin1String("6"))
        return QStringLiteral("2");
    return QStringLiteral("N");
}

bool Cfop102(const QString &cfop) { return cfop.trimmed().mid(1, 3) == QLatin1String("102"); }

QString IeOuIsento(const QString &ie) { return ie.trimmed().isEmpty() ? QStringLiteral("ISENTO") : ie.trimmed(); }

// Opens a query with the parameters its text names.
void Abrir(db::Query &q, const QString &nome, const QString &sql, const QVariantHash &parametros)
{
    if (TGeradorSintegra::AntesDaConsulta)
        TGeradorSintegra::AntesDaConsulta(nome);
    q.prepare(sql);
    q.clearBindings();
    for (const QString &p : q.paramNames())
        q.bind(p, parametros.value(p));
    q.exec();
}

QString Texto(const db::Query &q, const char *campo) { return q.field(QString::fromLatin1(campo)).asString().trimmed(); }
Decimal Valor(const db::Query &q, const char *campo) { return q.field(QString::fromLatin1(campo)).asDecimal(); }

} // namespace

QString TEmpresaSintegra::IeOuIsento() const { return sintegra::IeOuIsento(Ie); }

TEmpresaSintegra TEmpresaSintegra::Ler(db::Connection &c, int codigo)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO, CNPJ, IE, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, FONE, "
                          "RESPONSAVEL_EMPRESA FROM EMPRESA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    TEmpresaSintegra e;
    e.Codigo = codigo;
    if (q.next()) {
        e.Razao = Texto(q, "RAZAO");
        e.Cnpj = Texto(q, "CNPJ");
        e.Ie = Texto(q, "IE");
        e.Endereco = Texto(q, "ENDERECO");
        e.Numero = Texto(q, "NUMERO");
        e.Complemento = Texto(q, "COMPLEMENTO");
        e.Bairro = Texto(q, "BAIRRO");
        e.Cidade = Texto(q, "CIDADE");
        e.Uf = Texto(q, "UF");
        e.Cep = Texto(q, "CEP");
        e.Fone = Texto(q, "FONE");
        e.Responsavel = Texto(q, "RESPONSAVEL_EMPRESA");
        q.close();
    }
    return e;
}

QDate LerData(const QString &texto) { return QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy")); }

QString TextoData(const QDate &data) { return data.toString(QStringLiteral("dd/MM/yyyy")); }

TPeriodo ConferirPeriodo(const QString &inicial, const QString &final, const QDate &hoje, QDate *inicio, QDate *fim)
{
    const QDate i = LerData(inicial), f = LerData(final);
    if (!i.isValid() || !f.isValid())
        return TPeriodo::Invalido;
    if (inicio)
        *inicio = i;
    if (fim)
        *fim = f;
    if (i > f)
        return TPeriodo::FinalMenorQueInicial;
    if (f > hoje)
        return TPeriodo::FinalDepoisDeHoje;
    return TPeriodo::Valido;
}

QString TituloDoPeriodo(TPeriodo p)
{
    switch (p) {
    case TPeriodo::Valido: return QString();
    case TPeriodo::Invalido: return QStringLiteral("Intervalo inválido");
    default: return QStringLiteral("Erro");
    }
}

QString TextoDoPeriodo(TPeriodo p)
{
    switch (p) {
    case TPeriodo::Valido: return QString();
    case TPeriodo::FinalMenorQueInicial: return QStringLiteral("Data Final não pode ser menor que a inicial");
    case TPeriodo::FinalDepoisDeHoje: return QStringLiteral("Data Final não pode ser maior que a data atual");
    case TPeriodo::Invalido: return QStringLiteral("A data inicial e a data final não formam um intervalo válido.");
    }
    return QString();
}

TGeradorSintegra::TGeradorSintegra(db::Connection &c, const TEmpresaSintegra &empresa) : FConexao(c), FEmpresa(empresa) {}

QStringList TGeradorSintegra::Gerar(const TParametrosSintegra &p)
{
    FTotais = TTotais90();
    QStringList linhas;
    const TEmpresaSintegra &e = FEmpresa;
    linhas << LinhaRegistro10({e.Cnpj, e.IeOuIsento(), e.Razao, e.Cidade, e.Uf, e.Fone, p.Inicio, p.Fim, p.Convenio, p.Natureza,
                               p.Finalidade});
    linhas << LinhaRegistro11({e.Endereco, e.Numero, e.Complemento, e.Bairro, e.Cep, e.Responsavel, e.Fone});

    const QDate semInventario(1001, 1, 1);
    const QVariantHash parametros{{QStringLiteral("DT1"), p.Inicio},
                                  {QStringLiteral("DT2"), p.Fim},
                                  {QStringLiteral("EMPRESA"), e.Codigo},
                                  {QStringLiteral("DATA"), p.Inventario ? p.DataInventario : semInventario}};
    db::Connection::ReadingScope leitura(FConexao);
    db::Query q(FConexao);
    const Decimal zero;

    // The products of record 75, gathered from the records 54, 61R and the balances.
    std::set<qint64> produtos75;

    // Record 54 in the order of date, number (left-filled to 15), source, document and item,
    // an empty value first.
    struct TOrdem54 {
        QDate Data;
        QString Numero;
        qint64 Parte = 0, Documento = 0;
        bool ComItem = false;
        qint64 Item = 0;
        bool operator<(const TOrdem54 &o) const
        {
            if (Data != o.Data)
                return Data < o.Data;
            if (const int c = QString::compare(Numero, o.Numero); c != 0)
                return c < 0;
            return std::tie(Parte, Documento, ComItem, Item) < std::tie(o.Parte, o.Documento, o.ComItem, o.Item);
        }
    };
    std::vector<std::pair<TOrdem54, TRegistro54>> itens54;

    // Record 50 from the same items: one line per source, participant, date, model, series,
    // number, CFOP, rate and state, grouped as the engine groups (a text without its trailing
    // blanks, a null apart from an empty text), in the order of source, date, number and CFOP
    // (nulls first), then of the other keys.
    struct TTexto50 {
        bool Nulo = true;
        QString Valor;
        int Comparar(const TTexto50 &o) const
        {
            if (Nulo != o.Nulo)
                return Nulo ? -1 : 1;
            return QString::compare(Valor, o.Valor);
        }
    };
    struct TChave50 {
        qint64 Parte = 0;
        QDate Data;
        TTexto50 Numero, Cfop, Cnpj, Uf, Ie, Modelo, Serie;
        bool ComAliquota = false;
        Decimal Aliquota;
        TTexto50 Situacao;
        bool operator<(const TChave50 &o) const
        {
            if (Parte != o.Parte)
                return Parte < o.Parte;
            if (Data != o.Data)
                return Data < o.Data;
            for (auto [a, b] : {std::pair{&Numero, &o.Numero}, std::pair{&Cfop, &o.Cfop}, std::pair{&Cnpj, &o.Cnpj},
                                std::pair{&Uf, &o.Uf}, std::pair{&Ie, &o.Ie}, std::pair{&Modelo, &o.Modelo},
                                std::pair{&Serie, &o.Serie}})
                if (const int c = a->Comparar(*b); c != 0)
                    return c < 0;
            if (ComAliquota != o.ComAliquota)
                return !ComAliquota;
            if (Aliquota != o.Aliquota)
                return Aliquota < o.Aliquota;
            return Situacao.Comparar(o.Situacao) < 0;
        }
    };
    struct TSoma50 {
        bool ComValor = false; // the item's value is null in every row of the group
        Decimal Valor{0, 6}, Base{0, 6}, Icms{0, 6}, St{0, 6};
    };
    std::map<TChave50, TSoma50> soma50;
    // The kind (E or S) of each CFOP of those kinds, by its code without trailing blanks.
    QHash<QString, QChar> tiposCfop;
    {
        db::Query cfops(FConexao);
        cfops.exec(QStringLiteral("SELECT CODIGO, TIPO FROM CFOP WHERE TIPO IN ('E', 'S')"));
        while (cfops.next())
            tiposCfop.insert(SemBrancosAFinal(cfops.field(0).asString()), cfops.field(1).asString().trimmed().at(0));
    }
    // The participants' CNPJ, UF and IE, each read once (none for a code of no row or no code).
    auto texto50 = [](const Field &f) {
        TTexto50 t;
        t.Nulo = f.isNull();
        if (!t.Nulo)
            t.Valor = SemBrancosAFinal(f.asString());
        return t;
    };
    struct TPessoa50 {
        TTexto50 Cnpj, Uf, Ie;
    };
    QHash<qint64, TPessoa50> pessoas;
    db::Query pessoa(FConexao);
    auto lerPessoa = [&](const Field &codigo) -> const TPessoa50 & {
        static const TPessoa50 nenhuma;
        if (codigo.isNull())
            return nenhuma;
        const qint64 k = codigo.asInt();
        auto it = pessoas.find(k);
        if (it == pessoas.end()) {
            TPessoa50 novo;
            pessoa.prepare(QStringLiteral("SELECT CNPJ, UF, IE FROM PESSOA WHERE CODIGO = :C"));
            pessoa.bind(QStringLiteral("C"), k);
            pessoa.exec();
            if (pessoa.next()) {
                novo.Cnpj = texto50(pessoa.field(0));
                novo.Uf = texto50(pessoa.field(1));
                novo.Ie = texto50(pessoa.field(2));
                pessoa.close();
            }
            it = pessoas.insert(k, novo);
        }
        return it.value();
    };
    Abrir(q, QStringLiteral("QRY54"), Sql54(), parametros);
    {
        auto texto = [&](int i) { return texto50(q.field(i)); };
        auto somar = [](Decimal &soma, const Field &f) {
            if (!f.isNull())
                soma += f.asDecimal();
        };
        while (q.next()) {
            qint64 parte = q.field(0).asInt();
            TChave50 k;
            k.Cfop = texto(9);
            if (parte != 1) {
                // An invoice's item counts when its CFOP is of entry or exit.
                const auto tipo = k.Cfop.Nulo ? tiposCfop.constEnd() : tiposCfop.constFind(k.Cfop.Valor);
                if (tipo == tiposCfop.constEnd())
                    continue;
                parte = *tipo == QLatin1Char('E') ? 2 : 3;
            }
            k.Parte = parte;
            if (!q.field(1).isNull())
                k.Data = q.field(1).asDate();
            k.Numero = texto(8);
            const TPessoa50 &participante = lerPessoa(q.field(5));
            k.Cnpj = participante.Cnpj;
            k.Uf = participante.Uf;
            k.Ie = participante.Ie;
            k.Modelo = texto(6);
            k.Serie = texto(7);
            k.ComAliquota = !q.field(20).isNull();
            k.Aliquota = q.field(20).asDecimal();
            k.Situacao = texto(21);
            TSoma50 &g = soma50[k];
            if (!q.field(14).isNull()) {
                g.ComValor = true;
                g.Valor += q.field(14).asDecimal();
            }
            somar(g.Base, q.field(16));
            somar(g.Icms, q.field(22));
            somar(g.St, q.field(23));

            TOrdem54 o;
            o.Data = k.Data;
            o.Numero = q.field(2).asString();
            o.Parte = parte;
            o.Documento = q.field(3).asInt();
            o.ComItem = !q.field(4).isNull();
            o.Item = q.field(4).asInt();
            TRegistro54 r;
            r.Cnpj = k.Cnpj.Valor.trimmed();
            r.Modelo = q.field(6).asString().trimmed();
            r.Serie = q.field(7).asString().trimmed();
            r.Numero = q.field(8).asString().trimmed();
            r.Cfop = q.field(9).asString().trimmed();
            r.Cst = q.field(10).asString().trimmed();
            r.Csosn = q.field(11).asString().trimmed();
            r.Item = q.field(4).asString().trimmed();
            r.Produto = q.field(12).asString().trimmed();
            produtos75.insert(r.Produto.toLongLong());
            r.Quantidade = q.field(13).asDecimal();
            r.Desconto = q.field(15).asDecimal();
            r.BaseSt = q.field(17).asDecimal();
            r.ValorIpi = q.field(19).asDecimal();
            const Decimal valor = q.field(14).asDecimal();
            if (Cfop102(r.Cfop)) {
                r.ValorProduto = valor;
                r.BaseIcms = q.field(16).asDecimal();
                r.Aliquota = k.Aliquota;
            } else if (r.Cfop.startsWith(QLatin1Char('2'))) {
                r.ValorProduto = valor;
            } else {
                r.ValorProduto = valor + q.field(18).asDecimal();
            }
            itens54.emplace_back(std::move(o), std::move(r));
        }
    }
    for (const auto &[k, g] : soma50) {
        TRegistro50 r;
        r.Cnpj = k.Cnpj.Valor.trimmed();
        r.Ie = IeOuIsento(k.Ie.Valor.trimmed());
        r.Data = k.Data;
        r.Uf = k.Uf.Valor.trimmed();
        r.Modelo = k.Modelo.Valor.trimmed();
        r.Serie = k.Serie.Valor.trimmed();
        r.Numero = k.Numero.Valor.trimmed();
        r.Cfop = k.Cfop.Valor.trimmed();
        const bool compra = k.Parte == 1;
        r.Emitente = compra ? QStringLiteral("T") : QStringLiteral("P");
        r.Situacao = compra ? QStringLiteral("N") : Situacao(k.Situacao.Valor.trimmed());
        // A purchase's total takes its substitution tax; a group without any value has none.
        r.Total = !g.ComValor ? Decimal(0, 6) : compra ? g.Valor + g.St : g.Valor;
        if (!Cfop102(r.Cfop)) {
            r.Outras = r.Total;
        } else {
            r.BaseIcms = g.Base;
            r.ValorIcms = g.Icms;
            r.Isenta = k.Aliquota > zero ? zero : r.Total;
            r.Outras = g.St;
            r.Aliquota = k.Aliquota;
        }
        linhas << LinhaRegistro50(r);
        ++FTotais.R50;
    }

    Abrir(q, QStringLiteral("QRY53"), Sql53(), parametros);
    while (q.next()) {
        TRegistro53 r;
        r.Cnpj = Texto(q, "CNPJ");
        r.Ie = Texto(q, "IE");
        r.Data = q.field(QStringLiteral("DATA")).asDate();
        r.Uf = Texto(q, "UF");
        r.Modelo = Texto(q, "MODELO");
        r.Serie = Texto(q, "SERIE");
        r.Numero = Texto(q, "NUMERO");
        r.Cfop = Texto(q, "CFOP");
        const bool compra = q.field(QStringLiteral("PARTE")).asInt() == 1;
        r.Emitente = compra ? QStringLiteral("T") : QStringLiteral("P");
        r.Situacao = compra ? QStringLiteral("N") : Situacao(Texto(q, "SITUACAO"));
        r.BaseSt = Valor(q, "BASE");
        r.IcmsRetido = Valor(q, "VALOR");
        linhas << LinhaRegistro53(r);
        ++FTotais.R53;
    }

    std::stable_sort(itens54.begin(), itens54.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[ordem, r] : itens54) {
        linhas << LinhaRegistro54(r);
        ++FTotais.R54;
    }

    // What the period's receipts took out of stock up to the inventory date, per product (read
    // with records 61 and 61R, counted in record 74's balances).
    std::unordered_map<qint64, Decimal> saidasDoPeriodo;

    // Records 61 (per day, source, model, series and rate) and 61R (per month, product and rate,
    // both sources together) from one reading of the items; in the order of their keys, a null
    // rate of record 61 before the others.
    {
        struct TSoma61 {
            QString Modelo, Serie;
            qint64 Inicial = 0, Final = 0;
            Decimal Total, Base, Icms;
        };
        struct TSoma61R {
            Decimal Quantidade, Valor, Base, Aliquota;
        };
        // By day, source, model and series, then by rate within them: an item looks only among
        // its document's few rates.
        using TGrupo61 = std::map<std::pair<bool, Decimal>, TSoma61>;
        std::map<std::tuple<QDate, int, QString, QString>, TGrupo61> soma61;
        // 61R by month, product and rate (the rate's hundred-thousandths: every rate is read at
        // scale 6), ordered once at the end.
        struct TChave61R {
            qint64 Ano, Mes, Produto, Aliquota;
            bool operator==(const TChave61R &o) const
            {
                return Ano == o.Ano && Mes == o.Mes && Produto == o.Produto && Aliquota == o.Aliquota;
            }
        };
        struct THash61R {
            size_t operator()(const TChave61R &k) const
            {
                return std::hash<qint64>()(((k.Ano * 13 + k.Mes) * 1000003 + k.Produto) * 1000003 + k.Aliquota);
            }
        };
        std::unordered_map<TChave61R, TSoma61R, THash61R> soma61R;
        // One item of a receipt (parte 1) or of a series-920 invoice (parte 2).
        struct TDocumento61 {
            QDate Data;
            QString Modelo, Serie;
            qint64 Numero = 0;
            TGrupo61 *Grupo = nullptr;
        };
        auto documento = [&soma61](int parte, const QDate &data, const QString &modelo, const QString &serie, qint64 numero) {
            TGrupo61 &grupo = soma61[std::tuple<QDate, int, QString, QString>{data, parte, SemBrancosAFinal(modelo), SemBrancosAFinal(serie)}];
            return TDocumento61{data, modelo.trimmed(), serie.trimmed(), numero, &grupo};
        };
        auto somar = [&](int parte, const TDocumento61 &doc, const db::Query &d, int c) {
            // The item's rate, total of 61, base, ICMS, product, quantity and value of 61R from column c on.
            const Field aliquotaCampo = d.field(c);
            const bool semAliquota = aliquotaCampo.isNull();
            const Decimal aliquota = aliquotaCampo.asDecimal();
            const Decimal total = d.field(c + 1).asDecimal();
            const Decimal base = d.field(c + 2).asDecimal();
            const Decimal icms = d.field(c + 3).asDecimal();
            const qint64 produto = d.field(c + 4).asInt();
            const Decimal quantidade = d.field(c + 5).asDecimal();
            const Decimal valor = d.field(c + 6).asDecimal();
            if (parte == 1 && p.Inventario && doc.Data <= p.DataInventario)
                saidasDoPeriodo[produto] += quantidade;
            auto [it, novo] = doc.Grupo->try_emplace(std::pair<bool, Decimal>{!semAliquota, aliquota});
            TSoma61 &g = it->second;
            if (novo) {
                g.Modelo = doc.Modelo;
                g.Serie = doc.Serie;
                g.Inicial = g.Final = doc.Numero;
                g.Total = total;
                g.Base = base;
                g.Icms = icms;
            } else {
                g.Inicial = std::min(g.Inicial, doc.Numero);
                g.Final = std::max(g.Final, doc.Numero);
                g.Total += total;
                g.Base += base;
                g.Icms += icms;
            }
            auto [ir, novoR] = soma61R.try_emplace(
                TChave61R{doc.Data.year(), doc.Data.month(), produto, aliquota.rescaled(6).mantissa()});
            if (novoR) {
                ir->second.Quantidade = quantidade;
                ir->second.Valor = valor;
                ir->second.Base = base;
                ir->second.Aliquota = aliquota;
            } else {
                ir->second.Quantidade += quantidade;
                ir->second.Valor += valor;
                ir->second.Base += base;
            }
        };
        Abrir(q, QStringLiteral("qry61"), QString::fromLatin1(kConsumidorNfce), parametros);
        std::unordered_map<qint64, TDocumento61> cupons;
        std::vector<qint64> codigos;
        while (q.next()) {
            const qint64 codigo = q.field(0).asInt();
            codigos.push_back(codigo);
            cupons.emplace(codigo, documento(1, q.field(1).asDate(), q.field(2).asString(), q.field(3).asString(), q.field(4).asInt()));
        }
        std::sort(codigos.begin(), codigos.end());
        {
            db::Query itens(FConexao);
            itens.prepare(QString::fromLatin1(kItensNfce));
            for (size_t i = 0; i < codigos.size();) {
                size_t j = i;
                while (j + 1 < codigos.size() && codigos[j + 1] - codigos[j] <= kIntervaloDeCodigos)
                    ++j;
                itens.bind(QStringLiteral("DE"), codigos[i]);
                itens.bind(QStringLiteral("ATE"), codigos[j]);
                itens.exec();
                while (itens.next()) {
                    const auto cupom = cupons.find(itens.field(0).asInt());
                    if (cupom != cupons.end())
                        somar(1, cupom->second, itens, 1);
                }
                i = j + 1;
            }
        }
        Abrir(q, QStringLiteral("qry61 NF-e"), QString::fromLatin1(kConsumidorNfe), parametros);
        while (q.next())
            somar(2, documento(2, q.field(0).asDate(), q.field(1).asString(), q.field(2).asString(), q.field(3).asInt()), q, 4);
        for (const auto &[base, grupo] : soma61)
            for (const auto &[k, g] : grupo) {
                TRegistro61 r;
                r.Data = std::get<0>(base);
                r.Modelo = g.Modelo;
                r.Serie = QStringLiteral("D");
                r.Subserie = g.Serie;
                r.NumeroInicial = g.Inicial;
                r.NumeroFinal = g.Final;
                r.Total = g.Total;
                r.BaseIcms = g.Base;
                r.ValorIcms = g.Icms;
                r.Aliquota = k.second;
                linhas << LinhaRegistro61(r);
                ++FTotais.R61;
            }
        std::vector<std::pair<TChave61R, const TSoma61R *>> ordem61R;
        ordem61R.reserve(soma61R.size());
        for (const auto &[k, g] : soma61R)
            ordem61R.emplace_back(k, &g);
        std::sort(ordem61R.begin(), ordem61R.end(), [](const auto &a, const auto &b) {
            return std::tie(a.first.Ano, a.first.Mes, a.first.Produto, a.first.Aliquota)
                < std::tie(b.first.Ano, b.first.Mes, b.first.Produto, b.first.Aliquota);
        });
        for (const auto &[k, g] : ordem61R) {
            TRegistro61R r;
            r.MesAno = QStringLiteral("%1%2").arg(k.Mes, 2, 10, QLatin1Char('0')).arg(k.Ano, 4, 10, QLatin1Char('0'));
            r.Produto = QString::number(k.Produto);
            r.Quantidade = g->Quantidade;
            r.Valor = g->Valor;
            r.BaseIcms = g->Base;
            r.Aliquota = g->Aliquota;
            linhas << LinhaRegistro61R(r);
            ++FTotais.R61R;
            produtos75.insert(k.Produto);
        }
    }

    // The balances at the inventory date (nothing when it is not generated: DATA is then 01/01/1001).
    struct TSaldo {
        qint64 Produto;
        Decimal Quantidade;
    };
    QVector<TSaldo> saldos;
    Abrir(q, QStringLiteral("qry74"), Sql74(), parametros);
    while (q.next()) {
        const qint64 produto = q.field(0).asInt();
        Decimal saldo = q.field(1).asDecimal();
        if (q.field(2).asInt() == 1)
            produtos75.insert(produto);
        const auto saida = saidasDoPeriodo.find(produto);
        if (saida != saidasDoPeriodo.end()) {
            saldo -= saida->second;
            saidasDoPeriodo.erase(saida);
        }
        if (p.Inventario && saldo > zero)
            saldos.append({produto, saldo});
    }
    // A product the period's receipts alone moved: its balance is what they took out.
    for (const auto &[produto, saida] : saidasDoPeriodo) {
        produtos75.insert(produto);
        const Decimal saldo = zero - saida;
        if (p.Inventario && saldo > zero)
            saldos.append({produto, saldo});
    }

    struct TProduto {
        QString Descricao, Unidade, Ncm;
        Decimal Custo;
    };
    QHash<qint64, TProduto> cadastro;
    Abrir(q, QStringLiteral("qry75"), Sql75(), parametros);
    while (q.next()) {
        const qint64 codigo = q.field(0).asInt();
        const bool no74 = p.Inventario;
        if (!no74 && !produtos75.contains(codigo))
            continue;
        cadastro.insert(codigo, {q.field(1).asString(), q.field(2).asString().trimmed(), q.field(3).asString().trimmed(),
                                 q.field(4).asDecimal()});
    }

    // Record 74 by the product's description (a product no longer in the register is left out).
    QVector<std::pair<const TProduto *, const TSaldo *>> inventario;
    inventario.reserve(saldos.size());
    for (const TSaldo &s : saldos) {
        auto it = cadastro.constFind(s.Produto);
        if (it != cadastro.constEnd())
            inventario.append({&it.value(), &s});
    }
    std::sort(inventario.begin(), inventario.end(), [](const auto &a, const auto &b) {
        const int c = QString::compare(a.first->Descricao, b.first->Descricao);
        return c != 0 ? c < 0 : a.second->Produto < b.second->Produto;
    });
    for (const auto &[produto, saldo] : inventario) {
        TRegistro74 r;
        r.Data = p.DataInventario;
        r.Produto = saldo->Produto;
        r.Quantidade = saldo->Quantidade;
        r.Valor = (saldo->Quantidade * produto->Custo).rounded(2);
        r.Posse = QStringLiteral("1");
        r.CnpjPossuidor = QStringLiteral("0");
        r.Uf = e.Uf;
        linhas << LinhaRegistro74(r);
        ++FTotais.R74;
    }

    // Record 75: every product of the period's documents and of the balances, by code.
    for (qint64 codigo : produtos75) {
        auto it = cadastro.constFind(codigo);
        if (it == cadastro.constEnd())
            continue;
        TRegistro75 r;
        r.Inicio = p.Inicio;
        r.Fim = p.Fim;
        r.Produto = QString::number(codigo);
        r.Ncm = it->Ncm;
        r.Descricao = it->Descricao;
        r.Unidade = it->Unidade;
        linhas << LinhaRegistro75(r);
        ++FTotais.R75;
    }

    linhas << LinhasDoRegistro90(LinhaRegistro90(e.Cnpj, e.Ie, FTotais));
    return linhas;
}

QString TGeradorSintegra::NomeArquivo(const QString &pastaPrograma, const QDate &inicio)
{
    return QDir(pastaPrograma).filePath(QStringLiteral("Sintegra/%1.txt").arg(inicio.toString(QStringLiteral("MMyyyy"))));
}

QByteArray TGeradorSintegra::Conteudo(const QStringList &linhas)
{
    // The lines hold only characters of the code page (the field formats saw to it).
    static const char16_t alto[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    qsizetype tamanho = 0;
    for (const QString &l : linhas)
        tamanho += l.size() + 2;
    // Written in place: a file of a month holds millions of characters.
    QByteArray b(tamanho, Qt::Uninitialized);
    char *saida = b.data();
    for (const QString &l : linhas) {
        for (QChar c : l) {
            const char16_t u = c.unicode();
            char byte = '?';
            if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
                byte = char(u);
            } else {
                for (int k = 0; k < 32; ++k)
                    if (alto[k] && alto[k] == u)
                        byte = char(0x80 + k);
            }
            *saida++ = byte;
        }
        *saida++ = '\r';
        *saida++ = '\n';
    }
    return b;
}

void TGeradorSintegra::Salvar(const QStringList &linhas, const QString &arquivo)
{
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()).toStdString());
    const QByteArray conteudo = Conteudo(linhas);
    if (f.write(conteudo) != conteudo.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()).toStdString());
}

} // namespace sintegra

// The saved note as the NF-e document of model 55 (the groups the layer's model carries).
#include "fiscal/nfe/CodigosNFe.h"
#include "fiscal/nfe/EditorNFe.h"
#include "fiscal/nfe/NotaNFe.h"

#include "base/log/Log.h"
#include "core/data/ColunasIcms.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/MontadorItemFiscal.h"
#include "products/RegrasItemFiscal.h"

#include <QDate>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <typeinfo>

namespace nfe {

namespace {

const Decimal ZEROMontagemNFe;

QString digitos(const QString &s) { return TDados::SoNumero(s); }

// One row of a table, its values by the names the statement gives them (upper case; of a name
// given twice, the last); empty without a row. A few dozen fields: found by comparing the names,
// without building a table or a copy of the name asked for.
class Linha {
public:
    Linha(db::Connection &c, const QString &sql, const QVariantHash &p)
    {
        db::Query q(c);
        q.exec(sql, p);
        if (q.next())
            le(q, 0, q.fieldCount());
        q.close();
    }
    Linha() = default;
    // The columns [primeira, primeira + quantas) of the query's current row; empty when the
    // column `chave` (the table's key, of a row joined outer) is null. `nomes`: those columns'
    // names as the statement gives them, when the caller keeps them (else read from the row).
    Linha(const db::Query &q, int chave, int primeira, int quantas, const QStringList *nomes = nullptr)
    {
        if (!q.field(chave).isNull())
            le(q, primeira, quantas, nomes);
    }
    // The names le() gives the columns [primeira, primeira + quantas).
    static QStringList nomesDe(const db::Query &q, int primeira, int quantas)
    {
        QStringList n;
        n.reserve(quantas);
        for (int i = primeira; i < primeira + quantas; ++i)
            n << q.fieldName(i).toUpper();
        return n;
    }
    bool isEmpty() const { return valores_.empty(); }
    template <class Nome> const QVariant &value(const Nome &nome) const
    {
        static const QVariant nulo;
        for (qsizetype i = nomes_.size() - 1; i >= 0; --i)
            if (nomes_[i] == nome)
                return valores_[std::size_t(i)];
        return nulo;
    }

private:
    void le(const db::Query &q, int primeira, int quantas, const QStringList *nomes = nullptr)
    {
        nomes_ = nomes ? *nomes : nomesDe(q, primeira, quantas);
        valores_.reserve(std::size_t(quantas));
        for (int i = primeira; i < primeira + quantas; ++i)
            valores_.push_back(q.field(i).value());
    }
    QStringList nomes_;
    std::vector<QVariant> valores_;
};

Linha linha(db::Connection &c, const QString &sql, const QVariantHash &p) { return Linha(c, sql, p); }

QString txt(const Linha &h, const char *c) { return h.value(QLatin1StringView(c)).toString().trimmed(); }
Decimal r2(const Decimal &v) { return v.rounded(2); }

const QString kEmpresa = QStringLiteral("ID_UF, ID_CIDADE, UF, CNPJ, IE, RAZAO, FANTASIA, FONE, CEP, ENDERECO, NUMERO, COMPLEMENTO, "
                                        "BAIRRO, CIDADE, IM, CNAE, CRT, INFORMAR_GTIN, ATIVAR_REFORMA, ALIQ_IBS, ALIQ_CBS, INFADPROD");
const QString kParametros = QStringLiteral("AMBIENTE, TRANSPORTADOR_PADRAO");
const QString kPessoa = QStringLiteral("CODIGO, UF, CNPJ, RAZAO, ISENTO, IE, FONE1, CEP, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, "
                                       "CODMUN, MUNICIPIO, GOVERNAMENTAL, TIPO_ENTE_GOV");
const QString kTransportadora = QStringLiteral("CNPJ, NOME, PESSOA, IE, ENDERECO, CIDADE, UF");

// The columns of a list, each on the alias given.
QString comAlias(const QString &colunas, const QString &alias)
{
    QString r;
    for (const QString &c : colunas.split(QLatin1Char(','))) {
        if (!r.isEmpty())
            r += QStringLiteral(", ");
        r += alias + QLatin1Char('.') + c.trimmed();
    }
    return r;
}

// The note's rows of one row each: the company, its sales parameters, the client, the carrier
// (read whatever it is: the caller tells the default one apart) and the description of the CFOP;
// of the company also whether it names a technical responsible. Each part is empty without its row.
struct Cabecalho {
    Linha emp, par, pes, tr;
    QVariant natureza;
    bool responsavelTecnico = false;
    // The state the items' ST rate is of as the statement makes it (the client's, else the
    // company's, trimmed of spaces and in capitals) and that rate's value, as TDados::BuscaIcms
    // reads it: taken only for the state the assembly finds the same.
    QString ufIcms;
    Decimal aliquotaIcms;
};

// The internal rate of the state of `uf` (an expression of the statement) in TABELA_ICMS, as
// BuscaIcms's "SELECT FIRST 1 <state> FROM TABELA_ICMS WHERE ORIGEM = <state>" gives it: the
// column chosen by the row's own ORIGEM, the state it was found by.
QString aliquotaIcmsDaUF(const QString &uf)
{
    QString r = QStringLiteral("(SELECT FIRST 1 CASE I.ORIGEM");
    for (const QString &estado : icms::UFsDaTabela())
        r += QStringLiteral(" WHEN '") + estado + QStringLiteral("' THEN I.") + icms::ColunaDaUF(estado);
    return r + QStringLiteral(" END FROM TABELA_ICMS I WHERE I.ORIGEM = ") + uf + QLatin1Char(')');
}

// All of them in one statement, each table joined outer to the one row of RDB$DATABASE.
Cabecalho cabecalhoEmConjunto(db::Connection &c, const QVariant &empresa, const QVariant &cliente, const QVariant &transportador,
                              const QString &cfop)
{
    static const int nEmp = int(kEmpresa.count(QLatin1Char(',')) + 1), nPar = int(kParametros.count(QLatin1Char(',')) + 1),
                     nPes = int(kPessoa.count(QLatin1Char(',')) + 1), nTr = int(kTransportadora.count(QLatin1Char(',')) + 1);
    static const QString ufIcms = QStringLiteral("COALESCE(NULLIF(UPPER(TRIM(PE.UF)), ''), UPPER(TRIM(E.UF)))");
    static const QString sql =
        QStringLiteral("SELECT E.CODIGO, ") + comAlias(kEmpresa, QStringLiteral("E")) +
        QStringLiteral(", E.RESPONSAVEL_TECNICO, VP.EMPRESA, ") + comAlias(kParametros, QStringLiteral("VP")) +
        QStringLiteral(", PE.CODIGO, ") + comAlias(kPessoa, QStringLiteral("PE")) + QStringLiteral(", T.CODIGO, ") +
        comAlias(kTransportadora, QStringLiteral("T")) +
        QStringLiteral(", (SELECT C.DESCRICAO FROM CFOP C WHERE C.CODIGO = :C), ") + ufIcms + QStringLiteral(", ") +
        aliquotaIcmsDaUF(ufIcms) +
        QStringLiteral(" FROM RDB$DATABASE "
                       "LEFT JOIN EMPRESA E ON E.CODIGO = :E LEFT JOIN VENDAS_PARAMETROS VP ON VP.EMPRESA = :E "
                       "LEFT JOIN PESSOA PE ON PE.CODIGO = :P LEFT JOIN TRANSPORTADORA T ON T.CODIGO = :T");
    Cabecalho h;
    // Kept prepared by the connection: the text is not read again at every note.
    const std::shared_ptr<db::Query> consulta = c.statement(sql);
    db::Query &q = *consulta;
    q.bind(QStringLiteral("E"), empresa).bind(QStringLiteral("P"), cliente).bind(QStringLiteral("T"), transportador);
    q.bind(QStringLiteral("C"), cfop);
    q.exec();
    if (q.next()) {
        // the names of each table's columns, the statement's own, taken at its first row
        thread_local std::optional<std::array<QStringList, 4>> nomes;
        const int primeiras[4] = {1, 1 + nEmp + 2, 1 + nEmp + 2 + nPar + 1, 1 + nEmp + 2 + nPar + 1 + nPes + 1};
        const int quantas[4] = {nEmp, nPar, nPes, nTr};
        if (!nomes) {
            nomes.emplace();
            for (int t = 0; t < 4; ++t)
                (*nomes)[std::size_t(t)] = Linha::nomesDe(q, primeiras[t], quantas[t]);
        }
        int k = 0;
        h.emp = Linha(q, k, k + 1, nEmp, &(*nomes)[0]);
        k += 1 + nEmp;
        h.responsavelTecnico = q.field(k).asString().trimmed().toUpper() == u"S";
        ++k;
        h.par = Linha(q, k, k + 1, nPar, &(*nomes)[1]);
        k += 1 + nPar;
        // the client's key is one of its columns
        h.pes = Linha(q, k, k + 1, nPes, &(*nomes)[2]);
        k += 1 + nPes;
        h.tr = Linha(q, k, k + 1, nTr, &(*nomes)[3]);
        k += 1 + nTr;
        h.natureza = q.field(k).value();
        h.ufIcms = q.field(k + 1).asString();
        if (!q.field(k + 2).isNull())
            h.aliquotaIcms = q.field(k + 2).asDecimal();
    }
    q.close();
    return h;
}

// An instalment from the number, due date and value of a row, from column `k` on.
dfe::Duplicata duplicataDaLinha(const db::Query &q, int k)
{
    return {q.field(k).asString().trimmed(), q.field(k + 1).value().toDate(),
            Decimal::parse(q.field(k + 2).asString()).value_or(ZEROMontagemNFe)};
}

// What the assembly takes from an item's product beyond the builder's reads.
struct ProdutoDoItem {
    int codigo = 0;
    QString descricao, cest;
    Decimal mva, reducaoBase;
};

// What RESOLVE_CCLASSTRIB takes from the official rows of a class: the CST and reductions of the
// latest row in force (null CST and zeros without one), and whether the class asks for the
// regular taxation group.
struct Oficial {
    QString cst;
    Decimal redIBS, redCBS;
    int exigeTribRegular = 0;
};

// A product's IBS/CBS classification as RESOLVE_CCLASSTRIB gives it, from the product's class and
// CST (trimmed, null when empty); each class's official rows read once per note.
fiscal::TReformaInfo reformaDoProduto(db::Connection &c, const QString &classe, const QString &cstProduto,
                                      QHash<QString, Oficial> &oficiais)
{
    if (classe.isNull())
        return fiscal::ReformaDosValores(QString(), cstProduto.isNull() ? QStringLiteral("000") : cstProduto, Decimal(0, 2),
                                         Decimal(0, 2), 0);
    auto o = oficiais.constFind(classe);
    if (o == oficiais.constEnd()) {
        const QString vigente = QStringLiteral(" FROM CCLASSTRIB_OFICIAL O WHERE O.CCLASSTRIB = CAST(:C AS VARCHAR(10)) "
                                               "AND (O.DINIVIG IS NULL OR O.DINIVIG <= CURRENT_DATE) "
                                               "AND (O.DFIMVIG IS NULL OR O.DFIMVIG >= CURRENT_DATE) ORDER BY O.DINIVIG DESC NULLS LAST)");
        db::Query q(c);
        q.exec(QStringLiteral("SELECT (SELECT FIRST 1 NULLIF(LEFT(TRIM(O.CST_IBSCBS), 3), '')") + vigente +
                   QStringLiteral(", COALESCE((SELECT FIRST 1 COALESCE(O.PREDIBS, 0)") + vigente +
                   QStringLiteral(", 0), COALESCE((SELECT FIRST 1 COALESCE(O.PREDCBS, 0)") + vigente +
                   QStringLiteral(", 0), COALESCE((SELECT FIRST 1 O.IND_GTRIB_REGULAR FROM CCLASSTRIB_OFICIAL O "
                                  "WHERE O.CCLASSTRIB = CAST(:C AS VARCHAR(10))), 0) FROM RDB$DATABASE"),
               {{QStringLiteral("C"), classe}});
        Oficial of;
        if (q.next()) {
            if (!q.field(0).isNull())
                of.cst = q.field(0).asString();
            of.redIBS = q.field(1).asDecimal();
            of.redCBS = q.field(2).asDecimal();
            of.exigeTribRegular = int(q.field(3).asInt());
        }
        q.close();
        o = oficiais.insert(classe, of);
    }
    const QString cst = !cstProduto.isNull() ? cstProduto : !o->cst.isEmpty() ? o->cst : classe.left(3);
    return fiscal::ReformaDosValores(classe, cst, o->redIBS, o->redCBS, o->exigeTribRegular);
}

// A text without the spaces around it, as TRIM gives it (other blanks stay).
QString semEspacos(const QString &s)
{
    qsizetype i = 0, f = s.size();
    while (i < f && s[i] == u' ')
        ++i;
    while (f > i && s[f - 1] == u' ')
        --f;
    return i == 0 && f == s.size() ? s : s.mid(i, f - i);
}

// The FROM and WHERE reaching the products of the note's items, with its parameters. The codes'
// ranges (up to four, split at the widest gaps) when they span at most twice the items' products: the rows of the table then come by its key, without the items' rows; the
// codes wanted are left in `codigos` to skip the others. Else through the items, `codigos` empty.
QString produtosDosItens(db::DataSet &itens, int nota, QSet<int> &codigos, QVariantHash &p)
{
    constexpr int faixas = 4;
    const int pos = itens.posicao(QStringLiteral("ID_PRODUTO"));
    std::vector<int> v;
    if (pos >= 0) {
        v.reserve(std::size_t(itens.quantidade()));
        for (itens.primeiro(); !itens.fim(); itens.proximo())
            if (!itens.nuloEm(pos))
                v.push_back(int(itens.inteiroEm(pos)));
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    codigos.clear();
    p.clear();
    if (!v.empty()) {
        // the ranges split at the widest gaps
        std::vector<std::size_t> cortes;
        for (std::size_t i = 1; i < v.size(); ++i)
            if (qint64(v[i]) - v[i - 1] > 1)
                cortes.push_back(i);
        std::sort(cortes.begin(), cortes.end(), [&](std::size_t a, std::size_t b) {
            const qint64 ga = qint64(v[a]) - v[a - 1], gb = qint64(v[b]) - v[b - 1];
            return ga != gb ? ga > gb : a < b;
        });
        if (cortes.size() > faixas - 1)
            cortes.resize(faixas - 1);
        std::sort(cortes.begin(), cortes.end());
        cortes.push_back(v.size());
        qint64 lidas = 0;
        std::size_t inicio = 0;
        QList<std::pair<int, int>> r;
        for (std::size_t fim : cortes) {
            r.append({v[inicio], v[fim - 1]});
            lidas += qint64(v[fim - 1]) - v[inicio] + 1;
            inicio = fim;
        }
        if (lidas <= 2 * qint64(v.size())) {
            // the texts of one to four ranges and their parameters' names, made once
            static const auto textos = [] {
                std::array<QString, faixas> t;
                QString w = QStringLiteral(" FROM PRODUTO P WHERE (");
                for (int k = 0; k < faixas; ++k) {
                    w += (k ? QStringLiteral(" OR P.CODIGO BETWEEN :") : QStringLiteral("P.CODIGO BETWEEN :")) +
                         QStringLiteral("A%1").arg(k) + QStringLiteral(" AND :") + QStringLiteral("B%1").arg(k);
                    t[std::size_t(k)] = w + QLatin1Char(')');
                }
                return t;
            }();
            static const auto nomes = [] {
                std::array<std::pair<QString, QString>, faixas> n;
                for (int k = 0; k < faixas; ++k)
                    n[std::size_t(k)] = {QStringLiteral("A%1").arg(k), QStringLiteral("B%1").arg(k)};
                return n;
            }();
            for (int k = 0; k < r.size(); ++k) {
                p.insert(nomes[std::size_t(k)].first, r[k].first);
                p.insert(nomes[std::size_t(k)].second, r[k].second);
            }
            codigos = QSet<int>(v.begin(), v.end());
            return textos[std::size_t(r.size() - 1)];
        }
    }
    p.insert(QStringLiteral("N"), nota);
    static const QString pelosItens = QStringLiteral(" FROM NFE_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKNFE = :N");
    return pelosItens;
}

// What the note's items read, in one query per table: their products (the columns the assembly
// takes, the builder's fiscal ones, whether it is a kit to replace, the measures and, with the
// reform on, the IBS/CBS classification), and the grades and lots when an item has one, each
// reached from the note's items by key.
std::shared_ptr<fiscal::TLeiturasItens> leiturasDosItens(db::Connection &c, int nota, bool reforma, db::DataSet &itens,
                                                        QHash<int, ProdutoDoItem> &produtos, bool &temKit)
{
    bool grades = false, lotes = false;
    const int posGrade = itens.posicao(QStringLiteral("FK_GRADE")), posLote = itens.posicao(QStringLiteral("FK_LOTE"));
    auto inteiro = [&](int pos, const char *nome) {
        return pos >= 0 ? itens.inteiroEm(pos) : itens.inteiro(QLatin1String(nome));
    };
    for (itens.primeiro(); !itens.fim(); itens.proximo()) {
        grades = grades || inteiro(posGrade, "FK_GRADE") > 0;
        lotes = lotes || inteiro(posLote, "FK_LOTE") > 0;
    }
    temKit = false;
    auto l = std::make_shared<fiscal::TLeiturasItens>();
    // at most a product per item: the tables grow once
    const qsizetype quantos = itens.quantidade();
    produtos.reserve(quantos);
    l->Produtos.reserve(quantos);
    l->Medidas.reserve(quantos);
    if (reforma)
        l->Reforma.reserve(quantos);
    QHash<QString, Oficial> oficiais;
    const QVariantHash n{{QStringLiteral("N"), nota}};
    // The products by their codes' ranges when those hold few codes besides the items' (a
    // product outside the items is skipped), else through the note's items.
    QVariantHash pp;
    QSet<int> codigos;
    const QString deProdutos = produtosDosItens(itens, nota, codigos, pp);
    // The fiscal columns only a fuel takes are read afterwards, for the fuels alone; the kit's
    // mark comes in the number of the builder's marks, and the classification as stored, trimmed
    // here. The product's description stands in only for an
    // item without one (and names a fuel): read with the others only when an item has none.
    const int posDescricao = itens.posicao(QStringLiteral("DESCRICAO"));
    bool semDescricao = posDescricao < 0;
    for (itens.primeiro(); !semDescricao && !itens.fim(); itens.proximo())
        semDescricao = itens.textoEm(posDescricao).trimmed().isEmpty();
    // the four texts of the columns (with the description or not, with the reform or not), made once
    static const auto colunas = [] {
        std::array<QString, 4> t;
        for (int k = 0; k < 4; ++k) {
            QString c = QStringLiteral("SELECT P.CODIGO, ");
            if (k & 1)
                c += QStringLiteral("P.DESCRICAO, ");
            c += QStringLiteral("P.CEST, P.MVA, P.REDUCAO_BASE, P.MEDIDAS, ") + fiscal::ColunasProdutoFiscalGerais();
            if (k & 2)
                c += QStringLiteral(", P.CCLASSTRIB, P.CST_IBS_CBS");
            t[std::size_t(k)] = c;
        }
        return t;
    }();
    // kept prepared by the connection: one text per choice of columns and number of ranges
    const std::shared_ptr<db::Query> consulta = c.statement(colunas[std::size_t((semDescricao ? 1 : 0) | (reforma ? 2 : 0))] + deProdutos);
    for (auto it = pp.cbegin(); it != pp.cend(); ++it)
        consulta->bind(it.key(), it.value());
    consulta->exec();
    db::Query &q = *consulta;
    // the columns after the code move one back without the description
    const int d = semDescricao ? 1 : 0;
    const int cest = 1 + d, fiscais = 5 + d, classificacao = fiscais + 4;
    bool combustiveis = false;
    // NULLIF(TRIM(), '') of the statement: spaces only, and null when nothing is left.
    auto aparado = [&](int k) {
        const QString s = q.field(k).isNull() ? QString() : semEspacos(q.field(k).asString());
        return s.isEmpty() ? QString() : s;
    };
    while (q.next()) {
        const int codigo = int(q.field(0).asInt());
        if (!codigos.isEmpty() && !codigos.contains(codigo))
            continue;   // in a range, of no item
        temKit = temKit || (fiscal::MarcasDaLinha(q, fiscais) & fiscal::MarcaKit) != 0;
        if (produtos.contains(codigo))
            continue;   // a product of several items: the first
        const QString descricao = semDescricao ? q.field(1).asString() : QString();
        produtos.insert(codigo, {codigo, descricao, q.field(cest).asString().trimmed(), q.field(cest + 1).asDecimal(),
                                 q.field(cest + 2).asDecimal()});
        l->Medidas.insert(codigo, q.field(cest + 3).asString());
        const auto p = l->Produtos.insert(codigo, fiscal::ProdutoFiscalGeralDaLinha(q, fiscais, descricao));
        combustiveis = combustiveis || p->Combustivel;
        if (reforma) {
            l->Reforma.insert(codigo, reformaDoProduto(c, aparado(classificacao), aparado(classificacao + 1), oficiais));
        }
    }
    q.close();
    // the rows of a few items only: each statement of its own
    db::Query o(c);
    if (combustiveis) {
        // a fuel's description names it in its group: read here with its own columns
        o.exec(QStringLiteral("SELECT P.CODIGO, P.DESCRICAO, ") + fiscal::ColunasProdutoCombustivel() + deProdutos +
                   QStringLiteral(" AND P.COMBUSTIVEL = 'S'"),
               pp);
        while (o.next()) {
            const auto p = l->Produtos.find(int(o.field(0).asInt()));
            if (p != l->Produtos.end() && p->Combustivel) {
                p->Descricao = o.field(1).asString();
                fiscal::CombustivelDaLinha(o, 2, *p);
            }
        }
    }
    if (grades) {
        o.exec(QStringLiteral("SELECT G.CODIGO, G.TAMANHO, G.COR FROM NFE_DETALHE D "
                              "JOIN PRODUTO_GRADE G ON G.CODIGO = D.FK_GRADE WHERE D.FKNFE = :N"),
               n);
        while (o.next()) {
            QString valor = o.field(1).asString().trimmed();
            const QString cor = o.field(2).asString().trimmed();
            if (!cor.isEmpty())
                valor += QLatin1Char(' ') + cor;
            l->Grades.insert(int(o.field(0).asInt()), valor);
        }
    }
    if (lotes) {
        o.exec(QStringLiteral("SELECT L.CODIGO, L.FK_PRODUTO, L.NUMERO_LOTE, L.DT_FABRICACAO, L.DT_VALIDADE FROM NFE_DETALHE D "
                              "JOIN ESTOQUE_LOTE L ON L.CODIGO = D.FK_LOTE WHERE D.FKNFE = :N"),
               n);
        while (o.next()) {
            fiscal::TLoteFiscal lote;
            lote.Produto = int(o.field(1).asInt());
            lote.Numero = o.field(2).asString();
            if (!o.field(3).isNull())
                lote.Fabricacao = o.field(3).asDate();
            if (!o.field(4).isNull())
                lote.Validade = o.field(4).asDate();
            l->Lotes.insert(int(o.field(0).asInt()), lote);
        }
    }
    o.close();
    return l;
}

// The item fields the assembly reads, found once per assembly by name: each item then reads them
// by position.
namespace ci {
enum Campo {
    ID_PRODUTO, ITEM, DESCRICAO, FK_GRADE, FK_LOTE, COD_BARRA, NCM, CFOP, UNIDADE, QTD, PRECO, TOTAL, DESCONTO, OUTROS,
    FRETE, SEGURO, CST, CSOSN, ORIGEM, BASE_ICMS, ALIQ_ICMS, VALOR_ICMS, BASE_ICMS_ST, VALOR_ICMS_ST, PST_RET,
    VICMS_SUBSTITUTO, MVA, PICMSDEFERIDO, MODBCST, P_RED_BC_ST, VBCFCP, P_FCP, VALOR_FCP, VBCFCPST, P_FCP_ST,
    VALOR_FCP_ST, VBCFCPSTRET, P_FCP_ST_RET, VALOR_FCP_ST_RET, VBCUFDEST, VFCP, PICMSUFDEST, PICMSINTER,
    PICMSINTERPART, VFCPUFDEST, VICMSUFDEST, VICMSUFREMET, CST_IPI, ALIQ_IPI, BASE_IPI, VALOR_IPI, CST_PIS, CST_COFINS,
    BASE_PIS_ICMS, ALIQ_PIS_ICMS, VALOR_PIS_ICMS, BASE_COFINS_ICMS, ALIQ_COFINS_ICMS, VALOR_COFINS_ICMS, TRIB_FED,
    TRIB_IMP, TRIB_EST, TRIB_MUN, NPEDIDO, CHAVE_REF, ITEM_REF, VICMSDESON, MOTDESICMS, Quantos
};
const char *const kNomes[] = {
    "ID_PRODUTO", "ITEM", "DESCRICAO", "FK_GRADE", "FK_LOTE", "COD_BARRA", "NCM", "CFOP", "UNIDADE", "QTD", "PRECO",
    "TOTAL", "DESCONTO", "OUTROS", "FRETE", "SEGURO", "CST", "CSOSN", "ORIGEM", "BASE_ICMS", "ALIQ_ICMS", "VALOR_ICMS",
    "BASE_ICMS_ST", "VALOR_ICMS_ST", "PST_RET", "VICMS_SUBSTITUTO", "MVA", "PICMSDEFERIDO", "MODBCST", "P_RED_BC_ST",
    "VBCFCP", "P_FCP", "VALOR_FCP", "VBCFCPST", "P_FCP_ST", "VALOR_FCP_ST", "VBCFCPSTRET", "P_FCP_ST_RET",
    "VALOR_FCP_ST_RET", "VBCUFDEST", "VFCP", "PICMSUFDEST", "PICMSINTER", "PICMSINTERPART", "VFCPUFDEST",
    "VICMSUFDEST", "VICMSUFREMET", "CST_IPI", "ALIQ_IPI", "BASE_IPI", "VALOR_IPI", "CST_PIS", "CST_COFINS",
    "BASE_PIS_ICMS", "ALIQ_PIS_ICMS", "VALOR_PIS_ICMS", "BASE_COFINS_ICMS", "ALIQ_COFINS_ICMS", "VALOR_COFINS_ICMS",
    "TRIB_FED", "TRIB_IMP", "TRIB_EST", "TRIB_MUN", "NPEDIDO", "CHAVE_REF", "ITEM_REF", "VICMSDESON", "MOTDESICMS",
};
static_assert(std::size(kNomes) == Quantos);
} // namespace ci

class CamposDoItem {
public:
    explicit CamposDoItem(const db::DataSet &itens) : itens_(itens)
    {
        // The positions follow from the items' field names alone: kept for the names of the last
        // items found on this thread (the same query's at every note).
        thread_local QStringList nomes;
        thread_local std::array<int, ci::Quantos> posicoes;
        thread_local bool achadas = false;
        const QStringList campos = itens.campos();
        if (!achadas || campos != nomes) {
            for (int k = 0; k < ci::Quantos; ++k)
                posicoes[std::size_t(k)] = itens.posicao(QLatin1String(ci::kNomes[k]));
            nomes = campos;
            achadas = true;
        }
        std::copy(posicoes.begin(), posicoes.end(), pos_);
    }
    bool tem(ci::Campo c) const { return pos_[c] >= 0; }
    // In place: the item's values are taken as the type each needs, never copied whole (some
    // sixty reads an item: kept inline, the refusal of a missing field out of the way).
    [[gnu::always_inline]] const QVariant &valor(ci::Campo c) const { return itens_.campoEm(posicao(c)); }
    [[gnu::always_inline]] Decimal decimal(ci::Campo c) const { return itens_.decimalEm(posicao(c)); }
    QString texto(ci::Campo c) const
    {
        // most codes have no blank around them: the text as it stands, without trimmed()'s pass
        const QString t = itens_.textoEm(posicao(c));
        if (!t.isEmpty() && (t.at(0).isSpace() || t.at(t.size() - 1).isSpace()))
            return t.trimmed();
        return t;
    }
    qint64 inteiro(ci::Campo c) const { return itens_.inteiroEm(posicao(c)); }

private:
    [[noreturn, gnu::noinline, gnu::cold]] static void desconhecido(ci::Campo c)
    {
        throw std::out_of_range(std::string("DataSet: campo desconhecido ") + ci::kNomes[c]);
    }
    [[gnu::always_inline]] int posicao(ci::Campo c) const
    {
        if (pos_[c] < 0) [[unlikely]]
            desconhecido(c);
        return pos_[c];
    }
    const db::DataSet &itens_;
    int pos_[ci::Quantos];
};

} // namespace

dfe::Documento TNotaNFe::MontaNFe(const QString &numero)
{
    const db::DataSet &v = *qryVenda;
    const int codigo = codigoNota();
    db::Connection &c = d_.Conexao;
    const QVariant empresa = v.valor(QStringLiteral("FKEMPRESA"));
    const QString cfop = v.texto(QStringLiteral("CFOP")).trimmed();
    // Read in sets, the note's one-row reads are one statement; else each table its own.
    const bool emConjunto = LeituraDosItensEmConjunto;
    Cabecalho h;
    if (emConjunto)
        h = cabecalhoEmConjunto(c, empresa, v.valor(QStringLiteral("ID_CLIENTE")), v.valor(QStringLiteral("ID_TRANSPORTADOR")), cfop);
    else
        h.emp = linha(c, QStringLiteral("SELECT ") + kEmpresa + QStringLiteral(" FROM EMPRESA WHERE CODIGO = :E"),
                      {{QStringLiteral("E"), empresa}});
    const Linha &emp = h.emp;
    const bool reforma = emp.value(QStringLiteral("ATIVAR_REFORMA")).toBool();
    // Kits are replaced by their components while the note is open. Read in sets, the items'
    // products tell whether it has any (and are read again after the replacement); else one read does.
    const bool aberta = situacao() == QLatin1String("1");
    QHash<int, ProdutoDoItem> produtosLidos;
    std::shared_ptr<fiscal::TLeiturasItens> leituras;
    if (emConjunto) {
        bool temKit = false;
        leituras = leiturasDosItens(c, codigo, reforma, *qryItem, produtosLidos, temKit);
        if (temKit && aberta) {
            ExplodeKitsFiscais();
            produtosLidos.clear();
            leituras = leiturasDosItens(c, codigo, reforma, *qryItem, produtosLidos, temKit);
        }
    } else if (aberta &&
               c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKNFE = :N "
                                       "AND TRIM(P.EXPLODIR_NF) = 'S' AND TRIM(P.COMPOSICAO) = 'S'"),
                        {{QStringLiteral("N"), codigo}})
                       .toInt() > 0) {
        ExplodeKitsFiscais();
    }
    if (!emConjunto) {
        h.par = linha(c, QStringLiteral("SELECT ") + kParametros + QStringLiteral(" FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                      {{QStringLiteral("E"), empresa}});
        h.pes = linha(c, QStringLiteral("SELECT ") + kPessoa + QStringLiteral(" FROM PESSOA WHERE CODIGO = :P"),
                      {{QStringLiteral("P"), v.valor(QStringLiteral("ID_CLIENTE"))}});
    }
    const Linha &par = h.par, &pes = h.pes;
    const QString finalidade = v.texto(QStringLiteral("FINALIDADE")).trimmed().isEmpty() ? QStringLiteral("0")
                                                                                         : v.texto(QStringLiteral("FINALIDADE")).trimmed();

    dfe::Documento d;
    dfe::Identificacao &ide = d.ide;
    ide.mod = dfe::Modelo::NFe;
    ide.natOp = (emConjunto ? h.natureza : c.scalar(QStringLiteral("SELECT DESCRICAO FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), cfop}}))
                    .toString()
                    .trimmed()
                    .left(60);
    if (ide.natOp.isEmpty())
        ide.natOp = QStringLiteral("VENDA");
    ide.indFinal = v.texto(QStringLiteral("CONSUMIDOR_FINAL")).trimmed() == QLatin1String("S") ? 1 : 0;
    ide.indPres = 1;
    ide.serie = v.texto(QStringLiteral("SERIE")).trimmed().toInt();
    ide.nNF = numero.trimmed().toLongLong();
    ide.cNF = v.texto(QStringLiteral("CNF")).trimmed();
    const QTime agora = QTime::currentTime();
    const QDate emissao = v.valor(QStringLiteral("DATA_EMISSAO")).toDate().isValid() ? v.valor(QStringLiteral("DATA_EMISSAO")).toDate()
                                                                                      : QDate::currentDate();
    const QTime horaEmissao = v.valor(QStringLiteral("HORA_EMISSAO")).toTime().isValid() ? v.valor(QStringLiteral("HORA_EMISSAO")).toTime() : agora;
    ide.dhEmi = QDateTime(emissao, QTime(horaEmissao.hour(), horaEmissao.minute(), horaEmissao.second()));
    if (v.valor(QStringLiteral("DATA_SAIDA")).toDate().isValid())
        ide.dhSaiEnt = QDateTime(v.valor(QStringLiteral("DATA_SAIDA")).toDate(), QTime(agora.hour(), agora.minute(), agora.second()));
    ide.tpNF = v.texto(QStringLiteral("MOVIMENTO")).trimmed() == QLatin1String("S") ? 1 : 0;
    if (finalidade == QLatin1String("3"))
        ide.tpNF = QStringLiteral("123").contains(cfop.left(1)) && !cfop.isEmpty() ? 0 : 1;
    ide.tpEmis = 1;
    ide.tpAmb = par.value(QStringLiteral("AMBIENTE")).toInt() != 0 ? dfe::Ambiente::Homologacao : dfe::Ambiente::Producao;
    ide.verProc = QStringLiteral("1.0");
    ide.cUF = emp.value(QStringLiteral("ID_UF")).toInt();
    ide.cMunFG = txt(emp, "ID_CIDADE");
    const QString ufEmitente = txt(emp, "UF").toUpper();
    const QString ufDestino = txt(pes, "UF").toUpper();
    ide.idDest = !ufDestino.isEmpty() && ufDestino != ufEmitente ? 2 : 1;
    ide.finNFe = FinNFeDaFinalidade(finalidade);
    ide.tpImp = 1;

    // References: per item when every item of a return names its item and key, else by key.
    QStringList referencias;
    // Read in sets, the note's instalments come with its references (and are taken only for a
    // note paid in terms); else each in its own read.
    std::optional<std::vector<dfe::Duplicata>> duplicatas;
    if (emConjunto) {
        // kept prepared by the connection, like the note's other rows
        static const QString sql = QStringLiteral(
            "SELECT 1, F.CODIGO, F.NUMERO, F.DATA_VENCIMENTO, F.VALOR FROM NFE_FATURA F WHERE F.FKNFE = :N "
            "UNION ALL SELECT 2, R.CODIGO, R.REFERENCIA, NULL, NULL FROM NFE_REFERENCIA R WHERE R.FK_NFE = :N "
            "ORDER BY 1, 2");
        const std::shared_ptr<db::Query> consulta = c.statement(sql);
        db::Query &q = *consulta;
        q.bind(QStringLiteral("N"), codigo);
        q.exec();
        duplicatas.emplace();
        while (q.next()) {
            if (q.field(0).asInt() == 1)
                duplicatas->push_back(duplicataDaLinha(q, 2));
            else if (!q.field(2).asString().trimmed().isEmpty())
                referencias << q.field(2).asString().trimmed();
        }
    } else {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT REFERENCIA FROM NFE_REFERENCIA WHERE FK_NFE = :N ORDER BY CODIGO"), {{QStringLiteral("N"), codigo}});
        while (q.next())
            if (!q.field(0).asString().trimmed().isEmpty())
                referencias << q.field(0).asString().trimmed();
    }
    FDevolSemRefItem = false;
    bool porItem = false;
    QString chaveUnica;
    if (finalidade == QLatin1String("3")) {
        if (!referencias.isEmpty() && referencias.size() == referencias.filter(referencias.first()).size() &&
            referencias.first().size() == 44)
            chaveUnica = referencias.first();
        const Linha cont = linha(c,
                                        QStringLiteral("SELECT COUNT(*) AS TOT, SUM(IIF(COALESCE(ITEM_REF, 0) > 0, 1, 0)) AS COMITEM, "
                                                       "SUM(IIF(CHAR_LENGTH(TRIM(COALESCE(CHAVE_REF, ''))) = 44, 1, 0)) AS COMCHAVE "
                                                       "FROM NFE_DETALHE WHERE FKNFE = :N"),
                                        {{QStringLiteral("N"), codigo}});
        const int tot = cont.value(QStringLiteral("TOT")).toInt();
        const int comItem = cont.value(QStringLiteral("COMITEM")).toInt();
        const int comChave = cont.value(QStringLiteral("COMCHAVE")).toInt();
        porItem = tot >= 1 && comItem == tot && (comChave == tot || !chaveUnica.isEmpty());
        FDevolSemRefItem = !porItem;
    }
    if (!porItem)
        ide.refNFe = referencias;

    // Issuer.
    dfe::Emitente &e = d.emitente;
    e.CNPJ = digitos(txt(emp, "CNPJ"));
    e.IE = digitos(txt(emp, "IE"));
    e.xNome = txt(emp, "RAZAO");
    e.xFant = txt(emp, "FANTASIA");
    e.ender.fone = digitos(txt(emp, "FONE"));
    e.ender.CEP = CEPOitoDigitos(txt(emp, "CEP"));
    e.ender.xLgr = txt(emp, "ENDERECO");
    e.ender.nro = txt(emp, "NUMERO");
    e.ender.xCpl = txt(emp, "COMPLEMENTO");
    e.ender.xBairro = txt(emp, "BAIRRO");
    e.ender.xMun = txt(emp, "CIDADE");
    e.ender.UF = ufEmitente;
    e.ender.cMun = txt(emp, "ID_CIDADE");
    e.IM = txt(emp, "IM");
    e.CNAE = digitos(txt(emp, "CNAE"));
    const int crt = emp.value(QStringLiteral("CRT")).toInt();
    e.CRT = crt >= 1 && crt <= 4 ? crt : 3;
    if (e.IM.isEmpty())
        e.CNAE.clear(); // CNAE goes only with IM

    // Recipient.
    dfe::Destinatario dest;
    const QString documento = digitos(txt(pes, "CNPJ"));
    (documento.size() == 11 ? dest.CPF : dest.CNPJ) = documento;
    dest.xNome = txt(pes, "RAZAO");
    const QString isento = txt(pes, "ISENTO");
    bool ok = false;
    int tipo = isento.toInt(&ok);
    if (!ok)
        tipo = 0;
    const QString ie = digitos(txt(pes, "IE"));
    if (documento.size() == 11 && ie.isEmpty())
        tipo = 2;
    if (tipo == 0 && ie.isEmpty()) {
        TLog::Aviso(QStringLiteral("NFe"), QStringLiteral("destinatario sem IE tratado como nao contribuinte"),
                    QStringLiteral("cliente %1 doc ...%2 ISENTO=\"%3\" - cadastro contribuinte (ou antigo) sem IE; acerte o tipo de "
                                   "contribuinte no cadastro do cliente")
                        .arg(txt(pes, "CODIGO"), documento.right(4), isento));
        tipo = 2;
    }
    if (tipo == 0) {
        dest.indIEDest = 1;
        dest.IE = ie;
    } else if (tipo == 1) {
        dest.indIEDest = 2;
    } else {
        dest.indIEDest = 9;
    }
    dfe::Endereco ed;
    ed.fone = digitos(txt(pes, "FONE1"));
    ed.CEP = CEPOitoDigitos(txt(pes, "CEP"));
    ed.xLgr = txt(pes, "ENDERECO");
    ed.nro = txt(pes, "NUMERO");
    ed.xCpl = txt(pes, "COMPLEMENTO").left(60);
    ed.xBairro = txt(pes, "BAIRRO");
    ed.cMun = txt(pes, "CODMUN");
    ed.xMun = txt(pes, "MUNICIPIO");
    ed.UF = ufDestino;
    dest.ender = ed;
    d.dest = dest;

    // Items through the shared fiscal item builder.
    fiscal::TContextoEmissao ctx;
    ctx.Modelo = fiscal::TModeloItem::miNFe55;
    ctx.Dados = &d_;
    ctx.CRT = e.CRT;
    ctx.InformarGTIN = txt(emp, "INFORMAR_GTIN") == QLatin1String("S");
    ctx.UFEmitente = ufEmitente;
    ctx.UFDestino = ufDestino.isEmpty() ? ufEmitente : ufDestino;
    ctx.UFClienteST = ctx.UFDestino;
    ctx.DestNaoContribuinte = dest.indIEDest == 9;
    ctx.AtivarReforma = reforma;
    ctx.AliqIBSTexto = txt(emp, "ALIQ_IBS");
    ctx.AliqCBSTexto = txt(emp, "ALIQ_CBS");
    ctx.Finalidade = finalidade;
    ctx.XPed = v.texto(QStringLiteral("NPEDIDO")).trimmed();
    ctx.InfAdProdAtivo = txt(emp, "INFADPROD") == QLatin1String("T");
    ctx.AnoEmissao = emissao.year();
    // Government purchase: the reducer of the year applies only with the reform switched on.
    if (txt(pes, "GOVERNAMENTAL").toUpper() == QLatin1String("S") && ctx.AtivarReforma) {
        const int ano = DataDeHoje().year();
        Decimal redutor;
        if (!fiscal::EhAnoTesteReforma(ano, redutor))
            throw std::runtime_error(QStringLiteral("O redutor de compra governamental de %1 (LC 214/2025, art. 472) ainda não está no "
                                                    "sistema. Atualize o sistema antes de emitir para cliente Governamental com a "
                                                    "Reforma ligada.")
                                         .arg(ano)
                                         .toStdString());
        const int ente = pes.value(QStringLiteral("TIPO_ENTE_GOV")).toInt();
        const bool enteValido = ente >= 1 && ente <= 6;
        if (redutor.isZero()) {
            if (!enteValido)
                TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("cliente Governamental sem o tipo de ente no cadastro"),
                            QStringLiteral("venda %1 | cliente %2 | informe em Contatos > Parametros antes de 2027")
                                .arg(codigo)
                                .arg(txt(pes, "CODIGO")));
        } else {
            if (!enteValido)
                throw std::runtime_error(
                    QStringLiteral("O cliente está marcado como GOVERNAMENTAL, mas sem o tipo de ente (União, Estado, Município...).\r\n"
                                   "Informe o tipo em Contatos > Parâmetros e transmita de novo. Prefeitura, secretaria e fundo "
                                   "municipal são MUNICÍPIO.")
                        .toStdString());
            ide.cMunFGIBS = txt(emp, "ID_CIDADE");
            ide.gCompraGov = dfe::Identificacao::CompraGov{ente, redutor, 1};
            ctx.CompraGovernamental = true;
            ctx.TipoEnteGov = ente;
            ctx.RedutorGov = redutor;
            TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("NF-e de compra governamental"),
                       QStringLiteral("venda %1 | ente %2 | redutor %3 | ano %4").arg(codigo).arg(ente).arg(redutor.toString(4)).arg(ano));
        }
    }
    ctx.ConsultaProduto = std::make_shared<db::Query>(c);
    if (leituras) {
        ctx.Leituras = std::move(leituras);
        // The ST rate of the state read with the note's rows, when it is the one the items ask
        // for: no read of its own (a state BuscaIcms does not know is left to it, to refuse).
        if (emConjunto && !h.ufIcms.isEmpty() && h.ufIcms == ctx.UFClienteST && !icms::ColunaDaUF(h.ufIcms).isEmpty())
            ctx.Leituras->IcmsPorUF.insert(ctx.UFClienteST, h.aliquotaIcms);
    } else
        carregarProdutosDaNota();
    fiscal::TTotaisFiscais totais;
    fiscal::ZerarTotaisFiscais(totais);
    Decimal somaVProd;
    int itens = 0;
    const CamposDoItem campos(*qryItem);
    auto V = [&](ci::Campo c) -> const QVariant & { return campos.valor(c); };
    auto D = [&](ci::Campo c) { return campos.decimal(c); };
    auto T = [&](ci::Campo c) { return campos.texto(c); };
    auto I = [&](ci::Campo c) { return campos.inteiro(c); };
    const bool temOrigem = campos.tem(ci::ORIGEM);
    d.det.reserve(std::size_t(qryItem->quantidade()));
    for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo()) {
        // The products were just read for this note: taken as read, not read again per item.
        const int idProduto = int(I(ci::ID_PRODUTO));
        const auto lido = produtosLidos.constFind(idProduto);
        ProdutoDoItem lidoAgora;
        if (lido == produtosLidos.constEnd()) {
            const TProdutoNFe &b = produto(idProduto);
            lidoAgora = ProdutoDoItem{b.codigo, b.descricao, b.cest, b.mva, b.reducaoBase};
        }
        const ProdutoDoItem &p = lido != produtosLidos.constEnd() ? *lido : lidoAgora;
        fiscal::TItemFiscalEntrada en;   // as InicializarItemFiscal leaves it
        en.Item = int(I(ci::ITEM));
        en.IdProduto = p.codigo;
        const QString descricao = T(ci::DESCRICAO);
        en.Descricao = descricao.isEmpty() ? p.descricao : descricao;
        en.FkGrade = int(I(ci::FK_GRADE));
        en.FkLote = int(I(ci::FK_LOTE));
        en.CodBarra = T(ci::COD_BARRA);
        en.NCM = T(ci::NCM);
        en.CEST = p.cest;
        en.CFOP = T(ci::CFOP);
        en.Unidade = T(ci::UNIDADE);
        en.Qtd = D(ci::QTD);
        en.Preco = D(ci::PRECO);
        en.ValorItem = D(ci::TOTAL);
        en.Desconto = D(ci::DESCONTO);
        en.Outros = D(ci::OUTROS);
        en.Frete = D(ci::FRETE);
        en.Seguro = D(ci::SEGURO);
        en.CST = T(ci::CST);
        en.CSOSN = T(ci::CSOSN);
        if (temOrigem && !V(ci::ORIGEM).isNull())
            en.Origem = int(I(ci::ORIGEM));
        en.BaseICMS = D(ci::BASE_ICMS);
        en.AliqICMS = D(ci::ALIQ_ICMS);
        en.ValorICMS = D(ci::VALOR_ICMS);
        en.BaseICMSST = D(ci::BASE_ICMS_ST);
        en.ValorICMSST = D(ci::VALOR_ICMS_ST);
        en.PstRet = D(ci::PST_RET);
        en.VIcmsSubstituto = D(ci::VICMS_SUBSTITUTO);
        en.MVAInformado = !V(ci::MVA).isNull();
        en.MVA = D(ci::MVA);
        en.MVAVirtual = p.mva;
        en.ReducaoBase = p.reducaoBase;
        en.PIcmsDeferido = D(ci::PICMSDEFERIDO);
        en.ModBCST = V(ci::MODBCST).isNull() ? 4 : int(I(ci::MODBCST));
        en.PRedBCST = D(ci::P_RED_BC_ST);
        en.VBCFCP = D(ci::VBCFCP);
        en.PFCP = D(ci::P_FCP);
        en.VFCPProprio = D(ci::VALOR_FCP);
        en.VBCFCPST = D(ci::VBCFCPST);
        en.PFCPST = D(ci::P_FCP_ST);
        en.VFCPST = D(ci::VALOR_FCP_ST);
        en.VBCFCPSTRet = D(ci::VBCFCPSTRET);
        en.PFCPSTRet = D(ci::P_FCP_ST_RET);
        en.VFCPSTRet = D(ci::VALOR_FCP_ST_RET);
        en.VBCUFDest = D(ci::VBCUFDEST);
        en.VFCP = D(ci::VFCP);
        en.PIcmsUFDest = D(ci::PICMSUFDEST);
        en.PIcmsInter = D(ci::PICMSINTER);
        en.PIcmsInterPart = D(ci::PICMSINTERPART);
        en.VFCPUFDest = D(ci::VFCPUFDEST);
        en.VIcmsUFDest = D(ci::VICMSUFDEST);
        en.VIcmsUFRemet = D(ci::VICMSUFREMET);
        en.CST_IPI = T(ci::CST_IPI);
        en.AliqIPI = D(ci::ALIQ_IPI);
        en.BaseIPI = D(ci::BASE_IPI);
        en.ValorIPI = D(ci::VALOR_IPI);
        en.CST_PIS = T(ci::CST_PIS);
        en.CST_COFINS = T(ci::CST_COFINS);
        en.BasePIS = D(ci::BASE_PIS_ICMS);
        en.AliqPIS = D(ci::ALIQ_PIS_ICMS);
        en.ValorPIS = D(ci::VALOR_PIS_ICMS);
        en.BaseCOFINS = D(ci::BASE_COFINS_ICMS);
        en.AliqCOFINS = D(ci::ALIQ_COFINS_ICMS);
        en.ValorCOFINS = D(ci::VALOR_COFINS_ICMS);
        en.TribFed = D(ci::TRIB_FED);
        en.TribImp = D(ci::TRIB_IMP);
        en.TribEst = D(ci::TRIB_EST);
        en.TribMun = D(ci::TRIB_MUN);
        const QVariant &pedido = V(ci::NPEDIDO);
        en.NItemPed = pedido.isNull() ? QString() : pedido.toString().trimmed();
        fiscal::TItemFiscalSaida saida;
        // Built in its place in the document: no copy of the item's groups.
        dfe::Item &det = d.det.emplace_back();
        fiscal::MontarItemFiscal(det, en, ctx, saida, totais);
        if (porItem) {
            const QString chaveItem = T(ci::CHAVE_REF);
            det.dfeReferenciado = dfe::DFeReferenciado{chaveItem.size() == 44 ? chaveItem : chaveUnica,
                                                       int(I(ci::ITEM_REF))};
        }
        // The relieved ICMS is the note's own.
        if (const Decimal deson = D(ci::VICMSDESON); deson > ZEROMontagemNFe) {
            det.imposto.icms.vICMSDeson = r2(deson);
            det.imposto.icms.motDesICMS = fiscal::TextoDoInteiro(I(ci::MOTDESICMS));
        }
        somaVProd += det.prod.vProd;
        ++itens;
    }
    ctx.ConsultaProduto.reset();

    // The monophasic ICMS retained by the items must be the saved one.
    const Decimal monoItens = r2(totais.VICMSMonoReten);
    const Decimal monoGravado = v.decimal(QStringLiteral("VALOR_ICMS_MONO_RETEN"));
    if ((monoItens - monoGravado).abs() > Decimal(9, 3)) {
        TLog::Aviso(QStringLiteral("NFe"), QStringLiteral("ICMS mono retido divergente"),
                    QStringLiteral("itens %1 x gravado %2 - transmissão barrada").arg(monoItens.toString(2), monoGravado.toString(2)));
        throw std::runtime_error(QStringLiteral("O ICMS monofásico retido dos itens (CST 15) soma R$ %1, mas a nota foi gravada com R$ %2. "
                                                "Abra a nota e grave de novo (F2 - Gravar) para o total ser refeito; depois transmita.")
                                     .arg(monoItens.toBrazilian(2), monoGravado.toBrazilian(2))
                                     .toStdString());
    }

    // Totals: the note's.
    dfe::TotaisICMS &t = d.total.icms;
    t.vBC = v.decimal(QStringLiteral("BASEICMS"));
    t.vICMS = v.decimal(QStringLiteral("TOTALICMS"));
    t.vICMSDeson = v.decimal(QStringLiteral("TOTAL_DESONERACAO"));
    t.vBCST = v.decimal(QStringLiteral("BASE_ICMS_ST"));
    t.vST = v.decimal(QStringLiteral("VALOR_ICMS_ST"));
    t.vFCP = v.decimal(QStringLiteral("VALOR_FCP"));
    t.vFCPST = v.decimal(QStringLiteral("VALOR_FCP_ST"));
    t.vFCPSTRet = v.decimal(QStringLiteral("VALOR_FCP_ST_RET"));
    t.vProd = v.decimal(QStringLiteral("SUBTOTAL"));
    t.vFrete = v.decimal(QStringLiteral("FRETE"));
    t.vSeg = v.decimal(QStringLiteral("SEGURO"));
    t.vDesc = v.decimal(QStringLiteral("DESCONTO"));
    t.vII = ZEROMontagemNFe;
    t.vIPI = v.decimal(QStringLiteral("TOTAL_IPI"));
    t.vPIS = v.decimal(QStringLiteral("TOTALICMSPIS"));
    t.vCOFINS = v.decimal(QStringLiteral("TOTALICMSCOFINS"));
    t.vOutro = v.decimal(QStringLiteral("OUTROS"));
    t.vNF = v.decimal(QStringLiteral("TOTAL"));
    t.vTotTrib = totais.VTotTrib;
    fiscal::CopiarTotaisFiscais(totais, ctx.AtivarReforma, d.total);

    d.modFrete = ModFreteDoTipoFrete(v.texto(QStringLiteral("TIPO_FRETE")));
    // The carrier, unless it is the company's default one.
    const QVariant transportador = v.valor(QStringLiteral("ID_TRANSPORTADOR"));
    if (!transportador.isNull() && transportador.toInt() != par.value(QStringLiteral("TRANSPORTADOR_PADRAO")).toInt()) {
        if (!emConjunto)
            h.tr = linha(c, QStringLiteral("SELECT ") + kTransportadora + QStringLiteral(" FROM TRANSPORTADORA WHERE CODIGO = :T"),
                         {{QStringLiteral("T"), transportador}});
        const Linha &tr = h.tr;
        if (!tr.isEmpty()) {
            dfe::Transportador t;
            const QString doc = digitos(txt(tr, "CNPJ"));
            (doc.size() == 11 ? t.CPF : t.CNPJ) = doc;
            t.xNome = txt(tr, "NOME");
            const QString pessoa = txt(tr, "PESSOA").toUpper();
            if (pessoa != QStringLiteral("FÍSICA") && pessoa != QLatin1String("FISICA")) {
                const QString ieTransp = txt(tr, "IE").toUpper();
                t.IE = ieTransp == QLatin1String("ISENTO") ? ieTransp : digitos(ieTransp);
            }
            t.xEnder = txt(tr, "ENDERECO");
            t.xMun = txt(tr, "CIDADE");
            t.UF = txt(tr, "UF").toUpper();
            d.transporta = t;
        }
    }
    dfe::Volume vol;
    if (!v.nulo(QStringLiteral("QVOL")))
        vol.qVol = v.inteiro(QStringLiteral("QVOL"));
    // The species and brand as typed; the column titles that older open notes were made with
    // ("ESPECIE", "MARCA") are no value and stay out of the document, like an empty one.
    vol.esp = v.texto(QStringLiteral("ESPECIE")).trimmed();
    if (vol.esp.compare(QLatin1String("ESPECIE"), Qt::CaseInsensitive) == 0 || vol.esp.compare(QStringLiteral("ESPÉCIE"), Qt::CaseInsensitive) == 0)
        vol.esp.clear();
    vol.marca = v.texto(QStringLiteral("MARCA")).trimmed();
    if (vol.marca.compare(QLatin1String("MARCA"), Qt::CaseInsensitive) == 0)
        vol.marca.clear();
    if (!v.nulo(QStringLiteral("PESOL")))
        vol.pesoL = v.decimal(QStringLiteral("PESOL"));
    if (!v.nulo(QStringLiteral("PESOB")))
        vol.pesoB = v.decimal(QStringLiteral("PESOB"));
    d.vol.push_back(vol);

    // Copy of the XML for the accountant (or the state's authority) where the state requires it.
    if (ufEmitente == QLatin1String("BA"))
        IncluiAutXML(d, CNPJContadorAutXML(QStringLiteral("13937073000156")));

    // Payment.
    dfe::Pagamento pg;
    const int tppag = int(v.inteiro(QStringLiteral("TPPAG")));
    if (finalidade == QLatin1String("3") || tppag == TPPAG_SEM_PAGAMENTO) {
        pg.tPag = TPagDoTPPAG(TPPAG_SEM_PAGAMENTO);
        pg.vPag = ZEROMontagemNFe;
    } else {
        pg.indPag = IndPagDoINDPAG(int(v.inteiro(QStringLiteral("INDPAG"))));
        pg.tPag = TPagDoTPPAG(tppag);
        pg.vPag = t.vNF;
        if (tppag == 2 || tppag == 3) {
            dfe::Cartao cartao;
            cartao.tpIntegra = v.inteiro(QStringLiteral("TPINTEGRA")) == 1 ? 1 : 2;
            cartao.CNPJ = digitos(v.texto(QStringLiteral("CNPJ_CARTAO")));
            cartao.tBand = TBandDoTPBANDEIRA(v.nulo(QStringLiteral("TPBANDEIRA")) ? 9 : int(v.inteiro(QStringLiteral("TPBANDEIRA"))));
            cartao.cAut = v.texto(QStringLiteral("NUMERO_AUTORIZACAO")).trimmed();
            pg.card = cartao;
        }
    }
    d.pag.push_back(pg);

    // Billing: the note's instalments when it is paid in terms.
    const int indpag = int(v.inteiro(QStringLiteral("INDPAG")));
    if ((indpag == 1 || indpag == 2) && finalidade != QLatin1String("3")) {
        dfe::Cobranca cobr;
        if (duplicatas) {
            cobr.dup = std::move(*duplicatas);
        } else {
            db::Query q(c);
            q.exec(QStringLiteral("SELECT NUMERO, DATA_VENCIMENTO, VALOR FROM NFE_FATURA WHERE FKNFE = :N ORDER BY CODIGO"),
                   {{QStringLiteral("N"), codigo}});
            while (q.next())
                cobr.dup.push_back(duplicataDaLinha(q, 0));
            q.close();
        }
        if (!cobr.dup.empty()) {
            cobr.nFat = numero.trimmed();
            cobr.vOrig = t.vNF;
            cobr.vLiq = t.vNF;
            d.cobr = std::move(cobr);
        }
    }

    // Additional information.
    const Decimal tributos = v.decimal(QStringLiteral("TRIB_MUN")) + v.decimal(QStringLiteral("TRIB_EST")) +
                             v.decimal(QStringLiteral("TRIB_FED")) + v.decimal(QStringLiteral("TRIB_IMP"));
    QString veiculo;
    const QString placa = v.texto(QStringLiteral("PLACA")).trimmed();
    if (placa.size() > 6)
        veiculo = QStringLiteral(" Placa Veículo:") + placa + QStringLiteral("-") + v.texto(QStringLiteral("UFPLACA")).trimmed();
    QStringList cpl{QStringLiteral("Fonte IBPT - Valor Aprox.Tributos R$") + tributos.toBrazilian(2)};
    if (!v.texto(QStringLiteral("OBSCONTRIBUINTE")).trimmed().isEmpty())
        cpl << v.texto(QStringLiteral("OBSCONTRIBUINTE")).trimmed();
    if (!veiculo.isEmpty())
        cpl << veiculo.trimmed();
    d.infCpl = cpl.join(QStringLiteral(" | "));
    d.infAdFisco = v.texto(QStringLiteral("OBSFISCO")).trimmed();
    // Read with the company, a company that names none needs no other read (a note without a
    // company reads as before, by the code its empty one converts to).
    if (!emConjunto || h.responsavelTecnico || empresa.isNull())
        d.infRespTec = ResponsavelTecnicoDaEmpresa(c, empresa.toInt());

    // An item whose CFOP is of another destination than the note's is never signed.
    for (std::size_t i = 0; i < d.det.size(); ++i) {
        const QString fora = CfopForaDoDestino(int(i) + 1, d.det[i].prod.xProd, d.det[i].prod.CFOP, d.ide.idDest);
        if (!fora.isEmpty())
            throw std::runtime_error(fora.toStdString());
    }

    // The items' values must add up to the note's: a rounding of at most a cent per item is
    // absorbed by the last item; anything larger stops the assembly.
    const Decimal subtotal = r2(v.decimal(QStringLiteral("SUBTOTAL")));
    const Decimal diferenca = subtotal - r2(somaVProd);
    if (!diferenca.isZero() && !d.det.empty()) {
        if (diferenca.abs() > Decimal(itens, 2))
            throw std::runtime_error(QStringLiteral("Os itens da NF-e somam R$ %1, mas o subtotal da nota é R$ %2. Abra a nota e grave de "
                                                    "novo (F2 - Gravar) antes de transmitir.")
                                         .arg(r2(somaVProd).toBrazilian(2), subtotal.toBrazilian(2))
                                         .toStdString());
        dfe::Produto &ultimo = d.det.back().prod;
        ultimo.vProd = ultimo.vProd + diferenca;
        if (ultimo.qCom > ZEROMontagemNFe)
            ultimo.vUnCom = ultimo.vProd.divided(ultimo.qCom, 4);
        if (ultimo.qTrib > ZEROMontagemNFe)
            ultimo.vUnTrib = ultimo.vProd.divided(ultimo.qTrib, 4);
    }
    return d;
}

QString TNotaNFe::CNPJContadorAutXML(const QString &padrao)
{
    const QString NFE = QStringLiteral("NFe");
    try {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CNPJ FROM CONTADOR WHERE FK_EMPRESA = :E AND TRIM(COALESCE(CNPJ, '')) <> '' ORDER BY CODIGO"),
               {{QStringLiteral("E"), qryVenda->valor(QStringLiteral("FKEMPRESA"))}});
        const QString cnpj = q.next() ? digitos(q.field(0).asString()) : QString();
        q.close();
        if (cnpj.isEmpty())
            return padrao;
        if (cnpj.size() != 14) {
            TLog::Aviso(NFE, QStringLiteral("contador para o autXML"),
                        QStringLiteral("CNPJ do contador nao tem 14 digitos (%1) -- usando o CNPJ da Sefaz").arg(cnpj));
            return padrao;
        }
        return cnpj;
    } catch (const std::exception &e) {
        TLog::Erro(NFE, QStringLiteral("contador para o autXML"),
                   QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                       QStringLiteral(" -- usando o CNPJ da Sefaz"));
        return padrao;
    }
}

void TNotaNFe::IncluiAutXML(dfe::Documento &d, const QString &cnpj)
{
    const QString NFE = QStringLiteral("NFe");
    const QString doc = digitos(cnpj);
    if (doc.size() != 14) {
        TLog::Aviso(NFE, QStringLiteral("autXML nao incluido"), QStringLiteral("CNPJ invalido: ") + cnpj);
        return;
    }
    if (doc == d.emitente.CNPJ || (d.dest && doc == d.dest->CNPJ)) {
        TLog::Info(NFE, QStringLiteral("autXML dispensado"), QStringLiteral("CNPJ %1 ja e o emitente ou o destinatario da nota").arg(doc));
        return;
    }
    if (d.autXML.contains(doc)) {
        TLog::Info(NFE, QStringLiteral("autXML ja presente"), QStringLiteral("CNPJ ") + doc);
        return;
    }
    d.autXML << doc;
    TLog::Info(NFE, QStringLiteral("autXML incluido"), QStringLiteral("CNPJ %1 | UF do emitente %2").arg(doc, d.emitente.ender.UF));
}

} // namespace nfe

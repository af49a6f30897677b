#include "reports/dashboards/CurvaABC.h"

#include "base/log/Log.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"
#include "platform/db/ListasDeCodigos.h"
#include "reports/ClasseABC.h"
#include "reports/dashboards/PainelDados.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <limits>

namespace paineis {

using db::Decimal;

namespace {

const QString CatAbc = QStringLiteral("CurvaABC");
// The reads of a computation running at the same time, at most (one per core).
constexpr int MaxLeiturasAbc = 4;
const Decimal ZeroAbc;
const Decimal CemAbc = Decimal::fromInt(100);
const Decimal MeioCentavoAbc(5, 3);
const Decimal MenosUmAbc = Decimal::fromInt(-1);

QString NAbc(const Decimal &v) { return NumeroJson(v, 2); }
// NumeroJson(v, 2) appended in place (the purchase list writes tens of thousands of them).
void ApAbc(QString &s, const Decimal &valor)
{
    const Decimal v = (valor.scale() > 2 ? valor.rounded(2) : valor).normalized();
    const std::int64_t m = v.mantissa();
    if (v.scale() < 0 || m == 0) {
        s += m == 0 ? QStringLiteral("0") : v.toString();
        return;
    }
    const bool negativo = m < 0;
    std::uint64_t u = negativo ? std::uint64_t(-(m + 1)) + 1 : std::uint64_t(m);
    char buf[48];
    int pos = 48;
    const int casas = v.scale();
    int escritos = 0;
    do {
        if (escritos == casas && casas > 0)
            buf[--pos] = '.';
        buf[--pos] = char('0' + u % 10);
        u /= 10;
        ++escritos;
    } while (u != 0 || escritos <= casas);
    if (negativo)
        buf[--pos] = '-';
    s += QLatin1StringView(buf + pos, 48 - pos);
}
void ApAbc(QString &s, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s += QLatin1StringView(buf, r.ptr - buf);
}
// TextoJson appended in place: the plain characters are copied in runs.
void ApTexto(QString &s, const QString &t)
{
    s += QLatin1Char('"');
    const QChar *d = t.constData();
    const qsizetype n = t.size();
    qsizetype ini = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const ushort u = d[k].unicode();
        if (u >= 32 && u <= 126 && u != '"' && u != '/' && u != '\\')
            continue;
        s += QStringView(d + ini, k - ini);
        s += TextoJson(QString(d[k])).mid(1).chopped(1);
        ini = k + 1;
    }
    s += QStringView(d + ini, n - ini);
    s += QLatin1Char('"');
}
// A field name and a number, a text or a flag.
void ApCampo(QString &s, const char *nome, const Decimal &v) { s += QLatin1String(nome); ApAbc(s, v); }
void ApCampo(QString &s, const char *nome, qint64 v) { s += QLatin1String(nome); ApAbc(s, v); }
void ApCampo(QString &s, const char *nome, const QString &v) { s += QLatin1String(nome); ApTexto(s, v); }
void ApFlag(QString &s, const char *nome, bool v) { s += QLatin1String(nome); s += QLatin1Char(v ? '1' : '0'); }
void ApClasse(QString &s, QChar k) { s += QLatin1String(",k:\""); s += k; s += QLatin1Char('"'); }
QString NAbc(qint64 v) { return NumeroJson(v); }
QString FAbc(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
QString TAbc(const QString &s) { return TextoJson(s); }
// Quantities and costs kept at a scale that leaves room for products of them.
Decimal LerAbc(const db::Field &f, int casas)
{
    if (f.isNull())
        return Decimal();
    const Decimal d = f.asDecimal();
    return d.scale() > casas ? d.rounded(casas) : d;
}
Decimal LerAbc6(const Decimal &d) { return d.scale() > 6 ? d.rounded(6) : d; }
Decimal LerAbc4(const Decimal &d) { return d.scale() > 4 ? d.rounded(4) : d; }
// The smallest whole number not below num / den (den > 0).
Decimal TetoAbc(const Decimal &num, const Decimal &den)
{
    const Decimal q = num.divided(den, 0, Decimal::Rounding::TowardZero);
    return q * den < num ? q + Decimal::fromInt(1) : q;
}
// (aParte x 100) / aTotal with 4 places, rounded half away from zero, exactly as the decimals'
// division gives it, in one 128-bit division where the numerator fits (the ranking works it out
// for every ranked item); anything else is left to the decimals' division.
Decimal AcumuladoAbc(const Decimal &aParte, const Decimal &aTotal)
{
    const Decimal num = aParte * CemAbc;
    const int e = 4 + aTotal.scale() - num.scale();
    if (e < 0 || e > 18 || aTotal.mantissa() == 0)
        return num.divided(aTotal, 4);
    using u128 = unsigned __int128;
    const auto magnitude = [](std::int64_t m) { return m < 0 ? u128(-static_cast<__int128>(m)) : u128(m); };
    u128 n = magnitude(num.mantissa());
    for (int k = 0; k < e; ++k)
        n *= 10; // below 2^63 x 10^18 < 2^127
    const u128 d = magnitude(aTotal.mantissa());
    u128 q = n / d;
    const u128 resto = n % d;
    if (resto != 0 && resto >= d - resto)
        ++q;
    if (q > u128(std::numeric_limits<std::int64_t>::max()))
        return num.divided(aTotal, 4);
    const bool negativo = (num.mantissa() < 0) != (aTotal.mantissa() < 0);
    return Decimal(negativo ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q), 4);
}
int SlotAbc(QChar c)
{
    switch (c.unicode()) {
    case 'A': return 0;
    case 'B': return 1;
    case 'C': return 2;
    default: return 3;
    }
}

const QString SaidaNfeAbc = QStringLiteral(
    "m.SITUACAO = '2' AND m.MOVIMENTO = 'S' AND COALESCE(NULLIF(TRIM(m.FINALIDADE), ''), '0') <> '3'");

} // namespace

QString BaseParaTexto(TBaseABC aBase)
{
    switch (aBase) {
    case TBaseABC::baMargem: return QStringLiteral("mrg");
    case TBaseABC::baQuantidade: return QStringLiteral("qtd");
    default: return QStringLiteral("fat");
    }
}

TBaseABC TextoParaBase(const QString &aTexto)
{
    if (aTexto == QLatin1String("mrg"))
        return TBaseABC::baMargem;
    if (aTexto == QLatin1String("qtd"))
        return TBaseABC::baQuantidade;
    return TBaseABC::baFaturamento;
}

Decimal Percentual(const Decimal &aBase, const Decimal &aValor)
{
    if (aBase.abs() < MeioCentavoAbc)
        return Decimal();
    return (aValor * CemAbc).divided(aBase, 4);
}

Decimal TItemABC::MargemPct() const
{
    return Percentual(Valor, Margem());
}

Decimal TItemABC::Capital() const
{
    return Estoque > ZeroAbc ? Estoque * CustoUnit : Decimal();
}

Decimal TItemABC::Chave(TBaseABC aBase) const
{
    switch (aBase) {
    case TBaseABC::baMargem: return Margem();
    case TBaseABC::baQuantidade: return Qtd;
    default: return Valor;
    }
}

TCurvaABC::TCurvaABC(db::Connection &aConexao) : FConexao(aConexao), FLaterais(MaxLeiturasAbc, CatAbc)
{
    const char letras[4] = {'A', 'B', 'C', 'D'};
    for (int i = 0; i < 4; ++i)
        FClasses[i].Classe = QLatin1Char(letras[i]);
}

TCurvaABC::~TCurvaABC() = default;


std::unique_ptr<db::Query> TCurvaABC::AbrirConsulta(const QString &aSql) const
{
    auto q = std::make_unique<db::Query>(FConexao, &FConexao.reading());
    q->prepare(aSql);
    const QStringList nomes = q->paramNames();
    if (nomes.contains(QLatin1String("DI")))
        q->bind(QStringLiteral("DI"), FIni);
    if (nomes.contains(QLatin1String("DF")))
        q->bind(QStringLiteral("DF"), FFim);
    q->exec();
    return q;
}

QString TCurvaABC::FiltroProduto(const QString &aAlias) const
{
    QString s;
    if (FGrupo > 0)
        s += QStringLiteral(" and ") + aAlias + QStringLiteral(".GRUPO = ") + QString::number(FGrupo);
    if (FMarca > 0)
        s += QStringLiteral(" and ") + aAlias + QStringLiteral(".FK_MARCA = ") + QString::number(FMarca);
    if (FFornecedor > 0)
        s += QStringLiteral(" and ") + aAlias + QStringLiteral(".ULTFORN = ") + QString::number(FFornecedor);
    return s;
}

QString TCurvaABC::FiltroEmpresa(const QString &aColuna, int aEmpresa)
{
    if (aEmpresa < 1)
        return QString();
    return QStringLiteral(" and ") + aColuna + QStringLiteral(" = ") + QString::number(aEmpresa);
}

QString TCurvaABC::ComMarcadores(QString aSql) const
{
    aSql.replace(QLatin1String("/*FILTRO*/"), FiltroProduto(QStringLiteral("p")));
    aSql.replace(QLatin1String("/*EMPV*/"), FiltroEmpresa(QStringLiteral("v.FKEMPRESA"), FEmpresa));
    aSql.replace(QLatin1String("/*EMPM*/"), FiltroEmpresa(QStringLiteral("m.FKEMPRESA"), FEmpresa));
    aSql.replace(QLatin1String("/*EMPD*/"), FiltroEmpresa(QStringLiteral("dm.FKEMPRESA"), FEmpresa));
    return aSql;
}

// The product columns of the register pass, from the first field on (the department, brand and
// supplier names in 12 to 14 when the statement reads them).
TItemABC TCurvaABC::LerItem(db::Query &q) const
{
    TItemABC i;
    i.Codigo = static_cast<int>(q.field(0).asInt());
    i.Descricao = q.field(1).asString().trimmed();
    i.CodBarra = q.field(2).asString().trimmed();
    i.Unidade = q.field(3).asString().trimmed();
    i.FkGrupo = static_cast<int>(q.field(4).asInt());
    i.FkMarca = static_cast<int>(q.field(5).asInt());
    i.FkFornecedor = static_cast<int>(q.field(6).asInt());
    i.TemGrade = q.field(7).asString().trimmed() == QLatin1String("S");
    i.Estoque = LerAbc(q.field(8), 6);
    i.CustoUnit = LerAbc(q.field(9), 4);
    i.PrecoVenda = LerAbc(q.field(10), 4);
    i.QtdMin = LerAbc(q.field(11), 6);
    i.Grupo = q.field(12).asString().trimmed();
    i.Marca = q.field(13).asString().trimmed();
    i.Fornecedor = q.field(14).asString().trimmed();
    return i;
}

void TCurvaABC::Calcular(int aEmpresa, QDate aIni, QDate aFim, TBaseABC aBase, int aGrupo, int aMarca, int aFornecedor,
                         bool aSoEstoque, int aDiasAlvo)
{
    FEmpresa = aEmpresa;
    FIni = aIni;
    FFim = aFim;
    FBase = aBase;
    FGrupo = aGrupo;
    FMarca = aMarca;
    FFornecedor = aFornecedor;
    FSoEstoque = aSoEstoque;
    if (aDiasAlvo > 0)
        FDiasAlvo = aDiasAlvo;
    FDias = static_cast<int>(aFim.toJulianDay() - aIni.toJulianDay() + 1);
    if (FDias < 1)
        FDias = 1;
    FItens.clear();
    FTemOpcoes = false;
    FOpcoes.clear();
    FSemCustoQtd = 0;
    FSemCustoVl = Decimal();

    const QDateTime inicio = TLog::Inicio(CatAbc, QStringLiteral("calcular"));
    CarregarMovimento();
    CarregarSemGiro();
    CalcularDiasSemVenda();
    if (FSoEstoque)
        FItens.erase(std::remove_if(FItens.begin(), FItens.end(), [](const TItemABC &i) { return !(i.Estoque > ZeroAbc); }),
                     FItens.end());
    Classificar();
    SomarClasses();

    // The register's totals were read with the idle group; the coverage and suggestion of each
    // item are kept for the data literal and the preview.
    FCob.clear();
    FSug.clear();
    FCob.reserve(FItens.size());
    FSug.reserve(FItens.size());
    for (const TItemABC &i : FItens) {
        FCob.push_back(Cobertura(i));
        FSug.push_back(Sugestao(i));
    }
    FRazao = QStringLiteral("Todas as empresas");
    if (FEmpresa > 0) {
        auto q = AbrirConsulta(QStringLiteral("SELECT CODIGO, COALESCE(FANTASIA, RAZAO) FROM EMPRESA"));
        while (q->next())
            if (q->field(0).asInt() == FEmpresa)
                FRazao = q->field(1).asString().trimmed();
    }
    TLog::Fim(CatAbc, QStringLiteral("calcular"), QString(), inicio);
    TLog::Info(CatAbc, QStringLiteral("curva montada"),
               QStringLiteral("itens=%1 A=%2 B=%3 C=%4 sem giro=%5 base=%6")
                   .arg(FItens.size())
                   .arg(FClasses[0].Itens)
                   .arg(FClasses[1].Itens)
                   .arg(FClasses[2].Itens)
                   .arg(FClasses[3].Itens)
                   .arg(BaseParaTexto(FBase)));
    if (FClasses[0].Itens + FClasses[1].Itens + FClasses[2].Itens == 0)
        TLog::Aviso(CatAbc, QStringLiteral("periodo sem venda"),
                    FIni.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + FFim.toString(QStringLiteral("dd/MM/yyyy")));
}

void TCurvaABC::CarregarMovimento()
{
    // The net movement of the period: the company's finished sales and output invoices of the
    // period, less its finished returns. The cost of a row is its own, else the product's
    // current one, else none: each part sums per product the cost of the rows with their own
    // cost (CP), the quantity to be valued at the product's cost (QS) and the number of those
    // rows (NS); the product's cost enters once, below. N counts the rows.
    // Each part is grouped by the engine; the parts of a product are added here. A row has its
    // own cost when PR_CUSTO is neither empty nor 0; NS is N less the rows with their own cost.
    // The sales are read in stretches, each grouped on its own, and the invoices and returns as
    // one more part.
    const QString vendas = ComMarcadores(QStringLiteral(
        "SELECT d.ID_PRODUTO + 0, COALESCE(SUM(d.QTD), 0), COALESCE(SUM(d.TOTAL), 0),"
        " COALESCE(SUM(d.QTD * NULLIF(d.PR_CUSTO, 0)), 0), COALESCE(SUM(IIF(NULLIF(d.PR_CUSTO, 0) IS NULL, d.QTD, 0)), 0),"
        " COUNT(*) - COUNT(NULLIF(d.PR_CUSTO, 0)), COUNT(*)"
        " FROM VENDAS_MASTER v JOIN VENDAS_DETALHE d ON d.FKVENDA = v.CODIGO"
        " WHERE v.SITUACAO = 'F' AND v.DATA_SAIDA BETWEEN :DI AND :DF AND d.SITUACAO = 'F' /*EMPV*/ /*CODV*/ GROUP BY 1"));
    const QString notas = ComMarcadores(QStringLiteral(
        "SELECT d.ID_PRODUTO + 0, COALESCE(SUM(d.QTD), 0), COALESCE(SUM(d.TOTAL), 0), 0, COALESCE(SUM(d.QTD), 0), COUNT(*), COUNT(*)"
        " FROM NFE_MASTER m JOIN NFE_DETALHE d ON d.FKNFE = m.CODIGO WHERE ") + SaidaNfeAbc +
        QStringLiteral(" AND m.DATA_EMISSAO BETWEEN :DI AND :DF AND COALESCE(m.FKVENDA, 0) = 0 /*EMPM*/ GROUP BY 1"
        " UNION ALL SELECT dd.FK_PRODUTO + 0, -SUM(dd.QTD), -SUM(dd.TOTAL), 0, -SUM(dd.QTD), 0, COUNT(*)"
        " FROM DEVOLUCAO_MASTER dm JOIN DEVOLUCAO_DETALHE dd ON dd.FK_DEVOLUCAO = dm.CODIGO"
        " WHERE dm.SITUACAO = 'F' AND dm.DATA BETWEEN :DI AND :DF /*EMPD*/ GROUP BY 1"));
    // A part's row: a product's sums, each empty or not.
    struct TParte {
        int Produto = 0;
        bool TemQtd = false, TemValor = false, TemCp = false, TemQs = false;
        Decimal Qtd, Valor, Cp, Qs;
        qint64 Ns = 0, N = 0;
    };
    const auto lerPartes = [](db::Query &q, std::vector<TParte> &dest) {
        while (q.next()) {
            if (q.field(0).isNull())
                continue; // no product: nothing to join
            TParte p;
            p.Produto = static_cast<int>(q.field(0).asInt());
            const auto ler = [&](int c, bool &tem, Decimal &v) {
                const db::Field f = q.field(c);
                tem = !f.isNull();
                if (tem)
                    v = f.asDecimal();
            };
            ler(1, p.TemQtd, p.Qtd);
            ler(2, p.TemValor, p.Valor);
            ler(3, p.TemCp, p.Cp);
            ler(4, p.TemQs, p.Qs);
            p.Ns = q.field(5).asInt();
            p.N = q.field(6).asInt();
            dest.push_back(std::move(p));
        }
    };
    const auto abrir = [](db::Connection &c, const QString &sql, const QDate &di, const QDate &df) {
        auto q = std::make_unique<db::Query>(c, &c.reading());
        q->prepare(sql);
        q->bind(QStringLiteral("DI"), di);
        q->bind(QStringLiteral("DF"), df);
        q->exec();
        return q;
    };

    // The products: the company's (every product when no company is chosen), read in stretches of
    // the code; the register's stocked count and capital summed by the database. A moved product
    // of another company is looked up by its code afterwards.
    struct TProd {
        TItemABC Item;
        Decimal Custo; // the product's cost as stored
        bool TemCusto = false;
        bool TemFornecedor = false;
        bool Estocado = false;
        bool Filtrado = false; // left out by the product filters
    };
    // The department, brand and supplier names are few: they are read once and looked up here
    // (the suppliers among the people, by code) instead of once per product by the engine.
    const QString colunas = QStringLiteral(
        "SELECT p.CODIGO, p.DESCRICAO, p.CODBARRA, p.UNIDADE, p.GRUPO, p.FK_MARCA, p.ULTFORN, p.GRADE, p.QTD_ATUAL, p.PR_CUSTO,"
        " p.PR_VENDA, p.QTD_MIN, NULL, NULL, NULL, p.EMPRESA FROM PRODUTO p");
    QHash<qint64, QString> grupos, marcas;
    {
        auto q = AbrirConsulta(QStringLiteral("SELECT CODIGO, EMPRESA, DESCRICAO FROM GRUPO WHERE CODIGO IS NOT NULL AND EMPRESA IS NOT NULL"));
        while (q->next())
            grupos.insert((q->field(0).asInt() << 32) ^ (q->field(1).asInt() & 0xffffffff), q->field(2).asString().trimmed());
    }
    {
        auto q = AbrirConsulta(QStringLiteral("SELECT CODIGO, DESCRICAO FROM MARCA WHERE CODIGO IS NOT NULL"));
        while (q->next())
            marcas.insert(q->field(0).asInt(), q->field(1).asString().trimmed());
    }
    qint64 menor = 0, maior = -1;
    {
        // Each end along its own index of the code.
        auto q = AbrirConsulta(QStringLiteral("SELECT (SELECT MIN(CODIGO) FROM PRODUTO), (SELECT MAX(CODIGO) FROM PRODUTO) FROM RDB$DATABASE"));
        if (q->next() && !q->field(0).isNull()) {
            menor = q->field(0).asInt();
            maior = q->field(1).asInt();
        }
    }
    const auto lerProdutos = [this, &grupos, &marcas](db::Query &q, std::vector<TProd> &dest) {
        while (q.next()) {
            TProd p;
            p.Item = LerItem(q);
            p.Estocado = !q.field(8).isNull() && q.field(8).asDecimal() > ZeroAbc;
            if (!q.field(4).isNull() && !q.field(15).isNull())
                p.Item.Grupo = grupos.value((q.field(4).asInt() << 32) ^ (q.field(15).asInt() & 0xffffffff));
            if (!q.field(5).isNull())
                p.Item.Marca = marcas.value(q.field(5).asInt());
            p.TemFornecedor = !q.field(6).isNull();
            p.TemCusto = !q.field(9).isNull();
            if (p.TemCusto)
                p.Custo = q.field(9).asDecimal();
            // The product filters, as the statements applied them.
            const TItemABC &i = p.Item;
            p.Filtrado = (FGrupo > 0 && (q.field(4).isNull() || i.FkGrupo != FGrupo)) ||
                         (FMarca > 0 && (q.field(5).isNull() || i.FkMarca != FMarca)) ||
                         (FFornecedor > 0 && (q.field(6).isNull() || i.FkFornecedor != FFornecedor));
            dest.push_back(std::move(p));
        }
    };

    const int trechos = std::clamp(QThread::idealThreadCount(), 1, MaxLeiturasAbc);
    std::vector<std::vector<TParte>> partes(size_t(trechos) + 1);
    std::vector<std::vector<TProd>> registro(2);
    qint64 skuTotal = 0;
    Decimal capitalTotal;
    std::vector<std::function<void(db::Connection &)>> tarefas;
    for (size_t k = 0; k < registro.size(); ++k) {
        const qint64 de = menor + (maior - menor + 1) * qint64(k) / qint64(registro.size());
        const qint64 ate = menor + (maior - menor + 1) * qint64(k + 1) / qint64(registro.size()) - 1;
        if (de > ate)
            continue;
        QString sql = colunas + QStringLiteral(" WHERE p.CODIGO BETWEEN ") + QString::number(de) + QStringLiteral(" AND ") + QString::number(ate);
        if (FEmpresa >= 1)
            sql += QStringLiteral(" AND p.EMPRESA = ") + QString::number(FEmpresa);
        tarefas.push_back([&, sql, k](db::Connection &c) {
            db::Query q(c, &c.reading());
            q.exec(sql);
            lerProdutos(q, registro[k]);
        });
    }
    const size_t tarefasDoRegistro = tarefas.size();
    const qint64 dias = FFim.toJulianDay() - FIni.toJulianDay() + 1;
    const QString vendasDoPeriodo = QString(vendas).replace(QLatin1String("/*CODV*/"), QString());
    if (FEmpresa >= 1 && dias >= 1 && trechos > 1) {
        // A company's sales of the period in runs of the sale code, between the period's first
        // and last sale (each found along an index of the code, over the company's sales by day):
        // a run reads only the pages of its own sales, where a run of days met every page whose
        // sales' codes do not follow their days. The first run is open below and the last above,
        // so that each sale of the period is in exactly one run.
        qint64 primeira = 0, ultima = -1;
        {
            const QString filtro = ComMarcadores(QStringLiteral(" FROM VENDAS_MASTER v WHERE v.SITUACAO = 'F' AND v.DATA_SAIDA BETWEEN :DI AND :DF /*EMPV*/"));
            auto q = AbrirConsulta(QStringLiteral("SELECT (SELECT MIN(v.CODIGO)") + filtro + QStringLiteral("), (SELECT MAX(v.CODIGO)") + filtro +
                                   QStringLiteral(") FROM RDB$DATABASE"));
            if (q->next() && !q->field(0).isNull()) {
                primeira = q->field(0).asInt();
                ultima = q->field(1).asInt();
            }
        }
        const auto faixas = FaixasDeCodigos(primeira, ultima, trechos);
        for (size_t k = 0; k < faixas.size(); ++k) {
            QString codigos;
            if (k > 0)
                codigos += QStringLiteral(" AND v.CODIGO >= ") + QString::number(faixas[k].first);
            if (k + 1 < faixas.size())
                codigos += QStringLiteral(" AND v.CODIGO <= ") + QString::number(faixas[k].second);
            const QString sql = QString(vendas).replace(QLatin1String("/*CODV*/"), codigos);
            tarefas.push_back([&, k, sql](db::Connection &c) { lerPartes(*abrir(c, sql, FIni, FFim), partes[k]); });
        }
    } else {
        // Runs of days (a period without a day is one run, which finds nothing, as before).
        const auto faixas = FaixasDeDias(FIni, FFim, trechos);
        for (size_t k = 0; k < faixas.size(); ++k) {
            const QDate di = faixas[k].first, df = faixas[k].second;
            tarefas.push_back([&, k, di, df](db::Connection &c) { lerPartes(*abrir(c, vendasDoPeriodo, di, df), partes[k]); });
        }
    }
    // The sales, the longest reads, start first; the rest fills in behind them.
    std::rotate(tarefas.begin(), tarefas.begin() + std::ptrdiff_t(tarefasDoRegistro), tarefas.end());
    tarefas.push_back([&](db::Connection &c) {
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT COUNT(*), SUM(p.QTD_ATUAL * p.PR_CUSTO) FROM PRODUTO p WHERE p.QTD_ATUAL > 0"));
        if (q.next()) {
            skuTotal = q.field(0).asInt();
            if (!q.field(1).isNull())
                capitalTotal = q.field(1).asDecimal();
        }
    });
    tarefas.push_back([&](db::Connection &c) { lerPartes(*abrir(c, notas, FIni, FFim), partes.back()); });
    // The choice lists of the page, read with the rest.
    tarefas.push_back([this](db::Connection &c) {
        FOpcoes = JsonOpcoes(c);
        FTemOpcoes = true;
    });
    FLaterais.Executar(FConexao, tarefas);

    // The parts of each product added up, in the order of the product code: the parts are put in
    // that order through their positions (a part's place among its product's parts kept).
    std::vector<TParte> movimento;
    {
        std::vector<std::pair<int, const TParte *>> ordem;
        size_t total = 0;
        for (const std::vector<TParte> &lista : partes)
            total += lista.size();
        ordem.reserve(total);
        for (const std::vector<TParte> &lista : partes)
            for (const TParte &p : lista)
                ordem.emplace_back(p.Produto, &p);
        std::stable_sort(ordem.begin(), ordem.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // A part's empty sum does not count, as in a sum of the parts.
        const auto somar = [](bool tem, const Decimal &v, bool &mTem, Decimal &mV) {
            if (!tem)
                return;
            mTem = true;
            mV += v;
        };
        for (const auto &[produto, p] : ordem) {
            if (movimento.empty() || movimento.back().Produto != produto) {
                movimento.emplace_back();
                movimento.back().Produto = produto;
            }
            TParte &m = movimento.back();
            somar(p->TemQtd, p->Qtd, m.TemQtd, m.Qtd);
            somar(p->TemValor, p->Valor, m.TemValor, m.Valor);
            somar(p->TemCp, p->Cp, m.TemCp, m.Cp);
            somar(p->TemQs, p->Qs, m.TemQs, m.Qs);
            m.Ns += p->Ns;
            m.N += p->N;
        }
        partes.clear();
    }
    // The position of a moved product in the movement, -1 for a product that did not move.
    const auto posicaoMovida = [&movimento](int codigo) {
        const auto it = std::lower_bound(movimento.begin(), movimento.end(), codigo, [](const TParte &m, int c) { return m.Produto < c; });
        return it != movimento.end() && it->Produto == codigo ? int(it - movimento.begin()) : -1;
    };

    // The moved products kept, by their position in the movement; whether each was read,
    // filtered out or not.
    std::vector<TProd> produtos(movimento.size());
    std::vector<char> guardado(movimento.size(), 0), lido(movimento.size(), 0);
    FEstocados.clear();
    FSkuTotal = int(skuTotal);
    FCapitalTotal = capitalTotal;
    QSet<int> fornecedores;
    std::vector<bool> estocadosComFornecedor;
    // A product read: idle when it is the company's, stocked and did not move.
    const auto guardar = [&](TProd &p, bool registroDaEmpresa) {
        const int posicao = posicaoMovida(p.Item.Codigo);
        const bool movido = posicao >= 0;
        const bool parado = registroDaEmpresa && p.Estocado && !movido;
        if (!movido && !parado)
            return;
        if (movido)
            lido[size_t(posicao)] = 1;
        if (p.TemFornecedor)
            fornecedores.insert(p.Item.FkFornecedor);
        if (p.Filtrado)
            return;
        if (parado) {
            FEstocados.push_back(std::move(p.Item));
            estocadosComFornecedor.push_back(p.TemFornecedor);
            return;
        }
        produtos[size_t(posicao)] = std::move(p);
        guardado[size_t(posicao)] = 1;
    };
    for (std::vector<TProd> &lista : registro)
        for (TProd &p : lista)
            guardar(p, true);
    registro.clear();
    if (FEmpresa >= 1) {
        QList<int> faltam;
        for (size_t k = 0; k < movimento.size(); ++k)
            if (!lido[k])
                faltam.push_back(movimento[k].Produto);
        for (const QString &lista : db::ListasDeCodigos(faltam)) {
            // Only the moved products of other companies (or of none) come here.
            auto q = AbrirConsulta(colunas + QStringLiteral(" WHERE p.CODIGO IN (") + lista + QLatin1Char(')'));
            std::vector<TProd> lidosAqui;
            lerProdutos(*q, lidosAqui);
            for (TProd &p : lidosAqui)
                guardar(p, false);
        }
    }

    // The suppliers' names, by code.
    QHash<int, QString> nomes;
    {
        for (const QString &lista : db::ListasDeCodigos(fornecedores.values())) {
            auto q = AbrirConsulta(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE CODIGO IN (") + lista + QLatin1Char(')'));
            while (q->next())
                nomes.insert(static_cast<int>(q->field(0).asInt()), q->field(1).asString().trimmed());
        }
    }
    const auto nomear = [&](TItemABC &i, bool temFornecedor) {
        if (temFornecedor)
            i.Fornecedor = nomes.value(i.FkFornecedor);
    };
    for (size_t k = 0; k < produtos.size(); ++k)
        if (guardado[k])
            nomear(produtos[k].Item, produtos[k].TemFornecedor);
    for (size_t k = 0; k < FEstocados.size(); ++k)
        nomear(FEstocados[k], estocadosComFornecedor[k]);
    for (size_t k = 0; k < movimento.size(); ++k) {
        const TParte &m = movimento[k];
        if (m.N <= 0 || !guardado[k])
            continue;
        const TProd &prod = produtos[k];
        TItemABC i = std::move(produtos[k].Item); // each product moves once

        i.Qtd = m.TemQtd ? LerAbc6(m.Qtd) : Decimal();
        i.Valor = m.TemValor ? LerAbc4(m.Valor) : Decimal();
        // CP + QS x the product's cost: empty when either is.
        i.Custo = m.TemCp && m.TemQs ? LerAbc4(m.Cp + m.Qs * (prod.TemCusto ? prod.Custo : Decimal())) : Decimal();
        i.SemCusto = (prod.TemCusto && prod.Custo != ZeroAbc) ? false : m.Ns > 0;
        i.DiasSemVenda = 0;
        i.Moveu = true;
        i.Classe = QLatin1Char('C');
        if (i.SemCusto) {
            ++FSemCustoQtd;
            FSemCustoVl += i.Valor;
        }
        FItens.push_back(std::move(i));
    }
}

void TCurvaABC::CarregarSemGiro()
{
    // The idle group: the stocked products that did not move, read with the movement (products
    // belong to one company: a company's curve keeps the others' stock out; the product filters
    // apply). The register's totals are over the whole register's stocked products.
    FItens.reserve(FItens.size() + FEstocados.size());
    for (TItemABC &i : FEstocados) {
        i.DiasSemVenda = -1;
        i.Moveu = false;
        i.Classe = QLatin1Char('D');
        FItens.push_back(std::move(i));
    }
    FEstocados.clear();
    FEstocados.shrink_to_fit();
}

void TCurvaABC::CalcularDiasSemVenda()
{
    // The last sale of each product that did not move: its latest finished sale of the company
    // and its latest output invoice (returns to suppliers left out), whenever they were; a date
    // after today counts as sold today. Only the idle products are looked up, each through the
    // items' product index, in a few lists read at the same time.
    const qint64 hoje = Hoje.toJulianDay();
    std::vector<size_t> parados;
    for (size_t n = 0; n < FItens.size(); ++n)
        if (!FItens[n].Moveu)
            parados.push_back(n);
    if (parados.empty())
        return;
    const QString sql = ComMarcadores(QStringLiteral(
        "SELECT (SELECT MAX(v.DATA_SAIDA) FROM VENDAS_DETALHE d JOIN VENDAS_MASTER v ON v.CODIGO = d.FKVENDA"
        " WHERE d.ID_PRODUTO = :PRD AND v.SITUACAO = 'F' /*EMPV*/),"
        " (SELECT MAX(m.DATA_EMISSAO) FROM NFE_DETALHE d JOIN NFE_MASTER m ON m.CODIGO = d.FKNFE"
        " WHERE d.ID_PRODUTO = :PRD AND ") + SaidaNfeAbc + QStringLiteral(" /*EMPM*/) FROM RDB$DATABASE"));
    const size_t listas = std::min<size_t>(parados.size(), 8);
    std::vector<std::function<void(db::Connection &)>> tarefas;
    for (size_t k = 0; k < listas; ++k)
        tarefas.push_back([&, k](db::Connection &c) {
            db::Query q(c, &c.reading());
            q.prepare(sql);
            for (size_t p = parados.size() * k / listas; p < parados.size() * (k + 1) / listas; ++p) {
                TItemABC &i = FItens[parados[p]];
                q.bind(QStringLiteral("PRD"), i.Codigo);
                q.exec();
                QDate ultima;
                if (q.next()) {
                    const QDate venda = q.field(0).asDate(), nota = q.field(1).asDate();
                    ultima = !venda.isValid() ? nota : (!nota.isValid() || venda > nota ? venda : nota);
                }
                q.close();
                i.DiasSemVenda = !ultima.isValid() ? -1 : static_cast<int>(std::max<qint64>(0, hoje - ultima.toJulianDay()));
            }
        });
    FLaterais.Executar(FConexao, tarefas);
}

void TCurvaABC::Classificar()
{
    // The items are put in order through their positions, each key worked out once; equal keys
    // and descriptions keep the order they came in.
    FNegativos = 0;
    std::vector<size_t> ranqueados, parados;
    std::vector<Decimal> chaves(FItens.size());
    Decimal total;
    for (size_t n = 0; n < FItens.size(); ++n) {
        TItemABC &i = FItens[n];
        const Decimal k = i.Chave(FBase);
        if (i.Moveu && k > ZeroAbc) {
            total += k;
            chaves[n] = k;
            ranqueados.push_back(n);
        } else {
            i.Classe = QLatin1Char('D');
            i.Acumulado = Decimal();
            if (i.Moveu)
                ++FNegativos; // returned in full, or sold at a loss under the margin base
            chaves[n] = i.Capital();
            parados.push_back(n);
        }
    }
    // The keys are compared as whole numbers at the largest scale among them (a decimal of 0 to 18
    // places fits 128 bits there), beside the position and the description; a key of a negative
    // scale leaves them to the decimals' own comparison.
    int escala = 0;
    bool inteiros = true;
    for (const Decimal &k : chaves) {
        escala = std::max(escala, k.scale());
        inteiros = inteiros && k.scale() >= 0;
    }
    // The description's first 16 characters ride along, four to a word, so that most ties are
    // settled without reaching the text: the words compare in the order of the characters, an
    // end within them reading as 0 (below any character where the other text goes on), and only
    // equal words leave it to the texts' own comparison.
    struct TOrdem {
        __int128 Chave;
        quint64 Inicio[4];
        const QString *Descricao;
        size_t Posicao;
    };
    const auto ordenar = [&](std::vector<size_t> &posicoes) {
        if (!inteiros) {
            std::sort(posicoes.begin(), posicoes.end(), [this, &chaves](size_t a, size_t b) {
                if (chaves[a] != chaves[b])
                    return chaves[a] > chaves[b];
                const int d = FItens[a].Descricao.compare(FItens[b].Descricao);
                return d != 0 ? d < 0 : a < b;
            });
            return;
        }
        std::vector<TOrdem> o;
        o.reserve(posicoes.size());
        for (size_t n : posicoes) {
            __int128 m = chaves[n].mantissa();
            for (int e = chaves[n].scale(); e < escala; ++e)
                m *= 10;
            TOrdem t{m, {0, 0, 0, 0}, &FItens[n].Descricao, n};
            const QString &d = FItens[n].Descricao;
            for (qsizetype c = 0; c < std::min<qsizetype>(d.size(), 16); ++c)
                t.Inicio[c / 4] |= quint64(d[c].unicode()) << (16 * (3 - c % 4));
            o.push_back(t);
        }
        std::sort(o.begin(), o.end(), [](const TOrdem &a, const TOrdem &b) {
            if (a.Chave != b.Chave)
                return a.Chave > b.Chave;
            for (int w = 0; w < 4; ++w)
                if (a.Inicio[w] != b.Inicio[w])
                    return a.Inicio[w] < b.Inicio[w];
            const int d = a.Descricao->compare(*b.Descricao);
            return d != 0 ? d < 0 : a.Posicao < b.Posicao;
        });
        for (size_t r = 0; r < o.size(); ++r)
            posicoes[r] = o[r].Posicao;
    };
    ordenar(ranqueados);
    ordenar(parados);
    std::vector<TItemABC> itens;
    itens.reserve(FItens.size());
    Decimal soma;
    for (size_t r = 0; r < ranqueados.size(); ++r) {
        TItemABC &i = FItens[ranqueados[r]];
        soma += chaves[ranqueados[r]];
        i.Acumulado = total > ZeroAbc ? AcumuladoAbc(soma, total) : CemAbc;
        i.Classe = relatorios::ClasseABC(i.Acumulado, r == 0);
        itens.push_back(std::move(i));
    }
    for (size_t n : parados)
        itens.push_back(std::move(FItens[n]));
    FItens = std::move(itens);
}

void TCurvaABC::SomarClasses()
{
    const char letras[4] = {'A', 'B', 'C', 'D'};
    for (int s = 0; s < 4; ++s) {
        FClasses[s] = TTotalClasse();
        FClasses[s].Classe = QLatin1Char(letras[s]);
    }
    for (const TItemABC &i : FItens) {
        TTotalClasse &c = FClasses[SlotAbc(i.Classe)];
        ++c.Itens;
        c.Qtd += i.Qtd;
        c.Valor += i.Valor;
        c.Custo += i.Custo;
        c.Capital += i.Capital();
        c.Estoque += i.Estoque;
    }
}

Decimal TCurvaABC::Cobertura(const TItemABC &aItem) const
{
    if (!(aItem.Qtd > ZeroAbc) || FDias < 1)
        return MenosUmAbc;
    if (!(aItem.Estoque > ZeroAbc))
        return Decimal();
    return (aItem.Estoque * Decimal::fromInt(FDias)).divided(aItem.Qtd, 4);
}

Decimal TCurvaABC::CoberturaClasse(int aSlot) const
{
    const TTotalClasse &c = FClasses[aSlot];
    if (!(c.Qtd > ZeroAbc) || FDias < 1)
        return MenosUmAbc;
    return (c.Estoque * Decimal::fromInt(FDias)).divided(c.Qtd, 4);
}

Decimal TCurvaABC::CoberturaGeral() const
{
    Decimal qtd, estoque;
    for (const TTotalClasse &c : FClasses) {
        qtd += c.Qtd;
        estoque += c.Estoque;
    }
    if (!(qtd > ZeroAbc) || FDias < 1)
        return MenosUmAbc;
    return (estoque * Decimal::fromInt(FDias)).divided(qtd, 4);
}

Decimal TCurvaABC::Sugestao(const TItemABC &aItem) const
{
    if (!aItem.EhAB() || !(aItem.Qtd > ZeroAbc) || FDias < 1)
        return Decimal();
    const Decimal c = Cobertura(aItem);
    const bool candidato = (c >= ZeroAbc && c < Decimal::fromInt(FDiasAlvo)) ||
                           (aItem.QtdMin > ZeroAbc && aItem.QtdMin >= aItem.Estoque);
    if (!candidato)
        return Decimal();
    // need = target x pace - stock, in days x units: (target x qty - stock x days) / days.
    const Decimal dias = Decimal::fromInt(FDias);
    const Decimal alvo = Decimal::fromInt(FDiasAlvo) * aItem.Qtd;
    Decimal falta = alvo - aItem.Estoque * dias;
    if (!(falta > ZeroAbc))
        falta = alvo; // the minimum-stock rule fired while the stock covers the target
    if (!(falta > ZeroAbc))
        return Decimal();
    return TetoAbc(falta, dias);
}

// ---- the data literal ------------------------------------------------------------------------

QString TCurvaABC::JsonItem(const TItemABC &i, size_t n) const
{
    QString s;
    s.reserve(420);
    ApCampo(s, "{i:", qint64(i.Codigo));
    ApCampo(s, ",d:", i.Descricao);
    ApCampo(s, ",b:", i.CodBarra);
    ApCampo(s, ",u:", i.Unidade);
    ApCampo(s, ",g:", i.Grupo);
    ApCampo(s, ",mc:", i.Marca);
    ApCampo(s, ",f:", i.Fornecedor);
    ApCampo(s, ",fc:", qint64(i.FkFornecedor));
    ApCampo(s, ",q:", i.Qtd);
    ApCampo(s, ",v:", i.Valor);
    ApCampo(s, ",c:", i.Custo);
    ApCampo(s, ",mg:", i.Margem());
    ApCampo(s, ",mp:", i.MargemPct());
    ApCampo(s, ",e:", i.Estoque);
    ApCampo(s, ",cu:", i.CustoUnit);
    ApCampo(s, ",pv:", i.PrecoVenda);
    ApCampo(s, ",qm:", i.QtdMin);
    ApCampo(s, ",cp:", i.Capital());
    ApCampo(s, ",cb:", FCob[n]);
    ApCampo(s, ",sg:", FSug[n]);
    ApCampo(s, ",dv:", qint64(i.DiasSemVenda));
    ApClasse(s, i.Classe);
    ApCampo(s, ",ac:", i.Acumulado);
    ApFlag(s, ",sc:", i.SemCusto);
    ApFlag(s, ",gr:", i.TemGrade);
    ApFlag(s, ",mv:", i.Moveu);
    s += QLatin1Char('}');
    return s;
}

QString TCurvaABC::JsonPareto() const
{
    int n = 0;
    while (n < int(FItens.size()) && FItens[n].Classe != QLatin1Char('D'))
        ++n;
    QString s = QStringLiteral("[");
    if (n == 0)
        return s + QLatin1Char(']');
    const int p = std::min(n, MaxPareto);
    for (int r = 0; r < p; ++r) {
        const int ini = static_cast<int>(qint64(r) * n / p);
        int fim = static_cast<int>(qint64(r + 1) * n / p) - 1;
        if (fim < ini)
            fim = ini;
        if (fim > n - 1)
            fim = n - 1;
        Decimal soma;
        for (int k = ini; k <= fim; ++k)
            soma += FItens[k].Chave(FBase);
        if (r)
            s += QLatin1Char(',');
        s += QStringLiteral("{v:") + NAbc(soma) + QStringLiteral(",a:") + NAbc(FItens[fim].Acumulado) + QStringLiteral(",k:") +
             TAbc(QString(FItens[fim].Classe)) + QStringLiteral(",n:") + NAbc(fim - ini + 1);
        if (ini == fim)
            s += QStringLiteral(",d:") + TAbc(FItens[ini].Descricao);
        s += QLatin1Char('}');
    }
    return s + QLatin1Char(']');
}

QString TCurvaABC::JsonAlertas() const
{
    struct Conta {
        const char *f, *t;
        int n = 0;
        Decimal v;
    } k[6] = {{"ruptura", "alto"}, {"critico", "alto"}, {"negativa", "alto"},
              {"parado", "medio"}, {"excesso", "medio"}, {"semcusto", "info"}};
    const Decimal sete = Decimal::fromInt(7), excesso = Decimal::fromInt(180);
    for (size_t n = 0; n < FItens.size(); ++n) {
        const TItemABC &i = FItens[n];
        const Decimal &c = FCob[n];
        const bool ruptura = i.Classe == QLatin1Char('A') && !(i.Estoque > ZeroAbc);
        if (ruptura) {
            ++k[0].n;
            k[0].v += i.Valor;
        } else if (i.EhAB() && i.Estoque > ZeroAbc &&
                   ((i.QtdMin > ZeroAbc && i.Estoque <= i.QtdMin) || (c >= ZeroAbc && c < sete))) {
            ++k[1].n;
            k[1].v += i.Valor;
        }
        if (i.Moveu && i.Valor > ZeroAbc && i.Margem() < ZeroAbc && !i.SemCusto) {
            ++k[2].n;
            k[2].v += i.Margem();
        }
        if (i.Estoque > ZeroAbc && (i.DiasSemVenda >= 90 || i.DiasSemVenda == -1)) {
            ++k[3].n;
            k[3].v += i.Capital();
        }
        if (i.Classe == QLatin1Char('C') && c > excesso) {
            ++k[4].n;
            k[4].v += i.Capital();
        }
        if (i.SemCusto) {
            ++k[5].n;
            k[5].v += i.Valor;
        }
    }
    QString s = QStringLiteral("[");
    bool primeiro = true;
    for (const Conta &c : k) {
        if (c.n <= 0)
            continue;
        if (!primeiro)
            s += QLatin1Char(',');
        primeiro = false;
        s += QStringLiteral("{t:") + TAbc(QLatin1String(c.t)) + QStringLiteral(",f:") + TAbc(QLatin1String(c.f)) + QStringLiteral(",n:") +
             NAbc(c.n) + QStringLiteral(",v:") + NAbc(c.v.abs()) + QLatin1Char('}');
    }
    return s + QLatin1Char(']');
}

QString TCurvaABC::JsonCompras() const
{
    std::vector<TForn> grupos;
    QHash<int, int> indice;
    for (size_t n = 0; n < FItens.size(); ++n) {
        const TItemABC &i = FItens[n];
        const Decimal &sg = FSug[n];
        if (!(sg > ZeroAbc))
            continue;
        auto it = indice.constFind(i.FkFornecedor);
        int g;
        if (it == indice.constEnd()) {
            g = int(grupos.size());
            indice.insert(i.FkFornecedor, g);
            TForn f;
            f.Codigo = i.FkFornecedor;
            f.Nome = i.Fornecedor.trimmed().isEmpty() ? QStringLiteral("Sem fornecedor no cadastro do produto") : i.Fornecedor;
            grupos.push_back(f);
        } else {
            g = *it;
        }
        TForn &f = grupos[g];
        const bool semCusto = !(i.CustoUnit > ZeroAbc);
        const Decimal t = sg * i.CustoUnit;
        QString &t2 = f.Itens;
        if (f.Qtd)
            t2 += QLatin1Char(',');
        ApCampo(t2, "{i:", qint64(i.Codigo));
        ApCampo(t2, ",d:", i.Descricao);
        ApCampo(t2, ",u:", i.Unidade);
        ApClasse(t2, i.Classe);
        ApCampo(t2, ",e:", i.Estoque);
        ApCampo(t2, ",qm:", i.QtdMin);
        ApCampo(t2, ",cb:", FCob[n]);
        ApCampo(t2, ",s:", sg);
        ApCampo(t2, ",cu:", i.CustoUnit);
        ApCampo(t2, ",t:", t);
        ApFlag(t2, ",sc:", semCusto);
        t2 += QLatin1Char('}');
        ++f.Qtd;
        if (semCusto)
            ++f.SemPreco;
        f.Total += t;
    }
    std::stable_sort(grupos.begin(), grupos.end(), [](const TForn &a, const TForn &b) { return a.Total > b.Total; });
    qsizetype tamanho = 2;
    for (const TForn &f : grupos)
        tamanho += f.Itens.size() + f.Nome.size() + 96;
    QString s;
    s.reserve(tamanho);
    s += QLatin1Char('[');
    for (size_t g = 0; g < grupos.size(); ++g) {
        const TForn &f = grupos[g];
        if (g)
            s += QLatin1Char(',');
        s += QLatin1String("{fc:") + NAbc(f.Codigo) + QLatin1String(",f:") + TAbc(f.Nome) + QLatin1String(",n:") + NAbc(f.Qtd) +
             QLatin1String(",nsc:") + NAbc(f.SemPreco) + QLatin1String(",t:") + NAbc(f.Total) + QLatin1String(",it:[");
        s += f.Itens;
        s += QLatin1String("]}");
    }
    s += QLatin1Char(']');
    return s;
}

QString TCurvaABC::JsonOpcoes(db::Connection &aConexao) const
{
    const auto lista = [&aConexao](const QString &sql) {
        QString s = QStringLiteral("[");
        auto q = std::make_unique<db::Query>(aConexao, &aConexao.reading());
        q->exec(sql);
        bool primeiro = true;
        while (q->next()) {
            if (!primeiro)
                s += QLatin1Char(',');
            primeiro = false;
            s += QStringLiteral("{c:") + NAbc(q->field(0).asInt()) + QStringLiteral(",n:") + TAbc(q->field(1).asString().trimmed()) +
                 QLatin1Char('}');
        }
        return s + QLatin1Char(']');
    };
    // Each register row is probed for a product that uses it (through the products' indexes).
    return QStringLiteral("{empresas:") +
           lista(QStringLiteral("SELECT CODIGO, TRIM(COALESCE(FANTASIA, RAZAO)) N FROM EMPRESA ORDER BY 2, 1")) +
           QStringLiteral(",grupos:") +
           // Group codes are per company: a company's curve offers its own groups.
           lista(QStringLiteral("SELECT DISTINCT g.CODIGO, TRIM(g.DESCRICAO) N FROM GRUPO g WHERE g.CODIGO > 0") +
                 FiltroEmpresa(QStringLiteral("g.EMPRESA"), FEmpresa) +
                 QStringLiteral(" AND EXISTS (SELECT 1 FROM PRODUTO p WHERE p.EMPRESA = g.EMPRESA AND p.GRUPO = g.CODIGO) ORDER BY 2, 1")) +
           QStringLiteral(",marcas:") +
           lista(QStringLiteral("SELECT m.CODIGO, TRIM(m.DESCRICAO) N FROM MARCA m WHERE m.CODIGO > 0 AND EXISTS"
                                " (SELECT 1 FROM PRODUTO p WHERE p.FK_MARCA = m.CODIGO) ORDER BY 2, 1")) +
           QStringLiteral(",fornecedores:") +
           lista(QStringLiteral("SELECT f.CODIGO, TRIM(COALESCE(f.RAZAO, f.FANTASIA)) N FROM PESSOA f WHERE f.CODIGO > 0 AND EXISTS"
                                " (SELECT 1 FROM PRODUTO p WHERE p.ULTFORN = f.CODIGO) ORDER BY 2, 1")) +
           QLatin1Char('}');
}

QString TCurvaABC::Json() const
{
    Decimal fat, mrg, qtd, cap;
    int sku = 0;
    for (int s = 0; s < 3; ++s) {
        fat += FClasses[s].Valor;
        mrg += FClasses[s].Valor - FClasses[s].Custo;
        qtd += FClasses[s].Qtd;
        sku += FClasses[s].Itens;
    }
    for (const TTotalClasse &c : FClasses)
        cap += c.Capital;
    QString s;
    s.reserve(int(std::min<size_t>(FItens.size(), MaxItensABC + MaxItensD)) * 440 + 64 * 1024);
    s += QStringLiteral("{empresa:") + TAbc(FRazao) + QStringLiteral(",emp:") + NAbc(FEmpresa) + QStringLiteral(",ini:") + DataJson(FIni) +
         QStringLiteral(",fim:") + DataJson(FFim) + QStringLiteral(",dias:") + NAbc(FDias) + QStringLiteral(",base:") +
         TAbc(BaseParaTexto(FBase)) + QStringLiteral(",alvo:") + NAbc(FDiasAlvo) +
         QStringLiteral(",corteA:80,corteB:95,parado:90,excesso:180,filtros:{grupo:") + NAbc(FGrupo) + QStringLiteral(",marca:") +
         NAbc(FMarca) + QStringLiteral(",forn:") + NAbc(FFornecedor) + QStringLiteral(",estoque:") + FAbc(FSoEstoque) +
         QStringLiteral("},tot:{fat:") + NAbc(fat) + QStringLiteral(",mrg:") + NAbc(mrg) + QStringLiteral(",mp:") + NAbc(Percentual(fat, mrg)) +
         QStringLiteral(",qtd:") + NAbc(qtd) + QStringLiteral(",sku:") + NAbc(sku) + QStringLiteral(",semGiro:") + NAbc(FClasses[3].Itens) +
         QStringLiteral(",cap:") + NAbc(cap) + QStringLiteral(",capTotal:") + NAbc(FCapitalTotal) + QStringLiteral(",skuTotal:") +
         NAbc(FSkuTotal) + QStringLiteral(",capParado:") + NAbc(FClasses[2].Capital + FClasses[3].Capital) + QStringLiteral(",cob:") +
         NAbc(CoberturaGeral()) + QStringLiteral("},classes:[");
    for (int c = 0; c < 4; ++c) {
        const TTotalClasse &k = FClasses[c];
        const Decimal mg = k.Valor - k.Custo;
        if (c)
            s += QLatin1Char(',');
        s += QStringLiteral("{k:") + TAbc(QString(k.Classe)) + QStringLiteral(",sku:") + NAbc(k.Itens) + QStringLiteral(",q:") + NAbc(k.Qtd) +
             QStringLiteral(",v:") + NAbc(k.Valor) + QStringLiteral(",mg:") + NAbc(mg) + QStringLiteral(",mp:") + NAbc(Percentual(k.Valor, mg)) +
             QStringLiteral(",cp:") + NAbc(k.Capital) + QStringLiteral(",cb:") + NAbc(CoberturaClasse(c)) + QLatin1Char('}');
    }
    // The purchase list is the literal's largest part: each part is appended in place.
    const QString compras = JsonCompras();
    s.reserve(s.size() + compras.size() + int(std::min<size_t>(FItens.size(), MaxItensABC + MaxItensD)) * 440 + 64 * 1024);
    s += QLatin1String("],pareto:");
    s += JsonPareto();
    s += QLatin1String(",alertas:");
    s += JsonAlertas();
    s += QLatin1String(",compras:");
    s += compras;
    s += QLatin1String(",opcoes:");
    s += FTemOpcoes ? FOpcoes : JsonOpcoes(FConexao);
    s += QLatin1String(",itens:[");
    int abc = 0, d = 0, mostrados = 0;
    for (size_t n = 0; n < FItens.size(); ++n) {
        const TItemABC &i = FItens[n];
        if (i.Classe == QLatin1Char('D')) {
            if (++d > MaxItensD)
                break;
        } else if (++abc > MaxItensABC) {
            continue;
        }
        if (mostrados)
            s += QLatin1Char(',');
        s += JsonItem(i, n);
        ++mostrados;
    }
    s += QStringLiteral("],qualidade:{semCusto:") + NAbc(FSemCustoQtd) + QStringLiteral(",semCustoVl:") + NAbc(FSemCustoVl) +
         QStringLiteral(",negativos:") + NAbc(FNegativos) + QStringLiteral(",mostrados:") + NAbc(mostrados) + QStringLiteral(",total:") +
         NAbc(qint64(FItens.size())) + QStringLiteral("}}");
    return s;
}

// ---- purchase preview and variants -------------------------------------------------------------

void TCurvaABC::SugestaoCompra(TTabelaMemoria &aDest, int aFornecedor) const
{
    aDest = TTabelaMemoria({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE"), QStringLiteral("CLASSE"),
                            QStringLiteral("FORNECEDOR"), QStringLiteral("ESTOQUE"), QStringLiteral("MINIMO"), QStringLiteral("COBERTURA"),
                            QStringLiteral("SUGESTAO"), QStringLiteral("CUSTO"), QStringLiteral("TOTAL")});
    for (size_t n = 0; n < FItens.size(); ++n) {
        const TItemABC &i = FItens[n];
        if (aFornecedor >= 0 && i.FkFornecedor != aFornecedor)
            continue;
        const Decimal &sg = FSug[n];
        if (!(sg > ZeroAbc))
            continue;
        const auto d = [](const Decimal &x) { return QVariant::fromValue(x); };
        aDest.Adicionar({i.Codigo, i.Descricao.left(100), i.Unidade.left(6), QString(i.Classe),
                         (i.Fornecedor.trimmed().isEmpty() ? QStringLiteral("Sem fornecedor no cadastro") : i.Fornecedor).left(60),
                         d(i.Estoque), d(i.QtdMin), d(FCob[n]), d(sg), d(i.CustoUnit), d(sg * i.CustoUnit)});
    }
    aDest.Primeiro();
}

void TCurvaABC::CarregarGrade(db::Query &aDest, int aProduto) const
{
    aDest.close();
    aDest.setTransaction(&FConexao.reading());
    // The sale rows are reached through the index by product and variant (a variant's rows are
    // its product's). They are summed per variant code first, in the code's order without a sort,
    // and only the variants' sums are then grouped by their texts and balance: a sort of the sale
    // rows on those wide texts cost more than reading them. A variant without sale rows has no
    // sums (0, as a row of no sale); sums of sums are the same sums.
    const QString somas = QStringLiteral(
        "SELECT x.CODIGO, SUM(IIF(v.CODIGO IS NULL, 0, d.QTD)) VENDIDO, SUM(IIF(v.CODIGO IS NULL, 0, d.TOTAL)) VALOR"
        " FROM PRODUTO_GRADE x JOIN VENDAS_DETALHE d ON d.ID_PRODUTO = x.FK_PRODUTO AND d.FK_GRADE = x.CODIGO"
        " LEFT JOIN VENDAS_MASTER v ON v.CODIGO = d.FKVENDA AND v.SITUACAO = 'F' AND v.DATA_SAIDA BETWEEN :DI AND :DF"
        " WHERE x.FK_PRODUTO = :PRD /*VARIANTES*/ GROUP BY x.CODIGO");
    const QString grupos = QStringLiteral(
        "SELECT COALESCE(g.TAMANHO, '') TAMANHO, COALESCE(g.COR, '') COR, COALESCE(g.CODBARRAS, '') CODBARRAS,"
        " COALESCE(g.QTD, 0) SALDO, COALESCE(SUM(s.VENDIDO), 0) VENDIDO, COALESCE(SUM(s.VALOR), 0) VALOR"
        " FROM PRODUTO_GRADE g LEFT JOIN (%1) s ON s.CODIGO = g.CODIGO"
        " WHERE g.FK_PRODUTO = :PRD GROUP BY 1, 2, 3, 4 ORDER BY 1, 2");
    // The sale rows of a product's variants are read at the same time on the side connections,
    // the variants dealt out among them, when there are a few of them: each read reaches its own
    // sale rows and sales. Their sums come back into the grouping as written values of the same
    // types as the sums.
    std::vector<qint64> variantes;
    const int leitores = FLaterais.Leitores(FConexao);
    if (leitores > 1) {
        db::Query q(FConexao, &FConexao.reading());
        q.prepare(QStringLiteral("SELECT x.CODIGO FROM PRODUTO_GRADE x WHERE x.FK_PRODUTO = :PRD AND x.CODIGO IS NOT NULL ORDER BY 1"));
        q.bind(QStringLiteral("PRD"), aProduto);
        q.exec();
        while (q.next())
            variantes.push_back(q.field(0).asInt());
    }
    constexpr size_t MaxVariantesEmParalelo = 200;
    if (variantes.size() < 2 || variantes.size() > MaxVariantesEmParalelo) {
        aDest.prepare(grupos.arg(QString(somas).replace(QLatin1String("/*VARIANTES*/"), QString())));
        aDest.bind(QStringLiteral("DI"), FIni);
        aDest.bind(QStringLiteral("DF"), FFim);
        aDest.bind(QStringLiteral("PRD"), aProduto);
        aDest.exec();
        return;
    }
    const size_t partes = std::min(variantes.size(), size_t(leitores));
    std::vector<QStringList> linhas(partes);
    std::vector<std::function<void(db::Connection &)>> tarefas;
    for (size_t k = 0; k < partes; ++k) {
        QStringList codigos;
        for (size_t n = k; n < variantes.size(); n += partes)
            codigos << QString::number(variantes[n]);
        const QString sql = QString(somas).replace(QLatin1String("/*VARIANTES*/"), QStringLiteral(" AND x.CODIGO IN (") + codigos.join(QLatin1Char(',')) + QLatin1Char(')'));
        tarefas.push_back([this, sql, k, aProduto, &linhas](db::Connection &c) {
            db::Query q(c, &c.reading());
            q.prepare(sql);
            q.bind(QStringLiteral("DI"), FIni);
            q.bind(QStringLiteral("DF"), FFim);
            q.bind(QStringLiteral("PRD"), aProduto);
            q.exec();
            const auto valor = [&q](int f) { return q.field(f).isNull() ? QStringLiteral("NULL") : q.field(f).asDecimal().toString(); };
            while (q.next())
                linhas[k] << QStringLiteral("SELECT CAST(%1 AS BIGINT) CODIGO, CAST(%2 AS NUMERIC(18, 3)) VENDIDO, CAST(%3 AS NUMERIC(18, 2)) VALOR FROM RDB$DATABASE")
                                 .arg(q.field(0).asInt())
                                 .arg(valor(1), valor(2));
        });
    }
    FLaterais.Executar(FConexao, tarefas);
    QStringList todas;
    for (const QStringList &l : linhas)
        todas += l;
    if (todas.isEmpty())
        todas << QStringLiteral("SELECT CAST(NULL AS BIGINT) CODIGO, CAST(NULL AS NUMERIC(18, 3)) VENDIDO, CAST(NULL AS NUMERIC(18, 2)) VALOR"
                                " FROM RDB$DATABASE WHERE 1 = 0");
    aDest.prepare(grupos.arg(todas.join(QStringLiteral(" UNION ALL "))));
    aDest.bind(QStringLiteral("PRD"), aProduto);
    aDest.exec();
}

std::unique_ptr<TRelatorioHtml> MontarPreviaCompra(const TCurvaABC &aCurva, TTabelaMemoria &aTabela, int aFornecedor)
{
    db::Decimal total;
    int semCusto = 0;
    QString fornecedor;
    for (aTabela.Primeiro(); !aTabela.Fim(); aTabela.Proximo()) {
        total += aTabela.Valor(QStringLiteral("TOTAL")).value<db::Decimal>();
        if (!(aTabela.Valor(QStringLiteral("CUSTO")).value<db::Decimal>() > db::Decimal()))
            ++semCusto;
        if (fornecedor.isEmpty())
            fornecedor = aTabela.Valor(QStringLiteral("FORNECEDOR")).toString();
    }
    aTabela.Primeiro();
    const QString periodo = QStringLiteral("  |  base: ") + aCurva.Ini().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") +
                            aCurva.Fim().toString(QStringLiteral("dd/MM/yyyy"));
    auto rel = std::make_unique<TRelatorioHtml>(QStringLiteral("Sugestão de compra (Curva ABC)"),
                       (aFornecedor < 0 ? QStringLiteral("Todos os fornecedores") : QStringLiteral("Fornecedor: ") + fornecedor) + periodo);
    rel->AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raDireita, QStringLiteral("inteiro"));
    rel->AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    rel->AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    rel->AddColuna(QStringLiteral("Curva"), QStringLiteral("CLASSE"), raCentro);
    rel->AddColuna(QStringLiteral("Estoque"), QStringLiteral("ESTOQUE"), raDireita, QStringLiteral("qtd"));
    rel->AddColuna(QStringLiteral("Mínimo"), QStringLiteral("MINIMO"), raDireita, QStringLiteral("qtd"));
    rel->AddColuna(QStringLiteral("Cobertura (dias)"), QStringLiteral("COBERTURA"), raDireita, QStringLiteral("inteiro"));
    rel->AddColuna(QStringLiteral("Sugerido"), QStringLiteral("SUGESTAO"), raDireita, QStringLiteral("qtd"), true);
    rel->AddColuna(QStringLiteral("Custo un."), QStringLiteral("CUSTO"), raDireita, QStringLiteral("moeda"));
    rel->AddColuna(QStringLiteral("Total"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    rel->AddInfo(QStringLiteral("Reposição para ") + QString::number(aCurva.DiasAlvo()) +
                QStringLiteral(" dias de cobertura, no ritmo de venda do período."));
    rel->AddInfo(QStringLiteral("Total estimado da compra: R$ ") + QLocale().toString(total.rounded(2).toDouble(), 'f', 2));
    if (semCusto > 0)
        rel->AddInfo(QString::number(semCusto) +
                    QStringLiteral(" item(ns) desta lista estão SEM custo cadastrado e entraram com valor ZERO: o total acima está "
                                   "subestimado. Conferir o preço com o fornecedor antes de fechar o pedido."));
    rel->AddInfo(QStringLiteral("Entram itens de Curva A e B cuja cobertura não alcança o alvo, ou que já bateram o estoque mínimo do "
                               "cadastro. O prazo de entrega do fornecedor NÃO entra na conta -- o cadastro não o guarda."));
    rel->AddInfo(QStringLiteral("Esta é uma PRÉVIA: nada foi gravado no sistema."));
    rel->RotuloAssinatura = QStringLiteral("Comprador");
    rel->CarregarDataset(aTabela);
    return rel;
}

} // namespace paineis

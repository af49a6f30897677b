// The HTML history reports, the action log and the issued documents on a migrated database.
#include "core/reports/RelatorioHtml.h"
#include "reports/forms/RelatoriosHistoricos.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

using db::Decimal;
using namespace relatorios;

namespace {

// Checks the history, cash book, NCM, action log and issued document reports by inserting a few
// known rows and comparing row counts, sums and pieces of the HTML. The database tests share one
// migrated database; SetUp empties the tables they use and puts company 1 back, so codes can start
// again at 1 and counts are exact. Rows are committed as they are inserted, and the reports then
// read them on the same connection. Amounts are written as text and turned into Decimal, so sums
// are compared exactly.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }

class Historicos : public ::testing::Test {
protected:
    // Created once for the suite, because migrating a database for each test would be slow, and
    // deleted after the last test; the tests share its contents and rely on SetUp to empty the
    // tables.
    static inline teste::Banco *banco = nullptr;
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("relhist"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        con = banco->conectar();
        // Detail tables come before their masters, and EMPRESA comes last, which is the order that
        // foreign keys between them would require.
        for (const char *t : {"VENDAS_DETALHE", "VENDAS_MASTER", "NFE_DETALHE", "NFE_MASTER", "COMPRA_ITENS", "COMPRA", "CAIXA", "CONTAS", "PRODUTO",
                              "PESSOA", "LOG_DETALHE", "LOG_MASTER", "NFCE_MASTER", "EMPRESA"})
            con->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        con->commit();
        // The rows inserted later name company 1 in FKEMPRESA, EMPRESA or FK_EMPRESA, so it has to
        // exist before them.
        ins(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}});
    }
    // Closes the test's connection before the next SetUp opens another, and before the suite
    // deletes the database.
    void TearDown() override { con.reset(); }
    // Inserts one row from the columns given and commits it, so no insert is left pending on con
    // when a report runs.
    void ins(const QString &t, const QVariantHash &v)
    {
        teste::InserirMinimo(*con, t, v, QStringLiteral("N"));
        con->commit();
    }
    // The values of one column of the report's page rows, read back from its HTML.
    static int linhas(TRelatorioHtml &r) { return r.QtdLinhas(); }
    std::unique_ptr<db::Connection> con;
};

// Needs no database: it checks which pick lists and how many orders each vtipo offers, then the
// filter text and the purchases SQL built from parameters alone.
TEST(TiposHistorico, TituloListasEOrdens)
{
    struct {
        const char *vtipo, *titulo;
        bool cli, ven, forn;
        int ordens;
    } casos[] = {{"1", "Vendas por Cliente", true, false, false, 2},
                 {"2", "Vendas por Vendedor", false, true, false, 2},
                 {"3", "Histórico de Compras", false, false, true, 3},
                 {"4", "Histórico de Vendas", true, true, false, 2}};
    for (const auto &c : casos) {
        const TTipoHistorico t = TipoHistorico(QString::fromLatin1(c.vtipo));
        EXPECT_EQ(t.titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(t.cliente, c.cli);
        EXPECT_EQ(t.vendedor, c.ven);
        EXPECT_EQ(t.fornecedor, c.forn);
        EXPECT_EQ(t.ordens.size(), c.ordens);
    }
    // All three picks are filled, yet the text names just those its type uses: customer and
    // salesperson with the default vtipo, the supplier alone with "3".
    TParHistoricoDocs p;
    p.cliente = {5, QStringLiteral("ANA")};
    p.vendedor = {2, QStringLiteral("JOAO")};
    p.fornecedor = {9, QStringLiteral("FORN")};
    EXPECT_EQ(FiltroHistorico(p), QStringLiteral("Cliente: ANA   |   Vendedor: JOAO   |   Sem filtro de período"));
    p.vtipo = QStringLiteral("3");
    // Without this flag the dates are not used and the text reads "Sem filtro de período", as in
    // the first check.
    p.periodo.informado = true;
    p.periodo.inicio = QDate(2026, 12, 1);
    p.periodo.fim = QDate(2026, 12, 31);
    EXPECT_EQ(FiltroHistorico(p), QStringLiteral("Fornecedor: FORN   |   Período: 01/12/2026 a 31/12/2026"));
    EXPECT_TRUE(SqlHistoricoCompras(p).contains(QStringLiteral("co.dtemissao >= :DATA1")));
    // The order also chooses the date that the period filters: with ordem 1 both the condition and
    // the sort move from the issue date to the entry date.
    p.ordem = 1;
    EXPECT_TRUE(SqlHistoricoCompras(p).contains(QStringLiteral("co.dtentrada >= :DATA1")));
    EXPECT_TRUE(SqlHistoricoCompras(p).contains(QStringLiteral("order by DTENTRADA")));
}

TEST_F(Historicos, VendasENotasListadas)
{
    int item = 0;
    // One sale of 10.00 per SITUACAO; "F" is the one the report takes, so sales 2 to 5 must leave
    // no row and add nothing to the total.
    for (const auto &[codigo, sit] : {std::pair{1, "F"}, std::pair{2, "A"}, std::pair{3, "X"}, std::pair{4, "G"}, std::pair{5, "C"}}) {
        ins(QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)},
                                              {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 2)},
                                              {QStringLiteral("TOTAL"), V("10")}});
        ins(QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), ++item}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("ID_PRODUTO"), 1},
                                               {QStringLiteral("QTD"), V("1")}, {QStringLiteral("TOTAL"), V("10")}});
    }
    // Writes an invoice of 20.00 with a single item. fkvenda and finalidade are QVariant so that a
    // null can be told from 0 or an empty text, and the number is 100 + codigo, so the HTML can be
    // searched for it.
    auto nota = [&](int codigo, QVariant fkvenda, const char *movimento, QVariant finalidade) {
        ins(QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), 100 + codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("2")},
                                           {QStringLiteral("FKVENDA"), fkvenda}, {QStringLiteral("MOVIMENTO"), QString::fromLatin1(movimento)},
                                           {QStringLiteral("FINALIDADE"), finalidade}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 3)},
                                           {QStringLiteral("TOTAL"), V("20")}});
        ins(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), 1},
                                            {QStringLiteral("QTD"), V("2")}, {QStringLiteral("TOTAL"), V("20")}});
    };
    nota(1, 1, "S", QVariant());                  // from sale 1: the sale is listed, not the invoice
    nota(2, 0, "S", QStringLiteral("0"));         // FKVENDA 0: listed
    nota(3, QVariant(), "S", QString());          // FKVENDA and FINALIDADE empty, GERA_ES empty: listed
    nota(4, QVariant(), "S", QStringLiteral("3"));  // return
    nota(5, QVariant(), "E", QStringLiteral("0"));  // entry
    TParHistoricoDocs p;
    auto r = MontarHistorico(*con, p);
    EXPECT_EQ(r->QtdLinhas(), 3);   // sale 1, invoices 2 and 3
    const QString html = r->MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("102")));
    EXPECT_TRUE(html.contains(QStringLiteral("103")));
    // Searched with the angle brackets, as the whole text of a cell, so that the digits 101 inside
    // some other value do not count as invoice 101.
    EXPECT_FALSE(html.contains(QStringLiteral(">101<")));
    // Sale 1 brings 10.00 and invoices 2 and 3 bring 20.00 each. Listing invoice 1 as well would
    // count the same goods twice and give 70.00.
    EXPECT_TRUE(html.contains(QStringLiteral("50,00")));   // the total of the three documents
    p.detalhado = true;
    r = MontarHistorico(*con, p);
    // Detailed, each document becomes a group, and each of the three has one item: three groups
    // and three rows.
    EXPECT_EQ(r->QtdGrupos(), 3);
    EXPECT_EQ(r->QtdLinhas(), 3);
}

TEST_F(Historicos, LivroCaixa)
{
    // The account's TIPO decides whether its rows enter the cash book: those of account 1, "B",
    // do, and those of account 2, "S", do not.
    ins(QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("BANCO")}, {QStringLiteral("TIPO"), QStringLiteral("B")}});
    ins(QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("GAVETA")}, {QStringLiteral("TIPO"), QStringLiteral("S")}});
    int c = 0;
    // The account and the exit are QVariant because both may be null in CAIXA; a null exit has to
    // count as zero in the balance.
    auto caixa = [&](QVariant conta, QDate data, const char *e, QVariant s) {
        ins(QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("FKCONTA"), conta}, {QStringLiteral("EMPRESA"), 1},
                                      {QStringLiteral("ENTRADA"), V(e)}, {QStringLiteral("SAIDA"), s}, {QStringLiteral("EMISSAO"), data}});
    };
    caixa(1, QDate(2026, 11, 10), "100", V("0"));       // brought forward
    caixa(2, QDate(2026, 11, 10), "999", V("0"));       // drawer: neither list nor balance
    caixa(QVariant(), QDate(2026, 11, 11), "5", QVariant());   // no account, null exit: in both
    caixa(1, QDate(2026, 12, 5), "50", V("20"));
    caixa(QVariant(), QDate(2026, 12, 6), "7", V("0"));
    caixa(2, QDate(2026, 12, 6), "888", V("0"));
    caixa(1, QDate(9999, 12, 15), "1", V("0"));          // after 01/12/9999
    TParLivroCaixa p;
    p.periodo.informado = true;
    p.periodo.inicio = QDate(2026, 12, 1);
    p.periodo.fim = QDate(2026, 12, 31);
    TSaldosLivroCaixa s;
    auto r = MontarLivroCaixa(*con, p, &s);
    // Before 01/12 there are 100 + 5 = 105. In the period 50 + 7 = 57 come in and 20 go out, so
    // the final balance is 105 + 57 - 20 = 142.
    EXPECT_EQ(s.anterior, D("105"));
    EXPECT_EQ(s.entradas, D("57"));
    EXPECT_EQ(s.saidas, D("20"));
    EXPECT_EQ(s.final(), D("142"));
    EXPECT_EQ(r->QtdLinhas(), 2);
    EXPECT_TRUE(r->MontaHtml().contains(QStringLiteral("Saldo anterior: R$ 105,00")));
    EXPECT_TRUE(r->MontaHtml().contains(QStringLiteral("Saldo do período: R$ 142,00")));
    p.ocultarSaldoAnterior = true;
    EXPECT_FALSE(MontarLivroCaixa(*con, p)->MontaHtml().contains(QStringLiteral("Saldo anterior")));
    // No period is set here: the two November rows and the two December rows outside account 2 are
    // listed, four in all.
    TParLivroCaixa todos;
    auto rt = MontarLivroCaixa(*con, todos);
    EXPECT_EQ(rt->QtdLinhas(), 4);   // not the drawer rows, not 15/12/9999
    // A row whose account is not registered counts; a reversed period brings forward every row
    // before its first day, the ones after its last day among them.
    caixa(3, QDate(2026, 11, 12), "2", V("0"));
    // p still has ocultarSaldoAnterior set, which hides the line in the report but does not change
    // the figure: 105 + 2 = 107.
    EXPECT_EQ(SaldosLivroCaixa(*con, p).anterior, D("107"));
    TParLivroCaixa invertido = p;
    invertido.periodo.inicio = QDate(2026, 12, 10);
    invertido.periodo.fim = QDate(2026, 12, 1);
    const TSaldosLivroCaixa si = SaldosLivroCaixa(*con, invertido);
    // Everything before 10/12 is brought forward: 100 + 5 + 2 + 50 - 20 + 7 = 144. No date can be
    // both from 10/12 on and up to 01/12, so the period itself has no entries.
    EXPECT_EQ(si.anterior, D("144"));
    EXPECT_EQ(si.entradas, D("0"));
}

TEST_F(Historicos, ProdutosPorNcm)
{
    auto produto = [&](int codigo, const char *ncm, const char *servico) {
        ins(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("P%1").arg(codigo)},
                                        {QStringLiteral("NCM"), QString::fromLatin1(ncm)}, {QStringLiteral("SERVICO"), QString::fromLatin1(servico)},
                                        {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")}});
    };
    // Products 1 and 2 hold the same NCM with and without dots; both must print as "2202.10.00",
    // which is why that text is counted twice below.
    produto(1, "2202.10.00", "N");
    produto(2, "22021000", "N");
    produto(3, " ", "S");    // a service without NCM
    produto(4, "123", "N");  // malformed
    int item = 0;
    for (int pr = 1; pr <= 4; ++pr) {
        ins(QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), pr}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                                              {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 4)}});
        ins(QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), ++item}, {QStringLiteral("FKVENDA"), pr}, {QStringLiteral("ID_PRODUTO"), pr},
                                               {QStringLiteral("QTD"), V("1")}, {QStringLiteral("TOTAL"), V("3")}});
    }
    TParNcm p{QDate(2026, 12, 1), QDate(2026, 12, 31), 0, false, 1};
    // Product 4 is the one counted: "123" is not a full NCM. Product 3 has a blank one but is a
    // service, so it prints "(SEM NCM)" without entering the warning.
    EXPECT_EQ(ProdutosSemNcm(*con, p), 1);
    auto r = MontarProdutosNcm(*con, p);
    EXPECT_EQ(r->QtdLinhas(), 4);
    const QString html = r->MontaHtml();
    EXPECT_EQ(html.count(QStringLiteral("2202.10.00")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("(SEM NCM)")));
    EXPECT_TRUE(html.contains(QStringLiteral("ATENÇÃO: 1 produto(s)")));
    // The filter follows the same rule as ProdutosSemNcm, so the service is left out here too and
    // one row remains.
    p.soSemNcm = true;
    EXPECT_EQ(MontarProdutosNcm(*con, p)->QtdLinhas(), 1);
    // The end now falls before the start, which this report refuses with an exception, whereas the
    // cash book accepts a reversed period.
    p.fim = QDate(2026, 11, 30);
    EXPECT_THROW(MontarProdutosNcm(*con, p), std::invalid_argument);
}

TEST_F(Historicos, TextoDoNcmEOrdemPorNcm)
{
    // The NCM as registered and as the report shows it; the NCM order follows the text shown.
    const struct {
        const char *ncm, *servico, *mostrado;
        bool semNcm;
    } casos[] = {
        {" 22021000 ", "N", "2202.10.00", false}, {"22.0210.00", "N", "2202.10.00", false}, {"22021001", "N", "2202.10.01", false},
        {"  123 ", "N", "123", true},              {"", "N", "(SEM NCM)", true},          {"", "S", "(SEM NCM)", false},
        {"0101.2", "S", "0101.2", false},
    };
    int codigo = 0;
    for (const auto &k : casos) {
        ++codigo;
        // The descriptions run against the codes, P9 for code 1 down to P3 for code 7, so an order
        // by code cannot pass for an order by description.
        ins(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("P%1").arg(10 - codigo)},
                                        {QStringLiteral("NCM"), QString::fromLatin1(k.ncm)}, {QStringLiteral("SERVICO"), QString::fromLatin1(k.servico)},
                                        {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")}});
        ins(QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                                              {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 4)}});
        ins(QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("ID_PRODUTO"), codigo},
                                               {QStringLiteral("QTD"), V("1")}, {QStringLiteral("TOTAL"), V("3")}});
    }
    TParNcm p{QDate(2026, 12, 1), QDate(2026, 12, 31), 0, false, 1};
    const QString html = MontarProdutosNcm(*con, p)->MontaHtml();
    codigo = 0;
    for (const auto &k : casos) {
        ++codigo;
        const QString linha = QStringLiteral(">P%1</td>").arg(10 - codigo);
        const int i = html.indexOf(linha);
        ASSERT_GE(i, 0) << k.ncm;
        // The NCM cell must follow the description cell at once, which ties the NCM found to this
        // product and not to another row.
        EXPECT_TRUE(html.mid(i + linha.size()).startsWith(QStringLiteral("<td data-l=\"NCM\" class=\"cen\">%1</td>").arg(QString::fromLatin1(k.mostrado))))
            << k.ncm << " " << qPrintable(html.mid(i, 120));
    }
    // The two are "123" and the empty NCM of goods; the services with an empty or short NCM are
    // not counted.
    EXPECT_TRUE(html.contains(QStringLiteral("ATENÇÃO: 2 produto(s)")));
    p.ordem = 3;
    const QString porNcm = MontarProdutosNcm(*con, p)->MontaHtml();
    int antes = -1;
    // The "(" of "(SEM NCM)" sorts before the digits. P8 and P9 share an NCM and follow by
    // description. Each position must be greater than the one before, so a missing row, whose
    // index is -1, fails as well.
    for (const char *d : {"P4", "P5", "P3", "P6", "P8", "P9", "P7"}) {   // (SEM NCM) by description, 0101.2, 123, 2202.10.00 x2, 2202.10.01
        const int aqui = porNcm.indexOf(QStringLiteral(">%1</td>").arg(QLatin1String(d)));
        ASSERT_GT(aqui, antes) << d;
        antes = aqui;
    }
}

TEST_F(Historicos, LogComAspasEDocumentosEmitidos)
{
    int c = 0;
    auto log = [&](const char *tela, const char *registro, const char *detalhe) {
        ins(QStringLiteral("LOG_MASTER"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("DATA"), QDate(2026, 12, 7)}, {QStringLiteral("HORA"), QTime(10, c)},
                                           {QStringLiteral("TELA"), QString::fromUtf8(tela)}, {QStringLiteral("OPERACAO"), QStringLiteral("ALTERAR")},
                                           {QStringLiteral("REGISTRO"), QString::fromUtf8(registro)}, {QStringLiteral("FK_EMPRESA"), 1}});
        // A null detalhe writes the master row alone, which is how log 2 comes to have no detail
        // to read.
        if (detalhe)
            ins(QStringLiteral("LOG_DETALHE"), {{QStringLiteral("CODIGO"), c}, {QStringLiteral("LOG_MASTER"), c}, {QStringLiteral("HISTORICO"), QString::fromUtf8(detalhe)}});
    };
    log("Produtos", "D'AGUA' OR '1'='1", "preço de 1 para 2");
    log("Cliente's", "7", nullptr);
    log("Produtos", "8", nullptr);
    TFiltroLog f;
    f.inicio = QDate(2026, 12, 1);
    f.fim = QDate(2026, 12, 31);
    EXPECT_EQ(ListarLog(*con, f).linhas(), 3);
    f.registro = QStringLiteral("D'AGUA' OR '1'='1");
    relatorio::TTabela t = ListarLog(*con, f);
    ASSERT_EQ(t.linhas(), 1);
    EXPECT_EQ(DetalheLog(*con, t.valor(0, QStringLiteral("CODIGO")).toInt()), QStringLiteral("preço de 1 para 2"));
    // As a plain value this text equals no record. Were it pasted into the statement, its
    // condition would hold for all three rows.
    f.registro = QStringLiteral("x' OR 1=1 --");
    EXPECT_EQ(ListarLog(*con, f).linhas(), 0);
    // Cleared first, so that the screen name is the only text filter in the next search.
    f.registro.clear();
    f.tela = QStringLiteral("Cliente's");
    EXPECT_EQ(ListarLog(*con, f).linhas(), 1);
    EXPECT_EQ(DetalheLog(*con, 2), QString());
    EXPECT_TRUE(TelasDoLog(*con).contains(QStringLiteral("Cliente's")));
    // Issued documents: model 65 only; cancelled listed, not totalled; fractions below a cent kept.
    auto nfce = [&](int codigo, const char *sit, const char *modelo, const char *total) {
        ins(QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)},
                                            {QStringLiteral("MODELO"), QString::fromLatin1(modelo)}, {QStringLiteral("FKEMPRESA"), 1},
                                            {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 8)}, {QStringLiteral("TOTAL"), V(total)}});
    };
    nfce(1, "T", "65", "0.10");
    nfce(2, "T", "65", "0.20");
    nfce(3, "C", "65", "5.00");
    nfce(4, "T", "59", "9.00");
    nfce(5, "G", "65", "1.00");
    const TDocumentosEmitidos d = DocumentosEmitidos(*con, 1, QDate(2026, 12, 1), QDate(2026, 12, 31));
    // Listed are 1, 2 and the cancelled 3; document 4 is of model 59, and 5 has SITUACAO "G". The
    // total is 0.10 + 0.20, which Decimal gives as exactly 0.30 where binary doubles would not.
    EXPECT_EQ(d.nfce.linhas(), 3);
    EXPECT_EQ(d.totalNfce, D("0.30"));
    EXPECT_EQ(d.totalGeral(), D("0.30"));
}

} // namespace

// The SAT coupons' list (search, order, tabs, running total; every typed value a parameter) and
// the month's package (one month, nothing pending, the stored XML unchanged, the zip).
#include "fiscal/nfce/FechamentoNFCe.h"
#include "fiscal/taxfiles/sat/ListaSat.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSmtp.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace satlista;
using db::Decimal;

namespace {

// The database is created once for the suite, while each test gets its own connection and the same
// six coupons. Most tests take codigos(), the full list as the engine orders it, as the reference,
// and compare the other ways of reading the same filter with it.
class ListaSat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("taxfiles_sat"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        c = banco->conectar();
        // Only this table is emptied between tests. Rows left in CONTAS, USUARIOS, VENDEDORES or
        // EMPRESA survive, so a test that relies on those tables has to clear them itself.
        c->execute(QStringLiteral("DELETE FROM NFCE_MASTER"));
        c->commit();
        // For company 1 in November the "T" coupons are 1, 2 and 3. The others each miss one
        // condition: 4 is cancelled, 5 is of October and still pending, 6 belongs to company 2.
        // Totals 10.50 and 10.49 lie one cent apart to test the limit of the total search.
        cupom(1, "T", "1", 101, "10.50", QDate(2026, 11, 3), "<CFe>1</CFe>");
        cupom(2, "T", "12", 102, "10.49", QDate(2026, 11, 4), "<CFe>2</CFe>");
        cupom(3, "T", "21", 103, "80.00", QDate(2026, 11, 5), "<CFe>3</CFe>");
        cupom(4, "C", "1", 104, "20.00", QDate(2026, 11, 6), "<CFe>4</CFe>", "<CFeCanc>4</CFeCanc>");
        cupom(5, "O", "1", 0, "5.00", QDate(2026, 10, 30), "");
        cupom(6, "T", "1", 105, "99.00", QDate(2026, 11, 7), "<CFe>6</CFe>", QString(), 2);
    }
    void cupom(int codigo, const char *situacao, const char *serie, int numeroCfe, const char *total, const QDate &data,
               const QString &xml, const QString &cancelamento = QString(), int empresa = 1)
    {
        // The key is a fixed prefix of 31 digits plus the code padded to 13, which makes 44: code
        // 4 ends in 0000000000004. An empty XML is stored as NULL, which is how a coupon without
        // XML is represented here.
        teste::InserirMinimo(*c, QStringLiteral("NFCE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), codigo}, {QStringLiteral("FKEMPRESA"), empresa},
                              {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}, {QStringLiteral("SERIE"), QString::fromLatin1(serie)},
                              {QStringLiteral("MODELO"), QStringLiteral("59")}, {QStringLiteral("SAT_NUMERO_CFE"), numeroCfe},
                              {QStringLiteral("TOTAL"), QVariant::fromValue(Decimal::fromString(QString::fromLatin1(total)))},
                              {QStringLiteral("DATA_EMISSAO"), data},
                              {QStringLiteral("CHAVE"), QStringLiteral("3526111111111111111159900004019%1").arg(codigo, 13, 10, QLatin1Char('0'))},
                              {QStringLiteral("XML"), xml.isEmpty() ? QVariant() : QVariant(xml)},
                              {QStringLiteral("XML_CANCELAMENTO"), cancelamento.isEmpty() ? QVariant() : QVariant(cancelamento)}},
                             QStringLiteral("N"));
        c->commit();
    }
    QList<int> codigos(const TFiltroSat &f)
    {
        QList<int> r;
        for (const TLinhaSat &l : CarregarListaSat(*c, f).Linhas)
            r << l.Codigo;
        return r;
    }
    // The list read page by page, two rows a page, as the screen scrolls (with the screen's
    // pages sorted in memory when given).
    QList<int> paginas(const TFiltroSat &f, TPaginasSat *memoria = nullptr)
    {
        QList<int> r;
        // p is a row offset, not a page number. Reading ends at the first page with fewer than two
        // rows: 7 rows come as 2, 2, 2, 1, and 6 rows need a fourth, empty page.
        for (int p = 0;; p += 2) {
            const std::vector<TLinhaSat> pagina = memoria ? memoria->Pagina(*c, f, p, 2) : CarregarPaginaSat(*c, f, p, 2);
            for (const TLinhaSat &l : pagina)
                r << l.Codigo;
            if (pagina.size() < 2)
                return r;
        }
    }
    // Leaves the column, search text and order at their defaults, so a test changes only what it
    // is about.
    TFiltroSat novembro(QChar situacao = QLatin1Char('T'))
    {
        TFiltroSat f;
        f.Empresa = 1;
        f.De = QDate(2026, 11, 1);
        f.Ate = QDate(2026, 11, 30);
        f.Situacao = situacao;
        return f;
    }
    // Shared by the whole suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline teste::Banco *banco = nullptr;
    std::unique_ptr<db::Connection> c;
};

} // namespace

TEST_F(ListaSat, TabsSearchesAndTotal)
{
    TFiltroSat f = novembro();
    const TListaSat l = CarregarListaSat(*c, f);
    EXPECT_EQ(l.Linhas.size(), 3u) << "the company's T coupons of the period";
    // 10.50 + 10.49 + 80.00, compared as decimals so that no cent is lost to rounding.
    EXPECT_EQ(l.TTotal, Decimal::fromString(QStringLiteral("100.99")));
    EXPECT_EQ(TextoTotal(l.TTotal), QStringLiteral("TOTAL DE NFC-E  |  100,99"));
    EXPECT_EQ(codigos(novembro(QLatin1Char('C'))), QList<int>{4});
    EXPECT_EQ(AbasSat()[2].Titulo, QStringLiteral("Contingência"));
    EXPECT_EQ(RotuloDaSituacao(QStringLiteral("O")), QStringLiteral("CONTINGÊNCIA"));

    // Series "1" must find 1 and 12 but not 21, and "10,5" must leave out 10.49. The number
    // searched is the SAT number, 101 to 103 here, and not NUMERO, which is only 1 to 3.
    struct Caso {
        int idx;
        const char *texto;
        QList<int> esperado;
    } casos[] = {
        {csSerie, "1", {1, 2}},            // a series prefix of one digit
        {csTotal, "10,5", {1, 3}},         // at least 10.50
        {csTotal, "abc", {1, 2, 3}},       // no number: no condition
        {csNumero, "10", {1, 2, 3}},
        {csNumero, "103", {3}},
        {csChave, "x' OR '1'='1", {}},     // a typed quote is only text
        {csSerie, "%", {}},                // no wildcard either
    };
    for (const Caso &k : casos) {
        f.Idx = k.idx;
        f.Pesquisa = QString::fromUtf8(k.texto);
        QList<int> r = codigos(f);
        // Each column lists in its own order, so the codes are sorted and only the set found is
        // compared.
        std::sort(r.begin(), r.end());
        EXPECT_EQ(r, k.esperado) << k.texto;
    }
}

TEST_F(ListaSat, OrderAndTitleClick)
{
    TFiltroSat f = novembro();
    f.Idx = csTotal;
    // By total alone the order would be 2, 1, 3, because 10.49 comes before 10.50. Series "1"
    // before "12" puts coupon 1 first.
    EXPECT_EQ(codigos(f), (QList<int>{1, 2, 3})) << "by series, then total";
    // A click on the column already in use reverses it, and the series is then reversed together
    // with the total.
    f.Ordem = nfce::OrdemAposClique(csTotal, f.Ordem, csTotal);
    EXPECT_EQ(f.Ordem, QStringLiteral(" DESC"));
    EXPECT_EQ(codigos(f), (QList<int>{3, 2, 1}));
    f.Idx = csEmissao;
    // A click on another column starts again in ascending order, even though the previous order
    // was descending.
    f.Ordem = nfce::OrdemAposClique(csTotal, f.Ordem, csEmissao);
    EXPECT_EQ(codigos(f), (QList<int>{1, 2, 3}));
}

// The screen's pages: the rows in the list's order, a page past the end empty; the count and
// total of the filter, the same set of rows named alike whatever the order.
TEST_F(ListaSat, PagesAddUpToTheList)
{
    TFiltroSat f = novembro();
    f.Idx = csTotal;
    f.Ordem = QStringLiteral(" DESC");
    QList<int> lidas;
    // Offsets 0 and 2 give pages of two rows and one row, which joined must equal the full list.
    for (int p = 0; p < 3; p += 2)
        for (const TLinhaSat &l : CarregarPaginaSat(*c, f, p, 2))
            lidas << l.Codigo;
    EXPECT_EQ(lidas, codigos(f));
    // Offset 3 is the row count, the first position past the end; it gives an empty page and not
    // an error.
    EXPECT_TRUE(CarregarPaginaSat(*c, f, 3, 2).empty());
    const TResumoSat r = ResumirListaSat(*c, f);
    EXPECT_EQ(r.Quantidade, 3);
    EXPECT_EQ(r.TTotal, Decimal::fromString(QStringLiteral("100.99")));

    TFiltroSat outraOrdem = f;
    outraOrdem.Idx = csCaixa;
    outraOrdem.Ordem = QStringLiteral(" ASC");
    // Equal keys mean equal rows, so the count and total of a filter stay valid when only the
    // column or direction changes.
    EXPECT_EQ(ChaveDoConjunto(outraOrdem), ChaveDoConjunto(f)) << "an order alone lists the same rows";
    TFiltroSat porTexto = f;
    porTexto.Pesquisa = QStringLiteral("50");
    EXPECT_NE(ChaveDoConjunto(porTexto), ChaveDoConjunto(f));
    TFiltroSat porData = f;
    porData.Idx = csEmissao;
    porData.Pesquisa = QStringLiteral("%1");
    // A text typed while the date column is chosen adds no condition, so it must not change the
    // key either.
    EXPECT_EQ(ChaveDoConjunto(porData), ChaveDoConjunto(outraOrdem)) << "the date column searches nothing";
    f.Pesquisa = QStringLiteral("abc");
    f.Idx = csChave;
    EXPECT_EQ(ResumirListaSat(*c, f).Quantidade, 0);
    // With no rows the total is zero, not null.
    EXPECT_EQ(ResumirListaSat(*c, f).TTotal, Decimal::fromString(QStringLiteral("0")));
}

// Pages in the series and number order come in the full list's order: rows of the period among
// others of another company, situation or month, a coupon without a number, equal numbers, a
// series prefix searched, both directions.
TEST_F(ListaSat, PagesInSeriesOrderFollowTheList)
{
    // 21, 23 and 24 belong to the November list; 22 (December) and 25 (October) lie just outside
    // it and must not slip into a page.
    cupom(21, "T", "2", 50, "1.00", QDate(2026, 11, 10), QStringLiteral("<CFe/>"));
    cupom(22, "T", "1", 90, "1.00", QDate(2026, 12, 1), QStringLiteral("<CFe/>"));
    cupom(23, "T", "1", 0, "1.00", QDate(2026, 11, 12), QStringLiteral("<CFe/>"));
    cupom(24, "T", "1", 101, "1.00", QDate(2026, 11, 13), QStringLiteral("<CFe/>"));
    cupom(25, "T", "12", 1, "1.00", QDate(2026, 10, 31), QStringLiteral("<CFe/>"));
    // The helper takes the number as an int and cannot pass NULL, so it is set afterwards.
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET SAT_NUMERO_CFE = NULL WHERE CODIGO = 23"));
    c->commit();
    TFiltroSat f = novembro();
    // The series sorts as text: "1", "12", "2", "21". Within series 1 the coupon without a number
    // comes first, then 1 and 24, which share number 101 and fall back to the code.
    EXPECT_EQ(codigos(f), (QList<int>{23, 1, 24, 2, 21, 3}));
    for (int idx : {int(csSerie), int(csNumero)})
        for (const char *texto : {"", "1", "2"})
            for (const char *ordem : {" ASC", " DESC"}) {
                f.Idx = idx;
                f.Pesquisa = QString::fromLatin1(texto);
                f.Ordem = QString::fromLatin1(ordem);
                // Without a search, in ascending order, the first page ends with 1 and the second
                // begins with 24. If the tie on 101 were broken differently from one page to the
                // next, a row would repeat or vanish.
                EXPECT_EQ(paginas(f), codigos(f)) << idx << texto << ordem;
            }
}

// Pages by the cashier account's, the user's or the seller's name come in the full list's
// order: no named row at all, then equal names (one with a trailing blank), an unnamed row, a
// code of no row and no code, both directions.
TEST_F(ListaSat, PagesByAnotherTablesNameFollowTheList)
{
    // With the three seeded coupons this makes seven "T" rows, an odd number, so the last page
    // holds a single row.
    for (int k = 11; k <= 14; ++k)
        cupom(k, "T", "1", 100 + k, "1.00", QDate(2026, 11, 8), QStringLiteral("<CFe/>"));
    // The column to sort by, the table and column that hold the name, and the coupon's column that
    // points to it.
    struct Tabela {
        int idx;
        const char *tabela, *nome, *chave;
    } tabelas[] = {{csCaixa, "CONTAS", "DESCRICAO", "FK_CAIXA"},
                   {csUsuario, "USUARIOS", "LOGIN", "FK_USUARIO"},
                   {csVendedor, "VENDEDORES", "NOME", "FK_VENDEDOR"}};
    const std::pair<int, QVariant> nomes[] = {{7, QStringLiteral("B")}, {8, QStringLiteral("A")}, {9, QStringLiteral("A ")}, {10, QVariant()}};
    // Pairs of coupon and code. 1 and 14 share "A", 3 has "A " and 2 has "B"; 13 points to a row
    // with a null name, 12 to a code with no row, and 11 has no code.
    const std::pair<int, QVariant> codigosDe[] = {{1, 8}, {2, 7}, {3, 9}, {11, QVariant()}, {12, 99}, {13, 10}, {14, 8}};
    for (const Tabela &t : tabelas) {
        const QString tabela = QString::fromLatin1(t.tabela), nome = QString::fromLatin1(t.nome);
        c->execute(QStringLiteral("DELETE FROM %1").arg(tabela));
        for (const auto &[cupom, codigo] : codigosDe)
            c->execute(QStringLiteral("UPDATE NFCE_MASTER SET %1 = :K WHERE CODIGO = :C").arg(QLatin1String(t.chave)),
                       {{QStringLiteral("K"), codigo}, {QStringLiteral("C"), cupom}});
        c->commit();
        TFiltroSat f = novembro();
        f.Idx = t.idx;
        // The first pass runs with the table empty, so no code finds a name; the second runs with
        // the four rows in place.
        for (bool comNomes : {false, true}) {
            if (comNomes) {
                for (const auto &[codigo, texto] : nomes)
                    teste::InserirMinimo(*c, tabela, {{QStringLiteral("CODIGO"), codigo}, {nome, texto}}, QStringLiteral("N"));
                c->commit();
            }
            for (const char *ordem : {" ASC", " DESC"}) {
                f.Ordem = QString::fromLatin1(ordem);
                const QList<int> lista = codigos(f);
                // A coupon whose name cannot be found must still be listed. A join that dropped it
                // would give fewer than seven rows, and the pages could be short in the same way
                // without the comparison below noticing.
                EXPECT_EQ(lista.size(), 7) << t.tabela;
                EXPECT_EQ(paginas(f), lista) << t.tabela << ordem << comNomes;
            }
        }
        // SetUp does not clear this table, so the names are removed here for the tests that
        // follow.
        c->execute(QStringLiteral("DELETE FROM %1").arg(tabela));
        c->commit();
    }
}

// The screen's pages sorted in memory come in the engine's order of the list, for every column
// and direction: nulls, equal values, a trailing blank and a character below the blank, other
// tables' names (equal ones among them), searches on the coupon's own columns and on a name.
// A coupon written meanwhile shows once the set is read again.
TEST_F(ListaSat, PagesSortedInMemoryFollowTheList)
{
    // The rows are built around ties: "1 " against "1", equal numbers, totals and dates. 36 is
    // cancelled and must not appear in any page.
    cupom(31, "T", "1 ", 101, "3.00", QDate(2026, 11, 9), QStringLiteral("<CFe/>"));
    cupom(32, "T", "1", 7, "3.00", QDate(2026, 11, 9), QStringLiteral("<CFe/>"));
    cupom(33, "T", "2", 7, "10.50", QDate(2026, 11, 3), QStringLiteral("<CFe/>"));
    cupom(34, "T", "1", 12, "0.00", QDate(2026, 11, 30), QStringLiteral("<CFe/>"));
    cupom(35, "T", "10", 1, "80.00", QDate(2026, 11, 1), QStringLiteral("<CFe/>"));
    cupom(36, "C", "1", 8, "4.00", QDate(2026, 11, 2), QStringLiteral("<CFe/>"));
    // One row with three nulls, which shows where the engine puts them in both directions.
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET SERIE = NULL, SAT_NUMERO_CFE = NULL, TOTAL = NULL WHERE CODIGO = 34"));
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET CHAVE = NULL, PROTOCOLO = '10', CPF_NOTA = '123' WHERE CODIGO IN (31, 33)"));
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET PROTOCOLO = '9', CPF_NOTA = '123 ' WHERE CODIGO IN (1, 35)"));
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET PROTOCOLO = '10 ', CPF_NOTA = '' WHERE CODIGO = 2"));
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET CHAVE = '3526', FK_CAIXA = 7, FK_USUARIO = 8, FK_VENDEDOR = 9 WHERE CODIGO IN (3, 32)"));
    // A tab sorts below the blank. An engine that pads the shorter text with blanks puts "123"
    // plus tab before "123", whereas a plain comparison puts the longer text after, so the sort in
    // memory must imitate the padding.
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET CPF_NOTA = '123' || ASCII_CHAR(9) WHERE CODIGO = 32"));
    // Seller 99 has no row, so these coupons have a cashier account and a user name but no seller
    // name.
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET FK_CAIXA = 8, FK_USUARIO = 9, FK_VENDEDOR = 99 WHERE CODIGO IN (1, 31, 34)"));
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET FK_CAIXA = 9, FK_USUARIO = 7, FK_VENDEDOR = 8 WHERE CODIGO IN (2, 33)"));
    for (const char *tabela : {"CONTAS", "USUARIOS", "VENDEDORES"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(tabela)));
    c->commit();
    const std::pair<int, QVariant> nomes[] = {{7, QStringLiteral("B")}, {8, QStringLiteral("A")}, {9, QStringLiteral("A ")}};
    for (const auto &[tabela, nome] : {std::pair{"CONTAS", "DESCRICAO"}, std::pair{"USUARIOS", "LOGIN"}, std::pair{"VENDEDORES", "NOME"}})
        for (const auto &[codigo, texto] : nomes)
            teste::InserirMinimo(*c, QString::fromLatin1(tabela), {{QStringLiteral("CODIGO"), codigo}, {QString::fromLatin1(nome), texto}},
                                 QStringLiteral("N"));
    c->commit();

    // One object serves all the combinations below, so it must also notice a changed filter and
    // not answer with the rows of the previous one.
    TPaginasSat memoria;
    TFiltroSat f = novembro();
    // Ten columns, nine texts and two directions: 180 combinations. A new column needs this limit
    // raised, or it goes unchecked.
    for (int idx = 0; idx < 10; ++idx)
        for (const char *texto : {"", "1", "10", "2", "3526", "12", "10,5", "abc", "A"})
            for (const char *ordem : {" ASC", " DESC"}) {
                f.Idx = idx;
                f.Pesquisa = QString::fromLatin1(texto);
                f.Ordem = QString::fromLatin1(ordem);
                EXPECT_EQ(paginas(f, &memoria), codigos(f)) << idx << " '" << texto << "'" << ordem;
            }

    f.Idx = csChave;
    f.Pesquisa.clear();
    const QList<int> antes = paginas(f, &memoria);
    cupom(37, "T", "1", 200, "1.00", QDate(2026, 11, 20), QStringLiteral("<CFe/>"));
    // The new coupon fits the filter but is not shown, because the same filter is answered from
    // the rows already read. Whoever needs fresh data has to call Esquecer() first.
    EXPECT_EQ(paginas(f, &memoria), antes) << "the set read once";
    memoria.Esquecer();
    EXPECT_EQ(paginas(f, &memoria), codigos(f));
    // Makes sure the new coupon really belongs to the list, otherwise the two comparisons above
    // would prove nothing.
    EXPECT_TRUE(codigos(f).contains(37));
}

TEST_F(ListaSat, MonthPackage)
{
    QTemporaryDir pasta;
    // The company's number is given with punctuation and reduced to its digits for the folder
    // name.
    const QString mes = PastaDoMes(pasta.path(), QStringLiteral("11.111.111/1111-11"), QDate(2026, 11, 1));
    EXPECT_TRUE(mes.endsWith(QStringLiteral("/CFe/Remessa/11111111111111/202611")));
    // The zip lies beside the month's folder and not inside it, so it cannot become part of its
    // own contents.
    EXPECT_EQ(ArquivoZip(pasta.path(), QStringLiteral("11111111111111"), QDate(2026, 11, 1)), mes + QStringLiteral(".zip"));
    EXPECT_EQ(AssuntoDoEmail(QDate(2026, 11, 1)), QStringLiteral("XML SAT REF.202611"));

    // Gives the refusal as "title / message", or an empty string when the period may be exported.
    auto recusa = [&](const QDate &de, const QDate &ate) {
        try {
            ConferirExportacao(*c, 1, de, ate);
        } catch (const ErroExportacaoSat &e) {
            return e.Titulo() + QStringLiteral(" / ") + e.Mensagem();
        }
        return QString();
    };
    EXPECT_EQ(recusa(QDate(2026, 11, 1), QDate(2026, 12, 1)), QStringLiteral("Atenção / Período Inválido"));
    // January to January, but of different years: comparing the month number alone would let this
    // through.
    EXPECT_EQ(recusa(QDate(2026, 1, 15), QDate(2027, 1, 20)), QStringLiteral("Atenção / Período Inválido"));
    // Coupon 5, still in state "O", is what blocks October.
    EXPECT_EQ(recusa(QDate(2026, 10, 1), QDate(2026, 10, 31)),
              QStringLiteral("Atenção / Existem SATs não enviados!\r\nNão é Possível Continuar!"));
    EXPECT_EQ(recusa(QDate(2026, 11, 1), QDate(2026, 11, 30)), QString());

    const QStringList arquivos = GravarXmlsDoMes(*c, 1, QDate(2026, 11, 1), QDate(2026, 11, 30), mes);
    // Coupons 1, 2 and 3 and the cancelled 4; coupon 6 belongs to the other company.
    ASSERT_EQ(arquivos.size(), 4);
    QFile f4(QDir(mes).filePath(QStringLiteral("35261111111111111111599000040190000000000004.xml")));
    ASSERT_TRUE(f4.open(QIODevice::ReadOnly));
    EXPECT_EQ(f4.readAll(), QByteArray("<CFeCanc>4</CFeCanc>")) << "a cancelled coupon from its cancellation, unchanged";
    QFile f1(QDir(mes).filePath(QStringLiteral("35261111111111111111599000040190000000000001.xml")));
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly));
    EXPECT_EQ(f1.readAll(), QByteArray("<CFe>1</CFe>"));

    // The list of the period from our template, beside the XML files (not in the zip).
    const QString programa = QDir(pasta.path()).filePath(QStringLiteral("programa"));
    // The template is looked up under Relatorio in the program's folder, so a temporary program
    // folder is set up with it.
    QDir().mkpath(programa + QStringLiteral("/Relatorio"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VAREJO_RELATORIO_SAT), programa + QStringLiteral("/Relatorio/RelSat.xml")));
    GerarListaPdf(*c, 1, QDate(2026, 11, 1), QDate(2026, 11, 30), programa, mes);
    QFile pdf(QDir(mes).filePath(QStringLiteral("Lista SAT.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    const QString zip = ArquivoZip(pasta.path(), QStringLiteral("11111111111111"), QDate(2026, 11, 1));
    // The PDF is already in the folder at this point, so the count of four below also shows that
    // only the XML files are packed.
    CompactarMes(mes, zip);
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    // The contents are checked only where the unzip command exists and succeeds; elsewhere this
    // part is skipped without failing.
    if (unzip.waitForFinished(10000) && unzip.exitCode() == 0) {
        QStringList nomes = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(nomes.size(), 4);
        for (const QString &n : nomes)
            EXPECT_TRUE(n.endsWith(QStringLiteral(".xml")) && !n.contains(QLatin1Char('/'))) << qPrintable(n);
    }

    // A coupon without XML stops the package with its number; the files before it stay.
    c->execute(QStringLiteral("UPDATE NFCE_MASTER SET XML = NULL WHERE CODIGO = 3"));
    c->commit();
    // The folder is removed so that the files counted at the end can only come from the run that
    // fails.
    QDir(mes).removeRecursively();
    try {
        GravarXmlsDoMes(*c, 1, QDate(2026, 11, 1), QDate(2026, 11, 30), mes);
        // Reached only if the export did not stop.
        ADD_FAILURE();
    } catch (const ErroExportacaoSat &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("ERRO XML não encontrado NFCe.3"));
    }
    EXPECT_EQ(QDir(mes).entryList(QDir::Files).size(), 3) << "the cancelled 4, then 1 and 2, written before it";
}

TEST_F(ListaSat, PackageMailedToTheAccountant)
{
    QTemporaryDir pasta;
    const QString mes = PastaDoMes(pasta.path(), QStringLiteral("11111111111111"), QDate(2026, 11, 1));
    const QString zip = ArquivoZip(pasta.path(), QStringLiteral("11111111111111"), QDate(2026, 11, 1));
    // The mail takes the company's trade name from this table, so it must hold just the row
    // inserted here.
    c->execute(QStringLiteral("DELETE FROM EMPRESA"));
    teste::InserirMinimo(*c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("BOA VISTA")}},
                         QStringLiteral("N"));
    c->commit();
    // The fake server presents a test certificate; its authority has to be known to the client
    // before the first connection, or the TLS handshake would fail.
    TEnvioSMTP::DefinirCadeiaCertificados(fakes::certificadosTeste().caPem);
    fakes::FakeSmtp fake(fakes::FakeSmtp::Modo::TlsImplicito);
    TConfigSMTP config;
    config.Host = QStringLiteral("127.0.0.1");
    config.Porta = QString::number(fake.porta());
    config.Usuario = QStringLiteral("loja@exemplo.com.br");
    config.Senha = QStringLiteral("abcdefghijklmnop");
    // Must match the fake's mode: with implicit TLS the encryption starts at once, before any SMTP
    // command.
    config.Modo = TModoSMTP::msSSL;
    auto recusa = [&](const QString &email) {
        try {
            EnviarPacoteAoContador(*c, 1, config, email, zip, mes, QDate(2026, 11, 1));
        } catch (const ErroExportacaoSat &e) {
            return e.Titulo() + QStringLiteral(" / ") + e.Mensagem();
        }
        return QString();
    };
    // An address made only of blanks counts as missing.
    EXPECT_EQ(recusa(QStringLiteral("  ")), QStringLiteral("Falta preencher / Informe E-mail do Contador!"));
    // The address is now valid, but the zip has not been made yet. Both refusals must come before
    // the network is touched, which the connection count confirms.
    EXPECT_EQ(recusa(QStringLiteral("contador@example.com")), QStringLiteral("Nada encontrado / Arquivo não existe"));
    EXPECT_EQ(fake.conexoes(), 0) << "refused before connecting";

    GravarXmlsDoMes(*c, 1, QDate(2026, 11, 1), QDate(2026, 11, 30), mes);
    CompactarMes(mes, zip);
    QStringList passos;
    EnviarPacoteAoContador(*c, 1, config, QStringLiteral("Contador@Example.com"), zip, mes, QDate(2026, 11, 1),
                           [&](TEtapaEmail e) { passos << QString::number(PassoDoEmail(e)); });
    const auto m = fake.mensagens();
    ASSERT_EQ(m.size(), 1u);
    // The address was typed with capitals and is delivered in lower case.
    EXPECT_EQ(m[0].para, QStringList{QStringLiteral("contador@example.com")});
    EXPECT_TRUE(m[0].dados.contains("XML SAT REF.202611"));
    EXPECT_TRUE(m[0].dados.contains("BOA VISTA"));
    EXPECT_TRUE(m[0].dados.contains("202611.zip"));
    EXPECT_FALSE(passos.isEmpty());

    fake.recusaLogin(true);
    // A failure of the mail itself arrives as ErroEmail, not as the ErroExportacaoSat of the
    // earlier checks, so a caller has to handle both.
    EXPECT_THROW(EnviarPacoteAoContador(*c, 1, config, QStringLiteral("contador@example.com"), zip, mes, QDate(2026, 11, 1)), ErroEmail);
}

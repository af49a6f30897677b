// Goods entry from a supplier's XML over a migrated database: the checks of the file, staging,
// linking, entry cost, new products and finishing.
#include "purchases/EntradaXml.h"
#include "products/ClassificacaoTributaria.h"

#include "catalogue/DMEstoque.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"
#include "dfe/Assinador.h"
#include "dfe/LeitorNFe.h"
#include "tests/core/cash/Apoio.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace db {
// It has to live in the namespace of Decimal, where googletest finds it by argument-dependent
// lookup. Failed comparisons then print the number instead of raw bytes.
inline void PrintTo(const Decimal &d, std::ostream *os) { *os << d.toString().toStdString(); }
} // namespace db

namespace {

using apoio::D;
using apoio::inserir;
using db::Decimal;
using namespace entrada_xml;

// Builds one note item at 18% ICMS. The defaults, unit UN and no barcode, keep an item out of the
// packaging and barcode rules unless a test asks for them.
fakes::ItemNotaFornecedor item(const char *cProd, const char *xProd, const char *qCom, const char *vUn, const char *uCom = "UN",
                               const char *ean = "SEM GTIN")
{
    fakes::ItemNotaFornecedor i;
    i.cProd = QString::fromUtf8(cProd);
    i.xProd = QString::fromUtf8(xProd);
    i.qCom = D(qCom);
    i.vUnCom = D(vUn);
    i.uCom = QString::fromUtf8(uCom);
    i.cEAN = QString::fromUtf8(ean);
    i.pICMS = D("18");
    return i;
}

// Each test gets its own stock module and entry object over the fixture's database. The helpers
// write and read through the fixture's connection, so what they create must be committed before
// the entry uses it.
class Entrada : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        inserir(c(), QStringLiteral("GRUPO"), {{"CODIGO", 5}, {"DESCRICAO", "BEBIDAS"}});
        // Taxes and freight enter the cost and the default margin is 30%; the cost and price
        // figures expected below rest on these two settings unless a test changes them.
        c().execute(QStringLiteral("UPDATE EMPRESA SET NT_COMPRA_IMP_CUSTO = 'S', LUCRO_PADRAO = 30 WHERE CODIGO = 1"));
        c().commit();
        estoque = std::make_unique<TDMEstoque>(*dados);
        e = std::make_unique<TEntradaXml>(*dados, *estoque);
    }
    void TearDown() override
    {
        // The entry holds on to the stock module and both use the fixture's data, so they go in
        // the reverse order of their creation, before the base class takes the database down.
        e.reset();
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    // The standard note, addressed to the company of the fixture. Its three items differ on
    // purpose: A1 is plain, B2 carries a barcode and a packaging marker of 6, and C3 comes in PCT
    // without a barcode.
    fakes::NotaFornecedor nota()
    {
        fakes::NotaFornecedor n;
        n.cnpjDestinatario = QStringLiteral("12345678000190");
        n.itens.push_back(item("A1", "AGUA MINERAL 500ML", "10", "10.00"));
        n.itens.push_back(item("B2", "REFRIGERANTE 2L CX/0006/UN", "2", "30.00", "CX", "7891000100103"));
        n.itens.push_back(item("C3", "SUCO UVA 1L", "5", "4.00", "PCT"));
        return n;
    }
    // Registers a product with zero stock in group 5, the group created in SetUp. The zero balance
    // lets a test compare the final stock directly with the quantity entered.
    void produto(int codigo, const char *descricao, const char *barra, const char *custo = "1.00")
    {
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"DESCRICAO", descricao}, {"CODBARRA", barra},
                                                 {"PR_CUSTO", D(custo)}, {"PR_VENDA", D("9.90")}, {"QTD_ATUAL", D("0")}, {"GRUPO", 5},
                                                 {"UNIDADE", "UN"}, {"SERVICO", "N"}, {"COMPOSICAO", "N"}, {"GRADE", "N"}});
        c().commit();
    }
    // The commit after the read closes the transaction, so that none stays open on this connection
    // between two steps of a test. It would also commit anything a test had left pending.
    int conta(const QString &sql)
    {
        const int n = c().scalar(sql).toInt();
        c().commit();
        return n;
    }
    // NULL and text that is no number both come back as zero.
    Decimal valor(const QString &sql)
    {
        const QVariant v = c().scalar(sql);
        c().commit();
        return v.isNull() ? Decimal() : Decimal::parse(v.toString()).value_or(Decimal());
    }
    // Reads the rows again on each call, so a caller sees the effect of the latest change, and
    // returns a copy. With a repeated supplier code the first row wins. A missing code records a
    // failure and yields an empty row, which lets the test go on.
    TLinhaXml porCodigo(const char *cProd)
    {
        for (const TLinhaXml &l : e->Linhas())
            if (l.CodFornecedor == QLatin1String(cProd))
                return l;
        ADD_FAILURE() << "sem linha " << cProd;
        return {};
    }
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<TEntradaXml> e;
};

TEST(EntradaXmlRegras, CfopDeEntradaEListaDeCfop)
{
    // The first digit moves from the supplier's sale to the shop's purchase (5 to 1, 6 to 2), but
    // the rest may change as well: 5405 becomes 1403, not 1405. An empty result for 5117 means
    // that no entry code is proposed.
    const std::pair<const char *, const char *> casos[] = {{"5405", "1403"}, {"6949", "2949"}, {"5102", "1102"}, {"5117", ""},
                                                           {"6404", "2403"}, {"5910", "1910"}};
    for (const auto &[de, para] : casos)
        EXPECT_EQ(CfopDeEntrada(QString::fromLatin1(de)), QString::fromLatin1(para)) << de;
    // A description of 42 characters fits whole; one of 50 is cut to 41 followed by three points.
    const QString longa = QString(50, u'X');
    EXPECT_EQ(TextoListaCfop(QStringLiteral("1102"), longa), QStringLiteral("1102  ·  ") + QString(41, u'X') + QStringLiteral("..."));
    EXPECT_EQ(TextoListaCfop(QStringLiteral("1102"), QString(42, u'Y')), QStringLiteral("1102  ·  ") + QString(42, u'Y'));
}

TEST_F(Entrada, ArquivosRecusadosComOMotivoSemMexerNoStaging)
{
    // A good note is staged first, so that a refused file has something to destroy if it touches
    // the staging too early.
    e->LerXml(fakes::notaFornecedor(nota()));
    const int antes = e->Itens();
    ASSERT_EQ(antes, 3);
    // Files are given as functions and built inside the loop. Each differs from the good note in
    // one respect, and trecho is the part of the message that tells the operator why.
    struct Caso {
        const char *nome;
        std::function<QByteArray()> arquivo;
        const char *trecho;
    } casos[] = {
        {"outro CNPJ", [&] { auto n = nota(); n.cnpjDestinatario = QStringLiteral("99888777000166"); return fakes::notaFornecedor(n); },
         "destinada a outro CNPJ"},
        {"sem assinatura", [&] { auto n = nota(); n.assinar = false; return fakes::notaFornecedor(n); }, "protocolo"},
        {"sem protocolo", [&] { auto n = nota(); n.protocolo = false; return fakes::notaFornecedor(n); }, "protocolo de autorização"},
        {"denegada", [&] { auto n = nota(); n.cStat = QStringLiteral("110"); return fakes::notaFornecedor(n); }, "cStat 110"},
        {"duas notas",
         [&] {
             // The same note twice still counts as two: the count is of notes in the file, not of
             // different keys.
             QByteArray a = fakes::notaFornecedor(nota());
             return QByteArray("<lote>") + a + a + QByteArray("</lote>");
         },
         "O arquivo traz 2 notas; leia uma de cada vez."},
        {"adulterada",
         [&] {
             // The text is changed after signing, so the digest in the signature no longer matches
             // the content, though the XML remains well formed.
             QByteArray a = fakes::notaFornecedor(nota());
             a.replace("AGUA MINERAL", "AGUA MINERAX");
             return a;
         },
         "assinatura"},
        {"sem NF-e", [] { return QByteArray("<html/>"); }, "não contém nenhuma NF-e"},
        {"modelo 65", [&] { auto n = nota(); n.modelo = dfe::Modelo::NFCe; return fakes::notaFornecedor(n); }, "modelo 55"},
        {"protocolo de outra chave",
         [&] {
             // The protocol is present and complete but authorises another key, so finding a
             // protocol is not enough: its key must be the note's.
             auto n = nota();
             n.chaveDoProtocolo = QString(44, u'3');
             return fakes::notaFornecedor(n);
         },
         "protocolo de autorização é de outra nota"},
        {"duas notas com prefixo",
         [&] {
             // With a namespace prefix on the element the two notes must still be counted, which a
             // plain search for the unprefixed tag would miss.
             QByteArray a = fakes::notaFornecedor(nota());
             a.replace("<NFe ", "<x:NFe ").replace("</NFe>", "</x:NFe>");
             return QByteArray("<lote>") + a + a + QByteArray("</lote>");
         },
         "O arquivo traz 2 notas; leia uma de cada vez."},
    };
    for (const Caso &k : casos) {
        // Another exception type would leave the loop and fail the test: a refusal has to arrive
        // as ErroEntrada, with a text meant for the operator.
        try {
            e->LerXml(k.arquivo());
            ADD_FAILURE() << k.nome << " aceito";
        } catch (const ErroEntrada &x) {
            EXPECT_TRUE(x.Texto.contains(QString::fromUtf8(k.trecho))) << k.nome << ": " << x.Texto.toStdString();
        }
        // The earlier note's rows are still there, so the file is refused before the staging is
        // replaced.
        EXPECT_EQ(e->Itens(), antes) << k.nome;
    }
}

TEST_F(Entrada, FornecedorNovoUnidadeCepEReleitura)
{
    auto n = nota();
    n.itens.push_back(item("D4", "RACAO 15KG", "1", "89.90", "SACO"));
    e->LerXml(fakes::notaFornecedor(n));
    // The supplier is not registered yet, so reading the note creates it: CNPJ with punctuation,
    // supplier as its single role and the CEP with its leading zero.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CNPJ = '11.222.333/0001-81' AND FORN = 'S' AND CLI = 'N' AND FAB = 'N' "
                                   "AND FUN = 'N' AND ADM = 'N' AND TRAN = 'N' AND CEP = '01001000'")),
              1);
    const TCabecalhoXml h = e->Cabecalho();
    EXPECT_EQ(h.Cfop, QStringLiteral("2102"));   // SP supplier, SC company
    // A unit unknown to the register is added with its own code as the description.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM UNIDADE WHERE CODIGO = 'CX' AND DESCRICAO = 'CX'")), 1);
    EXPECT_EQ(porCodigo("C3").UndE, QStringLiteral("PCT"));   // the note's unit kept whole
    // Longer than the sale side's 3: kept whole on the note's side, "UN" proposed for the sale.
    EXPECT_EQ(porCodigo("D4").UndE, QStringLiteral("SACO"));
    EXPECT_EQ(porCodigo("D4").UndS, QStringLiteral("UN"));
    // The four-letter unit is not shortened into a new one either: SACO must leave no SA or SAC
    // behind in the register.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM UNIDADE WHERE CODIGO STARTING WITH 'SA'")), 0);
    // Re-reading replaces: same rows, one supplier.
    e->LerXml(fakes::notaFornecedor(n));
    EXPECT_EQ(e->Itens(), 4);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM XML_MASTER")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE FORN = 'S'")), 1);
}

TEST_F(Entrada, FornecedorGuardadoSemPontuacaoEEstadoDaEmpresa)
{
    // This supplier is stored with digits alone, while a supplier created by the entry gets
    // punctuation. The search has to match both forms, or the note would create a duplicate.
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 300}, {"RAZAO", "DISTRIBUIDORA"}, {"CNPJ", "11222333000181"}, {"FORN", "S"}, {"UF", "SC"}});
    c().commit();
    auto n = nota();
    n.uf = QStringLiteral("SC");
    e->LerXml(fakes::notaFornecedor(n));
    EXPECT_EQ(e->Cabecalho().Fornecedor, 300);
    // Supplier and company are now in the same state, so the entry code starts with 1 instead of
    // 2.
    EXPECT_EQ(e->Cabecalho().Cfop, QStringLiteral("1102"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA")), 1);
}

TEST_F(Entrada, VinculosFatorECst)
{
    // The higher code is inserted first, so taking the lowest code cannot be confused with taking
    // the first one registered.
    produto(20, "REFRIGERANTE COLA", "7891000100103");
    produto(12, "REFRIGERANTE COLA B", "7891000100103");
    produto(30, "SUCO UVA 1L", "SEM GTIN");
    auto n = nota();
    // CST 00 means fully taxed, which a zero rate contradicts; the row is staged as 041 instead.
    // D4 keeps its 18% and stays 000, which shows that the rate makes the difference.
    n.itens[0].pICMS = D("0");   // CST 00 with ICMS 0
    n.itens.push_back(item("D4", "CERVEJA LATA", "24", "3.00", "UN", "SEM GTIN"));
    const TResultadoLeitura lida = e->LerXml(fakes::notaFornecedor(n));
    // The description match is held for the operator's decision.
    ASSERT_EQ(lida.SoPorDescricao.size(), 1u);
    // The pair joins the staged row to the candidate product. The row itself stays unlinked until
    // the operator accepts, hence product 0 for C3 below.
    EXPECT_EQ(lida.SoPorDescricao[0], std::make_pair(porCodigo("C3").Codigo, 30));
    EXPECT_EQ(lida.PorBarras, 1);
    EXPECT_EQ(porCodigo("A1").CstIcms, QStringLiteral("041"));
    EXPECT_EQ(porCodigo("D4").CstIcms, QStringLiteral("000"));
    // Barcode shared by two products: the lowest code; SEM GTIN never by barcode, but by description.
    EXPECT_EQ(porCodigo("B2").Produto, 12);
    EXPECT_EQ(porCodigo("C3").Produto, 0);
    EXPECT_EQ(porCodigo("A1").Produto, 0);   // "SEM GTIN" on both sides is no match
    // CX/0006/UN: a suggested factor of 6.
    const TLinhaXml b = porCodigo("B2");
    // The note has 2 CX and the name says 6 in each, so 12 units would enter.
    EXPECT_EQ(b.QuantS, D("6"));
    EXPECT_EQ(b.QtdTotal, D("12"));
    EXPECT_EQ(b.Flag, QStringLiteral("F"));

    // Link memory at finishing: linked all, then the next note restores factor and link.
    e->Vincular(porCodigo("C3").Codigo, 30);
    // AlterarValor answers true when it has changed something. The new factor of 12 is what the
    // next note of this supplier has to bring back.
    EXPECT_GT(e->AlterarValor(porCodigo("C3").Codigo, QStringLiteral("QUANT_S"), D("12")), false);
    // Created after the note was read, so no automatic match can have found it. Two supplier codes
    // are then linked to it by hand, which prepares the unlinking at the end.
    produto(40, "AGUA MINERAL 500ML X", "SEM GTIN");
    e->Vincular(porCodigo("A1").Codigo, 40);
    e->Vincular(porCodigo("D4").Codigo, 40);
    // A linked row takes the product's description: it is the product's and needs no check.
    EXPECT_EQ(porCodigo("D4").DescricaoLocal, QStringLiteral("AGUA MINERAL 500ML X"));
    EXPECT_EQ(porCodigo("D4").Checar, QStringLiteral("N"));
    EXPECT_EQ(porCodigo("C3").Checar, QStringLiteral("N"));
    e->Finalizar();
    // Another number makes it another note, but the supplier and its item codes are the same, and
    // these are what the remembered links go by.
    e->LerXml(fakes::notaFornecedor([&] { auto m = n; m.numero = 1001; return m; }()));
    const TLinhaXml c3 = porCodigo("C3");
    EXPECT_EQ(c3.Produto, 30);
    EXPECT_EQ(c3.QuantS, D("12"));
    // 5 PCT with the remembered factor of 12 give 60 units, and the line's 20.00 spread over them
    // gives a unit price of 0.333333.
    EXPECT_EQ(c3.QtdTotal, D("60"));
    EXPECT_EQ(c3.PrecoS, D("20.00").divided(D("60"), 6));

    // A remembered product deleted: the item enters unlinked.
    c().execute(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO = 30"));
    c().commit();
    e->LerXml(fakes::notaFornecedor([&] { auto m = n; m.numero = 1002; return m; }()));
    EXPECT_EQ(porCodigo("C3").Produto, 0);

    // Unlinking removes every remembered link of the supplier to that product (two codes to 40).
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM XMLPRODUTO WHERE ID_PRODUTO_LOCAL = 40")), 2);
    // A1 and D4 were both remembered for product 40. Unlinking A1 forgets D4's link too, so the
    // count falls from 2 to 0.
    e->Desvincular(porCodigo("A1").Codigo);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM XMLPRODUTO WHERE ID_PRODUTO_LOCAL = 40")), 0);
    EXPECT_EQ(porCodigo("A1").Produto, 0);
}

TEST_F(Entrada, CustoComFreteDaLinhaEDaNota)
{
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = QStringLiteral("12345678000190");
    auto a = item("A1", "AGUA MINERAL 500ML", "10", "10.00");
    // A1 brings its own freight: (100.00 + 5.00) ÷ 10 = 10.50. It therefore takes no share of the
    // freight given for the note.
    a.vFrete = D("5.00");
    n.itens.push_back(a);
    n.itens.push_back(item("B2", "SUCO", "10", "20.00"));
    n.itens.push_back(item("C3", "CHA", "10", "10.00"));
    n.vFreteNota = D("30.00");
    e->LerXml(fakes::notaFornecedor(n));
    TLinhaXml l = porCodigo("A1");
    EXPECT_EQ(l.PrecoCusto, D("10.5000"));
    // PrMargem is how far the cost lies above the invoiced price: 10.50 over 10.00 is 5%.
    EXPECT_EQ(l.PrMargem, D("5.00"));
    // The header's 30,00 spread over the lines without freight, by value: 20 and 10.
    EXPECT_EQ(porCodigo("B2").PrecoCusto, D("22.0000"));
    EXPECT_EQ(porCodigo("C3").PrecoCusto, D("11.0000"));
    // Unlinked line: the company's default margin (30%).
    EXPECT_EQ(porCodigo("C3").PrVenda, D("14.30"));
    // Typing the same value back does nothing; a sale price recomputes the margin.
    EXPECT_FALSE(e->AlterarValor(l.Codigo, QStringLiteral("PR_VENDA"), l.PrVenda + D("0.00001")));
    EXPECT_TRUE(e->AlterarValor(l.Codigo, QStringLiteral("PR_VENDA"), D("21.00")));
    // 21.00 is twice the cost of 10.50, a margin of 100%.
    EXPECT_EQ(porCodigo("A1").PrSugestao, D("100.00"));

    c().execute(QStringLiteral("UPDATE EMPRESA SET NT_COMPRA_IMP_CUSTO = 'N' WHERE CODIGO = 1"));
    c().commit();
    // The note is read again because the cost is worked out at reading. With the setting off, the
    // freight stays out and the cost equals the invoiced price.
    e->LerXml(fakes::notaFornecedor(n));
    EXPECT_EQ(porCodigo("A1").PrecoCusto, D("10.0000"));
    EXPECT_EQ(porCodigo("A1").PrMargem, D("0.00"));
}

TEST_F(Entrada, BonificacaoPorLoteSobreviveAReabrir)
{
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = QStringLiteral("12345678000190");
    // A1 comes twice, 10 units paid and 2 as a bonus, and the two lines form one lot. Z9 comes as
    // a gift alone, with no paid line to share a cost with.
    n.itens.push_back(item("A1", "AGUA", "10", "10.00"));
    auto b = item("A1", "AGUA BONIFICADA", "2", "10.00");
    b.CFOP = QStringLiteral("5910");
    n.itens.push_back(b);
    auto so = item("Z9", "BRINDE", "3", "1.00");
    so.CFOP = QStringLiteral("5910");
    n.itens.push_back(so);
    for (const char *modo : {"R", "I", "D"}) {
        // Taxes and freight are kept out of the cost so that the bonus mode alone decides the
        // figure.
        c().execute(QStringLiteral("UPDATE EMPRESA SET CUSTEIO_BONIFICACAO = '%1', NT_COMPRA_IMP_CUSTO = 'N' WHERE CODIGO = 1").arg(QLatin1String(modo)));
        c().commit();
        const TResultadoLeitura r = e->LerXml(fakes::notaFornecedor(n));
        EXPECT_EQ(r.BonifItens, 2);
        // Spread over the lot, 100.00 ÷ 12 = 8.3333. Ignoring the bonus gives 100.00 ÷ 10, and the
        // document mode keeps the line's own price; both are 10.0000.
        const Decimal esperado = QLatin1String(modo) == QLatin1String("R") ? D("8.3333") : D("10.0000");
        EXPECT_EQ(porCodigo("A1").PrecoCusto, esperado) << modo;
        // A gift has no paid cost to build a price on, so none is proposed, whatever the mode.
        EXPECT_EQ(porCodigo("Z9").PrVenda, D("0.00")) << modo;
        // Reopened: the bundles come back, a recomputation keeps the bundle cost.
        TEntradaXml outra(*dados, *estoque);
        // A second object has nothing in memory from the reading and must rebuild the lots from
        // the staging. If it did not, the recalculation would treat A1 as a line by itself and
        // lose 8.3333 in mode R.
        outra.Abrir();
        outra.RecalcularLinha(porCodigo("A1").Codigo, 2);
        EXPECT_EQ(porCodigo("A1").PrecoCusto, esperado) << modo;
    }
}

TEST_F(Entrada, FinalizaComCaixasEmUnidadesERefinalizaSemDobrar)
{
    produto(20, "REFRIGERANTE COLA", "7891000100103");
    produto(30, "AGUA", "SEM GTIN");
    produto(31, "SUCO", "SEM GTIN");
    auto n = nota();
    // The tax quantity outweighs the marker in the name: 24 ÷ 2 = 12 replaces the 6 of CX/0006/UN.
    n.itens[1].qTrib = D("24");
    n.itens[1].uTrib = QStringLiteral("UN");   // 2 CX invoiced as 24 UN: exact 12
    e->LerXml(fakes::notaFornecedor(n));
    e->Vincular(porCodigo("A1").Codigo, 30);
    e->Vincular(porCodigo("C3").Codigo, 31);
    // B2 was linked by its barcode at reading and the other two by hand, so no row is left without
    // a product before finishing.
    ASSERT_EQ(e->SemVinculo(), 0);
    e->DefinirDataEntrada(QDate::currentDate().addDays(-2));
    const int compra = e->Finalizar();
    // Stock and purchase are kept in sale units: 2 CX become 24 units, and 30.00 per CX becomes
    // 2.50 per unit.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND FK_PRODUTO = 20").arg(compra)), D("24"));
    EXPECT_EQ(valor(QStringLiteral("SELECT VL_UNITARIO FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND FK_PRODUTO = 20").arg(compra)), D("2.5"));
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 20")), D("24"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND DTENTRADA = DATEADD(-2 DAY TO CURRENT_DATE) AND LEUXML = 'S'").arg(compra)), 1);
    // One stock movement for each of the three items, tied to the purchase by its number in the
    // text of TRANSACAO.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE TRANSACAO = 'COMPRA %1'").arg(compra)), 3);
    // Finished again while open: the same purchase, stock as if entered once.
    EXPECT_EQ(e->Finalizar(), compra);
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 20")), D("24"));
    // Once finished it is refused.
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'F' WHERE ID = %1").arg(compra));
    c().commit();
    // Status F closes the purchase. The staging is still there, so the refusal has to come from
    // the purchase found for this note.
    try {
        e->Finalizar();
        ADD_FAILURE() << "finalizou de novo";
    } catch (const ErroEntrada &x) {
        EXPECT_TRUE(x.Texto.contains(QStringLiteral("Já existe uma compra")));
    }
    // A cancelled one is history: a new purchase beside it.
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'C' WHERE ID = %1").arg(compra));
    c().commit();
    EXPECT_NE(e->Finalizar(), compra);
}

// A failure anywhere in the items, forced before an item or raised by the database inside a
// block of items, rolls the whole finishing back and names the item.
TEST_F(Entrada, FalhaNoMeioDaFinalizacaoNaoDeixaNada)
{
    produto(30, "AGUA", "SEM GTIN");
    produto(31, "SUCO", "SEM GTIN");
    // Itens is the size of the note and falha the item that fails, counted from 1. Three cases:
    // the last item of a short note, an item deep inside a long one, and an error raised by the
    // database itself.
    struct Caso {
        int itens, falha;
        bool doBanco;
    } casos[] = {{3, 3, false}, {420, 400, false}, {40, 20, true}};
    for (const Caso &k : casos) {
        fakes::NotaFornecedor n;
        n.cnpjDestinatario = QStringLiteral("12345678000190");
        for (int i = 1; i <= k.itens; ++i)
            n.itens.push_back(item(qPrintable(QStringLiteral("I%1").arg(i)), qPrintable(QStringLiteral("ITEM %1").arg(i)), "2", "1.50"));
        e->LerXml(fakes::notaFornecedor(n));
        // Taken before the links are changed, to find the row code of the item that must fail;
        // falha counts from 1 and the vector from 0.
        const std::vector<TLinhaXml> linhas = e->Linhas();
        // All the rows are linked straight in the table, which spares hundreds of calls to
        // Vincular.
        c().execute(QStringLiteral("UPDATE XML_DETAIL SET ID_PRODUTO_LOC = 30"));
        // The database refuses the item: its product's balance would overflow.
        if (k.doBanco)
            c().execute(QStringLiteral("UPDATE XML_DETAIL SET ID_PRODUTO_LOC = 31 WHERE CODIGO = %1").arg(linhas[size_t(k.falha - 1)].Codigo));
        c().execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = %1 WHERE CODIGO = 31").arg(k.doBanco ? "9223372036854" : "0"));
        c().commit();
        // The hook runs before an item enters and receives its position from 1. Throwing from it
        // imitates a failure halfway, after earlier items have been handled.
        e->antesDoItem = [&](int i) {
            if (!k.doBanco && i == k.falha)
                throw std::runtime_error("falha forcada");
        };
        try {
            e->Finalizar();
            ADD_FAILURE() << "finalizou " << k.itens;
        } catch (const std::exception &x) {
            // The message must name the failing item even when the database reports the error for
            // a block, and must say that nothing was saved.
            EXPECT_TRUE(QString::fromUtf8(x.what()).contains(QStringLiteral("item %1:").arg(k.falha))) << x.what();
            EXPECT_TRUE(QString::fromUtf8(x.what()).contains(QStringLiteral("Nada foi gravado"))) << x.what();
        }
        // Purchase, items, stock movements, remembered links and balance belong to one
        // transaction, so none of them may keep a trace of the items before the failure.
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM COMPRA")), 0) << k.itens;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS")), 0) << k.itens;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0) << k.itens;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM XMLPRODUTO")), 0) << k.itens;
        EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 30")), D("0")) << k.itens;
        // The staging survives the failure, so the operator can correct the cause and finish
        // without reading the note again.
        EXPECT_EQ(e->Itens(), k.itens);
    }
    // The hook captured the loop's variable by reference, and that variable is gone now. It has to
    // be cleared before Finalizar runs again.
    e->antesDoItem = {};
    c().execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 0 WHERE CODIGO = 31"));
    c().commit();
    // Once the cause is gone the same staging finishes: 40 items of 2 units.
    EXPECT_GT(e->Finalizar(), 0);
    // The last case is still staged: 39 items of 2 units went to product 30 and one to product 31,
    // so the two balances are added, 78 + 2.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 30")) + valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 31")),
              D("80"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE E_S = 'E' AND QTD_A = 2 AND MOTIVO = 'Entrada da nota 1000'")), 40);
}

// The ST values the supplier charged or retained reach the products with the item's barcode
// only when the note is finished, per unit, in the finishing's transaction.
TEST_F(Entrada, ValoresDeStNosProdutosSoAoFinalizar)
{
    // Products 21 and 22 share a barcode so that one item has two products to reach.
    produto(20, "REFRIGERANTE COLA", "7891000100103");
    produto(21, "CERVEJA", "7891000100110");
    produto(22, "OUTRA CERVEJA", "7891000100110");
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = QStringLiteral("12345678000190");
    auto cobrado = item("B2", "REFRIGERANTE 2L", "2", "30.00", "UN", "7891000100103");
    // CST 10 is ST charged on this very note, so the values come from the charged group. CST 60,
    // further down, is ST retained earlier, and its values sit in other fields of the item.
    cobrado.CST = QStringLiteral("10");
    cobrado.vBCST = D("72.00");
    cobrado.pICMSST = D("18.00");
    cobrado.vICMSST = D("2.16");
    n.itens.push_back(cobrado);
    auto retido = item("E5", "CERVEJA LATA", "4", "5.00", "UN", "7891000100110");
    retido.CST = QStringLiteral("60");
    retido.vBCSTRet = D("26.00");
    retido.pST = D("18.00");
    retido.vICMSSubstituto = D("3.60");
    retido.vICMSSTRet = D("1.08");
    n.itens.push_back(retido);
    n.itens.push_back(item("A1", "AGUA", "1", "2.00"));
    e->LerXml(fakes::notaFornecedor(n));
    const QString st = QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE PST_RET = 18");
    EXPECT_EQ(conta(st), 0);   // staging leaves the products alone
    // The third item needs a product too, since the note is finished with no row unlinked. It
    // carries no ST values.
    produto(30, "AGUA", "SEM GTIN");
    e->Vincular(porCodigo("A1").Codigo, 30);
    ASSERT_EQ(e->SemVinculo(), 0);
    e->Finalizar();
    // The four columns are joined in SQL, where one NULL makes the whole text NULL. A match
    // therefore proves that all four were written.
    auto colunas = [&](int p) {
        return c().scalar(QStringLiteral("SELECT PST_RET || '|' || VICMS_SUBSTITUTO || '|' || VBCSTRET || '|' || VICMSSTRET FROM PRODUTO "
                                         "WHERE CODIGO = %1").arg(p)).toString();
    };
    // CST 10: vICMS 10.80 ÷ 2, vBCST 72 ÷ 2, vICMSST 2.16 ÷ 2.
    EXPECT_EQ(colunas(20), QStringLiteral("18.00|5.40|36.00|1.08"));
    // CST 60 on both products with that barcode: 3.60 ÷ 4, 26 ÷ 4, 1.08 ÷ 4.
    EXPECT_EQ(colunas(21), QStringLiteral("18.00|0.90|6.50|0.27"));
    EXPECT_EQ(colunas(22), colunas(21));
    c().commit();
}

// A product of variants moves both its balance and the chosen variant row, and a second
// finishing of the open purchase takes both back before entering them again.
TEST_F(Entrada, LinhaDeGradeMovidaNaFinalizacao)
{
    // Inserted by hand because the produto helper registers goods without variants. Product and
    // variant both start at 1, so a movement that replaced the balance instead of adding would
    // show.
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 60}, {"EMPRESA", 1}, {"DESCRICAO", "CAMISETA"}, {"QTD_ATUAL", D("1")}, {"SERVICO", "N"},
                                             {"COMPOSICAO", "N"}, {"GRADE", "S"}});
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 31}, {"FK_PRODUTO", 60}, {"TAMANHO", "M"}, {"QTD", D("1")}});
    c().commit();
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = QStringLiteral("12345678000190");
    n.itens.push_back(item("T1", "CAMISETA M", "3", "20.00"));
    e->LerXml(fakes::notaFornecedor(n));
    // The third argument picks the variant; product 60 alone would not say which size has arrived.
    e->Vincular(porCodigo("T1").Codigo, 60, 31);
    // Both rounds must end at 1 + 3 = 4. If the second one did not take the first entry back, it
    // would reach 7.
    for (int vez = 1; vez <= 2; ++vez) {
        e->Finalizar();
        EXPECT_EQ(valor(QStringLiteral("SELECT QTD FROM PRODUTO_GRADE WHERE CODIGO = 31")), D("4")) << vez;
        EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 60")), D("4")) << vez;
    }
    // The reversal leaves its own exit movement of 3 units, once: the first finishing had nothing
    // to take back.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE E_S = 'S' AND TRANSACAO STARTING WITH 'REPROC.COMPRA' "
                                   "AND MOTIVO = 'Refinalizacao da nota 1000' AND QTD_A = 3")),
              1);
}

// The margin that proposes a price: the product's own, else the company's default.
TEST_F(Entrada, MargemDoProdutoSenaoDaEmpresa)
{
    produto(20, "COM MARGEM", "SEM GTIN");
    produto(21, "SEM MARGEM", "SEM GTIN");
    // A margin of zero counts as no margin, so product 21 gets the company's 30. Code 0 stands for
    // a row without a product and gets the same.
    c().execute(QStringLiteral("UPDATE PRODUTO SET MARGEM = IIF(CODIGO = 20, 50, 0)"));
    c().commit();
    const std::pair<int, const char *> casos[] = {{20, "50"}, {21, "30"}, {0, "30"}};
    for (const auto &[p, m] : casos)
        EXPECT_EQ(e->MargemPadrao(p), D(m)) << p;
}

// A company without its class of the reform is told once, before "Cad. Todos" registers anything;
// a class without its code takes the code of the official table. While the official table is
// empty (a new database) there is no class to choose, and nothing is asked.
TEST_F(Entrada, CadastrarTodosSemOPadraoDaReformaAvisaAntesDeCadastrar)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = NULL, CST_IBS_CBS = NULL, ATIVAR_REFORMA = TRUE WHERE CODIGO = 1"));
    c().execute(QStringLiteral("DELETE FROM CCLASSTRIB_OFICIAL"));
    c().commit();
    {
        // With no official classes there is nothing to choose from, so falta stays empty although
        // the company has set nothing, and the built-in default is returned.
        const produtos::TPadraoReformaEmpresa vazio = produtos::PadraoReformaEmpresa(c(), 1);
        EXPECT_TRUE(vazio.falta.isEmpty()) << vazio.falta.toStdString();
        EXPECT_EQ(vazio.cClassTrib, QStringLiteral("000001"));   // the product form's default
        EXPECT_EQ(vazio.cstIbsCbs, QStringLiteral("000"));
    }
    // One official class is enough to make the company's choice necessary.
    inserir(c(), QStringLiteral("CCLASSTRIB_OFICIAL"), {{"CCLASSTRIB", "000001"}, {"CST_IBSCBS", "000"}, {"DINIVIG", QDate(2026, 1, 1)}});
    c().commit();
    e->LerXml(fakes::notaFornecedor(nota()));
    const int antes = conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO"));
    try {
        // The two callbacks stand for the operator: the first chooses what to do with existing
        // products, the second answers for a single row. Neither can supply the missing class, so
        // the run has to stop with an error.
        e->CadastrarTodos([] { return 0; }, [](const QString &) { return false; });
        ADD_FAILURE() << "registered without the company's class";
    } catch (const std::exception &x) {
        EXPECT_TRUE(QString::fromUtf8(x.what()).contains(QStringLiteral("\"Reforma Tributária - Padrão para Produto Novo\""))) << x.what();
    }
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), antes);

    c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = '000001' WHERE CODIGO = 1"));
    c().commit();
    // The company has a class but still no CST; the 000 comes from the official table's row for
    // 000001.
    const produtos::TPadraoReformaEmpresa p = produtos::PadraoReformaEmpresa(c(), 1);
    EXPECT_TRUE(p.falta.isEmpty()) << p.falta.toStdString();
    EXPECT_EQ(p.cstIbsCbs, QStringLiteral("000"));
}

TEST_F(Entrada, CadastrarTodosComGrupoPorHistoricoERecusaListada)
{
    // This product plays two parts: its NCM and group are the history from which the new rows take
    // their group, and its variant holds the barcode that makes the register refuse B2.
    produto(50, "PRODUTO ANTIGO", "SEM GTIN");
    inserir(c(), QStringLiteral("MARCA"), {{"CODIGO", 3}, {"DESCRICAO", "DIVERSOS"}, {"ATIVO", "S"}});
    inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "22021000"}, {"TIPO", "0"}, {"NACIONALFEDERAL", "10.00"}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = '000001', CST_IBS_CBS = '000' WHERE CODIGO = 1"));
    c().execute(QStringLiteral("UPDATE PRODUTO SET NCM = '22021000', FK_MARCA = 3 WHERE CODIGO = 50"));
    // A product already holding the barcode of item B2 under another description: the register refuses.
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 9}, {"FK_PRODUTO", 50}, {"DESCRICAO", "X"}, {"CODBARRAS", "7891000100103"}});
    c().commit();
    e->LerXml(fakes::notaFornecedor(nota()));
    ASSERT_EQ(e->Linhas()[0].Ncm.toStdString(), "22021000");
    ASSERT_EQ(e->Linhas()[0].Grupo, 0);
    // Starts at -1 so that a zero afterwards proves the call has written it.
    int restantes = -1;
    ASSERT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE TRIM(NCM) = '22021000' AND GRUPO > 0")), 1);
    // The three rows share NCM 22021000, and product 50 lends them its group 5.
    EXPECT_EQ(e->ResolverGruposFaltantes(restantes), 3);   // newest product of the same NCM
    EXPECT_EQ(restantes, 0);
    // As in the program, nobody answers for the register: its refusal goes to the summary with
    // its own reason, and the run neither stops nor leaves an answerer behind.
    TDialogo::RemoverRespondedor();
    int janelas = 0;
    // Counts the windows that would open in front of an operator. The function refers to a local
    // variable, so it is removed as soon as the run ends.
    TDialogo::InstalarJanela([&](const TPedidoDialogo &) {
        ++janelas;
        return TRespostaDialogo::Botao(0);
    });
    const TResumoCadastro r = e->CadastrarTodos([] { return 0; }, [](const QString &) { return false; });
    TDialogo::InstalarJanela({});
    EXPECT_EQ(janelas, 0);
    EXPECT_FALSE(TDialogo::TemRespondedor());
    // The generic sentence would hide the reason; the summary must carry the register's own words.
    EXPECT_FALSE(r.Detalhes.join(u'\n').contains(QStringLiteral("O cadastro recusou o produto."))) << r.Detalhes.join(u'\n').toStdString();
    EXPECT_EQ(r.Cadastrados, 2) << r.Detalhes.join(u'\n').toStdString();
    EXPECT_EQ(r.Recusados, 1);
    // The refused row stays staged without a product, for the operator to settle, while the other
    // two have been registered and linked.
    EXPECT_EQ(e->SemVinculo(), 1);
    EXPECT_TRUE(r.Detalhes.join(u'\n').contains(QStringLiteral("recusado pelo cadastro: REFRIGERANTE"))) << r.Detalhes.join(u'\n').toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE QTD_MIN = 2 AND GRUPO = 5 AND ULTFORN > 0")), 2);
}

// "Cad. Todos" offers the existing products first: "Vincular todos" links every row that has
// one without asking again; "Decidir item a item" asks the choice again at the next such row and
// then the row's own question; the rest are registered (a new product of the same description as
// an existing one is refused by the register, and listed).
TEST_F(Entrada, CadastrarTodosOfereceOProdutoExistente)
{
    inserir(c(), QStringLiteral("MARCA"), {{"CODIGO", 3}, {"DESCRICAO", "DIVERSOS"}, {"ATIVO", "S"}});
    inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "22021000"}, {"TIPO", "0"}, {"NACIONALFEDERAL", "10.00"}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = '000001', CST_IBS_CBS = '000' WHERE CODIGO = 1"));
    c().commit();
    produto(30, "SUCO UVA 1L", "SEM GTIN");
    produto(31, "AGUA MINERAL 500ML", "SEM GTIN");
    // Choice 2 links everything and choice 1 goes item by item. Each row gives the answers, then
    // the expected numbers of links, registrations, item questions and times the choice is asked.
    // A1 and C3 have an existing product, so item by item asks both questions twice.
    struct Caso {
        int escolha;
        bool vincularItem;
        int vinculados, cadastrados, perguntasItem, escolhas;
    } casos[] = {{2, false, 2, 1, 0, 1}, {1, true, 2, 1, 2, 2}, {1, false, 0, 1, 2, 2}};
    for (const Caso &k : casos) {
        // Removes what the previous case registered. Otherwise B2 would find its own product by
        // barcode and the three rows would not start unlinked.
        c().execute(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO > 31"));
        c().commit();
        e->LerXml(fakes::notaFornecedor(nota()));
        EXPECT_EQ(e->SemVinculo(), 3);
        e->AplicarGrupoEmTodosSemGrupo(5);
        int escolhas = 0, perguntas = 0;
        const TResumoCadastro r = e->CadastrarTodos(
            [&] {
                ++escolhas;
                return k.escolha;
            },
            [&](const QString &) {
                ++perguntas;
                return k.vincularItem;
            });
        EXPECT_EQ(escolhas, k.escolhas) << k.escolha;
        EXPECT_EQ(perguntas, k.perguntasItem) << k.escolha;
        EXPECT_EQ(r.Vinculados, k.vinculados) << k.escolha << r.Detalhes.join(u'\n').toStdString();
        EXPECT_EQ(r.Cadastrados, k.cadastrados) << k.escolha << r.Detalhes.join(u'\n').toStdString();
        // B2 is registered in each case, so the rows left over are A1 and C3 when their existing
        // products were declined. The register refuses both for the repeated description, hence
        // the same number in Recusados.
        EXPECT_EQ(e->SemVinculo(), 2 - k.vinculados) << k.escolha;
        EXPECT_EQ(r.Recusados, 2 - k.vinculados) << k.escolha;
        if (k.vinculados == 2)
            EXPECT_EQ(porCodigo("C3").Produto, 30) << k.escolha;
    }
}

} // namespace

namespace {

// Two back offices finish the same supplier note at once, each user from its own staging.
TEST_F(Entrada, DuasRetaguardasLancamANotaUmaVez)
{
    // These products give the three items somewhere to enter: B2 by its barcode, A1 and C3 by the
    // links made in each round.
    produto(20, "REFRIGERANTE COLA", "7891000100103");
    produto(30, "AGUA", "SEM GTIN");
    produto(31, "SUCO", "SEM GTIN");
    // The second back office has its own connection and another user on the same database, so the
    // two finishings meet there and not in shared objects.
    TDados outro;
    outro.Conexao.open(banco.params());
    outro.idEmpresa = 1;
    outro.idUsuario = 8;
    TDMEstoque estoqueB(outro);
    TEntradaXml b(outro, estoqueB);
    // Several rounds give the two threads more chances to overlap in different ways. A new number
    // in each round makes a new key, so earlier purchases do not interfere.
    for (int rodada = 0; rodada < 6; ++rodada) {
        auto n = nota();
        n.numero = 2000 + rodada;
        QString chave;
        const QByteArray xml = fakes::notaFornecedor(n, &chave);
        for (TEntradaXml *x : {e.get(), &b}) {
            x->LerXml(xml);
            for (const TLinhaXml &l : x->Linhas()) {
                if (l.CodFornecedor == QLatin1String("A1"))
                    x->Vincular(l.Codigo, 30);
                if (l.CodFornecedor == QLatin1String("C3"))
                    x->Vincular(l.Codigo, 31);
            }
            ASSERT_EQ(x->SemVinculo(), 0);
        }
        // One slot per thread, written by that thread and read after both have joined, so no lock
        // is needed. Expected refusals and other errors are kept apart.
        int compras[2] = {0, 0};
        QString recusas[2], outros[2];
        // Holds both threads until the second has arrived, so that they enter Finalizar together.
        std::latch largada(2);
        auto finalizar = [&](int i, TEntradaXml *x) {
            largada.arrive_and_wait();
            try {
                compras[i] = x->Finalizar();
            } catch (const ErroEntrada &err) {
                recusas[i] = err.Texto;
            } catch (const std::exception &err) {
                outros[i] = QString::fromUtf8(err.what());
            }
        };
        std::thread ta(finalizar, 0, e.get()), tb(finalizar, 1, &b);
        ta.join();
        tb.join();
        // Losing the race must end in the readable refusal; a database error from the collision
        // would land in outros and fail here.
        EXPECT_EQ(outros[0] + outros[1], QString()) << rodada;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE CHAVE = '%1'").arg(chave)), 1) << rodada;
        const int ganhou = compras[0] > 0 ? compras[0] : compras[1];
        ASSERT_GT(ganhou, 0) << rodada;
        // Both may succeed when the slower one finds the purchase open and finishes it again, but
        // then the number must be the same. Otherwise the loser is told which purchase already
        // holds the note.
        for (int i : {0, 1}) {
            if (compras[i] > 0)
                EXPECT_EQ(compras[i], ganhou) << "an open purchase finished again is the same purchase";
            else
                EXPECT_EQ(recusas[i], QString::fromUtf8("Esta nota já foi lançada na compra %1.").arg(ganhou)) << rodada;
        }
        // A1 brings 10 units per note, so the balance after round 0 is 10 and after round 5 is 60.
        // A double entry would show at once.
        EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 30")), D(QByteArray::number(10 * (rodada + 1)).constData()))
            << "stock entered once, round " << rodada;
    }
    // A purchase cancelled gives the note back: entered again, the key passes to the new one.
    const int velha = int(c().scalar(QStringLiteral("SELECT MAX(ID) FROM COMPRA")).toInt());
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'C' WHERE ID = %1").arg(velha));
    c().commit();
    // The first back office still has the last round's note staged and can finish it without
    // reading it again.
    const int nova = e->Finalizar();
    EXPECT_NE(nova, velha);
    // The cancelled purchase keeps the key in its own row, which serves to find the reservation;
    // that must now point to the new purchase. Here conta returns an ID, not a count.
    EXPECT_EQ(conta(QStringLiteral("SELECT FK_COMPRA FROM COMPRA_CHAVE K JOIN COMPRA C ON C.CHAVE = K.CHAVE WHERE C.ID = %1").arg(velha)), nova);
}

TEST_F(Entrada, ArquivoGrandeOuComDtdRecusadoAntesDeLer)
{
    e->LerXml(fakes::notaFornecedor(nota()));
    ASSERT_EQ(e->Itens(), 3);
    const QString grande = teste::PastaTemporaria() + QStringLiteral("/nota_grande.xml");
    {
        QFile f(grande);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit of 20 MB. The content is no XML at all, so a refusal by size
        // shows that nothing was parsed.
        ASSERT_TRUE(f.resize(20 * 1024 * 1024 + 1));
    }
    try {
        TEntradaXml::LerArquivo(grande);
        ADD_FAILURE() << "leu o arquivo grande";
    } catch (const ErroEntrada &x) {
        EXPECT_EQ(x.Texto, QString::fromUtf8("Arquivo com mais de 20 MB: não é um XML de NF-e."));
    }
    QFile::remove(grande);
    QByteArray xml = fakes::notaFornecedor(nota());
    // A DOCTYPE has to follow the XML declaration, so it is inserted after the closing mark, or at
    // the start when there is no declaration.
    const qsizetype fimDaDeclaracao = xml.startsWith("<?xml") ? xml.indexOf("?>") + 2 : 0;
    // Two forms, an external DTD and an entity declared inside the file. Both are refused for the
    // DTD itself, with nothing fetched or expanded.
    for (const char *dtd : {"<!DOCTYPE nfeProc SYSTEM \"http://127.0.0.1:9/nfe.dtd\">",
                            "<!DOCTYPE nfeProc [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"}) {
        QByteArray comDtd = xml;
        comDtd.insert(fimDaDeclaracao, dtd);
        try {
            e->LerXml(comDtd);
            ADD_FAILURE() << dtd;
        } catch (const ErroEntrada &x) {
            EXPECT_TRUE(x.Texto.contains(QStringLiteral("DTD"))) << x.Texto.toStdString();
        }
    }
    EXPECT_EQ(e->Itens(), 3) << "the staging is as it was";
}

// The note a supplier sends: signed by a certificate of the supplier's own CNPJ from the same
// test CA as the company's, issued by that CNPJ and addressed to the shop.
TEST(NotaDeFornecedor, SignedByASupplierCertificateOfAnotherCnpjFromTheTestCa)
{
    const fakes::CertificadosTeste &t = fakes::certificadosTeste();
    const fakes::CertificadoFornecedor &f = fakes::certificadoFornecedor();
    // With equal CNPJs the checks below could not tell the signer from the addressee.
    ASSERT_NE(f.cnpj, t.cnpj);
    QProcess openssl;
    // The chain is verified by the openssl program, which must be installed where the tests run;
    // if it cannot start, the wait fails and the test stops there.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("verify"), QStringLiteral("-CAfile"), t.caPem, f.pem});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

    fakes::NotaFornecedor n;
    n.cnpjEmitente = f.cnpj;
    n.nome = f.nome;
    n.cnpjDestinatario = t.cnpj;
    // The fields are filled by position, so the barcode comes before the name. A field added in
    // the middle of the struct would shift the values after it.
    n.itens.push_back({QStringLiteral("A1"), QStringLiteral("SEM GTIN"), QStringLiteral("AGUA MINERAL 500ML"), QStringLiteral("22011000"),
                       QStringLiteral("5102"), QStringLiteral("UN"), QString(), db::Decimal::fromInt(24), db::Decimal::fromString(QStringLiteral("1.10"))});
    // The supplier's certificate opens with the same password as the company's.
    const QByteArray xml = fakes::notaFornecedor(n, f.pfx, t.senhaPfx);
    dfe::AssinaturaConferida c;
    // An empty text means that the signature holds; only then is the signer's CNPJ in c worth
    // comparing.
    EXPECT_EQ(dfe::verificaAssinatura(xml, "infNFe", c), QString());
    EXPECT_EQ(c.cnpj, f.cnpj) << "the signer is the supplier";
    const auto lida = dfe::leNFe(xml);
    ASSERT_TRUE(lida);
    EXPECT_EQ(lida->documento.emitente.CNPJ, f.cnpj);
    ASSERT_TRUE(lida->documento.dest);
    EXPECT_EQ(lida->documento.dest->CNPJ, t.cnpj) << "addressed to the shop";
}

} // namespace

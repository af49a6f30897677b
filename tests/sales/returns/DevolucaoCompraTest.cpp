// Purchase returns on a migrated database: bringing a finished purchase in, the row rules and the
// recount of what was returned, and finishing and reversing through the returns controller.
#include "sales/returns/DevolucaoCompraRegras.h"

#include "core/reports/RelatorioHtml.h"
#include "tests/sales/returns/Apoio.h"

#include <gtest/gtest.h>

using namespace apoio_dev;
using devolucao::TEntradaDevolucaoCompra;
using devolucao::TResultadoDevolucao;

namespace {

// Checks purchase returns end to end by reading the tables back after each step. Every test starts
// from finished purchase 70. TEntradaDevolucaoCompra brings a purchase into an open return, saves
// row quantities and recounts the returned quantity on the purchase items, and
// TDevolucaoController then finishes or cancels that return. Both work on the shared dados
// connection, so the helpers commit what they insert before the code under test runs. A return has
// to be brought in before its rows can be given quantities, and finished before it is cancelled.
class DevCompra : public FixtureDevolucao {
protected:
    void SetUp() override
    {
        FixtureDevolucao::SetUp();
        produto(1, "20");
        produto(2, "20");
        produto(3, "20");
        // Items 701 and 702 can still be returned in full, 10 at 10.00 and 4 at 5.00. Item 703 has
        // 2 bought and 2 already returned, so its balance is zero.
        compra(70, "F", {{701, 1, "10", "0", "10"}, {702, 2, "4", "0", "5"}, {703, 3, "2", "2", "8"}});
    }
    // Amounts stay as text until D() turns them into decimals, so no quantity or price passes
    // through a double.
    struct ItemCompra {
        int id, produto;
        const char *qtd, *devolvida, *unitario;
    };
    // ITEM is numbered from 1 in list order. An empty list stores a purchase with a header and no
    // items.
    void compra(int id, const char *status, std::initializer_list<ItemCompra> itens)
    {
        inserir(c(), QStringLiteral("COMPRA"),
                {{"ID", id}, {"STATUS", status}, {"FORNECEDOR", 60}, {"EMPRESA", 1}, {"CHAVE", chave("55")}, {"NR_NOTA", "1234"}});
        int n = 0;
        for (const auto &i : itens)
            inserir(c(), QStringLiteral("COMPRA_ITENS"),
                    {{"ID", i.id}, {"FK_COMPRA", id}, {"FK_PRODUTO", i.produto}, {"ITEM", ++n}, {"QTD", D(i.qtd)},
                     {"QTD_DEVOLVIDA", D(i.devolvida)}, {"VL_UNITARIO", D(i.unitario)}, {"CFOP", "1102"}});
        c().commit();
    }
    // The payable starts wholly open: VL_RESTANTE equals VALOR and nothing is paid. `dias` sets
    // the due date, which decides the order of abatement.
    void pagar(int codigo, const char *valor, int dias)
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FK_COMPRA", 70}, {"VALOR", D(valor)}, {"VL_RESTANTE", D(valor)},
                                                {"VLPAGO", D("0")}, {"DESCONTO", D("0")}, {"JUROS", D("0")},
                                                {"DTVENCIMENTO", QDate::currentDate().addDays(dias)}, {"SITUACAO", "A"}});
        c().commit();
    }
    // A new return with the purchase brought in and the given quantities per purchase item.
    int preparar(std::initializer_list<std::pair<int, const char *>> qtds)
    {
        TEntradaDevolucaoCompra e(*dados);
        const int dev = e.NovoCodigo();
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function returning int.
        EXPECT_TRUE(e.ImportarCompra(dev, QStringLiteral("70"), QDate::currentDate(), QStringLiteral("obs")).first.isEmpty());
        // Row codes are generated, so each row is found through its purchase item. Items not named
        // keep quantity 0, and an empty list leaves the whole return at zero.
        for (const auto &[item, qtd] : qtds)
            for (const auto &l : e.Linhas(dev))
                if (l.itemCompra == item)
                    EXPECT_TRUE(e.GravarLinha(dev, l.codigo, D(qtd)).isEmpty());
        return dev;
    }
    // Reads the count kept on the purchase item, which covers all returns of that item, not the
    // rows of one return.
    db::Decimal devolvida(int item) { return dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM COMPRA_ITENS WHERE ID = :I"), {{"I", item}}); }
};

TEST_F(DevCompra, BringingInAPurchase)
{
    compra(71, "A", {{711, 1, "5", "0", "1"}});
    compra(72, "F", {{721, 1, "5", "5", "1"}});
    compra(73, "F", {});
    // An unfinished purchase, an unknown number and text that is not a number share one answer. A
    // fully returned purchase and one without items share another.
    const struct {
        const char *numero, *titulo, *texto;
    } recusas[] = {
        {"", "Falta preencher", "Digite o número da Compra"},
        {"71", "Nada encontrado", "Compra não encontrada ou não está  Finalizada!"},
        {"999", "Nada encontrado", "Compra não encontrada ou não está  Finalizada!"},
        {"7x", "Nada encontrado", "Compra não encontrada ou não está  Finalizada!"},
        {"72", "Atenção", "Compra já foi devolvida integralmente!"},
        {"73", "Atenção", "Compra já foi devolvida integralmente!"},
    };
    TEntradaDevolucaoCompra e(*dados);
    const int dev = e.NovoCodigo();
    for (const auto &r : recusas) {
        const auto res = e.ImportarCompra(dev, QString::fromUtf8(r.numero), QDate::currentDate(), {});
        EXPECT_EQ(res.first, QString::fromUtf8(r.titulo)) << r.numero;
        EXPECT_EQ(res.second, QString::fromUtf8(r.texto)) << r.numero;
    }
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCA_COMPRA_M")), 0) << "a refused return leaves no row";
    // No row was stored under `dev`, so a code taken from the highest stored one would repeat
    // here.
    EXPECT_GT(e.NovoCodigo(), dev) << "codes come from the generator";

    // The code refused six times is still usable. Spaces around the number are ignored, and the
    // note is stored in capitals, as the last check shows.
    ASSERT_TRUE(e.ImportarCompra(dev, QStringLiteral(" 70 "), QDate::currentDate(), QStringLiteral("avaria")).first.isEmpty());
    const auto linhas = e.Linhas(dev);
    ASSERT_EQ(linhas.size(), 2u) << "the item with nothing left stays out";
    EXPECT_EQ(linhas[0].qtdComprada, D("10"));
    EXPECT_EQ(linhas[0].qtdDevolvida, D("0"));
    EXPECT_EQ(linhas[1].preco, D("5"));
    const auto cab = e.Cabecalho(dev);
    EXPECT_EQ(cab.fornecedor, 60);
    EXPECT_EQ(cab.situacao, QStringLiteral("A"));
    EXPECT_EQ(cab.obs, QStringLiteral("AVARIA"));
}

TEST_F(DevCompra, RowQuantitiesAndTheRecount)
{
    TEntradaDevolucaoCompra e(*dados);
    const int dev = preparar({{701, "3"}});
    const auto l = e.Linhas(dev);
    // The return is still open, yet its 3 units already count on the purchase item. The total is 3
    // x 10.00 = 30.00.
    EXPECT_EQ(devolvida(701), D("3"));
    EXPECT_EQ(e.Cabecalho(dev).total, D("30"));
    // Item 702 has 4 units. The row check answers with a text instead of raising, and the stored
    // row keeps its 0.
    EXPECT_EQ(e.GravarLinha(dev, l[1].codigo, D("4.001")), QStringLiteral("Quantidade Devolvida não pode ser maior que Quantidade"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_D WHERE CODIGO = :C"), {{"C", l[1].codigo}}), D("0"));
    // A second open return of the same purchase, brought in before the first counted, asks for
    // the whole balance: the database guard refuses the recount with its own text.
    const int outra = e.NovoCodigo();
    ASSERT_TRUE(e.ImportarCompra(outra, QStringLiteral("70"), QDate::currentDate(), {}).first.isEmpty());
    // Sets the row's own limit to 10, so that asking for 10 passes the row check and 3 + 10 = 13
    // reaches the database guard.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_COMPRA_D SET QTD_COMPRADA = 10 WHERE FK_DEVOLUCAO_COMPRA_M = :D"), {{"D", outra}});
    c().commit();
    const int linhaOutra = e.Linhas(outra)[0].codigo;
    try {
        e.GravarLinha(outra, linhaOutra, D("10"));
        ADD_FAILURE() << "the guard let 13 of 10 through";
    } catch (const std::exception &ex) {
        EXPECT_STREQ(ex.what(), "Quantidade devolvida maior que a quantidade de origem (venda/compra)!");
    }
    EXPECT_EQ(devolvida(701), D("3"));
    // Deleting the first return's row frees its share; the other return's row stays saved.
    e.ExcluirLinha(dev, l[0].codigo);
    // The count becomes 0 + 10, which shows that the other row was saved even though its recount
    // was refused.
    EXPECT_EQ(devolvida(701), D("10"));
    EXPECT_EQ(e.Cabecalho(dev).total, D("0"));
}

TEST_F(DevCompra, FinishingWithBothAnswersNoMovesStockOnly)
{
    pagar(801, "100", 10);
    const int dev = preparar({{702, "2"}});
    TDevolucaoController ctl(*dados);
    // The second argument asks for abatement of the payables and the third for a note. With both
    // false, payable 801 must keep its 100.00.
    const TResultadoDevolucao r = ctl.FinalizarDevolucaoCompra(dev, false, false);
    EXPECT_EQ(r.CodigoNFe, 0);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 2")), D("18"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D"), {{"D", dev}}), 1)
        << "the row left at 0 is deleted";
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CPAGAR WHERE CODIGO = 801")), D("100"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0);
    // The receipt lists only what was returned.
    TRelatorioHtml rel(devolucao::TituloComprovanteCompra(dev), devolucao::SubtituloComprovanteCompra(*dados, dev));
    devolucao::MontarComprovanteCompra(*dados, rel, dev, r);
    EXPECT_EQ(rel.QtdLinhas(), 1);
    EXPECT_EQ(devolucao::SubtituloComprovanteCompra(*dados, dev), QStringLiteral("Fornecedor: FORNECEDOR SA  |  Compra Nº 70"));
}

TEST_F(DevCompra, AbatementLatestDueFirstAndTheRestAsAReceivable)
{
    pagar(801, "40", 10);
    pagar(802, "30", 40);
    // The 80.00 first settles 802 (30.00, due in 40 days), then 801 (40.00, due in 10). The
    // remaining 10.00 becomes a receivable from the supplier.
    const int dev = preparar({{701, "8"}});   // 80.00
    TDevolucaoController ctl(*dados);
    const TResultadoDevolucao r = ctl.FinalizarDevolucaoCompra(dev, true, false);
    EXPECT_EQ(r.ValorAbatidoParcelas, D("70"));
    EXPECT_EQ(r.ValorReembolso, D("10"));
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(FK_TITULO || ':' || VALOR, ',') FROM (SELECT FK_TITULO, VALOR FROM DEVOLUCAO_ABATIMENTO "
                                   "WHERE FK_DEVOLUCAO = :D ORDER BY CODIGO)"),
                    {{"D", dev}}),
              QStringLiteral("802:30.00,801:40.00"));
    TRelatorioHtml rel(devolucao::TituloComprovanteCompra(dev), QString());
    devolucao::MontarComprovanteCompra(*dados, rel, dev, r);
    const QString html = rel.MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("Título a receber do fornecedor (excedente): R$ 10,00")));
    EXPECT_TRUE(html.contains(QStringLiteral("Abatido das parcelas em aberto do Contas a Pagar: R$ 70,00")));
}

TEST_F(DevCompra, ReversalRefusedWhileTheNoteIsAuthorisedOrTheReceivableReceived)
{
    pagar(801, "10", 10);
    // The return is worth 20.00 and the payable takes 10.00, so a receivable of 10.00 exists for
    // the cases below.
    const int dev = preparar({{701, "2"}});
    TDevolucaoController ctl(*dados);
    const TResultadoDevolucao r = ctl.FinalizarDevolucaoCompra(dev, true, true);
    ASSERT_GT(r.CodigoNFe, 0);
    // The case that reverses comes last, because a reversed return cannot serve the refusals.
    const struct {
        const char *nfe, *recebido;
        bool estorna;
    } casos[] = {{"2", "0", false}, {"3", "5", false}, {"3", "0", true}};
    for (const auto &caso : casos) {
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = :S WHERE CODIGO = :N"), {{"S", caso.nfe}, {"N", r.CodigoNFe}});
        c().execute(QStringLiteral("UPDATE CRECEBER SET VRECEBIDO = :V WHERE DOC = :D"), {{"V", QVariant::fromValue(D(caso.recebido))}, {"D", QStringLiteral("DEV.C.%1").arg(dev)}});
        c().commit();
        if (caso.estorna)
            EXPECT_NO_THROW(ctl.CancelarDevolucaoCompra(dev)) << caso.nfe << caso.recebido;
        else
            EXPECT_THROW(ctl.CancelarDevolucaoCompra(dev), std::runtime_error) << caso.nfe << caso.recebido;
    }
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"), {{"D", dev}}), QStringLiteral("C"));
    EXPECT_EQ(devolvida(701), D("0")) << "the reversed return no longer counts";
    // Stock went from 20 to 18 on finishing and is back at 20 after the reversal.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("20"));
    // The purchase can be returned again, and a cancelled return does not print.
    TEntradaDevolucaoCompra e(*dados);
    EXPECT_TRUE(e.ImportarCompra(e.NovoCodigo(), QStringLiteral("70"), QDate::currentDate(), {}).first.isEmpty());
    for (const auto &[s, pode] : {std::pair{"A", false}, {"F", true}, {"C", false}})
        EXPECT_EQ(devolucao::PodeImprimirDevCompra(QString::fromLatin1(s)), pode) << s;
}

TEST_F(DevCompra, ListFiltersByTabColumnAndCompany)
{
    const int a = preparar({{701, "1"}});
    const int f = preparar({{702, "1"}});
    TDevolucaoController(*dados).FinalizarDevolucaoCompra(f, false, false);
    // This third return belongs to company 2, so it must not show up in any of the lists below.
    c().execute(QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET FK_EMPRESA = 2 WHERE CODIGO = :D"), {{"D", preparar({})}});
    c().commit();
    // Takes the filter by value and fills in company and period, so each call names just the
    // condition it tests. The result is the codes in query order.
    auto linhas = [&](devolucao::TFiltroDevCompra filtro) {
        filtro.empresa = 1;
        filtro.inicio = QDate::currentDate().addDays(-1);
        filtro.fim = QDate::currentDate();
        const auto m = devolucao::MontarFiltroDevCompras(filtro);
        db::Query q(c());
        q.exec(m.sql, m.parametros);
        QStringList r;
        while (q.next())
            r << q.field(0).asString();
        return r.join(QLatin1Char(','));
    };
    const QString sa = QString::number(a), sf = QString::number(f);
    EXPECT_EQ(linhas({}), sa + QLatin1Char(',') + sf);
    EXPECT_EQ(linhas({.aba = devolucao::TAbaDevolucao::Aberta}), sa);
    EXPECT_EQ(linhas({.aba = devolucao::TAbaDevolucao::Fechada}), sf);
    EXPECT_EQ(linhas({.coluna = 0, .texto = sf}), sf);
    // The text travels as a parameter, so the quote neither breaks the statement nor widens the
    // result.
    EXPECT_EQ(linhas({.coluna = 1, .texto = QStringLiteral("x' OR 1=1")}), QString());
    EXPECT_EQ(linhas({.coluna = 3, .texto = QStringLiteral("forn")}).split(QLatin1Char(',')).size(), 2);
    // The totals are 10.00 for `a` and 5.00 for `f`. Column 4 reads the decimal comma and leaves
    // out the return below 9.99.
    EXPECT_EQ(linhas({.coluna = 4, .texto = QStringLiteral("9,99")}), sa);
}

} // namespace

// Promotions, price adjustment, product labels and the product list's actions on a migrated
// database (and the raw label lines as the network printer fake receives them).
#include "tests/catalogue/Apoio.h"

#include "catalogue/AcoesProdutos.h"
#include "catalogue/AjustePreco.h"
#include "catalogue/EtiquetasProdutos.h"
#include "catalogue/PrecoVenda.h"
#include "catalogue/Promocoes.h"
#include "core/reports/RelatorioHtml.h"
#include "tests/fakes/FakeImpressoraRede.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace catalogo_teste;
using db::Decimal;

namespace {

// Fixture for the database tests below. SetUp empties tables whose old rows would disturb them,
// and the helpers create priced products, read single columns back and build unsaved promotions.
// The functions under test receive dados, which carries the user and the company in use, so a test
// that switches company has to switch back.
class AcoesCatalogo : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Leftover rows would change the results: an old movement can block deleting a product,
        // and old promotions or links would spoil the counts.
        for (const char *t : {"PROMOCOES", "PROMOCAO_PRODUTOS", "ACERTA_ESTOQUE", "NFE_DETALHE", "NFCE_DETALHE", "COMPRA_ITENS", "ORCAMENTO_ITEM",
                              "GRUPO", "MARCA", "FORMA_PAGAMENTO"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Committed here so that a later rollback in a tested function cannot bring the deleted
        // rows back.
        c().commit();
        dados->idUsuario = 1;
    }
    // Creates a product whose barcode is 789 followed by its code, so product 1 has 7891. Without
    // a wholesale quantity the column is stored as null, which differs from 0 in the database.
    void precoProduto(int codigo, const char *preco, const QVariant &qtdAtacado = {})
    {
        produto({codigo, "5", "N", "N", "N", "N", "5", preco});
        sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATACADO = :Q, CODBARRA = :B WHERE CODIGO = :C"),
            {{QStringLiteral("Q"), qtdAtacado}, {QStringLiteral("C"), codigo}, {QStringLiteral("B"), QStringLiteral("789%1").arg(codigo)}});
    }
    // A column name cannot be a bound parameter, so it is spliced into the SQL. Pass only literal
    // names.
    QVariant coluna(int produto, const char *col)
    {
        return valor(QStringLiteral("SELECT %1 FROM PRODUTO WHERE CODIGO = :C").arg(QLatin1String(col)), {{QStringLiteral("C"), produto}});
    }
    // Builds a promotion that is not saved yet: Codigo is left alone here and gets its value from
    // a successful Salvar.
    promocoes::TPromocao promocao(const char *varejo, const char *atacado, int qtd, QDate ini = QDate(2026, 12, 1), QDate fim = QDate(2026, 12, 24))
    {
        promocoes::TPromocao p;
        p.Descricao = QStringLiteral("Promoção de NATAL");
        p.PercVarejo = D(varejo);
        p.PercAtacado = D(atacado);
        p.QtdAtacado = qtd;
        p.Inicio = ini;
        p.Fim = fim;
        return p;
    }
};

TEST_F(AcoesCatalogo, PromotionPricesWholesaleQuantityAndDeactivation)
{
    // The three products differ in wholesale quantity: 12, 0 and null. Saving the promotion keeps
    // the 12, while 0 and null both take the promotion's 6.
    precoProduto(1, "20.00", 12);
    precoProduto(2, "20.00", 0);
    precoProduto(3, "2.50");
    promocoes::TPromocoes r(*dados);
    auto p = promocao("10", "0", 6);
    // Code 0 means a promotion not yet saved, so the products come back for choosing without links
    // to look up.
    auto lista = r.Produtos(0);
    ASSERT_EQ(lista.size(), 3u);
    for (auto &x : lista)
        x.Marcado = true;
    // Salvar takes the links from the marked rows, returns how many products are linked and writes
    // the new code into p.
    EXPECT_EQ(r.Salvar(p, &lista), 3);
    EXPECT_GT(p.Codigo, 0);
    // 10 % off 20.00 gives 18.00 retail. The wholesale discount is 0, so that price stays at
    // 20.00.
    EXPECT_EQ(coluna(1, "PRECO_PROMO_VAREJO").value<Decimal>(), D("18.00"));
    EXPECT_EQ(coluna(1, "PRECO_PROMO_ATACADO").value<Decimal>(), D("20.00"));
    EXPECT_EQ(coluna(1, "QTD_ATACADO").value<Decimal>(), D("12"));
    EXPECT_EQ(coluna(2, "QTD_ATACADO").value<Decimal>(), D("6"));
    EXPECT_EQ(coluna(3, "QTD_ATACADO").value<Decimal>(), D("6"));
    EXPECT_EQ(coluna(3, "PRECO_PROMO_VAREJO").value<Decimal>(), D("2.25"));
    // 15 % on 2.50 is 2.125: halves away from zero.
    EXPECT_EQ(promocoes::PrecoPromocional(D("2.50"), D("15")), D("2.13"));

    // The filter, any case; the list is the company's.
    EXPECT_EQ(r.Listar(QStringLiteral("natal")).size(), 1u);
    EXPECT_TRUE(r.Listar(QStringLiteral("pascoa")).empty());
    // Company 2 sees none of company 1's promotions. The company is put back because the calls
    // below depend on it.
    dados->idEmpresa = 2;
    EXPECT_TRUE(r.Listar().empty());
    dados->idEmpresa = 1;

    // Saved again without opening the product list: links unchanged.
    p.Ativa = false;
    // A null list leaves the links alone, unlike a list with nothing marked, which removes them.
    // Deactivating clears the dates and promotional prices on the products, yet the 3 links stay
    // and are still counted.
    EXPECT_EQ(r.Salvar(p, nullptr), 3);
    EXPECT_TRUE(coluna(1, "INICIO_PROMOCAO").isNull());
    EXPECT_TRUE(coluna(1, "PRECO_PROMO_VAREJO").isNull());
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PROMOCAO_PRODUTOS")).toInt(), 3);

    // Unmarking every listed product removes their links: nothing linked any more.
    lista = r.Produtos(p.Codigo);
    for (auto &x : lista)
        x.Marcado = false;
    EXPECT_EQ(r.Salvar(p, &lista), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PROMOCAO_PRODUTOS")).toInt(), 0);

    r.Excluir(p.Codigo);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PROMOCOES")).toInt(), 0);
    // Deleting a promotion that is already gone throws instead of passing silently.
    EXPECT_THROW(r.Excluir(p.Codigo), std::runtime_error);
}

TEST_F(AcoesCatalogo, PromotionFailureAtThePricesWritesNothing)
{
    precoProduto(1, "20.00");
    promocoes::TPromocoes r(*dados);
    auto p = promocao("10", "5", 6);
    auto lista = r.Produtos(0);
    lista[0].Marcado = true;
    // The hook throws from inside Salvar, around the point where the product prices are written.
    // Promotion, links and prices must then all be absent, which holds only if they share one
    // transaction.
    r.AntesDosPrecos = [] { throw std::runtime_error("falha injetada"); };
    EXPECT_THROW(r.Salvar(p, &lista), std::runtime_error);
    // The code must stay 0: p still counts as unsaved, and a code from the undone insert would
    // point to no row.
    EXPECT_EQ(p.Codigo, 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PROMOCOES")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PROMOCAO_PRODUTOS")).toInt(), 0);
    EXPECT_TRUE(coluna(1, "PRECO_PROMO_VAREJO").isNull());
    // The editor's checks.
    auto semDescricao = promocao("10", "0", 1);
    semDescricao.Descricao = QStringLiteral("  ");
    // Validar is static and judges the values alone, without a database. It returns the message
    // for the user.
    EXPECT_EQ(promocoes::TPromocoes::Validar(semDescricao), QStringLiteral("A descrição da promoção é obrigatória."));
    // Refused because both percentages are 0. One above zero is enough, as the earlier promotion
    // with 10 and 0 was saved.
    EXPECT_EQ(promocoes::TPromocoes::Validar(promocao("0", "0", 1)), QStringLiteral("O percentual de desconto deve ser maior que zero."));
    EXPECT_EQ(promocoes::TPromocoes::Validar(promocao("5", "0", 1, QDate(2026, 12, 2), QDate(2026, 12, 1))),
              QStringLiteral("A data de início não pode ser maior que a data de fim."));
}

TEST_F(AcoesCatalogo, PromotionDaysThroughTheSalePrice)
{
    precoProduto(1, "20.00");
    promocoes::TPromocoes r(*dados);
    auto p = promocao("10", "0", 6, QDate(2026, 12, 10), QDate(2026, 12, 20));
    auto lista = r.Produtos(0);
    lista[0].Marcado = true;
    r.Salvar(p, &lista);
    // The dates and prices are read back from the product, so this test joins what Salvar stores
    // to what the sale calculation reads.
    const QDate ini = coluna(1, "INICIO_PROMOCAO").toDate(), fim = coluna(1, "FIM_PROMOCAO").toDate();
    const Decimal varejo = coluna(1, "PRECO_PROMO_VAREJO").value<Decimal>(), atacado = coluna(1, "PRECO_PROMO_ATACADO").value<Decimal>();
    auto preco = [&](QDate dia) {
        // The end date goes in before the start and the wholesale price before the retail one.
        // Swapping either pair would still compile, as the types match. A quantity of 1 is below
        // the wholesale 6, so the retail price applies.
        return TPrecoVenda::PrecoPorFaixa(D("1"), fim, ini, atacado, varejo, D("6"), Decimal(), D("20.00"), dia);
    };
    // Both end days belong to the promotion: 10 and 20 December give 18.00, while the 9th and the
    // 21st give the normal 20.00.
    EXPECT_EQ(preco(QDate(2026, 12, 9)), D("20.00"));
    EXPECT_EQ(preco(QDate(2026, 12, 10)), D("18.00"));
    EXPECT_EQ(preco(QDate(2026, 12, 20)), D("18.00"));
    EXPECT_EQ(preco(QDate(2026, 12, 21)), D("20.00"));
}

TEST_F(AcoesCatalogo, PriceAdjustmentRecomputesAndRefusesCostAbovePrice)
{
    precoProduto(1, "5.00");
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("OUTRA")}});
    produto({2, "1"});
    sql(QStringLiteral("UPDATE PRODUTO SET EMPRESA = 2 WHERE CODIGO = 2"));
    ajuste_preco::TAjustePreco r(*dados);
    auto linhas = r.Listar(0, {});
    ASSERT_EQ(linhas.size(), 1u); // the company's products only
    EXPECT_TRUE(r.Listar(0, QStringLiteral("abc")).empty());
    auto l = linhas[0];
    l.PrCusto = D("10");
    l.PercCusto = D("10");
    l.Margem = D("50");
    // The 10 % is added to the cost first, 10 to 11.00, and the 50 % margin is taken on that,
    // giving 16.50. A margin on the bare cost would give only 15.00.
    ajuste_preco::Recalcular(l);
    EXPECT_EQ(l.PrCusto2, D("11.00"));
    EXPECT_EQ(l.PrVenda, D("16.50"));
    r.Gravar(l);
    EXPECT_EQ(coluna(1, "PR_VENDA").value<Decimal>(), D("16.50"));
    EXPECT_EQ(coluna(1, "DATA_PRECO").toDate(), QDate::currentDate());
    l.PrCusto = D("20");
    // Recalcular is not called again, so the row still sells at 16.50 with a cost of 20. Gravar
    // has to compare the two itself, and the stored cost stays at 10.00.
    EXPECT_THROW(r.Gravar(l), std::runtime_error);
    EXPECT_EQ(coluna(1, "PR_CUSTO").value<Decimal>(), D("10.00"));
}

TEST_F(AcoesCatalogo, NewProductDefaultsAndDuplicate)
{
    // A value set on the company passes to the new product, as CFOP does. One holding only spaces
    // counts as not set, so CCLASSTRIB falls back to 000001.
    sql(QStringLiteral("UPDATE EMPRESA SET CFOP = '5102', CSOSN = '102', CCLASSTRIB = ' ' WHERE CODIGO = 1"));
    const QVariantHash v = acoes_produtos::ValoresNovoProduto(*dados);
    EXPECT_EQ(v.value(QStringLiteral("TIPO")).toString(), QStringLiteral("00-MERCADORIA PARA REVENDA"));
    EXPECT_EQ(v.value(QStringLiteral("UNIDADE")).toString(), QStringLiteral("UN"));
    EXPECT_EQ(v.value(QStringLiteral("INTERNET")).toString(), QStringLiteral("N"));
    EXPECT_EQ(v.value(QStringLiteral("ORDEM_TOUCH")).toString(), QStringLiteral("A"));
    EXPECT_EQ(v.value(QStringLiteral("CFOP")).toString().trimmed(), QStringLiteral("5102"));
    EXPECT_EQ(v.value(QStringLiteral("CCLASSTRIB")).toString(), QStringLiteral("000001"));
    EXPECT_EQ(v.value(QStringLiteral("CST_IBS_CBS")).toString(), QStringLiteral("000"));
    EXPECT_EQ(v.value(QStringLiteral("QTD_MIN")).value<Decimal>(), D("1"));

    precoProduto(7, "9.90");
    sql(QStringLiteral("UPDATE PRODUTO SET ESTOQUE_INICIAL = 4, DT_CADASTRO = '2025-01-02' WHERE CODIGO = 7"));
    const auto dup = acoes_produtos::ValoresDuplicados(*dados, 7);
    ASSERT_TRUE(dup);
    // The copy must not carry the original's identity or stock: code, opening stock and fiscal
    // stock are left out, the barcode reads as empty and the current quantity as zero. Description
    // and registration date do carry over.
    EXPECT_FALSE(dup->contains(QStringLiteral("CODIGO")));
    EXPECT_FALSE(dup->contains(QStringLiteral("ESTOQUE_INICIAL")));
    EXPECT_FALSE(dup->contains(QStringLiteral("QTD_FISCAL")));
    EXPECT_EQ(dup->value(QStringLiteral("CODBARRA")).toString(), QString());
    EXPECT_EQ(dup->value(QStringLiteral("QTD_ATUAL")).value<Decimal>(), Decimal());
    EXPECT_EQ(dup->value(QStringLiteral("DESCRICAO")).toString().trimmed(), QStringLiteral("PRODUTO 7"));
    EXPECT_EQ(dup->value(QStringLiteral("DT_CADASTRO")).toDate(), QDate(2025, 1, 2));
    // An unknown product gives an empty result, so callers have to test it before use.
    EXPECT_FALSE(acoes_produtos::ValoresDuplicados(*dados, 99));
}

TEST_F(AcoesCatalogo, DeleteRefusedWhileTheProductHasMovements)
{
    precoProduto(1, "1.00");
    precoProduto(2, "1.00");
    // A single sale line is enough to block deleting product 1.
    item(QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("ID_PRODUTO"), 1}});
    try {
        acoes_produtos::ExcluirProduto(*dados, 1);
        // Reached only when nothing was thrown. FAIL leaves the test at once, so the count below
        // is not checked in that case.
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("O produto possui movimentações e não pode ser excluído!"));
    }
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO = 1")).toInt(), 1);
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 2}});
    // Returns the name of the table that holds the movement. Once its row is gone, the same
    // product can be deleted.
    EXPECT_EQ(acoes_produtos::TabelaComMovimento(*dados, 2), QStringLiteral("ACERTA_ESTOQUE"));
    sql(QStringLiteral("DELETE FROM ACERTA_ESTOQUE"));
    acoes_produtos::ExcluirProduto(*dados, 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO = 2")).toInt(), 0);
}

TEST_F(AcoesCatalogo, PrintedListTotalsExactAndLongList)
{
    // 3 x 0.10 and 7 x 0.30: a double would drift; the sums stay to the cent.
    produto({1, "3", "N", "N", "N", "N", "3", "0.10"});
    produto({2, "7", "N", "N", "N", "N", "7", "0.30"});
    // The costs become 0.05 and 0.15, so the cost total is 3 x 0.05 + 7 x 0.15 = 1.20, half of the
    // 2.40 sale total.
    sql(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = PR_VENDA / 2"));
    lista_produtos::TFiltroLista f;
    f.Empresa = 1;
    const auto cmd = lista_produtos::MontarLista(f);
    // Totals and report take the same command, so the printed sums cover the same filter as the
    // rows.
    const auto t = acoes_produtos::Totais(*dados, cmd);
    EXPECT_EQ(t.Produtos, 2);
    EXPECT_EQ(t.Venda, D("2.40"));
    EXPECT_EQ(t.Custo, D("1.20"));
    // The limit is inclusive: 5000 products are not yet a long list, 5001 are.
    EXPECT_FALSE(acoes_produtos::ListaLonga(5000));
    EXPECT_TRUE(acoes_produtos::ListaLonga(5001));
    EXPECT_TRUE(acoes_produtos::TextoListaLonga(5001).startsWith(QStringLiteral("O filtro atual tem 5.001 produtos")));
    auto rel = acoes_produtos::RelatorioLista(*dados, cmd, 2, QStringLiteral("Descrição"), QString(), t);
    ASSERT_TRUE(rel);
    const QString html = rel->MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("Situação")));
    EXPECT_TRUE(html.contains(QStringLiteral("Estoque a preço de venda: R$ 2,40")));
    rel = acoes_produtos::RelatorioLista(*dados, cmd, 0, QStringLiteral("Descrição"), QString(), t);
    // The third argument went from 2 to 0, and with 0 the column is gone. The angle brackets tie
    // the search to an element's whole text, so the word inside a longer text does not count.
    EXPECT_FALSE(rel->MontaHtml().contains(QStringLiteral(">Situação<")));
}

TEST_F(AcoesCatalogo, CloneCopiesOnlyTheCompanyInUseAllOrNothing)
{
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("FILIAL")}});
    // Products 1 to 6 stay with company 1 and 7 to 10 move to company 2, so a correct clone copies
    // 6 and ignores the 4 already there.
    for (int i = 1; i <= 10; ++i) {
        precoProduto(i, "3.00");
        if (i > 6)
            sql(QStringLiteral("UPDATE PRODUTO SET EMPRESA = 2 WHERE CODIGO = :C"), {{QStringLiteral("C"), i}});
    }
    // A failure on the third copy: nothing stays.
    EXPECT_THROW(acoes_produtos::ClonarParaEmpresa(*dados, 1, 2, 1,
                                                   [](int n) {
                                                       // The callback receives the number of the copy being
                                                       // made, so throwing at 3 interrupts a run that has
                                                       // earlier copies to undo.
                                                       if (n == 3)
                                                           throw std::runtime_error("falha injetada");
                                                   }),
                 std::runtime_error);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")).toInt(), 10);
    EXPECT_EQ(acoes_produtos::ClonarParaEmpresa(*dados, 1, 2, 1), 6);
    // The 4 products that were there plus the 6 copies.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE EMPRESA = 2")).toInt(), 10);
    // New codes from the generator, after the largest (the failed run used some up).
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(DISTINCT CODIGO) FROM PRODUTO WHERE CODIGO > 10 AND EMPRESA = 2")).toInt(), 6);
    // The copies start without price or stock, although the originals sell at 3.00.
    EXPECT_EQ(valor(QStringLiteral("SELECT SUM(PR_VENDA) + SUM(QTD_ATUAL) FROM PRODUTO WHERE CODIGO > 10")).value<Decimal>(), Decimal());
    // One log row stands for the whole run, not one per product, and the failed run left none.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOG_MASTER WHERE OPERACAO = 'CLONAR PRODUTOS'")).toInt(), 1);
    // Source and target must be different companies.
    EXPECT_THROW(acoes_produtos::ClonarParaEmpresa(*dados, 1, 1, 1), std::runtime_error);
}

TEST_F(AcoesCatalogo, WebStoreFileWithAndWithoutVariants)
{
    // The name runs day, month, hour and minute together: 5, 3, 14 and 07 give 531407. Day and
    // month have no leading zero, the minute keeps its own, and backslashes in the folder become
    // slashes.
    EXPECT_EQ(acoes_produtos::ArquivoLoja(QStringLiteral("C:\\loja\\"), QDateTime(QDate(2026, 3, 5), QTime(14, 7))),
              QStringLiteral("C:/loja/531407.txt"));
    QTemporaryDir dir;
    sql(QStringLiteral("UPDATE EMPRESA SET PASTA_MAGENTO = :P WHERE CODIGO = 1"), {{QStringLiteral("P"), dir.path()}});
    const QDateTime quando(QDate(2026, 3, 5), QTime(14, 7));
    // With nothing to send yet, the result is marked empty.
    EXPECT_TRUE(acoes_produtos::ExportarLoja(*dados, acoes_produtos::TOpcaoLoja::Saldo, quando).Vazia);
    precoProduto(1, "12.50");
    sql(QStringLiteral("UPDATE PRODUTO SET INTERNET = 'S', DESCRICAO = 'CAFÉ' WHERE CODIGO = 1"));
    precoProduto(2, "30.00");
    sql(QStringLiteral("UPDATE PRODUTO SET INTERNET = 'S', GRADE = 'S' WHERE CODIGO = 2"));
    // Product 2 has variants, so the export writes its variant's barcode, stock of 4 and price of
    // 31.00, and not the product's own 7892 and 30.00.
    grade(5, 2, V("4"), "31.00");
    sql(QStringLiteral("UPDATE PRODUTO_GRADE SET CODBARRAS = '7898888000051' WHERE CODIGO = 5"));
    // Returns the raw bytes, so that line ends and encoding are compared as well.
    auto ler = [](const QString &f) {
        QFile a(f);
        a.open(QIODevice::ReadOnly);
        return a.readAll();
    };
    auto r = acoes_produtos::ExportarLoja(*dados, acoes_produtos::TOpcaoLoja::Saldo, quando);
    EXPECT_EQ(r.Arquivo, dir.filePath(QStringLiteral("531407.txt")));
    EXPECT_EQ(r.Atualizados, 2);
    EXPECT_EQ(ler(r.Arquivo), QByteArray("EstoqueSimples;sku;Estoquesimples\r\n1;7891;5.00\r\n1;7898888000051;4.00\r\n"));
    // The same moment gives the same file name, so this export replaces the content of the
    // previous one instead of adding to it.
    r = acoes_produtos::ExportarLoja(*dados, acoes_produtos::TOpcaoLoja::Produtos, quando);
    // The accented letter goes out as the single byte C9, so the file is in a one-byte encoding
    // and not UTF-8. The variant's row takes its description from the product.
    EXPECT_EQ(ler(r.Arquivo), QByteArray("sku;Produto;Preco;Precosimples\r\n7891;CAF\xC9;12.50;12.50\r\n7898888000051;PRODUTO 2;31.00;31.00\r\n"));
}

TEST_F(AcoesCatalogo, LabelRowsOfAProduct)
{
    precoProduto(1, "100.00");
    sql(QStringLiteral("UPDATE EMPRESA SET DESC_AVISTA_ETIQUETAS = -5 WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 0 WHERE CODIGO = 1"));
    // With a stock of 0 the suggested quantity is still 1, so there is something to print.
    EXPECT_EQ(acoes_produtos::QuantidadePadrao(*dados, 1), 1);
    // Three instalments and two labels. The rows are identical copies in number only by the last
    // argument, while 100.00 / 3 is kept at three decimals as 33.333. The instalment starts from
    // the full price, not from the 95.00 left after the 5 % cash discount.
    const auto linhas = acoes_produtos::LinhasEtiqueta(*dados, 1, 3, 2);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].value(QStringLiteral("PRECO_VISTA")).value<Decimal>(), D("95.00"));
    EXPECT_EQ(linhas[0].value(QStringLiteral("VALOR_PARCELA")).value<Decimal>(), D("33.333"));
    EXPECT_EQ(linhas[0].value(QStringLiteral("CODBARRA")).toString(), QStringLiteral("7891"));
    EXPECT_EQ(acoes_produtos::ParcelasPadrao(*dados), 1);
    // The selection as the label screens take it.
    TSelecaoEtiquetas s;
    for (const auto &l : linhas)
        s.Adicionar(l);
    std::vector<etiquetas_produtos::TLinhaEtiqueta> lista;
    // Brings the rows into the label list, returns how many came and leaves the selection closed.
    EXPECT_EQ(etiquetas_produtos::TrazerSelecao(s, lista), 2);
    EXPECT_FALSE(s.Aberta());
    EXPECT_EQ(lista[1].value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("PRODUTO 1"));
}

TEST_F(AcoesCatalogo, LabelSearchQuantityAndMissingTemplate)
{
    // Created in the reverse of alphabetical order, so finding ABACAXI first shows that the search
    // sorts by description.
    precoProduto(2, "1.00");
    precoProduto(1, "1.00");
    sql(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'BANANA' WHERE CODIGO = 2"));
    sql(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ABACAXI' WHERE CODIGO = 1"));
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("OUTRA")}});
    produto({3, "1"});
    // ABACATE sorts before ABACAXI, so if the other company's products slipped in, this one would
    // take first place.
    sql(QStringLiteral("UPDATE PRODUTO SET EMPRESA = 2, DESCRICAO = 'ABACATE' WHERE CODIGO = 3"));
    // The text is looked for anywhere in the description: BANANA is found too, although it does
    // not start with A.
    const auto r = etiquetas_produtos::Buscar(*dados, 2, QStringLiteral("A"));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("ABACAXI"));
    EXPECT_TRUE(etiquetas_produtos::Buscar(*dados, 1, QStringLiteral("x")).empty()); // code 0
    // Whole numbers are brought into the range 1 to 9999, so 0 and -4 give 1 and 12000 gives 9999.
    // Fractions and words are refused, and then q is not looked at.
    const struct {
        const char *texto;
        bool ok;
        int quantidade;
    } casos[] = {{"3", true, 3}, {"0", true, 1}, {"-4", true, 1}, {"12000", true, 9999}, {"2,5", false, 0}, {"abc", false, 0}};
    for (const auto &c : casos) {
        int q = 0;
        EXPECT_EQ(etiquetas_produtos::LerQuantidade(QLatin1String(c.texto), q), c.ok) << c.texto;
        if (c.ok)
            EXPECT_EQ(q, c.quantidade) << c.texto;
    }
    relatorio::TRelatorio rel;
    try {
        // A missing template must raise the report's own error with the path in it, not leave an
        // empty report.
        etiquetas_produtos::PrepararModelo(rel, QStringLiteral("/nao/existe/Etiqueta21.xml"), {});
        FAIL();
    } catch (const relatorio::ERelatorio &e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Relatório não encontrado: /nao/existe/Etiqueta21.xml"));
    }
    // An empty text means there is no built-in layout for that pair: 30x60 has one with 1 as the
    // second argument, but not with 2.
    EXPECT_TRUE(etiquetas_produtos::LayoutPadrao(QStringLiteral("30x60"), 2).isEmpty());
    EXPECT_FALSE(etiquetas_produtos::LayoutPadrao(QStringLiteral("30x60"), 1).isEmpty());
}

TEST(EtiquetasZebra, RawLinesAsTheLabelPrinterReceivesThem)
{
    std::vector<etiquetas_produtos::TLinhaEtiqueta> lista;
    // Builds a row with the keys the label lines read. Only code, description and price vary, and
    // the reference follows the code.
    auto linha = [](int cod, const char *desc, const char *preco) {
        etiquetas_produtos::TLinhaEtiqueta l;
        l.insert(QStringLiteral("CODIGO"), cod);
        l.insert(QStringLiteral("DESCRICAO"), QString::fromUtf8(desc));
        l.insert(QStringLiteral("PR_VENDA"), QVariant::fromValue(Decimal::fromString(QLatin1String(preco))));
        l.insert(QStringLiteral("REFERENCIA"), QStringLiteral("R%1").arg(cod));
        l.insert(QStringLiteral("COR"), QStringLiteral("AZUL"));
        l.insert(QStringLiteral("TAMANHO"), QStringLiteral("M"));
        l.insert(QStringLiteral("DT_ULT_COM"), QDate(2026, 3, 5));
        l.insert(QStringLiteral("ANTATU"), QStringLiteral("1/2"));
        return l;
    };
    lista.push_back(linha(1, "TV 32\" LED", "1234.5"));
    lista.push_back(linha(2, "CABO C:\\X", "5"));
    lista.push_back(linha(3, "PÃO", "0.99"));
    // The spaces around the shop name are there to be trimmed: the header starts directly with
    // LOJA.
    const QByteArray linhas = etiquetas_produtos::LinhasZebra(lista, QStringLiteral(" LOJA "));
    fakes::FakeImpressoraRede fake;
    const quint16 porta = fake.novaImpressora();
    // Sends to the port the fake handed out, so the test compares what arrives over the connection
    // and not just the text that was built.
    etiquetas_produtos::EnviarZebra(QStringLiteral("127.0.0.1:%1").arg(porta), linhas);
    const QByteArray recebido = fake.recebido(porta);
    // The macro holds the folder as a string literal, which the compiler joins to the file name.
    // The comparison is byte for byte, line ends included.
    QFile golden(QStringLiteral(VAREJO_GOLDEN_ETIQUETAS "/zebra_tres.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(recebido, golden.readAll());
    // Labels go two across, at 125 and 442. The third finds no neighbour, so it starts a new form
    // at 125 and prints alone. Its accented letter is sent as byte C7, the place of that letter in
    // code page 850.
    EXPECT_TRUE(recebido.endsWith("A442,152,0,2,1,2,N,\"R$ 5,00\"\r\nP1\r\nN\r\n160,8\r\nR0,0\r\nA125,00,0,1,1,2,N,\"LOJA       No.M\"\r\nB125,22,0,1,2,4,45,B,\"3\"\r\n"
                                  "A125,98,0,1,1,1,N,\"P\xC7O\"\r\nA125,116,0,1,1,1,N,\"Ref: R3\"\r\nA125,134,0,1,1,1,N,\"Cor: AZUL\"\r\n"
                                  "A125,152,0,1,1,1,N,\"DT: 05/03/2026 - 1/2\"\r\nA125,152,0,2,1,2,N,\"R$ 0,99\"\r\nP1\r\n"));
    // Quotes enclose the text in these commands, so one inside a description needs a backslash
    // before it, and a backslash itself has to be doubled.
    EXPECT_TRUE(recebido.contains("A125,98,0,1,1,1,N,\"TV 32\\\" LED\"\r\n"));
    EXPECT_TRUE(recebido.contains("A442,98,0,1,1,1,N,\"CABO C:\\\\X\"\r\n"));
}

} // namespace

// Hold, item discount, price change, the line-price routine and the table transfer.
#include "checkout/PrecoItemVuk.h"
#include "checkout/TransfMesaVuk.h"
#include "core/data/Dados.h"
#include "tests/checkout/Apoio.h"

#include <gtest/gtest.h>

using db::Decimal;
using namespace vuk_teste;
using catalogo_teste::V;

namespace {

// The dialog's fields as the operator sees them after typing in one of them.
struct CasoDesconto {
    // A limit of "0" means that the company sets none: 150 typed against it raises no warning. The
    // null pointer tells the test which field was typed.
    const char *preco, *limite, *percentual, *valor; // one of percentual / valor typed (the other null)
    // The typed percentage stays exactly as typed, even "150" or "abc", while the fields worked
    // out from it are written with two decimals and a comma. A typed amount is written again,
    // since it may have been cut down to the price.
    const char *espPercentual, *espValor, *espFinal;
    bool aviso;
};

// Each case works on a bare TDescontoItem with no database behind it, so price and limit are set
// by hand before the event is fired.
class DescontoItem : public ::testing::TestWithParam<CasoDesconto> {};

TEST_P(DescontoItem, SincronizaOsCampos)
{
    const CasoDesconto &k = GetParam();
    vuk::TDescontoItem d;
    d.PrecoAtual = D(k.preco);
    d.LimitePercentual = D(k.limite);
    if (k.percentual) {
        d.Percentual = QString::fromUtf8(k.percentual);
        // Setting the text alone changes nothing else; this call, the field's own event, works out
        // the amount, the final price and the warning. DoValor does the same starting from the
        // amount.
        d.DoPercentual();
    } else {
        d.Valor = QString::fromUtf8(k.valor);
        d.DoValor();
    }
    EXPECT_EQ(d.Percentual, QString::fromUtf8(k.espPercentual));
    EXPECT_EQ(d.Valor, QString::fromUtf8(k.espValor));
    EXPECT_EQ(d.ValorFinal, QString::fromUtf8(k.espFinal));
    EXPECT_EQ(d.RotAtual, QString::fromUtf8("Preço atual  R$ ") + vuk::TDescontoItem::Formatar(D(k.preco)));
    // Here only the presence of the warning is checked; its wording has a test of its own.
    EXPECT_EQ(!d.Aviso.isEmpty(), k.aviso) << d.Aviso.toStdString();
}

// Worked cases: 30,00 off a price of 25,00 is cut to 25,00, so the percentage reads 100,00 and the
// final price 0,00. 15 % against a limit of 10 warns yet is still applied, 3,75 off, while exactly
// 10 does not warn. A price of zero gives 0,00 % with no division by it. 33,333 % of 3,33 is
// 1,1099..., rounded to 1,11, which leaves 2,22. Text that is not a number counts as no discount.
INSTANTIATE_TEST_SUITE_P(
    Casos, DescontoItem,
    ::testing::Values(CasoDesconto{"25.00", "0", "10", nullptr, "10", "2,50", "R$ 22,50", false},
                      CasoDesconto{"25.00", "0", nullptr, "30,00", "100,00", "25,00", "R$ 0,00", false},
                      CasoDesconto{"25.00", "0", "150", nullptr, "150", "25,00", "R$ 0,00", false},   // limited to 100 %
                      CasoDesconto{"25.00", "10", "15", nullptr, "15", "3,75", "R$ 21,25", true},
                      CasoDesconto{"25.00", "10", "10", nullptr, "10", "2,50", "R$ 22,50", false},
                      CasoDesconto{"0.00", "0", nullptr, "5,00", "0,00", "0,00", "R$ 0,00", false},
                      CasoDesconto{"3.33", "0", "33,333", nullptr, "33,333", "1,11", "R$ 2,22", false},
                      CasoDesconto{"25.00", "0", "abc", nullptr, "abc", "0,00", "R$ 25,00", false}));

TEST(DescontoItemAviso, TextoDoMaximo)
{
    vuk::TDescontoItem d;
    d.PrecoAtual = D("25.00");
    d.LimitePercentual = D("12.5");
    d.Percentual = QStringLiteral("20");
    d.DoPercentual();
    // The limit is shown without padding, 12,5 and not 12,50, unlike the amounts in the dialog.
    EXPECT_EQ(d.Aviso, QString::fromUtf8("Acima do máximo da empresa (12,5%)  ·  vai pedir supervisor"));
}

TEST(NovoPreco, PontosIgnoradosEVirgulaDecimal)
{
    // Points are dropped as thousands marks before the comma becomes the decimal one. Read the
    // other way round, 1.250,00 would turn into a price of 1,25.
    EXPECT_EQ(vuk::LerNovoPreco(QStringLiteral(" 1.250,00 ")), D("1250.00"));
    EXPECT_EQ(vuk::LerNovoPreco(QStringLiteral("7,5")), D("7.5"));
    // Unreadable text gives zero and no exception; AlterarPrecoItem takes a zero price as no price
    // given.
    EXPECT_TRUE(vuk::LerNovoPreco(QStringLiteral("abc")).isZero());
    EXPECT_TRUE(vuk::LerNovoPreco(QString()).isZero());
}

// A test calls linha once and then works on that line: its code 500 is fixed, and linhaGravada
// reads the same code.
class PrecoItem : public BaseVuk {
protected:
    // A sale with one line of product 10 (table price 25,00), quantity qtd.
    int linha(const char *qtd = "2", const QVariantHash &produtoExtra = {})
    {
        produto(10, "25.00", "100", QStringLiteral("UN"), QString(), QString(), produtoExtra);
        tillAberto();
        // Has to come before the insert below, which takes the code of the sale from venda->Venda.
        venda->VendaExiste();
        // The line goes straight into the table, so adding it takes nothing from stock: product 10
        // stays at 100, and the tests that check the balance count on that. With quantity 2 the
        // line starts at 50.00 for both VALOR_ITEM and TOTAL.
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), 500}, {QStringLiteral("FKVENDA"), venda->Venda}, {QStringLiteral("ITEM"), 1},
                       {QStringLiteral("ID_PRODUTO"), 10}, {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("PRECO"), V("25.00")},
                       {QStringLiteral("VALOR_ITEM"), QVariant::fromValue(D(qtd) * D("25.00"))}, {QStringLiteral("VDESCONTO"), V("0")}, {QStringLiteral("PDESCONTO"), V("0")},
                       {QStringLiteral("ACRESCIMO"), V("0")}, {QStringLiteral("TOTAL"), QVariant::fromValue(D(qtd) * D("25.00"))}});
        c().commit();
        return 500;
    }
    QString linhaGravada()
    {
        // In SQL a null in any of the five columns makes the whole text null, so a column left
        // unfilled fails the comparison too.
        return valor(QStringLiteral("SELECT PRECO || '/' || VDESCONTO || '/' || PDESCONTO || '/' || VALOR_ITEM || '/' || TOTAL "
                                    "FROM VENDAS_DETALHE WHERE CODIGO = 500"))
            .toString();
    }
    // Reads the header of the sale, to show that a change to the line was carried into the totals
    // of the sale.
    QString totais()
    {
        return valor(QStringLiteral("SELECT SUBTOTAL || '/' || DESCONTO || '/' || TOTAL FROM VENDAS_MASTER WHERE CODIGO = :C"),
                     {{QStringLiteral("C"), venda->Venda}})
            .toString();
    }
    void maximo(const char *m)
    {
        sql(QStringLiteral("UPDATE EMPRESA SET DESCONTO_MAXIMO = :M"), {{QStringLiteral("M"), V(m)}});
        // The company row is held open in dados, so it is opened again for the routine to see the
        // new maximum.
        dados->qryEmpresa.Abrir();
    }
};

TEST_F(PrecoItem, DescontoFicaNaLinhaComOPrecoDeTabela)
{
    const int item = linha("2");
    vuk::TPrecoItemVuk p(*dados, *venda);
    p.AplicarPrecoItem(item, D("22.50"));
    // 2,50 off each of 2 units: VDESCONTO is the 5.00 of the whole line and not of one unit,
    // PDESCONTO is 10.00, and the total is 50.00 less 5.00. PRECO keeps the table price, so the
    // discount stays visible.
    EXPECT_EQ(linhaGravada(), QStringLiteral("25.00/5.00/10.00/50.00/45.00"));
    EXPECT_EQ(totais(), QStringLiteral("50.00/5.00/45.00"));
    // A charged price above the table price replaces it, without discount.
    p.AplicarPrecoItem(item, D("30.00"));
    // PRECO is now 30.00 and the 5.00 of the first call is gone: each call works the discount out
    // again and does not add to the last one.
    EXPECT_EQ(linhaGravada(), QStringLiteral("30.00/0.00/0.00/60.00/60.00"));
}

TEST_F(PrecoItem, AcimaDoMaximoPedeSupervisor)
{
    const int item = linha("1");
    maximo("10");
    vuk::TPrecoItemVuk p(*dados, *venda);
    QStringList pedidos;
    bool autoriza = false;
    // Stands in for the supervisor's window. Saying yes also leaves the supervisor's code in
    // dados, and the list counts how often the question was put.
    p.Autorizar = [&](const QString &motivo) {
        pedidos << motivo;
        if (autoriza)
            dados->idSupervisorAutorizou = 2;
        return autoriza;
    };
    // Refused: the line keeps its price.
    EXPECT_THROW(p.AplicarPrecoItem(item, D("20.00")), vuk::TErroVuk);
    EXPECT_EQ(pedidos.size(), 1);
    EXPECT_EQ(linhaGravada(), QStringLiteral("25.00/0.00/0.00/25.00/25.00"));
    // Within the maximum nobody is asked.
    p.AplicarPrecoItem(item, D("22.50"));
    // 22.50 is exactly 10 % off 25.00, so a discount equal to the maximum still passes.
    EXPECT_EQ(pedidos.size(), 1);
    // Authorised: the discount stands.
    autoriza = true;
    p.AplicarPrecoItem(item, D("20.00"));
    EXPECT_EQ(pedidos.size(), 2);
    EXPECT_EQ(linhaGravada(), QStringLiteral("25.00/5.00/20.00/25.00/20.00"));
    // A supervisor logged in is not asked.
    dados->eSupervisor = true;
    // 40 % off, far above the maximum, and the count stays at 2 because eSupervisor answers for
    // itself.
    p.AplicarPrecoItem(item, D("15.00"));
    EXPECT_EQ(pedidos.size(), 2);
}

TEST_F(PrecoItem, LimiteDoProdutoEPrecoDeAtacado)
{
    // Quantity 12 reaches the wholesale quantity of 10, so limit and discount are both measured
    // against 20.00 and not 25.00. At 17.99 the discount is 2.01, or 10.05 %, just over the
    // product's 10 %.
    const int item = linha("12", {{QStringLiteral("DESCONTO"), V("10")}, {QStringLiteral("PRECO_ATACADO"), V("20.00")},
                                  {QStringLiteral("QTD_ATACADO"), V("10")}});
    vuk::TPrecoItemVuk p(*dados, *venda);
    // The table price is the wholesale one (12 above 10): 10 % of 20,00 allows 18,00.
    EXPECT_THROW(p.AplicarPrecoItem(item, D("17.99")), vuk::TErroVuk);
    const auto r = p.AplicarPrecoItem(item, D("18.00"));
    EXPECT_EQ(r.TabelaPreco, D("20.00"));
    // PRECO changes from 25.00 to the wholesale 20.00. The discount is 2.00 times 12, or 24.00,
    // and the total is 240.00 less 24.00.
    EXPECT_EQ(linhaGravada(), QStringLiteral("20.00/24.00/10.00/240.00/216.00"));
}

TEST_F(PrecoItem, AlterarPrecoSoComAConfiguracaoSemNFCeEComSupervisor)
{
    const int item = linha("1");
    vuk::TPrecoItemVuk p(*dados, *venda);
    int pedidos = 0, autorizacoes = 0;
    Decimal tabelaVista;
    // Stands in for the price window: it is given the table price to show and returns the new
    // price. pedidos tells whether the window was reached at all.
    auto pedir = [&](const QString &, const Decimal &tabela) {
        ++pedidos;
        tabelaVista = tabela;
        return D("1250.00");
    };
    p.Autorizar = [&](const QString &) {
        ++autorizacoes;
        dados->idSupervisorAutorizou = 2;
        return true;
    };
    sql(QStringLiteral("UPDATE EMPRESA SET ALTERA_PRECO_ITEM_VUK = 'N'"));
    dados->qryEmpresa.Abrir();
    EXPECT_FALSE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), pedir));
    // With the setting off, the refusal comes before the window opens.
    EXPECT_EQ(pedidos, 0);
    sql(QStringLiteral("UPDATE EMPRESA SET ALTERA_PRECO_ITEM_VUK = 'S'"));
    dados->qryEmpresa.Abrir();
    EXPECT_TRUE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), pedir));
    EXPECT_EQ(autorizacoes, 1);
    EXPECT_EQ(tabelaVista, D("25.00"));
    // The new price takes the place of the table price, so even 1250.00 against 25.00 is recorded
    // with no discount.
    EXPECT_EQ(linhaGravada(), QStringLiteral("1250.00/0.00/0.00/1250.00/1250.00"));
    // A sale with an NFC-e keeps its prices.
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 321}, {QStringLiteral("FK_VENDA"), venda->Venda}});
    c().commit();
    EXPECT_FALSE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), pedir));
    // Still 1 from the change that went through: the note is checked before a price is asked for.
    EXPECT_EQ(pedidos, 1);
    EXPECT_TRUE(dialogos->ultimo().endsWith(QString::fromUtf8("NFC-e número 321"))) << dialogos->ultimo().toStdString();
}

TEST_F(PrecoItem, FalhaNaoGravaNada)
{
    const int item = linha("1");
    vuk::TPrecoItemVuk p(*dados, *venda);
    // The hook is handed the open transaction just before the write is finished, so a throw here
    // shows whether everything done until then is undone.
    p.AntesDeGravar = [](db::Transaction &) { throw std::runtime_error("queda"); };
    // The error reaches the caller with its own type and is not turned into a TErroVuk.
    EXPECT_THROW(p.AplicarPrecoItem(item, D("20.00")), std::runtime_error);
    EXPECT_EQ(linhaGravada(), QStringLiteral("25.00/0.00/0.00/25.00/25.00"));
}

// Table price 100,00: the product's and the company's limits, for an operator and a supervisor.
TEST_F(PrecoItem, LimitesDoProdutoEDaEmpresa)
{
    // A limit of 0 means none, which is why the last row may take 66.67 % off. 90.00 is exactly
    // the 10 % the product allows, and one cent less is refused. The company's 5 % gives way to a
    // supervisor, 94.00 being 6 % off. A price above the table passes with both limits set. In the
    // last row 3 times 33.333 is 99.999, stored as 100.00, so the discount is 200.00.
    const struct {
        const char *descProduto, *maximo;
        bool supervisor;
        const char *qtd, *novo;
        const char *esperado;   // PRECO/VDESCONTO/PDESCONTO/VALOR_ITEM/TOTAL, or the refusal
    } casos[] = {
        {"10", "0", false, "2", "90.00", "100.00/20.00/10.00/200.00/180.00"},
        {"10", "0", false, "2", "89.99", "Desconto maior que o permitido para este PRODUTO!"},
        {"0", "5", false, "1", "94.00", "Desconto excede o máximo da empresa."},
        {"0", "5", true, "1", "94.00", "100.00/6.00/6.00/100.00/94.00"},
        {"0", "5", false, "1", "95.00", "100.00/5.00/5.00/100.00/95.00"},
        {"10", "5", false, "1", "120.00", "120.00/0.00/0.00/120.00/120.00"},
        {"0", "0", false, "3", "33.333", "100.00/200.00/66.67/300.00/100.00"},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(std::string(k.novo) + (k.supervisor ? " supervisor" : " operador"));
        TearDown();
        SetUp();
        const int item = linha(k.qtd, {{QStringLiteral("PR_VENDA"), V("100.00")}, {QStringLiteral("DESCONTO"), V(k.descProduto)}});
        // linha writes the line at 25.00, so it is brought to the 100.00 that PR_VENDA gives the
        // product in this test.
        sql(QStringLiteral("UPDATE VENDAS_DETALHE SET PRECO = 100, VALOR_ITEM = 100 * QTD, TOTAL = 100 * QTD WHERE CODIGO = :I"),
            {{QStringLiteral("I"), item}});
        maximo(k.maximo);
        dados->eSupervisor = k.supervisor;
        const QString antes = linhaGravada();
        vuk::TPrecoItemVuk p(*dados, *venda);
        // Whoever is asked says no, so a case above the company's maximum can pass only when the
        // user is a supervisor.
        p.Autorizar = [](const QString &) { return false; };
        const QString esperado = QString::fromUtf8(k.esperado);
        // No refusal text contains a slash, so a slash in the expected text means that the price
        // is accepted.
        if (esperado.contains(QLatin1Char('/'))) {
            p.AplicarPrecoItem(item, D(k.novo));
            EXPECT_EQ(linhaGravada(), esperado);
        } else {
            try {
                p.AplicarPrecoItem(item, D(k.novo));
                // Records the failure without leaving the loop, so the remaining cases still run.
                ADD_FAILURE() << "aceitou";
            } catch (const vuk::TErroVuk &e) {
                EXPECT_EQ(e.Texto, esperado);
            }
            EXPECT_EQ(linhaGravada(), antes);
        }
        // Checked after accepted and refused prices alike: a price change must not move stock.
        EXPECT_EQ(saldo(10), D("100"));
    }
}

TEST_F(PrecoItem, CtrlUTrocaOPrecoLimpaDescontoEAcrescimoSemMexerNoEstoque)
{
    const int item = linha("2");
    // Gives the line something to clear: 50 less 5 of discount plus 1 of surcharge makes the 46.
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = 5, PDESCONTO = 10, ACRESCIMO = 1, TOTAL = 46 WHERE CODIGO = 500"));
    sql(QStringLiteral("UPDATE EMPRESA SET ALTERA_PRECO_ITEM_VUK = 'S'"));
    // The user's register makes him a supervisor: nobody else is asked.
    sql(QStringLiteral("UPDATE USUARIOS SET SUPERVISOR = 'S' WHERE CODIGO = 1"));
    dados->qryEmpresa.Abrir();
    vuk::TPrecoItemVuk p(*dados, *venda);
    int autorizacoes = 0;
    // Counts the question and then answers no, so a supervisor who was asked by mistake would also
    // make the change fail.
    p.Autorizar = [&](const QString &) { return ++autorizacoes, false; };
    auto pedir = [](const QString &, const Decimal &) { return D("19.90"); };
    // A pending or offline NFC-e does not stop the change.
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 77}, {QStringLiteral("FK_VENDA"), venda->Venda},
                                                        {QStringLiteral("SITUACAO"), QStringLiteral("O")}});
    c().commit();
    ASSERT_TRUE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), pedir));
    EXPECT_EQ(autorizacoes, 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT PRECO || '/' || VDESCONTO || '/' || PDESCONTO || '/' || ACRESCIMO || '/' || VALOR_ITEM || '/' || TOTAL "
                                   "FROM VENDAS_DETALHE WHERE CODIGO = 500")).toString(),
              QStringLiteral("19.90/0.00/0.00/0.00/39.80/39.80"));
    // Ultimo keeps the result of the last change, so a caller can show the line's new total
    // without reading it back.
    EXPECT_EQ(p.Ultimo.Total, D("39.80"));
    EXPECT_EQ(totais(), QStringLiteral("39.80/0.00/39.80"));
    EXPECT_EQ(saldo(10), D("100"));
    // A refused authorisation or a window closed without a price changes nothing.
    sql(QStringLiteral("UPDATE USUARIOS SET SUPERVISOR = 'N' WHERE CODIGO = 1"));
    // SUPERVISOR is now 'N' and nothing in dados was opened again, so the register has to be read
    // at each change. The question is put once and the refusal ends it.
    EXPECT_FALSE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), pedir));
    EXPECT_EQ(autorizacoes, 1);
    p.Autorizar = [](const QString &) { return true; };
    // Permission is given this time, so the zero price alone stops the change: an empty Decimal
    // means the window was closed.
    EXPECT_FALSE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), [](const QString &, const Decimal &) { return Decimal(); }));
    // A failure while writing is shown and leaves the item as it was.
    p.AntesDeGravar = [](db::Transaction &) { throw std::runtime_error("queda"); };
    // Unlike AplicarPrecoItem, which lets the error out, this method catches it, shows it and
    // returns false.
    EXPECT_FALSE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), [](const QString &, const Decimal &) { return D("5"); }));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Falha|Erro ao alterar preço: queda"));
    EXPECT_EQ(linhaGravada(), QStringLiteral("19.90/0.00/0.00/39.80/39.80"));
    // Under the closing form the key does nothing.
    p.AntesDeGravar = nullptr;
    // Permission and price would both be given now, so the screen name is what stops the change.
    dados->tela = QStringLiteral("FPG");
    EXPECT_FALSE(p.AlterarPrecoItem(item, QStringLiteral("PRODUTO 10"), pedir));
    EXPECT_EQ(linhaGravada(), QStringLiteral("19.90/0.00/0.00/39.80/39.80"));
}

TEST_F(PrecoItem, EsperaDuasVezesGuardaUmaMarca)
{
    linha("1");
    // Kept because holding the sale moves venda on to another one, and the test needs this code to
    // bring the first one back.
    const int parada = venda->Venda;
    QStringList sugestoes;
    QString resposta = QStringLiteral("JOAO");
    // id arrives with the suggestion and leaves with the answer, so it is noted before being
    // overwritten.
    auto pedir = [&](QString &id) {
        sugestoes << id;
        id = resposta;
        return true;
    };
    EXPECT_TRUE(vuk::ColocarVendaEmEspera(*dados, *venda, pedir));
    EXPECT_EQ(sugestoes.last(), QStringLiteral("CLIENTE BALCAO"));
    EXPECT_NE(venda->Venda, parada);
    // Brought back and held again: the last identification is suggested and replaced.
    venda->AbrirVenda(parada);
    // Makes the held sale the current one again, since the next call holds whatever sale venda
    // points to.
    venda->Venda = parada;
    resposta = QStringLiteral(" MARIA ");
    EXPECT_TRUE(vuk::ColocarVendaEmEspera(*dados, *venda, pedir));
    EXPECT_EQ(sugestoes.last(), QStringLiteral("JOAO"));
    const QString obs = valor(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), parada}}).toString();
    // The second mark replaces the first: with JOAO and MARIA both in the notes, the next
    // suggestion could be the old name.
    EXPECT_EQ(obs.count(QStringLiteral("ESPERA VUK")), 1) << obs.toStdString();
    // The spaces typed around the name are trimmed before it is stored.
    EXPECT_TRUE(obs.endsWith(QStringLiteral("ESPERA VUK: MARIA")));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Pronto|Venda colocada em espera com sucesso!"));
}

TEST_F(PrecoItem, EsperaSoNoBalcaoDeUmCaixaEComItens)
{
    int pedidos = 0;
    auto pedir = [&](QString &) { return ++pedidos, true; };
    tillAberto();
    venda->VendaExiste();
    // VendaExiste gave a sale but no line was added, so this refusal comes with a message.
    EXPECT_FALSE(vuk::ColocarVendaEmEspera(*dados, *venda, pedir));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Não há itens na venda atual para colocar em espera."));
    dados->TerminalCaixa = false;
    // Emptied so that the check at the end covers the next two refusals, which must be silent.
    dialogos->textos.clear();
    EXPECT_FALSE(vuk::ColocarVendaEmEspera(*dados, *venda, pedir));
    // Put back so that the mode is the one reason left for the refusal that follows.
    dados->TerminalCaixa = true;
    venda->Modo = vuk::TModoVuk::Restaurante;
    EXPECT_FALSE(vuk::ColocarVendaEmEspera(*dados, *venda, pedir));
    EXPECT_TRUE(dialogos->textos.isEmpty());
    EXPECT_EQ(pedidos, 0);
    // With no earlier mark in the first text, the name in the second is suggested, trimmed.
    EXPECT_EQ(vuk::SugestaoEspera(QString(), QStringLiteral("  ANA  ")), QStringLiteral("ANA"));
}

class TransfMesa : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(10, "5.00");
        // Three free tables, none with a sale: situation L and FK_VENDA 0. The tests occupy them
        // through vendaMesa.
        for (int m : {3, 4, 5})
            inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), m}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA %1").arg(m)},
                                                          {QStringLiteral("SITUACAO"), QStringLiteral("L")}, {QStringLiteral("FK_VENDA"), 0}});
        c().commit();
    }
    void vendaMesa(int codigo, int mesa, const char *situacao, int linhas)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}, {QStringLiteral("FKEMPRESA"), 1},
                       {QStringLiteral("FK_MESA"), mesa}, {QStringLiteral("TELA"), QStringLiteral("RESTAURANTE")}, {QStringLiteral("TIPO"), QStringLiteral("R")}});
        // Line codes come from the sale's code, so sale 71 gets 711 and 712. They stay apart
        // between sales for up to nine lines each.
        for (int i = 1; i <= linhas; ++i)
            inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                          {{QStringLiteral("CODIGO"), codigo * 10 + i}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("ITEM"), i},
                           {QStringLiteral("ID_PRODUTO"), 10}, {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("5.00")},
                           {QStringLiteral("VALOR_ITEM"), V("5.00")}, {QStringLiteral("VDESCONTO"), V("0")}, {QStringLiteral("TOTAL"), V("5.00")}});
        // X is an open order and the only situation that occupies the table. A finished sale, F,
        // keeps its table number while the table itself stays free.
        if (QLatin1String(situacao) == QLatin1String("X"))
            c().execute(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O', FK_VENDA = :V WHERE CODIGO = :M"),
                        {{QStringLiteral("V"), codigo}, {QStringLiteral("M"), mesa}});
        c().commit();
    }
    // Puts tables and sales into one text, so a single comparison shows that nothing else moved. A
    // table reads 3L and a sale 72X:4:15.00:3, that is code and situation, table, total and number
    // of lines.
    QString estado()
    {
        QStringList l;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT M.CODIGO || M.SITUACAO FROM MESAS M ORDER BY M.CODIGO"));
        while (q.next())
            l << q.field(0).asString();
        // COALESCE keeps a sale without a table or total from turning its whole text into null.
        q.exec(QStringLiteral("SELECT V.CODIGO || V.SITUACAO || ':' || COALESCE(V.FK_MESA, 0) || ':' || COALESCE(V.TOTAL, 0) || ':' "
                              "|| (SELECT COUNT(*) FROM VENDAS_DETALHE D WHERE D.FKVENDA = V.CODIGO) FROM VENDAS_MASTER V ORDER BY V.CODIGO"));
        while (q.next())
            l << q.field(0).asString();
        q.close();
        c().commit();
        return l.join(QLatin1Char(' '));
    }
};

TEST_F(TransfMesa, RecusasNaoGravamNada)
{
    vendaMesa(70, 3, "F", 2);   // a finished sale of table 3 is never touched
    const QString antes = estado();
    vuk::TTransfMesaVuk t(*dados);
    // Each case passes the checks of the cases before it, from empty fields to equal tables,
    // unknown tables and at last an origin without an open order. A table that is not a number is
    // reported as not registered.
    const struct {
        const char *o, *d, *msg;
    } casos[] = {{"", "4", "Informe a Mesa/Comanda de Origem!"},
                 {"3", " ", "Informe a Mesa/Comanda de Destino!"},
                 {"3", "3", "Origem é igual ao Destino!"},
                 {"9", "4", "Mesa de Origem não Cadastrada!"},
                 {"3", "x", "Mesa de Destino não Cadastrada!"},
                 {"3", "4", "A mesa de origem não tem pedido aberto para transferir."}};
    for (const auto &k : casos) {
        try {
            t.Transferir(QString::fromUtf8(k.o), QString::fromUtf8(k.d));
            ADD_FAILURE() << k.o << "->" << k.d;
        } catch (const vuk::TErroVuk &e) {
            EXPECT_EQ(e.Texto, QString::fromUtf8(k.msg));
        }
    }
    EXPECT_EQ(estado(), antes);
}

TEST_F(TransfMesa, ParaMesaOcupadaAsLinhasSeJuntam)
{
    vendaMesa(70, 3, "F", 1);
    vendaMesa(71, 3, "X", 2);
    vendaMesa(72, 4, "X", 1);
    vuk::TTransfMesaVuk t(*dados);
    // The result is the sale that now holds the lines, here the one already open at table 4.
    EXPECT_EQ(t.Transferir(QStringLiteral("3"), QStringLiteral("4")), 72);
    // Sale 71 is closed with situation C, no lines and a total of zero, and table 3 is free again.
    // Sale 72 has its own line plus two, at 5.00 each. The finished sale 70 of the same table
    // stays as it was.
    EXPECT_EQ(estado(), QStringLiteral("3L 4O 5L 70F:3:0.00:1 71C:3:0.00:0 72X:4:15.00:3"));
    // The moved lines were items 1 and 2 and would clash with item 1 of sale 72, so they are
    // numbered on as 2 and 3.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(ITEM, ',') FROM (SELECT ITEM FROM VENDAS_DETALHE WHERE FKVENDA = 72 ORDER BY ITEM)")).toString(),
              QStringLiteral("1,2,3"));
}

TEST_F(TransfMesa, ParaMesaLivreAbreUmPedidoNela)
{
    vendaMesa(71, 3, "X", 2);
    vuk::TTransfMesaVuk t(*dados);
    const int nova = t.Transferir(QStringLiteral("3"), QStringLiteral("5"));
    EXPECT_GT(nova, 71);
    // The code of the new sale is not known beforehand, so it is put into the expected text. The
    // order opened at table 5 takes both lines, 10.00 in all.
    EXPECT_EQ(estado(), QStringLiteral("3L 4L 5O 71C:3:0.00:0 %1X:5:10.00:2").arg(nova));
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = 5")).toInt(), nova);
    // The new sale's code came from the sales generator, which is past it: the next sale another
    // till opens cannot take it again.
    EXPECT_GE(valor(QStringLiteral("SELECT GEN_ID(GEN_VENDAS_MASTER, 0) FROM RDB$DATABASE")).toInt(), nova);
}

TEST_F(TransfMesa, FalhaDepoisDeMoverDeixaTudoComoEstava)
{
    vendaMesa(71, 3, "X", 2);
    vendaMesa(72, 4, "X", 1);
    const QString antes = estado();
    vuk::TTransfMesaVuk t(*dados);
    // Fails once the lines have been moved but before the commit. Lines, sales and tables must all
    // come back, so the transfer has to run in one transaction.
    t.AntesDeGravar = [](db::Transaction &) { throw std::runtime_error("queda"); };
    EXPECT_THROW(t.Transferir(QStringLiteral("3"), QStringLiteral("4")), std::runtime_error);
    EXPECT_EQ(estado(), antes);
}

} // namespace

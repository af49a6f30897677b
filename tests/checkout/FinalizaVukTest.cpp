// Finishing a sale at the sale screen, the inactivity lock, the delivery customer by phone and
// the tables' refresh on a migrated database.
#include "tests/checkout/Apoio.h"

#include "checkout/DeliveryVuk.h"
#include "checkout/FinalizaVuk.h"
#include "checkout/GuardasVuk.h"
#include "checkout/InatividadeVuk.h"
#include "checkout/MotivoAuditoria.h"
#include "core/data/Dados.h"

using namespace vuk_teste;
using vuk::TFinalizaVuk;
using vuk::TModoVuk;

namespace {

// Puts a sale on the screen of an open till and replaces the payment screen with a hook. Tests add
// rows with item and pagamento, set conclui to choose the screen's answer, then read chamadas and
// valores to see how it was called.
class Finaliza : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        tillAberto();
        produto(1, "10.00");
        // Only the consumer is left in PESSOA, so the name the sale receives and the phone
        // searches of the derived fixture do not depend on other data.
        sql(QStringLiteral("DELETE FROM PESSOA"));
        inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("CONSUMIDOR FINAL")}});
        // Must come before item and pagamento, which attach their rows to venda->Venda.
        venda->VendaExiste();
        finaliza = std::make_unique<TFinalizaVuk>(*venda, *dados);
        // Stands in for the payment screen. Each call is noted as sale|with payment|may edit, with
        // the flags as 1 or 0, and the answer is whatever conclui holds.
        finaliza->Fechamento = [this](int v, bool comPagamento, bool podeEditar) {
            chamadas << QStringLiteral("%1|%2|%3").arg(v).arg(comPagamento).arg(podeEditar);
            // Read during the call, so it shows the payments as the screen would find them. The
            // inner ordering by CODIGO keeps the list in the order of the rows.
            valores = valor(QStringLiteral("SELECT LIST(VALOR, ';') FROM (SELECT VALOR FROM VENDAS_FPG ORDER BY CODIGO)")).toString();
            return conclui;
        };
        finaliza->FocarFone = [this] { focouFone = true; };
    }
    // One unit at 10,00 in the current sale. The codes are fixed at 1, so a test calls this once.
    void item()
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), venda->Venda}, {QStringLiteral("ITEM"), 1},
                       {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("10")},
                       {QStringLiteral("VALOR_ITEM"), V("10")}, {QStringLiteral("TOTAL"), V("10")}});
    }
    // The tef text goes to FEZ_TEF, 'S' for a payment made through TEF. Inside this method the
    // parameter valor hides the query helper of the same name.
    void pagamento(int codigo, const char *valor, const char *tef)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_FPG"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("VENDAS_MASTER"), venda->Venda},
                                                         {QStringLiteral("ID_FORMA"), 1}, {QStringLiteral("VALOR"), V(valor)},
                                                         {QStringLiteral("FEZ_TEF"), QString::fromLatin1(tef)}});
    }
    std::unique_ptr<TFinalizaVuk> finaliza;
    QStringList chamadas;
    QString valores;
    // conclui starts as false, so unless a test changes it the payment screen counts as abandoned.
    bool conclui = false, focouFone = false;
};

} // namespace

TEST_F(Finaliza, TheTillReopensPaymentWithOnlyTefRowsKeptAndLocksThemOnceTheReceiptIsIssued)
{
    item();
    // One ordinary payment and one TEF payment, with different amounts, so that the result shows
    // which of them was kept.
    pagamento(1, "30.00", "N");
    pagamento(2, "20.00", "S");
    const int v = venda->Venda;
    EXPECT_EQ(finaliza->btnFinalizaClick(), TFinalizaVuk::TResultado::Abandonada);
    // The ordinary payment is zeroed but its row stays, and the TEF payment keeps its 20,00.
    EXPECT_EQ(valores, QStringLiteral("0.00;20.00"));
    EXPECT_EQ(venda->Venda, v) << "an abandoned closing keeps the sale on the screen";
    EXPECT_EQ(dados->tela, QStringLiteral("VUK"));
    // Even when the closing is abandoned the sale already has the default customer's name, and it
    // remains open as 'X'.
    EXPECT_EQ(valor(QStringLiteral("SELECT TRIM(NOME) || '|' || SITUACAO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(v)).toString(),
              QStringLiteral("CONSUMIDOR FINAL|X"));

    // An NFC-e in situation 'T' for this sale is what makes the next call arrive without
    // permission to edit.
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA"), v},
                                                      {QStringLiteral("NUMERO"), 12}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}});
    conclui = true;
    EXPECT_EQ(finaliza->btnFinalizaClick(), TFinalizaVuk::TResultado::Concluida);
    // Both calls concern the same sale with payment; only the last flag drops from 1 to 0, because
    // of the receipt added between them.
    EXPECT_EQ(chamadas, (QStringList{QStringLiteral("%1|1|1").arg(v), QStringLiteral("%1|1|0").arg(v)}));
    EXPECT_NE(venda->Venda, v) << "the next sale starts";
}

TEST_F(Finaliza, ANonTillTerminalSavesTheSaleForATill)
{
    dados->TerminalCaixa = false;
    item();
    const int v = venda->Venda;
    conclui = true;
    EXPECT_EQ(finaliza->btnFinalizaClick(), TFinalizaVuk::TResultado::Concluida);
    // Away from a till the screen is opened without payment, and the sale is left in situation 'G'
    // instead of being finished.
    EXPECT_EQ(chamadas, QStringList{QStringLiteral("%1|0|1").arg(v)});
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(v)).toString(), QStringLiteral("G"));
    EXPECT_NE(venda->Venda, v);
}

TEST_F(Finaliza, RefusalsBeforeThePaymentScreen)
{
    // no items
    EXPECT_EQ(finaliza->btnFinalizaClick(), TFinalizaVuk::TResultado::SemItens);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Digite os itens!"));
    // a delivery with the default customer
    item();
    dados->FTIpoVuk = QStringLiteral("DELIVERY");
    // Caught by hand instead of with EXPECT_THROW because the message is checked too.
    try {
        finaliza->btnFinalizaClick();
        ADD_FAILURE() << "a delivery without a customer was finished";
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QStringLiteral("Informe o Cliente!"));
    }
    EXPECT_TRUE(focouFone);
    // no default customer set
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CLIENTE_PADRAO = NULL"));
    // The sale is still a delivery without a customer, yet with no default customer set the call
    // stops with this dialog and does not throw.
    EXPECT_EQ(finaliza->btnFinalizaClick(), TFinalizaVuk::TResultado::Parou);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Vá à em configurações e informe o código do cliente Consumidor Final!"));
    // None of the three refusals reached the payment screen.
    EXPECT_TRUE(chamadas.isEmpty());
}

// ---------------------------------------------------------------- inactivity lock

TEST_F(Finaliza, TheIdleLockFollowsTheCompanysSettingsWithAFakeClock)
{
    vuk::TInatividadeVuk ina(*dados);
    int ocioso = 0, logins = 0;
    // The idle time comes from a local variable, so the test moves the clock without waiting.
    ina.SegundosOcioso = [&] { return ocioso; };
    ina.Login = [&] {
        // If ticks went on during the login, a till left alone at the prompt could open another
        // login on top of it.
        EXPECT_FALSE(ina.Ativo) << "the ticks stop while the login is open";
        ++logins;
    };
    // The limit is set in minutes and compared in seconds, and reaching it is enough: 2 minutes
    // are 120 seconds, so 119 does not lock and 120 does. With 0 minutes, 0 idle seconds already
    // reach the limit.
    struct {
        const char *bloqueio;
        int minutos, ocioso;
        bool bloqueia;
    } casos[] = {
        {"S", 0, 0, true},     // a limit of 0 locks at the next tick
        {"S", 2, 119, false},
        {"S", 2, 120, true},
        {"N", 0, 500, false},  // without 'S' the idle time is only shown
    };
    for (const auto &k : casos) {
        sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEIO_INATIVIDADE = :B, MINUTOS_INATIVIDADE_VUK = :M"),
            {{QStringLiteral("B"), QString::fromLatin1(k.bloqueio)}, {QStringLiteral("M"), k.minutos}});
        // Reads the settings again after the UPDATE, so that the tick works with this round's
        // values.
        ina.LerConfiguracao();
        ina.Ativo = true;
        ocioso = k.ocioso;
        // logins keeps growing over the rounds, so each round compares only its own increase.
        const int antes = logins;
        EXPECT_EQ(ina.Tick(), k.bloqueia) << k.bloqueio << k.minutos << " " << k.ocioso;
        EXPECT_EQ(logins - antes, k.bloqueia ? 1 : 0);
        // The label is refreshed on every tick, including the ones that lock and the ones with
        // locking turned off.
        EXPECT_EQ(ina.Rotulo, QStringLiteral("Tempo inativo :  %1 segundos").arg(k.ocioso));
        EXPECT_TRUE(ina.Ativo) << "enabled again at the end of every tick";
    }
    // This dialog dates from the third round, since the fourth locks nothing.
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|VUK bloqueado por inatividade. Informe login e senha do operador para liberar"));
    ina.Ativo = false;
    EXPECT_FALSE(ina.Tick()) << "a closed till has no lock";
}

TEST(SaidaPreco, OnlyDigitsAndSeparatorsReachThePriceAndOneLeaveInsertsOnce)
{
    using vuk::TSaidaPrecoVuk;
    EXPECT_TRUE(TSaidaPrecoVuk::TeclaAceita(Qt::Key_5, QStringLiteral("5")));
    EXPECT_TRUE(TSaidaPrecoVuk::TeclaAceita(Qt::Key_Comma, QStringLiteral(",")));
    // Backspace has to be let through although its text is a control character; otherwise the
    // operator could not correct the price.
    EXPECT_TRUE(TSaidaPrecoVuk::TeclaAceita(Qt::Key_Backspace, QStringLiteral("\b")));
    EXPECT_FALSE(TSaidaPrecoVuk::TeclaAceita(Qt::Key_A, QStringLiteral("a")));
    EXPECT_FALSE(TSaidaPrecoVuk::TeclaAceita(Qt::Key_Minus, QStringLiteral("-")));
    TSaidaPrecoVuk s;
    // Entering the field arms the insertion and the first leave uses it up, so a repeated
    // focus-out cannot insert the item twice.
    s.Entrou();
    EXPECT_TRUE(s.Saiu());
    EXPECT_FALSE(s.Saiu()) << "a second leave without entering again inserts nothing";
}

// ---------------------------------------------------------------- reason picker

TEST(MotivoAuditoria, ConfirmChecksTheChoiceAndTheReasonIsCut)
{
    using vuk::TMotivoAuditoria;
    // Index of the last of the eight reasons, the one that requires a detail.
    const int outro = 7;
    ASSERT_EQ(TMotivoAuditoria::Motivos().size(), 8);
    // Validar returns the message to show, and an empty text means the choice is accepted. An
    // index of -1 means nothing is chosen, and a detail of blanks counts as missing.
    EXPECT_EQ(TMotivoAuditoria::Validar(-1, QString()), QStringLiteral("Escolha o motivo."));
    EXPECT_EQ(TMotivoAuditoria::Validar(outro, QStringLiteral("   ")), QStringLiteral("Descreva o motivo no campo Detalhe."));
    EXPECT_EQ(TMotivoAuditoria::Validar(0, QString()), QString());
    // The detail is trimmed and joined to the reason with " - "; without a detail the reason
    // stands alone.
    EXPECT_EQ(TMotivoAuditoria::Montar(outro, QStringLiteral("  troca de cliente ")),
              QStringLiteral("Outro (especificar no detalhe) - troca de cliente"));
    EXPECT_EQ(TMotivoAuditoria::Montar(0, QString()), QStringLiteral("Cliente desistiu da compra"));
    const QString longo = TMotivoAuditoria::Montar(6, QString(230, QLatin1Char('d')));
    // The reason has 41 characters and the separator 3, so with 230 of detail the text would have
    // 274. It is cut at the end, which keeps the reason whole and 211 characters of the detail.
    EXPECT_EQ(longo.size(), 255);
    EXPECT_TRUE(longo.startsWith(QStringLiteral("Cliente sem saldo / desistiu no pagamento - ddd")));
    // With no reason chosen the result is empty, even if a detail was typed.
    EXPECT_EQ(TMotivoAuditoria::Montar(-1, QStringLiteral("x")), QString());
}

// ---------------------------------------------------------------- delivery and tables

namespace {

// Adds customers whose phones lie in different columns and are written in different formats, so
// that a search has to compare digits only and look in each of those columns.
class Delivery : public Finaliza {
protected:
    void SetUp() override
    {
        // Has to run first: it empties PESSOA, which would wipe the customers added below, and
        // prepares the sale the delivery object works on.
        Finaliza::SetUp();
        pessoa(10, "ANA ENTREGA", "CELULAR1", "(19)98765-4321");
        pessoa(11, "BETO FIXO", "FONE1", "19 3234.5678");
        // CAIO and DORA share the number 91111-2222 under different area codes, so a search
        // without the area code finds both.
        pessoa(12, "CAIO", "WHATSAPP", "11 91111-2222");
        pessoa(13, "DORA", "CELULAR2", "(21)91111-2222");
        venda->Modo = TModoVuk::Delivery;
        dados->FTIpoVuk = QStringLiteral("DELIVERY");
        delivery = std::make_unique<vuk::TDeliveryVuk>(*venda, *dados);
        delivery->CadastrarClienteDelivery = [this](int c) { cadastros << c; };
    }
    // The column name is a parameter, so each customer has a phone in just that one column. CLI
    // 'S' marks the person as a customer.
    void pessoa(int codigo, const char *nome, const char *coluna, const char *fone)
    {
        inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("RAZAO"), QString::fromLatin1(nome)},
                                                     {QStringLiteral("FANTASIA"), QString::fromLatin1(nome)}, {QStringLiteral("CLI"), QStringLiteral("S")},
                                                     {QString::fromLatin1(coluna), QString::fromLatin1(fone)}});
    }
    std::unique_ptr<vuk::TDeliveryVuk> delivery;
    QList<int> cadastros;
};

} // namespace

TEST_F(Delivery, ThePhoneRules)
{
    using A = vuk::TDeliveryVuk::TAcao;
    // acao is the outcome of leaving the phone field, cadastros the number of times the quick
    // register was opened, and cartao the text left on the card.
    struct {
        const char *fone;
        A acao;
        int cadastros;
        const char *cartao;
    } casos[] = {
        {"1234567", A::Nada, 0, ""},                                  // fewer than 8 digits: no search
        {"(19) 98765-4321", A::Pedido, 0, "ANA ENTREGA"},             // area code off, found anywhere in CELULAR1
        {"32345678", A::Pedido, 0, "BETO FIXO"},                      // 8 digits in FONE1
        {"(11) 99999-0000", A::Cadastro, 1, ""},                      // 11 unknown digits: quick register
        {"999990000", A::NaoEncontrado, 0, "Cliente não encontrado"}, // 9 unknown: ask for the area code
        {"91111-2222", A::Lista, 0, "Mais de um cliente com este número"}, // WHATSAPP and CELULAR2
    };
    for (const auto &k : casos) {
        // The rounds share one delivery object, so what the previous number left behind is cleared
        // first.
        cadastros.clear();
        delivery->Cartao1.clear();
        EXPECT_EQ(delivery->edtFoneExit(QString::fromUtf8(k.fone)), k.acao) << k.fone;
        EXPECT_EQ(cadastros.size(), k.cadastros) << k.fone;
        // The expected card texts contain accents, hence fromUtf8.
        EXPECT_EQ(delivery->Cartao1, QString::fromUtf8(k.cartao)) << k.fone;
    }
    // The last round's list is still loaded and holds CAIO and DORA.
    EXPECT_EQ(delivery->Clientes.size(), 2);
    // Customer 11 dates from the third round; the unknown numbers and the list after it did not
    // replace the customer.
    EXPECT_EQ(venda->ClienteDelivery, 11) << "the list keeps no order opened for two customers";
}

TEST_F(Delivery, AnOrderIsTakenUpAgainOnlyFromThisCompanysDeliveries)
{
    // an open counter sale of the customer and another company's delivery are not its order
    venda->Modo = TModoVuk::Balcao;
    venda->ClienteDelivery = 10;
    venda->inserevenda();
    // There is no WHERE because this runs before sale 9000 is inserted; it gives customer 10 an
    // open sale that did not come from the delivery screen.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 10"));
    // Open, from the delivery screen and for the same customer, so only the company, 2, keeps this
    // sale from being taken up.
    inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 9000}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("SITUACAO"), QStringLiteral("X")},
                                                        {QStringLiteral("TELA"), QStringLiteral("DELIVERY")}, {QStringLiteral("FKEMPRESA"), 2}, {QStringLiteral("FK_CAIXA"), 1}});
    venda->Modo = TModoVuk::Delivery;
    ASSERT_EQ(delivery->edtFoneExit(QStringLiteral("19987654321")), vuk::TDeliveryVuk::TAcao::Pedido);
    const int pedido = venda->Venda;
    EXPECT_NE(pedido, 9000);
    // Blanks are removed so that padding in the stored text cannot upset the comparison.
    EXPECT_EQ(valor(QStringLiteral("SELECT TELA || '|' || ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(pedido)).toString().remove(QLatin1Char(' ')),
              QStringLiteral("DELIVERY|10"));
    // Takes the order off the screen, so the next search has to find it in the database. This time
    // the number is typed without its area code and still leads to the same customer.
    venda->Venda = 0;
    delivery->edtFoneExit(QStringLiteral("987654321"));
    EXPECT_EQ(venda->Venda, pedido) << "the same customer's open order is taken up again";

    // after a pick in the list leaving the field does not search again
    delivery->BuscarFoneAposPausa(QStringLiteral("91111-2222"));
    // Cursor counts from 0, so 1 is the second customer of the list, DORA.
    delivery->Cursor = 1;
    delivery->EscolherClienteDaLista();
    EXPECT_EQ(venda->ClienteDelivery, 13);
    // The pick suppresses just one search: the first leave does nothing, and the second one
    // searches again and finds both customers.
    EXPECT_EQ(delivery->edtFoneExit(QStringLiteral("91111-2222")), vuk::TDeliveryVuk::TAcao::Nada);
    EXPECT_EQ(delivery->edtFoneExit(QStringLiteral("91111-2222")), vuk::TDeliveryVuk::TAcao::Lista);
}

// Opening a customer's order leaves no empty sale of the till behind: the conclusion of the order
// closes "the till's open sale it still finds" as finished, which was that empty one.
TEST_F(Delivery, TheScreensEmptySaleIsDiscardedWhenTheCustomersOrderOpens)
{
    // Leaves an empty counter-side sale on the screen, the one that opening the order has to
    // remove.
    venda->inserevenda();
    const int vazia = venda->Venda;
    ASSERT_EQ(delivery->edtFoneExit(QStringLiteral("19987654321")), vuk::TDeliveryVuk::TAcao::Pedido);
    const int pedido = venda->Venda;
    ASSERT_NE(pedido, vazia);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO = %1").arg(vazia)), 0);
    // Finishes the order directly in the table, so that VendaConcluida can be tested without going
    // through payment.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = %1").arg(pedido));
    venda->VendaConcluida();
    // No sale other than the order may have become finished, as a leftover empty sale would have.
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("SITUACAO = 'F' AND CODIGO <> %1").arg(pedido)), 0);

    // the customer's own order, still without items, is taken up and kept
    venda->Venda = 0;
    // The order is reopened with its customer and screen set again, so that the search accepts it.
    // It has no items either, which shows that being empty is not enough for an order to be
    // discarded.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'X', ID_CLIENTE = 10, TELA = 'DELIVERY' WHERE CODIGO = %1").arg(pedido));
    delivery->edtFoneExit(QStringLiteral("19987654321"));
    EXPECT_EQ(venda->Venda, pedido);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO = %1").arg(pedido)), 1);
}

TEST(MesasVuk, TilesRefreshOnlyWhenIdleAndAtLeastEveryFiveSeconds)
{
    using vuk::TMesasVuk;
    // Zero or less turns the refresh off, and a positive setting below five seconds is raised to
    // five, so 2 becomes 5 and 30 stays.
    EXPECT_EQ(TMesasVuk::Intervalo(0), 0);
    EXPECT_EQ(TMesasVuk::Intervalo(-3), 0);
    EXPECT_EQ(TMesasVuk::Intervalo(2), 5);
    EXPECT_EQ(TMesasVuk::Intervalo(30), 30);
    // The arguments are: a refresh is running, the tables tab is in front, a modal is open, the
    // seconds without input and, optionally, a table is being occupied. This call meets every
    // condition, and each refusal below breaks one of them.
    EXPECT_TRUE(TMesasVuk::DeveAtualizar(false, true, false, 2)) << "whole seconds: 2 is 2000 ms or more without input";
    EXPECT_FALSE(TMesasVuk::DeveAtualizar(false, true, false, 1)) << "typed in the last 2 s";
    EXPECT_FALSE(TMesasVuk::DeveAtualizar(false, true, false, 60, true)) << "a table is being occupied";
    EXPECT_FALSE(TMesasVuk::DeveAtualizar(false, true, true, 60)) << "a modal is open";
    EXPECT_FALSE(TMesasVuk::DeveAtualizar(true, true, false, 60)) << "a refresh runs";
    EXPECT_FALSE(TMesasVuk::DeveAtualizar(false, false, false, 60)) << "another tab";
}

TEST_F(Finaliza, ATableOpensWithItsSaleAndIsTakenUpByAClick)
{
    // Two free tables: situation 'L' and no sale.
    for (int m : {1, 2})
        inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), m}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA %1").arg(m)},
                                                    {QStringLiteral("SITUACAO"), QStringLiteral("L")}, {QStringLiteral("FK_VENDA"), 0}});
    venda->Modo = TModoVuk::Restaurante;
    vuk::TMesasVuk mesas(*venda, *dados);
    mesas.AtualizarMesas();
    // An assertion that stops the test, because Atual() is dereferenced below and needs a current
    // table.
    ASSERT_TRUE(mesas.Posicionar(2));
    EXPECT_FALSE(mesas.AjustarPainelMesa()) << "a free table keeps the entry panel off";
    EXPECT_EQ(mesas.Atual()->Cor(), 0xD1E7DDu);
    // Occupying a table opens its sale and links the two both ways: the table keeps the sale's
    // number in FK_VENDA and the sale keeps the table's in FK_MESA.
    mesas.imgLivreDblClick();
    const int daMesa = venda->Venda;
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '|' || FK_VENDA FROM MESAS WHERE CODIGO = 2")).toString(), QStringLiteral("O|%1").arg(daMesa));
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_MESA FROM VENDAS_MASTER WHERE CODIGO = %1").arg(daMesa)).toInt(), 2);
    EXPECT_EQ(mesas.Atual()->Codigo, 2) << "the refresh keeps the cursor on the same table";
    EXPECT_TRUE(mesas.AjustarPainelMesa());
    EXPECT_EQ(mesas.Atual()->Cor(), 0xFFF3CDu);
    // Table 1 is still free, so the summary counts one of each.
    EXPECT_EQ(mesas.Resumo(), QStringLiteral("1 livres · 1 ocupadas"));

    mesas.Posicionar(1);
    // The screen still holds the sale of table 2 at this point; a click on a free table must clear
    // it, or items would go to the wrong table.
    mesas.ImgOcupadoClick();
    EXPECT_EQ(venda->Venda, 0) << "a free table has no sale";
    mesas.Posicionar(2);
    mesas.ImgOcupadoClick();
    EXPECT_EQ(venda->Venda, daMesa);
}

TEST_F(Delivery, TheQuickRegisterNeedsTheAreaCode)
{
    // Hides the fixture's list of the same name, because this hook receives the phone as well as
    // the code.
    QStringList cadastros;
    // The hook is a variable of the namespace and refers to a local list, so it must be reset
    // before the test ends; otherwise a later call would use a destroyed list.
    vuk::CadastroRapidoCliente = [&](int codigo, const QString &cel) { cadastros << QStringLiteral("%1|%2").arg(codigo).arg(cel); };
    // Nine digits lack the area code, so this throws before reaching the hook; the list compared
    // below therefore has a single entry, with the phone reduced to its digits.
    EXPECT_THROW(delivery->CadastrarCliente(0, QStringLiteral("98765-4321")), vuk::TErroVuk);
    delivery->CadastrarCliente(0, QStringLiteral("(19) 98765-4321"));
    EXPECT_EQ(cadastros, QStringList{QStringLiteral("0|19987654321")});
    vuk::CadastroRapidoCliente = nullptr;
    // Ten digits, a landline with its area code, pass the check, so what stops this call is the
    // absent hook.
    delivery->CadastrarCliente(0, QStringLiteral("1932345678"));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|O cadastro rápido de clientes não está instalado."));
}

TEST_F(Finaliza, TheItemGridsRegisterAndTheCashSupplyAreGuarded)
{
    vuk::TGuardasVuk g(*dados);
    QStringList pedidos;
    bool libera = false;
    // Stands in for the supervisor's prompt: it records each question and answers with libera.
    g.Autorizar = [&](const QString &m) {
        pedidos << m;
        return libera;
    };
    QList<int> abertos;
    vuk::AbrirCadastroProduto = [&](int p) {
        abertos << p;
        return true;
    };
    // The second argument tells whether the sale has items. Without them the refusal comes before
    // any question, so nothing is added to pedidos.
    EXPECT_FALSE(g.DBGridPDblClick(1, false)) << "a sale without items opens nothing";
    EXPECT_FALSE(g.DBGridPDblClick(1, true));
    libera = true;
    EXPECT_TRUE(g.DBGridPDblClick(1, true));
    dados->eSupervisor = true;
    EXPECT_TRUE(g.DBGridPDblClick(1, true)) << "a supervisor logged in is not asked";
    // Only the two calls with items and no supervisor logged in asked for permission: the refused
    // one and the granted one.
    EXPECT_EQ(pedidos.size(), 2);
    // The register opened twice, once by permission and once for the supervisor.
    EXPECT_EQ(abertos, (QList<int>{1, 1}));
    // Clears the shared hook, which refers to a local list, and at the same time sets up the case
    // of a register that is not installed.
    vuk::AbrirCadastroProduto = nullptr;
    EXPECT_FALSE(g.DBGridPDblClick(1, true));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|O cadastro de produtos não está instalado."));

    // the cash supply asks only when the company wants it
    dados->eSupervisor = false;
    pedidos.clear();
    libera = false;
    // EXCLUI_VUK decides whether permission is asked at all: with 'N' the supply goes ahead
    // although libera is false, and with 'S' the same answer refuses it.
    sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'N'"));
    EXPECT_TRUE(g.BtnSuprimentoClick());
    sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'S'"));
    EXPECT_FALSE(g.BtnSuprimentoClick());
    // A single question was recorded, the one asked under 'S'.
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Lançar suprimento no caixa.")});
}

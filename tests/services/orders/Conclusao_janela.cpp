// Receiving, billing, approving and concluding an order offscreen, the dialogs answered by the
// dialog service's responder and the card and PIX charges by hooks.
#include "Apoio.h"
#include "services/orders/ui/FaturarOS.h"
#include "services/orders/ui/FrmCadOS.h"
#include "services/orders/ui/FrmReceberOS.h"
#include "services/orders/ui/FrmWhatsOS.h"
#include "ui/Campos.h"
#include "core/reports/MensagemZap.h"
#include "ui/Botoes.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QPlainTextEdit>
#include <QRadioButton>
#include "services/orders/ui/GradeTabelaOS.h"
#include <QTableWidget>
#include <memory>

using namespace apoio_os;
using namespace os;

namespace {

// Questions and text prompts take the answers in order (none left: closed unanswered);
// messages are acknowledged; the offer to receive after billing is always declined.
void responder(QList<TRespostaDialogo> perguntas)
{
    // The lambda's call operator is const and the lambda may be copied, so the answers sit behind
    // a shared pointer and are taken from one list.
    auto fila = std::make_shared<QList<TRespostaDialogo>>(std::move(perguntas));
    TDialogo::DefinirRespondedor([fila](const TPedidoDialogo &p) {
        if (p.Especie == TPedidoDialogo::peMensagem && p.Tipo != tdPergunta)
            return TRespostaDialogo::Botao(0);
        // Declined without taking an answer from the list, so a test lists only the answers to its
        // other questions.
        if (p.Texto.contains(QStringLiteral("Deseja RECEBER agora?")))
            return TRespostaDialogo::Botao(0);
        // Running out of answers closes the dialog, so an unexpected extra question is never
        // confirmed by accident.
        return fila->isEmpty() ? TRespostaDialogo::Sair() : fila->takeFirst();
    });
}
const TRespostaDialogo SIM = TRespostaDialogo::Botao(1);
const TRespostaDialogo NAO = TRespostaDialogo::Botao(0);

// The first request whose text starts with `inicio` (a default one when none).
TPedidoDialogo pedido(const QString &inicio)
{
    // Requests pile up until `LimparPedidos`, and the first match wins, so a test that repeats an
    // action has to clear the list in between. `viu` relies on the default request having an empty
    // text.
    for (const auto &p : TDialogo::Pedidos())
        if (p.Texto.startsWith(inicio))
            return p;
    return {};
}
bool viu(const QString &inicio) { return !pedido(inicio).Texto.isEmpty(); }

} // namespace

// Receives payments with the card terminal and PIX replaced by hooks, whose outcome a test sets
// through `posAprova` and `pixAprova`. `Faturar` builds on it.
class Receber : public FixtureOS {
protected:
    void SetUp() override
    {
        FixtureOS::SetUp();
        Dados = dados.get();
        c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO = 'D' WHERE CODIGO = 1"));
        c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO = 'I' WHERE CODIGO = 3"));
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"DESCRICAO", "CARTAO CREDITO"}, {"TIPO", "C"}, {"USA_SUPERTEF", "S"}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 5}, {"DESCRICAO", "CREDITO CLIENTE"}, {"USA_CREDITO_CLIENTE", "S"}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 6}, {"DESCRICAO", "INATIVA"}, {"ATIVO", "N"}});
        c().execute(QStringLiteral("UPDATE EMPRESA SET SUPER_TEF_ATIVO = 1 WHERE CODIGO = 1"));
        c().commit();
        // Stands for the terminal: counts the call, keeps the amount asked for, and answers with
        // the approval chosen by the test. The note is what the dialog should store with the
        // payment.
        TfrmReceberOS::OnReceberNoPOS = [this](TDados &, int, int, const TFormaRecebimentoOS &, const Decimal &v, QWidget *) {
            ++cobrancasPOS;
            // Runs while the charge is under way, after the dialog has decided to charge and
            // before it records the payment, so a test can change the balance in that gap.
            if (aoCobrar)
                aoCobrar();
            TCobrancaOS r;
            r.Aprovado = posAprova;
            r.Nota = QStringLiteral("TEF POS #77");
            valorPOS = v;
            return r;
        };
        TfrmReceberOS::OnReceberPix = [this](TDados &, int, int, const Decimal &, QWidget *) {
            TCobrancaOS r;
            r.Aprovado = pixAprova;
            r.Nota = QStringLiteral("PIX ESTATICO");
            return r;
        };
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        // The hooks are static and capture `this`; left in place, they would point at a destroyed
        // fixture in the next test.
        TfrmReceberOS::OnReceberNoPOS = nullptr;
        TfrmReceberOS::OnReceberPix = nullptr;
        TfrmReceberOS::OnAbrirCaixa = nullptr;
        Dados = nullptr;
        FixtureOS::TearDown();
    }
    // Gives -1 for a method the dialog does not offer, which is how the inactive one is checked.
    int linha(TfrmReceberOS &f, const char *descricao)
    {
        for (int i = 0; i < int(f.FFormas.size()); ++i)
            if (f.FFormas[size_t(i)].Descricao == QLatin1String(descricao))
                return i;
        return -1;
    }
    int pagamentos(int os) { return conta(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO WHERE FK_OS = :O"), {{"O", os}}); }
    int cobrancasPOS = 0;
    bool posAprova = true, pixAprova = true;
    Decimal valorPOS;
    std::function<void()> aoCobrar;
};

TEST_F(Receber, DinheiroComTrocoGravaSoOPendente)
{
    const int os = ordem(200, "F", "100");
    TfrmReceberOS f(*dados, os);
    EXPECT_EQ(linha(f, "INATIVA"), -1);
    EXPECT_EQ(f.rbVista->text(), QStringLiteral("À vista (uma ou mais formas)"));
    EXPECT_EQ(f.lblPendente->text(), QStringLiteral("Pendente: R$ 100,00"));
    // 120 typed against 100 owed gives 20 in change.
    f.DefinirValor(linha(f, "DINHEIRO"), QStringLiteral("120"));
    EXPECT_EQ(f.lblTroco->text(), QStringLiteral("TROCO (dinheiro): R$ 20,00"));
    responder({SIM});
    f.Confirmar();
    EXPECT_EQ(pedido(QStringLiteral("Troco em dinheiro")).Texto, QStringLiteral("Troco em dinheiro: R$ 20,00.\r\nConfirmar o recebimento?"));
    EXPECT_EQ(pagamentos(os), 1);
    // The payment is what stays in the till, 120 - 20 = 100, and not the 120 handed over.
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR FROM OS_PAGAMENTO WHERE FK_OS = :O"), {{"O", os}}), D("100"));
    EXPECT_TRUE(f.FFez);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

// With nothing owed, cash typed is not taken as change of nothing: the confirmation is refused
// (no change question, no false "registrado") and the order keeps its single payment.
TEST_F(Receber, SemSaldoPendenteNaoViraTroco)
{
    const int os = ordem(205, "F", "100");
    QString msg;
    // Paid through the controller before the dialog is built, so the dialog opens with nothing
    // pending.
    ASSERT_TRUE(TOSController::ReceberOS(os, D("100"), 1, QString(), 0, msg)) << msg.toStdString();
    TfrmReceberOS f(*dados, os);
    EXPECT_EQ(f.lblPendente->text(), QStringLiteral("Pendente: R$ 0,00"));
    f.DefinirValor(linha(f, "DINHEIRO"), QStringLiteral("50"));
    EXPECT_FALSE(f.lblTroco->text().contains(QStringLiteral("TROCO")));
    TDialogo::LimparPedidos();
    // With two yes answers waiting, a change question asked by mistake would be confirmed and
    // would show up in the checks below, instead of being closed quietly.
    responder({SIM, SIM});
    f.Confirmar();
    EXPECT_FALSE(viu(QStringLiteral("Troco em dinheiro")));
    EXPECT_FALSE(viu(QStringLiteral("Recebimento registrado")));
    EXPECT_EQ(pedido(QStringLiteral("Esta OS")).Texto, QStringLiteral("Esta OS não tem saldo pendente: não há nada a receber."));
    EXPECT_EQ(pagamentos(os), 1);
    EXPECT_FALSE(f.FFez);
    EXPECT_NE(f.result(), int(QDialog::Accepted));
}

TEST_F(Receber, CartaoMaisDinheiroETrocoQueNaoEDeDinheiro)
{
    const int os = ordem(201, "F", "100");
    {
        // card 120 alone: the excess is not cash, nothing is charged nor recorded.
        TfrmReceberOS f(*dados, os);
        f.DefinirValor(linha(f, "CARTAO CREDITO"), QStringLiteral("120"));
        // Change can come only out of cash: the card row exceeds the 100 owed by 20 and there is
        // no cash row to take it from.
        EXPECT_EQ(f.lblTroco->text(), QStringLiteral("Excedente sem DINHEIRO suficiente!"));
        responder({});
        f.Confirmar();
        EXPECT_TRUE(viu(QStringLiteral("O total informado (R$ 120,00) passa do pendente (R$ 100,00)")));
        EXPECT_EQ(cobrancasPOS, 0);
        EXPECT_EQ(pagamentos(os), 0);
    }
    // card 100 + cash 20: the change swallows the cash row; only the card is recorded.
    TfrmReceberOS f(*dados, os);
    f.DefinirValor(linha(f, "CARTAO CREDITO"), QStringLiteral("100"));
    f.DefinirValor(linha(f, "DINHEIRO"), QStringLiteral("20"));
    // The total is 120, so the change is 20 and the cash kept is 20 - 20 = 0. A row left with zero
    // is not recorded, while the card is charged in full.
    responder({SIM});
    f.Confirmar();
    EXPECT_EQ(cobrancasPOS, 1);
    EXPECT_EQ(valorPOS, D("100"));
    EXPECT_EQ(pagamentos(os), 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT OBSERVACAO FROM OS_PAGAMENTO WHERE FK_OS = :O"), {{"O", os}}), QStringLiteral("TEF POS #77"));
    EXPECT_EQ(conta(QStringLiteral("SELECT FK_FORMA FROM OS_PAGAMENTO WHERE FK_OS = :O"), {{"O", os}}), 4);
}

TEST_F(Receber, CreditoExigeClienteIdentificadoESaldo)
{
    // Customer 1 is the default anonymous one and may not use credit at all; customer 50 is
    // identified but has no credit balance. The orders are 211 and 260.
    for (int cliente : {1, 50}) {
        const int os = ordem(210 + cliente, "F", "100", 1, cliente);
        TfrmReceberOS f(*dados, os);
        f.DefinirValor(linha(f, "CREDITO CLIENTE"), QStringLiteral("10"));
        TDialogo::LimparPedidos();
        responder({});
        f.Confirmar();
        const auto p = TDialogo::Pedidos();
        ASSERT_FALSE(p.isEmpty());
        EXPECT_EQ(p.first().Titulo, QStringLiteral("Crédito de cliente"));
        EXPECT_TRUE(p.first().Texto.startsWith(cliente == 1 ? QStringLiteral("Crédito de cliente exige") : QStringLiteral("Saldo de crédito insuficiente.")));
        EXPECT_EQ(pagamentos(os), 0);
    }
}

TEST_F(Receber, CaixaFechadoAbertoPeloFormularioELoteAntigoNaoRecebe)
{
    const int os = ordem(220, "F", "100");
    // The shift is closed in the database, and the session is left with no cash account but with
    // the old batch number, which must not be reused.
    c().execute(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F' WHERE CODIGO = 5"));
    c().commit();
    dados->idCaixa = 0;
    dados->vidLote = 300; // a stale batch of an earlier shift
    QString telaNaAbertura;
    // Acts as the cash-opening window: it opens account 6 with batch 301 for the same user and
    // leaves the session alone, so the dialog has to find the new shift by itself.
    TfrmReceberOS::OnAbrirCaixa = [&](TDados &d, QWidget *) {
        telaNaAbertura = d.tela;
        inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 6}, {"DESCRICAO", "CAIXA 02"}, {"TIPO", "S"}, {"SITUACAO", "A"}, {"LOTE", 301}, {"ID_USUARIO", 7}});
        c().commit();
    };
    TfrmReceberOS f(*dados, os);
    f.DefinirValor(linha(f, "DINHEIRO"), QStringLiteral("100"));
    responder({SIM});
    f.Confirmar();
    // The dialog sets the session's screen to OS before it calls the hook.
    EXPECT_EQ(telaNaAbertura, QStringLiteral("OS"));
    EXPECT_EQ(dados->idCaixa, 6);
    EXPECT_EQ(dados->Lote, 301);
    EXPECT_EQ(pagamentos(os), 1);
    // The cash entry has to fall in the newly opened batch; one under 300 would belong to the
    // closed shift.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE ID_SUBCAIXA = 301")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE ID_SUBCAIXA = 300")), 0);
}

TEST_F(Receber, CaixaQueContinuaFechadoNaoRecebe)
{
    const int os = ordem(221, "F", "100");
    c().execute(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F' WHERE CODIGO = 5"));
    c().commit();
    // Returns without opening anything. The session still holds account 5, so the refusal has to
    // come from the account's stored state and not from a missing id.
    TfrmReceberOS::OnAbrirCaixa = [](TDados &, QWidget *) {};
    TfrmReceberOS f(*dados, os);
    f.DefinirValor(linha(f, "DINHEIRO"), QStringLiteral("100"));
    responder({SIM});
    f.Confirmar();
    EXPECT_TRUE(viu(QStringLiteral("O caixa continua fechado.")));
    EXPECT_EQ(pagamentos(os), 0);
}

TEST_F(Receber, SegundaDeTresRecusadaNoPOSMantemAPrimeira)
{
    const int os = ordem(230, "F", "100");
    posAprova = false;
    TfrmReceberOS f(*dados, os);
    // grid order: CARTAO CREDITO, CREDITO CLIENTE, DINHEIRO, PIX; the cash row comes after the card
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET DESCRICAO = 'A DINHEIRO' WHERE CODIGO = 1"));
    c().commit();
    // Built after the renaming, because the dialog reads the payment methods when it is
    // constructed.
    TfrmReceberOS g(*dados, os);
    g.DefinirValor(linha(g, "A DINHEIRO"), QStringLiteral("30"));
    g.DefinirValor(linha(g, "CARTAO CREDITO"), QStringLiteral("40"));
    g.DefinirValor(linha(g, "PIX"), QStringLiteral("30"));
    responder({});
    // Cash 30 is recorded, the card for 40 is refused, and the run stops there, so the PIX for 30
    // leaves no payment. What was recorded stays: 100 - 30 = 70 pending.
    g.Confirmar();
    EXPECT_EQ(cobrancasPOS, 1);
    EXPECT_EQ(pagamentos(os), 1);
    // `FFez` says that something was recorded, even though the dialog was not accepted; the two
    // have to be read separately.
    EXPECT_TRUE(g.FFez);
    EXPECT_NE(g.result(), int(QDialog::Accepted));
    EXPECT_EQ(g.lblPendente->text(), QStringLiteral("Pendente: R$ 70,00"));
    EXPECT_EQ(g.ValorDaLinha(linha(g, "CARTAO CREDITO")), D("40")); // the values typed stay
}

TEST_F(Receber, AprovadoNoPOSESaldoLevadoPorOutraConexao)
{
    const int os = ordem(240, "F", "100");
    aoCobrar = [&] {
        // Another station receives the whole balance while the terminal runs.
        TDados outra;
        // Uses its own connection, so the payment competes with the dialog's as it would from
        // another machine.
        outra.Conexao.open(banco.params());
        outra.idEmpresa = 1;
        outra.idUsuario = 7;
        outra.idCaixa = 5;
        // Hides the fixture's member of the same name. It is declared after `outra` and so
        // destroyed before it, as it refers to that object.
        TOSController::TUsarDados usar(outra);
        QString msg;
        // The assertion returns only from this lambda, not from the test; the checks below still
        // run.
        ASSERT_TRUE(TOSController::ReceberOS(os, D("100"), 1, QString(), 0, msg)) << msg.toStdString();
    };
    TfrmReceberOS f(*dados, os);
    f.DefinirValor(linha(f, "CARTAO CREDITO"), QStringLiteral("100"));
    responder({});
    f.Confirmar();
    EXPECT_EQ(cobrancasPOS, 1);
    // The charge was approved, yet recording it would exceed the balance, so no card payment is
    // stored. The message has to repeat the terminal's note, since that is the operator's only
    // lead for registering or refunding it.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO WHERE FK_OS = :O AND FK_FORMA = 4"), {{"O", os}}), 0);
    const TPedidoDialogo p = pedido(QStringLiteral("Falha na forma \"CARTAO CREDITO\""));
    EXPECT_TRUE(p.Texto.endsWith(QStringLiteral("O pagamento aprovado (TEF POS #77) não foi registrado na OS: registre-o à mão ou estorne-o.")))
        << p.Texto.toStdString();
    EXPECT_FALSE(f.FFez);
}

TEST_F(Receber, SaldoJaTomadoAntesDaCobrancaNaoCobra)
{
    const int os = ordem(241, "F", "100");
    TfrmReceberOS f(*dados, os);
    QString msg;
    // Paid after the dialog was opened, so its screen still shows 100 while only 40 is owed.
    ASSERT_TRUE(TOSController::ReceberOS(os, D("60"), 1, QString(), 0, msg));
    f.DefinirValor(linha(f, "CARTAO CREDITO"), QStringLiteral("100"));
    responder({});
    f.Confirmar();
    // The balance is read again before the terminal is called: 100 exceeds the 40 left, so the
    // card is not charged. A check made only when recording would come too late.
    EXPECT_EQ(cobrancasPOS, 0);
    EXPECT_TRUE(viu(QStringLiteral("Falha na forma \"CARTAO CREDITO\": Valor maior que o saldo pendente")));
}

TEST_F(Receber, APrazoComLetraEIntervaloVazio)
{
    const int os = ordem(250, "F", "100");
    TfrmReceberOS f(*dados, os);
    f.rbPrazo->setChecked(true);
    // The dialog is never shown, so `isVisible` would be false in either case; `isVisibleTo` tells
    // whether the grid itself was hidden for payment in instalments.
    EXPECT_FALSE(f.grdFormas->isVisibleTo(&f));
    // Text that is not a number and an empty interval are not errors: the result is a single
    // instalment.
    f.edtParcelas->setText(QStringLiteral("x"));
    f.edtIntervalo->clear();
    responder({});
    f.Confirmar();
    EXPECT_TRUE(viu(QStringLiteral("Parcela(s) gerada(s) no contas a receber.")));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_OS = :O"), {{"O", os}}), 1);
    EXPECT_TRUE(f.FFez);
}

// ---------------------------------------------------------------------------------------------
// Billing

class Faturar : public Receber {
protected:
    void SetUp() override
    {
        Receber::SetUp();
        // Completes what a draft NF-e needs: the company's series and numbering, a customer with a
        // valid CPF, and the CFOP codes, which are added only where the migrated database lacks
        // them.
        c().execute(QStringLiteral("UPDATE EMPRESA SET NFE_SERIE = '1', N_INICIAL_NFE = 0 WHERE CODIGO = 1"));
        c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '529.982.247-25', UF = 'SC', ISENTO = '9' WHERE CODIGO = 50"));
        for (int cfop : {5102, 6102, 5933})
            if (conta(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", cfop}}) == 0)
                inserir(c(), QStringLiteral("CFOP"), {{"CODIGO", cfop}, {"DESCRICAO", "VENDA"}});
        c().commit();
        produto(1);
        // Replaces the review window: it notes which NF-e was opened for review and reports
        // through `NFeEmitida` whether that one counts as issued.
        OnRevisarNFeOS = [this](int nfe, QWidget *) {
            revisadas << nfe;
            return NFeEmitida(nfe);
        };
        // Grants each request and counts it, so a test can tell whether authorisation was asked
        // for at all.
        OnAutorizarSupervisorOS = [this](const QString &) {
            ++supervisor;
            return true;
        };
    }
    void TearDown() override
    {
        OnRevisarNFeOS = nullptr;
        OnAutorizarSupervisorOS = nullptr;
        Receber::TearDown();
    }
    // The order's total is separate from its item of 50. A total of "0" makes an order with
    // nothing owed that still has a part to bill.
    int concluidaComPeca(int codigo, const char *total = "50")
    {
        const int os = ordem(codigo, "F", total);
        item(os, "P", 1, "1", "50");
        return os;
    }
    // The number is the code divided by ten, so NF-e 4020 has number 402, the order's code in the
    // test that uses it.
    void ligarNFe(int os, int nfe, const char *situacao)
    {
        inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", nfe}, {"SITUACAO", situacao}, {"NUMERO", nfe / 10}});
        c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_NFE = :N WHERE CODIGO = :O"), {{"N", nfe}, {"O", os}});
        c().commit();
    }
    // 0 stands for an order with no NF-e linked.
    int nfeDa(int os) { return conta(QStringLiteral("SELECT COALESCE(FK_NFE, 0) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}); }
    QList<int> revisadas;
    int supervisor = 0;
};

TEST_F(Faturar, SoConcluidaFatura)
{
    struct Caso {
        const char *situacao;
        const char *texto;
    };
    // The texts are compared as beginnings, so a case needs to give only the part that tells its
    // refusal from the others.
    for (const Caso &k : {Caso{"A", "Somente OS CONCLUIDA pode ser faturada.\r\nConclua a OS (F3) antes de faturar."},
                          Caso{"C", "Somente OS CONCLUIDA pode ser faturada."}, Caso{"O", "Orçamento não fatura.\r\nAprove o orçamento"}}) {
        // Set once and kept between passes of the loop, so the orders are 301, 302 and 303.
        static int codigo = 300;
        const int os = ordem(++codigo, k.situacao, "50");
        TDialogo::LimparPedidos();
        responder({});
        FaturarOrdemServico(os);
        const auto p = TDialogo::Pedidos();
        ASSERT_EQ(p.size(), 1) << k.situacao;
        EXPECT_EQ(p.first().Tipo, tdAviso);
        EXPECT_EQ(p.first().Titulo, QStringLiteral("Atenção"));
        EXPECT_TRUE(p.first().Texto.startsWith(QString::fromUtf8(k.texto))) << p.first().Texto.toStdString();
    }
    TDialogo::LimparPedidos();
    // An order that does not exist gets its own notice. `value(0)` gives a default request if none
    // was made, so the check fails without reading past the list.
    FaturarOrdemServico(9999);
    EXPECT_EQ(TDialogo::Pedidos().value(0).Titulo, QStringLiteral("Nada encontrado"));
}

TEST_F(Faturar, PorSituacaoDaNFeVinculada)
{
    struct Caso {
        const char *situacao;
        bool perguntaLiberar, perguntaRevisar, geraNova;
    };
    int codigo = 400;
    // X means no NF-e is linked. States 0, 3, 5 and 6 ask to release the order first and then make
    // a new one; 1 offers the linked one for review; 2 and 7 leave the link as it is, with no new
    // draft.
    for (const Caso &k : {Caso{"X", false, false, true}, Caso{"0", true, false, true}, Caso{"3", true, false, true}, Caso{"5", true, false, true},
                          Caso{"6", true, false, true}, Caso{"1", false, true, false}, Caso{"2", false, false, false},
                          Caso{"7", false, false, false}}) {
        const int os = concluidaComPeca(++codigo);
        const int antiga = 10 * codigo; // clear of the codes the drafts take
        if (QLatin1String(k.situacao) != QLatin1String("X"))
            ligarNFe(os, antiga, k.situacao);
        revisadas.clear();
        TDialogo::LimparPedidos();
        // yes to releasing, reviewing and generating; no to closing the order
        responder(k.perguntaLiberar ? QList<TRespostaDialogo>{SIM, SIM, NAO} : QList<TRespostaDialogo>{SIM, NAO});
        FaturarOrdemServico(os);
        EXPECT_EQ(viu(QStringLiteral("A NF-e vinculada a esta OS esta ")), k.perguntaLiberar) << k.situacao;
        EXPECT_EQ(viu(QStringLiteral("A NF-e n. ")), k.perguntaRevisar) << k.situacao;
        const QHash<QString, QString> descricoes{{"0", "APAGADA"}, {"3", "CANCELADA"}, {"5", "INUTILIZADA"}, {"6", "DENEGADA"}};
        if (k.perguntaLiberar)
            EXPECT_TRUE(viu(QStringLiteral("A NF-e vinculada a esta OS esta ") + descricoes.value(QLatin1String(k.situacao))
                            + QStringLiteral(".\r\nLiberar a OS e gerar uma NOVA NF-e das pecas/materiais?")))
                << k.situacao;
        EXPECT_EQ(viu(QStringLiteral("Gerar a NF-e das PECAS")), k.geraNova) << k.situacao;
        const int agora = nfeDa(os);
        if (k.geraNova) {
            EXPECT_GT(agora, 0) << k.situacao;
            // The new draft has to replace the link. The old code is ten times the order's, such
            // as 4020 for order 402, so the two cannot be equal by chance.
            EXPECT_NE(agora, antiga) << k.situacao;
            EXPECT_EQ(revisadas, QList<int>{agora}) << k.situacao;
        } else {
            EXPECT_EQ(agora, antiga) << k.situacao;
            EXPECT_EQ(revisadas, k.perguntaRevisar ? QList<int>{antiga} : QList<int>{}) << k.situacao;
        }
    }
}

TEST_F(Faturar, FalhaNaNFeParaTudoENaNFSeNao)
{
    const int os = concluidaComPeca(450);
    // Too short to be a valid CPF or CNPJ, so the NF-e cannot be made.
    c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '111' WHERE CODIGO = 50"));
    c().commit();
    // The spare yes answers would carry the billing on to its next step if the failure did not
    // stop it; the checks below show that it did stop.
    responder({SIM, SIM, SIM});
    FaturarOrdemServico(os);
    EXPECT_TRUE(viu(QStringLiteral("Cliente sem CPF/CNPJ valido")));
    EXPECT_FALSE(viu(QStringLiteral("A OS 450 tem R$")));
    EXPECT_EQ(nfeDa(os), 0);
}

TEST_F(Faturar, EncerrarSemEmissaoComSupervisor)
{
    // The operator's name is expected in the event recorded when the order is closed.
    dados->vUsuario = QStringLiteral("CARLA");
    for (bool eSupervisor : {true, false}) {
        // A total of 0 leaves nothing to receive, so the order counts as paid and closing it
        // without a document can be offered.
        const int os = concluidaComPeca(eSupervisor ? 500 : 501, "0");
        dados->eSupervisor = eSupervisor;
        supervisor = 0;
        TDialogo::LimparPedidos();
        // decline the NF-e, then close without a document
        responder({NAO, SIM});
        // The origin decides which button the closing question names: F8 from the editor, and F9
        // from the list, which is the default.
        FaturarOrdemServico(os, TOrigemFaturamento::Editor);
        const TPedidoDialogo p = pedido(QStringLiteral("A OS ") + QString::number(os) + QStringLiteral(" já está PAGA"));
        EXPECT_EQ(p.Titulo, QStringLiteral("Encerrar sem emissão"));
        EXPECT_TRUE(p.Texto.endsWith(QStringLiteral("(botão F8 · Faturar NF-e)."))) << p.Texto.toStdString();
        // A supervisor closes the order directly; another operator needs one authorisation.
        EXPECT_EQ(supervisor, eSupervisor ? 0 : 1);
        EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :O"), {{"O", os}}), QStringLiteral("I"));
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :O AND DESCRICAO CONTAINING '(operador CARLA)'"), {{"O", os}}), 1);
    }
    // from the list the closing question names F9
    const int os = concluidaComPeca(502, "0");
    TDialogo::LimparPedidos();
    responder({NAO, NAO});
    FaturarOrdemServico(os);
    EXPECT_TRUE(pedido(QStringLiteral("A OS 502 já está PAGA")).Texto.endsWith(QStringLiteral("(botão F9 · Faturar).")));
    // Declining the closing question leaves the order concluded and still open to billing.
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 502")), QStringLiteral("F"));
}

// ---------------------------------------------------------------------------------------------
// The editor

TEST_F(Receber, F3SemItensAvisaParaOrcamentoEOS)
{
    // F3 approves a budget and concludes an open order, but both stop at the same check when there
    // are no items.
    for (const char *s : {"O", "A"}) {
        static int codigo = 600;
        const int os = ordem(++codigo, s, "0");
        TfrmCadOS f(*dados, TModoOS::Alterar, os, nullptr);
        TDialogo::LimparPedidos();
        responder({});
        f.cxFinalizarClick();
        ASSERT_EQ(TDialogo::Pedidos().size(), 1) << s;
        EXPECT_EQ(TDialogo::Pedidos().first().Titulo, QStringLiteral("Falta preencher"));
        EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("Informe os Itens da OS!"));
        EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :O"), {{"O", os}}), QString::fromLatin1(s));
        // The button must be usable again after the early return, or the order could not be
        // finished once items are added.
        EXPECT_TRUE(f.cxFinalizar->isEnabled());
    }
}

TEST_F(Receber, AprovarOrcamento)
{
    produto(10, "10", "N", "S");
    const int os = ordem(610, "O", "50");
    item(os, "S", 10, "1", "50", 70);
    TfrmCadOS f(*dados, TModoOS::Alterar, os, nullptr);
    EXPECT_EQ(f.cxFinalizar->text(), QStringLiteral("F3 · Aprovar"));
    // The answers are yes to approving, the name of the person who approved, and no to the
    // question that follows.
    responder({SIM, TRespostaDialogo::Digitar(QStringLiteral("SR. JOSE")), NAO});
    f.cxFinalizarClick();
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :O"), {{"O", os}}), QStringLiteral("A"));
    EXPECT_EQ(texto(QStringLiteral("SELECT APROVADO_POR FROM OS_MASTER WHERE CODIGO = :O"), {{"O", os}}), QStringLiteral("SR. JOSE"));
    EXPECT_TRUE(viu(QStringLiteral("Orçamento aprovado! A OS está EM ABERTO para execução.")));
    // The caption follows the new state in the same window, with no need to reopen the order.
    EXPECT_EQ(f.cxFinalizar->text(), QStringLiteral("F3 · Finalizar OS"));
}

TEST_F(Receber, FinalizarComServicoRodandoECampoObrigatorio)
{
    produto(10, "10", "N", "S");
    const int os = ordem(620, "A", "50");
    const int linhaServico = item(os, "S", 10, "1", "50", 70);
    // Marks the service line as started and not finished, which is what the first question is
    // about.
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET SITUACAO = 'A' WHERE CODIGO = :C"), {{"C", linhaServico}});
    // The field belongs to order type 1, the default of `ordem`. It is written before the editor
    // is opened so that the editor has a control for it.
    inserir(c(), QStringLiteral("OS_TIPO_CAMPO"), {{"CODIGO", 90}, {"FK_OS_TIPO", 1}, {"NOME", "SERIE"}, {"ROTULO", "Número de série"},
                                                   {"TIPO_DADO", "C"}, {"OBRIGATORIO", "S"}, {"ORDEM", 1}, {"ATIVO", "S"}});
    c().commit();
    TfrmCadOS f(*dados, TModoOS::Alterar, os, nullptr);
    // "no" to the running line changes nothing
    responder({NAO});
    TDialogo::LimparPedidos();
    f.cxFinalizarClick();
    EXPECT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().value(0).Texto, QStringLiteral("1 serviço(s) iniciado(s) e ainda NÃO finalizado(s) (F7).\r\nConcluir a OS mesmo assim?"));
    // the blank required field stops before the end is stamped
    responder({SIM, SIM});
    TDialogo::LimparPedidos();
    f.cxFinalizarClick();
    EXPECT_TRUE(viu(QStringLiteral("Preencha o campo \"Número de série\"")));
    // The check comes before the end date and time are written, so a refused conclusion leaves no
    // trace on the order.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :O AND DATA_TERMINO IS NULL AND HORA_TERMINO IS NULL"), {{"O", os}}), 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :O"), {{"O", os}}), QStringLiteral("A"));
    // filled, a second F3 concludes
    ASSERT_FALSE(f.FCamposEAV.empty());
    // The cast gives null if the field's control is not a line edit, so the assertion stops the
    // test before it is used.
    auto *campo = qobject_cast<QLineEdit *>(f.FCamposEAV.front().Ctrl);
    ASSERT_NE(campo, nullptr);
    campo->setText(QStringLiteral("SN123"));
    // Yes to the running service and to concluding; the last two answers decline what is offered
    // afterwards.
    responder({SIM, SIM, NAO, NAO});
    f.cxFinalizarClick();
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :O"), {{"O", os}}), QStringLiteral("F"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :O AND DATA_TERMINO IS NOT NULL"), {{"O", os}}), 1);
}

TEST_F(Receber, EstornoNaGradeDoFinanceiro)
{
    const int os = ordem(630, "F", "100");
    QString msg;
    // The note decides the warning, not the payment method: the first and third payments both use
    // method 1, and only the first is a PIX charge. "PAGO NO PIX" merely mentions it and gets the
    // ordinary message.
    ASSERT_TRUE(TOSController::ReceberOS(os, D("10"), 1, QStringLiteral("PIX ESTATICO"), 0, msg));
    ASSERT_TRUE(TOSController::ReceberOS(os, D("20"), 4, QStringLiteral("CARTAO TEF POS #5"), 0, msg));
    ASSERT_TRUE(TOSController::ReceberOS(os, D("30"), 1, QStringLiteral("PAGO NO PIX"), 0, msg));
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 8801}, {"DOC", "OS630-1"}, {"FK_OS", os}, {"VALOR", D("40")}, {"SITUACAO", "T"},
                                              {"DTVENCIMENTO", QDate::currentDate()}});
    c().commit();
    dados->eSupervisor = true;
    TfrmCadOS f(*dados, TModoOS::Alterar, os, nullptr);
    f.TrocarPagina(1);
    ASSERT_EQ(f.grdPagtos->rowCount(), 3);
    EXPECT_EQ(f.grdParcelasOS->item(0, 3)->text(), QStringLiteral("BAIXADA"));
    const QStringList avisos{QStringLiteral("Estorno PIX"), QStringLiteral("Estorno TEF"), QString()};
    for (int r = 0; r < 3; ++r) {
        // The refund acts on the current row, chosen here through column 1 because column 0 holds
        // the action.
        f.grdPagtos->setCurrentCell(r, 1);
        TDialogo::LimparPedidos();
        responder({SIM});
        f.btnEstornarPagtoClick();
        const auto p = TDialogo::Pedidos();
        ASSERT_FALSE(p.isEmpty());
        EXPECT_EQ(p.last().Titulo, avisos[r].isEmpty() ? QStringLiteral("Atenção") : avisos[r]) << r;
        EXPECT_EQ(f.grdPagtos->item(r, 6)->text(), QStringLiteral("ESTORNADO"));
        // The grid reloaded by the refund keeps its action column looking usable for the rest.
        for (int o = r + 1; o < 3; ++o)
            EXPECT_EQ(f.grdPagtos->item(o, 0)->foreground().color(), QColor("#DC3545")) << r << " " << o;
    }
    // Row 0 was refunded in the loop, so a second try must end with a notice, before any question.
    f.grdPagtos->setCurrentCell(0, 1);
    TDialogo::LimparPedidos();
    responder({});
    f.btnEstornarPagtoClick();
    EXPECT_EQ(TDialogo::Pedidos().value(0).Texto, QStringLiteral("Este pagamento ja esta estornado."));
}

// ---------------------------------------------------------------------------------------------
// Messages

TEST_F(Receber, MensagemEscolheOMomentoPelaSituacao)
{
    c().execute(QStringLiteral("UPDATE OS_MSG_TEMPLATE SET ATIVO = 'N' WHERE EVENTO = 'ORCAMENTO'"));
    c().commit();
    const int faturada = ordem(700, "I", "80");
    TfrmWhatsOS f(*dados, faturada, QString(), QString());
    EXPECT_FALSE(f.FEventos.contains(QStringLiteral("ORCAMENTO")));
    // With no moment asked for, a billed order (I) gets the conclusion message.
    EXPECT_EQ(f.FEventos.value(f.FCbModelo->ItemIndex()), QStringLiteral("CONCLUSAO"));
    EXPECT_TRUE(f.memMensagem->toPlainText().contains(QStringLiteral("OS nº 700")));
    // The customer's stored "(48)99999-8888" is reduced to its digits.
    EXPECT_EQ(f.edtFone->text(), QStringLiteral("48999998888"));
    // "Mensagem livre" keeps the text in the box
    const QString antes = f.memMensagem->toPlainText();
    // "Mensagem livre" is the last entry, so choosing it must not clear what the previous template
    // filled in.
    f.Escolher(int(f.FEventos.size()) - 1);
    EXPECT_EQ(f.memMensagem->toPlainText(), antes);

    const int aberta = ordem(701, "A", "80");
    TfrmWhatsOS g(*dados, aberta, QString(), QString());
    // With the budget template switched off, an open order has no moment to offer, so the free
    // message is chosen and the box starts empty.
    EXPECT_EQ(g.FCbModelo->Texto(), QStringLiteral("Mensagem livre"));
    EXPECT_TRUE(g.memMensagem->toPlainText().isEmpty());
    // a moment without an active template leaves "Mensagem livre"
    TfrmWhatsOS h(*dados, aberta, QStringLiteral("ORCAMENTO"), QString());
    EXPECT_EQ(h.FCbModelo->Texto(), QStringLiteral("Mensagem livre"));
}

TEST_F(Receber, MensagemConfereNumeroEEnfileira)
{
    const int os = ordem(710, "A", "80");
    TFalciraSelo::DefinirChave(QByteArrayLiteral("chave-dos-testes"));
    const auto fila = [&] { return conta(QStringLiteral("SELECT COUNT(*) FROM MENSAGEM_ZAP")); };
    // Counted before sending, so rows already in the queue do not matter.
    const int antes = fila();
    TfrmWhatsOS f(*dados, os, QString(), QString());
    f.memMensagem->setPlainText(QStringLiteral("Sua OS está pronta"));
    // Nine digits are too few for an area code and a number, so nothing may be queued.
    f.edtFone->setText(QStringLiteral("489999988"));
    responder({});
    TDialogo::LimparPedidos();
    EXPECT_FALSE(f.Enviar());
    EXPECT_EQ(TDialogo::Pedidos().value(0).Texto, QStringLiteral("Número inválido! Informe DDD + número (ex.: 48999998888)."));
    EXPECT_EQ(fila(), antes);
    f.edtFone->setText(QStringLiteral("(48) 99999-8888"));
    TDialogo::LimparPedidos();
    EXPECT_TRUE(f.Enviar()) << TDialogo::Pedidos().value(1).Texto.toStdString();
    EXPECT_EQ(fila(), antes + 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT FIRST 1 FONE FROM MENSAGEM_ZAP ORDER BY CODIGO DESC")), QStringLiteral("5548999998888@c.us"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :O AND TIPO = 'WHATSAPP' AND DESCRICAO = "
                                   "'Mensagem ao cliente (livre) pelo Falcira no número 48999998888'"),
                    {{"O", os}}),
              1);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(Receber, ModeloEmBrancoRecusadoEDesligarAceito)
{
    TfrmCadMsgOS f(*dados);
    ASSERT_GE(f.grdModelos->rowCount(), 3);
    // Text made only of blanks counts as empty.
    f.memTexto->setPlainText(QStringLiteral("   "));
    responder({});
    TDialogo::LimparPedidos();
    EXPECT_FALSE(f.GravarAtual());
    EXPECT_EQ(TDialogo::Pedidos().value(0).Texto,
              QStringLiteral("O texto da mensagem não pode ficar vazio! Para desligar a oferta, desmarque o Ativo."));
    const int codigo = f.FModelos[0].Codigo;
    // The valid text is put back first, so the next refusal can come only from the word in the
    // active column.
    f.memTexto->setPlainText(f.FModelos[0].Texto);
    f.grdModelos->item(0, 2)->setText(QStringLiteral("talvez"));
    EXPECT_FALSE(f.GravarAtual());
    // Accepted without its accent; it is stored as N and rewritten in the grid as "Não".
    f.grdModelos->item(0, 2)->setText(QStringLiteral("nao"));
    EXPECT_TRUE(f.GravarAtual());
    EXPECT_EQ(texto(QStringLiteral("SELECT ATIVO FROM OS_MSG_TEMPLATE WHERE CODIGO = :C"), {{"C", codigo}}), QStringLiteral("N"));
    EXPECT_EQ(f.grdModelos->item(0, 2)->text(), QStringLiteral("Não"));
}

TEST_F(Faturar, F8ComCabecalhoAlteradoSoAvisa)
{
    const int os = concluidaComPeca(800);
    TfrmCadOS f(*dados, TModoOS::Alterar, os, nullptr);
    // Changes the header in memory without saving it. Billing reads the stored order, so it would
    // miss the change; both buttons therefore refuse until the header is posted.
    f.Editor().Definir(QStringLiteral("PROBLEMA"), QStringLiteral("TELA QUEBRADA"));
    TDialogo::LimparPedidos();
    responder({});
    f.cxFaturarClick();
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("Grave a OS antes de faturar."));
    f.cxReceberClick();
    // The list is not cleared between the two clicks, so this notice is the second entry.
    EXPECT_EQ(TDialogo::Pedidos().value(1).Texto, QStringLiteral("Grave a OS antes de receber."));
    EXPECT_EQ(nfeDa(os), 0);
    // saved, F8 bills: the NF-e question comes
    f.Editor().PostarCabecalho();
    TDialogo::LimparPedidos();
    // No to the NF-e and no to whatever comes next: the point is that the question appears once
    // the header is saved.
    responder({NAO, NAO});
    f.cxFaturarClick();
    EXPECT_TRUE(viu(QStringLiteral("Gerar a NF-e das PECAS e MATERIAIS da OS 800?")));
    EXPECT_TRUE(f.cxFaturar->isEnabled());
}

// As typed at the keyboard: the cash value typed in its cell and F2 pressed with the cell still
// open confirms the dialog with that value (the grid's own F2 does not take the key).
TEST_F(Receber, F2NaCelulaAbertaConfirmaComOValorDigitado)
{
    const int os = ordem(230, "F", "50");
    TfrmReceberOS f(*dados, os);
    // The window is really shown here, so the cell editor can be opened and take the focus.
    f.show();
    const int r = linha(f, "DINHEIRO");
    f.grdFormas->setCurrentCell(r, 1);
    f.grdFormas->editItem(f.grdFormas->item(r, 1));
    // The open editor is a child of the grid's viewport, which is where it has to be looked up.
    auto *celula = f.grdFormas->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(celula, nullptr) << "the cell's editor is open";
    celula->setFocus();
    QTest::keyClicks(celula, QStringLiteral("50"));
    responder({SIM});
    // The key goes to the cell's editor and not to the dialog. At that moment the 50 is only in
    // the editor, so it has to be committed to the cell before the payment is confirmed, or
    // nothing would be received.
    QTest::keyClick(celula, Qt::Key_F2);
    EXPECT_EQ(pagamentos(os), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR FROM OS_PAGAMENTO WHERE FK_OS = :O"), {{"O", os}}), D("50"));
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

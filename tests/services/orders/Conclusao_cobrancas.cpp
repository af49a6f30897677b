// The receive dialog of a service order with its real charges: a card at a POS terminal of the
// fake card-payment service on 127.0.0.1 and a static PIX (its waiting window answered by its
// hook), each recorded as a payment of the order with the charge's note.
#include "Apoio.h"
#include "fakes/FakeSuperTef.h"
#include "payment/cardservice/DMSuperTEF.h"
#include "payment/cardservice/PagamentoSuperTEF.h"
#include "payment/pix/CobrancaPixVenda.h"
#include "payment/pix/PixEstatico.h"
#include "services/orders/ui/CobrancasReceberOS.h"
#include "services/orders/ui/FrmReceberOS.h"

using namespace apoio_os;
using namespace os;

namespace {

// Runs the dialog with the program's own charge code instead of substitute hooks: the card goes
// through the service client to the local fake, and only the PIX window is replaced.
class Cobrancas : public FixtureOS {
protected:
    void SetUp() override
    {
        FixtureOS::SetUp();
        // The global points at an object the fixture owns, so `TearDown` clears it before the base
        // class destroys that object.
        Dados = dados.get();
        c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO = 'D' WHERE CODIGO = 1"));
        c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO = 'I' WHERE CODIGO = 3"));
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"DESCRICAO", "CARTAO CREDITO"}, {"TIPO", "C"}, {"USA_SUPERTEF", "S"},
                                                         {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 7}, {"DESCRICAO", "CARTAO DEBITO"}, {"TIPO", "E"}, {"USA_SUPERTEF", "S"},
                                                         {"TIPO_FINANCIAMENTOTEF", 0}, {"PARCELAS", 1}});
        // The fake's address is known only once it is running, so it is bound as a parameter.
        c().execute(QStringLiteral("UPDATE EMPRESA SET SUPER_TEF_ATIVO = 1, SUPER_TEF_BASEURL = :U, SUPER_TEF_TOKEN = 'tok-abc.123', "
                                   "SUPER_TEF_CLIENTKEY = 'CLI-123', API_PIX_BANCO = 5 WHERE CODIGO = 1"),
                    {{"U", fake.url()}});
        c().commit();
        cardservice::TDMSuperTEF &d = cardservice::DMSuperTEF(*dados);
        // The client has to be given the fake's certificate chain to accept its connection.
        d.DTUniSuperTEF.CadeiaCertificados = fake.caPem();
        // The pauses are cut to almost nothing so that polling for the outcome does not slow the
        // test. The two settings below are static and keep their values after this test.
        d.PausaEntreConsultasMs = 0;
        cardservice::TPagamentoSuperTEF::IntervaloConsultaMs = 20;
        cardservice::TPagamentoSuperTEF::EsperaDesfechoMs = 0;
        InstalarCobrancasReceberOS();
        // The hook stands for the cashier's answer and notes what was asked for. It captures
        // `this`, so it has to be cleared before the fixture goes away.
        pix::OnMostrarPixEstatico = [this](TDados &, pix::TPixEstatico &p) {
            pixValor = p.rValorTotalPix;
            pixDocumento = p.nVenda;
            return pixConfirma;
        };
        // Plain messages are acknowledged with button 0; questions and other prompts get button 1.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            return p.Especie == TPedidoDialogo::peMensagem && p.Tipo != tdPergunta ? TRespostaDialogo::Botao(0) : TRespostaDialogo::Botao(1);
        });
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        TfrmReceberOS::OnReceberNoPOS = nullptr;
        TfrmReceberOS::OnReceberPix = nullptr;
        pix::OnMostrarPixEstatico = nullptr;
        // Released while `dados` still exists, since the module was obtained for that object.
        cardservice::LiberarDMSuperTEF();
        Dados = nullptr;
        FixtureOS::TearDown();
    }
    int linha(TfrmReceberOS &f, const char *descricao)
    {
        // Rows are found by description because their order is the dialog's own; -1 means the
        // method is not offered.
        for (int i = 0; i < int(f.FFormas.size()); ++i)
            if (f.FFormas[size_t(i)].Descricao == QLatin1String(descricao))
                return i;
        return -1;
    }
    QStringList notas(int os)
    {
        QStringList r;
        db::Query q(c());
        // Joins note and value, such as "PIX ESTATICO = 40.00", in the order in which the payments
        // were recorded.
        q.exec(QStringLiteral("SELECT TRIM(P.OBSERVACAO) || ' = ' || P.VALOR FROM OS_PAGAMENTO P WHERE P.FK_OS = :O ORDER BY P.CODIGO"), {{"O", os}});
        while (q.next())
            r << q.field(0).asString();
        return r;
    }
    QString avisos()
    {
        QStringList t;
        for (const auto &p : TDialogo::Pedidos())
            t << p.Texto;
        return t.join(QStringLiteral(" | "));
    }

    fakes::FakeSuperTef fake;
    bool pixConfirma = true;
    Decimal pixValor;
    QString pixDocumento;
};

} // namespace

TEST_F(Cobrancas, CartaoNoPOSEPixEstaticoViramPagamentosDaOS)
{
    const int os = ordem(800, "F", "100");
    TfrmReceberOS f(*dados, os);
    // 60 and 40 make up exactly the 100 owed, so no change comes into play and both charges have
    // to succeed.
    f.DefinirValor(linha(f, "CARTAO CREDITO"), QStringLiteral("60"));
    f.DefinirValor(linha(f, "PIX"), QStringLiteral("40"));
    f.Confirmar();
    const QStringList n = notas(os);
    ASSERT_EQ(n.size(), 2) << avisos().toStdString();
    // The number after the hash comes from the charge itself, so only the start and the amount are
    // compared.
    EXPECT_TRUE(n[0].startsWith(QStringLiteral("TEF POS #"))) << n[0].toStdString();
    EXPECT_TRUE(n[0].endsWith(QStringLiteral(" = 60.00"))) << n[0].toStdString();
    EXPECT_EQ(n[1], QStringLiteral("PIX ESTATICO = 40.00"));
    EXPECT_EQ(pixValor, D("40"));
    // The PIX carries the order's code with the prefix OS as its document.
    EXPECT_EQ(pixDocumento, QStringLiteral("OS800"));
    EXPECT_EQ(fake.criados(), 1);
    EXPECT_TRUE(f.FFez);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(Cobrancas, RecusaNoPOSEPixNaoConfirmadoNaoGravam)
{
    const int os = ordem(801, "F", "100");
    fakes::FakeSuperTef::Roteiro recusa;
    // Makes the fake's next payment end in a refusal, as if the customer had cancelled at the
    // terminal.
    recusa.recusa = true;
    fake.proximosPagamentos({recusa});
    {
        TfrmReceberOS f(*dados, os);
        f.DefinirValor(linha(f, "CARTAO DEBITO"), QStringLiteral("100"));
        f.Confirmar();
        EXPECT_TRUE(avisos().contains(QStringLiteral("Pagamento CANCELADO na maquininha."))) << avisos().toStdString();
        EXPECT_FALSE(f.FFez);
    }
    pixConfirma = false;
    TDialogo::LimparPedidos();
    // The refused card left the whole 100 owed, so a second dialog on the same order can try PIX
    // for the full amount.
    TfrmReceberOS f(*dados, os);
    f.DefinirValor(linha(f, "PIX"), QStringLiteral("100"));
    f.Confirmar();
    EXPECT_TRUE(avisos().contains(QStringLiteral("Pagamento PIX não confirmado."))) << avisos().toStdString();
    // Covers both attempts: neither the refused card nor the unconfirmed PIX may leave a payment
    // row.
    EXPECT_TRUE(notas(os).isEmpty());
}

// The closing window's outcome page and its road: F10 on a cash sale ends as an authorised NFC-e
// printed on the file port; the outcome card shows the change and the notes to take.
#include "ApoioNFCeVenda.h"

#include "checkout/ui/TemaVuk.h"
#include "payment/ui/DesfechoFechamento.h"
#include "payment/ui/FechaVenda.h"

#include <QLabel>
#include <QPlainTextEdit>

using namespace apoio_nfce;

namespace {

class DesfechoFechamentoTest : public FixtureNFCeVenda {
protected:
    void TearDown() override
    {
        TfrmFechaVenda::OnConcluir = nullptr;
        TfrmFechaVenda::OnTransmitir = nullptr;
        TfrmFechaVenda::OnPedido = nullptr;
        TfrmFechaVenda::OnFinalizar = nullptr;
        fechamento::OnConfigurarComponente = nullptr;
        FixtureNFCeVenda::TearDown();
    }
    // F10 on the closing form of the sale, with the component of the test; whether it finished.
    bool concluirNaJanela(int venda)
    {
        fechamento::ComponenteDoFechamento() = comp;
        fechamento::OnConfigurarComponente = [](nfce::TComponenteNFCe &) {};
        fechamento::InstalarDesfechoNoFechamento(*dados);
        TfrmFechaVenda f(*dados, venda);
        f.PrepararTela(true, true);
        f.Abrir();
        emit f.btnConcluir->clicked();
        return f.vFinalizou;
    }
};

TEST_F(DesfechoFechamentoTest, CartaoDoDesfechoMostraTrocoEmSeisLinhasECupom)
{
    venda(60, 1, "12.35", "200.00");
    TfrmFechaVenda f(*dados, 60);
    f.MostrarDesfecho();
    EXPECT_TRUE(f.NoDesfecho());
    EXPECT_EQ(f.lblTrocoTitulo->text(), QStringLiteral("TROCO A DEVOLVER"));
    EXPECT_EQ(f.lblTrocoValor->text(), QStringLiteral("187,65"));
    QStringList linhas;
    for (auto *l : f.lblGaveta)
        linhas << l->text();
    // the sixth line holds the rest, so the lines add up to the change
    EXPECT_EQ(linhas, (QStringList{"1 x  R$ 100", "1 x  R$ 50", "1 x  R$ 20", "1 x  R$ 10", "1 x  R$ 5", "+ R$ 2,65 em valores menores"}));
    EXPECT_TRUE(f.memoCupomFPG->toPlainText().contains(QStringLiteral("CUPOM NAO FISCAL - SIMULACAO")));
    EXPECT_EQ(f.rotDestinoFPG->text(),
              QStringLiteral("Ao fechar a venda, o caixa pergunta: imprimir, mandar por WhatsApp ou nenhum dos dois."));
}

TEST_F(DesfechoFechamentoTest, F10NoCaixaTerminaComANFCeAutorizadaEAJanelaFechaFinalizada)
{
    venda(61, 2, "9.90", "10.00");
    EXPECT_TRUE(concluirNaJanela(61)) << dialogos.join(u'\n').toStdString();
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = :K"), 61), QStringLiteral("T"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :K"), 61), QStringLiteral("F"));
    EXPECT_TRUE(impresso().contains(QByteArray("\x1d(k", 3)));
}

// An authority whose server certificate is not trusted: F10 ends with the refusal's own text and
// the closing form stays open on the sale, with no contingency receipt.
TEST_F(DesfechoFechamentoTest, F10ComServidorNaoConfiavelDeixaAJanelaAbertaSemContingencia)
{
    venda(62, 1, "9.90", "10.00");
    comp.Config.caBundle = fakes::certificadosTeste().outroCaPem;
    EXPECT_FALSE(concluirNaJanela(62));
    EXPECT_EQ(dialogos.filter(QStringLiteral("Certificado do servidor não confiável")).size(), 1) << dialogos.join(u'\n').toStdString();
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE FK_VENDA = :K"), 62), QStringLiteral("0"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :K"), 62), QStringLiteral("X"));
    EXPECT_TRUE(impresso().isEmpty());
}

} // namespace

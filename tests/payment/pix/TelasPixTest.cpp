#include "ApoioPix.h"
#include "payment/pix/ui/TelasPix.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace apoio_pix;

namespace {

class TelasPixTest : public FixturePix {};

TEST_F(TelasPixTest, EstaticoSoConfirmaComClique)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET CHAVE_PIX = '+5541999998888'"));
    c().commit();
    pix::TPixEstatico p;
    p.rValorTotalPix = D("12.5");
    p.iCodVenda = QStringLiteral("33");
    p.nVenda = QStringLiteral("PV33");
    p.Montar(*dados);
    pix::TfrmAguardarGeracaoPix tela(*dados, p);
    tela.show();
    QApplication::setActiveWindow(&tela);
    EXPECT_EQ(tela.btnRecebido->text(), QStringLiteral("PIX RECEBIDO"));
    EXPECT_EQ(tela.lblValor->text(), QStringLiteral("R$ 12,50"));
    EXPECT_EQ(QApplication::focusWidget(), tela.btnNaoRecebido);
    for (QWidget *w : {static_cast<QWidget *>(&tela), static_cast<QWidget *>(tela.btnRecebido), static_cast<QWidget *>(tela.memoCopiaCola)}) {
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
    }
    EXPECT_TRUE(tela.isVisible());
    EXPECT_FALSE(tela.bAprovado);
    QTest::mouseClick(tela.btnRecebido, Qt::LeftButton);
    EXPECT_TRUE(tela.bAprovado);
    EXPECT_FALSE(tela.isVisible());

    pix::TfrmAguardarGeracaoPix outra(*dados, p);
    outra.show();
    QTest::keyClick(&outra, Qt::Key_Escape);
    EXPECT_FALSE(outra.bAprovado);
    EXPECT_FALSE(outra.isVisible());
}

TEST_F(TelasPixTest, SemChaveOEstaticoNaoSobe)
{
    pix::TPixEstatico p;
    p.rValorTotalPix = D("10");
    p.iCodVenda = QStringLiteral("1");
    EXPECT_THROW(p.Montar(*dados), std::exception);
}

} // namespace

#include "payment/pix/ui/ImpressaoQrPix.h"
#include "platform/reports/Relatorio.h"

namespace {

TEST_F(TelasPixTest, RelQrCodePixNaPreviaDoTerminal)
{
    // the template as the build installs it beside the programs
    const QString modelo = QStringLiteral(VAREJO_RELATORIO_DIR "/RelQrCodePix.xml");
    QDir(pasta).mkpath(QStringLiteral("Relatorio"));
    QFile::copy(modelo, QDir(pasta).filePath(QStringLiteral("Relatorio/RelQrCodePix.xml")));
    inserir(c(), QStringLiteral("VENDAS_TERMINAIS"), {{"NOME", "CAIXA02"}, {"PORTA", "termica"}, {"IMPRIME_PREVIEW", "S"}});
    c().commit();
    pix::TPixEstatico p;
    c().execute(QStringLiteral("UPDATE EMPRESA SET CHAVE_PIX = '+5541999998888'"));
    p.rValorTotalPix = D("12.5");
    p.iCodVenda = QStringLiteral("33");
    p.Montar(*dados);
    const pix::TImpressaoQr q{p.sDirQrCodePNG, p.razao, p.razao, p.cnpj, p.chave, p.brCode, p.ValorTexto()};
    const relatorio::TRelatorio rel = pix::MontarRelQrCodePix(*dados, q);
    EXPECT_EQ(rel.paginas(), 1);
    EXPECT_FALSE(rel.variavel(QStringLiteral("pctQrCode")).value<QImage>().isNull());
    const QString texto = rel.textoBobina(48);
    EXPECT_TRUE(texto.contains(QStringLiteral("DETALHES DO PIX")));
    EXPECT_TRUE(texto.contains(QStringLiteral("R$ 12,50")));
    EXPECT_TRUE(texto.contains(QStringLiteral("MERCADO BOA VISTA LTDA")));

    int previas = 0;
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        ++previas;
        EXPECT_EQ(r.variavel(QStringLiteral("CHAVECC")).toString(), p.brCode);
    };
    pix::ImprimirRelQrCodePix(*dados, q, QStringLiteral("CAIXA02"));
    relatorio::TRelatorio::Visualizar = nullptr;
    EXPECT_EQ(previas, 1);
}

} // namespace

#include <QLineEdit>
#include <QProgressBar>

namespace {

TEST_F(TelasPixTest, DialogoDinamicoFechaAprovadoQuandoOPixEPago)
{
    pix::TDmPix m(*dados);
    pix::TCobrancaPixDinamica cob(*dados, m);
    cob.rValorTotalPix = D("25.00");
    cob.iCodVenda = 0;
    cob.bModoOS = true;
    cob.iBanco = 1;
    pix::TfrmPixDinamico tela(*dados, cob);
    tela.show();
    EXPECT_EQ(tela.edtValor->text(), QStringLiteral("25,00"));
    EXPECT_EQ(tela.lblPsp->text(), QStringLiteral("GERENCIANET/EFI"));
    EXPECT_FALSE(tela.btnImprimir->isEnabled());
    QTest::keyClick(&tela, Qt::Key_F2);
    ASSERT_TRUE(cob.Pendente());
    EXPECT_TRUE(tela.timer.isActive());
    EXPECT_TRUE(tela.btnImprimir->isEnabled());
    EXPECT_EQ(tela.memoCopiaCola->toPlainText(), cob.BRCode());
    EXPECT_EQ(tela.lblStatus->text(), QStringLiteral("Aguardando pagamento... (ATIVA)"));

    // leaving while it waits asks first; "Não" stays
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    QTest::keyClick(&tela, Qt::Key_Escape);
    EXPECT_TRUE(tela.isVisible());

    psp.pagar(cob.TxId(), QStringLiteral("E2E-OS"));
    tela.timer.setInterval(5);   // the one-second ticks, faster
    for (int i = 0; i < 500 && tela.isVisible(); ++i)
        QTest::qWait(20);
    EXPECT_TRUE(cob.bAprovado);
    EXPECT_FALSE(tela.isVisible());
    EXPECT_EQ(tela.result(), int(QDialog::Accepted));
    ASSERT_EQ(comprovantes.size(), 1);
    EXPECT_TRUE(comprovantes[0].contains(QStringLiteral("OS: 0<ad><n>R$ 25,00</n></ad>")));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT FK_VENDA FROM PIX WHERE E2EID = 'E2E-OS'")).toInt(), 0);
}

TEST_F(TelasPixTest, DialogoDinamicoDepoisDeUmaParteSugereORestante)
{
    pix::TDmPix m(*dados);
    pix::TCobrancaPixDinamica cob(*dados, m);
    cob.rValorTotalPix = D("25.00");
    cob.iBanco = 1;
    cob.bModoOS = true;
    pix::TfrmPixDinamico tela(*dados, cob);
    tela.show();
    tela.edtValor->setText(QStringLiteral("10"));
    QTest::keyClick(tela.edtValor, Qt::Key_Return);
    ASSERT_TRUE(cob.Pendente());
    EXPECT_EQ(tela.edtValor->text(), QStringLiteral("10,00"));   // the charged amount, as typed amounts are written

    QString restanteNaConfirmacao;
    TDialogo::DefinirRespondedor([&](const TPedidoDialogo &) {
        restanteNaConfirmacao = tela.lblRestante->text();
        return TRespostaDialogo::Botao(0);
    });
    psp.pagar(cob.TxId(), QStringLiteral("E2E-PARTE"));
    for (int i = 0; i < 3; ++i)
        cob.Tick();
    ASSERT_FALSE(cob.Pendente());
    EXPECT_EQ(restanteNaConfirmacao, QStringLiteral("R$ 15,00"));
    // the rest is offered at once: Enter charges it
    EXPECT_EQ(tela.edtValor->text(), QStringLiteral("15,00"));
    EXPECT_EQ(tela.focusWidget(), tela.edtValor);
    EXPECT_EQ(tela.edtValor->selectedText(), QStringLiteral("15,00"));
    QTest::keyClick(tela.edtValor, Qt::Key_Return);
    ASSERT_TRUE(cob.Pendente());
    EXPECT_EQ(cob.ValorAtual(), D("15.00"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    QTest::keyClick(&tela, Qt::Key_Escape);
    EXPECT_FALSE(tela.isVisible());
}

} // namespace

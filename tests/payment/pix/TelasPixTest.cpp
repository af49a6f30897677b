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

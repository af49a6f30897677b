// The service list screen: a new code typed and saved, a blank name and a duplicate refused,
// the digits-only search, the title order and the empty list's print.
#include "services/nfse/ui/FrmLCP.h"
#include "tests/reports/forms/ApoioTelas.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

using namespace telas_relatorios;

namespace {

class Lcp : public BaseTelas {};

TEST_F(Lcp, NovoGravarRecusasEImpressao)
{
    nfse::TfrmLCP f(*dados);
    f.btnImpClick();
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Nada encontrado | Informações não encontradas!"));
    tecla(&f, Qt::Key_F2);
    EXPECT_EQ(f.paginas->currentIndex(), 1);
    f.edtCodigo->setText(QStringLiteral("1401"));
    f.edtNome->setText(QStringLiteral("  "));
    tecla(&f, Qt::Key_F5);
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Falta preencher | Digite a descrição!"));
    EXPECT_EQ(f.paginas->currentIndex(), 1);
    f.edtNome->setText(QStringLiteral("Lubrificação"));
    tecla(&f, Qt::Key_F5);
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    ASSERT_EQ(f.DBGrid1->rowCount(), 1);
    EXPECT_EQ(f.DBGrid1->item(0, 1)->text(), QStringLiteral("LUBRIFICAÇÃO"));
    tecla(&f, Qt::Key_F2);
    f.edtCodigo->setText(QStringLiteral("1401"));
    f.edtNome->setText(QStringLiteral("Outro"));
    tecla(&f, Qt::Key_F5);
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Falta preencher | Código já cadastrado."));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    tecla(&f, Qt::Key_Escape);
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Padrao); });
    // Editing keeps the code read-only.
    f.bbAlterarClick();
    EXPECT_TRUE(f.edtCodigo->isReadOnly());
    f.btnCancelarClick();
    // Letters are not typed into the code search; the description title orders DESC on the second click.
    QTest::keyClicks(f.edtLoc, QStringLiteral("a1"));
    EXPECT_EQ(f.edtLoc->text(), QStringLiteral("1"));
    f.DBGrid1TitleClick(1);
    EXPECT_EQ(f.vOrdem, QStringLiteral(" ASC"));
    f.DBGrid1TitleClick(1);
    EXPECT_EQ(f.vOrdem, QStringLiteral(" DESC"));
    EXPECT_EQ(f.DBGrid1->horizontalHeaderItem(1)->text(), QStringLiteral(">>Descrição"));
    f.btnImpClick();
    ASSERT_TRUE(visto);
    EXPECT_TRUE(visto->endsWith(QStringLiteral("RelLCP.xml")));
}

} // namespace

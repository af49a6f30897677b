// The sales and product report forms on screen (offscreen): the controls per Tag, the print
// through the preview hook, the missing template, the product picks' exits, the birthday list.
#include "reports/forms/ui/TelasParametros.h"
#include "tests/reports/forms/ApoioTelas.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

using namespace relatorios;
using namespace telas_relatorios;

namespace {

// Operates the report parameter forms through their widgets, keys and exit handlers, and checks
// what reaches the preview: the template path in visto, and the heading texts in titulo and
// parametro. When a print is refused, visto stays empty and the reason is read with ultimoDialogo.
// Products and people are inserted before the form that lists them is built.
class ParametrosTelas : public BaseTelas {};

TEST_F(ParametrosTelas, RankingPorTagEImpressao)
{
    // Tag 5 hides the quantity, fixed at 100000 so that the list is not cut short, and shows the
    // margin; Tag 1 hides the margin.
    TfrmParProduto t5(*dados, 5, QStringLiteral("Produtos - Lucratividade"));
    EXPECT_EQ(t5.edtNumero->text(), QStringLiteral("100000"));
    EXPECT_TRUE(t5.edtNumero->isHidden());
    EXPECT_FALSE(t5.EditMargem->isHidden());
    TfrmParProduto t1(*dados, 1, QStringLiteral("Produtos - Mais Vendidos"));
    EXPECT_EQ(t1.windowTitle(), QStringLiteral("Produtos - Mais Vendidos"));
    EXPECT_TRUE(t1.EditMargem->isHidden());
    EXPECT_FALSE(t1.rbValor->isHidden());
    t1.edtNumero->setText(QStringLiteral("10"));
    t1.chkPeriodo->setChecked(true);
    t1.MaskInicio->setDate(QDate(2026, 12, 1));
    t1.MaskFim->setDate(QDate(2026, 12, 31));
    tecla(&t1, Qt::Key_F4);
    ASSERT_TRUE(visto);
    EXPECT_TRUE(visto->endsWith(QStringLiteral("RelProdutoVenda.xml")));
    EXPECT_EQ(titulo, QStringLiteral("10 PRODUTOS MAIS VENDIDOS"));
    EXPECT_EQ(parametro, QStringLiteral("PERÍODO DE 01/12/2026 ATÉ 31/12/2026"));
    // Leaving the start picker moves the end to the last day of its month.
    t1.MaskInicio->setDate(QDate(2026, 2, 10));
    // setDate does not emit editingFinished, so the signal is sent by hand to stand for leaving
    // the field. 2026 is not a leap year, hence day 28.
    emit t1.MaskInicio->editingFinished();
    EXPECT_EQ(t1.MaskFim->date(), QDate(2026, 2, 28));
}

TEST_F(ParametrosTelas, ModeloAusenteEComissaoVazia)
{
    const QString modelo = QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio/RelHistOrcamento.xml"));
    // The template is renamed away for one click and put back before any check, so that later
    // tests find it whatever the outcome.
    QFile::rename(modelo, modelo + QStringLiteral(".x"));
    TfrmParOrcamento f(*dados);
    f.btnImpClick();
    QFile::rename(modelo + QStringLiteral(".x"), modelo);
    EXPECT_FALSE(visto);
    EXPECT_TRUE(ultimoDialogo().contains(QStringLiteral("Relatório não encontrado:"))) << qPrintable(ultimoDialogo());
    TfrmParComissao c(*dados);
    // Here the template is in place and the rows are missing, so the message differs.
    c.btnImpClick();
    EXPECT_FALSE(visto);
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Nada encontrado | Registros não encontrados."));
}

TEST_F(ParametrosTelas, PicksDeProdutoCopiamAChave)
{
    for (int i = 1; i <= 3; ++i)
        ins(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), i}, {QStringLiteral("DESCRICAO"), QStringLiteral("ITEM %1").arg(i)},
                                        {QStringLiteral("REFERENCIA"), QStringLiteral("R%1").arg(i)}, {QStringLiteral("EMPRESA"), 1}});
    TfrmHistoricoVendaProduto f(*dados);
    EXPECT_EQ(f.cbRef->currentText(), QStringLiteral(" Todos"));
    // setEditText changes just the text; the exit handler turns it into key 2 and copies that key
    // to the other two picks.
    f.cbCodigo->setEditText(QStringLiteral("2"));
    f.cbCodigoExit();
    EXPECT_EQ(f.cbProduto->Chave(), 2);
    EXPECT_EQ(f.cbRef->currentText(), QStringLiteral("R2"));
    f.cbRef->PorChave(3);
    f.cbRefExit();
    EXPECT_EQ(f.cbCodigo->Chave(), 3);
    EXPECT_EQ(f.cbProduto->currentText(), QStringLiteral("ITEM 3"));
    TfrmHistoricoVendaProduto_Cliente fc(*dados);
    EXPECT_EQ(fc.cbRef->currentText(), QStringLiteral("  <Todos>"));
    // This form has no salesperson pick, so its pointer is null and must be tested before use.
    EXPECT_EQ(fc.cbVendedor, nullptr);
    tecla(&fc, Qt::Key_F4);
    ASSERT_TRUE(visto);
    EXPECT_TRUE(visto->endsWith(QStringLiteral("RelHistoricoVendaProdutoClienteR.xml")));
    EXPECT_EQ(parametro, QStringLiteral("<Todos>"));
}

TEST_F(ParametrosTelas, Aniversariantes)
{
    ins(QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("ANA")}, {QStringLiteral("DT_NASC"), QDate(1990, 12, 25)}});
    TFrmAniversariante f(*dados);
    f.chkPeriodo->setChecked(true);
    // The period crosses the year's end; 25/12 lies inside it, whatever the year of birth.
    f.maskInicio->setText(QStringLiteral("20/12/2026"));
    f.maskFim->setText(QStringLiteral("10/01/2027"));
    f.btnFiltrarClick();
    ASSERT_EQ(f.grade->rowCount(), 1);
    EXPECT_EQ(f.grade->item(0, 1)->text(), QStringLiteral("ANA"));
    tecla(&f, Qt::Key_F4);
    ASSERT_TRUE(visto);
    f.maskInicio->setText(QStringLiteral("20/05/2026"));
    f.maskFim->setText(QStringLiteral("10/06/2026"));
    f.btnFiltrarClick();
    EXPECT_TRUE(ultimoDialogo().contains(QStringLiteral("Nenhum aniversariante neste período !")));
    EXPECT_EQ(f.grade->rowCount(), 1);   // the previous list stays
    const QString modelo = QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio/RelAniversariante.xml"));
    QFile::rename(modelo, modelo + QStringLiteral(".x"));
    // visto still holds the path from the F4 print above; without the reset the check below could
    // not tell that nothing new was shown.
    visto.reset();
    f.btnImpClick();
    QFile::rename(modelo + QStringLiteral(".x"), modelo);
    EXPECT_FALSE(visto);
    EXPECT_TRUE(ultimoDialogo().contains(QStringLiteral("Arquivo Relatório não encontrado!")));
}

} // namespace

// The reprint dialogs as the operator uses them: the day's list on show, F3 on an empty list,
// and an NFC-e whose stored XML cannot be printed (message shown and failure logged).
#include "tests/checkout/Apoio.h"

#include "checkout/ui/FrmReimpressao.h"
#include "fiscal/nfce/ImpressoraNFCe.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/printing/DMImpressao.h"

#include <QDateEdit>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace vuk;
using vuk_teste::inserirMinimo;
using vuk_teste::V;

// Adds nothing to the base; it gives these tests their own group name.
class FrmReimpressao : public vuk_teste::BaseVuk {};

TEST_F(FrmReimpressao, NFCeComXmlRuimMostraAFalhaEALogaOsDadosDaNota)
{
    // The XML column holds four characters that are no XML, which is where the "xml=4 bytes" of
    // the expected log line comes from.
    inserirMinimo(c(), "NFCE_MASTER", {{"CODIGO", 9}, {"NUMERO", 901}, {"SERIE", "2"}, {"SITUACAO", "T"}, {"FKEMPRESA", 1},
                                        {"TOTAL", V("10")}, {"DATA_EMISSAO", QDate::currentDate()}, {"XML", "lixo"}});
    c().commit();
    TfrmReimprimir f(*dados, ImpressoraNFCeArmazenada(*dados));
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    ASSERT_EQ(f.grade->rowCount(), 1);
    EXPECT_EQ(f.grade->item(0, 0)->text(), "901");
    // The key goes to the form and not to the grid, so F3 must work without a click on the row.
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Falha|Não há XML gravado para este documento"))) << dialogos->ultimo().toStdString();
    // Searches the whole log for the line, since the file may hold entries from earlier runs.
    QFile log(TLog::Caminho(QStringLiteral("Reimpressao")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("codigo=9 numero=901 serie=2 situacao=T xml=4 bytes"));
}

TEST_F(FrmReimpressao, SemVendasNoDiaF3NaoFazNada)
{
    // The port names a device that does not exist, so nothing can reach a real printer from here.
    impressao::TDMImpressao modulo([] {
        impressao::TDadosImpressoraTerminal t;
        t.tipoImpressora = QStringLiteral("2");
        t.porta = QStringLiteral("/dev/nao-existe/lp9");
        return t;
    });
    TfrmReimprimirPedido f(*dados, modulo);
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // Both dates matter to the list, and the first starts at today, a day without sales in this
    // test.
    EXPECT_EQ(f.dtInicio->date(), QDate::currentDate());
    f.dtInicio->setFocus();
    QTest::keyClick(f.dtInicio, Qt::Key_Return);
    EXPECT_TRUE(f.dtFim->hasFocus()) << "Enter moves to the next field";
    EXPECT_EQ(f.grade->rowCount(), 0);
    // With no row there is nothing to reprint, and F3 must stay silent: neither a message nor a
    // failure from the missing port.
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
}

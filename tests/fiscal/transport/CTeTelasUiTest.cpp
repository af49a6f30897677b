// The road CT-e list tab on screen: the first showing by number descending, the buttons of each
// tab and right, and print acting only where its button shows.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/transport/cte/ui/FrmConsCTeRodo.h"
#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Drives the CT-e list window with key presses and tab changes against a real test database, then
// reads back the grid, the button visibility and the dialogs asked for. One database serves the
// whole suite, while each test opens its own connection and data module over the same five freshly
// inserted rows. The report viewer and the editor are replaced by static hooks that count or
// record calls, and dialogs are answered by a callback, so the test can run unattended. Those
// hooks capture the fixture, so they have to be cleared before it goes away.
class CTeTelasUi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("transport_cte_telas_ui")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("transport_cte_telas_ui")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        // The global points at an object the fixture owns, so TearDown sets it back to null once
        // that object is released.
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        db::Connection &c = dados->Conexao;
        // The database outlives each test, so rows left by an earlier one are removed before the
        // same codes are inserted again.
        for (const char *t : {"CTE_MASTER", "VENDAS_PARAMETROS", "EMPRESA"})
            c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        teste::InserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("TRANSTESTE")}},
                             QStringLiteral("N"));
        teste::InserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")}},
                             QStringLiteral("N"));
        // Codes follow the position in this list: number 7 gets code 1, 9 gets 2, 8 gets 3, 5 gets
        // 4 and 6 gets 5. The numbers are out of order on purpose: neither insertion order (7,9,8)
        // nor its reverse (8,9,7) can pass for a sort by number.
        const std::pair<int, const char *> linhas[] = {{7, "T"}, {9, "T"}, {8, "T"}, {5, "A"}, {6, "C"}};
        int codigo = 0;
        for (const auto &[numero, sit] : linhas)
            teste::InserirMinimo(c, QStringLiteral("CTE_MASTER"),
                                 {{QStringLiteral("CODIGO"), ++codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), numero},
                                  {QStringLiteral("SERIE"), 1}, {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QLatin1String(sit)},
                                  {QStringLiteral("DATA"), QDate::currentDate()}},
                                 QStringLiteral("N"));
        c.commit();
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dm = std::make_unique<cte::TdmCTe>(*dados);
        TDialogo::LimparPedidos();
        // Each dialog is answered with the default button its own request carries, so no dialog
        // waits for a user.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Padrao); });
        impressos = 0;
        TfrmConsCTe_Rodo::OnMostrarRelatorio = [this](const relatorio::TRelatorio &, QWidget *) { ++impressos; };
        editados.clear();
        TfrmConsCTe_Rodo::OnAbrirEditor = [this](TDados &, cte::TdmCTe &, int codigo, QWidget *) { editados << codigo; };
    }
    void TearDown() override
    {
        // The hooks are static members holding this fixture's pointer; left in place, they would
        // outlive it and be called on a destroyed object.
        TfrmConsCTe_Rodo::OnMostrarRelatorio = nullptr;
        TfrmConsCTe_Rodo::OnAbrirEditor = nullptr;
        TDialogo::RemoverRespondedor();
        // The data module was built on a reference to *dados, so it goes first.
        dm.reset();
        dados.reset();
        Dados = nullptr;
    }
    static void tecla(QWidget *w, int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack and the effects
        // can be checked on the next line.
        QApplication::sendEvent(w, &e);
    }
    static QStringList numeros(const TfrmConsCTe_Rodo &f)
    {
        // Reads column 0 from top to bottom, so the joined text shows both which rows are listed
        // and their order.
        QStringList r;
        for (int i = 0; i < f.grade->rowCount(); ++i)
            r << f.grade->item(i, 0)->text();
        return r;
    }

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<cte::TdmCTe> dm;
    int impressos = 0;
    QList<int> editados;
};
teste::Banco *CTeTelasUi::banco = nullptr;

TEST_F(CTeTelasUi, FirstShowingButtonsAndPrintByTab)
{
    TfrmConsCTe_Rodo f(*dados, *dm);
    f.PodeIncluir = false;
    f.PodeEditar = true;
    // The rights are plain fields; this call carries them over to the buttons, so it follows the
    // assignments.
    f.AplicarPermissoes();
    f.show();
    QApplication::processEvents();
    EXPECT_EQ(numeros(f).join(u','), QStringLiteral("9,8,7")) << "by number, descending";
    EXPECT_TRUE(f.bImprimir->isVisible());
    EXPECT_TRUE(f.bEmail->isVisible());
    EXPECT_FALSE(f.bNovo->isVisible()) << "no INCLUIR right";

    // Edit of a transmitted row: refused before the editor.
    tecla(&f, Qt::Key_F3);
    EXPECT_TRUE(editados.isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().back().Texto, QString::fromUtf8("Não é possível alterar CTe!"));
    // New without the right does nothing.
    tecla(&f, Qt::Key_F2);
    EXPECT_TRUE(editados.isEmpty());

    // The open tab: no print nor e-mail there, and F7 does nothing.
    f.abas->setCurrentIndex(1);
    QApplication::processEvents();
    // Number 5 is the one row inserted with situation A.
    EXPECT_EQ(numeros(f).join(u','), QStringLiteral("5"));
    EXPECT_FALSE(f.bImprimir->isVisible());
    EXPECT_FALSE(f.bEmail->isVisible());
    // The refusal from the earlier F3 is still in the list; clearing it lets the emptiness check
    // below speak for F7 and F9 alone.
    TDialogo::LimparPedidos();
    tecla(&f, Qt::Key_F7);
    tecla(&f, Qt::Key_F9);
    EXPECT_EQ(impressos, 0);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty()) << "nothing attempted on the row";
    tecla(&f, Qt::Key_F3);
    // The editor receives the row's code, not its number: number 5 was the fourth row inserted.
    EXPECT_EQ(editados, QList<int>{4});

    // Cancelled: print shows and is attempted (the row holds no document: the failure is told).
    f.abas->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_TRUE(f.bImprimir->isVisible());
    EXPECT_FALSE(f.bEmail->isVisible());
    TDialogo::LimparPedidos();
    tecla(&f, Qt::Key_F7);
    EXPECT_FALSE(TDialogo::Pedidos().isEmpty());

    // Title click on "Número" again: ascending.
    f.ClicarTitulo(cte::ccNumero);
    f.abas->setCurrentIndex(0);
    QApplication::processEvents();
    // The order was changed while the cancelled tab was open, so this also checks that one sort
    // order is shared by the tabs. The first showing was already by number, which is why the click
    // reverses it to ascending.
    EXPECT_EQ(numeros(f).join(u','), QStringLiteral("7,8,9"));
    EXPECT_TRUE(f.lblTotal->text().startsWith(QStringLiteral("TOTAL DE CT-e  |")));
}

} // namespace

// Tabbed documents: adopting forms, the fixed home tab, closing and cycling through forms.
#include "ui/shell/TDI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stands for a screen that may refuse to close: with recusar set the close event is ignored, and
// close() then returns false to its caller.
class FormA : public QWidget {
    Q_OBJECT
public:
    FormA() { setWindowTitle(QStringLiteral("Produtos")); }
    bool recusar = false;
protected:
    void closeEvent(QCloseEvent *e) override { recusar ? e->ignore() : e->accept(); }
};

class FormB : public QWidget {
    Q_OBJECT
public:
    FormB() { setWindowTitle(QStringLiteral("Clientes")); }
};

// Runs the pending deleteLater() deletions at once. The tests run no event loop, so without this
// call closed forms would still exist when pointers and tab counts are checked.
void Apagar() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The window owns both the home content and the tab area, and is shown because isVisible() is
// false for a child of a hidden window. The home content starts as a child of janela, which is
// where it must return when the tabs go.
struct Area {
    QWidget janela;
    QWidget *inicio;
    TTDI *tdi;
    int ativas = 0, semAbas = 0;
    Area() {
        janela.resize(800, 600);
        inicio = new QLabel(QStringLiteral("Inicio"), &janela);
        tdi = new TTDI(&janela);
        tdi->OnAbaAtiva = [this](TTDI *) { ++ativas; };
        tdi->OnSemAbas = [this](TTDI *) { ++semAbas; };
        janela.show();
    }
};

TEST(TDI, AdotarDeNovoAtivaAAbaEReportaSoQuandoMuda) {
    Area a;
    a.tdi->AbaFixa(QStringLiteral("Inicio"), a.inicio);
    FormA *f1 = new FormA;
    FormB *f2 = new FormB;
    // The address of the variable is handed over so that the tab area can set it to null when the
    // form is destroyed.
    a.tdi->MostrarInstancia(f1, &f1);
    QWidget *t2 = a.tdi->MostrarInstancia(f2, &f2);
    EXPECT_EQ(a.tdi->PageControl()->count(), 3);
    EXPECT_EQ(a.tdi->PageControl()->currentWidget(), t2);
    EXPECT_EQ(a.tdi->PageControl()->tabText(1), QStringLiteral("Produtos         "));
    const int antes = a.ativas;
    a.tdi->MostrarInstancia(f2, &f2); // already active: nothing reported
    EXPECT_EQ(a.ativas, antes);
    a.tdi->MostrarInstancia(f1, &f1);
    EXPECT_EQ(a.ativas, antes + 1);
    // Position 0 is the fixed tab, so the first adopted form is at 1. QtdAdotadas leaves the fixed
    // tab out: 2 against the 3 pages counted above.
    EXPECT_EQ(a.tdi->Formulario(1), f1);
    EXPECT_EQ(a.tdi->QtdAdotadas(), 2);
}

TEST(TDI, FecharAUltimaDevolveOInicioEAvisa) {
    Area a;
    a.tdi->AbaFixa(QStringLiteral("Inicio"), a.inicio);
    FormA *f = new FormA;
    a.tdi->MostrarInstancia(f, &f);
    EXPECT_EQ(a.inicio->parentWidget(), a.tdi->TabFixa());
    // the fixed tab is never closed
    a.tdi->FecharPagina(0);
    // Fechar(false) acts on the active page, so the fixed tab is made active first to show that
    // this route spares it too.
    a.tdi->IrParaInicio();
    a.tdi->Fechar(false);
    Apagar();
    EXPECT_EQ(a.tdi->PageControl()->count(), 2);
    a.tdi->PageControl()->setCurrentIndex(1);
    a.tdi->Fechar(false);
    Apagar();
    EXPECT_EQ(f, nullptr); // the variable is cleared
    // Closing the last adopted form takes the fixed tab away as well, so the count drops from 2 to
    // 0 and not to 1.
    EXPECT_EQ(a.tdi->PageControl()->count(), 0);
    EXPECT_EQ(a.inicio->parentWidget(), &a.janela);
    EXPECT_TRUE(a.inicio->isVisible());
    EXPECT_EQ(a.semAbas, 1);
    EXPECT_FALSE(a.tdi->PageControl()->isVisible());
}

// Home content that had no parent is not shown as a window of its own when it comes back: it
// waits hidden for its owner, which may put it in a new fixed tab.
TEST(TDI, InicioSemPaiNaoViraJanela) {
    Area a;
    auto *inicio = new QLabel(QStringLiteral("Inicio"));
    a.tdi->AbaFixa(QStringLiteral("Inicio"), inicio);
    // Replaces the counter set by Area. The home content must already be detached and hidden when
    // this runs, and the fixed tab made inside the callback has to survive the rest of the
    // closing.
    a.tdi->OnSemAbas = [&](TTDI *t) {
        EXPECT_EQ(inicio->parentWidget(), nullptr);
        EXPECT_FALSE(inicio->isVisible());
        t->AbaFixa(QStringLiteral("Inicio"), inicio);
    };
    FormA *f = new FormA;
    a.tdi->MostrarInstancia(f, &f);
    a.tdi->Fechar(false);
    Apagar();
    EXPECT_EQ(f, nullptr);
    ASSERT_NE(a.tdi->TabFixa(), nullptr);
    EXPECT_EQ(inicio->parentWidget(), a.tdi->TabFixa());
    EXPECT_TRUE(inicio->isVisible());
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w == inicio && w->isVisible());
}

TEST(TDI, FecharTodasPoupaQuemRecusa) {
    Area a;
    a.tdi->AbaFixa(QStringLiteral("Inicio"), a.inicio);
    FormA *f1 = new FormA;
    FormA *f2 = new FormA;
    // The form that refuses is adopted between the other two, so closing has to carry on past it
    // whichever end it starts from. The fixed tab and this form remain, and OnSemAbas stays silent
    // because an adopted form is left.
    f2->recusar = true;
    FormB *f3 = new FormB;
    a.tdi->MostrarInstancia(f1, &f1);
    a.tdi->MostrarInstancia(f2, &f2);
    a.tdi->MostrarInstancia(f3, &f3);
    a.tdi->Fechar(true);
    Apagar();
    EXPECT_EQ(f1, nullptr);
    EXPECT_EQ(f3, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(a.tdi->PageControl()->count(), 2);
    EXPECT_EQ(a.semAbas, 0);
}

TEST(TDI, FormQueSoEscondeEhLiberadoMesmoAssim) {
    Area a;
    auto *f = new QWidget;
    // Without this attribute close() just hides the widget, so the tab area has to delete it
    // itself. The second variable v is the one watched, since f is left pointing at a deleted
    // object.
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget *v = f;
    a.tdi->MostrarInstancia(f, &v);
    a.tdi->Fechar(false);
    Apagar();
    EXPECT_EQ(v, nullptr);
}

TEST(TDI, MostrarFormularioPercorreAsInstancias) {
    Area a;
    const auto c = TTDI::ClasseDe<FormB>();
    // False reuses an open instance and creates one when there is none, as here; true creates
    // another even though one is open.
    QWidget *s1 = a.tdi->MostrarFormulario(c, false);
    QWidget *s2 = a.tdi->MostrarFormulario(c, true);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(a.tdi->PageControl()->tabText(0), QStringLiteral("Clientes       "));
    a.tdi->PageControl()->setCurrentWidget(s1);
    EXPECT_EQ(a.tdi->MostrarFormulario(c, false), s2); // the one after the active
    EXPECT_EQ(a.tdi->MostrarFormulario(c, false), s2); // stops at the last
    EXPECT_EQ(a.tdi->PageControl()->count(), 2);
    int vistos = 0;
    a.tdi->VisualizarAbas([&](QWidget *) { ++vistos; });
    EXPECT_EQ(vistos, 2);
    // closing by the event the area honours
    QCoreApplication::sendEvent(a.tdi, new TEventoFecharAba(0));
    Apagar();
    EXPECT_EQ(a.tdi->PageControl()->count(), 1);
}

TEST(TDI, AbaFixaSemMarcaDeFechar) {
    Area a;
    a.tdi->AbaFixa(QStringLiteral("Inicio"), a.inicio);
    // The caller keeps no variable to be cleared; the cast gives the null pointer the form's type.
    a.tdi->MostrarInstancia(new FormA, static_cast<FormA **>(nullptr));
    a.tdi->PageControl()->grab(); // paints and stores the close boxes
    EXPECT_TRUE(a.tdi->PageControl()->Barra()->CaixaFechar(0).isNull());
    EXPECT_FALSE(a.tdi->PageControl()->Barra()->CaixaFechar(1).isNull());
    a.tdi->IrParaInicio();
    EXPECT_TRUE(a.tdi->NoInicio());
    // A middle click on the fixed tab must leave it in place, so both pages are still there after
    // pending deletions have run.
    QTest::mouseClick(a.tdi->PageControl()->tabBar(), Qt::MiddleButton, {},
                      a.tdi->PageControl()->tabBar()->tabRect(0).center());
    Apagar();
    EXPECT_EQ(a.tdi->PageControl()->count(), 2);
}

} // namespace

#include "TDITest.moc"

// The people screens over their rules: the customer look-up returns the highlighted customer on
// Esc (0 with an empty grid) and searches by the chosen column; the person list opens on the
// active customers sorted by name and keeps "CONSUMIDOR FINAL" in an empty table.
#include "tests/registers/Apoio.h"

#include "platform/db/QueryModel.h"
#include "registers/ui/TelasPessoas.h"
#include "ui/shell/GradeBS.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace pessoas_teste;

namespace {
class Telas : public BasePessoas {};

// Runs the dialog and presses `tecla` on it once it is shown.
template <class F>
void aoAbrir(QDialog &d, F acao)
{
    QTimer::singleShot(0, &d, [&d, acao] { acao(d); });
    d.exec();
}
} // namespace

TEST_F(Telas, CustomerLookUpReturnsTheHighlightedRowOnEsc)
{
    pessoa(2, QStringLiteral("ANA"));
    pessoa(3, QStringLiteral("BRUNO"), {{QStringLiteral("FANTASIA"), QStringLiteral("BRU")}});
    pessoa(4, QStringLiteral("CARLA INATIVA"), {{QStringLiteral("ATIVO"), QStringLiteral("N")}});
    TfrmConsCliente f(*dados);
    EXPECT_EQ(2, f.modelo->rowCount());
    aoAbrir(f, [](QDialog &d) {
        auto &c = static_cast<TfrmConsCliente &>(d);
        c.grade->selectRow(1);
        QTest::keyClick(&c, Qt::Key_Escape);
    });
    EXPECT_EQ(3, f.iCodCliente);
    EXPECT_EQ(QStringLiteral("BRUNO"), f.sRazao);
    EXPECT_EQ(QStringLiteral("BRU"), f.sFantasia);

    TfrmConsCliente g(*dados);
    g.EscolherColuna(1);
    g.edtPesquisa->setText(QStringLiteral("nada assim"));
    EXPECT_EQ(0, g.modelo->rowCount());
    aoAbrir(g, [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(0, g.iCodCliente);

    // the picker the other screens call
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<TfrmConsCliente *>(w); c && c->isVisible()) {
                c->edtPesquisa->setText(QStringLiteral("2"));
                QTest::keyClick(c, Qt::Key_Return);
            }
    });
    EXPECT_EQ(2, EscolherPessoa(*dados));
}

TEST_F(Telas, PersonListOpensOnActiveCustomersAndKeepsTheFinalConsumer)
{
    TfrmPessoas lista(*dados);
    lista.show();
    QApplication::processEvents();
    EXPECT_EQ(1, valor(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE RAZAO = 'CONSUMIDOR FINAL'")).toInt());
    EXPECT_EQ(1, lista.modelo->rowCount());
    EXPECT_EQ(QStringLiteral("1 pessoa na lista"), lista.lbQuantidade->text());
    EXPECT_EQ(QStringLiteral("ordenado por Nome/Razão, crescente"), lista.lbOrdem->text());
    pessoa(5, QStringLiteral("ZULMIRA"));
    pessoa(6, QStringLiteral("ANTONIO"));
    lista.Recarregar();
    EXPECT_EQ(QStringLiteral("ANTONIO"), lista.modelo->value(0, QStringLiteral("RAZAO")).toString().trimmed());
    lista.OrdenarPor(1);
    EXPECT_EQ(QStringLiteral("ordenado por Nome/Razão, decrescente"), lista.lbOrdem->text());
    EXPECT_EQ(QStringLiteral("ZULMIRA"), lista.modelo->value(0, QStringLiteral("RAZAO")).toString().trimmed());
    lista.OrdenarPor(0);
    QTest::keyClicks(lista.edtPesquisa, QStringLiteral("6x"));
    EXPECT_EQ(QStringLiteral("6"), lista.edtPesquisa->text());  // a code search takes digits only
    EXPECT_EQ(1, lista.modelo->rowCount());

    // F8: the sales report of the selected person, through the report module's hook
    int vendas = 0;
    TfrmPessoas::OnVendasDoCliente = [&vendas](TDados &, int pessoa) { vendas = pessoa; };
    lista.grade->selectRow(0);
    QTest::keyClick(&lista, Qt::Key_F8);
    TfrmPessoas::OnVendasDoCliente = nullptr;
    EXPECT_EQ(6, vendas);
}

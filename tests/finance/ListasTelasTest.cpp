// The receivables and payables lists and the cash book as a user meets them: the rights matrix
// (buttons and keys), marks of each user and the select-all box, the count text and delay
// colours, the supervisor's refusal, and the Delete key that only acts in the grid.
#include "Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "finance/ui/FormsFinanceiro.h"
#include "finance/ui/ListasFinanceiro.h"
#include "ui/CartoesStatus.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <memory>

using namespace fin_teste;

namespace {

class ListasTelas : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        hoje = QDate::currentDate();
        // The supplier that pagar() points to in FKFORNECE. The receivables use person 50 instead.
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "FORNECEDORA LTDA"}, {"FORN", "S"}});
        c().commit();
    }
    void TearDown() override
    {
        // The refusing handler in this file captures a local string by reference, so it must not
        // stay installed after its test.
        TAutorizacaoSupervisor::Instalar(nullptr);
        Base::TearDown();
    }
    // Registers a screen and gives user 7 rights on it, with viewing always granted. Call it
    // before building the form, as the tests here do, so that the form finds the rights when it
    // opens.
    void direitos(const char *menu, const char *tela, const char *incluir, const char *editar, const char *excluir)
    {
        const int codigo = 1 + conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) FROM TELAS"));
        inserir(c(), QStringLiteral("TELAS"), {{"CODIGO", codigo}, {"TELA", menu}, {"GRUPO", tela}});
        inserir(c(), QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 7}, {"FKTELA", codigo}, {"VISUALIZAR", "S"},
                                                   {"INCLUIR", incluir}, {"EDITAR", editar}, {"EXCLUIR", excluir}});
        c().commit();
    }
    // dias counts days late: 3 is due three days ago, 0 today, and a negative number lies in the
    // future. Nothing is paid yet, so the remaining value equals the full one.
    void pagar(int cod, const char *valor, int dias)
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", cod}, {"FKFORNECE", 60}, {"FKEMPRESA", 1}, {"DOC", "P"}, {"VALOR", D(valor)},
                                                {"VLPAGO", D("0")}, {"JUROS", D("0")}, {"DESCONTO", D("0")}, {"VL_RESTANTE", D(valor)},
                                                {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje.addDays(-dias)}, {"FLAG", "N"}});
        c().commit();
    }
    void receber(int cod, int dias)
    {
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", cod}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"DOC", "R"}, {"VALOR", D("10.00")},
                                                  {"VL_RESTANTE", D("10.00")}, {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje.addDays(-dias)},
                                                  {"FLAG", "N"}, {"TIPO", "T"}});
        c().commit();
    }
    QDate hoje;
};

} // namespace

TEST_F(ListasTelas, DireitosDoContasAPagar)
{
    pagar(1, "100.00", 3);
    struct Caso {
        const char *incluir, *editar;
        bool novo, alterar, baixar;
    };
    // EXCLUIR is "S" in each case, so what changes between them comes from INCLUIR and EDITAR
    // alone.
    const Caso casos[] = {{"S", "N", true, false, false}, {"N", "S", false, true, true}, {"S", "S", true, true, true}};
    for (const Caso &k : casos) {
        // The rights of the round before are removed, or user 7 would hold two sets for the same
        // screen. PEMISSOES goes first because its FKTELA points to TELAS.
        c().execute(QStringLiteral("DELETE FROM PEMISSOES"));
        c().execute(QStringLiteral("DELETE FROM TELAS"));
        c().commit();
        direitos("MnContasPagar", "TfrmConsPagar", k.incluir, k.editar, "S");
        TfrmConsPagar lista(*dados);
        lista.SelecionarCartao(3);
        // isVisible() is false for any child of a window not yet shown, so the buttons can be
        // judged only after this call.
        lista.show();
        EXPECT_EQ(lista.btnNovo->isVisible(), k.novo) << k.incluir << k.editar;
        // These five follow EDITAR together. In the first case EXCLUIR is granted and the delete
        // button is still hidden, so in this list the right to delete does not act alone.
        for (QPushButton *b : {lista.btnAlterar, lista.btnExcluir, lista.btnBaixar, lista.btnEstornar, lista.btnLote})
            EXPECT_EQ(b->isVisible(), k.alterar) << b->text().toStdString() << k.editar;
        EXPECT_TRUE(lista.btnImprimir->isVisible());
        // Without EDITAR the F7 key settles nothing.
        if (!k.baixar) {
            TDialogo::LimparPedidos();
            QTest::keyClick(lista.grade, Qt::Key_F7);
            // A hidden button does not stop its key, so the keys are tried on their own. The title
            // is overdue and listed, and neither key may open a dialog for it.
            QTest::keyClick(lista.grade, Qt::Key_Delete);
            EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
        }
    }
}

TEST_F(ListasTelas, MarcasContagemEAtraso)
{
    direitos("MnContasReceber", "TfrmConsReceber", "S", "S", "S");
    receber(1, 0);
    receber(2, 5);
    receber(3, 40);
    TfrmConsReceber lista(*dados);
    lista.SelecionarCartao(3);
    // Two of the three: a title due today is not overdue yet, while those 5 and 40 days late are.
    EXPECT_EQ(lista.lblContagem->text(), QStringLiteral("2 títulos em vencidas"));
    EXPECT_FALSE(lista.grade->isColumnHidden(0));
    // Delay colours: amber up to 30 days, red above.
    for (int l = 0; l < lista.grade->rowCount(); ++l) {
        // The code is read from column 1 of each row, so the check does not depend on the sort
        // order. Title 2, 5 days late, must be amber and title 3, 40 days late, red.
        const int cod = lista.grade->item(l, 1)->text().toInt();
        const QColor cor = lista.grade->item(l, financeiro::rcAtraso)->foreground().color();
        EXPECT_EQ(cor, QColor(cod == 2 ? 0xB98900 : 0xDC3545)) << cod;
    }
    // Another user's mark is not this user's.
    c().execute(QStringLiteral("UPDATE CRECEBER SET FLAG = 'S', FK_USUARIO = 8 WHERE CODIGO = 3"));
    c().commit();
    // The click writes the mark to the table with the user's number, so it is still there after
    // Filtrar reads the list again.
    lista.ClicarLinha(0);
    lista.Filtrar();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S' AND FK_USUARIO = 7")), 1);
    // The select-all box unticked clears only this user's marks.
    lista.SelecionarTodos(false);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S' AND FK_USUARIO = 7")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S' AND FK_USUARIO = 8")), 1);
    // The period column switches with RECEBIDAS and clears the dates.
    lista.edtDe->setText(QStringLiteral("01/01/2020"));
    // Going from card 3 to card 1 keeps the typed date. Card 4 filters by the date of receipt
    // instead, and a due date left in the field would then be applied to the wrong column.
    lista.SelecionarCartao(1);
    EXPECT_EQ(lista.edtDe->text(), QStringLiteral("01/01/2020"));
    lista.SelecionarCartao(4);
    EXPECT_EQ(lista.lblPeriodo->text(), QStringLiteral("Período (recebimento)"));
    // The slashes are removed first because an empty date field with a mask still returns its
    // separators.
    EXPECT_TRUE(lista.edtDe->text().remove(u'/').trimmed().isEmpty());
}

// More titles than the grid loads at once: the count says so, scrolling on loads the rest, and
// "Marcar todos" marks every title of the filter, not only the loaded ones.
TEST_F(ListasTelas, MarcarTodosMarcaCadaTituloDoFiltroAlemDosCarregados)
{
    direitos("MnContasReceber", "TfrmConsReceber", "S", "S", "S");
    // 2050 titles, each three days overdue, are 50 more than the grid loads at first. Their codes
    // end at 2050, well clear of title 3000 below.
    c().execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 2050) DO BEGIN "
                               "INSERT INTO CRECEBER (CODIGO, FKCLIENTE, FKEMPRESA, DOC, VALOR, VL_RESTANTE, SITUACAO, DTVENCIMENTO, "
                               "FLAG, TIPO) VALUES (:I, 50, 1, 'R', 10, 10, 'A', CURRENT_DATE - 3, 'N', 'T'); I = I + 1; END END"));
    receber(3000, -5);  // not due yet: outside the card
    c().commit();
    TfrmConsReceber lista(*dados);
    lista.SelecionarCartao(3);
    EXPECT_EQ(lista.grade->rowCount(), 2000);
    EXPECT_TRUE(lista.HaMaisLinhas());
    // The first number comes from the whole filter and the second from the rows loaded. When
    // nothing is left to load, the text shrinks to the plain count.
    EXPECT_EQ(lista.lblContagem->text(),
              QStringLiteral("2.050 títulos em vencidas · 2.000 na lista: role até o fim para ver mais, ou filtre"));
    // Done while 50 titles are still outside the grid: 2050 marks can come only from an update
    // over the filter, not from a walk through the rows. Title 3000 stays unmarked because the
    // card leaves it out.
    lista.SelecionarTodos(true);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S' AND FK_USUARIO = 7")), 2050);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE CODIGO = 3000 AND FLAG = 'S'")), 0);
    lista.show();
    // The list is shown just before this, since a scroll bar has no useful range until the grid
    // has been laid out. Reaching its end loads the last 50 rows.
    lista.grade->verticalScrollBar()->setValue(lista.grade->verticalScrollBar()->maximum());
    EXPECT_EQ(lista.grade->rowCount(), 2050);
    EXPECT_FALSE(lista.HaMaisLinhas());
    EXPECT_EQ(lista.lblContagem->text(), QStringLiteral("2.050 títulos em vencidas"));
    // Row 2049, counted from zero, was loaded after the marking, so its tick was read from the
    // table.
    EXPECT_EQ(lista.grade->item(2049, 0)->text(), QStringLiteral("☑"));
    lista.SelecionarTodos(false);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S'")), 0);
}

TEST_F(ListasTelas, EstornoPedeSupervisor)
{
    direitos("MnContasReceber", "TfrmConsReceber", "S", "S", "S");
    receber(1, 0);
    // The receipt is inserted directly, so the title must be brought in line by hand: 4,00 of
    // 10,00 received leaves 6,00, with status P.
    inserir(c(), QStringLiteral("CRRECEBIMENTO"), {{"CODIGO", 5}, {"FKRECEBER", 1}, {"DATA", hoje}, {"VALOR_RECEBIDO", D("4.00")},
                                                   {"JUROS", D("0")}, {"DESCONTO", D("0")}});
    c().execute(QStringLiteral("UPDATE CRECEBER SET SITUACAO = 'P', VRECEBIDO = 4, VL_RESTANTE = 6 WHERE CODIGO = 1"));
    c().commit();
    TfrmConsReceber lista(*dados);
    // Estornar works on the current row, so one is chosen before each attempt.
    lista.grade->setCurrentCell(0, 1);
    QString motivo;
    TAutorizacaoSupervisor::Instalar([&](const QString &m) {
        motivo = m;
        return false;
    });
    // The confirmation is answered with yes in both attempts. In this first one it is the
    // supervisor's refusal, not the user, that keeps the receipt.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    lista.Estornar();
    EXPECT_EQ(motivo, QStringLiteral("Estornar um recebimento em contas a receber."));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 1) << "refused: nothing reversed";
    TAutorizacaoSupervisor::Instalar([](const QString &) { return true; });
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    lista.grade->setCurrentCell(0, 1);
    lista.Estornar();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 0);
    // With its one receipt gone the title is open again, from P back to A. trimmed() makes the
    // comparison hold even if the column pads its text with blanks.
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 1")).toString().trimmed(), QStringLiteral("A"));
}

TEST_F(ListasTelas, LivroCaixaDeleteSoNaGradeESaldoVermelho)
{
    direitos("MnLivroCaixa", "TfrmCaixa", "S", "S", "S");
    // ENTRADA is left out on purpose of the row: the balance must still come to 0 - 30,00 and not
    // to an empty value.
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"FKCONTA", 1}, {"EMISSAO", hoje}, {"SAIDA", D("30.00")}});
    c().commit();
    TfrmCaixa caixa(*dados);
    caixa.show();
    caixa.Pesquisar();
    EXPECT_EQ(caixa.lblSaldo->text(), QStringLiteral("R$ -30,00"));
    EXPECT_TRUE(caixa.lblSaldo->styleSheet().contains(QStringLiteral("#DC3545")));
    TDialogo::LimparPedidos();
    caixa.edtLoc->setFocus();
    QTest::keyClick(caixa.edtLoc, Qt::Key_Delete);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty()) << "Delete in the search box deletes nothing";
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 1);

    // Activated again (its tab chosen after another one), it reads the rows another terminal wrote.
    caixa.hide();
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 2}, {"EMPRESA", 1}, {"FKCONTA", 1}, {"EMISSAO", hoje}, {"ENTRADA", D("50.00")}});
    c().commit();
    // Still one row: a hidden cash book does not notice the new entry. Showing it again is what
    // triggers the reading, and the balance becomes -30,00 + 50,00 = 20,00.
    EXPECT_EQ(caixa.grade->rowCount(), 1);
    caixa.show();
    EXPECT_EQ(caixa.grade->rowCount(), 2);
    EXPECT_EQ(caixa.lblSaldo->text(), QStringLiteral("R$ 20,00"));
}

// The lists' button says "ESC · Fechar": Esc closes them from the grid and from the search box.
TEST_F(ListasTelas, EscFechaAsListas)
{
    direitos("MnContasReceber", "TfrmConsReceber", "S", "S", "S");
    direitos("MnContasPagar", "TfrmConsPagar", "S", "S", "S");
    for (const bool receber : {true, false}) {
        // The two lists are different classes, so they are held as QWidget and the grid is found
        // by type. Each pass destroys its list before the next one is built.
        std::unique_ptr<QWidget> lista;
        if (receber)
            lista = std::make_unique<TfrmConsReceber>(*dados);
        else
            lista = std::make_unique<TfrmConsPagar>(*dados);
        lista->show();
        // Waits until the window system has really shown the window, since focus set earlier may
        // not take. If it never appears the test stops here instead of failing on the key.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(lista.get()));
        QWidget *alvo = lista->findChild<QTableWidget *>();
        ASSERT_NE(alvo, nullptr);
        alvo->setFocus();
        QTest::keyClick(alvo, Qt::Key_Escape);
        EXPECT_FALSE(lista->isVisible()) << (receber ? "receber" : "pagar");
    }
}

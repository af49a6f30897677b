// The CT-e OS editor on screen: a new row filled as a user would (look-ups and drop-downs) and
// saved, the focus on the field a check names, and Esc leaving no row.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/transport/cte/ui/FrmCadCTeOS.h"
#include "fiscal/transport/cte/ui/FrmConsCTe.h"
#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// The suite shares one migrated database. SetUp empties and refills the tables the tests write to,
// so neither test depends on rows left by the other.
class CTeOSUi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("transport_cteos_ui")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("transport_cteos_ui")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        // The global Dados is pointed at this fixture's object before the data module and the
        // forms are built. TearDown sets it back to null, or it would dangle after the reset.
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        db::Connection &c = dados->Conexao;
        for (const char *t : {"CTE_MASTER", "TOMADOR", "TRANSPORTADORA", "VENDAS_PARAMETROS", "EMPRESA"})
            c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        teste::InserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("UF"), QStringLiteral("SP")}}, QStringLiteral("N"));
        teste::InserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")}},
                             QStringLiteral("N"));
        c.execute(QStringLiteral("INSERT INTO TOMADOR (CODIGO, RAZAO, FKEMPRESA) VALUES (1, 'CLIENTE VIAGEM LTDA', 1)"));
        teste::InserirMinimo(c, QStringLiteral("TRANSPORTADORA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NOME"), QStringLiteral("FROTA PROPRIA")}},
                             QStringLiteral("N"));
        // CFOP and CIDADE are not emptied above, so these rows may remain from the previous test.
        // UPDATE OR INSERT with MATCHING lets the statement run again without a second row or a
        // key error.
        c.execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO, TIPO) VALUES (5357, 'TRANSPORTE', 'S', 'S') MATCHING (CODIGO)"));
        c.execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF) VALUES (3550308, 'SAO PAULO', 'SP') MATCHING (CODIGO)"));
        c.execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF) VALUES (3106200, 'BELO HORIZONTE', 'MG') MATCHING (CODIGO)"));
        c.commit();
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dm = std::make_unique<cte::TdmCTe>(*dados);
        TDialogo::LimparPedidos();
        // Each dialog is answered at once with its own default button, so no test waits for a
        // person. The requests stay recorded, and Pedidos().back() is the last text shown.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Padrao); });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        // dm was built on *dados, so it must go before it.
        dm.reset();
        dados.reset();
        Dados = nullptr;
    }
    // Picks the first entry that begins with texto, as a user would. Campo's result is cast
    // without a check, so coluna must name a drop-down.
    static void escolher(TfrmCadCTeOS &f, const char *coluna, const QString &texto)
    {
        auto *c = static_cast<QComboBox *>(f.Campo(QLatin1String(coluna)));
        const int i = c->findText(texto, Qt::MatchStartsWith);
        // findText gives -1 when nothing matches. ASSERT leaves only this helper, so the calling
        // test goes on with the field unchanged.
        ASSERT_GE(i, 0) << coluna;
        c->setCurrentIndex(i);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex. Without
        // this line, code that reacts to that signal would not run.
        emit c->activated(i);
    }
    static void tecla(QWidget *w, int k)
    {
        // The event goes straight to the widget and is handled before sendEvent returns, so the
        // window need not be active.
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Ends the read with a commit, so no transaction stays open between checks. It also commits
    // whatever else was pending on this connection.
    QVariant valor(const QString &s)
    {
        const QVariant v = dados->Conexao.scalar(s);
        dados->Conexao.commit();
        return v;
    }

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<cte::TdmCTe> dm;
};
teste::Banco *CTeOSUi::banco = nullptr;

TEST_F(CTeOSUi, NewRowFilledOnScreenIsSavedWithItsDropDowns)
{
    {
        TfrmCadCTeOS f(*dados, *dm, -1);
        f.show();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Cadastro de CTe OS"));
        escolher(f, "FKTOMADOR", QStringLiteral("CLIENTE"));
        escolher(f, "FKTRANSPORTADOR", QStringLiteral("FROTA"));
        escolher(f, "CFOP", QStringLiteral("5357"));
        escolher(f, "CODMUNINI", QStringLiteral("SAO PAULO - SP"));
        // UFINI was never chosen here: picking the city filled it.
        EXPECT_EQ(static_cast<QComboBox *>(f.Campo(QStringLiteral("UFINI")))->currentText(), QStringLiteral("SP"));
        // Without a destination: told, and the focus goes to it.
        EXPECT_FALSE(f.Gravar());
        EXPECT_EQ(TDialogo::Pedidos().back().Texto, QString::fromUtf8("Informe o Município de Destino"));
        // focusWidget() gives the child that last took the focus inside this window, so the check
        // holds even if the window is not the active one.
        EXPECT_EQ(f.focusWidget(), f.Campo(QStringLiteral("CODMUNFIM")));
        escolher(f, "CODMUNFIM", QStringLiteral("BELO HORIZONTE"));
        EXPECT_EQ(static_cast<QComboBox *>(f.Campo(QStringLiteral("UFFIM")))->currentText(), QStringLiteral("MG"));
        escolher(f, "TIPOSERVICO", QStringLiteral("TranspValores"));
        escolher(f, "RESPSEG", QStringLiteral("Remetente"));
        static_cast<QLineEdit *>(f.Campo(QStringLiteral("TAF")))->setText(QStringLiteral("123456789012"));
        // Typed in the Brazilian form, with a point for thousands and a comma for decimals; the
        // row must hold 3500.00.
        static_cast<QLineEdit *>(f.Campo(QStringLiteral("TOTAL")))->setText(QStringLiteral("3.500,00"));
        tecla(&f, Qt::Key_F5);
        EXPECT_EQ(f.result(), int(QDialog::Accepted));
    }
    // The drop-downs store codes, not their texts: TranspValores becomes 6 and Remetente 0. TRIM
    // drops the padding of the columns before they are joined.
    EXPECT_EQ(valor(QStringLiteral("SELECT TRIM(TIPOSERVICO) || '|' || TRIM(RESPSEG) || '|' || TRIM(UFINI) || '|' || TRIM(MINICIPIOFIM) || '|' || TOTAL "
                                   "FROM CTE_MASTER WHERE MODELO = 67"))
                  .toString(),
              QStringLiteral("6|0|SP|BELO HORIZONTE|3500.00"));
    // Esc on a new one leaves no row.
    {
        TfrmCadCTeOS f(*dados, *dm, -1);
        f.show();
        escolher(f, "FKTOMADOR", QStringLiteral("CLIENTE"));
        tecla(&f, Qt::Key_Escape);
    }
    // The one row is the CT-e saved by the first block.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER")).toInt(), 1);
}

TEST_F(CTeOSUi, ListOpensByNumberDescendingAndFollowsTheRowsState)
{
    const std::pair<int, const char *> linhas[] = {{3, "1"}, {5, "2"}, {4, "6"}, {7, "T"}};
    // Raised before each use, so the rows get codes 11 to 14 in the order of linhas: number 3 is
    // code 11.
    int codigo = 10;
    for (const auto &[numero, sit] : linhas)
        teste::InserirMinimo(dados->Conexao, QStringLiteral("CTE_MASTER"),
                             {{QStringLiteral("CODIGO"), ++codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), numero},
                              {QStringLiteral("SERIE"), 1}, {QStringLiteral("MODELO"), QLatin1String(sit) == u"T" ? 57 : 67},
                              {QStringLiteral("SITUACAO"), QLatin1String(sit)}, {QStringLiteral("DATA"), QDate::currentDate()}},
                             QStringLiteral("N"));
    dados->Conexao.commit();
    QList<int> editados;
    // Stands in for the real editor and only notes the code it is asked to open. The hook is
    // static and refers to a local list, so it is cleared at the end.
    TfrmConsCTe::OnAbrirEditor = [&editados](TDados &, cte::TdmCTe &, int c, QWidget *) { editados << c; };
    TfrmConsCTe f(*dados, *dm);
    f.PodeIncluir = f.PodeEditar = true;
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("CTe OS"));
    ASSERT_EQ(f.grade->rowCount(), 2) << "road and denied rows are not listed";
    EXPECT_EQ(f.grade->item(0, 0)->text(), QStringLiteral("5"));
    EXPECT_EQ(f.grade->item(0, 5)->text(), QStringLiteral("TRANSMITIDA"));
    // The ">>" marks the column that orders the list; number 5 therefore comes before 3.
    EXPECT_EQ(f.grade->horizontalHeaderItem(0)->text(), QStringLiteral(">>Número"));
    // The cursor on the last row: the open one.
    EXPECT_EQ(f.grade->currentRow(), 1);
    EXPECT_TRUE(f.bTransmitir->isEnabled());
    EXPECT_FALSE(f.bPdf->isEnabled());
    // Moving the cursor is enough to set the buttons again for the row's state.
    f.grade->setCurrentCell(0, 0);
    EXPECT_FALSE(f.bTransmitir->isEnabled());
    EXPECT_TRUE(f.bCancelar->isEnabled() && f.bImprimir->isEnabled() && f.bPdf->isEnabled());
    // F3 on the transmitted row: told, nothing opened; on the open one the editor opens.
    tecla(&f, Qt::Key_F3);
    EXPECT_EQ(TDialogo::Pedidos().back().Texto, QString::fromUtf8("CTe não pode ser alterado!"));
    EXPECT_TRUE(editados.isEmpty());
    f.grade->setCurrentCell(1, 0);
    tecla(&f, Qt::Key_F3);
    // Row 1 shows number 3, which was inserted with code 11.
    EXPECT_EQ(editados, QList<int>{11});
    TfrmConsCTe::OnAbrirEditor = nullptr;
}

} // namespace

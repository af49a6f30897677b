// The stock screens over a migrated database, offscreen, the dialog service answered here.
#include "catalogue/DMEstoque.h"
#include "catalogue/ui/KitEstoque.h"
#include "catalogue/ui/MovimentoCardex.h"
#include "catalogue/ui/TelasEstoque.h"
#include "catalogue/ui/TelasIntegridade.h"
#include "platform/reports/Relatorio.h"
#include "tests/catalogue/Apoio.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>

using db::Decimal;
using namespace catalogo_teste;

namespace {

// Drives the stock screens without showing them. SetUp prepares one user's rights, the stock
// module and the report templates; a test then creates a form, queues the dialog answers, calls a
// method or sends a key, and checks the widgets, the stored balance and the dialogs recorded. The
// dialog and report hooks are static, so TearDown has to clear them for the next test.
class Telas : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        for (const char *t : {"ACERTA_ESTOQUE", "PEMISSOES", "TELAS"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        modulo = std::make_unique<TDMEstoque>(*dados);
        // Has to match FKUSUARIO in the rights inserted below, which are looked up for the current
        // user.
        dados->idUsuario = 1;
        sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA) VALUES (1, 'MnAcerta')"));
        sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA) VALUES (2, 'MnAjustaEstGrupo')"));
        // User 1 may include and delete under MnAcerta but not under MnAjustaEstGrupo. A test
        // chooses between the two cases by the screen name it gives the form.
        sql(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, INCLUIR, EXCLUIR) VALUES (1, 1, 'S', 'S')"));
        sql(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, INCLUIR, EXCLUIR) VALUES (1, 2, 'N', 'N')"));
        const QDir pasta(TLog::PastaPrograma());
        QDir().mkpath(pasta.filePath(QStringLiteral("Relatorio")));
        // QFile::copy does not overwrite, so a template already in the folder stays as it is. The
        // result is not checked because that is the normal case from the second test on.
        for (const char *m : {"RelAcerta.xml", "RelHistoricoProduto.xml", "RelInventario.xml"})
            QFile::copy(QStringLiteral(VAREJO_RELATORIOS) + QLatin1Char('/') + QLatin1String(m),
                        pasta.filePath(QStringLiteral("Relatorio/")) + QLatin1String(m));
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        TDialogo::LimparPedidos();
        // Tests assign lambdas that capture their local variables by reference. Left in place, one
        // would refer to variables that are gone once the test has returned.
        relatorio::TRelatorio::Visualizar = nullptr;
        c().execute(QStringLiteral("DELETE FROM ACERTA_ESTOQUE"));
        c().commit();
        // The module was built on *dados, so it is destroyed before the base's tear-down.
        modulo.reset();
        BaseBanco::TearDown();
    }
    // sendEvent delivers the key directly and returns after it was handled, so no focus or event
    // loop is needed and the next line can check the effect. A dialog opened by the key needs its
    // answer queued beforehand.
    static void tecla(QWidget *w, int key, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, m);
        QCoreApplication::sendEvent(w, &e);
    }
    std::unique_ptr<TDMEstoque> modulo;
};

} // namespace

TEST_F(Telas, AjusteRealSaidaContagemEExclusao)
{
    produto({1, "10"});
    TfrmAcerta f(*dados, *modulo, 1, QStringLiteral("MnAcerta"));
    f.CarregarLista();
    ASSERT_TRUE(f.NovoAjuste());
    f.Localiza_prodC(1);
    f.rbSaida->setChecked(true);
    f.edtQuantidade->setText(QStringLiteral("2"));
    f.cbMotivo->setCurrentText(QStringLiteral("Consumo interno / uso na loja"));
    ASSERT_TRUE(f.Gravar());
    EXPECT_EQ(saldo(1), D("8"));
    // Page 0 is the list and page 1 the entry form; a successful Gravar goes back to the list and
    // reloads it.
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    ASSERT_EQ(f.lista->rowCount(), 1);

    // A counted balance: the question answered "Sim".
    ASSERT_TRUE(f.NovoAjuste());
    f.Localiza_prodC(1);
    // With this checked the quantity is the balance found on the shelf, not the amount to move:
    // typing 5 over a balance of 8 leaves 5. The reason is filled in by the check box.
    f.chkContado->setChecked(true);
    EXPECT_EQ(f.cbMotivo->currentText(), QStringLiteral("Contagem / inventário"));
    f.edtQuantidade->setText(QStringLiteral("5"));
    // Gravar asks its question while it runs, so the answer must be queued before the call. Button
    // 1 is "Sim" and button 0 is "Não".
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    ASSERT_TRUE(f.Gravar());
    EXPECT_EQ(saldo(1), D("5"));
    EXPECT_EQ(f.lista->rowCount(), 2);

    // Ctrl+Delete asks; "Não" keeps it, "Sim" reverses it.
    f.lista->setCurrentCell(0, 0);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    tecla(&f, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(f.lista->rowCount(), 2);
    const int antes = f.lista->rowCount();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    tecla(&f, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(f.lista->rowCount(), antes - 1);
    EXPECT_TRUE(saldo(1) == D("7") || saldo(1) == D("10")) << "one of the two moves undone";

    // A refusal is a warning and the entry stays open.
    ASSERT_TRUE(f.NovoAjuste());
    f.Localiza_prodC(1);
    f.rbSaida->setChecked(true);
    // More than the stock of either possible balance, so the exit must be refused. The single
    // answer queued closes the warning.
    f.edtQuantidade->setText(QStringLiteral("500"));
    f.cbMotivo->setCurrentText(QStringLiteral("Furto / extravio"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(f.Gravar());
    EXPECT_EQ(f.paginas->currentIndex(), 1);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Quantidade de saída não pode ser maior que estoque atual!"));

    // The print has the list and the period.
    int linhas = -1;
    QString parametro;
    // Takes the place of the preview window: it receives the finished report and notes what the
    // test needs. linhas starts at -1 so that a print that never happened cannot pass for an empty
    // list.
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        linhas = r.dados(QStringLiteral("frxDBAcerta"))->linhas();
        parametro = r.variavel(QStringLiteral("PARAMETRO")).toString();
        EXPECT_GE(r.paginas(), 1);
    };
    // The refused entry left the form on page 1, and the print is asked for from the list.
    f.paginas->setCurrentIndex(0);
    tecla(&f, Qt::Key_F4);
    EXPECT_EQ(linhas, f.lista->rowCount());
    EXPECT_TRUE(parametro.startsWith(QStringLiteral("PERÍODO DE "))) << parametro.toStdString();
}

TEST_F(Telas, SemDireitoDeIncluirNadaAbre)
{
    produto({1, "10"});
    TfrmAcerta f(*dados, *modulo, 1, QStringLiteral("MnAjustaEstGrupo"));
    // The form is not shown, so isVisible would be false for any button. isHidden tells that this
    // one was hidden explicitly.
    EXPECT_TRUE(f.btnNovo->isHidden());
    // Hiding the button does not stop the shortcut or a direct call, so the right has to hold on
    // those two routes as well.
    tecla(&f, Qt::Key_F2);
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    EXPECT_FALSE(f.NovoAjuste());

    TFrmAcertaGrupo g(*dados, *modulo);
    g.Pesquisar();
    ASSERT_EQ(g.lista->rowCount(), 1);
    g.lista->setCurrentCell(0, 0);
    // The group screen gets no screen name here. It must still refuse, with a dialog, and leave
    // the balance at 10.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    g.AbrirAjuste();
    EXPECT_EQ(saldo(1), D("10"));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
}

TEST_F(Telas, HistoricoDeUmProdutoDeCodigoAlto)
{
    produto({2000000, "0"});
    sql(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, E_S, QTD_A, TRANSACAO) "
                       "VALUES (1, 2000000, CURRENT_DATE, 'E', 4, 'IMPLANTACAO SALDO')"));
    // The filters are left as the form sets them, so the one line expected below also shows that
    // the initial product range reaches code 2000000.
    TfrmHistoricoProduto h(*dados);
    int linhas = -1;
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        linhas = r.dados(QStringLiteral("frxDBHistorico"))->linhas();
        EXPECT_GE(r.paginas(), 1);
    };
    tecla(&h, Qt::Key_F4);
    EXPECT_EQ(linhas, 1);
}

TEST_F(Telas, MovimentoManualERazao)
{
    produto({1, "10"});
    produto({2, "0"});
    {
        // The block destroys the movement form before the ledger is opened, so the ledger has to
        // find the exit in the database.
        TFrmMovManual m(*dados, *modulo, 1);
        m.Operacao(estoque::OpSaida);
        EXPECT_EQ(m.Edit3->text(), QStringLiteral("SAIDA MANUAL CAD.PRODUTO"));
        m.Edit1->setText(QStringLiteral("3"));
        // The resulting balance is worked out while typing, before anything is saved: 10 - 3 = 7,
        // shown with a decimal comma.
        EXPECT_EQ(m.lbFica->text(), QStringLiteral("7,00"));
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
        ASSERT_TRUE(m.GravarClick());
        EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Movimentação de estoque registrada com sucesso!"));
    }
    EXPECT_EQ(saldo(1), D("7"));

    TFrmCardex k(*dados, 1, QStringLiteral("Produto"));
    EXPECT_EQ(k.razao().Resumo(estoque::LSaidaManual).linhas, 1);
    k.Lista(estoque::LSaidaManual);
    // Requests accumulate across the test. Clearing them here lets the size check count just what
    // F6 opens.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    tecla(&k, Qt::Key_F6);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto,
              QStringLiteral("Esta lista não tem documento fiscal para visualizar. Abra Entrada XML, NF-e ou NFC-e."));

    // Product 2 has neither balance nor movement, so F7 has nothing to work on and answers with
    // one message.
    TFrmCardex vazio(*dados, 2);
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    tecla(&vazio, Qt::Key_F7);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Sem movimento"));
}

// The manual movement, sized for a large screen, fits a 1024 x 768 one: cut to it and centred,
// not cut at its right edge; on a large screen it keeps its size, centred.
TEST_F(Telas, MovimentoManualCabeNaTela)
{
    produto({1, "10"});
    TFrmMovManual m(*dados, *modulo, 1);
    // CaberNaArea keeps 8 pixels free on each side, 16 per direction. A layout whose minimum is
    // larger than that could not be cut down to fit, so this is checked first.
    ASSERT_LE(m.minimumSizeHint().width(), 1024 - 16) << "its layout fits 1024 pixels";
    ASSERT_LE(m.minimumSizeHint().height(), 768 - 16);
    const QRect pequena(0, 0, 1024, 768);
    kitestoque::CaberNaArea(&m, pequena);
    EXPECT_TRUE(pequena.adjusted(8, 8, -8, -8).contains(m.geometry())) << m.width() << "x" << m.height() << " at " << m.x() << "," << m.y();
    m.resize(1080, 660);
    const QRect grande(0, 0, 1920, 1080);
    kitestoque::CaberNaArea(&m, grande);
    EXPECT_EQ(m.width(), 1080);
    // The centre of a QRect is in whole pixels, so a small difference from rounding is allowed.
    EXPECT_LE((m.geometry().center() - grande.center()).manhattanLength(), 2);
}

TEST_F(Telas, IntegridadeDoEstoque)
{
    // Product 1 says 10 with no movement; product 2 is negative by its documents... none: its
    // balance only. The regularisation posts the 10; the report then finds nothing.
    produto({1, "10"});
    // Button 1 agrees to the regularisation and button 0 closes the message with its result. The
    // two are used in the order the dialogs open.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    RegularizarSaldoEstoque(*dados, *modulo);
    ASSERT_GE(TDialogo::Pedidos().size(), 2);
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.startsWith(QStringLiteral("1 produto(s) com divergência.")));
    EXPECT_TRUE(TDialogo::Pedidos()[1].Texto.startsWith(QStringLiteral("1 ajuste(s) lançado(s) com sucesso.")));
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    // Passes because the regularisation recorded the 10 as a movement instead of changing the
    // balance, so both sides now agree.
    MostrarDivergenciaEstoque(*dados);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto,
              QStringLiteral("Nenhuma divergência encontrada: o saldo de todos os produtos confere com a movimentação."));

    // The recomputation: the balance lost is rewritten, the bar reaches the end.
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 4 WHERE CODIGO = 1"));
    TfrmAcertaSaldo a(*dados, *modulo, 1);
    EXPECT_EQ(a.windowTitle(), QStringLiteral("Estoque - Ajusta Saldo"));
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    a.Executar();
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(a.progresso->value(), a.progresso->maximum());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Atualização concluída com sucesso!"));
    EXPECT_TRUE(a.btnExecutar->isEnabled());

    // Damaged stock: 1.5 recovered (a point typed for the comma).
    sql(QStringLiteral("UPDATE PRODUTO SET ESTOQUE_AVARIADO = 2 WHERE CODIGO = 1"));
    TfrmEstoqueAvariado av(*dados, *modulo);
    av.Atualizar();
    ASSERT_EQ(av.lista->rowCount(), 1);
    av.lista->setCurrentCell(0, 0);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("1.5")), TRespostaDialogo::Botao(1)});
    // Drops the recorded requests but not the queued answers: Recuperar still receives the 1.5
    // typed above.
    TDialogo::LimparPedidos();
    av.Recuperar();
    // The quantity passes from one balance to the other: 10 + 1.5 = 11.5 in stock, and 2 - 1.5 =
    // 0.5 left as damaged.
    EXPECT_EQ(saldo(1), D("11.5"));
    EXPECT_EQ(saldo(1, "ESTOQUE_AVARIADO"), D("0.5"));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos()[0].Rotulo, QStringLiteral("Quantidade (disponivel no avariado: 2):"));
    EXPECT_EQ(TDialogo::Pedidos()[0].Atual, QStringLiteral("2")) << "the field starts with the whole damaged quantity";

    // Negative balances: nothing to zero leaves no message.
    TfrmZeraNegativo z(*dados, *modulo);
    TDialogo::LimparPedidos();
    z.Executar();
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(z.btnExecutar->isEnabled());
}

TEST_F(Telas, InventarioGeradoEImpressoEmPdf)
{
    // Product 1: a fiscal purchase of 3 at cost 2.50 (CST 000) and a correction by hand.
    c().execute(QStringLiteral("DELETE FROM INVENTARIO"));
    c().execute(QStringLiteral("DELETE FROM COMPRA_ITENS"));
    c().execute(QStringLiteral("DELETE FROM COMPRA"));
    c().commit();
    produto({1, "0"});
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3, RAZAO = 'LOJA TESTE LTDA' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET CSTICMS = '000', TIPO = '00 - REVENDA', PR_CUSTO = 2.5, DESCRICAO = 'ARROZ' WHERE CODIGO = 1"));
    // Being 400 days back, the purchase falls in an earlier year on whatever day the test runs.
    inserirMinimo(c(), QStringLiteral("COMPRA"), {{QStringLiteral("ID"), 1}, {QStringLiteral("STATUS"), QStringLiteral("F")},
                                                  {QStringLiteral("DTENTRADA"), QDate::currentDate().addDays(-400)}, {QStringLiteral("EMPRESA"), 1},
                                                  {QStringLiteral("EHFISCAL"), QStringLiteral("S")}});
    // The quantity is 4, which at the product's cost of 2.50 gives the 10,00 expected in the list.
    item(QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("FK_COMPRA"), 1}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("E_MEDIO"), V("4")},
                                          {QStringLiteral("QTD"), V("4")}});
    TFrmInventario f(*dados);
    f.edtLivro->setText(QStringLiteral("7"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    tecla(&f, Qt::Key_F3);
    ASSERT_EQ(f.lista->rowCount(), 1);
    EXPECT_EQ(f.lista->item(0, 4)->text(), QStringLiteral("10,00"));
    // Column 3 is the quantity and column 4 the value. Changing the cell's text recalculates the
    // line as a user's edit would: 3 x 2.50 = 7,50.
    f.lista->item(0, 3)->setText(QStringLiteral("3"));
    EXPECT_EQ(f.lista->item(0, 4)->text(), QStringLiteral("7,50"));

    // The folder and the PDF in it are removed when this object goes out of scope, so the text has
    // to be extracted within the test.
    QTemporaryDir pasta;
    const QString pdf = pasta.filePath(QStringLiteral("inventario.pdf"));
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        EXPECT_EQ(r.variavel(QStringLiteral("LIVRO")).toString(), QStringLiteral("7"));
        EXPECT_EQ(r.variavel(QStringLiteral("PARAMETRO")).toString(),
                  QStringLiteral(" Inventário Ref. ") + QString::number(QDate::currentDate().year()));
        r.gerarPdf(pdf);
    };
    tecla(&f, Qt::Key_F4);
    QProcess p;
    // Needs the pdftotext program on the path. The final "-" sends the text to standard output,
    // and -layout keeps the columns in place. If the program does not start or takes over 30
    // seconds, waitForFinished returns false and the test stops there.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains(QStringLiteral("ARROZ"))) << texto.toStdString();
    // the line, its situation's total, the summary by situation and the book's total
    EXPECT_EQ(texto.count(QStringLiteral("7,50")), 4) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("TOTAL DO INVENTÁRIO")));
}

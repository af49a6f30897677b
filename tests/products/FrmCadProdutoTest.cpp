// The product form offscreen, typed from the keyboard: Enter through the general card, Ctrl+N,
// F5 through the validator, and the untouched new product that closes without a question.
#include "base/dialogo/Dialogo.h"
#include "catalogue/DMEstoque.h"
#include "products/ui/FrmCadProduto.h"
#include "products/ui/FrmGradeAuto.h"
#include "ui/Botoes.h"

#include <QTimer>
#include "products/ui/FrmPesquisaProduto.h"
#include "tests/catalogue/Apoio.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the product form and its related windows against a test database and checks both what the
// widgets show and what lands in table PRODUTO. The fixture seeds one group, one brand, one unit
// and one IBPT row, then builds the stock module that the form takes along with the database.
// Dialogs are answered by a responder installed in TDialogo, which also records them in the static
// list Pedidos, so a test clears that list before it counts new messages. A typical path is fields
// filled in, F5 pressed, CodigoGravado read for the new key, and the row checked by SQL or through
// a second form.
class FormProduto : public catalogo_teste::BaseBanco {
protected:
    // The base has to run first because it provides the database behind sql() and dados. The stock
    // module comes after the rows are in place, and the dialog responder last, before a test can
    // open a form.
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Emptying these tables makes the fixed keys used below, such as group 1 and brand 1, free
        // to insert and the only rows there.
        for (const char *t : {"IBPT", "GRUPO", "MARCA", "UNIDADE", "ACERTA_ESTOQUE", "PROD_ULTIMOS_PRECOS"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // The company row supplies the tax settings that the form works with, so they are pinned
        // here rather than left to what the base put in.
        sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3, ATIVAR_REFORMA = FALSE, CFOP = '5102', CST_ICMS = '000', CST_SAIDA = '01'"));
        // This row is what lets NCM 10063021 show the description ARROZ; a code without a row here
        // shows nothing.
        sql(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('10063021', '0', '0', 'ARROZ')"));
        sql(QStringLiteral("INSERT INTO GRUPO (CODIGO, EMPRESA, DESCRICAO, ATIVO) VALUES (1, 1, 'MERCEARIA', 'S')"));
        sql(QStringLiteral("INSERT INTO MARCA (CODIGO, DESCRICAO, ATIVO) VALUES (1, 'CASA', 'S')"));
        sql(QStringLiteral("INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES ('UN', 'UNIDADE')"));
        estoque = std::make_unique<TDMEstoque>(*dados);
        // The request list is static and outlives a test, so messages left by an earlier one would
        // spoil the checks for an empty list or an exact count.
        TDialogo::LimparPedidos();
        // Choosing button 0 for each request keeps a dialog from waiting for a person. A test that
        // needs another answer installs its own responder over this one.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    }
    // Undoes SetUp in reverse order: the stock module was built on *dados, so it goes before the
    // base takes the database down.
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        estoque.reset();
        BaseBanco::TearDown();
    }
    // A new product in the form with what the validator asks, not yet saved.
    static void novoProduto(TFrmCadProduto &f, const QString &descricao)
    {
        // AbrirProduto(-1) starts a new product; a positive code, as used later in the tests,
        // opens the stored one.
        f.AbrirProduto(-1);
        f.show();
        // Inserir fills fields by column name, without typing. Group 1, brand 1, unit UN and the
        // NCM match the rows seeded in SetUp, and the price is given directly instead of being
        // worked out from cost and margin.
        f.Inserir({{QStringLiteral("GRUPO"), 1}, {QStringLiteral("FK_MARCA"), 1}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                   {QStringLiteral("NCM"), QStringLiteral("10063021")}, {QStringLiteral("DESCRICAO"), descricao},
                   {QStringLiteral("PR_VENDA"), QVariant::fromValue(catalogo_teste::D("30"))}});
    }
    // Passed by reference to each form, so it must outlive them; the forms are locals of the tests
    // and are gone before TearDown resets it.
    std::unique_ptr<TDMEstoque> estoque;
};

TEST_F(FormProduto, AnUntouchedNewProductClosesSilently)
{
    TFrmCadProduto f(*dados, *estoque);
    f.AbrirProduto(-1);
    f.show();
    // Nothing was typed, so leaving must neither ask about unsaved changes nor write a row: no
    // dialog, a hidden form and an empty PRODUTO.
    f.Sair();
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")).toInt(), 0);
}

TEST_F(FormProduto, TypedFromTheKeyboardAndSavedOnceTheValidatorPasses)
{
    TFrmCadProduto f(*dados, *estoque);
    f.AbrirProduto(-1);
    f.show();
    // Focus checks need an active window; without one QApplication::focusWidget() can return null,
    // and the calls on its result below would fail.
    QApplication::setActiveWindow(&f);
    auto *descricao = f.findChild<QLineEdit *>(QStringLiteral("edDESCRICAO"));
    ASSERT_TRUE(descricao);
    descricao->setFocus();
    QTest::keyClicks(descricao, QStringLiteral("ARROZ 5KG"));
    // The key is sent to the form and not to the line edit, so it is the form's own handling of
    // Enter that moves the focus on.
    QTest::keyClick(&f, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("edTIPO")) << "Enter goes to the next field";
    QTest::keyClick(&f, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("edCODBARRA"));
    // Ctrl with a digit picks a card. The digit counts from 1 and NavAtivo from 0, so Ctrl+2 gives
    // 1.
    QTest::keyClick(&f, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(f.NavAtivo(), 1);
    EXPECT_TRUE(f.TextoStatusFiscal().contains(QStringLiteral("Cadastro novo"))) << f.TextoStatusFiscal().toStdString();

    // F5 with the validator's problems: a warning and nothing written.
    QTest::keyClick(&f, Qt::Key_F5);
    // Fatal on purpose, because last() on an empty list is undefined and the next check calls it.
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    // The NCM was not filled in, so the validator reports the eight zeros that a new product
    // carries in that field.
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("NCM inválido (00000000).")));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")).toInt(), 0);

    // Stands in for typing and leaving a field. setText alone does not emit editingFinished, so
    // the signal is sent by hand to run the form's exit handling. The ASSERT inside returns from
    // the lambda only, not from the test.
    auto digitar = [&](const char *campo, const QString &texto) {
        auto *e = f.findChild<QLineEdit *>(QStringLiteral("ed") + QLatin1String(campo));
        ASSERT_TRUE(e) << campo;
        e->setText(texto);
        emit e->editingFinished();
    };
    // The lists and the NCM as the checkout hands a new product in.
    f.Inserir({{QStringLiteral("GRUPO"), 1}, {QStringLiteral("FK_MARCA"), 1}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
               {QStringLiteral("NCM"), QStringLiteral("10063021")}, {QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ 5KG")}});
    // The order matters, as each exit feeds the price: cost 10 plus 10% is 11, and a margin of 50%
    // on that gives 11 x 1.5 = 16.50.
    digitar("PR_CUSTO", QStringLiteral("10"));
    digitar("PERC_CUSTO", QStringLiteral("10"));
    digitar("MARGEM", QStringLiteral("50"));
    // The text has a decimal comma, while the stored value is compared further down as 16.50.
    EXPECT_EQ(f.findChild<QLineEdit *>(QStringLiteral("edPR_VENDA"))->text(), QStringLiteral("16,50"));
    digitar("ESTOQUE_INICIAL", QStringLiteral("5"));
    // Drops the validator's warning from the first F5, so that the single request counted next
    // belongs to this save.
    TDialogo::LimparPedidos();
    QTest::keyClick(&f, Qt::Key_F5);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Gravado com Sucesso!"));
    // The code is above zero only after a successful save, and it is the key for the queries that
    // follow.
    EXPECT_GT(f.CodigoGravado(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = %1").arg(f.CodigoGravado())).value<db::Decimal>(),
              catalogo_teste::D("16.50"));
    // The opening stock of 5 has to reach the product's balance, and not just remain in the form.
    EXPECT_EQ(saldo(f.CodigoGravado()), catalogo_teste::D("5"));
}

TEST_F(FormProduto, TheNCMShowsItsDescriptionAndTheSwitchesDriveTheNavigation)
{
    TFrmCadProduto f(*dados, *estoque);
    f.AbrirProduto(-1);
    f.show();
    // The code field and its description label are separate widgets, and the label changes when
    // the field is left, hence the editingFinished after each setText.
    auto *ncm = f.findChild<QLineEdit *>(QStringLiteral("edNCM"));
    auto *desc = f.findChild<QLabel *>(QStringLiteral("edNCMDesc"));
    ncm->setText(QStringLiteral("10063021"));
    emit ncm->editingFinished();
    EXPECT_EQ(desc->text(), QStringLiteral("ARROZ"));
    // No IBPT row has this code. The label must go blank, since keeping ARROZ would describe the
    // wrong code.
    ncm->setText(QStringLiteral("99999999"));
    emit ncm->editingFinished();
    EXPECT_TRUE(desc->text().isEmpty());
    // "Kit, grade e lote" opens only with one of its switches; unticking it leaves the card.
    auto *nav = f.findChild<QWidget *>(QStringLiteral("btnNav2"));
    // The shortcut has to respect the disabled button: with no switch ticked, Ctrl+3 leaves the
    // first card, index 0, in place.
    EXPECT_FALSE(nav->isEnabled());
    QTest::keyClick(&f, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(f.NavAtivo(), 0);
    auto *grade = f.findChild<QCheckBox *>(QStringLiteral("edGRADE"));
    grade->setChecked(true);
    EXPECT_TRUE(nav->isEnabled());
    QTest::keyClick(&f, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(f.NavAtivo(), 2);
    // Card 2 is open when its only ticked switch goes off, so the form must fall back to card 0
    // instead of staying on a card whose button is disabled.
    grade->setChecked(false);
    EXPECT_EQ(f.NavAtivo(), 0);
}

TEST_F(FormProduto, FitsA1280By800Screen)
{
    TFrmCadProduto f(*dados, *estoque);
    f.AbrirProduto(-1);
    f.show();
    // The height limit is 720 rather than 800, which leaves 80 pixels for what surrounds the form.
    // The minimum size hint is checked as well, because a layout can refuse to shrink below it
    // even when the current size fits.
    EXPECT_LE(f.width(), 1280);
    EXPECT_LE(f.height(), 720);
    EXPECT_LE(f.minimumSizeHint().width(), 1280);
    EXPECT_LE(f.minimumSizeHint().height(), 720);
}

TEST_F(FormProduto, TheReformRegimesAndTaxFieldsAreWrittenAndReadBack)
{
    TFrmCadProduto f(*dados, *estoque);
    novoProduto(f, QStringLiteral("VINHO"));
    // Sets the text and emits editingFinished, so the form takes the value as if the operator had
    // left the field.
    auto digitar = [&](const char *campo, const QString &texto) {
        auto *e = f.findChild<QLineEdit *>(QStringLiteral("ed") + QLatin1String(campo));
        ASSERT_TRUE(e) << campo;
        e->setText(texto);
        emit e->editingFinished();
    };
    // Two checkboxes with different storage: this one is read back as the number 1, the next one
    // as the letter S.
    f.findChild<QCheckBox *>(QStringLiteral("edFLAG_IMPORTADO"))->setChecked(true);
    f.findChild<QCheckBox *>(QStringLiteral("edIND_BEM_CAPITAL"))->setChecked(true);
    digitar("PERC_RED_ALIQ_IBS", QStringLiteral("60"));
    // Four decimals, typed with a comma. A field rounded to two places would store 0.12 and fail
    // the check below.
    digitar("AD_REM_CBS", QStringLiteral("0,1234"));
    digitar("CFOP_DEVOLUCAO", QStringLiteral("1202"));
    digitar("MODBCST", QStringLiteral("4"));
    digitar("GARANTIA_DIAS", QStringLiteral("90"));
    digitar("PST_RET", QStringLiteral("18"));
    QTest::keyClick(&f, Qt::Key_F5);
    // When the save is refused, the failure text shows the last dialog, which holds the
    // validator's reason. The empty check comes first because last() needs at least one item.
    ASSERT_GT(f.CodigoGravado(), 0) << (TDialogo::Pedidos().isEmpty() ? std::string() : TDialogo::Pedidos().last().Texto.toStdString());
    // Shared tail of the queries below; each one puts its own SELECT and column in front.
    const QString onde = QStringLiteral(" FROM PRODUTO WHERE CODIGO = %1").arg(f.CodigoGravado());
    EXPECT_EQ(valor(QStringLiteral("SELECT FLAG_IMPORTADO") + onde).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT IND_BEM_CAPITAL") + onde).toString(), QStringLiteral("S"));
    EXPECT_EQ(valor(QStringLiteral("SELECT PERC_RED_ALIQ_IBS") + onde).value<db::Decimal>(), catalogo_teste::D("60"));
    EXPECT_EQ(valor(QStringLiteral("SELECT AD_REM_CBS") + onde).value<db::Decimal>(), catalogo_teste::D("0.1234")) << "four decimals kept";
    // Trimmed so that blanks padding a fixed-width column do not count as a difference.
    EXPECT_EQ(valor(QStringLiteral("SELECT CFOP_DEVOLUCAO") + onde).toString().trimmed(), QStringLiteral("1202"));
    EXPECT_EQ(valor(QStringLiteral("SELECT MODBCST") + onde).toInt(), 4);
    EXPECT_EQ(valor(QStringLiteral("SELECT GARANTIA_DIAS") + onde).toInt(), 90);
    EXPECT_EQ(valor(QStringLiteral("SELECT PST_RET") + onde).value<db::Decimal>(), catalogo_teste::D("18"));

    // A second form has to load the row from the database, so its widgets prove the reading side,
    // which the widgets of f could not.
    TFrmCadProduto g(*dados, *estoque);
    g.AbrirProduto(f.CodigoGravado());
    EXPECT_TRUE(g.findChild<QCheckBox *>(QStringLiteral("edFLAG_IMPORTADO"))->isChecked());
    EXPECT_EQ(g.findChild<QLineEdit *>(QStringLiteral("edAD_REM_CBS"))->text(), QStringLiteral("0,1234"));

    // The "?" beside a CST shows the code tables without blocking the form.
    auto *ajuda = g.findChild<QWidget *>(QStringLiteral("SpeedButton3_CST_IBS_CBS"));
    ASSERT_TRUE(ajuda);
    // The click has to return for the test to go on, so a modal table window would hang here.
    QTest::mouseClick(ajuda, Qt::LeftButton);
    // The table is a top-level window, so it is looked for among the application's windows. The
    // visibility test skips one that exists but is hidden.
    QWidget *tabela = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TFrmTabela") && w->isVisible())
            tabela = w;
    ASSERT_TRUE(tabela);
    EXPECT_TRUE(tabela->findChild<QPlainTextEdit *>()->toPlainText().contains(QStringLiteral("000 - Tributação integral")));
    tabela->close();

    // The automatic grid's Individual mode from the form (its own screen): one product per size of this one.
    TDialogo::LimparPedidos();
    // Armed before the click because the grid screen runs its own event loop: click() returns only
    // when that is over, and the zero timer fires inside it. Without the timer nobody would fill
    // in the screen.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<Tfrmgradeauto *>(w); t && t->isVisible()) {
                QTest::mouseClick(t->btnRoupa, Qt::LeftButton);
                t->edtLista->setText(QStringLiteral("P,M"));
                QTest::mouseClick(t->btnIndividual, Qt::LeftButton);
                t->edtSaldo->setText(QStringLiteral("2"));
                // Queues one answer for the dialog that Gerar brings up; the message is checked
                // after the click returns.
                TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
                t->Gerar();
                return;
            }
    });
    g.findChild<QPushButton *>(QStringLiteral("btnGradeAuto"))->click();
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("2 produto(s) gerado(s) com sucesso (um por tamanho)."));
    // The list "P,M" has two sizes, so two products are expected, each with the description and
    // import flag of the source and the balance of 2 typed above. The QTD_ATUAL condition leaves
    // out the source product, which was saved without opening stock.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO = 'VINHO' AND FLAG_IMPORTADO = 1 AND QTD_ATUAL = 2")).toInt(), 2);
}

// The exemption reason is picked from the NF-e's codes and stored as the bare code; a code
// stored before the list (not one of them) shows and is kept as it was.
TEST_F(FormProduto, TheExemptionReasonIsAChoiceOfTheNFeCodesStoredAsTheCode)
{
    TFrmCadProduto f(*dados, *estoque);
    novoProduto(f, QStringLiteral("ARROZ"));
    // The exemption reason is a combo box whose items carry the numeric code as data and "code -
    // description" as text.
    auto *motivo = f.findChild<QComboBox *>(QStringLiteral("edMOTIVO_DESONERACAO"));
    ASSERT_TRUE(motivo);
    EXPECT_EQ(motivo->currentText(), QString()) << "a new product has no reason";
    // Looked up by data and not by position, so the test does not depend on the order of the list.
    // A result of -1 means the code is absent.
    const int i = motivo->findData(12);
    ASSERT_GE(i, 0);
    EXPECT_EQ(motivo->itemText(i), QStringLiteral("12 - Órgão de fomento e desenvolvimento agropecuário"));
    EXPECT_EQ(motivo->findData(2), -1) << "2 is no motDesICMS code";
    motivo->setCurrentIndex(i);
    QTest::keyClick(&f, Qt::Key_F5);
    ASSERT_GT(f.CodigoGravado(), 0) << (TDialogo::Pedidos().isEmpty() ? std::string() : TDialogo::Pedidos().last().Texto.toStdString());
    const QString onde = QStringLiteral(" FROM PRODUTO WHERE CODIGO = %1").arg(f.CodigoGravado());
    // Only the number reaches the column; the description stays in the list.
    EXPECT_EQ(valor(QStringLiteral("SELECT MOTIVO_DESONERACAO") + onde).toInt(), 12);

    // Read back; then an old code outside the list survives a save untouched, and blank clears it.
    {
        // The inner scope ends this form before another one named g opens the same product.
        TFrmCadProduto g(*dados, *estoque);
        g.AbrirProduto(f.CodigoGravado());
        EXPECT_EQ(g.findChild<QComboBox *>(QStringLiteral("edMOTIVO_DESONERACAO"))->currentData().toInt(), 12);
    }
    // Cutting " FROM PRODUTO" off the front of onde leaves " WHERE CODIGO = n", which fits an
    // UPDATE. Writing by SQL is the way to store code 2, since the list does not offer it.
    sql(QStringLiteral("UPDATE PRODUTO SET MOTIVO_DESONERACAO = 2") + onde.mid(QStringLiteral(" FROM PRODUTO").size()));
    // Opened after the UPDATE, so it loads the 2; f still holds the 12 it saved.
    TFrmCadProduto g(*dados, *estoque);
    g.AbrirProduto(f.CodigoGravado());
    g.show();
    auto *m = g.findChild<QComboBox *>(QStringLiteral("edMOTIVO_DESONERACAO"));
    // A code outside the list has no description to show, so the bare number appears. Saving
    // without touching the box must not turn it into blank or into a listed code.
    EXPECT_EQ(m->currentText(), QStringLiteral("2"));
    QTest::keyClick(&g, Qt::Key_F5);
    EXPECT_EQ(valor(QStringLiteral("SELECT MOTIVO_DESONERACAO") + onde).toInt(), 2);
    // Index 0 is the blank entry. It must be stored as NULL, which isNull tells apart from a code
    // 0.
    m->setCurrentIndex(0);
    QTest::keyClick(&g, Qt::Key_F5);
    EXPECT_TRUE(valor(QStringLiteral("SELECT MOTIVO_DESONERACAO") + onde).isNull());
}

TEST_F(FormProduto, AMediumConfidenceNCMIsAskedOncePerProductAndDescription)
{
    TFrmCadProduto f(*dados, *estoque);
    // Counts lookups apart from dialogs, because the form may look a description up again without
    // asking again.
    int consultas = 0;
    // Replacing these two functions keeps the test off the network: the service counts as
    // configured, and the answer is made up in the lambda.
    f.NCM().Configurado = [] { return true; };
    f.NCM().Resolver = [&](const QString &) {
        ++consultas;
        ncm::TNCMResultado r;
        r.Sucesso = true;
        r.NCM = QStringLiteral("10063021");
        // 0.55 lies in the middle band, at least 0.4 but under 0.7, where the code is put to the
        // operator instead of being filled in or dropped.
        r.Confianca = 0.55;
        r.Sugestoes = {{QStringLiteral("10063021"), 0.55}, {QStringLiteral("10061010"), 0.30}};
        return r;
    };
    f.AbrirProduto(-1);
    f.show();
    auto *descricao = f.findChild<QLineEdit *>(QStringLiteral("edDESCRICAO"));
    // Answers "Deixar em branco" (the last choice).
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(int(p.Opcoes.size()) - 1); });
    // setText does not emit editingFinished, so the exit that starts the lookup is sent on the
    // next line.
    descricao->setText(QStringLiteral("ARROZ BRANCO"));
    emit descricao->editingFinished();
    auto *historico = f.findChild<QPlainTextEdit *>(QStringLiteral("mmHistorico"));
    EXPECT_TRUE(historico->toPlainText().contains(QStringLiteral("Sugestão com confiança média (55%)"))) << historico->toPlainText().toStdString();
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty()) << "asked after the exit, not in it";
    // The question is queued during the exit and runs only when events are processed. Opening it
    // within the exit would put a dialog in the middle of a focus change.
    QCoreApplication::processEvents();
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Confirme o NCM"));
    // Leaving it blank keeps the zeros of a new product; the suggested code must not slip in.
    EXPECT_EQ(f.Cadastro().Texto(QStringLiteral("NCM")), QStringLiteral("00000000"));
    // The same description again: looked up, not asked again.
    emit descricao->editingFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(TDialogo::Pedidos().size(), 1);
    // Three lookups and one question so far, which shows that repeating the description suppresses
    // the dialog and not the lookup.
    EXPECT_EQ(consultas, 3);
    // Another description is asked; choosing the first suggestion fills the NCM.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    descricao->setText(QStringLiteral("ARROZ INTEGRAL"));
    emit descricao->editingFinished();
    QCoreApplication::processEvents();
    // The list was not cleared, so 2 is the earlier question plus the one for the new description.
    EXPECT_EQ(TDialogo::Pedidos().size(), 2);
    EXPECT_EQ(f.Cadastro().Texto(QStringLiteral("NCM")), QStringLiteral("10063021"));
    EXPECT_TRUE(historico->toPlainText().contains(QStringLiteral("NCM escolhido pelo operador: 10063021   (55%)")));
}

TEST_F(FormProduto, SearchDialogLimitsStatusesAndCodeSearch)
{
    // 600 rows exceed both limits checked below: 200 when the window opens and 500 for a typed
    // search.
    for (int i = 1; i <= 600; ++i)
        produto({.codigo = i});
    TfrmPesquisaProduto p(*dados);
    p.show();
    EXPECT_EQ(p.Linhas(), 200);
    EXPECT_EQ(p.Status(), QStringLiteral("Primeiros 200 produtos. Digite para pesquisar."));
    auto *ed = p.findChild<QLineEdit *>(QStringLiteral("edPesquisa"));
    // Typed in lower case on purpose: the field turns it into capitals, and the search runs
    // without Enter.
    QTest::keyClicks(ed, QStringLiteral("produto"));
    EXPECT_EQ(ed->text(), QStringLiteral("PRODUTO"));
    EXPECT_EQ(p.Linhas(), 500);
    EXPECT_EQ(p.Status(), QStringLiteral("Mostrando os 500 primeiros. Refine a pesquisa."));
    p.DefinirTexto(QStringLiteral("ABC12"));
    // Field 0 is the search by code, and switching to it strips what is not a digit, so ABC12
    // becomes 12. The single row shows an exact match; a prefix search would also bring 120 to
    // 129.
    p.AplicarCampo(0);
    EXPECT_EQ(ed->text(), QStringLiteral("12"));
    EXPECT_EQ(p.Linhas(), 1);
    EXPECT_EQ(p.Status(), QStringLiteral("1 produto(s)."));
    // Eleven nines do not fit a 32-bit integer. The search must report no product instead of
    // failing or wrapping round to some other code.
    ed->setText(QStringLiteral("99999999999"));
    p.Pesquisar();
    EXPECT_EQ(p.Status(), QStringLiteral("Nenhum produto encontrado."));
    TDialogo::LimparPedidos();
    // F2 with an empty list has nothing to choose, so it answers with a message and the window
    // stays open.
    QTest::keyClick(&p, Qt::Key_F2);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Pesquisa de produtos"));
    EXPECT_TRUE(p.isVisible());
    ed->setText(QStringLiteral("57"));
    p.Pesquisar();
    // Enter takes the row that was found: its code and price go to the public members that the
    // caller reads once the window has closed.
    QTest::keyClick(&p, Qt::Key_Return);
    EXPECT_EQ(p.vCodProduto, 57);
    EXPECT_EQ(p.vPrecoProduto, catalogo_teste::D("10.00"));
    EXPECT_FALSE(p.isVisible());
}

} // namespace

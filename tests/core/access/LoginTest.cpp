/*
 * Exercises the login from the password comparison up to the window that hosts it, including its
 * use as a loading display and as the progress face of database updates. Most tests fill the
 * tables through the fixture, show a TfrmAcesso and send it real key events, then read the result
 * from the session in dados, from the window's fechar flag and from the state behind Regras(). Key
 * events need an active window, so mostrar comes before any typing. The update tests go through
 * static members of TfrmAcesso, which outlive a test: the replacement script is cleared after use
 * and the window is taken over by the caller.
 */
#include "Apoio.h"

#include "core/access/ui/Acesso.h"
#include "core/maintenance/ui/FrmExecute.h"
#include "core/access/SenhaProtegida.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace login_teste;

namespace {

// Adds the keyboard steps the tests share. An ASSERT inside one of these void helpers ends only
// the helper; the calling test records the failure and goes on.
class LoginTest : public ComBanco {
protected:
    // Waits for the window to become active, since focus checks such as hasFocus hold only in the
    // active window.
    void mostrar(TfrmAcesso &j)
    {
        j.show();
        j.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    }
    // Types the password and presses Enter in it: with a company chosen, that logs in.
    void entrarPeloTeclado(TfrmAcesso &j, const QString &senha)
    {
        j.edtsenha->setFocus();
        j.edtsenha->clear();
        QTest::keyClicks(j.edtsenha, senha);
        // Without a company Enter would only move the focus on, and the tests would then fail far
        // from the cause. The check makes that precondition visible here.
        ASSERT_GT(j.CodigoEmpresa(), 0);
        QTest::keyClick(j.edtsenha, Qt::Key_Return);
    }
    void escolherEmpresa(TfrmAcesso &j, const QString &nome)
    {
        // The list is searched by name, so the tests do not depend on its order; indexOf gives -1
        // for a name that is not there, which the next line catches.
        const int i = j.FCbEmpresa->Itens().indexOf(nome);
        ASSERT_GE(i, 0);
        j.FCbEmpresa->setItemIndex(i);
    }
};

TEST_F(LoginTest, HashedPasswordIsComparedExactlyAsTyped)
{
    usuario(1, QStringLiteral("admin"), QStringLiteral("Segredo1"), true);
    const QString guardada = senhaGuardada(1);
    ASSERT_TRUE(senha::EhHash(guardada));
    // Confere takes the user's code besides the stored value and the typed text, because it may
    // have to rewrite that user's row. With a stored value that is already a hash it only
    // compares.
    EXPECT_TRUE(TSenhaUsuario::Confere(1, guardada, QStringLiteral("Segredo1")));
    EXPECT_FALSE(TSenhaUsuario::Confere(1, guardada, QStringLiteral("segredo1")));
    EXPECT_FALSE(TSenhaUsuario::Confere(1, guardada, QStringLiteral("SEGREDO1")));
    EXPECT_FALSE(TSenhaUsuario::Confere(1, guardada, QString()));
    EXPECT_EQ(senhaGuardada(1), guardada) << "a check does not rewrite a hash";
}

TEST_F(LoginTest, OldUpperCasedPasswordAcceptsAnyCaseThenMovesToTheHash)
{
    usuarioAntigo(2, QStringLiteral("velho"), QStringLiteral("ABC123"), false);
    const QString antiga = senhaGuardada(2);
    EXPECT_FALSE(TSenhaUsuario::Confere(2, antiga, QStringLiteral("abc124")));
    EXPECT_EQ(senhaGuardada(2), antiga) << "a refused password changes nothing";

    // The old value is "ABC123" and the typed text "abc123": accepted because this user's password
    // ignores case. The new hash is made from the text as typed, not from the old upper-cased
    // value, so afterwards "abc123" passes and "ABC123" no longer does.
    EXPECT_TRUE(TSenhaUsuario::Confere(2, antiga, QStringLiteral("abc123")));
    const QString nova = senhaGuardada(2);
    EXPECT_TRUE(senha::EhHash(nova));
    // The move also sets SENHA_CASO to S, so the row itself says that case now counts.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT SENHA_CASO FROM USUARIOS WHERE CODIGO = 2")).toString(), QStringLiteral("S"));
    EXPECT_TRUE(TSenhaUsuario::Confere(2, nova, QStringLiteral("abc123")));
    EXPECT_FALSE(TSenhaUsuario::Confere(2, nova, QStringLiteral("ABC123"))) << "exact case once hashed";
}

TEST_F(LoginTest, OldCaseSensitivePasswordNeedsTheExactCase)
{
    // The last argument marks the old password as case sensitive, the opposite of the user in the
    // test before.
    usuarioAntigo(3, QStringLiteral("novo"), QStringLiteral("Abc"), true);
    const QString antiga = senhaGuardada(3);
    EXPECT_FALSE(TSenhaUsuario::Confere(3, antiga, QStringLiteral("abc")));
    EXPECT_FALSE(TSenhaUsuario::Confere(3, antiga, QStringLiteral("ABC")));
    EXPECT_TRUE(TSenhaUsuario::Confere(3, antiga, QStringLiteral("Abc")));
    // The conversion to a hash happens here too, on the first accepted login, whichever old form
    // the row had.
    EXPECT_TRUE(senha::EhHash(senhaGuardada(3)));
}

TEST_F(LoginTest, WrongThenRightPasswordThroughTheKeyboard)
{
    empresa(1, QStringLiteral("ALFA"));
    empresa(2, QStringLiteral("BETA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("Segredo1"), true);
    usuario(2, QStringLiteral("caixa"), QStringLiteral("x"), false);
    terminal();
    dados->vOrvalen = true;

    TfrmAcesso j;
    mostrar(j);
    EXPECT_EQ(j.CodigoUsuario(), 1) << "the user with code 1 is selected at show";
    EXPECT_TRUE(j.FCbUsuario->hasFocus());
    QTest::keyClick(j.FCbUsuario, Qt::Key_Return);
    EXPECT_TRUE(j.edtsenha->hasFocus()) << "Enter on the user list moves to the password";
    // Chosen after the window is up and different from the first company, so that the 2 expected
    // in idEmpresa below proves the choice was used.
    escolherEmpresa(j, QStringLiteral("BETA"));

    entrarPeloTeclado(j, QStringLiteral("segredo1"));
    EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("Senha incorreta!")));
    EXPECT_TRUE(j.edtsenha->text().isEmpty()) << "the password is cleared";
    // Lets pending events run first, so that a focus change queued by the refusal has taken place
    // before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), j.edtsenha) << "the caret is back in the password";
    EXPECT_FALSE(j.fechar);
    EXPECT_EQ(dados->idUsuario, 0) << "a wrong password leaves the session untouched";
    EXPECT_TRUE(dados->vUsuario.isEmpty());

    // Removes the warning of the failed attempt; otherwise the empty list expected after the right
    // password could not hold.
    TDialogo::LimparPedidos();
    entrarPeloTeclado(j, QStringLiteral("Segredo1"));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(j.fechar);
    EXPECT_EQ(dados->idUsuario, 1);
    EXPECT_EQ(dados->vUsuario, QStringLiteral("admin"));
    EXPECT_TRUE(dados->eSupervisor);
    EXPECT_EQ(dados->idEmpresa, 2);
    // Checked apart from idEmpresa because the session's number and the row the query stands on
    // are separate state, and code reading company settings uses the query.
    EXPECT_EQ(dados->qryEmpresa.Inteiro(QStringLiteral("CODIGO")), 2) << "the company query stands on the chosen company";
    // The session's log lines carry the chosen company, the login line included.
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("u=1 e=2 t=") + TDados::Getcomputer() + QStringLiteral(" | Login | usuario admin")))
        << lerLog(QStringLiteral("Acesso")).toStdString();
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("| senha incorreta | usuario admin")));
    EXPECT_FALSE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("Segredo1")));

    // The back office keeps the window as its loading display.
    EXPECT_TRUE(j.Regras().FCarregando);
    EXPECT_TRUE(j.isVisible());
    // Login is the first stage and is finished; the second is already running, which is what the
    // user sees while the back office loads.
    EXPECT_EQ(j.Regras().FEtapas[0], eeConcluida);
    EXPECT_EQ(j.Regras().FEtapas[1], eeAndamento);
    EXPECT_EQ(j.Subtitulo(), QStringLiteral("admin · BETA"));
    // EncerrarCarregamento queues the window for deletion, which must not happen to an object on
    // the stack.
    j.Regras().FCarregando = false; // released by the test, not by EncerrarCarregamento
}

TEST_F(LoginTest, EnterInThePasswordLogsInOnlyWithACompanyChosen)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    TfrmAcesso j;
    mostrar(j);
    // An index of -1 means nothing selected, which undoes the choice the window made by itself.
    j.FCbEmpresa->setItemIndex(-1);
    j.edtsenha->setFocus();
    QTest::keyClicks(j.edtsenha, QStringLiteral("s"));
    QTest::keyClick(j.edtsenha, Qt::Key_Return);
    EXPECT_FALSE(j.fechar) << "no company: Enter moves on";
    EXPECT_EQ(QApplication::focusWidget(), j.FCbEmpresa);
    j.FCbEmpresa->setItemIndex(0);
    j.edtsenha->setFocus();
    // The password is not typed again: the first Enter only moved the focus and left the text in
    // place.
    QTest::keyClick(j.edtsenha, Qt::Key_Return);
    EXPECT_TRUE(j.fechar);
    EXPECT_EQ(dados->idUsuario, 1);
    j.Regras().FCarregando = false;
}

TEST_F(LoginTest, MissingUserAndUnknownLogin)
{
    empresa(1, QStringLiteral("ALFA"));
    {
        TfrmAcesso j;
        mostrar(j);
        // There are no users yet, so the user list is empty and the login attempt stops at that
        // missing field, before any password is looked at.
        QTest::keyClick(j.FCbEmpresa, Qt::Key_Return);
        EXPECT_TRUE(pediu(QStringLiteral("Falta preencher"), QStringLiteral("Informe o usuário")));
    }
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), false);
    // A new window is needed because the user lists of an open one were read before the user was
    // inserted.
    TfrmAcesso j;
    mostrar(j);
    // the user is deactivated after the list was read
    c().execute(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'N'"));
    c().commit();
    // The name is still in the window's list although the row is now inactive. The refusal shows
    // that the user is read again at login and the list is not relied on.
    entrarPeloTeclado(j, QStringLiteral("s"));
    EXPECT_TRUE(pediu(QStringLiteral("Nada encontrado"), QStringLiteral("Usuário não encontrado!")));
    EXPECT_EQ(dados->idUsuario, 0);
}

TEST_F(LoginTest, CheckoutRefusesUserWithoutTheCheckoutRightAndAnUnregisteredTerminal)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    // The four parts below change one condition at a time: no right at all, a right set to N, the
    // right granted but no terminal, and finally the pre-sale program. Each has a window of its
    // own, and vFechaPrograma is lowered before the next so that its value belongs to that part.
    dados->vOrvalen = false;
    {
        TfrmAcesso j;
        mostrar(j);
        entrarPeloTeclado(j, QStringLiteral("s"));
        EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("Usuário não é caixa!")));
        EXPECT_TRUE(dados->vFechaPrograma);
        // A refused login must not leave the window in its loading state.
        EXPECT_FALSE(j.Regras().FCarregando);
    }
    dados->vFechaPrograma = false;
    direitoCaixa(1, QStringLiteral("N"));
    {
        TfrmAcesso j;
        mostrar(j);
        entrarPeloTeclado(j, QStringLiteral("s"));
        EXPECT_TRUE(dados->vFechaPrograma) << "VISUALIZAR other than S refuses too";
    }
    dados->vFechaPrograma = false;
    direitoCaixa(1, QStringLiteral("S"));
    TDialogo::LimparPedidos();
    {
        TfrmAcesso j;
        mostrar(j);
        entrarPeloTeclado(j, QStringLiteral("s"));
        EXPECT_TRUE(pediu(QStringLiteral("Atenção"),
                          QStringLiteral("Terminal não cadastrado!\r\nAcesse o orvalen para realizar o cadastro do terminal")));
        EXPECT_TRUE(dados->vFechaPrograma);
    }
    // The pre-sale program does not check the terminal.
    dados->vFechaPrograma = false;
    TDialogo::LimparPedidos();
    TfrmAcesso j;
    // Tag 2 makes the window act for the pre-sale program. User, right and missing terminal are
    // the same as in the part before, so the different outcome comes from this value alone.
    j.Tag = 2;
    mostrar(j);
    entrarPeloTeclado(j, QStringLiteral("s"));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_FALSE(dados->vFechaPrograma);
    EXPECT_TRUE(j.fechar);
    EXPECT_FALSE(j.Regras().FCarregando) << "no loading face outside the back office";
}

TEST_F(LoginTest, ModalLoginEndsWhenTheUserLogsIn)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    dados->vOrvalen = false;
    direitoCaixa(1, QStringLiteral("S"));
    terminal();
    TfrmAcesso j;
    // MostrarModal blocks until the window is done, so the typing is scheduled first and runs
    // inside its event loop. Passing &j as context drops the call if the window is gone by then.
    QTimer::singleShot(50, &j, [&] { entrarPeloTeclado(j, QStringLiteral("s")); });
    j.MostrarModal();
    EXPECT_TRUE(j.fechar);
    EXPECT_FALSE(j.isVisible());
    EXPECT_EQ(dados->idUsuario, 1);
}

TEST_F(LoginTest, BackOfficeLoginLeavesTheOtherWindowsWorking)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    terminal();
    dados->vOrvalen = true;
    // On the heap because EncerrarCarregamento deletes it later; the QPointer turns null at that
    // moment, which is how the test sees the deletion.
    QPointer<TfrmAcesso> j = new TfrmAcesso;
    QTimer::singleShot(50, j, [&] { entrarPeloTeclado(*j, QStringLiteral("s")); });
    j->MostrarModal();
    // The modal call has returned although the window stays open, so from here on it is an
    // ordinary window that only shows progress.
    ASSERT_TRUE(j->Regras().FCarregando);
    EXPECT_TRUE(j->isVisible()) << "the card stays up as the loading display";
    // A window still modal would swallow the clicks meant for the main window, which is what the
    // mouse click at the end tries in practice.
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "no window is left modal";

    // As the program does: its main window shows, then the loading display closes.
    QWidget principal;
    QPushButton botao(QStringLiteral("ok"), &principal);
    int cliques = 0;
    QObject::connect(&botao, &QPushButton::clicked, [&] { ++cliques; });
    principal.show();
    j->EncerrarCarregamento();
    // The test has no running event loop to carry out the queued deletion, so it is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(j.isNull());
    principal.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principal));
    QTest::mouseClick(&botao, Qt::LeftButton);
    EXPECT_EQ(cliques, 1) << "the main window takes clicks";
}

TEST_F(LoginTest, ButtonsTakeTheirFunctionsColoursAndBothEyeGlyphsAreDrawn)
{
    TfrmAcesso j;
    EXPECT_EQ(j.FBtEntrar->Estilo(), ebSucesso) << "Enter in green";
    EXPECT_EQ(j.FBtSair->Estilo(), ebPerigo) << "Esc in red";
    // Two passes, each ending in a click, show both glyphs of the eye button once and bring
    // FSenhaVisivel back to false, as checked after the loop.
    for (int vez = 0; vez < 2; ++vez) {
        // Without the icon font there is nothing to look a glyph up in, so that check is skipped.
        if (TemFonteIcone())
            EXPECT_TRUE(GlifoExiste(j.FBtOlho->Glifo())) << "glyph U+" << QString::number(j.FBtOlho->Glifo().at(0).unicode(), 16).toStdString();
        EXPECT_FALSE(j.FBtOlho->GlifoAlt().isEmpty());
        emit j.FBtOlho->clicked();
    }
    EXPECT_FALSE(j.FSenhaVisivel);
    // The counter-check: it shows that GlifoExiste can answer no, which gives the positive checks
    // above their meaning. U+E000 is the first code point of the private use area.
    EXPECT_FALSE(GlifoExiste(QString(QChar(0xE000)))) << "a code point the font lacks";
}

TEST_F(LoginTest, EscLeavesTheProgram)
{
    TfrmAcesso j;
    mostrar(j);
    // The key goes to the user list, which has the focus at show, so Esc has to work from inside a
    // field and not just on the window.
    QTest::keyClick(j.FCbUsuario, Qt::Key_Escape);
    EXPECT_TRUE(j.fechar);
    EXPECT_TRUE(dados->vFechaPrograma);
}

TEST_F(LoginTest, UpdateFaceWaitsForEnterOnErrors)
{
    TfrmAcesso j;
    mostrar(j);
    j.MigIniciar(4);
    j.MigPasso(4, 4, QStringLiteral("Tabela X"));
    j.MigMensagem(QStringLiteral("AVISO"), QStringLiteral("aviso"));
    // The arguments are the number of errors and the number of warnings. With 0 errors the call
    // returns at once, so no timer is needed here, unlike below.
    j.MigConcluir(0, 1); // warnings only: no wait
    EXPECT_EQ(j.Titulo(), QStringLiteral("Preparando o sistema"));

    j.MigMensagem(QStringLiteral("ERRO"), QStringLiteral("unsuccessful metadata update\nTABLE PRODUTO\ntoo many versions"));
    QStringList visto;
    QString titulo, subtitulo;
    // With an error MigConcluir waits for Enter, so the timer acts during that wait. It copies the
    // shortcuts and texts first because they change back as soon as Enter is accepted, then
    // presses the key that lets the call return.
    QTimer::singleShot(100, &j, [&] {
        visto = j.Regras().Atalhos();
        titulo = j.Titulo();
        subtitulo = j.Subtitulo();
        QTest::keyClick(&j, Qt::Key_Return);
    });
    j.MigConcluir(1, 1);
    EXPECT_EQ(visto, (QStringList{QStringLiteral("Enter|continuar"), QStringLiteral("F10|compactar"), QStringLiteral("F9|relatório")}));
    EXPECT_EQ(titulo, QStringLiteral("Atualização incompleta"));
    EXPECT_EQ(subtitulo, QStringLiteral("1 com erro  ·  1 aviso(s)"));
    EXPECT_FALSE(j.Regras().FEsperaConfirmar);
    EXPECT_EQ(j.Regras().FModo, mpAtualizacao);
    EXPECT_EQ(j.Titulo(), QStringLiteral("Preparando o sistema"));
}

TEST_F(LoginTest, LeavingInTheMiddleOfTheUpdateEndsTheProgramAndKeepsWhatWasApplied)
{
    // The real migrations come first so that the database still counts as up to date with them;
    // the three added ones are then the only pending work. Each inserts its own code, which later
    // tells exactly which of them were kept.
    TfrmAcesso::ScriptMigracoes = RecursoMigracoes()
        + "\r\n--#MIGRACAO 20991231_01_sair_1 | um\r\nINSERT INTO IDIOMAS (CODIGO) VALUES (901);\r\n"
          "--#MIGRACAO 20991231_02_sair_2 | dois\r\nINSERT INTO IDIOMAS (CODIGO) VALUES (902);\r\n"
          "--#MIGRACAO 20991231_03_sair_3 | tres\r\nINSERT INTO IDIOMAS (CODIGO) VALUES (903);\r\n";
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)}); // "Sair mesmo assim"
    // Esc once the second migration is under way.
    QTimer esc;
    // An interval of 0 fires on every pass of the event loop, so the moment the second migration
    // starts is not missed.
    esc.setInterval(0);
    QObject::connect(&esc, &QTimer::timeout, [&] {
        // The window is created inside AtualizarBanco and the test holds no pointer to it, hence
        // the search.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *j = dynamic_cast<TfrmAcesso *>(w); j && j->Regras().FMigAtual >= 2) {
                // Stopped before the key press, because Esc opens a question and further events
                // could otherwise send a second Esc.
                esc.stop();
                QTest::keyClick(j, Qt::Key_Escape);
                return;
            }
    });
    esc.start();
    TfrmAcesso::AtualizarBanco();
    esc.stop();
    // The script is static, so leaving it set would give the extra migrations to whichever test
    // updates the database next.
    TfrmAcesso::ScriptMigracoes.clear();
    std::unique_ptr<TfrmAcesso> j(TfrmAcesso::TomarAntecipada());

    EXPECT_TRUE(dados->vFechaPrograma);
    EXPECT_FALSE(TfrmExecute::ParadaPedida()) << "cleared for the next run";
    // The commit before the read starts a fresh transaction, so the answer reflects what is stored
    // now.
    auto existe = [&](int codigo) {
        c().commit();
        return !c().scalar(QStringLiteral("SELECT 1 FROM IDIOMAS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).isNull();
    };
    // Esc arrived during migration 2 of 3: 901 was already committed and stays, 902 is undone and
    // 903 never started. SCHEMA_MIGRACAO accordingly lists one of the three, so the next run takes
    // up the other two.
    EXPECT_TRUE(existe(901));
    EXPECT_FALSE(existe(902));
    EXPECT_FALSE(existe(903));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH '20991231_'")).toInt(), 1);
    const QString log = lerLog(QStringLiteral("Atualizacao"));
    EXPECT_TRUE(log.contains(QStringLiteral("saida confirmada pelo operador | migracao 2 de 3 desfeita; as ja aplicadas ficam "
                                            "gravadas, ela e as seguintes sao aplicadas no proximo login")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("refeita do zero")));
}

TEST_F(LoginTest, AtualizarBancoShowsTheWindowOnlyWhenSomethingIsPending)
{
    // The fixture's database already has every migration, so this run finds nothing to do and
    // makes no window, yet still marks the database as updated.
    TfrmAcesso::AtualizarBanco();
    EXPECT_TRUE(TfrmAcesso::BancoJaAtualizado());
    EXPECT_EQ(TfrmAcesso::TomarAntecipada(), nullptr) << "nothing pending: no window";

    TfrmAcesso::ScriptMigracoes = RecursoMigracoes()
        + "\r\n--#MIGRACAO 20991231_01_login_teste | idioma de teste\r\nINSERT INTO IDIOMAS (CODIGO) VALUES (99);\r\nCOMMIT;\r\n";
    TfrmAcesso::AtualizarBanco();
    TfrmAcesso::ScriptMigracoes.clear();
    std::unique_ptr<TfrmAcesso> j(TfrmAcesso::TomarAntecipada());
    ASSERT_TRUE(j);
    EXPECT_EQ(TfrmAcesso::TomarAntecipada(), nullptr) << "taken once";
    // The total counts only pending migrations, so it is 1 although the script also contains all
    // the earlier ones.
    EXPECT_EQ(j->Regras().FMigTotal, 1);
    EXPECT_EQ(j->Regras().FMigAtual, 1);
    EXPECT_EQ(j->Titulo(), QStringLiteral("Preparando o sistema"));
    EXPECT_FALSE(TfrmExecute::TemObservador()) << "the callbacks are cleared";
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM IDIOMAS WHERE CODIGO = 99")).toInt(), 1);
    const QString log = lerLog(QStringLiteral("Atualizacao"));
    EXPECT_TRUE(log.contains(QStringLiteral("inicio | 1 migracao(oes) pendente(s)")));
    EXPECT_TRUE(log.contains(QStringLiteral("fim | banco atualizado")));

    // The same window becomes the login.
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    // The window was built before the company and the user were inserted, so its lists have to be
    // read again here for them to appear.
    j->PrepararParaLogin();
    EXPECT_EQ(j->Regras().FModo, mpAbertura);
    EXPECT_EQ(j->FCbUsuario->Itens(), QStringList{QStringLiteral("admin")}) << "lists read again for a database made meanwhile";
    EXPECT_EQ(j->FCbEmpresa->Itens(), QStringList{QStringLiteral("ALFA")});
}

} // namespace

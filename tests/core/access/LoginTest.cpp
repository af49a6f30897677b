#include "Apoio.h"

#include "core/access/Acesso.h"
#include "core/maintenance/Migracoes.h"
#include "core/access/SenhaProtegida.h"
#include "ui/Campos.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace login_teste;

namespace {

class LoginTest : public ComBanco {
protected:
    void mostrar(TfrmAcesso &j)
    {
        j.show();
        j.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    }
    // Types the password and presses Enter twice: the first moves from the password to the
    // company list, the second logs in.
    void entrarPeloTeclado(TfrmAcesso &j, const QString &senha)
    {
        j.edtsenha->setFocus();
        j.edtsenha->clear();
        QTest::keyClicks(j.edtsenha, senha);
        QTest::keyClick(j.edtsenha, Qt::Key_Return);
        EXPECT_TRUE(j.FCbEmpresa->hasFocus() || QApplication::focusWidget() == j.FCbEmpresa);
        QTest::keyClick(j.FCbEmpresa, Qt::Key_Return);
    }
    void escolherEmpresa(TfrmAcesso &j, const QString &nome)
    {
        const int i = j.FCbEmpresa->Itens().indexOf(nome);
        ASSERT_GE(i, 0);
        j.FCbEmpresa->setItemIndex(i);
    }
};

TEST(SenhaUsuario, MascaraDoTelefone)
{
    const std::pair<const char *, const char *> casos[] = {
        {"91987654321", "(91) 98765-4321"}, {"9132345678", "(91) 3234-5678"}, {"987654321", "987654321"},
        {" (91) 3234 ", "(91) 3234"},       {"", ""},
    };
    for (const auto &[de, para] : casos)
        EXPECT_EQ(TfrmAcesso::Mascarar(QString::fromUtf8(de)), QString::fromUtf8(para)) << de;
    EXPECT_EQ(TfrmAcesso::TextoUmaLinha(QStringLiteral("  a\r\n\tb   c ")), QStringLiteral("a b c"));
    EXPECT_EQ(TfrmAcesso::TextoDuracao(1250), QStringLiteral("1,3 s"));
    EXPECT_EQ(TfrmAcesso::TextoDuracao(300), QStringLiteral("0,3 s"));
    EXPECT_TRUE(TfrmAcesso::EtapaLenta(5000));
    EXPECT_FALSE(TfrmAcesso::EtapaLenta(4999));
}

TEST_F(LoginTest, HashedPasswordIsComparedExactlyAsTyped)
{
    usuario(1, QStringLiteral("admin"), QStringLiteral("Segredo1"), true);
    const QString guardada = senhaGuardada(1);
    ASSERT_TRUE(senha::EhHash(guardada));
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

    EXPECT_TRUE(TSenhaUsuario::Confere(2, antiga, QStringLiteral("abc123")));
    const QString nova = senhaGuardada(2);
    EXPECT_TRUE(senha::EhHash(nova));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT SENHA_CASO FROM USUARIOS WHERE CODIGO = 2")).toString(), QStringLiteral("S"));
    EXPECT_TRUE(TSenhaUsuario::Confere(2, nova, QStringLiteral("abc123")));
    EXPECT_FALSE(TSenhaUsuario::Confere(2, nova, QStringLiteral("ABC123"))) << "exact case once hashed";
}

TEST_F(LoginTest, OldCaseSensitivePasswordNeedsTheExactCase)
{
    usuarioAntigo(3, QStringLiteral("novo"), QStringLiteral("Abc"), true);
    const QString antiga = senhaGuardada(3);
    EXPECT_FALSE(TSenhaUsuario::Confere(3, antiga, QStringLiteral("abc")));
    EXPECT_FALSE(TSenhaUsuario::Confere(3, antiga, QStringLiteral("ABC")));
    EXPECT_TRUE(TSenhaUsuario::Confere(3, antiga, QStringLiteral("Abc")));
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
    escolherEmpresa(j, QStringLiteral("BETA"));

    entrarPeloTeclado(j, QStringLiteral("segredo1"));
    EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("Senha incorreta!")));
    EXPECT_TRUE(j.edtsenha->text().isEmpty()) << "the password is cleared";
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), j.edtsenha) << "the caret is back in the password";
    EXPECT_FALSE(j.fechar);
    EXPECT_EQ(dados->idUsuario, 0) << "a wrong password leaves the session untouched";
    EXPECT_TRUE(dados->vUsuario.isEmpty());

    TDialogo::LimparPedidos();
    entrarPeloTeclado(j, QStringLiteral("Segredo1"));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(j.fechar);
    EXPECT_EQ(dados->idUsuario, 1);
    EXPECT_EQ(dados->vUsuario, QStringLiteral("admin"));
    EXPECT_TRUE(dados->eSupervisor);
    EXPECT_EQ(dados->idEmpresa, 2);
    EXPECT_EQ(dados->qryEmpresa.Inteiro(QStringLiteral("CODIGO")), 2) << "the company query stands on the chosen company";
    // The session's log lines carry the chosen company, the login line included.
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("u=1 e=2 t=") + TDados::Getcomputer() + QStringLiteral(" | Login | usuario admin")))
        << lerLog(QStringLiteral("Acesso")).toStdString();
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("| senha incorreta | usuario admin")));
    EXPECT_FALSE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("Segredo1")));

    // The back office keeps the window as its loading display.
    EXPECT_TRUE(j.FCarregando);
    EXPECT_TRUE(j.isVisible());
    EXPECT_EQ(j.FEtapas[0], eeConcluida);
    EXPECT_EQ(j.FEtapas[1], eeAndamento);
    EXPECT_EQ(j.Subtitulo(), QStringLiteral("admin · BETA"));
    j.FCarregando = false; // released by the test, not by EncerrarCarregamento
}

TEST_F(LoginTest, MissingUserAndUnknownLogin)
{
    empresa(1, QStringLiteral("ALFA"));
    {
        TfrmAcesso j;
        mostrar(j);
        QTest::keyClick(j.FCbEmpresa, Qt::Key_Return);
        EXPECT_TRUE(pediu(QStringLiteral("Falta preencher"), QStringLiteral("Informe o usuário")));
    }
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    TfrmAcesso j;
    mostrar(j);
    // the user is deactivated after the list was read
    c().execute(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'N'"));
    c().commit();
    entrarPeloTeclado(j, QStringLiteral("s"));
    EXPECT_TRUE(pediu(QStringLiteral("Nada encontrado"), QStringLiteral("Usuário não encontrado!")));
    EXPECT_EQ(dados->idUsuario, 0);
}

TEST_F(LoginTest, CheckoutRefusesUserWithoutTheCheckoutRightAndAnUnregisteredTerminal)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    dados->vOrvalen = false;
    {
        TfrmAcesso j;
        mostrar(j);
        entrarPeloTeclado(j, QStringLiteral("s"));
        EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("Usuário não é caixa!")));
        EXPECT_TRUE(dados->vFechaPrograma);
        EXPECT_FALSE(j.FCarregando);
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
    j.Tag = 2;
    mostrar(j);
    entrarPeloTeclado(j, QStringLiteral("s"));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_FALSE(dados->vFechaPrograma);
    EXPECT_TRUE(j.fechar);
    EXPECT_FALSE(j.FCarregando) << "no loading face outside the back office";
}

TEST_F(LoginTest, ModalLoginEndsWhenTheUserLogsIn)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    dados->vOrvalen = false;
    direitoCaixa(1, QStringLiteral("S"));
    terminal();
    TfrmAcesso j;
    QTimer::singleShot(50, &j, [&] { entrarPeloTeclado(j, QStringLiteral("s")); });
    j.MostrarModal();
    EXPECT_TRUE(j.fechar);
    EXPECT_FALSE(j.isVisible());
    EXPECT_EQ(dados->idUsuario, 1);
}

TEST_F(LoginTest, EscLeavesTheProgram)
{
    TfrmAcesso j;
    mostrar(j);
    QTest::keyClick(j.FCbUsuario, Qt::Key_Escape);
    EXPECT_TRUE(j.fechar);
    EXPECT_TRUE(dados->vFechaPrograma);
}

TEST_F(LoginTest, LoadingStepsTheirTimingsAndTheSlowStep)
{
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    terminal();
    dados->vOrvalen = true;
    {
        QSettings ini(pasta + QStringLiteral("/Acesso.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("ABERTURA/") + TDados::Getcomputer(), 7000);
    }
    qint64 agora = 1000000;
    TfrmAcesso::Relogio = [&agora] { return agora; };
    QPointer<TfrmAcesso> j = new TfrmAcesso;
    mostrar(*j);
    entrarPeloTeclado(*j, QStringLiteral("s"));
    ASSERT_TRUE(j->FCarregando);
    EXPECT_EQ(j->FAnteriorMs, 7000);
    agora += 4999;
    j->EtapaCarregamento(3);
    j->DetalheCarregamento(QStringLiteral("registrando o terminal"));
    EXPECT_EQ(j->FDuracao[1], 4999);
    EXPECT_EQ(j->FEtapas[1], eeConcluida);
    EXPECT_EQ(j->FEtapas[2], eeAndamento);
    EXPECT_EQ(j->FEtapas[3], eePendente);
    EXPECT_EQ(j->FDetalhe, QStringLiteral("registrando o terminal"));
    agora += 5000;
    j->EtapaCarregamento(4);
    agora += 100;
    j->EncerrarCarregamento();
    TfrmAcesso::Relogio = [] { return QDateTime::currentMSecsSinceEpoch(); };
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(j.isNull()) << "the window is released";

    const QString log = lerLog(QStringLiteral("Acesso"));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | etapa 2 Permissões e menus do usuário | 4999 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | etapa 3 Empresa, terminal e avisos | 5000 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | abertura completa | 10099 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | abertura anterior | 7000 ms | diferenca 3099 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("abertura lenta | Empresa, terminal e avisos | 5000 ms")));
    EXPECT_FALSE(log.contains(QStringLiteral("abertura lenta | Permissões")));
    QSettings ini(pasta + QStringLiteral("/Acesso.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("ABERTURA/") + TDados::Getcomputer()).toInt(), 10099);
}

TEST_F(LoginTest, UpdateFaceListsFailuresAndWaitsForEnterOnErrors)
{
    TfrmAcesso j;
    mostrar(j);
    j.MigIniciar(4);
    j.MigPasso(1, 4, QStringLiteral("Tabela X"));
    EXPECT_EQ(j.LinhasAtualizacao()[0].Texto, QStringLiteral("Atualização 1 de 4"));
    j.MigMensagem(QStringLiteral("INFO"), QStringLiteral("ignorada"));
    for (int i = 1; i <= 9; ++i)
        j.MigMensagem(QStringLiteral("AVISO"), QStringLiteral("aviso\r\n  %1").arg(i));
    auto linhas = j.LinhasAtualizacao();
    QStringList textos;
    for (const auto &l : linhas)
        textos << l.Texto;
    EXPECT_TRUE(textos.contains(QStringLiteral("9 aviso(s) - nada deixou de ser aplicado:")));
    EXPECT_TRUE(textos.contains(QStringLiteral("aviso 6")));
    EXPECT_FALSE(textos.contains(QStringLiteral("aviso 7")));
    EXPECT_TRUE(textos.contains(QStringLiteral("e mais 3 - veja o relatório (F9)")));
    j.MigConcluir(0, 9); // warnings only: no wait
    EXPECT_EQ(j.Titulo(), QStringLiteral("Preparando o sistema"));
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("9 aviso(s) na atualizacao do banco - nenhum erro")));

    j.MigMensagem(QStringLiteral("ERRO"), QStringLiteral("unsuccessful metadata update\nTABLE PRODUTO\ntoo many versions"));
    EXPECT_TRUE(j.FMigCompactar);
    EXPECT_EQ(j.FMigTabelaCheia, QStringLiteral("PRODUTO"));
    QStringList visto;
    QString titulo;
    QTimer::singleShot(100, &j, [&] {
        visto = j.Atalhos();
        titulo = j.Titulo();
        textos.clear();
        for (const auto &l : j.LinhasAtualizacao())
            textos << l.Texto;
        QTest::keyClick(&j, Qt::Key_Return);
    });
    j.MigConcluir(1, 9);
    EXPECT_EQ(visto, (QStringList{QStringLiteral("Enter|continuar"), QStringLiteral("F10|compactar"), QStringLiteral("F9|relatório")}));
    EXPECT_EQ(titulo, QStringLiteral("Atualização incompleta"));
    EXPECT_TRUE(textos.contains(QStringLiteral("1 falha(s) nesta atualização:")));
    EXPECT_TRUE(std::any_of(textos.begin(), textos.end(), [](const QString &t) { return t.startsWith(QStringLiteral("Esta base atingiu o limite")); }));
    EXPECT_FALSE(j.FEsperaConfirmar);
    EXPECT_EQ(j.FModo, mpAtualizacao);
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("1 erro(s) e 9 aviso(s) na atualizacao do banco")));
}

TEST_F(LoginTest, AtualizarBancoShowsTheWindowOnlyWhenSomethingIsPending)
{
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
    EXPECT_EQ(j->FMigTotal, 1);
    EXPECT_EQ(j->FMigAtual, 1);
    EXPECT_EQ(j->Titulo(), QStringLiteral("Preparando o sistema"));
    EXPECT_FALSE(TfrmExecute::TemObservador()) << "the callbacks are cleared";
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM IDIOMAS WHERE CODIGO = 99")).toInt(), 1);
    const QString log = lerLog(QStringLiteral("Atualizacao"));
    EXPECT_TRUE(log.contains(QStringLiteral("inicio | 1 migracao(oes) pendente(s)")));
    EXPECT_TRUE(log.contains(QStringLiteral("fim | banco atualizado")));

    // The same window becomes the login.
    empresa(1, QStringLiteral("ALFA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("s"), true);
    j->PrepararParaLogin();
    EXPECT_EQ(j->FModo, mpAbertura);
    EXPECT_EQ(j->FCbUsuario->Itens(), QStringList{QStringLiteral("admin")}) << "lists read again for a database made meanwhile";
    EXPECT_EQ(j->FCbEmpresa->Itens(), QStringList{QStringLiteral("ALFA")});
}

} // namespace

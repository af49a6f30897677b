/*
 * Drives the authorisation dialog over a test database in its two modes: with maSupervisor an
 * active supervisor's password releases an action, with maOperador the locked session's own user
 * takes the checkout back. Tests that go through Autorizar queue their keystrokes on a timer
 * first, because the call blocks until the dialog closes; the others build the dialog and call
 * Liberar or send keys to its fields. The list is filled on construction, so users, tills and
 * company settings must be in place before that. Outcomes are read from the shared dados, the
 * dialog's fields and the Supervisor log.
 */
#include "Apoio.h"

#include "core/access/ui/Supervisor.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

using namespace login_teste;

namespace {

class SupervisorTest : public ComBanco {
protected:
    void SetUp() override
    {
        ComBanco::SetUp();
        empresa(1, QStringLiteral("ALFA"));
        usuario(1, QStringLiteral("chefe"), QStringLiteral("Chefe9"), true);
        usuario(2, QStringLiteral("caixa1"), QStringLiteral("um"), false);
        usuario(3, QStringLiteral("caixa2"), QStringLiteral("dois"), false);
        dados->idUsuario = 2;
        dados->vUsuario = QStringLiteral("caixa1");
    }
    // Answers the open authorisation dialog by typing each password and pressing Enter.
    void responderComSenhas(const QStringList &senhas)
    {
        // Has to be called before Autorizar, which blocks in the dialog's own event loop; the
        // timer then fires inside that loop. The passwords are captured by copy because this
        // function has returned by then.
        QTimer::singleShot(50, [senhas] {
            auto *f = qobject_cast<TFrmSupervisor *>(QApplication::activeModalWidget());
            ASSERT_NE(f, nullptr);
            for (const QString &s : senhas) {
                // The dialog hides once a password is accepted, so passwords left over are not
                // typed into it.
                if (!f->isVisible())
                    break;
                // Typing replaces the selection; without it a password would be added to what the
                // field still holds.
                f->FSenha->selectAll();
                QTest::keyClicks(f->FSenha, s);
                QTest::keyClick(f->FSenha, Qt::Key_Return);
            }
        });
    }
};

TEST_F(SupervisorTest, SingleSupervisorIsPreselectedAndReleasesTheAction)
{
    dados->idSupervisorAutorizou = 99;
    dados->vAutorizar = true;
    responderComSenhas({QStringLiteral("Chefe9")});
    EXPECT_TRUE(TFrmSupervisor::Autorizar(QStringLiteral("Desconto acima do permitido")));
    EXPECT_TRUE(dados->vAutorizar);
    EXPECT_EQ(dados->idSupervisorAutorizou, 1);
    EXPECT_TRUE(lerLog(QStringLiteral("Supervisor"))
                    .contains(QStringLiteral("| autorizado | quem=chefe motivo=Desconto acima do permitido pediu=caixa1")));

    // Created but not run: the list is filled by the constructor, and a single supervisor is
    // selected at once.
    TFrmSupervisor f(nullptr, QString(), maSupervisor);
    EXPECT_EQ(dados->idSupervisorAutorizou, 0) << "cleared when a dialog is created";
    EXPECT_EQ(f.FCombo->ItemIndex(), 0);
    EXPECT_EQ(f.FCombo->Texto(), QStringLiteral("chefe"));
}

TEST_F(SupervisorTest, ThreeRefusedPasswordsCancelAndSaySo)
{
    QStringList erros;
    // Written out instead of using responderComSenhas because the error text has to be read
    // between attempts. The list may be held by reference, as Autorizar returns only after the
    // dialog has closed.
    QTimer::singleShot(50, [&erros] {
        auto *f = qobject_cast<TFrmSupervisor *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 3; ++i) {
            f->FSenha->selectAll();
            QTest::keyClicks(f->FSenha, QStringLiteral("chefe9")); // wrong case
            QTest::keyClick(f->FSenha, Qt::Key_Return);
            // The third refusal closes the dialog and is told by a separate message, so just the
            // first two leave a text to read.
            if (i < 2)
                erros << f->TextoErro();
        }
    });
    EXPECT_FALSE(TFrmSupervisor::Autorizar(QStringLiteral("Cancelar venda")));
    EXPECT_FALSE(dados->vAutorizar);
    EXPECT_EQ(dados->idSupervisorAutorizou, 0);
    EXPECT_EQ(erros, (QStringList{QStringLiteral("Senha inválida para chefe. Tentativa 1 de 3."),
                                  QStringLiteral("Senha inválida para chefe. Tentativa 2 de 3.")}));
    EXPECT_TRUE(pediu(QStringLiteral("Autorização não concedida"),
                      QStringLiteral("A senha foi recusada 3 vezes. A operação segue sem autorização.")));
    const QString log = lerLog(QStringLiteral("Supervisor"));
    EXPECT_TRUE(log.contains(QStringLiteral("senha recusada | quem=chefe tentativa=3 motivo=Cancelar venda pediu=caixa1")));
    EXPECT_TRUE(log.contains(QStringLiteral("autorizacao abandonada | 3 senhas recusadas para chefe")));
}

TEST_F(SupervisorTest, ChoiceAndPasswordAreRequiredAndOnlyActiveSupervisorsAreListed)
{
    usuario(4, QStringLiteral("gerente"), QStringLiteral("g"), true);
    usuario(5, QStringLiteral("antigo"), QStringLiteral("a"), true, false);
    TFrmSupervisor f(nullptr, QString(), maSupervisor);
    EXPECT_EQ(f.FCombo->Itens(), (QStringList{QStringLiteral("chefe"), QStringLiteral("gerente")}));
    EXPECT_EQ(f.FCombo->ItemIndex(), -1) << "several: nothing selected";
    f.Liberar();
    EXPECT_EQ(f.TextoErro(), QStringLiteral("Escolha o supervisor."));
    f.FCombo->setItemIndex(1);
    // Spaces count as no password, and neither refusal here uses up one of the three attempts.
    f.FSenha->setText(QStringLiteral("   "));
    f.Liberar();
    EXPECT_EQ(f.TextoErro(), QStringLiteral("Digite a senha."));
    EXPECT_EQ(f.Tentativas(), 0);

    // The database keeps one active supervisor: demoting both is refused at the last one.
    EXPECT_ANY_THROW(c().execute(QStringLiteral("UPDATE USUARIOS SET SUPERVISOR = 'N' WHERE CODIGO IN (1, 4)")));
    c().rollback();
}

// A database whose users are only operators and an inactive supervisor (as an older one may be):
// nobody is listed, and a caixa user's own password does not release a supervisor action.
class SemSupervisorTest : public ComBanco {};

TEST_F(SemSupervisorTest, NoActiveSupervisorListsNobody)
{
    // Based on ComBanco directly, since the set-up of SupervisorTest would add an active
    // supervisor.
    empresa(1, QStringLiteral("ALFA"));
    usuario(2, QStringLiteral("caixa1"), QStringLiteral("um"), false);
    usuario(5, QStringLiteral("antigo"), QStringLiteral("a"), true, false);
    dados->idUsuario = 2;
    TFrmSupervisor vazio(nullptr, QString(), maSupervisor);
    EXPECT_TRUE(vazio.FCombo->Itens().isEmpty());
    EXPECT_EQ(vazio.TextoErro(), QStringLiteral("Nenhum supervisor ativo cadastrado."));
}

TEST_F(SupervisorTest, PickingASupervisorMovesToThePassword)
{
    usuario(4, QStringLiteral("gerente"), QStringLiteral("g"), true);
    TFrmSupervisor f(nullptr, QString(), maSupervisor);
    f.show();
    f.activateWindow();
    // A widget has keyboard focus only in the active window, so the focus check below means
    // nothing until activation is confirmed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.FCombo->setFocus();
    f.FCombo->Abrir();
    ASSERT_TRUE(f.FCombo->Aberto());
    f.FCombo->Lista()->setCurrentRow(1);
    // Sent to the list, not to the dialog: this Enter must end with the choice and not also count
    // as a release with an empty password.
    QTest::keyClick(f.FCombo->Lista(), Qt::Key_Return);
    EXPECT_EQ(f.FCombo->Texto(), QStringLiteral("gerente"));
    EXPECT_FALSE(f.FCombo->Aberto());
    EXPECT_TRUE(f.FSenha->hasFocus()) << "the caret waits in the password";
    EXPECT_FALSE(f.isHidden()) << "the pick does not release or close the dialog";
}

TEST_F(SupervisorTest, ReasonEnlargesTheWindow)
{
    TFrmSupervisor sem(nullptr, QString(), maSupervisor);
    TFrmSupervisor com(nullptr, QStringLiteral("Linha um\nLinha dois\nLinha três"), maSupervisor);
    // Without a reason the height is 336. Three lines must add more than 54, so the second dialog
    // is taller than 390.
    EXPECT_EQ(sem.height(), 90 + 246);
    EXPECT_GT(com.height(), sem.height() + 54);
    EXPECT_EQ(sem.windowTitle(), QStringLiteral("Autorização do supervisor"));
}

TEST_F(SupervisorTest, OperatorModeOnlyTheLockedSessionsUserTakesTheCheckoutBack)
{
    caixaAberto(10, 2);
    caixaAberto(11, 2); // two open tills: listed twice
    caixaAberto(12, 3); // another operator with a till open elsewhere
    TFrmSupervisor f(nullptr, QStringLiteral("O caixa foi bloqueado por inatividade."), maOperador);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Retomar o caixa"));
    EXPECT_EQ(f.FCombo->Itens(), (QStringList{QStringLiteral("caixa1"), QStringLiteral("caixa1")}));
    EXPECT_EQ(f.BotaoCancelar()->text(), QStringLiteral("Cancelar"));
    f.FCombo->setItemIndex(0);
    // Correct for caixa2, who also has an open till, but not for the session's caixa1. After the
    // refusal the same dialog still accepts the right password.
    f.FSenha->setText(QStringLiteral("dois"));
    f.Liberar();
    EXPECT_FALSE(f.FAutorizou) << "another operator's password does not unlock";
    f.FSenha->setText(QStringLiteral("um"));
    f.Liberar();
    EXPECT_TRUE(f.FAutorizou);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(dados->idUsuario, 2) << "the session stays the locked user's";

    // A session whose user has no open till: nobody can take it back.
    dados->idUsuario = 1;
    TFrmSupervisor sem(nullptr, QString(), maOperador);
    EXPECT_TRUE(sem.FCombo->Itens().isEmpty());
    EXPECT_EQ(sem.TextoErro(), QStringLiteral("Nenhum caixa aberto neste terminal."));
}

TEST_F(SupervisorTest, OperatorModeEscEndsTheProgramWhenTheCompanyLocksOnInactivity)
{
    caixaAberto(10, 2);
    {
        TFrmSupervisor f(nullptr, QString(), maOperador);
        QTest::keyClick(f.FSenha, Qt::Key_Escape);
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_FALSE(dados->vAutorizar);
        EXPECT_FALSE(dados->vFechaPrograma) << "without the company's lock Esc only closes";
    }
    c().execute(QStringLiteral("UPDATE EMPRESA SET BLOQUEIO_INATIVIDADE = 'S'"));
    c().commit();
    // The open query still holds the old row, so it is closed and reopened before the dialog is
    // built; the dialog's button text already depends on the setting.
    dados->qryEmpresa.Fechar();
    dados->qryEmpresa.Abrir();
    TFrmSupervisor f(nullptr, QString(), maOperador);
    EXPECT_EQ(f.BotaoCancelar()->text(), QStringLiteral("Sair do sistema"));
    QTest::keyClick(f.FSenha, Qt::Key_Escape);
    EXPECT_TRUE(dados->vFechaPrograma);
    EXPECT_TRUE(lerLog(QStringLiteral("Supervisor")).contains(QStringLiteral("saiu no bloqueio de inatividade | usuario=caixa1")));
}

} // namespace

// The users screen over its rules: the first-user mode makes an active supervisor with the
// profile boxes locked, a short password is refused on the error line, and the password
// change refuses a short one too.
#include "tests/core/access/Apoio.h"

#include "core/access/SenhaProtegida.h"
#include "core/access/ui/TelasUsuarios.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace login_teste;

namespace {
class TelasUsuarios : public ComBanco {};
} // namespace

TEST_F(TelasUsuarios, FirstUserIsAnActiveSupervisorAndTheRuleHolds)
{
    // The second argument turns on the first-user mode. No user is inserted beforehand, and the
    // saved one is looked up as code 1 at the end.
    TFrmUsuarios f(*dados, true);
    EXPECT_TRUE(f.ckSupervisor->isChecked());
    EXPECT_FALSE(f.ckSupervisor->isEnabled());
    EXPECT_FALSE(f.ckAtivo->isEnabled());
    f.edtLogin->setText(QStringLiteral("CHEFE"));
    f.edtSenha->setText(QStringLiteral("abc"));
    f.edtRepete->setText(QStringLiteral("abc"));
    EXPECT_FALSE(f.Gravar());
    // This form shows the refusal on its own label and stays usable, so the same object is
    // corrected and saved below.
    EXPECT_EQ(QStringLiteral("A senha precisa ter pelo menos 4 caracteres."), f.lbErro->text());
    f.edtSenha->setText(QStringLiteral("senha123456"));
    f.edtRepete->setText(QStringLiteral("senha123456"));
    // Queued before the save, because the reply must be waiting when the dialog opens.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_TRUE(f.Gravar());
    EXPECT_EQ(1, c().scalar(QStringLiteral("SELECT COUNT(*) FROM USUARIOS WHERE LOGIN = 'CHEFE' AND SUPERVISOR = 'S' AND ATIVO = 'S'")).toInt());
    EXPECT_TRUE(senha::EhHash(senhaGuardada(1)));
}

TEST_F(TelasUsuarios, PasswordChangeRefusesAShortPassword)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    dados->idUsuario = 1;
    TFrmTrocaSenha f(*dados);
    // Edit1 takes the current password, Edit2 the new one and Edit3 its repetition.
    f.Edit1->setText(QStringLiteral("senha1"));
    f.Edit2->setText(QStringLiteral("abc"));
    f.Edit3->setText(QStringLiteral("abc"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(f.Gravar());
    // Here the refusal comes as a dialog, which uses up the queued reply.
    EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("A senha precisa ter pelo menos 4 caracteres.")));
    // Edit1 still holds the current password, so correcting the other two is enough.
    f.Edit2->setText(QStringLiteral("nova1234"));
    f.Edit3->setText(QStringLiteral("nova1234"));
    EXPECT_TRUE(f.Gravar());
    EXPECT_TRUE(senha::Verificar(QStringLiteral("nova1234"), senhaGuardada(1)));
}

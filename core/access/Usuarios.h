#pragma once
// The rules of the users screen and the password change, without the windows: the one password
// rule, the save's checks in their order, the login that must not repeat, the last active
// supervisor that never leaves, the movements that turn a deletion into an inactivation, and
// the audit of each change. Passwords are stored only as core's salted hash.

#include <QString>
#include <QStringList>

class TDados;

namespace usuarios {

// The one password rule of the users screen, the first user and the password change.
constexpr int TAMANHO_MINIMO_SENHA = 4;
// Empty when the password may be stored; otherwise the refusal.
QString ConferirSenha(const QString &senha, const QString &repetida);

// "a", "a e b", "a, b e c".
QString JuntarRotulos(const QStringList &rotulos);

// The places that hold the user's code, in the link table's order; a check that fails counts
// as a link (its label is named) and is logged.
QStringList Movimentos(TDados &d, int usuario);

// Another user has this login, ignoring case and blanks around.
bool LoginEmUso(TDados &d, const QString &login, int codigo);

// The active supervisors other than `codigo`.
int OutrosSupervisoresAtivos(TDados &d, int codigo);

struct Edicao {
    int codigo = 0;            // 0: a new user
    QString login;
    QString senha, repetida;   // both empty on an edit: the stored password stays
    QString senhaApp;          // empty on an edit: stays
    int vendedor = 0;
    bool supervisor = false, ativo = true;
    int copiarDe = 0;          // rights copied from this user (0: none)
    bool copiar = false;       // the copy box is ticked
};

struct Resultado {
    bool gravou = false;
    QString erro;              // the error line
    QString foco;              // "LOGIN", "SENHA", "REPETIDA", "SUPERVISOR", "ATIVO"
    int codigo = 0;
};

// Save of the users screen (F10). `primeiroUsuario`: the first-user mode (an active supervisor).
Resultado Gravar(TDados &d, const Edicao &e, bool primeiroUsuario = false);

// Copies the rights of `origem` to `destino` (nothing when 0 or the same), audited.
void CopiarPermissoes(TDados &d, int origem, int destino);

// F4: the refusals, the movements (then the offer to inactivate) or the deletion. True when
// the user was deleted or inactivated.
bool Excluir(TDados &d, int codigo);

// The password change of the logged-in user: true when stored.
bool TrocarSenha(TDados &d, const QString &atual, const QString &nova, const QString &confirmada);

} // namespace usuarios

namespace permissoes {

// The four rights of a screen, as PEMISSOES names them.
extern const char *const kColunas[4];   // VISUALIZAR, INCLUIR, EDITAR, EXCLUIR

// The users and rights screens open only for a supervisor, or after a supervisor's
// authorisation (the first-user mode aside).
bool PodeAbrir(TDados &d, const QString &motivo);

// A click on a right: "S" becomes "N", anything else "S"; committed and audited. Answers the new
// value.
QString Alternar(TDados &d, int usuario, int tela, const QString &coluna);

// The column box: every row of the user on the tab (`pai` < 0: all tabs) gets the right.
void MarcarColuna(TDados &d, int usuario, int pai, const QString &coluna, bool marcar);

} // namespace permissoes

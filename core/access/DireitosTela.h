#pragma once
// The logged-in user's rights on one screen, read through TDados::Habilitacoes: screens keep
// this and ask it before each action, so a button the user may not see has a key that does
// nothing too.

#include <QString>

class TDados;

struct TDireitosTela {
    bool visualizar = false;
    bool incluir = false;
    bool editar = false;
    bool excluir = false;
};

// The rights of the screen whose key (menu item) and form name are given (PEMISSOES).
TDireitosTela LerDireitosTela(TDados &dados, const QString &aMenu, const QString &aForm);

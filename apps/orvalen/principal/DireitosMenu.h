#pragma once
// The screen table TELAS kept in step with the main menu at every login, the current user's
// rights applied to the menu, and "Ajusta Menu", which removes screens no longer in the menu.
// The menu is any widget whose actions are the top menus (a QMenuBar); an item's name is its
// QAction's objectName.

#include <QHash>
#include <QString>

class QWidget;
namespace db {
class Connection;
}

class TDireitosMenu {
public:
    TDireitosMenu() = delete;

    // Each character of "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ" becomes the one at its position of
    // "aaeouaoaeioucuAAEOUAOAEIOUCU"; everything else passes unchanged.
    static QString TirarAcentos(const QString &Texto);

    // Writes every item of the menu to TELAS, level by level (0 top menus, then 1, 2, 3), each
    // level in menu order: a row found by the exact name is written again with its own code
    // (its FLAG untouched); a new one gets the next code and FLAG 'S'. Separators are never
    // written. Each row is committed; a failure raises with the database's message.
    static void InsereTela(db::Connection &Conexao, QWidget *Menu);

    // TELA -> VISUALIZAR of the user's rights rows.
    static QHash<QString, QString> DireitosDoUsuario(db::Connection &Conexao, int Usuario);
    // Hides every top menu the user has a row for, disables every lower item.
    static void DesabilitaMenus(QWidget *Menu, const QHash<QString, QString> &Direitos);
    // Top menus: no row hidden, VISUALIZAR 'S' shown, other rows left as they are. Lower
    // items: no row disabled, 'S' enabled, other rows left as they are.
    static void HabilitaMenus(QWidget *Menu, const QHash<QString, QString> &Direitos);
    // The pair, for the current user.
    static void AplicarDireitos(db::Connection &Conexao, int Usuario, QWidget *Menu);

    // Marks the rows of the menu's items with '*', deletes the rows whose FLAG is not '*'
    // (a NULL FLAG is not different from '*' in SQL and stays), then sets every FLAG to 'S'.
    static void AjustaMenu(db::Connection &Conexao, QWidget *Menu);
};

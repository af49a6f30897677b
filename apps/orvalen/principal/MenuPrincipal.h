#pragma once
// The back office's main menu as data: every item with its component name (the screen's key in
// TELAS and in the users' rights), caption, parent, the screen class it opens and how (modal,
// tab, or a routine of the main window). The menu bar, the side menu, the rights and the screen
// opening all read this one table.

#include <QString>
#include <vector>

class QMenuBar;
class QWidget;

enum class TModoAbertura {
    Submenu,   // a top menu or a submenu: opens nothing
    Modal,     // created, shown modally, released
    Aba,       // created once, shown as a tab of the main window
    Especial,  // the sale screen (MnVuk, MnDelivery, MnRestaurante) or the e-mail of the SPED file
    Relatorio, // a report template over a query of the main window
    Comando,   // a routine of the main window or of the data module
    Programa   // starts an outside program or the training link
};

struct TItemMenu {
    const char *Nome;    // component name, e.g. "MnContasReceber"
    const char *Legenda; // UTF-8 caption
    const char *Pai;     // parent item ("" for a top menu)
    const char *Classe;  // screen class for Modal and Aba ("" otherwise)
    TModoAbertura Modo;
    // Rights key the item stores before opening: "=" its own name, "" none in the design,
    // another name where the item shares a screen's rights.
    const char *AMenu;
    int Tag;             // Tag given to the screen (0 none)
    const char *Ajuste;  // caption of the screen, or the report kind ("vtipo") of TFrmParametros

    QString NomeQ() const { return QString::fromUtf8(Nome); }
    QString LegendaQ() const { return QString::fromUtf8(Legenda); }
    QString PaiQ() const { return QString::fromUtf8(Pai); }
    QString ClasseQ() const { return QString::fromUtf8(Classe); }
    QString AjusteQ() const { return QString::fromUtf8(Ajuste); }
    // The key the opened screen reads its rights with: always explicit, never what another
    // screen left behind. Items without a key in the design pass their own name.
    QString ChaveDireitos() const;
};

// Every item in menu order (top menus, their items, submenus and the items under them).
const std::vector<TItemMenu> &TabelaMenuPrincipal();
// The row of an item by its exact name, or null.
const TItemMenu *ItemDoMenu(const QString &Nome);
// The eleven top menus in order.
std::vector<const TItemMenu *> MenusDoTopo();

// Builds the menu bar from the table: each item is a QAction named after the item (its
// objectName), submenus are QMenus whose menuAction carries the submenu's name. Separators
// go between the groups of each top menu.
QMenuBar *MontarMenuPrincipal(QWidget *Dono);

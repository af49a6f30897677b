#pragma once
// The main menu as the side menu and the menu bar see it: a tree of QActions, the top level
// being the actions of a QMenuBar or QMenu, an item's sub-items the actions of its menu().
// An item's name is its objectName; "-" as caption or a separator action is a separator.

#include <QList>
#include <QString>

class QAction;
class QWidget;

QList<QAction *> ItensDoTopo(const QWidget *menu);
QList<QAction *> SubItens(const QAction *item);
bool TemSubItens(const QAction *item);
bool EhSeparador(const QAction *item);
// Caption without the accelerator mark ("&&" stays one "&").
QString LegendaSemAtalho(const QAction *item);
// The top-level item an item belongs to (itself for a top-level item), null when not in the menu.
QAction *MenuDoTopo(const QWidget *menu, QAction *item);
// Caption of the item's top-level menu, without the accelerator mark; "" for a top-level item.
QString GrupoDoItem(const QWidget *menu, QAction *item);
// Depth-first search by name, ignoring case.
QAction *ItemPorNome(const QWidget *menu, const QString &nome);

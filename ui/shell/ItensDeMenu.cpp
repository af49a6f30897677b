#include "ItensDeMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

QList<QAction *> ItensDoTopo(const QWidget *menu) { return menu ? menu->actions() : QList<QAction *>(); }

QList<QAction *> SubItens(const QAction *item) {
    return (item && item->menu()) ? item->menu()->actions() : QList<QAction *>();
}

bool TemSubItens(const QAction *item) { return !SubItens(item).isEmpty(); }

bool EhSeparador(const QAction *item) {
    return item && (item->isSeparator() || item->text() == QLatin1String("-"));
}

QString LegendaSemAtalho(const QAction *item) {
    if (!item) return QString();
    const QString t = item->text();
    QString r;
    for (int i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&')) {
            if (i + 1 < t.size() && t[i + 1] == QLatin1Char('&')) {
                r += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        r += t[i];
    }
    return r;
}

static bool Contem(const QAction *raiz, const QAction *item) {
    for (QAction *a : SubItens(raiz))
        if (a == item || Contem(a, item)) return true;
    return false;
}

QAction *MenuDoTopo(const QWidget *menu, QAction *item) {
    for (QAction *t : ItensDoTopo(menu))
        if (t == item || Contem(t, item)) return t;
    return nullptr;
}

QString GrupoDoItem(const QWidget *menu, QAction *item) {
    QAction *t = MenuDoTopo(menu, item);
    if (!t || t == item) return QString();
    return LegendaSemAtalho(t);
}

static QAction *Procurar(const QList<QAction *> &itens, const QString &nome) {
    for (QAction *a : itens) {
        if (!a->objectName().isEmpty() && a->objectName().compare(nome, Qt::CaseInsensitive) == 0) return a;
        if (QAction *r = Procurar(SubItens(a), nome)) return r;
    }
    return nullptr;
}

QAction *ItemPorNome(const QWidget *menu, const QString &nome) {
    if (nome.trimmed().isEmpty()) return nullptr;
    return Procurar(ItensDoTopo(menu), nome.trimmed());
}

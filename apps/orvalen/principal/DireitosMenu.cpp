/*
 * Keeps the screen table in step with the menu and turns a user's rights rows into visible and
 * enabled flags on the menu's actions. Everything rests on one walk, itensPorNivel, which lists
 * the items breadth first with their level and top-menu position. The object name of an action is
 * the key that ties it to TELAS and, through it, to the rights. InsereTela has to run before
 * rights are read for a menu with new items, since the rights rows point to TELAS codes.
 */
#include "apps/orvalen/principal/DireitosMenu.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "ui/shell/ItensDeMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <functional>
#include <stdexcept>

namespace {

struct TItemNivel {
    QAction *Item;
    int Nivel;
    int Pai;
};

// Items level by level, each level in menu order.
std::vector<TItemNivel> itensPorNivel(QWidget *Menu)
{
    std::vector<TItemNivel> r;
    const QList<QAction *> topo = ItensDoTopo(Menu);
    std::vector<std::pair<QAction *, int>> nivel; // item, top position
    for (int i = 0; i < topo.size(); ++i)
        nivel.push_back({topo[i], i});
    // Levels 0 to 3 are walked; anything nested deeper is not listed. Each round collects the next
    // level, and a child inherits the top position of its parent, so PAI is the index of the top
    // menu and not of the direct parent.
    for (int n = 0; n <= 3 && !nivel.empty(); ++n) {
        std::vector<std::pair<QAction *, int>> proximo;
        for (auto [a, pai] : nivel) {
            r.push_back({a, n, pai});
            for (QAction *s : SubItens(a))
                proximo.push_back({s, pai});
        }
        nivel = std::move(proximo);
    }
    return r;
}

void paraCadaItem(QWidget *Menu, const std::function<void(QAction *, int)> &f)
{
    // The list is complete before the first call of f, so f may hide or disable items without
    // disturbing the walk.
    for (const TItemNivel &i : itensPorNivel(Menu))
        if (!EhSeparador(i.Item))
            f(i.Item, i.Nivel);
}

} // namespace

QString TDireitosMenu::TirarAcentos(const QString &Texto)
{
    static const QString com = QStringLiteral("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ");
    static const QString sem = QStringLiteral("aaeouaoaeioucuAAEOUAOAEIOUCU");
    QString r = Texto;
    for (QChar &c : r) {
        // Both strings have 28 characters in matching order: "ç" is at index 12, where the other
        // string has "c". The replacement is one for one, so the text keeps its length.
        const int i = com.indexOf(c);
        if (i >= 0)
            c = sem.at(i);
    }
    return r;
}

void TDireitosMenu::InsereTela(db::Connection &Conexao, QWidget *Menu)
{
    try {
        QHash<QString, int> telas;
        {
            db::Query q(Conexao);
            // The order matters when a name occurs twice: the first row read, the one with the
            // lowest code, is the one kept in the map.
            q.exec(QStringLiteral("SELECT CODIGO, TELA FROM TELAS ORDER BY CODIGO"));
            while (q.next())
                if (!telas.contains(q.field(1).asString()))
                    telas.insert(q.field(1).asString(), int(q.field(0).asInt()));
        }
        for (const TItemNivel &i : itensPorNivel(Menu)) {
            const QString nome = i.Item->objectName();
            const QString legenda = i.Item->text();
            QVariantHash p{{QStringLiteral("TELA"), nome},
                           {QStringLiteral("NIVEL"), i.Nivel},
                           {QStringLiteral("PAI"), i.Pai},
                           {QStringLiteral("NOME"), TirarAcentos(legenda).left(100)}};
            if (telas.contains(nome)) {
                p.insert(QStringLiteral("CODIGO"), telas.value(nome));
                Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NIVEL, PAI, NOME) "
                                               "VALUES (:CODIGO, :TELA, :NIVEL, :PAI, :NOME) MATCHING (CODIGO)"),
                                p);
            } else {
                if (legenda == QLatin1String("-") || i.Item->isSeparator() || nome.isEmpty())
                    continue;
                // A code another program registered a screen under meanwhile is taken afresh,
                // never written over.
                p.insert(QStringLiteral("FLAG"), QStringLiteral("S"));
                // The next code is read inside the lambda, so a repeated run works with a fresh
                // maximum instead of the code that was already taken.
                const int codigo = db::repetirSeChaveDuplicada([&] {
                    const int c = Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM TELAS")).toInt();
                    p.insert(QStringLiteral("CODIGO"), c);
                    Conexao.execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NIVEL, PAI, NOME, FLAG) "
                                                   "VALUES (:CODIGO, :TELA, :NIVEL, :PAI, :NOME, :FLAG)"),
                                    p);
                    return c;
                });
                // Remembered so that a second item with the same name updates this row instead of
                // inserting another.
                telas.insert(nome, codigo);
            }
            // Rows written before a failure stay; the rollback below undoes only the current one.
            Conexao.commit();
        }
    } catch (const db::Error &e) {
        try {
            Conexao.rollback();
        } catch (...) {
        }
        // A failing rollback is swallowed above so that the caller gets the message of the first
        // error.
        throw std::runtime_error(e.message().toStdString());
    } catch (const std::exception &e) {
        try {
            Conexao.rollback();
        } catch (...) {
        }
        throw std::runtime_error(e.what());
    }
}

QHash<QString, QString> TDireitosMenu::DireitosDoUsuario(db::Connection &Conexao, int Usuario)
{
    QHash<QString, QString> r;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT P.VISUALIZAR, T.TELA FROM PEMISSOES P LEFT JOIN TELAS T ON T.CODIGO = P.FKTELA "
                          "WHERE P.FKUSUARIO = :ID"),
           {{QStringLiteral("ID"), Usuario}});
    while (q.next()) {
        // Rows N, S, N for one screen give S: the first is inserted, S replaces it, and the last N
        // finds the name present and is ignored.
        const QString tela = q.field(1).asString();
        // With several rows for one name the one that allows wins, as a walk over the rows would.
        if (!r.contains(tela) || q.field(0).asString() == QLatin1String("S"))
            r.insert(tela, q.field(0).asString());
    }
    return r;
}

void TDireitosMenu::DesabilitaMenus(QWidget *Menu, const QHash<QString, QString> &Direitos)
{
    // First half of the pair: it puts items in the denied state, and HabilitaMenus then lifts
    // those with "S". A top menu with a row "N" is hidden here and stays hidden there.
    paraCadaItem(Menu, [&](QAction *a, int nivel) {
        if (nivel == 0) {
            if (Direitos.contains(a->objectName()))
                a->setVisible(false);
        } else {
            a->setEnabled(false);
        }
    });
}

void TDireitosMenu::HabilitaMenus(QWidget *Menu, const QHash<QString, QString> &Direitos)
{
    // On its own this pass leaves an item whose row is neither "S" nor absent in its earlier
    // state, so after a user switch it needs DesabilitaMenus before it.
    paraCadaItem(Menu, [&](QAction *a, int nivel) {
        const auto it = Direitos.constFind(a->objectName());
        if (nivel == 0) {
            if (it == Direitos.constEnd())
                a->setVisible(false);
            else if (it.value() == QLatin1String("S"))
                a->setVisible(true);
        } else {
            if (it == Direitos.constEnd())
                a->setEnabled(false);
            else if (it.value() == QLatin1String("S"))
                a->setEnabled(true);
        }
    });
}

void TDireitosMenu::AplicarDireitos(db::Connection &Conexao, int Usuario, QWidget *Menu)
{
    const QHash<QString, QString> d = DireitosDoUsuario(Conexao, Usuario);
    DesabilitaMenus(Menu, d);
    HabilitaMenus(Menu, d);
}

void TDireitosMenu::AjustaMenu(db::Connection &Conexao, QWidget *Menu)
{
    try {
        paraCadaItem(Menu, [&](QAction *a, int) {
            Conexao.execute(QStringLiteral("UPDATE TELAS SET FLAG = '*' WHERE TELA = :T"), {{QStringLiteral("T"), a->objectName()}});
        });
        // The marks are committed apart from the delete, so a rollback in a later step does not
        // remove them.
        Conexao.commit();
        Conexao.execute(QStringLiteral("delete from telas where flag<>'*'"));
        Conexao.commit();
        Conexao.execute(QStringLiteral("update telas set flag='S'"));
        Conexao.commit();
    } catch (...) {
        try {
            Conexao.rollback();
        } catch (...) {
        }
        throw;
    }
}

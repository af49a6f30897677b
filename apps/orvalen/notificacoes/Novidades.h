#pragma once
// What's new in this version: the menu items that made their debut in recent versions carry a
// "NOVO" tag for a few versions (dashboards then carry "Painel"), the item "Novidades desta
// versão" shows their count, and a window lists them and opens the chosen one.

#include <QDialog>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QScrollArea;
class QWidget;

namespace notificacoes {

enum TFeitioRelatorio { frLista, frPainel };

struct TNovidadeMenu {
    QString Item;     // object name of the menu item (QAction)
    QString Titulo;
    QString Resumo;
    QString Onde;
    QString Versao;   // debut version
    TFeitioRelatorio Feitio = frLista;
};

class TMenuNovidades {
public:
    TMenuNovidades() = delete;

    static QList<TNovidadeMenu> Catalogo();
    // Tests put another catalogue in place of this version's (empty list: back to it).
    static void DefinirCatalogo(const QList<TNovidadeMenu> &aCatalogo);

    static QString VersaoInstalada();
    static bool EhNova(const QString &aVersaoEstreia);
    static QList<TNovidadeMenu> Novas();
    static int TotalNovas();

    // The menu may be a menu bar or a menu; items are found depth-first by object name.
    static void Aplicar(QWidget *aMenu);
    static void LimparSelos(QWidget *aMenu);
    static void AjustarItemDeNovidades(QAction *aItem);

    static QAction *AcharItem(QWidget *aMenu, const QString &aNome);
    static QString SemSelo(const QString &aTexto);
};

class TFormNovidades : public QDialog {
    Q_OBJECT
public:
    explicit TFormNovidades(const QList<TNovidadeMenu> &aNovas, QWidget *parent = nullptr);
    QString Escolhido() const { return FEscolhido; }
    QScrollArea *Rolagem() const { return FRolagem; }
    void Escolher(const QString &aItem);

protected:
    void wheelEvent(QWheelEvent *e) override;

private:
    QList<TNovidadeMenu> FNovas;
    QScrollArea *FRolagem = nullptr;
    QString FEscolhido;
};

// Opens the window over aDono (the main window) and then the chosen item through its menu.
void AbrirNovidades(QWidget *aDono);
// What follows the window's choice: the item opened, or the permission message.
void AbrirNovidadeEscolhida(QWidget *aDono, const QString &aItem);

// Opens the main window's menu item (QAction) of that name as the menu would. aId, when given,
// is the notice on whose behalf it is opened (for the log).
enum TResultadoAbrir { raAberto, raSemDestino, raSemPermissao, raErro };
TResultadoAbrir AbrirItemDoMenu(QWidget *aDono, const QString &aNome, const QString &aContexto,
                                const QString &aId = QString());

} // namespace notificacoes

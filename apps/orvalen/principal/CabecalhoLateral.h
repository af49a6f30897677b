#pragma once
// The slim header of the side-menu layout: the home target "Dashboard Principal" (back to the
// home tab, the open screens stay in their tabs) and the shortcut icons of the header table.
// When the shortcuts with their labels do not fit, the header turns compact (icons without
// labels) before it hides any shortcut; then it hides the ones that do not fit from the right.
// 94 pixels stay free at the right for the notification bell.

#include "ui/Tema.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QToolButton;

// The layout arithmetic of the header shortcuts, apart from the widgets.
struct TBotaoCab {
    bool Existe = false;      // its menu item exists (the exit always does)
    int LarguraRotulo = 0;    // the label's width in the 11-pixel header font
    bool Grupo = false;       // starts a group: 10 pixels more and a separator
    bool Sair = false;        // the exit: 34 pixels, never a label
};
struct TPosicaoCab {
    bool Visivel = false;
    bool ComRotulo = false;
    int X = 0, Largura = 0, Altura = 0;
};
struct TDisposicaoCab {
    bool Compacto = false;
    std::vector<TPosicaoCab> Botoes;   // one per button given, in order
};

constexpr int kReservaDireitaCab = 94;
constexpr int kAlturaCabecalhoLateral = 56;

// Width of a shortcut with its label: the label + 14, at least 40; the exit 34.
int LarguraAtalhoCab(const TBotaoCab &b);
// All existing shortcuts with their labels: each width + 2, plus 10 per group start.
int TotalAtalhosCab(const std::vector<TBotaoCab> &botoes);
// Places the shortcuts from `inicio` in a header `largura` wide; `ligados` false hides them all.
TDisposicaoCab DisporAtalhosCab(int largura, int inicio, const std::vector<TBotaoCab> &botoes, bool ligados);
// The home target's rectangle: "Dashboard Principal" in bold 17 pixels, from (12, (h − 38) / 2)
// to (text width + 68, that + 38).
QRect RetanguloInicio(int alturaCabecalho);

// One row of the header table as the header shows it.
struct TAtalhoCab {
    QString Menu;      // empty: the exit
    char32_t Icone = 0;
    TCor Cor = 0;
    QString Rotulo;
    bool Grupo = false;
};

class TCabecalhoLateral : public QWidget {
    Q_OBJECT
public:
    // `item` finds a menu item by name (null when the program has none).
    TCabecalhoLateral(const std::vector<TAtalhoCab> &tabela, std::function<QAction *(const QString &)> item,
                      QWidget *parent = nullptr);

    // Enables each shortcut by its menu item and writes its hint; lays them out.
    void MontarAtalhosCabecalho();
    void ArrumarAtalhosCabecalho();
    // The button of a row (null where its menu item does not exist).
    QToolButton *Atalho(int linha) const;
    bool Compacto() const { return FCompacto; }
    QLabel *AlvoInicio() const { return FAlvoInicio; }
    bool InicioQuente() const { return FInicioQuente; }

    // Whether the home tab is the only one (the target is then highlighted).
    std::function<bool()> NoInicio;
    // The home target was clicked.
    std::function<void()> AoIrParaInicio;
    // A shortcut was clicked (its table row; the last row is the exit).
    std::function<void(int linha)> AoAtalho;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    std::vector<TBotaoCab> botoes() const;
    std::vector<TAtalhoCab> FTabela;
    std::function<QAction *(const QString &)> FItem;
    std::vector<QToolButton *> FAtalhos;   // one slot per row, null where the item does not exist
    QLabel *FAlvoInicio = nullptr;
    bool FInicioQuente = false;
    bool FCompacto = false;
};

// The 56-pixel rail the side menu floats over when it collapses by itself: the menu keeps the
// rail's place and height, so opening it covers the screens instead of pushing them aside.
class TTrilhoLateral : public QWidget {
public:
    TTrilhoLateral(QWidget *menu, QWidget *parent);
    void Posicionar();

protected:
    void resizeEvent(QResizeEvent *) override;
    void moveEvent(QMoveEvent *) override;

private:
    QPointer<QWidget> FMenu;
};

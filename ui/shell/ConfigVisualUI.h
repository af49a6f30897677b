#pragma once
// The "Configurações Visuais" window: which home cards the company shows (tab "Cards do
// Painel") and whether the main window uses the side menu in place of the shortcut bar (tab
// "Menu Lateral"), with two previews. Nothing is saved until F2 / "F2 · Gravar"; saving makes
// the main window apply the choice at once.

#include "ui/Tema.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QScrollArea;
class QTabWidget;
class TAbasBS;
class TBotaoBS;
class TCabecalhoBS;
class TPainelBS;
class TRodapeBS;

// What the settings window needs of the main window; unbound members mean "no main window".
struct TPrincipalDoVisual {
    // The main menu's item with this object name (nullptr when there is none).
    std::function<QAction *(const QString &nome)> ItemDeMenu;
    // Shows and hides the home cards as ConfigCards says.
    std::function<void()> AplicarConfigCards;
    // Rebuilds the side menu / shortcut bar from the side-menu flags.
    std::function<void()> MontarMenuLateral;
};
extern TPrincipalDoVisual PrincipalDoVisual;

// Icon and colour of a home card by its panel name (ignoring case). False, no glyph and
// #6C757D for any other panel.
bool IdentidadeDoCard(const QString &painel, QString &glifo, TCor &cor);

class TfrmConfigVisual : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfigVisual(QWidget *parent = nullptr);

    // Creates the window, shows it modally and releases it.
    static void Executar();

    // "%d de %d card visível" / "%d de %d cards visíveis".
    static QString TextoDoSelo(int k, int n);

    // Saves and closes; false when the user declined or a card could not be saved.
    bool Gravar();
    // A click on preview 0 ("Barra de atalhos") or 1 ("Menu lateral").
    void ClicarPrevia(int tipo);
    // Rebuilds both tabs from the database (what showing the window does).
    void Montar();

    QTabWidget *pgcVisual = nullptr;
    QWidget *tsCards = nullptr;
    QWidget *tsMenu = nullptr;
    QLabel *lblAjuda = nullptr;
    QScrollArea *sbCards = nullptr;
    QLabel *lblAjudaMenu = nullptr;
    QWidget *pnlMenu = nullptr;
    TRodapeBS *pnlRodape = nullptr;
    TBotaoBS *btnGravar = nullptr;
    TBotaoBS *btnSair = nullptr;

    TCabecalhoBS *Cabecalho() const { return FCabecalho; }
    TAbasBS *Abas() const { return FAbas; }
    QString TextoSelo() const { return FTextoSelo; }
    // One box per catalogue card, in catalogue order.
    const std::vector<QCheckBox *> &Caixas() const { return FCaixas; }
    const std::vector<bool> &Permitidos() const { return FPermitidos; }
    QCheckBox *CaixaMenuLateral() const { return FMenuLateral; }
    QCheckBox *CaixaAutoRecolher() const { return FAutoRecolher; }
    QCheckBox *CaixaAtalhos() const { return FAtalhos; }
    QCheckBox *CaixaPastilhas() const { return FPastilhas; }
    TPainelBS *Previa(int tipo) const { return tipo == 0 ? FPreviaBarra : FPreviaLateral; }
    // The preview the side-menu box chooses (0 bar, 1 side menu).
    int PreviaEscolhida() const;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QWidget *EmCartao(QWidget *pagina, const std::vector<QWidget *> &controles, QWidget *cresce);
    void AjustarAjuda(QLabel *rotulo);
    void MontarCards();
    void DisporCards();
    void MontarMenu();
    void DisporMenu();
    void AtualizarSelo();
    void AtualizarMenu();
    void PintarLinha(TPainelBS *linha, QPainter &p, int i);
    void PintarPrevia(TPainelBS *previa, QPainter &p, int tipo);
    void PintarSelo(TPainelBS *cabecalho, QPainter &p);

    TCabecalhoBS *FCabecalho = nullptr;
    TAbasBS *FAbas = nullptr;
    QString FTextoSelo;
    std::vector<QCheckBox *> FCaixas;
    std::vector<bool> FPermitidos;
    std::vector<QString> FGlifos;
    std::vector<TCor> FCores;
    QCheckBox *FMenuLateral = nullptr;
    QCheckBox *FAutoRecolher = nullptr;
    QCheckBox *FAtalhos = nullptr;
    QCheckBox *FPastilhas = nullptr;
    TPainelBS *FPreviaBarra = nullptr;
    TPainelBS *FPreviaLateral = nullptr;
    QWidget *FListaCards = nullptr; // the scroll box's content
};

#pragma once
// The flat menu bar of the main window (when the side menu is off): the captions of the main
// menu's top-level items, each opening a painted drop-down with cascading sub-menus that open
// on hover after a short delay.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

class QAction;
class TBarraMenu;

class TMenuSuspenso : public QWidget {
    Q_OBJECT
public:
    struct Linha { QAction *Menu; int Y; int Altura; };
    TMenuSuspenso(TBarraMenu *aBarra, int aNivel);
    ~TMenuSuspenso() override;

    // Rows from an item's sub-items: separators never first, doubled or last.
    void Preparar(QAction *item, int idxBarra);
    const std::vector<Linha> &Linhas() const { return FLinhas; }
    int Largura() const { return FLarg; }
    int Total() const { return FTotal; }
    int Nivel() const { return FNivel; }
    int IdxBarra() const { return FIdxBarra; }
    TMenuSuspenso *Filho() const { return FFilho; }
    // Places the drop-down at a screen point on the work area of the nearest monitor and shows it.
    void Posicionar(const QPoint &pt);
    void AbrirSubmenu(int linha);
    void FecharSubmenu();
    void Fechar();
    void ClicarLinha(int linha);
    int LinhaEm(int y) const;
    // Placement rule, public for tests: the window rectangle for a point and a work area.
    static QRect Lugar(const QPoint &pt, int largura, int total, const QRect &area);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    bool event(QEvent *e) override;

private:
    void AoVoo();
    TBarraMenu *FBarra;
    int FNivel;
    int FIdxBarra = -1;
    std::vector<Linha> FLinhas;
    int FQuente = -1;
    int FAbertoEm = -1;
    QPointer<TMenuSuspenso> FFilho;
    TMenuSuspenso *FPai = nullptr;
    // The open drop-down of this chain (self or an ancestor) under a screen point.
    TMenuSuspenso *SuspensoEm(const QPoint &global);
    int FDesloc = 0;
    int FTotal = 0;
    int FLarg = 200;
    QTimer FTimerVoo;
    int FVooPara = -2;
    bool FFechando = false;
};

class TBarraMenu : public QWidget {
    Q_OBJECT
public:
    struct Item { QAction *Menu; int Esq; int Larg; };
    explicit TBarraMenu(QWidget *parent = nullptr);
    ~TBarraMenu() override;

    void Montar(QWidget *aMenu);
    void FecharTudo();
    void PopupDesativou(int aIdx);
    const std::vector<Item> &Itens();
    int Aberto() const { return FAberto; }
    int Quente() const { return FQuente; }
    TMenuSuspenso *Raiz() const { return FRaiz; }
    int ItemEm(int x);
    void ClicarItem(int i);
    void AbrirItem(int i);
    // Runs a menu item's action, logging a failure.
    static void Executar(QAction *a);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    void Medir();
    QPointer<QWidget> FMenu;
    std::vector<Item> FItens;
    int FQuente = -1;
    int FAberto = -1;
    QPointer<TMenuSuspenso> FRaiz;
    qint64 FTickFechou = 0;
    int FIdxFechou = -1;
};

/*
 * Declares the item record, the menu, the widget that shows its items and the button that fills a
 * menu from folded buttons. TMenuBS outlives its popup: the widget pointers are set only while it
 * is open, whereas the items stay until Limpar. TMioloMenuBS keeps just the highlight and the
 * scroll offset, reads the items through Itens() and reports choices back to the menu.
 */
#pragma once
// The kit's popup menu: items with optional glyphs and separators in a
// rounded card, opened next to a control or at a screen point. A chosen
// item's handler runs after the menu has closed, queued on the GUI thread.
// TBotaoMais, the "Mais" button of a responsive footer, opens one.

#include "Botoes.h"
#include "Tema.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>


class TMenuBS;

struct TItemMenuBS {
    QString Texto;
    QString Glifo;
    bool Ligado = true;
    bool Separador = false;
    std::function<void(QObject *sender)> AoClicar;
    QPointer<QObject> Dado;
    // Tells an item that was given no object from one whose object has since died, as Dado is null
    // in both cases.
    bool TemDado = false;
};

// Some sums in MenuBS.cpp are written as plain numbers that must follow these: 12 is twice
// MARGEM_MENU, 14 adds both borders, and 38 is ALT_ITEM_MENU plus MARGEM_MENU.
constexpr int ALT_ITEM_MENU = 32, ALT_SEP_MENU = 9, MARGEM_MENU = 6, RECUO_MENU = 14,
              LARG_GLIFO_MENU = 24, RAIO_MENU = 6, BORDA_MENU = 1, LARG_MENU_MIN = 160,
              LARG_MENU_MAX = 420, FOLGA_MENU = 4, CORPO_MENU = 15;

class TMioloMenuBS : public QWidget {
    Q_OBJECT
public:
    TMioloMenuBS(TMenuBS *menu, QWidget *parent);
    int Realce() const { return FRealce; }
    void PorRealce(int v);
    int Desloc() const { return FDesloc; }
    void PorDesloc(int v);
    int AlturaFila() const;
    int DeslocMaximo() const;
    int TopoDoItem(int indice) const;
    int ItemEm(int y) const;
    void GarantirVisivel(int indice);

protected:
    void paintEvent(QPaintEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    TMenuBS *FMenu;
    // Index into the menu's items, or -1 when no row is highlighted.
    int FRealce = -1;
    int FDesloc = 0;
};

class TMenuBS : public QObject {
    Q_OBJECT
public:
    explicit TMenuBS(QObject *parent = nullptr);
    ~TMenuBS() override;

    void Adicionar(const QString &texto, bool ligado = true, QObject *dado = nullptr,
                   const QString &glifo = QString(),
                   std::function<void(QObject *)> aoClicar = nullptr);
    void Separar();
    void Limpar();
    int Contagem() const { return int(FItens.size()); }
    // Adicionar may reallocate the vector, so references to its items must not be kept across a
    // call to it.
    const std::vector<TItemMenuBS> &Itens() const { return FItens; }
    bool Aberto() const { return FAberto; }
    bool FechouAgora() const;
    void AbrirSobre(QWidget *controle);
    void AbrirAbaixoDe(QWidget *controle);
    void AbrirEm(int x, int y);
    void Fechar();
    void Escolher(int indice);
    void AndarRealce(int passo);

    int LarguraTotal() const;
    int AlturaTotal() const;
    QWidget *Popup() const { return FPopup; }
    TMioloMenuBS *Miolo() const { return FMiolo; }

    // Called at the end of Fechar, when Aberto() is already false and Popup() is null.
    std::function<void(TMenuBS *)> OnFechado;

private:
    friend class TMioloMenuBS;
    void AncorarEm(QWidget *controle, bool sobre);
    void AbrirJuntoDe(int x, int topo, bool sobre, int base);
    void Mostrar(int x, int y, int altura, int largura);
    bool eventFilter(QObject *o, QEvent *e) override;

    std::vector<TItemMenuBS> FItens;
    QWidget *FPopup = nullptr;
    QWidget *FMoldura = nullptr;
    TMioloMenuBS *FMiolo = nullptr;
    bool FAberto = false;
    QElapsedTimer FFechadoEm;
};

class TBotaoMais : public TBotaoBS {
    Q_OBJECT
public:
    explicit TBotaoMais(QWidget *parent = nullptr);
    ~TBotaoMais() override;
    void Click() override;
    TMenuBS *Menu() const { return FMenu; }
    void MontarMenu();

private:
    // A QObject child of the button, which deletes it.
    TMenuBS *FMenu;
};

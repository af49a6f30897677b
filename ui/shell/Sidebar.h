#pragma once
// The dark, collapsible side menu built from the main menu: top-level menus are categories
// with a coloured icon, their items open with a click, a search field (Ctrl+F) finds any
// screen by name, favourite screens are pinned at the top, badges count pending work and an
// account block at the bottom shows the logged-in user.

#include "ui/Tema.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QLineEdit;

enum TTipoLinha { tlCategoria, tlItem, tlSeparador };

struct TLinhaMenu {
    TTipoLinha Tipo = tlItem;
    QAction *Menu = nullptr;
    int Nivel = 0;
    int Pai = -1;
    bool TemFilhos = false;
    QString Glifo;
    TCor Cor = 0xC2C7D0;
    QString Sub;
    bool Aberto = false;
    bool Visivel = false;
    int Y = 0;
    int Altura = 0;
    bool Fav = false;
    QString Rotulo;
};

struct TIconeMenu { QString Nome; QString Glifo; TCor Cor; };
struct TPastilhaMenu { QString Nome; QString Texto; TCor Cor; };

QString SemAcentos(const QString &texto);
void PintarEstrela(QPainter &p, const QRect &r, TCor cor, bool cheia);

class TSidebar : public QWidget {
    Q_OBJECT
public:
    explicit TSidebar(QWidget *parent = nullptr);

    void DefinirIcone(const QString &aNome, const QString &aGlifo, TCor aCor);
    void Montar(QWidget *aMenu);
    void DefinirFavoritos(const QStringList &aNomes);
    void DefinirConta(const QString &aUsuario, const QString &aSubtitulo);
    void FocarBusca();
    void MarcarAtivo(QAction *aMenu);
    void Revelar(QAction *aMenu);
    void DefinirPastilha(const QString &aNome, const QString &aTexto, TCor aCor);
    void AplicarPastilhas(const std::vector<TPastilhaMenu> &aItens);

    QAction *MenuAcionado() const { return FMenuAcionado; }
    bool Recolhida() const { return FRecolhida; }
    void PorRecolhida(bool v);
    bool Automatica() const { return FAutomatica; }
    void PorAutomatica(bool v);
    QString Titulo() const { return FTitulo; }
    void PorTitulo(const QString &t);

    std::function<void(TSidebar *)> AoRecolher;
    std::function<void(TSidebar *)> AoConta;
    std::function<void(TSidebar *, QAction *, bool)> AoFavoritar;

    // State, for the main window and tests.
    const std::vector<TLinhaMenu> &Linhas() const { return FLinhas; }
    bool Filtrando() const { return FFiltrando; }
    QAction *Ativo() const { return FAtivo; }
    int Quente() const { return FQuente; }
    int Desloc() const { return FDesloc; }
    QLineEdit *Busca() const { return FBusca; }
    QStringList Favoritos() const { return FFavoritos; }
    int TopoLista() const;
    int AlturaLista() const;
    // The row under a point of the control (-1 none).
    int LinhaEm(const QPoint &pt) const;
    // Acts as a left click at a point of the control.
    void ClicarEm(const QPoint &pt);
    // The centre of a row on screen (for tests and the demo).
    QPoint CentroDaLinha(int i) const;
    QRect EstrelaDaLinha(int i) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void wheelEvent(QWheelEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void Construir();
    void Dispor();
    void Buscar();
    void AbrirLinha(int i);
    void RecolherInterno(bool v);
    void LimparBuscaSemBuscar();
    void PosicionarBusca();
    void MostrarLinha(int i);
    bool PodeSerFavorito(int i) const;
    bool EhFavorito(QAction *a) const;
    void SairAutomatico();
    QRect BotaoSanduiche() const;
    QRect BlocoConta() const;
    QRect CaixaBusca() const;
    const TIconeMenu *IconeDe(QAction *a) const;
    const TPastilhaMenu *PastilhaDe(QAction *a) const;

    std::vector<TLinhaMenu> FLinhas;
    std::vector<TIconeMenu> FIcones;
    std::vector<TPastilhaMenu> FPastilhas;
    QStringList FFavoritos;
    QPointer<QWidget> FMenu;
    QString FTitulo;
    int FDesloc = 0;
    int FTotal = 0;
    int FQuente = -1;
    bool FFavAberto = true;
    bool FSanduicheQuente = false;
    bool FRecolhida = false;
    bool FAutomatica = false;
    QLineEdit *FBusca = nullptr;
    bool FDesenhou = false;
    bool FFiltrando = false;
    QPointer<QAction> FAtivo;
    QPointer<QAction> FMenuAcionado;
    QString FUsuario;
    QString FSubtitulo;
    bool FContaQuente = false;
};

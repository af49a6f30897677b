#pragma once
// Tab strip (TAbasBS), bubble hint window (TDicaBS), modal backdrop and
// rounded window corners.

#include "Tema.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include <QTabWidget>


enum TEstiloAbas { eaSublinha, eaPilula, eaPilulaSuave, eaCartao, eaSegmento };

class TAbasBS : public QWidget {
    Q_OBJECT
public:
    explicit TAbasBS(QWidget *parent = nullptr);

    QStringList Itens() const { return FItens; }
    void Adicionar(const QString &texto);
    int Indice() const { return FIndice; }
    void SetIndice(int valor);
    TEstiloAbas Estilo() const { return FEstilo; }
    void PorEstilo(TEstiloAbas v);
    TCor CorRealce() const { return FCorRealce; }
    void PorCorRealce(TCor v);
    int Recuo() const { return FRecuo; }
    void PorRecuo(int v);
    TCor Cor() const { return FCor; }
    void PorCor(TCor v);
    QTabWidget *PageControl() const { return FPageControl; }
    void PorPageControl(QTabWidget *paginas);
    void SincronizarComPaginas();
    bool PaginasMudaram() const;
    int Sobre() const { return FSobre; }

    int LarguraDe(int indice) const;
    int LarguraTotal() const;
    int IndiceEm(int x) const;

    std::function<void(TAbasBS *)> OnTrocar;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    QStringList FItens;
    int FIndice = 0;
    int FSobre = -1;
    TEstiloAbas FEstilo = eaPilula;
    TCor FCorRealce = BS_PRIMARY;
    int FRecuo = 0;
    TCor FCor = BS_FUNDO;
    QPointer<QTabWidget> FPageControl;
};

constexpr int RAIO_DICA = 7, ALT_RABO = 8, LARG_RABO = 16, SOMBRA_DICA = 6, PAD_DICA_X = 11,
              PAD_DICA_Y = 7, FOLGA_TEXTO = 4, LARG_MAX_DICA = 340, CORPO_DICA = 12;
constexpr TCor COR_DICA_FUNDO = 0xFFFFFF, COR_DICA_BORDA = 0x6C757D, COR_DICA_TEXTO = 0x212529;

// Hint window: a white speech bubble with a soft shadow on a translucent
// top-level window that never takes the focus.
class TDicaBS : public QWidget {
    Q_OBJECT
public:
    explicit TDicaBS(QWidget *parent = nullptr);
    static QSize Medir(const QString &dica);
    static QRect Lugar(const QWidget *controle, const QString &dica);
    // opaca: no shadow and an opaque image (displays without translucency).
    static QImage Montar(int w, int h, const QString &texto, bool opaca = false);
    static void Pintar(QPainter &p, const QSize &area, const QString &texto, bool opaca = false);
    // The bubble's body within the window, and the window's shape when it is opaque.
    static QRectF Corpo(const QSize &area);
    static QRegion Forma(const QSize &area);
    bool Opaca() const { return FOpaca; }
    void ActivateHint(const QRect &retangulo, const QString &dica);
    QString Texto() const { return FTexto; }
    // Shows the shared hint above a control and hides it after ms.
    static void MostrarPara(const QWidget *controle, const QString &dica, int ms);
    static TDicaBS *Atual();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString FTexto;
    QImage FImagem;
    bool FOpaca = false;
};

// Backdrop state.
extern bool BackdropLigado;
extern int BackdropAlfa;
QWidget *CriarBackdrop();
QWidget *CriarBackdrop(const QRect &vao);
void LiberarBackdrop(QWidget *&backdrop);
void AjustarBackdrop(QWidget *backdrop, const QRect &vao);
int BackdropsAbertos();
// Form covered by a backdrop (the active window, else the main window).
QWidget *FormAtivo();
void DefinirFormPrincipal(QWidget *form);

// Rounds a window's corners: negative radius means 10, 0 removes the region.
void ArredondarJanela(QWidget *form, int raio = -1);

// After a dialog over a screen closes: with no window manager nobody activates the screen's
// window again, so its keys would do nothing until a click. The window of `alvo` takes the
// activation back (when shown and not already active) and `alvo` the focus.
void DevolverAtivacao(QWidget *alvo);

// Gives the screen its activation back when the scope of an action ends, after whatever dialogs
// it showed.
struct DevolveAtivacao {
    QWidget *alvo;
    ~DevolveAtivacao() { DevolverAtivacao(alvo); }
};


#pragma once
// Input box (TCaixaCampo) that dresses an edit with a rounded border and focus
// ring, the drop-down list field (TCampoLista) and its data-aware variant.

#include "CampoVinculo.h"
#include "Tema.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QListWidget;
class QPainter;
class QLineEdit;
class TPainelBS;

class TCaixaCampo : public QWidget {
    Q_OBJECT
public:
    explicit TCaixaCampo(QWidget *parent = nullptr);
    QWidget *Filho() const { return FFilho; }
    bool ComFoco() const { return FComFoco; }
    void PorCorpoEm(int esquerda, int topo, int largura);
    void Hospedar(QWidget *filho);
    void PorAcessorio(QWidget *controle, int largura);
    bool EstaLigada() const;
    void VestirFilho();
    void Dispor();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QPointer<QWidget> FFilho;
    bool FComFoco = false;
    QPointer<QWidget> FAcessorio;
    int FLargAcess = 0;
};

TCaixaCampo *ArredondarCampo(QWidget *edit);

// Paints the rounded box of an input field on w over the colour behind it: focus ring and
// primary border when focused, body-coloured border under the mouse, faded border and grey
// fill when off. Returns the box's body; its fill colour goes to fundo.
QRect PintarCaixaCampo(QPainter &p, const QWidget *w, TCor atras, bool foco, bool sobre, bool ligada, TCor &fundo);

// Screen rectangle of a popup below (or above, when there is more room) a control.
QRect RetanguloDoPopup(const QWidget *controle, int largura, int altura, int minimo);

class TCampoLista : public QWidget {
    Q_OBJECT
public:
    explicit TCampoLista(QWidget *parent = nullptr);
    ~TCampoLista() override;

    QStringList Itens() const { return FItens; }
    void PorItens(const QStringList &itens);
    int ItemIndex() const { return FIndice; }
    void setItemIndex(int i) { SetIndice(i); }
    QString Texto() const;
    QWidget *FocoSeguinte() const { return FFocoSeguinte; }
    void PorFocoSeguinte(QWidget *w) { FFocoSeguinte = w; }
    int MaxLinhas() const { return FMaxLinhas; }
    void PorMaxLinhas(int v) { FMaxLinhas = v; }
    bool Aberto() const { return FAberto; }
    QWidget *Popup() const { return FPopup; }
    QListWidget *Lista() const { return FLista; }

    void PorIndice(int indice);
    virtual void SetIndice(int indice);
    void Abrir();
    void Fechar();
    void EscolherNaLista();

    std::function<void(TCampoLista *)> OnTrocar;
    std::function<void(TCampoLista *)> OnFechado;

signals:
    void clicked();

protected:
    virtual void Trocou();
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

    QStringList FItens;
    int FIndice = -1;

private:
    QPointer<QWidget> FFocoSeguinte;
    bool FSobre = false;
    bool FAberto = false;
    QWidget *FPopup = nullptr;
    TPainelBS *FMoldura = nullptr;
    QListWidget *FLista = nullptr;
    int FMaxLinhas = 6;
};

class TCampoListaDB : public TCampoLista {
    Q_OBJECT
public:
    explicit TCampoListaDB(QWidget *parent = nullptr);
    ~TCampoListaDB() override;
    QStringList Chaves() const { return FChaves; }
    void Definir(const QStringList &itens, const QStringList &chaves);
    QString ChaveDoIndice(int indice) const;
    TVinculoCampo *Campo() const { return FLink; }
    void PorCampo(TVinculoCampo *vinculo);
    void Sincronizar() { DadoMudou(); }
    void SetIndice(int indice) override;

private:
    bool LinkPronto() const;
    void DadoMudou();
    void GravarNoCampo();
    QPointer<TVinculoCampo> FLink;
    QStringList FChaves;
    bool FGravando = false;
};

#pragma once
// The dark status bar of the main window: identified items (company, user, version, ...)
// with an optional glyph, status dot, label and text, laid out from the left or the right and
// dropped by priority when the bar is too narrow; the hidden ones are listed in the hint.

#include "ui/Tema.h"

#include <QWidget>
#include <vector>

enum TLadoStatus { lsEsquerda, lsDireita };

struct TItemStatus {
    QString Id, Nome, Rotulo, Texto, Dica, Glifo;
    TCor CorGlifo = clWhite;
    TCor Ponto = clNone;
    TCor CorTexto = clNone;
    TLadoStatus Lado = lsEsquerda;
    int Prioridade = 1;
    bool Destaque = false;
    bool Visivel = true;
    bool Cabe = false;
    int Pede = 0;
    int Larg = 0;
    QRect R;
};

class TBarraStatus : public QWidget {
    Q_OBJECT
public:
    explicit TBarraStatus(QWidget *parent = nullptr);

    int Adicionar(const QString &aId, const QString &aNome, const QString &aRotulo, int aPrioridade,
                  TLadoStatus aLado);
    void Definir(const QString &aId, const QString &aTexto, const QString &aDica = QString());
    void DefinirGlifo(const QString &aId, const QString &aGlifo, TCor aCor);
    void DefinirPonto(const QString &aId, TCor aCor);
    void DefinirCorTexto(const QString &aId, TCor aCor);
    void Destacar(const QString &aId);
    void Mostrar(const QString &aId, bool aVisivel);

    QString Escondidos();
    const std::vector<TItemStatus> &Itens();  // laid out
    // The hint at a point of the bar.
    QString DicaEm(const QPoint &pt);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    TItemStatus *Achar(const QString &aId);
    void Mudou();
    void Dispor();
    std::vector<TItemStatus> FItens;
    bool FSujo = true;
    int FLargDisposta = -1;
    QString FEscondidos;
};

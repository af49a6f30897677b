#pragma once
// The status-card strip of the list screens: a row of small clickable cards at the right of a
// screen's header strip, one per status, each with a count and a caption; a click selects
// the card (the screen then narrows its list). The placement and the colours are plain
// functions so that tests check them without painting.

#include "ui/Tema.h"

#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class TPainelBS;

// Geometry of card i of n in a strip of the given client width and height: right-aligned in
// index order, `passo` apart (card width + 6), 14 px from the right edge, 42 px high.
QRect GeometriaDoCartao(int i, int n, int larguraFaixa, int alturaFaixa, int larguraCartao, int passo);

struct CoresDoCartao {
    TCor fundo, borda, texto;
};
// Selected: background and border the card's colour, text readable on it (dark or white);
// otherwise: background lightened 80 % toward white, border 55 %, text the card's colour.
CoresDoCartao CoresDoCartaoStatus(TCor cor, bool selecionado);

struct DefinicaoCartao {
    QString legenda;
    TCor cor;
    QString dica;
};

class TCartoesStatus : public QObject {
    Q_OBJECT
public:
    // Builds the cards in `faixa` (the header strip), with the names prefix + i.
    TCartoesStatus(QWidget *faixa, std::vector<DefinicaoCartao> cartoes, int largura, int passo,
                   const QString &prefixoCartao = QStringLiteral("cartaoSit"),
                   const QString &prefixoNumero = QStringLiteral("numSit"),
                   const QString &prefixoRotulo = QStringLiteral("rotSit"));

    int Selecionado() const { return selecionado_; }
    void Selecionar(int i);
    // The counts, in card order ("#,##0"); a missing count shows "-".
    void PorContagens(const std::vector<std::optional<qint64>> &contagens);
    QString TextoNumero(int i) const;
    int Quantidade() const { return int(cartoes_.size()); }
    TPainelBS *Cartao(int i) const { return cartoes_[i]; }
    QLabel *Numero(int i) const { return numeros_[i]; }
    QLabel *Rotulo(int i) const { return rotulos_[i]; }
    void Posicionar();
    void Pintar();

    std::function<void(int)> OnClicado;

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    QLabel *criarRotulo(TPainelBS *cartao, const QString &nome, int i, int topo, int altura, int fonte);
    QWidget *faixa_;
    std::vector<DefinicaoCartao> def_;
    int largura_, passo_;
    int selecionado_ = 0;
    std::vector<TPainelBS *> cartoes_;
    std::vector<QLabel *> numeros_, rotulos_;
};

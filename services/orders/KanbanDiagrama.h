#pragma once
// The kanban board without painting: columns (a key, a title, a colour) holding cards (a code
// and three lines), their layout in content coordinates, the vertical scroll, the hit tests and
// the mouse's states (pressed on a card, dragging, idle). The board control (TQuadroKanban,
// services/orders/ui) paints what this lays out and forwards its mouse events here; the host
// hears of a click on a card and of a card dropped on another column.

#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

namespace os {

struct TKanbanCartao {
    int Codigo = 0;
    QString Titulo, Texto, Rodape;
    QRect Retangulo; // content coordinates, set by the layout
};

struct TKanbanColuna {
    QString Chave; // compared without regard to letter case
    QString Titulo;
    unsigned Cor = 0; // 0xRRGGBB
    std::vector<std::unique_ptr<TKanbanCartao>> Cartoes;
    QRect Retangulo;
};

// Geometry of the board.
namespace kanban {
constexpr int MARGEM = 12, LARGURA_MAX = 300, LARGURA_MIN = 170, TOPO_COLUNA = 12, ALTURA_TITULO = 38,
              TOPO_CARTAO = 58, RECUO_CARTAO = 8, ALTURA_CARTAO = 76, PASSO_CARTAO = 84, RAIO_COLUNA = 10,
              RAIO_CARTAO = 6, LIMIAR_ARRASTO = 5;
}

// What a button release asks the host to do.
struct TAcaoKanban {
    enum TTipo { Nenhuma, Abrir, Soltar } Tipo = Nenhuma;
    int Codigo = 0;
    QString Chave; // target column's key (Soltar)
};

class TDiagramaKanban {
public:
    void Limpar();
    TKanbanColuna *AddColuna(const QString &aChave, const QString &aTitulo, unsigned aCor);
    bool AddCartao(const QString &aChave, int aCodigo, const QString &aTitulo, const QString &aTexto, const QString &aRodape);
    bool TemColuna(const QString &aChave) const;

    // Lays the board out on a client area of that size and keeps the scroll within range.
    void Diagramar(int aLargura, int aAltura);
    void LimitarRolagem();
    // Wheel: the offset moves by half the delta (120 per notch gives 60), clamped.
    void Rolar(int aDelta);

    // Hit tests, in control coordinates.
    TKanbanCartao *CartaoEm(const QPoint &p) const;
    TKanbanColuna *ColunaEm(int x) const;
    TKanbanColuna *ColunaDoCartao(const TKanbanCartao *c) const;

    // Mouse (left button). Mover answers whether the board must repaint; *oCursorMudou whether
    // the hover changed the control's own cursor (hand over a card).
    void Pressionar(const QPoint &p);
    bool Mover(const QPoint &p, bool aBotaoEsquerdo, bool *oArrastoComecou = nullptr);
    TAcaoKanban Soltar(const QPoint &p);
    bool Sair(); // the mouse left the control: true when a hovered card was forgotten

    const std::vector<std::unique_ptr<TKanbanColuna>> &Colunas() const { return FColunas; }
    int Rolagem() const { return FRolagem; }
    void PorRolagem(int v) { FRolagem = v; LimitarRolagem(); }
    int AlturaConteudo() const { return FAlturaConteudo; }
    int LarguraColuna() const { return FLarguraColuna; }
    TKanbanCartao *Sobre() const { return FSobre; }
    TKanbanCartao *Arrastando() const { return FArrastando; }
    TKanbanColuna *Origem() const { return FOrigem; }
    TKanbanColuna *Alvo() const { return FAlvo; }
    QPoint PontoDesceu() const { return FPontoDesceu; }
    QPoint PontoMouse() const { return FPontoMouse; }
    int AlturaCliente() const { return FAltura; }
    int LarguraCliente() const { return FLargura; }

private:
    std::vector<std::unique_ptr<TKanbanColuna>> FColunas;
    int FRolagem = 0;
    int FAlturaConteudo = 0;
    int FLarguraColuna = 0;
    int FLargura = 0, FAltura = 0;
    TKanbanCartao *FSobre = nullptr;
    TKanbanCartao *FArrastando = nullptr;
    TKanbanColuna *FOrigem = nullptr;
    TKanbanColuna *FAlvo = nullptr;
    TKanbanCartao *FCandidato = nullptr;
    QPoint FPontoDesceu, FPontoMouse;
};

} // namespace os

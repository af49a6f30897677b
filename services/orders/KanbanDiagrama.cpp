/*
 * Keeps the columns and cards of a board, works out their rectangles and turns mouse points into
 * hover, drag, open and drop results. Columns and cards are added first, then Diagramar places
 * them, and only after that do the mouse methods find anything. Rectangles are in content
 * coordinates, without the scroll, which CartaoEm adds to the point. The columns own their cards,
 * and the hover and drag pointers merely refer to them, so Limpar drops both together.
 */
#include "services/orders/KanbanDiagrama.h"

#include <algorithm>
#include <cstdlib>

namespace os {

using namespace kanban;

void TDiagramaKanban::Limpar()
{
    FColunas.clear();
    FSobre = FArrastando = FCandidato = nullptr;
    FAlvo = FOrigem = nullptr;
    FRolagem = 0;
    FAlturaConteudo = 0;
}

// The pointer returned stays good as more columns are added, since the list holds pointers to
// columns; it ends with Limpar. Repeated keys are not refused, but AddCartao fills the first match
// only.
TKanbanColuna *TDiagramaKanban::AddColuna(const QString &aChave, const QString &aTitulo, unsigned aCor)
{
    auto c = std::make_unique<TKanbanColuna>();
    c->Chave = aChave;
    c->Titulo = aTitulo;
    c->Cor = aCor;
    FColunas.push_back(std::move(c));
    return FColunas.back().get();
}

// Keys match without regard to case. False means no column has the key and the card was not added.
bool TDiagramaKanban::AddCartao(const QString &aChave, int aCodigo, const QString &aTitulo, const QString &aTexto, const QString &aRodape)
{
    for (auto &c : FColunas) {
        if (c->Chave.compare(aChave, Qt::CaseInsensitive) != 0)
            continue;
        auto k = std::make_unique<TKanbanCartao>();
        k->Codigo = aCodigo;
        k->Titulo = aTitulo;
        k->Texto = aTexto;
        k->Rodape = aRodape;
        c->Cartoes.push_back(std::move(k));
        return true;
    }
    return false;
}

bool TDiagramaKanban::TemColuna(const QString &aChave) const
{
    return std::any_of(FColunas.begin(), FColunas.end(),
                       [&](const auto &c) { return c->Chave.compare(aChave, Qt::CaseInsensitive) == 0; });
}

void TDiagramaKanban::Diagramar(int aLargura, int aAltura)
{
    FLargura = aLargura;
    FAltura = aAltura;
    FAlturaConteudo = 0;
    if (FColunas.empty()) {
        // The content height is now 0, so this brings the scroll back to 0.
        LimitarRolagem();
        return;
    }
    const int n = int(FColunas.size());
    // n columns share the width left by n + 1 margins. If the margin were 10, 3 columns in 640
    // would get (640 - 40) / 3 = 200 each. The minimum width then wins over fitting, so columns
    // may run past aLargura.
    int w = (aLargura - MARGEM * n - MARGEM) / n;
    w = std::clamp(w, LARGURA_MIN, LARGURA_MAX);
    FLarguraColuna = w;
    int x = MARGEM;
    for (auto &c : FColunas) {
        const int direita = x + w;
        int y = TOPO_CARTAO;
        for (auto &k : c->Cartoes) {
            k->Retangulo = QRect(x + RECUO_CARTAO, y, direita - RECUO_CARTAO - (x + RECUO_CARTAO), ALTURA_CARTAO);
            y += PASSO_CARTAO;
        }
        c->Retangulo = QRect(x, TOPO_COLUNA, w, y - TOPO_COLUNA);
        FAlturaConteudo = std::max(FAlturaConteudo, y + MARGEM);
        x = direita + MARGEM;
    }
    // All columns end level, at the longest one or at the bottom margin of the view, whichever is
    // lower. QRect's bottom is its last row inside, hence the - 1 below.
    const int base = std::max(FAlturaConteudo - MARGEM, aAltura - MARGEM);
    for (auto &c : FColunas)
        c->Retangulo.setBottom(base - 1);
    LimitarRolagem();
}

void TDiagramaKanban::LimitarRolagem()
{
    // With content of 900 in a view of 600 the scroll goes from 0 to 300; content that fits allows
    // only 0.
    FRolagem = std::clamp(FRolagem, 0, std::max(0, FAlturaConteudo - FAltura));
}

void TDiagramaKanban::Rolar(int aDelta)
{
    // A positive delta moves towards the top: 120 takes 60 off the scroll.
    FRolagem -= aDelta / 2;
    LimitarRolagem();
}

TKanbanCartao *TDiagramaKanban::CartaoEm(const QPoint &p) const
{
    // At a scroll of 200, a point at y = 50 on screen is tested at 250.
    const QPoint conteudo(p.x(), p.y() + FRolagem);
    for (const auto &c : FColunas)
        for (const auto &k : c->Cartoes)
            if (k->Retangulo.contains(conteudo))
                return k.get();
    return nullptr;
}

// Only x counts, so a card can be dropped at any height of a column; the gap between columns may
// give null.
TKanbanColuna *TDiagramaKanban::ColunaEm(int x) const
{
    for (const auto &c : FColunas)
        if (x >= c->Retangulo.left() && x <= c->Retangulo.left() + c->Retangulo.width())
            return c.get();
    return nullptr;
}

TKanbanColuna *TDiagramaKanban::ColunaDoCartao(const TKanbanCartao *k) const
{
    for (const auto &c : FColunas)
        for (const auto &x : c->Cartoes)
            if (x.get() == k)
                return c.get();
    return nullptr;
}

// Only notes the card, null on an empty spot; Mover decides whether it becomes a drag.
void TDiagramaKanban::Pressionar(const QPoint &p)
{
    FCandidato = CartaoEm(p);
    FPontoDesceu = p;
}

bool TDiagramaKanban::Mover(const QPoint &p, bool aBotaoEsquerdo, bool *oArrastoComecou)
{
    if (oArrastoComecou)
        *oArrastoComecou = false;
    FPontoMouse = p;
    // The drag starts once either axis passes the threshold; a move of exactly LIMIAR_ARRASTO is
    // still a click.
    if (!FArrastando && FCandidato && aBotaoEsquerdo
        && (std::abs(p.x() - FPontoDesceu.x()) > LIMIAR_ARRASTO || std::abs(p.y() - FPontoDesceu.y()) > LIMIAR_ARRASTO)) {
        FArrastando = FCandidato;
        FOrigem = ColunaDoCartao(FArrastando);
        if (oArrastoComecou)
            *oArrastoComecou = true;
    }
    // While dragging, each move returns true and the hover card stays as it was; otherwise true
    // means the card under the mouse changed.
    if (FArrastando) {
        FAlvo = ColunaEm(p.x());
        return true;
    }
    TKanbanCartao *sobre = CartaoEm(p);
    if (sobre == FSobre)
        return false;
    FSobre = sobre;
    return true;
}

TAcaoKanban TDiagramaKanban::Soltar(const QPoint &p)
{
    // Copied before the fields are cleared, so the drag is over whichever way the method returns.
    TKanbanCartao *arrastado = FArrastando;
    TKanbanColuna *alvo = FAlvo;
    FArrastando = nullptr;
    FAlvo = nullptr;
    FCandidato = nullptr;
    TAcaoKanban a;
    if (!arrastado) {
        if (TKanbanCartao *k = CartaoEm(p)) {
            a.Tipo = TAcaoKanban::Abrir;
            a.Codigo = k->Codigo;
        }
        return a;
    }
    // Dropping on the column of origin or outside the columns yields no action. The card is not
    // moved here: the result only carries its code and the target key.
    if (alvo && alvo != FOrigem) {
        a.Tipo = TAcaoKanban::Soltar;
        a.Codigo = arrastado->Codigo;
        a.Chave = alvo->Chave;
    }
    return a;
}

// True only if a hover was removed; a drag in progress is left alone.
bool TDiagramaKanban::Sair()
{
    if (!FSobre)
        return false;
    FSobre = nullptr;
    return true;
}

} // namespace os

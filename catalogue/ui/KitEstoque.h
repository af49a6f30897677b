#pragma once
// The kit pieces the stock screens are made of: the window on the kit's backdrop with its
// header and footer, cards with a title, buttons, rounded input boxes and the list grid look
// (rows painted as the kit's lists, situations as coloured badges).

#include "ui/Botoes.h"
#include "ui/Paineis.h"

#include <QStringList>
#include <functional>

class QBoxLayout;
class QLayout;
class QDialog;
class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace kitestoque {

// Glyphs of the stock screens (fixed code points, translated by the kit).
extern const QString GlEntrada, GlSaida, GlPerda, GlPreco, GlGravar, GlSair, GlDanfe, GlImprimir, GlAtualizar,
    GlNovo, GlExcluir, GlExecutar;

// Puts the dialog on the kit's backdrop with the header on top; returns the body's layout
// (between the header and the footer the caller adds with Rodape).
QVBoxLayout *Janela(QDialog *d, const QString &titulo, const QString &subtitulo);
// The window's size cut to `area` (less a margin; never below what its layout needs) and the
// window centred in it. Janela does it with the screen's free area each time the dialog shows,
// so a window sized for a large screen is neither cut at the right nor off the top of a small one.
void CaberNaArea(QWidget *w, const QRect &area);
// The footer strip at the bottom of a window or page (added to its box layout).
TPainelBS *Rodape(QWidget *pai);
TBotaoBS *NoRodape(TPainelBS *rodape, const QString &legenda, const QString &dica, TFuncaoBotao funcao,
                   const QString &glifo, std::function<void()> aoClicar, int grupo = 0);

// A white card on the backdrop with an optional bold title; its content goes into `conteudo`.
TPainelBS *Cartao(QWidget *pai, const QString &titulo, QLayout *conteudo);
// A button of a card (fixed width, never laid out as a footer).
TBotaoBS *Botao(QWidget *pai, const QString &legenda, const QString &dica, TEstiloBotao estilo, const QString &glifo = QString(),
                TTomBotao tom = tmCheio);
// The rounded box around an edit (the box is what goes into the layout).
QWidget *Caixa(QWidget *campo);
// A caption label of a field (muted, small).
QLabel *Rotulo(const QString &texto, QWidget *pai);

// The list look on a table: white rows in the kit's shades and hover, bold header, no grid
// lines; the columns named in `pastilhas` (by header text) paint their value as a badge.
void ListaDoKit(QTableWidget *t, const QStringList &pastilhas = {});
// The badge colour of a situation or status text.
TCor CorDaSituacao(const QString &texto);

} // namespace kitestoque

#pragma once
// The counter page's two working strips around the item grid: the entry row's cells (product,
// quantity, unit price, item total, the preview of the product about to go in) and the item bar
// under the grid (the item under the cursor with one unit more, one unit less, delete and
// discount). Also the grid cell of the tables and delivery pages that shows an item's note on a
// second line. The rules behind the buttons are TPassoUnidadeVuk's.

#include "checkout/PassoUnidadeVuk.h"
#include "ui/Paineis.h"

#include <QStyledItemDelegate>
#include <functional>

class QLabel;
class QLineEdit;
class QPainter;
class TCaixaCampo;
class TBotaoVuk;

namespace vuk {

// ---- entry row cells

// A cell of a row: white, no border, caption label "rot" + name on top (bold #6C757D 12, 20
// high, 8 above the field). Cells of one alignment line up by order; a left or right cell has
// the given width and a 12-pixel gap on its inner side, a centre cell takes the rest. The cell
// goes into the parent's horizontal layout when it has one.
QWidget *CriarCelula(QWidget *pai, const QString &nome, const QString &legenda, int ordem, int largura, Qt::Alignment alinhamento);
QLabel *LegendaDaCelula(QWidget *celula);
// The field box "caixa" + edit name fills the cell and hosts the edit: borderless, white,
// "Segoe UI" of the given size, #212529, size + 10 high.
TCaixaCampo *HospedarCampo(QWidget *celula, QLineEdit *edit, int tamanho);
// The green value viewer "pnlVisor" + suffix filling the cell under its caption: "R$" on the
// left, the label right-aligned in "Segoe UI Semibold" of the given size.
TPainelBS *CriarVisorValor(QWidget *celula, QLabel *rotulo, int tamanho, const QString &sufixo);

// The product caption and the preview of the entry row for the product at hand.
struct TPreviaEntradaVuk {
    QString Legenda, Info, Preco;
    TCor CorLegenda = 0x6C757D, CorPreco = 0x6C757D;
    bool ZerarTotal = false;   // a blank entry resets the item total to "0,00"
};
inline const QString LegendaProdutoVazia = QString::fromUtf8("Produto  ·  código, código de barras ou descrição");
// `temProduto`: the entry is not blank and the product query has a product (CODIGO above 0).
TPreviaEntradaVuk TextoDoCandidato(const QString &entrada, bool temProduto, const QString &descricao, const QString &unidade,
                                const db::Decimal &qtdAtual, const db::Decimal &preco, bool exibeEstoque);

// ---- item bar

// Small outline button of a bar: 40 x 40, no key caption, the glyph in the icon font when it is
// installed (else the text), not a tab stop.
TBotaoVuk *BotaoDaBarra(QWidget *pai, const QString &nome, std::function<void()> aoClicar, const QString &dica, TCor cor,
                        const QString &texto, const QString &glifo);

class TBarraItemVuk : public TPainelBS {
public:
    explicit TBarraItemVuk(QWidget *parent = nullptr);

    QLabel *FItemNumero = nullptr, *FItemDescricao = nullptr, *FItemConta = nullptr, *FItemTotal = nullptr;
    TBotaoVuk *FBtMaisItem = nullptr, *FBtMenosItem = nullptr, *FBtExcluirItem = nullptr, *FBtDescontoItem = nullptr;

    // What the buttons run (the screen's handlers).
    std::function<void()> AoMais, AoMenos, AoExcluir, AoDesconto;

    // No current item: "ITEM", "Nenhum item na venda", the buttons hidden.
    void Limpar();
    // The item under the grid's cursor; the discount button follows the key bar's.
    void Mostrar(const TItemVendaVuk &item, bool descontoVisivel);
    void Arrumar();

protected:
    void resizeEvent(QResizeEvent *e) override;
};

// ---- item cell with its note (tables and delivery grids)

// Draws one cell's text: the text area is the cell less 4 pixels left and right and 1 top and
// bottom, raised 16 pixels when there is a note; one line, vertically centred, elided. A zero
// or empty numeric value is drawn in #B4B4B4. With a note on the description column, the note
// goes on a second line under it, 2 pixels smaller, #6C757D unless the row is the current one.
void DesenharItemComObservacao(QPainter &p, const QRect &celula, const QString &texto, Qt::Alignment alinhamento,
                               bool numeroZerado, const QString &nota, bool colunaDescricao, bool linhaCorrente,
                               const QColor &corTexto);

// The grid delegate over DesenharItemComObservacao: the note of a row is the data of role
// PapelNota in the row's first column; ColunaDescricao and ColunasValor name the columns.
class TDelegadoItemObservacao : public QStyledItemDelegate {
public:
    static constexpr int PapelNota = Qt::UserRole + 20;
    explicit TDelegadoItemObservacao(int colunaDescricao, QList<int> colunasValor, QObject *parent = nullptr);
    void paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const override;

private:
    int colunaDescricao_;
    QList<int> colunasValor_;
};

} // namespace vuk

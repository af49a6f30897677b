#pragma once
// The restaurant and delivery parts of the sale screen: the tables card (title bar with the
// table's name, state pill and hint, the counter and the tiles with their automatic refresh),
// and the delivery card (phone field, customer card, customer list and the order's notes).

#include "checkout/DeliveryVuk.h"

#include <QStyledItemDelegate>
#include <QList>
#include <QWidget>
#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTimer;

namespace vuk {

// The state pill of the selected table: amber for an occupied table, green for a free one.
class TPilulaMesaVuk : public QWidget {
public:
    explicit TPilulaMesaVuk(QWidget *parent = nullptr);
    void setText(const QString &t);
    QString text() const { return texto_; }
    // The pill's base colour for a text (#B98900 with "OCUPADA", else #198754).
    static quint32 CorBase(const QString &texto);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString texto_ = QStringLiteral("LIVRE");
};

class TPainelMesas : public QWidget {
public:
    TPainelMesas(TMesasVuk &mesas, QWidget *parent = nullptr);
    // After the current sale changed (a table opened or taken up).
    std::function<void()> AoMudarVenda;
    // After an automatic refresh: the screen adjusts its entry panel to the selected table.
    std::function<void()> AoRecarregar;
    // Reloads the tables keeping the selected one; tiles, counter and pill follow.
    void AtualizarMesas();
    // The automatic refresh in place: nothing while a table is being occupied.
    void RecarregarMesas();
    // Stops the tables timer; with the tables tab on this terminal, starts it every
    // SEGUNDOS_ATUALIZA_MESAS seconds (at least 5; 0 or null leaves it off).
    void ConfigurarTimerMesas(bool abaMesas = true);
    void Timer_MesasTimer();
    void AtualizarPilulaMesa();
    void AtualizarContadorMesas();
    // A click on a tile takes the table up; a double click on a free one occupies it.
    void ImgOcupadoClick(int codigo);
    void imgLivreDblClick(int codigo);
    // The tile of a table (nullptr when there is none).
    QWidget *Tile(int codigo) const;

    // The program's idle seconds and whether a modal window is open; tests give their own.
    std::function<int()> SegundosOcioso;
    std::function<bool()> ModalAberto;

    QTimer *Timer_Mesas = nullptr;
    QLabel *DBText3 = nullptr;        // the selected table's name
    TPilulaMesaVuk *FPilulaMesa = nullptr;
    QLabel *FDicaMesa = nullptr;      // "rotDicaMesa"
    QLabel *FRotContaMesas = nullptr; // "rotContaMesas": "7 livres · 3 ocupadas"
    QLabel *lblResumo = nullptr;      // the same counter (older name)
    QWidget *PanelRestaurante = nullptr; // right of the tiles: the table's entry rows and items
    bool FAtualizandoMesas = false;

private:
    void montarTiles();
    void pintarTiles();
    TMesasVuk &mesas_;
    QWidget *grade_ = nullptr;
    QGridLayout *layout_ = nullptr;
    QVector<int> codigos_;
    QVector<QWidget *> tiles_;
};

class TPainelDelivery : public QWidget {
public:
    TPainelDelivery(TDeliveryVuk &delivery, QWidget *parent = nullptr);
    std::function<void()> AoMudarVenda;
    // Focus to the delivery entry line after a customer was taken.
    std::function<void()> FocarEntrada;
    QLineEdit *edtFone = nullptr;
    QLabel *edtCliente = nullptr, *pnEndereco = nullptr;
    QTableWidget *DBGridClie = nullptr;
    QPlainTextEdit *DBMemo1 = nullptr; // the order's notes (VENDAS_MASTER.OBSERVACOES)
    QWidget *PanelItens = nullptr;     // the order's entry rows and items, above the notes
    QTimer *FTimerFone = nullptr;
    void edtFoneExit();
    void MostrarListaClientes(bool visivel);
    // The customer under the list's cursor (the given row; -1: the current row).
    void EscolherClienteDaLista(int linha = -1);
    void LimparClienteDelivery();
    // Empties the phone field and its look-up; the card keeps the sale's customer.
    void EsvaziarFone();
    // The phone timer's tick: the delayed customer search.
    void AoTimerFone();
    // The customer card and the order's notes of the current sale.
    void MostrarCartao();
    // Stores the order's notes typed into the current sale.
    void GravarObservacoes();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarCartao();
    void listar();
    TDeliveryVuk &delivery_;
    bool escrevendo_ = false;
    int vendaDasObservacoes_ = 0;
};

// The item grid's cells on the tables and delivery pages: one line, vertically centred, cut
// with an ellipsis; a numeric value that is zero or empty in #B4B4B4; an item with a note
// shows it on a second, smaller grey line under the description. Off on the counter page.
class TDelegadoItemVuk : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The item's note is kept in this role of the description cell.
    static constexpr int PapelObservacao = Qt::UserRole + 2;
    bool Ativo = false;
    int AlturaBalcao = 0; // the rows' height on the counter page, given back when it returns
    int ColunaDescricao = 2;
    QList<int> ColunasNumericas = {3, 5, 6};
    void paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const override;
    // True when it drew the cell (the grid's pages and a cell with text).
    bool DesenharItemComObservacao(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const;
};

// The counter's grids (its items and its product list) drawn as lists of the kit: alternating
// rows, the current row in blue and bold with the bar at its left, a row on promotion in green,
// the centred columns' text centred both ways on one line with an ellipsis.
class TDelegadoGradeVuk : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Kept on the row's first cell: the row is on promotion.
    static constexpr int PapelPromocao = Qt::UserRole + 3;
    QList<int> Centradas;
    void paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const override;
};

// Dresses a grid of the counter: body font of `tamanho` pixels, titles two pixels larger in the
// kit's dark blue on #CFE2FF, rows 2 x `tamanho` pixels high and the title row 2 x `tamanho` - 2,
// no row indicator, no frame, the columns in `centradas` centred (data and titles).
void VestirGradeEh(QTableWidget *g, int tamanho, const QList<int> &centradas);

} // namespace vuk

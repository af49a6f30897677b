// The tables and delivery pages' own entry rows (product; note, quantity, unit price and item
// total), item grids and product search lists. They go through the same entry line as the
// counter (TEntradaTelaVuk, TBuscaProdutoVuk, TVendaVuk): the screen only reads and shows the
// fields of the active page.
#include "checkout/ui/FrmVuk.h"

#include "checkout/ui/BarraItemVuk.h"
#include "checkout/ui/PaineisModoVuk.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

namespace vuk {

namespace {

// Decodes the literal as UTF-8 at run time, so accented captions come out right only while the
// source keeps them as UTF-8 bytes.
QString SFrmVukLinhas(const char *t)
{
    return QString::fromUtf8(t);
}

// Hands the events of the pages' fields to the screen.
class TFiltroLinha : public QObject {
public:
    // The parent given here owns the filter. The callback's answer is the filter's answer: true
    // stops the event before the field sees it, false lets it through.
    TFiltroLinha(QObject *pai, std::function<bool(QObject *, QEvent *)> f) : QObject(pai), f_(std::move(f)) {}
    bool eventFilter(QObject *o, QEvent *e) override { return f_(o, e); }

private:
    std::function<bool(QObject *, QEvent *)> f_;
};

// A white row of cells, 100 high.
void vestirLinha(QWidget *linha)
{
    linha->setAutoFillBackground(true);
    QPalette pal = linha->palette();
    pal.setColor(QPalette::Window, Qt::white);
    linha->setPalette(pal);
    linha->setFixedHeight(100);
    // A widget keeps only one layout, and a new one is not installed while an old one is there.
    // Deleting the old layout first leaves its widgets alive but no longer arranged, so a row has
    // to be dressed before its cells go in.
    delete linha->layout();
    auto *l = new QHBoxLayout(linha);
    l->setContentsMargins(8, 10, 8, 8);
    l->setSpacing(0);
}

QTableWidget *novaGrade(QWidget *pai, const QString &nome, const QStringList &colunas)
{
    auto *g = new QTableWidget(0, int(colunas.size()), pai);
    g->setObjectName(nome);
    g->setHorizontalHeaderLabels(colunas);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 1 is the description in the search lists. It must exist for this call, so a grid made
    // here needs at least two columns.
    g->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    g->verticalHeader()->hide();
    return g;
}

// The item grid of a page: the counter's columns, the note under the description.
QTableWidget *gradeItens(QWidget *pai, const QString &nome)
{
    auto *g = novaGrade(pai, nome, {QStringLiteral("Item"), QStringLiteral("Código"), SFrmVukLinhas("Descrição"), QStringLiteral("Qtd"), QStringLiteral("Un"),
                                    SFrmVukLinhas("Preço"), QStringLiteral("Total")});
    // the page's grid is narrower than the counter's: the description keeps the room
    const int larguras[] = {60, 112, 300, 56, 40, 84, 96};
    // The seven widths pair with the seven headers above. The 300 of the description gives way as
    // soon as that column is set to stretch below.
    for (int i = 0; i < 7; ++i)
        g->setColumnWidth(i, larguras[i]);
    // Here column 1 is the code, not the description, so the stretch that novaGrade gave it is
    // taken back and passed to column 2.
    g->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    g->setFocusPolicy(Qt::ClickFocus);
    // The view does not take ownership of its delegate; being a child of the grid is what frees
    // it.
    auto *d = new TDelegadoItemVuk(g);
    d->Ativo = true;
    g->setItemDelegate(d);
    g->verticalHeader()->setDefaultSectionSize(42);
    return g;
}

// Only the decimal mark changes: a value whose text is 2.5 shows as 2,5, and no thousands
// separator is put in.
QString quantidade(const db::Decimal &d)
{
    return d.normalized().toString().replace(QLatin1Char('.'), QLatin1Char(','));
}

// Finds the box layout that holds the widget directly, going depth first through nested layouts. A
// widget item has no layout() and ends that branch at the null check, so layouts installed on
// child widgets are not searched. Null means not found.
QBoxLayout *layoutCom(QLayout *l, QWidget *w)
{
    if (!l)
        return nullptr;
    if (l->indexOf(w) >= 0)
        return qobject_cast<QBoxLayout *>(l);
    for (int i = 0; i < l->count(); ++i)
        if (QBoxLayout *r = layoutCom(l->itemAt(i)->layout(), w))
            return r;
    return nullptr;
}

} // namespace

// Picks the row by the sale's mode, but a page whose product field is still null, or is the
// counter's own field, gets the counter's row. The answer holds for the mode at the time of the
// call, so callers ask again instead of keeping it.
TFrmVuk::TLinhaPagina TFrmVuk::LinhaAtiva() const
{
    if (venda_->Modo == TModoVuk::Restaurante && edtProdutoR && edtProdutoR != EdtProdutoP)
        return {edtProdutoR, edtQtdR, edtPrecoR, edtOBSR, lblTotalR, DBGridR, DBGridBuscaR};
    if (venda_->Modo == TModoVuk::Delivery && edtProdutoD && edtProdutoD != EdtProdutoP)
        return {edtProdutoD, EdtQtdD, EdtPrecoD, edtObsD, lblTotalD, DBGridD, DBGridBuscaD};
    return {EdtProdutoP, edtQtdP, edtPrecoP, edtObs, lblTotalP, DBGridP, DBGridBuscaP};
}

void TFrmVuk::FocarEntrada()
{
    LinhaAtiva().Produto->setFocus();
}

// Goes by the mode alone, whereas LinhaAtiva also checks that the page's fields exist.
int TFrmVuk::paginaBusca() const
{
    switch (venda_->Modo) {
    case TModoVuk::Restaurante: return 1;
    case TModoVuk::Delivery: return 2;
    default: return 0;
    }
}

// Arranges fields that already exist and creates none of the inputs itself. The suffix keeps the
// object names of the two pages apart: "R" gives pnlCelProdutoR, "D" gives pnlCelProdutoD.
void TFrmVuk::MontarLinhaItem(QWidget *linhaProduto, QWidget *linhaItem, QLabel *total, QLineEdit *preco, QLineEdit *qtd, QLineEdit *obs,
                              QLineEdit *produto, const QString &sufixo)
{
    vestirLinha(linhaProduto);
    QWidget *celProduto = CriarCelula(linhaProduto, QStringLiteral("pnlCelProduto") + sufixo, SFrmVukLinhas("F12  ·  Produto: código, código de barras ou descrição"),
                                      0, 0, Qt::AlignHCenter);
    HospedarCampo(celProduto, produto, 26);

    vestirLinha(linhaItem);
    QWidget *celTotal = CriarCelula(linhaItem, QStringLiteral("pnlCelTotal") + sufixo, QStringLiteral("Total do item"), 3, 168, Qt::AlignRight);
    QWidget *celPreco = CriarCelula(linhaItem, QStringLiteral("pnlCelPreco") + sufixo, SFrmVukLinhas("Preço unitário"), 2, 132, Qt::AlignRight);
    QWidget *celQtd = CriarCelula(linhaItem, QStringLiteral("pnlCelQtd") + sufixo, QStringLiteral("Quantidade"), 1, 104, Qt::AlignRight);
    QWidget *celObs = CriarCelula(linhaItem, QStringLiteral("pnlCelObs") + sufixo, SFrmVukLinhas("Observação do item"), 0, 0, Qt::AlignHCenter);
    CriarVisorValor(celTotal, total, 24, QStringLiteral("Total") + sufixo);
    HospedarCampo(celPreco, preco, 22);
    HospedarCampo(celQtd, qtd, 22);
    HospedarCampo(celObs, obs, 18);
    // The note takes the room the other cells leave: its caption does not widen the row.
    if (QLabel *rot = LegendaDaCelula(celObs)) {
        rot->setMinimumWidth(0);
        // Ignored drops the caption's own width hint, while the vertical policy stays as it was.
        rot->setSizePolicy(QSizePolicy::Ignored, rot->sizePolicy().verticalPolicy());
    }
    // Tab order: the product, then the note, the quantity and the price.
    setTabOrder(produto, obs);
    // Each call places its second field right after its first, so the chain has to be built from
    // the front: note after product, quantity after note, price after quantity.
    setTabOrder(obs, qtd);
    setTabOrder(qtd, preco);
}

// Needs both page panels to exist and is meant for a single run, since each run creates new
// fields, grids and connections. One filter serves the four inputs of both pages; eventoLinhaModo
// sorts out which field an event belongs to.
void TFrmVuk::montarLinhasModo()
{
    auto *filtro = new TFiltroLinha(this, [this](QObject *o, QEvent *e) { return eventoLinhaModo(o, e); });
    auto campo = [&](QWidget *pai, const QString &nome, const QString &texto) {
        auto *e = new QLineEdit(texto, pai);
        e->setObjectName(nome);
        e->installEventFilter(filtro);
        return e;
    };
    auto rotuloTotal = [](QWidget *pai, const QString &nome) {
        auto *l = new QLabel(QStringLiteral("0,00"), pai);
        l->setObjectName(nome);
        return l;
    };
    // The widget parameters are references to the screen's members, so filling them here is what
    // makes LinhaAtiva start to return the page's own row.
    auto montar = [&](QWidget *area, QWidget *&linhaProd, const QString &nomeProd, QWidget *&linhaItem, const QString &nomeItem, QLineEdit *&produto,
                      const QString &nomeProduto, QLineEdit *&qtd, const QString &nomeQtd, QLineEdit *&preco, const QString &nomePreco, QLineEdit *&obs,
                      const QString &nomeObs, QLabel *&total, const QString &nomeTotal, QTableWidget *&itens, const QString &nomeItens,
                      QTableWidget *&busca, const QString &nomeBusca, const QStringList &colunasBusca, const QString &sufixo) {
        linhaProd = new QWidget(area);
        linhaProd->setObjectName(nomeProd);
        linhaItem = new QWidget(area);
        linhaItem->setObjectName(nomeItem);
        produto = campo(area, nomeProduto, QString());
        qtd = campo(area, nomeQtd, QStringLiteral("1"));
        preco = campo(area, nomePreco, QStringLiteral("0,00"));
        LimitarCamposDoItem(qtd, preco);
        obs = campo(area, nomeObs, QString());
        total = rotuloTotal(area, nomeTotal);
        MontarLinhaItem(linhaProd, linhaItem, total, preco, qtd, obs, produto, sufixo);
        busca = novaGrade(area, nomeBusca, colunasBusca);
        busca->setFixedHeight(220);
        // The list never takes the keyboard: the product field keeps the focus and eventoLinhaModo
        // moves the list's selection with the arrows.
        busca->setFocusPolicy(Qt::NoFocus);
        busca->hide();
        itens = gradeItens(area, nomeItens);
        // The area has to come with a box layout already installed, as the rows are added to it
        // directly.
        auto *l = qobject_cast<QBoxLayout *>(area->layout());
        l->addWidget(linhaProd);
        l->addWidget(linhaItem);
        l->addWidget(busca);
        l->addWidget(itens, 1);
        // textChanged also fires when code sets the text, so a change in the page that is not
        // active must not start a search. The pointer is captured by value because the reference
        // parameter is gone once this function returns.
        connect(produto, &QLineEdit::textChanged, this, [this, produto](const QString &t) {
            if (LinhaAtiva().Produto == produto)
                aoDigitar(t);
        });
        // Both pages write to the same sale line. Without this check, clearing the note of the
        // inactive page would wipe the one being typed.
        connect(obs, &QLineEdit::textChanged, this, [this, obs](const QString &t) {
            if (LinhaAtiva().Obs == obs)
                venda_->Linha.Observacao = t;
        });
        // The number handed on is kept in column 0 under UserRole + 1; a row with no item there
        // hands on 0.
        connect(itens, &QTableWidget::cellDoubleClicked, this, [this, itens](int r, int) {
            const auto *it = itens->item(r, 0);
            guardas_->DBGridPDblClick(it ? it->data(Qt::UserRole + 1).toInt() : 0, itens->rowCount() > 0);
        });
    };
    PanelRestaurante = pnRestaurante->PanelRestaurante;
    montar(PanelRestaurante, PnCabecalhoR, QStringLiteral("PnCabecalhoR"), FLinhaItemR, QStringLiteral("pnlLinhaItemMesa"), edtProdutoR,
           QStringLiteral("edtProdutoR"), edtQtdR, QStringLiteral("edtQtdR"), edtPrecoR, QStringLiteral("edtPrecoR"), edtOBSR, QStringLiteral("edtOBSR"),
           lblTotalR, QStringLiteral("lblTotalR"), DBGridR, QStringLiteral("DBGridR"), DBGridBuscaR, QStringLiteral("DBGridBuscaR"),
           {QStringLiteral("Código"), SFrmVukLinhas("Descrição"), SFrmVukLinhas("Preço"), QStringLiteral("Estoque"), QStringLiteral("Un")}, QStringLiteral("R"));
    // Seven search columns against five on the tables page; mostrarListaModo tells the two lists
    // apart by that count.
    montar(pnDelivery->PanelItens, FLinhaProdD, QStringLiteral("pnlLinhaProdutoDelivery"), FLinhaItemD, QStringLiteral("pnlLinhaItemDelivery"),
           edtProdutoD, QStringLiteral("edtProdutoD"), EdtQtdD, QStringLiteral("EdtQtdD"), EdtPrecoD, QStringLiteral("EdtPrecoD"), edtObsD,
           QStringLiteral("edtObsD"), lblTotalD, QStringLiteral("lblTotalD"), DBGridD, QStringLiteral("DBGridD"), DBGridBuscaD,
           QStringLiteral("DBGridBuscaD"),
           {QStringLiteral("Código"), SFrmVukLinhas("Descrição"), SFrmVukLinhas("Preço"), QStringLiteral("Estoque"), QStringLiteral("Un"), SFrmVukLinhas("Localização"),
            QStringLiteral("Estoque fiscal")},
           QStringLiteral("D"));
    // The pages fill the height the counter's row and grid leave to them.
    if (QBoxLayout *l = layoutCom(layout(), pnRestaurante)) {
        // The layout is found through the tables page. The delivery page gets its factor only if
        // it sits directly in that same layout, because setStretchFactor does not look into nested
        // ones.
        l->setStretchFactor(pnRestaurante, 1);
        l->setStretchFactor(pnDelivery, 1);
    }
    // A table taken up or a customer chosen: on to the page's own product field.
    pnRestaurante->AoMudarVenda = [this] {
        // Both refreshes run before the enabled state is read, so the focus moves according to the
        // state they leave behind.
        ajustarPainelEntrada();
        AtualizarTela();
        if (PanelRestaurante->isEnabled())
            edtProdutoR->setFocus();
    };
    pnDelivery->FocarEntrada = [this] { edtProdutoD->setFocus(); };
}

// Replaces the whole content of the list and neither shows nor hides it. An empty result leaves no
// rows and no selection.
void TFrmVuk::mostrarListaModo(QTableWidget *grade, const QVector<TCandidatoVuk> &l)
{
    grade->setRowCount(0);
    for (const auto &p : l) {
        const int r = grade->rowCount();
        grade->insertRow(r);
        auto *cod = new QTableWidgetItem(QString::number(p.Codigo));
        // The code is also kept as data, so it can be read back without parsing the cell's text.
        cod->setData(Qt::UserRole, p.Codigo);
        grade->setItem(r, 0, cod);
        grade->setItem(r, 1, new QTableWidgetItem(p.Descricao));
        grade->setItem(r, 2, new QTableWidgetItem(p.VirtualPreco.toBrazilian(2)));
        grade->setItem(r, 3, new QTableWidgetItem(quantidade(p.QtdAtual)));
        grade->setItem(r, 4, new QTableWidgetItem(p.Unidade));
        // the delivery list also tells where the product is kept and its fiscal stock
        if (grade->columnCount() > 6) {
            grade->setItem(r, 5, new QTableWidgetItem(p.Localizacao));
            grade->setItem(r, 6, new QTableWidgetItem(quantidade(p.QtdFiscal)));
        }
    }
    // The first candidate becomes the current row, so the first Down in the product field goes to
    // the second one.
    if (!l.isEmpty())
        grade->selectRow(0);
}

// Sees each event before the field does. True swallows it, false lets the field handle it as
// usual; fields outside the active row are left alone. Focus events always pass on, and only key
// presses can be swallowed.
bool TFrmVuk::eventoLinhaModo(QObject *o, QEvent *e)
{
    const TLinhaPagina L = LinhaAtiva();
    if (o != L.Produto && o != L.Qtd && o != L.Preco && o != L.Obs)
        return false;
    // The tables page moves the focus on only while the selected table takes items.
    auto focar = [&](QLineEdit *c) {
        if (o != L.Produto && venda_->Modo == TModoVuk::Restaurante && !PanelRestaurante->isEnabled())
            return;
        c->setFocus();
        c->selectAll();
    };
    if (e->type() == QEvent::FocusIn) {
        if (o == L.Preco)
            saidaPreco_.Entrou();
        // At a quick counter the quantity is skipped: straight back to the product.
        if (o == L.Qtd && venda_->ehCaixaRapido == QLatin1String("S"))
            QTimer::singleShot(0, L.Produto, [c = L.Produto] { c->setFocus(); });
        // The zero timer selects the text after the field's own focus handling, which runs after
        // this filter and may change the selection. With the field as context, the call is dropped
        // if the field is destroyed first.
        if (o == edtProdutoR)
            QTimer::singleShot(0, edtProdutoR, [c = edtProdutoR] { c->selectAll(); });
        return false;
    }
    if (o == L.Preco && e->type() == QEvent::FocusOut) {
        const auto razao = static_cast<QFocusEvent *>(e)->reason();
        // Another window taking the focus is not the operator leaving the field.
        if (razao != Qt::ActiveWindowFocusReason && razao != Qt::PopupFocusReason && saidaPreco_.Saiu()) {
            lerCamposDaLinha();
            inserirDoPreco();
        }
        return false;
    }
    if (e->type() != QEvent::KeyPress)
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == L.Produto) {
        // This test comes before the arrows and Enter, so a key it refuses does nothing at all in
        // this field.
        if (!TEntradaTelaVuk::AceitaTecla(L.Produto->text(), k->key(), k->text()))
            return true;
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && L.Busca->isVisible() && L.Busca->rowCount() > 0) {
            // The selection stops at the ends instead of wrapping: with 5 rows, Down on row 4
            // gives 5, clamped back to 4. With no current row (-1), either arrow lands on row 0.
            const int r = std::clamp(L.Busca->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, L.Busca->rowCount() - 1);
            L.Busca->selectRow(r);
            return true;
        }
        // Without a search list, the arrows walk the sale's items (the item bar follows).
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && L.Itens && L.Itens->rowCount() > 0) {
            // With no current row the walk starts from the last item: of 4 items, Up selects row 2
            // and Down stays on row 3.
            const int atual = L.Itens->currentRow() >= 0 ? L.Itens->currentRow() : L.Itens->rowCount() - 1;
            L.Itens->selectRow(std::clamp(atual + (k->key() == Qt::Key_Down ? 1 : -1), 0, L.Itens->rowCount() - 1));
            return true;
        }
        if (enter) {
            aoEnter();
            return true;
        }
        return false;
    }
    if (o == L.Obs) {
        if (!enter)
            return false;
        // At a quick counter the note goes in with the item at once; otherwise on to the quantity.
        if (venda_->ehCaixaRapido == QLatin1String("S") && !L.Produto->text().isEmpty())
            aoEnter();
        else
            focar(L.Qtd);
        return true;
    }
    if (o == L.Qtd) {
        if (enter) {
            // The fields are read into the sale's line first, because the total shown next is
            // taken from that line.
            lerCamposDaLinha();
            L.Total->setText(venda_->Linha.Total);
            focar(L.Preco);
            return true;
        }
        // Tab and Backtab are listed because the filter runs before Qt's focus change; refusing
        // them would trap the focus here. Other keys pass only when they type one digit or a
        // comma: 2,5 can be typed, while the point in 2.5 is swallowed.
        const QString c = k->text();
        // Shift+Tab goes back to the item's note, as Tab goes on.
        const bool permitido = k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape || k->key() == Qt::Key_Left
            || k->key() == Qt::Key_Right || k->key() == Qt::Key_Delete || (c.size() == 1 && (c.at(0).isDigit() || c.at(0) == QLatin1Char(',')));
        return !permitido;
    }
    // the price field
    if (!enter)
        return !TSaidaPrecoVuk::TeclaAceita(k->key(), k->text());
    // Enter leaves the price field: the item goes in once, by the leaving.
    lerCamposDaLinha();
    // Must come before FocarEntrada: moving the focus raises a FocusOut on this same field, and
    // the branch above asks Saiu again to decide whether to insert the item.
    saidaPreco_.Saiu();
    inserirDoPreco();
    FocarEntrada();
    return true;
}

} // namespace vuk

/*
 * Lists the orders or NFC-e of a period and prints the chosen one again, in two dialogs built on
 * the same helpers. Showing a dialog sets the period to today and searches; Pesquisar fills the
 * grid and hides each document's code in its first column, and ImprimirSelecionada reads that code
 * back and passes it to Regras. The functions at the end open these dialogs or send tickets
 * through the shared printer object.
 */
#include "checkout/ui/FrmReimpressao.h"

#include "checkout/VendaVuk.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "ui/Dialogo.h"
#include "ui/CampoData.h"

#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vuk {

namespace {

// Enter in a period field moves to the next field.
class EnterAvanca : public QObject {
public:
    using QObject::QObject;
    // Looks for the next place to stop by walking the focus chain. It skips the field's own inner
    // widgets, which come right after it in the chain, and widgets that are hidden or don't take
    // Tab. If nothing else qualifies the walk comes back to the field itself, so the loop ends.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent *>(e)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                auto *campo = static_cast<QWidget *>(o);
                QWidget *w = campo->nextInFocusChain();
                while (w != campo && (campo->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()))
                    w = w->nextInFocusChain();
                w->setFocus(Qt::TabFocusReason);
                // Consumes Enter; otherwise the dialog would take it as a click on its default
                // button.
                return true;
            }
        }
        return false;
    }
};

QDateEdit *campoData(QWidget *pai)
{
    auto *d = new QDateEdit(pai);
    // The filter is a child of the field and lives exactly as long as it.
    d->installEventFilter(new EnterAvanca(d));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DigitarDataPorParte(d);
    return d;
}

// Column 2 must exist and be the customer, since it is the one that stretches; both dialogs pass
// their titles in that order.
QTableWidget *novaGrade(QWidget *pai, const QStringList &titulos)
{
    auto *g = new QTableWidget(0, int(titulos.size()), pai);
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);  // the customer takes the room left
    return g;
}

// Only column 0 keeps codigo, in UserRole, so for the others the argument has no effect. The row
// must already exist. The table takes ownership of the item and deletes the one it replaces.
void celula(QTableWidget *g, int linha, int coluna, const QString &texto, int codigo = 0, bool direita = false)
{
    auto *i = new QTableWidgetItem(texto);
    if (coluna == 0)
        i->setData(Qt::UserRole, codigo);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->setItem(linha, coluna, i);
}

// Code of the row under the cursor; -1 without rows.
int codigoSelecionado(QTableWidget *g)
{
    if (g->rowCount() == 0)
        return -1;
    // Rows without a current one count as the first row being chosen. Column 0 must hold an item
    // in every row, which both Pesquisar methods see to.
    const int linha = g->currentRow() < 0 ? 0 : g->currentRow();
    return g->item(linha, 0)->data(Qt::UserRole).toInt();
}

// Lays out one button per text and action pair, in list order. The dialog is the context of the
// connections, so the actions, which capture it, can't run after it is gone.
QWidget *rodape(QDialog *d, const QList<QPair<QString, std::function<void()>>> &botoes, QVBoxLayout *raiz)
{
    auto *linha = new QHBoxLayout;
    for (const auto &b : botoes) {
        auto *btn = new QPushButton(b.first, d);
        QObject::connect(btn, &QPushButton::clicked, d, b.second);
        linha->addWidget(btn);
    }
    raiz->addLayout(linha);
    return d;
}

} // namespace

// ---------------------------------------------------------------- DAV

TfrmReimprimirPedido::TfrmReimprimirPedido(TDados &dados, impressao::TDMImpressao &impressora, QWidget *parent)
    : QDialog(parent), Regras(dados, impressora), dados_(dados)
{
    setWindowTitle(QStringLiteral("Reimprimir Pedido (DAV)"));
    resize(720, 460);
    auto *raiz = new QVBoxLayout(this);
    auto *filtro = new QHBoxLayout;
    dtInicio = campoData(this);
    dtFim = campoData(this);
    filtro->addWidget(new QLabel(QStringLiteral("Período:"), this));
    filtro->addWidget(dtInicio);
    filtro->addWidget(new QLabel(QStringLiteral("a"), this));
    filtro->addWidget(dtFim);
    filtro->addStretch();
    raiz->addLayout(filtro);
    grade = novaGrade(this, {QStringLiteral("Venda"), QStringLiteral("Emissão"), QStringLiteral("Cliente"), QStringLiteral("Sit."),
                             QStringLiteral("Total")});
    raiz->addWidget(grade);
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] { ImprimirSelecionada(); });
    rodape(this, {{QStringLiteral("F2 |  Pesquisar Vendas"), [this] { Pesquisar(); }},
                  {QStringLiteral("F3 | Imprimir Pedido"), [this] { ImprimirSelecionada(); }},
                  {QStringLiteral("Esc | Sair"), [this] { reject(); }}},
           raiz);
    // The button texts only mention the keys; these shortcuts make them work, wherever the focus
    // is in the window. A changed key has to be changed in both places.
    new QShortcut(QKeySequence(Qt::Key_F2), this, [this] { Pesquisar(); });
    new QShortcut(QKeySequence(Qt::Key_F3), this, [this] { ImprimirSelecionada(); });
    new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { reject(); });
}

void TfrmReimprimirPedido::Pesquisar()
{
    const auto vendas = Regras.Listar(dtInicio->date(), dtFim->date());
    // Sets the exact number of rows: surplus ones go with their items and the rest are overwritten
    // below. An empty period leaves no rows, and printing then does nothing.
    grade->setRowCount(int(vendas.size()));
    for (int i = 0; i < int(vendas.size()); ++i) {
        const auto &v = vendas[size_t(i)];
        // For an order the number shown is also the code that is printed.
        celula(grade, i, 0, QString::number(v.Numero), v.Numero);
        celula(grade, i, 1, v.Emissao.toString(QStringLiteral("dd/MM/yyyy")));
        celula(grade, i, 2, v.Cliente);
        celula(grade, i, 3, v.Situacao);
        celula(grade, i, 4, v.Total.toBrazilian(2), 0, true);
    }
    if (!vendas.empty())
        grade->setCurrentCell(0, 0);
}

void TfrmReimprimirPedido::ImprimirSelecionada()
{
    // -1 means an empty grid, so F3 simply does nothing.
    const int venda = codigoSelecionado(grade);
    if (venda < 0)
        return;
    // A print failure ends here as a message, since Qt doesn't support exceptions leaving a slot.
    // The dialog stays open for another try.
    try {
        Regras.ImprimirPedido(venda);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

// The period goes back to today each time the dialog is shown, and the search must come after the
// dates because it reads them.
void TfrmReimprimirPedido::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    dtInicio->setDate(QDate::currentDate());
    dtFim->setDate(QDate::currentDate());
    Pesquisar();
}

bool TfrmReimprimirPedido::event(QEvent *e)
{
    // Marks this dialog as the current form whenever its window is activated, so also on return
    // from a message shown over it.
    if (e->type() == QEvent::WindowActivate)
        dados_.vForm = this;
    return QDialog::event(e);
}

// ---------------------------------------------------------------- NFC-e

TfrmReimprimir::TfrmReimprimir(TDados &dados, TReimpressaoNFCe::Impressora imprimir, QWidget *parent)
    : QDialog(parent), Regras(dados, std::move(imprimir)), dados_(dados)
{
    setWindowTitle(QStringLiteral("Reimprimir NFCe"));
    resize(680, 440);
    auto *raiz = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("NFCe Transmitidos ou Contingência"), this);
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    raiz->addWidget(titulo);
    auto *filtro = new QHBoxLayout;
    maskInicio = campoData(this);
    maskFim = campoData(this);
    filtro->addWidget(new QLabel(QStringLiteral("Período:"), this));
    filtro->addWidget(maskInicio);
    filtro->addWidget(new QLabel(QStringLiteral("a"), this));
    filtro->addWidget(maskFim);
    filtro->addStretch();
    raiz->addLayout(filtro);
    grade = novaGrade(this, {QStringLiteral("Número"), QStringLiteral("Emissão"), QStringLiteral("Cliente"), QStringLiteral("Total")});
    raiz->addWidget(grade);
    rodape(this, {{QStringLiteral("F2 |  Pesquisar NFCe"), [this] { Pesquisar(); }},
                  {QStringLiteral("F3 | Imprimir NFC-e"), [this] { ImprimirSelecionada(); }},
                  {QStringLiteral("Esc | Sair"), [this] { reject(); }}},
           raiz);
    new QShortcut(QKeySequence(Qt::Key_F2), this, [this] { Pesquisar(); });
    new QShortcut(QKeySequence(Qt::Key_F3), this, [this] { ImprimirSelecionada(); });
    new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { reject(); });
}

void TfrmReimprimir::Pesquisar()
{
    const auto notas = Regras.Listar(maskInicio->date(), maskFim->date());
    grade->setRowCount(int(notas.size()));
    for (int i = 0; i < int(notas.size()); ++i) {
        const auto &n = notas[size_t(i)];
        // Shows the note's number but keeps its code: a note with Numero 120 and Codigo 987
        // appears as 120, and 987 is what gets printed. Mixing them up would pick another note.
        celula(grade, i, 0, QString::number(n.Numero), n.Codigo);
        celula(grade, i, 1, n.Emissao.toString(QStringLiteral("dd/MM/yyyy")));
        celula(grade, i, 2, n.Cliente);
        celula(grade, i, 3, n.Total.toBrazilian(2), 0, true);
    }
    if (!notas.empty())
        grade->setCurrentCell(0, 0);
}

void TfrmReimprimir::ImprimirSelecionada()
{
    const int codigo = codigoSelecionado(grade);
    if (codigo < 0)
        return;
    // As with the orders, a failure becomes a message and the list stays open.
    try {
        Regras.Imprimir(codigo);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmReimprimir::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    maskInicio->setDate(QDate::currentDate());
    maskFim->setDate(QDate::currentDate());
    Pesquisar();
}

bool TfrmReimprimir::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        dados_.vForm = this;
    return QDialog::event(e);
}

// A factory that builds the NFC-e printing function from the data module. It is empty until some
// part of the program assigns it.
std::function<TReimpressaoNFCe::Impressora(TDados &)> ImpressoraNFCe;

void AbrirReimpressaoPedido(TDados &dados, impressao::TDMImpressao &impressora, QWidget *parent)
{
    TfrmReimprimirPedido f(dados, impressora, parent);
    f.exec();
}

void AbrirReimpressaoPedido(TDados &dados, QWidget *parent)
{
    // Same dialog on the shared printer object, for callers that have none of their own.
    AbrirReimpressaoPedido(dados, DMImpressao(), parent);
}

// Builds the ticket object for this one call and passes its answer on. An exception from it
// reaches the caller.
bool ComandoImprimirItemVuk(TDados &dados, int venda, int item)
{
    TTicketsVuk t(dados, DMImpressao(), dados.PastaPrograma());
    return t.ComandoImprimirItem(venda, item);
}

bool ComandoImprimirPedidoVuk(TDados &dados, int venda)
{
    TTicketsVuk t(dados, DMImpressao(), dados.PastaPrograma());
    try {
        // The order is printed according to the checkout's type, taken from dados at the time of
        // the call.
        return t.ComandoImprimirPedido(venda, dados.FTIpoVuk);
    } catch (const std::exception &e) {
        // Here a standard exception goes to the error hook and becomes false, so the caller can't
        // tell a failure from a plain false answer by the result alone.
        TGanchoErro::AoFalhar(nullptr, e);
        return false;
    }
}

bool ImprimirItemCozinhaVuk(TDados &dados, int venda, int item)
{
    TTicketsVuk t(dados, DMImpressao(), dados.PastaPrograma());
    return t.ImprimirItemCozinha(venda, item);
}

void AbrirReimpressaoNFCe(TDados &dados, QWidget *parent)
{
    // Without a factory the dialog still opens and lists the notes; Regras then receives an empty
    // printing function.
    TfrmReimprimir f(dados, ImpressoraNFCe ? ImpressoraNFCe(dados) : TReimpressaoNFCe::Impressora(), parent);
    f.exec();
}

} // namespace vuk

/*
 * Lets a clerk enter, list, discount, print and configure pre-sale orders from the keyboard. The
 * main window opens the other screens as modal dialogs: the entry screen drives a TPedidoTolvisa,
 * which stores each change as it is made, and the list screen shows query results and opens the
 * entry screen to alter an order. On the entry screen a product becomes the line being typed
 * (FItem, with FDigitando true); leaving a box recalculates it, and gravarItem stores it and
 * redraws the grid and totals from the order. Actions that depend on the stored order call
 * gravarItem first, so that the typed line is not left out. Event filters turn Enter, Tab, Esc and
 * the control keys into steps of that path.
 */
#include "presale/ui/TelasTolvisa.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace presale {

// Both are empty until the program assigns them. The entry screen tests each before calling it:
// without the first, F8 does nothing, and without the second, a product goes in with no variant.
std::function<int(TDados &, QWidget *)> TLigacoesTolvisa::EscolherCliente;
std::function<int(TDados &, int, QWidget *)> TLigacoesTolvisa::EscolherVariacao;

using db::Decimal;

namespace {

// The folder handed to the functions that read and write the print settings; the current directory
// serves when no system path is set.
QString pasta(TDados &d) { return d.Sispath.isEmpty() ? QDir::currentPath() : d.Sispath; }

// Reads a number typed the Brazilian way: dots are thousands separators and are dropped, and the
// comma becomes the decimal point, so "1.234,56" is parsed as 1234.56. Empty or unreadable text
// counts as 0 and raises no error.
Decimal numero(const QString &t, int casas)
{
    QString s = t.trimmed();
    s.remove(u'.');
    s.replace(u',', u'.');
    const auto v = Decimal::parse(s);
    return v ? v->rescaled(casas) : Decimal(0, casas);
}

QString dinheiro(const Decimal &v) { return v.toBrazilian(2); }

// A read-only grid with single-row selection, created without rows: callers set or insert the rows
// before they fill cells.
QTableWidget *grade(QWidget *pai, const QStringList &titulos)
{
    auto *g = new QTableWidget(0, int(titulos.size()), pai);
    g->setHorizontalHeaderLabels(titulos);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setAlternatingRowColors(true);
    g->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: rgb(231,236,241); background: white; }"
                                    "QTableWidget::item:selected { background: silver; color: black; font-weight: bold; }"));
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

void celula(QTableWidget *g, int l, int c, const QString &t, bool direita = false)
{
    auto *i = new QTableWidgetItem(t);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The table takes ownership of the item and deletes the one that was in the cell. The row must
    // exist already, or the item is not placed.
    g->setItem(l, c, i);
}

QPushButton *botao(const QString &t, QWidget *pai)
{
    auto *b = new QPushButton(t, pai);
    b->setMinimumHeight(40);
    // Clicking such a button leaves the focus in the box being typed in, which gravarItem counts
    // on when it reads focusWidget().
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Shares are whole percentages of the visible width, rounded down: 35 % of 1000 pixels is 350. The
// loop stops at the shorter of the list and the grid's columns, so an incomplete list is harmless.
void larguras(QTableWidget *g, const std::vector<int> &pct)
{
    const int w = g->viewport()->width();
    for (int i = 0; i < int(pct.size()) && i < g->columnCount(); ++i)
        g->setColumnWidth(i, w * pct[size_t(i)] / 100);
}

// Keeps a grid's columns at their shares of its width whenever it is resized.
class TLarguras : public QObject {
public:
    // A child of the grid, so it is deleted with it. It watches the viewport and not the grid,
    // because the viewport's width is what the columns share, and it also shrinks when a vertical
    // scroll bar appears.
    TLarguras(QTableWidget *g, std::vector<int> pct) : QObject(g), FGrade(g), FPct(std::move(pct)) { g->viewport()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            larguras(FGrade, FPct);
        // The event is passed on, so the viewport still does its own work for the resize.
        return QObject::eventFilter(o, e);
    }

private:
    QTableWidget *FGrade;
    std::vector<int> FPct;
};

void fixarLarguras(QTableWidget *g, std::vector<int> pct)
{
    // With the stretch that grade() turns on, the last column would fill the remaining width and
    // ignore its share.
    g->horizontalHeader()->setStretchLastSection(false);
    new TLarguras(g, std::move(pct));
}

} // namespace

// ------------------------------------------------------------------------------------------
// Discount

TfrmDescontoTolvisa::TfrmDescontoTolvisa(const Decimal &valor, QWidget *parent)
    : QDialog(parent), rValorTolvisa(valor), rResultadoDesconto(valor), rValorDesconto(0, 2)
{
    setWindowTitle(QStringLiteral("Desconto Tolvisa"));
    auto *l = new QGridLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Valor da Tolvisa"), this), 0, 0, 1, 2);
    auto *v = new QLabel(dinheiro(valor), this);
    v->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    l->addWidget(v, 1, 0, 1, 2);
    l->addWidget(new QLabel(QStringLiteral("Desconto %"), this), 2, 0);
    l->addWidget(new QLabel(QStringLiteral("Desconto R$"), this), 2, 1);
    EdPercentual = new QLineEdit(QStringLiteral("0,00"), this);
    EdValor = new QLineEdit(QStringLiteral("0,00"), this);
    for (QLineEdit *e : {EdPercentual, EdValor}) {
        e->setAlignment(Qt::AlignRight);
        // The boxes accept free text; numero() interprets it when a box is left, and what it
        // cannot read counts as 0.
        e->setValidator(nullptr);
        e->installEventFilter(this);
    }
    l->addWidget(EdPercentual, 3, 0);
    l->addWidget(EdValor, 3, 1);
    l->addWidget(new QLabel(QStringLiteral("Valor com Desconto"), this), 4, 0, 1, 2);
    FResultado = new QLabel(QStringLiteral("R$ ") + dinheiro(valor), this);
    FResultado->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: rgb(25,135,84);"));
    l->addWidget(FResultado, 5, 0, 1, 2);
    auto *ok = new QPushButton(QStringLiteral("Confirmar"), this);
    l->addWidget(ok, 6, 0, 1, 2);
    // Both conversions run again here, so a box that was still being typed in is counted. The
    // amount handed to the caller is read from the R$ box, which SairPercentual fills when a
    // percentage was typed.
    connect(ok, &QPushButton::clicked, this, [this] {
        SairPercentual();
        SairValor();
        Confirmado = true;
        rValorDesconto = numero(EdValor->text(), 2);
        accept();
    });
    connect(EdPercentual, &QLineEdit::editingFinished, this, &TfrmDescontoTolvisa::SairPercentual);
    connect(EdValor, &QLineEdit::editingFinished, this, &TfrmDescontoTolvisa::SairValor);
    EdPercentual->setFocus();
    EdPercentual->selectAll();
}

// Fills the R$ box from the percentage: 10,00 on an order of 200,00 gives 20,00 and a result of
// 180,00. An amount already above 0 is left as it stands, as is everything on an order without
// value.
void TfrmDescontoTolvisa::SairPercentual()
{
    if (numero(EdValor->text(), 2) > Decimal() || rValorTolvisa <= Decimal())
        return;
    const Decimal v = (numero(EdPercentual->text(), 2) * rValorTolvisa).divided(Decimal::fromInt(100), 2);
    EdValor->setText(dinheiro(v));
    rResultadoDesconto = rValorTolvisa - v;
    FResultado->setText(QStringLiteral("R$ ") + dinheiro(rResultadoDesconto));
}

void TfrmDescontoTolvisa::SairValor()
{
    // An amount that came from the percentage box is not turned back into a percentage. Rounding
    // to two places would lose money on the way: 10,01 on 3000,00 is 0,33 %, and 0,33 % of 3000,00
    // is 9,90.
    if (numero(EdPercentual->text(), 2) > Decimal() || rValorTolvisa <= Decimal())
        return;
    const Decimal v = numero(EdValor->text(), 2);
    rResultadoDesconto = rValorTolvisa - v;
    // The percentage is shown rounded; the discount returned by the dialog is the amount.
    EdPercentual->setText(dinheiro(TPedidoTolvisa::PercentualDoDesconto(rValorTolvisa, v)));
    FResultado->setText(QStringLiteral("R$ ") + dinheiro(rResultadoDesconto));
}

// Handles Enter before QDialog does, since the base class would press the default button at once.
// From the percentage box Enter moves on to the amount, and from the amount it confirms.
void TfrmDescontoTolvisa::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Esc leaves without a discount: the order keeps the one it had
        Confirmado = false;
        rValorDesconto = Decimal(0, 2);
        reject();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (focusWidget() == EdPercentual) {
            SairPercentual();
            EdValor->setFocus();
            EdValor->selectAll();
            return;
        }
        if (focusWidget() == EdValor) {
            SairValor();
            // Finds the first button among the dialog's children, which is Confirmar, the only one
            // it has.
            findChild<QPushButton *>()->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------------------------------------
// Print choice and settings

TfrmImpressaoTolvisa::TfrmImpressaoTolvisa(TDados &dados, int codigo, const TConfigImpTolvisa &config, QWidget *parent)
    : QDialog(parent), FDados(dados), iCodTolvisa(codigo), FConfig(config)
{
    setWindowTitle(QStringLiteral("Impressão Tolvisa"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Escolha o tipo de impressão:"), this));
    auto *h = new QHBoxLayout;
    auto *a4 = new QPushButton(QStringLiteral("A4"), this);
    auto *termica = new QPushButton(QStringLiteral("TÉRMICA"), this);
    auto *sair = new QPushButton(QStringLiteral("SAIR"), this);
    for (QPushButton *b : {a4, termica, sair}) {
        b->setMinimumSize(110, 48);
        h->addWidget(b);
    }
    l->addLayout(h);
    // The numbers are those of TConfigImpTolvisa::Tipo: 1 for A4, 0 for the receipt printer.
    // Neither handler closes the dialog, so the order can be printed both ways before SAIR.
    connect(a4, &QPushButton::clicked, this, [this] { Imprimir(1); });
    connect(termica, &QPushButton::clicked, this, [this] { Imprimir(0); });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
}

// Works without the dialog being shown; finalizar() calls it directly when the settings do not ask
// for the type.
bool TfrmImpressaoTolvisa::Imprimir(int tipo) { return ImprimirTolvisa(FDados, iCodTolvisa, tipo, FConfig, this); }

TfrmConfigImpTolvisa::TfrmConfigImpTolvisa(const QString &pasta, QWidget *parent) : QDialog(parent), FPasta(pasta)
{
    setWindowTitle(QStringLiteral("Configuração de Impressão"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Tipo Impressão"), this));
    auto *h = new QHBoxLayout;
    FCupom = new QRadioButton(QStringLiteral("Cupom"), this);
    FA4 = new QRadioButton(QStringLiteral("A4"), this);
    h->addWidget(FCupom);
    h->addWidget(FA4);
    l->addLayout(h);
    l->addWidget(new QLabel(QStringLiteral("Impressora"), this));
    FImpressora = new QComboBox(this);
    FImpressora->addItems(QPrinterInfo::availablePrinterNames());
    l->addWidget(FImpressora);
    FPerguntaTipo = new QCheckBox(QStringLiteral("Perguntar Tipo de Impressão"), this);
    FPreview = new QCheckBox(QStringLiteral("Mostrar Preview"), this);
    FPergunta = new QCheckBox(QStringLiteral("Pergunta se deseja Imprimir"), this);
    l->addWidget(FPerguntaTipo);
    l->addWidget(FPreview);
    l->addWidget(FPergunta);
    auto *salvar = new QPushButton(QStringLiteral("Salvar"), this);
    l->addWidget(salvar);
    connect(salvar, &QPushButton::clicked, this, &TfrmConfigImpTolvisa::Salvar);
    // The saved settings are put in after the printer list is filled, because the saved printer is
    // looked up by name in that list. A printer no longer installed leaves the box without a
    // selection.
    const TConfigImpTolvisa c = LerConfigImpTolvisa(pasta);
    (c.Tipo == 1 ? FA4 : FCupom)->setChecked(true);
    FImpressora->setCurrentIndex(FImpressora->findText(c.Impressora));   // -1: none selected
    FPerguntaTipo->setChecked(c.PerguntaTipo);
    FPreview->setChecked(c.Preview);
    FPergunta->setChecked(c.Pergunta);
}

void TfrmConfigImpTolvisa::Salvar()
{
    TConfigImpTolvisa c;
    c.Tipo = FA4->isChecked() ? 1 : 0;
    // With nothing selected an empty name is stored, not some text left in the box.
    c.Impressora = FImpressora->currentIndex() >= 0 ? FImpressora->currentText() : QString();
    c.PerguntaTipo = FPerguntaTipo->isChecked();
    c.Preview = FPreview->isChecked();
    c.Pergunta = FPergunta->isChecked();
    try {
        GravarConfigImpTolvisa(FPasta, c);
    } catch (const std::exception &e) {
        // The dialog stays open with the choices as made, so that saving can be tried again.
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Salvo com Sucesso!"));
    accept();
}

// ------------------------------------------------------------------------------------------
// Order entry

TFrmCadTolvisa::TFrmCadTolvisa(TDados &dados, int codigo, QWidget *parent)
    : QDialog(parent), FDados(dados), FPedido(dados), FNovo(codigo <= 0)
{
    // Builds the screen, then creates an order (code 0 or below) or opens the one given. A new
    // order is stored straight away, before the first product, so it already has its number and
    // stays in the list as open if the clerk leaves.
    setWindowTitle(QStringLiteral("Lançamento Tolvisa"));
    resize(1040, 700);
    auto *l = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    auto *empresa = new QLabel(dados.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                                     {{QStringLiteral("E"), dados.idEmpresa}}).toString(), this);
    empresa->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    topo->addWidget(empresa, 1);
    FNumero = new QLabel(this);
    FNumero->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: rgb(44,90,160);"));
    topo->addWidget(FNumero);
    l->addLayout(topo);

    auto *cab = new QGridLayout;
    cab->addWidget(new QLabel(QStringLiteral("F10 Vendedor"), this), 0, 0);
    FVendedor = new QComboBox(this);
    {
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, NOME FROM VENDEDORES ORDER BY NOME"));
        // The blank entry carries code 0, meaning no salesperson. It must stay at index 0, where
        // atualizar() falls back when the order's salesperson is not in the list.
        FVendedor->addItem(QString(), 0);
        while (q.next())
            FVendedor->addItem(q.field(1).asString(), int(q.field(0).asInt()));
    }
    cab->addWidget(FVendedor, 1, 0);
    cab->addWidget(new QLabel(QStringLiteral("Cliente  (F8 CONSULTAR CLIENTE)"), this), 0, 1);
    FCliente = new QLabel(this);
    cab->addWidget(FCliente, 1, 1);
    cab->addWidget(new QLabel(QStringLiteral("Busca por Cód, Descrição, Cód. Barras"), this), 0, 2);
    FBusca = new QLineEdit(this);
    FBusca->setPlaceholderText(QStringLiteral("Buscar Produto"));
    cab->addWidget(FBusca, 1, 2);
    cab->setColumnStretch(2, 2);
    l->addLayout(cab);

    auto *linha = new QGridLayout;
    const QStringList rotulos{QStringLiteral("Preço"), QStringLiteral("Qtd"), QStringLiteral("Desc. %"), QStringLiteral("Desc. R$"),
                              QStringLiteral("Sub Total")};
    // Addresses of the member pointers, so one loop can create all five boxes. Their order must
    // match rotulos, or a box would stand under another's label.
    QLineEdit **caixas[] = {&FPreco, &FQtd, &FDescPerc, &FDescValor, &FSubItem};
    for (int i = 0; i < 5; ++i) {
        linha->addWidget(new QLabel(rotulos[i], this), 0, i);
        *caixas[i] = new QLineEdit(this);
        (*caixas[i])->setAlignment(Qt::AlignRight);
        (*caixas[i])->installEventFilter(this);
        linha->addWidget(*caixas[i], 1, i);
    }
    // Read-only but still reached by Enter and Tab: it is the last stop of the entry line, where
    // either key stores the item.
    FSubItem->setReadOnly(true);
    linha->addWidget(new QLabel(QStringLiteral("TOTAL"), this), 0, 5);
    FTotalItem = new QLabel(this);
    FTotalItem->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    linha->addWidget(FTotalItem, 1, 5);
    l->addLayout(linha);

    FItens = grade(this, {QStringLiteral("Item"), QStringLiteral("Cód."), QStringLiteral("Produto"), QStringLiteral("Und"),
                          QStringLiteral("Qtde"), QStringLiteral("Valor"), QStringLiteral("Sub Total"), QStringLiteral("Desconto R$"),
                          QStringLiteral("Desconto %"), QStringLiteral("Total")});
    // The grid's keys come through eventFilter so that Ctrl+Del deletes a line only while the grid
    // has the focus.
    FItens->installEventFilter(this);
    fixarLarguras(FItens, {5, 5, 35, 6, 7, 8, 8, 9, 8, 8});
    l->addWidget(FItens, 1);
    // Shares its place with the grid of order lines: the code shows one and hides the other,
    // depending on whether a search has results.
    FResultado = grade(this, {QStringLiteral("Código"), QStringLiteral("Cod. Barras"), QStringLiteral("Descrição"), QStringLiteral("Und"),
                              QStringLiteral("Valor"), QStringLiteral("Estoque Atual")});
    FResultado->hide();
    FResultado->installEventFilter(this);
    fixarLarguras(FResultado, {10, 18, 44, 8, 10, 10});
    l->addWidget(FResultado, 1);

    FObs = new QPlainTextEdit(this);
    FObs->setPlaceholderText(QStringLiteral("Observações"));
    FObs->setMaximumHeight(54);
    l->addWidget(FObs);

    auto *rodape = new QHBoxLayout;
    auto *fin = botao(QStringLiteral("F2 | Finalizar"), this);
    auto *imp = botao(QStringLiteral("F3 | Imprimir"), this);
    auto *can = botao(QStringLiteral("F4 | Cancelar"), this);
    rodape->addWidget(fin);
    rodape->addWidget(imp);
    rodape->addWidget(can);
    rodape->addStretch();
    auto *instr = new QLabel(QStringLiteral("Instruções\nDELETAR ITEM  Control + Del\nDESC. NO TOTAL  Control + D"), this);
    rodape->addWidget(instr);
    rodape->addSpacing(20);
    FSubtotal = new QLabel(this);
    FDesconto = new QLabel(this);
    FTotal = new QLabel(this);
    FTotal->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    auto *tot = new QVBoxLayout;
    tot->addWidget(FSubtotal);
    tot->addWidget(FDesconto);
    tot->addWidget(FTotal);
    rodape->addLayout(tot);
    l->addLayout(rodape);

    connect(fin, &QPushButton::clicked, this, &TFrmCadTolvisa::finalizar);
    connect(imp, &QPushButton::clicked, this, &TFrmCadTolvisa::imprimir);
    connect(can, &QPushButton::clicked, this, &TFrmCadTolvisa::cancelar);
    connect(FBusca, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString m = t.toUpper();
        if (m != t) {
            // Without the blocker, writing back the upper-case text would enter this handler a
            // second time. The cursor is put back because setText moves it to the end, which would
            // disturb typing in the middle of the text.
            const QSignalBlocker b(FBusca);
            const int p = FBusca->cursorPosition();
            FBusca->setText(m);
            FBusca->setCursorPosition(p);
        }
        localizar();
    });
    FBusca->installEventFilter(this);
    connect(FResultado, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { escolherProduto(r); });
    // The signal comes only from a choice made by the user, so the setCurrentIndex in atualizar()
    // does not store the salesperson again.
    connect(FVendedor, &QComboBox::activated, this, [this](int i) {
        try {
            FPedido.DefinirVendedor(FVendedor->itemData(i).toInt());
        } catch (const std::exception &e) {
            TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        }
    });
    // An 'S' in this column locks the salesperson box, and the order keeps the salesperson it was
    // given when created.
    const bool bloqueado = dados.Conexao.scalar(QStringLiteral("SELECT LOGIN_OPERADOR_TOLVISA FROM EMPRESA WHERE CODIGO = :E"),
                                                {{QStringLiteral("E"), dados.idEmpresa}}).toString().trimmed() == u"S";
    FVendedor->setEnabled(!bloqueado);

    if (FNovo) {
        // reject() is deferred to the event loop because exec() has not started yet while the
        // constructor runs; called here directly, it would not stop the dialog from opening.
        if (!novoPedido())
            QTimer::singleShot(0, this, &QDialog::reject);
    } else {
        FPedido.Abrir(codigo);
    }
    FObs->setPlainText(FPedido.Cabecalho().Observacoes);
    atualizar();
    FBusca->setFocus();
}

// Serves the constructor and the "start another" question after finishing. On failure it tells the
// clerk and returns false; the caller then closes the screen. The entry line and the observations
// are cleared only once the new order exists.
bool TFrmCadTolvisa::novoPedido()
{
    try {
        FPedido.Novo();
        FDigitando = false;
        FItem = {};
        FObs->clear();
        return true;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao inserir tolvisa.\r\nFalha:\r\n") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Redraws everything from FPedido, so it is called after each change, also after a failed one, to
// show what the order really holds. Grid rows follow the order of Itens(), which excluirItem()
// depends on.
void TFrmCadTolvisa::atualizar()
{
    const TCabecalhoTolvisa &c = FPedido.Cabecalho();
    setWindowTitle(QStringLiteral("Lançamento Tolvisa - Nº %1").arg(c.Codigo));
    FNumero->setText(QStringLiteral("TOLVISA Nº %1").arg(c.Codigo));
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), c.Cliente}});
    // An order without a customer, or with a code not in PESSOA, shows an empty name.
    FCliente->setText(q.next() ? q.field(0).asString() + QStringLiteral("  ") + q.field(1).asString() : QString());
    q.close();
    // findData gives -1 for a salesperson not in the list; max() turns that into the blank entry.
    FVendedor->setCurrentIndex(std::max(0, FVendedor->findData(c.Vendedor)));
    const auto &itens = FPedido.Itens();
    FItens->setRowCount(int(itens.size()));
    for (int r = 0; r < int(itens.size()); ++r) {
        const TItemTolvisa &i = itens[size_t(r)];
        const QString desc = FDados.GradeGetText(i.Produto, i.FkGrade, true);
        celula(FItens, r, 0, QString::number(i.Item));
        celula(FItens, r, 1, QString::number(i.IdProduto));
        celula(FItens, r, 2, desc);
        celula(FItens, r, 3, i.Unidade);
        celula(FItens, r, 4, i.Qtd.toBrazilian(3), true);
        celula(FItens, r, 5, dinheiro(i.Preco), true);
        celula(FItens, r, 6, dinheiro(i.ValorItem), true);
        celula(FItens, r, 7, dinheiro(i.VDesconto), true);
        celula(FItens, r, 8, dinheiro(i.PVDesconto), true);
        celula(FItens, r, 9, dinheiro(i.Total), true);
    }
    FSubtotal->setText(QStringLiteral("SUBTOTAL  |  ") + dinheiro(c.Subtotal));
    FDesconto->setText(QStringLiteral("TOTAL DESC. |  ") + dinheiro(c.Desconto));
    FTotal->setText(QStringLiteral("TOTAL  |  ") + dinheiro(c.Total));
}

// Runs at each change of the search text and swaps the two grids: results when something was
// found, the order's lines when not.
void TFrmCadTolvisa::localizar()
{
    const QString t = FBusca->text();
    FResultado->setRowCount(0);
    if (t.trimmed().isEmpty()) {
        FResultado->hide();
        FItens->show();
        return;
    }
    try {
        db::Connection::ReadingScope leitura(FDados.Conexao);
        db::Query q(FDados.Conexao);
        // The code must match as a whole, so "12" finds product 12 and not 120, while barcode and
        // description match anywhere. Their texts are cut to 18 and 98 characters so that, with
        // the two percent signs, the patterns have at most 20 and 100. At most 200 rows come back.
        q.exec(QStringLiteral("SELECT FIRST 200 CODIGO, DESCRICAO, CODBARRA, PR_VENDA, QTD_ATUAL, UNIDADE, GRADE FROM PRODUTO "
                              "WHERE EMPRESA = :E AND ATIVO = 'S' AND (CAST(CODIGO AS VARCHAR(20)) = :COD OR CODBARRA LIKE :BARRA "
                              "OR DESCRICAO LIKE :DESC) ORDER BY DESCRICAO"),
               {{QStringLiteral("E"), FDados.idEmpresa},
                {QStringLiteral("COD"), t.left(6)},
                {QStringLiteral("BARRA"), QStringLiteral("%") + t.left(18) + QStringLiteral("%")},
                {QStringLiteral("DESC"), QStringLiteral("%") + t.left(98) + QStringLiteral("%")}});
        int r = 0;
        while (q.next()) {
            FResultado->insertRow(r);
            celula(FResultado, r, 0, q.field(0).asString());
            celula(FResultado, r, 1, q.field(2).asString());
            celula(FResultado, r, 2, q.field(1).asString());
            celula(FResultado, r, 3, q.field(5).asString());
            celula(FResultado, r, 4, dinheiro(q.field(3).asDecimal()), true);
            celula(FResultado, r, 5, q.field(4).asDecimal().toBrazilian(3), true);
            // Whether the product has variants travels with the row, so escolherProduto() needs no
            // further query to know.
            FResultado->item(r, 0)->setData(Qt::UserRole, q.field(6).asString().trimmed() == u"S");
            ++r;
        }
        FResultado->setVisible(r > 0);
        FItens->setVisible(r == 0);
        if (r > 0) {
            // With the first row selected, Down and Enter from the search box take the first
            // result.
            FResultado->selectRow(0);
        }
    } catch (const std::exception &e) {
        TDialogo::Informar(QStringLiteral("Localizar Produto"), QStringLiteral("Falha: \r\n") + QString::fromUtf8(e.what()));
        FResultado->hide();
        FItens->show();
    }
}

// Turns a result row into the line being typed. The variant is asked for first, then a line still
// open is stored, and only then does the new one replace FItem.
void TFrmCadTolvisa::escolherProduto(int linha)
{
    if (linha < 0 || linha >= FResultado->rowCount())
        return;
    // Read before anything else, because storing the open line may change the screen.
    const int produto = FResultado->item(linha, 0)->text().toInt();
    const bool temGrade = FResultado->item(linha, 0)->data(Qt::UserRole).toBool();
    int gradeEscolhida = 0;
    if (temGrade && TLigacoesTolvisa::EscolherVariacao)
        gradeEscolhida = TLigacoesTolvisa::EscolherVariacao(FDados, produto, this);
    // the item being typed is stored before the next product comes in; when it cannot be and
    // the clerk keeps it, the new product waits
    if (FDigitando) {
        gravarItem();
        if (FDigitando)
            return;
    }
    try {
        // Nothing is stored yet: the line lives in FItem until gravarItem(), and FDigitando is set
        // only if NovoItem did not throw.
        FItem = FPedido.NovoItem(produto, gradeEscolhida);
        FDigitando = true;
    } catch (const ETolvisa &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Mensagem());
        // A refusal leaves the search text and its results in place, so another product can be
        // picked.
        FBusca->setFocus();
        return;
    } catch (const std::exception &e) {
        TDialogo::Informar(QStringLiteral("Falha ao Inserir Item"), QStringLiteral("Falha: \r\n") + QString::fromUtf8(e.what()));
        return;
    }
    {
        // The blocked signal means localizar() does not run for the cleared text, so the grids are
        // swapped back by hand below.
        const QSignalBlocker b(FBusca);
        FBusca->clear();
    }
    FResultado->hide();
    FItens->show();
    mostrarItem();
    FPreco->setFocus();
    FPreco->selectAll();
}

// Shows FItem in the boxes, or empties them when no line is being typed. All the boxes are
// rewritten because a change in one alters others, such as value, discount and total.
void TFrmCadTolvisa::mostrarItem()
{
    FPreco->setText(FDigitando ? dinheiro(FItem.Preco) : QString());
    FQtd->setText(FDigitando ? FItem.Qtd.toBrazilian(3) : QString());
    FDescPerc->setText(FDigitando ? dinheiro(FItem.PVDesconto) : QString());
    FDescValor->setText(FDigitando ? dinheiro(FItem.VDesconto) : QString());
    FSubItem->setText(FDigitando ? dinheiro(FItem.ValorItem) : QString());
    FTotalItem->setText(FDigitando ? dinheiro(FItem.Total) : QString());
}

// Takes the text of the box just left into FItem and lets the matching AoSair function derive the
// rest. A widget that is not one of the four input boxes changes nothing, so callers may pass
// whatever had the focus.
void TFrmCadTolvisa::lerLinha(QObject *caixa)
{
    if (!FDigitando)
        return;
    if (caixa == FPreco) {
        // Read back from the displayed text, with two places, even if the clerk typed nothing in
        // the box.
        FItem.Preco = numero(FPreco->text(), 2);
        TPedidoTolvisa::AoSairPreco(FItem);
    } else if (caixa == FQtd) {
        FItem.Qtd = numero(FQtd->text(), 3);
        TPedidoTolvisa::AoSairQuantidade(FItem);
    } else if (caixa == FDescPerc) {
        FItem.PVDesconto = numero(FDescPerc->text(), 2);
        TPedidoTolvisa::AoSairDescontoPercentual(FItem);
    } else if (caixa == FDescValor) {
        FItem.VDesconto = numero(FDescValor->text(), 2);
        TPedidoTolvisa::AoSairDescontoValor(FItem);
    } else {
        return;
    }
    mostrarItem();
}

// Stores the line being typed and returns to the search box; with no open line it does nothing. If
// the store fails and the clerk keeps the line, FDigitando stays true, which is how callers such
// as finalizar() learn that the line is still pending.
void TFrmCadTolvisa::gravarItem()
{
    if (!FDigitando)
        return;
    // A function key or a button without focus does not make the box lose focus, so its text would
    // otherwise not have reached FItem.
    lerLinha(focusWidget());
    try {
        FPedido.GravarItem(FItem);
    } catch (const std::exception &e) {
        if (!TDialogo::Confirmar(QStringLiteral("Falha"), QStringLiteral("O item não pôde ser gravado:\r\n") + QString::fromUtf8(e.what())
                                                             + QStringLiteral("\r\n\r\nDescartar o item?")))
            return;
    }
    // Reached after a successful store and also when the clerk chose to discard the line.
    FDigitando = false;
    FItem = {};
    mostrarItem();
    atualizar();
    FBusca->setFocus();
}

void TFrmCadTolvisa::excluirItem()
{
    const int r = FItens->currentRow();
    // The grid's row is used as an index into Itens(), so it is checked against that list.
    if (r < 0 || r >= int(FPedido.Itens().size()))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deletar o item?")))
        return;
    try {
        FPedido.ExcluirItem(FPedido.Itens()[size_t(r)].Codigo);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao excluir o item:\r\n") + QString::fromUtf8(e.what()));
    }
    atualizar();
}

void TFrmCadTolvisa::buscarCliente()
{
    if (!TLigacoesTolvisa::EscolherCliente)
        return;
    const int c = TLigacoesTolvisa::EscolherCliente(FDados, this);
    // 0 means that no customer was chosen, and the order is left alone.
    if (c == 0)
        return;
    try {
        FPedido.DefinirCliente(c);
    } catch (const std::exception &) {
        // the order keeps its customer
    }
    atualizar();
}

void TFrmCadTolvisa::desconto()
{
    // The line being typed is stored first so that the subtotal offered for the discount includes
    // it.
    gravarItem();
    if (FPedido.Cabecalho().Subtotal <= Decimal())
        return;
    TfrmDescontoTolvisa f(FPedido.Cabecalho().Subtotal, this);
    f.exec();
    // Leaving the dialog with Esc or confirming 0 keeps the discount the order had.
    if (!f.Confirmado || f.rValorDesconto <= Decimal())
        return;
    // The limit is tested on the percentage worked out from the amount, the same formula
    // AplicarDesconto uses. A supervisor is asked only when the limit is passed.
    if (DescontoAcimaDoLimite(FDados, TPedidoTolvisa::PercentualDoDesconto(FPedido.Cabecalho().Subtotal, f.rValorDesconto))
        && !PermitirTolvisa(FDados, TAcaoTolvisa::DescontoAcimaDoLimite))
        return;
    try {
        // The amount replaces the discounts of all lines and is not added to them.
        FPedido.AplicarDesconto(f.rValorDesconto);
    } catch (const ETolvisa &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Mensagem());
    }
    atualizar();
}

// Stores the open line and the observations, closes the order, prints it and, for a screen opened
// for a new order, offers to start the next one in the same window.
void TFrmCadTolvisa::finalizar()
{
    gravarItem();
    // The clerk chose to keep a line that could not be stored; finishing now would leave it out of
    // the order.
    if (FDigitando)
        return;
    // a failure leaves the order open as it was, to be finished again
    try {
        // The observations live only in the text box until now. They are stored in a transaction
        // of their own, so they remain even if Finalizar refuses, for instance on an order without
        // items.
        FPedido.DefinirObservacoes(FObs->toPlainText());
        FPedido.Finalizar();
    } catch (const ETolvisa &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Mensagem());
        return;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao finalizar a Tolvisa:\r\n") + QString::fromUtf8(e.what()));
        return;
    }
    const TConfigImpTolvisa config = LerConfigImpTolvisa(pasta(FDados));
    TfrmImpressaoTolvisa imp(FDados, FPedido.Cabecalho().Codigo, config, this);
    // When the settings ask for the type, the choice is shown; otherwise the dialog object just
    // carries out the print with the configured type and never appears.
    if (config.PerguntaTipo)
        imp.exec();
    else
        imp.Imprimir(config.Tipo);
    // The conditions run from left to right: an order opened from the list is not followed by a
    // new one, and novoPedido() is called only after a yes. If it fails, the screen closes.
    if (FNovo && TDialogo::Confirmar(QStringLiteral("Tolvisa"), QStringLiteral("Deseja iniciar uma nova Tolvisa?")) && novoPedido()) {
        atualizar();
        FBusca->setFocus();
        return;
    }
    accept();
}

// The line being typed is not stored first, since the order is being given up. A failure keeps the
// screen open with the order as it was.
void TFrmCadTolvisa::cancelar()
{
    if (!TDialogo::Confirmar(QStringLiteral("Tolvisa"), QStringLiteral("Deseja cancelar este pedido?")))
        return;
    try {
        FPedido.Cancelar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao cancelar a Tolvisa:\r\n") + QString::fromUtf8(e.what()));
        return;
    }
    // With no open line, the focus changes while the dialog closes find nothing to recalculate.
    FDigitando = false;
    accept();
}

void TFrmCadTolvisa::imprimir()
{
    // Printing receives only the order's code, so a line not yet stored could not appear on paper.
    // The type is asked for here whatever the settings say.
    gravarItem();
    TfrmImpressaoTolvisa imp(FDados, FPedido.Cabecalho().Codigo, LerConfigImpTolvisa(pasta(FDados)), this);
    imp.exec();
}

// Receives the events of the entry boxes, the search box and the two grids before they do.
// Returning true consumes a key, and false lets the widget handle it too.
bool TFrmCadTolvisa::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusOut) {
        // Recalculates the line however the box was left, by key or mouse; the event then goes on,
        // because the widget needs it to give up the focus.
        lerLinha(o);
        return false;
    }
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_D && (k->modifiers() & Qt::ControlModifier)) {
            // Accepting the override tells Qt to deliver Ctrl+D as an ordinary key press and not
            // to try it as a shortcut; the key press then arrives further down in this filter.
            e->accept();
            return false;
        }
    }
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // Ctrl+D is the order discount everywhere (a line edit would take it as "delete a letter")
    if (k->key() == Qt::Key_D && (k->modifiers() & Qt::ControlModifier)) {
        desconto();
        return true;
    }
    if (o == FBusca) {
        if (k->key() == Qt::Key_Down && FResultado->isVisible()) {
            FResultado->setFocus();
            return true;
        }
        if (enter) {
            // Enter takes the product only when the search left exactly one; with several the
            // clerk goes down into the list and chooses.
            if (FResultado->isVisible() && FResultado->rowCount() == 1)
                escolherProduto(0);
            // Enter is consumed even when nothing was picked, so the dialog does not take it as a
            // press on a default button.
            return true;
        }
    } else if (o == FResultado) {
        if (enter) {
            escolherProduto(FResultado->currentRow());
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            // Clearing the box runs localizar(), which hides the results and shows the order's
            // lines again.
            FBusca->clear();
            FBusca->setFocus();
            return true;
        }
    } else if (o == FItens && k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
        excluirItem();
        return true;
    } else if (o == FSubItem && (enter || k->key() == Qt::Key_Tab)) {
        // The end of the entry line: the item is stored and gravarItem() puts the focus back on
        // the search box for the next product.
        gravarItem();
        return true;
    } else if (enter && (o == FPreco || o == FQtd || o == FDescPerc || o == FDescValor)) {
        // Moving the focus sends FocusOut to the box, and that is what recalculates the line
        // before the next box is used.
        focusNextChild();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// Gets the keys that the focused widget and the filter did not consume. Handled keys return at
// once so that QDialog does not act on them as well.
void TFrmCadTolvisa::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_F2: finalizar(); return;
    case Qt::Key_F3: imprimir(); return;
    case Qt::Key_F4: cancelar(); return;
    case Qt::Key_F7: FBusca->setFocus(); return;
    case Qt::Key_F8: buscarCliente(); return;
    case Qt::Key_F10: FVendedor->setFocus(); return;
    case Qt::Key_F12: gravarItem(); return;
    case Qt::Key_D:
        if (ctrl) {
            desconto();
            return;
        }
        break;
    case Qt::Key_Escape:
        // With results open, Esc closes only the search. Otherwise it goes to QDialog, which
        // leaves the screen; what was stored of the order remains.
        if (FResultado->isVisible()) {
            FResultado->hide();
            FItens->show();
            return;
        }
        break;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------------------------------------
// Order list

TFrmListaTolvisa::TFrmListaTolvisa(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Lista de Tolvisas"));
    resize(1040, 680);
    auto *l = new QVBoxLayout(this);
    FAbas = new QTabBar(this);
    // The tabs must stand in the order of TAbaTolvisa, because Localiza() casts the tab's index to
    // it. They are added before the signal is connected, so filling the bar starts no query.
    for (const char *t : {"Todas", "Aberta", "Finalizada", "Cancelada", "Importada"})
        FAbas->addTab(QString::fromUtf8(t));
    l->addWidget(FAbas);
    FGrade = grade(this, {QStringLiteral("Código"), QStringLiteral("Cliente"), QStringLiteral("Vendedor"), QStringLiteral("Dt. Emissão"),
                          QStringLiteral("Sub Total"), QStringLiteral("Desconto"), QStringLiteral("Total"), QStringLiteral("Status")});
    FGrade->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: rgb(231,236,241); background: rgb(245,248,250); }"
                                         "QTableWidget::item:selected { background: rgb(128,128,128); color: white; font-weight: bold; }"));
    FGrade->installEventFilter(this);
    fixarLarguras(FGrade, {6, 22, 18, 13, 9, 9, 9, 13});
    l->addWidget(FGrade, 2);
    FItens = grade(this, {QStringLiteral("Item"), QStringLiteral("Cód."), QStringLiteral("Descrição"), QStringLiteral("Quantidade"),
                          QStringLiteral("Und."), QStringLiteral("Preço"), QStringLiteral("Total"), QStringLiteral("Desconto"),
                          QStringLiteral("Total")});
    fixarLarguras(FItens, {6, 8, 34, 10, 6, 9, 9, 9, 9});
    l->addWidget(FItens, 1);
    auto *barra = new QHBoxLayout;
    auto *alt = botao(QStringLiteral("F3 | Alterar"), this);
    auto *imp = botao(QStringLiteral("F4 | Imprimir"), this);
    barra->addWidget(alt);
    barra->addWidget(imp);
    // The period boxes sit in a widget of their own so that EscolherColuna() can swap them with
    // the search box in one call.
    FPeriodo = new QWidget(this);
    auto *per = new QHBoxLayout(FPeriodo);
    per->setContentsMargins(0, 0, 0, 0);
    per->addWidget(new QLabel(QStringLiteral("Informe o Período"), FPeriodo));
    FIni = new QLineEdit(FPeriodo);
    FFim = new QLineEdit(FPeriodo);
    for (QLineEdit *e : {FIni, FFim}) {
        e->setInputMask(QStringLiteral("99/99/9999"));
        per->addWidget(e);
    }
    auto *filtrar = new QPushButton(QStringLiteral("Filtrar"), FPeriodo);
    per->addWidget(filtrar);
    barra->addWidget(FPeriodo);
    FRotuloBusca = new QLabel(this);
    barra->addWidget(FRotuloBusca);
    FBusca = new QLineEdit(this);
    FBusca->setMaxLength(35);
    barra->addWidget(FBusca, 1);
    barra->addWidget(new QLabel(QStringLiteral("CTRL + Delete para apagar a Tolvisa"), this));
    l->addLayout(barra);

    const QDate hoje = QDate::currentDate();
    // The period starts on the first day of the current month and ends today: opened on the 15th,
    // it covers the 1st to the 15th.
    FIni->setText(QDate(hoje.year(), hoje.month(), 1).toString(QStringLiteral("dd/MM/yyyy")));
    FFim->setText(hoje.toString(QStringLiteral("dd/MM/yyyy")));
    connect(FAbas, &QTabBar::currentChanged, this, [this] { Localiza(); });
    connect(FBusca, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString m = t.toUpper();
        if (m != t) {
            const QSignalBlocker b(FBusca);
            FBusca->setText(m);
        }
        Localiza();
    });
    connect(filtrar, &QPushButton::clicked, this, [this] { Localiza(); });
    connect(alt, &QPushButton::clicked, this, &TFrmListaTolvisa::alterar);
    connect(imp, &QPushButton::clicked, this, &TFrmListaTolvisa::imprimir);
    connect(FGrade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFrmListaTolvisa::EscolherColuna);
    // The lower grid follows the selected order, whether the row changes by key, by mouse or from
    // Localiza().
    connect(FGrade, &QTableWidget::currentCellChanged, this, [this] { mostrarItens(); });
    // Comes last because it uses the grid, both search areas and the period dates; it marks the
    // first column and runs the first query.
    EscolherColuna(0);
}

// Makes a clicked header the column to search and order by. The issue date is searched by period,
// the others by the text box, so the matching input is shown and given the focus before the query
// runs.
void TFrmListaTolvisa::EscolherColuna(int i)
{
    static const char *const titulos[] = {"Código", "Cliente", "Vendedor", "Dt. Emissão", "Sub Total", "Desconto", "Total", "Status"};
    // All the titles are written afresh to remove the ">>" mark from the column chosen before.
    for (int c = 0; c < 8; ++c)
        FGrade->horizontalHeaderItem(c)->setText(QString::fromUtf8(titulos[c]));
    // The index also selects from titulos and goes out as TFiltroTolvisa::Coluna, so it must stay
    // between 0 and 7.
    idx = std::clamp(i, 0, 7);
    const bool periodo = idx == 3;
    FPeriodo->setVisible(periodo);
    FBusca->setVisible(!periodo);
    FRotuloBusca->setText(periodo ? QString()
                                  : QStringLiteral("F8 | Localizar <<") + QString::fromUtf8(titulos[idx]) + QStringLiteral(">>"));
    FGrade->horizontalHeaderItem(idx)->setText(QStringLiteral(">>") + QString::fromUtf8(titulos[idx]));
    (periodo ? static_cast<QWidget *>(FIni) : FBusca)->setFocus();
    Localiza();
}

// Fills the grid from the current tab, column and search boxes. FLinhas and the grid are kept row
// for row alike, because the other methods use the selected row as an index into FLinhas.
void TFrmListaTolvisa::Localiza()
{
    TFiltroTolvisa f;
    f.Empresa = FDados.idEmpresa;
    f.Aba = TAbaTolvisa(FAbas->currentIndex());
    f.Coluna = idx;
    f.Texto = FBusca->text();
    f.DataInicial = FIni->text();
    f.DataFinal = FFim->text();
    // Emptied before the query, so after a failure the screen does not show rows that no longer
    // belong to the filter.
    FGrade->setRowCount(0);
    try {
        FLinhas = ConsultarTolvisas(FDados.Conexao, f);
    } catch (const std::exception &e) {
        FLinhas.clear();
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao fazer consulta: \r\n") + QString::fromUtf8(e.what()));
        return;
    }
    FGrade->setRowCount(int(FLinhas.size()));
    for (int r = 0; r < int(FLinhas.size()); ++r) {
        const TLinhaTolvisa &x = FLinhas[size_t(r)];
        celula(FGrade, r, 0, QString::number(x.Codigo));
        celula(FGrade, r, 1, x.Cliente);
        celula(FGrade, r, 2, x.Vendedor);
        celula(FGrade, r, 3, x.Emissao.toString(QStringLiteral("dd/MM/yyyy")));
        celula(FGrade, r, 4, dinheiro(x.Subtotal), true);
        celula(FGrade, r, 5, dinheiro(x.Desconto), true);
        celula(FGrade, r, 6, dinheiro(x.Total), true);
        celula(FGrade, r, 7, x.Status);
        // Finished orders are green, cancelled ones red, imported ones dark red, and open or
        // unknown states black.
        const QColor cor = x.Situacao == u"F" ? QColor(0, 128, 0) : x.Situacao == u"C" ? QColor(255, 0, 0)
                           : x.Situacao == u"I" ? QColor(128, 0, 0) : QColor(Qt::black);
        for (int c = 0; c < 8; ++c)
            FGrade->item(r, c)->setForeground(cor);
    }
    // Selecting the first row lets F3, F4 and Ctrl+Delete work without a click.
    if (!FLinhas.empty())
        FGrade->selectRow(0);
    // Needed for an empty result too, where no row is selected and the lower grid has to be
    // cleared.
    mostrarItens();
}

// The index into FLinhas of the current row, or -1 when there is none. The check against the
// list's size covers moments when grid and list are not yet filled alike.
int TFrmListaTolvisa::selecionado() const
{
    const int r = FGrade->currentRow();
    return r >= 0 && r < int(FLinhas.size()) ? r : -1;
}

void TFrmListaTolvisa::mostrarItens()
{
    // Cleared before the check, so that losing the selection also removes the items of the former
    // order.
    FItens->setRowCount(0);
    const int r = selecionado();
    if (r < 0)
        return;
    const auto itens = ItensTolvisa(FDados.Conexao, FLinhas[size_t(r)].Codigo);
    FItens->setRowCount(int(itens.size()));
    for (int k = 0; k < int(itens.size()); ++k) {
        const auto &i = itens[size_t(k)];
        celula(FItens, k, 0, QString::number(i.Item));
        celula(FItens, k, 1, QString::number(i.Produto));
        celula(FItens, k, 2, i.Descricao);
        celula(FItens, k, 3, i.Qtd.toBrazilian(3), true);
        celula(FItens, k, 4, i.Unidade);
        celula(FItens, k, 5, dinheiro(i.Preco), true);
        celula(FItens, k, 6, dinheiro(i.ValorItem), true);
        celula(FItens, k, 7, dinheiro(i.VDesconto), true);
        celula(FItens, k, 8, dinheiro(i.Total), true);
    }
}

// Checks the state first and the right afterwards, so nobody is asked to release an order that
// could not be altered anyway.
void TFrmListaTolvisa::alterar()
{
    const int r = selecionado();
    if (r < 0)
        return;
    if (!PodeAlterar(FLinhas[size_t(r)].Situacao)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel Alterar."));
        return;
    }
    if (!PermitirTolvisa(FDados, TAcaoTolvisa::Alterar))
        return;
    {
        TFrmCadTolvisa f(FDados, FLinhas[size_t(r)].Codigo, this);
        f.exec();
    }
    // Run however the entry screen was left, because it stores changes as they are made and not on
    // closing. The inner block has destroyed the dialog by then.
    Localiza();
}

void TFrmListaTolvisa::imprimir()
{
    const int r = selecionado();
    if (r < 0)
        return;
    TfrmImpressaoTolvisa f(FDados, FLinhas[size_t(r)].Codigo, LerConfigImpTolvisa(pasta(FDados)), this);
    f.exec();
}

// Deletes the selected order after three checks in this order: its state, the clerk's
// confirmation, the right. The list is read again only after a successful deletion.
void TFrmListaTolvisa::excluir()
{
    const int r = selecionado();
    if (r < 0)
        return;
    // A copy, so the code stays valid whatever happens to FLinhas while the dialogs are open.
    const TLinhaTolvisa x = FLinhas[size_t(r)];
    // An order that cannot be deleted is refused first: no question, no supervisor.
    if (const auto recusa = RecusaExcluirTolvisa(SituacaoTolvisa(FDados.Conexao, x.Codigo))) {
        TDialogo::Avisar(QStringLiteral("Atenção"), *recusa);
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Apagar a Tolvisa %1?").arg(x.Codigo)))
        return;
    if (!PermitirTolvisa(FDados, TAcaoTolvisa::Excluir))
        return;
    try {
        // The right is passed as true because PermitirTolvisa granted it just above.
        ExcluirTolvisa(FDados.Conexao, x.Codigo, true);
    } catch (const std::exception &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return;
    }
    Localiza();
}

// Ctrl+Delete counts only while the order grid has the focus; in the search box it keeps its usual
// meaning of deleting text.
bool TFrmListaTolvisa::eventFilter(QObject *o, QEvent *e)
{
    if (o == FGrade && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            excluir();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrmListaTolvisa::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F3: alterar(); return;
    case Qt::Key_F4: imprimir(); return;
    // Goes to whichever search input EscolherColuna() left visible.
    case Qt::Key_F8: (FPeriodo->isVisible() ? static_cast<QWidget *>(FIni) : FBusca)->setFocus(); return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------------------------------------
// Main window

TFrmPrincipalTolvisa::TFrmPrincipalTolvisa(TDados &dados, QWidget *parent) : QWidget(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Sistema de Tolvisas"));
    resize(1048, 747);
    // The style sheet selects by this name, so the dark background applies to the window itself
    // and is not inherited by its labels and buttons.
    setObjectName(QStringLiteral("FrmPrincipalTolvisa"));
    setStyleSheet(QStringLiteral("#FrmPrincipalTolvisa { background: rgb(44,62,80); }"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto *titulo = new QLabel(QStringLiteral("TOLVISA"), this);
    titulo->setAlignment(Qt::AlignCenter);
    titulo->setStyleSheet(QStringLiteral("background: rgb(44,90,160); color: white; font-size: 27px; font-weight: bold; padding: 14px;"));
    l->addWidget(titulo);
    l->addStretch();
    auto *centro = new QVBoxLayout;
    centro->setAlignment(Qt::AlignHCenter);
    const QString estilo = QStringLiteral("QPushButton { background: white; font-size: 20px; font-weight: bold; min-width: 360px; "
                                          "min-height: 64px; border-radius: 8px; } QPushButton:hover { background: rgb(220,230,240); }");
    auto *nova = new QPushButton(QStringLiteral("F2 | Nova Tolvisa"), this);
    auto *consultar = new QPushButton(QStringLiteral("F3 | Consultar Tolvisa"), this);
    auto *config = new QPushButton(QStringLiteral("F4 | Configurações"), this);
    for (QPushButton *b : {nova, consultar, config}) {
        b->setStyleSheet(estilo);
        b->setFocusPolicy(Qt::NoFocus);
        centro->addWidget(b, 0, Qt::AlignHCenter);
        centro->addSpacing(12);
    }
    // Placeholder text, replaced by the current time before the constructor ends.
    FRelogio = new QLabel(QStringLiteral("00/00/2021 - 00:00"), this);
    FRelogio->setStyleSheet(QStringLiteral("color: white; font-size: 30px; font-weight: bold;"));
    centro->addWidget(FRelogio, 0, Qt::AlignHCenter);
    l->addLayout(centro);
    l->addStretch();
    auto *status = new QWidget(this);
    status->setStyleSheet(QStringLiteral("background: white; color: grey;"));
    status->setFixedHeight(26);
    auto *ls = new QHBoxLayout(status);
    ls->setContentsMargins(8, 0, 8, 0);
    QString ip;
    // Takes the first IPv4 address that is not the loopback; on a machine with several networks
    // that is simply the first one reported, and without any the label stays empty.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            ip = a.toString();
            break;
        }
    ls->addWidget(new QLabel(QStringLiteral("IP Local: ") + ip, status));
    ls->addStretch();
    const QString servidor = dados.Conexao.params().host;
    // A connection without a host name is shown as "local".
    ls->addWidget(new QLabel(QStringLiteral("Servidor: ") + (servidor.isEmpty() ? QStringLiteral("local") : servidor), status));
    l->addWidget(status);

    connect(nova, &QPushButton::clicked, this, &TFrmPrincipalTolvisa::IniciaTolvisa);
    connect(consultar, &QPushButton::clicked, this, &TFrmPrincipalTolvisa::ConsultaTolvisa);
    connect(config, &QPushButton::clicked, this, &TFrmPrincipalTolvisa::Configuracoes);
    tmrDataHora = new QTimer(this);
    // The clock shows minutes but is refreshed each second, so a new minute appears about a second
    // late at most.
    tmrDataHora->setInterval(1000);
    connect(tmrDataHora, &QTimer::timeout, this, [this] {
        FRelogio->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy - hh:mm")));
    });
    tmrDataHora->start();
    FRelogio->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy - hh:mm")));
    LerIni();
}

// Run at start and after the settings dialog, so FConfig follows what is stored.
void TFrmPrincipalTolvisa::LerIni() { FConfig = LerConfigImpTolvisa(pasta(FDados)); }

void TFrmPrincipalTolvisa::IniciaTolvisa()
{
    // Code 0 asks the entry screen for a new order, which is stored as soon as the screen opens.
    TFrmCadTolvisa f(FDados, 0, this);
    f.exec();
}

void TFrmPrincipalTolvisa::ConsultaTolvisa()
{
    TFrmListaTolvisa f(FDados, this);
    f.exec();
}

// The settings are read again even if the dialog was left without saving, which then gives the
// same values. The block ends the dialog's life first.
void TFrmPrincipalTolvisa::Configuracoes()
{
    {
        TfrmConfigImpTolvisa f(pasta(FDados), this);
        f.exec();
    }
    LerIni();
}

void TFrmPrincipalTolvisa::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: IniciaTolvisa(); return;
    case Qt::Key_F3: ConsultaTolvisa(); return;
    case Qt::Key_F4: Configuracoes(); return;
    // close() goes through closeEvent(), so Esc asks the same question as the window's close
    // button.
    case Qt::Key_Escape: close(); return;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

// The single place where leaving is confirmed: ignoring the event keeps the window open.
void TFrmPrincipalTolvisa::closeEvent(QCloseEvent *e)
{
    if (TDialogo::Confirmar(QStringLiteral("Atenção"), QStringLiteral("Deseja Fechar a Tolvisa?")))
        e->accept();
    else
        e->ignore();
}

} // namespace presale

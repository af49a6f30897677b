/*
 * Brings an existing document into the sale open at the checkout, in two modal steps.
 * TfrmImportarVuk is the menu: a button or key picks the document type, and AbrirLista opens
 * TfrmImportar on it. The list keeps the type in FTipo, which decides the titles, the columns, the
 * shortcuts and which FRegras method does the import. SelecionarTipo must run once after
 * construction, since the constructor loads no rows. From then on the filter fields feed
 * Atualizar, and Importar takes the document code from the highlighted row.
 */
#include "checkout/ui/FrmImportar.h"

#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/CampoData.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

using vuk::TTipoImportacao;

namespace {

const QString VUK = QStringLiteral("VUK");

// Decodes literals with accented letters as UTF-8, whatever the system's local encoding.
QString S(const char *s)
{
    return QString::fromUtf8(s);
}

// Colour and tone follow from the button's function, so callers don't style buttons one by one.
// The 170 minimum is a default that a caller can change afterwards, as the filter button does with
// 100.
TBotaoBS *botao(const QString &texto, const QString &dica, TFuncaoBotao funcao, QWidget *pai)
{
    auto *b = new TBotaoBS(pai);
    b->PorFuncao(funcao);
    b->PorEstilo(EstiloDaFuncao(funcao));
    b->PorTom(TomDaFuncao(funcao, false));
    b->setText(texto);
    b->PorDica(dica);
    b->setMinimumWidth(170);
    return b;
}

// These numbers are the order in which the constructor adds the tabs: sale order 0, quote 1,
// tolvisa 2. The tab order, this function and tipoDoIndice must change together.
int indiceDoTipo(TTipoImportacao t)
{
    return t == TTipoImportacao::Pedido ? 0 : t == TTipoImportacao::Orcamento ? 1 : 2;
}

// The inverse of indiceDoTipo. Any other index, such as -1 for no tab, falls back to Pedido.
TTipoImportacao tipoDoIndice(int i)
{
    return i == 1 ? TTipoImportacao::Orcamento : i == 2 ? TTipoImportacao::Tolvisa : TTipoImportacao::Pedido;
}

} // namespace

// ---------------------------------------------------------------- list

TfrmImportar::TfrmImportar(TDados &dados, vuk::TVendaVuk &venda, QWidget *parent)
    : QDialog(parent), FDados(dados), FRegras(dados, venda)
{
    setWindowTitle(QStringLiteral("Importar para a venda"));
    setStyleSheet(QStringLiteral("QDialog{background:#F4F6F9;} QLineEdit{background:white;border:1px solid #6C757D;"
                                 "border-radius:4px;padding:5px;}"));
    auto *lay = new QVBoxLayout(this);
    lblTitulo = new QLabel(QStringLiteral("Importar para a venda"), this);
    lblTitulo->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;"));
    lblSubtitulo = new QLabel(QStringLiteral("Documentos do periodo que podem virar a venda aberta neste caixa."), this);
    lay->addWidget(lblTitulo);
    lay->addWidget(lblSubtitulo);

    auto *filtro = new QHBoxLayout;
    edtNumero = new QLineEdit(this);
    edtNumero->setPlaceholderText(S("Número do documento"));
    edtNumero->setToolTip(QStringLiteral("Digite o número e tecle Enter"));
    edtNumero->setFixedWidth(200);
    filtro->addWidget(edtNumero);
    filtro->addWidget(new QLabel(S("Período"), this));
    edtDe = new TCampoData(this);
    edtAte = new TCampoData(this);
    for (TCampoData *d : {edtDe, edtAte}) {
        // Both ends of the period start at today, so the first list covers the current day only.
        d->SetData(QDate::currentDate());
        d->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
        d->setFixedWidth(150);
    }
    filtro->addWidget(edtDe);
    filtro->addWidget(new QLabel(S("até"), this));
    filtro->addWidget(edtAte);
    btnFiltrar = botao(QStringLiteral("Filtrar"), S("F9 · aplica o número e o período digitados"), fnConsultar, this);
    btnFiltrar->setMinimumWidth(100);
    filtro->addWidget(btnFiltrar);
    filtro->addStretch();
    abas = new TAbasBS(this);
    abas->PorEstilo(eaSublinha);
    abas->Adicionar(QStringLiteral("Pedido de venda"));
    abas->Adicionar(S("Orçamento"));
    abas->Adicionar(QStringLiteral("Tolvisa"));
    abas->setMinimumWidth(360);
    abas->setFixedHeight(36);
    filtro->addWidget(abas);
    lay->addLayout(filtro);

    grdLista = new QTableWidget(this);
    grdLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLista->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLista->setSelectionMode(QAbstractItemView::SingleSelection);
    grdLista->verticalHeader()->setVisible(false);
    lay->addWidget(grdLista, 1);

    auto *totais = new QHBoxLayout;
    lblContagem = new QLabel(this);
    lblTotal = new QLabel(this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight:bold;"));
    totais->addWidget(lblContagem);
    totais->addStretch();
    totais->addWidget(new QLabel(QStringLiteral("TOTAL |"), this));
    totais->addWidget(lblTotal);
    lay->addLayout(totais);

    auto *rodape = new QHBoxLayout;
    btnFechar = botao(S("ESC · Fechar"), QStringLiteral("Fecha a tela sem importar nada"), fnSair, this);
    btnAtualizar = botao(S("F5 · Atualizar"), QStringLiteral("Recarrega a lista com o filtro que esta na tela"), fnAtualizar, this);
    btnImportar = botao(S("F2 · Importar"), QStringLiteral("Traz o documento selecionado para a venda aberta no caixa"), fnGravar, this);
    rodape->addWidget(btnFechar);
    rodape->addStretch();
    rodape->addWidget(btnAtualizar);
    rodape->addWidget(btnImportar);
    lay->addLayout(rodape);

    connect(btnFiltrar, &TBotaoBS::clicked, this, &TfrmImportar::Atualizar);
    connect(btnAtualizar, &TBotaoBS::clicked, this, &TfrmImportar::Atualizar);
    connect(btnImportar, &TBotaoBS::clicked, this, [this] { Importar(); });
    connect(btnFechar, &TBotaoBS::clicked, this, &QDialog::reject);
    connect(grdLista, &QTableWidget::cellDoubleClicked, this, [this] { Importar(); });
    // Connected after the tabs were added, so adding them can't start a query before the window is
    // complete.
    abas->OnTrocar = [this](TAbasBS *a) { SelecionarTipo(tipoDoIndice(a->Indice())); };
    // The dialog filters itself too: a key that a child outside this list ignores, such as a
    // button, climbs to the dialog and is still handled.
    for (QWidget *w : std::initializer_list<QWidget *>{edtNumero, edtDe, edtAte, grdLista, abas, this})
        w->installEventFilter(this);
    resize(980, 600);
}

// Entry point for both the menu and a tab click. FTipo is set first because Atualizar and the
// shortcuts read it. A click arrives with its tab already current, so the index comparison skips
// SetIndice; a call from the menu moves the tab when needed.
void TfrmImportar::SelecionarTipo(TTipoImportacao tipo)
{
    FTipo = tipo;
    if (abas->Indice() != indiceDoTipo(tipo))
        abas->SetIndice(indiceDoTipo(tipo));
    switch (tipo) {
    case TTipoImportacao::Pedido:
        lblTitulo->setText(QStringLiteral("Importar pedido de venda"));
        lblSubtitulo->setText(S("Vendas do período que podem voltar para o caixa. O selo diz em que pé cada uma está."));
        btnImportar->setText(S("F2 · Importar pedido"));
        break;
    case TTipoImportacao::Orcamento:
        lblTitulo->setText(S("Importar orçamento"));
        lblSubtitulo->setText(S("Só aparecem orçamentos FECHADOS no período. O que for importado vira a venda deste caixa."));
        btnImportar->setText(S("F3 · Importar orçamento"));
        break;
    case TTipoImportacao::Tolvisa:
        lblTitulo->setText(QStringLiteral("Importar tolvisa"));
        lblSubtitulo->setText(S("Só aparecem tolvisas FECHADAS no período. A venda aberta no caixa precisa estar sem itens."));
        btnImportar->setText(S("F6 · Importar tolvisa"));
        break;
    }
    Atualizar();
    edtNumero->setFocus();
}

// Rebuilds the whole table for FTipo with the filter as it stands on screen. The number of columns
// varies: six for sale orders, four for quotes, five for tolvisas.
void TfrmImportar::Atualizar()
{
    const auto linhas = FRegras.Listar(FTipo, edtNumero->text(), edtDe->Data(), edtAte->Data());
    QStringList cabecalho;
    switch (FTipo) {
    case TTipoImportacao::Pedido:
        cabecalho = {S("Número"), QStringLiteral("Cliente"), S("Observações"), QStringLiteral("Data"), QStringLiteral("Total"),
                     QStringLiteral("Status")};
        break;
    case TTipoImportacao::Orcamento:
        cabecalho = {S("Número"), QStringLiteral("Cliente"), QStringLiteral("Data"), QStringLiteral("Total")};
        break;
    case TTipoImportacao::Tolvisa:
        cabecalho = {S("Número"), QStringLiteral("Cliente"), QStringLiteral("Vendedor"), QStringLiteral("Data"), QStringLiteral("Total")};
        break;
    }
    grdLista->clear();
    grdLista->setColumnCount(int(cabecalho.size()));
    grdLista->setHorizontalHeaderLabels(cabecalho);
    grdLista->setRowCount(int(linhas.size()));
    int r = 0;
    for (const vuk::TLinhaImportacao &l : linhas) {
        // The cells must follow the order of `cabecalho`. For a sale order that is number,
        // customer, notes, date, total, status; a tolvisa has the seller in the third place and no
        // status; a quote goes from customer straight to date.
        QStringList v{QString::number(l.Codigo), l.Cliente};
        if (FTipo == TTipoImportacao::Pedido)
            v << l.Observacoes;
        if (FTipo == TTipoImportacao::Tolvisa)
            v << l.Vendedor;
        v << l.Data.toString(QStringLiteral("dd/MM/yyyy")) << l.Total.toBrazilian(2);
        if (FTipo == TTipoImportacao::Pedido)
            v << l.Status.Texto;
        for (int c = 0; c < v.size(); ++c) {
            auto *it = new QTableWidgetItem(v[c]);
            // The code is also stored as data in the first cell, and Importar reads it from there
            // and not from the displayed text.
            if (c == 0)
                it->setData(Qt::UserRole, l.Codigo);
            // Only the status cell of a sale order, the last of the six (c == 5), is painted as a
            // badge. A colour of 0 means none and leaves the cell plain.
            if (FTipo == TTipoImportacao::Pedido && c == v.size() - 1 && l.Status.Cor) {
                it->setForeground(Qt::white);
                it->setBackground(QColor::fromRgb(l.Status.Cor));
                it->setTextAlignment(Qt::AlignCenter);
            }
            grdLista->setItem(r, c, it);
        }
        ++r;
    }
    // The name columns take the free width (customer and notes on sales, customer and seller
    // on pre-sale orders).
    grdLista->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    if (FTipo != TTipoImportacao::Orcamento)
        grdLista->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Highlights the first row so that Importar has a document to act on without a click.
    if (!linhas.empty())
        grdLista->selectRow(0);
    // Count and total come from a separate call, so it must get the same type, number and period
    // as Listar or the footer would disagree with the rows. When it fails, both labels go blank
    // and no figures of the previous filter remain.
    const auto n = FRegras.Contar(FTipo, edtNumero->text(), edtDe->Data(), edtAte->Data());
    lblContagem->setText(n.Ok ? vuk::RotuloContagem(n.Quantidade, FTipo) : QString());
    lblTotal->setText(n.Ok ? QStringLiteral("R$ ") + n.Total.toBrazilian(2) : QString());
}

// Returns true only when the document was imported, and then the dialog closes as accepted. With
// no row highlighted it returns false without a message; when a rule method answers false, the
// list simply stays open.
bool TfrmImportar::Importar()
{
    const int linha = grdLista->currentRow();
    if (linha < 0 || !grdLista->item(linha, 0))
        return false;
    const int codigo = grdLista->item(linha, 0)->data(Qt::UserRole).toInt();
    bool ok = false;
    try {
        switch (FTipo) {
        case TTipoImportacao::Pedido: ok = FRegras.ImportarVenda(codigo); break;
        case TTipoImportacao::Orcamento: ok = FRegras.ImportarOrcamento(codigo); break;
        case TTipoImportacao::Tolvisa: ok = FRegras.ImportarTolvisa(codigo); break;
        }
    } catch (const vuk::TErroVuk &e) {
        // A TErroVuk carries a text meant for the operator: it is shown as a notice, without a log
        // entry, and the rows stay as they were.
        TDialogo::Avisar(S("Atenção"), e.Texto);
        return false;
    } catch (const std::exception &e) {
        // Other exceptions are logged and shown as errors, and then the list is reloaded, so the
        // operator goes on from the current state of the documents.
        TLog::Erro(VUK, QStringLiteral("importacao"), QString::fromUtf8(e.what()));
        TDialogo::Erro(S("Atenção"), QString::fromUtf8(e.what()));
        Atualizar();
        return false;
    }
    if (ok)
        accept();
    return ok;
}

// Maps a key to an action and returns true when it was consumed. `origem` is the widget with the
// focus and matters only for Enter, which applies the filter from a filter field and imports from
// anywhere else.
bool TfrmImportar::tecla(int key, QObject *origem)
{
    // The date fields count as filter fields also when the focus is on a widget inside them, hence
    // the ancestor test. With no focus at all `origem` is null, `campo` is false and Enter
    // imports.
    const bool campo = origem == edtNumero || origem == edtDe || origem == edtAte
                       || (origem && (edtDe->isAncestorOf(qobject_cast<QWidget *>(origem))
                                      || edtAte->isAncestorOf(qobject_cast<QWidget *>(origem))));
    switch (key) {
    case Qt::Key_F2: Importar(); return true;
    // F3 and F6 import only on their own tab, matching the button's label, but are consumed on the
    // others too. F2 imports whatever the type. Tolvisa has F6 here, and not the menu's F5,
    // because F5 reloads the list.
    case Qt::Key_F3: if (FTipo == TTipoImportacao::Orcamento) Importar(); return true;
    case Qt::Key_F6: if (FTipo == TTipoImportacao::Tolvisa) Importar(); return true;
    case Qt::Key_F5: case Qt::Key_F9: Atualizar(); return true;
    case Qt::Key_Escape: reject(); return true;
    case Qt::Key_Return: case Qt::Key_Enter:
        if (campo)
            Atualizar();
        else
            Importar();
        return true;
    default:
        return false;
    }
}

bool TfrmImportar::eventFilter(QObject *o, QEvent *e)
{
    // Asks for the focus widget instead of using `o`, because a key passed up from a child arrives
    // here with the dialog as `o`, which would hide that it was typed in a filter field.
    if (e->type() == QEvent::KeyPress && tecla(static_cast<QKeyEvent *>(e)->key(), QApplication::focusWidget()))
        return true;
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------- menu

TfrmImportarVuk::TfrmImportarVuk(TDados &dados, vuk::TVendaVuk &venda, QWidget *parent)
    : QDialog(parent), FDados(dados), FVenda(venda)
{
    setWindowTitle(QStringLiteral("Importar para a venda"));
    setFixedSize(460, 380);
    setStyleSheet(QStringLiteral("QDialog{background:#F4F6F9;}"));
    auto *lay = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Importar para a venda"), this);
    titulo->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;"));
    lay->addWidget(titulo);
    lay->addWidget(new QLabel(QStringLiteral("Escolha de onde vem o que vai entrar nesta venda."), this));
    btnPedido = botao(S("F2 · Pedido de venda"), QStringLiteral("Venda gravada ou em espera neste caixa"), fnGravar, this);
    btnOrcamento = botao(S("F3 · Orçamento"), S("Orçamento já fechado com o cliente"), fnNeutro, this);
    btnTolvisa = botao(S("F5 · Tolvisa"), QStringLiteral("Tolvisa fechada no balcão"), fnNeutro, this);
    for (TBotaoBS *b : {btnPedido, btnOrcamento, btnTolvisa}) {
        b->setMinimumHeight(56);
        lay->addWidget(b);
    }
    lay->addStretch();
    btnFechar = botao(S("ESC · Fechar"), QStringLiteral("Fecha sem importar nada"), fnSair, this);
    lay->addWidget(btnFechar, 0, Qt::AlignRight);
    connect(btnPedido, &TBotaoBS::clicked, this, [this] { AbrirLista(TTipoImportacao::Pedido); });
    connect(btnOrcamento, &TBotaoBS::clicked, this, [this] { AbrirLista(TTipoImportacao::Orcamento); });
    connect(btnTolvisa, &TBotaoBS::clicked, this, [this] { AbrirLista(TTipoImportacao::Tolvisa); });
    connect(btnFechar, &TBotaoBS::clicked, this, &QDialog::reject);
}

// Runs the list over the menu and closes the menu afterwards, whether or not something was
// imported; the menu's result therefore doesn't tell if the sale changed.
void TfrmImportarVuk::AbrirLista(TTipoImportacao tipo)
{
    TLog::Passo(VUK, QStringLiteral("abrindo a lista de importacao"), QStringLiteral("pagina %1").arg(int(tipo)));
    try {
        // Lives on the stack inside the try, so the list is destroyed before its parent, the menu,
        // closes, on success and on failure alike.
        TfrmImportar lista(FDados, FVenda, this);
        lista.SelecionarTipo(tipo);
        lista.exec();
    } catch (const std::exception &e) {
        TLog::Erro(VUK, QStringLiteral("abrir a lista de importacao"), QString::fromUtf8(e.what()));
        // The menu closes on failure as well, and the exception goes on to the caller after being
        // logged.
        accept();
        throw;
    }
    accept();
}

// The same choices as the buttons. Handled keys return at once, so QDialog sees only the remaining
// ones.
void TfrmImportarVuk::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: AbrirLista(TTipoImportacao::Pedido); return;
    case Qt::Key_F3: AbrirLista(TTipoImportacao::Orcamento); return;
    case Qt::Key_F5: AbrirLista(TTipoImportacao::Tolvisa); return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(e);
    }
}

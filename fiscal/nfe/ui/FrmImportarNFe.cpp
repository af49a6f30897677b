/*
 * Brings the items of an existing document into the NF-e open in an editor. The main dialog maps
 * each source to a button and an F key; both end in Importar, which either hands the typed number
 * to the importer or, for three of the sources, opens a selection list when the number is blank.
 * The quotation and service order list runs the import itself, whereas the sales list only
 * collects marks that the main dialog reads after it closes. The importer's methods return an
 * optional refusal, and an empty one means success.
 */
#include "fiscal/nfe/ui/FrmImportarNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/nfe/NotaNFe.h"
#include "fiscal/nfe/ui/FrmCadNFe.h"
#include "platform/db/Database.h"
#include "ui/Abas.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

using nfe::TFonteImportacao;

namespace {

const QString NFEFrmImportarNFe = QStringLiteral("NFe");

// Common setup for the grids here: no rows yet, read-only, one whole row selected at a time.
// Sorting stays off, as is the QTableWidget default, which lets the lists treat a row number as a
// stable index until the next load.
QTableWidget *novaGrade(const QStringList &titulos, QWidget *pai)
{
    auto *g = new QTableWidget(0, titulos.size(), pai);
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setAlternatingRowColors(true);
    return g;
}

// Builds a cell without a parent; the grid takes ownership when it is passed to setItem. `direita`
// is for quantities and amounts, which line up on the right.
QTableWidgetItem *celula(const QString &t, bool direita = false)
{
    auto *i = new QTableWidgetItem(t);
    i->setTextAlignment(Qt::AlignVCenter | (direita ? Qt::AlignRight : Qt::AlignLeft));
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

QString moeda(const db::Decimal &v) { return v.rounded(2).toBrazilian(2); }

// The check column: a ballot box, ticked for a marked row.
QString caixa(bool marcada) { return QString(QChar(marcada ? 0x2611 : 0x2610)); }

struct Fonte {
    TFonteImportacao fonte;
    const char *legenda, *dica;
};
// The order matters: the main dialog's constructor walks this table in step with its array of
// button pointers, so a new or moved row needs the same change there, in botaoDa and in the key
// table.
const Fonte kFontes[] = {
    {TFonteImportacao::Orcamento, "F2 · Orçamento", "Traz os itens de um orçamento. Sem o número, abre a lista de orçamentos."},
    {TFonteImportacao::Venda, "F3 · Venda", "Traz os itens de uma venda do caixa. Sem o número, abre a lista de vendas."},
    {TFonteImportacao::DevolucaoCompra, "F4 · Devolução de compra", "Traz os itens de uma devolução de compra. Exige o número."},
    {TFonteImportacao::DevolucaoVenda, "F5 · Devolução de venda", "Traz os itens de uma devolução de venda. Exige o número."},
    {TFonteImportacao::OrdemServico, "F6 · Ordem de serviço", "Traz as peças e os serviços de uma O.S. Sem o número, abre a lista de O.S."},
    {TFonteImportacao::PedidoWeb, "F7 · Pedido web", "Traz os itens de um pedido da loja virtual. Exige o número."},
    {TFonteImportacao::NFCe, "F8 · NFC-e", "Traz os itens de uma NFC-e já emitida. Exige o número e a série."},
};

// The importer decides the tone of the refusal: `aviso` picks a warning, otherwise it is shown as
// plain information.
void mostrarRecusa(const nfe::TRecusaImportacao &r)
{
    if (r.aviso)
        TDialogo::Avisar(r.titulo, r.texto);
    else
        TDialogo::Informar(r.titulo, r.texto);
}

QDateEdit *novaData(QWidget *pai, const QDate &d)
{
    auto *e = new QDateEdit(pai);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setCalendarPopup(true);
    e->setDate(d);
    return e;
}

} // namespace

// When set, this replaces the prompt for the series. It is static, so one assignment applies to
// every instance of the dialog; returning false cancels the import just as cancelling the prompt
// does.
std::function<bool(QString &)> TfrmImportarNFe::OnPedirSerie;

// The importer is bound to the editor's own note, so `editor.nota` must already point to one, and
// the editor has to outlive this dialog.
TfrmImportarNFe::TfrmImportarNFe(TDados &dados, TfrmCadNFe &editor, QWidget *parent)
    : QDialog(parent), d_(dados), editor_(editor), importador_(dados, *editor.nota)
{
    TLog::Passo(NFEFrmImportarNFe, QStringLiteral("importar para a NF-e"), QStringLiteral("montando a tela"));
    setObjectName(QStringLiteral("frmImportarNFe"));
    setWindowTitle(QStringLiteral("Importar para a NF-e"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("<b style='font-size:16px'>Importar para a NF-e</b><br>"
                                           "<span style='color:#555'>Traz para esta nota os itens de um documento já lançado.</span>"),
                            this));
    v->addWidget(new QLabel(QStringLiteral("Número do documento"), this));
    edtNumero = new QLineEdit(this);
    // Nine digits at most, so the largest number, 999999999, still fits a 32-bit int. Zero digits
    // are accepted because a blank field is what opens the lists.
    edtNumero->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edtNumero));
    v->addWidget(edtNumero);
    auto *dica = new QLabel(QStringLiteral("Em branco, Orçamento, Venda e Ordem de serviço abrem a lista."), this);
    dica->setStyleSheet(QStringLiteral("color:#666"));
    v->addWidget(dica);
    v->addWidget(new QLabel(QStringLiteral("<b>De onde importar</b>"), this));
    // Must follow the order of kFontes, since the loop below stores button i through pointer i.
    // Note the names: btnNFCe receives the sale button and btnImportaNFCe the NFC-e one.
    QPushButton **alvos[] = {&btnOrcamento, &btnNFCe, &btnDevCompra, &btnDevVenda, &btnOS, &btnPedidoWeb, &btnImportaNFCe};
    int i = 0;
    for (const Fonte &f : kFontes) {
        auto *b = new QPushButton(QString::fromUtf8(f.legenda), this);
        b->setToolTip(QString::fromUtf8(f.dica));
        b->setMinimumHeight(30);
        // With auto-default off, Enter in the number field does not set off the first source by
        // accident.
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("text-align:left; padding-left:10px;"));
        // A copy of the enum value, so the click handler carries its own source and does not
        // depend on the loop variable.
        const TFonteImportacao fonte = f.fonte;
        connect(b, &QPushButton::clicked, this, [this, fonte] { Importar(fonte); });
        v->addWidget(b);
        *alvos[i++] = b;
    }
    auto *fechar = new QPushButton(QStringLiteral("ESC · Fechar"), this);
    fechar->setAutoDefault(false);
    fechar->setToolTip(QStringLiteral("Fecha a tela sem importar nada"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    auto *rod = new QHBoxLayout;
    rod->addStretch();
    rod->addWidget(fechar);
    v->addLayout(rod);
    resize(420, 480);
    TLog::Passo(NFEFrmImportarNFe, QStringLiteral("importar para a NF-e"), QStringLiteral("tela aberta"));
}

// The dialog lives on the stack and exec() blocks until it closes. The result code is dropped, so
// the caller is not told whether anything was imported.
void TfrmImportarNFe::Executar(TDados &dados, TfrmCadNFe &editor)
{
    TfrmImportarNFe f(dados, editor, &editor);
    f.exec();
}

void TfrmImportarNFe::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    d_.vForm = this;
    // The number field takes the focus on each show, ready for typing; the F keys then work from
    // there because the line edit leaves them to the dialog.
    edtNumero->setFocus();
}

// Counterpart of the pointer array in the constructor. Importar and keyPressEvent use the result
// without a null check, so each source they can receive needs its case here.
QPushButton *TfrmImportarNFe::botaoDa(TFonteImportacao f) const
{
    switch (f) {
    case TFonteImportacao::Orcamento: return btnOrcamento;
    case TFonteImportacao::Venda: return btnNFCe;
    case TFonteImportacao::DevolucaoCompra: return btnDevCompra;
    case TFonteImportacao::DevolucaoVenda: return btnDevVenda;
    case TFonteImportacao::OrdemServico: return btnOS;
    case TFonteImportacao::PedidoWeb: return btnPedidoWeb;
    case TFonteImportacao::NFCe: return btnImportaNFCe;
    }
    return nullptr;
}

// A filled optional is a refusal: it is shown, false is returned and the dialog stays open for
// another try. An empty one means the import went through, and the dialog closes as accepted.
bool TfrmImportarNFe::mostrar(const std::optional<nfe::TRecusaImportacao> &r)
{
    if (r) {
        mostrarRecusa(*r);
        return false;
    }
    QApplication::processEvents();
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Importação realizada com sucesso!"));
    accept();
    return true;
}

// Common path of the buttons and the F keys. A blank number opens a list for quotations, service
// orders and sales; for the other sources it goes to PorNumero as it is.
void TfrmImportarNFe::Importar(TFonteImportacao fonte)
{
    QPushButton *b = botaoDa(fonte);
    // The button doubles as a busy flag: while its import runs it is disabled, so a second request
    // for the same source returns at once.
    if (!b->isEnabled())
        return;
    b->setEnabled(false);
    // Re-enables the button on whichever return is taken, and on an exception too. The button is a
    // child of this dialog, so it is still there when the destructor runs.
    struct Reabilita {
        QPushButton *b;
        ~Reabilita() { b->setEnabled(true); }
    } reabilita{b};
    const QString numero = edtNumero->text().trimmed();
    TLog::Passo(NFEFrmImportarNFe, QStringLiteral("importar para a NF-e"), nfe::PalavraDaFonte(fonte) + QStringLiteral(" ") + numero);
    if (numero.isEmpty() && (fonte == TFonteImportacao::Orcamento || fonte == TFonteImportacao::OrdemServico)) {
        QWidget *fundo = CriarBackdrop();
        // The tag tells the shared list what to show: 2 for quotations, 6 for service orders. It
        // uses this dialog's importer, so what it imports lands in the same note.
        TfrmListaImport lista(d_, importador_, fonte == TFonteImportacao::Orcamento ? 2 : 6, this);
        lista.exec();
        LiberarBackdrop(fundo);
        // The list has already imported and reported by itself, so this dialog closes either way
        // and only the result code differs. The sales list behaves otherwise: leaving it without a
        // choice returns here.
        if (lista.Importou())
            accept();
        else
            reject();
        return;
    }
    if (numero.isEmpty() && fonte == TFonteImportacao::Venda) {
        listaVendas();
        return;
    }
    QString serie;
    // The series is asked for only when there is a number to go with it. Cancelling the prompt
    // ends the attempt with the dialog still open.
    if (fonte == TFonteImportacao::NFCe && !numero.isEmpty()) {
        bool ok = false;
        if (OnPedirSerie)
            ok = OnPedirSerie(serie);
        else
            ok = TDialogo::PedirTexto(QStringLiteral("Serie NFCe"), QStringLiteral("Digite a Serie da NFCe."), QString(), serie);
        if (!ok)
            return;
    }
    // `serie` stays empty for every source but NFC-e.
    mostrar(importador_.PorNumero(fonte, numero, serie));
}

// The sales list imports nothing itself. It closes with bImporta and its marks set, and the import
// is run here afterwards.
void TfrmImportarNFe::listaVendas()
{
    QWidget *fundo = CriarBackdrop();
    TfrmListaPedidoImpNFe lista(d_, this);
    lista.exec();
    LiberarBackdrop(fundo);
    if (!lista.bImporta) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma Venda Selecionada!"));
        return;
    }
    // The closed dialog is still alive on the stack, so its grid can be read for the marks. With
    // none marked the method ends here and the importer is not called.
    const std::vector<int> marcadas = lista.Marcadas();
    if (marcadas.empty())
        return;
    mostrar(importador_.Vendas(marcadas));
}

void TfrmImportarNFe::keyPressEvent(QKeyEvent *e)
{
    static const std::pair<int, TFonteImportacao> teclas[] = {
        {Qt::Key_F2, TFonteImportacao::Orcamento},       {Qt::Key_F3, TFonteImportacao::Venda},
        {Qt::Key_F4, TFonteImportacao::DevolucaoCompra}, {Qt::Key_F5, TFonteImportacao::DevolucaoVenda},
        {Qt::Key_F6, TFonteImportacao::OrdemServico},    {Qt::Key_F7, TFonteImportacao::PedidoWeb},
        {Qt::Key_F8, TFonteImportacao::NFCe}};
    for (const auto &[tecla, fonte] : teclas)
        if (e->key() == tecla) {
            // Going through click() gives the key the same path as the mouse. The key counts as
            // handled even when the button is disabled, so it does not reach QDialog.
            if (botaoDa(fonte)->isEnabled())
                botaoDa(fonte)->click();
            return;
        }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- quotations and service orders ---

TfrmListaImport::TfrmListaImport(TDados &dados, nfe::TImportadorNFe &importador, int tag, QWidget *parent)
    : QDialog(parent), d_(dados), importador_(importador)
{
    setObjectName(QStringLiteral("frmListaImport"));
    setProperty("Tag", tag);
    const QString titulo = tag == 2 ? QStringLiteral("Importar orçamento")
                           : tag == 6 ? QStringLiteral("Importar ordem de serviço")
                                      : QStringLiteral("Importar documento");
    setWindowTitle(titulo);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("<b style='font-size:15px'>") + titulo + QStringLiteral("</b>"), this));
    auto *hf = new QHBoxLayout;
    const QDate hoje = QDate::currentDate();
    // The period starts as the current month so far: opened on 17 March, it runs from 1 to 17
    // March.
    edtInicio = novaData(this, QDate(hoje.year(), hoje.month(), 1));
    edtFim = novaData(this, hoje);
    hf->addWidget(new QLabel(QStringLiteral("Período"), this));
    hf->addWidget(edtInicio);
    hf->addWidget(new QLabel(QStringLiteral("até"), this));
    hf->addWidget(edtFim);
    auto *filtrar = new QPushButton(QStringLiteral("Filtrar"), this);
    filtrar->setAutoDefault(false);
    hf->addWidget(filtrar);
    hf->addStretch();
    v->addLayout(hf);
    grade = novaGrade({QString(), QStringLiteral("Código"), QStringLiteral("Data"), QStringLiteral("Cliente"), QStringLiteral("Total")}, this);
    grade->setColumnWidth(0, 34);
    grade->setColumnWidth(3, 300);
    v->addWidget(grade, 1);
    auto *hc = new QHBoxLayout;
    lblContagem = new QLabel(this);
    lblMarcado = new QLabel(this);
    hc->addWidget(lblContagem);
    hc->addStretch();
    hc->addWidget(lblMarcado);
    v->addLayout(hc);
    auto *rod = new QHBoxLayout;
    auto *atualizar = new QPushButton(QStringLiteral("F5 · Atualizar"), this);
    auto *importar = new QPushButton(QStringLiteral("F3 · Importar"), this);
    auto *fechar = new QPushButton(QStringLiteral("ESC · Fechar"), this);
    for (auto *b : {atualizar, importar, fechar})
        b->setAutoDefault(false);
    rod->addWidget(atualizar);
    rod->addStretch();
    rod->addWidget(importar);
    rod->addWidget(fechar);
    v->addLayout(rod);
    connect(filtrar, &QPushButton::clicked, this, &TfrmListaImport::Listar);
    connect(atualizar, &QPushButton::clicked, this, &TfrmListaImport::Listar);
    connect(importar, &QPushButton::clicked, this, &TfrmListaImport::Importar);
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    // Only a click on the check column changes a mark; elsewhere in the row it just selects.
    connect(grade, &QTableWidget::cellClicked, this, [this](int linha, int coluna) {
        if (coluna == 0)
            Alternar(linha);
    });
    resize(760, 480);
    // Queued so that the first listing runs once the event loop is going, after the constructor
    // has returned. Called directly, its message for an empty result would come up before this
    // dialog was shown.
    QMetaObject::invokeMethod(this, &TfrmListaImport::Listar, Qt::QueuedConnection);
}

// Reloads the period and rebuilds the grid. linhas_, marcadas_ and the grid rows share one index:
// row 4 is linhas_[4] and marcadas_[4]. All three must therefore change together.
void TfrmListaImport::Listar()
{
    const int tag = property("Tag").toInt();
    TLog::Passo(NFEFrmImportarNFe, QStringLiteral("listar para importar"), QStringLiteral("tag %1").arg(tag));
    linhas_ = tag == 6   ? importador_.ListarOrdensServico(edtInicio->date(), edtFim->date())
              : tag == 2 ? importador_.ListarOrcamentos(edtInicio->date(), edtFim->date())
                         : std::vector<nfe::TDocumentoListado>{};
    // Every reload starts with nothing marked, even for documents that were marked before and are
    // listed again.
    marcadas_.assign(linhas_.size(), false);
    grade->setRowCount(int(linhas_.size()));
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const auto &l = linhas_[size_t(i)];
        auto *c = celula(caixa(false));
        c->setTextAlignment(Qt::AlignCenter);
        grade->setItem(i, 0, c);
        grade->setItem(i, 1, celula(QString::number(l.codigo)));
        grade->setItem(i, 2, celula(l.data.toString(QStringLiteral("dd/MM/yyyy"))));
        grade->setItem(i, 3, celula(l.cliente));
        grade->setItem(i, 4, celula(moeda(l.total), true));
    }
    contadores();
    if (linhas_.empty())
        TDialogo::Informar(QStringLiteral("Nada encontrado"),
                           tag == 6 ? QStringLiteral("Nenhuma O. S. encontrada!") : QStringLiteral("Nenhuma Orçamento encontrada!"));
}

void TfrmListaImport::Alternar(int linha)
{
    // Rejects a row outside the current listing before it is used as an index into marcadas_ and
    // the grid.
    if (linha < 0 || linha >= int(marcadas_.size()))
        return;
    marcadas_[size_t(linha)] = !marcadas_[size_t(linha)];
    grade->item(linha, 0)->setText(caixa(marcadas_[size_t(linha)]));
    contadores();
}

// Recounts from scratch on each change rather than adjusting running totals, so count and sum
// cannot drift from the marks. Rows marked with totals 10.00 and 5.50 give 2 and 15.50.
void TfrmListaImport::contadores()
{
    int n = 0;
    db::Decimal soma;
    for (size_t i = 0; i < linhas_.size(); ++i)
        if (marcadas_[i]) {
            ++n;
            soma += linhas_[i].total;
        }
    lblContagem->setText(QStringLiteral("%1 encontrado(s)  ·  %2 marcado(s)").arg(linhas_.size()).arg(n));
    lblMarcado->setText(QStringLiteral("MARCADO | R$ ") + moeda(soma));
}

// Sends the marked codes, in grid order, to the importer in a single call. An empty selection is
// not stopped here: the importer receives an empty list and its answer is handled like any other.
void TfrmListaImport::Importar()
{
    std::vector<int> codigos;
    for (size_t i = 0; i < linhas_.size(); ++i)
        if (marcadas_[i])
            codigos.push_back(linhas_[i].codigo);
    const int tag = property("Tag").toInt();
    const auto r = tag == 6 ? importador_.OrdensServico(codigos) : importador_.Orcamentos(codigos);
    // After a refusal the list stays open with its marks, so the selection can be changed and
    // tried again.
    if (r) {
        mostrarRecusa(*r);
        return;
    }
    // Set only once the importer has returned no refusal; closing the list by Escape or its button
    // leaves it untouched.
    importou_ = true;
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Importação realizada com sucesso!"));
    accept();
}

void TfrmListaImport::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    // The same actions as the buttons that carry these key names in their captions.
    case Qt::Key_F3: Importar(); return;
    case Qt::Key_F5: Listar(); return;
    case Qt::Key_Escape: reject(); return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// --- sales ---

TfrmListaPedidoImpNFe::TfrmListaPedidoImpNFe(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("frmListaPedidoImpNFe"));
    setWindowTitle(QStringLiteral("Importar vendas para a NF-e"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("<b style='font-size:15px'>Importar vendas para a NF-e</b><br>"
                                           "<span style='color:#555'>Duplo clique marca a venda; o F3 traz os itens dela para a nota.</span>"),
                            this));
    auto *hf = new QHBoxLayout;
    const QDate hoje = QDate::currentDate();
    // dayOfWeek() is 1 on Monday and 7 on Sunday, so this goes back to the Monday of the current
    // week: on a Wednesday 1 - 3 moves two days back, on a Sunday 1 - 7 moves six.
    edtInicio = novaData(this, hoje.addDays(1 - hoje.dayOfWeek()));
    edtFim = novaData(this, hoje);
    hf->addWidget(edtInicio);
    hf->addWidget(new QLabel(QStringLiteral("até"), this));
    hf->addWidget(edtFim);
    edtBusca = new QLineEdit(this);
    edtBusca->setPlaceholderText(QStringLiteral("Procura na coluna que está ordenada"));
    edtBusca->setToolTip(QStringLiteral("Localizar por Número"));
    hf->addWidget(edtBusca, 1);
    auto *filtrar = new QPushButton(QStringLiteral("Filtrar"), this);
    filtrar->setAutoDefault(false);
    filtrar->setToolTip(QStringLiteral("Aplica o período e a busca digitados"));
    hf->addWidget(filtrar);
    v->addLayout(hf);
    grade = novaGrade({QStringLiteral("X"), QStringLiteral("Número"), QStringLiteral("Data"), QStringLiteral("Clientes"), QStringLiteral("Caixa"),
                       QStringLiteral("Vendedor"), QStringLiteral("Total")},
                      this);
    grade->setColumnWidth(0, 30);
    grade->setColumnWidth(3, 260);
    v->addWidget(grade, 2);
    v->addWidget(new QLabel(QStringLiteral("Itens"), this));
    gradeItens = novaGrade({QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Qtd."),
                            QStringLiteral("Preço"), QStringLiteral("Total")},
                           this);
    gradeItens->setColumnWidth(2, 300);
    v->addWidget(gradeItens, 1);
    auto *hc = new QHBoxLayout;
    lblContagem = new QLabel(this);
    lblMarcado = new QLabel(this);
    hc->addWidget(lblContagem);
    hc->addStretch();
    hc->addWidget(lblMarcado);
    v->addLayout(hc);
    auto *rod = new QHBoxLayout;
    auto *importar = new QPushButton(QStringLiteral("F3 · Importar"), this);
    auto *cancelar = new QPushButton(QStringLiteral("ESC · Cancelar"), this);
    importar->setAutoDefault(false);
    cancelar->setAutoDefault(false);
    rod->addStretch();
    rod->addWidget(importar);
    rod->addWidget(cancelar);
    v->addLayout(rod);
    connect(filtrar, &QPushButton::clicked, this, &TfrmListaPedidoImpNFe::Carregar);
    connect(edtBusca, &QLineEdit::returnPressed, this, &TfrmListaPedidoImpNFe::Carregar);
    // bImporta tells the caller whether the marks are to be used. Each way out by button or key
    // sets it before closing.
    connect(importar, &QPushButton::clicked, this, [this] {
        bImporta = true;
        accept();
    });
    connect(cancelar, &QPushButton::clicked, this, [this] {
        bImporta = false;
        reject();
    });
    // A double click on any column toggles the sale, while a single click only makes it current
    // and so shows its items.
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this](int linha, int) { Alternar(linha); });
    connect(grade, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) { mostrarItens(); });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmListaPedidoImpNFe::TituloClicado);
    resize(900, 600);
    TLog::Passo(NFEFrmImportarNFe, QStringLiteral("lista de vendas para importar"), QStringLiteral("abrindo"));
    // Has to come last: it reads the dates and the search box and fills both grids and the labels,
    // so all of them must exist by now.
    Carregar();
}

// A click on a header picks the column that both sorts the list and is searched by edtBusca. The
// mark column has no database field behind it, so it counts as the number column.
void TfrmListaPedidoImpNFe::TituloClicado(int coluna)
{
    const int novo = coluna == 0 ? 1 : coluna;
    // Only a repeated click on an ascending column gives descending. Clicking column 6 three times
    // gives ASC, DESC, ASC if another column was active before; moving to a new column starts at
    // ASC.
    vOrdem = (novo == idx && vOrdem == QLatin1String(" ASC")) ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    idx = novo;
    // The text was typed for the previous column and would make no sense as a filter on the new
    // one.
    edtBusca->clear();
    // Column 2 is the date, which is filtered by the period rather than by text, so the search box
    // is switched off and the focus goes to the start date.
    edtBusca->setEnabled(idx != 2);
    edtBusca->setToolTip(QStringLiteral("Localizar por ") + grade->horizontalHeaderItem(idx)->text());
    if (idx == 2)
        edtInicio->setFocus();
    else
        edtBusca->setFocus();
    Carregar();
}

// Builds the query from the period, the search text and the sort column, then refills the grid.
// New rows start unmarked, so any reload, including one caused by a header click, discards the
// marks made so far.
void TfrmListaPedidoImpNFe::Carregar()
{
    // Indexed by grid column, so the order must follow the headers. Entry 0 repeats the number
    // column as a filler for the marks.
    static const char *ordens[] = {"V.CODIGO", "V.CODIGO", "V.DATA_EMISSAO", "P.RAZAO", "C.DESCRICAO", "VE.NOME", "V.TOTAL"};
    // The left joins keep a sale in the list when its client, till or seller has no matching row;
    // the field then comes back null.
    QString sql = QStringLiteral("SELECT V.CODIGO, V.DATA_EMISSAO, P.RAZAO, C.DESCRICAO, VE.NOME, COALESCE(V.TOTAL, 0) FROM VENDAS_MASTER V "
                                 "LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE LEFT JOIN CONTAS C ON C.CODIGO = V.FK_CAIXA "
                                 "LEFT JOIN VENDEDORES VE ON VE.CODIGO = V.FK_VENDEDOR "
                                 "WHERE V.FKEMPRESA = :E AND V.SITUACAO = 'F' AND V.DATA_EMISSAO BETWEEN :I AND :F");
    QVariantHash p{{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("I"), edtInicio->date()}, {QStringLiteral("F"), edtFim->date()}};
    const QString t = edtBusca->text().trimmed();
    if (!t.isEmpty()) {
        switch (idx) {
        case 1: {
            bool ok = false;
            const int n = t.toInt(&ok);
            sql += QStringLiteral(" AND V.CODIGO = :T");
            // Text that is not an int searches for code -1 instead of dropping the filter. That
            // covers letters as well as overflow: 99999999999 does not fit and also becomes -1.
            p.insert(QStringLiteral("T"), ok ? n : -1);
            break;
        }
        case 3:
            sql += QStringLiteral(" AND P.RAZAO STARTING WITH :T");
            // The typed text is put in upper case before the prefix comparison, so "mar" looks for
            // names starting with "MAR".
            p.insert(QStringLiteral("T"), t.toUpper());
            break;
        case 4:
            sql += QStringLiteral(" AND C.DESCRICAO STARTING WITH :T");
            p.insert(QStringLiteral("T"), t.toUpper());
            break;
        case 5:
            sql += QStringLiteral(" AND VE.NOME STARTING WITH :T");
            p.insert(QStringLiteral("T"), t.toUpper());
            break;
        case 6: {
            // Accepts a decimal comma: "150,5" is parsed as 150.5. Unlike the other searches this
            // is a lower limit, so it lists the sales of 150.50 or more. Text that cannot be
            // parsed counts as zero.
            const auto v = db::Decimal::parse(QString(t).replace(QLatin1Char(','), QLatin1Char('.')));
            sql += QStringLiteral(" AND V.TOTAL >= :T");
            p.insert(QStringLiteral("T"), QVariant::fromValue(v.value_or(db::Decimal())));
            break;
        }
        default: break;
        }
    }
    // A column and its direction cannot be bound as parameters, so they are appended as text taken
    // from the table above and from vOrdem, whose leading space separates the two. qBound keeps
    // the index within the table.
    sql += QStringLiteral(" ORDER BY ") + QLatin1String(ordens[qBound(1, idx, 6)]) + vOrdem;
    grade->setRowCount(0);
    try {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(sql, p);
        while (q.next()) {
            const int r = grade->rowCount();
            grade->insertRow(r);
            auto *x = celula(QStringLiteral("N"));
            x->setTextAlignment(Qt::AlignCenter);
            // The first cell carries the data of its row: the sale code in UserRole and the exact
            // total in the next role. Marcadas, contadores and mostrarItens read these instead of
            // parsing the displayed text.
            x->setData(Qt::UserRole, int(q.field(0).asInt()));
            x->setData(Qt::UserRole + 1, QVariant::fromValue(q.field(5).asDecimal()));
            grade->setItem(r, 0, x);
            grade->setItem(r, 1, celula(q.field(0).asString()));
            grade->setItem(r, 2, celula(q.field(1).asDate().toString(QStringLiteral("dd/MM/yyyy"))));
            grade->setItem(r, 3, celula(q.field(2).asString().trimmed()));
            grade->setItem(r, 4, celula(q.field(3).asString().trimmed()));
            grade->setItem(r, 5, celula(q.field(4).asString().trimmed()));
            grade->setItem(r, 6, celula(moeda(q.field(5).asDecimal()), true));
        }
    } catch (const std::exception &e) {
        // The rows read before the failure stay in the grid, and the counters and items below are
        // refreshed to match them.
        TGanchoErro::AoFalhar(this, e);
    }
    contadores();
    mostrarItens();
}

void TfrmListaPedidoImpNFe::Alternar(int linha)
{
    // item() gives null for a row or cell that does not exist, and such a call is ignored.
    auto *x = grade->item(linha, 0);
    if (!x)
        return;
    // The letter in the cell is the only record of the mark; Marcadas and contadores compare
    // against exactly "S", so the two letters must stay the same in all three places.
    x->setText(x->text() == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S"));
    contadores();
}

// Returns the codes of the marked sales from top to bottom, in the order the grid is sorted at
// that moment. Empty when none is marked.
std::vector<int> TfrmListaPedidoImpNFe::Marcadas() const
{
    std::vector<int> r;
    for (int i = 0; i < grade->rowCount(); ++i)
        if (grade->item(i, 0)->text() == QLatin1String("S"))
            r.push_back(grade->item(i, 0)->data(Qt::UserRole).toInt());
    return r;
}

void TfrmListaPedidoImpNFe::contadores()
{
    int n = 0;
    db::Decimal soma;
    for (int i = 0; i < grade->rowCount(); ++i)
        if (grade->item(i, 0)->text() == QLatin1String("S")) {
            ++n;
            // Adds the stored Decimal, not the rounded text of the total column.
            soma += grade->item(i, 0)->data(Qt::UserRole + 1).value<db::Decimal>();
        }
    lblContagem->setText(QStringLiteral("%1 venda(s)  ·  %2 marcada(s)").arg(grade->rowCount()).arg(n));
    lblMarcado->setText(QStringLiteral("MARCADO | R$ ") + moeda(soma));
}

// Runs whenever the current cell changes and after each load. The grid is emptied first, so with
// no current sale the items of the previous one do not linger.
void TfrmListaPedidoImpNFe::mostrarItens()
{
    gradeItens->setRowCount(0);
    const int r = grade->currentRow();
    if (r < 0 || !grade->item(r, 0))
        return;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    // COALESCE keeps items whose SITUACAO is null: in SQL, null <> 'C' is not true, so without it
    // those rows would disappear. The left join still shows an item whose product is not found,
    // with no description.
    q.exec(QStringLiteral("SELECT VD.ITEM, VD.ID_PRODUTO, P.DESCRICAO, VD.QTD, VD.PRECO, VD.TOTAL FROM VENDAS_DETALHE VD "
                          "LEFT JOIN PRODUTO P ON P.CODIGO = VD.ID_PRODUTO WHERE VD.FKVENDA = :V AND COALESCE(VD.SITUACAO, '') <> 'C' "
                          "ORDER BY VD.ITEM"),
           {{"V", grade->item(r, 0)->data(Qt::UserRole)}});
    while (q.next()) {
        const int i = gradeItens->rowCount();
        gradeItens->insertRow(i);
        gradeItens->setItem(i, 0, celula(q.field(0).asString()));
        gradeItens->setItem(i, 1, celula(q.field(1).asString()));
        gradeItens->setItem(i, 2, celula(q.field(2).asString().trimmed()));
        // Quantities show three decimal places, amounts two.
        gradeItens->setItem(i, 3, celula(q.field(3).asDecimal().toBrazilian(3), true));
        gradeItens->setItem(i, 4, celula(moeda(q.field(4).asDecimal()), true));
        gradeItens->setItem(i, 5, celula(moeda(q.field(5).asDecimal()), true));
    }
}

void TfrmListaPedidoImpNFe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F3:
        bImporta = true;
        accept();
        return;
    case Qt::Key_F4:
    case Qt::Key_Escape:
        bImporta = false;
        reject();
        return;
    // Here F5 goes to the search box, while in the quotation and service order list it reloads.
    case Qt::Key_F5: edtBusca->setFocus(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts like Tab except in the search box, where returnPressed already reloads the
        // list. There the key goes on to QDialog, which finds no auto-default button to press, so
        // the dialog stays open.
        if (QApplication::focusWidget() != edtBusca) {
            focusNextChild();
            return;
        }
        break;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

/*
 * Builds two Qt screens for purchase returns: a searchable list, and the modal form where one
 * return is entered, saved and finalised. The form works on one return code and reads header and
 * lines back through entrada_ after an import, a deletion or an accepted quantity, so its figures
 * come from the stored return. Finalising saves the header, hands the code to
 * TDevolucaoController, then offers the receipt and the NF-e. The list turns its filter widgets
 * into a TFiltroDevCompra, runs the SQL built from it, and keeps code and situation in the first
 * cell of each row, where its actions find them.
 */
#include "sales/returns/ui/TelasDevolucaoCompra.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"
#include "sales/returns/ui/TelasDevolucao.h"

#include <QApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace devolucao {

namespace {

// The order of the titles fixes the column numbers that the rest of the code uses, such as 3 for
// the returned quantity in the entry grid. The grid starts read-only with whole-row selection; the
// entry form loosens both settings after the call.
QTableWidget *grade(const QStringList &titulos, QWidget *pai)
{
    auto *g = new QTableWidget(0, titulos.size(), pai);
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setAlternatingRowColors(true);
    g->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: rgb(231,235,241); background: rgb(245,248,250); }"
                                    "QTableWidget::item:selected { background: rgb(192,192,192); color: black; font-weight: bold; }"));
    return g;
}

// Cells lose the editable flag unless asked otherwise. This matters in the entry grid, whose edit
// triggers are all switched on: there the flag alone decides which cells open an editor.
QTableWidgetItem *celulaTelasDevolucaoCompra(const QString &t, bool direita = false, bool editavel = false)
{
    auto *i = new QTableWidgetItem(t);
    i->setTextAlignment(Qt::AlignVCenter | (direita ? Qt::AlignRight : Qt::AlignLeft));
    if (!editavel)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// Shows up to three decimals without trailing zeros: 2.5 becomes "2,500" and then "2,5", while 10
// becomes "10,000", then "10," and at last "10". Formatting with three decimals first guarantees a
// comma, so the loop stops there and can't eat the zero of 10.
QString qtdTextoTelasDevolucaoCompra(const Decimal &v)
{
    QString s = v.rounded(3).toBrazilian(3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s;
}

// Reads a number typed the Brazilian way: the points go as thousands separators and the comma
// becomes the decimal point, so "1.234,5" is parsed as 1234.5. The points must go before the comma
// is replaced, or the new decimal point would be removed too. Blank text counts as zero, while
// text that can't be parsed gives an empty optional, which gravarLinha turns into a refusal.
std::optional<Decimal> lerDecimalTelasDevolucaoCompra(const QString &t)
{
    QString s = t.trimmed();
    s.remove(QLatin1Char('.'));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty())
        return Decimal();
    return Decimal::parse(s);
}

QPushButton *botaoTelasDevolucaoCompra(const QString &t, QWidget *pai)
{
    auto *b = new QPushButton(t, pai);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// --- entry form ---

TfrmCadDevolucaoCompra::TfrmCadDevolucaoCompra(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados), entrada_(dados)
{
    setObjectName(QStringLiteral("frmCadDevolucaoCompra"));
    setWindowTitle(QStringLiteral("Lançamento de Devolução de Compra"));
    resize(980, 600);
    auto *v = new QVBoxLayout(this);
    auto *cab = new QGroupBox(this);
    auto *h1 = new QHBoxLayout(cab);
    h1->addWidget(new QLabel(QStringLiteral("Compra nº"), cab));
    edtCompra = new QLineEdit(cab);
    edtCompra->setMaximumWidth(110);
    h1->addWidget(edtCompra);
    btnImporta = botaoTelasDevolucaoCompra(QStringLiteral("Importar"), cab);
    h1->addWidget(btnImporta);
    h1->addWidget(new QLabel(QStringLiteral("Empresa"), cab));
    lblEmpresa = new QLabel(cab);
    lblEmpresa->setMinimumWidth(160);
    h1->addWidget(lblEmpresa);
    h1->addWidget(new QLabel(QStringLiteral("Fornecedor"), cab));
    lblFornecedor = new QLabel(cab);
    lblFornecedor->setMinimumWidth(200);
    h1->addWidget(lblFornecedor, 1);
    lblSituacao = new QLabel(cab);
    lblSituacao->setStyleSheet(QStringLiteral("QLabel { background:#0D6EFD; color:white; padding:3px 10px; border-radius:8px; font-weight:bold; }"));
    h1->addWidget(lblSituacao);
    v->addWidget(cab);
    auto *h2 = new QHBoxLayout;
    h2->addWidget(new QLabel(QStringLiteral("Observação"), this));
    edtObs = new QLineEdit(this);
    edtObs->setMaxLength(100);
    // textEdited reports typing and not setText, so writing the upper-case text back doesn't call
    // this again. setText sends the cursor to the end, hence the saved position: typing x between
    // A and B gives "AxB" with the cursor at 2, then "AXB" with the cursor at 2 again.
    connect(edtObs, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int p = edtObs->cursorPosition();
        edtObs->setText(t.toUpper());
        edtObs->setCursorPosition(p);
    });
    h2->addWidget(edtObs, 1);
    h2->addWidget(new QLabel(QStringLiteral("Data"), this));
    edtData = new QDateEdit(this);
    edtData->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtData->setCalendarPopup(true);
    h2->addWidget(edtData);
    v->addLayout(h2);
    v->addWidget(new QLabel(QStringLiteral("     Clique nas teclas CTRL + Delete para excluir ITEM"), this));
    DBGridEh1 = grade({QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Quantidade"), QStringLiteral("Qtd.Devolvida"),
                       QStringLiteral("Preço"), QStringLiteral("Total")},
                      this);
    // Undoes two defaults of grade so that a quantity can be typed straight into its cell. Columns
    // other than 3 stay closed because their items carry no editable flag.
    DBGridEh1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGridEh1->setColumnWidth(1, 380);
    v->addWidget(DBGridEh1, 1);
    auto *rod = new QHBoxLayout;
    btnGravar = botaoTelasDevolucaoCompra(QStringLiteral("F2 | Gravar"), this);
    btnFinalizar = botaoTelasDevolucaoCompra(QStringLiteral("F3 | Finalizar"), this);
    btnSair = botaoTelasDevolucaoCompra(QStringLiteral("F12 | Sair"), this);
    rod->addWidget(btnGravar);
    rod->addWidget(btnFinalizar);
    rod->addWidget(btnSair);
    rod->addStretch();
    lblTotal = new QLabel(this);
    lblTotal->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: bold; }"));
    rod->addWidget(lblTotal);
    v->addLayout(rod);

    connect(btnImporta, &QPushButton::clicked, this, &TfrmCadDevolucaoCompra::Importar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadDevolucaoCompra::Gravar);
    connect(btnFinalizar, &QPushButton::clicked, this, &TfrmCadDevolucaoCompra::Finalizar);
    connect(btnSair, &QPushButton::clicked, this, &TfrmCadDevolucaoCompra::Sair);
    // cellChanged also fires when code fills the grid, so carregando_ separates the user's edits
    // from a reload. Without that test, loading the lines would save each of them again and start
    // another reload.
    connect(DBGridEh1, &QTableWidget::cellChanged, this, [this](int linha, int coluna) {
        if (!carregando_ && coluna == 3)
            gravarLinha(linha);
    });
}

// Must run before exec(), since it sets the code and mode that the other methods rely on. A code
// of zero or less takes a new one from NovoCodigo, so codigo_ is known before anything is saved
// and Importar can already attach lines to it. Visualizar disables the inputs and the buttons that
// write, and recarregar then fills the screen.
void TfrmCadDevolucaoCompra::Abrir(int codigo, TModo modo)
{
    modo_ = modo;
    codigo_ = codigo > 0 ? codigo : entrada_.NovoCodigo();
    const bool editavel = modo != TModo::Visualizar;
    btnGravar->setEnabled(editavel);
    btnFinalizar->setEnabled(editavel);
    btnImporta->setEnabled(editavel);
    edtCompra->setEnabled(editavel);
    edtObs->setEnabled(editavel);
    edtData->setEnabled(editavel);
    recarregar();
}

// Brings the whole form back in line with the stored return: header, total and lines. linhas_ and
// the grid are filled in the same order, so a grid row number is also an index into linhas_;
// gravarLinha and ExcluirItem depend on that.
void TfrmCadDevolucaoCompra::recarregar()
{
    carregando_ = true;
    const TCabecalhoDevCompra c = entrada_.Cabecalho(codigo_);
    // A return with no purchase yet leaves the field alone, so a number the user has typed
    // survives a reload.
    if (c.compra > 0)
        edtCompra->setText(QString::number(c.compra));
    lblEmpresa->setText(c.empresaRazao);
    lblFornecedor->setText(c.fornecedorRazao);
    lblSituacao->setText(TextoSituacaoDevCompra(c.situacao));
    // A stored header overrides note and date. Before one exists the user's own entries stay, and
    // the date becomes today only if it is invalid or still 01/01/2000, the value a new QDateEdit
    // starts with.
    if (c.existe) {
        edtObs->setText(c.obs);
        edtData->setDate(c.data.isValid() ? c.data : QDate::currentDate());
    } else if (!edtData->date().isValid() || edtData->date() == QDate(2000, 1, 1)) {
        edtData->setDate(QDate::currentDate());
    }
    lblTotal->setText(QStringLiteral("TOTAL  |  ") + FormatarValorDevolucao(c.total));
    linhas_ = entrada_.Linhas(codigo_);
    DBGridEh1->setRowCount(int(linhas_.size()));
    const bool editavel = modo_ != TModo::Visualizar;
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const auto &l = linhas_[size_t(i)];
        DBGridEh1->setItem(i, 0, celulaTelasDevolucaoCompra(QString::number(l.produto)));
        DBGridEh1->setItem(i, 1, celulaTelasDevolucaoCompra(l.descricao));
        DBGridEh1->setItem(i, 2, celulaTelasDevolucaoCompra(qtdTextoTelasDevolucaoCompra(l.qtdComprada), true));
        DBGridEh1->setItem(i, 3, celulaTelasDevolucaoCompra(qtdTextoTelasDevolucaoCompra(l.qtdDevolvida), true, editavel));
        DBGridEh1->setItem(i, 4, celulaTelasDevolucaoCompra(FormatarValorDevolucao(l.preco), true));
        DBGridEh1->setItem(i, 5, celulaTelasDevolucaoCompra(FormatarValorDevolucao(l.total), true));
    }
    carregando_ = false;
}

// Saves the returned quantity of one line as soon as its cell is edited. An empty answer from
// GravarLinha means accepted, and any other text is the reason for refusal. Acceptance leads to a
// full reload, because line total and return total depend on the quantity; a refusal puts the old
// quantity back and stays on the cell.
void TfrmCadDevolucaoCompra::gravarLinha(int linha)
{
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    const auto q = lerDecimalTelasDevolucaoCompra(DBGridEh1->item(linha, 3)->text());
    try {
        // Text that isn't a number never reaches GravarLinha; it gets a refusal here and follows
        // the same path as a quantity that was turned down.
        const QString recusa = q ? entrada_.GravarLinha(codigo_, linhas_[size_t(linha)].codigo, *q)
                                 : QStringLiteral("Quantidade Devolvida não pode ser maior que Quantidade");
        if (!recusa.isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), recusa);
            // The old value is written under the flag, or this setText would fire cellChanged and
            // save the line once more.
            carregando_ = true;
            DBGridEh1->item(linha, 3)->setText(qtdTextoTelasDevolucaoCompra(linhas_[size_t(linha)].qtdDevolvida));
            carregando_ = false;
            DBGridEh1->setCurrentCell(linha, 3);
            return;
        }
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    // The column is read before the reload replaces the items. Afterwards the cursor goes one row
    // down and stops at the last: in a grid of three rows, row 0 leads to 1, and row 2 gives
    // min(3, 2) and stays at 2.
    const int col = DBGridEh1->currentColumn();
    recarregar();
    DBGridEh1->setCurrentCell(qMin(linha + 1, DBGridEh1->rowCount() - 1), col < 0 ? 3 : col);
}

// Fills the return with the lines of the purchase typed in edtCompra. Enter in that field calls
// this directly, so the test on the button also keeps view mode out, as well as a second call
// while the first still runs.
void TfrmCadDevolucaoCompra::Importar()
{
    if (!btnImporta->isEnabled())
        return;
    btnImporta->setEnabled(false);
    try {
        const auto r = entrada_.ImportarCompra(codigo_, edtCompra->text(), edtData->date(), edtObs->text());
        // The pair holds a title and a message, and an empty title means there is nothing to tell.
        // The title also picks the kind of box: "Nada encontrado" is shown as information, other
        // titles as a warning.
        if (!r.first.isEmpty()) {
            if (r.first == QLatin1String("Nada encontrado"))
                TDialogo::Informar(r.first, r.second);
            else
                TDialogo::Avisar(r.first, r.second);
        }
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    btnImporta->setEnabled(true);
    recarregar();
}

// Removes the current line from the stored return. It passes the line's own codigo, which differs
// from the product number shown in column 0. The mode is tested here because Ctrl+Delete has no
// button that could be disabled.
void TfrmCadDevolucaoCompra::ExcluirItem()
{
    if (modo_ == TModo::Visualizar)
        return;
    const int linha = DBGridEh1->currentRow();
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    try {
        entrada_.ExcluirLinha(codigo_, linhas_[size_t(linha)].codigo);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    recarregar();
}

// Writes the date and the note; the quantities were already saved one by one in gravarLinha. The
// form stays open afterwards. F2 calls this without going through the button, hence the test on
// the mode.
void TfrmCadDevolucaoCompra::Gravar()
{
    if (modo_ == TModo::Visualizar)
        return;
    btnGravar->setEnabled(false);
    if (linhas_.empty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens da Devolução!"));
    } else {
        try {
            entrada_.GravarCabecalho(codigo_, edtData->date(), edtObs->text());
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução salva com sucesso!"));
        } catch (const std::exception &e) {
            TGanchoErro::AoFalhar(this, e);
        }
    }
    btnGravar->setEnabled(true);
}

// Closes the return for good, in a fixed order: lines present, confirmation, header saved, the two
// questions, the controller, then receipt and NF-e. The questions come before the controller call
// because their answers are its arguments. If the controller throws, the form stays open and can
// be tried again.
void TfrmCadDevolucaoCompra::Finalizar()
{
    if (modo_ == TModo::Visualizar)
        return;
    // Taking the focus out of the grid makes Qt commit a cell editor that is still open, which
    // fires cellChanged and saves that quantity. The test on linhas_ and the finalisation then
    // work with what the user last typed.
    edtObs->setFocus();
    if (linhas_.empty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens da Devolução!"));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que FINALIZAR DEVOLUÇÃO?")))
        return;
    // The controller receives the code and not the widgets, so the date and note on screen have to
    // be stored before it runs.
    entrada_.GravarCabecalho(codigo_, edtData->date(), edtObs->text());
    const bool nfe = TDialogo::Confirmar(
        QStringLiteral("Devolução Fiscal"),
        QStringLiteral("Emitir NF-e de DEVOLUÇÃO (finalidade 4) para o fornecedor, espelhando os impostos da compra?\r\n"
                       "Obrigatória para devolução de compra acobertada por NF-e."));
    const bool abater = TDialogo::Confirmar(QStringLiteral("Financeiro"),
                                            QStringLiteral("Abater o valor devolvido das parcelas em aberto desta compra no Contas a Pagar?\r\n"
                                                           "(o excedente vira título a receber do fornecedor)"));
    btnFinalizar->setEnabled(false);
    TResultadoDevolucao r;
    try {
        TDevolucaoController ctl(d_);
        r = ctl.FinalizarDevolucaoCompra(codigo_, abater, nfe);
    } catch (const std::exception &e) {
        btnFinalizar->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btnFinalizar->setEnabled(true);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução finalizada com sucesso!") + r.Resumo);
    // The return is already finalised here, so a printing error is shown and the flow goes on to
    // the NF-e question and accept().
    try {
        ImprimeComprovante(r);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    // CodigoNFe above zero says that the finalisation produced an NF-e; without one the question
    // is skipped.
    if (r.CodigoNFe > 0
        && TDialogo::Confirmar(QStringLiteral("NF-e de Devolução"),
                               QStringLiteral("Abrir a NF-e de devolução Nº %1 agora para conferir e TRANSMITIR?").arg(r.NumeroNFe)))
        AbrirNFeDevolucao(d_, r.CodigoNFe, this);
    accept();
}

// Lets exceptions out on purpose: Finalizar catches them and reports them.
void TfrmCadDevolucaoCompra::ImprimeComprovante(const TResultadoDevolucao &r)
{
    if (!TDialogo::Confirmar(QStringLiteral("Comprovante"), QStringLiteral("Imprimir o comprovante da devolução?")))
        return;
    // The wait cursor covers the building of the receipt, which reads through d_. It has to be put
    // back when building fails, or the application would keep the hourglass while the error is
    // shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TRelatorioHtml rel(TituloComprovanteCompra(codigo_), SubtituloComprovanteCompra(d_, codigo_));
        MontarComprovanteCompra(d_, rel, codigo_, r);
        QApplication::restoreOverrideCursor();
        rel.Abrir();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
}

void TfrmCadDevolucaoCompra::Sair() { reject(); }

// Shortcuts call the methods directly and so bypass disabled buttons; that is why those methods
// test the mode themselves. Keys not handled here go on to QDialog.
void TfrmCadDevolucaoCompra::keyPressEvent(QKeyEvent *e)
{
    // While a cell is being edited the focus is on an editor inside the grid and not on the grid
    // itself, so descendants count as well.
    const bool naGrade = DBGridEh1->hasFocus() || (QApplication::focusWidget() && DBGridEh1->isAncestorOf(QApplication::focusWidget()));
    switch (e->key()) {
    case Qt::Key_F2: Gravar(); return;
    case Qt::Key_F3: Finalizar(); return;
    // F12 does nothing while the grid has the focus, so a key hit in the middle of typing
    // quantities doesn't close the form.
    case Qt::Key_F12:
        if (!naGrade)
            Sair();
        return;
    case Qt::Key_Delete:
        if (e->modifiers() & Qt::ControlModifier) {
            ExcluirItem();
            return;
        }
        break;
    // Outside the grid, Enter moves to the next field, except in the purchase number, where it
    // imports. Returning here also keeps QDialog from treating Enter as a click on a default
    // button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!naGrade) {
            if (QApplication::focusWidget() == edtCompra) {
                Importar();
                return;
            }
            focusNextChild();
            return;
        }
        break;
    case Qt::Key_Escape: Sair(); return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// --- list ---

TfrmDevolucaoCompra::TfrmDevolucaoCompra(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("frmDevolucaoCompra"));
    setWindowTitle(QStringLiteral("Devolução de Compra"));
    auto *v = new QVBoxLayout(this);
    auto *filtro = new QGroupBox(QStringLiteral("F12 Filtro"), this);
    auto *hf = new QHBoxLayout(filtro);
    hf->addWidget(new QLabel(QStringLiteral("Período de"), filtro));
    maskInicio = new QDateEdit(filtro);
    maskFim = new QDateEdit(filtro);
    for (auto *d : {maskInicio, maskFim}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    hf->addWidget(maskInicio);
    hf->addWidget(new QLabel(QStringLiteral("até"), filtro));
    hf->addWidget(maskFim);
    btnFiltrar = botaoTelasDevolucaoCompra(QStringLiteral("Filtrar Período"), filtro);
    hf->addWidget(btnFiltrar);
    lblBusca = new QLabel(QStringLiteral("Localizar"), filtro);
    hf->addWidget(lblBusca);
    edtLoc = new QLineEdit(filtro);
    edtLoc->setMaxLength(35);
    edtLoc->setToolTip(QStringLiteral("Digite aqui sua pesquisa"));
    hf->addWidget(edtLoc, 1);
    v->addWidget(filtro);
    TabSet1 = new QTabBar(this);
    TabSet1->addTab(QStringLiteral("Todas"));
    TabSet1->addTab(QStringLiteral("Aberta"));
    TabSet1->addTab(QStringLiteral("Fechada"));
    v->addWidget(TabSet1);
    DBGrid1 = grade({QStringLiteral("Código"), QStringLiteral("NºCompra"), QStringLiteral("Data"), QStringLiteral("Forncedor"), QStringLiteral("Total"),
                     QStringLiteral("Situação")},
                    this);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(DBGrid1, 1);
    lblTotal = new QLabel(this);
    lblTotal->setAlignment(Qt::AlignRight);
    lblTotal->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: bold; }"));
    v->addWidget(lblTotal);
    auto *hb = new QHBoxLayout;
    bbNovo = botaoTelasDevolucaoCompra(QStringLiteral("F2 | Novo"), this);
    bbAlterar = botaoTelasDevolucaoCompra(QStringLiteral("F3 | Alterar"), this);
    bbView = botaoTelasDevolucaoCompra(QStringLiteral("F4 | Visualizar"), this);
    btnAtualizar = botaoTelasDevolucaoCompra(QStringLiteral("F5 | Atualizar"), this);
    btnImp = botaoTelasDevolucaoCompra(QStringLiteral("F7 | Imprimir"), this);
    auto *btnFechar = botaoTelasDevolucaoCompra(QStringLiteral("Fechar"), this);
    for (auto *b : {bbNovo, bbAlterar, bbView, btnAtualizar, btnImp})
        hb->addWidget(b);
    hb->addStretch();
    hb->addWidget(btnFechar);
    v->addLayout(hb);

    // The right to include or edit is expressed as the visibility of the buttons. Novo, Alterar
    // and the double-click test isVisible(), so F2 and F3 follow the same rights as the mouse.
    try {
        const TDireitosTela direitos = LerDireitosTela(d_, d_.aMenu.isEmpty() ? QStringLiteral("MnDevolucaodeCompra") : d_.aMenu, QStringLiteral("TfrmDevolucaoCompra"));
        bbNovo->setVisible(direitos.incluir);
        bbAlterar->setVisible(direitos.editar);
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Compras"), QStringLiteral("direitos da tela"), QString::fromUtf8(e.what()));
    }

    // Connected after the tabs were added, because adding the first tab already changes the
    // current index and would start a search on a half-built screen.
    connect(TabSet1, &QTabBar::currentChanged, this, [this](int) { ExecutaPesquisa(); });
    // Column 5, the situation, is left out: TituloClicado has titles for columns 0 to 4 and would
    // read past its list.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        if (c < 5)
            TituloClicado(c);
    });
    // Keeps the characters that fit the search column: digits for code and purchase number, digits
    // and comma for the total, anything for the rest. When something was dropped or upper-cased,
    // setText fires this signal again and the search is left to that second call. In the code
    // column "12a" becomes "12", and one search runs, for "12".
    connect(edtLoc, &QLineEdit::textChanged, this, [this](const QString &t) {
        QString aceito;
        for (QChar ch : t)
            if (colunaBusca == 0 || colunaBusca == 1 ? ch.isDigit() : colunaBusca == 4 ? (ch.isDigit() || ch == QLatin1Char(',')) : true)
                aceito += ch;
        aceito = aceito.toUpper();
        if (aceito != t) {
            edtLoc->setText(aceito);
            return;
        }
        ExecutaPesquisa();
    });
    connect(btnFiltrar, &QPushButton::clicked, this, [this] {
        ExecutaPesquisa();
        edtLoc->setFocus();
    });
    connect(bbNovo, &QPushButton::clicked, this, &TfrmDevolucaoCompra::Novo);
    connect(bbAlterar, &QPushButton::clicked, this, &TfrmDevolucaoCompra::Alterar);
    connect(bbView, &QPushButton::clicked, this, &TfrmDevolucaoCompra::Visualizar);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmDevolucaoCompra::ExecutaPesquisa);
    connect(btnImp, &QPushButton::clicked, this, &TfrmDevolucaoCompra::Imprimir);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (bbAlterar->isVisible())
            Alterar();
    });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu m(this);
        m.addAction(QStringLiteral("Estornar / Cancelar Devolução"), this, &TfrmDevolucaoCompra::Estornar);
        m.addAction(QStringLiteral("Abrir NF-e de Devolução"), this, &TfrmDevolucaoCompra::AbrirNFe);
        m.exec(DBGrid1->viewport()->mapToGlobal(p));
    });
    // Lets eventFilter see the arrow keys before the search field does.
    edtLoc->installEventFilter(this);
    // The period starts as the current month up to today; on 15 March it runs from 1 to 15 March.
    const QDate hoje = QDate::currentDate();
    maskInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    maskFim->setDate(hoje);
}

// Column widths and the first search wait for the first show, when the width of the screen is
// known. Later shows keep the user's widths, sort and filter and just register the screen in
// d_.vForm again.
void TfrmDevolucaoCompra::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!iniciado_) {
        iniciado_ = true;
        const int w = width() > 0 ? width() : 1200;
        // Percentages of the screen width for the first five columns: at 1200 pixels, 50 gives 600
        // for the supplier. They add up to 82, and the stretched last section takes the rest for
        // the situation.
        const double pct[] = {6, 8, 8, 50, 10};
        for (int i = 0; i < 5; ++i)
            DBGrid1->setColumnWidth(i, int(w * pct[i] / 100.0));
        // With -1, column 0 can't count as clicked twice, so the list starts in ascending order.
        colunaBusca = -1;
        TituloClicado(0);
    }
    d_.vForm = this;
}

// Sorts and searches by one column. A second click on the same title reverses the order, and a new
// column starts ascending. It needs a column from 0 to 4, since it indexes the list of titles.
void TfrmDevolucaoCompra::TituloClicado(int coluna)
{
    // Has to come before colunaBusca changes, because it compares the click with the previous
    // column.
    descendente = coluna == colunaBusca && !descendente;
    colunaBusca = coluna;
    static const QStringList titulos{QStringLiteral("Código"), QStringLiteral("NºCompra"), QStringLiteral("Data"), QStringLiteral("Forncedor"),
                                     QStringLiteral("Total")};
    for (int i = 0; i < 5; ++i) {
        auto *h = DBGrid1->horizontalHeaderItem(i);
        QFont f = h->font();
        f.setBold(i == coluna);
        h->setFont(f);
        h->setText(i == coluna ? QStringLiteral(">>") + titulos[i] : titulos[i]);
    }
    lblBusca->setText(QStringLiteral("Localizar <<%1>>").arg(titulos[coluna]));
    // Text typed for one column makes no sense in another, so the field is emptied. The signal is
    // blocked because clear() would otherwise start a search of its own just before the one below.
    edtLoc->blockSignals(true);
    edtLoc->clear();
    edtLoc->blockSignals(false);
    ExecutaPesquisa();
}

// The single way the list is filled: tab, period, sort and text go into a filter,
// MontarFiltroDevCompras turns it into SQL with parameters, and the rows are added one by one
// while the total is summed.
void TfrmDevolucaoCompra::ExecutaPesquisa()
{
    TFiltroDevCompra f;
    // The column is -1 until the first show; the query then falls back to column 0.
    f.coluna = qMax(0, colunaBusca);
    f.descendente = descendente;
    f.texto = edtLoc->text();
    f.inicio = maskInicio->date();
    f.fim = maskFim->date();
    f.aba = TabSet1->currentIndex() == 1 ? TAbaDevolucao::Aberta : TabSet1->currentIndex() == 2 ? TAbaDevolucao::Fechada : TAbaDevolucao::Todas;
    f.empresa = d_.idEmpresa;
    f.porParte = PesquisaPorParte(d_);
    const TConsultaMontada m = MontarFiltroDevCompras(f);
    Decimal total;
    try {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(m.sql, m.parametros);
        DBGrid1->setRowCount(0);
        while (q.next()) {
            const int r = DBGrid1->rowCount();
            DBGrid1->insertRow(r);
            auto *c0 = celulaTelasDevolucaoCompra(q.field(QStringLiteral("CODIGO")).asString());
            // The first cell carries the values that the actions need: the code as a number and
            // the raw situation, trimmed so that Alterar can compare it with "F". Column 5 shows a
            // translated text that is no use for such tests.
            c0->setData(Qt::UserRole, int(q.field(QStringLiteral("CODIGO")).asInt()));
            c0->setData(Qt::UserRole + 1, q.field(QStringLiteral("SITUACAO")).asString().trimmed());
            DBGrid1->setItem(r, 0, c0);
            DBGrid1->setItem(r, 1, celulaTelasDevolucaoCompra(q.field(QStringLiteral("NUMERO_COMPRA")).asString()));
            DBGrid1->setItem(r, 2, celulaTelasDevolucaoCompra(q.field(QStringLiteral("DATA")).asDate().toString(QStringLiteral("dd/MM/yyyy"))));
            DBGrid1->setItem(r, 3, celulaTelasDevolucaoCompra(q.field(QStringLiteral("RAZAO")).asString().trimmed()));
            DBGrid1->setItem(r, 4, celulaTelasDevolucaoCompra(FormatarValorDevolucao(q.field(QStringLiteral("TOTAL")).asDecimal()), true));
            DBGrid1->setItem(r, 5, celulaTelasDevolucaoCompra(TextoSituacaoDevCompra(q.field(QStringLiteral("SITUACAO")).asString())));
            total += q.field(QStringLiteral("TOTAL")).asDecimal();
        }
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    lblTotal->setText(QStringLiteral("TOTAL DE DEVOLUÇÕES |  ") + FormatarValorDevolucao(total));
    // Emptying the grid also loses the current row, so the first one is selected and the buttons
    // have a return to act on.
    if (DBGrid1->rowCount() > 0 && DBGrid1->currentRow() < 0)
        DBGrid1->selectRow(0);
}

// Gives 0 when no row is current, and the actions take zero or less as a sign to do nothing.
int TfrmDevolucaoCompra::CodigoAtual() const
{
    const int r = DBGrid1->currentRow();
    return r >= 0 && DBGrid1->item(r, 0) ? DBGrid1->item(r, 0)->data(Qt::UserRole).toInt() : 0;
}

QString TfrmDevolucaoCompra::SituacaoAtual() const
{
    const int r = DBGrid1->currentRow();
    return r >= 0 && DBGrid1->item(r, 0) ? DBGrid1->item(r, 0)->data(Qt::UserRole + 1).toString() : QString();
}

// Runs the form modally and searches again afterwards, whether it was accepted or cancelled,
// because imports and quantities are stored while the form is open. Viewing stores nothing, so it
// skips the search.
void TfrmDevolucaoCompra::abrirForm(int codigo, TfrmCadDevolucaoCompra::TModo modo)
{
    TfrmCadDevolucaoCompra f(d_, this);
    f.Abrir(codigo, modo);
    f.exec();
    if (modo != TfrmCadDevolucaoCompra::TModo::Visualizar)
        ExecutaPesquisa();
}

void TfrmDevolucaoCompra::Novo()
{
    if (!bbNovo->isVisible())
        return;
    bbNovo->setEnabled(false);
    abrirForm(0, TfrmCadDevolucaoCompra::TModo::Novo);
    bbNovo->setEnabled(true);
}

// Works on an open return. Situation "F" is refused here, before the form opens, because the form
// has no such test of its own.
void TfrmDevolucaoCompra::Alterar()
{
    if (!bbAlterar->isVisible() || CodigoAtual() <= 0)
        return;
    if (SituacaoAtual() == QLatin1String("F")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Devolução FINALIZADA não pode ser alterada!"));
        return;
    }
    bbAlterar->setEnabled(false);
    abrirForm(CodigoAtual(), TfrmCadDevolucaoCompra::TModo::Alterar);
    bbAlterar->setEnabled(true);
}

void TfrmDevolucaoCompra::Visualizar()
{
    if (CodigoAtual() <= 0)
        return;
    bbView->setEnabled(false);
    abrirForm(CodigoAtual(), TfrmCadDevolucaoCompra::TModo::Visualizar);
    bbView->setEnabled(true);
}

// PodeImprimirDevCompra decides from the situation whether the report may be printed; the message
// tells the user that the return must be closed.
void TfrmDevolucaoCompra::Imprimir()
{
    if (CodigoAtual() <= 0)
        return;
    if (!PodeImprimirDevCompra(SituacaoAtual())) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Só é permitido a impressão de Devolução Fechada!"));
        return;
    }
    btnImp->setEnabled(false);
    try {
        MontarRelDevolucaoCompra(d_, CodigoAtual()).visualizar(this, QStringLiteral("Devolução de Compra %1").arg(CodigoAtual()));
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    btnImp->setEnabled(true);
}

// Reverses a return after two gates, the confirmation and the authorisation. The list is searched
// again only on success, since the situation shown may have changed.
void TfrmDevolucaoCompra::Estornar()
{
    const int cod = CodigoAtual();
    if (cod <= 0)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("ESTORNAR / CANCELAR a devolução nº %1?").arg(cod) + QStringLiteral("\r\n")
                                 + QStringLiteral("Estoque e financeiro serão revertidos. NF-e AUTORIZADA precisa ser cancelada antes na tela de Consulta NFe.")))
        return;
    // vAutorizar lives in the shared TDados, so it is set afresh for each attempt and no earlier
    // answer counts. A supervisor passes at once; for anyone else the result of Autorizar replaces
    // it.
    d_.vAutorizar = true;
    if (!d_.eSupervisor)
        d_.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Estornar uma devolução de compra já finalizada."));
    if (!d_.vAutorizar)
        return;
    try {
        TDevolucaoController ctl(d_);
        const QString s = ctl.CancelarDevolucaoCompra(cod);
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução cancelada/estornada com sucesso!") + s);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    ExecutaPesquisa();
}

void TfrmDevolucaoCompra::AbrirNFe()
{
    const int cod = CodigoAtual();
    if (cod <= 0)
        return;
    // COALESCE turns a missing link into 0, which the test below reports as a return without an
    // NF-e.
    const int nfe = d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(FK_NFE, 0) FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"), {{"D", cod}}).toInt();
    // Ends the transaction of this short read before a message box or the NF-e window can keep the
    // user waiting.
    d_.Conexao.commit();
    if (nfe <= 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Esta devolução não possui NF-e vinculada."));
        return;
    }
    AbrirNFeDevolucao(d_, nfe, this);
    ExecutaPesquisa();
}

// Enter moves through the filter fields like Tab. F8 clicks the button instead of calling the
// search, so the focus also ends in the search field.
void TfrmDevolucaoCompra::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Visualizar(); return;
    case Qt::Key_F8: btnFiltrar->click(); return;
    case Qt::Key_F12: maskInicio->setFocus(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: focusNextChild(); return;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

// Up and Down in the search field move the selected row while the focus stays in the text, so the
// user can go on typing. The key is consumed even at the ends: Up on row 0 gives -1, which selects
// nothing and doesn't reach the field.
bool TfrmDevolucaoCompra::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLoc && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            const int r = DBGrid1->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1);
            if (r >= 0 && r < DBGrid1->rowCount())
                DBGrid1->selectRow(r);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace devolucao

/*
 * Shows customers' debits and receipts in a searchable grid and opens one of two modal windows to
 * enter or change an entry. In the list, the search box, the period, the chosen column and the
 * cards are gathered by FiltroAtual, and Localiza turns them into the query, the footer totals and
 * the card counts. Rows come from a paged query model and are copied into the grid as the user
 * scrolls. The windows work on a copy of the entry, validate it, save it and hand back the saved
 * code, which the list uses to find the row again. Every change ends in a fresh Localiza, so grid
 * and totals describe the same data.
 */
#include "finance/ui/TelasFicha.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/FormasPagamento.h"
#include "finance/Recibos.h"
#include "finance/ui/ApoioTelasFicha.h"
#include "platform/db/QueryModel.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

using namespace financeiro;
using namespace financeiro::telas;

namespace {

const QString kFinTelasFicha = QStringLiteral("Financeiro");
const QString kTela = QStringLiteral("ficha de clientes");
// Key under which the rights of this screen are looked up; lerDireitos also puts it in the shared
// d_.aMenu.
const QString kMenu = QStringLiteral("MnFichadeCliente");

// Rounds to two places before formatting, so grid cells, footer and amount fields agree: 12.5 is
// shown as 12,50.
QString txtTelasFicha(const Decimal &v) { return v.rescaled(2).toBrazilian(2); }

// Asked when Escape is pressed in either entry window. Their Sair buttons are wired straight to
// reject and do not pass through here.
bool confirmarSaida()
{
    return TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da ficha de clientes?"));
}

// The layout is created without a parent; the addLayout call in each constructor takes ownership
// of it.
QHBoxLayout *rodapeTelasFicha(QPushButton *a, QPushButton *b)
{
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(a);
    h->addWidget(b);
    return h;
}

QString pastaRelatoriosTelasFicha(TDados &d) { return QDir(d.PastaPrograma()).filePath(QStringLiteral("Relatorio")); }

} // namespace

// ---------------- debit window ----------------

TfrmCadFichaCliente::TfrmCadFichaCliente(TDados &dados, const LancamentoFicha &l, QWidget *parent) : QDialog(parent), d_(dados), l_(l)
{
    // A code above zero means an existing entry is being edited; otherwise the code field stays
    // empty and shows its placeholder. The fields are filled from l, while l_ keeps the entry as
    // received for Salvar to start from.
    setObjectName(QStringLiteral("TfrmCadFichaCliente"));
    setWindowTitle(QStringLiteral("Cadastro de Ficha de Clientes"));
    auto *f = new QFormLayout;
    edtCodigo = new QLineEdit(l.codigo > 0 ? QString::number(l.codigo) : QString(), this);
    edtCodigo->setReadOnly(true);
    edtCodigo->setFocusPolicy(Qt::NoFocus);
    edtCodigo->setPlaceholderText(QStringLiteral("(novo)"));
    // An entry without a valid date opens with today's.
    dtEmissao = campoData(this, l.emissao.isValid() ? l.emissao : QDate::currentDate());
    cbCliente = new QComboBox(this);
    // Editable so that a name can be typed to find it; NoInsert keeps Enter from adding the typed
    // text to the list as if it were a customer.
    cbCliente->setEditable(true);
    cbCliente->setInsertPolicy(QComboBox::NoInsert);
    cbCliente->setMinimumWidth(360);
    encher(cbCliente, TFichaCliente(d_).Clientes(), l.pessoa);
    // With no customer given, the selection is cleared so that a name from the list cannot pass
    // for a choice the user made.
    if (l.pessoa <= 0)
        cbCliente->setCurrentIndex(-1);
    edtHistorico = campoMaiusculo(this, 50);
    edtHistorico->setText(l.historico);
    edtValor = campoValor(this);
    // The amount is optional, so its presence is tested before it is read. Zero is left blank,
    // ready for typing.
    if (l.saida && !l.saida->isZero())
        edtValor->setText(txtTelasFicha(*l.saida));
    f->addRow(QStringLiteral("Código"), edtCodigo);
    f->addRow(QStringLiteral("Emissão"), dtEmissao);
    f->addRow(QStringLiteral("Cliente"), cbCliente);
    f->addRow(QStringLiteral("Histórico"), edtHistorico);
    f->addRow(QStringLiteral("Saída"), edtValor);
    btnSalvar = botao(QStringLiteral("F5 | Salvar"), QStringLiteral("Grava o débito na ficha do cliente"), this);
    btnSair = botao(QStringLiteral("ESC | Sair"), QStringLiteral("Sai sem gravar"), this);
    auto *v = new QVBoxLayout(this);
    v->addLayout(f);
    v->addLayout(rodapeTelasFicha(btnSalvar, btnSair));
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmCadFichaCliente::Salvar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    cbCliente->setFocus();
}

// Builds the entry from the fields, validates it and saves it. Returns true only after the save
// succeeded and the window was accepted; on a refusal or an exception the window stays open with
// what was typed.
bool TfrmCadFichaCliente::Salvar()
{
    // F5 can arrive while a field is still being edited. Moving the focus first makes that field
    // finish its focus-out handling before the values are read below.
    edtHistorico->setFocus();
    // Starting from l_ carries over what this window does not edit, such as the code that tells an
    // existing entry from a new one.
    LancamentoFicha l = l_;
    l.emissao = dtEmissao->date();
    // A name typed but not chosen from the list is no customer.
    l.pessoa = cbCliente->currentIndex() >= 0 && cbCliente->currentText() == cbCliente->itemText(cbCliente->currentIndex())
                   ? codigoDe(cbCliente)
                   : 0;
    l.historico = edtHistorico->text();
    l.saida = lerValor(edtValor);
    // A debit fills the outgoing side alone, so the incoming side is set to an explicit zero; the
    // receipt window does the reverse.
    l.entrada = Decimal(0, 2);
    if (const auto r = ValidarDebito(l)) {
        // The refusal names the field at fault and the focus goes there. Any name other than the
        // two tested falls to the amount.
        mostrarRecusa(*r, r->campo == u"cliente" ? static_cast<QWidget *>(cbCliente)
                          : r->campo == u"historico" ? static_cast<QWidget *>(edtHistorico)
                                                     : static_cast<QWidget *>(edtValor));
        return false;
    }
    try {
        // The code returned here is what the list later reads through Gravado() to select the row.
        gravado_ = TFichaCliente(d_).GravarDebito(l);
    } catch (const std::exception &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return false;
    }
    accept();
    return true;
}

// F5 and Escape are taken before the base class sees them, because QDialog closes on Escape
// without asking. Enter is offered to enterComoTab next, since QDialog would use it to press the
// default button.
void TfrmCadFichaCliente::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        Salvar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        if (confirmarSaida())
            reject();
        return;
    }
    if (enterComoTab(this, e))
        return;
    QDialog::keyPressEvent(e);
}

// ---------------- receipt window ----------------

TfrmCadFichaClieR::TfrmCadFichaClieR(TDados &dados, const LancamentoFicha &l, QWidget *parent) : QDialog(parent), d_(dados), l_(l)
{
    setObjectName(QStringLiteral("TfrmCadFichaClieR"));
    setWindowTitle(QStringLiteral("Receber Ficha de Clientes"));
    auto *f = new QFormLayout;
    edtCodigo = new QLineEdit(l.codigo > 0 ? QString::number(l.codigo) : QString(), this);
    edtCodigo->setPlaceholderText(QStringLiteral("(novo)"));
    // The issue date is display text in this window. Salvar does not read it back and passes on
    // the date held in l_.
    edtEmissao = new QLineEdit((l.emissao.isValid() ? l.emissao : QDate::currentDate()).toString(QStringLiteral("dd/MM/yyyy")), this);
    // Both fields are read-only and out of the Tab order, so the keyboard goes straight to the
    // fields that can be filled.
    for (QLineEdit *e : {edtCodigo, edtEmissao}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    cbCliente = new QComboBox(this);
    cbCliente->setEditable(true);
    cbCliente->setInsertPolicy(QComboBox::NoInsert);
    cbCliente->setMinimumWidth(360);
    cbPlano = new QComboBox(this);
    cbConta = new QComboBox(this);
    cbForma = new QComboBox(this);
    edtValor = campoValor(this);
    if (l.entrada && !l.entrada->isZero())
        edtValor->setText(txtTelasFicha(*l.entrada));
    edtCheque = new QLineEdit(l.documento, this);
    edtCheque->setMaxLength(10);
    edtHistorico = campoMaiusculo(this, 50);
    edtHistorico->setText(l.historico);
    f->addRow(QStringLiteral("Código:"), edtCodigo);
    f->addRow(QStringLiteral("Emissão:"), edtEmissao);
    f->addRow(QStringLiteral("Cliente"), cbCliente);
    f->addRow(QStringLiteral("Tipo de Contas:"), cbPlano);
    f->addRow(QStringLiteral("Conta de Destino:"), cbConta);
    f->addRow(QStringLiteral("Forma de Pagamento:"), cbForma);
    f->addRow(QStringLiteral("Valor Recebido:"), edtValor);
    f->addRow(QStringLiteral("Número Cheque:"), edtCheque);
    f->addRow(QStringLiteral("Histórico:"), edtHistorico);
    btnSalvar = botao(QStringLiteral("F5 | Salvar"), QStringLiteral("Grava o recebimento e lança no caixa"), this);
    btnSair = botao(QStringLiteral("ESC | Sair"), QStringLiteral("Sai sem gravar"), this);
    auto *v = new QVBoxLayout(this);
    v->addLayout(f);
    v->addLayout(rodapeTelasFicha(btnSalvar, btnSair));
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmCadFichaClieR::Salvar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it fills the four combos, which must already exist.
    carregarListas();
}

// Fills the four combos while keeping what is chosen. An empty combo means it was not filled yet,
// so the code comes from l_; a filled one supplies its own current code. In the constructor, for
// example, cbConta has no items and l_.conta is used; on the later call from showEvent the account
// then selected is kept.
void TfrmCadFichaClieR::carregarListas()
{
    // The four codes are taken before the first refill, while the combos still hold the user's
    // choices.
    const int cli = cbCliente->count() > 0 ? codigoDe(cbCliente) : l_.pessoa;
    const int pla = cbPlano->count() > 0 ? codigoDe(cbPlano) : l_.plano;
    const int con = cbConta->count() > 0 ? codigoDe(cbConta) : l_.conta;
    const int fpg = cbForma->count() > 0 ? codigoDe(cbForma) : l_.forma;
    encher(cbCliente, TFichaCliente(d_).Clientes(), cli);
    encher(cbPlano, ItensDeReceita(d_.Conexao), pla);
    encher(cbConta, ContasDeDestino(d_.Conexao), con);
    encher(cbForma, FormasDoFinanceiro(d_.Conexao), fpg);
}

// The constructor already filled the lists; they are read again on showing, so accounts or payment
// methods registered in between appear. The choices survive because carregarListas restores them.
void TfrmCadFichaClieR::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    carregarListas();
    cbCliente->setFocus();
}

// Works like the debit window's save, with plan, account and payment method added and the amount
// on the incoming side.
bool TfrmCadFichaClieR::Salvar()
{
    LancamentoFicha l = l_;
    // In an editable combo the index can stay on the chosen customer while the text is being
    // changed. The text must therefore still equal that item's text; otherwise the customer
    // becomes 0 and validation decides.
    l.pessoa = cbCliente->currentIndex() >= 0 && cbCliente->currentText() == cbCliente->itemText(cbCliente->currentIndex())
                   ? codigoDe(cbCliente)
                   : 0;
    l.plano = codigoDe(cbPlano);
    l.conta = codigoDe(cbConta);
    l.forma = codigoDe(cbForma);
    l.historico = edtHistorico->text();
    l.documento = edtCheque->text();
    l.entrada = lerValor(edtValor);
    l.saida = Decimal(0, 2);
    if (const auto r = ValidarRecebimento(l)) {
        // The amount is the fallback focus. Each field name that validation can report and that
        // has its own widget needs a branch here, or the user is sent to the amount instead.
        QWidget *foco = edtValor;
        if (r->campo == u"cliente")
            foco = cbCliente;
        else if (r->campo == u"plano")
            foco = cbPlano;
        else if (r->campo == u"conta")
            foco = cbConta;
        else if (r->campo == u"forma")
            foco = cbForma;
        else if (r->campo == u"historico")
            foco = edtHistorico;
        mostrarRecusa(*r, foco);
        return false;
    }
    // An exception from the save is shown and the window stays open, so the receipt can be
    // corrected or tried again without retyping.
    try {
        gravado_ = TFichaCliente(d_).GravarRecebimento(l);
    } catch (const std::exception &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return false;
    }
    accept();
    return true;
}

// Same order as in the debit window: the two function keys, then Enter as Tab, and QDialog gets
// what is left.
void TfrmCadFichaClieR::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        Salvar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        if (confirmarSaida())
            reject();
        return;
    }
    if (enterComoTab(this, e))
        return;
    QDialog::keyPressEvent(e);
}

// ---------------- list ----------------

TfrmFichaCliente::TfrmFichaCliente(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmFichaCliente"));
    setWindowTitle(QStringLiteral("Ficha de Clientes"));
    d_.aMenu = kMenu;
    // Read once when the screen opens and reused in every filter, so the way of matching stays the
    // same while the screen lives.
    porParte_ = PesquisaPorParte(d_);
    setStyleSheet(QStringLiteral("TfrmFichaCliente { background: #F4F6F9; }"));
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Ficha de Clientes"));
    cab->PorSubtitulo(QStringLiteral("O que cada cliente deve e o que já pagou. Os cartões contam e filtram; o rodapé fecha o saldo."));
    cab->setMinimumHeight(64);
    // Colours go by card index, in step with LegendaFicha(i). A new card needs kCartoesFicha, its
    // legend and a colour here changed together.
    const TCor cores[kCartoesFicha] = {BS_SECONDARY, BS_SUCCESS, BS_DANGER};
    std::vector<DefinicaoCartao> defs;
    for (int i = 0; i < kCartoesFicha; ++i)
        defs.push_back({LegendaFicha(i), cores[i], QStringLiteral("Mostra os lançamentos de ") + LegendaFicha(i)});
    Cartoes = new TCartoesStatus(cab, defs, 92, 98, QStringLiteral("FCartaoTipo"), QStringLiteral("FNumTipo"), QStringLiteral("FRotTipo"));
    // The index serves the log alone. The filter takes the selected card from Cartoes when
    // Localiza calls FiltroAtual.
    Cartoes->OnClicado = [this](int i) {
        TLog::Passo(kFinTelasFicha, kTela, QStringLiteral("tipo ") + LegendaFicha(i));
        Localiza();
    };
    edtLoc = new QLineEdit(this);
    edtLoc->setMaxLength(60);
    edtLoc->setMinimumWidth(160);
    edtLoc->setMaximumWidth(420);
    edtLoc->setClearButtonEnabled(true);
    auto *lupa = botao(QStringLiteral("F7 · Buscar"), QStringLiteral("Clique no título de uma coluna para procurar por ela"), this);
    const QDate hoje = QDate::currentDate();
    lblPeriodo = new QLabel(QStringLiteral("Período"), this);
    // The period opens from the first day of the current month to today: on the 17th it covers the
    // 1st to the 17th.
    FDe = campoData(this, QDate(hoje.year(), hoje.month(), 1));
    FAte = campoData(this, hoje);
    FBtFiltrar = botao(QStringLiteral("Filtrar"), QStringLiteral("Aplica o período digitado"), this);
    auto *filtros = new QHBoxLayout;
    filtros->addWidget(edtLoc, 2);
    filtros->addWidget(lupa);
    filtros->addStretch();
    filtros->addWidget(lblPeriodo);
    filtros->addWidget(FDe);
    filtros->addWidget(new QLabel(QStringLiteral("até"), this));
    filtros->addWidget(FAte);
    filtros->addWidget(FBtFiltrar);
    grade = novaGrade(this, TitulosFicha());
    // The grid is not bound to this model. AcrescentarLinhas copies its rows over, up to 200 per
    // page, so a long list opens without being read whole.
    paginas_ = new db::QueryModel(d_.Conexao, this);
    paginas_->setPageSize(200);
    // Widths follow the column order used by AcrescentarLinhas. The customer and history columns
    // are then set to stretch, so their 300 gives way to the space available.
    const int larguras[cfQuantidade] = {70, 90, 300, 300, 110, 110};
    for (int i = 0; i < cfQuantidade; ++i)
        grade->setColumnWidth(i, larguras[i]);
    grade->horizontalHeader()->setSectionResizeMode(cfCliente, QHeaderView::Stretch);
    grade->horizontalHeader()->setSectionResizeMode(cfHistorico, QHeaderView::Stretch);
    FLbContagem = new QLabel(this);
    FLbContagem->setStyleSheet(QStringLiteral("color: #6C757D;"));
    auto *titA = new QLabel(QStringLiteral("Anterior |"), this);
    titA->setStyleSheet(QStringLiteral("color: #6C757D;"));
    FLbAnterior = new QLabel(QStringLiteral("0,00"), this);
    FLbEntrada = new QLabel(QStringLiteral("0,00"), this);
    FLbSaida = new QLabel(QStringLiteral("0,00"), this);
    FLbSaldo = new QLabel(QStringLiteral("0,00"), this);
    FLbTitSaldo = new QLabel(QStringLiteral("<b>SALDO |</b>"), this);
    auto *titE = new QLabel(QStringLiteral("<b>ENTRADA |</b>"), this);
    titE->setStyleSheet(QStringLiteral("color: #198754;"));
    auto *titS = new QLabel(QStringLiteral("<b>SAÍDA |</b>"), this);
    titS->setStyleSheet(QStringLiteral("color: #DC3545;"));
    FLbEntrada->setStyleSheet(QStringLiteral("font-weight: bold; color: #198754;"));
    FLbSaida->setStyleSheet(QStringLiteral("font-weight: bold; color: #DC3545;"));
    auto *totais = new QHBoxLayout;
    totais->addWidget(FLbContagem);
    totais->addStretch();
    // Each title is laid out next to its own value, with a gap after the pair so that neighbouring
    // totals do not run together.
    for (auto [t, v] : {std::pair{titA, FLbAnterior}, std::pair{titE, FLbEntrada}, std::pair{titS, FLbSaida}, std::pair{FLbTitSaldo, FLbSaldo}}) {
        totais->addWidget(t);
        totais->addWidget(v);
        totais->addSpacing(26);
    }
    FBtNovo = botao(QStringLiteral("F2 · Novo"), QStringLiteral("Lança um débito na ficha do cliente"), this);
    QFont negrito = FBtNovo->font();
    negrito.setBold(true);
    FBtNovo->setFont(negrito);
    FBtAlterar = botao(QStringLiteral("F3 · Alterar"), QStringLiteral("Abre o lançamento selecionado para edição"), this);
    FBtExcluir = botao(QStringLiteral("Excluir"), QStringLiteral("Exclui o lançamento selecionado (tecla Delete na grade)"), this);
    FBtReceber = botao(QStringLiteral("F6 · Receber"), QStringLiteral("Lança um recebimento na ficha do cliente"), this);
    FBtImprimir = botao(QStringLiteral("F4 · Imprimir"), QStringLiteral("Imprime a ficha como a lista está"), this);
    FBtAtualizar = botao(QStringLiteral("F5 · Atualizar"), QStringLiteral("Recarrega a lista sem perder a linha selecionada"), this);
    FBtSair = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), this);
    auto *rod = new QHBoxLayout;
    for (QPushButton *b : {FBtNovo, FBtAlterar, FBtExcluir})
        rod->addWidget(b);
    rod->addSpacing(12);
    rod->addWidget(FBtReceber);
    rod->addSpacing(12);
    rod->addWidget(FBtImprimir);
    rod->addWidget(FBtAtualizar);
    rod->addStretch();
    rod->addWidget(FBtSair);
    auto *v = new QVBoxLayout(this);
    v->addWidget(cab);
    v->addLayout(filtros);
    v->addWidget(grade, 1);
    v->addLayout(totais);
    v->addLayout(rod);

    // Every change of the text runs the search again. Code that alters the box without wanting a
    // search must block its signals, as EscolherColuna does.
    connect(edtLoc, &QLineEdit::textChanged, this, &TfrmFichaCliente::Localiza);
    // setFocus is overloaded, so qOverload picks the version without arguments to match this
    // connection.
    connect(lupa, &QPushButton::clicked, edtLoc, qOverload<>(&QWidget::setFocus));
    connect(FBtFiltrar, &QPushButton::clicked, this, &TfrmFichaCliente::Localiza);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmFichaCliente::EscolherColuna);
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    // Reaching the bottom of the grid brings in the next page, as long as the query has more rows.
    // Adding them raises the scroll maximum, so the following page waits until the user reaches
    // the new end.
    connect(grade->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (v >= grade->verticalScrollBar()->maximum() && paginas_->canFetchMore())
            AcrescentarLinhas(true);
    });
    connect(FBtNovo, &QPushButton::clicked, this, [this] { Novo(false); });
    connect(FBtReceber, &QPushButton::clicked, this, [this] { Novo(true); });
    connect(FBtAlterar, &QPushButton::clicked, this, &TfrmFichaCliente::Alterar);
    connect(FBtExcluir, &QPushButton::clicked, this, &TfrmFichaCliente::Excluir);
    connect(FBtImprimir, &QPushButton::clicked, this, &TfrmFichaCliente::Imprimir);
    connect(FBtAtualizar, &QPushButton::clicked, this, &TfrmFichaCliente::Atualizar);
    connect(FBtSair, &QPushButton::clicked, this, &QWidget::close);
    // Binds one key to one action. The shortcut belongs to the target widget and is destroyed with
    // it.
    auto tecla = [this](QKeySequence k, QWidget *alvo, Qt::ShortcutContext ctx, std::function<void()> f) {
        auto *s = new QShortcut(k, alvo, nullptr, nullptr, ctx);
        connect(s, &QShortcut::activated, this, f);
    };
    // With this context the keys work while the focus is in this screen or one of its children, so
    // they do not fire for other widgets of the same main window.
    const auto todo = Qt::WidgetWithChildrenShortcut;
    tecla(Qt::Key_Escape, this, todo, [this] { close(); });
    tecla(Qt::Key_F2, this, todo, [this] { Novo(false); });
    tecla(Qt::Key_F3, this, todo, [this] { Alterar(); });
    tecla(Qt::Key_F4, this, todo, [this] { Imprimir(); });
    tecla(Qt::Key_F5, this, todo, [this] { Atualizar(); });
    tecla(Qt::Key_F6, this, todo, [this] { Novo(true); });
    tecla(Qt::Key_F7, this, todo, [this] { edtLoc->setFocus(); });
    // Delete deletes only in the grid: in the search box and the dates it erases a character.
    grade->installEventFilter(this);
    // Needs the buttons to exist, because it shows or hides them according to the rights.
    lerDireitos();
    TLog::Passo(kFinTelasFicha, kTela, QStringLiteral("tela aberta"));
    idx = -1;
    // Choosing the code column marks its title, sets the validator and runs the first search.
    // Everything Localiza touches must be built by now, including the cards, the footer labels and
    // the query model.
    EscolherColuna(cfCodigo);
    resize(1100, 640);
}

// Plain Delete in the grid asks for an exclusion. With Ctrl held nothing is deleted, but the key
// is swallowed all the same and does not reach the grid; Shift+Delete still counts as Delete.
bool TfrmFichaCliente::eventFilter(QObject *o, QEvent *e)
{
    if (o == grade && e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Delete) {
        if (!(static_cast<QKeyEvent *>(e)->modifiers() & Qt::ControlModifier))
            Excluir();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

// Called on opening and again at the start of Novo, Alterar and Excluir, so those actions check
// freshly read rights rather than the ones from when the screen opened.
void TfrmFichaCliente::lerDireitos()
{
    d_.aMenu = kMenu;
    Direitos = LerDireitosTela(d_, kMenu, objectName());
    FBtNovo->setVisible(Direitos.incluir);
    FBtAlterar->setVisible(Direitos.editar);
    // Receiving follows the right to edit, not the right to include. Novo tests the same right,
    // and the two must stay in agreement.
    FBtReceber->setVisible(Direitos.editar);
    FBtExcluir->setVisible(Direitos.excluir);
}

// Takes a snapshot of the search state. Localiza and Imprimir both use it, which keeps the printed
// list on the same criteria as the screen.
FiltroFicha TfrmFichaCliente::FiltroAtual() const
{
    FiltroFicha f;
    f.empresa = d_.idEmpresa;
    f.coluna = idx;
    f.texto = edtLoc->text();
    f.porParte = porParte_;
    f.inicio = FDe->date();
    f.fim = FAte->date();
    f.cartao = Cartoes->Selecionado();
    // The lookup receives the filter itself, so it comes after the company, column, text and
    // period have been filled in.
    f.pessoa = PessoaDaBuscaFicha(d_.Conexao, f);
    return f;
}

// Appends to the grid the model rows it does not have yet, reading one more page first when asked.
// With 200 rows in the grid and a fetch that takes the model to 400, rows 200 to 399 are added and
// the earlier ones are left alone.
void TfrmFichaCliente::AcrescentarLinhas(bool maisUma)
{
    if (maisUma && paginas_->canFetchMore())
        paginas_->fetchMore();
    // A null amount gives an empty cell, which keeps it distinct from a stored zero, shown as
    // 0,00.
    const auto valor = [](const QVariant &v) { return v.isNull() ? QString() : txtTelasFicha(v.value<Decimal>()); };
    const int de = grade->rowCount(), ate = paginas_->rowCount();
    if (ate <= de)
        return;
    // Painting is held while the cells are created, so the grid redraws once per page instead of
    // once per cell.
    grade->setUpdatesEnabled(false);
    grade->setRowCount(ate);
    for (int l = de; l < ate; ++l) {
        grade->setItem(l, 0, item(paginas_->value(l, QStringLiteral("CODIGO")).toString(), Qt::AlignCenter));
        grade->setItem(l, 1, item(paginas_->value(l, QStringLiteral("DATA_EMISSAO")).toDate().toString(QStringLiteral("dd/MM/yyyy")), Qt::AlignCenter));
        grade->setItem(l, 2, item(paginas_->value(l, QStringLiteral("RAZAO")).toString().trimmed()));
        grade->setItem(l, 3, item(paginas_->value(l, QStringLiteral("HISTORICO")).toString().trimmed()));
        grade->setItem(l, 4, item(valor(paginas_->value(l, QStringLiteral("ENTRADA"))), Qt::AlignRight | Qt::AlignVCenter));
        grade->setItem(l, 5, item(valor(paginas_->value(l, QStringLiteral("SAIDA"))), Qt::AlignRight | Qt::AlignVCenter));
    }
    grade->setUpdatesEnabled(true);
}

// The one place where the list is rebuilt: query, selection, cards and footer, in that order.
// Search text, period button, cards, column titles and every change to an entry lead here.
void TfrmFichaCliente::Localiza()
{
    const FiltroFicha f = FiltroAtual();
    // Read before the grid is emptied below; afterwards there is no current row to take the code
    // from.
    const int atual = CodigoAtual();
    const ConsultaLista cl = ConsultaFicha(f);
    // The first page now; the footer and the cards count every entry.
    grade->setRowCount(0);
    paginas_->setQuery(cl.sql, cl.params);
    AcrescentarLinhas(false);
    // Puts the selection back on the same entry. If that entry is outside the new filter, the
    // first row is selected.
    SelecionarCodigo(atual);
    try {
        Totais = LerContadoresFicha(d_.Conexao, f);
    } catch (const std::exception &e) {
        // A failure in the counts does not take the list away. It is logged, the totals restart
        // from an empty set, and the selected card and the previous balance are filled in so that
        // the footer can still be written.
        TLog::Erro(kFinTelasFicha, QStringLiteral("contadores da ficha de clientes"), QString::fromUtf8(e.what()));
        Totais = TotaisFicha();
        Totais.cartao = f.cartao;
        Totais.anterior = LerSaldoAnteriorFicha(d_.Conexao, f);
    }
    // The cards take optional counts, so the plain numbers are copied into that type.
    std::vector<std::optional<qint64>> k(Totais.contagens.begin(), Totais.contagens.end());
    Cartoes->PorContagens(k);
    FLbContagem->setText(TextoContagemFicha(Totais.contagens[Totais.cartao], LegendaFicha(Totais.cartao)));
    FLbAnterior->setText(txtTelasFicha(Totais.anterior));
    FLbEntrada->setText(txtTelasFicha(Totais.Entradas()));
    FLbSaida->setText(txtTelasFicha(Totais.Saidas()));
    FLbSaldo->setText(txtTelasFicha(Totais.Saldo()));
    // Red for a negative balance and green otherwise, zero included. Title and value share the
    // colour.
    const QString cor = Totais.Saldo().isNegative() ? QStringLiteral("#DC3545") : QStringLiteral("#198754");
    FLbSaldo->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(cor));
    FLbTitSaldo->setStyleSheet(QStringLiteral("color: %1;").arg(cor));
}

// Makes a column the search key: marks its title, adapts the search box and reloads. An index
// outside the columns is ignored.
void TfrmFichaCliente::EscolherColuna(int coluna)
{
    if (coluna < 0 || coluna >= cfQuantidade)
        return;
    // Clearing the box would otherwise start a search for the old column through textChanged. With
    // the signals blocked, the Localiza at the end is the single one.
    edtLoc->blockSignals(true);
    edtLoc->clear();
    edtLoc->blockSignals(false);
    idx = coluna;
    // Titles are rebuilt from the original list rather than from the header text, so the >> mark
    // moves to the new column and does not pile up.
    const QStringList titulos = TitulosFicha();
    for (int i = 0; i < titulos.size(); ++i) {
        auto *h = grade->horizontalHeaderItem(i);
        h->setText(i == idx ? QStringLiteral(">>") + titulos[i] : titulos[i]);
        QFont f = h->font();
        f.setBold(i == idx);
        h->setFont(f);
        h->setForeground(QColor(i == idx ? 0x0D6EFD : 0x212529));
    }
    // The period fields are enabled for the issue-date column alone; for the others they are
    // greyed out with their dates kept.
    const bool periodo = idx == cfEmissao;
    FDe->setEnabled(periodo);
    FAte->setEnabled(periodo);
    FBtFiltrar->setEnabled(periodo);
    lblPeriodo->setStyleSheet(periodo ? QStringLiteral("color: #212529;") : QStringLiteral("color: #ADB5BD;"));
    edtLoc->setPlaceholderText(periodo ? QStringLiteral("A busca por Emissão é pelo período ao lado")
                                       : QStringLiteral("Localizar por ") + titulos.value(idx));
    // The code accepts digits and the two amounts accept digits and a comma, as in 12,50. The
    // remaining columns take free text, so the previous validator has to be removed.
    if (idx == cfCodigo)
        edtLoc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtLoc));
    else if (idx == cfEntrada || idx == cfSaida)
        edtLoc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edtLoc));
    else
        edtLoc->setValidator(nullptr);
    if (periodo)
        FDe->setFocus();
    else
        edtLoc->setFocus();
    Localiza();
}

// Returns the code in the first cell of the current row, or 0 when no row is selected. Callers
// treat 0 as no entry.
int TfrmFichaCliente::CodigoAtual() const
{
    const int l = grade->currentRow();
    return l >= 0 && grade->item(l, 0) ? grade->item(l, 0)->text().toInt() : 0;
}

// Selects the row holding a code, or the first row when the code is 0 or not found. An empty grid
// is left without a selection.
void TfrmFichaCliente::SelecionarCodigo(int codigo)
{
    int linha = grade->rowCount() > 0 ? 0 : -1;
    // The entry may lie past the pages read so far (it was selected further down before the
    // reload): the next pages are read until it appears or the list ends.
    for (int i = 0, achou = 0; codigo > 0 && !achou;) {
        // The counter is not reset between pages, so each row is compared once. For a code at row
        // index 449 with pages of 200, it checks 0 to 199, then 200 to 399, and finds it in the
        // third page.
        for (; i < grade->rowCount(); ++i)
            if (grade->item(i, 0)->text().toInt() == codigo) {
                linha = i;
                achou = 1;
                break;
            }
        if (achou || !paginas_->canFetchMore())
            break;
        AcrescentarLinhas(true);
    }
    if (linha >= 0)
        grade->setCurrentCell(linha, 0);
}

void TfrmFichaCliente::Atualizar()
{
    FBtAtualizar->setEnabled(false);
    const int c = CodigoAtual();
    // Re-enables the button when the function ends, even if the reload throws; Novo, Alterar and
    // Imprimir rely on the same kind of local guard.
    struct Volta {
        QPushButton *b;
        ~Volta() { b->setEnabled(true); }
    } volta{FBtAtualizar};
    Localiza();
    SelecionarCodigo(c);
}

// Opens the receipt or the debit window on a fresh entry. The keyboard shortcuts get here even
// when the button is hidden, so the right is tested again before anything opens.
void TfrmFichaCliente::Novo(bool recebimento)
{
    lerDireitos();
    if (recebimento ? !Direitos.editar : !Direitos.incluir)
        return;
    QPushButton *b = recebimento ? FBtReceber : FBtNovo;
    b->setEnabled(false);
    // Whether the window is saved, cancelled or throws, the button comes back and the list
    // reloads. This runs after the new row has been selected below, and Localiza keeps that
    // selection.
    struct Volta {
        TfrmFichaCliente *t;
        QPushButton *b;
        ~Volta()
        {
            b->setEnabled(true);
            t->Localiza();
        }
    } volta{this, b};
    const LancamentoFicha l = NovoLancamentoFicha(d_);
    int gravado = 0;
    if (recebimento) {
        TfrmCadFichaClieR f(d_, l, this);
        executarDevolvendoFoco(f, grade);
        gravado = f.Gravado();
    } else {
        TfrmCadFichaCliente f(d_, l, this);
        executarDevolvendoFoco(f, grade);
        gravado = f.Gravado();
    }
    // A code above zero means something was saved. The list is reloaded first because the new row
    // is not in the grid yet; if the filter leaves it out, the first row is selected.
    if (gravado > 0) {
        Localiza();
        SelecionarCodigo(gravado);
    }
}

// The checks run from cheapest to most intrusive: right, existence, rules of the entry, then the
// supervisor. Nobody is asked for authorization for a change that would be refused anyway.
void TfrmFichaCliente::Alterar()
{
    lerDireitos();
    if (!Direitos.editar)
        return;
    const int c = CodigoAtual();
    // The entry is read from the database instead of the grid, which may be out of date. No
    // selected row or an entry no longer found ends the action quietly.
    const auto l = c > 0 ? LerLancamentoFicha(d_.Conexao, c) : std::nullopt;
    if (!l)
        return;
    if (const auto r = RecusaAlterarFicha(*l)) {
        TDialogo::Avisar(r->titulo, r->mensagem);
        return;
    }
    if (!d_.eSupervisor) {
        FBtAlterar->setEnabled(false);
        // Stays false if the authorization throws, so an error counts as a refusal.
        bool ok = false;
        try {
            ok = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Alterar um lançamento da ficha de clientes."));
        } catch (const std::exception &e) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        }
        FBtAlterar->setEnabled(true);
        if (!ok)
            return;
    }
    // Declared after all the checks, so a refused change does not reload the list. From here on,
    // the reload and the return to the same entry happen however the window ends.
    struct Volta {
        TfrmFichaCliente *t;
        int c;
        ~Volta()
        {
            t->Localiza();
            t->SelecionarCodigo(c);
        }
    } volta{this, c};
    // The kind of entry chooses the window, because each one saves its own side of the amount and
    // zeroes the other.
    if (EhRecebimento(*l)) {
        TfrmCadFichaClieR f(d_, *l, this);
        executarDevolvendoFoco(f, grade);
    } else {
        TfrmCadFichaCliente f(d_, *l, this);
        executarDevolvendoFoco(f, grade);
    }
}

// Passes the same gates as Alterar, with its own right and its own refusal rule, and ends with a
// confirmation.
void TfrmFichaCliente::Excluir()
{
    lerDireitos();
    if (!Direitos.excluir)
        return;
    const int c = CodigoAtual();
    const auto l = c > 0 ? LerLancamentoFicha(d_.Conexao, c) : std::nullopt;
    if (!l)
        return;
    if (const auto r = RecusaExcluirFicha(*l)) {
        TDialogo::Avisar(r->titulo, r->mensagem);
        return;
    }
    if (!d_.eSupervisor) {
        bool ok = false;
        try {
            ok = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Excluir um lançamento da ficha de clientes."));
        } catch (const std::exception &e) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        }
        if (!ok)
            return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja realmente excluir lançamento")))
        return;
    TFichaCliente(d_).Excluir(c);
    // The deleted code is no longer found in the reloaded list, so the selection goes to the first
    // row.
    Localiza();
}

void TfrmFichaCliente::Imprimir()
{
    FBtImprimir->setEnabled(false);
    struct Volta {
        QPushButton *b;
        ~Volta() { b->setEnabled(true); }
    } volta{FBtImprimir};
    const FiltroFicha f = FiltroAtual();
    relatorio::TRelatorio rel = CarregarModelo(pastaRelatoriosTelasFicha(d_), QStringLiteral("RelFicha"));
    const ConsultaLista cl = ConsultaFicha(f);
    // Runs the full query again instead of using the model, which holds just the pages read so
    // far. A list of 450 entries prints whole even if the grid shows 200.
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(cl.sql, cl.params);
    rel.definirDados(QStringLiteral("frxDBCaixa"), relatorio::TTabela::daConsulta(q));
    relatorio::TTabela saldo(QStringList{QStringLiteral("SALDO")});
    // The previous balance and, further down, the final one are those Localiza last worked out for
    // the footer; they are not calculated again here.
    saldo.adicionar({QVariant::fromValue(Totais.anterior)});
    rel.definirDados(QStringLiteral("frxDBSaldo"), saldo);
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
    // Describes the criteria on the report. Typed text comes before the period, and with neither
    // in use just the order is given: searching for ana yields FILTRO:ana followed by the column
    // title.
    QString parametro;
    if (!edtLoc->text().trimmed().isEmpty())
        parametro = QStringLiteral(" FILTRO:") + edtLoc->text().trimmed();
    else if (FichaPorPeriodo(f))
        parametro = QStringLiteral(" PERÍODO: %1 a %2").arg(f.inicio.toString(QStringLiteral("dd/MM/yyyy")), f.fim.toString(QStringLiteral("dd/MM/yyyy")));
    // Takes the title from TitulosFicha because the grid header carries the >> mark.
    parametro += QStringLiteral(" | ORDENADO: ") + TitulosFicha().value(idx);
    rel.definirVariavel(QStringLiteral("PARAMETRO"), parametro);
    rel.definirVariavel(QStringLiteral("SALDO"), FLbSaldo->text());
    rel.definirVariavel(QStringLiteral("EMITIDO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    TLog::Passo(kFinTelasFicha, kTela, QStringLiteral("imprimir a ficha"));
    rel.visualizar(this, windowTitle());
}

/*
 * Runs the receivables windows, where a title is entered or edited and where a payment is recorded
 * against it, and the list-and-record window behind the chart of accounts and the accounts
 * register. Each window keeps a working record, copies its fields into it, asks a rule class to
 * validate it, and writes it only when no refusal comes back. The rule classes hold the SQL and
 * the business checks, and this code maps their refusals to a message and a focused field.
 * TfrmRegistroFinanceiro drives the flow between list and record, while TfrmPlano and TfrmContas
 * supply the query, the fields and the storage calls through virtual methods. A derived
 * constructor must finish its own fields and settings before it calls Montar, because Montar
 * already runs the first listing.
 */
#include "finance/ui/TelasFinanceiro.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/FormasPagamento.h"
#include "finance/ListaReceber.h"
#include "finance/ReciboReceber.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"
#include "ui/CampoData.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <tuple>

using namespace financeiro;

// Client picker hook, empty until some other code assigns it. The "..." button of TfrmCadReceber
// tests it first and asks the user to type the code when it is empty.
TProcurarPessoa OnProcurarCliente;

namespace {

const QString kCategoria = QStringLiteral("Financeiro");

// Folder that holds the report layouts and receives the receipt call. It is a path only: nothing
// here checks that the folder exists or creates it.
QString pastaRelatorios(TDados &d)
{
    // An empty Sispath falls back to the folder of the executable.
    const QString base = d.Sispath.isEmpty() ? QCoreApplication::applicationDirPath() : d.Sispath;
    return QDir(base).filePath(QStringLiteral("Relatorio"));
}

// Starts at today, so callers override the date only when their record holds a valid one; an
// invalid stored date therefore shows as today.
QDateEdit *campoDataTelasFinanceiro(QWidget *pai)
{
    auto *e = new QDateEdit(pai);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setCalendarPopup(true);
    e->setDate(QDate::currentDate());
    DigitarDataPorParte(e);
    return e;
}

QString valorTexto(const Decimal &v) { return v.toBrazilian(2); }
// Text that cannot be read as an amount becomes a default Decimal instead of an error, so it is
// left to the Validar call that follows to judge the value.
Decimal lerValorTelasFinanceiro(const QLineEdit *e) { return TDialogo::LerValor(e->text()).value_or(Decimal()); }

void mostrarRecusaTelasFinanceiro(const Recusa &r, QWidget *foco)
{
    // The notice comes first and the focus change after it, so the cursor is on the field to be
    // corrected once the message has been answered. A null foco leaves the focus alone.
    TDialogo::Avisar(r.titulo, r.mensagem);
    if (foco)
        foco->setFocus();
}

// The chosen code of a combo filled with (code, name) pairs.
int codigoDeTelasFinanceiro(const QComboBox *c) { return c->currentIndex() >= 0 ? c->currentData().toInt() : 0; }
// Refills a combo with the names as text and the codes as item data, then selects the item whose
// code is atual.
void encherTelasFinanceiro(QComboBox *c, const Escolhas &e, int atual)
{
    c->clear();
    for (const auto &[codigo, nome] : e)
        c->addItem(nome, codigo);
    // findData gives -1 when atual is not in the list, which leaves the combo with no choice;
    // codigoDeTelasFinanceiro then reads it back as 0.
    c->setCurrentIndex(c->findData(atual));
}

// A read-only list grid with whole-row selection.
QTableWidget *novaGradeTelasFinanceiro(QWidget *pai, const QStringList &colunas)
{
    auto *g = new QTableWidget(pai);
    g->setColumnCount(colunas.size());
    g->setHorizontalHeaderLabels(colunas);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // One text column takes the spare width: column 1 for grids of three to six columns, column 2
    // from seven up. Grids with one or two columns keep every column at its content width.
    if (colunas.size() > 2)
        g->horizontalHeader()->setSectionResizeMode(colunas.size() > 6 ? 2 : 1, QHeaderView::Stretch);
    return g;
}

// The code in the first column of the grid's current row (0: none).
int codigoDaLinha(const QTableWidget *g)
{
    const int l = g->currentRow();
    // Gives 0 with no current row, with an empty cell or with text that is not a number, so
    // callers need only test for a positive code.
    return l >= 0 && g->item(l, 0) ? g->item(l, 0)->text().toInt() : 0;
}

// The entry form's layout: the fields, then "F5 | Salvar" and "ESC | Sair" at the right.
std::pair<QPushButton *, QPushButton *> montarFormulario(QDialog *f, QFormLayout *form)
{
    auto *salvar = new QPushButton(QStringLiteral("F5 | Salvar"), f);
    auto *sair = new QPushButton(QStringLiteral("ESC | Sair"), f);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    // Qt makes buttons in a dialog auto-default, and Enter would then press one of them. It is
    // turned off because Enter moves between fields in these forms.
    for (QPushButton *b : {salvar, sair}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    auto *v = new QVBoxLayout(f);
    v->addLayout(form);
    v->addLayout(botoes);
    return {salvar, sair};
}

// The entry forms' keys: F5 saves, ESC asks `pergunta` and leaves on "Sim", Enter moves to the
// next field. True when the key was one of them.
bool teclaDeFormulario(QDialog *f, QKeyEvent *e, const std::function<void()> &salvar, const QString &pergunta)
{
    switch (e->key()) {
    case Qt::Key_F5:
        salvar();
        return true;
    case Qt::Key_Escape:
        // The key counts as handled after "Não" too; otherwise it would go on to
        // QDialog::keyPressEvent, whose own Escape handling closes the window.
        if (ConfirmarSimNao(QStringLiteral("Confirmação"), pergunta))
            f->reject();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter is turned into a Tab press sent to the dialog, so the focus follows the normal tab
        // order. sendEvent delivers it before returning, which is why the event can live on the
        // stack.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(f, &tab);
        return true;
    }
    default:
        return false;
    }
}

QPushButton *botaoTelasFinanceiro(const QString &texto, QWidget *pai)
{
    auto *b = new QPushButton(texto, pai);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---------------- TfrmCadReceber ----------------

TfrmCadReceber::TfrmCadReceber(TDados &dados, int codigo, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmCadReceber"));
    setWindowTitle(QStringLiteral("Lançamento de Contas à Receber"));
    // A positive code edits a stored title, and zero or less starts from the defaults of Novo. t_
    // also carries values the form does not let the user change, such as fkEmpresa, and Salvar
    // hands them back with the edited ones.
    TReceber regras(d_);
    if (codigo > 0) {
        if (auto t = regras.Ler(codigo))
            t_ = *t;
    } else {
        t_ = regras.Novo();
    }
    auto *form = new QFormLayout;
    edtCodigo = new QLineEdit(t_.codigo > 0 ? QString::number(t_.codigo) : QString(), this);
    edtCodigo->setReadOnly(true);
    dtEmissao = campoDataTelasFinanceiro(this);
    if (t_.data.isValid())
        dtEmissao->setDate(t_.data);
    cbTipo = new QComboBox(this);
    for (const auto &tipo : kTiposTitulo)
        cbTipo->addItem(QString::fromUtf8(tipo.legenda), QString::fromLatin1(tipo.letra));
    // A type that is not in the list gives -1, which is raised to 0 so that the first type is
    // selected.
    cbTipo->setCurrentIndex(std::max(0, cbTipo->findData(t_.tipo)));
    edtDoc = new QLineEdit(t_.doc, this);
    edtDoc->setMaxLength(15);
    lblEmpresa = new QLabel(d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                              {{QStringLiteral("E"), t_.fkEmpresa}}).toString(),
                            this);
    edtCliente = new QLineEdit(t_.fkCliente > 0 ? QString::number(t_.fkCliente) : QString(), this);
    edtCliente->setValidator(new QIntValidator(0, 999999999, edtCliente));
    btnProcurar = botaoTelasFinanceiro(QStringLiteral("..."), this);
    lblCliente = new QLabel(this);
    auto *linhaCliente = new QHBoxLayout;
    linhaCliente->addWidget(edtCliente, 1);
    linhaCliente->addWidget(btnProcurar);
    linhaCliente->addWidget(lblCliente, 3);
    dtVencimento = campoDataTelasFinanceiro(this);
    if (t_.vencimento.isValid())
        dtVencimento->setDate(t_.vencimento);
    edtHistorico = new QLineEdit(t_.historico, this);
    edtHistorico->setMaxLength(50);
    // A zero amount is shown as an empty field, so a new title does not open with a figure that
    // must be erased first.
    edtValor = new QLineEdit(t_.valor.isZero() ? QString() : valorTexto(t_.valor), this);
    spRepetir = new QSpinBox(this);
    spRepetir->setRange(1, 1000);
    spRepetir->setValue(1);
    // Repetition applies to new titles only. When a stored title is edited the box stays disabled
    // at 1, and that is the count Gravar receives.
    spRepetir->setEnabled(t_.codigo <= 0);
    // The rule decides whether this title's amount and client may still change. The search button
    // is disabled as well, because setText writes to a read-only field just the same.
    const bool travado = ValorEClienteTravados(t_);
    edtValor->setReadOnly(travado);
    edtCliente->setReadOnly(travado);
    btnProcurar->setEnabled(!travado);
    form->addRow(QStringLiteral("Código"), edtCodigo);
    form->addRow(QStringLiteral("Emissão"), dtEmissao);
    form->addRow(QStringLiteral("Tipo"), cbTipo);
    form->addRow(QStringLiteral("Documento"), edtDoc);
    form->addRow(QStringLiteral("Empresa"), lblEmpresa);
    form->addRow(QStringLiteral("Cliente"), linhaCliente);
    form->addRow(QStringLiteral("Vencimento"), dtVencimento);
    form->addRow(QStringLiteral("Histórico"), edtHistorico);
    form->addRow(QStringLiteral("Valor"), edtValor);
    form->addRow(QStringLiteral("Repetir por"), spRepetir);
    std::tie(btnSalvar, btnSair) = montarFormulario(this, form);
    connect(btnSalvar, &QPushButton::clicked, this, [this] { Salvar(); });
    connect(btnSair, &QPushButton::clicked, this, [this] { Sair(); });
    connect(edtCliente, &QLineEdit::editingFinished, this, [this] { mostrarCliente(); });
    dtEmissao->setFocus();
    connect(btnProcurar, &QPushButton::clicked, this, [this] {
        if (!OnProcurarCliente) {
            TDialogo::Informar(QStringLiteral("Cliente"), QStringLiteral("Digite o código do cliente."));
            return;
        }
        // The picker gets the typed text as its starting point. A result of zero or less leaves
        // the client as it was.
        const int c = OnProcurarCliente(this, edtCliente->text());
        if (c > 0)
            edtCliente->setText(QString::number(c));
        // setText does not emit editingFinished, so the name label has to be refreshed here by
        // hand.
        mostrarCliente();
    });
    // Fills the name for a title that already has a client, before the user touches the field.
    mostrarCliente();
}

// Shows the name for the typed code. An empty field reads as 0 and clears the label without a
// lookup.
void TfrmCadReceber::mostrarCliente()
{
    const int c = edtCliente->text().toInt();
    lblCliente->setText(c > 0 ? d_.PegaNomePessoa(c) : QString());
}

// Copies the form into t_, validates and writes. The window closes only after a successful write;
// on a refusal or an exception it stays open with the typed data, and the next attempt reads each
// field again.
bool TfrmCadReceber::Salvar()
{
    t_.data = dtEmissao->date();
    t_.tipo = cbTipo->currentData().toString();
    t_.doc = edtDoc->text();
    t_.fkCliente = edtCliente->text().toInt();
    t_.vencimento = dtVencimento->date();
    t_.historico = edtHistorico->text();
    t_.valor = lerValorTelasFinanceiro(edtValor);
    if (const auto r = TReceber::Validar(t_)) {
        // The refusal names the field at fault, and a name not listed here sends the focus to the
        // amount.
        QWidget *foco = r->campo == u"Cliente" ? static_cast<QWidget *>(edtCliente)
                        : r->campo == u"Documento" ? static_cast<QWidget *>(edtDoc)
                        : r->campo == u"Vencimento" ? static_cast<QWidget *>(dtVencimento)
                                                    : static_cast<QWidget *>(edtValor);
        mostrarRecusaTelasFinanceiro(*r, foco);
        return false;
    }
    try {
        // The second argument is the repeat count: with 3 in the box, Gravar is called once with
        // 3, not three times.
        gravados_ = TReceber(d_).Gravar(t_, spRepetir->value());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return false;
    }
    accept();
    return true;
}

// The button leaves at once, whereas Escape goes through teclaDeFormulario and asks first.
void TfrmCadReceber::Sair() { reject(); }

void TfrmCadReceber::keyPressEvent(QKeyEvent *e)
{
    if (!teclaDeFormulario(this, e, [this] { Salvar(); },
                           QStringLiteral("Tem Certeza de que deseja sair do cadastro de contas a receber?")))
        QDialog::keyPressEvent(e);
}

// ---------------- TfrmBaixaReceber ----------------

std::function<void(TDados &, int)> TfrmBaixaReceber::OnImprimirRecibo = [](TDados &d, int recebimento) {
    // Default action, run after a payment is saved and the user wants the receipt. It is a
    // replaceable static hook, and Salvar skips it when it has been emptied.
    ImprimirReciboReceber(d, recebimento, pastaRelatorios(d));
};

// Prepares a payment for the title receber, dated today. When Novo returns nothing the window is
// still built, but valido_ stays false and Salvar refuses to write.
TfrmBaixaReceber::TfrmBaixaReceber(TDados &dados, int receber, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmBaixaReceber"));
    setWindowTitle(QStringLiteral("Baixar - Contas à Receber"));
    TBaixaReceber regras(d_);
    const auto novo = regras.Novo(receber, QDate::currentDate());
    valido_ = novo.has_value();
    if (novo)
        r_ = *novo;
    // The title is read separately just for the descriptive label; the figures that are edited and
    // saved live in r_.
    const auto titulo = TReceber(d_).Ler(receber);

    lblConta = new QLabel(this);
    if (titulo)
        lblConta->setText(QStringLiteral("Cliente: %1   Documento: %2   Emissão: %3   Vencimento: %4\nValor: %5   Juros Recebido: %6   "
                                         "Desconto Concedido: %7   Valor Recebido: %8   Valor à Recebido: %9")
                              .arg(r_.razao, titulo->doc, titulo->data.toString(QStringLiteral("dd/MM/yyyy")),
                                   titulo->vencimento.toString(QStringLiteral("dd/MM/yyyy")), valorTexto(titulo->valor),
                                   valorTexto(titulo->juros), valorTexto(titulo->desconto), valorTexto(titulo->recebido),
                                   valorTexto(titulo->restante)));
    cbPlano = new QComboBox(this);
    cbForma = new QComboBox(this);
    cbConta = new QComboBox(this);
    // No plan is proposed, since 0 stands for no choice here. The payment form and the account, in
    // contrast, start from the values Novo put in r_.
    encherTelasFinanceiro(cbPlano, ItensDeReceita(d_.Conexao), 0);
    encherTelasFinanceiro(cbForma, FormasDoFinanceiro(d_.Conexao), r_.fkForma);
    // When the proposed form is not on the list, the first one is taken. The account gets no such
    // fallback and may stay unselected.
    if (cbForma->currentIndex() < 0 && cbForma->count() > 0)
        cbForma->setCurrentIndex(0);
    encherTelasFinanceiro(cbConta, ContasDeDestino(d_.Conexao), r_.fkConta);
    // Fields for derived amounts. They are read-only because mostrar fills them from r_ and
    // nothing reads them back.
    auto ro = [this]() {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        return e;
    };
    edtSaldo = ro();
    edtPercJuros = new QLineEdit(this);
    edtJuros = new QLineEdit(this);
    lblDias = new QLabel(QStringLiteral("0 dias de atraso"), this);
    edtSaldoJuros = ro();
    edtPercDesconto = new QLineEdit(this);
    edtDesconto = new QLineEdit(this);
    edtAReceber = ro();
    edtRecebido = new QLineEdit(this);
    dtRecebido = campoDataTelasFinanceiro(this);
    edtCheque = new QLineEdit(this);
    edtCheque->setValidator(new QIntValidator(0, 999999999, edtCheque));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Dados da Conta"), lblConta);
    form->addRow(QStringLiteral("Plano de Contas"), cbPlano);
    form->addRow(QStringLiteral("Forma de Pagamento"), cbForma);
    form->addRow(QStringLiteral("Conta de Destino"), cbConta);
    form->addRow(QStringLiteral("Saldo:"), edtSaldo);
    auto *juros = new QHBoxLayout;
    juros->addWidget(edtPercJuros);
    juros->addWidget(new QLabel(QStringLiteral("%"), this));
    juros->addWidget(edtJuros);
    juros->addWidget(lblDias);
    form->addRow(QStringLiteral("Juros"), juros);
    form->addRow(QStringLiteral("Saldo com Juros:"), edtSaldoJuros);
    auto *desc = new QHBoxLayout;
    desc->addWidget(edtPercDesconto);
    desc->addWidget(new QLabel(QStringLiteral("%"), this));
    desc->addWidget(edtDesconto);
    form->addRow(QStringLiteral("Desconto"), desc);
    form->addRow(QStringLiteral("Valor à Receber:"), edtAReceber);
    form->addRow(QStringLiteral("Valor Recebido:"), edtRecebido);
    form->addRow(QStringLiteral("Recebido Em:"), dtRecebido);
    form->addRow(QStringLiteral("Número Cheque:"), edtCheque);
    std::tie(btnSalvar, btnSair) = montarFormulario(this, form);
    connect(btnSalvar, &QPushButton::clicked, this, [this] { Salvar(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    // Leaving one of the four fields, or pressing Enter in it, recalculates its partner. The
    // setText calls in mostrar do not emit editingFinished, so refreshing the fields cannot start
    // the calculation again.
    for (QLineEdit *e : {edtPercJuros, edtJuros, edtPercDesconto, edtDesconto})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { saiuDe(e); });
    mostrar();
    // The received amount starts blank, and mostrar does not write to it, so what the user types
    // there survives later changes of interest or discount.
    edtRecebido->setText(QString());
    cbPlano->setFocus();
}

// Redraws the calculated part of the form from r_, which is the one source for these figures. Call
// it after each change to r_ so that the balance with interest and the amount due keep up.
void TfrmBaixaReceber::mostrar()
{
    edtSaldo->setText(valorTexto(r_.valorParcela));
    edtPercJuros->setText(valorTexto(r_.percJuros));
    edtJuros->setText(valorTexto(r_.juros));
    lblDias->setText(QString::number(r_.diasAtraso) + QStringLiteral(" dias de atraso"));
    edtSaldoJuros->setText(valorTexto(r_.SaldoComJuros()));
    edtPercDesconto->setText(valorTexto(r_.percDesconto));
    edtDesconto->setText(valorTexto(r_.desconto));
    edtAReceber->setText(valorTexto(r_.ValorAReceber()));
}

// Interest and discount each exist as an amount and as a percentage. The field just left is taken
// as given, and its counterpart is worked out from it: leaving edtJuros recalculates percJuros,
// and leaving edtPercJuros recalculates juros.
void TfrmBaixaReceber::saiuDe(QLineEdit *campo)
{
    // The typed value goes into r_ before the calculation, which may throw. The copy lets the
    // handler put back both halves of the pair together.
    const financeiro::Recebimento antes = r_;
    try {
        if (campo == edtJuros) {
            r_.juros = lerValorTelasFinanceiro(edtJuros);
            PercentualPelosJuros(r_);
        } else if (campo == edtPercJuros) {
            r_.percJuros = lerValorTelasFinanceiro(edtPercJuros);
            JurosPeloPercentual(r_);
        } else if (campo == edtDesconto) {
            r_.desconto = lerValorTelasFinanceiro(edtDesconto);
            PercentualPeloDesconto(r_);
        } else if (campo == edtPercDesconto) {
            r_.percDesconto = lerValorTelasFinanceiro(edtPercDesconto);
            DescontoPeloPercentual(r_);
        }
    } catch (const std::exception &e) {
        r_ = antes;
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
    }
    // Runs after a failure too, replacing the rejected text with the last accepted figures.
    mostrar();
}

// Collects the fields that need no calculation. Interest and discount are not read here: they
// enter r_ through saiuDe. A combo without a choice and an empty cheque number both become 0.
void TfrmBaixaReceber::lerCampos()
{
    r_.fkPlano = codigoDeTelasFinanceiro(cbPlano);
    r_.fkForma = codigoDeTelasFinanceiro(cbForma);
    r_.fkConta = codigoDeTelasFinanceiro(cbConta);
    r_.data = dtRecebido->date();
    r_.valorRecebido = lerValorTelasFinanceiro(edtRecebido);
    r_.numeroCheque = edtCheque->text().toInt();
}

// Validates and records the payment, then offers the receipt. It returns true and closes the
// window once the payment is written, whatever happens to the printing.
bool TfrmBaixaReceber::Salvar()
{
    if (!valido_)
        return false;
    lerCampos();
    if (const auto r = TBaixaReceber::Validar(r_)) {
        QWidget *foco = r->campo == u"Plano" ? static_cast<QWidget *>(cbPlano)
                        : r->campo == u"Forma" ? static_cast<QWidget *>(cbForma)
                        : r->campo == u"Data" ? static_cast<QWidget *>(dtRecebido)
                                              : static_cast<QWidget *>(edtRecebido);
        mostrarRecusaTelasFinanceiro(*r, foco);
        return false;
    }
    btnSalvar->setEnabled(false);
    // Enables the button again on each way out of Salvar, including the early return after a
    // failed write.
    struct Reabilita {
        QPushButton *b;
        ~Reabilita() { b->setEnabled(true); }
    } reabilita{btnSalvar};
    try {
        recebimento_ = TBaixaReceber(d_).Gravar(r_);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return false;
    }
    if (ConfirmarSimNao(QStringLiteral("Confirmação"), QStringLiteral("Baixa de título efetuada com sucesso!\nDeseja Imprimir Comprovante?"))) {
        // The payment is already stored at this point, so a printing failure is logged and shown
        // but does not turn the result into a failure.
        try {
            if (OnImprimirRecibo)
                OnImprimirRecibo(d_, recebimento_);
        } catch (const std::exception &e) {
            TLog::Erro(kCategoria, QStringLiteral("recibo de recebimento"), QString::fromUtf8(e.what()));
            TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        }
    }
    accept();
    return true;
}

void TfrmBaixaReceber::keyPressEvent(QKeyEvent *e)
{
    if (!teclaDeFormulario(this, e, [this] { Salvar(); }, QStringLiteral("Tem Certeza de que deseja sair do contas a receber?")))
        QDialog::keyPressEvent(e);
}

// ---------------- TfrmRegistroFinanceiro ----------------

TfrmRegistroFinanceiro::TfrmRegistroFinanceiro(TDados &dados, const QString &nome, const QString &titulo, const QString &menu,
                                               const QString &relatorio, const QString &conjunto, int teclaImprimir,
                                               QWidget *parent)
    : QDialog(parent), d_(dados), cad_(dados), menu_(menu), relatorio_(relatorio), conjunto_(conjunto), teclaImprimir_(teclaImprimir)
{
    // The object name doubles as the screen name for the rights lookup, and lerDireitos reads it
    // back later, so it must not be changed after construction.
    setObjectName(nome);
    setWindowTitle(titulo);
    d_.aMenu = menu;
    // Rights are read here directly and not through lerDireitos, because that method also sets the
    // visibility of buttons which Montar has yet to create. Montar then uses this result.
    Direitos = LerDireitosTela(d_, menu, nome);
}

// Reads the rights again and shows or hides the buttons to match, so a change made while the
// window is open takes effect at the next action. aMenu is set again because it belongs to the
// shared TDados, where other code can change it.
void TfrmRegistroFinanceiro::lerDireitos()
{
    d_.aMenu = menu_;
    Direitos = LerDireitosTela(d_, menu_, objectName());
    btnNovo->setVisible(Direitos.incluir);
    btnAlterar->setVisible(Direitos.editar);
    btnExcluir->setVisible(Direitos.excluir);
}

// Loads the layout and gives it two datasets, the listed rows and the company. The rows come from
// the same Consulta arguments as the grid, so the report follows the column, the direction and the
// search text on screen.
relatorio::TRelatorio TfrmRegistroFinanceiro::MontarRelatorio()
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios(d_)).filePath(relatorio_ + QStringLiteral(".xml")));
    const ConsultaLista c = Consulta(static_cast<ColunaBusca>(coluna_), crescente_, edtLocalizar->text());
    db::Query q(d_.Conexao);
    q.exec(c.sql, c.params);
    // The rows are handed over before q runs its next statement, since the same query object is
    // used again for the company.
    rel.definirDados(conjunto_, relatorio::TTabela::daConsulta(q));
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
    // Nothing was changed; the commit ends the transaction the reads ran in.
    d_.Conexao.commit();
    return rel;
}

// Prints from the list page only. The button is disabled while the report is built and enabled
// again before the preview opens, or in the handler when building it fails.
void TfrmRegistroFinanceiro::Imprimir()
{
    if (paginas->currentIndex() != 0)
        return;
    btnImprimir->setEnabled(false);
    try {
        const relatorio::TRelatorio rel = MontarRelatorio();
        btnImprimir->setEnabled(true);
        rel.visualizar(this, windowTitle());
    } catch (const relatorio::ERelatorio &e) {
        btnImprimir->setEnabled(true);
        TDialogo::Erro(QStringLiteral("Atenção"), e.mensagem());
    }
}

// Builds both pages around the record panel made by the derived class. It is called from the
// derived constructor and not from the base one, because the listing at the end calls the virtual
// Consulta, which would not reach the derived version during base construction.
void TfrmRegistroFinanceiro::Montar(const QStringList &colunas, QWidget *registro)
{
    titulos_ = colunas;
    paginas = new QStackedWidget(this);
    auto *lista = new QWidget(paginas);
    lblLocalizar = new QLabel(lista);
    edtLocalizar = new QLineEdit(lista);
    // The filter lets the arrow keys move through the grid while the typing focus stays in the
    // search field.
    edtLocalizar->installEventFilter(this);
    grade = novaGradeTelasFinanceiro(lista, colunas);
    btnNovo = botaoTelasFinanceiro(QStringLiteral("F2 | Novo"), lista);
    btnAlterar = botaoTelasFinanceiro(QStringLiteral("F3 | Alterar"), lista);
    btnExcluir = botaoTelasFinanceiro(QStringLiteral("Excluir"), lista);
    btnImprimir = botaoTelasFinanceiro(teclaImprimir_ == Qt::Key_F4 ? QStringLiteral("F7 | Imprimir") : QStringLiteral("F5 | Imprimir"), lista);
    btnNovo->setVisible(Direitos.incluir);
    btnAlterar->setVisible(Direitos.editar);
    btnExcluir->setVisible(Direitos.excluir);
    auto *bl = new QHBoxLayout;
    bl->addWidget(btnNovo);
    bl->addWidget(btnAlterar);
    bl->addWidget(btnExcluir);
    bl->addStretch();
    bl->addWidget(btnImprimir);
    auto *vl = new QVBoxLayout(lista);
    vl->addWidget(lblLocalizar);
    vl->addWidget(edtLocalizar);
    vl->addWidget(grade, 1);
    vl->addLayout(bl);
    auto *reg = new QWidget(paginas);
    btnGravar = botaoTelasFinanceiro(QStringLiteral("F5 | Gravar"), reg);
    btnCancelar = botaoTelasFinanceiro(QStringLiteral("Esc | Cancelar"), reg);
    auto *br = new QHBoxLayout;
    br->addStretch();
    br->addWidget(btnGravar);
    br->addWidget(btnCancelar);
    auto *vr = new QVBoxLayout(reg);
    // Adding the panel to this layout also moves it under the record page, so it is shown and
    // hidden with that page.
    vr->addWidget(registro);
    vr->addStretch();
    vr->addLayout(br);
    paginas->addWidget(lista);
    paginas->addWidget(reg);
    auto *v = new QVBoxLayout(this);
    v->addWidget(paginas);
    connect(btnNovo, &QPushButton::clicked, this, &TfrmRegistroFinanceiro::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmRegistroFinanceiro::Alterar);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmRegistroFinanceiro::Excluir);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmRegistroFinanceiro::Imprimir);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmRegistroFinanceiro::Gravar);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmRegistroFinanceiro::Cancelar);
    // The query runs again at each change of the text, so the list narrows while the user types.
    connect(edtLocalizar, &QLineEdit::textChanged, this, &TfrmRegistroFinanceiro::Listar);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmRegistroFinanceiro::OrdenarPor);
    connect(grade, &QTableWidget::cellDoubleClicked, this, &TfrmRegistroFinanceiro::Alterar);
    resize(720, 480);
    coluna_ = 0;
    crescente_ = true;
    // A negative column keeps the order set just above and only marks the heading, clears the
    // search and fills the list for the first time.
    OrdenarPor(-1);
}

// Sets the search and sort column. Clicking column 1 while column 0 is active sorts by 1
// ascending, and a second click makes it descending. Only columns 0 to 2 can be chosen; another
// index leaves the order as it is but still resets the search and lists again.
void TfrmRegistroFinanceiro::OrdenarPor(int coluna)
{
    if (coluna >= 0 && coluna < 3) {
        if (coluna == coluna_)
            crescente_ = !crescente_;
        else
            crescente_ = true;
        coluna_ = coluna;
    }
    // Starts from the untouched titles, so the ">>" mark of the previous column disappears.
    QStringList cab = titulos_;
    if (coluna_ < cab.size())
        cab[coluna_] = QStringLiteral(">>") + cab[coluna_];
    grade->setHorizontalHeaderLabels(cab);
    lblLocalizar->setText(QStringLiteral("F6 | Localizar <<") + titulos_.value(coluna_) + QStringLiteral(">>"));
    // With signals on, clear would trigger Listar through textChanged, and the call at the end
    // would run the query a second time.
    edtLocalizar->blockSignals(true);
    edtLocalizar->clear();
    edtLocalizar->blockSignals(false);
    // The code column accepts digits only; the other two take free text.
    edtLocalizar->setValidator(coluna_ == 0 ? new QIntValidator(0, 999999999, edtLocalizar) : nullptr);
    edtLocalizar->setFocus();
    Listar();
}

// Rebuilds the whole grid from the current column, direction and search text. The selection is not
// kept: the first row becomes current, so the edit and delete actions have a target whenever there
// are rows.
void TfrmRegistroFinanceiro::Listar()
{
    const ConsultaLista c = Consulta(static_cast<ColunaBusca>(coluna_), crescente_, edtLocalizar->text());
    grade->setRowCount(0);
    db::Query q(d_.Conexao);
    q.exec(c.sql, c.params);
    int linha = 0;
    while (q.next()) {
        grade->insertRow(linha);
        // Stops at the shorter of the two counts, so fields beyond the grid's headings are
        // ignored.
        for (int col = 0; col < grade->columnCount() && col < q.fieldCount(); ++col)
            grade->setItem(linha, col, new QTableWidgetItem(q.field(col).asString().trimmed()));
        ++linha;
    }
    q.close();
    d_.Conexao.commit();
    if (linha > 0)
        grade->selectRow(0);
}

// Relies on each Consulta returning the record code as its first field.
int TfrmRegistroFinanceiro::CodigoAtual() const { return codigoDaLinha(grade); }

// Gate shared by the new, edit and delete actions. It refuses outside the list page, then
// refreshes the rights and tests the one passed as a member pointer, so the key shortcuts are
// checked just like the buttons.
bool TfrmRegistroFinanceiro::permitido(bool TDireitosTela::*direito)
{
    if (paginas->currentIndex() != 0)
        return false;
    lerDireitos();
    return Direitos.*direito;
}

// Switches to the record page, with 0 meaning a new record. codigo_ is what the derived ler
// methods put in the record, so it decides which record Gravar will write.
void TfrmRegistroFinanceiro::abrirRegistro(int codigo)
{
    codigo_ = codigo;
    editando_ = true;
    if (codigo > 0)
        Carregar(codigo);
    else
        Limpar();
    paginas->setCurrentIndex(1);
    PrimeiroCampo()->setFocus();
}

void TfrmRegistroFinanceiro::Novo()
{
    if (permitido(&TDireitosTela::incluir))
        abrirRegistro(0);
}

// A missing right and an empty list both end as code 0 and stop silently. PodeAlterar can still
// refuse a particular record, with a message, before the page opens.
void TfrmRegistroFinanceiro::Alterar()
{
    const int c = permitido(&TDireitosTela::editar) ? CodigoAtual() : 0;
    if (c <= 0)
        return;
    if (const auto r = PodeAlterar(c)) {
        TDialogo::Erro(r->titulo, r->mensagem);
        return;
    }
    abrirRegistro(c);
}

// The order is right, selected code, rule check, confirmation and only then the delete, so the
// user is not asked to confirm something the rules would refuse.
void TfrmRegistroFinanceiro::Excluir()
{
    const int c = permitido(&TDireitosTela::excluir) ? CodigoAtual() : 0;
    if (c <= 0)
        return;
    if (const auto r = PodeExcluir(c)) {
        TDialogo::Avisar(r->titulo, r->mensagem);
        return;
    }
    if (!ConfirmarSimNao(QStringLiteral("Confirmação"), QStringLiteral("Excluir o registro %1?").arg(c)))
        return;
    try {
        ExcluirRegistro(c);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
    }
    // Runs after a failed delete too, so the grid shows what the database really holds.
    Listar();
}

// Saves the open record and returns to a fresh list. A refusal or an exception leaves the record
// page open with the typed data.
void TfrmRegistroFinanceiro::Gravar()
{
    // Does nothing unless abrirRegistro has opened a record that is neither saved nor cancelled
    // yet.
    if (!editando_)
        return;
    if (const auto r = Validar()) {
        mostrarRecusaTelasFinanceiro(*r, PrimeiroCampo());
        return;
    }
    try {
        GravarRegistro();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return;
    }
    editando_ = false;
    paginas->setCurrentIndex(0);
    Listar();
    edtLocalizar->setFocus();
}

// Drops the typed data without asking. Nothing was written, so the grid is still valid and is not
// read again.
void TfrmRegistroFinanceiro::Cancelar()
{
    editando_ = false;
    paginas->setCurrentIndex(0);
    edtLocalizar->setFocus();
}

// The same key can mean different things on each page: Escape cancels the record on the second
// page but closes the window on the list. Keys handled here do not reach QDialog, even when they
// have no effect on the current page.
void TfrmRegistroFinanceiro::keyPressEvent(QKeyEvent *e)
{
    const bool lista = paginas->currentIndex() == 0;
    switch (e->key()) {
    case Qt::Key_F2:
        if (lista)
            Novo();
        return;
    case Qt::Key_F3:
        if (lista)
            Alterar();
        return;
    case Qt::Key_F6:
        if (lista)
            edtLocalizar->setFocus();
        return;
    case Qt::Key_F4:
    case Qt::Key_F5:
        if (!lista && e->key() == Qt::Key_F5)
            Gravar();
        else if (lista && e->key() == teclaImprimir_)
            Imprimir();
        return;
    case Qt::Key_Escape:
        if (!lista)
            Cancelar();
        else
            reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On the list page Enter is swallowed, so it cannot reach the dialog's default button
        // handling.
        if (!lista)
            focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

bool TfrmRegistroFinanceiro::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLocalizar && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent *>(e)->key();
        if (k == Qt::Key_Up || k == Qt::Key_Down) {
            // The target row is held inside the grid: with 5 rows and row 4 current, Down stays on
            // 4. Without a current row the index is -1, and both keys lead to row 0. An empty grid
            // gives 0 as well, which the test below keeps from being selected.
            const int l = std::clamp(grade->currentRow() + (k == Qt::Key_Up ? -1 : 1), 0, std::max(0, grade->rowCount() - 1));
            if (grade->rowCount() > 0)
                grade->selectRow(l);
            // Consumed even when the grid is empty, so the search field does not act on the arrows
            // itself.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---------------- TfrmPlano ----------------

TfrmPlano::TfrmPlano(TDados &dados, QWidget *parent)
    : TfrmRegistroFinanceiro(dados, QStringLiteral("TfrmPlano"), QStringLiteral("Plano de Contas"), QStringLiteral("MnPlanoContas"),
                             QStringLiteral("RelPlano"), QStringLiteral("frxDBPlano"), Qt::Key_F4, parent)
{
    // The panel is complete before Montar is called at the end, since Montar places it in the
    // record page.
    auto *reg = new QWidget(this);
    auto *f = new QFormLayout(reg);
    edtCodigo = new QLineEdit(reg);
    edtCodigo->setReadOnly(true);
    edtContaCompleta = new QLineEdit(reg);
    // A 0 in the mask accepts a digit but does not demand one, so incomplete codes get past the
    // field. text() keeps the separators and drops the blanks: an untouched field reads ".....-",
    // not an empty string.
    edtContaCompleta->setInputMask(QStringLiteral("0.00.00.00.00.0000-0;_"));
    edtNome = new QLineEdit(reg);
    edtNome->setMaxLength(100);
    cbDC = new QComboBox(reg);
    cbDC->addItem(QStringLiteral("CRÉDITO"), QStringLiteral("C"));
    cbDC->addItem(QStringLiteral("DÉBITO"), QStringLiteral("D"));
    cbGrupo = new QComboBox(reg);
    for (const auto &o : kGruposDre)
        cbGrupo->addItem(QString::fromUtf8(o.legenda), QString::fromLatin1(o.codigo));
    cbSubgrupo = new QComboBox(reg);
    for (const auto &o : kSubgruposDre)
        cbSubgrupo->addItem(QString::fromUtf8(o.legenda), QString::fromLatin1(o.codigo));
    f->addRow(QStringLiteral("Código"), edtCodigo);
    f->addRow(QStringLiteral("Conta Completa"), edtContaCompleta);
    f->addRow(QStringLiteral("Nome"), edtNome);
    f->addRow(QStringLiteral("Tipo"), cbDC);
    f->addRow(QStringLiteral("Grupo da DRE"), cbGrupo);
    f->addRow(QStringLiteral("Subgrupo"), cbSubgrupo);
    Montar({QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Tipo")}, reg);
}

ConsultaLista TfrmPlano::Consulta(ColunaBusca coluna, bool crescente, const QString &texto)
{
    return ConsultaPlano(coluna, crescente, texto);
}

void TfrmPlano::Limpar()
{
    edtCodigo->clear();
    edtContaCompleta->clear();
    edtNome->clear();
    // Index 1 is DÉBITO, the type a new item starts with; this depends on the order in which the
    // constructor adds the two options.
    cbDC->setCurrentIndex(1);
    cbGrupo->setCurrentIndex(cbGrupo->findData(QString()));
    cbSubgrupo->setCurrentIndex(0);
}

void TfrmPlano::Carregar(int codigo)
{
    const auto i = cad_.LerPlano(codigo);
    if (!i)
        return;
    edtCodigo->setText(QString::number(i->codigo));
    edtContaCompleta->setText(i->contaCompleta);
    edtNome->setText(i->descricao);
    // A stored code that is not among the options shows the first one, here and in the two combos
    // below.
    cbDC->setCurrentIndex(std::max(0, cbDC->findData(i->dc)));
    cbGrupo->setCurrentIndex(std::max(0, cbGrupo->findData(i->grupoDre)));
    cbSubgrupo->setCurrentIndex(std::max(0, cbSubgrupo->findData(i->subgrupoDre)));
}

// Builds the item from the form for both validation and saving. The code comes from codigo_ and
// not from the text field, so a new item carries 0.
ItemPlano TfrmPlano::ler() const
{
    ItemPlano i;
    i.codigo = codigo_;
    i.dc = cbDC->currentData().toString();
    i.contaCompleta = edtContaCompleta->text();
    i.descricao = edtNome->text();
    i.grupoDre = cbGrupo->currentData().toString();
    i.subgrupoDre = cbSubgrupo->currentData().toString();
    return i;
}

// The base Gravar calls this and then GravarRegistro, and each reads the form afresh, so neither
// depends on a record kept by the other.
std::optional<Recusa> TfrmPlano::Validar() { return TCadastroFinanceiro::ValidarPlano(ler()); }
int TfrmPlano::GravarRegistro() { return cad_.GravarPlano(ler()); }
std::optional<Recusa> TfrmPlano::PodeExcluir(int codigo) { return cad_.PodeExcluirPlano(codigo); }
void TfrmPlano::ExcluirRegistro(int codigo) { cad_.ExcluirPlano(codigo); }
QWidget *TfrmPlano::PrimeiroCampo() { return edtContaCompleta; }

// ---------------- TfrmContas ----------------

TfrmContas::TfrmContas(TDados &dados, QWidget *parent)
    : TfrmRegistroFinanceiro(dados, QStringLiteral("TfrmContas"), QStringLiteral("Contas"), QStringLiteral("MnContas"),
                             QStringLiteral("RelContas"), QStringLiteral("frxDBContas"), Qt::Key_F5, parent)
{
    // Must be read before Montar, whose first listing already passes porParte_ to the query.
    porParte_ = PesquisaPorParte(d_);
    auto *reg = new QWidget(this);
    auto *f = new QFormLayout(reg);
    edtCodigo = new QLineEdit(reg);
    edtCodigo->setReadOnly(true);
    edtNome = new QLineEdit(reg);
    edtNome->setMaxLength(40);
    cbTipo = new QComboBox(reg);
    for (const auto &o : kTiposConta)
        cbTipo->addItem(QString::fromUtf8(o.legenda), QString::fromLatin1(o.codigo));
    cbAtivo = new QComboBox(reg);
    cbAtivo->addItem(QStringLiteral("SIM"), QStringLiteral("S"));
    cbAtivo->addItem(QStringLiteral("NÃO"), QStringLiteral("N"));
    f->addRow(QStringLiteral("Código"), edtCodigo);
    f->addRow(QStringLiteral("Nome"), edtNome);
    f->addRow(QStringLiteral("Tipo"), cbTipo);
    f->addRow(QStringLiteral("Ativo"), cbAtivo);
    // Of these six columns only the first three can be chosen for sorting and searching, the limit
    // set by OrdenarPor.
    Montar({QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Tipo"), QStringLiteral("Situação"),
            QStringLiteral("Ativo"), QStringLiteral("Último Usuário")},
           reg);
}

ConsultaLista TfrmContas::Consulta(ColunaBusca coluna, bool crescente, const QString &texto)
{
    return ConsultaContas(coluna, crescente, texto, porParte_);
}

void TfrmContas::Limpar()
{
    edtCodigo->clear();
    edtNome->clear();
    // A new account starts with type "X"; if the list had no such code, the combo would be left
    // without a choice.
    cbTipo->setCurrentIndex(cbTipo->findData(QStringLiteral("X")));
    cbAtivo->setCurrentIndex(0);
}

// Looks at the code alone, without reading the account, and is asked by Alterar before the record
// page opens.
std::optional<Recusa> TfrmContas::PodeAlterar(int codigo) { return TCadastroFinanceiro::PodeAlterarConta(codigo); }

void TfrmContas::Carregar(int codigo)
{
    const auto c = cad_.LerConta(codigo);
    if (!c)
        return;
    edtCodigo->setText(QString::number(c->codigo));
    edtNome->setText(c->descricao);
    cbTipo->setCurrentIndex(std::max(0, cbTipo->findData(c->tipo)));
    // Only "N" selects NÃO, and another stored value, an empty one included, shows as SIM. The
    // indexes follow the order in which the constructor adds the options.
    cbAtivo->setCurrentIndex(c->ativo == u"N" ? 1 : 0);
}

// As in TfrmPlano, the code comes from codigo_, so 0 marks a new account. The status goes back as
// the item data "S" or "N", not as the visible text.
Conta TfrmContas::ler() const
{
    Conta c;
    c.codigo = codigo_;
    c.descricao = edtNome->text();
    c.tipo = cbTipo->currentData().toString();
    c.ativo = cbAtivo->currentData().toString();
    return c;
}

std::optional<Recusa> TfrmContas::Validar() { return TCadastroFinanceiro::ValidarConta(ler()); }
int TfrmContas::GravarRegistro() { return cad_.GravarConta(ler()); }
std::optional<Recusa> TfrmContas::PodeExcluir(int codigo) { return cad_.PodeExcluirConta(codigo); }
void TfrmContas::ExcluirRegistro(int codigo) { cad_.ExcluirConta(codigo); }
QWidget *TfrmContas::PrimeiroCampo() { return edtNome; }

/*
 * Implements the sale screen's small prompts, which mostly share one pattern: the caller sets
 * public fields, runs the dialog and reads public fields back afterwards. Where a dialog has a
 * showEvent, that is where state is reset and the view is built from those inputs, so they must be
 * set before it is shown. The discount and price dialogs ignore a window close until their own
 * apply or leave routine has set fecha. Calculations, searches and the table transfer are left to
 * helpers such as TDescontoItem and TTransfMesaVuk, while the dialogs look after keys, focus and
 * messages.
 */
#include "checkout/ui/DialogosVendaVuk.h"

#include "checkout/TransfMesaVuk.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "ui/Dialogo.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using db::Decimal;

namespace vuk {

namespace {

QString S(const char *t)
{
    return QString::fromUtf8(t);
}

QLabel *rotulo(QWidget *pai, const QString &t, int tamanho = 10, bool negrito = false)
{
    auto *l = new QLabel(t, pai);
    QFont f = l->font();
    f.setPointSize(tamanho);
    f.setBold(negrito);
    l->setFont(f);
    return l;
}

// Makes a large centred number field starting at "0,00". The validator is the field's child, so it
// goes away with it.
QLineEdit *figura(QWidget *pai)
{
    auto *e = new QLineEdit(QStringLiteral("0,00"), pai);
    QFont f = e->font();
    f.setPointSize(20);
    f.setBold(true);
    e->setFont(f);
    e->setAlignment(Qt::AlignCenter);
    // Digits and the comma only.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), e));
    return e;
}

bool enter(QKeyEvent *k)
{
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

} // namespace

// ---- Desconto no item ----

Tfrmdesconhecido::Tfrmdesconhecido(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Desconto no item"));
    setModal(true);
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(rotulo(this, QStringLiteral("DESCONTO NO ITEM"), 12, true));
    lblProduto = rotulo(this, QString(), 11);
    raiz->addWidget(lblProduto);
    FRotAtual = rotulo(this, QString());
    raiz->addWidget(FRotAtual);
    auto *campos = new QHBoxLayout;
    auto *cp = new QVBoxLayout;
    cp->addWidget(rotulo(this, QStringLiteral("Percentual %")));
    edtpercen = figura(this);
    edtpercen->setObjectName(QStringLiteral("edtpercen"));
    cp->addWidget(edtpercen);
    auto *cv = new QVBoxLayout;
    cv->addWidget(rotulo(this, QStringLiteral("Valor R$")));
    edtPreco = figura(this);
    edtPreco->setObjectName(QStringLiteral("edtPreco"));
    cv->addWidget(edtPreco);
    campos->addLayout(cp);
    campos->addLayout(cv);
    raiz->addLayout(campos);
    raiz->addWidget(rotulo(this, S("Preço com desconto")));
    FValorFinal = rotulo(this, QString(), 18, true);
    raiz->addWidget(FValorFinal);
    FAviso = rotulo(this, QString());
    FAviso->setStyleSheet(QStringLiteral("color:#C92A2A;"));
    raiz->addWidget(FAviso);
    auto *rod = new QHBoxLayout;
    auto *ok = new QPushButton(S("F10 · Aplicar"), this);
    ok->setToolTip(QStringLiteral("Aplica o desconto neste item"));
    auto *sair = new QPushButton(S("ESC · Sair"), this);
    sair->setToolTip(S("Fecha sem mexer no preço"));
    // Without focus, clicking a button leaves the cursor in the field, so leaving by mouse doesn't
    // set off the percentage check made on focus-out. Turning autoDefault off keeps Enter from
    // pressing either button.
    for (QPushButton *b : {ok, sair}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        rod->addWidget(b);
    }
    raiz->addLayout(rod);
    connect(ok, &QPushButton::clicked, this, [this] { Aplicar(); });
    connect(sair, &QPushButton::clicked, this, [this] { Sair(); });
    connect(edtpercen, &QLineEdit::textChanged, this, [this] { sincronizar(true); });
    connect(edtPreco, &QLineEdit::textChanged, this, [this] { sincronizar(false); });
    edtpercen->installEventFilter(this);
    edtPreco->installEventFilter(this);
}

// Recomputes one field from the other through TDescontoItem, which gets the item's price, the
// limit and both texts. doPercentual tells which field was edited and therefore leads; the labels
// are refreshed in either case.
void Tfrmdesconhecido::sincronizar(bool doPercentual)
{
    // setText emits textChanged at once, which would call back in here for the other field. The
    // flag stops that loop.
    if (FSincronizando)
        return;
    FSincronizando = true;
    TDescontoItem d;
    d.PrecoAtual = preco_atual;
    d.LimitePercentual = limite_percentual;
    d.Percentual = edtpercen->text();
    d.Valor = edtPreco->text();
    if (doPercentual) {
        d.DoPercentual();
        edtPreco->setText(d.Valor);
    } else {
        d.DoValor();
        edtpercen->setText(d.Percentual);
        // The typed value is rewritten only when DoValor changed it, because setText moves the
        // cursor to the end and would disturb typing in the middle.
        if (edtPreco->text() != d.Valor)
            edtPreco->setText(d.Valor);
    }
    FRotAtual->setText(d.RotAtual);
    FValorFinal->setText(d.ValorFinal);
    FAviso->setText(d.Aviso);
    FSincronizando = false;
}

void Tfrmdesconhecido::Aplicar()
{
    fecha = true;
    accept();
}

// Leaves with a value of "0,00", so edtPreco holds no discount for whoever reads it. The flag is
// raised around setText to keep the percentage and labels from being recomputed for a dialog that
// is closing.
void Tfrmdesconhecido::Sair()
{
    FSincronizando = true;
    edtPreco->setText(QStringLiteral("0,00"));
    FSincronizando = false;
    fecha = true;
    reject();
}

void Tfrmdesconhecido::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Cleared on each showing so that a reused dialog guards its closing again.
    fecha = false;
    // Starts from the percentage, now that the caller has had the chance to set preco_atual and
    // limite_percentual.
    sincronizar(true);
    edtpercen->setFocus();
    edtpercen->selectAll();
}

void Tfrmdesconhecido::closeEvent(QCloseEvent *e)
{
    // The window's close button does nothing while fecha is false; Aplicar and Sair set it before
    // they close.
    if (!fecha)
        e->ignore();
}

void Tfrmdesconhecido::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F10)
        return Aplicar();
    if (e->key() == Qt::Key_Escape)
        return Sair();
    if (enter(e))
        return;   // Enter on any other control does nothing
    QDialog::keyPressEvent(e);
}

// Watches both number fields. Enter goes from the percentage to the value and, from there, applies
// the discount; it is swallowed, so the dialog never handles the same key again.
bool Tfrmdesconhecido::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && enter(static_cast<QKeyEvent *>(e))) {
        if (o == edtpercen)
            edtPreco->setFocus();
        else if (o == edtPreco)
            Aplicar();
        return true;
    }
    if (o == edtpercen && e->type() == QEvent::FocusOut) {
        // Exactly 100 passes, while 100,01 brings the warning and sends the focus back. Returning
        // false still lets the field do its own focus-out work.
        if (TDescontoItem::Ler(edtpercen->text()) > Decimal::fromInt(100)) {
            TDialogo::Avisar(S("Atenção"), QStringLiteral("O desconto não pode passar de 100%."));
            edtpercen->setFocus();
            return false;
        }
        sincronizar(true);
    }
    if (o == edtPreco && e->type() == QEvent::FocusIn)
        edtPreco->selectAll();
    return QDialog::eventFilter(o, e);
}

// ---- Alterar Preço do Item ----

TfrmAlteraPrecoItem::TfrmAlteraPrecoItem(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(S("Alterar Preço do Item"));
    setModal(true);
    auto *raiz = new QVBoxLayout(this);
    lblProduto = rotulo(this, QString(), 11, true);
    raiz->addWidget(lblProduto);
    lblPrecoTabela = rotulo(this, QString());
    raiz->addWidget(lblPrecoTabela);
    raiz->addWidget(rotulo(this, S("Novo Preço R$")));
    edtPreco = figura(this);
    // Drops the digits-and-comma validator set by figura, so other characters can be typed here;
    // LerNovoPreco interprets the text in Concluir.
    edtPreco->setValidator(nullptr);
    raiz->addWidget(edtPreco);
    auto *rod = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("F10 - Concluir"), this);
    auto *sair = new QPushButton(QStringLiteral("Esc - Sair"), this);
    for (QPushButton *b : {ok, sair}) {
        // Enter already reaches Concluir through returnPressed. An autoDefault button would be
        // pressed by the same key and run it a second time.
        b->setAutoDefault(false);
        rod->addWidget(b);
    }
    raiz->addLayout(rod);
    connect(ok, &QPushButton::clicked, this, [this] { Concluir(); });
    connect(sair, &QPushButton::clicked, this, [this] { Sair(); });
    connect(edtPreco, &QLineEdit::returnPressed, this, [this] { Concluir(); });
}

void TfrmAlteraPrecoItem::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Resets what an earlier use left behind and offers preco_padrao, already selected, as the
    // starting price. The caller must set preco_padrao before showing the dialog.
    fecha = false;
    novo_preco = Decimal();
    const QString t = TDescontoItem::Formatar(preco_padrao);
    edtPreco->setText(t);
    lblPrecoTabela->setText(QStringLiteral("Preco de Tabela: R$ ") + t);
    edtPreco->setFocus();
    edtPreco->selectAll();
}

// Accepts only a price above zero. For "0,00" the operator is warned, novo_preco goes back to zero
// and the dialog stays open with the text selected.
void TfrmAlteraPrecoItem::Concluir()
{
    novo_preco = LerNovoPreco(edtPreco->text());
    if (!(novo_preco > Decimal())) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe um preco valido."));
        novo_preco = Decimal();
        edtPreco->setFocus();
        edtPreco->selectAll();
        return;
    }
    fecha = true;
    accept();
}

void TfrmAlteraPrecoItem::Sair()
{
    // Zero tells the caller that no new price was given, since Concluir never accepts it.
    novo_preco = Decimal();
    fecha = true;
    reject();
}

void TfrmAlteraPrecoItem::closeEvent(QCloseEvent *e)
{
    if (!fecha)
        e->ignore();
}

void TfrmAlteraPrecoItem::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F10)
        return Concluir();
    if (e->key() == Qt::Key_Escape)
        return Sair();
    QDialog::keyPressEvent(e);
}

// ---- Serial ----

TfrmSerial::TfrmSerial(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Serial"));
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(rotulo(this, QStringLiteral("Informe o Serial do Produto"), 11, true));
    edtSerial = new QLineEdit(this);
    edtSerial->setObjectName(QStringLiteral("edtSerial"));
    raiz->addWidget(edtSerial);
    auto *ok = new QPushButton(QStringLiteral("Confirmar"), this);
    raiz->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(edtSerial, &QLineEdit::returnPressed, this, &QDialog::accept);
    edtSerial->setFocus();
}

// ---- Transferir Mesa / Comanda ----

TfrmTransfComanda::TfrmTransfComanda(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setWindowTitle(QStringLiteral("Transferir Mesa / Comanda"));
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(rotulo(this, QStringLiteral("Mesa / Comanda Origem")));
    edtOrigem = new QLineEdit(this);
    raiz->addWidget(edtOrigem);
    raiz->addWidget(rotulo(this, QStringLiteral("Mesa / Comanda Destino")));
    edtDestino = new QLineEdit(this);
    raiz->addWidget(edtDestino);
    // At most nine digits, so the largest entry, 999999999, still fits a 32-bit int. An empty
    // field also passes and is left for the transfer to judge.
    for (QLineEdit *e : {edtOrigem, edtDestino})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), e));
    auto *rod = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("F5 | Transferir"), this);
    auto *sair = new QPushButton(QStringLiteral("Esc | Cancelar"), this);
    ok->setAutoDefault(false);
    sair->setAutoDefault(false);
    rod->addWidget(ok);
    rod->addWidget(sair);
    raiz->addLayout(rod);
    connect(ok, &QPushButton::clicked, this, [this] { Transferir(); });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmTransfComanda::Transferir()
{
    try {
        TTransfMesaVuk t(dados_);
        // VendaDestino is assigned only when the transfer returns, so after a failure it keeps its
        // earlier value.
        VendaDestino = t.Transferir(edtOrigem->text(), edtDestino->text());
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(S("Atenção"), e.Texto);
        return false;
    } catch (const db::Error &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.message());
        return false;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return false;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), S("Transferência de MESA/COMANDA realizada com sucesso!"));
    accept();
    return true;
}

void TfrmTransfComanda::keyPressEvent(QKeyEvent *e)
{
    // F5 runs the transfer; Esc falls through to QDialog, which rejects.
    if (e->key() == Qt::Key_F5) {
        Transferir();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---- Lista de Vendedores / Entregadores ----

TFrmConsPessoaVuk::TFrmConsPessoaVuk(TDados &dados, TTipo tipo, QWidget *parent) : QDialog(parent), dados_(dados), tipo_(tipo)
{
    setWindowTitle(tipo == Vendedor ? QStringLiteral("Lista de Vendedores") : QStringLiteral("Lista de Entregadores"));
    auto *raiz = new QVBoxLayout(this);
    edtLoc = new QLineEdit(this);
    edtLoc->setObjectName(QStringLiteral("edtLoc"));
    raiz->addWidget(edtLoc);
    grid = new QListWidget(this);
    raiz->addWidget(grid, 1);
    connect(edtLoc, &QLineEdit::textChanged, this, [this] { Filtrar(); });
    connect(grid, &QListWidget::itemDoubleClicked, this, [this] { Fechar(TEscolhaLista::DuploClique); });
    edtLoc->installEventFilter(this);
    grid->installEventFilter(this);
    resize(420, 360);
}

// Searches again for each change of the text and rebuilds the grid in the order of linhas_, so a
// grid row is also an index into it. Fechar relies on that.
void TFrmConsPessoaVuk::Filtrar()
{
    linhas_ = tipo_ == Vendedor ? FiltrarVendedores(dados_, edtLoc->text()) : FiltrarEntregadores(dados_, edtLoc->text());
    grid->clear();
    // The code is padded to five places: 12 appears after three spaces.
    for (const TPessoaLista &p : linhas_)
        grid->addItem(QStringLiteral("%1  %2").arg(p.Codigo, 5).arg(p.Nome));
    // The first row is selected by default, or none when nothing was found. For sellers, the row
    // whose code equals idPessoa takes over if it is in the filtered list; couriers stay on the
    // first row.
    int linha = linhas_.isEmpty() ? -1 : 0;
    if (tipo_ == Vendedor)
        for (int i = 0; i < linhas_.size(); ++i)
            if (linhas_[i].Codigo == idPessoa)
                linha = i;
    grid->setCurrentRow(linha);
}

// The common exit for Enter, double click and Esc. TEscolhaLista::Fechar receives the preset
// person, the row under the cursor and whether this is the courier list, and its answer overwrites
// idPessoa and vNome.
void TFrmConsPessoaVuk::Fechar(TEscolhaLista::TSaida saida)
{
    const int r = grid->currentRow();
    // Null when the list is empty or no row is current. It points into linhas_, so it must be used
    // before the next Filtrar.
    const TPessoaLista *cursor = r >= 0 && r < linhas_.size() ? &linhas_[r] : nullptr;
    const TEscolhaLista e = TEscolhaLista::Fechar(saida, {idPessoa, vNome}, cursor, tipo_ == Entregador);
    idPessoa = e.Codigo;
    vNome = e.Nome;
    escolhido_ = true;
    // Calls the base version by name, because this class's own reject comes back to Fechar and
    // would recurse.
    if (saida == TEscolhaLista::Esc)
        QDialog::reject();
    else
        accept();
}

void TFrmConsPessoaVuk::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    dados_.vForm = this;
    escolhido_ = false;
    // Filling the list here rather than in the constructor lets the caller set idPessoa first, so
    // the current seller can be selected.
    Filtrar();
    edtLoc->setFocus();
}

void TFrmConsPessoaVuk::reject()
{
    // Esc and closing the window keep the preset (seller and courier alike).
    Fechar(TEscolhaLista::Esc);
}

// Keeps the search usable from the keyboard alone: Enter chooses from either control, and the
// arrows move the grid's row while the focus stays in the search text.
bool TFrmConsPessoaVuk::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (enter(k)) {
            Fechar(TEscolhaLista::Enter);
            return true;
        }
        if (o == edtLoc && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && grid->count() > 0) {
            // Stops at both ends: with ten rows, Down on row 9 stays on 9 and Up on row 0 stays on
            // 0.
            const int r = std::clamp(grid->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, grid->count() - 1);
            grid->setCurrentRow(r);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- Operator re-login ----

QString TfrmLoginOperador::Texto()
{
    return QStringLiteral("O caixa foi bloqueado por inatividade. Informe o operador e a senha para voltar ao VUK.");
}

// Texto is static, so it can be called here before the base object has been built.
TfrmLoginOperador::TfrmLoginOperador(QWidget *owner) : TFrmSupervisor(owner, Texto(), maOperador) {}

} // namespace vuk

/*
 * Adds a foldable customer card to the sale's closing form, where the cashier searches the
 * register by name or document, or types a free name for the sale. Typing refills a result list;
 * when focus leaves the card, the current row or the typed name is written to VENDAS_MASTER and
 * the card folds. A CPF typed in the form's own field can also link a customer, without the card.
 * Taking a customer from the register by either way commits the sale row first, since the
 * repricing and the credit notice read the customer back from the database.
 */
#include "registers/CreditoCliente.h"
#include "payment/ui/ClienteFechamento.h"

#include "catalogue/PrecoVenda.h"
#include "checkout/ui/TemaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "registers/ChecagemCliente.h"
#include "payment/DescontoVenda.h"
#include "payment/FinanceiroVenda.h"
#include "payment/ui/FechaVenda.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace fechamento {

using db::Decimal;

// Hook that opens the person register at a given code. It may be empty: AbrirCadastroCliente tests
// it and shows a notice instead of calling it.
std::function<void(TDados &, int)> TClienteFechamento::OnAbrirCadastroPessoa;

namespace {
constexpr int kAlturaLinha = 24;
// Rows shown before the list stops growing; further matches are reached by scrolling.
constexpr int kMaxLinhas = 5;
const char *const kNomeCartao = "pnlClienteFPG";

// Default customer of the company that owns the sale, found through the sale's FKEMPRESA rather
// than the current company in TDados. A sale still on this customer counts as having no customer
// of its own, which both the CPF link and the credit notice rely on.
int clientePadrao(TDados &d, int venda)
{
    return d.Conexao
        .scalar(QStringLiteral("SELECT FIRST 1 P.CLIENTE_PADRAO FROM VENDAS_PARAMETROS P JOIN VENDAS_MASTER V "
                               "ON V.FKEMPRESA = P.EMPRESA WHERE V.CODIGO = :V"),
                {{QStringLiteral("V"), venda}})
        .toInt();
}
} // namespace

// Builds the card hidden and hooks it to the form. The form is the QObject parent, so this object
// is destroyed with it. The credit notice runs last because it reads the sale's customer and
// restyles a label made above.
TClienteFechamento::TClienteFechamento(TDados &dados, TfrmFechaVenda &form) : QObject(&form), FDados(dados), FForm(form)
{
    // Do() finds the existing object by this exact name; changing it in one place only would build
    // a second card on each call.
    setObjectName(QStringLiteral("clienteFechamento"));
    pnlClienteFPG = new TPainelBS(form.pnlPrincipal);
    pnlClienteFPG->setObjectName(QLatin1String(kNomeCartao));
    pnlClienteFPG->ComoCartao(0xF4F6F9);
    pnlClienteFPG->setFixedHeight(58);
    auto *fora = new QVBoxLayout(pnlClienteFPG);
    fora->setContentsMargins(14, 8, 14, 8);
    FCaixa = new QWidget(pnlClienteFPG);
    FCaixa->setObjectName(QStringLiteral("pnlClienteCaixa"));
    FCaixa->setStyleSheet(QStringLiteral("QWidget#pnlClienteCaixa{background:white;}"));
    fora->addWidget(FCaixa);

    lblCliente = new QLabel(QStringLiteral("F2 · Cliente"), FCaixa);
    lblCliente->setGeometry(0, 0, 90, 30);
    lblNenhum = new QLabel(QStringLiteral("nenhum cliente com esse nome"), FCaixa);
    lblNenhum->setStyleSheet(QStringLiteral("color:#6C757D;font-size:12px;"));
    lblNenhum->move(4, 40);
    lblNenhum->adjustSize();
    lblNenhum->hide();

    edtNome = new QLineEdit(FCaixa);
    edtNome->setObjectName(QStringLiteral("edtNomeCliente"));
    // Same limit as the left(100) applied whenever NOME is written.
    edtNome->setMaxLength(100);
    edtNome->setGeometry(94, 6, 300, 26);
    edtNome->setStyleSheet(QStringLiteral("QLineEdit{font-family:'Segoe UI';font-size:15px;border:1px solid #CED4DA;"
                                          "border-radius:6px;padding:0 6px;background:white;}"
                                          "QLineEdit:focus{border:1px solid #0D6EFD;}"));
    edtNome->setText(FDados.Conexao
                         .scalar(QStringLiteral("SELECT NOME FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                 {{QStringLiteral("V"), FForm.Venda()}})
                         .toString()
                         .trimmed());
    edtNome->installEventFilter(this);
    // textEdited fires for typing only, so names set by code with setText do not start a search.
    connect(edtNome, &QLineEdit::textEdited, this, [this] { Buscar(); });

    grdClientes = new QTableWidget(0, 4, FCaixa);
    grdClientes->setObjectName(QStringLiteral("grdClientes"));
    grdClientes->setHorizontalHeaderLabels({QStringLiteral("CLIENTE"), QStringLiteral("CPF/CNPJ"), QStringLiteral("CIDADE"), QString()});
    // The hidden column carries the person's code, which AplicarCliente reads back as text to fill
    // ID_CLIENTE.
    grdClientes->setColumnHidden(3, true);  // CODIGO
    grdClientes->verticalHeader()->setVisible(false);
    grdClientes->verticalHeader()->setDefaultSectionSize(kAlturaLinha);
    grdClientes->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdClientes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdClientes->setColumnWidth(1, 132);
    grdClientes->setColumnWidth(2, 150);
    grdClientes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdClientes->setSelectionMode(QAbstractItemView::SingleSelection);
    grdClientes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdClientes->setStyleSheet(QStringLiteral("QTableWidget{border:1px solid #DEE2E6;gridline-color:#EEF0F2;font-size:13px;"
                                              "selection-background-color:#CFE2FF;selection-color:#212529;}"
                                              "QHeaderView::section{background:#F8F9FA;border:0;border-bottom:1px solid #DEE2E6;"
                                              "font-weight:bold;color:#495057;}"));
    grdClientes->hide();
    grdClientes->installEventFilter(this);
    connect(grdClientes, &QTableWidget::cellDoubleClicked, this, [this] { copiarLinha(); });

    // The card goes right above the value field. If that field is not directly in this layout,
    // indexOf gives -1 and the max turns it into 0, the top of the panel.
    auto *vm = qobject_cast<QVBoxLayout *>(form.pnlPrincipal->layout());
    if (vm)
        vm->insertWidget(std::max(0, vm->indexOf(form.campoValor)), pnlClienteFPG);
    pnlClienteFPG->hide();

    // Leaving is judged by application focus, so moving between the name and the list does not
    // count. A null new widget, as when the whole program loses focus, does not close the card
    // either.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *antes, QWidget *agora) {
        auto dentro = [this](QWidget *w) { return w && pnlClienteFPG->isAncestorOf(w); };
        if (dentro(antes) && agora && !dentro(agora) && Aberta())
            SairDoPainel();
    });
    // The CPF field belongs to the form; its loss of focus is watched here to run CpfDigitado.
    form.edtCPF->installEventFilter(this);
    medir();
    AvisarCreditoCliente();
}

// Returns the form's single card, creating it on first use. Callers must not delete it, as the
// form owns it.
TClienteFechamento &TClienteFechamento::Do(TDados &dados, TfrmFechaVenda &form)
{
    if (auto *c = form.findChild<TClienteFechamento *>(QStringLiteral("clienteFechamento"), Qt::FindDirectChildrenOnly))
        return *c;
    return *new TClienteFechamento(dados, form);
}

// Tests isHidden, not isVisible: the card counts as open once it is set to show, even while the
// form itself is not on screen.
bool TClienteFechamento::Aberta() const { return !pnlClienteFPG->isHidden(); }

int TClienteFechamento::cliente() const
{
    return FDados.Conexao
        .scalar(QStringLiteral("SELECT COALESCE(ID_CLIENTE, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FForm.Venda()}})
        .toInt();
}

// Sizes the card to its content. With the list folded it is 58 high; with no match, 82, to make
// room for the "nenhum cliente" text. With 3 matches the list takes 3 * 24 + 30 = 102 and the card
// 3 * 24 + 96 = 168; from 5 matches on they stay at 150 and 216. Call it after each change to the
// list's rows or visibility.
void TClienteFechamento::medir()
{
    int altura = 58;
    if (!grdClientes->isHidden()) {
        const int n = std::min(grdClientes->rowCount(), kMaxLinhas);
        if (n == 0) {
            grdClientes->setFixedHeight(0);
            lblNenhum->show();
            altura = 82;
        } else {
            grdClientes->setFixedHeight(n * kAlturaLinha + 30);
            lblNenhum->hide();
            altura = n * kAlturaLinha + 96;
        }
    } else {
        lblNenhum->hide();
    }
    pnlClienteFPG->setFixedHeight(altura);
    const int largura = std::max(FCaixa->width(), 1);
    // The name field takes the width left beside its label, between 120 and 380: a box 300 wide
    // gives 206, one 600 wide gives 380.
    edtNome->setGeometry(94, 6, std::clamp(largura - 94, 120, 380), 26);
    grdClientes->setGeometry(0, 38, largura, grdClientes->height());
}

// Does nothing when the card is already in the requested state, so repeated calls neither resize
// nor log. Folding hides the list first, which brings the card back to its one-line height for the
// next opening.
void TClienteFechamento::AbrirLinhaDoCliente(bool abrir)
{
    if (Aberta() == abrir)
        return;
    if (!abrir) {
        grdClientes->hide();
        medir();
    }
    pnlClienteFPG->setVisible(abrir);
    if (abrir)
        medir();
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("linha do cliente"),
                abrir ? QStringLiteral("aberta pelo F2") : QStringLiteral("recolhida"));
}

// Refills the list from the text typed so far. The list only unfolds while the name has the focus
// and differs from the form's vPessoa.
void TClienteFechamento::Buscar()
{
    const QString texto = edtNome->text();
    if (edtNome->hasFocus() && texto != FForm.vPessoa)
        grdClientes->show();
    const bool porParte = FDados.Conexao
                              .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                                      {{QStringLiteral("E"), FDados.idEmpresa}})
                              .toString()
                              .trimmed()
                          == QLatin1String("S");
    // With PESQUISA_POR_PARTE set to "S", "silva" searches "%silva%" and matches anywhere in the
    // name; otherwise "silva%" matches only the beginning. The document is matched by its
    // beginning in both cases.
    const QString nome = porParte ? QLatin1Char('%') + texto + QLatin1Char('%') : texto + QLatin1Char('%');
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO, CNPJ, MUNICIPIO FROM PESSOA WHERE (CLI = 'S' OR PARC = 'S') "
                          "AND COALESCE(CCF, 'N') <> 'S' AND (RAZAO LIKE :RAZAO OR CNPJ LIKE :CNPJ) ORDER BY RAZAO"),
           {{QStringLiteral("RAZAO"), nome}, {QStringLiteral("CNPJ"), texto.left(14) + QLatin1Char('%')}});
    grdClientes->setRowCount(0);
    while (q.next()) {
        const int r = grdClientes->rowCount();
        grdClientes->insertRow(r);
        grdClientes->setItem(r, 0, new QTableWidgetItem(q.field(1).asString().trimmed()));
        grdClientes->setItem(r, 1, new QTableWidgetItem(q.field(2).asString().trimmed()));
        grdClientes->setItem(r, 2, new QTableWidgetItem(q.field(3).asString().trimmed()));
        grdClientes->setItem(r, 3, new QTableWidgetItem(QString::number(q.field(0).asInt())));
    }
    // The first match becomes the current row, so Enter or leaving the card takes it without any
    // arrow key. With no match there is no current row, and SairDoPainel keeps the typed name
    // instead.
    if (grdClientes->rowCount() > 0)
        grdClientes->setCurrentCell(0, 0);
    medir();
}

// Only puts the chosen name in the field; nothing is saved until SairDoPainel runs. The row stays
// current, which is how that method later knows whom to apply.
void TClienteFechamento::copiarLinha()
{
    const int r = grdClientes->currentRow();
    if (r < 0)
        return;
    const QSignalBlocker bloqueio(edtNome);
    edtNome->setText(grdClientes->item(r, 0)->text());
}

// Writes the current row's customer to the sale. Throws when no row is current; SairDoPainel shows
// the message. The customer is committed before the repricing, so an error there leaves the new
// customer on the sale.
void TClienteFechamento::AplicarCliente()
{
    const int r = grdClientes->currentRow();
    if (r < 0)
        throw std::runtime_error("Pessoa não foi encontrada!");
    const int codigo = grdClientes->item(r, 3)->text().toInt();
    FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C, NOME = :N WHERE CODIGO = :V"),
                           {{QStringLiteral("C"), codigo},
                            {QStringLiteral("N"), grdClientes->item(r, 0)->text().left(100)},
                            {QStringLiteral("V"), FForm.Venda()}});
    FDados.Conexao.commit();
    ReprecificarPorCliente();
    RelerVenda();
    AvisarCreditoCliente();
}

// Moves the sale to the customer's price table and reprices its items, returning how many changed,
// or 0 when the feature is off. Expects the customer to be already stored on the sale, because
// cliente() reads it from there.
int TClienteFechamento::ReprecificarPorCliente()
{
    if (!TPrecoVenda::Habilitado())
        return 0;
    const int venda = FForm.Venda();
    const int cli = cliente();
    const int tabela = TPrecoVenda::TabelaDoCliente(cli);
    const int atual = FDados.Conexao
                          .scalar(QStringLiteral("SELECT COALESCE(FK_TABELA, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                  {{QStringLiteral("V"), venda}})
                          .toInt();
    // A missing table is stored as NULL and read back as 0. Going from table 3 to a customer
    // without one compares 0 with 3 and writes NULL; the next call compares 0 with 0 and writes
    // nothing.
    if (tabela != atual) {
        FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_TABELA = :T WHERE CODIGO = :V"),
                               {{QStringLiteral("T"), tabela < 1 ? QVariant() : QVariant(tabela)}, {QStringLiteral("V"), venda}});
    }
    FDados.Conexao.commit();
    const int n = TPrecoVenda::ReprecificarVenda(venda, cli);
    // Changed prices change what is to be paid, so the payments are redone before the form's card
    // values and subtitle are refreshed. With no item changed, the payments are left alone.
    if (n > 0) {
        TDescontoVenda(FDados, venda).RefazerPagamentos();
        FForm.AtualizarValoresDosCartoes();
        FForm.AtualizarSubtitulo();
    }
    if (n == 1)
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("1 item foi reprecificado pela tabela de preco do cliente."));
    else if (n > 1)
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("%1 itens foram reprecificados pela tabela de preco do cliente.").arg(n));
    return n;
}

void TClienteFechamento::RelerVenda()
{
    FDados.Conexao.commit();
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("relendo a venda com o cliente novo"),
                QStringLiteral("cliente %1").arg(cliente()));
    FForm.AtualizarSubtitulo();
}

void TClienteFechamento::AvisarCreditoCliente()
{
    const int cli = cliente();
    Decimal saldo;
    // The default customer is shared by unidentified sales, so no balance is looked up for it, nor
    // for a sale without a customer.
    if (cli >= 1 && cli != clientePadrao(FDados, FForm.Venda()))
        saldo = credito::SaldoCreditoCliente(FDados.Conexao, cli);
    if (saldo > Decimal(5, 3)) {
        lblCliente->setText(QStringLiteral("Cliente possui CRÉDITO de R$") + saldo.toBrazilian(2)
                            + QStringLiteral(" — use a forma CRÉDITO CLIENTE"));
        lblCliente->setStyleSheet(QStringLiteral("font-size:11px;font-weight:bold;color:%1;")
                                      .arg(QCor(MisturarCor(0x198754, clBlack, 80)).name()));
        // The notice is longer than the usual label, so the label grows to fit; the other branch
        // brings it back to 90 by 30.
        lblCliente->adjustSize();
        lblCliente->setMinimumWidth(90);
    } else {
        lblCliente->setText(QStringLiteral("F2 · Cliente"));
        lblCliente->setStyleSheet(QStringLiteral("font-size:11px;font-weight:normal;color:#6C757D;"));
        lblCliente->resize(90, 30);
    }
}

// Saves what the card holds and folds it. A changed text with a current row applies that customer;
// a changed text without one stores just the name and leaves ID_CLIENTE as it was. An unchanged
// text writes nothing.
void TClienteFechamento::SairDoPainel()
{
    if (FSaindo)
        return;
    // Dialogs opened while saving, and the folding itself, can move the focus and call this method
    // again through focusChanged; the flag makes the inner call return at once.
    FSaindo = true;
    try {
        const QString nome = edtNome->text().trimmed();
        if (grdClientes->currentRow() >= 0 && edtNome->text() != FForm.vPessoa) {
            AplicarCliente();
        } else if (nome != FForm.vPessoa) {
            // Nothing taken from the register: the name typed stays on the sale.
            FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET NOME = :N WHERE CODIGO = :V"),
                                   {{QStringLiteral("N"), nome.left(100)}, {QStringLiteral("V"), FForm.Venda()}});
            FDados.Conexao.commit();
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
    }
    // Reached after an error too: the message has been shown and the card still folds.
    grdClientes->hide();
    FForm.AtualizarSubtitulo();
    AbrirLinhaDoCliente(false);
    FSaindo = false;
}

// Links the sale to the person holding the CPF typed on the form and returns that person's code,
// or 0 when nothing was linked. A customer already chosen is never replaced, since the sale must
// still be on the default one. A 14-digit CNPJ also ends with 0.
int TClienteFechamento::CpfDigitado()
{
    const int venda = FForm.Venda();
    const QString cpf = checagem::SomenteDigitos(FForm.edtCPF->text());
    const int padrao = clientePadrao(FDados, venda);
    if (cpf.size() != 11 || cliente() != padrao)
        return 0;
    const QString vincula = FDados.Conexao
                                .scalar(QStringLiteral("SELECT COALESCE(VINCULA_CLIENTE_CPF, 'S') FL FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                        {{QStringLiteral("E"), FDados.idEmpresa}})
                                .toString()
                                .trimmed();
    // Only an explicit "N" turns the link off; a NULL parameter counts as "S".
    if (vincula == QLatin1String("N"))
        return 0;
    db::Query q(FDados.Conexao);
    // Dots, dashes and slashes are stripped from the stored document, so a formatted CPF matches
    // the plain digits. Inactive people and the default customer are left out.
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE COALESCE(ATIVO, 'S') = 'S' AND CODIGO <> :PAD AND "
                          "REPLACE(REPLACE(REPLACE(COALESCE(CNPJ, ''), '.', ''), '-', ''), '/', '') = :CPF"),
           {{QStringLiteral("PAD"), padrao}, {QStringLiteral("CPF"), cpf}});
    int pessoa = 0, achados = 0;
    QString razao;
    while (q.next()) {
        pessoa = int(q.field(0).asInt());
        razao = q.field(1).asString().trimmed();
        ++achados;
    }
    q.close();
    // Two people with the same CPF give no way to tell which is meant, so the link is made only on
    // exactly one match.
    if (achados != 1)
        return 0;
    FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C, NOME = :N, CPF_NOTA = :CPF WHERE CODIGO = :V"),
                           {{QStringLiteral("C"), pessoa}, {QStringLiteral("N"), razao.left(100)}, {QStringLiteral("CPF"), cpf},
                            {QStringLiteral("V"), venda}});
    FDados.Conexao.commit();
    {
        const QSignalBlocker bloqueio(edtNome);
        edtNome->setText(razao);
    }
    AvisarCreditoCliente();
    ReprecificarPorCliente();
    RelerVenda();
    return pessoa;
}

// Opens the register at the sale's customer, then refreshes the form once the hook returns. A sale
// without a customer is ignored silently, while a code no longer in PESSOA gets a message.
void TClienteFechamento::AbrirCadastroCliente()
{
    const int cli = cliente();
    if (cli < 1)
        return;
    try {
        const int existe = FDados.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cli}}).toInt();
        if (existe == 0) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Cliente não encontrado no cadastro."));
            return;
        }
        if (!OnAbrirCadastroPessoa) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O cadastro de pessoas não está instalado neste programa."));
            return;
        }
        OnAbrirCadastroPessoa(FDados, cli);
        RelerVenda();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao abrir o cadastro do cliente: ") + QString::fromUtf8(e.what()));
    }
}

// Handles the keys of the name and the list, and the CPF field's loss of focus. Exceptions from
// CpfDigitado are caught here because they must not pass through Qt's event loop.
bool TClienteFechamento::eventFilter(QObject *o, QEvent *e)
{
    if (o == FForm.edtCPF && e->type() == QEvent::FocusOut) {
        try {
            CpfDigitado();
        } catch (const std::exception &ex) {
            TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(ex.what()));
        }
        // The event goes on to the field, which needs it to finish its own loss of focus.
        return false;
    }
    if ((o == edtNome || o == grdClientes) && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        switch (k->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (o == edtNome && grdClientes->rowCount() > 0) {
                // The arrows move the list while the focus stays in the name. The clamp stops at
                // both ends: with 3 rows, Down on row 2 stays there. With no current row (-1),
                // either arrow selects row 0. In the list itself, the table handles its own
                // arrows.
                const int r = std::clamp(grdClientes->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1), 0,
                                         grdClientes->rowCount() - 1);
                grdClientes->setCurrentCell(r, 0);
                return true;
            }
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter works in two steps: the first copies the chosen name and folds the list; the
            // next, with the list hidden, moves on to the value, and that change of focus saves
            // the customer through SairDoPainel.
            if (!grdClientes->isHidden() && grdClientes->currentRow() >= 0) {
                copiarLinha();
                grdClientes->hide();
                medir();
                TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("cliente escolhido na busca"), edtNome->text());
                if (o == grdClientes)
                    edtNome->setFocus();
            } else {
                FForm.FocarValor();
            }
            return true;
        case Qt::Key_Escape:
            // Esc only folds the card: nothing is taken from the list.
            grdClientes->setCurrentCell(-1, -1);
            // The row must be cleared before this, because moving the focus normally runs
            // SairDoPainel, which would apply a current row. The check after it covers the case
            // where the focus change did not close the card.
            FForm.FocarValor();
            if (Aberta())
                SairDoPainel();
            return true;
        default:
            return false;
        }
    }
    return QObject::eventFilter(o, e);
}

// Installs the card for every closing form opened afterwards. The hooks keep a pointer to the data
// module, which must outlive them.
void InstalarClienteNoFechamento(TDados &dados)
{
    TDados *d = &dados;
    TfrmFechaVenda::OnCliente = [d](TfrmFechaVenda &f) {
        auto &c = TClienteFechamento::Do(*d, f);
        c.AbrirLinhaDoCliente(true);
        // The name comes selected, so typing a customer replaces it.
        if (c.edtNome->isEnabled() && c.edtNome->isVisible()) {
            c.edtNome->setFocus();
            c.edtNome->selectAll();
        }
    };
    // Creating the card as the form opens, still folded, puts the CPF field under watch even if
    // the cashier never opens the card.
    TfrmFechaVenda::OnAberto = [d](TfrmFechaVenda &f) { TClienteFechamento::Do(*d, f); };
}

} // namespace fechamento

/*
 * Shows the return screens: a list with its entry form, a quick return at the checkout, customer
 * identification, a sale finder by product and a report menu. The list opens the entry form, which
 * can open the finder; entry form and quick return both open the identification dialog. Writing
 * goes through TEntradaDevolucao, TDevolucaoRapida and TDevolucaoController, after which the forms
 * reload what was stored. In both item grids row i matches linhas_[i], and carregando_ stops a
 * reload from being taken for typing. Rows are written as they are edited, so finishing works on
 * stored data.
 */
#include "sales/returns/ui/TelasDevolucao.h"
#include "sales/returns/ui/GradeItens.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"
#include "platform/db/QueryModel.h"
#include "platform/reports/Relatorio.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QStandardItem>
#include <QVBoxLayout>

namespace devolucao {

// Hook that opens the NF-e screen. While it is empty, AbrirNFeDevolucao informs the user and
// returns false, so callers need no test of their own.
std::function<bool(TDados &, int, QWidget *)> OnAbrirNFe;

bool AbrirNFeDevolucao(TDados &dados, int codigoNFe, QWidget *dono)
{
    if (OnAbrirNFe)
        return OnAbrirNFe(dados, codigoNFe, dono);
    TDialogo::Informar(QStringLiteral("NF-e de Devolução"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
    return false;
}

// The form lives on the stack and exec blocks until it closes, so its destructor has already
// dropped an unfinished return when the caller goes on.
void AbrirDevolucaoRapida(TDados &dados, QWidget *dono)
{
    TfrmDevolucaoVuk f(dados, dono);
    f.exec();
}

namespace {

TGradeItens *novaGrade(const QStringList &titulos, QWidget *pai)
{
    return new TGradeItens(titulos, pai);
}

// Formats a quantity with up to three decimals and no trailing zeros. 2.5 becomes 2,500 and then
// 2,5; 10 becomes 10,000, where the comma stops the loop before it reaches the zero of 10, and the
// bare comma is then cut.
QString qtdTexto(const Decimal &v)
{
    QString s = v.rounded(3).toBrazilian(3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s;
}

// Reads a number typed the Brazilian way: points are dropped as thousands separators and the comma
// becomes the decimal point, so 1.234,5 is parsed as 1234.5. Empty text counts as zero, while text
// that cannot be parsed gives no value, so callers can tell the two apart.
std::optional<Decimal> lerDecimal(const QString &t)
{
    QString s = t.trimmed();
    s.remove(QLatin1Char('.'));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty())
        return Decimal();
    return Decimal::parse(s);
}

QPushButton *botao(const QString &t, QWidget *pai)
{
    auto *b = new QPushButton(t, pai);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Stock destinations offered in the item combos of both forms. The chosen text itself goes to
// GravarLinha as the row's status, so a changed spelling changes what is written.
const QStringList &statusRetorno()
{
    static const QStringList s{QStringLiteral("REVENDA"), QStringLiteral("AVARIADO"), QStringLiteral("GARANTIA")};
    return s;
}

// A refusal prints nothing. The report is built under the wait cursor, which is put back before
// the report opens and also when building fails, since otherwise the whole application would keep
// it. The exception goes on to the caller, where the return is already finished and only the
// receipt is lost.
void comprovante(TDados &d, int devolucao, const TResultadoDevolucao &r, bool vuk)
{
    if (!TDialogo::Confirmar(QStringLiteral("Comprovante"), QStringLiteral("Imprimir o comprovante da devolução?")))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TRelatorioHtml rel(TituloComprovante(devolucao), SubtituloComprovante(d, devolucao));
        MontarComprovante(d, rel, devolucao, r, vuk);
        QApplication::restoreOverrideCursor();
        rel.Abrir();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
}

} // namespace

// ============================================================================================
// Customer identification

TfrmIdentificaCliente::TfrmIdentificaCliente(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setWindowTitle(QStringLiteral("Identificar Cliente"));
    resize(660, 416);
    auto *v = new QVBoxLayout(this);
    auto *h = new QHBoxLayout;
    h->addWidget(new QLabel(QStringLiteral("CPF ou Nome:"), this));
    edtBusca = new QLineEdit(this);
    h->addWidget(edtBusca, 1);
    auto *btnBuscar = botao(QStringLiteral("Buscar"), this);
    h->addWidget(btnBuscar);
    v->addLayout(h);
    grade = novaGrade({QStringLiteral("Cód."), QStringLiteral("Cliente"), QStringLiteral("CPF/CNPJ"), QStringLiteral("Fone")}, this);
    v->addWidget(grade, 1);
    auto *caixa = new QGroupBox(QStringLiteral("Não encontrou? Cadastro expresso"), this);
    auto *hc = new QHBoxLayout(caixa);
    hc->addWidget(new QLabel(QStringLiteral("Nome completo"), caixa));
    edtNome = new QLineEdit(caixa);
    edtNome->setMaxLength(100);
    hc->addWidget(edtNome, 2);
    hc->addWidget(new QLabel(QStringLiteral("CPF"), caixa));
    edtCpf = new QLineEdit(caixa);
    edtCpf->setMaxLength(14);
    hc->addWidget(edtCpf, 1);
    hc->addWidget(new QLabel(QStringLiteral("Fone"), caixa));
    edtFone = new QLineEdit(caixa);
    edtFone->setMaxLength(20);
    hc->addWidget(edtFone, 1);
    auto *btnCad = botao(QStringLiteral("Cadastrar e Usar"), caixa);
    hc->addWidget(btnCad);
    v->addWidget(caixa);
    auto *hb = new QHBoxLayout;
    hb->addStretch();
    auto *btnUsar = botao(QStringLiteral("F2 | Usar Selecionado"), this);
    auto *btnCancelar = botao(QStringLiteral("ESC | Cancelar"), this);
    hb->addWidget(btnUsar);
    hb->addWidget(btnCancelar);
    v->addLayout(hb);
    // textEdited comes from the user's typing and not from setText, so the handler does not call
    // itself. setText moves the cursor to the end, hence the saved position, which lets the user
    // correct the middle of a word.
    connect(edtBusca, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int p = edtBusca->cursorPosition();
        edtBusca->setText(t.toUpper());
        edtBusca->setCursorPosition(p);
    });
    connect(edtNome, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int p = edtNome->cursorPosition();
        edtNome->setText(t.toUpper());
        edtNome->setCursorPosition(p);
    });
    connect(edtBusca, &QLineEdit::returnPressed, this, &TfrmIdentificaCliente::Buscar);
    connect(btnBuscar, &QPushButton::clicked, this, &TfrmIdentificaCliente::Buscar);
    connect(btnUsar, &QPushButton::clicked, this, &TfrmIdentificaCliente::UsarSelecionado);
    connect(btnCad, &QPushButton::clicked, this, &TfrmIdentificaCliente::CadastrarEUsar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(grade, &TGradeItens::cellDoubleClicked, this, [this](int, int) { UsarSelecionado(); });
}

// Runs the dialog and hands the choice back through oCodigo and oNome. Both are cleared first, so
// a cancelled dialog leaves 0 and an empty name, and true is returned only for an accepted choice
// with a code above 0. A suggested CPF fills the search and the registration field and is searched
// before the dialog appears.
bool TfrmIdentificaCliente::Executar(TDados &dados, const QString &aCPFSugerido, int &oCodigo, QString &oNome, QWidget *parent)
{
    oCodigo = 0;
    oNome.clear();
    TfrmIdentificaCliente f(dados, parent);
    const QString s = aCPFSugerido.trimmed();
    if (!s.isEmpty()) {
        f.edtBusca->setText(s);
        f.edtCpf->setText(s);
        f.Buscar();
    }
    if (f.exec() != QDialog::Accepted)
        return false;
    oCodigo = f.FCodigo;
    oNome = f.FNome;
    return f.FCodigo > 0;
}

// Keeps achados_ and the grid in step: row i shows achados_[i], which UsarSelecionado relies on.
// When the search throws, the previous list and grid stay as they were.
void TfrmIdentificaCliente::Buscar()
{
    try {
        achados_ = BuscarClientes(d_, edtBusca->text());
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    buscou_ = true;
    grade->setRowCount(int(achados_.size()));
    for (int i = 0; i < int(achados_.size()); ++i) {
        const auto &c = achados_[size_t(i)];
        grade->setItem(i, 0, celula(QString::number(c.codigo), true));
        grade->setItem(i, 1, celula(c.razao));
        grade->setItem(i, 2, celula(c.documento));
        grade->setItem(i, 3, celula(c.fone));
    }
    if (!achados_.empty())
        grade->selectRow(0);
}

void TfrmIdentificaCliente::UsarSelecionado()
{
    // Requires a completed search and a row inside achados_. With no current row currentRow gives
    // -1, so the user is warned and no index outside the list is read.
    const int r = grade->currentRow();
    if (!buscou_ || achados_.empty() || r < 0 || r >= int(achados_.size())) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Busque e selecione um cliente na lista."));
        return;
    }
    FCodigo = achados_[size_t(r)].codigo;
    FNome = achados_[size_t(r)].razao;
    accept();
}

// Registers the typed person, or picks up the one already holding the CPF. Refused data leaves the
// dialog open with the fields intact, so they can be corrected. FCodigo and FNome come from the
// answer and not from the fields, which matters for an existing record, whose name may differ from
// the typed one.
void TfrmIdentificaCliente::CadastrarEUsar()
{
    TCadastroExpresso r;
    try {
        r = CadastrarClienteExpresso(d_, edtNome->text(), edtCpf->text(), edtFone->text());
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    if (!r.erro.isEmpty()) {
        TDialogo::Avisar(r.erroTitulo, r.erro);
        return;
    }
    FCodigo = r.codigo;
    FNome = r.nome;
    if (r.existente)
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Este CPF já está cadastrado para \"%1\". Usando o cadastro existente.").arg(r.nome));
    else
        TDialogo::Avisar(QStringLiteral("Falta preencher"),
                         QStringLiteral("Cliente cadastrado (cód. %1). Complete o cadastro depois na tela de Pessoas, se necessário.").arg(r.codigo));
    accept();
}

void TfrmIdentificaCliente::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        UsarSelecionado();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ============================================================================================
// Back-office entry

TfrmCadDevolucao::TfrmCadDevolucao(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados), entrada_(dados)
{
    setWindowTitle(QStringLiteral("Devolução de Venda"));
    resize(1000, 600);
    auto *v = new QVBoxLayout(this);
    auto *h1 = new QHBoxLayout;
    h1->addWidget(new QLabel(QStringLiteral("Venda nº"), this));
    edtVenda = new QLineEdit(this);
    edtVenda->setMaximumWidth(120);
    h1->addWidget(edtVenda);
    btnImportar = botao(QStringLiteral("Importar"), this);
    btnPesqProduto = botao(QStringLiteral("Pesq. Produto"), this);
    h1->addWidget(btnImportar);
    h1->addWidget(btnPesqProduto);
    h1->addSpacing(20);
    lblSituacao = new QLabel(this);
    h1->addWidget(lblSituacao);
    h1->addStretch();
    v->addLayout(h1);
    auto *h2 = new QHBoxLayout;
    lblCliente = new QLabel(this);
    lblNaoIdentificado = new QLabel(QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO (F8)"), this);
    lblNaoIdentificado->setStyleSheet(QStringLiteral("color: #DC3545; font-weight: bold;"));
    lblVendedor = new QLabel(this);
    h2->addWidget(lblCliente);
    h2->addWidget(lblNaoIdentificado);
    h2->addStretch();
    h2->addWidget(lblVendedor);
    v->addLayout(h2);
    auto *h3 = new QHBoxLayout;
    h3->addWidget(new QLabel(QStringLiteral("Tipo de Devolução"), this));
    cbTipo = new QComboBox(this);
    // The blank first entry stands for no type chosen yet, which Finalizar refuses.
    cbTipo->addItems({QString(), QStringLiteral("TROCA MERCADORIA"), QStringLiteral("DEVOLVE DINHEIRO"), QStringLiteral("ESTORNA PARCELA"),
                      QStringLiteral("GERA CREDITO"), QStringLiteral("REEMBOLSO")});
    h3->addWidget(cbTipo);
    h3->addWidget(new QLabel(QStringLiteral("Obs."), this));
    edtObs = new QLineEdit(this);
    edtObs->setMaxLength(50);
    h3->addWidget(edtObs, 1);
    v->addLayout(h3);
    v->addWidget(new QLabel(QStringLiteral("     Clique nas teclas CTRL + Delete para excluir ITEM"), this));
    grade = novaGrade({QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Preço"),
                       QStringLiteral("Qtd.Vendida"), QStringLiteral("Qtd.Devolvida"), QStringLiteral("Retorno Estoque"), QStringLiteral("Preço"),
                       QStringLiteral("Total Dev.")},
                      this);
    // Triggers are on for the whole grid, but only the cells made editable in recarregar accept
    // typing, namely the returned quantity.
    grade->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grade->setColumnWidth(2, 280);
    v->addWidget(grade, 1);
    auto *h4 = new QHBoxLayout;
    lblTotal = new QLabel(this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    h4->addWidget(lblTotal);
    h4->addStretch();
    btnIdentificar = botao(QStringLiteral("F8 | Identificar"), this);
    btnGravar = botao(QStringLiteral("F2 | Gravar"), this);
    btnFinalizar = botao(QStringLiteral("F3 | Finalizar"), this);
    btnSair = botao(QStringLiteral("F12 | Sair"), this);
    for (auto *b : {btnIdentificar, btnGravar, btnFinalizar, btnSair})
        h4->addWidget(b);
    v->addLayout(h4);
    connect(btnImportar, &QPushButton::clicked, this, &TfrmCadDevolucao::Importar);
    connect(btnPesqProduto, &QPushButton::clicked, this, &TfrmCadDevolucao::PesquisarProduto);
    connect(btnIdentificar, &QPushButton::clicked, this, &TfrmCadDevolucao::Identificar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadDevolucao::Gravar);
    connect(btnFinalizar, &QPushButton::clicked, this, &TfrmCadDevolucao::Finalizar);
    connect(btnSair, &QPushButton::clicked, this, &TfrmCadDevolucao::Sair);
    connect(edtVenda, &QLineEdit::returnPressed, this, &TfrmCadDevolucao::Importar);
    // Column 5 is the returned quantity. Filling the grid changes cells as well, so without the
    // carregando_ test a reload could write rows back and ask for another reload.
    connect(grade, &TGradeItens::itemChanged, this, [this](QStandardItem *i) {
        if (!carregando_ && i->column() == 5)
            gravarLinha(i->row());
    });
}

// Must run before exec. A code of 0 or less creates and commits a new open return right away, so
// even an entry left without saving has its row in the database. The mode then decides which
// controls work; Gravar, Finalizar and Identificar look at their button's enabled state, since F2,
// F3 and F8 reach them without a click.
void TfrmCadDevolucao::Abrir(int codigo, TModo modo)
{
    modo_ = modo;
    codigo_ = codigo > 0 ? codigo : entrada_.Nova();
    const bool edita = modo != TModo::Visualizar;
    for (auto *w : std::initializer_list<QWidget *>{btnGravar, btnFinalizar, btnImportar, btnPesqProduto, btnIdentificar, edtVenda, cbTipo, edtObs})
        w->setEnabled(edita);
    grade->setEditTriggers(edita ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    recarregar();
}

// Rebuilds the screen from the database, so that the rows and totals shown are the stored ones.
// linhas_ is replaced together with the grid, which keeps row i equal to linhas_[i]. carregando_
// covers the whole fill and is cleared only at the end.
void TfrmCadDevolucao::recarregar()
{
    carregando_ = true;
    cab_ = entrada_.Cabecalho(codigo_);
    linhas_ = entrada_.Linhas(codigo_);
    // A number the user has typed is kept; the stored sale fills only an empty field.
    if (cab_.venda > 0 && edtVenda->text().trimmed().isEmpty())
        edtVenda->setText(QString::number(cab_.venda));
    lblCliente->setText(QStringLiteral("Cliente: ") + cab_.razao);
    lblVendedor->setText(QStringLiteral("Vendedor: ") + cab_.nomeVendedor);
    lblNaoIdentificado->setVisible(cab_.cliente == entrada_.ClientePadrao());
    const QString sit = cab_.situacao == QLatin1String("F")   ? QStringLiteral("FECHADA")
                        : cab_.situacao == QLatin1String("C") ? QStringLiteral("CANCELADA")
                                                              : QStringLiteral("ABERTO");
    lblSituacao->setText(QStringLiteral("Devolução Nº %1 - %2").arg(codigo_).arg(sit));
    // A type chosen and not stored yet stays on screen.
    if (!cab_.tipo.isEmpty() && cbTipo->findText(cab_.tipo) >= 0)
        cbTipo->setCurrentIndex(cbTipo->findText(cab_.tipo));
    edtObs->setText(cab_.obs);
    const bool edita = modo_ != TModo::Visualizar;
    grade->setRowCount(int(linhas_.size()));
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const TLinhaDevolucao &l = linhas_[size_t(i)];
        grade->setItem(i, 0, celula(QString::number(l.item), true));
        grade->setItem(i, 1, celula(QString::number(l.produto), true));
        grade->setItem(i, 2, celula(l.descricao));
        grade->setItem(i, 3, celula(FormatarValorDevolucao(l.preco), true));
        grade->setItem(i, 4, celula(qtdTexto(l.qtdVendida), true));
        grade->setItem(i, 5, celula(qtdTexto(l.qtd), true, edita));
        // The combo gets its text before the signal is connected, so the initial value writes
        // nothing. The lambda keeps the row number, which stays right because each reload makes
        // new combos.
        auto *cb = new QComboBox(grade);
        cb->addItems(statusRetorno());
        cb->setCurrentText(l.status.isEmpty() ? QStringLiteral("REVENDA") : l.status);
        cb->setEnabled(edita);
        const int linha = i;
        connect(cb, &QComboBox::currentTextChanged, this, [this, linha](const QString &) {
            if (!carregando_)
                gravarLinha(linha);
        });
        grade->setCellWidget(i, 6, cb);
        grade->setItem(i, 7, celula(FormatarValorDevolucao(l.preco), true));
        grade->setItem(i, 8, celula(FormatarValorDevolucao(l.total), true));
    }
    lblTotal->setText(QStringLiteral("TOTAL  |  R$ ") + FormatarValorDevolucao(cab_.total));
    carregando_ = false;
}

// Writes one row from what the grid shows: the quantity in column 5 and the destination in the
// combo of column 6. It serves the signals of both, since GravarLinha takes the two values
// together. The rule works with the row's code, not its position, so the index must lie inside
// linhas_.
void TfrmCadDevolucao::gravarLinha(int linha)
{
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    const auto q = lerDecimal(grade->item(linha, 5) ? grade->item(linha, 5)->text() : QString());
    auto *cb = qobject_cast<QComboBox *>(grade->cellWidget(linha, 6));
    if (!q) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Quantidade inválida."));
        // The call comes from inside the item's or the combo's own signal. Reloading replaces
        // those very objects, so it is queued to run after the signal has returned.
        QMetaObject::invokeMethod(this, [this] { recarregar(); }, Qt::QueuedConnection);
        return;
    }
    try {
        entrada_.GravarLinha(codigo_, linhas_[size_t(linha)].codigo, *q, cb ? cb->currentText() : QString());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
    }
    // Runs after a refusal too, which brings the stored quantity back over the refused one. Then
    // the cursor goes down one row in the quantity column: after row 0 of three it stands on row
    // 1, while after row 2 this step is skipped, as 3 is not less than 3.
    QMetaObject::invokeMethod(this, [this, linha] {
        recarregar();
        if (linha + 1 < grade->rowCount())
            grade->setCurrentCell(linha + 1, 5);
    }, Qt::QueuedConnection);
}

// Read-only mode is tested here because Ctrl+Delete has no button whose disabled state could stop
// it. The reload follows a failure as well, so the grid shows what the database holds.
void TfrmCadDevolucao::excluirLinha()
{
    const int r = grade->currentRow();
    if (modo_ == TModo::Visualizar || r < 0 || r >= int(linhas_.size()))
        return;
    try {
        entrada_.ExcluirLinha(codigo_, linhas_[size_t(r)].codigo);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    recarregar();
}

// Brings a sale's items into the return. The button, Enter in the sale field and the product
// finder all lead here. The reload runs on success, refusal and failure alike.
void TfrmCadDevolucao::Importar()
{
    if (modo_ == TModo::Visualizar)
        return;
    btnImportar->setEnabled(false);
    try {
        const auto [titulo, texto] = entrada_.ImportarVenda(codigo_, edtVenda->text());
        if (!texto.isEmpty()) {
            // The title text decides the kind of message: exactly "Nada encontrado" is shown as
            // information, any other refusal as a warning. Rewording that title in the rules would
            // change the dialog used here.
            if (titulo == QLatin1String("Nada encontrado"))
                TDialogo::Informar(titulo, texto);
            else
                TDialogo::Avisar(titulo, texto);
        }
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    btnImportar->setEnabled(true);
    recarregar();
}

// Called by the product finder. It goes through the sale field, so the import reads the number
// exactly as if it had been typed.
void TfrmCadDevolucao::ImportarVenda(int venda)
{
    edtVenda->setText(QString::number(venda));
    Importar();
}

void TfrmCadDevolucao::PesquisarProduto()
{
    if (modo_ == TModo::Visualizar)
        return;
    // The finder gets this form as its target and calls ImportarVenda on it before closing, so the
    // import has already run when exec returns.
    TfrmTrocaVuk f(d_, this, this);
    f.exec();
}

// Stores only the type and the note; the rows were written as each was edited. F2 calls this
// without the button, hence the test of its enabled state, which also covers the read-only mode.
void TfrmCadDevolucao::Gravar()
{
    if (!btnGravar->isEnabled())
        return;
    btnGravar->setEnabled(false);
    if (linhas_.empty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens da Devolução!"));
    } else {
        try {
            entrada_.GravarCabecalho(codigo_, cbTipo->currentText(), edtObs->text());
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução salva com sucesso!"));
        } catch (const std::exception &e) {
            TGanchoErro::AoFalhar(this, e);
        }
    }
    btnGravar->setEnabled(true);
    recarregar();
}

// Links another customer to an open return. The header is read again so that the state tested is
// the stored one, not the one from the last reload. Cancelling the dialog changes nothing.
void TfrmCadDevolucao::Identificar()
{
    if (codigo_ <= 0 || !btnIdentificar->isEnabled())
        return;
    cab_ = entrada_.Cabecalho(codigo_);
    if (cab_.situacao != QLatin1String("A")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Somente devolução ABERTA pode trocar o cliente."));
        return;
    }
    const QString sugestao = cab_.venda > 0 ? entrada_.CpfNotaDaVenda(cab_.venda) : QString();
    int cliente = 0;
    QString nome;
    if (!TfrmIdentificaCliente::Executar(d_, sugestao, cliente, nome, this))
        return;
    entrada_.DefinirCliente(codigo_, cliente);
    recarregar();
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Devolução vinculada ao cliente %1.").arg(nome));
}

// Finishes the return in a fixed order: checks, customer, confirmation, header, then the
// controller. The user can back out until the confirmation; after the controller has succeeded,
// the receipt and the NF-e screen no longer affect the result.
void TfrmCadDevolucao::Finalizar()
{
    if (!btnFinalizar->isEnabled())
        return;
    // Taking the focus out of the grid ends an open cell edit, so a quantity still being typed is
    // written through itemChanged before the return is finished.
    edtObs->setFocus();
    if (linhas_.empty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens da Devolução!"));
        return;
    }
    const QString tipo = cbTipo->currentText().trimmed();
    if (tipo.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione o Tipo de Devolução!"));
        return;
    }
    const TDestinoFinanceiroDevolucao destino = DestinoDoTexto(tipo);
    // The customer is tested on a freshly read header. A destination that needs a known person is
    // refused for the default customer and the identification is offered at once; cancelling it,
    // or picking the default customer again, stops here with the return still open.
    cab_ = entrada_.Cabecalho(codigo_);
    if (DestinoExigeCliente(destino) && cab_.cliente == entrada_.ClientePadrao()) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("O destino \"%1\" exige CLIENTE IDENTIFICADO. Vincule o cliente real da devolução (a venda original "
                                        "permanece no consumidor final).")
                             .arg(tipo));
        const QString sugestao = cab_.venda > 0 ? entrada_.CpfNotaDaVenda(cab_.venda) : QString();
        int cliente = 0;
        QString nome;
        if (!TfrmIdentificaCliente::Executar(d_, sugestao, cliente, nome, this) || cliente == entrada_.ClientePadrao())
            return;
        entrada_.DefinirCliente(codigo_, cliente);
        recarregar();
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que FINALIZAR DEVOLUÇÃO?")))
        return;
    // The type and note on screen are stored before the controller takes over, since it receives
    // only the return's code, the destination and the NF-e choice.
    entrada_.GravarCabecalho(codigo_, tipo, edtObs->text());
    QString modelo, chave;
    bool emitir = false;
    // The question appears only when the sale has an authorised fiscal document. Answering no
    // finishes the return without the NF-e; it does not cancel the finish.
    if (TDevolucaoController::VendaTemDocFiscal(d_, cab_.venda, modelo, chave))
        emitir = TDialogo::Confirmar(QStringLiteral("Devolução Fiscal"),
                                     QStringLiteral("Venda possui documento fiscal autorizado (%1).").arg(modelo) + QStringLiteral("\r\n")
                                         + QStringLiteral("Emitir NF-e de DEVOLUÇÃO (finalidade 4) referenciando a chave original?"));
    btnFinalizar->setEnabled(false);
    TResultadoDevolucao r;
    try {
        TDevolucaoController ctl(d_);
        r = ctl.FinalizarDevolucaoVenda(codigo_, destino, emitir);
    } catch (const std::exception &e) {
        // After a failure the form stays open, reloaded and with the button on again, so the user
        // can correct the return and retry.
        btnFinalizar->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        recarregar();
        return;
    }
    btnFinalizar->setEnabled(true);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução finalizada com sucesso!") + r.Resumo);
    // The return is finished by now, so a failing receipt is only reported and the remaining steps
    // still run.
    try {
        comprovante(d_, codigo_, r, false);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    if (r.CodigoNFe > 0
        && TDialogo::Confirmar(QStringLiteral("NF-e de Devolução"),
                               QStringLiteral("Abrir a NF-e de devolução Nº %1 agora para conferir e TRANSMITIR?").arg(r.NumeroNFe)))
        AbrirNFeDevolucao(d_, r.CodigoNFe, this);
    // Only a refund through accounts payable on a sale paid by dynamic PIX gets this reminder. It
    // just informs; no money is sent back from here.
    if (destino == TDestinoFinanceiroDevolucao::dfReembolsoCPagar && entrada_.VendaComPixDinamico(cab_.venda))
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Esta venda foi paga com PIX dinâmico.\r\nVocê pode devolver o valor direto pelo PSP em Financeiro > PIX - "
                                        "Conciliação e Devolução; ao concluir, baixe o título DEV.%1 do Contas a Pagar.")
                             .arg(codigo_));
    // Set before leaving so that closeEvent does not ask whether to leave.
    podeFechar_ = true;
    accept();
}

void TfrmCadDevolucao::Sair()
{
    if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?"))) {
        podeFechar_ = true;
        reject();
    }
}

// Asks only in an editable mode and only when Sair or Finalizar has not already settled the exit.
// Ignoring the event keeps the window open when the user declines.
void TfrmCadDevolucao::closeEvent(QCloseEvent *e)
{
    // An open return stays as saved: closing by the title bar asks as "Sair" does.
    if (!podeFechar_ && modo_ != TModo::Visualizar
        && !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?"))) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Keys stand in for the buttons, and the called methods make their own tests. Return outside the
// grid walks to the next field and does not reach QDialog, which could press a default button.
// With the grid focused, F12 and Return go on to the base class. Esc goes through Sair, as the
// base class would reject without asking.
void TfrmCadDevolucao::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2:
        Gravar();
        return;
    case Qt::Key_F3:
        Finalizar();
        return;
    case Qt::Key_F8:
        Identificar();
        return;
    case Qt::Key_F12:
        if (!grade->hasFocus()) {
            Sair();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (e->modifiers() & Qt::ControlModifier) {
            excluirLinha();
            return;
        }
        break;
    case Qt::Key_Escape:
        Sair();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!grade->hasFocus()) {
            focusNextChild();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

// ============================================================================================
// Returns list

TfrmDevolucao::TfrmDevolucao(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("frmDevolucao"));
    setWindowTitle(QStringLiteral("Devolução de Venda"));
    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Devolução de Venda"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #212529;"));
    v->addWidget(titulo);
    abas = new QTabBar(this);
    abas->addTab(QStringLiteral("Todas"));
    abas->addTab(QStringLiteral("Aberta"));
    abas->addTab(QStringLiteral("Fechada"));
    v->addWidget(abas);
    auto *filtro = new QGroupBox(QStringLiteral("F12 Filtro"), this);
    auto *hf = new QHBoxLayout(filtro);
    hf->addWidget(new QLabel(QStringLiteral("Período de "), filtro));
    edtInicio = new QDateEdit(filtro);
    edtInicio->setCalendarPopup(true);
    edtInicio->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtFim = new QDateEdit(filtro);
    edtFim->setCalendarPopup(true);
    edtFim->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    hf->addWidget(edtInicio);
    hf->addWidget(new QLabel(QStringLiteral(" até "), filtro));
    hf->addWidget(edtFim);
    lblBusca = new QLabel(filtro);
    hf->addWidget(lblBusca);
    edtLoc = new QLineEdit(filtro);
    hf->addWidget(edtLoc, 1);
    auto *btnFiltrar = botao(QStringLiteral("Filtrar Período"), filtro);
    hf->addWidget(btnFiltrar);
    v->addWidget(filtro);
    grade = new TGradeBS(this);
    modelo = new db::QueryModel(d_.Conexao, this);
    // Rows come in pages of 100, so the list total cannot be summed from the model;
    // FiltrarDevolucoes runs a query of its own for it.
    modelo->setPageSize(100);
    grade->PorSomenteLeitura(true);
    grade->PorBotaoIncluir(false);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // SITUACAO is hidden but still needed, because SituacaoAtual reads it from the current row to
    // decide what may be changed or printed.
    grade->Coluna(QStringLiteral("SITUACAO"))->PorVisivel(false);
    grade->Coluna(QStringLiteral("TOTAL"))->PorFormato(QStringLiteral(",0.00"));
    grade->Coluna(QStringLiteral("TOTAL"))->PorAlinhamento(taDireita);
    grade->Coluna(QStringLiteral("CODIGO"))->PorAlinhamento(taDireita);
    grade->Coluna(QStringLiteral("FK_VENDA"))->PorAlinhamento(taDireita);
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(grade, 1);
    lblTotal = new QLabel(this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight: bold;"));
    v->addWidget(lblTotal);
    painelImpressao = new QFrame(this);
    painelImpressao->setFrameShape(QFrame::StyledPanel);
    auto *hp = new QHBoxLayout(painelImpressao);
    hp->addWidget(new QLabel(QStringLiteral("Impressão | Devolução"), painelImpressao));
    auto *btnVis = botao(QStringLiteral("Visualizar"), painelImpressao);
    auto *btnBob = botao(QStringLiteral("Bobina"), painelImpressao);
    auto *btnSairImp = botao(QStringLiteral("Sair"), painelImpressao);
    hp->addWidget(btnVis);
    hp->addWidget(btnBob);
    hp->addWidget(btnSairImp);
    painelImpressao->hide();
    v->addWidget(painelImpressao);
    auto *hb = new QHBoxLayout;
    btnNovo = botao(QStringLiteral("F2 | Novo"), this);
    btnAlterar = botao(QStringLiteral("F3 | Alterar"), this);
    btnView = botao(QStringLiteral("F4 | Visualizar"), this);
    btnAtualizar = botao(QStringLiteral("F5 | Atualizar"), this);
    btnImp = botao(QStringLiteral("F7 | Imprimir"), this);
    auto *btnFechar = botao(QStringLiteral("Fechar"), this);
    for (auto *b : {btnNovo, btnAlterar, btnView, btnAtualizar, btnImp})
        hb->addWidget(b);
    hb->addStretch();
    hb->addWidget(btnFechar);
    v->addLayout(hb);

    // Rights: Novo and Alterar only with the user's INCLUIR and EDITAR.
    try {
        // The rights are looked up under d_.aMenu, or under a fixed menu name when that is empty.
        // Visibility carries the result: Novo and Alterar test isVisible, so F2, F3 and the double
        // click obey it too.
        const TDireitosTela direitos = LerDireitosTela(d_, d_.aMenu.isEmpty() ? QStringLiteral("MnDevolucaodeVenda") : d_.aMenu, objectName());
        btnNovo->setVisible(direitos.incluir);
        btnAlterar->setVisible(direitos.editar);
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Devolucao"), QStringLiteral("direitos da tela"), QString::fromUtf8(e.what()));
    }

    connect(abas, &QTabBar::currentChanged, this, [this](int) { FiltrarDevolucoes(); });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmDevolucao::TituloClicado);
    // Text the column does not accept is replaced by its accepted part. setText raises this signal
    // again and that inner call does the filtering, so the outer one returns to avoid a second
    // query.
    connect(edtLoc, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString aceito = TextoAceitoNaBusca(colunaBusca, t);
        if (aceito != t) {
            edtLoc->setText(aceito);
            return;
        }
        FiltrarDevolucoes();
    });
    connect(btnFiltrar, &QPushButton::clicked, this, [this] {
        FiltrarDevolucoes();
        edtLoc->setFocus();
    });
    connect(btnNovo, &QPushButton::clicked, this, &TfrmDevolucao::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmDevolucao::Alterar);
    connect(btnView, &QPushButton::clicked, this, &TfrmDevolucao::Visualizar);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmDevolucao::FiltrarDevolucoes);
    connect(btnImp, &QPushButton::clicked, this, [this] { painelImpressao->show(); });
    connect(btnVis, &QPushButton::clicked, this, [this] { Imprimir(true); });
    connect(btnBob, &QPushButton::clicked, this, [this] { Imprimir(false); });
    connect(btnSairImp, &QPushButton::clicked, painelImpressao, &QWidget::hide);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
    connect(grade, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            Alterar();
    });
    connect(grade, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu m(this);
        m.addAction(QStringLiteral("Estornar / Cancelar Devolução"), this, &TfrmDevolucao::Estornar);
        m.addAction(QStringLiteral("Abrir NF-e de Devolução"), this, &TfrmDevolucao::AbrirNFe);
        m.addAction(QStringLiteral("Gerar NF-e de Devolução (finalizada sem nota)"), this, &TfrmDevolucao::GerarNFe);
        m.exec(grade->viewport()->mapToGlobal(p));
    });
    edtLoc->installEventFilter(this);
    const QDate hoje = QDate::currentDate();
    // The period starts as the current month up to today. The date fields have no change handler,
    // so a new period counts from the next refresh.
    edtInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    edtFim->setDate(hoje);
}

namespace {
// Field names by grid column. Position links this array to the widths in showEvent, the titles in
// TituloClicado and TFiltroDevolucao::coluna, so a column can be added or moved only in all of
// them together.
const char *const kCamposLista[] = {"CODIGO", "FK_VENDA", "DATA", "RAZAO", "VENDEDOR", "TIPO_DEVOLUCAO", "TOTAL"};
}

// The first show sets the column widths and runs the first query; later shows leave both alone.
// Each column gets a share of the window width: at 1000 pixels CODIGO takes 6.3 percent, 63
// pixels, and RAZAO 250. d_.vForm is set on each show, not just the first.
void TfrmDevolucao::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!iniciado_) {
        iniciado_ = true;
        const int w = width() > 0 ? width() : 1200;
        const double pct[] = {6.3, 8.2, 8.2, 25, 15, 13, 8};
        for (int i = 0; i < 7; ++i)
            grade->Coluna(QLatin1String(kCamposLista[i]))->PorLargura(int(w * pct[i] / 100.0 + 0.5));
        // -1 matches no column, so TituloClicado(0) counts as a first click and sorts ascending;
        // with 0 already in place it would count as a repeated click and flip the order.
        colunaBusca = -1;
        TituloClicado(0);
    }
    d_.vForm = this;
}

// Makes a column the one to sort and search by. A first click sorts ascending and a repeated click
// flips the order, so three clicks in a row on Data give ascending, descending, ascending. Columns
// outside 0 to 6 are ignored, as the name and title lists hold seven entries.
void TfrmDevolucao::TituloClicado(int coluna)
{
    if (coluna < 0 || coluna > 6)
        return;
    // Must be worked out before colunaBusca takes the new column, or the comparison would be true
    // each time.
    descendente = coluna == colunaBusca && !descendente;
    colunaBusca = coluna;
    static const QStringList titulos{QStringLiteral("Código"), QStringLiteral("NºVenda"), QStringLiteral("Data"), QStringLiteral("Cliente"),
                                     QStringLiteral("Vendedor"), QStringLiteral("Tipo"), QStringLiteral("Total")};
    for (int i = 0; i < 7; ++i)
        grade->Coluna(QLatin1String(kCamposLista[i]))->PorTitulo(i == coluna ? QStringLiteral(">>") + titulos[i] : titulos[i]);
    grade->horizontalHeader()->viewport()->update();
    lblBusca->setText(QStringLiteral("Localizar <<%1>>").arg(titulos[coluna]));
    // The search text is cleared with its signals held back, so that the call at the end runs the
    // only query.
    edtLoc->blockSignals(true);
    edtLoc->clear();
    edtLoc->blockSignals(false);
    edtLoc->setFocus();
    FiltrarDevolucoes();
}

// Runs the list and its total with the same filter, built from the screen, so the sum covers the
// rows the filter describes and not just those loaded. Tabs, column titles, search text, refresh
// keys and the return from the entry form all end here.
void TfrmDevolucao::FiltrarDevolucoes()
{
    TFiltroDevolucao f;
    f.coluna = qMax(0, colunaBusca);
    f.descendente = descendente;
    f.texto = edtLoc->text();
    f.inicio = edtInicio->date();
    f.fim = edtFim->date();
    f.aba = abas->currentIndex() == 1 ? TAbaDevolucao::Aberta : abas->currentIndex() == 2 ? TAbaDevolucao::Fechada : TAbaDevolucao::Todas;
    f.empresa = d_.idEmpresa;
    f.porParte = PesquisaPorParte(d_);
    // Read before setQuery, which replaces the rows the current index points to.
    const int atual = CodigoAtual();
    // The first page at once; the grid asks for the next ones as it scrolls.
    const TConsultaMontada m = MontarFiltroDevolucoes(f);
    modelo->setQuery(m.sql, m.parametros);
    // The model joins the grid only after its first query. Until then CodigoAtual and
    // SituacaoAtual find no model and answer as for no selection.
    if (!grade->model())
        grade->setModel(modelo);
    // The row that was current is looked for by its code among the loaded rows and selected again;
    // when it is not among them, the first row is taken.
    int manter = -1;
    for (int r = 0; r < modelo->rowCount() && manter < 0; ++r)
        if (modelo->value(r, QStringLiteral("CODIGO")).toInt() == atual)
            manter = r;
    if (modelo->rowCount() > 0)
        grade->selectRow(manter >= 0 ? manter : 0);
    Decimal total;
    const TConsultaMontada t = MontarTotalDevolucoes(f);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(t.sql, t.parametros);
    // SUM over no rows is null, and the total then stays 0.
    if (q.next() && !q.field(1).isNull())
        total = q.field(1).asDecimal();
    q.close();
    lblTotal->setText(QStringLiteral("TOTAL DE DEVOLUÇÕES |  R$ ") + FormatarValorDevolucao(total));
}

// 0 means no current row, so callers test for a code above 0 before doing anything.
int TfrmDevolucao::CodigoAtual() const
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() && grade->model() ? modelo->value(i.row(), QStringLiteral("CODIGO")).toInt() : 0;
}

QString TfrmDevolucao::SituacaoAtual() const
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() && grade->model() ? modelo->value(i.row(), QStringLiteral("SITUACAO")).toString().trimmed() : QString();
}

// Opens the entry form over the list and waits until it closes. Abrir is inside the try because it
// may already write a new return. The list is refreshed whatever happened, since rows may have
// been stored even when the user just left the form.
void TfrmDevolucao::abrirCadastro(int codigo, TfrmCadDevolucao::TModo modo)
{
    TfrmCadDevolucao f(d_, this);
    try {
        f.Abrir(codigo, modo);
        f.exec();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    FiltrarDevolucoes();
}

// A hidden button means the user lacks the right, and F2 would otherwise get past it. The code -1
// makes Abrir create a new return.
void TfrmDevolucao::Novo()
{
    if (!btnNovo->isVisible())
        return;
    btnNovo->setEnabled(false);
    abrirCadastro(-1, TfrmCadDevolucao::TModo::Novo);
    btnNovo->setEnabled(true);
}

// Serves the button, F3 and the double click. Only a return that is neither finished nor cancelled
// reaches the form in edit mode; for the other two a message is shown, and Visualizar is the way
// to see them.
void TfrmDevolucao::Alterar()
{
    if (!btnAlterar->isVisible() || CodigoAtual() <= 0)
        return;
    // Finished and cancelled returns open read-only.
    const QString s = SituacaoAtual();
    if (s == QLatin1String("F") || s == QLatin1String("C")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), s == QLatin1String("F") ? QStringLiteral("Devolução FINALIZADA não pode ser alterada!")
                                                                          : QStringLiteral("Devolução CANCELADA não pode ser alterada!"));
        return;
    }
    btnAlterar->setEnabled(false);
    abrirCadastro(CodigoAtual(), TfrmCadDevolucao::TModo::Alterar);
    btnAlterar->setEnabled(true);
}

void TfrmDevolucao::Visualizar()
{
    if (CodigoAtual() <= 0)
        return;
    btnView->setEnabled(false);
    abrirCadastro(CodigoAtual(), TfrmCadDevolucao::TModo::Visualizar);
    btnView->setEnabled(true);
}

// Previews the printed return in A4 or, when a4 is false, in the 80 mm layout. Only finished
// returns are printed, judged by the state in the grid row.
void TfrmDevolucao::Imprimir(bool a4)
{
    if (CodigoAtual() <= 0)
        return;
    if (SituacaoAtual() != QLatin1String("F")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Só é permitido a impressão de Devolução Fechada!"));
        return;
    }
    btnImp->setEnabled(false);
    try {
        MontarRelDevolucao(d_, CodigoAtual(), a4).visualizar(this, QStringLiteral("Devolução %1").arg(CodigoAtual()));
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    btnImp->setEnabled(true);
}

// Reverses a return after a confirmation and, for a user who is not a supervisor, an
// authorisation. The confirmation comes first, so no supervisor is called for a request the user
// then drops. On failure the list is left as it was; on success the controller's text is added to
// the message.
void TfrmDevolucao::Estornar()
{
    const int cod = CodigoAtual();
    if (cod <= 0)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("ESTORNAR / CANCELAR a devolução nº %1?").arg(cod) + QStringLiteral("\r\n")
                                 + QStringLiteral("Estoque e financeiro serão revertidos. NF-e AUTORIZADA precisa ser cancelada antes na tela de Consulta NFe.")))
        return;
    // The flag starts true, which lets a supervisor through, and takes the dialog's answer for
    // anyone else, so a value left by an earlier request does not count.
    d_.vAutorizar = true;
    if (!d_.eSupervisor)
        d_.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Estornar uma devolução de venda já finalizada."));
    if (!d_.vAutorizar)
        return;
    try {
        TDevolucaoController ctl(d_);
        const QString s = ctl.CancelarDevolucaoVenda(cod);
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução cancelada/estornada com sucesso!") + s);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    FiltrarDevolucoes();
}

// Opens the NF-e linked to the current return. The link is read from the table and not from the
// grid, so a note created after the last refresh is found. COALESCE turns an unlinked return into
// 0, which ends in the warning.
void TfrmDevolucao::AbrirNFe()
{
    const int cod = CodigoAtual();
    if (cod <= 0)
        return;
    const int nfe = d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(FK_NFE, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"), {{"D", cod}}).toInt();
    d_.Conexao.commit();
    if (nfe <= 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Esta devolução não possui NF-e vinculada."));
        return;
    }
    AbrirNFeDevolucao(d_, nfe, this);
    FiltrarDevolucoes();
}

// Creates the NF-e for a return that was finished without one. The conditions are left to the
// controller, whose refusal arrives as an exception.
void TfrmDevolucao::GerarNFe()
{
    const int cod = CodigoAtual();
    if (cod <= 0)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("NF-e de Devolução"),
                             QStringLiteral("Gerar agora a NF-e de DEVOLUÇÃO (finalidade 4) da devolução Nº %1, espelhando o documento fiscal da venda de origem?")
                                 .arg(cod)))
        return;
    TResultadoDevolucao r;
    try {
        TDevolucaoController ctl(d_);
        r = ctl.EmitirNFeDevolucaoVenda(cod);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("NF-e gerada com sucesso!") + r.Resumo);
    FiltrarDevolucoes();
    // AbrirNFe works on the current row. The refresh just above selects the same return again when
    // it is still among the loaded rows, which is what ties the note opened to the one just
    // created.
    if (TDialogo::Confirmar(QStringLiteral("NF-e de Devolução"), QStringLiteral("Abrir a NF-e Nº %1 agora para conferir e TRANSMITIR?").arg(r.NumeroNFe)))
        AbrirNFe();
}

// Moves the grid selection while the focus stays in the search field. With no current row, Down
// gives -1 + 1 = 0, the first row; Up on row 0 gives -1 and is dropped. Both keys are consumed
// even at the ends.
bool TfrmDevolucao::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLoc && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            const int r = (grade->currentIndex().isValid() ? grade->currentIndex().row() : -1) + (k->key() == Qt::Key_Down ? 1 : -1);
            if (r >= 0 && r < modelo->rowCount())
                grade->selectRow(r);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void TfrmDevolucao::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Visualizar(); return;
    case Qt::Key_F5: FiltrarDevolucoes(); return;
    case Qt::Key_F7: painelImpressao->show(); return;
    case Qt::Key_F8:
        FiltrarDevolucoes();
        edtLoc->setFocus();
        return;
    case Qt::Key_F12: edtInicio->setFocus(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: focusNextChild(); return;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

// ============================================================================================
// Reports

TfrmRelDevolucao::TfrmRelDevolucao(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setWindowTitle(QStringLiteral("Relatórios de Devolução"));
    auto *v = new QVBoxLayout(this);
    auto *h = new QHBoxLayout;
    h->addWidget(new QLabel(QStringLiteral("Período:"), this));
    edtInicio = new QDateEdit(this);
    edtInicio->setCalendarPopup(true);
    edtInicio->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtFim = new QDateEdit(this);
    edtFim->setCalendarPopup(true);
    edtFim->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    h->addWidget(edtInicio);
    h->addWidget(new QLabel(QStringLiteral("até"), this));
    h->addWidget(edtFim);
    h->addWidget(new QLabel(QStringLiteral("(Créditos e Avariado: posição atual)"), this));
    h->addStretch();
    v->addLayout(h);
    // Order matters: a button's position is the number given to Gerar, which indexes the titles,
    // the empty messages and the switch there. Numbers 0 and 1 use the period, 2 and 3 the current
    // position.
    const std::pair<const char *, const char *> botoes[] = {
        {"Devoluções de Venda no Período", "Cliente, destino, situação, NF-e e quem finalizou."},
        {"Taxa de Devolução por Produto", "% devolvido sobre o vendido no período."},
        {"Créditos de Clientes em Aberto", "Saldo de haver disponível por cliente."},
        {"Estoque Avariado (com custo)", "Qtd. avariada e custo parado no estoque."}};
    int i = 0;
    for (const auto &[b, t] : botoes) {
        auto *hb = new QHBoxLayout;
        auto *btn = botao(QString::fromUtf8(b), this);
        btn->setMinimumWidth(260);
        hb->addWidget(btn);
        hb->addWidget(new QLabel(QString::fromUtf8(t), this), 1);
        v->addLayout(hb);
        const int rel = i++;
        connect(btn, &QPushButton::clicked, this, [this, rel] { Gerar(rel); });
    }
    const QDate hoje = QDate::currentDate();
    edtInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    edtFim->setDate(hoje);
}

// Builds one of four reports and opens it only if the builder answers that it has rows; otherwise
// the report's own message is shown. The period is checked for reports 0 and 1 alone, as the other
// two ignore the dates.
void TfrmRelDevolucao::Gerar(int relatorio)
{
    const QDate ini = edtInicio->date(), fim = edtFim->date();
    if (relatorio < 2 && !PeriodoValido(ini, fim)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Período inválido: a data final é menor que a inicial."));
        return;
    }
    static const char *titulos[] = {"Devoluções de Venda no Período", "Taxa de Devolução por Produto", "Créditos de Clientes em Aberto",
                                    "Estoque Avariado"};
    const QString sub = relatorio == 0   ? TextoPeriodo(ini, fim)
                        : relatorio == 1 ? TextoPeriodo(ini, fim) + QStringLiteral(" (vendas finalizadas x devoluções ativas/finalizadas)")
                        : relatorio == 2 ? QStringLiteral("Posição atual (independe do período)")
                                         : QStringLiteral("Posição atual - custo pelo preço de custo do cadastro");
    static const char *vazios[] = {"Nenhuma devolução de venda no período informado.", "Nenhuma devolução no período informado.",
                                   "Nenhum cliente com crédito em aberto.", "Nenhum produto com saldo no estoque avariado."};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TRelatorioHtml r(QString::fromUtf8(titulos[relatorio]), sub);
        bool tem = false;
        switch (relatorio) {
        case 0: tem = RelatorioDevolucoesPeriodo(d_, r, ini, fim); break;
        case 1: tem = RelatorioTaxaDevolucao(d_, r, ini, fim); break;
        case 2: tem = RelatorioCreditosAbertos(d_, r); break;
        default: tem = RelatorioEstoqueAvariado(d_, r); break;
        }
        // Restored before the report or a message opens, so neither appears under the wait cursor.
        // The catch does the same for a failure while building.
        QApplication::restoreOverrideCursor();
        if (tem)
            r.Abrir();
        else
            TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(vazios[relatorio]));
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmRelDevolucao::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ============================================================================================
// Quick return at the checkout

TfrmDevolucaoVuk::TfrmDevolucaoVuk(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados), regra_(dados)
{
    setWindowTitle(QStringLiteral("Devolução Rápida - VUK"));
    resize(960, 600);
    auto *v = new QVBoxLayout(this);
    auto *h = new QHBoxLayout;
    h->addWidget(new QLabel(QStringLiteral("Cupom / Venda / CPF:"), this));
    edtBusca = new QLineEdit(this);
    edtBusca->setToolTip(QStringLiteral("Chave do QR (44 díg.) e CPF (11 díg.) são reconhecidos automáticos"));
    edtBusca->setPlaceholderText(QStringLiteral("Chave do QR (44 díg.) e CPF (11 díg.) são reconhecidos automáticos"));
    h->addWidget(edtBusca, 1);
    auto *btnLoc = botao(QStringLiteral("Localizar (Enter)"), this);
    h->addWidget(btnLoc);
    auto *grupoNum = new QGroupBox(QStringLiteral(" O número digitado é de: "), this);
    auto *hn = new QHBoxLayout(grupoNum);
    rbVenda = new QRadioButton(QStringLiteral("Venda"), grupoNum);
    rbNFCe = new QRadioButton(QStringLiteral("NFC-e"), grupoNum);
    rbVenda->setChecked(true);
    hn->addWidget(rbVenda);
    hn->addWidget(rbNFCe);
    h->addWidget(grupoNum);
    v->addLayout(h);
    lblVenda = new QLabel(this);
    v->addWidget(lblVenda);
    grade = novaGrade({QStringLiteral("Cód."), QStringLiteral("Produto"), QStringLiteral("Saldo"), QStringLiteral("Qtd. Devolver"),
                       QStringLiteral("Retorno"), QStringLiteral("Preço R$"), QStringLiteral("Total R$")},
                      this);
    grade->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grade->setColumnWidth(1, 300);
    v->addWidget(grade, 1);
    painelCpf = new QFrame(this);
    painelCpf->setFrameShape(QFrame::StyledPanel);
    auto *vc = new QVBoxLayout(painelCpf);
    vc->addWidget(new QLabel(QStringLiteral("Vendas encontradas para o CPF - duplo clique escolhe (ESC volta)"), painelCpf));
    gradeCpf = novaGrade({QStringLiteral("Venda Nº"), QStringLiteral("Data"), QStringLiteral("Cliente"), QStringLiteral("Total R$")}, painelCpf);
    vc->addWidget(gradeCpf);
    painelCpf->hide();
    v->addWidget(painelCpf);
    auto *grupo = new QGroupBox(QStringLiteral(" Destino do valor devolvido "), this);
    auto *hg = new QHBoxLayout(grupo);
    rbTroca = new QRadioButton(QStringLiteral("TROCA MERCADORIA"), grupo);
    rbDinheiro = new QRadioButton(QStringLiteral("DINHEIRO (supervisor)"), grupo);
    rbCredito = new QRadioButton(QStringLiteral("GERA CRÉDITO"), grupo);
    rbTroca->setChecked(true);
    hg->addWidget(rbTroca);
    hg->addWidget(rbDinheiro);
    hg->addWidget(rbCredito);
    v->addWidget(grupo);
    chkNFe = new QCheckBox(QStringLiteral("Emitir NF-e de devolução agora"), this);
    // CarregarVenda turns this on only when the sale has an authorised fiscal document; Finalizar
    // tests both the enabled state and the check.
    chkNFe->setEnabled(false);
    v->addWidget(chkNFe);
    auto *hb = new QHBoxLayout;
    lblTotal = new QLabel(QStringLiteral("Total a devolver: R$ 0,00"), this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    hb->addWidget(lblTotal);
    hb->addStretch();
    btnIdentificar = botao(QStringLiteral("F8 | Identificar Cliente"), this);
    btnFinalizar = botao(QStringLiteral("F10 | Finalizar"), this);
    auto *btnCancelar = botao(QStringLiteral("ESC | Cancelar"), this);
    btnIdentificar->setEnabled(false);
    btnFinalizar->setEnabled(false);
    hb->addWidget(btnIdentificar);
    hb->addWidget(btnFinalizar);
    hb->addWidget(btnCancelar);
    v->addLayout(hb);
    grade->installEventFilter(this);
    gradeCpf->installEventFilter(this);
    connect(edtBusca, &QLineEdit::returnPressed, this, &TfrmDevolucaoVuk::Localizar);
    connect(btnLoc, &QPushButton::clicked, this, &TfrmDevolucaoVuk::Localizar);
    connect(btnIdentificar, &QPushButton::clicked, this, &TfrmDevolucaoVuk::Identificar);
    connect(btnFinalizar, &QPushButton::clicked, this, &TfrmDevolucaoVuk::Finalizar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(gradeCpf, &TGradeItens::cellDoubleClicked, this, [this](int r, int) {
        if (r >= 0 && r < int(vendasCpf_.size())) {
            painelCpf->hide();
            CarregarVenda(vendasCpf_[size_t(r)]);
        }
    });
    // Column 3 is the quantity to return. The row is written as soon as the cell changes, and a
    // refusal comes back as text. The reload follows in either case, restoring the stored quantity
    // after a refusal and refreshing the totals after a success; it is queued because it replaces
    // the item whose signal is running.
    connect(grade, &TGradeItens::itemChanged, this, [this](QStandardItem *i) {
        if (carregando_ || i->column() != 3 || i->row() >= int(linhas_.size()))
            return;
        const auto q = lerDecimal(i->text());
        auto *cb = qobject_cast<QComboBox *>(grade->cellWidget(i->row(), 4));
        const QString erro = q ? regra_.GravarLinha(linhas_[size_t(i->row())], *q, cb ? cb->currentText() : QString())
                               : QStringLiteral("Quantidade inválida.");
        if (!erro.isEmpty())
            TDialogo::Erro(QStringLiteral("Atenção"), erro);
        QMetaObject::invokeMethod(this, [this] { recarregar(); }, Qt::QueuedConnection);
    });
    edtBusca->setFocus();
}

// Covers a form destroyed without passing through done or closeEvent. After either of them
// FDevolucao is 0 and the call deletes nothing.
TfrmDevolucaoVuk::~TfrmDevolucaoVuk() { descartar(); }

// Can be called more than once: the code is reset to 0, so only the first call deletes. A finished
// return is left in the database and just forgotten here.
void TfrmDevolucaoVuk::descartar()
{
    if (FDevolucao > 0 && !FFinalizada)
        regra_.Descartar(FDevolucao);
    FDevolucao = 0;
}

void TfrmDevolucaoVuk::done(int r)
{
    // Closed without finishing (any way, the title bar too): the open return goes.
    descartar();
    QDialog::done(r);
}

void TfrmDevolucaoVuk::closeEvent(QCloseEvent *e)
{
    descartar();
    QDialog::closeEvent(e);
}

// Turns what was scanned or typed into a sale. ClassificarEntrada gets the text as typed and
// chooses the path, while the lookups use dig. The key, number and refusal paths hide the CPF
// panel, so an old list does not stay beside another sale; the CPF path fills it and lets the user
// pick.
void TfrmDevolucaoVuk::Localizar()
{
    const QString texto = edtBusca->text().trimmed();
    const QString dig = SoDigitos(texto);
    switch (ClassificarEntrada(texto)) {
    case TTipoEntradaRapida::Vazia:
        TDialogo::Avisar(QStringLiteral("Falta preencher"),
                         QStringLiteral("Bipe a chave da NFC-e do cupom, digite o número da venda ou o CPF do cliente."));
        return;
    case TTipoEntradaRapida::Chave: {
        painelCpf->hide();
        const int v = regra_.VendaDaChave(dig);
        if (v > 0)
            CarregarVenda(v);
        else
            TDialogo::Informar(QStringLiteral("Nada encontrado"),
                               QStringLiteral("Chave não localizada nas NFC-e deste banco. Use o número da venda ou o CPF."));
        return;
    }
    case TTipoEntradaRapida::Cpf: {
        const auto vendas = regra_.VendasDoCpf(dig);
        // Emptied before the result is looked at, so no sale of an earlier CPF can be picked by
        // its row. Below, row i of the grid is filled together with vendasCpf_[i].
        vendasCpf_.clear();
        if (vendas.empty()) {
            painelCpf->hide();
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhuma venda finalizada encontrada para este CPF."));
            return;
        }
        gradeCpf->setRowCount(int(vendas.size()));
        for (int i = 0; i < int(vendas.size()); ++i) {
            const auto &x = vendas[size_t(i)];
            vendasCpf_.push_back(x.venda);
            gradeCpf->setItem(i, 0, celula(QString::number(x.venda), true));
            gradeCpf->setItem(i, 1, celula(x.data.toString(QStringLiteral("dd/MM/yyyy"))));
            gradeCpf->setItem(i, 2, celula(x.razao));
            gradeCpf->setItem(i, 3, celula(FormatarValorDevolucao(x.total), true));
        }
        painelCpf->show();
        painelCpf->raise();
        gradeCpf->setFocus();
        gradeCpf->selectRow(0);
        return;
    }
    case TTipoEntradaRapida::Invalida:
        painelCpf->hide();
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Entrada não reconhecida: use a chave (44 dígitos), o número da venda ou o CPF (11 dígitos)."));
        return;
    case TTipoEntradaRapida::Numero: {
        painelCpf->hide();
        // toInt gives 0 for a number too large for an int, which the NFC-e path refuses below.
        const int n = dig.toInt();
        // A bare number can be a sale or an NFC-e; the radio button decides. The NFC-e number is
        // first translated into its sale, since loading works with sale numbers.
        if (rbNFCe->isChecked()) {
            if (n <= 0) {
                TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Número de NFC-e inválido."));
                return;
            }
            const int v = regra_.VendaDaNFCe(n);
            if (v > 0)
                CarregarVenda(v);
            else
                TDialogo::Informar(QStringLiteral("Nada encontrado"),
                                   QStringLiteral("NFC-e Nº %1 não encontrada (autorizada) nesta empresa. Confira o número no cupom ou busque pelo "
                                                  "número da venda.")
                                       .arg(n));
            return;
        }
        CarregarVenda(n);
        return;
    }
    }
}

// Creates the open return for a sale and shows it. The form's fields are set only after a load
// without refusal or error. From here until Finalizar succeeds the return is in the database as an
// open one, and descartar removes it if the form is left.
void TfrmDevolucaoVuk::CarregarVenda(int venda)
{
    TDevolucaoRapida::TCarga c;
    // A sale already loaded and not finished goes before another one comes in; the refusals of
    // the new sale are known before anything is written.
    try {
        if (FDevolucao > 0 && !FFinalizada)
            descartar();
        c = regra_.Carregar(venda);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    if (!c.erro.isEmpty()) {
        if (c.erroTitulo == QLatin1String("Nada encontrado"))
            TDialogo::Informar(c.erroTitulo, c.erro);
        else
            TDialogo::Avisar(c.erroTitulo, c.erro);
        return;
    }
    FVenda = venda;
    FDevolucao = c.devolucao;
    FFinalizada = false;
    FClienteAtual = c.cliente;
    FNomeCliente = c.razao;
    FCpfNota = c.cpfNota;
    FInfoVenda = c.info;
    // The box starts unchecked for each sale, so a choice made for an earlier one does not carry
    // over, and it can be ticked only when this sale has an authorised document.
    FTemDoc = TDevolucaoController::VendaTemDocFiscal(d_, venda, FModelo, FChave);
    chkNFe->setEnabled(FTemDoc);
    chkNFe->setChecked(false);
    chkNFe->setText(FTemDoc ? QStringLiteral("Emitir NF-e de devolução agora (%1 autorizada na venda; desmarcado, o escritório emite depois)").arg(FModelo)
                            : QStringLiteral("Venda sem documento fiscal autorizado - NF-e de devolução indisponível"));
    atualizarRotulo();
    btnIdentificar->setEnabled(true);
    btnFinalizar->setEnabled(true);
    recarregar();
    grade->setFocus();
    if (grade->rowCount() > 0)
        grade->setCurrentCell(0, 3);
}

// Shows the sale and its customer. The default customer, or none at all, adds the F8 hint and the
// red style; otherwise the style is cleared, as the same label is reused after an identification.
void TfrmDevolucaoVuk::atualizarRotulo()
{
    TEntradaDevolucao e(d_);
    QString t = FInfoVenda + QStringLiteral("  |  Cliente: ") + FNomeCliente;
    if (FClienteAtual == e.ClientePadrao() || FClienteAtual <= 0) {
        t += QStringLiteral("  [NÃO IDENTIFICADO - F8]");
        lblVenda->setStyleSheet(QStringLiteral("color: darkred; font-weight: bold;"));
    } else {
        lblVenda->setStyleSheet(QString());
    }
    lblVenda->setText(t);
}

// Rebuilds the grid from the stored rows. Sorted by code, they keep their places from one reload
// to the next, so they do not jump after an edit. linhas_ collects the row codes in that same
// order, which is how the signal handlers get from a grid row to the stored one.
void TfrmDevolucaoVuk::recarregar()
{
    carregando_ = true;
    linhas_.clear();
    grade->setRowCount(0);
    if (FDevolucao > 0) {
        TEntradaDevolucao e(d_);
        auto ls = e.Linhas(FDevolucao);
        std::sort(ls.begin(), ls.end(), [](const TLinhaDevolucao &a, const TLinhaDevolucao &b) { return a.codigo < b.codigo; });
        grade->setRowCount(int(ls.size()));
        for (int i = 0; i < int(ls.size()); ++i) {
            const auto &l = ls[size_t(i)];
            linhas_.push_back(l.codigo);
            grade->setItem(i, 0, celula(QString::number(l.produto), true));
            grade->setItem(i, 1, celula(l.descricao));
            // The Saldo column is fed from qtdVendida, the same field the entry form shows as
            // Qtd.Vendida.
            grade->setItem(i, 2, celula(qtdTexto(l.qtdVendida), true));
            grade->setItem(i, 3, celula(qtdTexto(l.qtd), true, true));
            auto *cb = new QComboBox(grade);
            cb->addItems(statusRetorno());
            cb->setCurrentText(l.status.isEmpty() ? QStringLiteral("REVENDA") : l.status);
            const int linha = i;
            // A new destination is written together with the quantity in the cell, as GravarLinha
            // takes both. Unlike a quantity edit, it asks for no reload.
            connect(cb, &QComboBox::currentTextChanged, this, [this, linha](const QString &s) {
                if (carregando_ || linha >= int(linhas_.size()))
                    return;
                const auto q = lerDecimal(grade->item(linha, 3)->text());
                regra_.GravarLinha(linhas_[size_t(linha)], q ? *q : Decimal(), s);
            });
            grade->setCellWidget(i, 4, cb);
            grade->setItem(i, 5, celula(FormatarValorDevolucao(l.preco), true));
            grade->setItem(i, 6, celula(FormatarValorDevolucao(l.total), true));
        }
    }
    // The total is asked of the rules and not added up from the grid, so it comes from the same
    // source Finalizar checks.
    lblTotal->setText(QStringLiteral("Total a devolver: R$ ") + FormatarValorDevolucao(regra_.Total(FDevolucao)));
    carregando_ = false;
}

// The new customer goes to the open return at once and to the form's own fields, which Finalizar
// and the label read. A cancelled dialog changes neither.
void TfrmDevolucaoVuk::Identificar()
{
    if (FDevolucao <= 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Localize a venda primeiro."));
        return;
    }
    int cliente = 0;
    QString nome;
    if (!TfrmIdentificaCliente::Executar(d_, FCpfNota, cliente, nome, this))
        return;
    regra_.DefinirCliente(FDevolucao, cliente);
    FClienteAtual = cliente;
    FNomeCliente = nome;
    atualizarRotulo();
}

// Finishes the quick return: a stored total above zero, the destination from the radio buttons,
// permission or customer where the destination needs it, confirmation, then the controller.
// Stopping at a check keeps the return open and the form in place, so the user can adjust it and
// press F10 again.
void TfrmDevolucaoVuk::Finalizar()
{
    if (FDevolucao <= 0)
        return;
    // A cell editor or combo is a child of the viewport. Giving the focus to the grid ends an open
    // edit and writes its quantity, so the total read next includes it. F10 needs this, as a key
    // does not move the focus by itself.
    if (QWidget *f = QApplication::focusWidget(); f && f->parentWidget() == grade->viewport())
        grade->setFocus();
    const Decimal total = regra_.Total(FDevolucao);
    if (total <= Decimal()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a quantidade a devolver em ao menos um item."));
        return;
    }
    TDestinoFinanceiroDevolucao destino = TDestinoFinanceiroDevolucao::dfTrocaMercadoria;
    if (rbDinheiro->isChecked())
        destino = TDestinoFinanceiroDevolucao::dfDevolveDinheiro;
    else if (rbCredito->isChecked())
        destino = TDestinoFinanceiroDevolucao::dfGeraCredito;
    // Cash needs a supervisor. As in the list's cancellation, vAutorizar is true for a supervisor
    // and otherwise takes the dialog's answer.
    if (destino == TDestinoFinanceiroDevolucao::dfDevolveDinheiro) {
        d_.vAutorizar = true;
        if (!d_.eSupervisor)
            d_.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Devolver ao cliente em DINHEIRO, pelo caixa."));
        if (!d_.vAutorizar)
            return;
    }
    TEntradaDevolucao ent(d_);
    // Credit must belong to an identified customer. The dialog is offered once and the customer
    // tested again, because cancelling it leaves FClienteAtual as it was.
    if (destino == TDestinoFinanceiroDevolucao::dfGeraCredito && !ent.ClienteIdentificado(FClienteAtual)) {
        Identificar();
        if (!ent.ClienteIdentificado(FClienteAtual))
            return;
    }
    const QString tipo = TextoDoDestino(destino);
    if (!TDialogo::Confirmar(QStringLiteral("Devolução"),
                             QStringLiteral("FINALIZAR a devolução de R$ %1 (%2)?").arg(FormatarValorDevolucao(total), tipo)))
        return;
    btnFinalizar->setEnabled(false);
    TResultadoDevolucao r;
    try {
        // The type and total go to the open return before the controller finishes it. A failure in
        // either step leaves FFinalizada false, so leaving the form still discards the return.
        regra_.DefinirTipo(FDevolucao, tipo, total);
        TDevolucaoController ctl(d_);
        r = ctl.FinalizarDevolucaoVenda(FDevolucao, destino, chkNFe->isEnabled() && chkNFe->isChecked());
    } catch (const std::exception &e) {
        btnFinalizar->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btnFinalizar->setEnabled(true);
    // Set right after success and before any dialog: from now on descartar must not delete the
    // return, and accept leads to it through done.
    FFinalizada = true;
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolução finalizada com sucesso!") + r.Resumo);
    try {
        comprovante(d_, FDevolucao, r, true);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    if (r.CodigoNFe > 0
        && TDialogo::Confirmar(QStringLiteral("NF-e de Devolução"),
                               QStringLiteral("Abrir a NF-e de devolução Nº %1 agora para conferir e TRANSMITIR?").arg(r.NumeroNFe)))
        AbrirNFeDevolucao(d_, r.CodigoNFe, this);
    accept();
}

bool TfrmDevolucaoVuk::eventFilter(QObject *o, QEvent *e)
{
    // The item grid keeps Esc for itself: outside an edit it closes the form as elsewhere.
    if ((o == grade || o == gradeCpf) && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_F8 || k->key() == Qt::Key_F10) {
            // Calling the form's handler directly and returning true keeps the view from using the
            // key as well. During an edit the key goes to the editor and not to the grid, so it
            // does not pass here.
            keyPressEvent(k);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Esc works from the inside out: with the focus on a widget inside the item grid it reloads the
// stored rows, with the CPF list open it hides the list, and otherwise it rejects the form, which
// discards the open return. Return picks a sale only while the CPF grid has the focus.
void TfrmDevolucaoVuk::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        if (QWidget *f = QApplication::focusWidget(); f && f->parentWidget() == grade->viewport()) {
            recarregar();
            return;
        }
        if (painelCpf->isVisible()) {
            painelCpf->hide();
            edtBusca->setFocus();
            return;
        }
        reject();
        return;
    case Qt::Key_F8:
        Identificar();
        return;
    case Qt::Key_F10:
        Finalizar();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (gradeCpf->hasFocus() && painelCpf->isVisible()) {
            const int r = gradeCpf->currentRow();
            if (r >= 0 && r < int(vendasCpf_.size())) {
                painelCpf->hide();
                CarregarVenda(vendasCpf_[size_t(r)]);
            }
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

// ============================================================================================
// Sale finder by product

TfrmTrocaVuk::TfrmTrocaVuk(TDados &dados, TfrmCadDevolucao *entrada, QWidget *parent) : QDialog(parent), d_(dados), entrada_(entrada)
{
    setWindowTitle(QStringLiteral("Troca"));
    resize(900, 560);
    auto *v = new QVBoxLayout(this);
    auto *grupo = new QGroupBox(QStringLiteral("F12  Código | Código de Barras | Descrição | Referência"), this);
    auto *hg = new QHBoxLayout(grupo);
    edtBusca = new QLineEdit(grupo);
    edtBusca->setMaxLength(40);
    hg->addWidget(edtBusca);
    v->addWidget(grupo);
    gradeProdutos = novaGrade({QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Cód. Barras"), QStringLiteral("Refêrencia"),
                               QStringLiteral("Preço")},
                              this);
    gradeProdutos->setColumnWidth(1, 320);
    v->addWidget(gradeProdutos, 1);
    auto *hd = new QHBoxLayout;
    hd->addWidget(new QLabel(QStringLiteral("Data"), this));
    edtInicio = new QDateEdit(this);
    edtInicio->setCalendarPopup(true);
    edtInicio->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    hd->addWidget(edtInicio);
    hd->addWidget(new QLabel(QStringLiteral("Até"), this));
    edtFim = new QDateEdit(this);
    edtFim->setCalendarPopup(true);
    edtFim->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    hd->addWidget(edtFim);
    hd->addStretch();
    v->addLayout(hd);
    gradeVendas = novaGrade({QStringLiteral("Cód. Venda"), QStringLiteral("Data Venda"), QStringLiteral("Qtde"), QStringLiteral("Valor"),
                             QStringLiteral("Total"), QStringLiteral("Cód. Cliente"), QStringLiteral("Nome Cliente")},
                            this);
    v->addWidget(gradeVendas, 1);
    const QDate hoje = QDate::currentDate();
    edtInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    edtFim->setDate(hoje);
    // Upper-casing with setText raises textChanged again; that inner call searches, and the outer
    // one returns so that the search runs once.
    connect(edtBusca, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString u = t.toUpper();
        if (u != t) {
            edtBusca->setText(u);
            return;
        }
        BuscarProduto(u);
    });
    connect(gradeProdutos, &TGradeItens::currentCellChanged, this, [this](int, int, int, int) { CarregarHistorico(); });
    connect(gradeVendas, &TGradeItens::cellDoubleClicked, this, [this](int r, int) { Escolher(r); });
    edtBusca->setFocus();
}

// Searches at each change of the text. The grid's signals are blocked while its rows are cleared
// and filled, because currentCellChanged would call CarregarHistorico before the grid and
// produtos_ match. Blocking the grid holds back only what the grid itself emits; the model still
// tells the view about its rows.
void TfrmTrocaVuk::BuscarProduto(const QString &texto)
{
    gradeProdutos->blockSignals(true);
    gradeProdutos->setRowCount(0);
    produtos_.clear();
    gradeProdutos->blockSignals(false);
    if (texto.trimmed().isEmpty())
        return;
    try {
        produtos_ = BuscarProdutos(d_, texto);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Troca"), QStringLiteral("Falha na consulta de produto: ") + QString::fromUtf8(e.what()));
        return;
    }
    gradeProdutos->blockSignals(true);
    gradeProdutos->setRowCount(int(produtos_.size()));
    for (int i = 0; i < int(produtos_.size()); ++i) {
        const auto &p = produtos_[size_t(i)];
        gradeProdutos->setItem(i, 0, celula(QString::number(p.codigo), true));
        gradeProdutos->setItem(i, 1, celula(p.descricao));
        gradeProdutos->setItem(i, 2, celula(p.barras));
        gradeProdutos->setItem(i, 3, celula(p.referencia));
        gradeProdutos->setItem(i, 4, celula(FormatarValorDevolucao(p.preco), true));
    }
    gradeProdutos->blockSignals(false);
    if (!produtos_.empty()) {
        gradeProdutos->selectRow(0);
        CarregarHistorico();
    }
}

// Lists the sales of the current product within the period on screen, reading the dates at each
// call. vendas_ is replaced together with the grid, so Escolher can use the row number as an
// index.
void TfrmTrocaVuk::CarregarHistorico()
{
    const int r = gradeProdutos->currentRow();
    if (produtos_.empty() || r < 0 || r >= int(produtos_.size()))
        return;
    vendas_ = VendasDoProduto(d_, produtos_[size_t(r)].codigo, edtInicio->date(), edtFim->date());
    gradeVendas->setRowCount(int(vendas_.size()));
    for (int i = 0; i < int(vendas_.size()); ++i) {
        const auto &x = vendas_[size_t(i)];
        gradeVendas->setItem(i, 0, celula(QString::number(x.venda), true));
        gradeVendas->setItem(i, 1, celula(x.data.toString(QStringLiteral("dd/MM/yyyy"))));
        gradeVendas->setItem(i, 2, celula(qtdTexto(x.qtd), true));
        gradeVendas->setItem(i, 3, celula(FormatarValorDevolucao(x.preco), true));
        gradeVendas->setItem(i, 4, celula(FormatarValorDevolucao(x.total), true));
        gradeVendas->setItem(i, 5, celula(QString::number(x.cliente), true));
        gradeVendas->setItem(i, 6, celula(x.razao));
    }
}

// The import runs before the dialog closes, so a refusal appears while it is still open. Without
// an entry form as target, the choice only closes the dialog.
void TfrmTrocaVuk::Escolher(int linha)
{
    if (linha < 0 || linha >= int(vendas_.size()))
        return;
    const int venda = vendas_[size_t(linha)].venda;
    if (entrada_)
        entrada_->ImportarVenda(venda);
    accept();
}

void TfrmTrocaVuk::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_F12:
        edtBusca->setFocus();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return picks a sale only from the sales grid; elsewhere it goes on to QDialog.
        if (gradeVendas->hasFocus()) {
            Escolher(gradeVendas->currentRow());
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

} // namespace devolucao

/*
 * Runs the list-and-entry dialogs for salespeople, restaurant tables, card machines and delivery
 * people. The base class owns the pages, keys, rights, search and printing, and calls virtual
 * methods that each register fills in. Listar() turns the search state into a TBusca and linhas()
 * fetches the records into lista_, so a grid row number is also an index into lista_. Novo() or
 * Alterar() fills the entry page, and Salvar() passes it to gravar(), then rereads the list. In
 * the registers that save, atual_ holds the record being edited between filling and saving. Rules
 * and database work stay in the cadastros functions.
 */
#include "registers/auxiliares/ui/FrmCadastrosAuxiliares.h"

#include "base/dialogo/Dialogo.h"
#include "catalogue/ui/ApoioListas.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using cadastros::TBusca;

namespace {

// Rounds to two places and swaps the point for a decimal comma, the form the entry fields and the
// grid show.
QString dec2(const db::Decimal &v) { return v.rounded(2).toString().replace(QLatin1Char('.'), QLatin1Char(',')); }
// Blank text is read as "0", and text that LerValor gives no value for becomes a default Decimal,
// so the gravar() methods need no error path for numbers.
db::Decimal lerDec(const QString &t) { return TDialogo::LerValor(t.trimmed().isEmpty() ? QStringLiteral("0") : t).value_or(db::Decimal()); }

} // namespace

// Builds page 0 (list) and page 1 (entry); NaLista() and each page change rely on that order. The
// entry page gets only an empty form layout, which the derived constructors fill with their own
// fields. The list is not read here: linhas() is pure virtual and the derived part does not exist
// yet, so the first reading waits for showEvent().
TFormCadastroAuxiliar::TFormCadastroAuxiliar(TDados &dados, const QString &titulo, const QString &menu, const QString &forma,
                                             const QStringList &colunas, QWidget *parent)
    : QDialog(parent), d_(dados), titulos_(colunas)
{
    setWindowTitle(titulo);
    resize(760, 520);
    auto *raiz = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas);

    auto *lista = new QWidget(paginas);
    auto *ll = new QVBoxLayout(lista);
    lblLocalizar = new QLabel(QStringLiteral("F6 | Localizar "), lista);
    edtLocalizar = new QLineEdit(lista);
    edtLocalizar->setMaxLength(35);
    // Lets eventFilter() see the keys before the search box does, so the arrows can move the grid
    // selection while the user goes on typing.
    edtLocalizar->installEventFilter(this);
    ll->addWidget(lblLocalizar);
    ll->addWidget(edtLocalizar);
    grade = new QTableWidget(0, colunas.size(), lista);
    // Cells cannot be edited in place and whole single rows are selected, because currentRow() is
    // what Alterar() and excluir() use to pick the record.
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setAlternatingRowColors(true);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setStretchLastSection(true);
    ll->addWidget(grade, 1);
    auto *bl = new QHBoxLayout;
    bl->addStretch();
    btnNovo = new QPushButton(QStringLiteral("F2 | Novo"), lista);
    btnAlterar = new QPushButton(QStringLiteral("F3 | Alterar"), lista);
    btnImprimir = new QPushButton(QStringLiteral("F4 | Imprimir"), lista);
    btnImprimir->setVisible(false);   // shown by the registers that print their list
    for (QPushButton *b : {btnNovo, btnAlterar, btnImprimir}) {
        // Push buttons in a dialog are auto-default, which makes Enter press the focused one.
        // Turned off, Enter can reach keyPressEvent(), where it moves the focus on.
        b->setAutoDefault(false);
        bl->addWidget(b);
    }
    ll->addLayout(bl);
    paginas->addWidget(lista);

    auto *entrada = new QWidget(paginas);
    auto *le = new QVBoxLayout(entrada);
    formulario = new QFormLayout;
    le->addLayout(formulario);
    le->addStretch();
    auto *be = new QHBoxLayout;
    be->addStretch();
    btnCancelar = new QPushButton(QStringLiteral("ESC | Sair"), entrada);
    btnSalvar = new QPushButton(QStringLiteral("F5 | Salvar"), entrada);
    for (QPushButton *b : {btnCancelar, btnSalvar}) {
        b->setAutoDefault(false);
        be->addWidget(b);
    }
    le->addLayout(be);
    paginas->addWidget(entrada);

    // Rights of the screen: new and alter only with their rights.
    d_.aMenu = menu;
    const TDireitosTela direitos = LerDireitosTela(d_, menu, forma);
    // A supervisor gets both rights whatever the screen's own rights say. The flags are kept as
    // well as hiding the buttons, since F2, F3 and a double click reach Novo() and Alterar()
    // without a button.
    PodeEditar = d_.eSupervisor || direitos.editar;
    PodeIncluir = d_.eSupervisor || direitos.incluir;
    btnNovo->setVisible(PodeIncluir);
    btnAlterar->setVisible(PodeEditar);

    // textChanged also fires for setText() and clear(), so the list follows the box however its
    // text changes.
    connect(edtLocalizar, &QLineEdit::textChanged, this, &TFormCadastroAuxiliar::Listar);
    // Typed letters become capitals: "ma" turns into "MA". The handler hangs on textEdited, which
    // setText() does not raise, so it cannot call itself; textChanged does fire again and the list
    // is searched with the capitals.
    connect(edtLocalizar, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper())
            edtLocalizar->setText(t.toUpper());
    });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFormCadastroAuxiliar::OrdenarPor);
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    // Novo is virtual, so this connection reaches the override of the tables register too.
    connect(btnNovo, &QPushButton::clicked, this, &TFormCadastroAuxiliar::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TFormCadastroAuxiliar::Alterar);
    connect(btnImprimir, &QPushButton::clicked, this, &TFormCadastroAuxiliar::Imprimir);
    connect(btnSalvar, &QPushButton::clicked, this, &TFormCadastroAuxiliar::Salvar);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormCadastroAuxiliar::Cancelar);
}

bool TFormCadastroAuxiliar::NaLista() const { return paginas->currentIndex() == 0; }

// Prints the rows already held by the register, without a new query, so the paper matches the list
// last read. The order is: build the rows, stop if there are none, load the template, hand over
// data and variables, preview.
void TFormCadastroAuxiliar::Imprimir()
{
    btnImprimir->setEnabled(false);
    // Enables the button again on every way out of the method, early returns and exceptions
    // included.
    struct Volta {
        QPushButton *b;
        ~Volta() { b->setEnabled(true); }
    } volta{btnImprimir};
    TImpressao p = impressao();
    // An empty template name is the base class's answer, meaning that the register has no printed
    // list.
    if (p.Modelo.isEmpty())
        return;
    if (p.Linhas.linhas() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Informações não encontradas!"));
        return;
    }
    relatorio::TRelatorio rel;
    if (!listas_ui::CarregarModelo(d_, rel, p.Modelo, windowTitle()))
        return;
    // The rows are moved out of p here, so the test for an empty list has to stay above this line.
    rel.definirDados(p.Conjunto, std::move(p.Linhas));
    for (auto v = p.Variaveis.cbegin(); v != p.Variaveis.cend(); ++v)
        rel.definirVariavel(v.key(), v.value());
    rel.definirDados(QStringLiteral("frxDBEmpresa"), listas_ui::TabelaEmpresa(d_));
    rel.visualizar(this, windowTitle());
}

// Rereads the list with the current search text, column and direction, then redraws headers and
// rows. It runs on each change of the search text, on a change of order, after a save and on each
// showing of the window.
void TFormCadastroAuxiliar::Listar()
{
    TBusca b;
    // Only the column for which buscaPorNome() answers true, number 1 by default, searches by
    // name. With any other column chosen the text is taken as a code.
    b.PorCodigo = !buscaPorNome();
    b.Texto = edtLocalizar->text();
    b.Decrescente = decrescente_;
    const QVector<QStringList> r = linhas(b);
    QStringList cab = titulos_;
    // The mark goes on a copy, "Nome" becoming ">>Nome", because OrdenarPor() still needs the
    // plain titles for its label.
    cab[coluna_] = QStringLiteral(">>") + cab[coluna_];
    grade->setHorizontalHeaderLabels(cab);
    for (int c = 0; c < grade->columnCount(); ++c)
        if (QTableWidgetItem *h = grade->horizontalHeaderItem(c)) {
            QFont f = h->font();
            // Set for every column, not just the chosen one, so the column chosen before loses its
            // bold.
            f.setBold(c == coluna_);
            h->setFont(f);
        }
    grade->setRowCount(int(r.size()));
    for (int i = 0; i < r.size(); ++i)
        for (int c = 0; c < r[i].size() && c < grade->columnCount(); ++c)
            grade->setItem(i, c, new QTableWidgetItem(r[i][c]));
    // Selecting the top row gives F3 and the arrows a row to work from at once. With an empty list
    // there is no current row, which Alterar() checks for.
    if (!r.isEmpty())
        grade->selectRow(0);
}

// A click on the current column flips the direction; a click on another one starts ascending. From
// the opening state (column 0, ascending), clicking 0, 1, 1 gives descending by 0, ascending by 1,
// descending by 1.
void TFormCadastroAuxiliar::OrdenarPor(int coluna)
{
    decrescente_ = coluna == coluna_ ? !decrescente_ : false;
    coluna_ = coluna;
    lblLocalizar->setText(QStringLiteral("F6 | Localizar <<%1>>").arg(titulos_.value(coluna)));
    // The old text belonged to the previous column. Clearing a filled box already triggers
    // Listar(), so coluna_ and decrescente_ must be set before this; the call at the end covers a
    // box that was already empty, where no signal fires.
    edtLocalizar->clear();
    edtLocalizar->setFocus();
    Listar();
}

void TFormCadastroAuxiliar::Novo()
{
    if (!PodeIncluir)
        return;
    // Remembered until Salvar(), which passes it to gravar() to tell a new record from a changed
    // one.
    novo_ = true;
    preencherNovo();
    paginas->setCurrentIndex(1);
}

void TFormCadastroAuxiliar::Alterar()
{
    // Without a selected row there is no index to give preencherLinha(), so an empty list leaves
    // the page as it is.
    if (!PodeEditar || grade->rowCount() == 0 || grade->currentRow() < 0)
        return;
    novo_ = false;
    preencherLinha(grade->currentRow());
    paginas->setCurrentIndex(1);
}

void TFormCadastroAuxiliar::Salvar()
{
    // Nothing is being edited on the list page, so a call made from there must not write an old
    // atual_ again.
    if (NaLista())
        return;
    try {
        // A refusal keeps the entry page open with what was typed; gravar() has already put the
        // focus on the field to correct.
        if (!gravar(novo_))
            return;
    } catch (const std::exception &e) {
        // A failure thrown while saving is shown and the entry page stays, so the user can try
        // again without retyping.
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return;
    }
    paginas->setCurrentIndex(0);
    Listar();
    edtLocalizar->setFocus();
}

// Leaves without saving. The typed values are still only in the widgets, since gravar() is what
// copies them to atual_, and the next opening of the entry page fills the fields again.
void TFormCadastroAuxiliar::Cancelar()
{
    paginas->setCurrentIndex(0);
    edtLocalizar->setFocus();
}

// Each showing starts on the list page with fresh rows, even when the same window object is used
// again.
void TFormCadastroAuxiliar::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    paginas->setCurrentIndex(0);
    Listar();
    edtLocalizar->setFocus();
}

// Each key acts only on the page it belongs to, and the handled keys return without reaching
// QDialog. That is why Esc does not close the window by default and Enter presses no default
// button.
void TFormCadastroAuxiliar::keyPressEvent(QKeyEvent *e)
{
    const bool lista = NaLista();
    switch (e->key()) {
    case Qt::Key_F2: if (lista) Novo(); return;
    case Qt::Key_F3: if (lista) Alterar(); return;
    // isVisibleTo() is false for a button hidden on purpose, so F4 does nothing in registers that
    // did not turn printing on.
    case Qt::Key_F4: if (lista && btnImprimir->isVisibleTo(this)) Imprimir(); return;
    case Qt::Key_F5: if (!lista) Salvar(); return;
    case Qt::Key_F6: if (lista) edtLocalizar->setFocus(); return;
    case Qt::Key_Delete:
        // Only Delete without modifiers removes a record. The search box uses the key for its own
        // text, so it arrives here when the focus is elsewhere, such as on the grid.
        if (lista && e->modifiers() == Qt::NoModifier)
            excluir();
        return;
    case Qt::Key_Escape:
        if (!lista)
            Cancelar();
        else if (fecharComEsc)
            reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter works like Tab and walks through the fields.
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

bool TFormCadastroAuxiliar::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLocalizar && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            // Clamped to the existing rows: with 5 rows, Down on row 4 gives min(5, 4) = 4, and Up
            // on row 0 stays at 0.
            const int l = qBound(0, grade->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1), grade->rowCount() - 1);
            grade->selectRow(l);
            return true;
        }
        // The code column takes digits only.
        if (!buscaPorNome() && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;
    }
    return QDialog::eventFilter(o, e);
}

// ---- Salespeople ------------------------------------------------------------------------------------

TfrmVendedor::TfrmVendedor(TDados &dados, QWidget *parent)
    : TFormCadastroAuxiliar(dados, QStringLiteral("Vendedores"), QStringLiteral("MnVendedores"), QStringLiteral("TfrmVendedor"),
                            {QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Ativo"), QStringLiteral("Comisão AV"),
                             QStringLiteral("Comisão AP")},
                            parent)
{
    // Showing the button also turns on F4, which tests its visibility; impressao() below supplies
    // the template and rows.
    btnImprimir->setVisible(true);
    // The fields are created as children of the dialog, and addRow() moves them to the entry page
    // that owns the form layout.
    edtCodigo = new QLineEdit(this);
    edtCodigo->setReadOnly(true);
    edtNome = new QLineEdit(this);
    edtNome->setMaxLength(40);
    ckAtivo = new QCheckBox(QStringLiteral("Ativo"), this);
    edtCMA = new QLineEdit(this);
    edtCMP = new QLineEdit(this);
    formulario->addRow(QStringLiteral("Código"), edtCodigo);
    formulario->addRow(QStringLiteral("Nome"), edtNome);
    formulario->addRow(QString(), ckAtivo);
    formulario->addRow(QStringLiteral("Comissão à vista"), edtCMA);
    formulario->addRow(QStringLiteral("Comissão à prazo"), edtCMP);
}

// Keeps the records in lista_ and returns only their texts; editing, deleting and printing go back
// to the records by row number.
QVector<QStringList> TfrmVendedor::linhas(const TBusca &b)
{
    lista_ = cadastros::ListarVendedores(d_, b);
    QVector<QStringList> r;
    for (const auto &v : lista_)
        r.push_back({QString::number(v.Codigo), v.Nome, v.Ativo ? QStringLiteral("S") : QStringLiteral("N"), dec2(v.CMA), dec2(v.CMP)});
    return r;
}

TFormCadastroAuxiliar::TImpressao TfrmVendedor::impressao() const
{
    TImpressao p{QStringLiteral("RelVendedores.xml"), QStringLiteral("frxDBVendedor"),
                 relatorio::TTabela({QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("CMA"), QStringLiteral("CMP"),
                                     QStringLiteral("EMPRESA"), QStringLiteral("ATIVO")})};
    // The values must follow the order of the column names above, which is not the grid's order.
    // The commissions go as decimals, not as the comma text shown on screen.
    for (const auto &v : lista_)
        p.Linhas.adicionar({v.Codigo, v.Nome, QVariant::fromValue(v.CMA), QVariant::fromValue(v.CMP), v.Empresa,
                            v.Ativo ? QStringLiteral("S") : QStringLiteral("N")});
    return p;
}

void TfrmVendedor::preencherNovo()
{
    // The new record arrives with its code and company filled in. gravar() overwrites only the
    // name, the active mark and the commissions, so those two reach the save unchanged.
    atual_ = cadastros::NovoVendedor(d_);
    edtCodigo->setText(QString::number(atual_.Codigo));
    edtNome->clear();
    ckAtivo->setChecked(true);
    edtCMA->setText(QStringLiteral("0,00"));
    edtCMP->setText(QStringLiteral("0,00"));
    edtNome->setFocus();
}

void TfrmVendedor::preencherLinha(int i)
{
    // value() gives a default record for an index outside the list, and atual_ is a copy, so
    // editing it leaves lista_ untouched.
    atual_ = lista_.value(i);
    edtCodigo->setText(QString::number(atual_.Codigo));
    edtNome->setText(atual_.Nome);
    ckAtivo->setChecked(atual_.Ativo);
    edtCMA->setText(dec2(atual_.CMA));
    edtCMP->setText(dec2(atual_.CMP));
    edtNome->setFocus();
}

bool TfrmVendedor::gravar(bool novo)
{
    // Capitals are applied here because this name field, unlike those of the card machines, does
    // not change the text during typing.
    atual_.Nome = edtNome->text().toUpper();
    atual_.Ativo = ckAtivo->isChecked();
    atual_.CMA = lerDec(edtCMA->text());
    atual_.CMP = lerDec(edtCMP->text());
    if (!cadastros::GravarVendedor(d_, atual_, novo)) {
        edtNome->setFocus();
        return false;
    }
    return true;
}

void TfrmVendedor::excluir()
{
    const int i = grade->currentRow();
    // No current row gives -1, as with an empty list. The questions to the user are asked inside
    // ExcluirVendedor(), and the list is reread only when something was deleted.
    if (i < 0 || i >= lista_.size())
        return;
    if (cadastros::ExcluirVendedor(d_, lista_[i].Codigo))
        Listar();
}

// ---- Restaurant tables ----------------------------------------------------------------------------------

TfrmMesas::TfrmMesas(TDados &dados, QWidget *parent)
    : TFormCadastroAuxiliar(dados, QStringLiteral("Mesas"), QStringLiteral("MnMesas"), QStringLiteral("TfrmMesas"),
                            {QStringLiteral("Código"), QStringLiteral("Nome da Mesa")}, parent)
{
    btnNovo->setText(QStringLiteral("F2 | Gerar"));
    fecharComEsc = true;
    btnSalvar->setText(QStringLiteral("F5 | Gravar"));
    btnCancelar->setText(QStringLiteral("Esc | Cancelar"));
    edtCodigo = new QLineEdit(this);
    // Both fields are read-only: the entry page of a table only shows it.
    edtCodigo->setReadOnly(true);
    edtNome = new QLineEdit(this);
    edtNome->setReadOnly(true);
    formulario->addRow(QStringLiteral("Código"), edtCodigo);
    formulario->addRow(QStringLiteral("Nome"), edtNome);
}

// Codes are padded to three digits, 7 becoming "007"; a longer one such as 1000 is shown whole.
QVector<QStringList> TfrmMesas::linhas(const TBusca &b)
{
    lista_ = cadastros::ListarMesas(d_, b);
    QVector<QStringList> r;
    for (const auto &m : lista_)
        r.push_back({QStringLiteral("%1").arg(m.Codigo, 3, 10, QLatin1Char('0')), m.Nome});
    return r;
}

// Replaces the base method completely, so it tests the right itself. It never opens the entry
// page, and the list is reread whether tables were made, the user gave up or an error was shown.
void TfrmMesas::Novo()
{
    if (!PodeIncluir)
        return;
    try {
        cadastros::GerarMesas(d_);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    Listar();
}

// Required by the base class, but empty because this register's Novo() never asks for an entry
// page.
void TfrmMesas::preencherNovo() {}

void TfrmMesas::preencherLinha(int i)
{
    const cadastros::TMesa m = lista_.value(i);
    edtCodigo->setText(QStringLiteral("%1").arg(m.Codigo, 3, 10, QLatin1Char('0')));
    edtNome->setText(m.Nome);
}

// Answering true lets Salvar() go back to the list and reread it without writing anything.
bool TfrmMesas::gravar(bool) { return true; }   // viewing only: the row stays as it is

// ---- Card machines ----------------------------------------------------------------------------------------

TfrmMaquinaCartao::TfrmMaquinaCartao(TDados &dados, QWidget *parent)
    : TFormCadastroAuxiliar(dados, QStringLiteral("Máquinas de Cartão"), QStringLiteral("MnMaquinaCartao"), QStringLiteral("TfrmMaquinaCartao"),
                            {QStringLiteral("Codigo"), QStringLiteral("Nome"), QStringLiteral("Instituicao"), QStringLiteral("Ativo")}, parent)
{
    btnSalvar->setText(QStringLiteral("F5 | Gravar"));
    btnCancelar->setText(QStringLiteral("ESC | Cancelar"));
    // Makes one entry field with its length limit, capitals during typing and form row. The field
    // itself is the context of the connection, so the handler goes away with it.
    auto campo = [this](const char *rotulo, int tamanho) {
        auto *e = new QLineEdit(this);
        e->setMaxLength(tamanho);
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            if (t != t.toUpper())
                e->setText(t.toUpper());
        });
        formulario->addRow(QString::fromUtf8(rotulo), e);
        return e;
    };
    edtNome = campo("Nome", 60);
    edtCnpj = campo("CNPJ Adquirente", 14);
    edtInstituicao = campo("Instituicao (comodato)", 60);
    edtModelo = campo("Modelo", 40);
    edtSerie = campo("Numero Serie", 40);
    edtTerminal = campo("ID Terminal", 20);
    edtTaxa = campo("Taxa (%)", 8);
    edtObs = campo("Observacoes", 255);
    ckAtivo = new QCheckBox(QStringLiteral("Ativo"), this);
    formulario->addRow(QString(), ckAtivo);
    clbBandeiras = new QListWidget(this);
    clbBandeiras->setFlow(QListView::TopToBottom);
    for (const auto &b : cadastros::Bandeiras()) {
        auto *item = new QListWidgetItem(QString::fromUtf8(b.Nome), clbBandeiras);
        // The brand's code travels with the item; marcar() and gravar() compare and collect codes,
        // and the name is only for display.
        item->setData(Qt::UserRole, QString::fromLatin1(b.Codigo));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    formulario->addRow(QStringLiteral("Bandeiras aceitas por esta maquina"), clbBandeiras);
}

// Maps the clicked column to a database column name, so the array must keep the order of the
// titles given in the constructor. Clicking "Ativo" (3) orders by ATIVO, while the search text is
// still taken as a code.
QString TfrmMaquinaCartao::colunaOrdem() const
{
    static const char *const c[] = {"CODIGO", "NOME", "INSTITUICAO", "ATIVO"};
    return QString::fromLatin1(c[qBound(0, coluna_, 3)]);
}

QVector<QStringList> TfrmMaquinaCartao::linhas(const TBusca &b)
{
    lista_ = cadastros::ListarMaquinas(d_, b, colunaOrdem());
    QVector<QStringList> r;
    for (const auto &m : lista_)
        r.push_back({QString::number(m.Codigo), m.Nome, m.Instituicao, m.Ativo ? QStringLiteral("S") : QStringLiteral("N")});
    return r;
}

void TfrmMaquinaCartao::marcar(const QStringList &codigos)
{
    for (int i = 0; i < clbBandeiras->count(); ++i) {
        QListWidgetItem *it = clbBandeiras->item(i);
        // Each item is set either way, so no mark is left from the machine opened before; an empty
        // list unmarks them all.
        it->setCheckState(codigos.contains(it->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmMaquinaCartao::preencherNovo()
{
    atual_ = cadastros::NovaMaquina(d_);
    // The rate is left blank too; lerDec() reads blank as zero when saving.
    for (QLineEdit *e : {edtNome, edtCnpj, edtInstituicao, edtModelo, edtSerie, edtTerminal, edtTaxa, edtObs})
        e->clear();
    ckAtivo->setChecked(true);
    marcar({});
    edtNome->setFocus();
}

void TfrmMaquinaCartao::preencherLinha(int i)
{
    atual_ = lista_.value(i);
    edtNome->setText(atual_.Nome);
    edtCnpj->setText(atual_.CnpjAdquirente);
    edtInstituicao->setText(atual_.Instituicao);
    edtModelo->setText(atual_.Modelo);
    edtSerie->setText(atual_.NroSerie);
    edtTerminal->setText(atual_.IdTerminal);
    edtTaxa->setText(dec2(atual_.Taxa));
    edtObs->setText(atual_.Obs);
    ckAtivo->setChecked(atual_.Ativo);
    // The list rows do not carry the brands, so they are read when a machine is opened.
    marcar(cadastros::BandeirasDaMaquina(d_, atual_.Codigo));
    edtNome->setFocus();
}

bool TfrmMaquinaCartao::gravar(bool novo)
{
    atual_.Nome = edtNome->text();
    atual_.CnpjAdquirente = edtCnpj->text();
    atual_.Instituicao = edtInstituicao->text();
    atual_.Modelo = edtModelo->text();
    atual_.NroSerie = edtSerie->text();
    atual_.IdTerminal = edtTerminal->text();
    atual_.Taxa = lerDec(edtTaxa->text());
    atual_.Obs = edtObs->text();
    atual_.Ativo = ckAtivo->isChecked();
    // Collects the complete set of marked codes, not the changes, because saving replaces the
    // machine's stored brands with this list.
    QStringList marcadas;
    for (int i = 0; i < clbBandeiras->count(); ++i)
        if (clbBandeiras->item(i)->checkState() == Qt::Checked)
            marcadas << clbBandeiras->item(i)->data(Qt::UserRole).toString();
    if (!cadastros::GravarMaquina(d_, atual_, novo, marcadas)) {
        edtNome->setFocus();
        return false;
    }
    return true;
}

// ---- Delivery people ----------------------------------------------------------------------------------------

TfrmEntregador::TfrmEntregador(TDados &dados, QWidget *parent)
    : TFormCadastroAuxiliar(dados, QStringLiteral("Entregador"), QStringLiteral("MnEntregador"), QStringLiteral("TfrmEntregador"),
                            {QStringLiteral("Código"), QStringLiteral("Nome")}, parent)
{
    btnImprimir->setVisible(true);
    btnSalvar->setText(QStringLiteral("F5 | Gravar"));
    btnCancelar->setText(QStringLiteral("Esc | Cancelar"));
    edtCodigo = new QLineEdit(this);
    edtCodigo->setReadOnly(true);
    edtNome = new QLineEdit(this);
    edtNome->setMaxLength(50);
    formulario->addRow(QStringLiteral("Código"), edtCodigo);
    formulario->addRow(QStringLiteral("Nome"), edtNome);
}

QVector<QStringList> TfrmEntregador::linhas(const TBusca &b)
{
    lista_ = cadastros::ListarEntregadores(d_, b);
    QVector<QStringList> r;
    for (const auto &e : lista_)
        r.push_back({QString::number(e.Codigo), e.Nome});
    return r;
}

TFormCadastroAuxiliar::TImpressao TfrmEntregador::impressao() const
{
    TImpressao p{QStringLiteral("RelEntregador.xml"), QStringLiteral("frxDBEntregador"),
                 relatorio::TTabela({QStringLiteral("CODIGO"), QStringLiteral("NOME")})};
    for (const auto &e : lista_)
        p.Linhas.adicionar({e.Codigo, e.Nome});
    return p;
}

void TfrmEntregador::preencherNovo()
{
    // A new delivery person starts from an empty record with code 0, and the code field stays
    // blank, as no number is asked for before saving.
    atual_ = {};
    edtCodigo->clear();
    edtNome->clear();
    edtNome->setFocus();
}

void TfrmEntregador::preencherLinha(int i)
{
    atual_ = lista_.value(i);
    edtCodigo->setText(QString::number(atual_.Codigo));
    edtNome->setText(atual_.Nome);
    edtNome->setFocus();
}

// Only the name is taken from the screen; the code in atual_ stays the one set by
// preencherLinha(), or 0 for a new record.
bool TfrmEntregador::gravar(bool novo)
{
    atual_.Nome = edtNome->text();
    if (!cadastros::GravarEntregador(d_, atual_, novo)) {
        edtNome->setFocus();
        return false;
    }
    return true;
}

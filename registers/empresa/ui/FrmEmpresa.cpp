/*
 * Lists the companies and edits one of them in a tabbed form. TfrmConsEmpresa fills its grid from
 * a sorted and filtered query, opens TfrmEmpresa for the selected code (or -1 for a new company)
 * and reloads when it closes. TfrmEmpresa holds one row in ds_; montar creates the boxes and ties
 * them to columns through vinculos_ and segredos_, Carregar copies the row into them and
 * Descarregar copies them back. Code that hands the row to a lookup or a save calls Descarregar
 * first, and the lookups call Carregar afterwards. The tax grid has its own table, read by
 * abrirImpostos and written by gravarImpostos once the company is saved.
 */
#include "registers/empresa/ui/FrmEmpresa.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "checkout/CadPessoaRapidoVuk.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "finance/pix/DmPix.h"
#include "platform/cep/ClienteCep.h"
#include "platform/db/DataSet.h"
#include "registers/ConsultaCNPJ.h"
#include "registers/empresa/CadEmpresa.h"
#include "registers/empresa/CredenciaisPix.h"
#include "registers/empresa/ui/FrmConfigPixPSP.h"
#include "ui/Paineis.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using db::DataSet;

// ---- Company list ----------------------------------------------------------------------------

TfrmConsEmpresa::TfrmConsEmpresa(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("frmConsEmpresa"));
    setWindowTitle(QStringLiteral("Empresas"));
    resize(1000, 600);
    // The rights are looked up under the menu entry in d_.aMenu, or MnEmpresa when that is empty.
    // They decide whether the buttons below are visible, and that visibility is what F2, F3 and
    // the double click test later.
    const TDireitosTela direitos = LerDireitosTela(d_, d_.aMenu.isEmpty() ? QStringLiteral("MnEmpresa") : d_.aMenu, QStringLiteral("TfrmConsEmpresa"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarFaixaTituloBS(this, QStringLiteral("Empresas"),
                                       QStringLiteral("Razão social, endereço, regime tributário e parâmetros fiscais de cada empresa do sistema.")));
    auto *busca = new QHBoxLayout;
    busca->setContentsMargins(8, 4, 8, 4);
    auto *tecla = new QLabel(QStringLiteral("F6"), this);
    tecla->setStyleSheet(QStringLiteral("border: 1px solid #ADB5BD; border-radius: 3px; padding: 1px 4px;"));
    edtLoc = new QLineEdit(this);
    edtLoc->setObjectName(QStringLiteral("edtLoc"));
    edtLoc->setMaxLength(35);
    auto *lupa = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QString(), this);
    lupa->setFlat(true);
    lupa->setToolTip(QStringLiteral("Clique aqui (ou F6) para digitar a pesquisa"));
    connect(lupa, &QPushButton::clicked, edtLoc, qOverload<>(&QWidget::setFocus));
    busca->addWidget(tecla);
    busca->addWidget(edtLoc, 1);
    busca->addWidget(lupa);
    raiz->addLayout(busca);

    grade = new QTableWidget(0, 6, this);
    grade->setObjectName(QStringLiteral("DBGrid1"));
    QStringList titulos;
    // The titles must stand in the order of the fields SqlLista selects: Recarregar puts field c
    // into column c, and Ordenar uses the clicked column as an index into this same array.
    for (const char *t : empresas::kTitulosLista)
        titulos << QString::fromUtf8(t);
    grade->setHorizontalHeaderLabels(titulos);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grade->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grade->horizontalHeader()->setStretchLastSection(true);
    const int larguras[6] = {60, 240, 270, 160, 130, 100};
    for (int i = 0; i < 6; ++i)
        grade->setColumnWidth(i, larguras[i]);
    raiz->addWidget(grade, 1);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmConsEmpresa::Ordenar);
    // A double click follows the editing right through the button's visibility, so it does nothing
    // for a user who cannot see the button.
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] {
        if (btAlterar->isVisible())
            Alterar();
    });

    auto *totais = new QHBoxLayout;
    totais->setContentsMargins(8, 2, 8, 2);
    lblContagem = new QLabel(this);
    lblOrdem = new QLabel(this);
    totais->addWidget(lblContagem);
    totais->addStretch();
    totais->addWidget(lblOrdem);
    raiz->addLayout(totais);

    TPainelBS *rodape = CriarRodapeBS(this);
    btNovo = BotaoNoRodape(rodape, QStringLiteral("F2 · Novo"), QStringLiteral("Cadastra uma empresa nova"), fnNovo, [this] { Novo(); });
    btAlterar = BotaoNoRodape(rodape, QStringLiteral("F3 · Alterar"), QStringLiteral("Abre o cadastro da empresa selecionada"), fnEditar,
                              [this] { Alterar(); });
    BotaoNoRodape(rodape, QStringLiteral("F5 · Atualizar"), QStringLiteral("F5 · Atualizar -- recarrega a lista"), fnAtualizar,
                  [this] { Recarregar(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { close(); });
    raiz->addWidget(rodape);
    btNovo->setVisible(direitos.incluir);
    btAlterar->setVisible(direitos.editar);

    // textEdited comes only from the user's typing and not from setText, so correcting the text
    // here does not run the handler again.
    connect(edtLoc, &QLineEdit::textEdited, this, [this](const QString &t) {
        const QString u = t.toUpper();
        // Column 0 is the company code and takes digits only: "12A" does not match the pattern and
        // becomes "12". In the other columns the text is only turned to capitals.
        if (idx == 0 && !u.isEmpty() && !u.contains(QRegularExpression(QStringLiteral("^[0-9]*$")))) {
            edtLoc->setText(QString(u).remove(QRegularExpression(QStringLiteral("[^0-9]"))));
        } else if (u != t) {
            // setText moves the cursor to the end, so its place is kept and put back; otherwise
            // typing in the middle of a word would jump.
            const int pos = edtLoc->cursorPosition();
            edtLoc->setText(u);
            edtLoc->setCursorPosition(pos);
        }
        Recarregar();
    });
    edtLoc->installEventFilter(this);
}

// The opening and the first sort run only once. A later show keeps the order, the search and the
// selection the user had.
void TfrmConsEmpresa::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    // A failure here does not stop the list: Recarregar tests Ativa() and Vazia() before it reads
    // the search option from this query.
    try {
        d_.qryEmpresa.Abrir();
    } catch (...) {
    }
    // With no current column, Ordenar(1) counts as a new choice and starts ascending. If idx were
    // already 1, the call would flip the direction instead.
    idx = -1;
    Ordenar(1);
    edtLoc->setFocus();
}

// Sorts by a column and reloads. The search text is dropped, because FiltroLista applies it to the
// column chosen here.
void TfrmConsEmpresa::Ordenar(int coluna)
{
    edtLoc->blockSignals(true);
    edtLoc->clear();
    edtLoc->blockSignals(false);
    // Only a click on the current column reverses the order. From column 1 ascending, a click on 1
    // gives descending, another click on 1 gives ascending again, and a click on 3 starts
    // ascending.
    decrescente = (coluna == idx && !decrescente);
    idx = coluna;
    for (int i = 0; i < 6; ++i) {
        QTableWidgetItem *h = grade->horizontalHeaderItem(i);
        QFont f = h->font();
        f.setBold(i == idx);
        h->setFont(f);
        h->setForeground(i == idx ? QColor(0x0D, 0x6E, 0xFD) : QColor(Qt::black));
    }
    const QString titulo = QString::fromUtf8(empresas::kTitulosLista[idx]);
    edtLoc->setPlaceholderText(QStringLiteral("Localizar por ") + titulo + QStringLiteral(" -- clique no titulo de outra coluna para trocar"));
    lblOrdem->setText(QStringLiteral("ordenado por ") + titulo + (decrescente ? QStringLiteral(", decrescente") : QStringLiteral(", crescente")));
    Recarregar();
}

// Rebuilds the grid from the query and keeps the user's place. The selected code is read before
// the rows are removed and selected again if it comes back; otherwise the first row is selected.
void TfrmConsEmpresa::Recarregar()
{
    // Search inside the text is on only when PESQUISA_POR_PARTE is "S". A closed or empty query
    // counts as off.
    const bool porParte = d_.qryEmpresa.Ativa() && !d_.qryEmpresa.Vazia()
                          && d_.qryEmpresa.Texto(QStringLiteral("PESQUISA_POR_PARTE")).trimmed() == QStringLiteral("S");
    const empresas::TFiltroLista f = empresas::FiltroLista(idx, edtLoc->text(), porParte);
    const int atual = CodigoSelecionado();
    grade->setRowCount(0);
    db::Query q(d_.Conexao);
    q.exec(empresas::SqlLista(f, idx, decrescente), f.Parametros);
    while (q.next()) {
        const int r = grade->rowCount();
        grade->insertRow(r);
        for (int c = 0; c < 6; ++c)
            grade->setItem(r, c, new QTableWidgetItem(q.field(c).asString().trimmed()));
        if (q.field(0).asInt() == atual)
            grade->selectRow(r);
    }
    q.close();
    // The commit ends the read, so no transaction stays open while the list waits on the screen.
    d_.Conexao.commit();
    if (grade->rowCount() > 0 && grade->currentRow() < 0)
        grade->selectRow(0);
    // The count is a second query with the same filter. A negative result leaves the label empty
    // rather than showing a number.
    const qint64 n = empresas::ContarLista(d_, f);
    lblContagem->setText(n < 0 ? QString() : empresas::TextoContagem(n));
}

// Returns 0 when no row is selected, when the cell is absent or when its text is not a number.
// Alterar takes 0 as nothing to open.
int TfrmConsEmpresa::CodigoSelecionado() const
{
    const int r = grade->currentRow();
    return r < 0 || !grade->item(r, 0) ? 0 : grade->item(r, 0)->text().toInt();
}

// Runs the register form modally and reloads the list whether it was saved or abandoned. The list
// is disabled meanwhile; the form is not, because a window does not inherit the disabled state of
// its parent.
void TfrmConsEmpresa::abrirCadastro(int codigo)
{
    btNovo->setEnabled(false);
    setEnabled(false);
    try {
        TfrmEmpresa f(d_, codigo, this);
        f.exec();
    } catch (const std::exception &e) {
        // The list is enabled again before the exception goes on, as it would otherwise stay on
        // screen but dead. The error is logged here and still reaches the caller.
        setEnabled(true);
        btNovo->setEnabled(true);
        TLog::Erro(QStringLiteral("Empresa"), codigo < 0 ? QStringLiteral("abrir o cadastro de empresa nova") : QStringLiteral("abrir o cadastro da empresa"),
                   QString::fromUtf8(e.what()));
        throw;
    }
    // This has to come before setFocus, since a box inside a disabled dialog cannot take the
    // focus.
    setEnabled(true);
    Recarregar();
    btNovo->setEnabled(true);
    edtLoc->setFocus();
}

void TfrmConsEmpresa::Novo()
{
    TLog::Passo(QStringLiteral("Empresa"), QStringLiteral("cadastro novo"), QStringLiteral("abrindo a ficha em branco"));
    // A negative code makes the constructor of TfrmEmpresa start a new row.
    abrirCadastro(-1);
}

void TfrmConsEmpresa::Alterar()
{
    const int codigo = CodigoSelecionado();
    if (codigo <= 0)
        return;
    TLog::Passo(QStringLiteral("Empresa"), QStringLiteral("abrir cadastro"), QStringLiteral("codigo %1").arg(codigo));
    abrirCadastro(codigo);
}

// Keys work while the focus is in the search box: the arrows it leaves unused move the grid's row
// by one and stop at both ends. Enter goes to the next control instead of pressing a default
// button.
void TfrmConsEmpresa::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2:
        if (btNovo->isVisible())
            Novo();
        return;
    case Qt::Key_F3:
        if (btAlterar->isVisible())
            Alterar();
        return;
    case Qt::Key_F5: Recarregar(); return;
    case Qt::Key_F6: edtLoc->setFocus(); return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int r = grade->currentRow() + (e->key() == Qt::Key_Up ? -1 : 1);
        if (r >= 0 && r < grade->rowCount())
            grade->selectRow(r);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: focusNextChild(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// ---- Company register ------------------------------------------------------------------------

struct TfrmEmpresa::Vinculo {
    // Tipo decides how Carregar reads a column and how Descarregar writes it. The check box kinds
    // store, ticked and unticked: Flag S/N, FlagInvertida N/S, FlagTF T/F, Booleano true/false,
    // FlagP P/N and Int01 1/0.
    enum Tipo { Texto, Inteiro, Decimal, Flag, FlagInvertida, FlagTF, Booleano, FlagP, Int01, Lista, Memo, Data } tipo;
    // Campo finds a box by this name, ignoring case.
    QString coluna;
    // Its class has to match tipo, because Carregar and Descarregar use static_cast on it: a line
    // edit for the text, number and date kinds, a check box for the switches, a combo box for
    // Lista and a plain text edit for Memo.
    QWidget *w;
};

namespace {

// The role under which each city keeps its name without accents for the completer. Qt::UserRole
// itself is taken by the city's data list.
const int kPapelBuscaCidade = Qt::UserRole + 7;

// Form D splits an accented letter into the plain letter and a combining mark, and the marks are
// then left out. "São" becomes S, a, tilde, o and comes back as "SAO".
QString SemAcentosCidade(const QString &t)
{
    QString r;
    for (const QChar ch : t.normalized(QString::NormalizationForm_D))
        if (ch.category() != QChar::Mark_NonSpacing)
            r += ch;
    return r.toUpper();
}

// The city box's completer: what is typed is compared without accents, and the chosen city is
// written as the list shows it.
class TCompletadorCidade : public QCompleter {
public:
    using QCompleter::QCompleter;
    // The typed text goes through the same conversion as the names under kPapelBuscaCidade, and as
    // a single piece, so both sides are compared in the same form.
    QStringList splitPath(const QString &path) const override { return {SemAcentosCidade(path)}; }
    // The default would read the completion role, and the box would then receive the name without
    // its accents.
    QString pathFromIndex(const QModelIndex &index) const override { return index.data(Qt::DisplayRole).toString(); }
};


// The first text of each pair is stored and the second is shown, so a label may change but a
// stored text may not: Carregar finds the entry by comparing it with the column.
// "Restaurante/Lanchonete", for example, appears as "Food Todas as Areas".
const std::vector<std::pair<QVariant, QString>> kAtividades = {
    {QStringLiteral("Informatica"), QStringLiteral("Informática")},
    {QStringLiteral("Calcados e Confeccao"), QStringLiteral("Calçados e Confecção")},
    {QStringLiteral("Materiais de Construcao"), QStringLiteral("Materiais de Construção")},
    {QStringLiteral("Mercado/Mercearia"), QStringLiteral("Mercado/Mercearia")},
    {QStringLiteral("Prestador de Serviços"), QStringLiteral("Prestador de Serviços")},
    {QStringLiteral("Comercio em Geral"), QStringLiteral("Comércio em Geral")},
    {QStringLiteral("Restaurante/Lanchonete"), QStringLiteral("Food Todas as Areas")},
    {QStringLiteral("Bazar/Armarinhos"), QStringLiteral("Bazar/Armarinhos")},
    {QStringLiteral("veterinaria"), QStringLiteral("Clinica Veterinaria | Pet Shop")},
    {QStringLiteral("Caca e Pesca"), QStringLiteral("Caça e Pesca")},
    {QStringLiteral("Escritorio Contabil"), QStringLiteral("Escritório Contabil")},
    {QStringLiteral("Sitios e Fazendas"), QStringLiteral("Sitios e Fazendas")},
    {QStringLiteral("Auto Pecas/Moto Pecas"), QStringLiteral("Auto Peças/Moto Peças")},
};

// The number is the value of API_PIX_BANCO and also the provider code given to pixcred and to
// NomePSP. The order of the entries and their names may change, the numbers may not.
const std::vector<std::pair<QVariant, QString>> kInstituicoes = {
    {0, QStringLiteral("Banco do Brasil")}, {1, QStringLiteral("GerenciaNet / Efí")}, {2, QStringLiteral("Santander")},
    {3, QStringLiteral("Sicoob")}, {4, QStringLiteral("Bradesco")}, {5, QStringLiteral("PIX Estático (QR fixo, confirmação manual)")},
    {6, QStringLiteral("Mercado Pago")}, {7, QStringLiteral("Itaú")}, {8, QStringLiteral("Sicredi")}, {9, QStringLiteral("Banco Inter")},
    {10, QStringLiteral("C6 Bank")}, {11, QStringLiteral("Banrisul")}, {12, QStringLiteral("Ailos")},
    {13, QStringLiteral("PagSeguro (PagBank)")}, {14, QStringLiteral("Cielo")}, {15, QStringLiteral("Shipay")},
};

// Gives a null value for blank text and also when LerValor returns nothing. Callers store that
// null as an empty column, so a blank rate does not turn into zero.
QVariant decimalDe(const QString &t)
{
    const QString s = t.trimmed();
    if (s.isEmpty())
        return QVariant();
    const auto v = TDialogo::LerValor(s);
    return v ? QVariant::fromValue(*v) : QVariant();
}

} // namespace

// A negative code, or one that finds no row, starts a new company with the default values; any
// other code is put into editing. The row must be open before montar, whose helpers ask it which
// columns exist, and Carregar comes last because it fills the boxes montar has made.
TfrmEmpresa::TfrmEmpresa(TDados &dados, int codigo, QWidget *parent)
    : QDialog(parent), d_(dados), ds_(std::make_unique<DataSet>(dados.Conexao, QStringLiteral("EMPRESA")))
{
    setObjectName(QStringLiteral("frmEmpresa"));
    setWindowTitle(QStringLiteral("Dados da Empresa"));
    resize(1100, 680);
    // The LEFT JOIN keeps a company whose ID_CIDADE matches no city. With an inner join its row
    // would not be returned, and the code below would take it for a new company.
    ds_->definirSQL(QStringLiteral("SELECT E.*, C.CODUF AS VIRTUAL_ID_UF, C.UF AS VIRTUAL_UF FROM EMPRESA E "
                                   "LEFT JOIN CIDADE C ON C.CODIGO = E.ID_CIDADE WHERE E.CODIGO = :COD"));
    ds_->Parametros = {{QStringLiteral("COD"), codigo}};
    ds_->abrir();
    if (codigo < 0 || ds_->vazio()) {
        ds_->inserir();
        empresas::AplicarPadroesNovaEmpresa(*ds_);
        // The next code is the highest plus one: 8 after 7, and 1 when the table is empty, where
        // COALESCE supplies the 0.
        ds_->definir(QStringLiteral("CODIGO"), d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM EMPRESA")).toInt());
        d_.Conexao.commit();
    } else {
        ds_->editar();
    }
    montar();
    Carregar();
}

// Defined here because Vinculo is complete only in this source, and destroying the unique_ptrs in
// vinculos_ needs the complete type.
TfrmEmpresa::~TfrmEmpresa() = default;

// Adds a scrollable tab and returns the widget inside it, not the scroll area that the tab holds.
// Its layout is a QFormLayout, which the helpers below count on when they cast pag->layout().
QWidget *TfrmEmpresa::pagina(QTabWidget *pai, const QString &titulo)
{
    auto *area = new QScrollArea(pai);
    area->setWidgetResizable(true);
    auto *w = new QWidget(area);
    auto *f = new QFormLayout(w);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    area->setWidget(w);
    pai->addTab(area, titulo);
    return w;
}

// Adds a text box tied to a column. When the table lacks the column nothing is created and Campo
// returns null for it, so code that looks a box up has to test the result. A tamanho of 0 or less
// sets no length limit.
void TfrmEmpresa::texto(QWidget *pag, const QString &rotulo, const QString &coluna, int tamanho, bool maiusculas)
{
    if (!ds_->temCampo(coluna))
        return;
    auto *e = new QLineEdit(pag);
    e->setObjectName(coluna);
    if (tamanho > 0)
        e->setMaxLength(tamanho);
    if (maiusculas)
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            if (t != t.toUpper()) {
                const int p = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(p);
            }
        });
    static_cast<QFormLayout *>(pag->layout())->addRow(rotulo, e);
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Texto, coluna, e}));
}

// Adds a box for whole numbers or, with decimal set, for amounts in Brazilian notation. The flag
// also picks the kind of binding, and so how the text is read back.
void TfrmEmpresa::numero(QWidget *pag, const QString &rotulo, const QString &coluna, bool decimal)
{
    if (!ds_->temCampo(coluna))
        return;
    auto *e = new QLineEdit(pag);
    e->setObjectName(coluna);
    // The decimal pattern allows a minus sign, digits with dots and up to four places after a
    // comma, as in "-1.234,5678". The whole number pattern stops at nine digits.
    e->setValidator(new QRegularExpressionValidator(
        QRegularExpression(decimal ? QStringLiteral("^-?[0-9.]*(,[0-9]{0,4})?$") : QStringLiteral("^-?[0-9]{0,9}$")), e));
    static_cast<QFormLayout *>(pag->layout())->addRow(rotulo, e);
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{decimal ? Vinculo::Decimal : Vinculo::Inteiro, coluna, e}));
}

void TfrmEmpresa::flag(QWidget *pag, const QString &rotulo, const QString &coluna, int modo)
{
    if (!ds_->temCampo(coluna))
        return;
    auto *c = new QCheckBox(rotulo, pag);
    c->setObjectName(coluna);
    static_cast<QFormLayout *>(pag->layout())->addRow(QString(), c);
    // modo is used directly as an index into this array, so it must be from 0 to 5. Callers pass
    // the bare number, and changing the order here would change what their columns store.
    static const Vinculo::Tipo tipos[] = {Vinculo::Flag, Vinculo::FlagInvertida, Vinculo::FlagTF, Vinculo::Booleano, Vinculo::FlagP,
                                          Vinculo::Int01};
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{tipos[modo], coluna, c}));
}

// The value goes into the item's data and the label into its text. Carregar and Descarregar work
// with the data alone, so labels never reach the column.
void TfrmEmpresa::lista(QWidget *pag, const QString &rotulo, const QString &coluna, const std::vector<std::pair<QVariant, QString>> &itens)
{
    if (!ds_->temCampo(coluna))
        return;
    auto *c = new QComboBox(pag);
    c->setObjectName(coluna);
    for (const auto &[v, t] : itens)
        c->addItem(t, v);
    static_cast<QFormLayout *>(pag->layout())->addRow(rotulo, c);
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Lista, coluna, c}));
}

// Secrets stay out of vinculos_ because the text in the box is not simply the column's value: it
// comes from TextoInicialSegredo and goes back through AplicarSegredo. The key must be written in
// capitals, since Campo looks it up that way.
void TfrmEmpresa::segredo(QWidget *pag, const QString &rotulo, const QString &coluna)
{
    if (!ds_->temCampo(coluna))
        return;
    auto *e = new QLineEdit(pag);
    e->setObjectName(coluna);
    e->setEchoMode(QLineEdit::Password);
    static_cast<QFormLayout *>(pag->layout())->addRow(rotulo, e);
    segredos_.insert(coluna, e);
}

// A note fills a tab of its own instead of taking a row in a form page.
void TfrmEmpresa::memo(QTabWidget *pai, const QString &titulo, const QString &coluna)
{
    if (!ds_->temCampo(coluna))
        return;
    auto *m = new QPlainTextEdit(pai);
    m->setObjectName(coluna);
    pai->addTab(m, titulo);
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Memo, coluna, m}));
}

// Builds all the tabs and connects the boxes to one another. A box can be found with Campo only
// after its helper has run, so the connections come after the boxes they need. The row's values
// are not shown here; Carregar does that next.
void TfrmEmpresa::montar()
{
    auto *raiz = new QVBoxLayout(this);
    abas = new QTabWidget(this);
    raiz->addWidget(abas, 1);
    const QString S = QStringLiteral("S");

    // Identity and address.
    QWidget *b = pagina(abas, QStringLiteral("Dados Básico"));
    auto *f = static_cast<QFormLayout *>(b->layout());
    auto *codigo = new QLabel(b);
    codigo->setObjectName(QStringLiteral("lblCodigo"));
    f->addRow(QStringLiteral("Código"), codigo);
    lista(b, QStringLiteral("Tipo Pessoa *"), QStringLiteral("TIPO"),
          {{QStringLiteral("FÍSICA"), QStringLiteral("FÍSICA")}, {QStringLiteral("JURÍDICA"), QStringLiteral("JURÍDICA")}});
    lista(b, QStringLiteral("Regime Tributário *"), QStringLiteral("CRT"),
          {{1, QStringLiteral("SIMPLES NACIONAL")}, {2, QStringLiteral("EXCESSO SUBLIMITE")}, {3, QStringLiteral("NORMAL")}, {4, QStringLiteral("MEI")}});
    texto(b, QStringLiteral("Nome / Razão Social *"), QStringLiteral("RAZAO"), 50);
    texto(b, QStringLiteral("Apelido / Nome Fantasia * "), QStringLiteral("FANTASIA"), 50);
    texto(b, QStringLiteral("F2 | CPF/CNPJ *"), QStringLiteral("CNPJ"), 20);
    texto(b, QStringLiteral("RG / IE"), QStringLiteral("IE"), 20);
    texto(b, QStringLiteral("IM"), QStringLiteral("IM"), 20);
    texto(b, QStringLiteral("F2 | CEP *"), QStringLiteral("CEP"), 9);
    texto(b, QStringLiteral("Endereço *"), QStringLiteral("ENDERECO"), 50);
    texto(b, QStringLiteral("Número *"), QStringLiteral("NUMERO"), 10);
    texto(b, QStringLiteral("Complemento"), QStringLiteral("COMPLEMENTO"), 40);
    texto(b, QStringLiteral("Bairro *"), QStringLiteral("BAIRRO"), 35);
    cbCidade = new QComboBox(b);
    cbCidade->setObjectName(QStringLiteral("cbCidade"));
    cbCidade->setEditable(true);
    cbCidade->setInsertPolicy(QComboBox::NoInsert);
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, UF, CODUF FROM CIDADE ORDER BY DESCRICAO"));
        while (q.next()) {
            const QString nome = q.field(1).asString().trimmed() + QStringLiteral(" - ") + q.field(2).asString().trimmed();
            // The data list is code, name, UF and CODUF, in this order. The handler below reads it
            // by position, and Carregar finds the company's city by its first element.
            cbCidade->addItem(nome, QVariantList{q.field(0).asInt(), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                                                 q.field(3).asInt()});
            cbCidade->setItemData(cbCidade->count() - 1, SemAcentosCidade(nome), kPapelBuscaCidade);
        }
        q.close();
        d_.Conexao.commit();
    }
    // The name is looked up without its accents on both sides: "SAO PAULO" finds "SÃO PAULO".
    cbCidade->setCompleter(new TCompletadorCidade(cbCidade->model(), cbCidade));
    cbCidade->completer()->setCompletionRole(kPapelBuscaCidade);
    cbCidade->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // A match may start anywhere in the name, so "PAULO" also finds "SÃO PAULO - SP".
    cbCidade->completer()->setFilterMode(Qt::MatchContains);
    cbCidade->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // activated fires for the user's choice and not for setCurrentIndex, so showing a row in
    // Carregar writes nothing back. The city box is not in vinculos_, which is why its four
    // columns go straight into the row here.
    connect(cbCidade, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        const QVariantList v = cbCidade->itemData(i).toList();
        // An item that does not carry the full list is ignored, since the lines below read four
        // elements.
        if (v.size() < 4)
            return;
        ds_->definir(QStringLiteral("ID_CIDADE"), v[0]);
        ds_->definir(QStringLiteral("CIDADE"), v[1]);
        ds_->definir(QStringLiteral("UF"), v[2]);
        ds_->definir(QStringLiteral("ID_UF"), v[3]);
        // The UF box has its own binding. If it kept the old text, the next Descarregar would
        // write that over the UF just set.
        if (auto *uf = qobject_cast<QLineEdit *>(Campo(QStringLiteral("UF"))))
            uf->setText(v[2].toString());
        if (auto *c = findChild<QLabel *>(QStringLiteral("lblIdCidade")))
            c->setText(v[0].toString());
    });
    auto *linhaCidade = new QWidget(b);
    auto *hc = new QHBoxLayout(linhaCidade);
    hc->setContentsMargins(0, 0, 0, 0);
    hc->addWidget(cbCidade, 1);
    hc->addWidget(new QLabel(QStringLiteral("Código"), linhaCidade));
    auto *idCidade = new QLabel(linhaCidade);
    idCidade->setObjectName(QStringLiteral("lblIdCidade"));
    idCidade->setMinimumWidth(70);
    hc->addWidget(idCidade);
    f->addRow(QStringLiteral("Cidade *"), linhaCidade);
    texto(b, QStringLiteral("UF *"), QStringLiteral("UF"), 2);
    {
        std::vector<std::pair<QVariant, QString>> paises;
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM PAISES ORDER BY DESCRICAO"));
        while (q.next())
            paises.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
        q.close();
        d_.Conexao.commit();
        // With an empty country table the list still offers Brazil, so there is something to
        // choose.
        if (paises.empty())
            paises.emplace_back(1058, QStringLiteral("BRASIL"));
        lista(b, QStringLiteral("País *"), QStringLiteral("CODIGO_PAIS"), paises);
    }
    texto(b, QStringLiteral("Telefone *"), QStringLiteral("FONE"), 30);
    texto(b, QStringLiteral("Email"), QStringLiteral("EMAIL"), 100);
    texto(b, QStringLiteral("Site"), QStringLiteral("SITE"), 60);
    texto(b, QStringLiteral("Responsável pela empresa"), QStringLiteral("RESPONSAVEL_EMPRESA"), 50);
    texto(b, QStringLiteral("CNAE *"), QStringLiteral("CNAE"), 7);
    texto(b, QStringLiteral("Email Contador "), QStringLiteral("EMAIL_CONTADOR"), 100);
    // The activity is kept in the column AUTOPECAS, whatever the name suggests.
    lista(b, QStringLiteral("Informe o tipo de atividade da empresa"), QStringLiteral("AUTOPECAS"), kAtividades);
    lblLogo = new QLabel(QStringLiteral("Logomarca"), b);
    lblLogo->setObjectName(QStringLiteral("lblLogo"));
    lblLogo->setFixedSize(160, 100);
    lblLogo->setAlignment(Qt::AlignCenter);
    lblLogo->setStyleSheet(QStringLiteral("border: 1px dashed #ADB5BD;"));
    lblLogo->setCursor(Qt::PointingHandCursor);
    lblLogo->installEventFilter(this);
    auto *limpar = new QPushButton(QStringLiteral("Limpar Imagem"), b);
    // Only logoMudou_ makes Descarregar write the picture, so clearing has to set it too; the
    // empty logo_ is then stored as null. The text is set last because a label shows either a
    // picture or a text.
    connect(limpar, &QPushButton::clicked, this, [this] {
        logo_.clear();
        logoMudou_ = true;
        lblLogo->setPixmap(QPixmap());
        lblLogo->setText(QStringLiteral("Logomarca"));
    });
    auto *escolher = new QPushButton(QStringLiteral("Escolher Imagem..."), b);
    connect(escolher, &QPushButton::clicked, this, &TfrmEmpresa::escolherLogo);
    auto *linhaLogo = new QWidget(b);
    auto *hl = new QHBoxLayout(linhaLogo);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(lblLogo);
    hl->addWidget(escolher);
    hl->addWidget(limpar);
    hl->addStretch();
    f->addRow(QStringLiteral("Logomarca"), linhaLogo);
    auto *botoesBusca = new QHBoxLayout;
    auto *btCnpj = new QPushButton(QStringLiteral("F2 | Buscar CNPJ"), b);
    auto *btCep = new QPushButton(QStringLiteral("F2 | Buscar CEP"), b);
    connect(btCnpj, &QPushButton::clicked, this, &TfrmEmpresa::BuscarCNPJ);
    connect(btCep, &QPushButton::clicked, this, &TfrmEmpresa::BuscarCep);
    botoesBusca->addWidget(btCnpj);
    botoesBusca->addWidget(btCep);
    botoesBusca->addStretch();
    f->addRow(QString(), botoesBusca);
    // Leaving the trade name blank copies the company name into it; a name already typed is kept.
    if (auto *fantasia = qobject_cast<QLineEdit *>(Campo(QStringLiteral("FANTASIA"))))
        connect(fantasia, &QLineEdit::editingFinished, this, [this, fantasia] {
            if (fantasia->text().trimmed().isEmpty())
                if (auto *razao = qobject_cast<QLineEdit *>(Campo(QStringLiteral("RAZAO"))))
                    fantasia->setText(razao->text());
        });
    // An address not found in CONTADOR brings a warning when the box is left, but the text stays
    // and the save is not blocked. A blank box is not looked up.
    if (auto *contador = qobject_cast<QLineEdit *>(Campo(QStringLiteral("EMAIL_CONTADOR"))))
        connect(contador, &QLineEdit::editingFinished, this, [this, contador] {
            const QString email = contador->text().trimmed();
            if (email.isEmpty())
                return;
            const QVariant n = d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTADOR WHERE EMAIL = :E"), {{QStringLiteral("E"), email}});
            d_.Conexao.commit();
            if (n.toLongLong() == 0)
                TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Contador nao Cadastrado !"));
        });
    // Letters are accepted along with digits and the usual punctuation, so the box does not limit
    // the number to digits.
    if (auto *cnpj = qobject_cast<QLineEdit *>(Campo(QStringLiteral("CNPJ"))))
        cnpj->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9A-Za-z./-]*$")), cnpj));

    // Parameters and switches.
    auto *par = new QTabWidget(this);
    abas->addTab(par, QStringLiteral("Parâmetros"));
    QWidget *p = pagina(par, QStringLiteral("Códigos"));
    const std::pair<const char *, const char *> codigos[] = {
        {"ID_CAIXA_GERAL", "Código do Caixa Geral"}, {"ID_PLANO_TRANSFERENCIA_C", "Plano de Contas Transferência (Crédito)"},
        {"ID_PLANO_TRANSFERENCIA_D", "Plano de Contas Transferência (Débito)"}, {"ID_PLA_CONTA_FICHA_CLI", "Cód. Plano de Conta Ficha Cliente"},
        {"ID_PLANO_CONTA_RETIRADA", "Plano de Contas Sangria"}, {"ID_PLANO_VENDA", "Plano de Contas Venda"},
        {"ID_PLANO_TAXA_CARTAO", "Plano de Contas Taxa Cartão"}, {"ID_PLANO_CONTA_DEVOLUCAO", "Plano de Contas Devolução"},
        {"ID_PLANO_COMPRA", "Plano de Contas de Compra"}, {"ID_PLANO_BOLETO", "Plano de Conta Boleto"},
        {"ID_PLANO_ABERTURA", "Plano de Contas Abertura de Caixa"}, {"EMPRESA_PADRAO", "Empresa Padrão Relatórios"},
        {"N_INICIAL_NFE", "Nº Inicial NFe"}, {"NFE_SERIE", "NFe Série"}, {"CARENCIA_JUROS", "Carência Juros"},
        {"PRAZO_MAXIMO", "Prazo Máximo da Nota Cliente"}, {"COD_FPG_DINHEIRO", "Código Padrão Dinheiro - FPG"},
    };
    // The column names are plain ASCII, while the labels carry accents and have to be read as
    // UTF-8. A column the table lacks is passed over by numero, so the array may name it all the
    // same.
    for (const auto &[c, r] : codigos)
        numero(p, QString::fromUtf8(r), QString::fromLatin1(c));
    if (auto *serie = Campo(QStringLiteral("NFE_SERIE")))
        serie->setToolTip(QStringLiteral("Série 0 a 889 para emitente com CNPJ; 920 a 969 para produtor rural com CPF; nunca 890-919 nem 970-989."));
    texto(p, QStringLiteral("Último NSU"), QStringLiteral("ULTIMONSU"), 30);
    for (const auto &[c, r] : {std::pair{"DESCONTO_MAXIMO", "Desconto Máximo"}, {"JUROS_DIA", "% de Juros Diário"},
                               {"LUCRO_PADRAO", "Lucro Padrão"}, {"DESC_AVISTA_ETIQUETAS", "% Desc. Etiqueta Preço"}})
        numero(p, QString::fromUtf8(r), QString::fromLatin1(c), true);
    // The last argument turns off the change to capitals, so the folder is kept as typed.
    texto(p, QStringLiteral("Pasta Integração Magento Web"), QStringLiteral("PASTA_MAGENTO"), 200, false);

    QWidget *perm = pagina(par, QStringLiteral("Permissões"));
    static_cast<QFormLayout *>(perm->layout())->addRow(new QLabel(QStringLiteral("<b>Ajustes Gerais</b>"), perm));
    const std::pair<const char *, const char *> gerais[] = {
        {"INFORMAR_GTIN", "Informar GTIN"}, {"USA_VUK", "Usar VUK no Orvalen"}, {"BLOQUEAR_CPF", "Bloquear Cadastro de CPF repetido"},
        {"BLOQUEAR_ESTOQUE_NEGATIVO", "Bloquear Estoque Negativo"}, {"AUTO_CADASTRO_PRODUTO", "Cadastrar Produtos Auto"},
        {"NT_COMPRA_IMP_CUSTO", "Somar impostos ao custo da compra"}, {"ATUALIZA_PR_VENDA", "Atualizar Preço de Venda pela Compra"},
        {"DESCONTO_PROD_PROMO", "Dar Desconto Prod. Promoção"}, {"LOGIN_OPERADOR_TOLVISA", "Solicitar Login Tolvisa"},
        {"PETSHOP", "Impressão Itens  2 Linhas"}, {"TRANSPORTADORA", "Usar Transportadora"},
        {"TRANSMITIR_CARTAO_AUTO", "Transmitir Cartão Auto"}, {"LANCAR_CARTAO_CR", "Lançar Cartão no Caixa"},
        {"OCULTAR_SALDO_ANTERIOR", "Ocultar Saldo Anterior no Livro Caixa"},
    };
    for (const auto &[c, r] : gerais)
        flag(perm, QString::fromUtf8(r), QString::fromLatin1(c));
    // The label says "update" while the column says "do not update", so mode 1 inverts it: a
    // ticked box stores N in NAO_ATUALIZA_GRADE and an unticked one stores S.
    flag(perm, QStringLiteral("Atualizar Grade Produtos pelo XML "), QStringLiteral("NAO_ATUALIZA_GRADE"), 1);
    static_cast<QFormLayout *>(perm->layout())->addRow(new QLabel(QStringLiteral("<b>Ajustes Fiscais</b>"), perm));
    const std::pair<const char *, const char *> fiscais[] = {
        {"USAR_NUMERO_INICIAL", "Usar Nº Inicial da NFe"}, {"PUXA_CFOP_PRODUTO", "Puxar CFOP do Produto"},
        {"USA_CREDITO_SIMPLES", "Usar Crédito ICMS "}, {"RECOLHE_FCP", "Empresa Recolhe FCP"},
        {"EXIBE_ESTOQUE_FISCAL", "Controlar Estoque Fiscal"}, {"BAIXAR_ESTOQUE_NFE", "Baixar Estoque pela NFe"},
        {"RESPONSAVEL_TECNICO", "Informar Responsável Técnico XML NFe/NFCe"},
        {"SEGUNDA_VIA_NFCE", "Perguntar - Imprimir Segunda via NFC-e"}, {"ENVIAR_EMAIL_NFE", "Enviar Email  NFe"},
        {"USA_WHATS_WEB", "Catálogo: abrir no WhatsApp Web (manual)"},
    };
    for (const auto &[c, r] : fiscais)
        flag(perm, QString::fromUtf8(r), QString::fromLatin1(c));
    flag(perm, QStringLiteral("Mostra Info Complementares na DANFE"), QStringLiteral("INFADPROD"), 2);
    static_cast<QFormLayout *>(perm->layout())->addRow(new QLabel(QStringLiteral("<b>Outras Configurações</b>"), perm));
    flag(perm, QStringLiteral("Usar Servidor SMTP próprio"), QStringLiteral("SERVIDOR_SMTP_PROPRIO"));
    flag(perm, QStringLiteral("Noticação na Tela Principal"), QStringLiteral("NOTIFICA_PRINCIPAL"), 3);

    QWidget *vuk = pagina(par, QStringLiteral("Config. VUK"));
    const std::pair<const char *, const char *> vukFlags[] = {
        {"TABELA_PRECO", "Habilitar Tabela Preço"}, {"EXIBE_RESUMO_CAIXA", "Exibir Resumo Caixa"},
        {"CAIXA_RAPIDO", "Caixa Rápido (sem enter)"}, {"PAGAMENTO_DINHEIRO", "Pagamento Padrão Dinheiro"},
        {"LER_PESO", "Ler Peso de Balança (legado)"}, {"PESQUISA_POR_PARTE", "Pesquisar por Parte no VUK"},
        {"EXIBE_ESTOQUE_BUSCA", "Exibir Estoque na Busca (VUK)"}, {"HABILITA_ACRESCIMO", "Habilitar Acréscimo no VUK"},
        {"HABILITA_DESCONTO_VUK", "Habilitar Desconto no VUK"}, {"DESCONTO_ITEM_VUK", "Permitir Desconto Item (VUK)"},
        {"ALTERA_PRECO_ITEM_VUK", "Permitir Alterar preço do Item (CTRL+U)"}, {"BLOQUEAR_PRECO", "Bloquear Preço no VUK"},
        {"MOSTRA_RATEIO", "Mostra Rateio por pessoa no VUK"}, {"CHECA_ESTOQUE_FISCAL", "Exibir Produto c/ Estoque Negativo - VUK"},
        {"CHECA_LIMITE", "Checar Limite de Cliente"}, {"EXCLUI_VUK", "Pedir Autorização  p/ Excluir Item VUK"},
        {"TRAVAR_CAIXA_DEONTEM", "Bloquear VUK Aberto Ontem"}, {"EXIBIR_FOTO_PRODUTO", "Exibir Foto do Produto no VUK"},
        {"ACRESCIMO_TAXA_SERVICO", "Acréscimo é Taxa de Serviço (SP/ES/RS)"},
    };
    for (const auto &[c, r] : vukFlags)
        flag(vuk, QString::fromUtf8(r), QString::fromLatin1(c));
    // The second box of SEGUNDA_VIA_NFCE mirrors the first.
    if (auto *primeira = qobject_cast<QCheckBox *>(Campo(QStringLiteral("SEGUNDA_VIA_NFCE")))) {
        auto *segunda = new QCheckBox(QStringLiteral("Pedido em Duas Vias (VUK)"), vuk);
        // The second box has a name of its own and no binding, so Campo finds the first one and
        // the column is written once.
        segunda->setObjectName(QStringLiteral("SEGUNDA_VIA_NFCE_VUK"));
        static_cast<QFormLayout *>(vuk->layout())->addRow(QString(), segunda);
        // Connecting both ways does not loop, because toggled is emitted only when the state
        // really changes.
        connect(primeira, &QCheckBox::toggled, segunda, &QCheckBox::setChecked);
        connect(segunda, &QCheckBox::toggled, primeira, &QCheckBox::setChecked);
    }
    numero(vuk, QStringLiteral("Cód. produto Taxa de Serviço"), QStringLiteral("PRODUTO_TAXA_SERVICO"));

    auto *impostos = new QTabWidget(this);
    par->addTab(impostos, QStringLiteral("Imposto Padrão "));
    QWidget *normal = pagina(impostos, QStringLiteral("Normal"));
    // The second letter of the column name gives the length: CFOP has an F there and takes 4
    // characters, CST_ICMS and CSOSN have an S and take 3.
    for (const auto &[c, r] : {std::pair{"CFOP", "ICMS Interno: CFOP"}, {"CST_ICMS", "ICMS Interno: CST"}, {"CSOSN", "ICMS Interno: CSOSN"}})
        texto(normal, QString::fromUtf8(r), QString::fromLatin1(c), c[1] == 'F' ? 4 : 3);
    numero(normal, QStringLiteral("ICMS Interno: Alíquota %"), QStringLiteral("ALIQ_ICMS"), true);
    // The same test on the second letter works here, as CFOP_EXTERNO, CST_EXTERNO and
    // CSOSN_EXTERNO begin like the names above.
    for (const auto &[c, r] : {std::pair{"CFOP_EXTERNO", "ICMS Externo: CFOP "}, {"CST_EXTERNO", "ICMS Externo: CST"},
                               {"CSOSN_EXTERNO", "ICMS Externo: CSOSN"}})
        texto(normal, QString::fromUtf8(r), QString::fromLatin1(c), c[1] == 'F' ? 4 : 3);
    numero(normal, QStringLiteral("ICMS Externo: Alíquota %"), QStringLiteral("ALIQ_ICMS_EXTERNO"), true);
    texto(normal, QStringLiteral("PIS/COFINS: CST Entrada"), QStringLiteral("CST_ENTRADA"), 3);
    texto(normal, QStringLiteral("PIS/COFINS: CST Saída"), QStringLiteral("CST_SAIDA"), 3);
    numero(normal, QStringLiteral("Aliq. Pis %"), QStringLiteral("ALIQ_PIS"), true);
    numero(normal, QStringLiteral("Aliq. Cofins %"), QStringLiteral("ALIQ_COF"), true);
    texto(normal, QStringLiteral("IPI: CST"), QStringLiteral("CST_IPI"), 3);
    numero(normal, QStringLiteral("IPI: Alíquota"), QStringLiteral("ALIQ_IPI"), true);
    numero(normal, QStringLiteral("Simples Nacional: Alíquota"), QStringLiteral("ALIQUOTA_SIMPLES"), true);
    {
        // The blank first entry matches a column that is NULL or empty, and it lets the user take
        // a class away again.
        std::vector<std::pair<QVariant, QString>> classes{{QString(), QString()}};
        // If the classes cannot be read, the error is logged and the form still opens, with the
        // list holding whatever was read up to then.
        try {
            db::Query q(d_.Conexao);
            q.exec(QStringLiteral("SELECT DISTINCT CCLASSTRIB, CST_IBSCBS, DESCR_CST_IBSCBS, NOME_CCLASSTRIB FROM CCLASSTRIB_OFICIAL "
                                  "WHERE CCLASSTRIB IS NOT NULL ORDER BY CCLASSTRIB"));
            while (q.next())
                classes.emplace_back(q.field(0).asString().trimmed(),
                                     q.field(0).asString().trimmed() + QStringLiteral(" - ") + q.field(3).asString().trimmed()
                                         + QStringLiteral(" (CST ") + q.field(1).asString().trimmed() + QStringLiteral(")"));
            q.close();
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Empresa"), QStringLiteral("classificacoes tributarias"), QString::fromUtf8(e.what()));
        }
        // Outside the try, so the read is ended whether the query worked or failed.
        d_.Conexao.commit();
        lista(normal, QStringLiteral("Reforma Tributária - Padrão para Produto Novo"), QStringLiteral("CCLASSTRIB"), classes);
    }
    numero(normal, QStringLiteral("Alíquota Global: IBS"), QStringLiteral("ALIQ_IBS"), true);
    numero(normal, QStringLiteral("Alíquota Global: CBS"), QStringLiteral("ALIQ_CBS"), true);
    flag(normal, QStringLiteral("Ativar Reforma"), QStringLiteral("ATIVAR_REFORMA"), 3);

    gradeImpostos = new QTableWidget(0, 10, impostos);
    gradeImpostos->setObjectName(QStringLiteral("gradeImpostos"));
    gradeImpostos->setHorizontalHeaderLabels({QStringLiteral("Descrição"), QStringLiteral("Sigla"), QStringLiteral("CFOP Dentro"),
                                              QStringLiteral("CST Dentro"), QStringLiteral("CSOSN Dentro"), QStringLiteral("Alíquota ICMS % Dentro"),
                                              QStringLiteral("CFOP Fora"), QStringLiteral("CST Fora"), QStringLiteral("CSOSN Fora"),
                                              QStringLiteral("Alíquota ICMS % Fora")});
    // The grid has eleven columns in all, the last one labelled apart from the first ten. Their
    // order is that of the SELECT in abrirImpostos and of cols in gravarImpostos, so the three
    // must change together.
    gradeImpostos->setColumnCount(11);
    gradeImpostos->setHorizontalHeaderItem(10, new QTableWidgetItem(QStringLiteral("IPI CST")));
    impostos->addTab(gradeImpostos, QStringLiteral("Por Tipo de Tributação"));
    // The tax rows are read when their tab is opened and not with the rest of the form.
    // abrirImpostos is also what sets impostosAbertos_, without which gravarImpostos writes
    // nothing.
    connect(impostos, &QTabWidget::currentChanged, this, [this, impostos](int i) {
        if (impostos->widget(i) == gradeImpostos)
            abrirImpostos();
    });
    // itemChanged fires for changes made by code as well as by the user. The flag keeps the
    // handler quiet while abrirImpostos fills the grid, and columns 0 and 1 are only descriptive.
    connect(gradeImpostos, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        const int c = it->column();
        if (!impostosAbertos_ || c < 2)
            return;
        const QString v = it->text();
        QString limpo = v;
        limpo.remove(QRegularExpression(QStringLiteral("[^0-9,.]")));
        // Commas and dots stay only in the two rate columns, 5 and 9. There "18,5%" becomes
        // "18,5", while "5.102" in a CFOP column becomes "5102".
        if (c != 5 && c != 9)
            limpo.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        // Setting the cleaned text calls this handler again, and that second pass does the
        // checking, so this one stops here.
        if (limpo != v) {
            it->setText(limpo);
            return;
        }
        empresas::TTipoCodigo tipo;
        // Columns 3 and 7 hold the CST, 4 and 8 the CSOSN and 10 the IPI code. The CFOP columns 2
        // and 6 and the rates in 5 and 9 are cleaned but not checked against a table of codes.
        if (c == 3 || c == 7)
            tipo = empresas::TTipoCodigo::CST;
        else if (c == 4 || c == 8)
            tipo = empresas::TTipoCodigo::CSOSN;
        else if (c == 10)
            tipo = empresas::TTipoCodigo::IPI;
        else
            return;
        const QString aviso = empresas::ConferirCodigoTributario(tipo, v);
        // A refused code is explained, removed from its cell, and the cell becomes the current one
        // again so that another can be typed.
        if (!aviso.isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), aviso);
            it->setText(QString());
            gradeImpostos->setCurrentItem(it);
        }
    });

    QWidget *difal = pagina(par, QStringLiteral("DIFAL"));
    numero(difal, QStringLiteral("UF Origem"), QStringLiteral("DIFAL_ORIGEM"), true);
    numero(difal, QStringLiteral("UF Destino"), QStringLiteral("DIFAL_DESTINO"), true);

    QWidget *pixPag = pagina(par, QStringLiteral("API PIX"));
    auto *fp = static_cast<QFormLayout *>(pixPag->layout());
    fp->addRow(new QLabel(QStringLiteral("<b> Recebimento PIX </b>"), pixPag));
    lista(pixPag, QStringLiteral("Instituição:"), QStringLiteral("API_PIX_BANCO"), kInstituicoes);
    lista(pixPag, QStringLiteral("Ambiente"), QStringLiteral("API_PIX_AMBIENTE"), {{0, QStringLiteral("Produção")}, {1, QStringLiteral("Homologação")}});
    auto *explicacao = new QLabel(empresas::ExplicacaoPix(), pixPag);
    explicacao->setWordWrap(true);
    fp->addRow(explicacao);
    // The label has to exist before the institution list is connected below, because a change of
    // index calls AtualizarStatusPix, which writes to it.
    lblStatusPix = new QLabel(pixPag);
    lblStatusPix->setObjectName(QStringLiteral("lblStatusPix"));
    lblStatusPix->setWordWrap(true);
    fp->addRow(lblStatusPix);
    auto *btCred = new QPushButton(QStringLiteral("Configurar credenciais..."), pixPag);
    btCred->setObjectName(QStringLiteral("btConfigurarCredenciais"));
    connect(btCred, &QPushButton::clicked, this, &TfrmEmpresa::ConfigurarCredenciais);
    fp->addRow(btCred);
    // currentIndexChanged also fires when Carregar selects the stored institution. Comparing with
    // the row first avoids writing the same value again, and an index of -1, with nothing
    // selected, is not written at all.
    if (auto *inst = qobject_cast<QComboBox *>(Campo(QStringLiteral("API_PIX_BANCO"))))
        connect(inst, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, inst] {
            // Only the institution goes into the row here: the other boxes may still be loading.
            if (inst->currentIndex() >= 0 && inst->currentData() != ds_->valor(QStringLiteral("API_PIX_BANCO")))
                ds_->definir(QStringLiteral("API_PIX_BANCO"), inst->currentData());
            AtualizarStatusPix();
        });

    QWidget *fid = pagina(par, QStringLiteral("Fidelidade"));
    numero(fid, QStringLiteral("A PARTIR DE:"), QStringLiteral("FIDEL_APARTIR"), true);
    // Adds two check boxes that act as one choice, each setting the other to the opposite state.
    // The exchange ends by itself, since setting a box to the state it already has emits nothing.
    auto par2 = [&](const QString &coluna, const QString &a, const QString &va, const QString &b2, const QString &vb) {
        if (!ds_->temCampo(coluna))
            return;
        auto *ca = new QCheckBox(a, fid), *cb = new QCheckBox(b2, fid);
        ca->setObjectName(coluna + QStringLiteral("_") + va);
        cb->setObjectName(coluna + QStringLiteral("_") + vb);
        static_cast<QFormLayout *>(fid->layout())->addRow(ca, cb);
        connect(ca, &QCheckBox::toggled, cb, [cb](bool on) { cb->setChecked(!on); });
        connect(cb, &QCheckBox::toggled, ca, [ca](bool on) { ca->setChecked(!on); });
        // Stored as the letter of the ticked box.
        auto *lst = new QComboBox(fid);
        // The hidden list bears the column's name and is what vinculos_ holds, so Descarregar
        // saves the pair through its Lista case, with the letter as the item's data. The visible
        // boxes have names of their own and no binding.
        lst->setObjectName(coluna);
        lst->addItem(a, va);
        lst->addItem(b2, vb);
        lst->hide();
        connect(ca, &QCheckBox::toggled, lst, [lst](bool on) { lst->setCurrentIndex(on ? 0 : 1); });
        connect(lst, qOverload<int>(&QComboBox::currentIndexChanged), ca, [ca](int i) { ca->setChecked(i == 0); });
        vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Lista, coluna, lst}));
    };
    par2(QStringLiteral("FIDELVQ"), QStringLiteral("ACUMULADO VALORES"), QStringLiteral("V"), QStringLiteral("QUANTIDADE COMPRAS"), QStringLiteral("Q"));
    par2(QStringLiteral("FIDEL_PERVAL"), QStringLiteral("PERCENTUAL %"), QStringLiteral("P"), QStringLiteral("VALOR R$"), QStringLiteral("V"));
    numero(fid, QStringLiteral("% OU R$ REFERENCIA"), QStringLiteral("FIDEL_VALPER"), true);

    QWidget *senha = pagina(par, QStringLiteral("Chamada por Senha "));
    // Mode 4 stores P when ticked and N when not.
    flag(senha, QStringLiteral("Ativar Por Numero do Pedido ?"), QStringLiteral("GERASENHA"), 4);
    numero(senha, QStringLiteral("Sequencia"), QStringLiteral("SENHADIA"));
    auto *reiniciar = new QPushButton(QStringLiteral("Reiniciar senha"), senha);
    // Only the box changes here. The zero reaches the row with the next Descarregar and the table
    // when the form is saved.
    connect(reiniciar, &QPushButton::clicked, this, [this] {
        if (auto *e = qobject_cast<QLineEdit *>(Campo(QStringLiteral("SENHADIA"))))
            e->setText(QStringLiteral("0"));
    });
    static_cast<QFormLayout *>(senha->layout())->addRow(QString(), reiniciar);

    QWidget *tef = pagina(par, QStringLiteral("TEF"));
    flag(tef, QStringLiteral("Habilitar T.E.F."), QStringLiteral("USA_TEF"));
    // Mode 5 stores the numbers 1 and 0, unlike the S and N of USA_TEF just above.
    flag(tef, QStringLiteral("SuperTef Ativo"), QStringLiteral("SUPER_TEF_ATIVO"), 5);
    texto(tef, QStringLiteral("URL API TEF:"), QStringLiteral("SUPER_TEF_BASEURL"), 255);
    texto(tef, QStringLiteral("Chave do Cliente:"), QStringLiteral("SUPER_TEF_CLIENTKEY"), 255);
    segredo(tef, QStringLiteral("Token da API:"), QStringLiteral("SUPER_TEF_TOKEN"));

    QWidget *serv = pagina(par, QStringLiteral("API de Serviços"));
    segredo(serv, QStringLiteral("Token"), QStringLiteral("TOKEN_COSMOS"));

    memo(abas, QStringLiteral("Observação Fisco"), QStringLiteral("OBSFISCO"));
    memo(abas, QStringLiteral("Observação Carnê"), QStringLiteral("OBS_CARNE"));
    memo(abas, QStringLiteral("Observações NFC-e"), QStringLiteral("OBSNFCE"));
    memo(abas, QStringLiteral("Mensagem de Cobrança (WhatsApp)"), QStringLiteral("MENSAGEM_COBRANCA"));

    QWidget *ce = pagina(abas, QStringLiteral("Vinculação Pag. (CE)"));
    auto *fce = static_cast<QFormLayout *>(ce->layout());
    fce->addRow(new QLabel(QStringLiteral("<b>Vinculação de meios de pagamento à NFC-e/NF-e - Decreto 36.633 / IN 87 (CE)</b>"), ce));
    auto *ajuda = new QLabel(QStringLiteral("G1 desde 05/01/2026 (super/farmacia, RB2024>=3.6M); G2 desde 02/03/2026 (RB2025>=1.8M); G3 desde "
                                            "01/07/2026 (todo varejo a consumidor final, qualquer CNAE). Receita = soma de todos os "
                                            "estabelecimentos do contribuinte no estado."),
                             ce);
    ajuda->setWordWrap(true);
    fce->addRow(ajuda);
    flag(ce, QStringLiteral("Exigir vinculação do pagamento (somente CE)"), QStringLiteral("OBRIG_VINC_PAG"));
    // Made by hand rather than with texto, because a date needs the input mask and the Data
    // binding. With the mask an empty box reads as "//", which is no valid date, so Descarregar
    // turns it into null.
    if (ds_->temCampo(QStringLiteral("DT_VIGENCIA_VINC_PAG"))) {
        auto *dt = new QLineEdit(ce);
        dt->setObjectName(QStringLiteral("DT_VIGENCIA_VINC_PAG"));
        dt->setInputMask(QStringLiteral("99/99/9999;_"));
        fce->addRow(QStringLiteral("Data de vigência (vazio = vale já)"), dt);
        vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Data, QStringLiteral("DT_VIGENCIA_VINC_PAG"), dt}));
        connect(dt, &QLineEdit::editingFinished, this, &TfrmEmpresa::atualizarVinculacao);
    }
    lblStatusVinculacao = new QLabel(ce);
    lblStatusVinculacao->setObjectName(QStringLiteral("lblStatusVinculacao"));
    fce->addRow(lblStatusVinculacao);
    // clicked comes from the user and not from setChecked, so loading the row does not run this.
    // The status is worked out when the tab is opened, through the connection below.
    if (auto *obrig = qobject_cast<QCheckBox *>(Campo(QStringLiteral("OBRIG_VINC_PAG"))))
        connect(obrig, &QCheckBox::clicked, this, &TfrmEmpresa::atualizarVinculacao);
    // The tab holds the scroll area that pagina created and not ce itself, hence the test for an
    // ancestor instead of a direct comparison.
    connect(abas, &QTabWidget::currentChanged, this, [this, ce](int i) {
        if (abas->widget(i) && abas->widget(i)->isAncestorOf(ce))
            atualizarVinculacao();
    });

    // Footer.
    auto *botoes = new QHBoxLayout;
    auto *btGravar = new QPushButton(QStringLiteral("F5 | Gravar"), this);
    btGravar->setObjectName(QStringLiteral("btGravar"));
    auto *btSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    botoes->addStretch();
    botoes->addWidget(btGravar);
    botoes->addWidget(btSair);
    raiz->addLayout(botoes);
    connect(btGravar, &QPushButton::clicked, this, [this] { Gravar(); });
    connect(btSair, &QPushButton::clicked, this, &TfrmEmpresa::Sair);
}

// Looks through the bound boxes first and then the secrets. The result is null for a column that
// the table lacks and for a control without a binding, such as the city box, so callers must test
// it.
QWidget *TfrmEmpresa::Campo(const QString &coluna) const
{
    for (const auto &v : vinculos_)
        if (v->coluna.compare(coluna, Qt::CaseInsensitive) == 0)
            return v->w;
    return segredos_.value(coluna.toUpper());
}

// Shows the row in the boxes, replacing what is in them. Text typed since the last Descarregar
// would be lost, so the lookups call that one first.
void TfrmEmpresa::Carregar()
{
    const DataSet &ds = *ds_;
    for (const auto &v : vinculos_) {
        const QVariant val = ds.valor(v->coluna);
        const QString t = val.toString().trimmed();
        switch (v->tipo) {
        case Vinculo::Texto:
        case Vinculo::Inteiro: static_cast<QLineEdit *>(v->w)->setText(t); break;
        // A null column shows as a blank box and not as "0,00", which keeps "not set" apart from
        // zero.
        case Vinculo::Decimal: static_cast<QLineEdit *>(v->w)->setText(val.isNull() ? QString() : ds.decimal(v->coluna).toBrazilian(2)); break;
        case Vinculo::Flag: static_cast<QCheckBox *>(v->w)->setChecked(t == QStringLiteral("S")); break;
        // Anything but S counts as ticked, NULL included, so a switch that was never set shows as
        // on.
        case Vinculo::FlagInvertida: static_cast<QCheckBox *>(v->w)->setChecked(t != QStringLiteral("S")); break;
        case Vinculo::FlagTF: static_cast<QCheckBox *>(v->w)->setChecked(t == QStringLiteral("T")); break;
        case Vinculo::Booleano: static_cast<QCheckBox *>(v->w)->setChecked(val.toBool() || t == QStringLiteral("1")); break;
        case Vinculo::FlagP: static_cast<QCheckBox *>(v->w)->setChecked(t == QStringLiteral("P")); break;
        case Vinculo::Int01: static_cast<QCheckBox *>(v->w)->setChecked(val.toInt() == 1); break;
        case Vinculo::Lista: {
            auto *c = static_cast<QComboBox *>(v->w);
            // A value that matches no entry leaves the list without a selection. Descarregar skips
            // such a list, so a value unknown to it stays in the column.
            int i = -1;
            for (int k = 0; k < c->count(); ++k)
                if (c->itemData(k).toString().trimmed() == t)
                    i = k;
            c->setCurrentIndex(i);
            break;
        }
        case Vinculo::Memo: static_cast<QPlainTextEdit *>(v->w)->setPlainText(val.toString()); break;
        case Vinculo::Data: static_cast<QLineEdit *>(v->w)->setText(val.toDate().isValid() ? val.toDate().toString(QStringLiteral("dd/MM/yyyy")) : QString()); break;
        }
    }
    // The box gets the text that TextoInicialSegredo chooses for the column. AplicarSegredo
    // receives the box's text on the way back, so the two have to agree on what an untouched box
    // holds.
    for (auto it = segredos_.begin(); it != segredos_.end(); ++it)
        it.value()->setText(empresas::TextoInicialSegredo(ds, it.key()));
    if (auto *l = findChild<QLabel *>(QStringLiteral("lblCodigo")))
        l->setText(ds.texto(QStringLiteral("CODIGO")));
    if (auto *l = findChild<QLabel *>(QStringLiteral("lblIdCidade")))
        l->setText(ds.texto(QStringLiteral("ID_CIDADE")));
    const int idCidade = ds.valor(QStringLiteral("ID_CIDADE")).toInt();
    // The selection is cleared first, so that a company without a known city does not keep the one
    // shown before.
    cbCidade->setCurrentIndex(-1);
    for (int k = 0; k < cbCidade->count(); ++k)
        if (cbCidade->itemData(k).toList().value(0).toInt() == idCidade) {
            cbCidade->setCurrentIndex(k);
            break;
        }
    // When the code matches no city in the list, the name stored in the row is shown as plain
    // text. The columns stay as they are unless the user picks a city.
    if (cbCidade->currentIndex() < 0)
        cbCidade->setEditText(ds.texto(QStringLiteral("CIDADE")).trimmed());
    // A picture chosen or cleared but not yet saved must outlive the reload after a CNPJ or CEP
    // lookup, so the stored one is read only while logoMudou_ is false.
    if (!logoMudou_) {
        logo_ = ds.valor(QStringLiteral("LOGOMARCA")).toByteArray();
        QPixmap px;
        if (!logo_.isEmpty() && px.loadFromData(logo_))
            lblLogo->setPixmap(px.scaled(lblLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

// Copies the boxes into the row, which is not yet a save: the table changes only in
// empresas::Gravar. It has to run before code that reads the row, or that code would work with the
// old values.
void TfrmEmpresa::Descarregar()
{
    DataSet &ds = *ds_;
    auto definir = [&](const QString &c, const QVariant &v) {
        const QVariant atual = ds.valor(c);
        if (atual.isNull() && (v.isNull() || v.toString().isEmpty()))
            return;   // nothing typed over an empty column: stays NULL
        // Comparing the text alone would miss a change from an empty string to null, as both read
        // as "". Testing for null as well catches it.
        if (atual.toString() != v.toString() || atual.isNull() != v.isNull())
            ds.definir(c, v);
    };
    for (const auto &v : vinculos_) {
        // A switch never set shows as its off state (on, for the inverted one): left untouched, it
        // stays unset rather than becoming an explicit value nobody chose.
        if (auto *caixa = qobject_cast<QCheckBox *>(v->w); caixa && ds.valor(v->coluna).isNull()
            && caixa->isChecked() == (v->tipo == Vinculo::FlagInvertida))
            continue;
        switch (v->tipo) {
        case Vinculo::Texto: definir(v->coluna, static_cast<QLineEdit *>(v->w)->text().trimmed()); break;
        case Vinculo::Inteiro: {
            const QString t = static_cast<QLineEdit *>(v->w)->text().trimmed();
            // A blank box gives null, so a cleared number does not become 0.
            definir(v->coluna, t.isEmpty() ? QVariant() : QVariant(t.toLongLong()));
            break;
        }
        case Vinculo::Decimal: {
            const QVariant n = decimalDe(static_cast<QLineEdit *>(v->w)->text());
            const QVariant atual = ds.valor(v->coluna);
            // The numbers are compared and not their text, so "1,50" over a stored 1.5 counts as
            // no change. A null on one side only is a change.
            if (n.isNull() != atual.isNull() || (!n.isNull() && n.value<db::Decimal>() != ds.decimal(v->coluna)))
                ds.definir(v->coluna, n);
            break;
        }
        case Vinculo::Flag: definir(v->coluna, static_cast<QCheckBox *>(v->w)->isChecked() ? QStringLiteral("S") : QStringLiteral("N")); break;
        case Vinculo::FlagInvertida: definir(v->coluna, static_cast<QCheckBox *>(v->w)->isChecked() ? QStringLiteral("N") : QStringLiteral("S")); break;
        case Vinculo::FlagTF: definir(v->coluna, static_cast<QCheckBox *>(v->w)->isChecked() ? QStringLiteral("T") : QStringLiteral("F")); break;
        case Vinculo::Booleano: {
            const bool on = static_cast<QCheckBox *>(v->w)->isChecked();
            // Compared as booleans, because the text of a stored 1 differs from that of true
            // although both mean on.
            if (ds.valor(v->coluna).isNull() || ds.valor(v->coluna).toBool() != on)
                ds.definir(v->coluna, on);
            break;
        }
        case Vinculo::FlagP: definir(v->coluna, static_cast<QCheckBox *>(v->w)->isChecked() ? QStringLiteral("P") : QStringLiteral("N")); break;
        case Vinculo::Int01: definir(v->coluna, static_cast<QCheckBox *>(v->w)->isChecked() ? 1 : 0); break;
        case Vinculo::Lista: {
            auto *c = static_cast<QComboBox *>(v->w);
            // No selection means that Carregar found no entry for the value, and the column is
            // left as it is.
            if (c->currentIndex() >= 0)
                definir(v->coluna, c->currentData());
            break;
        }
        case Vinculo::Memo: definir(v->coluna, static_cast<QPlainTextEdit *>(v->w)->toPlainText()); break;
        case Vinculo::Data: {
            const QDate dt = QDate::fromString(static_cast<QLineEdit *>(v->w)->text(), QStringLiteral("dd/MM/yyyy"));
            definir(v->coluna, dt.isValid() ? QVariant(dt) : QVariant());
            break;
        }
        }
    }
    // The text is passed on even when nobody touched the box; AplicarSegredo is given the row and
    // the column to decide what it means.
    for (auto it = segredos_.begin(); it != segredos_.end(); ++it)
        empresas::AplicarSegredo(ds, it.key(), it.value()->text());
    // An unchanged picture is not written again. After "Limpar Imagem" logo_ is empty and the
    // column is set to null.
    if (logoMudou_)
        ds.definir(QStringLiteral("LOGOMARCA"), logo_.isEmpty() ? QVariant() : QVariant(logo_));
}

void TfrmEmpresa::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (auto *tipo = Campo(QStringLiteral("TIPO")))
        tipo->setFocus();
    AtualizarStatusPix();
}

// Checks the credentials of the institution now in the row and shows the result in green or red. A
// company still being inserted passes 0, the active company, because its own code is not in the
// table yet. An empty API_PIX_BANCO reads as 0, the first entry of kInstituicoes.
void TfrmEmpresa::AtualizarStatusPix()
{
    const int banco = ds_->valor(QStringLiteral("API_PIX_BANCO")).toInt();
    QString msg;
    const bool ok = pixcred::ValidarParaEmpresa(d_, banco, ds_->inserindo() ? 0 : ds_->valor(QStringLiteral("CODIGO")).toInt(), msg);
    lblStatusPix->setStyleSheet(ok ? QStringLiteral("color: #198754;") : QStringLiteral("color: #DC3545;"));
    lblStatusPix->setText(ok ? QStringLiteral("Credenciais OK para ") + pix::TDmPix::NomePSP(banco) + QLatin1Char('.') : msg);
}

// The boxes go into the row first, so the window opens for the institution now selected. Both
// fields are set before exec, as the window loads when shown. It saves on its own, so its changes
// stay even if this form is abandoned, and the status is checked again however it was closed.
void TfrmEmpresa::ConfigurarCredenciais()
{
    Descarregar();
    TfrmConfigPixPSP f(d_, this);
    f.CodigoPSP = ds_->valor(QStringLiteral("API_PIX_BANCO")).toInt();
    f.Empresa = ds_->inserindo() ? 0 : ds_->valor(QStringLiteral("CODIGO")).toInt();
    f.exec();
    AtualizarStatusPix();
}

// The lookup takes the CNPJ from the row and leaves its findings there, hence Descarregar before
// it and Carregar after it. The reload also runs after an error, so the boxes always show what the
// row holds.
void TfrmEmpresa::BuscarCNPJ()
{
    Descarregar();
    try {
        TDMRotinas rotinas(ConfigConsultaCNPJDoSistema(d_));
        empresas::BuscarCNPJ(d_, *ds_, rotinas);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    Carregar();
}

// Follows the same path as BuscarCNPJ. An empty service address means that nothing is set up, and
// no request is made; a false result means that no address was found.
void TfrmEmpresa::BuscarCep()
{
    Descarregar();
    try {
        const cep::ConfigCep cfg = vuk::ConfigCepDoSistema(d_);
        if (cfg.endereco.isEmpty())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Serviço de CEP não configurado."));
        else if (!empresas::BuscarCep(d_, *ds_, cep::ClienteCep(cfg)))
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum Endereço encontrado"));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    Carregar();
}

// Reads the company's default taxes by type into the grid. The flag stays false until the last row
// is in, which silences the itemChanged handler and makes gravarImpostos skip a grid whose load
// broke off halfway.
void TfrmEmpresa::abrirImpostos()
{
    const int empresa = ds_->valor(QStringLiteral("CODIGO")).toInt();
    impostosAbertos_ = false;
    gradeImpostos->setRowCount(0);
    // The tax rows are stored under the company's code, and a new company has no row with that
    // code until it is saved.
    if (ds_->inserindo()) {
        TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("Grave a empresa antes de definir os impostos por tipo de tributação."));
        return;
    }
    // Has to come before the query, which shows whatever rows this call leaves in the table.
    empresas::GarantirImpostosPadrao(d_, empresa);
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO, SIGLA, CFOP_DENTRO, CST_DENTRO, CSOSN_DENTRO, ALIQ_ICMS_P_DENTRO, CFOP_FORA, CST_FORA, "
                          "CSOSN_FORA, ALIQ_ICMS_P_FORA, CSTIPI, CODIGO FROM PRODUTO_IMPOSTOS_PADRAO WHERE EMPRESA = :E ORDER BY CODIGO"),
           {{QStringLiteral("E"), empresa}});
    while (q.next()) {
        const int r = gradeImpostos->rowCount();
        gradeImpostos->insertRow(r);
        // Fields 0 to 10 go to the columns of the same number. Field 11, the CODIGO of the row, is
        // not shown.
        for (int c = 0; c < 11; ++c) {
            auto *it = new QTableWidgetItem(q.field(c).asString().trimmed());
            if (c < 2)
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            // The first cell carries the row's CODIGO, which gravarImpostos needs for its WHERE.
            if (c == 0)
                it->setData(Qt::UserRole, int(q.field(11).asInt()));
            gradeImpostos->setItem(r, c, it);
        }
    }
    q.close();
    d_.Conexao.commit();
    impostosAbertos_ = true;
    gradeImpostos->setFocus();
}

// Writes each row of the grid, changed or not, and commits once at the end. If the grid was never
// loaded there is nothing to write, and the stored rows stay as they are.
void TfrmEmpresa::gravarImpostos()
{
    if (!impostosAbertos_)
        return;
    const int empresa = ds_->valor(QStringLiteral("CODIGO")).toInt();
    // The position is the grid column. The first two are empty because the description and the
    // acronym are not editable, and the loop over the columns starts at 2.
    static const char *const cols[] = {nullptr, nullptr, "CFOP_DENTRO", "CST_DENTRO", "CSOSN_DENTRO", "ALIQ_ICMS_P_DENTRO",
                                       "CFOP_FORA", "CST_FORA", "CSOSN_FORA", "ALIQ_ICMS_P_FORA", "CSTIPI"};
    for (int r = 0; r < gradeImpostos->rowCount(); ++r) {
        QVariantHash p{{QStringLiteral("E"), empresa}, {QStringLiteral("C"), gradeImpostos->item(r, 0)->data(Qt::UserRole)}};
        QStringList sets;
        for (int c = 2; c < 11; ++c) {
            const QString t = gradeImpostos->item(r, c) ? gradeImpostos->item(r, c)->text().trimmed() : QString();
            const QString n = QString::fromLatin1(cols[c]);
            // Each parameter bears the name of its column, giving pieces such as "CFOP_DENTRO =
            // :CFOP_DENTRO". The names come from the fixed array, and the typed text travels only
            // as a value.
            sets << n + QStringLiteral(" = :") + n;
            // The rates in columns 5 and 9 become decimals. The codes stay text, so a CST such as
            // "060" keeps its leading zero, and a blank cell is stored as null.
            p.insert(n, (c == 5 || c == 9) ? decimalDe(t) : (t.isEmpty() ? QVariant() : QVariant(t)));
        }
        d_.Conexao.execute(QStringLiteral("UPDATE PRODUTO_IMPOSTOS_PADRAO SET %1 WHERE EMPRESA = :E AND CODIGO = :C").arg(sets.join(QStringLiteral(", "))), p);
    }
    d_.Conexao.commit();
}

// Saves the company, then the tax grid, and closes the form. It returns true only when it gets
// through; a missing field, a reported error or an exception from empresas::Gravar shows on screen
// and leaves the form open with its text.
bool TfrmEmpresa::Gravar()
{
    if (!ds_->emEdicao())
        return false;
    abas->setCurrentIndex(0);
    // The save works on the row, so what was typed has to be there first.
    Descarregar();
    empresas::TResultadoGravacao r;
    try {
        r = empresas::Gravar(d_, *ds_);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
        return false;
    }
    if (!r.Falta.Texto.isEmpty()) {
        abas->setCurrentIndex(0);
        // Falta.Campo is a column name, which Campo turns into its box. The city box is not bound
        // to a column and therefore has its own branch.
        if (QWidget *w = Campo(r.Falta.Campo))
            w->setFocus();
        else if (r.Falta.Campo == QStringLiteral("CIDADE"))
            cbCidade->setFocus();
        return false;
    }
    if (!r.Erro.isEmpty()) {
        TDialogo::Erro(QStringLiteral("Erro"), r.Erro);
        if (QWidget *w = Campo(QStringLiteral("CNPJ")))
            w->setFocus();
        return false;
    }
    // The taxes come after the company, because a refused company must leave them untouched as
    // well.
    gravarImpostos();
    accept();
    return true;
}

// After the confirmation the pending edit is cancelled and the form closes as rejected, so neither
// the row nor the tax grid is written. Credentials saved from the PIX window stay, as that window
// commits them itself.
void TfrmEmpresa::Sair()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Sair da Tela?")))
        return;
    if (ds_->emEdicao())
        ds_->cancelar();
    reject();
}

// Reads the boxes and not the row, so the status follows choices that are not saved yet. A missing
// box counts as N or as no date, and an unfinished date gives an invalid QDate. Today's date is
// passed in for the comparison.
void TfrmEmpresa::atualizarVinculacao()
{
    auto *obrig = qobject_cast<QCheckBox *>(Campo(QStringLiteral("OBRIG_VINC_PAG")));
    auto *dt = qobject_cast<QLineEdit *>(Campo(QStringLiteral("DT_VIGENCIA_VINC_PAG")));
    lblStatusVinculacao->setText(empresas::StatusVinculacaoPagamento(
        obrig && obrig->isChecked() ? QStringLiteral("S") : QStringLiteral("N"),
        dt ? QDate::fromString(dt->text(), QStringLiteral("dd/MM/yyyy")) : QDate(), QDate::currentDate()));
}

// The file's own bytes are kept for the column, and only the picture on the label is scaled. A
// cancelled choice or a file that cannot be opened leaves the current logo as it is.
void TfrmEmpresa::escolherLogo()
{
    const QString a = QFileDialog::getOpenFileName(this, QStringLiteral("Logomarca"), QString(),
                                                   QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp);;Todos os arquivos (*.*)"));
    if (a.isEmpty())
        return;
    QFile f(a);
    if (!f.open(QIODevice::ReadOnly))
        return;
    logo_ = f.readAll();
    logoMudou_ = true;
    QPixmap px;
    if (px.loadFromData(logo_))
        lblLogo->setPixmap(px.scaled(lblLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Escape is handled here because QDialog would close at once, without the question in Sair. Enter
// moves to the next box instead of pressing a default button.
void TfrmEmpresa::keyPressEvent(QKeyEvent *e)
{
    // While a note is being typed the window's keys (F5, Esc) stay with the note.
    if (qobject_cast<QPlainTextEdit *>(focusWidget())) {
        e->ignore();
        return;
    }
    switch (e->key()) {
    case Qt::Key_F5: Gravar(); return;
    case Qt::Key_Escape: Sair(); return;
    case Qt::Key_F2: {
        QWidget *f = focusWidget();
        // F2 serves two lookups and the focused box decides which: the CNPJ box or the CEP box.
        // Anywhere else the key does nothing.
        if (f == Campo(QStringLiteral("CNPJ")))
            BuscarCNPJ();
        else if (f == Campo(QStringLiteral("CEP")))
            BuscarCep();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a table Enter is not used to move on to the next control and goes to QDialog instead.
        if (qobject_cast<QPlainTextEdit *>(focusWidget()) || qobject_cast<QTableWidget *>(focusWidget()))
            break;
        focusNextChild();
        return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

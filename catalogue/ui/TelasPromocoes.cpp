/*
 * Builds two price screens over rules objects that do the reading and writing: one for promotions,
 * with a list page and an editor page in one stack, and one that edits prices directly in a grid.
 * Each screen keeps the rows it last read in a vector whose index is the grid row, so vector and
 * grid must be filled together. In the promotions screen a row is copied into a working record,
 * edited through the fields, and read back and validated before saving. In the price grid a cell
 * edit is saved at once, and a flag keeps the program's own cell writes from counting as edits.
 */
#include "catalogue/ui/TelasPromocoes.h"

#include "base/dialogo/Dialogo.h"
#include "catalogue/ui/ApoioListas.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;
using promocoes::TProdutoPromocao;
using promocoes::TPromocao;

namespace {

QString moeda(const Decimal &d)
{
    return d.toBrazilian(2);
}

// Overload for nullable values: null or invalid gives an empty cell, so "no value" stays distinct
// from a real zero, which shows as a formatted number.
QString moeda(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.value<Decimal>().toBrazilian(2);
}

// The flags leave out ItemIsEditable, so these cells stay read-only even in a grid whose edit
// triggers are open, as in the price screen.
QTableWidgetItem *item(const QString &t, bool direita = false)
{
    auto *i = new QTableWidgetItem(t);
    i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

// Look and selection shared by the grids of both screens. Edit triggers are not set here, so each
// caller has to choose them.
QTableWidget *grade(QWidget *pai, const QStringList &titulos)
{
    auto *g = new QTableWidget(pai);
    g->setColumnCount(int(titulos.size()));
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setAlternatingRowColors(true);
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(26);
    g->horizontalHeader()->setStretchLastSection(false);
    g->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: #F4F6F9; background: #FFFFFF; }"
                                    "QTableWidget::item:selected { background: #D0D5DB; color: #000; font-weight: bold; }"));
    return g;
}

// Reads a number typed the Brazilian way: the dot is a thousands separator and is dropped, then
// the comma becomes the decimal point, so "1.234,56" is parsed as "1234.56". The order matters,
// since removing dots last would also remove the new decimal point. Blank text counts as zero; an
// empty optional means the text could not be parsed.
std::optional<Decimal> numero(const QString &t)
{
    QString s = t.trimmed();
    if (s.isEmpty())
        return Decimal();
    s.remove(QLatin1Char('.'));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return Decimal::parse(s);
}

// The screen passes 0, 1 or 3; any other value ends in the plain information box.
void mensagem(int tipo, const QString &texto)
{
    // One routine for the screen's messages: warning, error, information, success.
    if (tipo == 0)
        TDialogo::Avisar(QStringLiteral("Atenção"), texto);
    else if (tipo == 1)
        TDialogo::Erro(QStringLiteral("Falha"), texto);
    else if (tipo == 3)
        TDialogo::Sucesso(QStringLiteral("Pronto"), texto);
    else
        TDialogo::Informar(QStringLiteral("Promoções"), texto);
}

} // namespace

// --- Promoções ---

TFrmPromocoes::TFrmPromocoes(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados), regras_(dados)
{
    setObjectName(QStringLiteral("TFrmPromocoes"));
    setWindowTitle(QStringLiteral("Promoções"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    // The page index doubles as the screen's mode: the list is added first and is 0, the editor
    // second and is 1. The key handling, Pesquisar and the focus logic test these numbers, so the
    // order of the addWidget calls must hold.
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas, 1);

    // List page.
    auto *lista = new QWidget(paginas);
    auto *ll = new QVBoxLayout(lista);
    ll->addWidget(CriarCabecalhoBS(lista, QStringLiteral("Lista de Promoções"), QStringLiteral("Promoções da empresa em uso, com período e descontos.")));
    auto *grupoFiltro = new QGroupBox(QStringLiteral("F6 | Localizar "), lista);
    auto *lf = new QHBoxLayout(grupoFiltro);
    edtFiltro = new QLineEdit(grupoFiltro);
    edtFiltro->setMaxLength(35);
    edtFiltro->setPlaceholderText(QStringLiteral("Filtrar promoções..."));
    lf->addWidget(edtFiltro);
    ll->addWidget(grupoFiltro);
    gridPromocoes = grade(lista, {QStringLiteral(">>Código"), QStringLiteral("Descrição"), QStringLiteral("Data Inicio"), QStringLiteral("Data Final"),
                                  QStringLiteral("Qtd. Atacado"), QStringLiteral("% Atacado"), QStringLiteral("% Varejo")});
    gridPromocoes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridPromocoes->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    ll->addWidget(gridPromocoes, 1);
    auto *rodapeLista = CriarRodapeBS(lista);
    BotaoNoRodape(rodapeLista, QStringLiteral("Novo"), QStringLiteral("Cadastra uma nova promoção"), fnNovo, [this] { Novo(); });
    BotaoNoRodape(rodapeLista, QStringLiteral("Alterar"), QStringLiteral("Altera a promoção selecionada e seus produtos"), fnEditar, [this] { Alterar(); });
    BotaoNoRodape(rodapeLista, QStringLiteral("F4 | Deletar"), QStringLiteral("Exclui a promoção selecionada"), fnExcluir, [this] { Deletar(); });
    BotaoNoRodape(rodapeLista, QStringLiteral("Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { close(); });
    ll->addWidget(rodapeLista);
    paginas->addWidget(lista);

    // Editor page.
    auto *editor = new QWidget(paginas);
    auto *le = new QVBoxLayout(editor);
    le->addWidget(CriarCabecalhoBS(editor, QStringLiteral("Cadastro de Promoção"), QStringLiteral("Período, descontos e os produtos da promoção.")));
    auto *topo = new QHBoxLayout;
    auto *form = new QFormLayout;
    lblCodigo_ = new QLabel(editor);
    form->addRow(QStringLiteral("Código"), lblCodigo_);
    edtDescricao = new QLineEdit(editor);
    edtDescricao->setMaxLength(250);
    form->addRow(QStringLiteral("Descrição:"), edtDescricao);
    chkAtiva = new QCheckBox(QStringLiteral("Ativa"), editor);
    form->addRow(QString(), chkAtiva);
    dtInicio = new QDateEdit(editor);
    dtFim = new QDateEdit(editor);
    for (QDateEdit *d : {dtInicio, dtFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    form->addRow(QStringLiteral("Data Início:"), dtInicio);
    form->addRow(QStringLiteral("Data Fim:"), dtFim);
    topo->addLayout(form, 2);
    auto *varejo = new QGroupBox(QStringLiteral("Varejo"), editor);
    auto *fv = new QFormLayout(varejo);
    edtPercVarejo = new QLineEdit(varejo);
    fv->addRow(QStringLiteral("Desconto (%):"), edtPercVarejo);
    auto *atacado = new QGroupBox(QStringLiteral("Atacado"), editor);
    auto *fa = new QFormLayout(atacado);
    edtPercAtacado = new QLineEdit(atacado);
    edtQtdAtacado = new QLineEdit(atacado);
    fa->addRow(QStringLiteral("Desconto %:"), edtPercAtacado);
    fa->addRow(QStringLiteral("Qtd. :"), edtQtdAtacado);
    topo->addWidget(varejo, 1);
    topo->addWidget(atacado, 1);
    le->addLayout(topo);
    auto *filtros = new QHBoxLayout;
    cbGrupo = new QComboBox(editor);
    cbMarca = new QComboBox(editor);
    edtBusca = new QLineEdit(editor);
    edtBusca->setPlaceholderText(QStringLiteral("Digite parte da descrição do produto..."));
    filtros->addWidget(new QLabel(QStringLiteral("Selecione o Grupo:"), editor));
    filtros->addWidget(cbGrupo, 1);
    filtros->addWidget(new QLabel(QStringLiteral("Selecione o Marca:"), editor));
    filtros->addWidget(cbMarca, 1);
    filtros->addWidget(new QLabel(QStringLiteral("Buscar por Descrição do Produto:"), editor));
    filtros->addWidget(edtBusca, 2);
    auto *pesquisar = new TBotaoBS(editor);
    pesquisar->setText(QStringLiteral("Pesquisar"));
    pesquisar->PorFuncao(fnConsultar);
    connect(pesquisar, &TBotaoBS::clicked, this, [this] { Pesquisar(); });
    filtros->addWidget(pesquisar);
    le->addLayout(filtros);
    gridProdutos = grade(editor, {QStringLiteral("[x]"), QStringLiteral("Código"), QStringLiteral("Cód. Barra"), QStringLiteral("Descrição"),
                                  QStringLiteral("Unid."), QStringLiteral("Estoque"), QStringLiteral("Preço Venda"), QStringLiteral("Varejo Prom."),
                                  QStringLiteral("Atacado Prom.")});
    gridProdutos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridProdutos->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Lets eventFilter see the Space key before the table does its own handling of it.
    gridProdutos->installEventFilter(this);
    le->addWidget(gridProdutos, 1);
    le->addWidget(new QLabel(QStringLiteral("Utilize a tecla Space (Barra de Espaço) para selecionar os itens"), editor));
    auto *rodapeEditor = CriarRodapeBS(editor);
    BotaoNoRodape(rodapeEditor, QStringLiteral("Salvar"), QStringLiteral("Grava a promoção, seus produtos e os preços promocionais"), fnGravar,
                  [this] { Salvar(); });
    BotaoNoRodape(rodapeEditor, QStringLiteral("Cancelar"), QStringLiteral("Volta à lista sem gravar"), fnCancelar, [this] { Cancelar(); });
    le->addWidget(rodapeEditor);
    paginas->addWidget(editor);

    connect(edtFiltro, &QLineEdit::textChanged, this, [this] { Recarregar(); });
    connect(gridPromocoes, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    // Only the tick column toggles on a click; clicking elsewhere just selects the row, so a
    // product can be looked at without changing its mark.
    connect(gridProdutos, &QTableWidget::cellClicked, this, [this](int r, int c) {
        if (c == 0)
            Marcar(r);
    });
}

// Runs on each show, so groups and brands are read again; the combos are cleared first or their
// entries would pile up. A failure in any of the reads ends in one message and leaves the screen
// open.
void TFrmPromocoes::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    try {
        cbGrupo->clear();
        for (const auto &[c, t] : regras_.Grupos())
            cbGrupo->addItem(t, c);
        cbMarca->clear();
        for (const auto &[c, t] : regras_.Marcas())
            cbMarca->addItem(t, c);
        Recarregar();
    } catch (const std::exception &ex) {
        mensagem(1, QStringLiteral("Erro ao carregar dados iniciais: ") + QString::fromUtf8(ex.what()));
    }
    if (paginas->currentIndex() == 0)
        edtFiltro->setFocus();
}

// Shortcuts depend on the page: F6 and F4 act only on the list, while Esc leaves the editor
// without saving. Keys not handled here go on to the base class.
void TFrmPromocoes::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F6 && paginas->currentIndex() == 0) {
        edtFiltro->setFocus();
        return;
    }
    if (e->key() == Qt::Key_F4 && paginas->currentIndex() == 0) {
        Deletar();
        return;
    }
    if (e->key() == Qt::Key_Space && paginas->currentIndex() == 1 && gridProdutos->hasFocus()) {
        Marcar(gridProdutos->currentRow());
        return;
    }
    if (e->key() == Qt::Key_Escape && paginas->currentIndex() == 1) {
        Cancelar();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Returning true consumes the key, so the table does not act on it and it does not travel up to
// keyPressEvent, where a second call to Marcar would undo the first.
bool TFrmPromocoes::eventFilter(QObject *o, QEvent *e)
{
    if (o == gridProdutos && e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Space) {
        Marcar(gridProdutos->currentRow());
        return true;
    }
    return QWidget::eventFilter(o, e);
}

// Runs on every change of the filter text as well as after saving, cancelling and deleting. It
// rebuilds lista_ and the grid together, because Alterar and Deletar use the current grid row as
// an index into lista_.
void TFrmPromocoes::Recarregar()
{
    lista_ = regras_.Listar(edtFiltro->text());
    gridPromocoes->setRowCount(int(lista_.size()));
    for (int r = 0; r < int(lista_.size()); ++r) {
        const TPromocao &p = lista_[size_t(r)];
        gridPromocoes->setItem(r, 0, item(QString::number(p.Codigo), true));
        gridPromocoes->setItem(r, 1, item(p.Descricao));
        gridPromocoes->setItem(r, 2, item(p.Inicio.toString(QStringLiteral("dd/MM/yyyy"))));
        gridPromocoes->setItem(r, 3, item(p.Fim.toString(QStringLiteral("dd/MM/yyyy"))));
        // A null wholesale quantity is shown as a blank cell, not as zero.
        gridPromocoes->setItem(r, 4, item(p.QtdAtacado.isNull() ? QString() : p.QtdAtacado.toString(), true));
        gridPromocoes->setItem(r, 5, item(moeda(p.PercAtacado), true));
        gridPromocoes->setItem(r, 6, item(moeda(p.PercVarejo), true));
    }
    // Picks the first row only when there is no current one, so a reload does not move the user's
    // position back to the top.
    if (!lista_.empty() && gridPromocoes->currentRow() < 0)
        gridPromocoes->selectRow(0);
}

// Redraws the grid from produtos_, row r showing element r. Marcar relies on this match, so the
// grid must not be sorted or filtered on its own.
void TFrmPromocoes::mostrarProdutos()
{
    gridProdutos->setRowCount(int(produtos_.size()));
    for (int r = 0; r < int(produtos_.size()); ++r) {
        const TProdutoPromocao &p = produtos_[size_t(r)];
        gridProdutos->setItem(r, 0, item(p.Marcado ? QStringLiteral("☑") : QStringLiteral("☐")));
        gridProdutos->item(r, 0)->setTextAlignment(Qt::AlignCenter);
        gridProdutos->setItem(r, 1, item(QString::number(p.Codigo), true));
        gridProdutos->setItem(r, 2, item(p.CodBarra));
        gridProdutos->setItem(r, 3, item(p.Descricao));
        gridProdutos->setItem(r, 4, item(p.Unidade));
        gridProdutos->setItem(r, 5, item(p.Estoque.toBrazilian(3), true));
        gridProdutos->setItem(r, 6, item(moeda(p.PrVenda), true));
        gridProdutos->setItem(r, 7, item(moeda(p.PromoVarejo), true));
        gridProdutos->setItem(r, 8, item(moeda(p.PromoAtacado), true));
    }
}

// Flips the mark in memory and redraws just that cell; nothing is stored until Salvar hands
// produtos_ to the rules. The range check also covers currentRow() returning -1 when the grid has
// no current cell.
void TFrmPromocoes::Marcar(int linha)
{
    if (linha < 0 || linha >= int(produtos_.size()))
        return;
    produtos_[size_t(linha)].Marcado = !produtos_[size_t(linha)].Marcado;
    gridProdutos->item(linha, 0)->setText(produtos_[size_t(linha)].Marcado ? QStringLiteral("☑") : QStringLiteral("☐"));
}

// Starts from the record given by Nova, which supplies the initial dates, and resets each field so
// that nothing remains from a promotion edited earlier.
void TFrmPromocoes::Novo()
{
    atual_ = regras_.Nova();
    paginas->setCurrentIndex(1);
    cbGrupo->setCurrentIndex(0);
    cbMarca->setCurrentIndex(0);
    edtBusca->clear();
    produtos_.clear();
    // Marks the product list as not loaded, so Salvar passes a null pointer instead of an empty
    // list unless Pesquisar has run in the meantime.
    produtosAbertos_ = false;
    mostrarProdutos();
    lblCodigo_->setText(QStringLiteral("(novo)"));
    edtDescricao->clear();
    chkAtiva->setChecked(true);
    dtInicio->setDate(atual_.Inicio);
    dtFim->setDate(atual_.Fim);
    edtPercVarejo->setText(QStringLiteral("0,00"));
    edtPercAtacado->setText(QStringLiteral("0,00"));
    edtQtdAtacado->setText(QStringLiteral("1"));
    edtDescricao->setFocus();
}

void TFrmPromocoes::Alterar()
{
    const int r = gridPromocoes->currentRow();
    if (lista_.empty() || r < 0 || r >= int(lista_.size())) {
        mensagem(0, QStringLiteral("Selecione uma promoção para alterar."));
        return;
    }
    // Works on a copy, so edits never reach lista_ and Cancelar needs to restore nothing.
    atual_ = lista_[size_t(r)];
    paginas->setCurrentIndex(1);
    cbGrupo->setCurrentIndex(0);
    cbMarca->setCurrentIndex(0);
    edtBusca->clear();
    lblCodigo_->setText(QString::number(atual_.Codigo));
    edtDescricao->setText(atual_.Descricao);
    chkAtiva->setChecked(atual_.Ativa);
    dtInicio->setDate(atual_.Inicio);
    dtFim->setDate(atual_.Fim);
    edtPercVarejo->setText(atual_.PercVarejo.toBrazilian(2));
    edtPercAtacado->setText(atual_.PercAtacado.toBrazilian(2));
    // Null becomes a blank field, and lerEditor turns a blank field back into null, so an unset
    // quantity survives opening and saving.
    edtQtdAtacado->setText(atual_.QtdAtacado.isNull() ? QString() : atual_.QtdAtacado.toString());
    // Loads by promotion code alone, without the group, brand or text filters, which were just
    // reset above.
    produtos_ = regras_.Produtos(atual_.Codigo);
    produtosAbertos_ = true;
    mostrarProdutos();
    edtDescricao->setFocus();
}

// Replaces produtos_ as a whole with the result for the three filters, so Salvar later receives
// the rows of the latest search, with the marks they have then. If the query throws, the
// assignment does not happen and the previous rows and marks stay.
void TFrmPromocoes::Pesquisar()
{
    if (paginas->currentIndex() != 1) {
        mensagem(1, QStringLiteral("Nenhuma promoção selecionada."));
        return;
    }
    try {
        // A combo without a current entry gives an invalid QVariant, which toInt() turns into 0.
        produtos_ = regras_.Produtos(atual_.Codigo, cbGrupo->currentData().toInt(), cbMarca->currentData().toInt(), edtBusca->text());
        produtosAbertos_ = true;
        mostrarProdutos();
        gridProdutos->setFocus();
    } catch (const std::exception &e) {
        mensagem(1, QString::fromUtf8(e.what()));
    }
}

// Copies the fields into atual_ and validates it, returning false after telling the user what to
// correct. Fields are written before the checks, so atual_ may be half updated after a refusal;
// the next attempt reads every field again.
bool TFrmPromocoes::lerEditor()
{
    atual_.Descricao = edtDescricao->text().trimmed();
    atual_.Ativa = chkAtiva->isChecked();
    atual_.Inicio = dtInicio->date();
    atual_.Fim = dtFim->date();
    const auto pv = numero(edtPercVarejo->text()), pa = numero(edtPercAtacado->text());
    // Blank percentages pass as zero, so only text that cannot be parsed stops here.
    if (!pv || !pa) {
        mensagem(0, QStringLiteral("Informe os percentuais de desconto com números (ex.: 10,00)."));
        return false;
    }
    atual_.PercVarejo = *pv;
    atual_.PercAtacado = *pa;
    bool ok = false;
    const int q = edtQtdAtacado->text().trimmed().toInt(&ok);
    // Only a whole number is kept as the quantity; a blank field or other text becomes null, and
    // Validar then judges the record as a whole.
    atual_.QtdAtacado = edtQtdAtacado->text().trimmed().isEmpty() ? QVariant() : ok ? QVariant(q) : QVariant();
    const QString erro = promocoes::TPromocoes::Validar(atual_);
    if (!erro.isEmpty()) {
        mensagem(0, erro);
        // The field to focus is chosen by how the validation message begins, so rewording those
        // messages in Validar changes where the cursor lands: a description error goes to the
        // description, a date error to the start date, the rest to the retail percentage.
        if (erro.startsWith(QStringLiteral("A descrição")))
            edtDescricao->setFocus();
        else if (erro.startsWith(QStringLiteral("A data")))
            dtInicio->setFocus();
        else
            edtPercVarejo->setFocus();
        return false;
    }
    return true;
}

// When lerEditor refuses or the rules throw, the method returns with the editor still open and its
// fields intact, so the user can correct and try again. Only a completed call leads back to the
// list.
void TFrmPromocoes::Salvar()
{
    if (!lerEditor())
        return;
    int alterados = 0;
    try {
        // The pointer is null while no product list was loaded, which lets the rules tell "not
        // loaded" from "loaded with no rows".
        alterados = regras_.Salvar(atual_, produtosAbertos_ ? &produtos_ : nullptr);
    } catch (const std::exception &e) {
        mensagem(1, QString::fromUtf8(e.what()));
        return;
    }
    if (alterados == 0)
        mensagem(1, QStringLiteral("Nenhum produto vinculado a esta promoção."));
    else
        mensagem(3, QStringLiteral("Promoção salva e %1 produtos atualizados.").arg(alterados));
    paginas->setCurrentIndex(0);
    Recarregar();
    edtFiltro->setFocus();
    mensagem(3, QStringLiteral("Promoção salva com sucesso!"));
}

// Leaves atual_ and produtos_ as they are; Novo and Alterar both refill them before the editor
// opens again.
void TFrmPromocoes::Cancelar()
{
    paginas->setCurrentIndex(0);
    Recarregar();
    edtFiltro->setFocus();
}

// The list is reloaded only after a deletion that did not throw, so lista_ and the grid keep
// agreeing with each other on the failure path too.
void TFrmPromocoes::Deletar()
{
    const int r = gridPromocoes->currentRow();
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Você tem certeza que deseja deletar a Promoção?")))
        return;
    try {
        regras_.Excluir(r >= 0 && r < int(lista_.size()) ? lista_[size_t(r)].Codigo : 0);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao excluir promoção!"), {QString::fromUtf8(e.what())});
        return;
    }
    Recarregar();
    mensagem(3, QStringLiteral("Promoção excluída com sucesso!"));
}

// --- Ajusta Preço ---

namespace {
// Titles in grid column order. OrdenarPor indexes this array by column to rebuild the headers, so
// order and count must follow the columns that mostrarLinha fills.
const char *const TitulosAjuste[] = {"Código", "Referência", "Cód.Barras", "Descrição", "Pr.Compra", "% Custo", "Pr. Custo", "Margem", "Pr.Venda"};
}

TFrmAjustaPreco::TFrmAjustaPreco(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados), regras_(dados)
{
    setObjectName(QStringLiteral("TFrmAjustaPreco"));
    setWindowTitle(QStringLiteral("Ajusta Preço"));
    resize(1100, 640);
    d_.aMenu = QStringLiteral("MnAjustaPreco");
    // The edit right is read once here and kept for the life of the dialog. objectName() is one of
    // the arguments, so setObjectName has to come first.
    editar_ = listas_ui::LerDireitos(dados, QStringLiteral("MnAjustaPreco"), objectName()).Editar;
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(CriarCabecalhoBS(this, QStringLiteral("Ajusta Preço"),
                                     QStringLiteral("Ajusta os valores de Preço de Custo e Preço de venda em lote. Basta editar os valores direto na "
                                                    "grade e clicar ENTER para ir no próximo item!")));
    auto *grupo = new QGroupBox(this);
    lblGrupo_ = new QLabel(QStringLiteral("F6 | Localizar <<Código>>"), grupo);
    auto *lg = new QHBoxLayout(grupo);
    edtBusca = new QLineEdit(grupo);
    lg->addWidget(lblGrupo_);
    lg->addWidget(edtBusca, 1);
    raiz->addWidget(grupo);
    QStringList t;
    for (const char *c : TitulosAjuste)
        t << QString::fromUtf8(c);
    // The ">>" prefix marks the column being searched, in step with the name in the label above;
    // OrdenarPor moves both together.
    t[0] = QStringLiteral(">>") + t[0];
    grid = grade(this, t);
    grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Opens the grid for editing only with the right to edit; which cells then accept text is
    // decided by the item flags set in mostrarLinha.
    grid->setEditTriggers(editar_ ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    // Overrides the row selection set by grade, because here the user moves and types cell by
    // cell.
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    raiz->addWidget(grid, 1);
    auto *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    raiz->addWidget(rodape);
    connect(edtBusca, &QLineEdit::textChanged, this, [this] { Recarregar(); });
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { OrdenarPor(c); });
    connect(grid, &QTableWidget::cellChanged, this, [this](int r, int c) { editou(r, c); });
    edtBusca->installEventFilter(this);
    Recarregar();
}

// Makes a clicked header the column for ordering and searching. Only columns 0 to 3, the
// identifying ones, qualify; clicks on the price columns are ignored.
void TFrmAjustaPreco::OrdenarPor(int coluna)
{
    if (coluna < 0 || coluna > 3)
        return;
    coluna_ = coluna;
    // Rewrites all four headers from the plain titles, which removes the mark from the former
    // column as it sets the new one.
    for (int c = 0; c < 4; ++c)
        grid->horizontalHeaderItem(c)->setText((c == coluna ? QStringLiteral(">>") : QString()) + QString::fromUtf8(TitulosAjuste[c]));
    lblGrupo_->setText(QStringLiteral("F6 | Localizar <<") + QString::fromUtf8(TitulosAjuste[coluna]) + QStringLiteral(">>"));
    // Clearing the box would fire textChanged and run a reload of its own; with signals blocked,
    // the single Recarregar at the end does the work.
    edtBusca->blockSignals(true);
    edtBusca->clear();
    edtBusca->blockSignals(false);
    edtBusca->setFocus();
    Recarregar();
}

void TFrmAjustaPreco::Recarregar()
{
    // While the code column is active, the search text is reduced to digits: "12a3" becomes "123".
    // The test ignores surrounding spaces, so text made only of digits and outer spaces is left as
    // typed. Signals are blocked because setText would otherwise call this method again through
    // textChanged.
    if (coluna_ == 0 && !edtBusca->text().isEmpty() && !edtBusca->text().trimmed().contains(QRegularExpression(QStringLiteral("^[0-9]*$")))) {
        edtBusca->blockSignals(true);
        edtBusca->setText(edtBusca->text().remove(QRegularExpression(QStringLiteral("[^0-9]"))));
        edtBusca->blockSignals(false);
    }
    linhas_ = regras_.Listar(coluna_, edtBusca->text());
    // Set after Listar, so a query that throws cannot leave the flag on and silence later edits.
    // While it is on, the cellChanged signals raised by filling the grid are ignored by editou.
    carregando_ = true;
    grid->setRowCount(int(linhas_.size()));
    for (int r = 0; r < int(linhas_.size()); ++r)
        mostrarLinha(r);
    carregando_ = false;
}

// Redraws one row from linhas_, and so also serves to put back the old values after a refused
// edit. The flag's former value is restored at the end: it stays on inside Recarregar's loop and
// goes back to off when editou is the caller.
void TFrmAjustaPreco::mostrarLinha(int r)
{
    const bool antes = carregando_;
    carregando_ = true;
    const ajuste_preco::TLinha &l = linhas_[size_t(r)];
    grid->setItem(r, 0, item(QString::number(l.Codigo), true));
    grid->setItem(r, 1, item(l.Referencia));
    grid->setItem(r, 2, item(l.CodBarra));
    grid->setItem(r, 3, item(l.Descricao));
    const Decimal valores[] = {l.PrCusto, l.PercCusto, l.PrCusto2, l.Margem, l.PrVenda};
    // Columns 4 to 8 take elements 0 to 4 of valores, so column 6 shows PrCusto2.
    for (int c = 4; c < 9; ++c) {
        auto *i = new QTableWidgetItem(valores[c - 4].toBrazilian(2));
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Column 6 is read-only for everyone; the other price columns are locked only without the
        // edit right. New items are editable by default, so the flags are narrowed only here.
        if (c == 6 || !editar_)
            i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        grid->setItem(r, c, i);
    }
    carregando_ = antes;
}

// Handles a price typed into the grid: parse, apply to a copy, recalculate, save, then redraw. The
// guard drops signals caused by the program itself, and columns below 4, which are not prices.
void TFrmAjustaPreco::editou(int r, int c)
{
    if (carregando_ || r < 0 || r >= int(linhas_.size()) || c < 4)
        return;
    // Changes a copy, so if Gravar throws, linhas_ still holds the old row and mostrarLinha can
    // show it again. Untouched values also keep their full precision, since only the edited cell
    // is read back from its two-decimal text.
    ajuste_preco::TLinha l = linhas_[size_t(r)];
    const auto v = numero(grid->item(r, c)->text());
    if (!v) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Digite um número válido."));
        mostrarLinha(r);
        return;
    }
    switch (c) {
    case 4: l.PrCusto = *v; break;
    case 5: l.PercCusto = *v; break;
    case 7: l.Margem = *v; break;
    // The sale price is cut to cents before saving; for example, 12,345 does not reach Gravar with
    // three decimals.
    case 8: l.PrVenda = v->rounded(2); break;
    default: return;
    }
    // A sale price typed by hand is saved as entered; changes to the purchase price, cost
    // percentage or margin go through Recalcular first.
    if (c != 8)
        ajuste_preco::Recalcular(l);
    try {
        regras_.Gravar(l);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        mostrarLinha(r);
        return;
    }
    // The row in memory is replaced only once the save has succeeded, then redrawn so recalculated
    // values appear beside the edited one.
    linhas_[size_t(r)] = l;
    mostrarLinha(r);
}

void TFrmAjustaPreco::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F6) {
        edtBusca->setFocus();
        return;
    }
    // Enter moves one cell to the right, and from the last column to column 4, the first price, of
    // the next row: from row 2, column 8 to row 3, column 4. On the last cell of the grid it stays
    // put. Returning here keeps the key from QDialog, where Enter would press a default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && grid->hasFocus()) {
        const int c = grid->currentColumn(), r = grid->currentRow();
        if (c + 1 < grid->columnCount())
            grid->setCurrentCell(r, c + 1);
        else if (r + 1 < grid->rowCount())
            grid->setCurrentCell(r + 1, 4);
        return;
    }
    // The arrows move through the grid while the cursor stays in the search box. The clamp keeps
    // the row in range: with no current row, -1, Down gives 0 and Up gives -2, raised to 0. A
    // missing column is likewise taken as 0.
    if ((e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) && edtBusca->hasFocus() && grid->rowCount() > 0) {
        const int r = std::clamp(grid->currentRow() + (e->key() == Qt::Key_Down ? 1 : -1), 0, grid->rowCount() - 1);
        grid->setCurrentCell(r, std::max(grid->currentColumn(), 0));
        return;
    }
    QDialog::keyPressEvent(e);
}

/*
 * Edits price tables and the product prices they hold, from two sides: one dialog lists the
 * products of a table, while a panel lists the tables that apply to one product. The register,
 * item and panel grids mirror a list read through FRegras, row n showing element n, so a list and
 * its grid have to be refilled together. Modo "F" means a price per product, any other value a
 * percentage. Table data is written only by Gravar, but a price cell is written as soon as its
 * edit is committed, through cellChanged, which FCarregando mutes while code fills the grid.
 */
#include "catalogue/ui/FrmTabelaPreco.h"

#include "base/dialogo/Dialogo.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;
using namespace tabela_preco;

namespace {

// A new QTableWidgetItem is editable by default, so the flag is cleared unless the caller asks for
// it. That is what keeps the code, name and list price columns read-only in grids whose edit
// triggers stay on. The grid takes ownership of the item once setItem receives it.
QTableWidgetItem *celula(const QString &t, bool direita = false, bool editavel = false)
{
    auto *i = new QTableWidgetItem(t);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!editavel)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// Widths are applied by position, in the same order as the titles. Edit triggers keep Qt's default
// here, so a grid that must never open an editor has to set NoEditTriggers itself.
QTableWidget *novaGrade(QWidget *pai, const QStringList &titulos, const QList<int> &larguras)
{
    auto *g = new QTableWidget(0, titulos.size(), pai);
    g->setHorizontalHeaderLabels(titulos);
    for (int i = 0; i < larguras.size(); ++i)
        g->setColumnWidth(i, larguras[i]);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setAlternatingRowColors(true);
    return g;
}

// Reads a price typed in the Brazilian way. Dots are dropped as thousands separators, so
// "1.234,56" reaches parse as "1234,56". Blank text is read as "0", and text that parse rejects
// gives Decimal(), the value the rest of this code compares against as zero.
Decimal lerPreco(const QString &t)
{
    QString s = t.trimmed();
    s.remove(QLatin1Char('.'));
    const auto d = Decimal::parse(s.isEmpty() ? QStringLiteral("0") : s);
    return d ? *d : Decimal();
}

} // namespace

// --- register of tables ---

TfrmTabelaPreco::TfrmTabelaPreco(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados), FRegras(dados)
{
    setObjectName(QStringLiteral("TfrmTabelaPreco"));
    setWindowTitle(QStringLiteral("Tabelas de Preço"));
    resize(860, 560);
    // The rights are looked up with objectName(), so the object name has to be set before this
    // call. mostrarEdicao later uses them to decide which buttons appear.
    FDireitos = listas_ui::LerDireitos(dados, QStringLiteral("MnTabelaPreco"), objectName());
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarFaixaTituloBS(this, QStringLiteral("Tabelas de Preço"),
                                       QStringLiteral("Cada tabela funciona de um jeito só: por TAXA em % sobre cada item (negativa é desconto), ou por "
                                                      "PREÇOS PRÓPRIOS por produto (F7). O preço já entra certo na venda, e promoção e atacado não "
                                                      "valem para quem tem tabela. Ligue a tabela ao cliente no cadastro de Pessoas.")));
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(12, 8, 12, 8);
    auto *busca = new QHBoxLayout;
    busca->addWidget(new QLabel(QStringLiteral("F6 · Procurar tabela:"), this));
    FEdtLoc = new QLineEdit(this);
    busca->addWidget(listas_ui::CampoEmCaixa(FEdtLoc), 1);
    corpo->addLayout(busca);
    FGrid = novaGrade(this, {QStringLiteral("Código"), QStringLiteral("Nome da tabela"), QStringLiteral("Como funciona"), QStringLiteral("Taxa %"),
                             QStringLiteral("Produtos"), QStringLiteral("Ativa")},
                      {70, 300, 170, 80, 80, 60});
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    corpo->addWidget(FGrid, 1);

    FPnEdicao = new QWidget(this);
    auto *f = new QFormLayout(FPnEdicao);
    FEdtDescricao = new QLineEdit(FPnEdicao);
    FEdtDescricao->setMaxLength(40);
    f->addRow(QStringLiteral("Nome:"), listas_ui::CampoEmCaixa(FEdtDescricao));
    auto *modos = new QHBoxLayout;
    FRbPercentual = new QRadioButton(QStringLiteral("Desconto/acréscimo em % sobre tudo"), FPnEdicao);
    FRbPrecos = new QRadioButton(QStringLiteral("Preços próprios por produto (F7)"), FPnEdicao);
    modos->addWidget(FRbPercentual);
    modos->addWidget(FRbPrecos);
    f->addRow(QStringLiteral("Como funciona:"), modos);
    FLblTaxa = new QLabel(QStringLiteral("Taxa em %:"), FPnEdicao);
    FEdtTaxa = new QLineEdit(FPnEdicao);
    // The expression limits which characters can be typed, not their arrangement, so a half-typed
    // value such as a lone minus sign is accepted while the user is still writing.
    FEdtTaxa->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9.,]*")), FEdtTaxa));
    f->addRow(FLblTaxa, FEdtTaxa);
    FChkAtiva = new QCheckBox(QStringLiteral("Tabela ativa"), FPnEdicao);
    f->addRow(QString(), FChkAtiva);
    FLblEfeito = new QLabel(FPnEdicao);
    FLblEfeito->setWordWrap(true);
    f->addRow(QString(), FLblEfeito);
    FPnEdicao->hide();
    corpo->addWidget(FPnEdicao);
    FLblRodape = new QLabel(this);
    corpo->addWidget(FLblRodape);
    raiz->addLayout(corpo, 1);

    // Two buttons carry ESC in their caption, Cancelar and Sair. mostrarEdicao shows one or the
    // other, matching what the key does in each state.
    auto *rodape = CriarRodapeBS(this);
    FBtnNovo = BotaoNoRodape(rodape, QStringLiteral("F2 · Nova"), QStringLiteral("Cria uma tabela de preço"), fnNovo, [this] { Novo(); });
    FBtnAlterar = BotaoNoRodape(rodape, QStringLiteral("F3 · Alterar"), QStringLiteral("Edita a tabela selecionada"), fnEditar, [this] { Alterar(); });
    FBtnGravar = BotaoNoRodape(rodape, QStringLiteral("F5 · Gravar"), QStringLiteral("Grava a tabela"), fnGravar, [this] { Gravar(); });
    FBtnCancelar = BotaoNoRodape(rodape, QStringLiteral("ESC · Cancelar"), QStringLiteral("Descarta a edição"), fnCancelar, [this] { Cancelar(); });
    FBtnProdutos = BotaoNoRodape(rodape, QStringLiteral("F7 · Produtos"), QStringLiteral("Preços por produto desta tabela"), fnConsultar, [this] { Produtos(); });
    FBtnImprimir = BotaoNoRodape(rodape, QStringLiteral("F4 · Imprimir"), QStringLiteral("Relatório das tabelas"), fnImprimir, [this] { Imprimir(); });
    FBtnSair = BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    raiz->addWidget(rodape);

    connect(FEdtLoc, &QLineEdit::textChanged, this, [this] { Carregar(); });
    connect(FEdtTaxa, &QLineEdit::textChanged, this, [this] { atualizarEfeito(); });
    // Connecting one radio button is enough: the two share a parent and are therefore mutually
    // exclusive, so choosing either one toggles this one. The handler reads FRbPrecos, which
    // already has its new state by then.
    connect(FRbPercentual, &QRadioButton::toggled, this, [this] { atualizarEfeito(); });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this] {
        Alterar();
    });
    // Needs every button and the edit panel to exist, since it sets the visibility of all of them.
    // The first load follows and fills the grid with the empty search text.
    mostrarEdicao(false);
    Carregar();
}

// Returns a pointer into FTabelas, or null when no row is current. Carregar replaces that list, so
// the pointer must not be used after a reload; copy what is needed first, as Alterar does with
// FEdicao.
tabela_preco::TTabela *TfrmTabelaPreco::atual()
{
    const int r = FGrid->currentRow();
    return r >= 0 && r < int(FTabelas.size()) ? &FTabelas[size_t(r)] : nullptr;
}

void TfrmTabelaPreco::Carregar()
{
    // The selected code has to be read before FTabelas is replaced, because atual() looks the row
    // up in the old list. Selection is then restored by code rather than by row, so it follows the
    // table even if the search moves it.
    const int antes = atual() ? atual()->Codigo : 0;
    FTabelas = FRegras.Listar(FEdtLoc->text());
    FGrid->setRowCount(int(FTabelas.size()));
    // Row 0 is the fallback when the previously selected table is not in the new result, and -1
    // means there is nothing to select.
    int linhaAntes = FTabelas.empty() ? -1 : 0;
    for (int r = 0; r < int(FTabelas.size()); ++r) {
        const TTabela &t = FTabelas[size_t(r)];
        FGrid->setItem(r, 0, celula(QString::number(t.Codigo), true));
        FGrid->setItem(r, 1, celula(t.Descricao));
        FGrid->setItem(r, 2, celula(TextoModo(t.Modo)));
        FGrid->setItem(r, 3, celula(TextoTaxa(t), true));
        FGrid->setItem(r, 4, celula(t.Produtos == 0 ? QStringLiteral("—") : QString::number(t.Produtos), true));
        FGrid->setItem(r, 5, celula(t.Ativo ? QStringLiteral("Sim") : QStringLiteral("Não")));
        // The first matching condition wins. An inactive table is grey whatever its rate; an
        // active percentage table is green at -5, dark red at +5 and plain dark at 0; an active
        // table in mode "F" is plain dark even if a rate is stored in it.
        const QColor cor = !t.Ativo ? QColor(0x9E9E9E)
                           : t.Modo != QLatin1String("F") && t.Acrescimo < Decimal() ? QColor(0x198754)
                           : t.Modo != QLatin1String("F") && t.Acrescimo > Decimal() ? QColor(0x8B0000)
                                                                                    : QColor(0x212529);
        // The dash shown for a table without products gets a lighter grey of its own, over the
        // row's colour.
        for (int c = 0; c < 6; ++c)
            FGrid->item(r, c)->setForeground(c == 4 && t.Produtos == 0 ? QColor(0xBDBDBD) : cor);
        if (t.Codigo == antes)
            linhaAntes = r;
    }
    if (linhaAntes >= 0)
        FGrid->selectRow(linhaAntes);
    FLblRodape->setText(FTabelas.empty() ? QStringLiteral("nenhuma tabela cadastrada") : QStringLiteral("%1 tabela(s)").arg(FTabelas.size()));
}

// Switches between browsing and editing. The search box and grid are disabled while editing so
// that the selection cannot move and the list cannot reload under the open form. Novo and Alterar
// come back only if the user has the right to them.
void TfrmTabelaPreco::mostrarEdicao(bool sim)
{
    FEditando = sim;
    FPnEdicao->setVisible(sim);
    FEdtLoc->setEnabled(!sim);
    FGrid->setEnabled(!sim);
    FBtnNovo->setVisible(!sim && FDireitos.Incluir);
    FBtnAlterar->setVisible(!sim && FDireitos.Editar);
    FBtnProdutos->setVisible(!sim);
    FBtnImprimir->setVisible(!sim);
    FBtnSair->setVisible(!sim);
    FBtnGravar->setVisible(sim);
    FBtnCancelar->setVisible(sim);
    // Hiding and showing buttons changes which ones need room, so the footer is arranged again
    // after the visibility calls, not before.
    if (auto *r = qobject_cast<TPainelBS *>(FBtnGravar->parentWidget()))
        ArrumarRodape(r);
}

// Reapplies everything that depends on the mode: the rate field is hidden for own prices, and the
// explanation is rebuilt from the raw text, so it changes with each keystroke. Tom selects the
// colour: 1 green, 2 dark red, anything else grey.
void TfrmTabelaPreco::atualizarEfeito()
{
    const bool porPreco = FRbPrecos->isChecked();
    FLblTaxa->setVisible(!porPreco);
    FEdtTaxa->setVisible(!porPreco);
    const TExplicacao e = ExplicarTaxa(porPreco ? QStringLiteral("F") : QStringLiteral("P"), FEdtTaxa->text());
    FLblEfeito->setText(e.Texto);
    FLblEfeito->setStyleSheet(e.Tom == 1 ? QStringLiteral("color:#198754") : e.Tom == 2 ? QStringLiteral("color:#8B0000") : QStringLiteral("color:#6C757D"));
}

void TfrmTabelaPreco::Novo()
{
    // The button's visibility is not enough as a check, because F2 calls this method directly. The
    // right is therefore tested again here, and Alterar does the same for F3 and the double click.
    if (FEditando || !FDireitos.Incluir)
        return;
    FEdicao = TTabela();
    FEdtDescricao->clear();
    FEdtTaxa->setText(QStringLiteral("0"));
    FChkAtiva->setChecked(true);
    FRbPercentual->setChecked(true);
    mostrarEdicao(true);
    // Called explicitly because the widgets signal only real changes. If the rate already read "0"
    // and the percentage option was already chosen, the lines above emit nothing and the
    // explanation from the last edit would remain.
    atualizarEfeito();
    FEdtDescricao->setFocus();
}

void TfrmTabelaPreco::Alterar()
{
    TTabela *t = atual();
    if (FEditando || !FDireitos.Editar || !t)
        return;
    // The whole record is copied, so fields the form does not show, such as Codigo, are still
    // there when Gravar passes FEdicao on. Working on a copy also leaves the listed table
    // untouched if the edit is cancelled.
    FEdicao = *t;
    FEdtDescricao->setText(t->Descricao);
    FEdtTaxa->setText(t->Acrescimo.toBrazilian(2));
    FChkAtiva->setChecked(t->Ativo);
    (t->Modo == QLatin1String("F") ? FRbPrecos : FRbPercentual)->setChecked(true);
    mostrarEdicao(true);
    atualizarEfeito();
    FEdtDescricao->setFocus();
}

void TfrmTabelaPreco::Gravar()
{
    if (!FEditando)
        return;
    FEdicao.Descricao = FEdtDescricao->text();
    FEdicao.Modo = FRbPrecos->isChecked() ? QStringLiteral("F") : QStringLiteral("P");
    QString taxa = FEdtTaxa->text().trimmed();
    // Same reading as lerPreco: "1.234,5" becomes "1234,5" before parsing, and a blank rate counts
    // as zero.
    taxa.remove(QLatin1Char('.'));
    const auto d = Decimal::parse(taxa.isEmpty() ? QStringLiteral("0") : taxa);
    FEdicao.Acrescimo = d ? *d : Decimal();
    FEdicao.Ativo = FChkAtiva->isChecked();
    // Validation runs before anything is written, and a message keeps the form open with the typed
    // values. Focus goes to the name when it is blank, otherwise to the rate.
    const QString erro = TTabelasPreco::Validar(FEdicao);
    if (!erro.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), erro);
        (FEdicao.Descricao.trimmed().isEmpty() ? FEdtDescricao : FEdtTaxa)->setFocus();
        return;
    }
    const int codigo = FRegras.Gravar(FEdicao);
    // Edit mode ends before the reload so that the grid is enabled again when the saved row is
    // selected.
    mostrarEdicao(false);
    Carregar();
    // Looks for the code returned by the save, which for a new table was not known beforehand. If
    // the current search does not list that table, no row matches and the selection made by
    // Carregar stays.
    for (int r = 0; r < int(FTabelas.size()); ++r)
        if (FTabelas[size_t(r)].Codigo == codigo)
            FGrid->selectRow(r);
    FEdtLoc->setFocus();
}

// There is nothing to undo: the edit lives only in the fields and FEdicao, and the next Novo or
// Alterar overwrites both.
void TfrmTabelaPreco::Cancelar()
{
    mostrarEdicao(false);
    FEdtLoc->setFocus();
}

void TfrmTabelaPreco::Produtos()
{
    TTabela *t = atual();
    if (FTabelas.empty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Cadastre uma tabela primeiro (F2)."));
        return;
    }
    if (FEditando) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Grave a tabela antes de informar os preços dos produtos."));
        return;
    }
    if (!t)
        return;
    // This warning does not stop the user. The prices of a percentage table can still be opened
    // and prepared before its mode is switched.
    if (t->Modo != QLatin1String("F"))
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Esta tabela funciona por % sobre tudo. Os preços por produto só valem no modo \"Preços próprios por produto\" — "
                                        "troque o modo no F3 | Alterar se a intenção for preço a preço."));
    TfrmTabelaPrecoItens::Abrir(FDados, t->Codigo, t->Descricao, this);
    // The modal dialog may have added or removed products, so the count column is read again. From
    // here on t points into a replaced list and must not be used.
    Carregar();
}

void TfrmTabelaPreco::Imprimir()
{
    if (FTabelas.empty()) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Não há tabelas para imprimir."));
        return;
    }
    relatorio::TRelatorio rel;
    if (!listas_ui::CarregarModelo(FDados, rel, QStringLiteral("RelTabelaPreco.xml"), windowTitle(),
                                   QStringLiteral("Não encontrei o arquivo do relatório:\r\n")))
        return;
    relatorio::TTabela t({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("MODO"), QStringLiteral("TAXA"),
                          QStringLiteral("QTD_PRODUTOS"), QStringLiteral("ATIVO")});
    // The values have to follow the order of the column names given to t above. The rows come from
    // FTabelas, so the report contains what the current search lists, not necessarily every table.
    for (const TTabela &x : FTabelas)
        t.adicionar({x.Codigo, x.Descricao, TextoModo(x.Modo), TextoTaxa(x), x.Produtos, x.Ativo ? QStringLiteral("Sim") : QStringLiteral("Não")});
    rel.definirDados(QStringLiteral("frxDBTabela"), std::move(t));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), listas_ui::TabelaEmpresa(FDados));
    // The button stays disabled until visualizar returns, so a second click cannot start another
    // preview from it.
    FBtnImprimir->setEnabled(false);
    rel.visualizar(this, windowTitle());
    FBtnImprimir->setEnabled(true);
}

// Qt also routes closing the window through reject(), so this question covers the title bar's
// close button. Returning without calling the base class leaves the dialog open. ESC during an
// edit does not come here, since keyPressEvent sends it to Cancelar.
void TfrmTabelaPreco::reject()
{
    if (FEditando) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Há uma tabela sendo editada. Sair sem gravar?")))
            return;
        mostrarEdicao(false);
    }
    QDialog::reject();
}

void TfrmTabelaPreco::keyPressEvent(QKeyEvent *e)
{
    // While editing, only ESC and F5 have a meaning of their own. The browsing shortcuts are not
    // looked at, so F2 or F7 cannot act on the list behind the form.
    if (FEditando) {
        if (e->key() == Qt::Key_Escape)
            Cancelar();
        else if (e->key() == Qt::Key_F5)
            Gravar();
        else
            QDialog::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape: reject(); return;
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_F6: FEdtLoc->setFocus(); return;
    case Qt::Key_F7: Produtos(); return;
    // Ctrl+Delete is consumed here without doing anything; a plain Delete goes on to the base
    // class.
    case Qt::Key_Delete:
        if (e->modifiers() & Qt::ControlModifier)
            return;
        break;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// --- products and prices of one table ---

TfrmTabelaPrecoItens::TfrmTabelaPrecoItens(TDados &dados, int tabela, const QString &descricao, QWidget *parent)
    : QDialog(parent), FDados(dados), FRegras(dados), FTabela(tabela), FDescricaoTabela(descricao)
{
    setObjectName(QStringLiteral("TfrmTabelaPrecoItens"));
    setWindowTitle(QStringLiteral("Preços da tabela: ") + descricao);
    resize(1000, 600);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarFaixaTituloBS(this, QStringLiteral("Preços desta tabela"),
                                       QStringLiteral("Digite o preço combinado de cada produto: é por ele que o item entra na venda para os clientes "
                                                      "desta tabela, e nem promoção nem atacado valem para eles.")));
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(12, 8, 12, 8);
    auto *busca = new QHBoxLayout;
    busca->addWidget(new QLabel(QStringLiteral("Procurar produto (código, código de barras ou nome):"), this));
    FEdtBusca = new QLineEdit(this);
    busca->addWidget(listas_ui::CampoEmCaixa(FEdtBusca), 1);
    FLblAviso = new QLabel(QStringLiteral("digite ao menos 3 letras, ou o código"), this);
    busca->addWidget(FLblAviso);
    corpo->addLayout(busca);
    // A splitter adopts widgets created with it as parent, in creation order, which puts the
    // product search on the left and the table's items on the right without any addWidget call.
    auto *divisor = new QSplitter(this);
    auto *esq = new QWidget(divisor);
    auto *le = new QVBoxLayout(esq);
    le->setContentsMargins(0, 0, 0, 0);
    le->addWidget(new QLabel(QStringLiteral(" PRODUTOS  ·  duplo clique inclui na tabela"), esq));
    FGridProdutos = novaGrade(esq, {QStringLiteral("Cód."), QStringLiteral("Produto"), QStringLiteral("Preço de lista")}, {55, 218, 100});
    FGridProdutos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    le->addWidget(FGridProdutos);
    auto *dir = new QWidget(divisor);
    auto *ld = new QVBoxLayout(dir);
    ld->setContentsMargins(0, 0, 0, 0);
    ld->addWidget(new QLabel(QStringLiteral(" NESTA TABELA  ·  digite o preço direto na grade"), dir));
    FGridItens = novaGrade(dir, {QStringLiteral("Cód."), QStringLiteral("Produto"), QStringLiteral("Preço de lista"), QStringLiteral("Preço nesta tabela")},
                           {60, 200, 100, 110});
    ld->addWidget(FGridItens);
    corpo->addWidget(divisor, 1);
    raiz->addLayout(corpo, 1);
    auto *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("F2 · Incluir"), QStringLiteral("Põe o produto selecionado nesta tabela"), fnNovo, [this] { Incluir(); });
    BotaoNoRodape(rodape, QStringLiteral("F4 · Retirar"), QStringLiteral("Tira o produto desta tabela"), fnExcluir, [this] { Retirar(); });
    BotaoNoRodape(rodape, QStringLiteral("F6 · Preencher preços"), QStringLiteral("Calcula o preço de todos os produtos a partir do preço de lista"),
                  fnProcessar, [this] { PreencherPrecos(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    FLblResumo = new QLabel(rodape);
    raiz->addWidget(FLblResumo);
    raiz->addWidget(rodape);

    connect(FEdtBusca, &QLineEdit::textChanged, this, [this] { Buscar(); });
    connect(FGridProdutos, &QTableWidget::cellDoubleClicked, this, [this] { Incluir(); });
    // Column 3 is the only price column. The FCarregando test matters because filling cells raises
    // cellChanged too; without it each load would write its own values back and call CarregarItens
    // again.
    connect(FGridItens, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (!FCarregando && c == 3)
            GravarLinha(r);
    });
    Buscar();
    CarregarItens();
}

void TfrmTabelaPrecoItens::Abrir(TDados &dados, int aTabela, const QString &aDescricao, QWidget *parent)
{
    // Table codes start at 1 here, so zero or a negative number is taken as no table chosen.
    // Otherwise the call blocks until the dialog is closed, and the caller can reload straight
    // afterwards.
    if (aTabela < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione uma tabela de preço primeiro."));
        return;
    }
    TfrmTabelaPrecoItens f(dados, aTabela, aDescricao, parent);
    f.exec();
}

void TfrmTabelaPrecoItens::Buscar()
{
    bool mudou = true;
    const auto produtos = FRegras.Produtos(FEdtBusca->text(), mudou);
    // When the rules report no change, the returned list is not a new result. Both the grid and
    // the hint beside the search box stay as they were, instead of being cleared in the middle of
    // typing.
    if (!mudou)
        return;
    FGridProdutos->setRowCount(int(produtos.size()));
    for (int r = 0; r < int(produtos.size()); ++r) {
        FGridProdutos->setItem(r, 0, celula(QString::number(produtos[size_t(r)].Codigo), true));
        FGridProdutos->setItem(r, 1, celula(produtos[size_t(r)].Descricao));
        FGridProdutos->setItem(r, 2, celula(produtos[size_t(r)].Preco.toBrazilian(2), true));
    }
    if (FEdtBusca->text().trimmed().isEmpty())
        FLblAviso->setText(QStringLiteral("mostrando os 300 primeiros"));
    else
        FLblAviso->setText(produtos.empty() ? QStringLiteral("nenhum produto encontrado") : QString());
    if (!produtos.empty())
        FGridProdutos->selectRow(0);
}

void TfrmTabelaPrecoItens::CarregarItens()
{
    // The position is remembered by row number, not by product. After removing row 2 of five, the
    // item that moved up into row 2 is selected; if the old number no longer exists, nothing is
    // selected here.
    const int antes = FGridItens->currentRow();
    FCarregando = true;
    FItens = FRegras.Itens(FTabela);
    FGridItens->setRowCount(int(FItens.size()));
    for (int r = 0; r < int(FItens.size()); ++r) {
        const TItem &i = FItens[size_t(r)];
        FGridItens->setItem(r, 0, celula(QString::number(i.Produto), true));
        FGridItens->setItem(r, 1, celula(i.Descricao));
        FGridItens->setItem(r, 2, celula(i.PrecoLista.toBrazilian(2), true));
        // A price that is not above zero is shown as blank, so an item still waiting for its price
        // stands out. This is also the only cell of the row created as editable.
        auto *preco = celula(i.Valor > Decimal() ? i.Valor.toBrazilian(2) : QString(), true, true);
        preco->setBackground(QColor(0xE8F5E9));
        FGridItens->setItem(r, 3, preco);
    }
    if (antes >= 0 && antes < FGridItens->rowCount())
        FGridItens->selectRow(antes);
    // Cleared only after the last cell is in place; from here on a change in the price column
    // counts as typed by the user.
    FCarregando = false;
    FLblResumo->setText(TTabelasPreco::Resumo(FItens));
}

void TfrmTabelaPrecoItens::Incluir()
{
    const int r = FGridProdutos->currentRow();
    if (r < 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Procure e selecione um produto na lista da esquerda."));
        return;
    }
    // The product code is taken from the first cell, because the search results are not kept in a
    // member. That column must therefore go on holding the plain number.
    const int produto = FGridProdutos->item(r, 0)->text().toInt();
    int item = 0;
    // A refusal arrives as a runtime_error whose text is shown as it is. Nothing is reloaded in
    // that case, and focus moves to the items grid.
    try {
        item = FRegras.Incluir(FTabela, produto);
    } catch (const std::runtime_error &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromStdString(e.what()));
        FGridItens->setFocus();
        return;
    }
    CarregarItens();
    // Incluir returned the code of the item, which is a different field from the product's code,
    // so the search compares Codigo and not Produto. Opening the editor on the new row lets the
    // price be typed at once; committing it leads to GravarLinha.
    for (int i = 0; i < int(FItens.size()); ++i)
        if (FItens[size_t(i)].Codigo == item) {
            FGridItens->setCurrentCell(i, 3);
            FGridItens->setFocus();
            FGridItens->editItem(FGridItens->item(i, 3));
        }
}

void TfrmTabelaPrecoItens::GravarLinha(int linha)
{
    if (linha < 0 || linha >= int(FItens.size()))
        return;
    // The reference points into FItens and holds only until CarregarItens replaces the list, so
    // the reload has to stay last.
    const TItem &i = FItens[size_t(linha)];
    const QString aviso = FRegras.GravarItem(i.Codigo, lerPreco(FGridItens->item(linha, 3)->text()), i.Fator);
    if (!aviso.isEmpty())
        TDialogo::Avisar(QStringLiteral("Falta preencher"), aviso);
    // Reloads whether or not there was a warning, so the cell goes back to showing the stored
    // price in its normal format and the summary is updated.
    CarregarItens();
}

void TfrmTabelaPrecoItens::Retirar()
{
    const int r = FGridItens->currentRow();
    if (r < 0 || r >= int(FItens.size()))
        return;
    // The row is removed by the item's own code, and the reference must not be used after the
    // reload below.
    const TItem &i = FItens[size_t(r)];
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Retirar \"") + i.Descricao.trimmed() + QStringLiteral("\" desta tabela?\r\n\r\nO produto volta a ser vendido pelo preço normal para os clientes desta tabela.")))
        return;
    FRegras.Retirar(i.Codigo);
    CarregarItens();
}

void TfrmTabelaPrecoItens::PreencherPrecos()
{
    if (FItens.empty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Inclua produtos na tabela primeiro (F2)."));
        return;
    }
    Decimal p;
    if (!TDialogo::PedirValor(QStringLiteral("Preencher os preços desta tabela"),
                              QStringLiteral("Calcular o preço dos %1 produtos a partir do preço de lista.").arg(FItens.size()),
                              QStringLiteral("Quanto abaixo do preço de lista eles devem sair? Use número NEGATIVO para baixar e positivo para aumentar.\r\n\r\n"
                                             "Exemplo: -10 deixa cada produto 10% mais barato que a lista, então um de R$ 100,00 passa a sair por R$ 90,00."),
                              p, QStringLiteral("%"), QStringLiteral("Os preços que já estiverem digitados nas linhas serão substituídos.")))
        return;
    // At -100% a price of 100,00 would become 0,00, and below that it would be negative, so the
    // limit itself is refused as well.
    if (p <= Decimal::fromInt(-100)) {
        TDialogo::Avisar(QStringLiteral("Não dá"), QStringLiteral("Com -100% ou menos o produto sairia de graça. Informe um valor maior."));
        return;
    }
    // The preview applies the percentage to a list price of 100: with -10 the question shows
    // 90,00. Nothing has been written up to this point, so declining leaves the typed prices
    // intact.
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Recalcular o preço dos %1 produtos desta tabela para %2% sobre a lista?\r\n\r\nUm produto de R$ 100,00 passa a sair por R$ %3.")
                                 .arg(FItens.size())
                                 .arg(Numero2(p, false), Numero2(TPrecoVenda::PrecoDaTaxa(Decimal::fromInt(100), p), true))))
        return;
    FRegras.PreencherPrecos(FTabela, p);
    CarregarItens();
}

// ESC has no case of its own because QDialog already rejects on it. While a price cell is open,
// its editor receives ESC first and only drops the edit.
void TfrmTabelaPrecoItens::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Incluir(); return;
    case Qt::Key_F4: Retirar(); return;
    case Qt::Key_F6: PreencherPrecos(); return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// --- the product form's panel ---

TPainelPrecoPorTabela::TPainelPrecoPorTabela(TDados &dados, QWidget *owner) : QFrame(owner), FDados(dados), FRegras(dados)
{
    setObjectName(QStringLiteral("TPainelPrecoPorTabela"));
    auto *l = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("<b>Quanto este produto custa em cada tabela de preço</b><br>Digite o preço na coluna da direita: é por ele que o "
                                             "item entra na venda dos clientes daquela tabela. Deixando em branco, o produto sai pelo preço de lista normal."),
                              this);
    titulo->setWordWrap(true);
    l->addWidget(titulo);
    FGrid = novaGrade(this, {QStringLiteral("Tabela de preço"), QStringLiteral("Como ela funciona"), QStringLiteral("Preço de lista"),
                             QStringLiteral("Preço nesta tabela")},
                      {260, 300, 110, 140});
    // Stretching makes the first two columns share the free width, so their 260 and 300 no longer
    // apply. The two price columns keep the widths they were given.
    FGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    FGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    l->addWidget(FGrid, 1);
    FLblVazio = new QLabel(QStringLiteral("Nenhuma tabela de preço cadastrada ainda. Crie a primeira em Financeiro > Tabela de Preço."), this);
    l->addWidget(FLblVazio, 1);
    l->addWidget(new QLabel(QStringLiteral("As tabelas são criadas em Financeiro > Tabela de Preço, e cada cliente recebe a dele no cadastro de Pessoas."), this));
    // The column is not tested here because aoEditar does it. As in the items dialog, the flag
    // separates typing from filling.
    connect(FGrid, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (!FCarregando)
            aoEditar(r, c);
    });
    // The price cell of a percentage table cannot be edited, so a double click there would seem to
    // do nothing. The message explains why, and rows in mode "F" simply open their editor.
    connect(FGrid, &QTableWidget::itemDoubleClicked, this, [this](QTableWidgetItem *i) {
        const int r = i->row();
        if (r >= 0 && r < int(FLinhas.size()) && FLinhas[size_t(r)].Modo != QLatin1String("F"))
            TDialogo::Informar(QStringLiteral("Esta tabela não usa preço por produto"), TextoTabelaPorTaxa(FLinhas[size_t(r)]));
    });
    // No product is loaded yet, so FLinhas is empty and this first call hides the grid and shows
    // the notice in its place.
    preencher();
}

// Redraws from FLinhas alone, without reading the database. Rows of percentage tables are grey and
// locked, while in mode "F" the price cell is green and editable, and blank when the product has
// no price above zero there.
void TPainelPrecoPorTabela::preencher()
{
    FCarregando = true;
    FGrid->setRowCount(int(FLinhas.size()));
    for (int r = 0; r < int(FLinhas.size()); ++r) {
        const TLinhaPainel &x = FLinhas[size_t(r)];
        const bool porTaxa = x.Modo != QLatin1String("F");
        FGrid->setItem(r, 0, celula(x.NomeTabela));
        FGrid->setItem(r, 1, celula(TextoModoPainel(x)));
        FGrid->setItem(r, 2, celula(x.PrecoLista.toBrazilian(2), true));
        auto *v = celula(x.Valor > Decimal() ? x.Valor.toBrazilian(2) : QString(), true, !porTaxa);
        v->setBackground(porTaxa ? QColor(0xEEEEEE) : QColor(0xE8F5E9));
        FGrid->setItem(r, 3, v);
        // Covers columns 0 to 2 only, since the price cell received its grey background when it
        // was created.
        if (porTaxa)
            for (int c = 0; c < 3; ++c) {
                FGrid->item(r, c)->setBackground(QColor(0xEEEEEE));
                FGrid->item(r, c)->setForeground(QColor(0x8A8A8A));
            }
    }
    FGrid->setVisible(!FLinhas.empty());
    FLblVazio->setVisible(FLinhas.empty());
    FCarregando = false;
}

void TPainelPrecoPorTabela::Carregar(int aProduto)
{
    // Has to run before FProduto and FLinhas change. An open editor is saved through aoEditar,
    // which uses both, so a price typed for the previous product would otherwise be stored for the
    // new one.
    ConfirmarEdicao();
    FProduto = aProduto;
    FLinhas = FRegras.Painel(aProduto);
    preencher();
}

// The signal connection is direct, so the pending price has already passed through aoEditar when
// this returns. With no editor open it merely clears the current cell.
void TPainelPrecoPorTabela::ConfirmarEdicao()
{
    // Moving the current cell away commits an open cell editor (and through cellChanged, the row).
    FGrid->setCurrentIndex(QModelIndex());
}

// Saves one price for the product being shown. Changes in other columns and rows outside the list
// are ignored.
void TPainelPrecoPorTabela::aoEditar(int linha, int coluna)
{
    if (coluna != 3 || linha < 0 || linha >= int(FLinhas.size()))
        return;
    TLinhaPainel &l = FLinhas[size_t(linha)];
    FRegras.GravarPainel(FProduto, l, lerPreco(FGrid->item(linha, 3)->text()));
    // Unlike the items dialog, the rows are not read again: the grid shows whatever FLinhas holds
    // after the save, in normal price format.
    preencher();
}

/*
 * Edits a small register in one window with two pages, a searchable list and an entry form, both
 * working on the data set that FRegras holds. Listar copies that data set into the grid's model
 * row by row, so row n of the grid is record n of the data set; code that moves one has to move
 * the other before editing or printing. Novo and Alterar open the entry page, and Gravar and
 * Cancelar lead back through mostrarLista, which queries again. The register's definition decides
 * titles, field lengths, the kind of code, the Ativo box and the exit.
 */
#include "catalogue/ui/FrmCadastrosCatalogo.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

using namespace cadastros_catalogo;

TfrmCadastroCatalogo::TfrmCadastroCatalogo(TDados &dados, TTipoCadastro tipo, QWidget *parent)
    : QDialog(parent), FDados(dados), FRegras(dados, tipo)
{
    const TDefinicao &def = FRegras.Def();
    setObjectName(def.Classe);
    setWindowTitle(def.Titulo);
    resize(640, 520);
    // The rights are read once, here; a change made to them while the window exists is not
    // noticed.
    FDireitos = listas_ui::LerDireitos(dados, def.Menu.isEmpty() ? QString() : def.Menu, def.Classe);

    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarCabecalhoBS(this, def.Titulo, QString()));
    FPaginas = new QStackedWidget(this);
    raiz->addWidget(FPaginas, 1);

    // List page.
    auto *lista = new QWidget(FPaginas);
    auto *ll = new QVBoxLayout(lista);
    FLocalizar = new QLabel(lista);
    FBusca = new QLineEdit(lista);
    FBusca->setMaxLength(35);
    // One validator serves for the window's life, since setValidator does not take ownership.
    // EscolherColuna puts it on the search box and takes it off.
    FDigitos = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this);
    ll->addWidget(FLocalizar);
    ll->addWidget(listas_ui::CampoEmCaixa(FBusca));
    FGrade = new TGradeBS(lista);
    FModelo = new QStandardItemModel(0, 2, this);
    FModelo->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO")});
    FGrade->setModel(FModelo);
    FGrade->PorSomenteLeitura(true);
    FGrade->PorBotaoIncluir(false);
    FGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    ll->addWidget(FGrade, 1);
    auto *rodape = CriarRodapeBS(lista);
    FBtNovo = BotaoNoRodape(rodape, QStringLiteral("F2 | Novo"), QStringLiteral("Novo cadastro"), fnNovo, [this] { Novo(); });
    FBtAlterar = BotaoNoRodape(rodape, QStringLiteral("F3 | Alterar"), QStringLiteral("Altera o selecionado"), fnEditar, [this] { Alterar(); });
    FBtImprimir = BotaoNoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Imprime a lista"), fnImprimir, [this] { Imprimir(); });
    // Registers kept in a tab have no exit of their own; shown as a window (the product form's
    // "+") every one has one.
    FBtSair = BotaoNoRodape(rodape, def.PerguntaAoCancelar ? QStringLiteral("Esc | Sair") : QStringLiteral("ESC | Sair"),
                            QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    FBtSair->setVisible(def.SairNaLista);
    // Hiding the buttons is not enough by itself: F2, F3 and a double click call Novo and Alterar
    // directly, so those methods test the same rights again.
    FBtNovo->setVisible(FDireitos.Incluir);
    FBtAlterar->setVisible(FDireitos.Editar);
    ll->addWidget(rodape);
    FPaginas->addWidget(lista);

    // Entry page.
    auto *entrada = new QWidget(FPaginas);
    auto *le = new QVBoxLayout(entrada);
    auto *form = new QFormLayout;
    FCodigo = new QLineEdit(entrada);
    // A numeric code is shown but not typed, and Gravar does not copy it back from the box.
    FCodigo->setReadOnly(def.CodigoNumerico);
    FCodigo->setMaxLength(10);
    FNome = new QLineEdit(entrada);
    FNome->setMaxLength(def.TamanhoDescricao);
    form->addRow(def.TituloCodigo, listas_ui::CampoEmCaixa(FCodigo));
    form->addRow(QStringLiteral("Nome"), listas_ui::CampoEmCaixa(FNome));
    // FAtivo stays null for a register without this field; paraCampos and Gravar test it before
    // use.
    if (def.TemAtivo) {
        FAtivo = new QCheckBox(QStringLiteral("Ativo"), entrada);
        form->addRow(QString(), FAtivo);
    }
    le->addLayout(form);
    le->addStretch();
    auto *rodapeE = CriarRodapeBS(entrada);
    BotaoNoRodape(rodapeE, QStringLiteral("F5 | Gravar"), QStringLiteral("Grava"), fnGravar, [this] { Gravar(); });
    BotaoNoRodape(rodapeE, QStringLiteral("Esc | Cancelar"), QStringLiteral("Descarta"), fnCancelar, [this] { Cancelar(); });
    le->addWidget(rodapeE);
    FPaginas->addWidget(entrada);

    // Turns typing into capitals. setText sends the cursor to the end, so its place is put back:
    // "b" typed between A and C leaves it at 2, after the B of "ABC", not at 3. textEdited does
    // not fire for setText, so the handler does not call itself.
    for (QLineEdit *e : {FBusca, FCodigo, FNome})
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            const int pos = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(pos);
        });
    connect(FBusca, &QLineEdit::textChanged, this, [this] { Listar(); });
    connect(FGrade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { EscolherColuna(c); });
    connect(FGrade, &QAbstractItemView::doubleClicked, this, [this] { Alterar(); });
}

bool TfrmCadastroCatalogo::NaEntrada() const
{
    return FPaginas->currentIndex() == 1;
}

void TfrmCadastroCatalogo::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Whether the dialog stands as a window or inside a tab is settled by the time it is shown, so
    // the exit button is decided again here.
    FBtSair->setVisible(FRegras.Def().SairNaLista || isWindow());
    FDados.vForm = this;
    // The first load happens here. Later shows keep the list, its order and the search, unless the
    // list is empty with no search text, when it is queried again.
    if (FModelo->rowCount() == 0 && FBusca->text().isEmpty()) {
        FColuna = 1; // a click on the code column then starts ascending
        FDesc = true;
        EscolherColuna(0);
    }
}

// Sorts and searches by one column. The same column again flips the order, another one starts
// ascending: from code ascending, a click on code gives descending, then a click on description
// gives ascending. `coluna` indexes the two titles, so it must be 0 or 1.
void TfrmCadastroCatalogo::EscolherColuna(int coluna)
{
    FDesc = coluna == FColuna ? !FDesc : false;
    FColuna = coluna;
    const QString titulos[] = {FRegras.Def().TituloCodigo, QStringLiteral("Descrição")};
    for (int i = 0; i < 2; ++i)
        FGrade->Coluna(i == 0 ? QStringLiteral("CODIGO") : QStringLiteral("DESCRICAO"))->PorTitulo((i == coluna ? QStringLiteral(">>") : QString()) + titulos[i]);
    FLocalizar->setText(QStringLiteral("F6 | Localizar <<") + titulos[coluna] + QStringLiteral(">>"));
    // Searching by a numeric code: digits only in the box.
    FBusca->setValidator(coluna == 0 && FRegras.Def().CodigoNumerico ? FDigitos : nullptr);
    // Clearing the box would fire textChanged and run Listar; with signals blocked the query runs
    // once, at the end, with the new column and order.
    FBusca->blockSignals(true);
    FBusca->clear();
    FBusca->blockSignals(false);
    FBusca->setFocus();
    Listar();
}

void TfrmCadastroCatalogo::Listar()
{
    FRegras.Listar(FColuna, FBusca->text(), FDesc);
    db::DataSet &ds = FRegras.Consulta();
    FModelo->setRowCount(0);
    for (ds.primeiro(); !ds.fim(); ds.proximo())
        FModelo->appendRow({new QStandardItem(ds.texto(QStringLiteral("CODIGO"))), new QStandardItem(ds.texto(QStringLiteral("DESCRICAO")))});
    // The loop leaves the data set past its last record, so it goes back to the first, the row
    // selected in the grid below.
    ds.primeiro();
    if (FModelo->rowCount() > 0)
        FGrade->selectRow(0);
}

void TfrmCadastroCatalogo::paraCampos()
{
    db::DataSet &ds = FRegras.Consulta();
    FCodigo->setText(ds.texto(QStringLiteral("CODIGO")));
    FNome->setText(ds.texto(QStringLiteral("DESCRICAO")));
    // Anything but "N" counts as active, an empty value included.
    if (FAtivo)
        FAtivo->setChecked(ds.texto(QStringLiteral("ATIVO")) != QLatin1String("N"));
    FPaginas->setCurrentIndex(1);
    (FRegras.Def().CodigoNumerico || ds.editando() ? FNome : FCodigo)->setFocus();
    if (!FRegras.Def().CodigoNumerico)
        FCodigo->setFocus();
}

void TfrmCadastroCatalogo::Novo()
{
    if (!FDireitos.Incluir)
        return;
    FRegras.Novo();
    paraCampos();
}

void TfrmCadastroCatalogo::Alterar()
{
    if (!FDireitos.Editar || FModelo->rowCount() == 0)
        return;
    // Selecting a row in the grid does not move the data set, so the record is set here before it
    // is edited. With no current row the index is -1 and the first record is taken.
    const int linha = std::max(0, FGrade->currentIndex().row());
    FRegras.Consulta().irPara(linha);
    if (!FRegras.Alterar())
        return;
    paraCampos();
}

void TfrmCadastroCatalogo::Gravar()
{
    db::DataSet &ds = FRegras.Consulta();
    // Without a record in insertion or edition there is nothing to write to, so a stray call ends
    // here.
    if (!ds.emEdicao())
        return;
    if (!FRegras.Def().CodigoNumerico)
        ds.definir(QStringLiteral("CODIGO"), FCodigo->text());
    ds.definir(QStringLiteral("DESCRICAO"), FNome->text());
    if (FAtivo)
        ds.definir(QStringLiteral("ATIVO"), FAtivo->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
    QString campo;
    // An empty answer means the record was written. Otherwise the text is shown, `campo` tells
    // which box gets the focus, and the entry page stays open with what was typed.
    const QString aviso = FRegras.Gravar(&campo);
    if (!aviso.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), aviso);
        (campo == QLatin1String("CODIGO") ? FCodigo : FNome)->setFocus();
        return;
    }
    // The code must be read before mostrarLista, whose new query leaves the data set on its first
    // record.
    const QString codigo = ds.texto(QStringLiteral("CODIGO"));
    mostrarLista();
    // The list stays on the row written.
    for (int r = 0; r < FModelo->rowCount(); ++r)
        if (FModelo->item(r, 0)->text() == codigo) {
            // If the search text leaves the new row out of the list, no row matches and the first
            // one stays selected.
            FGrade->selectRow(r);
            FRegras.Consulta().irPara(r);
        }
}

void TfrmCadastroCatalogo::Cancelar()
{
    if (FRegras.Def().PerguntaAoCancelar
        && !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair do cadastro de Princípio?")))
        return;
    FRegras.Cancelar();
    mostrarLista();
}

void TfrmCadastroCatalogo::mostrarLista()
{
    FPaginas->setCurrentIndex(0);
    Listar();
    FBusca->setFocus();
}

void TfrmCadastroCatalogo::Imprimir()
{
    FBtImprimir->setEnabled(false);
    // The destructor switches the button back on at whichever return the method leaves by.
    struct Volta {
        TBotaoBS *b;
        ~Volta() { b->setEnabled(true); }
    } volta{FBtImprimir};
    db::DataSet &ds = FRegras.Consulta();
    if (!ds.ativo() || ds.vazio()) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Informações não encontradas!"));
        return;
    }
    relatorio::TRelatorio rel;
    if (!listas_ui::CarregarModelo(FDados, rel, FRegras.Def().Relatorio, windowTitle()))
        return;
    QStringList colunas = ds.campos();
    relatorio::TTabela t(colunas);
    // Building the report's table walks the whole data set, so the record in use is remembered and
    // restored; otherwise the grid and the data set would part.
    const int atual = ds.linha();
    for (ds.primeiro(); !ds.fim(); ds.proximo()) {
        QVariantList l;
        // The values follow the order of `colunas`, the same list that gave the table its columns.
        for (const QString &c : colunas)
            l << ds.valor(c);
        t.adicionar(l);
    }
    ds.irPara(atual);
    rel.definirDados(FRegras.Def().Conjunto, std::move(t));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), listas_ui::TabelaEmpresa(FDados));
    rel.visualizar(this, windowTitle());
}

// Function keys act on the page they belong to and are swallowed on the other. Esc cancels on the
// entry page; on the list it closes the window, or does nothing when the register sits in a tab
// without an exit.
void TfrmCadastroCatalogo::keyPressEvent(QKeyEvent *e)
{
    const bool entrada = NaEntrada();
    switch (e->key()) {
    case Qt::Key_F2: if (!entrada) Novo(); return;
    case Qt::Key_F3: if (!entrada) Alterar(); return;
    case Qt::Key_F4: if (!entrada) Imprimir(); return;
    case Qt::Key_F5: if (entrada) Gravar(); return;
    case Qt::Key_F6: if (!entrada) FBusca->setFocus(); return;
    case Qt::Key_Escape:
        if (entrada)
            Cancelar();
        else if (FRegras.Def().SairNaLista || isWindow())
            reject();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!entrada && FBusca->hasFocus() && FModelo->rowCount() > 0) {
            // Moves the selection while the cursor stays in the search box, and takes the data set
            // along. The row is held within the list: Up on row 0 gives -1, which becomes 0, and
            // with no current row Down gives -1 + 1 = 0.
            const int r = std::clamp(FGrade->currentIndex().row() + (e->key() == Qt::Key_Up ? -1 : 1), 0, FModelo->rowCount() - 1);
            FGrade->selectRow(r);
            FRegras.Consulta().irPara(r);
            return;
        }
        break;
    case Qt::Key_Delete:
        if (e->modifiers() & Qt::ControlModifier)
            return; // no register deletes rows
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

/*
 * Shows the product list with its serial number and company pages, and sends what the user asks
 * for to handlers registered from outside. A search, a title click or a situation card changes
 * FFiltro and ends in Reapresentar, which reloads the open page; for products, that builds
 * FComando, feeds the model and counts afterwards. Buttons, keys and icon cells meet in
 * TfrmProdutos::Executar, which tests the rights and packs the current product, filter and command
 * into a context for TAcoesListaProdutos. The first load waits for the first showEvent, not the
 * constructor.
 */
#include "catalogue/ui/FrmProdutos.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/ui/FrmVindrak.h"
#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridColunas.h"
#include "ui/shell/GridColunasUI.h"
#include "ui/shell/GridElastico.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace lista_produtos;
using db::Decimal;

// --- the actions ---

namespace {

// One registry for the whole process, created on first use, so handlers may register during static
// initialisation whatever the order of the source files.
QHash<int, TAcoesListaProdutos::TAcao> &acoes()
{
    static QHash<int, TAcoesListaProdutos::TAcao> a;
    return a;
}

// Ties a grid column to its drawing and its action. The column names are not a guide to what the
// cell does: CHATBOOT starts the web search and ROTINA prints a label, so go by acao. With
// clicavel false the action is not reached by a click, as in the TIPO_RESTAURANTE row.
struct TIconeAcao {
    const char *campo;
    char16_t glifo;
    const char *alternativo;
    TCor cor;
    const char *dica;
    bool clicavel;
    TAcaoProduto acao;
};
const TIconeAcao Icones[] = {
    {"EXCLUIR", 0xE74D, "X", 0xDC3545, "Excluir o produto", true, TAcaoProduto::Excluir},
    {"ALT_SALDO", 0xE8CB, "^", 0x0D6EFD, "Ajustar o saldo em estoque", true, TAcaoProduto::AjustarSaldo},
    {"ROTINA", 0xE8EC, "#", 0x9553DB, "Imprimir etiqueta", true, TAcaoProduto::EtiquetaDoProduto},
    {"TIPO_RESTAURANTE", 0xE735, "*", 0x198754, "Em promoção", false, TAcaoProduto::BuscaWeb},
    {"IMPRIME_TICKET", 0xE81C, "H", 0x0B7CA8, "Histórico do produto", true, TAcaoProduto::Historico},
    {"CHATBOOT", 0xE774, "W", 0x495057, "Consultar na web", true, TAcaoProduto::BuscaWeb},
};

// Finds the icon entry of a column, ignoring case, and gives nullptr for an ordinary column.
// Callers also use it as the test for icon columns. The pointer refers to the static table, so
// nobody frees it.
const TIconeAcao *icone(const QString &campo)
{
    for (const auto &i : Icones)
        if (campo.compare(QLatin1String(i.campo), Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// Columns shown while the company has no choice of its own.
const QStringList Escondidas{QStringLiteral("PR_CUSTO"),    QStringLiteral("CUSTO_MEDIO"), QStringLiteral("PR_CUSTO_ANTERIOR"),
                             QStringLiteral("MARGEM"),      QStringLiteral("QTD_ATACADO"), QStringLiteral("FIM_PROMOCAO"),
                             QStringLiteral("DT_ULT_COMP"), QStringLiteral("ATIVO"),       QStringLiteral("LOCALIZACAO"),
                             QStringLiteral("APLICACAO"),   QStringLiteral("COMPLEMENTO"), QStringLiteral("EMPRESA"),
                             QStringLiteral("GRUPO"),       QStringLiteral("FK_MARCA"),    QStringLiteral("ANTATU"),
                             QStringLiteral("ULTFORN")};
// Never offered in the chooser: the keys the list reads.
const QStringList Internas{QStringLiteral("EMPRESA"), QStringLiteral("GRUPO"), QStringLiteral("FK_MARCA"), QStringLiteral("ANTATU"),
                           QStringLiteral("ULTFORN")};

} // namespace

// A second registration for the same action replaces the first.
void TAcoesListaProdutos::Registrar(TAcaoProduto acao, TAcao f)
{
    acoes().insert(int(acao), std::move(f));
}

// Tells that an entry exists, even if the function in it is empty; Executar tests both and treats
// an empty one as not registered.
bool TAcoesListaProdutos::Tem(TAcaoProduto acao)
{
    return acoes().contains(int(acao));
}

// A registered handler comes first, so registering BuscaWeb replaces the built-in search window.
// Without a handler, BuscaWeb opens that window with the product description filled in, and any
// other action is logged and answered with a notice.
void TAcoesListaProdutos::Executar(TAcaoProduto acao, const TContextoAcaoProduto &c)
{
    const auto it = acoes().constFind(int(acao));
    if (it != acoes().constEnd() && *it) {
        (*it)(c);
        return;
    }
    if (acao == TAcaoProduto::BuscaWeb) {
        TFrmVindrak f(c.Lista);
        f.edtbusca->setText(c.Descricao);
        f.exec();
        return;
    }
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("acao indisponivel"), QString::number(int(acao)));
    TDialogo::Informar(QStringLiteral("Produtos"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
}

void TAcoesListaProdutos::Limpar()
{
    acoes().clear();
}

// --- the screen ---

TfrmProdutos::TfrmProdutos(TDados &dados, QWidget *parent) : QWidget(parent), FDados(dados)
{
    setObjectName(QStringLiteral("TfrmProdutos"));
    setWindowTitle(QStringLiteral("Produtos"));
    FDireitos = listas_ui::LerDireitos(dados, QStringLiteral("MnProdutos"), objectName());

    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    // Top band: title and the situation cards.
    auto *topo = new QWidget(this);
    auto *lt = new QHBoxLayout(topo);
    lt->setContentsMargins(0, 0, 12, 0);
    lt->addWidget(CriarCabecalhoBS(topo, QStringLiteral("Produtos"), QStringLiteral("Cadastro, preço, estoque, etiquetas e números de série.")), 1);
    FCartaoAtivo = new listas_ui::TCartaoLista(QStringLiteral("ATIVOS"), QStringLiteral("Mostra só os produtos ativos"), 0x198754, topo);
    FCartaoInativo = new listas_ui::TCartaoLista(QStringLiteral("INATIVOS"), QStringLiteral("Mostra só os produtos inativos"), 0x6C757D, topo);
    FCartaoTotal = new listas_ui::TCartaoLista(QStringLiteral("TOTAL"), QStringLiteral("Mostra ativos e inativos juntos"), 0x0D6EFD, topo);
    // The position in this loop is the situation number that goes to PorSituacao: 0 active, 1
    // inactive, 2 both. The click handler captures s by value, so each card keeps its own number.
    // The same order of cards is repeated in PorSituacao.
    int s = 0;
    for (auto *c : {FCartaoAtivo, FCartaoInativo, FCartaoTotal}) {
        c->AoClicar = [this, s] { PorSituacao(s); };
        lt->addWidget(c);
        ++s;
    }
    raiz->addWidget(topo);

    // Filter bar.
    auto *filtros = new QHBoxLayout;
    filtros->setContentsMargins(12, 8, 12, 4);
    filtros->addWidget(new QLabel(QStringLiteral("F6"), this));
    edtLoc = new QLineEdit(this);
    edtLoc->setMaxLength(35);
    edtLoc->installEventFilter(this);
    auto *caixa = listas_ui::CampoEmCaixa(edtLoc);
    caixa->setToolTip(QStringLiteral("Clique aqui (ou F6) para digitar a pesquisa"));
    filtros->addWidget(caixa, 1);
    FBtPesquisar = new TBotaoBS(this);
    FBtPesquisar->setText(QStringLiteral("Pesquisar"));
    FBtPesquisar->PorDica(QStringLiteral("Aplica o que está escrito na busca (ou tecle Enter)"));
    FBtPesquisar->PorEstilo(ebNeutro);
    FBtLimpar = new TBotaoBS(this);
    FBtLimpar->setText(QStringLiteral("Limpar"));
    FBtLimpar->PorDica(QStringLiteral("Apaga a busca e volta ao começo"));
    FBtLimpar->PorEstilo(ebNeutro);
    FBtLimpar->PorTom(tmClaro);
    filtros->addWidget(FBtPesquisar);
    filtros->addWidget(FBtLimpar);
    FAbasPagina = new TAbasBS(this);
    FAbasPagina->PorEstilo(eaSublinha);
    // The tab order must match the order of the pages added to FPaginas, since the tab index is
    // used directly as the page index.
    for (const char *a : {"Produtos", "Seriais", "Empresas"})
        FAbasPagina->Adicionar(QString::fromLatin1(a));
    FAbasPagina->setMinimumWidth(FAbasPagina->LarguraTotal());
    FAbasPagina->OnTrocar = [this](TAbasBS *a) { MostrarPagina(a->Indice()); };
    filtros->addWidget(FAbasPagina);
    raiz->addLayout(filtros);

    // Pages.
    FPaginas = new QStackedWidget(this);
    FModelo = new TModeloListaProdutos(dados.Conexao, this);
    DBGrid1 = new TGradeBS(FPaginas);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->PorSomenteLeitura(true);
    DBGrid1->PorBotaoIncluir(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, the grid gets mouse moves just while a button is held, and the icon under
    // the pointer could not be highlighted in DesenharAcao.
    DBGrid1->setMouseTracking(true);
    FModeloSeriais = new db::QueryModel(dados.Conexao, this);
    FModeloEmpresas = new db::QueryModel(dados.Conexao, this);
    DBGrid2 = new TGradeBS(FPaginas);
    DBGrid3 = new TGradeBS(FPaginas);
    DBGrid3->setToolTip(QStringLiteral("Duplo Click para Selecionar"));
    for (TGradeBS *g : {DBGrid2, DBGrid3}) {
        g->PorSomenteLeitura(true);
        g->PorBotaoIncluir(false);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    FPaginas->addWidget(DBGrid1);
    FPaginas->addWidget(DBGrid2);
    FPaginas->addWidget(DBGrid3);
    raiz->addWidget(FPaginas, 1);
    auto *totais = new QHBoxLayout;
    totais->setContentsMargins(12, 4, 12, 4);
    FLbContagem = new QLabel(this);
    FLbOrdem = new QLabel(this);
    totais->addWidget(FLbContagem, 1);
    totais->addWidget(FLbOrdem);
    raiz->addLayout(totais);

    // Footer.
    auto *rodape = CriarRodapeBS(this);
    auto botao = [&](const QString &legenda, const QString &dica, TEstiloBotao estilo, TTomBotao tom, int grupo, char16_t glifo,
                     std::function<void()> f) {
        TBotaoBS *b = BotaoNoRodape(rodape, legenda, dica, estilo, std::move(f), tom);
        b->PorGrupo(grupo);
        b->PorGlifo(QString(QChar(glifo)));
        return b;
    };
    FBtNovo = botao(QStringLiteral("F2 · Novo"), QStringLiteral("Cadastra um produto novo"), ebPrimario, tmCheio, 1, 0xE710,
                    [this] { Executar(TAcaoProduto::Novo); });
    FBtAlterar = botao(QStringLiteral("F3 · Alterar"), QStringLiteral("Abre o cadastro do produto selecionado"), ebRoxo, tmCheio, 1, 0xE70F,
                       [this] { Executar(TAcaoProduto::Alterar); });
    FBtDuplicar = botao(QStringLiteral("F8 · Duplicar"), QStringLiteral("Cria um produto novo a partir do selecionado"), ebInfo, tmCheio, 1, 0xE8C8,
                        [this] { Executar(TAcaoProduto::Duplicar); });
    FBtEtiqueta = botao(QStringLiteral("F5 · Etiquetas"), QStringLiteral("F5 · Etiquetas -- gera etiquetas dos produtos listados"), ebSucesso, tmCheio, 2,
                        0xE8EC, [this] { Executar(TAcaoProduto::Etiquetas); });
    FBtImprimir = botao(QStringLiteral("F4 · Imprimir"), QStringLiteral("F4 · Imprimir -- imprime a lista como ela está na tela"), ebAmarelo, tmCheio, 2,
                        0xE749, [this] { Executar(TAcaoProduto::Imprimir); });
    FBtClonar = botao(QStringLiteral("Clonar Geral"), QStringLiteral("Copia TODOS os produtos para outra empresa do grupo"), ebNeutro, tmClaro, 2, 0xE719,
                      [this] { Executar(TAcaoProduto::ClonarGeral); });
    FBtUsarEmpresa = botao(QStringLiteral("Usar esta empresa"), QStringLiteral("Passa a trabalhar na empresa escolhida na lista"), ebNeutro, tmContorno, 2,
                           0xE8AB, [this] { UsarEmpresaEscolhida(); });
    FBtUsarEmpresa->setVisible(false);
    // The commit ends the transaction in use by the list before the screen goes away. deleteLater
    // is needed because this runs inside the click of a button that the screen owns; a direct
    // delete would destroy the button during its own signal. Escape follows the same two steps.
    FBtSair = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] {
        FDados.Conexao.commit();
        deleteLater();
    });
    FBtSair->PorGrupo(9);
    raiz->addWidget(rodape);

    connect(FBtPesquisar, &TBotaoBS::clicked, this, [this] { Pesquisar(); });
    connect(FBtLimpar, &TBotaoBS::clicked, this, [this] { Limpar(); });
    // Turns typing into upper case. setText moves the cursor to the end, so its position is put
    // back, otherwise a letter typed in the middle would throw the cursor out of place. setText
    // does not emit textEdited, so this does not call itself.
    connect(edtLoc, &QLineEdit::textEdited, edtLoc, [this](const QString &t) {
        const int pos = edtLoc->cursorPosition();
        edtLoc->setText(t.toUpper());
        edtLoc->setCursorPosition(pos);
    });
    // Icon columns and columns without a sort expression ignore the title click.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        const QString campo = FModelo->Campo(c);
        if (TipoDaColuna(campo) != TTipoColuna::Acao && !ExpressaoDaColuna(campo).isEmpty())
            OrdenarPor(campo);
    });
    connect(DBGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        const QString campo = FModeloSeriais->fieldName(c).toUpper();
        if (campo != QLatin1String("DESCRICAO") && campo != QLatin1String("NUMERO_SERIE"))
            return;
        // The column in use is empty after Reiniciar, although the serials are then sorted by
        // description. The first click on DESCRICAO therefore just records it, still ascending,
        // and the second click turns the order.
        FSerialDesc = campo == FCampoSerial ? !FSerialDesc : false;
        FCampoSerial = campo;
        AtualizarSeriais();
    });
    connect(DBGrid1, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) { CliqueNaCelula(i); });
    // A double click also delivers a plain click first, so icon columns are left out here: their
    // action has already run in CliqueNaCelula.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (TipoDaColuna(FModelo->Campo(i.column())) != TTipoColuna::Acao && FDireitos.Editar)
            Executar(TAcaoProduto::Alterar);
    });
    // The context built by Executar carries the double-clicked company as EmpresaAlvo, together
    // with the product still selected on the first page, so the duplicate handler learns both.
    connect(DBGrid3, &QAbstractItemView::doubleClicked, this, [this] {
        if (FDireitos.Visualizar)
            Executar(TAcaoProduto::Duplicar);
    });
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this] { EscolherColunas(); });
    DBGrid1->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *, QStyle::State) { DesenharAcao(p, r, i); };
    DBGrid1->setModel(FModelo);
    for (const auto &i : Icones) {
        TColunaBS *c = DBGrid1->Coluna(QString::fromLatin1(i.campo));
        c->PorTitulo(QString());
        c->PorLargura(30);
    }
    AplicarPermissoes();
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("abrir tela"), QStringLiteral("chassi montado"));
}

TfrmProdutos::~TfrmProdutos() = default;

// Hides what the user may not add or change, and disables what needs the view right. This covers
// the buttons alone; the function keys bypass them, so Executar and Pesquisar test the rights
// again.
void TfrmProdutos::AplicarPermissoes()
{
    FBtNovo->setVisible(FDireitos.Incluir);
    FBtAlterar->setVisible(FDireitos.Editar);
    for (TBotaoBS *b : {FBtPesquisar, FBtLimpar, FBtImprimir, FBtDuplicar})
        b->setEnabled(FDireitos.Visualizar);
}

// Reads the setting of the company in use on every call, so a change in the setting or in the
// company takes effect at the next search. One refresh may call it several times, each with its
// own query.
bool TfrmProdutos::PorParte() const
{
    return FDados.Conexao
               .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
               .toString()
               .trimmed()
        == QLatin1String("S");
}

// Every show makes this the current form in FDados, but the reset and first load happen once, so
// coming back to the screen keeps the search, the order and the selected row.
void TfrmProdutos::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FDados.vForm = this;
    if (!FMostrado) {
        FMostrado = true;
        Reiniciar();
    }
}

// Brings the screen to its starting state. The columns are applied before OrdenarPor, which marks
// a column title and then loads the page. The empty name passed to it means keep the column and
// direction of the fresh filter.
void TfrmProdutos::Reiniciar()
{
    FFiltro = TFiltroLista(); // active products, by description, ascending
    FCampoSerial.clear();
    FSerialDesc = false;
    for (auto *c : {FCartaoAtivo, FCartaoInativo, FCartaoTotal})
        c->PorMarcado(c == FCartaoAtivo);
    edtLoc->clear();
    AplicarColunas();
    OrdenarPor(QString());
}

// Sets titles and visibility in layers, where the later one wins: the Escondidas defaults, then
// the saved choice through TGridColunas::Aplicar, then the internal fields and the blocked column.
// Moving Aplicar to the end would let a saved choice bring back fields that must stay hidden.
void TfrmProdutos::AplicarColunas()
{
    TGridColunas::DefinirPadrao(GRID_PRODUTOS, ColunasPadrao);
    // The icon columns have an empty title, so their hint text is registered as the label that
    // names them.
    for (const auto &i : Icones)
        TGridColunas::DefinirRotulo(GRID_PRODUTOS, QString::fromLatin1(i.campo), QString::fromUtf8(i.dica));
    if (FModelo->columnCount() == 0) {
        // The columns exist once the model knows its fields.
        FFiltro.Empresa = FDados.idEmpresa;
        FModelo->Definir(MontarLista(FFiltro), FFiltro);
    }
    for (int i = 0; i < DBGrid1->QtdColunas(); ++i) {
        TColunaBS *c = DBGrid1->ColunaEm(i);
        c->PorVisivel(!Escondidas.contains(c->Chave()));
        if (!icone(c->Chave()))
            c->PorTitulo(TituloDaColuna(c->Chave()));
    }
    TGridColunas::Aplicar(DBGrid1, GRID_PRODUTOS);
    for (const QString &campo : Internas)
        DBGrid1->Coluna(campo)->PorVisivel(false);
    // The stock column may have been switched on in a saved choice while the company allowed it,
    // so it is hidden again here.
    if (!ColunasBloqueadas().isEmpty())
        DBGrid1->Coluna(QStringLiteral("QTD_FISCAL"))->PorVisivel(false);
    AjustaColunasGrid(DBGrid1, PesosColunas);
}

// Gives the name of the column that the company may not show, or an empty string when its setting
// is S. AplicarColunas and the column chooser both ask here, so the grid and the offer stay in
// agreement.
QString TfrmProdutos::ColunasBloqueadas() const
{
    const bool fiscal = FDados.Conexao
                            .scalar(QStringLiteral("SELECT EXIBE_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
                            .toString()
                            .trimmed()
        == QLatin1String("S");
    return fiscal ? QString() : QStringLiteral("QTD_FISCAL");
}

// The leading :: calls the global chooser; without it the method would look for itself. The widths
// are shared out again afterwards because the set of visible columns may have changed.
void TfrmProdutos::EscolherColunas()
{
    ::EscolherColunas(DBGrid1, GRID_PRODUTOS, ColunasBloqueadas());
    AjustaColunasGrid(DBGrid1, PesosColunas);
    DBGrid1->viewport()->update();
}

void TfrmProdutos::AjustarDicas()
{
    const QString titulo = TituloDaColuna(FFiltro.CampoOrdem);
    const QString desc = DescricaoDaBusca(TipoDaColuna(FFiltro.CampoOrdem), PorParte());
    edtLoc->setPlaceholderText(QStringLiteral("Buscar por ") + titulo + QStringLiteral(" e teclar Enter"));
    edtLoc->setToolTip(QStringLiteral("Localizar por ") + titulo + QStringLiteral(" (") + desc + QStringLiteral(")") +
                       QStringLiteral(" — clique no título de outra coluna para trocar"));
}

// Sorts and searches by a column, then reloads the open page. An empty name keeps the column and
// direction, which is how Reiniciar and Limpar refresh without turning the order. The column name
// is also the search key, so the titles, the hints and the order label are all renewed here.
void TfrmProdutos::OrdenarPor(const QString &campo)
{
    if (!campo.isEmpty()) {
        const QString c = campo.toUpper();
        // Compares with the former column, so it must come before the assignment below. From
        // DESCRICAO ascending, a click on DESCRICAO gives descending, another gives ascending
        // again, and a click on a different column starts ascending.
        FFiltro.Decrescente = c == FFiltro.CampoOrdem && !FFiltro.Decrescente;
        FFiltro.CampoOrdem = c;
    }
    for (int i = 0; i < DBGrid1->QtdColunas(); ++i) {
        TColunaBS *col = DBGrid1->ColunaEm(i);
        if (!icone(col->Chave()))
            col->PorTitulo(TituloDaColuna(col->Chave()));
    }
    // The chosen title in bold blue: the grid's title painting marks it with ">>".
    DBGrid1->Coluna(FFiltro.CampoOrdem)->PorTitulo(QStringLiteral(">>") + TituloDaColuna(FFiltro.CampoOrdem));
    // Text that the new column cannot interpret is dropped, so the list does not show a search
    // that it is not applying.
    if (!edtLoc->text().trimmed().isEmpty() && !CondicaoDaBusca(FFiltro.CampoOrdem, edtLoc->text(), PorParte()).Entendida)
        edtLoc->clear();
    AjustarDicas();
    // Set before Reapresentar because the serial and company pages write their own text in this
    // label, and theirs has to remain.
    FLbOrdem->setText(TextoOrdem(TituloDaColuna(FFiltro.CampoOrdem), FFiltro.Decrescente));
    Reapresentar();
    edtLoc->setFocus();
}

void TfrmProdutos::Reapresentar()
{
    switch (FPaginas->currentIndex()) {
    case 1: AtualizarSeriais(); break;
    case 2: AtualizarEmpresas(); break;
    default: AtualizarProdutos(); break;
    }
}

// Rereads the selected row alone, so after an edit the list keeps its position and is not queried
// again in full.
void TfrmProdutos::AtualizarProdutoAtual()
{
    const int r = DBGrid1->currentIndex().row();
    if (r >= 0)
        FModelo->AtualizarLinha(r);
}

// Rebuilds the filter from the screen and loads the product page. FComando is kept in a member
// because the count and the actions must work on the same list as the grid. Selecting the first
// row gives ProdutoAtual a product straight away when there is one.
void TfrmProdutos::AtualizarProdutos()
{
    // Taken again at each load, since UsarEmpresaEscolhida may have changed the company while
    // another page was open.
    FFiltro.Empresa = FDados.idEmpresa;
    FFiltro.Busca = edtLoc->text();
    FFiltro.PorParte = PorParte();
    FComando = MontarLista(FFiltro);
    // A search that was not understood loses its condition, and the list comes without it.
    // Pesquisar warns the user before getting this far, but a card or a tab change arrives here
    // with no such check.
    if (!FComando.Entendida)
        FComando.filtro1.clear();
    FModelo->Definir(FComando, FFiltro);
    if (FModelo->rowCount() > 0)
        DBGrid1->selectRow(0);
    for (auto *c : {FCartaoAtivo, FCartaoInativo, FCartaoTotal})
        c->PorNumero(QStringLiteral("-"));
    FLbContagem->clear();
    // The first rows are painted before the counts run.
    QPointer<TfrmProdutos> eu(this);
    QTimer::singleShot(0, this, [eu] {
        if (!eu)
            return;
        eu->FModelo->Contar();
        eu->ContarProdutos();
    });
}

// Fills the three cards from one count and picks for the label the figure of the current
// situation: with 120 active and 30 inactive products, situation 0 reports 120 and situation 1
// reports 30. A database error is logged and puts the cards back to a dash, leaving the loaded
// list usable.
void TfrmProdutos::ContarProdutos()
{
    try {
        const TContagem n = Contar(FDados.Conexao, FComando);
        FCartaoAtivo->PorNumero(Milhares(n.Ativos));
        FCartaoInativo->PorNumero(Milhares(n.Inativos));
        FCartaoTotal->PorNumero(Milhares(n.Total));
        const qint64 q = FFiltro.Situacao == 0 ? n.Ativos : FFiltro.Situacao == 1 ? n.Inativos : n.Total;
        FLbContagem->setText(TextoContagem(q, FFiltro.Situacao, FComando.Limitado));
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("contagem da lista"), e.message());
        for (auto *c : {FCartaoAtivo, FCartaoInativo, FCartaoTotal})
            c->PorNumero(QStringLiteral("-"));
        FLbContagem->clear();
    }
}

// Loads the serial numbers, searched and sorted by the same column. That column is one of two
// fixed names chosen by FCampoSerial, while the typed text goes in as a parameter. The left join
// keeps serial numbers whose product is not found, with an empty description.
void TfrmProdutos::AtualizarSeriais()
{
    const QString coluna = FCampoSerial == QLatin1String("NUMERO_SERIE") ? QStringLiteral("ps.NUMERO_SERIE") : QStringLiteral("pro.DESCRICAO");
    QString cond;
    QVariantHash p;
    const QString t = edtLoc->text().trimmed();
    if (!t.isEmpty()) {
        cond = QStringLiteral(" WHERE ") + coluna + QStringLiteral(" LIKE :BUSCA");
        // With ABC typed, a company that searches by part looks for %ABC%, anywhere in the text,
        // and the others for ABC%, at its start.
        p.insert(QStringLiteral("BUSCA"), (PorParte() ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
    }
    // The list and the count share this text and the same parameters, so the number in the label
    // follows the same condition as the rows.
    const QString desde = QStringLiteral(" from produto_serial ps left join produto pro on pro.codigo=ps.id_produto") + cond;
    FModeloSeriais->setQuery(QStringLiteral("select pro.descricao, ps.NUMERO_SERIE, ps.DATA_BAIXA, ps.DOC_SAIDA, ps.CODIGO, ps.ID_PRODUTO, ps.SITUACAO")
                                 + desde + QStringLiteral(" order by ") + coluna + (FSerialDesc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")),
                             p);
    // The model is attached after the query because the columns are then looked up by field name.
    // Titles and hidden keys are set again on each load.
    DBGrid2->setModel(FModeloSeriais);
    const char *titulos[][2] = {{"DESCRICAO", "Produto"}, {"NUMERO_SERIE", "Número de Série"}, {"DATA_BAIXA", "Baixado Em"}, {"DOC_SAIDA", "Documento Baixa"}};
    for (auto &t2 : titulos)
        DBGrid2->Coluna(QString::fromLatin1(t2[0]))->PorTitulo(QString::fromUtf8(t2[1]));
    for (const char *c : {"CODIGO", "ID_PRODUTO", "SITUACAO"})
        DBGrid2->Coluna(QString::fromLatin1(c))->PorVisivel(false);
    const qint64 n = FDados.Conexao.scalar(QStringLiteral("select count(*)") + desde, p).toLongLong();
    FLbContagem->setText(n == 1 ? QStringLiteral("1 número de série na lista") : Milhares(n) + QStringLiteral(" números de série na lista"));
    FLbOrdem->setText(TextoOrdem(FCampoSerial == QLatin1String("NUMERO_SERIE") ? QStringLiteral("Número de Série") : QStringLiteral("Produto"), FSerialDesc));
    AjustaColunasGrid(DBGrid2, QStringLiteral("DESCRICAO=55;NUMERO_SERIE=45"));
}

// Lists the companies and selects the one in use. Until the user picks another row,
// EmpresaEscolhida therefore answers with the current company.
void TfrmProdutos::AtualizarEmpresas()
{
    FModeloEmpresas->setQuery(QStringLiteral("select CODIGO, CNPJ, RAZAO, FANTASIA from EMPRESA order by CODIGO"));
    DBGrid3->setModel(FModeloEmpresas);
    DBGrid3->Coluna(QStringLiteral("CODIGO"))->PorVisivel(false);
    const qint64 n = FDados.Conexao.scalar(QStringLiteral("select count(*) from EMPRESA")).toLongLong();
    FLbContagem->setText(n == 1 ? QStringLiteral("1 empresa cadastrada") : Milhares(n) + QStringLiteral(" empresas cadastradas"));
    FLbOrdem->setText(QStringLiteral("escolha a empresa e clique em Clonar Geral"));
    for (int r = 0; r < FModeloEmpresas->rowCount(); ++r)
        if (FModeloEmpresas->value(r, QStringLiteral("CODIGO")).toInt() == FDados.idEmpresa)
            DBGrid3->selectRow(r);
    AjustaColunasGrid(DBGrid3, QStringLiteral("RAZAO=50;FANTASIA=50"));
}

// Opens a page, called both by the tabs and by code such as the clone action. The footer is laid
// out again because the company button appears on page 2 alone, and the page is always reloaded,
// since the search text may have changed while another one was open.
void TfrmProdutos::MostrarPagina(int p)
{
    FPaginas->setCurrentIndex(p);
    // Moves the tab just when the change came from code; when the tab itself made the call, its
    // index is already p and it is not set again.
    if (FAbasPagina->Indice() != p)
        FAbasPagina->SetIndice(p);
    FBtUsarEmpresa->setVisible(p == 2);
    if (auto *r = qobject_cast<TPainelBS *>(FBtUsarEmpresa->parentWidget()))
        ArrumarRodape(r);
    Reapresentar();
    if (p == 0)
        AjustaColunasGrid(DBGrid1, PesosColunas);
}

// s follows the card order of the constructor. On the serial or company page the reload does not
// use it, but it stays in FFiltro and applies when the product page opens.
void TfrmProdutos::PorSituacao(int s)
{
    FFiltro.Situacao = s;
    int i = 0;
    for (auto *c : {FCartaoAtivo, FCartaoInativo, FCartaoTotal})
        c->PorMarcado(i++ == s);
    Reapresentar();
}

// Runs the typed search. Empty text is a valid request and brings the whole list of the current
// situation. Text that the sort column cannot interpret leaves the list as it is and tells the
// user what that column looks for, keeping the text to be corrected.
void TfrmProdutos::Pesquisar()
{
    if (!FDireitos.Visualizar)
        return;
    const TCondicao c = CondicaoDaBusca(FFiltro.CampoOrdem, edtLoc->text(), PorParte());
    if (edtLoc->text().trimmed().isEmpty() || c.Entendida) {
        Reapresentar();
        return;
    }
    const QString titulo = TituloDaColuna(FFiltro.CampoOrdem);
    TDialogo::Avisar(QStringLiteral("Pesquisa não entendida"),
                     QStringLiteral("A coluna ") + titulo + QStringLiteral(" procura por ") + DescricaoDaBusca(TipoDaColuna(FFiltro.CampoOrdem), PorParte())
                         + QStringLiteral(", e '") + edtLoc->text().trimmed() + QStringLiteral("' não serve.\r\n\r\n")
                         + QStringLiteral("Corrija o que está escrito, ou clique no título de outra coluna para procurar por ela."));
    TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("busca recusada"), FFiltro.CampoOrdem + QStringLiteral(" <- ") + edtLoc->text());
    edtLoc->setFocus();
}

// Sets the column and direction directly and passes an empty name on: calling OrdenarPor with
// DESCRICAO would turn the order if it were already the column in use. The chosen situation card
// is kept.
void TfrmProdutos::Limpar()
{
    edtLoc->clear();
    FFiltro.CampoOrdem = QStringLiteral("DESCRICAO");
    FFiltro.Decrescente = false;
    OrdenarPor(QString());
}

// Gives 0 when no row is current, which Executar reads as no product.
int TfrmProdutos::ProdutoAtual() const
{
    const int r = DBGrid1->currentIndex().row();
    return r >= 0 ? FModelo->Valor(r, QStringLiteral("CODIGO")).toInt() : 0;
}

// The company grid has no model until its page is first opened, so this gives 0 until then.
int TfrmProdutos::EmpresaEscolhida() const
{
    const int r = DBGrid3->currentIndex().row();
    return r >= 0 && DBGrid3->model() ? FModeloEmpresas->value(r, QStringLiteral("CODIGO")).toInt() : 0;
}

// Loads the full record of the selected product into the qryProdutos dataset shared through
// FDados, where action handlers can find it. The dataset is closed first because its SQL and
// parameters are replaced, and whatever it held before is lost.
void TfrmProdutos::PrepararProdutoAtual()
{
    db::DataSet &q = *FDados.qryProdutos;
    q.fechar();
    q.definirSQL(QStringLiteral("select pro.* from PRODUTO pro where pro.CODIGO = :ID and pro.EMPRESA = :EMPRESA"));
    q.Parametros = {{QStringLiteral("ID"), ProdutoAtual()}, {QStringLiteral("EMPRESA"), FDados.idEmpresa}};
    q.abrir();
}

// The single way in for footer buttons, function keys and icon cells, so the rights are tested
// here whatever the origin. A refusal is silent. A new action that depends on a right needs its
// own term in this condition.
void TfrmProdutos::Executar(TAcaoProduto acao)
{
    // The rights of each entry point.
    if ((acao == TAcaoProduto::Novo && !FDireitos.Incluir) || (acao == TAcaoProduto::Alterar && !FDireitos.Editar)
        || ((acao == TAcaoProduto::Imprimir || acao == TAcaoProduto::Duplicar) && !FDireitos.Visualizar)
        || (acao == TAcaoProduto::Excluir && !FDireitos.Excluir) || (acao == TAcaoProduto::AjustarSaldo && !FDireitos.Editar))
        return;
    // Cloning needs a target company, so outside the company page the request opens that page and
    // stops. The user picks the row and asks again, and this time the call goes on.
    if (acao == TAcaoProduto::ClonarGeral && FPaginas->currentIndex() != 2) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione a Empresa que vai receber o(s) Produto(s)"));
        MostrarPagina(2);
        return;
    }
    TContextoAcaoProduto c;
    c.Dados = &FDados;
    c.Lista = this;
    c.Produto = ProdutoAtual();
    const int r = DBGrid1->currentIndex().row();
    c.Descricao = r >= 0 ? FModelo->Valor(r, QStringLiteral("DESCRICAO")).toString().trimmed() : QString();
    // The command and filter go along as they were at the last product load, so printing and
    // labels can work on the list that the user sees.
    c.Comando = FComando;
    c.Filtro = FFiltro;
    c.EmpresaAlvo = EmpresaEscolhida();
    // With no product selected, the shared dataset keeps its former content, so handlers should
    // look at c.Produto before relying on it.
    if (c.Produto > 0)
        PrepararProdutoAtual();
    TAcoesListaProdutos::Executar(acao, c);
}

// Changes the company in use for the whole program, after a confirmation and, for a user who is
// not a supervisor, an authorisation. Choosing nothing or the current company does nothing. The
// product page is not reloaded here; it takes the new company when it is next opened.
void TfrmProdutos::UsarEmpresaEscolhida()
{
    const int alvo = EmpresaEscolhida();
    if (alvo <= 0 || alvo == FDados.idEmpresa)
        return;
    const int r = DBGrid3->currentIndex().row();
    const QString nome = FModeloEmpresas->value(r, QStringLiteral("FANTASIA")).toString().trimmed();
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Passar a trabalhar na empresa ") + nome + QStringLiteral("? Todo o sistema passa a usar esta empresa.")))
        return;
    FDados.vAutorizar = true;
    if (!FDados.eSupervisor)
        FDados.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Trocar a empresa em uso para ") + nome);
    if (!FDados.vAutorizar)
        return;
    // The former number is kept before it is overwritten, because both log entries record the
    // change from one to the other.
    const int antes = FDados.idEmpresa;
    FDados.idEmpresa = alvo;
    // Moves the shared company dataset to the new row, so code that reads the company from it
    // agrees with idEmpresa.
    for (FDados.qryEmpresa.Primeiro(); !FDados.qryEmpresa.Fim(); FDados.qryEmpresa.Proximo())
        if (FDados.qryEmpresa.Inteiro(QStringLiteral("CODIGO")) == alvo)
            break;
    FDados.GravarLog(QStringLiteral("TROCA DE EMPRESA"), nome, QString::number(alvo),
                     QStringLiteral("empresa %1 -> %2 pela lista de produtos").arg(antes).arg(alvo));
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("empresa em uso"), QStringLiteral("%1 -> %2").arg(antes).arg(alvo));
    // Recording the company for the terminal may fail without undoing the change: the error is
    // logged and the session goes on in the new company.
    try {
        FDados.AtualizaTerminal();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("empresa no terminal"), QString::fromUtf8(e.what()));
    }
    AtualizarEmpresas();
}

// Handles a click on a cell: ORDEM_TOUCH opens an editor over the cell, clickable icons run their
// action, and other cells do nothing.
void TfrmProdutos::CliqueNaCelula(const QModelIndex &i)
{
    const QString campo = FModelo->Campo(i.column()).toUpper();
    if (campo == QLatin1String("ORDEM_TOUCH")) {
        // The viewport is the parent because visualRect gives coordinates relative to it. The
        // choices are a blank, the letters A to Z without W, and the numbers 1 to 100, 126 entries
        // in all.
        auto *lista = new QComboBox(DBGrid1->viewport());
        lista->addItem(QString());
        for (char l = 'A'; l <= 'Z'; ++l)
            if (l != 'W')
                lista->addItem(QString(QLatin1Char(l)));
        for (int n = 1; n <= 100; ++n)
            lista->addItem(QString::number(n));
        lista->setCurrentText(FModelo->Valor(i.row(), campo).toString().trimmed());
        lista->setGeometry(DBGrid1->visualRect(i));
        // The product code is captured instead of the row number, since a reload while the list is
        // open could put another product on that row.
        const int produto = FModelo->Valor(i.row(), QStringLiteral("CODIGO")).toInt();
        // activated answers to a choice by the user, not to setCurrentText, so filling in the
        // present value does not write to the database. The combo is freed with deleteLater
        // because this code runs inside its own signal, and the reload then shows the saved value.
        connect(lista, &QComboBox::activated, this, [this, lista, produto] {
            FDados.Conexao.execute(QStringLiteral("update PRODUTO set ORDEM_TOUCH = :O where CODIGO = :C"),
                                   {{QStringLiteral("O"), lista->currentText()}, {QStringLiteral("C"), produto}});
            FDados.Conexao.commit();
            lista->deleteLater();
            Reapresentar();
        });
        lista->show();
        lista->setFocus();
        lista->showPopup();
        return;
    }
    const TIconeAcao *a = icone(campo);
    if (!a || !a->clicavel)
        return;
    Executar(a->acao);
}

// Draws the icon of an action column and leaves other columns alone. TIPO_RESTAURANTE changes with
// the row: EstrelaCheia decides from the wholesale quantity and the end of the promotion, and when
// it says no, the glyph, the substitute text and the colour are all exchanged. A null quantity is
// passed as a default Decimal.
void TfrmProdutos::DesenharAcao(QPainter &p, const QRect &r, const QModelIndex &i)
{
    const QString campo = FModelo->Campo(i.column());
    const TIconeAcao *a = icone(campo);
    if (!a)
        return;
    QString glifo(QChar(a->glifo));
    QString alternativo = QString::fromLatin1(a->alternativo);
    TCor cor = a->cor;
    if (campo.compare(QLatin1String("TIPO_RESTAURANTE"), Qt::CaseInsensitive) == 0) {
        const QVariant qtd = FModelo->Valor(i.row(), QStringLiteral("QTD_ATACADO"));
        const bool cheia = EstrelaCheia(qtd.isNull() ? Decimal() : qtd.value<Decimal>(), FModelo->Valor(i.row(), QStringLiteral("FIM_PROMOCAO")).toDate());
        if (!cheia) {
            glifo = QString(QChar(0xE734));
            alternativo = QStringLiteral("-");
            cor = 0xB98900;
        }
    }
    // The highlight under the pointer is kept for icons that respond to a click, so the promotion
    // star does not look like a button.
    const bool sobre = a->clicavel && MouseSobreACelula(DBGrid1, r);
    PintarAcaoNaCelula(p, DBGrid1, r, glifo, alternativo, FModelo->Valor(i.row(), campo).toString().trimmed(), cor, 11, sobre);
}

// Watches the keys of the search field before the field gets them. Returning true consumes the
// key. Function keys carry no text, so they pass through and can reach keyPressEvent.
bool TfrmProdutos::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLoc && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Pesquisar();
            return true;
        }
        if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && FPaginas->currentIndex() == 0 && FModelo->rowCount() > 0) {
            // Moves the selected row while the focus stays in the search field. The clamp holds it
            // inside the list: Up on row 0 stays on 0, and with no current row, -1, Down goes to
            // 0.
            const int r = std::clamp(DBGrid1->currentIndex().row() + (k->key() == Qt::Key_Up ? -1 : 1), 0, FModelo->rowCount() - 1);
            DBGrid1->selectRow(r);
            return true;
        }
        // The key filter of the search column (product page only).
        if (FPaginas->currentIndex() == 0 && !k->text().isEmpty() && !TeclaAceita(TipoDaColuna(FFiltro.CampoOrdem), k->text().at(0)))
            return true;
    }
    return QWidget::eventFilter(o, e);
}

// The shortcuts go through Executar, so they obey the same rights as the buttons, even when a
// button is hidden. F9 works on the product page alone, because the column choice belongs to its
// grid.
void TfrmProdutos::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        FDados.Conexao.commit();
        deleteLater();
        return;
    case Qt::Key_F2: Executar(TAcaoProduto::Novo); return;
    case Qt::Key_F3: Executar(TAcaoProduto::Alterar); return;
    case Qt::Key_F4: Executar(TAcaoProduto::Imprimir); return;
    case Qt::Key_F5: Executar(TAcaoProduto::Etiquetas); return;
    case Qt::Key_F6: edtLoc->setFocus(); return;
    case Qt::Key_F7: Executar(TAcaoProduto::Ecommerce); return;
    case Qt::Key_F8: Executar(TAcaoProduto::Duplicar); return;
    case Qt::Key_F9:
        if (FPaginas->currentIndex() == 0)
            EscolherColunas();
        return;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

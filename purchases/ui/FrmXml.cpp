/*
 * Shows the staged lines of a supplier's invoice XML so the operator can link, price and register
 * its products before the note becomes a purchase. The staged data belongs to regras_; Recarregar
 * copies it into the labels, linhas_ and both grids, which share the same row order. A typed cell
 * goes from the grid's model through celulaEditada into staging, then returns by a queued
 * Recarregar. carregando_ keeps that filling from being taken for typing. The first showEvent
 * opens the rules and fills the lists, Importar reads a note and asks its questions, and Finalizar
 * creates the purchase once each item has a product.
 */
#include "purchases/ui/FrmXml.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/MovimentoEstoque.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "products/ClassificacaoTributaria.h"
#include "purchases/TextosCompras.h"
#include "purchases/ui/FrmCadCompra.h"
#include "purchases/ui/FrmGradeEntrada.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

using db::Decimal;
using namespace entrada_xml;
using namespace textos_compras;

namespace {
const QString kCategoriaFrmXml = QStringLiteral("Compras");
const QString kAtencaoFrmXml = QStringLiteral("Atenção");
QString valorFrmXml(const Decimal &v, int casas = 2) { return estoque::Numero(v, casas, casas, true); }
QString textoDe(const std::exception &e) { return estoque::TMovimentoPorMao::TextoDoErro(e); }
// Columns the operator may type in, and the staging column each one writes.
const char *campoEditavel(int coluna)
{
    // Maps a grid column to the staging column its edits write; null marks a read-only column, and
    // the constructor, Recarregar and celulaEditada rely on that. The staging names do not follow
    // the titles: "% Enc." is stored in PR_MARGEM and "% Lucro" in PR_SUGESTAO, so check both
    // before adding a column here.
    switch (coluna) {
    case TFrmXml::cDescricao:
        return "DESCRICAO_LOCAL";
    case TFrmXml::cUnid:
        return "QUANT_S";
    case TFrmXml::cCustoNota:
        return "PRECO_S";
    case TFrmXml::cEnc:
        return "PR_MARGEM";
    case TFrmXml::cLucro:
        return "PR_SUGESTAO";
    case TFrmXml::cVendaNovo:
        return "PR_VENDA";
    case TFrmXml::cCfop:
        return "CFOP";
    case TFrmXml::cUn:
        return "UND_S";
    case TFrmXml::cGrupo:
        return "FK_GRUPO";
    default:
        return nullptr;
    }
}
// The staging column behind each grid column.
const char *const kCamposGrade[TFrmXml::NColunas] = {"ID_PRODUTO_LOC", "DESCRICAO_LOCAL", "FK_GRUPO", "EMBALAGEM", "QUANT_S", "QTD_TOTAL",
                                                     "UND_S", "PRECO_S", "PR_MARGEM", "PRECO_CUSTO", "PR_ANTERIOR", "PR_SUGESTAO",
                                                     "PR_VENDA", "PR_VENDA_ANTERIOR", "CFOP"};
// Per cent of the grid's width of the first ten columns.
const int kLarguras[10] = {4, 30, 11, 6, 6, 6, 8, 9, 9, 6};
} // namespace

// Replaces the file dialog when set. A null string means the operator cancelled and ends the
// import quietly; an empty but non-null one brings up the "no file" warning.
std::function<QString()> TFrmXml::OnEscolherArquivo;
// Takes over after Finalizar has created the purchase, receiving its code and the note's margin.
// When unset, TfrmCadCompra is opened here instead.
std::function<void(TDados &, TDMEstoque &, int, const Decimal &, QWidget *)> TFrmXml::OnAbrirCompra;
// Gets the supplier's description and returns the chosen product's code, filling a group and a
// price by reference; zero or less means nothing was chosen. When unset, Pesquisar tells the
// operator the screen is unavailable.
std::function<int(TDados &, const QString &, int &, Decimal &)> TFrmXml::OnPesquisarProduto;
// Serves two uses told apart by its last arguments: a filled record with 0 registers a new
// product, an empty record with a code opens an existing one. The returned code matters to the
// first use alone. When unset, Cadastrar registers through the rules and a double click opens
// nothing.
std::function<int(TDados &, TDMEstoque &, const QVariantHash &, int)> TFrmXml::OnCadastroProduto;
// Opens the group register from the "Grupo" button; when unset, a notice is shown.
std::function<void(TDados &)> TFrmXml::OnCadastroGrupo;

// Picks one colour in order of precedence: closed package, then bonus bundle, then deduced factor.
// A line that is both a package and part of a bonus bundle is therefore #FFF3CD. An empty string
// means no colour of its own, which Fundo turns into an invalid QColor.
QString TFrmXml::CorDaLinha(bool embalagem, bool lote, bool fatorDeduzido)
{
    if (embalagem)
        return QStringLiteral("#FFF3CD");
    if (lote)
        return QStringLiteral("#D1E7DD");
    if (fatorDeduzido)
        return QStringLiteral("#CFF4FC");
    return {};
}

// Builds the widgets and connections; the rules object is created here but opened at the first
// showEvent, so nothing in this body may ask it for data. The signal handlers below do use it, and
// they run later.
TFrmXml::TFrmXml(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : QDialog(parent), d_(dados), estoque_(estoque), regras_(std::make_unique<TEntradaXml>(dados, estoque))
{
    setObjectName(QStringLiteral("TFrmXml"));
    setWindowTitle(QStringLiteral("Importar XML"));
    setStyleSheet(QStringLiteral("TFrmXml { background: #F4F6F9; }"));
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Importar XML"));
    cab->PorSubtitulo(QStringLiteral("Confira o vínculo, o fator de embalagem e o preço de cada item antes de finalizar a entrada."));
    // Builds a caption over a value label and hands the label back through the reference, which is
    // how lblItens, lblSemVinculo and lblTotalNota get their objects. lblSemVinculo gets its style
    // in AtualizaResumo, since its colour depends on the count.
    auto contador = [this](const QString &titulo, QLabel *&valorLbl, int largura) {
        auto *w = new QWidget(this);
        w->setFixedWidth(largura);
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        auto *t = new QLabel(titulo, w);
        t->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
        t->setAlignment(Qt::AlignRight);
        valorLbl = new QLabel(QStringLiteral("0"), w);
        valorLbl->setAlignment(Qt::AlignRight);
        v->addWidget(t);
        v->addWidget(valorLbl);
        return w;
    };
    auto *topo = new QHBoxLayout;
    topo->addWidget(cab, 1);
    topo->addWidget(contador(QStringLiteral("ITENS"), lblItens, 70));
    topo->addWidget(contador(QStringLiteral("SEM VÍNCULO"), lblSemVinculo, 112));
    topo->addWidget(contador(QStringLiteral("TOTAL DA NOTA"), lblTotalNota, 170));
    lblItens->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #212529;"));
    lblTotalNota->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #198754;"));

    // The note band.
    auto *banda = new QWidget(this);
    banda->setStyleSheet(QStringLiteral("background: #F8F9F9;"));
    auto *g = new QGridLayout(banda);
    int col = 0;
    auto campo = [&](const QString &titulo, QLabel *&lbl, int linha, int span = 1) {
        auto *t = new QLabel(titulo, banda);
        t->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
        lbl = new QLabel(banda);
        lbl->setStyleSheet(QStringLiteral("font-weight: bold;"));
        lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(t, linha * 2, col, 1, span);
        g->addWidget(lbl, linha * 2 + 1, col, 1, span);
        col += span;
    };
    campo(QStringLiteral("Nota Fiscal"), lblNota, 0);
    campo(QStringLiteral("Série"), lblSerie, 0);
    campo(QStringLiteral("Modelo"), lblModelo, 0);
    campo(QStringLiteral("Data Emissão"), lblEmissao, 0);
    campo(QStringLiteral("Cód."), lblCodFornecedor, 0);
    campo(QStringLiteral("Fornecedor"), lblFornecedor, 0, 3);
    campo(QStringLiteral("CNPJ"), lblCnpj, 0);
    campo(QStringLiteral("UF"), lblUf, 0);
    // The second line starts again at the left edge. Its first cells are placed by hand because
    // they hold editors, not labels.
    col = 0;
    auto *tEntrada = new QLabel(QStringLiteral("Data Entrada"), banda);
    tEntrada->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
    edtEntrada = new QDateEdit(QDate::currentDate(), banda);
    edtEntrada->setCalendarPopup(true);
    edtEntrada->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    g->addWidget(tEntrada, 2, 0);
    g->addWidget(edtEntrada, 3, 0);
    auto *tCfop = new QLabel(QStringLiteral("CFOP"), banda);
    tCfop->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
    cbCfop = new QComboBox(banda);
    cbCfop->setMaxVisibleItems(14);
    cbCfop->setToolTip(QStringLiteral("CFOP que os itens desta nota recebem"));
    cbCfop->setMinimumWidth(260);
    g->addWidget(tCfop, 2, 1);
    g->addWidget(cbCfop, 3, 1, 1, 3);
    auto *btnCopiar = new QPushButton(QStringLiteral("⇩"), banda);
    btnCopiar->setToolTip(QStringLiteral("Copia este CFOP para os itens da nota que estiverem sem CFOP"));
    btnCopiar->setFixedWidth(32);
    g->addWidget(btnCopiar, 3, 4);
    // Columns 0 to 4 are taken by the date, the CFOP list (1 to 3) and the copy button (4), so the
    // access key starts at 5 and spans six columns.
    col = 5;
    campo(QStringLiteral("Chave NFe"), lblChave, 1, 6);

    // The header's EditRole carries the staging column name, the same string later given to
    // grade->Coluna. Model and grid columns are tied by that name, so kCamposGrade, the titles and
    // the text list in Recarregar must keep one order.
    modelo = new QStandardItemModel(0, NColunas, this);
    for (int c = 0; c < NColunas; ++c)
        modelo->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(kCamposGrade[c]), Qt::EditRole);
    grade = new TGradeBS(this);
    grade->setObjectName(QStringLiteral("gradeItens"));
    grade->PorBotaoIncluir(false);
    grade->PorTextoVazio(QStringLiteral("Nenhuma nota lida. F2 · Buscar XML abre o arquivo da nota."));
    const QStringList titulos{QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Grupo"),
                              QStringLiteral("Quantidade\nEmb."), QStringLiteral("Quantidade\nUnid."), QStringLiteral("Quantidade\nTotal"),
                              QStringLiteral("Quantidade\nUn"), QStringLiteral("Custo\nNota"), QStringLiteral("Custo\n% Enc."),
                              QStringLiteral("Custo\nFinal"), QStringLiteral("Custo\nAtual"), QStringLiteral("Venda\n% Lucro"),
                              QStringLiteral("Venda\nNovo"), QStringLiteral("Venda\nAtual"), QStringLiteral("CFOP")};
    for (int c = 0; c < NColunas; ++c) {
        TColunaBS *col = grade->Coluna(QString::fromLatin1(kCamposGrade[c]));
        col->PorTitulo(titulos[c]);
        // Uses the same test as the editable flag of the items in Recarregar, so column and cells
        // agree on what may be typed.
        col->PorSomenteLeitura(!campoEditavel(c));
        // The run from package to current sale price holds numbers and is right-aligned; the unit
        // column sits inside that run but holds text, hence the exception.
        if (c >= cEmb && c <= cVendaAtual && c != cUn) {
            col->PorAlinhamento(taDireita);
            col->PorAlinhamentoTitulo(taDireita);
        }
    }
    grade->setModel(modelo);
    grade->horizontalHeader()->setFixedHeight(44);
    // The last column, CFOP, takes whatever width is left over, including the pixels lost to
    // integer division in ajustarColunas.
    grade->horizontalHeader()->setStretchLastSection(true);
    modelo->setHeaderData(cEnc, Qt::Horizontal, QStringLiteral("Percentual de encargos (IPI, ST, frete, seguro, despesas) sobre o custo de nota"),
                          Qt::ToolTipRole);
    modelo->setHeaderData(cCustoFinal, Qt::Horizontal,
                          QStringLiteral("Custo de aquisição: custo de nota + encargos. É o que vai para o campo Custo do produto"), Qt::ToolTipRole);
    modelo->setHeaderData(cCustoAtual, Qt::Horizontal, QStringLiteral("Custo que o produto tem HOJE no cadastro"), Qt::ToolTipRole);
    modelo->setHeaderData(cLucro, Qt::Horizontal, QStringLiteral("Margem de lucro a aplicar sobre o custo final"), Qt::ToolTipRole);
    modelo->setHeaderData(cVendaAtual, Qt::Horizontal, QStringLiteral("Preço de venda que o produto tem HOJE no cadastro"), Qt::ToolTipRole);
    // Row colours over the kit's painting: closed package, bonus bundle, deduced factor; the text
    // of a linked row blue, red when its product's description and barcode differ.
    grade->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *col, QStyle::State st) {
        // linhas_ is matched to the model by row position, so a cell with no entry there is left
        // to the kit's painting.
        if (!i.isValid() || i.row() >= int(linhas_.size()))
            return;
        const QColor fundo = Fundo(i.row());
        const TLinhaXml &l = linhas_[size_t(i.row())];
        // The current row keeps the kit's look.
        const bool corrente = (st & QStyle::State_Selected) || grade->currentIndex().row() == i.row();
        // An unlinked row without a colour has nothing to add and keeps the kit's look too. From
        // here on the row has a product, a background colour, or both.
        if (corrente || (l.Produto <= 0 && !fundo.isValid()))
            return;
        p.save();
        // The fill stops one pixel above the bottom of the cell. A linked row with no colour of
        // its own is filled with the palette's base, so the text already painted by the kit is
        // covered before it is drawn again in blue or red.
        p.fillRect(r.adjusted(0, 0, 0, -1), fundo.isValid() ? fundo : grade->palette().color(QPalette::Base));
        p.setPen(l.Produto > 0 ? QColor(l.Checar == QLatin1String("S") ? QStringLiteral("#DC3545") : QStringLiteral("#0D6EFD"))
                               : QColor(QStringLiteral("#212529")));
        p.setFont(grade->font());
        const Qt::Alignment a = col ? col->AlinhamentoEfetivo() : Qt::AlignLeft;
        const QRect rt = r.adjusted(4, 2, -4, -2);
        // Takes the text from Texto, not from the model, because the group and unit cells store
        // codes and must show descriptions. What does not fit ends in an ellipsis.
        p.drawText(rt, int(a | Qt::AlignVCenter | Qt::TextSingleLine), p.fontMetrics().elidedText(Texto(i.row(), i.column()), Qt::ElideRight, rt.width()));
        p.restore();
    };

    lblVinculado = new QLabel(QStringLiteral("PRODUTO VINCULADO"), this);
    lblVinculado->setFixedHeight(34);
    lblVinculado->setStyleSheet(QStringLiteral("font-weight: bold; padding-left: 8px; background: #FFFFFF;"));

    // The bottom block: what the supplier sent, and the note's totals.
    abas = new QTabWidget(this);
    abas->setFixedHeight(132);
    abas->setDocumentMode(true);
    modeloDetalhe = new QStandardItemModel(0, 10, this);
    const char *const camposDetalhe[] = {"ID_PRODUTO_FOR", "CODBARRA", "NCM", "CFOP_E", "CST_E", "DESCRICAO_FORNECEDOR", "QUANT_E", "UND_E", "PRECO_E", "VL_ITEM"};
    const QStringList titulosDetalhe{QStringLiteral("Código Fornecedor"), QStringLiteral("Cód.Barra"), QStringLiteral("NCM"), QStringLiteral("CFOP"),
                                     QStringLiteral("CST"), QStringLiteral("Descrição"), QStringLiteral("Quantidade"), QStringLiteral("Unidade"),
                                     QStringLiteral("Preço"), QStringLiteral("Total")};
    for (int c = 0; c < 10; ++c)
        modeloDetalhe->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(camposDetalhe[c]), Qt::EditRole);
    gradeDetalhe = new TGradeBS(abas);
    gradeDetalhe->setObjectName(QStringLiteral("gradeDetalhe"));
    gradeDetalhe->PorBotaoIncluir(false);
    gradeDetalhe->PorSomenteLeitura(true);
    for (int c = 0; c < 10; ++c) {
        TColunaBS *col = gradeDetalhe->Coluna(QString::fromLatin1(camposDetalhe[c]));
        col->PorTitulo(titulosDetalhe[c]);
        col->PorSomenteLeitura(true);
        // Columns 6, 8 and 9 are quantity, price and total; 7 between them is the unit and stays
        // left-aligned.
        if (c >= 6 && c != 7) {
            col->PorAlinhamento(taDireita);
            col->PorAlinhamentoTitulo(taDireita);
        }
    }
    gradeDetalhe->setModel(modeloDetalhe);
    gradeDetalhe->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Section 5 is the supplier's description, which absorbs the spare width of this grid.
    gradeDetalhe->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    // The supplier's code title and a 13-digit barcode read whole.
    gradeDetalhe->Coluna(QStringLiteral("ID_PRODUTO_FOR"))->PorLargura(145);
    gradeDetalhe->Coluna(QStringLiteral("CODBARRA"))->PorLargura(125);
    abas->addTab(gradeDetalhe, QStringLiteral("Detalhes Itens - Fornecedor"));
    auto *painelTotais = new QWidget(abas);
    auto *gt = new QGridLayout(painelTotais);
    gt->setContentsMargins(12, 6, 12, 6);
    gt->setVerticalSpacing(2);
    // The order of these names is a contract with mostrarTotais, which fills lblTotais by
    // position.
    const QStringList nomesTotais{QStringLiteral("SubTotal"),  QStringLiteral("Frete"),      QStringLiteral("Seguro"),     QStringLiteral("Despesas"),
                                  QStringLiteral("Desconto"),  QStringLiteral("Total"),      QStringLiteral("Base ICMS"),  QStringLiteral("Total ICMS"),
                                  QStringLiteral("Base ST"),   QStringLiteral("Total ST"),   QStringLiteral("Base IPI"),   QStringLiteral("Total IPI"),
                                  QStringLiteral("Base PIS"),  QStringLiteral("Total PIS"),  QStringLiteral("Base Cofins"), QStringLiteral("Total Cofins")};
    for (int i = 0; i < nomesTotais.size(); ++i) {
        auto *t = new QLabel(nomesTotais[i], painelTotais);
        t->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
        auto *v = new QLabel(QStringLiteral("0,00"), painelTotais);
        // The object name is the caption without spaces: "Base ICMS" gives lblBaseICMS.
        v->setObjectName(QStringLiteral("lbl") + QString(nomesTotais[i]).remove(u' '));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Index 5 is "Total", the one figure shown larger and in green.
        v->setStyleSheet(i == 5 ? QStringLiteral("font-size: 13pt; font-weight: bold; color: #198754;") : QStringLiteral("font-weight: bold;"));
        lblTotais << v;
        // The first six in three columns of two; then base and value side by side per tax.
        int linha, coluna;
        if (i < 6) {
            coluna = i < 3 ? 0 : 1;
            linha = i % 3;
        } else {
            linha = (i - 6) / 2 % 3;
            coluna = 2 + ((i - 6) / 2) / 3 * 2 + (i - 6) % 2;
        }
        // Each logical column takes two grid columns, caption then value, so logical column 5 uses
        // grid columns 10 and 11.
        gt->addWidget(t, linha, coluna * 2);
        gt->addWidget(v, linha, coluna * 2 + 1);
    }
    abas->addTab(painelTotais, QStringLiteral("Totais"));

    auto botao = [this](const QString &texto, const QString &dica) {
        auto *b = new QPushButton(texto, this);
        b->setToolTip(dica);
        // Push buttons in a QDialog are auto-default and Enter may press them; these are taken out
        // of that, since Enter is used to walk through the item grid.
        b->setAutoDefault(false);
        return b;
    };
    btnImportar = botao(QStringLiteral("F2 · Buscar XML"), QStringLiteral("Abre o arquivo XML da nota que está no computador"));
    btnImportar->setStyleSheet(QStringLiteral("font-weight: bold;"));
    btnFinalizar = botao(QStringLiteral("Finalizar"), QStringLiteral("Grava a compra: estoque, custo, preço e contas a pagar"));
    btnCadastrar = botao(QStringLiteral("Cadastrar"), QStringLiteral("Cadastra o produto da linha e já o vincula à nota"));
    btnCadastrarTodos = botao(QStringLiteral("Cad. Todos"), QStringLiteral("Cadastra de uma vez todos os itens que ainda estão sem produto"));
    btnPesquisar = botao(QStringLiteral("Pesquisar"), QStringLiteral("Procura no cadastro o produto desta linha e vincula"));
    btnGrupo = botao(QStringLiteral("Grupo"), QStringLiteral("Abre o cadastro de grupos, para o produto novo ter onde entrar"));
    btnDesvincular = botao(QStringLiteral("Desvincular"), QStringLiteral("Solta o produto desta linha"));
    btnDesvincularTodos = botao(QStringLiteral("Desv. Todos"), QStringLiteral("Solta o produto de TODAS as linhas da nota"));
    btnFechar = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"));
    auto *rodape = new QHBoxLayout;
    for (QPushButton *b : {btnImportar, btnFinalizar})
        rodape->addWidget(b);
    rodape->addSpacing(16);
    for (QPushButton *b : {btnCadastrar, btnCadastrarTodos, btnPesquisar, btnGrupo})
        rodape->addWidget(b);
    rodape->addSpacing(16);
    for (QPushButton *b : {btnDesvincular, btnDesvincularTodos})
        rodape->addWidget(b);
    rodape->addStretch();
    rodape->addWidget(btnFechar);

    auto *v = new QVBoxLayout(this);
    v->addLayout(topo);
    v->addWidget(banda);
    v->addWidget(grade, 1);
    v->addWidget(lblVinculado);
    v->addWidget(abas);
    v->addLayout(rodape);
    resize(1280, 690);

    connect(btnImportar, &QPushButton::clicked, this, &TFrmXml::Importar);
    connect(btnFinalizar, &QPushButton::clicked, this, &TFrmXml::Finalizar);
    connect(btnCadastrar, &QPushButton::clicked, this, &TFrmXml::Cadastrar);
    connect(btnCadastrarTodos, &QPushButton::clicked, this, &TFrmXml::CadastrarTodos);
    connect(btnPesquisar, &QPushButton::clicked, this, &TFrmXml::Pesquisar);
    connect(btnDesvincular, &QPushButton::clicked, this, &TFrmXml::Desvincular);
    connect(btnDesvincularTodos, &QPushButton::clicked, this, &TFrmXml::DesvincularTodos);
    // Recarregar follows in both cases, so the grid is redrawn from staging when the register
    // closes.
    connect(btnGrupo, &QPushButton::clicked, this, [this] {
        if (OnCadastroGrupo)
            OnCadastroGrupo(d_);
        else
            TDialogo::Informar(QStringLiteral("Grupo"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
        Recarregar();
    });
    connect(btnCopiar, &QPushButton::clicked, this, &TFrmXml::CopiarCfop);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    // itemChanged fires for changes made by code as well as by the operator. That lets Digitar
    // follow the same path as typing, and it is why celulaEditada checks carregando_ first.
    connect(modelo, &QStandardItemModel::itemChanged, this, [this](QStandardItem *it) { celulaEditada(it->row(), it->column()); });
    // setModel gives the view a new selection model, so this connection has to come after it;
    // another setModel later would leave it attached to the old one.
    connect(grade->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { linhaMudou(); });
    connect(grade, &QAbstractItemView::doubleClicked, this, [this] { AbrirCadastroDoProduto(); });
    // Recarregar's own setDate also fires this signal; without the carregando_ test, the date just
    // read would be written straight back. With no staged note there is no header to change.
    connect(edtEntrada, &QDateEdit::dateChanged, this, [this](const QDate &dt) {
        if (!carregando_ && regras_->Cabecalho().Existe)
            regras_->DefinirDataEntrada(dt);
    });
    // activated is sent for a choice made by the user and not for setCurrentIndex, so filling the
    // list or reloading the note does not write a CFOP.
    connect(cbCfop, &QComboBox::activated, this, [this] {
        if (!carregando_ && regras_->Cabecalho().Existe)
            regras_->DefinirCfop(cbCfop->currentData().toString());
    });
}

TFrmXml::~TFrmXml() = default;

// Runs the opening steps on the first show; later shows just register this window in d_.vForm. The
// lists are filled before Recarregar because it looks up the note's CFOP in cbCfop, and the grid
// needs the key lists to turn codes into descriptions.
void TFrmXml::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    d_.vForm = this;
    if (aberta_)
        return;
    aberta_ = true;
    TLog::Passo(kCategoriaFrmXml, QStringLiteral("abrindo a tela"));
    regras_->Abrir();
    d_.vCodGrupo = 0;
    encherCfops();
    encherListas();
    Recarregar();
    ajustarColunas();
    TLog::Passo(kCategoriaFrmXml, QStringLiteral("tela pronta"));
    // A caller can ask for the import to start with the screen. It comes last because Importar
    // opens dialogs and reloads a grid that must be ready by then, and the flag is cleared first
    // so the request is served once.
    if (ImportarAoAbrir) {
        ImportarAoAbrir = false;
        Importar();
    }
}

// Offers the codes that start with 1, 2 or 3, the ranges CFOP uses for goods coming in. The item
// text is for reading; the trimmed code goes in as item data, which Recarregar searches with
// findData and the activated handler stores.
void TFrmXml::encherCfops()
{
    cbCfop->clear();
    db::Connection &c = d_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT TRIM(CODIGO), DESCRICAO FROM CFOP WHERE (CODIGO STARTING WITH '1' OR CODIGO STARTING WITH '2' OR "
                          "CODIGO STARTING WITH '3') ORDER BY CODIGO"));
    while (q.next())
        cbCfop->addItem(TextoListaCfop(q.field(0).asString(), q.field(1).asString()), q.field(0).asString());
}

// Returns the staging code of the current line, not its row number, or 0 when no row is current.
// The actions on a line test for <= 0 and do nothing then.
int TFrmXml::LinhaAtual() const
{
    const int r = grade->currentIndex().row();
    return r >= 0 && r < int(linhas_.size()) ? linhas_[size_t(r)].Codigo : 0;
}

// Background of a grid row, invalid when the row is out of range or has no state worth a colour.
// The package and bonus states are asked of the rules at each call, while the deduced factor is
// read from the line's own flag, "F".
QColor TFrmXml::Fundo(int r) const
{
    if (r < 0 || r >= int(linhas_.size()))
        return {};
    const TLinhaXml &l = linhas_[size_t(r)];
    const QString cor = CorDaLinha(regras_->EntraComoEmbalagem(l), regras_->TemCustoDeLote(l.ChaveLote()), l.Flag == QLatin1String("F"));
    return cor.isEmpty() ? QColor() : QColor(cor);
}

// Text as the operator sees it. A column with a key list stores the code and shows its
// description: a group cell holding "7" gives the description of group 7. Other columns return the
// stored text, and an index out of range gives an empty string.
QString TFrmXml::Texto(int r, int c) const
{
    if (r < 0 || r >= modelo->rowCount() || c < 0 || c >= NColunas)
        return {};
    const QString v = modelo->data(modelo->index(r, c), Qt::EditRole).toString();
    TColunaBS *col = grade->ColunaDoIndice(c);
    return col && !col->KeyList().isEmpty() ? col->TextoDe(v) : v;
}

// Clamps both indexes, and callers lean on that: asking for row + 1 on the last line stays there,
// and column -1, when no cell was current, becomes 0. An empty grid is left alone, as there would
// be no valid range to clamp to.
void TFrmXml::IrPara(int linha, int coluna)
{
    if (modelo->rowCount() == 0)
        return;
    grade->setCurrentIndex(modelo->index(std::clamp(linha, 0, modelo->rowCount() - 1), std::clamp(coluna, 0, NColunas - 1)));
}

// Writes a cell as if typed: setData fires itemChanged, so celulaEditada stores the value and may
// ask its questions. The parameter hides the formatting helper of the same name inside this body.
void TFrmXml::Digitar(int linha, int coluna, const QString &valorFrmXml)
{
    if (linha < 0 || linha >= modelo->rowCount())
        return;
    modelo->setData(modelo->index(linha, coluna), valorFrmXml, Qt::EditRole);
}

// The key list and the pick list of a column are parallel, entry n of one belonging to entry n of
// the other, so both must be filled in the same loop and from the same order.
void TFrmXml::encherListas()
{
    // Groups and units by description, for the drop-downs of the item grid.
    db::Connection &c = d_.Conexao;
    QStringList chaves, textos;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM GRUPO ORDER BY DESCRICAO"));
    while (q.next()) {
        chaves << QString::number(q.field(0).asInt());
        textos << q.field(1).asString().trimmed();
    }
    TColunaBS *g = grade->Coluna(QStringLiteral("FK_GRUPO"));
    g->PorKeyList(chaves);
    g->PickList() = textos;
    // The two lists are reused for the units, so they must be emptied after the groups have been
    // handed over.
    chaves.clear();
    textos.clear();
    q.exec(QStringLiteral("SELECT TRIM(CODIGO), DESCRICAO FROM UNIDADE ORDER BY DESCRICAO"));
    while (q.next()) {
        chaves << q.field(0).asString().trimmed();
        textos << q.field(1).asString().trimmed();
    }
    TColunaBS *u = grade->Coluna(QStringLiteral("UND_S"));
    u->PorKeyList(chaves);
    u->PickList() = textos;
}

// The array follows the captions built in the constructor, from SubTotal to Total Cofins. A figure
// added or moved in one place must be added or moved in the other, or values appear under the
// wrong caption.
void TFrmXml::mostrarTotais(const TCabecalhoXml &h)
{
    const Decimal v[] = {h.SubTotal, h.Frete,    h.Seguro,  h.Despesas,   h.Desconto, h.Total,     h.BaseIcms,  h.TotalIcms,
                         h.BaseSt,   h.TotalSt,  h.BaseIpi, h.TotalIpi,   h.BasePis,  h.TotalPis,  h.BaseCofins, h.TotalCofins};
    for (int i = 0; i < lblTotais.size() && i < 16; ++i)
        lblTotais[i]->setText(valorFrmXml(v[i]));
}

// Rebuilds the screen from staging; the actions that change a line call it instead of patching
// cells. The current cell is noted first because emptying the model loses it, and IrPara restores
// it at the end.
void TFrmXml::Recarregar()
{
    carregando_ = true;
    const int atual = grade->currentIndex().row();
    const int colunaAtual = std::max(grade->currentIndex().column(), 0);
    const TCabecalhoXml h = regras_->Cabecalho();
    lblNota->setText(h.Nota);
    lblSerie->setText(h.Serie);
    lblModelo->setText(h.Modelo);
    lblEmissao->setText(h.Emissao.isValid() ? h.Emissao.toString(QStringLiteral("dd/MM/yyyy")) : QString());
    lblCodFornecedor->setText(h.Fornecedor > 0 ? QString::number(h.Fornecedor) : QString());
    lblFornecedor->setText(h.NomeFornecedor);
    lblCnpj->setText(h.CnpjFornecedor);
    lblUf->setText(h.UfFornecedor);
    lblChave->setText(h.Chave);
    lblTotalNota->setText(QStringLiteral("R$ ") + valorFrmXml(h.Total));
    mostrarTotais(h);
    // A note without an entry date leaves the date already on screen.
    if (h.Entrada.isValid())
        edtEntrada->setDate(h.Entrada);
    // A CFOP that is missing from the list gives -1, which leaves the combo with nothing selected
    // instead of showing a wrong code.
    const int i = cbCfop->findData(h.Cfop.trimmed());
    cbCfop->setCurrentIndex(i);
    // linhas_ is replaced together with the rows below; row r of the grid and linhas_[r] must stay
    // the same item, as edits, colours and selection rely on it.
    linhas_ = regras_->Linhas();
    const int n = int(linhas_.size());
    modelo->setRowCount(0);
    modeloDetalhe->setRowCount(0);
    for (int r = 0; r < n; ++r) {
        const TLinhaXml &l = linhas_[size_t(r)];
        // One text per grid column, in the order of kCamposGrade. Product and group show blank
        // instead of 0 when not set.
        const QStringList textos{l.Produto > 0 ? QString::number(l.Produto) : QString(), l.DescricaoLocal,
                                 l.Grupo > 0 ? QString::number(l.Grupo) : QString(), valorFrmXml(l.Embalagem, 2), valorFrmXml(l.QuantS, 2),
                                 valorFrmXml(l.QtdTotal, 2), l.UndS.trimmed(), valorFrmXml(l.PrecoS, 2), valorFrmXml(l.PrMargem, 2), valorFrmXml(l.PrecoCusto, 2),
                                 valorFrmXml(l.PrAnterior, 2), valorFrmXml(l.PrSugestao, 2), valorFrmXml(l.PrVenda, 2), valorFrmXml(l.PrVendaAnterior, 2), l.Cfop};
        QList<QStandardItem *> itens;
        for (int c = 0; c < NColunas; ++c) {
            auto *it = new QStandardItem;
            it->setData(textos[c], Qt::EditRole);
            it->setEditable(campoEditavel(c) != nullptr);
            itens << it;
        }
        modelo->appendRow(itens);
        // Appended in the same loop as the item row, so both grids share row numbers and
        // linhaMudou can select the supplier's row directly.
        const QStringList det{l.CodFornecedor, l.CodBarra, l.Ncm, l.CfopE, l.CstE, l.DescricaoFornecedor, valorFrmXml(l.QuantE, 2), l.UndE,
                              valorFrmXml(l.PrecoE, 2), valorFrmXml(l.VlItem)};
        QList<QStandardItem *> itensDetalhe;
        for (int c = 0; c < det.size(); ++c) {
            auto *it = new QStandardItem;
            it->setData(det[c], Qt::EditRole);
            it->setEditable(false);
            itensDetalhe << it;
        }
        modeloDetalhe->appendRow(itensDetalhe);
    }
    grade->viewport()->update();
    // If the note now has fewer lines, IrPara brings the old row back within range.
    if (n > 0)
        IrPara(atual < 0 ? 0 : atual, colunaAtual);
    // Edits count again from here on. linhaMudou is called explicitly so that the linked-product
    // label is also reset when the note has no lines and no row becomes current.
    carregando_ = false;
    AtualizaResumo();
    linhaMudou();
}

void TFrmXml::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    ajustarColunas();
}

// Shares the grid's width among the columns; runs on the first show and on each resize of the
// dialog. The passes over the columns must stay in order, as the description can give way only
// after the other shortfalls have been summed.
void TFrmXml::ajustarColunas()
{
    // The first ten columns take their share of the width; the rest share what is left.
    // The other five keep 64 pixels each; the ten share the rest in those proportions.
    // No column is narrower than its title (a two-line title's longer line, in the header's bold
    // font): what the narrow ones need more is taken from the description.
    const int w = std::max(grade->viewport()->width() - 4, 700);
    // Width left for the first ten columns. With a viewport of 1274 pixels, w is 1270 and resto is
    // 1270 - 5 * 64 = 950. The floor of 700 keeps resto at 380 or more on a narrow window.
    const int resto = w - 64 * (NColunas - 10);
    QFont fonte = grade->horizontalHeader()->font();
    fonte.setBold(true);
    const QFontMetrics fm(fonte);
    std::vector<int> larguras(NColunas);
    int falta = 0;
    for (int c = 0; c < NColunas; ++c) {
        // 95 is the sum of kLarguras, so the ten shares use up resto. With resto at 950, the
        // description gets 300 pixels and the code column 40. Changing a share means changing this
        // divisor too.
        larguras[size_t(c)] = c < 10 ? resto * kLarguras[c] / 95 : 64;
        int minimo = 0;
        for (const QString &linha : grade->Coluna(QString::fromLatin1(kCamposGrade[c]))->Titulo().split(u'\n'))
            minimo = std::max(minimo, fm.horizontalAdvance(linha) + 14);
        // The description is left out of the check because it pays for the others. A 40-pixel
        // column whose title needs 64 is raised to 64 and adds 24 to falta.
        if (c != cDescricao && larguras[size_t(c)] < minimo) {
            falta += minimo - larguras[size_t(c)];
            larguras[size_t(c)] = minimo;
        }
    }
    // In that example the description drops from 300 to 276. It stops at 160, after which the
    // columns may together be wider than the grid.
    larguras[size_t(cDescricao)] = std::max(larguras[size_t(cDescricao)] - falta, 160);
    for (int c = 0; c < NColunas; ++c)
        grade->Coluna(QString::fromLatin1(kCamposGrade[c]))->PorLargura(larguras[size_t(c)]);
}

// Refreshes the item count and the count of unlinked lines, the latter green at zero and red
// otherwise. A failure here is logged without a dialog, so it does not interrupt the reload or
// edit that called it, and the labels not yet reached keep their last text.
void TFrmXml::AtualizaResumo()
{
    try {
        lblItens->setText(QString::number(regras_->Itens()));
        const int sem = regras_->SemVinculo();
        lblSemVinculo->setText(QString::number(sem));
        lblSemVinculo->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: %1;")
                                         .arg(sem == 0 ? QStringLiteral("#198754") : QStringLiteral("#DC3545")));
    } catch (const std::exception &e) {
        TLog::Erro(kCategoriaFrmXml, QStringLiteral("resumo do cabecalho"), textoDe(e));
    }
}

// Keeps the linked-product label and the supplier's grid in step with the current item. It also
// runs while Recarregar is rebuilding the rows, which is why both row numbers are checked before
// use.
void TFrmXml::linhaMudou()
{
    const int r = grade->currentIndex().row();
    if (r < 0 || r >= int(linhas_.size())) {
        lblVinculado->setText(QStringLiteral("PRODUTO VINCULADO"));
        return;
    }
    const TLinhaXml &l = linhas_[size_t(r)];
    // The two strings go in through one arg call, so a "%2" or "%3" inside a barcode or
    // description is kept as text and not filled in as a placeholder.
    lblVinculado->setText(l.Produto > 0 ? QStringLiteral("PRODUTO VINCULADO   %1   %2   %3").arg(l.Produto).arg(l.BarrasProduto, l.DescricaoProduto)
                                        : QStringLiteral("PRODUTO VINCULADO   — sem vínculo"));
    if (gradeDetalhe->model() && r < modeloDetalhe->rowCount())
        gradeDetalhe->setCurrentIndex(modeloDetalhe->index(r, 0));
}

// Sees the keys that the focused child did not consume.
void TFrmXml::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        Importar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Enter moves one cell to the right and stops at the last column. It is swallowed even there,
    // because QDialog would otherwise treat it as a press of the default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && grade->hasFocus()) {
        const int c = grade->currentIndex().column() + 1;
        if (c < NColunas)
            IrPara(grade->currentIndex().row(), c);
        return;
    }
    QDialog::keyPressEvent(e);
}

// Gets the XML from one of two sources and hands it to lerArquivo: bytes left in XmlEntregue by
// the caller, or a file the operator picks. Bytes already delivered skip both the confirmation and
// the file dialog.
void TFrmXml::Importar()
{
    // The confirmation appears when a staged note exists, since a new one is about to be read.
    if (!JaLeuXml && regras_->Cabecalho().Existe &&
        !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Importar Novo XML?"), {}, {}, QStringLiteral("Sim"),
                             QStringLiteral("Não")))
        return;
    QByteArray xml;
    if (JaLeuXml) {
        xml = XmlEntregue;
        // The delivered bytes serve one import; clearing the flag makes the next F2 ask for a
        // file.
        JaLeuXml = false;
    } else {
        const QString arquivo = OnEscolherArquivo ? OnEscolherArquivo()
                                                  : QFileDialog::getOpenFileName(this, QStringLiteral("Importar XML"), QString(),
                                                                                 QStringLiteral("Xml (*.xml *.Xml *.XML);;Todos (*)"));
        // QFileDialog returns a null string on cancel, so this leaves without a message, while an
        // empty name falls through to the warning below.
        if (arquivo.isNull())
            return;
        if (arquivo.trimmed().isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Leitura do XML"), QStringLiteral("Nenhum arquivo foi selecionado."));
            return;
        }
        try {
            xml = TEntradaXml::LerArquivo(arquivo);
        } catch (const ErroEntrada &e) {
            TLog::Aviso(kCategoria, QStringLiteral("XML recusado"), e.Texto);
            TDialogo::Avisar(e.Titulo, e.Texto, {}, NotaXmlIlegivel());
            return;
        }
    }
    lerArquivo(xml);
}

// Stages the note and then asks about it. A refused or failed read still ends in Recarregar, so
// the screen shows what staging holds. The questions of posLeitura wait for that reload, so the
// operator answers with the new lines in view, and they are skipped when nothing was read.
void TFrmXml::lerArquivo(const QByteArray &xml)
{
    btnImportar->setEnabled(false);
    TResultadoLeitura r;
    bool lido = false;
    try {
        r = regras_->LerXml(xml);
        lido = true;
    } catch (const ErroEntrada &e) {
        TLog::Aviso(kCategoriaFrmXml, QStringLiteral("XML recusado"), e.Texto);
        TDialogo::Avisar(e.Titulo, e.Texto, {}, NotaXmlIlegivel());
    } catch (const std::exception &e) {
        TDialogo::Erro(TituloXmlIlegivel(), NotaXmlIlegivel(), TDialogo::Linhas(textoDe(e)));
    }
    btnImportar->setEnabled(true);
    Recarregar();
    if (lido)
        posLeitura(r);
}

// Reports what the reading did by itself and settles what it could not decide. Products matched by
// description alone are linked only with the operator's consent; links by barcode are already
// counted in the result. A message whose count is zero is not shown.
void TFrmXml::posLeitura(const TResultadoLeitura &r)
{
    int porDescricao = 0;
    QStringList linhasVinculo = r.LinhasVinculo;
    if (!r.SoPorDescricao.empty()) {
        // The answer is the index of the button: 0 registers new products, 1 decides item by item,
        // 2 links them all. With 0, escolhidos stays empty and those lines remain unlinked.
        const int e = TDialogo::Escolher(TituloMesmaDescricao(), TextoMesmaDescricao(int(r.SoPorDescricao.size())),
                                         {QStringLiteral("Cadastrar novos"), QStringLiteral("Decidir item a item"), QStringLiteral("Vincular todos")},
                                         r.DescricoesSoPorDescricao, NotaMesmaDescricao(), 2);
        std::vector<std::pair<int, int>> escolhidos;
        for (size_t i = 0; i < r.SoPorDescricao.size(); ++i) {
            // For answer 1 the question is put once per match; for answer 2 the short circuit
            // skips it. With three matches and two accepted item by item, two pairs of line and
            // product go on to VincularPorDescricao.
            if (e == 2 || (e == 1 && TDialogo::Confirmar(TituloProdutoJaCadastrado(), TextoVincularItem(r.DescricoesSoPorDescricao.value(int(i))), {},
                                                         NotaVincularItem(), QStringLiteral("Vincular"), QStringLiteral("Cadastrar novo"))))
                escolhidos.push_back(r.SoPorDescricao[i]);
        }
        porDescricao = regras_->VincularPorDescricao(escolhidos);
        // Adds the links just chosen to those the reading listed, so the message below shows both
        // kinds together. The description is cut and padded to 44 characters to line up the
        // product codes.
        for (const auto &[linha, produto] : escolhidos)
            linhasVinculo << QStringLiteral("%1  produto %2").arg(regras_->Linha(linha).DescricaoFornecedor.left(44), -44).arg(produto);
    }
    if (r.PorBarras + porDescricao > 0)
        TDialogo::Informar(TituloVinculoAutomatico(), TextoVinculoAutomatico(r.PorBarras, porDescricao), linhasVinculo, NotaVinculoAutomatico());
    if (r.BonifItens > 0)
        TDialogo::Avisar(TituloBonificacao(), TextoBonificacao(r.BonifItens, r.BonifValor), {},
                         NotaBonificacao(DescricaoModoCusteio(regras_->ModoBonificacao())));
    if (r.Exatos + r.Sugeridos + r.SemFator > 0)
        TDialogo::Informar(TituloConversaoEmbalagem(), TextoConversaoEmbalagem(r.Exatos, r.Sugeridos, r.SemFator), r.LinhasEmbalagem,
                           NotaConversaoEmbalagem());
    perguntarDescricoes();
    // Linking and description changes were written to staging after the last reload, so the grid
    // is refreshed once more.
    Recarregar();
}

// Offers the description changes proposed by the rules as one yes or no for the whole list. It is
// called after a reading and again by Finalizar, and does nothing when there is no proposal.
// DescricaoAceita selects the wording for a repeated question.
void TFrmXml::perguntarDescricoes()
{
    const auto ps = regras_->PropostasDescricao();
    if (ps.empty())
        return;
    QStringList linhas;
    // Counts the proposals marked Existente, which carry a star in the list; the number also goes
    // into the text and the note of the question.
    int existentes = 0;
    for (const auto &p : ps) {
        if (p.Existente) {
            ++existentes;
            linhas << QStringLiteral("★ %1  ->  %2").arg(p.Atual.left(40), -40).arg(p.Proposta);
        } else {
            linhas << QStringLiteral("  %1  ->  %2").arg(p.Atual.left(40), -40).arg(p.Proposta);
        }
    }
    const bool repeticao = regras_->DescricaoAceita;
    if (TDialogo::Confirmar(TituloAjusteDescricao(repeticao), TextoAjusteDescricao(int(ps.size()), existentes, repeticao), linhas,
                            NotaAjusteDescricao(existentes), QStringLiteral("Ajustar as descrições"), QStringLiteral("Manter como está"))) {
        regras_->AplicarDescricoes(ps);
    } else {
        // A refusal changes no description; it is recorded in the rules object and in the log.
        regras_->DescricaoRecusada = true;
        TLog::Info(kCategoriaFrmXml, QStringLiteral("Descricao: limpeza recusada pelo operador"), QStringLiteral("%1 item(ns) mantidos como vieram").arg(ps.size()));
    }
}

// Stores one edited cell. Depending on the column, the new content goes through AlterarTexto, is
// resolved to a group, or is read as a number for AlterarValor. Edits made while Recarregar fills
// the screen, or in a read-only column, are ignored.
void TFrmXml::celulaEditada(int r, int c)
{
    if (carregando_ || r < 0 || r >= int(linhas_.size()))
        return;
    const char *campo = campoEditavel(c);
    if (!campo)
        return;
    const int linha = linhas_[size_t(r)].Codigo;
    const QString texto = modelo->data(modelo->index(r, c), Qt::EditRole).toString();
    try {
        const QString nome = QString::fromLatin1(campo);
        if (c == cDescricao || c == cCfop || c == cUn) {
            regras_->AlterarTexto(linha, nome, texto);
        } else if (c == cGrupo) {
            // Accepts a group's description in any case, or its code: "bebidas" is compared as
            // "BEBIDAS", and "12" also matches code 12. No match gives 0, which leads to the
            // warning and leaves the stored group unchanged.
            const int grupo = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM GRUPO WHERE UPPER(DESCRICAO) = :D OR CAST(CODIGO AS VARCHAR(20)) = :D"),
                                                {{QStringLiteral("D"), texto.trimmed().toUpper()}})
                                  .toInt();
            d_.Conexao.commit();
            if (grupo > 0) {
                d_.Conexao.execute(QStringLiteral("UPDATE XML_DETAIL SET FK_GRUPO = :G WHERE CODIGO = :C"), {{QStringLiteral("G"), grupo}, {QStringLiteral("C"), linha}});
                d_.Conexao.commit();
                // Remembers the last group chosen in the shared data object; showEvent resets it
                // when the screen opens.
                d_.vCodGrupo = grupo;
            } else {
                TDialogo::Avisar(kAtencaoFrmXml, QStringLiteral("Grupo não encontrado: %1").arg(texto.trimmed()));
            }
        } else {
            // Text that cannot be read as a number is not stored; the reload puts the staged value
            // back in the cell.
            const auto v = TDialogo::LerValor(texto);
            if (!v) {
                Recarregar();
                return;
            }
            const bool mudou = regras_->AlterarValor(linha, nome, *v);
            // Offers to repeat the value on the other lines for the two percentages only, and only
            // if the value changed, is above zero and the note has more than one line. Typing 30
            // in "% Lucro" of a five-line note asks; typing 0 does not.
            if (mudou && (c == cLucro || c == cEnc) && *v > Decimal() && linhas_.size() > 1) {
                const QString tipo = c == cLucro ? QStringLiteral("margem de lucro") : QStringLiteral("percentual de encargos");
                if (TDialogo::Confirmar(TituloAplicarATodos(), TextoAplicarATodos(tipo, *v, int(linhas_.size())), {}, NotaAplicarATodos(),
                                        QStringLiteral("Aplicar a todos"), QStringLiteral("Só nesta linha")))
                    regras_->AplicarATodos(nome, *v);
            }
        }
    } catch (const std::exception &e) {
        // Drops the half-done change, so the reload below shows the value that was stored before.
        d_.Conexao.rollback();
        TDialogo::Erro(kAtencaoFrmXml, textoDe(e));
    }
    // Queued because this runs inside the model's own itemChanged signal, and Recarregar deletes
    // the very items being signalled. The reload also brings in the figures that depend on the
    // edited one.
    QMetaObject::invokeMethod(this, [this] { Recarregar(); }, Qt::QueuedConnection);
}

// The rules do the copying; afterwards the cursor goes to the first line, in the same column, so
// the result can be checked from the top.
void TFrmXml::CopiarCfop()
{
    regras_->CopiarCfopDaNota();
    Recarregar();
    IrPara(0, grade->currentIndex().column());
}

// Links the current line to a product chosen in the search. The line is read again from the rules,
// and one that already has a product is refused: it has to be released with Desvincular first.
void TFrmXml::Pesquisar()
{
    const int linha = LinhaAtual();
    if (linha <= 0)
        return;
    const TLinhaXml l = regras_->Linha(linha);
    if (l.Produto > 0) {
        TDialogo::Avisar(kAtencaoFrmXml, QStringLiteral("Este item já está vinculado a um produto."));
        return;
    }
    if (!OnPesquisarProduto) {
        TDialogo::Informar(QStringLiteral("Pesquisar"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
        return;
    }
    btnPesquisar->setEnabled(false);
    int grupo = 0;
    Decimal preco;
    // The search starts with the first 40 characters of the supplier's description. grupo and
    // preco stay at zero unless the search fills them, and both are passed on to Vincular.
    const int produto = OnPesquisarProduto(d_, l.DescricaoFornecedor.left(40), grupo, preco);
    btnPesquisar->setEnabled(true);
    if (produto > 0) {
        // A company with NAO_ATUALIZA_GRADE set to "S" does not choose a grid: 0 is passed and
        // EscolherGrade is not opened.
        const bool semGrade = d_.Conexao.scalar(QStringLiteral("SELECT NAO_ATUALIZA_GRADE FROM EMPRESA WHERE CODIGO = :E"),
                                                {{QStringLiteral("E"), d_.idEmpresa}})
                                  .toString()
                                  .trimmed()
                                  .toUpper() == QLatin1String("S");
        d_.Conexao.commit();
        regras_->Vincular(linha, produto, semGrade ? 0 : EscolherGrade(produto), grupo, preco);
        TLog::Info(kCategoriaFrmXml, QStringLiteral("Item vinculado pela pesquisa"), QStringLiteral("%1 | produto %2").arg(l.DescricaoFornecedor.trimmed().left(40)).arg(produto));
    }
    Recarregar();
}

// Releases the product of the current line alone, after a confirmation.
void TFrmXml::Desvincular()
{
    const int linha = LinhaAtual();
    if (linha <= 0)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja desvincular os produtos desta nota"), {}, {},
                             QStringLiteral("Sim"), QStringLiteral("Não")))
        return;
    regras_->Desvincular(linha);
    Recarregar();
}

// Releases the products of the whole note; needs loaded lines but no current row.
void TFrmXml::DesvincularTodos()
{
    if (linhas_.empty())
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja desvincular os produtos desta nota"), {}, {},
                             QStringLiteral("Sim"), QStringLiteral("Não")))
        return;
    regras_->DesvincularTodos();
    Recarregar();
}

// Registers a product for the current line, or links the line to one that already exists. The
// checks go from cheap to final: already linked, existing product, group, company data. Nothing is
// created until they have passed.
void TFrmXml::Cadastrar()
{
    const int linha = LinhaAtual();
    if (linha <= 0)
        return;
    const TLinhaXml l = regras_->Linha(linha);
    if (l.Produto > 0) {
        TDialogo::Avisar(kAtencaoFrmXml, QStringLiteral("Este item já está vinculado a um produto."));
        return;
    }
    const int existente = regras_->LocalizarProdutoExistente(linha);
    // Declining the existing product does not end the action; it goes on to register a new one.
    if (existente > 0 && TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Já existe produtos com este código de barras. Deseja Vincular a ele?"),
                                             {}, {}, QStringLiteral("Sim"), QStringLiteral("Não"))) {
        regras_->Vincular(linha, existente);
        Recarregar();
        IrPara(grade->currentIndex().row() + 1, grade->currentIndex().column());
        return;
    }
    if (l.Grupo <= 0) {
        TDialogo::Avisar(kAtencaoFrmXml, QStringLiteral("Informe o grupo deste item."));
        return;
    }
    if (!EmpresaProntaParaCadastrar())
        return;
    btnCadastrar->setEnabled(false);
    try {
        int codigo = 0;
        // With the product form attached, the form saves and returns the code, and this method
        // then links the line and notes the product in ProdutosCriados. Without it,
        // CadastrarProduto gets the line and no linking is done here. A code of zero or less from
        // the form leaves the line unlinked.
        if (OnCadastroProduto)
            codigo = OnCadastroProduto(d_, estoque_, regras_->RegistroProdutoNovo(linha), 0);
        else
            codigo = regras_->CadastrarProduto(linha);
        if (codigo > 0 && OnCadastroProduto) {
            regras_->ProdutosCriados.insert(codigo);
            regras_->Vincular(linha, codigo, EscolherGrade(codigo));
        }
    } catch (const std::exception &e) {
        TDialogo::Avisar(kAtencaoFrmXml, textoDe(e));
    }
    btnCadastrar->setEnabled(true);
    Recarregar();
    // Moves down one line so that a note can be worked through by pressing the same button.
    IrPara(grade->currentIndex().row() + 1, grade->currentIndex().column());
}

// PadraoReformaEmpresa returns a text saying what is missing, and an empty text means the company
// is ready. That text is shown to the operator as it comes.
bool TFrmXml::EmpresaProntaParaCadastrar()
{
    // Without the company's class of the reform no new product is registered: said before the
    // questions about groups and margins, not after them.
    const QString falta = produtos::PadraoReformaEmpresa(d_.Conexao, d_.idEmpresa).falta;
    d_.Conexao.commit();
    if (falta.isEmpty())
        return true;
    TDialogo::Avisar(QStringLiteral("Não permitido"), falta);
    return false;
}

// Registers or links the lines still without a product. The steps depend on one another: company
// data, then groups, then a margin, then the registration itself, because a group or margin filled
// in earlier is what the later step works with.
void TFrmXml::CadastrarTodos()
{
    if (!EmpresaProntaParaCadastrar())
        return;
    int restantes = 0;
    // Returns how many groups were filled in automatically and leaves in restantes the lines still
    // without one. The reload shows those groups before the current line is consulted.
    const int automaticos = regras_->ResolverGruposFaltantes(restantes);
    Recarregar();
    if (restantes > 0) {
        // The current line acts as the model: its group is offered to the lines that have none. If
        // it has no group either, the whole action stops with a notice; if the operator declines
        // the offer, the registration still goes on.
        const int linha = LinhaAtual();
        const TLinhaXml atual = linha > 0 ? regras_->Linha(linha) : TLinhaXml();
        if (atual.Grupo <= 0) {
            TDialogo::Avisar(TituloGrupoProdutosNovos(), TextoGrupoProdutosNovos(restantes), {}, NotaGrupoProdutosNovos());
            return;
        }
        if (TDialogo::Confirmar(TituloGrupoProdutosNovos(), TextoAplicarGrupo(restantes, atual.NomeGrupo), {}, {}, QStringLiteral("Aplicar a todos"),
                                QStringLiteral("Agora nao")))
            regras_->AplicarGrupoEmTodosSemGrupo(atual.Grupo);
    }
    // A margin is asked for only when neither the default margin nor the note's own is above zero.
    // Cancelling, or giving zero, continues without one.
    if (regras_->MargemPadrao(0) <= Decimal() && regras_->MargemDaNota <= Decimal()) {
        Decimal margem;
        if (TDialogo::PedirValor(TituloMargemDaNota(), SubtituloMargemDaNota(), TextoMargemDaNota(), margem, QStringLiteral("%"), NotaMargemDaNota())) {
            const std::optional<Decimal> v = margem;
            if (v && *v > Decimal()) {
                regras_->MargemDaNota = *v;
                // PR_SUGESTAO is the "% Lucro" column, so the margin reaches the lines before
                // their products are registered.
                regras_->AplicarATodos(QStringLiteral("PR_SUGESTAO"), *v);
                TLog::Info(kCategoriaFrmXml, QStringLiteral("Margem informada para a nota"), estoque::Numero(*v, 0, 2) + u'%');
            }
        }
    }
    btnCadastrarTodos->setEnabled(false);
    // Re-enables the button if CadastrarTodos throws. In the normal path it is enabled explicitly
    // before the report dialog opens, and the guard repeating it on exit does no harm.
    const auto reabilitar = qScopeGuard([this] { btnCadastrarTodos->setEnabled(true); });
    // The rules ask through these two callbacks and stay free of dialogs: the first returns a
    // choice for the existing products as a group (0 new, 1 item by item, 2 link), the second a
    // yes or no for one description.
    const TResumoCadastro s = regras_->CadastrarTodos(
        [] {
            return TDialogo::Escolher(TituloProdutoJaCadastrado(), TextoProdutoJaCadastrado(),
                                      {QStringLiteral("Cadastrar novos"), QStringLiteral("Decidir item a item"), QStringLiteral("Vincular todos")}, {},
                                      NotaProdutoJaCadastrado(), 2);
        },
        [](const QString &descricao) {
            return TDialogo::Confirmar(TituloProdutoJaCadastrado(), TextoVincularItem(descricao), {}, NotaVincularItem(), QStringLiteral("Vincular"),
                                       QStringLiteral("Cadastrar novo"));
        });
    btnCadastrarTodos->setEnabled(true);
    QString texto;
    // The automatic groups were counted before the registration, so they are put in front of its
    // summary.
    if (automaticos > 0)
        texto = QStringLiteral("%1 item(ns) tiveram o grupo preenchido automaticamente (pelo historico deste fornecedor ou pelo NCM).\r\n").arg(automaticos);
    texto += TextoCadastroProdutosDaNota(s.Cadastrados, s.Vinculados, s.SemPreco, s.SemGrupo);
    if (s.Recusados > 0)
        texto += QStringLiteral("\r\n\r\n%1 %2 pelo cadastro de produtos (motivo abaixo).")
                     .arg(s.Recusados)
                     .arg(Plural(s.Recusados, QStringLiteral("item recusado"), QStringLiteral("itens recusados")));
    TDialogo::Informar(TituloCadastroProdutosDaNota(), texto, s.Detalhes, NotaCadastroProdutosDaNota(s.SemGrupo));
    Recarregar();
    IrPara(0, 0);
}

// Lets the operator choose the grid of a product. On an error the transaction is rolled back and 0
// is returned, the same value passed when the company does not use the choice, so the caller still
// links the product.
int TFrmXml::EscolherGrade(int produto)
{
    try {
        return TFrmGradeEntrada::Escolher(d_, produto, this);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TDialogo::Erro(kAtencaoFrmXml, textoDe(e));
        return 0;
    }
}

// Opens the product linked to the double-clicked line. It needs a linked product and the right to
// edit products; the reload afterwards shows what the line now holds.
void TFrmXml::AbrirCadastroDoProduto()
{
    const int linha = LinhaAtual();
    if (linha <= 0)
        return;
    const TLinhaXml l = regras_->Linha(linha);
    if (l.Produto <= 0)
        return;
    if (!LerDireitosTela(d_, QStringLiteral("MnProdutos"), QStringLiteral("TfrmProdutos")).editar) {
        TDialogo::Avisar(QStringLiteral("Permissão negada"), QStringLiteral("Seu usuário não tem permissão para alterar o cadastro de produtos."));
        return;
    }
    if (OnCadastroProduto)
        OnCadastroProduto(d_, estoque_, {}, l.Produto);
    Recarregar();
}

// Turns the staged note into a purchase and opens it for completion. Missing CFOP or unlinked
// items stop it before anything is adjusted, and the operator can still turn back at the package
// question. Past that point the purchase is created.
void TFrmXml::Finalizar()
{
    // A cell being typed in is posted before anything is checked.
    btnFinalizar->setFocus();
    // Lets the focus change take effect and also runs the Recarregar that celulaEditada queued, so
    // the checks below see the value just typed.
    QCoreApplication::processEvents();
    try {
        const TCabecalhoXml h = regras_->Cabecalho();
        if (!h.Existe)
            return;
        if (h.Cfop.trimmed().isEmpty()) {
            TDialogo::Avisar(kAtencaoFrmXml, QStringLiteral("Informe o CFOP de entrada antes de finalizar."));
            return;
        }
        if (regras_->SemVinculo() > 0) {
            TDialogo::Avisar(kAtencaoFrmXml, QStringLiteral("Ainda há itens sem produto vinculado. Vincule ou cadastre todos antes de finalizar a nota."));
            return;
        }
        // These adjustments and the description question come before the package list is read, so
        // that the list describes the lines as they will enter.
        regras_->AcertarFatorInformado();
        regras_->AlinharUnidadeDosCriados();
        perguntarDescricoes();
        const QStringList caixas = regras_->ItensComoEmbalagem();
        // Lines that would enter stock as closed packages are listed for confirmation; "Voltar e
        // corrigir" leaves the note staged and the screen open.
        if (!caixas.isEmpty()) {
            TLog::Aviso(kCategoriaFrmXml, QStringLiteral("Itens entrando como embalagem no fechamento"), QStringLiteral("%1 item(ns)").arg(caixas.size()));
            if (!TDialogo::Confirmar(TituloEntrandoComoCaixa(), TextoEntrandoComoCaixa(int(caixas.size())), caixas, NotaEntrandoComoCaixa(),
                                     QStringLiteral("Continuar assim"), QStringLiteral("Voltar e corrigir")))
                return;
        }
        btnFinalizar->setEnabled(false);
        // Returns the code of the purchase created, which the next screen needs. The button is
        // disabled meanwhile so that a second click cannot start another one.
        const int compra = regras_->Finalizar();
        TLog::Info(kCategoriaFrmXml, QStringLiteral("Nota materializada, abrindo lancamento"),
                   QStringLiteral("compra=%1 margem=%2").arg(compra).arg(estoque::Numero(regras_->MargemDaNota, 0, 2)));
        btnFinalizar->setEnabled(true);
        if (OnAbrirCompra) {
            OnAbrirCompra(d_, estoque_, compra, regras_->MargemDaNota, this);
        } else {
            TfrmCadCompra f(d_, estoque_, compra, true, this);
            // The margin field is filled in only when the note has a margin above zero; otherwise
            // the form keeps its own value.
            if (regras_->MargemDaNota > Decimal())
                f.edtMargem->setText(estoque::Numero(regras_->MargemDaNota, 0, 2));
            f.exec();
        }
        // Reached however the purchase form was closed, since the purchase already exists by then
        // and this note has nothing left to do here.
        accept();
    } catch (const ErroEntrada &e) {
        // The error may come before or after the button was disabled; enabling it in both handlers
        // lets the operator correct the note and try again.
        btnFinalizar->setEnabled(true);
        TDialogo::Avisar(e.Titulo, e.Texto);
    } catch (const std::exception &e) {
        btnFinalizar->setEnabled(true);
        TDialogo::Erro(QStringLiteral("Finalizar"), textoDe(e));
        // After an unexpected error the screen is read again from staging, because the steps above
        // may have changed lines before the failure.
        Recarregar();
    }
}

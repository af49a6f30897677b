/*
 * Runs the sales order screen: customer, item entry, totals and closing. The order itself lives in
 * FPedido; the screen passes typed values to it and then redraws from FPedido.Cab and the stored
 * items. A product line goes through three steps: typing searches by description, Enter settles
 * the product and marks the line as pending, and leaving the price posts it. FEscrevendo,
 * FPendente and vpessoa keep the many focus and text signals from repeating a step. Preparar fills
 * the screen and checks terminal and cash register, and FSaindo tells closeEvent whether leaving
 * has been settled.
 */
#include "sales/ui/FrmCadvenda.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "ui/Paineis.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;
using namespace pedido;

// Hooks through which other screens are opened without this file including them. Each is tested
// before use: without a function the product and person shortcuts do nothing, and opening the cash
// register or closing the sale counts as not done.
std::function<void(TDados &, QWidget *)> TfrmCadvenda::OnNovoProduto;
std::function<void(TDados &, QWidget *)> TfrmCadvenda::OnNovaPessoa;
std::function<bool(TDados &, QWidget *)> TfrmCadvenda::OnAbrirCaixa;
std::function<bool(TDados &, int, QWidget *)> TfrmCadvenda::OnFechamento;

namespace {

const QString kLog = QStringLiteral("PedidoVenda");
// Width in pixels of one grid column; porNaGrade multiplies it by the number of columns a field
// spans.
constexpr int kColuna = 103;

QString S(const char *t) { return QString::fromUtf8(t); }
QString moeda(const Decimal &v) { return v.toBrazilian(2); }
// Used for fields whose text is read back as a number: 1234.5 becomes "1234,50", with the decimal
// point changed to a comma. Values that are just shown mostly go through moeda.
QString duas(const Decimal &v) { return v.toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }

// Read-only fields also refuse the focus, so Tab and click pass over them and the clerk moves
// between the fields that can be filled.
QLineEdit *campo(QWidget *pai, const QString &nome, bool leitura = false)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setMinimumHeight(28);
    e->setReadOnly(leitura);
    if (leitura)
        e->setFocusPolicy(Qt::NoFocus);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #DEE5E6; border-radius: 6px; padding: 2px 6px; background: white; color: #212529; }"
                                    "QLineEdit:focus { border: 1px solid #0D6EFD; }"
                                    "QLineEdit[readOnly=\"true\"] { background: #F8F9F9; }"));
    return e;
}

// A caption above its box, spanning n columns of the grid.
void porNaGrade(QGridLayout *g, int linha, int &coluna, int n, const QString &titulo, QWidget *w)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *l = new QLabel(titulo, box);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(11);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #6C757D; background: transparent;"));
    v->addWidget(l);
    v->addWidget(w);
    // Eight pixels stay free as the gap between boxes: five columns give 5 * 103 - 8 = 507. The
    // running column is then moved on by n, so calls in a row place fields side by side.
    box->setFixedWidth(n * kColuna - 8);
    g->addWidget(box, linha, coluna, 1, n, Qt::AlignLeft);
    coluna += n;
}

QTableWidget *grade(QWidget *pai, const QStringList &titulos, const QString &nome)
{
    auto *g = new QTableWidget(0, titulos.size(), pai);
    g->setObjectName(nome);
    g->setHorizontalHeaderLabels(titulos);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setStyleSheet(QStringLiteral("QTableWidget { background: white; color: #212529; border: none; selection-background-color: #CFE2FF; "
                                    "selection-color: #212529; }"));
    return g;
}

void celula(QTableWidget *g, int r, int c, const QString &t, bool direita = false)
{
    auto *it = new QTableWidgetItem(t);
    it->setTextAlignment(direita ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    g->setItem(r, c, it);
}

TPainelBS *cartao(QWidget *pai, const QString &nome)
{
    auto *c = new TPainelBS(pai);
    c->setObjectName(nome);
    c->ComoCartao(BS_FUNDO);
    c->PorRaio(8);
    return c;
}

} // namespace

TfrmCadvenda::TfrmCadvenda(TDados &dados, TDMEstoque &estoque, QWidget *parent) : QDialog(parent), FDados(dados), FPedido(dados, estoque)
{
    TLog::Passo(kLog, QStringLiteral("Montando a tela de pedido de venda"));
    setObjectName(QStringLiteral("TfrmCadvenda"));
    setWindowTitle(QStringLiteral("Pedido de Venda"));
    montar();
}

// The screen marker in FDados is shared, so it is cleared only if it still names this screen and
// not one that has taken over since.
TfrmCadvenda::~TfrmCadvenda()
{
    if (FDados.tela == TelaPedido())
        FDados.tela.clear();
}

void TfrmCadvenda::montar()
{
    resize(1280, 690);
    setStyleSheet(QStringLiteral("TfrmCadvenda { background: #F4F6F9; }"));
    QFont fonte(QStringLiteral("Segoe UI"));
    fonte.setPixelSize(13);
    setFont(fonte);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(CriarCabecalhoBS(this, QStringLiteral("Pedido de Venda"),
                                  S("Escolha o cliente, lance os itens pelo código, código de barras ou descrição, e feche a venda no F3.")));

    // Customer card.
    auto *cli = cartao(this, QStringLiteral("pnCliente"));
    cli->setFixedHeight(112);
    auto *gc = new QGridLayout(cli);
    gc->setContentsMargins(12, 6, 12, 6);
    gc->setHorizontalSpacing(8);
    edtNumero = campo(cli, QStringLiteral("edtNumero"), true);
    edtCliente = campo(cli, QStringLiteral("edtCliente"));
    edtCliente->setMaxLength(100);
    edtCnpj = campo(cli, QStringLiteral("edtCnpj"), true);
    cbVendedor = new QComboBox(cli);
    cbVendedor->setObjectName(QStringLiteral("cbVendedor"));
    cbVendedor->setMaxVisibleItems(14);
    cbVendedor->setMinimumHeight(28);
    int col = 0;
    porNaGrade(gc, 0, col, 1, S("Número"), edtNumero);
    porNaGrade(gc, 0, col, 5, QStringLiteral("Cliente"), edtCliente);
    porNaGrade(gc, 0, col, 2, QStringLiteral("CPF / CNPJ"), edtCnpj);
    porNaGrade(gc, 0, col, 4, QStringLiteral("Vendedor"), cbVendedor);
    edtCep = campo(cli, QStringLiteral("edtCep"), true);
    edtEndereco = campo(cli, QStringLiteral("edtEndereco"), true);
    edtNumeroEnd = campo(cli, QStringLiteral("edtNumeroEnd"), true);
    edtBairro = campo(cli, QStringLiteral("edtBairro"), true);
    edtCidade = campo(cli, QStringLiteral("edtCidade"), true);
    edtUF = campo(cli, QStringLiteral("edtUF"), true);
    edtFone = campo(cli, QStringLiteral("edtFone"), true);
    col = 0;
    porNaGrade(gc, 1, col, 1, QStringLiteral("CEP"), edtCep);
    porNaGrade(gc, 1, col, 3, S("Endereço"), edtEndereco);
    porNaGrade(gc, 1, col, 1, S("Número"), edtNumeroEnd);
    porNaGrade(gc, 1, col, 2, QStringLiteral("Bairro"), edtBairro);
    porNaGrade(gc, 1, col, 2, QStringLiteral("Cidade"), edtCidade);
    porNaGrade(gc, 1, col, 1, QStringLiteral("UF"), edtUF);
    porNaGrade(gc, 1, col, 2, QStringLiteral("Fone / WhatsApp"), edtFone);
    // The fields of both rows add up to 12 columns, 0 to 11. The empty column 12 takes the spare
    // width, so the boxes stay packed to the left when the window grows.
    gc->setColumnStretch(12, 1);
    auto *margemCli = new QHBoxLayout;
    margemCli->setContentsMargins(12, 0, 12, 0);
    margemCli->addWidget(cli);
    v->addLayout(margemCli);

    // The customer list drops down under the name field.
    lstClientes = new QListWidget(this);
    lstClientes->setObjectName(QStringLiteral("lstClientes"));
    lstClientes->hide();
    lstClientes->setFocusPolicy(Qt::NoFocus);
    lstClientes->setStyleSheet(QStringLiteral("QListWidget { background: white; border: 1px solid #0D6EFD; color: #212529; } "
                                              "QListWidget::item:selected { background: #CFE2FF; color: #212529; }"));
    // setText doesn't fire textEdited, so the matches aren't searched again and sairDoCliente
    // still finds the row that was clicked.
    connect(lstClientes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) {
        const int r = lstClientes->currentRow();
        if (r >= 0 && r < int(FClientes.size()))
            edtCliente->setText(FClientes[r].Razao);
        sairDoCliente();
        edtProduto->setFocus();
    });

    // Items card.
    auto *itens = cartao(this, QStringLiteral("pnItens"));
    auto *vi = new QVBoxLayout(itens);
    vi->setContentsMargins(12, 6, 12, 6);
    auto *gl = new QGridLayout;
    gl->setHorizontalSpacing(8);
    edtProduto = campo(itens, QStringLiteral("edtProduto"));
    edtQtd = campo(itens, QStringLiteral("edtQtd"));
    edtPreco = campo(itens, QStringLiteral("edtPreco"));
    edtTotalItem = campo(itens, QStringLiteral("edtTotalItem"), true);
    edtTotalItem->setAlignment(Qt::AlignRight);
    col = 0;
    porNaGrade(gl, 0, col, 7, S("F12 · Código, código de barras, descrição ou referência"), edtProduto);
    porNaGrade(gl, 0, col, 1, QStringLiteral("Quantidade"), edtQtd);
    porNaGrade(gl, 0, col, 2, QStringLiteral("Preço R$"), edtPreco);
    porNaGrade(gl, 0, col, 2, QStringLiteral("Total do item R$"), edtTotalItem);
    gl->setColumnStretch(12, 1);
    vi->addLayout(gl);
    auto *nota = new QLabel(QStringLiteral("Tecla DEL exclui o item selecionado"), itens);
    nota->setStyleSheet(QStringLiteral("color: #6C757D; background: transparent;"));
    nota->setAlignment(Qt::AlignRight);
    abas = new QTabWidget(itens);
    abas->setObjectName(QStringLiteral("abas"));
    pilhaItens = new QStackedWidget(abas);
    grdItens = grade(pilhaItens, {QStringLiteral("Item"), S("Código"), S("Descrição"), QStringLiteral("Qtd"), QStringLiteral("Und."),
                                  S("Preço R$"), QStringLiteral("Total R$")},
                     QStringLiteral("grdItens"));
    grdItens->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grdPesquisa = grade(pilhaItens, {S("Código"), S("Descrição"), S("Preço"), QStringLiteral("Estoque"), QStringLiteral("Und"), QStringLiteral("Local"),
                                     QStringLiteral("Est.Fiscal")},
                        QStringLiteral("grdPesquisa"));
    grdPesquisa->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdPesquisa->setFocusPolicy(Qt::NoFocus);
    connect(grdPesquisa, &QTableWidget::cellDoubleClicked, this, [this](int, int) { EnterNaLinha(); });
    // The price follows the highlighted product only while the search page is showing.
    // linhaAlterada fills the grid with the items page in front, so the row changes during filling
    // cause no price lookups.
    connect(grdPesquisa, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
        if (pilhaItens->currentWidget() == grdPesquisa)
            mostrarPrecoDaLinha();
    });
    pilhaItens->addWidget(grdItens);
    pilhaItens->addWidget(grdPesquisa);
    memObs = new QPlainTextEdit(abas);
    memObs->setObjectName(QStringLiteral("memObs"));
    // The items page must remain tab 0: linhaAlterada, EnterNaLinha and LancarItem test for that
    // index.
    abas->addTab(pilhaItens, QStringLiteral("Itens"));
    abas->addTab(memObs, S("Observações"));
    vi->addWidget(nota);
    vi->addWidget(abas, 1);
    auto *margemItens = new QHBoxLayout;
    margemItens->setContentsMargins(12, 0, 12, 0);
    margemItens->addWidget(itens);
    v->addLayout(margemItens, 1);

    // Totals card.
    auto *tot = cartao(this, QStringLiteral("pnTotais"));
    tot->setFixedHeight(68);
    auto *gt = new QGridLayout(tot);
    gt->setContentsMargins(12, 4, 12, 4);
    edtSubtotal = campo(tot, QStringLiteral("edtSubtotal"), true);
    edtPercDesc = campo(tot, QStringLiteral("edtPercDesc"));
    edtDesconto = campo(tot, QStringLiteral("edtDesconto"));
    edtPercAcr = campo(tot, QStringLiteral("edtPercAcr"));
    edtAcrescimo = campo(tot, QStringLiteral("edtAcrescimo"));
    edtTotal = campo(tot, QStringLiteral("edtTotal"), true);
    edtTotal->setStyleSheet(edtTotal->styleSheet() + QStringLiteral(" QLineEdit { color: #198754; font-weight: bold; }"));
    col = 0;
    porNaGrade(gt, 0, col, 2, QStringLiteral("Subtotal dos itens"), edtSubtotal);
    porNaGrade(gt, 0, col, 1, QStringLiteral("Desconto %"), edtPercDesc);
    porNaGrade(gt, 0, col, 2, QStringLiteral("Desconto R$"), edtDesconto);
    porNaGrade(gt, 0, col, 1, S("Acréscimo %"), edtPercAcr);
    porNaGrade(gt, 0, col, 2, S("Acréscimo R$"), edtAcrescimo);
    porNaGrade(gt, 0, col, 3, QStringLiteral("TOTAL DO PEDIDO"), edtTotal);
    gt->setColumnStretch(11, 1);
    for (QLineEdit *e : {edtSubtotal, edtPercDesc, edtDesconto, edtPercAcr, edtAcrescimo, edtTotal})
        e->setAlignment(Qt::AlignRight);
    // The four fields the clerk may change share one handler, which learns from the pointer which
    // of them was left. Subtotal and total are results and have no handler.
    for (QLineEdit *e : {edtPercDesc, edtDesconto, edtPercAcr, edtAcrescimo})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { lerTotais(e); });
    auto *margemTot = new QHBoxLayout;
    margemTot->setContentsMargins(12, 0, 12, 0);
    margemTot->addWidget(tot);
    v->addLayout(margemTot);

    // Footer.
    TPainelBS *rodape = CriarRodapeBS(this);
    cxGravar = BotaoNoRodape(rodape, QStringLiteral("F2 · Gravar"), QStringLiteral("Grava o pedido e fecha a tela"), ebSucesso, [this] { Gravar(); });
    cxFinalizar = BotaoNoRodape(rodape, QStringLiteral("F3 · Finalizar"), QStringLiteral("Fecha a venda deste pedido e segue para o pagamento"),
                                ebPrimario, [this] { Finalizar(); });
    cxProdutos = BotaoNoRodape(rodape, QStringLiteral("F8 · Produtos"), S("Abre o cadastro de produto para incluir um que ainda não existe"), ebTeal,
                               [this] { Produtos(); });
    cxPessoas = BotaoNoRodape(rodape, QStringLiteral("F9 · Pessoas"), S("Abre o cadastro de cliente para incluir um que ainda não existe"), ebRoxo,
                              [this] { Pessoas(); });
    cxSair = BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { close(); });
    cxGravar->setObjectName(QStringLiteral("cxGravar"));
    cxFinalizar->setObjectName(QStringLiteral("cxFinalizar"));
    v->addWidget(rodape);

    connect(edtCliente, &QLineEdit::textEdited, this, &TfrmCadvenda::clientesDigitados);
    connect(edtProduto, &QLineEdit::textChanged, this, &TfrmCadvenda::linhaAlterada);
    // A product with QtdAtacado above zero may cost less or more at another quantity, so its price
    // is looked up again before the total is worked out. The product rounds to the even cent on a
    // tie: 0,5 times 0,25 is 0,125 and shows as 0,12.
    connect(edtQtd, &QLineEdit::editingFinished, this, [this] {
        const TProdutoPedido *p = produtoAtual();
        if (p && p->QtdAtacado > Decimal())
            mostrarPrecoDaLinha();
        const Decimal q = LerNumero(edtQtd->text(), Decimal(1, 0));
        const Decimal pr = LerNumero(edtPreco->text(), Decimal());
        edtTotalItem->setText(duas((q * pr).rounded(2, Decimal::Rounding::HalfEven)));
    });
    edtQtd->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edtQtd));
    edtPreco->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,.]*")), edtPreco));
    // These are the widgets that eventFilter compares against; a field handled there has to be in
    // this list too.
    for (QWidget *w : std::initializer_list<QWidget *>{edtCliente, edtProduto, edtQtd, edtPreco, grdItens, memObs, cbVendedor})
        w->installEventFilter(this);
    // Comes last because it writes to the entry fields and to pilhaItens, which have to exist by
    // then.
    limparLinha();
}

// Loads an existing order and redraws the screen. False means that FPedido refused it or an error
// was already shown; the header and items on screen are left untouched in that case. The commit
// ends the transaction before the screen waits for the user.
bool TfrmCadvenda::AbreVenda(int codigo, const QString &tela)
{
    try {
        if (!FPedido.AbreVenda(codigo, tela))
            return false;
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        falhou(e);
        return false;
    }
    mostrarCabecalho();
    mostrarItens();
    return true;
}

// Gets the screen ready for use and tells the caller whether it may be shown. The terminal is
// checked before the cash register, and both come before an order is looked up, so nothing is
// started on a station that can't sell.
bool TfrmCadvenda::Preparar()
{
    TLog::Passo(kLog, QStringLiteral("Abrindo a tela de pedido de venda"));
    try {
        cbVendedor->clear();
        // The blank entry with code 0 stands for no seller, and mostrarCabecalho falls back to it.
        // If the list can't be read the error goes to the log and the screen still opens.
        cbVendedor->addItem(QString(), 0);
        for (const auto &[codigo, nome] : FPedido.Vendedores())
            cbVendedor->addItem(nome, codigo);
    } catch (const std::exception &e) {
        TLog::Erro(kLog, QStringLiteral("Lista de vendedores"), QString::fromUtf8(e.what()));
    }
    FDados.tela = TelaPedido();
    grdPesquisa->setColumnHidden(6, FPedido.Empresa(QStringLiteral("EXIBE_ESTOQUE_FISCAL")) != u"S");
    try {
        if (!FPedido.LerTerminal()) {
            TDialogo::Avisar(S("Atenção"), S("Terminal não cadastrado!"));
            return false;
        }
        if (!FPedido.LerCaixaAberto()) {
            if (!TDialogo::Confirmar(QStringLiteral("Caixa fechado"), QStringLiteral("O caixa desta estação está fechado. Deseja abrir agora?"), {},
                                     QString(), QStringLiteral("Abrir o caixa"), S("Agora não")))
                return false;
            const bool aberto = OnAbrirCaixa && OnAbrirCaixa(FDados, this);
            // A yes from the hook isn't enough: the register is read again, which also loads its
            // state into FPedido.
            if (!aberto || !FPedido.LerCaixaAberto())
                return false;
        }
        FDados.Conexao.commit();
        // The same Tag decides the focus at the end: 1 goes to the product field, other values to
        // the customer.
        if (Tag == 0)
            FPedido.VendaExiste();
    } catch (const std::exception &e) {
        FDados.Conexao.rollback();
        falhou(e);
        return false;
    }
    // The price is locked when BLOQUEAR_PRECO is "S" and CAIXA_RAPIDO is anything but "N". With
    // CAIXA_RAPIDO at "N" the price stays open, whatever BLOQUEAR_PRECO says.
    const bool rapido = FPedido.Empresa(QStringLiteral("CAIXA_RAPIDO")) != u"N";
    edtPreco->setReadOnly(rapido && FPedido.Empresa(QStringLiteral("BLOQUEAR_PRECO")) == u"S");
    mostrarCabecalho();
    mostrarItens();
    if (Tag == 1)
        edtProduto->setFocus();
    else
        edtCliente->setFocus();
    return true;
}

// Copies FPedido.Cab to the widgets, one way. Seller and notes typed since the last save are
// overwritten, so methods that need them copy them into Cab first.
void TfrmCadvenda::mostrarCabecalho()
{
    const TCabecalhoPedido &c = FPedido.Cab;
    edtNumero->setText(c.Codigo > 0 ? QString::number(c.Codigo) : QString());
    edtCliente->blockSignals(true);
    edtCliente->setText(c.Nome);
    edtCliente->blockSignals(false);
    edtCnpj->setText(c.Cliente.Cnpj);
    edtCep->setText(c.Cliente.Cep);
    edtEndereco->setText(c.Cliente.Endereco);
    edtNumeroEnd->setText(c.Cliente.Numero);
    edtBairro->setText(c.Cliente.Bairro);
    edtCidade->setText(c.Cliente.Cidade);
    edtUF->setText(c.Cliente.Uf);
    edtFone->setText(c.Cliente.Fone);
    // findData gives -1 for a seller who isn't in the list, and the blank entry is chosen then.
    const int i = cbVendedor->findData(c.FkVendedor);
    cbVendedor->setCurrentIndex(i >= 0 ? i : 0);
    memObs->setPlainText(c.Observacoes);
    mostrarTotais();
}

// Writing with setText also resets the modified flag of each field, so lerTotais doesn't take
// these values for typing.
void TfrmCadvenda::mostrarTotais()
{
    const TCabecalhoPedido &c = FPedido.Cab;
    edtSubtotal->setText(moeda(c.Subtotal));
    edtPercDesc->setText(duas(c.Percentual));
    edtDesconto->setText(duas(c.Desconto));
    edtPercAcr->setText(duas(c.PercentualAcrescimo));
    edtAcrescimo->setText(duas(c.Acrescimo));
    edtTotal->setText(moeda(c.Total));
}

// Reads the items again from FPedido and redraws the grid, so what is shown is what was stored. If
// the read fails the error is reported and the grid is left empty.
void TfrmCadvenda::mostrarItens()
{
    std::vector<TItemPedido> itens;
    try {
        itens = FPedido.Itens();
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        falhou(e);
    }
    grdItens->setRowCount(int(itens.size()));
    for (int r = 0; r < int(itens.size()); ++r) {
        const TItemPedido &i = itens[r];
        celula(grdItens, r, 0, QString::number(i.Item));
        // Column 0 shows the position in the order, while its hidden data holds the item's code,
        // which is what ExcluirItemAtual passes on.
        grdItens->item(r, 0)->setData(Qt::UserRole, i.Codigo);
        celula(grdItens, r, 1, QString::number(i.Produto));
        celula(grdItens, r, 2, i.Descricao);
        // Normalising drops the trailing zeros and the remaining scale sets the decimals shown:
        // 2.500 has scale 1 and prints "2,5". std::max keeps the count of decimals from going
        // below zero.
        celula(grdItens, r, 3, i.Qtd.normalized().toBrazilian(std::max(0, i.Qtd.normalized().scale())), true);
        celula(grdItens, r, 4, i.Unidade);
        celula(grdItens, r, 5, moeda(i.Preco), true);
        celula(grdItens, r, 6, moeda(i.Total), true);
    }
    if (!itens.empty())
        grdItens->selectRow(0);
}

// Draws FResultado row for row, so the grid row is also the index that produtoAtual uses. Whoever
// changes FResultado to a new set of products should call this, or the two drift apart.
void TfrmCadvenda::mostrarPesquisa()
{
    grdPesquisa->setRowCount(int(FResultado.size()));
    for (int r = 0; r < int(FResultado.size()); ++r) {
        const TProdutoPedido &p = FResultado[r];
        celula(grdPesquisa, r, 0, QString::number(p.Codigo));
        celula(grdPesquisa, r, 1, p.Descricao);
        celula(grdPesquisa, r, 2, moeda(p.Preco), true);
        celula(grdPesquisa, r, 3, p.QtdAtual.normalized().toBrazilian(std::max(0, p.QtdAtual.normalized().scale())), true);
        celula(grdPesquisa, r, 4, p.Unidade);
        celula(grdPesquisa, r, 5, p.Localizacao);
        celula(grdPesquisa, r, 6, p.QtdFiscal.normalized().toBrazilian(std::max(0, p.QtdFiscal.normalized().scale())), true);
        // Negative stock paints the row red and zero stock yellow. Positive stock gives an invalid
        // colour, which leaves the row as it is.
        const QColor fundo = p.QtdAtual < Decimal() ? QColor(QStringLiteral("#F8D7DA")) : p.QtdAtual.isZero() ? QColor(QStringLiteral("#FFF3CD")) : QColor();
        if (fundo.isValid())
            for (int c = 0; c < 7; ++c)
                grdPesquisa->item(r, c)->setBackground(fundo);
    }
    if (!FResultado.empty())
        grdPesquisa->selectRow(0);
}

// --- customer ---

void TfrmCadvenda::clientesDigitados(const QString &texto)
{
    // setText moves the cursor to the end, so it is put back for a clerk correcting the middle of
    // a name. textEdited isn't fired by setText, so there is no loop.
    const int pos = edtCliente->cursorPosition();
    edtCliente->setText(texto.toUpper());
    edtCliente->setCursorPosition(pos);
    FPedido.Cab.Nome = edtCliente->text();
    // This runs at each keystroke, so an error is written to the log and the list is emptied,
    // where a message box would interrupt the typing.
    try {
        FClientes = FPedido.ListarClientes(texto);
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        FClientes.clear();
        TLog::Erro(kLog, QStringLiteral("Lista de clientes"), QString::fromUtf8(e.what()));
    }
    lstClientes->clear();
    for (const TClientePedido &c : FClientes)
        lstClientes->addItem(c.Razao + (c.Cnpj.isEmpty() ? QString() : QStringLiteral("  ·  ") + c.Cnpj));
    if (!FClientes.empty())
        lstClientes->setCurrentRow(0);
    // vpessoa is the name last settled; showing the list for it would offer a choice already made.
    if (edtCliente->text() != vpessoa && !FClientes.empty()) {
        const QPoint p = edtCliente->mapTo(this, QPoint(0, edtCliente->height()));
        // The position is worked out in the coordinates of the dialog, two pixels below the field.
        // The customer box is 5 * 103 - 8 = 507 wide, so the minimum of 520 applies.
        lstClientes->setGeometry(p.x(), p.y() + 2, std::max(edtCliente->width(), 520), 220);
        lstClientes->show();
        lstClientes->raise();
    } else {
        lstClientes->hide();
    }
}

// Settles the customer when the name field is left. A blank name passes a null pointer to
// SelecionaCliente, and a name with matches takes the highlighted row, or the first if none is
// current. A name without matches isn't selected; it just stays in Cab.Nome.
void TfrmCadvenda::sairDoCliente()
{
    FPedido.Cab.Nome = edtCliente->text();
    if (edtCliente->text() != vpessoa && (!FClientes.empty() || edtCliente->text().trimmed().isEmpty())) {
        const int r = lstClientes->currentRow();
        const TClientePedido *c = edtCliente->text().trimmed().isEmpty() || FClientes.empty() ? nullptr
                                  : r >= 0 && r < int(FClientes.size())                       ? &FClientes[r]
                                                                                               : &FClientes.front();
        try {
            FPedido.SelecionaCliente(c);
        } catch (const std::exception &e) {
            falhou(e);
        }
        // Remembers the settled name, so leaving the field again without a change does nothing.
        vpessoa = FPedido.Cab.Nome;
        mostrarCabecalho();
    }
    lstClientes->hide();
}

// --- entry line ---

const TProdutoPedido *TfrmCadvenda::produtoAtual() const
{
    const int r = grdPesquisa->currentRow();
    if (FResultado.empty())
        return nullptr;
    return r >= 0 && r < int(FResultado.size()) ? &FResultado[r] : &FResultado.front();
}

// Returns the entry line to its start: one unit, no price, nothing pending, items page in front.
// FEscrevendo covers the writes because clearing edtProduto fires linhaAlterada. FResultado is
// kept, so callers that are done with it clear it themselves.
void TfrmCadvenda::limparLinha()
{
    FEscrevendo = true;
    edtProduto->clear();
    edtQtd->setText(QStringLiteral("1"));
    edtPreco->setText(QStringLiteral("0,00"));
    edtTotalItem->setText(QStringLiteral("0,00"));
    FEscrevendo = false;
    FPendente = false;
    pilhaItens->setCurrentWidget(grdItens);
}

// Follows each change of the product text, typed or written by code. With FEscrevendo set it just
// brings the items page forward; otherwise it searches by description and shows the results.
void TfrmCadvenda::linhaAlterada(const QString &texto)
{
    if (abas->currentIndex() != 0)
        return;
    // Without a "*" the text carries no quantity, so one left from earlier typing goes back to 1.
    if (!texto.contains(QLatin1Char('*')) && !FEscrevendo)
        edtQtd->setText(QStringLiteral("1"));
    pilhaItens->setCurrentWidget(grdItens);
    if (FEscrevendo)
        return;
    // Changing the text undoes an earlier Enter, so the product settled before can't be posted
    // under the new text.
    FPendente = false;
    const TEntradaPedido e = LerEntrada(texto);
    if (texto.trimmed().isEmpty() || e.Busca.isEmpty()) {
        FResultado.clear();
        return;
    }
    static const QRegularExpression digitos(QStringLiteral("^[0-9]+$"));
    // A search made of digits alone waits for Enter, where EnterNaLinha looks it up as a code. A
    // bar code reader would otherwise cause a search for each digit.
    if (digitos.match(e.Busca).hasMatch())
        return;
    try {
        FResultado = FPedido.PesquisaDescricao(e.Busca, e.QuantidadeLida ? e.Quantidade : LerNumero(edtQtd->text(), Decimal(1, 0)));
        FDados.Conexao.commit();
    } catch (const std::exception &ex) {
        FResultado.clear();
        TLog::Erro(kLog, QStringLiteral("Pesquisa por descricao"), QString::fromUtf8(ex.what()));
    }
    mostrarPesquisa();
    pilhaItens->setCurrentWidget(grdPesquisa);
}

// Works out price and total for the current product. A quantity before the "*" wins over the
// quantity field and is copied into it; a mark without a readable quantity counts as 1. With 3
// units at 2,50 the total shows 7,50.
void TfrmCadvenda::mostrarPrecoDaLinha()
{
    const TProdutoPedido *p = produtoAtual();
    if (!p)
        return;
    try {
        const TEntradaPedido e = LerEntrada(edtProduto->text());
        Decimal q;
        if (e.TemMarca) {
            q = e.QuantidadeLida ? e.Quantidade : Decimal(1, 0);
            edtQtd->setText(q.normalized().toString().replace(QLatin1Char('.'), QLatin1Char(',')));
        } else {
            q = LerNumero(edtQtd->text(), Decimal(1, 0));
        }
        const Decimal preco = FPedido.PrecoParaQuantidade(*p, q);
        edtPreco->setText(duas(preco));
        edtTotalItem->setText(duas((q * preco).rounded(2, Decimal::Rounding::HalfEven)));
    } catch (const std::exception &) {
        TDialogo::Avisar(S("Atenção"), S("Não foi possível selecionar o produto!"));
    }
}

// Decides what Enter in the product field means. An empty line closes the sale, digits look up a
// code, and other text takes the highlighted search row. A product found leaves the line pending
// and moves on to the quantity; nothing is posted until the price is left.
void TfrmCadvenda::EnterNaLinha()
{
    if (abas->currentIndex() != 0) {
        TDialogo::Avisar(S("Atenção"), QStringLiteral("Click em Itens pra iniciar a inclusão!!!"));
        return;
    }
    const QString texto = edtProduto->text();
    if (texto.startsWith(QLatin1Char('*')))
        return;
    if (texto.trimmed().isEmpty()) {
        limparLinha();
        // While FSemResultado is set, Enter on an empty line repeats the warning instead of going
        // to Finalizar, so a failed lookup can't close the sale by accident.
        if (FSemResultado) {
            TDialogo::Avisar(S("Atenção"), S("PRODUTO NÃO ENCONTRADO"));
            FSemResultado = false;
            return;
        }
        Finalizar();
        return;
    }
    const TEntradaPedido e = LerEntrada(texto);
    static const QRegularExpression digitos(QStringLiteral("^[0-9]+$"));
    const QString prefixo = FPedido.Parametro(QStringLiteral("PREFIXO_BALANCA"));
    // All four conditions must hold. A plain code that begins with the prefix but has no "*" is
    // still looked up as a normal product.
    const bool etiqueta = !prefixo.isEmpty() && texto.startsWith(prefixo) && texto.length() >= 13 && e.TemMarca;
    try {
        if (etiqueta) {
            // This screen reads no scale label: such a line finds nothing.
            FResultado.clear();
        } else if (digitos.match(e.Busca).hasMatch()) {
            const auto p = FPedido.PesquisaCodigo(e.Busca, e.QuantidadeLida ? e.Quantidade : LerNumero(edtQtd->text(), Decimal(1, 0)));
            FDados.Conexao.commit();
            FResultado.clear();
            if (p)
                FResultado.push_back(*p);
            mostrarPesquisa();
        } else if (const TProdutoPedido *p = produtoAtual()) {
            // The line takes the chosen row's description after the quantity mark.
            const int marca = texto.indexOf(QLatin1Char('*'));
            // Without the flag, writing the description would fire linhaAlterada as if typed,
            // starting a new search and replacing the results that p points into. For "3*PAR" the
            // text becomes "3*" followed by the full description, so the quantity is kept.
            FEscrevendo = true;
            edtProduto->setText((marca >= 0 ? texto.left(marca + 1) : QString()) + p->Descricao);
            FEscrevendo = false;
            // A copy, because p points into the vector that the next line overwrites.
            const TProdutoPedido escolhido = *p;
            FResultado = {escolhido};
            mostrarPesquisa();
        } else {
            FResultado.clear();
        }
    } catch (const std::exception &ex) {
        falhou(ex);
        return;
    }
    if (FResultado.empty()) {
        FSemResultado = true;
        TDialogo::Avisar(S("Atenção"), S("PRODUTO NÃO ENCONTRADO"));
        limparLinha();
        FSemResultado = false;
        return;
    }
    pilhaItens->setCurrentWidget(grdItens);
    mostrarPrecoDaLinha();
    // From here LancarItem will act. The flag is set after the price is filled in and before the
    // focus moves on.
    FPendente = true;
    edtQtd->setFocus();
    edtQtd->selectAll();
}

// Posts the pending line as an item. Enter in the price field and loss of focus both lead here,
// and without a pending line the call does nothing.
void TfrmCadvenda::LancarItem()
{
    if (!FPendente)
        return;
    // Cleared before anything else: a message box or the setFocus at the end takes the focus from
    // the price field, which calls this method again through eventFilter and would post the item
    // twice.
    FPendente = false;
    const TProdutoPedido *p = produtoAtual();
    const Decimal q = LerNumero(edtQtd->text(), Decimal(1, 0));
    const Decimal preco = LerNumero(edtPreco->text(), Decimal());
    FPedido.Cab.Observacoes = memObs->toPlainText();
    FPedido.Cab.FkVendedor = cbVendedor->currentData().toInt();
    try {
        // p points into FResultado, so the results are cleared after the call. When LancaItem
        // answers false, the line stays as typed.
        if (FPedido.LancaItem(p, edtProduto->text(), q, preco, abas->currentIndex() == 0)) {
            limparLinha();
            FResultado.clear();
        }
    } catch (const EPedido &e) {
        if (e.Texto == u"Estoque Negativo!" || e.Texto == u"Estoque insuficiente!")
            limparLinha();
        falhou(e);
    } catch (const std::exception &e) {
        falhou(e);
    }
    mostrarItens();
    mostrarTotais();
    edtProduto->setFocus();
}

// Deletes the row selected in the items grid after a confirmation. Items and totals are both
// redrawn, since removing an item changes the sum.
void TfrmCadvenda::ExcluirItemAtual()
{
    const int r = grdItens->currentRow();
    if (r < 0 || !grdItens->item(r, 0))
        return;
    if (!TDialogo::Confirmar(S("Confirmação"), QStringLiteral("Deseja Excluir Produto?")))
        return;
    try {
        FPedido.ExcluirItem(grdItens->item(r, 0)->data(Qt::UserRole).toInt());
    } catch (const std::exception &e) {
        falhou(e);
    }
    mostrarItens();
    mostrarTotais();
}

// --- totals ---

void TfrmCadvenda::lerTotais(QLineEdit *c)
{
    // Leaving a field the clerk did not change leaves the totals as they are.
    if (!c->isModified())
        return;
    // editingFinished fires on Enter and again when the focus leaves, so the flag is cleared at
    // once and the second signal finds nothing to do.
    c->setModified(false);
    const Decimal v = LerNumero(c->text(), Decimal());
    if (c == edtPercDesc)
        FPedido.AlterarDescontoPercentual(v);
    else if (c == edtDesconto)
        FPedido.AlterarDescontoValor(v);
    else if (c == edtPercAcr)
        FPedido.AlterarAcrescimoPercentual(v);
    else if (c == edtAcrescimo)
        FPedido.AlterarAcrescimoValor(v);
    mostrarTotais();
}

// --- actions ---

void TfrmCadvenda::falhou(const std::exception &e)
{
    FDados.Conexao.rollback();
    if (const auto *p = dynamic_cast<const EPedido *>(&e))
        TDialogo::Erro(S("Atenção"), p->Texto);
    else
        TGanchoErro::AoFalhar(this, e);
}

// Notes and seller are copied into Cab here because the widgets don't update it while the clerk
// types. When FPedido.Gravar answers false the screen stays open on the product field.
void TfrmCadvenda::Gravar()
{
    FPedido.Cab.Observacoes = memObs->toPlainText();
    FPedido.Cab.FkVendedor = cbVendedor->currentData().toInt();
    try {
        if (!FPedido.Gravar()) {
            edtProduto->setFocus();
            return;
        }
    } catch (const std::exception &e) {
        falhou(e);
        return;
    }
    // Set before the dialog ends, so a close event on the way out is accepted without asking
    // whether to leave.
    FSaindo = true;
    accept();
}

// Closes the sale in three stages: FPedido prepares it, OnFechamento runs the payment and says
// whether it was completed, and FPedido then moves on or takes note that it wasn't.
void TfrmCadvenda::Finalizar()
{
    // A hidden button switches the action off for F3 and for Enter on an empty line too.
    // isVisibleTo looks at the button relative to this dialog, so it doesn't depend on the dialog
    // being on screen.
    if (!cxFinalizar->isVisibleTo(this))
        return;
    FPedido.Cab.Observacoes = memObs->toPlainText();
    FPedido.Cab.FkVendedor = cbVendedor->currentData().toInt();
    try {
        if (!FPedido.PrepararFinalizacao())
            return;
    } catch (const std::exception &e) {
        mostrarCabecalho();
        mostrarItens();
        falhou(e);
        return;
    }
    bool finalizou = false;
    try {
        finalizou = OnFechamento && OnFechamento(FDados, FPedido.Venda(), this);
    } catch (const std::exception &e) {
        FDados.tela = TelaPedido();
        falhou(e);
    }
    // The payment screen may have put its own name in the shared marker, so this screen claims it
    // again whatever the outcome.
    FDados.tela = TelaPedido();
    try {
        if (finalizou) {
            // On a cash terminal the screen stays open with the next sale. Elsewhere the order is
            // recorded, the clerk is told, and the dialog closes, which needs its own commit
            // because that path returns before the common one.
            if (FDados.TerminalCaixa) {
                FPedido.ProximaVenda();
            } else {
                FPedido.GravaVenda();
                TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Venda Gravada com Sucesso!!"));
                FPedido.ProximaVenda();
                FDados.Conexao.commit();
                FSaindo = true;
                accept();
                return;
            }
        } else {
            FPedido.FechamentoNaoFinalizado();
        }
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        falhou(e);
    }
    // FPedido may now hold another sale, so header and items are drawn afresh.
    mostrarCabecalho();
    mostrarItens();
    edtProduto->setFocus();
}

void TfrmCadvenda::Produtos()
{
    if (!OnNovoProduto)
        return;
    // The product screen may change the shared marker, so the value is saved and put back once the
    // hook returns.
    const QString tela = FDados.tela;
    OnNovoProduto(FDados, this);
    FDados.tela = tela;
}

void TfrmCadvenda::Pessoas()
{
    if (!OnNovaPessoa)
        return;
    cxPessoas->setEnabled(false);
    const QString tela = FDados.tela;
    OnNovaPessoa(FDados, this);
    FDados.tela = tela;
    cxPessoas->setEnabled(true);
}

// The one place that asks before leaving. ESC, the window's close button and the footer button all
// arrive here, the last two through closeEvent.
void TfrmCadvenda::Sair()
{
    if (!TDialogo::Confirmar(S("Confirmação"), S("Deseja Sair da Tela?")))
        return;
    try {
        // An error while FPedido lets go of the order is shown but doesn't hold the clerk on the
        // screen.
        FPedido.Sair();
    } catch (const std::exception &e) {
        falhou(e);
    }
    FSaindo = true;
    // Calls the base class by name, because reject() of this class leads back to Sair and would
    // ask again without end.
    QDialog::reject();
}

void TfrmCadvenda::reject() { Sair(); }

// Until leaving has been settled the close request is refused and turned into the question in
// Sair. If the clerk says no, the window simply stays open.
void TfrmCadvenda::closeEvent(QCloseEvent *e)
{
    if (FSaindo) {
        e->accept();
        return;
    }
    e->ignore();
    Sair();
}

void TfrmCadvenda::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: Sair(); return;
    case Qt::Key_Delete: ExcluirItemAtual(); return;
    case Qt::Key_F2: Gravar(); return;
    case Qt::Key_F3: Finalizar(); return;
    case Qt::Key_F6:
    case Qt::Key_F8: Produtos(); return;
    case Qt::Key_F7:
    case Qt::Key_F9: Pessoas(); return;
    case Qt::Key_F11:
    case Qt::Key_F12: edtProduto->setFocus(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// Sees focus and keys of the entry fields before they do. Losing focus settles the customer or
// posts the pending item, and Enter leads from customer to product, quantity, price and back to
// product. Returning true keeps the key from the field.
bool TfrmCadvenda::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusOut) {
        // With the mouse over the list the clerk is picking a customer there, and the double-click
        // handler settles the choice.
        if (o == edtCliente && !lstClientes->underMouse())
            sairDoCliente();
        else if (o == edtPreco && FPendente)
            LancarItem();
    }
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    const int tecla = k->key();
    // Function keys and ESC go straight to the dialog's shortcuts and stop here, so the field
    // can't react to them as well, as a combo box does to F4.
    if ((tecla >= Qt::Key_F1 && tecla <= Qt::Key_F12) || tecla == Qt::Key_Escape) {
        keyPressEvent(k);
        return true;
    }
    const bool enter = tecla == Qt::Key_Return || tecla == Qt::Key_Enter;
    if (o == edtCliente) {
        if (lstClientes->isVisible() && (tecla == Qt::Key_Up || tecla == Qt::Key_Down)) {
            lstClientes->setCurrentRow(std::clamp(lstClientes->currentRow() + (tecla == Qt::Key_Down ? 1 : -1), 0, lstClientes->count() - 1));
            return true;
        }
        // Enter writes the highlighted name and moves the focus, and it's the loss of focus that
        // then calls sairDoCliente. A new name without matches holds the clerk here, while a blank
        // one may pass.
        if (enter) {
            if (lstClientes->isVisible() && lstClientes->currentRow() >= 0)
                edtCliente->setText(FClientes[lstClientes->currentRow()].Razao);
            else if (FClientes.empty() && edtCliente->text() != vpessoa && !edtCliente->text().trimmed().isEmpty()) {
                TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Escolha o Cliente"));
                return true;
            }
            edtProduto->setFocus();
            return true;
        }
    } else if (o == edtProduto) {
        if (tecla == Qt::Key_Up || tecla == Qt::Key_Down) {
            // The arrows move the grid that is in front, search results or items, and the focus
            // stays in the product field. clamp stops at the first and last row, and the row count
            // is tested because an empty grid would give it an upper limit of -1.
            QTableWidget *g = pilhaItens->currentWidget() == grdPesquisa ? grdPesquisa : grdItens;
            if (g->rowCount() > 0)
                g->selectRow(std::clamp(g->currentRow() + (tecla == Qt::Key_Down ? 1 : -1), 0, g->rowCount() - 1));
            return true;
        }
        if (enter) {
            EnterNaLinha();
            return true;
        }
        // Delete removes an order item only while the product text is empty; with text present it
        // edits the text as usual.
        if (tecla == Qt::Key_Delete && edtProduto->text().isEmpty()) {
            ExcluirItemAtual();
            return true;
        }
        // A line that starts with "*" takes only the digits 1 to 9.
        if (edtProduto->text().startsWith(QLatin1Char('*')) && !k->text().isEmpty() && k->text().at(0).isPrint()) {
            const QChar c = k->text().at(0);
            if (!(c >= QLatin1Char('1') && c <= QLatin1Char('9')))
                return true;
        }
    } else if (o == edtQtd && enter) {
        edtPreco->setFocus();
        edtPreco->selectAll();
        return true;
    } else if (o == edtPreco && enter) {
        // LancarItem moves the focus back to the product field; the focus loss that follows finds
        // FPendente already cleared and posts nothing more.
        LancarItem();
        return true;
    } else if (o == grdItens && tecla == Qt::Key_Delete) {
        ExcluirItemAtual();
        return true;
    } else if (o == cbVendedor && enter) {
        FPedido.Cab.FkVendedor = cbVendedor->currentData().toInt();
        edtProduto->setFocus();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

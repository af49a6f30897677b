#include "sales/quotes/ui/CadOrcamento.h"

#include "core/data/Dados.h"
#include "sales/quotes/DocumentosOrcamento.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace orcamento;
using db::Decimal;

std::function<void(TDados &, int, QWidget *)> TfrmCadOrcamento::OnAbrirProduto;
std::function<void(TDados &, QWidget *)> TfrmCadOrcamento::OnNovaPessoa;
std::function<bool(TDados &)> TfrmCadOrcamento::PodeProdutos;
std::function<bool(TDados &)> TfrmCadOrcamento::PodePessoas;

namespace {

const QString kUFs = QStringLiteral("AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO");
enum { cCod, cDescricao, cQtd, cUn, cPreco, cTotal, cGrade, cColunas };

QString valorTela(const Decimal &v) { return Moeda(v); }

// A typed amount in the Brazilian way ("1.234,50", "10"); nullopt when not a number.
std::optional<Decimal> lerValor(const QString &texto)
{
    QString t = texto.trimmed();
    if (t.isEmpty())
        return Decimal(0, 2);
    if (t.contains(QLatin1Char(',')))
        t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return Decimal::parse(t);
}

QLineEdit *campo(QWidget *pai, int maximo, const QString &nome)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    if (maximo > 0)
        e->setMaxLength(maximo);
    e->setMinimumHeight(27);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CED4DA; border-radius: 5px; padding: 2px 6px; background: white; }"
                                    "QLineEdit:focus { border: 1px solid #0D6EFD; border-bottom: 2px solid #0D6EFD; }"
                                    "QLineEdit:disabled { background: #E9ECEF; }"));
    return e;
}

QLabel *rotulo(QWidget *pai, const QString &texto)
{
    auto *l = new QLabel(texto, pai);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(11);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #6C757D; background: transparent;"));
    return l;
}

} // namespace

TfrmCadOrcamento::TfrmCadOrcamento(TDados &dados, TModo modo, int codigo, QWidget *parent)
    : QDialog(parent), FDados(dados), FOrc(dados), FModo(modo)
{
    // the text the exception diagnostics report as the form under construction
    FDados.tela = QStringLiteral("Lançamento de Orçamento");
    try {
        setObjectName(QStringLiteral("TfrmCadOrcamento"));
        setWindowTitle(QStringLiteral("Lançamento de Orçamento"));
        SomenteLeitura = modo == TModo::Visualizar;
        montar();
        if (modo == TModo::Novo) {
            FOrc.Novo();
            vpessoa.clear();
        } else {
            FOrc.Abrir(codigo);
            vpessoa = FOrc.Cabecalho().NomeCliente;
        }
        mostrarCabecalho();
        mostrarItens();
        FDados.tela.clear();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Orcamento"), QStringLiteral("montagem do Lançamento de Orçamento"), QString::fromUtf8(e.what()));
        FDados.tela.clear();
        throw;
    }
}

void TfrmCadOrcamento::montar()
{
    setStyleSheet(QStringLiteral("TfrmCadOrcamento { background: #F4F6F9; }"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    // header band with the number, the date and the state pill
    TCabecalhoBS *cab = CriarCabecalhoBS(this, QStringLiteral("Lançamento de Orçamento"),
                                         QStringLiteral("Informe o cliente, lance os itens e finalize para fechar a proposta. F2 grava sem "
                                                        "encerrar; F3 finaliza o orçamento."));
    // the number, the date and the pill at the right of the header band
    auto *faixa = new TPainelBS(this);
    faixa->PorCorFundo(cab->CorFundo());
    auto *hf = new QHBoxLayout(faixa);
    hf->setContentsMargins(0, 0, 14, 0);
    hf->addWidget(cab, 1);
    auto par = [&](const QString &titulo, QLabel *&valor) {
        auto *box = new QVBoxLayout;
        box->setSpacing(0);
        QLabel *t = rotulo(faixa, titulo);
        t->setAlignment(Qt::AlignRight);
        valor = new QLabel(faixa);
        QFont f(QStringLiteral("Segoe UI"), 11);
        f.setBold(true);
        valor->setFont(f);
        valor->setAlignment(Qt::AlignRight);
        box->addStretch();
        box->addWidget(t);
        box->addWidget(valor);
        box->addStretch();
        hf->addLayout(box);
        hf->addSpacing(18);
    };
    par(QStringLiteral("Orçamento"), lbCodigo);
    par(QStringLiteral("Data"), lbData);
    lbPastilha = new QLabel(faixa);
    lbPastilha->setObjectName(QStringLiteral("FPastilha"));
    lbPastilha->setFixedSize(116, 24);
    lbPastilha->setAlignment(Qt::AlignCenter);
    hf->addWidget(lbPastilha);
    v->addWidget(faixa);

    // customer card
    FCartaoCliente = new TPainelBS(this);
    FCartaoCliente->setObjectName(QStringLiteral("FCartaoCliente"));
    FCartaoCliente->ComoCartao(BS_FUNDO);
    FCartaoCliente->PorRaio(8);
    FCartaoCliente->setMinimumHeight(3 * 50 + 20);
    edtCliente = campo(FCartaoCliente, 50, QStringLiteral("edtCliente"));
    edtCnpj = campo(FCartaoCliente, 20, QStringLiteral("edtCnpj"));
    edtFone = campo(FCartaoCliente, 13, QStringLiteral("edtFone"));
    edtCelular = campo(FCartaoCliente, 13, QStringLiteral("edtCelular"));
    edtEndereco = campo(FCartaoCliente, 50, QStringLiteral("edtEndereco"));
    edtNumero = campo(FCartaoCliente, 10, QStringLiteral("edtNumero"));
    edtBairro = campo(FCartaoCliente, 35, QStringLiteral("edtBairro"));
    edtCep = campo(FCartaoCliente, 8, QStringLiteral("edtCep"));
    edtCidade = campo(FCartaoCliente, 35, QStringLiteral("edtCidade"));
    cbUF = new QComboBox(FCartaoCliente);
    cbUF->setObjectName(QStringLiteral("FCbUF"));
    cbUF->addItem(QString());
    cbUF->addItems(kUFs.split(QLatin1Char(' ')));
    cbVendedor = new QComboBox(FCartaoCliente);
    cbVendedor->setObjectName(QStringLiteral("FCbVendedor"));
    edtFormaPagamento = campo(FCartaoCliente, 60, QStringLiteral("edtFormaPagamento"));
    edtValidade = campo(FCartaoCliente, 4, QStringLiteral("edtValidade"));
    edtValidade->setValidator(new QIntValidator(0, 9999, edtValidade));
    const struct {
        int linha, coluna, vao;
        const char *legenda;
        QWidget *campo;
    } grade[] = {
        {0, 0, 8, "Razão Social ou CNPJ", edtCliente}, {0, 8, 3, "CPF/CNPJ", edtCnpj}, {0, 11, 2, "Fone Fixo", edtFone},
        {0, 13, 3, "WhatsApp", edtCelular}, {1, 0, 5, "Endereço", edtEndereco}, {1, 5, 1, "Número", edtNumero},
        {1, 6, 3, "Bairro", edtBairro}, {1, 9, 2, "CEP", edtCep}, {1, 11, 3, "Cidade", edtCidade},
        {1, 14, 2, "UF", cbUF}, {2, 0, 4, "Vendedor", cbVendedor}, {2, 4, 10, "Forma de Pagamento", edtFormaPagamento},
        {2, 14, 2, "Validade (dias)", edtValidade},
    };
    QWidget *anterior = nullptr;
    for (const auto &g : grade) {
        FCamposCliente.emplace_back(rotulo(FCartaoCliente, QString::fromUtf8(g.legenda)), g.campo);
        FPosicoes.push_back({g.linha, g.coluna, g.vao});
        if (anterior)
            setTabOrder(anterior, g.campo);
        anterior = g.campo;
    }
    for (const auto &v2 : FOrc.ListarVendedores())
        cbVendedor->addItem(v2.Nome, v2.Codigo);
    // the customer list opens under the customer field
    lstClientes = new QListWidget(this);
    lstClientes->setObjectName(QStringLiteral("lstClientes"));
    lstClientes->setFocusPolicy(Qt::NoFocus);
    lstClientes->hide();
    connect(edtCliente, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtCliente->cursorPosition();
        edtCliente->setText(t.toUpper());
        edtCliente->setCursorPosition(pos);
        filtrarClientes(t);
    });
    connect(lstClientes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) {
        const int r = lstClientes->currentRow();
        if (r >= 0 && r < int(FClientes.size()))
            edtCliente->setText(FClientes[r].Razao);
        SairCliente();
        edtCnpj->setFocus();
    });
    edtCliente->installEventFilter(this);
    v->addWidget(FCartaoCliente);

    // items card: tabs "Itens" / "Observações", the search, the barcode line and the totals
    auto *cartaoItens = new TPainelBS(this);
    cartaoItens->setObjectName(QStringLiteral("FCartaoItens"));
    cartaoItens->ComoCartao(BS_FUNDO);
    cartaoItens->PorRaio(8);
    auto *vi = new QVBoxLayout(cartaoItens);
    vi->setContentsMargins(12, 10, 12, 10);
    auto *abas = new QTabWidget(cartaoItens);
    abas->setObjectName(QStringLiteral("FAbas"));
    auto *pgItens = new QWidget(abas);
    auto *vp = new QVBoxLayout(pgItens);
    vp->setContentsMargins(0, 6, 0, 0);
    auto *linhaPesquisa = new QHBoxLayout;
    linhaPesquisa->addWidget(rotulo(pgItens, QStringLiteral("Pesquisar por Código ou Descrição")));
    edtPesquisa = campo(pgItens, 100, QStringLiteral("edtPesquisa"));
    edtPesquisa->setPlaceholderText(QStringLiteral("Código ou parte da descrição; Enter lança o produto"));
    linhaPesquisa->addWidget(edtPesquisa, 1);
    vp->addLayout(linhaPesquisa);
    lstProdutos = new QListWidget(this);
    lstProdutos->setObjectName(QStringLiteral("lstProdutos"));
    lstProdutos->setFocusPolicy(Qt::NoFocus);
    lstProdutos->hide();
    connect(edtPesquisa, &QLineEdit::textEdited, this, [this](const QString &t) { filtrarProdutos(t); });
    connect(lstProdutos, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) { AdicionarProdutoPesquisado(); });
    edtPesquisa->installEventFilter(this);
    grdItens = new QTableWidget(0, cColunas, pgItens);
    grdItens->setObjectName(QStringLiteral("DBGridEh1"));
    grdItens->setHorizontalHeaderLabels({QStringLiteral("Cód."), QStringLiteral("Descrição"), QStringLiteral("Quant."), QStringLiteral("Un."),
                                         QStringLiteral("Preço"), QStringLiteral("Total"), QStringLiteral("Grade")});
    grdItens->setToolTip(QStringLiteral("Dê Duplo Click para Alterar os Dados Produto"));
    grdItens->verticalHeader()->hide();
    grdItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItens->setSelectionMode(QAbstractItemView::SingleSelection);
    grdItens->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    const int larguras[cColunas] = {70, 500, 80, 50, 90, 100, 160};
    for (int c = 0; c < cColunas; ++c)
        grdItens->setColumnWidth(c, larguras[c]);
    grdItens->horizontalHeader()->setSectionResizeMode(cDescricao, QHeaderView::Stretch);
    grdItens->setStyleSheet(QStringLiteral("QTableWidget { color: #212529; background: white; }"));
    grdItens->installEventFilter(this);
    connect(grdItens, &QTableWidget::cellChanged, this, &TfrmCadOrcamento::itemEditado);
    connect(grdItens, &QTableWidget::cellDoubleClicked, this, [this](int, int coluna) {
        if (coluna != cQtd && coluna != cPreco)
            abrirProdutoDoItem();
    });
    vp->addWidget(grdItens, 1);
    auto *linhaBarras = new QHBoxLayout;
    linhaBarras->addWidget(rotulo(pgItens, QStringLiteral("F11 · Código de barras")));
    edtCodigoBarras = campo(pgItens, 40, QStringLiteral("edtCodigoBarras"));
    edtCodigoBarras->setFixedWidth(300);
    edtCodigoBarras->setPlaceholderText(QStringLiteral("quantidade*código ou só o código"));
    connect(edtCodigoBarras, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtCodigoBarras->cursorPosition();
        edtCodigoBarras->setText(t.toUpper());
        edtCodigoBarras->setCursorPosition(pos);
    });
    edtCodigoBarras->installEventFilter(this);
    linhaBarras->addWidget(edtCodigoBarras);
    linhaBarras->addWidget(rotulo(pgItens, QStringLiteral("Tecle DEL na grade para excluir o item selecionado · duplo clique abre o cadastro do "
                                                          "produto")),
                           1);
    vp->addLayout(linhaBarras);
    abas->addTab(pgItens, QStringLiteral("Itens"));
    memObs = new QPlainTextEdit(abas);
    memObs->setObjectName(QStringLiteral("memObs"));
    abas->addTab(memObs, QStringLiteral("Observações"));
    vi->addWidget(abas, 1);

    // totals line
    auto *totais = new QHBoxLayout;
    totais->addWidget(rotulo(cartaoItens, QStringLiteral("Subtotal")));
    lbSubtotal = new QLabel(cartaoItens);
    lbSubtotal->setObjectName(QStringLiteral("lbSubtotal"));
    lbSubtotal->setMinimumWidth(90);
    totais->addWidget(lbSubtotal);
    totais->addSpacing(16);
    totais->addWidget(rotulo(cartaoItens, QStringLiteral("Desconto %")));
    edtPercentual = campo(cartaoItens, 10, QStringLiteral("edtPercentual"));
    edtPercentual->setFixedWidth(80);
    totais->addWidget(edtPercentual);
    totais->addWidget(rotulo(cartaoItens, QStringLiteral("R$")));
    edtDesconto = campo(cartaoItens, 14, QStringLiteral("edtDesconto"));
    edtDesconto->setFixedWidth(100);
    totais->addWidget(edtDesconto);
    totais->addStretch();
    QLabel *tt = new QLabel(QStringLiteral("TOTAL"), cartaoItens);
    QFont fb(QStringLiteral("Segoe UI"), 13);
    fb.setBold(true);
    tt->setFont(fb);
    tt->setStyleSheet(QStringLiteral("color: #198754;"));
    totais->addWidget(tt);
    lbTotal = new QLabel(cartaoItens);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    lbTotal->setFont(fb);
    lbTotal->setStyleSheet(QStringLiteral("color: #198754;"));
    totais->addWidget(lbTotal);
    vi->addLayout(totais);
    connect(edtPercentual, &QLineEdit::editingFinished, this, &TfrmCadOrcamento::SairDescontoPercentual);
    connect(edtDesconto, &QLineEdit::editingFinished, this, &TfrmCadOrcamento::SairDescontoValor);
    v->addWidget(cartaoItens, 1);

    // footer
    TPainelBS *rodape = CriarRodapeBS(this);
    cxGravar = BotaoNoRodape(rodape, QStringLiteral("F2 · Gravar"), QStringLiteral("Grava o orçamento sem encerrar"), ebSucesso, [this] { Gravar(); });
    cxFinalizar = BotaoNoRodape(rodape, QStringLiteral("F3 · Finalizar"), QStringLiteral("Fecha o orçamento e rateia o desconto entre os itens"),
                                ebPrimario, [this] { Finalizar(); });
    cxProdutos = BotaoNoRodape(rodape, QStringLiteral("F8 · Produtos"), QStringLiteral("Abre o cadastro de produtos"), ebTeal, [this] { Produtos(); });
    cxPessoas = BotaoNoRodape(rodape, QStringLiteral("F9 · Pessoas"), QStringLiteral("Abre o cadastro de pessoas"), ebRoxo, [this] { Pessoas(); });
    cxPessoas->PorCor(cbIndigo);
    cxSair = BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { Sair(); });
    cxGravar->setObjectName(QStringLiteral("cxGravar"));
    cxFinalizar->setObjectName(QStringLiteral("cxFinalizar"));
    cxProdutos->setObjectName(QStringLiteral("cxProdutos"));
    cxPessoas->setObjectName(QStringLiteral("cxPessoas"));
    cxSair->setObjectName(QStringLiteral("cxSair"));
    v->addWidget(rodape);

    const bool podeProdutos = PodeProdutos ? PodeProdutos(FDados) : bool(OnAbrirProduto);
    const bool podePessoas = PodePessoas ? PodePessoas(FDados) : bool(OnNovaPessoa);
    cxProdutos->setVisible(podeProdutos && !SomenteLeitura);
    cxPessoas->setVisible(podePessoas && !SomenteLeitura);
    if (SomenteLeitura) {
        cxGravar->setEnabled(false);
        cxFinalizar->setEnabled(false);
        FCartaoCliente->setEnabled(false);
        edtPesquisa->setEnabled(false);
        edtCodigoBarras->setEnabled(false);
        edtPercentual->setEnabled(false);
        edtDesconto->setEnabled(false);
        memObs->setReadOnly(true);
        grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    resize(1240, 760);
}

void TfrmCadOrcamento::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    disporCliente();
}

void TfrmCadOrcamento::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    disporCliente();
    if (!SomenteLeitura)
        edtCliente->setFocus();
}

void TfrmCadOrcamento::disporCliente()
{
    // 16 columns; the caption above its field, rows 50 pixels apart
    const int coluna = std::max(40, (FCartaoCliente->width() - 36) / 16);
    for (size_t i = 0; i < FCamposCliente.size(); ++i) {
        const auto &[linha, col, vao] = FPosicoes[i];
        const int x = col * coluna + 18, y = linha * 50 + 8;
        FCamposCliente[i].first->setGeometry(x, y, vao * coluna - 8, 16);
        FCamposCliente[i].second->setGeometry(x, y + 17, vao * coluna - 8, 28);
    }
}

void TfrmCadOrcamento::pintarPastilha()
{
    const QString s = FOrc.Cabecalho().Situacao;
    const QString cor = s == u"A" ? QStringLiteral("#0D6EFD")
        : s == u"F"               ? QStringLiteral("#198754")
        : s == u"C"               ? QStringLiteral("#DC3545")
        : s == u"I"               ? QStringLiteral("#9553DB")
                                  : QStringLiteral("#6C757D");
    lbPastilha->setText(NomeDaSituacao(s));
    lbPastilha->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 12px; font-weight: bold;").arg(cor));
}

void TfrmCadOrcamento::mostrarCabecalho()
{
    FMostrando = true;
    const TCabecalhoOrcamento &c = FOrc.Cabecalho();
    lbCodigo->setText(QString::number(c.Codigo));
    lbData->setText(c.Data.toString(QStringLiteral("dd/MM/yyyy")));
    edtCliente->setText(c.NomeCliente);
    edtCnpj->setText(c.Cnpj);
    edtFone->setText(c.Telefone);
    edtCelular->setText(c.Celular);
    edtEndereco->setText(c.Endereco);
    edtNumero->setText(c.Numero);
    edtBairro->setText(c.Bairro);
    edtCep->setText(c.Cep);
    edtCidade->setText(c.Cidade);
    cbUF->setCurrentIndex(std::max(0, cbUF->findText(c.UF.trimmed().toUpper())));
    const int iv = cbVendedor->findData(c.Vendedor);
    cbVendedor->setCurrentIndex(iv);
    edtFormaPagamento->setText(c.FormaPagamento);
    edtValidade->setText(c.Validade > 0 ? QString::number(c.Validade) : QString());
    memObs->setPlainText(c.Obs);
    mostrarTotais();
    pintarPastilha();
    FMostrando = false;
}

void TfrmCadOrcamento::mostrarTotais()
{
    const TCabecalhoOrcamento &c = FOrc.Cabecalho();
    lbSubtotal->setText(valorTela(c.Subtotal));
    edtPercentual->setText(Valor2(c.Percentual));
    edtDesconto->setText(Valor2(c.Desconto));
    lbTotal->setText(valorTela(c.Total));
}

void TfrmCadOrcamento::mostrarItens()
{
    FMostrando = true;
    const int atual = grdItens->currentRow();
    grdItens->setRowCount(0);
    const auto &itens = FOrc.Itens();
    grdItens->setRowCount(int(itens.size()));
    for (int r = 0; r < int(itens.size()); ++r) {
        const TItemOrcamento &i = itens[r];
        auto celula = [&](int col, const QString &t, bool editavel, Qt::Alignment al = Qt::AlignLeft | Qt::AlignVCenter) {
            auto *it = new QTableWidgetItem(t);
            it->setTextAlignment(al);
            if (!editavel || SomenteLeitura)
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            it->setData(Qt::UserRole, i.Codigo);
            grdItens->setItem(r, col, it);
        };
        const Qt::Alignment dir = Qt::AlignRight | Qt::AlignVCenter;
        celula(cCod, QString::number(i.Produto), false);
        celula(cDescricao, i.Descricao, true);
        celula(cQtd, QtdTexto(i.Qtd), true, dir);
        celula(cUn, i.Unidade, false);
        celula(cPreco, Valor2(i.Preco), true, dir);
        celula(cTotal, Moeda(i.Total), false, dir);
        celula(cGrade, QString(), false);
    }
    if (!itens.empty())
        grdItens->selectRow(atual >= 0 && atual < int(itens.size()) ? atual : int(itens.size()) - 1);
    FMostrando = false;
}

void TfrmCadOrcamento::lerCabecalho()
{
    TCabecalhoOrcamento c = FOrc.Cabecalho();
    c.NomeCliente = edtCliente->text().trimmed().toUpper();
    c.Cnpj = edtCnpj->text().trimmed();
    c.Telefone = edtFone->text().trimmed();
    c.Celular = edtCelular->text().trimmed();
    c.Endereco = edtEndereco->text().trimmed();
    c.Numero = edtNumero->text().trimmed();
    c.Bairro = edtBairro->text().trimmed();
    c.Cep = edtCep->text().trimmed();
    c.Cidade = edtCidade->text().trimmed();
    c.UF = cbUF->currentText();
    c.Vendedor = cbVendedor->currentIndex() >= 0 ? cbVendedor->currentData().toInt() : 0;
    c.FormaPagamento = edtFormaPagamento->text().trimmed();
    c.Validade = edtValidade->text().trimmed().toInt();
    c.Obs = memObs->toPlainText();
    FOrc.DefinirCabecalho(c);
}

bool TfrmCadOrcamento::executar(const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (const EOrcamento &e) {
        TDialogo::Avisar(e.Titulo(), e.Mensagem());
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Orcamento"), QStringLiteral("lançamento de orçamento"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    return false;
}

bool TfrmCadOrcamento::guardarCabecalho()
{
    if (SomenteLeitura)
        return false;
    return executar([this] {
        lerCabecalho();
        FOrc.GravarCabecalho();
    });
}

void TfrmCadOrcamento::filtrarClientes(const QString &texto)
{
    if (SomenteLeitura)
        return;
    if (texto.trimmed() == vpessoa.trimmed()) {
        lstClientes->hide();
        return;
    }
    FClientes = FOrc.ListarClientes(texto);
    FDados.Conexao.commit();
    lstClientes->clear();
    for (const TClienteOrcamento &c : FClientes)
        lstClientes->addItem(c.Razao + (c.Cnpj.isEmpty() ? QString() : QStringLiteral("   ·   ") + c.Cnpj));
    if (FClientes.empty()) {
        lstClientes->hide();
        return;
    }
    const QPoint p = edtCliente->mapTo(this, QPoint(0, edtCliente->height()));
    lstClientes->setGeometry(p.x(), p.y() + 2, edtCliente->width(), 150);
    lstClientes->setCurrentRow(0);
    lstClientes->show();
    lstClientes->raise();
}

void TfrmCadOrcamento::SairCliente()
{
    if (SomenteLeitura)
        return;
    const QString texto = edtCliente->text().trimmed().toUpper();
    if (texto != vpessoa.trimmed()) {
        lerCabecalho();
        if (texto.isEmpty()) {
            FOrc.TomarCliente(nullptr);
        } else if (lstClientes->isVisible() && !FClientes.empty()) {
            const int r = std::max(0, lstClientes->currentRow());
            FOrc.TomarCliente(&FClientes[std::min<int>(r, int(FClientes.size()) - 1)]);
        }
        vpessoa = FOrc.Cabecalho().NomeCliente;
        mostrarCabecalho();
    }
    lstClientes->hide();
}

void TfrmCadOrcamento::filtrarProdutos(const QString &texto)
{
    if (texto.trimmed().isEmpty()) {
        lstProdutos->hide();
        return;
    }
    FProdutos = FOrc.ListarProdutos(texto);
    FDados.Conexao.commit();
    lstProdutos->clear();
    for (const TProdutoOrcamento &p : FProdutos)
        lstProdutos->addItem(QStringLiteral("%1   %2   Qtd. %3   R$ %4").arg(p.Codigo).arg(p.Descricao, QtdTexto(p.QtdAtual), Moeda(p.PrVenda)));
    if (FProdutos.empty()) {
        lstProdutos->hide();
        return;
    }
    const QPoint p = edtPesquisa->mapTo(this, QPoint(0, edtPesquisa->height()));
    lstProdutos->setGeometry(p.x(), p.y() + 2, edtPesquisa->width(), 200);
    lstProdutos->setCurrentRow(0);
    lstProdutos->show();
    lstProdutos->raise();
}

void TfrmCadOrcamento::AdicionarProdutoPesquisado()
{
    if (SomenteLeitura)
        return;
    if (FProdutos.empty() || !lstProdutos->isVisible()) {
        filtrarProdutos(edtPesquisa->text());
        if (FProdutos.empty()) {
            if (!edtPesquisa->text().trimmed().isEmpty())
                TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum produto com esse código ou descrição."));
            return;
        }
    }
    const int r = std::clamp(lstProdutos->currentRow(), 0, int(FProdutos.size()) - 1);
    const int produto = FProdutos[r].Codigo;
    if (!guardarCabecalho())
        return;
    if (executar([&] {
            TItemOrcamento i = FOrc.NovoItem(produto);
            FOrc.GravarItem(i);
        })) {
        edtPesquisa->clear();
        lstProdutos->hide();
        FProdutos.clear();
        mostrarItens();
        mostrarTotais();
    }
}

void TfrmCadOrcamento::LinhaCodigoBarras()
{
    if (SomenteLeitura)
        return;
    const QString texto = edtCodigoBarras->text().trimmed();
    if (!guardarCabecalho())
        return;
    if (texto.isEmpty()) {
        edtPercentual->setFocus();
        return;
    }
    executar([&] { FOrc.AdicionarPorCodigoBarras(texto); });
    edtCodigoBarras->clear();
    edtCodigoBarras->setFocus();
    mostrarItens();
    mostrarTotais();
}

void TfrmCadOrcamento::itemEditado(int linha, int coluna)
{
    if (FMostrando || SomenteLeitura || linha < 0 || linha >= int(FOrc.Itens().size()))
        return;
    TItemOrcamento item = FOrc.Itens()[linha];
    const QString texto = grdItens->item(linha, coluna) ? grdItens->item(linha, coluna)->text() : QString();
    bool ok = true;
    if (coluna == cQtd || coluna == cPreco) {
        QString t = texto.trimmed();
        if (t.contains(QLatin1Char(',')))
            t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        const auto v = Decimal::parse(t);
        if (!v) {
            TDialogo::Avisar(QStringLiteral("Atenção"), coluna == cQtd ? QStringLiteral("Quantidade Inválida!") : QStringLiteral("Valor Inválido!"));
            ok = false;
        } else if (coluna == cQtd) {
            item.Qtd = *v;   // a new quantity keeps the item's price
        } else {
            item.Preco = *v;
        }
    } else if (coluna == cDescricao) {
        item.Descricao = texto;
    }
    if (ok)
        executar([&] { FOrc.GravarItem(item); });
    mostrarItens();
    mostrarTotais();
}

void TfrmCadOrcamento::ExcluirItemAtual()
{
    const int r = grdItens->currentRow();
    if (SomenteLeitura || r < 0 || r >= int(FOrc.Itens().size()))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Excluir Produto?")))
        return;
    const int codigo = FOrc.Itens()[r].Codigo;
    executar([&] { FOrc.ExcluirItem(codigo); });
    mostrarItens();
    mostrarTotais();
}

void TfrmCadOrcamento::SairDescontoPercentual()
{
    if (FMostrando || SomenteLeitura)
        return;
    const auto v = lerValor(edtPercentual->text());
    if (!v)
        return mostrarTotais();
    if (v->rounded(2) == FOrc.Cabecalho().Percentual)
        return;   // left without a change: the money typed stays as it is
    lerCabecalho();
    FOrc.AplicarPercentual(*v);
    mostrarTotais();
}

void TfrmCadOrcamento::SairDescontoValor()
{
    if (FMostrando || SomenteLeitura)
        return;
    const auto v = lerValor(edtDesconto->text());
    if (!v)
        return mostrarTotais();
    if (v->rounded(2) == FOrc.Cabecalho().Desconto)
        return;   // left without a change: the percentage typed stays as it is
    lerCabecalho();
    FOrc.AplicarDesconto(*v);
    mostrarTotais();
}

void TfrmCadOrcamento::Gravar()
{
    if (SomenteLeitura || !cxGravar->isEnabled() || !cxGravar->isVisible())
        return;
    SairDescontoPercentual();
    lerCabecalho();
    cxGravar->setEnabled(false);
    const bool ok = executar([this] { FOrc.Gravar(); });
    cxGravar->setEnabled(true);
    mostrarCabecalho();
    mostrarItens();
    if (ok)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Orçamento Salvo com Sucesso!"));
}

void TfrmCadOrcamento::Finalizar()
{
    if (SomenteLeitura || !cxFinalizar->isEnabled() || !cxFinalizar->isVisible())
        return;
    lerCabecalho();
    if (FOrc.Itens().empty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens do Orçamento!"));
        return;
    }
    if (FOrc.Cabecalho().Vendedor < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o Vendedor!"));
        return;
    }
    if (FOrc.Cabecalho().NomeCliente.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o Cliente!"));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que FINALIZAR ORÇAMENTO?")))
        return;
    cxFinalizar->setEnabled(false);
    const bool ok = executar([this] { FOrc.Finalizar(); });
    cxFinalizar->setEnabled(true);
    mostrarCabecalho();
    mostrarItens();
    if (ok)
        Sair();
}

void TfrmCadOrcamento::Sair()
{
    if (FFechando)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Sair da Tela?")))
        return;
    if (!SomenteLeitura)
        executar([this] { FOrc.SairSemItens(); });
    FFechando = true;
    done(QDialog::Accepted);
}

void TfrmCadOrcamento::reject()
{
    // Esc and the window's close go through the leaving question
    Sair();
}

void TfrmCadOrcamento::Produtos()
{
    if (SomenteLeitura || !cxProdutos->isVisible() || !cxProdutos->isEnabled() || !OnAbrirProduto)
        return;
    cxProdutos->setEnabled(false);
    executar([this] { OnAbrirProduto(FDados, 0, this); });
    cxProdutos->setEnabled(true);
}

void TfrmCadOrcamento::Pessoas()
{
    if (SomenteLeitura || !cxPessoas->isVisible() || !cxPessoas->isEnabled() || !OnNovaPessoa)
        return;
    cxPessoas->setEnabled(false);
    executar([this] { OnNovaPessoa(FDados, this); });
    cxPessoas->setEnabled(true);
}

void TfrmCadOrcamento::abrirProdutoDoItem()
{
    const int r = grdItens->currentRow();
    const bool pode = PodeProdutos ? PodeProdutos(FDados) : bool(OnAbrirProduto);
    if (!pode || !OnAbrirProduto) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Usuário não tem permissão para alterar os dados cadastrais do produto!"));
        return;
    }
    if (r < 0 || r >= int(FOrc.Itens().size()))
        return;
    executar([&] { OnAbrirProduto(FDados, FOrc.Itens()[r].Produto, this); });
}

void TfrmCadOrcamento::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: Sair(); return;
    case Qt::Key_F2: Gravar(); return;
    case Qt::Key_F3: Finalizar(); return;
    case Qt::Key_F6:
    case Qt::Key_F8: Produtos(); return;
    case Qt::Key_F7:
    case Qt::Key_F9: Pessoas(); return;
    case Qt::Key_F11:
        if (edtCodigoBarras->isEnabled())
            edtCodigoBarras->setFocus();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves to the next field
        if (memObs->hasFocus())
            break;
        focusNextChild();
        return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

bool TfrmCadOrcamento::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (o == edtCliente && lstClientes->isVisible()) {
            if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
                const int n = lstClientes->count();
                const int r = std::clamp(lstClientes->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, n - 1);
                lstClientes->setCurrentRow(r);
                return true;
            }
            if (enter) {
                const int r = lstClientes->currentRow();
                if (r >= 0 && r < int(FClientes.size()))
                    edtCliente->setText(FClientes[r].Razao);
                SairCliente();
                edtCnpj->setFocus();
                return true;
            }
        }
        if (o == edtPesquisa) {
            if (lstProdutos->isVisible() && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up)) {
                const int n = lstProdutos->count();
                lstProdutos->setCurrentRow(std::clamp(lstProdutos->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, n - 1));
                return true;
            }
            if (enter) {
                AdicionarProdutoPesquisado();
                return true;
            }
        }
        if (o == edtCodigoBarras && enter) {
            LinhaCodigoBarras();
            return true;
        }
        if (o == grdItens && k->key() == Qt::Key_Delete && !(k->modifiers() & Qt::ControlModifier)) {
            ExcluirItemAtual();
            return true;
        }
    }
    if (e->type() == QEvent::FocusOut && o == edtCliente && !lstClientes->underMouse()) {
        SairCliente();
    }
    if (e->type() == QEvent::FocusOut && o == edtPesquisa && !lstProdutos->underMouse())
        lstProdutos->hide();
    return QDialog::eventFilter(o, e);
}

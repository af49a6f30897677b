/*
 * Builds and drives the NF-e editor window over one note object, whose datasets hold the header,
 * the items and the reference. Field handlers write typed values into those datasets through a few
 * shared setters, which also mark the note as changed; reloading copies the datasets back into the
 * widgets. While that copying runs, a loading flag keeps the widgets' signals from writing back.
 * Opening must load the combo lists before the fields, as a code can be selected only once its
 * entry exists. After an action, the note's situation decides again which fields and buttons are
 * enabled.
 */
#include "fiscal/nfe/ui/FrmCadNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ui/FrmEmail.h"
#include "products/ui/FrmPesquisaProduto.h"
#include "fiscal/nfe/ImpressaoNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "fiscal/nfe/Transportadoras.h"
#include "fiscal/nfe/ui/FrmTransportadora.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"
#include "ui/pessoas/ConsCliForNFe.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using db::Decimal;

// While true, Importar, CadastroTransportadora and ListaTransportadoras stop with a warning before
// doing anything. It is static, so it applies to all open editors at once, not to one note.
bool TfrmCadNFe::ModoCheckout = false;
// The hooks are static and empty until assigned, and each caller tests its hook before using it.
// Importing, instalments, slips and people then show the text of indisponivel, and a double click
// on a product does nothing. The e-mail falls back to the built-in form and the DANFE goes
// straight to the printer.
std::function<void(TfrmCadNFe &)> TfrmCadNFe::OnImportar;
std::function<void(TfrmCadNFe &)> TfrmCadNFe::OnGerarParcelas;
std::function<void(TfrmCadNFe &)> TfrmCadNFe::OnBoletos;
std::function<void(TDados &, int)> TfrmCadNFe::OnCadastroPessoa;
std::function<void(TDados &, int)> TfrmCadNFe::OnCadastroProduto;
std::function<void(TfrmCadNFe &)> TfrmCadNFe::OnEnviaEmail;
std::function<void(const relatorio::TRelatorio &, int, const QString &, QWidget *)> TfrmCadNFe::OnMostrarDanfe;

namespace {

const QString NFE = QStringLiteral("NFe");

QString indisponivel() { return QStringLiteral("Esta tela ainda não está disponível nesta versão."); }

QLabel *rotulo(const QString &t, QWidget *pai)
{
    auto *l = new QLabel(t, pai);
    l->setStyleSheet(QStringLiteral("color:#495057; font-size:11px;"));
    return l;
}

// The "?" beside a field that puts a question to the help assistant.
QToolButton *botaoAjuda(QWidget *pai, const QString &dica)
{
    auto *b = new QToolButton(pai);
    b->setText(QStringLiteral("?"));
    b->setToolTip(dica);
    // Without focus the button stays out of the Tab chain, and also out of the Enter chain,
    // because keyPressEvent turns Enter into focusNextChild. Typing through the header therefore
    // goes from field to field without stopping at the help.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(20, 20);
    b->setStyleSheet(QStringLiteral("QToolButton{border:1px solid #0D6EFD; border-radius:10px; color:#0D6EFD; font-weight:bold;}"));
    return b;
}

// Formats a column value with two decimals for display. A null or unreadable value gives a default
// Decimal, so the field shows a zero amount instead of staying blank.
QString dinheiro(const QVariant &v)
{
    const auto d = Decimal::parse(v.toString());
    return (d ? *d : Decimal()).toBrazilian(2);
}

// Reads a number typed in Brazilian form: dots are dropped as thousands separators and the comma
// becomes the decimal point. "1.234,56" turns into "1234.56", while "12.50" turns into "1250",
// because a dot is not taken as a decimal point here. Text that cannot be parsed gives an empty
// optional, and the callers replace it with zero.
std::optional<Decimal> lerValor(const QString &t)
{
    QString s = t.trimmed();
    s.remove(u'.');
    s.replace(u',', u'.');
    return Decimal::parse(s);
}

// Each pair is the label shown and the code stored in the column. The code is kept as a QString,
// the type selecionar searches for; an integer in its place would have to be looked up as an
// integer, as the card combos do.
void preencherCombo(QComboBox *c, const QList<QPair<QString, QString>> &itens)
{
    c->clear();
    for (const auto &i : itens)
        c->addItem(i.first, i.second);
}

// A value without an entry gives findData -1, and index -1 leaves the combo blank. An unknown or
// inactive code therefore shows as nothing selected instead of as some other entry. The trim lets
// a padded column value match its code.
void selecionar(QComboBox *c, const QString &valor)
{
    const int i = c->findData(valor.trimmed());
    c->setCurrentIndex(i);
}

} // namespace

TfrmCadNFe::TfrmCadNFe(TDados &dados, TdmNFe &fiscal, TDMEstoque &estoque, QWidget *parent)
    : QDialog(parent), d_(dados), fiscal_(fiscal), estoque_(estoque)
{
    // The note object comes first because the printing and item entry objects are built on it, and
    // the field handlers connected in montar use it. Creating the widgets earlier would leave
    // handlers that dereference an empty pointer.
    setObjectName(QStringLiteral("TfrmCadNFe"));
    nota = std::make_unique<nfe::TNotaNFe>(d_);
    impressao = std::make_unique<nfe::TImpressaoNFe>(d_, *nota);
    entrada = std::make_unique<nfe::TEntradaItemNFe>(d_, *nota, estoque_);
    // The printing object hands over the finished report here instead of choosing the output
    // itself. With OnMostrarDanfe assigned, the report, the copies and the title go to that viewer
    // with this window as parent; otherwise the report is printed directly with the requested
    // number of copies.
    impressao->Imprimir = [this](const relatorio::TRelatorio &rel, int copias, const QString &titulo) {
        if (OnMostrarDanfe)
            OnMostrarDanfe(rel, copias, titulo, this);
        else
            rel.imprimir({}, copias);
    };
    nota->EnviaEmailNFe = [this] { EnviaEmailNFe(); };
    // A failure while the widgets are built is logged and thrown again, so the constructor fails
    // and the caller gets no half-built editor. Swallowing it would leave widget pointers unset
    // that the loading methods use without a test.
    try {
        montar();
    } catch (const std::exception &e) {
        TLog::Erro(NFE, QStringLiteral("montagem do padrão visual"), QString::fromUtf8(e.what()));
        throw;
    }
}

TfrmCadNFe::~TfrmCadNFe() = default;

int TfrmCadNFe::CodigoNota() const
{
    // Gives 0 when the header dataset is closed or has no current row, and Recarregar uses that 0
    // to do nothing. The order of the tests matters: the column is read only after the dataset is
    // known to be open and on a row.
    return nota->qryVenda->ativo() && !nota->qryVenda->fim() ? int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))) : 0;
}

QString TfrmCadNFe::Situacao() const
{
    // The text is trimmed so that it can be compared with one-character codes such as "1". With no
    // open note it is empty, which equals none of those codes, so the comparisons made here treat
    // it as a note in no known situation.
    return nota->qryVenda->ativo() && !nota->qryVenda->fim() ? nota->qryVenda->texto(QStringLiteral("SITUACAO")).trimmed() : QString();
}

// ------------------------------------------------------------------------------------ building

void TfrmCadNFe::montar()
{
    setWindowTitle(QStringLiteral("Emissão de NFe"));
    resize(1280, 690);
    setStyleSheet(QStringLiteral("TfrmCadNFe{background:#F4F6F9;} QLineEdit,QComboBox,QDateEdit{min-height:22px;}"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(4);

    auto *topo = new QHBoxLayout;
    auto *cab = CriarCabecalhoBS(this, QStringLiteral("Emissão de NF-e"), QStringLiteral("Monte a nota, confira os totais e transmita para a Sefaz."));
    cab->setMinimumWidth(300);
    topo->addWidget(cab, 1);
    auto *lado = new QVBoxLayout;
    lblPastilha = new QLabel(this);
    lblPastilha->setFixedSize(120, 22);
    lblPastilha->setAlignment(Qt::AlignCenter);
    lblChave = new QLabel(this);
    lblChave->setMinimumWidth(300);
    lblChave->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblChave->setStyleSheet(QStringLiteral("color:#6C757D; font-size:11px;"));
    lblChave->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lado->addWidget(lblPastilha, 0, Qt::AlignRight);
    lado->addWidget(lblChave, 0, Qt::AlignRight);
    topo->addLayout(lado);
    topo->setContentsMargins(0, 0, 12, 0);
    raiz->addLayout(topo);

    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(10, 0, 10, 0);
    Panel3 = montarCabecalhoNota();
    corpo->addWidget(Panel3);
    corpo->addWidget(montarItens(), 1);
    corpo->addWidget(montarDocumento());
    raiz->addLayout(corpo, 1);

    auto *barra = new QHBoxLayout;
    barra->setContentsMargins(14, 0, 14, 0);
    barra->addStretch();
    barra->addWidget(new QLabel(QStringLiteral("ITENS"), this));
    lblItens = new QLabel(QStringLiteral("0"), this);
    lblItens->setStyleSheet(QStringLiteral("font-weight:bold; font-size:13px;"));
    barra->addWidget(lblItens);
    barra->addSpacing(24);
    barra->addWidget(new QLabel(QStringLiteral("TOTAL DA NOTA"), this));
    lblTotal = new QLabel(QStringLiteral("0,00"), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setStyleSheet(QStringLiteral("font-weight:bold; font-size:17px; color:#198754;"));
    barra->addWidget(lblTotal);
    raiz->addLayout(barra);
    montarRodape(this);
    // The filter goes on the whole application because the print choice has to swallow key presses
    // whatever widget holds the focus. closeEvent removes it again, and eventFilter ignores keys
    // while this window is not the active one.
    qApp->installEventFilter(this);
}

QWidget *TfrmCadNFe::montarCabecalhoNota()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("cartaoCabecalhoNota"));
    card->setStyleSheet(QStringLiteral("#cartaoCabecalhoNota{background:white; border:1px solid #DEE2E6; border-radius:6px;}"));
    auto *g = new QGridLayout(card);
    g->setContentsMargins(10, 6, 10, 6);
    g->setVerticalSpacing(2);
    auto campo = [&](int linha, int coluna, int colunas, const QString &titulo, QWidget *w) {
        g->addWidget(rotulo(titulo, card), linha * 2, coluna, 1, colunas);
        g->addWidget(w, linha * 2 + 1, coluna, 1, colunas);
    };
    edtNumero = new QLineEdit(card);
    edtSerie = new QLineEdit(card);
    edtCodCliente = new QLineEdit(card);
    edtCodCliente->setObjectName(QStringLiteral("edtCodCliente"));
    edtCodCliente->setToolTip(QStringLiteral("Código do cliente ou fornecedor (Enter procura)"));
    edtCliente = new QLineEdit(card);
    edtCliente->setReadOnly(true);
    auto *btProcurar = new QPushButton(QStringLiteral("Procurar"), card);
    btProcurar->setObjectName(QStringLiteral("btProcurarCliente"));
    btProcurar->setToolTip(QStringLiteral("Procurar o cliente ou fornecedor no cadastro"));
    connect(btProcurar, &QPushButton::clicked, this, &TfrmCadNFe::ProcurarCliente);
    auto *cli = new QWidget(card);
    auto *hc = new QHBoxLayout(cli);
    hc->setContentsMargins(0, 0, 0, 0);
    edtCodCliente->setFixedWidth(70);
    hc->addWidget(edtCodCliente);
    hc->addWidget(edtCliente, 1);
    hc->addWidget(btProcurar);
    edtUF = new QLineEdit(card);
    edtUF->setReadOnly(true);
    edtDocCliente = new QLineEdit(card);
    edtDocCliente->setReadOnly(true);
    chkConsumidor = new QCheckBox(QStringLiteral("Cliente é consumidor final"), card);
    campo(0, 0, 1, QStringLiteral("Nº Nota"), edtNumero);
    campo(0, 1, 1, QStringLiteral("Série"), edtSerie);
    campo(0, 2, 5, QStringLiteral("Cliente / Fornecedor"), cli);
    campo(0, 7, 1, QStringLiteral("UF"), edtUF);
    campo(0, 8, 2, QStringLiteral("CNPJ / CPF"), edtDocCliente);
    auto *consumidor = new QWidget(card);
    auto *hcf = new QHBoxLayout(consumidor);
    hcf->setContentsMargins(0, 0, 0, 0);
    hcf->addWidget(chkConsumidor);
    QToolButton *ajudaConsumidor = botaoAjuda(consumidor, QStringLiteral("O que muda na nota quando o cliente é consumidor final"));
    connect(ajudaConsumidor, &QToolButton::clicked, this, [this] { PerguntaAssistente(QStringLiteral("CONSUMIDOR FINAL")); });
    hcf->addWidget(ajudaConsumidor);
    hcf->addStretch();
    g->addWidget(consumidor, 1, 10, 1, 2);

    edtCFOP = new QLineEdit(card);
    cbNatureza = new QComboBox(card);
    edtPedido = new QLineEdit(card);
    dtEmissao = new QDateEdit(card);
    dtSaida = new QDateEdit(card);
    for (auto *d : {dtEmissao, dtSaida}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    campo(1, 0, 1, QStringLiteral("CFOP"), edtCFOP);
    campo(1, 1, 5, QStringLiteral("Natureza da operação"), cbNatureza);
    campo(1, 6, 2, QStringLiteral("Nº Pedido"), edtPedido);
    campo(1, 8, 2, QStringLiteral("Data de emissão"), dtEmissao);
    campo(1, 10, 2, QStringLiteral("Data de saída"), dtSaida);

    cbFinalidade = new QComboBox(card);
    preencherCombo(cbFinalidade, {{"NORMAL", "0"}, {"COMPLEMENTAR", "1"}, {"AJUSTE", "2"}, {"DEVOLUÇÃO", "3"}});
    cbMovimento = new QComboBox(card);
    preencherCombo(cbMovimento, {{"ENTRADA", "E"}, {"SAÍDA", "S"}});
    cbFormaPag = new QComboBox(card);
    preencherCombo(cbFormaPag, {{"À VISTA", "0"}, {"À PRAZO", "1"}, {"OUTRAS", "2"}, {"NENHUM", "3"}});
    cbMeioPag = new QComboBox(card);
    // The position in this array is the code stored in TPPAG: "DINHEIRO" is 0, "PIX" is 12 and
    // "OUTRO" is 17. A new entry inserted in the middle would shift the meaning of notes already
    // stored, and the loop bound of 18 must follow the array's length.
    const char *meios[] = {"DINHEIRO", "CHEQUE", "CARTÃO DE CRÉDITO", "CARTÃO DE DÉBITO", "CRÉDITO LOJA", "VALE ALIMENTAÇÃO",
                           "VALE REFEIÇÃO", "VALE PRESENTE", "VALE COMBUSTÍVEL", "DUPLICATA MERCANTIL", "BOLETO BANCÁRIO",
                           "DEPÓSITO BANCÁRIO", "PIX", "TRANSFERÊNCIA BANCÁRIA", "PROGRAMA DE FIDELIDADE", "SEM PAGAMENTO",
                           "CRÉDITO EM LOJA", "OUTRO"};
    for (int i = 0; i < 18; ++i)
        cbMeioPag->addItem(QString::fromUtf8(meios[i]), QString::number(i));
    auto *finalidade = new QWidget(card);
    auto *hfi = new QHBoxLayout(finalidade);
    hfi->setContentsMargins(0, 0, 0, 0);
    hfi->addWidget(cbFinalidade, 1);
    QToolButton *ajudaFinalidade = botaoAjuda(finalidade, QStringLiteral("O que cada finalidade exige da nota"));
    connect(ajudaFinalidade, &QToolButton::clicked, this,
            [this] { PerguntaAssistente(QStringLiteral("NFE ") + cbFinalidade->currentText()); });
    hfi->addWidget(ajudaFinalidade);
    campo(2, 0, 3, QStringLiteral("Finalidade"), finalidade);
    campo(2, 3, 2, QStringLiteral("Movimento"), cbMovimento);
    campo(2, 5, 3, QStringLiteral("Forma de pagamento"), cbFormaPag);
    campo(2, 8, 4, QStringLiteral("Meio de pagamento"), cbMeioPag);

    for (int i = 0; i < 12; ++i)
        g->setColumnStretch(i, 1);
    // By default a combo asks for the width of its longest entry, and the CFOP descriptions are
    // long enough to push the header wider than the window. Sizing by a minimum of six characters
    // lets the grid's column shares decide instead.
    for (QComboBox *x : card->findChildren<QComboBox *>()) {
        x->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        x->setMinimumContentsLength(6);
    }
    for (QLineEdit *x : card->findChildren<QLineEdit *>())
        x->setMinimumWidth(40);
    ligar(edtNumero, QStringLiteral("NUMERO"));
    ligar(edtSerie, QStringLiteral("SERIE"));
    ligar(edtCFOP, QStringLiteral("CFOP"));
    ligar(edtPedido, QStringLiteral("NPEDIDO"));
    // Enter with a positive code applies that customer directly. Empty text, text that is not a
    // number, or zero opens the search instead, so the same key serves both for typing a known
    // code and for looking one up.
    connect(edtCodCliente, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const int c = edtCodCliente->text().toInt(&ok);
        if (ok && c > 0)
            AplicaCliente(c);
        else
            ProcurarCliente();
    });
    // toggled also fires when carregarCampos ticks the box, unlike the combos' activated signal.
    // The loading flag tested in definir is what keeps that from writing the value back and
    // marking the note as changed.
    connect(chkConsumidor, &QCheckBox::toggled, this, [this](bool v) { definir(QStringLiteral("CONSUMIDOR_FINAL"), v ? QStringLiteral("S") : QStringLiteral("N")); });
    // activated is emitted for a choice made by the user and not for setCurrentIndex, so filling
    // the form writes nothing. The entry's data, not its label, goes to the column.
    auto combo = [this](QComboBox *c, const QString &campo) {
        connect(c, &QComboBox::activated, this, [this, c, campo] { definir(campo, c->currentData()); });
    };
    combo(cbFinalidade, QStringLiteral("FINALIDADE"));
    combo(cbMovimento, QStringLiteral("MOVIMENTO"));
    combo(cbFormaPag, QStringLiteral("INDPAG"));
    combo(cbMeioPag, QStringLiteral("TPPAG"));
    // The operation and the CFOP field are two views of the same CFOP column, so choosing here
    // also updates the text field. setText clears the modified flag, which keeps the field's own
    // handler from writing the code a second time.
    connect(cbNatureza, &QComboBox::activated, this, [this] {
        definir(QStringLiteral("CFOP"), cbNatureza->currentData());
        edtCFOP->setText(cbNatureza->currentData().toString());
    });
    // The date editors show today's date when the column is empty, and that change also emits
    // dateChanged. Because it happens while carregando_ is set, the displayed default is not
    // written to the note; a date reaches the column when it is changed after loading.
    connect(dtEmissao, &QDateEdit::dateChanged, this, [this](const QDate &d) { definir(QStringLiteral("DATA_EMISSAO"), d); });
    connect(dtSaida, &QDateEdit::dateChanged, this, [this](const QDate &d) { definir(QStringLiteral("DATA_SAIDA"), d); });
    return card;
}

QWidget *TfrmCadNFe::montarItens()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("cartaoItens"));
    card->setStyleSheet(QStringLiteral("#cartaoItens{background:white; border:1px solid #DEE2E6; border-radius:6px;}"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(8, 6, 8, 6);
    Panel5 = new QWidget(card);
    auto *linha = new QHBoxLayout(Panel5);
    linha->setContentsMargins(0, 0, 0, 0);
    edtProduto = new QLineEdit(Panel5);
    edtProduto->setObjectName(QStringLiteral("edtProduto"));
    edtProduto->setPlaceholderText(QStringLiteral("F12 · código, código de barras ou descrição do produto"));
    edtQtd = new QLineEdit(QStringLiteral("1"), Panel5);
    edtQtd->setObjectName(QStringLiteral("edtQtd"));
    edtPreco = new QLineEdit(QStringLiteral("0,00"), Panel5);
    edtPreco->setObjectName(QStringLiteral("edtPreco"));
    lblTotalItem = new QLabel(QStringLiteral("0,00"), Panel5);
    lblTotalItem->setStyleSheet(QStringLiteral("font-weight:bold; font-size:17px;"));
    lblTotalItem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTotalItem->setMinimumWidth(120);
    linha->addWidget(edtProduto, 6);
    linha->addWidget(rotulo(QStringLiteral("Quantidade"), Panel5));
    linha->addWidget(edtQtd, 1);
    linha->addWidget(rotulo(QStringLiteral("Preço unitário"), Panel5));
    linha->addWidget(edtPreco, 1);
    linha->addWidget(rotulo(QStringLiteral("Total do item"), Panel5));
    linha->addWidget(lblTotalItem);
    v->addWidget(Panel5);
    for (auto *e : {edtProduto, edtQtd, edtPreco})
        e->installEventFilter(this);
    connect(edtProduto, &QLineEdit::textEdited, this, &TfrmCadNFe::EntradaMudou);
    connect(edtQtd, &QLineEdit::editingFinished, this, &TfrmCadNFe::recalcularTotalItem);

    // The result list belongs to the window and not to the items card, so it can float over the
    // neighbouring widgets. It takes no focus: the caret stays in the product field, and
    // eventFilter moves the selection with the arrow keys while the user keeps typing.
    grdPesquisa = new QTableWidget(0, 7, this);
    grdPesquisa->setObjectName(QStringLiteral("grdPesquisa"));
    grdPesquisa->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Preço"), QStringLiteral("Estoque"),
                                            QStringLiteral("Und"), QStringLiteral("Local"), QStringLiteral("Est.Fiscal")});
    grdPesquisa->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPesquisa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPesquisa->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdPesquisa->verticalHeader()->hide();
    grdPesquisa->hide();
    grdPesquisa->setFocusPolicy(Qt::NoFocus);
    connect(grdPesquisa, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { mostrarProdutoDaLista(r); EntradaEnter(); });

    abaItens = new QTabBar(card);
    for (const char *t : {"Itens", "Impostos  / Outros", "Pagamento"})
        abaItens->addTab(QString::fromUtf8(t));
    v->addWidget(abaItens);
    pagItens = new QStackedWidget(card);
    grdItens = new QTableWidget(0, 11, card);
    grdItens->setObjectName(QStringLiteral("DBGridEh1"));
    grdItens->setHorizontalHeaderLabels({QStringLiteral("Excluir"), QStringLiteral("Item"), QStringLiteral("Cod."), QStringLiteral("Produto"),
                                         QStringLiteral("Und."), QStringLiteral("CFOP"), QStringLiteral("CST"), QStringLiteral("CSOSN"),
                                         QStringLiteral("Qtd."), QStringLiteral("Preço"), QStringLiteral("Total")});
    // Column 11 holds the item's number in the note being returned. It exists in each grid, but
    // carregarItens hides it unless the note's purpose is "3".
    grdItens->setColumnCount(12);
    grdItens->setHorizontalHeaderItem(11, new QTableWidgetItem(QStringLiteral("Item origem")));
    grdItens->horizontalHeaderItem(11)->setToolTip(
        QStringLiteral("Numero de ORDEM do item na nota que esta sendo devolvida: 1 para o primeiro item da nota, 2 para o segundo, e assim por diante.\r\n"
                       "Nao e o codigo do produto nem o codigo de barras."));
    grdItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItens->verticalHeader()->hide();
    grdItens->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    grdItens->setColumnWidth(0, 58);
    grdItens->setColumnWidth(1, 44);
    grdItens->setColumnWidth(2, 56);
    grdItens->setColumnWidth(11, 110);
    // Column 0 is the red mark, and a single click on it starts the deletion, which asks for
    // confirmation. The grid row is passed as the item's position, which relies on the grid and
    // qryItem having the same order.
    connect(grdItens, &QTableWidget::cellClicked, this, [this](int r, int c) {
        if (c == 0)
            ExcluirItem(r);
    });
    connect(grdItens, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        // Column 0 is left out because its single click has already started a deletion. For the
        // other columns a supervisor is needed, and the product code is read from column 2; a
        // missing cell or a code of 0 opens nothing.
        if (c == 0)
            return;
        if (!d_.eSupervisor) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Usuário não tem permissão para alterar os dados cadastrais do produto!"));
            return;
        }
        const int produto = grdItens->item(r, 2) ? grdItens->item(r, 2)->text().toInt() : 0;
        if (produto > 0 && OnCadastroProduto)
            OnCadastroProduto(d_, produto);
    });
    // Keeps the dataset on the record of the selected row, since the taxes page shows and writes
    // the current record. The range test also covers the row -1 that Qt reports when the grid is
    // emptied, and a grid that is longer than the dataset during a reload.
    connect(grdItens, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (r >= 0 && r < nota->qryItem->quantidade())
            nota->qryItem->irPara(r);
    });
    pagItens->addWidget(grdItens);

    auto *impostos = new QWidget(card);
    auto *vi = new QVBoxLayout(impostos);
    vi->setContentsMargins(0, 4, 0, 0);
    auto *hb = new QHBoxLayout;
    auto *voltar = new QPushButton(QStringLiteral("Voltar aos itens"), impostos);
    voltar->setObjectName(QStringLiteral("btVoltarItens"));
    voltar->setToolTip(QStringLiteral("Volta para a lista de itens com uma linha nova pronta para o próximo produto"));
    connect(voltar, &QPushButton::clicked, this, [this] {
        // If the item is being edited and its save is refused, the page stays as it is and what
        // was typed is kept. When the save goes through, or there is nothing to save, the list
        // comes back with an empty entry line ready for the next product.
        if (nota->qryItem->ativo() && nota->qryItem->emEdicao() && !SalvarImpostosItem())
            return;
        abaItens->setCurrentIndex(0);
        limparEntrada();
        edtProduto->setFocus();
    });
    auto *salvar = new QPushButton(QStringLiteral("Salvar alterações"), impostos);
    salvar->setObjectName(QStringLiteral("btSalvarImpostos"));
    salvar->setToolTip(QStringLiteral("Grava os impostos deste item"));
    connect(salvar, &QPushButton::clicked, this, [this] { SalvarImpostosItem(); });
    hb->addWidget(voltar);
    hb->addWidget(salvar);
    hb->addStretch();
    vi->addLayout(hb);
    auto *hc = new QHBoxLayout;
    auto cartaoImp = [&](const QString &titulo) {
        auto *f = new QFrame(impostos);
        f->setObjectName(QStringLiteral("cartaoImposto"));
        f->setStyleSheet(QStringLiteral("#cartaoImposto{border:1px solid #DEE2E6; border-radius:6px;}"));
        auto *g = new QGridLayout(f);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(1);
        auto *t = new QLabel(titulo, f);
        t->setStyleSheet(QStringLiteral("font-weight:bold; color:#212529;"));
        g->addWidget(t, 0, 0, 1, 6);
        hc->addWidget(f, 1);
        return g;
    };
    QGridLayout *g1 = cartaoImp(QStringLiteral("Classificação, ICMS e substituição tributária"));
    QGridLayout *g2 = cartaoImp(QStringLiteral("PIS, COFINS e despesas do item"));
    vi->addLayout(hc, 1);
    // Each field writes its column of the current item; decimals read with "," as the point.
    auto campoImp = [&](QGridLayout *g, int n, const char *titulo, const char *coluna, bool decimal) {
        // The object name is built from the column, for example "imp_NCM", and the pair kept in
        // FImpostos lets mostrarImpostosDoItem fill and lock the same fields. A field created
        // without that pair would write its column but not be shown again when the item changes.
        auto *e = new QLineEdit(impostos);
        e->setObjectName(QStringLiteral("imp_") + QLatin1String(coluna));
        if (decimal)
            e->setAlignment(Qt::AlignRight);
        // Six fields fit in a line and each line takes two rows below the title in row 0. For n =
        // 7, linha is 1 + 1 * 2 = 3 and col is 1, so the label lands on row 3 and the field on row
        // 4.
        const int linha = 1 + (n / 6) * 2, col = n % 6;
        g->addWidget(rotulo(QString::fromUtf8(titulo), impostos), linha, col);
        g->addWidget(e, linha + 1, col);
        const QString c = QLatin1String(coluna);
        FImpostos << qMakePair(e, c);
        connect(e, &QLineEdit::editingFinished, this, [this, e, c, decimal] {
            // Leaving a field that was not typed in must write nothing, as otherwise a walk
            // through the page would mark the note as changed. The flag is cleared before writing,
            // so a second editingFinished for the same text is ignored.
            if (carregando_ || !e->isModified())
                return;
            e->setModified(false);
            if (decimal) {
                const auto v = lerValor(e->text());
                DefinirNoItem(c, QVariant::fromValue(v ? *v : Decimal()));
            } else {
                DefinirNoItem(c, e->text().trimmed());
            }
        });
    };
    int n = 0;
    campoImp(g1, n++, "NCM", "NCM", false);
    campoImp(g1, n++, "CFOP", "CFOP", false);
    campoImp(g1, n++, "CST", "CST", false);
    campoImp(g1, n++, "CSOSN", "CSOSN", false);
    campoImp(g1, n++, "Base do ICMS", "BASE_ICMS", true);
    campoImp(g1, n++, "Alíq. (%)", "ALIQ_ICMS", true);
    campoImp(g1, n++, "Valor do ICMS", "VALOR_ICMS", true);
    campoImp(g1, n++, "Base da ST", "BASE_ICMS_ST", true);
    campoImp(g1, n++, "Alíq. ST (%)", "ALIQ_ICMS_ST", true);
    campoImp(g1, n++, "Valor da ST", "VALOR_ICMS_ST", true);
    campoImp(g1, n++, "Diferido (%)", "PICMSDEFERIDO", true);
    campoImp(g1, n++, "Valor diferido", "VICMSDEFERIDO", true);
    cbOrigem = new QComboBox(impostos);
    cbOrigem->setObjectName(QStringLiteral("cbOrigem"));
    {
        // The position in the array is the origin code stored in ORIGEM, and it is also the combo
        // index. mostrarImpostosDoItem selects by index, so entry and code must stay equal from 0
        // to 8.
        static const char *const origens[] = {
            "0 - Nacional",
            "1 - Estrangeira, importação direta",
            "2 - Estrangeira, adquirida no mercado interno",
            "3 - Nacional, conteúdo de importação acima de 40% e até 70%",
            "4 - Nacional, processos produtivos básicos",
            "5 - Nacional, conteúdo de importação até 40%",
            "6 - Estrangeira, importação direta, sem similar nacional (CAMEX)",
            "7 - Estrangeira, mercado interno, sem similar nacional (CAMEX)",
            "8 - Nacional, conteúdo de importação acima de 70%"};
        for (int i = 0; i < 9; ++i)
            cbOrigem->addItem(QString::fromUtf8(origens[i]), i);
    }
    cbOrigem->setToolTip(QStringLiteral("Origem da mercadoria deste item na nota"));
    // After twelve fields n is 12, so the label goes to row 1 + 2 * 2 = 5 and the combo to row 6,
    // just under the two lines of fields. One more field above would land on these rows, so the
    // combo would have to move down first.
    g1->addWidget(rotulo(QStringLiteral("Origem"), impostos), 1 + (n / 6) * 2, 0);
    g1->addWidget(cbOrigem, 2 + (n / 6) * 2, 0, 1, 6);
    connect(cbOrigem, &QComboBox::activated, this, [this] { DefinirNoItem(QStringLiteral("ORIGEM"), cbOrigem->currentData().toInt()); });
    n = 0;
    campoImp(g2, n++, "Base COFINS", "BASE_COFINS_ICMS", true);
    campoImp(g2, n++, "COFINS (%)", "ALIQ_COFINS_ICMS", true);
    campoImp(g2, n++, "Valor COFINS", "VALOR_COFINS_ICMS", true);
    campoImp(g2, n++, "Base PIS", "BASE_PIS_ICMS", true);
    campoImp(g2, n++, "PIS (%)", "ALIQ_PIS_ICMS", true);
    // Five fields have been placed and n is 5; jumping to 6 leaves the last place of the first
    // line empty and starts the second one with the PIS value. Without the jump that field would
    // close the first line and the others would shift by one.
    n = 6;
    campoImp(g2, n++, "Valor PIS", "VALOR_PIS_ICMS", true);
    campoImp(g2, n++, "Outras despesas", "DESPESAS", true);
    campoImp(g2, n++, "Frete", "FRETE", true);
    campoImp(g2, n++, "Seguro", "SEGURO", true);
    campoImp(g2, n++, "Outros", "OUTROS", true);
    pagItens->addWidget(impostos);

    auto *pag = new QWidget(card);
    auto *vp = new QVBoxLayout(pag);
    auto *hp = new QHBoxLayout;
    auto *gerar = new QPushButton(QStringLiteral("Gerar parcelas"), pag);
    gerar->setToolTip(QStringLiteral("Divide o total da nota no número de parcelas informado"));
    auto *boletos = new QPushButton(QStringLiteral("Boletos"), pag);
    boletos->setObjectName(QStringLiteral("btBoletos"));
    boletos->setToolTip(QStringLiteral("Gera os boletos das parcelas (o botão direito na grade imprime os que já existem)"));
    // The instalments are read again after the hook returns, so the grid and its sum show what was
    // generated. The reload also runs when there is no hook, where it just draws the same rows
    // again.
    connect(gerar, &QPushButton::clicked, this, [this] {
        if (OnGerarParcelas)
            OnGerarParcelas(*this);
        else
            TDialogo::Informar(QStringLiteral("Parcelas"), indisponivel());
        carregarParcelas();
    });
    connect(boletos, &QPushButton::clicked, this, [this] {
        if (OnBoletos)
            OnBoletos(*this);
        else
            TDialogo::Informar(QStringLiteral("Boletos"), indisponivel());
    });
    hp->addWidget(gerar);
    hp->addWidget(boletos);
    hp->addStretch();
    vp->addLayout(hp);
    grdParcelas = new QTableWidget(0, 4, pag);
    grdParcelas->setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("Vencimento"), QStringLiteral("Valor"), QStringLiteral("Boleto")});
    grdParcelas->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdParcelas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vp->addWidget(grdParcelas);
    auto *totaisPag = new QHBoxLayout;
    totaisPag->addWidget(rotulo(QStringLiteral("Total da nota"), pag));
    lblTotalPagamento = new QLabel(QStringLiteral("0,00"), pag);
    lblTotalPagamento->setStyleSheet(QStringLiteral("font-weight:bold;"));
    totaisPag->addWidget(lblTotalPagamento);
    totaisPag->addSpacing(24);
    totaisPag->addWidget(rotulo(QStringLiteral("Total das parcelas"), pag));
    lblTotalParcelas = new QLabel(QStringLiteral("0,00"), pag);
    lblTotalParcelas->setStyleSheet(QStringLiteral("font-weight:bold;"));
    totaisPag->addWidget(lblTotalParcelas);
    totaisPag->addStretch();
    vp->addLayout(totaisPag);
    // Card data of the note's payment (sent for the card means).
    auto *cartao = new QFrame(pag);
    cartao->setObjectName(QStringLiteral("cartaoCartao"));
    cartao->setStyleSheet(QStringLiteral("#cartaoCartao{border:1px solid #DEE2E6; border-radius:6px;}"));
    auto *gc = new QGridLayout(cartao);
    gc->setContentsMargins(6, 4, 6, 4);
    gc->setVerticalSpacing(1);
    auto *tc = new QLabel(QStringLiteral("Cartão de crédito e TEF"), cartao);
    tc->setStyleSheet(QStringLiteral("font-weight:bold; color:#212529;"));
    gc->addWidget(tc, 0, 0, 1, 6);
    cbIntegracao = new QComboBox(cartao);
    cbIntegracao->setObjectName(QStringLiteral("cbIntegracao"));
    cbIntegracao->addItem(QStringLiteral("1 - Pagamento integrado (TEF)"), 1);
    cbIntegracao->addItem(QStringLiteral("2 - Pagamento não integrado (POS)"), 2);
    cbBandeira = new QComboBox(cartao);
    cbBandeira->setObjectName(QStringLiteral("cbBandeira"));
    {
        // The position is the code stored in TPBANDEIRA, so "Visa" is 0 and "Outros" is 9. Because
        // 0 is a real choice, carregarCampos has to tell a null column from a zero one.
        static const char *const bandeiras[] = {"Visa", "Mastercard", "American Express", "Sorocred", "Diners Club",
                                                "Elo",  "Hipercard",  "Aura",             "Cabal",    "Outros"};
        for (int i = 0; i < 10; ++i)
            cbBandeira->addItem(QString::fromLatin1(bandeiras[i]), i);
    }
    auto cartaoCampo = [&](int col, const QString &titulo, QWidget *w) {
        gc->addWidget(rotulo(titulo, cartao), 1, col);
        gc->addWidget(w, 2, col);
    };
    auto cartaoTexto = [&](QLineEdit *&e, const char *nome, int maximo) {
        e = new QLineEdit(cartao);
        e->setObjectName(QLatin1String(nome));
        e->setMaxLength(maximo);
    };
    cartaoTexto(edtCnpjCartao, "edtCnpjCartao", 20);
    cartaoTexto(edtAutorizacao, "edtAutorizacao", 50);
    cartaoTexto(edtTerminal, "edtTerminal", 20);
    cartaoTexto(edtCnpjPag, "edtCnpjPag", 18);
    cartaoCampo(0, QStringLiteral("Tipo de integração"), cbIntegracao);
    cartaoCampo(1, QStringLiteral("CNPJ da credenciadora"), edtCnpjCartao);
    cartaoCampo(2, QStringLiteral("Autorização (NSU)"), edtAutorizacao);
    cartaoCampo(3, QStringLiteral("Bandeira do cartão"), cbBandeira);
    cartaoCampo(4, QStringLiteral("Id. do terminal"), edtTerminal);
    cartaoCampo(5, QStringLiteral("CNPJ do pagamento"), edtCnpjPag);
    connect(cbIntegracao, &QComboBox::activated, this, [this] { definir(QStringLiteral("TPINTEGRA"), cbIntegracao->currentData()); });
    connect(cbBandeira, &QComboBox::activated, this, [this] { definir(QStringLiteral("TPBANDEIRA"), cbBandeira->currentData()); });
    // Documents keep their digits only.
    auto digitosDe = [this](QLineEdit *e, const QString &campo) {
        // Letters are kept as well as digits, and in upper case: "12.abc/34-5" becomes "12ABC345".
        // The cleaned text goes back to the field and to the column, so both hold the same value
        // without punctuation.
        connect(e, &QLineEdit::editingFinished, this, [this, e, campo] {
            if (carregando_ || !e->isModified())
                return;
            e->setModified(false);
            QString d = e->text();
            d.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z]")));
            e->setText(d.toUpper());
            definir(campo, d.toUpper());
        });
    };
    digitosDe(edtCnpjCartao, QStringLiteral("CNPJ_CARTAO"));
    digitosDe(edtCnpjPag, QStringLiteral("CNPJ_PAG"));
    ligar(edtAutorizacao, QStringLiteral("NUMERO_AUTORIZACAO"));
    ligar(edtTerminal, QStringLiteral("ID_TERM_PAG"));
    vp->addWidget(cartao);
    pagItens->addWidget(pag);
    v->addWidget(pagItens, 1);
    connect(abaItens, &QTabBar::currentChanged, this, [this](int i) {
        // Leaving the item-taxes page posts what was typed there.
        if (pagItens->currentIndex() == 1 && i != 1 && nota->qryItem->ativo() && nota->qryItem->emEdicao())
            SalvarImpostosItem();
        pagItens->setCurrentIndex(i);
        if (i == 1) {
            // Entering the page of an open note with items puts the current item in edit.
            db::DataSet &it = *nota->qryItem;
            // Situation "1" is tested before the item goes into edit, so looking at the taxes of a
            // note in another situation leaves its item untouched. An empty dataset or one past
            // its end has no record to edit and just shows blank fields.
            if (Situacao() == u"1" && it.ativo() && !it.vazio() && !it.fim() && !it.emEdicao()) {
                try {
                    it.editar();
                } catch (const std::exception &e) {
                    falha(QStringLiteral("impostos do item"), e);
                }
            }
            mostrarImpostosDoItem();
        }
        if (i == 2)
            carregarParcelas();
    });
    return card;
}

QWidget *TfrmCadNFe::montarDocumento()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("cartaoDocumento"));
    card->setStyleSheet(QStringLiteral("#cartaoDocumento{background:white; border:1px solid #DEE2E6; border-radius:6px;}"));
    card->setFixedHeight(170);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(8, 4, 8, 4);
    abaDocumento = new QTabBar(card);
    for (const char *t : {"Totais", "Volumes", "Informações do Fisco", "Informações de Contribuinte", "Transportadora", "Referência", "Contingência"})
        abaDocumento->addTab(QString::fromUtf8(t));
    v->addWidget(abaDocumento);
    pagDocumento = new QStackedWidget(card);
    // Tabs and pages are tied by position alone. The pages must be added to the stack in the same
    // order as the seven captions above; a page inserted elsewhere would open under the wrong tab.
    connect(abaDocumento, &QTabBar::currentChanged, pagDocumento, &QStackedWidget::setCurrentIndex);

    // Totais
    auto *tot = new QWidget(card);
    auto *gt = new QGridLayout(tot);
    gt->setContentsMargins(0, 0, 0, 0);
    // Builds a read-only total and records its label with its column in FTotais, which
    // carregarCampos walks to refresh the values. A new fixed total therefore needs just one call
    // here.
    auto totalFixo = [&](int linha, int coluna, const QString &titulo, const QString &campo) {
        auto *l = new QLabel(QStringLiteral("0,00"), tot);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("border:1px solid #DEE2E6; padding:2px; background:#F8F9FA;"));
        gt->addWidget(rotulo(titulo, tot), linha * 2, coluna);
        gt->addWidget(l, linha * 2 + 1, coluna);
        FTotais << qMakePair(l, campo);
    };
    // With an empty campo the field is created but not tied to a column. The percentage discount
    // uses this, since its value is worked out from the note and has a handler of its own.
    auto totalEditavel = [&](int linha, int coluna, const QString &titulo, QLineEdit *&e, const QString &campo) {
        e = new QLineEdit(tot);
        e->setAlignment(Qt::AlignRight);
        gt->addWidget(rotulo(titulo, tot), linha * 2, coluna);
        gt->addWidget(e, linha * 2 + 1, coluna);
        if (!campo.isEmpty())
            ligar(e, campo, true);
    };
    totalFixo(0, 0, QStringLiteral("SubTotal"), QStringLiteral("SUBTOTAL"));
    totalEditavel(0, 1, QStringLiteral("Frete"), edtFrete, QStringLiteral("FRETE"));
    totalEditavel(0, 2, QStringLiteral("Seguro"), edtSeguro, QStringLiteral("SEGURO"));
    totalEditavel(0, 3, QStringLiteral("Outras despesas"), edtOutras, QStringLiteral("DESPESAS"));
    totalEditavel(0, 4, QStringLiteral("Desconto (R$)"), edtDesconto, QStringLiteral("DESCONTO"));
    totalEditavel(0, 5, QStringLiteral("Desconto (%)"), edtDescontoPerc, QString());
    // Text that does not start with a digit, a comma or a dot counts as zero: "-5" becomes "0",
    // while "5,5" goes through unchanged. Empty text is passed on as it is. The note object
    // applies the percentage and returns the text to show, and the reload then refreshes the
    // totals that depend on it.
    connect(edtDescontoPerc, &QLineEdit::editingFinished, this, [this] {
        if (carregando_ || !nfe::NotaEditavel(Situacao()))
            return;
        QString t = edtDescontoPerc->text().trimmed();
        if (!t.isEmpty() && !(t.at(0).isDigit() || t.at(0) == u',' || t.at(0) == u'.'))
            t = QStringLiteral("0");
        try {
            edtDescontoPerc->setText(nota->AplicaDescontoPercentual(t));
            MarcaAlterada();
            Recarregar();
        } catch (const std::exception &e) {
            falha(QStringLiteral("desconto percentual"), e);
        }
    });
    totalFixo(0, 6, QStringLiteral("Desoneração"), QStringLiteral("TOTAL_DESONERACAO"));
    totalFixo(0, 7, QStringLiteral("Base de ICMS"), QStringLiteral("BASEICMS"));
    {
        // The ICMS base's title carries its "?".
        QLayoutItem *titulo = gt->itemAtPosition(0, 7);
        auto *caixa = new QWidget(tot);
        auto *h = new QHBoxLayout(caixa);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        if (titulo && titulo->widget()) {
            QWidget *w = titulo->widget();
            gt->removeWidget(w);
            h->addWidget(w);
        }
        QToolButton *ajudaBase = botaoAjuda(caixa, QStringLiteral("O que entra na base de cálculo do ICMS"));
        connect(ajudaBase, &QToolButton::clicked, this, [this] { PerguntaAssistente(QStringLiteral("INFORMAR BASE ICMS")); });
        h->addWidget(ajudaBase);
        h->addStretch();
        gt->addWidget(caixa, 0, 7);
    }
    totalFixo(0, 8, QStringLiteral("Valor de ICMS"), QStringLiteral("TOTALICMS"));
    totalFixo(1, 0, QStringLiteral("Base COFINS"), QStringLiteral("BASEICMSCOF"));
    totalFixo(1, 1, QStringLiteral("Valor COFINS"), QStringLiteral("TOTALICMSCOFINS"));
    totalFixo(1, 2, QStringLiteral("Base PIS"), QStringLiteral("BASEICMSPIS"));
    totalFixo(1, 3, QStringLiteral("Valor PIS"), QStringLiteral("TOTALICMSPIS"));
    totalFixo(1, 4, QStringLiteral("Base de IPI"), QStringLiteral("BASE_IPI"));
    totalFixo(1, 5, QStringLiteral("Valor de IPI"), QStringLiteral("TOTAL_IPI"));
    totalFixo(1, 6, QStringLiteral("Base de ICMS ST"), QStringLiteral("BASE_ICMS_ST"));
    totalFixo(1, 7, QStringLiteral("Valor de ICMS ST"), QStringLiteral("VALOR_ICMS_ST"));
    for (int i = 0; i < 9; ++i)
        gt->setColumnStretch(i, 1);
    for (QWidget *x : tot->findChildren<QWidget *>())
        x->setMinimumWidth(0);
    pagDocumento->addWidget(tot);

    // Volumes
    auto *vol = new QWidget(card);
    auto *gv = new QGridLayout(vol);
    // Creates the field, places its label above it and ties it to its column. The last argument
    // tells ligar to read the text as a number, which the two weights need; the quantity of
    // volumes is stored as text, trimmed.
    auto volume = [&](int c, const QString &t, QLineEdit *&e, const QString &campo, bool dec) {
        e = new QLineEdit(vol);
        gv->addWidget(rotulo(t, vol), 0, c);
        gv->addWidget(e, 1, c);
        ligar(e, campo, dec);
    };
    volume(0, QStringLiteral("Espécie"), edtEspecie, QStringLiteral("ESPECIE"), false);
    volume(1, QStringLiteral("Marca"), edtMarca, QStringLiteral("MARCA"), false);
    volume(2, QStringLiteral("Quantidade"), edtQVol, QStringLiteral("QVOL"), false);
    volume(3, QStringLiteral("Peso líquido (kg)"), edtPesoL, QStringLiteral("PESOL"), true);
    volume(4, QStringLiteral("Peso bruto (kg)"), edtPesoB, QStringLiteral("PESOB"), true);
    auto *nota1 = rotulo(QStringLiteral("Estes dados vão no grupo de transporte do XML. Sem espécie e quantidade a Sefaz aceita a nota, mas a "
                                        "transportadora fica sem o volume declarado."), vol);
    nota1->setWordWrap(true);
    gv->addWidget(nota1, 2, 0, 1, 5);
    pagDocumento->addWidget(vol);

    memFisco = new QPlainTextEdit(card);
    memContribuinte = new QPlainTextEdit(card);
    pagDocumento->addWidget(memFisco);
    pagDocumento->addWidget(memContribuinte);
    // textChanged fires on each keystroke, so the note is in edit from the first letter and
    // nothing depends on the memo losing the focus. It also fires when carregarCampos sets the
    // text, and the loading flag makes definir ignore that.
    connect(memFisco, &QPlainTextEdit::textChanged, this, [this] { definir(QStringLiteral("OBSFISCO"), memFisco->toPlainText()); });
    connect(memContribuinte, &QPlainTextEdit::textChanged, this, [this] { definir(QStringLiteral("OBSCONTRIBUINTE"), memContribuinte->toPlainText()); });

    // Transportadora
    auto *tr = new QWidget(card);
    auto *gtr = new QGridLayout(tr);
    cbFrete = new QComboBox(tr);
    preencherCombo(cbFrete, {{"EMITENTE", "0"}, {"DESTINÁRIO", "1"}, {"TERCEIRO", "2"}, {"REMETENTE", "3"}, {"SEM FRETE", "5"}});
    connect(cbFrete, &QComboBox::activated, this, [this] { definir(QStringLiteral("TIPO_FRETE"), cbFrete->currentData()); });
    edtCodTransp = new QLineEdit(tr);
    edtCodTransp->setObjectName(QStringLiteral("edtCodTransp"));
    cbTransportadora = new QComboBox(tr);
    cbTransportadora->setObjectName(QStringLiteral("cbTransportadora"));
    cbTransportadora->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbTransportadora->setMinimumContentsLength(20);
    // After the carrier is written, AplicaCliente(0) keeps the customer and applies the rules that
    // depend on it again. It ends by filling the fields from the note, so the column must be
    // written before the call.
    connect(cbTransportadora, &QComboBox::activated, this, [this] {
        definir(QStringLiteral("ID_TRANSPORTADOR"), cbTransportadora->currentData());
        edtCodTransp->setText(cbTransportadora->currentData().toString());
        AplicaCliente(0);
    });
    connect(edtCodTransp, &QLineEdit::editingFinished, this, [this] {
        if (carregando_)
            return;
        const int c = edtCodTransp->text().toInt();
        // Text that is not a positive number, including an empty field, stores a null carrier
        // rather than 0. The combo follows: with no code it goes to the blank first entry that
        // carregarListas adds.
        definir(QStringLiteral("ID_TRANSPORTADOR"), c > 0 ? QVariant(c) : QVariant());
        selecionar(cbTransportadora, c > 0 ? QString::number(c) : QString());
    });
    auto *btLista = new QPushButton(QStringLiteral("Transportadoras"), tr);
    btLista->setObjectName(QStringLiteral("btListaTransp"));
    btLista->setToolTip(QStringLiteral("Escolher na lista de transportadoras"));
    connect(btLista, &QPushButton::clicked, this, &TfrmCadNFe::ListaTransportadoras);
    auto *btNova = new QPushButton(QStringLiteral("Cadastrar"), tr);
    btNova->setToolTip(QStringLiteral("Cadastrar uma transportadora"));
    connect(btNova, &QPushButton::clicked, this, &TfrmCadNFe::CadastroTransportadora);
    edtPlaca = new QLineEdit(tr);
    edtUFPlaca = new QLineEdit(tr);
    ligar(edtPlaca, QStringLiteral("PLACA"));
    ligar(edtUFPlaca, QStringLiteral("UFPLACA"));
    gtr->addWidget(rotulo(QStringLiteral("Frete por conta de"), tr), 0, 0);
    gtr->addWidget(cbFrete, 1, 0);
    gtr->addWidget(rotulo(QStringLiteral("Código"), tr), 0, 1);
    gtr->addWidget(edtCodTransp, 1, 1);
    gtr->addWidget(rotulo(QStringLiteral("Transportadora"), tr), 0, 2, 1, 2);
    gtr->addWidget(cbTransportadora, 1, 2, 1, 2);
    gtr->addWidget(btLista, 1, 4);
    gtr->addWidget(btNova, 1, 5);
    gtr->addWidget(rotulo(QStringLiteral("Placa"), tr), 0, 6);
    gtr->addWidget(edtPlaca, 1, 6);
    gtr->addWidget(rotulo(QStringLiteral("UF da placa"), tr), 0, 7);
    gtr->addWidget(edtUFPlaca, 1, 7);
    auto *nota2 = rotulo(QStringLiteral("Frete por conta do EMITENTE (CIF) ou do DESTINATÁRIO (FOB) muda o grupo de transporte do XML. SEM FRETE "
                                        "(modalidade 9) é o que se usa quando não há transporte na operação."), tr);
    nota2->setWordWrap(true);
    gtr->addWidget(nota2, 2, 0, 1, 8);
    pagDocumento->addWidget(tr);

    // Referência
    auto *ref = new QWidget(card);
    auto *vr = new QVBoxLayout(ref);
    vr->addWidget(rotulo(QStringLiteral("Chave de acesso da nota referenciada"), ref));
    edtReferencia = new QLineEdit(ref);
    edtReferencia->setMaxLength(44);
    vr->addWidget(edtReferencia);
    connect(edtReferencia, &QLineEdit::editingFinished, this, [this] {
        // The reference lives in its own dataset and is written and committed as soon as the field
        // is left, without waiting for Gravar. An empty key creates no record, but it does clear
        // the key of a record that already exists. A record already in edit is reused as it is.
        if (carregando_ || !nfe::NotaEditavel(Situacao()))
            return;
        const QString chave = edtReferencia->text().trimmed();
        try {
            db::DataSet &r = *nota->qryReferencia;
            if (r.vazio() || r.fim()) {
                if (chave.isEmpty())
                    return;
                r.inserir();
            } else if (!r.emEdicao()) {
                r.editar();
            }
            r.definir(QStringLiteral("REFERENCIA"), chave);
            r.gravar();
            d_.Conexao.commit();
            MarcaAlterada();
        } catch (const std::exception &e) {
            falha(QStringLiteral("referência"), e);
        }
    });
    vr->addWidget(rotulo(QStringLiteral("Os 44 dígitos da chave da nota que está sendo devolvida ou complementada. A Sefaz recusa a nota sem ela "
                                        "quando a finalidade não é NORMAL."), ref));
    pagDocumento->addWidget(ref);

    auto *cont = new QWidget(card);
    auto *vc = new QVBoxLayout(cont);
    vc->addWidget(rotulo(QStringLiteral("Motivo da entrada em contingência"), cont));
    edtMotivo = new QLineEdit(cont);
    edtMotivo->setMaxLength(100);
    ligar(edtMotivo, QStringLiteral("MOTIVO_CONTIGENCIA"));
    vc->addWidget(edtMotivo);
    auto *nota3 = rotulo(QStringLiteral("Escreva o que impediu a emissão normal (queda de internet, Sefaz fora do ar). O texto vai no XML e é o "
                                        "que justifica a contingência numa fiscalização."), cont);
    nota3->setWordWrap(true);
    vc->addWidget(nota3);
    pagDocumento->addWidget(cont);
    v->addWidget(pagDocumento, 1);
    return card;
}

void TfrmCadNFe::montarRodape(QWidget *)
{
    auto *rodape = CriarRodapeBS(this);
    rodape->setObjectName(QStringLiteral("rodapeAcoes"));
    // The key named in a caption is only text: the shortcut itself is handled in keyPressEvent,
    // which calls the same method as the button. Changing a key means changing both places.
    cxGravar = BotaoNoRodape(rodape, QStringLiteral("F2 · Gravar"), QStringLiteral("Grava a nota sem transmitir"), fnGravar, [this] { Gravar(); });
    cxGravar->PorLarguraExtra(8);
    cxGravar->PorGrupo(1);
    cxImportar = BotaoNoRodape(rodape, QStringLiteral("F6 · Importar"),
                               QStringLiteral("Traz os itens de um pedido, orçamento ou XML para dentro desta nota"), fnNovo, [this] { Importar(); });
    cxImportar->PorGrupo(1);
    cxTransmitir = BotaoNoRodape(rodape, QStringLiteral("F3 · Transmitir"), QStringLiteral("Envia a nota para a Sefaz e espera a autorização"),
                                 fnProcessar, [this] { Transmitir(); });
    cxTransmitir->PorGrupo(2);
    CXexpelho = BotaoNoRodape(rodape, QStringLiteral("F8 · Espelho"), QStringLiteral("Mostra o DANFE antes de transmitir, sem valor fiscal"),
                              fnConsultar, [this] { Espelho(); });
    CXexpelho->PorCor(cbSky);
    CXexpelho->PorGrupo(2);
    cxImprimir = BotaoNoRodape(rodape, QStringLiteral("F4 · Imprimir"), QStringLiteral("Imprime o DANFE da nota autorizada"), fnImprimir,
                               [this] { MostraEscolhaImpressao(); });
    cxImprimir->PorGrupo(2);
    cxPessoas = BotaoNoRodape(rodape, QStringLiteral("F9 · Pessoas"), QStringLiteral("Abre o cadastro de clientes e fornecedores"), fnNeutro,
                              [this] { Pessoas(); });
    cxPessoas->PorCor(cbWarning);
    cxPessoas->PorGrupo(3);
    cxTransp = BotaoNoRodape(rodape, QStringLiteral("F10 · Transp."), QStringLiteral("Abre o cadastro de transportadoras"), fnNeutro,
                             [this] { CadastroTransportadora(); });
    cxTransp->PorCor(cbTeal);
    cxTransp->PorGrupo(3);
    cxSair = BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { close(); });
    cxSair->PorGrupo(4);
    ArrumarRodape(rodape);
    // layout() is the vertical layout created in montar, so the footer lands below what was added
    // before it. Calling this method earlier would place the buttons above the cards.
    layout()->addWidget(rodape);
    // These three depend on the state of a note, and none is loaded yet. AtualizaBotoes sets them
    // properly once Abrir has loaded one.
    for (auto *b : {cxTransmitir, CXexpelho, cxImprimir})
        b->setEnabled(false);
}

// ------------------------------------------------------------------------------------ data

void TfrmCadNFe::ligar(QLineEdit *e, const QString &campo, bool decimal)
{
    // Ties a text field to a header column. setText clears Qt's modified flag, so text placed by
    // carregarCampos is not written back when the field merely loses focus. Text goes in trimmed;
    // a number that cannot be read is stored as zero.
    connect(e, &QLineEdit::editingFinished, this, [this, e, campo, decimal] {
        if (carregando_ || !e->isModified())
            return;
        e->setModified(false);
        if (decimal) {
            const auto v = lerValor(e->text());
            definir(campo, QVariant::fromValue(v ? *v : Decimal()));
            // These four amounts feed the note's totals, so the header is stored at once and the
            // form reloaded to show the new figures. Other numbers, such as the weights, stay
            // pending in the dataset until the note is saved. A failure is reported and the field
            // is left as it is.
            if (campo == u"FRETE" || campo == u"SEGURO" || campo == u"DESPESAS" || campo == u"DESCONTO") {
                try {
                    if (nota->qryVenda->emEdicao())
                        nota->GravarNota();
                    Recarregar();
                } catch (const std::exception &ex) {
                    falha(QStringLiteral("totais"), ex);
                }
            }
        } else {
            definir(campo, e->text().trimmed());
        }
    });
}

void TfrmCadNFe::definir(const QString &campo, const QVariant &valor)
{
    // Single entry point for header values. It does nothing while the form is being filled or when
    // there is no current note, and it puts the dataset in edit on the first change. The situation
    // is not tested here: travarPorSituacao locks the fields, and AplicaCliente makes its own
    // test.
    if (carregando_ || !nota->qryVenda->ativo() || nota->qryVenda->fim())
        return;
    if (!nota->qryVenda->emEdicao())
        nota->qryVenda->editar();
    nota->qryVenda->definir(campo, valor);
    MarcaAlterada();
}

void TfrmCadNFe::MarcaAlterada()
{
    // Ignored while the form is loading or an operation is running, since those changes do not
    // come from the user. Otherwise the saved time is dropped, so the header stops saying when the
    // note was stored, and the buttons and the badge are worked out again at once.
    if (FOcupado || carregando_)
        return;
    FPrecisaGravar = true;
    nota->AlteracoesPendentes = true;
    FGravadaAs.reset();
    AtualizaBotoes();
    AtualizaPastilha();
}

void TfrmCadNFe::carregarListas()
{
    // Refills the combos from the active records. Clearing a combo loses its selection, so a
    // caller that wants the note's values shown has to select them again afterwards, as Abrir does
    // by reloading the fields next.
    db::Query q(d_.Conexao);
    const QVariant atual = cbNatureza->currentData();
    cbNatureza->clear();
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM CFOP WHERE ATIVO = 'S' ORDER BY CODIGO"));
    while (q.next())
        cbNatureza->addItem(q.field(0).asString().trimmed() + QStringLiteral(" - ") + q.field(1).asString().trimmed(), q.field(0).asString().trimmed());
    q.close();
    cbTransportadora->clear();
    // The blank first entry stands for no carrier. It is what selecionar finds when the note has
    // no carrier code, so the combo can show that state and the user can return to it.
    cbTransportadora->addItem(QString(), QString());
    q.exec(QStringLiteral("SELECT CODIGO, NOME FROM TRANSPORTADORA WHERE ATIVO = 'S' ORDER BY NOME"));
    while (q.next())
        cbTransportadora->addItem(q.field(1).asString().trimmed(), QString::number(q.field(0).asInt()));
    q.close();
    // The company's state is kept for AplicaCliente, which hands it to the CFOP rule together with
    // the customer's state. If the company is not found, the previous value stays.
    q.exec(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), nota->Config().empresa}});
    if (q.next())
        ufEmpresa_ = q.field(0).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    Q_UNUSED(atual);
}

void TfrmCadNFe::carregarCampos(bool releCliente)
{
    // From here to the last line the signals raised by the fields are ignored: definir,
    // MarcaAlterada and the field handlers all test this flag. It has to be lowered at the end; a
    // return added in the middle would leave the form showing values but recording nothing that is
    // typed.
    carregando_ = true;
    const db::DataSet &v = *nota->qryVenda;
    edtNumero->setText(v.texto(QStringLiteral("NUMERO")).trimmed());
    edtSerie->setText(v.texto(QStringLiteral("SERIE")).trimmed());
    const int cliente = int(v.inteiro(QStringLiteral("ID_CLIENTE")));
    edtCodCliente->setText(cliente > 0 ? QString::number(cliente) : QString());
    // The customer's data needs a query of its own, so it is read when asked for or when the code
    // differs from the one shown last. After an item is posted the customer is normally the same
    // and the query is skipped. The fields are cleared first, so a code without a record shows
    // blanks instead of the former customer.
    const bool ler = releCliente || cliente != clienteMostrado_;
    if (ler) {
        edtCliente->clear();
        edtUF->clear();
        edtDocCliente->clear();
        clienteMostrado_ = cliente;
    }
    if (ler && cliente > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT RAZAO, UF, CNPJ FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cliente}});
        if (q.next()) {
            edtCliente->setText(q.field(0).asString().trimmed() + QStringLiteral("  |  ") + q.field(2).asString().trimmed());
            edtUF->setText(q.field(1).asString().trimmed());
            edtDocCliente->setText(q.field(2).asString().trimmed());
        }
        q.close();
    }
    chkConsumidor->setChecked(v.texto(QStringLiteral("CONSUMIDOR_FINAL")).trimmed() == u"S");
    edtCFOP->setText(v.texto(QStringLiteral("CFOP")).trimmed());
    selecionar(cbNatureza, v.texto(QStringLiteral("CFOP")));
    edtPedido->setText(v.texto(QStringLiteral("NPEDIDO")).trimmed());
    // An empty date is shown as today, since a date editor cannot be blank. This is display only:
    // the column stays empty until the user changes the date or the note object fills it.
    dtEmissao->setDate(v.valor(QStringLiteral("DATA_EMISSAO")).toDate().isValid() ? v.valor(QStringLiteral("DATA_EMISSAO")).toDate() : QDate::currentDate());
    dtSaida->setDate(v.valor(QStringLiteral("DATA_SAIDA")).toDate().isValid() ? v.valor(QStringLiteral("DATA_SAIDA")).toDate() : QDate::currentDate());
    selecionar(cbFinalidade, v.texto(QStringLiteral("FINALIDADE")));
    selecionar(cbMovimento, v.texto(QStringLiteral("MOVIMENTO")));
    selecionar(cbFormaPag, v.texto(QStringLiteral("INDPAG")));
    // Goes through an integer and back to text, because the entries carry "0" to "17" without
    // padding. A stored value written as "05", for instance, would not match the entry "5" if it
    // were compared as text.
    selecionar(cbMeioPag, QString::number(v.inteiro(QStringLiteral("TPPAG"))));
    selecionar(cbFrete, v.texto(QStringLiteral("TIPO_FRETE")));
    const int transp = int(v.inteiro(QStringLiteral("ID_TRANSPORTADOR")));
    edtCodTransp->setText(transp > 0 ? QString::number(transp) : QString());
    selecionar(cbTransportadora, transp > 0 ? QString::number(transp) : QString());
    edtPlaca->setText(v.texto(QStringLiteral("PLACA")).trimmed());
    edtUFPlaca->setText(v.texto(QStringLiteral("UFPLACA")).trimmed());
    edtMotivo->setText(v.texto(QStringLiteral("MOTIVO_CONTIGENCIA")).trimmed());
    edtEspecie->setText(v.texto(QStringLiteral("ESPECIE")).trimmed());
    edtMarca->setText(v.texto(QStringLiteral("MARCA")).trimmed());
    edtQVol->setText(v.texto(QStringLiteral("QVOL")).trimmed());
    edtPesoL->setText(dinheiro(v.valor(QStringLiteral("PESOL"))));
    edtPesoB->setText(dinheiro(v.valor(QStringLiteral("PESOB"))));
    // Setting a memo's text moves the caret to the start and clears its undo history. The
    // comparison leaves an unchanged memo alone, so a reload does not disturb someone who is
    // working in it.
    if (memFisco->toPlainText() != v.texto(QStringLiteral("OBSFISCO")))
        memFisco->setPlainText(v.texto(QStringLiteral("OBSFISCO")));
    if (memContribuinte->toPlainText() != v.texto(QStringLiteral("OBSCONTRIBUINTE")))
        memContribuinte->setPlainText(v.texto(QStringLiteral("OBSCONTRIBUINTE")));
    edtFrete->setText(dinheiro(v.valor(QStringLiteral("FRETE"))));
    edtSeguro->setText(dinheiro(v.valor(QStringLiteral("SEGURO"))));
    edtOutras->setText(dinheiro(v.valor(QStringLiteral("DESPESAS"))));
    edtDesconto->setText(dinheiro(v.valor(QStringLiteral("DESCONTO"))));
    edtDescontoPerc->setText(nota->PercentualDoDesconto());
    for (const auto &t : FTotais)
        t.first->setText(dinheiro(v.valor(t.second)));
    lblTotal->setText(dinheiro(v.valor(QStringLiteral("TOTAL"))));
    lblTotalPagamento->setText(dinheiro(v.valor(QStringLiteral("TOTAL"))));
    cbIntegracao->setCurrentIndex(cbIntegracao->findData(int(v.inteiro(QStringLiteral("TPINTEGRA")))));
    // A null column must show a blank combo. Reading it as a number first could give 0, which is
    // the code of the first brand, so null is tested before the value is looked up.
    cbBandeira->setCurrentIndex(v.nulo(QStringLiteral("TPBANDEIRA")) ? -1 : cbBandeira->findData(int(v.inteiro(QStringLiteral("TPBANDEIRA")))));
    edtCnpjCartao->setText(v.texto(QStringLiteral("CNPJ_CARTAO")).trimmed());
    edtAutorizacao->setText(v.texto(QStringLiteral("NUMERO_AUTORIZACAO")).trimmed());
    edtTerminal->setText(v.texto(QStringLiteral("ID_TERM_PAG")).trimmed());
    edtCnpjPag->setText(v.texto(QStringLiteral("CNPJ_PAG")).trimmed());
    const db::DataSet &r = *nota->qryReferencia;
    edtReferencia->setText(r.ativo() && !r.vazio() && !r.fim() ? r.texto(QStringLiteral("REFERENCIA")).trimmed() : QString());
    carregando_ = false;
}

void TfrmCadNFe::mostrarItemLancado()
{
    // Lighter path than Recarregar for a newly posted item: the header is shown again without
    // forcing the customer query, and the rows already in the grid are kept. With 5 rows on screen
    // and 6 items in the dataset, just the last row has to be built.
    carregarCampos(false);
    carregarItens(grdItens->rowCount());
    AtualizaBotoes();
    AtualizaPastilha();
}

void TfrmCadNFe::carregarItens(int aPartirDe)
{
    db::DataSet &i = *nota->qryItem;
    const bool devolucao = nota->qryVenda->texto(QStringLiteral("FINALIDADE")).trimmed() == u"3";
    const int crt = nota->Config().crt;
    // Tax regimes 1 and 4 show the CSOSN column and hide the CST; the others do the opposite. The
    // origin item column appears only when the purpose is "3".
    grdItens->setColumnHidden(6, crt == 1 || crt == 4);
    grdItens->setColumnHidden(7, !(crt == 1 || crt == 4));
    grdItens->setColumnHidden(11, !devolucao);
    // aPartirDe is the number of leading rows that may be kept. Zero or a negative number, a
    // closed dataset, or more rows than there are items, as after a deletion, falls back to
    // rebuilding the whole grid.
    if (aPartirDe <= 0 || !i.ativo() || aPartirDe > i.quantidade())
        aPartirDe = 0;
    if (aPartirDe == 0)
        grdItens->setRowCount(0);
    Decimal itens;
    if (!i.ativo())
        return;
    // The loop walks the dataset itself, so its position is saved here and restored after the
    // loop. Without that the current item would end up being the last one, and the taxes page
    // would then edit the wrong record.
    const int atual = i.linha();
    grdItens->setRowCount(i.quantidade());
    for (int r = 0; r < i.quantidade(); ++r) {
        i.irPara(r);
        if (r < aPartirDe) {
            // A kept row still shows the same item (number and product), else it is filled again.
            const QTableWidgetItem *n = grdItens->item(r, 1), *p = grdItens->item(r, 2);
            if (n && p && n->text() == i.texto(QStringLiteral("ITEM")) && p->text() == i.texto(QStringLiteral("ID_PRODUTO"))) {
                // A kept row still adds its quantity, because the sum starts from zero on each
                // call. Skipping the row without this would make the item counter show the new
                // rows alone.
                itens += i.decimal(QStringLiteral("QTD"));
                continue;
            }
        }
        auto celula = [&](int c, const QString &t, bool direita = false) {
            auto *it = new QTableWidgetItem(t);
            if (direita)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (i.valor(QStringLiteral("EMPROMO")).toBool())
                it->setForeground(QColor(0x19, 0x87, 0x54));
            grdItens->setItem(r, c, it);
        };
        auto *x = new QTableWidgetItem(QStringLiteral("✖"));
        x->setForeground(QColor(0xDC, 0x35, 0x45));
        x->setTextAlignment(Qt::AlignCenter);
        grdItens->setItem(r, 0, x);
        celula(1, i.texto(QStringLiteral("ITEM")));
        celula(2, i.texto(QStringLiteral("ID_PRODUTO")));
        celula(3, i.texto(QStringLiteral("DESCRICAO")).trimmed());
        celula(4, i.texto(QStringLiteral("UNIDADE")).trimmed());
        celula(5, i.texto(QStringLiteral("CFOP")).trimmed());
        celula(6, i.texto(QStringLiteral("CST")).trimmed());
        celula(7, i.texto(QStringLiteral("CSOSN")).trimmed());
        const Decimal qtd = i.decimal(QStringLiteral("QTD"));
        itens += qtd;
        // Shows just the decimals the quantity needs, within 0 to 4: a quantity of 2.5000 appears
        // as "2,5" and 3.0000 as "3". The lower bound also covers a normalized value whose scale
        // falls below zero.
        celula(8, qtd.normalized().toBrazilian(std::clamp(qtd.normalized().scale(), 0, 4)), true);
        celula(9, i.decimal(QStringLiteral("PRECO")).toBrazilian(2), true);
        celula(10, i.decimal(QStringLiteral("TOTAL")).toBrazilian(2), true);
        celula(11, i.texto(QStringLiteral("ITEM_REF")).trimmed());
    }
    if (atual >= 0 && atual < i.quantidade())
        i.irPara(atual);
    lblItens->setText(itens.normalized().toBrazilian(std::clamp(itens.normalized().scale(), 0, 3)));
}

void TfrmCadNFe::carregarParcelas()
{
    // The grid is emptied before reading, so a failed read leaves no instalments of an earlier
    // state on screen, and their sum is set to zero as well. The sum is shown beside the note's
    // total so that the two can be compared.
    grdParcelas->setRowCount(0);
    std::vector<nfe::TParcelaNota> parcelas;
    try {
        parcelas = nota->Parcelas();
    } catch (const std::exception &e) {
        falha(QStringLiteral("parcelas"), e);
        lblTotalParcelas->setText(Decimal().toBrazilian(2));
        return;
    }
    grdParcelas->setRowCount(int(parcelas.size()));
    Decimal soma;
    for (int r = 0; r < int(parcelas.size()); ++r) {
        const nfe::TParcelaNota &p = parcelas[std::size_t(r)];
        soma += p.valor;
        grdParcelas->setItem(r, 0, new QTableWidgetItem(p.numero));
        grdParcelas->setItem(r, 1, new QTableWidgetItem(p.vencimento.toString(QStringLiteral("dd/MM/yyyy"))));
        grdParcelas->setItem(r, 2, new QTableWidgetItem(p.valor.toBrazilian(2)));
        grdParcelas->setItem(r, 3, new QTableWidgetItem(p.boleto));
    }
    lblTotalParcelas->setText(soma.toBrazilian(2));
}

void TfrmCadNFe::mostrarImpostosDoItem()
{
    const db::DataSet &i = *nota->qryItem;
    const bool tem = i.ativo() && !i.vazio() && !i.fim();
    // The tax fields are filled under the loading flag and their modified flags cleared, so
    // showing an item writes nothing into it. Without a current item the fields are blanked and
    // disabled, which keeps typing from having no record to go to. Decimal columns get two places,
    // others their trimmed text.
    carregando_ = true;
    for (const auto &c : FImpostos) {
        c.first->setText(!tem ? QString()
                              : (i.valor(c.second).typeId() == qMetaTypeId<Decimal>() ? i.decimal(c.second).toBrazilian(2) : i.texto(c.second).trimmed()));
        c.first->setModified(false);
        c.first->setEnabled(tem);
    }
    // An item without its own origin shows the one its CST carries, else national.
    int origem = 0;
    // A CST of three characters carries the origin in its first digit: "160" gives 1. One of two
    // characters, such as "60", carries none and leaves the 0 set above. The item's own ORIGEM
    // wins whenever it is not null.
    if (tem && !i.nulo(QStringLiteral("ORIGEM")))
        origem = int(i.inteiro(QStringLiteral("ORIGEM")));
    else if (tem && i.texto(QStringLiteral("CST")).trimmed().size() >= 3)
        origem = i.texto(QStringLiteral("CST")).trimmed().left(1).toInt();
    cbOrigem->setCurrentIndex(std::clamp(origem, 0, 8));
    cbOrigem->setEnabled(tem);
    carregando_ = false;
}

void TfrmCadNFe::PerguntaAssistente(const QString &texto)
{
    pergunta = texto;
    QString resposta;
    try {
        resposta = d_.GptTavilo(texto);
    } catch (const std::exception &e) {
        falha(QStringLiteral("assistente"), e);
        return;
    }
    TDialogo::Informar(QStringLiteral("Resposta do assistente"), resposta);
}

void TfrmCadNFe::DefinirNoItem(const QString &campo, const QVariant &valor)
{
    // Counterpart of definir for the current item, with the situation tested here as well. When
    // the dataset refuses the value, the error is shown and the fields are filled again from the
    // record, so the screen does not keep a value that was not accepted.
    db::DataSet &it = *nota->qryItem;
    if (carregando_ || !it.ativo() || it.vazio() || it.fim() || !nfe::NotaEditavel(Situacao()))
        return;
    try {
        if (!it.emEdicao())
            it.editar();
        it.definir(campo, valor);
        MarcaAlterada();
    } catch (const std::exception &e) {
        falha(QStringLiteral("impostos do item"), e);
        mostrarImpostosDoItem();
    }
}

bool TfrmCadNFe::SalvarImpostosItem()
{
    db::DataSet &it = *nota->qryItem;
    // With nothing in edit there is nothing to store, so it counts as success and just returns to
    // the item list. Callers use the result to decide whether the page may be left.
    if (!it.ativo() || !it.emEdicao()) {
        abaItens->setCurrentIndex(0);
        return true;
    }
    // What is still being typed counts.
    if (QWidget *f = focusWidget())
        if (auto *e = qobject_cast<QLineEdit *>(f); e && e->isModified())
            emit e->editingFinished();
    // Taken before storing, because Recarregar opens the note again and the dataset's position may
    // change. The same row is selected afterwards, provided it still exists.
    const int linha = it.linha();
    try {
        // A false result means the item was refused without an exception: the page stays open with
        // the item as typed. Only after success is the note marked as changed, reloaded and shown
        // on the item list again.
        if (!nota->GravarItemComMontantes())
            return false;
    } catch (const std::exception &e) {
        falha(QStringLiteral("impostos do item"), e);
        return false;
    }
    MarcaAlterada();
    Recarregar();
    if (linha >= 0 && linha < it.quantidade()) {
        it.irPara(linha);
        grdItens->selectRow(linha);
    }
    abaItens->setCurrentIndex(0);
    return true;
}

void TfrmCadNFe::Recarregar()
{
    const int codigo = CodigoNota();
    if (codigo <= 0)
        return;
    // While the header is in edit, opening the note again would discard what was typed but not yet
    // stored, so just the screen is refreshed. Otherwise the note is read again first. Fields come
    // before locks and buttons, so those are worked out on what has been loaded.
    if (!nota->qryVenda->emEdicao())
        nota->Abrir(codigo);
    carregarCampos();
    carregarItens();
    travarPorSituacao();
    AtualizaBotoes();
    AtualizaPastilha();
}

void TfrmCadNFe::Abrir(int codigo)
{
    try {
        // A code of zero or less asks for a new note. It is stored at once because the rest of the
        // method, starting with opening it again, needs a real code.
        if (codigo <= 0) {
            nota->NovaNota();
            nota->GravarNota();
            codigo = CodigoNota();
        }
        nota->Abrir(codigo);
        // A note sent without an answer: its key is asked at the authority before anything else.
        if (nota->EnvioSemResposta()) {
            // A failed consultation is logged as a warning and does not stop the editor from
            // opening; the note then still counts as sent without an answer and travarPorSituacao
            // keeps it locked. It runs before the form is loaded, so a situation that changes here
            // is the one displayed.
            try {
                nota->ConsultaEnvioSemResposta(fiscal_, true);
            } catch (const std::exception &e) {
                TLog::Aviso(NFE, QStringLiteral("consulta do envio sem resposta ao abrir"), QString::fromUtf8(e.what()));
            }
        }
        carregarListas();
        setWindowTitle(nfe::LerConfigImpressaoNFe(d_, nota->Config().empresa).formaEmissao != 0 ? QStringLiteral("Emissão de NFe - EM CONTINGÊNCIA") : QStringLiteral("Emissão de NFe"));
        // An editable note, or one in situation "4", starts as needing to be saved. This has to be
        // set before Recarregar, which passes the flag on to the rule that enables the buttons.
        FPrecisaGravar = nfe::NotaEditavel(Situacao()) || Situacao() == u"4";
        Recarregar();
        cxPessoas->setVisible(LerDireitosTela(d_, QStringLiteral("MnPessoas"), QStringLiteral("TfrmPessoas")).visualizar || d_.eSupervisor);
        abaItens->setCurrentIndex(0);
        abaDocumento->setCurrentIndex(0);
        // The CFOP field is hidden when the configuration takes the CFOP from each product, except
        // when the purpose is "3". Hiding affects the field alone; the operation combo writes the
        // same column and stays visible.
        edtCFOP->setVisible(!nota->Config().puxaCfopProduto || nota->qryVenda->texto(QStringLiteral("FINALIDADE")).trimmed() == u"3");
        TLog::Passo(NFE, QStringLiteral("editor aberto"), QStringLiteral("codigo=%1 situacao=%2").arg(codigo).arg(Situacao()));
    } catch (const std::exception &e) {
        falha(QStringLiteral("abrir a NF-e"), e);
    }
}

// ------------------------------------------------------------------------------------ state

void TfrmCadNFe::AtualizaBotoes()
{
    // The decision is made by the free function from four facts: the situation, whether a save is
    // needed, whether an operation is running and whether there is a current note. This method
    // only applies the result, so a change in the rule belongs there.
    const nfe::TBotoesNFe b = nfe::AtualizaBotoes(Situacao(), FPrecisaGravar, FOcupado, nota->qryVenda->ativo() && !nota->qryVenda->fim());
    cxGravar->setEnabled(b.gravar);
    cxImportar->setEnabled(b.importar);
    cxTransmitir->setEnabled(b.transmitir);
    CXexpelho->setEnabled(b.espelho);
    cxImprimir->setEnabled(b.imprimir);
}

void TfrmCadNFe::AtualizaPastilha()
{
    nfe::TPastilhaNFe p = nfe::AtualizaPastilha(Situacao());
    // A note sent without an answer is still in situation "1" and would look like any open note.
    // The badge and the line below are replaced in that case, so the user sees that F3 will ask
    // about the key.
    const bool semResposta = Situacao() == u"1" && nota->EnvioSemResposta();
    if (semResposta) {
        p.texto = QStringLiteral("SEM RESPOSTA");
        p.cor = QStringLiteral("#B98900");
    }
    lblPastilha->setText(p.texto);
    lblPastilha->setStyleSheet(QStringLiteral("background:%1; color:white; border-radius:11px; font-weight:bold; font-size:11px;").arg(p.cor));
    // The saved time is passed on only when nothing is waiting to be saved; with pending changes
    // an empty value goes instead, so the line cannot claim a save that no longer covers what is
    // on screen.
    QString linha = nfe::LinhaDaChave(Situacao(), nota->qryVenda->texto(QStringLiteral("CHAVE")), nota->qryVenda->texto(QStringLiteral("PROTOCOLO")),
                                      FPrecisaGravar ? std::nullopt : FGravadaAs);
    if (semResposta)
        linha = QStringLiteral("Chave ") + nota->qryVenda->texto(QStringLiteral("CHAVE")).trimmed() +
                QStringLiteral("   ·   enviada sem resposta da SEFAZ: F3 consulta a chave");
    lblChave->setText(linha);
    // The green style is chosen by the beginning of the text, so it depends on the wording that
    // LinhaDaChave produces. Changing the word "Gravada" there would silently turn the line grey.
    lblChave->setStyleSheet(linha.startsWith(QStringLiteral("Gravada")) ? QStringLiteral("color:#198754; font-weight:bold; font-size:11px;")
                                                                        : QStringLiteral("color:#6C757D; font-size:11px;"));
}

void TfrmCadNFe::travarPorSituacao()
{
    const QString s = Situacao();
    // A note sent without an answer stays as it was sent until the authority says its fate.
    const bool semResposta = nota->EnvioSemResposta();
    const bool aberta = nfe::NotaEditavel(s) && !semResposta;
    // findChild gives null if the button is renamed, and the test inside the loop then skips it
    // instead of crashing. Panel5 stands for the whole entry line: disabling it disables its
    // fields, and F12 tests it as well.
    for (QWidget *w : QList<QWidget *>{edtCodCliente, chkConsumidor, edtCFOP, cbNatureza, edtPedido, dtEmissao, dtSaida, cbFinalidade,
                                        cbMovimento, cbFormaPag, cbMeioPag, Panel5, findChild<QPushButton *>(QStringLiteral("btProcurarCliente"))})
        if (w)
            w->setEnabled(aberta);
    // Number and series follow a rule of their own, separate from the one for the other fields. A
    // note sent without an answer locks them in any case, because the key that will be consulted
    // belongs to what was sent.
    edtNumero->setEnabled(nfe::NumeroEditavel(s) && !semResposta);
    edtSerie->setEnabled(nfe::NumeroEditavel(s) && !semResposta);
    pagDocumento->setEnabled(aberta);
    pagItens->widget(1)->setEnabled(aberta);
    // The payment page of a note no longer open keeps its instalment grid and "Boletos" (slips of
    // existing instalments are still printed); its fields are locked.
    QWidget *pagamento = pagItens->widget(2);
    for (QWidget *w : pagamento->findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QPushButton *>(w))
            w->setEnabled(aberta || w->objectName() == u"btBoletos");
}

// ------------------------------------------------------------------------------------ actions

void TfrmCadNFe::falha(const QString &operacao, const std::exception &e)
{
    // Common end of failed operations: the log receives the operation's name and the message, the
    // user sees the message alone. It does not throw again, so callers continue after it and
    // restore their own state.
    TLog::Erro(NFE, operacao, QString::fromUtf8(e.what()));
    TDialogo::Erro(QStringLiteral("NF-e"), QString::fromUtf8(e.what()));
}

bool TfrmCadNFe::Gravar()
{
    // F2 comes here without passing through the button, so the button's state is tested as the
    // permission to save. The same test opens the other actions that have a shortcut and depend on
    // the note's state.
    if (!cxGravar->isEnabled())
        return false;
    try {
        if (!nota->Gravar())
            return false;
        // The flags and the time are set before Recarregar, because it repaints the buttons and
        // the line that shows the saved time. After a failure the form is reloaded too, while the
        // need to save stays as it was.
        FPrecisaGravar = false;
        nota->AlteracoesPendentes = false;
        FGravadaAs = QTime::currentTime();
        Recarregar();
        return true;
    } catch (const std::exception &e) {
        falha(QStringLiteral("gravar a NF-e"), e);
        Recarregar();
        return false;
    }
}

void TfrmCadNFe::Transmitir()
{
    if (!cxTransmitir->isEnabled())
        return;
    // While busy, MarcaAlterada ignores changes and the button rule is told that an operation is
    // running. AtualizaBotoes is called right away, so that F3 pressed again during the
    // transmission is tested against the updated button.
    FOcupado = true;
    AtualizaBotoes();
    try {
        nota->Transmitir(fiscal_);
    } catch (const std::exception &e) {
        falha(QStringLiteral("transmitir a NF-e"), e);
    }
    // Runs after success and failure alike. The busy flag has to fall before the reload, otherwise
    // the buttons would be worked out as if the transmission were still going on. Reloading shows
    // whatever situation the note ended in.
    FOcupado = false;
    FPrecisaGravar = false;
    FGravadaAs.reset();
    Recarregar();
}

void TfrmCadNFe::Espelho()
{
    if (!CXexpelho->isEnabled())
        return;
    // With the busy flag set, changes signalled during the preview do not mark the note as
    // altered. In the error path it is lowered before the message is shown, so the window is not
    // busy while the user reads it.
    FOcupado = true;
    try {
        impressao->Espelho();
    } catch (const std::exception &e) {
        FOcupado = false;
        falha(QStringLiteral("espelho da NF-e"), e);
    }
    FOcupado = false;
    Recarregar();
}

void TfrmCadNFe::MostraEscolhaImpressao()
{
    if (!cxImprimir->isEnabled())
        return;
    // The choice is built on first use and then only shown and hidden. It is a frame inside the
    // window and not a dialog of its own, so eventFilter has to block the keyboard behind it.
    if (!FCartaoImp) {
        // MontaEscolhaImpressao
        FCartaoImp = new QFrame(this);
        FCartaoImp->setObjectName(QStringLiteral("FCartaoImp"));
        FCartaoImp->setStyleSheet(QStringLiteral("#FCartaoImp{background:white; border:1px solid #6C757D; border-radius:8px;}"
                                                 "QPushButton[opcao=\"s\"]{background:white; border:1px solid #DEE5E6; border-radius:5px; "
                                                 "text-align:left; padding:8px 14px;}"
                                                 "QPushButton[opcao=\"s\"]:hover{background:#F8F9F9; border-color:#0D6EFD;}"));
        auto *v = new QVBoxLayout(FCartaoImp);
        v->setContentsMargins(3, 3, 3, 3);
        v->addWidget(CriarCabecalhoBS(FCartaoImp, QStringLiteral("Imprimir a NF-e"), QStringLiteral("Escolha o formato do DANFE desta nota.")));
        auto opcao = [&](const QString &titulo, const QString &texto, std::function<void()> f) {
            // No emoji: a machine without an emoji font draws it as an empty box.
            auto *b = new QPushButton(titulo + QStringLiteral("\n") + texto + QStringLiteral("   ›"), FCartaoImp);
            b->setProperty("opcao", "s");
            b->setCursor(Qt::PointingHandCursor);
            b->setMinimumHeight(68);
            connect(b, &QPushButton::clicked, this, std::move(f));
            v->addWidget(b);
            return b;
        };
        opcao(QStringLiteral("Normal"), QStringLiteral("DANFE completo, em retrato, com todos os quadros da nota."), [this] { ImprimirNormal(); })
            ->setObjectName(QStringLiteral("btnimpnormal"));
        opcao(QStringLiteral("Simplificado"), QStringLiteral("Modelo reduzido, com os campos essenciais da nota."), [this] { ImprimirSimplificado(); })
            ->setObjectName(QStringLiteral("btnimpsimpl"));
        auto *rod = CriarRodapeBS(FCartaoImp);
        BotaoNoRodape(rod, QStringLiteral("Fechar"), QStringLiteral("Fecha esta escolha (Esc)"), fnSair, [this] { FechaEscolhaImpressao(); });
        v->addWidget(rod);
        FCartaoImp->resize(560, 300);
    }
    // The position is worked out on each showing, since the window may have been resized: in a
    // window 1280 wide the 560-wide card starts at x = 360. Raising it puts it above the cards and
    // the search list.
    FCartaoImp->move((width() - FCartaoImp->width()) / 2, (height() - FCartaoImp->height()) / 2);
    FCartaoImp->show();
    FCartaoImp->raise();
}

void TfrmCadNFe::FechaEscolhaImpressao()
{
    if (FCartaoImp)
        FCartaoImp->hide();
}

void TfrmCadNFe::ImprimirNormal()
{
    FechaEscolhaImpressao();
    try {
        impressao->ImprimirNormal();
    } catch (const std::exception &e) {
        falha(QStringLiteral("imprimir a NF-e"), e);
    }
}

void TfrmCadNFe::ImprimirSimplificado()
{
    FechaEscolhaImpressao();
    // The disabled button also stops F4, because MostraEscolhaImpressao tests it, so a second
    // printing cannot start from this window meanwhile. It is enabled again afterwards, and
    // AtualizaBotoes then applies the state that the note really allows.
    cxImprimir->setEnabled(false);
    try {
        impressao->ImprimirSimplificado();
    } catch (const std::exception &e) {
        falha(QStringLiteral("imprimir a NF-e"), e);
    }
    cxImprimir->setEnabled(true);
    AtualizaBotoes();
}

void TfrmCadNFe::EnviaEmailNFe()
{
    nfe::TEmailNFe email;
    // Called back by the note object through the function set in the constructor. The data is
    // prepared first, and a false result ends the method quietly; this applies to the hook as
    // well, which takes over from the built-in form when it is assigned.
    if (!impressao->PreparaEmailNFe(email))
        return;
    if (OnEnviaEmail) {
        OnEnviaEmail(*this);
        return;
    }
    // The e-mail form as it is: the note's XML and DANFE go as attachments.
    TFrmEmail f(d_, this);
    f.vNumero = email.numero.toInt();
    f.vNome = email.nome;
    f.vTipo = QStringLiteral("NFE");
    // the XML and the DANFE are already files: they go as the form's attachments
    f.eNotaFiscal = false;
    f.AnexaArquivo = true;
    f.edtEmail->setText(email.para);
    f.EdtAssunto->setText(email.assunto);
    f.edtMensagem->setText(email.mensagem);
    for (const QString &a : email.anexos)
        f.AdicionarAnexo(a);
    TLog::Info(NFE, QStringLiteral("e-mail da nota preparado"), email.assunto);
    f.exec();
}

void TfrmCadNFe::Importar()
{
    if (!cxImportar->isEnabled())
        return;
    if (ModoCheckout) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Somente via Orvalen!"));
        return;
    }
    // When the CFOP does not come from the products, the items need the one on the note, so
    // importing stops until the operation is chosen. With puxaCfopProduto on, an empty CFOP is
    // accepted.
    if (!nota->Config().puxaCfopProduto && nota->qryVenda->texto(QStringLiteral("CFOP")).trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a natureza da operação."),
                         {QStringLiteral("Não aparece na lista? Menu Principal > Fiscal > Localize CFOP e ative.")});
        return;
    }
    if (!OnImportar) {
        TDialogo::Informar(QStringLiteral("Importar"), indisponivel());
        return;
    }
    try {
        OnImportar(*this);
    } catch (const std::exception &e) {
        TLog::Erro(NFE, QStringLiteral("importar para a NF-e"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Importar"), QString::fromUtf8(e.what()));
    }
    // Reloads after a failure too, so that whatever the import managed to write before stopping is
    // shown. The refusals above return earlier, as they changed nothing.
    Recarregar();
}

void TfrmCadNFe::Pessoas()
{
    // Visibility is tested besides the enabled state because Abrir hides this button from users
    // without the right, and F9 would otherwise still open the registration. The button is
    // disabled while the registration is open, so F9 cannot start it twice.
    if (!cxPessoas->isEnabled() || !cxPessoas->isVisible())
        return;
    cxPessoas->setEnabled(false);
    if (OnCadastroPessoa)
        OnCadastroPessoa(d_, 0);
    else
        TDialogo::Informar(QStringLiteral("Pessoas"), indisponivel());
    nota->EsquecerDestinatario();
    cxPessoas->setEnabled(true);
    carregarListas();
}

void TfrmCadNFe::CadastroTransportadora()
{
    if (ModoCheckout) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Somente via Orvalen!"));
        return;
    }
    // The right to include carriers is read at the moment of the call; a supervisor passes without
    // it. The check is made here because both F10 and two buttons lead to this method.
    if (!LerDireitosTela(d_, QStringLiteral("MnMotorista"), QStringLiteral("TfrmTransportadora")).incluir && !d_.eSupervisor) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Usuário sem permissão para incluir transportadoras."));
        return;
    }
    cxTransp->setEnabled(false);
    try {
        nfe::PreparaNovaTransportadora(d_, *d_.qryTransp);
        TfrmCadTransp f(d_, this);
        f.exec();
    } catch (const std::exception &e) {
        falha(QStringLiteral("cadastro de transportadora"), e);
    }
    // qryTransp belongs to the shared data object, not to this form. A registration closed without
    // saving, or ended by an error, would leave it in edit for the next user of the dataset, so a
    // pending record is cancelled.
    if (d_.qryTransp->emEdicao())
        d_.qryTransp->cancelar();
    cxTransp->setEnabled(true);
    // The list must be filled again before the fields: the refill clears the carrier combo, and
    // carregarCampos then selects the note's carrier among the new entries.
    carregarListas();
    carregarCampos();
}

void TfrmCadNFe::ListaTransportadoras()
{
    if (ModoCheckout) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Somente via Orvalen!"));
        return;
    }
    TfrmTransportadora f(d_, this);
    f.setWindowModality(Qt::ApplicationModal);
    // The list form is used for picking here: it is shown modally and a local event loop waits for
    // its fechada signal. It lives on the stack, so the loop has to end before the method does,
    // and the chosen code is read from it afterwards. A code of 0 means nothing was chosen.
    f.ModoEscolha = true;
    f.show();
    QEventLoop laco;
    connect(&f, &TfrmTransportadora::fechada, &laco, &QEventLoop::quit);
    laco.exec();
    carregarListas();
    if (f.idtransport > 0) {
        definir(QStringLiteral("ID_TRANSPORTADOR"), f.idtransport);
        edtCodTransp->setText(QString::number(f.idtransport));
        selecionar(cbTransportadora, QString::number(f.idtransport));
        AplicaCliente(0);
    }
    edtCodTransp->setFocus();
}

void TfrmCadNFe::ProcurarCliente()
{
    const int c = EscolherClienteFornecedor(d_.Conexao, this);
    if (c > 0)
        AplicaCliente(c);
}

void TfrmCadNFe::AplicaCliente(int codigo)
{
    if (!nfe::NotaEditavel(Situacao()))
        return;
    // A code of 0 keeps the present customer and just applies the rules again, which the carrier
    // handlers use. A new code is written first, because everything below reads the customer back
    // from the note.
    if (codigo > 0)
        definir(QStringLiteral("ID_CLIENTE"), codigo);
    nota->EsquecerDestinatario();
    const int cliente = int(nota->qryVenda->inteiro(QStringLiteral("ID_CLIENTE")));
    // When the purpose is "3" the CFOP and the consumer mark stay as they are, and without a
    // customer there is nothing to derive them from. Otherwise both states, the movement and the
    // present CFOP go into the rule, and the column is written only if the result differs, so the
    // note is not marked as changed for nothing.
    if (nota->qryVenda->texto(QStringLiteral("FINALIDADE")).trimmed() != u"3" && cliente > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT UF, CNPJ FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cliente}});
        QString uf, doc;
        if (q.next()) {
            uf = q.field(0).asString().trimmed();
            doc = q.field(1).asString().trimmed();
        }
        q.close();
        const QString cfop = nfe::CfopPeloCliente(nota->qryVenda->texto(QStringLiteral("CFOP")), nota->qryVenda->texto(QStringLiteral("MOVIMENTO")),
                                                  ufEmpresa_, uf, nfe::LeCfopsEmpresa(d_.Conexao, int(nota->qryVenda->inteiro(QStringLiteral("FKEMPRESA")))));
        if (cfop != nota->qryVenda->texto(QStringLiteral("CFOP")).trimmed())
            definir(QStringLiteral("CFOP"), cfop);
        // The mark is only ever set here, not cleared: moving from a customer whose document makes
        // them a final consumer to another one leaves "S" until the user unticks the box.
        if (nfe::ConsumidorFinalPeloDocumento(doc))
            definir(QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("S"));
    }
    carregarCampos();
}

void TfrmCadNFe::ExcluirItem(int linha)
{
    // The situation is tested because the grid stays clickable when the note is locked. The row is
    // checked against the dataset and not the grid, as it is used as a position in the dataset.
    if (!nfe::NotaEditavel(Situacao()) || linha < 0 || linha >= nota->qryItem->quantidade())
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que deseja Excluir Item ?")))
        return;
    try {
        // ExcluirItem takes no argument and works on the current record, so the dataset is moved
        // to the clicked row first. The reload follows even after an error, to show the items as
        // they really are.
        nota->qryItem->irPara(linha);
        nota->ExcluirItem();
        MarcaAlterada();
    } catch (const std::exception &e) {
        falha(QStringLiteral("excluir item"), e);
    }
    Recarregar();
}

// ------------------------------------------------------------------------------------ entry line

void TfrmCadNFe::EntradaMudou()
{
    // Connected to textEdited, which fires for typing and not for setText, so filling in a chosen
    // description does not come back here. Each keystroke drops the product found before, because
    // the text no longer has to match it. Without a marker the quantity goes back to 1.
    const nfe::TEntradaProduto e = nfe::LeEntradaProduto(edtProduto->text());
    if (!e.marcador)
        edtQtd->setText(QStringLiteral("1"));
    produto_.reset();
    grdPesquisa->hide();
    // Text made of digits alone is taken as a code or barcode, so no list opens and Enter looks it
    // up directly. That also keeps a barcode reader from starting a search at each digit.
    if (e.pesquisa.isEmpty() || nfe::SoDigitos(e.pesquisa))
        return;
    pesquisarProdutos();
}

void TfrmCadNFe::pesquisarProdutos()
{
    const nfe::TEntradaProduto e = nfe::LeEntradaProduto(edtProduto->text());
    bool porParte = false, soComEstoque = false;
    try {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT PESQUISA_POR_PARTE, CHECA_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), nota->Config().empresa}});
        if (q.next()) {
            porParte = q.field(0).asString().trimmed() == u"S";
            soComEstoque = q.field(1).asString().trimmed() == u"N";
        }
        q.close();
        const nfe::TConsultaProdutoNFe c = nfe::MontaPesquisaProdutoNFe(e.pesquisa, nota->Config().empresa, porParte, soComEstoque);
        grdPesquisa->setRowCount(0);
        const QDate hoje = QDate::currentDate();
        // Two searches share a limit of 20 rows: the main one first, then the one by reference for
        // the places left. If the first gives 14 rows, the second asks for 6; if it gives 20, the
        // second does not run.
        for (int fase = 0; fase < 2; ++fase) {
        if (grdPesquisa->rowCount() >= 20)
            break;
        // mid(7) cuts the seven characters of "SELECT " from the prepared statement so that the
        // row limit can be put in front. Both statements must therefore start with exactly that
        // word and one space.
        q.exec(QStringLiteral("SELECT FIRST %1 ").arg(20 - grdPesquisa->rowCount()) + (fase == 0 ? c.sql : c.sqlReferencia).mid(7),
               fase == 0 ? c.parametros : c.parametrosReferencia);
        while (q.next()) {
            const int r = grdPesquisa->rowCount();
            grdPesquisa->insertRow(r);
            // A promotion needs an end date that has not passed, and the end day itself still
            // counts. A missing start date means that it has already begun; a start date in the
            // future keeps it off.
            const bool promo = q.field(8).value().toDate().isValid() && hoje <= q.field(8).value().toDate() &&
                               (!q.field(7).value().toDate().isValid() || hoje >= q.field(7).value().toDate());
            const Decimal est = q.field(3).asDecimal();
            const QStringList v{q.field(0).asString(), q.field(1).asString().trimmed(), q.field(2).asDecimal().toBrazilian(2),
                                est.normalized().toBrazilian(std::clamp(est.normalized().scale(), 0, 3)), q.field(4).asString().trimmed(),
                                q.field(5).asString().trimmed(), q.field(6).asDecimal().normalized().toBrazilian(0)};
            for (int c2 = 0; c2 < 7; ++c2) {
                auto *it = new QTableWidgetItem(v[c2]);
                // The promotion colour comes first, so a product on promotion with negative stock
                // is shown in green and not in red.
                if (promo)
                    it->setForeground(QColor(0x19, 0x87, 0x54));
                else if (est < Decimal())
                    it->setForeground(QColor(0xDC, 0x35, 0x45));
                grdPesquisa->setItem(r, c2, it);
            }
        }
        q.close();
        }
    } catch (const std::exception &ex) {
        // A failed search is logged without a message box, since this runs while the user types
        // and a dialog at each key would block the entry.
        TLog::Aviso(NFE, QStringLiteral("pesquisa de produto"), QString::fromUtf8(ex.what()));
        return;
    }
    if (grdPesquisa->rowCount() == 0)
        return;
    // The list is a child of the window, so the positions of the entry fields are converted to
    // window coordinates. It starts under the product field and reaches the right edge of the
    // price field. Selecting row 0 lets Enter take the first result.
    const QPoint p = edtProduto->mapTo(this, QPoint(0, edtProduto->height()));
    grdPesquisa->setGeometry(p.x(), p.y() + 2, edtPreco->mapTo(this, QPoint(edtPreco->width(), 0)).x() - p.x(), 214);
    grdPesquisa->show();
    grdPesquisa->raise();
    grdPesquisa->selectRow(0);
}

void TfrmCadNFe::mostrarProdutoDaLista(int linha)
{
    if (linha < 0 || linha >= grdPesquisa->rowCount())
        return;
    if (abaItens->currentIndex() != 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Click na aba Itens pra iniciar a inclusão!"));
        return;
    }
    const nfe::TEntradaProduto e = nfe::LeEntradaProduto(edtProduto->text());
    produto_ = entrada->Produto(grdPesquisa->item(linha, 0)->text().toInt());
    if (!produto_)
        return;
    const QSignalBlocker b(edtProduto);
    // Keeps the quantity typed before the marker: with "3*par" the part up to and including "*"
    // stays and the description follows it. EntradaEnter reads the text again and still needs that
    // quantity.
    edtProduto->setText((e.marcador ? edtProduto->text().left(edtProduto->text().indexOf(u'*') + 1) : QString()) + produto_->descricao);
}

void TfrmCadNFe::EntradaEnter()
{
    const nfe::TEntradaProduto e = nfe::LeEntradaProduto(edtProduto->text());
    if (e.pesquisa.isEmpty())
        return;
    // With the list open and text that is not just digits, Enter takes the selected row. Otherwise
    // the product already held is kept while its description equals the text, and anything else is
    // looked up by code. This lets a second Enter on a filled field reuse the product without a
    // new search.
    if (grdPesquisa->isVisible() && grdPesquisa->currentRow() >= 0 && !nfe::SoDigitos(e.pesquisa))
        mostrarProdutoDaLista(grdPesquisa->currentRow());
    else if (!produto_ || produto_->descricao != e.pesquisa)
        produto_ = entrada->BuscaPorCodigo(e.pesquisa);
    grdPesquisa->hide();
    if (!produto_) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Produto não encontrado."));
        edtProduto->clear();
        edtProduto->setFocus();
        return;
    }
    const QSignalBlocker b(edtProduto);
    edtProduto->setText((e.marcador ? edtProduto->text().left(edtProduto->text().indexOf(u'*') + 1) : QString()) + produto_->descricao);
    edtQtd->setText(e.quantidade.normalized().toBrazilian(std::clamp(e.quantidade.normalized().scale(), 0, 3)));
    // The price depends on the product, the quantity and the customer, so it is asked for after
    // the quantity has been read. The focus then goes to the quantity with its text selected,
    // ready to be typed over.
    const Decimal preco = entrada->Preco(*produto_, e.quantidade, int(nota->qryVenda->inteiro(QStringLiteral("ID_CLIENTE"))));
    edtPreco->setText(preco.toBrazilian(2));
    recalcularTotalItem();
    edtQtd->setFocus();
    edtQtd->selectAll();
}

void TfrmCadNFe::recalcularTotalItem()
{
    const Decimal q = lerValor(edtQtd->text()).value_or(Decimal());
    // The wholesale price may change with the quantity, so the price is asked for again, but only
    // when the call comes from the quantity field's own signal. LancarItem calls this method
    // directly, where sender() is not that field, and so a price typed by hand is kept when the
    // item is posted.
    if (produto_ && produto_->qtdAtacado > Decimal() && sender() == edtQtd) {
        const Decimal preco = entrada->Preco(*produto_, q, int(nota->qryVenda->inteiro(QStringLiteral("ID_CLIENTE"))));
        edtPreco->setText(preco.toBrazilian(2));
    }
    const Decimal p = lerValor(edtPreco->text()).value_or(Decimal());
    // The product is rounded to two places after multiplying, not before: 2,5 at 3,10 gives 7,75.
    // Empty or unreadable quantity or price counts as zero.
    lblTotalItem->setText((q * p).rounded(2).toBrazilian(2));
}

void TfrmCadNFe::limparEntrada()
{
    const QSignalBlocker b(edtProduto);
    edtProduto->clear();
    edtQtd->setText(QStringLiteral("1"));
    edtPreco->setText(QStringLiteral("0,00"));
    lblTotalItem->setText(QStringLiteral("0,00"));
    produto_.reset();
}

void TfrmCadNFe::LancarItem()
{
    // Without a chosen product Enter in the price field does nothing. Quantity and price are read
    // from the fields at this moment, so what is posted is what the user sees.
    if (!produto_)
        return;
    recalcularTotalItem();
    const Decimal q = lerValor(edtQtd->text()).value_or(Decimal());
    const Decimal p = lerValor(edtPreco->text()).value_or(Decimal());
    try {
        bool limpar = false;
        // A false result means the item was not posted, and limpar tells whether the entry line
        // should be emptied or left for the user to correct. Neither case marks the note as
        // changed.
        if (!entrada->Lancar(*produto_, q, p, limpar)) {
            if (limpar)
                limparEntrada();
            return;
        }
        MarcaAlterada();
        limparEntrada();
        // Only the new row is added to the grid on success. After an exception the form is
        // reloaded in full instead, because the state of the item dataset is then not known.
        mostrarItemLancado();
        if (grdItens->rowCount() > 0)
            grdItens->selectRow(grdItens->rowCount() - 1);
        edtProduto->setFocus();
    } catch (const std::exception &e) {
        falha(QStringLiteral("lançar item"), e);
        Recarregar();
    }
}

// ------------------------------------------------------------------------------------ keys

bool TfrmCadNFe::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() != QEvent::KeyPress || !isActiveWindow())
        return QDialog::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    // While the print choice is open all key presses stop here and Esc closes it. Letting them
    // through would allow a function key to act on the note behind the card.
    if (FCartaoImp && FCartaoImp->isVisible()) {
        if (k->key() == Qt::Key_Escape)
            FechaEscolhaImpressao();
        return true;
    }
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == edtProduto) {
        if (enter) {
            EntradaEnter();
            return true;
        }
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && grdPesquisa->isVisible()) {
            // The arrows move the selection by one row and stop at both ends: Up on row 0 stays on
            // 0. Returning true keeps the key from the text field, which has the focus all the
            // time.
            const int r = std::clamp(grdPesquisa->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, grdPesquisa->rowCount() - 1);
            grdPesquisa->selectRow(r);
            return true;
        }
        if (k->key() == Qt::Key_Escape && grdPesquisa->isVisible()) {
            grdPesquisa->hide();
            return true;
        }
    }
    if (o == edtQtd && enter) {
        // Called from here, the method does not count as coming from the quantity field. Moving
        // the focus then makes that field emit editingFinished if its text changed, and this
        // second call is the one that can apply the wholesale price. The selection comes after it,
        // so it covers the final price.
        recalcularTotalItem();
        edtPreco->setFocus();
        edtPreco->selectAll();
        return true;
    }
    if (o == edtPreco && enter) {
        LancarItem();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmCadNFe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Gravar(); return;
    case Qt::Key_F3: Transmitir(); return;
    case Qt::Key_F4: MostraEscolhaImpressao(); return;
    case Qt::Key_F5:
        // An open note can take a product from the full search form. Its buttons whose text starts
        // with "F2" are disabled for this use. The price comes from that form and not from
        // entrada->Preco, and the direct call to recalcularTotalItem leaves it unchanged.
        if (Situacao() == u"1") {
            TfrmPesquisaProduto f(d_, this);
            for (QPushButton *b : f.findChildren<QPushButton *>())
                if (b->text().startsWith(QStringLiteral("F2")))
                    b->setEnabled(false);
            f.exec();
            if (f.vCodProduto > 0 && (produto_ = entrada->Produto(f.vCodProduto))) {
                abaItens->setCurrentIndex(0);
                const QSignalBlocker b(edtProduto);
                edtProduto->setText(produto_->descricao);
                edtPreco->setText(f.vPrecoProduto.toBrazilian(2));
                recalcularTotalItem();
                edtQtd->setFocus();
                edtQtd->selectAll();
            }
        }
        return;
    case Qt::Key_F6: Importar(); return;
    case Qt::Key_F8: Espelho(); return;
    case Qt::Key_F9: Pessoas(); return;
    case Qt::Key_F10: CadastroTransportadora(); return;
    case Qt::Key_F12:
        if (Panel5->isEnabled()) {
            abaItens->setCurrentIndex(0);
            edtProduto->setFocus();
        }
        return;
    case Qt::Key_Escape:
        if (grdPesquisa->isVisible()) {
            grdPesquisa->hide();
            return;
        }
        close();
        return;
    case Qt::Key_Return:
    // Enter moves to the next field instead of reaching QDialog, whose handling would press the
    // default button. The entry line does not get here with Enter, as eventFilter has already
    // consumed it.
    case Qt::Key_Enter: focusNextChild(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// QDialog hides itself on reject without asking. Sending it through close() makes that route pass
// closeEvent, where pending data is stored and the application filter removed.
void TfrmCadNFe::reject() { close(); }

bool TfrmCadNFe::confirmarSaida()
{
    try {
        // A header still in edit on an open note is stored before leaving, so typed values are not
        // lost when the window closes. A refused transmission may then end with the note's removal
        // being offered; if that returns true, FecharEditor is skipped. An error is shown, and the
        // window closes all the same.
        if (nota->qryVenda->emEdicao() && Situacao() == u"1")
            nota->GravarNota();
        if (nota->FTransmissaoRecusada && nota->OfereceExclusaoRecusada(fiscal_))
            return true;
        nota->FecharEditor();
    } catch (const std::exception &e) {
        falha(QStringLiteral("fechar a NF-e"), e);
    }
    return true;
}

void TfrmCadNFe::closeEvent(QCloseEvent *e)
{
    // fechando_ marks a closing that has already been confirmed. done() can lead to another close
    // event, and without the flag the note would be stored and the questions asked a second time.
    if (fechando_) {
        e->accept();
        return;
    }
    if (!confirmarSaida()) {
        e->ignore();
        return;
    }
    // The flag goes up before done(), which ends the dialog with Accepted however it was closed.
    // The application filter is removed here too, since a hidden editor has no business looking at
    // the keys of other windows.
    fechando_ = true;
    qApp->removeEventFilter(this);
    e->accept();
    done(QDialog::Accepted);
}

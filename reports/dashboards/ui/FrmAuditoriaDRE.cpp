/*
 * Runs the dialog that audits what distorts the DRE, one kind of problem per tab, and applies the
 * corrections that six of the seven tabs offer. A tab pairs a query model with a grid under one
 * index from 0 to 6, and the constant tables below follow the same index. CarregarAba queries a
 * tab on its first visit, on F5 and after a successful write, and stores the count and value that
 * captions, questions and the summary line use. SQL, totals and writes come from TAuditorDRE,
 * created anew for each operation. Buttons and function keys lead to the same handlers, so the
 * handlers check rights and empty lists themselves.
 */
#include "reports/dashboards/ui/FrmAuditoriaDRE.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/QueryModel.h"
#include "reports/dashboards/AuditorDRE.h"
#include "ui/shell/GradeBS.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace paineis {

namespace {

const QString TITULO_AUDITORIA = QStringLiteral("Auditoria da DRE");
const QString CAT_AUDITORIA = QStringLiteral("AuditoriaDRE");
// Blank line between the headline of a message and its detail, used by the questions as well as
// the error warnings.
const QString SEP_AUDITORIA = QStringLiteral("\r\n\r\n");
using db::Decimal;

// Captions of tabs not yet queried, so without a count; CarregarAba replaces each one with its
// CAPTION_CARREGADA text. Entry i belongs to tab i here and in the tables that follow, so moving a
// tab means moving its entry in all of them and its case in each switch.
const char *const CAPTION_INICIAL[TfrmAuditoriaDRE::ABAS] = {
    "1 · Devoluções em conta de despesa", "2 · Títulos sem conta do plano", "3 · Produtos vendidos sem custo",
    "4 · Contas sem grupo", "5 · Custo irreal", "6 · Vendas vazias", "7 · NFC-e órfãs"};
// The %1 takes the count found by CarregarAba. Tab 5 uses its entry here only when all the listed
// sales can be cancelled; otherwise CarregarAba builds a caption with two numbers.
const char *const CAPTION_CARREGADA[TfrmAuditoriaDRE::ABAS] = {
    "1 · Devoluções (%1)", "2 · Títulos (%1)", "3 · Sem custo (%1)", "4 · Contas (%1)", "5 · Custo irreal (%1)",
    "6 · Vendas vazias (%1)", "7 · NFC-e (%1)"};
// Words that follow the money value in the summary, as in "150,00 em contas sem grupo". The entry
// of tab 5 is empty because AtualizarResumo skips that tab: its sales are counted, with no value
// added up.
const char *const ROTULO[TfrmAuditoriaDRE::ABAS] = {
    "em devolução lançada como despesa", "em títulos sem conta", "de receita sem custo", "em contas sem grupo",
    "de CMV inflado por custo irreal", "", "em NFC-e de venda cancelada"};

// Adjacent literals are joined into one text, so the comma at the end of a text is what separates
// one tab from the next. A comma lost there would merge two explanations and shift the later ones
// to the wrong tabs.
const char *const EXPLICACAO[TfrmAuditoriaDRE::ABAS] = {
    "A devolução em dinheiro foi gravada numa conta de DESPESA porque o vínculo de fábrica apontava para a conta errada. "
    "Corrigir troca apenas a CLASSIFICAÇÃO: entrada e saída não são tocadas e o saldo do caixa fica exatamente como está.",
    "Estes títulos não têm natureza e por isso ficam FORA da DRE. Escolha a conta e aplique ao título selecionado ou a todos "
    "do mesmo fornecedor. A coluna Sugestão mostra em que conta os títulos anteriores desse fornecedor foram classificados.",
    "Sem custo o item entra na venda e não entra no CMV, e a margem sai alta demais. A lista vem ordenada pelo que mais pesa "
    "na receita do período. A sugestão vem da ÚLTIMA COMPRA de verdade; produto sem compra vem zerado e o custo precisa ser digitado.",
    "Conta que você criou depois da atualização não tem grupo na DRE, e o valor dela fica FORA da demonstração — aparece no "
    "aviso \"sem classificação\" e não entra em linha nenhuma, então o lucro sai maior nesse exato valor. Comece pelas de cima: "
    "são as que têm mais dinheiro pendurado.",
    "Custo maior que 10x o preço de venda infla o CMV e come a margem. A coluna Causa diz o provável: \"casa decimal\" é vírgula "
    "perdida na digitação (divida por 100); \"fator de embalagem\" é o custo da CAIXA no produto vendido por unidade — aí basta "
    "dizer quantas unidades vêm na caixa. A lista vem ordenada pelo CMV que cada um já inflou no ano.",
    "Venda finalizada sem item nenhum: o caixa abriu e não vendeu. Não muda a DRE (não há receita nem custo), mas derruba o "
    "TICKET MÉDIO, que divide o faturamento pelo número de atendimentos. A coluna Corrige? mostra as que ficam de fora e por "
    "quê — venda com nota fiscal, título a receber ou forma de pagamento NÃO é tocada.",
    "AVISO — esta aba não corrige nada. A venda foi cancelada aqui e a NFC-e continua VÁLIDA na SEFAZ. Cancelar nota tem prazo "
    "legal (24h na maioria dos estados) e já passou: quem resolve é o contador, por denúncia espontânea. Imprima a lista e leve para ele."};

// One grid column: the query field it shows, its heading and its width.
struct TColunaAba {
    const char *Campo;
    const char *Titulo; // nullptr: hidden
    int Largura = 100;
};
// One inner list per tab, read as COLUNAS[i] in Montar, so there must be ABAS of them. Fields with
// a null title stay hidden in the grid, yet some are needed by the code: FKFORNECE picks the
// supplier in cxAplicaFornClick and DC drives SugerirGrupo. Removing such a field from the query
// would break those actions even though the screen looks the same.
const QList<QList<TColunaAba>> COLUNAS = {
    {{"EMISSAO", "Data", 90}, {"CODIGO", "Lançamento", 90}, {"HISTORICO", "Histórico", 330}, {"CONTA_ATUAL", "Conta atual (errada)", 300},
     {"SAIDA", "Valor", 110}, {"ENTRADA", nullptr}},
    {{"DATA", "Emissão", 90}, {"CODIGO", "Título", 70}, {"DOC", "Documento", 100}, {"FORNECEDOR", "Fornecedor", 230},
     {"HISTORICO", "Histórico", 220}, {"VALOR", "Valor", 100}, {"SUGESTAO", "Sugestão", 200}, {"SITUACAO", nullptr},
     {"FKFORNECE", nullptr}},
    {{"CODIGO", "Código", 70}, {"DESCRICAO", "Produto", 340}, {"QTD_VENDIDA", "Qtd vendida", 100}, {"RECEITA", "Receita", 110},
     {"PR_VENDA", "Preço de venda", 110}, {"CUSTO_SUGERIDO", "Custo sugerido", 110}},
    {{"CODIGO", "Código", 70}, {"DESCRICAO", "Conta", 300}, {"NATUREZA", "Natureza", 100}, {"TITULOS", "Títulos", 70},
     {"VL_TITULOS", "Valor em títulos", 120}, {"BAIXAS", "Baixas", 70}, {"LANCAMENTOS", "Lanç. no caixa", 100}, {"DC", nullptr}},
    {{"CODIGO", "Código", 65}, {"DESCRICAO", "Produto", 220}, {"UNIDADE", "Un", 40}, {"PR_CUSTO", "Custo atual", 95},
     {"PR_VENDA", "Preço venda", 90}, {"RAZAO", "Razão", 80}, {"CAUSA", "Causa provável", 210}, {"CUSTO_COMPRA", "Últ. compra", 90},
     {"QTD_VENDIDA", "Qtd vend.", 80}, {"CMV_INFLADO", "CMV inflado", 100}},
    {{"PODE", "Corrige?", 70}, {"MOTIVO", "Por que não corrige", 200}, {"DATA_SAIDA", "Data", 90}, {"CODIGO", "Venda", 80},
     {"TELA", "Origem", 140}, {"USUARIO", "Usuário", 120}, {"TOTAL", "Total", 100}},
    {{"DATA_EMISSAO", "Emissão", 90}, {"NUMERO", "Número", 80}, {"SERIE", "Série", 50}, {"TOTAL", "Valor", 90}, {"VENDA", "Venda", 70},
     {"DATA_CANCELAMENTO", "Cancelada em", 100}, {"MOTIVO", "Motivo do cancelamento", 220}, {"CHAVE", "Chave de acesso", 330},
     {"CODIGO", nullptr}}};
// Fields shown with two decimals, one list per tab. A name takes effect only if it matches a Campo
// of the same tab in COLUNAS.
const QList<QStringList> FORMATADOS = {
    {QStringLiteral("SAIDA"), QStringLiteral("ENTRADA")},
    {QStringLiteral("VALOR")},
    {QStringLiteral("RECEITA"), QStringLiteral("PR_VENDA"), QStringLiteral("CUSTO_SUGERIDO"), QStringLiteral("QTD_VENDIDA")},
    {QStringLiteral("VL_TITULOS")},
    {QStringLiteral("PR_CUSTO"), QStringLiteral("PR_VENDA"), QStringLiteral("RAZAO"), QStringLiteral("CUSTO_COMPRA"),
     QStringLiteral("QTD_VENDIDA"), QStringLiteral("CMV_INFLADO")},
    {QStringLiteral("TOTAL")},
    {QStringLiteral("TOTAL")}};

// A choice of the group combo: Item is the text shown, Grupo and Sub are the codes handed to
// ClassificarConta.
struct TGrupoDRE {
    const char *Item, *Grupo, *Sub;
};
// The order is the order of the combo, which has a blank entry before them, so combo index n
// stands for GRUPOS[n - 1]. SugerirGrupo finds two of the entries by their Item text, so rewording
// "Receita de venda" or "Despesa administrativa" has to be done there too.
const TGrupoDRE GRUPOS[] = {
    {"Despesa administrativa", "DOP", "ADMINISTRATIVAS"},
    {"Despesa com vendas", "DOP", "VENDAS"},
    {"Despesa geral", "DOP", "GERAIS"},
    {"Despesa financeira (juros, tarifa)", "DFI", ""},
    {"Receita financeira (rendimento)", "RFI", ""},
    {"Dedução da receita (imposto, devolução)", "DED", ""},
    {"Custo da mercadoria vendida", "CMV", ""},
    {"Receita de venda", "REC", ""},
    {"IRPJ / CSLL", "IRP", ""},
    {"Fora da DRE (patrimonial, transferência)", "NAO", ""}};

QString MoedaAuditoria(const Decimal &v) { return v.toBrazilian(2); }
QString MsgAuditoria(const std::exception &e) { return QString::fromUtf8(e.what()); }
// Turns a model value into a Decimal whatever type it arrives in. Null, invalid and unreadable
// values all become zero, which the price checks take as "no price known" and so ask nothing.
Decimal DecimalAuditoria(const QVariant &v)
{
    // The exact type is tested besides canConvert, so that a value merely convertible to Decimal
    // goes through the text parsing below.
    if (v.canConvert<Decimal>() && v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    if (!v.isValid() || v.isNull())
        return Decimal();
    return Decimal::parse(v.toString()).value_or(Decimal());
}

// Without focus, a click on the button leaves the cursor in the field or grid where the user was
// working.
QPushButton *BotaoAuditoria(const char *texto, QWidget *pai)
{
    auto *b = new QPushButton(QString::fromUtf8(texto), pai);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// The order matters: Montar creates the widgets, then the rights decide which buttons show, and
// the event filter goes in last so that findChildren reaches all that Montar built. No query runs
// here; the data waits for the first show.
TfrmAuditoriaDRE::TfrmAuditoriaDRE(TDados &Dados, QWidget *Parent) : QDialog(Parent), FDados(Dados)
{
    setObjectName(QStringLiteral("TfrmAuditoriaDRE"));
    setWindowTitle(QStringLiteral("Auditoria dos dados da DRE"));
    resize(1120, 620);
    Montar();
    FDireitos = LerDireitosTela(FDados, QStringLiteral("MnAuditoriaDRE"), objectName());
    // The buttons that write are hidden from users without the edit right. cxImprimeNfce is left
    // out because it only prints. Hiding does not stop F2 and F3, which is why each writing
    // handler tests FDireitos.editar again.
    for (QPushButton *b : {cxCorrigirDev, cxAplicaTit, cxAplicaForn, cxGravaCusto, cxAplicaSug, cxAplicaConta, cxGravaCustoIrreal,
                           cxDivideFator, cxCancelaVendas})
        b->setVisible(FDireitos.editar);
    // The form sees the keys before its controls.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

TfrmAuditoriaDRE::~TfrmAuditoriaDRE() = default;

// Builds the title, the tabs and the footer. All tabs share one skeleton of explanation, controls,
// grid and model, and the switch adds the controls peculiar to each. The members set in the switch
// are used by the connects at the end, so every case has to run before them.
void TfrmAuditoriaDRE::Montar()
{
    auto *raiz = new QVBoxLayout(this);
    auto *topo = new QVBoxLayout;
    lblTitulo = new QLabel(QStringLiteral("Auditoria dos dados da DRE"), this);
    QFont f = lblTitulo->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    lblTitulo->setFont(f);
    lblResumo = new QLabel(QStringLiteral("Conferindo..."), this);
    lblResumo->setWordWrap(true);
    topo->addWidget(lblTitulo);
    topo->addWidget(lblResumo);
    raiz->addLayout(topo);

    PageControl1 = new QTabWidget(this);
    // Keeps the focus off the tab bar, so that it goes to the fields and grids.
    PageControl1->setFocusPolicy(Qt::NoFocus);
    raiz->addWidget(PageControl1, 1);
    for (int i = 0; i < ABAS; ++i) {
        auto *aba = new QWidget(PageControl1);
        auto *v = new QVBoxLayout(aba);
        Explicacao[i] = new QLabel(QString::fromUtf8(EXPLICACAO[i]), aba);
        Explicacao[i]->setWordWrap(true);
        v->addWidget(Explicacao[i]);
        auto *controles = new QHBoxLayout;
        switch (i) {
        case 0:
            cxCorrigirDev = BotaoAuditoria("F2 · Corrigir todas", aba);
            controles->addWidget(cxCorrigirDev);
            break;
        case 1:
            controles->addWidget(new QLabel(QStringLiteral("Conta:"), aba));
            cbConta = new QComboBox(aba);
            cbConta->setMinimumWidth(320);
            controles->addWidget(cbConta);
            cxAplicaTit = BotaoAuditoria("F2 · Aplicar ao título", aba);
            cxAplicaForn = BotaoAuditoria("F3 · Todos do fornecedor", aba);
            controles->addWidget(cxAplicaTit);
            controles->addWidget(cxAplicaForn);
            break;
        case 2:
            controles->addWidget(new QLabel(QStringLiteral("Custo unitário:"), aba));
            edCusto = new QLineEdit(QStringLiteral("0,00"), aba);
            edCusto->setMaximumWidth(120);
            controles->addWidget(edCusto);
            cxGravaCusto = BotaoAuditoria("F2 · Gravar custo", aba);
            cxAplicaSug = BotaoAuditoria("F3 · Aplicar sugeridos", aba);
            controles->addWidget(cxGravaCusto);
            controles->addWidget(cxAplicaSug);
            break;
        case 3:
            controles->addWidget(new QLabel(QStringLiteral("Grupo:"), aba));
            cbGrupo = new QComboBox(aba);
            // The blank first entry means "no group chosen"; cxAplicaContaClick refuses it.
            cbGrupo->addItem(QString());
            for (const TGrupoDRE &g : GRUPOS)
                cbGrupo->addItem(QString::fromUtf8(g.Item));
            cbGrupo->setMinimumWidth(320);
            controles->addWidget(cbGrupo);
            cxAplicaConta = BotaoAuditoria("F2 · Classificar", aba);
            controles->addWidget(cxAplicaConta);
            break;
        case 4:
            controles->addWidget(new QLabel(QStringLiteral("Custo correto:"), aba));
            edCustoCorreto = new QLineEdit(QStringLiteral("0,00"), aba);
            edCustoCorreto->setMaximumWidth(120);
            controles->addWidget(edCustoCorreto);
            cxGravaCustoIrreal = BotaoAuditoria("F2 · Gravar", aba);
            controles->addWidget(cxGravaCustoIrreal);
            controles->addSpacing(24);
            controles->addWidget(new QLabel(QStringLiteral("ou dividir por:"), aba));
            // Starting value only: SugerirFator rewrites it from the cause of the current row.
            edFator = new QLineEdit(QStringLiteral("100"), aba);
            edFator->setMaximumWidth(90);
            controles->addWidget(edFator);
            cxDivideFator = BotaoAuditoria("F3 · Dividir e gravar", aba);
            controles->addWidget(cxDivideFator);
            break;
        case 5:
            cxCancelaVendas = BotaoAuditoria("F2 · Marcar como canceladas", aba);
            controles->addWidget(cxCancelaVendas);
            break;
        case 6:
            cxImprimeNfce = BotaoAuditoria("F2 · Imprimir a lista", aba);
            controles->addWidget(cxImprimeNfce);
            break;
        }
        controles->addStretch(1);
        v->addLayout(controles);
        // The model has no query yet; CarregarAba sets it when the tab is first needed, so opening
        // the dialog does not pay for seven queries.
        Lista[i] = new db::QueryModel(FDados.Conexao, this);
        Grade[i] = new TGradeBS(aba);
        Grade[i]->PorSomenteLeitura(true);
        Grade[i]->PorBotaoIncluir(false);
        // Whole rows, one at a time, because the actions on a single record work on the current
        // row as LinhaAtual gives it.
        Grade[i]->setSelectionBehavior(QAbstractItemView::SelectRows);
        Grade[i]->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const TColunaAba &c : COLUNAS[i]) {
            TColunaBS *col = Grade[i]->Coluna(QString::fromLatin1(c.Campo));
            // A null title marks a field the user does not see, but which ValorAtual can still
            // read from the model.
            if (c.Titulo) {
                col->PorTitulo(QString::fromUtf8(c.Titulo));
                col->PorLargura(c.Largura);
            } else
                col->PorVisivel(false);
            if (FORMATADOS[i].contains(QString::fromLatin1(c.Campo)))
                col->PorFormato(QStringLiteral("#,##0.00"));
        }
        // The view gets its selection model with this call, and FormShow connects to it; setting
        // another model later would leave those connections on the old selection model.
        Grade[i]->setModel(Lista[i]);
        v->addWidget(Grade[i], 1);
        PageControl1->addTab(aba, QString::fromUtf8(CAPTION_INICIAL[i]));
    }

    auto *rodape = new QHBoxLayout;
    cxAtualizar = BotaoAuditoria("F5 · Atualizar", this);
    cxSair = BotaoAuditoria("ESC · Sair", this);
    rodape->addStretch(1);
    rodape->addWidget(cxAtualizar);
    rodape->addWidget(cxSair);
    raiz->addLayout(rodape);

    // Connected after the tabs exist: QTabWidget emits currentChanged when its first page is
    // added, and connecting earlier would start a query inside the constructor.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmAuditoriaDRE::PageControl1Change);
    connect(cxAtualizar, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxAtualizarClick);
    connect(cxSair, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxSairClick);
    connect(cxCorrigirDev, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxCorrigirDevClick);
    connect(cxAplicaTit, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxAplicaTitClick);
    connect(cxAplicaForn, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxAplicaFornClick);
    connect(cxGravaCusto, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxGravaCustoClick);
    connect(cxAplicaSug, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxAplicaSugClick);
    connect(cxAplicaConta, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxAplicaContaClick);
    connect(cxGravaCustoIrreal, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxGravaCustoIrrealClick);
    connect(cxDivideFator, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxDivideFatorClick);
    connect(cxCancelaVendas, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxCancelaVendasClick);
    connect(cxImprimeNfce, &QPushButton::clicked, this, &TfrmAuditoriaDRE::cxImprimeNfceClick);
}

// A dialog can be shown more than once, for instance after being hidden; FIniciado keeps the
// connections and the account list from being set up again.
void TfrmAuditoriaDRE::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!FIniciado)
        FormShow();
}

// First load: connects the row changes of tabs 3 and 4 to their suggestions, fills the account
// combo and queries the tab in view. The flag is raised before the work, so a failure is logged
// and reported once and is not repeated at the next show; F5 can still load the tab.
void TfrmAuditoriaDRE::FormShow()
{
    if (FIniciado)
        return;
    FIniciado = true;
    try {
        connect(Grade[3]->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { SugerirGrupo(); });
        connect(Grade[4]->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { SugerirFator(); });
        TLog::Passo(CAT_AUDITORIA, QStringLiteral("abrir auditoria"));
        cbConta->clear();
        // The blank entry carries account 0, which ContaEscolhida returns and the handlers refuse,
        // so nothing is classified until the user picks an account.
        cbConta->addItem(QString(), 0);
        db::Query q(FDados.Conexao, &FDados.Conexao.reading());
        // Only accounts with DC = 'D' are offered for the titles of tab 1. The code travels as the
        // item's data and the description is what is displayed.
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM PLANO WHERE DC = 'D' ORDER BY DESCRICAO"));
        while (q.next())
            cbConta->addItem(q.field(1).asString().trimmed(), static_cast<int>(q.field(0).asInt()));
        // Called before any tab is loaded, so the summary already tells that seven tabs are
        // waiting to be checked, even if the load that follows fails.
        AtualizarResumo();
        // Goes straight to CarregarAba, without CarregarOuAvisar, so that an error reaches the
        // catch below and is reported as a failure to open.
        CarregarAtiva(true);
    } catch (const std::exception &e) {
        TLog::Erro(CAT_AUDITORIA, QStringLiteral("abrir auditoria"), MsgAuditoria(e));
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível montar a auditoria:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Sees the keys before the child widgets do, so F2 or ESC works while a field or a grid has the
// focus. A key that FormKeyDown handles stops here and is not delivered to the widget.
bool TfrmAuditoriaDRE::eventFilter(QObject *o, QEvent *e)
{
    // isAncestorOf holds only for widgets of the same window, so a key pressed in a separate popup
    // window, such as an open combo list, is left to the popup.
    if (e->type() == QEvent::KeyPress && isAncestorOf(qobject_cast<QWidget *>(o)))
        if (FormKeyDown(static_cast<QKeyEvent *>(e)->key()))
            return true;
    return QDialog::eventFilter(o, e);
}

// Receives the keys that arrive at the dialog itself, when no child has the focus or the child
// ignored them.
void TfrmAuditoriaDRE::keyPressEvent(QKeyEvent *e)
{
    if (!FormKeyDown(e->key()))
        QDialog::keyPressEvent(e);
}

// Maps a key to the action of the current tab and returns true when the key is taken. The cases
// must agree with the captions of the buttons in Montar, which name the same keys.
bool TfrmAuditoriaDRE::FormKeyDown(int Tecla)
{
    const int aba = PageControl1->currentIndex();
    switch (Tecla) {
    case Qt::Key_F2:
        switch (aba) {
        case 0: cxCorrigirDevClick(); break;
        case 1: cxAplicaTitClick(); break;
        case 2: cxGravaCustoClick(); break;
        case 3: cxAplicaContaClick(); break;
        case 4: cxGravaCustoIrrealClick(); break;
        case 5: cxCancelaVendasClick(); break;
        case 6: cxImprimeNfceClick(); break;
        }
        // Taken even when the handler declined for lack of rights or rows, so that the focused
        // widget does not react to the key.
        return true;
    case Qt::Key_F3:
        // Tabs 1, 2 and 4 have a second action; on the others F3 is swallowed without effect.
        if (aba == 1)
            cxAplicaFornClick();
        else if (aba == 2)
            cxAplicaSugClick();
        else if (aba == 4)
            cxDivideFatorClick();
        return true;
    case Qt::Key_F5: cxAtualizarClick(); return true;
    case Qt::Key_Escape: cxSairClick(); return true;
    default: return false;
    }
}

// Entry for loads started by a signal or a key. An exception must not leave a Qt slot, so it is
// turned into a report here instead of passing into the event loop.
void TfrmAuditoriaDRE::CarregarOuAvisar(int Indice, bool Forcar)
{
    try {
        CarregarAba(Indice, Forcar);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

// Not forced: coming back to a tab already loaded keeps its rows, and only a first visit, or one
// after a failed load, runs the query.
void TfrmAuditoriaDRE::PageControl1Change(int Indice) { CarregarOuAvisar(Indice, false); }
void TfrmAuditoriaDRE::cxAtualizarClick() { CarregarOuAvisar(PageControl1->currentIndex(), true); }
void TfrmAuditoriaDRE::cxSairClick() { reject(); }
void TfrmAuditoriaDRE::CarregarAtiva(bool Forcar) { CarregarAba(PageControl1->currentIndex(), Forcar); }

// Fills one tab and all that depends on it: rows, FQtd, FValor, caption, button state, suggestion
// and summary. Errors go to the caller. Without Forcar a loaded tab is left as it is, and an index
// out of range, such as the -1 of a QTabWidget without pages, is ignored.
void TfrmAuditoriaDRE::CarregarAba(int Indice, bool Forcar)
{
    if (Indice < 0 || Indice >= ABAS || (FCarregada[Indice] && !Forcar))
        return;
    // Override cursors are stacked, so this call needs exactly one restore on each way out; the
    // catch below restores and rethrows for the failing one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Lowered first, so that a reload that fails leaves the tab as not checked: the summary
        // counts it as pending and the next visit tries again.
        FCarregada[Indice] = false;
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        QVariantHash p{{QStringLiteral("EMP"), FDados.idEmpresa}};
        // The lists of products without cost and of unreal cost depend on a period, so they alone
        // get DI and DF, from PeriodoPadrao; the other tabs are filtered by company.
        if (Indice == 2 || Indice == 4) {
            QDate di, df;
            TAuditorDRE::PeriodoPadrao(di, df);
            p.insert(QStringLiteral("DI"), di);
            p.insert(QStringLiteral("DF"), df);
        }
        Lista[Indice]->setQuery(TAuditorDRE::SqlLista(Indice), p);
        int qtd = 0;
        Decimal valor;
        QString caption = QString::fromUtf8(CAPTION_CARREGADA[Indice]);
        switch (Indice) {
        case 0: a.ContarDevolucoes(qtd, valor); break;
        case 1: a.ContarTitulos(qtd, valor); break;
        case 2: a.ContarProdutos(qtd, valor); break;
        case 3: a.ContarContas(qtd, valor); break;
        case 4: a.ContarCustoIrreal(qtd, valor); break;
        // Counted from the rows themselves, since the list mixes sales that can be cancelled with
        // those that cannot, and only PODE tells them apart. No value is added up, so FValor[5]
        // stays zero.
        case 5: {
            // rowCount covers just the rows fetched so far, so all must be brought in first or the
            // count would be too low.
            while (Lista[5]->canFetchMore())
                Lista[5]->fetchMore();
            const int todas = Lista[5]->rowCount();
            for (int r = 0; r < todas; ++r)
                if (Lista[5]->value(r, QStringLiteral("PODE")).toString().trimmed() == QLatin1String("SIM"))
                    ++qtd;
            // With 5 sales listed and 3 marked SIM the caption reads "6 · Vendas vazias (3 de 5)";
            // with 5 of 5 the plain "(5)" is enough.
            if (qtd != todas)
                caption = QStringLiteral("6 · Vendas vazias (%1 de %2)").arg(qtd).arg(todas);
            break;
        }
        case 6: a.ContarNfceOrfas(qtd, valor); break;
        }
        FQtd[Indice] = qtd;
        FValor[Indice] = valor;
        // The caption of tab 5 may already have its numbers and no %1 left; calling arg on it
        // would only raise a Qt warning, so it is used as it is.
        PageControl1->setTabText(Indice, caption.contains(QLatin1String("%1")) ? caption.arg(qtd) : caption);
        // These three actions work on the whole list, so their buttons follow the count. For tab 5
        // that is the number of cancellable sales, so the button can be disabled while the grid
        // shows rows.
        if (Indice == 0)
            cxCorrigirDev->setEnabled(qtd > 0);
        else if (Indice == 5)
            cxCancelaVendas->setEnabled(qtd > 0);
        else if (Indice == 6)
            cxImprimeNfce->setEnabled(qtd > 0);
        // Raised before AtualizarResumo, which would otherwise count this tab among the pending
        // ones.
        FCarregada[Indice] = true;
        if (Lista[Indice]->rowCount() > 0)
            Grade[Indice]->selectRow(0);
        // Called explicitly because an empty list selects no row and sends no row change; the
        // suggestion of the previous contents would stay in the controls.
        if (Indice == 3)
            SugerirGrupo();
        else if (Indice == 4)
            SugerirFator();
        AtualizarResumo();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Rebuilds the summary from what the loaded tabs stored, without querying. With 150,00 in tab 0,
// 80,00 in tab 3 and the others not opened, it shows "150,00 em devolução lançada como despesa",
// "80,00 em contas sem grupo" and "5 aba(s) ainda não conferida(s)".
void TfrmAuditoriaDRE::AtualizarResumo()
{
    QStringList partes;
    int pendentes = 0;
    for (int i = 0; i < ABAS; ++i) {
        if (!FCarregada[i]) {
            ++pendentes;
            continue;
        }
        // A tab that was checked and has zero value adds no text, and neither does tab 5, which
        // has no value to show.
        if (i == 5 || FValor[i].isZero())
            continue;
        partes << MoedaAuditoria(FValor[i]) + QLatin1Char(' ') + QString::fromUtf8(ROTULO[i]);
    }
    // The wording is limited to what was checked "até agora", since the tabs not yet opened may
    // still hold problems; their number is added next.
    QString t = partes.isEmpty() ? QStringLiteral("Nada pendente no que foi conferido até agora.") : partes.join(QStringLiteral("   ·   "));
    if (pendentes > 0)
        t += QStringLiteral("   ·   ") + QString::number(pendentes) +
             QStringLiteral(" aba(s) ainda não conferida(s) — abra cada uma para conferir.");
    lblResumo->setText(t);
}

bool TfrmAuditoriaDRE::Perguntar(const QString &Texto)
{
    return TDialogo::Confirmar(TITULO_AUDITORIA, Texto, {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não"));
}

// Called by the three corrections that take no row and change records in bulk: returns, empty
// sales and suggested costs. A supervisor passes at once; for anyone else the answer is that of
// TAutorizacaoSupervisor. Acao completes the text of the request.
bool TfrmAuditoriaDRE::Autorizado(const QString &Acao)
{
    // vAutorizar belongs to FDados and may keep the answer to an earlier request, so it is set
    // anew on each call.
    FDados.vAutorizar = true;
    if (!FDados.eSupervisor)
        FDados.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Corrigir dados da DRE: ") + Acao);
    return FDados.vAutorizar;
}

// Row the actions work on: -1 for an empty list, and the first row when the grid has no current
// one.
int TfrmAuditoriaDRE::LinhaAtual(int Aba) const
{
    if (Lista[Aba]->rowCount() == 0)
        return -1;
    const int r = Grade[Aba]->currentIndex().row();
    return r >= 0 ? r : 0;
}

// Reads a field of the current row, hidden columns included. An empty list gives an invalid
// QVariant, which converts to 0 or to an empty string, so the suggestions can call this without
// testing for rows.
QVariant TfrmAuditoriaDRE::ValorAtual(int Aba, const QString &Campo) const
{
    const int r = LinhaAtual(Aba);
    return r < 0 ? QVariant() : Lista[Aba]->value(r, Campo);
}

// Zero stands for "not a valid number", and the callers refuse whatever is not above zero. So
// "12,50" is accepted by the pattern, while "1.250,00", "12.50", "12," and an empty field give
// zero and lead to the warning. A negative number passes the pattern and is stopped by the
// callers.
Decimal TfrmAuditoriaDRE::LerNumero(const QString &Texto)
{
    // The user's number settings: the comma marks the decimals and a point is a thousands
    // separator, which a cost is not typed with.
    static const QRegularExpression numero(QStringLiteral("^[-+]?\\d+(,\\d+)?$"));
    const QString t = Texto.trimmed();
    if (!numero.match(t).hasMatch())
        return Decimal();
    return Decimal::parse(t).value_or(Decimal());
}

// Zero for no selection as well as for the blank entry, so callers need a single test, conta <= 0.
int TfrmAuditoriaDRE::ContaEscolhida() const
{
    return cbConta->currentIndex() < 0 ? 0 : cbConta->currentData().toInt();
}

// Corrects all the returns found, not just the selected row. Rights and rows are tested first,
// then the user confirms, then a supervisor authorizes, and only then is anything written.
void TfrmAuditoriaDRE::cxCorrigirDevClick()
{
    if (!FDireitos.editar || Lista[0]->rowCount() == 0)
        return;
    // FQtd[0] is the count of the last load; the number reported at the end is the one
    // CorrigirDevolucoes returns, which can differ if the data changed meanwhile.
    if (!Perguntar(QStringLiteral("Reclassificar ") + QString::number(FQtd[0]) +
                   QStringLiteral(" lançamento(s) de devolução para a conta de DEVOLUÇÃO DE MERCADORIA?") + SEP_AUDITORIA +
                   QStringLiteral("Os valores de entrada e saída NÃO são alterados: muda apenas a conta em que o lançamento "
                                  "aparece. O saldo do caixa fica igual.")))
        return;
    if (!Autorizado(QStringLiteral("reclassificar devoluções")))
        return;
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        const int n = a.CorrigirDevolucoes();
        // Reloaded before the message, so that the list behind it already shows the result.
        CarregarAba(0, true);
        TDialogo::Informar(TITULO_AUDITORIA, QString::number(n) + QStringLiteral(" lançamento(s) reclassificado(s)."));
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível corrigir:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Classifies the title of the current row. It affects one record, so it asks for no confirmation
// or supervisor.
void TfrmAuditoriaDRE::cxAplicaTitClick()
{
    if (!FDireitos.editar || Lista[1]->rowCount() == 0)
        return;
    const int conta = ContaEscolhida();
    if (conta <= 0) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Escolha a conta antes de aplicar."));
        cbConta->setFocus();
        return;
    }
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        // The list is reloaded only if the title was changed; the row then leaves it and the first
        // row becomes current.
        if (a.ClassificarTitulo(ValorAtual(1, QStringLiteral("CODIGO")).toInt(), conta))
            CarregarAba(1, true);
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível classificar:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Extends the chosen account to the unclassified titles of the supplier in the current row. The
// name appears in the question, but the supplier is identified by the hidden FKFORNECE.
void TfrmAuditoriaDRE::cxAplicaFornClick()
{
    if (!FDireitos.editar || Lista[1]->rowCount() == 0)
        return;
    const int conta = ContaEscolhida();
    if (conta <= 0) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Escolha a conta antes de aplicar."));
        cbConta->setFocus();
        return;
    }
    const QString nome = ValorAtual(1, QStringLiteral("FORNECEDOR")).toString().trimmed();
    if (!Perguntar(QStringLiteral("Aplicar a conta escolhida a TODOS os títulos sem classificação de ") + nome + QLatin1Char('?')))
        return;
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        const int n = a.ClassificarPorFornecedor(ValorAtual(1, QStringLiteral("FKFORNECE")).toInt(), conta);
        CarregarAba(1, true);
        TDialogo::Informar(TITULO_AUDITORIA, QString::number(n) + QStringLiteral(" título(s) classificado(s)."));
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível classificar:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Writes the typed cost to the product of the current row. A cost above the selling price is
// allowed after a confirmation: 12,50 against a price of 10,00 asks, 10,00 against 10,00 does not.
void TfrmAuditoriaDRE::cxGravaCustoClick()
{
    if (!FDireitos.editar || Lista[2]->rowCount() == 0)
        return;
    const Decimal custo = LerNumero(edCusto->text());
    // Written as "not greater than zero" to refuse in one test the zero of an unreadable text and
    // a negative number.
    if (!(custo > Decimal())) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Digite o custo unitário do produto."));
        edCusto->setFocus();
        return;
    }
    const Decimal preco = DecimalAuditoria(ValorAtual(2, QStringLiteral("PR_VENDA")));
    // A price of zero means there is nothing to compare with, so the cost is written without a
    // question.
    if (preco > Decimal() && preco < custo &&
        !Perguntar(QStringLiteral("O custo digitado (") + MoedaAuditoria(custo) + QStringLiteral(") é MAIOR que o preço de venda (") + MoedaAuditoria(preco) +
                   QStringLiteral(").") + SEP_AUDITORIA + QStringLiteral("Gravar assim mesmo?")))
        return;
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        if (a.GravarCustoProduto(ValorAtual(2, QStringLiteral("CODIGO")).toInt(), custo)) {
            // Cleared after a successful write, so that the cost of this product is not applied to
            // the next one by another F2.
            edCusto->setText(QStringLiteral("0,00"));
            CarregarAba(2, true);
        }
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível gravar o custo:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Works on the products without cost that have a recorded purchase, whichever row is selected, and
// ignores the cost field.
void TfrmAuditoriaDRE::cxAplicaSugClick()
{
    if (!FDireitos.editar)
        return;
    if (!Perguntar(QStringLiteral("Gravar o custo da ÚLTIMA COMPRA em todos os produtos que estão sem custo e têm compra registrada?") +
                   SEP_AUDITORIA + QStringLiteral("Produto sem compra não é tocado: não há de onde tirar o valor.")))
        return;
    if (!Autorizado(QStringLiteral("aplicar custos da última compra")))
        return;
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        const int n = a.AplicarCustosSugeridos();
        CarregarAba(2, true);
        TDialogo::Informar(TITULO_AUDITORIA, QString::number(n) + QStringLiteral(" produto(s) com custo gravado pela última compra."));
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível aplicar:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Gives the account of the current row the group and subgroup chosen in the combo, which
// SugerirGrupo may have filled in already.
void TfrmAuditoriaDRE::cxAplicaContaClick()
{
    if (!FDireitos.editar || Lista[3]->rowCount() == 0)
        return;
    // Takes off the blank entry: "Despesa com vendas" is combo index 2, so g is 1 and GRUPOS[1]
    // gives DOP and VENDAS. The blank entry gives -1 and no selection gives -2, both refused
    // below.
    const int g = cbGrupo->currentIndex() - 1;
    if (g < 0) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Escolha o grupo antes de classificar."));
        cbGrupo->setFocus();
        return;
    }
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        if (a.ClassificarConta(ValorAtual(3, QStringLiteral("CODIGO")).toInt(), QString::fromLatin1(GRUPOS[g].Grupo),
                               QString::fromLatin1(GRUPOS[g].Sub)))
            CarregarAba(3, true);
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível classificar a conta:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// F2 takes the cost as typed and F3 derives it from the current one; both end in
// GravarCustoCorrigido, which holds the checks and the write.
void TfrmAuditoriaDRE::cxGravaCustoIrrealClick()
{
    if (!FDireitos.editar || Lista[4]->rowCount() == 0)
        return;
    GravarCustoCorrigido(LerNumero(edCustoCorreto->text()));
}

// Divides the current cost by the factor and keeps two decimals: 1250,00 by 100 gives 12,50, and a
// box of 48,00 with 12 units gives 4,00. A cost of 0,40 by 100 comes to zero at two decimals, and
// GravarCustoCorrigido refuses it.
void TfrmAuditoriaDRE::cxDivideFatorClick()
{
    if (!FDireitos.editar || Lista[4]->rowCount() == 0)
        return;
    const Decimal fator = LerNumero(edFator->text());
    // A factor of 1 would change nothing and a smaller one would raise a cost that is already too
    // high. An empty field reads as zero and is refused here as well.
    if (!(fator > Decimal::fromInt(1))) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("O fator precisa ser maior que 1. Use 100 quando a vírgula se perdeu, ou o número de "
                                                "unidades da caixa."));
        edFator->setFocus();
        return;
    }
    // The cost column keeps cents.
    GravarCustoCorrigido(DecimalAuditoria(ValorAtual(4, QStringLiteral("PR_CUSTO"))).divided(fator, 2));
}

// Common end of the two corrections of tab 4. It expects the final cost, refuses zero or less, and
// asks again if the cost is still above a known selling price, a sign that the factor was too
// small.
void TfrmAuditoriaDRE::GravarCustoCorrigido(const Decimal &Custo)
{
    if (!(Custo > Decimal())) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Informe o custo correto ou o fator de divisão."));
        return;
    }
    const Decimal preco = DecimalAuditoria(ValorAtual(4, QStringLiteral("PR_VENDA")));
    if (preco > Decimal() && Custo > preco &&
        !Perguntar(QStringLiteral("O custo (") + MoedaAuditoria(Custo) + QStringLiteral(") continua MAIOR que o preço de venda (") + MoedaAuditoria(preco) +
                   QStringLiteral(").") + SEP_AUDITORIA + QStringLiteral("Gravar assim mesmo?")))
        return;
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        if (a.CorrigirCustoProduto(ValorAtual(4, QStringLiteral("CODIGO")).toInt(), Custo)) {
            // Cleared so that the value does not carry over to another product; the reload then
            // puts the suggested factor of the new current row in edFator.
            edCustoCorreto->setText(QStringLiteral("0,00"));
            CarregarAba(4, true);
        }
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível gravar o custo:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Cancels the sales that qualify, not just the selected one. The list can have rows while none
// qualifies, so FQtd[5] is tested besides the row count, and it is also the number shown in the
// question.
void TfrmAuditoriaDRE::cxCancelaVendasClick()
{
    if (!FDireitos.editar || Lista[5]->rowCount() == 0 || FQtd[5] <= 0)
        return;
    if (!Perguntar(QStringLiteral("Marcar como CANCELADAS as ") + QString::number(FQtd[5]) +
                   QStringLiteral(" venda(s) finalizadas sem item nenhum?") + SEP_AUDITORIA +
                   QStringLiteral("Elas não têm produto, nota fiscal, título nem forma de pagamento: não há valor a perder. "
                                  "Elas saem da conta do ticket médio.")))
        return;
    if (!Autorizado(QStringLiteral("cancelar vendas vazias")))
        return;
    try {
        TAuditorDRE a(FDados.Conexao, FDados.idEmpresa);
        const int n = a.CancelarVendasVazias();
        CarregarAba(5, true);
        TDialogo::Informar(TITULO_AUDITORIA, QString::number(n) + QStringLiteral(" venda(s) marcada(s) como cancelada(s)."));
    } catch (const std::exception &e) {
        TDialogo::Avisar(TITULO_AUDITORIA, QStringLiteral("Não foi possível cancelar:") + SEP_AUDITORIA + MsgAuditoria(e));
    }
}

// Prints the list of tab 6 and changes nothing, so it needs neither the edit right nor an
// authorization.
void TfrmAuditoriaDRE::cxImprimeNfceClick()
{
    db::QueryModel *m = Lista[6];
    if (m->rowCount() == 0)
        return;
    // The grid fetches rows as the user scrolls; without this loop the report would hold only
    // those already brought in.
    while (m->canFetchMore())
        m->fetchMore();
    const QStringList campos = {QStringLiteral("DATA_EMISSAO"), QStringLiteral("NUMERO"), QStringLiteral("SERIE"), QStringLiteral("CHAVE"),
                                QStringLiteral("VENDA"), QStringLiteral("DATA_CANCELAMENTO"), QStringLiteral("TOTAL")};
    // The rows are copied to a table in memory whose fields are campos. The values of a row must
    // follow that order, and each field named in AddColuna below must be one of them.
    TTabelaMemoria tabela(campos);
    for (int r = 0; r < m->rowCount(); ++r) {
        QVariantList linha;
        for (const QString &c : campos)
            linha << m->value(r, c);
        tabela.Adicionar(linha);
    }
    TRelatorioHtml rel(QStringLiteral("NFC-e autorizadas de vendas canceladas"), QStringLiteral("Levantamento da auditoria da DRE"));
    rel.AddInfo(QStringLiteral("A venda foi cancelada no sistema e a NFC-e continua VÁLIDA na SEFAZ. O prazo de cancelamento junto ao "
                               "Fisco já passou: leve esta lista ao contador."));
    rel.AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Número"), QStringLiteral("NUMERO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Série"), QStringLiteral("SERIE"), raCentro);
    rel.AddColuna(QStringLiteral("Chave"), QStringLiteral("CHAVE"), raEsquerda);
    rel.AddColuna(QStringLiteral("Venda"), QStringLiteral("VENDA"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Cancelada em"), QStringLiteral("DATA_CANCELAMENTO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Valor R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    rel.CarregarDataset(tabela);
    // A report without rows is not opened.
    if (rel.QtdLinhas() > 0)
        rel.Abrir();
}

// Proposes a group from the DC of the current account: "C" selects "Receita de venda", "D" selects
// "Despesa administrativa", anything else the blank entry. It runs at each row change, so a choice
// made by hand lasts only while the row stays current.
void TfrmAuditoriaDRE::SugerirGrupo()
{
    const QString dc = ValorAtual(3, QStringLiteral("DC")).toString().trimmed().toUpper();
    int item = 0;
    if (dc == QLatin1String("C"))
        item = cbGrupo->findText(QStringLiteral("Receita de venda"));
    else if (dc == QLatin1String("D"))
        item = cbGrupo->findText(QStringLiteral("Despesa administrativa"));
    cbGrupo->setCurrentIndex(item);
}

// Prepares the fields of tab 4 for the current row. The typed cost is reset, so that a value meant
// for one product is not written to another.
void TfrmAuditoriaDRE::SugerirFator()
{
    edCustoCorreto->setText(QStringLiteral("0,00"));
    const QString causa = ValorAtual(4, QStringLiteral("CAUSA")).toString();
    // Tested before "100" because a text with "1000" contains "100" too; in the other order a
    // factor of 1000 would be proposed as 100. A cause with neither clears the field, and F3 then
    // asks for a factor.
    if (causa.contains(QLatin1String("1000")))
        edFator->setText(QStringLiteral("1000"));
    else if (causa.contains(QLatin1String("100")))
        edFator->setText(QStringLiteral("100"));
    else
        edFator->clear();
}

} // namespace paineis

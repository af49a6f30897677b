// The back office's NF-e list.
#include "FrmConsNFe.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Espera.h"
#include "base/util/ERPUtils.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ui/CartoesSituacao.h"
#include "fiscal/nfce/ui/FrmEmail.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace nfe;

std::function<void(int, int, QWidget *)> TfrmConsNFe::OnAbrirEditor;
std::function<void(const nfe::TLinhaNFe &, const QString &, bool, QWidget *)> TfrmConsNFe::OnImprimirDanfe;
std::function<int(QWidget *)> TfrmConsNFe::OnEscolherCliente;
std::function<void()> TfrmConsNFe::OnAtualizarPainelInicial;

namespace {
const QString kIndisponivel = QStringLiteral("Esta tela ainda não está disponível nesta versão.");
QString moeda(const db::Decimal &v)
{
    // ",0.00": thousands with "." and cents with ","
    QString t = v.toString(2);
    const bool neg = t.startsWith(QLatin1Char('-'));
    if (neg)
        t.remove(0, 1);
    const qsizetype ponto = t.indexOf(QLatin1Char('.'));
    QString inteiro = t.left(ponto), frac = t.mid(ponto + 1);
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return (neg ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + frac;
}
QString decimal3(const db::Decimal &v) { return v.toString(3).replace(QLatin1Char('.'), QLatin1Char(',')); }
} // namespace

namespace nfe {

class TModeloListaNFe : public QAbstractTableModel {
public:
    TModeloListaNFe(const std::vector<TLinhaNFe> &linhas, QObject *pai) : QAbstractTableModel(pai), linhas_(linhas) {}
    void Reiniciar()
    {
        beginResetModel();
        endResetModel();
    }
    void Inserir(int de, int ate) { beginInsertRows({}, de, ate); }
    void Inserido() { endInsertRows(); }
    std::function<bool()> TemMais;
    std::function<void()> BuscarMais;
    int Ordenada = -1;
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(linhas_.size()); }
    int columnCount(const QModelIndex & = {}) const override { return 9; }
    bool canFetchMore(const QModelIndex &p) const override { return !p.isValid() && TemMais && TemMais(); }
    void fetchMore(const QModelIndex &p) override
    {
        if (!p.isValid() && BuscarMais)
            BuscarMais();
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return TitulosColunasNFe()[size_t(s)];
        if (role == Qt::FontRole && s == Ordenada) {
            QFont f;
            f.setBold(true);
            return f;
        }
        if (role == Qt::ForegroundRole)
            return QColor(s == Ordenada ? QStringLiteral("#0D6EFD") : QStringLiteral("#212529"));
        return {};
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (!i.isValid())
            return {};
        const TLinhaNFe &l = linhas_[size_t(i.row())];
        if (role == Qt::TextAlignmentRole) {
            if (i.column() == cnTotal || i.column() == cnNumero)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (i.column() == cnPedido || i.column() == cnSerie)
                return int(Qt::AlignCenter);
            return {};
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case cnNumero: return l.Numero > 0 ? QVariant(l.Numero) : QVariant();
        case cnSerie: return l.Serie;
        case cnEmissao: return l.DataEmissao.toString(QStringLiteral("dd/MM/yyyy"));
        case cnSaida: return l.DataSaida.toString(QStringLiteral("dd/MM/yyyy"));
        case cnCliente: return l.Razao;
        case cnChave: return l.Chave;
        case cnProtocolo: return l.Protocolo;
        case cnTotal: return moeda(l.Total);
        default: return l.NPedido;
        }
    }

private:
    const std::vector<TLinhaNFe> &linhas_;
};

} // namespace nfe

TfrmConsNFe::TfrmConsNFe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque, QWidget *parent)
    : QWidget(parent), d_(dados), dm_(dm), estoque_(estoque)
{
    setObjectName(QStringLiteral("frmConsNFe"));
    setWindowTitle(QStringLiteral("NF-e"));
    Filtro.Empresa = d_.idEmpresa;
    Filtro.Ordem = QStringLiteral(" ASC");
    Filtro.OrdemRecente = true;
    Filtro.Situacao = 0;
    const auto [de, ate] = PeriodoPredefinido(5, QDate::currentDate());
    Filtro.De = de;
    Filtro.Ate = ate;
    eventos_ = std::make_unique<TEventosNFe>(d_, dm_, estoque_);
    MontaTela();
    AplicaDireitos();
    qApp->installEventFilter(this);
}

TfrmConsNFe::~TfrmConsNFe()
{
    qApp->removeEventFilter(this);
    LiberarBackdrop(fundo_);
}

TBotaoBS *TfrmConsNFe::Botao(const QString &nome) const { return findChild<TBotaoBS *>(nome); }

void TfrmConsNFe::MontaTela()
{
    setStyleSheet(QStringLiteral("#frmConsNFe { background: #F4F6F9; } QWidget { font-family: 'Segoe UI'; }"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // Top band: title and the seven status cards.
    auto *faixa = new QFrame(this);
    faixa->setObjectName(QStringLiteral("pnFaixaTopo"));
    faixa->setFixedHeight(64);
    faixa->setStyleSheet(QStringLiteral("#pnFaixaTopo { background: white; border-top: 4px solid #0D6EFD; border-bottom: 1px solid #DEE2E6; }"));
    auto *hf = new QHBoxLayout(faixa);
    auto *titulos = new QVBoxLayout;
    auto *titulo = new QLabel(QStringLiteral("Nota Fiscal Eletrônica"), faixa);
    titulo->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #212529;"));
    const QString sub = QStringLiteral("Emissão, cancelamento, inutilização e carta de correção do modelo 55.");
    auto *subtitulo = new QLabel(sub, faixa);
    subtitulo->setStyleSheet(QStringLiteral("color: #6C757D;"));
    subtitulo->setToolTip(sub);
    subtitulo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titulos->addWidget(titulo);
    titulos->addWidget(subtitulo);
    hf->addLayout(titulos, 1);
    std::vector<TCartoesSituacao::TCartao> defs;
    for (const TSituacaoNFe &s : SituacoesNFe())
        defs.push_back({s.Nome, s.Cor, QStringLiteral("Mostra as notas em ") + s.Nome});
    cartoes_ = new TCartoesSituacao(defs, faixa);
    cartoes_->AoEscolher = [this](int i) { EscolherCartao(i); };
    hf->addWidget(cartoes_);
    raiz->addWidget(faixa);

    // The page card.
    auto *pagina = new QFrame(this);
    pagina->setObjectName(QStringLiteral("pnCartaoPagina"));
    pagina->setStyleSheet(QStringLiteral("#pnCartaoPagina { background: white; border: 1px solid #DEE2E6; border-radius: 6px; }"));
    auto *vp = new QVBoxLayout(pagina);
    vp->setContentsMargins(0, 0, 0, 0);
    vp->setSpacing(0);
    auto *moldura = new QVBoxLayout;
    moldura->setContentsMargins(16, 16, 16, 16);
    moldura->addWidget(pagina);
    raiz->addLayout(moldura, 1);

    auto *filtros = new QFrame(pagina);
    filtros->setObjectName(QStringLiteral("pnLinhaFiltros"));
    filtros->setFixedHeight(46);
    filtros->setStyleSheet(QStringLiteral("#pnLinhaFiltros { background: #F8F9F9; border-bottom: 1px solid #DEE2E6; }"));
    auto *hl = new QHBoxLayout(filtros);
    hl->addWidget(new QLabel(QStringLiteral("F6"), filtros));
    edtLoc = new QLineEdit(filtros);
    edtLoc->setObjectName(QStringLiteral("edtLoc"));
    edtLoc->setMaxLength(35);
    edtLoc->setMinimumWidth(180);
    edtLoc->setMaximumWidth(280);
    edtLoc->setToolTip(QStringLiteral("Clique aqui (ou F6) para digitar a pesquisa"));
    edtLoc->installEventFilter(this);
    hl->addWidget(edtLoc, 1);
    hl->addWidget(new QLabel(QStringLiteral("Período"), filtros));
    cbPeriodo = new QComboBox(filtros);
    cbPeriodo->setObjectName(QStringLiteral("cbPeriodo"));
    cbPeriodo->addItems(PeriodosDaLista());
    cbPeriodo->setToolTip(QStringLiteral("Preenche as duas datas de uma vez"));
    hl->addWidget(cbPeriodo);
    hl->addWidget(new QLabel(QStringLiteral("De"), filtros));
    edDe = new QDateEdit(Filtro.De, filtros);
    edDe->setObjectName(QStringLiteral("edDe"));
    edDe->setCalendarPopup(true);
    edDe->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edDe->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    edAte = new QDateEdit(Filtro.Ate, filtros);
    edAte->setObjectName(QStringLiteral("edAte"));
    edAte->setCalendarPopup(true);
    edAte->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edAte->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    hl->addWidget(edDe);
    hl->addWidget(new QLabel(QStringLiteral("até"), filtros));
    hl->addWidget(edAte);
    auto *btFiltrar = new TBotaoBS(filtros);
    btFiltrar->setObjectName(QStringLiteral("btFiltrar"));
    btFiltrar->setText(QStringLiteral("Filtrar"));
    btFiltrar->PorEstilo(ebNeutro);
    btFiltrar->PorTom(tmCheio);
    btFiltrar->setToolTip(QStringLiteral("Aplica o período digitado"));
    hl->addWidget(btFiltrar);
    hl->addStretch();
    hl->addWidget(new QLabel(QStringLiteral("Cliente"), filtros));
    cbCliente = new QComboBox(filtros);
    cbCliente->setObjectName(QStringLiteral("cbCliente"));
    cbCliente->setMaxVisibleItems(14);
    cbCliente->setMinimumWidth(130);
    cbCliente->setMaximumWidth(236);
    cbCliente->setToolTip(QStringLiteral("Mostra só as notas deste cliente"));
    hl->addWidget(cbCliente);
    auto *btCliente = new QPushButton(QString(QChar(0x2315)), filtros);
    btCliente->setObjectName(QStringLiteral("btProcurarCliente"));
    btCliente->setToolTip(QStringLiteral("Procura o cliente pelo nome"));
    btCliente->setFixedWidth(28);
    hl->addWidget(btCliente);
    vp->addWidget(filtros);

    abas_ = new QTabWidget(pagina);
    abas_->setObjectName(QStringLiteral("abasPagina"));
    gradeNotas = new QTableView(abas_);
    gradeNotas->setObjectName(QStringLiteral("gradeNotas"));
    modelo_ = new TModeloListaNFe(linhas_, gradeNotas);
    modelo_->TemMais = [this] { return !cursor_.Fim(); };
    modelo_->BuscarMais = [this] { BuscarMais(kPagina); };
    gradeNotas->setModel(modelo_);
    gradeNotas->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeNotas->setSelectionMode(QAbstractItemView::SingleSelection);
    gradeNotas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeNotas->setAlternatingRowColors(true);
    gradeNotas->verticalHeader()->hide();
    gradeNotas->horizontalHeader()->setSectionsClickable(true);
    const int larguras[] = {73, 40, 80, 80, 260, 360, 150, 88, 100};
    for (int c = 0; c < 9; ++c)
        gradeNotas->setColumnWidth(c, larguras[c]);
    gradeNotas->horizontalHeader()->setSectionResizeMode(cnCliente, QHeaderView::Stretch);
    abas_->addTab(gradeNotas, QStringLiteral("Notas"));
    gradeItens = new QTableView(abas_);
    gradeItens->setObjectName(QStringLiteral("gradeItens"));
    itens_ = new QStandardItemModel(0, 8, gradeItens);
    itens_->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Cód.Barra"), QStringLiteral("Descrição"), QStringLiteral("Quantidade"),
                                       QStringLiteral("Und."), QStringLiteral("Preço"), QStringLiteral("Total"), QStringLiteral("Pedido")});
    gradeItens->setModel(itens_);
    gradeItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeItens->verticalHeader()->hide();
    const int li[] = {41, 106, 622, 85, 50, 79, 88, 80};
    for (int c = 0; c < 8; ++c)
        gradeItens->setColumnWidth(c, li[c]);
    gradeItens->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    abas_->addTab(gradeItens, QStringLiteral("Itens"));
    vp->addWidget(abas_, 1);

    auto *totais = new QFrame(pagina);
    totais->setObjectName(QStringLiteral("pnBarraTotais"));
    totais->setFixedHeight(44);
    totais->setStyleSheet(QStringLiteral("#pnBarraTotais { background: white; border-top: 1px solid #DEE2E6; }"));
    auto *ht = new QHBoxLayout(totais);
    ht->addWidget(new QLabel(QStringLiteral("CHAVE NF-e |"), totais));
    lbChave = new QLabel(totais);
    lbChave->setObjectName(QStringLiteral("lbChave"));
    lbChave->setFixedWidth(330);
    lbChave->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ht->addWidget(lbChave);
    ht->addStretch();
    ht->addWidget(new QLabel(QStringLiteral("TOTAL DE NF-e |"), totais));
    lbTotal = new QLabel(QStringLiteral("0,00"), totais);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    lbTotal->setStyleSheet(QStringLiteral("font-size: 11pt; font-weight: bold; color: #198754;"));
    ht->addWidget(lbTotal);
    vp->addWidget(totais);

    // Footer.
    auto *rodape = new TRodapeBS(this);
    auto botao = [&](const char *nome, const QString &legenda, const QString &dica, TEstiloBotao estilo, TTomBotao tom, int grupo,
                     char16_t glifo, std::function<void()> acao) {
        TBotaoBS *b = BotaoNoRodape(rodape, legenda, dica, estilo, std::move(acao), tom);
        b->setObjectName(QString::fromLatin1(nome));
        b->PorGrupo(grupo);
        b->PorGlifo(QString(QChar(glifo)));
        return b;
    };
    btNovo = botao("btNovo", QStringLiteral("F2 · Novo"), QStringLiteral("Abre uma NF-e nova"), ebPrimario, tmCheio, 1, 0xE710,
                   [this] { cxNovoClick(); });
    QFont negrito = btNovo->font();
    negrito.setBold(true);
    btNovo->setFont(negrito);
    btAlterar = botao("btAlterar", QStringLiteral("F3 · Alterar"), QStringLiteral("Abre a nota selecionada para edição"), ebRoxo, tmCheio, 1,
                      0xE70F, [this] { cxAlterarClick(); });
    btDuplicar = botao("btDuplicar", QStringLiteral("Duplicar"), QStringLiteral("Duplicar -- cria uma nota nova a partir da selecionada"), ebInfo,
                       tmCheio, 1, 0xE8C8, [this] { Indisponivel(QStringLiteral("Duplicar")); });
    btCancelar = botao("btCancelar", QStringLiteral("Cancelar"), QStringLiteral("F4 · Cancelar -- cancela a nota selecionada na Sefaz"), ebAmarelo,
                       tmCheio, 2, 0xE814, [this] { cxCancelarClick(); });
    btInutilizar = botao("btInutilizar", QStringLiteral("Inutilizar"),
                         QStringLiteral("F5 · Inutilizar -- inutiliza uma faixa de numeração que não virou nota"), ebCiano, tmCheio, 2, 0xE711,
                         [this] { cxInutilizaClick(); });
    btCCe = botao("btCCe", QStringLiteral("CC-e"), QStringLiteral("F8 · Carta de Correção -- corrige a nota sem cancelar"), ebSucesso, tmCheio, 2,
                  0xE932, [this] { cxCCeClick(); });
    btImprimir = botao("btImprimir", QString(), QStringLiteral("F7 · Imprimir -- o DANFE da nota selecionada"), ebNeutro, tmClaro, 3, 0xE749,
                       [this] { cxImprimirClick(); });
    btWhatsApp = botao("btWhatsApp", QString(), QStringLiteral("F11 · WhatsApp -- manda a nota ao destinatário"), ebNeutro, tmClaro, 3, 0xE8BD,
                       [this] { Indisponivel(QStringLiteral("WhatsApp")); });
    btEmail = botao("btEmail", QString(), QStringLiteral("F9 · E-mail -- manda a nota ao destinatário"), ebNeutro, tmClaro, 3, 0xE715,
                    [this] { cxEmailClick(); });
    btRecuperar = botao("btRecuperar", QString(), QStringLiteral("F6 · Recuperar -- busca na Sefaz a nota em duplicidade"), ebNeutro, tmClaro, 3,
                        0xE896, [this] { cxRecuperarClick(); });
    btRelatorio = botao("btRelatorio", QString(), QStringLiteral("F10 · Relatório da lista"), ebNeutro, tmClaro, 3, 0xE9F9,
                        [this] { Indisponivel(QStringLiteral("Relatório da lista")); });
    btFecharMes = botao("btFecharMes", QString(), QStringLiteral("F12 · Fechar o mês -- zip do XML ao contador"), ebNeutro, tmClaro, 3, 0xE787,
                        [this] { Indisponivel(QStringLiteral("Fechar o mês")); });
    btAtualizar = botao("btAtualizar", QString(), QStringLiteral("Atualizar -- relê a lista com os mesmos filtros"), ebNeutro, tmClaro, 3, 0xE72C,
                        [this] {
                            TLog::Passo(QStringLiteral("NFe"), QStringLiteral("atualizar a lista de NF-e"), QStringLiteral("pelo botao do rodape"));
                            FiltraNotas();
                        });
    btFechar = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { cxSairClick(); });
    btFechar->setObjectName(QStringLiteral("btFechar"));
    btFechar->PorGrupo(9);
    btFechar->PorGlifo(QString(QChar(0xF3B1)));
    btFechar->PorLarguraExtra(24);
    raiz->addWidget(rodape);

    pnInutilizar = MontaPainelInutilizacao();
    pnCarta = MontaPainelCarta();

    // Signals.
    connect(edtLoc, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString maiusculas = t.toUpper();
        if (maiusculas != t) {
            const int pos = edtLoc->cursorPosition();
            edtLoc->setText(maiusculas);
            edtLoc->setCursorPosition(pos);
            return;
        }
        DefinirPesquisa(t);
    });
    connect(cbPeriodo, &QComboBox::currentIndexChanged, this, [this](int i) { AplicaPeriodo(i); });
    connect(edDe, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        Filtro.De = d;
        FiltraNotas();
    });
    connect(edAte, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        Filtro.Ate = d;
        FiltraNotas();
    });
    connect(btFiltrar, &TBotaoBS::clicked, this, [this] { FiltraNotas(); });
    connect(cbCliente, &QComboBox::currentIndexChanged, this, [this](int i) {
        Filtro.Cliente = i >= 0 && size_t(i) < clientes_.size() ? clientes_[size_t(i)] : 0;
        FiltraNotas();
    });
    connect(btCliente, &QPushButton::clicked, this, [this] {
        if (!OnEscolherCliente) {
            Indisponivel(QStringLiteral("Procurar cliente"));
            return;
        }
        const int codigo = OnEscolherCliente(this);
        if (codigo <= 0)
            return;
        const auto it = std::find(clientes_.begin(), clientes_.end(), codigo);
        if (it == clientes_.end())
            return;
        const QSignalBlocker b(cbCliente);
        cbCliente->setCurrentIndex(int(it - clientes_.begin()));
        Filtro.Cliente = codigo;
        FiltraNotas();
    });
    connect(gradeNotas->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { DefineOrdem(c); });
    connect(gradeNotas, &QTableView::doubleClicked, this, [this] {
        if (btAlterar->isEnabled() && btAlterar->isVisible())
            cxAlterarClick();
    });
    connect(gradeNotas->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { LinhaMudou(); });
    connect(abas_, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            CarregaItens();
    });
}

QFrame *TfrmConsNFe::MontaPainelInutilizacao()
{
    auto *p = new QFrame(this);
    p->setObjectName(QStringLiteral("pnInutilizar"));
    p->setStyleSheet(QStringLiteral("#pnInutilizar { background: white; border: 1px solid #ADB5BD; border-top: 4px solid #0D6EFD; }"));
    p->resize(560, 360);
    auto *v = new QVBoxLayout(p);
    auto *t = new QLabel(QStringLiteral("Inutilizar NF-e"), p);
    t->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: #212529;"));
    v->addWidget(t);
    auto *f = new QFormLayout;
    edAno = new QLineEdit(p);
    edAno->setReadOnly(true);
    edModelo = new QLineEdit(p);
    edSerie = new QLineEdit(p);
    edInicial = new QLineEdit(p);
    edFinal = new QLineEdit(p);
    for (QLineEdit *e : {edModelo, edSerie, edInicial, edFinal})
        e->setValidator(new QIntValidator(0, 999999999, e));
    edJustificativa = new QLineEdit(p);
    edJustificativa->setMaxLength(255);
    edJustificativa->setObjectName(QStringLiteral("edJustificativa"));
    f->addRow(QStringLiteral("Ano:"), edAno);
    f->addRow(QStringLiteral("Modelo:"), edModelo);
    f->addRow(QStringLiteral("Série:"), edSerie);
    f->addRow(QStringLiteral("Numeração Inicial:"), edInicial);
    f->addRow(QStringLiteral("Numeração Final:"), edFinal);
    f->addRow(QStringLiteral("Justificativa:"), edJustificativa);
    v->addLayout(f);
    auto *estado = new QLabel(p);
    estado->setStyleSheet(QStringLiteral("color: #6C757D;"));
    v->addWidget(estado);
    connect(edJustificativa, &QLineEdit::textChanged, estado, [estado](const QString &t) { estado->setText(EstadoDaJustificativaFiscal(t).Texto); });
    v->addStretch();
    auto *rodape = new TRodapeBS(p);
    btEnviarInu = BotaoNoRodape(rodape, QStringLiteral("F2 · Enviar"), QStringLiteral("Envia a inutilização para a Sefaz"), ebSucesso,
                                [this] { btnInutilizarClick(); }, tmCheio);
    btEnviarInu->setObjectName(QStringLiteral("btEnviarInutilizacao"));
    btEnviarInu->PorGlifo(QString(QChar(0xEC61)));
    TBotaoBS *fechar = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha este painel"), ebPerigo,
                                     [this] { btnFecharClick(); }, tmContorno);
    fechar->PorGlifo(QString(QChar(0xF3B1)));
    v->addWidget(rodape);
    p->hide();
    return p;
}

QFrame *TfrmConsNFe::MontaPainelCarta()
{
    auto *p = new QFrame(this);
    p->setObjectName(QStringLiteral("pnCarta"));
    p->setStyleSheet(QStringLiteral("#pnCarta { background: white; border: 1px solid #ADB5BD; border-top: 4px solid #0D6EFD; }"));
    p->resize(640, 440);
    auto *v = new QVBoxLayout(p);
    lbTituloCarta = new QLabel(QStringLiteral("Carta de Correção"), p);
    lbTituloCarta->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: #212529;"));
    v->addWidget(lbTituloCarta);
    v->addWidget(new QLabel(QStringLiteral("Correção (vai no evento como está escrita):"), p));
    memCorrecao = new QPlainTextEdit(p);
    memCorrecao->setObjectName(QStringLiteral("memCorrecao"));
    v->addWidget(memCorrecao, 1);
    v->addWidget(new QLabel(QStringLiteral("Cartas desta nota:"), p));
    lbCartas = new QLabel(p);
    lbCartas->setObjectName(QStringLiteral("lbCartas"));
    lbCartas->setWordWrap(true);
    lbCartas->setTextFormat(Qt::PlainText);
    lbCartas->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lbCartas->setMinimumHeight(90);
    v->addWidget(lbCartas);
    auto *rodape = new TRodapeBS(p);
    btEnviarCarta = BotaoNoRodape(rodape, QStringLiteral("F2 · Enviar"), QStringLiteral("Envia a carta de correção para a Sefaz"), ebSucesso,
                                  [this] { btnCorrecaoClick(); }, tmCheio);
    btEnviarCarta->setObjectName(QStringLiteral("btEnviarCarta"));
    btEnviarCarta->PorGlifo(QString(QChar(0xEC61)));
    TBotaoBS *fechar = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha este painel"), ebPerigo,
                                     [this] { btnSairCorrecaoClick(); }, tmContorno);
    fechar->PorGlifo(QString(QChar(0xF3B1)));
    v->addWidget(rodape);
    p->hide();
    return p;
}

void TfrmConsNFe::AplicaDireitos()
{
    try {
        Direitos = LerDireitosTela(d_, QStringLiteral("MnNFe"), objectName());
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        Direitos = {};
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("direitos da lista de NF-e"), QString::fromUtf8(e.what()));
    }
    if (d_.eSupervisor)
        Direitos.incluir = Direitos.editar = Direitos.excluir = true;
    btNovo->setVisible(Direitos.incluir);
    btDuplicar->setVisible(Direitos.incluir);
    btAlterar->setVisible(Direitos.editar);
}

bool TfrmConsNFe::PodeExcluir(const QString &motivo)
{
    if (Direitos.excluir || d_.eSupervisor)
        return true;
    d_.vAutorizar = TAutorizacaoSupervisor::Autorizar(motivo);
    if (!d_.vAutorizar)
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("acao da lista de NF-e sem direito"), motivo);
    return d_.vAutorizar;
}

void TfrmConsNFe::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    d_.vForm = this;
    if (mostrado_) {
        FiltraNotas();   // shown again (the tab reopened): what changed meanwhile
        return;
    }
    mostrado_ = true;
    try {
        const QVariant t = d_.Conexao.scalar(QStringLiteral("SELECT NOME FROM VENDAS_TERMINAIS WHERE NOME = :N"),
                                             {{QStringLiteral("N"), d_.nometerminal}});
        d_.Conexao.commit();
        if (!t.isValid() || t.isNull())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
    } catch (const std::exception &) {
        d_.Conexao.rollback();
    }
    carregando_ = true;
    CarregaClientes();
    {
        const QSignalBlocker b(cbPeriodo);
        cbPeriodo->setCurrentIndex(5);
    }
    const auto [de, ate] = PeriodoPredefinido(5, QDate::currentDate());
    {
        const QSignalBlocker b1(edDe), b2(edAte);
        edDe->setDate(de);
        edAte->setDate(ate);
    }
    Filtro.De = de;
    Filtro.Ate = ate;
    Filtro.Idx = cnCliente;
    edtLoc->setPlaceholderText(QStringLiteral("Localizar por ") + TitulosColunasNFe()[cnCliente]);
    modelo_->Ordenada = cnCliente;
    carregando_ = false;
    FiltraNotas();
    cartoes_->PorSelecionado(Filtro.Situacao);
    AjustaBotoes();
    edtLoc->setFocus();
}

void TfrmConsNFe::hideEvent(QHideEvent *e)
{
    EscondePainel();
    QWidget::hideEvent(e);
}

void TfrmConsNFe::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (painelAberto_) {
        painelAberto_->move((width() - painelAberto_->width()) / 2, (height() - painelAberto_->height()) / 2);
        if (fundo_)
            AjustarBackdrop(fundo_, QRect(painelAberto_->mapToGlobal(QPoint(0, 0)), painelAberto_->size()));
    }
}

void TfrmConsNFe::CarregaClientes()
{
    const QSignalBlocker b(cbCliente);
    cbCliente->clear();
    clientes_.clear();
    try {
        for (const auto &[codigo, texto] : ClientesDoFiltro(d_.Conexao)) {
            clientes_.push_back(codigo);
            cbCliente->addItem(texto);
        }
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("clientes da lista de NF-e"), QString::fromUtf8(e.what()));
    }
    cbCliente->setCurrentIndex(0);
    Filtro.Cliente = 0;
}

void TfrmConsNFe::AplicaPeriodo(int indice)
{
    const auto [de, ate] = PeriodoPredefinido(indice, QDate::currentDate());
    {
        const QSignalBlocker b1(edDe), b2(edAte);
        edDe->setDate(de);
        edAte->setDate(ate);
    }
    Filtro.De = de;
    Filtro.Ate = ate;
    FiltraNotas();
}

void TfrmConsNFe::DefinirPesquisa(const QString &texto)
{
    Filtro.Pesquisa = texto;
    FiltraNotas();
}

void TfrmConsNFe::FiltraNotas()
{
    if (carregando_ || PainelAberto() || !Filtro.De.isValid() || !Filtro.Ate.isValid())
        return;
    Filtro.Empresa = d_.idEmpresa;
    const int codigoAntes = NotaSelecionada() ? NotaSelecionada()->Codigo : 0;
    linhas_.clear();
    try {
        cursor_.Abrir(d_.Conexao, Filtro);
        cursor_.Buscar(linhas_, kPagina);
    } catch (const std::exception &e) {
        cursor_.Fechar();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("lista de NF-e"), QString::fromUtf8(e.what()));
    }
    modelo_->Reiniciar();
    int alvo = 0;
    for (size_t i = 0; i < linhas_.size(); ++i)
        if (linhas_[i].Codigo == codigoAntes)
            alvo = int(i);
    if (!linhas_.empty())
        SelecionarLinha(alvo);
    else
        LinhaMudou();
    ContaPorSituacao();
}

void TfrmConsNFe::BuscarMais(int quantos)
{
    if (cursor_.Fim())
        return;
    std::vector<TLinhaNFe> novas;
    try {
        cursor_.Buscar(novas, quantos);
    } catch (const std::exception &e) {
        cursor_.Fechar();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("lista de NF-e"), QString::fromUtf8(e.what()));
    }
    if (novas.empty())
        return;
    const int de = int(linhas_.size());
    modelo_->Inserir(de, de + int(novas.size()) - 1);
    for (auto &l : novas)
        linhas_.push_back(std::move(l));
    modelo_->Inserido();
}

void TfrmConsNFe::ContaPorSituacao()
{
    // The cards and the list's total in one pass over the period's notes.
    contadores_.fill(0);
    total_ = db::Decimal(0, 2);
    for (int i = 0; i < 7; ++i)
        cartoes_->PorNumero(i, QStringLiteral("0"));
    try {
        const TContagemListaNFe c = ContarListaNFe(d_.Conexao, Filtro);
        d_.Conexao.commit();
        contadores_ = c.Situacoes;
        total_ = c.Total;
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("contadores da lista de NF-e"), QString::fromUtf8(e.what()));
    }
    lbTotal->setText(moeda(total_));
    for (int i = 0; i < 7; ++i)
        cartoes_->PorNumero(i, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(contadores_[size_t(i)]));
}

void TfrmConsNFe::EscolherCartao(int indice)
{
    Filtro.Situacao = std::clamp(indice, 0, 6);
    cartoes_->PorSelecionado(Filtro.Situacao);
    AjustaBotoes();
    FiltraNotas();
}

void TfrmConsNFe::AjustaBotoes()
{
    const int s = Filtro.Situacao;
    const bool aberta = s == 0, transmitida = s == 1, cancelada = s == 2, duplicidade = s == 3, contingencia = s == 6;
    btCancelar->setEnabled(aberta || transmitida);
    if (aberta) {
        btCancelar->setText(QStringLiteral("Excluir"));
        btCancelar->PorEstilo(ebPerigo);
        btCancelar->PorGlifo(QString(QChar(0xE74D)));
    } else {
        btCancelar->setText(QStringLiteral("Cancelar"));
        btCancelar->PorEstilo(ebAmarelo);
        btCancelar->PorGlifo(QString(QChar(0xE814)));
    }
    btRecuperar->setEnabled(duplicidade);
    btImprimir->setEnabled(transmitida || cancelada || contingencia);
    btCCe->setEnabled(transmitida);
    btEmail->setEnabled(transmitida);
    btWhatsApp->setEnabled(transmitida || cancelada);
    // The exit is always enabled, whatever the card.
    btFechar->setEnabled(true);
}

void TfrmConsNFe::DefineOrdem(int coluna)
{
    if (coluna < 0 || coluna > 8)
        return;
    CliqueNoTitulo(Filtro, coluna);
    modelo_->Ordenada = coluna;
    emit modelo_->headerDataChanged(Qt::Horizontal, 0, 8);
    edtLoc->setToolTip(QStringLiteral("Localizar por ") + TitulosColunasNFe()[size_t(coluna)]);
    edtLoc->setPlaceholderText(QStringLiteral("Localizar por ") + TitulosColunasNFe()[size_t(coluna)]);
    FiltraNotas();
    if (coluna == cnEmissao || coluna == cnSaida)
        edDe->setFocus();
    else
        edtLoc->setFocus();
}

int TfrmConsNFe::LinhaSelecionada() const
{
    const QModelIndex i = gradeNotas->currentIndex();
    return i.isValid() && i.row() < int(linhas_.size()) ? i.row() : -1;
}

void TfrmConsNFe::SelecionarLinha(int i)
{
    if (i < 0 || i >= int(linhas_.size()))
        return;
    gradeNotas->setCurrentIndex(modelo_->index(i, 0));
    gradeNotas->selectRow(i);
    LinhaMudou();
}

const TLinhaNFe *TfrmConsNFe::NotaSelecionada() const
{
    const int i = LinhaSelecionada();
    return i >= 0 ? &linhas_[size_t(i)] : nullptr;
}

void TfrmConsNFe::LinhaMudou()
{
    const TLinhaNFe *l = NotaSelecionada();
    lbChave->setText(l ? l->Chave : QString());
    if (abas_->currentIndex() == 1)
        CarregaItens();
}

void TfrmConsNFe::CarregaItens()
{
    itens_->removeRows(0, itens_->rowCount());
    const TLinhaNFe *l = NotaSelecionada();
    if (!l)
        return;
    try {
        for (const TItemListaNFe &i : ItensDaNFe(d_.Conexao, l->Codigo)) {
            QList<QStandardItem *> r{new QStandardItem(QString::number(i.Item)), new QStandardItem(i.CodBarra), new QStandardItem(i.Descricao),
                                     new QStandardItem(decimal3(i.Quantidade)), new QStandardItem(i.Unidade), new QStandardItem(decimal3(i.Preco)),
                                     new QStandardItem(decimal3(i.Total)), new QStandardItem(i.NPedido)};
            for (int c : {3, 5, 6})
                r[c]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            r[7]->setTextAlignment(Qt::AlignCenter);
            itens_->appendRow(r);
        }
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("itens da NF-e"), QString::fromUtf8(e.what()));
    }
}

void TfrmConsNFe::Indisponivel(const QString &titulo) { TDialogo::Informar(titulo, kIndisponivel); }

void TfrmConsNFe::cxNovoClick()
{
    if (!Direitos.incluir || !btNovo->isVisible())
        return;
    if (!OnAbrirEditor) {
        Indisponivel(QStringLiteral("Nova NF-e"));
        return;
    }
    btNovo->setEnabled(false);
    try {
        const int codigo = CriarNotaAberta(d_);
        TLog::Passo(QStringLiteral("NFe"), QStringLiteral("nova nota pela lista"), QStringLiteral("codigo %1").arg(codigo));
        OnAbrirEditor(codigo, 0, this);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        btNovo->setEnabled(true);
        FiltraNotas();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btNovo->setEnabled(true);
    FiltraNotas();
}

void TfrmConsNFe::cxAlterarClick()
{
    if (!Direitos.editar || !btAlterar->isVisible())
        return;
    const TLinhaNFe *l = NotaSelecionada();
    if (!l)
        return;
    if (l->Situacao != QLatin1String("1") && l->Situacao != QLatin1String("4") && l->Situacao != QLatin1String("7")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel alterar NFe Transmitida!"));
        return;
    }
    if (!OnAbrirEditor) {
        Indisponivel(QStringLiteral("Alterar NF-e"));
        return;
    }
    const int codigo = l->Codigo;
    btAlterar->setEnabled(false);
    try {
        OnAbrirEditor(codigo, 10, this);
    } catch (const std::exception &e) {
        btAlterar->setEnabled(true);
        FiltraNotas();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btAlterar->setEnabled(true);
    FiltraNotas();
}

void TfrmConsNFe::cxCancelarClick()
{
    if (!btCancelar->isEnabled())
        return;
    const TLinhaNFe *sel = NotaSelecionada();
    if (!sel)
        return;
    const TLinhaNFe nota = *sel;
    const bool aberta = nota.Situacao == QLatin1String("1");
    if (!PodeExcluir(aberta ? QStringLiteral("Excluir a NF-e %1").arg(nota.Numero) : QStringLiteral("Cancelar a NF-e %1").arg(nota.Numero)))
        return;
    btCancelar->setEnabled(false);
    TResultadoEvento r = TResultadoEvento::Nada;
    try {
        r = eventos_->CancelarOuExcluir(nota);
    } catch (const std::exception &e) {
        AjustaBotoes();
        FiltraNotas();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    AjustaBotoes();
    if (r != TResultadoEvento::Nada)
        FiltraNotas();
}

void TfrmConsNFe::MostraPainel(QFrame *p)
{
    painelAberto_ = p;
    p->move((width() - p->width()) / 2, (height() - p->height()) / 2);
    p->show();
    p->raise();
    if (!fundo_)
        fundo_ = CriarBackdrop(QRect(p->mapToGlobal(QPoint(0, 0)), p->size()));
    else
        AjustarBackdrop(fundo_, QRect(p->mapToGlobal(QPoint(0, 0)), p->size()));
}

void TfrmConsNFe::EscondePainel()
{
    if (painelAberto_)
        painelAberto_->hide();
    painelAberto_ = nullptr;
    LiberarBackdrop(fundo_);
}

bool TfrmConsNFe::PainelAberto() const { return painelAberto_ != nullptr; }

void TfrmConsNFe::cxInutilizaClick()
{
    if (!btInutilizar->isEnabled() || PainelAberto())
        return;
    if (!PodeExcluir(QStringLiteral("Inutilizar numeração de NF-e")))
        return;
    const TFaixaInutilizacaoNFe f = eventos_->PresetsInutilizacao(NotaSelecionada());
    edAno->setText(f.Ano);
    edModelo->setText(f.Modelo);
    edSerie->setText(f.Serie);
    edInicial->setText(f.Inicial);
    edFinal->setText(f.Final);
    edJustificativa->setText(f.Justificativa);
    MostraPainel(pnInutilizar);
    edInicial->setFocus();
}

void TfrmConsNFe::btnInutilizarClick()
{
    if (painelAberto_ != pnInutilizar)
        return;
    TFaixaInutilizacaoNFe f{edAno->text(), edModelo->text(), edSerie->text(), edInicial->text(), edFinal->text(), edJustificativa->text()};
    btInutilizar->setEnabled(false);
    btEnviarInu->setEnabled(false);
    bool ok = false;
    try {
        StatusEspera().ShowStatus(QStringLiteral("Enviando pedido de Inutilização..."));
        ok = eventos_->Inutilizar(f);
        StatusEspera().CloseStatus();
    } catch (const std::exception &e) {
        StatusEspera().CloseStatus();
        btInutilizar->setEnabled(true);
        btEnviarInu->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btInutilizar->setEnabled(true);
    btEnviarInu->setEnabled(true);
    if (ok) {
        EscondePainel();
        FiltraNotas();
    }
}

void TfrmConsNFe::btnFecharClick()
{
    EscondePainel();
    FiltraNotas();
}

void TfrmConsNFe::MostraCartas()
{
    const TLinhaNFe *l = NotaSelecionada();
    if (!l)
        return;
    QStringList linhas;
    for (const TCartaNFe &c : eventos_->CartasDaNota(l->Codigo))
        linhas << QStringLiteral("%1ª  %2  %3  %4").arg(c.Sequencia).arg(c.Data.toString(QStringLiteral("dd/MM/yyyy")), c.Estado(),
                                                        c.Correcao.simplified().left(70));
    lbCartas->setText(linhas.isEmpty() ? QStringLiteral("Nenhuma carta enviada.") : linhas.join(QLatin1Char('\n')));
    lbTituloCarta->setText(QStringLiteral("Carta de Correção - NF-e %1 - sequência %2").arg(l->Numero).arg(eventos_->ProximaSequenciaCarta(l->Codigo)));
}

void TfrmConsNFe::cxCCeClick()
{
    if (!btCCe->isEnabled() || PainelAberto() || !NotaSelecionada())
        return;
    if (!PodeExcluir(QStringLiteral("Carta de correção da NF-e %1").arg(NotaSelecionada()->Numero)))
        return;
    memCorrecao->clear();
    MostraCartas();
    MostraPainel(pnCarta);
    memCorrecao->setFocus();
}

void TfrmConsNFe::btnCorrecaoClick()
{
    if (painelAberto_ != pnCarta || !NotaSelecionada())
        return;
    const TLinhaNFe nota = *NotaSelecionada();
    btEnviarCarta->setEnabled(false);
    try {
        StatusEspera().ShowStatus(QStringLiteral("Enviando Carta de Correção..."));
        const bool ok = eventos_->EnviarCartaCorrecao(nota, memCorrecao->toPlainText());
        StatusEspera().CloseStatus();
        if (ok)
            memCorrecao->clear();
    } catch (const std::exception &e) {
        StatusEspera().CloseStatus();
        btEnviarCarta->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btEnviarCarta->setEnabled(true);
    MostraCartas();
}

void TfrmConsNFe::btnSairCorrecaoClick()
{
    memCorrecao->clear();
    EscondePainel();
    FiltraNotas();
}

void TfrmConsNFe::cxRecuperarClick()
{
    if (!btRecuperar->isEnabled() || !NotaSelecionada())
        return;
    const TLinhaNFe nota = *NotaSelecionada();
    btRecuperar->setEnabled(false);
    try {
        StatusEspera().ShowStatus(QStringLiteral("Consultando NFe..."));
        eventos_->Recuperar(nota);
        StatusEspera().CloseStatus();
    } catch (const std::exception &e) {
        StatusEspera().CloseStatus();
        AjustaBotoes();
        FiltraNotas();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    AjustaBotoes();
    FiltraNotas();
}

void TfrmConsNFe::cxImprimirClick()
{
    if (!btImprimir->isEnabled() || !NotaSelecionada())
        return;
    if (!OnImprimirDanfe) {
        Indisponivel(QStringLiteral("Imprimir a NF-e"));
        return;
    }
    const int escolha = TDialogo::Escolher(QStringLiteral("Imprimir a NF-e"), QStringLiteral("Escolha o formato do DANFE da nota selecionada."),
                                           {QStringLiteral("Normal"), QStringLiteral("Simplificado"), QStringLiteral("Fechar")});
    if (escolha != 0 && escolha != 1)
        return;
    const TLinhaNFe nota = *NotaSelecionada();
    btImprimir->setEnabled(false);
    try {
        const QString xml = XmlDaNFe(d_.Conexao, nota.Codigo);
        d_.Conexao.commit();
        OnImprimirDanfe(nota, xml, escolha == 1, this);
    } catch (const std::exception &e) {
        AjustaBotoes();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    AjustaBotoes();
}

void TfrmConsNFe::cxEmailClick()
{
    if (!btEmail->isEnabled() || !NotaSelecionada())
        return;
    const TLinhaNFe nota = *NotaSelecionada();
    try {
        const QString xml = XmlDaNFe(d_.Conexao, nota.Codigo);
        const QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                                   {{QStringLiteral("E"), d_.idEmpresa}}).toString().trimmed();
        d_.Conexao.commit();
        TFrmEmail form(d_, this);
        form.vNumero = nota.Numero;
        form.vNome = fantasia;
        form.vTipo = QStringLiteral("NFE");
        form.vTituloAnexo.clear();
        form.eNotaFiscal = true;
        form.AnexaArquivo = false;
        form.LstAnexo->addItem(nota.Chave);
        form.CarregarNotaFiscal(xml);
        form.edtEmail->setText(nota.Email);
        form.EdtAssunto->setText(QStringLiteral("NFE nº") + QString::number(nota.Numero));
        form.edtMensagem->setText(QStringLiteral("SEGUE EM ANEXO XML E DANFE NFE nº") + QString::number(nota.Numero));
        form.exec();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmConsNFe::cxSairClick()
{
    EscondePainel();
    if (OnAtualizarPainelInicial)
        OnAtualizarPainelInicial();
    close();
}

bool TfrmConsNFe::TeclaDeFuncao(int tecla)
{
    static const std::pair<int, const char *> mapa[] = {
        {Qt::Key_F2, "btNovo"},      {Qt::Key_F3, "btAlterar"}, {Qt::Key_F4, "btCancelar"},  {Qt::Key_F5, "btInutilizar"},
        {Qt::Key_F6, "btRecuperar"}, {Qt::Key_F7, "btImprimir"}, {Qt::Key_F8, "btCCe"},      {Qt::Key_F9, "btEmail"},
        {Qt::Key_F10, "btRelatorio"}, {Qt::Key_F11, "btWhatsApp"}, {Qt::Key_F12, "btFecharMes"}};
    for (const auto &[k, nome] : mapa) {
        if (k != tecla)
            continue;
        TBotaoBS *b = Botao(QString::fromLatin1(nome));
        if (b && b->isEnabled() && b->isVisible())
            emit b->clicked();
        return true;
    }
    return false;
}

bool TfrmConsNFe::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && isVisible() && QApplication::activeModalWidget() == nullptr &&
        (window()->isActiveWindow() || QApplication::activeWindow() == nullptr)) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && (w == this || isAncestorOf(w))) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (PainelAberto()) {
                if (k->key() == Qt::Key_F2) {
                    if (painelAberto_ == pnInutilizar)
                        btnInutilizarClick();
                    else
                        btnCorrecaoClick();
                    return true;
                }
                if (k->key() == Qt::Key_Escape) {
                    if (painelAberto_ == pnInutilizar)
                        btnFecharClick();
                    else
                        btnSairCorrecaoClick();
                    return true;
                }
                if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12)
                    return true;
                return QWidget::eventFilter(o, e);
            }
            if (k->key() == Qt::Key_Escape) {
                cxSairClick();
                return true;
            }
            if (k->key() >= Qt::Key_F2 && k->key() <= Qt::Key_F12 && TeclaDeFuncao(k->key()))
                return true;
            if (o == edtLoc && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up)) {
                const int i = LinhaSelecionada() + (k->key() == Qt::Key_Down ? 1 : -1);
                if (i >= int(linhas_.size()) - 1)
                    BuscarMais(kPagina);
                SelecionarLinha(std::clamp(i, 0, std::max(0, int(linhas_.size()) - 1)));
                return true;
            }
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
                if (o == edtLoc) {
                    gradeNotas->setFocus();
                    return true;
                }
                if (o == cbPeriodo) {
                    edDe->setFocus();
                    return true;
                }
                if (edDe->isAncestorOf(w) || o == edDe) {
                    edAte->setFocus();
                    return true;
                }
                if (edAte->isAncestorOf(w) || o == edAte) {
                    FiltraNotas();
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

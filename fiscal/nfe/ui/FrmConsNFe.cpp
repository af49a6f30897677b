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
#include "core/data/FiltroLista.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"
#include "core/reports/RelatorioHtml.h"
#include "core/reports/MensagemZap.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "fiscal/nfce/RemessaContador.h"
#include "ui/Tema.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QUrl>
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

// Shows the NF-e of one company as a list narrowed by period, customer, status card and search
// text, and starts the work done on the selected note. The controls write their value into Filtro
// and call FiltraNotas, which reopens cursor_, refills linhas_, selects a row and recounts the
// cards; the table model reads linhas_ by reference and asks for more pages as the user scrolls.
// Panels float over the list one at a time through painelAberto_, and while one is open
// FiltraNotas returns at once, so a panel has to be closed before the list is reread. The static
// hooks stand in for other screens and system dialogs.
std::function<void(int, int, QWidget *)> TfrmConsNFe::OnAbrirEditor;
// When set, it takes over showing the DANFE; otherwise ImprimirEscolha uses the report's own
// preview. It receives the report, the number of copies, the title and this screen as parent.
std::function<void(const relatorio::TRelatorio &, int, const QString &, QWidget *)> TfrmConsNFe::OnMostrarDanfe;
// Runs in place of form.exec() in EnviaEmailContador. The form lives on that method's stack, so a
// hook must not keep the reference after it returns.
std::function<void(TFrmEmail &)> TfrmConsNFe::OnExibirEmail;
// Gets the parent, the dialog title and the proposed file name. An empty return means the user
// gave up, and miSalvarXMLClick then ends without writing.
std::function<QString(QWidget *, const QString &, const QString &)> TfrmConsNFe::OnEscolherArquivoXml;
std::function<void(const QString &)> TfrmConsNFe::OnAbrirPasta;
std::function<void(const QString &, const QString &)> TfrmConsNFe::OnExibirRelatorio;
// Returns the code of the chosen customer; zero or less counts as no choice. While it is unset,
// the search button says the screen is not available.
std::function<int(QWidget *)> TfrmConsNFe::OnEscolherCliente;
// Called by cxSairClick just before the screen closes. Leaving it unset is allowed.
std::function<void()> TfrmConsNFe::OnAtualizarPainelInicial;

namespace {
const QString kIndisponivel = QStringLiteral("Esta tela ainda não está disponível nesta versão.");
// Formats an amount the Brazilian way without depending on the system locale. The text
// "-1234567.50" loses its sign, splits at the point into "1234567" and "50", gets points inserted
// at positions 4 and 1, and comes out as "-1.234.567,50".
QString moeda(const db::Decimal &v)
{
    // ",0.00": thousands with "." and cents with ","
    QString t = v.toString(2);
    // The sign is set aside before grouping, because it would count as a digit: "-123" has four
    // characters, so a point would go in at position 1 and give "-.123".
    const bool neg = t.startsWith(QLatin1Char('-'));
    if (neg)
        t.remove(0, 1);
    const qsizetype ponto = t.indexOf(QLatin1Char('.'));
    QString inteiro = t.left(ponto), frac = t.mid(ponto + 1);
    // Working from right to left keeps the positions still to be visited valid after an insertion.
    // Stopping at zero avoids a leading point: with "123" the first position is already 0 and
    // nothing is inserted.
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return (neg ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + frac;
}
// Quantities and item prices keep three decimals and get no thousands separator, unlike moeda.
QString decimal3(const db::Decimal &v) { return v.toString(3).replace(QLatin1Char('.'), QLatin1Char(',')); }
} // namespace

namespace nfe {

// Table model over the screen's own vector of rows. It holds a reference and no copy, so the
// vector must outlive it, and a change to the vector has to be announced: Reiniciar after a
// refill, Inserir and Inserido around rows added at the end.
class TModeloListaNFe : public QAbstractTableModel {
public:
    TModeloListaNFe(const std::vector<TLinhaNFe> &linhas, QObject *pai) : QAbstractTableModel(pai), linhas_(linhas) {}
    // A reset makes the view drop its current index and selection, which is why FiltraNotas
    // selects a row again right afterwards.
    void Reiniciar()
    {
        beginResetModel();
        endResetModel();
    }
    // Both bounds are row numbers and the last one is included: adding 20 rows to 50 is
    // Inserir(50, 69). The rows go into the vector after this call, and Inserido must follow.
    void Inserir(int de, int ate) { beginInsertRows({}, de, ate); }
    void Inserido() { endInsertRows(); }
    // Asked by canFetchMore; bound to the cursor in MontaTela. Both this and BuscarMais may be
    // unset, in which case the model reports no further rows and fetches none.
    std::function<bool()> TemMais;
    std::function<void()> BuscarMais;
    // Column whose title is drawn bold and blue to show the current order; -1 highlights none.
    // Whoever changes it must also emit headerDataChanged, as DefineOrdem does, for the header to
    // repaint.
    int Ordenada = -1;
    // The table is flat, so a valid parent has no children. Returning the row count there would
    // make a cell look like the root of another table.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(linhas_.size()); }
    // This count is tied to the width array in MontaTela, the titles of TitulosColunasNFe and the
    // 0 to 8 range accepted by DefineOrdem. Adding a column means changing them together.
    int columnCount(const QModelIndex & = {}) const override { return 9; }
    bool canFetchMore(const QModelIndex &p) const override { return !p.isValid() && TemMais && TemMais(); }
    // Qt calls this when the view reaches the last loaded row and canFetchMore agreed. The hook
    // does the announcing itself, through Inserir and Inserido, so nothing else is signalled here.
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
    // Answers for alignment and text; other roles get an empty value so that the view uses its
    // defaults. Rows index linhas_ directly, which relies on the model having been told of changes
    // to the vector.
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
        // A note that has no number yet shows an empty cell instead of 0.
        case cnNumero: return l.Numero > 0 ? QVariant(l.Numero) : QVariant();
        case cnSerie: return l.Serie;
        case cnEmissao: return l.DataEmissao.toString(QStringLiteral("dd/MM/yyyy"));
        case cnSaida: return l.DataSaida.toString(QStringLiteral("dd/MM/yyyy"));
        case cnCliente: return l.Razao;
        case cnChave: return l.Chave;
        case cnProtocolo: return l.Protocolo;
        case cnTotal: return moeda(l.Total);
        // The one column left without a case of its own is cnPedido.
        default: return l.NPedido;
        }
    }

private:
    const std::vector<TLinhaNFe> &linhas_;
};

} // namespace nfe

// The order matters here. The filter dates come before MontaTela, which builds the date boxes from
// them; AplicaDireitos comes after it, since it hides buttons that must already exist; and the
// application-wide key filter goes in last, when the widgets and panels it reads are in place. No
// query for the list runs yet: that waits for the first showEvent.
TfrmConsNFe::TfrmConsNFe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque, QWidget *parent)
    : QWidget(parent), d_(dados), dm_(dm), estoque_(estoque), fechamento_(dados)
{
    setObjectName(QStringLiteral("frmConsNFe"));
    setWindowTitle(QStringLiteral("NF-e"));
    Filtro.Empresa = d_.idEmpresa;
    Filtro.Ordem = QStringLiteral(" ASC");
    Filtro.OrdemRecente = true;
    Filtro.Situacao = 0;
    // Index 5 is the same entry that showEvent selects in cbPeriodo, so the dates and the combo
    // agree. Changing one means changing the other.
    const auto [de, ate] = PeriodoPredefinido(5, QDate::currentDate());
    Filtro.De = de;
    Filtro.Ate = ate;
    eventos_ = std::make_unique<TEventosNFe>(d_, dm_, estoque_);
    MontaTela();
    AplicaDireitos();
    // Installed on the application so that keys typed in any child widget pass through eventFilter
    // before the child gets them. The filter therefore sees events of the whole program and must
    // itself check that they belong to this screen.
    qApp->installEventFilter(this);
}

// The filter is taken off first, because it reads members that are about to go away. The backdrop
// is a window of its own and is released explicitly.
TfrmConsNFe::~TfrmConsNFe()
{
    qApp->removeEventFilter(this);
    LiberarBackdrop(fundo_);
}

// Looks a button up by object name. TeclaDeFuncao depends on the names given in MontaTela, so
// renaming a button silently disconnects its function key.
TBotaoBS *TfrmConsNFe::Botao(const QString &nome) const { return findChild<TBotaoBS *>(nome); }

// Builds the whole screen and wires it. The signals are connected at the end, once the combos and
// dates hold their first values, so that filling them does not start queries. Two panels are built
// here; the print and month-closing cards wait for their first use.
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
    // With the Ignored policy the long subtitle no longer dictates a minimum width to the band;
    // when it is cut, the tooltip still carries the full text.
    subtitulo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titulos->addWidget(titulo);
    titulos->addWidget(subtitulo);
    hf->addLayout(titulos, 1);
    std::vector<TCartoesSituacao::TCartao> defs;
    // The cards follow the order of SituacoesNFe, and the position of a card is the value stored
    // in Filtro.Situacao. AjustaBotoes compares that same index with fixed numbers, so reordering
    // the statuses changes which buttons are enabled.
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
    // The model knows nothing about the database: these two hooks connect its scrolling to the
    // cursor and to BuscarMais.
    modelo_->TemMais = [this] { return !cursor_.Fim(); };
    modelo_->BuscarMais = [this] { BuscarMais(kPagina); };
    gradeNotas->setModel(modelo_);
    gradeNotas->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeNotas->setSelectionMode(QAbstractItemView::SingleSelection);
    gradeNotas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeNotas->setAlternatingRowColors(true);
    gradeNotas->verticalHeader()->hide();
    gradeNotas->horizontalHeader()->setSectionsClickable(true);
    // One width for each of the nine columns, in column order. The value for cnCliente gives way
    // to the stretch mode set below, which hands it the space left over.
    const int larguras[] = {73, 40, 80, 80, 260, 360, 150, 88, 100};
    for (int c = 0; c < 9; ++c)
        gradeNotas->setColumnWidth(c, larguras[c]);
    gradeNotas->horizontalHeader()->setSectionResizeMode(cnCliente, QHeaderView::Stretch);
    abas_->addTab(gradeNotas, QStringLiteral("Notas"));
    gradeItens = new QTableView(abas_);
    gradeItens->setObjectName(QStringLiteral("gradeItens"));
    // The eight columns here must stay in the order in which CarregaItens builds its row,
    // including the positions 3, 5, 6 and 7 it aligns.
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
    // Lets the user select the access key with the mouse and copy it.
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
    // Makes a footer button. Besides its looks, the name becomes the object name by which
    // TeclaDeFuncao finds the button, and the group number passes to PorGrupo.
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
                       tmCheio, 1, 0xE8C8, [this] { cxDuplicarClick(); });
    // Caption, style and glyph here are just the starting state: AjustaBotoes turns this button
    // into "Excluir" while the card of open notes is chosen.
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
                       [this] { cxWhatsAppClick(); });
    btEmail = botao("btEmail", QString(), QStringLiteral("F9 · E-mail -- manda a nota ao destinatário"), ebNeutro, tmClaro, 3, 0xE715,
                    [this] { cxEmailClick(); });
    btRecuperar = botao("btRecuperar", QString(), QStringLiteral("F6 · Recuperar -- busca na Sefaz a nota em duplicidade ou sem resposta"), ebNeutro, tmClaro, 3,
                        0xE896, [this] { cxRecuperarClick(); });
    btRelatorio = botao("btRelatorio", QString(), QStringLiteral("F10 · Relatório da lista"), ebNeutro, tmClaro, 3, 0xE9F9,
                        [this] { cxRelatorioClick(); });
    btFecharMes = botao("btFecharMes", QString(), QStringLiteral("F12 · Fechar o mês -- zip do XML ao contador"), ebNeutro, tmClaro, 3, 0xE787,
                        [this] { cxGerarClick(); });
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
            // setText moves the cursor to the end, so the position is saved and put back;
            // otherwise typing in the middle of the text would jump.
            const int pos = edtLoc->cursorPosition();
            edtLoc->setText(maiusculas);
            edtLoc->setCursorPosition(pos);
            return;
        }
        // An amount too large for the column is refused in the box: the text goes back to the
        // last one searched.
        if (Filtro.Idx == cnTotal && ValorDoFiltroForaDaFaixa(t)) {
            {
                // Signals are blocked while the old text goes back, or restoring it would start
                // another search. Filtro.Pesquisa still holds the last accepted text because
                // DefinirPesquisa has not run for this one.
                const QSignalBlocker b(edtLoc);
                edtLoc->setText(Filtro.Pesquisa);
            }
            TDialogo::Avisar(QString::fromUtf8("Atenção"), MensagemValorForaDaFaixa());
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
        // The combo and clientes_ are parallel lists, so the index of one finds the code in the
        // other. An index outside the vector, such as -1 for no selection, becomes 0, which
        // removes the customer filter.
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
        // A customer that is not in the combo cannot be shown as selected, so the choice is
        // dropped and the filter stays as it was.
        const auto it = std::find(clientes_.begin(), clientes_.end(), codigo);
        if (it == clientes_.end())
            return;
        // With the signal blocked, the index change does not filter by itself, and the single call
        // below reads the list once.
        const QSignalBlocker b(cbCliente);
        cbCliente->setCurrentIndex(int(it - clientes_.begin()));
        Filtro.Cliente = codigo;
        FiltraNotas();
    });
    connect(gradeNotas->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { DefineOrdem(c); });
    // A right click makes the row current; its menu saves the note's XML.
    gradeNotas->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click position decides the row: on empty space the current row is kept. If the menu is
    // dismissed, exec returns null, which differs from the action, and nothing is saved.
    connect(gradeNotas, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        const QModelIndex i = gradeNotas->indexAt(p);
        if (i.isValid())
            SelecionarLinha(i.row());
        QMenu menu(this);
        QAction *salvar = menu.addAction(QStringLiteral("Salvar XML..."));
        salvar->setObjectName(QStringLiteral("miSalvarXML"));
        if (menu.exec(gradeNotas->viewport()->mapToGlobal(p)) == salvar)
            miSalvarXMLClick();
    });
    // A double click obeys the same limits as the button, so it does nothing for a user whose edit
    // button is hidden.
    connect(gradeNotas, &QTableView::doubleClicked, this, [this] {
        if (btAlterar->isEnabled() && btAlterar->isVisible())
            cxAlterarClick();
    });
    // This has to come after setModel, because setModel gives the view a new selection model and a
    // connection to the earlier one would no longer report row changes.
    connect(gradeNotas->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { LinhaMudou(); });
    // Items are read when their tab comes to the front and, through LinhaMudou, when the row
    // changes while it is there. Browsing the notes tab alone costs no item queries.
    connect(abas_, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            CarregaItens();
    });
}

// Builds the panel that voids a range of numbers, hidden and with a fixed size that MostraPainel
// uses to centre it. The fields are filled by cxInutilizaClick from the presets and read back by
// btnInutilizarClick.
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
    // The validator limits typing to whole numbers of up to nine digits. It still lets a field be
    // left empty and does not check text set by code, so the values travel as text to the event
    // class.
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
    // The label is the context object of the connection, so the lambda cannot run after the label
    // is destroyed. It updates the hint as the justification is typed.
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
    // A child created before its parent is shown would appear together with it, so the panel is
    // hidden explicitly until MostraPainel.
    p->hide();
    return p;
}

// Builds the correction-letter panel: a title with the next sequence, the text to send and the
// letters already recorded. MostraCartas fills the title and the list; the text box is cleared on
// opening, on leaving and after a letter is accepted.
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
    // The label shows text typed by users. Plain format keeps a "<" in a correction from being
    // read as markup.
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

// Reads the user's rights and hides the buttons for creating, duplicating and editing when they
// are missing. The delete right hides nothing: PodeExcluir checks it at the moment of use, when a
// supervisor can still authorise the action.
void TfrmConsNFe::AplicaDireitos()
{
    try {
        Direitos = LerDireitosTela(d_, QStringLiteral("MnNFe"), objectName());
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        // A failed reading drops whatever was read before and leaves the default rights; the error
        // goes to the log and the screen still opens.
        Direitos = {};
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("direitos da lista de NF-e"), QString::fromUtf8(e.what()));
    }
    // Comes after the reading and outside the try, so a supervisor keeps full rights even when the
    // reading failed.
    if (d_.eSupervisor)
        Direitos.incluir = Direitos.editar = Direitos.excluir = true;
    btNovo->setVisible(Direitos.incluir);
    btDuplicar->setVisible(Direitos.incluir);
    btAlterar->setVisible(Direitos.editar);
}

// Gate for cancelling, deleting, voiding numbers and sending correction letters. Users with the
// right, and supervisors, pass at once; for others a supervisor is asked, with the reason given.
// The answer is also left in d_.vAutorizar, and a refusal is logged.
bool TfrmConsNFe::PodeExcluir(const QString &motivo)
{
    if (Direitos.excluir || d_.eSupervisor)
        return true;
    d_.vAutorizar = TAutorizacaoSupervisor::Autorizar(motivo);
    if (!d_.vAutorizar)
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("acao da lista de NF-e sem direito"), motivo);
    return d_.vAutorizar;
}

// The first showing loads the customers, sets the default period and order, and fills the list;
// later showings just reread it with the filters the user left. mostrado_ separates the two cases.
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
        // An unregistered terminal gets a warning and nothing more: the list loads anyway. A
        // failure of the query itself is ignored after the rollback.
        const QVariant t = d_.Conexao.scalar(QStringLiteral("SELECT NOME FROM VENDAS_TERMINAIS WHERE NOME = :N"),
                                             {{QStringLiteral("N"), d_.nometerminal}});
        d_.Conexao.commit();
        if (!t.isValid() || t.isNull())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
    } catch (const std::exception &) {
        d_.Conexao.rollback();
    }
    // While this flag is up FiltraNotas returns immediately, so preparing the controls cannot
    // query with half-set filters. It must be lowered before the one call below that does load the
    // list.
    carregando_ = true;
    CarregaClientes();
    {
        const QSignalBlocker b(cbPeriodo);
        cbPeriodo->setCurrentIndex(5);
    }
    const auto [de, ate] = PeriodoPredefinido(5, QDate::currentDate());
    {
        // The boxes are set without signals, and the filter dates are then assigned by hand. The
        // period is worked out again from today's date instead of reusing the one from the
        // constructor.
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

// The backdrop is a separate window, so hiding the screen would leave it behind if the open panel
// were not closed here.
void TfrmConsNFe::hideEvent(QHideEvent *e)
{
    EscondePainel();
    QWidget::hideEvent(e);
}

// Keeps the open panel centred when the screen changes size. The backdrop takes its rectangle in
// screen coordinates, so it is adjusted after the panel has moved.
void TfrmConsNFe::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (painelAberto_) {
        painelAberto_->move((width() - painelAberto_->width()) / 2, (height() - painelAberto_->height()) / 2);
        if (fundo_)
            AjustarBackdrop(fundo_, QRect(painelAberto_->mapToGlobal(QPoint(0, 0)), painelAberto_->size()));
    }
}

// Refills the customer combo and clientes_ together, code first and then text, so that they stay
// in step even when the reading stops halfway. Signals are blocked because clearing and adding
// items would otherwise change the filter and reread the list. It ends with no customer filter.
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

// Both date boxes are set with their signals blocked and the list is read once. Without that, a
// new period would query after the first date alone, mixing the new start with the old end.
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

// Follows a note to the card it now belongs to, after the editor has closed. The status is read
// from the database because the row in memory is from before the edit. If an open note was
// transmitted in the editor, the card whose digit matches is selected and the list is loaded with
// that note as target.
void TfrmConsNFe::MostrarNota(int codigo)
{
    QString situacao;
    try {
        situacao = d_.Conexao.scalar(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
                       .toString()
                       .trimmed();
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("lista de NF-e: situacao da nota"), QString::fromUtf8(e.what()));
    }
    const auto &situacoes = SituacoesNFe();
    // The match needs a status of exactly one character. When the note is already on the chosen
    // card, nothing is switched and the buttons stay as they are.
    for (size_t i = 0; i < situacoes.size(); ++i)
        if (situacao.size() == 1 && situacoes[i].Digito == situacao.at(0) && int(i) != Filtro.Situacao) {
            Filtro.Situacao = int(i);
            cartoes_->PorSelecionado(Filtro.Situacao);
            AjustaBotoes();
            break;
        }
    // An empty status means the note was not found or could not be read, so there is nothing to
    // look for and the current row is kept if possible.
    FiltraNotas(situacao.isEmpty() ? 0 : codigo);
}

// Rereads the list from the first page with the present filter. With a code as target it looks for
// that note, fetching further pages if needed; with 0 it tries to keep the row that was selected,
// looking for it in the first page. The cards and the total are recounted at the end.
void TfrmConsNFe::FiltraNotas(int codigoAlvo)
{
    // Four cases leave the list alone: the first loading, an open panel, and a start or end date
    // that is not valid. The panel rule keeps the selected note from changing beneath a panel that
    // works on it.
    if (carregando_ || PainelAberto() || !Filtro.De.isValid() || !Filtro.Ate.isValid())
        return;
    Filtro.Empresa = d_.idEmpresa;
    // The selected code has to be taken before linhas_ is cleared, since NotaSelecionada points
    // into that vector.
    const int codigoAntes = codigoAlvo > 0 ? codigoAlvo : NotaSelecionada() ? NotaSelecionada()->Codigo : 0;
    linhas_.clear();
    try {
        cursor_.Abrir(d_.Conexao, Filtro);
        cursor_.Buscar(linhas_, kPagina);
    } catch (const std::exception &e) {
        cursor_.Fechar();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("lista de NF-e"), QString::fromUtf8(e.what()));
    }
    modelo_->Reiniciar();
    int alvo = -1;
    for (size_t i = 0; i < linhas_.size(); ++i)
        if (linhas_[i].Codigo == codigoAntes)
            alvo = int(i);
    // the note asked for lies further down: the pages are fetched until it shows (a few at most)
    for (int paginas = 0; alvo < 0 && codigoAlvo > 0 && !cursor_.Fim() && paginas < 20; ++paginas) {
        // BuscarMais reports nothing and swallows its own errors, so a vector that did not grow is
        // the sign to stop. Just the rows added by this page are searched next. At most 20 extra
        // pages are read for a target.
        const size_t antes = linhas_.size();
        BuscarMais(kPagina);
        if (linhas_.size() == antes)
            break;
        for (size_t i = antes; i < linhas_.size(); ++i)
            if (linhas_[i].Codigo == codigoAntes)
                alvo = int(i);
    }
    // When the wanted note is not found, because it left the filter or lies too far down, the
    // first row is taken.
    if (alvo < 0)
        alvo = 0;
    if (!linhas_.empty())
        SelecionarLinha(alvo);
    else
        LinhaMudou();
    ContaPorSituacao();
}

// Appends the next page to the list, for scrolling, for the arrow keys and for the search of a
// target note. The rows are fetched into a separate vector first, because the model must announce
// the exact range before linhas_ grows. A failure closes the cursor and leaves the loaded rows in
// place.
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
    // Without this return the range would end before it starts: with 50 rows and none new, Inserir
    // would be called with 50 and 49.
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
    // The Brazilian locale groups the thousands, so a count of 1234 is shown as "1.234".
    for (int i = 0; i < 7; ++i)
        cartoes_->PorNumero(i, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(contadores_[size_t(i)]));
}

void TfrmConsNFe::EscolherCartao(int indice)
{
    // Limits the index to the seven cards, 0 to 6; contadores_ and the comparisons of AjustaBotoes
    // use the same range.
    Filtro.Situacao = std::clamp(indice, 0, 6);
    cartoes_->PorSelecionado(Filtro.Situacao);
    AjustaBotoes();
    FiltraNotas();
}

// Sets the footer for the chosen card, not for the selected row. Action handlers also call it when
// they finish, which gives the button they disabled the state its card calls for instead of simply
// enabling it.
void TfrmConsNFe::AjustaBotoes()
{
    const int s = Filtro.Situacao;
    const bool aberta = s == 0, transmitida = s == 1, cancelada = s == 2, duplicidade = s == 3, contingencia = s == 6;
    // The same button serves two actions: on the card of open notes it deletes, on transmitted
    // ones it cancels. Caption, style and glyph change with it, while F4 keeps working because the
    // object name stays the same.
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
    // duplicates, and open notes sent without an answer
    btRecuperar->setEnabled(duplicidade || aberta);
    btImprimir->setEnabled(transmitida || cancelada || contingencia);
    btCCe->setEnabled(transmitida);
    btEmail->setEnabled(transmitida);
    btWhatsApp->setEnabled(transmitida || cancelada);
    // The exit is always enabled, whatever the card.
    btFechar->setEnabled(true);
}

// Answers a click on a column title. CliqueNoTitulo updates the filter, and the search box then
// says by which column it searches, since order and search share the column.
void TfrmConsNFe::DefineOrdem(int coluna)
{
    if (coluna < 0 || coluna > 8)
        return;
    CliqueNoTitulo(Filtro, coluna);
    modelo_->Ordenada = coluna;
    // The bold and blue title comes from the model's headerData, so the view has to be told to ask
    // for the titles again.
    emit modelo_->headerDataChanged(Qt::Horizontal, 0, 8);
    edtLoc->setToolTip(QStringLiteral("Localizar por ") + TitulosColunasNFe()[size_t(coluna)]);
    edtLoc->setPlaceholderText(QStringLiteral("Localizar por ") + TitulosColunasNFe()[size_t(coluna)]);
    FiltraNotas();
    // For the two date columns the focus goes to the start date, since a period is the way to
    // narrow dates; for the others it goes to the search box.
    if (coluna == cnEmissao || coluna == cnSaida)
        edDe->setFocus();
    else
        edtLoc->setFocus();
}

// Gives -1 when there is no current row. The bound is checked as well, because the view's index
// can refer to a row that linhas_ no longer has while the list is being reread.
int TfrmConsNFe::LinhaSelecionada() const
{
    const QModelIndex i = gradeNotas->currentIndex();
    return i.isValid() && i.row() < int(linhas_.size()) ? i.row() : -1;
}

// Selects a row and refreshes what depends on it; a number outside the list is ignored, which also
// covers an empty list.
void TfrmConsNFe::SelecionarLinha(int i)
{
    if (i < 0 || i >= int(linhas_.size()))
        return;
    gradeNotas->setCurrentIndex(modelo_->index(i, 0));
    gradeNotas->selectRow(i);
    // currentRowChanged does not fire when the row was already current, so the dependent data is
    // refreshed explicitly.
    LinhaMudou();
}

// The pointer goes into linhas_ and is good just until the vector is cleared or grows. Handlers
// that open dialogs, call the tax service or reread the list therefore copy the row, or its code,
// before going on.
const TLinhaNFe *TfrmConsNFe::NotaSelecionada() const
{
    const int i = LinhaSelecionada();
    return i >= 0 ? &linhas_[size_t(i)] : nullptr;
}

// Keeps the key label and, if its tab is showing, the item grid in line with the current row. With
// no row both end up empty, which is why FiltraNotas calls it for an empty list.
void TfrmConsNFe::LinhaMudou()
{
    const TLinhaNFe *l = NotaSelecionada();
    lbChave->setText(l ? l->Chave : QString());
    if (abas_->currentIndex() == 1)
        CarregaItens();
}

// Replaces the item rows by those of the selected note. The old rows go first, so that no
// selection, or a failed query, cannot leave the items of another note on screen.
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

// Creates the note in the database first and then opens the editor on its code. Afterwards the
// list moves to whatever card the note has ended up in.
void TfrmConsNFe::cxNovoClick()
{
    if (!Direitos.incluir || !btNovo->isVisible())
        return;
    // Tested before CriarNotaAberta; otherwise, with no editor to fill it in, an empty note would
    // be left in the database.
    if (!OnAbrirEditor) {
        Indisponivel(QStringLiteral("Nova NF-e"));
        return;
    }
    btNovo->setEnabled(false);
    try {
        const int codigo = CriarNotaAberta(d_);
        TLog::Passo(QStringLiteral("NFe"), QStringLiteral("nova nota pela lista"), QStringLiteral("codigo %1").arg(codigo));
        OnAbrirEditor(codigo, 0, this);
        btNovo->setEnabled(true);
        MostrarNota(codigo);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        btNovo->setEnabled(true);
        FiltraNotas();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
}

void TfrmConsNFe::cxAlterarClick()
{
    if (!Direitos.editar || !btAlterar->isVisible())
        return;
    const TLinhaNFe *l = NotaSelecionada();
    if (!l)
        return;
    // The row's own status decides, not the card. Notes with status 1, 4 or 7 may go to the
    // editor; the rest are refused with a message.
    if (l->Situacao != QLatin1String("1") && l->Situacao != QLatin1String("4") && l->Situacao != QLatin1String("7")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel alterar NFe Transmitida!"));
        return;
    }
    if (!OnAbrirEditor) {
        Indisponivel(QStringLiteral("Alterar NF-e"));
        return;
    }
    // Copied out because the row pointer may not survive the time the editor is open, and
    // MostrarNota needs the code afterwards.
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
    // transmitted, cancelled... the list follows the note to its card
    MostrarNota(codigo);
}

// Deletes an open note or cancels a transmitted one; CancelarOuExcluir takes the decision and this
// method does the screen's part. On an error the list is reread before the message, so the user
// sees the state the note is really in.
void TfrmConsNFe::cxCancelarClick()
{
    if (!btCancelar->isEnabled())
        return;
    const TLinhaNFe *sel = NotaSelecionada();
    if (!sel)
        return;
    const TLinhaNFe nota = *sel;
    // Taken from the note itself, it chooses the wording of the reason shown to the supervisor and
    // written to the log on a refusal.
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
    // Nada means nothing was done, for example because the user gave up, so the list is not read
    // again.
    if (r != TResultadoEvento::Nada)
        FiltraNotas();
}

// Opens a panel in the middle of the screen and dims the rest. From the first line on PainelAberto
// is true, which pauses FiltraNotas and changes what the keys do.
void TfrmConsNFe::MostraPainel(QFrame *p)
{
    painelAberto_ = p;
    p->move((width() - p->width()) / 2, (height() - p->height()) / 2);
    p->show();
    p->raise();
    // The backdrop needs the panel's final place in screen coordinates, so it comes after the move
    // and the show. One that already exists is adjusted and not created again.
    if (!fundo_)
        fundo_ = CriarBackdrop(QRect(p->mapToGlobal(QPoint(0, 0)), p->size()));
    else
        AjustarBackdrop(fundo_, QRect(p->mapToGlobal(QPoint(0, 0)), p->size()));
}

// Can be called with no panel open, as hideEvent and cxSairClick do. Callers that reread the list
// must call this first, because FiltraNotas does nothing while painelAberto_ is set.
void TfrmConsNFe::EscondePainel()
{
    if (painelAberto_)
        painelAberto_->hide();
    painelAberto_ = nullptr;
    LiberarBackdrop(fundo_);
}

bool TfrmConsNFe::PainelAberto() const { return painelAberto_ != nullptr; }

// Opens the panel for voiding numbers after the right is confirmed. The fields start from presets
// that may use the selected note; with an empty list a null pointer is passed. Nothing is sent
// until btnInutilizarClick.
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

// Sends the range typed in the panel. It can arrive from the button or from F2, so it first checks
// that this panel is the open one. Both buttons stay disabled during the request, to keep it from
// being sent twice.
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
        // The waiting message is closed on success and on failure alike, before any error dialog
        // opens, or it would stay on the screen.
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
    // A result of false keeps the panel open with what was typed, so the user can correct it and
    // send again.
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

// Writes the letters of the selected note and the next sequence number. It reads the database
// again on each call, so it is used both on opening the panel and after sending.
void TfrmConsNFe::MostraCartas()
{
    const TLinhaNFe *l = NotaSelecionada();
    if (!l)
        return;
    QStringList linhas;
    // The date, state and text go into one arg call, which replaces them in a single pass; a "%2"
    // written inside a correction is therefore not taken for a placeholder. The text is put on one
    // line and cut at 70 characters.
    for (const TCartaNFe &c : eventos_->CartasDaNota(l->Codigo))
        linhas << QStringLiteral("%1ª  %2  %3  %4").arg(c.Sequencia).arg(c.Data.toString(QStringLiteral("dd/MM/yyyy")), c.Estado(),
                                                        c.Correcao.simplified().left(70));
    lbCartas->setText(linhas.isEmpty() ? QStringLiteral("Nenhuma carta enviada.") : linhas.join(QLatin1Char('\n')));
    lbTituloCarta->setText(QStringLiteral("Carta de Correção - NF-e %1 - sequência %2").arg(l->Numero).arg(eventos_->ProximaSequenciaCarta(l->Codigo)));
}

// Opens the letter panel for the selected note, after the right is confirmed. While it is open the
// list is not reread, so the selected row still is the note that btnCorrecaoClick will send.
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
        // The text is cleared when the letter was accepted. After a refusal or an error it stays
        // in the box and can be sent again.
        if (ok)
            memCorrecao->clear();
    } catch (const std::exception &e) {
        StatusEspera().CloseStatus();
        btEnviarCarta->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btEnviarCarta->setEnabled(true);
    // The panel stays open after sending; the list of letters and the sequence in the title are
    // brought up to date for a further one.
    MostraCartas();
}

// Discards the unsent text, closes the panel and then rereads the list, in that order because the
// reread is ignored while the panel is open.
void TfrmConsNFe::btnSairCorrecaoClick()
{
    memCorrecao->clear();
    EscondePainel();
    FiltraNotas();
}

// Asks Sefaz about a note in duplicity or one sent without an answer. The note may change status
// as a result, so the list is reread after a failure as well as after success.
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

// Builds the frame common to the print and month-closing cards and hands the body layout and
// footer back through the reference arguments for the caller to fill. The width is fixed; the
// caller runs adjustSize once the content is in, so that the height fits it.
QFrame *TfrmConsNFe::MontaCartao(const QString &nome, int largura, const QString &titulo, const QString &subtitulo, QVBoxLayout *&corpo,
                                 TRodapeBS *&rodape)
{
    auto *p = new QFrame(this);
    p->setObjectName(nome);
    // The object name in the selector confines the border and background to the frame; without it
    // the children would inherit them.
    p->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #6C757D; border-radius: 8px; }").arg(nome));
    p->setFixedWidth(largura);
    auto *v = new QVBoxLayout(p);
    v->setContentsMargins(16, 12, 16, 8);
    auto *t = new QLabel(titulo, p);
    t->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold; color: #212529;"));
    v->addWidget(t);
    auto *st = new QLabel(subtitulo, p);
    st->setStyleSheet(QStringLiteral("color: #6C757D;"));
    st->setWordWrap(true);
    v->addWidget(st);
    corpo = new QVBoxLayout;
    v->addLayout(corpo, 1);
    rodape = new TRodapeBS(p);
    v->addWidget(rodape);
    p->hide();
    return p;
}

QFrame *TfrmConsNFe::MontaEscolhaImpressao()
{
    QVBoxLayout *corpo = nullptr;
    TRodapeBS *rodape = nullptr;
    QFrame *p = MontaCartao(QStringLiteral("pnImprimir"), 560, QStringLiteral("Imprimir a NF-e"),
                            QStringLiteral("Escolha o formato do DANFE da nota selecionada."), corpo, rodape);
    // The helper captures locals by reference and is used just while the card is being built. The
    // action is moved into the connection, which outlives this method.
    auto tile = [&](const char *nome, const QString &titulo, const QString &texto, std::function<void()> acao) {
        auto *b = new QPushButton(p);
        b->setObjectName(QString::fromLatin1(nome));
        b->setText(titulo + QStringLiteral("\n") + texto);
        b->setMinimumHeight(64);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; background: white; border: 1px solid #DEE2E6; "
                                        "border-radius: 6px; color: #212529; } QPushButton:hover { background: #F8F9F9; border-color: #0D6EFD; }"));
        connect(b, &QPushButton::clicked, this, std::move(acao));
        corpo->addWidget(b);
    };
    tile("btnimpnormal", QStringLiteral("Normal"), QStringLiteral("DANFE completo, em retrato, com todos os quadros da nota."),
         [this] { btnimpnormalClick(); });
    tile("btnimpsimpl", QStringLiteral("Simplificado"), QStringLiteral("Modelo reduzido, com os campos essenciais da nota."),
         [this] { btnimpsimplClick(); });
    TBotaoBS *fechar = BotaoNoRodape(rodape, QStringLiteral("Fechar"), QStringLiteral("Fecha esta escolha (Esc)"), fnSair, [this] { EscondePainel(); });
    fechar->setObjectName(QStringLiteral("btFecharImpressao"));
    p->adjustSize();
    return p;
}

void TfrmConsNFe::cxImprimirClick()
{
    if (!btImprimir->isEnabled() || !NotaSelecionada() || PainelAberto())
        return;
    // The card is built on the first print and reused afterwards; later calls only show it again.
    if (!pnImprimir)
        pnImprimir = MontaEscolhaImpressao();
    MostraPainel(pnImprimir);
    pnImprimir->findChild<QPushButton *>(QStringLiteral("btnimpnormal"))->setFocus();
}

void TfrmConsNFe::btnimpnormalClick() { ImprimirEscolha(false); }
void TfrmConsNFe::btnimpsimplClick() { ImprimirEscolha(true); }

// Prints the selected note in the chosen format. The copy of the row keeps it valid while the
// preview is open, and the card is closed after the preview returns or fails, before an error is
// shown.
void TfrmConsNFe::ImprimirEscolha(bool simplificado)
{
    const TLinhaNFe *sel = NotaSelecionada();
    if (!sel)
        return;
    const TLinhaNFe nota = *sel;
    btImprimir->setEnabled(false);
    try {
        ImprimirDanfeDaLista(d_, nota, simplificado, [this](const relatorio::TRelatorio &rel, int copias, const QString &titulo) {
            // The hook gets the number of copies as an argument; the report's own preview reads it
            // from the report, so it is stored there first.
            if (OnMostrarDanfe) {
                OnMostrarDanfe(rel, copias, titulo, this);
                return;
            }
            const_cast<relatorio::TRelatorio &>(rel).CopiasNaVisualizacao = copias;
            rel.visualizar(this, titulo);
        });
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        EscondePainel();
        AjustaBotoes();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    EscondePainel();
    AjustaBotoes();
}

// Creates a new note from the selected one and opens it in the editor. The copy is already in the
// database when the editor opens, so without an editor it still appears after the reread.
// FiltraNotas gets no target here, so it tries to keep the original note selected.
void TfrmConsNFe::cxDuplicarClick()
{
    if (!Direitos.incluir || !btDuplicar->isVisible() || PainelAberto())
        return;
    const TLinhaNFe *sel = NotaSelecionada();
    if (!sel) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma nota fiscal selecionada para duplicar."));
        return;
    }
    const int origem = sel->Codigo;
    btDuplicar->setEnabled(false);
    try {
        const int codigo = DuplicarNFe(d_, origem);
        TLog::Passo(QStringLiteral("NFe"), QStringLiteral("nota duplicada pela lista"), QStringLiteral("origem %1 nova %2").arg(origem).arg(codigo));
        if (OnAbrirEditor)
            OnAbrirEditor(codigo, 0, this);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        btDuplicar->setEnabled(true);
        FiltraNotas();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btDuplicar->setEnabled(true);
    FiltraNotas();
}

// Generates the files of the note, asks for the number and queues the message. The number recorded
// on the note and the company name are read first to fill in the question. Sending is recorded on
// the note just when PerguntarEEnviar answers true.
void TfrmConsNFe::cxWhatsAppClick()
{
    if (!btWhatsApp->isEnabled() || PainelAberto())
        return;
    const TLinhaNFe *sel = NotaSelecionada();
    if (!sel || sel->Codigo <= 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma NFe Selecionada."));
        return;
    }
    const TLinhaNFe nota = *sel;
    btWhatsApp->setEnabled(false);
    try {
        const TArquivosWhatsNFe a = GerarArquivosWhatsNFe(d_, nota, QDir(d_.PastaPrograma()).filePath(QStringLiteral("PDF")));
        QString numero, empresa;
        {
            db::Query q(d_.Conexao);
            q.exec(QStringLiteral("SELECT M.NUMERO_WHATSAPP, E.RAZAO FROM NFE_MASTER M JOIN EMPRESA E ON E.CODIGO = M.FKEMPRESA WHERE M.CODIGO = :C"),
                   {{QStringLiteral("C"), nota.Codigo}});
            if (q.next()) {
                numero = q.field(0).asString().trimmed();
                empresa = q.field(1).asString().trimmed();
            }
        }
        d_.Conexao.commit();
        if (TWhatsApp::PerguntarEEnviar(QStringLiteral("Enviar NF-e por WhatsApp"), numero, MensagemWhatsNFe(nota.Numero), a.Pdf,
                                        QStringLiteral("NFE"), nota.Razao, empresa))
            GravarEnvioWhatsNFe(d_, nota.Codigo, a);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        AjustaBotoes();
        edtLoc->setFocus();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    AjustaBotoes();
    edtLoc->setFocus();
}

// Saves the stored XML of the selected note to a file the user picks. The text is read before the
// dialog opens, so a note without XML is refused at once and no file name is asked for in vain.
void TfrmConsNFe::miSalvarXMLClick()
{
    const TLinhaNFe *sel = NotaSelecionada();
    if (!sel) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma NFe selecionada."));
        return;
    }
    const TLinhaNFe nota = *sel;
    QString xml;
    try {
        xml = XmlDaNFe(d_.Conexao, nota.Codigo);
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    if (xml.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Esta nota não possui XML gravado (em digitação ou ainda não transmitida)."));
        return;
    }
    const QString titulo = QStringLiteral("Salvar XML da NFe número ") + QString::number(nota.Numero);
    const QString proposto = NomeProposto(nota.Chave, nota.Numero, nota.Serie);
    QString escolhido;
    if (OnEscolherArquivoXml)
        escolhido = OnEscolherArquivoXml(this, titulo, proposto);
    else
        escolhido = QFileDialog::getSaveFileName(this, titulo, proposto,
                                                 QStringLiteral("Arquivo XML da NFe (*.xml);;Todos os Arquivos (*.*)"));
    if (escolhido.isEmpty())
        return;
    // The extension is settled before writing, and the log, the message and the folder use this
    // final path, not the one typed.
    const QString arquivo = ComExtensaoXml(escolhido);
    QString tituloErro;
    // An empty text means success; otherwise it is the message, and the title of the dialog comes
    // back through the pointer.
    const QString erro = SalvarXmlNFe(xml, arquivo, &tituloErro);
    if (!erro.isEmpty()) {
        TDialogo::Erro(tituloErro, erro);
        return;
    }
    TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("XML da NF-e salvo"), QStringLiteral("nota %1 em %2").arg(nota.Numero).arg(arquivo));
    if (TDialogo::Confirmar(QStringLiteral("Salvar XML"), QStringLiteral("XML salvo com sucesso em:\r\n") + QDir::toNativeSeparators(arquivo) +
                                                            QStringLiteral("\r\n\r\nDeseja abrir a pasta onde foi salvo?"))) {
        const QString pasta = QFileInfo(arquivo).absolutePath();
        if (OnAbrirPasta)
            OnAbrirPasta(pasta);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(pasta));
    }
}

void TfrmConsNFe::cxRelatorioClick()
{
    if (!btRelatorio->isEnabled() || PainelAberto())
        return;
    // The list on screen is checked first, which avoids a query when there is plainly nothing to
    // print.
    if (linhas_.empty()) {
        TDialogo::Avisar(QStringLiteral("Nada para imprimir"), QStringLiteral("A lista está vazia. Troque o período ou a situação e filtre de novo."));
        return;
    }
    // The subtitle names the customer just when one is filtered; an empty text leaves the name
    // out.
    const QString cliente = Filtro.Cliente > 0 ? cbCliente->currentText() : QString();
    TRelatorioHtml rel(QStringLiteral("Lista de NF-e"), SubtituloRelatorioNFe(Filtro.Situacao, Filtro.De, Filtro.Ate, cliente));
    btRelatorio->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const int n = MontarRelatorioListaNFe(d_.Conexao, Filtro, rel);
        // The cursor and the button are restored before any message or the viewer opens, so the
        // user does not face a dialog with the waiting cursor.
        QApplication::restoreOverrideCursor();
        btRelatorio->setEnabled(true);
        // The report runs its own query with the same filter, so it can come back empty although
        // the list showed rows, if the notes changed in between.
        if (n == 0) {
            TDialogo::Avisar(QStringLiteral("Nada para imprimir"), QStringLiteral("Nenhuma nota no filtro da tela."));
            return;
        }
        const QString arquivo = rel.GerarArquivo();
        if (OnExibirRelatorio)
            OnExibirRelatorio(arquivo, rel.Titulo());
        else
            TfrmVisualizadorHtml::Exibir(arquivo, rel.Titulo(), nullptr, QString(), QString());
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        btRelatorio->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
    }
}

// Builds the month-closing card. Path fields are read-only because the paths come from
// fechamento_; the contact fields can be edited and are saved after sending. The send buttons are
// enabled separately, by AjustaBotoesFechamento.
QFrame *TfrmConsNFe::MontaQuadroFecharMes()
{
    QVBoxLayout *corpo = nullptr;
    TRodapeBS *rodape = nullptr;
    QFrame *p = MontaCartao(QStringLiteral("pnFecharMes"), 660, QStringLiteral("Finalizar o mês fiscal"),
                            QStringLiteral("Remessa dos XML das NF-e do período para a contabilidade."), corpo, rodape);
    auto *aviso = new QLabel(QStringLiteral("• Junta num .zip os XML das NF-e do período e o relatório da lista.\n"
                                            "• Não fecha nem bloqueia nada: nenhuma nota é alterada ou impedida de mudar depois.\n"
                                            "• Nota ABERTA, em CONTINGÊNCIA ou em DUPLICIDADE no período barra a geração.\n"
                                            "• O período é o do filtro da tela, e as duas datas precisam ser do mesmo mês."),
                             p);
    aviso->setWordWrap(true);
    aviso->setStyleSheet(QStringLiteral("background: #CFF4FC; border: 1px solid #0B7CA8; border-radius: 4px; padding: 6px; color: #055160;"));
    corpo->addWidget(aviso);
    auto rotulo = [&](const QString &t) {
        auto *l = new QLabel(t, p);
        l->setStyleSheet(QStringLiteral("font-size: 8pt; font-weight: bold; color: #6C757D;"));
        corpo->addWidget(l);
    };
    auto *linha = new QHBoxLayout;
    auto *colEmail = new QVBoxLayout;
    auto *colFone = new QVBoxLayout;
    auto *lbEmail = new QLabel(QStringLiteral("E-MAIL DO CONTADOR"), p);
    auto *lbFone = new QLabel(QStringLiteral("WHATSAPP DO CONTADOR"), p);
    for (QLabel *l : {lbEmail, lbFone})
        l->setStyleSheet(QStringLiteral("font-size: 8pt; font-weight: bold; color: #6C757D;"));
    edtEmailContador = new QLineEdit(p);
    edtEmailContador->setObjectName(QStringLiteral("edtEmailContador"));
    edtFoneContador = new QLineEdit(p);
    edtFoneContador->setObjectName(QStringLiteral("edtFoneContador"));
    edtFoneContador->setMaxLength(20);
    edtFoneContador->setPlaceholderText(QStringLiteral("(00) 00000-0000"));
    colEmail->addWidget(lbEmail);
    colEmail->addWidget(edtEmailContador);
    colFone->addWidget(lbFone);
    colFone->addWidget(edtFoneContador);
    linha->addLayout(colEmail, 3);
    linha->addLayout(colFone, 2);
    corpo->addLayout(linha);
    rotulo(QStringLiteral("ARQUIVO .ZIP COM OS XML E O PDF"));
    edtZip = new QLineEdit(p);
    edtZip->setObjectName(QStringLiteral("edtZip"));
    edtZip->setReadOnly(true);
    corpo->addWidget(edtZip);
    rotulo(QStringLiteral("PASTA DO RELATÓRIO"));
    edtPastaRelatorio = new QLineEdit(p);
    edtPastaRelatorio->setObjectName(QStringLiteral("edtPastaRelatorio"));
    edtPastaRelatorio->setReadOnly(true);
    corpo->addWidget(edtPastaRelatorio);
    pbFechamento = new QProgressBar(p);
    pbFechamento->setObjectName(QStringLiteral("pbFechamento"));
    corpo->addWidget(pbFechamento);
    lbStatusFechamento = new QLabel(p);
    lbStatusFechamento->setObjectName(QStringLiteral("lbStatusFechamento"));
    corpo->addWidget(lbStatusFechamento);
    btnGerar = BotaoNoRodape(rodape, QStringLiteral("Gerar arquivo"), QStringLiteral("Junta num .zip os XML das NF-e do período"), fnNovo,
                             [this] { btnGerarClick(); });
    btnGerar->setObjectName(QStringLiteral("btnGerar"));
    btnGerar->PorGlifo(QString(QChar(0xE74E)));
    btnEmailContador = BotaoNoRodape(rodape, QStringLiteral("E-mail"), QStringLiteral("Manda o .zip por e-mail para o contador"), fnProcessar,
                                     [this] { Button1Click(); });
    btnEmailContador->setObjectName(QStringLiteral("btnEmailContador"));
    btnEmailContador->PorGlifo(QString(QChar(0xE715)));
    btnWhatsContador = BotaoNoRodape(rodape, QStringLiteral("WhatsApp"), QStringLiteral("Manda o .zip pelo Falcira para o contador"), fnGravar,
                                     [this] { EnviaWhatsAppContador(); });
    btnWhatsContador->setObjectName(QStringLiteral("btnWhatsContador"));
    btnWhatsContador->PorGlifo(QString(QChar(0xE8BD)));
    btnFecharQuadro = BotaoNoRodape(rodape, QStringLiteral("Fechar"), QStringLiteral("Fecha este quadro (Esc)"), fnSair, [this] { BitBtn2Click(); });
    btnFecharQuadro->setObjectName(QStringLiteral("btnFecharQuadro"));
    btnFecharQuadro->PorGlifo(QString(QChar(0xE711)));
    p->adjustSize();
    return p;
}

// The send buttons depend on the zip being on disk, not on whether it was generated now. A zip
// left by an earlier run for the same path can therefore be sent without generating it again.
void TfrmConsNFe::AjustaBotoesFechamento()
{
    const bool existe = !edtZip->text().isEmpty() && QFileInfo(edtZip->text()).isFile();
    btnEmailContador->setEnabled(existe);
    btnWhatsContador->setEnabled(existe);
}

// Opens the month-closing card with the accountant's contact, the configuration and the paths for
// the filter's period. A failed reading ends before the card is shown.
void TfrmConsNFe::cxGerarClick()
{
    if (!btFecharMes->isEnabled() || PainelAberto())
        return;
    if (!pnFecharMes)
        pnFecharMes = MontaQuadroFecharMes();
    try {
        edtEmailContador->setText(TRemessaContador::Email(d_));
        edtFoneContador->setText(TRemessaContador::Fone(d_));
        fechamento_.LerConfiguracao();
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    // The period has to be set before Arquivos is called, so that the zip and the folder shown are
    // those of the dates in the filter.
    fechamento_.De = Filtro.De;
    fechamento_.Ate = Filtro.Ate;
    const TArquivosFechamentoNFe a = fechamento_.Arquivos();
    edtZip->setText(a.Zip);
    edtPastaRelatorio->setText(a.PastaMes);
    lbStatusFechamento->clear();
    // A range of 0 to 1 with value 0 draws an empty bar. With 0 to 0, Qt would show the moving
    // busy indicator.
    pbFechamento->setRange(0, 1);
    pbFechamento->setValue(0);
    AjustaBotoesFechamento();
    MostraPainel(pnFecharMes);
    btnGerar->setFocus();
}

// Checks the period, generates the files and reports the result. Refusals carry their own title
// and text and appear as warnings; other errors roll back and go to the error handler. The send
// buttons are off during the work, since the zip on disk may be incomplete.
void TfrmConsNFe::btnGerarClick()
{
    if (painelAberto_ != pnFecharMes || !btnGerar->isEnabled())
        return;
    fechamento_.De = Filtro.De;
    fechamento_.Ate = Filtro.Ate;
    try {
        fechamento_.Conferir();
    } catch (const ERecusaFechamentoNFe &r) {
        TDialogo::Avisar(r.Titulo, r.Texto);
        return;
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btnGerar->setEnabled(false);
    btnEmailContador->setEnabled(false);
    btnWhatsContador->setEnabled(false);
    lbStatusFechamento->setText(QStringLiteral("Gerando os XML do período..."));
    fechamento_.Progresso = [this](int feitas, int total) {
        // The maximum is at least 1, as a range of 0 to 0 would turn the bar into a busy
        // indicator. With no notes the bar goes straight to full; with 3 of 12 it stands at a
        // quarter.
        pbFechamento->setRange(0, std::max(1, total));
        pbFechamento->setValue(total == 0 ? 1 : feitas);
        // Lets the bar repaint during the work. User input is held back, so a click cannot start
        // another action or close the card in the middle of the generation.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    TResultadoFechamentoNFe r;
    try {
        r = fechamento_.Gerar();
    } catch (const ERecusaFechamentoNFe &x) {
        btnGerar->setEnabled(true);
        AjustaBotoesFechamento();
        lbStatusFechamento->clear();
        TDialogo::Avisar(x.Titulo, x.Texto);
        return;
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        btnGerar->setEnabled(true);
        edtZip->setText(fechamento_.Arquivos().Zip);
        AjustaBotoesFechamento();
        lbStatusFechamento->setText(QStringLiteral("A geração parou: ") + QString::fromUtf8(e.what()));
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btnGerar->setEnabled(true);
    FDanfeFalhas = r.DanfeFalhas;
    FDanfeErro = r.DanfeErro;
    // Stays empty when the list's PDF was not made, and EnviaEmailContador then attaches the zip
    // alone.
    caminho_pdf = r.PdfLista ? fechamento_.Arquivos().PdfLista : QString();
    edtZip->setText(fechamento_.Arquivos().Zip);
    if (!r.Compactado) {
        // Nothing to send: the failure is told and the send buttons stay off.
        AjustaBotoesFechamento();
        lbStatusFechamento->setText(QStringLiteral("O .zip não foi gerado."));
        TDialogo::Erro(QStringLiteral("Fechar o mês"), QStringLiteral("Os arquivos do período não puderam ser compactados.\r\nMotivo: ") + r.ErroZip);
        return;
    }
    TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Arquivos Gerados. Clique em Enviar E-Mail !"));
    // A DANFE that failed, or a missing list PDF, does not stop the closing: the zip exists by
    // now, so these are warnings and sending remains possible.
    if (r.DanfeFalhas > 0)
        TDialogo::Avisar(QStringLiteral("Fechar o mês"), QStringLiteral("Os XML do período foram gerados, mas %1 DANFE em PDF não pôde ser gerado.\r\nMotivo: ")
                                                             .arg(r.DanfeFalhas) +
                                                             r.DanfeErro + QStringLiteral("\r\nO zip para a contabilidade não precisa do PDF."));
    if (!r.PdfLista)
        TDialogo::Avisar(QStringLiteral("Fechar o mês"), QStringLiteral("O zip foi gerado sem a lista em PDF do período.\r\nMotivo: ") + r.ErroPdfLista);
    lbStatusFechamento->setText(QStringLiteral("%1 arquivo(s) no zip.").arg(r.Arquivos.size()));
    AjustaBotoesFechamento();
}

// Sends the zip to the accountant by e-mail. The address is required, and ConfirmarSeVazio can
// still stop the sending. The contact is saved once the mail form has closed without an error.
void TfrmConsNFe::Button1Click()
{
    if (painelAberto_ != pnFecharMes || !btnEmailContador->isEnabled())
        return;
    btnEmailContador->setEnabled(false);
    // The destructor re-evaluates the send buttons on whichever path leaves the method: missing
    // address, refusal, error or success. A new early return needs no code of its own for that.
    struct Volta {
        TfrmConsNFe *f;
        ~Volta() { f->AjustaBotoesFechamento(); }
    } volta{this};
    if (edtEmailContador->text().trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe E-mail do Contador!"));
        edtEmailContador->setFocus();
        return;
    }
    if (!TRemessaContador::ConfirmarSeVazio(edtZip->text()))
        return;
    try {
        EnviaEmailContador();
        TRemessaContador::GuardarContato(d_, edtEmailContador->text(), edtFoneContador->text(), QStringLiteral("Fiscal"));
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
    }
}

// Fills the mail form with the zip, the list PDF if there is one, and a subject and text for the
// period held in fechamento_. It catches nothing: errors go up to Button1Click, which rolls back
// and reports them.
void TfrmConsNFe::EnviaEmailContador()
{
    const QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                               {{QStringLiteral("E"), d_.idEmpresa}}).toString().trimmed();
    d_.Conexao.commit();
    TFrmEmail form(d_, this);
    form.vNome = fantasia;
    form.vTipo = QStringLiteral("NFE");
    form.vTituloAnexo = QStringLiteral("NFE EMITIDAS");
    form.eNotaFiscal = false;
    form.AnexaArquivo = true;
    form.edtEmail->setText(edtEmailContador->text().trimmed());
    form.EdtAssunto->setText(AssuntoEmailContadorNFe(fechamento_.Ate));
    form.edtMensagem->setText(MensagemEmailContadorNFe(fechamento_.De, fechamento_.Ate));
    form.AdicionarAnexo(edtZip->text());
    if (!caminho_pdf.isEmpty())
        form.AdicionarAnexo(caminho_pdf);
    if (OnExibirEmail)
        OnExibirEmail(form);
    else
        form.exec();
}

// Queues the zip for the accountant by WhatsApp. Anything other than ecEnfileirado ends quietly,
// with the contact not saved and the status line unchanged.
void TfrmConsNFe::EnviaWhatsAppContador()
{
    if (painelAberto_ != pnFecharMes || !btnWhatsContador->isEnabled())
        return;
    QString fone = edtFoneContador->text();
    try {
        const TEnvioContador r = TRemessaContador::MandarPeloWhatsApp(d_, QStringLiteral("Finalizar o mês pelo WhatsApp"), edtZip->text(),
                                                                      MensagemWhatsContadorNFe(fechamento_.De), QStringLiteral("NFE"),
                                                                      QStringLiteral("Fiscal"), fone);
        if (r != TEnvioContador::ecEnfileirado)
            return;
        // The number is written back to the box after the call and then saved, so the box, the
        // stored contact and the status line show the same one.
        edtFoneContador->setText(fone);
        TRemessaContador::GuardarContato(d_, edtEmailContador->text(), fone, QStringLiteral("Fiscal"));
        lbStatusFechamento->setText(QStringLiteral("Fechamento na fila do Falcira para ") + fone + QStringLiteral("."));
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
    }
}

// Closes the card just if it is the one open, and does not reread the list, as closing the month
// changes no note.
void TfrmConsNFe::BitBtn2Click()
{
    if (painelAberto_ == pnFecharMes)
        EscondePainel();
}

// Opens the mail form for the selected note, filled with its XML, its recipient's address and a
// standard text. The row is copied first because the form is modal and may stay open for long.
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

// Closes any panel first, so that its backdrop window does not outlive the screen, then lets the
// start panel refresh itself and closes.
void TfrmConsNFe::cxSairClick()
{
    EscondePainel();
    if (OnAtualizarPainelInicial)
        OnAtualizarPainelInicial();
    close();
}

// Maps F2 to F12 to the footer buttons and emits their clicked signal, so a key takes exactly the
// path of the mouse. A disabled or hidden button does nothing, but the answer is still true: the
// key counts as handled and does not reach the focused widget.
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

// Handles the keyboard for the whole screen. Keys are tried in this order: the two cards, the two
// event panels, then Esc, the function keys, the arrows in the search box and Enter. Returning
// true stops the key there; the rest continues to the widget that has the focus.
bool TfrmConsNFe::eventFilter(QObject *o, QEvent *e)
{
    // The filter sits on the application, so it first rules out what is not its own: a hidden
    // screen, a modal dialog on top, or another active window. The backdrop counts as this screen,
    // because it can become the active window while a panel is open.
    if (e->type() == QEvent::KeyPress && isVisible() && QApplication::activeModalWidget() == nullptr &&
        (window()->isActiveWindow() || QApplication::activeWindow() == nullptr || (fundo_ && QApplication::activeWindow() == fundo_))) {
        auto *w = qobject_cast<QWidget *>(o);
        // Accepts the event just when it is addressed to this screen or to a widget inside it.
        if (w && (w == this || isAncestorOf(w))) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (PainelAberto() && (painelAberto_ == pnFecharMes || painelAberto_ == pnImprimir)) {
                // The cards: Esc closes them; no list key acts meanwhile.
                if (k->key() == Qt::Key_Escape) {
                    EscondePainel();
                    return true;
                }
                if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12)
                    return true;
                return QWidget::eventFilter(o, e);
            }
            // The voiding and correction panels share this branch: F2 sends and Esc leaves, each
            // through the handler of its own button. The other function keys are swallowed so that
            // no list action starts behind the panel.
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
                // The arrows move the selection while the focus stays in the search box. With no
                // row selected the start is -1, so Down goes to row 0.
                const int i = LinhaSelecionada() + (k->key() == Qt::Key_Down ? 1 : -1);
                // Reaching the last loaded row fetches the next page first: with 50 rows, Down
                // from 48 gives 49 and loads more, so the next Down has somewhere to go. fetchMore
                // covers scrolling, and this covers the keys.
                if (i >= int(linhas_.size()) - 1)
                    BuscarMais(kPagina);
                // The inner max keeps the upper bound from falling below 0 with an empty list,
                // which clamp does not allow; SelecionarLinha then ignores row 0.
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
                // A date box receives its keys through an inner line edit, so the widget is
                // usually a child of edDe and not edDe itself. Enter then leads from the start
                // date to the end date, and from there applies the period.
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

// The back office's NFC-e screen.
#include "FrmNFCe.h"
#include "platform/dfe/ui/ImpressaoDanfe.h"

#include "FrmEmail.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ReenvioNFCe.h"
#include "fiscal/nfce/ServiceNFCe.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/util/Parada.h"
#include "core/reports/MensagemZap.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace nfce;

// Runs the screen that lists consumer receipts and lets the user send, cancel, void, recover,
// print, mail and report on them. A change of search, period, situation card or sort column is
// stored in Filtro and passes through CarregarLista, which opens the cursor, loads a first page
// and refreshes the totals and cards. The current row then drives LinhaMudou and CarregarItens,
// which fill the detail labels and the items grid. Buttons and function keys end in the same
// methods, which hand the work to the actions, resend and month-close objects and mostly reload
// the list afterwards. The static hooks below are shared by all instances and connect the screen
// to the rest of the program.
std::function<void(const dfe::DadosDanfe &, QWidget *)> TfrmNFCe::OnVisualizarDanfe;
// Called by the Close button just before the window closes; when it is unset the screen simply
// closes.
std::function<void()> TfrmNFCe::OnAtualizarPainelInicial;
// Runs one pass of the resend queue for the technical details window. While it is unset, the force
// button there shows a notice instead of sweeping.
std::function<void()> TfrmNFCe::OnForcarVarredura;
// Receives the product code taken from the double-clicked item row. The caller reloads the items
// once the hook returns.
std::function<void(int)> TfrmNFCe::OnAbrirProduto;
// GerarFechamento wraps this hook in a lambda that adds the company and the period of the current
// filter, so the month-close object passes just the PDF path.
std::function<void(const QString &, int, const QDate &, const QDate &)> TfrmNFCe::OnGerarListaDeNFCe;
// Takes an item's description and returns a suggested NCM. An unset hook, an empty answer and an
// exception are all reported as having no suggestion.
std::function<QString(const QString &)> TfrmNFCe::OnSugerirNCM;

namespace nfce {

// The list grid's model over the loaded rows.
class TModeloListaNFCe : public QAbstractTableModel {
public:
    explicit TModeloListaNFCe(QObject *pai) : QAbstractTableModel(pai) {}
    // The model keeps a bare pointer and does not own the list, so the list must outlive it. The
    // reset makes attached views drop their current index, which is why CarregarLista selects a
    // row again after calling this.
    void Definir(const TListaNFCe *l)
    {
        beginResetModel();
        lista_ = l;
        endResetModel();
    }
    // A table has no child rows, so a valid parent gives zero, as does a model that has not yet
    // received its list.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() || !lista_ ? 0 : int(lista_->Linhas.size()); }
    // Qt's views ask this when scrolling nears the end of the loaded rows. A true answer leads to
    // fetchMore, so paging needs no scroll handler on the screen.
    bool canFetchMore(const QModelIndex &p) const override { return !p.isValid() && TemMais && TemMais(); }
    void fetchMore(const QModelIndex &p) override
    {
        if (!p.isValid() && BuscarMais)
            BuscarMais();
    }
    // Both bounds are inclusive: with 200 rows loaded and 50 arriving, the call is Inserir(200,
    // 249). The rows are added to the list between this call and Inserido, since Qt requires the
    // announcement to come before the change.
    void Inserir(int de, int ate) { beginInsertRows({}, de, ate); }
    void Inserido() { endInsertRows(); }
    std::function<bool()> TemMais;
    std::function<void()> BuscarMais;
    // Columns 0 to 10 have titles in TitulosColunasLista. Column 11, the authority's last message,
    // is titled in headerData and hidden by the grid.
    int columnCount(const QModelIndex & = {}) const override { return 12; }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return s < 11 ? TitulosColunasLista()[s] : QStringLiteral("Última msg SEFAZ");
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (!lista_ || !i.isValid())
            return {};
        const TLinhaNFCe &l = lista_->Linhas[i.row()];
        // Alignment is answered before the display role because the line after this one returns
        // empty for any other role. Total and number are the two right-aligned columns.
        if (role == Qt::TextAlignmentRole && (i.column() == clTotal || i.column() == clNumero))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case clSerie: return l.Serie;
        case clNumero: return l.Numero;
        case clEmissao: return l.DataEmissao.toString(QStringLiteral("dd/MM/yyyy"));
        case clChave: return l.Chave;
        case clProtocolo: return l.Protocolo;
        case clCpf: return l.CpfNota;
        case clCaixa: return l.Caixa;
        case clUsuario: return l.Login;
        case clVendedor: return l.Vendedor;
        case clTotal: return l.Total.toString(2).replace(QLatin1Char('.'), QLatin1Char(','));
        // A receipt with no linked sale gives an empty cell instead of a zero.
        case clPedido: return l.FkVenda > 0 ? QVariant(l.FkVenda) : QVariant();
        // Column 11 ends up here, as it has no case of its own.
        default: return l.UltimoXMotivo;
        }
    }

private:
    // Points at the screen's own lista_, which CarregarLista and BuscarMais change in place.
    const TListaNFCe *lista_ = nullptr;
};

} // namespace nfce

namespace {
QString moeda(const db::Decimal &v) { return v.toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }

// Moves each colour channel pct percent of the way to white, in whole numbers. With #0D6EFD and
// 80, red goes from 13 to 13 + 242 * 80 / 100 = 206, green from 110 to 226 and blue from 253 to
// 254, giving #cee2fe. A pct of 0 returns the same colour and 100 returns white.
QString clarear(const QString &cor, int pct)
{
    const QColor c(cor);
    const auto mistura = [&](int x) { return x + (255 - x) * pct / 100; };
    return QColor(mistura(c.red()), mistura(c.green()), mistura(c.blue())).name();
}

// Picks dark or white text from the weighted brightness of the background. #0D6EFD gives 97, so
// its text is white; #FFC107 gives 190, so its text is dark. A brightness of exactly 150 still
// gets white.
QString corDoTexto(const QString &fundo)
{
    const QColor c(fundo);
    const int luz = (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000;
    return luz > 150 ? QStringLiteral("#212529") : QStringLiteral("#FFFFFF");
}
} // namespace

// The filter defaults are set before MontarTela because the date fields take their first values
// from them. The actions object must exist before AplicarPermissoesDaTela, which writes the edit
// right into it. No list is loaded here; that waits for the first showEvent.
TfrmNFCe::TfrmNFCe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque, QWidget *parent)
    : QWidget(parent), d_(dados), dm_(dm), estoque_(estoque)
{
    setObjectName(QStringLiteral("frmNFCe"));
    Filtro.Empresa = d_.idEmpresa;
    Filtro.Ordem = QStringLiteral(" ASC");
    Filtro.Situacao = QLatin1Char('T');
    const QDate hoje = QDate::currentDate();
    // The period starts on the first day of the current month and runs to today.
    Filtro.De = QDate(hoje.year(), hoje.month(), 1);
    Filtro.Ate = hoje;
    acoes_ = std::make_unique<TAcoesNFCe>(d_, dm_, estoque_);
    acoes_->Preparar = [this] { PrepararComponente(); };
    // Reenvio() is called inside the lambda, so the resend object and the fiscal component behind
    // it are built at the first transmission and not when the screen opens.
    acoes_->Retransmitir = [this](const TLinhaListaNFCe &l) { return Reenvio().RetransmitirNFCe(l); };
    fechamento_ = std::make_unique<TFechamentoMesNFCe>(d_);
    MontarTela();
    AplicarPermissoesDaTela();
}

TfrmNFCe::~TfrmNFCe() = default;

// Builds the widgets first and connects the signals at the end, so that filling in initial values
// does not trigger list loads. The two floating panels are children of the form but stay out of
// its layout, and are centred by hand when opened.
void TfrmNFCe::MontarTela()
{
    setStyleSheet(QStringLiteral("#frmNFCe { background: #F4F6F9; } QWidget { font-family: 'Segoe UI'; }"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // Header band with the situation cards.
    auto *faixa = new QFrame(this);
    faixa->setObjectName(QStringLiteral("pnFaixaTopo"));
    faixa->setFixedHeight(64);
    faixa->setStyleSheet(QStringLiteral("#pnFaixaTopo { background: white; border-top: 4px solid #0D6EFD; border-bottom: 1px solid #DEE2E6; }"));
    auto *hf = new QHBoxLayout(faixa);
    auto *titulos = new QVBoxLayout;
    auto *titulo = new QLabel(QStringLiteral("NFC-e"), faixa);
    titulo->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #212529;"));
    // The subtitle gives way to the cards: cut to the room left (whole in its hint), so the band
    // fits a 1024-pixel screen.
    const QString subtitulo = QStringLiteral("Emissão, cancelamento e inutilização das notas do consumidor.");
    lbSubtitulo = new QLabel(subtitulo, faixa);
    lbSubtitulo->setObjectName(QStringLiteral("lbSubtitulo"));
    lbSubtitulo->setStyleSheet(QStringLiteral("color: #6C757D;"));
    lbSubtitulo->setToolTip(subtitulo);
    lbSubtitulo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbSubtitulo->setMinimumWidth(0);
    lbSubtitulo->installEventFilter(this);
    titulos->addWidget(titulo);
    titulos->addWidget(lbSubtitulo);
    hf->addLayout(titulos, 1);
    // The index of a card is also the index into SituacoesNFCe and into the counters in q_, so the
    // three must keep the same eight entries in the same order.
    for (int i = 0; i < 8; ++i) {
        const TSituacaoNFCe &s = SituacoesNFCe()[i];
        auto *c = new QFrame(faixa);
        c->setObjectName(QStringLiteral("cartaoSit%1").arg(i));
        c->setFixedSize(92, 42);
        c->setToolTip(s.Dica);
        c->setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(c);
        v->setContentsMargins(2, 1, 2, 1);
        v->setSpacing(0);
        numeros_[i] = new QLabel(QStringLiteral("-"), c);
        numeros_[i]->setAlignment(Qt::AlignCenter);
        rotulos_[i] = new QLabel(s.Rotulo, c);
        rotulos_[i]->setAlignment(Qt::AlignCenter);
        v->addWidget(numeros_[i]);
        v->addWidget(rotulos_[i]);
        // A click may land on the frame or on either of its labels. eventFilter maps a mouse
        // release on any of the three to the same card index.
        c->installEventFilter(this);
        numeros_[i]->installEventFilter(this);
        rotulos_[i]->installEventFilter(this);
        cartoes_[i] = c;
        hf->addWidget(c);
        hf->addSpacing(6);
    }
    raiz->addWidget(faixa);

    // The page card.
    auto *pagina = new QFrame(this);
    pagina->setObjectName(QStringLiteral("pnCartaoPagina"));
    pagina->setStyleSheet(QStringLiteral("#pnCartaoPagina { background: white; border: 1px solid #DEE2E6; border-radius: 6px; }"));
    auto *vp = new QVBoxLayout(pagina);
    auto *moldura = new QVBoxLayout;
    moldura->setContentsMargins(16, 16, 16, 16);
    moldura->addWidget(pagina);
    raiz->addLayout(moldura, 1);

    auto *filtros = new QFrame(pagina);
    filtros->setObjectName(QStringLiteral("pnLinhaFiltros"));
    filtros->setFixedHeight(46);
    filtros->setStyleSheet(QStringLiteral("#pnLinhaFiltros { background: #F8F9F9; border-bottom: 1px solid #DEE2E6; }"));
    auto *hl = new QHBoxLayout(filtros);
    hl->addWidget(new QLabel(QStringLiteral("F10"), filtros));
    edPesquisa = new QLineEdit(filtros);
    edPesquisa->setMaxLength(44);
    edPesquisa->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    edPesquisa->setToolTip(QStringLiteral("Clique aqui (ou F10) para digitar a pesquisa"));
    edPesquisa->installEventFilter(this);
    hl->addWidget(edPesquisa, 1);
    hl->addWidget(new QLabel(QStringLiteral("Período"), filtros));
    edPeriodoDe = new QDateEdit(Filtro.De, filtros);
    edPeriodoDe->setObjectName(QStringLiteral("edPeriodoDe"));
    edPeriodoDe->setCalendarPopup(true);
    edPeriodoDe->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário (F12)"));
    edPeriodoAte = new QDateEdit(Filtro.Ate, filtros);
    edPeriodoAte->setObjectName(QStringLiteral("edPeriodoAte"));
    edPeriodoAte->setCalendarPopup(true);
    edPeriodoAte->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    hl->addWidget(edPeriodoDe);
    hl->addWidget(new QLabel(QStringLiteral("até"), filtros));
    hl->addWidget(edPeriodoAte);
    auto *btFiltrar = new QPushButton(QStringLiteral("Filtrar"), filtros);
    btFiltrar->setObjectName(QStringLiteral("btFiltrarPeriodo"));
    btFiltrar->setToolTip(QStringLiteral("Aplica o período digitado"));
    hl->addWidget(btFiltrar);
    ckTerminal = new QCheckBox(QStringLiteral("Terminal não cadastrado"), filtros);
    hl->addWidget(ckTerminal);
    vp->addWidget(filtros);

    abasPagina = new QTabWidget(pagina);
    abasPagina->setObjectName(QStringLiteral("abasPagina"));
    gradeNotas = new QTableView(abasPagina);
    // The model reads lista_ directly and asks the cursor whether more rows exist. Anything that
    // changes lista_.Linhas must therefore go through a reset or through the Inserir and Inserido
    // pair.
    modelo_ = new TModeloListaNFCe(gradeNotas);
    modelo_->Definir(&lista_);
    modelo_->TemMais = [this] { return !cursor_.Fim(); };
    modelo_->BuscarMais = [this] { BuscarMais(kPagina); };
    gradeNotas->setModel(modelo_);
    gradeNotas->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeNotas->setSelectionMode(QAbstractItemView::SingleSelection);
    gradeNotas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeNotas->setAlternatingRowColors(true);
    gradeNotas->horizontalHeader()->setSectionsClickable(true);
    gradeNotas->horizontalHeader()->setSectionResizeMode(clChave, QHeaderView::Stretch);
    // The message column stays in the model but out of view; the same text is shown for the
    // selected receipt in the status bar below.
    gradeNotas->setColumnHidden(11, true);
    gradeNotas->verticalHeader()->hide();
    abasPagina->addTab(gradeNotas, QStringLiteral("Notas"));

    auto *pItens = new QWidget(abasPagina);
    auto *vi = new QVBoxLayout(pItens);
    gradeItens = new QTableView(pItens);
    // Column positions matter outside this grid: column 2 holds the product code read by the
    // double-click handler and by ConferirNCMsNoIBPT, which also reads the description from column
    // 3.
    itens_ = new QStandardItemModel(0, 10, gradeItens);
    itens_->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Cód.Barra"), QStringLiteral("Cód."), QStringLiteral("Descrição"),
                                       QStringLiteral("Qtd."), QStringLiteral("Und."), QStringLiteral("Preço"), QStringLiteral("Subtotal"),
                                       QStringLiteral("Desconto"), QStringLiteral("Total")});
    gradeItens->setModel(itens_);
    gradeItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeItens->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    gradeItens->verticalHeader()->hide();
    vi->addWidget(gradeItens, 1);
    auto *barraItens = new QHBoxLayout;
    barraItens->addWidget(new QLabel(QStringLiteral("Total da nota (sem desconto)"), pItens));
    lbTotalNota = new QLabel(QStringLiteral("0,00"), pItens);
    lbTotalNota->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    barraItens->addWidget(lbTotalNota);
    barraItens->addSpacing(20);
    barraItens->addWidget(new QLabel(QStringLiteral("Total dos itens (sem desconto)"), pItens));
    lbTotalItens = new QLabel(QStringLiteral("0,00"), pItens);
    lbTotalItens->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    barraItens->addWidget(lbTotalItens);
    barraItens->addStretch();
    auto *btItens = new QPushButton(QStringLiteral("Recuperar NFC-e"), pItens);
    btItens->setObjectName(QStringLiteral("btRecuperarItens"));
    btItens->setToolTip(QStringLiteral("Relê o XML desta nota e regrava os itens"));
    barraItens->addWidget(btItens);
    vi->addLayout(barraItens);
    abasPagina->addTab(pItens, QStringLiteral("Itens"));
    vp->addWidget(abasPagina, 1);

    auto *estado = new QFrame(pagina);
    estado->setObjectName(QStringLiteral("pnEstadoDaNota"));
    estado->setFixedHeight(38);
    estado->setStyleSheet(QStringLiteral("#pnEstadoDaNota { background: #F8F9F9; border-top: 1px solid #DEE2E6; }"));
    auto *he = new QHBoxLayout(estado);
    lbStatus = new QLabel(estado);
    lbTentativas = new QLabel(estado);
    lbUltima = new QLabel(estado);
    lbMensagem = new QLabel(QStringLiteral(" "), estado);
    // The authority's message is cut to the room there is (whole in its hint): its length never
    // widens the screen past the window and its buttons.
    lbMensagem->setObjectName(QStringLiteral("lbMensagem"));
    lbMensagem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbMensagem->setMinimumWidth(0);
    he->addWidget(new QLabel(QStringLiteral("Status SEFAZ:"), estado));
    he->addWidget(lbStatus);
    he->addWidget(new QLabel(QStringLiteral("Tentativas:"), estado));
    he->addWidget(lbTentativas);
    he->addWidget(new QLabel(QStringLiteral("Última tentativa:"), estado));
    he->addWidget(lbUltima);
    he->addWidget(new QLabel(QStringLiteral("Última msg SEFAZ:"), estado));
    he->addWidget(lbMensagem, 1);
    auto *btDetalhes = new QPushButton(QStringLiteral("Detalhes técnicos"), estado);
    btDetalhes->setObjectName(QStringLiteral("btDetalhesTecnicos"));
    btDetalhes->setToolTip(QStringLiteral("Retorno da Sefaz, tentativas e histórico desta nota"));
    he->addWidget(btDetalhes);
    vp->addWidget(estado);

    auto *totais = new QFrame(pagina);
    totais->setObjectName(QStringLiteral("pnRodapeTotais"));
    totais->setFixedHeight(40);
    auto *ht = new QHBoxLayout(totais);
    ht->addWidget(new QLabel(QStringLiteral("Chave"), totais));
    lbChave = new QLabel(totais);
    lbChave->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbChave->setToolTip(QStringLiteral("Chave de acesso da nota selecionada"));
    ht->addWidget(lbChave, 1);
    lbContagem = new QLabel(totais);
    lbContagem->setObjectName(QStringLiteral("lbContagem"));
    ht->addWidget(lbContagem);
    ht->addStretch();
    ht->addWidget(new QLabel(QStringLiteral("TOTAL DE NFC-E"), totais));
    lbTotal = new QLabel(QStringLiteral("0,00"), totais);
    lbTotal->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: #198754;"));
    ht->addWidget(lbTotal);
    vp->addWidget(totais);

    // Footer: responsive, what does not fit the width goes under its "more" button.
    TPainelBS *rodape = new TRodapeBS(this);
    // Creates a footer button with its name, group and glyph, and returns it so that its member
    // pointer can be kept. Those pointers are used later to hide, disable or click the buttons.
    auto botao = [&](const char *nome, const QString &legenda, const QString &dica, TEstiloBotao estilo, TTomBotao tom, int grupo,
                     const QString &glifo, std::function<void()> acao) {
        TBotaoBS *b = BotaoNoRodape(rodape, legenda, dica, estilo, std::move(acao), tom);
        b->setObjectName(QString::fromLatin1(nome));
        b->PorGrupo(grupo);
        b->PorGlifo(glifo);
        return b;
    };
    btTransmitir = botao("btTransmitir", QStringLiteral("F5 · Transmitir"), QStringLiteral("Envia a nota selecionada (ou todas as da lista) para a Sefaz"),
                         ebPrimario, tmCheio, 1, QString(QChar(0xE724)), [this] { Transmitir(); });
    btCancelar = botao("btCancelar", QStringLiteral("F2 · Cancelar"), QStringLiteral("Cancela por evento a nota autorizada"), ebAmarelo, tmCheio,
                       1, QString(QChar(0xE814)), [this] { Cancelar(); });
    btInutilizar = botao("btInutilizar", QStringLiteral("F3 · Inutilizar"), QStringLiteral("Inutiliza uma faixa de numeros que nunca virou nota"),
                         ebPerigo, tmCheio, 1, QString(QChar(0xE711)), [this] { AbrirInutilizacao(); });
    btImprimir = botao("btImprimir", QStringLiteral("Imprimir"), QStringLiteral("F6 · Imprimir -- visualiza ou imprime o DANFE da nota"), ebInfo,
                       tmCheio, 2, QString(QChar(0xE749)), [this] {
                           QMenu menu(this);
                           QAction *ver = menu.addAction(QStringLiteral("Visualizar"));
                           menu.addSeparator();
                           QAction *imp = menu.addAction(QStringLiteral("Imprimir"));
                           // Both entries need a selected receipt; with none, the menu still opens
                           // but they are greyed out.
                           ver->setEnabled(LinhaSelecionada() >= 0);
                           imp->setEnabled(LinhaSelecionada() >= 0);
                           // exec waits for the choice and returns null when the menu is
                           // dismissed, in which case neither branch below runs.
                           QAction *escolha = menu.exec(btImprimir->mapToGlobal(QPoint(0, btImprimir->height())));
                           if (escolha == ver)
                               Visualizar();
                           else if (escolha == imp)
                               ImprimirNota();
                       });
    btWhatsApp = botao("btWhatsApp", QStringLiteral("WhatsApp"), QStringLiteral("Ctrl+E · WhatsApp -- manda o DANFE em PDF ao cliente"), ebSucesso,
                       tmCheio, 2, QString(QChar(0xE8BD)), [this] { WhatsApp(); });
    btEmail = botao("btEmail", QStringLiteral("E-mail"), QStringLiteral("F8 · E-mail -- manda o XML e o DANFE"), ebRoxo, tmCheio, 2,
                    QString(QChar(0xE715)), [this] { Email(); });
    btRecuperar = botao("btRecuperar", QString(), QStringLiteral("F4 · Recuperar -- busca na Sefaz a nota que ficou sem retorno aqui"), ebNeutro,
                        tmClaro, 3, QString(QChar(0xE896)), [this] { Recuperar(); });
    btRelatorio = botao("btRelatorio", QString(), QStringLiteral("F7 · Relatório da lista"), ebNeutro, tmClaro, 3, QString(QChar(0xE9F9)),
                        [this] { RelatorioDaLista(); });
    btFecharMes = botao("btFecharMes", QString(), QStringLiteral("F11 · Fechar o mês -- zip do XML ao contador"), ebNeutro, tmClaro, 3,
                        QString(QChar(0xE787)), [this] { FecharMes(); });
    // The home panel is refreshed before the window closes. The Esc key clicks this same button,
    // so both ways out run the hook.
    btFechar = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] {
        if (OnAtualizarPainelInicial)
            OnAtualizarPainelInicial();
        close();
    });
    btFechar->setObjectName(QStringLiteral("btFechar"));
    btFechar->PorGrupo(9);
    btFechar->PorGlifo(QString(QChar(0xF3B1)));
    raiz->addWidget(rodape);

    // The void panel.
    pnInutilizar = new QFrame(this);
    pnInutilizar->setObjectName(QStringLiteral("pnInutilizar"));
    pnInutilizar->setStyleSheet(QStringLiteral("#pnInutilizar { background: white; border-top: 4px solid #0D6EFD; border: 1px solid #ADB5BD; }"));
    // The panel has a fixed size and no place in the layout; AbrirInutilizacao positions it from
    // this size.
    pnInutilizar->resize(590, 330);
    auto *fi = new QFormLayout(pnInutilizar);
    auto *ti = new QLabel(QStringLiteral("ⓘ  Inutilizar NFC-e"), pnInutilizar);
    ti->setStyleSheet(QStringLiteral("font-weight: bold;"));
    fi->addRow(ti);
    edAno = new QLineEdit(pnInutilizar);
    edAno->setReadOnly(true);
    edModelo = new QLineEdit(pnInutilizar);
    edSerie = new QLineEdit(pnInutilizar);
    edInicial = new QLineEdit(pnInutilizar);
    edFinal = new QLineEdit(pnInutilizar);
    // The validator limits typing to whole numbers from 0 to 999999999. It does not prevent an
    // empty field, which EnviarInutilizacao reads as 0.
    edInicial->setValidator(new QIntValidator(0, 999999999, edInicial));
    edFinal->setValidator(new QIntValidator(0, 999999999, edFinal));
    edJustificativa = new QLineEdit(pnInutilizar);
    fi->addRow(QStringLiteral("Ano:"), edAno);
    fi->addRow(QStringLiteral("Modelo:"), edModelo);
    fi->addRow(QStringLiteral("Série:"), edSerie);
    fi->addRow(QStringLiteral("Numeração Inicial:"), edInicial);
    fi->addRow(QStringLiteral("Numeração Final:"), edFinal);
    fi->addRow(QStringLiteral("Justificativa:"), edJustificativa);
    lbAInutilizar = new QLabel(pnInutilizar);
    lbAInutilizar->setObjectName(QStringLiteral("lbAInutilizar"));
    lbAInutilizar->setWordWrap(true);
    lbAInutilizar->setStyleSheet(QStringLiteral("color: #DC3545;"));
    lbAInutilizar->hide();
    fi->addRow(lbAInutilizar);
    auto *bi = new QHBoxLayout;
    auto *btEnviarInu = new QPushButton(QStringLiteral("F2 · Enviar"), pnInutilizar);
    btEnviarInu->setToolTip(QStringLiteral("Envia a inutilização para a Sefaz"));
    auto *btFecharInu = new QPushButton(QStringLiteral("ESC · Fechar"), pnInutilizar);
    btFecharInu->setToolTip(QStringLiteral("Fecha este painel"));
    bi->addWidget(btEnviarInu);
    bi->addWidget(btFecharInu);
    fi->addRow(bi);
    pnInutilizar->hide();
    connect(btEnviarInu, &QPushButton::clicked, this, [this] { EnviarInutilizacao(); });
    // Closing hides the panel without clearing its fields; AbrirInutilizacao fills them afresh the
    // next time.
    connect(btFecharInu, &QPushButton::clicked, pnInutilizar, &QWidget::hide);

    // The month-close panel.
    pnFechamento = new QFrame(this);
    pnFechamento->setObjectName(QStringLiteral("pnFechamento"));
    pnFechamento->setStyleSheet(QStringLiteral("#pnFechamento { background: white; border: 1px solid #ADB5BD; }"));
    pnFechamento->resize(582, 278);
    auto *ff = new QFormLayout(pnFechamento);
    ff->addRow(new QLabel(QStringLiteral("Gerar PDF / XML"), pnFechamento));
    auto *bg = new QHBoxLayout;
    auto *btGerar = new QPushButton(QStringLiteral("Gerar"), pnFechamento);
    auto *btSair = new QPushButton(QStringLiteral("Sair"), pnFechamento);
    bg->addWidget(btGerar);
    bg->addWidget(btSair);
    ff->addRow(bg);
    progresso_ = new QProgressBar(pnFechamento);
    ff->addRow(progresso_);
    cbContador = new QComboBox(pnFechamento);
    // An editable box accepts an address that is not in the accountants' list, so readers must use
    // currentText and not the selected index.
    cbContador->setEditable(true);
    edArquivo = new QLineEdit(pnFechamento);
    edCaminho = new QLineEdit(pnFechamento);
    ff->addRow(QStringLiteral("E-Mail Contador"), cbContador);
    ff->addRow(QStringLiteral("Arquivo"), edArquivo);
    ff->addRow(QStringLiteral("Caminho Relatório"), edCaminho);
    auto *btEnviarMes = new QPushButton(QStringLiteral("Enviar E-mail"), pnFechamento);
    ff->addRow(btEnviarMes);
    pnFechamento->hide();
    // The button stays disabled while the files are generated, because the progress callback pumps
    // events during the run.
    connect(btGerar, &QPushButton::clicked, this, [this, btGerar] {
        btGerar->setEnabled(false);
        GerarFechamento();
        btGerar->setEnabled(true);
    });
    connect(btSair, &QPushButton::clicked, pnFechamento, &QWidget::hide);
    connect(btEnviarMes, &QPushButton::clicked, this, [this, btEnviarMes] {
        btEnviarMes->setEnabled(false);
        EnviarEmailFechamento();
        btEnviarMes->setEnabled(true);
    });

    // Signals.
    connect(edPesquisa, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString maiusculas = t.toUpper();
        // Writing the upper-case text back raises textChanged again, and that nested call does the
        // search. Typing "ab" therefore sets "AB" and returns, and the list is loaded once, with
        // "AB".
        if (maiusculas != t) {
            edPesquisa->setText(maiusculas);
            return;
        }
        DefinirPesquisa(t);
    });
    // Each date field changes its own bound and takes the other from Filtro. A change reloads the
    // list at once, without waiting for the filter button.
    connect(edPeriodoDe, &QDateEdit::dateChanged, this, [this](const QDate &d) { DefinirPeriodo(d, Filtro.Ate); });
    connect(edPeriodoAte, &QDateEdit::dateChanged, this, [this](const QDate &d) { DefinirPeriodo(Filtro.De, d); });
    connect(btFiltrar, &QPushButton::clicked, this, [this] {
        CarregarLista();
        edPesquisa->setFocus();
    });
    // LerSerieDoTerminal blocks this signal while it sets the box, so just a click by the user
    // reaches the reload.
    connect(ckTerminal, &QCheckBox::toggled, this, [this] { AtualizarFiltroTerminal(); });
    connect(gradeNotas->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ColunaClicada(c); });
    connect(gradeNotas, &QTableView::doubleClicked, this, [this] { abasPagina->setCurrentIndex(1); });
    // Opens the product of the clicked item. The right checked here is the one for editing
    // products, on the 'MnProduto' screen, and is separate from this screen's PodeEditar.
    connect(gradeItens, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        const int produto = itens_->item(i.row(), 2)->text().toInt();
        if (!d_.Conexao.scalar(QStringLiteral("SELECT 1 FROM PEMISSOES P JOIN TELAS T ON T.CODIGO = P.FKTELA WHERE T.TELA = 'MnProduto' "
                                              "AND P.FKUSUARIO = :U AND P.EDITAR = 'S'"),
                               {{QStringLiteral("U"), d_.idUsuario}}).isValid()) {
            d_.Conexao.commit();
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Usuário não tem permissão para alterar os dados cadastrais do produto!"));
            return;
        }
        // Ends the transaction opened by the permission query before a dialog or another screen
        // takes over.
        d_.Conexao.commit();
        if (!OnAbrirProduto) {
            TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("O cadastro de produtos ainda não está instalado neste programa."));
            return;
        }
        OnAbrirProduto(produto);
        // The items are read again so that a description changed in the product screen shows up
        // here.
        CarregarItens();
    });
    connect(btItens, &QPushButton::clicked, this, [this] { RecuperarItens(); });
    connect(btDetalhes, &QPushButton::clicked, this, [this] { DetalhesTecnicos(); });
    // The selection model is created by setModel, so this connection has to come after it;
    // replacing the model later would leave the connection on the old one.
    connect(gradeNotas->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { LinhaMudou(); });
    // The form sees every key first.
    qApp->installEventFilter(this);
}

// Looks up whether the user may edit on this screen and applies the answer to the actions object
// and the buttons. When the session names no menu entry, it is set to MnNFCe, and that value
// remains in the shared session data.
void TfrmNFCe::AplicarPermissoesDaTela()
{
    d_.aMenu = d_.aMenu.isEmpty() ? QStringLiteral("MnNFCe") : d_.aMenu;
    try {
        PodeEditar = UsuarioPodeEditar(d_.Conexao, d_.idUsuario, d_.aMenu);
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        // If the right cannot be read, the user is treated as having none, so a database error
        // never opens the fiscal actions.
        PodeEditar = false;
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("direitos da tela de NFC-e"), QString::fromUtf8(e.what()));
    }
    acoes_->PodeEditar = PodeEditar;
    // Hiding a button does not stop its function key, and a hidden button still counts as enabled.
    // The methods behind these four buttons therefore test PodeEditar again.
    for (TBotaoBS *b : {btTransmitir, btCancelar, btInutilizar, btRecuperar})
        b->setVisible(PodeEditar);
}

// The first load happens on the first showing; later showings return early and keep the list,
// selection and filters as they were.
void TfrmNFCe::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (mostrado_)
        return;
    // Set before the calls below because LerSerieDoTerminal can open a dialog, and a show event
    // arriving meanwhile must not start the setup again.
    mostrado_ = true;
    LerSerieDoTerminal();
    // The column is already current when ColunaClicada runs, so OrdemAposClique treats the call as
    // a second click on it. The opening order comes from that function and not directly from the
    // value set here.
    Filtro.Idx = clSerie;
    Filtro.Ordem = QStringLiteral(" ASC");
    ColunaClicada(clSerie);   // first showing: series ascending, number descending
    edPesquisa->setFocus();
}

// Finds the series registered for this computer and adjusts the terminal checkbox to it. The
// series is cleared first, so an unregistered terminal and a failed query both end with the box
// unchecked and disabled.
void TfrmNFCe::LerSerieDoTerminal()
{
    Filtro.SerieLocal.clear();
    try {
        const QVariant v = d_.Conexao.scalar(QStringLiteral("SELECT SERIE FROM VENDAS_TERMINAIS WHERE NOME = :N"),
                                             {{QStringLiteral("N"), TDados::Getcomputer()}});
        d_.Conexao.commit();
        // A terminal with no row gets this warning. One whose row has a blank series gets no
        // message, yet ends with the same disabled box.
        if (!v.isValid())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
        Filtro.SerieLocal = v.toString().trimmed();
    } catch (const std::exception &) {
        d_.Conexao.rollback();
    }
    // Without the blocker, setChecked(false) could raise toggled and load the list while the
    // filter is still being set up.
    const QSignalBlocker b(ckTerminal);
    if (Filtro.SerieLocal.isEmpty()) {
        ckTerminal->setText(QStringLiteral("Terminal não cadastrado"));
        ckTerminal->setChecked(false);
        ckTerminal->setEnabled(false);
    } else {
        ckTerminal->setText(QStringLiteral("Somente deste terminal (SÉRIE ") + Filtro.SerieLocal + QLatin1Char(')'));
        ckTerminal->setEnabled(true);
    }
}

void TfrmNFCe::AtualizarFiltroTerminal()
{
    Filtro.SomenteTerminal = ckTerminal->isChecked();
    CarregarLista();
}

void TfrmNFCe::DefinirPeriodo(const QDate &de, const QDate &ate)
{
    Filtro.De = de;
    Filtro.Ate = ate;
    CarregarLista();
}

void TfrmNFCe::DefinirPesquisa(const QString &texto)
{
    Filtro.Pesquisa = texto;
    CarregarLista();
}

// Reloads the whole list for the current filter. The cursor is opened before the old rows are
// cleared, so a refused search leaves the previous list on the screen. After that come the first
// page, the selection of row 0, and the counters, total and card colours.
void TfrmNFCe::CarregarLista()
{
    // An invalid date leaves the list, total and counters untouched.
    if (!Filtro.De.isValid() || !Filtro.Ate.isValid())
        return;
    Filtro.Empresa = d_.idEmpresa;
    try {
        // The setting is read again on each load, so a change in the company record takes effect
        // at the next search.
        Filtro.PesquisaPorParte = d_.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                                                    {{QStringLiteral("E"), d_.idEmpresa}}).toString().trimmed() == QLatin1String("S");
        d_.Conexao.commit();
        cursor_.Abrir(d_.Conexao, Filtro);
    } catch (const ErroPesquisaNFCe &e) {
        d_.Conexao.rollback();
        edPesquisa->setToolTip(QString::fromUtf8(e.what()));
        edPesquisa->setStyleSheet(QStringLiteral("border: 1px solid #DC3545;"));
        return;
    }
    // Undoes the error marking left by an earlier refused search.
    edPesquisa->setStyleSheet(QString());
    edPesquisa->setToolTip(QStringLiteral("Clique aqui (ou F10) para digitar a pesquisa"));
    lista_.Linhas.clear();
    // The total comes from the cursor and covers more than the page loaded below, so it must not
    // be recomputed from lista_.Linhas.
    lista_.TTotal = cursor_.Total();
    cursor_.Buscar(lista_.Linhas, kPagina);
    modelo_->Definir(&lista_);
    // A model reset clears the current row without raising currentRowChanged. The details are
    // therefore refreshed by hand, either by selecting row 0 or, for an empty list, by letting
    // LinhaMudou clear them.
    if (!lista_.Linhas.empty())
        SelecionarLinha(0);
    else
        LinhaMudou();
    // the counters came with the list's pass over the period
    q_ = cursor_.Contadores();
    for (int i = 0; i < 8; ++i)
        numeros_[i]->setText(QString::number(q_[i]));
    lbTotal->setText(moeda(lista_.TTotal));
    lbContagem->setText(TextoContagem());
    PintarCartoesSituacao();
}

// Appends up to quantos rows from the open cursor to the list. Transmitir and Recuperar pass -1 to
// bring in the rest. Existing rows keep their indexes, but the vector may reallocate, so
// references to its elements must not be held across this call.
void TfrmNFCe::BuscarMais(int quantos)
{
    if (cursor_.Fim())
        return;
    std::vector<TLinhaNFCe> novas;
    // The rows go to a separate vector first because the model must announce the exact range
    // before the list grows.
    cursor_.Buscar(novas, quantos);
    // An empty batch must stop here, since an insertion whose last row precedes its first is
    // invalid in Qt.
    if (novas.empty())
        return;
    const int de = int(lista_.Linhas.size());
    modelo_->Inserir(de, de + int(novas.size()) - 1);
    for (auto &l : novas)
        lista_.Linhas.push_back(std::move(l));
    modelo_->Inserido();
}

// Recounts the situations and the period total without touching the rows or the selection. If the
// query fails, the failure is logged and the figures already shown remain.
void TfrmNFCe::AtualizarContadores()
{
    try {
        q_ = ContarSituacoesNFCe(d_.Conexao, Filtro, nullptr, &lista_.TTotal);
        d_.Conexao.commit();
        lbTotal->setText(moeda(lista_.TTotal));
        for (int i = 0; i < 8; ++i)
            numeros_[i]->setText(QString::number(q_[i]));
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("contadores da lista de NFC-e"), QString::fromUtf8(e.what()));
    }
    lbContagem->setText(TextoContagem());
    PintarCartoesSituacao();
}

// Chooses the counter that belongs to the situation being filtered, translating its letter into
// the card index.
QString TfrmNFCe::TextoContagem() const
{
    return TextoContador(q_[IndiceDaSituacao(Filtro.Situacao)], Filtro.Situacao);
}

// The chosen card gets its full colour, with text picked for contrast. The others get a background
// 80 percent lighter, a border 55 percent lighter and text in the plain colour.
void TfrmNFCe::PintarCartoesSituacao()
{
    for (int i = 0; i < 8; ++i) {
        const TSituacaoNFCe &s = SituacoesNFCe()[i];
        const bool sel = s.Letra == Filtro.Situacao;
        const QString fundo = sel ? s.Cor : clarear(s.Cor, 80);
        const QString borda = sel ? s.Cor : clarear(s.Cor, 55);
        const QString texto = sel ? corDoTexto(s.Cor) : s.Cor;
        // The selector must match the object name given to the card in MontarTela, otherwise the
        // rule applies to nothing.
        cartoes_[i]->setStyleSheet(QStringLiteral("#cartaoSit%1 { background: %2; border: 1px solid %3; border-radius: 6px; }").arg(i).arg(fundo, borda));
        numeros_[i]->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: bold; color: %1; background: transparent;").arg(texto));
        rotulos_[i]->setStyleSheet(QStringLiteral("font-size: 10px; color: %1; background: transparent;").arg(texto));
    }
}

// The cards are painted before the load because CarregarLista returns without painting when the
// period is invalid or the search is refused; the highlight then still matches the filter.
void TfrmNFCe::CartaoSituacaoClicado(int indice)
{
    const TSituacaoNFCe &s = SituacoesNFCe()[indice];
    Filtro.Situacao = s.Letra;
    TLog::Passo(QStringLiteral("Fiscal"), QStringLiteral("lista NFC-e"), QStringLiteral("situação ") + s.Rotulo);
    PintarCartoesSituacao();
    CarregarLista();
}

// Sorts by the clicked column and makes it the search column too, as the placeholder text shows.
// The guard accepts the eleven titled columns, so index 11 never reaches the title list.
void TfrmNFCe::ColunaClicada(int coluna)
{
    if (coluna < 0 || coluna > 10)
        return;
    // The new direction depends on the previous column, so it has to be worked out before Idx is
    // overwritten.
    Filtro.Ordem = OrdemAposClique(Filtro.Idx, Filtro.Ordem, coluna);
    Filtro.Idx = coluna;
    edPesquisa->setPlaceholderText(QStringLiteral("Pesquisar por ") + TitulosColunasLista()[coluna]);
    CarregarLista();
    // For the issue date the focus goes to the period fields, since a date is filtered there and
    // not typed in the search box.
    if (coluna == clEmissao)
        edPeriodoDe->setFocus();
    else
        edPesquisa->setFocus();
}

// Returns the current row, or -1 when there is none. The comparison with the list size covers the
// moment in a reload when the rows have been cleared but the view still holds its old index.
int TfrmNFCe::LinhaSelecionada() const
{
    const QModelIndex i = gradeNotas->currentIndex();
    return i.isValid() && i.row() < int(lista_.Linhas.size()) ? i.row() : -1;
}

void TfrmNFCe::SelecionarLinha(int i)
{
    // Down past the last row fetched brings the next page first.
    if (i == int(lista_.Linhas.size()))
        BuscarMais(kPagina);
    // Covers Up on the first row, which asks for -1, and Down on the last row when the cursor has
    // nothing more to give. In both cases the selection stays where it was.
    if (i < 0 || i >= int(lista_.Linhas.size()))
        return;
    gradeNotas->setCurrentIndex(modelo_->index(i, 0));
    // Needed when the row was already current, because no change signal is raised then. When the
    // row does change, the signal has already run LinhaMudou and this repeats it.
    LinhaMudou();
}

// Shows the details of the current receipt, or clears them when there is none. It is reached from
// the grid's selection signal, from SelecionarLinha and from an empty reload.
void TfrmNFCe::LinhaMudou()
{
    const int i = LinhaSelecionada();
    if (i < 0) {
        lbChave->clear();
        lbStatus->clear();
        lbTentativas->clear();
        lbUltima->clear();
        lbMensagem->setText(QStringLiteral(" "));
        itens_->setRowCount(0);
        return;
    }
    // A reference and not a copy: what CompletarLinha fills in stays in the list, where the other
    // actions find it.
    TLinhaNFCe &l = lista_.Linhas[i];
    try {
        CompletarLinha(d_.Conexao, l);
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // On failure the labels below still show whatever the row already holds.
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("linha da lista de NFC-e"), QString::fromUtf8(e.what()));
    }
    lbChave->setText(l.Chave);
    // The flag tells a receipt with no status from one whose status is zero; the first leaves the
    // label blank.
    lbStatus->setText(l.TemCStat ? QString::number(l.UltimoCStat) : QString());
    lbTentativas->setText(l.TemTentativas ? QString::number(l.Tentativas) : QString());
    lbUltima->setText(l.UltimaTentativa.isValid() ? l.UltimaTentativa.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString());
    const QString msg = l.UltimoXMotivo.trimmed();
    // The text is cut to the label's width, with 100 pixels as the least, so a label not yet laid
    // out still shows something. The full message goes into the hint.
    lbMensagem->setText(msg.isEmpty() ? QStringLiteral(" ") : fontMetrics().elidedText(msg, Qt::ElideRight, qMax(100, lbMensagem->width())));
    lbMensagem->setToolTip(msg);
    lbTotalNota->setText(moeda(l.Total));
    CarregarItens();
}

// Fills the items grid for the current receipt and adds up the line totals. The left joins keep an
// item in the list when its product or its size-and-colour record no longer exists.
void TfrmNFCe::CarregarItens()
{
    itens_->setRowCount(0);
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    db::Decimal total;
    try {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT D.ITEM, D.COD_BARRA, D.ID_PRODUTO, P.DESCRICAO, D.QTD, D.UNIDADE, D.PRECO, D.VALOR_ITEM, D.VDESCONTO, "
                              "D.TOTAL, G.TAMANHO, G.COR, P.MEDIDAS FROM NFCE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                              "LEFT JOIN PRODUTO_GRADE G ON G.CODIGO = D.FK_GRADE WHERE D.FKVENDA = :C ORDER BY D.ITEM"),
               {{QStringLiteral("C"), lista_.Linhas[i].Codigo}});
        while (q.next()) {
            QString descricao = q.field(3).asString();
            // Size and colour are joined and appended to the description. Size "M" and colour
            // "AZUL" turn "CAMISETA" into "CAMISETA - M AZUL". When both are blank, the product's
            // MEDIDAS text is appended instead, if there is any.
            QString grade = q.field(10).asString();
            if (!q.field(11).asString().trimmed().isEmpty())
                grade += QLatin1Char(' ') + q.field(11).asString().trimmed();
            grade = grade.trimmed();
            if (!grade.isEmpty())
                descricao += QStringLiteral(" - ") + grade;
            else if (!q.field(12).asString().trimmed().isEmpty())
                descricao += QStringLiteral(" - ") + q.field(12).asString().trimmed();
            QList<QStandardItem *> linha;
            linha << new QStandardItem(q.field(0).asString()) << new QStandardItem(q.field(1).asString())
                  << new QStandardItem(q.field(2).asString()) << new QStandardItem(descricao)
                  << new QStandardItem(q.field(4).asDecimal().toString()) << new QStandardItem(q.field(5).asString());
            // Price, item value, discount and total are consecutive fields in the query and the
            // last four grid columns, so the order in the SELECT must match the grid headers.
            for (int c : {6, 7, 8, 9}) {
                auto *it = new QStandardItem(moeda(q.field(c).asDecimal()));
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                linha << it;
            }
            total = total + q.field(9).asDecimal();
            itens_->appendRow(linha);
        }
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("itens da NFC-e"), QString::fromUtf8(e.what()));
    }
    lbTotalItens->setText(moeda(total));
}

// Loads the terminal settings and configures the fiscal component. Once ServicoNFCe has created
// the screen's own component, that one is configured; until then the call goes to the data
// module's ConfiguraNFe.
void TfrmNFCe::PrepararComponente()
{
    d_.AbreTerminal();
    if (componente_)
        dm_.ConfigurarComponenteNFCe(*componente_);
    else
        dm_.ConfiguraNFe(QStringLiteral("NFCe"));
}

// Builds the service on first use and keeps it. The component is created before PrepararComponente
// so that the configuration lands on it, and the service receives a raw pointer to it, so the
// component must live as long as the service.
TServiceNFCe &TfrmNFCe::ServicoNFCe()
{
    if (!servico_) {
        componente_ = std::make_unique<TComponenteNFCe>();
        // If this throws, servico_ remains empty, and the next call starts again with a new
        // component.
        PrepararComponente();
        servico_ = std::make_unique<TServiceNFCe>(d_.Conexao, componente_.get(), d_.idUsuario);
    }
    return *servico_;
}

TReenvioNFCe &TfrmNFCe::Reenvio()
{
    if (!reenvio_) {
        reenvio_ = std::make_unique<TReenvioNFCe>(d_, ServicoNFCe());
        // Lets the resend object refresh this screen, which means lista_ can be replaced while a
        // transmission is running.
        reenvio_->RecarregarLista = [this] { CarregarLista(); };
    }
    return *reenvio_;
}

// Returns the company's PDF folder, trimmed, or an empty text when nothing is configured.
QString TfrmNFCe::PastaPdf()
{
    const QVariant v = d_.Conexao.scalar(QStringLiteral("SELECT PATHPDF FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                         {{QStringLiteral("E"), d_.idEmpresa}});
    d_.Conexao.commit();
    return v.toString().trimmed();
}

// Sends the selected receipt, or the list when the user chooses so, and reloads afterwards. F5
// calls this directly, so the right and the button's enabled state are checked here; the disabled
// button also stops a second run from starting during the first.
void TfrmNFCe::Transmitir()
{
    if (!PodeEditar || !btTransmitir->isEnabled())
        return;
    const int i = LinhaSelecionada();
    if (i < 0 || !TAcoesNFCe::PodeTransmitir(lista_.Linhas[i].Situacao))
        return;
    btTransmitir->setEnabled(false);
    // Clears the choice to send all that an earlier run may have left on the kept resend object.
    Reenvio().Todos = false;
    try {
        BuscarMais(-1);   // "Enviar Todos" goes down to the last row of the list
        // The reload callback can clear lista_.Linhas in the middle of the run. Index i is still
        // right for the copy because BuscarMais only appends.
        const std::vector<TLinhaNFCe> linhas = lista_.Linhas;   // the loop keeps its own copy of the list
        acoes_->Transmitir(linhas, i);
    } catch (...) {
        btTransmitir->setEnabled(true);
        throw;
    }
    btTransmitir->setEnabled(true);
    CarregarLista();
    edPesquisa->setFocus();
    if (Filtro.Situacao == QLatin1Char('O'))
        ConferirNCMsNoIBPT();
}

// Looks for items whose NCM is not in the IBPT table and lists them in one warning, with a
// suggestion where the hook offers one. It works on the rows now in the items grid.
void TfrmNFCe::ConferirNCMsNoIBPT()
{
    QStringList linhas;
    for (int r = 0; r < itens_->rowCount(); ++r) {
        const int produto = itens_->item(r, 2)->text().toInt();
        const QString descricao = itens_->item(r, 3)->text();
        QString ncm = d_.Conexao.scalar(QStringLiteral("SELECT NCM FROM NFCE_DETALHE WHERE FKVENDA = :C AND ID_PRODUTO = :P"),
                                        {{QStringLiteral("C"), lista_.Linhas.empty() ? 0 : lista_.Linhas[qMax(0, LinhaSelecionada())].Codigo},
                                         {QStringLiteral("P"), produto}}).toString().trimmed();
        // A blank NCM is looked up as 333333, and that value is also what the log shows.
        if (ncm.isEmpty())
            ncm = QStringLiteral("333333");
        const bool temIbpt = d_.Conexao.scalar(QStringLiteral("SELECT 1 FROM IBPT WHERE CODIGO = :N"), {{QStringLiteral("N"), ncm}}).isValid();
        d_.Conexao.commit();
        if (temIbpt)
            continue;
        QString resumo;
        try {
            // The suggestion is optional, so a failure in the hook is swallowed and the item is
            // still listed.
            resumo = OnSugerirNCM ? OnSugerirNCM(descricao) : QString();
        } catch (...) {
            resumo.clear();
        }
        // The dialog line takes the first 45 characters of the description; the log entry takes 60
        // and also names the NCM.
        linhas << descricao.left(45) + (resumo.isEmpty() ? QStringLiteral("  ->  sem sugestão confiável") : QStringLiteral("  ->  sugestão ") + resumo);
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("Item com NCM fora da tabela IBPT"),
                    QStringLiteral("NCM ") + ncm + QStringLiteral(" - ") + descricao.left(60) + QStringLiteral(" - ") + resumo);
    }
    if (!linhas.isEmpty())
        TDialogo::Avisar(QStringLiteral("NCM fora da tabela IBPT"),
                         QStringLiteral("Estes itens têm NCM que não consta da tabela IBPT. A nota foi transmitida, mas o valor aproximado dos "
                                        "tributos deles sai zerado.\r\nCorrija no cadastro do produto ou em Estoque > Repasse NCM."),
                         linhas);
}

void TfrmNFCe::Cancelar()
{
    // F2 reaches this method without going through the button, so both the right and the enabled
    // state are tested here.
    if (!PodeEditar || !btCancelar->isEnabled())
        return;
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    btCancelar->setEnabled(false);
    acoes_->Cancelar(lista_.Linhas[i]);
    btCancelar->setEnabled(true);
    CarregarLista();
}

// Opens the void panel with the selected receipt's series and number as first values.
// MostrarNumerosAInutilizar(true) then replaces them with the first number that has no receipt, if
// there is one, so it must run after the defaults are set.
void TfrmNFCe::AbrirInutilizacao()
{
    if (!PodeEditar)
        return;
    PrepararComponente();
    const int i = LinhaSelecionada();
    edAno->setText(QString::number(QDate::currentDate().year()));
    edModelo->setText(QStringLiteral("65"));
    edSerie->setText(i >= 0 ? lista_.Linhas[i].Serie : QString());
    edInicial->setText(i >= 0 ? QString::number(lista_.Linhas[i].Numero) : QString());
    edFinal->setText(edInicial->text());
    edJustificativa->setText(QStringLiteral("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO"));
    MostrarNumerosAInutilizar(true);
    // Centres the panel on the form: in a window 1200 pixels wide, its 590 pixels start at 305.
    pnInutilizar->move((width() - pnInutilizar->width()) / 2, (height() - pnInutilizar->height()) / 2);
    pnInutilizar->show();
    pnInutilizar->raise();
    edSerie->setFocus();
}

// Reads the range from the panel and asks for it to be voided. On failure the panel comes back
// with the typed values, so the user can correct them. On success it comes back with the list of
// remaining numbers refreshed. The receipts are reloaded either way.
void TfrmNFCe::EnviarInutilizacao()
{
    if (!pnInutilizar->isVisible())
        return;
    TFaixaInutilizacao f;
    f.Ano = edAno->text();
    f.Modelo = edModelo->text();
    f.Serie = edSerie->text().trimmed();
    // An empty or unreadable number becomes 0.
    f.Inicial = edInicial->text().toInt();
    f.Final = edFinal->text().toInt();
    f.Justificativa = edJustificativa->text();
    pnInutilizar->hide();
    try {
        acoes_->Inutilizar(f);
    } catch (const std::exception &e) {
        pnInutilizar->show();
        pnInutilizar->raise();
        CarregarLista();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    // With false, the list of numbers is renewed while the series and range just sent stay in the
    // fields.
    MostrarNumerosAInutilizar(false);
    pnInutilizar->show();
    pnInutilizar->raise();
    CarregarLista();
}

// The numbers left without a receipt are listed on the panel; with preencher the range starts
// on the first of them.
void TfrmNFCe::MostrarNumerosAInutilizar(bool preencher)
{
    std::vector<std::pair<QString, int>> numeros;
    try {
        numeros = acoes_->NumerosAInutilizar();
    } catch (const std::exception &e) {
        // A failure leaves the list empty, which hides the red label; the panel can still be
        // filled in by hand.
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("numeros a inutilizar"), QString::fromUtf8(e.what()));
    }
    lbAInutilizar->setText(nfce::TAcoesNFCe::TextoNumerosAInutilizar(numeros));
    lbAInutilizar->setVisible(!numeros.empty());
    if (preencher && !numeros.empty()) {
        // Each pair holds a series and a number. With ("1", 105) in front, the panel proposes
        // series 1 from 105 to 105, a range of one number that the user may widen.
        edSerie->setText(numeros.front().first);
        edInicial->setText(QString::number(numeros.front().second));
        edFinal->setText(edInicial->text());
    }
}

// Asks for the result of receipts that got no answer, starting at the selected row or at the first
// one when none is selected. The remaining pages are loaded beforehand, and the work runs on a
// copy of the list.
void TfrmNFCe::Recuperar()
{
    if (!PodeEditar || !btRecuperar->isEnabled())
        return;
    dm_.ConfiguraNFe(QStringLiteral("NFCe"));
    if (lista_.Linhas.empty())
        return;
    btRecuperar->setEnabled(false);
    try {
        BuscarMais(-1);
        const std::vector<TLinhaNFCe> linhas = lista_.Linhas;
        acoes_->Recuperar(linhas, qMax(0, LinhaSelecionada()));
    } catch (const std::exception &e) {
        // The list is reloaded on failure too, since rows handled before the error may already
        // have changed.
        CarregarLista();
        btRecuperar->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    CarregarLista();
    btRecuperar->setEnabled(true);
}

// Shows the receipt on the screen from its stored XML. A blank XML and one that cannot be read
// give different messages, so the user can tell whether it is absent or damaged.
void TfrmNFCe::Visualizar()
{
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    const TLinhaNFCe &l = lista_.Linhas[i];
    const QString xml = XmlDaNota(d_.Conexao, l.Codigo);
    d_.Conexao.commit();
    if (xml.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O XML da NFC-e não está disponível."));
        return;
    }
    try {
        // In the program's own preview (no outside PDF viewer is needed).
        const auto danfe = DanfeDaNota(xml, l.Situacao == QLatin1String("C"), l.TribFed, l.TribEst, l.TribMun);
        // A null result means that the XML could not be turned into a receipt.
        if (!danfe) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O XML da NFC-e não pôde ser lido."));
            return;
        }
        // The hook, when set, replaces the built-in preview.
        if (OnVisualizarDanfe)
            OnVisualizarDanfe(*danfe, this);
        else
            dfe::VisualizarDanfe(*danfe, this);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao visualizar a NFC-e: ") + QString::fromUtf8(e.what()));
    }
}

// Prints the selected receipt from its stored XML. The button is disabled during the print and
// restored on both the normal and the error path, before any error is shown.
void TfrmNFCe::ImprimirNota()
{
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    const TLinhaNFCe &l = lista_.Linhas[i];
    btImprimir->setEnabled(false);
    try {
        const QString xml = XmlDaNota(d_.Conexao, l.Codigo);
        d_.Conexao.commit();
        d_.AbreTerminal();
        dm_.ImprimirNFe(xml, l.Situacao, QStringLiteral("NFCe"), l.TribFed, l.TribMun, l.TribEst);
    } catch (const std::exception &e) {
        btImprimir->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btImprimir->setEnabled(true);
}

// Prepares recipient, subject, message and attachments for the selected receipt and passes them to
// the e-mail form. All fields are set before exec, which returns when the form is closed.
void TfrmNFCe::Email()
{
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    const TLinhaNFCe &l = lista_.Linhas[i];
    try {
        const QString xml = XmlDaNota(d_.Conexao, l.Codigo);
        d_.Conexao.commit();
        dm_.ConfiguraNFe(QStringLiteral("NFCe"));
        const TEmailNFCe e = PrepararEmailNFCe(PastaPdf(), l, xml);
        TFrmEmail form(d_, this);
        form.vNumero = l.Numero;
        form.vNome = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}}).toString();
        d_.Conexao.commit();
        form.vTipo = QStringLiteral("NFCE");
        form.eNotaFiscal = true;
        form.AnexaArquivo = false;
        form.edtEmail->setText(e.Para);
        form.EdtAssunto->setText(e.Assunto);
        form.edtMensagem->setText(e.Mensagem);
        for (const QString &a : e.Anexos)
            form.AdicionarAnexo(a);
        form.exec();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

// Creates the PDF of the receipt and passes it to the WhatsApp dialog with the customer's number.
// It ends without a message when there is no selection, no XML or no PDF file.
void TfrmNFCe::WhatsApp()
{
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    const TLinhaNFCe &l = lista_.Linhas[i];
    const QString xml = XmlDaNota(d_.Conexao, l.Codigo);
    d_.Conexao.commit();
    if (xml.trimmed().isEmpty())
        return;
    try {
        const QString pdf = PdfDaNota(PastaPdf(), xml, l.Situacao == QLatin1String("C"), l.TribFed, l.TribEst, l.TribMun);
        // A returned path does not prove that the file was written, so its existence is checked as
        // well.
        if (pdf.isEmpty() || !QFile::exists(pdf))
            return;
        const QString empresa = d_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"),
                                                  {{QStringLiteral("E"), d_.idEmpresa}}).toString();
        d_.Conexao.commit();
        TWhatsApp::PerguntarEEnviar(QStringLiteral("Enviar NFC-e por WhatsApp"), l.Whatsapp, MensagemWhatsAppNFCe(l.Numero), pdf,
                                    QStringLiteral("NFCE"), l.Razao, empresa);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

// Lists the receipts in the period whose total differs from the sum of their items and, if the
// user agrees, rebuilds the items from each XML. The report and the month close call it first, so
// their figures come after the correction.
void TfrmNFCe::CorrigirDivergentesSePedido()
{
    const std::vector<TNotaDivergente> div = NotasDivergentes(d_.Conexao, d_.idEmpresa, Filtro.De, Filtro.Ate);
    if (div.empty())
        return;
    QStringList linhas;
    for (const auto &n : div)
        linhas << QStringLiteral("NFC-e %1: total %2, itens %3").arg(n.Numero).arg(moeda(n.Total), moeda(n.SomaItens));
    // Without the edit right the differences are just listed, and the caller carries on.
    if (!PodeEditar) {
        TDialogo::Avisar(QStringLiteral("Total divergente"),
                         QStringLiteral("Estas NFC-e têm o total diferente da soma dos itens. Peça a quem pode editar notas para regravá-las."),
                         linhas);
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Total divergente"),
                             QStringLiteral("Estas NFC-e têm o total diferente da soma dos itens. Regravar os itens a partir do XML de cada uma?"),
                             linhas))
        return;
    // Each receipt is rewritten in a step of its own: a stop request (SIGTERM) is seen between two.
    const parada::TTrabalhoLongo emAndamento;
    for (const auto &n : div) {
        // A stop request leaves the loop here as TParadaPedida, which both callers catch apart
        // from ordinary errors. Receipts already rewritten stay so.
        parada::Conferir();
        const QString xml = XmlDaNota(d_.Conexao, n.Codigo);
        d_.Conexao.commit();
        Reenvio().ReimportarXMLNaNota(n.Codigo, xml);
    }
}

// Corrects differing totals if asked, then builds the report for the filtered situation and
// period. The wait cursor is restored on each path before a window opens, because override cursors
// stack and one left behind would stay on the whole program.
void TfrmNFCe::RelatorioDaLista()
{
    btRelatorio->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        CorrigirDivergentesSePedido();
        int linhas = 0;
        QString arquivo;
        MontarRelatorioLista(d_.Conexao, Filtro.Situacao, d_.idEmpresa, Filtro.De, Filtro.Ate, linhas, &arquivo);
        QApplication::restoreOverrideCursor();
        btRelatorio->setEnabled(true);
        // A count of zero means there is nothing to show, so the viewer is not opened.
        if (linhas > 0)
            TfrmVisualizadorHtml::Exibir(arquivo, QStringLiteral("Lista de NFC-e"), nullptr, QString(), QString());
        else
            TDialogo::Avisar(QStringLiteral("Nada para imprimir"),
                             QStringLiteral("Nenhuma nota nesta situação no período. Troque o filtro da tela e tente de novo."));
    } catch (const parada::TParadaPedida &) {
        QApplication::restoreOverrideCursor();
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("relatorio interrompido"), QStringLiteral("o programa está sendo encerrado"));
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        btRelatorio->setEnabled(true);
        TGanchoErro::AoFalhar(this, e);
    }
}

// Prepares and opens the month-close panel; the files are produced later by GerarFechamento.
// Differing totals are offered for correction and then checked again, and any that remain stop the
// close.
void TfrmNFCe::FecharMes()
{
    try {
        d_.AbreTerminal();
        CorrigirDivergentesSePedido();
        dm_.ConfiguraNFe(QStringLiteral("NFCe"));
        // The second check is needed because the user may have declined the correction, may lack
        // the right, or the rewrite may not have solved the difference.
        const std::vector<int> div = NotasComTotalDivergente(d_.Conexao, d_.idEmpresa, Filtro.De, Filtro.Ate);
        if (!div.empty()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), TextoNotasDivergentes(div));
            return;
        }
        if (LinhaSelecionada() < 0)
            return;
        fechamento_->LerConfiguracao();
        // The period is set before Arquivos is asked for the names that go into the panel.
        fechamento_->De = Filtro.De;
        fechamento_->Ate = Filtro.Ate;
        cbContador->clear();
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT EMAIL FROM CONTADOR WHERE EMAIL IS NOT NULL ORDER BY EMAIL"));
        while (q.next())
            cbContador->addItem(q.field(0).asString());
        q.close();
        const QString emailContador = d_.Conexao.scalar(QStringLiteral("SELECT EMAIL_CONTADOR FROM EMPRESA WHERE CODIGO = :E"),
                                                        {{QStringLiteral("E"), d_.idEmpresa}}).toString();
        d_.Conexao.commit();
        // In an editable box this sets the text even if the address is not among the accountants
        // loaded above.
        cbContador->setCurrentText(emailContador);
        const TArquivosFechamento a = fechamento_->Arquivos();
        edArquivo->setText(a.Zip);
        edCaminho->setText(a.PastaXml);
        progresso_->setValue(0);
        pnFechamento->move((width() - pnFechamento->width()) / 2, (height() - pnFechamento->height()) / 2);
        pnFechamento->show();
        pnFechamento->raise();
    } catch (const parada::TParadaPedida &) {
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("fechamento do mês interrompido"), QStringLiteral("o programa está sendo encerrado"));
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

// Checks the period and produces the month's files, with progress shown on the panel. The period
// is copied from the filter again because it may have changed since the panel was opened.
void TfrmNFCe::GerarFechamento()
{
    fechamento_->De = Filtro.De;
    fechamento_->Ate = Filtro.Ate;
    fechamento_->Progresso = [this](int feitas, int total) {
        progresso_->setRange(0, total);
        progresso_->setValue(feitas);
        // Lets the bar repaint during the run. User input is held back, so a click cannot start
        // another action halfway through.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    if (OnGerarListaDeNFCe)
        fechamento_->OnGerarPdfDaListaTemplate = [this](const QString &pdf) { OnGerarListaDeNFCe(pdf, d_.idEmpresa, Filtro.De, Filtro.Ate); };
    // The close covers a single month, so a longer period is refused before anything is written.
    if (!PeriodoDeUmMes(Filtro.De, Filtro.Ate)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Período Inválido"));
        return;
    }
    // Receipts still pending in the period block the close, since their final state is not yet
    // settled.
    if (TemNotasPendentesNoPeriodo(d_.Conexao, d_.idEmpresa, Filtro.De, Filtro.Ate)) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Existem NFC-E com DUPLICIDADE, GRAVADO E/OU OFFLINE!\r\nNão é possível continuar!"));
        return;
    }
    try {
        fechamento_->Gerar();
    } catch (const parada::TParadaPedida &) {
        // The program is ending (SIGTERM): nothing to show, the event loop ends it.
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("fechamento do mês interrompido"), QStringLiteral("o programa está sendo encerrado"));
        return;
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Compactação concluída!"));
    // The close itself has succeeded at this point; this second message lists what still awaits
    // confirmation.
    if (!fechamento_->AguardandoConfirmacao.empty())
        TDialogo::Avisar(QStringLiteral("Atenção"), TextoImportacoesPendentes(fechamento_->AguardandoConfirmacao));
}

// Mails the closed month to the address in the box. The zip named on the panel must already exist,
// so Gerar has to be run first.
void TfrmNFCe::EnviarEmailFechamento()
{
    const QString email = cbContador->currentText().trimmed();
    if (email.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe E-mail do Contador!"));
        return;
    }
    if (!QFile::exists(edArquivo->text())) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Arquivo não existe"));
        return;
    }
    try {
        progresso_->setValue(1);
        // The list's PDF is made before the message is sent; an error here stops the sending.
        fechamento_->GerarPdfDaLista();
        fechamento_->EnviarEmailContador(email);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("E-mail Enviado Com Sucesso!"));
}

// Opens a modal window with the receipt's technical text, the state of the resend queue and
// today's counts. The window and its timer live on this function's stack, and the lambdas capture
// locals by reference, which holds because exec does not return until the window closes.
void TfrmNFCe::DetalhesTecnicos()
{
    const int i = LinhaSelecionada();
    if (i < 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione uma NFCe no grid antes."));
        return;
    }
    // A copy, so the text and title do not depend on a list that may be reloaded.
    const TLinhaNFCe l = lista_.Linhas[i];
    const QString texto = TextoTecnico(d_.Conexao, l);
    const bool ligada = LerFilaLigada(d_.Conexao);
    TLog::Passo(QStringLiteral("Fiscal"), QStringLiteral("detalhes técnicos"), QStringLiteral("chave ") + l.Chave);

    QDialog janela(window());
    janela.setObjectName(QStringLiteral("frmDetalhesNFCe"));
    janela.setWindowTitle(QStringLiteral("Detalhes técnicos  ·  Chave ") + l.Chave.left(20) + QStringLiteral("..."));
    janela.setMinimumSize(780, 520);
    janela.resize(900, 680);
    janela.setStyleSheet(QStringLiteral("#frmDetalhesNFCe { background: #F4F6F9; }"));
    auto *v = new QVBoxLayout(&janela);
    auto *cab = new QLabel(QStringLiteral("<b>Detalhes técnicos</b><br>Retorno da Sefaz, fila de retransmissão e histórico completo desta nota"), &janela);
    v->addWidget(cab);
    auto *banda = new QHBoxLayout;
    auto *fila = new QFrame(&janela);
    auto *vf = new QVBoxLayout(fila);
    vf->addWidget(new QLabel(QStringLiteral("<b>Fila de retransmissão automática</b>"), fila));
    auto *ck = new QCheckBox(QStringLiteral("Habilitar retransmissão em segundo plano"), fila);
    // Set before toggled is connected, so showing the stored state does not write it back.
    ck->setChecked(ligada);
    vf->addWidget(ck);
    vf->addWidget(new QLabel(QStringLiteral("O sistema confere a fila a cada 5 minutos."), fila));
    auto *lbUltimaVarredura = new QLabel(QStringLiteral("Última varredura: --"), fila);
    auto *lbProxima = new QLabel(QStringLiteral("Próxima varredura: --"), fila);
    vf->addWidget(lbUltimaVarredura);
    vf->addWidget(lbProxima);
    banda->addWidget(fila, 1);
    auto *hoje = new QFrame(&janela);
    hoje->setFixedWidth(316);
    auto *gh = new QGridLayout(hoje);
    gh->addWidget(new QLabel(QStringLiteral("<b>Movimento de hoje</b>"), hoje), 0, 0, 1, 3);
    // The order of these three entries is also the order of the cards and of the array n in
    // atualizar.
    const struct { QChar letra; const char *rotulo; QString dica; } dia[] = {
        {QLatin1Char('T'), "AUTORIZADAS", QStringLiteral("Autorizadas pela Sefaz hoje")},
        {QLatin1Char('O'), "CONTINGÊNCIA", QStringLiteral("Emitidas off-line hoje, esperando retransmissão")},
        {QLatin1Char('R'), "REJEITADAS", QStringLiteral("Recusadas pela Sefaz hoje: exigem ação")}};
    std::array<QLabel *, 3> cartoesDia{};
    for (int k = 0; k < 3; ++k) {
        cartoesDia[k] = new QLabel(QStringLiteral("-\n") + QString::fromUtf8(dia[k].rotulo), hoje);
        cartoesDia[k]->setAlignment(Qt::AlignCenter);
        cartoesDia[k]->setFixedSize(92, 42);
        cartoesDia[k]->setToolTip(dia[k].dica);
        gh->addWidget(cartoesDia[k], 1, k);
    }
    banda->addWidget(hoje);
    v->addLayout(banda);
    auto *memo = new QPlainTextEdit(&janela);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setFont(QFont(QStringLiteral("Consolas"), 10));
    memo->setPlainText(texto);
    v->addWidget(memo, 1);
    auto *rodape = new QHBoxLayout;
    auto *btVarrer = new QPushButton(QStringLiteral("Forçar varredura agora"), &janela);
    btVarrer->setToolTip(QStringLiteral("Roda a varredura da fila agora, sem esperar os 5 minutos"));
    auto *btSair = new QPushButton(QStringLiteral("ESC · Fechar"), &janela);
    btSair->setToolTip(QStringLiteral("Fecha os detalhes técnicos"));
    rodape->addWidget(btVarrer);
    rodape->addStretch();
    rodape->addWidget(btSair);
    v->addLayout(rodape);

    // Refreshes the cards and the sweep times. It runs once at opening, then on each timer tick
    // and after a forced sweep. An error while counting is logged and the times are still updated.
    auto atualizar = [&, this] {
        try {
            int pendentes = 0, contingencia = 0, rejeitadas = 0, autorizadas = 0;
            ServicoNFCe().ContarResumo(pendentes, contingencia, rejeitadas, autorizadas);
            // ContarResumo returns its counts in another order, so they are rearranged here to
            // match the cards.
            const int n[3] = {autorizadas, contingencia, rejeitadas};
            for (int k = 0; k < 3; ++k) {
                const QString cor = CorDaSituacao(dia[k].letra);
                // The authorised card is never highlighted. With counts 12, 0 and 3, the first two
                // stay pale and the rejected one takes its solid colour.
                const bool destaque = k > 0 && n[k] > 0;
                cartoesDia[k]->setText(QString::number(n[k]) + QLatin1Char('\n') + QString::fromUtf8(dia[k].rotulo));
                cartoesDia[k]->setStyleSheet(destaque ? QStringLiteral("background: %1; color: %2; border-radius: 6px;").arg(cor, corDoTexto(cor))
                                                      : QStringLiteral("background: %1; color: %2; border-radius: 6px;").arg(clarear(cor, 80), cor));
            }
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("detalhes técnicos"), QStringLiteral("contagem do dia: ") + QString::fromUtf8(e.what()));
        }
        QString u, p;
        TextosVarredura(UltimaVarredura(d_.Conexao), QDateTime::currentDateTime(), u, p);
        lbUltimaVarredura->setText(QStringLiteral("Última varredura: ") + u);
        lbProxima->setText(QStringLiteral("Próxima varredura: ") + p);
    };
    // The option is stored as soon as the box changes, with no separate save step.
    connect(ck, &QCheckBox::toggled, &janela, [this](bool on) {
        try {
            GravarFilaLigada(d_.Conexao, on);
        } catch (const std::exception &e) {
            d_.Conexao.rollback();
            TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("fila de retransmissão"), QString::fromUtf8(e.what()));
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível gravar a opção da fila. Tente de novo; persistindo, avise o "
                                                                   "suporte.\r\n\r\n") + QString::fromUtf8(e.what()));
        }
    });
    connect(btVarrer, &QPushButton::clicked, &janela, [&, this] {
        if (!OnForcarVarredura) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A fila de retransmissão ainda não foi ligada. Feche e abra o sistema para "
                                                                       "ela começar a rodar."));
            return;
        }
        btVarrer->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets the disabled button and the wait cursor appear before the sweep occupies the
        // thread.
        QApplication::processEvents();
        TLog::Passo(QStringLiteral("Fiscal"), QStringLiteral("detalhes técnicos"), QStringLiteral("varredura forçada pelo operador"));
        try {
            OnForcarVarredura();
        } catch (const std::exception &e) {
            QApplication::restoreOverrideCursor();
            btVarrer->setEnabled(true);
            TGanchoErro::AoFalhar(this, e);
            return;
        }
        // The cards are refreshed before the success message because that message sends the user
        // to them.
        atualizar();
        QApplication::restoreOverrideCursor();
        btVarrer->setEnabled(true);
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Varredura concluída. O resultado está nos cartões de Movimento de hoje."));
    });
    connect(btSair, &QPushButton::clicked, &janela, &QDialog::reject);
    // Declared after janela so that it is destroyed first. In the opposite order the window, as
    // its parent, would try to delete an object that lives on the stack.
    QTimer timer(&janela);
    timer.setInterval(15000);
    connect(&timer, &QTimer::timeout, &janela, atualizar);
    // The first tick comes after 15 seconds, so the first values are filled in by hand.
    atualizar();
    timer.start();
    janela.exec();
}

// Rebuilds the stored items of the selected receipt from its saved XML, then reads the grid again,
// even after an error, so it shows what the database really holds.
void TfrmNFCe::RecuperarItens()
{
    const int i = LinhaSelecionada();
    if (i < 0)
        return;
    try {
        const QString xml = XmlDaNota(d_.Conexao, lista_.Linhas[i].Codigo);
        d_.Conexao.commit();
        Reenvio().ReimportarXMLNaNota(lista_.Linhas[i].Codigo, xml);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    CarregarItens();
}

// Runs the action of a key and returns true when the key must go no further. An open panel changes
// the meaning of the keys: Esc closes it and F2 sends the void request instead of cancelling a
// receipt. Ctrl+E is tested before that and works in both situations.
bool TfrmNFCe::TeclaDeFuncao(int tecla, Qt::KeyboardModifiers mods)
{
    if (tecla == Qt::Key_E && (mods & Qt::ControlModifier)) {
        WhatsApp();
        return true;
    }
    const bool painel = pnInutilizar->isVisible() || pnFechamento->isVisible();
    if (painel) {
        if (tecla == Qt::Key_Escape) {
            pnInutilizar->hide();
            pnFechamento->hide();
            return true;
        }
        if (tecla == Qt::Key_F2 && pnInutilizar->isVisible()) {
            EnviarInutilizacao();
            return true;
        }
        // With a panel open, the other function keys are swallowed so they cannot act on the list
        // behind it. Ordinary keys return false and reach the field being typed in.
        return tecla >= Qt::Key_F1 && tecla <= Qt::Key_F12;
    }
    switch (tecla) {
    case Qt::Key_F2: Cancelar(); return true;
    case Qt::Key_F3: AbrirInutilizacao(); return true;
    case Qt::Key_F4: Recuperar(); return true;
    case Qt::Key_F5: Transmitir(); return true;
    // Goes through the button so that the menu opens beneath it and a disabled button ignores the
    // key.
    case Qt::Key_F6: btImprimir->Click(); return true;
    case Qt::Key_F7: RelatorioDaLista(); return true;
    case Qt::Key_F8: Email(); return true;
    case Qt::Key_F10: edPesquisa->setFocus(); return true;
    case Qt::Key_F11: FecharMes(); return true;
    case Qt::Key_F12: edPeriodoDe->setFocus(); return true;
    case Qt::Key_Escape: btFechar->Click(); return true;
    default: return false;
    }
}

// Installed on the application as well as on some widgets, so it sees events meant for other
// windows and must narrow them down itself. It cuts the subtitle to fit, takes the function keys
// and the arrows of the search field, and turns mouse releases on the cards into filter changes.
bool TfrmNFCe::eventFilter(QObject *o, QEvent *e)
{
    if (o == lbSubtitulo && e->type() == QEvent::Resize) {
        // The full subtitle is taken from the hint, because the label may hold a text already cut
        // by an earlier resize.
        const QString texto = lbSubtitulo->fontMetrics().elidedText(lbSubtitulo->toolTip(), Qt::ElideRight, lbSubtitulo->width());
        // Setting the text just when it differs avoids needless layout work during a resize.
        if (texto != lbSubtitulo->text())
            lbSubtitulo->setText(texto);
    }
    if (e->type() == QEvent::KeyPress && isVisible() && isActiveWindow()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Keys count when they are aimed at this form or one of its children and no modal window
        // is open; otherwise F2 pressed in a dialog could cancel a receipt behind it.
        if (w && (w == this || isAncestorOf(w)) && !QApplication::activeModalWidget()) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (o == edPesquisa && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
                // The focus stays in the search field while the arrows move through the list. With
                // no row selected, Down goes from -1 to row 0, and Up asks for -2, which
                // SelecionarLinha ignores.
                SelecionarLinha(LinhaSelecionada() + (k->key() == Qt::Key_Up ? -1 : 1));
                return true;
            }
            if (TeclaDeFuncao(k->key(), k->modifiers()))
                return true;
        }
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 8; ++i)
            if (o == cartoes_[i] || o == numeros_[i] || o == rotulos_[i]) {
                CartaoSituacaoClicado(i);
                // Stops the event, so the filters installed on the card and its labels do not
                // handle the same click again.
                return true;
            }
    }
    return QWidget::eventFilter(o, e);
}

// Handles a key that reached the form without being taken by eventFilter; one with no action here
// goes on to the base class.
void TfrmNFCe::keyPressEvent(QKeyEvent *e)
{
    if (!TeclaDeFuncao(e->key(), e->modifiers()))
        QWidget::keyPressEvent(e);
}

/*
 * Shows the issued NFS-e in a filtered grid and runs the actions on the selected one: query,
 * cancel, delete, open link or XML, print and send. The constructor builds the widgets, applies
 * the rights and sets the period; the first show does the first load. CarregarLista turns search,
 * dates and tab into one filter that feeds both the grid and the totals. Actions read the current
 * row through Campo and Texto and reach the service through op_, with some database reads and
 * writes made directly. Footer buttons and function keys end in the same methods, the keys by way
 * of an application-wide event filter. Actions that change a record reload the list afterwards, so
 * they keep the record's code in a local variable if they want to select it again.
 */
#include "services/nfse/ui/FrmConsNFSe.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "core/reports/RelatorioHtml.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "platform/db/QueryModel.h"
#include "services/nfse/DmNFSe.h"
#include "services/orders/OSController.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridDesenho.h"
#include "ui/shell/GridElastico.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

using db::Decimal;

// Hook tested by abrirUrl: when it holds a function, that function gets the URL in place of the
// desktop's own handler. Being static, it applies to every instance of the screen.
std::function<bool(const QUrl &)> TfrmConsNFSe::OnAbrirUrl;
// Takes the place of TfrmVisualizadorHtml::Exibir in DanfseHtml. The arguments are the HTML file,
// the title, the callback that prints the 80 mm version, the mobile number and the client.
std::function<void(const QString &, const QString &, std::function<void()>, const QString &, const QString &)> TfrmConsNFSe::OnExibirHtml;
// Takes the place of TfrmVisualizadorHtml::GerarPdf when sending by WhatsApp. It must return true
// and fill the third argument with the PDF path, or return false with the reason in the fourth.
std::function<bool(const QString &, const QString &, QString &, QString &)> TfrmConsNFSe::OnGerarPdfHtml;
// Takes the place of TWhatsApp::PerguntarEEnviar. The order is title, phone, message, attachment,
// the "NFSE" tag, client and company; all are plain strings, so a swapped pair would still
// compile.
std::function<bool(const QString &, const QString &, const QString &, const QString &, const QString &, const QString &, const QString &)>
    TfrmConsNFSe::OnEnviarZap;

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString LOG = QStringLiteral("NFSe");

// Carries the screen's operations over to TDmNFSe one to one, which lets the screen depend on the
// TOperacoesNFSe interface alone. It keeps a reference, not a copy, so the TDmNFSe must outlive
// the object.
class TOperacoesDm : public TOperacoesNFSe {
public:
    explicit TOperacoesDm(TDmNFSe &dm) : dm_(dm) {}
    bool Hidratar(int c, QString &m) override { return dm_.HidratarNotaOficial(c, m, true); }
    QString GarantirChaveNacional(int c) override { return dm_.GarantirChaveNacional(c); }
    bool Cancelar(const QString &n, const QString &v, const QString &s, int r, double valor, const QDateTime &e, const QString &k, const QString &mot,
                  QString &m) override
    {
        return dm_.CancelarNota(n, v, s, r, valor, e, k, mot, m);
    }
    bool Excluir(int c, QString &m) override { return dm_.ExcluirRegistroNFSe(c, m); }
    bool GerarPDF(int c, QString &a, QString &m) override { return dm_.GerarPDF(c, a, m); }
    QString RaizNFSe() override { return dm_.RaizNFSe(); }
    bool Homologacao() override { return dm_.AmbienteHomologacao(); }

private:
    TDmNFSe &dm_;
};

// A button disabled while its action runs, enabled again however the action ends.
struct Desabilitado {
    // The constructor and the destructor both accept a null button. The destructor enables the
    // button without looking at its earlier state, so the guard suits buttons that were enabled
    // when the action began.
    TBotaoBS *b;
    explicit Desabilitado(TBotaoBS *botao) : b(botao)
    {
        if (b)
            b->setEnabled(false);
    }
    ~Desabilitado()
    {
        if (b)
            b->setEnabled(true);
    }
};

// Builds a label owned by pai, with its colour set through the palette and a translucent
// background so that the panel behind it shows through. It is placed by the caller, either by
// geometry or by a layout.
QLabel *rotulo(QWidget *pai, const QString &texto, const QFont &fonte, TCor cor)
{
    auto *l = new QLabel(texto, pai);
    l->setFont(fonte);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// Bridges the hex text that CorSituacao returns and the TCor that the panels and the pill painter
// take.
TCor corDe(const QString &hex) { return DeQColor(QColor(hex)); }

struct TCartaoSituacao {
    const char *nome, *legenda, *dica;
};
// Left to right; the index + 1 is the state letter and the tab.
const TCartaoSituacao kCartoes[4] = {{"pnlPendentes", "PENDENTES", "Mostra só as NFS-e pendentes"},
                                     {"pnlAutorizadas", "AUTORIZADAS", "Mostra só as NFS-e autorizadas"},
                                     {"pnlCanceladas", "CANCELADAS", "Mostra só as NFS-e canceladas"},
                                     {"pnlComErro", "COM ERRO", "Mostra só as NFS-e com erro"}};

// Rounds to two places before formatting; used for the amounts in the totals bar.
QString dinheiro(const Decimal &v) { return QStringLiteral("R$ ") + v.rounded(2).toBrazilian(2); }

bool abrirUrl(const QUrl &u)
{
    if (TfrmConsNFSe::OnAbrirUrl)
        return TfrmConsNFSe::OnAbrirUrl(u);
    return QDesktopServices::openUrl(u);
}

} // namespace

// The caller owns the returned object and must keep dm alive for as long as the screen that
// receives it.
std::unique_ptr<TOperacoesNFSe> OperacoesDoServico(TDmNFSe &dm) { return std::make_unique<TOperacoesDm>(dm); }

// Order matters: MontarTela creates the buttons that AplicarDireitos shows or hides and the date
// fields filled after it. Nothing is queried for the list yet; that waits for showEvent.
TfrmConsNFSe::TfrmConsNFSe(TDados &dados, std::unique_ptr<TOperacoesNFSe> operacoes, QWidget *parent)
    : QWidget(parent), d_(dados), op_(std::move(operacoes))
{
    setObjectName(QStringLiteral("TfrmConsNFSe"));
    setWindowTitle(QStringLiteral("NFS-e Emitidas"));
    // Closing destroys the screen, so a pointer kept by the code that opened it is no longer valid
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    MontarTela();
    AplicarDireitos();
    const QDate hoje = QDate::currentDate();
    // The starting period runs from the first day of the current month to today: opened on the
    // 17th, it covers the 1st to the 17th.
    edtDataIni->SetData(QDate(hoje.year(), hoje.month(), 1));
    edtDataFim->SetData(hoje);
    // Installed on the application because key presses go to whichever child has the focus; this
    // way the shortcuts work from the grid, the search box or a button alike. The filter itself
    // has to sort out events of other windows.
    qApp->installEventFilter(this);
}

// Undoes the constructor's installation before the widgets that eventFilter reads are destroyed.
TfrmConsNFSe::~TfrmConsNFSe() { qApp->removeEventFilter(this); }

// Trims first, so "2 " still reads as AUTORIZADA. Whatever is not 2, 3 or 4, an empty value
// included, falls through to PENDENTE.
QString TfrmConsNFSe::RotuloSituacao(const QString &s)
{
    const QString t = s.trimmed();
    if (t == u"2")
        return QStringLiteral("AUTORIZADA");
    if (t == u"3")
        return QStringLiteral("CANCELADA");
    if (t == u"4")
        return QStringLiteral("ERRO");
    return QStringLiteral("PENDENTE");
}

// The header cards and the pills in the grid both take their colour from here, which keeps the two
// in step for the same state.
QString TfrmConsNFSe::CorSituacao(const QString &s) { return nfse::CorSituacaoNFSe(s.trimmed()); }

// Creates the widgets once, from top to bottom: header with cards, filter bar, grid, totals and
// footer. The filter bar's children and the cards have no layout; Redispor gives them their
// positions.
void TfrmConsNFSe::MontarTela()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(0xF4F6F9));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f = font();
    f.setFamily(QStringLiteral("Segoe UI"));
    setFont(f);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    FCabecalho = CriarCabecalhoBS(this, QStringLiteral("NFS-e Emitidas"),
                                  QStringLiteral("Consulta, cancelamento e DANFSE das notas de serviço emitidas pela O.S."));
    FCabecalho->setObjectName(QStringLiteral("pnlCabecalho"));
    for (int i = 0; i < 4; ++i) {
        // Card 0 gets letter "1" (pending) and card 3 gets "4" (error). Tab 0 is "Todas", so the
        // same number also selects the matching tab.
        const QString letra = QString::number(i + 1);
        const TCor cor = corDe(CorSituacao(letra));
        auto *cartao = new TPainelBS(FCabecalho);
        cartao->setObjectName(QString::fromLatin1(kCartoes[i].nome));
        cartao->PorRaio(6);
        cartao->PorCorFundo(cor);
        cartao->PorCorBorda(cor);
        cartao->resize(92, 42);
        cartao->setCursor(Qt::PointingHandCursor);
        cartao->setToolTip(QString::fromUtf8(kCartoes[i].dica));
        // The two labels below get the same property, because a mouse release is delivered to the
        // widget under the pointer, which is often a label and not the card. Without it on all
        // three, clicks on the number or the caption would be lost.
        cartao->setProperty("cartaoSituacao", i + 1);
        QLabel *n = rotulo(cartao, QStringLiteral("-"), FontePx(19, true), CorDoTextoSobre(cor));
        n->setGeometry(0, 3, 92, 23);
        n->setAlignment(Qt::AlignCenter);
        n->setProperty("cartaoSituacao", i + 1);
        n->setToolTip(cartao->toolTip());
        QLabel *l = rotulo(cartao, QString::fromUtf8(kCartoes[i].legenda), FontePx(10, true), CorDoTextoSobre(cor));
        l->setGeometry(0, 26, 92, 13);
        l->setAlignment(Qt::AlignCenter);
        l->setProperty("cartaoSituacao", i + 1);
        l->setToolTip(cartao->toolTip());
        // Both arrays are indexed by situation, 1 to 4, and not by the loop's 0 to 3.
        Cartoes[i + 1] = cartao;
        Numeros[i + 1] = n;
    }
    raiz->addWidget(FCabecalho);

    auto *margem = new QVBoxLayout;
    margem->setContentsMargins(16, 16, 16, 16);
    FCartao = new TPainelBS(this);
    FCartao->setObjectName(QStringLiteral("pnlCartao"));
    FCartao->ComoCartao(0xF4F6F9);
    auto *vc = new QVBoxLayout(FCartao);
    vc->setContentsMargins(1, 1, 1, 1);
    vc->setSpacing(0);

    // Filter bar: search, period, "Filtrar" and the tabs (placed by Redispor).
    FFiltros = new TPainelBS(FCartao);
    FFiltros->setObjectName(QStringLiteral("pnlFiltros"));
    FFiltros->setFixedHeight(46);
    FFiltros->PorCorFundo(0xF8F9F9);
    FFiltros->PorLinhaBase(true);
    rotulo(FFiltros, QStringLiteral("F3"), FontePt(9, true), 0x6C757D)->move(14, 15);
    edtBusca = new QLineEdit(FFiltros);
    edtBusca->setObjectName(QStringLiteral("edtBusca"));
    edtBusca->setFont(FontePt(10));
    {
        QPalette p = edtBusca->palette();
        p.setColor(QPalette::Text, QCor(0x212529));
        edtBusca->setPalette(p);
    }
    edtBusca->setPlaceholderText(QStringLiteral("Nome do cliente"));
    edtBusca->setMaxLength(100);
    edtBusca->setGeometry(40, 11, 200, 25);
    // ArredondarCampo may return null. FCaixaBusca is set just when there is a box, and Redispor
    // uses that to decide whether to move the box or the bare edit.
    if (TCaixaCampo *caixa = ArredondarCampo(edtBusca)) {
        FCaixaBusca = caixa;
        auto *lupa = new TBotaoIcone(caixa);
        lupa->setObjectName(QStringLiteral("btLupa"));
        lupa->PorGlifo(QString(QChar(0xE721)));
        lupa->resize(20, 20);
        lupa->setToolTip(QStringLiteral("Clique aqui (ou F3) para procurar pelo nome do cliente"));
        caixa->PorAcessorio(lupa, 28);
        connect(lupa, &TBotaoIcone::clicked, this, [this] { edtBusca->setFocus(); });
    }
    edtBusca->installEventFilter(this);
    FLblPeriodo = rotulo(FFiltros, QStringLiteral("Período"), FontePt(9), 0x6C757D);
    edtDataIni = new TCampoData(FFiltros);
    edtDataIni->setObjectName(QStringLiteral("edtDataIni"));
    edtDataIni->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    FLblAte = rotulo(FFiltros, QStringLiteral("até"), FontePt(9), 0x6C757D);
    edtDataFim = new TCampoData(FFiltros);
    edtDataFim->setObjectName(QStringLiteral("edtDataFim"));
    edtDataFim->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    FBtFiltrar = new TBotaoBS(FFiltros);
    FBtFiltrar->setObjectName(QStringLiteral("btnFiltrar"));
    FBtFiltrar->setText(QStringLiteral("Filtrar"));
    FBtFiltrar->PorEstilo(ebNeutro);
    FBtFiltrar->PorTom(tmCheio);
    FBtFiltrar->PorDica(QStringLiteral("Aplica o período e a busca"));
    connect(FBtFiltrar, &TBotaoBS::clicked, this, [this] { btnFiltrarClick(); });
    tabs = new TAbasBS(FFiltros);
    tabs->setObjectName(QStringLiteral("tabsSituacao"));
    for (const char *a : {"Todas", "Pendentes", "Autorizadas", "Canceladas", "Com erro"})
        tabs->Adicionar(QString::fromUtf8(a));
    tabs->PorEstilo(eaSublinha);
    tabs->PorCorRealce(0x0D6EFD);
    tabs->PorRecuo(0);
    tabs->setFixedHeight(40);
    // Redispor works out the left edge of the tabs from this width, so the width has to be settled
    // after the last tab is added.
    tabs->setFixedWidth(tabs->LarguraTotal());
    // Assigned after the tabs have been added, so adding them cannot reach CarregarLista while
    // qryNFSe does not exist yet.
    tabs->OnTrocar = [this](TAbasBS *) { CarregarLista(); };
    vc->addWidget(FFiltros);

    gridNFSe = new TGradeBS(FCartao);
    gridNFSe->setObjectName(QStringLiteral("gridNFSe"));
    gridNFSe->PorSomenteLeitura(true);
    gridNFSe->PorBotaoIncluir(false);
    gridNFSe->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridNFSe->setSelectionMode(QAbstractItemView::SingleSelection);
    gridNFSe->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridNFSe->setShowGrid(false);
    qryNFSe = new db::QueryModel(d_.Conexao, this);
    // Rows arrive in pages, so rowCount() is the number fetched so far and not the size of the
    // result. Localizar fetches further pages, and the totals are not summed from the model, for
    // this reason.
    qryNFSe->setPageSize(200);
    struct Col {
        const char *campo, *titulo;
        TAlinhamento alin;
    };
    // These keys must match kOrdem in OrdenarColunas: a column listed here but not there would be
    // hidden on the first load.
    const Col colunas[] = {{"FK_OS", "OS", taCentro},
                           {"SITUACAO", "Situação", taCentro},
                           {"NUMERO_RPS", "RPS", taCentro},
                           {"NUMERO_NFSE", "Nº NFS-e", taCentro},
                           {"DATA_EMISSAO", "Emissão", taEsquerda},
                           {"CLIENTE", "Cliente", taEsquerda},
                           {"COD_SERVICO_LC116", "LC 116", taCentro},
                           {"VALOR_SERVICOS", "Valor", taCentro},
                           {"VALOR_ISS", "ISS", taCentro},
                           {"MOTIVO", "Motivo / Erro", taEsquerda}};
    for (const Col &c : colunas) {
        TColunaBS *col = gridNFSe->Coluna(QString::fromLatin1(c.campo));
        col->PorTitulo(QString::fromUtf8(c.titulo));
        col->PorAlinhamento(c.alin);
        col->PorAlinhamentoTitulo(c.alin);
    }
    gridNFSe->Coluna(QStringLiteral("VALOR_SERVICOS"))->PorFormato(QStringLiteral("R$ #,##0.00"));
    gridNFSe->Coluna(QStringLiteral("VALOR_ISS"))->PorFormato(QStringLiteral("R$ #,##0.00"));
    // Draws the situation as a coloured pill. For other columns it returns without painting
    // anything.
    gridNFSe->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *col, QStyle::State st) {
        if (!col || col->Chave() != QLatin1String("SITUACAO"))
            return;
        // With no data the letter would be empty and RotuloSituacao would answer PENDENTE, so the
        // cell is just filled with the background to avoid a pill on an empty list.
        if (DataSetVazio(qryNFSe)) {
            p.fillRect(r, QCor(GR_FUNDO));
            return;
        }
        // A row counts as current through either the current index or the selected state, so the
        // background behind the pill matches the highlight of the rest of the row.
        const bool corrente = i.row() == gridNFSe->currentIndex().row() || (st & QStyle::State_Selected);
        // The background goes first; painted after the pill it would cover it.
        PintarFundoLista(p, gridNFSe, r, gridNFSe->ColunaDeDados(i.column()), i.row(), corrente, false);
        const QString letra = qryNFSe->value(i.row(), QStringLiteral("SITUACAO")).toString();
        PintarPastilhaNaCelula(p, r, RotuloSituacao(letra), corDe(CorSituacao(letra)));
    };
    gridNFSe->setModel(qryNFSe);
    gridNFSe->setContextMenuPolicy(Qt::CustomContextMenu);
    vc->addWidget(gridNFSe, 1);

    FTotais = new TPainelBS(FCartao);
    FTotais->setObjectName(QStringLiteral("pnlTotais"));
    FTotais->setFixedHeight(40);
    FTotais->PorCorFundo(clWhite);
    FTotais->PorLinhaTopo(true);
    auto *ht = new QHBoxLayout(FTotais);
    ht->setContentsMargins(14, 0, 14, 0);
    lblResumo = rotulo(FTotais, QString(), FontePx(12), 0x6C757D);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    ht->addWidget(lblResumo);
    ht->addStretch(1);
    FCapAut = rotulo(FTotais, QStringLiteral("AUTORIZADAS"), FontePt(11, true), 0x198754);
    ht->addWidget(FCapAut);
    lblTotAut = rotulo(FTotais, dinheiro(Decimal()), FontePt(11, true), 0x198754);
    lblTotAut->setObjectName(QStringLiteral("lblTotAut"));
    ht->addWidget(lblTotAut);
    ht->addSpacing(18);
    lblCapCanc = rotulo(FTotais, QStringLiteral("CANCELADAS"), FontePt(10, true), 0x6C757D);
    lblCapCanc->setObjectName(QStringLiteral("lblCapCanc"));
    ht->addWidget(lblCapCanc);
    lblTotCanc = rotulo(FTotais, dinheiro(Decimal()), FontePt(10, true), 0x6C757D);
    lblTotCanc->setObjectName(QStringLiteral("lblTotCanc"));
    ht->addWidget(lblTotCanc);
    // The cancelled total starts hidden; AtualizarTotais shows it when the amount is above zero.
    lblCapCanc->hide();
    lblTotCanc->hide();
    vc->addWidget(FTotais);
    margem->addWidget(FCartao);
    raiz->addLayout(margem, 1);

    FRodape = CriarRodapeBS(this);
    FRodape->setObjectName(QStringLiteral("pnlRodape"));
    // Creates one footer button with its name, group and glyph. The captions of several buttons
    // leave out the shortcut, which then appears in the hint; the keys themselves are bound in
    // TeclaDeFuncao and must be changed there too.
    auto botao = [&](const char *nome, const QString &legenda, const QString &dica, TEstiloBotao estilo, TTomBotao tom, int grupo, char16_t glifo,
                     std::function<void()> acao) {
        TBotaoBS *b = BotaoNoRodape(FRodape, legenda, dica, estilo, std::move(acao), tom);
        // The name is what Botao() searches for, so renaming a button breaks lookups by the old
        // name.
        b->setObjectName(QString::fromLatin1(nome));
        b->PorGrupo(grupo);
        b->PorGlifo(QString(QChar(glifo)));
        return b;
    };
    btConsultar = botao("btConsultar", QStringLiteral("F6 · Consultar"), QStringLiteral("Consulta a NFS-e na prefeitura e atualiza a situação"),
                        ebPrimario, tmCheio, 1, 0xE721, [this] { cxConsultarClick(); });
    QFont negrito = btConsultar->font();
    negrito.setBold(true);
    btConsultar->setFont(negrito);
    btCancelar = botao("btCancelar", QStringLiteral("Cancelar"), QStringLiteral("F4 · Cancelar -- cancela na prefeitura a NFS-e autorizada"),
                       ebAmarelo, tmCheio, 1, 0xE814, [this] { cxCancelarClick(); });
    btExcluirNfse = botao("btExcluirNfse", QStringLiteral("Excluir registro"),
                          QStringLiteral("Descarta o registro pendente ou com erro que a prefeitura nunca aceitou"), ebPerigo, tmCheio, 1, 0xE74D,
                          [this] { cxExcluirClick(); });
    btWhats = botao("btWhats", QStringLiteral("WhatsApp"), QStringLiteral("F10 · WhatsApp -- envia a DANFSE ao tomador"), ebSucesso, tmCheio, 2,
                    0xE8BD, [this] { cxWhatsNfseClick(); });
    btDanfse = botao("btDanfse", QStringLiteral("DANFSE"), QStringLiteral("F9 · DANFSE -- gera o PDF da NFS-e selecionada"), ebInfo, tmCheio, 2,
                     0xE749, [this] { cxPdfClick(); });
    btLink = botao("btLink", QStringLiteral("Abrir link"), QStringLiteral("F7 · Abrir link -- abre a NFS-e no site da prefeitura"), ebRoxo,
                   tmCheio, 2, 0xE71B, [this] { cxLinkClick(); });
    btXml = botao("btXml", QString(), QStringLiteral("F8 · Ver XML -- mostra o XML da NFS-e selecionada"), ebNeutro, tmClaro, 3, 0xE943,
                  [this] { cxXmlClick(); });
    btAtualizar = botao("btAtualizar", QString(), QStringLiteral("F5 · Atualizar -- recarrega a lista"), ebNeutro, tmClaro, 3, 0xE72C,
                        [this] { cxAtualizarClick(); });
    btSair = BotaoNoRodape(FRodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { cxFecharClick(); });
    btSair->setObjectName(QStringLiteral("btSair"));
    btSair->PorGrupo(9);
    btSair->PorGlifo(QString(QChar(0xF3B1)));
    raiz->addWidget(FRodape);
    IgualarBlocos(FRodape);
    CriarFocoSublinhado(this);
}

// Reads the user's rights for this screen and hides what needs the delete right. A database error
// does not stop the screen from opening: it is logged and Direitos goes back to its default value.
void TfrmConsNFSe::AplicarDireitos()
{
    try {
        Direitos = LerDireitosTela(d_, QStringLiteral("MnNFSeEmitidas"), objectName());
        // Ends the transaction used for the read, so it does not stay open while the screen is in
        // use.
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // A rollback that fails too is swallowed, so it cannot escape into the constructor or keep
        // the first error from being logged.
        try {
            d_.Conexao.rollback();
        } catch (...) {
        }
        Direitos = {};
        TLog::Erro(LOG, QStringLiteral("direitos da lista de NFS-e"), QString::fromUtf8(e.what()));
    }
    // Hiding is not enough to block the action, since F4 calls cxCancelarClick without going
    // through the button. That is why both click methods test Direitos.excluir again.
    btCancelar->setVisible(Direitos.excluir);
    btExcluirNfse->setVisible(Direitos.excluir);
    // Runs after both visibility changes, so the footer is arranged with the final set of buttons.
    ArrumarRodape(FRodape);
}

// Tabs at the right of the filter bar; the search box, dates and button from their left edge.
void TfrmConsNFSe::Redispor()
{
    const int larguraTabs = tabs->width();
    // T is the left edge of the tabs, 14 pixels from the right border, and so the limit for
    // everything else in the bar. A 1200-pixel bar with 400 pixels of tabs gives T = 786.
    const int T = FFiltros->width() - 14 - larguraTabs;
    tabs->move(T, (FFiltros->height() - tabs->height()) / 2);
    // 656 is 500 + 16 + 140: the fixed part of the labelled layout, the gap before the tabs and
    // the narrowest search box. Below it the two period labels are dropped to win 86 pixels.
    const bool comRotulos = T >= 656;
    // The filter button ends at W + 500 with labels and at W + 414 without, which is where the two
    // constants come from. For T = 786, 786 - 500 - 16 = 270 is cut to 240; for T = 655, without
    // labels, W = 225. If a position below changes, these constants and the 656 must follow.
    const int W = std::clamp(T - (comRotulos ? 500 : 414) - 16, 140, 240);
    // Bodies 7 below the top, 33 high with a 4-pixel focus margin round them.
    auto corpo = [](QWidget *w, int x, int largura) { w->setGeometry(x - 4, 7, largura + 8, 33); };
    // When the edit sits inside a rounded box, the box is what gets moved; its geometry uses the
    // same 4-pixel margin as corpo.
    if (FCaixaBusca)
        FCaixaBusca->setGeometry(40 - 4, 7, W + 8, 33);
    else
        corpo(edtBusca, 40, W);
    FLblPeriodo->setVisible(comRotulos);
    FLblAte->setVisible(comRotulos);
    if (comRotulos) {
        FLblPeriodo->move(W + 52, 15);
        corpo(edtDataIni, W + 108, 132);
        FLblAte->move(W + 248, 15);
        corpo(edtDataFim, W + 278, 132);
        corpo(FBtFiltrar, W + 422, 78);
    } else {
        corpo(edtDataIni, W + 52, 132);
        corpo(edtDataFim, W + 192, 132);
        corpo(FBtFiltrar, W + 336, 78);
    }
    int direita = FCabecalho->width() - 14;
    const int topo = (FCabecalho->height() - 46) / 2 + 4;
    // Places the cards from right to left, 92 wide with 6 between them, so card 4 is the
    // rightmost. In a 1000-pixel header card 4 starts at 894 and card 3 at 796.
    for (int i = 4; i >= 1; --i) {
        Cartoes[i]->move(direita - 92, topo);
        Cartoes[i]->raise();
        direita -= 92 + 6;
    }
    // Resize events can come before the first show, when no query has been set; the columns are
    // fitted from the first show onwards.
    if (FMostrado)
        AjustaColunasGrid(gridNFSe, QStringLiteral("CLIENTE=55;MOTIVO=45"));
}

// Takes a snapshot of what the controls show now. The list and the totals each call it, so they
// agree as long as the controls do not change between the two calls. aba is the tab index, with 0
// for all situations.
nfse::TFiltroListaNFSe TfrmConsNFSe::Filtro() const
{
    nfse::TFiltroListaNFSe f;
    f.empresa = d_.idEmpresa;
    f.inicio = edtDataIni->Data();
    f.fim = edtDataFim->Data();
    f.busca = edtBusca->text();
    f.aba = tabs->Indice();
    return f;
}

// Reloads the grid and totals from the controls and leaves the first row selected. A caller that
// wants the earlier row back must save its code beforehand and call Localizar afterwards.
void TfrmConsNFSe::CarregarLista()
{
    // A blank date ends the call without a message, and the rows already on screen stay as they
    // are. An invalid period also keeps the old rows, but explains why.
    if (edtDataIni->Vazio() || edtDataFim->Vazio())
        return;
    QString titulo, msg;
    if (!nfse::PeriodoListaValido(edtDataIni->Data(), edtDataFim->Data(), titulo, msg)) {
        TDialogo::Avisar(titulo, msg);
        return;
    }
    const nfse::TFiltroListaNFSe f = Filtro();
    TLog::Passo(LOG, QStringLiteral("lista de NFS-e emitidas"),
                f.inicio.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + f.fim.toString(QStringLiteral("dd/MM/yyyy")));
    QVariantHash p;
    // SqlListaNFSe fills p with the values to bind, so it has to run before setQuery receives
    // both.
    const QString sql = nfse::SqlListaNFSe(f, p);
    qryNFSe->setQuery(sql, p);
    // Comes after setQuery because it works with the column positions of the result just loaded.
    OrdenarColunas();
    // Selecting a row at once gives the buttons and keys a record to act on. With an empty result
    // the selection is skipped and ComLinha returns false.
    if (qryNFSe->rowCount() > 0)
        SelecionarLinha(0);
    AtualizarTotais();
    AjustaColunasGrid(gridNFSe, QStringLiteral("CLIENTE=55;MOTIVO=45"));
    CentralizarTitulosDaLista(gridNFSe);
}

// Works out the totals with a separate call on the connection, using the same filter, instead of
// adding up the grid rows, of which perhaps just the first 200 have been fetched.
void TfrmConsNFSe::AtualizarTotais()
{
    const nfse::TFiltroListaNFSe f = Filtro();
    Totais = nfse::TotaisListaNFSe(d_.Conexao, f);
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    // The Brazilian locale groups thousands with a dot, so 1234 appears as 1.234 on the card.
    for (int i = 1; i <= 4; ++i)
        Numeros[i]->setText(br.toString(Totais.porSituacao[i]));
    lblResumo->setText(nfse::ResumoListaNFSe(Totais, f.aba));
    lblTotAut->setText(dinheiro(nfse::TotalAutorizadasDaAba(Totais, f.aba)));
    const Decimal canc = nfse::TotalCanceladasDaAba(Totais, f.aba);
    lblTotCanc->setText(dinheiro(canc));
    // Caption and amount appear and vanish together, and a total of exactly zero hides both.
    lblCapCanc->setVisible(canc > Decimal());
    lblTotCanc->setVisible(canc > Decimal());
}

// Only the list's columns, in their order; the others of the statement stay for the actions.
void TfrmConsNFSe::OrdenarColunas()
{
    static const char *const kOrdem[] = {"FK_OS", "SITUACAO", "NUMERO_RPS", "NUMERO_NFSE", "DATA_EMISSAO",
                                         "CLIENTE", "COD_SERVICO_LC116", "VALOR_SERVICOS", "VALOR_ISS", "MOTIVO"};
    QHeaderView *h = gridNFSe->horizontalHeader();
    // First pass: hides each column that is not in kOrdem. Hidden columns such as CODIGO can still
    // be read, because Campo asks the model by field name and not the visible grid.
    for (int i = 0; i < gridNFSe->QtdColunas(); ++i) {
        TColunaBS *c = gridNFSe->ColunaEm(i);
        bool listada = false;
        for (const char *k : kOrdem)
            listada = listada || c->Chave() == QLatin1String(k);
        c->PorVisivel(listada);
    }
    int destino = 0;
    for (const char *k : kOrdem) {
        TColunaBS *c = gridNFSe->Coluna(QString::fromLatin1(k));
        // A listed field that the result does not have is skipped without using up a position, so
        // no gap is left in the order.
        if (c->Indice() < 0)
            continue;
        // Each move shifts the sections after it, so the visual position is read afresh for each
        // column. From CODIGO, FK_OS, SITUACAO, FK_OS moves from 1 to 0, CODIGO slides to 1, and
        // SITUACAO, still at 2, then moves to 1.
        const int atual = h->visualIndex(c->Indice());
        if (atual != destino)
            h->moveSection(atual, destino);
        ++destino;
    }
}

// Counts the rows fetched so far, which can be fewer than the filter matches.
int TfrmConsNFSe::Linhas() const { return qryNFSe->rowCount(); }

bool TfrmConsNFSe::ComLinha() const { return gridNFSe->currentIndex().isValid() && qryNFSe->rowCount() > 0; }

// Returns an invalid QVariant when there is no current row, so toInt() gives 0 and toString()
// gives an empty string. It reads the row that is current at the time of the call, so values
// needed after a reload must be copied first.
QVariant TfrmConsNFSe::Campo(const QString &aCampo) const
{
    if (!ComLinha())
        return {};
    return qryNFSe->value(gridNFSe->currentIndex().row(), aCampo);
}

// Trimming lets callers compare codes such as "2" directly and makes a field of blanks count as
// empty.
QString TfrmConsNFSe::Texto(const QString &aCampo) const { return Campo(aCampo).toString().trimmed(); }

void TfrmConsNFSe::SelecionarLinha(int linha)
{
    // The current index is what Campo reads and selectRow is what highlights the line; the two are
    // set together so that the highlighted record is the one acted upon.
    gridNFSe->setCurrentIndex(qryNFSe->index(linha, 0));
    gridNFSe->selectRow(linha);
}

// Finds the record by code and selects it, fetching more pages as needed. With full pages of 200,
// a record at index 450 takes two further fetches, at 200 and at 400. On failure it returns false
// and leaves the selection alone.
bool TfrmConsNFSe::Localizar(int aCodigo)
{
    // Campo gives 0 when the list was empty, so this ends the search before it pulls in page after
    // page for a code that cannot match.
    if (aCodigo <= 0)
        return false;
    for (int i = 0;; ++i) {
        if (i >= qryNFSe->rowCount()) {
            if (!qryNFSe->canFetchMore())
                return false;
            qryNFSe->fetchMore();
            // A fetch that brings no new row ends the search, so the loop cannot spin or read past
            // the last row.
            if (i >= qryNFSe->rowCount())
                return false;
        }
        if (qryNFSe->value(i, QStringLiteral("CODIGO")).toInt() == aCodigo) {
            SelecionarLinha(i);
            return true;
        }
    }
}

// Returns null when no button has that name.
TBotaoBS *TfrmConsNFSe::Botao(const QString &nome) const { return findChild<TBotaoBS *>(nome); }

void TfrmConsNFSe::cxAtualizarClick()
{
    Desabilitado g(btAtualizar);
    // Read before the reload, which moves the selection to the first row.
    const int atual = Campo(QStringLiteral("CODIGO")).toInt();
    CarregarLista();
    Localizar(atual);
}

void TfrmConsNFSe::CartaoClick(int aSituacao)
{
    // The number comes from a widget property, and toInt() gives 0 for a value that is not a
    // number; the check keeps that from opening the "Todas" tab.
    if (aSituacao < 1 || aSituacao > 4)
        return;
    // When the card's tab is already open there is no tab change to rely on, so the list is
    // reloaded here. Clicking the same card twice thus acts as a refresh.
    if (tabs->Indice() == aSituacao)
        CarregarLista();
    else
        tabs->SetIndice(aSituacao);   // the tab change reloads
}

void TfrmConsNFSe::cxFecharClick() { close(); }

// Asks op_ to bring the record up to date, then reloads the list. On failure the list is left as
// it was and the returned message is shown.
void TfrmConsNFSe::cxConsultarClick()
{
    if (!ComLinha())
        return;
    Desabilitado g(btConsultar);
    const int codigo = Campo(QStringLiteral("CODIGO")).toInt();
    QString msg;
    if (op_->Hidratar(codigo, msg)) {
        TDialogo::Sucesso(QStringLiteral("NFS-e atualizada"), QStringLiteral("A nota foi atualizada com o XML oficial da prefeitura.") + CRLF + msg);
        CarregarLista();
        // The record may have left the open tab, for example from pending to authorised while
        // "Pendentes" is open. Localizar then finds nothing and the first row stays selected.
        Localizar(codigo);
    } else {
        TDialogo::Avisar(QStringLiteral("Consulta sem sucesso"), msg);
    }
}

// Goes through rights, situation, supervisor, reason and confirmation before calling the service;
// leaving at one of these steps changes nothing. The later Campo and Texto calls count on the same
// row staying current until CarregarLista.
void TfrmConsNFSe::cxCancelarClick()
{
    if (!Direitos.excluir || !ComLinha())
        return;
    // Checked before the supervisor is asked, so nobody has to authorise something that would be
    // refused anyway.
    if (Texto(QStringLiteral("SITUACAO")) != u"2") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Somente NFS-e AUTORIZADA pode ser cancelada."));
        return;
    }
    if (!TAutorizacaoSupervisor::Autorizar(QStringLiteral("Cancelar uma NFS-e autorizada.")))
        return;
    const int codigo = Campo(QStringLiteral("CODIGO")).toInt();
    const QString numero = Texto(QStringLiteral("NUMERO_NFSE"));
    QString motivo;
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar NFS-e ") + numero, QStringLiteral("Justificativa do cancelamento"),
                              QStringLiteral("Diga por que a nota está sendo cancelada. São no mínimo 15 caracteres, e o texto fica "
                                             "gravado no cancelamento."),
                              motivo, 255, QString(), false, EstadoDaJustificativaFiscal, QStringLiteral("Continuar")))
        return;
    // Trimmed before it is measured, so blanks at the ends do not help to reach the 15 characters
    // and are not stored.
    motivo = motivo.trimmed();
    // The dialog keeps its button off below 15 characters; a stand-in answer is held to it too.
    if (!EstadoDaJustificativaFiscal(motivo).Libera)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Cancelar NFS-e"), QStringLiteral("Confirma o CANCELAMENTO da NFS-e ") + numero + QStringLiteral(" junto a prefeitura?")))
        return;
    Desabilitado g(btCancelar);
    const QVariant valor = Campo(QStringLiteral("VALOR_SERVICOS"));
    // A null amount is sent as 0.0.
    const double v = valor.isNull() ? 0.0 : valor.value<Decimal>().toDouble();
    // The national key is an argument of Cancelar, so it has to be obtained first.
    const QString chave = op_->GarantirChaveNacional(codigo);
    QString msg;
    if (op_->Cancelar(numero, Texto(QStringLiteral("CODIGO_VERIFICACAO")), Texto(QStringLiteral("SERIE_RPS")), Campo(QStringLiteral("NUMERO_RPS")).toInt(), v,
                      Campo(QStringLiteral("DATA_EMISSAO")).toDateTime(), chave, motivo, msg)) {
        // Read before the reload below, after which the current row may be a different one.
        const int os = Campo(QStringLiteral("FK_OS")).toInt();
        // The local record is marked as cancelled just after the service has accepted it. On
        // refusal neither the record nor the service order's history is written here.
        nfse::GravarCancelamentoNFSe(d_.Conexao, codigo, motivo);
        // A note with no service order gives 0 or an empty value here, and then there is no
        // history to write to.
        if (os > 0)
            os::TOSController::GravarEvento(os, QStringLiteral("FATURAMENTO"), nfse::EventoCancelamentoNFSe(numero, motivo));
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("NFS-e cancelada com sucesso."));
        CarregarLista();
        Localizar(codigo);
    } else {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Cancelamento NAO aceito:") + CRLF + msg);
    }
}

void TfrmConsNFSe::cxExcluirClick()
{
    if (!Direitos.excluir || !ComLinha())
        return;
    const QString situacao = Texto(QStringLiteral("SITUACAO"));
    const int codigo = Campo(QStringLiteral("CODIGO")).toInt();
    QString pergunta;
    // The text in pergunta has two uses: with false it is the reason for refusing, with true it is
    // the question to confirm. The refusal is settled before the supervisor is called.
    if (!nfse::PerguntaExcluirNFSe(situacao, codigo, Campo(QStringLiteral("NUMERO_RPS")).toInt(), Texto(QStringLiteral("PROTOCOLO")), pergunta)) {
        TDialogo::Avisar(QStringLiteral("Excluir registro"), pergunta);
        return;
    }
    if (!TAutorizacaoSupervisor::Autorizar(QStringLiteral("Excluir um registro de NFS-e.")))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Excluir registro"), pergunta))
        return;
    Desabilitado g(btExcluirNfse);
    QString msg;
    // After a deletion there is no record to go back to, so Localizar is not called and the
    // reload's first row is selected.
    if (op_->Excluir(codigo, msg))
        CarregarLista();
    else
        TDialogo::Avisar(QStringLiteral("Excluir registro"), msg);
}

void TfrmConsNFSe::cxLinkClick()
{
    if (!ComLinha())
        return;
    const QString link = Texto(QStringLiteral("LINK"));
    // Lets through just a link that LinkVerificacaoAbrivel accepts; an empty or unusable one ends
    // here, before the clipboard is touched.
    if (!nfse::LinkVerificacaoAbrivel(link)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Esta nota nao tem link de verificacao gravado."));
        return;
    }
    // In the test environment the user is just told that the page may find nothing; the link is
    // copied and opened all the same.
    if (op_->Homologacao())
        TDialogo::Informar(QStringLiteral("Abrir link"),
                           QStringLiteral("Empresa em HOMOLOGAÇÃO: a prefeitura não publica nota de teste, então o link de verificação pode "
                                          "não encontrar nada. O link foi copiado e vai abrir mesmo assim."));
    if (QClipboard *cb = QGuiApplication::clipboard())
        cb->setText(link);
    // Strict parsing turns a malformed link into an invalid URL instead of guessing at a corrected
    // one.
    abrirUrl(QUrl(link, QUrl::StrictMode));
}

void TfrmConsNFSe::cxXmlClick()
{
    if (!ComLinha())
        return;
    // Uses Campo and not Texto, so the XML reaches the file as stored; trimming serves just the
    // test for emptiness.
    const QString xml = Campo(QStringLiteral("XML")).toString();
    if (xml.trimmed().isEmpty()) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Esta nota nao tem XML gravado (ainda nao transmitida ou o erro aconteceu antes do "
                                                               "envio). O motivo da recusa esta na coluna Motivo / Erro do grid."));
        return;
    }
    // The XML is written to a file under the NFS-e root and that copy is opened, leaving the
    // stored record untouched. An empty path means the write failed.
    const QString arquivo = nfse::GravarCopiaXml(op_->RaizNFSe(), Campo(QStringLiteral("CODIGO")).toInt(), xml);
    if (arquivo.isEmpty()) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nao foi possivel gravar a copia do XML da nota."));
        return;
    }
    abrirUrl(QUrl::fromLocalFile(arquivo));
}

// Collects the note's data for both the HTML and the 80 mm DANFSE. Most fields come from the grid
// row; the XML and the stored NBS are read from NFSE_MASTER by code. Callers check ComLinha first,
// as without a row the code would be 0.
nfse::TNotaDanfse TfrmConsNFSe::NotaDaLinha()
{
    nfse::TNotaDanfse n;
    n.codigo = Campo(QStringLiteral("CODIGO")).toInt();
    n.situacao = Texto(QStringLiteral("SITUACAO"));
    n.link = Texto(QStringLiteral("LINK"));
    n.motivo = Texto(QStringLiteral("MOTIVO"));
    n.cliente = Texto(QStringLiteral("CLIENTE"));
    n.celular = Texto(QStringLiteral("CELULAR1"));
    n.numeroNfse = Texto(QStringLiteral("NUMERO_NFSE"));
    n.serieRps = Texto(QStringLiteral("SERIE_RPS"));
    n.codigoVerificacao = Texto(QStringLiteral("CODIGO_VERIFICACAO"));
    n.chaveNacional = Texto(QStringLiteral("CHAVE_NACIONAL"));
    n.dataEmissao = Campo(QStringLiteral("DATA_EMISSAO")).toDate();
    const QVariant vs = Campo(QStringLiteral("VALOR_SERVICOS")), vi = Campo(QStringLiteral("VALOR_ISS"));
    // A null amount becomes zero, so the DANFSE code receives a Decimal in each case.
    n.valorServicos = vs.isNull() ? Decimal() : vs.value<Decimal>();
    n.valorIss = vi.isNull() ? Decimal() : vi.value<Decimal>();
    const QVariantHash pc{{QStringLiteral("C"), n.codigo}};
    n.xml = d_.Conexao.scalar(QStringLiteral("select XML from NFSE_MASTER where CODIGO = :C"), pc).toString();
    // The NBS has a query and a catch of its own, so an error there costs just that field and a
    // log entry. The XML query above is outside the try, and its errors go up to the caller.
    try {
        n.nbsGravado = d_.Conexao.scalar(QStringLiteral("select COD_NBS from NFSE_MASTER where CODIGO = :C"), pc).toString().trimmed();
    } catch (const std::exception &e) {
        TLog::Erro(LOG, QStringLiteral("DANFSE sem o NBS gravado na nota"),
                   QStringLiteral("registro ") + QString::number(n.codigo) + QStringLiteral(" | ") + QString::fromUtf8(e.what()));
    }
    return n;
}

// Reads the issuing company's data fresh from EMPRESA. If the code is not found, the fields keep
// their defaults and the DANFSE is still built.
nfse::TEmpresaDanfse TfrmConsNFSe::EmpresaDanfse()
{
    nfse::TEmpresaDanfse e;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("select RAZAO, FANTASIA, CNPJ, IM, IE, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, CEP, CIDADE, UF, FONE, EMAIL from EMPRESA "
                          "where CODIGO = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    if (q.next()) {
        auto t = [&q](const char *c) { return q.field(QString::fromLatin1(c)).value().toString().trimmed(); };
        e.razao = t("RAZAO");
        e.fantasia = t("FANTASIA");
        e.cnpj = t("CNPJ");
        e.im = t("IM");
        e.ie = t("IE");
        e.endereco = t("ENDERECO");
        e.numero = t("NUMERO");
        e.complemento = t("COMPLEMENTO");
        e.bairro = t("BAIRRO");
        e.cep = t("CEP");
        e.cidade = t("CIDADE");
        e.uf = t("UF");
        e.fone = t("FONE");
        e.email = t("EMAIL");
    }
    return e;
}

// Writes the DANFSE of the current row to an HTML file, shows it if asked, and returns its path,
// or an empty string when there is no row or the write fails. It does not check the situation;
// cxPdfClick and cxWhatsNfseClick do that before calling it.
QString TfrmConsNFSe::DanfseHtml(bool aMostrar)
{
    if (!ComLinha())
        return {};
    const nfse::TNotaDanfse n = NotaDaLinha();
    TLog::Passo(LOG, QStringLiteral("DANFSE HTML"), QStringLiteral("registro ") + QString::number(n.codigo));
    const nfse::TPaginaDanfse pg = nfse::MontarDanfseHtml(n, EmpresaDanfse());
    // The number inside the XML takes precedence; the one in the row serves when the XML has none.
    QString numero = nfse::ValorElemento(n.xml, QStringLiteral("numero_nfse"));
    if (numero.isEmpty())
        numero = n.numeroNfse;
    const QString pasta = TRelatorioHtml::PastaRelatorios();
    QDir().mkpath(pasta);
    // The time in the name, down to the second, gives each run a file of its own, so a DANFSE
    // still open in a viewer is not overwritten by a later one.
    const QString nome = QStringLiteral("DANFSE_") + numero + QStringLiteral("_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".html");
    // Folder and name are joined without a separator, so PastaRelatorios must return a path that
    // ends in one.
    QFile f(pasta + nome);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(pg.html.toUtf8()) < 0) {
        TLog::Erro(LOG, QStringLiteral("DANFSE HTML"), f.fileName() + QStringLiteral(": ") + f.errorString());
        return {};
    }
    // Closed before the viewer opens it, so the buffered text is already on disk.
    f.close();
    TLog::Info(LOG, QStringLiteral("DANFSE HTML gerado"),
               QStringLiteral("NFS-e ") + numero + QStringLiteral(" | ") + QString::number(pg.itens) + QStringLiteral(" item(ns) | NBS impresso: ") +
                   pg.nbsImpresso + QStringLiteral(" | enviado na nota: ") + nfse::FormatarNbs(n.nbsGravado) + QStringLiteral(" | ") + nome);
    if (aMostrar) {
        // The callback runs later, from the viewer, and prints the row that is current in the grid
        // at that moment. It captures this, so the screen must still exist then.
        auto termica = [this] { ImprimirDanfse80mm(); };
        if (OnExibirHtml)
            OnExibirHtml(f.fileName(), QStringLiteral("DANFSE ") + numero, termica, n.celular, n.cliente);
        else
            TfrmVisualizadorHtml::Exibir(f.fileName(), QStringLiteral("DANFSE ") + numero, termica, n.celular, n.cliente);
    }
    return f.fileName();
}

// Prints the receipt version on the terminal's ESC/POS printer. It repeats the row and situation
// checks because the context menu and the viewer's callback reach it without passing through
// cxPdfClick.
void TfrmConsNFSe::ImprimirDanfse80mm()
{
    if (!ComLinha())
        return;
    const QString situacao = Texto(QStringLiteral("SITUACAO"));
    if (situacao != u"2" && situacao != u"3") {
        TDialogo::Avisar(QStringLiteral("DANFSE 80mm"), QStringLiteral("DANFSE disponível somente para NFS-e autorizada ou cancelada."));
        return;
    }
    const nfse::TNotaDanfse n = NotaDaLinha();
    QString nbs;
    const QString texto = nfse::TextoDanfse80mm(n, EmpresaDanfse(), &nbs);
    TLog::Passo(LOG, QStringLiteral("DANFSE 80mm na termica"),
                QStringLiteral("NFS-e ") + n.numeroNfse + QStringLiteral(" | NBS impresso: ") + nbs + QStringLiteral(" | enviado na nota: ") +
                    nfse::FormatarNbs(n.nbsGravado));
    impressao::TDMImpressao &imp = DMImpressao();
    // Stays false when the setup throws, so a configuration error and a terminal with no printer
    // end in the same message; the exception itself goes to the log.
    bool ativa = false;
    try {
        imp.ConfiguraImpressora();
        ativa = imp.Ativo();
    } catch (const std::exception &e) {
        TLog::Aviso(LOG, QStringLiteral("DANFSE 80mm sem impressora"), QString::fromUtf8(e.what()));
    }
    if (!ativa) {
        TDialogo::Avisar(QStringLiteral("DANFSE 80mm"), QStringLiteral("Terminal sem impressora térmica ESC/POS configurada.") + CRLF +
                                                            QStringLiteral("Confira em Configurações > Terminais (tipo de impressora e modelo)."));
        return;
    }
    // The logo is sent first so that it prints above the text.
    imp.ImprimeLogo();
    imp.ImprimeTexto(texto);
    TLog::Info(LOG, QStringLiteral("DANFSE 80mm enviada a impressora"), QStringLiteral("NFS-e ") + n.numeroNfse);
}

// Opens the DANFSE by one of two routes: the HTML page when the stored XML has what it needs, or
// the PDF that op_ generates. Just authorised ("2") and cancelled ("3") notes get one.
void TfrmConsNFSe::cxPdfClick()
{
    if (!ComLinha())
        return;
    const QString situacao = Texto(QStringLiteral("SITUACAO"));
    if (situacao != u"2" && situacao != u"3") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("DANFSE disponível somente para NFS-e autorizada ou cancelada."));
        return;
    }
    Desabilitado g(btDanfse);
    const int codigo = Campo(QStringLiteral("CODIGO")).toInt();
    const QString xml =
        d_.Conexao.scalar(QStringLiteral("select XML from NFSE_MASTER where CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString();
    // Both tags must be present for the HTML route; XML with just one of them, or none at all,
    // goes on to GerarPDF. cxWhatsNfseClick repeats this test, so the two should change together.
    if (xml.contains(QLatin1String("<tomador>")) && xml.contains(QLatin1String("<numero_nfse>"))) {
        DanfseHtml(true);
        return;
    }
    QString pdf, msg;
    if (!op_->GerarPDF(codigo, pdf, msg)) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nao foi possivel gerar a DANFSE:") + CRLF + msg);
        return;
    }
    abrirUrl(QUrl::fromLocalFile(pdf));
}

// Gets a PDF of the DANFSE and hands it to the WhatsApp sending. It tries the on-screen HTML
// turned into PDF first and falls back to op_->GerarPDF; if that fails as well, nothing is sent.
void TfrmConsNFSe::cxWhatsNfseClick()
{
    if (!ComLinha())
        return;
    const QString situacao = Texto(QStringLiteral("SITUACAO"));
    if (situacao != u"2" && situacao != u"3") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("DANFSE disponível somente para NFS-e autorizada ou cancelada."));
        return;
    }
    const int codigo = Campo(QStringLiteral("CODIGO")).toInt();
    QString numero = Texto(QStringLiteral("NUMERO_NFSE"));
    // Without an NFS-e number the RPS number stands in for it in the log, the title and the
    // message.
    if (numero.isEmpty())
        numero = Texto(QStringLiteral("NUMERO_RPS"));
    TLog::Passo(LOG, QStringLiteral("F10 DANFSE por WhatsApp"), QStringLiteral("registro ") + QString::number(codigo) + QStringLiteral(" | NFS-e ") + numero);
    Desabilitado g(btWhats);
    const QString xml =
        d_.Conexao.scalar(QStringLiteral("select XML from NFSE_MASTER where CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString();
    QString pdf;
    if (xml.contains(QLatin1String("<tomador>")) && xml.contains(QLatin1String("<numero_nfse>"))) {
        // Passing false writes the file without opening the viewer, as the HTML is just the source
        // for the PDF.
        const QString html = DanfseHtml(false);
        QString motivo;
        bool ok = false;
        if (html.isEmpty()) {
            motivo = QStringLiteral("o DANFSE HTML nao foi gravado");
        } else {
            const QString titulo = QStringLiteral("DANFSE ") + numero;
            ok = OnGerarPdfHtml ? OnGerarPdfHtml(html, titulo, pdf, motivo) : TfrmVisualizadorHtml::GerarPdf(html, titulo, pdf, motivo);
        }
        if (ok) {
            TLog::Info(LOG, QStringLiteral("F10 anexa o DANFSE da tela em PDF"), pdf);
        } else {
            // A failed conversion may have left a path behind. Clearing it makes the isEmpty()
            // test below start the fallback instead of attaching that file.
            pdf.clear();
            TLog::Aviso(LOG, QStringLiteral("F10 sem o PDF do DANFSE da tela - vai o PDF do sistema, sem o Codigo da NBS"), motivo);
        }
    }
    // Reached with an empty path in two cases: the XML did not qualify for the HTML route, or the
    // conversion failed.
    if (pdf.isEmpty()) {
        QString msg;
        if (!op_->GerarPDF(codigo, pdf, msg)) {
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nao foi possivel gerar a DANFSE:") + CRLF + msg);
            return;
        }
    }
    QString fone = Texto(QStringLiteral("CELULAR1"));
    // If FONE1 is blank too, the empty number is passed on as it is.
    if (fone.isEmpty())
        fone = Texto(QStringLiteral("FONE1"));
    // The company name is read when its query is open and has a row; otherwise an empty name is
    // sent.
    const QString empresa = d_.qryEmpresa.Ativa() && !d_.qryEmpresa.Vazia() ? d_.qryEmpresa.Texto(QStringLiteral("RAZAO")).trimmed() : QString();
    const QString mensagem = QStringLiteral("Conforme solicitado, segue a nota fiscal de serviço número ") + numero + QStringLiteral(".");
    const QString titulo = QStringLiteral("Enviar NFS-e por WhatsApp");
    if (OnEnviarZap)
        OnEnviarZap(titulo, fone, mensagem, pdf, QStringLiteral("NFSE"), Texto(QStringLiteral("CLIENTE")), empresa);
    else
        TWhatsApp::PerguntarEEnviar(titulo, fone, mensagem, pdf, QStringLiteral("NFSE"), Texto(QStringLiteral("CLIENTE")), empresa);
}

// Does the one-time work of the first show. Later shows return early, so the list is not reloaded
// and the menu signal is not connected a second time.
void TfrmConsNFSe::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (FMostrado)
        return;
    // Set before Redispor, which fits the grid columns just when this flag is on.
    FMostrado = true;
    connect(gridNFSe, &QWidget::customContextMenuRequested, this, [this](const QPoint &pt) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("pmGrid"));
        QAction *a = menu.addAction(QStringLiteral("DANFSE 80mm (térmica)"));
        a->setObjectName(QStringLiteral("miDanfse80"));
        // exec() waits for the choice and returns null when the menu is dismissed, so the
        // comparison also covers that case.
        if (menu.exec(gridNFSe->viewport()->mapToGlobal(pt)) == a)
            ImprimirDanfse80mm();
    });
    Redispor();
    CarregarLista();
    edtBusca->setFocus();
}

void TfrmConsNFSe::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Redispor();
}

// Runs the action of a shortcut and tells eventFilter whether the key was used; true stops it from
// reaching the focused widget. A new key outside F3 to F10 also needs the range test in
// eventFilter widened.
bool TfrmConsNFSe::TeclaDeFuncao(int tecla)
{
    switch (tecla) {
    case Qt::Key_F3:
        edtBusca->setFocus();
        edtBusca->selectAll();
        return true;
    case Qt::Key_F4:
        cxCancelarClick();
        return true;
    case Qt::Key_F5:
        cxAtualizarClick();
        return true;
    case Qt::Key_F6:
        cxConsultarClick();
        return true;
    case Qt::Key_F7:
        cxLinkClick();
        return true;
    case Qt::Key_F8:
        cxXmlClick();
        return true;
    case Qt::Key_F9:
        cxPdfClick();
        return true;
    case Qt::Key_F10:
        cxWhatsNfseClick();
        return true;
    default:
        return false;
    }
}

// Sees the events of the whole application, so it must first make sure that the target is a widget
// of this screen. Returning true consumes the event; the rest goes to the base class.
bool TfrmConsNFSe::eventFilter(QObject *o, QEvent *e)
{
    auto *w = qobject_cast<QWidget *>(o);
    // Mouse events are checked before the key filter because the cards react to a release and not
    // to a key. The property marks a card or one of its labels.
    if (e->type() == QEvent::MouseButtonRelease && w && isAncestorOf(w) && w->property("cartaoSituacao").isValid()) {
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            CartaoClick(w->property("cartaoSituacao").toInt());
            return true;
        }
    }
    // Leaves the key alone if it belongs to another screen, if this one is hidden, or if a modal
    // dialog is open, so that Esc and the function keys work there as that window expects.
    if (e->type() != QEvent::KeyPress || !w || !(w == this || isAncestorOf(w)) || !isVisible() || QApplication::activeModalWidget())
        return QWidget::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    // The date fields keep F4 for their calendar.
    const bool numaData = edtDataIni->isAncestorOf(w) || w == edtDataIni || edtDataFim->isAncestorOf(w) || w == edtDataFim;
    if (o == edtBusca) {
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            CarregarLista();
            return true;
        }
        // With text in the search box, Esc clears it and reloads the list; a second Esc finds the
        // box empty and falls through to closing the screen.
        if (k->key() == Qt::Key_Escape && !edtBusca->text().isEmpty()) {
            edtBusca->clear();
            CarregarLista();
            return true;
        }
    }
    if (k->key() == Qt::Key_Escape) {
        cxFecharClick();
        return true;
    }
    // Must come before the range test below, otherwise F4 in a date field would start a
    // cancellation instead of opening the calendar.
    if (k->key() == Qt::Key_F4 && numaData)
        return QWidget::eventFilter(o, e);
    // Relies on Qt numbering its function keys consecutively, so one range covers F3 to F10.
    if (k->key() >= Qt::Key_F3 && k->key() <= Qt::Key_F10 && TeclaDeFuncao(k->key()))
        return true;
    return QWidget::eventFilter(o, e);
}

/*
 * Shows the NF-e issued against the company in a filtered grid and lets the operator fetch,
 * accept, refuse or turn them into a purchase. A change of card, column, period or search text
 * ends in Filtrar, which reads the screen through filtro(), loads the list and starts a timer for
 * the card totals. Those totals are counted on a separate thread and connection, and a request
 * number discards answers that arrive late. The actions go through one TManifesto, built by
 * Regras() on first use, whose list-changed callback leads back to Filtrar. Function keys and
 * buttons share the same methods, which check their button first.
 */
#include "purchases/ui/FrmManifesto.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/FiltroLista.h"
#include "base/log/Log.h"
#include "base/util/FuncoesDiversas.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "platform/db/QueryModel.h"
#include "purchases/ui/FrmXml.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <atomic>
#include <QTimer>
#include <QVBoxLayout>

using namespace manifesto;

namespace {

const QString kLog = QStringLiteral("Manifesto");
// Set by the constructor and cleared by the destructor of that same screen, so Instancia() gives
// null when no screen is open.
TFrmManifesto *instancia = nullptr;

// Model columns: CODIGO (hidden), then the nine grid columns.
constexpr int kDesvio = 1;

// Draws the grid cells: dates and decimals in Brazilian format, the situation as a coloured badge
// and the value aligned to the right. Column numbers from the model must lose kDesvio before they
// are compared with the C... constants.
class PinturaManifesto : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &v, const QLocale &locale) const override
    {
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        // Decimal is a registered custom type without a built-in type number, so it is recognised
        // through qMetaTypeId. The text always has two decimal places.
        if (v.metaType().id() == qMetaTypeId<db::Decimal>())
            return v.value<db::Decimal>().toBrazilian(2);
        return QStyledItemDelegate::displayText(v, locale);
    }
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &i) const override
    {
        const int col = i.column() - kDesvio;
        if (col == CSituacao) {
            const QString letra = i.data().toString();
            const QColor cor(CorSituacao(letra));
            QRect r = opt.rect.adjusted(6, 4, -6, -4);
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            // This branch returns without calling the base painter, so the selection background
            // has to be filled here or a selected row would show a gap around its badge.
            if (opt.state & QStyle::State_Selected)
                p->fillRect(opt.rect, opt.palette.highlight());
            QPainterPath caminho;
            caminho.addRoundedRect(r, 8, 8);
            p->fillPath(caminho, cor);
            p->setPen(Qt::white);
            QFont f = opt.font;
            f.setBold(true);
            // The label shrinks with the grid font instead of having a fixed size: a 10 pt font
            // gives 8.5 pt.
            f.setPointSizeF(f.pointSizeF() * 0.85);
            p->setFont(f);
            p->drawText(r, Qt::AlignCenter, RotuloSituacao(letra));
            p->restore();
            return;
        }
        QStyleOptionViewItem o = opt;
        if (col == CValor) {
            o.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
            initStyleOption(&o, i);
            // initStyleOption can replace the alignment with the one the model supplies, so it is
            // set again afterwards. The cell is then drawn directly through the style, because the
            // base paint would run initStyleOption once more on its own copy.
            o.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
            QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p);
            return;
        }
        QStyledItemDelegate::paint(p, o, i);
    }
};

} // namespace

// ---------------------------------------------------------------- key dialog

std::function<bool(QString &)> TfrmChaveAcesso::OnPedir;

// Asks for the 44-digit access key. Each change of the text goes through mudou, which keeps the
// digits, updates the counter and closes the dialog by itself at 44. Pedir is the entry point for
// callers and hands the key back only after an accepted dialog.
TfrmChaveAcesso::TfrmChaveAcesso(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmChaveAcesso"));
    setWindowTitle(QStringLiteral("Chave de acesso"));
    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Chave de acesso da NF-e"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: bold;"));
    v->addWidget(titulo);
    v->addWidget(new QLabel(QStringLiteral("Digite ou bipe os 44 dígitos."), this));
    edtChave = new QLineEdit(this);
    edtChave->setObjectName(QStringLiteral("edtChave"));
    edtChave->setPlaceholderText(QStringLiteral("44 dígitos"));
    edtChave->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v->addWidget(edtChave);
    lblContador = new QLabel(QStringLiteral("0 de 44"), this);
    v->addWidget(lblContador, 0, Qt::AlignRight);
    auto *onde = new QLabel(QStringLiteral("ONDE ENCONTRAR"), this);
    onde->setStyleSheet(QStringLiteral("font-weight: bold;"));
    v->addWidget(onde);
    for (const char *l : {"São os 44 números impressos no alto da DANFE, logo abaixo do código de barras.",
                          "Aquele código de barras é a própria chave: um leitor comum de código de barras digita os 44 dígitos "
                          "sozinho — clique no campo acima e bipe.",
                          "Não confunda com o QR Code. Ele guarda um endereço de consulta na internet, não a chave, e leitor "
                          "comum não lê QR Code."}) {
        auto *r = new QLabel(QStringLiteral("• ") + QString::fromUtf8(l), this);
        r->setWordWrap(true);
        v->addWidget(r);
    }
    auto *h = new QHBoxLayout;
    h->addStretch();
    btnConsultar = new QPushButton(QStringLiteral("Consultar"), this);
    // As the default button it also answers Enter, but it stays disabled until mudou sees exactly
    // 44 digits.
    btnConsultar->setDefault(true);
    btnConsultar->setEnabled(false);
    h->addWidget(btnConsultar);
    v->addLayout(h);
    connect(edtChave, &QLineEdit::textChanged, this, &TfrmChaveAcesso::mudou);
    connect(btnConsultar, &QPushButton::clicked, this, [this] {
        if (edtChave->text().size() == 44)
            accept();
    });
    resize(520, 330);
}

// Keeps only the ASCII digits 0 to 9, so a key pasted with spaces or dots still works: "3524 0112"
// becomes "35240112" and the counter shows "8 de 44". A paste of 45 digits is left in the box with
// the button disabled, because only exactly 44 are accepted.
void TfrmChaveAcesso::mudou(const QString &texto)
{
    if (reescrevendo_)
        return;
    QString digitos;
    for (QChar c : texto)
        if (c >= u'0' && c <= u'9')
            digitos += c;
    if (digitos != texto) {
        // setText emits textChanged again and would re-enter this method; the flag makes that
        // inner call return at once, and the outer call goes on to update the counter and the
        // button.
        reescrevendo_ = true;
        edtChave->setText(digitos);
        edtChave->setCursorPosition(int(digitos.size()));
        reescrevendo_ = false;
    }
    lblContador->setText(QStringLiteral("%1 de %2").arg(digitos.size()).arg(44));
    btnConsultar->setEnabled(digitos.size() == 44);
    if (digitos.size() == 44)
        accept();   // a barcode scan needs no further key
}

// The focus is set on every showing so that a barcode reader, which types like a keyboard, writes
// into the field without a click.
void TfrmChaveAcesso::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    edtChave->setFocus();
}

// Returns true with the key in chave; on cancel it returns false and leaves chave as the caller
// passed it. When OnPedir is set it answers in place of the dialog, and its result is returned
// without the length check made below.
bool TfrmChaveAcesso::Pedir(QString &chave)
{
    if (OnPedir)
        return OnPedir(chave);
    TfrmChaveAcesso f(QApplication::activeWindow());
    if (f.exec() != QDialog::Accepted || f.edtChave->text().size() != 44)
        return false;
    chave = f.edtChave->text();
    return true;
}

// ---------------------------------------------------------------- the screen

std::function<std::unique_ptr<TServicoNacional>(TDados &)> TFrmManifesto::OnCriarServico;
// When set, it takes the place of the TFrmXml dialog in Gerar and receives the XML that was found
// or downloaded. The steps after the import run the same way in both cases.
std::function<void(TDados &, TDMEstoque &, const QByteArray &, QWidget *)> TFrmManifesto::OnGerarEntrada;

TFrmManifesto *TFrmManifesto::Instancia() { return instancia; }

// Builds the widgets, connects them and applies the user's rights, but loads no notes: the first
// list is queried in showEvent. The estoque reference is kept for the import dialog opened by
// Gerar, so it must outlive the screen.
TFrmManifesto::TFrmManifesto(TDados &dados, TDMEstoque &estoque, QWidget *parent) : QWidget(parent), d_(dados), estoque_(estoque)
{
    instancia = this;
    setObjectName(QStringLiteral("TFrmManifesto"));
    setWindowTitle(QStringLiteral("Notas recebidas da SEFAZ"));
    d_.aMenu = QStringLiteral("MnNotasFornecedorLerXML");
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Notas recebidas da SEFAZ"));
    cab->PorSubtitulo(QStringLiteral("Notas emitidas contra o seu CNPJ, baixadas da SEFAZ: aceite, recuse ou gere a entrada."));
    cab->setMinimumHeight(64);
    // The position in this list is the card number used everywhere: FSituacao, the Q0 to Q4 and V0
    // to V4 columns of the counters, and the names logged by SelecionarCard. A change of order
    // here must be made in those places too.
    std::vector<DefinicaoCartao> defs{
        {QStringLiteral("PENDENTES"), 0xB98900, QStringLiteral("Esperando você aceitar ou recusar")},
        {QStringLiteral("GEROU COMPRA"), 0x9553DB, QStringLiteral("Já viraram entrada de mercadoria")},
        {QStringLiteral("ACEITAS"), 0x198754, QStringLiteral("Operação confirmada à SEFAZ")},
        {QStringLiteral("RECUSADAS"), 0xDC3545, QStringLiteral("Desconhecimento da operação declarado à SEFAZ")},
        {QStringLiteral("TODAS"), 0x6C757D, QStringLiteral("Todas as notas do período, em qualquer situação")}};
    Cartoes = new TCartoesStatus(cab, defs, 96, 102);
    Cartoes->OnClicado = [this](int i) { SelecionarCard(i); };
    Cartoes->Selecionar(0);

    edtBusca = new QLineEdit(this);
    edtBusca->setObjectName(QStringLiteral("edtBusca"));
    edtBusca->setMaxLength(44);
    edtBusca->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    // textEdited fires only for the operator's own edits, so the setText below does not call this
    // handler again. setText moves the cursor to the end, which is why the position is saved: an
    // "x" typed in the middle of "ABCD" gives "ABXCD" with the cursor still after the X.
    connect(edtBusca, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtBusca->cursorPosition();
        edtBusca->setText(t.toUpper());
        edtBusca->setCursorPosition(pos);
        // An amount too large for the column is refused in the box: the text goes back to the
        // last one searched.
        if (idx == CValor && ValorDoFiltroForaDaFaixa(edtBusca->text())) {
            {
                const QSignalBlocker b(edtBusca);
                edtBusca->setText(edtBusca->property("ultimaBusca").toString());
            }
            TDialogo::Avisar(QString::fromUtf8("Atenção"), MensagemValorForaDaFaixa());
            return;
        }
        edtBusca->setProperty("ultimaBusca", edtBusca->text());
        // Invalid text just leaves the list unchanged while the operator types; the message about
        // it comes from btnFiltrarClick.
        if (BuscaValida(edtBusca->text()))
            Filtrar();
    });
    lblPeriodo = new QLabel(QStringLiteral("Período (entrada)"), this);
    const QDate hoje = QDate::currentDate();
    // The period starts as the current month up to today: opened on the 17th, it runs from day 1
    // to day 17.
    cpDataInicial = new QDateEdit(QDate(hoje.year(), hoje.month(), 1), this);
    cpDataFinal = new QDateEdit(hoje, this);
    for (QDateEdit *e : {cpDataInicial, cpDataFinal}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto *btnFiltrar = new QPushButton(QStringLiteral("Filtrar"), this);
    btnFiltrar->setToolTip(QStringLiteral("F8 · aplica o período digitado"));
    btnFiltrar->setFocusPolicy(Qt::NoFocus);
    connect(btnFiltrar, &QPushButton::clicked, this, &TFrmManifesto::btnFiltrarClick);

    modelo_ = new db::QueryModel(d_.Conexao, this);
    modelo_->setPageSize(kLinhasPorPagina);
    tmrContadores_ = new QTimer(this);
    // Each start() restarts the single shot, so a burst of typing costs one count. With keys at 0,
    // 100 and 200 ms, the count begins at about 350 ms.
    tmrContadores_->setSingleShot(true);
    tmrContadores_->setInterval(150);
    connect(tmrContadores_, &QTimer::timeout, this, &TFrmManifesto::contarAoFundo);
    grade = new QTableView(this);
    grade->setObjectName(QStringLiteral("grade"));
    grade->setModel(modelo_);
    grade->setItemDelegate(new PinturaManifesto(grade));
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setSectionsClickable(true);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) {
        // Section 0 is the hidden CODIGO column; the others are shifted back by kDesvio, so a
        // click on section 1 sorts by grid column 0.
        if (s >= kDesvio)
            OrdenarPor(s - kDesvio);
    });

    lblChave = new QLabel(this);
    lblChave->setObjectName(QStringLiteral("lblChave"));
    lblChave->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblChave->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lblRodape = new QLabel(this);
    lblTotal = new QLabel(this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight: bold;"));

    // The action buttons take no focus, so a click leaves it in the grid or the search box and the
    // keyboard goes on working from there.
    auto botao = [this](const QString &texto, const QString &dica) {
        auto *b = new QPushButton(texto, this);
        b->setToolTip(dica);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    btnChave = botao(QStringLiteral("F2 · Por Chave"), QStringLiteral("Busca UMA nota pela chave de acesso de 44 dígitos que você digitar"));
    btnLote = botao(QStringLiteral("F3 · Buscar"), QStringLiteral("Consulta a SEFAZ e traz as notas emitidas contra o seu CNPJ. A SEFAZ só "
                                                                 "disponibiliza notas com até 90 dias de emissão."));
    btnAceitar = botao(QStringLiteral("F4 · Aceitar"), QStringLiteral("Confirma a operação: você reconhece a compra desta nota"));
    btnRecusar = botao(QStringLiteral("F5 · Recusar"), QStringLiteral("Desconhecimento da Operação: declara à SEFAZ que esta nota NÃO é sua"));
    btnGerar = botao(QStringLiteral("F6 · Gerar"), QStringLiteral("Gera o lançamento de compra a partir da nota selecionada"));
    btnFechar = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"));
    connect(btnChave, &QPushButton::clicked, this, &TFrmManifesto::PorChave);
    connect(btnLote, &QPushButton::clicked, this, &TFrmManifesto::Buscar);
    connect(btnAceitar, &QPushButton::clicked, this, &TFrmManifesto::Aceitar);
    connect(btnRecusar, &QPushButton::clicked, this, &TFrmManifesto::Recusar);
    connect(btnGerar, &QPushButton::clicked, this, &TFrmManifesto::Gerar);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);

    auto *filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QStringLiteral("F9"), this));
    filtros->addWidget(edtBusca, 1);
    filtros->addWidget(lblPeriodo);
    filtros->addWidget(cpDataInicial);
    filtros->addWidget(cpDataFinal);
    filtros->addWidget(btnFiltrar);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(new QLabel(QStringLiteral("CHAVE NF-e"), this));
    rodape->addWidget(lblChave);
    rodape->addStretch();
    rodape->addWidget(lblRodape);
    rodape->addSpacing(16);
    rodape->addWidget(new QLabel(QStringLiteral("TOTAL DE NF-e |"), this));
    rodape->addWidget(lblTotal);
    auto *acoes = new QHBoxLayout;
    for (QPushButton *b : {btnChave, btnLote, btnAceitar, btnRecusar, btnGerar})
        acoes->addWidget(b);
    acoes->addStretch();
    acoes->addWidget(btnFechar);
    auto *v = new QVBoxLayout(this);
    v->setSpacing(4);
    v->addWidget(cab);
    v->addLayout(filtros);
    v->addWidget(grade, 1);
    v->addLayout(rodape);
    v->addLayout(acoes);

    // The action buttons follow the user's right to edit on this screen.
    try {
        d_.Habilitacoes(QStringLiteral("MnNotasFornecedorLerXML"), objectName());
        podeEditar_ = LerDireitosTela(d_, QStringLiteral("MnNotasFornecedorLerXML"), objectName()).editar;
    } catch (const std::exception &e) {
        // A failure to read the rights does not stop the screen from opening; it is logged and
        // podeEditar_ keeps the value it had.
        TLog::Aviso(kLog, QStringLiteral("direitos da tela"), QString::fromUtf8(e.what()));
    }
    // Hiding the buttons also turns off their function keys, because the methods behind F2 to F6
    // return when their button is not visible.
    for (QPushButton *b : {btnChave, btnLote, btnAceitar, btnRecusar, btnGerar})
        b->setVisible(podeEditar_);
    resize(1180, 640);
}

TFrmManifesto::~TFrmManifesto()
{
    if (instancia == this)
        instancia = nullptr;
    // Ends the counting thread while this screen still exists, since its queued work posts results
    // to this object. It waits for a count that is already running.
    fundo_.reset();
}

// Creates the service and the rules on the first call and returns the same object afterwards, so
// the fiscal configuration is read once per screen. servico_ has to be filled first because
// regras_ is built on it. OnCriarServico, when set, supplies the service and the configuration is
// not read.
TManifesto &TFrmManifesto::Regras()
{
    if (!regras_) {
        if (OnCriarServico) {
            servico_ = OnCriarServico(d_);
        } else {
            TdmNFe nfe(d_);
            const TConfigFiscal &cfg = nfe.ConfiguraNFe(QStringLiteral("NFe"));
            AplicarEnderecosNacionaisHomologacao(d_.PastaPrograma(), cfg.Ambiente);
            servico_ = std::make_unique<TServicoNacional>(nfe.Cliente().config());
        }
        regras_ = std::make_unique<TManifesto>(d_, *servico_);
        // Lets the screen repaint during long operations. It also delivers clicks and keys in the
        // middle of them, which is why Buscar disables its buttons before it starts.
        regras_->ProcessarEventos = [] { QApplication::processEvents(); };
        regras_->AoMudarLista = [this] { Filtrar(); };
    }
    return *regras_;
}

// Takes a snapshot of the screen's controls as the input for both the list and the counter SQL, so
// the two describe the same selection. With no column chosen yet (idx below 0) it uses the entry
// date.
TFiltro TFrmManifesto::filtro() const
{
    TFiltro f;
    f.empresa = d_.idEmpresa;
    f.coluna = idx < 0 ? CEntrada : idx;
    // vOrdem holds the SQL suffix with its leading space; the comparison fails without that space.
    f.decrescente = vOrdem == u" DESC";
    f.inicio = cpDataInicial->date();
    f.fim = cpDataFinal->date();
    f.busca = edtBusca->text();
    f.card = FSituacao;
    try {
        // Read from the company record on every call, so a change of the setting takes effect at
        // the next filter. If the read fails, porParte keeps its default and the list still loads.
        f.porParte = d_.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                                       {{QStringLiteral("E"), d_.idEmpresa}}).toString() == u"S";
    } catch (const std::exception &) {
    }
    return f;
}

namespace {

// The five cards' counts and sums of one counters statement; the error text when it failed.
struct TContagem {
    // Both vectors always hold five entries, indexed by card number, also after an error;
    // mostrarContagem relies on that when it indexes them with FSituacao.
    std::vector<qint64> n = std::vector<qint64>(5, 0);
    std::vector<double> soma = std::vector<double>(5, 0.0);
    QString erro;
};

// Runs on whichever connection it is given, so the screen's thread and the counting thread share
// it. A database error does not leave this function: the partial result is replaced by zeros and
// the message goes into erro for the caller to log.
TContagem contarEm(db::Connection &c, const manifesto::TConsulta &s)
{
    TContagem r;
    try {
        db::Query q(c, &c.reading());
        q.exec(s.sql, s.params);
        if (q.next())
            for (int k = 0; k < 5; ++k) {
                r.n[size_t(k)] = q.field(QStringLiteral("Q%1").arg(k)).asInt();
                r.soma[size_t(k)] = q.field(QStringLiteral("V%1").arg(k)).asString().toDouble();
            }
    } catch (const std::exception &e) {
        r = TContagem();
        r.erro = QString::fromUtf8(e.what());
    }
    return r;
}

} // namespace

// The cards count every row of the company in the period (the whole company when the list is
// not ordered by a date): on a large table that takes a while, so it runs on a connection and a
// thread of its own, and only the answer to the latest filter is shown.
struct TFrmManifesto::TContadoresFundo {
    QThread thread;
    // It has no parent because Qt refuses to move an object with a parent to another thread.
    // Functions invoked on it run in that thread, one after another.
    QObject *vivo = new QObject;                // lives in the thread
    std::unique_ptr<db::Connection> conexao;    // opened and used in the thread only
    std::atomic<int> pedido{0};                 // the latest filter's number
    explicit TContadoresFundo()
    {
        vivo->moveToThread(&thread);
        thread.start();
    }
    ~TContadoresFundo()
    {
        // The connection is closed in the thread that opened it, and the blocking call also waits
        // for the work queued before it. Only then is the thread stopped, and vivo is deleted once
        // no thread is using it. This does not deadlock, because the worker only posts to the
        // screen and never waits for it.
        QMetaObject::invokeMethod(vivo, [this] { conexao.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        delete vivo;
    }
};

// All five cards get their counts, while the footer and the total show only the selected card. The
// sum is written in Brazilian format: 1234.5 appears as "R$ 1.234,50".
void TFrmManifesto::mostrarContagem(const std::vector<qint64> &n, const std::vector<double> &soma, bool porData)
{
    std::vector<std::optional<qint64>> c(n.begin(), n.end());
    Cartoes->PorContagens(c);
    lblRodape->setText(TextoRodape(FSituacao, n[size_t(FSituacao)], porData));
    lblTotal->setText(QStringLiteral("R$ ") + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(soma[size_t(FSituacao)], 'f', 2));
}

void TFrmManifesto::contar(const TFiltro &f)
{
    const TContagem r = contarEm(d_.Conexao, SqlContadores(f));
    if (!r.erro.isEmpty())
        TLog::Erro(kLog, QStringLiteral("contadores da lista"), r.erro);
    mostrarContagem(r.n, r.soma, f.coluna == CEntrada || f.coluna == CEmissao);
}

// The immediate count, on the screen's own connection and thread: the totals are up to date when
// it returns. Stopping the timer keeps the same count from being started again in the background.
void TFrmManifesto::Contar()
{
    tmrContadores_->stop();
    contar(filtro());
}

// Everything that depends on the widgets or on the main connection is read here, on the screen's
// thread, and copied into the lambda; the worker must not touch them. If requests 2 and 3 arrive
// while 1 is counting, the answer to 1 is dropped, 2 returns without a query and 3 is shown.
void TFrmManifesto::contarAoFundo()
{
    const TFiltro f = filtro();
    const manifesto::TConsulta s = SqlContadores(f);
    const bool porData = f.coluna == CEntrada || f.coluna == CEmissao;
    if (!fundo_)
        fundo_ = std::make_unique<TContadoresFundo>();
    const int pedido = ++fundo_->pedido;
    TContadoresFundo *fundo = fundo_.get();
    const db::ConnectionParams params = d_.Conexao.params();
    QMetaObject::invokeMethod(fundo->vivo, [this, fundo, s, params, pedido, porData] {
        if (pedido != fundo->pedido)
            return;   // a newer filter is already queued
        TContagem r;
        try {
            // Opened at the first count and kept for the following ones, so only the first pays
            // for connecting.
            if (!fundo->conexao) {
                fundo->conexao = std::make_unique<db::Connection>();
                fundo->conexao->open(params);
            }
            r = contarEm(*fundo->conexao, s);
        } catch (const std::exception &e) {
            // Dropping the connection after a failure makes the next count open a new one instead
            // of reusing a broken one.
            fundo->conexao.reset();
            r = TContagem();
            r.erro = QString::fromUtf8(e.what());
        }
        // Back on the screen's thread; dropped when the screen is gone or a newer filter asked.
        QMetaObject::invokeMethod(this, [this, r, pedido, porData] {
            if (!fundo_ || pedido != fundo_->pedido)
                return;
            if (!r.erro.isEmpty())
                TLog::Erro(kLog, QStringLiteral("contadores da lista"), r.erro);
            mostrarContagem(r.n, r.soma, porData);
        }, Qt::QueuedConnection);
    });
}

// Reloads the list from the current controls. Row 0 becomes the current one when there are rows,
// so callers that want another row must select it afterwards, as manifestar does.
void TFrmManifesto::Filtrar()
{
    const TFiltro f = filtro();
    const manifesto::TConsulta c = SqlLista(f);
    modelo_->setQuery(c.sql, c.params);
    for (int i = 0; i < 9; ++i)
        modelo_->setHeader(i + kDesvio, TituloColuna(i));
    // CODIGO is hidden only from view: CodigoAtual still reads it from the model by name.
    grade->setColumnHidden(0, true);
    grade->horizontalHeader()->setSectionResizeMode(CNome + kDesvio, QHeaderView::Stretch);
    grade->setColumnWidth(CChave + kDesvio, 330);
    grade->setColumnWidth(CSituacao + kDesvio, 110);
    // The cards count every row of the company in the period: that waits until the typing stops
    // and the first rows are on the screen.
    tmrContadores_->start();
    if (modelo_->rowCount() > 0)
        grade->selectRow(0);
    // Runs on every reload; UniqueConnection keeps the calls from piling up on the same selection
    // model.
    connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TFrmManifesto::AtualizarBotoes,
            Qt::UniqueConnection);
    // Called directly as well, because an empty result need not signal a row change and the
    // buttons would keep the state of the previous note.
    AtualizarBotoes();
}

// Makes the same two checks as typing but explains the refusal and returns to the search box,
// without touching the list. Afterwards the focus goes to the grid when the search box is
// disabled, since a disabled widget cannot take it.
void TFrmManifesto::btnFiltrarClick()
{
    if (idx == CValor && ValorDoFiltroForaDaFaixa(edtBusca->text())) {
        TDialogo::Avisar(QString::fromUtf8("Atenção"), MensagemValorForaDaFaixa());
        edtBusca->setFocus();
        return;
    }
    if (!BuscaValida(edtBusca->text())) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite apenas letras e números, sem espaços."));
        edtBusca->setFocus();
        return;
    }
    Filtrar();
    if (edtBusca->isEnabled())
        edtBusca->setFocus();
    else
        grade->setFocus();
}

// Sorts by a grid column (numbered without kDesvio) and decides which filters apply to it. A new
// column starts in descending order and a second click on the same one turns it ascending. The
// search text is cleared because it belonged to the previous column.
void TFrmManifesto::OrdenarPor(int coluna)
{
    {
        const QSignalBlocker b(edtBusca);
        edtBusca->clear();
    }
    if (coluna == idx)
        vOrdem = vOrdem == u" DESC" ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    else {
        idx = coluna;
        vOrdem = QStringLiteral(" DESC");
    }
    const bool data = idx == CEntrada || idx == CEmissao;
    lblPeriodo->setText(idx == CEntrada ? QStringLiteral("Período (entrada)")
                        : idx == CEmissao ? QStringLiteral("Período (emissão)")
                                          : QStringLiteral("Período (ordene por data)"));
    cpDataInicial->setEnabled(data);
    cpDataFinal->setEnabled(data);
    // Relies on the order of the column constants: those above CEmissao can be searched by text,
    // while the two date columns use the period instead. So the search box and the date fields are
    // not enabled together.
    const bool busca = idx > CEmissao;
    edtBusca->setEnabled(busca);
    edtBusca->setPlaceholderText(busca ? QStringLiteral("Localizar por ") + TituloColuna(idx)
                                       : QStringLiteral("Clique no título da coluna a pesquisar"));
    QFont normal = grade->horizontalHeader()->font();
    for (int i = 0; i < 9; ++i)
        modelo_->setHeader(i + kDesvio, TituloColuna(i));
    grade->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: #212529; } QHeaderView::section:checked { color: #0D6EFD; font-weight: bold; }"));
    Filtrar();
    grade->horizontalHeader()->setSortIndicatorShown(true);
    // The rows are already ordered by the SQL; this only draws the arrow, with kDesvio added back
    // to reach the header section.
    grade->horizontalHeader()->setSortIndicator(idx + kDesvio, vOrdem == u" DESC" ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFrmManifesto::SelecionarCard(int card)
{
    // FSituacao is used as an index into the five counts and the names below, so it is kept within
    // 0 to 4: -1 becomes 0 and 7 becomes 4. It must be set before Filtrar, which reads it through
    // filtro().
    FSituacao = std::clamp(card, 0, 4);
    Cartoes->Selecionar(FSituacao);
    static const char *rot[] = {"PENDENTES", "GEROU COMPRA", "ACEITAS", "RECUSADAS", "TODAS"};
    TLog::Passo(kLog, QStringLiteral("recorte da lista"), QString::fromLatin1(rot[FSituacao]));
    Filtrar();
}

int TFrmManifesto::Linhas() const { return modelo_->rowCount(); }

int TFrmManifesto::CodigoAtual() const
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() ? modelo_->value(i.row(), QStringLiteral("CODIGO")).toInt() : 0;
}

QString TFrmManifesto::ChaveAtual() const
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() ? modelo_->value(i.row(), QStringLiteral("CHAVE")).toString().trimmed() : QString();
}

// Returns an empty text both without a current row and for a note with a blank situation, so
// callers that need the difference must check the row too.
QString TFrmManifesto::SituacaoAtual() const
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() ? modelo_->value(i.row(), QStringLiteral("SITUACAO")).toString().trimmed().toUpper() : QString();
}

// A blank situation counts as pending, like "P". Pending and "A" notes can be accepted or refused,
// so an accepted note can still be changed; a pending note cannot generate a purchase. With an
// empty grid btnGerar stays enabled, and Gerar then tells the operator that there is nothing to
// read.
void TFrmManifesto::AtualizarBotoes()
{
    const QString s = SituacaoAtual();
    const bool vazio = !grade->currentIndex().isValid();
    const bool p = !vazio && (s.isEmpty() || s == u"P");
    const bool a = !vazio && s == u"A";
    btnAceitar->setEnabled(p || a);
    btnRecusar->setEnabled(p || a);
    btnGerar->setEnabled(!p);
    lblChave->setText(ChaveAtual());
}

void TFrmManifesto::Buscar()
{
    if (!btnLote->isVisible() || !btnLote->isEnabled())
        return;
    btnChave->setEnabled(false);
    btnLote->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor and both buttons on every way out, including an exception from Regras()
    // or from the search.
    struct Volta {
        TFrmManifesto *f;
        ~Volta()
        {
            QApplication::restoreOverrideCursor();
            f->btnChave->setEnabled(true);
            f->btnLote->setEnabled(true);
        }
    } volta{this};
    if (FSituacao != 0)
        SelecionarCard(0);
    TManifesto &r = Regras();
    // Override cursors form a stack. One is removed before one is added, so the depth stays at one
    // and the single restore in Volta brings the normal cursor back.
    QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    r.Buscar();
}

// Goes to the pending card first, as Buscar does, and then lets the rules look for the note. It
// checks no button, so PorChave does that before calling it.
void TFrmManifesto::LocalizarPorChave(const QString &chave)
{
    if (FSituacao != 0)
        SelecionarCard(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Volta {
        ~Volta() { QApplication::restoreOverrideCursor(); }
    } volta;
    Regras().LocalizarPorChave(chave);
}

void TFrmManifesto::PorChave()
{
    if (!btnChave->isVisible() || !btnChave->isEnabled())
        return;
    btnChave->setEnabled(false);
    QString chave;
    const bool ok = TfrmChaveAcesso::Pedir(chave);
    btnChave->setEnabled(true);
    if (ok)
        LocalizarPorChave(chave);
}

// Shared by Aceitar and Recusar. The choice of button, texts and event sent to SEFAZ all follow
// confirmar, and nothing is sent until the operator confirms.
void TFrmManifesto::manifestar(bool confirmar)
{
    QPushButton *b = confirmar ? btnAceitar : btnRecusar;
    if (!b->isVisible() || !b->isEnabled())
        return;
    const int codigo = CodigoAtual();
    const QString descricao = Regras().DescricaoNota(codigo);
    TLog::Passo(kLog, confirmar ? QStringLiteral("F4 Confirmar clicado") : QStringLiteral("F5 Recusar clicado"), descricao);
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             confirmar ? QStringLiteral("Confirma Conhecimento da Nota ?") : QStringLiteral("Confirma Desconhecimento da Nota ?"))) {
        TLog::Info(kLog, confirmar ? QStringLiteral("F4 Confirmar cancelado no dialogo") : QStringLiteral("F5 Recusar cancelado no dialogo"));
        return;
    }
    // Taken before sending, because the rules may refresh the list through AoMudarLista, and
    // Filtrar moves the selection to row 0.
    const int linha = grade->currentIndex().row();
    Regras().EnviarManifestacao(codigo, ChaveAtual(), Regras().CnpjEmpresa(),
                                confirmar ? dfe::Manifestacao::Confirmacao : dfe::Manifestacao::Desconhecimento);
    Filtrar();
    // Returns to the same position so the operator can go on down the list. If row 3 of 10 leaves
    // the list, the next note is now at row 3. If it was row 9, only rows 0 to 8 remain, the test
    // fails and the first row stays selected.
    if (linha >= 0 && linha < modelo_->rowCount())
        grade->selectRow(linha);
}

void TFrmManifesto::Aceitar() { manifestar(true); }
void TFrmManifesto::Recusar() { manifestar(false); }

// Makes sure there is a complete XML for the current note, stored or downloaded, and opens the
// purchase import with it. The code and the key are read once at the start, because later
// refreshes can change the current row.
void TFrmManifesto::Gerar()
{
    if (!btnGerar->isVisible() || !btnGerar->isEnabled())
        return;
    if (modelo_->rowCount() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Não existe XML a ser lido!"));
        return;
    }
    const int codigo = CodigoAtual();
    const QString chave = ChaveAtual();
    if (chave.size() != 44) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Chave inválida. Ela deve conter exatamente 44 caracteres."));
        return;
    }
    TManifesto &r = Regras();
    // The check also updates the note's mark, so when the operator declines, the list is refreshed
    // to show it.
    if (r.MarcarSeGerouCompra(codigo, chave) &&
        !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Compra já foi gerada, deseja continuar?"))) {
        btnFiltrarClick();
        return;
    }
    QByteArray xml = r.XmlDaLinha(codigo);
    bool baixar = xml.trimmed().isEmpty();
    // nfeProc is the envelope that holds the NF-e together with its authorisation protocol; the
    // second test accepts it with a namespace prefix. A stored text without it, such as a resNFe
    // summary, is treated as missing and downloaded again.
    if (!baixar && !xml.contains("<nfeProc") && !xml.contains(":nfeProc")) {
        TLog::Aviso(kLog, QStringLiteral("XML guardado nao carregou"), QStringLiteral("Exception | sem nfeProc"));
        baixar = true;
    }
    if (baixar) {
        r.BaixarXml(codigo, chave);
        // The download is read back from the row, so the check that follows covers a failed
        // download as well: still empty means the import is not opened.
        xml = r.XmlDaLinha(codigo);
    }
    if (xml.trimmed().isEmpty()) {
        TLog::Aviso(kLog, QStringLiteral("importacao abortada: sem XML"), chave);
        return;
    }
    TLog::Passo(kLog, QStringLiteral("abrindo a importacao da compra"), chave);
    btnGerar->setEnabled(false);
    // Runs when Gerar ends, after SalvarXmlEntrada and also on an exception: it checks whether a
    // purchase now exists and refreshes the list. It carries its own code and key instead of
    // reading the current row. The catch is needed because an exception leaving a destructor would
    // end the program.
    struct Volta {
        TFrmManifesto *f;
        int codigo;
        QString chave;
        ~Volta()
        {
            f->btnGerar->setEnabled(true);
            try {
                f->Regras().MarcarSeGerouCompra(codigo, chave);
                f->Filtrar();
            } catch (const std::exception &) {
            }
        }
    } volta{this, codigo, chave};
    if (OnGerarEntrada) {
        OnGerarEntrada(d_, estoque_, xml, this);
    } else {
        TFrmXml tela(d_, estoque_, QApplication::activeWindow());
        // These must be set before exec(), which opens the dialog and returns only after it
        // closes.
        tela.JaLeuXml = true;
        tela.ImportarAoAbrir = true;
        tela.XmlEntregue = xml;
        tela.exec();
    }
    // Runs after the dialog or the hook returns, whatever the operator did there, since the result
    // of exec() is not examined.
    SalvarXmlEntrada(QString::fromUtf8(xml), chave, QString());
}

void TFrmManifesto::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    d_.vForm = this;
    if (!mostrado_) {
        mostrado_ = true;
        // With idx at -1, OrdenarPor sees a new column and starts in descending order instead of
        // reversing vOrdem. This happens only at the first showing, so the operator's filters
        // survive hiding and showing the screen again.
        idx = -1;
        OrdenarPor(CEntrada);
        TLog::Passo(kLog, QStringLiteral("lista de notas recebidas aberta"));
    }
}

bool TFrmManifesto::eventFilter(QObject *o, QEvent *e) { return QWidget::eventFilter(o, e); }

// Receives the keys that the focused child did not use. The actions check their own buttons, so a
// key does nothing while its button is hidden or disabled.
void TFrmManifesto::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: close(); break;
    case Qt::Key_F2: PorChave(); break;
    case Qt::Key_F3: Buscar(); break;
    case Qt::Key_F4: Aceitar(); break;
    case Qt::Key_F5: Recusar(); break;
    case Qt::Key_F6: Gerar(); break;
    case Qt::Key_F8: btnFiltrarClick(); break;
    case Qt::Key_F9:
        if (edtBusca->isEnabled())
            edtBusca->setFocus();
        else
            grade->setFocus();
        break;
    case Qt::Key_F12:
        // The dates are enabled only while the list is sorted by a date column; in any other order
        // F12 does nothing.
        if (cpDataInicial->isEnabled())
            cpDataInicial->setFocus();
        break;
    default: QWidget::keyPressEvent(e);
    }
}

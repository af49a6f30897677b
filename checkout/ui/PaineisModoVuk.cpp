/*
 * Builds the tables card and the delivery card of the sale screen, and paints the item grids. Each
 * card keeps a reference to a rules object, TMesasVuk or TDeliveryVuk: a click, a key or a timer
 * is handed to that object, the card redraws itself from the state it finds there, and callbacks
 * such as AoMudarVenda then tell the surrounding screen. The delivery card uses the flag
 * escrevendo_ to tell text set by code from digits typed by the user, so that filling the phone
 * field does not start a search. The delegates at the end read promotion flags and notes from item
 * roles and leave the model unchanged.
 */
#include "checkout/ui/PaineisModoVuk.h"

#include "checkout/Ocioso.h"
#include "checkout/ui/TemaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"
#include "ui/shell/GridDesenho.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vuk {

namespace {

const QString VUKPaineisModoVuk = QStringLiteral("VUK");
// Three tiles of 86 pixels, two gaps of 6 and margins of 3 take 276 of the list's 288 pixels. The
// tile at index 7 goes to row 7 / 3 = 2, column 7 % 3 = 1.
constexpr int ColunasTiles = 3;

// The pictures of the tiles: a small table with two chairs, green while free, amber while
// occupied (drawn once per colour).
QPixmap imagemMesa(bool ocupada)
{
    // Filled on the first call for a state rather than at program start, because a QPixmap needs
    // the running application object. Later calls return the kept picture.
    static QPixmap livre, ocupadaImg;
    QPixmap &pm = ocupada ? ocupadaImg : livre;
    if (!pm.isNull())
        return pm;
    pm = QPixmap(44, 30);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor cor = QCor(ocupada ? 0xB98900 : 0x198754);
    p.setPen(Qt::NoPen);
    p.setBrush(cor.lighter(150));
    p.drawRoundedRect(QRectF(1, 8, 8, 14), 2, 2);   // chair
    p.drawRoundedRect(QRectF(35, 8, 8, 14), 2, 2);  // chair
    p.setBrush(cor);
    p.drawRoundedRect(QRectF(11, 4, 22, 8), 3, 3);  // top
    p.drawRect(QRectF(14, 12, 3, 16));              // legs
    p.drawRect(QRectF(27, 12, 3, 16));
    return pm;
}

// A table tile: the number on top, the picture under it; the whole tile takes the clicks.
class TTileMesa : public QWidget {
public:
    TTileMesa(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Panel4"));
        setAttribute(Qt::WA_StyledBackground);
        setFixedSize(86, 66);
        setCursor(Qt::PointingHandCursor);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(3, 3, 3, 3);
        l->setSpacing(2);
        numero = new QLabel(this);
        numero->setFixedHeight(22);
        numero->setAlignment(Qt::AlignCenter);
        imagem = new QLabel(this);
        imagem->setAlignment(Qt::AlignCenter);
        imagem->setStyleSheet(QStringLiteral("background:transparent;"));
        l->addWidget(numero);
        l->addWidget(imagem);
        // Without this the labels would be the target of the mouse, and the tile's own handlers
        // would depend on the event being passed up.
        numero->setAttribute(Qt::WA_TransparentForMouseEvents);
        imagem->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Repaints an existing tile from its table, so a refresh with the same tables needs no new
    // widgets. The frame is blue and 2 pixels wide for the current table, grey and 1 pixel wide
    // for the others.
    void mostrar(const TMesaVuk &m, bool atual)
    {
        numero->setText(QString::number(m.Codigo));
        // the number on the state's light colour: green for a free table, amber otherwise
        const bool livre = m.PintaLivre();
        const TCor fundo = m.Cor();
        const TCor letra = livre ? Sombrear(0x198754, 30) : Sombrear(0xB98900, 55);
        numero->setStyleSheet(QStringLiteral("font-family:'Segoe UI Semibold';font-size:13px;border-radius:3px;background:%1;color:%2;")
                                  .arg(QCor(fundo).name(), QCor(letra).name()));
        imagem->setPixmap(imagemMesa(!livre));
        imagem->setObjectName(livre ? QStringLiteral("imgLivre") : QStringLiteral("ImgOcupado"));
        setToolTip(m.Descricao);
        // The #Panel4 selector keeps the border on the tile itself; a rule without it would also
        // reach the labels inside.
        setStyleSheet(QStringLiteral("#Panel4{background:white;border:%1;border-radius:6px;}")
                          .arg(atual ? QStringLiteral("2px solid #0D6EFD") : QStringLiteral("1px solid #DEE5E6")));
    }
    // Set by montarTiles after construction; an empty one makes the tile ignore that click.
    std::function<void()> AoClicar, AoDuploClique;
    QLabel *numero = nullptr, *imagem = nullptr;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && AoClicar)
            AoClicar();
    }
    // Qt sends the second press of a double click here and not to mousePressEvent. AoClicar has
    // therefore already run once, from the first press, when AoDuploClique runs.
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && AoDuploClique)
            AoDuploClique();
    }
};

QLabel *rotuloCinza(QWidget *pai, const QString &texto, bool negrito)
{
    auto *l = new QLabel(texto, pai);
    l->setStyleSheet(QStringLiteral("color:#6C757D;font-size:12px;%1").arg(negrito ? QStringLiteral("font-weight:bold;") : QString()));
    return l;
}

} // namespace

// ---------------------------------------------------------------- state pill

TPilulaMesaVuk::TPilulaMesaVuk(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlPilulaMesa"));
    setFixedSize(112, 26);
}

void TPilulaMesaVuk::setText(const QString &t)
{
    texto_ = t;
    update();
}

// Decides by the words shown, whatever their case: a text containing "Ocupada" gives amber and
// other texts, the empty one included, give green. Changing the wording of the pill can therefore
// change its colour.
quint32 TPilulaMesaVuk::CorBase(const QString &texto)
{
    return texto.toUpper().contains(QLatin1String("OCUPADA")) ? 0xB98900 : 0x198754;
}

void TPilulaMesaVuk::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    // The colour is worked out from texto_ at each paint, so setText has no colour to keep in
    // step.
    const TCor base = CorBase(texto_);
    PintarPilulaTexto(p, rect(), texto_, Sombrear(base, -82), Sombrear(base, -35), Sombrear(base, 30));
}

// ---------------------------------------------------------------- tables card

TPainelMesas::TPainelMesas(TMesasVuk &mesas, QWidget *parent) : QWidget(parent), mesas_(mesas)
{
    setObjectName(QStringLiteral("pnlCartaoMesas"));
    // The vuk:: prefix is needed because the member of the same name hides the free function
    // inside this class. Both conditions are held as function members, so they can be replaced
    // after construction.
    SegundosOcioso = [] { return vuk::SegundosOcioso(); };
    ModalAberto = [] { return QApplication::activeModalWidget() != nullptr; };
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(4);

    // Title bar: the selected table, its pill and the hint.
    auto *titulo = new QWidget(this);
    titulo->setObjectName(QStringLiteral("Panel5"));
    titulo->setAttribute(Qt::WA_StyledBackground);
    titulo->setStyleSheet(QStringLiteral("#Panel5{background:white;}"));
    titulo->setFixedHeight(48);
    auto *lt = new QHBoxLayout(titulo);
    lt->setContentsMargins(14, 0, 12, 0);
    DBText3 = new QLabel(titulo);
    DBText3->setObjectName(QStringLiteral("DBText3"));
    DBText3->setFixedWidth(190);
    DBText3->setStyleSheet(QStringLiteral("font-family:'Segoe UI Semibold';font-size:20px;color:#212529;"));
    FPilulaMesa = new TPilulaMesaVuk(titulo);
    FDicaMesa = new QLabel(titulo);
    FDicaMesa->setObjectName(QStringLiteral("rotDicaMesa"));
    FDicaMesa->setStyleSheet(QStringLiteral("color:#6C757D;font-size:13px;"));
    FDicaMesa->setMinimumWidth(40);
    // a long hint is cut rather than widening the screen
    FDicaMesa->setSizePolicy(QSizePolicy::Ignored, FDicaMesa->sizePolicy().verticalPolicy());
    lt->addWidget(DBText3);
    lt->addSpacing(6);
    lt->addWidget(FPilulaMesa);
    lt->addSpacing(16);
    lt->addWidget(FDicaMesa, 1);
    raiz->addWidget(titulo);

    // Under the title: the table list on the left, the table's entry rows and items on the right.
    auto *corpo = new QHBoxLayout;
    corpo->setContentsMargins(0, 0, 0, 0);
    corpo->setSpacing(6);
    raiz->addLayout(corpo, 1);
    auto *lista = new QWidget(this);
    lista->setObjectName(QStringLiteral("pnRestaurante"));
    lista->setAttribute(Qt::WA_StyledBackground);
    lista->setStyleSheet(QStringLiteral("#pnRestaurante{background:white;}"));
    lista->setFixedWidth(288);
    auto *ll = new QVBoxLayout(lista);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    corpo->addWidget(lista);
    PanelRestaurante = new QWidget(this);
    PanelRestaurante->setObjectName(QStringLiteral("PanelRestaurante"));
    PanelRestaurante->setAttribute(Qt::WA_StyledBackground);
    PanelRestaurante->setStyleSheet(QStringLiteral("#PanelRestaurante{background:white;}"));
    auto *lr = new QVBoxLayout(PanelRestaurante);
    lr->setContentsMargins(0, 0, 0, 0);
    lr->setSpacing(0);
    corpo->addWidget(PanelRestaurante, 1);

    // The list: "MESAS" and the counter above the tiles.
    auto *cab = new QWidget(lista);
    cab->setObjectName(QStringLiteral("pnlCabMesas"));
    cab->setAttribute(Qt::WA_StyledBackground);
    cab->setStyleSheet(QStringLiteral("#pnlCabMesas{background:white;border-bottom:1px solid #DEE5E6;}"));
    cab->setFixedHeight(32);
    auto *lc = new QHBoxLayout(cab);
    lc->setContentsMargins(12, 0, 12, 0);
    auto *rotMesas = rotuloCinza(cab, QStringLiteral("MESAS"), true);
    rotMesas->setFixedWidth(78);
    FRotContaMesas = rotuloCinza(cab, QString(), false);
    FRotContaMesas->setObjectName(QStringLiteral("rotContaMesas"));
    FRotContaMesas->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Second name for the same label, not another widget; a text set through one shows through the
    // other.
    lblResumo = FRotContaMesas;
    lc->addWidget(rotMesas);
    lc->addWidget(FRotContaMesas, 1);
    ll->addWidget(cab);

    auto *rolagem = new QScrollArea(lista);
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    grade_ = new QWidget(rolagem);
    grade_->setObjectName(QStringLiteral("DBCtrlGrid1"));
    grade_->setAttribute(Qt::WA_StyledBackground);
    grade_->setStyleSheet(QStringLiteral("#DBCtrlGrid1{background:#F4F6F9;}"));
    layout_ = new QGridLayout(grade_);
    layout_->setContentsMargins(3, 3, 3, 3);
    layout_->setSpacing(6);
    // The scroll area stretches grade_ to its own size; this alignment keeps a few tiles packed in
    // the top left corner instead of spread over the free space.
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rolagem->setWidget(grade_);
    ll->addWidget(rolagem, 1);

    // Created stopped; ConfigurarTimerMesas sets the interval and starts it.
    Timer_Mesas = new QTimer(this);
    connect(Timer_Mesas, &QTimer::timeout, this, [this] { Timer_MesasTimer(); });
    AtualizarPilulaMesa();
}

// Stops the timer first, so a repeated call applies a changed interval and a call for another tab
// simply turns the refresh off. The interval is read in seconds: 30 becomes 30000 ms, while zero
// or less leaves the timer stopped.
void TPainelMesas::ConfigurarTimerMesas(bool abaMesas)
{
    Timer_Mesas->stop();
    if (!abaMesas)
        return;
    const int s = TMesasVuk::IntervaloDoTerminal(mesas_.dados_);
    if (s > 0) {
        Timer_Mesas->setInterval(s * 1000);
        Timer_Mesas->start();
    }
}

// Collects what the card knows (a refresh under way, visibility, an open modal window, idle
// seconds, editing) and lets DeveAtualizar decide. A missing callback counts as zero idle seconds
// or as no modal window.
void TPainelMesas::Timer_MesasTimer()
{
    const int ocioso = SegundosOcioso ? SegundosOcioso() : 0;
    const bool modal = ModalAberto && ModalAberto();
    if (!TMesasVuk::DeveAtualizar(FAtualizandoMesas, isVisible(), modal, ocioso, mesas_.Editando))
        return;
    // Keeps a second tick from starting another reload if events are processed while this one
    // runs.
    FAtualizandoMesas = true;
    try {
        RecarregarMesas();
    } catch (const std::exception &e) {
        // Logged without a dialog, since nobody asked for this refresh. Execution goes on to clear
        // the flag, so a failed reload does not stop the later ticks.
        TLog::Erro(VUKPaineisModoVuk, QStringLiteral("atualizacao automatica das mesas"), QString::fromUtf8(e.what()));
    }
    FAtualizandoMesas = false;
}

// The data must be reloaded first: the tiles, the counter and the pill are all drawn from what
// mesas_ then holds.
void TPainelMesas::AtualizarMesas()
{
    mesas_.AtualizarMesas();
    montarTiles();
    AtualizarContadorMesas();
    AtualizarPilulaMesa();
}

// Does nothing while a table is being edited, so the list is not replaced under the user.
// AoRecarregar runs after the redraw and finds the card already up to date.
void TPainelMesas::RecarregarMesas()
{
    if (mesas_.Editando)
        return;
    AtualizarMesas();
    if (AoRecarregar)
        AoRecarregar();
}

// Also sets the title: the table's description, or for table 12 without one "Mesa 12". With no
// current table the title is emptied.
void TPainelMesas::AtualizarPilulaMesa()
{
    if (!FPilulaMesa || !FDicaMesa)
        return;
    const TMesasVuk::TPilulaMesa p = mesas_.Pilula();
    FPilulaMesa->setVisible(p.Visivel);
    FPilulaMesa->setText(p.Texto);
    FDicaMesa->setText(p.Dica);
    const TMesaVuk *m = mesas_.Atual();
    DBText3->setText(m ? (m->Descricao.isEmpty() ? QStringLiteral("Mesa %1").arg(m->Codigo) : m->Descricao) : QString());
}

void TPainelMesas::AtualizarContadorMesas()
{
    if (!FRotContaMesas)
        return;
    FRotContaMesas->setText(mesas_.Resumo());
}

// Runs on a press on a tile, free or occupied, in spite of its name. When Posicionar does not
// accept the code nothing changes. The tiles are only repainted, as choosing a table does not
// alter the list, and AoMudarVenda comes last so that the screen reads the new choice.
void TPainelMesas::ImgOcupadoClick(int codigo)
{
    if (!mesas_.Posicionar(codigo))
        return;
    mesas_.ImgOcupadoClick();
    pintarTiles();
    AtualizarPilulaMesa();
    if (AoMudarVenda)
        AoMudarVenda();
}

// Goes on only for a table that is not occupied. The order of the test matters: Atual() is
// dereferenced only after Posicionar has succeeded. The tiles are then checked against the list
// again, and the counter is redrawn, because the table's state may have changed.
void TPainelMesas::imgLivreDblClick(int codigo)
{
    if (!mesas_.Posicionar(codigo) || mesas_.Atual()->Ocupada())
        return;
    mesas_.imgLivreDblClick();
    montarTiles();
    AtualizarContadorMesas();
    AtualizarPilulaMesa();
    if (AoMudarVenda)
        AoMudarVenda();
}

// codigos_ and tiles_ run in parallel, so the position of a code is the position of its tile. An
// unknown code gives nullptr.
QWidget *TPainelMesas::Tile(int codigo) const
{
    const int i = int(codigos_.indexOf(codigo));
    return i >= 0 ? tiles_.value(i) : nullptr;
}

// Compares the codes in order with those the tiles were made for. An equal list keeps the widgets,
// and with them the tile the mouse is on between the two presses of a double click; a table added,
// removed or moved rebuilds the whole set.
void TPainelMesas::montarTiles()
{
    QVector<int> codigos;
    for (const TMesaVuk &m : mesas_.Mesas)
        codigos << m.Codigo;
    if (codigos != codigos_) {
        // Another set of tables: new tiles (the old ones go after the event that may be theirs).
        for (QWidget *t : tiles_) {
            layout_->removeWidget(t);
            // Until deleteLater takes effect the old tile is still a child of grade_, and would
            // show among the new ones if it were not hidden.
            t->hide();
            t->deleteLater();
        }
        tiles_.clear();
        codigos_ = codigos;
        for (int i = 0; i < codigos_.size(); ++i) {
            auto *t = new TTileMesa(grade_);
            // The callbacks keep the table's code and not its position, and look the table up
            // again when clicked.
            const int codigo = codigos_[i];
            t->AoClicar = [this, codigo] { ImgOcupadoClick(codigo); };
            t->AoDuploClique = [this, codigo] { imgLivreDblClick(codigo); };
            // the card runs across the screen above the entry row: a row of tiles fills its width
            layout_->addWidget(t, i / ColunasTiles, i % ColunasTiles);
            tiles_ << t;
        }
    }
    pintarTiles();
}

// Tile i shows table i, so this relies on montarTiles having matched the two lists; the double
// bound covers lists of different length. The cast holds because montarTiles puts only TTileMesa
// objects in tiles_.
void TPainelMesas::pintarTiles()
{
    for (int i = 0; i < tiles_.size() && i < mesas_.Mesas.size(); ++i)
        static_cast<TTileMesa *>(tiles_[i])->mostrar(mesas_.Mesas[i], i == mesas_.Cursor);
}

// ---------------------------------------------------------------- delivery card

TPainelDelivery::TPainelDelivery(TDeliveryVuk &delivery, QWidget *parent) : QWidget(parent), delivery_(delivery)
{
    setObjectName(QStringLiteral("pnlCartaoDelivery"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    auto *linha = new QHBoxLayout;
    auto *celFone = new QVBoxLayout;
    celFone->addWidget(rotuloCinza(this, QStringLiteral("Celular do cliente (com DDD)"), false));
    edtFone = new QLineEdit(this);
    edtFone->setObjectName(QStringLiteral("edtFone"));
    edtFone->setMaxLength(11);
    edtFone->setFixedWidth(200);
    edtFone->setStyleSheet(QStringLiteral("font-size:24px;"));
    // Limits typing and pasting to digits. It does not check text given to setText by code, so
    // callers there must pass a plain number.
    edtFone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,11}")), edtFone));
    celFone->addWidget(edtFone);
    linha->addLayout(celFone);
    auto *celCliente = new QVBoxLayout;
    celCliente->addWidget(rotuloCinza(this, QStringLiteral("Cliente"), false));
    auto *visor = new QWidget(this);
    visor->setObjectName(QStringLiteral("pnlVisorCliente"));
    visor->setAttribute(Qt::WA_StyledBackground);
    visor->setStyleSheet(QStringLiteral("#pnlVisorCliente{background:#F4F6F9;border:1px solid #DEE5E6;border-radius:5px;}"));
    auto *lv = new QVBoxLayout(visor);
    lv->setContentsMargins(12, 6, 12, 6);
    lv->setSpacing(2);
    edtCliente = new QLabel(visor);
    edtCliente->setObjectName(QStringLiteral("edtCliente"));
    edtCliente->setStyleSheet(QStringLiteral("font-family:'Segoe UI Semibold';font-size:17px;color:#212529;background:transparent;"));
    pnEndereco = new QLabel(visor);
    pnEndereco->setObjectName(QStringLiteral("pnEndereco"));
    pnEndereco->setStyleSheet(QStringLiteral("font-family:'Segoe UI';font-size:13px;color:#6C757D;background:transparent;"));
    lv->addWidget(edtCliente);
    lv->addWidget(pnEndereco);
    celCliente->addWidget(visor);
    linha->addLayout(celCliente, 1);
    raiz->addLayout(linha);
    DBGridClie = new QTableWidget(0, 5, this);
    DBGridClie->setObjectName(QStringLiteral("DBGridClie"));
    DBGridClie->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Endereço"), QStringLiteral("Número"),
                                           QStringLiteral("Celular")});
    DBGridClie->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridClie->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridClie->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list must not take the focus: a click on it would otherwise count as leaving edtFone,
    // and edtFoneExit would hide the list before the double click that chooses a row.
    DBGridClie->setFocusPolicy(Qt::NoFocus);
    DBGridClie->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    DBGridClie->setFixedHeight(160);
    DBGridClie->hide();
    raiz->addWidget(DBGridClie);
    PanelItens = new QWidget(this);
    PanelItens->setObjectName(QStringLiteral("pnlItensDelivery"));
    auto *li = new QVBoxLayout(PanelItens);
    li->setContentsMargins(0, 0, 0, 0);
    li->setSpacing(0);
    raiz->addWidget(PanelItens, 1);
    // The order's notes: delivery, change, a landmark.
    raiz->addWidget(rotuloCinza(this, QStringLiteral("Observações do pedido  ·  entrega, troco, ponto de referência"), false));
    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setFixedHeight(52);
    // Tab leaves the notes instead of entering a tab character, and leaving them is what saves
    // them.
    DBMemo1->setTabChangesFocus(true);
    DBMemo1->setStyleSheet(QStringLiteral("font-size:14px;"));
    raiz->addWidget(DBMemo1);
    DBMemo1->installEventFilter(this);

    FTimerFone = new QTimer(this);
    FTimerFone->setObjectName(QStringLiteral("timerBuscaFone"));
    // Each typed change starts the timer anew, so the search runs once, after a pause of
    // PausaFoneMs, and not once per digit.
    FTimerFone->setSingleShot(true);
    FTimerFone->setInterval(TDeliveryVuk::PausaFoneMs);
    connect(FTimerFone, &QTimer::timeout, this, [this] { AoTimerFone(); });
    connect(edtFone, &QLineEdit::textChanged, this, [this](const QString &t) {
        // textChanged also fires for setText and clear, so the rules object is told about both
        // kinds of change and the flag says which it is. Only typing starts the search timer.
        delivery_.edtFoneChange(t, escrevendo_);
        if (!escrevendo_)
            FTimerFone->start();
    });
    connect(DBGridClie, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { EscolherClienteDaLista(r); });
    edtFone->installEventFilter(this);
    // Comes last because it uses the phone field, the timer, the client list and both card labels,
    // which must exist by now.
    LimparClienteDelivery();
}

// Asks the search what to do at the end of the pause: wait on, show the matches or hide the list.
// Waiting starts the timer again only while a number is still pending, so an abandoned search does
// not keep it running.
void TPainelDelivery::AoTimerFone()
{
    FTimerFone->stop();
    switch (delivery_.AoTimerFone()) {
    case TDeliveryVuk::TPausaFone::Esperando:
        // the pause is not over on the search's clock: look again a little later
        if (delivery_.FonePendente())
            FTimerFone->start();
        break;
    case TDeliveryVuk::TPausaFone::Mostrar:
        listar();
        MostrarListaClientes(true);
        break;
    case TDeliveryVuk::TPausaFone::Esconder:
        MostrarListaClientes(false);
        break;
    }
}

// Fills the rows in the order of delivery_.Clientes, and EscolherClienteDaLista depends on this:
// row r must be Clientes[r]. Sorting the grid would break that link. The first row is selected, so
// Enter takes it without an arrow key.
void TPainelDelivery::listar()
{
    DBGridClie->setRowCount(0);
    for (const TClienteFone &c : delivery_.Clientes) {
        const int r = DBGridClie->rowCount();
        DBGridClie->insertRow(r);
        DBGridClie->setItem(r, 0, new QTableWidgetItem(QString::number(c.Codigo)));
        DBGridClie->setItem(r, 1, new QTableWidgetItem(c.Fantasia));
        DBGridClie->setItem(r, 2, new QTableWidgetItem(c.Endereco));
        DBGridClie->setItem(r, 3, new QTableWidgetItem(c.Numero));
        DBGridClie->setItem(r, 4, new QTableWidgetItem(c.Celular1));
    }
    if (DBGridClie->rowCount() > 0)
        DBGridClie->selectRow(0);
}

void TPainelDelivery::MostrarListaClientes(bool visivel)
{
    DBGridClie->setVisible(visivel);
}

// Not to be confused with MostrarCartao, whose name differs only in its first letter: this one
// copies the two lines the phone search left in delivery_, while the other reads the sale's own
// customer and notes.
void TPainelDelivery::mostrarCartao()
{
    edtCliente->setText(delivery_.Cartao1);
    pnEndereco->setText(delivery_.Cartao2);
}

// Shows the customer of the current sale and loads its notes. Without an identified customer the
// phone is emptied too, with the flag raised so that no search starts.
void TPainelDelivery::MostrarCartao()
{
    const TDeliveryVuk::TCartaoCliente c = delivery_.CartaoDaVenda();
    edtCliente->setText(c.Nome);
    pnEndereco->setText(c.Endereco);
    if (!c.Identificado) {
        escrevendo_ = true;
        edtFone->clear();
        escrevendo_ = false;
    }
    const int venda = delivery_.Venda().Venda;
    QString obs;
    // Without a sale number there is nothing to read, and the notes field is emptied.
    if (venda > 0) {
        db::Connection::ReadingScope leitura(delivery_.Dados().Conexao);
        obs = delivery_.Dados()
                  .Conexao.scalar(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}})
                  .toString();
    }
    // Remembers which sale the notes on screen belong to; GravarObservacoes compares it before
    // writing.
    vendaDasObservacoes_ = venda;
    // Setting the same text again would move the cursor to the start and drop the undo history.
    if (DBMemo1->toPlainText() != obs)
        DBMemo1->setPlainText(obs);
}

// Writes only when the current sale is the one whose notes were loaded. If the field was filled
// for sale 50 and the current sale is now 51, nothing is written, as the text of one order would
// land on another.
void TPainelDelivery::GravarObservacoes()
{
    const int venda = delivery_.Venda().Venda;
    if (venda < 1 || venda != vendaDasObservacoes_)
        return;
    auto &c = delivery_.Dados().Conexao;
    // The condition on SITUACAO is checked by the database at the moment of writing; a sale in
    // another state matches no row and keeps its notes.
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET OBSERVACOES = :O WHERE CODIGO = :V AND SITUACAO = 'X'"),
              {{QStringLiteral("O"), DBMemo1->toPlainText()}, {QStringLiteral("V"), venda}});
    c.commit();
}

// Runs when the phone field is left. It first cancels the pending search and hides the list, so
// neither can act on the old number later, then follows the answer of the rules object: show
// matches, register a customer, or report the opened order. A TErroVuk raised on the way becomes a
// notice to the user.
void TPainelDelivery::edtFoneExit()
{
    FTimerFone->stop();
    MostrarListaClientes(false);
    try {
        const auto acao = delivery_.edtFoneExit(edtFone->text());
        switch (acao) {
        case TDeliveryVuk::TAcao::Lista:
            listar();
            MostrarListaClientes(true);
            break;
        case TDeliveryVuk::TAcao::Cadastro:
            // After the quick register the phone field has the focus again: leaving it once
            // more finds the customer just registered and opens the order.
            QTimer::singleShot(0, edtFone, [this] {
                // This runs on a later pass of the event loop, when the card may be disabled or
                // hidden; the focus is then left where it is.
                if (isEnabled() && edtFone->isVisible())
                    edtFone->setFocus();
            });
            delivery_.CadastrarCliente(0, edtFone->text());
            break;
        case TDeliveryVuk::TAcao::Pedido:
            if (AoMudarVenda)
                AoMudarVenda();
            break;
        default:
            break;
        }
        // Nada leaves the two lines of the card as they were.
        if (acao != TDeliveryVuk::TAcao::Nada)
            mostrarCartao();
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
    }
}

// A double click passes its row; a negative row means the one selected in the list. The sale is
// changed first, then the phone, the card and the notes are shown, and the callbacks run at the
// end.
void TPainelDelivery::EscolherClienteDaLista(int linha)
{
    if (linha < 0) {
        // Enter in the phone field: the row under the list's cursor, only while the list shows
        if (!DBGridClie->isVisible())
            return;
        linha = DBGridClie->currentRow();
    }
    // Also covers a list with no current row, where currentRow() gives -1.
    if (linha < 0 || linha >= delivery_.Clientes.size())
        return;
    delivery_.Cursor = linha;
    // Read before the rules object makes the choice, so the number does not depend on what that
    // call leaves in Clientes.
    const QString cel = TDeliveryVuk::CelularDaLista(delivery_.Clientes.at(linha).Celular1);
    // A search still pending would otherwise open the list again after the choice.
    FTimerFone->stop();
    delivery_.EscolherClienteDaLista();
    if (!cel.isEmpty()) {
        escrevendo_ = true;
        // If setText throws through a connected slot the flag must still be lowered; left up, it
        // would make later typing look like text set by code, and the search would no longer
        // start.
        try {
            edtFone->setText(cel);
        } catch (...) {
            escrevendo_ = false;
            throw;
        }
        escrevendo_ = false;
    }
    MostrarListaClientes(false);
    MostrarCartao();
    if (AoMudarVenda)
        AoMudarVenda();
    // Comes after the rest because taking the focus from edtFone runs edtFoneExit through the
    // event filter, which then finds the number and the sale as the choice left them.
    if (FocarEntrada)
        FocarEntrada();
}

// Empties the phone and closes the list, but leaves the customer lines of the card;
// LimparClienteDelivery redraws those as well.
void TPainelDelivery::EsvaziarFone()
{
    delivery_.EsvaziarFone();
    FTimerFone->stop();
    escrevendo_ = true;
    edtFone->clear();
    escrevendo_ = false;
    MostrarListaClientes(false);
}

void TPainelDelivery::LimparClienteDelivery()
{
    delivery_.LimparClienteDelivery();
    FTimerFone->stop();
    escrevendo_ = true;
    edtFone->clear();
    escrevendo_ = false;
    MostrarListaClientes(false);
    mostrarCartao();
}

// Receives the events of the notes and the phone field before they do. Returning true consumes a
// key; focus events are passed on after the work is done, since the fields need them to drop their
// own cursor and focus state.
bool TPainelDelivery::eventFilter(QObject *o, QEvent *e)
{
    if (o == DBMemo1 && e->type() == QEvent::FocusOut) {
        try {
            GravarObservacoes();
        } catch (const std::exception &ex) {
            TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(ex.what()));
        }
    }
    if (o == edtFone && e->type() == QEvent::FocusOut) {
        const auto r = static_cast<QFocusEvent *>(e)->reason();
        // Switching to another window or opening a popup such as the context menu is not leaving
        // the field, so no customer lookup starts then.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            edtFoneExit();
    }
    if (o == edtFone && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool lista = DBGridClie->isVisible() && DBGridClie->rowCount() > 0;
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && lista) {
            // Stops at both ends: with 5 rows, Down on row 4 gives 5 and is held at 4. With no
            // current row, Up gives -2 and is held at 0. The test on lista ensures at least one
            // row, without which the upper bound would be -1.
            const int r = std::clamp(DBGridClie->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, DBGridClie->rowCount() - 1);
            DBGridClie->selectRow(r);
            return true;
        }
        // Escape is consumed only while the list shows; otherwise it goes on to its usual
        // handling.
        if (k->key() == Qt::Key_Escape && DBGridClie->isVisible()) {
            MostrarListaClientes(false);
            return true;
        }
        // Enter takes the selected customer while the list shows. Otherwise it moves to the entry
        // field, and the loss of focus runs edtFoneExit; without a FocarEntrada callback that step
        // is called directly.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (lista)
                EscolherClienteDaLista();
            else if (FocarEntrada)
                FocarEntrada();
            else
                edtFoneExit();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------- item cells with a note

void TDelegadoGradeVuk::paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const
{
    if (!indice.isValid()) {
        QStyledItemDelegate::paint(p, opcao, indice);
        return;
    }
    const auto *g = qobject_cast<const QTableView *>(opcao.widget);
    const bool vazia = DataSetVazio(indice.model());
    // Without a table view to ask, the selected state of the cell stands in for the current row.
    const bool corrente = g ? LinhaCorrente(g, opcao.rect, opcao.state) : bool(opcao.state & QStyle::State_Selected);
    // The painter is shared with the other cells, so the font and pen set here must be undone at
    // the end.
    p->save();
    p->setFont(opcao.font);
    // The row is passed counting from 1, so row 0 goes as 1, and 0 is kept for an empty model.
    PintarFundoModeloNoCanvas(*p, opcao.rect, indice.column(), vazia, corrente, false, vazia ? 0 : indice.row() + 1, true);
    // The flag is read from column 0 whichever cell is painted, so one mark there turns the text
    // of the whole row green. It comes after the background so that its pen is the one the text
    // uses.
    if (indice.sibling(indice.row(), 0).data(PapelPromocao).toBool())
        p->setPen(QCor(0x198754));
    const QString texto = indice.data(Qt::DisplayRole).toString();
    if (Centradas.contains(indice.column())) {
        const QRect r = opcao.rect.adjusted(2, 2, -2, -2);
        p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, p->fontMetrics().elidedText(texto, Qt::ElideRight, r.width()));
    } else {
        const QRect r = opcao.rect.adjusted(6, 0, -4, 0);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(texto, Qt::ElideRight, r.width()));
    }
    p->restore();
}

namespace {

// A title row of a fixed height says so without measuring every title again at each refresh of
// the grid's rows.
class TCabecalhoFixoVuk : public QHeaderView {
public:
    using QHeaderView::QHeaderView;
    // maximumHeight() is the real height only after setFixedHeight, which VestirGradeEh calls; a
    // header of this class without it would ask for a huge height.
    QSize sizeHint() const override { return QSize(QHeaderView::minimumWidth(), maximumHeight()); }
};

} // namespace

// Call it once the columns, their titles and their widths exist: widths and resize modes are
// copied from the present header, and titles are centred on the existing header items. A null grid
// is ignored.
void VestirGradeEh(QTableWidget *g, int tamanho, const QList<int> &centradas)
{
    if (!g)
        return;
    {
        // The fixed-height title row keeps the sections as they were set.
        QHeaderView *antigo = g->horizontalHeader();
        auto *novo = new TCabecalhoFixoVuk(Qt::Horizontal, g);
        novo->setSectionsClickable(antigo->sectionsClickable());
        novo->setHighlightSections(antigo->highlightSections());
        novo->setStretchLastSection(antigo->stretchLastSection());
        // Gathered before setHorizontalHeader, because the view deletes the header it replaces
        // when that header is its child.
        QList<int> larguras;
        QList<QHeaderView::ResizeMode> modos;
        for (int i = 0; i < antigo->count(); ++i) {
            larguras << antigo->sectionSize(i);
            modos << antigo->sectionResizeMode(i);
        }
        g->setHorizontalHeader(novo);
        for (int i = 0; i < larguras.size() && i < novo->count(); ++i) {
            novo->setSectionResizeMode(i, modos[i]);
            // A stretched section takes its width from the view, so a copied one would have no
            // lasting effect.
            if (modos[i] != QHeaderView::Stretch)
                novo->resizeSection(i, larguras[i]);
        }
    }
    AplicarGradeModelo(g);
    // Sizes in pixels: the fonts that stand in for the screen's own family are wider, and in
    // points the bar codes and the item title would not fit their columns.
    QFont corpo = g->font();
    corpo.setPixelSize(tamanho);
    corpo.setBold(false);
    g->setFont(corpo);
    QFont titulo = corpo;
    titulo.setPixelSize(tamanho + 2);
    titulo.setBold(true);
    QHeaderView *h = g->horizontalHeader();
    h->setFont(titulo);
    // The measures follow the font: with tamanho 14 the title is 16 pixels high, its row 26 and
    // each item row 28.
    h->setFixedHeight(2 * tamanho - 2);
    h->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: none; padding: 0 4px; }")
                         .arg(QCor(0xCFE2FF).name(), QCor(Sombrear(0x0D6EFD, 45)).name()));
    // A column without a title item gives a null pointer and is skipped.
    for (int c : centradas)
        if (QTableWidgetItem *t = g->horizontalHeaderItem(c))
            t->setTextAlignment(Qt::AlignCenter);
    g->verticalHeader()->hide();
    // The style's own minimum could be larger than the wanted row height and would win over it, so
    // it is lowered before the default size is set.
    g->verticalHeader()->setMinimumSectionSize(1);
    g->verticalHeader()->setDefaultSectionSize(2 * tamanho);
    g->setFrameShape(QFrame::NoFrame);
    // The view does not take ownership of a delegate; the grid as parent is what deletes it.
    auto *d = new TDelegadoGradeVuk(g);
    d->Centradas = centradas;
    g->setItemDelegate(d);
}

void TDelegadoItemVuk::paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const
{
    if (!DesenharItemComObservacao(p, opcao, indice))
        QStyledItemDelegate::paint(p, opcao, indice);
}

// Draws the cell in two steps, the styled background and then the text, to make room for a second
// line. It returns false without drawing when it is switched off or there is no valid row, and
// paint then uses the standard drawing.
bool TDelegadoItemVuk::DesenharItemComObservacao(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const
{
    if (!Ativo || !indice.isValid() || !indice.model() || indice.model()->rowCount() == 0)
        return false;
    QStyleOptionViewItem o = opcao;
    initStyleOption(&o, indice);
    const QString texto = o.text;
    // the cell's background and selection, without its text
    o.text.clear();
    const QWidget *w = o.widget;
    QStyle *estilo = w ? w->style() : QApplication::style();
    estilo->drawControl(QStyle::CE_ItemViewItem, &o, p, w);

    // The note is read from the description column for each cell of the row. All of them then move
    // their text up, so the row stays on one line, though only the description cell draws the
    // note.
    const QString obs = indice.sibling(indice.row(), ColunaDescricao).data(PapelObservacao).toString().trimmed();
    QRect area = opcao.rect.adjusted(4, 1, -4, -1);
    // For a cell of 40 pixels starting at 0, area runs from 1 to 38 and its bottom moves up to 22,
    // which leaves 16 pixels for the note.
    if (!obs.isEmpty())
        area.setBottom(area.bottom() - 16);
    Qt::Alignment alinhamento = Qt::AlignLeft;
    // Only the horizontal part of the item's alignment is used; the text is centred vertically in
    // its area in any case. An item without one is drawn on the left.
    const QVariant a = indice.data(Qt::TextAlignmentRole);
    if (a.isValid()) {
        const auto h = Qt::Alignment(a.toInt()) & Qt::AlignHorizontal_Mask;
        if (h & Qt::AlignRight)
            alinhamento = Qt::AlignRight;
        else if (h & Qt::AlignHCenter)
            alinhamento = Qt::AlignHCenter;
    }
    const bool selecionada = opcao.state & QStyle::State_Selected;
    QColor cor = selecionada ? opcao.palette.color(QPalette::HighlightedText) : opcao.palette.color(QPalette::Text);
    // Empty and zero amounts are greyed, in a selected row too. Text that does not parse as a
    // number keeps the normal colour.
    if (ColunasNumericas.contains(indice.column())) {
        QString s = texto.trimmed();
        // The order matters: "1.234,50" first loses its thousands dot and then becomes "1234.50".
        // Done the other way round, the new decimal point would be removed as well.
        s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
        const auto d = db::Decimal::parse(s);
        if (s.isEmpty() || (d && d->isZero()))
            cor = QCor(0xB4B4B4);
    }
    p->save();
    p->setFont(o.font);
    p->setPen(cor);
    p->drawText(area, int(alinhamento | Qt::AlignVCenter) | Qt::TextSingleLine,
                QFontMetrics(o.font).elidedText(texto, Qt::ElideRight, area.width()));
    if (!obs.isEmpty() && indice.column() == ColunaDescricao) {
        QFont menor = o.font;
        // pixelSize() is -1 for a font set in points, so the size is reduced in the unit the font
        // uses: 14 pixels become 12, 10 points become 8.5. The lower limits keep the size above
        // zero, which Qt requires.
        if (menor.pixelSize() > 0)
            menor.setPixelSize(std::max(1, menor.pixelSize() - 2));
        else
            menor.setPointSizeF(std::max(1.0, menor.pointSizeF() - 1.5));
        // Takes what is left below the main text: in the 40 pixel cell above it starts at 22 and
        // is 39 - 1 - 22 = 16 high.
        const QRect linha2(area.left(), area.bottom(), area.width(), opcao.rect.bottom() - 1 - area.bottom());
        // On a highlighted cell the note takes the colour of the main text, as the usual grey
        // could be hard to read there.
        const bool atual = opcao.state & QStyle::State_HasFocus || selecionada;
        p->setFont(menor);
        p->setPen(atual ? cor : QCor(0x6C757D));
        p->drawText(linha2, int(alinhamento | Qt::AlignVCenter) | Qt::TextSingleLine,
                    QFontMetrics(menor).elidedText(obs, Qt::ElideRight, linha2.width()));
    }
    p->restore();
    return true;
}

} // namespace vuk

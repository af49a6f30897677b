/*
 * Runs the checkout's sale screen: product entry and search, the items grid, the totals, and the
 * counter, tables and delivery pages. One TVendaVuk holds the current sale, and the entry, cancel,
 * finalise, tables and delivery objects all work on it; their callbacks lead back to this window
 * for dialogs and focus. The constructor builds the objects, the widgets and the connections;
 * Iniciar then reads the terminal and the till, and runs again at each change of tab. Typing goes
 * to a delayed search, Enter goes to the entry object, and AtualizarTela rereads the sale from the
 * database after changes.
 */
#include "checkout/ui/FrmVuk.h"

#include "checkout/Caixa.h"
#include "checkout/ui/ComandosCaixa.h"
#include "checkout/ui/DialogosCaixa.h"
#include "checkout/ui/FrmGrade.h"
#include "checkout/ui/FormMotivo.h"
#include "checkout/ui/FrmRemoveProduto.h"
#include "checkout/ui/DialogosVendaVuk.h"
#include "checkout/ui/PaineisModoVuk.h"
#include "checkout/ui/TemaVuk.h"
#include "checkout/Ocioso.h"
#include "core/access/ui/Supervisor.h"

#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "platform/scale/Balanca.h"
#include "base/log/Log.h"
#include "ui/AvisoTeclado.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <QTabBar>
#include <QDateTime>
#include <QLocale>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vuk {

namespace {
const QString VUK = QStringLiteral("VUK");

QString moeda(const db::Decimal &d) { return d.toBrazilian(2); }

} // namespace

void LimitarCamposDoItem(QLineEdit *qtd, QLineEdit *preco)
{
    // A barcode scanned into the quantity or the price would make an amount no sale column holds
    // (and an overflow instead of an answer): 99.999,999 units at 9.999.999,99 at most.
    qtd->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}(,\\d{0,3})?")), qtd));
    // Digits may be plain, as in 1234567,89, or grouped by dots, as in 1.234,56. A group still
    // being typed, such as 1.2, is an intermediate state for the validator, so it can be
    // completed. An empty field is accepted too.
    preco->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(\\d{0,7}|\\d{1,3}(\\.\\d{3}){0,2})(,\\d{0,2})?")), preco));
}

namespace {

QLabel *rotulo(QWidget *pai, const QString &texto, int tamanho, const QString &cor, bool negrito = false)
{
    auto *l = new QLabel(texto, pai);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;%3").arg(cor).arg(tamanho).arg(negrito ? QStringLiteral("font-weight:bold;") : QString()));
    return l;
}

} // namespace

TPilulaStatus::TPilulaStatus(QWidget *parent) : QWidget(parent)
{
    setFixedSize(240, 32);
    setObjectName(QStringLiteral("lbl_StatusCaixa"));
}

// Keeps the text and asks for a repaint; the colour is not stored but derived from the text in
// paintEvent, so the two cannot disagree.
void TPilulaStatus::setText(const QString &t)
{
    texto_ = t;
    update();
}

// Draws a white pill with a coloured dot and the status text. At the fixed 240 by 32 the corner
// radius is 16, which makes the ends full half circles. The 10-pixel dot lies at x 14 to 24 and y
// 11 to 21, and the text gets 204 pixels from x 28.
void TPilulaStatus::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const QColor cor(CorDoStatusCaixa(texto_));
    p.setBrush(cor);
    p.drawEllipse(QRectF(14, (height() - 10) / 2.0, 10, 10));
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(cor.darker(120));
    p.drawText(QRect(28, 0, width() - 36, height()), Qt::AlignCenter, texto_);
}

TFrmVuk::TFrmVuk(TDados &dados, TDMEstoque &estoque, QWidget *parent) : QWidget(parent), dados_(dados)
{
    AbrirEndereco = [](const QUrl &u) { return QDesktopServices::openUrl(u); };
    TLog::Passo(VUK, QStringLiteral("abrindo a tela do caixa"));
    // The sale comes first because the other objects keep references to it. montar also needs it:
    // it passes the sale to the tables and delivery objects and asks it for its number when laying
    // out the totals card.
    venda_ = std::make_unique<TVendaVuk>(dados, estoque);
    entrada_ = std::make_unique<TEntradaTelaVuk>(*venda_);
    busca_ = std::make_unique<TBuscaProdutoVuk>(dados);
    montar();
    timerBusca_ = new QTimer(this);
    timerBusca_->setInterval(TBuscaProdutoVuk::PausaMs);
    timerBusca_->setSingleShot(true);
    // A coarse timer may fire a little before the pause is over: the search is then still due
    // and the timer goes again for what is left, so a typed code is never left unsearched.
    timerBusca_->setTimerType(Qt::PreciseTimer);
    connect(timerBusca_, &QTimer::timeout, this, [this] {
        if (!busca_->Tick(paginaBusca()) && busca_->Pendente())
            timerBusca_->start(10);
    });
    busca_->Listou = [this](const QVector<TCandidatoVuk> &l) { mostrarLista(l); };
    busca_->Previa = [this](const QString &t) { venda_->MostrarPreviaProduto(t); };
    // Runs a search that is still waiting for its pause. The timer is stopped first, so the same
    // text is not searched again when the pause would have ended.
    entrada_->ExecutarBuscaPendente = [this] {
        timerBusca_->stop();
        busca_->ExecutarBuscaPendente();
    };
    // Answers the product code of the chosen search row, or 0 when there is none. An empty list
    // gives 0; a filled list with no current row counts as row 0. The code is the UserRole value
    // that mostrarLista puts in the first column.
    entrada_->ProdutoDaLista = [this] {
        QTableWidget *lista = LinhaAtiva().Busca;
        const int linha = lista->currentRow();
        if (lista->rowCount() == 0)
            return 0;
        auto *it = lista->item(linha < 0 ? 0 : linha, 0);
        return it ? it->data(Qt::UserRole).toInt() : 0;
    };
    cancela_ = std::make_unique<TCancelaVuk>(*venda_, dados, estoque);
    cancela_->PedirMotivo = [](const QString &t, const QString &p, QString &m) { return PedirMotivoAuditoria(t, p, m); };
    cancela_->Autorizar = [](const QString &m) { return TFrmSupervisor::Autorizar(m); };
    finaliza_ = std::make_unique<TFinalizaVuk>(*venda_, dados);
    finaliza_->FocarFone = [this] {
        // Focus moves only to a delivery panel that is shown and enabled, so on the other pages
        // this does nothing.
        if (pnDelivery->isEnabled() && pnDelivery->isVisible())
            pnDelivery->edtFone->setFocus();
    };
    // While the operator moves through the variants, the inner callback previews price and total
    // in the active page's fields. A null variant is passed on as no price, which leaves
    // PrevisaoPrecoGrade to decide the texts. The dialog's own result is what the entry object
    // receives.
    entrada_->SeletorGrade = [this](int produto) {
        return TFrmGrade::EscolherVariacao(dados_, produto, this, [this](const TVariacaoVuk *v) {
            const TLinhaPagina L = LinhaAtiva();
            const TPrevisaoPrecoGrade p = PrevisaoPrecoGrade(v ? std::optional<db::Decimal>(v->Preco) : std::nullopt, L.Qtd->text());
            L.Preco->setText(p.Preco);
            L.Total->setText(p.Total);
        });
    };
    entrada_->PedirSerial = [this](QString &serial) {
        TfrmSerial f(this);
        const bool ok = f.exec() == QDialog::Accepted;
        // The typed text is handed back even when the dialog is cancelled; the returned flag tells
        // the caller whether it was accepted.
        serial = f.edtSerial->text();
        return ok;
    };
    // After the payment screen the phone field is emptied; the card is read again from the
    // sale the screen then holds (the same order after Esc, the next one after concluding).
    finaliza_->LimparFone = [this] {
        if (venda_->Modo == TModoVuk::Delivery)
            pnDelivery->EsvaziarFone();
    };
    // The closing form decides itself whether it takes the payment and lets it change.
    finaliza_->Fechamento = [this](int venda, bool, bool) { return FecharVenda && FecharVenda(venda); };
    // Finalising from the entry line takes the same path as the button, with the same till check,
    // messages and refresh.
    entrada_->Finalizar = [this] { btnFinalizaClick(); };
    inatividade_ = std::make_unique<TInatividadeVuk>(dados);
    inatividade_->SegundosOcioso = [] { return SegundosOcioso(); };
    inatividade_->Login = [this] {
        // The login runs its own event loop, in which timers go on firing. With the idle timer
        // running, another tick could ask for a second login over the first, so it is stopped here
        // and started again once the dialog is gone.
        TimerInatividade->stop();
        auto login = std::make_unique<TfrmLoginOperador>(this);
        login->exec();
        login.reset();
        if (dados_.vFechaPrograma)
            QApplication::quit();
        TimerInatividade->start();
    };
    TimerInatividade = new QTimer(this);
    TimerInatividade->setInterval(1000);
    connect(TimerInatividade, &QTimer::timeout, this, [this] { TimerInatividadeTimer(); });
    connect(PageControl2, &QTabBar::currentChanged, this, [this](int i) { PageControl2Change(i); });
    guardas_ = std::make_unique<TGuardasVuk>(dados);
    guardas_->Autorizar = [](const QString &m) { return TFrmSupervisor::Autorizar(m); };
    connect(DBGridP, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
        // AtualizarTela stores the product code in UserRole + 1 of the first column. A missing
        // cell is passed as 0, together with whether the grid has rows.
        const auto *it = DBGridP->item(r, 0);
        guardas_->DBGridPDblClick(it ? it->data(Qt::UserRole + 1).toInt() : 0, DBGridP->rowCount() > 0);
    });
    iniciarLinhaEBarra(estoque);
}

void TFrmVuk::BtnSuprimentoClick()
{
    // The till state is tested first, so the guard is not consulted while the sale fields are
    // disabled.
    if (!Situacao.CamposVenda || !guardas_->BtnSuprimentoClick())
        return;
    TFrmSuprimento_Sangria f(dados_, TTipoMovCaixa::Suprimento, this);
    f.exec();
}

TFrmVuk::~TFrmVuk() = default;

// When the lock-key state cannot be read, the text is empty and the label is hidden, just as when
// there is nothing to warn about.
void TFrmVuk::AtualizarAvisoTeclado()
{
    const auto estado = ui::LerEstadoTeclado();
    const QString texto = estado ? ui::TextoAvisoTeclado(*estado) : QString();
    FAvisoTeclado->setText(texto);
    FAvisoTeclado->setVisible(!texto.isEmpty());
}

// Builds the window from top to bottom: header, tabs, mode panels, entry line, search list, items,
// cards and commands. It runs once, from the constructor, after the sale, entry and search objects
// exist. What depends on the terminal, such as the tabs and the active page, is left to Iniciar.
void TFrmVuk::montar()
{
    setWindowTitle(QStringLiteral("VUK"));
    setStyleSheet(QStringLiteral("TFrmVuk, QWidget#fundo{background:#F4F6F9;}"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);

    auto *cab = new QWidget(this);
    cab->setObjectName(QStringLiteral("pnlCabecalho"));
    cab->setFixedHeight(62);
    cab->setStyleSheet(QStringLiteral("#pnlCabecalho{background:#2C5AA0;}"));
    auto *lc = new QHBoxLayout(cab);
    // Title and, under it, the terminal, the operator and the account.
    auto *titulos = new QVBoxLayout;
    titulos->setSpacing(0);
    auto *titulo = rotulo(cab, QStringLiteral("Caixa"), 18, QStringLiteral("white"), true);
    titulo->setObjectName(QStringLiteral("rotTituloCaixa"));
    FCabSub = rotulo(cab, QString(), 12, QCor(Sombrear(0x2C5AA0, -72)).name());
    FCabSub->setObjectName(QStringLiteral("rotSubtituloCaixa"));
    FCabSub->setMinimumWidth(180);
    titulos->addWidget(titulo);
    titulos->addWidget(FCabSub);
    lc->addLayout(titulos);
    lc->addStretch();
    lbl_StatusCaixa = new TPilulaStatus(cab);
    lc->addWidget(lbl_StatusCaixa);
    lc->addStretch();
    FAvisoTeclado = rotulo(cab, QString(), 14, QStringLiteral("#FFD43B"), true);
    FAvisoTeclado->setObjectName(QStringLiteral("rotAvisoTeclado"));
    FAvisoTeclado->hide();
    lc->addWidget(FAvisoTeclado);
    lc->addSpacing(12);
    btnCaixa = new QPushButton(QStringLiteral("Abrir caixa"), cab);
    lc->addWidget(btnCaixa);
    // With the till closed the button opens it; the screen then reads the till's state again.
    connect(btnCaixa, &QPushButton::clicked, this, [this] { btnCaixaClick(); });
    // The clock: the date in the system's words and the time.
    lb_dth = rotulo(cab, QString(), 10, QStringLiteral("white"));
    lblRelogio = rotulo(cab, QString(), 16, QStringLiteral("white"), true);
    lc->addWidget(lb_dth);
    lc->addWidget(lblRelogio);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] {
        const QDateTime agora = QDateTime::currentDateTime();
        // The first tick comes one second after start, so until then the clock labels are blank.
        // The status text goes through DefinirStatusTexto like the others, under index 3.
        DefinirStatusTexto(3, agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        lblRelogio->setText(agora.toString(QStringLiteral("hh:mm")));
        // The quotes around de make it literal text; unquoted, its d would be read as the day of
        // the month.
        lb_dth->setText(QLocale().toString(agora.date(), QStringLiteral("dddd, dd 'de' MMMM")));
    });
    Timer1->start();
    lblTempoOcioso = rotulo(cab, QString(), 10, QStringLiteral("white"));
    lblTempoOcioso->hide();
    lc->addWidget(lblTempoOcioso);
    btnRemoveProduto = new QPushButton(QStringLiteral("Remover item"), cab);
    // Without a focus policy, a click on the button leaves the keyboard focus in the field where
    // the operator was typing.
    btnRemoveProduto->setFocusPolicy(Qt::NoFocus);
    lc->addWidget(btnRemoveProduto);
    connect(btnRemoveProduto, &QPushButton::clicked, this, [this] { btnRemoveProdutoClick(); });
    cxButton_ajuda = new QPushButton(QStringLiteral("?"), cab);
    cxButton_ajuda->setToolTip(QStringLiteral("Treinamento"));
    cxButton_ajuda->setFocusPolicy(Qt::NoFocus);
    lc->addWidget(cxButton_ajuda);
    connect(cxButton_ajuda, &QPushButton::clicked, this, [this] { AbrirLinkTreinamento(linkTreinamento(), AbrirEndereco); });
    // Without a training address there is nothing behind the button: it is not shown.
    cxButton_ajuda->setVisible(!linkTreinamento().trimmed().isEmpty());
    raiz->addWidget(cab);
    // The lock keys change outside the program's sight: the warning follows them once a second.
    timerRelogio_ = new QTimer(this);
    timerRelogio_->setInterval(1000);
    connect(timerRelogio_, &QTimer::timeout, this, [this] { AtualizarAvisoTeclado(); });
    timerRelogio_->start();
    AtualizarAvisoTeclado();

    auto *corpo = new QHBoxLayout;
    auto *esq = new QVBoxLayout;
    // Tables and delivery: a tab per mode above the entry line.
    mesas_ = std::make_unique<TMesasVuk>(*venda_, dados_);
    // Tables and delivery share the screen's one sale object, so a panel that changes the sale
    // changes it for the whole screen. That is why both panels report through AoMudarVenda.
    delivery_ = std::make_unique<TDeliveryVuk>(*venda_, dados_);
    PageControl2 = new QTabBar(this);
    PageControl2->setFocusPolicy(Qt::NoFocus);
    PageControl2->hide();
    esq->addWidget(PageControl2);
    pnRestaurante = new TPainelMesas(*mesas_, this);
    pnRestaurante->hide();
    esq->addWidget(pnRestaurante);
    pnDelivery = new TPainelDelivery(*delivery_, this);
    pnDelivery->hide();
    esq->addWidget(pnDelivery);
    // A change of table can also change whether entry is allowed, so the panel state is settled
    // before the refresh. Focus goes to the product field only if the panel ended up enabled, as a
    // disabled field cannot take it.
    pnRestaurante->AoMudarVenda = [this] {
        ajustarPainelEntrada();
        AtualizarTela();
        if (PanelVuk->isEnabled())
            EdtProdutoP->setFocus();
    };
    pnDelivery->AoMudarVenda = [this] { AtualizarTela(); };
    pnDelivery->FocarEntrada = [this] { EdtProdutoP->setFocus(); };
    PanelVuk = new QWidget(this);
    auto *le = new QHBoxLayout(PanelVuk);
    EdtProdutoP = new QLineEdit(PanelVuk);
    EdtProdutoP->setObjectName(QStringLiteral("EdtProdutoP"));
    // The field's caption above says the rest ("código, código de barras ou descrição").
    EdtProdutoP->setPlaceholderText(QStringLiteral("Código ou descrição"));
    edtQtdP = new QLineEdit(QStringLiteral("1"), PanelVuk);
    edtPrecoP = new QLineEdit(QStringLiteral("0,00"), PanelVuk);
    LimitarCamposDoItem(edtQtdP, edtPrecoP);
    lblTotalP = rotulo(PanelVuk, QStringLiteral("0,00"), 18, QStringLiteral("#212529"), true);
    edtQtdP->setFixedWidth(90);
    edtPrecoP->setFixedWidth(110);
    lblTotalP->setFixedWidth(120);
    lblTotalP->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    le->addWidget(EdtProdutoP, 1);
    // The item's note of tables and delivery.
    edtObs = new QLineEdit(PanelVuk);
    edtObs->setObjectName(QStringLiteral("edtObs"));
    edtObs->setPlaceholderText(QStringLiteral("Observação"));
    edtObs->setFixedWidth(180);
    edtObs->hide();
    le->addWidget(edtObs);
    // The note goes into the sale line at each change, so it is already there when Enter is
    // pressed in another field.
    connect(edtObs, &QLineEdit::textChanged, this, [this](const QString &t) { venda_->Linha.Observacao = t; });
    le->addWidget(edtQtdP);
    le->addWidget(edtPrecoP);
    le->addWidget(lblTotalP);
    esq->addWidget(PanelVuk);

    DBGridBuscaP = new QTableWidget(0, 5, this);
    DBGridBuscaP->setHorizontalHeaderLabels({QStringLiteral("Código de barras"), QStringLiteral("Descrição"), QStringLiteral("Un"),
                                             QStringLiteral("Preço"), QStringLiteral("Estoque")});
    DBGridBuscaP->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridBuscaP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridBuscaP->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // barcode, unit, price and stock centred
    {
        // A width of 0 leaves the column alone: column 1, the description, is stretched and takes
        // what the other four leave.
        const int larguras[] = {165, 0, 64, 112, 104};
        for (int i = 0; i < 5; ++i)
            if (larguras[i] > 0)
                DBGridBuscaP->setColumnWidth(i, larguras[i]);
    }
    VestirGradeEh(DBGridBuscaP, 15, {0, 2, 3, 4});
    DBGridBuscaP->setFixedHeight(220);
    DBGridBuscaP->hide();
    esq->addWidget(DBGridBuscaP);

    DBGridP = new QTableWidget(0, 7, this);
    DBGridP->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Qtd"),
                                        QStringLiteral("Un"), QStringLiteral("Preço"), QStringLiteral("Total")});
    // "Item" in the bold title font needs about 60 pixels; the fixed columns leave the
    // description its title's room on a 1024-pixel screen.
    const int larguras[] = {64, 132, 330, 58, 46, 96, 104};
    // The stretch set on column 2 below overrides its 330. The other six columns take 500 pixels
    // together, and the description gets the rest of the grid.
    for (int i = 0; i < 7; ++i)
        DBGridP->setColumnWidth(i, larguras[i]);
    DBGridP->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    DBGridP->verticalHeader()->hide();
    DBGridP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridP->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridP->setObjectName(QStringLiteral("DBGridP"));
    // A click on the items takes the focus there, so Del deletes the item under the cursor.
    DBGridP->setFocusPolicy(Qt::ClickFocus);
    // item, quantity, unit, price and total centred
    VestirGradeEh(DBGridP, 16, {0, 3, 4, 5, 6});
    esq->addWidget(DBGridP, 1);
    corpo->addLayout(esq, 1);

    auto *dir = new QVBoxLayout;
    // The sale card: the sale's number, its customer and its seller.
    FCartaoVenda = new QWidget(this);
    FCartaoVenda->setObjectName(QStringLiteral("pnlCartaoVenda"));
    FCartaoVenda->setFixedSize(392, 96);
    FCartaoVenda->setAttribute(Qt::WA_StyledBackground);
    FCartaoVenda->setStyleSheet(QStringLiteral("#pnlCartaoVenda{background:white;border:1px solid #DEE5E6;border-top:4px solid #0D6EFD;"
                                               "border-radius:8px;}"));
    lb_CodVenda = rotulo(FCartaoVenda, TVendaVuk::MostrarNumeroVenda(0), 19, QStringLiteral("#212529"), true);
    lb_CodVenda->setObjectName(QStringLiteral("lb_CodVenda"));
    lb_CodVenda->setGeometry(14, 12, 240, 30);
    FVendedor = rotulo(FCartaoVenda, QString(), 13, QStringLiteral("#6C757D"));
    FVendedor->setObjectName(QStringLiteral("rotVendedor"));
    FVendedor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FVendedor->setGeometry(196, 15, 182, 24);
    rotulo(FCartaoVenda, QStringLiteral("Cliente"), 11, QStringLiteral("#6C757D"))->setGeometry(14, 46, 100, 16);
    lb_cliente = rotulo(FCartaoVenda, QStringLiteral("Consumidor Final"), 15, QStringLiteral("#212529"), true);
    lb_cliente->setObjectName(QStringLiteral("lb_cliente"));
    lb_cliente->setGeometry(14, 62, 364, 24);
    dir->addWidget(FCartaoVenda);
    dir->addStretch();
    pnlCartaoTotais = new QWidget(this);
    pnlCartaoTotais->setObjectName(QStringLiteral("pnlCartaoTotais"));
    pnlCartaoTotais->setFixedWidth(392);
    pnlCartaoTotais->setAttribute(Qt::WA_StyledBackground);
    pnlCartaoTotais->setStyleSheet(QStringLiteral("#pnlCartaoTotais{background:#198754;border:1px solid #157347;border-radius:8px;}"));
    const QString legenda = QStringLiteral("#D1E7DD");
    rotSubtotal = rotulo(pnlCartaoTotais, QStringLiteral("Subtotal"), 14, legenda);
    rotDesconto = rotulo(pnlCartaoTotais, QStringLiteral("Desconto"), 14, legenda);
    rotAcrescimo = rotulo(pnlCartaoTotais, QStringLiteral("Acréscimo"), 14, legenda);
    lb_subtt = rotulo(pnlCartaoTotais, QStringLiteral("0,00"), 16, QStringLiteral("white"));
    lb_dec = rotulo(pnlCartaoTotais, QStringLiteral("0,00"), 16, QStringLiteral("white"));
    lb_adc = rotulo(pnlCartaoTotais, QStringLiteral("0,00"), 16, QStringLiteral("white"));
    rotTotal = rotulo(pnlCartaoTotais, QStringLiteral("TOTAL A PAGAR"), 11, legenda, true);
    FItensVenda = rotulo(pnlCartaoTotais, QString(), 11, legenda, true);
    rotRS = rotulo(pnlCartaoTotais, QStringLiteral("R$"), 22, QStringLiteral("white"), true);
    DBText1 = rotulo(pnlCartaoTotais, QStringLiteral("0,00"), 54, QStringLiteral("white"), true);
    // Right alignment keeps the amounts lined up at the card's edge, since their labels have fixed
    // places and the text grows to the left.
    for (QLabel *l : {lb_subtt, lb_dec, lb_adc, FItensVenda, DBText1})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dir->addWidget(pnlCartaoTotais);
    corpo->addLayout(dir);
    raiz->addLayout(corpo, 1);
    // Gives the card its first geometry, with zero amounts and no items. Without it the labels
    // would all lie at the card's origin until the first refresh.
    atualizarCartaoTotais({}, {}, {}, {}, 0);
    montarComandos(raiz);

    // Enter, the arrows and the refused keys of these four fields are handled in eventFilter,
    // which recognises each field by its pointer.
    EdtProdutoP->installEventFilter(this);
    edtQtdP->installEventFilter(this);
    edtPrecoP->installEventFilter(this);
    edtObs->installEventFilter(this);
    // textChanged also fires when the program writes the field. mostrarLinha therefore raises
    // escrevendo_ around its own write, and aoDigitar passes that flag to the search.
    connect(EdtProdutoP, &QLineEdit::textChanged, this, [this](const QString &t) { aoDigitar(t); });
    montarPaginasModo();
}

// Places the labels by hand, because the rows shown depend on the sale. For an open sale with a
// discount of 5,00 and no surcharge, LayoutCartaoTotais receives true, true, false and returns the
// visible rows, their tops and the card's height. Hidden rows still get their texts, so no old
// amount is left in them.
void TFrmVuk::atualizarCartaoTotais(const db::Decimal &subtotal, const db::Decimal &desconto, const db::Decimal &acrescimo,
                                    const db::Decimal &total, int itens)
{
    const TCartaoTotais c = LayoutCartaoTotais(venda_->Venda > 0, !desconto.isZero(), !acrescimo.isZero());
    rotSubtotal->setVisible(c.Subtotal);
    lb_subtt->setVisible(c.Subtotal);
    rotDesconto->setVisible(c.Desconto);
    lb_dec->setVisible(c.Desconto);
    rotAcrescimo->setVisible(c.Acrescimo);
    lb_adc->setVisible(c.Acrescimo);
    rotSubtotal->setGeometry(14, c.TopoSubtotal, 150, 24);
    lb_subtt->setGeometry(170, c.TopoSubtotal, 208, 24);
    rotDesconto->setGeometry(14, c.TopoDesconto, 150, 24);
    lb_dec->setGeometry(170, c.TopoDesconto, 208, 24);
    rotAcrescimo->setGeometry(14, c.TopoAcrescimo, 150, 24);
    lb_adc->setGeometry(170, c.TopoAcrescimo, 208, 24);
    rotTotal->setGeometry(14, c.TopoLegenda, 200, 18);
    FItensVenda->setGeometry(178, c.TopoLegenda, 200, 18);
    rotRS->setGeometry(14, c.TopoRS, 44, 30);
    DBText1->setGeometry(56, c.TopoTotal, 322, 74);
    pnlCartaoTotais->setFixedHeight(c.Altura);
    lb_subtt->setText(moeda(subtotal));
    lb_dec->setText(moeda(desconto));
    lb_adc->setText(moeda(acrescimo));
    DBText1->setText(moeda(total));
    FItensVenda->setText(TextoItens(itens));
}

// The parameter query may be closed, empty or without this column. Each case is tested before the
// field is read and gives an empty address, which hides the help button.
QString TFrmVuk::linkTreinamento() const
{
    const TConsulta &p = dados_.qryParametro;
    return p.Ativa() && !p.Vazia() && p.TemCampo(QStringLiteral("LINK_TREINAMENTO")) ? p.Texto(QStringLiteral("LINK_TREINAMENTO"))
                                                                                     : QString();
}

// Brings the whole screen in line with the terminal, the till and the active page. It runs at the
// start and again from PageControl2Change, so what must happen once is guarded inside. The order
// counts: the page sets the mode, the till sets Situacao, and only then are panels shown and a
// sale looked up.
void TFrmVuk::Iniciar()
{
    dados_.tela = VUK;
    cxButton_ajuda->setVisible(!linkTreinamento().trimmed().isEmpty());
    db::Query t(dados_.Conexao);
    // A terminal without a configured name is looked up by the computer's name. Both sides of the
    // comparison are in upper case, so the case of the stored name does not matter.
    const QString nome = dados_.nometerminal.isEmpty() ? TDados::Getcomputer() : dados_.nometerminal;
    t.exec(QStringLiteral("SELECT FIRST 1 VUK, RESTAURANTE, DELIVERY, EH_CAIXA, LER_PESO FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
           {{QStringLiteral("N"), nome.toUpper()}});
    auto s = [&](int i) { return t.field(i).asString().trimmed() == QLatin1String("S"); };
    // Keeps the value already known when the terminal has no row; the warning is then logged and
    // the tabs stay as they were.
    bool ehCaixa = dados_.TerminalCaixa;
    // modoTerminal_ is filled only once. PageControl2Change writes the page just opened into
    // FTIpoVuk, so reading it again here would make the set of tabs depend on the last one
    // clicked.
    if (t.next()) {
        // The tabs follow the terminal's mode; a change of tab keeps them and only moves the active one.
        if (modoTerminal_.isEmpty())
            modoTerminal_ = dados_.FTIpoVuk.isEmpty() ? QStringLiteral("VUK") : dados_.FTIpoVuk;
        // PaginasDoModo also chooses an active page, which is right only at the first run, when
        // abas_ is still empty. Later the page set by PageControl2Change is saved here and put
        // back.
        const TPaginaVuk ativa = Paginas.Ativa;
        const bool trocaDeAba = !abas_.isEmpty();
        Paginas = PaginasDoModo(modoTerminal_, s(0), s(1), s(2));
        if (trocaDeAba)
            Paginas.Ativa = ativa;
        ehCaixa = s(3);
        entrada_->TerminalLePeso = s(4);
    } else {
        TLog::Aviso(VUK, QStringLiteral("terminal nao cadastrado"), nome);
    }
    t.close();
    dados_.TerminalCaixa = ehCaixa;
    // The tabs of the terminal's modes (none for a counter alone).
    const QSignalBlocker semTroca(PageControl2);
    // abas_ and the tab bar are filled in the same order, so a tab's index finds its page in
    // PageControl2Change. Signals are blocked meanwhile, because adding the first tab changes the
    // current index and would start Iniciar again from inside itself.
    abas_.clear();
    while (PageControl2->count() > 0)
        PageControl2->removeTab(0);
    if (Paginas.AbaBalcao)
        abas_ << TPaginaVuk::Balcao, PageControl2->addTab(QStringLiteral("Balcão"));
    if (Paginas.AbaMesas)
        abas_ << TPaginaVuk::Mesas, PageControl2->addTab(QStringLiteral("Mesas"));
    if (Paginas.AbaDelivery)
        abas_ << TPaginaVuk::Delivery, PageControl2->addTab(QStringLiteral("Delivery"));
    PageControl2->setVisible(!abas_.isEmpty());
    switch (Paginas.Ativa) {
    case TPaginaVuk::Mesas: venda_->Modo = TModoVuk::Restaurante; break;
    case TPaginaVuk::Delivery: venda_->Modo = TModoVuk::Delivery; break;
    default: venda_->Modo = TModoVuk::Balcao; break;
    }
    // With no tabs, as on a counter alone, indexOf gives -1 and the bar is left untouched.
    if (abas_.indexOf(Paginas.Ativa) >= 0)
        PageControl2->setCurrentIndex(int(abas_.indexOf(Paginas.Ativa)));
    pnRestaurante->ConfigurarTimerMesas(Paginas.AbaMesas);
    IniciarAtualizador(*Atualizador, dados_.vOrvalen, false);

    TSessaoCaixa sessao;
    // The open session is looked up only on a terminal that is a till. Elsewhere aberta is false
    // without a query, and sessao keeps its initial values.
    const bool aberta = ehCaixa && ConsultarCaixaAberto(dados_, sessao);
    if (aberta) {
        dados_.idCaixa = sessao.Codigo;
        dados_.Lote = sessao.Lote;
        TLog::Info(VUK, QStringLiteral("caixa aberto"), QStringLiteral("caixa %1 | lote %2").arg(sessao.Codigo).arg(sessao.Lote));
    } else if (ehCaixa) {
        TLog::Aviso(VUK, QStringLiteral("caixa fechado"), QStringLiteral("os campos de venda ficam desabilitados ate abrir o caixa (F2)"));
    }
    // The company setting counts as on only when the query is open, has a row and the column, and
    // holds S. In the other cases travar is false.
    const bool travar = dados_.qryEmpresa.Ativa() && !dados_.qryEmpresa.Vazia() && dados_.qryEmpresa.TemCampo(QStringLiteral("TRAVAR_CAIXA_DEONTEM"))
        && dados_.qryEmpresa.Texto(QStringLiteral("TRAVAR_CAIXA_DEONTEM")).trimmed() == QLatin1String("S");
    // Situacao is the one result the rest of the screen goes by: its texts fill the header, and
    // CamposVenda decides here and in the button handlers whether sale commands may act.
    Situacao = SituacaoDoCaixa(ehCaixa, aberta, sessao.Abertura, QDate::currentDate(), travar);
    lbl_StatusCaixa->setText(Situacao.Status);
    btnCaixa->setText(Situacao.BotaoCaixa);
    btnCaixa->setEnabled(Situacao.BotaoCaixaAtivo);
    if (!Situacao.Titulo.isEmpty())
        setWindowTitle(Situacao.Titulo);
    habilitacampos(Situacao.CamposVenda);
    if (!Situacao.Informacao.isEmpty())
        TDialogo::Informar(QStringLiteral("Informação"), Situacao.Informacao);
    // The page that goes hides before the one that comes shows: for a moment both would ask for
    // their height and the window would grow past the screen for good.
    if (venda_->Modo != TModoVuk::Restaurante)
        pnRestaurante->hide();
    if (venda_->Modo != TModoVuk::Delivery)
        pnDelivery->hide();
    if (venda_->Modo != TModoVuk::Balcao) {
        PanelVuk->hide();
        if (auto *itens = findChild<QWidget *>(QStringLiteral("pnlItensBalcao")))
            itens->hide();
    }
    pnRestaurante->setVisible(venda_->Modo == TModoVuk::Restaurante);
    pnDelivery->setVisible(venda_->Modo == TModoVuk::Delivery);
    edtObs->setVisible(venda_->Modo != TModoVuk::Balcao);
    // The tables are refreshed before the occupied-table action runs. Other modes ask VendaExiste
    // for the current sale instead. Neither happens while CamposVenda is false, so opening the
    // screen on a closed till leaves the sales alone.
    if (venda_->Modo == TModoVuk::Restaurante) {
        pnRestaurante->AtualizarMesas();
        if (Situacao.CamposVenda)
            mesas_->ImgOcupadoClick();
    } else if (Situacao.CamposVenda) {
        venda_->VendaExiste();
    }
    // Quick counter or not from the start, not only once a product was found.
    venda_->LerCaixaRapido();
    AtualizarCamposModoRapido();
    ajustarPaginasModo();
    ajustarPainelEntrada();
    // The card terminal starts once, with the screen (a failure is shown by the TEF layer).
    static bool tefIniciado = false;
    // Iniciar runs at each change of tab, and the static flag limits the start to once per
    // process, even for a second screen. It is set before the call, so a failed start is not
    // repeated either.
    if (!tefIniciado) {
        tefIniciado = true;
        IniciarTefDoTerminal(dados_);
    }
    // The idle lock runs while the till is open; its label shows only when the lock is on.
    inatividade_->LerConfiguracao();
    inatividade_->Ativo = aberta;
    if (aberta)
        TimerInatividade->start();
    else
        TimerInatividade->stop();
    lblTempoOcioso->setVisible(inatividade_->Bloqueio);
    busca_->Empresa = venda_->Empresa();
    busca_->Preparar();
    // The account and the user of the open cash session; without one they are cleared.
    const TVendaVuk::TCabecalhoCaixa cabecalho = venda_->MostraCaixa();
    DefinirStatusTexto(0, cabecalho.Conta);
    DefinirStatusTexto(1, cabecalho.Usuario);
    if (cabecalho.Conta.isEmpty())
        DefinirStatusTexto(3, QString());
    // Keeps what follows the first colon. A text like "Conta: Caixa 1" has its colon at 5, so
    // mid(6) trimmed gives "Caixa 1". Without a colon indexOf is -1, and mid(0) keeps the whole
    // text.
    conta_ = cabecalho.Conta.mid(cabecalho.Conta.indexOf(QLatin1Char(':')) + 1).trimmed();
    AtualizarSubtituloCaixa();
    AtualizarTela();
    // The scale of the terminal, when it has one (a failure is shown and the sale goes on).
    if (entrada_->TerminalLePeso) {
        // The scale object is created once and reused by later runs. When the terminal does not
        // read weights, an active scale is switched off and the entry object's pointer is cleared,
        // so it no longer consults the scale.
        if (!balanca_)
            balanca_ = std::make_unique<balanca::TBalanca>();
        venda_->LigarBalanca(*balanca_);
        entrada_->Balanca = balanca_.get();
    } else {
        if (balanca_ && balanca_->Ativo())
            balanca_->Desativar();
        entrada_->Balanca = nullptr;
    }
    // Focus comes last because the panels were hidden, shown and enabled above, and a hidden or
    // disabled field could not keep it.
    FocarEntrada();
}

void TFrmVuk::DefinirStatusTexto(int indice, const QString &texto)
{
    // The seller's line is rebuilt only when Definir returns true. The clock comes through here
    // every second, so an unconditional rebuild would measure and cut the name each time.
    if (FStatusTexto.Definir(indice, texto))
        AtualizarVendedor();
}

void TFrmVuk::AtualizarVendedor()
{
    if (!FVendedor)
        return;
    // a long name is cut at its end (the line shares the card's top row with the number)
    const QString linha = FStatusTexto.LinhaVendedor();
    FVendedor->setText(FVendedor->fontMetrics().elidedText(linha, Qt::ElideRight, FVendedor->width()));
    // The tooltip holds the uncut line, so a long name can still be read in full.
    FVendedor->setToolTip(linha);
}

void TFrmVuk::AtualizarSubtituloCaixa()
{
    if (!FCabSub)
        return;
    // Uses the same fallback to the computer's name as Iniciar, so the header names the terminal
    // that was looked up.
    const QString terminal = dados_.nometerminal.isEmpty() ? TDados::Getcomputer() : dados_.nometerminal;
    FCabSub->setText(SubtituloCaixa(terminal, dados_.vUsuario, conta_));
}

void TFrmVuk::habilitacampos(bool habilitar)
{
    // Disabling the panel disables the fields inside it as well. The footer is adjusted at the
    // same time so that its commands follow.
    PanelVuk->setEnabled(habilitar);
    ajustarRodape();
}

// Rereads the sale from the database and redraws the items, the sale card and the totals. Nothing
// is kept from the previous refresh: with no current sale the grids are empty, the amounts are
// zero and the customer is the default one.
void TFrmVuk::AtualizarTela()
{
    // The items show in the active page's grid; the other pages' grids hold no other sale.
    for (QTableWidget *g : {DBGridP, DBGridR, DBGridD})
        if (g)
            g->setRowCount(0);
    // From here on this local name hides the member of the same name and means the active page's
    // grid. Code moved out of this method would write to the counter's grid instead.
    QTableWidget *const DBGridP = LinhaAtiva().Itens;
    const int v = venda_->Venda;
    db::Decimal sub, desc, acr, total;
    QString vendedor, cliente;
    int n = 0;
    std::vector<std::pair<int, int>> grades; // grid row, variant
    db::Connection::ReadingScope leitura(dados_.Conexao); // reads only: no transaction started per refresh
    if (v > 0) {
        // The descriptions come from the join: one query for the whole grid.
        if (!itensTela_)
            itensTela_ = std::make_unique<db::Query>(dados_.Conexao);
        // The query object is kept between refreshes. It is closed before each use, in case an
        // exception left the last one open, and again after the loop.
        db::Query &q = *itensTela_;
        q.close();
        // The left join keeps an item whose product is not found, with an empty description.
        // COALESCE turns a missing variant into 0, which the loop below reads as none.
        q.exec(QStringLiteral("SELECT D.ITEM, D.COD_BARRA, P.DESCRICAO, D.QTD, D.UNIDADE, D.PRECO, D.TOTAL, D.CODIGO, D.ID_PRODUTO, D.OBSERVACAO, D.EMPROMO, "
                              "COALESCE(D.FK_GRADE, 0) FROM VENDAS_DETALHE D "
                              "LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V ORDER BY D.ITEM"),
               {{QStringLiteral("V"), v}});
        while (q.next()) {
            const int r = DBGridP->rowCount();
            DBGridP->insertRow(r);
            auto *num = new QTableWidgetItem(QString::number(q.field(0).asInt()));
            // The first cell carries the keys other methods rely on: UserRole is the sale line's
            // code, used for deleting and for ItemTocado, and UserRole + 1 is the product's code,
            // used by the double click. Changing either role means changing those readers too.
            num->setData(Qt::UserRole, int(q.field(7).asInt()));
            num->setData(Qt::UserRole + 1, int(q.field(8).asInt()));
            num->setData(TDelegadoGradeVuk::PapelPromocao, !q.field(10).isNull() && q.field(10).asBool());
            DBGridP->setItem(r, 0, num);
            DBGridP->setItem(r, 1, new QTableWidgetItem(q.field(1).asString().trimmed()));
            auto *descricao = new QTableWidgetItem(q.field(2).asString().trimmed());
            descricao->setData(Qt::UserRole + 2, q.field(9).asString().trimmed()); // the item's note, under it on the tables and delivery pages
            DBGridP->setItem(r, 2, descricao);
            DBGridP->setItem(r, 3, new QTableWidgetItem(q.field(3).asDecimal().normalized().toString().replace(QLatin1Char('.'), QLatin1Char(','))));
            DBGridP->setItem(r, 4, new QTableWidgetItem(q.field(4).asString().trimmed()));
            DBGridP->setItem(r, 5, new QTableWidgetItem(moeda(q.field(5).asDecimal())));
            DBGridP->setItem(r, 6, new QTableWidgetItem(moeda(q.field(6).asDecimal())));
            // Rows with a variant are only noted here. Their suffixes are looked up after the
            // items query is closed, so no other lookup runs in the middle of this loop.
            if (q.field(11).asInt() > 0)
                grades.emplace_back(r, int(q.field(11).asInt()));
            ++n;
        }
        q.close();
        // an item of a variant shows it after the description, as the item bar does
        for (const auto &[linha, grade] : grades)
            DBGridP->item(linha, 2)->setText(DBGridP->item(linha, 2)->text() + dados_.SufixoGrade(0, grade));
        if (!totaisTela_)
            totaisTela_ = std::make_unique<db::Query>(dados_.Conexao);
        db::Query &h = *totaisTela_;
        h.close();
        h.exec(QStringLiteral("SELECT M.SUBTOTAL, M.DESCONTO, M.ACRESCIMO, M.TOTAL, V.NOME, P.RAZAO FROM VENDAS_MASTER M "
                              "LEFT JOIN VENDEDORES V ON V.CODIGO = M.FK_VENDEDOR LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
                              "WHERE M.CODIGO = :V"),
               {{QStringLiteral("V"), v}});
        if (h.next()) {
            // A null amount counts as zero. If the sale has no master row, the four amounts stay
            // zero and the two names stay empty.
            sub = (h.field(0).isNull() ? db::Decimal() : h.field(0).asDecimal());
            desc = (h.field(1).isNull() ? db::Decimal() : h.field(1).asDecimal());
            acr = (h.field(2).isNull() ? db::Decimal() : h.field(2).asDecimal());
            total = (h.field(3).isNull() ? db::Decimal() : h.field(3).asDecimal());
            vendedor = h.field(4).asString().trimmed();
            cliente = h.field(5).asString().trimmed();
        }
        h.close();
    }
    // The sale card: number, customer and seller (status text 2).
    lb_CodVenda->setText(TVendaVuk::MostrarNumeroVenda(v));
    lb_cliente->setText(cliente.isEmpty() ? QStringLiteral("Consumidor Final") : cliente);
    DefinirStatusTexto(2, vendedor.isEmpty() ? QString() : QStringLiteral("Vendedor: ") + vendedor);
    if (n > 0) {
        // The line the last entry went to (a line added to stays where it is), else the last.
        int linha = n - 1;
        // With 5 items the choice starts at row 4. If ItemTocado is the code stored in row 1, the
        // loop changes it to 1; at 0 the loop does not run at all. The mark is then reset, so the
        // next refresh goes back to the last line.
        for (int r = 0; r < n && venda_->ItemTocado > 0; ++r)
            if (const auto *it = DBGridP->item(r, 0); it && it->data(Qt::UserRole).toInt() == venda_->ItemTocado)
                linha = r;
        venda_->ItemTocado = 0;
        DBGridP->scrollToItem(DBGridP->item(linha, 0));
        DBGridP->selectRow(linha);
    }
    atualizarCartaoTotais(sub, desc, acr, total, n);
    AtualizarBarraItem();
}

// Passes each change of the product text to the search and shows or hides the list by its answer.
// Starting a running timer begins its interval again, so the pause counts from the last key and a
// quickly typed code causes one search, not one per character.
void TFrmVuk::aoDigitar(const QString &texto)
{
    const TLinhaPagina L = LinhaAtiva();
    const bool mostrar = busca_->TextoAlterado(texto, paginaBusca(), escrevendo_);
    busca_->Quantidade = L.Qtd->text();
    L.Busca->setVisible(mostrar);
    if (busca_->Pendente())
        timerBusca_->start();
    else
        timerBusca_->stop();
}

void TFrmVuk::mostrarLista(const QVector<TCandidatoVuk> &l)
{
    // The other pages have their own search grids, filled by mostrarListaModo; what follows is for
    // the counter's grid only.
    if (LinhaAtiva().Busca != DBGridBuscaP) {
        mostrarListaModo(LinhaAtiva().Busca, l);
        return;
    }
    DBGridBuscaP->setRowCount(0);
    for (const auto &p : l) {
        const int r = DBGridBuscaP->rowCount();
        DBGridBuscaP->insertRow(r);
        auto *cod = new QTableWidgetItem(p.CodBarra);
        cod->setData(Qt::UserRole, p.Codigo);
        cod->setData(TDelegadoGradeVuk::PapelPromocao, PromocaoVigente(p.InicioPromocao, p.FimPromocao));
        DBGridBuscaP->setItem(r, 0, cod);
        DBGridBuscaP->setItem(r, 1, new QTableWidgetItem(p.Descricao));
        DBGridBuscaP->setItem(r, 2, new QTableWidgetItem(p.Unidade));
        DBGridBuscaP->setItem(r, 3, new QTableWidgetItem(moeda(p.VirtualPreco)));
        DBGridBuscaP->setItem(r, 4, new QTableWidgetItem(p.QtdAtual.normalized().toString().replace(QLatin1Char('.'), QLatin1Char(','))));
    }
    // The first candidate is selected so that Enter has a row to take and the arrows have a place
    // to start from.
    if (!l.isEmpty())
        DBGridBuscaP->selectRow(0);
}

// Copies the entry state to the active page's fields, the opposite direction of lerCamposDaLinha.
// It is called after each Enter so the fields show what the entry object decided, including
// whether the price may be edited.
void TFrmVuk::mostrarLinha()
{
    const TLinhaPagina L = LinhaAtiva();
    // textChanged is delivered during setText itself, so the flag needs to be up just for this one
    // call.
    escrevendo_ = true;
    L.Produto->setText(entrada_->TextoDaLinha);
    escrevendo_ = false;
    L.Qtd->setText(venda_->Linha.Quantidade);
    // Obs may be null on a page without a note field. An equal text is not written again, which
    // would move the caret for nothing.
    if (L.Obs && L.Obs->text() != venda_->Linha.Observacao)
        L.Obs->setText(venda_->Linha.Observacao);
    L.Preco->setText(venda_->Linha.Preco);
    L.Preco->setReadOnly(venda_->Linha.PrecoSomenteLeitura);
    L.Total->setText(venda_->Linha.Total);
}

void TFrmVuk::lerCamposDaLinha()
{
    const TLinhaPagina L = LinhaAtiva();
    QLineEdit *const edtQtdP = L.Qtd, *const edtPrecoP = L.Preco;
    venda_->Linha.Quantidade = edtQtdP->text();
    venda_->Linha.Preco = edtPrecoP->text();
    // Reads a Brazilian number: dots are dropped as thousands marks and the comma becomes the
    // decimal point, so 1.234,50 becomes 1234.50. Text that does not parse gives the caller's
    // default, 1 for the quantity and 0 for the price.
    auto ler = [](const QString &t, const db::Decimal &padrao) {
        QString s = t.trimmed();
        s.remove(QLatin1Char('.'));
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        const auto d = db::Decimal::parse(s);
        return d ? *d : padrao;
    };
    // A quantity of 1,5 at 10,30 gives a total of 15,45. An empty quantity counts as one unit, so
    // the total then equals the price.
    const db::Decimal total = (ler(edtQtdP->text(), db::Decimal(1, 0)) * ler(edtPrecoP->text(), db::Decimal())).rounded(2);
    venda_->Linha.Total = moeda(total);
}

// Hands the product text to the entry object and follows its answer. The quantity is copied into
// the line first, as the entry may use it. The line is shown again whatever the answer; only a
// request for the quantity keeps the focus away from the usual entry field.
void TFrmVuk::aoEnter()
{
    const TLinhaPagina L = LinhaAtiva();
    venda_->Linha.Quantidade = L.Qtd->text();
    const auto r = entrada_->Enter(L.Produto->text());
    L.Busca->hide();
    mostrarLinha();
    if (r == TEntradaTelaVuk::TResultado::IrParaQuantidade) {
        L.Qtd->setFocus();
        L.Qtd->selectAll();
        return;
    }
    // The grid is reread only when the sale changed or was finalised, which saves the queries
    // after an answer that inserted nothing.
    if (r == TEntradaTelaVuk::TResultado::Inserido || r == TEntradaTelaVuk::TResultado::Finalizado)
        AtualizarTela();
    FocarEntrada();
}

void TFrmVuk::inserirDoPreco()
{
    // When nothing was inserted, the fields are left as typed so the operator can correct them.
    if (entrada_->InserirDaLinha() == TEntradaTelaVuk::TResultado::Inserido) {
        mostrarLinha();
        AtualizarTela();
    }
}

bool TFrmVuk::eventFilter(QObject *o, QEvent *e)
{
    // FocusIn starts a new visit to the price field and Saiu ends it. An item is inserted on
    // leaving only when Saiu agrees, which ties the insertion to one visit.
    if (o == edtPrecoP && e->type() == QEvent::FocusIn)
        saidaPreco_.Entrou();
    if (o == edtPrecoP && e->type() == QEvent::FocusOut) {
        const auto razao = static_cast<QFocusEvent *>(e)->reason();
        // Another window taking the focus is not the operator leaving the field.
        if (razao != Qt::ActiveWindowFocusReason && razao != Qt::PopupFocusReason && saidaPreco_.Saiu()) {
            lerCamposDaLinha();
            inserirDoPreco();
        }
    }
    if (e->type() != QEvent::KeyPress)
        return QWidget::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == EdtProdutoP) {
        if (!TEntradaTelaVuk::AceitaTecla(EdtProdutoP->text(), k->key(), k->text()))
            return true;
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && DBGridBuscaP->isVisible() && DBGridBuscaP->rowCount() > 0) {
            // A list without a current row gives -1, so Down leads to 0, and Up gives -2, which is
            // clamped to 0 as well. At the last row Down stays there. The key is consumed so the
            // text field does not act on it too.
            const int r = std::clamp(DBGridBuscaP->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, DBGridBuscaP->rowCount() - 1);
            DBGridBuscaP->selectRow(r);
            return true;
        }
        // Without a search list, the arrows walk the sale's items (the item bar follows).
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && DBGridP && DBGridP->rowCount() > 0) {
            // Without a current row the walk starts from the last item: with 5 items, Up goes to
            // row 3 and Down stays on row 4.
            const int atual = DBGridP->currentRow() >= 0 ? DBGridP->currentRow() : DBGridP->rowCount() - 1;
            DBGridP->selectRow(std::clamp(atual + (k->key() == Qt::Key_Down ? 1 : -1), 0, DBGridP->rowCount() - 1));
            return true;
        }
        if (enter) {
            aoEnter();
            return true;
        }
    } else if (o == edtObs && enter) {
        // At a quick counter the note goes in with the item at once; otherwise on to the quantity.
        if (venda_->ehCaixaRapido == QLatin1String("S") && !EdtProdutoP->text().isEmpty()) {
            aoEnter();
            if (PanelVuk->isEnabled())
                EdtProdutoP->setFocus();
        } else {
            edtQtdP->setFocus();
            edtQtdP->selectAll();
        }
        return true;
    } else if (o == edtPrecoP && !enter && !TSaidaPrecoVuk::TeclaAceita(k->key(), k->text())) {
        return true;
    } else if (o == edtQtdP || o == edtPrecoP) {
        if (o == edtQtdP && !enter) {
            const QString c = k->text();
            // Only digits, the comma and the listed editing keys pass. The dot is refused, and it
            // must be: lerCamposDaLinha drops dots as thousands marks, so 1.5 would be read as 15.
            const bool permitido = k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Escape
                || k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_Delete
                || (c.size() == 1 && (c.at(0).isDigit() || c.at(0) == QLatin1Char(',')));
            if (!permitido)
                return true;
        }
        if (enter) {
            // The fields are read before the branch, because the quantity step shows the new total
            // at once and the price step inserts the line from these values.
            lerCamposDaLinha();
            if (o == edtQtdP) {
                lblTotalP->setText(venda_->Linha.Total);
                edtPrecoP->setFocus();
                edtPrecoP->selectAll();
                return true;
            }
            // Enter leaves the price field: the item goes in once, by the leaving.
            saidaPreco_.Saiu();
            // The leaving is already recorded at this point, so the FocusOut raised by setFocus
            // below does not insert the same line again.
            inserirDoPreco();
            EdtProdutoP->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Entry needs an open till and, in restaurant mode, a table that accepts items. The first test
// short-circuits, so AjustarPainelMesa is called only in that mode. The tables and delivery panels
// follow the till alone, so a table can still be chosen while entry is locked.
void TFrmVuk::ajustarPainelEntrada()
{
    const bool mesa = venda_->Modo != TModoVuk::Restaurante || mesas_->AjustarPainelMesa();
    PanelVuk->setEnabled(Situacao.CamposVenda && mesa);
    if (PanelRestaurante)
        PanelRestaurante->setEnabled(Situacao.CamposVenda && mesa);
    pnDelivery->setEnabled(Situacao.CamposVenda);
    pnRestaurante->setEnabled(Situacao.CamposVenda);
}

void TFrmVuk::PageControl2Change(int aba)
{
    // The tab bar reports -1 when it has no tab, and that must not index abas_.
    if (aba < 0 || aba >= abas_.size())
        return;
    // The page is stored before Iniciar is called, because Iniciar keeps this value and derives
    // the sale mode from it. FTIpoVuk is updated as well, for code that asks the data module for
    // the kind of checkout.
    Paginas.Ativa = abas_[aba];
    switch (Paginas.Ativa) {
    case TPaginaVuk::Mesas: dados_.FTIpoVuk = QStringLiteral("RESTAURANTE"); break;
    case TPaginaVuk::Delivery: dados_.FTIpoVuk = QStringLiteral("DELIVERY"); break;
    default: dados_.FTIpoVuk = QStringLiteral("VUK"); break;
    }
    // Text typed on the counter's line is not carried over to the page being opened.
    EdtProdutoP->clear();
    if (Paginas.Ativa == TPaginaVuk::Delivery)
        pnDelivery->LimparClienteDelivery();
    Iniciar();
}

void TFrmVuk::btnFinalizaClick()
{
    if (!Situacao.CamposVenda)
        return;
    // The delivery card is shown again on every way out, since even a refused finalising may have
    // changed the sale it displays. In the other modes this does nothing.
    auto cartao = [this] {
        if (venda_->Modo == TModoVuk::Delivery)
            pnDelivery->MostrarCartao();
    };
    try {
        finaliza_->btnFinalizaClick();
    } catch (const TErroVuk &e) {
        // the refusal put the focus where the operator has to act
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
        AtualizarTela();
        cartao();
        return;
    } catch (...) {
        // Other exceptions are not answered here: the screen is brought up to date first, and then
        // the same exception goes on to the caller.
        AtualizarTela();
        cartao();
        throw;
    }
    AtualizarTela();
    cartao();
    // Back to the entry; on the delivery page the next step is the phone of an order.
    if (venda_->Modo == TModoVuk::Delivery && pnDelivery->isEnabled())
        pnDelivery->edtFone->setFocus();
    else
        FocarEntrada();
}

void TFrmVuk::btnCancVendaClick()
{
    if (!Situacao.CamposVenda)
        return;
    try {
        // The entry line and the delivery customer are cleared only when the sale was really
        // cancelled. If the operator gives up or the rules refuse, what was typed stays.
        if (cancela_->CancelarVenda()) {
            venda_->Linha.Limpar();
            entrada_->TextoDaLinha.clear();
            mostrarLinha();
            LinhaAtiva().Busca->hide();
            if (venda_->Modo == TModoVuk::Delivery)
                pnDelivery->LimparClienteDelivery();
        }
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    // Whatever the answer, the screen has a current sale; a table's panel follows its table.
    venda_->VendaExiste();
    if (venda_->Modo == TModoVuk::Restaurante)
        pnRestaurante->AtualizarMesas();
    ajustarPainelEntrada();
    AtualizarTela();
    // A delivery order without a customer starts with the phone, so the focus goes there and not
    // to the product field.
    if (venda_->Modo == TModoVuk::Delivery && venda_->ClienteDelivery == 0) {
        pnDelivery->edtFone->setFocus();
        return;
    }
    FocarEntrada();
    LinhaAtiva().Produto->selectAll();
}

void TFrmVuk::btnDelItemClick()
{
    // Like in AtualizarTela, the local name means the active page's grid, so the command deletes
    // from the page the operator sees.
    QTableWidget *const DBGridP = LinhaAtiva().Itens;
    if (!Situacao.CamposVenda || DBGridP->rowCount() == 0)
        return;
    // With no current row the last item is meant. The sale line's code comes from the UserRole
    // value of the first cell, or is 0 if that cell is missing.
    const int r = DBGridP->currentRow() < 0 ? DBGridP->rowCount() - 1 : DBGridP->currentRow();
    const int item = DBGridP->item(r, 0) ? DBGridP->item(r, 0)->data(Qt::UserRole).toInt() : 0;
    try {
        cancela_->ExcluirItem(item);
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    AtualizarTela();
    FocarEntrada();
}

void TFrmVuk::btnRemoveProdutoClick()
{
    // The button's visibility is also the permission: where it is hidden, calling the command by
    // another way does nothing.
    if (btnRemoveProduto->isHidden())
        return;
    if (DBGridP->rowCount() == 0) {
        TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Não exite item para remover."));
        return;
    }
    TFrmRemoveProduto f(*cancela_, this);
    f.exec();
    // The dialog may remove several items before it closes, so one refresh afterwards covers them
    // all, whatever the number.
    AtualizarTela();
    EdtProdutoP->setFocus();
}

void TFrmVuk::TimerInatividadeTimer()
{
    // Tick updates Rotulo and may open the login through the callback set in the constructor, so
    // the label is written after it returns.
    inatividade_->Tick();
    lblTempoOcioso->setText(inatividade_->Rotulo);
}

void TFrmVuk::closeEvent(QCloseEvent *e)
{
    // The question is skipped once caixaFechado_ is set. A refusal ignores the event, and the
    // window stays open with nothing else done.
    if (!caixaFechado_ && !ConfirmarSaida()) {
        e->ignore();
        return;
    }
    // The update step waits until the closing is certain, so a refused exit does not start it.
    AplicarAtualizacaoAoFechar(*Atualizador, dados_.vOrvalen);
    TLog::Info(VUK, QStringLiteral("tela do caixa fechada"));
    e->accept();
}

} // namespace vuk

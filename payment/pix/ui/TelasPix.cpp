/*
 * Holds the PIX windows: the dynamic charge, the static QR confirmed by hand and the
 * reconciliation. The windows keep little state of their own: they draw what the charge, static
 * PIX or reconciliation object holds and pass the operator's actions back to it. InstalarTelasPix
 * connects them to the hooks the sale uses, so it has to run before a sale charges by PIX. The
 * dynamic window is driven by callbacks from its charge object and by a one-second timer, while
 * the static one only reports the operator's answer.
 */
#include "TelasPix.h"

#include "core/data/Dados.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ImpressaoQrPix.h"
#include "payment/pix/CobrancaPixVenda.h"

namespace pix {

using db::Decimal;

// Empty until InstalarTelasPix fills it; imprimirQr then shows a warning instead of calling it.
std::function<void(TDados &, const TImpressaoQr &)> OnImprimirQrPix;

namespace {
QString moeda(const Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); }

void imprimirQr(TDados &dados, const TImpressaoQr &q)
{
    if (OnImprimirQrPix)
        OnImprimirQrPix(dados, q);
    else
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A impressão do QR Code PIX não está instalada neste programa."));
}

QPushButton *botao(const QString &t, QWidget *pai)
{
    auto *b = new QPushButton(t, pai);
    // Push buttons in a QDialog are autoDefault, so Enter would click one of them. Here Enter in
    // the amount field has its own connection to Gerar, and the static window must not confirm by
    // Enter.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}
} // namespace

// ------------------------------------------------------------------------- dynamic charge

TfrmPixDinamico::TfrmPixDinamico(TDados &dados, TCobrancaPixDinamica &cobranca, QWidget *parent)
    : QDialog(parent), FDados(dados), FCob(cobranca)
{
    setWindowTitle(QStringLiteral("Pagamento PIX"));
    setModal(true);
    auto *l = new QVBoxLayout(this);
    auto *topo = new QGridLayout;
    topo->addWidget(new QLabel(QStringLiteral("Total PIX:"), this), 0, 0);
    topo->addWidget(lblTotal = new QLabel(this), 0, 1);
    topo->addWidget(new QLabel(QStringLiteral("Restante:"), this), 0, 2);
    topo->addWidget(lblRestante = new QLabel(this), 0, 3);
    topo->addWidget(lblPsp = new QLabel(this), 0, 4, Qt::AlignRight);
    topo->addWidget(new QLabel(QStringLiteral("Valor (R$):"), this), 1, 0);
    topo->addWidget(edtValor = new QLineEdit(this), 1, 1, 1, 2);
    topo->addWidget(btnGerar = botao(QStringLiteral("Gerar QR Code (F2)"), this), 1, 3, 1, 2);
    // Limits the characters only: "1,2,3" passes. Whether the text is a usable amount is decided
    // by FCob.Gerar.
    edtValor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), edtValor));
    l->addLayout(topo);
    imgQr = new QLabel(this);
    imgQr->setAlignment(Qt::AlignCenter);
    imgQr->setMinimumSize(300, 300);
    l->addWidget(imgQr, 1);
    l->addWidget(lblStatus = new QLabel(this));
    l->addWidget(barra = new QProgressBar(this));
    barra->setTextVisible(false);
    l->addWidget(new QLabel(QStringLiteral("PIX Copia e Cola:"), this));
    l->addWidget(memoCopiaCola = new QPlainTextEdit(this));
    memoCopiaCola->setReadOnly(true);
    memoCopiaCola->setMaximumHeight(70);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(btnCopiar = botao(QStringLiteral("Copiar (F4)"), this));
    rodape->addWidget(btnImprimir = botao(QStringLiteral("Imprimir QR (F3)"), this));
    rodape->addStretch();
    rodape->addWidget(btnCancelar = botao(QStringLiteral("Cancelar (ESC)"), this));
    l->addLayout(rodape);
    connect(btnGerar, &QPushButton::clicked, this, &TfrmPixDinamico::Gerar);
    connect(btnCopiar, &QPushButton::clicked, this, &TfrmPixDinamico::Copiar);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmPixDinamico::ImprimirQr);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmPixDinamico::reject);
    connect(edtValor, &QLineEdit::returnPressed, this, &TfrmPixDinamico::Gerar);
    // One tick a second, in step with the countdown in seconds. The timer is started and stopped
    // by atualizar, not here.
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, [this] { FCob.Tick(); });
    // The three callbacks capture this window, so the charge must not call them once the window is
    // destroyed. They are set before showEvent calls Abrir, so changes made while opening already
    // reach the screen.
    FCob.OnMudou = [this] { atualizar(); };
    FCob.OnPedirValor = [this] {
        edtValor->setText(FCob.ValorSugerido());
        edtValor->setFocus();
        edtValor->selectAll();
    };
    FCob.OnFechar = [this] {
        // Set before done, so that a reject or closeEvent on the way out does not ask PodeFechar
        // about a closing the charge itself ordered.
        FFechando = true;
        timer.stop();
        done(FCob.bAprovado ? QDialog::Accepted : QDialog::Rejected);
    };
    // Brings the labels, the bar and the timer to the charge's present state before the window is
    // first shown.
    atualizar();
}

void TfrmPixDinamico::atualizar()
{
    lblTotal->setText(moeda(FCob.rValorTotalPix));
    lblRestante->setText(moeda(FCob.ValorRestante()));
    lblPsp->setText(TDmPix::NomePSP(FCob.iBanco));
    lblStatus->setText(FCob.Status());
    memoCopiaCola->setPlainText(FCob.BRCode());
    // Fast scaling keeps the edges of the QR squares sharp, where smooth scaling would blur them.
    imgQr->setPixmap(FCob.Imagem().isNull() ? QPixmap()
                                             : QPixmap::fromImage(FCob.Imagem()).scaled(300, 300, Qt::KeepAspectRatio, Qt::FastTransformation));
    btnImprimir->setEnabled(FCob.Pendente());
    // While a charge is pending the maximum keeps the largest remaining time seen. Starting at 300
    // seconds, the next tick gives max(299, 300) = 300 with value 299, so the bar shrinks. With no
    // charge pending it falls back to 1, so the next one starts from its own duration. It never
    // reaches 0, because a range of 0 to 0 makes QProgressBar show a busy animation.
    barra->setMaximum(std::max(1, FCob.Pendente() ? std::max(FCob.SegRestantes(), barra->maximum()) : 1));
    barra->setValue(FCob.Pendente() ? FCob.SegRestantes() : 0);
    // The timer runs only while a charge is pending. Testing isActive avoids restarting the
    // interval at each redraw.
    if (FCob.Pendente() && !timer.isActive())
        timer.start();
    if (!FCob.Pendente())
        timer.stop();
}

void TfrmPixDinamico::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A window can be shown more than once, for example after being minimized, and the charge must
    // be opened only the first time.
    if (FAberto)
        return;
    FAberto = true;
    // When Abrir answers false, no amount is suggested and the focus stays where it is.
    if (!FCob.Abrir())
        return;
    edtValor->setText(FCob.ValorSugerido());
    edtValor->setFocus();
    edtValor->selectAll();
}

void TfrmPixDinamico::Gerar()
{
    btnGerar->setEnabled(false);
    // Lets the disabled button be painted before the charge is requested. User input is excluded
    // because Enter and F2 call Gerar directly, and one handled here would start a second charge
    // inside this one.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool ok = FCob.Gerar(edtValor->text());
    btnGerar->setEnabled(true);
    // Writes back the amount actually charged, with a decimal comma: 10.50 becomes 10,50. On
    // failure the typed text stays for correction.
    if (ok)
        edtValor->setText(FCob.ValorAtual().toString(2).replace(QLatin1Char('.'), QLatin1Char(',')));
    else
        edtValor->setFocus();
}

void TfrmPixDinamico::Copiar()
{
    // With no code generated yet, the clipboard keeps what it had.
    if (memoCopiaCola->toPlainText().trimmed().isEmpty())
        return;
    QApplication::clipboard()->setText(memoCopiaCola->toPlainText());
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Chave copiada para a área de transferência."));
}

void TfrmPixDinamico::ImprimirQr()
{
    // F3 arrives here without passing through the button, so its disabled state alone would not
    // stop it.
    if (!FCob.Pendente())
        return;
    const QString fantasia = FDados.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :C"),
                                                   {{QStringLiteral("C"), FDados.idEmpresa}}).toString();
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), FDados.idEmpresa}});
    q.next();
    // The values go by position, so their order must follow the fields of TImpressaoQr. The fifth
    // is the charge's TxId here, where the static window passes the company's key.
    imprimirQr(FDados, {FCob.ArquivoQrCode(), fantasia, q.field(0).asString(), q.field(1).asString(), FCob.TxId(), FCob.BRCode(),
                        moeda(FCob.ValorAtual())});
}

void TfrmPixDinamico::keyPressEvent(QKeyEvent *e)
{
    // Escape has no case of its own: the base class turns it into reject, which asks the charge
    // first.
    switch (e->key()) {
    case Qt::Key_F2: Gerar(); return;
    case Qt::Key_F3: ImprimirQr(); return;
    case Qt::Key_F4: Copiar(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void TfrmPixDinamico::reject()
{
    // While the charge refuses to be closed, the window simply stays open.
    if (!FFechando && !FCob.PodeFechar())
        return;
    // Stopped before Fechado, so that no further Tick reaches a charge already told of the
    // closing.
    timer.stop();
    FCob.Fechado();
    QDialog::reject();
}

void TfrmPixDinamico::closeEvent(QCloseEvent *e)
{
    // The way out by the title bar, under the same condition as reject. The base class is not
    // called, since its own close handling goes through reject and would ask PodeFechar again.
    if (!FFechando && !FCob.PodeFechar()) {
        e->ignore();
        return;
    }
    timer.stop();
    FCob.Fechado();
    e->accept();
}

// ---------------------------------------------------------------------------- static QR

TfrmAguardarGeracaoPix::TfrmAguardarGeracaoPix(TDados &dados, TPixEstatico &pix, QWidget *parent)
    : QDialog(parent), FDados(dados), FPix(pix)
{
    setWindowTitle(QStringLiteral("Pagamento PIX - Estático"));
    setModal(true);
    auto *l = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("<b>PIX Estático</b>"), this));
    topo->addStretch();
    topo->addWidget(lblReferencia = new QLabel(pix.nVenda, this));
    l->addLayout(topo);
    auto *valor = new QHBoxLayout;
    valor->addWidget(new QLabel(QStringLiteral("Valor a receber:"), this));
    valor->addWidget(lblValor = new QLabel(pix.ValorTexto(), this));
    valor->addStretch();
    l->addLayout(valor);
    imgQr = new QLabel(this);
    imgQr->setAlignment(Qt::AlignCenter);
    imgQr->setFixedSize(300, 300);
    // The pixmap and texts are taken once, here, so Montar must have run before the window is
    // built.
    if (!pix.imagem.isNull())
        imgQr->setPixmap(QPixmap::fromImage(pix.imagem).scaled(300, 300, Qt::KeepAspectRatio, Qt::FastTransformation));
    l->addWidget(imgQr, 0, Qt::AlignHCenter);
    auto *instrucao = new QLabel(QStringLiteral("O cliente lê o QR Code ou usa o PIX Copia e Cola abaixo.\r\nConfira o comprovante no celular do cliente ANTES de confirmar."), this);
    instrucao->setWordWrap(true);
    l->addWidget(instrucao);
    l->addWidget(new QLabel(QStringLiteral("PIX Copia e Cola:"), this));
    auto *cc = new QHBoxLayout;
    cc->addWidget(memoCopiaCola = new QPlainTextEdit(pix.brCode, this));
    memoCopiaCola->setReadOnly(true);
    memoCopiaCola->setMaximumHeight(70);
    cc->addWidget(btnCopiar = botao(QStringLiteral("Copiar (F4)"), this));
    l->addLayout(cc);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(btnNaoRecebido = botao(QStringLiteral("Não recebido (ESC)"), this));
    rodape->addWidget(btnImprimir = botao(QStringLiteral("Imprimir QR (Ctrl+P)"), this));
    rodape->addStretch();
    rodape->addWidget(btnRecebido = botao(QStringLiteral("PIX RECEBIDO"), this));
    l->addLayout(rodape);
    // The only place that sets bAprovado to true; leaving the window in any other way does not
    // count as received.
    connect(btnRecebido, &QPushButton::clicked, this, [this] { bAprovado = true; accept(); });
    connect(btnNaoRecebido, &QPushButton::clicked, this, [this] { bAprovado = false; reject(); });
    connect(btnCopiar, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(memoCopiaCola->toPlainText());
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Chave copiada para a área de transferência."));
    });
    connect(btnImprimir, &QPushButton::clicked, this, [this] {
        // Disabled during the printing, so that another click or Ctrl+P does not print it twice:
        // click() does nothing on a disabled button.
        btnImprimir->setEnabled(false);
        // Montar reads no trade name, so the company name fills both the second and the third
        // place.
        imprimirQr(FDados, {FPix.sDirQrCodePNG, FPix.razao, FPix.razao, FPix.cnpj, FPix.chave, FPix.brCode, FPix.ValorTexto()});
        btnImprimir->setEnabled(true);
    });
    // The focus starts on the refusal, so a stray space bar cannot confirm the payment.
    btnNaoRecebido->setFocus();
    setFocusProxy(btnNaoRecebido);
}

void TfrmAguardarGeracaoPix::keyPressEvent(QKeyEvent *e)
{
    // Since the buttons are not autoDefault, they let Enter through to the window, and it stops
    // here even when "PIX RECEBIDO" has the focus.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();   // only a click on "PIX RECEBIDO" confirms
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        bAprovado = false;
        reject();
        return;
    }
    if (e->key() == Qt::Key_F4) {
        btnCopiar->click();
        return;
    }
    // Only with Ctrl; a plain P goes on to the base class.
    if (e->key() == Qt::Key_P && e->modifiers().testFlag(Qt::ControlModifier)) {
        btnImprimir->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------------------- reconciliation

TfrmPixConciliacao::TfrmPixConciliacao(TDados &dados, QWidget *parent)
    : QWidget(parent), FDados(dados), FRegras(dados, TDmPix::DmPix())
{
    setObjectName(QStringLiteral("MnPixConciliacao"));
    setWindowTitle(QStringLiteral("PIX - Conciliacao e Devolucao"));
    // Closing deletes the window, so it has to be created with new and not used after it is
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *l = new QVBoxLayout(this);
    auto *filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(QStringLiteral("De:"), this));
    filtro->addWidget(edtDe = new QDateEdit(FRegras.de, this));
    filtro->addWidget(new QLabel(QStringLiteral("Ate:"), this));
    filtro->addWidget(edtAte = new QDateEdit(FRegras.ate, this));
    edtDe->setCalendarPopup(true);
    edtAte->setCalendarPopup(true);
    filtro->addWidget(new QLabel(QStringLiteral("Status:"), this));
    filtro->addWidget(cbStatus = new QComboBox(this));
    // The texts go unchanged into FRegras.status, so they must be the words that CarregarLista
    // compares.
    cbStatus->addItems({QStringLiteral("TODOS"), QStringLiteral("ATIVA"), QStringLiteral("CONCLUIDA"), QStringLiteral("DEVOLVIDA"),
                        QStringLiteral("EXPIRADA"), QStringLiteral("REMOVIDA")});
    auto *atualizar = botao(QStringLiteral("Atualizar lista"), this);
    filtro->addWidget(atualizar);
    filtro->addStretch();
    l->addLayout(filtro);
    auto *acoes = new QHBoxLayout;
    auto *consultar = botao(QStringLiteral("Consultar ATIVAs no PSP"), this);
    auto *devolver = botao(QStringLiteral("Devolver PIX selecionado"), this);
    auto *recebidos = botao(QStringLiteral("PIX recebidos no PSP"), this);
    auto *fechar = botao(QStringLiteral("Fechar"), this);
    for (auto *b : {consultar, devolver, recebidos})
        acoes->addWidget(b);
    acoes->addStretch();
    acoes->addWidget(fechar);
    l->addLayout(acoes);
    paginas = new QTabWidget(this);
    gradeCobrancas = new QTableWidget(0, 9, this);
    // The columns follow the order of the values built in Atualizar; changing one requires
    // changing the other. The grid below is tied to mostrarRecebidos in the same way.
    gradeCobrancas->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("DATAHORA"), QStringLiteral("VENDA"), QStringLiteral("VALOR"),
                                               QStringLiteral("STATUS"), QStringLiteral("PSP"), QStringLiteral("TXID"), QStringLiteral("E2EID"),
                                               QStringLiteral("DATAHORA_PAGO")});
    gradeRecebidos = new QTableWidget(0, 5, this);
    gradeRecebidos->setHorizontalHeaderLabels({QStringLiteral("E2EID"), QStringLiteral("TXID"), QStringLiteral("VALOR"), QStringLiteral("HORARIO"),
                                               QStringLiteral("PAGADOR")});
    for (auto *g : {gradeCobrancas, gradeRecebidos}) {
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->horizontalHeader()->setStretchLastSection(true);
    }
    paginas->addTab(gradeCobrancas, QStringLiteral("Cobrancas geradas (sistema)"));
    auto *pag2 = new QWidget(this);
    auto *l2 = new QVBoxLayout(pag2);
    l2->addWidget(lblInfo = new QLabel(FRegras.informacao, pag2));
    l2->addWidget(gradeRecebidos);
    paginas->addTab(pag2, QStringLiteral("PIX recebidos no PSP"));
    l->addWidget(paginas, 1);
    l->addWidget(lblRodape = new QLabel(this));

    connect(atualizar, &QPushButton::clicked, this, &TfrmPixConciliacao::Atualizar);
    connect(consultar, &QPushButton::clicked, this, [this, consultar] {
        consultar->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The destructor enables the button and restores the cursor on every way out, including an
        // exception.
        struct Volta { QPushButton *b; ~Volta() { b->setEnabled(true); QApplication::restoreOverrideCursor(); } } volta{consultar};
        FRegras.de = edtDe->date();
        FRegras.ate = edtAte->date();
        FRegras.ConsultarAtivas();
        // Draws the grid again from the updated table, with the status now chosen in the combo
        // box.
        Atualizar();
    });
    connect(devolver, &QPushButton::clicked, this, [this] {
        const int linha = gradeCobrancas->currentRow();
        // currentRow is -1 when nothing is selected. Grid row r shows linhas[r] because Atualizar
        // fills them in the same order; letting the grid sort itself would refund a different
        // charge from the one selected.
        if (linha < 0 || linha >= int(FRegras.linhas.size()))
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Volta { ~Volta() { QApplication::restoreOverrideCursor(); } } volta;
        FRegras.DevolverSelecionado(FRegras.linhas[size_t(linha)]);
        Atualizar();
    });
    connect(recebidos, &QPushButton::clicked, this, [this, recebidos] {
        recebidos->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Volta { QPushButton *b; ~Volta() { b->setEnabled(true); QApplication::restoreOverrideCursor(); } } volta{recebidos};
        FRegras.de = edtDe->date();
        FRegras.ate = edtAte->date();
        // On failure the error has already been shown, and the grid and the open tab stay as they
        // were.
        if (FRegras.CarregarRecebidos())
            mostrarRecebidos();
    });
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmPixConciliacao::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Runs at each showing, so a window brought back lists the current charges.
    Atualizar();
}

void TfrmPixConciliacao::Atualizar()
{
    // The filters are copied first, because CarregarLista reads only the fields of FRegras and not
    // the controls.
    FRegras.de = edtDe->date();
    FRegras.ate = edtAte->date();
    FRegras.status = cbStatus->currentText();
    FRegras.CarregarLista();
    gradeCobrancas->setRowCount(int(FRegras.linhas.size()));
    int r = 0;
    for (const TLinhaPix &p : FRegras.linhas) {
        // An unpaid charge has no valid payment time, and its last column stays blank.
        const QStringList v = {QString::number(p.codigo), p.dataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), QString::number(p.venda),
                               moeda(p.valor), p.status, p.psp, p.txid, p.e2eid,
                               p.dataHoraPago.isValid() ? p.dataHoraPago.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString()};
        // setItem takes ownership of the new item and deletes the one it replaces, so refilling
        // the grid leaks nothing.
        for (int c = 0; c < v.size(); ++c)
            gradeCobrancas->setItem(r, c, new QTableWidgetItem(v[c]));
        ++r;
    }
    gradeCobrancas->resizeColumnsToContents();   // the ids and times whole, not cut
    lblRodape->setText(FRegras.rodape);
}

void TfrmPixConciliacao::mostrarRecebidos()
{
    gradeRecebidos->setRowCount(int(FRegras.recebidos.size()));
    int r = 0;
    for (const PixRecebido &p : FRegras.recebidos) {
        const QStringList v = {p.e2eid, p.txid, moeda(p.valor), p.horario.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), p.infoPagador};
        for (int c = 0; c < v.size(); ++c)
            gradeRecebidos->setItem(r, c, new QTableWidgetItem(v[c]));
        ++r;
    }
    gradeRecebidos->resizeColumnsToContents();
    // Selects the first row; with no PIX received there is none to select.
    if (r > 0)
        gradeRecebidos->setCurrentCell(0, 0);
    lblInfo->setText(FRegras.informacao);
    // Index 1 is the second tab, so the order of the addTab calls matters.
    paginas->setCurrentIndex(1);
}

void InstalarTelasPix()
{
    OnImprimirQrPix = [](TDados &dados, const TImpressaoQr &q) {
        // The terminal's name selects the printer row; the computer's name is used when none is
        // configured.
        ImprimirRelQrCodePix(dados, q, dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal);
    };
    OnMostrarPixEstatico = [](TDados &dados, TPixEstatico &p) {
        // Must come before the window, whose constructor copies the code, the image and the amount
        // text.
        p.Montar(dados);   // a refusal (company, key, name, city) reaches the caller
        TfrmAguardarGeracaoPix tela(dados, p, QApplication::activeWindow());
        tela.exec();
        return tela.bAprovado;
    };
    OnMostrarPixDinamico = [](TDados &dados, TCobrancaPixDinamica &c) {
        TfrmPixDinamico tela(dados, c, QApplication::activeWindow());
        // Returns once the window is closed. The outcome is not returned here but stays in the
        // charge's bAprovado.
        tela.exec();
    };
}

} // namespace pix

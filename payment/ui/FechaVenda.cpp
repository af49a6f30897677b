// The closing window of a sale.
#include "payment/ui/FechaVenda.h"

#include "checkout/ui/TemaVuk.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"
#include "finance/ImpressaoFechamento.h"
#include "ui/Paineis.h"

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

using fechamento::TPaginaPagamento;
using db::Decimal;

// The hooks are static, so one assignment serves every closing window. When empty, conclude goes
// straight to the outcome page, order and finish end the sale without a document, customer and
// NF-e do nothing, transmit does nothing after its check, and discount and surcharge have their
// buttons hidden.
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnConcluir;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnTransmitir;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnPedido;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnNFe;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnCliente;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnAberto;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnDesconto;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnAcrescimo;
std::function<void(TfrmFechaVenda &)> TfrmFechaVenda::OnFinalizar;

namespace {

// More than a label: closeEvent compares the window title with this text to tell whether the
// payment page is showing. Change the title through porTitulo, or closing will take the wrong
// path.
const QString kCaptionPagamento = QStringLiteral("Forma de Pagamento");
const QString kCaptionDesfecho = QStringLiteral("Tipo de Impressão");

// Six digits with leading zeros, because a style sheet colour needs them: 0x0D6EFD becomes
// #0d6efd, where plain hexadecimal would give only five digits.
QString cor(TCor c) { return QStringLiteral("#%1").arg(c, 6, 16, QLatin1Char('0')); }

QLabel *rotulo(QWidget *pai, const QString &texto, int px, TCor c, bool negrito = false)
{
    auto *l = new QLabel(texto, pai);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(px);
    f.setBold(negrito);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cor(c)));
    return l;
}

// Database errors carry their text in message(); for any other exception what() is read as UTF-8.
QString textoDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// The progress strip of the outcome page.
class TFaixaProgresso : public TPainelBS {
public:
    explicit TFaixaProgresso(QWidget *pai) : TPainelBS(pai)
    {
        setFixedHeight(46);
        PorCorFundo(clWhite);
        PorLinhaBase(true);
        hide();
    }
    // Plain fields that do not repaint by themselves. MostrarProgresso sets them, keeps the
    // percentage within 0 to 100 and then repaints; the painting below relies on that range.
    QString Texto;
    int Percentual = 0;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        TPainelBS::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TCor barra = Percentual >= 100 ? 0x198754 : 0x0D6EFD;
        QFont f(QStringLiteral("Segoe UI"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QCor(MisturarCor(barra, clBlack, 70)));
        p.drawText(QRect(14, 7, width() - 14 - 62, 20), Qt::AlignLeft | Qt::AlignVCenter, Texto);
        f.setBold(false);
        p.setFont(f);
        p.setPen(QCor(0x6C757D));
        p.drawText(QRect(width() - 58, 7, 44, 20), Qt::AlignRight | Qt::AlignVCenter, QString::number(Percentual) + QLatin1Char('%'));
        const QRect trilho(14, 31, width() - 28, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QCor(MisturarCor(barra, clWhite, 12)));
        p.drawRoundedRect(trilho, 3, 3);
        // With a strip 400 wide the track is 372, and 45 percent fills 372 * 45 / 100 = 167
        // pixels. A fill of 2 pixels or less is not drawn, as it is too narrow for the rounded
        // ends.
        const int cheio = trilho.width() * Percentual / 100;
        if (cheio > 2) {
            p.setBrush(QCor(barra));
            p.drawRoundedRect(QRect(trilho.left(), trilho.top(), cheio, trilho.height()), 3, 3);
        }
    }
};

// Builds the widgets and connects the page logic. The sale's header and payment cards are loaded
// later by Abrir, on the first show, which leaves the caller time to set vTelaPEDIDO and the page
// mode.
TfrmFechaVenda::TfrmFechaVenda(TDados &dados, int venda, QWidget *parent)
    : QDialog(parent), FDados(dados), FVenda(venda), FRegras(dados, venda)
{
    setObjectName(QStringLiteral("frmFechaVenda"));
    setWindowTitle(kCaptionPagamento);
    resize(1000, 680);
    FPagina.Venda = venda;
    // FPagina decides what a key or click means, and reaches the sale's rules and this window
    // through these callbacks. They capture this, which is sound because FPagina is a member of
    // the window.
    FPagina.Gravar = [this](int idForma, const Decimal &valor) { FRegras.GravarValorDaForma(idForma, valor); };
    FPagina.Concluir = [this]() { concluir(); };
    FPagina.Avisar = [](const QString &t, const QString &x) { TDialogo::Avisar(t, x); };
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("vestindo a tela de pagamento no padrao visual"));
    montarTela();
    // Applies the default flags so that the widgets agree with them from the start. FAberto is
    // still false, so the banknotes are left alone.
    PrepararTela(FComPagamento, FPodeEditar);
}

TfrmFechaVenda::~TfrmFechaVenda() = default;

void TfrmFechaVenda::montarTela()
{
    setStyleSheet(QStringLiteral("TfrmFechaVenda{background:#F4F6F9}"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // Header.
    auto *cab = new TPainelBS(this);
    cab->setFixedHeight(56);
    cab->PorCorFundo(0x2C5AA0);
    cab->PorCorBorda(MisturarCor(0x2C5AA0, clBlack, 75));
    cab->PorLinhaBase(true);
    FTitulo = rotulo(cab, kCaptionPagamento, 17, clWhite, true);
    // The title and subtitle are placed by hand, outside any layout, and do not widen when their
    // text changes. The minimum width leaves room for the longer texts set later.
    FTitulo->setMinimumWidth(400);
    FTitulo->move(54, 7);
    lblSubtitulo = rotulo(cab, QString(), 12, MisturarCor(0xF4F6F9, 0x2C5AA0, 72));
    lblSubtitulo->move(54, 30);
    lblSubtitulo->setMinimumWidth(600);
    auto *fechar = new TBotaoVuk(cab);
    fechar->setText(QStringLiteral("X"));
    fechar->PorDica(QStringLiteral("Sair sem fechar a venda (ESC)"));
    fechar->setObjectName(QStringLiteral("btnFecharFPG"));
    fechar->setFixedSize(32, 32);
    // Goes through closeEvent like Esc does, so the confirmation and the undoing of records also
    // apply to this button.
    connect(fechar, &TBotaoBS::clicked, this, [this]() { close(); });
    auto *cabLayout = new QHBoxLayout(cab);
    cabLayout->setContentsMargins(0, 12, 14, 12);
    cabLayout->addStretch();
    cabLayout->addWidget(fechar);
    raiz->addWidget(cab);

    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas, 1);

    // Payment page.
    auto *pagPgto = new QWidget;
    pagPgto->setObjectName(QStringLiteral("TabPrecoNormal"));
    auto *hp = new QHBoxLayout(pagPgto);
    hp->setContentsMargins(14, 0, 14, 14);
    hp->setSpacing(14);

    pnlPrincipal = new QWidget(pagPgto);
    auto *vm = new QVBoxLayout(pnlPrincipal);
    vm->setContentsMargins(0, 12, 0, 0);
    vm->setSpacing(12);
    campoValor = new TCampoValorVuk(pnlPrincipal);
    campoValor->setObjectName(QStringLiteral("pnlValorPgto"));
    campoValor->setFixedHeight(58);
    // Lets eventFilter see each key before the edit does, which is how letters choose a payment
    // form and arrows move between cards.
    campoValor->Campo()->installEventFilter(this);
    vm->addWidget(campoValor);

    pnlCedulasFPG = new QWidget(pnlPrincipal);
    pnlCedulasFPG->setObjectName(QStringLiteral("pnlCedulasFPG"));
    pnlCedulasFPG->setFixedHeight(60);
    auto *recebeu = rotulo(pnlCedulasFPG, QStringLiteral("Recebeu"), 11, 0x6C757D);
    recebeu->setGeometry(0, 22, 54, 16);
    for (int i = 0; i < 5; ++i) {
        auto *b = new TBotaoVuk(pnlCedulasFPG);
        b->setObjectName(QStringLiteral("btnCedula%1").arg(i));
        b->PorEstilo(ebSucesso);
        b->PorTom(tmContorno);
        b->PorCorFundo(0xF4F6F9);
        b->PorLarguraMinima(58);
        // Without focus of its own, a clicked banknote leaves the keyboard in the value field.
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        // The amount is read back from the button's text, so the text written by atualizarCedulas
        // must stay readable by LerValor.
        connect(b, &TBotaoBS::clicked, this, [this, b]() {
            if (!pnlPrincipal->isEnabled())
                return;
            // The field shows the banknote, then saving the cash row dresses it with what
            // comes next (the change, or what is still missing).
            const Decimal v = fechamento::LerValor(b->text());
            campoValor->PorValor(v, false);
            aplicar(FPagina.Cedula(v));
            FocarValor();
        });
        FCedulas[i] = b;
    }
    pnlCedulasFPG->hide();
    vm->addWidget(pnlCedulasFPG);
    vm->addWidget(rotulo(pnlPrincipal, QStringLiteral("FORMA DE PAGAMENTO  ·  aperte a letra"), 11, 0x6C757D));
    pnlGradeFPG = new QScrollArea(pnlPrincipal);
    pnlGradeFPG->setObjectName(QStringLiteral("pnlGradeFPG"));
    pnlGradeFPG->setFrameShape(QFrame::NoFrame);
    pnlGradeFPG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // arrumarGrade sets the size of the inner widget itself, so the scroll area must not stretch
    // it.
    pnlGradeFPG->setWidgetResizable(false);
    FCorpoGrade = new QWidget;
    FCorpoGrade->setObjectName(QStringLiteral("corpoGradeFPG"));
    pnlGradeFPG->setWidget(FCorpoGrade);
    pnlGradeFPG->setStyleSheet(QStringLiteral("QScrollArea#pnlGradeFPG, QWidget#corpoGradeFPG{background:#F4F6F9}"));
    pnlGradeFPG->viewport()->setStyleSheet(QStringLiteral("background:#F4F6F9"));
    // A resized viewport fires arrumarGrade through eventFilter, so the cards follow the window.
    pnlGradeFPG->viewport()->installEventFilter(this);
    vm->addWidget(pnlGradeFPG, 1);
    hp->addWidget(pnlPrincipal, 1);

    // Side column: summary, total to pay, CPF and observations.
    auto *lateral = new QWidget(pagPgto);
    lateral->setObjectName(QStringLiteral("pnlLateralFPG"));
    lateral->setFixedWidth(282);
    auto *vl = new QVBoxLayout(lateral);
    vl->setContentsMargins(0, 14, 0, 0);
    vl->setSpacing(12);
    auto *resumo = new TPainelBS(lateral);
    resumo->setObjectName(QStringLiteral("pnlResumoFPG"));
    resumo->ComoCartao(0xF4F6F9);
    resumo->setFixedHeight(44);
    auto *hr = new QHBoxLayout(resumo);
    hr->setContentsMargins(14, 8, 14, 8);
    hr->addWidget(rotulo(resumo, QStringLiteral("Subtotal"), 12, 0x6C757D));
    lblSubtotal = rotulo(resumo, QStringLiteral("0,00"), 15, 0x212529, true);
    lblSubtotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hr->addWidget(lblSubtotal, 1);
    vl->addWidget(resumo);

    // Split of the bill: informative, nothing else reads it.
    PnDivisao = new TPainelBS(lateral);
    PnDivisao->setObjectName(QStringLiteral("PnDivisao"));
    PnDivisao->ComoCartao(0xF4F6F9);
    PnDivisao->setFixedHeight(58);
    auto *vd = new QVBoxLayout(PnDivisao);
    vd->setContentsMargins(14, 4, 14, 6);
    vd->setSpacing(2);
    vd->addWidget(rotulo(PnDivisao, QStringLiteral("Dividir a conta entre"), 11, 0x6C757D));
    auto *hd = new QHBoxLayout;
    edtPessoas = new QSpinBox(PnDivisao);
    edtPessoas->setObjectName(QStringLiteral("edtPessoas"));
    // The minimum of 1 means ValorPorPessoa is never asked to split among zero people.
    edtPessoas->setRange(1, 20);
    edtPessoas->setFixedWidth(56);
    hd->addWidget(edtPessoas);
    hd->addWidget(rotulo(PnDivisao, QStringLiteral("cada um paga"), 11, 0x6C757D));
    lblPorPessoa = rotulo(PnDivisao, QStringLiteral("0.00"), 13, 0x212529, true);
    lblPorPessoa->setObjectName(QStringLiteral("lblPorPessoa"));
    lblPorPessoa->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hd->addWidget(lblPorPessoa, 1);
    vd->addLayout(hd);
    connect(edtPessoas, &QSpinBox::valueChanged, this, [this]() { atualizarDivisao(); });
    PnDivisao->hide();
    vl->addWidget(PnDivisao);

    auto *extra = new TPainelBS(lateral);
    extra->setObjectName(QStringLiteral("pnlExtraFPG"));
    extra->ComoCartao(0xF4F6F9);
    auto *ve = new QVBoxLayout(extra);
    ve->setContentsMargins(14, 8, 14, 14);
    ve->addWidget(rotulo(extra, QStringLiteral("F6 · CPF/CNPJ na nota"), 11, 0x6C757D));
    edtCPF = new QLineEdit(extra);
    edtCPF->setObjectName(QStringLiteral("edtCPF"));
    edtCPF->setMaxLength(14);
    // Digits only, and up to 14 to fit a CNPJ; a CPF uses 11. Typed punctuation is rejected.
    edtCPF->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,14}")), edtCPF));
    ve->addWidget(edtCPF);
    ve->addWidget(rotulo(extra, QStringLiteral("Observações da venda"), 11, 0x6C757D));
    memoObs = new QPlainTextEdit(extra);
    memoObs->setObjectName(QStringLiteral("memoObs"));
    ve->addWidget(memoObs, 1);
    vl->addWidget(extra, 1);

    auto *total = new TPainelBS(lateral);
    total->setObjectName(QStringLiteral("pnlTotalFPG"));
    total->setFixedHeight(122);
    total->PorCorFundo(0x198754);
    total->PorCorBorda(MisturarCor(0x198754, clBlack, 85));
    total->PorRaio(8);
    const TCor verdeClaro = MisturarCor(clWhite, 0x198754, 78);
    rotulo(total, QStringLiteral("TOTAL A PAGAR"), 11, verdeClaro, true)->move(14, 10);
    rotulo(total, QStringLiteral("R$"), 16, clWhite, true)->move(14, 32);
    lblTotal = rotulo(total, QStringLiteral("0,00"), 34, clWhite, true);
    lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTotal->setGeometry(50, 24, 204, 46);
    rotulo(total, QStringLiteral("RECEBIDO"), 11, verdeClaro)->move(14, 76);
    lblRecebido = rotulo(total, QStringLiteral("0,00"), 13, clWhite, true);
    lblRecebido->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblRecebido->setGeometry(120, 74, 134, 18);
    // The bar is painted from FPagina and is not a widget of its own, so it changes only when this
    // panel is updated. AtualizarValoresDosCartoes does that.
    total->OnPintar = [this](TPainelBS *w, QPainter &p) {
        const QRect trilho(14, w->height() - 22, w->width() - 28, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QCor(MisturarCor(0x198754, clBlack, 74)));
        p.drawRoundedRect(trilho, 3, 3);
        const double f = FPagina.Progresso();
        int cheio = int(trilho.width() * f);
        // Any money received shows at least 6 pixels. On the 254 pixel track a fraction of 0.01
        // would give only 2, easily taken for nothing paid.
        if (FPagina.Recebido() > Decimal(0, 0))
            cheio = std::max(cheio, 6);
        if (cheio > 0) {
            p.setBrush(QCor(clWhite));
            p.drawRoundedRect(QRect(trilho.left(), trilho.top(), cheio, trilho.height()), 3, 3);
        }
    };
    vl->addWidget(total);
    hp->addWidget(lateral);

    auto *pgtoTudo = new QWidget;
    auto *vpt = new QVBoxLayout(pgtoTudo);
    vpt->setContentsMargins(0, 0, 0, 0);
    vpt->setSpacing(0);
    vpt->addWidget(pagPgto, 1);
    FRodapePagamento = CriarRodapeVuk(this, pgtoTudo);
    // keyPressEvent maps the same keys to these buttons by hand, so a key caption changed here has
    // to be changed there as well.
    btnFpgCliente = BotaoNoRodapeVuk(this, FRodapePagamento, QStringLiteral("F2"), QStringLiteral("Cliente"),
                                     QStringLiteral("Escolher o cliente desta venda"), fnNovo, 1, [this]() {
                                         if (OnCliente)
                                             OnCliente(*this);
                                     });
    btnFpgDesconto = BotaoNoRodapeVuk(this, FRodapePagamento, QStringLiteral("F4"), QStringLiteral("Desconto"),
                                      QStringLiteral("Desconto no total da venda"), fnNeutro, 2, [this]() {
                                          if (OnDesconto)
                                              OnDesconto(*this);
                                      });
    btnFpgDesconto->PorEstilo(ebRoxo);
    btnFpgAcrescimo = BotaoNoRodapeVuk(this, FRodapePagamento, QStringLiteral("F5"), QStringLiteral("Acréscimo"),
                                       QStringLiteral("Acréscimo no total da venda"), fnNeutro, 2, [this]() {
                                           if (OnAcrescimo)
                                               OnAcrescimo(*this);
                                       });
    btnFpgAcrescimo->PorEstilo(ebInfo);
    btnFpgCPF = BotaoNoRodapeVuk(this, FRodapePagamento, QStringLiteral("F6"), QStringLiteral("CPF na nota"),
                                 QStringLiteral("Informar o CPF ou CNPJ do consumidor"), fnNeutro, 3,
                                 [this]() { edtCPF->setFocus(); });
    btnFpgCPF->PorEstilo(ebSecundario);
    btnConcluir = BotaoNoRodapeVuk(this, FRodapePagamento, QStringLiteral("F10"), QStringLiteral("Concluir"),
                                   QStringLiteral("Fechar a venda com as formas lançadas"), fnGravar, 100,
                                   [this]() { concluir(); });
    btnConcluir->PorDestaque(true);
    btnCancelar = BotaoNoRodapeVuk(this, FRodapePagamento, QStringLiteral("ESC"), QStringLiteral("Cancelar"),
                                   QStringLiteral("Sair sem fechar a venda"), fnSair, 100, [this]() { close(); });
    btnCancelar->PorDestaque(true);
    for (auto *b : {btnConcluir, btnCancelar})
        b->PorLarguraMinima(131);
    // A resized footer makes eventFilter recompute the width shared by "Concluir" and "Cancelar";
    // 131 is only their width when there is room.
    FRodapePagamento->installEventFilter(this);
    vpt->addWidget(FRodapePagamento);
    paginas->addWidget(pgtoTudo);

    // Outcome page.
    auto *pagFim = new QWidget;
    pagFim->setObjectName(QStringLiteral("TabFinaliza"));
    auto *vf = new QVBoxLayout(pagFim);
    vf->setContentsMargins(0, 0, 0, 0);
    vf->setSpacing(0);
    faixaProgressoFPG = new TFaixaProgresso(pagFim);
    faixaProgressoFPG->setObjectName(QStringLiteral("faixaProgressoFPG"));
    vf->addWidget(faixaProgressoFPG);
    montarDesfecho(pagFim, vf);
    FRodapeDesfecho = CriarRodapeVuk(this, pagFim);
    cxTransmitir = BotaoNoRodapeVuk(this, FRodapeDesfecho, QStringLiteral("F4"), QStringLiteral("NFC-e Online"),
                                    QStringLiteral("Transmitir a NFC-e desta venda"), fnNovo, 1, [this]() {
                                        // This check comes before the hook, so payments that may
                                        // not go on a receipt stop the transmission before it
                                        // begins.
                                        if (!FRegras.PagamentosPodemIrParaNota())
                                            return;
                                        if (OnTransmitir)
                                            OnTransmitir(*this);
                                    });
    cxTransmitir->PorEstilo(ebPrimario);
    cxPedido = BotaoNoRodapeVuk(this, FRodapeDesfecho, QStringLiteral("F5"), QStringLiteral("Pedido"),
                                QStringLiteral("Imprimir o pedido"), fnNeutro, 1, [this]() {
                                    if (OnPedido)
                                        OnPedido(*this);
                                    else
                                        EncerrarVendaSemNota(true);
                                });
    cxPedido->PorEstilo(ebTeal);
    cxNFe = BotaoNoRodapeVuk(this, FRodapeDesfecho, QStringLiteral("F7"), QStringLiteral("NF-e Online"),
                             QStringLiteral("Emitir NF-e 55 para esta venda"), fnNeutro, 1, [this]() {
                                 if (OnNFe)
                                     OnNFe(*this);
                             });
    cxNFe->PorEstilo(ebRoxo);
    cxFinalizar = BotaoNoRodapeVuk(this, FRodapeDesfecho, QStringLiteral("F6"), QStringLiteral("Finalizar"),
                                   QStringLiteral("Encerrar e voltar ao caixa"), fnGravar, 100,
                                   [this]() {
                                       if (OnFinalizar)
                                           OnFinalizar(*this);
                                       else
                                           EncerrarVendaSemNota(false);
                                   });
    cxFinalizar->PorDestaque(true);
    btnVoltarPagamento = BotaoNoRodapeVuk(this, FRodapeDesfecho, QStringLiteral("ESC"), QStringLiteral("Voltar"),
                                          QStringLiteral("Voltar às formas de pagamento desta venda"), fnSair, 2,
                                          [this]() { VoltarAsFormas(); });
    btnVoltarPagamento->PorEstilo(ebAmarelo);
    vf->addWidget(FRodapeDesfecho);
    paginas->addWidget(pagFim);
    paginas->setCurrentIndex(0);

    // The form's pop-up menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *imprimir = new QAction(QStringLiteral("Imprimir Pedido"), this);
    connect(imprimir, &QAction::triggered, this, [this]() {
        emit cxPedido->clicked();
        // The order action may already have ended the sale. Only when it did not is the operator
        // asked about finishing it.
        if (!vFinalizou
            && TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Finalizar Pedido?"), {}, QString(),
                                   QStringLiteral("Sim"), QStringLiteral("Não")))
            emit cxFinalizar->clicked();
    });
    auto *finalizar = new QAction(QStringLiteral("Finalizar Pedido"), this);
    connect(finalizar, &QAction::triggered, this, [this]() { emit cxFinalizar->clicked(); });
    addAction(imprimir);
    addAction(finalizar);
}

// The flags are kept because Abrir applies them again once the cards exist. A till whose receipt
// number is already issued gets (true, false): the cards are visible but locked. Outside a till it
// is (false, true): no cards, with the CPF and notes still editable.
void TfrmFechaVenda::PrepararTela(bool aComPagamento, bool aPodeEditar)
{
    FComPagamento = aComPagamento;
    FPodeEditar = aPodeEditar;
    pnlGradeFPG->setVisible(aComPagamento);
    campoValor->setVisible(aComPagamento);
    if (!aComPagamento)
        pnlCedulasFPG->hide();
    pnlPrincipal->setEnabled(aPodeEditar);
    edtCPF->setEnabled(aPodeEditar);
    memoObs->setEnabled(aPodeEditar);
    FPagina.Editavel = aPodeEditar;
    // The hook is tested here and not when the button is made. Since Abrir calls this method
    // again, a hook installed before the first show still brings its button up.
    btnFpgDesconto->setVisible(aPodeEditar && OnDesconto != nullptr);
    btnFpgAcrescimo->setVisible(aPodeEditar && OnAcrescimo != nullptr);
    // Hidden buttons leave gaps, so the footer is arranged again after the visibility changes.
    ArrumarRodapeVuk(FRodapePagamento);
    if (FAberto)
        atualizarCedulas();
}

void TfrmFechaVenda::Abrir()
{
    if (FAberto)
        return;
    // Set before the work starts, so that a second show does not load the sale again and lose what
    // was typed.
    FAberto = true;
    auto &c = FDados.Conexao;
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    db::Query q(c);
    q.exec(QStringLiteral("SELECT COALESCE(SUBTOTAL, 0), COALESCE(DESCONTO, 0), COALESCE(TOTAL, 0), NOME, CPF_NOTA, OBSERVACOES "
                          "FROM VENDAS_MASTER WHERE CODIGO = :V"),
           venda);
    QString nome, cpf, obs;
    Decimal subtotal, desconto, total;
    if (q.next()) {
        subtotal = q.field(0).asDecimal();
        desconto = q.field(1).asDecimal();
        total = q.field(2).asDecimal();
        nome = q.field(3).asString();
        cpf = q.field(4).asString();
        obs = q.field(5).asString();
    }
    q.close();
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("tela de pagamento aberta"),
                QStringLiteral("venda %1 | subtotal %2 | desconto %3 | total %4 | cliente %5")
                    .arg(FVenda)
                    .arg(subtotal.toString(2), desconto.toString(2), total.toString(2), nome.trimmed()));
    // The header was read before this step, so the log and the two edits show the row as it stood
    // until now.
    FRegras.PrepararCabecalho();
    edtCPF->setText(cpf.trimmed());
    memoObs->setPlainText(obs);
    vFinalizou = false;
    // Must come before montarCartoes, which builds its cards from the rows FRegras returns.
    FRegras.CriarLinhasDePagamento();
    // FecharVenda may have set S already; only an unset value becomes N.
    if (vTelaPEDIDO.isEmpty())
        vTelaPEDIDO = QStringLiteral("N");
    PnDivisao->setVisible(FDados.Conexao
                              .scalar(QStringLiteral("SELECT COALESCE(MOSTRA_RATEIO, 'N') FROM EMPRESA WHERE CODIGO = :E"),
                                      {{QStringLiteral("E"), FDados.idEmpresa}})
                              .toString()
                              .trimmed()
                              .toUpper()
                          == QLatin1String("S"));
    montarCartoes();
    AtualizarSubtitulo();
    // Applied a second time because FAberto is now true and the cards exist, so the banknotes can
    // be offered.
    PrepararTela(FComPagamento, FPodeEditar);
    // Runs after the cards, totals and subtitle are in place, so the hook finds a filled window.
    // The focus is set afterwards, so it ends on the value field whatever the hook did.
    if (OnAberto)
        OnAberto(*this);
    FocarValor();
}

void TfrmFechaVenda::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Abrir();
    // Arranged again here because the grid gets its real size only when the window is shown.
    arrumarGrade();
}

// Rebuilds the cards from the sale's rows. FLinhas and FPagina.Cartoes() run in parallel: the same
// index means the same payment form in both, and the click handlers, the current mark and the
// letter keys all rely on it.
void TfrmFechaVenda::montarCartoes()
{
    for (auto *c : FLinhas)
        delete c;
    FLinhas.clear();
    FPagina.SemCedulas = FRegras.FormasSemCedulas();
    FPagina.Montar(FRegras.Linhas(), FRegras.TotalDaVenda());
    for (int i = 0; i < int(FPagina.Cartoes().size()); ++i) {
        const auto &dados = FPagina.Cartoes()[i];
        auto *c = new TCartaoFormaPgto(FCorpoGrade);
        c->setObjectName(QStringLiteral("cartaoFpg%1").arg(dados.IdForma));
        c->IdForma = dados.IdForma;
        c->Tipo = dados.Tipo;
        c->Caption = dados.Legenda;
        c->setToolTip(dados.Legenda);
        c->Tecla = dados.Tecla;
        c->Glifo = dados.Glifo;
        c->PorValor(dados.Valor);
        c->PorAprovado(dados.Aprovado);
        // Captures the index, not the card's data. It stays valid because the widgets and the
        // page's list are always rebuilt together here.
        connect(c, &TCartaoFormaPgto::clicked, this, [this, i]() {
            if (!pnlPrincipal->isEnabled())
                return;
            // The card has to be selected first, because LancarValor receives only the text and no
            // card.
            FPagina.Selecionar(i);
            marcarCorrente();
            aplicar(FPagina.LancarValor(campoValor->Campo()->text()));
        });
        connect(c, &TCartaoFormaPgto::desfazer, this, [this, i]() {
            if (!pnlPrincipal->isEnabled())
                return;
            aplicar(FPagina.Desfazer(i));
        });
        c->show();
        FLinhas.push_back(c);
    }
    arrumarGrade();
    AtualizarValoresDosCartoes();
}

// Lays the cards out in two columns with gaps of 10, 42 to 72 high and at most 235 wide, centred
// in the free space. Cards that do not fit even at the least height bring up the scroll bar.
void TfrmFechaVenda::arrumarGrade()
{
    const int n = int(FLinhas.size());
    const int linhas = fechamento::LinhasDaGrade(n);
    // Before the first layout the viewport may have no height, so 300 stands in for it.
    const int gradeAlt = pnlGradeFPG->viewport()->height() > 0 ? pnlGradeFPG->height() : 300;
    int largura = pnlGradeFPG->width();
    // In a grid 400 high, 4 rows give (400 - 30) / 4 = 92, cut to 72. The block is then 4 * 72 +
    // 30 = 318 and starts at (400 - 318) / 2 = 41. With 10 rows the 31 is raised to 42, and the
    // block of 510 has to scroll.
    int alt = linhas > 0 ? (gradeAlt - (linhas - 1) * 10) / linhas : 72;
    alt = std::clamp(alt, 42, 72);
    const int bloco = linhas * alt + std::max(0, linhas - 1) * 10;
    // Takes the scroll bar's width off before the columns are measured, so it does not cover the
    // right-hand cards.
    if (bloco > gradeAlt)
        largura -= pnlGradeFPG->verticalScrollBar()->sizeHint().width() + 2;
    const int larg = std::min(235, std::max(60, (largura - 10) / 2));
    const int esq = std::max(0, (largura - 2 * larg - 10) / 2);
    const int topo = std::max(0, (gradeAlt - bloco) / 2);
    FCorpoGrade->resize(std::max(largura, 0), std::max(bloco + topo, gradeAlt));
    // An even index goes to the left column and an odd one to the right: card 5 is the right card
    // of the third row. The arrow keys in teclaDoValor count on this order.
    for (int i = 0; i < n; ++i)
        FLinhas[i]->setGeometry(esq + (i % 2) * (larg + 10), topo + (i / 2) * (alt + 10), larg, alt);
    pnlGradeFPG->setVerticalScrollBarPolicy(bloco > gradeAlt ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    marcarCorrente();
}

// The selection belongs to FPagina; the cards only show it. An index out of range marks no card
// and scrolls nowhere. The banknotes are refreshed as well, since they are asked of the page anew
// at each change of selection.
void TfrmFechaVenda::marcarCorrente()
{
    for (int i = 0; i < int(FLinhas.size()); ++i)
        FLinhas[i]->PorCorrente(i == FPagina.Corrente());
    if (FPagina.Corrente() >= 0 && FPagina.Corrente() < int(FLinhas.size()))
        pnlGradeFPG->ensureWidgetVisible(FLinhas[FPagina.Corrente()], 0, 0);
    atualizarCedulas();
}

void TfrmFechaVenda::atualizarCedulas()
{
    // An empty list hides the whole strip. That is the case without the payment cards, on a locked
    // sale, or when the page offers no banknotes.
    const auto notas = (FComPagamento && pnlPrincipal->isEnabled()) ? FPagina.Cedulas() : std::vector<Decimal>{};
    int x = 58;
    for (int i = 0; i < 5; ++i) {
        auto *b = FCedulas[i];
        if (i < int(notas.size())) {
            const Decimal &v = notas[i];
            // Whole amounts drop their decimals: 5.00 is written as 5, while 2.50 keeps both
            // places.
            b->setText(v.normalized().scale() == 0 ? v.rescaled(0).toBrazilian(0) : v.toBrazilian(2));
            b->PorTecla(QString());
            b->MedirLargura();
            // Buttons start at 58, just right of the "Recebeu" label, and each one begins 6 after
            // the end of the last. With two of the least width, the second starts at 58 + 58 + 6 =
            // 122.
            b->setGeometry(x, 4, std::max(58, b->width()), 52);
            x += b->width() + 6;
            b->show();
        } else {
            b->hide();
        }
    }
    pnlCedulasFPG->setVisible(!notas.empty());
}

// To be called after anything that changes the payments or the total in the database. It refreshes
// FPagina first and then copies from it to the widgets, so the cards, the received amount, the bar
// and the banknotes all describe the same state.
void TfrmFechaVenda::AtualizarValoresDosCartoes()
{
    FPagina.AtualizarValores(FRegras.Linhas());
    FPagina.PorTotal(FRegras.TotalDaVenda());
    // Stops at the shorter list, so a page and a grid of different lengths cannot be read past the
    // end.
    for (int i = 0; i < int(FLinhas.size()) && i < int(FPagina.Cartoes().size()); ++i) {
        FLinhas[i]->PorValor(FPagina.Cartoes()[i].Valor);
        FLinhas[i]->PorAprovado(FPagina.Cartoes()[i].Aprovado);
    }
    lblRecebido->setText(fechamento::FormatarValor(FPagina.Recebido()));
    lblTotal->setText(fechamento::FormatarValor(FPagina.Total()));
    atualizarDivisao();
    const QVariant sub = FDados.Conexao.scalar(QStringLiteral("SELECT COALESCE(SUBTOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                               {{QStringLiteral("V"), FVenda}});
    // A missing sale row shows as zero.
    lblSubtotal->setText(fechamento::FormatarValor(sub.isValid() ? sub.value<Decimal>() : Decimal()));
    if (auto *p = lblTotal->parentWidget())
        p->update();
    vestirValor();
    atualizarCedulas();
}

void TfrmFechaVenda::atualizarDivisao()
{
    lblPorPessoa->setText(fechamento::ValorPorPessoa(FPagina.Total(), edtPessoas->value()));
}

// FPagina decides the label, colour, amount and whether the field accepts typing; this only passes
// them on. It replaces the text in the field, so half-typed input does not survive a refresh.
void TfrmFechaVenda::vestirValor()
{
    const auto &v = FPagina.Vestido();
    campoValor->Vestir(v.Rotulo, v.Cor, v.SomenteLeitura, v.SomenteLeitura);
    campoValor->PorValor(v.Valor, !v.SomenteLeitura);
}

// Turns the page's answer to a key or click into screen changes. Results not listed need nothing
// more here; a conclusion, for instance, reaches the window through the FPagina.Concluir callback.
void TfrmFechaVenda::aplicar(TPaginaPagamento::TResultado r)
{
    switch (r) {
    case TPaginaPagamento::TResultado::Recusado:
        marcarCorrente();
        campoValor->Focar();
        // After a refusal nothing is read again from the database. The field keeps the typed text
        // unless the page proposes an amount to put there.
        if (FPagina.ValorParaCampo())
            campoValor->PorValor(*FPagina.ValorParaCampo(), true);
        return;
    case TPaginaPagamento::TResultado::Lancado:
    case TPaginaPagamento::TResultado::Desfeito:
        // The stored values are read first, because marcarCorrente takes the banknotes from the
        // refreshed page.
        AtualizarValoresDosCartoes();
        marcarCorrente();
        campoValor->Focar();
        // With the text selected, the next digit typed replaces the old amount.
        if (!campoValor->Campo()->isReadOnly())
            campoValor->Campo()->selectAll();
        return;
    case TPaginaPagamento::TResultado::Cancelar:
        // close() leads to closeEvent, so the operator is still asked before leaving.
        close();
        return;
    default:
        return;
    }
}

// Brings the page back to its starting point for typing. Used on opening, after a banknote, on F8
// and on the return from the outcome page. The selection moves first, so the focus lands after the
// cards are marked.
void TfrmFechaVenda::FocarValor()
{
    FPagina.PrimeiroDinheiro();
    marcarCorrente();
    campoValor->Focar();
    if (!campoValor->Campo()->isReadOnly())
        campoValor->Campo()->selectAll();
}

void TfrmFechaVenda::AtualizarSubtitulo()
{
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    db::Query q(FDados.Conexao);
    // The left join keeps the sale's row even when its customer is not in PESSOA. The registered
    // name wins, then the name typed on the sale, then "Consumidor Final".
    q.exec(QStringLiteral("SELECT P.RAZAO, V.NOME FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "WHERE V.CODIGO = :V"),
           venda);
    QString cliente;
    if (q.next()) {
        cliente = q.field(0).asString().trimmed();
        if (cliente.isEmpty())
            cliente = q.field(1).asString().trimmed();
    }
    if (cliente.isEmpty())
        cliente = QStringLiteral("Consumidor Final");
    lblSubtitulo->setText(QStringLiteral("Venda nº %1  ·  %2  ·  F2 troca o cliente").arg(FVenda).arg(cliente));
}

void TfrmFechaVenda::gravarCabecalho()
{
    // A locked sale keeps its stored CPF and notes.
    if (!FPodeEditar)
        return;
    // An empty CPF is stored as NULL, not as empty text. The commit follows at once, so what was
    // typed survives a conclusion that is then refused or cancelled.
    FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = :CPF, OBSERVACOES = :OBS WHERE CODIGO = :V"),
                           {{QStringLiteral("CPF"), edtCPF->text().trimmed().isEmpty() ? QVariant() : QVariant(edtCPF->text().trimmed())},
                            {QStringLiteral("OBS"), memoObs->toPlainText()},
                            {QStringLiteral("V"), FVenda}});
    FDados.Conexao.commit();
}

// Reached by the button, by F10 and through FPagina. The header is saved first, so that steps of
// the hook that read the sale see the CPF and notes just typed.
void TfrmFechaVenda::concluir()
{
    if (!btnConcluir->isEnabled())
        return;
    gravarCabecalho();
    if (OnConcluir) {
        // The disabled button also acts as the lock against a second run. Hooks open dialogs and
        // process events, and a repeated F10 meanwhile is turned away by the test above.
        btnConcluir->setEnabled(false);
        try {
            OnConcluir(*this);
        } catch (...) {
            // Enabled again before the exception goes on, or the sale could no longer be concluded
            // from this window.
            btnConcluir->setEnabled(true);
            throw;
        }
        btnConcluir->setEnabled(true);
        return;
    }
    MostrarDesfecho();
}

// Fills the page before showing it, so old figures do not flash up. PodeConcluir goes off because
// the payments are no longer on screen.
void TfrmFechaVenda::MostrarDesfecho()
{
    PreencherDesfecho();
    paginas->setCurrentIndex(1);
    porTitulo(kCaptionDesfecho);
    FPagina.PodeConcluir = false;
    // Lets the new page paint now, since the caller may go straight on to printing and block the
    // event loop.
    QApplication::processEvents();
}

// Keeps the window title and the header label the same. closeEvent reads the window title, so it
// must change along with the page.
void TfrmFechaVenda::porTitulo(const QString &t)
{
    setWindowTitle(t);
    FTitulo->setText(t);
}

bool TfrmFechaVenda::NoDesfecho() const { return paginas->currentIndex() == 1; }

// Only changes the page back: records written by the conclusion stay in place. They are undone
// only if the operator then leaves the window for good.
void TfrmFechaVenda::VoltarAsFormas()
{
    if (!NoDesfecho())
        return;
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("voltou do desfecho para as formas"), QStringLiteral("venda %1").arg(FVenda));
    paginas->setCurrentIndex(0);
    porTitulo(kCaptionPagamento);
    FPagina.PodeConcluir = true;
    EsconderProgresso();
    FocarValor();
}

void TfrmFechaVenda::MostrarProgresso(const QString &texto, int percentual)
{
    faixaProgressoFPG->Texto = texto;
    // The paint code does not check the range, so the limit is enforced here.
    faixaProgressoFPG->Percentual = std::clamp(percentual, 0, 100);
    faixaProgressoFPG->show();
    // repaint() and not update(): the steps being reported block the event loop, and a queued
    // paint would appear only after they end.
    faixaProgressoFPG->repaint();
}

void TfrmFechaVenda::EsconderProgresso()
{
    faixaProgressoFPG->hide();
    faixaProgressoFPG->Texto.clear();
    faixaProgressoFPG->Percentual = 0;
}

// Shared by the order (true) and the plain finish (false). Pending work is committed before the
// rules run. If they throw, the button is enabled again, vFinalizou stays as it was and the window
// remains open.
void TfrmFechaVenda::EncerrarVendaSemNota(bool pedido)
{
    FDados.Conexao.commit();
    cxFinalizar->setEnabled(false);
    try {
        FRegras.EncerrarVendaSemNota([this](const QString &t, int p) { MostrarProgresso(t, p); }, pedido);
    } catch (...) {
        cxFinalizar->setEnabled(true);
        throw;
    }
    cxFinalizar->setEnabled(true);
    // Must be set before close(): closeEvent then lets the window go without a question and
    // without undoing the payments.
    vFinalizou = true;
    close();
}

// QDialog::closeEvent itself calls reject() on a visible dialog. FSaindo marks that call, and only
// then does the dialog really end. Any other reject is sent through close(), so that closeEvent
// can ask first.
void TfrmFechaVenda::reject()
{
    if (FSaindo) {
        QDialog::reject();
        return;
    }
    close();
}

// Three ways out. A finished sale closes at once. The outcome page, or any title other than the
// payment one, returns to the payment page. The payment page asks, undoes the money records and
// then closes.
void TfrmFechaVenda::closeEvent(QCloseEvent *e)
{
    if (vFinalizou) {
        FSaindo = true;
        QDialog::closeEvent(e);
        FSaindo = false;
        return;
    }
    // From the outcome page the way out is the payment page: nothing is undone there.
    if (NoDesfecho() || windowTitle() != kCaptionPagamento) {
        e->ignore();
        paginas->setCurrentIndex(0);
        porTitulo(kCaptionPagamento);
        FPagina.PodeConcluir = true;
        EsconderProgresso();
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja sair da tela de forma de pagamento?"),
                             {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não"))) {
        e->ignore();
        return;
    }
    // Leaving for good: the money records of an earlier conclusion go, and a card sale started
    // on the terminal is cancelled. A refusal (a slip still pending at the bank) keeps the form.
    try {
        FRegras.DesfazerAoSair();
    } catch (const std::exception &x) {
        // When the undoing fails, the event is ignored and the window stays with its sale, since
        // closing would leave the records behind.
        e->ignore();
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("saida barrada pelo estorno"), textoDe(x));
        TDialogo::Erro(QStringLiteral("Não permitido"), textoDe(x));
        return;
    }
    FSaindo = true;
    QDialog::closeEvent(e);
    FSaindo = false;
}

void TfrmFechaVenda::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    arrumarGrade();
}

// Returns true when the key is used up and must not reach the edit. Digits and editing keys fall
// through to the end and return false.
bool TfrmFechaVenda::teclaDoValor(QKeyEvent *k)
{
    const int tecla = k->key();
    const bool semShift = !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    switch (tecla) {
    // Left and right move by one card, up and down by two, because the grid has two columns. From
    // card 3, the right one of the second row, Up leads to card 1 just above it.
    case Qt::Key_Left:
        FPagina.Selecionar(FPagina.Corrente() - 1);
        marcarCorrente();
        return true;
    case Qt::Key_Right:
        FPagina.Selecionar(FPagina.Corrente() + 1);
        marcarCorrente();
        return true;
    case Qt::Key_Up:
        FPagina.Selecionar(FPagina.Corrente() - 2);
        marcarCorrente();
        return true;
    case Qt::Key_Down:
        FPagina.Selecionar(FPagina.Corrente() + 2);
        marcarCorrente();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!semShift)
            return false;
        // Refreshed right before Enter because that key can conclude the sale. It must not do so
        // while a conclusion is already running or the outcome page is showing.
        FPagina.PodeConcluir = btnConcluir->isEnabled() && !NoDesfecho();
        aplicar(FPagina.Enter(campoValor->Campo()->text()));
        return true;
    default:
        break;
    }
    // Each plain letter is used up even when no card answers to it, so letters never get into the
    // amount. With Shift, Ctrl or Alt the key goes on to the edit, which keeps shortcuts such as
    // Ctrl+C working.
    if (semShift && tecla >= Qt::Key_A && tecla <= Qt::Key_Z) {
        const QChar letra = QChar('A' + (tecla - Qt::Key_A));
        if (FPagina.CartaoDaTecla(letra) >= 0 && FLinhas[FPagina.CartaoDaTecla(letra)]->isVisible()) {
            aplicar(FPagina.Letra(letra, campoValor->Campo()->text()));
            marcarCorrente();
        }
        return true;
    }
    return false;
}

bool TfrmFechaVenda::eventFilter(QObject *o, QEvent *e)
{
    if (o == campoValor->Campo() && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // The form's keys (F2 to F10, Esc) work from the value field too.
        if ((k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12) || k->key() == Qt::Key_Escape) {
            keyPressEvent(k);
            return true;
        }
        // A false result lets the edit handle the key as usual.
        return teclaDoValor(k);
    }

    if (o == pnlGradeFPG->viewport() && e->type() == QEvent::Resize)
        arrumarGrade();
    // The two outcome panels have no layout of their own, so their contents are placed again at
    // each resize.
    if (o == pnlDesfechoFPG && e->type() == QEvent::Resize)
        arrumarDesfecho();
    if (o == pnlCupomFPG && e->type() == QEvent::Resize)
        arrumarCupom();
    if (o == FRodapePagamento && e->type() == QEvent::Resize && !FMedindoRodape) {
        // "Concluir" and "Cancelar" share the room right of the left-hand buttons.
        FMedindoRodape = true;
        // Hidden buttons are left out, so a locked sale without discount and surcharge gives the
        // two right-hand buttons more room.
        int direitaDosEsquerdos = 0;
        for (auto *b : {btnFpgCliente, btnFpgDesconto, btnFpgAcrescimo, btnFpgCPF})
            if (!b->isHidden())
                direitaDosEsquerdos = std::max(direitaDosEsquerdos, b->x() + b->width());
        // 262 is twice 131. In a footer 1000 wide whose left buttons end at 500, 466 remain and
        // both keep 131. If they end at 750, 216 remain and each gets 108. Below 172 the width
        // stops at 86.
        const int espaco = FRodapePagamento->width() - 12 - direitaDosEsquerdos - 22;
        const int largura = espaco < 262 ? std::max(86, espaco / 2) : 131;
        for (auto *b : {btnConcluir, btnCancelar})
            b->PorLarguraMinima(largura);
        ArrumarRodapeVuk(FRodapePagamento);
        FMedindoRodape = false;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmFechaVenda::keyPressEvent(QKeyEvent *e)
{
    const bool desfecho = NoDesfecho();
    // A key does only what its button could do. When the outcome hides or disables a button, its
    // key stops working as well.
    auto clicar = [](TBotaoVuk *b) {
        if (b->isVisible() && b->isEnabled())
            emit b->clicked();
    };
    switch (e->key()) {
    case Qt::Key_F2:
        if (!desfecho)
            clicar(btnFpgCliente);
        return;
    case Qt::Key_F4:
        // F4, F5 and F6 mean different things on the two pages, so the page is settled once at the
        // top and each case chooses by it.
        desfecho ? clicar(cxTransmitir) : clicar(btnFpgDesconto);
        return;
    case Qt::Key_F5:
        desfecho ? clicar(cxPedido) : clicar(btnFpgAcrescimo);
        return;
    case Qt::Key_F6:
        if (desfecho)
            clicar(cxFinalizar);
        else
            edtCPF->setFocus();
        return;
    case Qt::Key_F7:
        if (desfecho)
            clicar(cxNFe);
        return;
    case Qt::Key_F8:
        if (!desfecho)
            FocarValor();
        return;
    case Qt::Key_F10:
        if (!desfecho)
            concluir();
        return;
    case Qt::Key_Escape:
        if (desfecho) {
            VoltarAsFormas();
            return;
        }
        // The page decides what Esc does; only a Cancelar result goes on to close the window.
        aplicar(FPagina.Esc());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter after the CPF only moves to the conclude button, so confirming the document does
        // not close the sale by itself.
        if (!desfecho && edtCPF->hasFocus()) {
            btnConcluir->setFocus();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

// --- outcome page -----------------------------------------------------------------------------

void TfrmFechaVenda::montarDesfecho(QWidget *pagina, QVBoxLayout *layout)
{
    // Creates the outcome page's widgets. The labels and the receipt text are only made here;
    // arrumarDesfecho and arrumarCupom place them when the panels are resized, so a new label
    // needs a position there too.
    auto *meio = new QWidget(pagina);
    meio->setObjectName(QStringLiteral("pnlMeioDesfecho"));
    auto *h = new QHBoxLayout(meio);
    h->setContentsMargins(14, 14, 14, 14);
    h->setSpacing(14);
    const TCor verde = 0x198754;

    pnlDesfechoFPG = new TPainelBS(meio);
    pnlDesfechoFPG->setObjectName(QStringLiteral("pnlDesfechoFPG"));
    pnlDesfechoFPG->PorCorFundo(0xD1E7DD);
    pnlDesfechoFPG->PorCorBorda(MisturarCor(verde, clWhite, 55));
    pnlDesfechoFPG->PorRaio(8);
    auto fonte = [](QLabel *l, const QString &familia, int px, bool negrito) {
        QFont f(familia);
        f.setPixelSize(px);
        f.setBold(negrito);
        l->setFont(f);
    };
    lblFecharVenda = rotulo(pnlDesfechoFPG, QStringLiteral("Fechar a venda"), 28, MisturarCor(verde, clBlack, 40), true);
    fonte(lblFecharVenda, QStringLiteral("Segoe UI Semibold"), 28, true);
    lblNumeroTitulo = rotulo(pnlDesfechoFPG, QStringLiteral("Número da venda"), 12, MisturarCor(verde, clBlack, 60));
    lblNumeroVenda = rotulo(pnlDesfechoFPG, QString(), 26, MisturarCor(verde, clBlack, 80), true);
    lblNumeroVenda->setObjectName(QStringLiteral("lblNumeroVenda"));
    fonte(lblNumeroVenda, QStringLiteral("Segoe UI Semibold"), 26, true);
    lblTrocoTitulo = rotulo(pnlDesfechoFPG, QStringLiteral("SEM TROCO"), 12, MisturarCor(verde, clBlack, 60), true);
    lblTrocoTitulo->setObjectName(QStringLiteral("lblTrocoTitulo"));
    lblTrocoValor = rotulo(pnlDesfechoFPG, QStringLiteral("0,00"), 44, MisturarCor(verde, clBlack, 80), true);
    lblTrocoValor->setObjectName(QStringLiteral("lblTrocoValor"));
    lblPegueGaveta = rotulo(pnlDesfechoFPG, QStringLiteral("Pegue na gaveta"), 11, MisturarCor(verde, clBlack, 60), true);
    // One label for each line of change to hand out; PreencherDesfecho fills them and leaves the
    // unused ones empty.
    for (int i = 0; i < 6; ++i) {
        lblGaveta[i] = rotulo(pnlDesfechoFPG, QString(), 15, MisturarCor(verde, clBlack, 80), true);
        lblGaveta[i]->setObjectName(QStringLiteral("lblGaveta%1").arg(i));
    }
    chkEntrega = new QCheckBox(QStringLiteral("Imprimir Endereço do Cliente"), pnlDesfechoFPG);
    chkEntrega->setObjectName(QStringLiteral("chkEntrega"));
    QFont fc(QStringLiteral("Segoe UI"));
    fc.setPixelSize(13);
    chkEntrega->setFont(fc);
    pnlDesfechoFPG->installEventFilter(this);
    h->addWidget(pnlDesfechoFPG, 1);

    pnlCupomFPG = new TPainelBS(meio);
    pnlCupomFPG->setObjectName(QStringLiteral("pnlCupomFPG"));
    pnlCupomFPG->ComoCartao(0xF4F6F9);
    rotulo(pnlCupomFPG, QStringLiteral("Cupom da venda"), 11, 0x6C757D)->move(14, 10);
    memoCupomFPG = new QPlainTextEdit(pnlCupomFPG);
    memoCupomFPG->setObjectName(QStringLiteral("memoCupomFPG"));
    memoCupomFPG->setReadOnly(true);
    memoCupomFPG->setFrameShape(QFrame::NoFrame);
    // Clicking the receipt must not take the keyboard, or the function keys would go to the text
    // first.
    memoCupomFPG->setFocusPolicy(Qt::NoFocus);
    memoCupomFPG->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoCupomFPG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoCupomFPG->setStyleSheet(QStringLiteral("QPlainTextEdit{background:#F8F9F9;color:#212529}"));
    rotDestinoFPG = rotulo(pnlCupomFPG, QString(), 11, 0x6C757D);
    rotDestinoFPG->setObjectName(QStringLiteral("rotDestinoFPG"));
    rotDestinoFPG->setWordWrap(true);
    rotDestinoFPG->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pnlCupomFPG->installEventFilter(this);
    h->addWidget(pnlCupomFPG);
    layout->addWidget(meio, 1);
}

void TfrmFechaVenda::arrumarDesfecho()
{
    auto *c = pnlDesfechoFPG;
    // 28 of margin on the left and 14 on the right.
    const int largura = std::max(0, c->width() - 42);
    auto pos = [&](QWidget *w, int y, int alt) {
        w->setGeometry(28, y, std::min(largura, std::max(w->sizeHint().width(), largura)), alt);
    };
    const int topoOpcao = c->height() - 14 - chkEntrega->sizeHint().height();
    chkEntrega->setGeometry(28, topoOpcao, std::min(largura, chkEntrega->sizeHint().width() + 10), chkEntrega->sizeHint().height());
    int linhas = 0;
    for (auto *l : lblGaveta)
        if (!l->text().isEmpty())
            ++linhas;
    // Height the drawer list needs: 20 for its heading and 22 per filled line, so three lines take
    // 86.
    const int D = lblPegueGaveta->isVisible() ? 20 + 22 * linhas : 0;
    // Spreads the spare height as equal gaps of 0 to 34 between the blocks. With the checkbox at
    // 386 and three drawer lines, (386 - 86 - 272) / 4 = 7, so the heading lands at 31 and the
    // change amount at 182 + 21 = 203. On a low panel the gap is 0 and the blocks close up.
    const int b = std::clamp((topoOpcao - D - 272) / 4, 0, 34);
    pos(lblFecharVenda, 24 + b, 44);
    pos(lblNumeroTitulo, 90 + 2 * b, 18);
    pos(lblNumeroVenda, 108 + 2 * b, 34);
    pos(lblTrocoTitulo, 164 + 3 * b, 18);
    pos(lblTrocoValor, 182 + 3 * b, 56);
    pos(lblPegueGaveta, 260 + 4 * b, 18);
    // Starts just below the drawer heading. In the example above the lines sit at 308, 330 and 352
    // and end at 374, clear of the checkbox at 386.
    int y = 280 + 4 * b;
    for (auto *l : lblGaveta) {
        l->setVisible(!l->text().isEmpty());
        if (!l->text().isEmpty()) {
            pos(l, y, 22);
            y += 22;
        }
    }
}

void TfrmFechaVenda::arrumarCupom()
{
    auto *c = pnlCupomFPG;
    const int pai = c->parentWidget() ? c->parentWidget()->width() - 28 : 600;
    // Takes 54 percent of the page, within 300 and 520: a window 1000 wide leaves 972, which gives
    // 524 and is cut to 520. The width depends on the parent and not on the panel itself, so the
    // resize it causes settles at once.
    c->setFixedWidth(std::clamp(pai * 54 / 100, 300, 520));
    const int sb = memoCupomFPG->verticalScrollBar()->sizeHint().width();
    int px = 11;
    // Looks for the largest size, from 20 down to 12, at which 40 characters and the scroll bar
    // fit the panel. If none fits, 11 is used. The text does not wrap, so a larger font would push
    // the line ends out of view.
    for (int t = 20; t > 11; --t) {
        QFont f(QStringLiteral("Consolas"));
        f.setPixelSize(t);
        if (QFontMetrics(f).horizontalAdvance(QString(40, QLatin1Char('0'))) + sb + 10 <= c->width() - 28) {
            px = t;
            break;
        }
    }
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    memoCupomFPG->setFont(f);
    const int largura = std::min(c->width() - 28, QFontMetrics(f).horizontalAdvance(QString(40, QLatin1Char('0'))) + sb + 10);
    // 82 is what surrounds the text: 30 above, 6 and 32 for the destination line, and 14 below.
    // From 142 down the text keeps a height of 60.
    const int altura = c->height() < 142 ? 60 : c->height() - 82;
    memoCupomFPG->setGeometry((c->width() - largura) / 2, 30, largura, altura);
    rotDestinoFPG->setGeometry(14, 30 + altura + 6, c->width() - 28, 32);
}

void TfrmFechaVenda::AtualizarDestinoCupom()
{
    db::Query q(FDados.Conexao);
    // The terminal is looked up by its configured name, or by the computer's name when there is
    // none. A terminal without a row is passed on as not found, with an empty setting.
    q.exec(QStringLiteral("SELECT IMPRIME FROM VENDAS_TERMINAIS WHERE NOME = :N"),
           {{QStringLiteral("N"), FDados.nometerminal.isEmpty() ? TDados::Getcomputer() : FDados.nometerminal}});
    const bool achou = q.next();
    rotDestinoFPG->setText(fechamento::DestinoDoCupom(achou, achou ? q.field(0).asString() : QString()));
}

// Reads the sale again on every visit, because the payments may have changed since the last time
// the page was shown.
void TfrmFechaVenda::PreencherDesfecho()
{
    const fechamento::TDadosVenda v = fechamento::LerDadosVenda(FDados, FVenda);
    lblNumeroVenda->setText(QString::number(FVenda));
    lblTrocoValor->setText(fechamento::FormatarValor(v.Troco));
    lblTrocoTitulo->setText(fechamento::TituloTroco(v.Troco));
    const QStringList linhas = fechamento::LinhasGaveta(v.Troco);
    // Unused labels are cleared, so going back and returning with less change leaves no lines from
    // before. Only the first six lines can be shown.
    for (int i = 0; i < 6; ++i)
        lblGaveta[i]->setText(i < linhas.size() ? linhas[i] : QString());
    lblPegueGaveta->setVisible(!linhas.isEmpty());
    memoCupomFPG->setPlainText(fechamento::CupomSimulacao(v, QDateTime::currentDateTime()));
    AtualizarDestinoCupom();
    // Which labels show, and the gaps between them, depend on the texts just set, so the layout
    // comes last.
    arrumarDesfecho();
}

// For a sale already finished elsewhere, such as by a transmitted receipt. The flag has to come
// before close(), or closeEvent would only return to the payment page.
void TfrmFechaVenda::FecharFinalizada()
{
    FDados.Conexao.commit();
    vFinalizou = true;
    close();
}

// Runs the whole closing as a modal dialog and returns true only when the sale was finished. A
// false result covers both a sale without items, where nothing is touched, and a window the
// operator left.
bool FecharVenda(TDados &dados, int venda, bool telaPedido, QWidget *parent,
                 const std::function<void(TfrmFechaVenda &)> &antesDeMostrar)
{
    // 1. A sale without items does not reach the closing.
    const int itens = dados.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V"),
                                           {{QStringLiteral("V"), venda}})
                          .toInt();
    if (itens < 1)
        return false;
    // Kept so that the caller's screen name can be put back after the dialog; dados is shared with
    // the rest of the program.
    const QString telaAnterior = dados.tela;
    // 2. The form, on the payment page.
    TfrmFechaVenda form(dados, venda, parent);
    form.vPessoa = dados.Conexao.scalar(QStringLiteral("SELECT NOME FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}})
                       .toString()
                       .trimmed();
    // The order mode counts only on a till; elsewhere the value stays unset and Abrir makes it N.
    if (telaPedido && dados.TerminalCaixa)
        form.vTelaPEDIDO = QStringLiteral("S");
    dados.tela = QStringLiteral("FPG");
    // 4. Every payment not approved on a terminal starts at 0 again.
    form.Regras().ZerarPagamentosNaoAprovados();
    // 5. A till shows the payments; a sale whose receipt number is already issued cannot change them.
    if (dados.TerminalCaixa)
        form.PrepararTela(true, !dados.checanfce(venda));
    else
        form.PrepararTela(false, true);
    // Called with the page mode already set but before the window opens, so the sale's data is not
    // loaded yet.
    if (antesDeMostrar)
        antesDeMostrar(form);
    // 6.
    form.exec();
    // 7. An abandoned closing is logged by the sale screen that asked for it.
    const bool finalizou = form.vFinalizou;
    // 8.
    dados.tela = telaAnterior;
    // Outside a till the pending work is committed here, even when the operator left without
    // finishing.
    if (!dados.TerminalCaixa)
        dados.Conexao.commit();
    return finalizou;
}

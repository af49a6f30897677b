/*
 * Builds and runs a frameless modal dialog with two painted cards, and turns the click into a
 * number for the caller. The static Escolher functions raise a backdrop, run the dialog on the
 * stack and read FEscolha once exec() returns. Both constructors share MontarJanela, whose flag
 * sets the texts, the body height and whether the checkbox exists. The cards are plain panels:
 * eventFilter gives them hover and click, PintarOpcao draws them, and the "tag" property tells
 * both which card it is.
 */
#include "sales/quotes/ui/JanelaImpressao.h"

#include "ui/Abas.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The cards start at x = 18, so 18 + 524 + 18 = 560 leaves equal side margins.
constexpr int kLargura = 560;
constexpr int kLarguraOpcao = 524;
}

TJanelaImpressao::TJanelaImpressao(const QString &aSubtitulo, QWidget *parent) : QDialog(parent)
{
    MontarJanela(aSubtitulo, false);
    ArredondarJanela(this);
}

TJanelaImpressao::TJanelaImpressao(const QString &aSubtitulo, bool aEndereco, QWidget *parent) : QDialog(parent)
{
    MontarJanela(aSubtitulo, true);
    // Must follow MontarJanela, which creates FChk only when its flag is true; before that call
    // the pointer is still null.
    FChk->setChecked(aEndereco);
    ArredondarJanela(this);
}

// Without the checkbox the answer is false, so the quotations version can be asked too.
bool TJanelaImpressao::ComEndereco() const { return FChk && FChk->isChecked(); }

void TJanelaImpressao::MontarJanela(const QString &aSubtitulo, bool vendas)
{
    const QString titulo = vendas ? QStringLiteral("Imprimir o pedido") : QStringLiteral("Imprimir o orçamento");
    // Kept in a field because PintarOpcao needs the text at each repaint, long after this method
    // has ended.
    FDescricaoA4 = vendas ? QStringLiteral("Abre o pedido na tela, para conferir antes de imprimir.")
                          : QStringLiteral("Abre o orçamento na tela, para conferir antes de imprimir.");
    setObjectName(QStringLiteral("TJanelaImpressao"));
    setWindowTitle(titulo);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(QFont(QStringLiteral("Segoe UI"), 9));

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    TCabecalhoBS *cab = CriarCabecalhoBS(this, titulo, aSubtitulo);
    cab->setObjectName(QStringLiteral("pnCabecalhoImp"));
    v->addWidget(cab);
    auto *corpo = new TPainelBS(this);
    corpo->setObjectName(QStringLiteral("pnCorpoImp"));
    // The heights follow the fixed positions below: the second card ends at 92 + 68 = 160, plus 14
    // gives 174; the checkbox ends at 172 + 20 = 192, plus 14 gives 206. Moving a card or the box
    // means changing these too.
    corpo->PorCorFundo(clWhite);
    // the two cards (and the address box) and their margins
    corpo->setFixedHeight(vendas ? 206 : 174);
    v->addWidget(corpo, 1);
    FOpA4 = CriarOpcao(corpo, 1, 14, QStringLiteral("opImpA4"));
    FOpBobina = CriarOpcao(corpo, 2, 92, QStringLiteral("opImpBobina"));
    if (vendas) {
        FChk = new QCheckBox(QStringLiteral("Imprime o endereço do cliente"), corpo);
        FChk->setObjectName(QStringLiteral("chkEnderecoImp"));
        FChk->setGeometry(20, 172, 520, 20);
        QFont f(QStringLiteral("Segoe UI"));
        f.setPixelSize(12);
        FChk->setFont(f);
        FChk->setStyleSheet(QStringLiteral("color: #212529;"));
    }
    TPainelBS *rodape = CriarRodapeBS(this);
    rodape->setObjectName(QStringLiteral("pnRodapeImp"));
    v->addWidget(rodape);
    TBotaoBS *fechar = BotaoNoRodape(rodape, QStringLiteral("Fechar"), QStringLiteral("Fecha esta escolha (Esc)"), fnSair,
                                     [this] { CancelarEscolha(); });
    fechar->setObjectName(QStringLiteral("btFecharImp"));
    fechar->PorGlifo(QString(QChar(0xE711)));
    setFixedWidth(kLargura);
    // The height comes from header, body and footer together, but is never under 200. It has to be
    // fixed before the centring below, which uses width() and height().
    setFixedHeight(std::max(200, layout()->totalSizeHint().height()));
    // centred on the main window
    if (QWidget *principal = parentWidget() ? parentWidget()->window() : QApplication::activeWindow()) {
        // With neither a parent nor an active window this is skipped and no position is set here.
        const QRect r = principal->frameGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

TPainelBS *TJanelaImpressao::CriarOpcao(QWidget *corpo, int tag, int topo, const QString &nome)
{
    auto *p = new TPainelBS(corpo);
    p->setObjectName(nome);
    // Read back by PintarOpcao for the texts and by eventFilter for the choice, so it must stay 1
    // or 2 as in FEscolha.
    p->setProperty("tag", tag);
    p->PorCorFundo(clWhite);
    p->PorRaio(5);
    p->PorCorBorda(BS_BORDA);
    p->setGeometry(18, topo, kLarguraOpcao, 68);
    p->setCursor(Qt::PointingHandCursor);
    p->setAttribute(Qt::WA_Hover);
    p->installEventFilter(this);
    // Capturing this is sound because the card is a descendant of the dialog and is destroyed with
    // it.
    p->OnPintar = [this](TPainelBS *painel, QPainter &c) { PintarOpcao(painel, c); };
    return p;
}

void TJanelaImpressao::PintarOpcao(TPainelBS *p, QPainter &c)
{
    const int tag = p->property("tag").toInt();
    const QString titulo = tag == 1 ? QStringLiteral("Folha A4") : QStringLiteral("Bobina");
    const QString descricao = tag == 1 ? FDescricaoA4 : QStringLiteral("Vai direto para a impressora térmica do caixa.");
    c.setRenderHint(QPainter::Antialiasing);
    // Centres the 44-pixel tile: in a 68-pixel card its top is (68 - 44) / 2 = 12.
    const QRect tile(14, (p->height() - 44) / 2, 44, 44);
    PintarPastilha(c, tile, 5, BS_PRIMARY_SB, clNone, 255, 0);
    // Without the icon font the glyphs are left out, and the title and description still identify
    // the card.
    if (TemFonteIcone())
        PintarGlifo(c, QString(QChar(tag == 1 ? 0xE7B3 : 0xE749)), tile, 17, BS_PRIMARY);
    QFont ft(QStringLiteral("Segoe UI"), 11);
    ft.setBold(true);
    c.setFont(ft);
    c.setPen(QCor(BS_BODY));
    c.drawText(QRect(72, 13, p->width() - 120, 22), Qt::AlignLeft | Qt::AlignVCenter, titulo);
    QFont fd(QStringLiteral("Segoe UI"));
    fd.setPixelSize(11);
    c.setFont(fd);
    c.setPen(QCor(BS_MUTED));
    c.drawText(QRect(72, 38, p->width() - 120, 18), Qt::AlignLeft | Qt::AlignVCenter, descricao);
    if (TemFonteIcone())
        PintarGlifo(c, QString(QChar(0xE76C)), QRect(p->width() - 36, 0, 22, p->height()), 12, BS_MUTED);
}

bool TJanelaImpressao::eventFilter(QObject *o, QEvent *e)
{
    auto *p = qobject_cast<TPainelBS *>(o);
    // Only the two cards are handled; other objects, for which the cast may give null, go to the
    // base class.
    if (p && (p == FOpA4 || p == FOpBobina)) {
        switch (e->type()) {
        case QEvent::Enter:
            p->PorCorFundo(BS_SUPERFICIE);
            p->PorCorBorda(BS_PRIMARY);
            break;
        case QEvent::Leave:
            p->PorCorFundo(clWhite);
            p->PorCorBorda(BS_BORDA);
            break;
        case QEvent::MouseButtonRelease:
            EscolherOpcao(p->property("tag").toInt());
            // The release is consumed here, since the choice has already ended the dialog.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TJanelaImpressao::EscolherOpcao(int tag)
{
    // done() ends the exec() loop in Escolher, which then reads this value.
    FEscolha = tag;
    done(QDialog::Accepted);
}

void TJanelaImpressao::CancelarEscolha()
{
    FEscolha = 0;
    done(QDialog::Rejected);
}

void TJanelaImpressao::keyPressEvent(QKeyEvent *e)
{
    // Esc takes the same path as the "Fechar" button, so FEscolha is reset to 0; other keys keep
    // QDialog's handling.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        CancelarEscolha();
        return;
    }
    QDialog::keyPressEvent(e);
}

int TJanelaImpressao::Escolher(QWidget *pai, const QString &aSubtitulo)
{
    QWidget *fundo = CriarBackdrop();
    int escolha = 0;
    try {
        TJanelaImpressao j(aSubtitulo, pai);
        j.exec();
        escolha = j.FEscolha;
    } catch (...) {
        // The backdrop is released on the failure path as well, or it would stay over the screen.
        // The dialog, local to the try block, is already destroyed by then.
        LiberarBackdrop(fundo);
        throw;
    }
    LiberarBackdrop(fundo);
    return escolha;
}

int TJanelaImpressao::Escolher(QWidget *pai, const QString &aSubtitulo, bool &aEndereco)
{
    QWidget *fundo = CriarBackdrop();
    int escolha = 0;
    try {
        TJanelaImpressao j(aSubtitulo, aEndereco, pai);
        j.exec();
        escolha = j.FEscolha;
        // Copied while the dialog still exists, whatever the choice; if an exception comes
        // earlier, the caller's value stays as it was.
        aEndereco = j.ComEndereco();
    } catch (...) {
        LiberarBackdrop(fundo);
        throw;
    }
    LiberarBackdrop(fundo);
    return escolha;
}

#include "payment/tef/ui/FrmTef.h"

#include "ui/Botoes.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace tef {

namespace {
const QString ARRANJO_MENU = QStringLiteral("tef.menu");
const QString ARRANJO_MENU_NUMERADO = QStringLiteral("tef.menu.numerado");

// An acquirer's menu may have more options than fit side by side in the dialog: then each option
// takes a row of its own, the whole width, above "Voltar" and "Cancelar" in the footer.
void EmpilharOpcoesDoMenu(TFormDialogo *form, int n)
{
    const QList<TBotaoBS *> &botoes = form->Botoes();   // created right to left: the last option first
    if (botoes.size() != n + 2)
        return;
    int esquerda = form->width();
    for (TBotaoBS *b : botoes)
        esquerda = std::min(esquerda, b->x());
    if (esquerda >= 12)
        return;
    const int linha = 46, passo = 52, margem = 24;
    const int alturaAntes = form->height();
    const int extra = n * passo + 8;
    form->setFixedSize(form->width(), alturaAntes + extra);
    for (int i = 0; i < 2; ++i) {   // "Cancelar" and "Voltar" stay in the footer, at the right
        TBotaoBS *b = botoes[i];
        b->move(b->x(), b->y() + extra);
    }
    for (int i = 0; i < n; ++i) {
        TBotaoBS *b = botoes[botoes.size() - 1 - i];   // option i
        b->setGeometry(margem - 4, alturaAntes - 64 + i * passo, form->width() - 2 * margem + 8, linha);
    }
}

// The digit keys of a numbered menu choose its line: 1 the first, up to the number of lines.
class TTeclaNumeroMenu : public QObject {
public:
    TTeclaNumeroMenu(TFormDialogo *form, int linhas) : QObject(form), FForm(form), FLinhas(linhas) {}

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent *>(e)->key();
            if (k >= Qt::Key_1 && k <= Qt::Key_9 && k - Qt::Key_1 < FLinhas) {
                FForm->Escolher(k - Qt::Key_1);
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    TFormDialogo *FForm;
    int FLinhas;
};

// The two layouts of the acquirer's menu in the dialog window: options and then "Voltar" and
// "Cancelar"; the numbered one also takes the digit keys.
const bool GArranjosRegistrados = [] {
    TJanelaDialogo::RegistrarArranjo(ARRANJO_MENU, [](TFormDialogo *form, const TPedidoDialogo &p) {
        EmpilharOpcoesDoMenu(form, int(p.Opcoes.size()) - 2);
    });
    TJanelaDialogo::RegistrarArranjo(ARRANJO_MENU_NUMERADO, [](TFormDialogo *form, const TPedidoDialogo &p) {
        const int n = int(p.Opcoes.size()) - 2;
        form->installEventFilter(new TTeclaNumeroMenu(form, n));
        EmpilharOpcoesDoMenu(form, n);
    });
    return true;
}();
} // namespace

TFrmTef::TFrmTef(TTef &tef, QWidget *parent) : QWidget(parent, Qt::Dialog), FTef(tef)
{
    setWindowTitle(tef.Titulo());
    setWindowModality(Qt::ApplicationModal);
    auto *l = new QVBoxLayout(this);
    FAguarde = new QLabel(QStringLiteral("Aguarde ..."), this);
    FAguarde->setAlignment(Qt::AlignCenter);
    l->addWidget(FAguarde);
    FMensagens = new QWidget(this);
    auto *lm = new QVBoxLayout(FMensagens);
    // each panel (caption and text) shows only while its text is not blank
    auto painel = [&](const QString &legenda, QWidget *&caixa) {
        caixa = new QWidget(FMensagens);
        auto *lp = new QVBoxLayout(caixa);
        lp->setContentsMargins(0, 0, 0, 0);
        lp->addWidget(new QLabel(legenda, caixa));
        auto *texto = new QLabel(caixa);
        texto->setWordWrap(true);
        QFont f = texto->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 2);
        texto->setFont(f);
        lp->addWidget(texto);
        lm->addWidget(caixa);
        return texto;
    };
    FOperador = painel(QStringLiteral("Mensagem Operador"), FPainelOperador);
    FCliente = painel(QStringLiteral("Mensagem Cliente"), FPainelCliente);
    l->addWidget(FMensagens);
    FPaginas = new QWidget(this);
    auto *lp = new QVBoxLayout(FPaginas);
    lp->addWidget(new QLabel(QStringLiteral("Aponte a câmera para o QR Code"), FPaginas));
    FQr = new QLabel(FPaginas);
    FQr->setAlignment(Qt::AlignCenter);
    FQr->setScaledContents(false);
    lp->addWidget(FQr);
    l->addWidget(FPaginas);
    FPaginas->hide();
    FMensagens->hide();
    resize(480, 182);
    connect(&tef, &TTef::Mostrar, this, [this] { show(); });
    connect(&tef, &TTef::Ocultar, this, [this] { hide(); });
    connect(&tef, &TTef::Mudou, this, [this] { Atualizar(); });
}

void TFrmTef::Atualizar()
{
    setWindowTitle(FTef.Titulo());
    FOperador->setText(FTef.MensagemOperador());
    FCliente->setText(FTef.MensagemCliente());
    FPainelOperador->setVisible(FTef.PainelOperadorVisivel());
    FPainelCliente->setVisible(FTef.PainelClienteVisivel());
    const bool algum = FTef.PainelOperadorVisivel() || FTef.PainelClienteVisivel();
    FMensagens->setVisible(algum);
    FAguarde->setVisible(!algum);
    if (FTef.QrCodeVisivel()) {
        const QImage img = FTef.QrCodeImagem();
        FQr->setPixmap(QPixmap::fromImage(img.scaled(img.width() * 6, img.height() * 6)));
        FPaginas->show();
        resize(width(), 530);
    } else if (!FPaginas->isHidden()) {
        FPaginas->hide();
        FQr->clear();
        resize(width(), 182);
    }
}

void TFrmTef::Centralizar()
{
    QScreen *tela = QGuiApplication::screenAt(QCursor::pos());
    if (QWidget *ativa = QApplication::activeWindow(); ativa && ativa != this)
        tela = ativa->screen();
    if (!tela)
        tela = QGuiApplication::primaryScreen();
    if (!tela)
        return;
    QRect r = frameGeometry();
    r.moveCenter(tela->availableGeometry().center());
    move(r.topLeft());
}

void TFrmTef::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    Centralizar();
    raise();
}

void TFrmTef::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (isVisible())
        Centralizar();
}

void InstalarJanelaTef()
{
    (void)GArranjosRegistrados;
    TTef::OnCriarJanela = [](TTef &t) -> QObject * { return new TFrmTef(t); };
}

} // namespace tef

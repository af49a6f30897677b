// The message that closes itself: a countdown on the "OK" button of a dialog of the service.
#include "ui/Dialogo.h"

#include "ui/Botoes.h"

#include <QEvent>
#include <QTimer>

int TJanelaDialogo::MsPorSegundoDaContagem = 1000;

namespace {

// Counts the whole seconds left on the button and closes the dialog with it at zero; stops at
// a click on the window or the message, or a key on the button.
class TContagemDialogo : public QObject {
public:
    TContagemDialogo(TFormDialogo *form, TBotaoBS *botao, int esperaMs) : QObject(form), FForm(form), FBotao(botao)
    {
        const int ms = std::max(1, TJanelaDialogo::MsPorSegundoDaContagem);
        FRestam = (esperaMs + 999) / 1000;
        FTimer.setInterval(ms);
        connect(&FTimer, &QTimer::timeout, this, [this] { passo(); });
        form->installEventFilter(this);
        if (QWidget *m = form->Mensagem()) {
            m->installEventFilter(this);
            for (QWidget *w : m->findChildren<QWidget *>())
                w->installEventFilter(this);
        }
        botao->installEventFilter(this);
        mostrar();
        FTimer.start();
    }

    void Abortar()
    {
        if (!FTimer.isActive())
            return;
        FTimer.stop();
        FBotao->setText(QStringLiteral("OK"));
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        const bool clique = e->type() == QEvent::MouseButtonPress && o != FBotao;
        const bool tecla = e->type() == QEvent::KeyPress && o == FBotao;
        if (clique || tecla)
            Abortar();
        return QObject::eventFilter(o, e);
    }

private:
    void mostrar() { FBotao->setText(QStringLiteral("OK (%1)").arg(FRestam)); }
    void passo()
    {
        --FRestam;
        if (FRestam > 0) {
            mostrar();
            return;
        }
        FTimer.stop();
        FBotao->setText(QStringLiteral("OK"));
        FForm->Escolher(0);
    }

    TFormDialogo *FForm;
    TBotaoBS *FBotao;
    QTimer FTimer;
    int FRestam = 0;
};

} // namespace

void ContarAteFechar(TFormDialogo *form, int esperaMs)
{
    new TContagemDialogo(form, form->Botoes().first(), esperaMs);
}

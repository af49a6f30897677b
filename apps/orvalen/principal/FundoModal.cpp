/*
 * Watches the show and hide events of the whole application and keeps one backdrop for the main
 * window while a tracked modal window is up. The event filter adds a qualifying window to a list;
 * the first entry creates the backdrop, and the hide that empties the list releases it. Both steps
 * go through replaceable functions that the constructor sets.
 */
#include "apps/orvalen/principal/FundoModal.h"

#include "base/log/Log.h"
#include "ui/Abas.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

TFundoModal::TFundoModal(QWidget *principal) : QObject(principal), FPrincipal(principal)
{
    Criar = [] { return CriarBackdrop(); };
    Liberar = [](QWidget *&w) { LiberarBackdrop(w); };
    qApp->installEventFilter(this);
}

TFundoModal::~TFundoModal()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (FFundoModal && Liberar)
        Liberar(FFundoModal);
}

int TFundoModal::Modais() const
{
    int n = 0;
    for (const auto &m : FModais)
        n += m ? 1 : 0;
    return n;
}

void TFundoModal::fechou(QWidget *w)
{
    FModais.removeIf([w](const QPointer<QWidget> &m) { return !m || m == w; });
    if (FModais.isEmpty() && FFundoModal && Liberar)
        Liberar(FFundoModal);
}

bool TFundoModal::eventFilter(QObject *o, QEvent *e)
{
    if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWidgetType()) {
        auto *w = static_cast<QWidget *>(o);
        if (e->type() == QEvent::Hide) {
            if (FModais.contains(w))
                fechou(w);
        } else if (w->isWindow() && w->isModal() && w != FPrincipal && !qobject_cast<TFormDialogo *>(w)
                   && w->objectName() != QLatin1String("backdrop") && FPrincipal && FPrincipal->isVisible()
                   && !FModais.contains(w)) {
            FModais.append(w);
            // The window joins the list before this test, so size 1 means it is the first: a
            // second modal on top finds size 2 and adds no other backdrop. If the creation throws,
            // the modal still runs, undimmed.
            if (FModais.size() == 1 && !FFundoModal && Criar) {
                try {
                    FFundoModal = Criar();
                } catch (const std::exception &ex) {
                    TLog::Erro(QStringLiteral("Principal"), QStringLiteral("fundo modal"), QString::fromUtf8(ex.what()));
                }
            }
        }
    }
    return QObject::eventFilter(o, e);
}

#include "Aplicacao.h"
#include "CampoData.h"

#include "Tema.h"
#include "base/util/Diagnostico.h"

#include <QKeyEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QThread>
#include <QWidget>
#include <QTimer>
#include <cstdlib>

static TAoFalharApp GAoFalhar;

TAplicacao::TAplicacao(int &argc, char **argv) : QApplication(argc, argv)
{
    // The shop's programs speak Brazilian Portuguese whatever the machine's language: week days
    // and months in dates, the date fields and their calendars.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Qt's own windows and buttons (the file chooser, the print preview, the context menus of
    // the text fields) in Portuguese too, from the system's Qt translations.
    auto *traducao = new QTranslator(this);
    if (traducao->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(traducao);
    else
        delete traducao;
    // a click on a date field's day, month or year selects it, so what is typed replaces it
    DigitarDatasPorParteNaAplicacao();
}

namespace {

// Esc that no widget of a window took closes the window, when it is a window opened over
// another one (modal, or with a parent): on a desktop without a window manager there is no
// title bar to close it by. The program's main window never closes this way.
void escapeSemDono(QObject *receiver, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(receiver);
    if (!w)
        return;
    QWidget *janela = w->window();
    if (!janela || !janela->isVisible())
        return;
    const bool sobreOutra = janela->isModal() || janela->parentWidget() || janela->windowType() == Qt::Dialog;
    if (!sobreOutra || janela->windowType() == Qt::Popup || janela->windowType() == Qt::ToolTip)
        return;
    if (QApplication::activePopupWidget())
        return;
    event->accept();
    janela->close();
}

} // namespace

bool TAplicacao::notify(QObject *receiver, QEvent *event) {
    try {
        if (event->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            if (k->key() == Qt::Key_Escape && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
                && qobject_cast<QWidget *>(receiver)) {
                const bool r = QApplication::notify(receiver, event);
                if (!event->isAccepted())
                    escapeSemDono(receiver, event);
                return r;
            }
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        TratarExcecaoAtual(receiver);
        return false;
    }
}

void TAplicacao::DefinirAoFalhar(TAoFalharApp f) { GAoFalhar = std::move(f); }
TAoFalharApp TAplicacao::AoFalhar() { return GAoFalhar; }

void TAplicacao::TratarExcecaoAtual(QObject *sender) {
    auto relatar = [sender](const std::exception &e) {
        if (GAoFalhar) {
            try {
                GAoFalhar(sender, e);
            } catch (...) {
            }
        } else {
            qCritical("Exceção não tratada: %s", e.what());
        }
    };
    try {
        throw;
    } catch (const std::exception &e) {
        relatar(e);
    } catch (...) {
        relatar(EExcecaoDesconhecida());
    }
}

void TAplicacao::InstalarTerminar() {
    static bool instalado = false;
    if (instalado) return;
    instalado = true;
    std::set_terminate([] {
        // Nothing can go on from here: write what ended the process, then end it.
        try {
            if (std::current_exception()) std::rethrow_exception(std::current_exception());
            RegistrarNoTema(ntErro, QStringLiteral("Sistema"), QStringLiteral("excecao nao tratada"),
                            QStringLiteral("término sem exceção"));
        } catch (const std::exception &e) {
            RegistrarNoTema(ntErro, QStringLiteral("Sistema"), QStringLiteral("excecao nao tratada"),
                            NomeDaClasse(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()).trimmed());
            FalhaNoTema(QStringLiteral("gancho"), e);
        } catch (...) {
            RegistrarNoTema(ntErro, QStringLiteral("Sistema"), QStringLiteral("excecao nao tratada"),
                            QStringLiteral("exceção de tipo desconhecido"));
        }
        std::abort();
    });
}

QThread *RodarEmSegundoPlano(std::function<void()> trabalho, std::function<void()> aoTerminar) {
    QThread *t = QThread::create([trabalho = std::move(trabalho), aoTerminar = std::move(aoTerminar)]() {
        QObject *app = QCoreApplication::instance();
        try {
            trabalho();
            if (aoTerminar && app) QMetaObject::invokeMethod(app, aoTerminar, Qt::QueuedConnection);
        } catch (...) {
            std::exception_ptr ep = std::current_exception();
            // re-raised on the GUI thread, inside notify(), where the hook catches it
            if (app) QMetaObject::invokeMethod(app, [ep]() { std::rethrow_exception(ep); }, Qt::QueuedConnection);
        }
    });
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    return t;
}

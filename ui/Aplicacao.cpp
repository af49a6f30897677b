#include "Aplicacao.h"
#include "CampoData.h"

#include "Dialogo.h"
#include "Tema.h"

#include <QThread>
#include <QTimer>
#include <cstdlib>

static TAoFalharApp GAoFalhar;

TAplicacao::TAplicacao(int &argc, char **argv) : QApplication(argc, argv)
{
    // The shop's programs speak Brazilian Portuguese whatever the machine's language: week days
    // and months in dates, the date fields and their calendars.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // a click on a date field's day, month or year selects it, so what is typed replaces it
    DigitarDatasPorParteNaAplicacao();
}

bool TAplicacao::notify(QObject *receiver, QEvent *event) {
    try {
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

/*
 * Runs a set of software timers on one thread and holds the lookups behind the server start. Each
 * timer is a due time; Processar compares them with the clock, and firing one arms the next. The
 * internet test leaves that thread: it runs in a pool task that shares FEstado with the object and
 * posts its answer back. Verificando is set when a test starts and cleared once it ends without an
 * answer to deliver or its answer has been shown, which keeps tests from overlapping.
 */
#include "apps/orvalen/principal/CadeiaTimers.h"

#include "base/log/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace {
// In milliseconds, with IniciarCadeia at 0: Timer2 is due at 5000, Timer3 at 10000, Timer1 at
// 12500 and the server start at 17500.
constexpr qint64 intervaloTimer2 = 5000, intervaloTimer3 = 5000, intervaloTimer1 = 2500, intervaloServidor = 5000,
                 intervaloInternet = 5000;

qint64 relogioMonotonico()
{
    // Starts on the first call, so readings only mean something when compared with each other.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}
} // namespace

TCadeiaTimers::TCadeiaTimers(QObject *pai) : QObject(pai)
{
    FEstado->Dono = this;
}

TCadeiaTimers::~TCadeiaTimers()
{
    // A test still running reports to nobody.
    std::lock_guard<std::mutex> trava(FEstado->Trava);
    // The pool task reads Dono under the same lock: it either posted before this line, and Qt
    // drops the event together with the object, or it finds null.
    FEstado->Dono = nullptr;
}

qint64 TCadeiaTimers::agora() const
{
    return Relogio ? Relogio() : relogioMonotonico();
}

void TCadeiaTimers::IniciarCadeia()
{
    FTimer2 = agora() + intervaloTimer2;
}

void TCadeiaTimers::IniciarCauda()
{
    FTimer1 = agora() + intervaloTimer1;
}

void TCadeiaTimers::IniciarInternet()
{
    FProximoInternet = agora() + intervaloInternet;
}

void TCadeiaTimers::Parar()
{
    FTimer1 = FTimer2 = FTimer3 = FServidor = FProximoInternet = -1;
}

void TCadeiaTimers::Processar()
{
    // Fires what is due, in the chain's order. A timer switched on by another counts from the
    // moment the other fired, so a clock that jumps still runs the chain in order.
    for (bool mudou = true; mudou;) {
        mudou = false;
        // One reading serves the whole pass. If the clock jumps 20000 after IniciarCadeia, due
        // times 5000, 10000, 12500 and 17500 all fire in this one pass, in that order.
        const qint64 t = agora();
        if (FTimer2 >= 0 && t >= FTimer2) {
            const qint64 d = FTimer2;
            FTimer2 = -1;
            FTimer3 = d + intervaloTimer3;
            mudou = true;
        }
        if (FTimer3 >= 0 && t >= FTimer3) {
            const qint64 d = FTimer3;
            FTimer3 = -1;
            Timer3Timer();
            FTimer1 = d + intervaloTimer1;
            mudou = true;
        }
        if (FTimer1 >= 0 && t >= FTimer1) {
            const qint64 d = FTimer1;
            FTimer1 = -1;
            FServidor = d + intervaloServidor;
            mudou = true;
        }
        if (FServidor >= 0 && t >= FServidor) {
            // Switched off before the callback, so a start that fails is logged once and not tried
            // again on the next call.
            FServidor = -1;
            try {
                if (IniciarServidor)
                    IniciarServidor();
            } catch (const std::exception &e) {
                TLog::Erro(QStringLiteral("Principal"), QStringLiteral("servidor"), QString::fromUtf8(e.what()));
            }
            mudou = true;
        }
        if (FProximoInternet >= 0 && t >= FProximoInternet) {
            // Counts from the due time, not from now. After a long gap the loop makes one tick per
            // missed interval, and Timer4Timer skips those that find a test running.
            FProximoInternet += intervaloInternet;
            Timer4Timer();
            mudou = true;
        }
    }
}

void TCadeiaTimers::Timer3Timer()
{
    try {
        if (IsGlobalOffline && IsGlobalOffline())
            return;
        if (VerificarAtualizacao)
            VerificarAtualizacao();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Atualizacao"), QStringLiteral("verificacao no login"), QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Aviso(QStringLiteral("Atualizacao"), QStringLiteral("verificacao no login"), QStringLiteral("falha desconhecida"));
    }
}

bool TCadeiaTimers::Timer4Timer()
{
    bool esperado = false;
    // Testing and setting the flag is one atomic step, because the pool thread also writes it.
    if (!FEstado->Verificando.compare_exchange_strong(esperado, true))
        return false;
    ++FTestesIniciados;
    // The task works on copies of the function and of the shared state, so it does not touch this
    // object's members while testing.
    auto teste = TestarInternet;
    std::shared_ptr<TEstadoInternet> estado = FEstado;
    QThreadPool::globalInstance()->start([teste, estado] {
        bool online = false;
        try {
            online = teste ? teste() : false;
        } catch (...) {
            // The indicator keeps its last state; the next tick tries again.
            estado->Verificando.store(false);
            return;
        }
        std::lock_guard<std::mutex> trava(estado->Trava);
        if (estado->Dono)
            QMetaObject::invokeMethod(estado->Dono, [dono = estado->Dono, online] { dono->MostrarResposta(online); },
                                      Qt::QueuedConnection);
        else
            estado->Verificando.store(false);
    });
    return true;
}

void TCadeiaTimers::MostrarResposta(bool online)
{
    try {
        if (MostrarInternet)
            MostrarInternet(online);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("internet"), QString::fromUtf8(e.what()));
    }
    // Cleared only after the answer was shown, so answers cannot pile up behind a busy GUI thread.
    FEstado->Verificando.store(false);
}

bool ProcessoAtivo(const QString &Nome)
{
    // "Servidor.exe" is compared both as SERVIDOR.EXE and as SERVIDOR.
    const QString procurado = QFileInfo(Nome).fileName().trimmed().toUpper();
    const QString semExtensao = QFileInfo(procurado).completeBaseName();
    const QDir proc(QStringLiteral("/proc"));
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numero = false;
        pid.toLongLong(&numero);
        if (!numero)
            continue;
        QString nome = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"))).fileName();
        if (nome.isEmpty()) {
            // Processes of other users: the first word of the command line.
            QFile cmd(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (cmd.open(QIODevice::ReadOnly)) {
                const QByteArray linha = cmd.read(4096);
                nome = QFileInfo(QString::fromLocal8Bit(linha.left(linha.indexOf('\0')))).fileName();
            }
        }
        nome = nome.section(QChar(0), 0, 0).trimmed().toUpper();
        // Linux adds " (deleted)" to the exe link when the program file was replaced or removed
        // while running. The name is already in upper case here, and the suffix has 10 characters.
        if (nome.endsWith(QStringLiteral(" (DELETED)")))
            nome.chop(10);
        if (!nome.isEmpty() && (nome == procurado || nome == semExtensao))
            return true;
    }
    return false;
}

QString ServidorAIniciar(const QString &TipoNegocio, const QString &PastaPrograma,
                         const std::function<bool(const QString &)> &Ativo)
{
    if (TipoNegocio != QLatin1String("Restaurante/Lanchonete"))
        return QString();
    const QString nome = QStringLiteral("Servidor");
    if (Ativo && Ativo(nome))
        return QString();
    const QString caminho = QDir(PastaPrograma).filePath(nome);
    // A folder of that name does not count as the program.
    return QFileInfo(caminho).isFile() ? caminho : QString();
}

QString TituloVersaoPronta(const QString &Versao)
{
    return QStringLiteral("Versão ") + Versao + QStringLiteral(" pronta para instalar");
}

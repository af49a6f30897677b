// Backs the shop's database up with the same routine and check as the "Backup" window:
//   orvalen_backup <database> <folder>
// <database> is a database file (embedded engine) or host[/port]:path on a server (user and
// password from ISC_USER and ISC_PASSWORD); <folder> as the server sees it. The service's lines go
// to stdout; the last line is the backup file's path, printed only when the file was made and
// restores with every table of the source (exit code 0). SIGTERM or SIGINT stop the run at any
// step (exit code 128 + the signal's number): the check's scratch database and a backup file
// still being written are removed, and no path is printed.

#include "registers/config/Backup.h"

#include "platform/db/ArgumentoBanco.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const kUso = "uso: orvalen_backup <banco> <pasta>\n"
                         "Gera o backup do banco na pasta (arquivo \"dd MM hh mm ss.fbk\") e confere que ele restaura.\n"
                         "<banco>: arquivo do banco (embutido) ou servidor[/porta]:caminho (ISC_USER, ISC_PASSWORD).\n";

void linha(FILE *f, const QString &s)
{
    std::fprintf(f, "%s\n", s.toUtf8().constData());
    std::fflush(f);
}

// What a stop removes: set as the run goes.
std::mutex gGuarda;
QString gArquivo;
bool gConferindo = false;
bool gLocal = false;

// The signals are blocked in every thread (the engine's threads inherit the mask, and the
// client library's own handlers never run); this thread takes them and ends the process.
void esperarSinal(sigset_t sinais)
{
    int sinal = 0;
    if (sigwait(&sinais, &sinal) != 0)
        return;
    {
        std::lock_guard<std::mutex> l(gGuarda);
        if (gLocal && !gArquivo.isEmpty()) {
            QFile::remove(config::ArquivoDaConferencia(gArquivo));
            if (!gConferindo)
                QFile::remove(gArquivo);
        }
    }
    linha(stderr, QStringLiteral("Backup interrompido (%1): nenhum backup conferido foi gerado.")
                      .arg(sinal == SIGTERM ? QStringLiteral("SIGTERM") : sinal == SIGINT ? QStringLiteral("SIGINT") : QString::number(sinal)));
    ::_exit(128 + sinal);
}

} // namespace

int main(int argc, char **argv)
{
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    std::thread(esperarSinal, sinais).detach();

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-'))) {
        std::fputs(kUso, args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h") ? stdout : stderr);
        return 2;
    }
    const db::ConnectionParams p = db::paramsFromArgument(args[0]);
    {
        const QString h = p.host.trimmed().toLower();
        std::lock_guard<std::mutex> l(gGuarda);
        gLocal = h.isEmpty() || h == u"127.0.0.1" || h == u"localhost" || h == u"::1";
    }
    const config::TResultadoBackup r = config::FazerBackup(
        p, args[1],
        [](const QString &l) {
            if (l.startsWith(QStringLiteral("Conferindo o arquivo"))) {
                std::lock_guard<std::mutex> g(gGuarda);
                gConferindo = true;
            }
            linha(stdout, l);
        },
        QDateTime::currentDateTime(),
        [](const QString &arquivo) {
            std::lock_guard<std::mutex> l(gGuarda);
            gArquivo = arquivo;
        });
    if (!r.Ok) {
        linha(stderr, QStringLiteral("Erro a gerar backup\n") + r.Erro);
        ::_exit(1);
    }
    linha(stdout, QStringLiteral("Backup concluído com sucesso!"));
    linha(stdout, r.Arquivo);
    // The engine's service thread may still be winding down (above all after a failed service)
    // when the client library unloads the engine at exit, and then runs into unloaded code: the
    // run ends here instead, as on a signal, with everything it printed already flushed.
    ::_exit(0);
}

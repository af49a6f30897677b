// Backs the shop's database up with the same routine and check as the "Backup" window:
//   orvalen_backup <database> <folder>
// <database> is a database file (embedded engine) or host[/port]:path on a server (user and
// password from ISC_USER and ISC_PASSWORD); <folder> as the server sees it. The service's lines go
// to stdout; the last line is the backup file's path. Exit code 0 only when the file was made
// and restores with every table of the source.

#include "registers/config/Backup.h"

#include "platform/db/ArgumentoBanco.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char *const kUso = "uso: orvalen_backup <banco> <pasta>\n"
                         "Gera o backup do banco na pasta (arquivo \"dd MM hh mm ss.fbk\") e confere que ele restaura.\n"
                         "<banco>: arquivo do banco (embutido) ou servidor[/porta]:caminho (ISC_USER, ISC_PASSWORD).\n";

void linha(FILE *f, const QString &s)
{
    std::fprintf(f, "%s\n", s.toUtf8().constData());
    std::fflush(f);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-'))) {
        std::fputs(kUso, args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h") ? stdout : stderr);
        return 2;
    }
    const config::TResultadoBackup r =
        config::FazerBackup(db::paramsFromArgument(args[0]), args[1], [](const QString &l) { linha(stdout, l); });
    if (!r.Ok) {
        linha(stderr, QStringLiteral("Erro a gerar backup\n") + r.Erro);
        if (!r.Arquivo.isEmpty())
            linha(stdout, r.Arquivo);
        return 1;
    }
    linha(stdout, QStringLiteral("Backup concluído com sucesso!"));
    linha(stdout, r.Arquivo);
    return 0;
}

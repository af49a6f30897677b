// Reloads table IBPT from a published IBPT file, through the same rules as the import window:
//   orvalen_ibpt <database> <file.csv>
// <database> is a database file (embedded engine) or host[/port]:path on a server (user and
// password from ISC_USER and ISC_PASSWORD). Refused lines go to stderr as "Linha n: reason";
// the last line on stdout is "importadas N recusadas M ignoradas K". Exit code 0 only when the
// table was replaced.

#include "products/ibpt/ImportacaoIBPT.h"

#include "platform/db/ArgumentoBanco.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

const char *const kUso = "uso: orvalen_ibpt <banco> <arquivo.csv>\n"
                         "Substitui a tabela IBPT do banco pelas linhas do arquivo publicado pelo IBPT.\n"
                         "<banco>: arquivo do banco (embutido) ou servidor[/porta]:caminho (ISC_USER, ISC_PASSWORD).\n";

void linha(FILE *f, const QString &s) { std::fprintf(f, "%s\n", s.toUtf8().constData()); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-'))) {
        std::fputs(kUso, args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h") ? stdout : stderr);
        return 2;
    }
    QElapsedTimer relogio;
    relogio.start();
    ibpt::ArquivoIBPT arquivo;
    QString erro;
    if (!ibpt::LerArquivoIBPT(args[1], arquivo, erro)) {
        linha(stderr, QStringLiteral("Erro ao abrir o arquivo IBPT: ") + erro);
        linha(stdout, ibpt::ResumoImportacao(0, ibpt::RevisaoIBPT{}));
        return 1;
    }
    const ibpt::RevisaoIBPT revisao = ibpt::Revisar(arquivo);
    for (const QString &e : revisao.erros)
        linha(stderr, e);
    if (!revisao.podeConfirmar()) {
        linha(stderr, QStringLiteral("O arquivo IBPT não contém registros para importar."));
        linha(stdout, ibpt::ResumoImportacao(0, revisao));
        return 1;
    }
    try {
        db::Connection c;
        c.open(db::paramsFromArgument(args[0]));
        ibpt::RecarregarTabelaIBPT(c, revisao.mantidos);
        c.close();
    } catch (const db::Error &e) {
        linha(stderr, QStringLiteral("Erro ao gravar registros: ") + e.message());
        linha(stdout, ibpt::ResumoImportacao(0, revisao));
        return 1;
    }
    std::fprintf(stderr, "tempo %lld ms\n", static_cast<long long>(relogio.elapsed()));
    linha(stdout, ibpt::ResumoImportacao(int(revisao.mantidos.size()), revisao));
    return 0;
}

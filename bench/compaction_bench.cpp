// Compaction against Firebird's own backup and restore.
//
// Builds an embedded database with 1,000,000 rows (PRODUTO, one of the compared tables),
// then times on the same file:
//   1. gbak backup + gbak restore into a new file (the floor: what any compaction costs);
//   2. TManutencaoBanco::Compactar: backup and restore through the services API, row counts
//      before and after, the offline swap and the check of the file put in place.
// Prints both times and the ratio. Usage: compaction_bench [folder] [rows]

#include "core/maintenance/ManutencaoBanco.h"
#include "base/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

db::ConnectionParams Params(const QString &arquivo)
{
    db::ConnectionParams p;
    p.database = arquivo;
    return p;
}

void CriaBanco(const QString &arquivo, int linhas)
{
    QFile::remove(arquivo);
    db::Connection c;
    c.create(Params(arquivo));
    c.execute(QStringLiteral("CREATE TABLE PRODUTO (CODIGO INTEGER NOT NULL PRIMARY KEY, DESCRICAO VARCHAR(100), "
                             "PR_VENDA NUMERIC(18,2), QTD_ATUAL NUMERIC(18,6), DT_CADASTRO DATE)"));
    c.commit();
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN I = I + 1; "
                             "INSERT INTO PRODUTO VALUES (:I, 'PRODUTO NUMERO ' || :I, :I * 0.01, MOD(:I, 97), CURRENT_DATE); "
                             "END END")
                  .arg(linhas));
    c.commit();
    c.close();
}

bool Gbak(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gbak"), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "gbak %s: %s\n", qPrintable(args.join(QLatin1Char(' '))), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/compaction_bench");
    const int linhas = argc > 2 ? std::atoi(argv[2]) : 1000000;
    QDir(pasta).removeRecursively();
    QDir().mkpath(pasta);
    TLog::DefinirPastaPrograma(pasta + QStringLiteral("/prog"));
    const QString arquivo = pasta + QStringLiteral("/BENCH.FDB");

    QElapsedTimer t;
    t.start();
    CriaBanco(arquivo, linhas);
    std::printf("database with %d rows built in %lld ms (%lld MB)\n", linhas, t.elapsed(),
                QFileInfo(arquivo).size() / 1048576);

    // 1. gbak alone: backup, then restore into a new file.
    const QString fbk = pasta + QStringLiteral("/gbak.fbk");
    const QString novo = pasta + QStringLiteral("/GBAK_NOVO.FDB");
    t.restart();
    if (!Gbak({QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), arquivo, fbk}) ||
        !Gbak({QStringLiteral("-c"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), fbk, novo}))
        return 1;
    const qint64 msGbak = t.elapsed();
    QFile::remove(fbk);
    QFile::remove(novo);

    // 2. The compaction of the same file.
    db::Connection c;
    c.open(Params(arquivo));
    const TPreVoo pre = TManutencaoBanco::Avaliar(c);
    if (!pre.Pode()) {
        std::fprintf(stderr, "cannot compact: %s\n", qPrintable(pre.Impedimento));
        return 1;
    }
    QString antigo, erro;
    int linhasProgresso = 0;
    t.restart();
    const bool ok = TManutencaoBanco::Compactar(c, pre, [&](const QString &) { ++linhasProgresso; }, antigo, erro);
    const qint64 msCompactar = t.elapsed();
    if (!ok) {
        std::fprintf(stderr, "compaction failed: %s\n", qPrintable(erro));
        return 1;
    }
    std::printf("gbak backup + restore : %8lld ms\n", msGbak);
    std::printf("compaction            : %8lld ms (%d progress lines)\n", msCompactar, linhasProgresso);
    std::printf("ratio                 : %8.3f (goal <= 1.1)\n", double(msCompactar) / double(std::max<qint64>(1, msGbak)));
    QDir(pasta).removeRecursively();
    return 0;
}

// The database backup: the file restores, a damaged one fails the check, two runs never share a
// file, and the command's file restored by the engine's own gbak holds the source's tables and rows.
#include "registers/config/Backup.h"

#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QMap<QString, qint64> contagens(db::Connection &c)
{
    QMap<QString, qint64> r;
    for (const QString &t : config::TabelasDoBanco(c))
        r.insert(t, c.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(t)).toLongLong());
    c.commit();
    return r;
}

} // namespace

TEST(Backup, ArquivoRestauraEDuasExecucoesDoisArquivos)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("backup"));
    const QString pasta = QDir(teste::PastaPrograma(QStringLiteral("backup"))).filePath(QStringLiteral("backup"));
    QStringList linhas;
    const QDateTime t0 = QDateTime::currentDateTime();
    const config::TResultadoBackup a = config::FazerBackup(banco.params(), pasta, [&](const QString &l) { linhas << l; }, t0);
    ASSERT_TRUE(a.Ok) << a.Erro.toStdString();
    EXPECT_EQ(QFileInfo(a.Arquivo).fileName(), config::CarimboBackup(t0) + QStringLiteral(".fbk"));
    EXPECT_FALSE(linhas.isEmpty());
    for (const QString &l : linhas)
        EXPECT_FALSE(l.contains(banco.params().password) && !banco.params().password.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(a.Arquivo + QStringLiteral(".conferencia.fdb")));   // scratch copy removed

    // A second later: another file. The same second again: never over the first.
    const config::TResultadoBackup b = config::FazerBackup(banco.params(), pasta, {}, t0.addSecs(1));
    const config::TResultadoBackup c = config::FazerBackup(banco.params(), pasta, {}, t0);
    ASSERT_TRUE(b.Ok && c.Ok);
    EXPECT_NE(a.Arquivo, b.Arquivo);
    EXPECT_NE(a.Arquivo, c.Arquivo);
    EXPECT_EQ(QDir(pasta).entryList({QStringLiteral("*.fbk")}, QDir::Files).size(), 3);

    // A truncated file fails the check with the cause.
    QFile f(b.Arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
    f.close();
    const QString erro = config::ConferirBackup(banco.params(), b.Arquivo);
    EXPECT_FALSE(erro.isEmpty());

    // A folder that cannot be made: a failure, not a success.
    const config::TResultadoBackup x = config::FazerBackup(banco.params(), QStringLiteral("/proc/nao-pode/backup"));
    EXPECT_FALSE(x.Ok);
    EXPECT_FALSE(x.Erro.isEmpty());
}

// The command on a migrated database; its file restored by gbak matches the source.
TEST(Backup, ComandoOrvalenBackup)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("backup_cmd"));
    {
        auto c = banco.conectar();
        c->execute(QStringLiteral("INSERT INTO GRUPO (CODIGO, DESCRICAO, EMPRESA) VALUES (901, 'GRUPO DO BACKUP', 1)"));
        c->commit();
    }
    const QString pasta = QDir(teste::PastaPrograma(QStringLiteral("backup_cmd"))).filePath(QStringLiteral("saida"));
    QProcess p;
    p.start(QStringLiteral(VAREJO_ORVALEN_BACKUP), {banco.arquivo(), pasta});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList saida = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(saida.size(), 2);
    const QString arquivo = saida.last().trimmed();
    EXPECT_TRUE(QFileInfo(arquivo).isFile()) << arquivo.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Backup concluído com sucesso!")));

    const QString gbak = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    if (gbak.isEmpty())
        GTEST_SKIP() << "gbak não instalado";
    const QString restaurado = QDir(pasta).filePath(QStringLiteral("restaurado.fdb"));
    QProcess g;
    g.start(gbak, {QStringLiteral("-c"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), arquivo, restaurado});
    ASSERT_TRUE(g.waitForFinished(300000));
    ASSERT_EQ(g.exitCode(), 0) << g.readAllStandardError().toStdString() << g.readAllStandardOutput().toStdString();
    auto origem = banco.conectar();
    db::ConnectionParams pr = banco.params();
    pr.database = restaurado;
    db::Connection copia;
    copia.open(pr);
    const auto a = contagens(*origem), b = contagens(copia);
    EXPECT_EQ(a.keys(), b.keys());
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.value(QStringLiteral("GRUPO")), a.value(QStringLiteral("GRUPO")));
    copia.dropDatabase();

    // Usage: wrong arguments, exit code 2.
    QProcess u;
    u.start(QStringLiteral(VAREJO_ORVALEN_BACKUP), {banco.arquivo()});
    ASSERT_TRUE(u.waitForFinished(30000));
    EXPECT_EQ(u.exitCode(), 2);
}

// A failed run prints no path; SIGTERM during the check restore stops the command at once, with
// the signal's exit code, no path printed and the scratch database removed.
TEST(Backup, ComandoFalhaSemCaminhoEParaNoSigterm)
{
    const QString pasta = QDir(teste::PastaPrograma(QStringLiteral("backup_sinal"))).filePath(QStringLiteral("saida"));
    QProcess falha;
    falha.start(QStringLiteral(VAREJO_ORVALEN_BACKUP), {pasta + QStringLiteral("/nao-existe.fdb"), pasta});
    ASSERT_TRUE(falha.waitForFinished(60000));
    EXPECT_EQ(falha.exitCode(), 1);
    EXPECT_FALSE(QString::fromUtf8(falha.readAllStandardOutput()).contains(QStringLiteral(".fbk")));

    teste::Banco banco = teste::BancoMigrado(QStringLiteral("backup_sinal"));
    {
        // Enough rows for the check restore to take a while.
        auto c = banco.conectar();
        c->execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN WHILE (I < 400000) DO BEGIN "
                                  "INSERT INTO GRUPO (CODIGO, DESCRICAO, EMPRESA) VALUES (:I, 'GRUPO DE TESTE DO BACKUP ' || :I, 1); "
                                  "I = I + 1; END END"));
        c->commit();
    }
    QProcess p;
    p.start(QStringLiteral(VAREJO_ORVALEN_BACKUP), {banco.arquivo(), pasta});
    ASSERT_TRUE(p.waitForStarted());
    QString saida;
    while (!saida.contains(QStringLiteral("Conferindo o arquivo")) && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        saida += QString::fromUtf8(p.readAllStandardOutput());
    }
    ASSERT_EQ(p.state(), QProcess::Running) << "the check ended before the signal";
    QThread::msleep(200);
    QElapsedTimer relogio;
    relogio.start();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_LT(relogio.elapsed(), 3000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15);
    saida += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_FALSE(saida.contains(QStringLiteral("Backup concluído com sucesso!")));
    EXPECT_FALSE(saida.trimmed().endsWith(QStringLiteral(".fbk"))) << saida.toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Backup interrompido (SIGTERM)")));
    EXPECT_TRUE(QDir(pasta).entryList({QStringLiteral("*.conferencia.fdb")}, QDir::Files).isEmpty());
}

// The migration engine when the program dies in the middle of its first run (a power cut at a
// till): a child process applies the script and is killed after a random delay; the next start
// must leave every table there and every migration recorded as applied.

#include "base/log/Log.h"
#include "core/maintenance/Migracoes.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

// Written as the shipped script is: every change guards itself, so a half-applied migration
// can run again.
QString Tabela(const QString &id, const QString &tabela, const QString &colunas)
{
    // The three-argument arg() fills all placeholders in one pass, so a percent sign inside
    // colunas is not expanded again. The table name must come in upper case: it is compared as
    // text with RDB$RELATION_NAME, where Firebird keeps unquoted names in capitals, and a
    // lower-case one would not be found on a second run, so CREATE TABLE would fail there. EXECUTE
    // STATEMENT is needed because a PSQL block cannot hold DDL directly, and SET TERM keeps the
    // inner semicolons from ending the block.
    return QStringLiteral("--#MIGRACAO %1 | Cria %2\r\n"
                          "SET TERM ^ ;\r\n"
                          "EXECUTE BLOCK AS\r\n"
                          "BEGIN\r\n"
                          "  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%2')) THEN\r\n"
                          "    EXECUTE STATEMENT 'CREATE TABLE %2 (%3, CONSTRAINT PK_%2 PRIMARY KEY (ID))';\r\n"
                          "END^\r\n"
                          "SET TERM ; ^\r\n"
                          "COMMIT;\r\n")
        .arg(id, tabela, colunas);
}

// Script() picks these by index, one migration for each name, and the kill test takes the size of
// this list as the number of ledger rows to expect. A name added here needs its own migration
// there.
const QStringList kTabelas = {QStringLiteral("CLIENTE"), QStringLiteral("PRODUTO"), QStringLiteral("VENDA"),
                              QStringLiteral("VENDA_ITEM")};

QByteArray Script()
{
    QString s;
    s += Tabela(QStringLiteral("20261201_01_cliente"), kTabelas[0], QStringLiteral("ID INTEGER NOT NULL, NOME VARCHAR(60)"));
    // Placed before the next header, this INSERT still belongs to 20261201_01_cliente.
    // RDB$DATABASE has a single row, so the SELECT gives one row or none. Without the NOT EXISTS,
    // a kill between the commit of the row and its record in the ledger would make the retry break
    // the primary key.
    s += QStringLiteral("INSERT INTO CLIENTE (ID, NOME) SELECT 1, 'CONSUMIDOR' FROM RDB$DATABASE\r\n"
                        "  WHERE NOT EXISTS (SELECT 1 FROM CLIENTE WHERE ID = 1);\r\n");
    s += Tabela(QStringLiteral("20261201_02_produto"), kTabelas[1], QStringLiteral("ID INTEGER NOT NULL, DESCRICAO VARCHAR(80)"));
    s += Tabela(QStringLiteral("20261201_03_venda"), kTabelas[2], QStringLiteral("ID INTEGER NOT NULL, FKCLIENTE INTEGER"));
    s += Tabela(QStringLiteral("20261201_04_venda_item"), kTabelas[3],
                QStringLiteral("ID INTEGER NOT NULL, FKVENDA INTEGER, FKPRODUTO INTEGER"));
    return QByteArray("\xEF\xBB\xBF") + s.toUtf8();
}

// A database of these tests keeps forced writes, as the programs' databases do: a killed
// program's pages must reach the file in the engine's careful order for the next start to meet
// what a power cut at a till leaves.
teste::Banco BancoDosProgramas(const QString &nome)
{
    teste::Banco b = teste::BancoVazio(nome);
    db::Services(b.params()).setForcedWrites(b.arquivo(), true);
    return b;
}

// What a restart left behind. The fields complete each other: fora can only show ledger rows that
// exist, so a migration with no row at all shows up only as a linhasLivro lower than the number of
// migrations.
struct Resultado {
    // Filled from kTabelas whatever script was run, so it means something only for databases
    // migrated with Script(). The SIGTERM test creates other tables and does not look at it.
    QStringList faltando;
    QStringList fora;     // ledger rows not 'O'
    int linhasLivro = 0;
    int erros = 0;
    QString log;
};

// Plays the next start of the program: a new connection, a complete run of the engine, then a look
// at the system tables and the ledger. The caller must have seen the child end first. A database
// that refuses to open is not caught here, so the exception fails the test.
Resultado Reinicia(const teste::Banco &banco, const QByteArray &script)
{
    Resultado r;
    db::Connection c;
    c.open(banco.params());
    {
        TParametrosMotor p;
        p.Fonte = script;
        p.NomeComputador = QStringLiteral("REINICIO");
        p.VersaoExe = QStringLiteral("reinicio");
        TMotorMigracoes m(c, p);
        m.Executar();
        r.erros = m.Erros();
        r.log = m.Log().join(QLatin1Char('\n'));
    }
    // Ends whatever transaction is still open, so the reads below start in a new one and see the
    // committed state.
    c.commit();
    for (const QString &t : kTabelas)
        if (c.scalar(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N"), {{QStringLiteral("N"), t}}).isNull())
            r.faltando << t;
    try {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT TRIM(ID), SITUACAO, ERRO FROM SCHEMA_MIGRACAO"));
        while (q.next()) {
            ++r.linhasLivro;
            if (q.field(1).asString() != QLatin1String("O"))
                r.fora << q.field(0).asString() + QStringLiteral(": ") + q.field(2).asString();
        }
    } catch (const db::Error &e) {
        // A ledger that is missing or cannot be read lands in the same list as a bad row, so the
        // test reports the engine's message instead of stopping on an exception.
        r.fora << e.message();
    }
    c.close();
    return r;
}

TEST(MigracoesQueda, KilledDuringItsFirstRunTheNextStartLeavesEverythingApplied)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("queda"));
    TLog::DefinirPastaPrograma(pasta);
    const QByteArray script = Script();
    const QString arquivoScript = pasta + QStringLiteral("/migracoes.sql");
    {
        QFile f(arquivoScript);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
    }

    // True once the child has printed "conectado"; false when it does not start within 10 s, ends
    // before printing it, or stays silent for 20 s. The output read here is consumed, so a later
    // readAllStandardOutput() shows only what came afterwards.
    auto iniciaFilho = [&](QProcess &filho, const teste::Banco &banco) {
        filho.setProcessChannelMode(QProcess::SeparateChannels);
        filho.start(QStringLiteral(MIGRACAO_FILHO), {banco.arquivo(), arquivoScript, pasta});
        if (!filho.waitForStarted(10000))
            return false;
        // Killed only once it is connected: from there on it is the engine that dies.
        QByteArray saida;
        QElapsedTimer t;
        t.start();
        while (!saida.contains("conectado") && t.elapsed() < 20000) {
            filho.waitForReadyRead(50);
            saida += filho.readAllStandardOutput();
            if (filho.state() == QProcess::NotRunning)
                break;
        }
        return saida.contains("conectado");
    };

    // How long a whole run takes here: the delays are drawn inside it.
    qint64 inteiro = 0;
    {
        const teste::Banco banco = BancoDosProgramas(QStringLiteral("queda_ref"));
        QProcess filho;
        ASSERT_TRUE(iniciaFilho(filho, banco));
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(filho.waitForFinished(60000));
        inteiro = std::max<qint64>(t.elapsed(), 50);
        ASSERT_EQ(filho.exitCode(), 0) << filho.readAllStandardOutput().toStdString();
    }

    // With the variable unset, zero or not a number, the GNU ?: falls through to a random seed.
    // The seed is printed with each failure; to repeat the delays it needs the same upper bound
    // too, and that comes from the run measured above.
    const quint32 semente = quint32(qEnvironmentVariableIntValue("VAREJO_SEMENTE_QUEDA"))
                                ?: QRandomGenerator::global()->generate();
    QRandomGenerator acaso(semente);
    QElapsedTimer total;
    total.start();
    int rodadas = 0, retomadas = 0;
    while (rodadas < 40 && total.elapsed() < 40000) {
        ++rodadas;
        const teste::Banco banco = BancoDosProgramas(QStringLiteral("queda"));
        QProcess filho;
        ASSERT_TRUE(iniciaFilho(filho, banco));
        // A run of 600 ms gives delays from 0 to 899 ms, so some kills fall after the work is done
        // and the restart must then find nothing to repair. A run of 100 ms would give only 150,
        // so the floor raises the bound to 400.
        const int espera = int(acaso.bounded(quint32(std::max<qint64>(inteiro * 3 / 2, 400))));
        QThread::msleep(ulong(espera));
        filho.kill(); // SIGKILL: nothing runs after it
        // Waits until the process is really gone, since its hold on the database file ends with it
        // and Reinicia opens the same file next.
        filho.waitForFinished(10000);

        const Resultado r = Reinicia(banco, script);
        // Adds 1 when the restart found work left half done. The figure is only printed: a round
        // killed too early or too late rightly has none.
        retomadas += r.log.contains(QStringLiteral("tentando de novo"));
        const std::string contexto = "semente " + std::to_string(semente) + ", rodada " + std::to_string(rodadas)
                                   + ", morto apos " + std::to_string(espera) + " ms\n" + r.log.toStdString();
        EXPECT_TRUE(r.faltando.isEmpty()) << r.faltando.join(u',').toStdString() << "\n" << contexto;
        EXPECT_TRUE(r.fora.isEmpty()) << r.fora.join(u'\n').toStdString() << "\n" << contexto;
        EXPECT_EQ(r.linhasLivro, kTabelas.size()) << contexto;
        EXPECT_EQ(r.erros, 0) << contexto;
        if (HasFailure())
            break;
    }
    std::cout << rodadas << " quedas (" << retomadas << " com sobra da anterior), uma execucao inteira leva " << inteiro
              << " ms\n";
}

// SIGTERM while the statements run on the engine's worker thread: the ending routine rolls back
// and closes the connection from the event loop. The program must end with 128 + 15 (or 0 when
// it was already done), never by a crash, and the next start must complete the migrations.
TEST(MigracoesQueda, SigtermDuringTheMigrationsEndsCleanlyAndTheNextStartCompletes)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("sigterm"));
    TLog::DefinirPastaPrograma(pasta);
    QString fonte;
    QStringList tabelas;
    for (int i = 1; i <= 8; ++i) {
        const QString t = QStringLiteral("TERM_%1").arg(i);
        tabelas << t;
        fonte += Tabela(QStringLiteral("20261202_%1_term").arg(i, 2, 10, QLatin1Char('0')), t,
                        QStringLiteral("ID INTEGER NOT NULL, NOME VARCHAR(60), VALOR NUMERIC(15,2)"));
        // Short data statements, each with its commit, as most migrations are.
        for (int k = 0; k < 6; ++k)
            fonte += QStringLiteral("INSERT INTO %1 (ID, NOME, VALOR) SELECT %2, 'ITEM', 1 FROM RDB$DATABASE\r\n"
                                    "  WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE ID = %2);\r\nCOMMIT;\r\n")
                         .arg(t)
                         .arg(k);
    }
    const QByteArray script = QByteArray("\xEF\xBB\xBF") + fonte.toUtf8();
    const QString arquivoScript = pasta + QStringLiteral("/migracoes.sql");
    {
        QFile f(arquivoScript);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
    }
    // The child installs its signal handler before it prints "conectado". Waiting for that word
    // therefore makes sure SIGTERM reaches the handler and not the default action, which would end
    // the process without the rollback.
    auto inicia = [&](QProcess &filho, const teste::Banco &banco) {
        filho.start(QStringLiteral(MIGRACAO_FILHO), {banco.arquivo(), arquivoScript, pasta, QStringLiteral("sinal")});
        if (!filho.waitForStarted(10000))
            return false;
        QByteArray saida;
        QElapsedTimer t;
        t.start();
        while (!saida.contains("conectado") && t.elapsed() < 20000 && filho.state() != QProcess::NotRunning) {
            filho.waitForReadyRead(20);
            saida += filho.readAllStandardOutput();
        }
        return saida.contains("conectado");
    };
    qint64 inteiro = 0;
    {
        const teste::Banco banco = BancoDosProgramas(QStringLiteral("sigterm_ref"));
        QProcess filho;
        ASSERT_TRUE(inicia(filho, banco));
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(filho.waitForFinished(60000));
        inteiro = std::max<qint64>(t.elapsed(), 50);
        ASSERT_EQ(filho.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(filho.exitCode(), 0) << filho.readAllStandardOutput().toStdString();
    }
    const quint32 semente = QRandomGenerator::global()->generate();
    QRandomGenerator acaso(semente);
    int terminados = 0, quedas = 0;
    for (int rodada = 1; rodada <= 8; ++rodada) {
        const teste::Banco banco = BancoDosProgramas(QStringLiteral("sigterm"));
        QProcess filho;
        ASSERT_TRUE(inicia(filho, banco));
        // Kept below the length of a whole run so that the signal tends to land during the work:
        // 1000 ms gives 0 to 899. With inteiro at its floor of 50 the bound is 45.
        const int espera = int(acaso.bounded(quint32(std::max<qint64>(inteiro * 9 / 10, 20))));
        QThread::msleep(ulong(espera));
        ::kill(pid_t(filho.processId()), SIGTERM);
        // A child that ignores the signal is killed here, so that it does not keep the database in
        // use during the next round, and the round ends without a restart.
        if (!filho.waitForFinished(20000)) {
            filho.kill();
            filho.waitForFinished(5000);
            ADD_FAILURE() << "semente " << semente << ": nao terminou apos SIGTERM (" << espera << " ms)";
            continue;
        }
        // The handler leaves with _exit(128 + s), which is 143 for SIGTERM; 0 means the run ended
        // before the signal. Code 1, a migration with an error, also counts as not clean, so
        // quedas holds more than crashes.
        const bool limpo = filho.exitStatus() == QProcess::NormalExit && (filho.exitCode() == 128 + SIGTERM || filho.exitCode() == 0);
        terminados += filho.exitStatus() == QProcess::NormalExit && filho.exitCode() == 128 + SIGTERM;
        quedas += !limpo;
        EXPECT_TRUE(limpo) << "semente " << semente << ", rodada " << rodada << ", SIGTERM apos " << espera
                           << " ms: " << (filho.exitStatus() == QProcess::CrashExit ? "queda, sinal " : "codigo ") << filho.exitCode()
                           << "\n" << filho.readAllStandardError().toStdString();
        const Resultado r = Reinicia(banco, script);
        EXPECT_EQ(r.erros, 0) << r.log.toStdString();
        EXPECT_EQ(r.linhasLivro, tabelas.size()) << r.log.toStdString();
    }
    std::cout << terminados << " de 8 terminados por SIGTERM, " << quedas << " quedas; uma execucao inteira leva " << inteiro << " ms\n";
}

} // namespace

#include "BancoTeste.h"

#include "core/access/SenhaProtegida.h"
#include "core/maintenance/Migracoes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace teste {

namespace {

// Login passwords hashed by the tests take few iterations, so that creating and checking users
// stays quick; the tests of the hash itself check the program's own count.
[[maybe_unused]] const bool kIteracoesDeTeste = (senha::DefinirIteracoes(1000), true);

QString nomeUnico(const QString &nome)
{
    return nome + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_')
        + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
}

void migrar(db::Connection &c)
{
    TParametrosMotor p;
    p.Fonte = RecursoMigracoes();
    p.NomeComputador = QStringLiteral("TESTE");
    TMotorMigracoes motor(c, p);
    motor.Executar();
    if (motor.Erros() > 0)
        throw std::runtime_error(("migracoes com erro ao montar o banco de testes: " + motor.Log().join(QLatin1Char('\n'))).toStdString());
}

// A database of a test run by ctest (which sets VAREJO_TEST_SEM_ESCRITA_FORCADA) is thrown away
// with its test: its pages go to the disk when the engine sees fit instead of each one at once,
// so that a test's many commits do not wait on a slow disk. The template and the benchmarks'
// databases keep forced writes, as the programs' own databases do.
void semEscritaForcada(const db::ConnectionParams &p)
{
    static const bool semEscrita = qEnvironmentVariableIntValue("VAREJO_TEST_SEM_ESCRITA_FORCADA") == 1;
    if (semEscrita)
        db::Services(p).setForcedWrites(p.database, false);
}

// The template: built once per script version; other test processes wait for it.
QString modelo()
{
    const QByteArray fonte = RecursoMigracoes();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(fonte, QCryptographicHash::Md5).toHex().left(12));
    const QString arquivo = PastaTemporaria() + QStringLiteral("/modelo_") + hash + QStringLiteral(".fdb");
    QLockFile trava(arquivo + QStringLiteral(".lock"));
    trava.setStaleLockTime(0);
    trava.lock();
    if (!QFileInfo::exists(arquivo)) {
        const QString parcial = arquivo + QStringLiteral(".parcial");
        QFile::remove(parcial);
        {
            db::ConnectionParams p;
            p.database = parcial;
            db::Connection c;
            c.create(p);
            migrar(c);
            c.close();
        }
        QFile::rename(parcial, arquivo);
    }
    return arquivo;
}

} // namespace

QString PastaTemporaria()
{
    QString pasta = QProcessEnvironment::systemEnvironment().value(QStringLiteral("VAREJO_TEST_TMP"));
    if (pasta.isEmpty())
        pasta = QDir::tempPath() + QStringLiteral("/varejo-testes");
    QDir().mkpath(pasta);
    return pasta;
}

Banco::Banco(Banco &&o) noexcept : p_(o.p_), apagar_(o.apagar_) { o.apagar_ = false; }

Banco::~Banco()
{
    // The server of the test run is on this machine, so its files are removed the same way.
    if (apagar_)
        QFile::remove(p_.database);
}

std::unique_ptr<db::Connection> Banco::conectar() const
{
    auto c = std::make_unique<db::Connection>();
    c->open(p_);
    return c;
}

Banco BancoVazio(const QString &nome)
{
    Banco b;
    b.p_.database = PastaTemporaria() + QLatin1Char('/') + nomeUnico(nome) + QStringLiteral(".fdb");
    db::Connection c;
    c.create(b.p_);
    c.close();
    semEscritaForcada(b.p_);
    return b;
}

Banco BancoMigrado(const QString &nome)
{
    Banco b;
    b.p_.database = PastaTemporaria() + QLatin1Char('/') + nomeUnico(nome) + QStringLiteral(".fdb");
    if (!QFile::copy(modelo(), b.p_.database))
        throw std::runtime_error("nao foi possivel copiar o banco modelo");
    QFile::setPermissions(b.p_.database, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    semEscritaForcada(b.p_);
    return b;
}

bool ServidorDisponivel()
{
    return !QProcessEnvironment::systemEnvironment().value(QStringLiteral("VAREJO_FB_HOST")).isEmpty();
}

Banco BancoServidor(const QString &nome, bool migrado)
{
    const auto env = QProcessEnvironment::systemEnvironment();
    Banco b;
    b.p_.host = env.value(QStringLiteral("VAREJO_FB_HOST"));
    b.p_.port = env.value(QStringLiteral("VAREJO_FB_PORT"), QStringLiteral("3050"));
    b.p_.password = env.value(QStringLiteral("VAREJO_FB_PASSWORD"));
    // The folder the server may write in: the one of the server the test run started, or
    // the shared one of a server that was already running.
    const QString pasta = env.value(QStringLiteral("VAREJO_FB_PASTA"), QStringLiteral("/tmp/varejo-server-tests"));
    QDir().mkpath(pasta);
    b.p_.database = pasta + QLatin1Char('/') + nomeUnico(nome) + QStringLiteral(".fdb");
    db::Connection c;
    c.create(b.p_);
    semEscritaForcada(b.p_);
    if (migrado)
        migrar(c);
    c.close();
    return b;
}

namespace {

// Program folders made by a test process go when it ends.
struct PastasDoProcesso
{
    QStringList pastas;
    ~PastasDoProcesso()
    {
        for (const QString &p : pastas)
            QDir(p).removeRecursively();
    }
};

} // namespace

QString PastaPrograma(const QString &nome)
{
    static PastasDoProcesso criadas;
    const QString pasta = PastaTemporaria() + QStringLiteral("/prog_") + nomeUnico(nome);
    QDir(pasta).removeRecursively();
    QDir().mkpath(pasta);
    criadas.pastas << pasta;
    return pasta;
}

QHash<QString, int> ColunasObrigatorias(db::Connection &c, const QString &tabela)
{
    QHash<QString, int> r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF "
                          "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = :T "
                          "AND COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) = 1 AND RF.RDB$DEFAULT_SOURCE IS NULL "
                          "AND F.RDB$DEFAULT_SOURCE IS NULL AND F.RDB$COMPUTED_BLR IS NULL"),
           {{QStringLiteral("T"), tabela}});
    while (q.next())
        r.insert(q.field(0).asString(), int(q.field(1).asInt()));
    q.close();
    return r;
}

QVariant ValorDeEnchimento(int tipo, const QString &texto)
{
    switch (tipo) {
    case 12: return QDate::currentDate();
    case 13: return QTime(0, 0);
    case 35: return QDateTime::currentDateTime();
    case 23: return false;
    case 14: case 37: case 261: return texto;
    default: return 0;
    }
}

void InserirMinimo(db::Connection &c, const QString &tabela, const QVariantHash &valores, const QString &texto)
{
    QVariantHash v = valores;
    const QHash<QString, int> req = ColunasObrigatorias(c, tabela);
    for (auto it = req.constBegin(); it != req.constEnd(); ++it)
        if (!v.contains(it.key()))
            v.insert(it.key(), ValorDeEnchimento(it.value(), texto));
    QStringList cols, params;
    for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
        cols << it.key();
        params << QLatin1Char(':') + it.key();
    }
    c.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, cols.join(QLatin1Char(',')), params.join(QLatin1Char(','))), v);
}

bool EsperarComandoRetido(db::Connection &monitor, const QString &trecho, const std::atomic<bool> *parar)
{
    QElapsedTimer relogio;
    relogio.start();
    QString visto;   // statement and start of the run seen active at the last look
    while (relogio.elapsed() < 10000 && !(parar && *parar)) {
        // a fresh transaction for each look: the monitoring tables keep one snapshot per transaction
        auto t = monitor.newTransaction(db::TxOptions::readOnlyCommitted());
        db::Query q(monitor, t.get());
        q.exec(QStringLiteral("SELECT MON$STATEMENT_ID || ' ' || MON$TIMESTAMP FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                              "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING :T"),
               {{QStringLiteral("T"), trecho}});
        QStringList ativos;
        while (q.next())
            ativos << q.field(0).asString();
        q.close();
        t->commit();
        if (!visto.isEmpty() && ativos.contains(visto))
            return true;
        visto = ativos.isEmpty() ? QString() : ativos.first();
        std::this_thread::sleep_for(std::chrono::milliseconds(visto.isEmpty() ? 20 : 250));
    }
    return false;
}

} // namespace teste

/*
 * Gives the tests a MariaDB server with a database and a user on it, either the one named in the
 * environment or one installed in a temporary folder and run as a child process. The constructor
 * does the whole setup and leaves a usable server or an error text. Statements go through
 * Executar, which opens a connection for each call and so also serves as the probe that tells when
 * the child is ready. The destructor stops the child, or drops the database from a server that is
 * not its own.
 */
#include "fakes/ServidorMariaDB.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <unistd.h>

namespace fakes {

namespace {

QString programa(const char *nome)
{
    // The second search covers /usr/sbin, which an ordinary user's PATH may lack. The result is
    // empty when neither search finds the program.
    QString p = QStandardPaths::findExecutable(QString::fromLatin1(nome));
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(QString::fromLatin1(nome), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return p;
}

} // namespace

int ServidorMariaDB::PortaLivre()
{
    QTcpServer s;
    // Port 0 makes the system pick a free port, and the listener closes on return so that the
    // caller can take the number.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

ServidorMariaDB::ServidorMariaDB()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    if (!env.value(QStringLiteral("VAREJO_MYSQL_HOST")).isEmpty()) {
        host_ = env.value(QStringLiteral("VAREJO_MYSQL_HOST"));
        porta_ = env.value(QStringLiteral("VAREJO_MYSQL_PORTA"), QStringLiteral("3306")).toInt();
        admin_ = env.value(QStringLiteral("VAREJO_MYSQL_USUARIO"), QStringLiteral("root"));
        senhaAdmin_ = env.value(QStringLiteral("VAREJO_MYSQL_SENHA"));
        // The process id keeps apart test processes that share this server: process 4242 works in
        // varejo_app_4242.
        banco_ = QStringLiteral("varejo_app_%1").arg(::getpid());
        ok_ = true;
    } else {
        ok_ = iniciarProprio();
    }
    if (!ok_)
        return;
    QString e;
    // The chain stops at the first statement that fails, so e holds that one's text. The user may
    // remain from an earlier run, since the destructor drops only the database.
    ok_ = Executar(QStringLiteral("CREATE DATABASE IF NOT EXISTS %1").arg(banco_), &e)
        && Executar(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'%' IDENTIFIED BY '%2'").arg(usuario_, senha_), &e)
        && Executar(QStringLiteral("GRANT ALL ON %1.* TO '%2'@'%'").arg(banco_, usuario_), &e);
    if (!ok_)
        erro_ = e;
}

bool ServidorMariaDB::iniciarProprio()
{
    const QString instalar = programa("mariadb-install-db"), servidor = programa("mariadbd");
    if (instalar.isEmpty() || servidor.isEmpty()) {
        erro_ = QStringLiteral("MariaDB não instalado (mariadb-server)");
        return false;
    }
    pasta_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("varejo-mariadb-XXXXXX")));
    const QString dados = pasta_->filePath(QStringLiteral("dados"));
    // mariadbd refuses to run as root unless root is named with --user.
    const QString usuario = ::geteuid() == 0 ? QStringLiteral("root") : qEnvironmentVariable("USER");
    QProcess p;
    p.start(instalar, {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dados, QStringLiteral("--user=") + usuario,
                       QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        erro_ = QStringLiteral("mariadb-install-db: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    porta_ = PortaLivre();
    processo_ = std::make_unique<QProcess>();
    processo_->setProcessChannelMode(QProcess::MergedChannels);
    // With its output in a file, the server does not depend on the test draining a pipe.
    processo_->setStandardOutputFile(pasta_->filePath(QStringLiteral("servidor.log")));
    processo_->start(servidor, {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dados, QStringLiteral("--user=") + usuario,
                                QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--port=%1").arg(porta_),
                                QStringLiteral("--socket=") + pasta_->filePath(QStringLiteral("mysql.sock")),
                                QStringLiteral("--pid-file=") + pasta_->filePath(QStringLiteral("mysql.pid")), QStringLiteral("--skip-log-bin"),
                                QStringLiteral("--innodb-buffer-pool-size=32M")});
    if (!processo_->waitForStarted(10000)) {
        erro_ = QStringLiteral("mariadbd não iniciou");
        return false;
    }
    // Ready when the administrator can log in.
    QElapsedTimer t;
    t.start();
    // A started process is not yet a listening one, so a login is tried about every 200 ms, and
    // the wait ends early if the process has died.
    while (t.elapsed() < 60000) {
        if (Executar(QStringLiteral("SELECT 1")))
            return true;
        if (processo_->state() == QProcess::NotRunning) {
            erro_ = QStringLiteral("mariadbd terminou ao iniciar");
            return false;
        }
        QThread::msleep(200);
    }
    erro_ = QStringLiteral("mariadbd não respondeu em 60 s");
    return false;
}

ServidorMariaDB::~ServidorMariaDB()
{
    if (processo_ && processo_->state() != QProcess::NotRunning) {
        // The wait matters: the data folder is removed along with pasta_ after this body, and the
        // server must have let go of it by then.
        processo_->terminate();   // SIGTERM to our own server's process id
        if (!processo_->waitForFinished(30000)) {
            processo_->kill();
            processo_->waitForFinished(5000);
        }
    } else if (ok_ && !pasta_) {
        // With no pasta_ the server came from the environment and outlives the test, so only the
        // database made here goes.
        Executar(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(banco_));
    }
}

bool ServidorMariaDB::Executar(const QString &sql, QString *erro)
{
    // Qt keeps connections in a process-wide registry by name, and adding a name already in use
    // would replace that connection.
    const QString nome = QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        // The inner block destroys db and q before removeDatabase, which must not run while
        // objects still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
        db.setHostName(host_);
        db.setPort(porta_);
        db.setUserName(admin_);
        db.setPassword(senhaAdmin_);
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("USE ") + banco_);   // absent before it is made: the statement runs without it
            ok = q.exec(sql);
            if (!ok && erro)
                *erro = q.lastError().text();
            db.close();
        } else if (erro) {
            *erro = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(nome);
    return ok;
}

} // namespace fakes

/*
 * Holds one named MySQL connection in Qt's connection registry, from opening to removal. Abrir
 * drops a previous connection, checks the settings and the driver, then registers and opens a new
 * one; when it returns false, the reason is in erro_. Fechar undoes the registration and also runs
 * from the destructor.
 */
#include "registers/config/ConexaoApp.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QUuid>

namespace config {

bool AppConfigurada(const TParametrosApp &p) { return !p.Servidor.trimmed().isEmpty() && !p.Banco.trimmed().isEmpty(); }

QString TextoAppNaoConfigurada()
{
    return QStringLiteral("A conexão com o banco de dados do aplicativo não está configurada. Informe o servidor, o banco, "
                          "o usuário e a senha em Configurações, aba Conexão.");
}

// A random name keeps two objects apart, because addDatabase replaces an existing connection of
// the same name.
TConexaoApp::TConexaoApp(const QString &nome)
    : nome_(nome.isEmpty() ? QStringLiteral("app-") + QUuid::createUuid().toString(QUuid::WithoutBraces) : nome)
{
}

TConexaoApp::~TConexaoApp() { Fechar(); }

bool TConexaoApp::Abrir(const TParametrosApp &p)
{
    Fechar();
    erro_.clear();
    if (!AppConfigurada(p)) {
        erro_ = TextoAppNaoConfigurada();
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL"))) {
        erro_ = QStringLiteral("O driver MySQL do Qt (QMYSQL) não está instalado.");
        return false;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome_);
    QString host = p.Servidor.trimmed();
    int porta = 3306;
    const qsizetype dois = host.lastIndexOf(QLatin1Char(':'));
    // "loja:3307" gives host "loja" and port 3307. An address with several colons, such as "::1",
    // or a non-numeric port stays whole, with port 3306.
    if (dois > 0 && host.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const int n = host.mid(dois + 1).toInt(&ok);
        if (ok) {
            porta = n;
            host = host.left(dois);
        }
    }
    db_.setHostName(host);
    db_.setPort(porta);
    db_.setDatabaseName(p.Banco);
    db_.setUserName(p.Usuario);
    db_.setPassword(p.Senha);
    const int t = p.TempoLimiteS > 0 ? p.TempoLimiteS : 5;
    // DECIMAL and the other exact numbers come as text, never as binary floating point.
    db_.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // With t = 5, connecting may take 5 s and reads or writes 60 s. Options have to be set before
    // open() to take effect.
    db_.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
                              .arg(t)
                              .arg(t * 12));
    if (!db_.open()) {
        // The text is copied before Fechar discards the handle that holds it.
        erro_ = db_.lastError().text();
        Fechar();
        return false;
    }
    return true;
}

void TConexaoApp::Fechar()
{
    if (db_.isValid()) {
        db_.close();
        // The handle is emptied first, because removeDatabase expects no QSqlDatabase still using
        // the name.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(nome_);
    }
}

bool TConexaoApp::Aberta() const { return db_.isValid() && db_.isOpen(); }

bool TestarConexaoApp(const TParametrosApp &p, QString *erro)
{
    TConexaoApp c;
    const bool ok = c.Abrir(p);
    // Written on success too, where it is an empty text.
    if (erro)
        *erro = c.Erro();
    return ok;
}

} // namespace config

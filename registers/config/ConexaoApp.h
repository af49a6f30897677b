#pragma once
// The sales-app database (MySQL / MariaDB) through Qt's QMYSQL driver: parameters from CONFIG
// (server "host" or "host:port", database, user, password), a connect time-out of 5 s, its own
// transactions, DECIMAL columns read as text (never as binary floating point).

#include <QSqlDatabase>
#include <QString>

namespace config {

struct TParametrosApp {
    QString Servidor;   // "host" or "host:port" (3306 when none)
    QString Banco, Usuario, Senha;
    int TempoLimiteS = 5;
};

// The app database is set up: a server and a database are given (Configurações, aba Conexão).
// Without them nothing is tried (no connection to this computer's own address).
bool AppConfigurada(const TParametrosApp &p);
// What the user is told when it is not.
QString TextoAppNaoConfigurada();

class TConexaoApp {
public:
    // Each connection has its own name, so that a worker thread can hold one of its own.
    explicit TConexaoApp(const QString &nome = QString());
    ~TConexaoApp();
    TConexaoApp(const TConexaoApp &) = delete;
    TConexaoApp &operator=(const TConexaoApp &) = delete;

    // Opens with the parameters; false with Erro() when the connection is not configured, or
    // the server refuses or does not answer.
    bool Abrir(const TParametrosApp &p);
    void Fechar();
    bool Aberta() const;
    QString Erro() const { return erro_; }
    QSqlDatabase &Banco() { return db_; }

private:
    QString nome_, erro_;
    QSqlDatabase db_;
};

// "Testar Conexao": opens and closes; true when connected. `erro` gets the driver's text.
bool TestarConexaoApp(const TParametrosApp &p, QString *erro = nullptr);

} // namespace config

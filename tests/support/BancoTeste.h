#pragma once
// Databases for tests.
//
// BancoMigrado  a fresh embedded database with the program's whole migration script applied:
//               a copy of a template that the test run migrates once (copying is cheap).
// BancoVazio    a fresh embedded database with nothing in it.
// BancoServidor the same on the Firebird server of the test run (VAREJO_FB_HOST,
//               VAREJO_FB_PORT, VAREJO_FB_PASSWORD); ServidorDisponivel() tells whether it is there.
//
// Files live under $VAREJO_TEST_TMP (or the system's temp folder) and are removed by the
// destructor.

#include "platform/db/Database.h"

#include <QString>

namespace teste {

QString PastaTemporaria();

class Banco {
public:
    Banco(Banco &&) noexcept;
    ~Banco();
    const db::ConnectionParams &params() const { return p_; }
    QString arquivo() const { return p_.database; }
    // A new connection, opened.
    std::unique_ptr<db::Connection> conectar() const;

protected:
    Banco() = default;
    db::ConnectionParams p_;
    bool apagar_ = true;
    friend Banco BancoVazio(const QString &);
    friend Banco BancoMigrado(const QString &);
    friend Banco BancoServidor(const QString &, bool);
};

Banco BancoVazio(const QString &nome);
Banco BancoMigrado(const QString &nome);
bool ServidorDisponivel();
Banco BancoServidor(const QString &nome, bool migrado = false);

// A program folder for a test (logs, Banco.ini...), emptied first.
QString PastaPrograma(const QString &nome);

} // namespace teste

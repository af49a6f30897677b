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

#include <QHash>
#include <atomic>
#include <QString>
#include <QVariant>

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

// The required columns of a table that have no default, each with its catalogue type
// (RDB$FIELD_TYPE), so that a test can fill the ones it does not care about.
QHash<QString, int> ColunasObrigatorias(db::Connection &c, const QString &tabela);
// A stand-in value of a catalogue type: today, midnight, false, `texto` for text, 0 otherwise.
QVariant ValorDeEnchimento(int tipo, const QString &texto);
// Inserts the values given and a stand-in in every other required column; not committed.
void InserirMinimo(db::Connection &c, const QString &tabela, const QVariantHash &valores, const QString &texto);

// Waits (up to 10 s) until a statement of another attachment containing `trecho` is held up:
// the same run of it (statement and start time) still active on two looks 250 ms apart, as a
// write waiting for a row another transaction holds is, and a write that found its row free
// never is. `parar`, when given, ends the wait early once it turns true.
bool EsperarComandoRetido(db::Connection &monitor, const QString &trecho, const std::atomic<bool> *parar = nullptr);

} // namespace teste

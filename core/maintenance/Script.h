#pragma once
// The script: SQL statements typed by an administrator, run after a backup of the database.
// Only a supervisor runs it; the script runs in a transaction of its own, so a failing
// statement leaves nothing half-done in the program's shared transaction. The window that
// takes the statements is core/maintenance/ui/FrmScript.h.

#include "platform/db/Database.h"

#include <QString>

#include <functional>

struct TResultadoScript {
    bool Ok = false;
    int Executados = 0;        // statements run (COMMIT lines not counted)
    bool Gravado = false;      // a COMMIT line of the script kept part of it before the failure
    int Linha = 0;             // where the failing statement starts (1-based)
    QString Erro;              // the database's message
};

class TExecutorScript {
public:
    // Runs the statements as written (no parameters) in a new transaction on the connection.
    // A COMMIT line commits what ran before it; the first failing statement stops the run and
    // rolls back everything since the last commit. Committed at the end when all ran.
    static TResultadoScript Executar(db::Connection &Conexao, const QString &Script);

    // "Executar SQL": supervisor, backup (or a second confirmation), then the script on the data
    // module's connection. True when the script ran and was committed; Mensagem is the line
    // the window shows under the statements.
    static bool ExecutarSQL(const QString &Script, QString &Mensagem);

    // The backup made before the script; true when it succeeded. The back office binds its
    // backup form here; unbound, a backup of the database beside it (subfolder "backup")
    // through the services API.
    static std::function<bool()> FazerBackup;
    // Supervisor authorisation for a user who is not a supervisor (reason given); unbound,
    // the supervisor authorisation (TAutorizacaoSupervisor::Autorizar).
    static std::function<bool(const QString &)> AutorizarSupervisor;
    // The backup of the database of the connection into <folder>/backup/<name>_<stamp>.fbk.
    static bool BackupPadrao(db::Connection &Conexao, QString &Arquivo, QString &Erro);

protected:
    TExecutorScript() = default;
};


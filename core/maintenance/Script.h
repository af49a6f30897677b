#pragma once
// The script window: SQL statements typed by an administrator, run after a backup of the
// database. Only a supervisor runs it; the script runs in a transaction of its own, so a
// failing statement leaves nothing half-done in the program's shared transaction.

#include "platform/db/Database.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

struct TResultadoScript {
    bool Ok = false;
    int Executados = 0;        // statements run (COMMIT lines not counted)
    bool Gravado = false;      // a COMMIT line of the script kept part of it before the failure
    int Linha = 0;             // where the failing statement starts (1-based)
    QString Erro;              // the database's message
};

class TExecutorScript {
public:
    TExecutorScript() = delete;
    // Runs the statements as written (no parameters) in a new transaction on the connection.
    // A COMMIT line commits what ran before it; the first failing statement stops the run and
    // rolls back everything since the last commit. Committed at the end when all ran.
    static TResultadoScript Executar(db::Connection &Conexao, const QString &Script);
};

class TfrmScript : public QDialog {
    Q_OBJECT
public:
    explicit TfrmScript(QWidget *parent = nullptr);

    QLabel *lblAviso = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QLabel *lblMensagem = nullptr;
    QPushButton *btnExecutar = nullptr;

    // "Executar SQL": supervisor, backup (or a second confirmation), then the script.
    // True when the script ran and was committed.
    bool ExecutarSQL();

    // The backup made before the script; true when it succeeded. The back office binds its
    // backup form here; unbound, a backup of the database beside it (subfolder "backup")
    // through the services API.
    static std::function<bool()> FazerBackup;
    // Supervisor authorisation for a user who is not a supervisor (reason given); unbound,
    // the supervisor authorisation dialog (TFrmSupervisor::Autorizar).
    static std::function<bool(const QString &)> AutorizarSupervisor;
    // The backup of the database of the connection into <folder>/backup/<name>_<stamp>.fbk.
    static bool BackupPadrao(db::Connection &Conexao, QString &Arquivo, QString &Erro);
};

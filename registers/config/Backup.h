#pragma once
// The backup of the shop's database through the engine's backup service: a file named by the
// time the run starts ("dd MM hh mm ss.fbk") in a folder, never over an existing file, and
// checked before success is said: the file is restored into a scratch database beside it, which
// must hold every table of the source, then removed.

#include "platform/db/Database.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace config {

// "dd MM hh mm ss" of the moment.
QString CarimboBackup(const QDateTime &quando);
// The program's folder + "backup".
QString PastaBackupPadrao(const QString &pastaPrograma);

struct TResultadoBackup {
    bool Ok = false;
    QString Arquivo;   // the backup file (kept also when the check failed)
    QString Erro;      // the cause, for "Erro a gerar backup"
    int Tabelas = 0;   // tables found in the restored copy
};

// Backs up the database of `p` into `pasta` (as the server sees it; created here when the engine
// is this process's own or the server is on this computer) and checks the file restores. Every
// progress line goes to `linha` as it comes (never a password).
// `aoEscolher` is told the backup file's path before it is written.
TResultadoBackup FazerBackup(const db::ConnectionParams &p, const QString &pasta,
                             const std::function<void(const QString &)> &linha = {},
                             const QDateTime &quando = QDateTime::currentDateTime(),
                             const std::function<void(const QString &arquivo)> &aoEscolher = {});
// The scratch database the check restores into, beside the backup file.
QString ArquivoDaConferencia(const QString &arquivo);

// Restores `arquivo` into a scratch database beside it and compares its tables with the source's
// (names of user tables); the scratch database is removed. Empty when it matches, else the cause.
QString ConferirBackup(const db::ConnectionParams &p, const QString &arquivo, const std::function<void(const QString &)> &linha = {});

// The user tables of a database, in name order.
QStringList TabelasDoBanco(db::Connection &c);

} // namespace config

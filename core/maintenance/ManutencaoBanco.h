#pragma once
// Database maintenance: Firebird keeps at most 255 format versions per table; a table that
// reaches the limit refuses any further change until the database is compacted (backed up
// and restored). These routines recognise the limit in an error text, explain it to the
// user, list the tables near it, check that compaction can run here and now, and compact
// with content checks: the database is reserved for the compaction from before the copy to
// the end, the file in use is only replaced by a rebuilt copy whose row counts match, while
// the database is offline, and is put back on any failure.

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct TTabelaFormato {
    QString Tabela;
    int Formatos = 0;
};

// The pre-flight check of a compaction.
struct TPreVoo {
    QString Caminho;        // the database file as the server names it
    QString Servidor;       // the connection's server, trimmed (empty: embedded)
    bool Local = false;     // the file is on this computer
    qint64 TamanhoMB = 0;
    qint64 LivreMB = -1;    // free disk space beside the database; -1 when unknown
    int Conexoes = 0;       // other connections to the database
    QString QuemMais;       // who they are
    QString Impedimento;    // why compaction cannot run now; empty when it can
    bool Pode() const { return Impedimento.isEmpty(); }
};

// Receives progress lines.
using TAndamento = std::function<void(const QString &)>;

// Passes the backup and restore services' lines on, trimmed, skipping blank ones.
class TEcoProgresso {
public:
    TAndamento Andamento;
    void Progresso(const QString &Linha);
};

class TManutencaoBanco {
public:
    TManutencaoBanco() = delete;

    static constexpr int FORMATOS_LIMITE = 255;
    static constexpr int FORMATOS_AVISO = 200;
    static constexpr double FOLGA_DISCO = 2.5;
    // Tables whose row counts are compared before and after a compaction.
    static QStringList ALVOS();

    // The error text names Firebird's limit of format versions ("too many versions").
    static bool EhLimiteDeFormatos(const QString &Erro);
    // The table named by such an error (the line "TABLE <name>"), empty when none.
    static QString TabelaDoErro(const QString &Erro);
    // The explanation shown to the user when a table reached the limit.
    static QString Explicacao(const QString &Tabela);
    // User tables (not views, not system tables) with at least Limite format versions,
    // most versions first. A failure is logged and what was collected is returned.
    static QVector<TTabelaFormato> Formatos(db::Connection &Conexao, int Limite);

    // The pre-flight check for the database of the connection; database errors raise.
    static TPreVoo Avaliar(db::Connection &Conexao);
    // Why the compaction cannot run, from the other fields of the record (empty: it can).
    static QString Impedimento(const TPreVoo &Pre);
    // Reserves the database for itself (refused when another program is attached; no one is
    // forced off), backs up, counts rows on the reserved database and takes it fully
    // offline, restores into a new file and compares its counts, puts the new file in place
    // of the old one, checks it again and brings it online. Programs that connect meanwhile
    // are refused. The connection is closed during the compaction, opened again when it
    // fails before the swap, and left closed from the swap on. False with the reason in
    // Erro; on any failure the original file is the database again.
    static bool Compactar(db::Connection &Conexao, const TPreVoo &Pre, const TAndamento &Progresso,
                          QString &ArquivoAntigo, QString &Erro);

    // Moving files: 30 tries, 500 ms apart (tests lower them and may replace the move).
    static int TentativasRenomear;
    static int PausaRenomearMs;
    static std::function<bool(const QString &De, const QString &Para)> MoverArquivo;
    // Tests: run on the backup once made, and on the rebuilt file before it is checked.
    static std::function<void(const QString &Backup)> AposCopia;
    static std::function<void(const QString &ArquivoNovo)> AposRestaurar;
    // Closes this program's other attachments (the main window's side connections) before the
    // database is reserved; the pre-flight check does not count them as other terminals.
    static std::function<void()> FecharOutrasConexoes;
};

// Free MiB on the path's disk; -1 when unknown.
qint64 LivreNoDiscoMB(const QString &Caminho);
// The server is this computer (empty, 127.*, localhost, ::1, "." or this computer's name).
bool EhServidorLocal(const QString &Servidor);
// Row counts of the compared tables, "TABELA=n;" in order; failing tables are skipped.
QString Retrato(db::Connection &Conexao);
// Moves a file, insisting while it is busy.
bool RenomeiaInsistindo(const QString &De, const QString &Para);

#pragma once
// Database maintenance: Firebird keeps at most 255 format versions per table; a table that
// reaches the limit refuses any further change until the database is compacted (backed up
// and restored). These routines recognise the limit in an error text, explain it to the
// user and list the tables near it.

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct TTabelaFormato {
    QString Tabela;
    int Formatos = 0;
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
};

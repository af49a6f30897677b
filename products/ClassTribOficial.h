#pragma once
// The official IBS/CBS classification table as this repository keeps it: a UTF-8 CSV of ours
// (products/dados/cclasstrib_oficial.csv), ";" separated with quoted fields, whose first line names
// the official version and its date ("versao;<version>;data;<yyyy-mm-dd>"), the second the table's
// columns (CCLASSTRIB and DINIVIG among them), then one line per row. A version of the file becomes
// a migration of UPDATE OR INSERT ... MATCHING (CCLASSTRIB, DINIVIG) statements: rows are added or
// their official columns refreshed, never deleted (products may use them).

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace produtos {

struct ArquivoClassTrib {
    QString versao;
    QDate data;
    QStringList colunas;
    QVector<QStringList> linhas;
};

// Throws std::invalid_argument naming the line when the file does not read: a column the table
// lacks, a row with another field count, a number or date (yyyy-mm-dd) that does not read.
ArquivoClassTrib LerCSVClassTrib(const QByteArray &csv);

// The statements of one version (each ends with ";").
QStringList ComandosClassTrib(const ArquivoClassTrib &a);
// The whole migration file named `nome` (e.g. 20270101_34_02_cclasstrib_oficial).
QString MigracaoClassTrib(const ArquivoClassTrib &a, const QString &nome);

} // namespace produtos

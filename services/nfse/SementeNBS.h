#pragma once
// The annex that ties each NBS code to its operation indicator (NFSE_NBS_INDOP): the CSV kept in
// services/nfse/dados/nbs_indop.csv (UTF-8, ";", first line "versao;<version>;data;<yyyy-mm-dd>",
// second the column names NBS;INDOP) and the repeatable migration made from it (UPDATE OR INSERT
// matching NBS; nothing is ever deleted, so a row the shop added stays).

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace nfse {

struct ArquivoNbsIndOp {
    QString versao;
    QDate data;
    QList<QPair<QString, QString>> linhas;   // NBS (9 digits), INDOP (6 digits)
};

// Reads the file; throws std::invalid_argument naming the line that does not read.
ArquivoNbsIndOp LerCSVNbsIndOp(const QByteArray &conteudo);
// The statements of the rows, one UPDATE OR INSERT each.
QStringList ComandosNbsIndOp(const ArquivoNbsIndOp &a);
// The whole repeatable migration "R:seed_nfse_nbs_indop" (header, statements, COMMIT).
QString MigracaoNbsIndOp(const ArquivoNbsIndOp &a);

} // namespace nfse

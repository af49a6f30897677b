#pragma once
// Checking what a benchmark wrote against the database on its own: the TOTAL line of a PDF
// (read back with pdftotext) and the rows and totals of an HTML report page (read back with a
// plain parse of the file), each compared with figures an independent query found.

#include "platform/db/Decimal.h"

#include <QList>
#include <QString>

namespace conferencia {

// The PDF's text laid out as printed; empty when pdftotext is missing or fails.
QString textoPdf(const QString &pdf);

// The text from the PDF's last line that begins with "TOTAL" holds every value (written
// "1.234,56"). Prints "conferencia <nome>: ok" or what is missing; true when all were found.
bool totalNoPdf(const QString &nome, const QString &pdf, const QList<db::Decimal> &valores);

// An HTML report page of the project's builder: the data rows of its tables and the cells of
// the TOTAL line of each one.
struct TPaginaHtml {
    int linhas = 0;
    QStringList totais;   // the texts of the TOTAL cells, in order
};
TPaginaHtml lerPaginaHtml(const QString &arquivo);

// The page holds `linhas` data rows and its TOTAL cells hold every value. Prints like totalNoPdf.
bool conferirHtml(const QString &nome, const QString &arquivo, int linhas, const QList<db::Decimal> &valores);

} // namespace conferencia

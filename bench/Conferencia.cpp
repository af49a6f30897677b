/*
 * Compares figures handed in by a benchmark with what ended up in its output file. For a PDF, the
 * text from pdftotext is searched from the last TOTAL band to its end; for an HTML page, the file
 * is scanned for body rows and TOTAL cells. Both checks write the values with toBrazilian(2)
 * before looking for them, and a missing value does not stop the loop, so one run can list several
 * differences.
 */
#include "bench/Conferencia.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace conferencia {

QString textoPdf(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // No start within 10 s, no end within 120 s or a nonzero exit code gives an empty string,
    // which totalNoPdf turns into a failed check.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool totalNoPdf(const QString &nome, const QString &pdf, const QList<db::Decimal> &valores)
{
    const QString texto = textoPdf(pdf);
    if (texto.isEmpty()) {
        std::printf("conferencia %s: sem texto (pdftotext)\n", qPrintable(nome));
        return false;
    }
    // The last TOTAL band: a line whose first word is TOTAL alone (not "TOTAL CURVA A").
    const QStringList linhas = texto.split(QLatin1Char('\n'));
    int k = -1;
    static const QRegularExpression total(QStringLiteral("^\\s*TOTAL(\\s{2,}|\\s*$)"));
    for (int i = 0; i < linhas.size(); ++i)
        if (total.match(linhas[i]).hasMatch())
            k = i;
    if (k < 0) {
        std::printf("conferencia %s: linha TOTAL ausente\n", qPrintable(nome));
        return false;
    }
    // Keeps the lines below the TOTAL line too, so a figure laid out under the word is still
    // found.
    const QString fim = linhas.mid(k).join(QLatin1Char('\n'));
    bool ok = true;
    for (const db::Decimal &v : valores)
        if (!fim.contains(v.toBrazilian(2))) {
            std::printf("conferencia %s: TOTAL sem %s (%s)\n", qPrintable(nome), qPrintable(v.toBrazilian(2)), qPrintable(linhas[k].simplified()));
            ok = false;
        }
    if (ok)
        std::printf("conferencia %s: ok (%s)\n", qPrintable(nome), qPrintable(linhas[k].simplified()));
    return ok;
}

TPaginaHtml lerPaginaHtml(const QString &arquivo)
{
    TPaginaHtml p;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return p;
    const QString h = QString::fromUtf8(f.readAll());
    // Plain searches: a page holds tens of thousands of rows.
    for (qsizetype i = h.indexOf(QLatin1String("<tbody>")); i >= 0; i = h.indexOf(QLatin1String("<tbody>"), i)) {
        // A table body that is never closed ends the scan, and its rows stay uncounted.
        const qsizetype fim = h.indexOf(QLatin1String("</tbody>"), i);
        if (fim < 0)
            break;
        // Rows outside a tbody, such as headings, do not count. The step of 4 is the length of the
        // tag just found; without it the same row would match forever.
        for (qsizetype k = h.indexOf(QLatin1String("<tr>"), i); k >= 0 && k < fim; k = h.indexOf(QLatin1String("<tr>"), k + 4))
            ++p.linhas;
        i = fim;
    }
    static const QRegularExpression celula(QStringLiteral("<td[^>]*data-l=\"TOTAL [^\"]*\"[^>]*>([^<]*)</td>"));
    for (auto m = celula.globalMatch(h); m.hasNext();)
        p.totais << m.next().captured(1);
    return p;
}

bool conferirHtml(const QString &nome, const QString &arquivo, int linhas, const QList<db::Decimal> &valores)
{
    const TPaginaHtml p = lerPaginaHtml(arquivo);
    bool ok = p.linhas == linhas;
    if (!ok)
        std::printf("conferencia %s: %d linhas na página, %d na consulta\n", qPrintable(nome), p.linhas, linhas);
    const QString totais = p.totais.join(QStringLiteral(" | "));
    // Here a value must equal the whole text of one cell, unlike the substring search in
    // totalNoPdf.
    for (const db::Decimal &v : valores)
        if (!p.totais.contains(v.toBrazilian(2))) {
            std::printf("conferencia %s: TOTAL sem %s (%s)\n", qPrintable(nome), qPrintable(v.toBrazilian(2)), qPrintable(totais));
            ok = false;
        }
    if (ok)
        std::printf("conferencia %s: ok (%d linhas; %s)\n", qPrintable(nome), p.linhas, qPrintable(totais));
    return ok;
}

} // namespace conferencia

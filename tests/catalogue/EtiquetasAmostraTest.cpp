// etiquetas_amostra writes every label model to a PDF: each holds the three descriptions and
// prices (pdftotext), and its bars read back (rendered, zbarimg) as EAN-13 for the first product
// and Code 39 for the other two.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Blocks until the program ends or 120 seconds pass, then returns only its standard output. The
// exit code is not looked at: a tool that cannot start yields an empty string, so the failure
// shows up in the caller's text checks.
QString rodar(const QString &programa, const QStringList &args)
{
    QProcess p;
    p.start(programa, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(EtiquetasAmostra, EveryModelCarriesTextAndBarsThatReadBack)
{
    QTemporaryDir dir;
    const QString saida = rodar(QStringLiteral(VAREJO_ETIQUETAS_AMOSTRA), {dir.path()});
    // Trimming drops the final line break, so the count must be the last thing printed. ASSERT
    // stops here, before the loop could run over an incomplete directory.
    ASSERT_TRUE(saida.trimmed().endsWith(QStringLiteral("modelos 20"))) << saida.toStdString();
    const QStringList pdfs = QDir(dir.path()).entryList({QStringLiteral("*.pdf")});
    ASSERT_EQ(pdfs.size(), 20);
    for (const QString &pdf : pdfs) {
        const QString caminho = QDir(dir.path()).filePath(pdf);
        const QString texto = rodar(QStringLiteral("pdftotext"), {caminho, QStringLiteral("-")});
        for (const char *t : {"AMOSTRA UM", "AMOSTRA DOIS", "AMOSTRA TRES", "12,34", "5,60"})
            EXPECT_TRUE(texto.contains(QLatin1String(t))) << pdf.toStdString() << " " << t;
        EXPECT_TRUE(texto.contains(QStringLiteral("1.234,50")) || texto.contains(QStringLiteral("1234,50"))) << pdf.toStdString();
        // pdftoppm appends a page number and .png to this prefix, which is why the pages are
        // collected as pg*.png.
        const QString prefixo = QDir(dir.path()).filePath(QStringLiteral("pg"));
        rodar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-png"), caminho, prefixo});
        QString lidos;
        for (const QString &png : QDir(dir.path()).entryList({QStringLiteral("pg*.png")})) {
            lidos += rodar(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QDir(dir.path()).filePath(png)});
            // The prefix is the same for each PDF, so a page left behind would be read again as
            // part of the next model. The list was taken before the loop, so deleting here does
            // not disturb it.
            QFile::remove(QDir(dir.path()).filePath(png));
        }
        EXPECT_TRUE(lidos.contains(QStringLiteral("EAN-13:7891000100103"))) << pdf.toStdString();
        EXPECT_TRUE(lidos.contains(QStringLiteral("CODE-39:ABC123456789"))) << pdf.toStdString();
        EXPECT_TRUE(lidos.contains(QStringLiteral("CODE-39:78988880001290"))) << pdf.toStdString();
    }
}

} // namespace

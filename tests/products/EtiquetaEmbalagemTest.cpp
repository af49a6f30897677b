// The packaging label: the command's PDF read back (text and bar code), layout names and the
// rewriting of the old dataset-qualified fields.
#include "products/EtiquetaEmbalagem.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using produtos::TEtiquetaEmbalagem;

// Runs a program to its end, at most 60 seconds, and returns its standard output as text. A failed
// start, a timeout or a non-zero exit code fails the test but does not stop it.
QString rodar(const QString &programa, const QStringList &args)
{
    QProcess p;
    p.start(programa, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << programa.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << programa.toStdString() << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Needs pdftotext, pdftoppm and zbarimg to be installed, as the PDF is judged by what other
// programs read from it.
TEST(EtiquetaEmbalagem, CommandPdfHoldsProductCodeAndPriceAndTheBarsReadBack)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("e.pdf"));
    // The price goes in as "149,9" and must be printed with two decimals, as 149,90.
    rodar(QStringLiteral(VAREJO_ETIQUETA_EMBALAGEM), {pdf, QStringLiteral("0012345678"), QStringLiteral("ARROZ TIPO 1 FD 30X1KG"), QStringLiteral("149,9")});
    const QString texto = rodar(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const char *t : {"ARROZ TIPO 1 FD 30X1KG", "0012345678", "Preco: 149,90"})
        EXPECT_TRUE(texto.contains(QLatin1String(t))) << t << "\n" << texto.toStdString();
    // pdftoppm adds the page number to the given prefix, so "e" gives e-1.png.
    rodar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("e"))});
    EXPECT_EQ(rodar(QStringLiteral("zbarimg"), {QStringLiteral("-q"), dir.filePath(QStringLiteral("e-1.png"))}).trimmed(), QStringLiteral("CODE-128:0012345678"));
}

TEST(EtiquetaEmbalagem, LayoutNamesStayInTheFolderAndOldFieldsAreRewritten)
{
    QTemporaryDir dir;
    const QString pasta = TEtiquetaEmbalagem::Pasta(dir.path());
    QStringList velhos;
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(pasta + QStringLiteral("/Antigo.fr3")).open(QIODevice::WriteOnly);
    EXPECT_EQ(TEtiquetaEmbalagem::Layouts(pasta, &velhos), QStringList{pasta + QStringLiteral("/Etiqueta_Padrao.xml")});
    EXPECT_EQ(velhos, QStringList{QStringLiteral("Antigo.fr3")}) << "listed as not readable";
    QString erro;
    // Names that would leave the folder, be hidden, hold a separator or a colon, or be empty give
    // no path and set erro.
    for (const char *nome : {"../fora", "..", ".oculto", "a/b", "a\\b", "c:x", ""}) {
        EXPECT_TRUE(TEtiquetaEmbalagem::NovoLayout(pasta, QLatin1String(nome), erro).isEmpty()) << nome;
        EXPECT_FALSE(erro.isEmpty());
    }
    const QString novo = TEtiquetaEmbalagem::NovoLayout(pasta, QStringLiteral("Gondola 2"), erro);
    EXPECT_EQ(novo, pasta + QStringLiteral("/Gondola 2.xml"));
    {
        // The inner block closes the file, so the text is on disk before NormalizarLayout opens
        // it.
        QFile f(novo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The field names come in plain quotes and in the XML form &quot;, and both must be
        // recognised.
        f.write(R"(<texto>[frxDBEtiquetas."AUXILIAR"] [frxDBEtiquetas.&quot;PRECO&quot;] [frxDBEtiquetas."EMPRESA"]</texto>)");
    }
    EXPECT_EQ(TEtiquetaEmbalagem::NovoLayout(pasta, QStringLiteral("Gondola 2"), erro), novo);
    EXPECT_TRUE(TEtiquetaEmbalagem::NormalizarLayout(novo));
    QFile f(novo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<texto>[AUXILIAR] [PRECO] [EMPRESA]</texto>")) << "an existing layout is never overwritten; fields made plain";
    // The second run finds nothing left to rewrite and says so by returning false.
    EXPECT_FALSE(TEtiquetaEmbalagem::NormalizarLayout(novo));
}

} // namespace

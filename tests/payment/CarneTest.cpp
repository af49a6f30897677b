// The carnê's own layout written to PDF: one 95 x 145 mm page per instalment.
#include "payment/saleorder/Carne.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Carne, UmaPaginaPorParcelaNoTamanhoDoCarne)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("carne.pdf"));
    std::vector<carne::Cupom> cupons;
    // Due dates step by 30 days from 17 December 2026: 16 January, 15 February and 17 March 2027.
    // Decimal(3333, 2) is 33.33.
    for (int i = 1; i <= 3; ++i)
        cupons.push_back({100 + i, QStringLiteral("MARIA DA SILVA"), QDate(2026, 12, 17), QDate(2026, 12, 17).addDays(30 * i),
                          db::Decimal(3333, 2), QStringLiteral("JOAO")});
    ASSERT_TRUE(carne::GerarPdf(arquivo, {QStringLiteral("LOJA BOA VISTA"), QStringLiteral("Pague em dia")}, cupons));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    // The character after "/Page" is part of each pattern, so the "/Type /Pages" node of the page
    // tree is not counted as a page.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 3) << "one page per instalment";
    // 95 x 145 mm in points: 269.3 x 411.0
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 269") || pdf.contains("/MediaBox [ 0 0 269")) << pdf.left(2000).toStdString();
}

// The EFD writer: the lines and counts of a small file (X990, 9900, 9990, 9999), an empty block,
// delimiters and control characters inside a value, Latin-1, the formats, COD_VER by date and a
// failed save that keeps the earlier file.

#include "platform/efd/ArquivoEfd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using efd::TArquivoEfd;

namespace {

QStringList linhas(const QByteArray &b)
{
    QStringList l = QString::fromLatin1(b).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(l.last().isEmpty());   // the last line ends with CR LF too
    l.removeLast();
    return l;
}

TEST(ArquivoEfd, ContagensDeUmArquivoPequeno)
{
    TArquivoEfd a(TArquivoEfd::BlocosIcmsIpi());
    a.Adicionar(QStringLiteral("0000"), {QStringLiteral("020"), QStringLiteral("0")});
    a.Adicionar(QStringLiteral("0150"), {QStringLiteral("1"), QStringLiteral("PADARIA | DO\tZÉ ")});
    a.Adicionar(QStringLiteral("0150"), {QStringLiteral("2"), QStringLiteral("SÃO\r\nJOÃO")});
    a.Adicionar(QStringLiteral("C100"), {QStringLiteral("0")});
    a.Adicionar(QStringLiteral("C170"), {QStringLiteral("1")});
    a.Adicionar(QStringLiteral("C100"), {QStringLiteral("1")});
    EXPECT_THROW(a.Adicionar(QStringLiteral("C990"), {}), efd::EArquivoEfd);
    EXPECT_THROW(a.Adicionar(QStringLiteral("9900"), {}), efd::EArquivoEfd);
    const QByteArray bytes = a.Conteudo();
    EXPECT_TRUE(bytes.contains("|0150|2|S\xC3O  JO\xC3O|\r\n"));   // Latin-1, CR and LF as blanks
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList l = linhas(bytes);
    const QStringList esperado = {
        QStringLiteral("|0000|020|0|"), QStringLiteral("|0001|0|"), QStringLiteral("|0150|1|PADARIA   DO ZÉ|"),
        QStringLiteral("|0150|2|SÃO  JOÃO|"), QStringLiteral("|0990|5|"),
        QStringLiteral("|B001|1|"), QStringLiteral("|B990|2|"),
        QStringLiteral("|C001|0|"), QStringLiteral("|C100|0|"), QStringLiteral("|C170|1|"), QStringLiteral("|C100|1|"), QStringLiteral("|C990|5|"),
        QStringLiteral("|D001|1|"), QStringLiteral("|D990|2|"), QStringLiteral("|E001|1|"), QStringLiteral("|E990|2|"),
        QStringLiteral("|G001|1|"), QStringLiteral("|G990|2|"), QStringLiteral("|H001|1|"), QStringLiteral("|H990|2|"),
        QStringLiteral("|K001|1|"), QStringLiteral("|K990|2|"), QStringLiteral("|1001|1|"), QStringLiteral("|1990|2|"),
        QStringLiteral("|9001|0|"),
    };
    ASSERT_GE(l.size(), esperado.size());
    EXPECT_EQ(l.mid(0, esperado.size()), esperado);
    // 9900: every type in order of appearance, its own count among them.
    QStringList tipos9900;
    for (const QString &s : l)
        if (s.startsWith(QStringLiteral("|9900|")))
            tipos9900 << s;
    EXPECT_EQ(tipos9900.size(), 26);   // 22 types of blocks 0 to 1, 9001, 9900, 9990, 9999
    EXPECT_TRUE(tipos9900.contains(QStringLiteral("|9900|0150|2|")));
    EXPECT_TRUE(tipos9900.contains(QStringLiteral("|9900|C100|2|")));
    EXPECT_TRUE(tipos9900.contains(QStringLiteral("|9900|9900|26|")));
    EXPECT_TRUE(tipos9900.contains(QStringLiteral("|9900|9999|1|")));
    EXPECT_EQ(tipos9900.first(), QStringLiteral("|9900|0000|1|"));
    EXPECT_EQ(l[l.size() - 2], QStringLiteral("|9990|29|"));   // 9001, 26 9900, 9990, 9999
    EXPECT_EQ(l.last(), QStringLiteral("|9999|%1|").arg(l.size()));
}

// Every value is written as Limpo gives it, Latin-1 or not: ends trimmed (controls and NBSP
// included), "|" and controls inside turned into blanks, NBSP inside kept.
TEST(ArquivoEfd, ValoresComoLimpoOsDa)
{
    const QStringList valores{QString::fromUtf8("\u00A0 A|B\tC\u0085 "), QString::fromUtf8("\x01S\u00C3O\x7F"), QString::fromUtf8("a\u00A0b"),
                              QString::fromUtf8("\u2003Ω|x\u2003"), QString(), QStringLiteral("   ")};
    TArquivoEfd a(TArquivoEfd::BlocosIcmsIpi());
    a.Adicionar(QStringLiteral("0150"), valores);
    QByteArray esperado = "|0150";
    for (const QString &v : valores)
        esperado += '|' + TArquivoEfd::Limpo(v).toLatin1();
    esperado += "|\r\n";
    EXPECT_TRUE(a.Conteudo().contains(esperado)) << a.Conteudo().constData();
    EXPECT_TRUE(a.Conteudo().contains(QByteArray("|0150|A B C|S\xC3O|a\xA0" "b|? x|||\r\n"))) << a.Conteudo().constData();
}

TEST(ArquivoEfd, FormatosECodVer)
{
    EXPECT_EQ(TArquivoEfd::Valor(db::Decimal::fromString(QStringLiteral("1234.5"))), QStringLiteral("1234,50"));
    EXPECT_EQ(TArquivoEfd::Valor(db::Decimal::fromString(QStringLiteral("-0.005"))), QStringLiteral("-0,01"));
    EXPECT_EQ(TArquivoEfd::Valor(db::Decimal::fromString(QStringLiteral("2.5")), 3), QStringLiteral("2,500"));
    EXPECT_EQ(TArquivoEfd::Data(QDate(2026, 11, 3)), QStringLiteral("03112026"));
    EXPECT_TRUE(TArquivoEfd::Data(QDate()).isEmpty());
    struct Caso { QDate d; const char *v; };
    const Caso casos[] = {{QDate(2008, 1, 1), "001"}, {QDate(2011, 5, 1), "004"}, {QDate(2012, 6, 1), "005"},
                          {QDate(2012, 7, 1), "006"}, {QDate(2013, 1, 1), "007"}, {QDate(2024, 2, 1), "018"},
                          {QDate(2026, 11, 1), "020"}};
    for (const Caso &c : casos)
        EXPECT_EQ(TArquivoEfd::CodVer(c.d), QString::fromLatin1(c.v)) << qPrintable(c.d.toString());
}

TEST(ArquivoEfd, GravacaoSubstituiOuPreservaOAnterior)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TArquivoEfd a(TArquivoEfd::BlocosContribuicoes());
    a.Pasta = dir.path();
    a.Arquivo = QStringLiteral("11222333000181_SPC_112026.txt");
    a.Adicionar(QStringLiteral("0000"), {QStringLiteral("006")});
    a.SaveFileTXT();
    EXPECT_TRUE(a.Vazio());   // emptied after the save
    QFile f(QDir(dir.path()).filePath(a.Arquivo));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray antes = f.readAll();
    f.close();
    EXPECT_TRUE(antes.startsWith("|0000|006|\r\n|0001|0|\r\n|0990|3|\r\n|A001|1|\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);   // no temporary left

    // A folder that cannot be written: refused, the registers emptied all the same.
    a.Adicionar(QStringLiteral("0000"), {QStringLiteral("007")});
    a.Pasta = QDir(dir.path()).filePath(QStringLiteral("nao-existe"));
    EXPECT_THROW(a.SaveFileTXT(), efd::EArquivoEfd);
    EXPECT_TRUE(a.Vazio());

    // A save that fails beside an earlier file (its temporary name is one the system refuses):
    // the earlier file stays as it was and no half file is left.
    const QString longo = QString(248, QLatin1Char('x')) + QStringLiteral(".txt");
    QFile velho(QDir(dir.path()).filePath(longo));
    ASSERT_TRUE(velho.open(QIODevice::WriteOnly));
    velho.write(antes);
    velho.close();
    a.Pasta = dir.path();
    a.Arquivo = longo;
    a.Adicionar(QStringLiteral("0000"), {QStringLiteral("007")});
    EXPECT_THROW(a.SaveFileTXT(), efd::EArquivoEfd);
    ASSERT_TRUE(velho.open(QIODevice::ReadOnly));
    EXPECT_EQ(velho.readAll(), antes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

} // namespace

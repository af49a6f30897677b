// The official IBS/CBS classification file turned into migration statements, run on a migrated database.
#include "Apoio.h"
#include "products/ClassTribOficial.h"
#include "products/ClassificacaoTributaria.h"

#include <QFile>
#include <stdexcept>

namespace {

using BancoClassTrib = BancoProdutos;

// Reads two versions in turn and runs the statements made from each. A row is identified by code
// plus DINIVIG, so the same code may stand several times with different start dates.
TEST_F(BancoClassTrib, AVersionAddsOrRefreshesRowsByCodeAndValidityAndNeverDeletes)
{
    // Removes the rows the migrations put there, so that the exact count and order below depend on
    // v1 and v2 alone.
    c->execute(QStringLiteral("DELETE FROM CCLASSTRIB_OFICIAL"));
    c->commit();
    // Covers the quoting rules: a semicolon inside quotes, doubled quotes, and an apostrophe that
    // has to survive being placed in an SQL statement. The last row has no start date, which is a
    // valid key as well.
    const QByteArray v1 = "versao;1.00;data;2026-01-15\n"
                          "CCLASSTRIB;DINIVIG;NOME_CCLASSTRIB;PREDIBS;IND_NFCE;LINK\n"
                          "000001;2026-01-01;\"Tributação; integral\";0;1;\n"
                          "000001;2027-01-01;\"Nome com \"\"aspas\"\" e 'apóstrofo'\";0;1;https://exemplo.gov.br/a\n"
                          "200001;;Redução;60.5;;\n";
    for (const QString &s : produtos::ComandosClassTrib(produtos::LerCSVClassTrib(v1)))
        c->execute(s);
    c->commit();
    // Starts with a UTF-8 byte order mark, ends its lines in CRLF and brings fewer columns than
    // v1. The mark must be dropped, or the first field would not read as "versao".
    const QByteArray v2 = "\xEF\xBB\xBFversao;1.10;data;2026-06-01\r\n"
                          "CCLASSTRIB;DINIVIG;NOME_CCLASSTRIB;PREDIBS\r\n"
                          "000001;2026-01-01;Novo nome;\r\n"
                          "410001;2026-01-01;Outra;100\r\n";
    const auto a2 = produtos::LerCSVClassTrib(v2);
    EXPECT_EQ(a2.versao, QStringLiteral("1.10"));
    for (const QString &s : produtos::ComandosClassTrib(a2))
        c->execute(s);
    c->commit();

    produtos::TTabelaClassTrib t(*c);
    const auto linhas = t.Listar();
    // Three rows from v1 plus 410001 make 4. The 2026 row of 000001 is updated in place, while its
    // 2027 row and 200001 stay although v2 does not mention them.
    ASSERT_EQ(linhas.size(), 4);
    const int nome = int(produtos::TTabelaClassTrib::Colunas().indexOf(QStringLiteral("NOME_CCLASSTRIB")));
    const int predibs = int(produtos::TTabelaClassTrib::Colunas().indexOf(QStringLiteral("PREDIBS")));
    QStringList nomes;
    for (const auto &l : linhas)
        nomes << l[0].toString() + QLatin1Char('=') + l[nome].toString();
    // The order is part of the check: by code, then by start date, so the 2026 row of 000001 comes
    // before the 2027 one.
    EXPECT_EQ(nomes, (QStringList{QStringLiteral("000001=Novo nome"), QStringLiteral("000001=Nome com \"aspas\" e 'apóstrofo'"),
                                  QStringLiteral("200001=Redução"), QStringLiteral("410001=Outra")}));
    EXPECT_TRUE(linhas[0][predibs].isNull()) << "an empty field of a new version clears the official column";
    // v2 has no row for 200001, so its 60.5 from v1 remains, read back with two decimals.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT PREDIBS FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB = '200001'")).toString(),
              QStringLiteral("60.50"));
    t.Desfazer();
    c->execute(QStringLiteral("DELETE FROM CCLASSTRIB_OFICIAL"));
    c->commit();
}

TEST(ArquivoClassTrib, RefusesWhatDoesNotReadNamingTheLine)
{
    const QByteArray cab = "versao;1.00;data;2026-01-15\nCCLASSTRIB;DINIVIG;PREDIBS;IND_NFE\n";
    struct Caso {
        QByteArray arquivo;
        const char *trecho;
    };
    const Caso casos[] = {
        {"CCLASSTRIB;DINIVIG\n000001;\n", "linha 1"},
        {"versao;1.00;data;2026-01-15\nCCLASSTRIB;NADA\n", "coluna desconhecida"},
        {"versao;1.00;data;2026-01-15\nNOME_CCLASSTRIB\n", "faltam as colunas"},
        {cab + "000001;2026-01-01;1\n", "linha 3: 3 campos"},
        {cab + "000001;2026-01-01;1,5;1\n", "PREDIBS"},
        {cab + "000001;01/01/2026;1;1\n", "DINIVIG"},
        {cab + "000001;;1;sim\n", "IND_NFE"},
        {cab + "\n000001;;1;1\n;;1;1\n", "linha 5: CCLASSTRIB vazio"},
        {"versao;;data;\nCCLASSTRIB;DINIVIG\n000001;\n", "versão ou data"},
        {cab + "\"000001;;1;1\n", "aspas"},
    };
    for (const Caso &c : casos) {
        // A call that returns normally is reported as a failure, and the loop goes on to the next
        // case.
        try {
            produtos::LerCSVClassTrib(c.arquivo);
            ADD_FAILURE() << c.arquivo.constData();
        } catch (const std::invalid_argument &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.trecho))) << e.what();
        }
    }
}

// The shipped file reads; every row it holds is in a new database (the migrations made from it).
TEST_F(BancoClassTrib, TheShippedFileIsInTheMigratedDatabase)
{
    QFile f(QStringLiteral(VAREJO_CCLASSTRIB_CSV));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto a = produtos::LerCSVClassTrib(f.readAll());
    // The column count is pinned, so a shipped file with more or fewer columns needs this number
    // changed too.
    EXPECT_EQ(a.colunas.size(), 43);
    // Uses a database of its own, because the test above leaves the table empty in the one it
    // works on.
    teste::Banco novo = teste::BancoMigrado(QStringLiteral("produtos_classtrib"));
    auto cn = novo.conectar();
    EXPECT_EQ(cn->scalar(QStringLiteral("SELECT COUNT(*) FROM CCLASSTRIB_OFICIAL")).toInt(), a.linhas.size());
    const int dinivig = int(a.colunas.indexOf(QStringLiteral("DINIVIG")));
    // Equal totals plus exactly one match per line mean the table holds the file's rows and no
    // others. IS NOT DISTINCT FROM is needed because "=" never matches NULL, and an empty DINIVIG
    // is bound as NULL.
    for (const QStringList &l : a.linhas)
        EXPECT_EQ(cn->scalar(QStringLiteral("SELECT COUNT(*) FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB = :C AND DINIVIG IS NOT DISTINCT FROM :D"),
                             {{QStringLiteral("C"), l[0]}, {QStringLiteral("D"), l[dinivig].isEmpty() ? QVariant() : QVariant(QDate::fromString(l[dinivig], Qt::ISODate))}})
                      .toInt(),
                  1)
            << l[0].toStdString();
}

} // namespace

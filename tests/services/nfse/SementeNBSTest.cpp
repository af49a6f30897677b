// The NBS annex: its file read, the repeatable migration made from it, run on a migrated database
// (applied, run again when its text changes, rows not in the file kept), and the migration kept in
// the repository made from the file kept beside it.
#include "core/maintenance/Migracoes.h"
#include "services/nfse/SementeNBS.h"
#include "tests/support/BancoTeste.h"
#include "base/log/Log.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A file that does not open records a failure but does not stop the test; the caller then gets an
// empty array. Without text mode the line endings arrive unchanged, which the exact comparison of
// the migration needs.
QByteArray lerArquivo(const char *caminho)
{
    QFile f(QString::fromUtf8(caminho));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho;
    return f.readAll();
}

// The program's script with the seed's text replaced by `seed`.
QByteArray scriptCom(const QString &seed)
{
    const QString fonte = QString::fromUtf8(RecursoMigracoes());
    const qsizetype ini = fonte.indexOf(QStringLiteral("--#MIGRACAO R:seed_nfse_nbs_indop"));
    EXPECT_GE(ini, 0);
    qsizetype fim = fonte.indexOf(QStringLiteral("\n--#MIGRACAO"), ini + 1);
    // Without a later header the seed runs to the end of the script. Otherwise the line break
    // before the next header is dropped with the old section, so `seed` has to end in a line break
    // of its own or that header would not start a line.
    fim = fim < 0 ? fonte.size() : fim + 1;
    return (fonte.left(ini) + seed + fonte.mid(fim)).toUtf8();
}

TEST(SementeNBS, ArquivoLidoERecusas)
{
    // The input carries a byte order mark, CRLF endings, a blank line and padded fields, and all
    // of these are tolerated: two rows remain, with their values trimmed.
    const auto a = nfse::LerCSVNbsIndOp("\xEF\xBB\xBFversao;1.00;data;2026-10-01\r\nNBS;INDOP\r\n101011100;030101\r\n\r\n 118012000 ; 100301 \r\n");
    EXPECT_EQ(a.versao, QStringLiteral("1.00"));
    EXPECT_EQ(a.data, QDate(2026, 10, 1));
    ASSERT_EQ(a.linhas.size(), 2);
    EXPECT_EQ(a.linhas[1].first, QStringLiteral("118012000"));
    EXPECT_EQ(a.linhas[1].second, QStringLiteral("100301"));
    // A header with no version or date is accepted as long as no rows follow; the last case below
    // adds one row to the same header and is refused.
    EXPECT_TRUE(nfse::LerCSVNbsIndOp("versao;;data;\nNBS;INDOP\n").linhas.isEmpty());

    const QByteArray cab = "versao;1.00;data;2026-10-01\nNBS;INDOP\n";
    // Each fragment must occur in the error text, so the message has to say where the file is
    // wrong. The values end up in the text of a migration, which is why anything but the expected
    // digits is refused while reading.
    const std::pair<QByteArray, const char *> casos[] = {
        {"NBS;INDOP\n", "linha 1"},
        {"versao;1.00;data;2026-10-01\nNBS;OUTRA\n", "linha 2"},
        {cab + "10101110;030101\n", "linha 3: NBS"},
        {cab + "101011100;03010A\n", "INDOP"},
        {cab + "101011100;030101;x\n", "3 campos"},
        {cab + "101011100');DELETE FROM X;--;030101\n", "linha 3"},
        {cab + "101011100;030101\n101011100;050101\n", "linha 4: NBS 101011100 repetido"},
        {"versao;;data;\nNBS;INDOP\n101011100;030101\n", "versão ou data"},
    };
    for (const auto &[arquivo, trecho] : casos) {
        try {
            nfse::LerCSVNbsIndOp(arquivo);
            ADD_FAILURE() << arquivo.constData();
        } catch (const std::invalid_argument &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(trecho))) << e.what();
        }
    }
}

TEST(SementeNBS, MigracaoDoRepositorioFeitaDoArquivo)
{
    // The migration is generated again and compared in full with the stored one, so a change to
    // the CSV file needs the migration file regenerated too.
    const QString feita = nfse::MigracaoNbsIndOp(nfse::LerCSVNbsIndOp(lerArquivo(VAREJO_NBS_CSV)));
    EXPECT_EQ(QString::fromUtf8(lerArquivo(VAREJO_NBS_MIGRACAO)), feita)
        << "run nbs_indop_migracao services/nfse/dados/nbs_indop.csv on the migration file";
    // The script built into the program may have CRLF endings, so they are normalised first; it
    // holds other migrations as well, hence a search and not an equality.
    EXPECT_TRUE(QString::fromUtf8(RecursoMigracoes()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).contains(feita));
}

TEST(SementeNBS, AplicadaDeNovoQuandoOTextoMudaSemApagarNada)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("nfse_nbs"));
    TLog::DefinirPastaPrograma(pasta);
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("nfse_nbs"));
    auto c = banco.conectar();
    // A row the shop keeps that no file names.
    c->execute(QStringLiteral("INSERT INTO NFSE_NBS_INDOP (NBS, INDOP) VALUES ('999999999', '050101')"));
    c->commit();
    // Each call builds a new engine, as a fresh start of the program would, so what it knows of
    // earlier runs comes from the database.
    auto roda = [&](const QByteArray &fonte) {
        TParametrosMotor p;
        p.Fonte = fonte;
        p.NomeComputador = QStringLiteral("PC1");
        p.VersaoExe = QStringLiteral("20270104_1200");
        TMotorMigracoes m(*c, p);
        m.Executar();
        EXPECT_EQ(m.Erros(), 0) << m.Log().join(u'\n').toStdString();
        c->commit();
    };
    auto indop = [&](const char *nbs) { return c->scalar(QStringLiteral("SELECT INDOP FROM NFSE_NBS_INDOP WHERE NBS = :N"), {{"N", QString::fromLatin1(nbs)}}).toString(); };
    auto tentativas = [&] { return c->scalar(QStringLiteral("SELECT TENTATIVAS FROM SCHEMA_MIGRACAO WHERE ID = 'seed_nfse_nbs_indop'")).toInt(); };
    // The migrated database may already have run its own seed, so later counts are compared with
    // this one.
    const int antes = tentativas();

    roda(scriptCom(nfse::MigracaoNbsIndOp(nfse::LerCSVNbsIndOp("versao;1.00;data;2026-10-01\nNBS;INDOP\n101011100;030101\n118012000;100301\n"))));
    EXPECT_EQ(indop("101011100"), QStringLiteral("030101"));
    EXPECT_EQ(indop("118012000"), QStringLiteral("100301"));
    EXPECT_EQ(tentativas(), antes + 1);

    // The same text: nothing runs.
    roda(scriptCom(nfse::MigracaoNbsIndOp(nfse::LerCSVNbsIndOp("versao;1.00;data;2026-10-01\nNBS;INDOP\n101011100;030101\n118012000;100301\n"))));
    EXPECT_EQ(tentativas(), antes + 1);

    // A new version changes one row and drops another from the file: the dropped one stays.
    roda(scriptCom(nfse::MigracaoNbsIndOp(nfse::LerCSVNbsIndOp("versao;1.01;data;2026-11-01\nNBS;INDOP\n101011100;050101\n"))));
    EXPECT_EQ(tentativas(), antes + 2);
    EXPECT_EQ(indop("101011100"), QStringLiteral("050101"));
    EXPECT_EQ(indop("118012000"), QStringLiteral("100301"));
    EXPECT_EQ(indop("999999999"), QStringLiteral("050101"));
    // The three rows are the updated one, the one dropped from the file and the shop's own. The
    // total also requires that the repository's seed has put in no row under another NBS.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM NFSE_NBS_INDOP")).toInt(), 3);
}

} // namespace

// The migration engine: script parsing, checksums, ledger, retries, repeatable migrations,
// the lock between computers, the state report and the progress window.

#include "core/maintenance/ManutencaoBanco.h"
#include "core/maintenance/ui/FrmExecute.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

namespace {

// Ends each line with a line feed, the last one included. Scripts can therefore be joined with +,
// and the header that opens the second one still starts on a line of its own.
QString Junta(std::initializer_list<const char *> linhas)
{
    QString s;
    for (const char *l : linhas)
        s += QString::fromUtf8(l) + QLatin1Char('\n');
    return s;
}

// Counts the lines that contain the text, not the occurrences: a line holding it twice adds 1. The
// comparison is case-sensitive.
int Contagem(const QStringList &log, const QString &trecho)
{
    int n = 0;
    for (const QString &l : log)
        n += l.contains(trecho);
    return n;
}

// Parsing needs no database: the engine reads the text and splits it.
struct Analise {
    db::Connection c; // never opened
    // Declared after the connection it was built on, so it is destroyed before it.
    std::unique_ptr<TMotorMigracoes> m;
    QStringList mensagensObservador;
    explicit Analise(const QString &script)
    {
        TParametrosMotor p;
        p.Fonte = script.toUtf8();
        // The callback keeps the address of this object, so an Analise must stay where it was
        // constructed.
        p.Observador.OnMigMensagem = [this](const QString &t, const QString &x) { mensagensObservador << t + ':' + x; };
        m = std::make_unique<TMotorMigracoes>(c, p);
        // The first steps of a run, called by hand and in this order: the text is loaded, then
        // split into migrations. Executar() is not called, which is why a closed connection is
        // enough.
        m->CarregaFonteMigracoes();
        m->ParseMigracoes();
    }
    const std::vector<TMigracao> &mig() const { return m->Migracoes(); }
};

// A fresh embedded database and a program folder for the log files.
class MigracoesBanco : public ::testing::Test {
protected:
    // The log folder is set before any engine exists, since a run with errors or warnings writes
    // its log file under it.
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("mig"));
        TLog::DefinirPastaPrograma(pasta);
        banco.emplace(teste::BancoVazio(QStringLiteral("mig")));
        c = banco->conectar();
    }
    void TearDown() override
    {
        // The connection goes first; the database object is a member and outlives this method, to
        // be destroyed with the fixture.
        c.reset();
        QDir(pasta).removeRecursively();
    }

    // Settings of one imaginary computer. The name and the version are not decoration: together
    // they form the owner text left in the lock row, and the version is also written to each
    // ledger row.
    TParametrosMotor Params(const QString &script, const QString &pc = QStringLiteral("PC1"))
    {
        TParametrosMotor p;
        p.Fonte = script.toUtf8();
        p.NomeComputador = pc;
        p.VersaoExe = QStringLiteral("20261217_1200");
        return p;
    }
    // Runs the whole engine on the fixture's connection and hands it back finished, for its log
    // and counters to be read. The script argument wins over the Fonte of base; the other settings
    // of base, callbacks included, are kept.
    std::unique_ptr<TMotorMigracoes> Roda(const QString &script, TParametrosMotor *base = nullptr)
    {
        TParametrosMotor p = base ? *base : Params(script);
        p.Fonte = script.toUtf8();
        auto m = std::make_unique<TMotorMigracoes>(*c, p);
        m->Executar();
        return m;
    }
    // Reads one column of one ledger row. The commit makes the SELECT start in a new transaction.
    // A column name cannot be a bound parameter, so it is pasted into the text, while the ID is
    // bound. A missing row and a NULL column both come back as null, and the stop test relies on
    // the first.
    QVariant Livro(const QString &id, const QString &coluna)
    {
        c->commit();
        return c->scalar(QStringLiteral("SELECT %1 FROM SCHEMA_MIGRACAO WHERE ID = :ID").arg(coluna), {{QStringLiteral("ID"), id}});
    }
    // Looks in the system catalogue, so the name must be given in upper case, as Firebird stores
    // unquoted names. The commit first lets the check see tables created by other connections as
    // well.
    bool Existe(const QString &tabela)
    {
        c->commit();
        return !c->scalar(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N"),
                          {{QStringLiteral("N"), tabela}})
                    .isNull();
    }

    QString pasta;
    std::optional<teste::Banco> banco;
    std::unique_ptr<db::Connection> c;
};

// Four migrations in both styles. The lines before the first header fall into two blocks, split by
// COMMIT; the headers then open a unique migration and a repeatable one. The repeatable one can
// run again at will: it checks before creating UNIDADE and empties it before filling it.
const QString kScriptBase = Junta({
    "CREATE TABLE LEGADO (A INTEGER);",
    "COMMIT;",
    "INSERT INTO LEGADO (A) VALUES (1);",
    "COMMIT WORK;",
    "--#MIGRACAO 20261217_01_produto | Cria PRODUTO",
    "CREATE TABLE PRODUTO (ID INTEGER NOT NULL, NOME VARCHAR(40));",
    "COMMIT;",
    "INSERT INTO PRODUTO (ID, NOME) VALUES (1, 'um');",
    "--#MIGRACAO R:seed_unidade | Unidades",
    "SET TERM ^ ;",
    "EXECUTE BLOCK AS",
    "BEGIN",
    "  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'UNIDADE')) THEN",
    "    EXECUTE STATEMENT 'CREATE TABLE UNIDADE (SIGLA VARCHAR(6))';",
    "END^",
    "SET TERM ; ^",
    "COMMIT;",
    "DELETE FROM UNIDADE;",
    "INSERT INTO UNIDADE (SIGLA) VALUES ('UN');",
});

} // namespace

// ---------------------------------------------------------------------------------------
// Parsing

TEST(MigracoesParse, OlderZoneBlocksAndHeaderMigrations)
{
    Analise a(kScriptBase);
    const auto &m = a.mig();
    ASSERT_EQ(m.size(), 4u);
    // Older zone: one migration per COMMIT-separated block, automatic ID and description.
    EXPECT_EQ(m[0].ID, QStringLiteral("auto_") + m[0].Checksum);
    EXPECT_FALSE(m[0].Explicita);
    // With no header to give a description, it is worked out from the SQL of the block, by the
    // rules tested in DescreveBloco.
    EXPECT_EQ(m[0].Descricao, QStringLiteral("Criando tabela LEGADO"));
    EXPECT_EQ(m[1].Descricao, QStringLiteral("Inserindo em LEGADO"));
    EXPECT_EQ(m[1].Corpo, QStringList{QStringLiteral("INSERT INTO LEGADO (A) VALUES (1);")});
    // Newer zone: the header gives ID and description; COMMIT lines stay in the text.
    EXPECT_EQ(m[2].ID, QStringLiteral("20261217_01_produto"));
    EXPECT_EQ(m[2].Descricao, QStringLiteral("Cria PRODUTO"));
    EXPECT_EQ(m[2].Tipo, QLatin1Char('U'));
    EXPECT_TRUE(m[2].Explicita);
    // CREATE, COMMIT and INSERT; the header line is not part of the body, so changing a
    // description leaves the checksum alone.
    EXPECT_EQ(m[2].Corpo.size(), 3);
    EXPECT_EQ(m[2].Corpo.at(1), QStringLiteral("COMMIT;"));
    // "R:" makes it repeatable and leaves the ID.
    EXPECT_EQ(m[3].ID, QStringLiteral("seed_unidade"));
    EXPECT_EQ(m[3].Tipo, QLatin1Char('R'));
    // An MD5 written in hexadecimal, which also fits the VARCHAR(32) of the ledger.
    EXPECT_EQ(m[3].Checksum.size(), 32);
    EXPECT_EQ(a.m->Avisos(), 0);
}

TEST(MigracoesParse, HeaderMarkerAnyCaseAndBomCrlf)
{
    QByteArray fonte("\xEF\xBB\xBF");
    // One source with everything a hand-edited file may bring: a byte order mark, CRLF ends,
    // blanks before the marker, marker and "r:" in lower case, and blanks around the description.
    // The case of the ID itself must survive.
    fonte += "  --#migracao r:Semente_X|  Sementes  \r\nINSERT INTO X VALUES (1);\r\n--#MIGRACAO sem_descricao\r\nSELECT 1 FROM RDB$DATABASE;\r\n";
    db::Connection c;
    TParametrosMotor p;
    p.Fonte = fonte;
    TMotorMigracoes m(c, p);
    m.CarregaFonteMigracoes();
    m.ParseMigracoes();
    ASSERT_EQ(m.Migracoes().size(), 2u);
    EXPECT_EQ(m.Migracoes()[0].ID, QStringLiteral("Semente_X"));
    EXPECT_EQ(m.Migracoes()[0].Tipo, QLatin1Char('R'));
    EXPECT_EQ(m.Migracoes()[0].Descricao, QStringLiteral("Sementes"));
    // The body has no carriage return left, so the same script saved with LF ends gives the same
    // checksum.
    EXPECT_EQ(m.Migracoes()[0].Corpo, QStringList{QStringLiteral("INSERT INTO X VALUES (1);")});
    EXPECT_EQ(m.Migracoes()[1].ID, QStringLiteral("sem_descricao"));
    // A header without the "|" is complete: the description stays empty and is not replaced by an
    // automatic one.
    EXPECT_TRUE(m.Migracoes()[1].Descricao.isEmpty());
}

TEST(MigracoesParse, HeaderWithoutIdGetsAutomaticIdAndWarningWithLineNumber)
{
    Analise a(Junta({"--#MIGRACAO a1 | A", "SELECT 1 FROM RDB$DATABASE;", "--#MIGRACAO  | sem id",
                     "UPDATE VENDAS_MASTER SET X = 1;", "COMMIT;", "UPDATE Y SET Z = 2;"}));
    const auto &m = a.mig();
    ASSERT_EQ(m.size(), 2u);
    // The header has only blanks where the ID should be, so the block is named by its checksum, as
    // blocks of the older zone are.
    EXPECT_EQ(m[1].ID, QStringLiteral("auto_") + m[1].Checksum);
    EXPECT_FALSE(m[1].Explicita);
    // The text after the "|" is dropped along with the header, and the description comes from the
    // first statement. VENDAS_MASTER is one of the tables that get the note about taking long.
    EXPECT_EQ(m[1].Descricao, QStringLiteral("Atualizando VENDAS_MASTER (pode demorar)"));
    // After a header the COMMIT stays inside the block.
    EXPECT_EQ(m[1].Corpo.size(), 3);
    EXPECT_EQ(a.m->Avisos(), 1);
    EXPECT_EQ(Contagem(a.m->Log(), QStringLiteral("AVISO - Cabecalho de migracao sem ID na linha 3 - bloco tratado como legado")), 1);
    EXPECT_TRUE(a.mensagensObservador.isEmpty()); // log only
}

TEST(MigracoesParse, DuplicateIdsGetSuffixesAndWarnings)
{
    Analise a(Junta({"INSERT INTO T VALUES (1);", "COMMIT;", "INSERT INTO T VALUES (1);", "COMMIT;",
                     "--#MIGRACAO x | primeira", "SELECT 1 FROM RDB$DATABASE;", "--#MIGRACAO x | segunda",
                     "SELECT 2 FROM RDB$DATABASE;", "--#MIGRACAO x | terceira", "SELECT 3 FROM RDB$DATABASE;"}));
    const auto &m = a.mig();
    ASSERT_EQ(m.size(), 5u);
    // Equal text gives an equal checksum and so an equal automatic ID. The ID is the primary key
    // of the ledger, so the second block needs the suffix to have a row of its own.
    EXPECT_EQ(m[1].ID, m[0].ID + QStringLiteral("_2"));
    EXPECT_EQ(m[2].ID, QStringLiteral("x"));
    EXPECT_EQ(m[3].ID, QStringLiteral("x_2"));
    EXPECT_EQ(m[3].Descricao, QStringLiteral("segunda"));
    EXPECT_EQ(m[4].ID, QStringLiteral("x_3"));
    // One for the repeated block of the older zone and one for each of the two extra uses of x.
    EXPECT_EQ(a.m->Avisos(), 3);
    EXPECT_EQ(Contagem(a.m->Log(), QStringLiteral("ID de migracao REPETIDO: x (registrado como x_2) - IDs explicitos devem ser unicos")), 1);
    // Blocks of the older zone have no ID chosen by a person, so the warning names them by their
    // description instead.
    EXPECT_EQ(Contagem(a.m->Log(), QStringLiteral("Bloco duplicado na fonte de migracoes (Inserindo em T) - registrado como ") + m[1].ID), 1);
    EXPECT_TRUE(a.mensagensObservador.isEmpty());
}

TEST(MigracoesParse, CommentsBlankBlocksAndOlderZoneCommit)
{
    // The blocks before m1 are closed by COMMIT lines; the last of these is "commit", in lower
    // case and without a semicolon, which must count as well.
    Analise a(Junta({"/* comentario", "COMMIT;", "ainda comentario */", "INSERT INTO A VALUES (1);", "COMMIT;", "", "   ",
                     "COMMIT;", "COMMITTED_COL = 1;", "commit", "--#MIGRACAO m1 | um", "/*",
                     "--#MIGRACAO falso | dentro do comentario", "*/ SELECT 1 FROM RDB$DATABASE;", "/* a */ /* b",
                     "--#MIGRACAO falso2", "*/", "--#MIGRACAO m2", "", "--#MIGRACAO m3", "SELECT 3 FROM RDB$DATABASE;"}));
    const auto &m = a.mig();
    // Three blocks of the older zone, then m1 and m3.
    ASSERT_EQ(m.size(), 5u);
    // A COMMIT line of the older zone closes a block even inside a comment.
    EXPECT_EQ(m[0].Corpo, QStringList{QStringLiteral("/* comentario")});
    EXPECT_EQ(m[1].Corpo, (QStringList{QStringLiteral("ainda comentario */"), QStringLiteral("INSERT INTO A VALUES (1);")}));
    // "COMMITTED_COL" is not a COMMIT line; the blank block between two COMMITs is dropped.
    EXPECT_EQ(m[2].Corpo, QStringList{QStringLiteral("COMMITTED_COL = 1;")});
    // Header lines inside /* */ are ordinary lines of the current migration.
    EXPECT_EQ(m[3].ID, QStringLiteral("m1"));
    EXPECT_EQ(m[3].Corpo.size(), 6);
    EXPECT_TRUE(m[3].Corpo.contains(QStringLiteral("--#MIGRACAO falso | dentro do comentario")));
    EXPECT_TRUE(m[3].Corpo.contains(QStringLiteral("--#MIGRACAO falso2")));
    // A header with only blank lines makes no migration.
    EXPECT_EQ(m[4].ID, QStringLiteral("m3"));
}

TEST(MigracoesParse, CommentOpenersInsideLineCommentsAndQuotesHideNoHeader)
{
    // Each case: the script and the IDs it must give. "/*" opens a comment only where the
    // engine would read one; a header inside quoted text or a real comment is no header.
    struct Caso {
        const char *nome;
        QString script;
        QStringList ids;
    };
    // The cases pull both ways. In the first six, m2 would be lost if an opener or a quote were
    // taken at face value; in the last two, a line that looks like a header must stay in the body
    // of m1. The apostrophe in "don't" checks the reverse mix: inside a comment a quote opens
    // nothing.
    const Caso casos[] = {
        {"/* in a -- comment",
         Junta({"--#MIGRACAO m1", "-- veja /* o manual", "CREATE TABLE A (X INTEGER);", "--#MIGRACAO m2",
                "CREATE TABLE B (X INTEGER);"}),
         {"m1", "m2"}},
        {"/* after code in a -- comment",
         Junta({"--#MIGRACAO m1", "UPDATE A SET X = 1; -- antes era /* 0", "--#MIGRACAO m2", "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
        {"/* in a quoted string",
         Junta({"--#MIGRACAO m1", "UPDATE CONFIG SET SITE = 'http://exemplo/*';", "--#MIGRACAO m2",
                "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
        {"/* in a double-quoted name",
         Junta({"--#MIGRACAO m1", "CREATE TABLE \"A/*B\" (X INTEGER);", "--#MIGRACAO m2", "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
        {"quote inside a block comment",
         Junta({"--#MIGRACAO m1", "/* don't */", "--#MIGRACAO m2", "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
        {"doubled quote and */ in a string",
         Junta({"--#MIGRACAO m1", "/* x */ UPDATE T SET S = 'it''s */ ok';", "--#MIGRACAO m2", "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
        {"header inside a string over lines",
         Junta({"--#MIGRACAO m1", "INSERT INTO T (S) VALUES ('linha 1", "--#MIGRACAO nao_e", "linha 3');", "--#MIGRACAO m2",
                "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
        {"header inside a block comment",
         Junta({"--#MIGRACAO m1", "/* -- nada aqui", "--#MIGRACAO nao_e", "*/", "--#MIGRACAO m2", "SELECT 1 FROM RDB$DATABASE;"}),
         {"m1", "m2"}},
    };
    for (const Caso &c : casos) {
        Analise a(c.script);
        QStringList ids;
        for (const TMigracao &m : a.mig())
            ids << m.ID;
        // Compares the whole list, so both a lost header and an invented one show. It does not
        // stop the loop, and the name says which case failed.
        EXPECT_EQ(ids, c.ids) << c.nome;
    }
}

TEST(MigracoesParse, StatementsDoNotEndInsideCommentsOrQuotes)
{
    const QStringList linhas{QStringLiteral("/* observacao: isto;"),
                             QStringLiteral("   aquilo */"),
                             QStringLiteral("UPDATE A SET X = 1;"),
                             QStringLiteral("INSERT INTO T (S) VALUES ('a;"),
                             QStringLiteral("b');"),
                             QStringLiteral("DELETE FROM B; -- fim;")};
    const auto s = TMotorMigracoes::ParticionaStatements(linhas);
    ASSERT_EQ(s.size(), 3u);
    // The semicolon at the end of the first line is inside the comment, so the comment travels
    // with the UPDATE after it. Lines are joined again with a line feed and keep their
    // indentation.
    EXPECT_EQ(s[0].Texto, QStringLiteral("/* observacao: isto;\n   aquilo */\nUPDATE A SET X = 1;"));
    // The literal is still open at the end of the first line, so its semicolon is data. Cutting
    // there would send two broken statements.
    EXPECT_EQ(s[1].Texto, QStringLiteral("INSERT INTO T (S) VALUES ('a;\nb');"));
    // The semicolon before the comment closes the statement. The rest of the line stays in its
    // text and does not begin another one.
    EXPECT_EQ(s[2].Texto, QStringLiteral("DELETE FROM B; -- fim;"));
}

TEST(MigracoesParse, ChecksumIgnoresBlankLinesAndTrailingBlanksOnly)
{
    const QStringList base{QStringLiteral("CREATE TABLE A (X INTEGER);"), QStringLiteral("COMMIT;"),
                           QStringLiteral("INSERT INTO A VALUES (1);")};
    const QString h = TMotorMigracoes::CalculaChecksum(base);
    // The hash covers the non-blank lines, each without its trailing blanks and followed by one
    // line feed, the last line too. Checksums of this form are stored in the ledgers: any change
    // to it would make applied repeatable migrations run again and unique ones look edited.
    EXPECT_EQ(h, QString::fromLatin1(QCryptographicHash::hash(
                                         "CREATE TABLE A (X INTEGER);\nCOMMIT;\nINSERT INTO A VALUES (1);\n",
                                         QCryptographicHash::Md5)
                                         .toHex()));
    EXPECT_EQ(TMotorMigracoes::CalculaChecksum({QString(), base[0], QStringLiteral("   \t"), base[1] + QStringLiteral("  \t"),
                                                QString(), base[2] + QStringLiteral(" "), QString()}),
              h);
    // Indentation counts: it may be inside a literal that runs over several lines, where it is
    // data.
    EXPECT_NE(TMotorMigracoes::CalculaChecksum({QStringLiteral("  ") + base[0], base[1], base[2]}), h);
    // COMMIT lines count as well, although the division into statements leaves them out.
    EXPECT_NE(TMotorMigracoes::CalculaChecksum({base[0], base[2]}), h);
}

TEST(MigracoesParse, DescreveBloco)
{
    // Each case gives the lines of a block and the description expected. Lines that only decorate
    // are skipped to reach the first useful one; keywords match in either case, while the table
    // name is shown as it was written. A null esperado is skipped in the loop, as its text is
    // built and compared below.
    struct Caso {
        QStringList linhas;
        const char *esperado;
    } casos[] = {
        {{}, "Bloco vazio"},
        {{QStringLiteral("  "), QStringLiteral("/*****/"), QStringLiteral("-- ==== --")}, "Bloco vazio"},
        {{QStringLiteral("/* --- */"), QStringLiteral("update vendas_detalhe set x = 1;")}, "Atualizando vendas_detalhe (pode demorar)"},
        {{QStringLiteral("UPDATE\tPRODUTO SET X = 1;")}, "UPDATE\tPRODUTO SET X = 1;"}, // "UPDATE " needs a blank
        {{QStringLiteral("INSERT INTO  CONTADOR(ID) VALUES (1);")}, "Inserindo em CONTADOR (pode demorar)"},
        {{QStringLiteral("DELETE FROM PESSOA;")}, "Removendo de PESSOA"},
        {{QStringLiteral("ALTER TABLE PRODUTO ADD X INTEGER;")}, "Alterando PRODUTO"},
        {{QStringLiteral("CREATE TABLE NOVA(ID INTEGER);")}, "Criando tabela NOVA"},
        {{QStringLiteral("CREATE SEQUENCE GEN_X;")}, "Criando sequence GEN_X"},
        {{QStringLiteral("CREATE INDEX IX ON T (A);")}, "Criando indice"},
        {{QStringLiteral("CREATE OR ALTER TRIGGER TG FOR T")}, "Criando/alterando trigger"},
        {{QStringLiteral("CREATE TRIGGER TG FOR T")}, "Criando trigger"},
        {{QStringLiteral("CREATE FUNCTION F")}, "Criando function"},
        {{QStringLiteral("set term ^ ;")}, "Bloco com EXECUTE BLOCK"},
        {{QStringLiteral("EXECUTE BLOCK AS BEGIN END")}, "Executando EXECUTE BLOCK"},
        {{QString(70, QLatin1Char('x'))}, nullptr},
        {{QString(71, QLatin1Char('y'))}, nullptr},
    };
    for (const Caso &c : casos) {
        const QString d = TMotorMigracoes::DescreveBloco(c.linhas);
        if (c.esperado)
            EXPECT_EQ(d, QString::fromUtf8(c.esperado)) << c.linhas.join('|').toStdString();
    }
    EXPECT_EQ(TMotorMigracoes::DescreveBloco({QString(70, QLatin1Char('x'))}), QString(70, QLatin1Char('x')));
    // The limit is 70 characters: 70 pass whole, while 71 are cut to 67 plus the three dots, which
    // is 70 again.
    EXPECT_EQ(TMotorMigracoes::DescreveBloco({QString(71, QLatin1Char('y'))}), QString(67, QLatin1Char('y')) + QStringLiteral("..."));
}

TEST(MigracoesParse, ParticionaStatements)
{
    // Blank lines, comments, two terminators and COMMIT in several spellings, among them one
    // without a semicolon. None of the COMMIT lines may appear as a statement of its own.
    const QStringList linhas{QStringLiteral("ALTER TABLE A ADD X INTEGER;"),
                             QStringLiteral(""),
                             QStringLiteral("-- comentario;"),
                             QStringLiteral("UPDATE A"),
                             QStringLiteral("   SET X = 1;"),
                             QStringLiteral("COMMIT WORK;"),
                             QStringLiteral("SET TERM ^ ;"),
                             QStringLiteral("EXECUTE BLOCK AS BEGIN END^"),
                             QStringLiteral("SET TERM ; ^"),
                             QStringLiteral("commit"),
                             QStringLiteral("  "),
                             QStringLiteral("commit;"),
                             QStringLiteral("DELETE FROM B;"),
                             QStringLiteral("INSERT INTO B VALUES (1)")};
    const auto s = TMotorMigracoes::ParticionaStatements(linhas);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].Texto, QStringLiteral("ALTER TABLE A ADD X INTEGER;"));
    EXPECT_EQ(s[0].Descricao, QStringLiteral("Alterando A"));
    // A comment line does not end a statement even with a semicolon at its end; it goes along with
    // the UPDATE that follows.
    EXPECT_EQ(s[1].Texto, QStringLiteral("-- comentario;\nUPDATE A\n   SET X = 1;"));
    // The description comes from the first line with text, which here is the comment.
    EXPECT_EQ(s[1].Descricao, QStringLiteral("-- comentario;"));
    // Both SET TERM lines stay with the block between them. Cut apart, the block would reach the
    // database without the terminator it depends on.
    EXPECT_EQ(s[2].Texto, QStringLiteral("SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN END^\nSET TERM ; ^"));
    EXPECT_EQ(s[2].Descricao, QStringLiteral("Bloco com EXECUTE BLOCK"));
    EXPECT_EQ(s[3].Texto, QStringLiteral("DELETE FROM B;"));
    // The last statement needs no terminator: what is left at the end of the lines still counts.
    EXPECT_EQ(s[4].Texto, QStringLiteral("INSERT INTO B VALUES (1)"));
}

TEST(MigracoesParse, VersionStampIsTheProgramFileTime)
{
    const QString v = TMotorMigracoes::CalculaVersaoExe();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{4}$")).match(v).hasMatch()) << v.toStdString();
    // The expected value is taken from the test program's own file, so the test holds whenever it
    // is built. The stamp goes down to the minute, so two builds within one minute share it.
    const QDateTime arquivo = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    EXPECT_EQ(v, arquivo.toString(QStringLiteral("yyyyMMdd_HHmm")));
    EXPECT_EQ(TMotorMigracoes::DataDoPrograma(), arquivo.date());
}

TEST(ManutencaoBanco, LimiteDeFormatosETabela)
{
    const QString erro = QStringLiteral("unsuccessful metadata update\r\nTABLE PRODUTO\r\nToo Many Versions");
    // The message is recognised whatever its case, and also when it is only one line among others.
    EXPECT_TRUE(TManutencaoBanco::EhLimiteDeFormatos(erro));
    EXPECT_EQ(TManutencaoBanco::TabelaDoErro(erro), QStringLiteral("PRODUTO"));
    // A lone carriage return counts as the end of a line, and blanks around the word and the name
    // are dropped.
    EXPECT_EQ(TManutencaoBanco::TabelaDoErro(QStringLiteral("x\r  table   VENDAS  \ry")), QStringLiteral("VENDAS"));
    // TABLE must be a whole word at the start of its line, so neither the plural nor an ALTER
    // TABLE quoted in the message names a table. The result is then empty, and the explanation
    // falls back to its wording without a name.
    EXPECT_TRUE(TManutencaoBanco::TabelaDoErro(QStringLiteral("TABLES X\nALTER TABLE X")).isEmpty());
    EXPECT_FALSE(TManutencaoBanco::EhLimiteDeFormatos(QStringLiteral("lock conflict")));
    EXPECT_TRUE(TManutencaoBanco::Explicacao(QStringLiteral(" PRODUTO ")).contains(QStringLiteral("A tabela PRODUTO chegou ao limite, então")));
    EXPECT_TRUE(TManutencaoBanco::Explicacao(QString()).contains(QStringLiteral("A tabela apontada no erro chegou ao limite")));
    EXPECT_TRUE(TManutencaoBanco::Explicacao(QString()).startsWith(QStringLiteral("O Firebird guarda no máximo 255 versões")));
}

// ---------------------------------------------------------------------------------------
// Runs on a database

TEST_F(MigracoesBanco, FreshDatabaseAppliesEverythingAndRecordsTheLedger)
{
    // The new database has no CONFIG. It is created here because the engine writes the program's
    // date there after a run without errors.
    c->execute(QStringLiteral("CREATE TABLE CONFIG (ID INTEGER, DATA_ATUALIZACAO DATE)"));
    c->commit();
    c->execute(QStringLiteral("INSERT INTO CONFIG (ID) VALUES (1)"));
    c->commit();

    TParametrosMotor p = Params(kScriptBase);
    p.DataPrograma = QDate(2026, 12, 17);
    QStringList eventos;
    p.Observador.OnMigIniciar = [&](int t) { eventos << QStringLiteral("iniciar %1").arg(t); };
    p.Observador.OnMigPasso = [&](int i, int t, const QString &x) { eventos << QStringLiteral("passo %1/%2 %3").arg(i).arg(t).arg(x); };
    p.Observador.OnMigConcluir = [&](int e, int a) { eventos << QStringLiteral("concluir %1 %2").arg(e).arg(a); };
    auto m = Roda(kScriptBase, &p);

    EXPECT_EQ(m->Erros(), 0) << m->Log().join('\n').toStdString();
    EXPECT_EQ(m->Avisos(), 0);
    EXPECT_TRUE(m->LivroDisponivel());
    EXPECT_TRUE(m->TravaDisponivel());
    // The order an observer can count on: the number of pending migrations, one step for each of
    // them starting at 1, then the errors and warnings.
    EXPECT_EQ(eventos, (QStringList{QStringLiteral("iniciar 4"), QStringLiteral("passo 1/4 Criando tabela LEGADO"),
                                    QStringLiteral("passo 2/4 Inserindo em LEGADO"), QStringLiteral("passo 3/4 Cria PRODUTO"),
                                    QStringLiteral("passo 4/4 Unidades"), QStringLiteral("concluir 0 0")}));
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("INFO - 4 migracao(oes) pendente(s) de 4 no total (livro: True)")), 1);
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("INFO - Migracoes aplicadas: 4 ok, 0 com erro (retentam no proximo login)")), 1);
    EXPECT_TRUE(m->ArquivoLog().isEmpty()); // nothing to report: no log file

    c->commit();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO")).toInt(), 4);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT NOME FROM PRODUTO")).toString(), QStringLiteral("um"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT SIGLA FROM UNIDADE")).toString(), QStringLiteral("UN"));
    const QString id = QStringLiteral("20261217_01_produto");
    EXPECT_EQ(Livro(id, QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    // The position in the whole source counted from 1, with the two blocks of the older zone ahead
    // of it.
    EXPECT_EQ(Livro(id, QStringLiteral("ORDEM")).toInt(), 3);
    EXPECT_EQ(Livro(id, QStringLiteral("TIPO")).toString(), QStringLiteral("U"));
    EXPECT_EQ(Livro(id, QStringLiteral("TENTATIVAS")).toInt(), 1);
    EXPECT_EQ(Livro(id, QStringLiteral("ERRO")).toString(), QString());
    EXPECT_EQ(Livro(id, QStringLiteral("VERSAO_EXE")).toString(), QStringLiteral("20261217_1200"));
    EXPECT_EQ(Livro(id, QStringLiteral("CHECKSUM")).toString(), m->Migracoes()[2].Checksum);
    EXPECT_FALSE(Livro(id, QStringLiteral("APLICADA_EM")).isNull());
    EXPECT_EQ(Livro(QStringLiteral("seed_unidade"), QStringLiteral("TIPO")).toString(), QStringLiteral("R"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DATA_ATUALIZACAO FROM CONFIG")).toDate(), QDate(2026, 12, 17));
    // The row keeps the name of the last owner after the lock is released. What blocks another
    // computer is the open transaction on the row, not this text.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TRIM(DONO) FROM SCHEMA_MIGRACAO_LOCK WHERE ID = 1")).toString(),
              QStringLiteral("PC1 / 20261217_1200"));

    // Nothing is left: a second run does nothing and the count is 0.
    int n = -1;
    EXPECT_FALSE(TfrmExecute::HaPendentes(*c, n, kScriptBase.toUtf8()));
    EXPECT_EQ(n, 0);
    auto m2 = Roda(kScriptBase);
    EXPECT_TRUE(m2->Pendentes().isEmpty());
    // A migration already applied is not touched by the second run, so its counter stays at 1.
    EXPECT_EQ(Livro(id, QStringLiteral("TENTATIVAS")).toInt(), 1);
}

TEST_F(MigracoesBanco, FailingMigrationIsRecordedAndRetriedWhileOthersRun)
{
    // The middle migration fails at the second of its three statements, between two healthy
    // migrations. That shows both how far a failing one gets and that the next one still runs.
    const QString ruim = Junta({"--#MIGRACAO a_tabela | Tabela A", "CREATE TABLE A (X INTEGER);",
                                "--#MIGRACAO b_falha | Falha no meio", "INSERT INTO A (X) VALUES (1);",
                                "INSERT INTO NAO_EXISTE (X) VALUES (2);", "INSERT INTO A (X) VALUES (3);",
                                "--#MIGRACAO c_depois | Depois", "CREATE TABLE C (Y INTEGER);"});
    c->execute(QStringLiteral("CREATE TABLE CONFIG (DATA_ATUALIZACAO DATE)"));
    c->commit();
    c->execute(QStringLiteral("INSERT INTO CONFIG (DATA_ATUALIZACAO) VALUES (NULL)"));
    c->commit();

    auto m = Roda(ruim);
    EXPECT_EQ(m->Erros(), 1);
    EXPECT_EQ(Livro(QStringLiteral("a_tabela"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_EQ(Livro(QStringLiteral("c_depois"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_EQ(Livro(QStringLiteral("b_falha"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("E"));
    const QString erro = Livro(QStringLiteral("b_falha"), QStringLiteral("ERRO")).toString();
    // The position and description of the statement come before the database's own message, so the
    // ledger alone is enough to find the faulty line.
    EXPECT_TRUE(erro.startsWith(QStringLiteral("statement 2 de 3 (Inserindo em NAO_EXISTE): "))) << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("NAO_EXISTE")));
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("ERRO - [b_falha] statement 2 de 3")), 1);
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("ERRO - SQL Usuario: ")), 1);
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("Migracoes aplicadas: 2 ok, 1 com erro")), 1);
    // The statement before the failing one stays committed; the one after never ran.
    c->commit();
    // Statements are committed one by one, so a failure does not undo those before it. A migration
    // must therefore be written so that it can start again from its first line.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(X) FROM A")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(Existe(QStringLiteral("C")));
    // A run with an error does not stamp CONFIG; it saves its log file.
    EXPECT_TRUE(c->scalar(QStringLiteral("SELECT DATA_ATUALIZACAO FROM CONFIG")).isNull());
    ASSERT_FALSE(m->ArquivoLog().isEmpty());
    EXPECT_TRUE(m->ArquivoLog().startsWith(TLog::PastaDoDia() + QStringLiteral("Atualizacao_")));
    EXPECT_TRUE(QFile::exists(m->ArquivoLog()));

    // Next start: only the failed one is retried; attempts grow.
    auto m2 = Roda(ruim);
    // The retry starts at the first statement again, so A now holds the value 1 twice.
    EXPECT_EQ(m2->Erros(), 1);
    EXPECT_EQ(Contagem(m2->Log(), QStringLiteral("1 migracao(oes) pendente(s) de 3 no total")), 1);
    EXPECT_EQ(Livro(QStringLiteral("b_falha"), QStringLiteral("TENTATIVAS")).toInt(), 2);
    EXPECT_EQ(Livro(QStringLiteral("a_tabela"), QStringLiteral("TENTATIVAS")).toInt(), 1);

    // Fixed in a later version: applied, 'O', error cleared.
    QString bom = ruim;
    // The corrected text may keep its ID because the migration is recorded with an error, not as
    // applied. After one that was applied, the same edit would only bring a warning.
    bom.replace(QStringLiteral("INSERT INTO NAO_EXISTE (X) VALUES (2);"), QStringLiteral("INSERT INTO A (X) VALUES (2);"));
    // The first statement becomes a DELETE, which clears the rows left by the two failed attempts.
    // The run then leaves exactly 2 and 3.
    bom.replace(QStringLiteral("INSERT INTO A (X) VALUES (1);"), QStringLiteral("DELETE FROM A;"));
    auto m3 = Roda(bom);
    EXPECT_EQ(m3->Erros(), 0) << m3->Log().join('\n').toStdString();
    EXPECT_EQ(Livro(QStringLiteral("b_falha"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_EQ(Livro(QStringLiteral("b_falha"), QStringLiteral("TENTATIVAS")).toInt(), 3);
    EXPECT_EQ(Livro(QStringLiteral("b_falha"), QStringLiteral("ERRO")).toString(), QString());
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(X, ',') FROM (SELECT X FROM A ORDER BY X)")).toString(), QStringLiteral("2,3"));
    EXPECT_FALSE(c->scalar(QStringLiteral("SELECT DATA_ATUALIZACAO FROM CONFIG")).isNull());
}

TEST_F(MigracoesBanco, RepeatableIsReappliedOnChangeAndEditedUniqueOnlyWarnsOnce)
{
    // One unique migration and one repeatable one, so that the same kind of edit can be seen to
    // have opposite effects on them.
    const QString v1 = Junta({"--#MIGRACAO unica_1 | Unica", "CREATE TABLE U (X INTEGER);", "--#MIGRACAO R:seed | Semente",
                              "CREATE TABLE S (V INTEGER);", "COMMIT;", "DELETE FROM S;", "INSERT INTO S VALUES (1);"});
    auto m1 = Roda(v1);
    ASSERT_EQ(m1->Erros(), 0) << m1->Log().join('\n').toStdString();

    // Blank lines and trailing blanks: same checksum, nothing pending.
    QString v1b = v1;
    // Adds two blank lines and trailing blanks inside the repeatable migration; neither enters the
    // checksum.
    v1b.replace(QStringLiteral("DELETE FROM S;"), QStringLiteral("\n\nDELETE FROM S;   \t"));
    int n = -1;
    EXPECT_FALSE(TfrmExecute::HaPendentes(*c, n, v1b.toUtf8()));
    EXPECT_EQ(n, 0);

    // The repeatable one changes; the unique one is edited after it was applied.
    QString v2 = v1;
    // The table S exists by now, so a second application of the CREATE would fail. The pattern
    // runs over two lines and depends on the line feeds that Junta puts in.
    v2.replace(QStringLiteral("CREATE TABLE S (V INTEGER);\nCOMMIT;\n"), QString());
    v2.replace(QStringLiteral("INSERT INTO S VALUES (1);"), QStringLiteral("INSERT INTO S VALUES (2);"));
    // An edit of a migration already applied. It must not run again, so column X of table U stays
    // INTEGER in the database.
    v2.replace(QStringLiteral("CREATE TABLE U (X INTEGER);"), QStringLiteral("CREATE TABLE U (X BIGINT);"));
    QStringList doObservador;
    TParametrosMotor p = Params(v2);
    p.Observador.OnMigMensagem = [&](const QString &t, const QString &x) { doObservador << t + QStringLiteral(": ") + x; };
    auto m2 = Roda(v2, &p);
    EXPECT_EQ(m2->Erros(), 0) << m2->Log().join('\n').toStdString();
    // Only the repeatable one is pending; the edited unique one does not enter the count.
    EXPECT_EQ(Contagem(m2->Log(), QStringLiteral("1 migracao(oes) pendente(s) de 2 no total")), 1);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(V) FROM S")).toString(), QStringLiteral("2"));
    // The counter goes up on a successful new application too, not just after failures.
    EXPECT_EQ(Livro(QStringLiteral("seed"), QStringLiteral("TENTATIVAS")).toInt(), 2);
    // The new checksum replaces the old one; otherwise the migration would be pending again at
    // each start.
    EXPECT_EQ(Livro(QStringLiteral("seed"), QStringLiteral("CHECKSUM")).toString(), m2->Migracoes()[1].Checksum);
    EXPECT_EQ(Livro(QStringLiteral("unica_1"), QStringLiteral("TENTATIVAS")).toInt(), 1);
    // One warning per run although the pending list is computed twice (before and after the lock).
    EXPECT_EQ(m2->Avisos(), 1);
    EXPECT_EQ(Contagem(m2->Log(), QStringLiteral("AVISO - Migracao unica_1 foi EDITADA depois de aplicada - nao sera reaplicada. "
                                                 "Correcao deve virar migracao nova.")),
              1);
    EXPECT_EQ(Contagem(doObservador, QStringLiteral("EDITADA")), 0); // log only
    // A run whose only problems are warnings saves the log file.
    EXPECT_FALSE(m2->ArquivoLog().isEmpty());
}

TEST_F(MigracoesBanco, ANewMigrationAfterACommentWithASlashStarIsAppliedOnAnUpgradedDatabase)
{
    // Both false openers sit in m1, one in a line comment and one in a literal. Neither may hide
    // the header of m2, which comes only with the later version.
    const QString v1 = Junta({"--#MIGRACAO m1 | Primeira", "-- o texto /* de ajuda fica na tela", "CREATE TABLE A (X VARCHAR(10));",
                              "COMMIT;", "INSERT INTO A (X) VALUES ('/*');"});
    auto m1 = Roda(v1);
    ASSERT_EQ(m1->Erros(), 0) << m1->Log().join('\n').toStdString();
    const QString v2 = v1 + Junta({"--#MIGRACAO m2 | Segunda", "CREATE TABLE B (Y INTEGER);"});
    auto m2 = Roda(v2);
    EXPECT_EQ(m2->Erros(), 0) << m2->Log().join('\n').toStdString();
    // If the header were swallowed, the lines of m2 would join the body of m1, its checksum would
    // change, and the run would end with the warning about an edited migration and no table B.
    EXPECT_EQ(m2->Avisos(), 0) << m2->Log().join('\n').toStdString();
    EXPECT_EQ(Livro(QStringLiteral("m2"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_TRUE(Existe(QStringLiteral("B")));
}

TEST_F(MigracoesBanco, AStopRequestedByTheOperatorLeavesTheRestPendingAndTheAppliedRecorded)
{
    // m2 has two statements that can run twice without harm, because the stopped migration is run
    // again from its start.
    const QString script = Junta({"--#MIGRACAO m1 | Um", "CREATE TABLE A (X INTEGER NOT NULL PRIMARY KEY);",
                                  "--#MIGRACAO m2 | Dois", "UPDATE OR INSERT INTO A (X) VALUES (1) MATCHING (X);",
                                  "UPDATE OR INSERT INTO A (X) VALUES (2) MATCHING (X);", "--#MIGRACAO m3 | Tres",
                                  "CREATE TABLE C (X INTEGER);"});
    c->execute(QStringLiteral("CREATE TABLE CONFIG (DATA_ATUALIZACAO DATE)"));
    c->commit();
    c->execute(QStringLiteral("INSERT INTO CONFIG (DATA_ATUALIZACAO) VALUES (NULL)"));
    c->commit();

    // The operator leaves while the second migration is between its two statements.
    int statements = 0;
    TParametrosMotor p = Params(script);
    // A window that only counts the operations shown to it, which gives the test a fixed point at
    // which to stop, without clocks or threads.
    struct Vista final : TVistaMigracao {
        int *n;
        void VistaInicio(int, const QStringList &, bool) override {}
        void VistaEtapa(int, int) override {}
        void VistaOperacao(const QString &) override { ++*n; }
        void VistaProgresso(int) override {}
        void VistaLinhaLog(const QString &) override {}
        void VistaPararTempo() override {}
        void VistaConclusao(int) override {}
        void VistaEventos() override {}
    } vista;
    vista.n = &statements;
    p.Vista = &vista;
    // Operations shown: m1, m2 (stage), m2 statement 1, m2 statement 2 -> stop before it runs.
    p.PararSolicitado = [&] { return statements >= 4; };
    auto m = Roda(script, &p);
    // A stop is not an error, yet it must hold back the date in CONFIG all the same, as checked
    // further down.
    EXPECT_EQ(m->Erros(), 0) << m->Log().join('\n').toStdString();
    EXPECT_EQ(Livro(QStringLiteral("m1"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_TRUE(Livro(QStringLiteral("m2"), QStringLiteral("SITUACAO")).isNull()) << "the stopped one is not recorded";
    EXPECT_TRUE(Livro(QStringLiteral("m3"), QStringLiteral("SITUACAO")).isNull());
    EXPECT_FALSE(Existe(QStringLiteral("C")));
    // The count names the migrations after the stopped one: here only m3.
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("Atualizacao interrompida pelo operador durante [m2]: ela e as 1 seguinte(s) "
                                                "ficam para o proximo login")),
              1)
        << m->Log().join('\n').toStdString();
    EXPECT_TRUE(c->scalar(QStringLiteral("SELECT DATA_ATUALIZACAO FROM CONFIG")).isNull()) << "not stamped as up to date";

    // The first statement of m2 had been committed before the stop, and the second did not run.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LIST(X) FROM A")).toString(), QStringLiteral("1"));

    // The next start applies the rest; the half-done one runs again from its start.
    auto m2 = Roda(script);
    EXPECT_EQ(m2->Erros(), 0) << m2->Log().join('\n').toStdString();
    // m2 and m3. Having no ledger row is enough to make m2 pending again.
    EXPECT_EQ(Contagem(m2->Log(), QStringLiteral("2 migracao(oes) pendente(s) de 3 no total")), 1);
    EXPECT_EQ(Livro(QStringLiteral("m2"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_EQ(Livro(QStringLiteral("m3"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    EXPECT_FALSE(c->scalar(QStringLiteral("SELECT DATA_ATUALIZACAO FROM CONFIG")).isNull());
}

TEST_F(MigracoesBanco, TooManyVersionsGivesTheCompactionAdvice)
{
    // Bring table P to Firebird's limit of 255 formats.
    c->execute(QStringLiteral("CREATE TABLE P (A INTEGER)"));
    c->commit();
    // Each pass adds two formats, one for the ADD and one for the DROP, each with its own commit:
    // 127 x 2 = 254, plus the format the table was created with, gives 255.
    QString ddl;
    for (int i = 1; i <= 127; ++i)
        ddl += QStringLiteral("ALTER TABLE P ADD C%1 INTEGER;\nCOMMIT;\nALTER TABLE P DROP C%1;\nCOMMIT;\n").arg(i);
    db::ScriptRunner r(*c);
    ASSERT_EQ(r.run(ddl), 0);
    c->commit();
    // value(0) gives an empty entry when the list has none, so a table that is not listed fails
    // this assertion and does not read past the end.
    ASSERT_EQ(TManutencaoBanco::Formatos(*c, 200).value(0).Tabela, QStringLiteral("P"));

    // Creating Q first puts the failure in the second of two statements, which the recorded text
    // must show.
    auto m = Roda(Junta({"--#MIGRACAO p_coluna | Coluna nova", "CREATE TABLE Q (Z INTEGER);", "ALTER TABLE P ADD NOVA INTEGER;"}));
    EXPECT_EQ(m->Erros(), 1);
    const QString erro = Livro(QStringLiteral("p_coluna"), QStringLiteral("ERRO")).toString();
    // For this error the advice to the user comes first, and the position of the statement moves
    // into the brackets, with the original message after it.
    EXPECT_TRUE(erro.startsWith(QStringLiteral("a tabela P atingiu o limite de 255 alterações de estrutura do Firebird. "
                                               "Compacte o banco: Configurações > Comandos > Compactar o Banco. (statement 2 de 2: ")))
        << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("too many versions")));
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("ERRO - [p_coluna] a tabela P atingiu o limite de 255")), 1);
}

TEST_F(MigracoesBanco, HaPendentesWithoutLedgerCountsEverythingAndCreatesNothing)
{
    int n = -1;
    QStringList avisos;
    // These callbacks are static and outlast any window. This one refers to a local list, so it
    // must be cleared before the test returns, or a later test would call into a variable that is
    // gone.
    TfrmExecute::OnMigMensagem = [&](const QString &t, const QString &x) { avisos << t + ':' + x; };
    const bool r = TfrmExecute::HaPendentes(*c, n, kScriptBase.toUtf8());
    TfrmExecute::LimparObservador();
    EXPECT_TRUE(r);
    EXPECT_EQ(n, 4);
    // The diagnostic mode is a static flag as well and has to be off again after the query, or it
    // would reach the next use of the class.
    EXPECT_FALSE(TfrmExecute::FModoDiagnostico);
    // Asking is free of side effects: neither the ledger nor the lock table is created, and the
    // missing ledger is only reported, with all four migrations counted as pending.
    EXPECT_FALSE(Existe(QStringLiteral("SCHEMA_MIGRACAO")));
    EXPECT_FALSE(Existe(QStringLiteral("SCHEMA_MIGRACAO_LOCK")));
    EXPECT_FALSE(Existe(QStringLiteral("PRODUTO")));
    EXPECT_EQ(Contagem(avisos, QStringLiteral("AVISO:Falha lendo SCHEMA_MIGRACAO (")), 1);

    // A script without migrations answers 0 and false.
    n = -1;
    // A byte order mark and blank lines alone make no migration, so the answer does not depend on
    // the ledger.
    EXPECT_FALSE(TfrmExecute::HaPendentes(*c, n, QByteArray("\xEF\xBB\xBF\r\n  \r\n")));
    EXPECT_EQ(n, 0);
}

TEST_F(MigracoesBanco, LedgerUnreadableAppliesEverythingWithoutRecording)
{
    // A table of that name with the wrong columns: the ledger cannot be read.
    c->execute(QStringLiteral("CREATE TABLE SCHEMA_MIGRACAO (OUTRA INTEGER)"));
    c->commit();
    const QString s = Junta({"--#MIGRACAO x1 | X", "CREATE TABLE X1 (A INTEGER);"});
    auto m = Roda(s);
    // The engine neither repairs nor replaces the table it finds. It applies the script without a
    // record, so nothing stops the same migrations from being applied again at the next start;
    // guards inside the migrations matter for this case.
    EXPECT_FALSE(m->LivroDisponivel());
    EXPECT_EQ(m->Erros(), 0);
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("AVISO - Falha lendo SCHEMA_MIGRACAO (")), 1);
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("(livro: False)")), 1);
    EXPECT_TRUE(Existe(QStringLiteral("X1")));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO")).toInt(), 0);
}

TEST_F(MigracoesBanco, LedgerCreatedByAnotherComputerAtTheSameMomentIsUsed)
{
    // Another computer has created the ledger but not committed yet when this one creates it.
    db::Connection outro;
    outro.open(banco->params());
    // Must have the columns the engine reads and writes, since the engine goes on to use this
    // table as its own ledger.
    outro.execute(QStringLiteral(
        "CREATE TABLE SCHEMA_MIGRACAO (ID VARCHAR(60) NOT NULL, ORDEM INTEGER, DESCRICAO VARCHAR(200), TIPO CHAR(1), "
        "CHECKSUM VARCHAR(32), SITUACAO CHAR(1), APLICADA_EM TIMESTAMP, DURACAO_MS INTEGER, TENTATIVAS INTEGER, "
        "ERRO VARCHAR(1000), VERSAO_EXE VARCHAR(30), CONSTRAINT PK_SCHEMA_MIGRACAO PRIMARY KEY (ID))"));
    // The delay lets the engine meet the table while it is still uncommitted. From here until the
    // join, this connection is used only by the thread.
    std::thread confirma([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        outro.commit();
    });
    const QString s = Junta({"--#MIGRACAO z1 | Z", "CREATE TABLE Z1 (A INTEGER);"});
    auto m = Roda(s);
    confirma.join();
    // Losing the race to create the ledger must not be taken for having no ledger: the engine uses
    // the other computer's table and gives no warning.
    EXPECT_TRUE(m->LivroDisponivel()) << m->Log().join('\n').toStdString();
    EXPECT_TRUE(m->TravaDisponivel());
    EXPECT_EQ(m->Avisos(), 0) << m->Log().join('\n').toStdString();
    EXPECT_EQ(Livro(QStringLiteral("z1"), QStringLiteral("SITUACAO")).toString(), QStringLiteral("O"));
    outro.close();
}

TEST_F(MigracoesBanco, LevantarEstadoListsEveryMigrationAndOrphans)
{
    // Leaves three applied migrations and one with an error. The second script then keeps ok_1 and
    // falha_2 as they are, changes the repeatable one, drops velha and adds nova_5, so that each
    // situation appears in the report.
    const QString v1 = Junta({"--#MIGRACAO ok_1 | Primeira", "CREATE TABLE E1 (A INTEGER);", "--#MIGRACAO falha_2 | Segunda",
                              "INSERT INTO NAO_EXISTE VALUES (1);", "--#MIGRACAO R:rep_3 | Terceira",
                              "CREATE TABLE E3 (A INTEGER);", "--#MIGRACAO velha | Some depois", "CREATE TABLE E4 (A INTEGER);"});
    Roda(v1);
    const QString v2 = Junta({"--#MIGRACAO ok_1 | Primeira", "CREATE TABLE E1 (A INTEGER);", "--#MIGRACAO falha_2 | Segunda",
                              "INSERT INTO NAO_EXISTE VALUES (1);", "--#MIGRACAO R:rep_3 | Terceira",
                              "RECREATE TABLE E3 (A INTEGER);", "--#MIGRACAO nova_5 | Nova", "CREATE TABLE E5 (A INTEGER);"});
    QVector<TLinhaEstado> l;
    TfrmExecute::LevantarEstado(*c, l, v2.toUtf8());
    EXPECT_FALSE(TfrmExecute::FModoDiagnostico);
    // Checked with ASSERT because the lines below index the list directly. Four lines come from
    // the source, in its order, and the ledger row with no source goes last.
    ASSERT_EQ(l.size(), 5);
    auto confere = [&](int i, int ordem, const char *id, const char *desc, const char *tipo, const char *sit, int tent) {
        SCOPED_TRACE(id);
        EXPECT_EQ(l[i].Ordem, ordem);
        EXPECT_EQ(l[i].ID, QString::fromUtf8(id));
        EXPECT_EQ(l[i].Descricao, QString::fromUtf8(desc));
        EXPECT_EQ(l[i].Tipo, QString::fromUtf8(tipo));
        EXPECT_EQ(l[i].Situacao, QString::fromUtf8(sit));
        EXPECT_EQ(l[i].Tentativas, tent);
    };
    confere(0, 1, "ok_1", "Primeira", "unica", "APLICADA", 1);
    confere(1, 2, "falha_2", "Segunda", "unica", "ERRO", 1);
    // The attempt counted is that of the earlier text: the line joins the present source with the
    // last ledger row.
    confere(2, 3, "rep_3", "Terceira", "repetivel", "PENDENTE", 1); // text changed
    confere(3, 4, "nova_5", "Nova", "unica", "PENDENTE", 0);
    // An orphan has no position in the source, hence order 0, and its description is a fixed text.
    confere(4, 0, "velha", "(nao existe mais na fonte)", "unica", "ORFA", 1);
    EXPECT_TRUE(l[1].Erro.contains(QStringLiteral("NAO_EXISTE")));
    EXPECT_TRUE(l[2].AplicadaEm.isValid()); // last time and duration still shown
    EXPECT_FALSE(l[3].AplicadaEm.isValid());
    EXPECT_TRUE(l[4].AplicadaEm.isValid());
    EXPECT_FALSE(Existe(QStringLiteral("E5"))); // the report applies nothing
}

namespace {

// Holds the lock as another computer would: its own connection, row updated, not committed.
struct OutroTerminal {
    db::Connection c;
    // Declared after the connection it belongs to, so it is destroyed first.
    std::unique_ptr<db::Transaction> tx;
    explicit OutroTerminal(const db::ConnectionParams &p)
    {
        c.open(p);
        // Without waiting, a lock row that is already taken makes the UPDATE fail at once, where a
        // waiting transaction could hang the test.
        tx = c.newTransaction(db::TxOptions::readCommittedNoWait());
        tx->start();
        db::Query q(c, tx.get());
        // The change is left uncommitted on purpose. In Firebird another transaction cannot update
        // the same row until this one ends, and that conflict is the lock.
        q.exec(QStringLiteral("UPDATE SCHEMA_MIGRACAO_LOCK SET DONO = 'OUTRO' WHERE ID = 1"));
    }
};

} // namespace

TEST_F(MigracoesBanco, GivesUpWaitingForTheLockAndAppliesNothing)
{
    Roda(QString()); // a run with nothing to apply still prepares the ledger and the lock row
    ASSERT_TRUE(Existe(QStringLiteral("SCHEMA_MIGRACAO_LOCK")));
    OutroTerminal outro(banco->params());

    const QString s = Junta({"--#MIGRACAO w1 | W", "CREATE TABLE W1 (A INTEGER);"});
    TParametrosMotor p = Params(s);
    // One second with a try about every 100 ms: long enough for several waiting messages, short
    // enough for a test.
    p.EsperaMaxSeg = 1;
    p.IntervaloEsperaMs = 100;
    QStringList passos;
    int erros = -1, avisos = -1;
    p.Observador.OnMigPasso = [&](int i, int t, const QString &x) { passos << QStringLiteral("%1/%2 %3").arg(i).arg(t).arg(x); };
    p.Observador.OnMigConcluir = [&](int e, int a) { erros = e; avisos = a; };
    auto m = Roda(s, &p);
    ASSERT_FALSE(passos.isEmpty());
    // Steps numbered 0 of 0 mark the wait and not a migration; a window or an observer can tell
    // them apart by that.
    EXPECT_EQ(passos.first(), QStringLiteral("0/0 Outro terminal esta atualizando o banco. Aguardando... (0 s)"));
    for (const QString &x : passos)
        EXPECT_TRUE(x.startsWith(QStringLiteral("0/0 "))) << x.toStdString(); // never got to a step
    // The wait is reported in whole minutes, so the single second allowed here reads as 0.
    EXPECT_EQ(Contagem(m->Log(), QStringLiteral("AVISO - Desisti de esperar apos 0 min: outro terminal segue atualizando o banco. "
                                                "Nada foi aplicado aqui - sera tentado no proximo login.")),
              1);
    // Giving up counts as a warning and not as an error, since nothing failed; the warning alone
    // is enough for the log file to be saved.
    EXPECT_EQ(erros, 0);
    EXPECT_EQ(avisos, 1);
    EXPECT_FALSE(m->ArquivoLog().isEmpty());
    // Frees the lock row before the database is examined.
    outro.tx->rollback();
    EXPECT_FALSE(Existe(QStringLiteral("W1")));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO")).toInt(), 0);
}

TEST_F(MigracoesBanco, WindowShowsTheFailureAndWaitsForFechar)
{
    // The window needs a full QApplication; with a plain QCoreApplication, creating a widget would
    // abort the program.
    ASSERT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
    QString titulo, operacao, etapa;
    bool esperou = false;
    QTimer olho;
    olho.setInterval(20);
    // The constructor of TfrmExecute runs the migrations and does not return until the window is
    // closed, so the test cannot press the button in the lines after it. This timer fires from the
    // event loop in which the window waits, and plays the user.
    QObject::connect(&olho, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *f = qobject_cast<TfrmExecute *>(w);
            if (!f || !f->isVisible())
                continue;
            // The visible button is the sign that the run is over and the window is waiting. The
            // texts are copied now, while it is still open, and checked later.
            if (f->btnFechar->isVisible()) {
                titulo = f->lblTitulo->text();
                operacao = f->lblOperacao->text();
                etapa = f->lblEtapa->text();
                esperou = true;
                // Opens the details before closing; the caption of the button after the window is
                // gone proves the click had its effect.
                f->btnDetalhes->click();
                f->btnFechar->click();
            }
        }
    });
    olho.start();
    const QString s = Junta({"--#MIGRACAO j1 | Um", "CREATE TABLE J1 (A INTEGER);", "--#MIGRACAO j2 | Dois",
                             "INSERT INTO NAO_EXISTE VALUES (1);"});
    // An observer left set would keep the window hidden, and the timer would then find nothing to
    // click.
    TfrmExecute::LimparObservador();
    {
        TfrmExecute f(*c, s.toUtf8());
        EXPECT_EQ(f.Motor().Erros(), 1);
        EXPECT_FALSE(f.isVisible());
        // The bar reaches the end although one migration failed: it measures the steps gone
        // through, not the successes.
        EXPECT_EQ(f.progresso->value(), 100);
        EXPECT_EQ(f.btnDetalhes->text(), QStringLiteral("Ocultar detalhes"));
        EXPECT_TRUE(f.MemoLog->toPlainText().contains(QStringLiteral("ERRO - [j2] statement 1 de 1")));
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Atualização do Banco de Dados"));
    }
    olho.stop();
    EXPECT_TRUE(esperou);
    EXPECT_EQ(titulo, QStringLiteral("Atualizacao concluida com 1 migracao(oes) com erro"));
    EXPECT_EQ(operacao, QStringLiteral("Sera tentado de novo no proximo login - veja os detalhes"));
    EXPECT_EQ(etapa, QStringLiteral("Etapa: 2 de 2"));
    EXPECT_TRUE(Existe(QStringLiteral("J1")));

    // With an observer the window stays hidden and the observer gets the outcome.
    int erros = -1;
    // J1 is in the ledger by now, so this run retries only j2 and again ends with one error.
    TfrmExecute::OnMigConcluir = [&](int e, int) { erros = e; };
    {
        TfrmExecute f(*c, s.toUtf8());
        EXPECT_FALSE(f.btnFechar->isVisible());
    }
    TfrmExecute::LimparObservador();
    EXPECT_EQ(erros, 1);
}

// Two computers (two connections of this process) with pending migrations at the same time.
static void DoisAoMesmoTempo(const db::ConnectionParams &params, const QString &pasta)
{
    // Runs two engines at the same time, each on its own connection. A takes the lock and, from
    // its first step, starts B and holds still until B reports that it is waiting. A then
    // finishes, and B must read the ledger again and apply only what is left. The database must be
    // empty of the tables and IDs used here.
    TLog::DefinirPastaPrograma(pasta);
    const QString scriptA = Junta({"--#MIGRACAO d1 | Um", "CREATE TABLE D1 (A INTEGER);", "--#MIGRACAO d2 | Dois",
                                   "CREATE TABLE D2 (A INTEGER);", "--#MIGRACAO d3 | Tres", "INSERT INTO D1 VALUES (1);"});
    for (bool extra : {true, false}) {
        SCOPED_TRACE(extra ? "B has one more migration" : "B has the same script");
        QString scriptB = scriptA;
        if (extra)
            scriptB += Junta({"--#MIGRACAO d4 | Quatro", "INSERT INTO D1 VALUES (4);"});
        const QString sufixo = extra ? QStringLiteral("x") : QStringLiteral("y");
        // Both passes share one database, so the suffix keeps them apart: D1 becomes D1x and the
        // migration d1 becomes x1. The replacement is case-sensitive, which leaves the lower-case
        // IDs for the third one.
        scriptB.replace(QStringLiteral("D1"), QStringLiteral("D1") + sufixo);
        scriptB.replace(QStringLiteral("D2"), QStringLiteral("D2") + sufixo);
        scriptB.replace(QStringLiteral("MIGRACAO d"), QStringLiteral("MIGRACAO ") + sufixo);
        QString scriptA2 = scriptA;
        scriptA2.replace(QStringLiteral("D1"), QStringLiteral("D1") + sufixo);
        scriptA2.replace(QStringLiteral("D2"), QStringLiteral("D2") + sufixo);
        scriptA2.replace(QStringLiteral("MIGRACAO d"), QStringLiteral("MIGRACAO ") + sufixo);

        db::Connection ca, cb;
        ca.open(params);
        cb.open(params);

        // Guards passosB and bEsperando while both threads run. After the join they are read
        // without it.
        std::mutex mx;
        std::condition_variable cv;
        bool bEsperando = false;
        QStringList passosB;
        std::unique_ptr<TMotorMigracoes> motorB;
        std::thread tb;

        TParametrosMotor pa;
        pa.Fonte = scriptA2.toUtf8();
        pa.NomeComputador = QStringLiteral("CAIXA1");
        // The version tells the two engines apart in the ledger: the queries at the end use it to
        // see who applied what.
        pa.VersaoExe = QStringLiteral("A");
        bool iniciouB = false;
        pa.Observador.OnMigPasso = [&](int i, int, const QString &) {
            // Step 1 is the first moment at which A surely has the lock. The flag keeps B from
            // being started twice, since assigning to a std::thread that is still running ends the
            // program.
            if (i != 1 || iniciouB)
                return;
            // A holds the lock now: start B and let A go on only once B is waiting for it.
            iniciouB = true;
            tb = std::thread([&] {
                TParametrosMotor pb;
                pb.Fonte = scriptB.toUtf8();
                pb.NomeComputador = QStringLiteral("CAIXA2");
                pb.VersaoExe = QStringLiteral("B");
                // Must outlast A's whole run, or B would give up and the checks below would fail
                // for the wrong reason.
                pb.EsperaMaxSeg = 120;
                pb.IntervaloEsperaMs = 50;
                pb.Observador.OnMigPasso = [&](int j, int t, const QString &x) {
                    std::lock_guard<std::mutex> g(mx);
                    passosB << QStringLiteral("%1/%2 %3").arg(j).arg(t).arg(x);
                    // A step numbered 0 of 0 can only mean that B found the lock taken, which is
                    // what A is waiting to hear.
                    if (j == 0 && t == 0) {
                        bEsperando = true;
                        cv.notify_all();
                    }
                };
                motorB = std::make_unique<TMotorMigracoes>(cb, pb);
                motorB->Executar();
            });
            std::unique_lock<std::mutex> lk(mx);
            // The predicate covers a notice that came before the wait began as well as a spurious
            // wake-up. If B never gets to wait, A goes on after 60 s and the checks on B's log
            // fail, instead of the test hanging.
            cv.wait_for(lk, std::chrono::seconds(60), [&] { return bEsperando; });
        };
        TMotorMigracoes motorA(ca, pa);
        motorA.Executar();
        // B exists only if A reached its first step. Otherwise there is no thread to join, and the
        // assertion after it stops the test.
        if (tb.joinable())
            tb.join();
        ASSERT_TRUE(motorB);
        EXPECT_EQ(motorA.Erros(), 0) << motorA.Log().join('\n').toStdString();
        EXPECT_EQ(motorB->Erros(), 0) << motorB->Log().join('\n').toStdString();
        EXPECT_EQ(Contagem(motorB->Log(), QStringLiteral("INFO - Outro terminal esta atualizando o banco - aguardando")), 1);
        ASSERT_FALSE(passosB.isEmpty());
        EXPECT_EQ(passosB.first(), QStringLiteral("0/0 Outro terminal esta atualizando o banco. Aguardando... (0 s)"));
        // B read the ledger again after the wait: A's migrations were not applied twice.
        cb.commit();
        // The three shared migrations carry A's version and a single attempt. A second application
        // by B would have raised the counter or changed the version.
        EXPECT_EQ(cb.scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH :S AND VERSAO_EXE = 'A' AND TENTATIVAS = 1"),
                            {{QStringLiteral("S"), sufixo}})
                      .toInt(),
                  3);
        if (extra) {
            EXPECT_EQ(Contagem(motorB->Log(), QStringLiteral("1 migracao(oes) pendente(s) de 4 no total")), 1);
            EXPECT_EQ(cb.scalar(QStringLiteral("SELECT VERSAO_EXE FROM SCHEMA_MIGRACAO WHERE ID = 'x4'")).toString(), QStringLiteral("B"));
            // One row from A's third migration and one from B's fourth.
            EXPECT_EQ(cb.scalar(QStringLiteral("SELECT COUNT(*) FROM D1x")).toInt(), 2);
        } else {
            // The list is worked out again after the wait. When it comes out empty, B leaves
            // before the line that announces pending migrations, and the next check expects that
            // line to be absent.
            EXPECT_EQ(Contagem(motorB->Log(), QStringLiteral("INFO - O outro terminal ja aplicou tudo - nada a fazer aqui")), 1);
            EXPECT_EQ(Contagem(motorB->Log(), QStringLiteral("pendente(s) de")), 0);
            // The INSERT of the third migration has no guard, so a double application would show
            // as 2.
            EXPECT_EQ(cb.scalar(QStringLiteral("SELECT COUNT(*) FROM D1y")).toInt(), 1);
        }
        motorB.reset();
    }
}

TEST_F(MigracoesBanco, TwoComputersAtOnceEmbedded)
{
    DoisAoMesmoTempo(banco->params(), pasta);
}

TEST(MigracoesServidor, TwoComputersAtOnceOnTheServer)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "no Firebird server (VAREJO_FB_HOST not set)";
    const QString pasta = teste::PastaPrograma(QStringLiteral("migsrv"));
    teste::Banco b = teste::BancoServidor(QStringLiteral("migsrv"));
    DoisAoMesmoTempo(b.params(), pasta);
    QDir(pasta).removeRecursively();
}

// The script built into the program: every migration has its own header ID, and a database
// migrated with it has nothing pending.
TEST(MigracoesRecurso, ShippedScriptIsCleanAndFullyApplied)
{
    const QByteArray fonte = RecursoMigracoes();
    ASSERT_TRUE(fonte.startsWith("\xEF\xBB\xBF"));
    // Never opened: the script is only loaded and parsed here, to look for warnings and for blocks
    // without a header.
    db::Connection semBanco;
    TParametrosMotor p;
    p.Fonte = fonte;
    TMotorMigracoes analise(semBanco, p);
    analise.CarregaFonteMigracoes();
    analise.ParseMigracoes();
    EXPECT_EQ(analise.Avisos(), 0) << analise.Log().join('\n').toStdString();
    for (const TMigracao &m : analise.Migracoes())
        EXPECT_TRUE(m.Explicita) << "block without a header: " << m.Descricao.toStdString();
    // Comes after the checks on the text and before the database is made: with nothing to apply,
    // the rest of the test would prove nothing.
    if (analise.Migracoes().empty())
        GTEST_SKIP() << "no migration in the script yet";

    const QString pasta = teste::PastaPrograma(QStringLiteral("migres"));
    TLog::DefinirPastaPrograma(pasta);
    teste::Banco b = teste::BancoMigrado(QStringLiteral("migres"));
    auto c = b.conectar();
    int n = -1;
    EXPECT_FALSE(TfrmExecute::HaPendentes(*c, n));
    EXPECT_EQ(n, 0);
    QVector<TLinhaEstado> l;
    TfrmExecute::LevantarEstado(*c, l);
    // The report also lists ledger rows that are no longer in the source, so equal sizes rule out
    // orphans as well as missing lines.
    ASSERT_EQ(l.size(), int(analise.Migracoes().size()));
    for (const TLinhaEstado &e : l)
        EXPECT_EQ(e.Situacao, QStringLiteral("APLICADA")) << e.ID.toStdString() << ": " << e.Erro.toStdString();
    // Closes the connection before the folder is removed; the database object itself lives until
    // the end of the test.
    c.reset();
    QDir(pasta).removeRecursively();
}

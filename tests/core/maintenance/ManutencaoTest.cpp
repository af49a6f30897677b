// Compaction: the pre-flight check, the dialog's texts, and compaction of an embedded
// database with its content checks, including the failures that must leave the original
// file as the database.
#include "core/maintenance/ui/CompactarBanco.h"
#include "core/data/Dados.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "core/maintenance/ui/FrmExecute.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

// Exercises database compaction from the refusal texts up to real runs on an embedded database.
// TManutencaoBanco::Avaliar fills a TPreVoo, and Compactar takes it with a callback for progress
// lines and returns the path of the previous file and an error text. Tests step into the middle of
// a run through static hooks called after the copy, after the restore and for file moves. Those
// hooks outlive a test, so the fixture clears them. Failure cases end by checking that the
// database under its own name still holds the expected rows.
TEST(Compactacao, PreFlightTexts)
{
    TPreVoo p;
    p.Local = false;
    p.Servidor = QStringLiteral("srv-loja");
    // The server name appears in parentheses when it is known; with an empty name the parentheses
    // go too.
    EXPECT_TRUE(TManutencaoBanco::Impedimento(p).startsWith(QStringLiteral("Este banco fica em outra máquina (srv-loja). ")));
    p.Servidor.clear();
    EXPECT_TRUE(TManutencaoBanco::Impedimento(p).startsWith(QStringLiteral("Este banco fica em outra máquina. ")));

    p.Local = true;
    p.Conexoes = 1;
    EXPECT_TRUE(TManutencaoBanco::Impedimento(p).startsWith(QStringLiteral("Ainda há 1 conexão(ões) ao banco além desta.")));

    p.Conexoes = 0;
    p.TamanhoMB = 1000;
    // The need is two and a half times the database size: 1000 MB asks for 2500 MB, so 2000 MB
    // blocks. Exactly 2500 MB, tried next, is enough.
    p.LivreMB = 2000;
    EXPECT_EQ(TManutencaoBanco::Impedimento(p),
              QStringLiteral("Espaço em disco insuficiente: o banco tem 1000 MB e há 2000 MB livres. São necessários cerca de "
                             "2500 MB, porque a cópia de segurança e o banco reconstruído convivem com o atual até o fim da "
                             "operação."));
    p.LivreMB = 2500;
    EXPECT_EQ(TManutencaoBanco::Impedimento(p), QString());
    p.LivreMB = -1;
    EXPECT_EQ(TManutencaoBanco::Impedimento(p), QString()) << "unknown free space does not block";

    // 1000 MB giving 20 minutes works out at 50 MB a minute. At that rate 30 MB is less than one
    // minute, and 1 is shown rather than 0.
    EXPECT_EQ(TFormCompactar::Minutos(30), 1);
    EXPECT_EQ(TFormCompactar::Minutos(1000), 20);
    EXPECT_EQ(TFormCompactar::Tamanho(-1), QStringLiteral("não foi possível medir"));
    EXPECT_EQ(TFormCompactar::Tamanho(500), QStringLiteral("500 MB"));
    // 1536 MB divided by 1024 is 1.5, written with a decimal comma.
    EXPECT_EQ(TFormCompactar::Tamanho(1536), QStringLiteral("1,5 GB"));

    // An empty or blank server name means the local machine, and letter case does not matter.
    for (const char *s : {"", " ", "127.0.0.1", "localhost", "LOCALHOST", "::1", "."})
        EXPECT_TRUE(EhServidorLocal(QString::fromLatin1(s))) << s;
    // The computer's own name counts as local too; it is lowered here to show that case is ignored
    // for it as well.
    EXPECT_TRUE(EhServidorLocal(TDados::Getcomputer().toLower()));
    EXPECT_FALSE(EhServidorLocal(QStringLiteral("192.168.0.10")));
}

namespace {

class Compactar : public ::testing::Test {
protected:
    // Gives each test a migrated database with 25 committed products, a known content to compare
    // later. Rename retries are cut to 2 with 10 ms between them, because the values TearDown puts
    // back, 30 tries at 500 ms, would make a refused move wait about 15 seconds.
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("relat_compactar")));
        banco = std::make_unique<teste::Banco>(teste::BancoMigrado(QStringLiteral("relat_compactar")));
        conexao = banco->conectar();
        for (int i = 1; i <= 25; ++i)
            conexao->execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, "
                                            "PR_CUSTO, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, "
                                            "ALIQ_PIS, ALIQ_COF, GRUPO, DT_CADASTRO) VALUES (:C, 1, 'P', 'UN', '0', '00', 'S', "
                                            "1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, CURRENT_DATE)"),
                             {{QStringLiteral("C"), i}});
        conexao->commit();
        TManutencaoBanco::TentativasRenomear = 2;
        TManutencaoBanco::PausaRenomearMs = 10;
    }
    // The hooks are static and hold lambdas that refer to locals of the finished test, so one left
    // set would be called with dangling references. The connection is closed before the database
    // object is dropped, and the files are removed last.
    void TearDown() override
    {
        TManutencaoBanco::MoverArquivo = nullptr;
        TManutencaoBanco::AposRestaurar = nullptr;
        TManutencaoBanco::AposCopia = nullptr;
        TManutencaoBanco::TentativasRenomear = 30;
        TManutencaoBanco::PausaRenomearMs = 500;
        conexao.reset();
        // Folder and name are taken while banco still exists, since the lines after its reset need
        // them to find the leftovers.
        const QString pasta = QFileInfo(banco->arquivo()).absolutePath();
        const QString nome = QFileInfo(banco->arquivo()).completeBaseName();
        banco.reset();
        QDir d(pasta);
        // The underscore in the pattern limits the removal to files derived from the database
        // name, such as the _ANTES_ and _OUTRO ones, and leaves the database's own file out.
        for (const QString &f : d.entryList({nome + QStringLiteral("_*")}))
            d.remove(f);
        QDir b(pasta + QStringLiteral("/backup"));
        for (const QString &f : b.entryList({nome + QStringLiteral("_*")}))
            b.remove(f);
    }
    // Product 25 deleted from the database in that file.
    void semProduto25(const QString &arquivo)
    {
        // Same credentials as the test database with only the path replaced, so the helper can
        // change a rebuilt or copied file. The connection is closed at the end so that nothing
        // keeps that file attached.
        db::ConnectionParams pa = banco->params();
        pa.database = arquivo;
        db::Connection c;
        c.open(pa);
        c.execute(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO = 25"));
        c.commit();
        c.close();
    }
    // The database under its own name opens for everybody, with the content expected.
    void confereOriginal(const QString &retrato)
    {
        // Two connections are held at once on purpose: a database still reserved for a single
        // connection would refuse the second.
        auto a = banco->conectar();
        auto b = banco->conectar();
        EXPECT_EQ(Retrato(*a), retrato);
        EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")).toInt(), 25);
    }
    std::unique_ptr<teste::Banco> banco;
    std::unique_ptr<db::Connection> conexao;
};

} // namespace

TEST_F(Compactar, EvaluatesTheEmbeddedDatabase)
{
    TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    // Canonical paths are compared because the same file may be spelled differently by the engine
    // and by the test.
    EXPECT_EQ(QFileInfo(p.Caminho).canonicalFilePath(), QFileInfo(banco->arquivo()).canonicalFilePath());
    EXPECT_TRUE(p.Local);
    EXPECT_EQ(p.Conexoes, 0);
    EXPECT_GE(p.TamanhoMB, 0);
    EXPECT_GT(p.LivreMB, 0);
    EXPECT_TRUE(p.Pode()) << p.Impedimento.toStdString();

    // Attachments of this program (the back office keeps two for its home panel) are not other
    // terminals; the compaction closes them before it reserves the database.
    auto painel1 = banco->conectar();
    auto painel2 = banco->conectar();
    p = TManutencaoBanco::Avaliar(*conexao);
    EXPECT_EQ(p.Conexoes, 0) << p.QuemMais.toStdString();
    EXPECT_TRUE(p.Pode()) << p.Impedimento.toStdString();
    int fechadas = 0;
    // Stands in for the program's own closing of its panel connections. The counter shows that the
    // compaction asks for it exactly once.
    TManutencaoBanco::FecharOutrasConexoes = [&] {
        painel1.reset();
        painel2.reset();
        ++fechadas;
    };
    QString antigo, erro;
    EXPECT_TRUE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro)) << erro.toStdString();
    // TearDown does not clear this hook, and it refers to locals of this test, so it is cleared
    // here. The check above is an EXPECT, not an ASSERT, so that a failure still reaches this
    // line.
    TManutencaoBanco::FecharOutrasConexoes = nullptr;
    EXPECT_EQ(fechadas, 1);
}

TEST_F(Compactar, CompactsWithContentChecksAndTheProgramWorksOnItAfterwards)
{
    // Taken before the run, because the connection is closed by a successful compaction and the
    // content must be compared with what was there before.
    const QString antes = Retrato(*conexao);
    EXPECT_TRUE(antes.startsWith(QStringLiteral("PRODUTO=25;")));
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    ASSERT_TRUE(p.Pode()) << p.Impedimento.toStdString();
    QStringList linhas;
    QString antigo, erro;
    ASSERT_TRUE(TManutencaoBanco::Compactar(*conexao, p, [&](const QString &l) { linhas << l; }, antigo, erro))
        << erro.toStdString();
    // A successful run leaves the caller's connection closed, since the file behind it was
    // swapped. Callers have to connect again, as this test does below.
    EXPECT_FALSE(conexao->isOpen());
    EXPECT_TRUE(QFileInfo::exists(antigo));
    EXPECT_TRUE(antigo.contains(QStringLiteral("_ANTES_")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Conferência bateu: o banco reconstruído tem o mesmo conteúdo.")));
    EXPECT_GT(linhas.size(), 10) << "the services' lines are echoed";
    // The copy stays in a backup folder beside the database, and one run must leave exactly one.
    const QDir backup(QFileInfo(p.Caminho).absolutePath() + QStringLiteral("/backup"));
    EXPECT_EQ(backup.entryList({QFileInfo(p.Caminho).completeBaseName() + QStringLiteral("_*.fbk")}).size(), 1);

    confereOriginal(antes);
    auto c = banco->conectar();
    // Starts at -1 so that the 0 checked below proves the call filled it in.
    int pendentes = -1;
    EXPECT_FALSE(TfrmExecute::HaPendentes(*c, pendentes));
    EXPECT_EQ(pendentes, 0);
    EXPECT_GT(c->scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE SITUACAO = 'O'")).toInt(), 10)
        << "the ledger came along";
    // Writing and reading back shows that the rebuilt database accepts changes and was not left
    // reserved.
    c->execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'DEPOIS' WHERE CODIGO = 1"));
    c->commit();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = 1")).toString(), QStringLiteral("DEPOIS"));
    auto velho = std::make_unique<db::Connection>();
    db::ConnectionParams pv = banco->params();
    pv.database = antigo;
    EXPECT_NO_THROW(velho->open(pv)) << "the previous file is kept usable";
}

TEST_F(Compactar, DifferentContentLeavesTheDatabaseInPlace)
{
    const QString antes = Retrato(*conexao);
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    // The hook receives the path of the rebuilt file. Deleting a product there makes the counts 25
    // before and 24 after, which the comparison must notice and report with both figures.
    TManutencaoBanco::AposRestaurar = [&](const QString &novo) { semProduto25(novo); };
    QString antigo, erro;
    EXPECT_FALSE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("A conferência não bateu")));
    EXPECT_TRUE(erro.contains(QStringLiteral("Antes:  PRODUTO=25;")));
    EXPECT_TRUE(erro.contains(QStringLiteral("Depois: PRODUTO=24;")));
    // An empty path tells the caller that no previous file was set aside.
    EXPECT_TRUE(antigo.isEmpty());
    EXPECT_TRUE(conexao->isOpen()) << "nothing was swapped: the program goes on";
    confereOriginal(antes);
}

TEST_F(Compactar, FailedSecondMovePutsTheOriginalBack)
{
    const QString antes = Retrato(*conexao);
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    // Refuses only moves whose source is the rebuilt file. Setting the original aside still works,
    // and so does moving it back, which is the recovery under test.
    TManutencaoBanco::MoverArquivo = [](const QString &de, const QString &para) {
        if (de.contains(QStringLiteral("_NOVO_")))
            return false;
        return QFile::rename(de, para);
    };
    QString antigo, erro;
    EXPECT_FALSE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Não foi possível pôr o banco reconstruído no lugar. O banco original foi "
                                               "devolvido e continua íntegro.")))
        << erro.toStdString();
    confereOriginal(antes);
}

TEST_F(Compactar, ProgramConnectedAfterThePreFlightIsNotForcedOff)
{
    const QString antes = Retrato(*conexao);
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    // The pre-flight result must be good, otherwise the refusal below could come from it and not
    // from the later connection.
    ASSERT_TRUE(p.Pode());
    auto caixa = banco->conectar(); // a checkout opened after the check
    QString antigo, erro;
    EXPECT_FALSE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Outro programa se conectou ao banco depois da verificação."))) << erro.toStdString();
    EXPECT_TRUE(conexao->isOpen());
    // The checkout must still be able to write and commit after the refusal, which shows that its
    // connection was not cut.
    caixa->execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'VENDIDO' WHERE CODIGO = 1"));
    caixa->commit();
    caixa.reset();
    // The snapshot still matches although a description was changed, so Retrato does not reflect
    // that column; the number of products is unchanged.
    confereOriginal(antes);
    const QDir backup(QFileInfo(p.Caminho).absolutePath() + QStringLiteral("/backup"));
    // No copy was written, so the refusal comes before the backup step.
    EXPECT_TRUE(backup.entryList({QFileInfo(p.Caminho).completeBaseName() + QStringLiteral("_*.fbk")}).isEmpty());
}

TEST_F(Compactar, ProgramsConnectingDuringTheCompactionAreRefused)
{
    const QString antes = Retrato(*conexao);
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    int recusadas = 0;
    // The connection attempt is made while the run is in progress. The error is caught inside the
    // hook so that it counts as a refusal and does not escape into Compactar.
    TManutencaoBanco::AposRestaurar = [&](const QString &) {
        // a checkout trying to record a sale while the copy is rebuilt
        try {
            auto caixa = banco->conectar();
            caixa->execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, "
                                          "PR_CUSTO, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, "
                                          "ALIQ_PIS, ALIQ_COF, GRUPO, DT_CADASTRO) VALUES (99, 1, 'P', 'UN', '0', '00', 'S', "
                                          "1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, CURRENT_DATE)"));
            caixa->commit();
        } catch (const db::Error &) {
            ++recusadas;
        }
    };
    QString antigo, erro;
    ASSERT_TRUE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro)) << erro.toStdString();
    // Exactly one refusal, and the run still succeeds. Had the insert gone through, the check that
    // follows would have found 26 products instead of 25.
    EXPECT_EQ(recusadas, 1);
    confereOriginal(antes);
}

TEST_F(Compactar, RowWrittenAfterTheCopyIsNeverLost)
{
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    // The row arrives after the copy was made, so the rebuilt database has 25 products and the
    // original 26, and the swap must not happen. The connection ends with the lambda, which frees
    // the single place for the compaction again.
    TManutencaoBanco::AposCopia = [&](const QString &) {
        // the one connection the reservation admits, taken by another program for a moment
        auto caixa = banco->conectar();
        caixa->execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, "
                                      "PR_CUSTO, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, "
                                      "ALIQ_PIS, ALIQ_COF, GRUPO, DT_CADASTRO) VALUES (99, 1, 'P', 'UN', '0', '00', 'S', "
                                      "1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, CURRENT_DATE)"));
        caixa->commit();
    };
    QString antigo, erro;
    EXPECT_FALSE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("A conferência não bateu"))) << erro.toStdString();
    EXPECT_TRUE(antigo.isEmpty());
    EXPECT_TRUE(conexao->isOpen());
    // 25 products from the setup plus the one inserted in the hook.
    EXPECT_EQ(conexao->scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")).toInt(), 26) << "the row is in the database in place";
}

TEST_F(Compactar, RowThatSlippedInAfterTheCountKeepsTheOriginalInPlace)
{
    // The database as it would be had a program slipped in after the count (before it went
    // fully offline) and deleted a product: made apart, offline like the file set aside. The
    // file set aside is swapped for it, a new file, so that the engine of this process, which
    // had the original open under its own name moments before, holds no page of it.
    const QString pasta = QFileInfo(banco->arquivo()).absolutePath() + QLatin1Char('/');
    const QString nome = QFileInfo(banco->arquivo()).completeBaseName();
    const QString copia = pasta + QStringLiteral("backup/") + nome + QStringLiteral("_OUTRO.fbk");
    const QString mudado = pasta + nome + QStringLiteral("_OUTRO.FDB");
    // The folder is made here because the copy is written into it before any compaction has run.
    QDir().mkpath(pasta + QStringLiteral("backup"));
    {
        db::Services s(banco->params());
        s.backup(banco->arquivo(), copia, false);
        s.restore(copia, mudado, false);
        // The deletion comes before the shutdown, because a fully shut down database no longer
        // accepts the connection the helper opens.
        semProduto25(mudado);
        s.shutdown(mudado, db::Services::ShutdownMode::Full, 0);
    }
    const TPreVoo p = TManutencaoBanco::Avaliar(*conexao);
    bool trocou = false;
    TManutencaoBanco::MoverArquivo = [&](const QString &de, const QString &para) {
        if (QFileInfo::exists(para) || !QFile::rename(de, para))
            return false;
        // Acts once, on the move that sets the original aside. The flag keeps later moves plain,
        // so the swapped file is what gets put back afterwards.
        if (para.contains(QStringLiteral("_ANTES_")) && !trocou) {
            trocou = true;
            // The target is removed first because QFile::copy does not overwrite an existing file.
            return QFile::remove(para) && QFile::copy(mudado, para);
        }
        return true;
    };
    QString antigo, erro;
    EXPECT_FALSE(TManutencaoBanco::Compactar(*conexao, p, {}, antigo, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("O banco atual não passou na conferência antes da troca"))) << erro.toStdString();
    EXPECT_TRUE(conexao->isOpen());
    // 24 products, not 25: the file put back is the one swapped in, so a change made at the last
    // moment survives the abandoned run.
    EXPECT_EQ(conexao->scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")).toInt(), 24) << "the database in place keeps the change";
}

TEST_F(Compactar, DialogShowsTheSituation)
{
    TDados dados;
    dados.Conexao.open(banco->params());
    // A second connection besides the fixture's, so the dialog opens with several of this
    // process's attachments present.
    auto outra = banco->conectar();
    TFormCompactar f{QString()};
    EXPECT_TRUE(f.FCorpo->toPlainText().startsWith(QStringLiteral("Compactar o banco é uma manutenção de rotina")));
    const auto linhas = f.Situacao();
    // An ASSERT because entries up to index 5 are read below.
    ASSERT_GE(linhas.size(), 6);
    EXPECT_EQ(linhas[1], qMakePair(QStringLiteral("Servidor"), QStringLiteral("este computador")));
    // The test's own two other connections are this program's: not other terminals.
    EXPECT_EQ(linhas[4].second, QStringLiteral("nenhum — o banco está livre"));
    // The freshly made test database is small, so the estimate is the 1 minute that Minutos also
    // gives for 30 MB.
    EXPECT_EQ(linhas[5], qMakePair(QStringLiteral("Tempo estimado"), QStringLiteral("cerca de 1 minuto(s)")));
    EXPECT_TRUE(f.FBtnIr->isEnabled());
    outra.reset();
    conexao.reset();
    // Evaluated again with the other two connections closed: the text must be the same as with
    // them open, which shows they were not counted before.
    f.Reavaliar();
    EXPECT_TRUE(f.FBtnIr->isEnabled());
    EXPECT_EQ(f.Situacao()[4].second, QStringLiteral("nenhum — o banco está livre"));

    // The answer is queued before the click because IrClick asks for confirmation. Button 0
    // declines, so nothing may be compacted and the program's connection must stay open.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Agora não"
    f.IrClick();
    TDialogo::RemoverRespondedor();
    EXPECT_FALSE(f.FConcluido);
    EXPECT_TRUE(dados.Conexao.isOpen());
}

// Filter values that can only be numbers, and the typed-SQL window: supervisor only, backup
// or a second yes, its own transaction rolled back on failure.
#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "core/maintenance/ui/FrmScript.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

// Checks that two filter helpers let nothing but a plain number through, and that typed SQL is
// kept or undone as one piece. The Script fixture opens TDados on a migrated database for each
// test and counts rows over a second connection. One test calls the executor directly; the others
// go through the window's ExecutarSQL, with the supervisor and backup steps replaced by hooks and
// the dialogs answered from a queue. Those hooks and answers are static, so they have to be
// cleared between tests.
TEST(FiltroLista, OnlyNumbersGetThrough)
{
    // Spaces round the value are dropped and a single comma becomes a dot, so "12,50" gives
    // "12.50". Two separators, as in "1.234,5", a sign or any other character give an empty text.
    const std::pair<const char *, const char *> valores[] = {
        {"1.234,5", ""}, {"12,50", "12.50"}, {",", ""}, {"-5", ""}, {" 7 ", "7"}, {"0.5", "0.5"}, {"", ""},
        {"1 OR 1=1", ""}, {"3;DELETE", ""}, {".5", ".5"}, {"1..2", ""},
    };
    for (const auto &[entrada, saida] : valores)
        EXPECT_EQ(ValorDecimalDoFiltro(QString::fromLatin1(entrada)), QString::fromLatin1(saida)) << entrada;
    // Here refused input gives "-1" instead of an empty text, even for an empty field. Leading
    // zeros stay, as "007" shows.
    const std::pair<const char *, const char *> codigos[] = {
        {"007", "007"}, {"12a", "-1"}, {"", "-1"}, {"  ", "-1"}, {" 42 ", "42"}, {"-3", "-1"}, {"1 OR 1=1", "-1"}, {"1.0", "-1"},
    };
    for (const auto &[entrada, saida] : codigos)
        EXPECT_EQ(CodigoInteiroDoFiltro(QString::fromLatin1(entrada)), QString::fromLatin1(saida)) << entrada;
}

namespace {

class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("relat_script")));
        banco = std::make_unique<teste::Banco>(teste::BancoMigrado(QStringLiteral("relat_script")));
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->vUsuario = QStringLiteral("ADMIN");
        // Clears answers and recorded dialogs that an earlier test may have left in the static
        // lists.
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        // Some hooks are lambdas that hold references to locals of the test body. Those are gone
        // by now, so the hooks must not outlive the test.
        TfrmScript::FazerBackup = nullptr;
        TfrmScript::AutorizarSupervisor = nullptr;
        TDialogo::RemoverRespondedor();
        // The shared connection goes before the database it is open on.
        dados.reset();
        banco.reset();
    }
    int linhas()
    {
        // Read on a connection of its own: only what was committed counts.
        auto c = banco->conectar();
        return c->scalar(QStringLiteral("SELECT COUNT(*) FROM PRINCIPIO_ATIVO")).toInt();
    }
    std::unique_ptr<teste::Banco> banco;
    std::unique_ptr<TDados> dados;
};

// The ':b' in the second insert sits inside a quoted text and must be stored as it is, not taken
// for a parameter.
const QString SCRIPT_OK = QStringLiteral("INSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (1, 'a');\nINSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (2, ':b');\n");

} // namespace

TEST_F(Script, HalfRunScriptIsRolledBackAndTheSharedTransactionStaysClean)
{
    const TResultadoScript ok = TExecutorScript::Executar(dados->Conexao, SCRIPT_OK);
    EXPECT_TRUE(ok.Ok) << ok.Erro.toStdString();
    EXPECT_EQ(ok.Executados, 2);
    EXPECT_EQ(linhas(), 2);

    const TResultadoScript falha = TExecutorScript::Executar(
        dados->Conexao, QStringLiteral("INSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (3, 'c');\n\nINSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (1, 'repetido');\nINSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (4, 'd');\n"));
    EXPECT_FALSE(falha.Ok);
    EXPECT_EQ(falha.Linha, 3);
    EXPECT_FALSE(falha.Erro.isEmpty());
    EXPECT_FALSE(falha.Gravado);
    dados->Conexao.commit(); // the next commit of any screen
    EXPECT_EQ(linhas(), 2) << "nothing of the failing script was kept";

    const TResultadoScript parcial = TExecutorScript::Executar(
        dados->Conexao, QStringLiteral("INSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (5, 'e');\nCOMMIT;\nINSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (6, 'f');\nINSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (5, 'x');\n"));
    EXPECT_FALSE(parcial.Ok);
    // The script's own COMMIT keeps code 5, while code 6 is undone when the repeated 5 fails. With
    // the two rows from the first run that makes 3.
    EXPECT_TRUE(parcial.Gravado);
    EXPECT_EQ(linhas(), 3) << "what the script committed itself stays; the rest is undone";
}

TEST_F(Script, NeedsASupervisor)
{
    TfrmScript janela;
    janela.Memo->setPlainText(SCRIPT_OK);
    bool backup = false;
    TfrmScript::FazerBackup = [&] { backup = true; return true; };
    dados->eSupervisor = false;
    TfrmScript::AutorizarSupervisor = [](const QString &) { return false; }; // the supervisor refused
    EXPECT_FALSE(janela.ExecutarSQL());
    // The supervisor is asked before the backup: after a refusal the backup hook has not been
    // called.
    EXPECT_FALSE(backup);
    EXPECT_EQ(linhas(), 0);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().constLast().Titulo, QStringLiteral("Não permitido"));

    QString motivo;
    // This hook also records who authorised, as well as returning true, and keeps the reason it
    // was given so the test can see it was not empty.
    TfrmScript::AutorizarSupervisor = [&](const QString &m) { motivo = m; dados->idSupervisorAutorizou = 7; return true; };
    EXPECT_TRUE(janela.ExecutarSQL());
    EXPECT_FALSE(motivo.isEmpty());
    EXPECT_EQ(linhas(), 2);
}

TEST_F(Script, CancelledBackupNeedsASecondYes)
{
    dados->eSupervisor = true;
    TfrmScript janela;
    janela.Memo->setPlainText(SCRIPT_OK);
    TfrmScript::FazerBackup = [] { return false; };

    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Cancelar"
    EXPECT_FALSE(janela.ExecutarSQL());
    EXPECT_EQ(linhas(), 0) << "a cancelled backup no longer runs the script";
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(TDialogo::Pedidos().constLast().Perigo);

    TDialogo::LimparPedidos();
    // Two dialogs follow each other, so two answers are queued in that order: button 1 accepts
    // running without a backup and button 0 closes the success message.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)}); // "Executar sem backup", OK
    EXPECT_TRUE(janela.ExecutarSQL());
    EXPECT_EQ(linhas(), 2);
    EXPECT_EQ(TDialogo::Pedidos().constLast().Titulo, QStringLiteral("Pronto"));
    EXPECT_EQ(TDialogo::Pedidos().constLast().Texto, QStringLiteral("SQL executado com sucesso!"));
}

TEST_F(Script, DefaultBackupThenRunAndFailureShown)
{
    dados->eSupervisor = true;
    TfrmScript janela;
    // No backup hook is set, so the window's own backup runs. The first insert is valid and the
    // second fails, which shows that the first is undone as well.
    janela.Memo->setPlainText(QStringLiteral("INSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (1, 'a');\nINSERT INTO TABELA_QUE_NAO_EXISTE VALUES (1);\n"));
    EXPECT_FALSE(janela.ExecutarSQL());
    const QDir pasta(QFileInfo(banco->arquivo()).absolutePath() + QStringLiteral("/backup"));
    const QStringList copias = pasta.entryList({QFileInfo(banco->arquivo()).completeBaseName() + QStringLiteral("_*.fbk")});
    EXPECT_EQ(copias.size(), 1);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().constLast().Titulo, QStringLiteral("Falha"));
    EXPECT_TRUE(TDialogo::Pedidos().constLast().Texto.contains(QStringLiteral("TABELA_QUE_NAO_EXISTE")));
    EXPECT_EQ(linhas(), 0);
    EXPECT_EQ(janela.Memo->toPlainText().count(QLatin1Char('\n')), 2) << "the text stays in the memo";
    // Copies left behind would match the same name pattern and be counted by a later run on this
    // database.
    for (const QString &f : copias)
        QFile::remove(pasta.filePath(f));
}

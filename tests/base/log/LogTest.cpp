#include "base/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TLog::DefinirPastaPrograma(dir.path());
        TLog::DefinirContexto(0, 0, QString());
        TLog::DefinirRegistro(QString());
    }
    QString ler(const QString &categoria)
    {
        QFile f(TLog::Caminho(categoria));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }
    QTemporaryDir dir;
};

TEST_F(LogTest, LineFormatBeforeAndAfterLogin)
{
    TLog::Erro(QStringLiteral("Banco"), QStringLiteral("falha ao conectar"), QStringLiteral("servidor=X"));
    TLog::DefinirContexto(7, 2, QStringLiteral("CAIXA01"));
    TLog::DefinirRegistro(QStringLiteral("  venda 15 "));
    TLog::Info(QStringLiteral("Banco"), QStringLiteral("ok"));
    const QStringList linhas = ler(QStringLiteral("Banco")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_TRUE(linhas[0].contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[ERRO \\] u=0 e=0 \\| falha ao conectar \\| servidor=X$"))))
        << linhas[0].toStdString();
    EXPECT_TRUE(linhas[1].endsWith(QStringLiteral("[INFO ] u=7 e=2 t=CAIXA01 r=venda 15 | ok"))) << linhas[1].toStdString();
}

TEST_F(LogTest, TimestampOfTheLineAndDayOfTheFolder)
{
    for (const QDateTime &q : {QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)),
                               QDateTime(QDate(2027, 10, 9), QTime(0, 0))})
        EXPECT_TRUE(TLog::MontarLinha(TNivelLog::nlPasso, q, QStringLiteral("x"), QString())
                        .startsWith(q.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QStringLiteral(" [PASSO] ")));
    EXPECT_TRUE(TLog::PastaDoDia().endsWith(QStringLiteral("/logs/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + u'/'));
}

TEST_F(LogTest, CategoryNamesAndFlattening)
{
    TLog::Aviso(QStringLiteral("Nota Fiscal"), QStringLiteral("a\r\nb"), QStringLiteral("x\ny\rz\tw"));
    TLog::Passo(QStringLiteral("  "), QStringLiteral("sem categoria"), QStringLiteral("   "));
    EXPECT_TRUE(QFile::exists(TLog::PastaDoDia() + QStringLiteral("Nota_Fiscal.log")));
    EXPECT_TRUE(ler(QStringLiteral("Nota Fiscal")).contains(QStringLiteral("[AVISO] u=0 e=0 | a / b | x / y / z w\r\n")));
    const QString sistema = ler(QString());
    EXPECT_TRUE(QFile::exists(TLog::PastaDoDia() + QStringLiteral("Sistema.log")));
    EXPECT_TRUE(sistema.endsWith(QStringLiteral("[PASSO] u=0 e=0 | sem categoria\r\n"))) << sistema.toStdString();
}

TEST_F(LogTest, RotatesAboveFiveMebibytes)
{
    const QString arquivo = TLog::Caminho(QStringLiteral("Financeiro"));
    QDir().mkpath(TLog::PastaDoDia());
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(TLog::TAMANHO_ROTACAO, 'x'));
    }
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("exato"));
    EXPECT_GT(QFileInfo(arquivo).size(), TLog::TAMANHO_ROTACAO) << "a file of exactly 5 MiB is not rotated";
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("novo"));
    EXPECT_TRUE(ler(QStringLiteral("Financeiro")).startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_TRUE(ler(QStringLiteral("Financeiro")).contains(QStringLiteral("| novo")));
    const QStringList girados = QDir(TLog::PastaDoDia()).entryList({QStringLiteral("Financeiro_*.log")});
    EXPECT_EQ(girados.size(), 1);
}

TEST_F(LogTest, FileMovedOrRemovedBetweenLinesGetsTheNextLineAtItsPath)
{
    // The file of a category is kept open between lines: whatever another program or a cleanup
    // does to the path meanwhile, each line lands in the file now at the path.
    const QString arquivo = TLog::Caminho(QStringLiteral("Caixa"));
    TLog::Info(QStringLiteral("Caixa"), QStringLiteral("um"));
    ASSERT_TRUE(QFile::rename(arquivo, arquivo + QStringLiteral(".movido")));
    TLog::Info(QStringLiteral("Caixa"), QStringLiteral("dois"));
    EXPECT_TRUE(ler(QStringLiteral("Caixa")).endsWith(QStringLiteral("| dois\r\n")));
    EXPECT_FALSE(ler(QStringLiteral("Caixa")).contains(QStringLiteral("| um")));
    ASSERT_TRUE(QDir(TLog::PastaDoDia()).removeRecursively());
    TLog::Info(QStringLiteral("Caixa"), QStringLiteral("tres"));
    EXPECT_TRUE(ler(QStringLiteral("Caixa")).endsWith(QStringLiteral("| tres\r\n")));
    // Another writer appending to the same file: both lines whole, in order.
    {
        QFile outro(arquivo);
        ASSERT_TRUE(outro.open(QIODevice::Append | QIODevice::WriteOnly));
        outro.write("linha do outro programa\r\n");
    }
    TLog::Info(QStringLiteral("Caixa"), QStringLiteral("quatro"));
    const QStringList linhas = ler(QStringLiteral("Caixa")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_TRUE(linhas[0].endsWith(QStringLiteral("| tres")));
    EXPECT_EQ(linhas[1], QStringLiteral("linha do outro programa"));
    EXPECT_TRUE(linhas[2].endsWith(QStringLiteral("| quatro")));
}

TEST_F(LogTest, InicioFimAndSessao)
{
    const QDateTime t0 = TLog::Inicio(QStringLiteral("Fiscal"), QStringLiteral("emitir"));
    TLog::Fim(QStringLiteral("Fiscal"), QStringLiteral("emitir"), QStringLiteral("nota 1"), t0.addMSecs(-25));
    TLog::Sessao(QStringLiteral("1.2.3.4"));
    const QString fiscal = ler(QStringLiteral("Fiscal"));
    EXPECT_TRUE(fiscal.contains(QStringLiteral("[PASSO] u=0 e=0 | emitir (inicio)\r\n")));
    EXPECT_TRUE(fiscal.contains(QRegularExpression(QStringLiteral("\\| emitir \\(fim\\) \\| \\d+ ms \\| nota 1\r\n"))));
    EXPECT_TRUE(ler(QStringLiteral("Sessao")).contains(QStringLiteral("| sistema aberto | versao 1.2.3.4 | exe ")));
}

TEST_F(LogTest, ArrumarMovesOldFlatFilesAndDeletesOldFolders)
{
    const QString logs = dir.path() + QStringLiteral("/logs/");
    QDir().mkpath(logs);
    auto criar = [](const QString &f, const QByteArray &conteudo) {
        QFile a(f);
        a.open(QIODevice::WriteOnly);
        a.write(conteudo);
    };
    criar(logs + QStringLiteral("Caixa_20240105_1.log"), "um");
    criar(logs + QStringLiteral("nota.log"), "fica");
    QDir().mkpath(logs + QStringLiteral("2024-01-05"));
    criar(logs + QStringLiteral("2024-01-05/Caixa_1.log"), "ja existia");
    const QString antiga = QDate::currentDate().addDays(-61).toString(QStringLiteral("yyyy-MM-dd"));
    const QString recente = QDate::currentDate().addDays(-60).toString(QStringLiteral("yyyy-MM-dd"));
    QDir().mkpath(logs + antiga);
    QDir().mkpath(logs + recente);
    QDir().mkpath(logs + QStringLiteral("backup"));

    TLog::Arrumar(0); // moves only
    EXPECT_FALSE(QFile::exists(logs + QStringLiteral("Caixa_20240105_1.log")));
    const QStringList movidos = QDir(logs + QStringLiteral("2024-01-05")).entryList({QStringLiteral("Caixa_1*.log")});
    EXPECT_EQ(movidos.size(), 2) << "the moved file must not overwrite the one already there";
    EXPECT_TRUE(QFile::exists(logs + QStringLiteral("nota.log")));
    EXPECT_TRUE(QDir(logs + antiga).exists());

    TLog::Arrumar(60);
    EXPECT_FALSE(QDir(logs + antiga).exists());
    EXPECT_FALSE(QDir(logs + QStringLiteral("2024-01-05")).exists());
    EXPECT_TRUE(QDir(logs + recente).exists());
    EXPECT_TRUE(QDir(logs + QStringLiteral("backup")).exists());
}

TEST_F(LogTest, NeverRaisesWhenTheFolderCannotBeWritten)
{
    QFile bloqueio(dir.path() + QStringLiteral("/logs"));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly)); // a file where the folder should be
    bloqueio.close();
    EXPECT_NO_THROW(TLog::Erro(QStringLiteral("Banco"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_NO_THROW(TLog::Arrumar(60));
}

} // namespace

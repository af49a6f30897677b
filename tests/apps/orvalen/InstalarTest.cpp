// orvalen_instalar as a user runs it: the files it creates and what it does with options.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Execucao {
    int codigo = -1;
    QString saida, erros;
};

Execucao instalar(const QStringList &args, const QString &pastaAtual)
{
    QProcess p;
    p.setWorkingDirectory(pastaAtual);
    p.start(QStringLiteral(VAREJO_INSTALAR), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(Instalar, BancoIniEPadroesIniSoDoDono)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("loja"));
    const Execucao e = instalar({pasta}, dir.path());
    ASSERT_EQ(e.codigo, 0) << e.erros.toStdString();
    const auto soDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const char *nome : {"Banco.ini", "Padroes.ini"}) {
        const QString arquivo = QDir(pasta).filePath(QLatin1String(nome));
        ASSERT_TRUE(QFile::exists(arquivo)) << nome;
        // the owner's bits and the user's view of them are the same; nothing for group or others
        EXPECT_EQ(QFile::permissions(arquivo) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), soDono) << nome;
    }
    QFile banco(QDir(pasta).filePath(QStringLiteral("Banco.ini")));
    ASSERT_TRUE(banco.open(QIODevice::ReadOnly));
    EXPECT_TRUE(banco.readAll().contains("Path=" + QDir(pasta).filePath(QStringLiteral("DADOS.FDB")).toUtf8()));
}

TEST(Instalar, AjudaMostraOUsoEOpcaoDesconhecidaRecusaSemCriarPasta)
{
    QTemporaryDir dir;
    const Execucao ajuda = instalar({QStringLiteral("--help")}, dir.path());
    EXPECT_EQ(ajuda.codigo, 0);
    EXPECT_TRUE(ajuda.saida.startsWith(QStringLiteral("uso: orvalen_instalar [PASTA]"))) << ajuda.saida.toStdString();
    EXPECT_TRUE(ajuda.saida.contains(QStringLiteral("primeiro início")) && ajuda.saida.contains(QStringLiteral("não há Banco.ini")))
        << "the help is written in correct Portuguese";

    const Execucao outra = instalar({QStringLiteral("--pasta")}, dir.path());
    EXPECT_EQ(outra.codigo, 2);
    EXPECT_TRUE(outra.erros.contains(QStringLiteral("opção desconhecida: --pasta"))) << outra.erros.toStdString();
    EXPECT_TRUE(outra.erros.contains(QStringLiteral("uso: orvalen_instalar"))) << outra.erros.toStdString();

    EXPECT_EQ(instalar({QStringLiteral("a"), QStringLiteral("b")}, dir.path()).codigo, 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "nothing is created for an option";
}

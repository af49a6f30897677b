/*
 * Checks the general helpers: repairing wrongly decoded text, cleaning document numbers, judging a
 * fiscal justification, storing XML and private files, reading a version and logging. The file
 * cases work in a QTemporaryDir and read back what was written. The log folder and the application
 * version are process-wide and stay changed after the tests that set them. The program has its own
 * main because the version test needs a running QCoreApplication.
 */
#include "base/log/Log.h"
#include "base/util/Diagnostico.h"
#include "base/util/ERPUtils.h"
#include "base/util/FuncoesDiversas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QSettings>

#include <sys/stat.h>

TEST(Util, CorrigirTextoUtf8) {
    // "ç" read byte by byte as Windows-1252 shows as "Ã§"
    EXPECT_EQ(CorrigirTextoUtf8(QStringLiteral("Ã§")), QStringLiteral("ç"));
    // Each misread pair folds back into one letter, while the plain letters around it stay.
    EXPECT_EQ(CorrigirTextoUtf8(QStringLiteral("AÃ§Ãºcar")), QStringLiteral("Açúcar"));
    // In Windows-1252 these accented letters are the bytes E7 E3, which do not form valid UTF-8,
    // so the text cannot be a misread one.
    EXPECT_EQ(CorrigirTextoUtf8(QStringLiteral("ação")), QStringLiteral("ação"));  // already right
    EXPECT_EQ(CorrigirTextoUtf8(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(CorrigirTextoUtf8(QStringLiteral("€ ☃")), QStringLiteral("€ ☃"));  // outside the code page
}

TEST(Util, JustificativaFiscal) {
    // Length counts after trimming: 14 letters between spaces are one short and get the singular
    // message, 5 letters are 10 short and get the plural. Empty text asks for the reason instead
    // of counting.
    struct Caso {
        QString texto;
        bool libera;
        QString msg;
    } casos[] = {
        {QString(), false, QStringLiteral("Informe o motivo, com no mínimo 15 caracteres.")},
        {QStringLiteral("  ") + QString(14, QLatin1Char('a')) + QStringLiteral("  "), false,
         QStringLiteral("Falta 1 caractere para a Sefaz aceitar.")},
        {QString(5, QLatin1Char('a')), false, QStringLiteral("Faltam 10 caracteres para a Sefaz aceitar.")},
        {QString(15, QLatin1Char('a')), true, QStringLiteral("Justificativa com 15 caracteres - tamanho aceito pela Sefaz.")},
    };
    for (const auto &c : casos) {
        const TEstadoCampo e = EstadoDaJustificativaFiscal(c.texto);
        EXPECT_EQ(e.Libera, c.libera);
        EXPECT_EQ(e.Texto, c.msg);
        // Text that is still too short is reported as information, not as an error.
        EXPECT_EQ(e.Nivel, c.libera ? tdSucesso : tdInfo);
    }
}

TEST(Util, LimparDocumento) {
    // Letters are kept and put in upper case, since only punctuation has to go.
    EXPECT_EQ(LimparDocumento(QStringLiteral("12.345.678/0001-9x")), QStringLiteral("1234567800019X"));
    // An accented letter is dropped, not reduced to its plain form.
    EXPECT_EQ(LimparDocumento(QStringLiteral("Éa-1")), QStringLiteral("A1"));
}

TEST(Util, CaminhoXmlEntrada) {
    QTemporaryDir pasta;
    EXPECT_TRUE(CaminhoXmlEntrada(QString(43, QLatin1Char('1')), pasta.path()).isEmpty());
    // 2 + 4 + 14 + 24 digits make the 44 of a key. The 14-digit part names the first folder and
    // 2503 becomes 202503 for the folder below it.
    const QString chave = QStringLiteral("35") + QStringLiteral("2503") + QStringLiteral("12345678000199") +
                          QString(24, QLatin1Char('0'));
    ASSERT_EQ(chave.size(), 44);
    const QString c = QDir::fromNativeSeparators(CaminhoXmlEntrada(chave, pasta.path()));
    EXPECT_EQ(c, pasta.path() + QStringLiteral("/12345678000199/202503/") + chave + QStringLiteral("-entNFe.xml"));
    // Asking for the path already creates its folders, before a file is saved.
    EXPECT_TRUE(QDir(pasta.path() + QStringLiteral("/12345678000199/202503")).exists());
    // Blank XML writes nothing, even with a good key.
    EXPECT_TRUE(SalvarXmlEntrada(QStringLiteral("   "), chave, pasta.path()).isEmpty());
    // Anything but the 44 digits of a key is refused, digits hidden among other text included.
    const QString semDigitos[] = {
        QStringLiteral("../../../../tmp/x") + chave,
        chave.left(20) + QStringLiteral("/../") + chave.mid(20),
        chave + QStringLiteral("/.."),
        chave.left(43) + QStringLiteral("a"),
        QString(44, QChar(0x0663)), // Arabic-Indic digits
        QString(),
    };
    // The key becomes part of folder and file names, so both functions must refuse these. Length
    // alone does not decide: 43 digits plus a letter, and 44 Arabic-Indic digits, also have 44
    // characters.
    for (const QString &k : semDigitos) {
        EXPECT_TRUE(CaminhoXmlEntrada(k, pasta.path()).isEmpty()) << k.toStdString();
        EXPECT_TRUE(SalvarXmlEntrada(QStringLiteral("<nfe/>"), k, pasta.path()).isEmpty()) << k.toStdString();
    }
    // Looks at the base folder itself; entryList does not go down into subfolders.
    EXPECT_EQ(QDir(pasta.path()).entryList(QDir::Files).size(), 0);
    const QString salvo = QDir::fromNativeSeparators(SalvarXmlEntrada(QStringLiteral("<nfe>ç</nfe>"), chave, pasta.path()));
    QFile f(salvo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("<nfe>ç</nfe>"));
}

TEST(Util, VersaoSemBlocoDeVersao) {
    // A missing file gives the fixed 1.0.0 with its dots, although the last flag removes them in
    // the call further down.
    EXPECT_EQ(GetExeVersao(QStringLiteral("/nao/existe.exe"), true, true), QStringLiteral("1.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3.4"));
    const QString exe = QCoreApplication::applicationFilePath();
    // For the running program the version comes from QCoreApplication. The first flag picks all
    // four parts over the first two, the second takes the dots out.
    EXPECT_EQ(GetExeVersao(exe, true, false), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(GetExeVersao(exe, false, false), QStringLiteral("1.2"));
    EXPECT_EQ(GetExeVersao(exe, true, true), QStringLiteral("1234"));
    EXPECT_FALSE(PastaDoExecutavel().isEmpty());
}

TEST(Util, GravaLogEDiagnostico) {
    QTemporaryDir pasta;
    // Set before the first log call, so that the entries land in the temporary folder.
    TLog::DefinirPastaPrograma(pasta.path() + QLatin1Char('/'));
    EXPECT_TRUE(GravaLog(QStringLiteral("Financeiro"), QStringLiteral("falha ao baixar")));
    QFile f(TLog::Caminho(QStringLiteral("Financeiro")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(f.readAll()).contains(QStringLiteral("[ERRO ] u=0 e=0 | erro | falha ao baixar")));

    TDiagnostico::Registrar(QStringLiteral("gancho"), std::runtime_error(" sem estoque "));
    QFile g(TLog::Caminho(QStringLiteral("Excecoes")));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QString linha = QString::fromLocal8Bit(g.readAll());
    // The message is trimmed and preceded by the exception's type. Address and stack differ
    // between runs, so only the fixed text around them is compared.
    EXPECT_TRUE(linha.contains(QStringLiteral("| gancho | std::runtime_error: sem estoque | em 0x"))) << linha.toStdString();
    EXPECT_TRUE(linha.contains(QStringLiteral(" | tela=- campo=- | pilha: "))) << linha.toStdString();
}

// Tests register themselves before main starts, so the one defined below it runs too.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(Util, ArquivoPrivadoSoDoDono) {
    QTemporaryDir pasta;
    const QString arquivo = pasta.path() + QStringLiteral("/Padroes.ini");
    const mode_t antes = ::umask(0); // even with nothing masked, nobody else may read it
    // The mask belongs to the whole process, so it is put back before an ASSERT can leave the test
    // early.
    const bool criado = CriarArquivoPrivado(arquivo, QByteArrayLiteral("[BD]\nSENHA_PADRAO=x\n"));
    ::umask(antes);
    ASSERT_TRUE(criado);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(arquivo).constData(), &st), 0);
    // 0777 strips the file-type bits from st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QSettings ini(arquivo, QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("BD/SENHA_PADRAO")).toString(), QStringLiteral("x"));

    // an existing file is left as it is
    EXPECT_FALSE(CriarArquivoPrivado(arquivo, QByteArrayLiteral("outro")));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("[BD]\nSENHA_PADRAO=x\n"));
    // Missing parent folders are not created; the call reports failure.
    EXPECT_FALSE(CriarArquivoPrivado(pasta.path() + QStringLiteral("/nao/existe/Padroes.ini"), QByteArrayLiteral("x")));
}

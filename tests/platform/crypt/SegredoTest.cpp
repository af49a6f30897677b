/*
 * Checks the storage of secrets under a key file kept in the installation's folder.
 * definirPastaSegredos selects that folder for the calls that follow, so each test sets its own
 * before protecting or revealing. Protecting creates the key file when needed, while revealing
 * also reads values stored in older forms, for which it is given the old key.
 */
#include "platform/crypt/Segredo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cripto;

namespace {
const Chave kAntiga{QStringLiteral("Q7w3E9r1T5y8U2i6O4p0AsDfGhJkLzXcVbNm1234567890ab"), 83};
}

TEST(Segredo, ProtegeERevelaComAChaveDaInstalacao)
{
    QTemporaryDir dir;
    definirPastaSegredos(dir.path());
    EXPECT_FALSE(QFile::exists(arquivoChaveSegredos()));
    const QString a = protegerSegredo(QStringLiteral("senha do certificado ç"));
    EXPECT_TRUE(QFile::exists(arquivoChaveSegredos()));
    EXPECT_EQ(QFile::permissions(arquivoChaveSegredos()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions()) << "the key file is its owner's alone";
    EXPECT_TRUE(a.startsWith(QStringLiteral("GCM1:")));
    EXPECT_FALSE(a.contains(QStringLiteral("senha")));
    EXPECT_NE(protegerSegredo(QStringLiteral("senha do certificado ç")), a);   // a new nonce each time
    EXPECT_EQ(revelarSegredo(a, kAntiga), QStringLiteral("senha do certificado ç"));
    EXPECT_EQ(protegerSegredo(QString()), QString());
    EXPECT_EQ(revelarSegredo(QString(), kAntiga), QString());

    // altered in the database: refused, not read as something else
    QString alterado = a;
    // Index 10 lies past the five characters of the GCM1: prefix, so the value is still recognised
    // as protected and the change falls in its content. Choosing between A and B ensures that the
    // character really differs.
    alterado[10] = alterado[10] == u'A' ? u'B' : u'A';
    EXPECT_THROW(revelarSegredo(alterado, kAntiga), ErroSegredo);
}

TEST(Segredo, ValoresAntigosContinuamLegiveis)
{
    QTemporaryDir dir;
    definirPastaSegredos(dir.path());
    // Values without the prefix take the older path: scrambled text is restored with the old key,
    // and text that is not scrambled comes back unchanged.
    EXPECT_EQ(revelarSegredo(Crypt(QStringLiteral("C"), QStringLiteral("minhaSenha1"), kAntiga), kAntiga),
              QStringLiteral("minhaSenha1"));
    EXPECT_EQ(revelarSegredo(QStringLiteral("texto claro"), kAntiga), QStringLiteral("texto claro"));
    EXPECT_FALSE(QFile::exists(arquivoChaveSegredos()));   // reading old values needs no key file
}

TEST(Segredo, SemArquivoDeChaveAMensagemONomeia)
{
    QTemporaryDir um, outro;
    definirPastaSegredos(um.path());
    const QString a = protegerSegredo(QStringLiteral("csc"));
    definirPastaSegredos(outro.path());
    try {
        // Revealing must not create a key in the new folder; it fails, and the message gives the
        // full path of the file that has to be restored.
        revelarSegredo(a, kAntiga);
        FAIL();
    } catch (const ErroSegredo &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(QDir(outro.path()).filePath(QStringLiteral("Segredos.key")))))
            << e.what();
    }
    // another installation's key does not open it either
    definirPastaSegredos(outro.path());
    // Protecting any value creates a key in the second folder, so the failure below comes from a
    // wrong key and not from an absent file.
    protegerSegredo(QStringLiteral("x"));
    EXPECT_THROW(revelarSegredo(a, kAntiga), ErroSegredo);
}

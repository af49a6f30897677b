/*
 * Checks the SMTP settings helpers with no server involved: the security mode a port implies, the
 * checks and summary of a configuration, and the blank stripping of app passwords.
 */
#include "platform/mail/EmailSMTP.h"

#include <gtest/gtest.h>

namespace {

TEST(EmailSMTP, ModesPortsAndAppPasswords)
{
    EXPECT_EQ(TEmailSMTP::ModoDaPorta(QStringLiteral(" 465 ")), TModoSMTP::msSSL);
    EXPECT_EQ(TEmailSMTP::ModoDaPorta(QStringLiteral("587")), TModoSMTP::msSTARTTLS);
    TConfigSMTP c{QStringLiteral("smtp.x"), QStringLiteral("587"), QStringLiteral("a@x"), QStringLiteral("s"), TModoSMTP::msSSL};
    // Port 587 implies STARTTLS but the mode is SSL, so they disagree; Completa() still accepts
    // the pair.
    EXPECT_FALSE(c.PortaBate());
    EXPECT_EQ(c.Resumo(), QStringLiteral("host=smtp.x porta=587 usuario=a@x seguranca=SSL/TLS implicito"));
    EXPECT_TRUE(c.Completa());
    EXPECT_EQ(LimpaSenhaAplicativo(QStringLiteral(" abcd efgh ijkl mnop ")), QStringLiteral("abcdefghijklmnop"));
    // The "!" is not a letter, so the text comes back unchanged, blanks included.
    EXPECT_EQ(LimpaSenhaAplicativo(QStringLiteral("abcd efgh ijk! mnop")), QStringLiteral("abcd efgh ijk! mnop"));
}

} // namespace

/*
 * Checks the text behind the NFC-e QR code at two levels. The parameter builders are compared in
 * full with fixed strings, online and offline, and textoQrCode is then checked for joining the
 * state's address with those parameters and for refusing unusable input.
 */
#include "dfe/QrCode.h"

#include <gtest/gtest.h>

using namespace dfe;

namespace {
const QString kChave = QStringLiteral("35261211222333000181650010000000011123456780");
const Csc kCsc{1, QStringLiteral("123456789012345678901234567890123456")};
}

// Hashes worked out apart from this code (SHA-1 of the parameters followed by the CSC, upper-case hex).
TEST(QrCode, HashOnlineConfereComTabela)
{
    // The fields after the key are the layout version, the environment, the CSC id and the hash.
    // The second case, "|2|1|12|", tells version from environment and shows that the id is not
    // padded.
    EXPECT_EQ(parametrosQrCodeOnline(kChave, Ambiente::Homologacao, kCsc),
              kChave + QStringLiteral("|2|2|1|6E80564EF259BB08F04210690FE01ECDB79C76B8"));
    EXPECT_EQ(parametrosQrCodeOnline(kChave, Ambiente::Producao, Csc{12, QStringLiteral("ABCDEFG")}),
              kChave + QStringLiteral("|2|1|12|B9A6D8FE932FD61CF28FE48839E75093A4AC37C3"));
}

TEST(QrCode, HashOfflineLevaDiaValorEDigest)
{
    // The whole value 45 must come out as 45.00. The digest goes in as the lower-case hex of its
    // base64 characters, not of the decoded bytes: "jw" becomes 6a77.
    EXPECT_EQ(parametrosQrCodeOffline(kChave, Ambiente::Homologacao, 17, db::Decimal(45, 0),
                                      QStringLiteral("jw8FeAJbx6pnx4HPk3aQm3OUyd0="), kCsc),
              kChave + QStringLiteral("|2|2|17|45.00|6a77384665414a627836706e783448506b3361516d334f557964303d|1|"
                                      "2DA966EAB47BFC7AA45BD1DCFE817B1228CBFA9E"));
}

TEST(QrCode, EnderecoPorUFEAmbiente)
{
    Documento d;
    // The address comes from the document's own state code and environment, so 35 has to lead to
    // SP's page.
    d.ide.cUF = 35;
    d.ide.tpAmb = Ambiente::Homologacao;
    const QString texto = textoQrCode(d, kChave, QString(), kCsc);
    EXPECT_TRUE(texto.startsWith(enderecosConsulta(QStringLiteral("SP"), Ambiente::Homologacao).qrCode + "?p=" + kChave));
    EXPECT_NE(enderecosConsulta(QStringLiteral("sp"), Ambiente::Producao).qrCode,
              enderecosConsulta(QStringLiteral("SP"), Ambiente::Homologacao).qrCode);
    EXPECT_THROW(textoQrCode(d, kChave, QString(), Csc{0, QStringLiteral("x")}), std::invalid_argument);
    d.ide.cUF = 99;  // no state
    EXPECT_THROW(textoQrCode(d, kChave, QString(), kCsc), std::invalid_argument);
    EXPECT_EQ(siglaUF(35), QStringLiteral("SP"));
    EXPECT_EQ(codigoUF(QStringLiteral("rs")), 43);
}

/*
 * Checks how the texts a card terminal or a payment method supplies become fiscal values: a brand
 * and its two-digit code, an acquirer's CNPJ for NFC-e and a numeric acquirer code for SAT. The
 * first three tests pass literals straight in. The last one needs a migrated database, because
 * there a row of FORMA_PAGAMENTO can outrank the name.
 */
#include "fiscal/nfce/BandeirasCartao.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

namespace {

TEST(BandeirasCartao, BrandFromTheName)
{
    // Case and outer blanks do not matter, and extra text after the brand is accepted, so even
    // "eloisa" gives Elo. An inner blank does matter: "master card" falls to Outros, as the empty
    // name does.
    const std::pair<const char *, TBandeiraCartao> casos[] = {
        {"Visa Electron", TBandeiraCartao::Visa}, {"VISA", TBandeiraCartao::Visa},
        {"master card", TBandeiraCartao::Outros}, {"Mastercard Debito", TBandeiraCartao::Mastercard},
        {"Elo Mais", TBandeiraCartao::Elo},       {"eloisa", TBandeiraCartao::Elo},
        {" AMEX ", TBandeiraCartao::AmericanExpress}, {"", TBandeiraCartao::Outros},
    };
    for (const auto &[nome, b] : casos)
        EXPECT_EQ(DeduzirBandeiraNFCe(QString::fromUtf8(nome)), b) << nome;
    EXPECT_EQ(CodigoBandeira(TBandeiraCartao::Elo), QStringLiteral("06"));
    EXPECT_EQ(CodigoBandeira(TBandeiraCartao::Outros), QStringLiteral("99"));
}

TEST(BandeirasCartao, AcquirerCnpjFromTheNetwork)
{
    // "rede" inside a longer name is not enough: "vero-rede" has a CNPJ but "Minha Rede" gives an
    // empty one.
    const std::pair<const char *, const char *> casos[] = {
        {"Minha Rede", ""},           {"redecard", "01425787000104"}, {"vero-rede", "01425787000104"},
        {"Stone", "16501555000157"},  {"SIPAG", "02038232000164"},    {"desconhecida", ""},
    };
    for (const auto &[nome, cnpj] : casos)
        EXPECT_EQ(DeduzirCNPJPorBandeiraNFCe(QString::fromLatin1(nome)), QString::fromLatin1(cnpj)) << nome;

    // The three values are the terminal's CNPJ, the network name and the terminal's SAT code. The
    // CNPJ comes back as its 14 digits, without blanks or punctuation.
    TCredenciadoraNFCe c = DeduzirCredenciadoraNFCe({QStringLiteral(" 16.501.555/0001-57 "), QStringLiteral("REDE"), QString()});
    EXPECT_TRUE(c.Integrado);
    EXPECT_EQ(c.CNPJ, QStringLiteral("16501555000157")) << "the terminal's CNPJ wins over the name";
    c = DeduzirCredenciadoraNFCe({QString(), QStringLiteral("vero-rede"), QString()});
    EXPECT_EQ(c.CNPJ, QStringLiteral("01425787000104"));
    c = DeduzirCredenciadoraNFCe({QString(), QStringLiteral("Minha Rede"), QString()});
    EXPECT_FALSE(c.Integrado);
    EXPECT_TRUE(c.CNPJ.isEmpty());
}

TEST(BandeirasCartao, SatAcquirerCode)
{
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("cielo"), QStringLiteral("025")}), 25) << "the terminal's code first";
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("cielo"), QString()}), 12);
    // 999 from the terminal counts as no answer, so the name decides and cielo gives 12.
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("cielo"), QStringLiteral("999")}), 12);
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("Embratec Frotas"), QString()}), 15);
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("embtratec"), QString()}), 15);
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("Redecard"), QString()}), 25);
    EXPECT_EQ(DeduzirCredenciadoraSAT({QString(), QStringLiteral("nenhuma"), QString()}), 999);
}

TEST(BandeirasCartao, PaymentMethodDefaultBrandWinsWhenValid)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("bandeiras"));
    auto c = banco.conectar();
    // 901 holds a known code, 902 an unknown one and 903 only blanks.
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, BANDEIRA_PADRAO) VALUES (901, 'CARTAO', '06')"));
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, BANDEIRA_PADRAO) VALUES (902, 'CARTAO 2', '31')"));
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, BANDEIRA_PADRAO) VALUES (903, 'CARTAO 3', '  ')"));
    c->commit();
    EXPECT_EQ(BandeiraNFCeResolvida(*c, 901, QStringLiteral("Visa")), TBandeiraCartao::Elo);
    EXPECT_EQ(BandeiraNFCeResolvida(*c, 902, QStringLiteral("Visa")), TBandeiraCartao::Visa) << "not a brand code: the name decides";
    EXPECT_EQ(BandeiraNFCeResolvida(*c, 903, QStringLiteral("Hipercard")), TBandeiraCartao::Hipercard);
    EXPECT_EQ(BandeiraNFCeResolvida(*c, 0, QStringLiteral("Cabal")), TBandeiraCartao::Cabal);
}

} // namespace

// Reading the postal-code service's answers and the typed code; the network side runs against
// the fake service in tests/checkout/CadPessoaRapidoVukTest.cpp.
#include "platform/cep/ClienteCep.h"

#include <gtest/gtest.h>

using namespace cep;

TEST(ClienteCep, ReadsAnswersAndRefusesMalformedOnes)
{
    // The status is accepted as the text "1" here and as a bare number below.
    auto r = LerResposta(R"({"resultado":"1","tipo_logradouro":"Rua","logradouro":"A","bairro":"B","cidade":"C","ibge":3550308,"uf":"SP"})", "01001000");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].ibge, QStringLiteral("3550308")) << "a number is taken as text";
    EXPECT_EQ(r[0].tipoLogradouro, QStringLiteral("Rua"));
    EXPECT_EQ(LerResposta(R"({"resultado":2,"cidade":"Vila Pequena","uf":"MG"})", "39999000").size(), 1) << "city-wide code";
    // Status 0 means the code was not found: an empty list, not an error. Replies that are not a
    // JSON object, or that lack the status, throw instead, so callers can tell the two apart.
    EXPECT_TRUE(LerResposta(R"({"resultado":0})", "99999999").isEmpty());
    for (const char *ruim : {"", "<html>", "[1,2]", R"({"cidade":"X"})"})
        EXPECT_THROW(LerResposta(ruim, "01001000"), FalhaCep) << ruim;
}

TEST(ClienteCep, PostalCodeNeedsEightDigitsAndAnHttpsAddress)
{
    EXPECT_EQ(NormalizarCep(QStringLiteral(" 01.310-100 ")), QStringLiteral("01310100"));
    // Seven and nine digits both throw; nothing is padded or cut to reach eight.
    EXPECT_THROW(NormalizarCep(QStringLiteral("0131010")), FalhaCep);
    EXPECT_THROW(NormalizarCep(QStringLiteral("013101000")), FalhaCep);
    // The address is checked when Buscar is called; constructing the client does not throw.
    EXPECT_THROW(ClienteCep({QStringLiteral("http://127.0.0.1:1/cep"), QStringLiteral("k")}).Buscar(QStringLiteral("01310100")), FalhaCep)
        << "the key never travels in clear";
    EXPECT_THROW(ClienteCep({}).Buscar(QStringLiteral("01310100")), FalhaCep) << "no address set";
}

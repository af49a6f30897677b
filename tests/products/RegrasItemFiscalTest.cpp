/*
 * Checks the rules that turn a product's tax codes, prices and rates into the values of a fiscal
 * document item. The rules are free functions called with plain text and Decimal values, with no
 * database, so the tests pass nothing to one another. They go from normalising codes, through the
 * mapping to the document's enumerations, to the item's amounts, tax bases and rates. Several
 * expected figures sit exactly on a rounding tie: some rules round it up, others to the even
 * digit.
 */
#include "products/RegrasItemFiscal.h"
#include "products/TabelasFiscais.h"

#include <gtest/gtest.h>

namespace {

using namespace fiscal;

// Builds amounts from text, so 10.005 is exact and does not pass through a binary double.
Decimal D(const char *t) { return Decimal::fromString(QString::fromLatin1(t)); }

TEST(TabelasFiscais, NormalisationAndLists)
{
    // n is how many digits are kept from the right once blanks and the point are gone: " 1.02 "
    // with 2 gives "02". A shorter code is not padded, so "6" stays "6".
    struct Caso {
        const char *codigo;
        int n;
        const char *esperado;
    } casos[] = {{"0.60", 2, "60"}, {"0102", 3, "102"}, {"6", 2, "6"}, {"", 2, ""}, {" 1.02 ", 2, "02"}, {"102", 2, "02"}};
    for (const Caso &c : casos)
        EXPECT_EQ(NormalizarCodigoFiscal(QString::fromLatin1(c.codigo), c.n), QString::fromLatin1(c.esperado)) << c.codigo;
    EXPECT_FALSE(CSTICMSValido(QString()));
    EXPECT_TRUE(CSTICMSValido(QStringLiteral("1.02")));
    EXPECT_TRUE(CSTICMSValido(QStringLiteral("102"))) << "102 taken as a CST is 02";
    EXPECT_TRUE(CSTICMSValido(QStringLiteral("61")));
    EXPECT_TRUE(CSOSNValido(QStringLiteral("0900")));
    EXPECT_FALSE(CSOSNValido(QStringLiteral("999")));
    EXPECT_TRUE(CSTPisCofinsSemTributacao(QStringLiteral("07")));
    EXPECT_FALSE(CSTPisCofinsSemTributacao(QStringLiteral("01")));
    // The origin is the digit in front of the two CST digits, so a bare "60" has none and gives an
    // empty text.
    EXPECT_EQ(OrigemDoCST(QStringLiteral("0.60")), QStringLiteral("0"));
    EXPECT_EQ(OrigemDoCST(QStringLiteral("60")), QString());
    EXPECT_EQ(OrigemDoCST(QStringLiteral("260")), QStringLiteral("2"));
}

TEST(RegrasItemFiscal, CodesToTheDocumentsEnumerations)
{
    EXPECT_EQ(CSTICMSParaEnum(QStringLiteral("61"), false), TCSTIcms::cstVazio);
    EXPECT_EQ(CSTICMSParaEnum(QStringLiteral("61"), true), TCSTIcms::cst61);
    // These codes pass the validity check yet have no enumeration value even with the flag on, so
    // a valid CST can still come back as cstVazio.
    for (const char *c : {"02", "15", "53"}) {
        EXPECT_TRUE(CSTICMSValido(QString::fromLatin1(c)));
        EXPECT_EQ(CSTICMSParaEnum(QString::fromLatin1(c), true), TCSTIcms::cstVazio) << c;
    }
    EXPECT_EQ(CSTICMSParaEnum(QStringLiteral("90"), false), TCSTIcms::cst90);
    // An empty or unknown CSOSN falls back to 102, while a CST without a match becomes cstVazio.
    EXPECT_EQ(CSOSNParaEnum(QString()), TCSOSNIcms::csosn102);
    EXPECT_EQ(CSOSNParaEnum(QStringLiteral("999")), TCSOSNIcms::csosn102);
    EXPECT_EQ(CSOSNParaEnum(QStringLiteral("900")), TCSOSNIcms::csosn900);
    EXPECT_EQ(CSOSNParaEnum(QStringLiteral("101")), TCSOSNIcms::csosn101);
    EXPECT_EQ(OrigemParaEnum(0), TOrigemMercadoria::oeNacional);
    EXPECT_EQ(OrigemParaEnum(8), TOrigemMercadoria::oeNacionalConteudoImportacaoSuperior70);
    // Outside 0 to 8 the origin falls back to national.
    EXPECT_EQ(OrigemParaEnum(9), TOrigemMercadoria::oeNacional);
    EXPECT_EQ(OrigemParaEnum(-1), TOrigemMercadoria::oeNacional);
    EXPECT_EQ(CSTDoisDigitos(QStringLiteral("0.60")), QStringLiteral("60"));
}

TEST(RegrasItemFiscal, CfopWithoutASale)
{
    // 5933 and 5934 are neighbours with opposite answers, so the leading digits alone do not
    // decide.
    const std::pair<const char *, bool> casos[] = {{"5152", true}, {"6949", false}, {"5934", true}, {"5933", false},
                                                   {"5A52", false}, {" 6202 ", true}, {"", false}};
    for (const auto &[cfop, esperado] : casos)
        EXPECT_EQ(CFOPNaoOneroso(QString::fromLatin1(cfop)), esperado) << cfop;
}

TEST(RegrasItemFiscal, ItemValuesAndGtin)
{
    // The total is rounded first, 10.005 to 10.01, and the unit price is then worked back from it:
    // 10.01 / 3 = 3.3367. The given 3.3333 is not kept.
    auto v = CalcularValoresItem(4, D("3"), D("3.3333"), D("10.005"));
    EXPECT_EQ(v.Total, D("10.01"));
    EXPECT_EQ(v.ValorUnitario, D("3.3367"));
    // With quantity zero there is nothing to divide by: the given price is only rounded, 2.675 to
    // 2.68, and the negative total becomes 0.
    v = CalcularValoresItem(2, D("0"), D("2.675"), D("-1"));
    EXPECT_EQ(v.Total, D("0"));
    EXPECT_EQ(v.ValorUnitario, D("2.68"));
    // 0.1 + 0.2 stays exact.
    v = CalcularValoresItem(4, D("1"), D("0"), D("0.1") + D("0.2"));
    EXPECT_EQ(v.Total.toString(), QStringLiteral("0.30"));

    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("7891234"), false), QStringLiteral("SEM GTIN"));
    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("777"), true), QStringLiteral("SEM GTIN"));
    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("  "), true), QStringLiteral("SEM GTIN"));
    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("SEM GTIN"), true), QStringLiteral("SEM GTIN"));
    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("7891234"), true), QStringLiteral("0000007891234"));
    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("7771234567890"), true), QStringLiteral("7771234567890"));
    EXPECT_EQ(GTINOuSemGTIN(QStringLiteral("ABC"), true), QStringLiteral("0000000000000"));
}

TEST(RegrasItemFiscal, IcmsAndSubstitution)
{
    EXPECT_TRUE(TemICMSST(QStringLiteral("10"), QString(), false));
    EXPECT_TRUE(TemICMSST(QString(), QStringLiteral("202"), false));
    // CST 90 has substitution only when the third argument says so; 10 and 202 have it by
    // themselves.
    EXPECT_FALSE(TemICMSST(QStringLiteral("90"), QString(), false));
    EXPECT_TRUE(TemICMSST(QStringLiteral("90"), QString(), true));
    EXPECT_TRUE(STRetidaAnteriormente(QString(), QStringLiteral("500")));
    EXPECT_TRUE(TemICMSProprio(QStringLiteral("51")));
    EXPECT_FALSE(TemICMSProprio(QStringLiteral("40")));
    EXPECT_EQ(ModalidadeBCST(9), 4);
    EXPECT_EQ(ModalidadeBCST(5), 5);

    // Modality 9 works as 4: value-added margin.
    EXPECT_EQ(CalcularBaseST(9, D("2"), D("0"), D("0"), D("40"), D("100.00")), D("140.00"));
    // 57.15 plus 33.33% is about 76.20, and the 10% reduction brings it to 68.58.
    EXPECT_EQ(CalcularBaseST(4, D("2"), D("0"), D("10"), D("33.33"), D("57.15")), D("68.58"));
    EXPECT_EQ(CalcularBaseST(5, D("3"), D("0"), D("0"), D("40"), D("100.00")), D("0"));
    // Modality 0 multiplies quantity by the given price: 3 x 4.995 = 14.985, rounded up to 14.99.
    EXPECT_EQ(CalcularBaseST(0, D("3"), D("4.995"), D("0"), D("0"), D("1")), D("14.99"));
    EXPECT_EQ(CalcularBaseST(6, D("3"), D("9"), D("0"), D("40"), D("80.00")), D("80.00"));
    // The item's own ICMS is taken off: 18% of 140.00 is 25.20, less 18.00 leaves 7.20. In the
    // next case 30.00 exceeds 25.20 and the result stops at 0.
    EXPECT_EQ(CalcularValorST(D("18.00"), D("18"), D("140.00")), D("7.20"));
    EXPECT_EQ(CalcularValorST(D("30.00"), D("18"), D("140.00")), D("0"));
    EXPECT_EQ(CalcularValorImposto(D("18"), D("57.25")), D("10.31"));
}

TEST(RegrasItemFiscal, MonophasicFuels)
{
    TCombustivelMonofasico c;
    ASSERT_TRUE(BuscarCombustivelMonofasico(320102001, c));
    EXPECT_TRUE(c.PBio);
    EXPECT_TRUE(c.OrigComb);
    EXPECT_EQ(c.UTrib, QStringLiteral("L"));
    // A failed search also clears the record, so nothing of the fuel found before stays in c.
    EXPECT_FALSE(BuscarCombustivelMonofasico(123, c));
    EXPECT_EQ(c.ANP, 0);
    EXPECT_TRUE(c.UTrib.isEmpty());
    EXPECT_EQ(UnidadeTributavelCombustivel(ANP_GLP), QStringLiteral("KG"));
    EXPECT_FALSE(CombustivelExigeOrigem(ANP_GLP));
    EXPECT_TRUE(CombustivelExigeOrigem(820101025));
    EXPECT_TRUE(CSTMonofasico(QStringLiteral("15")));
    EXPECT_TRUE(OrigemEstrangeira(6));
    EXPECT_FALSE(OrigemEstrangeira(3));

    // A rate of zero makes the rule use the code's own rate, if it has one; 210203003 has none and
    // stays at 0.
    EXPECT_EQ(AliquotaAdRemCombustivel(210203001, D("0")), D("1.2571"));
    EXPECT_EQ(AliquotaAdRemCombustivel(210203003, D("0")), D("0"));
    EXPECT_EQ(AliquotaAdRemCombustivel(210203003, D("1.23455")), D("1.2346"));
    EXPECT_EQ(AliquotaAdRemCombustivel(210203003, D("1.23445")), D("1.2344")) << "ties to even";
    EXPECT_EQ(QuantidadeTributavel(D("0"), D("3")), D("3"));
    EXPECT_EQ(QuantidadeTributavel(D("13"), D("2")), D("26"));
    EXPECT_EQ(ValorAdRem(D("1.2571"), D("13")), D("16.34"));
    EXPECT_EQ(ValorAdRem(D("0.125"), D("1")), D("0.12")) << "ties to even";
}

TEST(RegrasItemFiscal, TaxReformRatesAndTransition)
{
    auto a = LerAliquotasIBSCBS(QStringLiteral("0,1"), QStringLiteral("0.9"));
    EXPECT_EQ(a.IBS, D("0.1"));
    EXPECT_EQ(a.CBS, D("0.9"));
    a = LerAliquotasIBSCBS(QStringLiteral("abc"), QString());
    EXPECT_EQ(a.IBS, D("0.1"));
    EXPECT_EQ(a.CBS, D("0.9"));
    a = LerAliquotasIBSCBS(QStringLiteral("17,777777"), QStringLiteral("8,800050"));
    EXPECT_EQ(a.IBS, D("17.777777")) << "IBS is not rounded";
    EXPECT_EQ(a.CBS, D("8.8000")) << "CBS rounds half to even";

    // The second argument cuts the rate by 60%, 0.9 to 0.36; a first argument of 10 then takes
    // another 10% off, giving 0.324.
    EXPECT_EQ(AliquotaEfetiva(D("0"), D("60"), D("0.9")), D("0.36"));
    EXPECT_EQ(AliquotaEfetiva(D("10"), D("60"), D("0.9")), D("0.324"));
    EXPECT_EQ(AliquotaEfetiva(D("0"), D("0"), D("0.123456")), D("0.1235"));

    struct Caso {
        int ano, tipo;
        bool uf, mun;
    } casos[] = {{2026, 2, false, false}, {2033, 4, false, false}, {2027, 4, true, false}, {2032, 2, false, true}, {2030, 1, false, false}};
    for (const Caso &c : casos) {
        const auto t = RegraTransicaoReforma(c.ano, c.tipo);
        EXPECT_EQ(t.ZerarIBSUF, c.uf) << c.ano << "/" << c.tipo;
        EXPECT_EQ(t.ZerarIBSMun, c.mun) << c.ano << "/" << c.tipo;
    }
    // r comes back as zero whichever answer is returned, so the 5 put in beforehand must not
    // survive.
    Decimal r = D("5");
    EXPECT_TRUE(EhAnoTesteReforma(2026, r));
    EXPECT_TRUE(r.isZero());
    r = D("5");
    EXPECT_FALSE(EhAnoTesteReforma(2027, r));
    EXPECT_TRUE(r.isZero());
}

} // namespace

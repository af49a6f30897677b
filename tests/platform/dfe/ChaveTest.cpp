/*
 * Checks the access key from both sides: montaChave joins the fields and appends the digit from
 * digitoVerificador, while leChave and chaveValida take a finished key apart or judge it. Building
 * refuses a bad field by throwing std::invalid_argument, whereas reading a bad key just gives a
 * false result.
 */
#include "dfe/Chave.h"

#include <gtest/gtest.h>

using namespace dfe;

// Digits worked out apart from this code (the first row is the layout manual's own example, sum 644).
TEST(Chave, DigitoVerificadorConfereComTabela)
{
    // The digit is 11 minus the sum modulo 11: 644 leaves 6, which gives 5. The second and third
    // rows differ only in one digit of weight 2, 1 against 9, so the sum grows by 16, the
    // remainder goes from 0 to 5 and the digit from 0 to 6.
    const struct {
        const char *semDigito;
        int digito;
    } casos[] = {
        {"5206043300991100250655012000000780026730161", 5},
        {"3526121122233300018165001000000001112345678", 0},
        {"3526121122233300018165001000000001912345678", 6},
        {"4125013141516100019955001000123456100000001", 0},  // remainder 1 gives 0
        {"35261212ABC34501DE3565001000000042198765432", 8},  // alphanumeric CNPJ: letter = code - 48
        {"5226060000000000000055000999999999100000000", 1},
    };
    for (const auto &c : casos)
        EXPECT_EQ(digitoVerificador(QString::fromLatin1(c.semDigito)), c.digito) << c.semDigito;
    // A lower case letter is refused with -1, so letters must be raised before the digit is
    // computed.
    EXPECT_EQ(digitoVerificador(QStringLiteral("35a1")), -1);
}

TEST(Chave, MontaELeAChave)
{
    PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = 65;
    p.serie = 1;
    p.numero = 1;
    p.tpEmis = 9;
    p.cNF = QStringLiteral("12345678");
    const QString chave = montaChave(p);
    // Number 1 is padded to 000000001 and series 1 to 001; the 9 after them is tpEmis, then come
    // cNF and the digit 6.
    EXPECT_EQ(chave, QStringLiteral("35261211222333000181650010000000019123456786"));
    ASSERT_TRUE(leChave(chave));
    EXPECT_EQ(leChave(chave)->numero, 1);
    EXPECT_EQ(leChave(chave)->tpEmis, 9);

    p.cnpj = QStringLiteral("12abc34501de35");    // alphanumeric CNPJ goes in upper case
    p.tpEmis = 1;
    p.numero = 42;
    p.cNF = QStringLiteral("98765432");
    EXPECT_EQ(montaChave(p), QStringLiteral("35261212ABC34501DE35650010000000421987654328"));
    EXPECT_TRUE(chaveValida(montaChave(p)));
}

TEST(Chave, RecusaCamposForaDaFaixaEChavesErradas)
{
    PartesChave p;
    p.cUF = 35; p.ano = 26; p.mes = 12; p.cnpj = QStringLiteral("11222333000181"); p.modelo = 65;
    p.numero = 1; p.cNF = QStringLiteral("12345678");
    for (auto muda : std::initializer_list<void (*)(PartesChave &)>{
             [](PartesChave &x) { x.numero = 0; }, [](PartesChave &x) { x.numero = 1000000000; },
             [](PartesChave &x) { x.serie = 1000; }, [](PartesChave &x) { x.cNF = QStringLiteral("1234"); },
             [](PartesChave &x) { x.mes = 13; }, [](PartesChave &x) { x.cnpj = QStringLiteral("11.222.333/0001"); }}) {
        // Each change starts from a fresh copy, so a single field is behind each refusal. Number
        // 1000000000 has ten digits where the key holds nine.
        PartesChave q = p;
        muda(q);
        EXPECT_THROW(montaChave(q), std::invalid_argument);
    }
    // the refusal names the field: a company without its state code
    PartesChave semUf = p;
    semUf.cUF = 0;
    try {
        montaChave(semUf);
        ADD_FAILURE() << "sem recusa";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Campo da chave de acesso fora da faixa: código da UF 0");
    }
    EXPECT_FALSE(chaveValida(QStringLiteral("35261211222333000181650010000000019123456787")));  // wrong digit
    EXPECT_FALSE(chaveValida(QStringLiteral("3526121122233300018165001000000001912345678")));   // 43 chars
    // Letters are accepted in the CNPJ but not in the state code.
    EXPECT_FALSE(leChave(QStringLiteral("X5261211222333000181650010000000019123456786")));
}

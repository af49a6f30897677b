// Barcodes, digitable lines and check digits worked by hand from the banks' published rules.
#include "platform/boleto/Bancos.h"

#include <gtest/gtest.h>

using namespace boleto;
using db::Decimal;

TEST(FatorVencimento, TabelaENovoCiclo)
{
    // The factor counts days from 1000 up to 9999 and then starts over, so it repeats every 9000
    // days: 21/02/2025 gives 9999, the next day gives 1000, and so does the day 9000 days after
    // that. An invalid date gives 0.
    struct { QDate data; int fator; } casos[] = {
        {QDate(2000, 7, 3), 1000}, {QDate(2025, 2, 21), 9999}, {QDate(2025, 2, 22), 1000},
        {QDate(2025, 2, 23), 1001}, {QDate(2007, 12, 31), 3737}, {QDate(), 0},
        {QDate(2025, 2, 22).addDays(9000), 1000},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(FatorVencimento(c.data), c.fator) << c.data.toString(Qt::ISODate).toStdString();
        // One factor fits several dates, so the way back needs a reference date; 30 days after the
        // true date is close enough to select its cycle. Factor 0 stands for no date and has no
        // way back.
        if (c.fator)
            EXPECT_EQ(DataDoFator(c.fator, c.data.addDays(30)), c.data) << c.fator;
    }
    // 1000 read near 2001 is 03/07/2000, read in 2025 it is 22/02/2025
    EXPECT_EQ(DataDoFator(1000, QDate(2001, 1, 1)), QDate(2000, 7, 3));
    EXPECT_EQ(DataDoFator(1000, QDate(2025, 3, 1)), QDate(2025, 2, 22));
    EXPECT_FALSE(DataDoFator(0, QDate(2025, 3, 1)).isValid());
}

TEST(LinhaDigitavel, LinhaPublicadaDeExemploEAdulteracoes)
{
    // the collection standard's own example line (Banco do Brasil, factor 3737, R$ 1,00)
    const QString linha = "00190.50095 40144.816069 06809.350314 3 37370000000100";
    // The 47 digits of the line become the 44 of the barcode: bank at 0 to 2, currency at 3,
    // general digit at 4, factor at 5 to 8, amount in cents at 9 to 18 and free field at 19 to 43.
    // The check digits of the three fields are dropped.
    const QString cb = CodigoDaLinha(linha);
    ASSERT_EQ(cb.size(), 44);
    EXPECT_EQ(LinhaDigitavel(cb), linha);
    EXPECT_EQ(cb.left(3), "001");
    EXPECT_EQ(cb.mid(5, 4), "3737");
    // The general digit is worked out over the other 43 digits, so index 4 is cut out before the
    // call.
    EXPECT_EQ(DigitoGeral(cb.left(4) + cb.mid(5)), 3);
    // any one digit changed (a field digit or the general digit) is refused
    for (int pos : {0, 8, 9, 12, 20, 25, 31, 38, 42, 50}) {
        QString ruim = linha;
        if (!ruim.at(pos).isDigit())
            continue;
        // Adding one modulo 10 keeps the character a digit and makes it differ, 9 becoming 0.
        // Positions 42 and 50 lie in the factor and the amount, which no field digit covers, so
        // only the general digit can catch a change there.
        ruim[pos] = QChar(u'0' + (ruim.at(pos).digitValue() + 1) % 10);
        EXPECT_TRUE(CodigoDaLinha(ruim).isEmpty()) << pos;
    }
    EXPECT_TRUE(CodigoDaLinha("0019050095").isEmpty());
}

TEST(CodigoBarras, ValorLimiteEDigitoGeral)
{
    const QString livre(25, u'0');
    // The amount has ten digits counted in cents: 99999999.99 fills them all, and one cent more
    // would need an eleventh, which must throw instead of spilling into the factor.
    EXPECT_EQ(MontaCodigoBarras(1, QDate(), Decimal::fromString("99999999.99"), livre).mid(9, 10), "9999999999");
    EXPECT_THROW(MontaCodigoBarras(1, QDate(), Decimal::fromString("100000000.00"), livre), ErroBoleto);
    EXPECT_THROW(MontaCodigoBarras(1, QDate(), Decimal::fromString("-1"), livre), ErroBoleto);
    EXPECT_THROW(MontaCodigoBarras(1, QDate(), Decimal::fromString("1"), "123"), ErroBoleto);
    // no due date: factor 0000
    EXPECT_EQ(MontaCodigoBarras(1, QDate(), Decimal::fromString("1"), livre).mid(5, 4), "0000");
    // general digit: 0, 10 and 11 become 1 (the digit is never 0)
    for (int n = 0; n < 200; ++n) {
        // The due dates start at factor 9948 and pass from 9999 to 1000 at n = 52, so the round
        // trip through the line is tried on both sides of the restart, and with a zero amount at n
        // = 0.
        const QString c = MontaCodigoBarras(341, QDate(2025, 1, 1).addDays(n), Decimal::fromInt(n), livre);
        EXPECT_NE(c.at(4), u'0');
        EXPECT_EQ(CodigoDaLinha(LinhaDigitavel(c)), c);
    }
}

TEST(Bancos, ExemplosDosManuais)
{
    // check digits from the manuals' examples
    EXPECT_EQ(DvNossoNumeroBradesco("19" "00000000002"), "8");
    EXPECT_EQ(DvNossoNumeroBradesco("09" "00000000002"), "P");
    EXPECT_EQ(DvNossoNumeroSantander("566612457800"), 2);
    // The first digit, modulo 10, comes out as 2, but the modulo 11 sum with it is 111, remainder
    // 1, which has no valid digit. The first is therefore raised to 3; the sum becomes 113,
    // remainder 3, and the second digit is 8.
    EXPECT_EQ(DuploDigitoBanrisul("00009194"), "38");
    EXPECT_EQ(DvNossoNumeroBB("12340000123"), "9");
    // The weights 3, 1, 9, 7 repeat over the three parts, the middle one padded to ten digits: 7 +
    // 3 + 9 + 14 + 3 = 36, remainder 3, digit 8.
    EXPECT_EQ(DvNossoNumeroSicoob("0001", "0000019", "0000021"), 8);

    struct Caso {
        int banco;
        Conta conta;
        QString nosso, nossoImpresso, livre;
        QDate venc;
        // A null amount limits the case to the printed number and the free field; no barcode is
        // built and venc and linha are not read.
        const char *valor;
        QString linha;
    };
    const Caso casos[] = {
        {237, {.agencia = "1234", .conta = "12345", .carteira = "09"}, "2", "09/00000000002-P",
         "1234090000000000200123450", QDate(2025, 3, 10), "150.75",
         "23791.23405 90000.000001 02001.234505 7 10160000015075"},
        {341, {.agencia = "57", .conta = "12345", .carteira = "110"}, "12345678", "110/12345678-8",
         "1101234567880057123457000", QDate(2025, 2, 21), "1000.00",
         "34191.10121 34567.880058 71234.570001 5 99990000100000"},
        {33, {.codigoCedente = "1234567", .carteira = "101"}, "566612457800", "566612457800-2",
         "9123456756661245780020101", QDate(2024, 6, 1), "0.01",
         "03399.12347 56756.661247 57800.201014 5 97340000000001"},
        {1, {.convenio = "1234567", .carteira = "17"}, "1", "12345670000000001", "0000001234567000000000117",
         QDate(2031, 1, 15), "99999.99", "00190.00009 01234.567004 00000.001172 3 31530009999999"},
        {1, {.agencia = "1", .conta = "12345", .convenio = "123456", .carteira = "18"}, "123", "12345600123-4",
         "1234560012300010001234518", {}, nullptr, {}},
        {104, {.codigoCedente = "005507"}, "19", "14000000000000019-7", "0055077000100040000000190", {}, nullptr, {}},
        {756, {.agencia = "1", .codigoCedente = "19"}, "21", "0000021-8", "1000101000001900000218001", {}, nullptr, {}},
        {748, {.agencia = "100", .codigoCedente = "12345", .posto = "5"}, "25200001", "25/200001-3",
         "1125200001301000512345109", {}, nullptr, {}},
        {41, {.agencia = "1102", .codigoCedente = "9000150"}, "9194", "00009194-38", "2111029000150000091944023", {},
         nullptr, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.banco);
        const Calculo r = CalculaBanco(c.banco, c.conta, c.nosso);
        EXPECT_EQ(r.nossoNumero, c.nossoImpresso);
        EXPECT_EQ(r.campoLivre, c.livre);
        if (c.valor) {
            const QString cb = MontaCodigoBarras(c.banco, c.venc, Decimal::fromString(c.valor), r.campoLivre);
            EXPECT_EQ(LinhaDigitavel(cb), c.linha);
        }
    }
    // Agreements of six and seven digits each have their own number format above; five digits
    // match neither, so the call throws.
    EXPECT_THROW(CalculaBanco(1, {.convenio = "12345", .carteira = "17"}, "1"), ErroBoleto);
    EXPECT_THROW(CalculaBanco(389, {}, "1"), ErroBoleto);
    // The agency has four places in this free field, so six digits are refused, not cut short.
    EXPECT_THROW(CalculaBanco(237, {.agencia = "123456", .conta = "1", .carteira = "09"}, "1"), ErroBoleto);
}

TEST(Bancos, TabelaDeInstituicoes)
{
    const Instituicao *itau = InstituicaoPorId(" cobItau ");
    ASSERT_TRUE(itau);
    EXPECT_EQ(itau->numero, 341);
    EXPECT_EQ(LegendaInstituicao(*itau), "341 - Itaú Unibanco [CNAB+API] - Itau");
    EXPECT_EQ(LegendaInstituicao(Instituicoes().first()), "(não definido)");
    EXPECT_FALSE(InstituicaoPorId("cobXpto"));
    // Adding the flags counts the institutions marked for API use, so marking or unmarking one in
    // the table means changing the 19 below.
    int api = 0;
    for (const Instituicao &i : Instituicoes())
        api += i.api;
    EXPECT_EQ(api, 19);
    EXPECT_EQ(VersaoApiPadrao("cobBancoInter"), "1.2");
    EXPECT_EQ(ScopePadrao("cobBancoInter"), "boleto-cobranca.read boleto-cobranca.write");
    EXPECT_EQ(VersaoApiPadrao("cobBancoSicoob"), "V3");
}

TEST(BarrasI25, GuardasEPares)
{
    // "00": bars n n w w n, spaces n n w w n, between the guards
    const QVector<int> b = BarrasI25("00");
    // Four narrow elements open the code and 3, 1, 1 closes it. Between them bars and spaces
    // alternate, the first digit of a pair in the bars and the second in the spaces, which is why
    // each width of 0 appears twice in a row.
    const QVector<int> esperado{1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1, 3, 1, 1};
    EXPECT_EQ(b, esperado);
    // 44 digits: 4 guard + 22 pairs * 10 + 3 stop elements
    EXPECT_EQ(BarrasI25(QString(44, u'7')).size(), 4 + 22 * 10 + 3);
}

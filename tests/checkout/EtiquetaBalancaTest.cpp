// Scale labels, the entry classifier and the checkout's rounding: pure functions.
#include "checkout/Arredondamento.h"
#include "checkout/EtiquetaBalanca.h"

#include <gtest/gtest.h>
#include <ostream>

// The overload sits inside Qt's namespace macros so that it lives in the same namespace as
// QString, where GoogleTest finds it by argument-dependent lookup. Without it a failed comparison
// would not print the string as readable quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace vuk;
using db::Decimal;

namespace {

// Weight layout used as the base by the tests below. It reads the PLU from positions 2 to 5 and
// the value from 8 to 12, so 2012300015002 gives 0123 and 01500. A test that needs a variation
// changes a copy.
const TConfigLayoutBalanca modelo1 = ConfigBalancaLegado(1, QStringLiteral("2"));

} // namespace

TEST(EtiquetaBalanca, PresetsAndLegacyLayout)
{
    // Positions count from 1 and the PLU starts right after the one-digit prefix. Position plus
    // size of the value minus one is 12 in each row, which leaves position 13 to the check digit:
    // 7 + 6 - 1 and 8 + 5 - 1. The four-digit preset therefore skips position 6, and legacy model
    // 4 skips 6 and 7.
    struct {
        TConfigLayoutBalanca l;
        int plu, posValor, tamValor;
    } casos[] = {
        {TConfigLayoutBalanca::PresetPLU4(mvbPeso, QLatin1Char('2')), 4, 7, 6},
        {TConfigLayoutBalanca::PresetPLU5(mvbPeso, QLatin1Char('2')), 5, 7, 6},
        {TConfigLayoutBalanca::PresetPLU6(mvbPreco, QLatin1Char('2')), 6, 8, 5},
        {ConfigBalancaLegado(2, QStringLiteral("2")), 5, 8, 5},
        {ConfigBalancaLegado(4, QStringLiteral("")), 4, 8, 5},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(c.l.TamanhoPLU, c.plu);
        EXPECT_EQ(c.l.PosicaoValor, c.posValor);
        EXPECT_EQ(c.l.TamanhoValor, c.tamValor);
        EXPECT_EQ(c.l.TamanhoTotal, 13);
        EXPECT_EQ(c.l.PosicaoPLU, 2);
        EXPECT_FALSE(c.l.ValidarDV);
    }
    // A blank prefix falls back to '2', and of a longer one such as "29" only the first character
    // counts.
    EXPECT_EQ(ConfigBalancaLegado(3, QStringLiteral("  ")).Modo, mvbPreco);
    EXPECT_EQ(ConfigBalancaLegado(3, QStringLiteral("  ")).Prefixo, QLatin1Char('2'));
    EXPECT_EQ(ConfigBalancaLegado(1, QStringLiteral("29")).Prefixo, QLatin1Char('2'));
    // The divisor turns the label's whole number into the value: weight has three decimals, so
    // 1500 / 1000 is 1,500 kg, and price has two, so 1250 / 100 is 12,50.
    EXPECT_EQ(ConfigBalancaLegado(1, QStringLiteral("")).Divisor(), 1000);
    EXPECT_EQ(ConfigBalancaLegado(3, QStringLiteral("")).Divisor(), 100);
}

TEST(EtiquetaBalanca, CheckDigit)
{
    EXPECT_EQ(DigitoVerificadorEAN13(QStringLiteral("789100031550")), QLatin1Char('7'));
    // Weights 1 and 3 alternate from the left: 2 + 0 + 1 + 6 + 3 + 0 + 0 + 0 + 1 + 15 + 0 + 0 =
    // 28, and 2 more reach the next multiple of ten.
    EXPECT_EQ(DigitoVerificadorEAN13(QStringLiteral("201230001500")), QLatin1Char('2'));
    // The function takes exactly twelve digits; a shorter text or one with a letter gives a null
    // character, not a digit.
    EXPECT_TRUE(DigitoVerificadorEAN13(QStringLiteral("20123000150")).isNull());
    EXPECT_TRUE(DigitoVerificadorEAN13(QStringLiteral("20123000150A")).isNull());
}

TEST(EtiquetaBalanca, DecodesTheLabelCases)
{
    // The first three rows show that a wrong check digit refuses a label only when validarDV is
    // on; otherwise it is just reported as False in the summary. Blanks around the code are
    // ignored, but length, non-digits and prefix are refused even without that check.
    struct {
        const char *codigo;
        bool validarDV;
        bool reconhecida;
        const char *motivo;
        const char *resumo;
    } casos[] = {
        {"2012300015002", false, true, "", "PLU=0123 (cod=123) | valor=1,500 kg | modo=PESO | DV=2(True)"},
        {"2012300015009", false, true, "", "PLU=0123 (cod=123) | valor=1,500 kg | modo=PESO | DV=9(False)"},
        {"2012300015009", true, false, "DV informado 9, calculado 2", "NAO RECONHECIDA: DV informado 9, calculado 2"},
        {"201230001500", false, false, "tamanho 12, esperado 13", "NAO RECONHECIDA: tamanho 12, esperado 13"},
        {" 2012300015002 ", false, true, "", "PLU=0123 (cod=123) | valor=1,500 kg | modo=PESO | DV=2(True)"},
        {"20123000150A2", false, false, "contem caractere nao numerico", nullptr},
        {"3012300015002", false, false, "prefixo \"3\", esperado \"2\"", nullptr},
    };
    for (const auto &c : casos) {
        TConfigLayoutBalanca l = modelo1;
        l.ValidarDV = c.validarDV;
        const TResultadoEtiqueta r = LerEtiquetaBalanca(QString::fromLatin1(c.codigo), l);
        EXPECT_EQ(r.Reconhecida, c.reconhecida) << c.codigo;
        EXPECT_EQ(r.Motivo, QString::fromLatin1(c.motivo)) << c.codigo;
        // A null resumo skips the summary, which the last two refusals leave to the reason already
        // compared.
        if (c.resumo)
            EXPECT_EQ(r.Resumo(), QString::fromLatin1(c.resumo)) << c.codigo;
    }
    const TResultadoEtiqueta r = LerEtiquetaBalanca(QStringLiteral("2012300015002"), modelo1);
    EXPECT_EQ(r.ValorBrutoTexto, QStringLiteral("01500"));
    EXPECT_EQ(r.CodigoProduto, 123);
    TConfigLayoutBalanca preco = modelo1;
    preco.Modo = mvbPreco;
    // Positions 8 to 12 hold 01250, read here as 12,50. The final 9 is not the computed digit, 6,
    // which does not matter because the copied layout leaves validation off.
    EXPECT_EQ(LerEtiquetaBalanca(QStringLiteral("2012300012509"), preco).ValorParaExibicao(), QStringLiteral("12,50 (R$)"));
    // A value cut that runs past the end is shortened.
    TConfigLayoutBalanca longo = modelo1;
    // Six characters from position 11 would end at 16, but the code ends at 13, so only 002 is
    // left, check digit included.
    longo.PosicaoValor = 11;
    longo.TamanhoValor = 6;
    EXPECT_EQ(LerEtiquetaBalanca(QStringLiteral("2012300015002"), longo).ValorBrutoTexto, QStringLiteral("002"));
}

TEST(EtiquetaBalanca, ClassifiesEntries)
{
    // For a label, busca is the PLU with its leading zeros, not the whole code. A multiplier that
    // is zero, missing or not a number makes the entry invalid and leaves both texts empty, while
    // "2*" keeps its valid multiplier and only lacks something to search. A 13-digit code with
    // another prefix is a plain EAN-13, and one letter turns it into a description.
    struct {
        const char *entrada;
        TTipoEntrada tipo;
        const char *busca;
        const char *mult;
    } casos[] = {
        {"", tpeVazio, "", ""},
        {"2012300015002", tpeEtiquetaBalanca, "0123", ""},
        {"3*2012300015002", tpeEtiquetaBalanca, "0123", "3"},
        {"0*2012300015002", tpeInvalido, "", ""},
        {"x*2012300015002", tpeInvalido, "", ""},
        {"*2012300015002", tpeInvalido, "", ""},
        {"12345678", tpeEan8, "12345678", ""},
        {"7891000315507", tpeEan13, "7891000315507", ""},
        {"12345", tpeCodigoInterno, "12345", ""},
        {"ARROZ", tpeDescricao, "ARROZ", ""},
        {"2012300015A02", tpeDescricao, "2012300015A02", ""},
        {"2*", tpeInvalido, "", "2"},
    };
    for (const auto &c : casos) {
        const TEntradaVuk e = InterpretarEntradaVuk(QString::fromLatin1(c.entrada), modelo1);
        EXPECT_EQ(e.Tipo, c.tipo) << c.entrada << " " << e.Resumo().toStdString();
        EXPECT_EQ(e.CodigoBusca, QString::fromLatin1(c.busca)) << c.entrada;
        EXPECT_EQ(e.MultiplicadorTexto, QString::fromLatin1(c.mult)) << c.entrada;
    }
    EXPECT_EQ(InterpretarEntradaVuk(QStringLiteral("3*2012300015002"), modelo1).Resumo(),
              QStringLiteral("[BALANCA] x3 busca=\"0123\" | etiqueta: PLU=0123 (cod=123) | valor=1,500 kg | modo=PESO | DV=2(True)"));
}

TEST(EtiquetaBalanca, IdentifiesALayoutFromOneLabel)
{
    // 12,34 and 1,234 kg both appear: ambiguous, taken as price, with the warning about size 5.
    const TResultadoIdentificacao a = IdentificarLayoutBalanca(QStringLiteral("2000100012346"), Decimal(1234, 2), Decimal(1234, 3));
    EXPECT_TRUE(a.Ok);
    EXPECT_TRUE(a.Ambiguo);
    EXPECT_EQ(a.Modo, mvbPreco);
    // Positions 8 to 12 hold 01234, which is 12,34 with two decimals and 1,234 with three.
    EXPECT_EQ(a.TamanhoValor, 5);
    EXPECT_EQ(a.PosicaoValor, 8);
    EXPECT_FALSE(a.Aviso.isEmpty());
    EXPECT_TRUE(a.Resumo().contains(QStringLiteral("ATENCAO: preco e peso casaram")));
    // A six-digit weight: no warning.
    const TResultadoIdentificacao b = IdentificarLayoutBalanca(QStringLiteral("2001231234569"), Decimal(99, 2), Decimal(123456, 3));
    EXPECT_TRUE(b.Ok);
    EXPECT_EQ(b.Modo, mvbPeso);
    EXPECT_EQ(b.TamanhoValor, 6);
    EXPECT_EQ(b.PosicaoValor, 7);
    EXPECT_TRUE(b.Aviso.isEmpty());
    // Neither a price of 5 nor a weight of 7 appears among the digits, so no layout is proposed.
    EXPECT_FALSE(IdentificarLayoutBalanca(QStringLiteral("2001231234569"), Decimal(5, 0), Decimal(7, 0)).Ok);
    EXPECT_EQ(IdentificarLayoutBalanca(QStringLiteral("123"), Decimal(5, 0), Decimal(7, 0)).Resumo(),
              QStringLiteral("NAO IDENTIFICADO: O codigo deve ter exatamente 13 digitos (EAN-13)."));
}

TEST(Arredondamento, ABNTRounding)
{
    // An exact half goes to the even neighbour: 2.345 becomes 2.34 because 4 is even, and 2.355
    // becomes 2.36. Anything past the half rounds up, as 2.3451 does, and the sign changes
    // nothing. The values are built from text because a binary double cannot hold 2.345 exactly
    // and the tie would be lost.
    struct {
        const char *valor, *esperado;
    } casos[] = {
        {"2.345", "2.34"}, {"2.355", "2.36"}, {"2.3451", "2.35"}, {"2.3449", "2.34"}, {"-2.345", "-2.34"}, {"12.5", "12.50"},
    };
    for (const auto &c : casos)
        EXPECT_EQ(RoundABNT(Decimal::fromString(QString::fromLatin1(c.valor))), Decimal::fromString(QString::fromLatin1(c.esperado)))
            << c.valor;
}

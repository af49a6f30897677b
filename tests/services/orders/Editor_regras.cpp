// The editor's rules on plain values: barcode line, times, worked hours, totals and discounts,
// commission preview, checklist answers, custom-field layout and attachment paths.
#include "services/orders/OSEditor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace os;
using db::Decimal;

namespace {
// Builds the value from text, so figures such as 2.345 are exact and the rounding checks do not
// depend on binary fractions.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
}

TEST(EditorRegras, LinhaDeCodigoDeBarras)
{
    // The text is split at the asterisk and both sides are trimmed. A missing or unreadable
    // quantity counts as 1 and the code after the asterisk is still used, as in "x*789123" and
    // "*789".
    const struct {
        const char *texto, *qtd, *codigo;
    } casos[] = {{"2*789123", "2", "789123"}, {"2,5*789123", "2.5", "789123"}, {"789123", "1", "789123"},
                 {"x*789123", "1", "789123"}, {" 3 * 789 ", "3", "789"},     {"*789", "1", "789"}};
    for (const auto &c : casos) {
        const TLinhaBarrasOS l = LerLinhaBarrasOS(QString::fromLatin1(c.texto));
        EXPECT_EQ(l.Qtd, D(c.qtd)) << c.texto;
        EXPECT_EQ(l.Codigo, QString::fromLatin1(c.codigo)) << c.texto;
    }
}

// One or two digits are the hour. With three or four, the last two are the minutes: 830 gives
// 08:30.
TEST(EditorRegras, HoraDaAgenda)
{
    EXPECT_EQ(LerHoraAgenda(QStringLiteral("830")), QTime(8, 30));
    EXPECT_EQ(LerHoraAgenda(QStringLiteral("8")), QTime(8, 0));
    EXPECT_EQ(LerHoraAgenda(QStringLiteral("14:05")), QTime(14, 5));
    EXPECT_EQ(LerHoraAgenda(QStringLiteral("2359")), QTime(23, 59));
    // Blank means that no time was set, which is not an error, unlike the values below.
    EXPECT_FALSE(LerHoraAgenda(QStringLiteral("  ")).has_value());
    // Each is out of range: 2460 and 2400 have hour 24, 1260 has minute 60 and 99 is hour 99. None
    // may wrap round to a valid time.
    for (const char *ruim : {"2460", "2400", "1260", "99"}) {
        try {
            LerHoraAgenda(QString::fromLatin1(ruim));
            ADD_FAILURE() << ruim;
        } catch (const EOSEditor &e) {
            EXPECT_EQ(e.Mensagem(), QStringLiteral("Hora inválida. Digite só os números (ex.: 830 = 08:30).")) << ruim;
        }
    }
}

TEST(EditorRegras, HorasTrabalhadasDigitadasEMostradas)
{
    // Four spellings of an hour and a half. Three digits are read as hour and minutes, so 130 is
    // 1:30, while the single digit 8 below means eight whole hours.
    for (const char *t : {"1:30", "130", "1,5", "1.5"})
        EXPECT_EQ(LerHorasTrabalhadas(QString::fromLatin1(t)), D("1.5")) << t;
    EXPECT_EQ(LerHorasTrabalhadas(QStringLiteral("8")), D("8"));
    EXPECT_EQ(LerHorasTrabalhadas(QStringLiteral("0:45")), D("0.75"));
    // Unreadable text counts as zero hours, but an empty text gives no value at all.
    EXPECT_EQ(LerHorasTrabalhadas(QStringLiteral("abc")), D("0"));
    EXPECT_FALSE(LerHorasTrabalhadas(QString()).has_value());
    EXPECT_EQ(MostrarHorasTrabalhadas(D("1.5")), QStringLiteral("01:30"));
    // The fraction is turned into minutes: 0.25 x 60 = 15.
    EXPECT_EQ(MostrarHorasTrabalhadas(D("12.25")), QStringLiteral("12:15"));
    EXPECT_EQ(MostrarHorasTrabalhadas(std::nullopt), QString());
    // clock rows: never negative; two decimals
    const QDateTime a(QDate(2026, 5, 1), QTime(8, 0));
    EXPECT_EQ(HorasEntre(a, a.addSecs(5400)), D("1.5"));
    EXPECT_EQ(HorasEntre(a, a.addSecs(-7200)), D("0"));
    // 1234 / 3600 = 0.3427..., cut to 0.34. In the line above, an end before the start gives 0 and
    // not -2.
    EXPECT_EQ(HorasEntre(a, a.addSecs(1234)), D("0.34"));
}

// The first number that is not blank wins, in argument order, and is returned trimmed. A text of
// spaces counts as blank.
TEST(EditorRegras, PrimeiroFoneEmOrdem)
{
    EXPECT_EQ(PrimeiroFone(QStringLiteral(" 1 "), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")), QStringLiteral("1"));
    EXPECT_EQ(PrimeiroFone(QStringLiteral(" "), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")), QStringLiteral("2"));
    EXPECT_EQ(PrimeiroFone(QString(), QString(), QStringLiteral("3"), QStringLiteral("4")), QStringLiteral("3"));
    EXPECT_EQ(PrimeiroFone(QString(), QString(), QString(), QStringLiteral("4")), QStringLiteral("4"));
    EXPECT_EQ(PrimeiroFone(QString(), QStringLiteral("  "), QString(), QString()), QString());
}

TEST(EditorRegras, TotaisEDescontos)
{
    TTotaisOS t;
    t.SubPecas = D("100.00");
    t.SubServicos = D("60.00");
    t.PercPecas = D("10");
    // 10 % of 100.00 is 10.00, leaving 90.00 for the parts. With the 60.00 of services the overall
    // total is 150.00.
    PercentuaisParaValores(t, false);
    EXPECT_EQ(t.DescPecas, D("10.00"));
    EXPECT_EQ(t.TotalPecas, D("90.00"));
    EXPECT_EQ(t.TotalGeral, D("150.00"));

    t.DescServicos = D("15.00");
    // The other direction: 15.00 of 60.00 is 25 %. The parts discount from the step before still
    // counts, so the total is 90.00 + 45.00 = 135.00.
    ValoresParaPercentuais(t, false);
    EXPECT_EQ(t.PercServicos, D("25.00"));
    EXPECT_EQ(t.TotalServicos, D("45.00"));
    EXPECT_EQ(t.TotalGeral, D("135.00"));

    // a value over no parts keeps the percentage at 0
    TTotaisOS v;
    // The subtotal is zero here, so working out a percentage would divide by zero.
    v.DescPecas = D("5");
    ValoresParaPercentuais(v, false);
    EXPECT_EQ(v.PercPecas, D("0"));

    // cents, halves away from zero: 10 % of 0.25 is 0.03; 10.00 of 30.00 is 33.33 %
    TTotaisOS m;
    m.SubMateriais = D("0.25");
    m.PercMateriais = D("10");
    // 0.025 is rounded up to 0.03, and the total is taken from the rounded discount: 0.25 - 0.03 =
    // 0.22.
    PercentuaisParaValores(m, true);
    EXPECT_EQ(m.DescMateriais, D("0.03"));
    EXPECT_EQ(m.TotalMateriais, D("0.22"));
    m.SubMateriais = D("30.00");
    m.DescMateriais = D("10.00");
    ValoresParaPercentuais(m, true);
    EXPECT_EQ(m.PercMateriais, D("33.33"));
    EXPECT_EQ(Centavos(D("10").divided(D("3"), 6)), D("3.33"));
    // An exact half. Rounding to the even digit would give 2.34.
    EXPECT_EQ(Centavos(D("2.345")), D("2.35"));

    TTotaisOS z;
    CalcularTotaisOS(z);
    EXPECT_TRUE(z.TotalGeral.isZero());

    // The limit itself is allowed: a discount may equal the subtotal but not pass it or be
    // negative.
    EXPECT_TRUE(DescontoDentroDoSubtotal(D("60"), D("60")));
    EXPECT_FALSE(DescontoDentroDoSubtotal(D("60.01"), D("60")));
    EXPECT_FALSE(DescontoDentroDoSubtotal(D("-1"), D("60")));
}

TEST(EditorRegras, ComissaoPrevista)
{
    // 10 % of 200.00 is 20.00, then reduced in the proportion 180 / 200 to 18.00, so a discount on
    // the services lowers the commission. The name is trimmed too.
    EXPECT_EQ(TextoComissaoPrevista({{QStringLiteral("JOAO "), D("10"), D("200.00")}}, D("180.00"), D("200.00")),
              QStringLiteral("Comissão prevista na conclusão: R$ 18,00   |   JOAO: R$ 18,00"));
    // With both totals at zero no reduction is applied, which also avoids a division by zero:
    // 10.00 + 50.00 = 60.00.
    EXPECT_EQ(TextoComissaoPrevista({{QStringLiteral("JOAO"), D("10"), D("100")}, {QStringLiteral("ANA"), D("5"), D("1000")}}, D("0"), D("0")),
              QStringLiteral("Comissão prevista na conclusão: R$ 60,00   |   JOAO: R$ 10,00   ANA: R$ 50,00"));
    EXPECT_EQ(TextoComissaoPrevista({}, D("0"), D("0")), QStringLiteral("Comissão prevista: (nenhum serviço com técnico atribuído)"));
    // A technician whose services add up to nothing is treated like having none.
    EXPECT_EQ(TextoComissaoPrevista({{QStringLiteral("JOAO"), D("10"), D("0")}}, D("0"), D("0")),
              QStringLiteral("Comissão prevista: (nenhum serviço com técnico atribuído)"));
}

TEST(EditorRegras, RespostaDoChecklist)
{
    EXPECT_EQ(NormalizarRespostaChecklist(QStringLiteral(" sim ")), QStringLiteral("SIM"));
    EXPECT_EQ(NormalizarRespostaChecklist(QStringLiteral("n/a")), QStringLiteral("N/A"));
    // Blank is accepted and gives an empty answer. Anything else outside the three words is
    // refused.
    EXPECT_EQ(NormalizarRespostaChecklist(QStringLiteral("  ")), QString());
    try {
        NormalizarRespostaChecklist(QStringLiteral("TALVEZ"));
        ADD_FAILURE();
    } catch (const EOSEditor &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Resposta invalida! Use SIM, NAO ou N/A."));
    }
}

TEST(EditorRegras, CamposExtrasEmLinhasDeTres)
{
    // Three fields to a row, 410 apart across and 50 down, starting at 12. Index 4 is column 1 of
    // row 1: 12 + 410 = 422 and 12 + 50 = 62.
    const int esperado[7][2] = {{12, 12}, {422, 12}, {832, 12}, {12, 62}, {422, 62}, {832, 62}, {12, 112}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(PosicaoCampoExtra(i).x, esperado[i][0]) << i;
        EXPECT_EQ(PosicaoCampoExtra(i).y, esperado[i][1]) << i;
    }
    // Judged by the field's name in upper or lower case, not by its data type.
    EXPECT_TRUE(CampoExtraSenha(QStringLiteral("SENHA_ACESSO")));
    EXPECT_TRUE(CampoExtraSenha(QStringLiteral("senha_windows")));
    EXPECT_FALSE(CampoExtraSenha(QStringLiteral("IMEI")));
}

TEST(EditorRegras, CaminhoDoAnexo)
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + QStringLiteral("/AnexosOS");
    // Just the folder is made. foto.jpg does not exist, yet its path is resolved, so a missing
    // file is not this function's concern inside the base folder.
    QDir().mkpath(base + QStringLiteral("/OS_7"));
    QString erro;
    EXPECT_EQ(ResolverAnexo(base, QStringLiteral("OS_7\\foto.jpg"), QString(), erro), base + QStringLiteral("/OS_7/foto.jpg"));
    EXPECT_TRUE(erro.isEmpty());
    EXPECT_EQ(ResolverAnexo(base, QStringLiteral("OS_7/foto.jpg"), QString(), erro), base + QStringLiteral("/OS_7/foto.jpg"));
    // Climbing out with "..", absolute paths, drive letters and network shares are refused in both
    // separator styles. The result is empty and erro holds the reason.
    for (const char *ruim : {"OS_7\\..\\..\\x.txt", "../x.txt", "/etc/passwd", "C:\\Windows\\x.txt", "\\\\servidor\\x.txt"}) {
        EXPECT_TRUE(ResolverAnexo(base, QString::fromLatin1(ruim), QString(), erro).isEmpty()) << ruim;
        EXPECT_FALSE(erro.isEmpty()) << ruim;
    }
    // Refused by extension whatever the case, even inside the order's own folder.
    for (const char *exe : {"OS_7\\a.desktop", "OS_7\\a.SH", "OS_7\\a.AppImage", "OS_7\\a.exe", "OS_7\\a.bat", "OS_7\\a.cmd", "OS_7\\a.com",
                            "OS_7\\a.msi", "OS_7\\a.run"}) {
        EXPECT_TRUE(ResolverAnexo(base, QString::fromLatin1(exe), QString(), erro).isEmpty()) << exe;
        EXPECT_EQ(erro, QString::fromUtf8(kAnexoTipoRecusado)) << exe;
    }
    // a legacy picture's absolute path opens only when it is an existing regular file
    const QString legado = tmp.path() + QStringLiteral("/antiga.jpg");
    QFile f(legado);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The third argument has to carry the same path for an absolute one to be accepted. A folder
    // fails even then, and the existing file fails without it.
    EXPECT_EQ(ResolverAnexo(base, legado, legado, erro), legado);
    EXPECT_TRUE(ResolverAnexo(base, tmp.path(), tmp.path(), erro).isEmpty());
    EXPECT_TRUE(ResolverAnexo(base, legado, QString(), erro).isEmpty());
}

TEST(EditorRegras, LetrasDaPesquisaDeProduto)
{
    QString l;
    // Feeds one character at a time, as typing would. Letters are raised to upper case, and the
    // quotes, comma and other signs add nothing.
    for (const QChar c : QStringLiteral("fil'tro,\"<>\\^_`|~"))
        l = AcumularLetraPesquisa(l, c);
    EXPECT_EQ(l, QStringLiteral("FILTRO"));
    // Character 8 is backspace and removes the last letter. Character 13, Enter, is tried further
    // down and leaves the text as it is.
    l = AcumularLetraPesquisa(l, QChar(8));
    EXPECT_EQ(l, QStringLiteral("FILTR"));
    l = AcumularLetraPesquisa(l, QLatin1Char('.'));
    EXPECT_EQ(l, QStringLiteral("FILT."));
    l = AcumularLetraPesquisa(l, QChar(13));
    EXPECT_EQ(l, QStringLiteral("FILT."));
    EXPECT_EQ(AcumularLetraPesquisa(QStringLiteral("A"), QChar(8)), QString());
    // The text is full at 50 characters, and a further letter is dropped.
    EXPECT_EQ(AcumularLetraPesquisa(QString(50, QLatin1Char('X')), QLatin1Char('Y')).size(), 50);
}

/*
 * Turns the codes and numbers of a document item into tax values through free functions whose only
 * shared data are constants and a fuel table. Callers chain them: the item total feeds the ST
 * base, and that base together with the own ICMS feeds the ST value. Percentages are applied
 * exactly and the result is rounded once at the end, so reordering the steps can change cents.
 * Code tests compare exact text, so a dotted or three-digit CST has to be shortened to two digits
 * first. The fuel queries all go through one table search.
 */
#include "products/RegrasItemFiscal.h"
#include "products/TabelasFiscais.h"

#include <array>

namespace fiscal {

namespace {

using R = Decimal::Rounding;

const Decimal ZERO;
const Decimal CEM = Decimal::fromInt(100);

Decimal naoNegativo(const Decimal &d) { return d.isNegative() ? Decimal() : d; }

// x / 100, exact.
Decimal porCento(const Decimal &x)
{
    // Dividing by 100 needs at most two more decimals than x has, so 12.5 (scale 1) gives 0.125 at
    // scale 3 with nothing lost.
    const Decimal n = x.normalized();
    return n.divided(CEM, n.scale() + 2);
}

// x * (1 - p / 100), exact.
Decimal reduzido(const Decimal &x, const Decimal &p) { return x * porCento(CEM - p); }

// Text of a code with the dots removed and trimmed.
QString semPontos(const QString &s)
{
    QString r = s;
    r.remove(QLatin1Char('.'));
    return r.trimmed();
}

// Holds the unit as a plain char pointer so the table can be constexpr; the search converts it to
// QString.
struct Combustivel {
    int anp;
    bool pbio, orig;
    const char *utrib;
};

// The size must equal the number of rows: a larger one compiles but leaves zeroed rows that would
// match code 0. The search is linear, so row order is free.
constexpr std::array<Combustivel, 40> COMBUSTIVEIS{{
    {210203001, false, false, "KG"}, {210203003, false, false, "KG"}, {210203004, false, false, "KG"},
    {210203005, false, false, "KG"}, {320101001, true, false, "L"},   {320101002, true, false, "L"},
    {320102001, true, true, "L"},    {320102002, true, true, "L"},    {320102003, true, true, "L"},
    {320102005, true, true, "L"},    {320103001, true, true, "L"},    {320103002, true, true, "L"},
    {320103003, true, true, "L"},    {320201001, false, false, "L"},  {320301001, true, true, "L"},
    {320301002, true, true, "L"},    {420101004, true, false, "L"},   {420101005, true, false, "L"},
    {420102004, true, false, "L"},   {420102005, true, false, "L"},   {420105001, true, false, "L"},
    {420107001, true, true, "L"},    {420201001, false, false, "L"},  {420201003, false, false, "L"},
    {420301002, false, false, "L"},  {810102001, false, true, "L"},   {810102003, false, true, "L"},
    {810102004, false, true, "L"},   {820101001, false, true, "L"},   {820101003, true, true, "L"},
    {820101011, true, true, "L"},    {820101012, true, true, "L"},    {820101013, true, true, "L"},
    {820101026, true, true, "L"},    {820101027, true, true, "L"},    {820101032, true, true, "L"},
    {820101033, true, true, "L"},    {820101034, true, true, "L"},    {820101030, true, true, "L"},
    {820101025, true, true, "L"},
}};

} // namespace

TValoresItem CalcularValoresItem(int decimais, const Decimal &quantidade, const Decimal &precoUnitario, const Decimal &valorItem)
{
    TValoresItem v;
    // The total is rounded before the division, so the unit price follows the printed total: 10.00
    // over 3 at 4 decimals gives 3.3333.
    v.Total = naoNegativo(valorItem.rounded(2, R::HalfAwayFromZero));
    if (quantidade > ZERO)
        v.ValorUnitario = v.Total.divided(quantidade, decimais, R::HalfAwayFromZero);
    else
        v.ValorUnitario = precoUnitario.rounded(decimais, R::HalfAwayFromZero);
    v.ValorUnitario = naoNegativo(v.ValorUnitario);
    return v;
}

QString GTINOuSemGTIN(const QString &codigo, bool informarGTIN)
{
    static const QString SEM = QStringLiteral("SEM GTIN");
    const QString c = codigo.trimmed();
    if (!informarGTIN || codigo == SEM || codigo == QStringLiteral("777") || c.isEmpty())
        return SEM;
    bool ok = false;
    const qulonglong n = c.toULongLong(&ok);
    // Thirteen is a minimum width, not a limit: 7891000 becomes 0000007891000, while a 14-digit
    // number keeps its digits.
    return QStringLiteral("%1").arg(ok ? n : 0ULL, 13, 10, QLatin1Char('0'));
}

// The four extra codes are recognised only with `estendido`; otherwise they give cstVazio, like
// any unknown text.
TCSTIcms CSTICMSParaEnum(const QString &cst, bool estendido)
{
    static const std::pair<const char *, TCSTIcms> base[] = {
        {"00", TCSTIcms::cst00}, {"10", TCSTIcms::cst10}, {"20", TCSTIcms::cst20}, {"30", TCSTIcms::cst30},
        {"40", TCSTIcms::cst40}, {"41", TCSTIcms::cst41}, {"50", TCSTIcms::cst50}, {"51", TCSTIcms::cst51},
        {"60", TCSTIcms::cst60}, {"70", TCSTIcms::cst70}, {"90", TCSTIcms::cst90}};
    static const std::pair<const char *, TCSTIcms> extra[] = {
        {"45", TCSTIcms::cst45}, {"61", TCSTIcms::cst61}, {"80", TCSTIcms::cst80}, {"81", TCSTIcms::cst81}};
    for (const auto &[t, e] : base)
        if (cst == QLatin1String(t))
            return e;
    if (estendido)
        for (const auto &[t, e] : extra)
            if (cst == QLatin1String(t))
                return e;
    return TCSTIcms::cstVazio;
}

TCSOSNIcms CSOSNParaEnum(const QString &csosn)
{
    const int i = ListaCSOSN().indexOf(csosn);
    // The +1 skips csosnVazio, so the list must keep the enumeration's order. An unknown code
    // becomes csosn102, not the empty value.
    return i < 0 ? TCSOSNIcms::csosn102 : TCSOSNIcms(i + 1);
}

TOrigemMercadoria OrigemParaEnum(int origem)
{
    // The cast relies on the enumeration's order; anything outside 1 to 8 falls back to national.
    return origem >= 1 && origem <= 8 ? TOrigemMercadoria(origem) : TOrigemMercadoria::oeNacional;
}

QString CSTDoisDigitos(const QString &codigo)
{
    const QString s = semPontos(codigo);
    // Drops the leading digit of a three-digit code: "0.60" becomes "060", then "60".
    return s.size() > 2 ? s.right(2) : s;
}

bool CFOPNaoOneroso(const QString &cfop)
{
    bool ok = false;
    // The first digit is skipped so that 5152 and 6152 are both judged as 152. The code must come
    // without dots.
    const int n = cfop.trimmed().mid(1, 3).toInt(&ok);
    if (!ok)
        return false;
    const auto em = [n](int a, int b) { return n >= a && n <= b; };
    return em(150, 156) || em(200, 213) || em(410, 415) || em(552, 557) || em(660, 667) || em(901, 921) || em(924, 925) ||
           n == 931 || n == 934;
}

bool TemICMSST(const QString &cst, const QString &csosn, bool incluir90)
{
    if (cst == QLatin1String("10") || cst == QLatin1String("30") || cst == QLatin1String("70") || csosn == QLatin1String("201") ||
        csosn == QLatin1String("202") || csosn == QLatin1String("203"))
        return true;
    // Codes 90 and 900 do not settle by themselves whether ST applies, so the caller decides.
    return incluir90 && (cst == QLatin1String("90") || csosn == QLatin1String("900"));
}

bool STRetidaAnteriormente(const QString &cst, const QString &csosn)
{
    return cst == QLatin1String("60") || csosn == QLatin1String("500");
}

bool TemICMSProprio(const QString &cst)
{
    static const QStringList l{QStringLiteral("00"), QStringLiteral("10"), QStringLiteral("20"),
                               QStringLiteral("51"), QStringLiteral("70"), QStringLiteral("90")};
    return l.contains(cst);
}

// An unknown modality becomes 4, the one that uses the margin.
int ModalidadeBCST(int modalidade) { return modalidade >= 0 && modalidade <= 6 ? modalidade : 4; }

// Modality 4 adds the margin to the operation value, 6 takes that value as it is, and the others
// multiply the list price by the quantity. The reduction comes last: 100.00 with a margin of 40
// and a reduction of 10 goes to 140, then 126.00.
Decimal CalcularBaseST(int modalidade, const Decimal &quantidade, const Decimal &precoPautaST, const Decimal &percReducao,
                       const Decimal &percMVA, const Decimal &valorOperacao)
{
    Decimal base;
    switch (ModalidadeBCST(modalidade)) {
    case 4: base = valorOperacao * porCento(CEM + percMVA); break;
    case 6: base = valorOperacao; break;
    default: base = precoPautaST * quantidade; break;
    }
    if (percReducao > ZERO)
        base = reduzido(base, percReducao);
    return naoNegativo(base.rounded(2, R::HalfAwayFromZero));
}

Decimal CalcularValorST(const Decimal &icmsProprio, const Decimal &aliquota, const Decimal &baseST)
{
    // Own ICMS is deducted from the tax on the ST base: 18% of 140.00 is 25.20, less 18.00 leaves
    // 7.20. When the own ICMS is larger the result is 0, not a credit.
    return naoNegativo((porCento(aliquota) * baseST - icmsProprio).rounded(2, R::HalfAwayFromZero));
}

Decimal CalcularValorImposto(const Decimal &aliquota, const Decimal &base)
{
    return naoNegativo((porCento(aliquota) * base).rounded(2, R::HalfAwayFromZero));
}

bool CSTMonofasico(const QString &cst)
{
    return cst == QLatin1String("02") || cst == QLatin1String("15") || cst == QLatin1String("53");
}

bool BuscarCombustivelMonofasico(int anp, TCombustivelMonofasico &linha)
{
    for (const Combustivel &c : COMBUSTIVEIS)
        if (c.anp == anp) {
            linha = {c.anp, c.pbio, c.orig, QString::fromLatin1(c.utrib)};
            return true;
        }
    // Clears the row on a miss, so a reused variable does not keep the previous fuel's data.
    linha = TCombustivelMonofasico{};
    return false;
}

QString UnidadeTributavelCombustivel(int anp)
{
    TCombustivelMonofasico l;
    return BuscarCombustivelMonofasico(anp, l) ? l.UTrib : QString();
}

bool CombustivelExigeOrigem(int anp)
{
    TCombustivelMonofasico l;
    return BuscarCombustivelMonofasico(anp, l) && l.OrigComb;
}

// Origins 3, 5 and 8 have imported content but count as national goods, hence false.
bool OrigemEstrangeira(int origem) { return origem == 1 || origem == 2 || origem == 6 || origem == 7; }

Decimal QuantidadeTributavel(const Decimal &fator, const Decimal &quantidade)
{
    // A zero or negative factor counts as 1, leaving the quantity unconverted instead of wiping it
    // out.
    const Decimal f = fator > ZERO ? fator : Decimal::fromInt(1);
    return (quantidade * f).rounded(4, R::HalfEven);
}

Decimal AliquotaAdRemCombustivel(int anp, const Decimal &aliquota)
{
    // Only this fuel has a built-in rate, 1.2571, used when none is given; other fuels keep a zero
    // rate.
    if (aliquota.isZero() && anp == ANP_GLP)
        return Decimal(12571, 4);
    return aliquota.rounded(4, R::HalfEven);
}

Decimal ValorAdRem(const Decimal &aliquota, const Decimal &quantidade) { return (quantidade * aliquota).rounded(2, R::HalfEven); }

TAliquotasIBSCBS LerAliquotasIBSCBS(const QString &ibs, const QString &cbs)
{
    const auto ler = [](QString t, const Decimal &padrao) {
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        const auto d = Decimal::parse(t);
        return d ? *d : padrao;
    };
    TAliquotasIBSCBS a;
    // Each text falls back separately, so an unreadable IBS does not discard a valid CBS.
    // Decimal(1, 1) is 1 with one decimal place, 0.1.
    a.IBS = ler(ibs, Decimal(1, 1));
    a.CBS = ler(cbs, Decimal(9, 1)).rounded(4, R::HalfEven);
    return a;
}

Decimal AliquotaEfetiva(const Decimal &reducaoA, const Decimal &reducaoB, const Decimal &aliquota)
{
    // The reductions compound instead of adding up: a rate of 10 with B 60 and A 50 goes to 4,
    // then 2. Normalising between steps keeps the scale small, and rounding waits until the end.
    return reduzido(reduzido(aliquota.normalized(), reducaoB.normalized()).normalized(), reducaoA.normalized()).rounded(4, R::HalfEven);
}

TTransicaoReforma RegraTransicaoReforma(int ano, int tipoGoverno)
{
    TTransicaoReforma t;
    // Outside these years, or for another government type, both flags stay false.
    if (ano >= 2027 && ano <= 2032) {
        if (tipoGoverno == 2)
            t.ZerarIBSMun = true;
        else if (tipoGoverno == 4)
            t.ZerarIBSUF = true;
    }
    return t;
}

bool EhAnoTesteReforma(int ano, Decimal &redutor)
{
    // Overwritten before the year is tested, so the caller's earlier value is lost even when the
    // result is false.
    redutor = Decimal();
    return ano == 2026;
}

} // namespace fiscal

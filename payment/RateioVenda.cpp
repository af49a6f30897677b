/*
 * Spreads a sale-level discount or surcharge over the item rows in whole cents and converts
 * between value and percentage. Both public spreads run through ratear, which rounds each
 * proportional share on its own, measures what the rounded shares miss, and hands that rest to
 * DistribuirResto in order of largest total. No state is kept between calls.
 */
#include "payment/RateioVenda.h"

#include <algorithm>
#include <numeric>

namespace rateio {

namespace {
constexpr int kEscalaInterna = 12;
using R = Decimal::Rounding;

std::vector<Decimal> ratear(const Decimal &subtotal, const Decimal &montante,
                            const std::vector<ItemRateio> &itens, bool desconto)
{
    std::vector<Decimal> partes;
    if (subtotal <= Decimal() || montante.isZero() || itens.empty())
        return partes;
    Decimal distribuido;
    for (const auto &it : itens) {
        // Dividing to 12 places first lets the half-even step see a true tie: 0.25 over two equal
        // items gives 0.125 each, rounded to 0.12, and leaves a rest of 0.01.
        Decimal parte = roundABNT((montante * it.valorItem).divided(subtotal, kEscalaInterna, R::HalfAwayFromZero));
        partes.push_back(parte);
        distribuido += parte;
    }
    const Decimal resto = roundABNT(montante - distribuido);
    if (resto.isZero())
        return partes;
    // Preference: the largest TOTAL first, the first item on a tie.
    std::vector<Decimal> totais;
    // A discount is ranked by what each item will be worth after its new share, worked out here
    // and not read from the stored TOTAL.
    for (std::size_t i = 0; i < itens.size(); ++i)
        totais.push_back(desconto ? itens[i].valorItem - partes[i] + itens[i].acrescimo : itens[i].total);
    std::vector<std::size_t> ordem(itens.size());
    std::iota(ordem.begin(), ordem.end(), std::size_t(0));
    // The sort must be stable: equal totals keep item order, which is what gives the first item
    // the rest on a tie.
    std::stable_sort(ordem.begin(), ordem.end(), [&](std::size_t a, std::size_t b) { return totais[a] > totais[b]; });
    if (montante < Decimal()) {
        // a negative amount keeps the plain rule: the whole rest on the largest TOTAL
        partes[ordem.front()] += resto;
        return partes;
    }
    // Left empty for a surcharge, which DistribuirResto reads as no upper limit.
    std::vector<Decimal> tetos;
    if (desconto)
        for (const auto &it : itens)
            tetos.push_back(it.valorItem + it.acrescimo);
    DistribuirResto(partes, resto, ordem, Decimal(0, 2), tetos);
    return partes;
}
} // namespace

Decimal round2(const Decimal &v) { return v.rounded(2, R::HalfAwayFromZero); }

Decimal roundABNT(const Decimal &v)
{
    // Half-even on the exact value is the NBR 5891 rule: a 5 followed by any non-zero digit
    // rounds up, a lone 5 keeps an even last digit.
    return v.rounded(2, R::HalfEven);
}

Decimal ValorDoPercentual(const Decimal &percentual, const Decimal &subtotal)
{
    return round2((percentual * subtotal).divided(Decimal::fromInt(100), kEscalaInterna, R::HalfAwayFromZero));
}

std::optional<Decimal> PercentualDoValor(const Decimal &valor, const Decimal &subtotal)
{
    if (subtotal <= Decimal())
        return std::nullopt;
    return round2((valor * Decimal::fromInt(100)).divided(subtotal, kEscalaInterna, R::HalfAwayFromZero));
}

std::vector<Decimal> RatearDesconto(const Decimal &subtotal, const Decimal &desconto,
                                    const std::vector<ItemRateio> &itens)
{
    return ratear(subtotal, desconto, itens, true);
}

std::vector<Decimal> RatearAcrescimo(const Decimal &subtotal, const Decimal &acrescimo,
                                     const std::vector<ItemRateio> &itens)
{
    return ratear(subtotal, acrescimo, itens, false);
}

// With shares 0.01 and 0.02, a floor of 0 and a rest of -0.02, the first share gives up 0.01, the
// second the other 0.01, and 0 is returned.
Decimal DistribuirResto(std::vector<Decimal> &partes, Decimal resto, const std::vector<std::size_t> &ordem,
                        const Decimal &piso, const std::vector<Decimal> &tetos)
{
    for (const std::size_t i : ordem) {
        if (resto.isZero())
            break;
        Decimal leva = resto;
        if (resto < Decimal()) {
            const Decimal cabe = piso - partes[i];  // at most 0
            if (leva < cabe)
                leva = cabe < Decimal() ? cabe : Decimal();
        } else if (i < tetos.size()) {
            // A share already at or above its ceiling takes nothing, and the rest moves on
            // unchanged.
            const Decimal cabe = tetos[i] - partes[i];
            if (leva > cabe)
                leva = cabe > Decimal() ? cabe : Decimal();
        }
        partes[i] += leva;
        resto -= leva;
    }
    return resto;
}

bool ColunaRateioValida(const QString &coluna)
{
    return coluna == QLatin1String("VDESCONTO") || coluna == QLatin1String("ACRESCIMO");
}

} // namespace rateio

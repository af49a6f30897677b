#include "payment/RateioVenda.h"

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
        Decimal parte = roundABNT((montante * it.valorItem).divided(subtotal, kEscalaInterna, R::HalfAwayFromZero));
        partes.push_back(parte);
        distribuido += parte;
    }
    const Decimal resto = roundABNT(montante - distribuido);
    if (resto.isZero())
        return partes;
    std::size_t alvo = 0;
    Decimal maior;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        const Decimal total = desconto ? itens[i].valorItem - partes[i] + itens[i].acrescimo : itens[i].total;
        if (i == 0 || total > maior) {
            maior = total;
            alvo = i;
        }
    }
    partes[alvo] += resto;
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

bool ColunaRateioValida(const QString &coluna)
{
    return coluna == QLatin1String("VDESCONTO") || coluna == QLatin1String("ACRESCIMO");
}

} // namespace rateio

#include "core/util/Extenso.h"

#include <QStringList>

#include <array>

namespace {

constexpr std::array<const char *, 20> kUnidades = {"", "um", "dois", "três", "quatro", "cinco", "seis", "sete", "oito", "nove", "dez",
                                                    "onze", "doze", "treze", "quatorze", "quinze", "dezesseis", "dezessete", "dezoito",
                                                    "dezenove"};
constexpr std::array<const char *, 10> kDezenas = {"", "", "vinte", "trinta", "quarenta", "cinquenta", "sessenta", "setenta", "oitenta",
                                                   "noventa"};
constexpr std::array<const char *, 10> kCentenas = {"", "cento", "duzentos", "trezentos", "quatrocentos", "quinhentos", "seiscentos",
                                                    "setecentos", "oitocentos", "novecentos"};
// Scale words of groups 1 (thousands) to 4 (trillions), for a group worth one and for others.
constexpr std::array<const char *, 5> kEscalaUm = {"", "mil", "milhão", "bilhão", "trilhão"};
constexpr std::array<const char *, 5> kEscalaOutros = {"", "mil", "milhões", "bilhões", "trilhões"};

QString u8(const char *s) { return QString::fromUtf8(s); }

// 1 to 99 in words ("vinte e um", "quinze").
QString dezenas(int r)
{
    if (r >= 20) {
        QString t = u8(kDezenas[r / 10]);
        if (r % 10 != 0)
            t += QStringLiteral(" e ") + u8(kUnidades[r % 10]);
        return t;
    }
    return u8(kUnidades[r]);
}

// A group of three digits (1 to 999) in words.
QString grupo(int g)
{
    if (g == 100)
        return QStringLiteral("cem");
    QStringList partes;
    if (g / 100 != 0)
        partes << u8(kCentenas[g / 100]);
    if (g % 100 != 0)
        partes << dezenas(g % 100);
    return partes.join(QStringLiteral(" e "));
}

} // namespace

QString ValorPorExtenso(const db::Decimal &valor)
{
    const db::Decimal v = valor.rescaled(2);
    if (v.isZero())
        return QStringLiteral("zero");
    if (v.isNegative())
        return QStringLiteral("menos ") + ValorPorExtenso(v.abs());
    const qint64 inteiro = v.mantissa() / 100;
    const int centavos = int(v.mantissa() % 100);
    if (inteiro > 999999999999999LL)
        return QStringLiteral("Erro: valor superior a 999 trilhões.");

    QString r;
    bool unidadesOuMilhares = false;
    qint64 resto = inteiro;
    for (int n = 0; resto > 0 && n <= 4; ++n, resto /= 1000) {
        const int g = int(resto % 1000);
        if (g != 0) {
            QString t = grupo(g);
            if (n > 0)
                t += QLatin1Char(' ') + u8(g == 1 ? kEscalaUm[n] : kEscalaOutros[n]);
            r = r.isEmpty() ? t : t + QStringLiteral(", ") + r;
        }
        if (n <= 1 && !r.isEmpty())
            unidadesOuMilhares = true;
    }
    if (!r.isEmpty()) {
        // "real" only for exactly one real; a round million or more takes "de reais".
        if (inteiro == 1)
            r += QStringLiteral(" real");
        else if (unidadesOuMilhares)
            r += QStringLiteral(" reais");
        else
            r += QStringLiteral(" de reais");
    }
    if (centavos != 0) {
        if (!r.isEmpty())
            r += QStringLiteral(" e ");
        r += centavos == 1 ? QStringLiteral("um centavo") : dezenas(centavos) + QStringLiteral(" centavos");
    }
    return r;
}

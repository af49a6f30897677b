#include "core/util/Extenso.h"

#include <QString>

namespace {

// The words, built once: the function runs for every amount a list or a print writes.
const QString kUnidades[20] = {QString(), QStringLiteral("um"), QStringLiteral("dois"), QStringLiteral("três"), QStringLiteral("quatro"),
                               QStringLiteral("cinco"), QStringLiteral("seis"), QStringLiteral("sete"), QStringLiteral("oito"),
                               QStringLiteral("nove"), QStringLiteral("dez"), QStringLiteral("onze"), QStringLiteral("doze"),
                               QStringLiteral("treze"), QStringLiteral("quatorze"), QStringLiteral("quinze"), QStringLiteral("dezesseis"),
                               QStringLiteral("dezessete"), QStringLiteral("dezoito"), QStringLiteral("dezenove")};
const QString kDezenas[10] = {QString(), QString(), QStringLiteral("vinte"), QStringLiteral("trinta"), QStringLiteral("quarenta"),
                              QStringLiteral("cinquenta"), QStringLiteral("sessenta"), QStringLiteral("setenta"), QStringLiteral("oitenta"),
                              QStringLiteral("noventa")};
const QString kCentenas[10] = {QString(), QStringLiteral("cento"), QStringLiteral("duzentos"), QStringLiteral("trezentos"),
                               QStringLiteral("quatrocentos"), QStringLiteral("quinhentos"), QStringLiteral("seiscentos"),
                               QStringLiteral("setecentos"), QStringLiteral("oitocentos"), QStringLiteral("novecentos")};
// Scale words of groups 1 (thousands) to 4 (trillions), for a group worth one and for others.
const QString kEscalaUm[5] = {QString(), QStringLiteral("mil"), QStringLiteral("milhão"), QStringLiteral("bilhão"), QStringLiteral("trilhão")};
const QString kEscalaOutros[5] = {QString(), QStringLiteral("mil"), QStringLiteral("milhões"), QStringLiteral("bilhões"),
                                  QStringLiteral("trilhões")};

// 1 to 99 in words ("vinte e um", "quinze"), appended to `t`.
void dezenas(QString &t, int r)
{
    if (r >= 20) {
        t += kDezenas[r / 10];
        if (r % 10 != 0) {
            t += QLatin1String(" e ");
            t += kUnidades[r % 10];
        }
        return;
    }
    t += kUnidades[r];
}

// A group of three digits (1 to 999) in words, appended to `t`.
void grupo(QString &t, int g)
{
    if (g == 100) {
        t += QLatin1String("cem");
        return;
    }
    if (g / 100 != 0) {
        t += kCentenas[g / 100];
        if (g % 100 != 0)
            t += QLatin1String(" e ");
    }
    if (g % 100 != 0)
        dezenas(t, g % 100);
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

    // The groups from the largest down, each followed by its scale word.
    int grupos[5] = {};
    int n = 0;
    for (qint64 resto = inteiro; resto > 0 && n < 5; resto /= 1000)
        grupos[n++] = int(resto % 1000);
    QString r;
    r.reserve(160);
    for (int k = n - 1; k >= 0; --k) {
        const int g = grupos[k];
        if (g == 0)
            continue;
        if (!r.isEmpty())
            r += QLatin1String(", ");
        grupo(r, g);
        if (k > 0) {
            r += QLatin1Char(' ');
            r += g == 1 ? kEscalaUm[k] : kEscalaOutros[k];
        }
    }
    // Units or thousands present: "reais"; only millions and above: "de reais".
    const bool unidadesOuMilhares = inteiro % 1000000 != 0;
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
        if (centavos == 1)
            r += QLatin1String("um centavo");
        else {
            dezenas(r, centavos);
            r += QLatin1String(" centavos");
        }
    }
    return r;
}

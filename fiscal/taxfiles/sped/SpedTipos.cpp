/*
 * Holds the default PIS/COFINS rates and two stateless lookups, one accepting document models and
 * one turning a regime code and incidence into a regime.
 */
#include "fiscal/taxfiles/sped/SpedTipos.h"

namespace sped {

TSpedAliquotas TSpedAliquotas::Padrao()
{
    TSpedAliquotas a;
    // Valor4 counts in ten-thousandths, so 16500 is 1.6500.
    a.AliqPisNaoCumulativo = Valor4(16500);
    a.AliqCofinsNaoCumulativo = Valor4(76000);
    a.AliqPisCumulativo = Valor4(6500);
    a.AliqCofinsCumulativo = Valor4(30000);
    return a;
}

bool ModeloDocumentoValido(const QString &modelo)
{
    const QString m = modelo.trimmed();
    for (const char *v : {"01", "1B", "04", "09", "21", "22", "55", "65", "99"})
        if (m == QLatin1String(v))
            return true;
    return false;
}

TSpedRegime RegimePorCodigo(const QString &codigo, const QString &incidencia)
{
    if (codigo == QLatin1String("1"))
        return TSpedRegime::srSimplesNacional;
    if (codigo == QLatin1String("4"))
        return TSpedRegime::srMEI;
    if (codigo == QLatin1String("5"))
        return TSpedRegime::srProdutorRural;
    // Incidence counts only once codes 1, 4 and 5 are ruled out, and this test comes before the
    // next: code 2 with incidence 1 yields srLucroReal. Neither argument is trimmed.
    if (codigo == QLatin1String("3") || incidencia == QLatin1String("1"))
        return TSpedRegime::srLucroReal;
    if (codigo == QLatin1String("2") || incidencia == QLatin1String("2"))
        return TSpedRegime::srLucroPresumidoCompetencia;
    return TSpedRegime::srDesconhecido;
}

} // namespace sped

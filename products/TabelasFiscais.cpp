/*
 * Keeps the code lists as constants and tests codes against them. The validity tests first pass
 * the code through NormalizarCodigoFiscal, so "0.60" and "60" count as the same CST.
 */
#include "products/TabelasFiscais.h"

namespace fiscal {

const QStringList &ListaCSTICMS()
{
    // Built on the first call and shared from then on; callers get a reference to this one list.
    static const QStringList l{QStringLiteral("00"), QStringLiteral("02"), QStringLiteral("10"), QStringLiteral("15"),
                               QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("41"),
                               QStringLiteral("50"), QStringLiteral("51"), QStringLiteral("53"), QStringLiteral("60"),
                               QStringLiteral("61"), QStringLiteral("70"), QStringLiteral("90")};
    return l;
}

const QStringList &ListaCSOSN()
{
    static const QStringList l{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("201"),
                               QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("300"), QStringLiteral("400"),
                               QStringLiteral("500"), QStringLiteral("900")};
    return l;
}

const QStringList &ListaCSTPisCofinsSemTributacao()
{
    static const QStringList l{QStringLiteral("04"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08"),
                               QStringLiteral("09")};
    return l;
}

QString NormalizarCodigoFiscal(const QString &codigo, int n)
{
    QString s = codigo;
    // Dots go first, so that the cut counts only what is left: "0.60" becomes "060" and then "60".
    // A shorter code is not padded, and a negative n cuts nothing.
    s.remove(QLatin1Char('.'));
    s = s.trimmed();
    if (n >= 0 && s.size() > n)
        s = s.right(n);
    return s;
}

bool CSTICMSValido(const QString &codigo) { return ListaCSTICMS().contains(NormalizarCodigoFiscal(codigo, 2)); }
bool CSOSNValido(const QString &codigo) { return ListaCSOSN().contains(NormalizarCodigoFiscal(codigo, 3)); }
bool CSTPisCofinsSemTributacao(const QString &codigo)
{
    return ListaCSTPisCofinsSemTributacao().contains(NormalizarCodigoFiscal(codigo, 2));
}

QString OrigemDoCST(const QString &codigo)
{
    QString s = codigo;
    s.remove(QLatin1Char('.'));
    s = s.trimmed();
    // Fewer than three characters hold no origin digit: "60" gives "", while "1.60" becomes "160"
    // and gives "1".
    return s.size() < 3 ? QString() : s.left(1);
}

} // namespace fiscal

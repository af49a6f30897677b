/*
 * Turns text typed in a filter box into a value for a list's statement, keeping no state between
 * calls; the amount conversion relies on the range check, which parses the raw text again.
 */
#include "core/data/FiltroLista.h"

QString ValorDecimalDoFiltro(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    int digitos = 0;
    int pontos = 0;
    for (const QChar c : t) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digitos;
        else if (c == QLatin1Char('.'))
            ++pontos;
        else
            return QString();
    }
    // Empty text or a lone "," has no digit and "1.234,56" has two points, so all give an empty
    // result; ",5" passes as ".5".
    if (digitos == 0 || pontos > 1 || ValorDoFiltroForaDaFaixa(texto))
        return QString();
    return t;
}

bool ValorDoFiltroForaDaFaixa(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const qsizetype ponto = t.indexOf(QLatin1Char('.'));
    const QString inteira = ponto < 0 ? t : t.left(ponto);
    const QString fracao = ponto < 0 ? QString() : t.mid(ponto + 1);
    for (const QString &parte : {inteira, fracao})
        for (const QChar c : parte)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false; // not a number: not an amount out of range
    // Leading zeros take no room: "000123,45" counts 3 whole digits and 5 in all, while zeros in
    // the fraction do count.
    qsizetype zeros = 0;
    while (zeros < inteira.size() && inteira.at(zeros) == QLatin1Char('0'))
        ++zeros;
    const qsizetype significativos = inteira.size() - zeros;
    return significativos > 15 || significativos + fracao.size() > 18;
}

QString MensagemValorForaDaFaixa()
{
    return QString::fromUtf8("Valor fora da faixa: digite no máximo 15 dígitos antes da vírgula.");
}

QString TextoDoFiltro(const QString &texto, int tamanho)
{
    // A size of zero or less means no cut.
    return tamanho > 0 && texto.size() > tamanho ? texto.left(tamanho) : texto;
}

QString CodigoInteiroDoFiltro(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return QStringLiteral("-1");
    // A sign is refused too, so "-5" also gives "-1".
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QStringLiteral("-1");
    return t;
}

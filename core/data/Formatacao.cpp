/*
 * Turns plain values into rounded amounts, day counts, formatted texts and yes/no answers, with
 * functions that share no changing state and need no order of calls. Input that does not fit often
 * gives a neutral result (0, false, an empty text or the text as given) instead of an exception,
 * so callers must tell those from real answers. The kit split works in two passes, weights first
 * and shares next. Reading a typed amount narrows the text step by step and reports a refusal
 * inside its result.
 */
#include "core/data/Formatacao.h"

#include <QRegularExpression>

#include <stdexcept>

namespace formatacao {

using db::Decimal;

Decimal TBRound(const Decimal &valor, int casas)
{
    // A negative casas means whole numbers, so -1 rounds 12.5 to 13 just as 0 does.
    if (casas < 0)
        casas = 0;
    return valor.rounded(casas, Decimal::Rounding::HalfAwayFromZero);
}

Decimal Truncar(const Decimal &valor, int casas)
{
    // Other counts fall back to two decimals, 0 included: 2.349 with casas 0 gives 2.34, not 2.
    const int c = (casas == 1 || casas == 3 || casas == 4) ? casas : 2;
    if (valor.scale() <= c)
        return valor.rescaled(c);
    return valor.rounded(c, Decimal::Rounding::TowardZero);
}

int DiasAtraso(const QDate &vencimento, const QDate &atual, int carencia)
{
    if (!vencimento.isValid() || !atual.isValid())
        return 0;
    // The grace period only decides whether there is a delay; the count still starts at the due
    // date. Due on the 10th with carencia 5, the 15th gives 0 and the 16th gives 6.
    if (atual > vencimento.addDays(carencia))
        return int(vencimento.daysTo(atual));
    return 0;
}

bool VerificarDiferencaTempo(const QDateTime &inicio, const QDateTime &fim, int tempo)
{
    // Integer division drops the seconds: with tempo 10, a gap of 7 min 59 s counts as 7 and
    // fails, while 8 min passes.
    const qint64 minutos = inicio.secsTo(fim) / 60;
    return minutos >= tempo - 2;
}

QDate DataVigenciaGrupoVincPag(const QString &grupo, const QDate &dataOverride)
{
    if (dataOverride.isValid() && dataOverride > QDate(1899, 12, 30))
        return dataOverride;
    bool ok = false;
    int g = grupo.trimmed().toInt(&ok);
    // A group that is not a number becomes 3, which ends in the last date like any number other
    // than 1 and 2.
    if (!ok)
        g = 3;
    if (g == 1)
        return QDate(2026, 1, 5);
    if (g == 2)
        return QDate(2026, 3, 2);
    return QDate(2026, 7, 1);
}

QString FormataCPFCNPJ(const QString &v)
{
    if (v.trimmed().isEmpty())
        return QString();
    // The length is that of the text as given, so the digits must come bare; a CPF already
    // punctuated has 14 characters and would be cut as a CNPJ.
    if (v.size() == 14)
        return v.mid(0, 2) + '.' + v.mid(2, 3) + '.' + v.mid(5, 3) + '/' + v.mid(8, 4) + '-' + v.mid(12, 2);
    if (v.size() == 11)
        return v.mid(0, 3) + '.' + v.mid(3, 3) + '.' + v.mid(6, 3) + '-' + v.mid(9, 2);
    return QString();
}

QString FormataFoneContato(const QString &fone)
{
    const QString d = SoNumero(fone);
    switch (d.size()) {
    case 11: return QStringLiteral("(%1) %2-%3").arg(d.left(2), d.mid(2, 5), d.right(4));
    case 10: return QStringLiteral("(%1) %2-%3").arg(d.left(2), d.mid(2, 4), d.right(4));
    case 9: return d.left(5) + '-' + d.right(4);
    case 8: return d.left(4) + '-' + d.right(4);
    default: return fone.trimmed();
    }
}

bool EhNumero(const QString &s)
{
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString Spaces(int quantidade)
{
    return quantidade > 0 ? QString(quantidade, QLatin1Char(' ')) : QString();
}

QString Alinha(const QString &texto, int total, bool aDireita)
{
    // Text is never cut: one longer than total comes back whole and widens its column.
    if (texto.size() >= total)
        return texto;
    return aDireita ? texto.rightJustified(total, QLatin1Char(' ')) : texto.leftJustified(total, QLatin1Char(' '));
}

QString LimpaString(const QString &s)
{
    QString r = s;
    r.remove(QLatin1Char(',')).remove(QLatin1Char('-')).remove(QLatin1Char('.')).remove(QLatin1Char('/'));
    return r;
}

QString SoNumero(const QString &s)
{
    QString r;
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

bool EhSoNumero(const QString &s)
{
    return EhNumero(s);
}

bool EhLetra(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s.toUpper())
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return false;
    return true;
}

bool ValidaGTIN(const QString &gtin)
{
    const int n = gtin.size();
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return false;
    if (!EhNumero(gtin))
        return false;
    int soma = 0;
    for (int i = 0; i < n - 1; ++i) {
        const int digito = gtin.at(i).unicode() - '0';
        const bool impar = (i + 1) % 2 == 1;
        int peso;
        // The weights alternate 3 and 1 so that the digit next to the check digit weighs 3; with
        // 13 digits that one sits in an even position, with 8, 12 or 14 in an odd one.
        if (n == 13)
            peso = impar ? 1 : 3;
        else
            peso = impar ? 3 : 1;
        soma += digito * peso;
    }
    // The outer remainder turns 10 into 0. For "12345670" the weighted sum is 60, so dv is (10 -
    // 0) % 10 = 0, equal to the last digit.
    const int dv = (10 - soma % 10) % 10;
    return dv == gtin.at(n - 1).unicode() - '0';
}

TItensKitFiscal DividirKit(const std::vector<TComponenteKit> &componentes, const Decimal &valorItem,
                           const Decimal &desconto, const Decimal &acrescimo)
{
    TItensKitFiscal itens;
    if (componentes.empty())
        return itens;
    std::vector<Decimal> pesos;
    Decimal total;
    for (const TComponenteKit &c : componentes) {
        Decimal peso = c.preco * c.qtd;
        // A component without a price still needs a share, and a weight above 0 for each one keeps
        // the total usable as a divisor.
        if (peso <= Decimal())
            peso = c.qtd;
        if (peso <= Decimal())
            peso = Decimal::fromInt(1);
        pesos.push_back(peso);
        total += peso;
    }
    if (total <= Decimal())
        total = Decimal::fromInt(qint64(componentes.size()));

    Decimal somaValor, somaDesconto, somaAcrescimo;
    for (size_t i = 0; i < componentes.size(); ++i) {
        TItemKitFiscal item;
        item.ID_PRODUTO = componentes[i].produto;
        item.QTD = componentes[i].qtd;
        if (i + 1 < componentes.size()) {
            // the share is rounded once, from the exact quotient
            item.VALOR_ITEM = (valorItem * pesos[i]).divided(total, 2, Decimal::Rounding::HalfAwayFromZero);
            item.VDESCONTO = (desconto * pesos[i]).divided(total, 2, Decimal::Rounding::HalfAwayFromZero);
            item.ACRESCIMO = (acrescimo * pesos[i]).divided(total, 2, Decimal::Rounding::HalfAwayFromZero);
            somaValor += item.VALOR_ITEM;
            somaDesconto += item.VDESCONTO;
            somaAcrescimo += item.ACRESCIMO;
        } else {
            // The last component absorbs the rounding of the others: 10.00 over three equal
            // weights gives 3.33, 3.33 and 10.00 - 6.66 = 3.34.
            item.VALOR_ITEM = Arredonda2(valorItem - somaValor);
            item.VDESCONTO = Arredonda2(desconto - somaDesconto);
            item.ACRESCIMO = Arredonda2(acrescimo - somaAcrescimo);
        }
        // The unit price is worked back from the share, not copied from the component, so that it
        // matches VALOR_ITEM; a zero quantity cannot divide and takes the share itself.
        item.PRECO = item.QTD.isZero() ? item.VALOR_ITEM
                                       : item.VALOR_ITEM.divided(item.QTD, 10, Decimal::Rounding::HalfAwayFromZero).normalized();
        itens.push_back(item);
    }
    return itens;
}

TValorDigitado LerValorDigitado(const QString &texto)
{
    QString t = texto.trimmed();
    if (t.startsWith(QLatin1String("R$")))
        t = t.mid(2).trimmed();
    TValorDigitado r;
    if (t.isEmpty()) {
        r.valor = Decimal(0, 2);
        return r;
    }
    static const QRegularExpression colado(QStringLiteral("^\\d+\\.\\d{1,2}$"));
    static const QRegularExpression digitado(QStringLiteral("^(\\d+|\\d{1,3}(\\.\\d{3})+)?(,\\d*)?$"));
    // This test must come before the grouped form: "12.50" becomes "12,50", while "1.250" has
    // three digits after the point, fails here and is read below as 1250.
    if (colado.match(t).hasMatch()) {
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    } else if (!digitado.match(t).hasMatch() || t == QLatin1String(",")) {
        r.valido = false;
        r.mensagem = QStringLiteral("\"%1\" não é um valor em reais. Digite só os números, com a vírgula antes dos centavos "
                                    "(por exemplo 1.250,00 ou 12,50).")
                         .arg(texto.trimmed());
        return r;
    }
    // The points left at this stage only separate thousands, so they can go without changing the
    // amount.
    t.remove(QLatin1Char('.'));
    const qsizetype virgula = t.indexOf(QLatin1Char(','));
    if (virgula >= 0 && t.size() - virgula - 1 > 2) {
        r.valido = false;
        r.mensagem = QStringLiteral("O valor %1 tem mais de duas casas decimais. Um valor em reais vai até os centavos "
                                    "(por exemplo 33,34).")
                         .arg(texto.trimmed());
        return r;
    }
    if (t.startsWith(QLatin1Char(',')))
        t.prepend(QLatin1Char('0'));
    if (t.endsWith(QLatin1Char(',')))
        t.chop(1);
    const auto v = Decimal::parse(t);
    try {
        if (v) {
            r.valor = v->rescaled(2);
            return r;
        }
    } catch (const std::exception &) {
        // too large for an amount
    }
    r.valido = false;
    r.mensagem = QStringLiteral("\"%1\" não é um valor em reais.").arg(texto.trimmed());
    return r;
}

} // namespace formatacao

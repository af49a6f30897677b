/*
 * Builds and checks EAN-13 codes as text, keeping no state. The builders append to a 12-digit body
 * the digit DigitoVerificadorEAN13 returns for it. Validation recomputes that digit and compares.
 */
#include "catalogue/CodigosBarras.h"

namespace catalogo {

QChar DigitoVerificadorEAN13(const QString &texto)
{
    if (texto.size() != 12)
        return QChar();
    int soma = 0;
    for (int i = 0; i < 12; ++i) {
        const QChar c = texto.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QChar();
        // Weights run 1, 3, 1, 3 from the left: 777000000057 sums to 61, so its check digit is 9.
        soma += (c.unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return QChar(char16_t('0' + (10 - soma % 10) % 10));
}

bool EAN13Valido(const QString &codigo)
{
    if (codigo.size() != 13)
        return false;
    const QChar dv = DigitoVerificadorEAN13(codigo.left(12));
    // A non-digit in the first 12 places gives a null digit, which must not count as a match.
    return !dv.isNull() && dv == codigo.at(12);
}

static QString comDigito(const QString &prefixo, qint64 numero, int largura)
{
    if (numero <= 0)
        return QString();
    const QString n = QString::number(numero).rightJustified(largura, QLatin1Char('0'));
    // Padding never shortens, so 100000 in width 5 keeps its six digits and is refused here.
    if (n.size() != largura)
        return QString();
    const QString corpo = prefixo + n;
    return corpo + DigitoVerificadorEAN13(corpo);
}

QString CodigoBarrasInterno(qint64 produto) { return comDigito(QStringLiteral("777"), produto, 9); }

QString CodigoBarrasGrade(qint64 grade) { return comDigito(QStringLiteral("7898888"), grade, 5); }

} // namespace catalogo

namespace catalogo {

TEtiquetaBalancaModelo EtiquetaBalancaModelo(const QString &codigoBalanca)
{
    QString d;
    for (QChar c : codigoBalanca)
        if (c.isDigit() && c.unicode() < 128)
            d += c;
    TEtiquetaBalancaModelo e;
    if (d.size() < 6) {
        e.Prefixo = QStringLiteral("2");
        e.Codigo = d.size() == 5 ? d : QStringLiteral("12490");
    } else {
        e.Prefixo = d.left(1);
        // Digits after the sixth are ignored.
        e.Codigo = d.mid(1, 5);
    }
    const QString b = e.Prefixo + e.Codigo + QStringLiteral("000106");
    e.Barras = b + DigitoVerificadorEAN13(b);
    return e;
}

} // namespace catalogo

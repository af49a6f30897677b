/*
 * Turns a slip's bank, due date, value and free field into the barcode text, and converts that
 * text to the typed line and back. MontaCodigoBarras builds 43 digits and inserts the general
 * check digit at index 4, where LinhaDigitavel and CodigoDaLinha expect it. Building and
 * formatting throw ErroBoleto on bad input, while reading a line back answers with an empty
 * string. The check-digit helpers do not filter their input, so callers here pass text already
 * reduced to or compared with SoDigitos.
 */
#include "platform/boleto/CodigoBarras.h"

namespace boleto {

namespace {
const QDate kBase(1997, 10, 7);
const QDate kNovoCiclo(2025, 2, 22);   // factor 1000 again
constexpr int kCiclo = 9000;
}

QString SoDigitos(const QString &t)
{
    QString r;
    r.reserve(t.size());
    for (QChar c : t)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

QString Zeros(const QString &digitos, int tamanho)
{
    // Too long a text loses its leading digits: "12345" at size 3 gives "345", while "7" gives
    // "007".
    if (digitos.size() >= tamanho)
        return digitos.right(tamanho);
    return QString(tamanho - digitos.size(), u'0') + digitos;
}

int Modulo10(const QString &digitos)
{
    int soma = 0, peso = 2;
    for (qsizetype i = digitos.size() - 1; i >= 0; --i) {
        int p = digitos.at(i).digitValue() * peso;
        // A two-digit product counts as the sum of its digits: in "18", 8*2=16 adds 7 and 1*1 adds
        // 1, so the sum 8 yields check digit 2.
        soma += p / 10 + p % 10;
        peso = peso == 2 ? 1 : 2;
    }
    return (10 - soma % 10) % 10;
}

int SomaPesos(const QString &digitos, int pesoMax)
{
    int soma = 0, peso = 2;
    for (qsizetype i = digitos.size() - 1; i >= 0; --i) {
        soma += digitos.at(i).digitValue() * peso;
        peso = peso == pesoMax ? 2 : peso + 1;
    }
    return soma;
}

int DigitoGeral(const QString &codigo43)
{
    // The remainder is 0 to 10, so dv starts between 1 and 11; turning 10 and 11 into 1 keeps it a
    // single digit that is never 0.
    int dv = 11 - SomaPesos(codigo43, 9) % 11;
    return (dv == 0 || dv == 10 || dv == 11) ? 1 : dv;
}

int FatorVencimento(const QDate &vencimento)
{
    if (!vencimento.isValid())
        return 0;
    if (vencimento < kNovoCiclo) {
        qint64 d = kBase.daysTo(vencimento);
        if (d < 0)
            throw ErroBoleto("Vencimento anterior à data-base do fator de vencimento.");
        return int(d);
    }
    return 1000 + int(kNovoCiclo.daysTo(vencimento) % kCiclo);
}

// From 1000 up a factor fits several dates: 1000 is 03/07/2000 or 22/02/2025, and a reference in
// 2025 picks the second. On a tie the earlier candidate stays.
QDate DataDoFator(int fator, const QDate &referencia)
{
    if (fator <= 0 || fator > 9999)
        return {};
    QVector<QDate> candidatas{kBase.addDays(fator)};
    if (fator >= 1000) {
        // cycles of the new count around the reference
        qint64 k = std::max<qint64>(0, kNovoCiclo.daysTo(referencia) / kCiclo);
        for (qint64 c = std::max<qint64>(0, k - 1); c <= k + 1; ++c)
            candidatas << kNovoCiclo.addDays(fator - 1000 + c * kCiclo);
    }
    QDate melhor;
    qint64 menor = -1;
    for (const QDate &d : candidatas) {
        qint64 dist = std::abs(d.daysTo(referencia));
        if (menor < 0 || dist < menor) {
            menor = dist;
            melhor = d;
        }
    }
    return melhor;
}

QString MontaCodigoBarras(int banco, const QDate &vencimento, const db::Decimal &valor, const QString &campoLivre)
{
    if (campoLivre.size() != 25 || SoDigitos(campoLivre) != campoLivre)
        throw ErroBoleto("Campo livre do código de barras deve ter 25 dígitos.");
    if (banco < 0 || banco > 999)
        throw ErroBoleto("Número do banco inválido.");
    if (valor.isNegative())
        throw ErroBoleto("Valor do boleto negativo.");
    const std::int64_t centavos = valor.rescaled(2).mantissa();
    if (centavos > 9999999999LL)
        throw ErroBoleto("Valor do boleto acima do limite do código de barras.");
    // Widths 3+1+4+10+25 make the 43 digits; the checks above keep each number within its width,
    // which the fixed positions depend on.
    const QString semDv = QStringLiteral("%1").arg(banco, 3, 10, QChar(u'0')) + u'9'
        + QStringLiteral("%1").arg(FatorVencimento(vencimento), 4, 10, QChar(u'0'))
        + QStringLiteral("%1").arg(centavos, 10, 10, QChar(u'0')) + campoLivre;
    return semDv.left(4) + QString::number(DigitoGeral(semDv)) + semDv.mid(4);
}

QString LinhaDigitavel(const QString &cb)
{
    if (cb.size() != 44 || SoDigitos(cb) != cb)
        throw ErroBoleto("Código de barras deve ter 44 dígitos.");
    const QString c1 = cb.left(4) + cb.mid(19, 5);
    const QString c2 = cb.mid(24, 10);
    const QString c3 = cb.mid(34, 10);
    auto campo = [](const QString &c) { return c + QString::number(Modulo10(c)); };
    const QString f1 = campo(c1), f2 = campo(c2), f3 = campo(c3);
    return f1.left(5) + u'.' + f1.mid(5) + u' ' + f2.left(5) + u'.' + f2.mid(5) + u' ' + f3.left(5) + u'.'
        + f3.mid(5) + u' ' + cb.at(4) + u' ' + cb.mid(5, 14);
}

QString CodigoDaLinha(const QString &linha)
{
    const QString d = SoDigitos(linha);
    // The formatted line has 54 characters, so the limit of 60 leaves little room for other text
    // around the 47 digits.
    if (d.size() != 47 || linha.size() > 60)
        return {};
    const QString c1 = d.left(9), c2 = d.mid(10, 10), c3 = d.mid(21, 10);
    if (Modulo10(c1) != d.at(9).digitValue() || Modulo10(c2) != d.at(20).digitValue()
        || Modulo10(c3) != d.at(31).digitValue())
        return {};
    // Undoes the reordering of LinhaDigitavel: the general digit, factor and value move back in
    // front of the free field.
    const QString cb = c1.left(4) + d.at(32) + d.mid(33, 14) + c1.mid(4) + c2 + c3;
    if (DigitoGeral(cb.left(4) + cb.mid(5)) != cb.at(4).digitValue())
        return {};
    return cb;
}

QVector<int> BarrasI25(const QString &digitos, int largo)
{
    static const char *padrao[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                     "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
    QString d = SoDigitos(digitos);
    if (d.size() % 2)
        d.prepend(u'0');
    QVector<int> r{1, 1, 1, 1};
    for (qsizetype i = 0; i < d.size(); i += 2) {
        // The first digit of a pair sets the bars and the second the spaces between them: "01"
        // with wide 3 gives 1,3,1,1,3,1,3,1,1,3. An odd count would leave the last digit without a
        // partner, hence the zero put in front.
        const char *barra = padrao[d.at(i).digitValue()];
        const char *espaco = padrao[d.at(i + 1).digitValue()];
        for (int k = 0; k < 5; ++k) {
            r << (barra[k] == 'w' ? largo : 1);
            r << (espaco[k] == 'w' ? largo : 1);
        }
    }
    r << largo << 1 << 1;
    return r;
}

} // namespace boleto

/*
 * Builds, splits and checks 44-character keys around one modulo 11 routine, keeping no state
 * between calls. montaChave refuses fields out of range before it writes 43 characters at fixed
 * widths and appends their digit. leChave cuts a key at those same positions once chaveValida has
 * accepted it, so a width changed in one must change in the other. sorteiaCNF draws the 8 random
 * digits that a key carries as cNF.
 */
#include "Chave.h"

#include <QStringList>

#include <QRandomGenerator>

#include <stdexcept>

namespace dfe {

int digitoVerificador(const QString &semDigito)
{
    // For "123" the sum is 3*2 + 2*3 + 1*4 = 16; 16 % 11 is 5, so the digit is 11 - 5 = 6.
    int soma = 0, peso = 2;
    for (qsizetype i = semDigito.size() - 1; i >= 0; --i) {
        const QChar c = semDigito.at(i);
        int valor;
        if (c >= u'0' && c <= u'9')
            valor = c.unicode() - '0';
        else if (c >= u'A' && c <= u'Z')
            valor = c.unicode() - 48;
        else
            return -1;
        soma += valor * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

static bool soDigitosChave(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString montaChave(const PartesChave &p)
{
    // The message names the field and the value found, so that the register to mend is known (an
    // empty state code of the company reads "código da UF 0").
    QStringList fora;
    if (p.cUF < 11 || p.cUF > 99)
        fora << QStringLiteral("código da UF %1").arg(p.cUF);
    if (p.ano < 0 || p.ano > 99)
        fora << QStringLiteral("ano %1").arg(p.ano);
    if (p.mes < 1 || p.mes > 12)
        fora << QStringLiteral("mês %1").arg(p.mes);
    if (p.modelo < 1 || p.modelo > 99)
        fora << QStringLiteral("modelo %1").arg(p.modelo);
    if (p.serie < 0 || p.serie > 999)
        fora << QStringLiteral("série %1").arg(p.serie);
    if (p.numero < 1 || p.numero > 999999999)
        fora << QStringLiteral("número %1").arg(p.numero);
    if (p.tpEmis < 1 || p.tpEmis > 9)
        fora << QStringLiteral("tipo de emissão %1").arg(p.tpEmis);
    if (p.cNF.size() != 8 || !soDigitosChave(p.cNF))
        fora << QStringLiteral("código numérico \"%1\"").arg(p.cNF);
    if (!fora.isEmpty())
        throw std::invalid_argument(("Campo da chave de acesso fora da faixa: " + fora.join(QStringLiteral(", "))).toStdString());
    QString cnpj = p.cnpj.toUpper();
    // A CPF of 11 digits gains three zeros on the left; a text longer than 14 characters stays as
    // it is and is refused below.
    if (cnpj.size() < 14)
        cnpj = cnpj.rightJustified(14, u'0');
    if (cnpj.size() != 14 || digitoVerificador(cnpj) < 0)
        throw std::invalid_argument("CNPJ inválido para a chave de acesso");
    // The fields side by side, each with its zeros on the left (all of them in range by now).
    QString base;
    base.reserve(44);
    auto poe = [&base](qint64 v, int largura) {
        // Nine places hold the widest field, numero. The digits are filled from the right, so
        // poe(7, 3) writes "007".
        char d[9];
        for (int i = largura - 1; i >= 0; --i, v /= 10)
            d[i] = char('0' + v % 10);
        base.append(QLatin1StringView(d, largura));
    };
    poe(p.cUF, 2);
    poe(p.ano, 2);
    poe(p.mes, 2);
    base += cnpj;
    poe(p.modelo, 2);
    poe(p.serie, 3);
    poe(p.numero, 9);
    poe(p.tpEmis, 1);
    base += p.cNF;
    return base + QString::number(digitoVerificador(base));
}

std::optional<PartesChave> leChave(const QString &chave)
{
    if (!chaveValida(chave))
        return std::nullopt;
    PartesChave p;
    p.cUF = chave.mid(0, 2).toInt();
    p.ano = chave.mid(2, 2).toInt();
    p.mes = chave.mid(4, 2).toInt();
    p.cnpj = chave.mid(6, 14);
    p.modelo = chave.mid(20, 2).toInt();
    p.serie = chave.mid(22, 3).toInt();
    p.numero = chave.mid(25, 9).toLongLong();
    p.tpEmis = chave.mid(34, 1).toInt();
    p.cNF = chave.mid(35, 8);
    return p;
}

bool chaveValida(const QString &chave)
{
    if (chave.size() != 44)
        return false;
    // Positions 6 to 19 are the CNPJ and may hold letters, so they are left to digitoVerificador,
    // whose -1 for an unknown character can never equal the last digit.
    const QString fixos = chave.left(6) + chave.mid(20);
    if (!soDigitosChave(fixos))
        return false;
    return digitoVerificador(chave.left(43)) == chave.at(43).digitValue();
}

QString sorteiaCNF(qint64 numero)
{
    const QString proprio = QStringLiteral("%1").arg(numero % 100000000, 8, 10, QChar(u'0'));
    QString cnf;
    // Number 123456789 has "23456789" as its own digits; a draw from 1 to 99999999 that gives the
    // same text is repeated.
    do
        cnf = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1, 100000000), 8, 10, QChar(u'0'));
    while (cnf == proprio);
    return cnf;
}

} // namespace dfe

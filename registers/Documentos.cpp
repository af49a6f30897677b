/*
 * Recomputes the check digits of Brazilian documents and compares them with the ones typed. The
 * text is first stripped of punctuation, then tested for length and characters. CPF and CNPJ
 * digits are left to the checagem functions. For a state registration, ValidarIE picks a rule from
 * a table keyed by state. Most rules take a weighted sum with soma, turn it into a digit with a
 * remainder helper and compare it with confere. These helpers index without any check, so length
 * and digits must be tested before they run.
 */
#include "registers/Documentos.h"

#include "registers/ChecagemCliente.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <vector>

namespace documentos {

namespace {

// The character must be '0' to '9' and i inside the text; a letter would give a number far outside
// 0 to 9.
int dig(const QString &s, int i) { return s.at(i).unicode() - '0'; }

// Compares with '0' and '9' themselves because digits of other scripts would also count as digits
// to Qt but give wrong values in dig.
bool soDigitos(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The number of weights decides how many digits are read, starting at inicio, so s must be at
// least that long. "123" with {4, 3, 2} gives 4 + 6 + 6 = 16.
int soma(const QString &s, const std::vector<int> &pesos, int inicio = 0)
{
    int t = 0;
    for (std::size_t i = 0; i < pesos.size(); ++i)
        t += dig(s, inicio + int(i)) * pesos[i];
    return t;
}

// Weights n, n-1, ..., 2.
std::vector<int> decrescentes(int n)
{
    // For n = 9 the eight weights 9 to 2 cover the first eight digits and leave the ninth, the
    // check digit, out of the sum.
    std::vector<int> p;
    for (int w = n; w >= 2; --w)
        p.push_back(w);
    return p;
}

// Remainder of 11: 0 or 1 give 0, otherwise 11 - r.
int mod11(int s)
{
    // A sum of 24 leaves 2 and gives 9; a sum of 23 leaves 1 and gives 0.
    const int r = s % 11;
    return r < 2 ? 0 : 11 - r;
}
// 11 - r, where 10 and 11 give 0.
int mod11Zero(int s)
{
    const int d = 11 - s % 11;
    return d >= 10 ? 0 : d;
}
// 11 - r, where 10 and 11 lose ten.
int mod11MenosDez(int s)
{
    // Differs from the other two only at remainder 0, where 11 becomes 1 instead of 0.
    const int d = 11 - s % 11;
    return d >= 10 ? d - 10 : d;
}

// A dv above 9 equals no digit, so a rule that ends with 10 or 11 refuses the registration.
bool confere(const QString &s, int pos, int dv) { return dig(s, pos) == dv; }

bool ieAC(const QString &s)
{
    if (s.size() != 13 || !s.startsWith(QLatin1String("01")))
        return false;
    // The second sum runs over twelve digits, the first check digit as typed among them.
    return confere(s, 11, mod11Zero(soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})))
           && confere(s, 12, mod11Zero(soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieAL(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("24")) || !QStringLiteral("03578").contains(s.at(2)))
        return false;
    // Ten times the sum, modulo 11, is another way to get 11 - r: a sum of 24 gives 240 % 11 = 9.
    int d = (soma(s, decrescentes(9)) * 10) % 11;
    return confere(s, 8, d == 10 ? 0 : d);
}

bool ieAP(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("03")))
        return false;
    // The leading zero drops out, so "03017001" is compared as 3017001. The range sets p, added to
    // the sum, and d, the digit used when the result is 11; outside both ranges the two stay 0.
    const int n = s.left(8).toInt();
    int p = 0, d = 0;
    if (n >= 3000001 && n <= 3017000) {
        p = 5;
        d = 0;
    } else if (n >= 3017001 && n <= 3019022) {
        p = 9;
        d = 1;
    }
    int dv = 11 - (p + soma(s, decrescentes(9))) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = d;
    return confere(s, 8, dv);
}

bool ieAM(const QString &s)
{
    if (s.size() != 9)
        return false;
    const int t = soma(s, decrescentes(9));
    // A sum of 0 gives 11, which matches no digit, so a registration of nine zeros is refused here
    // although mod11 alone would accept it.
    return confere(s, 8, t < 11 ? 11 - t : mod11(t));
}

bool ieBA(const QString &s)
{
    if (s.size() != 8 && s.size() != 9)
        return false;
    const int n = s.size();
    // The digit that chooses between modulo 10 and modulo 11 is the first of eight, or the second
    // of nine.
    const QChar chave = n == 8 ? s.at(0) : s.at(1);
    const bool modulo10 = QStringLiteral("0123458").contains(chave);
    auto dv = [modulo10](int t) {
        if (modulo10) {
            const int r = t % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return mod11(t);
    };
    const int base = n - 2;
    // the second check digit first, over the base; then the first, over the base and the second
    const int d2 = dv(soma(s, decrescentes(base + 1)));
    // The digits are stored in the reverse of the order they are computed. For base "123456", key
    // 1 means modulo 10: the sum 77 gives d2 = 3, then "1234563" sums to 104 and gives d1 = 6, so
    // "12345663" passes.
    QString comD2 = s.left(base) + QChar('0' + d2);
    const int d1 = dv(soma(comD2, decrescentes(base + 2)));
    return confere(s, base, d1) && confere(s, base + 1, d2);
}

// Shared by the states whose nine-digit rule differs only in the prefix and the remainder helper;
// a null prefixo accepts any beginning.
bool ieSimples9(const QString &s, const char *prefixo, int (*regra)(int))
{
    if (s.size() != 9 || (prefixo && !s.startsWith(QLatin1String(prefixo))))
        return false;
    return confere(s, 8, regra(soma(s, decrescentes(9))));
}

bool ieDF(const QString &s)
{
    if (s.size() != 13 || !s.startsWith(QLatin1String("07")))
        return false;
    return confere(s, 11, mod11Zero(soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})))
           && confere(s, 12, mod11Zero(soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieGO(const QString &s)
{
    if (s.size() != 9)
        return false;
    const int prefixo = s.left(2).toInt();
    if (prefixo != 10 && prefixo != 11 && prefixo != 15 && !(prefixo >= 20 && prefixo <= 29))
        return false;
    // This one number is accepted with either 0 or 1 as its check digit, so it must be settled
    // before the general rule.
    if (s.left(8) == QLatin1String("11094402"))
        return dig(s, 8) == 0 || dig(s, 8) == 1;
    const int r = soma(s, decrescentes(9)) % 11;
    const int n = s.left(8).toInt();
    // Remainder 1 would give 10, which is no digit: it becomes 1 inside the number range below and
    // 0 outside it.
    int dv = 11 - r;
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = (n >= 10103105 && n <= 10119997) ? 1 : 0;
    return confere(s, 8, dv);
}

bool ieMT(QString s)
{
    if (s.size() > 11)
        return false;
    // Shorter registrations are filled with zeros on the left, which add nothing to the sum but
    // line the digits up with the weights. "130000019" becomes "00130000019", sums to 35 and gives
    // 9.
    s = s.rightJustified(11, QLatin1Char('0'));
    return confere(s, 10, mod11(soma(s, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieMS(const QString &s)
{
    if (s.size() != 9 || (!s.startsWith(QLatin1String("28")) && !s.startsWith(QLatin1String("50"))))
        return false;
    const int r = soma(s, decrescentes(9)) % 11;
    int dv = r == 0 ? 0 : 11 - r;
    if (dv > 9)
        dv = 0;
    return confere(s, 8, dv);
}

bool ieMG(const QString &s)
{
    if (s.size() != 13)
        return false;
    // first digit: the municipality code followed by a 0, weights 1 and 2 alternating, the
    // digits of each product added
    const QString b = s.left(3) + QLatin1Char('0') + s.mid(3, 8);
    int t = 0;
    for (int i = 0; i < 12; ++i) {
        // The inserted 0 shifts the later digits to the other weight. A 7 with weight 2 makes 14
        // and adds 1 + 4 = 5.
        const int p = dig(b, i) * (i % 2 == 0 ? 1 : 2);
        t += p / 10 + p % 10;
    }
    // The distance to the next multiple of ten; the outer % 10 turns 10 into 0 when t is already a
    // multiple.
    const int d1 = (10 - t % 10) % 10;
    const int d2 = mod11(soma(s, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return confere(s, 11, d1) && confere(s, 12, d2);
}

bool iePR(const QString &s)
{
    if (s.size() != 10)
        return false;
    return confere(s, 8, mod11(soma(s, {3, 2, 7, 6, 5, 4, 3, 2}))) && confere(s, 9, mod11(soma(s, {4, 3, 2, 7, 6, 5, 4, 3, 2})));
}

bool iePE(const QString &s)
{
    if (s.size() == 9)
        return confere(s, 7, mod11(soma(s, decrescentes(8)))) && confere(s, 8, mod11(soma(s, decrescentes(9))));
    if (s.size() == 14)  // the older registration (CACEPE)
        return confere(s, 13, mod11MenosDez(soma(s, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2})));
    return false;
}

bool ieRJ(const QString &s)
{
    if (s.size() != 8)
        return false;
    return confere(s, 7, mod11(soma(s, {2, 7, 6, 5, 4, 3, 2})));
}

bool ieRN(const QString &s)
{
    if ((s.size() != 9 && s.size() != 10) || !s.startsWith(QLatin1String("20")))
        return false;
    const int n = s.size();
    // The weights start at the length itself, so both sizes end with weight 2 on the digit before
    // the check digit.
    int d = (soma(s, decrescentes(n)) * 10) % 11;
    return confere(s, n - 1, d == 10 ? 0 : d);
}

bool ieRS(const QString &s)
{
    if (s.size() != 10)
        return false;
    return confere(s, 9, mod11Zero(soma(s, {2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieRO(const QString &s)
{
    if (s.size() == 14)
        return confere(s, 13, mod11MenosDez(soma(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
    if (s.size() == 9)  // the older registration: municipality, then five digits and the check digit
        return confere(s, 8, mod11MenosDez(soma(s, {6, 5, 4, 3, 2}, 3)));
    return false;
}

bool ieRR(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("24")))
        return false;
    // The remainder of 9 is the digit itself, so it runs from 0 to 8 and a final 9 never passes.
    return confere(s, 8, soma(s, {1, 2, 3, 4, 5, 6, 7, 8}) % 9);
}

bool ieSP(const QString &s)
{
    // ValidarIE lets a text starting with P through without the digit test, so the digits are
    // tested here. Only the ninth digit after the P is a check digit; the three after it are not
    // verified.
    if (s.size() == 13 && (s.at(0) == QLatin1Char('P'))) {  // rural producer: P, then 12 digits
        const QString d = s.mid(1);
        if (!soDigitos(d))
            return false;
        return confere(d, 8, soma(d, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10);
    }
    if (s.size() != 12 || !soDigitos(s))
        return false;
    // A remainder of 10 becomes 0 through the % 10. The first check digit sits in the ninth place,
    // and the second sum includes it.
    return confere(s, 8, soma(s, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10)
           && confere(s, 11, soma(s, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11 % 10);
}

bool ieTO(QString s)
{
    if (s.size() == 11) {  // the older form: the 3rd and 4th digits give the kind, out of the check
        const QString tipo = s.mid(2, 2);
        if (tipo != QLatin1String("01") && tipo != QLatin1String("02") && tipo != QLatin1String("03") && tipo != QLatin1String("99"))
            return false;
        // With the kind removed nine digits remain, and both forms go through the same check.
        s = s.left(2) + s.mid(4);
    }
    if (s.size() != 9)
        return false;
    return confere(s, 8, mod11(soma(s, decrescentes(9))));
}

QString texto(const QString &doc, const QString &original)
{
    return original.trimmed().isEmpty() ? doc : original.trimmed();
}

} // namespace

QString SemPontuacao(const QString &t)
{
    // Other characters, letters included, are kept, so they reach the length and digit tests
    // instead of vanishing unnoticed.
    QString r;
    for (QChar c : t)
        if (!QStringLiteral(" (),-./").contains(c))
            r += c;
    return r;
}

bool EhDocumentoZerado(const QString &doc)
{
    const QString d = doc.trimmed();
    // Only the punctuated forms match; the same zeros without punctuation do not.
    return d == QLatin1String("000.000.000-00") || d == QLatin1String("00.000.000/0000-00");
}

QString ValidarCPF(const QString &cpf)
{
    const QString d = SemPontuacao(cpf);
    if (d.isEmpty())
        return QStringLiteral("CPF não informado.");
    if (d.size() != 11 || !soDigitos(d))
        return QStringLiteral("CPF inválido: %1 (o CPF tem 11 dígitos).").arg(cpf.trimmed());
    if (!checagem::CPFValido(d))
        return QStringLiteral("CPF inválido: %1 (dígito verificador não confere).").arg(cpf.trimmed());
    return {};
}

QString ValidarCNPJ(const QString &cnpj)
{
    // Upper case lets letters typed in lower case pass. There is no digits-only test as in the
    // CPF, because letters may be part of the number.
    const QString d = SemPontuacao(cnpj).toUpper();
    if (d.isEmpty())
        return QStringLiteral("CNPJ não informado.");
    if (d.size() != 14)
        return QStringLiteral("CNPJ inválido: %1 (o CNPJ tem 14 caracteres).").arg(cnpj.trimmed());
    if (!checagem::CNPJValido(d))
        return QStringLiteral("CNPJ inválido: %1 (dígito verificador não confere).").arg(cnpj.trimmed());
    return {};
}

QString ValidarIE(const QString &ie, const QString &uf)
{
    const QString s = SemPontuacao(ie).toUpper();
    if (s.isEmpty())
        return {};
    const QString u = uf.trimmed().toUpper();
    using Regra = std::function<bool(const QString &)>;
    // Built once, on the first call. A rule added here receives digits only, except for SP texts
    // starting with P, and must test the length itself before summing.
    static const QHash<QString, Regra> regras = {
        {QStringLiteral("AC"), ieAC},
        {QStringLiteral("AL"), ieAL},
        {QStringLiteral("AP"), ieAP},
        {QStringLiteral("AM"), ieAM},
        {QStringLiteral("BA"), ieBA},
        {QStringLiteral("CE"), [](const QString &s) { return ieSimples9(s, nullptr, mod11Zero); }},
        {QStringLiteral("DF"), ieDF},
        {QStringLiteral("ES"), [](const QString &s) { return ieSimples9(s, nullptr, mod11); }},
        {QStringLiteral("GO"), ieGO},
        {QStringLiteral("MA"), [](const QString &s) { return ieSimples9(s, "12", mod11); }},
        {QStringLiteral("MT"), ieMT},
        {QStringLiteral("MS"), ieMS},
        {QStringLiteral("MG"), ieMG},
        {QStringLiteral("PA"), [](const QString &s) { return ieSimples9(s, "15", mod11); }},
        {QStringLiteral("PB"), [](const QString &s) { return ieSimples9(s, nullptr, mod11Zero); }},
        {QStringLiteral("PR"), iePR},
        {QStringLiteral("PE"), iePE},
        {QStringLiteral("PI"), [](const QString &s) { return ieSimples9(s, nullptr, mod11Zero); }},
        {QStringLiteral("RJ"), ieRJ},
        {QStringLiteral("RN"), ieRN},
        {QStringLiteral("RS"), ieRS},
        {QStringLiteral("RO"), ieRO},
        {QStringLiteral("RR"), ieRR},
        {QStringLiteral("SC"), [](const QString &s) { return ieSimples9(s, nullptr, mod11); }},
        {QStringLiteral("SP"), ieSP},
        {QStringLiteral("SE"), [](const QString &s) { return ieSimples9(s, nullptr, mod11Zero); }},
        {QStringLiteral("TO"), ieTO},
    };
    const auto it = regras.constFind(u);
    if (it == regras.constEnd())
        return QStringLiteral("Inscrição Estadual %1: UF \"%2\" desconhecida.").arg(texto(s, ie), uf.trimmed());
    const bool produtorSP = u == QLatin1String("SP") && s.startsWith(QLatin1Char('P'));
    // The digit test has to come first, as the rules index digits blindly. A word such as "ISENTO"
    // is therefore refused, while an empty text was accepted above even for an unknown state.
    if ((!produtorSP && !soDigitos(s)) || !(*it)(s))
        return QStringLiteral("Inscrição Estadual inválida para %1: %2.").arg(u, texto(s, ie));
    return {};
}

} // namespace documentos

/*
 * Turns text into barcodes as a row of modules of equal width, where true is a bar and false a
 * space, with the blank margins at both ends included. Each symbology has its own function, which
 * validates the text, looks up a pattern per character or pair and appends its bars and spaces in
 * order. Text that a symbology cannot hold raises ERelatorio. The functions share no changing
 * state and can be called in any order.
 */
#include "platform/reports/CodigoBarras.h"

#include "platform/reports/Relatorio.h"

namespace relatorio {

namespace {

// Bar and space widths of the 107 Code 128 symbols (the last is the stop, 7 widths).
const char *const kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312", "231212", "112232", "122132",
    "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212",
    "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311",
    "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123", "311321",
    "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242", "121142", "121241", "114212",
    "124112", "124211", "411212", "421112", "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113",
    "411311", "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// Blank margin in modules on each side; a scanner needs it to find where the code begins and ends.
// EAN-13 adjusts it on both sides.
const int kZonaLivre = 10;

// Appends one run for each width digit, alternating and starting with a bar: "212" adds two true,
// one false and two true. The text must hold digits only.
void larguras(std::vector<bool> &m, const char *w)
{
    bool barra = true;
    for (const char *c = w; *c; ++c) {
        m.insert(m.end(), size_t(*c - '0'), barra);
        barra = !barra;
    }
}

// Accepts only ASCII 0 to 9, so the callers can subtract '0' from each character. Empty text gives
// false, which also makes the callers reject it.
bool soDigitos(const QString &s)
{
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

// Weights alternate 1 and 3 from the left. For "123456789012" the sum is 92, so the digit is 10 -
// 2 = 8. The outer remainder turns 10 into 0 when the sum is a multiple of ten. Needs at least 12
// digits.
int digitoEAN(const QString &doze)
{
    int soma = 0;
    for (int i = 0; i < 12; ++i)
        soma += (doze[i].unicode() - '0') * (i % 2 ? 3 : 1);
    return (10 - soma % 10) % 10;
}

} // namespace

std::vector<bool> modulosCode128(const QString &texto)
{
    if (texto.isEmpty())
        throw ERelatorio(QStringLiteral("Código de barras vazio."));
    std::vector<int> simbolos;
    // An even number of digits uses set C (start symbol 105), which packs two digits into a symbol
    // and halves the length. Anything else uses set B (start 104), where a symbol's value is its
    // character code minus 32.
    if (soDigitos(texto) && texto.size() % 2 == 0) {
        simbolos.push_back(105);
        for (int i = 0; i < texto.size(); i += 2)
            simbolos.push_back(texto.mid(i, 2).toInt());
    } else {
        simbolos.push_back(104);
        for (const QChar c : texto) {
            if (c.unicode() < 32 || c.unicode() > 127)
                throw ERelatorio(QStringLiteral("Caractere inválido para o Code 128: \"%1\"").arg(texto));
            simbolos.push_back(c.unicode() - 32);
        }
    }
    // The start symbol counts once and each later one is multiplied by its position. "1234" gives
    // 105, 12, 34: 105 + 1*12 + 2*34 = 185, and 185 % 103 = 82 is the check symbol. The stop, 106,
    // is left out of the sum.
    int soma = simbolos.front();
    for (size_t i = 1; i < simbolos.size(); ++i)
        soma += int(i) * simbolos[i];
    simbolos.push_back(soma % 103);
    simbolos.push_back(106);
    std::vector<bool> m(kZonaLivre, false);
    for (int s : simbolos)
        larguras(m, kCode128[s]);
    m.insert(m.end(), kZonaLivre, false);
    return m;
}

// Returns the full 13 digits: 12 get their check digit added, 13 must already carry the right one.
// "123456789012" becomes "1234567890128".
QString textoEAN13(const QString &texto)
{
    const QString t = texto.trimmed();
    if (!soDigitos(t) || (t.size() != 12 && t.size() != 13))
        throw ERelatorio(QStringLiteral("EAN-13 inválido: \"%1\"").arg(texto));
    const int dv = digitoEAN(t.left(12));
    if (t.size() == 13 && t[12].unicode() - '0' != dv)
        throw ERelatorio(QStringLiteral("EAN-13 com dígito verificador errado: \"%1\"").arg(texto));
    return t.left(12) + QChar(u'0' + dv);
}

std::vector<bool> modulosEAN13(const QString &texto)
{
    static const char *const L[] = {"0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"};
    // The first digit has no bars of its own; it is told by which of the six left digits use the L
    // or the G code. With a first digit of 1, the pattern LLGLGG puts G on the third, fifth and
    // sixth.
    static const char *const paridade[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    const QString t = textoEAN13(texto);
    auto digito = [&](int i) { return t[i].unicode() - '0'; };
    // The margins are uneven, 11 modules on the left and 7 on the right; with the 95 of the code
    // itself the row has 113.
    std::vector<bool> m(kZonaLivre + 1, false);
    auto bits = [&m](const QString &b) {
        for (const QChar c : b)
            m.push_back(c == u'1');
    };
    bits(QStringLiteral("101"));
    for (int i = 1; i <= 6; ++i) {
        const QString l = QLatin1String(L[digito(i)]);
        if (paridade[digito(0)][i - 1] == 'L')
            bits(l);
        else {
            // G: the R code (L inverted) read backwards.
            QString g;
            // For digit 0, L is 0001101, inverted 1110010, and read backwards 0100111.
            for (int k = 6; k >= 0; --k)
                g += l[k] == u'1' ? u'0' : u'1';
            bits(g);
        }
    }
    bits(QStringLiteral("01010"));
    for (int i = 7; i <= 12; ++i) {
        QString r;
        for (const QChar c : QLatin1String(L[digito(i)]))
            r += c == u'1' ? u'0' : u'1';
        bits(r);
    }
    bits(QStringLiteral("101"));
    m.insert(m.end(), kZonaLivre - 3, false);
    return m;
}

// Digits go in pairs, the first drawn in the bars and the second in the spaces between them, so an
// odd count cannot be encoded. With wide elements of 3 modules and narrow ones of 1, each pair
// takes 18 modules.
std::vector<bool> modulosI25(const QString &texto)
{
    if (!soDigitos(texto) || texto.size() % 2 != 0)
        throw ERelatorio(QStringLiteral("Intercalado 2 de 5 exige um número par de dígitos: %1").arg(texto));
    static const char *const kPadrao[] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw", "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
    std::vector<bool> m(size_t(kZonaLivre), false);
    larguras(m, "1111");   // start: narrow bar, space, bar, space
    for (int i = 0; i < texto.size(); i += 2) {
        const char *barras = kPadrao[texto.at(i).unicode() - '0'];
        const char *espacos = kPadrao[texto.at(i + 1).unicode() - '0'];
        for (int k = 0; k < 5; ++k) {
            m.insert(m.end(), barras[k] == 'w' ? 3 : 1, true);
            m.insert(m.end(), espacos[k] == 'w' ? 3 : 1, false);
        }
    }
    larguras(m, "311");    // stop: wide bar, space, bar
    m.insert(m.end(), size_t(kZonaLivre), false);
    return m;
}

std::vector<bool> modulosCode39(const QString &texto)
{
    // A character's position here is its index in kPadrao, so both must keep the same order. The
    // asterisk stays last because it is the start and stop mark.
    static const QString kCaracteres = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*");
    // 1 = wide, element order bar, space, bar, ... (five bars, four spaces).
    static const char *const kPadrao[] = {
        "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101", "100100100", "001100100",
        "100001001", "001001001", "101001000", "000011001", "100011000", "001011000", "000001101", "100001100", "001001100", "000011100",
        "100000011", "001000011", "101000010", "000010011", "100010010", "001010010", "000000111", "100000110", "001000110", "000010110",
        "110000001", "011000001", "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010101000",
        "010100010", "010001010", "000101010", "010010100"};
    if (texto.isEmpty())
        throw ERelatorio(QStringLiteral("Código de barras vazio."));
    std::vector<bool> m(size_t(kZonaLivre), false);
    auto simbolo = [&m](int indice) {
        const char *p = kPadrao[indice];
        // Even positions are bars and odd ones spaces, so a symbol begins and ends with a bar.
        for (int k = 0; k < 9; ++k)
            m.insert(m.end(), p[k] == '1' ? 3 : 1, k % 2 == 0);
    };
    const int asterisco = int(kCaracteres.size()) - 1;
    simbolo(asterisco);
    for (const QChar c : texto) {
        const int i = int(kCaracteres.indexOf(c));
        // An asterisk inside the text would read as the end of the code. Lower-case letters are
        // not in the set and are refused too.
        if (i < 0 || i == asterisco)
            throw ERelatorio(QStringLiteral("Caractere \"%1\" não cabe no Code 39: %2").arg(c).arg(texto));
        // A narrow space separates symbols; without it the last bar of one would merge with the
        // first bar of the next.
        m.push_back(false);
        simbolo(i);
    }
    m.push_back(false);
    simbolo(asterisco);
    m.insert(m.end(), size_t(kZonaLivre), false);
    return m;
}

// Picks EAN-13 only for 13 digits with a correct check digit, so that choice cannot fail in
// textoEAN13. With a wrong digit, or with only 12, the code goes to Code 39, which prints it as it
// stands.
QString simbologiaEtiqueta(const QString &codigo)
{
    const QString c = codigo.trimmed();
    if (c.size() == 13 && soDigitos(c) && digitoEAN(c.left(12)) == c.at(12).unicode() - '0')
        return QStringLiteral("ean13");
    return QStringLiteral("code39");
}

} // namespace relatorio

/*
 * Compiles XSD files into an in-memory model and checks XML against it, either by walking a
 * libxml2 tree or from a writer's stream of open, text and close events. A builder loads the
 * schema files and links types, particles and elements by raw pointers into the model's deques,
 * then numbers names and namespaces so that matching compares integers. A checker reads that
 * finished model and reports through two exceptions, which the outer functions turn into result
 * values. Schema constructs the model cannot express are mostly flagged on the node that uses
 * them; meeting such a node during a check marks the whole schema unsupported for later checks.
 * Scratch buffers and caches belong to the thread, so a check must finish before another begins on
 * the same thread.
 */
#include "ValidadorCompilado.h"

// Must stand before pcre2.h: it makes the plain pcre2_ names mean the 8-bit library, which takes
// patterns and values as UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlschemastypes.h>
#include <link.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dfe {

namespace vc {

// Schema nodes are recognised by this URI whatever prefix a file uses, and the built-in types are
// looked up under it as "URI|name".
constexpr const char *kXsd = "http://www.w3.org/2001/XMLSchema";

// Thrown while reading the schema or checking a document: the model cannot answer.
struct NaoSuportado {};
// Thrown while checking: the document does not pass (libxml2 then says why, or lets it through).
struct Reprova {};

// What the built-in type at the root of a simple type checks by itself.
enum class Base : unsigned char {
    Texto,     // string, normalizedString, token: any characters
    Id,        // ID: an NCName, unique among the document's ID attributes
    Uri,       // anyURI: checked by libxml2's type library, compared as text
    Base64,    // base64Binary: checked by libxml2's type library; lengths in octets
    Inteiro,   // integer and its restrictions: checked by libxml2, bounds compared as numbers
    Outro,     // decimal, dates...: checked by libxml2's type library
};

// The order of the enumerators counts: it goes from the loosest to the strictest, and tipoSimples
// compares them with < to refuse a restriction that would loosen its base.
enum class Espaco : unsigned char { Preserva, Substitui, Colapsa };

// A pattern, compiled by PCRE2; the shapes the fiscal packages use most are also matched by hand
// (the same language, without PCRE2's call).
struct Padrao {
    // Owned by SchemaCompilado::codigos; the copies of a Padrao share the pointer and none of them
    // frees it. Null means there is no pattern.
    pcre2_code *codigo = nullptr;
    // Whether PCRE2 produced machine code for the pattern; casaPadrao falls back to the
    // interpreter when it did not.
    bool jit = false;
    enum class Forma : unsigned char {
        Pcre,      // only PCRE2
        Digitos,   // [0-9]{min,max}
        Decimal,   // 0|0\.[0-9]{f}|[1-9]{1}[0-9]{0,i}(\.[0-9]{f})?  (f: casas or casas,maxCasas)
        Texto,     // [!-\u00FF]{1}[ -\u00FF]{0,}[!-\u00FF]{1}|[!-\u00FF]{1}
        Ramos,     // alternatives of runs of ASCII sets: SEM GTIN|[0-9]{8}, [1,2,3]{1}[0-9]{3}, ISENTO|\d{2,14}
    } forma = Forma::Pcre;
    // Ramos: each alternative a sequence of runs (a set of ASCII characters, min to max of them)
    // that a greedy match decides (see ramosDe).
    struct Corrida {
        // One bit per ASCII code: character x is bit x & 63 of word x >> 6. '0' (48) is bit 48 of
        // the first word, 'A' (65) is bit 1 of the second.
        std::uint64_t conjunto[2];
        int min, max;   // max -1: unbounded
    };
    // Filled when forma is Ramos; reconheceForma empties it again when the attempt to read the
    // pattern this way fails.
    std::vector<std::vector<Corrida>> ramos;
    int min = 0, max = 0;            // Digitos: the count of digits (max -1: unbounded)
    int inteiros = 0;                // Decimal: digits after the first of the integer part, at most
    int casas = 0, maxCasas = 0;     // Decimal: digits after the point
};

// An XSD pattern made of alternatives of runs of ASCII characters, without groups or wildcards:
// literals, escaped metacharacters, \d (0-9, as the translation for PCRE2 reads it), classes of
// characters and ranges, each with {n}, {n,m}, {n,}, ?, * or +. A run that may take a varying
// count is followed by a run of at least one character from a set apart from its own (or by none),
// so that taking all it can is the only match: false for anything else (PCRE2 matches it).
bool ramosDe(const std::string &xsd, std::vector<std::vector<Padrao::Corrida>> &ramos)
{
    using Corrida = Padrao::Corrida;
    // One empty alternative stands ready, so ramos.back() is valid from the first run on. An empty
    // pattern keeps it as it is, and that alternative takes the empty value and nothing else.
    ramos.assign(1, {});
    auto poe = [](Corrida &c, unsigned char x) { c.conjunto[x >> 6] |= std::uint64_t(1) << (x & 63); };
    // Printable ASCII, space included. Other bytes make the function give up, since a run's set
    // has room for 128 codes and no notion of UTF-8.
    auto plano = [](unsigned char x) { return x >= 0x20 && x < 0x7F; };
    size_t i = 0;
    const size_t n = xsd.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(xsd[i]);
        // A '|' at the very end leaves an empty alternative behind, which rightly takes the empty
        // value.
        if (c == '|') {
            ramos.emplace_back();
            ++i;
            continue;
        }
        // Without a quantifier the run is exactly one character of its set.
        Corrida r{{0, 0}, 1, 1};
        if (c == '\\') {
            if (i + 1 >= n)
                return false;
            const auto e = static_cast<unsigned char>(xsd[i + 1]);
            if (e == 'd') {
                // \d becomes the ten ASCII digits, in step with Tradutor, so that both ways of
                // matching accept the same language.
                for (unsigned char d = '0'; d <= '9'; ++d)
                    poe(r, d);
            } else if (std::strchr(".-\\|()[]{}?*+^$", e) && e) {
                // strchr also finds the terminating zero when asked for a zero byte; the `&& e` in
                // the condition keeps that byte out.
                poe(r, e);
            } else {
                // Other escapes, such as \w or \p{L}, name sets that reach beyond ASCII and are
                // left to PCRE2.
                return false;
            }
            i += 2;
        } else if (c == '[') {
            size_t j = i + 1;
            // A negated class takes characters outside ASCII, which the two words of a set cannot
            // hold.
            if (j < n && xsd[j] == '^')
                return false;
            bool algum = false;
            while (j < n && xsd[j] != ']') {
                // A dash is refused as a member here because its meaning depends on its place in
                // the class; Tradutor sorts those cases out.
                const auto a = static_cast<unsigned char>(xsd[j]);
                if (!plano(a) || a == '\\' || a == '[' || a == '-')
                    return false;
                // A range such as "0-9" takes three characters of the text. "a-]" is kept out by
                // the last test and refused in the other branch.
                if (j + 2 < n && xsd[j + 1] == '-' && xsd[j + 2] != ']') {
                    const auto b = static_cast<unsigned char>(xsd[j + 2]);
                    if (!plano(b) || b == '\\' || b == '[' || b == '-' || b < a)
                        return false;
                    // "[0-9]" sets bits 48 to 57 of the first word.
                    for (unsigned x = a; x <= b; ++x)
                        poe(r, static_cast<unsigned char>(x));
                    j += 3;
                } else {
                    // A dash after a single member that did not form a range is refused too.
                    if (j + 1 < n && xsd[j + 1] == '-')
                        return false;
                    poe(r, a);
                    ++j;
                }
                algum = true;
            }
            // The class must be closed and hold at least one member.
            if (j >= n || !algum)
                return false;
            i = j + 1;
        } else if (plano(c) && !std::strchr(".\\|()[]{}?*+^$-", c)) {
            // A bare literal. A bare '^', '$' or '-' does not get here: those are plain characters
            // in XSD but are left to PCRE2's translation.
            poe(r, c);
            ++i;
        } else {
            return false;
        }
        // the quantifier
        if (i < n && (xsd[i] == '?' || xsd[i] == '*' || xsd[i] == '+')) {
            // '?' gives 0 to 1, '*' 0 to unbounded, '+' 1 to unbounded.
            r.min = xsd[i] == '+' ? 1 : 0;
            r.max = xsd[i] == '?' ? 1 : -1;
            ++i;
        } else if (i < n && xsd[i] == '{') {
            size_t j = i + 1;
            // Reads one to four digits at j and moves j past them; a fifth digit or none at all is
            // a failure, which also keeps the sum far from overflow. "{8}" gives 8 and 8, "{2,14}"
            // gives 2 and 14, "{3,}" gives 3 and -1.
            auto numero = [&](int &v) {
                const size_t inicio = j;
                v = 0;
                while (j < n && j - inicio < 4 && xsd[j] >= '0' && xsd[j] <= '9')
                    v = v * 10 + (xsd[j++] - '0');
                return j > inicio && !(j < n && xsd[j] >= '0' && xsd[j] <= '9');
            };
            if (!numero(r.min))
                return false;
            r.max = r.min;
            if (j < n && xsd[j] == ',') {
                ++j;
                if (j < n && xsd[j] == '}')
                    r.max = -1;
                else if (!numero(r.max) || r.max < r.min)
                    return false;
            }
            // Anything but a closing brace after the counts, a blank for instance, hands the
            // pattern to PCRE2.
            if (j >= n || xsd[j] != '}')
                return false;
            i = j + 1;
        }
        ramos.back().push_back(r);
    }
    // casaRamos does not go back, so the greedy choice must be the right one. "[0-9]{1,3}[0-9]" is
    // refused here: on "12" the first run would take both digits and leave none for the second,
    // though the pattern accepts the value.
    for (const std::vector<Corrida> &ramo : ramos)
        for (size_t k = 0; k + 1 < ramo.size(); ++k) {
            const Corrida &a = ramo[k], &b = ramo[k + 1];
            // A run of fixed count has no choice to make, so what follows it does not matter. The
            // last run of an alternative has no follower and needs no test either.
            if (a.min == a.max)
                continue;
            // The follower must take at least one character, and the two sets must share no bit in
            // either word.
            if (b.min < 1 || (a.conjunto[0] & b.conjunto[0]) || (a.conjunto[1] & b.conjunto[1]))
                return false;
        }
    return true;
}

// The value against the alternatives of runs: each run takes all it can of its set.
bool casaRamos(const std::vector<std::vector<Padrao::Corrida>> &ramos, std::string_view v)
{
    // The alternatives are tried in order, each from the first byte. For ISENTO|\d{2,14} and
    // "12345" the run for 'I' takes nothing and fails its minimum, then the digit run takes all
    // five and ends at the value's end.
    for (const std::vector<Padrao::Corrida> &ramo : ramos) {
        size_t pos = 0;
        bool ok = true;
        for (const Padrao::Corrida &r : ramo) {
            int k = 0;
            while (pos < v.size() && (r.max < 0 || k < r.max)) {
                const auto c = static_cast<unsigned char>(v[pos]);
                // The test for 0x80 comes first because a larger byte would index past the two
                // words of the set.
                if (c >= 0x80 || !((r.conjunto[c >> 6] >> (c & 63)) & 1))
                    break;
                ++pos;
                ++k;
            }
            // Too few characters for this run: the alternative is lost, as giving characters back
            // cannot help (see ramosDe).
            if (k < r.min) {
                ok = false;
                break;
            }
        }
        // Having matched a prefix is not enough; the alternative must use up the whole value,
        // otherwise the next one is tried.
        if (ok && pos == v.size())
            return true;
    }
    return false;
}

// The hand-matched shape of an XSD pattern, when it has one of them.
void reconheceForma(const std::string &xsd, Padrao &pd)
{
    // The group after the lower count says which form it was: unmatched for {n}, matched with an
    // empty inner group for {n,}, and with digits for {n,m}. The expressions are static, so they
    // are built once.
    static const std::regex digitos(R"(\[0-9\]\{(\d{1,4})(,(\d{0,4}))?\})");
    // \1 demands the same count of fraction digits in both places and \3 the same integer count in
    // the optional middle alternative. A pattern whose alternatives differ is thus not taken for
    // this shape.
    static const std::regex decimal(
        R"(0\|0\\\.\[0-9\]\{(\d{1,2}(,\d{1,2})?)\}\|\[1-9\]\{1\}\[0-9\]\{0,(\d{1,2})\}(\|\[1-9\]\{1\}\[0-9\]\{0,\3\})?\(\\\.\[0-9\]\{\1\}\)\?)");
    std::smatch m;
    // The whole pattern must have the shape; one that merely contains it goes on to the next
    // tests.
    if (std::regex_match(xsd, m, digitos)) {
        pd.forma = Padrao::Forma::Digitos;
        pd.min = std::stoi(m[1]);
        // "[0-9]{14}" gives 14 for both, "[0-9]{1,60}" gives 60 here, "[0-9]{3,}" gives -1.
        pd.max = !m[2].matched ? pd.min : m[3].length() ? std::stoi(m[3]) : -1;
        // Bounds in reverse order are not a shape to match by hand; the pattern stays with PCRE2.
        if (pd.max >= 0 && pd.max < pd.min)
            pd.forma = Padrao::Forma::Pcre;
    } else if (std::regex_match(xsd, m, decimal)) {
        pd.forma = Padrao::Forma::Decimal;
        const std::string f = m[1];
        const size_t virgula = f.find(',');
        // "2" gives 2 and 2, "2,4" gives 2 and 4; with no comma find returns npos and substr takes
        // the whole text.
        pd.casas = std::stoi(f.substr(0, virgula));
        pd.maxCasas = virgula == std::string::npos ? pd.casas : std::stoi(f.substr(virgula + 1));
        pd.inteiros = std::stoi(m[3]);
        if (pd.maxCasas < pd.casas)
            pd.forma = Padrao::Forma::Pcre;
    } else if (xsd == "[!-\xC3\xBF]{1}[ -\xC3\xBF]{0,}[!-\xC3\xBF]{1}|[!-\xC3\xBF]{1}") {
        // The comparison is byte for byte with the pattern's UTF-8 text, in which U+00FF is the
        // two bytes C3 BF; the same language written another way is not recognised.
        pd.forma = Padrao::Forma::Texto;
    } else if (ramosDe(xsd, pd.ramos)) {
        pd.forma = Padrao::Forma::Ramos;
    } else {
        // ramosDe may have stored some alternatives before it gave up; they are dropped so that
        // the cached pattern does not carry them around.
        pd.ramos.clear();
    }
}

// The value against a hand-matched shape.
bool casaForma(const Padrao &pd, std::string_view v)
{
    // Works on bytes without allocating. The shape Pcre has no hand matcher and yields false, so a
    // caller must look at pd.forma first, as casaPadrao and valorDe do.
    auto digito = [](char c) { return c >= '0' && c <= '9'; };
    switch (pd.forma) {
    case Padrao::Forma::Digitos:
        // Since all bytes must be digits, the size in bytes is the count of digits.
        return v.size() >= size_t(pd.min) && (pd.max < 0 || v.size() <= size_t(pd.max)) && std::all_of(v.begin(), v.end(), digito);
    case Padrao::Forma::Decimal: {
        // digits, then a point and digits or nothing, in one pass: "0" alone, or a fraction after a
        // lone 0, or an integer part without leading zeros of up to 1 + inteiros digits
        const size_t n = v.size();
        // With 2 fraction digits and inteiros 12: "0.50" has one integer digit, a zero, and
        // passes; "100.00" has three, at most 13, and passes; "01.00" has two with a leading zero
        // and fails.
        size_t i = 0;
        while (i < n && digito(v[i]))
            ++i;
        const size_t inteira = i;
        if (inteira == 0)
            return false;
        if (i < n) {
            if (v[i] != '.')
                return false;
            // The digits after the point; "12." gives 0 and fails where at least one digit is
            // asked for.
            const size_t fracao = n - i - 1;
            for (++i; i < n; ++i)
                if (!digito(v[i]))
                    return false;
            if (fracao < size_t(pd.casas) || fracao > size_t(pd.maxCasas))
                return false;
        }
        // A lone zero passes whether or not a fraction followed it, as the fraction has been
        // checked above.
        if (inteira == 1 && v[0] == '0')
            return true;
        // The first digit is counted apart in the pattern: [1-9]{1}[0-9]{0,12} takes up to 13
        // digits, hence the + 1.
        return v[0] != '0' && inteira <= size_t(pd.inteiros) + 1;
    }
    case Padrao::Forma::Texto: {
        // characters from U+0020 to U+00FF (in UTF-8, ASCII from 0x20 or C2/C3 and a follower),
        // neither the first nor the last a blank
        if (v.empty() || v.front() == ' ' || v.back() == ' ')
            return false;
        // The blanks at both ends are settled already, so the loop has to look just at the range
        // of the characters.
        for (size_t i = 0; i < v.size(); ++i) {
            const auto c = static_cast<unsigned char>(v[i]);
            if (c < 0x80) {
                if (c < 0x20)
                    return false;
                continue;
            }
            // C2 and C3 are the lead bytes of U+0080 to U+00FF. Any other byte from 0x80 up, or a
            // lead byte without its follower, falls outside the pattern's range.
            if ((c != 0xC2 && c != 0xC3) || i + 1 >= v.size() || (static_cast<unsigned char>(v[i + 1]) & 0xC0) != 0x80)
                return false;
            // Steps over the follower, which has been checked together with its lead byte.
            ++i;
        }
        return true;
    }
    case Padrao::Forma::Ramos:
        return casaRamos(pd.ramos, v);
    case Padrao::Forma::Pcre:
        // Reached for a pattern without a hand-matched shape; it ends in the false below.
        break;
    }
    return false;
}

// The facets of one restriction step. The patterns of a step are alternatives; each step holds.
struct Passo {
    // Kept apart from `enums` so that a step without enumeration differs from one whose value list
    // rules everything out.
    bool temEnum = false;
    std::vector<std::string> enums;   // sorted, whitespace-normalised
    // One match among them is enough for the step.
    std::vector<Padrao> padroes;
    // -1 stands for a facet the step does not give. For base64 the count is in octets, otherwise
    // in characters.
    long long comprimento = -1, minComprimento = -1, maxComprimento = -1;
    // Flags rather than a reserved number, since any long long may be a real bound.
    bool temMin = false, temMax = false;
    long long minIncl = 0, maxIncl = 0;
};

// What a value's check reads first lies in the type's first 64 bytes, a cache line of its own.
struct alignas(64) TipoSimples {
    // What the type inherits from the built-in at its root; a restriction copies it from its base
    // unchanged.
    Base base = Base::Texto;
    Espaco espaco = Espaco::Preserva;
    // Set when the type uses something the model lacks; valor then throws NaoSuportado instead of
    // giving a verdict.
    bool naoSuportado = false;
    // The steps' bounds joined (all of them hold), and the usual case of one enumerating step
    // and one pattern at hand, without going through the steps.
    bool rapido = true;
    // These and the bounds below are worked out by juntaPassos from `passos` and have to be
    // recomputed whenever that list changes.
    bool temMin = false, temMax = false;
    bool enumsCurtos = false;   // every value of `enums` of up to 7 bytes: `curtos` holds them
    // -1 means no bound on that side.
    long long minComprimento = -1, maxComprimento = -1;
    // Points into this object's own `passos`. A plain copy of the type would still point into the
    // original's steps until juntaPassos runs on the copy, which tipoSimples takes care of.
    const std::vector<std::string> *enums = nullptr;
    // A copy of the pattern when one step has patterns. Its codigo is null when no step has one or
    // when several do; in the latter case the steps themselves are consulted.
    Padrao padrao;
    long long minIncl = 0, maxIncl = 0;
    // libxml2's built-in type, passed on to restrictions with the copy of the base. Null for the
    // text types and for ID, which are checked without it.
    xmlSchemaTypePtr predefinido = nullptr;
    // From the type nearest the built-in down to the most derived one; a value has to satisfy all
    // of them.
    std::vector<Passo> passos;
    std::vector<std::uint64_t> curtos;   // sorted, side by side
};

// A text of up to 7 bytes as one number, its bytes and its length: two texts are equal when their
// numbers are. False for a longer text.
bool empacota(std::string_view v, std::uint64_t &x)
{
    // Seven bytes is the limit because the eighth holds the length.
    if (v.size() > 7)
        return false;
    // "01" packs to 0x0200000000003130: length 2 on top, '0' (0x30) lowest, '1' (0x31) above it.
    // The length tells apart texts that differ by zero bytes at the end.
    x = std::uint64_t(v.size()) << 56;   // the length in the top byte, the bytes below it
    for (std::size_t i = 0; i < v.size(); ++i)
        x |= std::uint64_t(static_cast<unsigned char>(v[i])) << (8 * i);
    return true;
}

// Folds the restriction steps into the summary fields of the type. It must run after the last
// change to `passos`, since `enums` is a pointer into that vector's elements and the remaining
// summaries are copies of what they hold.
void juntaPassos(TipoSimples &t)
{
    // Starts from no bounds at all, as the type may carry the summary copied from its base.
    t.minComprimento = t.maxComprimento = -1;
    t.temMin = t.temMax = false;
    int comEnum = 0, comPadrao = 0;
    const Passo *pe = nullptr, *pp = nullptr;
    // The smaller of two upper bounds, where a negative `a` means none so far: steps with
    // maxLength 60 and then 20 leave 20.
    auto minimo = [](long long &a, long long b) { a = a < 0 ? b : std::min(a, b); };
    for (const Passo &p : t.passos) {
        // A fixed length is both a lower and an upper bound.
        if (p.comprimento >= 0) {
            t.minComprimento = std::max(t.minComprimento, p.comprimento);
            minimo(t.maxComprimento, p.comprimento);
        }
        if (p.minComprimento >= 0)
            t.minComprimento = std::max(t.minComprimento, p.minComprimento);
        if (p.maxComprimento >= 0)
            minimo(t.maxComprimento, p.maxComprimento);
        // The flag decides whether minIncl holds a real bound yet; the first one is taken as it
        // is, later ones can raise it but not lower it.
        if (p.temMin) {
            t.minIncl = t.temMin ? std::max(t.minIncl, p.minIncl) : p.minIncl;
            t.temMin = true;
        }
        // The mirror of the lower bound: later steps can just lower it.
        if (p.temMax) {
            t.maxIncl = t.temMax ? std::min(t.maxIncl, p.maxIncl) : p.maxIncl;
            t.temMax = true;
        }
        // The last step with an enumeration is remembered; the pointer is used below when there
        // was a single one.
        if (p.temEnum) {
            ++comEnum;
            pe = &p;
        }
        if (!p.padroes.empty()) {
            ++comPadrao;
            pp = &p;
        }
    }
    // Two enumerating steps, two steps with patterns, or one step with alternative patterns need
    // the loop over the steps in valorDe, because a single list and a single pattern cannot
    // express them.
    t.rapido = comEnum <= 1 && (comPadrao == 0 || (comPadrao == 1 && pp->padroes.size() == 1));
    t.enums = comEnum == 1 ? &pe->enums : nullptr;
    t.curtos.clear();
    t.enumsCurtos = t.enums != nullptr;
    // Stops at the first value that does not fit in seven bytes, which turns enumsCurtos off for
    // the whole list.
    for (std::size_t i = 0; t.enumsCurtos && i < t.enums->size(); ++i) {
        std::uint64_t x = 0;
        t.enumsCurtos = empacota((*t.enums)[i], x);
        t.curtos.push_back(x);
    }
    // The packed numbers need a sort of their own, since their order is not that of the texts: "2"
    // packs below "10" because it is shorter, while as text "10" comes first.
    if (t.enumsCurtos)
        std::sort(t.curtos.begin(), t.curtos.end());
    else
        t.curtos.clear();
    // With no step or several steps having patterns an empty Padrao is stored, whose null codigo
    // makes valorDe skip it.
    t.padrao = comPadrao == 1 ? pp->padroes.front() : Padrao{};
}

struct Elemento;

// What the check by events reads of a particle lies in its first 64 bytes, a cache line of its own.
struct alignas(64) Particula {
    // Desconhecida marks a particle the builder could not model; a match that reaches it throws
    // NaoSuportado.
    enum Tipo : unsigned char { Elem, Seq, Esc, Qualquer, Desconhecida } tipo = Desconhecida;
    // Whether the particle can be satisfied by no element at all: its minimum is 0 or its content
    // can be empty.
    bool anulavel = false;
    int min = 1, max = 1;   // max -1: unbounded
    // Copied from the element once the names are numbered at the end of constroi; it stays -1 for
    // groups and wildcards.
    int idNome = -1;   // the element's, at hand
    int nsId = -1;
    // Set for the kind Elem and null for the others; the element lives in the model's deque.
    const Elemento *elemento = nullptr;
    // Starts with all bits on, which rules nothing out, until constroi has worked out the real
    // set.
    std::uint64_t primeiros = ~std::uint64_t(0);   // as Resumo::primeiros, of this particle
    // What the check looks at in each child first, side by side (the children lie apart).
    struct Resumo {
        // A copy of the child's idNome, so that looking through the children does not touch their
        // own memory.
        int idNome;
        int nsId;
        Tipo tipo;
        bool anulavel;
        bool nunca;   // max 0
        // The names that may begin a round of the child, by their number's last 6 bits (all of
        // them for a wildcard or what the model lacks): a name outside cannot begin one.
        std::uint64_t primeiros;
    };
    // What it takes when a child is the one (beside the summaries, which are looked through).
    struct Detalhe {
        const Particula *particula;   // the child
        const Elemento *elemento;     // its element
        // An element of simple type without a fixed value: its type (the check of its text needs
        // nothing else of it).
        const TipoSimples *folha;
        int min, max;                 // the child's
    };
    // resumos, detalhes and filhos run in parallel: entry i of each speaks of the same child, in
    // schema order.
    std::vector<Resumo> resumos;
    std::vector<Detalhe> detalhes;
    // The particles are owned by SchemaCompilado::particulas; recursion in a schema goes through
    // element declarations and their types.
    std::vector<const Particula *> filhos;
    // wildcard
    enum Ns : unsigned char { Todos, Outros, Lista } ns = Todos;
    // For Lista: the namespaces named by the wildcard, where an empty string stands for elements
    // without a namespace.
    std::vector<std::string> nss;
    // The target namespace of the file that holds the wildcard, which the form Outros excludes.
    std::string tns;
    // When both this and `estrito` are false the wildcard is lax: a declared element is checked
    // and an undeclared one is let in.
    bool pula = true;   // processContents="skip"
    bool estrito = false;   // processContents="strict" (the default)
};

struct Atributo {
    // ns is empty for an unqualified attribute, the sole kind the check by events can find.
    std::string ns, nome;
    const TipoSimples *tipo = nullptr;
    // A prohibited attribute stays in the list, and a check that finds it in the document refuses
    // it as it would an undeclared one.
    bool obrigatorio = false, proibido = false, temFixo = false;
    // Normalised with the type's whitespace rule when built, so a check normalises just the
    // document's side.
    std::string fixo;
};

struct TipoComplexo {
    bool misto = false;
    // When set, the element holds text of this type and no child elements; `conteudo` is then not
    // consulted.
    const TipoSimples *simples = nullptr;   // simpleContent
    // Shared with the types that extend this one.
    const Particula *conteudo = nullptr;    // null: empty (or simple content)
    std::vector<Atributo> atributos;
    // How many attributes are required. A check counts the required ones it meets and compares the
    // totals, which works because an element cannot carry the same attribute twice.
    int obrigatorios = 0;
    bool naoSuportado = false;
};

// A uniqueness rule on one unqualified attribute of the elements below the one that declares it.
struct Unico {
    bool descendentes = false;   // ".//*" rather than "./*"
    // Stored without the leading '@' of the schema's xpath.
    std::string atributo;        // "@nItem"
};

struct Elemento {
    // what the check reads first, together
    bool naoSuportado = false;
    // Says whether `fixo` applies, because an empty fixed value is a legal one.
    bool temFixo = false;
    int nsId = -1;           // position of ns among the model's namespaces
    int idNome = -1;         // the name's number among the model's element names
    // A supported declaration has this or `complexo`; the checks look at this one first.
    const TipoSimples *simples = nullptr;
    const TipoComplexo *complexo = nullptr;
    // Rules that start at this element: each occurrence of it in a document gets a fresh set of
    // seen values.
    std::vector<Unico> unicos;
    std::string ns, nome;
    std::string fixo;
};

std::string_view texto(const xmlChar *s)
{
    // A null pointer gives an empty view. The view borrows libxml2's memory and must not outlive
    // the node.
    return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
}

std::string_view nsDe(const xmlNode *n)
{
    // No namespace and an empty one both come out as an empty view.
    return n->ns ? texto(n->ns->href) : std::string_view();
}

inline bool ehBranco(char c)
{
    // The four XML blanks and no others; isspace would take more and depends on the locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value as XSD's whiteSpace facet leaves it; copies only when something changes.
std::string_view normaliza(std::string_view v, Espaco e, std::string &buf)
{
    // The result views either `v` or `buf`, so it is good until the next call with the same
    // buffer, and `v` must not itself point into `buf`.
    if (e == Espaco::Preserva)
        return v;
    if (e == Espaco::Substitui) {
        // Looks for something to change first, so that the usual value costs no copy.
        if (std::none_of(v.begin(), v.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }))
            return v;
        buf.assign(v);
        for (char &c : buf)
            if (ehBranco(c))
                c = ' ';
        return buf;
    }
    // Nothing to change: no blank but single spaces between other characters. Printable
    // characters but the space are passed over without a second look.
    bool limpo = !v.empty() ? !ehBranco(v.front()) && !ehBranco(v.back()) : true;
    // Walks the value just to find out whether collapsing would alter it.
    for (size_t i = 0; limpo && i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (c > ' ')
            continue;
        // A space counts against the value when another space follows; a tab or line break always
        // does. Other control characters are left for the later checks.
        if (c == ' ' ? i + 1 < v.size() && v[i + 1] == ' ' : ehBranco(char(c)))
            limpo = false;
    }
    if (limpo)
        return v;
    // A run of blanks is remembered as a flag and written as one space before the next character.
    // " a  b " becomes "a b": the leading run finds buf empty, and the trailing one has no
    // character after it.
    buf.clear();
    bool espaco = false;
    for (char c : v) {
        if (ehBranco(c)) {
            espaco = !buf.empty();
            continue;
        }
        if (espaco)
            buf += ' ';
        espaco = false;
        buf += c;
    }
    return buf;
}

// ---------------------------------------------------------------------------------------------
// XSD regular expressions in PCRE2's words. XSD's meaning is kept: the whole value must match,
// ^ and $ are plain characters, '.' is anything but \n and \r, \s is the four XML blanks. Where
// the two libraries' character tables could disagree the translation takes the narrower side
// (\d is 0-9, \i and \c the ASCII and Latin-1 name characters); \I and \C are not supported.

class Tradutor {
public:
    // Keeps a view, so the pattern's text has to outlive the translator.
    explicit Tradutor(std::string_view s) : s_(s) {}

    // Works by recursive descent: regExp reads alternatives, ramo one alternative, atomo one
    // piece, and atomo calls regExp again for a group. They share the read position i_ and append
    // to out_.
    std::string traduz()
    {
        regExp();
        // regExp stops at a ')' it did not open, so text left over means unbalanced parentheses.
        if (i_ != s_.size())
            throw NaoSuportado{};
        // The group makes \z apply to all alternatives: without it a|b\z would accept "ax" by its
        // first letter. \z is used because $ would also match before a final line break. The start
        // is tied down by PCRE2_ANCHORED in compila.
        return "(?:" + out_ + ")\\z";
    }

private:
    struct Item {
        // Char is a single code point that may open or close a range; Classe can go inside
        // brackets; Atomo is a complete expression that cannot.
        enum { Char, Classe, Atomo } tipo;
        char32_t cp = 0;
        std::string texto;   // Classe: class members; Atomo: a one-character expression
    };

    bool fim() const { return i_ >= s_.size(); }
    // May be called just when fim() is false.
    char atual() const { return s_[i_]; }

    // Reads one UTF-8 character and moves past it. C3 BF: the lead byte announces one follower and
    // gives 3, then 3 << 6 | 0x3F is 0xFF.
    char32_t cp()
    {
        const auto c = static_cast<unsigned char>(s_[i_]);
        int k = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        // A stray follower byte, or a character cut off by the end of the pattern, makes the
        // pattern unsupported.
        if (k < 0 || i_ + k >= s_.size())
            throw NaoSuportado{};
        char32_t r = k == 0 ? c : k == 1 ? (c & 0x1F) : k == 2 ? (c & 0x0F) : (c & 0x07);
        for (int j = 1; j <= k; ++j)
            r = (r << 6) | (static_cast<unsigned char>(s_[i_ + j]) & 0x3F);
        i_ += k + 1;
        return r;
    }

    static std::string hex(char32_t c)
    {
        char b[16];
        // The longest output, \x{ with eight hex digits and the brace, is 12 characters and fits
        // the buffer with its end mark.
        snprintf(b, sizeof b, "\\x{%X}", unsigned(c));
        return b;
    }

    // A character outside brackets: metacharacters get a backslash, and blanks, controls and all
    // beyond ASCII are written in hex, so the output is plain ASCII. The `&& c` is there because
    // strchr finds the end mark for a zero.
    static std::string literal(char32_t c)
    {
        if (c < 0x80 && std::strchr("\\^$.|?*+()[]{}", char(c)) && c)
            return std::string("\\") + char(c);
        if (c < 0x21 || c >= 0x7F)
            return hex(c);
        return std::string(1, char(c));
    }

    // A character inside brackets, where other characters are special than outside: ']', '^', '-',
    // '[' and the backslash.
    static std::string membro(char32_t c)
    {
        if (c < 0x80 && std::strchr("\\]^-[", char(c)) && c)
            return std::string("\\") + char(c);
        if (c < 0x21 || c >= 0x7F)
            return hex(c);
        return std::string(1, char(c));
    }

    void regExp()
    {
        // Alternatives may be empty in XSD; ramo then writes nothing and the bar alone goes out.
        ramo();
        while (!fim() && atual() == '|') {
            out_ += '|';
            ++i_;
            ramo();
        }
    }

    void ramo()
    {
        // Leaves '|' and ')' unread, for regExp and for the group in atomo to deal with.
        while (!fim() && atual() != '|' && atual() != ')') {
            atomo();
            quantificador();
        }
    }

    void quantificador()
    {
        if (fim())
            return;
        const char c = atual();
        // The same three signs mean the same in PCRE2 and go over as they are.
        if (c == '?' || c == '*' || c == '+') {
            out_ += c;
            ++i_;
            return;
        }
        // No quantifier: the piece stands once.
        if (c != '{')
            return;
        ++i_;
        auto numero = [&] {
            std::string n;
            while (!fim() && atual() >= '0' && atual() <= '9')
                n += s_[i_++];
            return n;
        };
        std::string a = numero(), b;
        bool virgula = false;
        if (!fim() && atual() == ',') {
            virgula = true;
            ++i_;
            b = numero();
        }
        // The lower count is compulsory ("{,5}" is refused), and four digits at most keep
        // std::stoi and PCRE2's own limit on repeats out of danger.
        if (a.empty() || fim() || atual() != '}' || a.size() > 4 || b.size() > 4)
            throw NaoSuportado{};
        ++i_;
        if (!b.empty() && std::stoi(b) < std::stoi(a))
            throw NaoSuportado{};
        // "{2,}" is written back with its comma and no upper count, "{2}" without the comma.
        out_ += '{' + a + (virgula ? "," + b : std::string()) + '}';
    }

    void atomo()
    {
        const char c = atual();
        switch (c) {
        case '(':
            ++i_;
            // Groups must not capture: casaPadrao counts on a positive result, and with room for
            // one pair of offsets PCRE2 answers 0 when a match has filled more.
            out_ += "(?:";
            regExp();
            if (fim() || atual() != ')')
                throw NaoSuportado{};
            ++i_;
            out_ += ')';
            return;
        case '[':
            out_ += classe();
            return;
        case '.':
            ++i_;
            out_ += "[^\\n\\r]";
            return;
        case '\\': {
            const Item it = escape();
            // The members of a Classe get their brackets here; an Atomo brings its own.
            out_ += it.tipo == Item::Char ? literal(it.cp) : it.tipo == Item::Classe ? "[" + it.texto + "]" : it.texto;
            return;
        }
        // A quantifier with nothing to repeat ends here, as does the second sign of "a+?", which
        // PCRE2 would take for a lazy quantifier.
        case ')': case ']': case '{': case '}': case '?': case '*': case '+':
            throw NaoSuportado{};
        default:
            // Here '^' and '$' end up as escaped plain characters.
            out_ += literal(cp());
        }
    }

    Item escape()
    {
        // Steps over the backslash; on return i_ stands after the whole escape.
        ++i_;
        if (fim())
            throw NaoSuportado{};
        const char c = s_[i_++];
        switch (c) {
        case 'n': return {Item::Char, U'\n', {}};
        case 'r': return {Item::Char, U'\r', {}};
        case 't': return {Item::Char, U'\t', {}};
        case 's': return {Item::Classe, 0, " \\t\\n\\r"};
        // A negated set cannot be listed among the members of another class, hence Atomo; classe
        // handles it by alternation.
        case 'S': return {Item::Atomo, 0, "[^ \\t\\n\\r]"};
        case 'd': return {Item::Classe, 0, "0-9"};
        // Leaves out all Unicode decimal digits, while \d takes ASCII ones alone: an Arabic digit
        // matches neither, which is the narrower side both times.
        case 'D': return {Item::Classe, 0, "\\P{Nd}"};
        case 'w': return {Item::Atomo, 0, "[^\\p{P}\\p{Z}\\p{C}]"};
        case 'W': return {Item::Classe, 0, "\\p{P}\\p{Z}\\p{C}"};
        case 'i': return {Item::Classe, 0, ":A-Z_a-z\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{FF}"};
        case 'c': return {Item::Classe, 0, "\\-.0-9:A-Z_a-z\\x{B7}\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{FF}"};
        case 'p':
        case 'P': {
            if (fim() || atual() != '{')
                throw NaoSuportado{};
            // i_ stands at the opening brace; the name runs to the closing one, and the position
            // moves past that.
            const size_t f = s_.find('}', i_);
            if (f == std::string_view::npos)
                throw NaoSuportado{};
            const std::string nome(s_.substr(i_ + 1, f - i_ - 1));
            i_ = f + 1;
            static const std::unordered_set<std::string> categorias = {
                "L", "Lu", "Ll", "Lt", "Lm", "Lo", "M", "Mn", "Mc", "Me", "N", "Nd", "Nl", "No",
                "P", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Z", "Zs", "Zl", "Zp",
                "S", "Sm", "Sc", "Sk", "So", "C", "Cc", "Cf", "Co", "Cn"};
            if (!categorias.count(nome))   // blocks (IsBasicLatin...) are not supported
                throw NaoSuportado{};
            // Keeps the letter as written, so \P{L} stays a negation.
            return {Item::Classe, 0, std::string("\\") + c + "{" + nome + "}"};
        }
        default:
            if (std::strchr("\\|.?*+(){}-[]^", c))
                return {Item::Char, char32_t(static_cast<unsigned char>(c)), {}};
            throw NaoSuportado{};
        }
    }

    // "[...]", "[^...]", "[...-[...]]" as one PCRE2 expression matching one character.
    std::string classe()
    {
        // Plain members and ranges gather in `simples`, which goes between one pair of brackets;
        // pieces that cannot stand there gather in `atomos`.
        ++i_;   // '['
        bool negada = false;
        if (!fim() && atual() == '^') {
            negada = true;
            ++i_;
        }
        std::string simples, subtracao;
        std::vector<std::string> atomos;
        bool primeiro = true;
        for (;;) {
            if (fim())
                throw NaoSuportado{};
            const char c = atual();
            // A ']' straight after the opening is not an end: it falls through to the refusal
            // below, since XSD has no empty class.
            if (c == ']' && !primeiro) {
                ++i_;
                break;
            }
            // "-[" opens a subtraction, itself a full class and the last thing in this one.
            // "[a-z-[aeiou]]" becomes (?:(?![aeiou])[a-z]).
            if (c == '-' && !primeiro && i_ + 1 < s_.size() && s_[i_ + 1] == '[') {
                ++i_;
                subtracao = classe();
                if (fim() || atual() != ']')
                    throw NaoSuportado{};
                ++i_;
                break;
            }
            // A bare bracket as a member is refused; XSD wants it escaped.
            if (c == '[' || c == ']')
                throw NaoSuportado{};
            char32_t inicio;
            if (c == '\\') {
                const Item it = escape();
                // Such an escape adds several members at once and cannot open a range, so the loop
                // goes on without looking for a dash.
                if (it.tipo == Item::Classe) {
                    simples += it.texto;
                    primeiro = false;
                    continue;
                }
                if (it.tipo == Item::Atomo) {
                    atomos.push_back(it.texto);
                    primeiro = false;
                    continue;
                }
                inicio = it.cp;
            } else if (c == '-') {
                // A bare dash is a literal as the first or the last member; elsewhere its meaning
                // would be open to doubt.
                if (!primeiro && !(i_ + 1 < s_.size() && s_[i_ + 1] == ']'))
                    throw NaoSuportado{};
                ++i_;
                inicio = U'-';
            } else {
                inicio = cp();
            }
            primeiro = false;
            // A dash makes a range unless it closes the class or opens a subtraction.
            if (!fim() && atual() == '-' && i_ + 1 < s_.size() && s_[i_ + 1] != ']' && s_[i_ + 1] != '[') {
                ++i_;
                char32_t ate;
                if (atual() == '\\') {
                    const Item it = escape();
                    // The end of a range has to be one character; "a-\d" is refused.
                    if (it.tipo != Item::Char)
                        throw NaoSuportado{};
                    ate = it.cp;
                } else {
                    ate = cp();
                }
                // PCRE2 would reject a range in reverse order as well; it is caught here before
                // the text is built.
                if (ate < inicio)
                    throw NaoSuportado{};
                simples += membro(inicio) + '-' + membro(ate);
            } else {
                simples += membro(inicio);
            }
        }
        std::string r;
        if (atomos.empty()) {
            r = (negada ? "[^" : "[") + simples + "]";
        } else {
            // With pieces that are classes of their own the result is an alternation. Its negation
            // is a lookahead followed by any one character: [^\w] becomes
            // (?:(?!(?:[^\p{P}\p{Z}\p{C}]))[\s\S]).
            std::string positiva = "(?:";
            if (!simples.empty())
                positiva += "[" + simples + "]|";
            for (size_t k = 0; k < atomos.size(); ++k)
                positiva += (k ? "|" : "") + atomos[k];
            positiva += ")";
            r = negada ? "(?:(?!" + positiva + ")[\\s\\S])" : positiva;
        }
        // Both forms consume exactly one character, so a quantifier after the class applies to the
        // whole of it.
        if (!subtracao.empty())
            r = "(?:(?!" + subtracao + ")" + r + ")";
        return r;
    }

    std::string_view s_;
    size_t i_ = 0;
    std::string out_;
};

} // namespace vc

// ---------------------------------------------------------------------------------------------

class SchemaCompilado {
public:
    // The compiled patterns live as long as the model; the Padrao copies inside the types point at
    // them and must not be used afterwards.
    ~SchemaCompilado()
    {
        for (pcre2_code *c : codigos)
            pcre2_code_free(c);
    }

    // Deques, because the model is linked by raw pointers and push_back on a deque leaves the
    // existing elements where they are; a vector would move them while the schema is still being
    // read.
    std::deque<vc::TipoSimples> simples;
    std::deque<vc::TipoComplexo> complexos;
    std::deque<vc::Particula> particulas;
    std::deque<vc::Elemento> elementos;
    std::unordered_map<std::string, const vc::Elemento *> globais;   // "namespace|name"
    // Elemento::nsId is an index into this list, and position 0 is the empty namespace.
    std::vector<std::string> namespaces;                             // of the declarations; "" first
    // Owning list: compila adds each pattern once, however many types use it.
    std::vector<pcre2_code *> codigos;
    // Goes from true to false when a check meets something the model lacks. Relaxed access is
    // enough, as no other data is published through it.
    std::atomic<bool> suportado{true};
    // The element names, numbered: a name is compared by its number. The number of this model
    // among all the process made, for what a thread keeps of it by a name's address.
    std::unordered_map<std::string_view, int> idsNomes;
    // Unlike an address, which a later model may get again after this one is freed, the number is
    // not reused; the per-thread caches rely on that.
    const std::uint64_t serie = proximaSerie();

    static std::uint64_t proximaSerie()
    {
        // Atomic because models may be built on several threads at once. The first number is 1, so
        // a zeroed cache entry belongs to no model.
        static std::atomic<std::uint64_t> n{0};
        return ++n;
    }
};

// Whether the text lies in a read-only part of the program that holds this code (a literal of
// it): it never changes, so what is worked out from it may be kept by its address.
bool emLiteral(const void *p)
{
    struct Faixa {
        std::uintptr_t inicio, fim;
    };
    // Worked out on the first call and kept; the initialisation of a function's static is safe
    // between threads.
    static const std::vector<Faixa> faixas = [] {
        struct Busca {
            std::uintptr_t aqui;
            // The address of this very function tells which loaded module is meant: the one with a
            // segment around it.
            std::vector<Faixa> faixas;
        } b{reinterpret_cast<std::uintptr_t>(&emLiteral), {}};
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *dados) {
                auto &b = *static_cast<Busca *>(dados);
                bool meu = false;
                std::vector<Faixa> so;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr) &h = info->dlpi_phdr[i];
                    if (h.p_type != PT_LOAD)
                        continue;
                    // Where the segment lies in memory: the module's load offset plus the
                    // segment's own address, as a half-open range.
                    const std::uintptr_t inicio = info->dlpi_addr + h.p_vaddr, fim = inicio + h.p_memsz;
                    if (b.aqui >= inicio && b.aqui < fim)
                        meu = true;
                    // A writable segment is left out because its bytes may change under the same
                    // address.
                    if (!(h.p_flags & PF_W))
                        so.push_back({inicio, fim});
                }
                // Returning 0 goes on to the next module and 1 ends the walk, so `faixas` gets the
                // ranges of a single module and stays empty if none matched.
                if (!meu)
                    return 0;
                b.faixas = std::move(so);
                return 1;
            },
            &b);
        return b.faixas;
    }();
    // A literal of another library, heap or stack text gives false, which costs the caller its
    // cache entry and nothing more.
    const auto x = reinterpret_cast<std::uintptr_t>(p);
    for (const Faixa &f : faixas)
        if (x >= f.inicio && x < f.fim)
            return true;
    return false;
}

namespace vc {

std::string chave(std::string_view ns, std::string_view nome)
{
    // The same key is built when the maps are filled and when they are searched, so both sides
    // must come through here. A name without a namespace gives "|name".
    std::string k;
    k.reserve(ns.size() + nome.size() + 1);
    k.append(ns).append(1, '|').append(nome);
    return k;
}

bool ehXsd(const xmlNode *n, const char *nome = nullptr)
{
    // Accepts a null node, and with no name given any element of the XSD namespace.
    return n && n->type == XML_ELEMENT_NODE && nsDe(n) == kXsd && (!nome || texto(n->name) == nome);
}

std::string atributo(const xmlNode *n, const char *nome, bool *tem = nullptr)
{
    // Looks at attributes without a namespace. libxml2 returns a copy, which is moved into a
    // std::string and freed here.
    xmlChar *v = xmlGetNoNsProp(n, BAD_CAST nome);
    // Absent and empty both come back as "", so a caller that must tell them apart passes `tem`.
    if (tem)
        *tem = v != nullptr;
    std::string r = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return r;
}

bool temAtributo(const xmlNode *n, const char *nome)
{
    return xmlHasNsProp(n, BAD_CAST nome, nullptr) != nullptr;
}

struct Arquivo {
    // Freed by the builder's destructor; the Definicao entries point into this tree.
    xmlDocPtr doc = nullptr;
    // tns is the namespace in force for the file, its includer's when it declares none; pasta is
    // the folder relative schemaLocation values start from.
    std::string tns, pasta;
    // camaleao marks a file without a targetNamespace that took over its includer's; unprefixed
    // references in it then mean that namespace.
    bool camaleao = false, elementosQualificados = false, atributosQualificados = false;
};

// The node together with its file, because prefixes, form defaults and the target namespace depend
// on where a declaration was written.
struct Definicao {
    xmlNodePtr no = nullptr;
    Arquivo *arquivo = nullptr;
};

// The outcome of a lookup by name, with one of the two set.
struct Tipo {
    const TipoSimples *simples = nullptr;
    const TipoComplexo *complexo = nullptr;
};

// Reads the schema files and fills the model. The libxml2 trees die with this object, so the model
// takes copies of the texts it needs and keeps no node pointers; the maps keyed by node stay in
// here.
class Construtor {
public:
    explicit Construtor(SchemaCompilado &m) : m_(m) {}
    ~Construtor()
    {
        for (Arquivo &a : arquivos_)
            xmlFreeDoc(a.doc);
    }

    // The passes below depend on their order: declarations first, then the name numbers, then the
    // first-name sets built from those numbers, and last the summaries that copy all of it.
    void constroi(const QString &caminho)
    {
        carrega(caminho, nullptr);
        // Local elements and types are built as the global elements lead to them; a type that no
        // element reaches is not built at all.
        for (auto &[k, d] : elementos_) {
            const Elemento *e = elementoGlobal(d);
            m_.globais.emplace(k, e);
        }
        // Waits until all content models are complete, since during construction a recursive type
        // may still be half filled.
        for (Elemento &e : m_.elementos)
            for (const Unico &u : e.unicos)
                if (!unicoComparavel(e, u))
                    e.naoSuportado = true;
        // The empty namespace gets number 0 before the declarations add theirs.
        m_.namespaces.push_back({});
        for (Elemento &e : m_.elementos) {
            // emplace keeps the number of a name already known, so declarations that share a name
            // share the number. The key is a view of e.nome, which stays valid because the deque
            // does not move the element and the name no longer changes.
            e.idNome = m_.idsNomes.emplace(std::string_view(e.nome), int(m_.idsNomes.size())).first->second;
            auto it = std::find(m_.namespaces.begin(), m_.namespaces.end(), e.ns);
            if (it == m_.namespaces.end())
                it = m_.namespaces.insert(it, e.ns);
            e.nsId = int(it - m_.namespaces.begin());
        }
        // A particle of kind Elem has an element: when building one failed, its kind was set to
        // Desconhecida.
        for (Particula &p : m_.particulas)
            if (p.tipo == Particula::Elem) {
                p.idNome = p.elemento->idNome;
                p.nsId = p.elemento->nsId;
            }
        // Shared by the calls below, so each particle's set is worked out once.
        std::unordered_map<const Particula *, std::uint64_t> primeiros;
        for (Particula &p : m_.particulas)
            p.primeiros = primeirosDe(p, primeiros);
        // Runs when the children's numbers, flags and sets are final, since they are copied.
        // `folha` is filled for a supported element of simple type without a fixed value, the case
        // where checking the text against the type is all there is to do.
        for (Particula &p : m_.particulas)
            for (const Particula *f : p.filhos) {
                p.resumos.push_back({f->idNome, f->nsId, f->tipo, f->anulavel, f->max == 0, f->primeiros});
                p.detalhes.push_back({f, f->elemento,
                                      f->tipo == Particula::Elem && !f->elemento->naoSuportado && f->elemento->simples
                                              && !f->elemento->temFixo
                                          ? f->elemento->simples
                                          : nullptr,
                                      f->min, f->max});
            }
    }

private:
    // The names that may begin a round of p (see Particula::Resumo), each particle's worked out once.
    static std::uint64_t primeirosDe(const Particula &p, std::unordered_map<const Particula *, std::uint64_t> &feitos)
    {
        constexpr std::uint64_t todos = ~std::uint64_t(0);
        // Also serves the parents: the order in which the particles are visited does not matter.
        if (auto it = feitos.find(&p); it != feitos.end())
            return it->second;
        feitos[&p] = todos;   // a group met again on its way down takes every name
        std::uint64_t r = 0;
        switch (p.tipo) {
        case Particula::Elem:
            // Name number 70 sets bit 6, like number 6 would. Such a clash can just let a name
            // through to the exact comparison, not keep a right one out.
            r = std::uint64_t(1) << (unsigned(p.idNome) & 63);
            break;
        // Takes the children up to and including the first that cannot be empty: for (a?, b, c)
        // that is a and b.
        case Particula::Seq:
            for (const Particula *f : p.filhos) {
                r |= primeirosDe(*f, feitos);
                if (!f->anulavel)
                    break;
            }
            break;
        // Any alternative may begin the round, so all of them count.
        case Particula::Esc:
            for (const Particula *f : p.filhos)
                r |= primeirosDe(*f, feitos);
            break;
        default:
            // A wildcard or an unknown particle must not be ruled out by this filter; the matching
            // itself decides or throws.
            r = todos;
        }
        feitos[&p] = r;
        return r;
    }

    void carrega(const QString &caminho, const Arquivo *incluidor)
    {
        // The canonical path makes the same file reached by different routes one entry; it is
        // empty when the file does not exist.
        const QString canonico = QFileInfo(caminho).canonicalFilePath();
        if (canonico.isEmpty())
            throw NaoSuportado{};
        // Also ends cycles of files that include one another, as a file is entered in the map
        // before its own includes are followed.
        if (auto it = carregados_.constFind(canonico); it != carregados_.constEnd()) {
            // The same file under two target namespaces (a chameleon included twice) is not modelled.
            if (incluidor && it.value()->camaleao && it.value()->tns != incluidor->tns)
                throw NaoSuportado{};
            return;
        }
        // Without network access and without messages on the error stream; entities are replaced
        // and attribute defaults of a DTD filled in, so the walk sees final values.
        xmlDocPtr doc = xmlReadFile(QFile::encodeName(canonico).constData(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NOERROR
                                        | XML_PARSE_NOWARNING);
        if (!doc)
            throw NaoSuportado{};
        // A deque, because the recursion below adds more files while `a` and the pointers to it
        // stay in use.
        arquivos_.push_back({});
        Arquivo &a = arquivos_.back();
        // Stored at once, so the tree is freed by the destructor even if something below throws.
        a.doc = doc;
        a.pasta = QFileInfo(canonico).absolutePath().toStdString();
        carregados_.insert(canonico, &a);
        xmlNodePtr raiz = xmlDocGetRootElement(doc);
        if (!ehXsd(raiz, "schema"))
            throw NaoSuportado{};
        bool temTns = false;
        a.tns = atributo(raiz, "targetNamespace", &temTns);
        // `incluidor` is set for an include and null for an import or the entry file, so an
        // imported file without a targetNamespace keeps the empty one.
        if (!temTns && incluidor) {
            a.tns = incluidor->tns;
            a.camaleao = !a.tns.empty();
        } else if (incluidor && a.tns != incluidor->tns) {
            throw NaoSuportado{};
        }
        // When the attribute is absent the comparison gives false, which is XSD's default of
        // unqualified local names.
        a.elementosQualificados = atributo(raiz, "elementFormDefault") == "qualified";
        a.atributosQualificados = atributo(raiz, "attributeFormDefault") == "qualified";
        const QString pasta = QString::fromStdString(a.pasta);
        for (xmlNodePtr n = raiz->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            // A top-level node from another namespace is not understood and ends the compilation.
            if (!ehXsd(n))
                throw NaoSuportado{};
            const std::string_view nome = texto(n->name);
            if (nome == "include" || nome == "import") {
                bool tem = false;
                const std::string local = atributo(n, "schemaLocation", &tem);
                // An import that names no file leaves nothing to load, so the schema is refused.
                if (!tem)
                    throw NaoSuportado{};
                // An import must bring in another namespace; an absent attribute reads as "" here
                // and so clashes with a file that has no target namespace.
                if (nome == "import" && atributo(n, "namespace") == a.tns)
                    throw NaoSuportado{};
                // The path is taken relative to the file that contains the reference, not to the
                // entry file.
                carrega(QDir(pasta).filePath(QString::fromStdString(local)), nome == "include" ? &a : nullptr);
            } else if (nome == "element" || nome == "simpleType" || nome == "complexType" || nome == "attribute") {
                // Simple and complex types share one map, as they share one set of names in XSD.
                auto &mapa = nome == "element" ? elementos_ : nome == "attribute" ? atributos_ : tipos_;
                // Two definitions under one key, from whatever files, make the schema unsupported.
                if (!mapa.emplace(chave(a.tns, atributo(n, "name")), Definicao{n, &a}).second)
                    throw NaoSuportado{};
            } else if (nome == "annotation" || nome == "group" || nome == "attributeGroup" || nome == "notation") {
                // groups are not modelled: a reference to one is met as unknown
            } else {
                // Whatever else stands at the top, such as redefine, ends the compilation.
                throw NaoSuportado{};
            }
        }
    }

    // "prefix:name" in the scope of the schema node, as "namespace|name".
    std::string resolve(const xmlNode *n, const Arquivo &a, const std::string &qname)
    {
        const size_t p = qname.find(':');
        const std::string prefixo = p == std::string::npos ? std::string() : qname.substr(0, p);
        const std::string local = p == std::string::npos ? qname : qname.substr(p + 1);
        // Looks up the declarations in scope at the node; a null prefix asks for the default
        // namespace. The cast is there because the function takes a non-const node.
        xmlNsPtr ns = xmlSearchNs(a.doc, const_cast<xmlNode *>(n), prefixo.empty() ? nullptr : BAD_CAST prefixo.c_str());
        // A prefix that is not declared cannot be resolved. An unprefixed name without a default
        // namespace is fine and has no namespace.
        if (!prefixo.empty() && !ns)
            throw NaoSuportado{};
        std::string uri(ns ? texto(ns->href) : std::string_view());
        // In a file that took its includer's namespace, names without one refer to that namespace
        // as well.
        if (uri.empty() && a.camaleao)
            uri = a.tns;
        return chave(uri, local);
    }

    static std::pair<int, int> ocorrencias(const xmlNode *n)
    {
        bool temMin = false, temMax = false;
        const std::string mi = atributo(n, "minOccurs", &temMin), ma = atributo(n, "maxOccurs", &temMax);
        auto numero = [](const std::string &s) {
            // Digits alone, six at most, so std::stoi cannot overflow; a sign, a blank or an empty
            // value is refused.
            if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
                throw NaoSuportado{};
            return std::stoi(s);
        };
        const int min = temMin ? numero(mi) : 1;
        // An absent maxOccurs is 1, "unbounded" becomes -1.
        const int max = !temMax ? 1 : ma == "unbounded" ? -1 : numero(ma);
        if (max >= 0 && max < min)
            throw NaoSuportado{};
        return {min, max};
    }

    TipoSimples *predefinido(std::string_view nome)
    {
        // Each built-in is created at its first use and shared from then on.
        const std::string k(nome);
        if (auto it = predefinidos_.find(k); it != predefinidos_.end())
            return it->second;
        struct Def { const char *nome; Base base; Espaco espaco; };
        static const Def defs[] = {
            {"string", Base::Texto, Espaco::Preserva}, {"anySimpleType", Base::Texto, Espaco::Preserva},
            {"normalizedString", Base::Texto, Espaco::Substitui}, {"token", Base::Texto, Espaco::Colapsa},
            {"ID", Base::Id, Espaco::Colapsa}, {"anyURI", Base::Uri, Espaco::Colapsa},
            {"base64Binary", Base::Base64, Espaco::Colapsa},
            {"integer", Base::Inteiro, Espaco::Colapsa}, {"nonNegativeInteger", Base::Inteiro, Espaco::Colapsa},
            {"positiveInteger", Base::Inteiro, Espaco::Colapsa}, {"nonPositiveInteger", Base::Inteiro, Espaco::Colapsa},
            {"negativeInteger", Base::Inteiro, Espaco::Colapsa}, {"long", Base::Inteiro, Espaco::Colapsa},
            {"int", Base::Inteiro, Espaco::Colapsa}, {"short", Base::Inteiro, Espaco::Colapsa},
            {"byte", Base::Inteiro, Espaco::Colapsa}, {"unsignedLong", Base::Inteiro, Espaco::Colapsa},
            {"unsignedInt", Base::Inteiro, Espaco::Colapsa}, {"unsignedShort", Base::Inteiro, Espaco::Colapsa},
            {"unsignedByte", Base::Inteiro, Espaco::Colapsa},
            {"decimal", Base::Outro, Espaco::Colapsa}, {"boolean", Base::Outro, Espaco::Colapsa},
            {"date", Base::Outro, Espaco::Colapsa}, {"dateTime", Base::Outro, Espaco::Colapsa},
            {"time", Base::Outro, Espaco::Colapsa}, {"gYearMonth", Base::Outro, Espaco::Colapsa},
            {"gYear", Base::Outro, Espaco::Colapsa}, {"gMonthDay", Base::Outro, Espaco::Colapsa},
            {"gMonth", Base::Outro, Espaco::Colapsa}, {"gDay", Base::Outro, Espaco::Colapsa},
            {"duration", Base::Outro, Espaco::Colapsa}, {"hexBinary", Base::Outro, Espaco::Colapsa},
            {"NCName", Base::Outro, Espaco::Colapsa}, {"Name", Base::Outro, Espaco::Colapsa},
            {"NMTOKEN", Base::Outro, Espaco::Colapsa}, {"language", Base::Outro, Espaco::Colapsa},
        };
        m_.simples.push_back({});
        TipoSimples *t = &m_.simples.back();
        // Entered in the map before the lookup, so that an unknown name is remembered as
        // unsupported too.
        predefinidos_.emplace(k, t);
        const Def *d = std::find_if(std::begin(defs), std::end(defs), [&](const Def &x) { return nome == x.nome; });
        if (d == std::end(defs)) {
            // A built-in outside the table gives a type that throws when a value is checked,
            // instead of failing the whole schema.
            t->naoSuportado = true;
            return t;
        }
        t->base = d->base;
        t->espaco = d->espaco;
        // The text types and ID are checked by code in Verificacao; the others hand the value to
        // libxml2. Its type library must be initialised by now, which compilaSchema sees to.
        if (t->base != Base::Texto && t->base != Base::Id) {
            t->predefinido = xmlSchemaGetPredefinedType(BAD_CAST d->nome, BAD_CAST kXsd);
            if (!t->predefinido)
                t->naoSuportado = true;
        }
        return t;
    }

    Tipo tipoPorNome(const std::string &k)
    {
        // Keys with the XSD namespace are built-ins and are not looked for among the schema's own
        // types.
        const std::string prefixo = std::string(kXsd) + '|';
        if (k.compare(0, prefixo.size(), prefixo) == 0) {
            const std::string_view local = std::string_view(k).substr(prefixo.size());
            // anyType allows any content, which the model does not describe; a check that meets it
            // gives up.
            if (local == "anyType") {
                m_.complexos.push_back({});
                m_.complexos.back().naoSuportado = true;
                return {nullptr, &m_.complexos.back()};
            }
            return {predefinido(local), nullptr};
        }
        auto it = tipos_.find(k);
        // A name defined nowhere yields an unsupported simple type rather than an exception, so
        // the rest of the schema stays usable.
        if (it == tipos_.end()) {
            m_.simples.push_back({});
            m_.simples.back().naoSuportado = true;
            return {&m_.simples.back(), nullptr};
        }
        if (texto(it->second.no->name) == "simpleType")
            return {tipoSimples(it->second.no, *it->second.arquivo), nullptr};
        return {nullptr, tipoComplexo(it->second.no, *it->second.arquivo)};
    }

    const TipoSimples *tipoSimplesPorNome(const xmlNode *n, const Arquivo &a, const std::string &qname)
    {
        const Tipo t = tipoPorNome(resolve(n, a, qname));
        // A complex type where a simple one is needed, such as for an attribute or as the base of
        // a restriction.
        if (!t.simples)
            throw NaoSuportado{};
        return t.simples;
    }

    pcre2_code *compila(const std::string &xsd)
    {
        // Throws NaoSuportado for an expression it does not translate, which makes the type that
        // uses it unsupported.
        const std::string p = Tradutor(xsd).traduz();
        int erro = 0;
        PCRE2_SIZE pos = 0;
        // PCRE2_ANCHORED ties the match to the start of the value; the \z in the translation ties
        // it to the end.
        pcre2_code *c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(), PCRE2_UTF | PCRE2_ANCHORED,
                                      &erro, &pos, nullptr);
        if (!c)
            throw NaoSuportado{};
        // From here on the model owns the pattern and frees it.
        m_.codigos.push_back(c);
        return c;
    }

    static long long inteiro(const std::string &s)
    {
        // strtoll reports overflow through errno alone, so it is cleared beforehand.
        errno = 0;
        char *fim = nullptr;
        const long long v = std::strtoll(s.c_str(), &fim, 10);
        // The whole text has to be one number that fits a long long. The empty text needs its own
        // test, since strtoll reads it as 0 without complaint.
        if (s.empty() || errno || *fim)
            throw NaoSuportado{};
        return v;
    }

    const TipoSimples *tipoSimples(const xmlNode *no, const Arquivo &a)
    {
        // Keyed by the schema node, so all references to a definition end up with the same object.
        if (auto it = memoSimples_.find(no); it != memoSimples_.end())
            return it->second;
        m_.simples.push_back({});
        TipoSimples *t = &m_.simples.back();
        memoSimples_.emplace(no, t);
        try {
            const xmlNode *restricao = nullptr;
            for (const xmlNode *n = no->children; n; n = n->next) {
                if (n->type != XML_ELEMENT_NODE || ehXsd(n, "annotation"))
                    continue;
                // One restriction is expected beside annotations; a second one, a list or a union
                // is not modelled.
                if (!ehXsd(n, "restriction") || restricao)
                    throw NaoSuportado{};   // list, union
                restricao = n;
            }
            if (!restricao)
                throw NaoSuportado{};
            bool temBase = false;
            const std::string base = atributo(restricao, "base", &temBase);
            const TipoSimples *b = nullptr;
            // An inline base type is looked for when the restriction has no base attribute.
            for (const xmlNode *n = restricao->children; !temBase && n; n = n->next)
                if (ehXsd(n, "simpleType"))
                    b = tipoSimples(n, a);
            if (temBase)
                b = tipoSimplesPorNome(restricao, a, base);
            // An unsupported base makes the derived type unsupported as well, since its steps
            // would build on nothing.
            if (!b || b->naoSuportado)
                throw NaoSuportado{};
            *t = *b;
            // The base has been copied whole, steps included; this collects the new step that is
            // added behind the inherited ones.
            Passo p;
            std::vector<std::string> padroes;
            for (const xmlNode *n = restricao->children; n; n = n->next) {
                if (n->type != XML_ELEMENT_NODE || ehXsd(n, "annotation") || ehXsd(n, "simpleType"))
                    continue;
                if (!ehXsd(n))
                    throw NaoSuportado{};
                const std::string_view f = texto(n->name);
                const std::string v = atributo(n, "value");
                if (f == "enumeration") {
                    p.temEnum = true;
                    p.enums.push_back(v);
                } else if (f == "pattern") {
                    padroes.push_back(v);
                } else if (f == "whiteSpace") {
                    // An unknown word for the facet throws out of the middle of the expression.
                    const Espaco e = v == "preserve" ? Espaco::Preserva : v == "replace" ? Espaco::Substitui
                                   : v == "collapse" ? Espaco::Colapsa : throw NaoSuportado{};
                    // XSD lets a restriction tighten whitespace handling, not loosen it; the
                    // enumerators are ordered so that < says exactly this.
                    if (e < t->espaco)
                        throw NaoSuportado{};
                    t->espaco = e;
                } else if (f == "length" || f == "minLength" || f == "maxLength") {
                    // Lengths are supported for text, ID, URI and base64, whose size Verificacao
                    // works out.
                    if (t->base == Base::Inteiro || t->base == Base::Outro)
                        throw NaoSuportado{};
                    const long long x = inteiro(v);
                    (f == "length" ? p.comprimento : f == "minLength" ? p.minComprimento : p.maxComprimento) = x;
                } else if (f == "minInclusive" || f == "maxInclusive") {
                    // The bounds are kept as long long, so they are supported for the integer
                    // family; on a decimal or a date they make the type unsupported.
                    if (t->base != Base::Inteiro)
                        throw NaoSuportado{};
                    (f == "minInclusive" ? p.temMin : p.temMax) = true;
                    (f == "minInclusive" ? p.minIncl : p.maxIncl) = inteiro(v);
                } else {
                    // Every other facet, totalDigits for example, is refused rather than ignored,
                    // because ignoring it would let wrong values pass.
                    throw NaoSuportado{};
                }
            }
            for (const std::string &x : padroes) {
                // One compiled pattern per text: the packages repeat the same ones over many types.
                auto it = padroesCompilados_.find(x);
                if (it == padroesCompilados_.end()) {
                    Padrao pd;
                    pd.codigo = compila(x);
                    // A failure of the JIT is no error: the pattern then runs in the interpreter.
                    pd.jit = pcre2_jit_compile(pd.codigo, PCRE2_JIT_COMPLETE) == 0;
                    // Works from the XSD text, not from the PCRE2 translation, whose escapes look
                    // different.
                    reconheceForma(x, pd);
                    it = padroesCompilados_.emplace(x, pd).first;
                }
                p.padroes.push_back(it->second);
            }
            std::string buf;
            // Done after the loop because the whiteSpace facet may stand after the enumerations,
            // and they have to be normalised with the final rule.
            for (std::string &e : p.enums)
                e = std::string(normaliza(e, t->espaco, buf));
            // valorDe searches this list by bisection.
            std::sort(p.enums.begin(), p.enums.end());
            t->passos.push_back(std::move(p));
            // Must follow the push_back: it points `enums` at this object's own steps, where the
            // copy of the base still pointed at the base's.
            juntaPassos(*t);
        } catch (const NaoSuportado &) {
            *t = TipoSimples{};
            // Whatever was half built is dropped and the flag alone remains; the exception stops
            // here, so other types are not affected.
            t->naoSuportado = true;
        }
        return t;
    }

    Atributo atributoDe(const xmlNode *n, const Arquivo &a)
    {
        Atributo r;
        // `n` is where the attribute is used and `def` where it is declared; they differ when a
        // ref points to a global attribute.
        const xmlNode *def = n;
        const Arquivo *arq = &a;
        bool temRef = false;
        const std::string ref = atributo(n, "ref", &temRef);
        if (temRef) {
            auto it = atributos_.find(resolve(n, a, ref));
            if (it == atributos_.end())
                throw NaoSuportado{};
            def = it->second.no;
            arq = it->second.arquivo;
            // A global attribute belongs to the target namespace of the file that declares it.
            r.ns = arq->tns;
        } else {
            bool temForm = false;
            const std::string form = atributo(n, "form", &temForm);
            // The form on the attribute itself wins over the file's default.
            if (temForm ? form == "qualified" : a.atributosQualificados)
                r.ns = a.tns;
        }
        r.nome = atributo(def, "name");
        bool temTipo = false;
        const std::string tipo = atributo(def, "type", &temTipo);
        if (temTipo)
            r.tipo = tipoSimplesPorNome(def, *arq, tipo);
        for (const xmlNode *c = def->children; !temTipo && c; c = c->next)
            if (ehXsd(c, "simpleType"))
                r.tipo = tipoSimples(c, *arq);
        // Without a type any text goes.
        if (!r.tipo)
            r.tipo = predefinido("anySimpleType");
        // Read from the place of use: the same global attribute may be required in one type and
        // optional in another.
        const std::string uso = atributo(n, "use");
        r.obrigatorio = uso == "required";
        r.proibido = uso == "prohibited";
        std::string buf;
        // A fixed value at the place of use takes precedence over the declaration's.
        r.fixo = atributo(n, "fixed", &r.temFixo);
        if (!r.temFixo)
            r.fixo = atributo(def, "fixed", &r.temFixo);
        // Stored in the form a check compares against, after the type's whitespace rule.
        r.fixo = std::string(normaliza(r.fixo, r.tipo->espaco, buf));
        return r;
    }

    const TipoComplexo *tipoComplexo(const xmlNode *no, const Arquivo &a)
    {
        // The entry is made before the content is read, so a type that contains itself through an
        // element finds its own object instead of recursing for ever.
        if (auto it = memoComplexos_.find(no); it != memoComplexos_.end())
            return it->second;
        m_.complexos.push_back({});
        TipoComplexo *t = &m_.complexos.back();
        memoComplexos_.emplace(no, t);
        // While listed here the type's content is incomplete, and conteudoComplexo refuses to
        // extend it.
        emConstrucao_.insert(t);
        try {
            t->misto = atributo(no, "mixed") == "true";
            conteudoComplexo(no, a, *t);
            // Counted after the content is read, because an extension brings the attributes of its
            // base along.
            for (const Atributo &x : t->atributos)
                t->obrigatorios += x.obrigatorio;
        } catch (const NaoSuportado &) {
            *t = TipoComplexo{};
            // The type alone is flagged; elements that use it throw when a check reaches them.
            t->naoSuportado = true;
        }
        emConstrucao_.erase(t);
        return t;
    }

    void conteudoComplexo(const xmlNode *no, const Arquivo &a, TipoComplexo &t)
    {
        // Called for the complexType node and again for the extension node inside it, adding to
        // the same `t` both times. What the base contributes has to be in `t` before the second
        // call.
        for (const xmlNode *n = no->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE || ehXsd(n, "annotation"))
                continue;
            if (!ehXsd(n))
                throw NaoSuportado{};
            const std::string_view k = texto(n->name);
            if (k == "sequence" || k == "choice") {
                const Particula *p = particula(n, a);
                // There is content already, the base's: both are joined in a new sequence, base
                // first, which is what an extension means.
                if (t.conteudo) {
                    m_.particulas.push_back({});
                    Particula &s = m_.particulas.back();
                    s.tipo = Particula::Seq;
                    s.filhos = {t.conteudo, p};
                    // The new particle does not pass through particula(), so its flag is set here;
                    // min and max stay 1.
                    s.anulavel = t.conteudo->anulavel && p->anulavel;
                    p = &s;
                }
                t.conteudo = p;
            } else if (k == "attribute") {
                t.atributos.push_back(atributoDe(n, a));
            } else if (k == "simpleContent" || k == "complexContent") {
                const xmlNode *ext = nullptr;
                for (const xmlNode *c = n->children; c; c = c->next) {
                    if (c->type != XML_ELEMENT_NODE || ehXsd(c, "annotation"))
                        continue;
                    // Exactly one extension is accepted.
                    if (!ehXsd(c, "extension") || ext)
                        throw NaoSuportado{};   // restriction
                    ext = c;
                }
                if (!ext)
                    throw NaoSuportado{};
                const Tipo b = tipoPorNome(resolve(ext, a, atributo(ext, "base")));
                if (k == "simpleContent") {
                    // A simple type or built-in gives just its type; a complex base with simple
                    // content hands down its attributes too.
                    if (b.simples) {
                        t.simples = b.simples;
                    } else if (b.complexo && !b.complexo->naoSuportado && b.complexo->simples) {
                        t.simples = b.complexo->simples;
                        t.atributos = b.complexo->atributos;
                    } else {
                        throw NaoSuportado{};
                    }
                    if (t.simples->naoSuportado)
                        throw NaoSuportado{};
                } else {
                    // A base still being built (a type extended within its own content)
                    // would be read half done.
                    if (!b.complexo || b.complexo->naoSuportado || b.complexo->simples || emConstrucao_.count(b.complexo))
                        throw NaoSuportado{};
                    // The base's content model is shared, not copied; extending it makes a new
                    // sequence around it and leaves the base as it was.
                    t.conteudo = b.complexo->conteudo;
                    t.atributos = b.complexo->atributos;
                    // Mixed on either side makes the result mixed.
                    t.misto = t.misto || b.complexo->misto;
                }
                // Reads the extension's own particles and attributes on top of what the base gave.
                conteudoComplexo(ext, a, t);
            } else {
                throw NaoSuportado{};   // all, group, attributeGroup, anyAttribute
            }
        }
    }

    const Particula *particula(const xmlNode *n, const Arquivo &a)
    {
        // Added before its children, which the recursion appends behind it; the reference stays
        // valid because the container is a deque.
        m_.particulas.push_back({});
        Particula &p = m_.particulas.back();
        try {
            std::tie(p.min, p.max) = ocorrencias(n);
            const std::string_view k = texto(n->name);
            if (k == "element") {
                p.tipo = Particula::Elem;
                // Throws for a ref to an unknown element, in which case the particle becomes
                // Desconhecida below.
                p.elemento = elementoLocal(n, a);
                p.anulavel = false;
            } else if (k == "sequence" || k == "choice") {
                p.tipo = k == "sequence" ? Particula::Seq : Particula::Esc;
                for (const xmlNode *c = n->children; c; c = c->next) {
                    if (c->type != XML_ELEMENT_NODE || ehXsd(c, "annotation"))
                        continue;
                    if (!ehXsd(c))
                        throw NaoSuportado{};
                    // A child that cannot be modelled, a group reference for instance, comes back
                    // as Desconhecida rather than as an exception.
                    p.filhos.push_back(particula(c, a));
                }
                // A sequence can be empty when all its children can; for a choice one such
                // alternative is enough.
                if (p.tipo == Particula::Seq)
                    p.anulavel = std::all_of(p.filhos.begin(), p.filhos.end(), [](const Particula *f) { return f->anulavel; });
                else
                    p.anulavel = p.filhos.empty()
                                 || std::any_of(p.filhos.begin(), p.filhos.end(), [](const Particula *f) { return f->anulavel; });
                // A choice without alternatives is not modelled.
                if (p.tipo == Particula::Esc && p.filhos.empty())
                    throw NaoSuportado{};
            } else if (k == "any") {
                p.tipo = Particula::Qualquer;
                bool tem = false;
                const std::string ns = atributo(n, "namespace", &tem);
                p.tns = a.tns;
                bool temPc = false;
                const std::string pc = atributo(n, "processContents", &temPc);
                p.pula = pc == "skip";
                // XSD's default is strict, hence also when the attribute is absent.
                p.estrito = !temPc || pc == "strict";
                if (!tem || ns == "##any") {
                    p.ns = Particula::Todos;
                } else if (ns == "##other") {
                    p.ns = Particula::Outros;
                } else {
                    p.ns = Particula::Lista;
                    size_t i = 0;
                    // Splits the list at runs of blanks; the test j > i drops the empty piece
                    // after a trailing blank.
                    while (i < ns.size()) {
                        while (i < ns.size() && ehBranco(ns[i]))
                            ++i;
                        size_t j = i;
                        while (j < ns.size() && !ehBranco(ns[j]))
                            ++j;
                        if (j > i) {
                            const std::string x = ns.substr(i, j - i);
                            // The two keywords are replaced by the namespaces they stand for, so a
                            // check compares plain texts.
                            p.nss.push_back(x == "##targetNamespace" ? a.tns : x == "##local" ? std::string() : x);
                        }
                        i = j;
                    }
                }
            } else {
                throw NaoSuportado{};
            }
        } catch (const NaoSuportado &) {
            // The particle stays in its parent's list as a marker; dropping it would make the
            // content model accept the wrong documents.
            p.tipo = Particula::Desconhecida;
            p.filhos.clear();
        }
        // Comes after the content was looked at: min 0 makes any particle optional, whatever is in
        // it.
        p.anulavel = p.anulavel || p.min == 0;
        // Not optional even with min 0, so that a scan over a sequence stops at it and does not
        // step past what it cannot judge.
        if (p.tipo == Particula::Desconhecida)
            p.anulavel = false;
        return &p;
    }

    Elemento *novoElemento(const xmlNode *n)
    {
        // Entered in the map before the declaration is read, so an element nested in its own type
        // finds this object.
        m_.elementos.push_back({});
        Elemento *e = &m_.elementos.back();
        memoElementos_.emplace(n, e);
        return e;
    }

    const Elemento *elementoGlobal(const Definicao &d)
    {
        if (auto it = memoElementos_.find(d.no); it != memoElementos_.end())
            return it->second;
        Elemento *e = novoElemento(d.no);
        // Global elements are in the target namespace whatever the form default says.
        e->ns = d.arquivo->tns;
        declaracao(*e, d.no, *d.arquivo);
        return e;
    }

    const Elemento *elementoLocal(const xmlNode *n, const Arquivo &a)
    {
        bool temRef = false;
        const std::string ref = atributo(n, "ref", &temRef);
        // A reference yields the global element's own object, shared by all places that refer to
        // it.
        if (temRef) {
            auto it = elementos_.find(resolve(n, a, ref));
            if (it == elementos_.end())
                throw NaoSuportado{};
            return elementoGlobal(it->second);
        }
        if (auto it = memoElementos_.find(n); it != memoElementos_.end())
            return it->second;
        Elemento *e = novoElemento(n);
        bool temForm = false;
        const std::string form = atributo(n, "form", &temForm);
        // An unqualified local element keeps the empty namespace even though its file has a target
        // one.
        if (temForm ? form == "qualified" : a.elementosQualificados)
            e->ns = a.tns;
        declaracao(*e, n, a);
        return e;
    }

    void declaracao(Elemento &e, const xmlNode *n, const Arquivo &a)
    {
        // A failure is caught here and leaves the element flagged, so the rest of the schema still
        // compiles.
        try {
            e.nome = atributo(n, "name");
            // Both would let another element stand in the place of this one, which the matching by
            // name does not provide for.
            if (temAtributo(n, "substitutionGroup") || atributo(n, "abstract") == "true")
                throw NaoSuportado{};
            bool temTipo = false;
            const std::string tipo = atributo(n, "type", &temTipo);
            if (temTipo) {
                // The type may still be under construction when the schema is recursive; the
                // pointer is all that is needed here.
                const Tipo t = tipoPorNome(resolve(n, a, tipo));
                e.simples = t.simples;
                e.complexo = t.complexo;
            }
            for (const xmlNode *c = n->children; c; c = c->next) {
                if (c->type != XML_ELEMENT_NODE || ehXsd(c, "annotation"))
                    continue;
                // An inline type beside a type attribute falls through to the refusal at the end,
                // as do key and keyref.
                if (ehXsd(c, "simpleType") && !temTipo) {
                    e.simples = tipoSimples(c, a);
                } else if (ehXsd(c, "complexType") && !temTipo) {
                    e.complexo = tipoComplexo(c, a);
                } else if (ehXsd(c, "unique")) {
                    Unico u;
                    for (const xmlNode *x = c->children; x; x = x->next) {
                        if (ehXsd(x, "selector")) {
                            const std::string s = atributo(x, "xpath");
                            // Two selectors are modelled: the direct children and all descendants.
                            if (s != "./*" && s != ".//*")
                                throw NaoSuportado{};
                            u.descendentes = s == ".//*";
                        } else if (ehXsd(x, "field")) {
                            const std::string f = atributo(x, "xpath");
                            // The field has to be one plain attribute: an '@' and a name, without
                            // prefix, path or alternatives.
                            if (f.size() < 2 || f[0] != '@' || f.find_first_of(":|/ ") != std::string::npos)
                                throw NaoSuportado{};
                            // A second field would make the key a combination of values, which is
                            // not modelled.
                            if (!u.atributo.empty())
                                throw NaoSuportado{};
                            u.atributo = f.substr(1);
                        }
                    }
                    if (u.atributo.empty())
                        throw NaoSuportado{};
                    e.unicos.push_back(u);
                } else {
                    throw NaoSuportado{};   // key, keyref
                }
            }
            if (!e.simples && !e.complexo)
                throw NaoSuportado{};   // anyType
            e.fixo = atributo(n, "fixed", &e.temFixo);
            if (e.temFixo) {
                // A fixed value needs a text type to be compared under; content made of elements
                // has none. One of the two pointers is set at this point.
                const TipoSimples *ts = e.simples ? e.simples : e.complexo->simples;
                if (!ts)
                    throw NaoSuportado{};
                std::string buf;
                e.fixo = std::string(normaliza(e.fixo, ts->espaco, buf));
            }
        } catch (const NaoSuportado &) {
            e.naoSuportado = true;
        }
    }

    // The values of a unique are compared as text: only text-like attribute types (where equal
    // values are equal texts once blanks are collapsed) and no wildcard in reach.
    bool unicoComparavel(const Elemento &e, const Unico &u)
    {
        // Particles already visited are not entered again, which ends the walk in recursive
        // content.
        std::unordered_set<const Particula *> vistas;
        std::function<bool(const Particula *)> visita = [&](const Particula *p) -> bool {
            if (!p || !vistas.insert(p).second)
                return true;
            switch (p->tipo) {
            case Particula::Qualquer:
            case Particula::Desconhecida:
                // Below a wildcard or an unknown particle the attribute might appear with any
                // type, so the rule cannot be promised.
                return false;
            case Particula::Seq:
            case Particula::Esc:
                return std::all_of(p->filhos.begin(), p->filhos.end(), visita);
            case Particula::Elem: {
                const Elemento *f = p->elemento;
                if (f->naoSuportado || (f->complexo && f->complexo->naoSuportado))
                    return false;
                // An element of simple type carries no attributes.
                if (!f->complexo)
                    return true;
                // An integer attribute is the sort of case kept out here: "1" and "01" are the
                // same value but different texts.
                for (const Atributo &x : f->complexo->atributos)
                    if (x.ns.empty() && x.nome == u.atributo && x.tipo->base != Base::Texto && x.tipo->base != Base::Id
                        && x.tipo->base != Base::Uri)
                        return false;
                return !u.descendentes || visita(f->complexo->conteudo);
            }
            }
            return false;
        };
        // Starts at the content of the declaring element, because its own attributes are outside
        // both selectors.
        return e.complexo && !e.complexo->naoSuportado && visita(e.complexo->conteudo);
    }

    SchemaCompilado &m_;
    // A deque, since carregados_ and the definitions hold pointers to its entries.
    std::deque<Arquivo> arquivos_;
    QHash<QString, Arquivo *> carregados_;
    std::unordered_set<const TipoComplexo *> emConstrucao_;
    // Keyed by "namespace|name" and filled by carrega before the first declaration is read, so the
    // order of declarations in the files does not matter.
    std::unordered_map<std::string, Definicao> tipos_, elementos_, atributos_;
    std::unordered_map<std::string, TipoSimples *> predefinidos_;
    // Keyed by the XSD text of the pattern; the entries share the compiled code the model owns.
    std::unordered_map<std::string, Padrao> padroesCompilados_;
    std::unordered_map<const xmlNode *, TipoSimples *> memoSimples_;
    std::unordered_map<const xmlNode *, TipoComplexo *> memoComplexos_;
    std::unordered_map<const xmlNode *, Elemento *> memoElementos_;
};

// ---------------------------------------------------------------------------------------------

struct MatchData {
    // One pair of offsets is enough, as the translated patterns capture nothing and just the fact
    // of a match is wanted.
    pcre2_match_data *md = pcre2_match_data_create(1, nullptr);
    ~MatchData() { pcre2_match_data_free(md); }
};

// One object serves one check, either through elemento() on a tree or through the ...Fluxo calls
// on events. A refusal leaves by exception and skips the clean-up of the stacks, so the object is
// of no use afterwards; the next constructor clears what the thread keeps.
class Verificacao {
    // Normal: checked against a declaration. Laxo: taken by a lax wildcard without a declaration.
    // Pula: skipped with all that is below it.
    enum class Modo : unsigned char { Normal, Laxo, Pula };
    struct Filho {
        const xmlNode *no;   // null in a check by events
        int id;              // the name's number in the model, -1 when it has none
        // The namespace's position in the model's list, or -1 for one the model lacks.
        int ns;
        const char *nome = nullptr;   // in a check by events
        std::string_view nsTexto;
    };

public:
    explicit Verificacao(const SchemaCompilado &m)
        : m_(m), filhos_(rascunho_.filhos), decl_(rascunho_.decl), ids_(rascunho_.ids), md(md_.md)
    {
        // clear() keeps the memory, and also removes what a previous check on this thread left
        // when it ended by an exception.
        filhos_.clear();
        decl_.clear();
        ids_.clear();
        vistosUnicos_.swap(vistosGuardados_);   // the sets' room of the thread's last check
        quadros_.reserve(16);   // deeper than the layouts go
    }
    // Hands the sets back to the thread for its next check.
    ~Verificacao() { vistosUnicos_.swap(vistosGuardados_); }
    // The members refer to per-thread storage, which two objects must not share.
    Verificacao(const Verificacao &) = delete;
    Verificacao &operator=(const Verificacao &) = delete;

    void elemento(const xmlNode *no, const Elemento &e)
    {
        // Unsupported is reported at the moment the element is met, so a document that does not
        // use it can still be judged.
        if (e.naoSuportado)
            throw NaoSuportado{};
        if (e.simples) {
            // No declared attributes means none at all, xsi:type included. Namespace declarations
            // are kept apart by libxml2 and do not count.
            if (no->properties)
                throw Reprova{};
            const std::string_view v = conteudoTexto(no);
            valor(*e.simples, v, nullptr);
            fixo(e, v, *e.simples);
            return;
        }
        const TipoComplexo &t = *e.complexo;
        if (t.naoSuportado)
            throw NaoSuportado{};
        atributos(no, t);
        if (t.simples) {
            const std::string_view v = conteudoTexto(no);
            valor(*t.simples, v, nullptr);
            if (e.temFixo)
                fixo(e, v, *t.simples);
        } else {
            // All levels share one stack: this element's children take the places from inicio to
            // fim, and deeper calls work above them.
            const size_t inicio = filhos_.size();
            for (const xmlNode *c = no->children; c; c = c->next) {
                switch (c->type) {
                case XML_ELEMENT_NODE:
                    filhos_.push_back({c, idNome(reinterpret_cast<const char *>(c->name)), nsId(c)});
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (!t.misto) {
                        const std::string_view s = texto(c->content);
                        // An element with an empty type takes no text, not even blanks; with a
                        // content model blanks between the children are fine.
                        if (!t.conteudo || !std::all_of(s.begin(), s.end(), ehBranco))
                            throw Reprova{};
                    }
                    break;
                case XML_COMMENT_NODE:
                case XML_PI_NODE:
                    break;
                default:
                    // Other nodes, such as an entity reference left in place, are not judged here.
                    throw Reprova{};
                }
            }
            const size_t fim = filhos_.size();
            // decl_ runs in parallel to filhos_: the matching writes into it the declaration
            // chosen for each child.
            decl_.resize(fim);
            size_t pos = inicio;
            // With a content model it must match and use up all the children; without one there
            // may be no child at all.
            if (t.conteudo ? !casa(*t.conteudo, pos, fim) || pos != fim : fim != inicio)
                throw Reprova{};
            // The descent starts once the whole level has matched. Access is by index because
            // deeper calls may make the vectors grow and move. A null entry is a child taken by a
            // skipping wildcard and is left alone.
            for (size_t i = inicio; i < fim; ++i)
                if (decl_[i] == &laxo_)
                    laxo(filhos_[i].no);
                else if (decl_[i])
                    elemento(filhos_[i].no, *decl_[i]);
            // Gives the level's places back, as the caller goes on with its own entries below
            // them.
            filhos_.resize(inicio);
            decl_.resize(inicio);
        }
        for (const Unico &u : e.unicos)
            unico(no, u);
    }

    // ---- The same check driven by a writer's events, without a tree. Each open element is a
    // frame; the content model of a complex one advances by a stack of particle states (the
    // particle, its rounds so far, in a sequence the child at work), greedy as `casa` is but
    // without going back: where `casa` would take back a round, this turns the document down
    // (the caller then checks the tree). What it passes is a match of every content model.

    using AtributoFluxo = AtributoEmFluxo;

    void abreFluxo(const char *nome, std::string_view ns, const AtributoFluxo *atributos, size_t n)
    {
        // Name and namespace are turned into the model's numbers once, and all comparisons below
        // use those.
        Filho f{nullptr, idNome(nome), nsIdDe(ns)};
        f.nome = nome;
        f.nsTexto = ns;
        const Elemento *decl = nullptr;
        Modo modo = Modo::Normal;
        // the uniques above that take this element's attribute (skipped content too, as the
        // tree's walk of them sees it)
        for (size_t k = 0; n && k < unicosAbertos_.size(); ++k) {
            // The entries are positions in quadros_, not pointers, since that vector may move when
            // it grows.
            const size_t q = unicosAbertos_[k];
            // The new element's frame would come right behind the last one, so its parent is the
            // frame at size - 1.
            const bool filho = q + 1 == quadros_.size();
            const std::vector<Unico> &us = quadros_[q].e->unicos;
            for (size_t j = 0; j < us.size(); ++j) {
                if (!us[j].descendentes && !filho)
                    continue;
                for (size_t i = 0; i < n; ++i)
                    if (us[j].atributo == atributos[i].nome
                        && !vistosUnicos_[quadros_[q].unicos + j].insere(normaliza(atributos[i].valor, Espaco::Colapsa, normal_)))
                        throw Reprova{};
            }
        }
        // The first element has to be declared globally, as in the check of a tree.
        if (quadros_.empty()) {
            auto it = m_.globais.find(chave(ns, nome));
            if (it == m_.globais.end())
                throw Reprova{};
            decl = it->second;
        } else {
            Quadro &pai = quadros_.back();
            switch (pai.modo) {
            case Modo::Pula:
                // A frame is pushed even for skipped content, so that each closing event finds its
                // own.
                quadros_.push_back({nullptr, Modo::Pula});
                return;
            case Modo::Laxo: {
                auto it = m_.globais.find(chave(ns, nome));
                // Inside lax content a declared element is checked in full again, while an
                // undeclared one stays lax.
                if (it == m_.globais.end())
                    modo = Modo::Laxo;
                else
                    decl = it->second;
                break;
            }
            case Modo::Normal:
                if (!pai.e->complexo || pai.e->complexo->simples)
                    throw Reprova{};   // a child in simple content
                decl = avanca(pai, f);
                // avanca answers in three ways: a declaration, the address of laxo_ for lax
                // content, or null for skipped content.
                if (decl == &laxo_)
                    modo = Modo::Laxo;
                else if (!decl)
                    modo = Modo::Pula;
                break;
            }
        }
        empurra(decl, modo, atributos, n);
    }

    // The frame of an element whose declaration is known (null when skipped or lax), after its attributes' check.
    void empurra(const Elemento *decl, Modo modo, const AtributoFluxo *atributos, size_t n)
    {
        // Nothing of a skipped element is looked at, its attributes included.
        if (modo == Modo::Pula) {
            quadros_.push_back({nullptr, Modo::Pula});
            return;
        }
        // A parser would have refused repeated names; events come straight from a writer, and the
        // count of required attributes below relies on the names being distinct.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                if (std::strcmp(atributos[i].nome, atributos[j].nome) == 0)
                    throw Reprova{};
        if (modo == Modo::Laxo) {
            // The tree check turns attributes on such an element down as well, in laxo().
            if (n)
                throw Reprova{};
            quadros_.push_back({nullptr, Modo::Laxo});
            return;
        }
        const Elemento &e = *decl;
        if (e.naoSuportado)
            throw NaoSuportado{};
        if (e.simples) {
            if (n)
                throw Reprova{};
        } else {
            const TipoComplexo &t = *e.complexo;
            if (t.naoSuportado)
                throw NaoSuportado{};
            int obrigatorios = 0;
            for (size_t i = 0; i < n; ++i) {
                const Atributo *d = nullptr;
                // Events carry no attribute namespaces, so an attribute declared as qualified is
                // not matched.
                for (const Atributo &x : t.atributos)
                    if (x.nome == atributos[i].nome && x.ns.empty()) {
                        d = &x;
                        break;
                    }
                if (!d || d->proibido)
                    throw Reprova{};
                // The last argument says that this is an attribute, which makes an ID count for
                // uniqueness though there is no node.
                valor(*d->tipo, atributos[i].valor, nullptr, true);
                if (d->temFixo && normaliza(atributos[i].valor, d->tipo->espaco, normal_) != d->fixo)
                    throw Reprova{};
                obrigatorios += d->obrigatorio;
            }
            if (obrigatorios != t.obrigatorios)
                throw Reprova{};
        }
        Quadro q{&e, Modo::Normal};
        // Marks the height of the two shared stacks; what is above belongs to this element and is
        // cut off when it closes.
        q.base = estados_.size();
        q.texto = textoFluxo_.size();
        if (!e.unicos.empty()) {
            // Each of the element's rules gets a set of its own, at q.unicos plus its position.
            // Sets left from earlier elements are emptied and used again.
            q.unicos = nVistos_;
            for (size_t j = 0; j < e.unicos.size(); ++j, ++nVistos_)
                if (nVistos_ == vistosUnicos_.size())
                    vistosUnicos_.emplace_back();
                else
                    vistosUnicos_[nVistos_].limpa();
            // The position the frame is about to take, hence before the push_back below.
            unicosAbertos_.push_back(quadros_.size());
        }
        quadros_.push_back(q);
    }

    // An element with its text and no attributes, in one step: a simple one is checked at once,
    // without a frame.
    void folhaFluxo(const char *nome, std::string_view ns, std::string_view v)
    {
        if (!quadros_.empty() && quadros_.back().modo == Modo::Normal) {
            Quadro &pai = quadros_.back();
            // The test has to precede avanca, which reads the content model of the parent.
            if (!pai.e->complexo || pai.e->complexo->simples)
                throw Reprova{};   // a child in simple content
            Filho f{nullptr, idNome(nome), nsIdDe(ns)};
            f.nome = nome;
            f.nsTexto = ns;
            const Elemento *decl = avanca(pai, f);
            // Set by avanca during this call alone, as it clears the field when it starts.
            if (folhaAchada_) {   // the element's type at hand, from its sequence's summary
                valor(*folhaAchada_, v, nullptr);
                return;
            }
            // Reached for a repeated occurrence of an element, for one found through a wildcard
            // and for one with a fixed value, where the summary gave no type.
            if (decl && decl != &laxo_ && !decl->naoSuportado && decl->simples) {
                valor(*decl->simples, v, nullptr);
                fixo(*decl, v, *decl->simples);
                return;
            }
            // anything else the long way, with the declaration already taken
            empurra(decl == &laxo_ ? nullptr : decl, decl == &laxo_ ? Modo::Laxo : decl ? Modo::Normal : Modo::Pula, nullptr, 0);
        } else {
            // No open element, or a lax or skipped parent: the general way, which pushes a frame
            // for the two calls below.
            abreFluxo(nome, ns, nullptr, 0);
        }
        textoFluxo(v);
        fechaFluxo();
    }

    void textoFluxo(std::string_view v)
    {
        // Text outside the root element.
        if (quadros_.empty())
            throw Reprova{};
        const Quadro &q = quadros_.back();
        // Text in lax or skipped content is not judged.
        if (q.modo != Modo::Normal)
            return;
        if (q.e->simples || q.e->complexo->simples) {
            // Collected until the element closes, because the writer may hand over a value in
            // pieces and the type applies to the whole.
            textoFluxo_.append(v);
            return;
        }
        const TipoComplexo &t = *q.e->complexo;
        // The same rule as for text nodes between children in elemento().
        if (!t.misto && (!t.conteudo || !std::all_of(v.begin(), v.end(), ehBranco)))
            throw Reprova{};
    }

    void fechaFluxo()
    {
        if (quadros_.empty())
            throw Reprova{};
        const Quadro &q = quadros_.back();
        if (q.modo == Modo::Normal) {
            const Elemento &e = *q.e;
            // An element that collects text has no child elements, so all from its mark to the end
            // is its own.
            const std::string_view v = std::string_view(textoFluxo_).substr(q.texto);
            if (e.simples) {
                valor(*e.simples, v, nullptr);
                fixo(e, v, *e.simples);
            } else if (e.complexo->simples) {
                valor(*e.complexo->simples, v, nullptr);
                fixo(e, v, *e.complexo->simples);
            } else {
                // For element content, closing is the moment to find out whether something
                // compulsory did not come.
                terminaConteudo(q, *e.complexo);
            }
            // Both stacks go back to the height they had when the element opened.
            textoFluxo_.resize(q.texto);
            estados_.resize(q.base);
            // The innermost open element with uniqueness rules is this one, so the last entry is
            // the one to remove.
            if (!e.unicos.empty()) {
                nVistos_ = q.unicos;
                unicosAbertos_.pop_back();
            }
        }
        // `q` refers into this vector and must not be used from here on.
        quadros_.pop_back();
        if (quadros_.empty())
            fechouRaiz_ = true;
    }

    // False when nothing was opened or something is still open; resultado() turns that into a
    // failure.
    bool terminouFluxo() const { return fechouRaiz_ && quadros_.empty(); }

private:

    struct Quadro {
        // Null in lax and skipped frames, where there is no declaration to check against.
        const Elemento *e = nullptr;
        Modo modo = Modo::Normal;
        bool iniciou = false;   // the content model took its first child
        size_t base = 0;        // the frame's particle states from here on
        size_t texto = 0;       // its text from here on
        size_t unicos = 0;      // its uniques' sets from here on
    };

    struct EstadoParticula {
        // One entry per nested particle, the outermost at the frame's base and the element at work
        // on top.
        const Particula *p;
        int n;   // rounds (occurrences) so far, the current one included
        int i;   // in a sequence or choice, the child at work
        // the particle's kind and bounds, at hand (a leaf's particle is not looked at again)
        Particula::Tipo tipo;
        int min, max;
    };
    // A state at the beginning of round n, with the kind and bounds copied from the particle.
    static EstadoParticula estado(const Particula &p, int n) { return {&p, n, 0, p.tipo, p.min, p.max}; }

    // Whether one round may be empty, which `anulavel` does not tell since min 0 sets it too. It
    // decides whether rounds short of the minimum can count as empty ones: with min 2 of (a?, b?),
    // one round seen is enough.
    static bool corpoAnulavel(const Particula &p)
    {
        switch (p.tipo) {
        case Particula::Seq:
            return std::all_of(p.filhos.begin(), p.filhos.end(), [](const Particula *f) { return f->anulavel; });
        case Particula::Esc:
            return std::any_of(p.filhos.begin(), p.filhos.end(), [](const Particula *f) { return f->anulavel; });
        default:
            return false;
        }
    }

    // A wildcard's element: its global declaration, laxo_ for lax content, null when skipped.
    const Elemento *doCuringa(const Particula &p, const Filho &f)
    {
        if (p.pula)
            return nullptr;
        auto it = m_.globais.find(chave(f.nsTexto, f.nome));
        // A strict wildcard demands a declaration; a lax one goes on without.
        if (it == m_.globais.end() && p.estrito)
            throw Reprova{};
        return it == m_.globais.end() ? &laxo_ : it->second;
    }

    // A round of p (its n-th) begun by the element: the states from p down to the element's pushed.
    bool rodada(const Particula &p, const Filho &f, int n, const Elemento *&decl)
    {
        // A particle with max 0 can have no round, and round n must not pass the maximum.
        if (p.max == 0 || (p.max > 0 && n > p.max))
            return false;
        // On true the states down to the element are on the stack and `decl` is set; on false the
        // stack is as it was.
        switch (p.tipo) {
        case Particula::Elem:
            if (!nomeConfere(p, f))
                return false;
            decl = p.elemento;
            estados_.push_back(estado(p, n));
            return true;
        case Particula::Qualquer:
            if (!aceita(p, f))
                return false;
            decl = doCuringa(p, f);
            estados_.push_back(estado(p, n));
            return true;
        case Particula::Seq:
        case Particula::Esc: {
            // The group's own state goes under those of its children, so it is pushed first and
            // taken off again if none of them fits.
            const size_t k = estados_.size();
            estados_.push_back(estado(p, n));
            for (size_t i = 0; i < p.resumos.size(); ++i) {
                if (filhoComeca(p, k, i, f, decl))
                    return true;
                // In a sequence a later child may begin the round just when those before it can be
                // empty; in a choice all of them are tried.
                if (p.tipo == Particula::Seq && !p.resumos[i].anulavel)
                    break;
            }
            estados_.pop_back();
            return false;
        }
        case Particula::Desconhecida:
            throw NaoSuportado{};
        }
        return false;
    }

    // The i-th child of p (a sequence or choice whose state is the k-th) begun by the element: its
    // states pushed and p's state at it. An element child is taken at hand, from p's summaries.
    bool filhoComeca(const Particula &p, size_t k, size_t i, const Filho &f, const Elemento *&decl)
    {
        // The summary settles the usual case, an element child, without loading the child. For a
        // group or wildcard the name's bit is asked first, and rodada makes sure when it is set.
        const Particula::Resumo &c = p.resumos[i];
        if (c.tipo == Particula::Elem) {
            if (c.nunca || c.idNome != f.id || c.nsId != f.ns)
                return false;
            const Particula::Detalhe &d = p.detalhes[i];
            // The same state that rodada would push for the first round of an element, built from
            // values at hand.
            estados_.push_back({d.particula, 1, 0, Particula::Elem, d.min, d.max});
            decl = d.elemento;
            // Null unless the element is a plain leaf; folhaFluxo takes its short way from it.
            folhaAchada_ = d.folha;
        } else if (!((c.primeiros >> (unsigned(f.id) & 63)) & 1) || !rodada(*p.filhos[i], f, 1, decl)) {
            return false;
        }
        // Goes by position because the pushes above may have moved the array.
        estados_[k].i = int(i);
        return true;
    }

    // The declaration of the next child of the frame's element.
    const Elemento *avanca(Quadro &q, const Filho &f)
    {
        // The caller has made sure that the element is of complex type without simple content.
        const TipoComplexo &t = *q.e->complexo;
        const Elemento *decl = nullptr;
        folhaAchada_ = nullptr;
        // With no content model, or when the child cannot begin it, there is no place for the
        // child.
        if (!q.iniciou) {
            q.iniciou = true;
            if (!t.conteudo || !rodada(*t.conteudo, f, 1, decl))
                throw Reprova{};
            return decl;
        }
        // Works from the innermost state outwards: the first particle that can take the child
        // does, and those that are complete are popped on the way.
        while (estados_.size() > q.base) {
            const size_t k = estados_.size() - 1;
            // A copy, because the pops and pushes below overwrite the place.
            const EstadoParticula s = estados_[k];
            if (s.tipo == Particula::Elem) {
                // an element's round is over: another of it (what rodada does for one), or it is done
                estados_.pop_back();
                if ((s.max < 0 || s.n < s.max) && nomeConfere(*s.p, f)) {
                    estados_.push_back(estado(*s.p, s.n + 1));
                    return s.p->elemento;
                }
                // Another name came before the minimum was reached; as the match does not go back,
                // this is final.
                if (s.n < s.min)
                    throw Reprova{};
                continue;
            }
            const Particula &p = *s.p;
            if (p.tipo == Particula::Seq)
                for (size_t j = size_t(s.i) + 1; j < p.resumos.size(); ++j) {
                    if (filhoComeca(p, k, j, f, decl))
                        return decl;
                    if (!p.resumos[j].anulavel)
                        throw Reprova{};   // the round cannot end here
                }
            // the round is over: another one (when the name may begin one), or p is done
            estados_.pop_back();
            // The bit test spares the attempt for most names that cannot start the round; a bit
            // shared by two names costs an attempt that fails.
            if (((p.primeiros >> (unsigned(f.id) & 63)) & 1) && rodada(p, f, s.n + 1, decl))
                return decl;
            // Short of the minimum the particle passes when its remaining rounds could be empty;
            // an element or a wildcard has no empty round.
            if (s.n < p.min && !corpoAnulavel(p))
                throw Reprova{};
        }
        throw Reprova{};   // past the end of the content
    }

    void terminaConteudo(const Quadro &q, const TipoComplexo &t)
    {
        // Without any child the content model has to accept nothing at all, and there are no
        // states to look at.
        if (!q.iniciou) {
            if (t.conteudo && !t.conteudo->anulavel && t.conteudo->max != 0)
                throw Reprova{};
            return;
        }
        // The states are read but not removed; fechaFluxo cuts them off afterwards.
        for (size_t k = estados_.size(); k > q.base; --k) {
            const EstadoParticula &s = estados_[k - 1];
            if (s.tipo == Particula::Elem) {
                if (s.n < s.min)
                    throw Reprova{};
                continue;
            }
            const Particula &p = *s.p;
            // What comes after the child at work in each open sequence has to be optional.
            if (p.tipo == Particula::Seq)
                for (size_t j = size_t(s.i) + 1; j < p.filhos.size(); ++j)
                    if (!p.filhos[j]->anulavel)
                        throw Reprova{};
            if (s.n < p.min && !corpoAnulavel(p))
                throw Reprova{};
        }
    }

    int nsIdDe(std::string_view ns)
    {
        // the same text as the last time (the caller keeps it as it is while the check is open)
        if (temUltimoNsFluxo_ && ns.data() == ultimoNsFluxoEm_ && ns.size() == ultimoNsFluxo_.size())
            return ultimoNsIdFluxo_;
        // The same text at another address: the new address is remembered, so the next event is
        // settled without comparing characters.
        if (temUltimoNsFluxo_ && ns == ultimoNsFluxo_) {
            ultimoNsFluxoEm_ = ns.data();
            return ultimoNsIdFluxo_;
        }
        auto it = std::find(m_.namespaces.begin(), m_.namespaces.end(), ns);
        temUltimoNsFluxo_ = true;
        // The text is copied as well, since the caller's memory may be gone when a different
        // address turns up.
        ultimoNsFluxo_.assign(ns);
        ultimoNsFluxoEm_ = ns.data();
        // -1 stands for a namespace without declarations; no element of the model carries it, but
        // a wildcard can still take the child by its text.
        ultimoNsIdFluxo_ = it == m_.namespaces.end() ? -1 : int(it - m_.namespaces.begin());
        return ultimoNsIdFluxo_;
    }

    std::vector<Quadro> quadros_;
    // The particle states: a stack of plain values, pushed and popped at hand.
    struct Estados {
        std::unique_ptr<EstadoParticula[]> v{new EstadoParticula[64]};
        size_t n = 0, capacidade = 64;
        size_t size() const { return n; }
        // The reference is valid until the next push_back, which may move the array.
        EstadoParticula &operator[](size_t k) { return v[k]; }
        void push_back(const EstadoParticula &e)
        {
            if (n == capacidade)
                cresce();
            v[n++] = e;
        }
        void pop_back() { --n; }
        void resize(size_t k) { n = k; }   // down only
        void cresce()
        {
            // Doubles the room and copies the entries in use; the old array goes when `v` is
            // replaced.
            std::unique_ptr<EstadoParticula[]> w(new EstadoParticula[capacidade * 2]);
            std::copy(v.get(), v.get() + n, w.get());
            v = std::move(w);
            capacidade *= 2;
        }
    };
    Estados estados_;
    const TipoSimples *folhaAchada_ = nullptr;   // set by avanca: the type of a plain leaf it took
    // Positions in quadros_ of the open elements with uniqueness rules, the outermost first.
    std::vector<size_t> unicosAbertos_;
    // The values a unique has seen: their hashes in order, each with its text's place in `textos`
    // (one block for all of them, without a node a value).
    struct Vistos {
        struct Chave {
            std::size_t hash;
            std::uint32_t inicio, tamanho;
        };
        std::vector<Chave> chaves;
        std::string textos;
        // False when the value was seen already.
        bool insere(std::string_view v)
        {
            // The search by hash narrows the values down, and the comparison of texts among equal
            // hashes decides.
            const std::size_t h = std::hash<std::string_view>{}(v);
            auto it = std::lower_bound(chaves.begin(), chaves.end(), h, [](const Chave &c, std::size_t x) { return c.hash < x; });
            for (auto j = it; j != chaves.end() && j->hash == h; ++j)
                if (std::string_view(textos).substr(j->inicio, j->tamanho) == v)
                    return false;
            // Inserted at the place found, which keeps the keys sorted for the next search. The
            // position is noted before the text is added at the end.
            chaves.insert(it, {h, std::uint32_t(textos.size()), std::uint32_t(v.size())});
            textos.append(v);
            return true;
        }
        void limpa()
        {
            // Empties the set without giving up its memory.
            chaves.clear();
            textos.clear();
        }
    };
    // The first nVistos_ are in use; the others keep their room for the next ones.
    std::vector<Vistos> vistosUnicos_;
    // Grows as elements with uniqueness rules open and falls back as they close, like a stack.
    size_t nVistos_ = 0;
    static thread_local std::vector<Vistos> vistosGuardados_;
    // The text of all open elements in one string, each frame knowing where its part starts.
    std::string textoFluxo_;
    bool fechouRaiz_ = false;
    bool temUltimoNsFluxo_ = false;
    std::string ultimoNsFluxo_;
    const char *ultimoNsFluxoEm_ = nullptr;
    int ultimoNsIdFluxo_ = -1;

public:

private:
    // An element a lax wildcard took without a declaration for it: of any type, its children
    // checked against the declarations there are. Attributes are not looked into: turned down.
    void laxo(const xmlNode *no)
    {
        if (no->properties)
            throw Reprova{};
        for (const xmlNode *c = no->children; c; c = c->next) {
            switch (c->type) {
            case XML_ELEMENT_NODE: {
                auto it = m_.globais.find(chave(nsDe(c), texto(c->name)));
                // Without a declaration the same lax treatment goes one level down; with one the
                // full check takes over.
                if (it == m_.globais.end())
                    laxo(c);
                else
                    elemento(c, *it->second);
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                break;
            default:
                throw Reprova{};
            }
        }
    }

    // Compared by address to mean "lax, without a declaration"; its fields are not what matters.
    static const Elemento laxo_;

    std::string_view conteudoTexto(const xmlNode *no)
    {
        const xmlNode *c = no->children;
        if (!c)
            return {};
        // The usual single text node is returned as a view of the tree, without a copy.
        if (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
            return texto(c->content);
        // Text split by comments or CDATA sections is joined in texto_; the view returned is valid
        // until the next call that joins.
        texto_.clear();
        for (; c; c = c->next) {
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
                texto_ += texto(c->content);
            else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE)
                throw Reprova{};
        }
        return texto_;
    }

    void fixo(const Elemento &e, std::string_view v, const TipoSimples &t)
    {
        // Compared after the whitespace rule; `v` must not be a view of normal_, which is
        // overwritten here.
        if (e.temFixo && normaliza(v, t.espaco, normal_) != e.fixo)
            throw Reprova{};
    }

    void atributos(const xmlNode *no, const TipoComplexo &t)
    {
        int obrigatorios = 0;
        // Name and namespace both have to agree with a declaration.
        for (const xmlAttr *a = no->properties; a; a = a->next) {
            const std::string_view nome = texto(a->name);
            const std::string_view ns = a->ns ? texto(a->ns->href) : std::string_view();
            const Atributo *d = nullptr;
            for (const Atributo &x : t.atributos)
                if (x.nome == nome && x.ns == ns) {
                    d = &x;
                    break;
                }
            if (!d || d->proibido)
                throw Reprova{};
            std::string_view v;
            // Declared outside the branches because `v` may point into it until the checks below
            // are done.
            std::string junto;
            if (!a->children)
                v = {};
            else if (!a->children->next && a->children->type == XML_TEXT_NODE)
                v = texto(a->children->content);
            else {
                // A value in several nodes, with entity references among them, is put together by
                // libxml2, which returns a string to be freed.
                xmlChar *s = xmlNodeListGetString(no->doc, a->children, 1);
                junto = s ? reinterpret_cast<const char *>(s) : "";
                xmlFree(s);
                v = junto;
            }
            // Passing the node marks the value as an attribute's and gives access to the IDs the
            // document knows.
            valor(*d->tipo, v, a);
            if (d->temFixo && normaliza(v, d->tipo->espaco, normal_) != d->fixo)
                throw Reprova{};
            obrigatorios += d->obrigatorio;
        }
        // Each attribute found is distinct and declared, so equal totals mean that no required one
        // is absent.
        if (obrigatorios != t.obrigatorios)
            throw Reprova{};
    }

    static bool ncName(std::string_view s)
    {
        // ASCII letters alone, which is narrower than XML's own rule: an ID with an accented
        // letter is turned down here.
        auto inicial = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
        if (s.empty() || !inicial(s[0]))
            return false;
        return std::all_of(s.begin() + 1, s.end(), [&](char c) {
            return inicial(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
        });
    }

    // Characters, not bytes; a malformed sequence or a control character turns the value down.
    static long long caracteres(std::string_view s)
    {
        // printable ASCII, the usual case: one character a byte
        unsigned char fora = 0;
        // Shifted down by 0x20, printable ASCII falls in 0 to 0x5E; control characters wrap round
        // to large values. The loop has no early exit, which lets a compiler work on many bytes at
        // a time.
        for (char c : s)
            fora |= static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x20) >= 0x5F;
        if (!fora)
            return (long long)s.size();
        long long n = 0;
        for (size_t i = 0; i < s.size(); ++n) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                // Of the control characters, tab, line feed and carriage return are allowed in
                // XML.
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    throw Reprova{};
                ++i;
                continue;
            }
            // C0 and C1 cannot begin a valid sequence, so lead bytes start at C2 and, by the next
            // test, end at F4.
            const int k = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
            if (k < 0 || c > 0xF4 || i + k >= s.size())
                throw Reprova{};
            for (int j = 1; j <= k; ++j)
                if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80)
                    throw Reprova{};
            // One step per character: "ção" takes five bytes and counts 3.
            i += k + 1;
        }
        return n;
    }

    // Base64 without blanks, in groups of four, padded as the grammar says (the bits the padding
    // leaves out at zero): checked here. Anything else goes to libxml2's reading.
    static bool base64Canonico(std::string_view s)
    {
        // The empty value passes and counts as no octets.
        if (s.size() % 4)
            return false;
        // The six-bit value of a character, or -1 for one outside the alphabet, '=' included, so
        // padding in the middle fails.
        auto valor = [](char c) -> int {
            return c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
                 : c == '+' ? 62 : c == '/' ? 63 : -1;
        };
        size_t fim = s.size();
        int pad = 0;
        // Two padding signs at most are taken off; a third is seen as an invalid character below.
        while (pad < 2 && fim > 0 && s[fim - 1] == '=') {
            --fim;
            ++pad;
        }
        for (size_t i = 0; i < fim; ++i)
            if (valor(s[i]) < 0)
                return false;
        if (pad && fim == 0)
            return false;
        // With two signs the last character gives two bits to the octet, and its lower four must
        // be zero. "QQ==" passes: Q is 16, binary 010000.
        if (pad == 2 && (valor(s[fim - 1]) & 0x0F))
            return false;
        // With one sign the last character gives four bits, and its lower two must be zero.
        if (pad == 1 && (valor(s[fim - 1]) & 0x03))
            return false;
        return true;
    }

    static long long octetosCanonicos(std::string_view s)
    {
        // Counts on base64Canonico having accepted the text: "QUI=" is one group of three octets
        // less one for the sign, so 2.
        size_t pad = 0;
        for (size_t i = s.size(); i > 0 && s[i - 1] == '='; --i)
            ++pad;
        return (long long)(s.size() / 4 * 3 - pad);
    }

    static long long octetos(std::string_view s)
    {
        // For the form with blanks inside: "QU I=" has three data characters and one sign, 4 / 4 *
        // 3 - 1 = 2.
        long long dados = 0, iguais = 0;
        for (char c : s) {
            if (c == '=')
                ++iguais;
            else if (!ehBranco(c))
                ++dados;
        }
        return (dados + iguais) / 4 * 3 - iguais;
    }

    // `atributo`: the value is an attribute's (IDs are unique among attributes only); `no`, the
    // attribute's node when there is a parsed document (the IDs it already knows).
    void valor(const TipoSimples &t, std::string_view bruto, const xmlAttr *no, bool atributo = false)
    {
        if (t.naoSuportado)
            throw NaoSuportado{};
        // IDs must not go through the memory of passed values, because their verdict depends on
        // the IDs seen before. Plain text and integers go straight to the check too.
        if (t.base != Base::Uri && t.base != Base::Outro && t.base != Base::Base64)
            return valorDe(t, bruto, no, atributo);
        // The types read the long way (the type library, base64's alphabet): a text that passed
        // before passes again at once, a value's verdict depending on its type and text alone.
        ValorAprovado &a = aprovados_[lugarAprovado(t, bruto)];
        // All three have to agree, so a slot shared by two values costs a new check and nothing
        // else. The model's number guards against a type at the address of one from a freed model.
        if (a.tipo == &t && a.serie == m_.serie && std::string_view(a.valor) == bruto)
            return;
        // A value that fails leaves by exception, so what is stored below has passed.
        valorDe(t, bruto, no, atributo);
        a.serie = m_.serie;
        a.tipo = &t;
        a.valor.assign(bruto);
    }

    // The last text that passed for a type, in a slot by the type and the text's length and end.
    struct ValorAprovado {
        std::uint64_t serie = 0;
        const TipoSimples *tipo = nullptr;
        std::string valor;
    };
    static thread_local ValorAprovado aprovados_[64];
    static std::size_t lugarAprovado(const TipoSimples &t, std::string_view v)
    {
        // The end of the text is used because values of one type often begin alike and differ
        // there.
        std::uint64_t fim = 0;
        const std::size_t k = std::min<std::size_t>(v.size(), 8);
        if (k)
            std::memcpy(&fim, v.data() + v.size() - k, k);
        // Type address, length and text end are mixed so that close values spread over the slots;
        // the quality of the mix affects speed, not results.
        const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(&t)) ^ (std::uint64_t(v.size()) << 40) ^ (fim * 0xFF51AFD7ED558CCDull);
        // The top six bits give a number from 0 to 63, which matches the size of aprovados_ and
        // has to change with it.
        return std::size_t((h * 0x9E3779B97F4A7C15ull) >> 58);
    }

    void valorDe(const TipoSimples &t, std::string_view bruto, const xmlAttr *no, bool atributo)
    {
        atributo = atributo || no;
        // `v` may be a view of normal_, so nothing below may normalise into that buffer while v is
        // in use.
        const std::string_view v = t.espaco == Espaco::Preserva ? bruto : normaliza(bruto, t.espaco, normal_);
        if (t.base == Base::Texto && t.rapido && !t.enums && !t.temMin && !t.temMax && t.padrao.forma != Padrao::Forma::Pcre) {
            // A text of a hand-matched shape: what the shape takes is printable, a character a byte
            // but for Latin letters (two), counted as it is matched.
            if (!casaForma(t.padrao, v))
                throw Reprova{};
            // For the shape Texto the bytes of the form 10xxxxxx are taken off, since they
            // continue a character: "ção" is five bytes less two, 3. The other shapes are pure
            // ASCII.
            long long n = (long long)v.size();
            if (t.padrao.forma == Padrao::Forma::Texto)
                for (char c : v)
                    n -= (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            if ((t.minComprimento >= 0 && n < t.minComprimento) || (t.maxComprimento >= 0 && n > t.maxComprimento))
                throw Reprova{};
            return;
        }
        const bool canonico = t.base == Base::Base64 && base64Canonico(v);
        // Runs for all types, as it also turns down malformed text and control characters before a
        // library sees the value.
        const long long n = canonico ? octetosCanonicos(v) : caracteres(v);
        switch (t.base) {
        case Base::Texto:
            break;
        case Base::Id:
            // Different sizes mean that blanks were collapsed; an ID written with them is refused.
            if (v.size() != bruto.size() || !ncName(v))
                throw Reprova{};
            if (atributo) {
                // The set lives for one check, and a second appearance of the same ID in it is a
                // failure.
                if (!ids_.emplace(v).second)
                    throw Reprova{};
                // IDs the document already knows (an earlier check of the whole of it, xml:id)
                if (no && no->doc) {
                    // libxml2 wants a zero-terminated string, which a view does not promise.
                    terminado_.assign(v);
                    // Finding the very attribute being checked is fine: the document may have
                    // registered it already.
                    const xmlAttr *conhecido = xmlGetID(no->doc, BAD_CAST terminado_.c_str());
                    if (conhecido && conhecido != no)
                        throw Reprova{};
                }
            }
            break;
        case Base::Base64:
            if (canonico)
                break;
            // libxml2 reads the value as it stands (blanks inside allowed) and skips characters
            // outside the alphabet when counting octets: only the alphabet here.
            if (!std::all_of(bruto.begin(), bruto.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                           || c == '/' || c == '=' || ehBranco(c);
                }))
                throw Reprova{};
            // The raw text goes to the library, not the collapsed one.
            terminado_.assign(bruto);
            if (xmlSchemaValidatePredefinedType(t.predefinido, BAD_CAST terminado_.c_str(), nullptr) != 0)
                throw Reprova{};
            break;
        default:
            // Numbers, dates, addresses: blanks around them are turned down (libxml2 does so for
            // some of them with facets), the rest is the type library's.
            if (v.size() != bruto.size())
                throw Reprova{};
            // a reference to an Id of the document (a signature's), plainly a URI
            if (t.base == Base::Uri && v.size() > 1 && v[0] == '#'
                && std::all_of(v.begin() + 1, v.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                   }))
                break;
            // The type library takes a zero-terminated string, hence the copy.
            terminado_.assign(v);
            if (xmlSchemaValidatePredefinedType(t.predefinido, BAD_CAST terminado_.c_str(), nullptr) != 0)
                throw Reprova{};
        }
        // Base64 is measured in octets, the other types in characters.
        const long long comprimento = t.base == Base::Base64 && !canonico ? octetos(v) : n;
        if ((t.minComprimento >= 0 && comprimento < t.minComprimento) || (t.maxComprimento >= 0 && comprimento > t.maxComprimento))
            throw Reprova{};
        if (t.temMin || t.temMax) {
            terminado_.assign(v);
            errno = 0;
            char *fim = nullptr;
            // The type library has accepted the text as an integer; a number beyond long long sets
            // errno and is turned down.
            const long long x = std::strtoll(terminado_.c_str(), &fim, 10);
            if (errno || *fim || (t.temMin && x < t.minIncl) || (t.temMax && x > t.maxIncl))
                throw Reprova{};
        }
        if (t.rapido) {
            if (t.enums) {
                // A value that does not pack is longer than seven bytes and cannot be in a list of
                // short ones. For longer lists std::less<> compares view and string without
                // building a string.
                std::uint64_t x = 0;
                if (t.enumsCurtos ? !empacota(v, x) || !std::binary_search(t.curtos.begin(), t.curtos.end(), x)
                                  : !std::binary_search(t.enums->begin(), t.enums->end(), v, std::less<>()))
                    throw Reprova{};
            }
            // codigo is set for every pattern, the hand-matched shapes included, so it tells
            // whether there is one.
            if (t.padrao.codigo && !casaPadrao(t.padrao, v))
                throw Reprova{};
            return;
        }
        // The general way, for types where several steps bring lists or patterns: each step has to
        // hold, and within one step any pattern will do.
        for (const Passo &p : t.passos) {
            if (p.temEnum && !std::binary_search(p.enums.begin(), p.enums.end(), v, std::less<>()))
                throw Reprova{};
            if (!p.padroes.empty()
                && std::none_of(p.padroes.begin(), p.padroes.end(), [&](const Padrao &pd) { return casaPadrao(pd, v); }))
                throw Reprova{};
        }
    }

    bool casaPadrao(const Padrao &pd, std::string_view v)
    {
        if (pd.forma != Padrao::Forma::Pcre)
            return casaForma(pd, v);
        // The length is handed over with the pointer, so the value needs no terminating zero.
        const auto s = reinterpret_cast<PCRE2_SPTR>(v.data());
        const int r = pd.jit ? pcre2_jit_match(pd.codigo, s, v.size(), 0, 0, md, nullptr)
                             : pcre2_match(pd.codigo, s, v.size(), 0, 0, md, nullptr);
        if (r > 0)
            return true;
        // An error or an exceeded limit of the matcher is no answer, and the document is taken as
        // not passing.
        if (r != PCRE2_ERROR_NOMATCH)
            throw Reprova{};
        return false;
    }

    void unico(const xmlNode *no, const Unico &u)
    {
        // A fresh set for each occurrence of the declaring element.
        std::unordered_set<std::string> vistos;
        std::function<void(const xmlNode *)> visita = [&](const xmlNode *pai) {
            for (const xmlNode *c = pai->children; c; c = c->next) {
                if (c->type != XML_ELEMENT_NODE)
                    continue;
                // Elements without the attribute are passed over: a uniqueness rule does not
                // demand its presence.
                if (xmlAttrPtr a = xmlHasNsProp(c, BAD_CAST u.atributo.c_str(), nullptr); a && !a->ns) {
                    std::string bruto;
                    if (a->children && !a->children->next && a->children->type == XML_TEXT_NODE) {
                        bruto = texto(a->children->content);
                    } else {
                        xmlChar *s = xmlNodeListGetString(c->doc, a->children, 1);
                        bruto = s ? reinterpret_cast<const char *>(s) : "";
                        xmlFree(s);
                    }
                    // Compared as collapsed text, which unicoComparavel has found sufficient for
                    // the types involved.
                    if (!vistos.emplace(normaliza(bruto, Espaco::Colapsa, normal_)).second)
                        throw Reprova{};
                }
                if (u.descendentes)
                    visita(c);
            }
        };
        visita(no);
    }


    // The name's number in the model (-1 for a name it lacks). A literal's is kept by its address:
    // only an address found in the program's read-only part is kept, so a kept one is known.
    int idNome(const char *nome)
    {
        const std::size_t lugar = lugarDoEndereco(nome, 9);
        NomeGuardado *livre = nullptr;
        // Four neighbouring slots are looked at, wrapping round at the end of the table.
        for (std::size_t k = 0; k < 4; ++k) {
            NomeGuardado &g = nomesGuardados_[(lugar + k) % std::size(nomesGuardados_)];
            // The number of the model has to agree, as another model numbers the same names
            // differently.
            if (g.nome == nome && g.serie == std::uint32_t(m_.serie))
                return g.id;
            // A slot is free when it was not used or belongs to another model.
            if (!livre && (!g.nome || g.serie != std::uint32_t(m_.serie)))
                livre = &g;
        }
        // An unknown name gives -1, and that answer is kept as well.
        const int id = buscaNome(nome);
        // Text in a buffer may change while its address stays, so just the addresses of literals
        // are kept. With all four slots taken by this model the first one is overwritten.
        if (emLiteral(nome))
            *(livre ? livre : &nomesGuardados_[lugar]) = {nome, std::uint32_t(m_.serie), id};
        return id;
    }

    int buscaNome(const char *nome) const
    {
        auto it = m_.idsNomes.find(std::string_view(nome));
        return it == m_.idsNomes.end() ? -1 : it->second;
    }

    struct NomeGuardado {   // 16 bytes (the model's number cut to 32 bits: models are few)
        const char *nome = nullptr;
        std::uint32_t serie = 0;
        int id = -1;
    };
    // One table per thread, so no lock is needed.
    static thread_local NomeGuardado nomesGuardados_[512];

    int nsId(const xmlNode *n)
    {
        const xmlChar *href = n->ns ? n->ns->href : nullptr;
        // Nodes under one namespace declaration share the pointer, so comparing it settles most
        // calls. The same text at another address merely costs a new search.
        if (temUltimoNs_ && href == ultimoHref_)
            return ultimoNs_;
        const std::string_view ns = texto(href);
        auto it = std::find(m_.namespaces.begin(), m_.namespaces.end(), ns);
        temUltimoNs_ = true;
        ultimoHref_ = href;
        ultimoNs_ = it == m_.namespaces.end() ? -1 : int(it - m_.namespaces.begin());
        return ultimoNs_;
    }

    static bool nomeConfere(const Particula &p, const Filho &f)
    {
        // An element particle has a number from 0 up, so a name unknown to the model, with -1,
        // matches none of them.
        return f.id == p.idNome && f.ns == p.nsId;
    }

    static bool aceita(const Particula &p, const Filho &f)
    {
        // A tree gives the namespace through the node, the events as text.
        const std::string_view ns = f.no ? nsDe(f.no) : f.nsTexto;
        switch (p.ns) {
        case Particula::Todos:
            return true;
        case Particula::Outros:
            // "##other" excludes the target namespace and also elements without a namespace.
            return !ns.empty() && ns != p.tns;
        case Particula::Lista:
            return std::find(p.nss.begin(), p.nss.end(), ns) != p.nss.end();
        }
        return false;
    }

    // Whether the particle can begin with the element.
    bool primeiro(const Particula &p, const Filho &n) const
    {
        switch (p.tipo) {
        case Particula::Elem:
            return nomeConfere(p, n);
        case Particula::Qualquer:
            return aceita(p, n);
        case Particula::Seq:
            // Goes on past the children that may be empty: for (a?, b, c) the names a and b can
            // begin it.
            for (const Particula *f : p.filhos) {
                if (primeiro(*f, n))
                    return true;
                if (!f->anulavel)
                    return false;
            }
            return false;
        case Particula::Esc:
            return std::any_of(p.filhos.begin(), p.filhos.end(), [&](const Particula *f) { return primeiro(*f, n); });
        case Particula::Desconhecida:
            throw NaoSuportado{};
        }
        return false;
    }

    // Greedy, one element of lookahead: what it accepts is always a match of the model.
    bool casa(const Particula &p, size_t &pos, size_t fim)
    {
        // Matches p from pos as often as allowed and moves pos past the children taken. On false
        // pos may have moved, and the caller has to put it back or give up.
        if (p.max == 0)
            return true;
        int n = 0;
        if (p.tipo == Particula::Elem) {   // the common case, without the rounds below
            while ((p.max < 0 || n < p.max) && pos < fim && nomeConfere(p, filhos_[pos])) {
                decl_[pos++] = p.elemento;
                ++n;
            }
            return n >= p.min;
        }
        while (p.max < 0 || n < p.max) {
            // A round that fails half way may have taken some children; the position goes back to
            // where the round began.
            const size_t antes = pos;
            if (!casaUma(p, pos, fim)) {
                pos = antes;
                break;
            }
            // An empty round could be repeated without end, so the loop stops here and the minimum
            // counts as reached.
            if (pos == antes) {   // an empty round: the rest may be empty too
                n = std::max(n + 1, p.min);
                break;
            }
            ++n;
        }
        return n >= p.min;
    }

    // One round of the particle. What it writes to decl_ during a failed attempt is harmless:
    // those places are written again before the whole level can match.
    bool casaUma(const Particula &p, size_t &pos, size_t fim)
    {
        switch (p.tipo) {
        case Particula::Elem:
            if (pos < fim && nomeConfere(p, filhos_[pos])) {
                decl_[pos++] = p.elemento;
                return true;
            }
            return false;
        case Particula::Qualquer:
            if (pos < fim && aceita(p, filhos_[pos])) {
                // Stays null for a skipping wildcard, which tells elemento() not to descend.
                const Elemento *global = nullptr;
                if (!p.pula) {
                    // strict: the global declaration of the element, which must exist; lax: the
                    // same when there is one (without one its content is read laxly: not modelled)
                    const xmlNode *n = filhos_[pos].no;
                    auto it = m_.globais.find(chave(nsDe(n), texto(n->name)));
                    if (it == m_.globais.end() && p.estrito)
                        throw Reprova{};
                    global = it == m_.globais.end() ? &laxo_ : it->second;
                }
                decl_[pos++] = global;
                return true;
            }
            return false;
        case Particula::Seq:
            for (const Particula *f : p.filhos)
                if (!casa(*f, pos, fim))
                    return false;
            return true;
        case Particula::Esc:
            // Looks one child ahead to choose the alternative, and tries the next one if the
            // choice does not work out.
            if (pos < fim)
                for (const Particula *f : p.filhos)
                    if (primeiro(*f, filhos_[pos])) {
                        const size_t antes = pos;
                        if (casa(*f, pos, fim))
                            return true;
                        pos = antes;
                    }
            // No alternative takes the child, or none is left: the choice still holds when one of
            // them can be empty.
            return std::any_of(p.filhos.begin(), p.filhos.end(), [](const Particula *f) { return f->anulavel; });
        case Particula::Desconhecida:
            throw NaoSuportado{};
        }
        return false;
    }

    // The stacks and sets of a check, kept by the thread from one check to the next with their room.
    struct Rascunho {
        std::vector<Filho> filhos;
        // Runs in parallel to `filhos`, with the declaration matched for each child.
        std::vector<const Elemento *> decl;
        std::unordered_set<std::string> ids;
    };
    static thread_local Rascunho rascunho_;

    const SchemaCompilado &m_;
    // References to the thread's storage; the constructor has emptied them.
    std::vector<Filho> &filhos_;
    bool temUltimoNs_ = false;
    const xmlChar *ultimoHref_ = nullptr;
    int ultimoNs_ = -1;
    std::vector<const Elemento *> &decl_;
    std::unordered_set<std::string> &ids_;
    // Three buffers because they are in use at the same time: texto_ may hold the raw value,
    // normal_ its collapsed form, and terminado_ the zero-terminated copy made from that one.
    std::string texto_, normal_, terminado_;
    static thread_local MatchData md_;
    // The thread's match data at hand, so that matching does not go through thread-local access
    // each time.
    pcre2_match_data *md;
};

thread_local MatchData Verificacao::md_;
thread_local Verificacao::ValorAprovado Verificacao::aprovados_[64];
thread_local Verificacao::NomeGuardado Verificacao::nomesGuardados_[512];
thread_local Verificacao::Rascunho Verificacao::rascunho_;
thread_local std::vector<Verificacao::Vistos> Verificacao::vistosGuardados_;
const Elemento Verificacao::laxo_{};

ResultadoCompilado verifica(SchemaCompilado &s, const xmlNode *no)
{
    // Once a check has met something unsupported, later ones return at once.
    if (!s.suportado.load(std::memory_order_relaxed))
        return ResultadoCompilado::NaoSuportado;
    if (!no || no->type != XML_ELEMENT_NODE)
        return ResultadoCompilado::Falha;
    try {
        // The element to check must have a global declaration, even when it stands deep inside a
        // document.
        auto it = s.globais.find(chave(nsDe(no), texto(no->name)));
        if (it == s.globais.end())
            return ResultadoCompilado::Falha;
        Verificacao v(s);
        v.elemento(no, *it->second);
        return ResultadoCompilado::Passa;
    } catch (const Reprova &) {
        // A failure concerns this document alone and leaves the schema as it is.
        return ResultadoCompilado::Falha;
    } catch (const NaoSuportado &) {
        // The schema is given up for all later documents, including those that would not have
        // touched the unsupported part.
        s.suportado.store(false, std::memory_order_relaxed);
        return ResultadoCompilado::NaoSuportado;
    }
}

} // namespace vc

// The state behind the event interface: the model, the check over it and the verdict so far.
struct VerificacaoEmFluxo::Dados {
    // `schema` is declared before `v`, which refers to it, so it is built first and destroyed
    // last.
    explicit Dados(std::shared_ptr<SchemaCompilado> s) : schema(std::move(s)), v(*schema) {}
    std::shared_ptr<SchemaCompilado> schema;
    vc::Verificacao v;
    ResultadoCompilado r = ResultadoCompilado::Passa;   // so far

    // Runs one event and turns its exceptions into the verdict. After the first one that is not a
    // pass all later events are ignored, so the first verdict stands and the half-finished state
    // of `v` is not used again.
    template<typename F>
    void passo(F f)
    {
        if (r != ResultadoCompilado::Passa)
            return;
        try {
            f();
        } catch (const vc::Reprova &) {
            r = ResultadoCompilado::Falha;
        } catch (const vc::NaoSuportado &) {
            schema->suportado.store(false, std::memory_order_relaxed);
            r = ResultadoCompilado::NaoSuportado;
        }
    }
};

VerificacaoEmFluxo::VerificacaoEmFluxo(std::shared_ptr<SchemaCompilado> schema)
{
    // Without a usable schema d_ stays null: the events do nothing and resultado() answers
    // NaoSuportado.
    if (schema && schema->suportado.load(std::memory_order_relaxed))
        d_ = std::make_unique<Dados>(std::move(schema));
}

// Defined here because destroying the unique_ptr needs the complete type Dados.
VerificacaoEmFluxo::~VerificacaoEmFluxo() = default;

// Each call has to be paired with one to fecha().
void VerificacaoEmFluxo::abre(const char *nome, std::string_view ns, const AtributoEmFluxo *atributos, std::size_t n)
{
    if (d_)
        d_->passo([&] { d_->v.abreFluxo(nome, ns, atributos, n); });
}

// Stands for abre without attributes, texto and fecha together; no call to fecha() belongs to it.
void VerificacaoEmFluxo::folha(const char *nome, std::string_view ns, std::string_view valor)
{
    if (d_)
        d_->passo([&] { d_->v.folhaFluxo(nome, ns, valor); });
}

// May be called several times for one element; the pieces are joined.
void VerificacaoEmFluxo::texto(std::string_view valor)
{
    if (d_)
        d_->passo([&] { d_->v.textoFluxo(valor); });
}

void VerificacaoEmFluxo::fecha()
{
    if (d_)
        d_->passo([&] { d_->v.fechaFluxo(); });
}

void VerificacaoEmFluxo::reprova()
{
    // An earlier verdict is kept, so NaoSuportado is not turned into a failure.
    if (d_ && d_->r == ResultadoCompilado::Passa)
        d_->r = ResultadoCompilado::Falha;
}

ResultadoCompilado VerificacaoEmFluxo::resultado() const
{
    if (!d_)
        return ResultadoCompilado::NaoSuportado;
    // Asked before the root has closed, the check counts as failed, since what is still to come
    // could not be judged.
    if (d_->r == ResultadoCompilado::Passa && !d_->v.terminouFluxo())
        return ResultadoCompilado::Falha;
    return d_->r;
}

namespace {
void emEventos(VerificacaoEmFluxo &f, const xmlNode *no)
{
    // a leaf without attributes as the writer hands it over, in one step
    if (!no->properties) {
        // An element with nothing but text, or with nothing at all, counts as a leaf; a comment
        // inside sends it the long way.
        bool folha = true;
        std::string texto;
        for (const xmlNode *c = no->children; c && folha; c = c->next)
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
                texto += vc::texto(c->content);
            else
                folha = false;
        if (folha) {
            f.folha(reinterpret_cast<const char *>(no->name), vc::nsDe(no), texto);
            return;
        }
    }
    std::vector<std::string> valores;
    std::vector<AtributoEmFluxo> atributos;
    // All values are collected before an entry refers to one: growth of `valores` moves its
    // strings, and with them the characters of the short ones.
    for (const xmlAttr *a = no->properties; a; a = a->next) {
        if (a->ns)
            f.reprova();   // the events carry no attribute namespaces
        xmlChar *s = xmlNodeListGetString(no->doc, a->children, 1);
        valores.emplace_back(s ? reinterpret_cast<const char *>(s) : "");
        xmlFree(s);
    }
    // The second walk follows the same order as the first, so position i belongs to the same
    // attribute.
    size_t i = 0;
    for (const xmlAttr *a = no->properties; a; a = a->next)
        atributos.push_back({reinterpret_cast<const char *>(a->name), valores[i++]});
    f.abre(reinterpret_cast<const char *>(no->name), vc::nsDe(no), atributos.data(), atributos.size());
    for (const xmlNode *c = no->children; c; c = c->next)
        switch (c->type) {
        case XML_ELEMENT_NODE:
            emEventos(f, c);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            f.texto(vc::texto(c->content));
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            // A node the events cannot express fails the check, as it does in the check of a tree.
            f.reprova();
        }
    f.fecha();
}
} // namespace

ResultadoCompilado verificaEmFluxo(std::shared_ptr<SchemaCompilado> schema, xmlNode *elemento)
{
    if (!elemento || elemento->type != XML_ELEMENT_NODE)
        return ResultadoCompilado::Falha;
    // An unsupported schema makes the calls below do nothing, and the result says so.
    VerificacaoEmFluxo f(std::move(schema));
    emEventos(f, elemento);
    return f.resultado();
}

std::shared_ptr<SchemaCompilado> compilaSchema(const QString &caminho)
{
    static std::once_flag tipos;
    // libxml2's type library has to be ready before the builder asks for a built-in type, and its
    // initialisation must not run twice at once.
    std::call_once(tipos, [] { xmlSchemaInitTypes(); });
    auto s = std::make_shared<SchemaCompilado>();
    try {
        // The temporary builder goes at the end of the statement and frees the schema files'
        // trees; the model keeps nothing from them.
        vc::Construtor(*s).constroi(caminho);
    } catch (const vc::NaoSuportado &) {
        // A null result means the schema as a whole cannot be used. A model that is returned may
        // still hold parts flagged as unsupported.
        s.reset();
    }
    return s;
}

ResultadoCompilado verificaDocumento(SchemaCompilado &schema, xmlDoc *doc)
{
    // A null document, or one without a root, ends as a failure in verifica().
    return vc::verifica(schema, doc ? xmlDocGetRootElement(doc) : nullptr);
}

ResultadoCompilado verificaElemento(SchemaCompilado &schema, xmlNode *elemento)
{
    return vc::verifica(schema, elemento);
}

bool suportado(const SchemaCompilado &schema)
{
    // True here is no promise for later: a check that meets an unsupported part turns it to false.
    return schema.suportado.load(std::memory_order_relaxed);
}

} // namespace dfe

/*
 * Translates label settings between stored names and enum values, and millimetres into printer
 * dots. For resolution and back feed the position in the name list is the enum value, so list and
 * enum must keep the same order. Languages are read through a table of their own because several
 * spellings lead to one value.
 */
#include "platform/labels/LinguagemEtiqueta.h"

#include <cmath>

namespace etiquetas {

QStringList NomesLinguagem()
{
    return {QStringLiteral("etqNenhum"), QStringLiteral("etqPpla"), QStringLiteral("etqPplb"), QStringLiteral("etqZPLI"),
            QStringLiteral("etqEpl2")};
}

QStringList NomesDpi() { return {QStringLiteral("dpi203"), QStringLiteral("dpi300"), QStringLiteral("dpi600")}; }

QStringList NomesBackFeed() { return {QStringLiteral("bfNone"), QStringLiteral("bfOn"), QStringLiteral("bfOff")}; }

bool LinguagemDeNome(const QString &nome, TLinguagemEtiqueta &linguagem)
{
    const QString n = nome.trimmed().toUpper();
    struct Par {
        const char *nome;
        TLinguagemEtiqueta l;
    };
    // The keys are in capitals because the name is converted to upper case before the comparison;
    // a key in mixed case would not match.
    static const Par pares[] = {
        {"ETQNENHUM", TLinguagemEtiqueta::Nenhuma}, {"ETQPPLA", TLinguagemEtiqueta::PPLA},   {"ETQPPLB", TLinguagemEtiqueta::PPLB},
        {"ETQZPLI", TLinguagemEtiqueta::ZPLII},     {"ETQZPLII", TLinguagemEtiqueta::ZPLII}, {"ETQEPL2", TLinguagemEtiqueta::EPL2},
        {"PPLA", TLinguagemEtiqueta::PPLA},         {"PPLB", TLinguagemEtiqueta::PPLB},      {"ZPL", TLinguagemEtiqueta::ZPLII},
        {"ZPLII", TLinguagemEtiqueta::ZPLII},       {"ZPL II", TLinguagemEtiqueta::ZPLII},   {"EPL2", TLinguagemEtiqueta::EPL2},
        {"EPL", TLinguagemEtiqueta::EPL2},
    };
    for (const Par &p : pares)
        if (n == QLatin1String(p.nome)) {
            linguagem = p.l;
            return true;
        }
    return false;
}

namespace {
// Finds the name without regard to case and turns its index into the enum: "dpi300" is at index 1,
// which is Dpi300. An unknown name leaves valor untouched, so a caller's default survives.
template <class E> bool PorPosicao(const QStringList &nomes, const QString &nome, E &valor)
{
    for (int i = 0; i < nomes.size(); ++i)
        if (nomes[i].compare(nome.trimmed(), Qt::CaseInsensitive) == 0) {
            valor = static_cast<E>(i);
            return true;
        }
    return false;
}
} // namespace

bool DpiDeNome(const QString &nome, TDpiEtiqueta &dpi) { return PorPosicao(NomesDpi(), nome, dpi); }
bool BackFeedDeNome(const QString &nome, TBackFeed &bf) { return PorPosicao(NomesBackFeed(), nome, bf); }

// A number outside the list gives an empty text, because value() checks the index.
QString NomeLinguagem(TLinguagemEtiqueta linguagem) { return NomesLinguagem().value(static_cast<int>(linguagem)); }

QString TituloLinguagem(TLinguagemEtiqueta linguagem)
{
    switch (linguagem) {
    case TLinguagemEtiqueta::PPLA: return QStringLiteral("PPLA");
    case TLinguagemEtiqueta::PPLB: return QStringLiteral("PPLB");
    case TLinguagemEtiqueta::ZPLII: return QStringLiteral("ZPL II");
    case TLinguagemEtiqueta::EPL2: return QStringLiteral("EPL2");
    default: return QStringLiteral("Nenhum");
    }
}

// Anything other than 300 or 600 counts as 203, so the conversion below has a usable resolution
// for every value.
int PontosPorPolegada(TDpiEtiqueta dpi)
{
    switch (dpi) {
    case TDpiEtiqueta::Dpi300: return 300;
    case TDpiEtiqueta::Dpi600: return 600;
    default: return 203;
    }
}

int MmParaPontos(double mm, TDpiEtiqueta dpi)
{
    // 10 mm at 203 dpi is 2030 / 25.4 = 79.92, which rounds to 80 dots; truncating would give 79
    // and make positions drift short.
    return static_cast<int>(std::lround(mm * PontosPorPolegada(dpi) / 25.4));
}

} // namespace etiquetas

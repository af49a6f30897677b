/*
 * Turns the free text of a card payment into the codes a receipt needs: brand, acquirer CNPJ and
 * SAT acquirer code. ChaveNome cuts a name to its first word in lower case, and the result is
 * compared with fixed tables from top to bottom, the first match winning. A value that is already
 * known, such as the default brand in the database or what the terminal returned, goes before a
 * deduced one. With no match the answer is Outros, an empty CNPJ or 999.
 */
#include "fiscal/nfce/BandeirasCartao.h"

#include "platform/db/Database.h"

namespace {

QString soLetrasDigitos(const QString &s)
{
    QString r;
    for (const QChar c : s)
        if (c.isLetterOrNumber())
            r += c;
    return r;
}

bool comeca(const QString &chave, const char *prefixo) { return chave.startsWith(QLatin1String(prefixo)); }

} // namespace

// Pads with zeros to two digits, so Visa (1) gives "01" and Outros gives "99".
QString CodigoBandeira(TBandeiraCartao b) { return QStringLiteral("%1").arg(int(b), 2, 10, QLatin1Char('0')); }

// "  American Express " becomes "american", which is why the brand table lists that word alone. An
// empty name gives an empty key, which begins with none of the prefixes.
QString ChaveNome(const QString &nome)
{
    const QString t = nome.trimmed().toLower();
    const int espaco = t.indexOf(QLatin1Char(' '));
    return espaco < 0 ? t : t.left(espaco);
}

TBandeiraCartao DeduzirBandeiraNFCe(const QString &bandeira)
{
    static const std::pair<const char *, TBandeiraCartao> regras[] = {
        {"visa", TBandeiraCartao::Visa},           {"mastercard", TBandeiraCartao::Mastercard},
        {"american", TBandeiraCartao::AmericanExpress}, {"amex", TBandeiraCartao::AmericanExpress},
        {"sorocred", TBandeiraCartao::Sorocred},   {"diners", TBandeiraCartao::DinersClub},
        {"elo", TBandeiraCartao::Elo},             {"hipercard", TBandeiraCartao::Hipercard},
        {"aura", TBandeiraCartao::Aura},           {"cabal", TBandeiraCartao::Cabal},
        {"alelo", TBandeiraCartao::Alelo},         {"banescard", TBandeiraCartao::BanesCard},
    };
    const QString chave = ChaveNome(bandeira);
    for (const auto &[prefixo, b] : regras)
        if (comeca(chave, prefixo))
            return b;
    return TBandeiraCartao::Outros;
}

TBandeiraCartao BandeiraNFCeResolvida(db::Connection &conexao, int idForma, const QString &nome)
{
    // An id of zero or less skips the query, and the name alone decides.
    if (idForma > 0) {
        const QString padrao = conexao.scalar(QStringLiteral("SELECT BANDEIRA_PADRAO FROM FORMA_PAGAMENTO WHERE CODIGO = :C"),
                                              {{QStringLiteral("C"), idForma}})
                                   .toString()
                                   .trimmed();
        bool ok = false;
        const int codigo = padrao.toInt(&ok);
        // The text must have two characters: "05" is taken as Elo, while "5" falls back to the
        // name. The accepted range is that of the enum, so the cast below gives a declared brand.
        if (ok && padrao.size() == 2 && ((codigo >= 1 && codigo <= 27) || codigo == 99))
            return TBandeiraCartao(codigo);
    }
    return DeduzirBandeiraNFCe(nome);
}

QString DeduzirCNPJPorBandeiraNFCe(const QString &bandeira)
{
    static const std::pair<const char *, const char *> regras[] = {
        {"bin", "02.038.232/0001-64"},       {"sipag", "02.038.232/0001-64"},     {"tribanco", "17.351.180/0001-59"},
        {"bigcard", "04.627.085/0001-93"},   {"brasilcard", "03.817.702/0001-50"}, {"cabal", "03.766.873/0001-06"},
        {"credpar", "07.599.577/0001-00"},   {"ecx", "71.225.700/0001-22"},        {"elavon", "12.592.831/0001-89"},
        {"ecofrotas", "03.506.307/0001-57"}, {"jetpar", "12.886.711/0001-94"},     {"usacard", "08.011.683/0001-94"},
        {"rede", "01.425.787/0001-04"},      {"repon", "65.697.260/0001-03"},      {"senffnet", "03.877.288/0001-75"},
        {"siga", "04.966.359/0001-79"},      {"sodexo", "69.034.668/0001-56"},     {"stone", "16.501.555/0001-57"},
        {"tecban", "51.427.102/0001-29"},    {"ticket", "47.866.934/0001-74"},     {"valeshop", "02.561.118/0001-14"},
        {"visa", "01.027.058/0001-91"},
    };
    const QString chave = ChaveNome(bandeira);
    for (const auto &[nome, cnpj] : regras) {
        // "rede" stands anywhere in the name (redecard, vero-rede); the others begin it.
        const bool casa = qstrcmp(nome, "rede") == 0 ? chave.contains(QLatin1String(nome)) : comeca(chave, nome);
        // The table keeps the CNPJ with its punctuation and the caller gets it bare:
        // "01.027.058/0001-91" returns as "01027058000191".
        if (casa)
            return soLetrasDigitos(QString::fromLatin1(cnpj));
    }
    return QString();
}

TCredenciadoraNFCe DeduzirCredenciadoraNFCe(const TRespostaTEF &resposta)
{
    // The terminal's own CNPJ wins, and the network's name is tried only when that one is blank.
    // Integrado is set together with the CNPJ, so it is true only when one was found.
    QString cnpj = resposta.CNPJCredenciadora.trimmed();
    if (cnpj.isEmpty())
        cnpj = DeduzirCNPJPorBandeiraNFCe(resposta.NomeRede);
    TCredenciadoraNFCe r;
    if (!cnpj.isEmpty()) {
        r.Integrado = true;
        r.CNPJ = soLetrasDigitos(cnpj);
    }
    return r;
}

int DeduzirCredenciadoraSAT(const TRespostaTEF &resposta)
{
    bool ok = false;
    // Blank or non-numeric text leaves ok false. A returned 999 does not end the search either,
    // because the network's name may still give a precise code.
    const int codigo = resposta.CodigoCredenciadora.trimmed().toInt(&ok);
    if (ok && codigo != 999)
        return codigo;
    static const std::pair<const char *, int> regras[] = {
        {"sicred", 1},     {"amex", 3},       {"safra", 5},       {"topazio", 6},   {"triangulo", 7}, {"bigcard", 8},
        {"bourbon", 9},    {"cabal", 10},     {"celetem", 11},    {"cielo", 12},    {"credi", 13},    {"ecx", 14},
        // The network is written "embratec"; older tables had it misspelt, both are taken.
        {"embratec", 15},  {"embtratec", 15}, {"freedom", 17},    {"funcional", 18}, {"hipercard", 19}, {"mapa", 20},
        {"novo", 21},      {"pernambucanas", 22}, {"policard", 23}, {"provar", 24},  {"redecard", 25}, {"renner", 26},
        {"rp", 27},        {"santinvest", 28}, {"sodexho", 29},   {"sorocred", 30}, {"tecban", 31},   {"ticket", 32},
        {"trivale", 33},   {"tricard", 34},
    };
    const QString chave = ChaveNome(resposta.NomeRede);
    for (const auto &[prefixo, c] : regras)
        if (comeca(chave, prefixo))
            return c;
    return 999;
}

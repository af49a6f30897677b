#include "reports/forms/OrdemConsulta.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <functional>

namespace relatorios {

namespace {

// A UTF-16 unit placed so that the units compare as the code points they make: the surrogates
// (U+10000 and above) after U+E000-U+FFFF.
int posicaoDaUnidade(char16_t u)
{
    if (u >= 0xD800 && u <= 0xDFFF)
        return u + 0x2000;
    if (u >= 0xE000)
        return u - 0x800;
    return u;
}

int compararTexto(const QString &a, const QString &b)
{
    // Equal units place equal, and different ones differently: the common start is skipped as it
    // stands; the longer text's rest is compared with spaces.
    const qsizetype na = a.size(), nb = b.size(), comum = std::min(na, nb);
    const QChar *pa = a.constData(), *pb = b.constData();
    qsizetype i = 0;
    while (i < comum && pa[i] == pb[i])
        ++i;
    if (i < comum)
        return posicaoDaUnidade(pa[i].unicode()) < posicaoDaUnidade(pb[i].unicode()) ? -1 : 1;
    for (; i < na; ++i)
        if (const int x = posicaoDaUnidade(pa[i].unicode()); x != int(u' '))
            return x < int(u' ') ? -1 : 1;
    for (; i < nb; ++i)
        if (const int y = posicaoDaUnidade(pb[i].unicode()); y != int(u' '))
            return int(u' ') < y ? -1 : 1;
    return 0;
}

template <typename T> int comparar(const T &a, const T &b) { return a < b ? -1 : b < a ? 1 : 0; }

db::Decimal comoDecimal(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<db::Decimal>())
        return v.value<db::Decimal>();
    return db::Decimal::parse(v.toString()).value_or(db::Decimal());
}

} // namespace

int CompararComoBanco(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    const int decimal = qMetaTypeId<db::Decimal>();
    if (a.userType() == decimal || b.userType() == decimal)
        return comparar(comoDecimal(a), comoDecimal(b));
    switch (a.typeId()) {
    case QMetaType::QString: return compararTexto(a.toString(), b.toString());
    case QMetaType::QDate: return comparar(a.toDate(), b.toDate());
    case QMetaType::QDateTime: return comparar(a.toDateTime(), b.toDateTime());
    case QMetaType::QTime: return comparar(a.toTime(), b.toTime());
    case QMetaType::Double: return comparar(a.toDouble(), b.toDouble());
    default: return comparar(a.toLongLong(), b.toLongLong());
    }
}

namespace {

// A key's value read once per row: its kind (0 null, 1 integer, 2 decimal, 3 text, 4 other,
// 5 date) and the value in the form that kind compares (a text by its rank among the column's
// texts, a date by its day number); `outro` keeps the value itself for the texts and the others.
struct TValorChave {
    int tipo = 0;
    qint64 inteiro = 0;
    db::Decimal decimal;
    QVariant outro;
};

TValorChave valorChave(const QVariant &v)
{
    TValorChave k;
    if (v.isNull())
        return k;
    const int t = v.userType();
    if (t == qMetaTypeId<db::Decimal>()) {
        k.tipo = 2;
        k.decimal = v.value<db::Decimal>();
    } else if (t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short) {
        k.tipo = 1;
        k.inteiro = v.toLongLong();
    } else if (t == QMetaType::QDate) {
        k.tipo = 5;
        k.inteiro = v.toDate().toJulianDay();
    } else {
        k.tipo = t == QMetaType::QString ? 3 : 4;
        k.outro = v;
    }
    return k;
}

int compararChave(const TValorChave &a, const TValorChave &b)
{
    if (a.tipo == 0 || b.tipo == 0)
        return a.tipo == b.tipo ? 0 : a.tipo == 0 ? -1 : 1;
    if (a.tipo == b.tipo) {
        switch (a.tipo) {
        case 1:
        case 3:   // the text's rank among the column's texts
        case 5: return comparar(a.inteiro, b.inteiro);
        case 2: return comparar(a.decimal, b.decimal);
        default: break;
        }
    }
    auto comoVariant = [](const TValorChave &k) {
        switch (k.tipo) {
        case 1: return QVariant(k.inteiro);
        case 2: return QVariant::fromValue(k.decimal);
        case 5: return QVariant(QDate::fromJulianDay(k.inteiro));
        default: return k.outro;
        }
    };
    return CompararComoBanco(comoVariant(a), comoVariant(b));
}

// Each text of a column replaced by its rank among the column's distinct texts (texts equal
// but for trailing spaces share one).
QHash<QString, qint64> ranksDosTextos(QHash<QString, qint64> rank)
{
    QStringList textos = rank.keys();
    std::sort(textos.begin(), textos.end(), [](const QString &a, const QString &b) { return compararTexto(a, b) < 0; });
    qint64 r = 0;
    for (qsizetype t = 0; t < textos.size(); ++t) {
        if (t > 0 && compararTexto(textos[t - 1], textos[t]) != 0)
            ++r;
        rank[textos[t]] = r;
    }
    return rank;
}

// The rows put in the order of their positions.
void Reordenar(std::vector<QVariantList> &linhas, const std::vector<size_t> &posicoes)
{
    std::vector<QVariantList> ordenadas;
    ordenadas.reserve(posicoes.size());
    for (size_t i : posicoes)
        ordenadas.push_back(std::move(linhas[i]));
    linhas = std::move(ordenadas);
}

// The keys as plain integers when every key column holds one kind of value besides nulls
// (integers, texts or dates): a text by its rank, a date by its day number. False, and nothing
// sorted, when a column mixes kinds or holds decimals or other values.
bool ordenarPorInteiros(std::vector<QVariantList> &linhas, const std::vector<TChaveOrdem> &ordem)
{
    const size_t n = linhas.size(), m = ordem.size();
    std::vector<qint64> valores(n * m);
    std::vector<char> nulos(n * m, 0);
    for (size_t j = 0; j < m; ++j) {
        const int coluna = ordem[j].coluna;
        int tipo = 0;   // 1 integer, 3 text, 5 date
        std::vector<QString> textos;
        for (size_t i = 0; i < n; ++i) {
            const QVariant &v = linhas[i][coluna];
            if (v.isNull()) {
                nulos[i * m + j] = 1;
                continue;
            }
            const int t = v.userType();
            const int k = t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short ? 1
                          : t == QMetaType::QString                                                 ? 3
                          : t == QMetaType::QDate                                                   ? 5
                                                                                                    : 0;
            if (k == 0 || (tipo != 0 && k != tipo))
                return false;
            tipo = k;
            if (k == 1)
                valores[i * m + j] = v.toLongLong();
            else if (k == 5)
                valores[i * m + j] = v.toDate().toJulianDay();
            else {
                if (textos.empty())
                    textos.resize(n);
                textos[i] = v.toString();
            }
        }
        if (tipo == 3) {
            // Each text's rank among the column's texts (texts equal but for trailing spaces
            // share one): the rows' texts sorted once, the ranks read off in that order.
            std::vector<size_t> porTexto;
            porTexto.reserve(n);
            for (size_t i = 0; i < n; ++i)
                if (!nulos[i * m + j])
                    porTexto.push_back(i);
            std::sort(porTexto.begin(), porTexto.end(), [&](size_t a, size_t b) { return compararTexto(textos[a], textos[b]) < 0; });
            qint64 r = 0;
            for (size_t t = 0; t < porTexto.size(); ++t) {
                if (t > 0 && compararTexto(textos[porTexto[t - 1]], textos[porTexto[t]]) != 0)
                    ++r;
                valores[porTexto[t] * m + j] = r;
            }
        }
    }
    std::vector<size_t> posicoes(n);
    for (size_t i = 0; i < n; ++i)
        posicoes[i] = i;
    std::stable_sort(posicoes.begin(), posicoes.end(), [&](size_t a, size_t b) {
        for (size_t j = 0; j < m; ++j) {
            const char na = nulos[a * m + j], nb = nulos[b * m + j];
            const qint64 va = valores[a * m + j], vb = valores[b * m + j];
            const int r = na || nb ? (na == nb ? 0 : na ? -1 : 1) : comparar(va, vb);
            if (r != 0)
                return ordem[j].descendente ? r > 0 : r < 0;
        }
        return false;
    });
    Reordenar(linhas, posicoes);
    return true;
}

} // namespace

void OrdenarLinhas(std::vector<QVariantList> &linhas, const std::vector<TChaveOrdem> &ordem)
{
    if (ordenarPorInteiros(linhas, ordem))
        return;
    const size_t n = linhas.size(), m = ordem.size();
    std::vector<TValorChave> chaves(n * m);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < m; ++j)
            chaves[i * m + j] = valorChave(linhas[i][ordem[j].coluna]);
    // Each text replaced by its rank among the column's distinct texts (texts equal but for
    // trailing spaces share one), so the sort compares integers.
    for (size_t j = 0; j < m; ++j) {
        QHash<QString, qint64> rank;
        for (size_t i = 0; i < n; ++i)
            if (chaves[i * m + j].tipo == 3)
                rank.insert(chaves[i * m + j].outro.toString(), 0);
        if (rank.isEmpty())
            continue;
        rank = ranksDosTextos(std::move(rank));
        for (size_t i = 0; i < n; ++i)
            if (chaves[i * m + j].tipo == 3)
                chaves[i * m + j].inteiro = rank.value(chaves[i * m + j].outro.toString());
    }
    std::vector<size_t> posicoes(n);
    for (size_t i = 0; i < n; ++i)
        posicoes[i] = i;
    std::stable_sort(posicoes.begin(), posicoes.end(), [&](size_t a, size_t b) {
        for (size_t j = 0; j < m; ++j) {
            const int r = compararChave(chaves[a * m + j], chaves[b * m + j]);
            if (r != 0)
                return ordem[j].descendente ? r > 0 : r < 0;
        }
        return false;
    });
    Reordenar(linhas, posicoes);
}

namespace {

// The statement's rows, ordered by the keys `ordem` gives for its column names; `primeiros` as
// in ConsultarOrdenado.
relatorio::TTabela Consultar(db::Connection &c, const QString &sql, const QVariantHash &parametros,
                             const std::function<std::vector<TChaveOrdem>(const QStringList &)> &ordem, int primeiros)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(sql, parametros);
    QStringList colunas;
    for (int i = 0; i < q.fieldCount(); ++i)
        colunas << q.fieldName(i);
    std::vector<QVariantList> linhas;
    while (q.next()) {
        QVariantList linha;
        linha.reserve(colunas.size());
        for (int i = 0; i < colunas.size(); ++i)
            linha << q.field(i).value();
        linhas.push_back(std::move(linha));
    }
    OrdenarLinhas(linhas, ordem(colunas));
    if (primeiros >= 0 && linhas.size() > size_t(primeiros))
        linhas.resize(size_t(primeiros));
    relatorio::TTabela t(colunas);
    for (QVariantList &l : linhas)
        t.adicionar(std::move(l));
    return t;
}

} // namespace

relatorio::TTabela ConsultarOrdenado(db::Connection &c, const QString &sql, const QVariantHash &parametros, const std::vector<TChaveOrdem> &ordem,
                                     int primeiros)
{
    return Consultar(c, sql, parametros, [&](const QStringList &) { return ordem; }, primeiros);
}

relatorio::TTabela ConsultarOrdenadoPor(db::Connection &c, const QString &sql, const QVariantHash &parametros, const QStringList &chaves)
{
    return Consultar(c, sql, parametros,
                     [&](const QStringList &colunas) {
                         std::vector<TChaveOrdem> ordem;
                         for (const QString &chave : chaves)
                             ordem.push_back({int(colunas.indexOf(chave)), false});
                         return ordem;
                     },
                     -1);
}

} // namespace relatorios

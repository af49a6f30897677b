/*
 * Turns the bytes of a semicolon-separated tax table into items and a list of refused lines.
 * LerArquivoIBPT reads the whole file and hands it to LerConteudoIBPT, which decodes it, cuts it
 * at line feeds and passes each non-blank line through CamposDaLinha and then through the rate and
 * date readers. A line ends as an item, as a LinhaRecusada with its reason, or is passed over when
 * blank or the header. Nothing is kept between calls except the constant column list.
 */
#include "products/ibpt/LeitorIBPT.h"

#include <QFile>
#include <QStringDecoder>

namespace ibpt {

namespace {

// Windows-1252 in 0x80..0x9F (0 where the code page has no character); the rest is Latin-1.
const char16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// LerConteudoIBPT addresses the columns by number, so this order and its indices must change
// together. The size (13) is the field count a line must have, and the names at 4 to 7 go into the
// rate messages.
const QStringList &cabecalho()
{
    static const QStringList c{"codigo", "ex", "tipo", "descricao", "nacionalfederal", "importadosfederal", "estadual",
                               "municipal", "vigenciainicio", "vigenciafim", "chave", "versao", "fonte"};
    return c;
}

// A blank rate succeeds with a default Decimal. The comma becomes a point before parsing, so
// "13,45" is read as "13.45"; when parsing fails, `valor` is left as it was.
bool lerTaxa(const QString &texto, db::Decimal &valor)
{
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        valor = db::Decimal();
        return true;
    }
    const auto v = db::Decimal::parse(QString(t).replace(QLatin1Char(','), QLatin1Char('.')));
    if (!v)
        return false;
    valor = *v;
    return true;
}

// The first format that gives a valid date wins: "1/2/2024" fails the two-digit form and is read
// by the last one as 1 February. With no match the result is an invalid date, which the caller
// must test.
QDate lerData(const QString &texto)
{
    const QString t = texto.trimmed();
    for (const char *f : {"dd/MM/yyyy", "yyyy-MM-dd", "d/M/yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

} // namespace

QString DecodificarTexto(const QByteArray &bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on this assignment, so hasError may be asked only after it.
    const QString s = utf8.decode(b);
    if (!utf8.hasError())
        return s;
    QString r;
    r.reserve(b.size());
    for (const char ch : std::as_const(b)) {
        const auto u = static_cast<unsigned char>(ch);
        // Byte 0x80 maps to U+20AC through the table; 0x81 has a 0 there and stays U+0081; 0xE7 is
        // outside the range and becomes U+00E7.
        r.append(u >= 0x80 && u <= 0x9F && kCp1252[u - 0x80] ? QChar(kCp1252[u - 0x80]) : QChar(u));
    }
    return r;
}

QStringList CamposDaLinha(const QString &linha)
{
    QStringList campos;
    QString atual;
    bool aspas = false;
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar ch = linha.at(i);
        if (aspas) {
            if (ch == u'"') {
                if (i + 1 < linha.size() && linha.at(i + 1) == u'"') {
                    atual += u'"';
                    ++i;
                } else {
                    aspas = false;
                }
            } else {
                atual += ch;
            }
        } else if (ch == u'"') {
            aspas = true;
        } else if (ch == u';') {
            campos << atual;
            atual.clear();
        } else {
            atual += ch;
        }
    }
    // The last field has no separator after it, so it is added here: "a;" gives two fields and an
    // empty line gives one.
    campos << atual;
    return campos;
}

ArquivoIBPT LerConteudoIBPT(const QByteArray &bytes)
{
    ArquivoIBPT a;
    // The cut comes before quotes are looked at, so a field ends with its line and the index gives
    // the line number.
    const QStringList linhas = DecodificarTexto(bytes).split(QLatin1Char('\n'));
    const int n = cabecalho().size();
    for (int i = 0; i < linhas.size(); ++i) {
        QString linha = linhas.at(i);
        if (linha.endsWith(QLatin1Char('\r')))
            linha.chop(1);
        if (linha.trimmed().isEmpty())
            continue;
        const QStringList c = CamposDaLinha(linha);
        if (i == 0 && !c.isEmpty() && c.first().trimmed().compare(QLatin1String("codigo"), Qt::CaseInsensitive) == 0)
            continue; // the header
        const int numero = i + 1;
        if (c.size() != n) {
            a.recusadas << LinhaRecusada{numero, QStringLiteral("%1 campos, esperados %2").arg(c.size()).arg(n)};
            continue;
        }
        ItemIBPT it;
        it.codigo = c[0].trimmed();
        it.excecao = c[1].trimmed();
        bool ok = true;
        // A blank kind is 0 and leaves `ok` true, as toInt is not called.
        it.tabela = c[2].trimmed().isEmpty() ? 0 : c[2].trimmed().toInt(&ok);
        if (!ok) {
            a.recusadas << LinhaRecusada{numero, QStringLiteral("tipo inválido: ") + c[2].trimmed()};
            continue;
        }
        it.descricao = c[3].trimmed();
        db::Decimal *taxas[4] = {&it.nacionalFederal, &it.importadosFederal, &it.estadual, &it.municipal};
        QString motivo;
        // The loop stops at the first bad rate, so a line carries one reason.
        for (int k = 0; k < 4 && motivo.isEmpty(); ++k)
            if (!lerTaxa(c[4 + k], *taxas[k]))
                motivo = QStringLiteral("alíquota %1 inválida: %2").arg(cabecalho().at(4 + k), c[4 + k].trimmed());
        if (motivo.isEmpty()) {
            it.vigenciaInicio = lerData(c[8]);
            it.vigenciaFim = lerData(c[9]);
            if (!it.vigenciaInicio.isValid())
                motivo = QStringLiteral("data vigenciainicio inválida: ") + c[8].trimmed();
            else if (!it.vigenciaFim.isValid())
                motivo = QStringLiteral("data vigenciafim inválida: ") + c[9].trimmed();
        }
        if (!motivo.isEmpty()) {
            a.recusadas << LinhaRecusada{numero, motivo};
            continue;
        }
        it.chave = c[10].trimmed();
        it.versao = c[11].trimmed();
        it.fonte = c[12].trimmed();
        // Must run before the move below, which empties `it`.
        if (a.itens.isEmpty()) {
            a.versao = it.versao;
            a.chave = it.chave;
            a.fonte = it.fonte;
            a.vigenciaInicio = it.vigenciaInicio;
            a.vigenciaFim = it.vigenciaFim;
        }
        a.itens.append(std::move(it));
    }
    return a;
}

bool LerArquivoIBPT(const QString &caminho, ArquivoIBPT &saida, QString &erro)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) {
        erro = f.errorString();
        return false;
    }
    saida = LerConteudoIBPT(f.readAll());
    return true;
}

} // namespace ibpt

/*
 * Punctuates raw text as Brazilian documents, codes and phone numbers. Most formatters clean the
 * text, choose a mask by its length or state, and let AplicarMascara fill it, often after padding
 * to a fixed width. The "Digitado" functions instead take incomplete input and add separators as
 * the text grows. The remaining methods append collected SQL conditions to a statement and pass
 * slip events to the log.
 */
#include "finance/boleto/Formatadores.h"

#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "platform/boleto/CodigoBarras.h"

#include <QHash>

namespace financeiro::boleto {

namespace {
QString Digitos(const QString &t) { return ::boleto::SoDigitos(t); }
QString LetrasEDigitos(const QString &t) { return LimparDocumento(t); }
// Inserts `sep` after each given count of characters (positions in the raw text, ascending).
QString Separa(const QString &t, std::initializer_list<std::pair<int, QChar>> marcas)
{
    // Positions must ascend, as each piece starts where the last one ended. A position equal to
    // the length still adds its separator: "12345" with marks at 2 and 5 gives "12.345.".
    QString r;
    int de = 0;
    for (const auto &[pos, sep] : marcas) {
        if (pos > t.size())
            break;
        r += t.mid(de, pos - de) + sep;
        de = pos;
    }
    return r + t.mid(de);
}
} // namespace

QString AplicarMascara(const QString &mascara, const QString &valor)
{
    // Characters beyond the last '*' are dropped. When the value runs out, the stars vanish but
    // the literals are still written: "1234" in "**.***.**" gives "12.34.". Callers pad first
    // where columns must hold their place.
    QString r;
    int i = 0;
    for (QChar m : mascara) {
        if (m == u'*') {
            if (i < valor.size())
                r += valor.at(i++);
        } else {
            r += m;
        }
    }
    return r;
}

QString CompletarTexto(const QString &texto, QChar preenchimento, int tamanho)
{
    // Cutting comes first because leftJustified alone would leave a longer text whole; the result
    // has exactly `tamanho` characters.
    return texto.left(tamanho).leftJustified(tamanho, preenchimento);
}

QString FormatarCNAE(const QString &texto)
{
    QString d = Digitos(texto);
    if (d.size() >= 4)
        d.insert(4, u'-');
    // This position counts the dash just inserted: "4711302" becomes "4711-302", then "4711-3/02".
    if (d.size() >= 6)
        d.insert(6, u'/');
    return d;
}

QString FormatarCEST(const QString &texto)
{
    return AplicarMascara(QStringLiteral("**.***.**"), CompletarTexto(Digitos(texto), u' ', 7));
}

QString FormatarNCM(const QString &texto)
{
    const QString d = Digitos(texto);
    return AplicarMascara(d.size() == 7 ? QStringLiteral("**.**.**.*") : QStringLiteral("**.**.**.*.*"),
                          CompletarTexto(d, u' ', 8));
}

QString FormatarTelefone(const QString &texto)
{
    const QString d = Digitos(texto);
    switch (d.size()) {
    case 7: return AplicarMascara(QStringLiteral("***-****"), d);
    case 8: return AplicarMascara(QStringLiteral("****-****"), d);
    case 10: return AplicarMascara(QStringLiteral("(**)****-****"), d);
    case 11: return AplicarMascara(QStringLiteral("(**)*****-****"), d);
    // Other lengths get a dash after the fifth digit, so "912345678" gives "91234-5678"; below
    // five digits the dash goes at the end.
    default: return d.size() < 5 ? d + u'-' : d.left(5) + u'-' + d.mid(5);
    }
}

QString FormatarCPFCNPJ(const QString &texto)
{
    const QString t = LetrasEDigitos(texto);
    QString m;
    switch (t.size()) {
    case 11: m = QStringLiteral("***.***.***-**"); break;
    case 14: m = QStringLiteral("**.***.***/****-**"); break;
    case 15: m = QStringLiteral("***.***.***/****-**"); break;
    default: m = QStringLiteral("**************"); break;
    }
    // Fitting the text to the mask's own star count means no star is left unfilled: "123" comes
    // back with trailing spaces to 14 characters, and 16 characters are cut to 14.
    return AplicarMascara(m, CompletarTexto(t, u' ', int(m.count(u'*'))));
}

QString FormatarInscricaoEstadual(const QString &numero, const QString &uf)
{
    static const QHash<QString, QString> mascaras{
        {"AC", "**.***.***/***-**"}, {"AL", "*********"}, {"AP", "*********"}, {"ES", "*********"},
        {"MA", "*********"}, {"MS", "*********"}, {"PI", "*********"}, {"AM", "**.***.***-*"},
        {"GO", "**.***.***-*"}, {"RN", "**.***.***-*"}, {"BA", "******-**"}, {"CE", "********-*"},
        {"PB", "********-*"}, {"RR", "********-*"}, {"DF", "***********-**"}, {"MT", "**********-*"},
        {"MG", "***.***.***/****"}, {"PA", "**-******-*"}, {"PR", "********-**"}, {"PE", "**.*.***.*******-*"},
        {"RJ", "**.***.**-*"}, {"RS", "***/*******"}, {"RO", "***.*****-*"}, {"SC", "***.***.***"},
        {"SP", "***.***.***.***"}, {"SE", "*********-*"}, {"TO", "***********"}};
    // The four extra stars let characters beyond the state's mask through without punctuation
    // instead of dropping them. The number is not cleaned here, so it must arrive without
    // separators.
    return AplicarMascara(mascaras.value(uf.trimmed().toUpper()) + QStringLiteral("****"), numero).trimmed();
}

QString FormatarDocumento(const QString &texto)
{
    QString t = texto;
    if (t.size() <= 8)
        t = t.leftJustified(8);
    else if (t.size() <= 11)
        t = t.leftJustified(11);
    else if (t.size() <= 14)
        t = t.leftJustified(14);
    // Length is measured without the padding, so only a complete number gets a mask; "1234567"
    // returns unpunctuated, padded to 8.
    switch (t.trimmed().size()) {
    case 8: return AplicarMascara(QStringLiteral("*****-***"), t);
    case 11: return AplicarMascara(QStringLiteral("***.***.***-**"), t);
    case 14: return AplicarMascara(QStringLiteral("**.***.***/****-**"), t);
    case 15: return AplicarMascara(QStringLiteral("***.***.***/****-**"), t);
    default: return t;
    }
}

QString MascararCNPJDigitado(const QString &texto)
{
    const QString t = LetrasEDigitos(texto);
    const int n = int(t.size());
    // Separa also adds a separator after a group that has just filled, and left() cuts it off:
    // "12345" becomes "12.345." and then "12.345". Lengths outside 3 to 14 return the cleaned
    // text.
    if (n >= 3 && n <= 14)
        return Separa(t, {{2, u'.'}, {5, u'.'}, {8, u'/'}, {12, u'-'}}).left(n + (n >= 3) + (n >= 6) + (n >= 9) + (n >= 12));
    return t;
}

QString MascararCPFDigitado(const QString &texto)
{
    const QString d = Digitos(texto);
    const int n = int(d.size());
    if (n >= 3 && n <= 11)
        return Separa(d, {{3, u'.'}, {6, u'.'}, {9, u'-'}}).left(n + (n >= 3) + (n >= 6) + (n >= 9));
    return d;
}

QString MascararCEPDigitado(const QString &texto)
{
    const QString d = Digitos(texto);
    // The dash appears from the sixth digit: "01310100" gives "01310-100".
    return d.size() >= 6 && d.size() <= 8 ? d.left(5) + u'-' + d.mid(5) : d;
}

int TParametrosSelecao::Add(const QString &condicao)
{
    // A blank condition is not stored, and the result is then the current count rather than the
    // index of an entry.
    if (condicao.trimmed().isEmpty())
        return Count();
    lista_ << condicao;
    return Count() - 1;
}

QString TParametrosSelecao::GetCondicaoSQL(const QString &texto) const
{
    QString r = texto;
    // Every condition is prefixed with AND, so the text must already have a WHERE with a condition
    // in it, and a condition containing OR needs its own parentheses.
    for (const QString &c : lista_)
        r += QStringLiteral("\n AND ") + c;
    return r;
}

void TLogBoleto::Logar(const QString &evento, const QString &texto)
{
    TLog::Info(QStringLiteral("Boleto"), evento, texto);
}

} // namespace financeiro::boleto

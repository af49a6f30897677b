/*
 * Scrambles text into hex pairs and back with a repeating key. The first pair holds the start
 * value, and each later pair depends on the one before it, so pairs must be read in order. The
 * process-wide key stays invalid until definirChave is called, and Crypt uses it when no key is
 * passed.
 */
#include "Crypt.h"

#include <QSettings>
#include <stdexcept>

namespace cripto {

namespace {
Chave &chaveGlobal()
{
    static Chave c;
    return c;
}
} // namespace

Chave lerChave(const QString &pastaPrograma)
{
    QString pasta = pastaPrograma;
    if (!pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    QSettings ini(pasta + QStringLiteral("Padroes.ini"), QSettings::IniFormat);
    Chave c;
    c.texto = ini.value(QStringLiteral("Crypt/CHAVE")).toString().trimmed();
    bool ok = false;
    c.inicio = ini.value(QStringLiteral("Crypt/INICIO")).toString().trimmed().toInt(&ok);
    // A failed conversion leaves 0, which would pass as a valid start value; -1 makes valida()
    // refuse the key.
    if (!ok)
        c.inicio = -1;
    return c;
}

void definirChave(const Chave &c) { chaveGlobal() = c; }
const Chave &chaveAtual() { return chaveGlobal(); }

QString Crypt(const QString &Action, const QString &Src, const Chave &chave)
{
    if (Src.isEmpty() || (Action != QLatin1String("C") && Action != QLatin1String("D")))
        return QString();
    if (!chave.valida())
        throw std::runtime_error("chave de embaralhamento nao configurada (Padroes.ini [Crypt])");
    const QString &key = chave.texto;
    int pos = 0;
    auto proximaChave = [&]() -> int {
        const int k = key.at(pos).unicode();
        pos = (pos + 1) % key.size();
        return k;
    };
    if (Action == QLatin1String("C")) {
        int valor = chave.inicio;
        QString dest = QStringLiteral("%1").arg(valor, 2, 16, QLatin1Char('0')).toUpper();
        for (QChar ch : Src) {
            // With key "AB" and start 10, "Hi" becomes "0A133E": (10+72)%255=82, XOR 65 gives 19
            // (13), then 19+105=124, XOR 66 gives 62 (3E). Key characters must stay below 256, or
            // a value could outgrow its two digits.
            valor = ((valor + ch.unicode()) % 255) ^ proximaChave();
            dest += QStringLiteral("%1").arg(valor, 2, 16, QLatin1Char('0')).toUpper();
        }
        return dest;
    }
    // "D"
    auto hex = [&](int i) -> int {
        bool ok = false;
        const int v = Src.mid(i, 2).toInt(&ok, 16);
        if (!ok || Src.mid(i, 2).size() != 2)
            throw std::invalid_argument("texto embaralhado invalido");
        return v;
    };
    if (Src.size() % 2 != 0 || Src.size() <= 2)
        throw std::invalid_argument("texto embaralhado invalido");
    // The start value comes from the text, not from chave.inicio, which only has to be in range.
    int valor = hex(0);
    QString dest;
    for (int i = 2; i < Src.size(); i += 2) {
        const int d = hex(i);
        const int e = d ^ proximaChave();
        // Undoes the modulo: previous 200 plus code 100 was stored as 45, and 45+255-200 gives 100
        // again.
        const int codigo = e > valor ? e - valor : e + 255 - valor;
        dest += QChar(codigo);
        valor = d;
    }
    return dest;
}

} // namespace cripto

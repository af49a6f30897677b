/*
 * Turns a product text into a shopping site's search address and opens it. Plataformas holds the
 * fixed parts of each address, Endereco joins them with the encoded text, and Buscar passes the
 * result to the replaceable AbrirEndereco. A platform is known only by its position in the list,
 * so callers must use the same order.
 */
#include "catalogue/BuscaWeb.h"

#include "base/log/Log.h"

#include <QDesktopServices>

namespace busca_web {

const QList<TPlataforma> &Plataformas()
{
    // Built once, on the first call. Each entry gives name, host, the part before the text, the
    // part after it and the blank's replacement; moving an entry changes the index that selects
    // it.
    static const QList<TPlataforma> p{
        {QStringLiteral("Google Shopping"), QStringLiteral("www.google.com.br"), QStringLiteral("/search?q="), QStringLiteral("&tbm=shop"), QLatin1Char('+')},
        {QStringLiteral("Amazon Brasil"), QStringLiteral("www.amazon.com.br"), QStringLiteral("/s?k="), QString(), QLatin1Char('+')},
        {QStringLiteral("Mercado Livre"), QStringLiteral("lista.mercadolivre.com.br"), QStringLiteral("/"), QString(), QLatin1Char('-')},
        {QStringLiteral("Buscapé"), QStringLiteral("www.buscape.com.br"), QStringLiteral("/search?q="), QString(), QLatin1Char('+')},
        {QStringLiteral("Zoom"), QStringLiteral("www.zoom.com.br"), QStringLiteral("/search?q="), QString(), QLatin1Char('+')},
        {QStringLiteral("Magazine Luiza"), QStringLiteral("www.magazineluiza.com.br"), QStringLiteral("/busca/"), QString(), QLatin1Char('-')},
        {QStringLiteral("Americanas"), QStringLiteral("www.americanas.com.br"), QStringLiteral("/busca/"), QString(), QLatin1Char('-')},
        {QStringLiteral("Casas Bahia"), QStringLiteral("www.casasbahia.com.br"), QStringLiteral("/"), QString(), QLatin1Char('-')},
        {QStringLiteral("Ponto Frio"), QStringLiteral("www.pontofrio.com.br"), QStringLiteral("/"), QStringLiteral("/b"), QLatin1Char('-')},
        {QStringLiteral("Extra"), QStringLiteral("www.extra.com.br"), QStringLiteral("/busca/"), QStringLiteral("/b"), QLatin1Char('-')},
        {QStringLiteral("Kabum"), QStringLiteral("www.kabum.com.br"), QStringLiteral("/busca/"), QString(), QLatin1Char('-')},
        {QStringLiteral("Shopee"), QStringLiteral("shopee.com.br"), QStringLiteral("/search?keyword="), QString(), QLatin1Char('+')},
        {QStringLiteral("Ali-Express"), QStringLiteral("pt.aliexpress.com"), QStringLiteral("/wholesale?catId=0&SearchText="), QString(), QLatin1Char('+')},
        {QStringLiteral("OLX"), QStringLiteral("www.olx.com.br"), QStringLiteral("/brasil?q="), QString(), QLatin1Char('+')},
        {QStringLiteral("Enjoei"), QStringLiteral("www.enjoei.com.br"), QStringLiteral("/busca/"), QString(), QLatin1Char('+')},
    };
    return p;
}

QUrl Endereco(int plataforma, const QString &texto)
{
    if (texto.trimmed().isEmpty() || plataforma < 0 || plataforma >= Plataformas().size())
        return QUrl();
    const TPlataforma &p = Plataformas().at(plataforma);
    // Blanks first (the platform's character is kept as it is), then the rest encoded.
    const QStringList partes = texto.split(QLatin1Char(' '));
    // Splitting comes before encoding, otherwise the blanks would turn into "%20" and the
    // separator would be lost. For "cabo & usb" the pieces are "cabo", "%26" and "usb", giving
    // "cabo+%26+usb" or "cabo-%26-usb". A "+" typed in the text becomes "%2B", so it cannot be
    // confused with a separator.
    QStringList codificadas;
    for (const QString &parte : partes)
        codificadas << QString::fromLatin1(QUrl::toPercentEncoding(parte));
    const QString t = codificadas.join(p.Espaco == QLatin1Char('+') ? QStringLiteral("+") : QString(p.Espaco));
    return QUrl(QStringLiteral("https://") + p.Host + p.Antes + t + p.Depois, QUrl::TolerantMode);
}

// Kept in a variable so the opening can be swapped without touching Buscar.
std::function<bool(const QUrl &)> AbrirEndereco = [](const QUrl &u) { return QDesktopServices::openUrl(u); };

bool Buscar(int plataforma, const QString &texto)
{
    const QUrl u = Endereco(plataforma, texto);
    // Endereco reports both a blank text and a bad index as an empty URL, so this one test covers
    // the two.
    if (u.isEmpty())
        return false;
    // Only the host is logged, not the text searched for.
    TLog::Info(QStringLiteral("BuscaWeb"), QStringLiteral("abrir"), u.host());
    if (AbrirEndereco)
        AbrirEndereco(u);
    return true;
}

} // namespace busca_web

#pragma once
// The product search on shopping sites: the search address of each platform for a text. The
// text's blanks become the platform's character and the rest is percent-encoded, so "&", "#",
// "?" and "/" of a description stay part of the search.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace busca_web {

struct TPlataforma {
    QString Nome;     // as the list shows it
    QString Host;     // https host of the platform's public site
    QString Antes;    // path and query before the text
    QString Depois;   // after the text
    QChar Espaco;     // what a blank becomes
};

// The fifteen platforms, in list order.
const QList<TPlataforma> &Plataformas();

// The address for the platform of that index; an empty URL for a blank text or an index
// outside the list.
QUrl Endereco(int plataforma, const QString &texto);

// Opens an address with the system's default handler (the web browser). Tests replace it.
extern std::function<bool(const QUrl &)> AbrirEndereco;

// The search of the window: builds the address and opens it; false (nothing opened) for a
// blank text.
bool Buscar(int plataforma, const QString &texto);

} // namespace busca_web

#pragma once
// Conversion of receipt text (Unicode) into the single-byte code page of the printer.
#include <QByteArray>
#include <QString>

namespace impressao {

enum class PaginaCodigo { CP437, CP850, CP860, CP858, CP1252 };

// Name as written in settings ("CP850", "850", "pc850", "WINDOWS-1252"...); false when unknown.
bool paginaCodigoDeNome(const QString &nome, PaginaCodigo &pagina);
QString nomePaginaCodigo(PaginaCodigo pagina);

// Value n of ESC t n that selects the code page on an ESC/POS printer.
quint8 numeroEscT(PaginaCodigo pagina);

// Converts text to the code page. Characters the code page lacks are printed in their
// unaccented form ("Ő" -> "O"); a character with no such form becomes '?'.
// Control characters below 0x20 are dropped so text can never inject printer commands.
QByteArray converteTexto(const QString &texto, PaginaCodigo pagina);

} // namespace impressao

#pragma once
// Bar codes drawn as vectors by the report templates (<barras>): the modules of a symbol, left to
// right, true for a bar, with the quiet zones on both sides.
#include <QString>
#include <vector>

namespace relatorio {

// Code 128: subset C for an even run of digits, else subset B (printable ASCII). Throws
// ERelatorio on a character it cannot carry or an empty text.
std::vector<bool> modulosCode128(const QString &texto);
// EAN-13 of 12 digits (the check digit is added) or 13 (the check digit must match). Throws
// ERelatorio otherwise.
std::vector<bool> modulosEAN13(const QString &texto);
// Interleaved 2 of 5 (bank slips): an even number of digits, wide elements three narrow units,
// start and stop guards, quiet zones. Throws ERelatorio otherwise.
std::vector<bool> modulosI25(const QString &texto);
// Code 39: digits, capital letters, space and - . $ / + %, between the * start and stop
// characters, wide elements three narrow units, a narrow gap between characters, quiet zones.
// Throws ERelatorio on any other character or an empty text.
std::vector<bool> modulosCode39(const QString &texto);
// The symbology of a product label's code: "ean13" for 13 digits whose check digit is right,
// "code39" for anything else (the variant codes of 14 digits, letters, short codes).
QString simbologiaEtiqueta(const QString &codigo);
// The 13 digits of an EAN-13 as printed under it.
QString textoEAN13(const QString &texto);

} // namespace relatorio

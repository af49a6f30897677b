#pragma once
// Filter boxes of the list screens: a typed amount or code becomes a literal that can only
// be a number, so that a filter box can never change what the list's statement does.

#include <QString>

// The decimal literal of an amount filter ("," read as "."); empty when the text is not a
// number (the caller then adds no amount condition).
QString ValorDecimalDoFiltro(const QString &texto);
// The integer literal of a code filter; "-1" when the text is not a whole number, so that a
// condition such as CODIGO = -1 finds nothing.
QString CodigoInteiroDoFiltro(const QString &texto);

// The search text of a text column cut to the column's size: a longer one would make the
// engine refuse the statement ("string right truncation"), and no value of the column is
// longer anyway.
QString TextoDoFiltro(const QString &texto, int tamanho);
// Whether an amount typed in a filter box is a number too large for an amount column
// (more than 15 digits before the point or 18 in all); the box refuses it with
// MensagemValorForaDaFaixa().
bool ValorDoFiltroForaDaFaixa(const QString &texto);
QString MensagemValorForaDaFaixa();

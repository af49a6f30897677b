#pragma once
// A statement's rows ordered here instead of by its ORDER BY: the engine sorts whole rows, and a
// report's rows carry long texts (descriptions, names), so a sort of tens of thousands of them
// leaves memory for temporary files; here only the keys are compared.

#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"

#include <QVariant>

#include <vector>

namespace relatorios {

// The order of two values as the database's ORDER BY gives it (ascending): nulls first, numbers
// and dates by value, texts by code point with the shorter one padded with spaces (the UTF8
// collation). Negative, zero or positive.
int CompararComoBanco(const QVariant &a, const QVariant &b);

// One key of an order: the column's position in the select list, and whether it descends (a
// descending key puts nulls last, as ORDER BY ... DESC does).
struct TChaveOrdem {
    int coluna = 0;
    bool descendente = false;
};

// Sorts rows (stable) by the keys.
void OrdenarLinhas(std::vector<QVariantList> &linhas, const std::vector<TChaveOrdem> &ordem);

// The rows of the statement, run on the connection's reading transaction, in the keys' order; a
// stable sort, so rows the keys leave equal keep the statement's order. `primeiros` >= 0 keeps
// only that many rows (FIRST n).
relatorio::TTabela ConsultarOrdenado(db::Connection &c, const QString &sql, const QVariantHash &parametros, const std::vector<TChaveOrdem> &ordem,
                                     int primeiros = -1);
// The same, ascending by the named columns (the rows are neither sorted by the engine nor read
// twice to be ordered).
relatorio::TTabela ConsultarOrdenadoPor(db::Connection &c, const QString &sql, const QVariantHash &parametros, const QStringList &chaves);

} // namespace relatorios

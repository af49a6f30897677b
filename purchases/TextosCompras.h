#pragma once
// The words of the purchase dialogs: each routine returns one finished string (a title, a text or
// a note); the screens choose the kind of dialog and its buttons. Money is "R$ " and the Brazilian
// format whatever the computer's locale; dates dd/MM/yyyy.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>

namespace textos_compras {

// The singular exactly when the count is 1.
QString Plural(int n, const QString &singular, const QString &plural);
// "R$ 1.234,50"; a negative value keeps its sign after "R$ ".
QString FormatarReais(const db::Decimal &v);

// Offer to use the note's duplicates.
QString TituloDuplicatasDaNota();
QString TextoDuplicatasDaNota(int n, const db::Decimal &total, const QDate &primeiro, const QDate &ultimo);
QString NotaDuplicatasDaNota();
// Duplicates below the note total by exactly its bonus.
QString TituloDuplicataMenor();
QString TextoDuplicataMenor(const db::Decimal &totalNota, const db::Decimal &duplicatas, const db::Decimal &diferenca);
QString NotaDuplicataMenor();
QString TextoFalhaGerarParcelas();
// Settled instalments kept when deleting.
QString TextoParcelasMantidas(int n);
// The instalments do not add up to the note.
QString TextoParcelasNaoConferem(const db::Decimal &parcelas, const db::Decimal &totalNota, const db::Decimal &bonificacao);
QString NotaParcelasNaoConferem();

} // namespace textos_compras

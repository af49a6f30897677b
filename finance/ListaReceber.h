#pragma once
// The receivables list: its statement and the counts of its status cards (one aggregate query
// over the same conditions, without the card's own).

#include "finance/PlanoContas.h"

#include <QDate>
#include <optional>
#include <vector>

namespace db { class Connection; }

namespace financeiro {

// Cards of the list, left to right: TODAS, A VENCER, VENCE HOJE, VENCIDAS, RECEBIDAS.
enum CartaoReceber { crTodas = 0, crAVencer, crVenceHoje, crVencidas, crRecebidas, crQuantidade };
extern const char *const kLegendasReceber[crQuantidade];

struct FiltroReceber {
    int empresa = 0;
    QString texto;        // customer name or document
    bool porParte = false;
    QDate inicio, fim;    // due dates (both or none)
    QDate hoje;
};

ConsultaLista ConsultaListaReceber(const FiltroReceber &f, int cartao);
ConsultaLista ContagemReceber(const FiltroReceber &f);
// The counts, one per card, read from one row of ContagemReceber.
std::vector<std::optional<qint64>> LerContagens(db::Connection &c, const FiltroReceber &f);

} // namespace financeiro

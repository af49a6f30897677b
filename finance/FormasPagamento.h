#pragma once
// What the money screens offer from the payment methods, the chart of accounts and the
// accounts.

#include <QString>
#include <utility>
#include <vector>

namespace db { class Connection; }

namespace financeiro {

using Escolhas = std::vector<std::pair<int, QString>>;  // code, name

// The service-order payment: methods active (empty counts as active) and offered at the sale
// (USAVD empty or not 'N'), by name.
struct FormaOrdemServico {
    int codigo = 0;
    QString descricao, tipo;
    bool usaCreditoCliente = false, usaTef = false, usaSuperTef = false;
    int tipoFinanciamentoTef = 0;
    int parcelas = 1;  // 1 when empty
};
std::vector<FormaOrdemServico> FormasDaOrdemDeServico(db::Connection &c);

// Settlements of receivables: methods active, offered in finance (USACR empty or not 'N') and
// neither store credit (F) nor "none" (N); income items (DC 'C'); accounts that are not a
// checkout till (TIPO 'S'). Each by name.
Escolhas FormasDoFinanceiro(db::Connection &c);
Escolhas ItensDeReceita(db::Connection &c);
Escolhas ContasDeDestino(db::Connection &c);

} // namespace financeiro

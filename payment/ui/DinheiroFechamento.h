#pragma once
// The money steps of the closing window: the discount and surcharge buttons, and the
// conclusion's checks, spreads, answers and records, given to the window through its hooks.

#include "payment/FinanceiroVenda.h"
#include "platform/reports/Relatorio.h"

#include <functional>

class TfrmFechaVenda;
class TDados;

namespace fechamento {

// Runs the conclusion's money part: the four customer checks, the spreads, every answer of the
// operator (instalments, deposit account), then the records at once. False when the sale stays
// on the form (a refusal, a cancelled dialog or an error, shown to the operator).
bool ConcluirDinheiro(TDados &dados, int venda);

// Where the answers come from; the defaults open the dialogs. Tests replace them.
extern std::function<bool(TDados &, const financeiro::PagamentoVenda &, int venda, financeiro::ConjuntoParcelas &)>
    OnPedirParcelas;
extern std::function<bool(TDados &, const financeiro::PagamentoVenda &, int venda, int &conta)> OnPedirContaDeposito;

// The carnê of a stored set; the default asks "Visualizar" (template Carne) or "Bobina"
// (template CarneBobina) and previews it.
extern std::function<void(TDados &, int venda, const std::vector<financeiro::ParcelaGravada> &)> OnImprimirCarne;
// The carnê of the stored instalments on the Relatorio folder's template.
relatorio::TRelatorio MontarCarneDaVenda(TDados &dados, const std::vector<financeiro::ParcelaGravada> &parcelas, bool bobina);
// After the commit: the slips and carnê the operator asked for in the instalments dialog, over the
// rows as stored (their codes are the documents). A failure here is told; the records stay.
void ImprimirDepoisDaConclusao(TDados &dados, int venda, const financeiro::Respostas &respostas);

// Gives the closing window its discount, surcharge and conclusion steps (the conclusion only
// when no other step took it), keeping what the window already had for the customer.
void InstalarDinheiroNoFechamento(TDados &dados);

} // namespace fechamento

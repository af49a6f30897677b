#pragma once
// The header's code columns of an NF-e keep the ordinals stored in them; this table turns each
// into the layout's code, so that stored notes read as before.

#include <QString>
#include <optional>

namespace nfe {

// TPPAG 0 to 17 (DINHEIRO ... OUTRO) -> tPag; 15 SEM PAGAMENTO -> "90"; unknown -> "99".
QString TPagDoTPPAG(int tppag);
inline constexpr int TPPAG_SEM_PAGAMENTO = 15;
// TIPO_FRETE '0' to '4' -> modFrete 0 to 4; '5' (no freight) and anything else -> 9.
int ModFreteDoTipoFrete(const QString &tipoFrete);
// TPBANDEIRA 0 Visa .. 8 Cabal -> "01".."09", 10 to 27 -> their code, 9 "Outros", below 0 or
// above 27 -> "99" (the card-brand table of the consumer receipt).
QString TBandDoTPBANDEIRA(int tpbandeira);
// INDPAG 0 (à vista) and 1 (a prazo) are the layout's; 2 (outras) and 3 (nenhum) send none.
std::optional<int> IndPagDoINDPAG(int indpag);
// FINALIDADE '0' to '3' -> finNFe 1 to 4.
int FinNFeDaFinalidade(const QString &finalidade);
// Eight digits of a CEP, zeros on the left kept ("1310100" -> "01310100"); empty stays empty.
QString CEPOitoDigitos(const QString &cep);

} // namespace nfe

#pragma once
// Card brand, acquirer CNPJ and acquirer code of a card payment, deduced from the free texts
// of the payment rows (the brand or network name typed in the payment method or returned by
// the payment terminal). Pure, but for the payment method's default brand.

#include "core/data/ServicosVizinhos.h"

#include <QString>

namespace db {
class Connection;
}

// The card brands of the consumer receipt's layout, with their codes.
enum class TBandeiraCartao {
    Visa = 1, Mastercard = 2, AmericanExpress = 3, Sorocred = 4, DinersClub = 5, Elo = 6, Hipercard = 7, Aura = 8,
    Cabal = 9, Alelo = 10, BanesCard = 11, CalCard = 12, Credz = 13, Discover = 14, GoodCard = 15, GreenCard = 16,
    Hiper = 17, JCB = 18, Mais = 19, MaxVan = 20, Policard = 21, RedeCompras = 22, Sodexo = 23, ValeCard = 24,
    Verocheque = 25, VR = 26, Ticket = 27, Outros = 99
};
// "01".."27", "99".
QString CodigoBandeira(TBandeiraCartao b);

// The key a name is compared by: trimmed, lower case, up to its first blank.
QString ChaveNome(const QString &nome);

TBandeiraCartao DeduzirBandeiraNFCe(const QString &bandeira);
// The payment method's default brand (FORMA_PAGAMENTO.BANDEIRA_PADRAO) when it holds a valid
// code, else the brand deduced from the name.
TBandeiraCartao BandeiraNFCeResolvida(db::Connection &conexao, int idForma, const QString &nome);
// Letters and digits only; empty when no acquirer is known for the name.
QString DeduzirCNPJPorBandeiraNFCe(const QString &bandeira);

// The acquirer of an NFC-e card payment: with a CNPJ the payment is integrated.
struct TCredenciadoraNFCe {
    bool Integrado = false;
    QString CNPJ;
};
TCredenciadoraNFCe DeduzirCredenciadoraNFCe(const TRespostaTEF &resposta);
// The SAT acquirer code (cAdmC): the terminal's code when it is a number other than 999,
// else the one deduced from the network's name (999 when none).
int DeduzirCredenciadoraSAT(const TRespostaTEF &resposta);

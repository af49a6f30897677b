#pragma once
// Batch settlement of the marked titles of one customer (receivables, CRRECEBIMENTO_LOTE) or
// one supplier (payables, CPPAGAMENTO_LOTE), and the reversal of one receipt or payment.
//
// A batch spreads the amount paid over the marked titles: the principal covered is
//     L = TOTAL_RECEBIDO - JUROS_VALOR + DESCONTO_VALOR
// and covers the titles whole one after the other; the first that no longer fits gets the rest
// and the later ones nothing. The batch's interest and discount are shared in proportion to
// the principal each title got. Everything (the batch row, receipts or payments, cash rows,
// the titles and the user's marks) is one transaction: a failure writes nothing.

#include "finance/Recusa.h"
#include "finance/Titulos.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <functional>
#include <optional>
#include <vector>

class TDados;
namespace db { class Transaction; }

namespace financeiro {

using db::Decimal;

struct TituloLote {
    int codigo = 0;
    int pessoa = 0;
    int empresa = 0;
    QDate data, vencimento;
    QString doc;
    Decimal restante;      // VL_RESTANTE
    int diasAtraso = 0;
    Decimal juros;         // late interest (receivables), cut to three places
    Decimal saldoComJuros;
};

struct Lote {
    int codigo = 0;
    QDate data;
    int fkPlano = 0, fkConta = 0, fkFpg = 0;
    Decimal saldo, jurosPerc, jurosValor, totalCJuros, descontoPerc, descontoValor, totalFinal, totalPago;
    // The user typed the discount's amount (the percentage follows it), not its percentage.
    bool descontoPeloValor = false;

    // The principal covered: TOTAL_PAGO - JUROS_VALOR + DESCONTO_VALOR.
    Decimal Principal() const { return totalPago - jurosValor + descontoValor; }
};

// One receipt or payment of a batch.
struct ParteLote {
    int titulo = 0;
    Decimal parcela, juros, percJuros, desconto, percDesconto, valor;
};

// The apportioning: receivables cut the interest, discount and amount to three places (then
// stored with two), payables round them to two.
std::vector<ParteLote> Ratear(Lado lado, const std::vector<TituloLote> &titulos, const Lote &lote);

// The batch fields (exits of the percentage and amount fields, and the totals).
void LoteJurosPeloPercentual(Lado lado, Lote &l);
void LotePercentualPelosJuros(Lado lado, Lote &l);
void LoteDescontoPeloPercentual(Lado lado, Lote &l);
void LotePercentualPeloDesconto(Lado lado, Lote &l);
void LoteTotais(Lote &l);  // TOTAL_C_JUROS and TOTAL_FINAL
// Leaving "Total Recebido"/"Total Pago": the amount paid is taken and the discount applied again
// as the user gave it: a typed amount stays as typed (its percentage follows it), a typed
// percentage gives the amount again.
void LoteTotalPago(Lado lado, Lote &l, const Decimal &totalPago);

class TBaixaLote {
public:
    TBaixaLote(TDados &dados, Lado lado);

    // This user's marked titles of the person that still owe (read in code order).
    std::vector<TituloLote> Marcados(int pessoa, const QDate &hoje);
    // The batch as the list opens it; refused with fewer than two marked titles.
    std::optional<Recusa> Preparar(int pessoa, const QDate &hoje, Lote &lote, std::vector<TituloLote> &titulos);
    // Whether the interest fields are typed (receivables: only when the company has no daily
    // interest; payables: always).
    bool JurosEditaveis();

    std::optional<Recusa> Validar(const Lote &l) const;
    // One transaction: the batch row, the receipts/payments, their cash rows, the titles and
    // the clearing of this user's marks of the person. Returns the batch code; throws (nothing
    // written) on a failure.
    int Gravar(Lote &l, int pessoa);

    // Called between two writes with the step just written; tests stop the work there.
    static std::function<void(const QString &)> OnPontoDeGravacao;

private:
    TDados &d_;
    Lado lado_;
};

// --- reversal of one receipt / payment ---

// The checkout may only reverse receipts of its own cash batch.
std::optional<Recusa> PodeEstornarRecebimento(TDados &dados, int recebimento);
// One transaction: the receipt, its cash rows (and the fee row) go; the receivable is
// recomputed from the receipts that remain (SITUACAO 'A' with nothing received, 'P' with a
// balance, else unchanged; DATA_RECEBIMENTO the latest remaining receipt's date).
void EstornarRecebimento(TDados &dados, int recebimento);
// The same for a payment, its cash row and the payable (DATA_PAGAMENTO).
void EstornarPagamento(TDados &dados, int pagamento);

} // namespace financeiro

#pragma once
// Manual movement of one product ("Movimentação de Mercadorias"): an entry into stock, an exit,
// a loss or discard, or an adjustment of cost and sale price (optionally with an entry). The
// real balance moves relatively (a sale made meanwhile on another terminal is kept), the
// average cost is worked out from the balance read again under the row's lock, and the row of
// ACERTA_ESTOQUE, the audit entry and the price history go in the same transaction.

#include "catalogue/MovimentoEstoque.h"

#include <QVariant>

namespace estoque {

enum OperacaoManual { OpEntrada = 0, OpSaida = 1, OpPerda = 2, OpCustoVenda = 3 };

// The four operations' captions, hints and default observations.
QString LegendaOperacao(int op);
QString DicaOperacao(int op);
QString ObservacaoPadrao(int op);
QString RotuloQuantidade(int op);
// An index outside 0..3 counts as 0.
int OperacaoValida(int op);

// The "Como fica o estoque" box.
struct TPreviaMovimento {
    enum class Cor { Escuro, Vermelho, Verde, Laranja };
    QString saldoHoje;   // "#,##0.00"
    QString ficaEm;      // "#,##0.00" or "?"
    QString titulo;
    Cor cor = Cor::Escuro;
};
TPreviaMovimento PreviaMovimento(const db::Decimal &saldoHoje, int op, const QString &quantidade);

struct TEntradaManual {
    int produto = 0;
    int operacao = OpEntrada;
    QString quantidade;  // as typed; blank is 0
    QString custo;       // as typed
    QString precoVenda;  // as typed (operation 3)
    QString observacao;
    QVariant fornecedor; // the supplier chosen (operations 0 and 3); null keeps the product's
};

class TMovimentoManual {
public:
    explicit TMovimentoManual(TMovimentoPorMao &mov) : mov_(mov) {}

    // Checks and saves. `saldoMostrado` is the balance the screen showed (only the question of
    // operation 3 uses it). Returns a warning, the question of an entry by operation 3 (when not
    // `confirmado`), a failure ("Nada foi gravado: ..."), or done with the success text.
    TResposta Gravar(const TEntradaManual &e, const db::Decimal &saldoMostrado, bool confirmado);

private:
    TMovimentoPorMao &mov_;
};

} // namespace estoque

#pragma once
// Whether the stored balances are what the movements explain, and the tools that make them so:
// the divergence list, the balance recomputation (real and fiscal), the regularisation (an
// adjustment row per divergent product), the zeroing of negative balances and the damaged
// stock. Rules without widgets; what needs an answer is returned to the screen.

#include "catalogue/MovimentoEstoque.h"

#include <functional>
#include <vector>

namespace estoque {

// The real movement sum of every product (CODIGO, QTDR), not ordered and without a single
// parameter, to be nested in another statement.
QString SqlMovimentosBase();
// The stock-keeping products whose QTD_ATUAL differs from their real movement sum by more than
// 0.0001: CODIGO, DESCRICAO, SALDO, MOVIMENTO, DIFERENCA (= SALDO - MOVIMENTO); no ORDER BY.
QString SqlDivergencia();
// The ORDER BY to append to it: largest difference first, or by product code.
QString OrdemDivergencia(bool porCodigo);
// A product keeps a balance of its own: not a kit assembled at the sale (the condition on the
// PRODUTO row aliased `p`).
QString CondicaoTemSaldo(const QString &p = QStringLiteral("p"));

// The fiscal movement sum over the six fiscal sources: CODIGO, SALDO (with `porProduto`, the
// one parameter :produto).
QString SqlMovimentoFiscal(bool porProduto);
db::Decimal MovimentoFiscal(db::Connection &c, int produto, db::Transaction *tx = nullptr);

struct TDivergencia {
    int codigo = 0;
    QString descricao;
    db::Decimal saldo, movimento, diferenca;
};
// The divergence list, largest difference first (or by product code).
std::vector<TDivergencia> Divergencias(db::Connection &c, bool porCodigo = false);

// "%.3f" with a comma: the quantities of the questions.
QString Tres(const db::Decimal &v);

// The recomputation of every stock-keeping product's balance from its movements: real
// (QTD_ATUAL) or fiscal (QTD_FISCAL).
class TRecalculoSaldo {
public:
    TRecalculoSaldo(TMovimentoPorMao &mov, bool fiscal) : mov_(mov), fiscal_(fiscal) {}

    QString Titulo() const;
    // The question before the run (for the real balance, with the preview of what changes);
    // empty `pergunta` with `nada` set: nothing is divergent, `nada` is the message.
    struct TPergunta {
        QString titulo, pergunta, nada;
    };
    TPergunta Pergunta();

    // The stock-keeping products in code order.
    std::vector<int> Produtos();
    // One product's balance set from its sum in one statement, the row locked, in a
    // transaction of its own (committed).
    void Recalcular(int produto);
    // Every product; `progresso` after each (done, total). Returns how many were rewritten.
    int Executar(const std::function<void(int, int)> &progresso);

private:
    TMovimentoPorMao &mov_;
    bool fiscal_;
};

// The regularisation: one "REGULARIZACAO SALDO" row per divergent product, in one transaction.
class TRegularizacao {
public:
    explicit TRegularizacao(TMovimentoPorMao &mov) : mov_(mov) {}
    // The rows to post, read now; with none, the "Nenhuma divergência" message.
    std::vector<TDivergencia> Ler();
    QString Pergunta(const std::vector<TDivergencia> &linhas) const;
    // Posts the rows (each code from the generator); returns the message of the end.
    QString Lancar(const std::vector<TDivergencia> &linhas);

private:
    TMovimentoPorMao &mov_;
};

// Zeroing the negative balances: the stock-keeping products whose real movement sum is below
// zero get an entry row of that amount and their balance brought to 0.
class TZeraNegativo {
public:
    explicit TZeraNegativo(TMovimentoPorMao &mov) : mov_(mov) {}
    // The products and their sums, in code order.
    std::vector<std::pair<int, db::Decimal>> Negativos();
    // One product, in a transaction of its own: the sum and the balance read under the row's
    // lock; false when the sum is no longer negative.
    bool Zerar(int produto);
    int Executar(const std::function<void(int, int)> &progresso);

private:
    TMovimentoPorMao &mov_;
};

// Damaged stock (PRODUTO.ESTOQUE_AVARIADO).
struct TLinhaAvariado {
    int codigo = 0;
    QString descricao;
    db::Decimal avariado, disponivel;
};
class TEstoqueAvariado {
public:
    explicit TEstoqueAvariado(TMovimentoPorMao &mov) : mov_(mov) {}
    std::vector<TLinhaAvariado> Lista(const QString &filtro);
    // The typed quantity ("." read as the decimal comma; unreadable is 0): a warning, or none.
    std::optional<TResposta> Validar(const QString &texto, const db::Decimal &avariado, db::Decimal &quantidade) const;
    // The damaged units back to the saleable balance; the discard of damaged units. Each one
    // unit of work with its ACERTA_ESTOQUE row; a quantity above what is damaged now (read
    // under the lock) is a TRecusa.
    void Recuperar(int produto, const db::Decimal &qtd);
    void Descartar(int produto, const db::Decimal &qtd);

private:
    void mover(int produto, const db::Decimal &qtd, bool recuperar);
    TMovimentoPorMao &mov_;
};

} // namespace estoque

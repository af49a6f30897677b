#pragma once
// The stock module: the routines through which sales, receipts, invoices, purchases, returns,
// service orders, adjustments and production move product balances.
//
// Balances: PRODUTO.QTD_ATUAL (real) and PRODUTO.QTD_FISCAL (fiscal), PRODUTO_GRADE.QTD per
// variant, ESTOQUE_LOTE.QTD per batch. Movements are "E" (entry) and "S" (exit); balance kinds
// "R" (real) and "F" (fiscal). A kit (COMPOSICAO 'S', FABRICADO not 'S') never moves its own
// balance: its components move instead. A service (SERVICO 'S') never moves. No routine tests
// or refuses a balance: an exit above the balance leaves it negative.
//
// Transactions. Every update is relative (QTD_ATUAL = QTD_ATUAL - :QTD), so two terminals
// selling one product never lose a move; a row held by another transaction is waited for and a
// lock that outlasts the wait reaches the caller as a db::Error.
//  - With commit (aSemCommit false) a routine runs in a transaction of its own, started and
//    committed here: everything one call moves (a line's components, a document's items) goes
//    in together or not at all. A transaction the caller has open is never committed here.
//  - With no-commit (aSemCommit true) the statements join the caller's transaction: the one
//    passed as aTransacao, or the connection's shared transaction when none is passed. The
//    caller commits or rolls back. When another terminal changed the same row while this one
//    waited for it, the server reports an update conflict even in read committed; the caller
//    rolls back and runs its unit again (with commit, this module does that itself; a caller's
//    unit can go through RepetirNoConflito).
// Every routine uses statements of its own; none touches the data module's scratch queries.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TDados;

// One invoice item whose stock is to be reversed.
struct TItemEstornoNFe {
    int Produto = 0;
    int Grade = 0;           // variant row, 0 = none
    db::Decimal Qtd;
    QString EVenda;          // "S" when the invoice item came from a sale
    db::Decimal QtdMovida;   // what saving the note moved of it (BAIXAR_ESTOQUE_NFE)
};

class TDMEstoque {
public:
    explicit TDMEstoque(TDados &dados);
    ~TDMEstoque();
    TDMEstoque(const TDMEstoque &) = delete;
    TDMEstoque &operator=(const TDMEstoque &) = delete;

    // Real or fiscal balance of one product, moved by aQuantidade - aQuantidade_Anterior; a
    // negative difference moves the other way ("E" becomes "S", anything else "E").
    void AtualizaEstoque(int aProduto, const db::Decimal &aQuantidade, const db::Decimal &aQuantidade_Anterior,
                         const QString &aMovimento, const QString &aTipo, bool aSemCommit,
                         db::Transaction *aTransacao = nullptr);
    // For a kit: each component by its QUANTIDADE times the quantities (one level only).
    void AtualizaComposicao(int aProduto, const db::Decimal &aQuantidade, const db::Decimal &aQuantidade_Anterior,
                            const QString &aMovimento, const QString &aTipo, bool aSemCommit,
                            db::Transaction *aTransacao = nullptr);
    // One variant row by aQuantidade; its price becomes aPreco when that is above 0.
    void AtualizaGrade(int aProduto, int aGrade, const db::Decimal &aQuantidade, const QString &aMovimento,
                       const db::Decimal &aPreco, bool aSemCommit, db::Transaction *aTransacao = nullptr);
    // One batch by aQuantidade; nothing when aLote <= 0.
    void AtualizaLote(int aProduto, int aLote, const db::Decimal &aQuantidade, const QString &aMovimento,
                      bool aSemCommit, db::Transaction *aTransacao = nullptr);
    // The four moves of one document line in their order (real balance, variant with price 0,
    // batch, components), with the same quantity and movement: with commit they go in together
    // or not at all.
    void MovimentaLinha(int aProduto, int aGrade, int aLote, const db::Decimal &aQuantidade, const QString &aMovimento,
                        bool aSemCommit, db::Transaction *aTransacao = nullptr);
    // The stock a sale's lines left pending (VENDAS_DETALHE.ESTOQUE_PENDENTE = 'S', the plain
    // lines the checkout enters) moved out, one move per product with the sum of its lines,
    // and the mark cleared: called by the sale's conclusion, in its transaction. Nothing for a
    // sale without such lines.
    void BaixarEstoquePendente(int aVenda, db::Transaction *aTransacao);
    // A caller's unit that moves stock without commit (a sale's conclusion with its pending
    // lines), run on a fresh transaction of aOpcoes and committed. When another terminal changed
    // a row the unit waited for and committed meanwhile (db::ErrorKind::UpdateConflict, which
    // read committed reports too), the unit is rolled back and run again on the new values, up
    // to aTentativas runs with a short pause, each repetition logged under aContexto with
    // aUnidade. A row still held when the wait ran out (LockConflict), any other failure and
    // the last run's conflict reach the caller with nothing of the unit written. aCorpo must do
    // nothing outside its transaction that a repetition could not do again (no commit, no file,
    // no dialog; a generator's code taken once and kept).
    static void RepetirNoConflito(db::Connection &c, const db::TxOptions &aOpcoes, const QString &aContexto,
                                  const QString &aUnidade, const std::function<void(db::Transaction &)> &aCorpo,
                                  int aTentativas = 5);
    // What the open sale holds of a product on lines whose stock has not moved yet (0 when none).
    db::Decimal QuantidadePendente(int aVenda, int aProduto, db::Transaction *aTransacao = nullptr);
    // The batch to sell from, first to expire first out (an undated batch first), 0 when none:
    // active, with stock, of a product that controls batches; with aSomenteValidos also not
    // expired. Reads in aTransacao (the shared transaction when null).
    int LoteFEFO(int aProduto, bool aSomenteValidos, db::Transaction *aTransacao = nullptr);
    int LoteFEFO(int aProduto, bool aSomenteValidos, const QDate &aHoje, db::Transaction *aTransacao = nullptr);

    // Fiscal balance of every item of a consumer receipt ("NFCE") or an invoice ("NFE"), only
    // when aFiscal is "S" (the company's EXIBE_ESTOQUE_FISCAL).
    void AtualizaEstoqueFiscal(const QString &aTabela, int aCodigo, const QString &aMovimento, const QString &aFiscal);
    // Real balance of the items marked GERA_ES of a receipt or invoice not generated from a sale.
    void AtualizaEstoqueReal(const QString &aTabela, int aCodigo, const QString &aMovimento, int Fk_venda);

    // The items of an invoice, read before it is deleted.
    std::vector<TItemEstornoNFe> ItensNFeParaEstorno(int aNota);
    // Reverses the stock of a deleted invoice (nothing for an invoice generated from a sale).
    // With a transaction, the reversal joins it (the caller commits); otherwise it is committed here.
    void EstornarItensNFe(const std::vector<TItemEstornoNFe> &aItens, const QString &aMovimentoDaNota, int aFkVenda,
                          db::Transaction *aTransacao = nullptr);

    // One ACERTA_ESTOQUE record of a production; moves no balance.
    void InsereProdutoFabricado(int aProduto, const QString &aSituacao, const db::Decimal &aQtd_A,
                                const db::Decimal &aQtd_F, const QString &aTransacao, int aFabrica,
                                bool aSemCommit = false, db::Transaction *aTransacaoBanco = nullptr);

    // Purchases, purchase returns and service orders.
    void AddEstoqueCompra(int aCompra, const QString &aFiscal);
    void RemoveEstoqueCompra(int aCompra, const QString &aFiscal);
    void AddEstoqueGRadeCompra(int aCompra);
    void RemoveEstoqueGRadeCompra(int aCompra);
    void ApagaCompra_GRade(int aCompra);
    void ApagaDevolucao_GRade(int aDevolucao);
    void EstoqueDevCompra(int aCompra);
    void EstoqueGRadeDevCompra(int aDevolucao);
    void EstoqueGradeOS(int aDevolucao, const QString &Operacao);
    void CancelaOS(int aDevolucao);

    // How long a transaction of this module waits for a row held by another one before the
    // lock conflict is reported (seconds).
    void DefinirEsperaTrava(int segundos);
    int EsperaTrava() const { return esperaTrava_; }
    // Frees the statements kept prepared (they hold their tables in use).
    void LiberarComandos();

    class Trabalho;

private:
    template <class F> void executar(bool semCommit, db::Transaction *tx, F &&corpo);
    void moverEstoque(Trabalho &t, int produto, const db::Decimal &qtd, const db::Decimal &anterior,
                      const QString &movimento, const QString &tipo);
    void moverComposicao(Trabalho &t, int produto, const db::Decimal &qtd, const db::Decimal &anterior,
                         const QString &movimento, const QString &tipo);
    void moverGrade(Trabalho &t, int grade, const db::Decimal &qtd, const QString &movimento, const db::Decimal &preco);
    void moverLote(Trabalho &t, int lote, const db::Decimal &qtd, const QString &movimento);
    // A relative balance update of one row of `tabela` (`atribuicao` with :QTD, `onde` with the
    // row's key in `chave`, which a row that does not move fails), run again when the engine
    // passed over the row; `oQue` and `codigo` name the row in the error.
    static void gravarSaldo(Trabalho &t, const QString &tabela, const QString &atribuicao, const QString &onde,
                            const QVariantHash &chave, const db::Decimal &qtd, const QString &oQue, int codigo);
    void itensDoDocumento(const QString &tabela, int codigo, const QString &movimento, const QString &tipo,
                          bool somenteGeraES, const QString &erroTabela);
    void movimentoDeCompra(int compra, const QString &fiscal, const QString &movimento);
    void gradesDeCompra(int compra, const QString &movimento, bool comPreco);
    QString configuracao(Trabalho &t, const QString &tabela, const QString &coluna);

    TDados &dados_;
    int esperaTrava_ = 10;
    qint64 esperaDaFalha_ = 0; // how long the statement that failed waited (ms)
    std::unique_ptr<db::Transaction> propria_;
    // Statements kept prepared for the shared transaction, for the module's own one and for
    // the callers' transactions (each run pointed at the caller's transaction of the moment).
    std::map<QString, std::unique_ptr<db::Query>> cacheCompartilhada_, cachePropria_, cacheDoChamador_;
    friend class Trabalho;
};

extern TDMEstoque *DMEstoque;

#pragma once
// The money records of a concluded sale, written all at once.
//
// The closing form first collects every answer of the operator (the instalment plans as they
// were edited, the deposit account) and then calls Gravar: in one transaction the sale's
// earlier records are removed and the card cash-book rows, receivables, customer-account debit,
// deposit, exchange-voucher total, customer credit use and change are written, then checked
// (Conferir); one commit. A failure anywhere leaves the sale's earlier records as they were.

#include "payment/LancamentosVenda.h"

#include <QDate>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class TDados;
namespace db { class Connection; class Transaction; }

namespace financeiro {

using db::Decimal;

struct PagamentoVenda {
    int codigo = 0;
    int idForma = 0;
    QString tipo;       // VENDAS_FPG.TIPO
    Decimal valor;
    QString geracr;     // FORMA_PAGAMENTO.GERACR
    QString descricao;
    int parcelas = 0, intervalo = 0, dias = 0;
    Decimal taxa;
    qint64 fkContaDestino = 0;
    int fkPessoa = 0;
    bool usaCreditoCliente = false;
    lancamentos::AcaoLancamento acao;
};

// One receivable set as the operator left it in the instalments dialog.
struct ConjuntoParcelas {
    int idForma = 0;
    QChar opcao;               // Q, F, C or E
    int idCliente = 0;         // the customer, or the card company of the method
    int idVendedor = 0;
    std::vector<lancamentos::Parcela> parcelas;  // DOC comes from the sale and the number
    // What the operator asked of this set; done after the commit, over the stored rows.
    bool imprimirCarne = false;
    bool gerarBoletos = false;
};

// A receivable of the sale as stored, with the debtor's and the salesperson's names: what the
// carnê and the slips print once the conclusion has committed.
struct ParcelaGravada {
    int codigo = 0;
    QString doc, razao, vendedor, email;
    QDate emissao, vencimento;
    Decimal valor;
};

struct Respostas {
    std::vector<ConjuntoParcelas> parcelas;
    std::map<int, int> contaDeposito;  // method -> chosen bank account
};

struct Empresa {
    int codigo = 0;
    QString lancarCartaoCr;
    int idPlanoVenda = 0, idPlanoTaxaCartao = 0, idCaixaGeral = 0;
};

class TFinanceiroVenda {
public:
    explicit TFinanceiroVenda(TDados &dados);

    // The sale's positive payment rows with their methods, in TIPO order, each with its action.
    std::vector<PagamentoVenda> Pagamentos(int venda);
    Empresa LerEmpresa();

    // Everything in one transaction. Throws (and writes nothing) when a row needs an answer that
    // was not given or the conference fails.
    void Gravar(int venda, const Respostas &respostas);

    // The stored receivables of one set (sale, method, kind letter), by due date.
    std::vector<ParcelaGravada> ParcelasGravadas(int venda, int idForma, QChar opcao);

    // Called between two money writes with the name of the step just written. Tests use it to
    // stop the process there.
    static std::function<void(const QString &)> OnPontoDeGravacao;

    // The customer credit (balance and use) is the returns controller's
    // (devolucao::TDevolucaoController::SaldoCreditoCliente / UtilizarCreditoCliente).

private:
    void conferir(db::Transaction &tx, int venda, const std::vector<PagamentoVenda> &pagamentos, const Empresa &emp);
    TDados &d_;
};

} // namespace financeiro

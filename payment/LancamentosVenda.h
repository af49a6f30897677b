#pragma once
// What each payment row of a concluded sale becomes in finance, and the amounts and dates of
// the card cash-book rows and of the receivable instalments. Pure: the conclusion writes what
// these plans say, all in one transaction.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <vector>

namespace lancamentos {

using db::Decimal;

enum class Acao {
    Nenhuma,
    TrocaVale,             // exchange vouchers: TOTAL_TROCA, once per sale
    Cheque,                // receivable form, option 'Q'
    Parcelas,              // receivable form with the option of AcaoLancamento::opcao
    CartaoCreditoCaixa,    // cash-book rows of a credit card
    CartaoDebitoCaixa,     // cash-book rows of a debit card
    ContaDeposito,         // deposit-account form
    ContaCliente,          // debit on the customer's running account
};

struct AcaoLancamento {
    Acao acao = Acao::Nenhuma;
    QChar opcao;  // 'F', 'C' or 'E' for Parcelas, 'Q' for Cheque
};

// By the method's GERACR, the row's TIPO and the company's LANCAR_CARTAO_CR.
AcaoLancamento AcaoDoPagamento(const QString &geracr, const QString &tipo, const QString &lancarCartaoCr);

struct LinhaCaixa {
    QDate emissao;
    Decimal valor;  // ENTRADA of an amount row, SAIDA of a fee row
    int parcela = 0;  // the instalment (0 the first) the row belongs to
};

struct PlanoCartao {
    std::vector<LinhaCaixa> valores;  // one per instalment
    std::vector<LinhaCaixa> taxas;    // at most one per instalment, never of 0.00; none when the fee is 0
};

// Credit: n instalments (0 gives 1) dated hoje + intervalo x k. Debit: the same split, every row
// dated hoje + dias. Amount a = round2(A/n); the fee F = round2(T x A / 100) is split as
// f = round2(F/n). The rounding rest of both lands on the last row, and what the last row cannot
// carry (an amount under 0.01, a fee under 0) on the rows before it: the amount rows add up to
// A and the fee rows to F. A fee row that ends at 0.00 is left out.
PlanoCartao PlanoCartaoCredito(const Decimal &valor, const Decimal &taxa, int parcelas, int intervalo,
                               const QDate &hoje);
PlanoCartao PlanoCartaoDebito(const Decimal &valor, const Decimal &taxa, int parcelas, int dias,
                              const QDate &hoje);

// Account of a card cash-book row: the method's target account when it is 1 or more, else the
// general cash account (debit and credit alike).
qint64 ContaDoCartao(qint64 fkContaDestino, qint64 idCaixaGeral);

// An instalment of valor / n would be under 0.01: such a plan is refused.
bool ParcelaAbaixoDoMinimo(const Decimal &valor, int parcelas);
// The refusal's message, with the largest count the amount allows.
QString MensagemParcelaMinima(const QString &descricaoForma, const Decimal &valor, int parcelas);

// Receivable instalments: each round2(valor / n), due hoje + k x intervalo; the rounding rest
// goes to the first one, and what the first cannot carry (an instalment under 0.01) to the next
// ones. Empty when an instalment would be under 0.01 (ParcelaAbaixoDoMinimo).
struct Parcela {
    int numero = 0;
    QDate vencimento;
    Decimal valor;
};
std::vector<Parcela> PlanoParcelas(const Decimal &valor, int parcelas, int intervalo, const QDate &hoje);

QString DocParcela(qint64 venda, int numero);      // "1234/1"
QString HistoricoParcela(qint64 venda);             // "REF.VENDA Nº1234"
QString HistoricoContaCliente(qint64 venda);        // "REF.A VENDA Nº1234"
QString HistoricoCartao(qint64 venda, bool credito, const QString &descricaoForma);
QString HistoricoTaxaCartao(qint64 venda);

// The conference's refusal: "Não foi gerado " + method + " [CONTAS RECEBER]" / " [FICHA CLIENTE]".
QString FaltaContasReceber(const QString &descricaoForma);
QString FaltaFichaCliente(const QString &descricaoForma);

// Whole, non-negative count typed in a number field; nullopt-like -1 when it is not one.
int LerInteiro(const QString &texto);

} // namespace lancamentos

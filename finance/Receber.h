#pragma once
// Receivables (CRECEBER) and their receipts (CRRECEBIMENTO): the entry of a receivable with
// its monthly repetitions, and the settlement of one receivable with its cash rows. Every
// write is one transaction; the balance identity
//     VL_RESTANTE = VALOR - (VRECEBIDO - JUROS + DESCONTO)
// is checked in one place (ConferirSaldo) before each commit.

#include "finance/Recusa.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TDados;
namespace db { class Transaction; }

namespace financeiro {

using db::Decimal;

// --- arithmetic of a title ---
Decimal Arredonda2(const Decimal &v);
// VALOR - (VRECEBIDO - JUROS + DESCONTO)
Decimal SaldoRestante(const Decimal &valor, const Decimal &recebido, const Decimal &juros, const Decimal &desconto);
// 'T' when the rest, rounded to two places, is at most 0.01; else 'P'.
QString SituacaoPeloRestante(const Decimal &restante);
// The identity over the stored row, and a rest that is never negative; throws
// std::runtime_error naming the title when it fails.
void ConferirSaldo(TDados &dados, db::Transaction &tx, int codigo);

// Due dates of a receivable repeated monthly `vezes` times (the first is `primeiro`): the day of
// the first comes back in every month that has it, else the month's last day; February takes
// the 28th at most, also in a leap year.
std::vector<QDate> DatasDasRepeticoes(const QDate &primeiro, int vezes);

// Kind letters of a title and their captions, in the entry form's order.
struct TipoTitulo {
    const char *letra;
    const char *legenda;
};
extern const TipoTitulo kTiposTitulo[4];  // T CARTEIRA, C CHEQUE, R CARTÃO, B BOLETO

// --- entry ---
struct TituloReceber {
    int codigo = 0;            // 0: a new receivable
    QDate data;
    QString tipo = QStringLiteral("T");
    QString doc;
    int fkCliente = 0;
    QDate vencimento;
    QString historico;
    Decimal valor;
    int nboleto = 0;
    int fkVenda = 0, fkNfe = 0;
    int fkEmpresa = 0;
    QString situacao = QStringLiteral("A");
    Decimal recebido, juros, desconto, restante;
};

// Amount and customer of a receivable written by a sale or an invoice cannot be typed.
inline bool ValorEClienteTravados(const TituloReceber &t) { return t.fkVenda >= 1 || t.fkNfe >= 1; }

class TReceber {
public:
    explicit TReceber(TDados &dados);

    // The new receivable as the form starts it (today, the active company, type CARTEIRA).
    TituloReceber Novo() const;
    std::optional<TituloReceber> Ler(int codigo);

    // The form's checks, in its order; nothing when the title can be stored.
    static std::optional<Recusa> Validar(const TituloReceber &t);

    // Stores the title (new or changed) and, for a new one, its monthly repetitions (`repetir`
    // rows in all), in one transaction. A 'B' title without a number, and every 'B'
    // repetition, gets the next slip number. Returns the codes written, the entered one first.
    // A changed title of a sale or an invoice keeps its stored amount and customer.
    std::vector<int> Gravar(const TituloReceber &t, int repetir = 1);

    // Called between two writes with the step just written; tests stop the work there.
    static std::function<void(const QString &)> OnPontoDeGravacao;

private:
    TDados &d_;
};

// --- settlement ---
struct EmpresaFinanceiro {
    int codigo = 0;
    int idCaixaGeral = 0;
    int idPlanoTaxaCartao = 0;
    int carenciaJuros = 0;
    Decimal jurosDia;
};

struct Recebimento {
    int fkReceber = 0;
    int fkEmpresaTitulo = 0;
    QString razao;             // the customer's name (cash history)
    QDate vencimento;
    QDate data;                // "Recebido Em:"
    int fkPlano = 0;
    int fkConta = 0;
    int fkForma = 1;
    int numeroCheque = 0;
    int diasAtraso = 0;
    Decimal valorParcela;      // "Saldo:" (VL_RESTANTE as read)
    QString situacaoLida;      // SITUACAO as read; empty: not known to the caller
    Decimal percJuros, juros, percDesconto, desconto, valorRecebido;

    Decimal SaldoComJuros() const { return Arredonda2(valorParcela + juros); }
    Decimal ValorAReceber() const { return Arredonda2(SaldoComJuros() - desconto); }
};

// What leaving each interest or discount field recomputes (exact decimals).
void JurosPeloPercentual(Recebimento &r);     // JUROS = round2(PERC_JUROS x SALDO / 100)
void PercentualPelosJuros(Recebimento &r);    // PERC_JUROS = JUROS / SALDO x 100
void DescontoPeloPercentual(Recebimento &r);  // DESCONTO = round2(PERC_DESCONTO x SALDO / 100)
void PercentualPeloDesconto(Recebimento &r);  // PERC_DESCONTO = DESCONTO / SALDO COM JUROS x 100

// The fee of a payment method's rate: round2(valor x taxa / 100).
Decimal TaxaDoCartao(const Decimal &valor, const Decimal &taxa);

class TBaixaReceber {
public:
    explicit TBaixaReceber(TDados &dados);

    // On the given transaction (the shared one when none).
    EmpresaFinanceiro LerEmpresa(db::Transaction *tx = nullptr);
    // The receipt as the form opens it for the receivable, with late interest as of `hoje`;
    // nothing when the receivable does not exist or is settled.
    std::optional<Recebimento> Novo(int receber, const QDate &hoje);

    static std::optional<Recusa> Validar(const Recebimento &r);

    // One transaction: the receipt, its cash rows (money in; the method's fee out), the
    // receivable's sums and state; the identity checked; one commit. Refused (nothing
    // written) as Validar says. Returns the receipt's code. A title whose state changed since it
    // was read (settled elsewhere) is refused with TituloAlterado; a row held by another
    // terminal is waited for and then checked again.
    int Gravar(const Recebimento &r);
    // The same writes on a caller's transaction (not checked by Validar, not committed). The
    // receivable is locked and its VL_RESTANTE (and SITUACAO, when read) compared with what
    // the receipt was built from: a difference, or a settled title, throws TituloAlterado.
    int GravarNaTransacao(db::Transaction &tx, const Recebimento &r);

    // The checkout's receive action: receipts and cash rows carry the operator's session.
    // (Read from the data module's vLancamentoCaixa / vidLote.)

    static std::function<void(const QString &)> OnPontoDeGravacao;

private:
    TDados &d_;
};

} // namespace financeiro

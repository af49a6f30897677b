#pragma once
// Billing of an NF-e sold on credit: the note's total divided into instalments (NFE_FATURA), one
// receivable per instalment (CRECEBER with FK_NFE = the note) and the bank slip of an instalment
// through the slip module. Instalments and receivables are replaced in one transaction, rolled
// back whole on any refusal.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TDados;
namespace db { class Transaction; }
namespace financeiro::boleto { class TdtmCBR; }

namespace nfe {

struct TParcelaNFe {
    int Codigo = 0;
    QString Numero;          // "001", "002" ...
    QDate Vencimento;
    db::Decimal Valor;
    QString PathPdfBoleto;   // blank: no slip yet
    QString BoletoGerado() const { return PathPdfBoleto.trimmed().isEmpty() ? QStringLiteral("NÃO") : QStringLiteral("SIM"); }
};

enum class TResultadoFatura { Gerada, ParcelasAlteradas, AVista, Devolucao, QuantidadeInvalida, ContasRecusadas };

class TFaturaNFe {
public:
    explicit TFaturaNFe(TDados &dados);

    // The editor posts what it is editing and recomputes items and totals before the division.
    std::function<void()> AntesDeGerar;
    // Today (tests set it).
    std::function<QDate()> Hoje = [] { return QDate::currentDate(); };

    // True when a receivable of the note is no longer open (SITUACAO other than 'A').
    bool ParcelasAlteradas(int nota);
    // The typed number of instalments: a whole number of at least 1, else none.
    static std::optional<int> QuantidadeDeParcelas(const QString &texto);
    // The total in n parts rounded to cents, the remainder on the last.
    static std::vector<db::Decimal> DividirValor(const db::Decimal &total, int n);

    // "Gerar": the instalments of the note (and its receivables when asked). Tells the user what
    // stopped it; nothing is changed unless it answers Gerada.
    TResultadoFatura GerarParcelas(int nota, const QString &quantidade, bool gerarContasReceber);
    // Replaces the note's receivables by one per instalment (in the caller's transaction); the
    // lines of the check, empty when they are fine.
    QStringList GeraContasReceber(int nota, const std::vector<TParcelaNFe> &parcelas, db::Transaction &tx);
    // The check of the note's receivables: one line per fault ("• ...").
    QStringList ConfereContaReceber(int nota, db::Transaction &tx);

    std::vector<TParcelaNFe> Parcelas(int nota);

    // The slip of one instalment, from the receivable of the same instalment, through the slip
    // module (null: slips are not available in this program). False when nothing was generated
    // (the user was told).
    bool GeraBoletoFatura(int fatura, financeiro::boleto::TdtmCBR *modulo);
    // "Gerar Boletos": every instalment without a slip, in code order; how many were generated.
    int GeraBoletosDaNota(int nota, financeiro::boleto::TdtmCBR *modulo);

private:
    TDados &d_;
};

} // namespace nfe

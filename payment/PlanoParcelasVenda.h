#pragma once
// The instalments dialog's working set: the plan the operator generates and edits, held in
// memory until the conclusion writes it with the sale's other money records. A set belongs to
// one sale, one kind letter and one payment method, so two methods of the same letter keep
// their own sets.

#include "payment/FinanceiroVenda.h"

#include <QString>
#include <functional>

namespace fechamento {

class TPlanoParcelasVenda {
public:
    TPlanoParcelasVenda(int venda, int idForma, QChar opcao, int idCliente, int idVendedor, const db::Decimal &valor);

    // "F2 | Gerar": asks, reads the two number fields (warning and generating nothing when one
    // is not a whole number above 0, or when an instalment would be under 0.01) and replaces the
    // set. False when nothing was generated.
    bool Gerar(const QString &parcelas, const QString &intervalo, const QDate &hoje = QDate::currentDate());
    // "F3 | Excluir" after its confirmation: the set is emptied.
    bool Excluir();
    // The edit of a row in the grid.
    void AlterarParcela(int indice, const QDate &vencimento, const db::Decimal &valor);
    // True (with the warning shown) when a non-empty set does not add up to the total.
    bool TotalDivergente() const;
    db::Decimal TotalParcelas() const;
    // "F7 | Concluir": true when the set may go to the conclusion.
    bool Concluir() const { return !TotalDivergente(); }
    // "F5 | Boleto": the slip module behind its hook; until it is installed the operator is told
    // so and nothing changes. Otherwise the set is marked: its slips are made once the
    // conclusion has stored it (the slip numbers and the bank need the stored rows).
    bool Boletos();
    // "F6 | Carnê": marks the set for its carnê, printed from the stored rows after the commit.
    bool Carne();
    static std::function<bool(TDados &, int venda, const std::vector<financeiro::ParcelaGravada> &, QString &mensagem)>
        OnGerarBoletos;

    const financeiro::ConjuntoParcelas &Conjunto() const { return FConjunto; }
    int Venda() const { return FVenda; }

private:
    int FVenda;
    db::Decimal FValor;
    financeiro::ConjuntoParcelas FConjunto;
};

} // namespace fechamento

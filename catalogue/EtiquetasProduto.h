#pragma once
// The labels of a product from its form: the instalments and quantity typed (whole numbers, 1 to
// 99 and 1 to 9999), the prices printed (cash price by the company's cash discount for labels,
// instalment value), and the opening balance of a product without stock, written with its
// adjustment row "IMPLANTAÇÃO DE SALDO" in one transaction.

#include "platform/db/Decimal.h"

#include <QString>
#include <functional>

class TDados;
class TDMEstoque;

namespace produtos {

class TEtiquetasProduto {
public:
    TEtiquetasProduto(TDados &dados, TDMEstoque &estoque);

    // A whole number within the limits; otherwise the warning ("Parcela Inválida!",
    // "Quantidade Inválida !") and false.
    static bool LerParcelas(const QString &texto, int &parcelas);
    static bool LerQuantidade(const QString &texto, int &quantidade);
    // PR_VENDA less the discount (its absolute value, per cent), to the cent.
    static db::Decimal PrecoVista(const db::Decimal &preco, const db::Decimal &descontoAVista);
    // PR_VENDA / instalments, to 3 decimals.
    static db::Decimal ValorParcela(const db::Decimal &preco, int parcelas);

    // Balance 1 and one ACERTA_ESTOQUE row, or neither.
    void ImplantarSaldo(int produto);

    // Tests: runs between the adjustment row and the balance.
    std::function<void()> AntesDoSaldo;

private:
    TDados &d_;
    TDMEstoque &estoque_;
};

} // namespace produtos

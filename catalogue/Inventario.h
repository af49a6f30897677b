#pragma once
// The fiscal inventory of a company at a reference date: the fiscal stock of each product on
// that day, rebuilt from the fiscal documents and fiscal adjustments dated before it, each
// product listed once under its internal tax situation and valued at its cost price. Kept in
// INVENTARIO by company until the company generates it again; quantities may be corrected by
// hand. TOTAL is always QTD x PR_CUSTO rounded to the cent (halves away from zero).

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

class TDados;

namespace estoque {

struct TLinhaInventario {
    int produto = 0;
    QString descricao;
    int codigo = 0; // the tax situation as a number
    QString tributacao;
    db::Decimal prCusto, qtd, total;
};

// QTD x PR_CUSTO to the cent.
db::Decimal TotalInventario(const db::Decimal &qtd, const db::Decimal &prCusto);

class TInventario {
public:
    TInventario(TDados &dados, int empresa) : dados_(dados), empresa_(empresa) {}

    // The source of the stock at `referencia` (movements of that day itself not counted).
    std::vector<TLinhaInventario> Fonte(const QDate &referencia);
    // Replaces this company's inventory by the source's, in one transaction (a failure keeps
    // the previous one); returns the rows written. `progresso` after each row.
    int Gerar(const QDate &referencia, const std::function<void(int, int)> &progresso = {});
    // This company's rows whose description starts with `filtro`, by description.
    std::vector<TLinhaInventario> Lista(const QString &filtro = QString());
    // A quantity corrected by hand: the row's TOTAL follows.
    void AlterarQuantidade(int produto, int codigo, const db::Decimal &qtd);
    // The totals per tax situation: CODIGO, TRIBUTACAO, TOTAL.
    std::vector<TLinhaInventario> Totais();

    // For tests: run before each row is written.
    std::function<void(int linha)> antesDeGravar;

private:
    TDados &dados_;
    int empresa_;
};

} // namespace estoque

#pragma once
// Promotions of the company in use: named periods with a retail and a wholesale discount,
// linked to products, whose promotion prices, dates and wholesale quantity are written into
// each linked PRODUTO row (the sale price rules read them there). Saving the promotion, its
// links and the prices is one transaction; prices are exact decimals rounded to the cent,
// halves away from zero.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class TDados;

namespace promocoes {

struct TPromocao {
    int Codigo = 0;
    int Empresa = 0;
    QString Descricao;
    bool Ativa = true;
    db::Decimal PercVarejo, PercAtacado;
    QDate Inicio, Fim;
    QVariant QtdAtacado; // integer or null
};

struct TProdutoPromocao {
    int Codigo = 0;
    QString CodBarra, Descricao, Unidade;
    db::Decimal Estoque, PrVenda;
    QVariant PromoVarejo, PromoAtacado;
    bool Marcado = false;
};

// PR_VENDA x (1 - percentage / 100), to the cent (15 % on 2.50 gives 2.13).
db::Decimal PrecoPromocional(const db::Decimal &preco, const db::Decimal &percentual);

class TPromocoes {
public:
    explicit TPromocoes(TDados &dados);

    // The company's promotions by description; a filter keeps those containing it (any case).
    std::vector<TPromocao> Listar(const QString &filtro = {}) const;
    std::optional<TPromocao> Ler(int codigo) const;
    // A new promotion: active, wholesale quantity 1, today to today (its code comes on saving).
    TPromocao Nova() const;
    // The company's groups and brands with the first entry (0, "<todos os grupos>" / "<todas as marcas>").
    std::vector<std::pair<int, QString>> Grupos() const;
    std::vector<std::pair<int, QString>> Marcas() const;
    // The company's products by description (group, brand above 0, description containing),
    // marked when linked to the promotion.
    std::vector<TProdutoPromocao> Produtos(int promocao, int grupo = 0, int marca = 0, const QString &descricao = {}) const;

    // The first refusal of the editor's checks ("A descrição da promoção é obrigatória." ...);
    // empty when it may be saved.
    static QString Validar(const TPromocao &p);
    // Writes the promotion (a new one takes its code here), the links of the products in
    // `lista` (null: the product list was never opened, no link changes) and the prices of
    // every linked product, all or nothing. Returns the number of products changed. Raises
    // on a failure, with nothing written.
    int Salvar(TPromocao &p, const std::vector<TProdutoPromocao> *lista);
    // The linked products lose their dates, the links and the promotion leave, all or nothing.
    void Excluir(int codigo);

    // Tests: runs right before the prices are written.
    std::function<void()> AntesDosPrecos;

private:
    TDados &d_;
};

} // namespace promocoes

#pragma once
// Production of composed products ("Fabricar Produto"): a production of N units raises the made
// product's real balance by N and lowers each component's by N times its recipe quantity, with
// the trace rows "PRODUTO FABRICADO" tied to it by FK_FABRICA. Saving and deleting each run in
// one transaction with the row, its trace and every move; a deletion reverses exactly the moves
// its trace recorded (the recipe may have changed since). Quantities are exact (any above 0).

#include "platform/db/Database.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

class TDados;
class TDMEstoque;

namespace estoque {

struct TProducao {
    int Codigo = 0;
    QDate Data;
    int Produto = 0;
    QString Descricao;
    int NumeroNfe = 0;
    db::Decimal Quantidade;
};

struct TProdutoFabricado {
    int Codigo = 0;
    QString Descricao;
    db::Decimal QtdAtual, PrVenda;
};

enum class TBuscaFabrica { Data, Codigo, Descricao, Quantidade, NFe };

// A refused production; the text is the message to show.
class EProducao : public std::runtime_error {
public:
    explicit EProducao(const QString &m) : std::runtime_error(m.toStdString()), mensagem(m) {}
    QString mensagem;
};

class TFabricacao {
public:
    TFabricacao(TDados &dados, TDMEstoque &estoque, int empresa);

    // Productions of the period (both days included) of the company's products, with the search
    // on the chosen column (values bound as parameters), ordered by it.
    QList<TProducao> Lista(const QDate &de, const QDate &ate, TBuscaFabrica coluna, const QString &texto, bool descendente,
                           bool porParte);
    // The company's fabricated products: a number is a code, other text starts (or, with
    // `porParte`, lies anywhere in) the description.
    QList<TProdutoFabricado> ProdutosOferecidos(const QString &busca, bool porParte);

    // Checks in order: product, quantity above 0, the company's invoice with the product and
    // transmitted (when numeroNfe > 0). Empty when it may be saved.
    QString Conferir(int produto, const db::Decimal &quantidade, int numeroNfe);
    // Saves the production with its trace and moves; raises EProducao when a check fails and
    // db/stock errors otherwise (nothing then written). Answers the code.
    int Gravar(int produto, const db::Decimal &quantidade, int numeroNfe, const QDate &data = QDate::currentDate());
    // Deletes a production, reversing its traced moves. False when it does not exist.
    bool Excluir(int codigo);

    // Tests: after each written step ("linha", "produto", "componente N", "excluir ..."); a
    // throw rolls the whole save or deletion back.
    std::function<void(const QString &etapa)> AposEtapa;

private:
    TDados &dados_;
    TDMEstoque &estoque_;
    int empresa_;
};

} // namespace estoque

#pragma once
// A pre-sale order (TOLVISA_MASTER and its items in TOLVISA_DETALHE) as the counter writes it:
// a new order numbered by the database's generator, items priced by the customer's table or
// the chosen variant, the entry line's arithmetic, the header's totals after every change, a
// discount on the whole order spread over the items, and finishing or cancelling it. Every
// change is one transaction on the shared connection: header, items and totals together.
//
// States of an order: 'X' open, 'F' finished (the checkout may import it), 'C' cancelled,
// 'I' imported into a sale.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class TDados;

namespace presale {

// A refusal the counter reads as it is ("Pedido sem itens.", "Produto está com o preço inválido").
class ETolvisa : public std::runtime_error
{
public:
    explicit ETolvisa(const QString &m) : std::runtime_error(m.toStdString()) {}
    QString Mensagem() const { return QString::fromStdString(what()); }
};

struct TItemTolvisa {
    int Codigo = 0;   // 0 until stored (the database gives it)
    int Item = 0;
    int IdProduto = 0;
    QString Produto, Unidade;
    int FkGrade = 0;
    db::Decimal Qtd = db::Decimal(1000, 3);
    db::Decimal Preco, ValorItem, VDesconto, PVDesconto, Total;
    QString Situacao = QStringLiteral("X");
};

struct TCabecalhoTolvisa {
    int Codigo = 0;
    int Empresa = 0;
    int Usuario = 0;
    int Cliente = 0;
    int Vendedor = 0;
    QDate Emissao;
    db::Decimal Subtotal, Desconto, Total;
    QString Observacoes;
    QString Situacao;
};

class TPedidoTolvisa
{
public:
    explicit TPedidoTolvisa(TDados &dados);

    // Stores a new open order of the current company and user, with the company's default
    // customer and salesperson (the user's own salesperson when he has one); its number.
    int Novo();
    // Reads an order and its items. ETolvisa when it does not exist.
    void Abrir(int codigo);
    const TCabecalhoTolvisa &Cabecalho() const { return FCab; }
    const std::vector<TItemTolvisa> &Itens() const { return FItens; }

    // The item a product (and a chosen variant, 0 for none) gives, not stored yet: quantity 1,
    // the variant's own price, else the customer's table price, else the list price. Refused
    // with "Produto está com o preço inválido" when the product's own price is not above 0.
    TItemTolvisa NovoItem(int produto, int grade = 0);
    // Stores the item (new or changed) and the order's totals; the item gets its code.
    void GravarItem(TItemTolvisa &item);
    void ExcluirItem(int codigo);

    void DefinirCliente(int codigo);   // below 1: the company's default customer
    void DefinirVendedor(int codigo);
    void DefinirObservacoes(const QString &texto);

    // A discount on the whole order: DESCONTO = d, TOTAL = SUBTOTAL - d, and d spread over the
    // items by one percentage, the last item taking the rounding difference. Refused above the
    // order's value ("Desconto maior que o valor do pedido."); 0 or less changes nothing.
    void AplicarDesconto(const db::Decimal &d);

    // 'F' for the order and all its items, totals recomputed, in one transaction; an order
    // without items is refused ("Pedido sem itens."). Cancelling does the same with 'C'.
    void Finalizar();
    void Cancelar();

    // Called inside the transaction of every change to the order (an item stored or deleted,
    // the customer, salesperson or observations, the discount, finishing, cancelling) after its
    // writes, just before the commit: a failure thrown here rolls the whole change back (tests
    // use it).
    std::function<void()> AntesDeConfirmar;

    // The entry line, when a box is left.
    static void AoSairPreco(TItemTolvisa &i);
    static void AoSairQuantidade(TItemTolvisa &i);
    static void AoSairDescontoPercentual(TItemTolvisa &i);
    static void AoSairDescontoValor(TItemTolvisa &i);
    // The percentage a discount is of a value: 100 - (value - discount) * 100 / value, 2 places.
    static db::Decimal PercentualDoDesconto(const db::Decimal &valor, const db::Decimal &desconto);

private:
    // Runs `f` as one transaction; on a failure the header in memory is as it was before.
    void alterar(const std::function<void()> &f);
    // The header's totals from these items (the order's items as they will be after the
    // change), stored within the caller's transaction.
    void recalcularCabecalho(const std::vector<TItemTolvisa> &itens);
    void gravarCabecalho();
    void lerItens();
    void mudarSituacao(const QString &s, bool exigeItens);
    int clientePadrao();

    TDados &FDados;
    TCabecalhoTolvisa FCab;
    std::vector<TItemTolvisa> FItens;   // as stored: changed only after a commit
    std::optional<int> FClientePadrao;
};

} // namespace presale

namespace presale {

// What at the counter needs a right: re-opening an order (the screen's edit right), deleting
// one (its delete right) and a discount above the company's limit (EMPRESA.DESCONTO_MAXIMO, in
// per cent; none when 0). Without a logged user (the shop works without a login) and for the
// discount, a supervisor releases it.
enum class TAcaoTolvisa { Alterar, Excluir, DescontoAcimaDoLimite };
bool PermitirTolvisa(TDados &dados, TAcaoTolvisa acao);
// Whether a discount of `percentual` goes above the company's limit.
bool DescontoAcimaDoLimite(TDados &dados, const db::Decimal &percentual);

} // namespace presale

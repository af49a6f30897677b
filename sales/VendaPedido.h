#pragma once
// The back office's sale order: a VENDAS_MASTER header marked "TOLVEX" in TELA with its
// VENDAS_DETALHE items. This class holds the open order and every rule of its screen (header,
// customer, totals, discount and surcharge, saving, the entry line's searches, the item checks,
// the item writing with its stock movement); the screen only shows it. Messages go through the
// dialog service; refusals the screen shows as errors are thrown as EPedido.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TDados;
class TDMEstoque;

namespace pedido {

// The channel code of every order header of this screen.
QString TelaPedido(); // "TOLVEX"

class EPedido : public std::runtime_error {
public:
    explicit EPedido(const QString &texto) : std::runtime_error(texto.toStdString()), Texto(texto) {}
    QString Texto;
};

// The entry line "3*123": an optional quantity, "*", then the search text.
struct TEntradaPedido {
    QString Busca;           // what follows the first "*", trimmed; the whole line without one
    bool TemMarca = false;   // the line holds a "*"
    bool QuantidadeLida = false;
    db::Decimal Quantidade;  // the number before "*" when it reads as one
};
TEntradaPedido LerEntrada(const QString &linha);
// "1.234,5" or "2,5" or "2.5"; `padrao` when the text does not read as a number.
db::Decimal LerNumero(const QString &texto, const db::Decimal &padrao);

// One row of the product search.
struct TProdutoPedido {
    int Codigo = 0;
    QString Descricao, CodBarra, Referencia, Unidade, Localizacao, Servico;
    db::Decimal PrVenda, PrecoAtacado, QtdAtacado, QtdAtual, QtdFiscal, EMedio, PromoVarejo, PromoAtacado, Desconto;
    QDate InicioPromocao, FimPromocao;
    db::Decimal Preco; // the price for the quantity in hand (PrecoParaQuantidade)
};

struct TClientePedido {
    int Codigo = 0;
    QString Razao, Cnpj, Cep, Endereco, Numero, Bairro, Cidade, Uf, Fone;
};

struct TItemPedido {
    int Codigo = 0, Item = 0, Produto = 0;
    QString Descricao, Unidade;
    db::Decimal Qtd, Preco, Total;
};

// The open order's header as the screen edits it.
struct TCabecalhoPedido {
    int Codigo = 0;
    QString Situacao, Tela, Tipo;
    int IdCliente = 0, FkVendedor = 0, FkUsuario = 0, FkOs = 0, FkOrcamento = 0;
    TClientePedido Cliente; // the shown customer block (name, document, address)
    QString Nome, Observacoes;
    db::Decimal Subtotal, Desconto, Percentual, Acrescimo, PercentualAcrescimo, Total;
};

class TVendaPedido {
public:
    TVendaPedido(TDados &dados, TDMEstoque &estoque);
    ~TVendaPedido();

    TCabecalhoPedido Cab;
    int Venda() const { return Cab.Codigo; }

    // --- screen, header and customer ---
    // This computer's terminal row (by the data module's terminal name): false when there is
    // none; otherwise the data module learns whether it is a till.
    bool LerTerminal();
    // The user's open cash account into the data module's idCaixa and Lote; false when none.
    bool LerCaixaAberto();
    // The user's latest open order of this screen and company (0 when none).
    int UltimaVendaAberta();
    // A new header (default customer, the user's or the default salesperson), committed and opened.
    int inserevenda();
    // Opens the header of that code when it carries that screen code; false otherwise.
    bool AbreVenda(int codigo, const QString &tela = TelaPedido());
    // Continues the user's open order (dates, time and cash account brought to now) or creates one.
    void VendaExiste();
    // Customers whose name starts with (or contains, by the company's setting) the text, or whose
    // document starts with it.
    std::vector<TClientePedido> ListarClientes(const QString &texto, int limite = 50);
    // The chosen customer (null: none, ID_CLIENTE 0 and the address block cleared).
    void SelecionaCliente(const TClientePedido *cliente);
    // The salesperson list (code, name), by name.
    std::vector<std::pair<int, QString>> Vendedores();
    // Writes the edited header columns and commits.
    void GravarCabecalho();

    // --- totals, discount and surcharge, saving and finishing ---
    bool VeioDeOrcamentoOuOS() const { return Cab.FkOs != 0 || Cab.FkOrcamento != 0; }
    // Recomputes SUBTOTAL, TOTAL and the percentages from the items, commits, re-reads the header.
    void TotalizaVenda();
    // The closing form came back without finishing the order: its conclusion may have spread the
    // header's discount or surcharge over the items (their TOTAL less their share), and the order's
    // SUBTOTAL is the sum of the items' TOTAL, so the spread is taken back before the totals are
    // recomputed (else the discount counts twice). An order from a quotation or a service order
    // keeps its items as they came.
    void FechamentoNaoFinalizado();
    // The rules of the four fields of the totals card (run when the field is left).
    void AlterarDescontoPercentual(const db::Decimal &percentual);
    void AlterarDescontoValor(const db::Decimal &valor);
    void AlterarAcrescimoPercentual(const db::Decimal &percentual);
    void AlterarAcrescimoValor(const db::Decimal &valor);
    int QuantidadeItens();
    // "F2 · Gravar": warns without items, asks, saves 'G' and tells. True when saved.
    bool Gravar();
    // SITUACAO 'G', dates and cash account of now, totals; committed.
    void GravaVenda();
    // Before the closing form: the order's code already finished elsewhere (throws after moving
    // to the user's open order), the default customer, the name, the items. False: stop.
    bool PrepararFinalizacao();
    // After a finished order: the user's other open order, or a new one. The order it moves to
    // keeps its state.
    void ProximaVenda();
    // Leaving the screen: an order without items leaves nothing behind.
    void Sair();

    // --- items ---
    std::optional<TProdutoPedido> PesquisaCodigo(const QString &texto, const db::Decimal &qtd);
    std::vector<TProdutoPedido> PesquisaDescricao(const QString &texto, const db::Decimal &qtd, int desde = 0, int quantos = 20);
    db::Decimal PrecoParaQuantidade(const TProdutoPedido &p, const db::Decimal &qtd);
    // The checks before an item is written: stock (thrown as EPedido), promotion and maximum
    // discount (warned; false).
    bool ValidaItem(const TProdutoPedido &p, const db::Decimal &qtd, const db::Decimal &preco);
    // The whole entry of one item (checks, writing, stock); true when it went in.
    bool LancaItem(const TProdutoPedido *p, const QString &linha, const db::Decimal &qtd, const db::Decimal &preco,
                   bool abaItens = true);
    // Writes one item of the open order with its stock movement, re-prices the product's wholesale
    // bracket and recomputes the totals, all in one transaction; answers the item's CODIGO. A
    // failure leaves nothing written and is thrown as EPedido ending with "Entre em contato com o
    // suporte!".
    int InserirItem(const TProdutoPedido &p, const db::Decimal &qtd, const db::Decimal &preco);
    // Deletes the item (VENDAS_DETALHE.CODIGO), puts its quantity back into stock, recomputes.
    void ExcluirItem(int codigoItem);
    // Newest first.
    std::vector<TItemPedido> Itens();

    // Runs inside the item's transaction after the row was written and before the stock moves.
    std::function<void(db::Transaction &)> AntesDeMoverEstoque;

    QString Empresa(const QString &coluna);
    QString Parametro(const QString &coluna);

private:
    db::Query &cmd(const QString &sql, db::Transaction *tx = nullptr);
    db::Transaction &txItem();
    void lerCabecalho();
    void totalizar(db::Transaction *tx);
    void recalcularTotal();
    TProdutoPedido produto(const db::Query &q, const db::Decimal &qtd);

    TDados &dados_;
    TDMEstoque &estoque_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

} // namespace pedido

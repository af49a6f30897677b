#pragma once
// A quotation (ORCAMENTO and its items ORCAMENTO_ITEM) as the back office enters it: a new
// quotation numbered by its generator, the header with its customer, salesperson, terms and
// discount, items priced by PrecoDoItem, the barcode line ("2,5*7891234567890"), the
// subtotal after every change, saving and finishing with the discount spread over the items.
//
// Every change is one transaction on the shared connection, committed at its end and rolled
// back whole when anything in it fails.
//
// States: 'A' open, 'F' finished (the checkout may import it), 'C' cancelled, 'I' imported
// into a sale.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

class TDados;

namespace orcamento {

using db::Decimal;

// A refusal shown to the operator as it is: the title ("Falta preencher", "Atenção") and the text.
class EOrcamento : public std::runtime_error
{
public:
    EOrcamento(const QString &titulo, const QString &texto)
        : std::runtime_error(texto.toStdString()), FTitulo(titulo), FTexto(texto) {}
    QString Titulo() const { return FTitulo; }
    QString Mensagem() const { return FTexto; }

private:
    QString FTitulo, FTexto;
};

struct TCabecalhoOrcamento {
    int Codigo = 0;
    QDate Data;
    QString Situacao = QStringLiteral("A");
    int Empresa = 0;
    int Vendedor = 0;       // 0: none (NULL)
    int Cliente = 0;        // PESSOA.CODIGO; 0 when the name was only typed (NULL)
    QString NomeCliente;    // CLIENTE
    QString Cnpj, Telefone, Celular, Endereco, Numero, Bairro, Cidade, UF, Cep;
    QString FormaPagamento;
    int Validade = 0;
    QString Obs;
    Decimal Subtotal, Percentual, Desconto, Total;
};

struct TItemOrcamento {
    int Codigo = 0;   // 0 until stored
    int Item = 0;
    int Produto = 0;
    int Grade = 0;
    QString Descricao;
    QString Unidade;  // the product's, shown only
    Decimal Qtd = Decimal(1000, 3);
    Decimal Preco, Total, Desconto;
};

// A customer of the look-up under the customer field.
struct TClienteOrcamento {
    int Codigo = 0;
    QString Razao, Cnpj, Endereco, Numero, Bairro, Municipio, UF, Cep, Fone1, Celular1;
};

// A product of the item search and a salesperson of the list field.
struct TProdutoOrcamento {
    int Codigo = 0;
    QString Descricao, Unidade;
    Decimal PrVenda, QtdAtual;
};
struct TVendedorOrcamento {
    int Codigo = 0;
    QString Nome;
};

// The barcode line: the quantity before the first "*" (Brazilian decimal comma; 1 when there is
// no "*" or it is not a number) and the trimmed barcode after it.
struct TLinhaCodigoBarras {
    Decimal Qtd = Decimal::fromInt(1);
    QString Codigo;
};
TLinhaCodigoBarras LerLinhaCodigoBarras(const QString &texto);

// The item limits of the grid and of the barcode line.
// Price: below 0 "Valor Inválido!", above 999999 "Valor maior que o permitido!".
// Quantity: 0 or below "Quantidade Inválida!", above 99999 "Quantidade maior que o permitido!".
void ValidarPreco(const Decimal &preco);
void ValidarQuantidade(const Decimal &qtd);

// The discount spread over items of these totals: each share DESCONTO × TOTAL ÷ SUBTOTAL to
// the cent (halves away from zero), the rest on the item of the greatest total (the last of
// equal ones). A subtotal of 0 or less spreads nothing (every share 0).
std::vector<Decimal> RatearDesconto(const std::vector<Decimal> &totais, const Decimal &desconto);

// Discount given in percent or in money, over a subtotal (two places).
Decimal DescontoDoPercentual(const Decimal &subtotal, const Decimal &percentual);
// 100 − (subtotal − desconto) × 100 ÷ subtotal; 0 for a subtotal of 0 or less.
Decimal PercentualDoDesconto(const Decimal &subtotal, const Decimal &desconto);

// The unit price of an item: the variant's own price (variant code 1 or more); otherwise the
// customer's price table (TPrecoVenda::PrecoParaCliente), else the promotion and wholesale
// bands of the product (TPrecoVenda::PrecoPorFaixa) for the quantity.
Decimal PrecoDoItem(TDados &dados, int produto, int grade, const Decimal &qtd, int cliente,
                    const QDate &hoje = QDate::currentDate());

class TOrcamento
{
public:
    explicit TOrcamento(TDados &dados);

    // Stores a new open quotation of the current company: today, TOTAL 0, the default
    // salesperson of the company's sale parameters; its code.
    int Novo();
    // Reads a quotation and its items; EOrcamento when it does not exist.
    void Abrir(int codigo);
    bool Aberto() const { return FCab.Codigo > 0; }

    const TCabecalhoOrcamento &Cabecalho() const { return FCab; }
    const std::vector<TItemOrcamento> &Itens() const { return FItens; }

    // The header as typed on the form (code, company, state and amounts are kept); stored by
    // GravarCabecalho, Gravar and Finalizar.
    void DefinirCabecalho(const TCabecalhoOrcamento &c);
    // Stores the header (TOTAL = SUBTOTAL − DESCONTO) and commits.
    void GravarCabecalho();

    // The customer list: people marked as customers whose RAZAO begins with the text (contains it
    // when the company searches by part) or whose CNPJ begins with its first 14 characters.
    std::vector<TClienteOrcamento> ListarClientes(const QString &texto, int limite = 50);
    // The item search: active products whose code is the typed number, or whose description
    // contains the text; by description.
    std::vector<TProdutoOrcamento> ListarProdutos(const QString &texto, int limite = 30);
    std::vector<TVendedorOrcamento> ListarVendedores();
    // Takes the customer over (code, name, address and contacts); null clears them.
    void TomarCliente(const TClienteOrcamento *c);

    // Discount: by percent (DESCONTO = SUBTOTAL × % ÷ 100) or by money (% recomputed when
    // SUBTOTAL is above 0); TOTAL follows. In memory until stored.
    void AplicarPercentual(const Decimal &percentual);
    void AplicarDesconto(const Decimal &desconto);

    // An item of the product (and variant), not stored: its description, unit and price.
    TItemOrcamento NovoItem(int produto, int grade = 0, const Decimal &qtd = Decimal(1000, 3));
    // Stores the item (new or changed) after the limits and the header's subtotal, in one
    // transaction; a new item gets its code and number.
    void GravarItem(TItemOrcamento &item);
    void ExcluirItem(int codigoItem);
    // The barcode line: the product whose barcode is exactly the text, at the line's quantity
    // and the price of that quantity; the same limits as the grid. "Produto não encontrado!".
    TItemOrcamento AdicionarPorCodigoBarras(const QString &linha);

    // SUBTOTAL read again from the items, TOTAL recomputed, stored and committed.
    void CalculaTotais();

    // Saving: salesperson and customer required; the header stored and the discount spread.
    void Gravar();
    // Finishing: items, salesperson and customer required; 'F' and the spread in one
    // transaction.
    void Finalizar();
    // Leaving: a quotation without items is deleted; true when it was.
    bool SairSemItens();

    // Runs inside the transaction of every change, after its writes and before the commit: a
    // failure thrown here rolls the whole change back (tests use it).
    std::function<void()> AntesDeConfirmar;

private:
    template <class F> void alterar(F &&f);
    void gravarCabecalhoTx();
    void lerItens();
    void recalcularTx();
    void ratearTx();
    void validarCabecalho();

    TDados &FDados;
    TCabecalhoOrcamento FCab;
    std::vector<TItemOrcamento> FItens;
};

// "ABERTO", "FECHADO", "CANCELADO", "IMPORTADO", "-".
QString NomeDaSituacao(const QString &situacao);

} // namespace orcamento

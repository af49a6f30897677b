#pragma once
// Reprints at the checkout: the non-fiscal order ticket (DAV) of a sale of a period, and an
// authorised or offline NFC-e printed again from its stored XML.

#include "checkout/TicketsVuk.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDados;
namespace impressao {
class TDMImpressao;
}

namespace vuk {

// ---------------------------------------------------------------- DAV

struct TItemDav {
    int IdProduto = 0;
    QString Descricao;   // "PRODUTO <code>" when the product is missing
    QString Unidade;
    db::Decimal Qtd, Preco, VDesconto, Total;
};

struct TPagamentoDav {
    QString Descricao;
    db::Decimal Valor;
};

struct TParcelaDav {
    QDate Vencimento;
    db::Decimal Valor;
};

struct TDav {
    int Codigo = 0;
    QDate Emissao;
    QTime Hora;          // null: the current time is printed
    QString Situacao, Tela;
    db::Decimal Subtotal, Desconto, Total, Dinheiro, Troco;
    QString Observacoes;
    int IdCliente = 0;
    QString Razao, Cnpj, Endereco, Numero, Complemento, Bairro, Municipio, Uf, Cep, Fone1, Celular1;
    QString Vendedor;
    std::vector<TItemDav> Itens;
    std::vector<TPagamentoDav> Pagamentos;
    std::vector<TParcelaDav> Parcelas;
};

// The DAV ticket, `largura` columns wide; `caixa` when this computer is a till.
QStringList TicketDav(const TEmpresaTicket &e, int largura, bool caixa, const TDav &d, const QDateTime &agora);

struct TVendaListada {
    int Numero = 0;
    QDate Emissao;
    QString Cliente, Situacao;
    db::Decimal Total;
};

class TReimpressaoPedido {
public:
    TReimpressaoPedido(TDados &dados, impressao::TDMImpressao &impressora);

    // The company's sales of the period that are not cancelled, newest code first.
    std::vector<TVendaListada> Listar(const QDate &inicio, const QDate &fim);
    // The sale of the active company with its items, payments and instalments (code 0: none).
    TDav Ler(int venda);
    // Ticket width: VENDAS_TERMINAIS.COLUNAS when above 0, else 48.
    int Largura();

    // Builds and prints the sale's DAV; refusals and printer failures are told through the
    // dialog service. True when it was printed.
    bool ImprimirPedido(int venda);

    std::function<QDateTime()> Agora = [] { return QDateTime::currentDateTime(); };

private:
    TDados &dados_;
    impressao::TDMImpressao &impressora_;
};

// ---------------------------------------------------------------- NFC-e

struct TNFCeListada {
    int Codigo = 0;
    int Numero = 0;
    QDate Emissao;
    QString Cliente;
    db::Decimal Total;
};

struct TNFCeArmazenada {
    int Codigo = 0;
    int Numero = 0;
    QString Serie, Situacao, Xml;
    db::Decimal TribFed, TribEst, TribMun;
};

class TReimpressaoNFCe {
public:
    // Prints a stored note from its XML (kind "NFCe"); failures are raised.
    using Impressora = std::function<void(const TNFCeArmazenada &)>;

    TReimpressaoNFCe(TDados &dados, Impressora imprimir);

    // NFC-e of the period (inclusive) authorised ('T') or offline ('O'), newest number first.
    std::vector<TNFCeListada> Listar(const QDate &inicio, const QDate &fim);
    // Prints the note again. Raises TErroVuk "Selecione a NFC-e que deseja reimprimir." for
    // code 0 and "NFC-e não encontrado!" when it is gone; a printing failure is logged with the
    // note's number, series, state and XML size, then raised again.
    void Imprimir(int codigo);

private:
    TDados &dados_;
    Impressora imprimir_;
};

} // namespace vuk

#pragma once
// Import of a recorded document's items into the NF-e being edited: a quotation, a sale of the
// till, a purchase return, a sale return, a service order, a web order or an issued NFC-e. The
// note's items are replaced by the source's, a few header columns follow the source and, where
// the source carries an access key, the note refers to it. The whole replacement is one unit of
// work of the note: a failure leaves the note as it was.
//
// A source already invoiced by a note that still stands (not cancelled, voided or denied) is
// refused with that note's number; the note records its source (FKVENDA, FKORCAMENTO, FK_OS,
// FK_PEDIDO_WEB). Items of sources whose stock already moved (sale, NFC-e, returns, service
// order) are marked EVENDA 'S' and move no stock; quotations and web orders move it as any item.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TDados;

namespace nfe {

class TNotaNFe;

enum class TFonteImportacao { Orcamento, Venda, DevolucaoCompra, DevolucaoVenda, OrdemServico, PedidoWeb, NFCe };

// The word the operation log uses for a source ("orçamento", "venda", ...).
QString PalavraDaFonte(TFonteImportacao f);

// A refusal the screen shows: a warning ("Avisar") or an information ("Informar").
struct TRecusaImportacao {
    bool aviso = true;
    QString titulo, texto;
};

// A row of the quotation and service-order picker.
struct TDocumentoListado {
    int codigo = 0;
    QDate data;
    QString cliente;
    db::Decimal total;
};

struct TItemFonte {
    int produto = 0;
    db::Decimal qtd, preco;
};

class TImportadorNFe {
public:
    TImportadorNFe(TDados &dados, TNotaNFe &nota);

    // By number (the NFC-e with its series). Empty when imported, else the refusal.
    std::optional<TRecusaImportacao> PorNumero(TFonteImportacao fonte, const QString &numero, const QString &serie = {});
    // The picker's marked quotations or service orders, in ascending code; the service orders end 'I'.
    std::optional<TRecusaImportacao> Orcamentos(std::vector<int> codigos);
    std::optional<TRecusaImportacao> OrdensServico(std::vector<int> codigos);
    // The picker's marked sales in list order: customer and seller of the first, discounts summed,
    // cancelled rows left out.
    std::optional<TRecusaImportacao> Vendas(const std::vector<int> &codigos);

    // The picker's lists: finished quotations (DATA) or service orders (DATA_INICIO) of the period.
    std::vector<TDocumentoListado> ListarOrcamentos(const QDate &inicio, const QDate &fim);
    std::vector<TDocumentoListado> ListarOrdensServico(const QDate &inicio, const QDate &fim);

    // The item CFOP of a purchase return from the purchase item's entry CFOP: 5411/6411 for goods
    // bought under tax substitution (1401, 1403, 2401, 2403), 5202/6202 otherwise; 6xxx when the
    // supplier is in another state.
    static QString CfopItemDevolucaoCompra(const QString &cfopCompra, bool outroEstado);
    // CSOSN of a purchase-return item outside the normal regime: 900 for x202, 500 for x411.
    static QString CsosnDevolucaoCompra(const QString &cfop);

    // Called before each item is posted with its position (1, 2, ...) (tests stop the import there).
    static std::function<void(int item)> OnItem;

private:
    struct Cabecalho;
    std::optional<TRecusaImportacao> importar(const Cabecalho &c, const std::vector<TItemFonte> &itens);
    std::optional<TRecusaImportacao> jaFaturado(const QString &coluna, int codigo, const QString &documento);
    // In the import's unit of work: holds the source row and checks again that it is finished
    // and on no other note; throws with the Portuguese refusal.
    void garantirFonte(const QString &tabela, const QString &coluna, int codigo, const QString &documento);
    std::vector<TItemFonte> itens(const QString &sql, int codigo);
    void passoDevolucaoCompra(int devolucao);
    void trocaReferencias(const QString &chave, bool substituir);
    // The header's CFOP (before the items) or the items' (after them) follow the recipient's state.
    void cfopsPeloDestinatario(bool itens);
    QString ufPessoa(int pessoa);
    int empresaNota();

    TDados &d_;
    TNotaNFe &nota_;
};

} // namespace nfe

#pragma once
// Taking goods back out of the open sale: cancelling the whole sale, deleting the selected
// line and removing a line by its barcode. Each is guarded (a supervisor when the company asks
// for one), asks for a reason and writes the checkout audit trail; each gives the stock back.
//
// Cancelling is all or nothing: the bank's write-off of the sale's slips goes first (the bank
// cannot be rolled back; a refusal stops everything); then one transaction reverses the money,
// gives the stock back, writes the audit event with its item snapshot and marks the header
// cancelled. Only after its commit are the fiscal numbers given back, imported documents freed,
// the table freed and the PIX refund offered.

#include "checkout/VendaVuk.h"

#include <QString>
#include <functional>

class TDados;
class TDMEstoque;

namespace vuk {

// After a sale was cancelled: offers the refund of its concluded PIX charges. The PIX module
// fills it; until then nothing is offered.
extern std::function<void(int venda)> OferecerDevolucaoVenda;

// Frees the pre-sale order and the quotation imported into the sale (back to 'F' from 'I') in
// `tx` (the shared transaction when null; not committed here).
void LiberarDocumentoImportado(db::Connection &c, db::Transaction *tx, int venda);

class TCancelaVuk {
public:
    TCancelaVuk(TVendaVuk &venda, TDados &dados, TDMEstoque &estoque);

    // The operator's answers. PedirMotivo: the reason picker (false when refused). Autorizar:
    // a supervisor for the reason given; true when released (it leaves the supervisor in the
    // data module's idSupervisorAutorizou). Without them nothing is released.
    std::function<bool(const QString &titulo, const QString &pergunta, QString &motivo)> PedirMotivo;
    std::function<bool(const QString &motivo)> Autorizar;
    // Gives back the sale's fiscal numbers never authorised (the data module's routine by default).
    std::function<bool(int venda)> DevolverNumeros;
    // Runs inside the cancellation's transaction after the money reversal and before the
    // stock moves, and inside a deletion's transaction before its stock moves (tests make them fail).
    std::function<void(db::Transaction &)> AntesDeDevolverEstoque;

    // Cancels the screen's current sale; true when it was cancelled. Database failures of the
    // transaction are raised after everything was rolled back.
    bool CancelarVenda();
    // Frees the pre-sale order and the quotation imported into the sale.
    void LiberarDocumentoImportado(int venda);
    // Deletes one line of the current sale (Del); true when deleted.
    bool ExcluirItem(int item);
    // Removes the first line of the current sale whose barcode is the text (Enter in the
    // remove-by-barcode form); true when one was deleted. A miss tells the operator.
    bool RemoverPorCodigoBarras(const QString &codigo);

    static QString PerguntaCancelamento(TModoVuk modo);

private:
    bool guarda(const QString &motivoSupervisor);
    bool motivo(const QString &titulo, const QString &pergunta, QString &resposta);
    int supervisorDoEvento() const;
    int numeroNFCe(int venda);
    // Deletes one line with its audit event, captured rows and stock, in one transaction.
    void excluirLinha(int item, const QString &motivo);
    // The supervisor when the company asks for one, then the reason, then the deletion.
    bool autorizarEExcluir(int item);

    TVendaVuk &venda_;
    TDados &dados_;
    TDMEstoque &estoque_;
};

} // namespace vuk

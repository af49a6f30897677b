/*
 * Merges the open order of one table into that of another. Transferir validates the two typed
 * codes, finds the open sale of each table, creates one for the destination when it has none, and
 * renumbers the lines as it moves them: items 1 and 2 going to a sale whose highest item is 3
 * become 4 and 5. Headers, tables and totals are then settled in that order. The reads and writes
 * here share one transaction object, and the single commit comes last.
 */
#include "checkout/TransfMesaVuk.h"

#include "checkout/PrecoItemVuk.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {

// Reads the first column of the first row in the given transaction. No row gives 0, so callers can
// treat "nothing found" and a count of zero alike.
int inteiro(db::Connection &c, db::Transaction &tx, const QString &sql, const QVariantHash &p)
{
    db::Query q(c, &tx);
    q.exec(sql, p);
    return q.next() ? int(q.field(0).asInt()) : 0;
}

} // namespace

TTransfMesaVuk::TTransfMesaVuk(TDados &dados) : dados_(dados) {}

int TTransfMesaVuk::Transferir(const QString &origemTexto, const QString &destinoTexto)
{
    // Blanks are cut before the comparison below, so "5 " and "5" are refused as the same table.
    const QString o = origemTexto.trimmed(), d = destinoTexto.trimmed();
    if (o.isEmpty())
        throw TErroVuk(S("Informe a Mesa/Comanda de Origem!"));
    if (d.isEmpty())
        throw TErroVuk(S("Informe a Mesa/Comanda de Destino!"));
    if (o == d)
        throw TErroVuk(S("Origem é igual ao Destino!"));
    // toInt leaves 0 for text that is not a number. The flags stop that 0 from being looked up as
    // a table code, and such text is refused as an unregistered table.
    bool okO = false, okD = false;
    const int origem = o.toInt(&okO), destino = d.toInt(&okD);
    db::Connection &c = dados_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    const QString existe = QStringLiteral("SELECT COUNT(*) FROM MESAS WHERE CODIGO = :M");
    if (!okO || inteiro(c, *tx, existe, {{QStringLiteral("M"), origem}}) == 0)
        throw TErroVuk(S("Mesa de Origem não Cadastrada!"));
    if (!okD || inteiro(c, *tx, existe, {{QStringLiteral("M"), destino}}) == 0)
        throw TErroVuk(S("Mesa de Destino não Cadastrada!"));
    // Only the origin's open order moves: a finished or cancelled sale of that table stays as it is.
    const QString aberta = QStringLiteral("SELECT MAX(CODIGO) FROM VENDAS_MASTER WHERE FK_MESA = :M AND SITUACAO = 'X'");
    // MAX picks the highest code should the table have more than one open sale.
    const int vendaOrigem = inteiro(c, *tx, aberta, {{QStringLiteral("M"), origem}});
    if (vendaOrigem < 1)
        throw TErroVuk(S("A mesa de origem não tem pedido aberto para transferir."));
    int vendaDestino = inteiro(c, *tx, aberta, {{QStringLiteral("M"), destino}});
    db::Query q(c, tx.get());
    if (vendaDestino < 1) {
        // Sale codes come from their generator: a code past the generator would be taken again
        // by the next sale another till opens.
        vendaDestino = dados_.ProximoCodigoGerador(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO"),
                                                   QStringLiteral("GEN_VENDAS_MASTER"), tx.get());
        // The new header copies customer, user, till, seller, company, type, batch and screen from
        // the origin sale. Its amounts start at zero because the lines have not arrived yet.
        q.exec(QStringLiteral(
                   "INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, DATA_SAIDA, ID_CLIENTE, FK_USUARIO, FK_CAIXA, FK_VENDEDOR, "
                   "CPF_NOTA, SUBTOTAL, TIPO_DESCONTO, DESCONTO, TROCO, DINHEIRO, TOTAL, SITUACAO, FKEMPRESA, PERCENTUAL, TIPO, "
                   "FK_MESA, LOTE, PERCENTUAL_ACRESCIMO, ACRESCIMO, TELA, HORA) "
                   "SELECT :NOVA, CURRENT_DATE, CURRENT_DATE, ID_CLIENTE, FK_USUARIO, FK_CAIXA, FK_VENDEDOR, '', 0, 'D', 0, 0, 0, 0, "
                   "'X', FKEMPRESA, 0, TIPO, :DESTINO, LOTE, 0, 0, TELA, CURRENT_TIME FROM VENDAS_MASTER WHERE CODIGO = :ORIGEM"),
               {{QStringLiteral("NOVA"), vendaDestino}, {QStringLiteral("DESTINO"), destino}, {QStringLiteral("ORIGEM"), vendaOrigem}});
    }
    // The moved lines follow the destination's items.
    const int ultimoItem = inteiro(c, *tx, QStringLiteral("SELECT COALESCE(MAX(ITEM), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"),
                                   {{QStringLiteral("V"), vendaDestino}});
    // The moved lines take the destination's state and user (its header passes them on only
    // when they change).
    q.exec(QStringLiteral("UPDATE VENDAS_DETALHE SET FKVENDA = :D, ITEM = COALESCE(ITEM, 0) + :N, FK_MESA = IIF(FK_MESA IS NULL, NULL, :MD), "
                          "SITUACAO = (SELECT M.SITUACAO FROM VENDAS_MASTER M WHERE M.CODIGO = :D), "
                          "FK_USUARIO = (SELECT M.FK_USUARIO FROM VENDAS_MASTER M WHERE M.CODIGO = :D) WHERE FKVENDA = :O"),
           {{QStringLiteral("D"), vendaDestino}, {QStringLiteral("N"), ultimoItem}, {QStringLiteral("MD"), destino},
            {QStringLiteral("O"), vendaOrigem}});
    // Cancelled after the lines have left, so the state this header passes on to its lines reaches
    // none of the moved ones.
    q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = :V"), {{QStringLiteral("V"), vendaOrigem}});
    q.exec(QStringLiteral("UPDATE MESAS SET SITUACAO = 'L', FK_VENDA = 0 WHERE CODIGO = :M"), {{QStringLiteral("M"), origem}});
    // Also run when the destination already had an open sale, so the table points at the sale that
    // now holds the lines.
    q.exec(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O', FK_VENDA = :V WHERE CODIGO = :M"),
           {{QStringLiteral("V"), vendaDestino}, {QStringLiteral("M"), destino}});
    // Both sales are handled after the move, because the lines of both have changed.
    AtualizarTotaisNa(c, *tx, vendaOrigem);
    AtualizarTotaisNa(c, *tx, vendaDestino);
    // The last step before the commit: an exception from the hook leaves the transfer uncommitted.
    if (AntesDeGravar)
        AntesDeGravar(*tx);
    tx->commit();
    TLog::Info(QStringLiteral("VUK"), QStringLiteral("mesa transferida"),
               QStringLiteral("mesa %1 -> mesa %2 | venda %3 -> venda %4").arg(origem).arg(destino).arg(vendaOrigem).arg(vendaDestino));
    return vendaDestino;
}

} // namespace vuk

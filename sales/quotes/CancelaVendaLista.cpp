/*
 * Cancels a sale in two separate calls: Recusa only reads and answers why the sale must stay,
 * while Cancelar does the work without repeating those checks, so the caller asks Recusa first and
 * goes on only with an empty answer. The checks run on the data module's shared connection, but
 * the cancellation opens a transaction of its own and hands it to each helper, so that money,
 * serials, stock and the imported document commit or roll back together. The bank call stays
 * outside that transaction and comes before it starts.
 */
#include "sales/quotes/CancelaVendaLista.h"

#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "checkout/CancelaVuk.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"

#include <stdexcept>

namespace orcamento {

namespace {

const QString kCtx = QStringLiteral("Vendas");

// A db::Error carries its text as a QString already; the what() of other exceptions is decoded as
// UTF-8, the encoding toStdString writes.
QString mensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

TCancelaVendaLista::TCancelaVendaLista(TDados &dados, TDMEstoque &estoque) : FDados(dados), FEstoque(estoque) {}

// SUM over no rows is NULL, so COALESCE turns a sale without instalments into 0 and the answer is
// false. A partial receipt is enough: 0.01 received on one instalment already gives true.
bool TCancelaVendaLista::TemParcelaRecebida(TDados &dados, int venda)
{
    const db::Decimal v = dados.Conexao
                              .scalar(QStringLiteral("SELECT COALESCE(SUM(VRECEBIDO), 0) FROM CRECEBER WHERE FK_VENDA = :V"),
                                      {{QStringLiteral("V"), venda}})
                              .value<db::Decimal>();
    return v > db::Decimal();
}

// Adds up the returned quantities of the sale's returns, so a return header without items sums to
// 0 and does not count as a return.
bool TCancelaVendaLista::TemDevolucao(TDados &dados, int venda)
{
    const db::Decimal v = dados.Conexao
                              .scalar(QStringLiteral("SELECT COALESCE(SUM(D.QTD), 0) FROM DEVOLUCAO_DETALHE D "
                                                     "JOIN DEVOLUCAO_MASTER M ON M.CODIGO = D.FK_DEVOLUCAO WHERE M.FK_VENDA = :V"),
                                      {{QStringLiteral("V"), venda}})
                              .value<db::Decimal>();
    return v > db::Decimal();
}

bool TCancelaVendaLista::TemNFeAutorizada(TDados &dados, int venda)
{
    return dados.Conexao
               .scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE FKVENDA = :V AND TRIM(SITUACAO) = '2'"),
                       {{QStringLiteral("V"), venda}})
               .toInt()
        > 0;
}

// The first reason that matches wins and the later queries are then not run. A code with no sale
// gives an empty state, which is not "C", so it goes on through the other checks.
QString TCancelaVendaLista::Recusa(int venda)
{
    const QString situacao = FDados.Conexao
                                 .scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}})
                                 .toString()
                                 .trimmed();
    QString r;
    if (situacao == u"C")
        r = QStringLiteral("Pedido de Venda já está CANCELADO!");
    else if (TemParcelaRecebida(FDados, venda))
        r = QStringLiteral("Venda não pode ser cancelada!\rExistem parcelas recebidas desta venda!");
    else if (FDados.checanfce(venda))
        r = QStringLiteral("Venda não pode ser cancelada!\rExiste NFC-e emitida para esta venda!");
    else if (TemDevolucao(FDados, venda))
        r = QStringLiteral("Venda não pode ser cancelada!\rExiste Devolução para esta venda!");
    else if (TemNFeAutorizada(FDados, venda))
        r = QStringLiteral("Venda não pode ser cancelada!\rExiste NF-e emitida para esta venda!");
    // Ends the transaction the reads opened on the shared connection, whatever the answer was.
    FDados.Conexao.commit();
    return r;
}

void TCancelaVendaLista::Cancelar(int venda)
{
    db::Connection &c = FDados.Conexao;
    // Work still open on the shared connection becomes permanent here, before the bank call; a
    // later rollback of tx does not undo it.
    c.commit();
    // The bank first: a slip the bank did not write off keeps the sale as it is.
    if (servicos::OnBaixarBoletosVenda) {
        QString msg;
        if (!servicos::OnBaixarBoletosVenda(venda, msg)) {
            TLog::Aviso(kCtx, QStringLiteral("cancelamento recusado pelo banco"), QStringLiteral("venda %1: %2").arg(venda).arg(msg));
            throw std::runtime_error((msg + QStringLiteral("\r\n\r\nA venda NAO foi cancelada. Resolva a cobrança no banco (ou tente "
                                                           "de novo) antes de cancelar."))
                                         .toStdString());
        }
    }

    // A lock held by another user is waited for at most 15 seconds, so the cancellation does not
    // hang without end on a busy row.
    db::TxOptions op;
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    std::unique_ptr<db::Transaction> tx = c.newTransaction(op);
    tx->start();
    int itens = 0;
    try {
        db::Query q(c, tx.get());
        const QVariantHash v{{QStringLiteral("V"), venda}};
        q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = :V"), v);
        FDados.EstornaFinanceiro(venda, *tx);
        if (AntesDoEstoque)
            AntesDoEstoque(*tx);
        struct Linha {
            int produto, grade, lote, serial;
            db::Decimal qtd;
            bool pendente; // a checkout line whose stock waited for the conclusion: nothing moved
        };
        // The rows are copied to memory and the query closed before the loop, so no cursor is open
        // while the helpers run their own statements in the same transaction.
        std::vector<Linha> linhas;
        // Nulls become 0 or 'N': a line without ESTOQUE_PENDENTE counts as one whose stock did
        // move and gets it back.
        q.exec(QStringLiteral("SELECT ID_PRODUTO, COALESCE(FK_GRADE, 0), COALESCE(FK_LOTE, 0), COALESCE(ID_SERIAL, 0), COALESCE(QTD, 0), "
                              "COALESCE(ESTOQUE_PENDENTE, 'N') FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM, CODIGO"),
               v);
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()),
                              q.field(4).asDecimal(), q.field(5).asString().trimmed() == QLatin1String("S")});
        q.close();
        // The serial is freed even on a pending line; only the stock entry depends on the flag. A
        // line of 3 units marked 'S' moves nothing, the same line marked 'N' enters 3.
        for (const Linha &l : linhas) {
            if (l.serial > 0)
                FDados.estornaserial(l.serial, *tx);
            // Real balance, variant, batch and kit components, all in this transaction.
            if (!l.pendente)
                FEstoque.MovimentaLinha(l.produto, l.grade, l.lote, l.qtd, QStringLiteral("E"), true, tx.get());
        }
        itens = int(linhas.size());
        // Done before the commit, so a failure here also undoes the state, the money and the
        // stock.
        vuk::LiberarDocumentoImportado(c, tx.get(), venda);
        tx->commit();
    } catch (const std::exception &e) {
        // An error in the rollback itself is swallowed so that the throw below still passes on the
        // exception that caused the failure.
        try {
            tx->rollback();
        } catch (...) {
        }
        TLog::Erro(kCtx, QStringLiteral("cancelamento desfeito"), QStringLiteral("venda %1: %2").arg(venda).arg(mensagemDe(e)));
        throw;
    }
    TLog::Aviso(kCtx, QStringLiteral("venda cancelada pela lista"), QStringLiteral("venda %1 | %2 itens | usuario %3").arg(venda).arg(itens).arg(FDados.idUsuario));
}

} // namespace orcamento

/*
 * Cancels a whole sale or removes one of its lines, and reopens the quotation or other document
 * the sale was imported from. Both operations first pass the checks, the supervisor approval and
 * the typed reason. The database work then runs in one transaction of its own, so audit event,
 * stock and header are stored together or not at all. The current sale comes from venda_, while
 * the user, the batch and the supervisor who approved are shared through dados_. Steps that must
 * not undo a cancellation, such as releasing the imported document, run after the commit.
 */
#include "checkout/CancelaVuk.h"

#include "catalogue/DMEstoque.h"
#include "core/cash/AuditoriaVuk.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include "checkout/TextosVuk.h"

namespace vuk {

// Called with the sale number after a cancellation is committed. When unset the step is skipped,
// and an exception from it is only logged.
std::function<void(int venda)> OferecerDevolucaoVenda;

namespace {

// Picks the text by the exception's real type: database errors and TErroVuk carry their own
// QString, and anything else falls back to what() read as UTF-8.
QString mensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    if (auto *v = dynamic_cast<const TErroVuk *>(&e))
        return v->Texto;
    return QString::fromUtf8(e.what());
}

// Returns a transaction already started. A row locked by another terminal is waited for at most 15
// seconds and then raises an error, which the callers turn into a rollback.
std::unique_ptr<db::Transaction> novaTransacao(db::Connection &c)
{
    db::TxOptions op;
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    auto tx = c.newTransaction(op);
    tx->start();
    return tx;
}

// Copy of a sale line taken before it is changed or deleted. The members are filled by position in
// linhas(), so their order must follow the columns of its SELECT.
struct Linha {
    int codigo = 0, produto = 0, grade = 0, lote = 0;
    db::Decimal qtd, total;
    QString descricao;
    bool os = false;
    bool pendente = false; // its stock moves at the sale's conclusion: nothing to give back
};

// Reads sale lines in item order. The condition in onde is pasted into the SQL, so it must be
// fixed text with its values bound through p. The LEFT JOIN keeps a line whose product no longer
// exists, and the COALESCE calls turn a missing grade or lot into 0 and a missing flag into 'N'.
// With a null tx the query runs on the connection itself.
std::vector<Linha> linhas(db::Connection &c, db::Transaction *tx, const QString &onde, const QVariantHash &p)
{
    std::vector<Linha> r;
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT D.CODIGO, D.ID_PRODUTO, COALESCE(D.FK_GRADE, 0), COALESCE(D.FK_LOTE, 0), D.QTD, D.TOTAL, "
                          "P.DESCRICAO, COALESCE(D.OS, 'N'), COALESCE(D.ESTOQUE_PENDENTE, 'N') FROM VENDAS_DETALHE D "
                          "LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE ")
               + onde + QStringLiteral(" ORDER BY D.ITEM, D.CODIGO"),
           p);
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()),
                     q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asString().trimmed(),
                     q.field(7).asString().trimmed() == QLatin1String("S"), q.field(8).asString().trimmed() == QLatin1String("S")});
    return r;
}

} // namespace

TCancelaVuk::TCancelaVuk(TVendaVuk &venda, TDados &dados, TDMEstoque &estoque)
    : venda_(venda), dados_(dados), estoque_(estoque)
{
    // Default way of giving the receipt numbers back. The lambda captures this, so it must not
    // outlive the object.
    DevolverNumeros = [this](int v) { return dados_.DevolverNumeroNFCeDaVenda(v); };
}

// The text ends in a line break because CancelarVenda appends the receipt notice straight after
// it.
QString TCancelaVuk::PerguntaCancelamento(TModoVuk modo)
{
    switch (modo) {
    case TModoVuk::Restaurante:
        return QStringLiteral("Deseja Cancelar Mesa?\r\n");
    case TModoVuk::Delivery:
        return QStringLiteral("Deseja Cancelar Pedido?\r\n");
    default:
        return QStringLiteral("Deseja Cancelar Venda?\r\n");
    }
}

// Decides whether the operator may go on. Unless EXCLUI_VUK is 'S', a null included, nobody is
// asked and the answer is true. Otherwise a supervisor passes directly and another user needs
// Autorizar to return true; an unset Autorizar refuses.
bool TCancelaVuk::guarda(const QString &motivoSupervisor)
{
    // Cleared first so that an approval given for an earlier operation is not recorded against
    // this one.
    dados_.idSupervisorAutorizou = 0;
    const QString exige = dados_.Conexao
                              .scalar(QStringLiteral("SELECT EXCLUI_VUK FROM EMPRESA WHERE CODIGO = :E"),
                                      {{QStringLiteral("E"), dados_.idEmpresa}})
                              .toString()
                              .trimmed();
    dados_.Conexao.commit();
    if (exige != QLatin1String("S"))
        return true;
    dados_.vAutorizar = true;
    if (!dados_.eSupervisor)
        dados_.vAutorizar = Autorizar && Autorizar(motivoSupervisor);
    return dados_.vAutorizar;
}

// False when no PedirMotivo is set, when it returns false, or when the reason holds only blanks.
// An accepted reason is handed back untrimmed.
bool TCancelaVuk::motivo(const QString &titulo, const QString &pergunta, QString &resposta)
{
    resposta.clear();
    return PedirMotivo && PedirMotivo(titulo, pergunta, resposta) && !resposta.trimmed().isEmpty();
}

// Meaningful only after guarda(), which resets the approver. The operator's own id is used when
// the operator is a supervisor; the result stays 0 when the company requires no approval and the
// operator is not one.
int TCancelaVuk::supervisorDoEvento() const
{
    return dados_.eSupervisor ? dados_.idUsuario : dados_.idSupervisorAutorizou;
}

// Supplies the number shown in the refusal messages; the refusal itself is decided by checanfce. A
// null SITUACAO passes the filter, and 0 comes back when no row fits.
int TCancelaVuk::numeroNFCe(int venda)
{
    const QVariant n = dados_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 NUMERO FROM NFCE_MASTER WHERE FK_VENDA = :C "
                                                            "AND COALESCE(SITUACAO, '') NOT IN ('G', 'O') AND NUMERO > 0"),
                                             {{QStringLiteral("C"), venda}});
    dados_.Conexao.commit();
    return n.toInt();
}

// Returns false when a check, the operator or the bank stops the cancellation, and throws when the
// transaction fails. The refusals come before the questions so that nobody types a reason for a
// sale that cannot be cancelled.
bool TCancelaVuk::CancelarVenda()
{
    const int venda = venda_.Venda;
    db::Connection &c = dados_.Conexao;
    // 1. A sale with a customer return is undone from the return first.
    if (venda > 0 && dados_.VendaTemDevolucaoAtiva(venda)) {
        TLog::Aviso(VUK, QStringLiteral("cancelamento recusado"), QStringLiteral("a venda tem devolucao vinculada (aberta ou finalizada)"));
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Esta venda possui DEVOLUCAO vinculada (aberta ou finalizada).\r\nEstorne/cancele a "
                                        "devolucao antes de cancelar a venda (tela Devolucao de Venda)."));
        return false;
    }
    // False for sale 0, without a query, and for a number with no header row. The receipt check
    // below and everything from the bank step onwards depend on it.
    const bool temCabecalho =
        venda > 0 && c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}}).toInt() > 0;
    c.commit();
    // 2. An issued receipt keeps the goods of the sale (lines of a service order belong to it).
    if (dados_.tela != QLatin1String("FPG") && temCabecalho) {
        // Only lines outside a service order count. A sale with two service-order lines and no
        // others gives 0 here and can be cancelled even with a receipt, while one ordinary line is
        // enough to block it.
        const bool temMercadoria =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V AND COALESCE(OS, 'N') <> 'S'"),
                     {{QStringLiteral("V"), venda}})
                .toInt()
            > 0;
        c.commit();
        if (temMercadoria && dados_.checanfce(venda)) {
            const QString numero = QString::number(numeroNFCe(venda));
            TLog::Aviso(VUK, QStringLiteral("cancelamento recusado"), QStringLiteral("a venda tem NFC-e ") + numero);
            TDialogo::Avisar(QStringLiteral("Atenção"),
                             QStringLiteral("Operação não permitida, já existe NFC-e gerada para esta venda!\r\nNFC-e número ") + numero);
            return false;
        }
    }
    // 3.
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), PerguntaCancelamento(venda_.Modo) + venda_.AvisoNFCeDaVenda(QStringLiteral("CANCELA VENDA"))))
        return false;
    // 4. and 5.
    if (!guarda(QStringLiteral("Cancelar a venda em andamento.")))
        return false;
    QString razao;
    if (!motivo(QStringLiteral("Cancelamento de cupom"), QStringLiteral("Informe o motivo do cancelamento desta venda:"), razao))
        return false;
    // Without a header there is nothing to reverse, so it stops before the bank is contacted.
    if (!temCabecalho)
        return false;

    // The bank first: a slip the bank did not write off keeps the sale as it is.
    if (servicos::OnBaixarBoletosVenda) {
        QString msg;
        // Called before the transaction starts, so a refusal needs no rollback. The bank's message
        // is shown to the operator together with the notice that the sale stands.
        if (!servicos::OnBaixarBoletosVenda(venda, msg)) {
            TLog::Aviso(VUK, QStringLiteral("cancelamento recusado"), QStringLiteral("baixa no banco recusada: ") + msg);
            TDialogo::Avisar(QStringLiteral("Atenção"),
                             msg + QStringLiteral("\r\n\r\nA venda NAO foi cancelada. Resolva a cobrança no banco (ou tente de novo) "
                                                  "antes de cancelar."));
            return false;
        }
    }

    // 6. to 9. One transaction: money, stock, audit trail and header together.
    c.commit();
    const int supervisor = supervisorDoEvento();
    int qtdLinhas = 0;
    db::Decimal subtotal, desconto, total;
    auto tx = novaTransacao(c);
    try {
        {
            // The amounts are read before the money is reversed. They go into the audit event and
            // are written back by the final UPDATE, so the cancelled header keeps them even if a
            // step in between changes it. The inner block ends the query before the next steps.
            db::Query q(c, tx.get());
            q.exec(QStringLiteral("SELECT COALESCE(SUBTOTAL, 0), COALESCE(DESCONTO, 0), COALESCE(TOTAL, 0), "
                                  "(SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO) FROM VENDAS_MASTER M WHERE CODIGO = :V"),
                   {{QStringLiteral("V"), venda}});
            if (q.next()) {
                subtotal = q.field(0).asDecimal();
                desconto = q.field(1).asDecimal();
                total = q.field(2).asDecimal();
                qtdLinhas = int(q.field(3).asInt());
            }
        }
        // The event number returned here ties the item records written further down to this
        // cancellation.
        const int evento = AuditoriaVuk().NovoEvento(QStringLiteral("CANCELA_CUPOM"), venda, dados_.idUsuario, supervisor, dados_.Lote,
                                                     qtdLinhas, subtotal, desconto, total, {}, {}, razao, QString(), QString(), tx.get());
        dados_.EstornaFinanceiro(venda, *tx);
        // An exception thrown by this hook takes the same path as a real failure: the rollback
        // also undoes the event and the money reversal above.
        if (AntesDeDevolverEstoque)
            AntesDeDevolverEstoque(*tx);
        // Stock goes back line by line inside the transaction. With a normal line of 2, a
        // service-order line of 1 and a pending line of 3, only the 2 are moved. Under "FPG" no
        // stock is moved at all.
        if (dados_.tela != QLatin1String("FPG")) {
            for (const Linha &l : linhas(c, tx.get(), QStringLiteral("D.FKVENDA = :V"), {{QStringLiteral("V"), venda}}))
                if (!l.os && !l.pendente)
                    estoque_.MovimentaLinha(l.produto, l.grade, l.lote, l.qtd, QStringLiteral("E"), true, tx.get());
        }
        // A negative result is only logged and the cancellation goes on. An exception, by
        // contrast, reaches the catch and undoes everything.
        if (AuditoriaVuk().RegistrarItensDaVenda(evento, venda, dados_.idUsuario, supervisor, QStringLiteral("CANCELA_CUPOM"), razao,
                                                 tx.get())
            < 0)
            TLog::Aviso(VUK, QStringLiteral("cancelamento sem retrato dos itens"), QStringLiteral("a venda e cancelada assim mesmo; ver o erro acima"));
        db::Query u(c, tx.get());
        // The header is marked 'C' rather than deleted, and its lines stay. A user id of 0 or less
        // is stored as null, and the reason is cut to 200 characters here while the audit trail
        // receives it whole.
        u.exec(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C', SUBTOTAL = :S, DESCONTO = :D, TOTAL = :T, "
                              "DATA_CANCELAMENTO = :DIA, HORA_CANCELAMENTO = :HORA, FK_USUARIO_CANCELAMENTO = :U, "
                              "MOTIVO_CANCELAMENTO = :M WHERE CODIGO = :V"),
               {{QStringLiteral("S"), QVariant::fromValue(subtotal)},
                {QStringLiteral("D"), QVariant::fromValue(desconto)},
                {QStringLiteral("T"), QVariant::fromValue(total)},
                {QStringLiteral("DIA"), QDate::currentDate()},
                {QStringLiteral("HORA"), QTime::currentTime()},
                {QStringLiteral("U"), dados_.idUsuario > 0 ? QVariant(dados_.idUsuario) : QVariant()},
                {QStringLiteral("M"), razao.left(200)},
                {QStringLiteral("V"), venda}});
        u.close();
        tx->commit();
    } catch (const std::exception &e) {
        // Undoes the database steps as a unit. The exception is then rethrown with its type
        // intact, so the caller must be ready to show it.
        tx->rollback();
        TLog::Erro(VUK, QStringLiteral("cancelamento desfeito (estoque e itens intactos)"),
                   QStringLiteral("venda %1: %2").arg(venda).arg(mensagemDe(e)));
        throw;
    }
    // Lets go of the finished transaction; the work that follows runs on the connection itself.
    tx.reset();

    // 10. After the commit.
    TLog::Aviso(VUK, QStringLiteral("venda cancelada"),
                QStringLiteral("%1 itens | total %2 | motivo: %3 | supervisor %4")
                    .arg(qtdLinhas)
                    .arg(total.toString(2))
                    .arg(razao)
                    .arg(supervisor));
    // Placed after the commit so that numbers are given back only for a sale that really ended up
    // cancelled.
    if (DevolverNumeros)
        DevolverNumeros(venda);
    // The sale is already cancelled at this point, so a failure to release the document is logged
    // and does not reach the caller.
    try {
        LiberarDocumentoImportado(venda);
    } catch (const std::exception &e) {
        TLog::Erro(VUK, QStringLiteral("liberar documento importado"), mensagemDe(e));
    }
    // Applies only in restaurant mode with a table selected; the change is made on the connection
    // and stored by the commit that follows.
    if (venda_.Modo == TModoVuk::Restaurante && venda_.MesaAtual > 0) {
        c.execute(QStringLiteral("UPDATE MESAS SET SITUACAO = 'L' WHERE CODIGO = :M"), {{QStringLiteral("M"), venda_.MesaAtual}});
    }
    c.commit();
    if (OferecerDevolucaoVenda) {
        try {
            OferecerDevolucaoVenda(venda);
        } catch (const std::exception &e) {
            TLog::Erro(VUK, QStringLiteral("devolucao pix"), mensagemDe(e));
        }
    }
    return true;
}

// Runs the shared function on the connection and commits, for use when no transaction is open. A
// caller of the free function commits for itself.
void TCancelaVuk::LiberarDocumentoImportado(int venda)
{
    if (venda < 1)
        return;
    vuk::LiberarDocumentoImportado(dados_.Conexao, nullptr, venda);
    dados_.Conexao.commit();
}

// Puts the quotation or tolvisa behind the sale back to 'F' so that it can be imported again. Each
// UPDATE also requires SITUACAO 'I', so a second call changes nothing and a document in another
// state is left alone. A sale with no link, or a number below 1, has no effect.
void LiberarDocumentoImportado(db::Connection &c, db::Transaction *tx, int venda)
{
    if (venda < 1)
        return;
    const QVariantHash v{{QStringLiteral("V"), venda}};
    int orcamento = 0;
    QString obs;
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT COALESCE(FKORCAMENTO, 0), OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :V"), v);
    if (q.next()) {
        orcamento = int(q.field(0).asInt());
        obs = q.field(1).asString();
    }
    q.close();
    int tolvisa = 0;
    // FK_TOLVISA is read in a query of its own because an older database may lack the column. The
    // error then costs only this link: the note text is tried next, and the quotation is still
    // released.
    try {
        q.exec(QStringLiteral("SELECT COALESCE(FK_TOLVISA, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), v);
        tolvisa = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
    } catch (const std::exception &e) {
        TLog::Aviso(VUK, QStringLiteral("vinculo da tolvisa indisponivel"),
                    QStringLiteral("a base ainda nao tem VENDAS_MASTER.FK_TOLVISA: ") + mensagemDe(e));
        tolvisa = 0;
    }
    // Fallback for sales that carry the link only in their notes. The marker is 9 characters long,
    // so mid(i + 9) starts at the number: "Tolvisa: 123 entrega" gives 123. Keeping at most 9
    // digits holds the value within an int, and text without a digit right after the marker gives
    // 0.
    if (tolvisa == 0 && !obs.trimmed().isEmpty()) {
        const int i = obs.indexOf(QStringLiteral("Tolvisa: "));
        if (i >= 0) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\d+")).match(obs.mid(i + 9));
            tolvisa = m.hasMatch() ? m.captured(0).left(9).toInt() : 0;
        }
    }
    // The id is tested first, so no UPDATE is sent for 0. The message is logged only when exec
    // reports a changed row.
    if (tolvisa > 0
        && q.exec(QStringLiteral("UPDATE TOLVISA_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C AND SITUACAO = 'I'"),
                  {{QStringLiteral("C"), tolvisa}})
            > 0)
        TLog::Info(VUK, QStringLiteral("tolvisa liberada"),
                   QStringLiteral("a tolvisa %1 volta a aparecer na tela de importacao").arg(tolvisa));
    if (orcamento > 0
        && q.exec(QStringLiteral("UPDATE ORCAMENTO SET SITUACAO = 'F' WHERE CODIGO = :C AND SITUACAO = 'I'"),
                  {{QStringLiteral("C"), orcamento}})
            > 0)
        TLog::Info(VUK, QStringLiteral("orcamento liberado"),
                   QStringLiteral("o orcamento %1 volta a aparecer na tela de importacao").arg(orcamento));
}

// Deletes one line, gives its stock back and recalculates the header. Approval and reason must
// already have been obtained, which autorizarEExcluir does. It throws when the sale has an issued
// receipt and returns without writing when the line is not in the current sale.
void TCancelaVuk::excluirLinha(int item, const QString &razao)
{
    const int venda = venda_.Venda;
    db::Connection &c = dados_.Conexao;
    // A line of a sale with an issued receipt stays.
    if (dados_.checanfce(venda))
        throw TErroVuk(QStringLiteral("Operação não permitida, Já existe NFC-e gerada para esta venda!\r\nNFC-e número")
                       + QString::number(numeroNFCe(venda)));
    // Matching the sale as well as the line keeps a code from another sale out. The DELETE below
    // filters by the line code alone and relies on this check. The copy is needed because product,
    // quantity and total are used after the row is gone.
    const auto achadas = linhas(c, nullptr, QStringLiteral("D.CODIGO = :I AND D.FKVENDA = :V"),
                                {{QStringLiteral("I"), item}, {QStringLiteral("V"), venda}});
    c.commit();
    if (achadas.empty())
        return;
    const Linha l = achadas.front();
    const int supervisor = supervisorDoEvento();
    // Written before the transaction, so the attempt stays in the log even if the deletion is
    // undone; the error entry in the catch then tells the outcome.
    TLog::Aviso(VUK, QStringLiteral("item excluido"),
                QStringLiteral("produto %1 | %2 | qtd %3 | total %4 | motivo: %5 | supervisor %6")
                    .arg(l.produto)
                    .arg(l.descricao.left(60))
                    .arg(l.qtd.toString(3))
                    .arg(l.total.toString(2))
                    .arg(razao)
                    .arg(supervisor));
    auto tx = novaTransacao(c);
    // Switches item capture off on every way out, the rethrow included, so that later deletions
    // are not recorded under this event.
    struct Desliga {
        ~Desliga() { AuditoriaVuk().DesativarCapturaItens(); }
    } desliga;
    try {
        const int evento = AuditoriaVuk().NovoEvento(QStringLiteral("EXCLUI_ITEM"), venda, dados_.idUsuario, supervisor, dados_.Lote, 1,
                                                     l.total, {}, l.total, {}, {}, razao, QString(), QString(), tx.get());
        // Must stand between the two steps around it: it needs the event number just created, and
        // it has to be active before the DELETE.
        AuditoriaVuk().AtivarCapturaItens(evento, dados_.idUsuario, supervisor, QStringLiteral("EXCLUI_ITEM"), razao);
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE CODIGO = :I"), {{QStringLiteral("I"), item}});
        if (AntesDeDevolverEstoque)
            AntesDeDevolverEstoque(*tx);
        // The same exceptions as in a full cancellation: service-order lines, pending lines and
        // the "FPG" screen move no stock.
        if (!l.os && !l.pendente && dados_.tela != QLatin1String("FPG"))
            estoque_.MovimentaLinha(l.produto, l.grade, l.lote, l.qtd, QStringLiteral("E"), true, tx.get());
        // The header follows the remaining lines; the discount of a sale from a quotation or a
        // service order was agreed for the whole document and stays.
        q.exec(QStringLiteral(
                   "UPDATE VENDAS_MASTER M SET SUBTOTAL = (SELECT COALESCE(SUM(VALOR_ITEM), 0) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO), "
                   "DESCONTO = IIF(COALESCE(M.FK_OS, 0) = 0 AND COALESCE(M.FKORCAMENTO, 0) = 0, 0, "
                   "(SELECT COALESCE(SUM(VDESCONTO), 0) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO)), "
                   "TOTAL = COALESCE(M.ACRESCIMO, 0) + (SELECT COALESCE(SUM(TOTAL), 0) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO) "
                   "WHERE CODIGO = :V"),
               {{QStringLiteral("V"), venda}});
        // A separate statement because it works from the SUBTOTAL and DESCONTO the previous UPDATE
        // stored. A discount of 5.00 on 40.00 gives 12.50. Once the last line is removed the
        // subtotal is 0, and the IIF yields 0 instead of dividing by zero.
        q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET PERCENTUAL = IIF(SUBTOTAL > 0, CAST(DESCONTO * 100 / SUBTOTAL AS NUMERIC(18,2)), 0) "
                              "WHERE CODIGO = :V"),
               {{QStringLiteral("V"), venda}});
        q.close();
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        TLog::Erro(VUK, QStringLiteral("exclusao de item desfeita"), QStringLiteral("venda %1 item %2: %3").arg(venda).arg(item).arg(mensagemDe(e)));
        throw;
    }
}

// Common end of both ways to remove a line. Approval comes before the reason, and refusing either
// one leaves the sale untouched. Errors from excluirLinha pass through to the caller.
bool TCancelaVuk::autorizarEExcluir(int item)
{
    if (!guarda(QStringLiteral("Excluir um item já lançado na venda.")))
        return false;
    QString razao;
    if (!motivo(QStringLiteral("Exclusão de item"), QStringLiteral("Informe o motivo da exclusão deste item:"), razao))
        return false;
    excluirLinha(item, razao);
    return true;
}

// Here item is the CODIGO of the VENDAS_DETALHE row, not its position in the sale. A sale without
// lines returns false before any question is asked.
bool TCancelaVuk::ExcluirItem(int item)
{
    const int venda = venda_.Venda;
    if (venda < 1 || item < 1)
        return false;
    const int n = dados_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), venda}})
                      .toInt();
    dados_.Conexao.commit();
    if (n < 1)
        return false;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Deseja Excluir Item?\r\n") + venda_.AvisoNFCeDaVenda(QStringLiteral("EXCLUIR ITEM"))))
        return false;
    return autorizarEExcluir(item);
}

// Finds the line by the exact barcode, trimmed of blanks, and removes it whole whatever its
// quantity. If the code is on items 2 and 5, item 2 goes. The confirmation asked by ExcluirItem is
// not asked here; approval and reason still are.
bool TCancelaVuk::RemoverPorCodigoBarras(const QString &codigo)
{
    const int venda = venda_.Venda;
    const QString barra = codigo.trimmed();
    int item = 0;
    if (venda > 0 && !barra.isEmpty()) {
        item = dados_.Conexao
                   .scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM VENDAS_DETALHE WHERE FKVENDA = :V AND COD_BARRA = :B "
                                          "ORDER BY ITEM, CODIGO"),
                           {{QStringLiteral("V"), venda}, {QStringLiteral("B"), barra}})
                   .toInt();
        dados_.Conexao.commit();
    }
    // No open sale, a blank code and an unknown code all leave item at 0 and end in the same
    // message.
    if (item < 1) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral(" Produto não encontrado "));
        return false;
    }
    return autorizarEExcluir(item);
}

} // namespace vuk

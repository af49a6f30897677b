/*
 * Closes a till in stages whose order matters: warn about held sales, ask for confirmation, run
 * the cash summary, deal with the bank slips of the sale still open, then release the till in one
 * transaction. A refusal by the operator returns false before the till's CONTAS row is touched,
 * while a failure travels up as an exception. The till and batch held in the shared dados_ are
 * cleared last, after the commit.
 */
#include "checkout/FechamentoCaixaVuk.h"

#include "checkout/ResumoCaixa.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "core/data/ServicosVizinhos.h"
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {
}

TFechamentoCaixaVuk::TFechamentoCaixaVuk(TDados &dados, TVendaVuk &venda) : dados_(dados), venda_(venda) {}

bool TFechamentoCaixaVuk::Fechar()
{
    // Held sales stay with this till and can be imported later.
    QStringList espera;
    {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO FROM VENDAS_MASTER WHERE SITUACAO = 'G' AND FK_CAIXA = :C "
                              "AND OBSERVACOES CONTAINING 'ESPERA VUK' ORDER BY CODIGO"),
               {{QStringLiteral("C"), dados_.idCaixa}});
        while (q.next())
            espera << q.field(0).asString();
        // Ends the read before any dialog opens, so no transaction waits on the operator.
        dados_.Conexao.commit();
    }
    if (!espera.isEmpty()
        && !TDialogo::Confirmar(QStringLiteral("Vendas em Espera Pendentes"),
                                QStringLiteral("Existem %1 venda(s) em ESPERA neste caixa:\n%2\n\n").arg(espera.size()).arg(espera.join(QStringLiteral(", ")))
                                    + QString::fromUtf8("Elas não entram no fechamento financeiro, mas continuarão\n"
                                                        "vinculadas a este caixa e podem ser importadas depois.\n\n"
                                                        "Deseja continuar o fechamento mesmo assim?")))
        return false;
    if (!TDialogo::Confirmar(QString::fromUtf8("Confirmação"), QStringLiteral("Tem certeza de que deseja Fechar Caixa?")))
        return false;
    const int caixa = dados_.idCaixa, lote = dados_.Lote;
    TLog::Passo(VUK, QStringLiteral("fechando o caixa"), QStringLiteral("caixa %1 | lote %2").arg(caixa).arg(lote));
    TResumoCaixa resumo(dados_, lote, dados_.idUsuario, 1);
    // An unset MostrarResumo counts as a refusal. The flag is tested after the call because the
    // summary sets it while it is on screen.
    const bool pode = MostrarResumo && MostrarResumo(resumo) && resumo.PodeFecharCaixa;
    if (!pode) {
        TLog::Aviso(VUK, QStringLiteral("fechamento de caixa abandonado"), QStringLiteral("o operador saiu do resumo sem confirmar"));
        return false;
    }
    // The open sale of the till gives its money back, the till is released and the sale's cash
    // movements go, all in one transaction: a failure leaves the till open and the sale as it was.
    const int aberta = venda_.VendaAbertaAtual();
    // Zero or less means no sale is open; the refund and the deletion below are then skipped too.
    if (aberta > 0) {
        venda_.AbrirVenda(aberta);
        // The slips come before the transaction starts: a refusal throws here, with the till not
        // yet released.
        if (servicos::OnBaixarBoletosVenda) {
            QString msg;
            if (!servicos::OnBaixarBoletosVenda(aberta, msg))
                throw std::runtime_error(msg.toStdString());
        }
    }
    db::TxOptions op;
    // Waits up to 15 seconds for a row locked elsewhere, then fails instead of hanging.
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    auto tx = dados_.Conexao.newTransaction(op);
    tx->start();
    db::Query q(dados_.Conexao, tx.get());
    if (aberta > 0)
        dados_.EstornaFinanceiro(aberta, *tx);
    q.exec(QStringLiteral("UPDATE CONTAS SET ID_USUARIO = NULL, DATA_ABERTURA = NULL, SITUACAO = 'F', LOTE = 0 WHERE CODIGO = :C"),
           {{QStringLiteral("C"), caixa}});
    if (aberta > 0)
        q.exec(QStringLiteral("DELETE FROM CONTAS_MOVIMENTO WHERE FKVENDA = :V"), {{QStringLiteral("V"), aberta}});
    if (AntesDeGravar)
        AntesDeGravar(*tx);
    tx->commit();
    TLog::Info(VUK, QStringLiteral("caixa fechado"), QStringLiteral("caixa %1 | lote %2").arg(caixa).arg(lote));
    // An exception before this point leaves the session still holding its till and batch.
    dados_.idCaixa = 0;
    dados_.Lote = 0;
    return true;
}

} // namespace vuk

// Reversal of a sale's money and the small reversal routines of the data module.
#include "core/data/Dados.h"

#include "core/cash/AuditoriaVuk.h"
#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"

#include <QSet>

namespace {

QString mensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

void TDados::EstornaFinanceiro(int Codigo)
{
    // 1. The bank first: a slip registered at the bank that it did not write off keeps the
    //    sale as it is.
    if (servicos::OnBaixarBoletosVenda) {
        QString msg;
        if (!servicos::OnBaixarBoletosVenda(Codigo, msg))
            throw std::runtime_error(
                (msg + QStringLiteral("\r\n\r\nA venda NAO foi cancelada. Resolva a cobrança no banco (ou tente de novo) "
                                      "antes de cancelar."))
                    .toStdString());
    }

    // The money side is undone as a whole or not at all: one transaction of its own. A row
    // held by another transaction makes it give up after a while instead of waiting forever.
    db::TxOptions op;
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    std::unique_ptr<db::Transaction> tx = Conexao.newTransaction(op);
    tx->start();
    try {
        EstornaFinanceiro(Codigo, *tx);
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        TLog::Erro(QStringLiteral("Financeiro"), QStringLiteral("estorno financeiro"),
                   QStringLiteral("venda %1: nada foi estornado: %2").arg(Codigo).arg(mensagemDe(e)));
        throw;
    }
}

void TDados::EstornaFinanceiro(int Codigo, db::Transaction &transacao)
{
    db::Transaction *tx = &transacao;
    {
        const QVariantHash venda{{QStringLiteral("V"), Codigo}};
        db::Query q(Conexao, tx);
        // 2. The audit row goes in with the reversal, so it never records one that did not
        //    happen; it names the sale's payment summary.
        q.exec(QStringLiteral("SELECT FORMA_PAGAMENTO FROM VENDAS_MASTER WHERE CODIGO = :V"), venda);
        const QString formas = q.next() ? q.field(0).asString().trimmed() : QString();
        q.close();
        // Through this module's own connection: the transaction belongs to it, not to the
        // program's shared audit (which follows the global data module).
        TAuditoriaVuk auditoria(Conexao);
        auditoria.Terminal = nometerminal;
        auditoria.RegistrarEstornoFinanceiro(Codigo, idUsuario, formas, tx);

        // 3. The sale's titles leave their bank remittance; a remittance left with no title is
        //    marked cancelled. The remittance file itself is a record of what went to the bank
        //    and is never deleted here.
        QSet<QString> remessas;
        q.exec(QStringLiteral("SELECT DISTINCT ID_CBR_REMESSA_UUID FROM CRECEBER WHERE FK_VENDA = :V "
                              "AND ID_CBR_REMESSA_UUID IS NOT NULL AND TRIM(ID_CBR_REMESSA_UUID) <> ''"),
               venda);
        while (q.next())
            remessas.insert(q.field(0).asString().trimmed());
        q.close();
        if (!remessas.isEmpty()) {
            q.exec(QStringLiteral("UPDATE CRECEBER SET REMESSA_ARQUIVO = NULL, ID_CBR_REMESSA_UUID = NULL WHERE FK_VENDA = :V"),
                   venda);
            for (const QString &uuid : std::as_const(remessas)) {
                q.exec(QStringLiteral("UPDATE CBR_REMESSA SET CANCELADA = 'S' WHERE TRIM(ID_CBR_REMESSA_UUID) = :ID AND NOT "
                                      "EXISTS (SELECT 1 FROM CRECEBER R WHERE TRIM(R.ID_CBR_REMESSA_UUID) = :ID)"),
                       {{QStringLiteral("ID"), uuid}});
            }
        }
        // 4 to 8.
        const int caixa = q.exec(QStringLiteral("DELETE FROM CAIXA WHERE FKVENDA = :V"), venda);
        const int receber = q.exec(QStringLiteral("DELETE FROM CRECEBER WHERE FK_VENDA = :V"), venda);
        const int contaCliente = q.exec(QStringLiteral("DELETE FROM PESSOA_CONTA WHERE FKVENDA = :V"), venda);
        const int movimento = q.exec(QStringLiteral("DELETE FROM CONTAS_MOVIMENTO WHERE FKVENDA = :V"), venda);
        // credit used by the sale returns to the customer; credit from returns ("G") stays
        const int credito = q.exec(QStringLiteral("DELETE FROM CLIENTE_CREDITO WHERE FK_VENDA = :V AND TIPO = 'U'"), venda);
        TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("estorno financeiro"),
                   QStringLiteral("venda %1: caixa %2, receber %3, conta cliente %4, movimento %5, credito %6, remessas %7")
                       .arg(Codigo)
                       .arg(caixa)
                       .arg(receber)
                       .arg(contaCliente)
                       .arg(movimento)
                       .arg(credito)
                       .arg(remessas.size()));
    }
}

bool TDados::VendaTemDevolucaoAtiva(int aVenda)
{
    return Conexao
               .scalar(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_MASTER WHERE FK_VENDA = :VD AND SITUACAO IN ('A', 'F')"),
                       {{QStringLiteral("VD"), aVenda}})
               .toInt()
        > 0;
}

void TDados::LimpaReservadasVazias(int ACaixa, int ACodigoCorrente)
{
    if (ACaixa < 1)
        return;
    Conexao.execute(QStringLiteral("DELETE FROM VENDAS_MASTER M WHERE M.SITUACAO = 'X' AND M.FK_CAIXA = :CAIXA "
                                   "AND M.CODIGO <> :ATUAL AND COALESCE(M.FK_MESA, 0) = 0 "
                                   "AND NOT EXISTS (SELECT 1 FROM VENDAS_DETALHE D WHERE D.FKVENDA = M.CODIGO)"),
                    {{QStringLiteral("CAIXA"), ACaixa}, {QStringLiteral("ATUAL"), ACodigoCorrente}});
    Conexao.commit();
}

void TDados::EstornaEstoque(int Codigo, const db::Decimal &QtdAtual, const db::Decimal &QtdFiscal, int op)
{
    if (op != 0)
        return;
    // The real and the fiscal balances get their quantities back; the average cost is a
    // price and is not touched.
    Conexao.execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :QTD, "
                                   "QTD_FISCAL = COALESCE(QTD_FISCAL, 0) + :QTD1 WHERE CODIGO = :COD"),
                    {{QStringLiteral("QTD"), QVariant::fromValue(QtdAtual)},
                     {QStringLiteral("QTD1"), QVariant::fromValue(QtdFiscal)},
                     {QStringLiteral("COD"), Codigo}});
    Conexao.commit();
}

void TDados::estornaserial(int idSerial)
{
    Conexao.execute(QStringLiteral("UPDATE PRODUTO_SERIAL SET DOC_SAIDA = NULL, SITUACAO = NULL, DATA_BAIXA = NULL "
                                   "WHERE CODIGO = :C"),
                    {{QStringLiteral("C"), idSerial}});
    Conexao.commit();
}

void TDados::estornaserial(int idSerial, db::Transaction &tx)
{
    db::Query q(Conexao, &tx);
    q.exec(QStringLiteral("UPDATE PRODUTO_SERIAL SET DOC_SAIDA = NULL, SITUACAO = NULL, DATA_BAIXA = NULL WHERE CODIGO = :C"),
           {{QStringLiteral("C"), idSerial}});
}

void TDados::LimpaCaixa(int Codigo)
{
    Conexao.execute(QStringLiteral("DELETE FROM CAIXA WHERE FKRECEBER = :CODIGO"), {{QStringLiteral("CODIGO"), Codigo}});
    Conexao.commit();
}

void TDados::DeletaRemessa(const QString &Caminho, const QString &Arquivo)
{
    // Marks the remittance cancelled. Its file is left where it is: a path read from the
    // database never decides what is deleted from the disk.
    if (Arquivo.trimmed().isEmpty())
        return;
    Conexao.execute(QStringLiteral("UPDATE CBR_REMESSA SET CANCELADA = 'S' WHERE ID_CBR_REMESSA_UUID = :ID"),
                    {{QStringLiteral("ID"), Arquivo}});
    Conexao.commit();
    if (!Caminho.trimmed().isEmpty())
        TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("remessa cancelada"),
                   QStringLiteral("%1; arquivo mantido: %2").arg(Arquivo, Caminho));
}

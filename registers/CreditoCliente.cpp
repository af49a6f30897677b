/*
 * Keeps a customer's store credit as a ledger in CLIENTE_CREDITO: the balance is not stored but
 * summed from the entries, where type 'G' adds and the other types subtract. Spending writes a 'U'
 * row and reversing a credit writes an 'E' row; earlier rows are not changed. Both lock the
 * customer's PESSOA row first and read the balance afterwards in the same transaction, which stops
 * two tills from using the same money. TCreditoCliente serves one customer, with the summary, the
 * statement and the reversal with its dialogs.
 */
#include "registers/CreditoCliente.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "registers/ChecagemCliente.h"

#include <stdexcept>

namespace credito {

namespace {
const char *const kJaEstornado = "Este crédito já foi estornado.";

// Same margin as checagem::CreditoSuficiente, so spending and reversing judge a balance alike.
const db::Decimal TOL_VALOR(5, 3);    // 0.005

QVariant dv(const db::Decimal &v) { return QVariant::fromValue(v); }

// Leaves by exception, so a refusal inside the caller's transaction stops the work before the
// insert; ending that transaction remains the caller's task.
[[noreturn]] void recusa(const QString &texto) { throw std::runtime_error(texto.toStdString()); }
} // namespace

db::Decimal SaldoCreditoCliente(db::Connection &c, int aCliente, db::Transaction *tx)
{
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN TIPO = 'G' THEN VALOR ELSE -VALOR END), 0) "
                          "FROM CLIENTE_CREDITO WHERE FK_CLIENTE = :C"),
           {{"C", aCliente}});
    return q.next() ? q.field(0).asDecimal() : db::Decimal();
}

db::Decimal SaldoCreditoCliente(TDados &dados, int aCliente)
{
    return SaldoCreditoCliente(dados.Conexao, aCliente);
}

// Works inside the caller's transaction and does not commit; the use becomes final, and the lock
// is released, when the caller ends it. Returns the CODIGO of the new ledger row.
int UtilizarCreditoCliente(TDados &dados, db::Transaction &tx, int aCliente, int aVenda, const db::Decimal &aValor,
                           int aEmpresa)
{
    // Rounding comes before the test, so an amount such as 0.004 becomes 0.00 and is refused
    // instead of writing an empty use.
    const db::Decimal v = aValor.rounded(2);
    if (v <= db::Decimal())
        recusa(QStringLiteral("Valor de credito invalido."));
    db::Query q(dados.Conexao, &tx);
    // The customer's row is locked for the rest of the caller's transaction: a second till
    // spending the same balance waits here and then reads this use.
    q.exec(QStringLiteral("SELECT CODIGO FROM PESSOA WHERE CODIGO = :C WITH LOCK"), {{"C", aCliente}});
    // The fetch is what takes the lock: Firebird locks a row under WITH LOCK as it is read. It has
    // to stay ahead of the balance query.
    q.next();
    q.close();
    // For a use of 100.00, a balance of 99.995 is enough and 99.99 is not.
    if (v > SaldoCreditoCliente(dados.Conexao, aCliente, &tx) + TOL_VALOR)
        recusa(QStringLiteral("Saldo de credito do cliente insuficiente."));
    const int codigo = dados.ProximoCodigoGerador(QStringLiteral("CLIENTE_CREDITO"), QStringLiteral("CODIGO"),
                                                  QStringLiteral("GEN_CLIENTE_CREDITO_ID"), &tx);
    q.exec(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, DATA, HORA, TIPO, VALOR, FK_VENDA, "
                          "FK_USUARIO, HISTORICO) VALUES (:COD, :C, :E, :D, :H, 'U', :V, :VENDA, :U, :HIST)"),
           {{"COD", codigo}, {"C", aCliente}, {"E", aEmpresa}, {"D", QDate::currentDate()}, {"H", QTime::currentTime()},
            {"V", dv(v)}, {"VENDA", aVenda}, {"U", dados.idUsuario},
            {"HIST", QStringLiteral("CREDITO UTILIZADO NA VENDA No.%1").arg(aVenda)}});
    return codigo;
}

// Stand-alone form with its own transaction, for callers that have none open. It waits up to 15
// seconds for another till's lock. Nothing is caught or retried here, so a refusal or a database
// error reaches the caller and the commit is skipped.
int UtilizarCreditoCliente(TDados &dados, int aCliente, int aVenda, const db::Decimal &aValor, int aEmpresa)
{
    db::TxOptions o;
    o.wait = db::TxOptions::Wait::Timeout;
    o.lockTimeoutSeconds = 15;
    auto tx = dados.Conexao.newTransaction(o);
    tx->start();
    const int cod = UtilizarCreditoCliente(dados, *tx, aCliente, aVenda, aValor, aEmpresa);
    tx->commit();
    return cod;
}

QString TextoTipo(const QString &tipo)
{
    const QString t = tipo.trimmed();
    if (t == QLatin1String("G"))
        return QStringLiteral("GERADO");
    if (t == QLatin1String("U"))
        return QStringLiteral("UTILIZADO");
    if (t == QLatin1String("E"))
        return QStringLiteral("ESTORNADO");
    // An unknown type is shown as stored, only trimmed.
    return t;
}

QString FormatarValor(const db::Decimal &v) { return v.toBrazilian(2); }

QString TCreditoCliente::TextoSaldoInsuficiente(const db::Decimal &saldo, const db::Decimal &valor)
{
    return QStringLiteral("Saldo atual (R$") + FormatarValor(saldo) + QStringLiteral(") menor que o valor deste credito (R$")
           + FormatarValor(valor) + QStringLiteral("); parte ja foi utilizada. Estorno bloqueado.");
}

TCreditoCliente::TCreditoCliente(TDados &d, int cliente) : d_(d), cliente_(cliente) {}

Resumo TCreditoCliente::Carregar() const
{
    TLog::Passo(QStringLiteral("Credito"), QStringLiteral("abrindo o credito do cliente"), QStringLiteral("cliente %1").arg(cliente_));
    Resumo r;
    db::Query q(d_.Conexao);
    // Because of GROUP BY, a customer without entries yields no row rather than a zero total, and
    // the summary is returned as constructed. The LEFT JOIN keeps the entries even if the PESSOA
    // row is absent.
    q.exec(QStringLiteral("SELECT P.RAZAO, COUNT(*), SUM(CASE WHEN C.TIPO = 'G' THEN C.VALOR ELSE -C.VALOR END) "
                          "FROM CLIENTE_CREDITO C LEFT JOIN PESSOA P ON P.CODIGO = C.FK_CLIENTE "
                          "WHERE C.FK_CLIENTE = :C GROUP BY C.FK_CLIENTE, P.RAZAO"),
           {{QStringLiteral("C"), cliente_}});
    if (q.next()) {
        r.existe = true;
        r.razao = q.field(0).asString().trimmed();
        r.quantidade = int(q.field(1).asInt());
        r.saldo = q.field(2).asDecimal();
        TLog::Info(QStringLiteral("Credito"), QStringLiteral("credito carregado"),
                   QStringLiteral("%1 lançamento(s), saldo %2").arg(r.quantidade).arg(FormatarValor(r.saldo)));
    }
    return r;
}

std::vector<Movimento> TCreditoCliente::Extrato() const
{
    std::vector<Movimento> v;
    db::Query q(d_.Conexao);
    // Highest code first, which puts the latest generated entries at the top of the statement.
    q.exec(QStringLiteral("SELECT CODIGO, DATA, HORA, TIPO, VALOR, FK_DEVOLUCAO, FK_VENDA, HISTORICO FROM CLIENTE_CREDITO "
                          "WHERE FK_CLIENTE = :C ORDER BY CODIGO DESC"),
           {{QStringLiteral("C"), cliente_}});
    while (q.next()) {
        Movimento m;
        m.codigo = int(q.field(0).asInt());
        m.data = q.field(1).asDate();
        m.hora = q.field(2).asTime();
        m.tipo = q.field(3).asString().trimmed();
        m.valor = q.field(4).asDecimal();
        m.devolucao = int(q.field(5).asInt());
        m.venda = int(q.field(6).asInt());
        m.historico = q.field(7).asString();
        v.push_back(m);
    }
    return v;
}

db::Decimal TCreditoCliente::Saldo() const { return SaldoCreditoCliente(d_.Conexao, cliente_); }

// Cheap checks run first, so the user is not asked to confirm, nor a supervisor called, for a
// reversal that cannot go ahead. They are repeated in gravarEstorno because another till may spend
// the credit while the dialogs are open. True means that the 'E' row was committed.
bool TCreditoCliente::Estornar(const Movimento &m)
{
    if (m.tipo != QLatin1String("G")) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione no extrato um lancamento GERADO para estornar."));
        return false;
    }
    TLog::Passo(QStringLiteral("Credito"), QStringLiteral("estorno pedido"),
                QStringLiteral("lancamento %1, valor %2").arg(m.codigo).arg(FormatarValor(m.valor)));
    if (JaEstornado(m.codigo, nullptr)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(kJaEstornado));
        return false;
    }
    const db::Decimal saldo = Saldo();
    // The whole credit must still be covered by the customer's total balance, whichever entry was
    // spent. With G 100.00 and U 30.00 the balance of 70.00 blocks reversing the 100.00; a further
    // G 50.00 raises it to 120.00 and allows it.
    if (!checagem::CreditoSuficiente(m.valor, saldo)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), TextoSaldoInsuficiente(saldo, m.valor));
        return false;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmacao"),
                             QStringLiteral("Estornar (cancelar) o credito de R$") + FormatarValor(m.valor) + QStringLiteral(" deste cliente?")))
        return false;
    // vAutorizar lives in the shared TDados and keeps its value after this method returns. It is
    // set to true first so that a supervisor passes without a prompt; for other users the
    // authorization answer replaces it.
    d_.vAutorizar = true;
    if (!d_.eSupervisor)
        d_.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Estornar um crédito do cliente."));
    if (!d_.vAutorizar)
        return false;

    db::Decimal agora;
    // `agora` receives the balance read under the lock, so the message shows the figure that
    // caused the refusal and not the earlier one. It is not filled for JaEstornado, whose message
    // does not need it.
    switch (GravarEstorno(m, &agora)) {
    case Estorno::JaEstornado:
        TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(kJaEstornado));
        return false;
    case Estorno::SaldoInsuficiente:
        TDialogo::Avisar(QStringLiteral("Atenção"), TextoSaldoInsuficiente(agora, m.valor));
        return false;
    case Estorno::Feito:
        break;
    }
    return true;
}

TCreditoCliente::Estorno TCreditoCliente::GravarEstorno(const Movimento &m, db::Decimal *saldo)
{
    // A till that locked the customer's row and committed meanwhile makes the lock meet a newer
    // version of the row: the unit of work runs again and reads that till's use.
    for (int tentativa = 1;; ++tentativa) {
        try {
            return gravarEstorno(m, saldo);
        } catch (const db::Error &e) {
            // Only lock and update conflicts are retried, each time in a new transaction; the
            // fifth failure, or an error of another kind, goes to the caller.
            if ((e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict) || tentativa >= 5)
                throw;
            TLog::Aviso(QStringLiteral("Credito"), QStringLiteral("estorno repetido"), QString::fromUtf8(e.what()));
        }
    }
}

// Does not test m.tipo; Estornar has already limited it to 'G' entries. Refusals are returned as
// values and roll back, which also frees the customer's row, while database errors are thrown to
// the retry loop.
TCreditoCliente::Estorno TCreditoCliente::gravarEstorno(const Movimento &m, db::Decimal *saldo)
{
    // One unit of work: the customer's row locked (a till spending the credit waits, or this
    // waits for it), the balance and the earlier reversals read again, then the 'E' row.
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    q.exec(QStringLiteral("SELECT CODIGO FROM PESSOA WHERE CODIGO = :C WITH LOCK"), {{QStringLiteral("C"), cliente_}});
    q.next();
    q.close();
    // Asked before the balance, because a reversal made meanwhile has also lowered the balance and
    // would otherwise be reported as insufficient credit.
    if (JaEstornado(m.codigo, tx.get())) {
        tx->rollback();
        return Estorno::JaEstornado;
    }
    const db::Decimal agora = SaldoCreditoCliente(d_.Conexao, cliente_, tx.get());
    if (saldo)
        *saldo = agora;
    if (!checagem::CreditoSuficiente(m.valor, agora)) {
        tx->rollback();
        return Estorno::SaldoInsuficiente;
    }
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("CLIENTE_CREDITO"), QStringLiteral("CODIGO"),
                                               QStringLiteral("GEN_CLIENTE_CREDITO_ID"), tx.get());
    // The value is written positive, since type 'E' already makes it count as a subtraction.
    // FK_CREDITO_ESTORNADO ties the row to the reversed credit and is what JaEstornado looks for
    // first.
    q.exec(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, DATA, HORA, TIPO, VALOR, FK_USUARIO, "
                          "HISTORICO, FK_CREDITO_ESTORNADO) VALUES (:COD, :C, :E, :D, :H, 'E', :V, :U, :HIST, :G)"),
           {{QStringLiteral("COD"), codigo}, {QStringLiteral("C"), cliente_}, {QStringLiteral("E"), d_.idEmpresa},
            {QStringLiteral("D"), QDate::currentDate()}, {QStringLiteral("H"), QTime::currentTime()},
            {QStringLiteral("V"), QVariant::fromValue(m.valor)}, {QStringLiteral("U"), d_.idUsuario},
            {QStringLiteral("HIST"), QStringLiteral("ESTORNO MANUAL DO CREDITO No.%1").arg(m.codigo).left(100)},
            {QStringLiteral("G"), m.codigo}});
    tx->commit();
    TLog::Info(QStringLiteral("Credito"), QStringLiteral("credito estornado"),
               QStringLiteral("lancamento %1, cliente %2, valor %3").arg(m.codigo).arg(cliente_).arg(FormatarValor(m.valor)));
    return Estorno::Feito;
}

// Finds a reversal by its link or, for rows without one, by the exact history text. That text must
// stay identical to the one gravarEstorno writes. Equality matters: a search for credit 12 must
// not match "No.120". Estornar passes no transaction for its early check; gravarEstorno passes the
// one that holds the lock.
bool TCreditoCliente::JaEstornado(int credito, db::Transaction *tx) const
{
    db::Query q(d_.Conexao, tx);
    q.exec(QStringLiteral("SELECT FIRST 1 1 FROM CLIENTE_CREDITO WHERE TIPO = 'E' AND FK_CLIENTE = :C AND "
                          "(FK_CREDITO_ESTORNADO = :G OR (FK_CREDITO_ESTORNADO IS NULL AND TRIM(HISTORICO) = :H))"),
           {{QStringLiteral("C"), cliente_}, {QStringLiteral("G"), credito},
            {QStringLiteral("H"), QStringLiteral("ESTORNO MANUAL DO CREDITO No.%1").arg(credito)}});
    return q.next();
}

} // namespace credito

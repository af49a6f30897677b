/*
 * Carries service orders through numbering, status changes, stock, payments, instalments,
 * commission, copying and recurring generation. The functions reach the database through DadosOS,
 * which picks the thread's own data module or the global one. Work that must succeed or fail as a
 * whole starts con().shared(), writes through the small SQL helpers and ends in commit or
 * desfazer; numbering and order deletion use separate transactions instead. MudarStatusPorEspelho
 * ties the parts together: it checks a transition, moves stock and updates the order in one
 * transaction, and handles commission after the commit. GerarOSRecorrentes runs the cloning code
 * inside one transaction per contract.
 */
#include "services/orders/OSController.h"

#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "sales/returns/DevolucaoController.h"

#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <map>
#include <stdexcept>
#include <vector>

namespace os {

namespace {

// Override for the current thread, set and restored by TUsarDados. It does not own the module;
// null means that DadosOS falls back to the global one.
thread_local TDados *t_dados = nullptr;

const Decimal TOL(5, 3); // 0.005

db::Connection &con() { return DadosOS().Conexao; }

QVariant dv(const Decimal &v) { return QVariant::fromValue(v); }
// For optional references: a code of 0 or less is written as NULL instead of pointing at a row 0.
QVariant nuloSeZero(int v) { return v > 0 ? QVariant(v) : QVariant(); }
QString nl() { return QStringLiteral("\r\n"); }

// Turns whatever the driver returned into a Decimal. A Decimal is taken as it is, integers are
// converted exactly and the rest goes through its text. NULL, a missing value and unreadable text
// all give 0, so callers cannot tell them from a real zero.
Decimal paraDec(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return Decimal();
    if (v.canConvert<Decimal>() && v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    if (v.userType() == QMetaType::Int || v.userType() == QMetaType::LongLong)
        return Decimal::fromInt(v.toLongLong());
    return Decimal::parse(v.toString()).value_or(Decimal());
}

// First column of the first row, or an invalid QVariant when there is no row. Pass tx when the
// read must see what that transaction has written but not yet committed, as the numbering and the
// deletion do.
QVariant um(const QString &sql, const QVariantHash &p = {}, db::Transaction *tx = nullptr)
{
    db::Query q(con(), tx);
    q.exec(sql, p);
    return q.next() ? q.field(0).value() : QVariant();
}
// Callers use the result as the number of rows changed: EstornarPagamentoOS expects 1, and
// GerarOSRecorrentes takes 0 as a contract already handled elsewhere.
int exec(const QString &sql, const QVariantHash &p = {}, db::Transaction *tx = nullptr)
{
    db::Query q(con(), tx);
    return q.exec(sql, p);
}
// A missing row or a NULL reads as 0, which is why callers test codes with "> 0" or "< 1" rather
// than for existence.
int inteiro(const QString &sql, const QVariantHash &p = {}, db::Transaction *tx = nullptr)
{
    return int(um(sql, p, tx).toLongLong());
}
Decimal decimal(const QString &sql, const QVariantHash &p = {}, db::Transaction *tx = nullptr)
{
    return paraDec(um(sql, p, tx));
}

int codigo(const QString &tabela, const QString &gerador, db::Transaction *tx = nullptr)
{
    return DadosOS().ProximoCodigoGerador(tabela, QStringLiteral("CODIGO"), gerador, tx);
}

// Database errors carry their own message text. Other exceptions are read as UTF-8, which matches
// toStdString(), used by GerarOSRecorrentes when it throws a message again.
QString textoErro(const std::exception &e)
{
    if (auto *x = dynamic_cast<const db::Error *>(&e))
        return x->message();
    return QString::fromUtf8(e.what());
}

// Rollback that never throws. It runs mostly inside catch blocks, where a second exception would
// replace the error about to be reported.
void desfazer()
{
    try {
        con().rollback();
    } catch (...) {
    }
}

// A blank or NULL letter counts as 'A'. That suits both users of it: for an order 'A' is open, for
// a payment in OS_PAGAMENTO it is active.
QString letraDe(const QVariant &v)
{
    const QString s = v.toString().trimmed().toUpper();
    return s.isEmpty() ? QStringLiteral("A") : s;
}

// The shift row and batch of the operator: the user's cash row, open.
int loteDoOperador(db::Transaction *tx = nullptr)
{
    TDados &d = DadosOS();
    // 0 stands for no cash row chosen as well as for one that is not open; callers treat both as a
    // closed till.
    if (d.idCaixa <= 0)
        return 0;
    return inteiro(QStringLiteral("SELECT LOTE FROM CONTAS WHERE CODIGO = :C AND SITUACAO = 'A'"), {{"C", d.idCaixa}}, tx);
}

struct Status {
    int codigo = 0;
    QString nome;
};

// Finds the active status of an order type that mirrors a letter, codigo 0 meaning none. If
// several statuses share a letter, the lowest ORDEM wins and then the lowest code, so a transition
// is worked out from the letter and not from the FK_STATUS stored in the order.
Status statusDaLetra(int tipo, const QString &letra)
{
    db::Query q(con());
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, DESCRICAO FROM OS_STATUS WHERE FK_OS_TIPO = :T AND SITUACAO_ESPELHO = :L "
                          "AND COALESCE(ATIVO, 'S') = 'S' ORDER BY ORDEM, CODIGO"),
           {{"T", tipo}, {"L", letra}});
    Status s;
    if (q.next()) {
        s.codigo = int(q.field(0).asInt());
        s.nome = q.field(1).asString().trimmed();
    }
    return s;
}

QString cortar(const QString &s, int n) { return s.left(n); }

} // namespace

// Pause in milliseconds before a number is asked for again: the minimum plus a random part below
// the second value. With 10 and 40 that is 10 to 49 ms, which spreads out stations that collided
// at the same moment.
int TOSController::EsperaMinimaNumero = 10;
int TOSController::EsperaVariavelNumero = 40;
// How long the database may wait for the counter's row. Zero or less switches to no waiting, and a
// held row then fails at once and goes through the retry loop.
int TOSController::EsperaTravaNumeroSegundos = 1;

// The thread's module has precedence over the global one. With neither set it throws instead of
// returning a reference to nothing, so a module must be in place before the functions here touch
// the database.
TDados &DadosOS()
{
    if (t_dados)
        return *t_dados;
    if (!Dados)
        throw std::logic_error("TOSController: sem modulo de dados");
    return *Dados;
}

// Scoped switch of the thread's data module. The previous pointer is remembered, so guards may be
// nested if they end in reverse order. Create and destroy one on the same thread, and keep the
// module alive for as long as the guard exists.
TOSController::TUsarDados::TUsarDados(TDados &dados) : anterior_(t_dados) { t_dados = &dados; }
TOSController::TUsarDados::~TUsarDados() { t_dados = anterior_; }

QString TOSController::FormatarValor(const Decimal &v) { return v.rounded(2).toBrazilian(2); }

// =============================================================================================
// Records and numbering

int TOSController::ProximoNumeroOS()
{
    // Every attempt runs in a separate transaction that is committed before the number is
    // returned. The counter's row is therefore held only briefly, and a caller whose own work
    // fails later leaves a gap in the numbering rather than a number that could be given out
    // twice.
    for (int tentativa = 1;; ++tentativa) {
        // A row held by another station is waited for a moment: when that station commits, the
        // update conflict that follows is retried at once, so a station asking numbers back to
        // back never starves another; a lock that outlasts the wait is retried after a pause.
        db::TxOptions o;
        o.wait = EsperaTravaNumeroSegundos > 0 ? db::TxOptions::Wait::Timeout : db::TxOptions::Wait::NoWait;
        o.lockTimeoutSeconds = EsperaTravaNumeroSegundos;
        auto tx = con().newTransaction(o);
        try {
            tx->start();
            int numero = 0;
            {
                db::Query q(con(), tx.get());
                // Takes the larger of the counter and the highest existing order, then adds one.
                // With the counter at 120 and an order 125 the result is 126; with the counter at
                // 130 it is 131. Orders inserted without the counter therefore do not lead to a
                // repeated number.
                q.exec(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = MAXVALUE(ULTIMO_NUMERO, "
                                      "(SELECT COALESCE(MAX(CODIGO), 0) FROM OS_MASTER)) + 1 "
                                      "WHERE FKEMPRESA = 0 AND MODELO = 'OS' AND SERIE = '0' RETURNING ULTIMO_NUMERO"));
                if (q.hasOutputRow())
                    numero = int(q.field(0).asInt());
            }
            // Reached when the update found no counter row. The series starts at the highest order
            // plus one and the row is created with that number. If another station inserts it
            // first and the key refuses ours, the unique violation is retried below, and the next
            // attempt finds the row.
            if (numero <= 0) {
                numero = inteiro(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM OS_MASTER"), {}, tx.get());
                if (numero >= 1)
                    exec(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO) VALUES (0, 'OS', '0', :N)"),
                         {{"N", numero}}, tx.get());
            }
            if (numero < 1)
                throw std::runtime_error("ProximoNumeroOS: numero invalido (<=0).");
            tx->commit();
            return numero;
        } catch (const db::Error &e) {
            // The rollback has its own handler so that its failure cannot hide the error being
            // examined.
            try {
                tx->rollback();
            } catch (...) {
            }
            // These kinds mean that another station was quicker, so a repeat can succeed. Other
            // errors, and the twelfth failed attempt, go to the caller.
            const bool conflito = e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict
                || e.kind() == db::ErrorKind::UniqueViolation;
            if (!conflito || tentativa >= 12)
                throw;
            if (e.kind() != db::ErrorKind::UpdateConflict)
                QThread::msleep(EsperaMinimaNumero + QRandomGenerator::global()->bounded(qMax(1, EsperaVariavelNumero)));
        }
    }
}

// Adds a line to the order's history without committing. A caller inside a transaction gets the
// event saved with its own work; one that has already committed, such as ReceberOS, must commit
// again afterwards. Long texts are cut to the lengths given here, and errors end in the log.
void TOSController::GravarEvento(int aOS, const QString &aTipo, const QString &aDescricao, const QString &aStatusDe,
                                 const QString &aStatusPara)
{
    if (aOS < 1)
        return;
    try {
        TDados &d = DadosOS();
        const int cod = codigo(QStringLiteral("OS_EVENTO"), QStringLiteral("GEN_OS_EVENTO_ID"));
        exec(QStringLiteral("INSERT INTO OS_EVENTO (CODIGO, FK_OS, DATA_HORA, FK_USUARIO, TIPO, DESCRICAO, STATUS_DE, STATUS_PARA) "
                            "VALUES (:C, :OS, CURRENT_TIMESTAMP, :U, :T, :D, :DE, :PARA)"),
             {{"C", cod}, {"OS", aOS}, {"U", nuloSeZero(d.idUsuario)}, {"T", cortar(aTipo, 20)}, {"D", cortar(aDescricao, 300)},
              {"DE", cortar(aStatusDe, 40)}, {"PARA", cortar(aStatusPara, 40)}});
    } catch (const std::exception &e) {
        // Logging an event never breaks the operation that logs; the loss is recorded.
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("Falha ao gravar evento da OS"),
                   QStringLiteral("OS %1 | %2 | %3 | %4").arg(aOS).arg(aTipo, aDescricao, textoErro(e)));
    }
}

// Copies the product's present tax data into the order item, so that later changes to the product
// do not alter the item. It does not commit, and a failure is logged instead of thrown.
void TOSController::SnapshotFiscalItem(int aItem)
{
    if (aItem < 1)
        return;
    try {
        TDados &d = DadosOS();
        const QVariant crtV = um(QStringLiteral("SELECT CRT FROM EMPRESA WHERE CODIGO = :E"), {{"E", d.idEmpresa}});
        // A missing or blank CRT counts as 1. In Brazilian invoicing that is the Simples Nacional
        // regime, for which the item takes the product's CSOSN; with other values it takes
        // CSTICMS.
        const int crt = crtV.isNull() || crtV.toString().trimmed().isEmpty() ? 1 : crtV.toInt();
        db::Query q(con());
        q.exec(QStringLiteral("SELECT D.TIPO, P.CODIGO, P.NCM, P.CEST, P.CFOP, P.CSOSN, P.CSTICMS, P.COD_SERVICO_LC116, "
                              "P.CNAE_SERVICO, P.ALIQ_ISS, D.ISS_RETIDO FROM OS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.FK_PRODUTO "
                              "WHERE D.CODIGO = :I"),
               {{"I", aItem}});
        if (!q.next())
            return;
        const QString tipo = q.field(0).asString().trimmed().toUpper();
        // Goods and services use different tax fields. Each branch fills its own group and clears
        // the other, so an item whose type has changed does not keep values of the former type.
        if (tipo != QLatin1String("S")) {
            const QVariant cst = crt == 1 ? q.field(5).value() : q.field(6).value();
            const QVariantHash p{{"NCM", q.field(2).value()}, {"CEST", q.field(3).value()}, {"CFOP", q.field(4).value()},
                                 {"CST", cst}, {"I", aItem}};
            // The values were copied into p first: the query's fields are not used once it is
            // closed, and the same row is updated next.
            q.close();
            exec(QStringLiteral("UPDATE OS_DETALHE SET NCM = :NCM, CEST = :CEST, CFOP = :CFOP, CST_CSOSN = :CST, "
                                "COD_SERVICO_LC116 = NULL, CNAE = NULL, ALIQ_ISS = NULL, ISS_RETIDO = NULL WHERE CODIGO = :I"),
                 p);
        } else {
            // Withholding is read from the item, not from the product, so a choice already made
            // there survives a new snapshot. Blank becomes "N".
            QString retido = q.field(10).asString().trimmed();
            if (retido.isEmpty())
                retido = QStringLiteral("N");
            const QVariantHash p{{"LC", q.field(7).value()}, {"CNAE", q.field(8).value()}, {"ALIQ", q.field(9).value()},
                                 {"RET", retido}, {"I", aItem}};
            q.close();
            exec(QStringLiteral("UPDATE OS_DETALHE SET COD_SERVICO_LC116 = :LC, CNAE = :CNAE, ALIQ_ISS = :ALIQ, ISS_RETIDO = :RET, "
                                "NCM = NULL, CEST = NULL, CFOP = NULL, CST_CSOSN = NULL WHERE CODIGO = :I"),
                 p);
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("Falha no retrato fiscal do item"),
                   QStringLiteral("item %1 | %2").arg(aItem).arg(textoErro(e)));
    }
}

// Type 1 is the fallback when the company has no row, has no default type, has one below 1, or
// names a type that is missing or inactive. ATIVO left NULL counts as active.
int TOSController::TipoOSPadraoDaEmpresa()
{
    TDados &d = DadosOS();
    int tipo = inteiro(QStringLiteral("SELECT COALESCE(FK_OS_TIPO_PADRAO, 1) FROM EMPRESA WHERE CODIGO = :E"), {{"E", d.idEmpresa}});
    if (tipo < 1)
        tipo = 1;
    if (tipo != 1
        && inteiro(QStringLiteral("SELECT COUNT(*) FROM OS_TIPO WHERE CODIGO = :T AND COALESCE(ATIVO, 'S') = 'S'"), {{"T", tipo}}) == 0)
        tipo = 1;
    return tipo;
}

namespace {

// Removes the dependent rows before the order itself, so foreign keys to OS_MASTER do not stop the
// last statement. It works in the caller's transaction: if one delete fails, the caller's rollback
// brings back all of them. The order's history in OS_EVENTO goes too.
void cascataExclusao(int aOS, db::Transaction *tx)
{
    const QVariantHash p{{"OS", aOS}};
    exec(QStringLiteral("DELETE FROM OS_DETALHE WHERE FK_OS_MASTER = :OS"), p, tx);
    exec(QStringLiteral("DELETE FROM OS_MATERIAIS WHERE FK_OS = :OS"), p, tx);
    // These tables share the key column FK_OS, so one statement serves them. A new table that
    // hangs on the order has to be added to this function.
    for (const char *t : {"OS_ANEXO", "OS_CAMPO_VALOR", "OS_CHECKLIST_RESP", "OS_TECNICO", "OS_PAGAMENTO", "OS_EVENTO"})
        exec(QStringLiteral("DELETE FROM %1 WHERE FK_OS = :OS").arg(QLatin1String(t)), p, tx);
    exec(QStringLiteral("DELETE FROM OS_IMAGEM WHERE FK_OS_MASTER = :OS"), p, tx);
    exec(QStringLiteral("DELETE FROM OS_MASTER WHERE CODIGO = :OS"), p, tx);
}

} // namespace

// Deletes an order that has left no trace elsewhere; otherwise it returns false with the first
// reason found. It uses a separate transaction, so its commit or rollback does not end work
// pending in the shared one.
bool TOSController::ExcluirOS(int aOS, QString &aMsg)
{
    aMsg.clear();
    auto tx = con().newTransaction();
    try {
        tx->start();
        db::Query q(con(), tx.get());
        // One statement fetches the facts for all the refusals, so they are judged together. The
        // field numbers below follow this select list: status, invoice, payments, items with stock
        // taken out, orders derived from this one, contracts using it as a model.
        q.exec(QStringLiteral("SELECT M.SITUACAO, COALESCE(M.FK_NFE, 0), "
                              "(SELECT COUNT(*) FROM OS_PAGAMENTO P WHERE P.FK_OS = M.CODIGO), "
                              "(SELECT COUNT(*) FROM OS_DETALHE D WHERE D.FK_OS_MASTER = M.CODIGO AND D.ESTOQUE_BAIXADO = 'S'), "
                              "(SELECT COUNT(*) FROM OS_MASTER O WHERE O.FK_OS_ORIGEM = M.CODIGO), "
                              "(SELECT COUNT(*) FROM OS_RECORRENCIA R WHERE R.FK_OS_MODELO = M.CODIGO) "
                              "FROM OS_MASTER M WHERE M.CODIGO = :OS"),
               {{"OS", aOS}});
        bool apagar = false;
        if (!q.next())
            aMsg = QString::fromUtf8("OS não encontrada.");
        else {
            const QString sit = q.field(0).asString().trimmed();
            if (sit != QLatin1String("A") && sit != QLatin1String("O"))
                aMsg = QString::fromUtf8("Só OS EM ABERTO ou ORÇAMENTO pode ser excluída. Finalizada/faturada: use o Cancelar.");
            else if (q.field(1).asInt() != 0)
                aMsg = QString::fromUtf8("OS tem NF-e vinculada - não pode ser excluída.");
            else if (q.field(2).asInt() > 0)
                aMsg = QString::fromUtf8("OS tem recebimento lançado - estorne no Financeiro antes de excluir.");
            else if (q.field(3).asInt() > 0)
                aMsg = QString::fromUtf8("OS tem item com estoque baixado - use o Cancelar (o cancelamento estorna o estoque).");
            else if (q.field(4).asInt() > 0)
                aMsg = QString::fromUtf8("OS é origem de outra OS (orçamento aprovado) - não pode ser excluída.");
            else if (q.field(5).asInt() > 0)
                aMsg = QString::fromUtf8("OS é modelo de recorrência (contrato) - remova o contrato antes.");
            else
                apagar = true;
        }
        // The query is finished before the cascade deletes the row it read.
        q.close();
        if (apagar)
            cascataExclusao(aOS, tx.get());
        // A refusal also arrives here; the commit then merely ends a transaction that has read but
        // not written.
        tx->commit();
        return apagar;
    } catch (const std::exception &e) {
        try {
            tx->rollback();
        } catch (...) {
        }
        aMsg = QStringLiteral("Erro ao excluir a OS: ") + textoErro(e);
        return false;
    }
}

// Removes an order that was opened and never filled in. The result tells whether it was deleted;
// there is no message for the user, and a failure goes to the log.
bool TOSController::ExcluirOSSeVazia(int aOS)
{
    if (aOS < 1)
        return false;
    auto tx = con().newTransaction();
    try {
        tx->start();
        // Counts 1 just when the order exists, is open or a quote, and none of the listed data is
        // filled in. Checklist and custom field rows without an answer do not count as content,
        // since CarregarChecklistNaOS creates blank ones by itself. A new column or table that the
        // user can fill needs a test here, or an order holding nothing else would be deleted.
        const int vazia = inteiro(QStringLiteral(
            "SELECT COUNT(*) FROM OS_MASTER M WHERE M.CODIGO = :OS AND TRIM(M.SITUACAO) IN ('A', 'O') "
            "AND COALESCE(M.FK_NFE, 0) = 0 AND COALESCE(M.FK_CLIENTE, 0) = 0 AND COALESCE(M.FK_ATENDENDE, 0) = 0 "
            "AND COALESCE(M.FK_TECNICO_AGENDA, 0) = 0 "
            "AND TRIM(COALESCE(M.NOME, '')) = '' AND TRIM(COALESCE(M.FONE1, '')) = '' AND TRIM(COALESCE(M.DOCUMENTO, '')) = '' "
            "AND TRIM(COALESCE(M.DESCRICAO, '')) = '' AND TRIM(COALESCE(M.MARCA, '')) = '' AND TRIM(COALESCE(M.MODELO, '')) = '' "
            "AND TRIM(COALESCE(M.NUMERO_SERIE, '')) = '' AND TRIM(COALESCE(M.PLACA, '')) = '' "
            "AND TRIM(COALESCE(M.PROBLEMA, '')) = '' AND TRIM(COALESCE(M.LAUDO, '')) = '' AND TRIM(COALESCE(M.OBSERVACOES, '')) = '' "
            "AND COALESCE(M.TOTAL_GERAL, 0) = 0 AND COALESCE(M.ANO, 0) = 0 AND COALESCE(M.KM, 0) = 0 "
            "AND M.DATA_AGENDADA IS NULL AND M.HORA_AGENDADA IS NULL AND M.PREVISAO_ENTREGA IS NULL "
            "AND NOT EXISTS(SELECT 1 FROM OS_DETALHE X WHERE X.FK_OS_MASTER = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_MATERIAIS X WHERE X.FK_OS = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_PAGAMENTO X WHERE X.FK_OS = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_TECNICO X WHERE X.FK_OS = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_ANEXO X WHERE X.FK_OS = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_IMAGEM X WHERE X.FK_OS_MASTER = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_CHECKLIST_RESP X WHERE X.FK_OS = M.CODIGO "
            "    AND (TRIM(COALESCE(X.RESPOSTA, '')) <> '' OR TRIM(COALESCE(X.OBSERVACAO, '')) <> '')) "
            "AND NOT EXISTS(SELECT 1 FROM OS_CAMPO_VALOR X WHERE X.FK_OS = M.CODIGO "
            "    AND (TRIM(COALESCE(X.VALOR, '')) <> '' OR X.VALOR_NUM IS NOT NULL OR X.VALOR_DATA IS NOT NULL)) "
            "AND NOT EXISTS(SELECT 1 FROM OS_MASTER X WHERE X.FK_OS_ORIGEM = M.CODIGO) "
            "AND NOT EXISTS(SELECT 1 FROM OS_RECORRENCIA X WHERE X.FK_OS_MODELO = M.CODIGO)"),
            {{"OS", aOS}}, tx.get());
        if (vazia == 1)
            cascataExclusao(aOS, tx.get());
        tx->commit();
        return vazia == 1;
    } catch (const std::exception &e) {
        try {
            tx->rollback();
        } catch (...) {
        }
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("Falha ao excluir OS vazia"), QStringLiteral("OS %1 | %2").arg(aOS).arg(textoErro(e)));
        return false;
    }
}

// =============================================================================================
// Statuses and transitions

void TOSController::SemearStatusPadrao(int aTipo)
{
    if (aTipo < 1)
        return;
    // A type that already has a status is left alone, so repeated calls neither duplicate statuses
    // nor add to a configured set. The function does not commit; the caller has to.
    if (inteiro(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS WHERE FK_OS_TIPO = :T"), {{"T", aTipo}}) > 0)
        return;
    // Returns the new status code, which the transitions below need for both of their ends.
    auto status = [&](const char *nome, int ordem, const char *letra) {
        const int c = codigo(QStringLiteral("OS_STATUS"), QStringLiteral("GEN_OS_STATUS_ID"));
        exec(QStringLiteral("INSERT INTO OS_STATUS (CODIGO, FK_OS_TIPO, DESCRICAO, ORDEM, SITUACAO_ESPELHO, DE_SISTEMA, ATIVO) "
                            "VALUES (:C, :T, :D, :O, :L, 'S', 'S')"),
             {{"C", c}, {"T", aTipo}, {"D", QString::fromLatin1(nome)}, {"O", ordem}, {"L", QString::fromLatin1(letra)}});
        return c;
    };
    // The last argument is the stock effect read by MudarStatusPorEspelho: "B" takes the items
    // out, "E" puts them back and "N" moves nothing. The one before it says whether a supervisor
    // must authorise the step.
    auto transicao = [&](int de, int para, const char *sup, const char *efeito) {
        const int c = codigo(QStringLiteral("OS_STATUS_TRANSICAO"), QStringLiteral("GEN_OS_STATUS_TRANSICAO_ID"));
        exec(QStringLiteral("INSERT INTO OS_STATUS_TRANSICAO (CODIGO, FK_OS_TIPO, FK_STATUS_DE, FK_STATUS_PARA, EXIGE_SUPERVISOR, "
                            "EFEITO_ESTOQUE) VALUES (:C, :T, :DE, :PARA, :S, :E)"),
             {{"C", c}, {"T", aTipo}, {"DE", de}, {"PARA", para}, {"S", QString::fromLatin1(sup)}, {"E", QString::fromLatin1(efeito)}});
    };
    const int a = status("ABERTA", 1, "A");
    const int f = status("CONCLUIDA", 2, "F");
    const int c = status("CANCELADA", 3, "C");
    const int i = status("FATURADA", 4, "I");
    // The default graph. Concluding takes stock out; reopening or cancelling a concluded order
    // puts it back and needs a supervisor. Invoicing moves nothing because concluding already did.
    // No transition leaves CANCELADA or FATURADA, so those are final until someone configures
    // more.
    transicao(a, f, "N", "B");
    transicao(f, a, "S", "E");
    transicao(a, c, "N", "N");
    transicao(f, c, "S", "E");
    transicao(f, i, "N", "N");
    // Created last but given order 0, which places it before ABERTA wherever statuses are sorted
    // by ORDEM.
    const int o = status("ORCAMENTO", 0, "O");
    transicao(o, a, "N", "N");
    transicao(o, c, "N", "N");
}

// A type starts its orders as quotes just when the flag is "S"; a missing type or a blank flag
// starts them open.
QString TOSController::EspelhoInicialDoTipo(int aTipo)
{
    const QString v = um(QStringLiteral("SELECT INICIA_ORCAMENTO FROM OS_TIPO WHERE CODIGO = :T"), {{"T", aTipo}}).toString().trimmed();
    return v == QLatin1String("S") ? QStringLiteral("O") : QStringLiteral("A");
}

// Moves an order to the status that mirrors a letter. The checks come first and write nothing, and
// their order decides which message the user sees. Then stock, status, dates and history change in
// one transaction, and commission follows after it. Failures come back in Mensagem, not as
// exceptions. PodeMudarStatusPorEspelho repeats the same checks, so a rule changed here must be
// changed there too.
TResultadoTransicaoOS TOSController::MudarStatusPorEspelho(int aOS, const QString &aEspelhoDestino, bool aSupervisorAutorizado)
{
    TResultadoTransicaoOS r;
    const QString destino = aEspelhoDestino.trimmed().toUpper();
    int tipo = 1, fkStatus = 0;
    QString atual;
    try {
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT COALESCE(FK_OS_TIPO, 1), SITUACAO, COALESCE(FK_STATUS, 0) FROM OS_MASTER WHERE CODIGO = :OS"),
                   {{"OS", aOS}});
            if (!q.next()) {
                r.Mensagem = QStringLiteral("OS nao encontrada!");
                return r;
            }
            tipo = int(q.field(0).asInt());
            if (tipo < 1)
                tipo = 1;
            atual = letraDe(q.field(1).value());
            fkStatus = int(q.field(2).asInt());
        }
        const QString mov = um(QStringLiteral("SELECT MOVIMENTA_ESTOQUE FROM OS_TIPO WHERE CODIGO = :T"), {{"T", tipo}}).toString().trimmed();
        // A blank or missing setting means that the type does move stock; it takes a value other
        // than "S" to switch that off.
        const bool movimenta = mov.isEmpty() || mov == QLatin1String("S");
        const auto semStatus = [](const QString &letra) {
            return QStringLiteral("Tipo de OS sem status para a situacao \"") + letra
                + QStringLiteral("\". Revise em OS > Configuracoes > Tipos de OS.");
        };
        const Status de = statusDaLetra(tipo, atual);
        if (de.codigo == 0) {
            r.Mensagem = semStatus(atual);
            return r;
        }
        const Status para = statusDaLetra(tipo, destino);
        if (para.codigo == 0) {
            r.Mensagem = semStatus(destino);
            return r;
        }
        // Already there: success without writing anything, so a repeated request moves no stock
        // and adds no history.
        if (de.codigo == para.codigo) {
            r.Sucesso = true;
            return r;
        }
        QString exigeSup, campo, efeito;
        {
            db::Query q(con());
            // Permission is the presence of a row. A pair of statuses without one is refused
            // whatever the supervisor says, and if duplicates exist the lowest code counts.
            q.exec(QStringLiteral("SELECT FIRST 1 EXIGE_SUPERVISOR, CAMPO_OBRIGATORIO, EFEITO_ESTOQUE FROM OS_STATUS_TRANSICAO "
                                  "WHERE FK_OS_TIPO = :T AND FK_STATUS_DE = :DE AND FK_STATUS_PARA = :PARA ORDER BY CODIGO"),
                   {{"T", tipo}, {"DE", de.codigo}, {"PARA", para.codigo}});
            if (!q.next()) {
                r.Mensagem = QStringLiteral("Transicao de \"") + de.nome + QStringLiteral("\" para \"") + para.nome
                    + QStringLiteral("\" nao permitida para este Tipo de OS.");
                return r;
            }
            exigeSup = q.field(0).asString().trimmed().toUpper();
            campo = q.field(1).asString().trimmed().toUpper();
            efeito = q.field(2).asString().trimmed().toUpper();
        }
        // FaltouSupervisor sets this refusal apart from the others, so the caller can ask for
        // authorisation and call again with the flag set.
        if (exigeSup == QLatin1String("S") && !aSupervisorAutorizado) {
            r.FaltouSupervisor = true;
            r.Mensagem = QStringLiteral("A transicao para \"") + para.nome + QStringLiteral("\" exige autorizacao do supervisor.");
            return r;
        }
        // A column name cannot be passed as a query parameter, so it is placed in the SQL text. It
        // must first consist of the listed characters and then exist in Firebird's catalogue for
        // OS_MASTER. A configured name that fails either test is skipped and does not block the
        // transition.
        static const QRegularExpression nomeValido(QStringLiteral("^[A-Z0-9_]+$"));
        if (!campo.isEmpty() && nomeValido.match(campo).hasMatch()
            && inteiro(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'OS_MASTER' "
                                      "AND TRIM(RDB$FIELD_NAME) = :C"),
                       {{"C", campo}})
                > 0) {
            // The name passed both tests above: a column of OS_MASTER made of letters, digits and '_'.
            if (inteiro(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :OS AND %1 IS NOT NULL").arg(campo), {{"OS", aOS}}) == 0) {
                r.Mensagem = QStringLiteral("Preencha o campo ") + campo + QStringLiteral(" da OS antes da transicao para \"") + para.nome
                    + QStringLiteral("\".");
                return r;
            }
        }
        // Concluding requires the type's mandatory custom fields. NOT EXISTS also catches a field
        // that has no value row yet. One field is reported at a time, the first by ORDEM, under
        // its label or, when that is blank, its name.
        if (destino == QLatin1String("F")) {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT FIRST 1 C.NOME, C.ROTULO FROM OS_TIPO_CAMPO C WHERE C.FK_OS_TIPO = :T AND C.OBRIGATORIO = 'S' "
                                  "AND COALESCE(C.ATIVO, 'S') = 'S' AND NOT EXISTS(SELECT 1 FROM OS_CAMPO_VALOR V WHERE V.FK_OS = :OS "
                                  "AND V.FK_TIPO_OS_CAMPO = C.CODIGO AND TRIM(COALESCE(V.VALOR, '')) <> '') ORDER BY C.ORDEM, C.CODIGO"),
                   {{"T", tipo}, {"OS", aOS}});
            if (q.next()) {
                QString rotulo = q.field(1).asString().trimmed();
                if (rotulo.isEmpty())
                    rotulo = q.field(0).asString().trimmed();
                r.Mensagem = QStringLiteral("Preencha o campo \"") + rotulo + QStringLiteral("\" (aba Campos Extras da OS) antes de concluir!");
                return r;
            }
        }
        // Reopening or cancelling removes the unpaid commission after the move. A paid one would
        // remain with no concluded order behind it, so its payment has to be reversed first.
        if (atual == QLatin1String("F") && (destino == QLatin1String("C") || destino == QLatin1String("A")) && ComissaoPagaDaOS(aOS)) {
            r.Mensagem = QStringLiteral("Esta OS tem comissao de tecnico ja paga no Contas a Pagar. Estorne a baixa da comissao antes de "
                                        "cancelar/reabrir a OS.");
            return r;
        }
        // The move, all or nothing.
        try {
            // From here to the commit everything shares one transaction. A stock error undoes the
            // status as well, and no item can be out of stock for an order that did not move.
            con().shared().start();
            if (movimenta && (efeito == QLatin1String("B") || efeito == QLatin1String("E")))
                MovimentarEstoqueOS(aOS, efeito);
            // Invoicing also takes out whatever is still in stock. MovimentarEstoqueOS skips items
            // already marked, so an order concluded earlier with its stock out is not charged
            // twice. The test on efeito avoids a second call when the transition has just done the
            // same.
            if (movimenta && destino == QLatin1String("I") && efeito != QLatin1String("B"))
                MovimentarEstoqueOS(aOS, QStringLiteral("B"));
            exec(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = :L, FK_STATUS = :S WHERE CODIGO = :OS"),
                 {{"L", destino}, {"S", para.codigo}, {"OS", aOS}});
            // Leaving the quote stage is the approval: date, time and user are recorded, and the
            // start date is set again to today, because work begins now and not when the quote was
            // written.
            if (atual == QLatin1String("O") && destino == QLatin1String("A")) {
                exec(QStringLiteral("UPDATE OS_MASTER SET DATA_APROVACAO = CURRENT_DATE, HORA_APROVACAO = CURRENT_TIME, "
                                    "FK_USUARIO_APROVACAO = :U, DATA_INICIO = CURRENT_DATE WHERE CODIGO = :OS"),
                     {{"U", nuloSeZero(DadosOS().idUsuario)}, {"OS", aOS}});
                GravarEvento(aOS, QStringLiteral("APROVACAO"), QStringLiteral("Orcamento aprovado"));
            }
            // fkStatus is what the order held before the update, while de was derived from the
            // letter. A difference shows that the letter was changed without its status; the
            // update above has already realigned the two, and this line records it.
            if (fkStatus > 0 && fkStatus != de.codigo)
                GravarEvento(aOS, QStringLiteral("AJUSTE"), QStringLiteral("Status sincronizado com situacao alterada por fora (importacao legada)"));
            if (destino == QLatin1String("F")) {
                // The order's warranty is the longest among its items, counted from today. Items
                // with 30 and 90 days give 90 and an end date 90 days ahead; without any warranty
                // both columns become NULL.
                const int dias = inteiro(QStringLiteral("SELECT COALESCE(MAX(GARANTIA_DIAS), 0) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS"),
                                         {{"OS", aOS}});
                exec(QStringLiteral("UPDATE OS_MASTER SET GARANTIA_DIAS = :D, GARANTIA_FIM = :F WHERE CODIGO = :OS"),
                     {{"D", nuloSeZero(dias)}, {"F", dias > 0 ? QVariant(QDate::currentDate().addDays(dias)) : QVariant()}, {"OS", aOS}});
            } else if (destino == QLatin1String("A")) {
                // Reopening cancels the end date. GARANTIA_DIAS stays as it was until the next
                // conclusion computes both again.
                exec(QStringLiteral("UPDATE OS_MASTER SET GARANTIA_FIM = NULL WHERE CODIGO = :OS"), {{"OS", aOS}});
            }
            GravarEvento(aOS, QStringLiteral("STATUS"), QStringLiteral("Transicao de status"), de.nome, para.nome);
            con().commit();
            r.Sucesso = true;
        } catch (const std::exception &e) {
            desfazer();
            r.Mensagem = QStringLiteral("Falha na transicao de status: ") + textoErro(e);
            return r;
        }
    } catch (const std::exception &e) {
        r.Mensagem = QStringLiteral("Falha na transicao de status: ") + textoErro(e);
        return r;
    }
    // After the commit: the technicians' commission follows the order; the move stays whatever
    // happens to it, and a failure is told to the caller as a warning.
    if (destino == QLatin1String("F")) {
        // LancarComissaoOS starts and commits the shared transaction itself. Called inside the
        // move, it would commit a half-finished transition or, on failure, roll the move back.
        QString msg;
        if (!LancarComissaoOS(aOS, msg)) {
            r.AvisoComissao = msg;
            TLog::Erro(QStringLiteral("OS"), QStringLiteral("Comissao nao lancada apos a conclusao"), QStringLiteral("OS %1 | %2").arg(aOS).arg(msg));
        }
    } else if (atual == QLatin1String("F") && (destino == QLatin1String("C") || destino == QLatin1String("A"))) {
        // Just unpaid commission can be left at this point, because the check before the move
        // refused an order with a paid one.
        if (!EstornarComissaoAbertaOS(aOS)) {
            r.AvisoComissao = QStringLiteral("Falha ao estornar a comissao em aberto da OS %1.").arg(aOS);
            TLog::Erro(QStringLiteral("OS"), QStringLiteral("Comissao nao estornada apos a reabertura/cancelamento"), QStringLiteral("OS %1").arg(aOS));
        }
    }
    return r;
}

// =============================================================================================
// Stock

void TOSController::MovimentarEstoqueOS(int aOS, const QString &aEfeito)
{
    // Takes an order's goods out with "B"; any other effect puts them back. ESTOQUE_BAIXADO on
    // each item records where it stands, and the query picks just the items not yet in the wanted
    // state. An item of 3 units leaves once: a second "B" finds it marked "S" and does nothing.
    // The caller owns the transaction, so balances and marks are saved or undone together.
    const bool baixa = aEfeito.trimmed().toUpper() == QLatin1String("B");
    struct Item {
        int codigo, produto, grade;
        Decimal qtd;
    };
    // The list is read to its end before anything is updated, because the loop changes the very
    // column by which the query selects.
    std::vector<Item> itens;
    {
        db::Query q(con());
        // Items of type P and M that name a product; services are left out.
        q.exec(QStringLiteral("SELECT D.CODIGO, D.FK_PRODUTO, COALESCE(D.FK_GRADE, 0), COALESCE(D.QTD, 0) FROM OS_DETALHE D "
                              "WHERE D.FK_OS_MASTER = :OS AND D.TIPO IN ('P', 'M') AND D.FK_PRODUTO IS NOT NULL AND %1 "
                              "ORDER BY D.CODIGO")
                   .arg(baixa ? QStringLiteral("COALESCE(D.ESTOQUE_BAIXADO, 'N') <> 'S'") : QStringLiteral("D.ESTOQUE_BAIXADO = 'S'")),
               {{"OS", aOS}});
        while (q.next())
            itens.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), q.field(3).asDecimal()});
    }
    if (itens.empty())
        return;
    TDMEstoque estoque(DadosOS());
    const QString mov = baixa ? QStringLiteral("S") : QStringLiteral("E");
    for (const Item &i : itens) {
        // An item with no positive quantity, or whose product no longer exists, moves no balance
        // but is still marked below, so it does not turn up again as pending.
        if (i.qtd > Decimal()
            && inteiro(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO = :P"), {{"P", i.produto}}) > 0) {
            // The stock module skips services, moves a kit's components instead of the kit and
            // adds to an empty balance as to 0.
            estoque.AtualizaEstoque(i.produto, i.qtd, Decimal(), mov, QStringLiteral("R"), true);
            estoque.AtualizaComposicao(i.produto, i.qtd, Decimal(), mov, QStringLiteral("R"), true);
            // An item with a grid entry adjusts that entry's balance as well as the product's.
            if (i.grade > 0)
                estoque.AtualizaGrade(i.produto, i.grade, i.qtd, mov, Decimal(), true);
        }
        exec(QStringLiteral("UPDATE OS_DETALHE SET ESTOQUE_BAIXADO = :F WHERE CODIGO = :C"),
             {{"F", baixa ? QStringLiteral("S") : QStringLiteral("N")}, {"C", i.codigo}});
    }
}

// True means that the mark was read as "S". A failed read gives false, the same as an item that
// was not taken out or has no code yet.
bool TOSController::ItemComEstoqueBaixado(int aItem)
{
    if (aItem < 1)
        return false;
    try {
        return um(QStringLiteral("SELECT ESTOQUE_BAIXADO FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", aItem}}).toString().trimmed()
            == QLatin1String("S");
    } catch (...) {
        return false;
    }
}

namespace {

// existe tells a missing order from one whose total is zero, which the amount alone could not
// show.
struct OSLida {
    bool existe = false;
    QString letra;
    Decimal total;
};
OSLida lerOS(int aOS)
{
    OSLida o;
    db::Query q(con());
    q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(TOTAL_GERAL, 0) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
    if (q.next()) {
        o.existe = true;
        o.letra = letraDe(q.field(0).value());
        o.total = q.field(1).asDecimal();
    }
    return o;
}

// Money received plus instalments not cancelled. The total of the order must not fall below this
// when an item is removed or reduced.
Decimal pagoDaOS(int aOS)
{
    return (TOSController::TotalRecebidoOS(aOS) + TOSController::TotalParceladoOS(aOS)).rounded(2);
}

} // namespace

// Says whether an item may be deleted, without changing anything. An unsaved order or item, or an
// order that is gone, has nothing stored to protect and passes. Otherwise the status is judged
// first, then the item's stock, then the money; the first refusal supplies the message.
bool TOSController::PodeExcluirItemOS(int aOS, int aItem, QString &oMsg)
{
    oMsg.clear();
    if (aOS < 1 || aItem < 1)
        return true;
    const OSLida o = lerOS(aOS);
    if (!o.existe)
        return true;
    if (o.letra == QLatin1String("C")) {
        oMsg = QString::fromUtf8("Esta O.S está CANCELADA e não aceita mais alteração de itens.");
        return false;
    }
    if (o.letra == QLatin1String("I")) {
        oMsg = QString::fromUtf8("Esta O.S já está FATURADA: os itens originaram documento fiscal e não podem mais ser excluídos.");
        return false;
    }
    if (o.letra == QLatin1String("F")) {
        oMsg = QString::fromUtf8("Esta O.S já está CONCLUÍDA e o estoque das peças já foi baixado.") + nl() + nl()
            + QString::fromUtf8("Para excluir itens, reabra a O.S pelo botão F3 · Alterar da lista de O.S: a reabertura estorna o estoque.");
        return false;
    }
    // Covers orders still open or in quote: a single item may be marked as out there too, and
    // deleting its row would lose the record needed to put the goods back.
    if (ItemComEstoqueBaixado(aItem)) {
        oMsg = QString::fromUtf8("Item com estoque baixado: reabra a O.S antes de excluir o item.");
        return false;
    }
    const Decimal pago = pagoDaOS(aOS);
    const Decimal item = decimal(QStringLiteral("SELECT COALESCE(TOTAL, 0) FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", aItem}});
    // The total left without the item must still cover what was paid. With a total of 500, 300
    // paid and an item of 250, the remaining 250 is refused; an item of 200 leaves exactly 300 and
    // passes. With nothing paid this check does not apply.
    const Decimal novo = (o.total - item).rounded(2);
    if (pago > Decimal() && novo < pago - TOL) {
        oMsg = QString::fromUtf8("Esta O.S já tem R$ ") + FormatarValor(pago) + QString::fromUtf8(" recebido ou parcelado.") + nl() + nl()
            + QString::fromUtf8("Excluir este item deixaria o total da O.S em R$ ") + FormatarValor(novo)
            + QString::fromUtf8(", menor que o valor já recebido.") + nl() + QStringLiteral("Estorne o recebimento na aba Financeiro antes de ")
            + QStringLiteral("excluir o item.");
        return false;
    }
    return true;
}

// The counterpart for lowering an item's value. A concluded order is not refused by its status
// here, because a change of price moves no stock; the limit is the money already paid.
bool TOSController::PodeReduzirItemOS(int aOS, int aItem, const Decimal &aNovoTotalItem, QString &oMsg)
{
    oMsg.clear();
    if (aOS < 1 || aItem < 1)
        return true;
    const OSLida o = lerOS(aOS);
    if (!o.existe)
        return true;
    const Decimal atual = decimal(QStringLiteral("SELECT COALESCE(TOTAL, 0) FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", aItem}});
    // A value that is equal or higher at two decimals passes before the status is looked at, since
    // it cannot bring the total below the payments.
    if (!(aNovoTotalItem - atual).rounded(2).isNegative())
        return true;
    if (o.letra == QLatin1String("C")) {
        oMsg = QString::fromUtf8("Esta O.S está CANCELADA e não aceita mais alteração de itens.");
        return false;
    }
    if (o.letra == QLatin1String("I")) {
        oMsg = QString::fromUtf8("Esta O.S já está FATURADA: os itens originaram documento fiscal e o valor deles não pode mais ser reduzido.");
        return false;
    }
    const Decimal pago = pagoDaOS(aOS);
    // Swaps the old item value for the new one in the total. For a total of 500 and an item going
    // from 200 to 120 the result is 420: allowed with 400 paid, refused with 450.
    const Decimal novo = (o.total - atual + aNovoTotalItem).rounded(2);
    if (pago > Decimal() && novo < pago - TOL) {
        oMsg = QString::fromUtf8("Esta O.S já tem R$ ") + FormatarValor(pago) + QString::fromUtf8(" recebido ou parcelado.") + nl() + nl()
            + QString::fromUtf8("Reduzir este item deixaria o total da O.S em R$ ") + FormatarValor(novo)
            + QString::fromUtf8(", menor que o valor já recebido.") + nl() + QStringLiteral("Estorne o recebimento na aba Financeiro antes de ")
            + QStringLiteral("reduzir o item.");
        return false;
    }
    return true;
}

// =============================================================================================
// Money

Decimal TOSController::TotalRecebidoOS(int aOS)
{
    // Reversed payments carry 'E' and drop out of the sum; a NULL status counts as active.
    return decimal(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM OS_PAGAMENTO WHERE FK_OS = :OS AND COALESCE(SITUACAO, 'A') = 'A'"),
                   {{"OS", aOS}});
}

Decimal TOSController::TotalParceladoOS(int aOS)
{
    // An instalment counts with its full value whether or not the customer has paid it. Only those
    // with status 'C' are left out.
    return decimal(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM CRECEBER WHERE FK_OS = :OS AND COALESCE(SITUACAO, 'A') <> 'C'"),
                   {{"OS", aOS}});
}

Decimal TOSController::SaldoPendenteOS(int aOS)
{
    // What is neither received nor covered by instalments: 1000 less 300 received less 400 in
    // instalments leaves 300. Once the rest has been split, the balance is 0 and cannot be split
    // again. An overpaid order gives 0, not a negative amount.
    const Decimal total = decimal(QStringLiteral("SELECT COALESCE(TOTAL_GERAL, 0) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
    const Decimal s = (total - TotalRecebidoOS(aOS) - TotalParceladoOS(aOS)).rounded(2);
    return s.isNegative() ? Decimal(0, 2) : s;
}

namespace {

struct Empresa {
    int plano = 0, caixaGeral = 0, fpgDinheiro = 0;
};
// Reads the company's accounting defaults for the cash entries. Without a company row the codes
// stay 0, and caixa writes the plan and the account as NULL.
Empresa empresa()
{
    Empresa e;
    db::Query q(con());
    q.exec(QStringLiteral("SELECT ID_PLANO_VENDA, ID_CAIXA_GERAL, COD_FPG_DINHEIRO FROM EMPRESA WHERE CODIGO = :E"),
           {{"E", DadosOS().idEmpresa}});
    if (q.next()) {
        e.plano = int(q.field(0).asInt());
        e.caixaGeral = int(q.field(1).asInt());
        e.fpgDinheiro = int(q.field(2).asInt());
    }
    return e;
}

// Gives " - " and the name of the payment method, or nothing when it has no name, so that a
// history text does not end in a loose dash.
QString sufixoForma(int forma)
{
    const QString d = um(QStringLiteral("SELECT DESCRICAO FROM FORMA_PAGAMENTO WHERE CODIGO = :F"), {{"F", forma}}).toString().trimmed();
    return d.isEmpty() ? QString() : QStringLiteral(" - ") + d;
}

// Writes one cash book row in the current transaction and returns its code. Callers fill either
// the entry or the exit and pass zero for the other. ReceberOS keeps the code in the payment, and
// through it a later reversal finds ID_SUBCAIXA, the batch into which the money went. Batch 0 is
// stored as NULL.
int caixa(int aOS, const Decimal &entrada, const Decimal &saida, const QString &historico, int fpg, int lote, const Empresa &e)
{
    TDados &d = DadosOS();
    const int cod = codigo(QStringLiteral("CAIXA"), QStringLiteral("GEN_CAIXA"));
    exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, EMPRESA, DOC, HISTORICO, ENTRADA, SAIDA, HORA_EMISSAO, ID_USUARIO, FKPLANO, "
                        "FKCONTA, FPG, FK_OS, TRANSFERENCIA, TIPO_MOVIMENTO, ID_SUBCAIXA) VALUES (:C, CURRENT_DATE, :E, :DOC, :H, :EN, :SA, "
                        "CURRENT_TIME, :U, :PL, :CT, :FPG, :OS, 0, 'OS', :LOTE)"),
         {{"C", cod}, {"E", d.idEmpresa}, {"DOC", QString::number(aOS)}, {"H", cortar(historico, 50)}, {"EN", dv(entrada)}, {"SA", dv(saida)},
          {"U", d.idUsuario}, {"PL", nuloSeZero(e.plano)}, {"CT", nuloSeZero(e.caixaGeral)}, {"FPG", fpg}, {"OS", aOS},
          {"LOTE", nuloSeZero(lote)}});
    return cod;
}

// Writes the same money to the operator's shift, next to the cash book row from caixa. Callers
// must have an open batch. TROCA and TROCO are added for receipts alone; the column list and the
// value list each get their own insertion and have to stay in step.
void movimentoTurno(int aOS, int contaCaixa, int lote, const Decimal &entrada, const Decimal &saida, const QString &historico, bool recebimento)
{
    TDados &d = DadosOS();
    const int cod = codigo(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("GEN_CONTAS_MOVIMENTO"));
    exec(QStringLiteral("INSERT INTO CONTAS_MOVIMENTO (CODIGO, ID_CONTA_CAIXA, ID_USUARIO, HISTORICO, DATA, HORA, ENTRADA, SAIDA, FKVENDA, "
                        "LOTE, FK_OS%1) VALUES (:C, :CT, :U, :H, CURRENT_DATE, CURRENT_TIME, :EN, :SA, 0, :LOTE, :OS%2)")
             .arg(recebimento ? QStringLiteral(", TROCA, TROCO") : QString(), recebimento ? QStringLiteral(", 0, 0") : QString()),
         {{"C", cod}, {"CT", contaCaixa}, {"U", d.idUsuario}, {"H", cortar(historico, 50)}, {"EN", dv(entrada)}, {"SA", dv(saida)},
          {"LOTE", lote}, {"OS", aOS}});
}

// Conflicts worth repeating with unchanged data. Unique violations are not among them, unlike in
// ProximoNumeroOS.
bool conflito(const std::exception &e)
{
    auto *x = dynamic_cast<const db::Error *>(&e);
    return x && (x->kind() == db::ErrorKind::UpdateConflict || x->kind() == db::ErrorKind::LockConflict);
}

// Holds the order's row until the commit: two stations paying the same order take turns, and
// the second sees the first's payment when it checks the balance again.
void travarOS(int aOS) { exec(QStringLiteral("UPDATE OS_MASTER SET CODIGO = CODIGO WHERE CODIGO = :OS"), {{"OS", aOS}}); }

} // namespace

// Records a payment as a cash book row, a shift movement, an OS_PAGAMENTO row and, when credit is
// used, a debit of the customer's credit, all in one transaction. The checks come first so that an
// ordinary refusal never locks the order. What other stations can change is checked again under
// the lock. Refusals and errors return false with oMsg.
bool TOSController::ReceberOS(int aOS, const Decimal &aValor, int aFormaPagamento, const QString &aObs, int aClienteCredito, QString &oMsg)
{
    oMsg.clear();
    TDados &d = DadosOS();
    const Decimal valor = aValor.rounded(2);
    QString tipo;
    try {
        // Tests the rounded amount: 0.004 becomes 0.00 and is refused rather than recorded as an
        // empty payment.
        if (!(valor > Decimal())) {
            oMsg = QStringLiteral("Informe um valor maior que zero.");
            return false;
        }
        // Used twice, before the transaction for a quick answer and again under the lock for the
        // one that counts. It fills oMsg itself.
        const auto saldoExcedido = [&]() {
            const Decimal saldo = SaldoPendenteOS(aOS);
            if (aValor > saldo + TOL) {
                oMsg = QStringLiteral("Valor maior que o saldo pendente da OS (") + FormatarValor(saldo) + QStringLiteral(").");
                return true;
            }
            return false;
        };
        if (saldoExcedido())
            return false;
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_EMPRESA, 0) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
            if (!q.next()) {
                oMsg = QStringLiteral("OS nao encontrada.");
                return false;
            }
            const QString letra = letraDe(q.field(0).value());
            if (letra == QLatin1String("C")) {
                oMsg = QStringLiteral("OS cancelada nao recebe pagamentos.");
                return false;
            }
            if (letra == QLatin1String("O")) {
                oMsg = QStringLiteral("Orcamento nao recebe pagamentos. Aprove o orcamento primeiro (F3 na tela da OS).");
                return false;
            }
            if (int(q.field(1).asInt()) != d.idEmpresa) {
                oMsg = QStringLiteral("A OS pertence a outra empresa.");
                return false;
            }
            // Money taken while the order is still open is a deposit, "S"; after that it is a
            // receipt, "R". The letter is stored with the payment and chooses the wording in the
            // cash book and in the history.
            tipo = letra == QLatin1String("A") ? QStringLiteral("S") : QStringLiteral("R");
        }
        const QString caixaFechado =
            QStringLiteral("Caixa do operador FECHADO. Abra o caixa para receber - o valor precisa entrar na gaveta do lote.");
        if (loteDoOperador() < 1) {
            oMsg = caixaFechado;
            return false;
        }
        // A code above 0 means that the payment uses this customer's credit, so the amount must
        // fit what is left of it.
        if (aClienteCredito > 0 && aValor > devolucao::TDevolucaoController::SaldoCreditoCliente(d, aClienteCredito) + TOL) {
            oMsg = QStringLiteral("Saldo de credito do cliente insuficiente.");
            return false;
        }
        const QString sufixo = sufixoForma(aFormaPagamento);
        const Empresa e = empresa();
        db::ConflictRetry ritmo;
        // A conflict with another station rolls the attempt back and starts again for as long as
        // ritmo allows. Since the rollback removes all rows of the failed attempt, a repeat cannot
        // record the money twice. Other errors leave the loop.
        for (;;) {
            try {
                con().shared().start();
                travarOS(aOS);
                // Read again under the lock: what another station paid meanwhile counts.
                if (saldoExcedido()) {
                    desfazer();
                    return false;
                }
                // The shift may have been closed since the first check, and the rows below need
                // the batch that is open now.
                const int lote = loteDoOperador();
                if (lote < 1) {
                    desfazer();
                    oMsg = caixaFechado;
                    return false;
                }
                const QString num = QString::number(aOS);
                // The cash book row is written first because the payment stores its code; without
                // that link a reversal could not find the batch of origin.
                const int cx = caixa(aOS, valor, Decimal(0, 2),
                                     (tipo == QLatin1String("S") ? QStringLiteral("SINAL OS No.") : QStringLiteral("RECEBIMENTO OS No.")) + num + sufixo,
                                     aFormaPagamento, lote, e);
                movimentoTurno(aOS, d.idCaixa, lote, valor, Decimal(0, 2), QStringLiteral("RECEBIMENTO OS No.") + num + sufixo, true);
                const int pg = codigo(QStringLiteral("OS_PAGAMENTO"), QStringLiteral("GEN_OS_PAGAMENTO_ID"));
                exec(QStringLiteral("INSERT INTO OS_PAGAMENTO (CODIGO, FK_OS, DATA, HORA, TIPO, FK_FORMA, VALOR, FK_USUARIO, FK_CAIXA, "
                                    "OBSERVACAO, SITUACAO) VALUES (:C, :OS, CURRENT_DATE, CURRENT_TIME, :T, :F, :V, :U, :CX, :OBS, 'A')"),
                     {{"C", pg}, {"OS", aOS}, {"T", tipo}, {"F", aFormaPagamento}, {"V", dv(valor)}, {"U", d.idUsuario}, {"CX", cx},
                      {"OBS", cortar(aObs, 100)}});
                if (aClienteCredito > 0) {
                    // The debit carries the payment's code. Reversing the payment deletes this row
                    // by that code, and the customer has the credit back.
                    const int cc = codigo(QStringLiteral("CLIENTE_CREDITO"), QStringLiteral("GEN_CLIENTE_CREDITO_ID"));
                    exec(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, DATA, HORA, TIPO, VALOR, FK_USUARIO, "
                                        "HISTORICO, FK_OS_PAGAMENTO) VALUES (:C, :CLI, :E, CURRENT_DATE, CURRENT_TIME, 'U', :V, :U, :H, :PG)"),
                         {{"C", cc}, {"CLI", aClienteCredito}, {"E", d.idEmpresa}, {"V", dv(valor)}, {"U", d.idUsuario},
                          {"H", cortar(QStringLiteral("CREDITO UTILIZADO NA OS No.") + num, 50)}, {"PG", pg}});
                }
                con().commit();
                break;
            } catch (const std::exception &ex) {
                desfazer();
                auto *x = dynamic_cast<const db::Error *>(&ex);
                if (x && conflito(ex) && ritmo.again(*x))
                    continue;
                throw;
            }
        }
    } catch (const std::exception &ex) {
        // Covers errors raised before the loop too. After an error from inside it, this second
        // rollback finds the work already undone.
        desfazer();
        oMsg = QStringLiteral("Falha ao registrar o recebimento: ") + textoErro(ex);
        return false;
    }
    // The payment is final by now. The event goes into a new transaction, hence the commit that
    // follows it.
    GravarEvento(aOS, QStringLiteral("FINANCEIRO"),
                 (tipo == QLatin1String("S") ? QStringLiteral("Sinal recebido: R$ ") : QStringLiteral("Recebimento: R$ ")) + FormatarValor(valor));
    con().commit();
    return true;
}

// Turns the whole pending balance into instalments in accounts receivable, in one transaction.
// Like ReceberOS it checks first, then locks the order and reads the balance again, so a payment
// made meanwhile on another station is not charged once more.
bool TOSController::GerarParcelasOS(int aOS, int aParcelas, const QDate &aPrimeiroVenc, int aIntervaloDias, QString &oMsg)
{
    oMsg.clear();
    TDados &d = DadosOS();
    Decimal saldo;
    try {
        if (aParcelas < 1) {
            oMsg = QStringLiteral("Informe pelo menos 1 parcela.");
            return false;
        }
        const QString semSaldo = QStringLiteral("A OS nao tem saldo pendente para parcelar.");
        saldo = SaldoPendenteOS(aOS);
        if (!(saldo > Decimal())) {
            oMsg = semSaldo;
            return false;
        }
        int cliente = 0, empresaOS = 0, vendedor = 0;
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_CLIENTE, 0), FK_EMPRESA, COALESCE(FK_ATENDENDE, 0) FROM OS_MASTER WHERE CODIGO = :OS"),
                   {{"OS", aOS}});
            if (!q.next()) {
                oMsg = QStringLiteral("OS nao encontrada.");
                return false;
            }
            const QString letra = letraDe(q.field(0).value());
            if (letra == QLatin1String("C")) {
                oMsg = QStringLiteral("OS cancelada nao gera parcelas.");
                return false;
            }
            if (letra == QLatin1String("O")) {
                oMsg = QStringLiteral("Orcamento nao gera parcelas. Aprove o orcamento primeiro.");
                return false;
            }
            cliente = int(q.field(1).asInt());
            empresaOS = int(q.field(2).asInt());
            vendedor = int(q.field(3).asInt());
        }
        // The default customer of the sales settings stands for an unidentified buyer. Instalments
        // need a person who owes them, so that customer is refused just like an empty one.
        const int padrao = inteiro(QStringLiteral("SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{"E", d.idEmpresa}});
        if (cliente <= 0 || (padrao > 0 && cliente == padrao)) {
            oMsg = QStringLiteral("Parcelamento exige cliente identificado na OS.");
            return false;
        }
        db::ConflictRetry ritmo;
        for (;;) {
            try {
                con().shared().start();
                travarOS(aOS);
                saldo = SaldoPendenteOS(aOS);
                if (!(saldo > Decimal())) {
                    desfazer();
                    oMsg = semSaldo;
                    return false;
                }
                // Equal shares at two decimals, with the last instalment taking the remainder:
                // 100.00 in 3 gives 33.33, 33.33 and 33.34. The sum thus equals the balance to the
                // cent.
                const Decimal parcela = saldo.divided(Decimal::fromInt(aParcelas), 2);
                Decimal soma;
                const QString num = QString::number(aOS);
                for (int i = 1; i <= aParcelas; ++i) {
                    const Decimal v = i < aParcelas ? parcela : (saldo - soma).rounded(2);
                    soma += v;
                    const int cod = codigo(QStringLiteral("CRECEBER"), QStringLiteral("GEN_CRECEBER"));
                    // For order 1234 the documents are OS1234/01, OS1234/02 and so on. The first
                    // falls due on the given date and each later one a further interval on: from
                    // 10 January with 30 days, the second is due on 9 February. VL_RESTANTE starts
                    // equal to the value because nothing has been received. A missing company
                    // falls back to the current one and a missing seller to 1.
                    exec(QStringLiteral("INSERT INTO CRECEBER (CODIGO, DATA, FKCLIENTE, DOC, VALOR, DTVENCIMENTO, HISTORICO, VRECEBIDO, "
                                        "VL_RESTANTE, DESCONTO, JUROS, CARTAO, FPG_VENDA, REMESSA, REMESSA_REENVIAR, SITUACAO, FKEMPRESA, "
                                        "ID_VENDEDOR, FK_USUARIO, FK_OS) VALUES (:C, CURRENT_DATE, :CLI, :DOC, :V, :VENC, :H, 0, :V, 0, 0, "
                                        "'F', 5, 'N', 'S', 'A', :E, :VEND, :U, :OS)"),
                         {{"C", cod}, {"CLI", cliente}, {"DOC", QStringLiteral("OS%1/%2").arg(num).arg(i, 2, 10, QLatin1Char('0'))},
                          {"V", dv(v)}, {"VENC", aPrimeiroVenc.addDays(qint64(i - 1) * aIntervaloDias)},
                          {"H", cortar(QStringLiteral("REF. OS No.") + num, 50)}, {"E", empresaOS > 0 ? empresaOS : d.idEmpresa},
                          {"VEND", vendedor > 0 ? vendedor : 1}, {"U", d.idUsuario}, {"OS", aOS}});
                }
                con().commit();
                break;
            } catch (const std::exception &ex) {
                desfazer();
                auto *x = dynamic_cast<const db::Error *>(&ex);
                if (x && conflito(ex) && ritmo.again(*x))
                    continue;
                throw;
            }
        }
    } catch (const std::exception &ex) {
        desfazer();
        oMsg = QStringLiteral("Falha ao gerar as parcelas: ") + textoErro(ex);
        return false;
    }
    // saldo still holds the amount read under the lock, so the history shows what was really
    // split.
    GravarEvento(aOS, QStringLiteral("FINANCEIRO"),
                 QString::number(aParcelas) + QStringLiteral(" parcela(s) gerada(s) no contas a receber: R$ ") + FormatarValor(saldo));
    con().commit();
    return true;
}

// Chooses the shift that bears a reversal. Money returns to the batch it entered if a cash row
// with that batch is still open; otherwise it leaves the operator's open batch. With money
// received in batch 7 and the operator now in batch 9, the result is 7 while that one is open and
// 9 afterwards. Two zeros mean that no shift is open, and callers then write the cash book row
// alone.
void TOSController::LoteDestinoEstorno(int aLoteOrigem, int &oLote, int &oContaCaixa)
{
    TDados &d = DadosOS();
    oLote = loteDoOperador();
    oContaCaixa = oLote > 0 ? d.idCaixa : 0;
    if (aLoteOrigem <= 0)
        return;
    try {
        const int conta = inteiro(QStringLiteral("SELECT FIRST 1 CODIGO FROM CONTAS WHERE LOTE = :L AND SITUACAO = 'A' ORDER BY CODIGO"),
                                  {{"L", aLoteOrigem}});
        if (conta > 0) {
            oLote = aLoteOrigem;
            oContaCaixa = conta;
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("Nao consegui conferir o lote de origem do estorno"),
                   QStringLiteral("lote %1 | %2").arg(aLoteOrigem).arg(textoErro(e)));
    }
}

// Reverses all active payments of an order and deletes its untouched instalments, for instance
// ahead of a cancellation. An instalment with money received blocks the whole operation, because
// that receipt belongs to accounts receivable and has to be reversed there.
bool TOSController::EstornarRecebimentosOS(int aOS, QString &oMsg)
{
    oMsg.clear();
    Decimal total;
    try {
        if (inteiro(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_OS = :OS AND COALESCE(VRECEBIDO, 0) > 0"), {{"OS", aOS}}) > 0) {
            oMsg = QStringLiteral("Ha parcela(s) desta OS ja recebida(s) no contas a receber. Estorne a baixa antes de cancelar a OS.");
            return false;
        }
        // Read before the payments are marked as reversed; afterwards the sum would be zero and
        // the history would show nothing.
        total = TotalRecebidoOS(aOS);
        const Empresa e = empresa();
        con().shared().start();
        struct Grupo {
            int forma, loteOrigem;
            QString descricao;
            Decimal soma;
        };
        std::vector<Grupo> grupos;
        {
            db::Query q(con());
            // Groups by payment method and batch of origin, so each pair gets one exit. Two cash
            // payments of 50 and 30 from the same batch give one exit of 80; a third from another
            // batch gets its own, as it may return to a different shift.
            q.exec(QStringLiteral("SELECT COALESCE(P.FK_FORMA, 0), TRIM(COALESCE(F.DESCRICAO, '')), COALESCE(C.ID_SUBCAIXA, 0), SUM(P.VALOR) "
                                  "FROM OS_PAGAMENTO P LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.FK_FORMA "
                                  "LEFT JOIN CAIXA C ON C.CODIGO = P.FK_CAIXA WHERE P.FK_OS = :OS AND COALESCE(P.SITUACAO, 'A') = 'A' "
                                  "GROUP BY 1, 2, 3 ORDER BY 1, 3"),
                   {{"OS", aOS}});
            while (q.next())
                grupos.push_back({int(q.field(0).asInt()), int(q.field(2).asInt()), q.field(1).asString(), q.field(3).asDecimal()});
        }
        const QString num = QString::number(aOS);
        for (const Grupo &g : grupos) {
            int lote = 0, conta = 0;
            LoteDestinoEstorno(g.loteOrigem, lote, conta);
            const QString hist = QStringLiteral("ESTORNO RECEB. OS No.") + num + (g.descricao.isEmpty() ? QString() : QStringLiteral(" - ") + g.descricao);
            // A payment stored without a method is reversed in the company's cash method.
            caixa(aOS, Decimal(0, 2), g.soma, hist, g.forma > 0 ? g.forma : e.fpgDinheiro, lote, e);
            if (lote > 0)
                movimentoTurno(aOS, conta, lote, Decimal(0, 2), g.soma, hist, false);
            TLog::Info(QStringLiteral("OS"), QStringLiteral("Estorno de recebimento lancado"),
                       QStringLiteral("OS %1 | forma %2 | R$ %3 | lote de origem %4 | lote de destino %5")
                           .arg(num).arg(g.forma).arg(g.soma.rounded(2).toString(2)).arg(g.loteOrigem).arg(lote));
        }
        // Has to come before the update below: the subquery finds the payments by their active
        // status, and once they are marked 'E' the credit used would not be given back.
        exec(QStringLiteral("DELETE FROM CLIENTE_CREDITO WHERE TIPO = 'U' AND FK_OS_PAGAMENTO IN "
                            "(SELECT CODIGO FROM OS_PAGAMENTO WHERE FK_OS = :OS AND COALESCE(SITUACAO, 'A') = 'A')"),
             {{"OS", aOS}});
        exec(QStringLiteral("UPDATE OS_PAGAMENTO SET SITUACAO = 'E' WHERE FK_OS = :OS AND COALESCE(SITUACAO, 'A') = 'A'"), {{"OS", aOS}});
        // Instalments with a receipt do not match, so accounts receivable keeps whatever has money
        // against it.
        exec(QStringLiteral("DELETE FROM CRECEBER WHERE FK_OS = :OS AND COALESCE(VRECEBIDO, 0) = 0"), {{"OS", aOS}});
        con().commit();
    } catch (const std::exception &ex) {
        desfazer();
        oMsg = QStringLiteral("Falha no estorno: ") + textoErro(ex);
        return false;
    }
    GravarEvento(aOS, QStringLiteral("FINANCEIRO"),
                 QStringLiteral("Recebimentos estornados (R$ ") + FormatarValor(total) + QStringLiteral(") e parcelas em aberto excluidas"));
    con().commit();
    return true;
}

// Reverses a single payment and leaves the other payments and the instalments alone. The cash book
// and the shift receive an exit of the same amount; the original entries stay, so both movements
// remain visible.
bool TOSController::EstornarPagamentoOS(int aPagamento, QString &oMsg)
{
    oMsg.clear();
    int os = 0;
    Decimal valor;
    try {
        int forma = 0, loteOrigem = 0;
        QString situacao;
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT P.FK_OS, COALESCE(P.FK_FORMA, 0), P.VALOR, P.SITUACAO, COALESCE(C.ID_SUBCAIXA, 0) FROM OS_PAGAMENTO P "
                                  "LEFT JOIN CAIXA C ON C.CODIGO = P.FK_CAIXA WHERE P.CODIGO = :P"),
                   {{"P", aPagamento}});
            if (!q.next()) {
                oMsg = QStringLiteral("Pagamento nao encontrado.");
                return false;
            }
            os = int(q.field(0).asInt());
            forma = int(q.field(1).asInt());
            valor = q.field(2).asDecimal();
            situacao = letraDe(q.field(3).value());
            loteOrigem = int(q.field(4).asInt());
        }
        // The quick check, made outside the transaction. The conditional update further down
        // decides if two stations reach this point together.
        if (situacao != QLatin1String("A")) {
            oMsg = QStringLiteral("Este pagamento ja esta estornado.");
            return false;
        }
        const Empresa e = empresa();
        const QString hist = QStringLiteral("ESTORNO PAGTO OS No.") + QString::number(os) + sufixoForma(forma);
        con().shared().start();
        int lote = 0, conta = 0;
        LoteDestinoEstorno(loteOrigem, lote, conta);
        caixa(os, Decimal(0, 2), valor, hist, forma > 0 ? forma : e.fpgDinheiro, lote, e);
        if (lote > 0)
            movimentoTurno(os, conta, lote, Decimal(0, 2), valor, hist, false);
        TLog::Info(QStringLiteral("OS"), QStringLiteral("Estorno de pagamento lancado"),
                   QStringLiteral("OS %1 | R$ %2 | lote de origem %3 | lote de destino %4").arg(os).arg(valor.rounded(2).toString(2)).arg(loteOrigem).arg(lote));
        exec(QStringLiteral("DELETE FROM CLIENTE_CREDITO WHERE TIPO = 'U' AND FK_OS_PAGAMENTO = :P"), {{"P", aPagamento}});
        // Only from active: a second station reversing the same payment changes nothing.
        if (exec(QStringLiteral("UPDATE OS_PAGAMENTO SET SITUACAO = 'E' WHERE CODIGO = :P AND COALESCE(SITUACAO, 'A') = 'A'"), {{"P", aPagamento}}) != 1) {
            // The exits and the credit deletion above belong to the same transaction, so this
            // rollback removes them too and the money leaves the till once.
            desfazer();
            oMsg = QStringLiteral("Este pagamento ja esta estornado.");
            return false;
        }
        con().commit();
    } catch (const std::exception &ex) {
        desfazer();
        oMsg = QStringLiteral("Falha no estorno: ") + textoErro(ex);
        return false;
    }
    GravarEvento(os, QStringLiteral("FINANCEIRO"), QStringLiteral("Pagamento estornado: R$ ") + FormatarValor(valor));
    con().commit();
    return true;
}

// =============================================================================================
// Commission and agenda

bool TOSController::ComissaoPagaDaOS(int aOS)
{
    // Commission rows are recognised by the prefix OSCOM that LancarComissaoOS writes in DOC. One
    // row with any amount paid is enough; a failed read gives false.
    try {
        return inteiro(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_OS = :OS AND DOC STARTING WITH 'OSCOM' AND COALESCE(VLPAGO, 0) > 0"),
                       {{"OS", aOS}})
            > 0;
    } catch (...) {
        return false;
    }
}

// Creates the technicians' commission as accounts payable. Unpaid rows of the order are deleted
// and computed afresh, so a second call replaces them instead of adding to them. It manages the
// shared transaction itself and must not be called within another one. True also covers the case
// in which there was nothing to pay.
bool TOSController::LancarComissaoOS(int aOS, QString &oMsg)
{
    oMsg.clear();
    TDados &d = DadosOS();
    Decimal totalLancado;
    try {
        int empresaOS = 0;
        Decimal subtotal, total;
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT SITUACAO, FK_EMPRESA, COALESCE(SUBTOTAL_SERVICOS, 0), COALESCE(TOTAL_SERVICOS, 0) FROM OS_MASTER "
                                  "WHERE CODIGO = :OS"),
                   {{"OS", aOS}});
            if (!q.next()) {
                oMsg = QStringLiteral("OS nao encontrada.");
                return false;
            }
            const QString letra = letraDe(q.field(0).value());
            if (letra == QLatin1String("O") || letra == QLatin1String("C")) {
                oMsg = QStringLiteral("Comissao so e lancada para OS concluida.");
                return false;
            }
            empresaOS = int(q.field(1).asInt());
            subtotal = q.field(2).asDecimal();
            total = q.field(3).asDecimal();
        }
        con().shared().start();
        exec(QStringLiteral("DELETE FROM CPAGAR WHERE FK_OS = :OS AND DOC STARTING WITH 'OSCOM' AND COALESCE(VLPAGO, 0) = 0"), {{"OS", aOS}});
        struct Tec {
            int codigo;
            QString nome;
            Decimal taxa, base;
        };
        std::vector<Tec> tecs;
        {
            db::Query q(con());
            // The base is what each technician's service items add up to, using quantity times
            // price for an item without a total. Goods earn no commission.
            q.exec(QStringLiteral("SELECT P.CODIGO, TRIM(COALESCE(P.FANTASIA, '')), COALESCE(P.COMISSAO_PADRAO, 0), "
                                  "SUM(COALESCE(D.TOTAL, COALESCE(D.QTD, 0) * COALESCE(D.PRECO, 0))) FROM OS_DETALHE D "
                                  "JOIN PESSOA P ON P.CODIGO = D.FK_FUNCIONARIO WHERE D.FK_OS_MASTER = :OS AND D.TIPO = 'S' "
                                  "AND D.FK_FUNCIONARIO > 0 GROUP BY 1, 2, 3 ORDER BY 1"),
                   {{"OS", aOS}});
            while (q.next())
                tecs.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asDecimal(), q.field(3).asDecimal()});
        }
        const QString num = QString::number(aOS);
        // The order's service total may be lower than the sum of its items, and that difference is
        // shared in proportion. A base of 200 in services of 400 reduced to 360, at a rate of 10,
        // gives 200 x 360 x 10 / (400 x 100) = 18.00. Without a subtotal the rate applies to the
        // base directly. Dividing at the end keeps the rounding to one step.
        for (const Tec &t : tecs) {
            if (!(t.base > Decimal()))
                continue;
            // A technician whose commission of this order is already paid gets no second row.
            if (inteiro(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_OS = :OS AND DOC STARTING WITH 'OSCOM' AND FKFORNECE = :T "
                                       "AND COALESCE(VLPAGO, 0) > 0"),
                        {{"OS", aOS}, {"T", t.codigo}})
                > 0)
                continue;
            // base x (total / subtotal) x rate / 100, rounded once.
            Decimal bruto = subtotal > Decimal() ? (t.base * total * t.taxa).divided(subtotal * Decimal::fromInt(100), 2)
                                                 : (t.base * t.taxa).divided(Decimal::fromInt(100), 2);
            // No rate, or an amount that rounds to zero, creates no payable.
            if (!(t.taxa > Decimal()) || !(bruto > Decimal()))
                continue;
            const int cod = codigo(QStringLiteral("CPAGAR"), QStringLiteral("GEN_CPAGAR_ID"));
            exec(QStringLiteral("INSERT INTO CPAGAR (CODIGO, DATA, FKFORNECE, DOC, VALOR, DTVENCIMENTO, HISTORICO, VLPAGO, VL_RESTANTE, SITUACAO, "
                                "FKEMPRESA, FK_USUARIO, FK_OS) VALUES (:C, CURRENT_DATE, :T, :DOC, :V, CURRENT_DATE, :H, 0, :V, 'A', :E, :U, :OS)"),
                 {{"C", cod}, {"T", t.codigo}, {"DOC", QStringLiteral("OSCOM") + num}, {"V", dv(bruto)},
                  {"H", cortar(QStringLiteral("COMISSAO OS No.") + num + QStringLiteral(" - ") + t.nome.trimmed(), 50)},
                  {"E", nuloSeZero(empresaOS)}, {"U", d.idUsuario}, {"OS", aOS}});
            totalLancado += bruto;
        }
        con().commit();
    } catch (const std::exception &ex) {
        desfazer();
        oMsg = QStringLiteral("Falha ao lancar comissao da OS ") + QString::number(aOS) + QStringLiteral(": ") + textoErro(ex);
        return false;
    }
    // Without new commission the history gets no line. The commit saves the event, which comes
    // after the main transaction.
    if (totalLancado > Decimal()) {
        GravarEvento(aOS, QStringLiteral("FINANCEIRO"), QStringLiteral("Comissao de tecnicos lancada: R$ ") + FormatarValor(totalLancado));
        con().commit();
    }
    return true;
}

// Deletes the order's unpaid commission and keeps rows that carry a payment. Finding none is a
// success as well; false means that the database refused, and MudarStatusPorEspelho then turns it
// into a warning.
bool TOSController::EstornarComissaoAbertaOS(int aOS)
{
    try {
        con().shared().start();
        exec(QStringLiteral("DELETE FROM CPAGAR WHERE FK_OS = :OS AND DOC STARTING WITH 'OSCOM' AND COALESCE(VLPAGO, 0) = 0"), {{"OS", aOS}});
        con().commit();
        return true;
    } catch (...) {
        desfazer();
        return false;
    }
}

// True means that the technician already has another order less than an hour away on the same day.
// Against 10:00, an order at 10:59 clashes and one at 11:00 does not. The order itself is left
// out, as are cancelled, concluded and invoiced ones. Without technician, date or time there is
// nothing to compare. A database error counts as no conflict, so it does not block the agenda.
bool TOSController::ConflitoAgenda(int aOS, int aTecnico, const QDate &aData, const QTime &aHora, QString &oMsg)
{
    oMsg.clear();
    if (aTecnico <= 0 || !aData.isValid() || !aHora.isValid())
        return false;
    try {
        db::Query q(con());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, TRIM(COALESCE(NOME, '')) FROM OS_MASTER WHERE CODIGO <> :OS AND FK_TECNICO_AGENDA = :T "
                              "AND DATA_AGENDADA = :D AND HORA_AGENDADA IS NOT NULL AND COALESCE(TRIM(SITUACAO), 'A') NOT IN ('C', 'F', 'I') "
                              "AND ABS(DATEDIFF(MINUTE FROM HORA_AGENDADA TO CAST(:H AS TIME))) < 60 ORDER BY HORA_AGENDADA"),
               {{"OS", aOS}, {"T", aTecnico}, {"D", aData}, {"H", aHora}});
        if (!q.next())
            return false;
        oMsg = QStringLiteral("Este tecnico ja tem a OS ") + QString::number(q.field(0).asInt()) + QStringLiteral(" (") + q.field(1).asString()
            + QStringLiteral(") agendada em ") + aData.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" proximo a este horario.");
        return true;
    } catch (...) {
        oMsg.clear();
        return false;
    }
}

// =============================================================================================
// Copies, contracts, checklists, custom fields, messages

namespace {

// Columns a clone must not inherit. The semicolons around each name let copiaveis match whole
// names, so FK_USUARIO does not hit FK_USUARIO_APROVACAO. The columns that clonar fills itself
// must stay in this list, or they would appear twice in its INSERT.
const QString EXCL_MASTER = QStringLiteral(";CODIGO;SITUACAO;FK_STATUS;DATA_EMISSAO;DATA_INICIO;HORA_INICIO;DATA_TERMINO;HORA_TERMINO;"
                                           "PREVISAO_ENTREGA;FK_NFE;DATA_APROVACAO;HORA_APROVACAO;FK_USUARIO_APROVACAO;APROVADO_POR;FK_USUARIO;");
// ESTOQUE_BAIXADO is left out because the copied items have not left the stock; inheriting "S"
// would make a later conclusion skip them.
const QString EXCL_DETALHE = QStringLiteral(";CODIGO;FK_OS_MASTER;SITUACAO;ESTOQUE_BAIXADO;");
// The hours worked belong to the model order; the copy keeps the technicians without them.
const QString EXCL_TECNICO = QStringLiteral(";CODIGO;FK_OS;DATA_INICIO;HORA_INICIO;DATA_FIM;HORA_FIM;HORAS;");
const QString EXCL_CAMPO = QStringLiteral(";CODIGO;FK_OS;");

QStringList colunas(const QString &tabela)
{
    // The columns of a table do not change while the program runs (migrations run at its start):
    // read once per database.
    static thread_local QHash<QString, QStringList> lidas;
    // Host and database are part of the key because a thread can change its data module and so its
    // database.
    const QString chave = con().params().host + u'|' + con().params().database + u'|' + tabela;
    const auto it = lidas.constFind(chave);
    if (it != lidas.constEnd())
        return *it;
    QStringList r;
    db::Query q(con());
    q.exec(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T ORDER BY RDB$FIELD_POSITION"),
           {{"T", tabela}});
    while (q.next())
        r << q.field(0).asString().trimmed().toUpper();
    // An empty answer is not remembered, so the next call asks the catalogue again.
    if (!r.isEmpty())
        lidas.insert(chave, r);
    return r;
}

// Works by exclusion: a column added to the table later is copied automatically. If it must not
// pass to a clone, its name has to go into the matching list above.
QStringList copiaveis(const QString &tabela, const QString &exclusoes)
{
    QStringList r;
    for (const QString &c : colunas(tabela))
        if (!exclusoes.contains(u';' + c + u';'))
            r << c;
    return r;
}

// Copies the rows of a child table (in code order) to the new order with new codes. `tabela`,
// `chave` and `gerador` are this file's fixed names; the columns come from the catalogue.
void copiarFilhos(const QString &tabela, const QString &chave, const QString &gerador, const QString &exclusoes, int origem, int destino,
                  bool temSituacao)
{
    // The codes are collected first and the rows copied one by one, since each copy needs a new
    // code. The same column list stands in the INSERT and in the SELECT, which keeps the values in
    // line. With temSituacao the copy gets status 'A' whatever the source row had.
    const QStringList cols = copiaveis(tabela, exclusoes);
    std::vector<int> codigos;
    {
        db::Query q(con());
        q.exec(QStringLiteral("SELECT CODIGO FROM %1 WHERE %2 = :O ORDER BY CODIGO").arg(tabela, chave), {{"O", origem}});
        while (q.next())
            codigos.push_back(int(q.field(0).asInt()));
    }
    const QString lista = cols.join(QStringLiteral(", "));
    for (int c : codigos) {
        const int novo = codigo(tabela, gerador);
        exec(QStringLiteral("INSERT INTO %1 (CODIGO, %2%3%4) SELECT :N, :D%5%6 FROM %1 WHERE CODIGO = :C")
                 .arg(tabela, chave, temSituacao ? QStringLiteral(", SITUACAO") : QString(), cols.isEmpty() ? QString() : QStringLiteral(", ") + lista,
                      temSituacao ? QStringLiteral(", 'A'") : QString(), cols.isEmpty() ? QString() : QStringLiteral(", ") + lista),
             {{"N", novo}, {"D", destino}, {"C", c}});
    }
}

} // namespace

// If the shared transaction already holds writes, the clone joins them and leaves the commit to
// whoever began. Otherwise it commits or rolls back by itself.
int TOSController::ClonarOS(int aModelo, const QString &aDescricaoEvento, QString &oMsg)
{
    return clonar(aModelo, aDescricaoEvento, oMsg, con().sharedHasWrites());
}

// Copies an order as a new open one dated today, with its items, technicians and custom field
// values. A missing or cancelled model returns 0 with a message in both modes. With aJunto set,
// later errors are thrown and nothing is committed here.
int TOSController::clonar(int aModelo, const QString &aDescricaoEvento, QString &oMsg, bool aJunto)
{
    oMsg.clear();
    {
        const QVariant sit = um(QStringLiteral("SELECT COALESCE(SITUACAO, 'A') FROM OS_MASTER WHERE CODIGO = :M"), {{"M", aModelo}});
        if (!sit.isValid() || sit.isNull()) {
            oMsg = QStringLiteral("OS modelo ") + QString::number(aModelo) + QStringLiteral(" nao encontrada.");
            return 0;
        }
        if (sit.toString().trimmed().toUpper() == QLatin1String("C")) {
            oMsg = QStringLiteral("OS modelo ") + QString::number(aModelo) + QStringLiteral(" esta CANCELADA.");
            return 0;
        }
    }
    int novo = 0;
    try {
        // Taken before the copy starts, in the number's own transaction. If the copy fails, this
        // number stays unused.
        novo = ProximoNumeroOS();
        con().shared().start();
        const QStringList cols = copiaveis(QStringLiteral("OS_MASTER"), EXCL_MASTER);
        const QString lista = cols.join(QStringLiteral(", "));
        // The order comes first, since the child rows point to it. Status, dates and user are set
        // here; the remaining columns come from the model.
        exec(QStringLiteral("INSERT INTO OS_MASTER (CODIGO, SITUACAO, DATA_EMISSAO, DATA_INICIO, HORA_INICIO, FK_USUARIO, %1) "
                            "SELECT :N, 'A', CURRENT_DATE, CURRENT_DATE, CURRENT_TIME, :U, %1 FROM OS_MASTER WHERE CODIGO = :M")
                 .arg(lista),
             {{"N", novo}, {"U", nuloSeZero(DadosOS().idUsuario)}, {"M", aModelo}});
        copiarFilhos(QStringLiteral("OS_DETALHE"), QStringLiteral("FK_OS_MASTER"), QStringLiteral("GEN_OS_DETALHE_ID"), EXCL_DETALHE, aModelo, novo, true);
        copiarFilhos(QStringLiteral("OS_TECNICO"), QStringLiteral("FK_OS"), QStringLiteral("GEN_OS_TECNICO_ID"), EXCL_TECNICO, aModelo, novo, false);
        copiarFilhos(QStringLiteral("OS_CAMPO_VALOR"), QStringLiteral("FK_OS"), QStringLiteral("GEN_OS_CAMPO_VALOR_ID"), EXCL_CAMPO, aModelo, novo, false);
        // The checklist is not copied but built from the templates now active, with blank answers.
        // It reads the type from the new order, so the order must already be inserted.
        CarregarChecklistNaOS(novo);
        GravarEvento(novo, QStringLiteral("CRIACAO"), aDescricaoEvento);
        if (!aJunto)
            con().commit();
        return novo;
    } catch (const std::exception &e) {
        // The transaction belongs to the caller, who has other writes in it; only the caller can
        // undo them together.
        if (aJunto)
            throw;
        desfazer();
        oMsg = QStringLiteral("Falha ao clonar a OS ") + QString::number(aModelo) + QStringLiteral(": ") + textoErro(e);
        return 0;
    }
}

// Creates the orders of the contracts that are due. Each contract has its own transaction, so one
// failure adds a line to oMsg and the others continue. False therefore does not mean that nothing
// was created: oGeradas counts the orders saved.
bool TOSController::GerarOSRecorrentes(int &oGeradas, QString &oMsg)
{
    oGeradas = 0;
    oMsg.clear();
    bool resultado = true;
    const QDate hoje = QDate::currentDate();
    try {
        con().shared().start();
        // Strictly before today: a contract still generates on its last day and is switched off
        // the day after.
        exec(QStringLiteral("UPDATE OS_RECORRENCIA SET ATIVO = 'N' WHERE COALESCE(ATIVO, 'S') = 'S' AND DATA_FIM IS NOT NULL AND DATA_FIM < :H"),
             {{"H", hoje}});
        con().commit();
    } catch (const std::exception &e) {
        desfazer();
        oMsg = QStringLiteral("Falha ao desativar os contratos vencidos: ") + textoErro(e);
        return false;
    }
    struct Contrato {
        int codigo, modelo, periodo;
        QDate proxima;
        QString descricao;
    };
    std::vector<Contrato> contratos;
    try {
        db::Query q(con());
        q.exec(QStringLiteral("SELECT CODIGO, FK_OS_MODELO, COALESCE(PERIODICIDADE_DIAS, 30), PROXIMA_DATA, TRIM(COALESCE(DESCRICAO, '')) "
                              "FROM OS_RECORRENCIA WHERE COALESCE(ATIVO, 'S') = 'S' AND PROXIMA_DATA IS NOT NULL AND PROXIMA_DATA <= :H "
                              "ORDER BY CODIGO"),
               {{"H", hoje}});
        while (q.next())
            contratos.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), q.field(3).asDate(), q.field(4).asString()});
        // Ends the reading before the first contract starts its own transaction. The contracts are
        // already in memory.
        con().commit();
    } catch (const std::exception &e) {
        desfazer();
        oMsg = QStringLiteral("Falha ao ler os contratos de recorrencia: ") + textoErro(e);
        return false;
    }
    for (const Contrato &c : contratos) {
        // Guarantees that the loop below moves forward; a period of zero would never get past
        // today.
        const int periodo = c.periodo < 1 ? 30 : c.periodo;
        // Missed periods give one order, not several. Due on 1 March with 30 days and run on 10
        // May, the date goes to 31 March, 30 April and 30 May; one order is created and 30 May is
        // stored.
        QDate nova = c.proxima.addDays(periodo);
        while (nova <= hoje)
            nova = nova.addDays(periodo);
        try {
            con().shared().start();
            int n = 0;
            try {
                // This update claims the contract. It matches only while the due date is still the
                // one read above, so when two stations run together, the second changes no row and
                // creates no order.
                n = exec(QStringLiteral("UPDATE OS_RECORRENCIA SET PROXIMA_DATA = :N, ULTIMA_GERACAO = :H WHERE CODIGO = :C AND PROXIMA_DATA = :P"),
                         {{"N", nova}, {"H", hoje}, {"C", c.codigo}, {"P", c.proxima}});
            } catch (const std::exception &e) {
                // Another station moved this contract while this one waited for it: it generated the order.
                if (!conflito(e))
                    throw;
            }
            // Another station has taken the contract. That is neither a failure nor an order of
            // this run, so it goes uncounted.
            if (n == 0) {
                desfazer();
                continue;
            }
            QString desc = QStringLiteral("OS criada pelo contrato de recorrencia ") + QString::number(c.codigo);
            if (!c.descricao.isEmpty())
                desc += QStringLiteral(" \"") + c.descricao + u'"';
            desc += QStringLiteral(" (modelo OS ") + QString::number(c.modelo) + u')';
            QString msg;
            // Joined to this transaction, so the new due date and the order are saved together. If
            // the copy fails, the rollback restores the old date and the next run tries the
            // contract again.
            const int nova_os = clonar(c.modelo, desc, msg, true);
            // A model refused by clonar comes back as 0 without an exception; throwing leads it to
            // the same rollback and message as other failures.
            if (nova_os == 0)
                throw std::runtime_error(msg.toStdString());
            exec(QStringLiteral("UPDATE OS_RECORRENCIA SET FK_ULTIMA_OS = :OS WHERE CODIGO = :C"), {{"OS", nova_os}, {"C", c.codigo}});
            con().commit();
            ++oGeradas;
        } catch (const std::exception &e) {
            desfazer();
            resultado = false;
            oMsg += QStringLiteral("Contrato ") + QString::number(c.codigo) + QStringLiteral(": ") + textoErro(e) + nl();
        }
    }
    return resultado;
}

// Adds a blank answer row for each active template item of the order's type that the order does
// not have yet, and returns how many were added. Answers already given stay untouched, so it can
// be called again after a template grows. It does not commit.
int TOSController::CarregarChecklistNaOS(int aOS)
{
    if (aOS < 1)
        return 0;
    // A missing order, or one with a type below 1, is treated as type 1.
    const int tipo = qMax(1, inteiro(QStringLiteral("SELECT COALESCE(FK_OS_TIPO, 1) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}}));
    std::vector<int> itens;
    {
        db::Query q(con());
        q.exec(QStringLiteral("SELECT I.CODIGO FROM OS_CHECKLIST_TEMPLATE_ITEM I JOIN OS_CHECKLIST_TEMPLATE T ON T.CODIGO = I.FK_TEMPLATE "
                              "WHERE T.FK_OS_TIPO = :T AND COALESCE(T.ATIVO, 'S') = 'S' AND COALESCE(I.ATIVO, 'S') = 'S' "
                              "AND NOT EXISTS(SELECT 1 FROM OS_CHECKLIST_RESP R WHERE R.FK_OS = :OS AND R.FK_TEMPLATE_ITEM = I.CODIGO) "
                              "ORDER BY I.ORDEM, I.CODIGO"),
               {{"T", tipo}, {"OS", aOS}});
        while (q.next())
            itens.push_back(int(q.field(0).asInt()));
    }
    for (int i : itens) {
        const int cod = codigo(QStringLiteral("OS_CHECKLIST_RESP"), QStringLiteral("GEN_OS_CHECKLIST_RESP_ID"));
        exec(QStringLiteral("INSERT INTO OS_CHECKLIST_RESP (CODIGO, FK_OS, FK_TEMPLATE_ITEM, DATA_HORA, FK_USUARIO) "
                            "VALUES (:C, :OS, :I, CURRENT_TIMESTAMP, :U)"),
             {{"C", cod}, {"OS", aOS}, {"I", i}, {"U", nuloSeZero(DadosOS().idUsuario)}});
    }
    return int(itens.size());
}

namespace {

// The field's name decides: one that begins with SENHA, the Portuguese word for password, in upper
// or lower case, has its value protected before it is stored.
bool campoSecreto(int aCampo)
{
    return um(QStringLiteral("SELECT UPPER(TRIM(NOME)) FROM OS_TIPO_CAMPO WHERE CODIGO = :C"), {{"C", aCampo}})
        .toString()
        .startsWith(QLatin1String("SENHA"));
}

} // namespace

// Stores a custom field's value as text, plus a typed copy for numbers and dates. Text that cannot
// be read as its type is still kept, with the typed columns NULL. An order has one row per field,
// updated when present and inserted otherwise. The caller commits.
void TOSController::SalvarValorEAV(int aOS, int aCampo, const QString &aTipoDado, const QString &aValorTexto)
{
    if (aOS < 1 || aCampo < 1)
        return;
    const QString valor = aValorTexto.trimmed();
    const QString tipo = aTipoDado.trimmed().toUpper();
    QVariant num, data;
    if (tipo == QLatin1String("N") && !valor.isEmpty()) {
        // The program's locale first; then a point typed on a comma locale read as the decimal mark.
        const QLocale loc;
        const auto ler = [&loc](const QString &t) -> std::optional<Decimal> {
            bool ok = false;
            loc.toDouble(t, &ok);
            if (!ok)
                return std::nullopt;
            QString canon = t;
            canon.remove(loc.groupSeparator());
            canon.replace(loc.decimalPoint(), QStringLiteral("."));
            return Decimal::parse(canon);
        };
        std::optional<Decimal> d = ler(valor);
        if (!d) {
            QString troca = valor;
            troca.replace(u'.', u',');
            d = ler(troca);
        }
        if (d)
            num = QVariant::fromValue(d->rounded(4));
    } else if (tipo == QLatin1String("D") && !valor.isEmpty()) {
        const QLocale loc;
        // The locale's short format may use another pattern, for example a two-digit year, so the
        // full day/month/year form is tried next.
        QDate dt = loc.toDate(valor, QLocale::ShortFormat);
        if (!dt.isValid())
            dt = QDate::fromString(valor, QStringLiteral("dd/MM/yyyy"));
        if (dt.isValid())
            data = dt;
    }
    // A device password is never kept in the clear.
    QString guardado = valor.left(200);
    // The text was cut to 200 characters before this step. Cutting the protected text instead
    // would make it impossible to recover. An empty value is stored empty, which lets the
    // required-field checks still see it as missing.
    if (!guardado.isEmpty() && campoSecreto(aCampo))
        guardado = cripto::protegerSegredo(guardado);
    const int existente = inteiro(QStringLiteral("SELECT FIRST 1 CODIGO FROM OS_CAMPO_VALOR WHERE FK_OS = :OS AND FK_TIPO_OS_CAMPO = :C"),
                                  {{"OS", aOS}, {"C", aCampo}});
    if (existente > 0)
        exec(QStringLiteral("UPDATE OS_CAMPO_VALOR SET VALOR = :V, VALOR_NUM = :N, VALOR_DATA = :D WHERE CODIGO = :X"),
             {{"V", guardado}, {"N", num}, {"D", data}, {"X", existente}});
    else
        exec(QStringLiteral("INSERT INTO OS_CAMPO_VALOR (CODIGO, FK_OS, FK_TIPO_OS_CAMPO, VALOR, VALOR_NUM, VALOR_DATA) VALUES (:X, :OS, :C, :V, :N, :D)"),
             {{"X", codigo(QStringLiteral("OS_CAMPO_VALOR"), QStringLiteral("GEN_OS_CAMPO_VALOR_ID"))}, {"OS", aOS}, {"C", aCampo},
              {"V", guardado}, {"N", num}, {"D", data}});
}

// Looks at the stored text, not at the field's name, to decide whether it must be revealed. Values
// saved without protection come back as they are, even if the field has been renamed since.
QString TOSController::ValorEAV(int aOS, int aCampo)
{
    const QString v = um(QStringLiteral("SELECT FIRST 1 VALOR FROM OS_CAMPO_VALOR WHERE FK_OS = :OS AND FK_TIPO_OS_CAMPO = :C"),
                         {{"OS", aOS}, {"C", aCampo}})
                          .toString();
    return cripto::segredoProtegido(v) ? cripto::revelarSegredo(v) : v;
}

// Fills the message template of an event with the order's data. Without an active template or
// without the order the result is empty, and the same goes for an error, so the caller needs a
// single test for whether there is something to send.
QString TOSController::MontarMensagemOS(int aOS, const QString &aEvento)
{
    QString texto;
    try {
        texto = um(QStringLiteral("SELECT FIRST 1 TEXTO FROM OS_MSG_TEMPLATE WHERE EVENTO = :E AND COALESCE(ATIVO, 'S') = 'S' ORDER BY CODIGO"),
                   {{"E", aEvento}})
                    .toString();
        if (texto.isEmpty())
            return QString();
        db::Query q(con());
        q.exec(QStringLiteral("SELECT M.NOME, M.TOTAL_GERAL, M.DESCRICAO, M.MARCA, M.MODELO, M.PREVISAO_ENTREGA, M.DATA_EMISSAO, "
                              "COALESCE(T.VALIDADE_ORCAMENTO_DIAS, 30) FROM OS_MASTER M LEFT JOIN OS_TIPO T ON T.CODIGO = COALESCE(M.FK_OS_TIPO, 1) "
                              "WHERE M.CODIGO = :OS"),
               {{"OS", aOS}});
        if (!q.next())
            return QString();
        QHash<QString, QString> v;
        v[QStringLiteral("{CLIENTE}")] = q.field(0).asString().trimmed();
        v[QStringLiteral("{OS}")] = QString::number(aOS);
        v[QStringLiteral("{TOTAL}")] = FormatarValor(q.field(1).asDecimal());
        // Description, brand and model joined; simplified() removes the gaps left by blank parts.
        // With all three blank a general wording takes their place.
        QString objeto = (q.field(2).asString().trimmed() + u' ' + q.field(3).asString().trimmed() + u' ' + q.field(4).asString().trimmed())
                             .simplified();
        v[QStringLiteral("{OBJETO}")] = objeto.isEmpty() ? QString::fromUtf8("seu serviço") : objeto;
        const QDate prev = q.field(5).asDate();
        v[QStringLiteral("{PREVISAO}")] = prev.isValid() ? prev.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("a combinar");
        const QDate emissao = q.field(6).asDate();
        const int validade = int(q.field(7).asInt());
        // Counted from the issue date: issued on 1 June with 30 days, a quote is valid until 1
        // July. A period of zero or less falls back to 30.
        v[QStringLiteral("{VALIDADE}")] = emissao.isValid() ? emissao.addDays(validade > 0 ? validade : 30).toString(QStringLiteral("dd/MM/yyyy")) : QString();
        q.close();
        {
            db::Query e(con());
            e.exec(QStringLiteral("SELECT TRIM(COALESCE(FANTASIA, '')), TRIM(COALESCE(RAZAO, '')) FROM EMPRESA WHERE CODIGO = :E"),
                   {{"E", DadosOS().idEmpresa}});
            if (e.next())
                v[QStringLiteral("{EMPRESA}")] = e.field(0).asString().isEmpty() ? e.field(1).asString() : e.field(0).asString();
            else
                v[QStringLiteral("{EMPRESA}")] = QString();
        }
        // One pass over the template: a value that holds a placeholder's text stays as it is.
        static const QRegularExpression marca(QStringLiteral("\\{(CLIENTE|OS|TOTAL|EMPRESA|OBJETO|PREVISAO|VALIDADE)\\}"),
                                              QRegularExpression::CaseInsensitiveOption);
        // Copies the text between two placeholders, then the value. The key is upper-cased because
        // the pattern ignores case, so {cliente} works like {CLIENTE}. A name must stand both in
        // the pattern and in the table above; other text in braces stays as written.
        QString r;
        int pos = 0;
        auto it = marca.globalMatch(texto);
        while (it.hasNext()) {
            const auto m = it.next();
            r += texto.mid(pos, m.capturedStart() - pos);
            r += v.value(QLatin1Char('{') + m.captured(1).toUpper() + QLatin1Char('}'));
            pos = m.capturedEnd();
        }
        r += texto.mid(pos);
        return r;
    } catch (...) {
        return QString();
    }
}

// Picks a number for messages to the customer: the order's own phone, then the two mobile numbers
// of the customer's record, then its two other phones. Formatting is removed and the first with at
// least 10 digits wins, which in Brazil means area code included; an eight-digit number is passed
// over. No match gives an empty text.
QString TOSController::TelefoneClienteOS(int aOS)
{
    try {
        db::Query q(con());
        q.exec(QStringLiteral("SELECT M.FONE1, P.CELULAR1, P.CELULAR2, P.FONE1, P.FONE2 FROM OS_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.FK_CLIENTE "
                              "WHERE M.CODIGO = :OS"),
               {{"OS", aOS}});
        if (!q.next())
            return QString();
        static const QRegularExpression naoDigito(QStringLiteral("[^0-9]"));
        QString escolha;
        // The test at the top keeps a good number from being overwritten by the next column. The
        // fifth one has no further turn, so the return checks the length again.
        for (int i = 0; i < 5; ++i) {
            if (escolha.size() >= 10)
                break;
            escolha = q.field(i).asString().remove(naoDigito);
        }
        return escolha.size() >= 10 ? escolha : QString();
    } catch (...) {
        return QString();
    }
}

// =============================================================================================
// Check-only transition (the service-order list asks it before reversing money on a cancel)

TResultadoTransicaoOS TOSController::PodeMudarStatusPorEspelho(int aOS, const QString &aEspelhoDestino, bool aSupervisorAutorizado)
{
    // Answers whether MudarStatusPorEspelho would accept the move, running the same checks in the
    // same order without writing. The caller can thus learn of a refusal before it reverses
    // payments. Another station may still change the order in between, so the real move checks
    // everything again.
    TResultadoTransicaoOS r;
    const QString destino = aEspelhoDestino.trimmed().toUpper();
    try {
        int tipo = 1;
        QString atual;
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT COALESCE(FK_OS_TIPO, 1), SITUACAO FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
            if (!q.next()) {
                r.Mensagem = QStringLiteral("OS nao encontrada!");
                return r;
            }
            tipo = int(q.field(0).asInt());
            if (tipo < 1)
                tipo = 1;
            atual = letraDe(q.field(1).value());
        }
        const auto semStatus = [](const QString &letra) {
            return QStringLiteral("Tipo de OS sem status para a situacao \"") + letra
                + QStringLiteral("\". Revise em OS > Configuracoes > Tipos de OS.");
        };
        const Status de = statusDaLetra(tipo, atual);
        if (de.codigo == 0) {
            r.Mensagem = semStatus(atual);
            return r;
        }
        const Status para = statusDaLetra(tipo, destino);
        if (para.codigo == 0) {
            r.Mensagem = semStatus(destino);
            return r;
        }
        // No change needed counts as allowed, just as the real move reports success for it.
        if (de.codigo == para.codigo) {
            r.Sucesso = true;
            return r;
        }
        QString exigeSup, campo;
        {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT FIRST 1 EXIGE_SUPERVISOR, CAMPO_OBRIGATORIO FROM OS_STATUS_TRANSICAO "
                                  "WHERE FK_OS_TIPO = :T AND FK_STATUS_DE = :DE AND FK_STATUS_PARA = :PARA ORDER BY CODIGO"),
                   {{"T", tipo}, {"DE", de.codigo}, {"PARA", para.codigo}});
            if (!q.next()) {
                r.Mensagem = QStringLiteral("Transicao de \"") + de.nome + QStringLiteral("\" para \"") + para.nome
                    + QStringLiteral("\" nao permitida para este Tipo de OS.");
                return r;
            }
            exigeSup = q.field(0).asString().trimmed().toUpper();
            campo = q.field(1).asString().trimmed().toUpper();
        }
        // Reported through the same flag as in the real move, so the authorisation can be obtained
        // before anything is touched.
        if (exigeSup == QLatin1String("S") && !aSupervisorAutorizado) {
            r.FaltouSupervisor = true;
            r.Mensagem = QStringLiteral("A transicao para \"") + para.nome + QStringLiteral("\" exige autorizacao do supervisor.");
            return r;
        }
        static const QRegularExpression nomeValido(QStringLiteral("^[A-Z0-9_]+$"));
        // The conditions run from left to right, and the last query, which carries the column name
        // in its text, is reached only after the name passed the pattern and the catalogue test.
        if (!campo.isEmpty() && nomeValido.match(campo).hasMatch()
            && inteiro(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'OS_MASTER' "
                                      "AND TRIM(RDB$FIELD_NAME) = :C"),
                       {{"C", campo}})
                > 0
            && inteiro(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :OS AND %1 IS NOT NULL").arg(campo), {{"OS", aOS}}) == 0) {
            r.Mensagem = QStringLiteral("Preencha o campo ") + campo + QStringLiteral(" da OS antes da transicao para \"") + para.nome
                + QStringLiteral("\".");
            return r;
        }
        // Applies to concluding alone, so an order with mandatory fields still empty can be
        // cancelled or reopened.
        if (destino == QLatin1String("F")) {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT FIRST 1 C.NOME, C.ROTULO FROM OS_TIPO_CAMPO C WHERE C.FK_OS_TIPO = :T AND C.OBRIGATORIO = 'S' "
                                  "AND COALESCE(C.ATIVO, 'S') = 'S' AND NOT EXISTS(SELECT 1 FROM OS_CAMPO_VALOR V WHERE V.FK_OS = :OS "
                                  "AND V.FK_TIPO_OS_CAMPO = C.CODIGO AND TRIM(COALESCE(V.VALOR, '')) <> '') ORDER BY C.ORDEM, C.CODIGO"),
                   {{"T", tipo}, {"OS", aOS}});
            if (q.next()) {
                QString rotulo = q.field(1).asString().trimmed();
                if (rotulo.isEmpty())
                    rotulo = q.field(0).asString().trimmed();
                r.Mensagem = QStringLiteral("Preencha o campo \"") + rotulo + QStringLiteral("\" (aba Campos Extras da OS) antes de concluir!");
                return r;
            }
        }
        if (atual == QLatin1String("F") && (destino == QLatin1String("C") || destino == QLatin1String("A")) && ComissaoPagaDaOS(aOS)) {
            r.Mensagem = QStringLiteral("Esta OS tem comissao de tecnico ja paga no Contas a Pagar. Estorne a baixa da comissao antes de "
                                        "cancelar/reabrir a OS.");
            return r;
        }
        // Set once no check has refused. The handler below leaves it unset, so an error during the
        // checks reads as a refusal with its message.
        r.Sucesso = true;
    } catch (const std::exception &e) {
        r.Mensagem = QStringLiteral("Falha na transicao de status: ") + textoErro(e);
    }
    return r;
}

} // namespace os

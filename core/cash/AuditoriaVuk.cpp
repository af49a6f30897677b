/*
 * Writes audit rows for checkout events through one database connection, with the event rows
 * passing through NovoEvento and the item rows copied by a single INSERT from the sale's details.
 * The transaction argument decides the failure policy: without it an event row is committed at
 * once and errors become a return value, with it the event methods rethrow and the caller commits.
 * Item capture works differently, by leaving values in the database session that stay until they
 * are cleared. The shared instance at the end is tied to the current data module and is rebuilt
 * when that module changes.
 */
#include "core/cash/AuditoriaVuk.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <stdexcept>

namespace {

// Turns an absent id into SQL NULL, so 0 and -1 are stored as NULL while 7 stays 7. Callers can
// therefore pass 0 for "no sale" or "no supervisor".
QVariant nuloAbaixoDe1(int v)
{
    return v < 1 ? QVariant() : QVariant(v);
}

// Limits text to n characters; shorter text comes back whole. The limits used in the item
// statements match their VARCHAR casts, where Firebird would raise an error on longer text.
QString corta(const QString &s, int n)
{
    return s.left(n);
}

QString mensagemDeAuditoriaVuk(const std::exception &e)
{
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
    // so those fall through to what(), read as UTF-8.
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// Only the reference is stored, so the connection must outlive this object.
TAuditoriaVuk::TAuditoriaVuk(db::Connection &conexao) : FConexao(conexao) {}
TAuditoriaVuk::~TAuditoriaVuk() = default;

int TAuditoriaVuk::Empresa() const
{
    // Without a data module this gives 0, which NovoEvento stores as a NULL company.
    return Dados ? Dados->idEmpresa : 0;
}

int TAuditoriaVuk::NovoEvento(const QString &AEvento, int AFkVenda, int AOperador, int ASupervisor, int AFkLote,
                              int AQtdItens, const db::Decimal &ASubtotal, const db::Decimal &ADesconto,
                              const db::Decimal &ATotal, const db::Decimal &AVlrCaixa, const db::Decimal &AVlrGaveta,
                              const QString &AMotivo, const QString &AFormaPagto, const QString &AObs,
                              db::Transaction *tx)
{
    try {
        db::Query q(FConexao, tx);
        // The code is drawn before the INSERT so that it can be returned to the caller. Firebird
        // generators are not undone by a rollback, so a failed insert leaves a gap in the codes.
        q.exec(QStringLiteral("SELECT GEN_ID(GEN_AUDITORIA_VUK, 1) FROM RDB$DATABASE"));
        const int codigo = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        if (codigo <= 0) {
            // This throw is caught by the handler below, which logs it and raises it again because
            // tx is set. Without tx the method leaves here with 0 and no log entry.
            if (tx)
                throw std::runtime_error("codigo de auditoria invalido");
            return 0;
        }
        // A name set in Terminal wins; the data module's name is used when it is empty. With
        // neither, the row gets an empty terminal.
        const QString terminal = Terminal.isEmpty() && Dados ? Dados->nometerminal : Terminal;
        q.exec(QStringLiteral(
                   "INSERT INTO AUDITORIA_VUK (CODIGO, FKEMPRESA, FK_VENDA, EVENTO, ID_OPERADOR, ID_SUPERVISOR, TERMINAL, "
                   "MOTIVO, QTD_ITENS, VLR_SUBTOTAL, VLR_DESCONTO, VLR_TOTAL, VLR_CAIXA, VLR_GAVETA, FK_LOTE, FORMA_PAGTO, "
                   "ORIGEM, OBS) VALUES (:CODIGO, :FKEMPRESA, :FK_VENDA, :EVENTO, :ID_OPERADOR, :ID_SUPERVISOR, :TERMINAL, "
                   ":MOTIVO, :QTD_ITENS, :VLR_SUBTOTAL, :VLR_DESCONTO, :VLR_TOTAL, :VLR_CAIXA, :VLR_GAVETA, :FK_LOTE, "
                   ":FORMA_PAGTO, 'APP', :OBS)"),
               {{QStringLiteral("CODIGO"), codigo},
                {QStringLiteral("FKEMPRESA"), nuloAbaixoDe1(Empresa())},
                {QStringLiteral("FK_VENDA"), nuloAbaixoDe1(AFkVenda)},
                {QStringLiteral("EVENTO"), corta(AEvento, 20)},
                {QStringLiteral("ID_OPERADOR"), nuloAbaixoDe1(AOperador)},
                {QStringLiteral("ID_SUPERVISOR"), nuloAbaixoDe1(ASupervisor)},
                {QStringLiteral("TERMINAL"), corta(terminal, 60)},
                {QStringLiteral("MOTIVO"), corta(AMotivo, 255)},
                {QStringLiteral("QTD_ITENS"), AQtdItens},
                {QStringLiteral("VLR_SUBTOTAL"), QVariant::fromValue(ASubtotal)},
                {QStringLiteral("VLR_DESCONTO"), QVariant::fromValue(ADesconto)},
                {QStringLiteral("VLR_TOTAL"), QVariant::fromValue(ATotal)},
                {QStringLiteral("VLR_CAIXA"), QVariant::fromValue(AVlrCaixa)},
                {QStringLiteral("VLR_GAVETA"), QVariant::fromValue(AVlrGaveta)},
                {QStringLiteral("FK_LOTE"), nuloAbaixoDe1(AFkLote)},
                {QStringLiteral("FORMA_PAGTO"), corta(AFormaPagto, 120)},
                {QStringLiteral("OBS"), corta(AObs, 255)}});
        // With tx the row stays pending, and it becomes permanent or disappears with the caller's
        // own work.
        if (!tx)
            FConexao.commit();
        return codigo;
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("auditoria nao gravada"),
                    QStringLiteral("evento %1 venda %2: %3").arg(AEvento).arg(AFkVenda).arg(mensagemDeAuditoriaVuk(e)));
        // In the caller's transaction the operation and its audit row stand or fall together.
        if (tx)
            throw;
        return 0;
    }
}

// USER_SESSION variables belong to the database connection and survive a commit. Call
// DesativarCapturaItens after the item changes, or later changes on the same connection would
// still see this event's values.
void TAuditoriaVuk::AtivarCapturaItens(int AFkHeader, int AOperador, int ASupervisor, const QString &AEvento,
                                       const QString &AMotivo)
{
    try {
        db::Query q(FConexao);
        q.exec(QStringLiteral(
                   "SELECT RDB$SET_CONTEXT('USER_SESSION', 'AUD_FKHDR', CAST(:HDR AS VARCHAR(20))), "
                   "RDB$SET_CONTEXT('USER_SESSION', 'AUD_OPER', CAST(:OPER AS VARCHAR(20))), "
                   "RDB$SET_CONTEXT('USER_SESSION', 'AUD_SUP', CAST(:SUP AS VARCHAR(20))), "
                   "RDB$SET_CONTEXT('USER_SESSION', 'AUD_EVENTO', CAST(:EVENTO AS VARCHAR(20))), "
                   "RDB$SET_CONTEXT('USER_SESSION', 'AUD_MOTIVO', CAST(:MOTIVO AS VARCHAR(255))) FROM RDB$DATABASE"),
               {{QStringLiteral("HDR"), QString::number(AFkHeader)},
                {QStringLiteral("OPER"), QString::number(AOperador)},
                {QStringLiteral("SUP"), QString::number(ASupervisor)},
                {QStringLiteral("EVENTO"), corta(AEvento, 20)},
                {QStringLiteral("MOTIVO"), corta(AMotivo, 255)}});
        // The assignments are function calls in the select list, so fetching the row makes sure
        // the server has evaluated them.
        q.next();
        q.close();
    } catch (...) {
    }
}

void TAuditoriaVuk::DesativarCapturaItens()
{
    try {
        db::Query q(FConexao);
        // Setting a context variable to NULL removes it from the session. The five names must stay
        // the same as those set in AtivarCapturaItens.
        q.exec(QStringLiteral(
            "SELECT RDB$SET_CONTEXT('USER_SESSION', 'AUD_FKHDR', NULL), RDB$SET_CONTEXT('USER_SESSION', 'AUD_OPER', NULL), "
            "RDB$SET_CONTEXT('USER_SESSION', 'AUD_SUP', NULL), RDB$SET_CONTEXT('USER_SESSION', 'AUD_EVENTO', NULL), "
            "RDB$SET_CONTEXT('USER_SESSION', 'AUD_MOTIVO', NULL) FROM RDB$DATABASE"));
        q.next();
        q.close();
    } catch (...) {
    }
}

// Copies the items inside the server with one INSERT ... SELECT, so it must run while the sale's
// rows are still in VENDAS_DETALHE. AFkHeader is written to FK_AUDITORIA as given, with no mapping
// of 0 to NULL. The LEFT JOIN keeps items whose product no longer exists, with a NULL description.
// The casts give the parameters a type, which Firebird cannot infer in a select list.
int TAuditoriaVuk::RegistrarItensDaVenda(int AFkHeader, int AFkVenda, int AOperador, int ASupervisor,
                                         const QString &AEvento, const QString &AMotivo, db::Transaction *tx)
{
    try {
        db::Query q(FConexao, tx);
        return q.exec(
            QStringLiteral(
                "INSERT INTO AUDITORIA_VUK_ITEM (CODIGO, FK_AUDITORIA, FK_VENDA, DATAHORA, EVENTO, ORIGEM, ID_OPERADOR, "
                "ID_SUPERVISOR, ID_PRODUTO, COD_BARRA, DESCRICAO, UNIDADE, QTD, PRECO, VDESCONTO, TOTAL, MOTIVO) "
                "SELECT NEXT VALUE FOR GEN_AUDITORIA_VUK_ITEM, CAST(:HDR AS INTEGER), D.FKVENDA, CURRENT_TIMESTAMP, "
                "CAST(:EVENTO AS VARCHAR(20)), 'APP', CAST(:OPER AS INTEGER), CAST(:SUP AS INTEGER), D.ID_PRODUTO, D.COD_BARRA, P.DESCRICAO, D.UNIDADE, D.QTD, D.PRECO, D.VDESCONTO, D.TOTAL, "
                "CAST(:MOTIVO AS VARCHAR(255)) FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :VENDA "
                "ORDER BY D.ITEM, D.CODIGO"),
            {{QStringLiteral("HDR"), AFkHeader},
             {QStringLiteral("EVENTO"), corta(AEvento, 20)},
             {QStringLiteral("OPER"), nuloAbaixoDe1(AOperador)},
             {QStringLiteral("SUP"), nuloAbaixoDe1(ASupervisor)},
             {QStringLiteral("MOTIVO"), corta(AMotivo, 255)},
             {QStringLiteral("VENDA"), AFkVenda}});
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("VUK"), QStringLiteral("retrato dos itens do cancelamento"),
                   QStringLiteral("venda %1: %2").arg(AFkVenda).arg(mensagemDeAuditoriaVuk(e)));
        // A result of -1 keeps a failure apart from 0, a sale without items. Nothing is raised
        // even with tx, so a caller that needs the snapshot must test the result.
        return -1;
    }
}

// Reads two net amounts for the sale, money in less money out, and passes them with their sign to
// NovoEvento. Entries of 100.00 and exits of 30.00 give 70.00. Call it when the movements to be
// recorded are already visible to this transaction.
int TAuditoriaVuk::RegistrarEstornoFinanceiro(int AFkVenda, int AOperador, const QString &AFormaPagto, db::Transaction *tx)
{
    try {
        db::Query q(FConexao, tx);
        q.exec(QStringLiteral("SELECT COALESCE(SUM(ENTRADA), 0) - COALESCE(SUM(SAIDA), 0) FROM CAIXA WHERE FKVENDA = :V"),
               {{QStringLiteral("V"), AFkVenda}});
        const db::Decimal caixa = q.next() ? q.field(0).asDecimal() : db::Decimal();
        q.close();
        // An aggregate without GROUP BY returns one row even when nothing matches, and COALESCE
        // turns the empty sums into 0. MIN picks one lot if the movements span several: lots 12
        // and 15 give 12.
        q.exec(QStringLiteral("SELECT COALESCE(SUM(ENTRADA), 0) - COALESCE(SUM(SAIDA), 0), MIN(LOTE) FROM CONTAS_MOVIMENTO "
                              "WHERE FKVENDA = :V"),
               {{QStringLiteral("V"), AFkVenda}});
        db::Decimal gaveta;
        int lote = 0;
        if (q.next()) {
            gaveta = q.field(0).asDecimal();
            lote = int(q.field(1).asInt());
        }
        q.close();
        const db::Decimal limite(5, 3); // 0.005
        // Both amounts must be negligible to skip the event. Cash book 0.00 with till -25.50 is
        // still recorded, because abs() makes it 25.50; 0.004 in both is not.
        if (caixa.abs() < limite && gaveta.abs() < limite)
            return 0;
        return NovoEvento(QStringLiteral("ESTORNO_FINANC"), AFkVenda, AOperador, 0, lote, 0, {}, {}, {}, caixa, gaveta,
                          QString(), AFormaPagto, QString(), tx);
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("auditoria nao gravada"),
                    QStringLiteral("estorno da venda %1: %2").arg(AFkVenda).arg(mensagemDeAuditoriaVuk(e)));
        // Without tx, NovoEvento has already turned its own failures into 0, so this handler deals
        // with the two reads. With tx, a failure inside NovoEvento also arrives here and is logged
        // a second time before it goes on to the caller.
        if (tx)
            throw;
        return 0;
    }
}

int TAuditoriaVuk::RegistrarSangria(int AOperador, int ASupervisor, int AFkLote, const db::Decimal &AValor,
                                    const QString &AMotivo)
{
    // The amount fills both the total and the till value, so a withdrawal of 200.00 shows as
    // 200.00 in each, and it is stored positive as given. No transaction is passed, so the row is
    // committed at once.
    return NovoEvento(QStringLiteral("SANGRIA"), 0, AOperador, ASupervisor, AFkLote, 0, {}, {}, AValor, {}, AValor,
                      AMotivo, QString(), QString());
}

int TAuditoriaVuk::RegistrarTroca(int AFkVenda, int AOperador, int AFkLote, const db::Decimal &AValor, const QString &AObs)
{
    // Only the total carries the amount; the cash-book and till values keep their defaults. This
    // row too is committed at once.
    return NovoEvento(QStringLiteral("TROCA"), AFkVenda, AOperador, 0, AFkLote, 0, {}, {}, AValor, {}, {}, QString(),
                      QStringLiteral("TROCA/VALE"), AObs);
}

TAuditoriaVuk &AuditoriaVuk()
{
    // Over the data module's connection; lives until the program ends.
    static TAuditoriaVuk *instancia = nullptr;
    static TDados *dono = nullptr;
    // FConexao is a reference and cannot be pointed at another connection, so a new data module
    // needs a new object. Fetch the instance through this function each time: a reference kept
    // from before the change is no longer valid, and a Terminal set on the old object is lost.
    if (!instancia || dono != Dados) {
        delete instancia;
        if (!Dados)
            throw std::logic_error("modulo de dados nao criado");
        instancia = new TAuditoriaVuk(Dados->Conexao);
        dono = Dados;
    }
    return *instancia;
}

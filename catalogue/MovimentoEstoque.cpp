/*
 * Runs a hand-made stock movement as a unit that either commits whole or leaves nothing. The
 * caller passes Executar a body, which uses the transaction it receives for Travar, InserirAcerto
 * and Mover, with SemSaldoProprio as the check on the locked product. Preparar can run earlier and
 * leaves a started transaction and a code; Executar consumes the first and InserirAcerto the
 * second, and each makes its own when none is there. Statements are cached by their text across
 * units.
 */
#include "catalogue/MovimentoEstoque.h"

#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"

#include <QRegularExpression>
#include <cstdlib>

using db::Decimal;

namespace estoque {

QString Numero(const Decimal &v, int casasMin, int casasMax, bool milhar)
{
    QString t = v.toString(casasMax); // rounded half away from zero, '.' as the point
    bool negativo = t.startsWith(QLatin1Char('-'));
    // The sign comes off before grouping, or "-123" would become "-.123".
    if (negativo)
        t.remove(0, 1);
    QString inteira = t.section(QLatin1Char('.'), 0, 0);
    QString fracao = t.contains(QLatin1Char('.')) ? t.section(QLatin1Char('.'), 1) : QString();
    while (fracao.size() > casasMin && fracao.endsWith(QLatin1Char('0')))
        fracao.chop(1);
    // Works from the right, so a dot already placed does not shift the next position: 1234567 gets
    // one at 4, then at 1, giving 1.234.567.
    if (milhar)
        for (int i = inteira.size() - 3; i > 0; i -= 3)
            inteira.insert(i, QLatin1Char('.'));
    // The sign returns only if a nonzero digit survived rounding: -0.004 at two places shows as
    // 0,00.
    if (negativo && (inteira.contains(QRegularExpression(QStringLiteral("[1-9]"))) || fracao.contains(QRegularExpression(QStringLiteral("[1-9]")))))
        inteira.prepend(QLatin1Char('-'));
    return fracao.isEmpty() ? inteira : inteira + QLatin1Char(',') + fracao;
}

std::optional<Decimal> LerNumero(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return Decimal::parse(t);
}

TMovimentoPorMao::TMovimentoPorMao(TDados &dados, TDMEstoque &estoque) : dados_(dados), estoque_(estoque)
{
}

TMovimentoPorMao::~TMovimentoPorMao()
{
    // The cached statements refer to transactions, so they go before the one started ahead.
    comandos_.clear();
    EncerrarAdiantada();
}

// A lock held by another terminal fails the unit after EsperaTrava seconds instead of blocking the
// screen without end.
db::TxOptions TMovimentoPorMao::opcoes() const
{
    db::TxOptions o;
    o.wait = db::TxOptions::Wait::Timeout;
    o.lockTimeoutSeconds = estoque_.EsperaTrava();
    return o;
}

void TMovimentoPorMao::Preparar()
{
    // A code not yet used is kept, so repeated calls do not burn through the generator. Errors
    // here are dropped because the save can do without either preparation.
    if (codigoAdiantado_ == 0) {
        try {
            std::unique_ptr<db::Transaction> tx = dados_.Conexao.newTransaction(opcoes());
            tx->start();
            codigoAdiantado_ = dados_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), tx.get());
            tx->commit();
        } catch (const db::Error &) {
            codigoAdiantado_ = 0; // the save takes its own
        }
    }
    if (adiantada_ && adiantada_->isActive())
        return;
    try {
        adiantada_ = dados_.Conexao.newTransaction(opcoes());
        adiantada_->start();
    } catch (const db::Error &) {
        adiantada_.reset(); // the save starts its own
    }
}

// Only the transaction ends; a code taken ahead stays for the next insert.
void TMovimentoPorMao::EncerrarAdiantada()
{
    if (!adiantada_)
        return;
    try {
        if (adiantada_->isActive())
            adiantada_->rollback();
    } catch (const db::Error &) {
    }
    adiantada_.reset();
}

db::Query &TMovimentoPorMao::comando(db::Transaction &tx, const QString &sql)
{
    std::unique_ptr<db::Query> &q = comandos_[sql];
    if (!q)
        q = std::make_unique<db::Query>(dados_.Conexao, &tx);
    // A statement outlives the transaction it last ran in, so it is closed and pointed at `tx` on
    // every request. The same text returns the same object, and asking again closes a cursor still
    // open on it.
    q->close();
    q->setTransaction(&tx);
    return *q;
}

// `corpo` may run several times, so it must set its results afresh on each run and touch nothing a
// rollback cannot undo.
void TMovimentoPorMao::Executar(const std::function<void(db::Transaction &)> &corpo)
{
    const db::TxOptions o = opcoes();
    // Lives outside the loop so that it sees all the conflicts of this unit and can end the
    // retries.
    db::ConflictRetry ritmo;
    for (;;) {
        // The first try takes the transaction started ahead, when there is one.
        std::unique_ptr<db::Transaction> tx = std::move(adiantada_);
        if (!tx || !tx->isActive())
            tx = dados_.Conexao.newTransaction(o);
        if (!tx->isActive())
            tx->start();
        try {
            corpo(*tx);
            // Inside the try, so a conflict raised by the commit also reruns the unit.
            tx->commit();
            return;
        } catch (const db::Error &e) {
            if (tx->isActive())
                tx->rollback();
            // Another terminal committed a change to the row this unit waited for: the whole
            // unit runs again on the new values.
            if (e.kind() != db::ErrorKind::UpdateConflict || !ritmo.again(e))
                throw;
        } catch (...) {
            // A TRecusa arrives here: rolled back and passed on, with no second try.
            if (tx->isActive())
                tx->rollback();
            throw;
        }
    }
}

// Call it before anything that depends on the balance. Null quantities and prices read as 0 and
// null flags as 'N', so the checks meet no nulls.
TProdutoEstoque TMovimentoPorMao::Travar(db::Transaction &tx, int produto)
{
    const QString sql = QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(QTD_ATUAL, 0), COALESCE(QTD_FISCAL, 0), COALESCE(PR_CUSTO, 0), "
                          "COALESCE(PR_VENDA, 0), COALESCE(COMPOSICAO, 'N'), COALESCE(FABRICADO, 'N'), COALESCE(SERVICO, 'N'), "
                          "COALESCE(GRADE, 'N') FROM PRODUTO WHERE CODIGO = :C FOR UPDATE WITH LOCK");
    db::Query &q = comando(tx, sql);
    q.exec(sql, {{QStringLiteral("C"), produto}});
    if (!q.next())
        throw TRecusa(QStringLiteral("Atenção"), QStringLiteral("Produto %1 não encontrado.").arg(produto));
    TProdutoEstoque p;
    p.codigo = int(q.field(0).asInt());
    p.descricao = q.field(1).asString().trimmed();
    p.qtdAtual = q.field(2).asDecimal();
    p.qtdFiscal = q.field(3).asDecimal();
    p.prCusto = q.field(4).asDecimal();
    p.prVenda = q.field(5).asDecimal();
    // A composed product that is also manufactured is not a kit here and keeps its own balance.
    p.kit = q.field(6).asString().trimmed() == QLatin1String("S") && q.field(7).asString().trimmed() != QLatin1String("S");
    p.servico = q.field(8).asString().trimmed() == QLatin1String("S");
    p.grade = q.field(9).asString().trimmed() == QLatin1String("S");
    q.close();
    return p;
}

std::optional<QString> TMovimentoPorMao::SemSaldoProprio(const TProdutoEstoque &p)
{
    if (p.servico)
        return QStringLiteral("Serviço não tem estoque.");
    if (p.kit)
        return QStringLiteral("Kit montado na venda não tem saldo próprio: lance o movimento nos componentes.");
    return std::nullopt;
}

int TMovimentoPorMao::InserirAcerto(db::Transaction &tx, const TLinhaAcerto &l)
{
    if (antesDeInserir)
        antesDeInserir();
    int codigo = codigoAdiantado_; // taken ahead by Preparar
    // Spent as soon as it is read, even if the unit rolls back later: a rerun takes a new code,
    // since the field is already 0.
    codigoAdiantado_ = 0;
    if (codigo <= 0)
        codigo = dados_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"),
                                             QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), &tx);
    const QString sql = QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, E_S, QTD_A, QTD_F, TRANSACAO, MOTIVO) "
                                       "VALUES (:CODIGO, :PRODUTO, :DATA, :ES, :QA, :QF, :TRANSACAO, :MOTIVO)");
    comando(tx, sql).exec(sql,
           {{QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("PRODUTO"), l.produto},
            {QStringLiteral("DATA"), l.data.isValid() ? l.data : QDate::currentDate()},
            {QStringLiteral("ES"), l.es},
            {QStringLiteral("QA"), QVariant::fromValue(l.qtdA)},
            {QStringLiteral("QF"), l.qtdFNula ? QVariant() : QVariant::fromValue(l.qtdF)},
            {QStringLiteral("TRANSACAO"), l.transacao.left(40)},
            {QStringLiteral("MOTIVO"), l.motivo.isEmpty() ? QVariant() : QVariant(l.motivo.left(255))}});
    return codigo;
}

void TMovimentoPorMao::Mover(db::Transaction &tx, int produto, const Decimal &qtd, const QString &es, const QString &tipo)
{
    // `qtd` goes on as given, with the direction in `es`. Passing `tx` ties the balance to the row
    // from InserirAcerto: both commit or neither does.
    estoque_.AtualizaEstoque(produto, qtd, Decimal(), es, tipo, true, &tx);
}

QString TMovimentoPorMao::TextoDoErro(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    if (const auto *r = dynamic_cast<const TRecusa *>(&e))
        return r->texto();
    return QString::fromUtf8(e.what());
}

// True only once the rollback is done, so it belongs where an exception from Executar is caught.
QString TMovimentoPorMao::NadaFoiGravado(const std::exception &e)
{
    return QStringLiteral("Nada foi gravado: ") + TextoDoErro(e);
}

} // namespace estoque

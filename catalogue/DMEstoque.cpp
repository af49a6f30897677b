#include "catalogue/DMEstoque.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/DataSet.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <stdexcept>

using db::Decimal;

TDMEstoque *DMEstoque = nullptr;

namespace {

QVariant dec(const Decimal &d)
{
    return QVariant::fromValue(d);
}

Decimal decimalDe(const db::Field &f)
{
    return f.isNull() ? Decimal() : f.asDecimal();
}

// Quantities travel as NUMERIC(18,6), the scale of the real balance, so a kit component's
// quantity (3 places times 3 places) reaches the database whole.
const QString QtdParam = QStringLiteral("CAST(:QTD AS NUMERIC(18,6))");

} // namespace

// One unit of work: the module's own transaction (started here, committed by concluir(),
// rolled back when it is left without), or the caller's (never ended here).
class TDMEstoque::Trabalho {
public:
    Trabalho(TDMEstoque &m, bool propria, db::Transaction *tx) : m_(m), propria_(propria)
    {
        if (propria_) {
            if (!m_.propria_) {
                db::TxOptions o;
                o.wait = db::TxOptions::Wait::Timeout;
                o.lockTimeoutSeconds = m_.esperaTrava_;
                m_.propria_ = m_.dados_.Conexao.newTransaction(o);
            }
            alvo_ = m_.propria_.get();
            alvo_->start();
            cache_ = &m_.cachePropria_;
        } else {
            alvo_ = tx;
            cache_ = tx ? &m_.cacheDoChamador_ : &m_.cacheCompartilhada_;
        }
    }
    ~Trabalho()
    {
        if (propria_ && alvo_->isActive()) {
            try {
                alvo_->rollback();
            } catch (...) {
            }
        }
    }
    Trabalho(const Trabalho &) = delete;
    Trabalho &operator=(const Trabalho &) = delete;

    // The transaction the statements run on (null: the connection's shared one).
    db::Transaction *transacao() const { return alvo_; }

    void concluir()
    {
        if (propria_)
            alvo_->commit();
    }

    // Runs a statement on this unit's transaction; a SELECT is left positioned before its
    // first row.
    db::Query &exec(const QString &sql, const QVariantHash &params)
    {
        std::unique_ptr<db::Query> &q = (*cache_)[sql];
        if (!q)
            q = std::make_unique<db::Query>(m_.dados_.Conexao, alvo_);
        q->close();
        q->setTransaction(alvo_);
        QElapsedTimer relogio;
        relogio.start();
        try {
            linhas_ = q->exec(sql, params);
        } catch (const db::Error &) {
            m_.esperaDaFalha_ = relogio.elapsed();
            throw;
        }
        return *q;
    }

    // Rows the last statement run by exec() wrote.
    int linhas() const { return linhas_; }

private:
    TDMEstoque &m_;
    bool propria_;
    int linhas_ = 0;
    db::Transaction *alvo_ = nullptr;
    std::map<QString, std::unique_ptr<db::Query>> *cache_ = nullptr;
};

TDMEstoque::TDMEstoque(TDados &dados) : dados_(dados)
{
    if (!DMEstoque)
        DMEstoque = this;
}

TDMEstoque::~TDMEstoque()
{
    LiberarComandos();
    if (DMEstoque == this)
        DMEstoque = nullptr;
}

void TDMEstoque::DefinirEsperaTrava(int segundos)
{
    esperaTrava_ = segundos;
    cachePropria_.clear();
    propria_.reset();
}

void TDMEstoque::LiberarComandos()
{
    cacheCompartilhada_.clear();
    cacheDoChamador_.clear();
    cachePropria_.clear();
    propria_.reset();
}

template <class F> void TDMEstoque::executar(bool semCommit, db::Transaction *tx, F &&corpo)
{
    if (semCommit) {
        Trabalho t(*this, false, tx);
        corpo(t);
        return;
    }
    // Our own transaction: relative updates done twice would move twice, so only a whole unit
    // that was undone is tried again, and only when another transaction committed a change to
    // a row it waited for. The server reports that with the same codes as a lock still held
    // when the wait ran out; the time the statement waited tells them apart, and a lock that
    // outlasted the wait is reported.
    // A unit that keeps losing the row to busy terminals (a few tills selling the same product
    // on two cores can win it back many times in a row) is paced by time, not by a count of
    // attempts: it gives up only when the conflicts have lasted the whole allowance.
    db::ConflictRetry ritmo;
    for (;;) {
        try {
            esperaDaFalha_ = 0;
            Trabalho t(*this, true, nullptr);
            corpo(t);
            t.concluir();
            return;
        } catch (const db::Error &e) {
            const bool esperaEsgotada = esperaDaFalha_ >= qint64(esperaTrava_) * 500;
            if (esperaEsgotada || !ritmo.again(e))
                throw;
        }
    }
}

// --- movements of one line ---

void TDMEstoque::gravarSaldo(Trabalho &t, const QString &tabela, const QString &atribuicao, const QString &onde,
                             const QVariantHash &chave, const Decimal &qtd, const QString &oQue, int codigo)
{
    // Under read committed the engine can lose the row while another terminal's change to it
    // commits during the statement (two tills selling the same product on a busy machine): the
    // statement then writes no row, with no error, or fails with "no current record for fetch
    // operation". Nothing was moved either way (a failed statement leaves nothing behind), so it
    // runs again in the same transaction; a row that does not move (or is not there) writes
    // nothing and is left at that.
    constexpr long semRegistroCorrente = 335544348; // isc_no_cur_rec
    const QString update = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(tabela, atribuicao, onde);
    QVariantHash params = chave;
    params.insert(QStringLiteral("QTD"), dec(qtd));
    for (int vez = 0; vez < 5; ++vez) {
        try {
            t.exec(update, params);
        } catch (const db::Error &e) {
            if (e.gdsCode() != semRegistroCorrente)
                throw;
            continue;
        }
        if (t.linhas() > 0)
            return;
        db::Query &q = t.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(tabela, onde), chave);
        const bool move = q.next();
        q.close();
        if (!move)
            return;
    }
    throw db::Error(db::ErrorKind::UpdateConflict,
                    QStringLiteral("O saldo do %1 %2 não foi gravado: o registro mudou em outro terminal durante a gravação.")
                        .arg(oQue)
                        .arg(codigo));
}

void TDMEstoque::moverEstoque(Trabalho &t, int produto, const Decimal &qtd, const Decimal &anterior,
                              const QString &movimento, const QString &tipo)
{
    Decimal d = qtd - anterior;
    QString mov = movimento;
    if (d.isNegative()) {
        d = -d;
        mov = mov == QLatin1String("E") ? QStringLiteral("S") : QStringLiteral("E");
    }
    QString coluna;
    if (tipo == QLatin1String("R"))
        coluna = QStringLiteral("QTD_ATUAL");
    else if (tipo == QLatin1String("F"))
        coluna = QStringLiteral("QTD_FISCAL");
    else
        return;
    QString sinal;
    if (mov == QLatin1String("E"))
        sinal = QStringLiteral("+");
    else if (mov == QLatin1String("S"))
        sinal = QStringLiteral("-");
    else
        return;
    // One statement: a missing product, a service and a kit assembled at the sale (COMPOSICAO
    // 'S', FABRICADO not 'S'), whose own balance never moves, match no row.
    gravarSaldo(t, QStringLiteral("PRODUTO"), QStringLiteral("%1 = COALESCE(%1, 0) %2 %3").arg(coluna, sinal, QtdParam),
                QStringLiteral("CODIGO = :ID AND ((SERVICO IS NULL) OR (SERVICO = 'N')) "
                               "AND NOT (COALESCE(COMPOSICAO, 'N') = 'S' AND FABRICADO IS DISTINCT FROM 'S')"),
                {{QStringLiteral("ID"), produto}}, d, QStringLiteral("produto"), produto);
}

void TDMEstoque::moverComposicao(Trabalho &t, int produto, const Decimal &qtd, const Decimal &anterior,
                                 const QString &movimento, const QString &tipo)
{
    // Each component of a kit moves as moverEstoque would move it with QUANTIDADE times the
    // two quantities (exact: 3 places times 3 places fit the 6 of NUMERIC(18,6)). One level
    // only: a component that is itself a kit does not move, and its own components are not
    // visited. Done on the server in one statement, so a kit costs one round trip.
    auto codigo = [](const QString &v) { return v.size() == 1 ? v : QStringLiteral("?"); };
    t.exec(QStringLiteral(
               "EXECUTE BLOCK (ID INTEGER = :ID, QTD NUMERIC(18,6) = :QTD, ANT NUMERIC(18,6) = :ANT, "
               "MOV CHAR(1) = :MOV, TIPO CHAR(1) = :TIPO) AS "
               "DECLARE COMPONENTE INTEGER; DECLARE QUANTIDADE NUMERIC(18,3); DECLARE D NUMERIC(18,6); DECLARE M CHAR(1); "
               "BEGIN "
               "  FOR SELECT C.ID_PRODUTO, COALESCE(C.QUANTIDADE, 0) FROM PRODUTO_COMPOSICAO C "
               "      JOIN PRODUTO K ON K.CODIGO = C.FK_PRODUTO "
               "      WHERE C.FK_PRODUTO = :ID AND K.COMPOSICAO = 'S' AND K.FABRICADO IS DISTINCT FROM 'S' "
               "      INTO :COMPONENTE, :QUANTIDADE DO "
               "  BEGIN "
               "    D = QUANTIDADE * QTD - QUANTIDADE * ANT; "
               "    M = MOV; "
               "    IF (D < 0) THEN BEGIN D = -D; M = IIF(MOV = 'E', 'S', 'E'); END "
               "    IF (M = 'S') THEN D = -D; "
               "    IF (M = 'E' OR M = 'S') THEN "
               "    BEGIN "
               "      IF (TIPO = 'R') THEN "
               "        UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :D WHERE CODIGO = :COMPONENTE "
               "          AND ((SERVICO IS NULL) OR (SERVICO = 'N')) AND NOT (COMPOSICAO = 'S' AND FABRICADO IS DISTINCT FROM 'S'); "
               "      ELSE IF (TIPO = 'F') THEN "
               "        UPDATE PRODUTO SET QTD_FISCAL = COALESCE(QTD_FISCAL, 0) + :D WHERE CODIGO = :COMPONENTE "
               "          AND ((SERVICO IS NULL) OR (SERVICO = 'N')) AND NOT (COMPOSICAO = 'S' AND FABRICADO IS DISTINCT FROM 'S'); "
               // A component's row passed over while another terminal's change to it committed
               // (see gravarSaldo): written once more.
               "      IF (ROW_COUNT = 0 AND EXISTS (SELECT 1 FROM PRODUTO WHERE CODIGO = :COMPONENTE "
               "          AND ((SERVICO IS NULL) OR (SERVICO = 'N')) AND NOT (COMPOSICAO = 'S' AND FABRICADO IS DISTINCT FROM 'S'))) THEN "
               "      BEGIN "
               "        IF (TIPO = 'R') THEN "
               "          UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :D WHERE CODIGO = :COMPONENTE; "
               "        ELSE IF (TIPO = 'F') THEN "
               "          UPDATE PRODUTO SET QTD_FISCAL = COALESCE(QTD_FISCAL, 0) + :D WHERE CODIGO = :COMPONENTE; "
               "      END "
               "    END "
               "  END "
               "END"),
           {{QStringLiteral("ID"), produto},
            {QStringLiteral("QTD"), dec(qtd)},
            {QStringLiteral("ANT"), dec(anterior)},
            {QStringLiteral("MOV"), codigo(movimento)},
            {QStringLiteral("TIPO"), codigo(tipo)}});
}

void TDMEstoque::moverGrade(Trabalho &t, int grade, const Decimal &qtd, const QString &movimento, const Decimal &preco)
{
    if (grade <= 0)
        return; // no variant row has code 0 or below
    QString sinal;
    if (movimento == QLatin1String("E"))
        sinal = QStringLiteral("+");
    else if (movimento == QLatin1String("S"))
        sinal = QStringLiteral("-");
    if (!sinal.isEmpty())
        gravarSaldo(t, QStringLiteral("PRODUTO_GRADE"), QStringLiteral("QTD = COALESCE(QTD, 0) %1 %2").arg(sinal, QtdParam),
                    QStringLiteral("CODIGO = :COD"), {{QStringLiteral("COD"), grade}}, qtd, QStringLiteral("item de grade"), grade);
    if (preco > Decimal())
        t.exec(QStringLiteral("UPDATE PRODUTO_GRADE SET PRECO = :PRECO WHERE CODIGO = :COD"),
               {{QStringLiteral("PRECO"), dec(preco)}, {QStringLiteral("COD"), grade}});
}

void TDMEstoque::moverLote(Trabalho &t, int lote, const Decimal &qtd, const QString &movimento)
{
    if (lote <= 0)
        return;
    QString sinal;
    if (movimento == QLatin1String("E"))
        sinal = QStringLiteral("+");
    else if (movimento == QLatin1String("S"))
        sinal = QStringLiteral("-");
    else
        return;
    gravarSaldo(t, QStringLiteral("ESTOQUE_LOTE"), QStringLiteral("QTD = COALESCE(QTD, 0) %1 %2").arg(sinal, QtdParam),
                QStringLiteral("CODIGO = :COD"), {{QStringLiteral("COD"), lote}}, qtd, QStringLiteral("lote"), lote);
}

// --- public line routines ---

void TDMEstoque::AtualizaEstoque(int aProduto, const Decimal &aQuantidade, const Decimal &aQuantidade_Anterior,
                                 const QString &aMovimento, const QString &aTipo, bool aSemCommit,
                                 db::Transaction *aTransacao)
{
    executar(aSemCommit, aTransacao,
             [&](Trabalho &t) { moverEstoque(t, aProduto, aQuantidade, aQuantidade_Anterior, aMovimento, aTipo); });
}

void TDMEstoque::AtualizaComposicao(int aProduto, const Decimal &aQuantidade, const Decimal &aQuantidade_Anterior,
                                    const QString &aMovimento, const QString &aTipo, bool aSemCommit,
                                    db::Transaction *aTransacao)
{
    executar(aSemCommit, aTransacao,
             [&](Trabalho &t) { moverComposicao(t, aProduto, aQuantidade, aQuantidade_Anterior, aMovimento, aTipo); });
}

void TDMEstoque::AtualizaGrade(int aProduto, int aGrade, const Decimal &aQuantidade, const QString &aMovimento,
                               const Decimal &aPreco, bool aSemCommit, db::Transaction *aTransacao)
{
    Q_UNUSED(aProduto);
    executar(aSemCommit, aTransacao, [&](Trabalho &t) { moverGrade(t, aGrade, aQuantidade, aMovimento, aPreco); });
}

void TDMEstoque::AtualizaLote(int aProduto, int aLote, const Decimal &aQuantidade, const QString &aMovimento,
                              bool aSemCommit, db::Transaction *aTransacao)
{
    Q_UNUSED(aProduto);
    if (aLote <= 0)
        return;
    executar(aSemCommit, aTransacao, [&](Trabalho &t) { moverLote(t, aLote, aQuantidade, aMovimento); });
}

void TDMEstoque::MovimentaLinha(int aProduto, int aGrade, int aLote, const Decimal &aQuantidade, const QString &aMovimento,
                                bool aSemCommit, db::Transaction *aTransacao)
{
    executar(aSemCommit, aTransacao, [&](Trabalho &t) {
        moverEstoque(t, aProduto, aQuantidade, Decimal(), aMovimento, QStringLiteral("R"));
        moverGrade(t, aGrade, aQuantidade, aMovimento, Decimal());
        moverLote(t, aLote, aQuantidade, aMovimento);
        moverComposicao(t, aProduto, aQuantidade, Decimal(), aMovimento, QStringLiteral("R"));
    });
}

void TDMEstoque::BaixarEstoquePendente(int aVenda, db::Transaction *aTransacao)
{
    if (aVenda < 1)
        return;
    Trabalho t(*this, false, aTransacao);
    std::vector<std::pair<int, Decimal>> pendentes;
    {
        db::Query &q = t.exec(QStringLiteral("SELECT ID_PRODUTO, SUM(QTD) FROM VENDAS_DETALHE WHERE FKVENDA = :V "
                                             "AND ESTOQUE_PENDENTE = 'S' GROUP BY ID_PRODUTO"),
                              {{QStringLiteral("V"), aVenda}});
        while (q.next())
            pendentes.emplace_back(int(q.field(0).asInt()), decimalDe(q.field(1)));
        q.close();
    }
    if (pendentes.empty())
        return;
    // In product order, as every writer of the balances takes their rows.
    for (const auto &[produto, qtd] : pendentes)
        moverEstoque(t, produto, qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"));
    t.exec(QStringLiteral("UPDATE VENDAS_DETALHE SET ESTOQUE_PENDENTE = NULL WHERE FKVENDA = :V AND ESTOQUE_PENDENTE = 'S'"),
           {{QStringLiteral("V"), aVenda}});
}

void TDMEstoque::RepetirNoConflito(db::Connection &c, const db::TxOptions &aOpcoes, const QString &aContexto,
                                   const QString &aUnidade, const std::function<void(db::Transaction &)> &aCorpo,
                                   int aTentativas)
{
    // The pace between runs is the database layer's for every unit run again after a conflict:
    // the first runs go at once (the other side has committed already), later ones after a
    // random, growing pause, so two tills that met on the same rows do not meet again in step.
    // The count of runs bounds it, not its time: a run may itself have waited out most of a
    // lock timeout before the conflict.
    db::ConflictRetry ritmo(std::numeric_limits<int>::max());
    for (int tentativa = 1;; ++tentativa) {
        std::unique_ptr<db::Transaction> tx = c.newTransaction(aOpcoes);
        // Undone at once, so the rows it holds are free for the other side.
        auto desfazer = [&tx] {
            if (tx->isActive()) {
                try {
                    tx->rollback();
                } catch (...) {
                }
            }
        };
        try {
            tx->start();
            aCorpo(*tx);
            tx->commit();
            return;
        } catch (const db::Error &e) {
            desfazer();
            if (e.kind() != db::ErrorKind::UpdateConflict || tentativa >= aTentativas || !ritmo.again(e))
                throw;
            TLog::Aviso(aContexto, QStringLiteral("conflito de atualizacao: repetindo"),
                        QStringLiteral("%1 | outro terminal gravou uma linha que esta esperava | tentativa %2 de %3 | %4")
                            .arg(aUnidade)
                            .arg(tentativa + 1)
                            .arg(aTentativas)
                            .arg(e.message()));
        } catch (...) {
            desfazer();
            throw;
        }
    }
}

Decimal TDMEstoque::QuantidadePendente(int aVenda, int aProduto, db::Transaction *aTransacao)
{
    if (aVenda < 1 || aProduto < 1)
        return Decimal();
    Trabalho t(*this, false, aTransacao);
    db::Query &q = t.exec(QStringLiteral("SELECT COALESCE(SUM(QTD), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V AND ID_PRODUTO = :P "
                                         "AND ESTOQUE_PENDENTE = 'S'"),
                          {{QStringLiteral("V"), aVenda}, {QStringLiteral("P"), aProduto}});
    const Decimal qtd = q.next() ? decimalDe(q.field(0)) : Decimal();
    q.close();
    return qtd;
}

int TDMEstoque::LoteFEFO(int aProduto, bool aSomenteValidos, db::Transaction *aTransacao)
{
    return LoteFEFO(aProduto, aSomenteValidos, QDate::currentDate(), aTransacao);
}

int TDMEstoque::LoteFEFO(int aProduto, bool aSomenteValidos, const QDate &aHoje, db::Transaction *aTransacao)
{
    // First to expire, first out; the database places an undated batch before any dated one.
    Trabalho t(*this, false, aTransacao);
    QString sql = QStringLiteral(
        "SELECT FIRST 1 L.CODIGO FROM ESTOQUE_LOTE L JOIN PRODUTO P ON P.CODIGO = L.FK_PRODUTO "
        "WHERE L.FK_PRODUTO = :PRODUTO AND COALESCE(L.QTD, 0) > 0 AND ((L.ATIVO IS NULL) OR (L.ATIVO = 'S')) "
        "AND COALESCE(P.CONTROLA_LOTE, 'N') = 'S'");
    QVariantHash params{{QStringLiteral("PRODUTO"), aProduto}};
    if (aSomenteValidos) {
        sql += QStringLiteral(" AND ((L.DT_VALIDADE IS NULL) OR (L.DT_VALIDADE >= :HOJE))");
        params.insert(QStringLiteral("HOJE"), aHoje);
    }
    sql += QStringLiteral(" ORDER BY L.DT_VALIDADE NULLS FIRST");
    db::Query &q = t.exec(sql, params);
    const int lote = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    return lote;
}

// --- documents ---

namespace {

struct LinhaDoc {
    int produto = 0;
    int grade = 0;
    Decimal qtd;
    Decimal preco;
    QString marca;
};

} // namespace

void TDMEstoque::itensDoDocumento(const QString &tabela, int codigo, const QString &movimento, const QString &tipo,
                                  bool somenteGeraES, const QString &erroTabela)
{
    const QString nome = tabela.trimmed().toUpper();
    QString sql;
    if (nome == QLatin1String("NFCE"))
        sql = QStringLiteral("SELECT ID_PRODUTO, QTD, GERA_ES FROM NFCE_DETALHE WHERE FKVENDA = :ID");
    else if (nome == QLatin1String("NFE"))
        sql = QStringLiteral("SELECT ID_PRODUTO, QTD, GERA_ES FROM NFE_DETALHE WHERE FKNFE = :ID");
    else
        throw std::invalid_argument((erroTabela + tabela).toStdString());
    executar(false, nullptr, [&](Trabalho &t) {
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(sql, {{QStringLiteral("ID"), codigo}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), 0, decimalDe(q.field(1)), Decimal(), q.field(2).asString().trimmed()});
        for (const LinhaDoc &l : linhas) {
            if (somenteGeraES && l.marca != QLatin1String("S"))
                continue;
            moverEstoque(t, l.produto, l.qtd, Decimal(), movimento, tipo);
        }
    });
}

void TDMEstoque::AtualizaEstoqueFiscal(const QString &aTabela, int aCodigo, const QString &aMovimento,
                                       const QString &aFiscal)
{
    if (aFiscal.trimmed() != QLatin1String("S"))
        return;
    itensDoDocumento(aTabela, aCodigo, aMovimento, QStringLiteral("F"), false,
                     QStringLiteral("Tabela de itens não suportada pelo estoque fiscal: "));
}

void TDMEstoque::AtualizaEstoqueReal(const QString &aTabela, int aCodigo, const QString &aMovimento, int Fk_venda)
{
    if (Fk_venda >= 1)
        return; // the sale's own items already moved the real balance
    itensDoDocumento(aTabela, aCodigo, aMovimento, QStringLiteral("R"), true,
                     QStringLiteral("Tabela de itens não suportada pelo estoque real: "));
}

std::vector<TItemEstornoNFe> TDMEstoque::ItensNFeParaEstorno(int aNota)
{
    std::vector<TItemEstornoNFe> itens;
    Trabalho t(*this, false, nullptr);
    // A row written before the note kept what it moved counts as moved in full.
    db::Query &q = t.exec(QStringLiteral("SELECT ID_PRODUTO, FK_GRADE, QTD, EVENDA, COALESCE(QTD_MOVIDA, QTD) "
                                         "FROM NFE_DETALHE WHERE FKNFE = :N"),
                          {{QStringLiteral("N"), aNota}});
    while (q.next())
        itens.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), decimalDe(q.field(2)), q.field(3).asString(),
                         decimalDe(q.field(4))});
    return itens;
}

QString TDMEstoque::configuracao(Trabalho &t, const QString &tabela, const QString &coluna)
{
    int empresa = dados_.idEmpresa;
    if (dados_.qryEmpresa.Ativa() && !dados_.qryEmpresa.Fim())
        empresa = dados_.qryEmpresa.Campo(QStringLiteral("CODIGO")).toInt();
    const QString chave = tabela == QLatin1String("EMPRESA") ? QStringLiteral("CODIGO") : QStringLiteral("EMPRESA");
    db::Query &q = t.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :EMPRESA").arg(coluna, tabela, chave),
                          {{QStringLiteral("EMPRESA"), empresa}});
    const QString valor = q.next() ? q.field(0).asString().trimmed() : QString();
    q.close();
    return valor;
}

void TDMEstoque::EstornarItensNFe(const std::vector<TItemEstornoNFe> &aItens, const QString &aMovimentoDaNota,
                                  int aFkVenda, db::Transaction *aTransacao)
{
    if (aFkVenda >= 1 || aItens.empty())
        return;
    const QString m = aMovimentoDaNota.trimmed().left(1).toUpper() == QLatin1String("E") ? QStringLiteral("E")
                                                                                       : QStringLiteral("S");
    const QString r = m == QLatin1String("S") ? QStringLiteral("E") : QStringLiteral("S");
    const Decimal minimo(1, 6);
    executar(aTransacao != nullptr, aTransacao, [&](Trabalho &t) {
        if (configuracao(t, QStringLiteral("VENDAS_PARAMETROS"), QStringLiteral("GERA_FI_ES")) == QLatin1String("S")) {
            // Only the real balance, as the data module's stock correction does it.
            for (const TItemEstornoNFe &i : aItens) {
                if (i.EVenda.trimmed() == QLatin1String("S"))
                    continue;
                t.exec(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + %1 WHERE CODIGO = :ID "
                                      "AND COALESCE(SERVICO, 'N') = 'N' AND (COALESCE(COMPOSICAO, 'N') <> 'S' OR FABRICADO = 'S')")
                           .arg(QtdParam),
                       {{QStringLiteral("QTD"), dec(m == QLatin1String("S") ? i.Qtd : -i.Qtd)},
                        {QStringLiteral("ID"), i.Produto}});
            }
            return;
        }
        if (configuracao(t, QStringLiteral("EMPRESA"), QStringLiteral("BAIXAR_ESTOQUE_NFE")) != QLatin1String("S"))
            return;
        // Saving the note moved QtdMovida of each item: that is what goes back.
        for (const TItemEstornoNFe &i : aItens) {
            if (i.QtdMovida.abs() < minimo)
                continue;
            moverEstoque(t, i.Produto, i.QtdMovida, Decimal(), r, QStringLiteral("R"));
            moverGrade(t, i.Grade, i.QtdMovida, r, Decimal());
            moverComposicao(t, i.Produto, i.QtdMovida, Decimal(), r, QStringLiteral("R"));
        }
    });
}

void TDMEstoque::InsereProdutoFabricado(int aProduto, const QString &aSituacao, const Decimal &aQtd_A,
                                        const Decimal &aQtd_F, const QString &aTransacao, int aFabrica,
                                        bool aSemCommit, db::Transaction *aTransacaoBanco)
{
    executar(aSemCommit, aTransacaoBanco, [&](Trabalho &t) {
        const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"),
                                                       QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), t.transacao());
        t.exec(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, E_S, QTD_F, QTD_A, TRANSACAO, "
                              "FK_FABRICA) VALUES (:CODIGO, :PRODUTO, :DATA, :ES, :QF, :QA, :TRANSACAO, :FABRICA)"),
               {{QStringLiteral("CODIGO"), codigo},
                {QStringLiteral("PRODUTO"), aProduto},
                {QStringLiteral("DATA"), QDate::currentDate()},
                {QStringLiteral("ES"), aSituacao},
                {QStringLiteral("QF"), dec(aQtd_F)},
                {QStringLiteral("QA"), dec(aQtd_A)},
                {QStringLiteral("TRANSACAO"), aTransacao},
                {QStringLiteral("FABRICA"), aFabrica}});
    });
}

// --- purchases, purchase returns and service orders ---

void TDMEstoque::movimentoDeCompra(int compra, const QString &fiscal, const QString &movimento)
{
    executar(false, nullptr, [&](Trabalho &t) {
        const bool comFiscal = fiscal.trimmed() == QLatin1String("S")
            && configuracao(t, QStringLiteral("EMPRESA"), QStringLiteral("EXIBE_ESTOQUE_FISCAL")) == QLatin1String("S");
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(QStringLiteral("SELECT FK_PRODUTO, QTD FROM COMPRA_ITENS WHERE FK_COMPRA = :ID AND QTD > 0"),
                              {{QStringLiteral("ID"), compra}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), 0, decimalDe(q.field(1)), Decimal(), QString()});
        for (const LinhaDoc &l : linhas) {
            if (comFiscal)
                moverEstoque(t, l.produto, l.qtd, Decimal(), movimento, QStringLiteral("F"));
            moverEstoque(t, l.produto, l.qtd, Decimal(), movimento, QStringLiteral("R"));
        }
    });
}

void TDMEstoque::AddEstoqueCompra(int aCompra, const QString &aFiscal)
{
    movimentoDeCompra(aCompra, aFiscal, QStringLiteral("E"));
}

void TDMEstoque::RemoveEstoqueCompra(int aCompra, const QString &aFiscal)
{
    movimentoDeCompra(aCompra, aFiscal, QStringLiteral("S"));
}

void TDMEstoque::gradesDeCompra(int compra, const QString &movimento, bool comPreco)
{
    executar(false, nullptr, [&](Trabalho &t) {
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(QStringLiteral("SELECT FK_PRODUTO, FK_GRADE, QTD, PRECO FROM COMPRA_GRADE "
                                             "WHERE FK_COMPRA = :ID AND QTD > 0"),
                              {{QStringLiteral("ID"), compra}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), decimalDe(q.field(2)),
                              decimalDe(q.field(3)), QString()});
        for (const LinhaDoc &l : linhas)
            moverGrade(t, l.grade, l.qtd, movimento, comPreco ? l.preco : Decimal());
    });
}

void TDMEstoque::AddEstoqueGRadeCompra(int aCompra)
{
    gradesDeCompra(aCompra, QStringLiteral("E"), true);
}

void TDMEstoque::RemoveEstoqueGRadeCompra(int aCompra)
{
    gradesDeCompra(aCompra, QStringLiteral("S"), false);
}

void TDMEstoque::ApagaCompra_GRade(int aCompra)
{
    executar(false, nullptr, [&](Trabalho &t) {
        t.exec(QStringLiteral("DELETE FROM COMPRA_GRADE WHERE FK_COMPRA = :COMPRA AND QTD = 0"),
               {{QStringLiteral("COMPRA"), aCompra}});
    });
}

void TDMEstoque::ApagaDevolucao_GRade(int aDevolucao)
{
    executar(false, nullptr, [&](Trabalho &t) {
        t.exec(QStringLiteral("DELETE FROM DEVOLUCAO_COMPRA_GRADE WHERE FK_DEVOLUCAO = :DEVOLUCAO AND QTD_DEVOLVIDA = 0"),
               {{QStringLiteral("DEVOLUCAO"), aDevolucao}});
    });
}

void TDMEstoque::EstoqueDevCompra(int aCompra)
{
    executar(false, nullptr, [&](Trabalho &t) {
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(QStringLiteral("SELECT ID_PRODUTO, QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_D "
                                             "WHERE FK_DEVOLUCAO_COMPRA_M = :ID AND QTD_DEVOLVIDA > 0"),
                              {{QStringLiteral("ID"), aCompra}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), 0, decimalDe(q.field(1)), Decimal(), QString()});
        for (const LinhaDoc &l : linhas) {
            moverEstoque(t, l.produto, l.qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"));
            moverComposicao(t, l.produto, l.qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"));
        }
    });
}

void TDMEstoque::EstoqueGRadeDevCompra(int aDevolucao)
{
    executar(false, nullptr, [&](Trabalho &t) {
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(QStringLiteral("SELECT FK_PRODUTO, FK_GRADE, QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_GRADE "
                                             "WHERE FK_DEVOLUCAO = :ID AND QTD_DEVOLVIDA > 0"),
                              {{QStringLiteral("ID"), aDevolucao}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), decimalDe(q.field(2)), Decimal(), QString()});
        for (const LinhaDoc &l : linhas)
            moverGrade(t, l.grade, l.qtd, QStringLiteral("S"), Decimal());
    });
}

void TDMEstoque::EstoqueGradeOS(int aDevolucao, const QString &Operacao)
{
    executar(false, nullptr, [&](Trabalho &t) {
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(QStringLiteral("SELECT FK_PRODUTO, FK_GRADE, QTD FROM OS_DETALHE "
                                             "WHERE FK_OS_MASTER = :ID AND FK_GRADE > 0"),
                              {{QStringLiteral("ID"), aDevolucao}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), decimalDe(q.field(2)), Decimal(), QString()});
        for (const LinhaDoc &l : linhas)
            moverGrade(t, l.grade, l.qtd, Operacao, Decimal());
    });
}

void TDMEstoque::CancelaOS(int aDevolucao)
{
    executar(false, nullptr, [&](Trabalho &t) {
        std::vector<LinhaDoc> linhas;
        db::Query &q = t.exec(QStringLiteral("SELECT FK_PRODUTO, QTD FROM OS_DETALHE WHERE FK_OS_MASTER = :ID"),
                              {{QStringLiteral("ID"), aDevolucao}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), 0, decimalDe(q.field(1)), Decimal(), QString()});
        for (const LinhaDoc &l : linhas) {
            moverEstoque(t, l.produto, l.qtd, Decimal(), QStringLiteral("E"), QStringLiteral("R"));
            moverComposicao(t, l.produto, l.qtd, Decimal(), QStringLiteral("E"), QStringLiteral("R"));
        }
    });
}

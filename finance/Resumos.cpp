/*
 * Answers counters and balances by adding up summary rows, and shortens those summaries when they
 * have grown. A reader groups the rows by key and, in the same pass, compares how many rows it
 * added with how many keys it saw; past kSobraDoResumo it calls the matching fold once its own
 * query is closed. The folds share compactar, which differs between tables just in its SQL texts
 * and column names. The figures are complete before a fold starts, so a fold that gives up does
 * not change them.
 */
#include "finance/Resumos.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QElapsedTimer>

namespace financeiro {

namespace {

QString letra(Lado lado) { return lado == Lado::Receber ? QStringLiteral("R") : QStringLiteral("P"); }

// Runs the fold in its own snapshot: the rows it adds up are the very rows it deletes, and rows
// other terminals write meanwhile are not seen and stay. NO WAIT: a terminal folding the same
// rows makes this one give up at once.
bool compactar(db::Connection &c, const QString &grupos, const QString &apagar, const QString &inserir, const QString &contar,
               const QVariantHash &p,
               const QStringList &chaves, const QStringList &somas, const QString &oQue)
{
    QElapsedTimer t;
    t.start();
    db::TxOptions o = db::TxOptions::snapshot();
    o.wait = db::TxOptions::Wait::NoWait;
    auto tx = c.newTransaction(o);
    tx->start();
    // Declared outside the try because the log line after it reports the number of keys.
    int n = 0;
    try {
        struct Grupo {
            QVariantList chave;
            qint64 qtd = 0;
            db::Decimal a, b;
        };
        // The groups are held in memory because the insert needs them after the delete has taken
        // away the rows they came from.
        std::vector<Grupo> g;
        {
            db::Query q(c, tx.get());
            q.exec(grupos, p);
            // `grupos` must select the keys in the order of `chaves`, then the count, then two
            // amounts. With VENCIMENTO and QUITADO k is 2, so the count is field 2 and the amounts
            // are fields 3 and 4.
            const int k = int(chaves.size());
            while (q.next()) {
                Grupo x;
                for (int i = 0; i < k; ++i)
                    x.chave << q.field(i).value();
                x.qtd = q.field(k).asInt();
                x.a = q.field(k + 1).asDecimal();
                x.b = q.field(k + 2).asDecimal();
                g.push_back(std::move(x));
            }
        }
        // Every row of the company the snapshot sees goes, and one row per key comes back: the
        // sums above were read in this same snapshot, so they are exactly the rows deleted.
        {
            db::Query del(c, tx.get());
            del.exec(apagar, p);
        }
        db::Query ins(c, tx.get());
        ins.prepare(inserir);
        for (const Grupo &x : g) {
            // Differences that cancel out, such as +1 and -1 with amounts that add up to zero,
            // leave no row behind. The key is still part of the number logged, which counts keys
            // read and not rows written.
            if (x.qtd == 0 && x.a.isZero() && x.b.isZero())
                continue;  // nothing left under this key
            // The parameters that limited the delete are also columns of the insert, so the folded
            // rows return under the same side and company.
            for (auto it = p.begin(); it != p.end(); ++it)
                ins.bind(it.key(), it.value());
            for (int i = 0; i < chaves.size(); ++i)
                ins.bind(chaves[i], x.chave[i]);
            ins.bind(somas[0], x.qtd);
            // A summary with the row count alone names no amounts.
            if (somas.size() > 2) {
                ins.bind(somas[1], QVariant::fromValue(x.a)).bind(somas[2], QVariant::fromValue(x.b));
            }
            ins.exec();
        }
        n = int(g.size());
        tx->commit();
        // The deleted versions are collected now, by the terminal that folded, not by the next
        // reader of the counters.
        auto leitura = c.newTransaction(db::TxOptions::readOnlyCommitted());
        leitura->start();
        db::Query q(c, leitura.get());
        q.exec(contar, p);
        // The count itself is not used; the statement is run for its pass over the rows.
        while (q.next()) {
        }
        leitura->commit();
    } catch (const std::exception &e) {
        // A failure before the commit, a lock refused by NO WAIT included, undoes the delete and
        // the inserts together: the summary keeps its many rows and the same totals. It is logged
        // and not thrown, so a reader can still return its figures.
        tx->rollback();
        TLog::Info(QStringLiteral("Financeiro"), oQue, QStringLiteral("resumo não compactado: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    TLog::Info(QStringLiteral("Financeiro"), oQue, QStringLiteral("resumo compactado: %1 chave(s) em %2 ms").arg(n).arg(t.elapsed()));
    return true;
}

} // namespace

// The side and the company are in the filter of the three statements that touch the rows, so
// folding the receivables leaves the payables as they were.
bool CompactarResumoTitulos(db::Connection &c, Lado lado, int empresa)
{
    const QVariantHash p{{QStringLiteral("L"), letra(lado)}, {QStringLiteral("E"), empresa}};
    return compactar(c,
                     QStringLiteral("SELECT VENCIMENTO, QUITADO, SUM(QTD), SUM(RESTANTE), SUM(PAGO) FROM FIN_RESUMO_TITULOS "
                                    "WHERE LADO = :L AND EMPRESA = :E GROUP BY VENCIMENTO, QUITADO"),
                     QStringLiteral("DELETE FROM FIN_RESUMO_TITULOS WHERE LADO = :L AND EMPRESA = :E"),
                     QStringLiteral("INSERT INTO FIN_RESUMO_TITULOS (LADO, EMPRESA, VENCIMENTO, QUITADO, QTD, RESTANTE, PAGO) "
                                    "VALUES (:L, :E, :VENCIMENTO, :QUITADO, :QTD, :RESTANTE, :PAGO)"),
                     QStringLiteral("SELECT COUNT(*) FROM FIN_RESUMO_TITULOS WHERE LADO = :L AND EMPRESA = :E"),
                     p, {QStringLiteral("VENCIMENTO"), QStringLiteral("QUITADO")},
                     {QStringLiteral("QTD"), QStringLiteral("RESTANTE"), QStringLiteral("PAGO")},
                     lado == Lado::Receber ? QStringLiteral("contadores do contas a receber") : QStringLiteral("contadores do contas a pagar"));
}

// CLASSE stays in the key because SaldoDoResumoCaixa filters on it; merging classes would make its
// cards 1 and 2 wrong.
bool CompactarResumoCaixa(db::Connection &c, int empresa)
{
    const QVariantHash p{{QStringLiteral("E"), empresa}};
    return compactar(c,
                     QStringLiteral("SELECT FKCONTA, MES, CLASSE, SUM(QTD), SUM(ENTRADA), SUM(SAIDA) FROM CAIXA_RESUMO "
                                    "WHERE EMPRESA = :E GROUP BY FKCONTA, MES, CLASSE"),
                     QStringLiteral("DELETE FROM CAIXA_RESUMO WHERE EMPRESA = :E"),
                     QStringLiteral("INSERT INTO CAIXA_RESUMO (EMPRESA, FKCONTA, MES, CLASSE, QTD, ENTRADA, SAIDA) "
                                    "VALUES (:E, :FKCONTA, :MES, :CLASSE, :QTD, :ENTRADA, :SAIDA)"),
                     QStringLiteral("SELECT COUNT(*) FROM CAIXA_RESUMO WHERE EMPRESA = :E"),
                     p, {QStringLiteral("FKCONTA"), QStringLiteral("MES"), QStringLiteral("CLASSE")},
                     {QStringLiteral("QTD"), QStringLiteral("ENTRADA"), QStringLiteral("SAIDA")}, QStringLiteral("livro caixa"));
}

bool CompactarResumoUsoFormas(db::Connection &c)
{
    // This summary has a count and no amounts. The two zero columns are there because compactar
    // reads two amounts after the count, and the single name in the last list keeps them out of
    // the insert. With no parameters, the fold covers the whole table.
    return compactar(c,
                     QStringLiteral("SELECT FK_FPG, LUGAR, SUM(QTD), CAST(0 AS NUMERIC(18,2)), CAST(0 AS NUMERIC(18,2)) FROM FPG_USO_RESUMO "
                                    "GROUP BY FK_FPG, LUGAR"),
                     QStringLiteral("DELETE FROM FPG_USO_RESUMO"),
                     QStringLiteral("INSERT INTO FPG_USO_RESUMO (FK_FPG, LUGAR, QTD) VALUES (:FK_FPG, :LUGAR, :QTD)"),
                     QStringLiteral("SELECT COUNT(*) FROM FPG_USO_RESUMO"), {}, {QStringLiteral("FK_FPG"), QStringLiteral("LUGAR")},
                     {QStringLiteral("QTD")}, QStringLiteral("usos das formas de pagamento"));
}

void CompactarResumoUsoFormasSeCresceu(db::Connection &c)
{
    qint64 linhas = 0, chaves = 0;
    {
        db::Query q(c, &c.reading());
        // One result row comes back per key, so the counts add up to the rows of the table and the
        // fetches give the keys. 2500 rows in 400 keys leave 2100 to spare and are folded; 2400
        // rows leave exactly 2000 and are not.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM FPG_USO_RESUMO GROUP BY FK_FPG, LUGAR"));
        while (q.next()) {
            linhas += q.field(0).asInt();
            ++chaves;
        }
    }
    if (linhas - chaves > kSobraDoResumo)
        CompactarResumoUsoFormas(c);
}

void CompactarResumoCaixaSeCresceu(db::Connection &c, int empresa)
{
    // Rows and keys per company (of the one asked for, or of every one for 0).
    std::vector<int> empresas;
    {
        // The inner query gives one line per key with its number of rows N. Per company, SUM(N) is
        // then the rows and COUNT(*) the keys.
        QString sql = QStringLiteral("SELECT EMPRESA, SUM(N), COUNT(*) FROM (SELECT R.EMPRESA, COUNT(*) N FROM CAIXA_RESUMO R "
                                     "WHERE R.EMPRESA IS NOT NULL%1 GROUP BY R.EMPRESA, R.FKCONTA, R.MES, R.CLASSE) GROUP BY EMPRESA");
        QVariantHash p;
        if (empresa != 0) {
            sql = sql.arg(QStringLiteral(" AND R.EMPRESA = :E"));
            p.insert(QStringLiteral("E"), empresa);
        } else {
            // The marker has to be replaced here too, or a literal %1 would stay in the SQL.
            sql = sql.arg(QString());
        }
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.exec(sql, p);
        while (q.next())
            if (q.field(1).asInt() - q.field(2).asInt() > kSobraDoResumo)
                empresas.push_back(int(q.field(0).asInt()));
    }
    // The folds wait until the block above has ended, so the query that chose the companies is
    // gone by then. The result is ignored: a company whose fold gave up does not hold back the
    // next one.
    for (const int e : empresas)
        CompactarResumoCaixa(c, e);
}

Contadores ContadoresDoResumo(db::Connection &c, Lado lado, int empresa, const QDate &hoje)
{
    Contadores r;
    qint64 linhas = 0, chaves = 0;
    {
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT VENCIMENTO, QUITADO, COUNT(*), SUM(QTD), SUM(RESTANTE), SUM(PAGO) FROM FIN_RESUMO_TITULOS "
                              "WHERE LADO = :L AND EMPRESA = :E GROUP BY VENCIMENTO, QUITADO"),
               {{QStringLiteral("L"), letra(lado)}, {QStringLiteral("E"), empresa}});
        while (q.next()) {
            const QDate venc = q.field(0).asDate();
            const bool quitado = q.field(1).asString().trimmed() == u"S";
            linhas += q.field(2).asInt();
            ++chaves;
            const qint64 n = q.field(3).asInt();
            const db::Decimal resta = q.field(4).asDecimal(), pago = q.field(5).asDecimal();
            // Card 0 counts every title; 1 to 3 split the open ones by the due date; 4 the settled.
            int cartao = 0;
            // Settled is tested first, so a settled title with a past due date goes to card 4 and
            // not to 3. If today is the 10th, an open title due on the 11th goes to card 1, on the
            // 10th to 2 and on the 9th to 3. An open title without a valid due date stays at 0 and
            // enters just the totals.
            if (quitado)
                cartao = 4;
            else if (venc.isValid())
                cartao = venc > hoje ? 1 : venc == hoje ? 2 : 3;
            r.quantidade[0] += n;
            r.pago[0] = r.pago[0] + pago;
            // Settled rows add to the count and the paid sum but not to the open balance, which is
            // why card 4 gets no balance.
            if (!quitado)
                r.saldo[0] = r.saldo[0] + resta;
            if (cartao > 0) {
                r.quantidade[cartao] += n;
                r.pago[cartao] = r.pago[cartao] + pago;
                if (!quitado)
                    r.saldo[cartao] = r.saldo[cartao] + resta;
            }
        }
    }
    if (linhas - chaves > kSobraDoResumo)
        CompactarResumoTitulos(c, lado, empresa);
    return r;
}

db::Decimal SaldoDoResumoCaixa(db::Connection &c, int empresa, int conta, const QDate &mes, int cartao)
{
    db::Decimal saldo;
    qint64 linhas = 0, chaves = 0;
    {
        // MES < :M leaves out the month of `mes` itself, so the sum covers the months before it.
        QString sql = QStringLiteral("SELECT CLASSE, COUNT(*), SUM(ENTRADA) - SUM(SAIDA) FROM CAIXA_RESUMO WHERE EMPRESA = :E AND MES < :M");
        QVariantHash p{{QStringLiteral("E"), empresa}, {QStringLiteral("M"), mes}};
        if (conta > 0) {
            sql += QStringLiteral(" AND FKCONTA = :C");
            p.insert(QStringLiteral("C"), conta);
        }
        // The number of keys read tells whether the rows want folding.
        sql += QStringLiteral(" GROUP BY FKCONTA, MES, CLASSE");
        db::Query q(c, &c.reading());
        q.exec(sql, p);
        while (q.next()) {
            const int classe = int(q.field(0).asInt());
            // Counted before the card filter, since the fold works on every class and not just on
            // those the card shows.
            linhas += q.field(1).asInt();
            ++chaves;
            // CLASSE is read as bits: 1 for card 1 and 2 for card 2. A row of class 3 passes both
            // cards, and one of class 0 enters just the sum without a card.
            if (cartao == 1 && !(classe & 1))
                continue;
            if (cartao == 2 && !(classe & 2))
                continue;
            saldo = saldo + q.field(2).asDecimal();
        }
    }
    // With an account given, the surplus is measured on that account's rows, yet the fold covers
    // the whole company.
    if (linhas - chaves > kSobraDoResumo)
        CompactarResumoCaixa(c, empresa);
    return saldo;
}

} // namespace financeiro

// The summaries behind the list counters and the cash book's balance before the period: after
// any mix of writes they give the figures of the direct sums, before and after folding, and a
// fold never loses a row another terminal is still writing.
#include "Apoio.h"

#include "finance/Movimentos.h"
#include "finance/Resumos.h"
#include "finance/Titulos.h"

#include <QFile>

using namespace fin_teste;
using namespace financeiro;

namespace {

// Holds two ways to reach the same figures: the summary tables, through the code under test, and
// plain sums over the titles and cash rows. The tests write through titulo and caixa, commit, and
// then demand that both ways agree.
class Resumos : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // Read once so that rows and filters share one date. Some statements in the tests use
        // CURRENT_DATE instead, which has to be the same day.
        hoje = QDate::currentDate();
        // Person 60 is the supplier put on every payable title, and account 2 lets cash rows be
        // split or moved between accounts.
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "FORNECEDORA LTDA"}, {"FORN", "S"}});
        inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 2}, {"DESCRICAO", "BANCO"}, {"TIPO", "X"}, {"ATIVO", "S"}, {"EMPRESA", 1}});
        c().commit();
    }
    // Stores a title on either side, choosing the table and column names by side. The paid amount
    // is derived: a value of 50.00 with 20.00 left gives 30.00 paid. A null QVariant as due date
    // leaves the title without one. Nothing is committed here; the caller has to do it before
    // comparing.
    void titulo(Lado lado, int cod, const char *valor, const char *resta, const char *sit, const QVariant &venc, int empresa = 1)
    {
        const bool rec = lado == Lado::Receber;
        inserir(c(), rec ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR"),
                {{"CODIGO", cod}, {rec ? "FKCLIENTE" : "FKFORNECE", rec ? 50 : 60}, {"FKEMPRESA", empresa}, {"DOC", "D"},
                 {"VALOR", D(valor)}, {rec ? "VRECEBIDO" : "VLPAGO", D(valor) - D(resta)}, {"VL_RESTANTE", D(resta)},
                 {"SITUACAO", sit}, {"DTVENCIMENTO", venc}, {"FLAG", "N"}});
    }
    // The counters read straight from the titles (the statement the lists run under a filter).
    Contadores direto(Lado lado)
    {
        FiltroTitulos f;
        f.lado = lado;
        f.empresa = 1;
        f.hoje = hoje;
        const ConsultaLista cl = ConsultaContadores(f);
        Contadores r;
        db::Query q(c(), &c().reading());
        q.exec(cl.sql, cl.params);
        // The statement yields one row with all cards side by side, so a single next() is enough.
        EXPECT_TRUE(q.next());
        // Each card has three numbered columns: Q for the count, S for the balance and R for the
        // amount paid. Card 2 is thus read from Q2, S2 and R2.
        for (int i = 0; i < kCartoes; ++i) {
            r.quantidade[i] = q.field(QStringLiteral("Q%1").arg(i)).asInt();
            r.saldo[i] = q.field(QStringLiteral("S%1").arg(i)).asDecimal();
            r.pago[i] = q.field(QStringLiteral("R%1").arg(i)).asDecimal();
        }
        q.close();
        return r;
    }
    // Compares company 1 card by card. The text passed in names the last write, so a failure tells
    // which step made the summary drift.
    void confere(Lado lado, const char *quando)
    {
        const Contadores a = ContadoresDoResumo(c(), lado, 1, hoje), b = direto(lado);
        EXPECT_EQ(a.quantidade, b.quantidade) << quando;
        for (int i = 0; i < kCartoes; ++i) {
            EXPECT_EQ(a.saldo[i], b.saldo[i]) << quando << " card " << i;
            EXPECT_EQ(a.pago[i], b.pago[i]) << quando << " card " << i;
        }
    }
    // A null pointer stores a null amount and "0" stores a real zero; both occur in cash rows and
    // must add up alike.
    void caixa(int cod, int conta, const char *entrada, const char *saida, const QDate &d, int empresa = 1)
    {
        inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", cod}, {"EMPRESA", empresa}, {"FKCONTA", conta}, {"EMISSAO", d},
                                               {"ENTRADA", entrada ? QVariant::fromValue(D(entrada)) : QVariant()},
                                               {"SAIDA", saida ? QVariant::fromValue(D(saida)) : QVariant()}, {"HISTORICO", "X"}});
    }
    // ENTRADA − SAIDA before `ini`, read straight from CAIXA.
    Decimal anteriorDireto(int conta, const QDate &ini, int cartao)
    {
        QString sql = QStringLiteral("SELECT SUM(COALESCE(ENTRADA, 0) - COALESCE(SAIDA, 0)) FROM CAIXA WHERE EMPRESA = 1 AND EMISSAO < :I");
        if (conta > 0)
            sql += QStringLiteral(" AND FKCONTA = %1").arg(conta);
        if (cartao == 1)
            sql += QStringLiteral(" AND COALESCE(ENTRADA, 0) > 0");
        if (cartao == 2)
            sql += QStringLiteral(" AND COALESCE(SAIDA, 0) > 0");
        // A card selects whole rows, not one side of them. A row with 7.00 in and 2.00 out adds
        // its net 5.00 under card 1 and again under card 2.
        return dec(sql, {{QStringLiteral("I"), ini}});
    }
    int linhasDoResumo(const char *tabela) { return conta(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(tabela))); }
    QDate hoje;
};

} // namespace

// The same steps run for both sides. Codes 0 to 7 can repeat because receivables and payables live
// in separate tables.
TEST_F(Resumos, ContadoresDoResumoIguaisAosDiretosDepoisDeCadaEscrita)
{
    for (Lado lado : {Lado::Receber, Lado::Pagar}) {
        const QString t = lado == Lado::Receber ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR");
        const QString pago = lado == Lado::Receber ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO");
        titulo(lado, 1, "100.00", "100.00", "A", hoje.addDays(-40));
        titulo(lado, 2, "50.00", "20.00", "P", hoje);
        titulo(lado, 3, "70.00", "70.00", "A", hoje.addDays(9));
        titulo(lado, 4, "30.00", "0", "T", hoje.addDays(-2));
        titulo(lado, 5, "15.00", "15.00", "A", QVariant());      // no due date: only on TODAS
        titulo(lado, 6, "11.00", "11.00", nullptr, hoje.addDays(-1)); // empty situation is open
        titulo(lado, 0, "999.00", "999.00", "A", hoje);          // code 0 is never listed
        titulo(lado, 7, "500.00", "500.00", "A", hoje, 2);       // another company
        c().commit();
        confere(lado, "after the inserts");
        // The writes build on each other, so their order matters. Between them they change
        // amounts, situation, due date and company, set amounts to null and delete a row, which
        // are the ways a title can move between summary keys.
        const std::pair<const char *, QString> escritas[] = {
            {"settled", QStringLiteral("UPDATE %1 SET SITUACAO = 'T', VL_RESTANTE = 0, %2 = 100 WHERE CODIGO = 1").arg(t, pago)},
            {"new due date", QStringLiteral("UPDATE %1 SET DTVENCIMENTO = CURRENT_DATE - 3 WHERE CODIGO = 3").arg(t)},
            {"mark only", QStringLiteral("UPDATE %1 SET FLAG = 'S', FK_USUARIO = 7 WHERE CODIGO = 2").arg(t)},
            {"reversed", QStringLiteral("UPDATE %1 SET SITUACAO = 'A', VL_RESTANTE = 30, %2 = 0 WHERE CODIGO = 4").arg(t, pago)},
            {"empty amounts", QStringLiteral("UPDATE %1 SET VL_RESTANTE = NULL, %2 = NULL WHERE CODIGO = 6").arg(t, pago)},
            {"deleted", QStringLiteral("DELETE FROM %1 WHERE CODIGO = 5").arg(t)},
            {"moved company", QStringLiteral("UPDATE %1 SET FKEMPRESA = 1 WHERE CODIGO = 7").arg(t)},
        };
        for (const auto &[quando, sql] : escritas) {
            c().execute(sql);
            // Committed and compared after each write, so that two errors cannot cancel out
            // unnoticed at the end.
            c().commit();
            confere(lado, quando);
        }
        // A mark writes no row of difference.
        const int antes = linhasDoResumo("FIN_RESUMO_TITULOS");
        c().execute(QStringLiteral("UPDATE %1 SET FLAG = 'N', FK_USUARIO = NULL").arg(t));
        c().commit();
        EXPECT_EQ(linhasDoResumo("FIN_RESUMO_TITULOS"), antes);
        // Must succeed, or the row count after the loop would meet unfolded differences. For
        // receivables, six listed titles remain by then: title 1 settled, and titles 2, 3, 4, 6
        // and 7 open. Titles 2 and 7 are both due today, so five keys are left, and keys whose
        // differences cancelled out must be gone.
        ASSERT_TRUE(CompactarResumoTitulos(c(), lado, 1));
        confere(lado, "after folding");
    }
    // Folded: one row per key (due date and settled or not) of company 1, plus company 2's
    // rows that were never folded.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM FIN_RESUMO_TITULOS WHERE EMPRESA = 1 AND LADO = 'R'")),
              conta(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT DTVENCIMENTO, IIF(SITUACAO = 'T', 'S', 'N') AS Q "
                                   "FROM CRECEBER WHERE FKEMPRESA = 1 AND CODIGO > 0)")));
}

// Covers both meetings of two terminals: a fold beside an uncommitted write, which must go
// through, and a fold over rows held by someone else, which must give up.
TEST_F(Resumos, DobraNaoPerdeOQueOutroTerminalAindaGrava)
{
    titulo(Lado::Receber, 1, "10.00", "10.00", "A", hoje);
    titulo(Lado::Receber, 2, "20.00", "20.00", "A", hoje);
    c().commit();
    // Another terminal writes a title of the same key and has not committed yet.
    TDados outro;
    // A second connection to the same database, with transactions of its own, plays the other
    // terminal.
    outro.Conexao.open(banco.params());
    inserir(outro.Conexao, QStringLiteral("CRECEBER"),
            {{"CODIGO", 3}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("5.00")}, {"VRECEBIDO", D("0")}, {"VL_RESTANTE", D("5.00")},
             {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje}, {"FLAG", "N"}});
    ASSERT_TRUE(CompactarResumoTitulos(c(), Lado::Receber, 1));
    // The fold above could not see this title's difference, so it had to leave it alone. Had it
    // replaced the key with a total read from the titles and cleared the rest, the 5.00 would be
    // lost or counted twice now.
    outro.Conexao.commit();
    const Contadores k = ContadoresDoResumo(c(), Lado::Receber, 1, hoje);
    // Card 2 holds the three open titles due today: 10.00 + 20.00 from before the fold and 5.00
    // committed after it make 35.00.
    EXPECT_EQ(k.quantidade[2], 3);
    EXPECT_EQ(k.saldo[2], D("35.00"));
    confere(Lado::Receber, "after the other terminal's commit");
    // Two folds at once: the second gives up and the figures stay.
    titulo(Lado::Receber, 4, "1.00", "1.00", "A", hoje);
    c().commit();
    auto tx = outro.Conexao.newTransaction();
    tx->start();
    // Titles 1 and 2 are already folded into one row of quantity 2, so this takes the single rows
    // of titles 3 and 4. Left uncommitted, the delete keeps them locked against the fold.
    outro.Conexao.execute(QStringLiteral("DELETE FROM FIN_RESUMO_TITULOS WHERE LADO = 'R' AND VENCIMENTO = CURRENT_DATE AND QTD = 1"));
    // (the other terminal holds those rows as a fold would)
    EXPECT_FALSE(CompactarResumoTitulos(c(), Lado::Receber, 1));
    // Undoing the delete brings the held rows back, so the four titles must again add up to 36.00
    // in both readings.
    tx->rollback();
    outro.Conexao.rollback();
    confere(Lado::Receber, "after a fold that gave up");
}

// The balance before a period is checked for rows that were changed after being stored, since each
// change has to take the old amount out of its old place and put the new one in.
TEST_F(Resumos, SaldoAnteriorDoResumoIgualAoDireto)
{
    // Dates hang on the first of the current month, so the rows fall in known months whatever day
    // the test runs.
    const QDate mes(hoje.year(), hoje.month(), 1);
    caixa(1, 1, "100.00", nullptr, mes.addMonths(-3).addDays(4));
    caixa(2, 1, nullptr, "30.00", mes.addMonths(-1));
    caixa(3, 2, "7.00", "2.00", mes.addMonths(-1).addDays(20));  // both sides: on both cards
    caixa(4, 1, "10.00", nullptr, mes.addDays(1));
    caixa(5, 1, nullptr, "4.00", mes.addDays(2));
    // Later than every start date used below, so it must never appear in a previous balance.
    caixa(6, 2, "9.00", nullptr, mes.addDays(3));
    caixa(7, 1, "500.00", nullptr, mes.addMonths(-2), 2);         // another company
    caixa(8, 1, "0", "0", mes.addMonths(-2));
    c().commit();
    // These writes change an amount, a month, an account and the existence of a row. For a period
    // starting on the first of this month, the balance over all accounts becomes 100 - 40 + 5 - 4
    // = 61.00: -44.00 in account 1 and 105.00 in account 2.
    c().execute(QStringLiteral("UPDATE CAIXA SET SAIDA = 40 WHERE CODIGO = 2"));
    c().execute(QStringLiteral("UPDATE CAIXA SET EMISSAO = EMISSAO - 31 WHERE CODIGO = 5"));
    c().execute(QStringLiteral("UPDATE CAIXA SET FKCONTA = 2 WHERE CODIGO = 1"));
    c().execute(QStringLiteral("DELETE FROM CAIXA WHERE CODIGO = 8"));
    c().commit();
    // The unfolded pass has to come first, as the fold is not undone. Both passes compare the same
    // 27 combinations of start, account and card.
    for (bool dobrado : {false, true}) {
        if (dobrado)
            ASSERT_TRUE(CompactarResumoCaixa(c(), 1));
        // Periods starting on the first of a month and in its middle, every account and each one.
        for (const QDate &ini : {mes, mes.addDays(2), mes.addMonths(-1).addDays(10)})
            for (int conta : {0, 1, 2})
                for (int cartao : {0, 1, 2}) {
                    FiltroCaixa f;
                    f.empresa = 1;
                    f.conta = conta;
                    // Card 0 applies no restriction. Cards 1 and 2 do not add up to it: for the
                    // start on the first they give 105.00 and -39.00, which is 66.00 and not
                    // 61.00, as the row with both sides counts in each.
                    f.cartao = cartao;
                    f.inicio = ini;
                    f.fim = hoje;
                    EXPECT_EQ(LerTotaisCaixa(c(), f).anterior, anteriorDireto(conta, ini, cartao))
                        << "folded " << dobrado << " start " << qPrintable(ini.toString(Qt::ISODate)) << " account " << conta << " card " << cartao;
                }
    }
}

// A database upgraded with titles and cash rows already stored: the migration run again over
// them gives one row per key with the figures of the direct sums.
TEST_F(Resumos, MigracaoPreencheOsResumosDasLinhasGuardadas)
{
    // The data includes a pair of titles that share a key, a settled title and one without a due
    // date, so that the rebuild has to group and also keep a null date.
    const QDate mes(hoje.year(), hoje.month(), 1);
    titulo(Lado::Receber, 1, "100.00", "100.00", "A", hoje.addDays(-40));
    titulo(Lado::Receber, 2, "50.00", "20.00", "P", hoje.addDays(-40));
    titulo(Lado::Receber, 3, "30.00", "0", "T", hoje);
    titulo(Lado::Receber, 4, "15.00", "15.00", "A", QVariant());
    titulo(Lado::Pagar, 1, "70.00", "70.00", "A", hoje.addDays(5));
    caixa(1, 1, "100.00", nullptr, mes.addMonths(-2));
    caixa(2, 1, nullptr, "30.00", mes.addMonths(-2).addDays(3));
    caixa(3, 2, "7.00", "2.00", mes.addMonths(-1));
    c().commit();
    // As before the triggers: no summary rows.
    c().execute(QStringLiteral("DELETE FROM FIN_RESUMO_TITULOS"));
    // The inserts above already filled both summaries. They are emptied so that the figures
    // checked below can only come from the script.
    c().execute(QStringLiteral("DELETE FROM CAIXA_RESUMO"));
    c().commit();
    QFile f(QStringLiteral(VAREJO_MIGRACOES "/20270101_87a_resumos_financeiros.sql"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    db::ScriptRunner r(c());
    QStringList erros;
    // Failing statements are collected instead of stopping at the first, and cut to 80 characters,
    // so that one failed run shows every problem in readable form.
    r.onError = [&](const db::ScriptError &e) { erros << e.statement.left(80) + QStringLiteral(": ") + e.error.message(); };
    r.run(QString::fromUtf8(f.readAll()));
    c().commit();
    // Has to hold before the figures are compared, since a script that ran in part would give
    // misleading differences.
    ASSERT_TRUE(erros.isEmpty()) << erros.join(QLatin1Char('\n')).toStdString();
    // Receivables 1 and 2 share due date and open state and become one row; the settled one, the
    // undated one and the payable give one each, so five titles make four rows.
    EXPECT_EQ(linhasDoResumo("FIN_RESUMO_TITULOS"), 4) << "one row per side, due date and settled or not";
    confere(Lado::Receber, "after the migration");
    confere(Lado::Pagar, "after the migration");
    for (int conta : {0, 1, 2}) {
        FiltroCaixa fc;
        fc.empresa = 1;
        fc.conta = conta;
        fc.inicio = mes;
        fc.fim = hoje;
        // Before this month, account 1 has 100 - 30 = 70.00 and account 2 has 7 - 2 = 5.00, so
        // account 0 must give 75.00.
        EXPECT_EQ(LerTotaisCaixa(c(), fc).anterior, anteriorDireto(conta, mes, 0)) << conta;
    }
}

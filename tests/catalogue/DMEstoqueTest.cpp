// The stock module on a migrated database.
#include "catalogue/DMEstoque.h"
#include "tests/catalogue/Apoio.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <thread>

using db::Decimal;
using namespace catalogo_teste;

namespace {

// Adds the stock module to the base fixture. It is built on the data module, so it comes after it
// in SetUp and goes before it in TearDown.
class Estoque : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        estoque = std::make_unique<TDMEstoque>(*dados);
    }
    void TearDown() override
    {
        estoque.reset();
        BaseBanco::TearDown();
    }
    std::unique_ptr<TDMEstoque> estoque;
};

// E and S are the movement letters, entry and exit; R and F pick the balance, QTD_ATUAL or
// QTD_FISCAL. S also serves below as the plain yes flag that some calls take.
const QString E = QStringLiteral("E");
const QString S = QStringLiteral("S");
const QString R = QStringLiteral("R");
const QString F = QStringLiteral("F");

} // namespace

TEST_F(Estoque, AtualizaEstoqueMovesTheDifferenceAndFlipsADecrease)
{
    // The quantity moved is qtd minus anterior. An exit edited from 5 to 3 gives -2, so the
    // balance goes from 10 to 12; a negative difference turns the direction round instead of being
    // refused.
    const struct {
        const char *qtd, *anterior, *movimento, *tipo;
        // Filled by position, so the rows depend on the field order of Produto: code, balance,
        // service, kit, fabricated, controls batches.
        Produto produto;
        const char *real, *fiscal;
    } casos[] = {
        {"3", "5", "S", "R", {1}, "12", "10"},                 // a smaller exit is an entry of 2
        {"3", "5", "E", "R", {2}, "8", "10"},                  // a smaller entry is an exit of 2
        {"5", "3", "S", "F", {3}, "10", "8"},
        {"1.5", "0", "E", "F", {4}, "10", "11.5"},
        {"12.5", "0", "S", "R", {5}, "-2.5", "10"},             // below zero, nothing refused
        {"0", "0", "S", "R", {6}, "10", "10"},
        {"4", "0", "S", "R", {7, "10", "S"}, "10", "10"},       // a service never moves
        {"4", "0", "S", "R", {8, "10", "N", "S"}, "10", "10"},  // a kit's own balance never moves
        {"4", "0", "S", "R", {9, "10", "N", "S", "S"}, "6", "10"}, // a fabricated product does
        {"4", "0", "X", "R", {10}, "10", "10"},                 // unknown movement
        {"4", "0", "S", "Z", {11}, "10", "10"},                 // unknown kind
        {"0.001", "0", "S", "R", {12, "0"}, "-0.001", "10"},
    };
    // All products are created before the first move and checked after the last, so a move that
    // reaches another product's row also shows.
    for (const auto &c : casos)
        produto(c.produto);
    for (const auto &c : casos)
        estoque->AtualizaEstoque(c.produto.codigo, D(c.qtd), D(c.anterior), QString::fromLatin1(c.movimento),
                                 QString::fromLatin1(c.tipo), false);
    for (const auto &c : casos) {
        EXPECT_EQ(saldo(c.produto.codigo), D(c.real)) << "produto " << c.produto.codigo;
        EXPECT_EQ(saldo(c.produto.codigo, "QTD_FISCAL"), D(c.fiscal)) << "produto " << c.produto.codigo;
    }
    EXPECT_NO_THROW(estoque->AtualizaEstoque(999, D("1"), Decimal(), S, R, false)) << "a missing product moves nothing";
}

TEST_F(Estoque, AKitMovesItsComponentsExactly)
{
    produto({1, "10", "N", "S"});            // kit: 2 x A, 0.5 x B
    produto({2, "100"});
    produto({3, "100"});
    componente(1, 2, "2");
    componente(1, 3, "0.5");
    produto({4, "10", "N", "S", "S"});       // fabricated, with the same components
    componente(4, 2, "2");
    produto({5, "10", "N", "S"});            // kit whose component quantity needs 6 places
    produto({6, "0"});
    componente(5, 6, "0.333");
    produto({7, "10", "S"});                 // a service among the components
    componente(5, 7, "1");

    // Both calls are made for each product, and each decides what it moves. For kit 1 only the
    // components go: 4 x 2 leaves product 2 at 92 and 4 x 0.5 leaves product 3 at 98. For product
    // 4 only its own balance goes, from 10 to 6.
    for (int p : {1, 4}) {
        estoque->AtualizaEstoque(p, D("4"), Decimal(), S, R, false);
        estoque->AtualizaComposicao(p, D("4"), Decimal(), S, R, false);
    }
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(saldo(2), D("92"));
    EXPECT_EQ(saldo(3), D("98"));
    EXPECT_EQ(saldo(4), D("6")) << "the fabricated product moves, its components do not";

    // 1.001 x 0.333 is exactly 0.333333; fewer than six decimal places would lose part of it.
    estoque->AtualizaComposicao(5, D("1.001"), Decimal(), S, R, false);
    EXPECT_EQ(saldo(6), D("-0.333333"));
    EXPECT_EQ(saldo(7), D("10"));
    // Editing the kit's line from 1.001 to 3 moves the difference.
    estoque->AtualizaComposicao(5, D("3"), D("1.001"), S, R, false);
    // The edit moves 1.999 x 0.333 = 0.665667, which with the earlier 0.333333 makes 0.999, the
    // same as selling 3 at once.
    EXPECT_EQ(saldo(6), D("-0.999"));
    // A plain product has no components to move.
    estoque->AtualizaComposicao(2, D("4"), Decimal(), S, R, false);
    EXPECT_EQ(saldo(2), D("92"));
}

TEST_F(Estoque, VariantAndBatchMoves)
{
    produto({1});
    grade(10, 1, V("5"), "9.90");
    grade(11, 1, QVariant()); // a variant never counted yet
    lote(20, 1, "3", QDate());
    // lote() stores the quantity it is given, so NULL is written by hand to show that a batch
    // never counted starts from zero.
    sql(QStringLiteral("UPDATE ESTOQUE_LOTE SET QTD = NULL WHERE CODIGO = 20"));
    lote(21, 1, "3", QDate());

    estoque->AtualizaGrade(1, 10, D("2"), E, Decimal(), false);
    EXPECT_EQ(qtdGrade(10), D("7"));
    EXPECT_EQ(precoGrade(10), D("9.90")) << "price 0 leaves the price";
    estoque->AtualizaGrade(1, 10, D("2"), E, D("12.5"), false);
    EXPECT_EQ(qtdGrade(10), D("9"));
    EXPECT_EQ(precoGrade(10), D("12.5"));
    estoque->AtualizaGrade(1, 10, D("10"), S, Decimal(), false);
    EXPECT_EQ(qtdGrade(10), D("-1"));
    // NULL counts as zero, so the exit leaves -1.5 rather than NULL.
    estoque->AtualizaGrade(1, 11, D("1.5"), S, Decimal(), false);
    EXPECT_EQ(qtdGrade(11), D("-1.5"));
    // Variant 0 means the line has none, and 999 has no row; both are accepted without an error.
    EXPECT_NO_THROW(estoque->AtualizaGrade(1, 0, D("1"), S, D("3"), false));
    EXPECT_NO_THROW(estoque->AtualizaGrade(1, 999, D("1"), S, D("3"), false));

    estoque->AtualizaLote(1, 20, D("1.25"), E, false);
    EXPECT_EQ(qtdLote(20), D("1.25"));
    estoque->AtualizaLote(1, 21, D("4"), S, false);
    EXPECT_EQ(qtdLote(21), D("-1"));
    estoque->AtualizaLote(1, 0, D("4"), S, false);
    // An unknown movement letter moves nothing: the batch stays at -1.
    estoque->AtualizaLote(1, 21, D("4"), QStringLiteral("X"), false);
    EXPECT_EQ(qtdLote(21), D("-1"));
    EXPECT_EQ(saldo(1), D("10")) << "variant and batch moves leave the product's balance";
}

TEST_F(Estoque, LoteFEFOTakesTheFirstToExpire)
{
    // The dates follow the real clock because the calls that pass no day are judged by the current
    // one.
    const QDate hoje = QDate::currentDate();
    produto({1, "10", "N", "N", "N", "S"});
    lote(10, 1, "2", hoje.addDays(-1));        // expired
    lote(11, 1, "5", hoje.addDays(1));         // valid tomorrow
    lote(12, 1, "1", QDate());                 // undated
    lote(13, 1, "0", hoje.addDays(-30));       // empty
    lote(14, 1, "9", hoje.addDays(-60), "N");  // inactive
    lote(15, 1, "4", hoje.addDays(5));
    produto({2, "10", "N", "N", "N", "N"});    // does not control batches
    lote(20, 2, "5", QDate());
    produto({3, "10", "N", "N", "N", "S"});    // without batches

    // The undated batch 12 comes first in both modes, ahead of the dated ones. Empty batch 13 and
    // inactive batch 14 are passed over although their dates are older.
    EXPECT_EQ(estoque->LoteFEFO(1, false), 12);
    EXPECT_EQ(estoque->LoteFEFO(1, true), 12);
    sql(QStringLiteral("UPDATE ESTOQUE_LOTE SET QTD = 0 WHERE CODIGO = 12"));
    // With 12 empty the oldest date wins: 10 when expired batches are allowed, 11 when the second
    // argument asks for valid ones only.
    EXPECT_EQ(estoque->LoteFEFO(1, false), 10);
    EXPECT_EQ(estoque->LoteFEFO(1, true), 11);
    sql(QStringLiteral("UPDATE ESTOQUE_LOTE SET QTD = 0 WHERE CODIGO IN (10, 11, 15)"));
    // 0 means no batch to offer: here the active ones are all empty, product 2 does not control
    // batches although it has one with stock, and product 3 has none.
    EXPECT_EQ(estoque->LoteFEFO(1, false), 0);
    EXPECT_EQ(estoque->LoteFEFO(2, false), 0);
    EXPECT_EQ(estoque->LoteFEFO(3, false), 0);
    // Valid today still counts as valid.
    sql(QStringLiteral("UPDATE ESTOQUE_LOTE SET QTD = 1 WHERE CODIGO = 10"));
    // Batch 10 expires on the day passed in, which is still valid; judged by today it expired
    // yesterday.
    EXPECT_EQ(estoque->LoteFEFO(1, true, hoje.addDays(-1)), 10);
    EXPECT_EQ(estoque->LoteFEFO(1, true), 0);
}

TEST_F(Estoque, ACallersScratchQueryIsLeftAsItWas)
{
    produto({1, "10", "N", "N", "N", "S"});
    produto({2});
    grade(10, 1, V("5"));
    lote(20, 1, "3", QDate());
    const QString sql = QStringLiteral("SELECT CODIGO FROM PRODUTO ORDER BY CODIGO");
    dados->qryConsulta.DefinirSQL(sql);
    dados->qryConsulta.Abrir();
    // Moves to the second row, index 1, so a query run again from the start would show.
    dados->qryConsulta.Proximo();
    EXPECT_EQ(estoque->LoteFEFO(1, true), 20);
    estoque->AtualizaGrade(1, 10, D("1"), S, D("2"), false);
    estoque->AtualizaLote(1, 20, D("1"), S, false);
    estoque->AtualizaEstoque(1, D("1"), Decimal(), S, R, true);
    estoque->AtualizaComposicao(1, D("1"), Decimal(), S, R, true);
    c().commit();
    EXPECT_EQ(dados->qryConsulta.SQL(), sql);
    ASSERT_TRUE(dados->qryConsulta.Ativa());
    EXPECT_EQ(dados->qryConsulta.Linha(), 1);
    EXPECT_EQ(dados->qryConsulta.Inteiro(QStringLiteral("CODIGO")), 2);
}

TEST_F(Estoque, NoCommitJoinsTheCallersTransactionAndCommitNeverEndsIt)
{
    produto({1});
    produto({2});
    produto({3});
    // A second connection sees only what has been committed, so it can tell a pending move from a
    // finished one. saldo() can't be used for that: it commits the shared transaction.
    auto outra = banco->conectar();
    auto saldoVisto = [&](int p) {
        const Decimal d = outra->scalar(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :C"),
                                        {{QStringLiteral("C"), p}})
                              .value<Decimal>();
        // Ends this read's transaction so that the next call does not look at an old snapshot.
        outra->commit();
        return d.normalized();
    };

    // The checkout's way: its own work and the line's moves in the shared transaction.
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ALTERADO' WHERE CODIGO = 3"));
    estoque->AtualizaEstoque(1, D("3"), Decimal(), S, R, true);
    EXPECT_TRUE(c().shared().isActive());
    EXPECT_EQ(saldoVisto(1), D("10")) << "not committed by the module";
    // A move with commit runs apart and leaves the caller's pending work pending.
    estoque->AtualizaEstoque(2, D("1"), Decimal(), S, R, false);
    EXPECT_EQ(saldoVisto(2), D("9"));
    EXPECT_EQ(outra->scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = 3")).toString(), QStringLiteral("PRODUTO 3"));
    outra->commit();
    // Drops the move of product 1 and the new description together; it has to come before saldo(),
    // which commits.
    c().rollback();
    EXPECT_EQ(saldo(1), D("10")) << "the caller's rollback took the move back";
    EXPECT_EQ(saldo(2), D("9"));

    // An explicit transaction of the caller.
    auto tx = c().newTransaction();
    tx->start();
    estoque->AtualizaEstoque(1, D("2"), Decimal(), S, R, true, tx.get());
    // Batch 0 and a product without components give these two calls nothing to do, and they must
    // still leave the transaction open.
    estoque->AtualizaLote(1, 0, D("2"), S, true, tx.get());
    estoque->AtualizaComposicao(1, D("2"), Decimal(), S, R, true, tx.get());
    EXPECT_TRUE(tx->isActive());
    EXPECT_EQ(saldoVisto(1), D("10"));
    tx->commit();
    EXPECT_EQ(saldoVisto(1), D("8"));
}

TEST_F(Estoque, AFailureAtTheSecondComponentUndoesTheFirst)
{
    produto({1, "10", "N", "S"});
    produto({2, "100"});
    produto({3, "100"});
    componente(1, 2, "2");
    componente(1, 3, "1");
    estoque->DefinirEsperaTrava(1);

    // Another terminal holds the second component.
    auto outra = banco->conectar();
    // Adding 0 changes no value, but the update keeps the row locked until outra rolls back.
    outra->execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = QTD_ATUAL + 0 WHERE CODIGO = 3"));
    try {
        estoque->AtualizaComposicao(1, D("4"), Decimal(), S, R, false);
        FAIL() << "the lock conflict must reach the caller";
    } catch (const db::Error &e) {
        // The kind is checked as well, because RepetirNoConflito runs a unit again on an update
        // conflict but not on a held row.
        EXPECT_EQ(e.kind(), db::ErrorKind::LockConflict) << e.message().toStdString() << " gds " << e.gdsCode();
    }
    outra->rollback();
    EXPECT_EQ(saldo(2), D("100"));
    EXPECT_EQ(saldo(3), D("100"));

    // The whole line (variant, batch and components) as one unit.
    grade(10, 1, V("5"));
    lote(20, 1, "5", QDate());
    outra->execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = QTD_ATUAL + 0 WHERE CODIGO = 3"));
    // Variant 10 and batch 20 are not locked themselves; they must stay at 5 because the line
    // moves as a whole or not at all.
    EXPECT_THROW(estoque->MovimentaLinha(1, 10, 20, D("4"), S, false), db::Error);
    outra->rollback();
    EXPECT_EQ(saldo(2), D("100"));
    EXPECT_EQ(qtdGrade(10), D("5"));
    EXPECT_EQ(qtdLote(20), D("5"));

    // Once the row is free the same calls go through whole.
    estoque->AtualizaComposicao(1, D("4"), Decimal(), S, R, false);
    // Only this run counts: 4 x 2 from product 2 and 4 x 1 from product 3. A leftover of the
    // failed calls would leave less than 92 and 96.
    EXPECT_EQ(saldo(2), D("92"));
    EXPECT_EQ(saldo(3), D("96"));
    estoque->MovimentaLinha(1, 10, 20, D("1"), S, false);
    EXPECT_EQ(saldo(2), D("90"));
    EXPECT_EQ(saldo(3), D("95"));
    EXPECT_EQ(qtdGrade(10), D("4"));
    EXPECT_EQ(qtdLote(20), D("4"));
    EXPECT_EQ(saldo(1), D("10")) << "the kit's own balance";
}

TEST_F(Estoque, TwoTerminalsSellingOneProductLoseNoMove)
{
    produto({1, "50"});
    // Two terminals, each with its own data module and connection.
    struct Terminal {
        // Declared before estoque, so it is destroyed after the module that was built on it.
        TDados dados;
        std::unique_ptr<TDMEstoque> estoque;
    };
    Terminal t[2];
    for (Terminal &x : t) {
        x.dados.Conexao.open(banco->params());
        x.estoque = std::make_unique<TDMEstoque>(x.dados);
    }
    QString erros[2];
    // Each thread uses its own terminal and writes only its own entry of erros. The catch stays
    // inside the thread because an exception that leaves a thread function ends the program.
    auto vender = [&](int n) {
        try {
            for (int i = 0; i < 1000; ++i)
                t[n].estoque->AtualizaEstoque(1, D("0.001"), Decimal(), S, R, false);
        } catch (const db::Error &e) {
            erros[n] = e.message();
        }
    };
    std::thread a(vender, 0);
    std::thread b(vender, 1);
    a.join();
    b.join();
    EXPECT_EQ(erros[0], QString());
    EXPECT_EQ(erros[1], QString());
    // 2 x 1000 x 0.001 = 2, and 50 - 2 = 48. If one terminal overwrote a balance read before the
    // other's move, more than 48 would remain.
    EXPECT_EQ(saldo(1), D("48"));
}

// A caller's unit run by RepetirNoConflito: each run moves a balance on its transaction and then
// fails as the case says for its first runs. Only an update conflict runs it again (up to the
// attempts given); whatever ends it, what a failed run wrote is undone and a unit that got
// through moved once.
TEST_F(Estoque, RepetirNoConflitoRunsAgainOnlyOnAnUpdateConflict)
{
    produto({1, "100"});
    const QString contexto = QStringLiteral("EstoqueRepeticao");
    // The log may hold lines of earlier runs, so its size is noted and reading starts there; a
    // missing file has size 0.
    const qint64 logAntes = QFileInfo(TLog::Caminho(contexto)).size();
    const struct {
        const char *caso;
        db::ErrorKind falha;
        bool db; // a db::Error, or another exception
        int falhas, tentativas;
        int execucoes;
        bool lanca;
        // The balance runs on from case to case, so the order of the rows matters: 100, then 99,
        // 99, 98, 98, 98, 98, 97. It drops by 1 only where the last run gets through.
        const char *saldo;
    } casos[] = {
        {"a conflict, then through", db::ErrorKind::UpdateConflict, true, 2, 5, 3, false, "99"},
        {"conflicts to the last attempt", db::ErrorKind::UpdateConflict, true, 5, 5, 5, true, "99"},
        {"through on the last attempt", db::ErrorKind::UpdateConflict, true, 4, 5, 5, false, "98"},
        {"a row still held", db::ErrorKind::LockConflict, true, 1, 5, 1, true, "98"},
        {"another database error", db::ErrorKind::Other, true, 1, 5, 1, true, "98"},
        {"not a database error", db::ErrorKind::UpdateConflict, false, 1, 5, 1, true, "98"},
        {"first time through", db::ErrorKind::UpdateConflict, true, 0, 5, 1, false, "97"},
    };
    for (const auto &cs : casos) {
        int execucoes = 0;
        auto corpo = [&](db::Transaction &tx) {
            ++execucoes;
            // The move goes on the transaction of this run, so ending the run in failure undoes
            // it.
            estoque->AtualizaEstoque(1, D("1"), Decimal(), S, R, true, &tx);
            // With falhas 2 the runs 1 and 2 throw and run 3 gets through; with 5 failures in 5
            // attempts none does.
            if (execucoes <= cs.falhas) {
                if (!cs.db)
                    throw std::runtime_error("falha fora do banco");
                throw db::Error(cs.falha, QStringLiteral("falha de teste"));
            }
        };
        bool lancou = false;
        try {
            TDMEstoque::RepetirNoConflito(c(), db::TxOptions(), contexto, QString::fromLatin1(cs.caso), corpo,
                                          cs.tentativas);
        } catch (const db::Error &e) {
            lancou = true;
            EXPECT_EQ(e.kind(), cs.falha) << cs.caso << ": the caller gets the failure itself";
        } catch (const std::runtime_error &) {
            lancou = true;
        }
        EXPECT_EQ(execucoes, cs.execucoes) << cs.caso;
        EXPECT_EQ(lancou, cs.lanca) << cs.caso;
        EXPECT_EQ(saldo(1), D(cs.saldo)) << cs.caso;
    }
    QFile log(TLog::Caminho(contexto));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logAntes);
    const QString texto = QString::fromUtf8(log.readAll());
    // Each repetition writes one line, the first run none: 2 for the first case, and 4 each for
    // the two that use all 5 attempts. The cases that throw something else add nothing.
    EXPECT_EQ(texto.count(QStringLiteral("conflito de atualizacao: repetindo")), 2 + 4 + 4) << "each repetition is logged";
    EXPECT_TRUE(texto.contains(QStringLiteral("a conflict, then through | outro terminal")) && texto.contains(QStringLiteral("tentativa 3 de 5")))
        << texto.toStdString();
}

TEST_F(Estoque, EstornarItensNFe)
{
    // Each entry holds product, variant, quantity, EVENDA and the quantity moved by earlier saves.
    // The lambda makes a new list for each case.
    const auto itens = [] {
        return std::vector<TItemEstornoNFe>{{1, 0, D("2"), QStringLiteral("N"), D("2")},
                                            {2, 20, D("3"), QString(), D("3")},
                                            {3, 0, D("1"), QStringLiteral("S"), D("1")},
                                            {4, 0, D("1"), QStringLiteral("N"), D("1")},
                                            {5, 0, D("0.0000001"), QStringLiteral("N"), D("0.0000001")},
                                            {6, 0, D("5"), QStringLiteral("N"), D("0")}}; // never moved by a save
    };
    // With GERA_FI_ES at N the moved quantity goes back: for an exit, product 1 gets 10 + 2 = 12,
    // variant 20 gets 5 + 3 = 8, and the kit's component 10 + 1 x 4 = 14. With S the invoice
    // quantity counts instead, so product 6 gets 10 + 5 = 15, while product 3, which came from a
    // sale, the variant and the component stay.
    const struct {
        const char *geraFiEs, *baixarNFe, *movimento;
        int fkVenda;
        const char *p1, *p2, *grade2, *p3, *componente, *p6;
    } casos[] = {
        // An exit invoice (" s", "X", empty) is reversed by entries; an entry invoice by exits;
        // what goes back is what the saves moved.
        {"N", "S", " s", 0, "12", "13", "8", "11", "14", "10"},
        {"N", "S", "X", 0, "12", "13", "8", "11", "14", "10"},
        {"N", "S", "", 0, "12", "13", "8", "11", "14", "10"},
        {"N", "S", "e", 0, "8", "7", "2", "9", "6", "10"},
        {"N", "S", "S", 5, "10", "10", "5", "10", "10", "10"},  // generated from a sale: nothing
        {"N", "N", "S", 0, "10", "10", "5", "10", "10", "10"},  // invoices do not move stock
        // GERA_FI_ES: only the real balance, and not for items that came from a sale.
        {"S", "S", "S", 0, "12", "13", "5", "10", "10", "15"},
        {"S", "N", "E", 0, "8", "7", "5", "10", "10", "5"},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(std::string(k.geraFiEs) + "/" + k.baixarNFe + "/'" + k.movimento + "'");
        // SetUp runs once per test, not per case, so each case clears and rebuilds its rows to
        // start from 10 again.
        for (const char *t : {"PRODUTO", "PRODUTO_GRADE", "PRODUTO_COMPOSICAO"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        for (int p : {1, 2, 3})
            produto({p});
        grade(20, 2, V("5"));
        produto({4, "10", "N", "S"}); // kit
        produto({9});
        componente(4, 9, "4");
        produto({5});
        produto({6});
        parametro(QStringLiteral("GERA_FI_ES"), QString::fromLatin1(k.geraFiEs));
        empresa(QStringLiteral("BAIXAR_ESTOQUE_NFE"), QString::fromLatin1(k.baixarNFe));

        estoque->EstornarItensNFe(itens(), QString::fromLatin1(k.movimento), k.fkVenda);
        EXPECT_EQ(saldo(1), D(k.p1));
        EXPECT_EQ(saldo(2), D(k.p2));
        EXPECT_EQ(qtdGrade(20), D(k.grade2));
        EXPECT_EQ(saldo(3), D(k.p3));
        EXPECT_EQ(saldo(4), D("10")) << "a kit's own balance";
        EXPECT_EQ(saldo(9), D(k.componente));
        EXPECT_EQ(saldo(5), D("10")) << "a quantity below 0.000001";
        EXPECT_EQ(saldo(6), D(k.p6));
        EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("10"));
    }
    EXPECT_NO_THROW(estoque->EstornarItensNFe({}, S, 0));
}

TEST_F(Estoque, AtualizaEstoqueFiscalOnlyWhenTheCompanyKeepsIt)
{
    // With the last argument N nothing is done, not even the check of the table name, so OUTRA
    // passes here and is refused only with S.
    EXPECT_NO_THROW(estoque->AtualizaEstoqueFiscal(QStringLiteral("NFCE"), 1, S, QStringLiteral("N")));
    EXPECT_NO_THROW(estoque->AtualizaEstoqueFiscal(QStringLiteral("OUTRA"), 1, S, QStringLiteral("N")));
    try {
        estoque->AtualizaEstoqueFiscal(QStringLiteral("OUTRA"), 1, S, QStringLiteral("S"));
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Tabela de itens não suportada pelo estoque fiscal: OUTRA"));
    }
}

TEST_F(Estoque, ReceiptAndInvoiceItems)
{
    // SetUp does not empty these two tables, and a leftover item with the same document number
    // would be moved too.
    for (const char *t : {"NFCE_DETALHE", "NFE_DETALHE"})
        sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    produto({1});
    produto({2, "10", "S"});        // service
    produto({3, "10", "N", "S"});   // kit: its own fiscal balance never moves
    produto({4});
    auto nfce = [&](int doc, int p, const char *qtd, const char *geraEs) {
        item(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("FKVENDA"), doc}, {QStringLiteral("ID_PRODUTO"), p},
                                              {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("GERA_ES"), QString::fromLatin1(geraEs)}});
    };
    auto nfe = [&](int doc, int p, int grade, const char *qtd, const char *geraEs, const char *evenda) {
        item(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("FKNFE"), doc}, {QStringLiteral("ID_PRODUTO"), p},
                                             {QStringLiteral("FK_GRADE"), grade}, {QStringLiteral("QTD"), V(qtd)},
                                             {QStringLiteral("GERA_ES"), QString::fromLatin1(geraEs)},
                                             {QStringLiteral("EVENDA"), QString::fromLatin1(evenda)}});
    };
    nfce(7, 1, "1.5", "S");
    nfce(7, 2, "1", "S");
    nfce(7, 3, "1", "S");
    nfce(7, 4, "2", "N");
    // A quantity of 100 would stand out at once if the document number were not used as a filter.
    nfce(8, 1, "100", "S");         // another receipt
    nfe(9, 1, 0, "3", "S", "N");
    nfe(9, 4, 5, "0.25", "S", "S");

    estoque->AtualizaEstoqueFiscal(QStringLiteral("NFCE"), 7, S, QStringLiteral("S"));
    // 10 - 1.5 = 8.5; the service and the kit stay at 10, and product 4 loses 2 although its item
    // is marked N.
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("8.5"));
    EXPECT_EQ(saldo(2, "QTD_FISCAL"), D("10"));
    EXPECT_EQ(saldo(3, "QTD_FISCAL"), D("10"));
    EXPECT_EQ(saldo(4, "QTD_FISCAL"), D("8")) << "the fiscal balance ignores GERA_ES";
    EXPECT_EQ(saldo(1), D("10")) << "the real balance stays";
    estoque->AtualizaEstoqueFiscal(QStringLiteral("NFE"), 9, E, QStringLiteral("S"));
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("11.5"));
    EXPECT_EQ(saldo(4, "QTD_FISCAL"), D("8.25"));

    // The real balance: only items marked GERA_ES, only for a document not made from a sale.
    estoque->AtualizaEstoqueReal(QStringLiteral("NFCE"), 7, S, 12);
    EXPECT_EQ(saldo(1), D("10"));
    estoque->AtualizaEstoqueReal(QStringLiteral("NFCE"), 7, S, 0);
    EXPECT_EQ(saldo(1), D("8.5"));
    EXPECT_EQ(saldo(4), D("10"));
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("11.5"));

    const std::vector<TItemEstornoNFe> itens = estoque->ItensNFeParaEstorno(9);
    ASSERT_EQ(itens.size(), 2u);
    // The order of the returned items isn't relied on, so the second one is found by its product.
    const TItemEstornoNFe &segundo = itens[0].Produto == 4 ? itens[0] : itens[1];
    EXPECT_EQ(segundo.Grade, 5);
    EXPECT_EQ(segundo.Qtd, D("0.25"));
    EXPECT_EQ(segundo.EVenda.trimmed(), S);
    EXPECT_EQ(segundo.QtdMovida, D("0")) << "a new row has moved nothing by a save yet";
    EXPECT_TRUE(estoque->ItensNFeParaEstorno(99).empty());
}

TEST_F(Estoque, PurchasesReturnsAndServiceOrders)
{
    // Beyond avoiding leftovers, the row counts checked below need COMPRA_GRADE and
    // DEVOLUCAO_COMPRA_GRADE to start empty.
    for (const char *t : {"COMPRA_ITENS", "COMPRA_GRADE", "DEVOLUCAO_COMPRA_D", "DEVOLUCAO_COMPRA_GRADE", "OS_DETALHE"})
        sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    produto({1});
    produto({2, "10", "N", "S"});  // kit of 3 x product 3
    produto({3});
    componente(2, 3, "3");
    grade(10, 1, V("5"), "9.90");
    grade(11, 1, V("5"), "9.90");
    auto compra = [&](int doc, int p, const char *qtd) {
        item(QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("FK_COMPRA"), doc}, {QStringLiteral("FK_PRODUTO"), p},
                                              {QStringLiteral("QTD"), V(qtd)}});
    };
    compra(1, 1, "4");
    compra(1, 2, "2");
    compra(1, 3, "0");
    item(QStringLiteral("COMPRA_GRADE"), {{QStringLiteral("FK_COMPRA"), 1}, {QStringLiteral("FK_PRODUTO"), 1},
                                          {QStringLiteral("FK_GRADE"), 10}, {QStringLiteral("QTD"), V("3")},
                                          {QStringLiteral("PRECO"), V("11.00")}});
    item(QStringLiteral("COMPRA_GRADE"), {{QStringLiteral("FK_COMPRA"), 1}, {QStringLiteral("FK_PRODUTO"), 1},
                                          {QStringLiteral("FK_GRADE"), 11}, {QStringLiteral("QTD"), V("0")},
                                          {QStringLiteral("PRECO"), V("1.00")}});

    // Fiscal only when asked and the company keeps a fiscal balance; kits as any product.
    empresa(QStringLiteral("EXIBE_ESTOQUE_FISCAL"), QStringLiteral("N"));
    // S here means yes to the fiscal balance, not an exit. The setting EXIBE_ESTOQUE_FISCAL is N,
    // so only the real balance rises, from 10 to 14.
    estoque->AddEstoqueCompra(1, S);
    EXPECT_EQ(saldo(1), D("14"));
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("10"));
    EXPECT_EQ(saldo(2), D("10"));
    EXPECT_EQ(saldo(3), D("10")) << "purchases do not move components";
    empresa(QStringLiteral("EXIBE_ESTOQUE_FISCAL"), QStringLiteral("S"));
    // Adding the purchase again raises both: 14 + 4 = 18 real, 10 + 4 = 14 fiscal. The removal
    // with N then takes back the real part only.
    estoque->AddEstoqueCompra(1, S);
    EXPECT_EQ(saldo(1), D("18"));
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("14"));
    estoque->RemoveEstoqueCompra(1, QStringLiteral("N"));
    EXPECT_EQ(saldo(1), D("14"));
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("14"));

    // Variant 10 goes from 5 to 8 and takes the price 11. Variant 11 was bought with quantity 0
    // and stays at 5.
    estoque->AddEstoqueGRadeCompra(1);
    EXPECT_EQ(qtdGrade(10), D("8"));
    EXPECT_EQ(precoGrade(10), D("11")) << "the purchase price becomes the variant's";
    EXPECT_EQ(qtdGrade(11), D("5"));
    estoque->RemoveEstoqueGRadeCompra(1);
    EXPECT_EQ(qtdGrade(10), D("5"));
    // Removing the purchase takes back the quantity but does not restore the old price 9.90.
    EXPECT_EQ(precoGrade(10), D("11"));
    // Of the two lines, with quantities 3 and 0, one must be left.
    estoque->ApagaCompra_GRade(1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM COMPRA_GRADE")).toInt(), 1);

    // A purchase return: the items leave, a kit through its components.
    item(QStringLiteral("DEVOLUCAO_COMPRA_D"), {{QStringLiteral("FK_DEVOLUCAO_COMPRA_M"), 5}, {QStringLiteral("ID_PRODUTO"), 1},
                                                {QStringLiteral("QTD_DEVOLVIDA"), V("1")}});
    item(QStringLiteral("DEVOLUCAO_COMPRA_D"), {{QStringLiteral("FK_DEVOLUCAO_COMPRA_M"), 5}, {QStringLiteral("ID_PRODUTO"), 2},
                                                {QStringLiteral("QTD_DEVOLVIDA"), V("1")}});
    item(QStringLiteral("DEVOLUCAO_COMPRA_GRADE"), {{QStringLiteral("FK_DEVOLUCAO"), 5}, {QStringLiteral("FK_PRODUTO"), 1},
                                                    {QStringLiteral("FK_GRADE"), 10}, {QStringLiteral("QTD_DEVOLVIDA"), V("2")}});
    item(QStringLiteral("DEVOLUCAO_COMPRA_GRADE"), {{QStringLiteral("FK_DEVOLUCAO"), 5}, {QStringLiteral("FK_PRODUTO"), 1},
                                                    {QStringLiteral("FK_GRADE"), 11}, {QStringLiteral("QTD_DEVOLVIDA"), V("0")}});
    // Product 1 gives back 1, from 14 to 13; the kit gives back 1 x 3 of product 3, from 10 to 7.
    estoque->EstoqueDevCompra(5);
    EXPECT_EQ(saldo(1), D("13"));
    EXPECT_EQ(saldo(2), D("10"));
    EXPECT_EQ(saldo(3), D("7"));
    estoque->EstoqueGRadeDevCompra(5);
    EXPECT_EQ(qtdGrade(10), D("3"));
    estoque->ApagaDevolucao_GRade(5);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_COMPRA_GRADE")).toInt(), 1);

    // A service order: its variants move either way; cancelling returns its items.
    item(QStringLiteral("OS_DETALHE"), {{QStringLiteral("FK_OS_MASTER"), 8}, {QStringLiteral("FK_PRODUTO"), 1},
                                        {QStringLiteral("FK_GRADE"), 11}, {QStringLiteral("QTD"), V("2")}});
    item(QStringLiteral("OS_DETALHE"), {{QStringLiteral("FK_OS_MASTER"), 8}, {QStringLiteral("FK_PRODUTO"), 2},
                                        {QStringLiteral("FK_GRADE"), 0}, {QStringLiteral("QTD"), V("1")}});
    // Only the variant moves, 5 - 2 = 3; the second item has variant 0 and names none to move. The
    // entry then puts the 2 back.
    estoque->EstoqueGradeOS(8, S);
    EXPECT_EQ(qtdGrade(11), D("3"));
    estoque->EstoqueGradeOS(8, E);
    EXPECT_EQ(qtdGrade(11), D("5"));
    // Cancelling returns the items: 13 + 2 = 15 for product 1, and for the kit 1 x 3 to product 3,
    // from 7 to 10.
    estoque->CancelaOS(8);
    EXPECT_EQ(saldo(1), D("15"));
    EXPECT_EQ(saldo(3), D("10"));
}

TEST_F(Estoque, InsereProdutoFabricadoWritesOneRecord)
{
    // SetUp leaves this table alone, and the codes 1 and 2 expected below count on it being empty.
    sql(QStringLiteral("DELETE FROM ACERTA_ESTOQUE"));
    produto({1});
    estoque->InsereProdutoFabricado(1, E, D("2.5"), D("0"), QStringLiteral("PRODUTO FABRICADO"), 3);
    estoque->InsereProdutoFabricado(1, S, D("1"), D("1"), QStringLiteral("PRODUTO FABRICADO"), 3);
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CODIGO, FKPRODUTO, DATA, E_S, QTD_A, QTD_F, TRANSACAO, FK_FABRICA FROM ACERTA_ESTOQUE "
                          "ORDER BY CODIGO"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
    EXPECT_EQ(q.field(2).asDate(), QDate::currentDate());
    EXPECT_EQ(q.field(3).asString(), E);
    EXPECT_EQ(q.field(4).asDecimal(), D("2.5"));
    EXPECT_EQ(q.field(6).asString(), QStringLiteral("PRODUTO FABRICADO"));
    EXPECT_EQ(q.field(7).asInt(), 3);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 2);
    // Closed before saldo(), which commits on the same connection.
    q.close();
    EXPECT_EQ(saldo(1), D("10")) << "no balance moves";
}

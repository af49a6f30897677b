// Order numbers, the event log, the fiscal snapshot of an item and deleting an order.
#include "Apoio.h"

#include <QElapsedTimer>
#include <set>
#include <thread>

using namespace apoio_os;

// Adds nothing to FixtureOS beyond a suite name for the tests of numbering, event log, fiscal data
// and deletion. These call TOSController and then compare the stored rows. The test with two
// connections stands outside it and opens its own.
class Registros : public FixtureOS {};

// Number requests against a missing counter row, a normal one and one that lags behind the orders.
// The row is created on first use under company 0 and series 0.
TEST_F(Registros, PrimeiroNumeroCriaOContadorEContadorAtrasadoSaltaAlemDoMaior)
{
    c().execute(QStringLiteral("DELETE FROM CONTADOR_FISCAL WHERE MODELO = 'OS'"));
    c().commit();
    EXPECT_EQ(TOSController::ProximoNumeroOS(), 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT FKEMPRESA || '|' || MODELO || '|' || SERIE || '|' || ULTIMO_NUMERO FROM CONTADOR_FISCAL WHERE MODELO = 'OS'")),
              QStringLiteral("0|OS|0|1"));
    EXPECT_EQ(TOSController::ProximoNumeroOS(), 2);
    // A plain step from 5 would give 6, but order 40 already exists, so the next number has to be
    // taken from the highest order: 41.
    c().execute(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = 5 WHERE MODELO = 'OS'"));
    c().commit();
    ordem(40);
    EXPECT_EQ(TOSController::ProximoNumeroOS(), 41);
}

// A second transaction holds the counter row for the whole call, so each attempt meets a lock
// conflict. After the last one the caller must receive the error, never a number that was not
// secured.
TEST_F(Registros, DozeConflitosSeguidosChegamAoChamador)
{
    // Makes sure the counter row exists; without it the update below would match nothing and lock
    // nothing.
    TOSController::ProximoNumeroOS();
    auto outro = banco.conectar();
    auto tx = outro->newTransaction();
    tx->start();
    db::Query q(*outro, tx.get());
    // Writes the same value back. Nothing changes, but the open transaction now holds the row
    // until the rollback below.
    q.exec(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = ULTIMO_NUMERO WHERE MODELO = 'OS'"));
    QElapsedTimer t;
    t.start();
    try {
        TOSController::ProximoNumeroOS();
        FAIL() << "numero dado com o contador preso";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::LockConflict);
    }
    // Twelve attempts, each waiting about a second for the lock (the engine times a lock wait to
    // within a few tens of ms), with pauses of 10 to 49 ms between them.
    EXPECT_GE(t.elapsed(), 12 * 900);
    // Releases the row. The request after it shows that the failed attempts left the fixture's
    // connection fit for use.
    tx->rollback();
    EXPECT_GT(TOSController::ProximoNumeroOS(), 0);
}

// Two threads draw 200 numbers each from one counter. The merged set has 400 members only if no
// number repeats, within a thread or across them; gaps in the sequence would not fail the test.
TEST(RegistrosServidor, DuasConexoesPedindoNumerosAoMesmoTempoNuncaRepetem)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("osnumero"), true);
    std::unique_ptr<TDados> t[2];
    for (auto &d : t) {
        d = std::make_unique<TDados>();
        d->Conexao.open(servidor.params());
    }
    std::vector<int> numeros[2];
    std::vector<std::thread> th;
    for (int i = 0; i < 2; ++i)
        th.emplace_back([&, i]() {
            TOSController::TUsarDados usar(*t[i]);
            // Each thread fills its own vector, and the vectors are merged only after the joins.
            for (int n = 0; n < 200; ++n)
                numeros[i].push_back(TOSController::ProximoNumeroOS());
        });
    for (auto &x : th)
        x.join();
    std::set<int> todos(numeros[0].begin(), numeros[0].end());
    todos.insert(numeros[1].begin(), numeros[1].end());
    EXPECT_EQ(todos.size(), 400u);
}

// Texts longer than their columns are cut rather than refused: the type to 20 characters, the
// description from 500 to 300. The call for order 0 writes nothing, which is why a single event is
// expected.
TEST_F(Registros, EventoCortadoEOrdemZeroNaoGrava)
{
    ordem(10);
    TOSController::GravarEvento(10, QStringLiteral("OBSERVACAO_MUITO_LONGA_DEMAIS"), QString(500, u'x'), QStringLiteral("A"), QStringLiteral("F"));
    TOSController::GravarEvento(0, QStringLiteral("STATUS"), QStringLiteral("nada"));
    // The event is written in the caller's transaction, and the caller commits it.
    c().commit();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT CHAR_LENGTH(DESCRICAO) FROM OS_EVENTO WHERE FK_OS = 10")), 300);
    EXPECT_EQ(texto(QStringLiteral("SELECT TIPO FROM OS_EVENTO WHERE FK_OS = 10")), QStringLiteral("OBSERVACAO_MUITO_LON"));
    EXPECT_EQ(conta(QStringLiteral("SELECT FK_USUARIO FROM OS_EVENTO WHERE FK_OS = 10")), 7);
}

// Losing a history entry must not stop the operation that reports it, so the failure is swallowed
// and the event goes to the log file instead.
TEST_F(Registros, EventoQueFalhaNaoLevantaEVaiAoLog)
{
    // A generator gone: the insert fails, the caller goes on, the log keeps the event.
    c().execute(QStringLiteral("DROP SEQUENCE GEN_OS_EVENTO_ID"));
    c().commit();
    ordem(11);
    EXPECT_NO_THROW(TOSController::GravarEvento(11, QStringLiteral("STATUS"), QStringLiteral("Transicao perdida")));
    // Ends the transaction in which the insert failed. The log is a file, so its text outlives the
    // rollback.
    c().rollback();
    QFile f(TLog::Caminho(QStringLiteral("OS")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("OS 11"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Transicao perdida")));
}

// The part and the service point to the same product, so the differences between the two snapshots
// come from the item's kind alone.
TEST_F(Registros, RetratoFiscalPorTipoERegime)
{
    produto(100);
    ordem(10);
    const int peca = item(10, "P", 100, "1", "10");
    const int serv = item(10, "S", 100, "1", "10");
    // Fills both items with values that are wrong for them. The snapshot therefore has to
    // overwrite the fields of the item's own kind and also clear those of the other kind, not just
    // fill gaps.
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET NCM = '99999999', CFOP = '5933', COD_SERVICO_LC116 = '01.01', CNAE = '1'"));
    c().commit();
    TOSController::SnapshotFiscalItem(peca);
    TOSController::SnapshotFiscalItem(serv);
    c().commit();
    EXPECT_EQ(texto(QStringLiteral("SELECT NCM || '|' || CFOP || '|' || CST_CSOSN || '|' || COALESCE(COD_SERVICO_LC116, '-') || '|' || COALESCE(CNAE, '-') FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", peca}}),
              QStringLiteral("85176200|5102|00|-|-"));
    EXPECT_EQ(texto(QStringLiteral("SELECT COALESCE(NCM, '-') || '|' || COALESCE(CFOP, '-') || '|' || COD_SERVICO_LC116 || '|' || CNAE || '|' || ISS_RETIDO FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", serv}}),
              QStringLiteral("-|-|14.01|9511800|N"));
    // With CRT 1 the company is under Simples Nacional, so the same column takes a CSOSN (102) in
    // place of the CST (00). Taking the snapshot again replaces the earlier code.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = 1"));
    c().commit();
    TOSController::SnapshotFiscalItem(peca);
    c().commit();
    EXPECT_EQ(texto(QStringLiteral("SELECT CST_CSOSN FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", peca}}), QStringLiteral("102"));
}

// Runs through the refusals first, then removes the last obstacles and deletes the same order with
// its child rows.
TEST_F(Registros, ExcluirRecusaNaOrdemDaTabelaEApagaEmCascata)
{
    QString msg;
    EXPECT_FALSE(TOSController::ExcluirOS(99, msg));
    EXPECT_EQ(msg, QString::fromUtf8("OS não encontrada."));

    // preparo is the SQL that puts one obstacle in the way; mensagem is the exact refusal expected
    // for it.
    struct Caso {
        const char *preparo;
        const char *mensagem;
    };
    const Caso casos[] = {
        {"UPDATE OS_MASTER SET SITUACAO = 'F' WHERE CODIGO = 10",
         "Só OS EM ABERTO ou ORÇAMENTO pode ser excluída. Finalizada/faturada: use o Cancelar."},
        {"UPDATE OS_MASTER SET FK_NFE = 5 WHERE CODIGO = 10", "OS tem NF-e vinculada - não pode ser excluída."},
        // A reversed payment still counts.
        {"INSERT INTO OS_PAGAMENTO (CODIGO, FK_OS, VALOR, SITUACAO) VALUES (1, 10, 5, 'E')",
         "OS tem recebimento lançado - estorne no Financeiro antes de excluir."},
        {"UPDATE OS_DETALHE SET ESTOQUE_BAIXADO = 'S' WHERE FK_OS_MASTER = 10",
         "OS tem item com estoque baixado - use o Cancelar (o cancelamento estorna o estoque)."},
        {"UPDATE OS_MASTER SET FK_OS_ORIGEM = 10 WHERE CODIGO = 11", "OS é origem de outra OS (orçamento aprovado) - não pode ser excluída."},
        {"INSERT INTO OS_RECORRENCIA (CODIGO, FK_OS_MODELO) VALUES (1, 10)", "OS é modelo de recorrência (contrato) - remova o contrato antes."},
    };
    for (const Caso &k : casos) {
        // Rebuilds orders 10 and 11 for each case, so an obstacle from the previous case cannot
        // cause the refusal of this one. Child rows go before the orders they belong to.
        c().execute(QStringLiteral("DELETE FROM OS_RECORRENCIA"));
        c().execute(QStringLiteral("DELETE FROM OS_PAGAMENTO"));
        c().execute(QStringLiteral("DELETE FROM OS_DETALHE"));
        c().execute(QStringLiteral("DELETE FROM OS_MASTER"));
        c().commit();
        ordem(10);
        ordem(11);
        item(10, "P", 0, "1", "5");
        c().execute(QString::fromLatin1(k.preparo));
        c().commit();
        EXPECT_FALSE(TOSController::ExcluirOS(10, msg)) << k.preparo;
        // The messages hold accented letters and are read as UTF-8; the SQL above is plain ASCII,
        // for which Latin-1 gives the same text.
        EXPECT_EQ(msg, QString::fromUtf8(k.mensagem));
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = 10")), 1);
    }
    // The last case left a contract that uses order 10 as its model. It has to go before the
    // deletion can succeed, and order 11 goes too so that whole tables can be counted as empty.
    c().execute(QStringLiteral("DELETE FROM OS_RECORRENCIA"));
    c().execute(QStringLiteral("DELETE FROM OS_MASTER WHERE CODIGO = 11"));
    c().commit();
    inserir(c(), QStringLiteral("OS_EVENTO"), {{"CODIGO", 1}, {"FK_OS", 10}});
    inserir(c(), QStringLiteral("OS_CAMPO_VALOR"), {{"CODIGO", 1}, {"FK_OS", 10}, {"FK_TIPO_OS_CAMPO", 1}});
    inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", 1}, {"FK_OS", 10}, {"FK_PESSOA", 70}});
    c().commit();
    EXPECT_TRUE(TOSController::ExcluirOS(10, msg)) << msg.toStdString();
    // OS_DETALHE still held the item from the last round of the loop, so it is covered by the
    // cascade along with the three rows inserted above.
    for (const char *t : {"OS_MASTER", "OS_DETALHE", "OS_EVENTO", "OS_CAMPO_VALOR", "OS_TECNICO"})
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), 0) << t;
}

// Blanks do not count as content: a name, a checklist answer and a custom field made only of
// spaces still leave the order empty, and its child rows go with it.
TEST_F(Registros, OrdemVaziaSoComChecklistEmBrancoEApagada)
{
    ordem(10, "A", "0", 1, 0);
    c().execute(QStringLiteral("UPDATE OS_MASTER SET NOME = '  ' WHERE CODIGO = 10"));
    inserir(c(), QStringLiteral("OS_CHECKLIST_RESP"), {{"CODIGO", 1}, {"FK_OS", 10}, {"FK_TEMPLATE_ITEM", 1}, {"RESPOSTA", " "}});
    inserir(c(), QStringLiteral("OS_CAMPO_VALOR"), {{"CODIGO", 1}, {"FK_OS", 10}, {"FK_TIPO_OS_CAMPO", 1}, {"VALOR", "   "}});
    c().commit();
    EXPECT_TRUE(TOSController::ExcluirOSSeVazia(10));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_CHECKLIST_RESP")), 0);

    ordem(11, "A", "0", 1, 0);
    c().execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = '' WHERE CODIGO = 11"));
    ordem(12, "A", "0", 1, 0);
    inserir(c(), QStringLiteral("OS_CAMPO_VALOR"), {{"CODIGO", 2}, {"FK_OS", 12}, {"FK_TIPO_OS_CAMPO", 1}, {"VALOR_NUM", D("1")}});
    c().commit();
    // Both stay: order 11 has an empty situation letter, and order 12 has a custom field that
    // holds a number but no text. The count of 2 confirms that neither was removed.
    EXPECT_FALSE(TOSController::ExcluirOSSeVazia(11));
    EXPECT_FALSE(TOSController::ExcluirOSSeVazia(12));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER")), 2);
}

TEST_F(Registros, TipoPadraoDaEmpresaSoQuandoAtivo)
{
    const int cel = tipo("ASSISTENCIA DE CELULARES");
    // Type 1 is the fallback checked at the end. If cel were 1 too, the configured type and the
    // fallback could not be told apart.
    ASSERT_GT(cel, 1);
    c().execute(QStringLiteral("UPDATE EMPRESA SET FK_OS_TIPO_PADRAO = :T"), {{"T", cel}});
    c().commit();
    EXPECT_EQ(TOSController::TipoOSPadraoDaEmpresa(), cel);
    EXPECT_EQ(TOSController::EspelhoInicialDoTipo(cel), QStringLiteral("O"));
    EXPECT_EQ(TOSController::EspelhoInicialDoTipo(1), QStringLiteral("A"));
    // The company still points to this type, but an inactive one is not offered, so the answer
    // falls back to 1.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET ATIVO = 'N' WHERE CODIGO = :T"), {{"T", cel}});
    c().commit();
    EXPECT_EQ(TOSController::TipoOSPadraoDaEmpresa(), 1);
}

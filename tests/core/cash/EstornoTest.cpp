// The reversal of a sale's money: everything or nothing, the bank first, remittance files
// never deleted, credit from returns kept; the stock give-back and the small reversals.
#include "Apoio.h"

#include "core/data/ServicosVizinhos.h"

#include <QDir>
#include <QFile>

using namespace apoio;

namespace {

// Checks the undoing of a sale: its money, its bank titles, its stock and its serial numbers, plus
// the clean-up of empty reserved sales. The fixture stores a finished sale with rows in each money
// table and counts the rows a reversal must remove, so the tests compare 6 rows before with 0
// after. Failures are forced by a database trigger, by an occupied audit code or by a hook that
// plays the bank, and each must leave all 6 rows in place. A second connection shows what other
// terminals would see. The hook is global and is cleared after each test.
class Estorno : public Fixture {
protected:
    // A finished sale paid in cash and on account, with everything the reversal undoes.
    void venda(int codigo, const QString &remessa = QString(), const QString &arquivo = QString())
    {
        // Row codes derive from the sale, so sale 1 uses 10 and 11 and sale 2 uses 20 and 21, and
        // both fit in one test.
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", codigo}, {"SITUACAO", "F"}, {"FKEMPRESA", 1}, {"TOTAL", D("150.00")},
                                                      {"FORMA_PAGAMENTO", "|DINHEIRO:100,00|CARTEIRA:50,00|"}});
        inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", codigo * 10}, {"EMPRESA", 1}, {"FKVENDA", codigo}, {"ENTRADA", D("100.00")}, {"SAIDA", D("0")}});
        // With the 100.00 received above, this 2.50 going out leaves the net 97.50 that the audit
        // row must show.
        inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", codigo * 10 + 1}, {"EMPRESA", 1}, {"FKVENDA", codigo}, {"ENTRADA", D("0")}, {"SAIDA", D("2.50")}});
        // An empty remittance or file name is stored as NULL, so by default the title belongs to
        // no remittance.
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", codigo * 10}, {"FK_VENDA", codigo}, {"VALOR", D("50.00")},
                                                  {"ID_CBR_REMESSA_UUID", remessa.isEmpty() ? QVariant() : QVariant(remessa)},
                                                  {"REMESSA_ARQUIVO", arquivo.isEmpty() ? QVariant() : QVariant(arquivo)}});
        inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", codigo * 10}, {"FKVENDA", codigo}});
        inserir(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{"CODIGO", codigo * 10}, {"FKVENDA", codigo}, {"ENTRADA", D("100.00")}, {"SAIDA", D("0")}, {"LOTE", 33}});
        // The credit of type U must go with the sale, while the one of type G below must survive
        // it.
        inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", codigo * 10}, {"FK_VENDA", codigo}, {"TIPO", "U"}, {"VALOR", D("5.00")}});
        inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", codigo * 10 + 1}, {"FK_VENDA", codigo}, {"TIPO", "G"}, {"VALOR", D("8.00")}});
        // Committed so that a reversal that rolls back cannot take the test data with it.
        c().commit();
    }
    // Gives 6 for a complete sale: two cash-book rows and one each of receivable, customer
    // account, till movement and type U credit. The type G credit is left out because the reversal
    // keeps it.
    int linhasDaVenda(int v)
    {
        const QVariantHash p{{QStringLiteral("V"), v}};
        return conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = :V"), p)
            + conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = :V"), p)
            + conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA WHERE FKVENDA = :V"), p)
            + conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE FKVENDA = :V"), p)
            + conta(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE FK_VENDA = :V AND TIPO = 'U'"), p);
    }
    void TearDown() override
    {
        // The hook outlives the fixture, so one left set would refuse the reversals of later
        // tests.
        servicos::OnBaixarBoletosVenda = nullptr;
        Fixture::TearDown();
    }
};

} // namespace

TEST_F(Estorno, DesfazTudoDaVendaEGuardaOCreditoDeDevolucao)
{
    venda(1);
    venda(2);
    dados->EstornaFinanceiro(1);
    EXPECT_EQ(0, linhasDaVenda(1));
    EXPECT_EQ(6, linhasDaVenda(2)) << "another sale is untouched";
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE FK_VENDA = 1 AND TIPO = 'G'")));
    // the audit row recorded the net amounts before they went
    db::Query q(c());
    q.exec(QStringLiteral("SELECT VLR_CAIXA, VLR_GAVETA, FK_LOTE, ID_OPERADOR, FORMA_PAGTO FROM AUDITORIA_VUK WHERE EVENTO = 'ESTORNO_FINANC' AND FK_VENDA = 1"));
    ASSERT_TRUE(q.next());
    // 100.00 in less 2.50 out.
    EXPECT_EQ(D("97.50"), q.field(0).asDecimal());
    EXPECT_EQ(D("100.00"), q.field(1).asDecimal());
    // The lot comes from the till movement, the operator from the data module's current user and
    // the payment text from the sale itself.
    EXPECT_EQ(33, q.field(2).asInt());
    EXPECT_EQ(7, q.field(3).asInt());
    EXPECT_EQ(QStringLiteral("|DINHEIRO:100,00|CARTEIRA:50,00|"), q.field(4).asString());
}

TEST_F(Estorno, FalhaNoMeioNaoDeixaNadaPelaMetade)
{
    venda(1);
    // a fault half-way: the till movements cannot be deleted (after the cash book, the
    // receivables and the customer account rows were)
    c().execute(QStringLiteral("CREATE EXCEPTION EX_TESTE_ESTORNO 'falha injetada'"));
    // Firebird makes DDL effective at commit, so the exception is committed before the trigger
    // that names it, and the trigger before the delete that has to hit it.
    c().commit();
    c().execute(QStringLiteral("CREATE TRIGGER TESTE_FALHA FOR CONTAS_MOVIMENTO BEFORE DELETE AS BEGIN EXCEPTION EX_TESTE_ESTORNO; END"));
    c().commit();

    // The error must reach the caller; a quiet return would look like a completed reversal.
    EXPECT_THROW(dados->EstornaFinanceiro(1), std::exception);
    auto outra = banco.conectar(); // what another terminal sees
    EXPECT_EQ(2, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1")).toInt());
    EXPECT_EQ(1, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = 1")).toInt());
    EXPECT_EQ(1, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA WHERE FKVENDA = 1")).toInt());
    EXPECT_EQ(0, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA_VUK WHERE FK_VENDA = 1")).toInt())
        << "no audit row for a reversal that did not happen";
    // The same count on the connection that failed shows that the deletes were rolled back, not
    // left pending for a later commit.
    EXPECT_EQ(6, linhasDaVenda(1));

    // once the fault is gone the same reversal goes through
    c().execute(QStringLiteral("DROP TRIGGER TESTE_FALHA"));
    c().commit();
    dados->EstornaFinanceiro(1);
    EXPECT_EQ(0, linhasDaVenda(1));
}

TEST_F(Estorno, AuditoriaQueNaoGravaDesfazOEstorno)
{
    venda(1);
    // the audit row's next code is already in use, so its insert fails
    const int proximo = conta(QStringLiteral("SELECT GEN_ID(GEN_AUDITORIA_VUK, 0) FROM RDB$DATABASE")) + 1;
    // GEN_ID with step 0 reads the generator without moving it, so the value plus 1 is the code
    // the next audit row will ask for. Taking it here makes that insert fail on a duplicate.
    inserir(c(), QStringLiteral("AUDITORIA_VUK"), {{"CODIGO", proximo}, {"EVENTO", "OUTRO"}});
    c().commit();

    // The failed audit insert has to undo the deletes of the same reversal.
    EXPECT_THROW(dados->EstornaFinanceiro(1), std::exception);
    auto outra = banco.conectar();
    EXPECT_EQ(2, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1")).toInt());
    EXPECT_EQ(6, linhasDaVenda(1)) << "no reversal without its audit row";

    // the next attempt takes the following code and goes through with its audit row
    dados->EstornaFinanceiro(1);
    // The generator is not rolled back with the transaction, so the retry gets a new code instead
    // of the occupied one.
    EXPECT_EQ(0, linhasDaVenda(1));
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA_VUK WHERE EVENTO = 'ESTORNO_FINANC' AND FK_VENDA = 1")));
}

TEST_F(Estorno, BancoQueNaoBaixaMantemAVenda)
{
    venda(1);
    // Stands in for the bank: returning false refuses the write-off, and msg carries the reason to
    // the user.
    servicos::OnBaixarBoletosVenda = [](int venda, QString &msg) {
        msg = QStringLiteral("O banco não confirmou a baixa da cobrança: %1").arg(venda);
        return false;
    };
    try {
        dados->EstornaFinanceiro(1);
        // Reached only if no exception came; a refusal has to be thrown.
        FAIL() << "should refuse";
    } catch (const std::exception &e) {
        // The hook's text comes first, then a blank line and the fixed notice that the sale was
        // not cancelled.
        EXPECT_EQ(QStringLiteral("O banco não confirmou a baixa da cobrança: 1\r\n\r\nA venda NAO foi cancelada. Resolva a "
                                 "cobrança no banco (ou tente de novo) antes de cancelar."),
                  QString::fromUtf8(e.what()));
    }
    EXPECT_EQ(6, linhasDaVenda(1));
}

TEST_F(Estorno, RemessaPerdeSoOsTitulosDaVendaEOArquivoFica)
{
    const QString arquivo = pasta + QStringLiteral("/remessa.rem");
    {
        // The inner block closes the file before the reversal runs.
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("01REMESSA\n");
    }
    const QString uuid = QStringLiteral("{7E1D3C6A-1111-2222-3333-444455556666}");
    inserir(c(), QStringLiteral("CBR_REMESSA"), {{"ID_EMPRESA", 1}, {"ID_CBR_REMESSA", 1}, {"ID_CBR_REMESSA_UUID", uuid}, {"CANCELADA", "N"}});
    c().commit();
    // Both sales put a title in the same remittance, so reversing the first must not cancel it.
    venda(1, uuid, arquivo);
    venda(2, uuid, arquivo);

    dados->EstornaFinanceiro(1);
    EXPECT_TRUE(QFile::exists(arquivo)) << "a file named in the database is never deleted";
    EXPECT_EQ(QStringLiteral("N"), um(QStringLiteral("SELECT CANCELADA FROM CBR_REMESSA")).toString())
        << "the remittance still carries the other sale's title";
    // Only the title of sale 2 is left.
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE ID_CBR_REMESSA_UUID = :U"), {{QStringLiteral("U"), uuid}}));

    dados->EstornaFinanceiro(2);
    // The remittance is marked as cancelled once its last title is gone.
    EXPECT_EQ(QStringLiteral("S"), um(QStringLiteral("SELECT CANCELADA FROM CBR_REMESSA")).toString());
    EXPECT_TRUE(QFile::exists(arquivo));

    // Even a direct call with the file's path leaves the file on disk.
    dados->DeletaRemessa(arquivo, uuid);
    EXPECT_TRUE(QFile::exists(arquivo));
}

TEST_F(Estorno, EstoqueVoltaParaAsQuantidadesNaoParaOCustoMedio)
{
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 5}, {"DESCRICAO", "ARROZ"}, {"QTD_ATUAL", D("10")}, {"QTD_FISCAL", D("4")}, {"E_MEDIO", D("3.500")}});
    c().commit();
    // 10 plus 2 gives 12 and 4 plus 1.5 gives 5.5, while the average cost stays at 3.5.
    dados->EstornaEstoque(5, D("2"), D("1.5"), 0);
    EXPECT_EQ(D("12"), um(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 5")).value<db::Decimal>());
    EXPECT_EQ(D("5.5"), um(QStringLiteral("SELECT QTD_FISCAL FROM PRODUTO WHERE CODIGO = 5")).value<db::Decimal>());
    EXPECT_EQ(D("3.5"), um(QStringLiteral("SELECT E_MEDIO FROM PRODUTO WHERE CODIGO = 5")).value<db::Decimal>());
    // With 1 as the last argument the current stock does not move: it stays at 12 and does not
    // become 14.
    dados->EstornaEstoque(5, D("2"), D("1.5"), 1);
    EXPECT_EQ(D("12"), um(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 5")).value<db::Decimal>());
}

TEST_F(Estorno, ReservadasVaziasSaiSoAsDoCaixaSemItensNemMesa)
{
    // Each row after the first differs from it in one condition that must save the sale; row 2 is
    // saved by its code, passed as the current sale.
    const struct { int codigo; int caixa; int mesa; bool item; const char *sit; } vendas[] = {
        {1, 3, 0, false, "X"},  // removed
        {2, 3, 0, false, "X"},  // the current sale: kept
        {3, 3, 0, true, "X"},   // has an item: kept
        {4, 3, 9, false, "X"},  // restaurant table: kept
        {5, 4, 0, false, "X"},  // other till: kept
        {6, 3, 0, false, "F"},  // finished: kept
    };
    for (const auto &v : vendas) {
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", v.codigo}, {"SITUACAO", v.sit}, {"FKEMPRESA", 1}, {"FK_CAIXA", v.caixa}, {"FK_MESA", v.mesa}});
        if (v.item)
            inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"FKVENDA", v.codigo}, {"ID_PRODUTO", 1}});
    }
    c().commit();
    // The arguments are the till and the current sale.
    dados->LimpaReservadasVazias(3, 2);
    // The inner query sorts the codes so that LIST joins them in a predictable order.
    EXPECT_EQ(QStringLiteral("2,3,4,5,6"),
              um(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM VENDAS_MASTER ORDER BY CODIGO)")).toString());
    // With till 0 nothing is removed, and the five sales remain.
    dados->LimpaReservadasVazias(0, 0);
    EXPECT_EQ(5, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_MASTER")));
}

TEST_F(Estorno, DevolucaoAtivaSerialECaixaDoRecebimento)
{
    inserir(c(), QStringLiteral("DEVOLUCAO_MASTER"), {{"CODIGO", 1}, {"FK_VENDA", 10}, {"SITUACAO", "A"}});
    // Sale 11 has a return too, but in situation C, which does not count as active.
    inserir(c(), QStringLiteral("DEVOLUCAO_MASTER"), {{"CODIGO", 2}, {"FK_VENDA", 11}, {"SITUACAO", "C"}});
    inserir(c(), QStringLiteral("PRODUTO_SERIAL"), {{"CODIGO", 1}, {"DOC_SAIDA", "NFCE 12"}, {"SITUACAO", "V"}, {"DATA_BAIXA", QDate::currentDate()}});
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"FKRECEBER", 44}});
    c().commit();
    EXPECT_TRUE(dados->VendaTemDevolucaoAtiva(10));
    EXPECT_FALSE(dados->VendaTemDevolucaoAtiva(11));
    dados->estornaserial(1);
    // Each cleared column adds 1, so 3 means that all of them are NULL.
    EXPECT_EQ(3, conta(QStringLiteral("SELECT IIF(DOC_SAIDA IS NULL, 1, 0) + IIF(SITUACAO IS NULL, 1, 0) + IIF(DATA_BAIXA IS NULL, 1, 0) FROM PRODUTO_SERIAL")));
    // Takes the receivable's code, stored in FKRECEBER, not the code of the cash-book row.
    dados->LimpaCaixa(44);
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")));
}

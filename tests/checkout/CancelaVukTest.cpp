// Cancelling a sale, deleting a line and removing a line by barcode on a migrated database:
// all or nothing, the bank first, audit rows, stock back, imported documents freed.
#include "tests/checkout/Apoio.h"

#include "checkout/CancelaVuk.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"

using namespace vuk_teste;
using db::Decimal;
using vuk::TCancelaVuk;
using vuk::TModoVuk;

namespace {

// Fixture around one TCancelaVuk. The reason prompt, the supervisor prompt and the return of
// numbers are replaced by lambdas that record what they were given. Tests steer the answers
// through motivo and supervisorLibera, then compare database rows before and after.
class Cancela : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // The tests insert rows with fixed codes into some of these tables and count others
        // without a filter, so leftovers would clash with the inserts or upset the expected
        // counts.
        for (const char *t : {"AUDITORIA_VUK_ITEM", "CRECEBER", "TOLVISA_MASTER", "ORCAMENTO", "DEVOLUCAO_MASTER"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // With 'N' an operator cancels without a supervisor. Tests of the guard switch this to 'S'
        // themselves.
        sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'N'"));
        tillAberto();
        dialogos->confirmar = true;
        // Starting stock is 100 for product 1 and 50 for product 2. The expected balances below
        // are these figures plus whatever was given back.
        produto(1, "10.00", "100", QStringLiteral("UN"), QStringLiteral("7891000100103"));
        produto(2, "5.00", "50");
        venda->VendaExiste();
        cancela = std::make_unique<TCancelaVuk>(*venda, *dados, *estoque);
        // An empty motivo plays the user who backs out of the reason prompt, because the lambda
        // then returns false.
        cancela->PedirMotivo = [this](const QString &t, const QString &, QString &m) {
            titulosMotivo << t;
            m = motivo;
            return !motivo.isEmpty();
        };
        // A zero supervisorLibera means refusal. Any positive value is left in dados as the
        // authorising user, which the tests later look for in the audit's ID_SUPERVISOR.
        cancela->Autorizar = [this](const QString &m) {
            pedidosSupervisor << m;
            dados->idSupervisorAutorizou = supervisorLibera;
            return supervisorLibera > 0;
        };
        // Reads the sale's status at the moment of the call, so a test can check when the numbers
        // were given back and not just that they were. The string stays empty if the call never
        // comes.
        cancela->DevolverNumeros = [this](int v) {
            situacaoAoDevolver = valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(v)).toString();
            return true;
        };
        vuk::OferecerDevolucaoVenda = [this](int v) { pixOferecido = v; };
    }
    void TearDown() override
    {
        // Both hooks are globals that outlive the fixture. The first holds a lambda that captured
        // this, and the second may still hold one test's bank refusal, so leaving either set would
        // reach into the next test.
        vuk::OferecerDevolucaoVenda = nullptr;
        servicos::OnBaixarBoletosVenda = nullptr;
        // Built on the fixture's venda, dados and estoque, so it is destroyed before the base
        // class tears down.
        cancela.reset();
        BaseVuk::TearDown();
    }
    // Writes the row straight into the table, without the normal sale entry, so stock is not
    // reduced. A later cancellation therefore lifts the balance above its starting value. PRECO,
    // VALOR_ITEM and TOTAL all receive total: two units at "20.00" carry a PRECO of 20.00, not
    // 10.00.
    int linha(int codigo, int prod, const char *qtd, const char *total, const QString &barra = QString(), bool os = false,
              const char *desconto = "0")
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), venda->Venda}, {QStringLiteral("ITEM"), codigo},
                       {QStringLiteral("ID_PRODUTO"), prod}, {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("PRECO"), V(total)},
                       {QStringLiteral("VALOR_ITEM"), V(total)}, {QStringLiteral("VDESCONTO"), V(desconto)},
                       {QStringLiteral("TOTAL"), V(total)}, {QStringLiteral("COD_BARRA"), barra},
                       {QStringLiteral("OS"), os ? QStringLiteral("S") : QStringLiteral("N")}});
        return codigo;
    }
    // A paid sale: two lines, the cash book, a receivable and the till's movement.
    void vendaPaga()
    {
        linha(1, 1, "2", "20.00");
        linha(2, 2, "1", "5.00");
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SUBTOTAL = 25, DESCONTO = 0, TOTAL = 25, FORMA_PAGAMENTO = 'DINHEIRO' WHERE CODIGO = %1")
                .arg(venda->Venda));
        // The cash book holds the full 25, while the till movement below holds 20 and the
        // receivable 5. The different amounts let the audit test tell VLR_CAIXA from VLR_GAVETA.
        inserirMinimo(c(), QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("FKVENDA"), venda->Venda},
                                                    {QStringLiteral("ENTRADA"), V("25")}, {QStringLiteral("SAIDA"), V("0")}});
        inserirMinimo(c(), QStringLiteral("CRECEBER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA"), venda->Venda}, {QStringLiteral("VALOR"), V("5")}});
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7},
                                                               {QStringLiteral("FKVENDA"), venda->Venda}, {QStringLiteral("ENTRADA"), V("20")}, {QStringLiteral("SAIDA"), V("0")}});
    }
    // Joins everything a cancellation may touch into one string, so a single comparison proves
    // nothing moved. The order is cash book, receivables, till movements, stock of products 1 and
    // 2, audit events, audit items, sale status and sale lines. The audit counts cover the whole
    // table, not just this sale.
    QString foto()
    {
        const QString v = QString::number(venda->Venda);
        return QStringList{QString::number(contar(QStringLiteral("CAIXA"), QStringLiteral("FKVENDA = ") + v)),
                           QString::number(contar(QStringLiteral("CRECEBER"), QStringLiteral("FK_VENDA = ") + v)),
                           QString::number(contar(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("FKVENDA = ") + v)),
                           saldo(1).toString(), saldo(2).toString(),
                           QString::number(contar(QStringLiteral("AUDITORIA_VUK"))), QString::number(contar(QStringLiteral("AUDITORIA_VUK_ITEM"))),
                           valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = ") + v).toString(),
                           QString::number(contar(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("FKVENDA = ") + v))}
            .join(QLatin1Char('|'));
    }
    // coluna goes into the SELECT as it stands, so callers can pass an expression that joins
    // several columns with '|'. One NULL column would make such a joined result NULL, which is why
    // a possibly empty supervisor is read on its own.
    QVariant aud(const QString &coluna, const QString &evento)
    {
        return valor(QStringLiteral("SELECT %1 FROM AUDITORIA_VUK WHERE EVENTO = '%2'").arg(coluna, evento));
    }
    // A USER_SESSION variable belongs to the connection and outlives a transaction, so the code
    // under test has to clear it after a failure as well as after a success. NULL means it is not
    // set.
    QVariant contexto() { return valor(QStringLiteral("SELECT RDB$GET_CONTEXT('USER_SESSION', 'AUD_FKHDR') FROM RDB$DATABASE")); }

    std::unique_ptr<TCancelaVuk> cancela;
    // Clear it to simulate a refused reason.
    QString motivo = QStringLiteral("Cliente desistiu da compra");
    QStringList titulosMotivo, pedidosSupervisor;
    // User who authorises when asked; 0 refuses.
    int supervisorLibera = 0;
    QString situacaoAoDevolver;
    int pixOferecido = 0;
};

} // namespace

TEST_F(Cancela, AFailureAfterTheMoneyReversalLeavesMoneyStockAuditAndHeaderAsTheyWere)
{
    vendaPaga();
    const QString antes = foto();
    bool estornou = false;
    cancela->AntesDeDevolverEstoque = [&](db::Transaction &tx) {
        // The query must run on the transaction passed in. Its deletions are not committed yet, so
        // another transaction would still count the one CAIXA row.
        db::Query q(c(), &tx);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = :V"), {{QStringLiteral("V"), venda->Venda}});
        estornou = q.next() && q.field(0).asInt() == 0;
        throw db::Error(db::ErrorKind::LockConflict, QStringLiteral("lock conflict on no wait transaction"), 0, 0);
    };
    EXPECT_ANY_THROW(cancela->CancelarVenda());
    EXPECT_TRUE(estornou) << "the money had been reversed inside the transaction";
    EXPECT_EQ(foto(), antes);
    EXPECT_TRUE(situacaoAoDevolver.isEmpty()) << "no fiscal number given back for a sale still open";
    EXPECT_EQ(pixOferecido, 0);
}

TEST_F(Cancela, ACancelledSaleHasItsMoneyStockAuditAndHeaderTogetherThenTheNumbersBack)
{
    vendaPaga();
    // The prefix has 33 characters, so the reason is 283 long. The check on MOTIVO_CANCELAMENTO
    // below expects it cut to 200 instead of failing the cancellation.
    motivo = QStringLiteral("Outro (especificar no detalhe) - ") + QString(250, QLatin1Char('x'));
    ASSERT_TRUE(cancela->CancelarVenda());
    // The three money counts drop to 0, stock becomes 100 + 2 and 50 + 1, and there are two audit
    // events (CANCELA_CUPOM and ESTORNO_FINANC) with two captured lines. The status is C and both
    // sale lines remain.
    EXPECT_EQ(foto(), QStringLiteral("0|0|0|102|51|2|2|C|2")) << "the lines stay, their stock is back";
    EXPECT_EQ(aud(QStringLiteral("QTD_ITENS || '|' || VLR_TOTAL || '|' || FK_LOTE || '|' || ID_OPERADOR"), QStringLiteral("CANCELA_CUPOM")).toString(),
              QStringLiteral("2|25.00|7|1"));
    // Nobody was asked because EXCLUI_VUK is 'N', and the column must then be NULL rather than 0.
    EXPECT_TRUE(aud(QStringLiteral("ID_SUPERVISOR"), QStringLiteral("CANCELA_CUPOM")).isNull());
    EXPECT_EQ(aud(QStringLiteral("VLR_CAIXA || '|' || VLR_GAVETA"), QStringLiteral("ESTORNO_FINANC")).toString(), QStringLiteral("25.00|20.00"));
    EXPECT_EQ(contar(QStringLiteral("AUDITORIA_VUK_ITEM"), QStringLiteral("FK_AUDITORIA = (SELECT CODIGO FROM AUDITORIA_VUK WHERE EVENTO = 'CANCELA_CUPOM')")), 2);
    const QString v = QString::number(venda->Venda);
    EXPECT_EQ(valor(QStringLiteral("SELECT CHAR_LENGTH(MOTIVO_CANCELAMENTO) || '|' || FK_USUARIO_CANCELAMENTO || '|' || "
                                   "IIF(DATA_CANCELAMENTO = CURRENT_DATE, 'hoje', 'ontm') FROM VENDAS_MASTER WHERE CODIGO = ") + v)
                  .toString(),
              QStringLiteral("200|1|hoje"));
    EXPECT_EQ(situacaoAoDevolver, QStringLiteral("C")) << "numbers are given back only after the commit";
    EXPECT_EQ(pixOferecido, venda->Venda);
    EXPECT_EQ(titulosMotivo, QStringList{QStringLiteral("Cancelamento de cupom")});
}

// A line whose stock waits for the conclusion took nothing out: neither deleting it nor
// cancelling the sale gives anything back, while a line that moved at entry is given back.
TEST_F(Cancela, LinesWhoseStockWaitsForTheConclusionGiveNothingBack)
{
    // Normalised so that two readings compare by value, whatever number of decimals the column
    // returns.
    auto qtdAtual = [&](int p) {
        return valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = %1").arg(p)).value<Decimal>().normalized();
    };
    sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'S'"));
    supervisorLibera = 2;
    linha(1, 1, "2", "20.00");
    linha(2, 2, "1", "5.00");
    linha(3, 2, "3", "15.00");
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET ESTOQUE_PENDENTE = 'S' WHERE CODIGO IN (2, 3)"));
    const Decimal antes1 = qtdAtual(1), antes2 = qtdAtual(2);
    ASSERT_TRUE(cancela->ExcluirItem(2));
    EXPECT_EQ(qtdAtual(2), antes2);
    ASSERT_TRUE(cancela->CancelarVenda());
    EXPECT_EQ(qtdAtual(2), antes2);
    EXPECT_EQ(qtdAtual(1), antes1 + Decimal::fromString("2")) << "the line that moved at entry";
}

TEST_F(Cancela, ARefusedBankWriteOffChangesNothingAndShowsTheBanksText)
{
    vendaPaga();
    const QString antes = foto();
    // Stands in for the bank: false stops the cancellation, and the text put in m must reach the
    // user's dialog. The snapshot also covers the audit tables, so a refusal must leave no audit
    // rows either.
    servicos::OnBaixarBoletosVenda = [](int, QString &m) {
        m = QStringLiteral("Banco recusou a baixa do boleto 123");
        return false;
    };
    EXPECT_FALSE(cancela->CancelarVenda());
    EXPECT_EQ(foto(), antes);
    EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("Banco recusou a baixa do boleto 123")));
    EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("A venda NAO foi cancelada")));
}

TEST_F(Cancela, AnIssuedReceiptBlocksGoodsButNotServiceOrderLines)
{
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA"), venda->Venda},
                                                      {QStringLiteral("NUMERO"), 321}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}});
    linha(1, 1, "3", "30.00", QString(), true);
    ASSERT_TRUE(cancela->CancelarVenda()) << "every line came from a service order";
    EXPECT_EQ(saldo(1), Decimal::fromString("100")) << "a service order's stock is never moved here";

    // The first sale is now cancelled, so another one is needed. The same receipt is then pointed
    // at it, leaving the kind of line as the difference that matters.
    venda->VendaExiste();
    sql(QStringLiteral("UPDATE NFCE_MASTER SET FK_VENDA = %1").arg(venda->Venda));
    linha(2, 1, "1", "10.00");
    EXPECT_FALSE(cancela->CancelarVenda());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Operação não permitida, já existe NFC-e gerada para esta venda!\r\nNFC-e número 321"));
}

TEST_F(Cancela, GuardAndReasonDecideBeforeAnythingIsWritten)
{
    vendaPaga();
    sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'S'"));
    // Taken after the setup and compared once after both refusals, so neither may leave a trace.
    const QString antes = foto();
    // a refused supervisor and a refused reason stop; a supervisor logged in is not asked
    EXPECT_FALSE(cancela->CancelarVenda());
    EXPECT_EQ(pedidosSupervisor, QStringList{QStringLiteral("Cancelar a venda em andamento.")});
    supervisorLibera = 2;
    motivo.clear();
    EXPECT_FALSE(cancela->CancelarVenda());
    EXPECT_EQ(foto(), antes);

    motivo = QStringLiteral("Preço incorreto");
    // The logged-in user now counts as supervisor. The audit must show user 1, not the 2 who
    // authorised the previous attempt, so an old authorisation is not carried over.
    dados->eSupervisor = true;
    pedidosSupervisor.clear();
    ASSERT_TRUE(cancela->CancelarVenda());
    EXPECT_TRUE(pedidosSupervisor.isEmpty());
    EXPECT_EQ(aud(QStringLiteral("ID_SUPERVISOR"), QStringLiteral("CANCELA_CUPOM")).toInt(), 1);
}

TEST_F(Cancela, ATableWhoseSaleWasCancelledIsFreed)
{
    inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), 4}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA 4")},
                                                {QStringLiteral("SITUACAO"), QStringLiteral("O")}});
    // The mode and table are set first because inserevenda takes no arguments and has to find them
    // in venda.
    venda->Modo = TModoVuk::Restaurante;
    venda->MesaAtual = 4;
    venda->inserevenda();
    linha(1, 1, "1", "10.00");
    EXPECT_EQ(TCancelaVuk::PerguntaCancelamento(venda->Modo), QStringLiteral("Deseja Cancelar Mesa?\r\n"));
    ASSERT_TRUE(cancela->CancelarVenda());
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MESAS WHERE CODIGO = 4")).toString(), QStringLiteral("L"));
}

TEST_F(Cancela, ImportedDocumentsAreFreedByTheLinkOrByTheMarker)
{
    // Documents 5, 6 and 8 start as imported ('I') and 7 does not. Only those still at 'I' may
    // change to 'F'.
    for (int t : {5, 6, 8})
        inserirMinimo(c(), QStringLiteral("TOLVISA_MASTER"), {{QStringLiteral("CODIGO"), t}, {QStringLiteral("SITUACAO"), QStringLiteral("I")}});
    inserirMinimo(c(), QStringLiteral("TOLVISA_MASTER"), {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("SITUACAO"), QStringLiteral("C")}});
    inserirMinimo(c(), QStringLiteral("ORCAMENTO"), {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("SITUACAO"), QStringLiteral("I")}});
    struct {
        int tolvisa;
        const char *obs;
        int orcamento;
    } casos[] = {
        {5, "Tolvisa: 8", 0},          // the link wins over the marker
        {0, "Importado\r\nTolvisa: 6 em 17/12", 9},
        {0, "Tolvisa: 7", 0},          // no longer imported: untouched
    };
    // LiberarDocumentoImportado is called directly, without cancelling, so one sale can serve all
    // three cases. Case one frees 5 through the link and leaves 8 alone. Case two finds 6 on the
    // second line of the notes, ignoring the text after the number, and also frees quotation 9.
    // Case three leaves 7 at 'C'.
    for (const auto &k : casos) {
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET FK_TOLVISA = :T, OBSERVACOES = :O, FKORCAMENTO = :R WHERE CODIGO = :V"),
            {{QStringLiteral("T"), k.tolvisa}, {QStringLiteral("O"), QString::fromUtf8(k.obs)}, {QStringLiteral("R"), k.orcamento},
             {QStringLiteral("V"), venda->Venda}});
        cancela->LiberarDocumentoImportado(venda->Venda);
    }
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO || SITUACAO, ',') FROM (SELECT CODIGO, SITUACAO FROM TOLVISA_MASTER ORDER BY CODIGO)")).toString(),
              QStringLiteral("5F,6F,7C,8I"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = 9")).toString(), QStringLiteral("F"));
}

TEST_F(Cancela, DeletingALineIsOneTransactionWithItsCapturedRow)
{
    linha(1, 1, "2", "20.00");
    linha(2, 2, "1", "5.00");
    sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'S'"));
    supervisorLibera = 2;
    // a failure inside leaves the line, its stock and the audit trail; the capture is off
    cancela->AntesDeDevolverEstoque = [](db::Transaction &) { throw db::Error(db::ErrorKind::LockConflict, QStringLiteral("falha no estoque"), 0, 0); };
    EXPECT_ANY_THROW(cancela->ExcluirItem(1));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 2);
    // Counts cannot be negative, so a sum of 0 means both tables are empty.
    EXPECT_EQ(contar(QStringLiteral("AUDITORIA_VUK")) + contar(QStringLiteral("AUDITORIA_VUK_ITEM")), 0);
    EXPECT_TRUE(contexto().isNull());

    // Without the hook the same deletion is repeated on the same line, which also shows that the
    // failed attempt left nothing behind to block it.
    cancela->AntesDeDevolverEstoque = nullptr;
    ASSERT_TRUE(cancela->ExcluirItem(1));
    EXPECT_EQ(pedidosSupervisor.last(), QStringLiteral("Excluir um item já lançado na venda."));
    EXPECT_EQ(saldo(1), Decimal::fromString("102"));
    EXPECT_EQ(aud(QStringLiteral("QTD_ITENS || '|' || VLR_TOTAL || '|' || ID_SUPERVISOR || '|' || MOTIVO"), QStringLiteral("EXCLUI_ITEM")).toString(),
              QStringLiteral("1|20.00|2|Cliente desistiu da compra"));
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_PRODUTO || '|' || QTD || '|' || EVENTO FROM AUDITORIA_VUK_ITEM")).toString(),
              QStringLiteral("1|2.000|EXCLUI_ITEM"));
    EXPECT_TRUE(contexto().isNull()) << "later deletions on this connection are not attributed to the event";
    EXPECT_EQ(titulosMotivo.last(), QStringLiteral("Exclusão de item"));
}

TEST_F(Cancela, DeletingALineKeepsTheDiscountOfAQuotationSaleOnly)
{
    struct {
        int orcamento;
        const char *desconto;
    } casos[] = {{9, "1.00"}, {0, "0.00"}};
    for (const auto &k : casos) {
        venda->VendaExiste();
        // Frees codes 1 and 2, which each round inserts again.
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        linha(1, 1, "1", "10.00", QString(), false, "0");
        linha(2, 2, "2", "9.00", QString(), false, "1.00");
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET FKORCAMENTO = :O, DESCONTO = 1 WHERE CODIGO = :V"),
            {{QStringLiteral("O"), k.orcamento}, {QStringLiteral("V"), venda->Venda}});
        ASSERT_TRUE(cancela->ExcluirItem(1));
        EXPECT_EQ(valor(QStringLiteral("SELECT SUBTOTAL || '|' || DESCONTO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(venda->Venda)).toString(),
                  QStringLiteral("9.00|") + QLatin1String(k.desconto))
            << "orcamento " << k.orcamento;
        // Closes this sale so that VendaExiste starts the next round with a different one.
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = %1").arg(venda->Venda));
    }
}

TEST_F(Cancela, RemovingByBarcodeIsGuardedAuditedAndTakesTheFirstLine)
{
    const QString barra = QStringLiteral("7891000100103");
    linha(1, 2, "1", "5.00");
    linha(2, 1, "1", "10.00", barra);
    linha(3, 1, "3", "30.00", barra);
    sql(QStringLiteral("UPDATE EMPRESA SET EXCLUI_VUK = 'S'"));
    EXPECT_FALSE(cancela->RemoverPorCodigoBarras(barra)) << "no supervisor, nothing removed";
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 3);

    supervisorLibera = 2;
    ASSERT_TRUE(cancela->RemoverPorCodigoBarras(barra));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO) FROM VENDAS_DETALHE")).toString(), QStringLiteral("1,3"));
    EXPECT_EQ(aud(QStringLiteral("ID_SUPERVISOR"), QStringLiteral("EXCLUI_ITEM")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT COD_BARRA || '|' || QTD FROM AUDITORIA_VUK_ITEM")).toString(), barra + QStringLiteral("|1.000"));
    EXPECT_EQ(saldo(1), Decimal::fromString("101"));

    EXPECT_FALSE(cancela->RemoverPorCodigoBarras(QStringLiteral("999")));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Nada encontrado| Produto não encontrado "));
}

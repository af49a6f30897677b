// The checkout's audit rows and the cash book's transfer counterpart.
#include "Apoio.h"

#include "core/cash/AuditoriaVuk.h"
#include "core/cash/LivroCaixa.h"

using namespace apoio;

namespace {
// Checks, against a migrated Firebird database, the audit rows written for cancellations, item
// deletions, reversals, cash withdrawals and exchanges, and the second row a cash-book transfer
// produces. The audit tests call the audit object directly and read its tables back, while the
// cash-book tests post through a dataset whose rules number the row and write its counterpart.
// What must be committed is read through a second connection, because the connection that wrote a
// row also sees its own pending work. The transfer tests share one helper that posts from account
// 3 to account 5 and returns the new code.
class Auditoria : public Fixture {};

void vendaComItens(db::Connection &c, int venda, int itens)
{
    // Product codes are the sale times 100 plus the item number, so item 2 of sale 60 is product
    // 6002 and sales 50 and 60 can coexist in one test. The text "ITEM n" is given to PRODUTO
    // only, not to the sale line.
    inserir(c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", venda}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}});
    for (int i = 1; i <= itens; ++i) {
        inserir(c, QStringLiteral("PRODUTO"), {{"CODIGO", venda * 100 + i}, {"DESCRICAO", QStringLiteral("ITEM %1").arg(i)}});
        inserir(c, QStringLiteral("VENDAS_DETALHE"), {{"FKVENDA", venda}, {"ITEM", i}, {"ID_PRODUTO", venda * 100 + i},
                                                      {"QTD", D("1")}, {"PRECO", D("2.50")}, {"TOTAL", D("2.50")}, {"UNIDADE", "UN"}});
    }
    // Commits the sale first, so the audit calls that follow work on stored rows.
    c.commit();
}
} // namespace

TEST_F(Auditoria, EventoComNulosECortes)
{
    TAuditoriaVuk a(c());
    // Ten characters more than the 60 that the stored terminal name is expected to keep.
    a.Terminal = QString(70, QLatin1Char('T'));
    dados->idEmpresa = 0; // before login
    // The ids are all zero and the last text is empty, so this one call covers both the NULL
    // conversion and the default origin.
    const int cod = a.NovoEvento(QStringLiteral("EVENTO_MUITO_COMPRIDO_DEMAIS"), 0, 0, 0, 0, 0, {}, {}, D("1.00"), {}, {},
                                 QString(300, QLatin1Char('m')), QStringLiteral("DINHEIRO"), QString());
    ASSERT_GT(cod, 0);
    db::Query q(c());
    q.exec(QStringLiteral("SELECT FKEMPRESA, FK_VENDA, ID_OPERADOR, ID_SUPERVISOR, FK_LOTE, EVENTO, CHAR_LENGTH(MOTIVO), "
                          "CHAR_LENGTH(TERMINAL), ORIGEM, DATAHORA FROM AUDITORIA_VUK WHERE CODIGO = :C"),
           {{QStringLiteral("C"), cod}});
    ASSERT_TRUE(q.next());
    // Columns 0 to 4 are the company, sale, operator, supervisor and lot: a zero id has to be
    // stored as NULL, not as 0.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(q.field(i).isNull()) << i;
    // The name is cut to 20 characters. Comparing the first 19 and then the size shows that the
    // start is kept and the tail dropped.
    EXPECT_EQ(QStringLiteral("EVENTO_MUITO_COMPRI"), q.field(5).asString().left(19));
    EXPECT_EQ(20, q.field(5).asString().size());
    EXPECT_EQ(255, q.field(6).asInt());
    EXPECT_EQ(60, q.field(7).asInt());
    // An origin left empty is stored as APP.
    EXPECT_EQ(QStringLiteral("APP"), q.field(8).asString());
    EXPECT_FALSE(q.field(9).isNull());
}

TEST_F(Auditoria, EstornoSoComValorAcimaDeMeioCentavo)
{
    TAuditoriaVuk a(c());
    // A return of 0 means no audit row was written; a positive return is the code of the new row.
    EXPECT_EQ(0, a.RegistrarEstornoFinanceiro(1, 7, QString())) << "nothing in the cash book or till";
    // 0.004 is under half a cent, so the sale still counts as having no money to reverse.
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"FKVENDA", 1}, {"ENTRADA", D("0.004")}});
    c().commit();
    EXPECT_EQ(0, a.RegistrarEstornoFinanceiro(1, 7, QString()));
    // One cent in the till is enough to produce the event. The lot 4 of this row is what the audit
    // row must carry in FK_LOTE.
    inserir(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{"CODIGO", 1}, {"FKVENDA", 1}, {"ENTRADA", D("0.01")}, {"LOTE", 4}});
    c().commit();
    EXPECT_GT(a.RegistrarEstornoFinanceiro(1, 7, QStringLiteral("PIX")), 0);
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA_VUK WHERE EVENTO = 'ESTORNO_FINANC' AND FK_LOTE = 4 AND FORMA_PAGTO = 'PIX'")));
}

TEST_F(Auditoria, CancelamentoGuardaOsItensEExclusaoCapturadaPeloGatilho)
{
    // Three items of 2.50 make the 7.50 passed to the event below.
    vendaComItens(c(), 50, 3);
    TAuditoriaVuk a(c());
    const int ev = a.NovoEvento(QStringLiteral("CANCELA_CUPOM"), 50, 7, 2, 9, 3, D("7.50"), {}, D("7.50"), {}, {},
                                QStringLiteral("cliente desistiu"), QString(), QString());
    // Returns how many items it copied under the event, here all three of the sale.
    EXPECT_EQ(3, a.RegistrarItensDaVenda(ev, 50, 7, 2, QStringLiteral("CANCELA_CUPOM"), QStringLiteral("cliente desistiu")));
    c().commit();
    EXPECT_EQ(3, conta(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA_VUK_ITEM WHERE FK_AUDITORIA = :E AND DESCRICAO STARTING WITH 'ITEM'"),
                       {{QStringLiteral("E"), ev}}));

    // deleting an item while the capture is on: the trigger writes it under the event
    vendaComItens(c(), 60, 2);
    // The event must exist before the capture starts, since its code is what ties the captured
    // items to it.
    const int ex = a.NovoEvento(QStringLiteral("EXCLUI_ITEM"), 60, 7, 0, 9, 1, {}, {}, D("2.50"), {}, {}, QStringLiteral("erro"),
                                QString(), QString());
    // The reason given here differs from the event's "erro" on purpose: the captured item must
    // show the text of the capture, not that of the event.
    a.AtivarCapturaItens(ex, 7, 0, QStringLiteral("EXCLUI_ITEM"), QStringLiteral("erro de digitacao"));
    c().execute(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE FKVENDA = 60 AND ITEM = 2"));
    // Switched off before the second delete, so that only item 2 ends up under the event.
    a.DesativarCapturaItens();
    c().execute(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE FKVENDA = 60 AND ITEM = 1")); // not captured
    c().commit();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT ID_PRODUTO, ID_OPERADOR, ID_SUPERVISOR, MOTIVO, DESCRICAO FROM AUDITORIA_VUK_ITEM WHERE FK_AUDITORIA = :E"),
           {{QStringLiteral("E"), ex}});
    ASSERT_TRUE(q.next());
    // Sale 60 times 100 plus item 2.
    EXPECT_EQ(6002, q.field(0).asInt());
    EXPECT_EQ(7, q.field(1).asInt());
    // The supervisor was passed as 0 and is stored as NULL, as in the event row.
    EXPECT_TRUE(q.field(2).isNull());
    EXPECT_EQ(QStringLiteral("erro de digitacao"), q.field(3).asString());
    EXPECT_EQ(QStringLiteral("ITEM 2"), q.field(4).asString());
    // A second row would mean the delete made after the capture ended was recorded too.
    EXPECT_FALSE(q.next());
}

TEST_F(Auditoria, SangriaETroca)
{
    TAuditoriaVuk a(c());
    const int s = a.RegistrarSangria(7, 2, 9, D("50.00"), QStringLiteral("deposito"));
    const int t = a.RegistrarTroca(12, 7, 9, D("20.00"), QStringLiteral("vale 3"));
    // The withdrawn amount is stored in the drawer column, VLR_GAVETA.
    EXPECT_EQ(D("50.00"), um(QStringLiteral("SELECT VLR_GAVETA FROM AUDITORIA_VUK WHERE CODIGO = :C"), {{QStringLiteral("C"), s}}).value<db::Decimal>());
    // The payment form of an exchange is a fixed text; the caller passes only the amount and the
    // reason.
    EXPECT_EQ(QStringLiteral("TROCA/VALE"), um(QStringLiteral("SELECT FORMA_PAGTO FROM AUDITORIA_VUK WHERE CODIGO = :C"), {{QStringLiteral("C"), t}}).toString());
}

// --- cash book ---

namespace {
class LivroCaixa : public Fixture {
protected:
    // The base set-up has to run first, because it creates the data module that the rules are
    // registered with.
    void SetUp() override
    {
        Fixture::SetUp();
        livrocaixa::RegistrarRegras(regras, *dados);
    }
    // Handed to each dataset of these tests that should number its rows and mirror transfers.
    db::Regras regras;
};
} // namespace

TEST_F(LivroCaixa, TransferenciaGeraContrapartidaLigadaEEdicaoNaoDuplica)
{
    db::DataSet ds(c(), QStringLiteral("CAIXA"), regras);
    ds.abrirVazio();
    ASSERT_TRUE(ds.inserir());
    // The registration date is filled by the insert itself, before any field is set.
    EXPECT_EQ(QDate::currentDate(), ds.valor(QStringLiteral("DT_CADASTRO")).toDate());
    ds.definir(QStringLiteral("EMPRESA"), 1);
    ds.definir(QStringLiteral("EMISSAO"), QDate::currentDate());
    // FKCONTA is the account the money leaves and FK_CONTA1 the one it enters; the counterpart
    // swaps the view and is booked on account 5.
    ds.definir(QStringLiteral("FKCONTA"), 3);
    ds.definir(QStringLiteral("FK_CONTA1"), 5);
    ds.definir(QStringLiteral("SAIDA"), QVariant::fromValue(D("100.00")));
    ds.definir(QStringLiteral("ENTRADA"), QVariant::fromValue(D("0")));
    // Here 1 only marks the row as a transfer. After posting, the column holds the code of the
    // originating row instead.
    ds.definir(QStringLiteral("TRANSFERENCIA"), 1);
    // Posting writes both rows and commits them, with no commit call in the test.
    ds.gravar();
    const int origem = int(ds.inteiro(QStringLiteral("CODIGO")));

    // A separate connection sees committed rows only, so finding the counterpart here proves the
    // commit.
    auto outra = banco.conectar();
    db::Query q(*outra);
    q.exec(QStringLiteral("SELECT CODIGO, FKCONTA, ENTRADA, SAIDA, DOC, FKPLANO, TRANSFERENCIA, BLOQUEADO, TIPO_MOVIMENTO, FK_PAI "
                          "FROM CAIXA WHERE CODIGO <> :O"),
           {{QStringLiteral("O"), origem}});
    ASSERT_TRUE(q.next()) << "the counterpart is committed with the row";
    EXPECT_EQ(5, q.field(1).asInt());
    // The outgoing 100.00 of the original comes back as the incoming amount, with SAIDA at zero.
    EXPECT_EQ(D("100.00"), q.field(2).asDecimal());
    EXPECT_EQ(D("0"), q.field(3).asDecimal());
    EXPECT_EQ(QStringLiteral("TRF.%1").arg(origem), q.field(4).asString());
    // 22 is the ID_PLANO_TRANSFERENCIA_C that the fixture stored for company 1.
    EXPECT_EQ(22, q.field(5).asInt()) << "credit transfer plan";
    // Both rows carry the original's code in TRANSFERENCIA, so one value finds the pair.
    EXPECT_EQ(origem, q.field(6).asInt());
    EXPECT_EQ(QStringLiteral("S"), q.field(7).asString());
    EXPECT_EQ(QStringLiteral("TE"), q.field(8).asString());
    // FK_PAI holds the account the money came from, not the code of the original row.
    EXPECT_EQ(3, q.field(9).asInt());
    EXPECT_FALSE(q.next());
    q.close();
    EXPECT_EQ(origem, outra->scalar(QStringLiteral("SELECT TRANSFERENCIA FROM CAIXA WHERE CODIGO = :O"), {{QStringLiteral("O"), origem}}).toInt());

    // editing the transfer changes its counterpart in place
    ds.editar();
    // Still two rows after this change: the counterpart goes from 100.00 to 150.00 and no third
    // row appears.
    ds.definir(QStringLiteral("SAIDA"), QVariant::fromValue(D("150.00")));
    ds.gravar();
    EXPECT_EQ(2, conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")));
    EXPECT_EQ(D("150.00"), um(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE CODIGO <> :O"), {{QStringLiteral("O"), origem}}).value<db::Decimal>());

    // a plain movement has no counterpart
    ASSERT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("EMPRESA"), 1);
    ds.definir(QStringLiteral("FKCONTA"), 3);
    ds.definir(QStringLiteral("ENTRADA"), QVariant::fromValue(D("9.90")));
    ds.gravar();
    // The two transfer rows plus this single movement.
    EXPECT_EQ(3, conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")));
}

namespace {

// A transfer of `valor` from account 3 to account 5 posted through `ds`; the posted row's code.
int transferir(db::DataSet &ds, const char *valor)
{
    ds.abrirVazio();
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
    // cannot be used in a function that returns int.
    EXPECT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("EMPRESA"), 1);
    ds.definir(QStringLiteral("FKCONTA"), 3);
    ds.definir(QStringLiteral("FK_CONTA1"), 5);
    ds.definir(QStringLiteral("SAIDA"), QVariant::fromValue(D(valor)));
    ds.definir(QStringLiteral("ENTRADA"), QVariant::fromValue(D("0")));
    ds.definir(QStringLiteral("TRANSFERENCIA"), 1);
    ds.gravar();
    // Read after posting, when the row has its final code.
    return int(ds.inteiro(QStringLiteral("CODIGO")));
}

} // namespace

TEST_F(LivroCaixa, TransferenciaEmTransacaoPropriaGravaAsDuasLinhas)
{
    // With code 40 taken, the transfer is expected at 41 and its counterpart at 42.
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 40}, {"EMPRESA", 1}, {"ENTRADA", D("1.00")}});
    c().commit();
    auto tx = c().newTransaction();
    tx->start();
    // The dataset gets a bare pointer to the transaction, so tx is declared first and outlives it.
    db::DataSet ds(c(), QStringLiteral("CAIXA"), regras, tx.get());
    const int origem = transferir(ds, "80.00");
    EXPECT_EQ(41, origem);
    auto outra = banco.conectar();
    // The original points to itself, so the filter on 41 counts both rows.
    EXPECT_EQ(2, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE TRANSFERENCIA = 41")).toInt())
        << "the row and its counterpart, committed together";
    EXPECT_EQ(D("80.00"), outra->scalar(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE CODIGO = 42")).value<db::Decimal>());
}

// Cash-book codes come from the generator: another terminal's row under the generator's
// previous value, still pending, never meets this terminal's rows.
TEST_F(LivroCaixa, CodigosDoGeradorNaoColidemComOutroTerminal)
{
    // Each call uses up a code, and generators stand outside transactions, so a value drawn here
    // is not handed out again.
    auto doGerador = [&]() { return um(QStringLiteral("SELECT GEN_ID(GEN_CAIXA, 1) FROM RDB$DATABASE")).toInt(); };
    db::DataSet ds(c(), QStringLiteral("CAIXA"), regras);
    int origem = 0;
    const int outro = doGerador();
    // The other terminal holds its row uncommitted for about 400 ms while the transfer posts. With
    // n as its code, the transfer takes n+1 and the counterpart n+2.
    outroTerminalTomaCodigo(banco, QStringLiteral("CAIXA"), outro, [&]() { origem = transferir(ds, "120.00"); });
    EXPECT_EQ(outro + 1, origem);
    const int contrapartida = um(QStringLiteral("SELECT CODIGO FROM CAIXA WHERE TRANSFERENCIA = :T AND CODIGO <> :T"),
                                 {{QStringLiteral("T"), origem}})
                                  .toInt();
    EXPECT_EQ(outro + 2, contrapartida);
    EXPECT_EQ(QStringLiteral("TRF.%1").arg(origem), um(QStringLiteral("SELECT DOC FROM CAIXA WHERE CODIGO = :C"), {{QStringLiteral("C"), contrapartida}}).toString());

    // a receipt row of the cash book
    const int outroDeNovo = doGerador();
    // The same race for a row written by the data module: it must take the code after the one
    // drawn here.
    outroTerminalTomaCodigo(banco, QStringLiteral("CAIXA"), outroDeNovo, [&]() {
        dados->InsereCaixa(1, 44, 8, 1, 7, QStringLiteral("RE"), QStringLiteral("1"), QStringLiteral("REC.44"),
                           QStringLiteral("PAGADOR"), QStringLiteral("0"), QStringLiteral("C"), D("12.34"));
    });
    // InsereCaixa leaves its row pending, so the test commits it.
    c().commit();
    EXPECT_EQ(outroDeNovo + 1, um(QStringLiteral("SELECT CODIGO FROM CAIXA WHERE DOC = 'REC.44'")).toInt());
    // Two rows of the other terminal, the transfer pair and the receipt.
    EXPECT_EQ(5, conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")));
}

TEST_F(Auditoria, RegrasDoModuloDeDadosEspelhamTransferencia)
{
    // a cash-book dataset of the program follows the data module's rules
    db::DataSet ds(c(), QStringLiteral("CAIXA"));
    // No rules are passed to this dataset and the fixture registers none, so the mirroring can
    // only come from the data module.
    ds.abrirVazio();
    ASSERT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("EMPRESA"), 1);
    ds.definir(QStringLiteral("FKCONTA"), 1);
    ds.definir(QStringLiteral("FK_CONTA1"), 2);
    ds.definir(QStringLiteral("SAIDA"), QVariant::fromValue(D("30.00")));
    ds.definir(QStringLiteral("TRANSFERENCIA"), 1);
    ds.gravar();
    EXPECT_EQ(2, conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE TRANSFERENCIA = :T"), {{QStringLiteral("T"), ds.inteiro(QStringLiteral("CODIGO"))}}));
}

TEST_F(LivroCaixa, ContaDoClienteRecebeCodigo)
{
    inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", 41}});
    c().commit();
    db::DataSet ds(c(), QStringLiteral("PESSOA_CONTA"), regras);
    ds.abrirVazio();
    ASSERT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("FKVENDA"), 3);
    ds.gravar();
    // One above the highest stored code, 41.
    EXPECT_EQ(42, ds.inteiro(QStringLiteral("CODIGO")));
}

TEST_F(LivroCaixa, InsereCaixaNaoComitaEBuscas)
{
    dados->InsereCaixa(1, 44, 8, 1, 7, QStringLiteral("RE"), QStringLiteral("1"), QStringLiteral("REC.44"),
                       QStringLiteral("PAGADOR DE TESTE"), QStringLiteral("0"), QStringLiteral("C"), D("12.34"));
    auto outra = banco.conectar();
    EXPECT_EQ(0, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA")).toInt()) << "the caller commits";
    // Undoing the row from outside shows that it belonged to the caller's transaction.
    dados->Conexao.rollback();
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")));
    dados->InsereCaixa(1, 44, 8, 1, 7, QStringLiteral("RE"), QStringLiteral("1"), QStringLiteral("REC.44"),
                       QStringLiteral("PAGADOR DE TESTE"), QStringLiteral("0"), QStringLiteral("C"), D("12.34"));
    c().commit();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT ENTRADA, SAIDA, FKRECEBER, ECARTAO, TIPO_MOVIMENTO, DT_CADASTRO FROM CAIXA"));
    ASSERT_TRUE(q.next());
    // The amount goes to the incoming side, and the outgoing side is stored as 0.
    EXPECT_EQ(D("12.34"), q.field(0).asDecimal());
    EXPECT_EQ(D("0"), q.field(1).asDecimal());
    EXPECT_EQ(44, q.field(2).asInt());
    EXPECT_EQ(QStringLiteral("C"), q.field(3).asString());
    EXPECT_EQ(QStringLiteral("RE"), q.field(4).asString());
    EXPECT_EQ(QDate::currentDate(), q.field(5).asDate());
}

// The purchase rules object over a migrated database: saving, the ledger row, cancelling and
// reopening.
#include "purchases/Compra.h"
#include "purchases/ParcelasCompra.h"

#include "catalogue/DMEstoque.h"
#include "platform/dfe/Chave.h"
#include "tests/core/cash/Apoio.h"

#include <gtest/gtest.h>
#include <tuple>

namespace db {
// GoogleTest finds PrintTo through argument-dependent lookup, so it has to live in Decimal's own
// namespace. With it a failed comparison shows the decimal as text.
inline void PrintTo(const Decimal &d, std::ostream *os) { *os << d.toString().toStdString(); }
} // namespace db

namespace {

using apoio::D;
using apoio::inserir;
using db::Decimal;

// Every test starts from supplier 80, product 1 with 10 in stock (cost 5.00, price 8.00) and
// product 2, sold in variants, with variant 21 at zero. Expected balances in the tests are worked
// out from these figures.
class Compras : public apoio::Fixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because c() and dados, used from here on, come from it.
        apoio::Fixture::SetUp();
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 80}, {"RAZAO", "DISTRIBUIDORA SUL"}, {"FORN", "S"}});
        produto(1, "10", "5.00", "8.00");
        // GRADE 'S' marks a product with variants, so the tests follow its stock in PRODUTO_GRADE
        // row 21 and not in QTD_ATUAL.
        produto(2, "0", "2.00", "3.50", "S");
        inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 21}, {"FK_PRODUTO", 2}, {"DESCRICAO", "AZUL P"}, {"QTD", D("0")}});
        // The rows must be committed before the controller is used: it works in transactions of
        // its own and can refuse a connection that has one open.
        c().commit();
        modulo = std::make_unique<TDMEstoque>(*dados);
        ctl = std::make_unique<TCompraController>(*dados, *modulo);
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the controller was built on the module, and
        // both on dados, which the base fixture takes down last.
        ctl.reset();
        modulo.reset();
        apoio::Fixture::TearDown();
    }
    // Inserts without committing; the caller commits once all its rows are in.
    void produto(int codigo, const char *qtd, const char *custo, const char *venda, const char *grade = "N")
    {
        inserir(c(), QStringLiteral("PRODUTO"),
                {{"CODIGO", codigo}, {"EMPRESA", 1}, {"DESCRICAO", QStringLiteral("PRODUTO %1").arg(codigo)}, {"QTD_ATUAL", D(qtd)},
                 {"PR_CUSTO", D(custo)}, {"PR_VENDA", D(venda)}, {"PERC_CUSTO", D("0")}, {"GRADE", grade}, {"SERVICO", "N"},
                 {"COMPOSICAO", "N"}});
    }
    // Gives the first column of the first row. A query that finds nothing gives a default Decimal
    // instead of failing, so a wrong key shows up only as an unexpected value. The commit ends the
    // read, so that no transaction stays open on the connection for the next controller call.
    Decimal dec(const QString &sql, const QVariantHash &p = {})
    {
        db::Query q(c());
        q.exec(sql, p);
        const Decimal r = q.next() ? q.field(0).asDecimal() : Decimal();
        q.close();
        c().commit();
        return r;
    }
    Decimal saldo(int p) { return dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = %1").arg(p)); }
    Decimal qtdGrade(int g) { return dec(QStringLiteral("SELECT QTD FROM PRODUTO_GRADE WHERE CODIGO = %1").arg(g)); }
    // Integer counterpart of dec, used for counts and to fetch ids. It commits for the same
    // reason.
    int n(const QString &sql)
    {
        const int r = conta(sql);
        c().commit();
        return r;
    }
    // A purchase of 3 of product 1 at 6,00 and 2 of product 2's variant at 2,50.
    int compra(const QString &geraES = QStringLiteral("S"), const QDate &entrada = QDate())
    {
        TCabecalhoCompra cab;
        cab.Fornecedor = 80;
        cab.GeraES = geraES;
        cab.DtEntrada = entrada;
        cab.Frete = D("1.50");
        TItemCompra a;
        a.Produto = 1;
        a.Qtd = D("3");
        a.VlUnitario = D("6.00");
        TItemCompra b;
        b.Produto = 2;
        b.Grade = 21;
        b.Qtd = D("2");
        b.VlUnitario = D("2.50");
        return ctl->GravarCompra(cab, {a, b}, 7);
    }
    // Adds a payable of 10 linked to the purchase, by default unpaid and with situation 'A', and
    // commits it so the controller's own transaction can see it.
    void titulo(int codigo, int compraId, const char *vlPago = "0", const char *situacao = "A")
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FK_COMPRA", compraId}, {"VALOR", D("10")}, {"VLPAGO", D(vlPago)},
                                                {"SITUACAO", situacao}, {"FKEMPRESA", 1}});
        c().commit();
    }

    std::unique_ptr<TDMEstoque> modulo;
    std::unique_ptr<TCompraController> ctl;
};

TEST_F(Compras, GravarCompraMoveEstoqueComKardexETotais)
{
    const int id = compra();
    EXPECT_GT(id, 0);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'A'").arg(id)), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT SUBTOTAL FROM COMPRA WHERE ID = %1").arg(id)), D("23"));
    // Items 3 x 6.00 + 2 x 2.50 = 23.00, and the freight of 1.50 brings the total to 24.50.
    EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL FROM COMPRA WHERE ID = %1").arg(id)), D("24.5"));
    EXPECT_EQ(saldo(1), D("13"));
    EXPECT_EQ(qtdGrade(21), D("2"));
    // One ledger row for each of the two items, including the one whose stock is held by the
    // variant.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE E_S = 'E' AND QTD_A > 0")), 2);
    // The item keeps the cost the product had before this purchase (5.00), not the 6.00 being
    // paid.
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_ANTERIOR FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND FK_PRODUTO = 1").arg(id)), D("5"));
    // Codes come from the generators: a second purchase takes the next one.
    EXPECT_EQ(compra(), id + 1);
}

// With GERA_ES 'N' the purchase is saved but neither the balance nor the ledger changes.
TEST_F(Compras, GeraEstoqueNaoNaoMoveNadaAoGravar)
{
    compra(QStringLiteral("N"));
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0);
}

TEST_F(Compras, FalhaDoKardexAoGravarDesfazTudoENomeiaOProduto)
{
    // The hook runs just before a ledger row is written, so throwing from it imitates a database
    // failure in the middle of the save. Product 1 is the first item, hence the name expected in
    // the message.
    ctl->antesDoKardex = [] { throw std::runtime_error("disco cheio"); };
    try {
        compra();
        // FAIL returns from the test instead of throwing, so the catch below does not swallow it.
        FAIL() << "devia recusar";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("produto 1"))) << e.what();
    }
    // Header, items and stock stand or fall together: no purchase without its stock, and no stock
    // without its purchase.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA")), 0);
    EXPECT_EQ(saldo(1), D("10"));
}

TEST_F(Compras, KardexGuardaQuantidadeAbsolutaECortaTextos)
{
    // GravarKardex writes on the transaction it is given and leaves the commit to the caller,
    // which lets the controller put ledger rows and the rest of an operation in one transaction.
    auto tx = c().newTransaction();
    tx->start();
    // The direction lies in E_S alone, so -3 is stored as 3. The 50-character text is cut to 40
    // instead of making the insert fail.
    ctl->GravarKardex(*tx, 1, D("-3"), QStringLiteral("S"), QString(50, QChar('T')), QStringLiteral("m"));
    // Product 0 here and quantity 0 in the next call write no row and raise no error, so the count
    // below is 1.
    ctl->GravarKardex(*tx, 0, D("5"), QStringLiteral("E"), QStringLiteral("x"), QString());
    ctl->GravarKardex(*tx, 1, D("0"), QStringLiteral("E"), QStringLiteral("x"), QString());
    tx->commit();
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_A FROM ACERTA_ESTOQUE WHERE E_S = 'S'")), D("3"));
    EXPECT_EQ(n(QStringLiteral("SELECT CHAR_LENGTH(TRANSACAO) FROM ACERTA_ESTOQUE")), 40);
}

TEST_F(Compras, ParcelaBaixadaImpedeCancelarAteSerEstornada)
{
    const int id = compra();
    // Each case has just one sign of settlement: an amount paid (5 of 10) while still 'A',
    // situation 'P' with nothing paid, or a payment row with the payable itself untouched. Any one
    // of them must block the cancelling.
    struct Caso {
        const char *vlPago, *situacao;
        bool pagamento;
    } casos[] = {{"5", "A", false}, {"0", "P", false}, {"0", "A", true}};
    for (const Caso &k : casos) {
        // Clears the previous case so that only one sign is present and code 500 can be used
        // again. Payments go first because they refer to the payable.
        c().execute(QStringLiteral("DELETE FROM CPPAGAMENTO"));
        c().execute(QStringLiteral("DELETE FROM CPAGAR"));
        c().commit();
        titulo(500, id, k.vlPago, k.situacao);
        if (k.pagamento) {
            inserir(c(), QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 1}, {"FKPAGAR", 500}});
            c().commit();
        }
        EXPECT_THROW(ctl->CancelarCompra(id, 7, QStringLiteral("erro")), std::runtime_error) << k.vlPago << k.situacao;
        // Still 10 + 3: a refused cancelling returns no goods.
        EXPECT_EQ(saldo(1), D("13"));
    }
    // The settlement reversed: the same purchase cancels.
    c().execute(QStringLiteral("DELETE FROM CPPAGAMENTO"));
    c().commit();
    // The last case left payable 500 unpaid and in 'A', so removing its payment row is enough to
    // make it open again. The cancelling then deletes it and takes out the 3 units and the
    // variant's 2.
    const TResultadoCompra r = ctl->CancelarCompra(id, 7, QStringLiteral("nota errada"));
    EXPECT_EQ(r.TitulosApagados, 1);
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(qtdGrade(21), D("0"));
}

TEST_F(Compras, PodeCancelarRecusas)
{
    const int id = compra();
    QString m;
    EXPECT_FALSE(ctl->PodeCancelar(0, m));
    EXPECT_EQ(m, QStringLiteral("Compra invalida."));
    EXPECT_FALSE(ctl->PodeCancelar(9999, m));
    EXPECT_EQ(m, QStringLiteral("Compra nao encontrada."));
    ctl->CancelarCompra(id, 7, QStringLiteral("x"));
    // Refusing a second cancelling keeps the same goods from leaving stock twice.
    EXPECT_FALSE(ctl->PodeCancelar(id, m));
    EXPECT_EQ(m, QStringLiteral("Compra ja esta cancelada."));
}

TEST_F(Compras, GeraEstoqueNaoCancelaSemEstoqueMasRemoveTitulosECaixa)
{
    const int id = compra(QStringLiteral("N"));
    titulo(501, id);
    titulo(502, id);
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 900}, {"EMPRESA", 1}, {"FKCOMPRA", id}, {"SAIDA", D("5")}});
    c().commit();
    const TResultadoCompra r = ctl->CancelarCompra(id, 7, QStringLiteral("desistencia"));
    // Nothing came into stock on saving, so nothing may go out now: taking out the 3 units would
    // leave 7. Payables and cash rows are removed whatever GERA_ES says.
    EXPECT_EQ(r.Itens, 0);
    EXPECT_EQ(r.TitulosApagados, 2);
    EXPECT_EQ(r.MovimentosCaixa, 1);
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR")), 0);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
    // Cost and price are restored for both products even though no item moved, so that step does
    // not depend on GERA_ES.
    EXPECT_EQ(r.Resumo, QStringLiteral("Compra %1 cancelada. 0 item(ns), 0 unidade(s) devolvida(s) ao fornecedor; 2 titulo(s) e 1 "
                                       "movimento(s) de caixa removidos; custo/preco restaurado em 2 produto(s).")
                            .arg(id));
}

TEST_F(Compras, PrecosRestauradosSalvoProdutoDeCompraPosterior)
{
    // Dated two days back so that the purchase saved below, which sets no entry date, counts as
    // the later one.
    const int primeira = compra(QStringLiteral("S"), QDate::currentDate().addDays(-2));
    // Finishing would have written the new prices.
    c().execute(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = 6, PR_VENDA = 9"));
    c().commit();
    // A later purchase of product 1 only.
    TCabecalhoCompra cab;
    cab.Fornecedor = 80;
    TItemCompra a;
    a.Produto = 1;
    a.Qtd = D("1");
    a.VlUnitario = D("6");
    ctl->GravarCompra(cab, {a}, 7);
    const TResultadoCompra r = ctl->CancelarCompra(primeira, 7, QStringLiteral("x"));
    // Product 1 is skipped because the later purchase also has it, and undoing its price would
    // discard newer values; it stays at 9. Product 2 is only in the cancelled purchase and returns
    // to 2.00 and 3.50.
    EXPECT_EQ(r.ProdutosComPrecoRestaurado, 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = 1")), D("9"));
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 2")), D("2"));
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = 2")), D("3.5"));
}

TEST_F(Compras, CancelarReabrirCancelarMoveUmaVezCadaSentido)
{
    const int id = compra();
    ctl->CancelarCompra(id, 7, QStringLiteral("a"));
    EXPECT_EQ(saldo(1), D("10"));
    const TResultadoCompra r = ctl->ReabrirCompra(id, 9);
    EXPECT_EQ(saldo(1), D("13"));
    EXPECT_EQ(qtdGrade(21), D("2"));
    // The 5 units are the 3 of product 1 plus the 2 of the variant.
    EXPECT_EQ(r.Resumo, QStringLiteral("Compra %1 reaberta. Estoque de 2 item(ns) reposto (5 unidade(s)).").arg(id));
    // Reopening must also clear the cancellation date, not just the status.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE STATUS = 'A' AND DATA_CANCELAMENTO IS NULL")), 1);
    // Who reopened it is in the audit trail.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM LOG_MASTER M JOIN LOG_DETALHE D ON D.LOG_MASTER = M.CODIGO "
                               "WHERE M.OPERACAO = 'REABRIR COMPRA' AND M.REGISTRO = '%1' AND D.HISTORICO CONTAINING 'usuario 9'")
                    .arg(id)),
              1);
    ctl->CancelarCompra(id, 7, QStringLiteral("b"));
    EXPECT_EQ(saldo(1), D("10"));
    // Save, cancel, reopen and cancel again leave one row each. Reversals add rows to the ledger
    // and do not delete the earlier ones, while the balance goes 13, 10, 13, 10.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = 1")), 4);
    // A finished purchase reopens without moving stock.
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'F'"));
    c().commit();
    // Only a cancelled purchase had its goods taken out, so only then does reopening put them
    // back. From 'F' the balance has to stay at 10.
    EXPECT_EQ(ctl->ReabrirCompra(id, 9).Resumo, QStringLiteral("Compra %1 reaberta para edicao.").arg(id));
    EXPECT_EQ(saldo(1), D("10"));
}

TEST_F(Compras, FalhaDoKardexNoCancelamentoNaoMudaNada)
{
    const int id = compra();
    titulo(503, id);
    // Set only after the purchase is saved, since saving goes through the same hook.
    ctl->antesDoKardex = [] { throw std::runtime_error("falha forcada"); };
    try {
        ctl->CancelarCompra(id, 7, QStringLiteral("x"));
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Nao foi possivel cancelar a compra. Nada foi alterado.")));
    }
    EXPECT_EQ(saldo(1), D("13"));
    // The payable survives as well, so its removal belongs to the same transaction as the stock
    // return.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE STATUS = 'A'")), 1);
}

TEST_F(Compras, RecusaComTransacaoAbertaNaConexao)
{
    const int id = compra();
    // Changes no value; it is here because the missing commit leaves a transaction open on the
    // connection.
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = DESCRICAO WHERE CODIGO = 1"));
    EXPECT_THROW(ctl->ReabrirCompra(id, 7), std::runtime_error);
    // Closes the transaction opened above before the fixture is taken down.
    c().rollback();
}

} // namespace

namespace {

TEST_F(Compras, AlterarItemMoveADiferencaSoComGeraEstoque)
{
    const int id = compra();
    c().execute(QStringLiteral("UPDATE COMPRA SET NR_NOTA = '4521' WHERE ID = %1").arg(id));
    c().commit();
    const int item = n(QStringLiteral("SELECT ID FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND FK_PRODUTO = 1").arg(id));
    // Only the difference moves: from 3 to 10 adds 7, so 13 becomes 20. Going back to 7 then takes
    // out 3, giving 17 and an 'S' row of 3.
    ctl->AlterarItem(item, D("10"), D("6"), 7);
    EXPECT_EQ(saldo(1), D("20"));
    ctl->AlterarItem(item, D("7"), D("6"), 7);
    EXPECT_EQ(saldo(1), D("17"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE E_S = 'S' AND QTD_A = 3 "
                               "AND MOTIVO = 'Ajuste de quantidade na nota 4521'")),
              1);
    // Only the unit cost: no ledger row, the totals follow.
    const int antes = n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE"));
    ctl->AlterarItem(item, D("7"), D("8"), 7);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), antes);
    // 7 x 8.00 = 56.00 for the changed item plus 5.00 for the other one.
    EXPECT_EQ(dec(QStringLiteral("SELECT SUBTOTAL FROM COMPRA WHERE ID = %1").arg(id)), D("61"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE ID = %1 AND PRECO_CUSTO IS NULL").arg(item)), 1);
    // Deleting takes out the item's present quantity, 7 and not the original 3, so 17 returns to
    // 10. The subtotal keeps only the variant's 2 x 2.50.
    ctl->ExcluirItem(item, 7);
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(dec(QStringLiteral("SELECT SUBTOTAL FROM COMPRA WHERE ID = %1").arg(id)), D("5"));

    // GERA_ES 'N': the items move no stock.
    const int semEstoque = compra(QStringLiteral("N"));
    const int item2 = n(QStringLiteral("SELECT ID FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND FK_PRODUTO = 1").arg(semEstoque));
    ctl->AlterarItem(item2, D("9"), D("6"), 7);
    ctl->ExcluirItem(item2, 7);
    EXPECT_EQ(saldo(1), D("10"));
}

TEST_F(Compras, AlterarItemRecusas)
{
    const int id = compra();
    const int item = n(QStringLiteral("SELECT ID FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND FK_PRODUTO = 1").arg(id));
    struct Caso {
        const char *qtd, *unit, *texto;
    } casos[] = {{"-1", "1", "Quantidade Inválida!"},
                 {"10000", "1", "Quantidade maior que o permitido!"},
                 {"1", "-1", "Valor Inválido!"},
                 {"2", "500000", "Valor maior que o permitido!"}};
    for (const Caso &k : casos) {
        try {
            ctl->AlterarItem(item, D(k.qtd), D(k.unit), 7);
            ADD_FAILURE() << k.texto;
        } catch (const std::exception &e) {
            // The whole message is compared, as UTF-8 because the texts carry accents.
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(k.texto));
        }
    }
    // A ledger failure rolls the change back.
    ctl->antesDoKardex = [] { throw std::runtime_error("falha"); };
    // The quantity has to differ from 3 here: with the same quantity no ledger row would be due.
    EXPECT_THROW(ctl->AlterarItem(item, D("5"), D("6"), 7), std::runtime_error);
    EXPECT_EQ(saldo(1), D("13"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD FROM COMPRA_ITENS WHERE ID = %1").arg(item)), D("3"));
}

// Uses no fixture, since LerChave is static and needs no database.
TEST(ChaveCompra, LeituraEValidacao)
{
    // 42 = SC, 2701 = January 2027, model 55, series 1, number 4521.
    QString base = QStringLiteral("42270112345678000190550010000045211123456781");
    // The literal's last digit is dropped and worked out again, so the key stays valid if the
    // digits before it are edited.
    base.chop(1);
    const QString valida = base + QString::number(dfe::digitoVerificador(base));
    const auto ok = TCompraController::LerChave(valida);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->Modelo, QStringLiteral("55"));
    EXPECT_EQ(ok->Serie, QStringLiteral("001"));
    // The number loses its leading zeros (000004521 gives 4521), while the series above keeps
    // them.
    EXPECT_EQ(ok->NrNota, QStringLiteral("4521"));
    QString errada = valida;
    // Adding 1 modulo 10 gives a different digit in every case, 9 becoming 0, so this check digit
    // is sure to be wrong.
    errada[43] = QChar('0' + (valida[43].digitValue() + 1) % 10);
    for (const QString &k : {valida.left(43), errada, QStringLiteral("99") + valida.mid(2)})
        EXPECT_FALSE(TCompraController::LerChave(k).has_value()) << k.toStdString();
}

} // namespace

namespace {

TEST_F(Compras, FinalizarAjustaCustoEPrecoComParcelasNumaTransacao)
{
    const int id = compra();
    c().execute(QStringLiteral("UPDATE COMPRA SET AJUSTA_PV = 'S' WHERE ID = %1").arg(id));
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET PR_VENDA = 12 WHERE FK_PRODUTO = 1"));
    // Product 2's item is a bonus: its cost stays and its existing price too.
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET CFOP = '1910', PR_VENDA = 9 WHERE FK_PRODUTO = 2"));
    c().commit();
    // Both items were given a sale price above, so none is counted as lacking one.
    EXPECT_EQ(ctl->ItensSemPreco(id), 0);
    TParcelasCompra p(*dados, id);
    p.Carregar();
    p.Gerar(3, 30, p.TotalCompra());
    const auto r = ctl->FinalizarCompra(id, &p, 7, QStringLiteral("DISTRIBUIDORA SUL"));
    EXPECT_EQ(r.CustosAjustados, 1);
    EXPECT_EQ(r.PrecosAjustados, 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 1")), D("6"));
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = 1")), D("12"));
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 2")), D("2"));
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = 2")), D("3.5"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = %1").arg(id)), 3);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'F' AND FK_USUARIO_FINALIZACAO = 7").arg(id)), 1);
}

TEST_F(Compras, FalhaNoPrecoDoUltimoProdutoDesfazAFinalizacaoInteira)
{
    const int id = compra();
    titulo(600, id);
    c().execute(QStringLiteral("UPDATE COMPRA SET AJUSTA_PC = 'S', AJUSTA_PV = 'S' WHERE ID = %1").arg(id));
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET PR_VENDA = 12 WHERE FK_COMPRA = %1").arg(id));
    c().commit();
    TParcelasCompra p(*dados, id);
    p.Carregar();
    p.Gerar(3, 30, p.TotalCompra());
    // Product 1's cost and price are written first; product 2, the last, fails.
    ctl->antesDoAjuste = [](int produto) {
        if (produto == 2)
            throw std::runtime_error("disco cheio");
    };
    try {
        ctl->FinalizarCompra(id, &p, 7, QStringLiteral("DISTRIBUIDORA SUL"));
        FAIL() << "finishing should have failed";
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        EXPECT_TRUE(texto.contains(QStringLiteral("produto 2"))) << e.what();
        EXPECT_TRUE(texto.contains(QStringLiteral("disco cheio"))) << e.what();
    }
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'A' AND FK_USUARIO_FINALIZACAO IS NULL").arg(id)), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND SITUACAO = 'F'").arg(id)), 0);
    // The one payable left is the old 600, so neither its removal nor the three new ones outlived
    // the failure.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = %1").arg(id)), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE CODIGO = 600")), 1);
    // These are the fixture's starting values. Product 1 matters most: its new cost and price had
    // already been written when product 2 failed.
    for (const auto &[produto, custo, venda] : {std::tuple{1, "5", "8"}, std::tuple{2, "2", "3.5"}}) {
        EXPECT_EQ(dec(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = %1").arg(produto)), D(custo)) << produto;
        EXPECT_EQ(dec(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = %1").arg(produto)), D(venda)) << produto;
    }
    // Nothing was left half done: the same finishing goes through once the failure is gone.
    ctl->antesDoAjuste = nullptr;
    // The same list p is passed again, so a failed finishing must leave its generated payables
    // usable.
    const auto r = ctl->FinalizarCompra(id, &p, 7, QStringLiteral("DISTRIBUIDORA SUL"));
    EXPECT_EQ(r.CustosAjustados, 2);
    EXPECT_EQ(r.PrecosAjustados, 2);
    // Three and not four: the generated payables replace old payable 600.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = %1").arg(id)), 3);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'F'").arg(id)), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 1")), D("6"));
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = 2")), D("12"));
}

TEST_F(Compras, FinalizarSemParcelasMantemAsAntigas)
{
    const int id = compra();
    titulo(600, id);
    c().execute(QStringLiteral("UPDATE COMPRA SET AJUSTA_PC = 'S' WHERE ID = %1").arg(id));
    c().commit();
    // Without a payables list (no payables to generate) the old ones stay.
    ctl->FinalizarCompra(id, nullptr, 7);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE CODIGO = 600")), 1);
    // The cost follows AJUSTA_PC even when no payables are passed.
    EXPECT_EQ(dec(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 1")), D("6"));
}

} // namespace

namespace {

// Items posted one by one on a purchase typed by hand: each post is one transaction, stock in
// only with GERA_ES 'S', PIS/COFINS at the product's rates, and no item on a closed purchase.
TEST_F(Compras, IncluirItemUmAUmEAlterarCabecalho)
{
    c().execute(QStringLiteral("UPDATE PRODUTO SET ALIQ_PIS = 1.65, ALIQ_COF = 7.60, CSTE = '50' WHERE CODIGO = 1"));
    c().commit();
    struct Caso {
        const char *geraES;
        const char *saldo;
        int kardex;
    } casos[] = {{"S", "14", 1}, {"N", "10", 0}};
    for (const Caso &k : casos) {
        // Puts stock and ledger back to the start, so each case can compare absolute values
        // whatever the one before it did.
        c().execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 10 WHERE CODIGO = 1"));
        c().execute(QStringLiteral("DELETE FROM ACERTA_ESTOQUE"));
        c().commit();
        TCabecalhoCompra cab;
        cab.Fornecedor = 80;
        cab.GeraES = QString::fromLatin1(k.geraES);
        cab.NrNota = QStringLiteral("777");
        // Saved without items, as a purchase typed by hand starts out; the item comes afterwards
        // through IncluirItem.
        const int id = ctl->GravarCompra(cab, {}, 7);
        TItemCompra i;
        i.Produto = 1;
        i.Qtd = D("4");
        i.VlUnitario = D("10");
        const int item = ctl->IncluirItem(id, i, 7);
        EXPECT_EQ(saldo(1), D(k.saldo)) << k.geraES;
        EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE E_S = 'E' AND QTD_A = 4 AND MOTIVO = 'Entrada da nota 777'")),
                  k.kardex);
        EXPECT_EQ(n(QStringLiteral("SELECT ITEM FROM COMPRA_ITENS WHERE ID = %1").arg(item)), 1);
        // The base is 4 x 10.00 = 40.00: PIS at 1.65% gives 0.66, and COFINS at 7.60% gives the
        // 3.04 checked on the header.
        EXPECT_EQ(dec(QStringLiteral("SELECT VL_PIS FROM COMPRA_ITENS WHERE ID = %1").arg(item)), D("0.66"));
        EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL_COF FROM COMPRA WHERE ID = %1").arg(id)), D("3.04"));
        // Freight typed on the header: the total follows; GERA_ES stays once there is an item.
        cab.Frete = D("2.50");
        // Asks for the opposite flag on purpose. Once an item has been posted, changing it would
        // no longer match the stock already moved or not moved, so the saved value must stay.
        cab.GeraES = QString::fromLatin1(k.geraES[0] == 'S' ? "N" : "S");
        ctl->AlterarCabecalho(id, cab);
        // 40.00 of items plus the 2.50 of freight.
        EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL FROM COMPRA WHERE ID = %1").arg(id)), D("42.50"));
        EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND GERA_ES = '%2'").arg(id).arg(QString::fromLatin1(k.geraES))), 1);
    }
    // A failing ledger row leaves nothing behind; a finished purchase takes no item.
    const int id = compra();
    const Decimal antes = saldo(1);
    TItemCompra i;
    i.Produto = 1;
    i.Qtd = D("2");
    i.VlUnitario = D("1");
    ctl->antesDoKardex = [] { throw std::runtime_error("disco cheio"); };
    try {
        ctl->IncluirItem(id, i, 7);
        ADD_FAILURE();
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("produto 1"))) << e.what();
    }
    // Cleared so that the refusals further down come from the closed purchase and not from this
    // hook.
    ctl->antesDoKardex = {};
    EXPECT_EQ(saldo(1), antes);
    // Only the two items saved with the purchase remain; the failed one left no row.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE FK_COMPRA = %1").arg(id)), 2);
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'F' WHERE ID = %1").arg(id));
    c().commit();
    EXPECT_THROW(ctl->IncluirItem(id, i, 7), std::runtime_error);
    EXPECT_THROW(ctl->AlterarCabecalho(id, TCabecalhoCompra{80}), std::runtime_error);
    const int item = n(QStringLiteral("SELECT MIN(ID) FROM COMPRA_ITENS WHERE FK_COMPRA = %1").arg(id));
    // This overload takes a whole item, and it too must refuse a finished purchase.
    EXPECT_THROW(ctl->AlterarItem(item, i, 7), std::runtime_error);
    EXPECT_EQ(saldo(1), antes);
}

} // namespace

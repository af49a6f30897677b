// The closing rules on a migrated database: payment rows of a sale, storing amounts,
// finishing a sale with its cash movement, removing unused rows, the total guards and leaving
// without a finished sale.
#include "Apoio.h"

#include "catalogue/PrecoVenda.h"

#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <thread>
#include <tuple>

using namespace apoio_fpg;
using fechamento::TFechamento;

namespace {

class Fechamento : public FixtureFechamento {
protected:
    // Takes the sale as well as the method, because several tests here keep more than one sale in
    // the database.
    db::Decimal valorDaForma(int venda, int forma)
    {
        return dec(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND ID_FORMA = :F"),
                   {{QStringLiteral("V"), venda}, {QStringLiteral("F"), forma}});
    }
    // Sets the two switches that decide whether new payment rows start filled or at zero, and
    // commits them so that the closing rules built afterwards find them.
    void empresa(const char *pagDinheiro, const char *lojaRoupa)
    {
        c().execute(QStringLiteral("UPDATE EMPRESA SET PAGAMENTO_DINHEIRO = :P, LOJA_ROUPA = :L WHERE CODIGO = 1"),
                    {{QStringLiteral("P"), QString::fromLatin1(pagDinheiro)}, {QStringLiteral("L"), QString::fromLatin1(lojaRoupa)}});
        c().commit();
    }
};

} // namespace

TEST_F(Fechamento, LinhasSoDasFormasAtivasDeVendaEAprovadasGuardadas)
{
    forma(10, "DINHEIRO", "D", "D");
    forma(11, "CARTAO CREDITO", "C", "C");
    // The fifth argument is whether the method is active and the sixth whether it is used in
    // sales. Method 12 fails the second, 13 the first, and 14 shows that a lower-case n excludes
    // as well. Only 10 and 11 remain usable.
    forma(12, "SO FINANCEIRO", "R", nullptr, "S", "N");
    forma(13, "INATIVA", "E", nullptr, "N");
    forma(14, "PIX", "I", "P", "S", "n");
    venda(1, "80.00");
    // reopened after a card was approved on the terminal: that row keeps its value, the
    // others start at 0 again
    pagamento(500, 1, 11, "C", "50.00", "S");
    pagamento(501, 1, 10, "D", "30.00");
    TFechamento f(*dados, 1);
    // Resetting comes before creating, as when the window is reopened. Creating adds only the rows
    // that are missing and returns how many it added, so existing rows are neither doubled nor
    // refilled.
    f.ZerarPagamentosNaoAprovados();
    EXPECT_EQ(0, f.CriarLinhasDePagamento()) << "every usable method already has its row";
    EXPECT_EQ(D("50.00"), valorDaForma(1, 11));
    EXPECT_EQ(D("0.00"), valorDaForma(1, 10));

    // a method added to the register since then gets a row; codes follow the largest
    forma(15, "CHEQUE", "Q", "Q");
    EXPECT_EQ(1, f.CriarLinhasDePagamento());
    const auto linhas = f.Linhas();
    ASSERT_EQ(3u, linhas.size());
    // The largest code was 501, so the new row gets 502. Its flag is C because it is the third row
    // of the sale, whatever the method.
    EXPECT_EQ(502, linhas[2].Codigo);
    EXPECT_EQ(15, linhas[2].IdForma);
    EXPECT_EQ(QStringLiteral("C"), linhas[2].Flag);
    db::Query q(c());
    // A new row starts with no value, no change, no card approval and the user in charge, 7.
    // COALESCE makes an empty state and a null one compare alike.
    q.exec(QStringLiteral("SELECT VALOR, TROCO, FK_USUARIO, COALESCE(SITUACAO, ''), FEZ_TEF, TIPO, IND_PAG FROM VENDAS_FPG WHERE CODIGO = 502"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(D("0.00"), q.field(0).asDecimal());
    EXPECT_EQ(D("0.00"), q.field(1).asDecimal());
    EXPECT_EQ(7, q.field(2).asInt());
    EXPECT_EQ(QString(), q.field(3).asString().trimmed());
    EXPECT_EQ(QStringLiteral("N"), q.field(4).asString());
    EXPECT_EQ(QStringLiteral("Q"), q.field(5).asString());
    EXPECT_EQ(QStringLiteral("0"), q.field(6).asString()) << "the payment indicator's default";
}

TEST_F(Fechamento, PreenchimentoDoDinheiroEDaLojaDeRoupa)
{
    forma(10, "DINHEIRO", "D");
    forma(11, "CREDITO LOJA", "F");
    forma(12, "CARTAO", "C");
    // Order 9 splits into 30.00 of products and 50 - 30 = 20.00 of the rest. In order 8 the
    // products exceed the total, so the difference is -20.00, which must not become a negative
    // payment.
    inserir(c(), QStringLiteral("OS_MASTER"), {{"CODIGO", 9}, {"TOTAL_GERAL", D("50.00")}, {"TOTAL_PRODUTOS", D("30.00")}});
    inserir(c(), QStringLiteral("OS_MASTER"), {{"CODIGO", 8}, {"TOTAL_GERAL", D("10.00")}, {"TOTAL_PRODUTOS", D("30.00")}});
    c().commit();
    // With cash filling alone the whole 80.00 goes to cash. With the clothes shop on, cash gets
    // the order's products, 30.00, and store credit the remaining 20.00, each under its own
    // switch. The negative difference of order 8 gives zero, and so does a sale without an order,
    // even with both switches on.
    const struct {
        const char *pagDinheiro, *lojaRoupa;
        int os;
        const char *dinheiro, *crediario;
    } casos[] = {{"N", "N", 9, "0.00", "0.00"},   {"S", "N", 9, "80.00", "0.00"}, {"S", "S", 9, "30.00", "20.00"},
                 {"N", "S", 9, "0.00", "20.00"},  {"N", "S", 8, "0.00", "0.00"}, {"S", "S", 0, "0.00", "0.00"}};
    int v = 1;
    for (const auto &caso : casos) {
        empresa(caso.pagDinheiro, caso.lojaRoupa);
        // Each case gets a new sale, since rows that exist are not filled again. The loop's v
        // serves as its code.
        venda(v, "80.00", caso.os);
        TFechamento(*dados, v).CriarLinhasDePagamento();
        EXPECT_EQ(D(caso.dinheiro), valorDaForma(v, 10)) << caso.pagDinheiro << caso.lojaRoupa << " os " << caso.os;
        EXPECT_EQ(D(caso.crediario), valorDaForma(v, 11)) << caso.pagDinheiro << caso.lojaRoupa << " os " << caso.os;
        EXPECT_EQ(D("0.00"), valorDaForma(v, 12));
        ++v;
    }
}

// Two cash methods: only the first takes the amount, and a cash row already holding it keeps
// a cash method added since at zero, so what was received never exceeds the sale.
TEST_F(Fechamento, OTotalEmUmaSoFormaDeDinheiro)
{
    empresa("S", "N");
    forma(10, "DINHEIRO", "D");
    forma(11, "CARTAO", "C");
    forma(12, "DINHEIRO DO COFRE", "D");
    venda(1, "80.00");
    TFechamento f(*dados, 1);
    EXPECT_EQ(3, f.CriarLinhasDePagamento());
    // Cash filling is on, so the full 80.00 must land once. The lower of the two cash methods
    // takes it; were both filled, the sale would show 160.00 received.
    EXPECT_EQ(D("80.00"), valorDaForma(1, 10));
    EXPECT_EQ(D("0.00"), valorDaForma(1, 11));
    EXPECT_EQ(D("0.00"), valorDaForma(1, 12));
    forma(13, "DINHEIRO NOVO", "D");
    // The later call sees the 80.00 already held by method 10 and creates the new cash row at
    // zero.
    EXPECT_EQ(1, f.CriarLinhasDePagamento());
    EXPECT_EQ(D("0.00"), valorDaForma(1, 13));
    EXPECT_EQ(D("80.00"), dec(QStringLiteral("SELECT SUM(VALOR) FROM VENDAS_FPG WHERE VENDAS_MASTER = 1")));
}

TEST_F(Fechamento, FlagDaVigesimaSegundaLinhaEW)
{
    for (int i = 0; i < 23; ++i)
        forma(10 + i, qPrintable(QStringLiteral("FORMA %1").arg(i)), "D");
    venda(1, "10.00");
    TFechamento f(*dados, 1);
    EXPECT_EQ(23, f.CriarLinhasDePagamento());
    const auto linhas = f.Linhas();
    ASSERT_EQ(23u, linhas.size());
    // The flags follow the alphabet from A, so index 20 is U. The next would be V, but that letter
    // is skipped: index 21 takes W and index 22 takes X.
    EXPECT_EQ(QStringLiteral("U"), linhas[20].Flag);
    EXPECT_EQ(QStringLiteral("W"), linhas[21].Flag);
    EXPECT_EQ(QStringLiteral("X"), linhas[22].Flag);
}

TEST_F(Fechamento, GravarSubstituiEFormaSemLinhaNaoGrava)
{
    forma(10, "DINHEIRO", "D");
    venda(1, "80.00");
    TFechamento f(*dados, 1);
    f.CriarLinhasDePagamento();
    EXPECT_TRUE(f.GravarValorDaForma(10, D("100")));
    // The second amount replaces the first; adding them would give 145.50.
    EXPECT_TRUE(f.GravarValorDaForma(10, D("45.5")));
    EXPECT_EQ(D("45.50"), valorDaForma(1, 10));
    // A method without a row in this sale is answered with false, and no row is created for it, as
    // the count below confirms.
    EXPECT_FALSE(f.GravarValorDaForma(99, D("10")));
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = 1")));
    // another connection sees it: it was committed
    auto outra = banco.conectar();
    EXPECT_EQ(D("45.50"), outra->scalar(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE ID_FORMA = 10")).value<db::Decimal>());
}

TEST_F(Fechamento, FinalizarDuasVezesEditaOUnicoMovimento)
{
    venda(1, "80.00");
    // A second item beside the 80.00 one: 20.00 less 5.00 of discount. The header's old totals
    // know nothing of it, so the finishing has to add the items up again.
    inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 101}, {"FKVENDA", 1}, {"ITEM", 2}, {"QTD", D("1")}, {"VALOR_ITEM", D("20.00")},
                                                   {"VDESCONTO", D("5.00")}, {"TOTAL", D("15.00")}});
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ACRESCIMO = 2.50, TOTAL_TROCA = 4.00 WHERE CODIGO = 1"));
    c().commit();
    TFechamento f(*dados, 1);
    // The two calls differ in the receipt flag so that the last one can be recognised: S is
    // overwritten by N, while the till movement is edited and not inserted a second time.
    f.MarcarVendaFinalizada(QStringLiteral("S"), QStringLiteral("123"));
    f.MarcarVendaFinalizada(QStringLiteral("N"));

    db::Query q(c());
    q.exec(QStringLiteral("SELECT SITUACAO, FLAG_NFCE, TIPO, LOTE, SUBTOTAL, DESCONTO, TOTAL, PERCENTUAL FROM VENDAS_MASTER WHERE CODIGO = 1"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(QStringLiteral("F"), q.field(0).asString());
    EXPECT_EQ(QStringLiteral("N"), q.field(1).asString());
    EXPECT_EQ(QStringLiteral("V"), q.field(2).asString());
    EXPECT_EQ(44, q.field(3).asInt());
    // Subtotal 80 + 20 = 100.00 and discount 5.00, which is 5.00 per cent of it. The total is 80 +
    // 15 + 2.50 = 97.50.
    EXPECT_EQ(D("100.00"), q.field(4).asDecimal());
    EXPECT_EQ(D("5.00"), q.field(5).asDecimal());
    EXPECT_EQ(D("97.50"), q.field(6).asDecimal()) << "items' totals plus the header's surcharge";
    EXPECT_EQ(D("5.00"), q.field(7).asDecimal());
    q.close();
    ASSERT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE FKVENDA = 1")));
    q.exec(QStringLiteral("SELECT ID_CONTA_CAIXA, ID_USUARIO, HISTORICO, DATA, ENTRADA, SAIDA, TROCA, LOTE FROM CONTAS_MOVIMENTO WHERE FKVENDA = 1"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(3, q.field(0).asInt());
    EXPECT_EQ(7, q.field(1).asInt());
    EXPECT_EQ(QStringLiteral("REF.VENDA Nº1"), q.field(2).asString());
    EXPECT_EQ(QDate::currentDate(), q.field(3).asDate());
    EXPECT_EQ(D("97.50"), q.field(4).asDecimal());
    EXPECT_EQ(D("0.00"), q.field(5).asDecimal());
    // The exchanged goods, 4.00, are carried in a column of their own and are not taken from the
    // 97.50 of the entry.
    EXPECT_EQ(D("4.00"), q.field(6).asDecimal());
    EXPECT_EQ(44, q.field(7).asInt());
    // the payment rows followed the header's state (database triggers)
    pagamento(600, 1, 10, "D", "97.50");
    // User 8 differs from the 7 who finished the sale, so finding 8 in the payment row shows that
    // this update was passed on to it.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_USUARIO = 8 WHERE CODIGO = 1"));
    c().commit();
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE CODIGO = 600 AND SITUACAO = 'F' AND FK_USUARIO = 8")));
}

// The checkout's plain lines leave their stock to the conclusion: finishing moves it, once,
// and clears the mark; a line that moved at entry (no mark) is not moved again.
TEST_F(Fechamento, FinalizarBaixaOEstoquePendenteUmaVez)
{
    venda(1, "80.00");
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 5}, {"EMPRESA", 1}, {"DESCRICAO", "P5"}, {"QTD_ATUAL", D("10")}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 6}, {"EMPRESA", 1}, {"DESCRICAO", "P6"}, {"QTD_ATUAL", D("10")}});
    // Product 5 has two marked lines, product 6 one without a mark; the empty text is stored as
    // null below. The values are zero because only stock matters here.
    for (const auto &[codigo, produto, qtd, pendente] :
         {std::tuple{102, 5, "2", "S"}, std::tuple{103, 5, "1.5", "S"}, std::tuple{104, 6, "4", ""}}) {
        inserir(c(), QStringLiteral("VENDAS_DETALHE"),
                {{"CODIGO", codigo}, {"FKVENDA", 1}, {"ITEM", codigo}, {"ID_PRODUTO", produto}, {"QTD", D(qtd)}, {"VALOR_ITEM", D("0")},
                 {"VDESCONTO", D("0")}, {"TOTAL", D("0")}, {"ESTOQUE_PENDENTE", *pendente ? QVariant(QString::fromLatin1(pendente)) : QVariant()}});
    }
    c().commit();
    TFechamento f(*dados, 1);
    f.MarcarVendaFinalizada(QStringLiteral("S"), QStringLiteral("123"));
    // The second finishing finds no marks left, so it must leave the stock alone.
    f.MarcarVendaFinalizada(QStringLiteral("N"));
    auto outra = banco.conectar();
    // 10 - 2 - 1.5 = 6.5. A second movement would have left 3.
    EXPECT_EQ(D("6.5"), outra->scalar(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 5")).value<db::Decimal>());
    EXPECT_EQ(D("10"), outra->scalar(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 6")).value<db::Decimal>());
    EXPECT_EQ(0, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE ESTOQUE_PENDENTE IS NOT NULL")).toInt());
}

// Another till that changed a product of the sale and committed while the finishing waited for
// that row: read committed reports an update conflict, and the whole finishing runs again on a
// fresh transaction. The sale ends finished, each product moved once by the sale over the other
// till's change (the product moved before the conflict is not moved twice), one till movement
// under the one code its generator gave.
TEST_F(Fechamento, FinalizarRepeteQuandoOutroCaixaGravouOSaldoEnquantoEsperava)
{
    venda(1, "80.00");
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 5}, {"EMPRESA", 1}, {"DESCRICAO", "P5"}, {"QTD_ATUAL", D("10")}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 6}, {"EMPRESA", 1}, {"DESCRICAO", "P6"}, {"QTD_ATUAL", D("10")}});
    // Product 5 has one line and product 6 two, 1.5 + 1 = 2.5. The finishing thus has work done on
    // product 5 before it meets the held row, and that work has to be undone when it starts again.
    for (const auto &[codigo, produto, qtd] : {std::tuple{102, 5, "2"}, std::tuple{103, 6, "1.5"}, std::tuple{104, 6, "1"}})
        inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", codigo}, {"FKVENDA", 1}, {"ITEM", codigo}, {"ID_PRODUTO", produto},
                                                       {"QTD", D(qtd)}, {"VALOR_ITEM", D("0")}, {"VDESCONTO", D("0")}, {"TOTAL", D("0")},
                                                       {"ESTOQUE_PENDENTE", "S"}});
    c().commit();
    // An increment of 0 reads the generator without advancing it.
    const int geradorAntes = conta(QStringLiteral("SELECT GEN_ID(GEN_CONTAS_MOVIMENTO, 0) FROM RDB$DATABASE"));
    // Ends the transaction opened by the read, so nothing of this thread stays open while the
    // other one finishes the sale.
    c().commit();

    // The other till holds product 6 (the second the finishing moves) until the finishing waits for it.
    auto outra = banco.conectar();
    auto monitor = banco.conectar();
    // Not committed yet: the pending update keeps the row locked, and the finishing has to wait
    // when it reaches product 6.
    outra->execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = QTD_ATUAL - 4 WHERE CODIGO = 6"));
    // Starts with a text so that a thread that stops early is noticed; only a finishing that
    // returns normally empties it. It is read after the join, so the two threads do not touch it
    // together.
    QString falha = QStringLiteral("nao terminou");
    // The finishing needs its own thread because it blocks on the row that this thread releases.
    // Exceptions are turned into text inside it, since one that leaves a std::thread ends the
    // whole process.
    std::thread fechar([&] {
        try {
            TFechamento(*dados, 1).MarcarVendaFinalizada(QStringLiteral("S"), QStringLiteral("123"));
            falha.clear();
        } catch (const db::Error &e) {
            falha = QStringLiteral("kind %1: %2").arg(int(e.kind())).arg(e.message());
        } catch (const std::exception &e) {
            falha = QString::fromUtf8(e.what());
        }
    });
    // Waits until the third connection sees the update held up. Committing earlier would let the
    // finishing read the new stock at once, and no conflict would arise.
    const bool esperou = teste::EsperarComandoRetido(*monitor, QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL"));
    // The commit must come before the join: the finishing waits for this lock, so joining first
    // would leave both threads waiting.
    outra->commit();
    fechar.join();
    // Checked only now, because a failed ASSERT returns from the function, and destroying a thread
    // that was not joined ends the process.
    ASSERT_TRUE(esperou) << "the finishing never waited for the row";
    ASSERT_EQ(falha, QString()) << falha.toStdString();

    auto ler = [&](const QString &s) { return monitor->scalar(s).value<db::Decimal>(); };
    // 10 - 2 = 8. The first attempt had already moved this product; had its work survived the
    // conflict, 6 would be left.
    EXPECT_EQ(D("8"), ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 5")));
    EXPECT_EQ(D("3.5"), ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 6"))) << "10 - 4 by the other till - 2.5 by the sale";
    EXPECT_EQ(0, monitor->scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE ESTOQUE_PENDENTE IS NOT NULL")).toInt());
    EXPECT_EQ(QStringLiteral("F"), monitor->scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    EXPECT_EQ(QStringLiteral("S"), monitor->scalar(QStringLiteral("SELECT FLAG_NFCE FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    // A Firebird generator is not rolled back with its transaction, so a code taken again by the
    // second attempt would leave it at + 2.
    EXPECT_EQ(geradorAntes + 1, monitor->scalar(QStringLiteral("SELECT GEN_ID(GEN_CONTAS_MOVIMENTO, 0) FROM RDB$DATABASE")).toInt())
        << "the movement's code was taken once";
    // LIST joins all codes of the sale's movements, so equality with one number checks both that
    // there is one movement and that it bears the reserved code.
    EXPECT_EQ(QString::number(geradorAntes + 1),
              monitor->scalar(QStringLiteral("SELECT LIST(CODIGO) FROM CONTAS_MOVIMENTO WHERE FKVENDA = 1")).toString());
    monitor->commit();
    QFile log(TLog::Caminho(QStringLiteral("Fechamento")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("conflito de atualizacao: repetindo")) && texto.contains(QStringLiteral("venda 1 finalizada")))
        << texto.toStdString();
}

TEST_F(Fechamento, VendaSemItensFicaComOAcrescimo)
{
    // The header carries a subtotal of 9.00 that no item supports. The finishing trusts the items,
    // so the subtotal becomes 0 and the total is just the surcharge, 0 + 1.50.
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 2}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"SUBTOTAL", D("9.00")},
                                                  {"ACRESCIMO", D("1.50")}, {"TOTAL", D("10.50")}});
    c().commit();
    TFechamento(*dados, 2).MarcarVendaFinalizada(QStringLiteral("N"));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT SUBTOTAL, DESCONTO, TOTAL, PERCENTUAL FROM VENDAS_MASTER WHERE CODIGO = 2"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(D("0"), q.field(0).asDecimal());
    EXPECT_EQ(D("0"), q.field(1).asDecimal());
    EXPECT_EQ(D("1.50"), q.field(2).asDecimal());
    // With a subtotal of zero there is nothing to divide the discount by; the percentage must come
    // out as zero.
    EXPECT_EQ(D("0"), q.field(3).asDecimal());
}

TEST_F(Fechamento, FalhaNoMovimentoNaoDeixaVendaFinalizada)
{
    venda(1, "80.00");
    // The exception is created and committed before the trigger that names it. From then on any
    // insert of a till movement fails, which breaks the finishing at that step.
    c().execute(QStringLiteral("CREATE EXCEPTION EX_TESTE_MOV 'falha injetada'"));
    c().commit();
    c().execute(QStringLiteral("CREATE TRIGGER TESTE_FALHA_MOV FOR CONTAS_MOVIMENTO BEFORE INSERT AS BEGIN EXCEPTION EX_TESTE_MOV; END"));
    c().commit();
    // The error has to reach the caller, and the sale's new state must go with it: header and
    // movement stand or fall in one transaction. The check uses another connection, so it sees
    // only what was committed.
    EXPECT_THROW(TFechamento(*dados, 1).MarcarVendaFinalizada(QStringLiteral("N")), std::exception);
    auto outra = banco.conectar();
    EXPECT_EQ(QStringLiteral("X"), outra->scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    EXPECT_EQ(0, outra->scalar(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO")).toInt());
}

TEST_F(Fechamento, ApagaZeradosMenosTefEEmEdicao)
{
    venda(1, "80.00");
    venda(2, "10.00");
    // One row for each reason to stay or go: 1 has a value, 2 is zero but approved, 3 is plainly
    // zero, 4 is zero and being edited, 5 is zero in another sale.
    pagamento(1, 1, 10, "D", "80.00");
    pagamento(2, 1, 11, "C", "0", "S");
    pagamento(3, 1, 12, "E", "0");
    pagamento(4, 1, 13, "I", "0");
    pagamento(5, 2, 12, "E", "0");
    TFechamento f(*dados, 1);
    // The argument is the code of the row to spare, so only row 3 goes and 1, 2 and 4 remain. The
    // call without it then removes row 4 too.
    f.ApagarPagamentosZerados(4);
    EXPECT_EQ(3, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = 1")));
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE CODIGO = 3")));
    f.ApagarPagamentosZerados();
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE CODIGO = 4")));
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE CODIGO = 2"))) << "approved at the terminal";
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE CODIGO = 5"))) << "another sale";
}

TEST_F(Fechamento, EncerrarSemNotaFinalizaELimpa)
{
    venda(1, "80.00");
    pagamento(1, 1, 10, "D", "80.00");
    pagamento(2, 1, 11, "C", "0");
    QStringList passos;
    // The callback receives a text and a percentage. The exact list also fixes the order: the sale
    // is stored first and the unused payment rows are removed after it, here the zero row of
    // method 11.
    TFechamento(*dados, 1).EncerrarVendaSemNota([&](const QString &t, int p) { passos << QStringLiteral("%1 %2").arg(t).arg(p); });
    EXPECT_EQ((QStringList{"Gravando a venda 35", "Conferindo as formas de pagamento 75", "Venda finalizada 100"}), passos);
    EXPECT_EQ(QStringLiteral("F"), c().scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    EXPECT_EQ(QStringLiteral("N"), c().scalar(QStringLiteral("SELECT FLAG_NFCE FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = 1")));
    passos.clear();
    venda(2, "10.00");
    // The last argument silences the progress although a callback is given.
    TFechamento(*dados, 2).EncerrarVendaSemNota([&](const QString &t, int p) { passos << t + QString::number(p); }, true);
    EXPECT_TRUE(passos.isEmpty()) << "the order outcome shows no progress";
}

TEST_F(Fechamento, SubtotalAtrasadoCorrigidoPelosItens)
{
    venda(1, "80.00");
    TFechamento f(*dados, 1);
    // False means that the header already agreed with the items and nothing was changed; true,
    // below, means that it was corrected.
    EXPECT_FALSE(f.ConferirSubtotalDosItens());
    // The subtotal is one cent short of the items. The correction must keep discount and surcharge
    // and carry the cent into the total: 80 - 5 + 1 = 76.00.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET SUBTOTAL = 79.99, DESCONTO = 5, ACRESCIMO = 1, TOTAL = 75.99 WHERE CODIGO = 1"));
    c().commit();
    EXPECT_TRUE(f.ConferirSubtotalDosItens());
    EXPECT_EQ(D("80.00"), dec(QStringLiteral("SELECT SUBTOTAL FROM VENDAS_MASTER WHERE CODIGO = 1")));
    EXPECT_EQ(D("76.00"), dec(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = 1")));
}

// Needs no fixture, since the comparison is a static function of two amounts and touches no
// database.
TEST(TotalDaNota, MeioCentavoDeTolerancia)
{
    // The limit itself counts as different: a gap of 0.004 passes and one of 0.005 does not,
    // whichever side is larger.
    const struct {
        const char *nota, *venda;
        bool difere;
    } casos[] = {{"80.000", "80.004", false}, {"80.000", "80.005", true}, {"80.005", "80.000", true}, {"80.00", "80.00", false}};
    for (const auto &c : casos) {
        // Filled beforehand to show that a match empties the message; otherwise a caller could
        // show a text left from before.
        QString msg = QStringLiteral("x");
        EXPECT_EQ(c.difere, TFechamento::ConferirTotalDaNota(D(c.nota), D(c.venda), msg, 1)) << c.nota << " " << c.venda;
        EXPECT_EQ(c.difere, !msg.isEmpty());
    }
    QString msg;
    TFechamento::ConferirTotalDaNota(D("81.50"), D("80.00"), msg);
    EXPECT_TRUE(msg.contains(QStringLiteral("Total dos itens da nota: R$ 81.50\r\nTotal usado no pagamento: R$ 80.00")));
}

TEST_F(Fechamento, TotalNaoMudaComCartaoAprovado)
{
    venda(1, "80.00");
    // An approved row without value has charged nothing, so it does not fix the total. Once it
    // holds 30 the total is locked, and the operator is told so in one dialog.
    pagamento(1, 1, 11, "C", "0", "S");
    pagamento(2, 1, 10, "D", "80.00");
    TFechamento f(*dados, 1);
    EXPECT_TRUE(f.PodeMudarTotal()) << "an approved row of value 0 does not count";
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 30 WHERE CODIGO = 1"));
    c().commit();
    EXPECT_FALSE(f.PodeMudarTotal());
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(1, pedidos.size());
    EXPECT_EQ(QStringLiteral("Cartão já capturado"), pedidos[0].Titulo);
}

TEST_F(Fechamento, SairDesfazODinheiroECancelaOTefIniciado)
{
    venda(1, "80.00");
    financeiro(1);
    int cancelou = 0;
    bool iniciado = false;
    // Both hooks refer to the locals, so the test can switch the card sale on and off between
    // calls and count the cancellations.
    fechamento::OnVendaTefIniciada = [&]() { return iniciado; };
    fechamento::OnCancelarVendaTef = [&]() { ++cancelou; };

    // a slip registered at the bank refuses: nothing goes, no card sale is cancelled
    iniciado = true;
    servicos::OnBaixarBoletosVenda = [](int, QString &m) {
        m = QStringLiteral("Boleto registrado no banco");
        return false;
    };
    try {
        // The refusal arrives as an exception, raised before anything is undone. The bank's slip
        // is therefore asked about first: cancelling the card sale earlier would leave the money
        // rows without their card payment.
        TFechamento(*dados, 1).DesfazerAoSair();
        FAIL() << "the reversal was refused";
    } catch (const std::exception &e) {
        // The reason given by the hook comes first, followed by the notice that the sale was not
        // cancelled.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Boleto registrado no banco\r\n\r\nA venda NAO foi cancelada.")));
    }
    EXPECT_EQ(2, linhasDeDinheiro(1));
    EXPECT_EQ(0, cancelou);

    servicos::OnBaixarBoletosVenda = nullptr;
    TFechamento(*dados, 1).DesfazerAoSair();
    EXPECT_EQ(0, linhasDeDinheiro(1));
    EXPECT_EQ(1, cancelou);
    iniciado = false;
    // Leaving once more with no money rows left must pass quietly, and the count stays at 1.
    TFechamento(*dados, 1).DesfazerAoSair();
    EXPECT_EQ(1, cancelou) << "no card sale started";
}

TEST_F(Fechamento, PortaoBarraATransmissaoComOMotivo)
{
    forma(10, "DINHEIRO", "D");
    // Type Z is one the receipt does not accept. While its row is at zero it does no harm, but
    // with 30 it would be part of the receipt.
    forma(11, "CARTAO SEM TIPO", "Z");
    venda(1, "80.00");
    pagamento(1, 1, 10, "D", "50.00");
    pagamento(2, 1, 11, "Z", "0");
    TFechamento f(*dados, 1);
    EXPECT_TRUE(f.PagamentosPodemIrParaNota()) << "a row of value 0 is not judged";
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 30 WHERE CODIGO = 2"));
    c().commit();
    EXPECT_FALSE(f.PagamentosPodemIrParaNota());
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(1, pedidos.size());
    EXPECT_EQ(QStringLiteral("Falta preencher"), pedidos[0].Titulo);
    // The text opens with the method's name, so the operator knows which registration to complete.
    EXPECT_TRUE(pedidos[0].Texto.startsWith(QStringLiteral("CARTAO SEM TIPO: A forma de pagamento está com o Tipo \"Z\"")));
}

TEST_F(Fechamento, CabecalhoAoAbrirDescontoDosItensTabelaECpf)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET TABELA_PRECO = 'S' WHERE CODIGO = 1"));
    inserir(c(), QStringLiteral("TABELA_PRECO"), {{"CODIGO", 3}, {"FKEMPRESA", 1}, {"DESCRICAO", "ATACADO"}, {"ATIVO", "S"}});
    // The customer brings two things into the header: price table 3, and a tax number with
    // punctuation that must be stored as digits only.
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "ANA SOUZA"}, {"CNPJ", "123.456.789-09"}, {"TABELA_PRECO_PESSOA", 3}});
    venda(1, "80.00");
    c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = 4, TOTAL = 76 WHERE FKVENDA = 1"));
    // The header's amounts are null on purpose: preparing it has to fill them from the items and
    // not calculate with nulls.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET DESCONTO = NULL, ACRESCIMO = NULL, PERCENTUAL = NULL, ID_CLIENTE = 50 WHERE CODIGO = 1"));
    c().commit();
    // The company's data and the price tables are held in memory, so both are refreshed after the
    // direct updates; without that the header would be prepared with the old settings.
    dados->qryEmpresa.Abrir();
    TPrecoVenda::Invalidar();

    TFechamento(*dados, 1).PrepararCabecalho();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT DESCONTO, PERCENTUAL, ACRESCIMO, PERCENTUAL_ACRESCIMO, TOTAL, FK_TABELA, CPF_NOTA FROM VENDAS_MASTER WHERE CODIGO = 1"));
    ASSERT_TRUE(q.next());
    // The item's 4.00 becomes the header's discount, 4 / 80 = 5.00 per cent, and the total is 80 -
    // 4 = 76.00.
    EXPECT_EQ(D("4.00"), q.field(0).asDecimal());
    EXPECT_EQ(D("5.00"), q.field(1).asDecimal());
    EXPECT_EQ(D("0"), q.field(2).asDecimal());
    EXPECT_FALSE(q.field(3).isNull());
    EXPECT_EQ(D("76.00"), q.field(4).asDecimal());
    EXPECT_EQ(3, q.field(5).asInt());
    EXPECT_EQ(QStringLiteral("12345678909"), q.field(6).asString().trimmed());
    q.close();

    // the customer's table switched off: the sale's table is cleared
    c().execute(QStringLiteral("UPDATE TABELA_PRECO SET ATIVO = 'N'"));
    c().commit();
    // Without this the table would still count as active, and the sale would keep its 3.
    TPrecoVenda::Invalidar();
    TFechamento(*dados, 1).PrepararCabecalho();
    EXPECT_TRUE(c().scalar(QStringLiteral("SELECT FK_TABELA FROM VENDAS_MASTER WHERE CODIGO = 1")).isNull());
    // The cached tables outlive this test, so they are dropped here lest the next one price by
    // them.
    TPrecoVenda::Invalidar();
}

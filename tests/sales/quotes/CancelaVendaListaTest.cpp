// Cancelling a sale from the sales list: the refusals in their order (an authorised NF-e
// included), the bank first, and one transaction for state, money, serials, stock and the
// imported quotation.
#include "catalogue/DMEstoque.h"
#include "core/data/ServicosVizinhos.h"
#include "sales/quotes/CancelaVendaLista.h"
#include "tests/sales/quotes/ApoioOrcamento.h"

using namespace orcamento;
using orc_apoio::D;
using orc_apoio::inserir;

namespace {

// Builds a finished sale, 100, with a linked row for each thing a cancel must undo: quotation 50,
// serial 7, instalments 900 and 901, one cash row and three item lines. The tests compare the
// database before and after through retrato().
class CancelaVenda : public orc_apoio::Base {
protected:
    void SetUp() override
    {
        orc_apoio::Base::SetUp();
        // The same starting stock for the three products and different quantities sold (2, 1 and
        // 3) make the returns distinguishable: 5 becomes 7, 6 and 8. A quantity credited to the
        // wrong product would show.
        sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 5"));
        // The variant has its own balance, so returning the two shirts must raise it from 1 to 3
        // besides raising product 10.
        sql(QStringLiteral("UPDATE PRODUTO_GRADE SET QTD = 1 WHERE CODIGO = 70"));
        // State 'I' marks the quotation as imported, so its return to 'F' on cancelling is a
        // visible change.
        inserir(c(), QStringLiteral("ORCAMENTO"), {{"CODIGO", 50}, {"SITUACAO", "I"}, {"FKEMPRESA", 1}});
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 100}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"ID_CLIENTE", 2},
                                                        {"TOTAL", D("230.00")}, {"FKORCAMENTO", 50}});
        // two shirts of the variant, the second line a serial-numbered bermuda, three socks
        inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1001}, {"FKVENDA", 100}, {"ITEM", 1}, {"ID_PRODUTO", 10}, {"FK_GRADE", 70},
                                                        {"QTD", D("2")}, {"PRECO", D("10.00")}, {"TOTAL", D("20.00")}});
        // ID_SERIAL ties this line to row 7 of PRODUTO_SERIAL, which is inserted below as sold
        // with this sale as its exit document.
        inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1002}, {"FKVENDA", 100}, {"ITEM", 2}, {"ID_PRODUTO", 11}, {"ID_SERIAL", 7},
                                                        {"QTD", D("1")}, {"PRECO", D("100.00")}, {"TOTAL", D("100.00")}});
        inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1003}, {"FKVENDA", 100}, {"ITEM", 3}, {"ID_PRODUTO", 12},
                                                        {"QTD", D("3")}, {"PRECO", D("50.00")}, {"TOTAL", D("150.00")}});
        inserir(c(), QStringLiteral("PRODUTO_SERIAL"), {{"CODIGO", 7}, {"ID_PRODUTO", 11}, {"NUMERO_SERIE", "SN-1"}, {"SITUACAO", "V"},
                                                        {"DOC_SAIDA", "100"}, {"DATA_BAIXA", QDate(2026, 3, 3)}});
        // Both instalments start with nothing received. Any amount in VRECEBIDO would make the
        // cancel a refusal, as the refusal test shows with instalment 901.
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 900}, {"FK_VENDA", 100}, {"VALOR", D("115.00")}, {"VRECEBIDO", D("0")}});
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 901}, {"FK_VENDA", 100}, {"VALOR", D("115.00")}, {"VRECEBIDO", D("0")}});
        inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 900}, {"EMPRESA", 1}, {"FKVENDA", 100}, {"ENTRADA", D("0")}, {"SAIDA", D("0")}});
        c().commit();
    }
    void TearDown() override
    {
        // The hook is global and one test installs a lambda that captures a local by reference.
        // Clearing it here keeps a later test from calling it after that local is gone.
        servicos::OnBaixarBoletosVenda = nullptr;
        orc_apoio::Base::TearDown();
    }
    // Everything the cancel touches, as one text: equal texts mean nothing moved.
    QString retrato()
    {
        // The fields are, in order, sale state, quotation state, serial state, instalment count,
        // cash row count, product stocks by code and variant stock. Right after SetUp the text is
        // "F|I|V|2|1|5,5,5|1|". A missing row gives '?', and a null serial state gives '-', so the
        // two cannot be confused.
        QString r;
        db::Query q(c());
        for (const char *s : {"SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 100", "SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = 50",
                              "SELECT COALESCE(SITUACAO, '-') FROM PRODUTO_SERIAL WHERE CODIGO = 7",
                              "SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = 100", "SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 100",
                              "SELECT LIST(CAST(QTD_ATUAL AS INTEGER)) FROM (SELECT QTD_ATUAL FROM PRODUTO ORDER BY CODIGO)",
                              "SELECT CAST(QTD AS INTEGER) FROM PRODUTO_GRADE WHERE CODIGO = 70"}) {
            q.exec(QString::fromLatin1(s));
            r += (q.next() ? q.field(0).asString().trimmed() : QStringLiteral("?")) + QLatin1Char('|');
            q.close();
        }
        // Ends the transaction used by the reads, so none stays open when the test goes on to
        // cancel.
        c().commit();
        return r;
    }
};

} // namespace

TEST_F(CancelaVenda, RefusalsComeInTheirOrder)
{
    TDMEstoque estoque(*dados);
    TCancelaVendaLista cancela(*dados, estoque);
    // An empty text means the sale may be cancelled. This baseline shows that the fixture itself
    // carries no reason to refuse.
    EXPECT_EQ(cancela.Recusa(100), QString());
    // Each row adds one more reason; the first one in the order is the one shown.
    struct Caso {
        const char *sql;
        const char *texto;
    };
    // Rows are ordered from the weakest reason to the strongest, so each new message replaces the
    // previous one although the older reasons remain. An already cancelled sale therefore outranks
    // received instalments, then the NFC-e, the return and the NF-e. The return header alone
    // leaves the NF-e message in place; it counts once it has an item.
    const Caso casos[] = {
        {"INSERT INTO NFE_MASTER (CODIGO, FKVENDA, SITUACAO) VALUES (2, 100, '1')", ""},   // an open note is no refusal
        {"INSERT INTO NFE_MASTER (CODIGO, FKVENDA, SITUACAO) VALUES (1, 100, '2')", "Existe NF-e emitida para esta venda!"},
        {"INSERT INTO DEVOLUCAO_MASTER (CODIGO, FK_VENDA, SITUACAO) VALUES (1, 100, 'F')", "Existe NF-e emitida para esta venda!"},
        {"INSERT INTO DEVOLUCAO_DETALHE (CODIGO, FK_DEVOLUCAO, QTD) VALUES (1, 1, 1)", "Existe Devolução para esta venda!"},
        {"INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, SITUACAO, NUMERO) VALUES (1, 100, 'T', 15)", "Existe NFC-e emitida para esta venda!"},
        {"UPDATE CRECEBER SET VRECEBIDO = 10 WHERE CODIGO = 901", "Existem parcelas recebidas desta venda!"},
        {"UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = 100", "Pedido de Venda já está CANCELADO!"},
    };
    for (const Caso &k : casos) {
        c().execute(QString::fromUtf8(k.sql));
        c().commit();
        const QString r = cancela.Recusa(100);
        // The ending is compared, so text may precede it. The empty case needs its own check
        // because endsWith of an empty string is true for any text.
        EXPECT_TRUE(*k.texto ? r.endsWith(QString::fromUtf8(k.texto)) : r.isEmpty()) << k.sql << " -> " << r.toStdString();
    }
}

TEST_F(CancelaVenda, CancelReversesEverythingInOneGo)
{
    TDMEstoque estoque(*dados);
    TCancelaVendaLista cancela(*dados, estoque);
    // This test installs no write-off hook, and the cancel is still expected to go through.
    cancela.Cancelar(100);
    // state, quotation back to 'F', serial free, money gone, stock back per unit sold
    EXPECT_EQ(retrato(), QStringLiteral("C|F|-|0|0|7,6,8|3|"));
    // The write-off date is not part of retrato(), so it is checked separately: a freed serial
    // must lose its date as well as its state.
    EXPECT_TRUE(um(QStringLiteral("SELECT DATA_BAIXA FROM PRODUTO_SERIAL WHERE CODIGO = 7")).isNull());
}

TEST_F(CancelaVenda, ACheckoutLineWhoseStockWaitsForTheConclusionGivesNothingBack)
{
    // Marks the socks line as sold but not yet taken from stock. Product 12 must then stay at 5
    // instead of rising to 8, while the other two lines are still returned.
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET ESTOQUE_PENDENTE = 'S' WHERE CODIGO = 1003"));
    TDMEstoque estoque(*dados);
    TCancelaVendaLista cancela(*dados, estoque);
    cancela.Cancelar(100);
    EXPECT_EQ(retrato(), QStringLiteral("C|F|-|0|0|7,6,5|3|")) << "the socks never left the stock";
}

TEST_F(CancelaVenda, ARefusedWriteOffOrAFailureLeavesTheSaleAsItWas)
{
    TDMEstoque estoque(*dados);
    TCancelaVendaLista cancela(*dados, estoque);
    // Taken once and used for both halves of the test, since neither failed attempt may change
    // anything.
    const QString antes = retrato();

    // Returning false refuses the write-off. The text left in msg must open the exception's
    // message, followed by the advice checked below.
    servicos::OnBaixarBoletosVenda = [](int, QString &msg) {
        msg = QStringLiteral("Boleto 12: o banco recusou a baixa");
        return false;
    };
    try {
        cancela.Cancelar(100);
        // FAIL records the failure and returns from the test, so the handler below does not take
        // it for the expected exception.
        FAIL() << "a refused write-off must stop the cancel";
    } catch (const std::exception &e) {
        const QString t = QString::fromUtf8(e.what());
        EXPECT_TRUE(t.startsWith(QStringLiteral("Boleto 12")));
        EXPECT_TRUE(t.endsWith(QStringLiteral("A venda NAO foi cancelada. Resolva a cobrança no banco (ou tente de novo) antes de cancelar.")));
    }
    EXPECT_EQ(retrato(), antes);

    int baixas = 0;
    // Accepts the write-off and counts the calls: the first call makes the counter 1, and 1 > 0
    // returns true.
    servicos::OnBaixarBoletosVenda = [&baixas](int, QString &) { return ++baixas > 0; };
    // Throws from inside the cancel, just before the stock step, to prove that changes already
    // made in the same transaction are undone.
    cancela.AntesDoEstoque = [](db::Transaction &) { throw std::runtime_error("falha injetada no estoque"); };
    EXPECT_THROW(cancela.Cancelar(100), std::runtime_error);
    // One call shows that the bank step ran before the injected failure and was not repeated
    // because of it.
    EXPECT_EQ(baixas, 1);
    EXPECT_EQ(retrato(), antes) << "state, money and quotation rolled back with the stock";
}

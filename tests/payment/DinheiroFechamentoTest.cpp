// The conclusion's money part: checks, answers, then every record at once.
#include "Apoio.h"

#include "payment/PlanoParcelasVenda.h"
#include "payment/CartoesVenda.h"
#include "payment/saleorder/ui/DialogosDinheiro.h"
#include "payment/ui/DinheiroFechamento.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

using namespace apoio_fpg;

namespace {
// Runs the money part of a sale's conclusion against the database, with hooks standing in for the
// dialogs that ask about instalments and the deposit account. ConcluirDinheiro() first checks the
// sale, then collects the answers and only then writes the receivables and the cash book, so a
// refusal at either earlier stage leaves the stored rows as they were. Printing hooks run last, on
// the stored rows. The hooks are shared by the whole program, so a test that sets one has to see
// it cleared.
class DinheiroFechamento : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        // Frees codes 4 and 7 so the inserts below can define them with known terms: 4 makes two
        // instalments 30 days apart, 7 goes to a deposit account.
        c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO IN (4, 7)"));
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"DESCRICAO", "CREDIARIO"}, {"TIPO", "F"}, {"GERACR", "R"},
                                                        {"PARCELAS", 2}, {"INTERVALO", 30}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 7}, {"DESCRICAO", "DEPOSITO"}, {"TIPO", "X"}, {"GERACR", "D"}});
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA"}});
        // The deposit's cash-book row posts to the company's sales item.
        c().execute(QStringLiteral("UPDATE OR INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (2, 'VENDAS', 'C') MATCHING (CODIGO)"));
        c().execute(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_VENDA = 2 WHERE CODIGO = 1"));
        c().commit();
        venda(1, "100.00");
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 1"));
        c().commit();
        // The two payments, 40.00 and 60.00, cover the sale's 100.00 exactly.
        pagamento(1, 1, 4, "F", "40.00");
        pagamento(2, 1, 7, "X", "60.00");
        financeiro(1);
        // Fills the set as the dialog would and then returns the answer the test chose. The 40.00
        // in two parts becomes 20.00 and 20.00.
        fechamento::OnPedirParcelas = [this](TDados &, const financeiro::PagamentoVenda &pg, int, financeiro::ConjuntoParcelas &cj) {
            ++pedidos;
            cj.idForma = pg.idForma;
            cj.opcao = pg.acao.opcao;
            cj.idCliente = 50;
            cj.parcelas = lancamentos::PlanoParcelas(pg.valor, pg.parcelas, pg.intervalo, QDate::currentDate());
            return aceitar;
        };
        fechamento::OnPedirContaDeposito = [](TDados &, const financeiro::PagamentoVenda &, int, int &conta) {
            conta = 21;
            return true;
        };
    }
    void TearDown() override
    {
        // The instalment hook holds a pointer to this fixture, so it must not outlive it.
        fechamento::OnPedirParcelas = nullptr;
        fechamento::OnPedirContaDeposito = nullptr;
        FixtureFechamento::TearDown();
    }
    // Counts how often the instalments were asked for; zero proves that a check stopped the
    // conclusion earlier.
    int pedidos = 0;
    // The answer of the instalment hook; false acts as a cancelled dialog.
    bool aceitar = true;
};
} // namespace

TEST_F(DinheiroFechamento, RespostasPrimeiroDepoisTudoDeUmaVez)
{
    // The count before the first attempt is the measure for the cancelled one.
    const int antes = linhasDeDinheiro(1);
    aceitar = false;
    EXPECT_FALSE(fechamento::ConcluirDinheiro(*dados, 1));
    EXPECT_EQ(linhasDeDinheiro(1), antes) << "a cancelled dialog leaves the earlier records";

    aceitar = true;
    ASSERT_TRUE(fechamento::ConcluirDinheiro(*dados, 1));
    // One receivable for each of the two instalments, and a single cash-book row for the deposit.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = 1 AND FPG_VENDA = 4")), 2);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1")), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE FKVENDA = 1 AND TIPO_MOVIMENTO = 'DP' AND FKCONTA = 21")).toString(2),
              "60.00");
}

TEST_F(DinheiroFechamento, ChecagemRecusadaNaoGravaNada)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET UF = 'SP' WHERE CODIGO = 1"));
    // 12000 is above the state's 10.000,00 limit and the sale has no document, so the check fails
    // before a dialog is opened.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET TOTAL = 12000, CPF_NOTA = NULL WHERE CODIGO = 1"));
    c().commit();
    const int antes = linhasDeDinheiro(1);
    EXPECT_FALSE(fechamento::ConcluirDinheiro(*dados, 1));
    EXPECT_EQ(pedidos, 0);
    EXPECT_EQ(linhasDeDinheiro(1), antes);
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("10.000,00 o estado SP")));
}

// Slips and carnê the operator asked for come from the rows as stored, after the commit: their
// codes are the documents. A conclusion that fails prints nothing.
TEST_F(DinheiroFechamento, CarneEBoletosDasParcelasGravadas)
{
    std::vector<int> carne, boletos;
    fechamento::OnImprimirCarne = [&](TDados &, int, const std::vector<financeiro::ParcelaGravada> &ps) {
        for (const auto &p : ps)
            carne.push_back(p.codigo);
        EXPECT_EQ(ps.front().razao, "MARIA");
        EXPECT_EQ(ps.front().valor.toString(2), "20.00");
    };
    fechamento::TPlanoParcelasVenda::OnGerarBoletos = [&](TDados &, int, const std::vector<financeiro::ParcelaGravada> &ps, QString &) {
        for (const auto &p : ps)
            boletos.push_back(p.codigo);
        return true;
    };
    // Keeps a copy of the fixture's hook before replacing it. The new hook calls this copy;
    // calling the shared variable would make it call itself without end.
    auto pedir = fechamento::OnPedirParcelas;
    fechamento::OnPedirParcelas = [&](TDados &d, const financeiro::PagamentoVenda &pg, int v, financeiro::ConjuntoParcelas &cj) {
        const bool ok = pedir(d, pg, v, cj);
        // Marks both kinds of print on the set that the fixture's hook has just filled.
        cj.imprimirCarne = cj.gerarBoletos = true;
        return ok;
    };

    // The conference refuses (no deposit account answer): nothing stored, nothing printed.
    fechamento::OnPedirContaDeposito = [](TDados &, const financeiro::PagamentoVenda &, int, int &) { return false; };
    EXPECT_FALSE(fechamento::ConcluirDinheiro(*dados, 1));
    EXPECT_TRUE(carne.empty());

    fechamento::OnPedirContaDeposito = [](TDados &, const financeiro::PagamentoVenda &, int, int &conta) {
        conta = 21;
        return true;
    };
    ASSERT_TRUE(fechamento::ConcluirDinheiro(*dados, 1));
    db::Query q(c());
    // Both printing hooks must receive the rows in this order, by due date and then code, because
    // the vectors are compared position by position.
    q.exec(QStringLiteral("SELECT CODIGO FROM CRECEBER WHERE FK_VENDA = 1 ORDER BY DTVENCIMENTO, CODIGO"));
    std::vector<int> gravadas;
    while (q.next())
        gravadas.push_back(int(q.field(0).asInt()));
    EXPECT_EQ(gravadas.size(), 2u);
    EXPECT_EQ(carne, gravadas);
    EXPECT_EQ(boletos, gravadas);

    // The carnê prints through the Carne templates: a page per instalment, two stubs each on the roll.
    dados->Sispath = QStringLiteral(VAREJO_FONTES);
    std::vector<financeiro::ParcelaGravada> ps;
    // Only the code is filled in, so the customer's name in the printed text has to come from the
    // stored row.
    for (int codigo : gravadas)
        ps.push_back({codigo});
    const relatorio::TRelatorio pagina = fechamento::MontarCarneDaVenda(*dados, ps, false);
    ASSERT_NE(pagina.dados(QStringLiteral("frxDBReceber")), nullptr);
    EXPECT_EQ(pagina.dados(QStringLiteral("frxDBReceber"))->linhas(), 2);
    EXPECT_EQ(pagina.paginas(), 2);
    // Two instalments with two stubs each make the name appear four times.
    EXPECT_EQ(fechamento::MontarCarneDaVenda(*dados, ps, true).textoBobina(48).count(QStringLiteral("MARIA")), 4);
    // These two hooks refer to local vectors of this test, and TearDown does not clear them.
    fechamento::OnImprimirCarne = nullptr;
    fechamento::TPlanoParcelasVenda::OnGerarBoletos = nullptr;
}

// The program's closing asks the card-machine link of the state of Ceará on its own screen; an
// operator who closes that screen gives up the link.
TEST_F(DinheiroFechamento, TheCardMachineLinkIsAskedOnItsScreen)
{
    // Cleared first, so the check below proves that the installation sets the hook.
    fechamento::TCartoesVenda::OnCapturarVinculo = nullptr;
    fechamento::InstalarDinheiroNoFechamento(*dados);
    ASSERT_TRUE(bool(fechamento::TCartoesVenda::OnCapturarVinculo));
    QString titulo;
    // Must be queued before the hook is called: the call blocks in the dialog's own event loop,
    // and the timer fires inside that loop to close it.
    QTimer::singleShot(0, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            titulo = w->metaObject()->className();
            // reject() ends the dialog as a cancellation, which makes the hook return false.
            static_cast<QDialog *>(w)->reject();
        }
    });
    // Starts with text in all four fields, so finding them empty afterwards shows that giving up
    // clears the answer.
    fechamento::TRespostaVinculo r{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")};
    EXPECT_FALSE(fechamento::TCartoesVenda::OnCapturarVinculo(*dados, QStringLiteral("CARTAO    Valor: R$ 10,00"), r));
    EXPECT_EQ(titulo, QStringLiteral("TfrmVinculaPagamento"));
    EXPECT_TRUE(r.cnpj.isEmpty() && r.cAut.isEmpty());
    fechamento::TCartoesVenda::OnCapturarVinculo = nullptr;
}

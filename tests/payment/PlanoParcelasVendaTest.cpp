// The instalments dialog's working set, and what the conclusion does with sets already stored.
#include "Apoio.h"

#include "payment/PlanoParcelasVenda.h"

#include <QFile>

using namespace apoio_fpg;
using fechamento::TPlanoParcelasVenda;

namespace {
// Says "Sim" to every question and closes every warning.
void dizerSim()
{
    // The button is chosen by its label, so the order of the options doesn't matter. indexOf gives
    // -1 when none reads "Sim", and then button 0 closes the dialog. The responder stays installed
    // after this function returns, so the tests that call it end with RemoverRespondedor.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        const int sim = p.Opcoes.indexOf(QStringLiteral("Sim"));
        return TRespostaDialogo::Botao(sim >= 0 ? sim : 0);
    });
}

// Turns the set into "document value" strings, so one vector comparison checks count, order,
// numbering and cents together.
std::vector<QString> valores(const TPlanoParcelasVenda &p)
{
    std::vector<QString> r;
    for (const auto &x : p.Conjunto().parcelas)
        r.push_back(QStringLiteral("%1 %2").arg(lancamentos::DocParcela(p.Venda(), x.numero), x.valor.toString(2)));
    return r;
}
} // namespace

TEST(PlanoParcelasVenda, GeraComRestoNaPrimeiraEAvisaNumerosInvalidos)
{
    dizerSim();
    // 100.00 in 3 is 33.33 each, which adds up to 99.99; the missing 0.01 goes to the first
    // instalment, hence 33.34.
    TPlanoParcelasVenda p(1234, 4, QLatin1Char('F'), 50, 3, D("100.00"));
    const QDate hoje(2026, 12, 17);
    ASSERT_TRUE(p.Gerar(QStringLiteral("3"), QStringLiteral("30"), hoje));
    EXPECT_EQ(valores(p), (std::vector<QString>{"1234/1 33.34", "1234/2 33.33", "1234/3 33.33"}));
    // The first instalment falls one interval after the base date, so the third is at 3 x 30 = 90
    // days, here across the year's end.
    EXPECT_EQ(p.Conjunto().parcelas[2].vencimento, hoje.addDays(90));

    struct Caso { const char *parcelas, *intervalo, *aviso; };
    // One field is wrong at a time while the other is valid, so the warning's text proves which
    // field was refused. A fraction, a zero and plain text all count as not filled in.
    const Caso casos[] = {{"", "30", "Digite o numero de parcelas "},
                          {"2,5", "30", "Digite o numero de parcelas "},
                          {"0", "30", "Digite o numero de parcelas "},
                          {"3", "x", "Digite o Intervalo entre parcelas "},
                          {"3", "0", "Digite o Intervalo entre parcelas "}};
    for (const auto &c : casos) {
        // Cleared for each case; otherwise last() could find the warning of the case before and
        // hide a missing one.
        TDialogo::LimparPedidos();
        EXPECT_FALSE(p.Gerar(QString::fromLatin1(c.parcelas), QString::fromLatin1(c.intervalo), hoje)) << c.parcelas << c.intervalo;
        ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
        EXPECT_EQ(TDialogo::Pedidos().last().Texto, QString::fromLatin1(c.aviso));
        EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Falta preencher"));
        EXPECT_EQ(p.Conjunto().parcelas.size(), 3u) << "the set stays as it was";
    }

    // The remainder can also be negative: 2.00 in 3 rounds to 0.67 each, 2.01 in all, so the first
    // gives back 0.01 and becomes 0.66.
    TPlanoParcelasVenda dois(1234, 4, QLatin1Char('F'), 50, 3, D("2.00"));
    ASSERT_TRUE(dois.Gerar(QStringLiteral("3"), QStringLiteral("30"), hoje));
    EXPECT_EQ(valores(dois), (std::vector<QString>{"1234/1 0.66", "1234/2 0.67", "1234/3 0.67"}));

    // 0.10 in 12 would give instalments under 0.01: refused with a message, the set unchanged.
    TPlanoParcelasVenda dez(1234, 4, QLatin1Char('F'), 50, 3, D("0.10"));
    // Ten is the limit for 0.10, at exactly 0.01 each. It also leaves a set of ten against which
    // the refusal below is checked.
    ASSERT_TRUE(dez.Gerar(QStringLiteral("10"), QStringLiteral("30"), hoje));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(dez.Gerar(QStringLiteral("12"), QStringLiteral("30"), hoje));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("Parcelas: R$ 0,10 em 12 parcelas daria parcelas abaixo de R$ 0,01. Com esse valor, use no máximo 10 parcelas."));
    EXPECT_EQ(dez.Conjunto().parcelas.size(), 10u);
    TDialogo::RemoverRespondedor();
}

TEST(PlanoParcelasVenda, TotalDivergenteSegura)
{
    dizerSim();
    TPlanoParcelasVenda p(1, 4, QLatin1Char('F'), 50, 3, D("100.00"));
    EXPECT_TRUE(p.Concluir()) << "an empty set passes";
    ASSERT_TRUE(p.Gerar(QStringLiteral("2"), QStringLiteral("30")));
    EXPECT_TRUE(p.Concluir());
    // The index counts from zero. The other half stays at 50.00, so the sum is 90.00 against a
    // sale of 100.00 and Concluir refuses.
    p.AlterarParcela(0, QDate::currentDate(), D("40.00"));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(p.Concluir());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("Atenção!Não é possivel avançar. Total das parcelas difere do Valor total da venda!"));
    // 40.00 + 60.00 matches the total again; unequal instalments are accepted as long as the sum
    // is right.
    p.AlterarParcela(1, QDate::currentDate(), D("60.00"));
    EXPECT_TRUE(p.Concluir());
    TDialogo::LimparPedidos();
    p.Boletos();
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("O módulo de boletos não está instalado."));
    EXPECT_TRUE(p.Excluir());
    EXPECT_TRUE(p.Conjunto().parcelas.empty());
    TDialogo::RemoverRespondedor();
}

// Sets already stored are replaced by the conclusion: remittances of every instalment that
// carries one are cancelled, no file is touched, and a slip pending at the bank keeps them.
class ParcelasGravadas : public FixtureFechamento {};

TEST_F(ParcelasGravadas, RemessasCanceladasEBoletoPendenteSegura)
{
    // Method 4 is removed before it is inserted, so the test works with these exact columns even
    // if the fixture already holds one with that code.
    c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO = 4"));
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"DESCRICAO", "CREDIARIO"}, {"TIPO", "F"}, {"GERACR", "R"}});
    c().commit();
    venda(1, "60.00");
    pagamento(1, 1, 4, "F", "60.00");
    // Two stored receivables of 30.00, each tied to its own remittance by the uuid. That uuid is
    // how the replacement can find what to cancel.
    for (int i = 1; i <= 2; ++i) {
        const QString uuid = QStringLiteral("{REMESSA-%1}").arg(i);
        inserir(c(), QStringLiteral("CBR_REMESSA"), {{"ID_EMPRESA", 1}, {"ID_CBR_REMESSA", i}, {"ID_CBR_REMESSA_UUID", uuid}, {"CANCELADA", "N"}});
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", i}, {"FK_VENDA", 1}, {"VALOR", D("30.00")}, {"FPG_VENDA", 4},
                                                 {"ID_CBR_REMESSA_UUID", uuid}, {"REMESSA_ARQUIVO", "remessa.rem"}});
    }
    c().commit();
    const QString arquivo = pasta + QStringLiteral("/remessa.rem");
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    financeiro::Respostas r;
    // The new set has the same method and total but three instalments, so a count of 3 or 2 tells
    // whether the stored rows were replaced.
    financeiro::ConjuntoParcelas cp;
    cp.idForma = 4;
    cp.opcao = QLatin1Char('F');
    cp.idCliente = 1;
    cp.parcelas = lancamentos::PlanoParcelas(D("60.00"), 3, 30, QDate::currentDate());
    r.parcelas.push_back(cp);

    // The hook vetoes by returning false, and its message becomes the text of the exception Gravar
    // throws.
    servicos::OnBaixarBoletosVenda = [](int, QString &msg) {
        msg = QStringLiteral("Boleto 77 registrado e ainda não baixado no banco.");
        return false;
    };
    try {
        financeiro::TFinanceiroVenda(*dados).Gravar(1, r);
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Boleto 77 registrado e ainda não baixado no banco."));
    }
    // The veto leaves both old receivables and both remittances as they were, so nothing is half
    // replaced.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = 1")), 2);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CBR_REMESSA WHERE CANCELADA = 'S'")), 0);

    // With no hook set, Gravar goes ahead. Clearing it also keeps this lambda from answering for
    // later tests.
    servicos::OnBaixarBoletosVenda = nullptr;
    financeiro::TFinanceiroVenda(*dados).Gravar(1, r);
    // Three, not five: the old receivables are gone. Their remittances remain as rows, marked
    // cancelled.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = 1")), 3);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CBR_REMESSA WHERE CANCELADA = 'S'")), 2);
    EXPECT_TRUE(QFile::exists(arquivo));
}

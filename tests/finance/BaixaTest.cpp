// Settling one receivable: late interest in exact decimals, the receipt, its cash rows and the
// receivable written in one transaction, the refusals, and the checkout's cash session.
#include "Apoio.h"

#include "finance/Receber.h"

using namespace fin_teste;
using financeiro::Recebimento;
using financeiro::TBaixaReceber;

namespace {

// Each test starts with title 20, 100.00 owed and ten days late. It takes a fresh receipt from
// novo(), changes what it needs, saves through Gravar and then reads the receipt, cash and title
// rows back to see that the three agree.
class Baixa : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // Read once and used both for the due date and for the settlement, so the title is ten
        // days late even if the test runs across midnight.
        hoje = QDate::currentDate();
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 20}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"DOC", "A1"},
                                                  {"VALOR", D("100.00")}, {"VRECEBIDO", D("0")}, {"JUROS", D("0")},
                                                  {"DESCONTO", D("0")}, {"VL_RESTANTE", D("100.00")}, {"SITUACAO", "A"},
                                                  {"TIPO", "T"}, {"DTVENCIMENTO", hoje.addDays(-10)}});
        c().commit();
    }
    // Reads the title again on each call, so the receipt starts from the balance of that moment.
    // The chart item is filled in because a receipt without one is refused.
    Recebimento novo()
    {
        auto r = TBaixaReceber(*dados).Novo(20, hoje);
        EXPECT_TRUE(r.has_value());
        r->fkPlano = 155;
        return *r;
    }
    QDate hoje;
};

} // namespace

TEST_F(Baixa, ExemploComJurosEPagamentoParcial)
{
    Recebimento r = novo();
    // Ten days late at 3.30 % in total: 3.30 on a principal of 100.00, which makes 103.30 to
    // receive.
    EXPECT_EQ(r.diasAtraso, 10);
    EXPECT_EQ(r.percJuros, D("3.30"));
    EXPECT_EQ(r.juros, D("3.30"));
    EXPECT_EQ(r.ValorAReceber(), D("103.30"));
    // The cash account comes already filled in by Novo; validation refuses a receipt that has
    // none.
    EXPECT_EQ(r.fkConta, 1);
    r.valorRecebido = D("50.00");
    const int rec = TBaixaReceber(*dados).Gravar(r);
    // The receipt keeps the principal it started from, without the interest, which has its own
    // column.
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR_PARCELA FROM CRRECEBIMENTO WHERE CODIGO = :C"), {{"C", rec}}), D("100.00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT JUROS FROM CRRECEBIMENTO WHERE CODIGO = :C"), {{"C", rec}}), D("3.30"));
    EXPECT_EQ(dec(QStringLiteral("SELECT VRECEBIDO FROM CRECEBER WHERE CODIGO = 20")), D("50.00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT JUROS FROM CRECEBER WHERE CODIGO = 20")), D("3.30"));
    // 100.00 + 3.30 - 50.00 = 53.30: interest charged and not yet paid becomes part of what is
    // owed.
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 20")), D("53.30"));
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 20")).toString().trimmed(), QStringLiteral("P"));
    // Money method: one cash row, no fee.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKRECEBER = :C"), {{"C", rec}}), 1);
    // The document number of a cash row joins the title's code and the receipt's code.
    EXPECT_EQ(um(QStringLiteral("SELECT DOC FROM CAIXA WHERE FKRECEBER = :C"), {{"C", rec}}).toString().trimmed(),
              QStringLiteral("REC.20/%1").arg(rec));
    // The next receipt starts from what is still owed.
    EXPECT_EQ(TBaixaReceber(*dados).Novo(20, hoje)->valorParcela, D("53.30"));
}

TEST_F(Baixa, SemAtrasoNaoHaJurosEPagarTudoQuita)
{
    c().execute(QStringLiteral("UPDATE CRECEBER SET DTVENCIMENTO = :D WHERE CODIGO = 20"), {{"D", hoje}});
    // Five days of grace change nothing for a title that falls due today, as it is not late at
    // all.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CARENCIA_JUROS = 5"));
    c().commit();
    Recebimento r = novo();
    EXPECT_EQ(r.diasAtraso, 0);
    EXPECT_TRUE(r.juros.isZero());
    // With no interest this is the full 100.00, so the balance falls to zero and the title becomes
    // 'T'.
    r.valorRecebido = r.ValorAReceber();
    TBaixaReceber(*dados).Gravar(r);
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 20")).toString().trimmed(), QStringLiteral("T"));
    EXPECT_FALSE(TBaixaReceber(*dados).Novo(20, hoje).has_value()) << "a settled receivable is not offered again";
}

TEST_F(Baixa, RecusasAntesDeGravarQualquerCoisa)
{
    // One broken field per case, applied to a receipt that is otherwise valid, together with the
    // message it must give.
    struct Caso {
        std::function<void(Recebimento &)> mudar;
        const char *mensagem;
    };
    // 103.31 is one cent over the 103.30 owed with interest, so the limit includes the interest.
    // Zero is refused here because something is still owed; with a discount covering everything it
    // is accepted, as the next test shows.
    const Caso casos[] = {
        {[](Recebimento &r) { r.fkPlano = 0; }, "Digite PLANO DE CONTAS!"},
        {[](Recebimento &r) { r.fkConta = 0; }, "Configure a conta caixa no cadastro de empresa!"},
        {[](Recebimento &r) { r.data = QDate(); }, "Digite DATA DE  PAGAMENTO!"},
        {[](Recebimento &r) { r.valorRecebido = D("103.31"); }, "VALOR RECEBIDO não pode ser maior que valor da conta!"},
        {[](Recebimento &r) { r.valorRecebido = D("0"); }, "Digite o valor Recebido!"},
    };
    for (const auto &caso : casos) {
        // A fresh receipt for each case, so that the field broken by the previous one does not
        // decide the result.
        Recebimento r = novo();
        r.valorRecebido = D("10.00");
        caso.mudar(r);
        const auto recusa = TBaixaReceber::Validar(r);
        ASSERT_TRUE(recusa) << caso.mensagem;
        EXPECT_EQ(recusa->mensagem, QString::fromUtf8(caso.mensagem));
        // Gravar refuses the same input by itself, so a caller that skips Validar still cannot
        // write such a receipt.
        EXPECT_THROW(TBaixaReceber(*dados).Gravar(r), std::runtime_error);
    }
    // Counted after all the cases: not one of the refused saves left a receipt or a cash row.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
}

TEST_F(Baixa, DescontoQueCobreTudoQuitaSemMovimentarCaixa)
{
    Recebimento r = novo();
    r.percDesconto = D("100");
    financeiro::DescontoPeloPercentual(r);  // 100 % of the principal
    // The percentage gave a discount of 100.00 and left the 3.30 of interest. Raising the discount
    // to 103.30 brings the amount to receive down to zero.
    r.desconto = r.SaldoComJuros();          // the interest too
    EXPECT_TRUE(r.ValorAReceber().isZero());
    r.valorRecebido = D("0");
    // Nothing is left to receive, so a received value of zero passes here.
    EXPECT_FALSE(TBaixaReceber::Validar(r).has_value());
    TBaixaReceber(*dados).Gravar(r);
    // The receipt is still written, as the record of the discount, but no money moved and so the
    // cash gets no row.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE VALOR_RECEBIDO = 0")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 20")).toString().trimmed(), QStringLiteral("T"));
}

TEST_F(Baixa, TaxaDoCartaoSaiNumaLinhaPropria)
{
    // Due today, so no interest is added and the fee falls on a round 100.00.
    c().execute(QStringLiteral("UPDATE CRECEBER SET DTVENCIMENTO = :D WHERE CODIGO = 20"), {{"D", hoje}});
    c().commit();
    Recebimento r = novo();
    // Method 2 carries a fee of 2.5 %, so this save writes a second cash row.
    r.fkForma = 2;
    r.valorRecebido = D("100.00");
    const int rec = TBaixaReceber(*dados).Gravar(r);
    db::Query q(c());
    // Ordered by code to get the rows as they were written: the receipt first, then its fee.
    q.exec(QStringLiteral("SELECT ENTRADA, SAIDA, FKPLANO, HISTORICO, TIPO_MOVIMENTO, FPG FROM CAIXA WHERE FKRECEBER = :C ORDER BY CODIGO"),
           {{"C", rec}});
    ASSERT_TRUE(q.next());
    // The full amount comes in; the fee is not netted from it but goes out in a row of its own.
    EXPECT_EQ(q.field(0).asDecimal(), D("100.00"));
    EXPECT_EQ(q.field(2).asInt(), 155);
    EXPECT_EQ(q.field(3).asString().trimmed(), QStringLiteral("MARIA DA SILVA"));
    ASSERT_TRUE(q.next());
    // 2.5 % of 100.00, booked to item 151 instead of the receipt's item 155, so the cost of the
    // card shows up separately.
    EXPECT_EQ(q.field(1).asDecimal(), D("2.50"));
    EXPECT_EQ(q.field(2).asInt(), 151);
    EXPECT_EQ(q.field(3).asString().trimmed(), QStringLiteral("MARIA DA SILVA - TAXA CARTÃO"));
    EXPECT_EQ(q.field(4).asString().trimmed(), QStringLiteral("RE"));
    EXPECT_EQ(q.field(5).asInt(), 2);
    EXPECT_FALSE(q.next());
}

TEST_F(Baixa, FalhaDepoisDoRecebimentoNaoDeixaNada)
{
    // The save is broken at three successive steps. Whatever was already written by then must
    // disappear, so the last one has the most to undo.
    for (const char *passo : {"recebimento", "caixa", "taxa"}) {
        Recebimento r = novo();
        // A method with a fee is needed for the save to reach the "taxa" step at all.
        r.fkForma = 2;
        r.valorRecebido = D("40.00");
        // The hook is static, so it acts on any save until it is cleared. It throws only at the
        // step named by this round.
        TBaixaReceber::OnPontoDeGravacao = [passo](const QString &p) {
            if (p == QLatin1String(passo))
                throw std::runtime_error("queda");
        };
        try {
            TBaixaReceber(*dados).Gravar(r);
            // Reached only if the save went through, which would mean that the step was never
            // announced.
            ADD_FAILURE() << passo;
        } catch (const std::runtime_error &e) {
            // The error raised in the hook comes out of Gravar with this text in front, so the
            // user sees what failed.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Erro ao Baixar parcela!"))) << e.what();
        }
        // Cleared on both paths, before anything else runs, because otherwise it would break the
        // saves of later tests.
        TBaixaReceber::OnPontoDeGravacao = nullptr;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 0) << passo;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0) << passo;
        // Back to the untouched 100.00, without the interest either. The next round depends on
        // this, since novo() needs the title still open.
        EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 20")), D("100.00")) << passo;
        EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 20")).toString().trimmed(), QStringLiteral("A"));
    }
}

TEST_F(Baixa, DoCaixaLevaASessaoDoOperador)
{
    // With this flag set, the receipt belongs to an open cash session; 77 is its number and must
    // reach both the receipt and the cash rows.
    dados->vLancamentoCaixa = true;
    dados->vidLote = 77;
    Recebimento r = novo();
    r.fkForma = 2;
    r.valorRecebido = D("20.00");
    const int rec = TBaixaReceber(*dados).Gravar(r);
    // conta reads back any whole-number column, here the session itself and not a count.
    EXPECT_EQ(conta(QStringLiteral("SELECT ID_SUBCAIXA FROM CRRECEBIMENTO WHERE CODIGO = :C"), {{"C", rec}}), 77);
    EXPECT_EQ(conta(QStringLiteral("SELECT FKUSUARIO FROM CRRECEBIMENTO WHERE CODIGO = :C"), {{"C", rec}}), 7);
    // Two rows, the receipt and the card fee: both must carry the session and the user, or the
    // session's totals would miss the fee.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKRECEBER = :C AND ID_SUBCAIXA = 77 AND ID_USUARIO = 7"), {{"C", rec}}), 2);
}

// The calculations work on the fields of one receipt without a database. Each call uses what the
// previous ones left in r, so the order of the steps matters.
TEST(BaixaCalculo, JurosEDescontoPorCampo)
{
    Recebimento r;
    r.valorParcela = D("100.00");
    r.juros = D("5.00");
    financeiro::PercentualPelosJuros(r);
    EXPECT_EQ(r.percJuros, D("5.00"));
    r.percJuros = D("1.555");
    // 1.555 % of 100.00 is 1.555, which rounds up to 1.56.
    financeiro::JurosPeloPercentual(r);
    EXPECT_EQ(r.juros, D("1.56")) << "half away from zero";
    r.desconto = D("10.156");
    financeiro::PercentualPeloDesconto(r);  // of the balance with interest 101.56
    EXPECT_EQ(r.percDesconto, D("10.00"));
    r.percDesconto = D("10");
    // 10 % of the principal gives 10.00, while the 10 % found above came from 10.156 over 101.56.
    // The two functions use different bases, so one does not undo the other.
    financeiro::DescontoPeloPercentual(r);  // of the principal
    EXPECT_EQ(r.desconto, D("10.00"));
    // A percentage of a zero principal has no value, so the function throws instead of dividing.
    r.valorParcela = D("0");
    EXPECT_THROW(financeiro::PercentualPelosJuros(r), std::runtime_error);
    EXPECT_EQ(financeiro::TaxaDoCartao(D("100.00"), D("2.5")), D("2.50"));
    // A rest of one cent still counts as settled; from 0.02 on the title stays partly paid.
    EXPECT_EQ(financeiro::SituacaoPeloRestante(D("0.01")), QStringLiteral("T"));
    EXPECT_EQ(financeiro::SituacaoPeloRestante(D("0.02")), QStringLiteral("P"));
    // Amount, received, interest and discount, in this order: 100.00 - 50.00 + 3.30 - 0 = 53.30.
    EXPECT_EQ(financeiro::SaldoRestante(D("100.00"), D("50.00"), D("3.30"), D("0")), D("53.30"));
}

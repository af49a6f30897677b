// Two back offices settling the same title: each reads it as open, both save. The title is
// received (or paid) once; the second is told in Portuguese that another user settled it,
// whether it saves after the first committed or while the first still holds the row.
#include "Apoio.h"

#include "core/data/UnidadeTrabalho.h"
#include "finance/FichaCliente.h"
#include "finance/Lote.h"
#include "finance/Pagar.h"
#include "finance/Receber.h"

#include <atomic>
#include <thread>

using namespace fin_teste;
using financeiro::Pagamento;
using financeiro::Recebimento;
using financeiro::TBaixaPagar;
using financeiro::TBaixaReceber;
using financeiro::TextoTituloBaixadoPorOutro;

namespace {

// Keeps two TDados open on one database: the base fixture's dados and outro, acting for company 1
// as user 8. A test first reads the same title through both, so each holds its own copy of the
// balance, then saves them one after the other or from two threads. The first save must change the
// title, and the second must end in a refusal and leave no rows behind. Helpers build the open
// titles and the filled-in settlements, and turn a thrown refusal into text.
class DoisEscritorios : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        hoje = QDate::currentDate();
        outro = std::make_unique<TDados>();
        // The same parameters as the base fixture, so both back offices work on one database, each
        // through its own connection and with its own transactions.
        outro->Conexao.open(banco.params());
        outro->idEmpresa = 1;
        outro->idUsuario = 8;
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "DISTRIBUIDORA SUL"}, {"FORN", "S"}});
        // Committed at once, because the second connection does not see rows that are still
        // pending in the first.
        c().commit();
    }
    void TearDown() override
    {
        // The second back office goes first, while the database it was opened on is still up; the
        // base fixture tears down after it.
        outro.reset();
        Base::TearDown();
    }
    // Writes an open title with nothing received, so the balance equals the amount. It falls due
    // today, which keeps late interest at zero and lets the tests compare round figures.
    void receber(int codigo, const char *valor = "100.00")
    {
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", codigo}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"DOC", "A1"},
                                                  {"VALOR", D(valor)}, {"VRECEBIDO", D("0")}, {"JUROS", D("0")},
                                                  {"DESCONTO", D("0")}, {"VL_RESTANTE", D(valor)}, {"SITUACAO", "A"},
                                                  {"TIPO", "T"}, {"DTVENCIMENTO", hoje}, {"FLAG", "N"}});
        c().commit();
    }
    // The payable counterpart, fixed at 100.00 and owed to supplier 60, the person inserted in
    // SetUp.
    void pagar(int codigo)
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FKFORNECE", 60}, {"FKEMPRESA", 1}, {"DOC", "P"},
                                                {"VALOR", D("100.00")}, {"VLPAGO", D("0")}, {"JUROS", D("0")}, {"DESCONTO", D("0")},
                                                {"VL_RESTANTE", D("100.00")}, {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje}, {"FLAG", "N"}});
        c().commit();
    }
    // Returns a filled-in receipt as the given back office sees the title at this moment. The
    // result is a plain copy, so a later save elsewhere does not change it; that is how a test
    // gets hold of an outdated reading.
    Recebimento recebimento(TDados &d, int codigo, const char *valor)
    {
        auto r = TBaixaReceber(d).Novo(codigo, hoje);
        EXPECT_TRUE(r.has_value());
        // Novo leaves the chart item to the user, and a receipt with item 0 is refused by
        // validation, which would hide the refusal under test.
        r->fkPlano = 155;
        r->valorRecebido = D(valor);
        return *r;
    }
    Pagamento pagamento(TDados &d, int codigo, const char *valor)
    {
        auto p = TBaixaPagar(d).Novo(codigo, hoje);
        EXPECT_TRUE(p.has_value());
        p->fkPlano = 111;
        p->valorPago = D(valor);
        return *p;
    }
    // The text the second back office shows (empty when it saved).
    template <class F>
    QString recusa(F &&salvar)
    {
        try {
            // Any std::exception counts as a refusal, so the callers compare the exact text to
            // tell the expected message from an engine error.
            salvar();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    QDate hoje;
    std::unique_ptr<TDados> outro;
};

} // namespace

TEST_F(DoisEscritorios, AReceivableSettledByAnotherUserIsRefusedAndReceivedOnce)
{
    // Whole and in part: both screens read 100,00 owed.
    for (const char *primeiro : {"100.00", "40.00"}) {
        SCOPED_TRACE(primeiro);
        // Each round starts clean: title 20 can be inserted again and the counts below start from
        // zero. The rows written by a receipt go before the title they belong to.
        c().execute(QStringLiteral("DELETE FROM CAIXA"));
        c().execute(QStringLiteral("DELETE FROM CRRECEBIMENTO"));
        c().execute(QStringLiteral("DELETE FROM CRECEBER"));
        c().commit();
        receber(20);
        const Recebimento aqui = recebimento(*dados, 20, primeiro);
        // Must be read before the first save. Afterwards Novo would give nothing for the title
        // paid in full, or 60.00 for the one paid in part, and there would be no outdated copy to
        // refuse.
        const Recebimento la = recebimento(*outro, 20, "100.00");
        TBaixaReceber(*dados).Gravar(aqui);
        // In the 40.00 round the title still owes 60.00, yet the answer is the same: what counts
        // is that the balance moved after this copy was read.
        EXPECT_EQ(recusa([&] { TBaixaReceber(*outro).Gravar(la); }), TextoTituloBaixadoPorOutro());
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 1);
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 1);
        // 100.00 - 100.00 = 0.00 in the first round and 100.00 - 40.00 = 60.00 in the second, so
        // only the first receipt was taken off.
        EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 20")),
                  D("100.00") - D(primeiro));
    }
}

TEST_F(DoisEscritorios, ASettlementWaitingForTheRowTheOtherHoldsIsRefusedWhenItCommits)
{
    receber(20);
    const Recebimento aqui = recebimento(*dados, 20, "100.00");
    const Recebimento la = recebimento(*outro, 20, "100.00");
    // This back office has written its receipt and not yet committed; the other saves meanwhile.
    auto tx = dados::novaTransacao(*dados);
    // Writes under the caller's transaction and leaves the commit to it, so the title's row stays
    // held until tx commits below.
    TBaixaReceber(*dados).GravarNaTransacao(*tx, aqui);
    // Starts as neither empty, which would mean saved, nor the refusal, so the check fails if the
    // thread never assigns it.
    QString texto = QStringLiteral("-");
    // The thread uses only outro, and so only that connection. It holds texto and la by reference,
    // which is sound because it is joined before they go out of scope, and texto is read after the
    // join.
    std::thread segundo([&] { texto = recusa([&] { TBaixaReceber(*outro).Gravar(la); }); });
    // Gives the second save time to reach the held row. If it is slower than that, it saves after
    // the commit, which is the case of the previous test and has the same expected text.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The commit has to come before the join: the second save waits for a row that this
    // transaction holds, and joining first would leave each side waiting for the other.
    tx->commit();
    segundo.join();
    EXPECT_EQ(texto, TextoTituloBaixadoPorOutro());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 20")), D("0.00"));
}

TEST_F(DoisEscritorios, APayableSettledByAnotherUserIsRefusedAndPaidOnce)
{
    pagar(30);
    const Pagamento aqui = pagamento(*dados, 30, "100.00");
    const Pagamento la = pagamento(*outro, 30, "100.00");
    TBaixaPagar(*dados).Gravar(aqui);
    // The copy still says 100.00 is owed while the title is already at zero, so the second payment
    // must be turned away without a payment row or a cash row.
    EXPECT_EQ(recusa([&] { TBaixaPagar(*outro).Gravar(la); }), TextoTituloBaixadoPorOutro());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPPAGAMENTO")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CPAGAR WHERE CODIGO = 30")), D("0.00"));

    // The same while the first still holds the row.
    pagar(31);
    // Either 60.00 fits the 100.00 owed, but both together would make 120.00. Two partial payments
    // show that the second is not accepted on the balance it read earlier.
    const Pagamento p1 = pagamento(*dados, 31, "60.00");
    const Pagamento p2 = pagamento(*outro, 31, "60.00");
    QString texto = QStringLiteral("-");
    // Both saves pass through the same hook. exchange(true) returns false to the first caller
    // alone, so one save pauses and the other runs straight on.
    std::atomic<bool> segurando{false};
    // The hook is static and therefore shared by both threads. It is set before the thread starts,
    // and it pauses the save at its "titulo" step, inside the transaction that has the title.
    TBaixaPagar::OnPontoDeGravacao = [&](const QString &passo) {
        if (passo == u"titulo" && !segurando.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    std::thread primeiro([&] { TBaixaPagar(*dados).Gravar(p1); });
    // Lets the first save get to its pause. At about 150 ms the second save starts, well inside
    // the 400 ms during which the first is still holding the row.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    texto = recusa([&] { TBaixaPagar(*outro).Gravar(p2); });
    // Join first, then clear the hook: the thread may still be calling it, and it refers to locals
    // of this test, so it must not outlive them either.
    primeiro.join();
    TBaixaPagar::OnPontoDeGravacao = nullptr;
    EXPECT_EQ(texto, TextoTituloBaixadoPorOutro());
    // 100.00 - 60.00 = 40.00; the refused 60.00 was not taken off.
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CPAGAR WHERE CODIGO = 31")), D("40.00"));
    // Filtered by title, because the payment of title 30 is still in the table.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPPAGAMENTO WHERE FKPAGAR = 31")), 1);
}

TEST_F(DoisEscritorios, ABatchPreparedBeforeAnotherUserSettledOneOfItsTitlesIsRefused)
{
    receber(20);
    receber(21);
    // Marks both titles for user 7, the user this back office runs as, so that they enter the
    // batch prepared below.
    c().execute(QStringLiteral("UPDATE CRECEBER SET FLAG = 'S', FK_USUARIO = 7"));
    c().commit();
    financeiro::TBaixaLote lote(*dados, financeiro::Lado::Receber);
    financeiro::Lote l;
    std::vector<financeiro::TituloLote> titulos;
    // A value here would be a refusal; empty means that l and titulos were filled from the
    // balances as they stand now, 100.00 for each title.
    ASSERT_FALSE(lote.Preparar(50, hoje, l, titulos).has_value());
    l.fkPlano = 155;
    l.totalPago = l.totalFinal;
    // The same user in a second back office receives part of one title.
    outro->idUsuario = 7;
    // Title 21 drops from 100.00 to 70.00 after the batch was prepared, so the batch now rests on
    // an old balance for one of its two titles.
    TBaixaReceber(*outro).Gravar(recebimento(*outro, 21, "30.00"));
    EXPECT_EQ(recusa([&] { lote.Gravar(l, 50); }).toStdString(), TextoTituloBaixadoPorOutro().toStdString());
    // The single receipt is the 30.00 from the second back office. Title 20 had not changed, yet
    // it gets no receipt either: the batch is written whole or not at all.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 1);
    // 100.00 for the untouched title 20 plus 70.00 for title 21.
    EXPECT_EQ(dec(QStringLiteral("SELECT SUM(VL_RESTANTE) FROM CRECEBER")), D("170.00"));
}

// As a probe drives it: two back offices on one database settle the same title, 20 titles in a
// row, both pressing save at the same moment. Each title is received once; the loser always
// reads the Portuguese refusal, never the engine's text.
TEST_F(DoisEscritorios, TwoBackOfficesSettlingTheSameTitleTwentyTimesSettleEachOnce)
{
    const int rodadas = 20;
    for (int i = 0; i < rodadas; ++i)
        receber(100 + i);
    TDados *terminais[2] = {dados.get(), outro.get()};
    // Meeting point for the two threads. It only grows: each thread adds one per round, and round
    // i goes on when the count reaches 2 * (i + 1), so 2 for the first title and 4 for the second.
    std::atomic<int> prontos{0};
    // Sized before the threads start; each thread writes only to its own index, so neither vector
    // needs a lock.
    std::vector<QStringList> textos(2);
    std::vector<int> ganhos(2, 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < 2; ++t)
        ts.emplace_back([&, t] {
            TDados &d = *terminais[t];
            for (int i = 0; i < rodadas; ++i) {
                auto r = TBaixaReceber(d).Novo(100 + i, hoje);
                // Counted after Novo, so both have read the title before either saves it, and
                // counted before r is tested, because a thread that skipped its turn would leave
                // the other one spinning.
                ++prontos;
                while (prontos.load() < 2 * (i + 1))
                    std::this_thread::yield();
                if (!r) {
                    textos[t] << QStringLiteral("já baixado ao abrir");
                    continue;
                }
                r->fkPlano = 155;
                r->valorRecebido = D("100.00");
                // Catching inside the thread matters: an exception that left the thread function
                // would end the whole test program.
                const QString texto = recusa([&] { TBaixaReceber(d).Gravar(*r); });
                if (texto.isEmpty())
                    ++ganhos[t];
                else
                    textos[t] << texto;
            }
        });
    for (auto &t : ts)
        t.join();
    // Which back office wins a given title is up to timing, so only the sum of the wins is fixed.
    EXPECT_EQ(ganhos[0] + ganhos[1], rodadas);
    for (const QStringList &l : textos)
        for (const QString &texto : l)
            EXPECT_TRUE(texto == TextoTituloBaixadoPorOutro() || texto == QStringLiteral("já baixado ao abrir")) << texto.toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), rodadas);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), rodadas);
    // Zero means that each title ended with nothing owed and marked 'T'.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE VL_RESTANTE <> 0 OR SITUACAO <> 'T'")), 0);
}

// The running account: a receipt changed in one back office while another had it open.
TEST_F(DoisEscritorios, ARunningAccountReceiptChangedByAnotherUserIsRefused)
{
    financeiro::LancamentoFicha novo = financeiro::NovoLancamentoFicha(*dados);
    novo.pessoa = 50;
    novo.plano = 155;
    novo.conta = 1;
    novo.forma = 1;
    novo.historico = QStringLiteral("RECEBIMENTO");
    novo.entrada = D("100.00");
    // The save returns the entry's code. Saving again an entry read back under that code changes
    // it instead of adding another.
    const int codigo = financeiro::TFichaCliente(*dados).GravarRecebimento(novo);
    auto aqui = financeiro::LerLancamentoFicha(dados->Conexao, codigo);
    // Both copies are taken while the entry stands at 100.00; the change to 80.00 below makes this
    // one outdated.
    auto la = financeiro::LerLancamentoFicha(outro->Conexao, codigo);
    ASSERT_TRUE(aqui && la);
    aqui->entrada = D("80.00");
    financeiro::TFichaCliente(*dados).GravarRecebimento(*aqui);
    la->entrada = D("120.00");
    // The running account has its own refusal text, which tells the user to refresh the list.
    EXPECT_EQ(recusa([&] { financeiro::TFichaCliente(*outro).GravarRecebimento(*la); }),
              QStringLiteral("Este lançamento foi alterado por outro usuário. Atualize a lista."));
    EXPECT_EQ(dec(QStringLiteral("SELECT ENTRADA FROM PESSOA_CONTA WHERE CODIGO = :C"), {{"C", codigo}}), D("80.00"));
    // A sum of 80.00 shows that the accepted change replaced the 100.00 in the cash as well, and
    // that the refused 120.00 never got there.
    EXPECT_EQ(dec(QStringLiteral("SELECT SUM(ENTRADA) FROM CAIXA WHERE FK_FICHA_CLI = :C"), {{"C", codigo}}), D("80.00"));
}

TEST(ConferirSaldo, ANegativeRestIsNeverAccepted)
{
    // The identity holds (100 - 200 = -100) but the rest is below zero.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("financeiro_negativo"));
    TDados d;
    d.Conexao.open(banco.params());
    d.idEmpresa = 1;
    prepararBase(d.Conexao);
    // Amount 100.00 less 200.00 received, with no interest or discount, gives exactly the stored
    // -100.00. The figures agree with each other, so only the sign of the rest can make the check
    // throw.
    inserir(d.Conexao, QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("100.00")},
                                                    {"VRECEBIDO", D("200.00")}, {"JUROS", D("0")}, {"DESCONTO", D("0")},
                                                    {"VL_RESTANTE", D("-100.00")}, {"SITUACAO", "T"}});
    d.Conexao.commit();
    auto tx = dados::novaTransacao(d);
    EXPECT_THROW(financeiro::ConferirSaldo(d, *tx, 1), std::runtime_error);
}

// The income statement's form: its reading of "periodo", its failures as page alerts, both
// computations freed when one fails, and closing that frees the form.
#include "reports/dashboards/DRE.h"
#include "reports/dashboards/ui/FrmRelDRE.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <QLabel>

#include <stdexcept>

using namespace apoio_paineis;
using namespace paineis;

namespace {

// Drives the income statement's form without waiting for a real page: the tests send it the JSON
// messages a page would send and read the scripts it ran from ScriptsExecutados. SetUp fixes today
// at 16 December 2026, clears the recorded dialogs and commits company 1 before a form is built.
// Each test then calls FormShow first, because that sets the opening period and the timer of the
// first load. The hooks are static and outlive a test, so TearDown clears the computation hook and
// restores the clock.
class PainelDRE : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("dre_painel")));
        TfrmPainelWeb::Hoje = [] { return QDate(2026, 12, 16); };
        TfrmPainelWeb::MotivoIndisponivel = [] { return QString(); };
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        inserir(dados->Conexao, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "LOJA DRE"}, {"CNPJ", "12345678000190"}, {"CRT", 1}});
        dados->Conexao.commit();
    }
    void TearDown() override
    {
        // The tests' hooks capture local counters by reference; one left in place would write to a
        // dead stack frame at the next computation.
        TfrmRelDRE::AposCalcular = nullptr;
        TfrmPainelWeb::Hoje = [] { return QDate::currentDate(); };
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dre_painel"));
    std::unique_ptr<TDados> dados;
};

TEST_F(PainelDRE, PeriodMessagesOfTheStatement)
{
    TfrmRelDRE f(*dados);
    f.FormShow();
    ASSERT_TRUE(f.FTimerDados);
    EXPECT_EQ(f.FPreset, QStringLiteral("mes"));
    // Stands in for a finished navigation, which this test does not wait for.
    f.FPronta = true;
    int calculos = 0;
    TfrmRelDRE::AposCalcular = [&](TDRE &) { ++calculos; };
    // "livre" with a bad date: ignored, the first load still pending.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"livre\",\"ini\":\"2026-02-30\",\"fim\":\"2026-03-31\"}"));
    EXPECT_EQ(calculos, 0);
    EXPECT_FALSE(f.FCarregou);
    // Actions the statement does not offer change nothing.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"sair\"}"));
    f.TratarMensagem(QStringLiteral("{\"acao\":\"atualizar\"}"));
    EXPECT_EQ(calculos, 0);
    f.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"trim\",\"ini\":\"\",\"fim\":\"\"}"));
    // The hook runs once for the period and once for its comparison, so a single message counts
    // two.
    EXPECT_EQ(calculos, 2);
    EXPECT_TRUE(f.FCarregou);
    EXPECT_EQ(f.FIni, QDate(2026, 10, 1));
    EXPECT_EQ(f.FIniAnt, QDate(2026, 7, 16)); // 77 days before 1 October
    ASSERT_GE(f.ScriptsExecutados.size(), 2);
    EXPECT_EQ(f.ScriptsExecutados.first(), QStringLiteral("mostrarCarregando()"));
    EXPECT_TRUE(f.ScriptsExecutados.last().startsWith(QStringLiteral("aplicarDados({empresa:\"LOJA DRE\"")));
    EXPECT_TRUE(f.ScriptsExecutados.last().contains(QStringLiteral("simples:true")));
    // Reversed dates are swapped rather than refused: 31 to 1 March becomes 1 to 31 March.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"livre\",\"ini\":\"2026-03-31\",\"fim\":\"2026-03-01\"}"));
    EXPECT_EQ(f.FIni, QDate(2026, 3, 1));
    EXPECT_EQ(f.FFim, QDate(2026, 3, 31));
}

TEST_F(PainelDRE, AFailedComputationIsAPageAlertAndTheFirstLoadToo)
{
    TfrmRelDRE f(*dados);
    f.FormShow();
    f.FPronta = true;
    int n = 0;
    // The first computation succeeds and the second throws, so the failure comes when one result
    // already exists.
    TfrmRelDRE::AposCalcular = [&](TDRE &) {
        if (++n == 2)
            throw std::runtime_error("lock conflict on no wait transaction");
    };
    f.CarregarDados();
    ASSERT_FALSE(f.ScriptsExecutados.isEmpty());
    EXPECT_EQ(f.ScriptsExecutados.last(),
              QStringLiteral("alert(\"N\\u00E3o foi poss\\u00EDvel calcular a DRE: lock conflict on no wait transaction\")"));
    // Counting restarts so that the reload also fails on its second computation.
    n = 0;
    f.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"ano\"}"));
    const int k = f.ScriptsExecutados.size();
    // The order matters: the loading state is shown, then removed, and the alert comes last, so
    // the page is not left busy behind it.
    EXPECT_EQ(f.ScriptsExecutados.at(k - 3), QStringLiteral("mostrarCarregando()"));
    EXPECT_EQ(f.ScriptsExecutados.at(k - 2), QStringLiteral("esconderCarregando()"));
    EXPECT_TRUE(f.ScriptsExecutados.at(k - 1).startsWith(QStringLiteral("alert(\"N\\u00E3o foi poss\\u00EDvel recalcular a DRE: ")));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}

TEST_F(PainelDRE, FailurePanelTextAndClosingFreesTheForm)
{
    QPointer<TfrmRelDRE> f = new TfrmRelDRE(*dados);
    f->FormShow();
    // A negative code is worded as "erro"; a positive one, such as 404, as "status".
    f->NavegacaoConcluida(false, -3);
    auto *rotulo = f->findChild<QLabel *>(QStringLiteral("lblFalha"));
    ASSERT_TRUE(rotulo);
    EXPECT_TRUE(rotulo->text().startsWith(QStringLiteral("O painel da DRE é uma página interna e precisa do navegador embutido")));
    EXPECT_TRUE(rotulo->text().contains(QStringLiteral("Motivo: A página do painel não carregou (erro -3).")));
    EXPECT_FALSE(f->findChild<QWidget *>(QStringLiteral("btFechar")));
    f->show();
    f->close();
    // The form is freed by a deferred delete, and no event loop runs here to carry it out; the
    // QPointer turns null once it is done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f);
}

} // namespace

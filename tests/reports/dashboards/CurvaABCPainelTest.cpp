// The ABC curve's form: its readers of message members, the "filtro" message (dates, defaults,
// the company it may name, the first load it replaces), the deferred actions and their guard, the
// variants answered to the page, the purchase preview and the failure panel.
#include "reports/dashboards/CurvaABC.h"
#include "reports/dashboards/ui/FrmRelCurvaABC.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"

#include <QJsonObject>
#include <QLabel>

using namespace apoio_paineis;
using namespace paineis;

namespace {

// The text must be a message that LerMensagem accepts, because its result is dereferenced without
// a test.
QJsonObject Msg(const char *json) { return *LerMensagem(QString::fromUtf8(json)); }

// Gives each test a fresh database with two companies, one product with one variant and one
// finished sale. The form talks to its surroundings through static hooks, so the tests replace
// those hooks, feed messages to TratarMensagem by hand and read the scripts the form would run in
// ScriptsExecutados.
class PainelCurva : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("curva_painel")));
        // The fixed day decides every preset below: with 16 December 2026 "mes" starts on 1
        // December and "trim" on 1 October. With the real date the expected periods would move.
        TfrmPainelWeb::Hoje = [] { return QDate(2026, 12, 16); };
        TfrmPainelWeb::MotivoIndisponivel = [] { return QString(); };
        TDialogo::ResponderEmOrdem({});
        // The dialog requests are kept statically, so they are emptied here and the tests can
        // count Pedidos() from zero.
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        // Company 1 is the one the user works in, which the form falls back to when a message
        // names a company that does not exist.
        dados->idEmpresa = 1;
        inserir(dados->Conexao, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "LOJA UM LTDA"}, {"FANTASIA", "LOJA UM"}});
        inserir(dados->Conexao, QStringLiteral("EMPRESA"), {{"CODIGO", 2}, {"RAZAO", "LOJA DOIS"}});
        // No stock against 3 pieces sold leaves a gap to the coverage target, which gives the
        // purchase preview a row. The supplier is 0 and the cost 10, so the row has no supplier
        // but does have a cost.
        inserir(dados->Conexao, QStringLiteral("PRODUTO"), {{"CODIGO", 1}, {"DESCRICAO", "CAMISA"}, {"EMPRESA", 1}, {"GRADE", "S"},
                                                             {"QTD_ATUAL", D("0")}, {"PR_CUSTO", D("10")}, {"ULTFORN", 0}});
        // The quotes in the colour are there to show that texts are escaped when they go into a
        // script.
        inserir(dados->Conexao, QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 11}, {"FK_PRODUTO", 1}, {"TAMANHO", "P"}, {"COR", "AZUL \"X\""},
                                                                   {"QTD", D("2")}});
        inserir(dados->Conexao, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA_SAIDA", QDate(2026, 12, 2)}});
        inserir(dados->Conexao, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 1}, {"ID_PRODUTO", 1}, {"QTD", D("3")},
                                                                    {"TOTAL", D("90")}, {"SITUACAO", "F"}, {"FK_GRADE", 11}});
        dados->Conexao.commit();
    }
    void TearDown() override
    {
        // The hooks are static and their lambdas capture locals of the test by reference. They
        // have to be dropped here, or a later form would call into variables that no longer exist.
        TfrmRelCurvaABC::AposCalcular = nullptr;
        TfrmRelCurvaABC::OnAbrirCadastro = nullptr;
        TfrmRelCurvaABC::OnAbrirRazao = nullptr;
        TfrmRelCurvaABC::OnAbrirPrevia = [](TRelatorioHtml &r) { r.Abrir(); };
        TAutorizacaoSupervisor::Instalar(nullptr);
        TfrmPainelWeb::Hoje = [] { return QDate::currentDate(); };
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    // Declared before dados, so that the connection held by dados is destroyed before the database
    // it is open on.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("curva_painel"));
    std::unique_ptr<TDados> dados;
};

TEST(CurvaPainelLeitura, IntegersAndDatesOfAMessage)
{
    const QJsonObject m = Msg("{\"a\":7,\"b\":\"12\",\"c\":\"x\",\"d\":2.5,\"e\":null,\"f\":\" -3 \",\"g\":true,"
                              "\"i1\":\"2026-02-28\",\"i2\":\"2026-02-30\",\"i3\":\"2026-2-28\",\"i4\":\"2026-02-28T10:00\",\"i5\":20260228}");
    // The -9 is the default handed to LerInteiro, so it marks the values that were refused: text
    // that is no number, a fraction, null, a boolean and an absent member. A number written as
    // text is read, even with spaces around it.
    struct {
        const char *membro;
        int esperado;
    } inteiros[] = {{"a", 7}, {"b", 12}, {"c", -9}, {"d", -9}, {"e", -9}, {"f", -3}, {"g", -9}, {"ausente", -9}};
    for (const auto &x : inteiros)
        EXPECT_EQ(TfrmRelCurvaABC::LerInteiro(m, QString::fromLatin1(x.membro), -9), x.esperado) << x.membro;
    EXPECT_EQ(TfrmRelCurvaABC::LerData(m, QStringLiteral("i1")), QDate(2026, 2, 28));
    // A time after the day is tolerated and dropped. A day that does not exist, a month of one
    // digit and a bare number give an invalid date instead of a guess.
    EXPECT_EQ(TfrmRelCurvaABC::LerData(m, QStringLiteral("i4")), QDate(2026, 2, 28));
    for (const char *n : {"i2", "i3", "i5", "ausente"})
        EXPECT_FALSE(TfrmRelCurvaABC::LerData(m, QString::fromLatin1(n)).isValid()) << n;
}

TEST_F(PainelCurva, FilterMessages)
{
    TfrmRelCurvaABC f(*dados);
    f.FormShow();
    ASSERT_TRUE(f.FTimerDados);
    EXPECT_EQ(f.FPreset, QStringLiteral("mes"));
    EXPECT_EQ(f.FEmpresa, 1);
    // Set by hand in place of the page having loaded; the form is never shown a real page in this
    // test.
    f.FPronta = true;
    int calculos = 0;
    // The curve is not owned here. The pointer is read right after a computation and before the
    // next one, while the curve it points to is still the form's.
    TCurvaABC *ultima = nullptr;
    TfrmRelCurvaABC::AposCalcular = [&](TCurvaABC &k) {
        ++calculos;
        ultima = &k;
    };
    // "livre" with one date: ignored, the first load still pending.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"filtro\",\"base\":\"mrg\",\"preset\":\"livre\",\"ini\":\"2026-03-01\",\"fim\":\"\"}"));
    EXPECT_EQ(calculos, 0);
    EXPECT_FALSE(f.FCarregou);
    // The message also asked for the margin base. That it was not applied shows the whole message
    // is dropped, not just its incomplete period.
    EXPECT_EQ(f.FBase, TBaseABC::baFaturamento);
    // Actions the panel does not offer change nothing.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"sair\"}"));
    f.TratarMensagem(QStringLiteral("{\"acao\":\"atualizar\"}"));
    f.TratarMensagem(QStringLiteral("nada disto"));
    EXPECT_EQ(calculos, 0);
    // A filter before the first load replaces it: the timer never computes again.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"filtro\",\"base\":\"qtd\",\"emp\":99,\"grupo\":3,\"marca\":0,\"forn\":0,\"alvo\":0,"
                                    "\"estoque\":1,\"preset\":\"trim\"}"));
    EXPECT_EQ(calculos, 1);
    EXPECT_TRUE(f.FCarregou);
    EXPECT_FALSE(f.FTimerDados->isActive());
    // Called as the timer would call it. FCarregou is already set, so the count must stay at 1.
    f.CarregarDados();
    EXPECT_EQ(calculos, 1);
    EXPECT_EQ(f.FBase, TBaseABC::baQuantidade);
    EXPECT_EQ(f.FEmpresa, 1); // 99 is no company: the one the user works in
    // The group is kept as sent, although the fixture creates no group 3; the company is the
    // member that is looked up.
    EXPECT_EQ(f.FGrupo, 3);
    EXPECT_TRUE(f.FSoEstoque);
    EXPECT_EQ(f.FIni, QDate(2026, 10, 1));
    ASSERT_TRUE(f.FCurva);
    EXPECT_EQ(f.FCurva->DiasAlvo(), 30); // "alvo" 0 keeps the default
    ASSERT_FALSE(f.ScriptsExecutados.isEmpty());
    // The name sent to the page is the FANTASIA of company 1, "LOJA UM", and not its RAZAO, "LOJA
    // UM LTDA".
    EXPECT_TRUE(f.ScriptsExecutados.last().startsWith(QStringLiteral("aplicarDados({empresa:\"LOJA UM\",emp:1,ini:\"2026-10-01\"")));
    EXPECT_TRUE(f.ScriptsExecutados.last().contains(QStringLiteral("base:\"qtd\",alvo:30,")));
    // No preset: the period stays; company 0 is every company, 2 an existing one; "estoque" 2 is all.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"filtro\",\"base\":\"fat\",\"emp\":0,\"alvo\":60,\"estoque\":2}"));
    EXPECT_EQ(calculos, 2);
    EXPECT_EQ(f.FIni, QDate(2026, 10, 1));
    EXPECT_EQ(f.FEmpresa, 0);
    EXPECT_FALSE(f.FSoEstoque);
    EXPECT_EQ(ultima->DiasAlvo(), 60);
    EXPECT_EQ(ultima->Razao(), QStringLiteral("Todas as empresas"));
    // The free period comes reversed, 31 March to 1 March, and its ends are swapped, so FIni is
    // always the earlier day here.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"filtro\",\"emp\":2,\"preset\":\"livre\",\"ini\":\"2026-03-31\",\"fim\":\"2026-03-01\"}"));
    EXPECT_EQ(f.FEmpresa, 2);
    EXPECT_EQ(f.FIni, QDate(2026, 3, 1));
    EXPECT_EQ(f.FFim, QDate(2026, 3, 31));
    // A negative company is handled like an unknown one and gives company 1, and an unknown preset
    // gives "mes", which starts on 1 December.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"filtro\",\"emp\":-4,\"preset\":\"quinzena\"}"));
    EXPECT_EQ(f.FEmpresa, 1);
    EXPECT_EQ(f.FPreset, QStringLiteral("mes"));
    EXPECT_EQ(f.FIni, QDate(2026, 12, 1));
}

TEST_F(PainelCurva, AFailedComputationIsAPageAlert)
{
    TfrmRelCurvaABC f(*dados);
    f.FormShow();
    f.FPronta = true;
    // The hook runs within the form's own error handling, so throwing from it takes the place of a
    // database failure during the computation.
    TfrmRelCurvaABC::AposCalcular = [&](TCurvaABC &) { throw std::runtime_error("lock conflict"); };
    f.CarregarDados();
    ASSERT_FALSE(f.ScriptsExecutados.isEmpty());
    EXPECT_EQ(f.ScriptsExecutados.last(), QStringLiteral("alert(\"N\\u00E3o foi poss\\u00EDvel montar a curva: lock conflict\")"));
    // The curve that failed is not kept, so later messages see the same state as before the first
    // load.
    EXPECT_FALSE(f.FCurva);
    f.TratarMensagem(QStringLiteral("{\"acao\":\"filtro\",\"preset\":\"ano\"}"));
    const int k = f.ScriptsExecutados.size();
    // The wait must be hidden before the alert is raised: alert() blocks the page, which would
    // otherwise stay covered behind it.
    EXPECT_EQ(f.ScriptsExecutados.at(k - 2), QStringLiteral("esconderCarregando()"));
    EXPECT_TRUE(f.ScriptsExecutados.at(k - 1).startsWith(QStringLiteral("alert(\"N\\u00E3o foi poss\\u00EDvel recalcular a curva: ")));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}

TEST_F(PainelCurva, VariantsAreAnsweredOnlyOnceComputedAndLoaded)
{
    TfrmRelCurvaABC f(*dados);
    f.FormShow();
    f.FPronta = true;
    f.TratarMensagem(QStringLiteral("{\"acao\":\"grade\",\"id\":1}"));
    EXPECT_TRUE(f.ScriptsExecutados.isEmpty()); // before the first computation
    f.CarregarDados();
    f.FPronta = false;
    const int antes = f.ScriptsExecutados.size();
    f.TratarMensagem(QStringLiteral("{\"acao\":\"grade\",\"id\":1}"));
    EXPECT_EQ(f.ScriptsExecutados.size(), antes); // the page is not loaded
    f.FPronta = true;
    f.TratarMensagem(QStringLiteral("{\"acao\":\"grade\",\"id\":0}"));
    EXPECT_EQ(f.ScriptsExecutados.size(), antes);
    f.TratarMensagem(QStringLiteral("{\"acao\":\"grade\",\"id\":1}"));
    ASSERT_EQ(f.ScriptsExecutados.size(), antes + 1);
    // The figures come from the fixture: s is the balance 2 of the variant, vd the 3 pieces sold
    // and v their total of 90. The barcode is empty because none was inserted.
    EXPECT_EQ(f.ScriptsExecutados.last(), QStringLiteral("receberGrade(1,[{t:\"P\",c:\"AZUL \\\"X\\\"\",b:\"\",s:2,vd:3,v:90}])"));
}

TEST_F(PainelCurva, DeferredActionsTheirGuardAndTheSupervisor)
{
    QStringList abertos;
    TfrmRelCurvaABC::OnAbrirCadastro = [&](TDados &, int p, QWidget *) { abertos << QStringLiteral("cadastro %1").arg(p); };
    TfrmRelCurvaABC::OnAbrirRazao = [&](TDados &, int p, QWidget *) { abertos << QStringLiteral("razao %1").arg(p); };
    QStringList motivos;
    bool libera = false;
    TAutorizacaoSupervisor::Instalar([&](const QString &m) {
        motivos << m;
        return libera;
    });
    // Created on the heap because the last step deletes the form while an action is still queued.
    auto *f = new TfrmRelCurvaABC(*dados);
    f->FormShow();
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":5,\"modo\":\"kardex\"}"));
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":6,\"modo\":\"outro\"}"));
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":7,\"modo\":\"cadastro\"}"));
    EXPECT_TRUE(abertos.isEmpty()); // nothing inside the message event
    QCoreApplication::processEvents();
    // An unknown "modo" opens the same thing as "kardex". Product 7 is missing because the
    // supervisor's answer was still false.
    EXPECT_EQ(abertos, (QStringList{QStringLiteral("razao 5"), QStringLiteral("razao 6")}));
    // One request for three messages: opening the movement asks for no authorisation, opening the
    // register does.
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Abrir o cadastro do produto pelo relatório.")});
    EXPECT_FALSE(dados->vAutorizar);
    libera = true;
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":7,\"modo\":\"cadastro\"}"));
    QCoreApplication::processEvents();
    EXPECT_EQ(abertos.last(), QStringLiteral("cadastro 7"));
    // A supervisor is not asked.
    dados->eSupervisor = true;
    motivos.clear();
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":8,\"modo\":\"cadastro\"}"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(motivos.isEmpty());
    EXPECT_EQ(abertos.last(), QStringLiteral("cadastro 8"));
    // A failing opener is a warning.
    TfrmRelCurvaABC::OnAbrirRazao = [](TDados &, int, QWidget *) { throw std::runtime_error("sem acesso"); };
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":9,\"modo\":\"kardex\"}"));
    QCoreApplication::processEvents();
    // The single request also shows that the refusal above raised no dialog, and that the
    // exception stopped in the form instead of leaving through the event loop.
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Não foi possível abrir a movimentação deste produto.\n\nsem acesso"));
    // Queued, then the form is gone: nothing runs.
    const int n = abertos.size();
    // The user is a supervisor by now and the register's hook still records, so nothing but the
    // deletion can keep "cadastro 10" out of the list.
    f->TratarMensagem(QStringLiteral("{\"acao\":\"produto\",\"id\":10,\"modo\":\"cadastro\"}"));
    delete f;
    QCoreApplication::processEvents();
    EXPECT_EQ(abertos.size(), n);
}

TEST_F(PainelCurva, PurchasePreview)
{
    QString html;
    QString titulo;
    int vezes = 0;
    // The report is rendered inside the hook because the reference is not kept after it. Its clock
    // is fixed so that the HTML does not depend on the time of the run.
    TfrmRelCurvaABC::OnAbrirPrevia = [&](TRelatorioHtml &r) {
        ++vezes;
        titulo = r.Titulo();
        r.Agora = QDateTime(QDate(2026, 12, 16), QTime(10, 0));
        html = r.MontaHtml();
    };
    TfrmRelCurvaABC f(*dados);
    f.FormShow();
    f.TratarMensagem(QStringLiteral("{\"acao\":\"previa\",\"forn\":-1}"));
    QCoreApplication::processEvents();
    EXPECT_EQ(vezes, 0); // no curve yet
    f.CarregarDados();
    // The only product is the supplier 0's: supplier 3 has nothing to buy.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"previa\",\"forn\":3}"));
    QCoreApplication::processEvents();
    EXPECT_EQ(vezes, 0);
    // One dialog in all, so the request made before there was a curve was dropped silently.
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Não há item de Curva A ou B abaixo do alvo de cobertura para este fornecedor."));
    // Without "forn" the preview covers every supplier. CAMISA is the only ranked product, hence
    // class A, and 3 sold in 16 days with no stock is below 30 days of coverage.
    f.TratarMensagem(QStringLiteral("{\"acao\":\"previa\"}"));
    QCoreApplication::processEvents();
    ASSERT_EQ(vezes, 1);
    EXPECT_EQ(titulo, QStringLiteral("Sugestão de compra (Curva ABC)"));
    // The month preset ends on the fixed today, the 16th, and not on the last day of the month.
    EXPECT_TRUE(html.contains(QStringLiteral("Todos os fornecedores  |  base: 01/12/2026 a 16/12/2026")));
    EXPECT_TRUE(html.contains(QStringLiteral("Reposição para 30 dias de cobertura, no ritmo de venda do período.")));
    EXPECT_TRUE(html.contains(QStringLiteral("Comprador")));
    EXPECT_TRUE(html.contains(QStringLiteral("CAMISA")));
    EXPECT_FALSE(html.contains(QStringLiteral("SEM custo")));
}

TEST_F(PainelCurva, FailurePanelTextAndClosingFreesTheForm)
{
    // A QPointer turns null when its object is destroyed, which is what the last check reads.
    QPointer<TfrmRelCurvaABC> f = new TfrmRelCurvaABC(*dados);
    f->FormShow();
    f->NavegacaoConcluida(false, -3);
    auto *rotulo = f->findChild<QLabel *>(QStringLiteral("lblFalha"));
    ASSERT_TRUE(rotulo);
    EXPECT_TRUE(rotulo->text().startsWith(QStringLiteral("O painel da Curva ABC é uma página interna e precisa do navegador embutido")));
    EXPECT_TRUE(rotulo->text().contains(QStringLiteral("Motivo: A página do painel não carregou (erro -3).")));
    f->show();
    f->close();
    // A deletion asked for with deleteLater is not carried out by an ordinary processEvents at
    // this level, so the deferred deletes are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f);
}

} // namespace

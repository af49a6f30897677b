// The sale screen's life without a window: pages by mode, cash state, pre-sale mode, the
// updater's calls, the training link, the background picture and the closing question.
#include "tests/checkout/Apoio.h"

#include "checkout/TelaVuk.h"
#include "core/data/Dados.h"

#include <QStringList>

using namespace vuk_teste;
using namespace vuk;

// Each row checks one call of PaginasDoModo as a whole, and the mode BotoesDoModo receives alone
// decides the button sets below.
TEST(TelaVukModo, PagesAndTabsFollowTheModeAndTheTerminalFlags)
{
    // The flags stand in the order in which PaginasDoModo takes them, because the rows are filled
    // by position.
    struct Caso {
        const char *modo;
        bool vuk, restaurante, delivery;
        TPaginasVuk esperado;
    };
    // The three booleans after the page follow the same vuk, restaurante, delivery order as the
    // inputs. VUK mode turns all three off even when the terminal allows each one. In the other
    // two modes the mode's own tab stays on although its flag is false, and the other tabs copy
    // their flags: RESTAURANTE with true, false, false gives true, true, false.
    const Caso casos[] = {
        {"VUK", true, true, true, {TPaginaVuk::Balcao, false, false, false}},
        {"RESTAURANTE", true, false, false, {TPaginaVuk::Mesas, true, true, false}},
        {"RESTAURANTE", false, false, true, {TPaginaVuk::Mesas, false, true, true}},
        {"DELIVERY", false, true, false, {TPaginaVuk::Delivery, false, true, true}},
        {"DELIVERY", true, false, false, {TPaginaVuk::Delivery, true, false, true}},
    };
    for (const Caso &c : casos)
        EXPECT_TRUE(PaginasDoModo(QString::fromLatin1(c.modo), c.vuk, c.restaurante, c.delivery) == c.esperado) << c.modo;

    const TBotoesModoVuk vuk = BotoesDoModo(QStringLiteral("VUK"));
    // The negative checks matter as much as the positive ones: a button left on from another mode
    // would offer an action that this mode does not have.
    EXPECT_TRUE(vuk.Importar && vuk.Avancada && vuk.RemoveProduto && !vuk.AbrirMesa && !vuk.ImprimeItem);
    const TBotoesModoVuk del = BotoesDoModo(QStringLiteral("DELIVERY"));
    EXPECT_TRUE(del.ImprimeItem && del.ImprimirPedidos && !del.AtualizaMesa && !del.Importar && !del.RemoveProduto);
    const TBotoesModoVuk res = BotoesDoModo(QStringLiteral("RESTAURANTE"));
    EXPECT_TRUE(res.TransferirMesa && res.AbrirMesa && res.AtualizaMesa && !res.Importar && !res.Avancada);
}

TEST(TelaVukCaixa, CashStates)
{
    // Today is passed in as a fixed date, so the result does not depend on the day the test runs.
    const QDate hoje(2026, 12, 17), ontem = hoje.addDays(-1);

    // The arguments are whether the terminal works with a cash session, whether one is open, its
    // opening date, today, and the company's lock on sessions from earlier days.
    const auto aberto = SituacaoDoCaixa(true, true, hoje, hoje, true);
    EXPECT_EQ(aberto.Status, QStringLiteral("CAIXA ABERTO"));
    EXPECT_EQ(aberto.BotaoCaixa, QStringLiteral("Fechar caixa"));
    // The tag goes with the button's caption: 2 where it closes the session, 1 where it opens one.
    EXPECT_EQ(aberto.TagCaixa, 2);
    EXPECT_TRUE(aberto.CamposVenda && aberto.AcoesCaixa && aberto.TimerOcioso);
    EXPECT_TRUE(aberto.Informacao.isEmpty());

    // A closed till has no opening date, so an invalid QDate goes in and must not be taken for an
    // earlier day.
    const auto fechado = SituacaoDoCaixa(true, false, QDate(), hoje, true);
    EXPECT_EQ(fechado.Status, QStringLiteral("CAIXA FECHADO"));
    EXPECT_EQ(fechado.BotaoCaixa, QStringLiteral("Abrir caixa"));
    EXPECT_EQ(fechado.TagCaixa, 1);
    EXPECT_FALSE(fechado.CamposVenda);
    EXPECT_FALSE(fechado.TimerOcioso);

    // An earlier day's session blocks the till only under the company's lock.
    const auto deOntem = SituacaoDoCaixa(true, true, ontem, hoje, true);
    EXPECT_EQ(deOntem.Estado, TEstadoCaixaVuk::Indisponivel);
    EXPECT_EQ(deOntem.Status, QStringLiteral("CAIXA INDISPONÍVEL"));
    // The blocked till still offers to close, with tag 2, since closing the old session is the one
    // way on. Sale fields and cash actions stay off until then.
    EXPECT_EQ(deOntem.BotaoCaixa, QStringLiteral("Fechar caixa"));
    EXPECT_EQ(deOntem.TagCaixa, 2);
    EXPECT_FALSE(deOntem.CamposVenda);
    EXPECT_FALSE(deOntem.AcoesCaixa);
    EXPECT_EQ(deOntem.Informacao, QStringLiteral("Caixa não é de hoje! Feche o caixa em Aberto e Abra um Novo! "));
    // The same date with the lock off gives a plain open till, so the date alone never blocks
    // here.
    EXPECT_EQ(SituacaoDoCaixa(true, true, ontem, hoje, false).Status, QStringLiteral("CAIXA ABERTO"));

    // Without a cash session the terminal takes orders: the sale fields work although nothing is
    // open, and neither the missing date nor the lock changes that.
    const auto pv = SituacaoDoCaixa(false, false, QDate(), hoje, true);
    EXPECT_EQ(pv.Titulo, QStringLiteral("PV - Pedido de Venda"));
    EXPECT_EQ(pv.Status, QStringLiteral("TOLVISA"));
    EXPECT_TRUE(pv.CamposVenda);
    EXPECT_FALSE(pv.BotaoCaixaAtivo);
    EXPECT_FALSE(pv.Espera);
}

TEST(TelaVukLayout, PillColoursAndTheTotalsCard)
{
    // The colour is looked up by the displayed text, so these strings must stay equal to the ones
    // SituacaoDoCaixa returns. The order text is the one it gives as Titulo; the other three are
    // Status texts.
    EXPECT_EQ(CorDoStatusCaixa(QStringLiteral("CAIXA ABERTO")), QStringLiteral("#198754"));
    EXPECT_EQ(CorDoStatusCaixa(QStringLiteral("CAIXA INDISPONÍVEL")), QStringLiteral("#B98900"));
    EXPECT_EQ(CorDoStatusCaixa(QStringLiteral("PV - Pedido de Venda")), QStringLiteral("#0D6EFD"));
    EXPECT_EQ(CorDoStatusCaixa(QStringLiteral("CAIXA FECHADO")), QStringLiteral("#DC3545"));

    // The first argument says whether a sale is open, and the other two each add an adjustment
    // row. With none there is no subtotal, and a separator at 0 goes with that plain layout.
    const auto simples = LayoutCartaoTotais(true, false, false);
    EXPECT_EQ(simples.Altura, 116);
    EXPECT_FALSE(simples.Subtotal);
    EXPECT_EQ(simples.Separador, 0);
    EXPECT_EQ(simples.TopoTotal, 30);
    const auto ambos = LayoutCartaoTotais(true, true, true);
    // The first adjustment takes the card from 116 to 172, and the second adds 26 more, giving
    // 198.
    EXPECT_EQ(ambos.Altura, 198);
    EXPECT_EQ(ambos.TopoAcrescimo, 60);
    EXPECT_EQ(ambos.Separador, 90);
    EXPECT_EQ(LayoutCartaoTotais(true, true, false).Altura, 172);
    // Without a sale both adjustment flags are ignored and the card falls back to its plain
    // height.
    EXPECT_EQ(LayoutCartaoTotais(false, true, true).Altura, 116) << "no sale open";
    // Zero items give an empty text and not "0 ITENS"; the singular is used for exactly 1.
    EXPECT_EQ(TextoItens(0), QString());
    EXPECT_EQ(TextoItens(1), QStringLiteral("1 ITEM"));
    EXPECT_EQ(TextoItens(12), QStringLiteral("12 ITENS"));
}

// The status texts: only the seller shows, as "Vendedor " and the name after the first ":";
// the header's subtitle leaves out a blank operator or account.
TEST(TelaVukLayout, StatusTextsAndTheSubtitle)
{
    TStatusTextosVuk st;
    // The result tells whether the visible line is affected. Slot 0 is stored but not shown, so
    // the call returns false although the text is kept.
    EXPECT_FALSE(st.Definir(0, QStringLiteral("Conta: CAIXA 1")));
    EXPECT_FALSE(st.Definir(4, QStringLiteral("x"))) << "out of range: ignored";
    EXPECT_FALSE(st.Definir(-1, QStringLiteral("x")));
    // The two rejected indexes, 4 and -1, must leave the stored slots as they were.
    EXPECT_EQ(st.Texto[0], QStringLiteral("Conta: CAIXA 1"));
    // The cut is at the first colon and the rest is trimmed, so "MARIA: FILHA" keeps its own
    // colon. A text without a colon is taken whole as the name, and an empty name gives an empty
    // line, not a bare "Vendedor".
    const struct {
        const char *texto, *linha;
    } vendedores[] = {
        {"Vendedor: JOAO", "Vendedor JOAO"}, {"  Vendedor:   MARIA: FILHA ", "Vendedor MARIA: FILHA"}, {"PEDRO", "Vendedor PEDRO"},
        {"Vendedor: ", ""}, {"", ""},
    };
    // The same object serves all rows, so the last ones also show that a blank seller clears the
    // name set before.
    for (const auto &k : vendedores) {
        EXPECT_TRUE(st.Definir(2, QString::fromUtf8(k.texto)));
        EXPECT_EQ(st.LinhaVendedor(), QString::fromUtf8(k.linha)) << k.texto;
    }
    EXPECT_EQ(SubtituloCaixa(QStringLiteral("CAIXA01"), QStringLiteral("ANA"), QStringLiteral("CAIXA 1")),
              QString::fromUtf8("Terminal CAIXA01  ·  Operador ANA  ·  Conta CAIXA 1"));
    // A single space counts as blank, and the part goes together with its separator, so no double
    // dot is left in the middle.
    EXPECT_EQ(SubtituloCaixa(QStringLiteral("CAIXA01"), QStringLiteral(" "), QStringLiteral("CAIXA 1")),
              QString::fromUtf8("Terminal CAIXA01  ·  Conta CAIXA 1"));
    EXPECT_EQ(SubtituloCaixa(QStringLiteral("CAIXA01"), QStringLiteral("ANA"), QString()), QString::fromUtf8("Terminal CAIXA01  ·  Operador ANA"));
}

namespace {
// Records the calls in order in one list, which lets the tests compare sequence and absence at
// once. The two flags choose the answer about a ready package and whether applying it fails.
struct AtualizadorGravado : IAtualizadorVuk {
    QStringList chamadas;
    bool pronto = false, falhar = false;
    void LimparRestos() override { chamadas << QStringLiteral("limpar"); }
    void RegistrarVersaoDoTerminal() override { chamadas << QStringLiteral("registrar"); }
    void VerificarEBaixar() override { chamadas << QStringLiteral("verificar"); }
    bool TemPacotePronto() override { chamadas << QStringLiteral("pronto"); return pronto; }
    void Aplicar() override
    {
        // The name goes in before the throw, so a failed attempt still shows that Aplicar was
        // reached.
        chamadas << QStringLiteral("aplicar");
        if (falhar)
            throw std::runtime_error("pacote corrompido");
    }
};
} // namespace

TEST(TelaVukAtualizador, CallOrder)
{
    AtualizadorGravado a;
    // The second argument means running inside the back office, the third means offline. Leftovers
    // are cleared before the version is registered, and the check comes last.
    IniciarAtualizador(a, false, false);
    EXPECT_EQ(a.chamadas, (QStringList{"limpar", "registrar", "verificar"}));
    a.chamadas.clear();
    IniciarAtualizador(a, false, true);
    EXPECT_EQ(a.chamadas, (QStringList{"limpar", "registrar"})) << "offline: no check";
    a.chamadas.clear();
    // The list was cleared just before, so one check after both calls covers start and close
    // together.
    IniciarAtualizador(a, true, false);
    AplicarAtualizacaoAoFechar(a, true);
    EXPECT_TRUE(a.chamadas.isEmpty()) << "inside the back office the updater is left alone";

    // With no package ready, closing asks once and must stop there without applying.
    AplicarAtualizacaoAoFechar(a, false);
    EXPECT_EQ(a.chamadas, (QStringList{"pronto"}));
    a.chamadas.clear();
    // A broken package throws from Aplicar, and the error must be held back so that the program
    // can still close.
    a.pronto = a.falhar = true;
    EXPECT_NO_THROW(AplicarAtualizacaoAoFechar(a, false));
    EXPECT_EQ(a.chamadas, (QStringList{"pronto", "aplicar"}));

    IAtualizadorVuk nada; // the default does nothing
    EXPECT_NO_THROW(IniciarAtualizador(nada, false, false));
    EXPECT_NO_THROW(AplicarAtualizacaoAoFechar(nada, false));
}

TEST(TelaVukLink, OnlyHttpAndHttpsAreOpened)
{
    // The spaces around the second link are tolerated. The last row has an accepted scheme but no
    // host, so checking the scheme alone would not be enough to refuse it.
    const struct {
        const char *link;
        bool abre;
    } casos[] = {
        {"https://treinamento.exemplo.com.br/caixa", true},
        {" http://exemplo.com/video?x=1 ", true},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https://", false},
    };
    for (const auto &c : casos) {
        QUrl aberto;
        // The opener is passed in and only records the address, so no browser starts during the
        // test.
        const bool r = AbrirLinkTreinamento(QString::fromLatin1(c.link), [&](const QUrl &u) { aberto = u; return true; });
        EXPECT_EQ(r, c.abre) << c.link;
        // A refused link must never reach the opener: the URL is new in each round and stays empty
        // unless the lambda ran.
        EXPECT_EQ(aberto.isEmpty(), !c.abre) << c.link;
    }
}

namespace {
// The database, the user data and the recorded dialogs used below come from BaseVuk.
class TelaVukBanco : public BaseVuk {};
} // namespace

TEST_F(TelaVukBanco, BackgroundNeedsTheRightOrASupervisor)
{
    sql(QStringLiteral("UPDATE CONFIG SET TELA_FUNDO = 'antigo.png'"));
    dados->eSupervisor = false;
    int pedidos = 0;
    // Neither the user nor the right allows the change, so the callback is asked, exactly once.
    // Its refusal must leave the stored picture untouched.
    EXPECT_FALSE(TrocarImagemFundo(*dados, QStringLiteral("novo.png"), false, [&](const QString &) { ++pedidos; return false; }));
    EXPECT_EQ(pedidos, 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT TELA_FUNDO FROM CONFIG")).toString().trimmed(), QStringLiteral("antigo.png"));
    // An empty callback means there is nobody to ask. It has to count as a refusal, since calling
    // an empty std::function throws.
    EXPECT_FALSE(TrocarImagemFundo(*dados, QStringLiteral("novo.png"), false, {}));

    EXPECT_TRUE(TrocarImagemFundo(*dados, QStringLiteral("novo.png"), false, [](const QString &) { return true; }));
    EXPECT_EQ(valor(QStringLiteral("SELECT TELA_FUNDO FROM CONFIG")).toString().trimmed(), QStringLiteral("novo.png"));
    // With the right already held no approval is needed, so the same empty callback no longer
    // stands in the way.
    EXPECT_TRUE(TrocarImagemFundo(*dados, QStringLiteral("outro.png"), true, {}));
    EXPECT_EQ(valor(QStringLiteral("SELECT TELA_FUNDO FROM CONFIG")).toString().trimmed(), QStringLiteral("outro.png"));
}

TEST_F(TelaVukBanco, OpenSessionAndTheClosingQuestion)
{
    TSessaoCaixa s;
    // Closing all of user 1's accounts first makes sure that the query has nothing to find.
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F' WHERE ID_USUARIO = 1"));
    EXPECT_FALSE(ConsultarCaixaAberto(*dados, s));
    // The session is dated yesterday on purpose: the query reports an open session of any such
    // age, and judging the date is left to SituacaoDoCaixa.
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A', LOTE = 9, ID_USUARIO = 1, DATA_ABERTURA = :D WHERE CODIGO = 1"),
        {{QStringLiteral("D"), QDate::currentDate().addDays(-1)}});
    ASSERT_TRUE(ConsultarCaixaAberto(*dados, s));
    EXPECT_EQ(s.Codigo, 1);
    EXPECT_EQ(s.Lote, 9);
    EXPECT_EQ(s.Abertura, QDate::currentDate().addDays(-1));

    // The recorded dialogs answer with this value, so the question is settled without a window.
    // The text checked next is the title and the message joined by "|".
    dialogos->confirmar = false;
    EXPECT_FALSE(ConfirmarSaida());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Sair do VUK|O caixa será fechado nesta estação. Confira se não há venda em andamento na tela."));
    dialogos->confirmar = true;
    EXPECT_TRUE(ConfirmarSaida());
}

// The service-order list without its screen: the statement per search column and tab, the
// counters and the summary, the cancel and budget rejection, and the printout's page.
#include "Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "services/orders/OSAcoesLista.h"
#include "services/orders/OSImpressao.h"
#include "services/orders/OSLista.h"

#include <QDir>
#include <QFile>
#include <algorithm>

using namespace apoio_os;
using os::TAcoesListaOS;
using os::TFiltroListaOS;
using os::TImpressaoOS;

namespace {

// Checks what the order list decides, against a real database but with no window. Search tests
// build a filter with filtro, and codigos runs the statement that MontarSentencaListaOS makes from
// it. Action tests call TAcoesListaOS, then read the recorded dialogs through textos and the
// stored state through SQL or TOSController. SetUp installs a dialog responder and a supervisor
// authoriser that approves everything; a test needing other answers installs its own afterwards.
// Impressao reuses the same fixture to inspect the HTML of the printout.
class Lista : public FixtureOS {
protected:
    void SetUp() override
    {
        FixtureOS::SetUp();
        // Questions: "Sim"; text prompts: cancelled; messages: OK. Everything is recorded.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            // Tested before Tipo, so a text prompt is cancelled whatever type of dialog it is.
            if (p.Especie == TPedidoDialogo::peTexto)
                return TRespostaDialogo::Botao(0);
            return TRespostaDialogo::Botao(p.Tipo == tdPergunta ? 1 : 0);
        });
        TAutorizacaoSupervisor::Instalar([](const QString &) { return true; });
    }
    void TearDown() override
    {
        // Some tests install lambdas that refer to their own local variables. Removing the
        // authoriser here keeps such a lambda from being called after those variables are gone.
        TAutorizacaoSupervisor::Instalar(nullptr);
        FixtureOS::TearDown();
    }
    // Writes the order row directly, so a test can store letters such as an empty one or "X"
    // without passing through the screens' rules. Defaults are company 1, type 1, client 50 and
    // today's date.
    void os(int codigo, const char *nome, const char *situacao, const char *total, QVariantHash mais = {})
    {
        QVariantHash v{{"CODIGO", codigo}, {"SITUACAO", situacao}, {"FK_OS_TIPO", 1}, {"FK_EMPRESA", 1}, {"FK_CLIENTE", 50},
                       {"NOME", nome}, {"TOTAL_GERAL", QVariant::fromValue(D(total))}, {"DATA_EMISSAO", QDate::currentDate()}};
        // insert replaces the value of an existing key, so mais can override a default as well as
        // add fields; order 13 moves to company 2 this way.
        for (auto i = mais.begin(); i != mais.end(); ++i)
            v.insert(i.key(), i.value());
        teste::InserirMinimo(c(), QStringLiteral("OS_MASTER"), v, QStringLiteral("X"));
        c().commit();
    }
    // The period runs from three days ago to today, for company 1. Orders outside it must stay out
    // of each result.
    TFiltroListaOS filtro(int coluna, const QString &texto = QString(), int aba = 0, bool porParte = false)
    {
        TFiltroListaOS f;
        f.Empresa = 1;
        f.De = QDate::currentDate().addDays(-3);
        f.Ate = QDate::currentDate();
        f.Coluna = coluna;
        f.Texto = texto;
        f.Aba = aba;
        f.PorParte = porParte;
        return f;
    }
    // Runs the statement with its bound parameters and collects the first column, the order code.
    // The codes are sorted here because these tests compare which orders are found, not their
    // sequence.
    std::vector<int> codigos(const TFiltroListaOS &f)
    {
        const auto s = os::MontarSentencaListaOS(f);
        db::Query q(c());
        q.exec(s.Sql(), s.Parametros);
        std::vector<int> r;
        while (q.next())
            r.push_back(int(q.field(0).asInt()));
        std::sort(r.begin(), r.end());
        return r;
    }
    // Each recorded dialog becomes "title|text", so one comparison covers both.
    QStringList textos()
    {
        QStringList r;
        for (const TPedidoDialogo &p : TDialogo::Pedidos())
            r << p.Titulo + QStringLiteral("|") + p.Texto;
        return r;
    }
};

TEST_F(Lista, SentencaPorColunaEAbaComValoresLigados)
{
    const QDate hoje = QDate::currentDate();
    os(10, "ANA SILVA", "A", "150.50", {{"DESCRICAO", "NOTEBOOK"}, {"NUMERO_SERIE", "SN123"}, {"DATA_INICIO", hoje}});
    os(11, "SILVA JOSE", "F", "99.99", {{"DESCRICAO", "IMPRESSORA"}, {"NUMERO_SERIE", "XSN9"}, {"DATA_TERMINO", hoje}});
    // An empty letter, and a start date 30 days back: the order is in the issue period but outside
    // it for the start-date search.
    os(12, "D'AVILA", "", "1234.50", {{"DATA_INICIO", hoje.addDays(-30)}});
    // This order and the next match the searched name but fail on company or issue date, so they
    // appear in no expected list.
    os(13, "SILVA OUTRA EMPRESA", "A", "500", {{"FK_EMPRESA", 2}});
    os(14, "SILVA ANTIGO", "A", "500", {{"DATA_EMISSAO", hoje.addYears(-1)}});
    const std::vector<int> todas{10, 11, 12};
    struct Caso {
        // Column 0 wants the exact code: "123", "12a" and a number too large for a 32-bit int find
        // nothing. Column 1 ignores the text and lists all three. Columns 3 and 4 apply the period
        // to the start and end dates, so they find only 10 and only 11.
        int coluna;
        // Column 7 treats "150,5" as a minimum total: 150.50 and 1234.50 pass, 99.99 does not.
        // "1.234,5" still lists all three, so with the thousands point the text sets no limit. A
        // quote in the text is data: D'AV finds D'AVILA, and the line with OR finds no name.
        const char *texto;
        // False matches from the start of the field, true matches anywhere in it. SILVA finds only
        // SILVA JOSE in the first mode and also ANA SILVA in the second; likewise SN does not find
        // XSN9.
        bool porParte;
        // Must be written in ascending order, as codigos returns it.
        std::vector<int> esperado;
    } casos[] = {
        {0, "123", false, {}},         {0, "12a", false, {}},          {0, "10", false, {10}},
        {0, "99999999999", false, {}}, {1, "A", false, todas},         {2, "SN", false, {10}},
        {3, "", false, {10}},          {4, "", false, {11}},           {5, "SILVA", false, {11}},
        {5, "SILVA", true, {10, 11}},  {6, "NOTE", false, {10}},       {6, "PRESS", true, {11}},
        {7, "150,5", false, {10, 12}}, {7, "1.234,5", false, todas},   {5, "D'AV", false, {12}},
        {5, "' OR 1=1 --", false, {}}, {2, "0123456789012345678901234567890123", false, {}},
    };
    for (const Caso &k : casos)
        EXPECT_EQ(codigos(filtro(k.coluna, QString::fromLatin1(k.texto), 0, k.porParte)), k.esperado) << k.coluna << " " << k.texto;
    // Tabs: the empty letter is listed under "Todas" only.
    const std::vector<int> porAba[] = {todas, {10}, {11}, {}, {}, {}};
    // Column 5 with no text adds no condition, so only the tab narrows the list.
    for (int aba = 0; aba < 6; ++aba)
        EXPECT_EQ(codigos(filtro(5, QString(), aba)), porAba[aba]) << aba;
}

TEST_F(Lista, ContadoresCartaoDoOrcamentoEResumo)
{
    os(10, "A", "", "10");
    os(11, "B", "A", "20");
    os(12, "C", "F", "30");
    os(13, "D", "X", "40");
    auto k = os::AtualizarContadores(1, QDate::currentDate(), QDate::currentDate());
    EXPECT_EQ(k.PorTag(1), 3); // "", "A" and an unknown letter
    EXPECT_EQ(k.PorTag(2), 1);
    EXPECT_EQ(k.PorTag(5), 0);
    // Type 1 does not start as a budget and no order has the letter O yet, so neither reason to
    // show the card applies.
    EXPECT_FALSE(k.MostrarOrcamento);
    // A default type that starts as budget shows the card; a budget in the period does too.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET INICIA_ORCAMENTO = 'S' WHERE CODIGO = 1"));
    c().commit();
    EXPECT_TRUE(os::AtualizarContadores(1, QDate::currentDate(), QDate::currentDate()).MostrarOrcamento);
    // Set back so that the card shown next can be due only to order 14.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET INICIA_ORCAMENTO = 'N' WHERE CODIGO = 1"));
    c().commit();
    os(14, "E", "O", "50");
    k = os::AtualizarContadores(1, QDate::currentDate(), QDate::currentDate());
    EXPECT_TRUE(k.MostrarOrcamento);
    EXPECT_EQ(k.PorTag(5), 1);

    EXPECT_EQ(os::TextoResumoOS(1), QStringLiteral("1 O.S no período"));
    EXPECT_EQ(os::TextoResumoOS(1234), QStringLiteral("1.234 O.S no período"));
    // The summary obeys the search: code 12 leaves one order and its 30, not the 150 that the five
    // orders add up to.
    const auto r = os::AtualizarResumo(filtro(0, QStringLiteral("12")));
    EXPECT_EQ(r.Texto, QStringLiteral("1 O.S no período"));
    EXPECT_EQ(r.Total, D("30"));
}

TEST_F(Lista, RotulosCoresPlaceholdersETeclas)
{
    // The letter decides label and colour: an empty one reads as open, an unknown one gets a
    // fallback colour, and lower case works like upper case.
    EXPECT_EQ(os::RotuloDaSituacao(QString()), QStringLiteral("EM ABERTO"));
    EXPECT_EQ(os::CorDaSituacao(QStringLiteral("z")), 0x0D6EFDu);
    EXPECT_EQ(os::RotuloDaSituacao(QStringLiteral("f")), QStringLiteral("CONCLUÍDA"));
    EXPECT_EQ(os::PlaceholderDaBuscaOS(1), QStringLiteral("Situação: use as abas ou os cartões"));
    EXPECT_EQ(os::PlaceholderDaBuscaOS(5), QStringLiteral("Localizar por Cliente..."));
    // The key filter depends on the column: a comma is refused for the code but accepted for the
    // total, where letters are refused.
    EXPECT_FALSE(os::TeclaAceitaNaBusca(0, QStringLiteral(",")));
    EXPECT_TRUE(os::TeclaAceitaNaBusca(7, QStringLiteral(",")));
    EXPECT_FALSE(os::TeclaAceitaNaBusca(7, QStringLiteral("a")));
    EXPECT_TRUE(os::TeclaAceitaNaBusca(4, QStringLiteral("a"))); // the period column takes no key filter
}

TEST_F(Lista, CancelarComComissaoPagaRecusaAntesDoDinheiro)
{
    ordem(10, "F", "100");
    QString msg;
    ASSERT_TRUE(TOSController::ReceberOS(10, D("40"), 1, QString(), 0, msg)) << msg.toStdString();
    // A commission of this order, settled in full: VLPAGO equals VALOR. The order number is in
    // both DOC and FK_FK_OS.
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 900}, {"DOC", "OSCOM10"}, {"FK_OS", 10}, {"VALOR", D("5")}, {"VLPAGO", D("5")}, {"FKFORNECE", 70}});
    c().commit();
    // Drops dialogs recorded so far, so that the positions checked below start with the
    // cancellation.
    TDialogo::LimparPedidos();
    EXPECT_EQ(TAcoesListaOS::Cancelar(10, QStringLiteral("F")), TAcoesListaOS::TResultadoCancelar::Nada);
    const QStringList t = textos();
    // An ASSERT, because the indexing below would run past the end of a shorter list. Two dialogs
    // mean the refusal follows the confirmation directly, with no question about reversing money
    // between them.
    ASSERT_EQ(t.size(), 2) << t.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(t[0], QStringLiteral("Confirmação|Tem certeza que CANCELAR OS?"));
    EXPECT_TRUE(t[1].startsWith(QStringLiteral("Atenção|Esta OS tem comissão de técnico já paga")));
    // The 40 received is still there: the refusal came without any reversal.
    EXPECT_EQ(TOSController::TotalRecebidoOS(10), D("40"));
}

TEST_F(Lista, TransicaoRecusadaNaoEstornaORecebido)
{
    ordem(10, "A", "100");
    QString msg;
    ASSERT_TRUE(TOSController::ReceberOS(10, D("40"), 1, QString(), 0, msg)) << msg.toStdString();
    // The type no longer lets an open order be cancelled.
    c().execute(QStringLiteral("DELETE FROM OS_STATUS_TRANSICAO WHERE FK_OS_TIPO = 1 AND FK_STATUS_PARA = "
                               "(SELECT FIRST 1 CODIGO FROM OS_STATUS WHERE FK_OS_TIPO = 1 AND SITUACAO_ESPELHO = 'C')"));
    // Committed so that the missing transition is settled data before the cancellation is tried.
    c().commit();
    TDialogo::LimparPedidos();
    EXPECT_EQ(TAcoesListaOS::Cancelar(10, QStringLiteral("A")), TAcoesListaOS::TResultadoCancelar::Nada);
    const QStringList t = textos();
    ASSERT_EQ(t.size(), 2) << t.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(t[1].contains(QStringLiteral("nao permitida para este Tipo de OS"))) << t[1].toStdString();
    // Money and letter are checked together, since a refused transition must not leave the order
    // open with its receipt already reversed.
    EXPECT_EQ(TOSController::TotalRecebidoOS(10), D("40"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 10")), QStringLiteral("A"));
}

TEST_F(Lista, CancelarComRecebidoEstornaECancela)
{
    ordem(10, "A", "100");
    QString msg;
    ASSERT_TRUE(TOSController::ReceberOS(10, D("40"), 1, QString(), 0, msg)) << msg.toStdString();
    TDialogo::LimparPedidos();
    // The responder answers "Sim" to each question, so both the cancellation and the reversal are
    // accepted.
    EXPECT_EQ(TAcoesListaOS::Cancelar(10, QStringLiteral("A")), TAcoesListaOS::TResultadoCancelar::Cancelada);
    // Searched in the joined text, so the check does not depend on which position the question
    // has.
    EXPECT_TRUE(textos().join(QStringLiteral("\n")).contains(QStringLiteral("ESTORNAR o financeiro")));
    EXPECT_EQ(TOSController::TotalRecebidoOS(10), D("0"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 10")), QStringLiteral("C"));
}

TEST_F(Lista, OrcamentoReprovadoSemMotivo)
{
    ordem(10, "O", "100");
    TDialogo::LimparPedidos();
    // Cancelling an order with letter O is a rejection. It ends in the same letter C as a
    // cancellation, so the distinct result and the REPROVACAO event are what tell the two apart.
    EXPECT_EQ(TAcoesListaOS::Cancelar(10, QStringLiteral("O")), TAcoesListaOS::TResultadoCancelar::Reprovado);
    EXPECT_EQ(textos().value(0), QStringLiteral("Confirmação|REPROVAR este orçamento?"));
    // The prompt for a reason was cancelled by the responder; the rejection still goes through and
    // the event keeps its text without a reason.
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM OS_EVENTO WHERE FK_OS = 10 AND TIPO = 'REPROVACAO'")), QStringLiteral("Orçamento reprovado."));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 10")), QStringLiteral("C"));
}

TEST_F(Lista, QuadroRecusaFaturadaEPedeDireito)
{
    ordem(10, "F", "100");
    QString aviso;
    // The third argument says whether the user has the right to move the card. With false this
    // move is refused; the same move with true succeeds at the end.
    EXPECT_FALSE(TAcoesListaOS::MudarPorQuadro(10, QStringLiteral("A"), false, aviso));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(TAcoesListaOS::MudarPorQuadro(10, QStringLiteral("I"), true, aviso));
    // Comparing the whole list also proves that no other question was asked before the notice.
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Atenção|Para faturar a O.S use F9 · Faturar.")});
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 10")), QStringLiteral("F"));
    // F -> A needs a supervisor: asked, released, moved.
    EXPECT_TRUE(TAcoesListaOS::MudarPorQuadro(10, QStringLiteral("A"), true, aviso));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 10")), QStringLiteral("A"));
}

TEST_F(Lista, ReabrirConcluidaRecebidaAvisaEVoltaParaAberta)
{
    ordem(10, "F", "100");
    ordem(11, "C", "100");
    QString msg;
    ASSERT_TRUE(TOSController::ReceberOS(10, D("100"), 1, QString(), 0, msg)) << msg.toStdString();
    QStringList motivos;
    // Takes the place of the approving authoriser from SetUp, to record the reason given to the
    // supervisor while still saying yes.
    TAutorizacaoSupervisor::Instalar([&motivos](const QString &m) {
        motivos << m;
        return true;
    });
    TDialogo::LimparPedidos();
    EXPECT_FALSE(TAcoesListaOS::PrepararAlteracao(11, QStringLiteral("C")));
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Atenção|Não é possível alterar OS Cancelada!")});
    TDialogo::LimparPedidos();
    EXPECT_TRUE(TAcoesListaOS::PrepararAlteracao(10, QStringLiteral("F")));
    // One reason only, although both orders were tried: the cancelled order was refused before a
    // supervisor was asked.
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Alterar uma Ordem de Serviço já concluída.")});
    const QStringList t = textos();
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].startsWith(QStringLiteral("Reabrir O.S|Esta O.S está CONCLUÍDA.")));
    EXPECT_TRUE(t[1].startsWith(QStringLiteral("Reabertura|Esta OS já foi recebida por completo.")));
    // PrepararAlteracao itself writes the letter A, before an edit form is involved.
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 10")), QStringLiteral("A"));
    // Reopening warns about the receipt but keeps it: all 100 remain received.
    EXPECT_EQ(TOSController::TotalRecebidoOS(10), D("100"));
}

TEST_F(Lista, ExcluirPedeSupervisorESoExcluiComAutorizacao)
{
    ordem(10, "A", "100");
    bool libera = false;
    QStringList motivos;
    // libera is captured by reference, so changing it later changes the answer without installing
    // a new authoriser.
    TAutorizacaoSupervisor::Instalar([&](const QString &m) {
        motivos << m;
        return libera;
    });
    // The current user must not be a supervisor, so that the authorisation is really asked for.
    dados->eSupervisor = false;
    EXPECT_FALSE(TAcoesListaOS::Excluir(10));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER")), 1);
    libera = true;
    TDialogo::LimparPedidos();
    EXPECT_TRUE(TAcoesListaOS::Excluir(10));
    // One entry per attempt: the approval is asked again each time and not remembered.
    EXPECT_EQ(motivos, (QStringList{QStringLiteral("Excluir uma Ordem de Serviço."), QStringLiteral("Excluir uma Ordem de Serviço.")}));
    EXPECT_EQ(textos().value(0), QStringLiteral("Excluir O.S|Excluir DEFINITIVAMENTE a OS 10?\r\nItens, checklist, anexos e linha do tempo serão "
                                                "apagados. Não há desfazer."));
    EXPECT_EQ(textos().value(1), QStringLiteral("Excluir O.S|OS excluída."));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER")), 0);
}

// --- printout ---

class Impressao : public Lista {
protected:
    // A refusal fails the test with its message but does not stop it; the caller then searches
    // whatever text was returned.
    QString pagina(int os)
    {
        QString h, msg;
        EXPECT_TRUE(TImpressaoOS::MontarPagina(os, h, msg)) << msg.toStdString();
        return h;
    }
};

TEST_F(Impressao, OrcamentoComValidadeSemPagamentosEItensNaOrdem)
{
    // The issue date is fixed so that the validity can be worked out: 10 January plus the type's
    // default 30 days is 9 February 2027.
    os(10, "ANA <SILVA> & CIA", "O", "300", {{"DATA_EMISSAO", QDate(2027, 1, 10)}});
    // Inserted as material, part, service, the reverse of the order expected on the page, so
    // insertion order alone cannot pass the check.
    item(10, "M", 0, "1", "10");
    item(10, "P", 0, "2.5", "50");
    item(10, "S", 0, "1", "240", 70);
    QString h = pagina(10);
    EXPECT_TRUE(h.contains(QStringLiteral("<h1>OR&Ccedil;AMENTO</h1>")));
    EXPECT_TRUE(h.contains(QStringLiteral("background:#E67E22")));
    EXPECT_TRUE(h.contains(QStringLiteral("<span>Validade do orcamento</span><b>09/02/2027</b>")));
    EXPECT_FALSE(h.contains(QStringLiteral("<h3>Pagamentos</h3>")));
    // Markup characters in the client's name must come out as entities, or the browser would read
    // <SILVA> as a tag.
    EXPECT_TRUE(h.contains(QStringLiteral("ANA &lt;SILVA&gt; &amp; CIA")));
    const qsizetype s = h.indexOf(QStringLiteral(">Servico<")), p = h.indexOf(QStringLiteral(">Peca<")), m = h.indexOf(QStringLiteral(">Material<"));
    // indexOf returns -1 for a missing text, so this chain also proves that all three labels are
    // present.
    EXPECT_TRUE(s > 0 && s < p && p < m);
    EXPECT_TRUE(h.contains(QStringLiteral("data-l=\"Qtd\">2,5<")));
    // The type's validity counts; empty means 30.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET VALIDADE_ORCAMENTO_DIAS = 5 WHERE CODIGO = 1"));
    c().commit();
    // Five days from 10 January gives the 15th.
    EXPECT_TRUE(pagina(10).contains(QStringLiteral("<b>15/01/2027</b>")));
    c().execute(QStringLiteral("UPDATE OS_TIPO SET VALIDADE_ORCAMENTO_DIAS = NULL WHERE CODIGO = 1"));
    c().commit();
    EXPECT_TRUE(pagina(10).contains(QStringLiteral("<b>09/02/2027</b>")));
}

TEST_F(Impressao, ConcluidaComGarantiaDescontosHorasFiscaisETextos)
{
    // Only the materials' discount is above zero, so the 2,50 expected below shows that it enters
    // the sum. The 2000 letters in PROBLEMA exceed what the page prints.
    os(10, "ANA", "F", "90",
       {{"GARANTIA_DIAS", 90}, {"GARANTIA_FIM", QDate(2027, 4, 1)}, {"VL_DESC_SERVICOS", QVariant::fromValue(D("0"))},
        {"VL_DESC_PECAS", QVariant::fromValue(D("0"))}, {"VL_DESC_MATERIAIS", QVariant::fromValue(D("2.50"))},
        {"PROBLEMA", QString(2000, QLatin1Char('x'))}});
    item(10, "S", 0, "1", "90");
    inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", 1}, {"FK_OS", 10}, {"FK_PESSOA", 70}, {"HORAS", D("1.5")}});
    // 0.01 hour is 0.6 of a minute and is shown as 00:01 rather than as no time at all.
    inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", 2}, {"FK_OS", 10}, {"FK_PESSOA", 71}, {"HORAS", D("0.01")}});
    teste::InserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 5}, {"NUMERO", 321}, {"SERIE", "1"}, {"SITUACAO", "7"}, {"CHAVE", "4227"}},
                         QStringLiteral("X"));
    // The invoice reaches the page only through this key in the order.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_NFE = 5 WHERE CODIGO = 10"));
    c().commit();
    const QString h = pagina(10);
    EXPECT_TRUE(h.contains(QStringLiteral("<div class=\"gar\">Garantia: 90 dias &mdash; v&aacute;lida at&eacute; 01/04/2027</div>")));
    // Every discount, the materials' too.
    EXPECT_TRUE(h.contains(QStringLiteral("<span>Descontos</span><b class=\"vm\">- R$ 2,50</b>")));
    EXPECT_TRUE(h.contains(QStringLiteral("JOAO (01:30 h); ANA (00:01 h)")));
    EXPECT_TRUE(h.contains(QStringLiteral("NF-e n&ordm; 321 s&eacute;rie 1</span><b>AUTORIZADA</b>")));
    // The text is cut at 1200 characters. This line alone would also match the tail of an uncut
    // text; the next one rules that out by finding no run of 1201.
    EXPECT_TRUE(h.contains(QString(1200, QLatin1Char('x')) + QStringLiteral("</div>")));
    EXPECT_FALSE(h.contains(QString(1201, QLatin1Char('x'))));
    EXPECT_TRUE(h.contains(QStringLiteral("<h3>Pagamentos</h3>")));
    EXPECT_EQ(TImpressaoOS::FormatarHoras(QStringLiteral("1.5")), QStringLiteral("01:30"));
    EXPECT_EQ(TImpressaoOS::FormatarHoras(QStringLiteral("0.01")), QStringLiteral("00:01"));
}

TEST_F(Impressao, SemItensNaoGravaEArquivoComBomECrLf)
{
    ordem(10, "A", "10");
    QString h, msg;
    EXPECT_FALSE(TImpressaoOS::MontarPagina(10, h, msg));
    EXPECT_EQ(msg, QStringLiteral("A OS nao tem itens para imprimir!"));
    // Gerar refuses for the same reason and reports it with an empty path.
    const QString pastaRel = os::TImpressaoOS::Gerar(10, msg);
    EXPECT_TRUE(pastaRel.isEmpty());
    item(10, "P", 0, "1", "10");
    // Fixes the clock that names the file: 2 January 2027 at 03:04:05 becomes 20270102_030405.
    TImpressaoOS::Agora = QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5));
    const QString arq = TImpressaoOS::Gerar(10, msg);
    // Agora belongs to the class, not to an object, so the fixed time would outlast this test if
    // it were not put back.
    TImpressaoOS::Agora = QDateTime();
    EXPECT_TRUE(arq.endsWith(QStringLiteral("/OS_10_20270102_030405.html"))) << arq.toStdString();
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The file opens with the UTF-8 byte order mark, and its first line ends in CR LF.
    EXPECT_TRUE(b.startsWith("\xEF\xBB\xBF<!DOCTYPE html>\r\n"));
    // A doubled CR would mean the line ends were converted twice; equal counts on the next line
    // mean no LF stands without its CR.
    EXPECT_FALSE(b.contains("\r\r"));
    EXPECT_EQ(b.count("\n"), b.count("\r\n"));
    for (const char *parte : {"<style id=\"pg\">@page{size:A4;margin:12mm}</style>", "body.t80", "function modo(", "function dialogo(",
                              "function imprimir(", "function enviarZap(", "'termica80'", "'whatsapp'", "id=\"bzap\"", "data-l=\"Tipo\""})
        EXPECT_TRUE(b.contains(parte)) << parte;
}

} // namespace

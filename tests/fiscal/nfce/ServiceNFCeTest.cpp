/*
 * Runs the NFC-e retransmission service against a migrated test database and a fake tax authority,
 * and checks the row and the log left behind. The usual path is to generate a signed document,
 * insert its row in a chosen state, call the service, then read the row back and count its log
 * events. Database and fake are shared by the suite, so a test takes fresh row codes and looks at
 * its own rows. Connection, component and service are new for each test. Some tests skip the
 * sending and hand a ready result to AplicarResultado, to check the write alone.
 */
#include "ApoioRetransmissao.h"

#include "fiscal/nfce/LogNFCe.h"

#include <QRegularExpression>

using namespace nfce;
using apoio::contaLog;
using apoio::insere;
using apoio::le;

namespace {

class ServiceNFCeTest : public ::testing::Test {
protected:
    // Done once for the suite because migrating a database and starting the fake are shared costs.
    // The log folder is set first, before the environment and the database are created.
    static void SetUpTestSuite()
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("servico_nfce")));
        amb_ = new apoio::Ambiente();
        banco_ = new teste::Banco(teste::BancoMigrado(QStringLiteral("servico_nfce")));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation.
        delete banco_;
        delete amb_;
    }
    void SetUp() override
    {
        con_ = banco_->conectar();
        // The component is configured before the service receives its address. Later changes to
        // comp_.Config, such as a shorter time limit, therefore reach the same component.
        amb_->configura(comp_);
        svc_ = std::make_unique<TServiceNFCe>(*con_, &comp_);
    }
    // Codes start at 1 and do not repeat within the suite, since rows of earlier tests remain in
    // the shared database.
    int proximo() { return ++codigo_; }

    static apoio::Ambiente *amb_;
    static teste::Banco *banco_;
    static int codigo_;
    std::unique_ptr<db::Connection> con_;
    TComponenteNFCe comp_;
    // Declared last so that it is destroyed first, before the connection and the component it was
    // built with.
    std::unique_ptr<TServiceNFCe> svc_;
};
apoio::Ambiente *ServiceNFCeTest::amb_ = nullptr;
teste::Banco *ServiceNFCeTest::banco_ = nullptr;
int ServiceNFCeTest::codigo_ = 0;

} // namespace

TEST_F(ServiceNFCeTest, LogGravaNulosECortaTextosNasColunas)
{
    TLinhaLogNFCe l;
    // Zero and negative codes both mean "no row" and are stored as NULL, as the first two fields
    // below show.
    l.FkNfceMaster = 0;
    l.FkVenda = -4;
    // 25 characters are cut to 20, so the query further down finds the line by exactly 20 letters.
    // The message goes from 5000 to 4000 and the terminal from 70 to 60; without the cuts the
    // insert would overflow its columns.
    l.Evento = QString(25, u'E');
    l.Mensagem = QString(5000, u'm');
    l.IdTerminal = QString(70, u't');
    l.Chave.clear();
    ASSERT_TRUE(GravarLogNFCe(*con_, l));
    db::Query q(*con_);
    q.exec(QStringLiteral("SELECT FK_NFCE_MASTER, FK_VENDA, CSTAT, XML_RECEBIDO, CHAR_LENGTH(MENSAGEM), EVENTO, "
                          "CHAR_LENGTH(ID_TERMINAL), CHAVE FROM LOG_NFCE WHERE EVENTO = :E"),
           {{QStringLiteral("E"), QString(20, u'E')}});
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.field(0).isNull());
    EXPECT_TRUE(q.field(1).isNull());
    // A code and an XML that were not filled in are also stored as NULL, not as 0 or empty text.
    EXPECT_TRUE(q.field(2).isNull());
    EXPECT_TRUE(q.field(3).isNull());
    EXPECT_EQ(q.field(4).asInt(), 4000);
    EXPECT_EQ(q.field(6).asInt(), 60);
    EXPECT_EQ(q.field(7).asString(), QString());
    q.close();
    con_->commit();

    TLogNFCe log(*con_);
    // The last argument is the attempt number that ends up in the message, "Tentativa #3".
    log.RegistrarRetry(77, 5, 3);
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = 77 AND EVENTO = 'RETRY' AND MENSAGEM = 'Tentativa #3'")), 1);
    // An event number outside the known ones still gets a name instead of failing.
    EXPECT_EQ(TLogNFCe::NomeDoEvento(42), QStringLiteral("OUTRO"));
}

TEST_F(ServiceNFCeTest, LogNaoConfirmaOTrabalhoAbertoDoChamador)
{
    const int n = proximo();
    // Left uncommitted on purpose: this is the caller's open work.
    con_->execute(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, SITUACAO) VALUES (:C, 'G')"), {{QStringLiteral("C"), n}});
    // The log is given the caller's connection, yet its line must survive the rollback below, so
    // it has to be written in a transaction of its own.
    TLogNFCe(*con_).RegistrarAlerta(n, QStringLiteral("durante o trabalho aberto"));
    con_->rollback();
    // A second connection sees only what was really committed: the alert, but not the receipt.
    auto outra = banco_->conectar();
    EXPECT_EQ(le(*outra, n).situacao, QString());   // the caller's insert was not committed by the log
    EXPECT_EQ(contaLog(*outra, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'ALERTA'"), {{QStringLiteral("M"), n}}), 1);
}

// Each outcome of one retransmission, against the fake authority.
TEST_F(ServiceNFCeTest, ResultadosDaRetransmissao)
{
    // One row per outcome. tentativas is the attempt count the row already has, and fechada means
    // that ABERTO became 'N'.
    struct Caso {
        const char *nome;
        int tentativas;
        int rejeita;                 // cStat the fake answers (0: it judges by itself)
        bool semAssinatura = false;
        QString esperada;            // SITUACAO afterwards
        bool fechada;
        bool comProtocolo;
    };
    // 120 counts as an authorisation and must bring a protocol. 110 and 101 close the row as 'X'
    // and 'C' without one. A common rejection stays open for another try with 2 attempts and
    // closes with 3; the unsigned document closes at 3 too, but keeps 'G'.
    const Caso casos[] = {
        {"120", 0, 120, false, QStringLiteral("T"), true, true},
        {"110", 0, 110, false, QStringLiteral("X"), true, false},
        {"101", 0, 101, false, QStringLiteral("C"), true, false},
        {"778 com 2", 2, 778, false, QStringLiteral("R"), false, false},
        {"778 com 3", 3, 778, false, QStringLiteral("R"), true, false},
        {"217 sem assinatura com 3", 3, 0, true, QStringLiteral("G"), true, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const int n = proximo();
        // The number differs in each case, so an earlier document in the fake cannot answer as a
        // duplicate.
        const dfe::NFeGerada g = amb_->gera(100 + n);
        QString xml = QString::fromUtf8(g.xml);
        // Keeps only the NFe element and takes its signature out. The dot has to match line breaks
        // as well, since the signature may span several lines.
        if (c.semAssinatura)
            xml = QString::fromUtf8(dfe::elementoXml(g.xml, "NFe")).replace(QRegularExpression(QStringLiteral("<Signature.*</Signature>"), QRegularExpression::DotMatchesEverythingOption), QString());
        insere(*con_, n, QStringLiteral("G"), g.chave, xml, c.tentativas);
        const int autorizadasAntes = amb_->fake->autorizadas();
        // Prepares the answer just before the call. With rejeita 0 the fake judges the request by
        // itself.
        if (c.rejeita)
            amb_->fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, c.rejeita, QStringLiteral("Motivo %1").arg(c.rejeita));
        const TResultadoTransmissaoNFCe r = svc_->RetransmitirContingencia(n);
        // Each of these outcomes uses up an attempt, the final ones included.
        EXPECT_TRUE(r.ContaTentativa);
        const apoio::Nota nota = le(*con_, n);
        EXPECT_EQ(nota.situacao, c.esperada);
        EXPECT_EQ(nota.aberto == u"N", c.fechada);
        EXPECT_EQ(!nota.protocolo.isEmpty(), c.comProtocolo);
        if (c.comProtocolo) {
            // An authorised row stores the document together with its protocol, not just the
            // signed NFe that was sent.
            EXPECT_TRUE(nota.xml.contains(QStringLiteral("<nfeProc"))) << "autorizada guarda o nfeProc";
            EXPECT_TRUE(nota.xml.contains(nota.protocolo));
        }
        if (c.semAssinatura)
            EXPECT_EQ(amb_->fake->autorizadas(), autorizadasAntes) << "sem assinatura consulta, nunca envia";
    }
}

TEST_F(ServiceNFCeTest, DuplicidadeSoAutorizaComProtocoloQueConfereComAAssinatura)
{
    // 204: the authority already has this very document; the query gives its protocol.
    const int a = proximo();
    const dfe::NFeGerada g = amb_->gera(500);
    // Authorises the document directly, without the service, so the authority knows it while the
    // row below still looks pending.
    const dfe::RespostaSefaz antes = dfe::ClienteSefaz(amb_->config()).autoriza(g.xml, g.chave, 9);
    ASSERT_EQ(antes.cStat, 100);
    insere(*con_, a, QStringLiteral("O"), g.chave, QString::fromUtf8(g.xml));
    TResultadoTransmissaoNFCe r = svc_->RetransmitirContingencia(a);
    EXPECT_TRUE(r.Sucesso);
    apoio::Nota n = le(*con_, a);
    EXPECT_EQ(n.situacao, QStringLiteral("T"));
    // The protocol is the one of the first authorisation; no second one is issued.
    EXPECT_EQ(n.protocolo, antes.nProt);
    EXPECT_TRUE(n.xml.contains(QStringLiteral("<protNFe")));
    // The 204 must be logged as the answer received, even though the row ends up authorised.
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'RETORNO' AND CSTAT = 204"), {{QStringLiteral("M"), a}}), 1);

    // 539: the same number went out under another key. That key and its protocol are kept, our
    // signed document stays untouched, the row is a duplicity for a person to look at.
    const int b = proximo();
    // Same number 500 but another code in the key, so the fake sees a number already used by a
    // different document.
    const dfe::NFeGerada outra = amb_->gera(500, QStringLiteral("87654321"));
    const QString nossoXml = QString::fromUtf8(outra.xml);
    insere(*con_, b, QStringLiteral("G"), outra.chave, nossoXml);
    r = svc_->RetransmitirContingencia(b);
    EXPECT_FALSE(r.Sucesso);
    n = le(*con_, b);
    EXPECT_EQ(n.situacao, QStringLiteral("D"));
    EXPECT_EQ(n.aberto, QStringLiteral("N"));
    // The row now points to the key the authority holds, while its XML still belongs to our own
    // key. The two differ on purpose, and the alert counted below makes that visible.
    EXPECT_EQ(n.chave, g.chave);
    EXPECT_EQ(n.protocolo, antes.nProt);
    EXPECT_EQ(n.xml, nossoXml);
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'ALERTA'"), {{QStringLiteral("M"), b}}), 1);
}

TEST_F(ServiceNFCeTest, TempoEsgotadoDepoisDeGravarTerminaNaProximaVarreduraPelaConsulta)
{
    const int n = proximo();
    const dfe::NFeGerada g = amb_->gera(600);
    insere(*con_, n, QStringLiteral("G"), g.chave, QString::fromUtf8(g.xml));
    // The fake waits 1500 ms and the client gives up after 700 ms, so the answer is lost although
    // the authorisation was recorded.
    amb_->fake->defineDemoraMs(1500);
    comp_.Config.tempoLimiteMs = 700;
    amb_->fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    TResultadoTransmissaoNFCe r = svc_->RetransmitirContingencia(n);
    // 0 stands for no answer from the authority. The row must stay 'G', because nobody here knows
    // yet that it was authorised.
    EXPECT_EQ(r.cStat, 0);
    EXPECT_TRUE(r.ContaTentativa);
    EXPECT_EQ(le(*con_, n).situacao, QStringLiteral("G"));
    EXPECT_TRUE(amb_->fake->autorizada(g.chave));

    // still reserved: a second instance leaves it alone
    EXPECT_EQ(svc_->RetransmitirContingencia(n).xMotivo, QStringLiteral("Em processamento por outra instancia"));

    // Now longer than the 1500 ms delay, so the answers arrive.
    comp_.Config.tempoLimiteMs = 5000;
    // Moves the last attempt two minutes back instead of waiting for the reservation to expire.
    con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMA_TENTATIVA = DATEADD(-2 MINUTE TO CURRENT_TIMESTAMP) WHERE CODIGO = :C"),
                  {{QStringLiteral("C"), n}});
    con_->commit();
    r = svc_->RetransmitirContingencia(n);
    EXPECT_TRUE(r.Sucesso);
    const apoio::Nota nota = le(*con_, n);
    EXPECT_EQ(nota.situacao, QStringLiteral("T"));
    EXPECT_FALSE(nota.protocolo.isEmpty());
    // The second sweep sends again, gets 204 for the duplicate, and then takes the protocol from
    // the query that answers 100. Both steps must be in the log.
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'RETORNO' AND CSTAT = 204"), {{QStringLiteral("M"), n}}), 1);
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'CONSULTA' AND CSTAT = 100"), {{QStringLiteral("M"), n}}), 1);
}

TEST_F(ServiceNFCeTest, ReservaDeOutraInstanciaEEstadoJaFinalPulam)
{
    const dfe::NFeGerada g = amb_->gera(700);
    // The reservation lasts about a minute: 30 s ago still blocks, 61 s ago does not. The row in
    // 'T' is an hour old, so there it is the state that stops it, with the same reason text as a
    // reservation.
    const struct {
        const char *nome;
        QString situacao;
        int segundos;
        bool processa;
    } casos[] = {{"reservada ha 30 s", QStringLiteral("G"), 30, false},
                 {"reservada ha 61 s", QStringLiteral("G"), 61, true},
                 {"ja autorizada", QStringLiteral("T"), 3600, false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        const int n = proximo();
        // The XML is left empty so that a row that gets past the reservation ends in one alert,
        // which is easy to count.
        insere(*con_, n, c.situacao, g.chave, QString(), 1, apoio::segundosAtras(c.segundos));
        const TResultadoTransmissaoNFCe r = svc_->RetransmitirContingencia(n);
        EXPECT_EQ(r.xMotivo == QStringLiteral("Em processamento por outra instancia"), !c.processa);
        EXPECT_EQ(r.ContaTentativa, c.processa);
        // processed here means: the empty XML gives one alert, 'G' suggested
        EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'ALERTA'"), {{QStringLiteral("M"), n}}),
                  c.processa ? 1 : 0);
        if (c.processa)
            EXPECT_EQ(r.SituacaoSugerida, QChar(u'G'));
        // The state stays as inserted in the three cases; a suggested state is not a written one.
        EXPECT_EQ(le(*con_, n).situacao, c.situacao);
    }
}

TEST_F(ServiceNFCeTest, AplicarResultadoEmUmaTransacao)
{
    const dfe::NFeGerada g = amb_->gera(800);
    // The protocol is left out here and set by each block below, since it decides the outcome.
    TResultadoTransmissaoNFCe r;
    r.cStat = 100;
    r.Chave = g.chave;
    r.XMLAssinado = QStringLiteral("<NFe>nova</NFe>");

    // a failure half-way (protocol too long for its column) leaves the row as it was
    const int a = proximo();
    insere(*con_, a, QStringLiteral("G"), QString(), QStringLiteral("<NFe>antiga</NFe>"));
    r.Protocolo = QString(60, u'9');
    // The write fails on the protocol, and the checks below show that state, key and XML were
    // rolled back with it. A half-written row could be closed without a protocol.
    EXPECT_FALSE(svc_->AplicarResultado(a, r));
    apoio::Nota n = le(*con_, a);
    EXPECT_EQ(n.situacao, QStringLiteral("G"));
    EXPECT_EQ(n.aberto, QStringLiteral("S"));
    EXPECT_EQ(n.chave, QString());
    EXPECT_EQ(n.xml, QStringLiteral("<NFe>antiga</NFe>"));

    // a row another instance already cancelled is not touched
    const int b = proximo();
    // Stands for a row that changed between the sending and the write. The state has to be checked
    // again when writing, and the loss is logged as SVC_APL_RACE.
    insere(*con_, b, QStringLiteral("C"), QString(), QStringLiteral("<NFe>antiga</NFe>"));
    r.Protocolo = QStringLiteral("135000000000001");
    EXPECT_FALSE(svc_->AplicarResultado(b, r));
    n = le(*con_, b);
    EXPECT_EQ(n.situacao, QStringLiteral("C"));
    EXPECT_EQ(n.protocolo, QString());
    EXPECT_EQ(n.xml, QStringLiteral("<NFe>antiga</NFe>"));
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'SVC_APL_RACE'"), {{QStringLiteral("M"), b}}), 1);

    // never 'T' without the authority's protocol
    const int c = proximo();
    insere(*con_, c, QStringLiteral("G"), QString(), QStringLiteral("<NFe/>"));
    r.Protocolo.clear();
    // 204 says the document is already there but brings no protocol in this result, so the row
    // becomes 'D' for a person to look at. The call still returns true because that state was
    // written.
    r.cStat = 204;
    EXPECT_TRUE(svc_->AplicarResultado(c, r));
    EXPECT_EQ(le(*con_, c).situacao, QStringLiteral("D"));
}

// A pending receipt authorised here tells it once (its items then leave the fiscal stock); a row
// already final, a rejection or a failed write tell nothing, and a failing hook keeps the result.
TEST_F(ServiceNFCeTest, AutorizacaoAvisaUmaVezParaOEstoqueFiscal)
{
    QList<int> avisos;
    bool falhar = false;
    // The hook is static, so it serves each TServiceNFCe in the process and outlives this test
    // unless it is cleared.
    TServiceNFCe::OnNotaAutorizada = [&](int m) {
        avisos << m;
        if (falhar)
            throw std::runtime_error("produto sem saldo");
    };
    // Clears the hook however the test ends. It is declared after avisos and falhar, so it runs
    // before they are destroyed and the hook cannot be left with dangling references.
    struct Limpa {
        ~Limpa() { TServiceNFCe::OnNotaAutorizada = nullptr; }
    } limpa;
    const dfe::NFeGerada g = amb_->gera(810);
    TResultadoTransmissaoNFCe r;
    r.cStat = 100;
    r.Chave = g.chave;
    r.Protocolo = QStringLiteral("135000000000810");
    r.XMLAssinado = QStringLiteral("<NFe/>");
    const int a = proximo(), b = proximo(), c = proximo();
    // One row still pending, one already authorised and one in contingency, in that order.
    insere(*con_, a, QStringLiteral("O"), QString(), QStringLiteral("<NFe/>"));
    insere(*con_, b, QStringLiteral("T"), QString(), QStringLiteral("<NFe/>"));
    insere(*con_, c, QStringLiteral("G"), QString(), QStringLiteral("<NFe/>"));
    EXPECT_TRUE(svc_->AplicarResultado(a, r));
    // The second call finds 'T' and writes nothing, so the hook is not called again and the stock
    // would not be taken twice.
    EXPECT_FALSE(svc_->AplicarResultado(a, r)); // already 'T'
    EXPECT_FALSE(svc_->AplicarResultado(b, r));
    // Keeps the key and the protocol of r and changes only the code, so it is cStat that decides,
    // not the presence of a protocol.
    TResultadoTransmissaoNFCe rejeitada = r;
    rejeitada.cStat = 778;
    EXPECT_TRUE(svc_->AplicarResultado(c, rejeitada));
    EXPECT_EQ(avisos, QList<int>{a});
    // From here the hook throws after noting the row. The rejected row c can still be authorised,
    // and it must stay 'T' because the authority's answer stands whatever happens to the stock.
    falhar = true;
    EXPECT_TRUE(svc_->AplicarResultado(c, r));
    EXPECT_EQ(le(*con_, c).situacao, QStringLiteral("T"));
    // The % before the reason lets other text stand between the fixed start and the message of the
    // exception.
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'SVC_APL_ESTOQUE' AND MENSAGEM LIKE "
                                             "'Estoque fiscal nao atualizado: %produto sem saldo%'"),
                       {{QStringLiteral("M"), c}}),
              1);
}

TEST_F(ServiceNFCeTest, RegistrarTentativaEResumo)
{
    const int n = proximo();
    insere(*con_, n, QStringLiteral("R"), QString(), QStringLiteral("<NFe/>"));
    svc_->RegistrarTentativa(n, 778, QStringLiteral("  NCM inexistente  "));
    // An attempt with no answer still counts, so the total goes to 2.
    svc_->RegistrarTentativa(n, 0, QString());
    const apoio::Nota nota = le(*con_, n);
    EXPECT_EQ(nota.tentativas, 2);
    EXPECT_EQ(nota.ultimoCStat.toInt(), 778);   // an empty reason with cStat 0 keeps the last answer
    // Start at -1 so that a counter the call did not fill cannot pass for a valid count.
    int p = -1, o = -1, r = -1, t = -1;
    svc_->ContarResumo(p, o, r, t);
    // Other tests leave rows in the shared database, so only a minimum can be expected.
    EXPECT_GE(r, 1);
    // insere gives each row the sale number 1000 + code. A sale that does not exist gives 0, not
    // an exception.
    EXPECT_EQ(svc_->CodigoMasterPorVenda(1000 + n), n);
    EXPECT_EQ(svc_->CodigoMasterPorVenda(-1), 0);
}

TEST_F(ServiceNFCeTest, ReservaQueFalhaNaoEnvia)
{
    const int n = proximo();
    const dfe::NFeGerada g = amb_->gera(900);
    insere(*con_, n, QStringLiteral("G"), g.chave, QString::fromUtf8(g.xml));
    // another instance holds the row in a transaction still open
    auto outra = banco_->conectar();
    // The update is not committed, so the row stays locked and the service cannot write its own
    // reservation.
    outra->execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMA_TENTATIVA = CURRENT_TIMESTAMP WHERE CODIGO = :C"),
                   {{QStringLiteral("C"), n}});
    const int pedidos = amb_->fake->requisicoes();
    const TResultadoTransmissaoNFCe r = svc_->RetransmitirContingencia(n);
    // Released only after the call, so the lock lasts through the whole attempt.
    outra->rollback();
    // Nothing was sent, so no attempt is used up, unlike a timeout, which does count.
    EXPECT_FALSE(r.ContaTentativa);
    EXPECT_EQ(r.cStat, 0);
    // The fake must not have received even a query. Without the reservation two instances could
    // send the same receipt, so the failure is logged as SVC_LOCK_ERR and no ENVIO line may exist.
    EXPECT_EQ(amb_->fake->requisicoes(), pedidos);
    EXPECT_FALSE(amb_->fake->autorizada(g.chave));
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'SVC_LOCK_ERR'"), {{QStringLiteral("M"), n}}), 1);
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'ENVIO'"), {{QStringLiteral("M"), n}}), 0);
}

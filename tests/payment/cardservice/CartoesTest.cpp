// The card-payment service (REST client, data module, payment at a POS) against the fake service,
// and the card rows of a sale charged at its conclusion through it and through the terminal simulator.
#include "platform/crypt/Segredo.h"
#include "fakes/FakeSuperTef.h"
#include "fakes/terminal/SimuladorTerminal.h"
#include "payment/CartoesVenda.h"
#include "payment/Fechamento.h"
#include "finance/RegrasPagamento.h"
#include "payment/cardservice/PagamentoSuperTEF.h"
#include "payment/cardservice/TransacoesSuperTEF.h"
#include "payment/tef/Tef.h"
#include "tests/core/cash/Apoio.h"

#include <QDirIterator>
#include <QSettings>
#include <QJsonDocument>

using apoio::D;
using apoio::inserir;
using namespace cardservice;

TEST(SuperTefMapeamento, AnswersMapByTheServiceRules)
{
    const auto obj = [](const char *j) { return QJsonDocument::fromJson(j).object(); };
    struct Caso { const char *json; bool status; int limite; };
    // Status accepts the JSON value true or the text "True", but not the number 1. The limit may
    // come as text, "3" giving 3, while unreadable text and null fall back to 0 instead of
    // failing.
    const Caso casos[] = {{R"({"status": "True"})", true, 0}, {R"({"status": true})", true, 0},
                          {R"({"status": 1})", false, 0}, {R"({"limite_pos": "3"})", false, 3},
                          {R"({"limite_pos": "x"})", false, 0}, {R"({"limite_pos": null})", false, 0}};
    for (const Caso &k : casos) {
        const TCliente c = JSONToCliente(obj(k.json));
        EXPECT_EQ(c.Status, k.status) << k.json;
        EXPECT_EQ(c.LimitePOS, k.limite) << k.json;
    }
    const TPagamento p = JSONToPagamento(obj(R"({"payment_uniqueid": 5, "payment_data": {"nsu": "77"}})"));
    EXPECT_EQ(p.PaymentUniqueid, 5);
    EXPECT_EQ(p.PaymentOrder.InstallmentCount, 0) << "an absent payment_order is an empty one";
    EXPECT_EQ(p.PaymentData.NSU, QStringLiteral("77"));
    // "data" is an object here instead of an array: it is read as an empty list, even though
    // last_page is present.
    EXPECT_EQ(JSONToListaPOS(obj(R"({"last_page": 2, "data": {"x": 1}})")).Data.size(), 0u);
    EXPECT_EQ(JSONToListaPOS(obj(R"({"last_page": 2, "data": [{"id": 7}, {"id": 8}]})")).Data.at(1).Id, 8);

    // A space becomes %20 rather than a plus sign, and the characters that separate parts of an
    // address are escaped, so a value can't end its own parameter.
    EXPECT_EQ(URLEncode(QStringLiteral("a b&c")), QStringLiteral("a%20b%26c"));
    EXPECT_EQ(URLEncode(QStringLiteral("x/y?z=#")), QStringLiteral("x%2Fy%3Fz%3D%23"));
    // Empty filters are left out of the query, except pos_id, which is written with no value when
    // the terminal is 0. The page is present in both forms.
    EXPECT_EQ(TDTSuperTEF::QueryPagamentos({}, 0, {}, 2, {}, {}), QStringLiteral("pagamentos?pos_id=&page=2"));
    EXPECT_EQ(TDTSuperTEF::QueryPagamentos(QStringLiteral("a b&c"), 7, QStringLiteral("V1"), 1, QDate(2025, 3, 1), QDate(2025, 3, 7)),
              QStringLiteral("pagamentos?cliente_chave=a%20b%26c&pos_id=7&order_id=V1&page=1&data_inicial=2025-03-01&data_final=2025-03-07"));

    TCorpoJson nulo, sete;
    nulo.add("pos_id", QJsonValue()).numero("amount", D("10.50")).add("d", QStringLiteral("Ação"));
    sete.add("pos_id", 7);
    EXPECT_EQ(nulo.texto(), QByteArray(R"({"pos_id":null,"amount":10.50,"d":"A\u00e7\u00e3o"})"));
    EXPECT_EQ(sete.texto(), QByteArray(R"({"pos_id":7})"));

    // "=" is accepted at the end as padding but not in the middle. Spaces and line breaks are
    // refused because the token goes into a header line, where a line break would begin another
    // header.
    for (const char *t : {"abc.DEF-123_~+/==", "x"})
        EXPECT_TRUE(TokenValido(QString::fromLatin1(t))) << t;
    for (const char *t : {"abc\r\nX-Injetado: 1", "a b", "a=b", "", "tok\n"})
        EXPECT_FALSE(TokenValido(QString::fromLatin1(t))) << t;
}

TEST(SuperTefMapeamento, PaymentStatusFromItsDetail)
{
    const auto st = [](const char *j) { return StatusDoPagamento(QJsonDocument::fromJson(j).object()); };
    struct Caso { const char *json; int status; };
    // Codes 4 and 5 are taken as they are. Code 2 is decided by the message, trimmed and without
    // regard to case: "PAGO" gives 4, " recusado " gives 5, and an empty one stays pending at 1.
    // With code 1 the message is ignored, so "Pago" still gives 1. An error gives 999 when it says
    // the payment was not found; another error, or an empty answer, leaves the payment pending.
    const Caso casos[] = {{R"({"payment_status": 4})", 4},
                          {R"({"payment_status": 5})", 5},
                          {R"({"payment_status": 1, "payment_message": "Pago"})", 1},
                          {R"({"payment_status": 2, "payment_message": "PAGO"})", 4},
                          {R"({"payment_status": 2, "payment_message": " recusado "})", 5},
                          {R"({"payment_status": 2, "payment_message": "Cancelado/erro"})", 5},
                          {R"({"payment_status": 2, "payment_message": ""})", 1},
                          {R"({"errors": [["Pagamento nao encontrado para o id"]]})", 999},
                          {R"({"errors": [["Token invalido"]]})", 1},
                          {R"({})", 1}};
    for (const Caso &k : casos)
        EXPECT_EQ(st(k.json), k.status) << k.json;
}

TEST(SuperTefMapeamento, ServiceDateTimesKeepTheirZoneAndBecomeLocalTime)
{
    // The zone is passed in, so the results don't depend on the zone of the machine running the
    // test. The assertion stops early where the system has no data for this zone.
    const QTimeZone sp("America/Sao_Paulo");
    ASSERT_TRUE(sp.isValid());
    struct Caso { const char *texto; QDateTime esperado; };
    // With a zone in the text the hour is converted: 14:05:09Z is 11:05:09 at three hours behind
    // UTC. Without a zone the hour is kept as written. Empty text and the day-first format both
    // give an invalid date.
    const Caso casos[] = {{"2025-03-07T14:05:09Z", QDateTime(QDate(2025, 3, 7), QTime(11, 5, 9))},
                          {"2025-03-07T14:05:09.000000Z", QDateTime(QDate(2025, 3, 7), QTime(11, 5, 9))},
                          {"2025-03-07T14:05:09-03:00", QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))},
                          {"2025-03-07T17:05:09+00:00", QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))},
                          {"2025-03-07 14:05:09", QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))},
                          {"", QDateTime()},
                          {"07/03/2025", QDateTime()}};
    for (const Caso &k : casos)
        EXPECT_EQ(ParseSuperTEFDateTime(QString::fromLatin1(k.texto), sp), k.esperado) << k.texto;
}

namespace {

class CartoesFixture : public ::testing::Test {
protected:
    // The program folder is set for the log and for the secrets before the database opens and the
    // company is inserted, so whatever is logged or sealed afterwards lands in this test's own
    // folder. The dialog answers and requests are cleared because they are shared between tests.
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("cartoes"));
        TLog::DefinirPastaPrograma(pasta);
        cripto::definirPastaSegredos(pasta);
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        inserir(c(), QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "MERCADO BOA VISTA LTDA"}, {"CNPJ", "12345678000190"},
                                                 {"UF", "SC"}, {"SUPER_TEF_ATIVO", 1}, {"SUPER_TEF_BASEURL", fake.url().toUtf8().constData()},
                                                 {"SUPER_TEF_TOKEN", "tok-abc.123"}, {"SUPER_TEF_CLIENTKEY", "CLI-123"}});
        // Method 91 is charged through the service, 92 and 93 at the terminal simulator. Their
        // financing and instalment columns are set so that no menu opens, which lets most tests
        // run without scripted answers.
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 91}, {"DESCRICAO", "CREDITO POS"}, {"TIPO", "C"}, {"USA_SUPERTEF", "S"},
                                                         {"USA_TEF", "N"}, {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 92}, {"DESCRICAO", "CREDITO TEF"}, {"TIPO", "C"}, {"USA_TEF", "S"},
                                                         {"USA_SUPERTEF", "N"}, {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 93}, {"DESCRICAO", "DEBITO TEF"}, {"TIPO", "E"}, {"USA_TEF", "S"},
                                                         {"USA_SUPERTEF", "N"}, {"TIPO_FINANCIAMENTOTEF", 0}, {"PARCELAS", 1}});
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 50}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"NOME", "CONSUMIDOR"},
                                                      {"TOTAL", D("30.00")}, {"TELA", "VUK"}});
        c().commit();
        // These are static settings: queries run every 20 ms and the outcome isn't held on screen,
        // so the waits stay short.
        TPagamentoSuperTEF::IntervaloConsultaMs = 20;
        TPagamentoSuperTEF::EsperaDesfechoMs = 0;
        // Receipts are swallowed by an empty printer. TearDown removes it again.
        tef::TTef::OnImprimir = [](const QString &) {};
    }
    // The service module and the terminal were both created from *dados, so they are released
    // before dados is reset. The factory and the printing hook are cleared so that the next test
    // starts without them.
    void TearDown() override
    {
        LiberarDMSuperTEF();
        servicos::LiberarTef();
        servicos::DefinirFabricaTef(nullptr);
        tef::TTef::OnImprimir = nullptr;
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    db::Connection &c() { return dados->Conexao; }
    // Prepares the shared module to accept the fake's certificate and to query without pauses.
    // Tests that go through ProcessarCartoes call this first and ignore the result, since the
    // setup of the shared object is what they need.
    TDMSuperTEF &dm()
    {
        TDMSuperTEF &d = DMSuperTEF(*dados);
        d.DTUniSuperTEF.CadeiaCertificados = fake.caPem();
        d.PausaEntreConsultasMs = 0;
        return d;
    }
    // Adds a payment row to sale 50 and commits it. FEZ_TEF "N" marks it as not yet paid, so the
    // walk in ProcessarCartoes will offer it.
    void linha(int codigo, int forma, const char *tipo, const char *valor, const char *fez = "N")
    {
        inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", codigo}, {"VENDAS_MASTER", 50}, {"ID_FORMA", forma}, {"TIPO", tipo},
                                                   {"VALOR", D(valor)}, {"FEZ_TEF", fez}});
        c().commit();
    }
    // A column name can't be bound as a parameter, so it is placed in the SQL text: pass literals
    // here. A NULL column comes back as an empty string, which is how the tests check that a field
    // was not filled.
    QString campo(int fpg, const char *coluna)
    {
        return c().scalar(QStringLiteral("SELECT %1 FROM VENDAS_FPG WHERE CODIGO = :C").arg(QLatin1String(coluna)),
                          {{QStringLiteral("C"), fpg}}).toString();
    }
    // A log that doesn't exist yet reads as empty text, so counting a message in it gives 0 rather
    // than an error.
    QString apoio_log()
    {
        QFile f(TLog::Caminho(QStringLiteral("Fechamento")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Counts over the whole table, not just sale 50.
    int pagosNoTef() { return c().scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE FEZ_TEF = 'S'")).toInt(); }
    // Installs the terminal service and starts it against the simulator. The server address has to
    // be configured before AtivarTEF. Call this before ProcessarCartoes in a test that has
    // terminal rows.
    tef::TTef &terminal()
    {
        tef::InstalarTef(*dados);
        TServicoTef &t = servicos::CriarTef();
        // The cast relies on InstalarTef having just set the factory, so that CriarTef builds a
        // TTef.
        auto &f = static_cast<tef::TTef &>(t);
        f.DiretorioTrabalho = pasta + QStringLiteral("/tef");
        TConfigTef cfg;
        cfg.TermServidor = sim.servidor();
        cfg.ImprimeViaItemIndex = 2;
        f.ConfigurarTEF(cfg);
        f.AtivarTEF(1);
        return f;
    }

    // Members are destroyed in reverse order, so the database, declared first, outlives the
    // connection in dados. The fakes exist before SetUp runs, which needs the service's address
    // for the company row.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("cartoes"));
    QString pasta;
    std::unique_ptr<TDados> dados;
    fakes::FakeSuperTef fake;
    fakes::SimuladorTerminal sim;
};

} // namespace

TEST_F(CartoesFixture, UnsafeTokenKeyOrAddressNeverShapeTheRequest)
{
    TDTSuperTEF cli;
    cli.CadeiaCertificados = fake.caPem();
    cli.BaseURL = fake.url();
    // Setting the token raises nothing. The check comes when a request is about to be made, which
    // is why the throw is expected on the next call.
    cli.SetToken(QStringLiteral("tok-abc.123\r\nX-Injetado: sim"));
    EXPECT_THROW(cli.DetalharClienteJSON(QStringLiteral("CLI-123")), ErroSuperTEF);
    EXPECT_TRUE(fake.requisicoes().isEmpty()) << "a bad token sends nothing";

    cli.SetToken(QStringLiteral("tok-abc.123"));
    // The key is part of the path here, so its slash must become %2F, or it would split into two
    // path segments. In the next call the key is a query value, and its "&" and "=" are escaped so
    // that it can't add a second cliente_chave.
    cli.DetalharClienteJSON(QStringLiteral("a/b&c d"));
    cli.ListarPOSJSON(QStringLiteral("x&cliente_chave=outro"));
    const auto reqs = fake.requisicoes();
    ASSERT_EQ(reqs.size(), 2);
    EXPECT_EQ(reqs[0].linha.trimmed(), QByteArray("GET /api/clientes/a%2Fb%26c%20d HTTP/1.1"));
    EXPECT_EQ(reqs[1].alvo, QByteArray("/api/pos?cliente_chave=x%26cliente_chave%3Doutro"));
    for (const auto &r : reqs) {
        EXPECT_EQ(r.cabecalho("Authorization"), QByteArray("Bearer tok-abc.123"));
        EXPECT_TRUE(r.cabecalho("X-Injetado").isEmpty());
    }

    // Same host and port as before, with only the scheme changed, so the refusal can come from
    // nothing else.
    cli.BaseURL = QStringLiteral("http://127.0.0.1:%1/api/").arg(QUrl(fake.url()).port());
    EXPECT_THROW(cli.DetalharClienteJSON(QStringLiteral("CLI-123")), ErroSuperTEF);
    EXPECT_EQ(fake.requisicoes().size(), 2) << "an http address is refused before sending";

    cli.BaseURL = fake.url();
    // The raw call reports an unreadable answer as no value. The typed call turns it into a
    // default object, so its callers recognise the failure by an id of 0.
    fake.respostaNaoJsonNaProxima();
    EXPECT_FALSE(cli.DetalharPagamentoJSON(1).has_value());
    fake.respostaNaoJsonNaProxima();
    EXPECT_EQ(cli.DetalharPagamento(1).PaymentUniqueid, 0) << "not JSON: default values";
}

// A service chained to its own CA is reached when EnderecosSuperTEF.ini beside the programs names
// the CA (read once, when the data module starts); without it the same service is untrusted, and an
// http address is refused whatever the file says.
TEST_F(CartoesFixture, AServiceWithItsOwnCaIsTrustedWhenTheSettingNamesIt)
{
    {
        // Built directly instead of through dm(), which would set the certificate by itself. It
        // also has to exist before the settings file is written, because that file is read at
        // construction.
        TDMSuperTEF sem(*dados);
        sem.PausaEntreConsultasMs = 0;
        EXPECT_TRUE(sem.DTUniSuperTEF.CadeiaCertificados.isEmpty());
        EXPECT_EQ(sem.LoadClientTEF().Id, 0) << "the fake's CA is not a system one";
        EXPECT_TRUE(fake.requisicoes().isEmpty()) << "no request completes over an untrusted link";
    }
    QDir(pasta).mkpath(QStringLiteral("certs"));
    QFile::copy(fake.caPem(), pasta + QStringLiteral("/certs/ca.pem"));
    QSettings ini(pasta + QStringLiteral("/EnderecosSuperTEF.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("SuperTEF/CAConfiavel"), QStringLiteral("certs/ca.pem"));
    // Writes the settings to disk now: both the lookup below and the new module read the file
    // itself.
    ini.sync();
    EXPECT_EQ(CAConfiavelSuperTEF(pasta), pasta + QStringLiteral("/certs/ca.pem")) << "relative to the programs' folder";
    TDMSuperTEF com(*dados);
    com.PausaEntreConsultasMs = 0;
    const TClienteTEF cli = com.LoadClientTEF();
    EXPECT_EQ(cli.NomeEmpresa, QStringLiteral("MERCADO BOA VISTA"));
    EXPECT_EQ(cli.POS.size(), 1u);

    // The count is taken before the address changes. LoadClientTEF reads the address from the
    // company row again, so the module built above sees the http address without being rebuilt.
    const int antes = int(fake.requisicoes().size());
    c().execute(QStringLiteral("UPDATE EMPRESA SET SUPER_TEF_BASEURL = :U"),
                {{QStringLiteral("U"), QStringLiteral("http://127.0.0.1:%1/api/").arg(QUrl(fake.url()).port())}});
    c().commit();
    EXPECT_EQ(com.LoadClientTEF().Id, 0);
    EXPECT_EQ(int(fake.requisicoes().size()), antes) << "https is still required";
}

TEST_F(CartoesFixture, TheTokenIsSealedInTheDatabaseAndNeverLogged)
{
    const QString token = QStringLiteral("tok-abc.123");
    // The module starts before the column is read: SetUp wrote the token as plain text, and by now
    // it must be stored protected.
    TDMSuperTEF &d = dm();
    const QString guardado = c().scalar(QStringLiteral("SELECT SUPER_TEF_TOKEN FROM EMPRESA WHERE CODIGO = 1")).toString();
    EXPECT_TRUE(cripto::segredoProtegido(guardado));
    EXPECT_FALSE(guardado.contains(token));
    const TClienteTEF cli = d.LoadClientTEF();
    EXPECT_EQ(cli.NomeEmpresa, QStringLiteral("MERCADO BOA VISTA"));
    ASSERT_EQ(cli.POS.size(), 1u);
    EXPECT_EQ(cli.POS[0].Id, 7);
    // The two failures below, an answer that isn't JSON and an unknown payment id, give the
    // program reasons to write to its log before the files are searched.
    fake.respostaNaoJsonNaProxima();
    EXPECT_EQ(d.AddPagamento_RetornaID(7, 2, 1, 1, D("10.00"), QStringLiteral("V1"), QStringLiteral("x"), true), -1);
    d.GetPaymentStatus(424242);
    // Searches the files under the program folder and its subfolders for the token. Key files are
    // skipped, as are files that can't be opened.
    QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.fileName().endsWith(QStringLiteral(".key")) || !f.open(QIODevice::ReadOnly))
            continue;
        EXPECT_FALSE(f.readAll().contains(token.toUtf8())) << f.fileName().toStdString();
    }
    // The two fields are emptied just before the question is asked. One is NULL and the other an
    // empty string, and both count as missing. The token is still filled in, so the message
    // doesn't list it.
    const QString motivoVazio = [&] {
        c().execute(QStringLiteral("UPDATE EMPRESA SET SUPER_TEF_CLIENTKEY = NULL, SUPER_TEF_BASEURL = ''"));
        c().commit();
        return d.MotivoFalhaConfig();
    }();
    EXPECT_TRUE(motivoVazio.startsWith(QStringLiteral("Configuracao do SuperTEF incompleta.\r\nFalta preencher: URL API TEF, Chave do Cliente.")));
}

TEST_F(CartoesFixture, PaymentAtThePosFollowsItsStatusToTheOutcome)
{
    TDMSuperTEF &d = dm();
    const TClienteTEF cli = d.LoadClientTEF();
    using R = fakes::FakeSuperTef::Roteiro;
    // One script for each payment, used in the order of the list below: paid at the third query,
    // left pending, pending with the cancellation refused, paid while being cancelled, and refused
    // by the card.
    R terceira;
    terceira.pagaNaConsulta = 3;
    R pendente, pendenteRecusa, pagaNoCancel, recusada;
    pendente.pendente = pendenteRecusa.pendente = pagaNoCancel.pendente = true;
    pendenteRecusa.cancelamentoRecusado = true;
    pagaNoCancel.pagaNoCancelamento = true;
    recusada.recusa = true;
    fake.proximosPagamentos({terceira, pendente, pendenteRecusa, pagaNoCancel, recusada});
    struct Caso { int status; const char *texto; int tempo; };
    // A time of 0 runs out at once and sends a cancellation. The result is then 5 even when the
    // service refuses to cancel, but 4 when the payment went through in the meantime, so money
    // already taken isn't reported as lost.
    const Caso casos[] = {{4, "PAGAMENTO APROVADO", 60}, {5, "TEMPO ESGOTADO", 0}, {5, "TEMPO ESGOTADO", 0},
                          {4, "PAGAMENTO APROVADO", 0}, {5, "PAGAMENTO CANCELADO OU RECUSADO", 60}};
    int criado = -1;
    for (const Caso &k : casos) {
        TPagamentoSuperTEF dlg(d);
        int id = -1;
        const int s = dlg.ExecutarTransacao(cli, QStringLiteral("CONSUMIDOR"), D("10.00"), 2, 1, 1, id, QStringLiteral("Venda Cod. [50]"),
                                            QStringLiteral("VENDA GERADA NO Vuk-VUK"), k.tempo, [&](int n) { criado = n; });
        EXPECT_EQ(s, k.status) << k.texto;
        EXPECT_EQ(dlg.TextoDesfecho(), QString::fromLatin1(k.texto));
        EXPECT_EQ(dlg.TextoValor(), k.status == 4 ? QStringLiteral("VALOR PAGO R$ 10,00") : QStringLiteral("VALOR A PAGAR R$ 10,00"));
        // The callback receives the new id while the transaction is still running. It must be the
        // same id the caller gets at the end.
        EXPECT_EQ(criado, id);
        // Just the first case matches: it was scripted to be paid at the third query.
        if (k.tempo == 60 && k.status == 4) {
            EXPECT_EQ(dlg.Consultas(), 3);
            EXPECT_EQ(dlg.Progresso(), 100);
        }
    }
    // One cancellation for each of the three cases that ran out of time. The payment approved in
    // time and the refused one send none.
    EXPECT_EQ(fake.cancelamentos(), 3);

    // several terminals: the operator picks one, or gives up
    fake.defineTerminais(2);
    const TClienteTEF dois = d.LoadClientTEF();
    ASSERT_EQ(dois.POS.size(), 2u);
    // Leaving the terminal list ends the transaction before anything is created, so the id keeps
    // its starting -1.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Sair()});
    TPagamentoSuperTEF dlg(d);
    int id = -1;
    EXPECT_EQ(dlg.ExecutarTransacao(dois, {}, D("1.00"), 1, 1, 1, id, {}, {}, 60), 5);
    EXPECT_EQ(dlg.TextoDesfecho(), QStringLiteral("OPERAÇÃO CANCELADA"));
    EXPECT_EQ(id, -1);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    EXPECT_EQ(dlg.ExecutarTransacao(dois, {}, D("1.00"), 1, 1, 1, id, {}, {}, 60), 4);
    EXPECT_EQ(QJsonDocument::fromJson(fake.requisicoes().last().corpo).object().value("pos_id").toInt(), 0) << "last is a query";
    // Each POST overwrites the flag, so it ends up describing the last one sent. The second
    // terminal has id 8.
    bool achou = false;
    for (const auto &r : fake.requisicoes())
        if (r.metodo == "POST")
            achou = QJsonDocument::fromJson(r.corpo).object().value("pos_id").toInt() == 8;
    EXPECT_TRUE(achou) << "the second terminal was charged";
}

TEST_F(CartoesFixture, AServicePaymentNotRecordedIsQueriedNextTimeNotChargedAgain)
{
    linha(1, 91, "C", "30.00");
    // The service approves the payment but withholds the card's data, so the row can't be
    // completed. The walk fails, yet the payment's id is already saved on the row.
    fakes::FakeSuperTef::Roteiro semDados;
    semDados.semDadosDoCartao = true;
    fake.proximosPagamentos({semDados});
    dm();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    QString erro;
    int transmissoes = 0;
    EXPECT_FALSE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; }, nullptr, &erro));
    EXPECT_EQ(fake.criados(), 1);
    const int id = campo(1, "CODIGOPAGAMENTO").toInt();
    EXPECT_GT(id, 0) << "the id is on the row";
    EXPECT_EQ(campo(1, "FEZ_TEF"), QStringLiteral("N"));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QString::number(id)));

    // The card data becomes available. The second walk finds the id on the row and queries that
    // payment instead of creating one, so the fake's count of created payments stays at 1.
    fake.liberarDados();
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; }, nullptr, &erro)) << erro.toStdString();
    EXPECT_EQ(fake.criados(), 1) << "charged once";
    EXPECT_EQ(campo(1, "FEZ_TEF"), QStringLiteral("S"));
    // The fake derives the NSU from the id, so payment 9001 would have 709001. This shows that the
    // data came from the first charge.
    EXPECT_EQ(campo(1, "NSU"), QString::number(700000 + id));
    // The service's time is in UTC and is stored as local time, so the expected value is converted
    // in the same way. The first 19 characters hold the date and time down to the second.
    EXPECT_EQ(campo(1, "DT_TEF_AUTORIZADO").left(19), QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9), QTimeZone::utc())
                                                          .toLocalTime().toString(Qt::ISODate).left(19));
    // The transmission ran in the second walk alone; the failed one stopped before it.
    EXPECT_EQ(transmissoes, 1);
}

TEST_F(CartoesFixture, ARefusedServiceRowFailsTheWalkWhileLaterRowsAreStillOffered)
{
    linha(1, 91, "C", "15.00");
    linha(2, 91, "C", "15.00");
    fakes::FakeSuperTef::Roteiro recusa;
    recusa.recusa = true;
    // An empty script means an approval. When the list runs out, further payments are approved as
    // well, which the second walk depends on.
    fake.proximosPagamentos({recusa, {}});
    dm();
    EXPECT_FALSE(fechamento::ProcessarCartoes(*dados, 50, {}));
    EXPECT_EQ(campo(1, "FEZ_TEF"), QStringLiteral("N"));
    EXPECT_TRUE(campo(1, "CODIGOPAGAMENTO").isEmpty()) << "a refused payment is not followed again";
    EXPECT_EQ(campo(2, "FEZ_TEF"), QStringLiteral("S"));
    // Row 1 has no id left, so it gets a new payment, while row 2 is skipped as already paid: two
    // payments from the first walk plus one makes three.
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, {}));
    EXPECT_EQ(fake.criados(), 3) << "the approved row was not offered again";
    EXPECT_EQ(dm().SincronizarPagamentosPeriodo(QDate(2025, 3, 1), QDate(2025, 3, 31)), 2)
        << "three payments at the service, two rows carry their ids";
}

// Two cards at the service, the second refused: the first cannot be undone at the service, so it
// stays on the sale, told and shown as approved; the closing's page neither undoes nor changes
// it, and the next conclusion charges only the second card and concludes with both.
TEST_F(CartoesFixture, AnApprovedServiceCardStaysOnTheSaleWhenALaterCardFails)
{
    // The second card uses a method of its own, because the closing page changes values by method
    // and the test has to tell the two cards apart.
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 94}, {"DESCRICAO", "DEBITO POS"}, {"TIPO", "E"}, {"USA_SUPERTEF", "S"},
                                                     {"USA_TEF", "N"}, {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}});
    c().commit();
    linha(1, 91, "C", "15.00");
    linha(2, 94, "E", "15.00");
    fakes::FakeSuperTef::Roteiro recusa;
    recusa.recusa = true;
    fake.proximosPagamentos({{}, recusa});
    dm();
    int transmissoes = 0;
    EXPECT_FALSE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; }));
    // A sale with a failed card isn't transmitted, even though another card was approved.
    EXPECT_EQ(transmissoes, 0);
    EXPECT_EQ(campo(1, "FEZ_TEF"), QStringLiteral("S"));
    EXPECT_EQ(campo(1, "CODIGOPAGAMENTO"), QStringLiteral("9001"));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("A venda não foi concluída, mas estes pagamentos já foram APROVADOS no POS e continuam nesta venda:\r\n"
                             "CREDITO POS: R$ 15,00 (pagamento 9001)\r\n\r\nEles não serão cobrados de novo: conclua a venda com eles."));

    // The page holds what the operator sees, and the rules object holds what is stored. They meet
    // through the callbacks: the page hands each new value to Gravar and each warning to Avisar.
    fechamento::TFechamento regras(*dados, 50);
    fechamento::TPaginaPagamento pagina;
    QStringList avisos;
    pagina.Gravar = [&](int forma, const db::Decimal &v) { regras.GravarValorDaForma(forma, v); };
    pagina.Avisar = [&](const QString &titulo, const QString &) { avisos << titulo; };
    pagina.Montar(regras.Linhas(), regras.TotalDaVenda());
    ASSERT_EQ(pagina.Cartoes().size(), 2u);
    EXPECT_TRUE(pagina.Cartoes()[0].Aprovado);
    EXPECT_FALSE(pagina.Cartoes()[1].Aprovado);
    using R = fechamento::TPaginaPagamento::TResultado;
    // An approved card can be neither undone nor given another value. Each of these two attempts
    // adds a warning, which is checked by title further down.
    EXPECT_EQ(pagina.Desfazer(0), R::Recusado);
    pagina.Selecionar(0);
    EXPECT_EQ(pagina.LancarValor(QStringLiteral("10,00")), R::Recusado);
    // The first Esc clears the value of the second card. The next finds nothing left to undo, so
    // it asks to cancel instead.
    EXPECT_EQ(pagina.Esc(), R::Desfeito) << "Esc passes over the approved card";
    EXPECT_EQ(pagina.Cartoes()[1].Valor, D("0"));
    EXPECT_EQ(pagina.Esc(), R::Cancelar);
    // The rules refuse the change as well, without the page, so the stored charge doesn't depend
    // on the screen's own check.
    EXPECT_FALSE(regras.GravarValorDaForma(91, D("0")));
    EXPECT_EQ(avisos, (QStringList{QStringLiteral("Cartão já aprovado"), QStringLiteral("Cartão já aprovado")}));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE CODIGO = 1")).value<db::Decimal>(), D("15.00")) << "the charge stays on the sale";
    EXPECT_EQ(pagina.Recebido(), D("15.00"));

    // the operator puts the second card back and concludes again: only it is charged
    EXPECT_EQ(pagina.LancarValor(QStringLiteral("15,00")), R::Lancado);
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; }));
    // Two payments from the first conclusion plus one now: the approved card was not charged
    // twice.
    EXPECT_EQ(fake.criados(), 3);
    EXPECT_EQ(pagosNoTef(), 2);
    EXPECT_EQ(transmissoes, 1);
}

TEST_F(CartoesFixture, TransmissionErrorAfterTwoCardsUndoesThemAndClearsTheirRows)
{
    linha(1, 92, "C", "15.00");
    linha(2, 93, "E", "15.00");
    terminal();
    QString erro;
    // The callback fails after both cards are approved. Its text is handed back in erro, and the
    // exception doesn't leave ProcessarCartoes.
    EXPECT_FALSE(fechamento::ProcessarCartoes(*dados, 50, [] { throw std::runtime_error("Rejeição 539: duplicidade"); }, nullptr, &erro));
    EXPECT_EQ(erro, QStringLiteral("Rejeição 539: duplicidade"));
    EXPECT_EQ(pagosNoTef(), 0);
    // Both cards are undone and none is confirmed, because confirmation waits until the
    // transmission has succeeded.
    EXPECT_EQ(sim.desfazimentos(), 2);
    EXPECT_EQ(sim.confirmacoes(), 0);
}

TEST_F(CartoesFixture, AFailedRowUndoesTheCardsApprovedEarlierInTheWalk)
{
    linha(1, 92, "C", "15.00");
    linha(2, 92, "C", "15.00");
    terminal();
    // The simulator approves the first card and refuses the second. The two dialog answers below
    // let the walk go on to its end.
    sim.roteiro({QStringLiteral("aprova"), QStringLiteral("recusa")});
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(fechamento::ProcessarCartoes(*dados, 50, {}));
    // Just the approved card needs undoing; the refused one left nothing at the terminal. Cards
    // approved at the service behave differently: they stay on the sale.
    EXPECT_EQ(sim.desfazimentos(), 1);
    EXPECT_EQ(pagosNoTef(), 0);
}

TEST_F(CartoesFixture, ASaleWhoseTerminalRowsAreAllApprovedConcludes)
{
    linha(1, 92, "C", "15.00");
    linha(2, 93, "E", "15.00");
    terminal();
    int transmissoes = 0;
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; }));
    EXPECT_EQ(transmissoes, 1);
    // Both cards are confirmed once the transmission has gone through.
    EXPECT_EQ(sim.confirmacoes(), 2);
    EXPECT_EQ(pagosNoTef(), 2);
    // A second conclusion charges nothing but does transmit again, so a sale whose cards are
    // already paid can still be finished.
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; })) << "every row already approved";
    EXPECT_EQ(transmissoes, 2);
    EXPECT_EQ(sim.pagamentos(), 2) << "nothing charged again";
}

TEST_F(CartoesFixture, ASaleWhoseMethodBecameCardTefWhileOpenIsPaidAtTheTerminalAndConcludes)
{
    // The method was registered as "OUTROS" when the sale took its rows, then corrected to
    // "CARTÃO TEF" with the terminal while the sale stayed open.
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 94}, {"DESCRICAO", "CARTAO"}, {"TIPO", "T"}, {"USA_TEF", "N"},
                                                     {"USA_SUPERTEF", "N"}, {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}, {"ATIVO", "S"}});
    // The row keeps a copy of the method's type, "T", which is out of date after the update below.
    linha(1, 94, "T", "30.00");
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO = 'A', USA_TEF = 'S' WHERE CODIGO = 94"));
    c().commit();
    // Opening the form brings the type of an unpaid row in line with its method, so the walk then
    // treats it as a card for the terminal.
    fechamento::TFechamento(*dados, 50).CriarLinhasDePagamento();  // the closing form opens
    EXPECT_EQ(campo(1, "TIPO").trimmed(), QStringLiteral("A"));
    terminal();
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, {}));
    for (const auto &p : TDialogo::Pedidos())
        EXPECT_FALSE(p.Texto.contains(QStringLiteral("não reconhecido"))) << p.Texto.toStdString();
    EXPECT_EQ(sim.pagamentos(), 1);
    EXPECT_EQ(pagosNoTef(), 1);
    EXPECT_EQ(campo(1, "INDICE"), QStringLiteral("01"));
    EXPECT_EQ(campo(1, "TEF_MODALIDADE").trimmed(), pagamento::ColunaDaModalidade(false, true)) << "the card answered credit";
    // An empty text means that no objection was found to the sale's payments.
    EXPECT_EQ(pagamento::ConferirPagamentosDaVenda(c(), 50), QString()) << "the paid row may go on the receipt";
    // A row paid at the terminal keeps its type when the form opens again.
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO = 'C' WHERE CODIGO = 94"));
    c().commit();
    fechamento::TFechamento(*dados, 50).CriarLinhasDePagamento();
    EXPECT_EQ(campo(1, "TIPO").trimmed(), QStringLiteral("A"));
}

TEST_F(CartoesFixture, FinancingAndInstalmentMenusFollowTheMethod)
{
    // Financing 0 on a credit method leaves the choice to the operator, and a limit of 6
    // instalments opens the second menu.
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET TIPO_FINANCIAMENTOTEF = 0, PARCELAS = 6 WHERE CODIGO = 92"));
    c().commit();
    linha(1, 92, "C", "10.00");
    linha(2, 93, "E", "20.00");
    terminal();
    // Answers are positions counted from zero: the first picks the second kind of financing, and
    // the next picks the third entry, which is 3 instalments.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(2)});
    EXPECT_TRUE(fechamento::ProcessarCartoes(*dados, 50, {}));
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 2) << "financing, then instalments; none for the debit row";
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Selecione o Tipo de Financiamento"));
    EXPECT_EQ(pedidos[1].Opcoes.size(), 6);
    EXPECT_EQ(pedidos[1].Opcoes.at(1), QStringLiteral("2 - (2x) Parcelas"));
    // The last request is the debit row's, so both menus belonged to the credit row.
    EXPECT_EQ(sim.ultimoPedido().value("cartoes").toString(), QStringLiteral("debito"));
    EXPECT_EQ(campo(1, "PARCELAS"), QStringLiteral("3"));
}

TEST_F(CartoesFixture, TransactionsListFiltersByPeriodBrandAndStatus)
{
    EXPECT_EQ(TipoPagamentoSuperTEF(QStringLiteral("2")), QStringLiteral("Credito"));
    EXPECT_EQ(TipoPagamentoSuperTEF(QStringLiteral("4")), QStringLiteral("Voucher"));
    EXPECT_EQ(TipoPagamentoSuperTEF(QString()), QString());
    // An unknown code is shown as it came, and an empty one stays empty, so the list doesn't hide
    // unexpected values.
    EXPECT_EQ(TipoPagamentoSuperTEF(QStringLiteral("9")), QStringLiteral("9"));
    const QDate dia(2025, 3, 7);
    // Rows 1 and 2 fall on the same day at 10:01 and 10:02, with the brand in different letter
    // case. Row 3 is refused and falls on the next day.
    for (int i = 1; i <= 3; ++i) {
        inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", i}, {"VENDAS_MASTER", 50}, {"ID_FORMA", 91}, {"TIPO", "C"}, {"VALOR", D("10.00")},
                                                   {"VALORPAGAMENTO", D("10.00")}, {"FEZ_TEF", "S"}, {"CODIGOPAGAMENTO", 100 + i}, {"BANDEIRA", i == 2 ? "visa" : "VISA"},
                                                   {"TEF_STATUS", i == 3 ? "Recusado" : "Pago"}, {"TIPO_TEF", "2"},
                                                   {"DT_TEF", QDateTime(dia.addDays(i == 3 ? 1 : 0), QTime(10, i))}});
    }
    c().commit();
    // Both ends of the period are included, so the same date twice covers that whole day. Row 2 is
    // the later one and comes first.
    auto lista = TransacoesSuperTEF(c(), dia, dia, QStringLiteral("VISA"));
    ASSERT_EQ(lista.size(), 2u) << "the brand matches without regard to case; the third is of the next day";
    EXPECT_EQ(lista[0].Codigo, 2) << "newest first";
    EXPECT_EQ(lista[0].TipoPagamento, QStringLiteral("Credito"));
    // An empty brand doesn't filter, and the status is also matched without regard to case.
    EXPECT_EQ(TransacoesSuperTEF(c(), dia, dia.addDays(1), {}, QStringLiteral("recusado")).size(), 1u);
    // A period that ends before it begins is an error, not an empty list.
    EXPECT_THROW(TransacoesSuperTEF(c(), dia.addDays(1), dia), std::runtime_error);
    EXPECT_EQ(BandeirasSuperTEF(c()).first(), QStringLiteral("Todas"));
    // No payment from the service is given here, so the detail is built from the row alone and
    // leaves out the synchronised section.
    const QStringList det = DetalheTransacao(lista[0], std::nullopt);
    EXPECT_EQ(det.first(), QStringLiteral("Resumo da transacao"));
    EXPECT_TRUE(det.contains(QStringLiteral("Valor: R$ 10,00"))) << det.join(u'|').toStdString();
    EXPECT_FALSE(det.join(u'\n').contains(QStringLiteral("Detalhes sincronizados")));
}

TEST_F(CartoesFixture, CardRowsNoTerminalCapturedAreLinkedBeforeTheReceiptUnderTheCearaRule)
{
    // Neither the terminal nor the service takes this method, and it asks for the card's capture
    // data, so its rows have to be linked by hand.
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 94}, {"DESCRICAO", "CREDITO MAQUININHA"}, {"TIPO", "C"}, {"USA_TEF", "N"},
                                                     {"USA_SUPERTEF", "N"}, {"EXIGE_CAPTURA_CART", "S"}});
    c().commit();
    linha(1, 94, "C", "12.00");
    linha(2, 94, "C", "18.00");
    fechamento::TCartoesVenda cartoes(*dados, 50);
    int perguntas = 0;
    // Stands in for the link dialog. It fills the answer both times but returns false the second
    // time, so row 2 shows that a cancelled answer isn't saved.
    fechamento::TCartoesVenda::OnCapturarVinculo = [&](TDados &, const QString &texto, fechamento::TRespostaVinculo &r) {
        ++perguntas;
        EXPECT_TRUE(texto == QStringLiteral("CREDITO MAQUININHA    Valor: R$ 12,00")
                    || texto == QStringLiteral("CREDITO MAQUININHA    Valor: R$ 18,00")) << texto.toStdString();
        r = {QStringLiteral("16501555000157"), QStringLiteral("7"), QStringLiteral("01"), QStringLiteral("AUT9")};
        return perguntas == 1;   // the second is cancelled
    };
    cartoes.VincularPagamentosCE();
    EXPECT_EQ(perguntas, 0) << "a company outside the rule links nothing";
    // SetUp placed the company in SC, where nothing was asked. These columns bring it under the
    // rule, with no starting date to hold it back.
    c().execute(QStringLiteral("UPDATE EMPRESA SET UF = 'CE', CRT = 1, OBRIG_VINC_PAG = 'S', DT_VIGENCIA_VINC_PAG = NULL"));
    c().commit();
    // Cancelling a link raises an exception, so the caller can't go on as if the rows were
    // complete. The first row was already saved by then.
    EXPECT_THROW(cartoes.VincularPagamentosCE(), std::runtime_error);
    // The lambda refers to a local variable of this test, so it must not stay installed after the
    // test returns.
    fechamento::TCartoesVenda::OnCapturarVinculo = nullptr;
    EXPECT_EQ(campo(1, "CODIGOAUTORIZACAO"), QStringLiteral("AUT9")) << "linked before the cancel stays linked";
    EXPECT_EQ(campo(1, "TP_INTEGRA"), QStringLiteral("2"));
    EXPECT_TRUE(campo(2, "CODIGOAUTORIZACAO").isEmpty());
}

TEST_F(CartoesFixture, VouchersGoAsVouchersAndAnAbandonedSaleUndoesItsTerminalCards)
{
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 95}, {"DESCRICAO", "VALE TEF"}, {"TIPO", "R"}, {"USA_TEF", "S"},
                                                     {"USA_SUPERTEF", "N"}, {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}});
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 96}, {"DESCRICAO", "VALE POS"}, {"TIPO", "R"}, {"USA_TEF", "N"},
                                                     {"USA_SUPERTEF", "S"}, {"TIPO_FINANCIAMENTOTEF", 1}, {"PARCELAS", 1}});
    c().commit();
    linha(1, 95, "R", "10.00");
    linha(2, 96, "R", "20.00");
    // Sets the hooks through which the closing asks about a started terminal sale and cancels it.
    // They are cleared at the end of the test.
    fechamento::InstalarCartoes(*dados);
    terminal();
    dm();
    int transmissoes = 0;
    ASSERT_TRUE(fechamento::ProcessarCartoes(*dados, 50, [&] { ++transmissoes; }));
    // The simulator's last request is row 1, since row 2 goes to the service.
    EXPECT_EQ(sim.ultimoPedido().value("cartoes").toString(), QStringLiteral("voucher"));
    EXPECT_EQ(sim.ultimoPedido().value("financiamento").toInt(), int(pagamento::TFinanciamento::AVista));
    bool voucher = false;
    // At the service a voucher is transaction type "4", sent as text. The flag describes the last
    // POST.
    for (const auto &r : fake.requisicoes())
        if (r.metodo == "POST")
            voucher = QJsonDocument::fromJson(r.corpo).object().value("transaction_type").toString() == u"4";
    EXPECT_TRUE(voucher);
    EXPECT_EQ(transmissoes, 1);
    EXPECT_FALSE(fechamento::OnVendaTefIniciada()) << "confirmed: nothing left started";

    // another sale: a card approved, then the operator leaves the closing form
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 51}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"TOTAL", D("10.00")}});
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 3}, {"VENDAS_MASTER", 51}, {"ID_FORMA", 92}, {"TIPO", "C"}, {"VALOR", D("10.00")},
                                               {"FEZ_TEF", "N"}});
    c().commit();
    auto &f = static_cast<tef::TTef &>(*servicos::Tef());
    // The card is approved directly at the terminal, without ProcessarCartoes, so no transmission
    // follows and the payment stays started but unconfirmed. The last argument is the code of the
    // payment row.
    ASSERT_TRUE(f.AdicionarPagamento(QStringLiteral("03"), 1, 1, D("10.00"), D("10.00"), D("0"), 3));
    EXPECT_TRUE(fechamento::OnVendaTefIniciada());
    // Leaving the form undoes the started payment at the terminal, and its row is not marked as
    // paid.
    fechamento::TFechamento(*dados, 51).DesfazerAoSair();
    EXPECT_EQ(sim.desfazimentos(), 1);
    EXPECT_EQ(campo(3, "FEZ_TEF"), QStringLiteral("N"));
    fechamento::OnVendaTefIniciada = nullptr;
    fechamento::OnCancelarVendaTef = nullptr;
}

TEST_F(CartoesFixture, AQueryThatKeepsFailingIsLoggedOnceAndItsReturnOnce)
{
    TDMSuperTEF &d = dm();
    d.LoadClientTEF();
    const int id = d.AddPagamento_RetornaID(7, 2, 1, 1, D("10.00"), QStringLiteral("V1"), QStringLiteral("x"), true);
    ASSERT_GT(id, 0);
    // The bad answer applies to one request, so it is set again on each turn. Status 1 keeps the
    // payment open, and the four failures should leave a single log line.
    for (int i = 0; i < 4; ++i) {
        fake.respostaNaoJsonNaProxima();
        EXPECT_EQ(d.GetPaymentStatus(id), 1) << "a failed query keeps the payment pending";
    }
    // The first good answer logs the return. The second query finds nothing changed and adds no
    // line.
    EXPECT_EQ(d.GetPaymentStatus(id), 4);
    EXPECT_EQ(d.GetPaymentStatus(id), 4);
    const QString log = apoio_log();
    EXPECT_EQ(log.count(QStringLiteral("SuperTEF consulta falhou")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("SuperTEF consulta voltou")), 1);
    EXPECT_EQ(d.ResumoPagamentoTEF(id), QStringLiteral("NSU %1 VISA AUT AUT%2").arg(700000 + id).arg(id)) << "no 1x suffix";
}

// The terminal list of the settings: the operator picks one of the client's terminals and is told
// which; giving up is told; a client that does not load tells why.
TEST_F(CartoesFixture, ListPosPicksATerminalOrTellsWhyNot)
{
    TDMSuperTEF &d = dm();
    fake.defineTerminais(2);
    // The answers are used in order by the three calls: terminal 2 and closing the notice, leaving
    // the list and closing the notice, and closing the message about the missing key.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0), TRespostaDialogo::Sair(),
                                TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    TPosDispositivo pos;
    ASSERT_TRUE(ListPOS(d, &pos));
    EXPECT_EQ(pos.Id, 8);
    auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Selecione o Terminal (POS)"));
    EXPECT_EQ(pedidos[0].Opcoes, QStringList({QStringLiteral("POS CAIXA 1"), QStringLiteral("POS CAIXA 2")}));
    EXPECT_TRUE(pedidos[0].Texto.contains(QStringLiteral("[ MERCADO BOA VISTA ]")));
    EXPECT_EQ(pedidos[1].Titulo + QStringLiteral("|") + pedidos[1].Texto, QStringLiteral("POS selecionado|POS CAIXA 2 (ID 8)"));

    TDialogo::LimparPedidos();
    // Leaving the list gives false and still shows a notice, so there are two dialogs again.
    EXPECT_FALSE(ListPOS(d, &pos));
    pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[1].Titulo + QStringLiteral("|") + pedidos[1].Texto, QStringLiteral("Atenção|Operação cancelada."));

    c().execute(QStringLiteral("UPDATE EMPRESA SET SUPER_TEF_CLIENTKEY = NULL WHERE CODIGO = 1"));
    c().commit();
    TDialogo::LimparPedidos();
    // The pointer for the chosen terminal may be left out. Without a client no list opens, and the
    // single dialog gives the reason.
    EXPECT_FALSE(ListPOS(d));
    pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1) << "no list without a client";
    EXPECT_TRUE(pedidos[0].Texto.contains(QStringLiteral("Falta preencher: Chave do Cliente"))) << pedidos[0].Texto.toStdString();
}

// Billing an order's services as NFS-e against the fake national environment: groups and values,
// the tax classification, the refusals that write nothing, the reuse of a refused RPS, and each
// outcome of a transmission recorded on its row.
#include "Apoio.h"

#include "fakes/CertificadosTeste.h"
#include "fakes/FakeNfse.h"
#include "services/nfse/DmNFSe.h"
#include "services/orders/OSNFSe.h"

#include <vector>

// GoogleTest finds this printer by argument-dependent lookup in QString's own namespace, the
// global one, so it has to stay outside the anonymous namespace below. It makes a failed QString
// comparison print readable text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using apoio_os::D;
using apoio_os::inserir;
using os::TOSController;
using fakes::FakeNfse;
using os::TNotaServicoOS;
using os::TResultadoNFSeOS;

// Fixture for billing tests that go through the real client code to a local fake server. A test
// fills the order with ordemServicos and servico, calls faturar, then checks three places: the
// returned result, the rows in NFSE_MASTER, and the notes captured in notas by the transmission
// hook.
class FaturamentoNFSe : public apoio_os::FixtureOS {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the connection behind c(), the dados object and the
        // pasta folder used below are inherited from it.
        FixtureOS::SetUp();
        const auto &t = fakes::certificadosTeste();
        // MATCHING (CODIGO) turns this into an update when the city already exists, so the seed
        // works whatever the base fixture loaded. Billing resolves city names to these codes:
        // 3550308 is expected as the issuer's place and 4205407 as the customer's.
        c().execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
        c().execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (4205407, 'FLORIANOPOLIS', 'SC', 42) MATCHING (CODIGO)"));
        // The company takes the CNPJ of the test certificate, so issuer and signer agree.
        // NFSE_AMBIENTE 0 selects production and 1 homologation, as the homologation test shows by
        // switching between them; CRT 3 is the regime in which the IBS/CBS block is expected.
        c().execute(QStringLiteral("UPDATE EMPRESA SET CNPJ = :C, CIDADE = 'SAO PAULO', UF = 'SP', CRT = '3', NFSE_AMBIENTE = 0, IM = '12345' WHERE CODIGO = 1"),
                    {{"C", t.cnpj}});
        // The certificate password is stored in protected form, not as plain text.
        // PATH_SCHEMA_NFSE points to the same schema folder that is given to the fake server.
        c().execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET UF = 'SP', AMBIENTE = 2, CAMINHO_CERTIFICADO = :CERT, SENHACERTIFICADO = :S, "
                                   "PATH_NFSE = :R, PATH_SCHEMA_NFSE = :SCH WHERE EMPRESA = 1"),
                    {{"CERT", t.clientePfx}, {"S", cripto::protegerSegredo(t.senhaPfx)}, {"R", pasta + QStringLiteral("/NFSe")},
                     {"SCH", QStringLiteral(VAREJO_SCHEMAS_NFSE)}});
        // The customer lives in another state than the issuer, so a wrong choice between the two
        // cities shows up in the incidence checks. The CPF is stored with punctuation on purpose:
        // the DPS must carry digits only.
        c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '529.982.247-25', MUNICIPIO = 'FLORIANOPOLIS', UF = 'SC', ENDERECO = 'RUA A', "
                                   "NUMERO = '10', BAIRRO = 'CENTRO', CEP = '88010000' WHERE CODIGO = 50"));
        c().commit();
        novoAmbiente();
        dm = std::make_unique<TDmNFSe>(*dados);
        // The CA of the test certificates is added to the trusted list so that the client can
        // accept the fake server's certificate.
        dm->CasConfiaveis << t.caPem;
        // The client gives up after 2000 ms, which must stay below the 2500 ms delay set on the
        // fake; otherwise a delayed answer would arrive in time and no longer count as lost.
        dm->TempoLimiteMs = 2000;
        usarNFSe = std::make_unique<os::TUsarServicoNFSe>(*dm);
        // Stores a copy of each note handed to transmission, so tests can inspect DPS fields that
        // are not columns in the database. The lambda captures this, which is why TearDown has to
        // clear the hook.
        os::AoTransmitirNFSeOS = [this](const TNotaServicoOS &n) { notas.push_back(n); };
    }
    void TearDown() override
    {
        // Both hooks are globals that outlive the fixture. Their lambdas refer to this object or
        // to its members, so leaving one installed would let a later test call into a destroyed
        // fixture.
        os::AoTransmitirNFSeOS = {};
        os::AntesDeGravarGrupoNFSeOS = {};
        // usarNFSe was built on *dm, so it is released before dm; the fake server goes after its
        // client.
        usarNFSe.reset();
        dm.reset();
        fake.reset();
        // The base addresses are static state of the client class. An empty address removes the
        // override, so that nothing later in the process is directed to a server that no longer
        // exists.
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, {});
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Homologacao, {});
        FixtureOS::TearDown();
    }
    // A fresh national environment (homologation and production are separate in the real one).
    void novoAmbiente()
    {
        // Assigning here destroys any earlier fake together with its recorded notes and its
        // emission count. The new server has its own address, so both bases must be set again
        // below.
        fake = std::make_unique<FakeNfse>();
        fake->definePastaSchemas(QStringLiteral(VAREJO_SCHEMAS_NFSE));
        fake->defineDemoraMs(2500);
        // Both environments lead to the same fake, so the company's NFSE_AMBIENTE changes how
        // billing treats the answer but not which server receives the request.
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, fake->url());
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Homologacao, fake->url());
    }
    // A concluded order with the services' subtotal and total.
    int ordemServicos(int codigo, const char *subtotal, const char *total, int tipoOS = 1)
    {
        // Situation F is the concluded state that billing requires; the refusal test sets A to get
        // an open order. The default type 1 is the OS_TIPO row whose operation indicator a later
        // test changes.
        ordem(codigo, "F", total, tipoOS);
        // Billing scales the items by total over subtotal, so these two values set the discount:
        // 162 / 180 gives 0.9, and equal values leave the item prices unchanged.
        c().execute(QStringLiteral("UPDATE OS_MASTER SET SUBTOTAL_SERVICOS = :S, TOTAL_SERVICOS = :T WHERE CODIGO = :C"),
                    {{"S", QVariant::fromValue(D(subtotal))}, {"T", QVariant::fromValue(D(total))}, {"C", codigo}});
        c().commit();
        return codigo;
    }
    // Adds one service line to an order and returns its key. The defaults describe a service that
    // can be billed: 2 % ISS, a nine-digit NBS and no retention. The LC116 code is stored exactly
    // as given, with or without the dot and the leading zero.
    int servico(int os, const char *descricao, const char *qtd, const char *preco, const char *lc116, const char *aliq = "2",
                const char *nbs = "101011100", const char *cclass = nullptr, int produto = 0, const char *codTribMun = nullptr,
                const char *retido = "N")
    {
        // The next key is the current maximum plus one, which is enough because a test adds its
        // items one after another over a single connection.
        const int cod = conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM OS_DETALHE"));
        const db::Decimal q = D(qtd), p = D(preco);
        // TOTAL is quantity times price rounded to two decimals, before the order's discount. A
        // produto of 0 is stored as NULL, meaning that the line has no product to take defaults
        // from.
        inserir(c(), QStringLiteral("OS_DETALHE"),
                {{"CODIGO", cod}, {"FK_OS_MASTER", os}, {"TIPO", "S"}, {"FK_PRODUTO", produto > 0 ? QVariant(produto) : QVariant()},
                 {"QTD", q}, {"PRECO", p}, {"TOTAL", (q * p).rounded(2)}, {"DISCRIMINACAO", descricao}, {"COD_SERVICO_LC116", lc116},
                 {"ALIQ_ISS", D(aliq)}, {"COD_NBS", nbs}, {"CCLASSTRIB", cclass}, {"COD_TRIB_MUN", codTribMun}, {"ISS_RETIDO", retido},
                 {"ESTOQUE_BAIXADO", "N"}});
        c().commit();
        return cod;
    }
    // Clears the captured notes before billing, so notas holds only what the latest call
    // transmitted. A test that bills twice must read the first call's notes before calling again.
    TResultadoNFSeOS faturar(int os)
    {
        notas.clear();
        return TOSController::FaturarServicosOS(os);
    }
    // Counts rows in every situation, refused ones included, so it shows both that a refusal wrote
    // nothing and that a retry added no second row.
    int notasDaOS(int os) { return conta(QStringLiteral("SELECT COUNT(*) FROM NFSE_MASTER WHERE FK_OS = :O"), {{"O", os}}); }
    // Reads one column from the newest row of a group, newest meaning the highest CODIGO. The code
    // must be spelled as on the item: 701 and 0701 are different keys here. The column name is put
    // into the text because SQL parameters cannot stand for identifiers.
    QString col(const QString &coluna, int os, const QString &lc116)
    {
        return texto(QStringLiteral("SELECT FIRST 1 %1 FROM NFSE_MASTER WHERE FK_OS = :O AND COD_SERVICO_LC116 = :L ORDER BY CODIGO DESC").arg(coluna),
                     {{"O", os}, {"L", lc116}});
    }

    // Members are destroyed in reverse order of declaration, which gives the same sequence as
    // TearDown: the service registration, then the data module, then the server. Keep this order
    // when adding members.
    std::unique_ptr<FakeNfse> fake;
    std::unique_ptr<TDmNFSe> dm;
    std::unique_ptr<os::TUsarServicoNFSe> usarNFSe;
    std::vector<TNotaServicoOS> notas;
};

TEST_F(FaturamentoNFSe, GruposValoresEAutorizacao)
{
    // 1401 twice and 0701 once; services 180.00 discounted to 162.00 (ratio 0.9).
    const int os = ordemServicos(100, "180", "162");
    // The key of this item is kept to check at the end that it is linked to exactly one note.
    const int a = servico(os, "TROCA DE TELA", "1", "100", "14.01", "2");
    servico(os, "LIMPEZA", "1", "50", "14.01", "5");
    servico(os, "INSTALACAO", "1", "30", "701", "3", "101011100", nullptr, 0, "123");
    // Pending services are counted by item, so this is 3, while Emitidas below counts notes, one
    // for each LC116 group, and gives 2.
    EXPECT_EQ(TOSController::ServicosPendentesNFSe(os), 3);

    const TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(r.Emitidas, 2);
    EXPECT_EQ(r.ComErro, 0);
    EXPECT_EQ(notasDaOS(os), 2);
    EXPECT_EQ(TOSController::ServicosPendentesNFSe(os), 0);
    // 100.00 and 50.00 at 0.9: 90.00 and 45.00; the highest rate, 5 %.
    EXPECT_EQ(col(QStringLiteral("VALOR_SERVICOS"), os, QStringLiteral("14.01")), QStringLiteral("135.00"));
    EXPECT_EQ(col(QStringLiteral("ALIQ_ISS"), os, QStringLiteral("14.01")), QStringLiteral("5.0000"));
    // The ISS follows from the discounted base and the group's highest rate: 135.00 at 5 % is
    // 6.75.
    EXPECT_EQ(col(QStringLiteral("VALOR_ISS"), os, QStringLiteral("14.01")), QStringLiteral("6.75"));
    EXPECT_EQ(col(QStringLiteral("VALOR_SERVICOS"), os, QStringLiteral("701")), QStringLiteral("27.00"));
    // The inner query sorts by order item so that LIST joins the values in a predictable sequence.
    // Unit prices keep four decimals and totals two, and both already include the 0.9 discount.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(PRECO || '/' || TOTAL, ' ') FROM (SELECT D.PRECO, D.TOTAL FROM NFSE_DETALHE D JOIN NFSE_MASTER M "
                                   "ON M.CODIGO = D.FK_NFSE WHERE M.FK_OS = :O ORDER BY D.FK_OS_DETALHE)"),
                    {{"O", os}}),
              QStringLiteral("90.0000/90.00 45.0000/45.00 27.0000/27.00"));
    // The description shows the discounted unit prices, 90,00 and 45,00, not the 100 and 50 typed
    // on the items, so the lines add up to the note's 135.00.
    EXPECT_EQ(col(QStringLiteral("DISCRIMINACAO"), os, QStringLiteral("14.01")),
              QStringLiteral("TROCA DE TELA - 1 x 90,00 = 90,00; LIMPEZA - 1 x 45,00 = 45,00;"));
    // Authorised: number, key, XML, the event and the summary.
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("14.01")), QStringLiteral("2"));
    const QString numero = col(QStringLiteral("NUMERO_NFSE"), os, QStringLiteral("14.01"));
    EXPECT_FALSE(numero.isEmpty());
    EXPECT_EQ(col(QStringLiteral("CHAVE_NACIONAL"), os, QStringLiteral("14.01")).size(), 50);
    EXPECT_TRUE(col(QStringLiteral("XML"), os, QStringLiteral("14.01")).contains(QStringLiteral("Id=\"NFS")));
    // The message has one line for each group, in the order the groups were billed, separated by
    // CR LF.
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("LC116 14.01: NFS-e ") + numero + QStringLiteral(" autorizada.\r\nLC116 701: NFS-e ")))
        << r.Mensagem.toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :O AND TIPO = 'FATURAMENTO' AND DESCRICAO STARTING WITH 'NFS-e ' "
                                   "AND DESCRICAO CONTAINING 'autorizada (LC116 14.01, RPS '"),
                    {{"O", os}}),
              1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFSE_DETALHE D JOIN NFSE_MASTER M ON M.CODIGO = D.FK_NFSE WHERE D.FK_OS_DETALHE = :I"), {{"I", a}}), 1);

    // What was sent: the national codes, the rate, the IBS/CBS block and the municipal code of 3 digits.
    ASSERT_EQ(notas.size(), 2u);
    EXPECT_EQ(notas[0].Dps.cTribNac, QStringLiteral("140101"));
    // The item says 701, and the national code is 070101: the missing leading zero is restored and
    // the suffix 01 added. The row keeps 701, as the col calls above show.
    EXPECT_EQ(notas[1].Dps.cTribNac, QStringLiteral("070101"));
    EXPECT_EQ(notas[1].Dps.cTribMun, QStringLiteral("123"));
    EXPECT_EQ(notas[0].Dps.vServ, D("135.00"));
    ASSERT_TRUE(notas[0].Dps.pAliq.has_value());
    EXPECT_EQ(*notas[0].Dps.pAliq, D("5"));
    EXPECT_TRUE(notas[0].Dps.temIBSCBS);
    // The items gave neither an operation indicator nor a class, so these are the values billing
    // falls back on. The CST is the first three digits of the class: 000001 gives 000.
    EXPECT_EQ(notas[0].Dps.cIndOp, QStringLiteral("050101"));
    EXPECT_EQ(notas[0].Dps.cClassTrib, QStringLiteral("000001"));
    EXPECT_EQ(notas[0].Dps.CST, QStringLiteral("000"));
    EXPECT_EQ(notas[0].Dps.tomaDocumento, QStringLiteral("52998224725"));
    ASSERT_TRUE(notas[0].Dps.tomaEndereco.has_value());
    EXPECT_EQ(notas[0].Dps.tomaEndereco->cMun, QStringLiteral("4205407"));
    // With indicator 050101 the tax falls in the issuer's city, although the customer lives in
    // Florianópolis.
    EXPECT_EQ(notas[0].IncidenciaMunicipio, 3550308);
    EXPECT_EQ(notas[0].IncidenciaNome, QStringLiteral("SAO PAULO"));
    // On a first attempt the batch number equals the RPS number. A reused RPS gets a different
    // batch, as the test of the refused note shows.
    EXPECT_EQ(notas[0].Lote, QString::number(notas[0].Rps));
    // Different prices: quantity 1 and the group's value.
    EXPECT_EQ(notas[0].Quantidade, D("1"));
    EXPECT_EQ(notas[0].ValorUnitario, D("135.00"));
    EXPECT_EQ(notas[0].DescricaoLinha, QStringLiteral("TROCA DE TELA; LIMPEZA"));

    // Nothing left to bill.
    EXPECT_EQ(faturar(os).Mensagem, QStringLiteral("Nenhum servico pendente de NFS-e nesta OS."));
}

TEST_F(FaturamentoNFSe, QuantidadeSomadaComPrecosIguaisEUnidade)
{
    const int os = ordemServicos(101, "90", "90");
    servico(os, "HORA TECNICA", "2", "30", "1706");
    // One item retained by the taker: the whole group is.
    servico(os, "HORA TECNICA", "1", "30", "1706", "2", "101011100", nullptr, 0, nullptr, "S");
    // The product is created after the items and attached to both of them by the update below. Its
    // unit code 3 has to reach the note, which shows that the unit comes from the product.
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 900}, {"DESCRICAO", "SERVICO"}, {"SERVICO", "S"}, {"NFSE_UNIDADE_CODIGO", 3}});
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET FK_PRODUTO = 900 WHERE FK_OS_MASTER = :O"), {{"O", os}});
    c().commit();
    const TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    ASSERT_EQ(notas.size(), 1u);
    // Both lines cost 30, so the quantities can be added: 2 + 1 = 3 at 30 gives the order's 90.
    // With different prices the note would have quantity 1 and the group's value, as in the first
    // test.
    EXPECT_EQ(notas[0].Quantidade, D("3"));
    EXPECT_EQ(notas[0].ValorUnitario, D("30"));
    EXPECT_EQ(notas[0].DescricaoLinha, QStringLiteral("HORA TECNICA"));
    EXPECT_EQ(notas[0].TipoUnidade, 3);
    EXPECT_EQ(notas[0].Dps.cTribNac, QStringLiteral("170601"));
    // Type 2 in the DPS matches ISS_RETIDO = S on the row: one retained item is enough to mark the
    // group.
    EXPECT_EQ(notas[0].Dps.tpRetISSQN, 2);
    EXPECT_EQ(col(QStringLiteral("ISS_RETIDO"), os, QStringLiteral("1706")), QStringLiteral("S"));
}

TEST_F(FaturamentoNFSe, TotalDeServicosVazioNaoZeraANota)
{
    // An order whose services' total was never written bills the items at their value, not at zero.
    const int os = ordemServicos(102, "80", "80");
    // ordemServicos always writes a total, so it is removed afterwards. The subtotal stays at 80;
    // reading the NULL as zero would give a ratio of 0 / 80 and a note of 0.00.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET TOTAL_SERVICOS = NULL WHERE CODIGO = :O"), {{"O", os}});
    c().commit();
    servico(os, "A", "1", "80", "1401");
    const TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(col(QStringLiteral("VALOR_SERVICOS"), os, QStringLiteral("1401")), QStringLiteral("80.00"));
}

TEST_F(FaturamentoNFSe, RecusasNaoGravamNada)
{
    // One refusal: prepara makes the order unacceptable and inicio is the start of the expected
    // message. Only the start is compared, so any text after it is not fixed by this test.
    struct Caso {
        const char *nome;
        std::function<void(int)> prepara;
        QString inicio;
    };
    const QString crlf = QStringLiteral("\r\n");
    const Caso casos[] = {
        {"sem LC116", [this](int os) { servico(os, "SEM CODIGO", "1", "10", ""); },
         QStringLiteral("Servicos SEM codigo LC116 (informe no cadastro do servico/produto e fature novamente):\r\n- SEM CODIGO\r\n")},
        {"sem NBS com a reforma", [this](int os) { servico(os, "SEM NBS", "1", "10", "1401", "2", ""); },
         QStringLiteral("Reforma IBS/CBS ativa: servico SEM codigo NBS. Preencha o campo NBS (9 dígitos) na página Serviço / NFS-e do cadastro do servico:\r\n- SEM NBS\r\n")},
        {"sem NBS sem a reforma",
         [this](int os) {
             // Turning the reform off selects the other missing-NBS message, since the national
             // standard needs the code either way. The loop turns the reform on again before the
             // next case.
             c().execute(QStringLiteral("UPDATE EMPRESA SET ATIVAR_REFORMA = FALSE"));
             servico(os, "SEM NBS", "1", "10", "1401", "2", "");
         },
         QStringLiteral("A NFS-e do padrão nacional leva o código NBS em todo serviço: há serviço SEM NBS. Preencha o campo NBS (9 dígitos) "
                        "na página Serviço / NFS-e do cadastro do serviço:\r\n- SEM NBS\r\n")},
        {"NBS divergentes sem a reforma",
         [this](int os) {
             // Both items fall in group 1401, which becomes a single note, so two different NBS
             // codes cannot be reconciled and billing refuses instead of choosing one.
             c().execute(QStringLiteral("UPDATE EMPRESA SET ATIVAR_REFORMA = FALSE"));
             servico(os, "A", "1", "10", "1401", "2", "101011100");
             servico(os, "B", "1", "10", "1401", "2", "118012000");
         },
         QStringLiteral("NFS-e do padrão nacional - pendências:\r\n- LC116 1401: NBS divergentes (101011100 x 118012000) - ajuste o cadastro ou fature em separado\r\n")},
        {"cClassTrib divergentes",
         [this](int os) {
             // The NBS codes are equal here, so that the classes are the only difference and this
             // refusal cannot come from the NBS check.
             servico(os, "A", "1", "10", "1401", "2", "101011100", "000001");
             servico(os, "B", "1", "10", "1401", "2", "101011100", "200001");
         },
         QStringLiteral("Reforma IBS/CBS - pendencias:\r\n- LC116 1401: cClassTrib divergentes (000001 x 200001) - ajuste o cadastro dos servicos ou fature em separado\r\n")},
        {"CST desconhecido", [this](int os) { servico(os, "A", "1", "10", "1401", "2", "101011100", "999001"); },
         QStringLiteral("Reforma IBS/CBS - pendencias:\r\n- CST 999 (cClassTrib 999001) sem suporte no componente fiscal\r\n")},
        {"municipio do cliente",
         [this](int os) {
             // Only the city name changes and the state stays SC, which is why the expected
             // message quotes the unknown name followed by /SC.
             c().execute(QStringLiteral("UPDATE PESSOA SET MUNICIPIO = 'CIDADE INEXISTENTE' WHERE CODIGO = 50"));
             servico(os, "A", "1", "10", "1401");
         },
         QStringLiteral("Município do cliente (\"CIDADE INEXISTENTE\"/SC) não encontrado na tabela IBGE. Confira o cadastro do cliente.")},
        {"CPF invalido",
         [this](int os) {
             // Seven digits fit neither a CPF, which has 11, nor a CNPJ, which has 14.
             c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '1234567' WHERE CODIGO = 50"));
             servico(os, "A", "1", "10", "1401");
         },
         QStringLiteral("Cliente sem CPF/CNPJ valido no cadastro.")},
        {"consumidor padrao",
         [this](int os) {
             // Customer 1 is the default consumer, which counts as no identified customer. The
             // change is made on this order alone, so it does not affect the next case.
             c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_CLIENTE = 1 WHERE CODIGO = :O"), {{"O", os}});
             servico(os, "A", "1", "10", "1401");
         },
         QStringLiteral("A NFS-e exige cliente identificado. Vincule um cliente a OS antes de faturar.")},
        {"OS aberta",
         [this](int os) {
             c().execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = 'A' WHERE CODIGO = :O"), {{"O", os}});
             servico(os, "A", "1", "10", "1401");
         },
         QStringLiteral("Somente OS CONCLUIDA pode ser faturada.")},
    };
    // Each case gets its own order, from 201 on, so the row count checked at the end of a case
    // cannot include rows of another one.
    int os = 200;
    for (const Caso &k : casos) {
        ++os;
        // The cases share one database, so the company and customer fields that some of them
        // change are restored first. A new case that alters any other shared row needs its reset
        // added here.
        c().execute(QStringLiteral("UPDATE EMPRESA SET ATIVAR_REFORMA = TRUE"));
        c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '529.982.247-25', MUNICIPIO = 'FLORIANOPOLIS' WHERE CODIGO = 50"));
        c().commit();
        ordemServicos(os, "10", "10");
        // A good service beside the faulty one is not issued either.
        servico(os, "BOM", "1", "10", "0701");
        // Runs after the good 0701 item was added. That item is a group of its own and could be
        // billed alone, so zero rows prove that validation covers the whole order before anything
        // is written.
        k.prepara(os);
        c().commit();
        const TResultadoNFSeOS r = faturar(os);
        EXPECT_FALSE(r.Sucesso) << k.nome;
        EXPECT_TRUE(r.Mensagem.startsWith(k.inicio)) << k.nome << ": " << r.Mensagem.toStdString();
        EXPECT_EQ(notasDaOS(os), 0) << k.nome;
    }
    // The fake lives through the whole loop, so a zero here covers all the cases together: no
    // refusal got as far as a transmission.
    EXPECT_EQ(fake->emissoes(), 0);
    (void)crlf;
}

TEST_F(FaturamentoNFSe, ClassificacaoEIndicadorDeOperacao)
{
    // cClassTrib from the procedure (the product's), cIndOp from the NBS table; a 6-digit municipal code stays out.
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 901}, {"DESCRICAO", "SERV"}, {"SERVICO", "S"}, {"CCLASSTRIB", "200001"}});
    // Links NBS 118012000 to indicator 050102, which the first order below must pick up because
    // neither its type nor the company has an indicator yet.
    c().execute(QStringLiteral("UPDATE OR INSERT INTO NFSE_NBS_INDOP (NBS, INDOP) VALUES ('118012000', '050102') MATCHING (NBS)"));
    c().commit();
    int os = ordemServicos(300, "10", "10");
    servico(os, "A", "1", "10", "1401", "2", "118012000", nullptr, 901, "123456");
    TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas[0].Dps.cClassTrib, QStringLiteral("200001"));
    // The item has no class of its own and takes 200001 from product 901; its first three digits
    // give the CST 200.
    EXPECT_EQ(notas[0].Dps.CST, QStringLiteral("200"));
    EXPECT_EQ(notas[0].Dps.cIndOp, QStringLiteral("050102"));
    EXPECT_EQ(notas[0].IncidenciaTipo, 2);
    // The six-digit municipal code is left out of the DPS but stays on the row, as the
    // COD_TRIB_MUN check shows. In the first test the three-digit 123 was sent.
    EXPECT_TRUE(notas[0].Dps.cTribMun.isEmpty());
    EXPECT_EQ(col(QStringLiteral("CIND_OP"), os, QStringLiteral("1401")), QStringLiteral("050102"));
    EXPECT_EQ(col(QStringLiteral("COD_TRIB_MUN"), os, QStringLiteral("1401")), QStringLiteral("123456"));

    // The type's indicator wins; then the company's.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET CIND_OP = '050103' WHERE CODIGO = 1"));
    c().commit();
    os = ordemServicos(301, "10", "10");
    servico(os, "A", "1", "10", "1401", "2", "118012000");
    ASSERT_TRUE(faturar(os).Sucesso);
    // The NBS of this item still maps to 050102 in the table, so getting 050103 proves that the
    // order type has precedence over it.
    EXPECT_EQ(notas.at(0).Dps.cIndOp, QStringLiteral("050103"));
    EXPECT_EQ(notas.at(0).IncidenciaTipo, 1);
    // This indicator also moves the incidence from the issuer's city to the customer's.
    EXPECT_EQ(notas.at(0).IncidenciaMunicipio, 4205407);
    EXPECT_EQ(notas.at(0).IncidenciaNome, QStringLiteral("FLORIANOPOLIS"));
    // The type's indicator has to be cleared, otherwise it would hide the company's value set on
    // the next line.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET CIND_OP = NULL WHERE CODIGO = 1"));
    c().execute(QStringLiteral("UPDATE EMPRESA SET NFSE_CIND_OP = '100301' WHERE CODIGO = 1"));
    c().commit();
    os = ordemServicos(302, "10", "10");
    // This item uses another NBS than the one linked above, so the 050102 row plays no part and
    // the company's 100301 is used.
    servico(os, "A", "1", "10", "1401", "2", "101011100");
    ASSERT_TRUE(faturar(os).Sucesso);
    EXPECT_EQ(notas.at(0).Dps.cIndOp, QStringLiteral("100301"));

    // Simplified regime: no class and no IBS/CBS block; the simplified total percentage; no ISS rate.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = '1', ALIQUOTA_SIMPLES = 6 WHERE CODIGO = 1"));
    c().commit();
    os = ordemServicos(303, "10", "10");
    servico(os, "A", "1", "10", "1401", "2", "101011100");
    r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_FALSE(notas.at(0).Dps.temIBSCBS);
    EXPECT_EQ(notas.at(0).Dps.opSimpNac, 3);
    // The item has a 2 % rate, but under this regime it is not sent in the DPS.
    EXPECT_FALSE(notas.at(0).Dps.pAliq.has_value());
    EXPECT_EQ(notas.at(0).Dps.formaTotTrib, nfse::FormaTotTrib::SimplesNacional);
    // QString treats null and empty as equal, so this accepts a NULL column as well as an empty
    // one. The indicator below is empty too, although the company still has 100301.
    EXPECT_EQ(col(QStringLiteral("CCLASSTRIB"), os, QStringLiteral("1401")), QString());
    EXPECT_EQ(col(QStringLiteral("CIND_OP"), os, QStringLiteral("1401")), QString());

    // Individual micro-entrepreneur: no approximate tax form.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = '4' WHERE CODIGO = 1"));
    c().commit();
    os = ordemServicos(304, "10", "10");
    servico(os, "A", "1", "10", "1401", "2", "101011100");
    ASSERT_TRUE(faturar(os).Sucesso);
    EXPECT_EQ(notas.at(0).Dps.opSimpNac, 2);
    // ALIQUOTA_SIMPLES still holds 6 from the previous case, so the form depends on the regime and
    // not on whether a percentage is present.
    EXPECT_EQ(notas.at(0).Dps.formaTotTrib, nfse::FormaTotTrib::NaoInformado);
}

TEST_F(FaturamentoNFSe, RecusaReusadaComLoteDaSequencia)
{
    const int os = ordemServicos(400, "100", "100");
    servico(os, "A", "1", "100", "1401");
    // The script covers the next emission only. When it is used up the fake authorises again,
    // which is why the second billing below succeeds without a new script.
    fake->roteiro({FakeNfse::Emissao::Recusa});
    TResultadoNFSeOS r = faturar(os);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.ComErro, 1);
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("LC116 1401: ERRO - E0312 - Código de tributação nacional inexistente.\r\nE0160 - ")))
        << r.Mensagem.toStdString();
    // A refused note stays as a row in situation 4, against 2 for an authorised one, with the
    // reason and the DPS kept on it. Its service still counts as pending, so the order can be
    // billed again.
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("4"));
    EXPECT_TRUE(col(QStringLiteral("MOTIVO"), os, QStringLiteral("1401")).startsWith(QStringLiteral("E0312 - ")));
    EXPECT_TRUE(col(QStringLiteral("XML"), os, QStringLiteral("1401")).contains(QStringLiteral("<infDPS")));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :O AND DESCRICAO STARTING WITH 'NFS-e do grupo LC116 1401 com ERRO: E0312'"),
                    {{"O", os}}),
              1);
    const int rps = col(QStringLiteral("NUMERO_RPS"), os, QStringLiteral("1401")).toInt();
    const int codigo = col(QStringLiteral("CODIGO"), os, QStringLiteral("1401")).toInt();
    EXPECT_EQ(TOSController::ServicosPendentesNFSe(os), 1);

    // Billed again: the same RPS and code, a batch from the sequence, one row left.
    r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(notasDaOS(os), 1);
    EXPECT_EQ(col(QStringLiteral("NUMERO_RPS"), os, QStringLiteral("1401")).toInt(), rps);
    EXPECT_EQ(col(QStringLiteral("CODIGO"), os, QStringLiteral("1401")).toInt(), codigo);
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("2"));
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas[0].Rps, rps);
    // The batch cannot repeat the RPS number on a second attempt, so it comes from a sequence
    // whose values start at 900000000, far from the small RPS numbers.
    EXPECT_GE(notas[0].Lote.toLongLong(), 900000000LL);
}

TEST_F(FaturamentoNFSe, QuaisRecusadasSaoReusadas)
{
    const int os = ordemServicos(500, "100", "100");
    const int item = servico(os, "A", "1", "100", "1401");
    // Writes a refused note for the order's item directly into the tables, using the same code for
    // master and detail. The codes passed below increase, so the last row added is the newest to
    // the search.
    auto recusada = [&](int codigo, int rps, const QString &motivo, const QString &xml = {}) {
        inserir(c(), QStringLiteral("NFSE_MASTER"),
                {{"CODIGO", codigo}, {"FK_OS", os}, {"FKEMPRESA", 1}, {"SERIE_RPS", "1"}, {"NUMERO_RPS", rps}, {"SITUACAO", "4"},
                 {"MOTIVO", motivo}, {"XML", xml}});
        inserir(c(), QStringLiteral("NFSE_DETALHE"), {{"CODIGO", codigo}, {"FK_NFSE", codigo}, {"FK_OS_DETALHE", item}});
        c().commit();
    };
    int cod = 0, rps = 0;
    const QList<int> itens{item};
    recusada(9001, 77, QStringLiteral("E0312 - recusada"));
    // The fourth argument says whether the national standard applies. On success the code and RPS
    // of the chosen row come back in cod and rps.
    ASSERT_TRUE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("1"), itens, true, cod, rps));
    EXPECT_EQ(cod, 9001);
    EXPECT_EQ(rps, 77);
    // Newer rows that already made a note do not qualify (national standard only).
    recusada(9002, 78, QStringLiteral("E0014 (outra nota): o RPS 78 já gerou a NFS-e 5"));
    recusada(9003, 79, QStringLiteral("x"), QStringLiteral("<NFSe><infNFSe Id=\"NFS123\"/></NFSe>"));
    // The search goes from newest to oldest and passes over 9003, whose XML holds an issued note,
    // and 9002, whose reason says its RPS already made one. Reusing either number would clash with
    // an existing note, so 9001 is chosen.
    ASSERT_TRUE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("1"), itens, true, cod, rps));
    EXPECT_EQ(cod, 9001);
    // Outside the national standard those two exclusions do not apply, and the newest refused row,
    // 9003, is taken.
    ASSERT_TRUE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("1"), itens, false, cod, rps));
    EXPECT_EQ(cod, 9003);
    // An RPS used by another row, another series, another item: nothing.
    EXPECT_FALSE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("2"), itens, true, cod, rps));
    EXPECT_FALSE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("1"), {item + 1}, true, cod, rps));
    // An authorised note of the same company and series now holds RPS 77. Row 9001 still looks
    // refused, but its number is taken, so it can no longer be reused.
    inserir(c(), QStringLiteral("NFSE_MASTER"), {{"CODIGO", 9100}, {"FKEMPRESA", 1}, {"SERIE_RPS", "1"}, {"NUMERO_RPS", 77}, {"SITUACAO", "2"}});
    c().commit();
    EXPECT_FALSE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("1"), itens, true, cod, rps));
    // Removing the clash makes 9001 eligible again, so the next refusal can only be due to row
    // 9004.
    c().execute(QStringLiteral("DELETE FROM NFSE_MASTER WHERE CODIGO = 9100"));
    c().commit();
    // The newest one without an RPS: a new number.
    recusada(9004, 0, QStringLiteral("falha"));
    // The newest refused row decides: having no RPS, it stops the search, and the older 9001 is
    // not used in its place.
    EXPECT_FALSE(TOSController::TentativaRecusadaDoGrupo(os, QStringLiteral("1"), itens, true, cod, rps));
    const TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    ASSERT_EQ(notas.size(), 1u);
    // The same decision seen through a full billing: a new positive number is drawn, and the batch
    // equals it as on any first attempt.
    EXPECT_NE(notas[0].Rps, 77);
    EXPECT_GT(notas[0].Rps, 0);
    EXPECT_EQ(notas[0].Lote, QString::number(notas[0].Rps));
}

TEST_F(FaturamentoNFSe, RecusadaMudadaPorOutraEstacao)
{
    const int os = ordemServicos(600, "100", "100");
    servico(os, "A", "1", "100", "1401");
    fake->roteiro({FakeNfse::Emissao::Recusa});
    faturar(os);
    ASSERT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("4"));
    const int rps = col(QStringLiteral("NUMERO_RPS"), os, QStringLiteral("1401")).toInt();
    const teste::Banco &b = banco;
    // The hook runs after billing has picked the refused row and before it writes the group. A
    // second connection changes and commits the row in that gap, as another workstation would.
    os::AntesDeGravarGrupoNFSeOS = [&b](const QString &, int) {
        auto outra = b.conectar();
        outra->execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '1'"));
        outra->commit();
    };
    const TResultadoNFSeOS r = faturar(os);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Mensagem, QStringLiteral("Falha ao gravar a NFS-e (grupo LC116 1401): a tentativa anterior (RPS %1) mudou de situação enquanto "
                                         "esta era montada. Atualize a O.S. e fature de novo.")
                              .arg(rps));
    EXPECT_EQ(notasDaOS(os), 1);
    // The count is still the one from the first, refused attempt: the group is written before it
    // is transmitted, so a failed write sends nothing.
    EXPECT_EQ(fake->emissoes(), 1);
}

TEST_F(FaturamentoNFSe, FalhaAoGravarOSegundoGrupoMantemOPrimeiro)
{
    const int os = ordemServicos(700, "60", "60");
    servico(os, "A", "1", "30", "1401");
    servico(os, "B", "1", "30", "0701");
    // Group 1401 comes first and passes the hook untouched; only the write of 0701 fails.
    os::AntesDeGravarGrupoNFSeOS = [](const QString &lc, int) {
        if (lc == QLatin1String("0701"))
            throw std::runtime_error("disco cheio");
    };
    const TResultadoNFSeOS r = faturar(os);
    EXPECT_FALSE(r.Sucesso);
    // The first note is already authorised by the environment when the second group fails, so its
    // row must survive. The message reports only the failure, and the caller learns of the issued
    // note from Emitidas.
    EXPECT_EQ(r.Emitidas, 1);
    EXPECT_EQ(r.Mensagem, QStringLiteral("Falha ao gravar a NFS-e (grupo LC116 0701): disco cheio"));
    EXPECT_EQ(notasDaOS(os), 1);
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("2"));
}

TEST_F(FaturamentoNFSe, RespostasPerdidasEFalhasDoAmbiente)
{
    // The note recorded and never answered: recovered by its DPS.
    int os = ordemServicos(800, "100", "100");
    servico(os, "A", "1", "100", "1401");
    // The fake records the note but the answer does not reach the client in time, so from the
    // client's side the outcome is unknown until it queries by DPS.
    fake->roteiro({FakeNfse::Emissao::Perde});
    TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(r.Emitidas, 1);
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("LC116 1401: NFS-e "))) << r.Mensagem.toStdString();
    EXPECT_TRUE(r.Mensagem.contains(QStringLiteral("já tinha gerado a nota, e ela foi trazida do ambiente nacional."))) << r.Mensagem.toStdString();
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("2"));
    // A single emission proves that the recovery only queried the environment and did not send the
    // DPS again.
    EXPECT_EQ(fake->emissoes(), 1);

    // HTTP 500: an error, the recovery asked (the environment has no note).
    os = ordemServicos(801, "100", "100");
    servico(os, "A", "1", "100", "1401");
    fake->roteiro({FakeNfse::Emissao::Http500});
    r = faturar(os);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.ComErro, 1);
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("LC116 1401: ERRO - "))) << r.Mensagem.toStdString();
    EXPECT_TRUE(r.Mensagem.contains(QStringLiteral("não tem, até agora, NFS-e gerada pela DPS"))) << r.Mensagem.toStdString();
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("4"));
    EXPECT_FALSE(col(QStringLiteral("MOTIVO"), os, QStringLiteral("1401")).isEmpty());

    // E0014 without a note in the environment: error, with the hint to query it.
    os = ordemServicos(802, "100", "100");
    servico(os, "A", "1", "100", "1401");
    // The fake answers that the series and number already exist but holds no such note, so the
    // recovery finds nothing and the row ends as an error with advice for the user.
    fake->roteiro({FakeNfse::Emissao::E0014});
    r = faturar(os);
    EXPECT_EQ(r.ComErro, 1);
    EXPECT_TRUE(r.Mensagem.contains(QStringLiteral("E0014 - Conjunto de Série e Número da DPS já existe para o emitente."))) << r.Mensagem.toStdString();
    EXPECT_TRUE(r.Mensagem.contains(QStringLiteral("A NFS-e desta DPS já existe no ambiente nacional: use F6 · Consultar na tela NFS-e Emitidas para trazê-la.")))
        << r.Mensagem.toStdString();
    // The event is cut to 180 characters of errors.
    const QString ev = texto(QStringLiteral("SELECT FIRST 1 DESCRICAO FROM OS_EVENTO WHERE FK_OS = :O ORDER BY CODIGO DESC"), {{"O", os}});
    // The fixed prefix is not part of the limit: it is added to the 180 characters allowed for the
    // error text.
    EXPECT_LE(ev.size(), QStringLiteral("NFS-e do grupo LC116 1401 com ERRO: ").size() + 180);
}

TEST_F(FaturamentoNFSe, DpsForaDoSchemaNaoSaiEFicaComOTexto)
{
    // An NBS of 5 digits: the signed DPS fails the schema and is never sent.
    const int os = ordemServicos(850, "100", "100");
    // The code is present, so the check for a missing NBS lets it through; its length is caught
    // only when the signed DPS is validated against the schema.
    servico(os, "A", "1", "100", "1401", "2", "10101");
    const TResultadoNFSeOS r = faturar(os);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.ComErro, 1);
    EXPECT_EQ(fake->emissoes(), 0);
    EXPECT_EQ(col(QStringLiteral("SITUACAO"), os, QStringLiteral("1401")), QStringLiteral("4"));
    const QString motivo = col(QStringLiteral("MOTIVO"), os, QStringLiteral("1401"));
    EXPECT_TRUE(motivo.contains(QStringLiteral("cNBS"))) << motivo.toStdString();
    // Schema errors can be long, so the reason stored on the row is limited to 800 characters.
    EXPECT_LE(motivo.size(), 800);
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("LC116 1401: ERRO - "))) << r.Mensagem.toStdString();
}

TEST_F(FaturamentoNFSe, HomologacaoEDepoisProducaoReusaOsRps)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET NFSE_AMBIENTE = 1 WHERE CODIGO = 1"));
    c().commit();
    const int os = ordemServicos(900, "60", "60");
    servico(os, "A", "1", "30", "1401");
    servico(os, "B", "1", "30", "0701");
    TResultadoNFSeOS r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    // Emitidas also counts notes that were only validated in homologation. The rows themselves
    // stay in situation 4 with a TESTE OK reason, so both services are still pending below.
    EXPECT_EQ(r.Emitidas, 2);
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("LC116 1401: TESTE OK - XML validado pela prefeitura (nota NAO emitida; simulacao com numero ")))
        << r.Mensagem.toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFSE_MASTER WHERE FK_OS = :O AND SITUACAO = '4' AND MOTIVO STARTING WITH 'TESTE OK (homologacao): '"),
                    {{"O", os}}),
              2);
    // The numbers are kept as one sorted list, so that the comparison after the production run
    // does not depend on the order in which the rows were written.
    const QString rps = texto(QStringLiteral("SELECT LIST(NUMERO_RPS) FROM (SELECT NUMERO_RPS FROM NFSE_MASTER WHERE FK_OS = :O ORDER BY NUMERO_RPS)"), {{"O", os}});
    EXPECT_EQ(TOSController::ServicosPendentesNFSe(os), 2);

    // Production (another environment): the same RPS numbers, authorised.
    c().execute(QStringLiteral("UPDATE EMPRESA SET NFSE_AMBIENTE = 0 WHERE CODIGO = 1"));
    c().commit();
    // The old fake already holds these series and numbers from the test run. Production must start
    // without them, or the reused RPS numbers would meet existing notes.
    novoAmbiente();
    r = faturar(os);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(NUMERO_RPS) FROM (SELECT NUMERO_RPS FROM NFSE_MASTER WHERE FK_OS = :O ORDER BY NUMERO_RPS)"), {{"O", os}}), rps);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFSE_MASTER WHERE FK_OS = :O AND SITUACAO = '2'"), {{"O", os}}), 2);
}

TEST_F(FaturamentoNFSe, TributoAproximado)
{
    // The table is emptied so that only the two rows below can match: 0701 of type 2, an LC116
    // code, and 101011100 of type 1, an NBS code.
    c().execute(QStringLiteral("DELETE FROM IBPT"));
    inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "0701"}, {"TIPO", "2"}, {"NACIONALFEDERAL", "4.50"}, {"ESTADUAL", "0"}, {"MUNICIPAL", "3.10"}});
    inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "101011100"}, {"TIPO", "1"}, {"NACIONALFEDERAL", "7.25"}, {"ESTADUAL", "0"}, {"MUNICIPAL", "2"}});
    c().commit();
    db::Decimal fed, est, mun;
    // Both codes have a row here, and the NBS wins: 7.25 and not the 4.50 of LC116. Punctuation is
    // dropped before the lookup, so 1.0101.11-00 finds 101011100.
    EXPECT_TRUE(TOSController::TributoAproximadoServico(QStringLiteral("1.0101.11-00"), QStringLiteral("7.01"), fed, est, mun));
    EXPECT_EQ(fed, D("7.25"));
    EXPECT_EQ(mun, D("2"));
    // Without an NBS the LC116 code is used, padded to four digits so that 701 finds 0701.
    EXPECT_TRUE(TOSController::TributoAproximadoServico(QString(), QStringLiteral("701"), fed, est, mun));
    EXPECT_EQ(fed, D("4.50"));
    EXPECT_EQ(mun, D("3.10"));
    EXPECT_FALSE(TOSController::TributoAproximadoServico(QStringLiteral("999999999"), QStringLiteral("1401"), fed, est, mun));
    // The variables still held 4.50 and 3.10 from the call before, so these checks show that a
    // failed lookup sets them to zero instead of leaving old rates behind.
    EXPECT_EQ(fed, D("0"));
    EXPECT_EQ(mun, D("0"));
    EXPECT_FALSE(TOSController::TributoAproximadoServico(QString(), QStringLiteral(" "), fed, est, mun));
}

} // namespace

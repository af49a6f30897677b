/*
 * Exercises TDmPix, the PIX charge module, against a fake provider that records charges, refunds
 * and issued tokens, and against scripted dialogs that record what was asked. The tests write
 * settings into PIX_PSP_CONFIG and EMPRESA by SQL, build a module over dados, and then check its
 * messages, the fake's records, the stored payment status and the log files. Charging follows a
 * fixed order: ConfigurarPSP chooses the provider, then CriarCobranca fills the id and the BR
 * Code, or returns false with the reason in erro. Sealing of stored secrets and the choice of the
 * active company are covered with the same data.
 */
#include "ApoioPix.h"

#include "platform/pix/BrCode.h"

#include <QDirIterator>

using namespace apoio_pix;
using pix::TDmPix;

namespace {

// Being empty, it only gives the suite its name. The last test stands outside the unnamed
// namespace and can still use it, because both are in the same translation unit.
class DmPixTest : public FixturePix {};

// The cases share one database and nothing is undone between them, so their order matters.
// Provider 5 is first refused for lack of a static key, and becomes valid only once the next case
// writes CHAVE_PIX into EMPRESA.
TEST_F(DmPixTest, ConfiguracaoDeCadaProvedor)
{
    struct Caso {
        int banco;
        const char *sqlAntes;   // prepares the case; empty for none
        bool valida;
        const char *mensagem;
        // Compared only when positive, so -1 marks a case whose expiry is not checked.
        int expiracao;
    };
    // Provider 1 starts with 600 seconds; once the column holds 0 the module is expected to answer
    // 3600. That default is also expected where the configuration is refused. Missing data is
    // reported one item at a time: provider 0 asks for the client id and secret, and after these
    // are filled asks for the application key.
    const Caso casos[] = {
        {1, "", true, "", 600},
        {1, "UPDATE PIX_PSP_CONFIG SET EXPIRACAO_SEG = 0 WHERE CODIGO = 1", true, "", 3600},
        {1, "UPDATE PIX_PSP_CONFIG SET ARQ_PFX = NULL WHERE CODIGO = 1", false,
         "GerenciaNet/Efi exige certificado: preencha ARQ_PFX (e SENHA_PFX) na tabela PIX_PSP_CONFIG (codigo 1).", 3600},
        {2, "", false, "Preencha CLIENT_ID e CLIENT_SECRET na tabela PIX_PSP_CONFIG (codigo 2 - Santander).", 3600},
        {3, "UPDATE PIX_PSP_CONFIG SET CLIENT_ID = 'x' WHERE CODIGO = 3", false, "Preencha CHAVE_PIX na PIX_PSP_CONFIG (codigo 3).", 3600},
        {7, "DELETE FROM PIX_PSP_CONFIG WHERE CODIGO = 7", false, "Preencha Client ID e Client Secret de ITAU (botao Configurar credenciais).", 3600},
        // provider 0 falls back to the company's older columns
        {0, "", false, "Informe Client ID e Client Secret do Banco do Brasil (aba PIX do cadastro da Empresa).", 3600},
        {0, "UPDATE EMPRESA SET CLIENTID_BB = 'id-bb', CLIENTSECRET_BB = 'sec-bb' WHERE CODIGO = 1", false,
         "Informe a Application Key (APPKEY) do Banco do Brasil.", 3600},
        {6, "UPDATE PIX_PSP_CONFIG SET ACCESS_TOKEN = 'tok' WHERE CODIGO = 6", false,
         "O Mercado Pago so gera PIX em PRODUCAO - nao funciona em homologacao/teste.\r\n\r\nNa aba \"API PIX\" do cadastro da Empresa, "
         "defina o Ambiente como \"Producao\" e use as credenciais de producao do Mercado Pago.", -1},
        {15, "UPDATE PIX_PSP_CONFIG SET CLIENT_ID = 'a', CLIENT_SECRET = 'b' WHERE CODIGO = 15", false,
         "Preencha Client ID, Secret Key e Access Key do Shipay (botao Configurar credenciais).", 3600},
        {5, "", false, "Informe a Chave PIX estatica em \"Configurar credenciais\".", -1},
        {5, "UPDATE EMPRESA SET CHAVE_PIX = '12345678909' WHERE CODIGO = 1", true, "", -1},
        {16, "", false, "API PIX 16 não suportada pela cobrança PIX dinâmica.", -1},
    };
    for (const Caso &k : casos) {
        // An empty string begins with its terminator, so such a case runs no SQL and uses the data
        // as the previous cases left it.
        if (*k.sqlAntes) {
            c().execute(QString::fromUtf8(k.sqlAntes));
            c().commit();
        }
        // A new module for each case keeps the provider and expiry of one case from leaking into
        // the next.
        TDmPix m(*dados);
        QString msg;
        EXPECT_EQ(m.ConfiguracaoValida(k.banco, msg), k.valida) << k.banco << " " << k.sqlAntes;
        EXPECT_EQ(msg, QString::fromUtf8(k.mensagem)) << k.banco << " " << k.sqlAntes;
        if (k.expiracao > 0)
            EXPECT_EQ(m.ExpiracaoSeg(), k.expiracao) << k.banco << " " << k.sqlAntes;
    }
}

// Name lookup ignores case and surrounding spaces, so "  itau " gives 7. A name it does not know
// gets the same fallback as an empty one, while an unknown code is turned into "PSP " plus its
// number.
TEST_F(DmPixTest, NomesECodigos)
{
    TDmPix m(*dados);
    EXPECT_EQ(TDmPix::NomePSP(16), QStringLiteral("PSP 16"));
    EXPECT_EQ(m.CodigoPSPPorNome(QStringLiteral("  itau ")), 7);
    EXPECT_EQ(m.CodigoPSPPorNome(QString()), 1);             // the company's provider
    EXPECT_EQ(m.CodigoPSPPorNome(QStringLiteral("BANCO X")), 1);
}

TEST_F(DmPixTest, CobrancaEnviaDevedorEDescricaoCortadaESoDepoisDeConfigurar)
{
    TDmPix m(*dados);
    QString tx, br, erro;
    EXPECT_FALSE(m.CriarCobranca(D("10"), {}, {}, {}, tx, br, erro));
    EXPECT_EQ(erro, QStringLiteral("PSP nao configurado (chame ConfigurarPSP antes)."));
    m.ConfigurarPSP(1);
    EXPECT_FALSE(m.CriarCobranca(D("0"), {}, {}, {}, tx, br, erro));
    EXPECT_EQ(erro, QStringLiteral("Valor da cobranca deve ser maior que zero."));

    // Ten characters over what the charge carries: 150 go in and the provider receives 140.
    const QString longa(150, QLatin1Char('d'));
    ASSERT_TRUE(m.CriarCobranca(D("10"), longa, QStringLiteral(" Maria "), QStringLiteral("12345678909"), tx, br, erro)) << erro.toStdString();
    EXPECT_EQ(psp.cobranca(tx).solicitacao.size(), 140);
    // The document's length picks the field: these 11 digits arrive as cpf, the longer value below
    // as cnpj. The name arrives trimmed.
    EXPECT_EQ(psp.cobranca(tx).cpf, QStringLiteral("12345678909"));
    EXPECT_EQ(psp.cobranca(tx).nome, QStringLiteral("Maria"));
    ASSERT_TRUE(m.CriarCobranca(D("10"), {}, QStringLiteral("Empresa"), QStringLiteral("112223330001"), tx, br, erro));
    EXPECT_EQ(psp.cobranca(tx).cnpj, QStringLiteral("112223330001"));
    // With no document the debtor's name is left out as well, though the charge itself still
    // succeeds.
    ASSERT_TRUE(m.CriarCobranca(D("10"), {}, QStringLiteral("Sem doc"), QString(), tx, br, erro));
    EXPECT_TRUE(psp.cobranca(tx).nome.isEmpty());

    // a failed configuration keeps the provider configured before
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET ACCESS_TOKEN = 'tok' WHERE CODIGO = 6"));
    QString msg;
    // Checking provider 6 must not leave it selected: BancoAtual stays 1 and the next charge still
    // goes through provider 1.
    EXPECT_FALSE(m.ConfiguracaoValida(6, msg));
    EXPECT_EQ(m.BancoAtual(), 1);
    EXPECT_TRUE(m.CriarCobranca(D("1"), {}, {}, {}, tx, br, erro)) << erro.toStdString();

    // providers outside the standard API answer that they are not available yet
    c().execute(QStringLiteral("UPDATE EMPRESA SET API_PIX_AMBIENTE = 0"));
    // The environment column is changed first because provider 6 is otherwise refused for its
    // environment, as the first test's table shows. The answer checked here is the one
    // CriarCobranca gives.
    m.ConfigurarPSP(6);
    EXPECT_FALSE(m.CriarCobranca(D("1"), {}, {}, {}, tx, br, erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("ainda nao esta disponivel"))) << erro.toStdString();
}

TEST_F(DmPixTest, BrCodeDoProvedorOuMontadoDaLocation)
{
    TDmPix m(*dados);
    m.ConfigurarPSP(1);
    QString tx, br, erro;
    ASSERT_TRUE(m.CriarCobranca(D("10"), {}, {}, {}, tx, br, erro)) << erro.toStdString();
    EXPECT_EQ(br, psp.cobranca(tx).brCode);   // the provider's text as it came

    // a provider that answers only the location: the dynamic code is built with the company as receiver
    psp.somenteLocation(true);
    ASSERT_TRUE(m.CriarCobranca(D("10"), {}, {}, {}, tx, br, erro)) << erro.toStdString();
    const QString loc = psp.cobranca(tx).location;
    EXPECT_TRUE(pix::crcConfere(br)) << br.toStdString();
    EXPECT_TRUE(br.startsWith(QStringLiteral("000201010212"))) << br.toStdString();
    // BR Code fields are written as id, two-digit length and value, so a 40-character location
    // must appear as "2540" followed by the location. The length is not padded here, so the check
    // relies on a location of 10 to 99 characters. The city below reads the same way: id 60,
    // length 08, "Curitiba".
    EXPECT_TRUE(br.contains(QStringLiteral("25%1%2").arg(loc.size()).arg(loc))) << br.toStdString();
    EXPECT_TRUE(br.contains(QStringLiteral("6008Curitiba"))) << br.toStdString();
}

// Only a refund the provider reports as settled moves the row to DEVOLVIDA. One still in
// processing counts as requested but leaves the row CONCLUIDA, so it can be asked again; a refused
// or unrealized one counts as a failure.
TEST_F(DmPixTest, SoDevolvidoMarcaALinhaDevolvida)
{
    using R = fakes::FakePsp::Devolucao;
    // status is the row's expected status after the refund attempt, and aviso is how the second
    // dialog must begin.
    struct Caso { R resposta; const char *status; const char *aviso; };
    const Caso casos[] = {
        {R::Devolvido, "DEVOLVIDA", "1 devolucao(oes) solicitada(s)"},
        {R::NaoRealizado, "CONCLUIDA", "0 devolucao(oes) solicitada(s), 1 falha(s). Acompanhe"},
        {R::Recusada, "CONCLUIDA", "0 devolucao(oes) solicitada(s), 1 falha(s). Acompanhe"},
        {R::EmProcessamento, "CONCLUIDA", "1 devolucao(oes) solicitada(s), 1 em processamento no PSP. Acompanhe"},
    };
    int venda = 50;
    for (const Caso &k : casos) {
        // Each case gets its own sale, 51 to 54, so its row starts out concluded whatever the
        // previous case did.
        ++venda;
        pixConcluido(venda, venda, "40.00", "E2E-DEV");
        psp.respostaDevolucao(k.resposta);
        // Clears the recorded dialogs so that the count of two below belongs to this case alone.
        TDialogo::LimparPedidos();
        // The first answer goes to the question about refunding the sale, the second to the notice
        // with the result.
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
        TDmPix::DmPix().OferecerDevolucaoVenda(venda);
        EXPECT_EQ(statusPix(venda), QString::fromLatin1(k.status)) << k.status;
        // Must be an ASSERT: the lines below index both dialogs.
        ASSERT_EQ(TDialogo::Pedidos().size(), 2);
        EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.startsWith(QStringLiteral("A venda %1 possui R$ 40,00 recebido(s) via PIX.").arg(venda)));
        EXPECT_TRUE(TDialogo::Pedidos()[1].Texto.startsWith(QString::fromLatin1(k.aviso))) << TDialogo::Pedidos()[1].Texto.toStdString();
    }
    // asking again with the same id tells the current status: settled now
    psp.respostaDevolucao(R::Devolvido);
    // venda is still 54, the sale whose refund was left in processing and whose row is therefore
    // still CONCLUIDA.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    TDmPix::DmPix().OferecerDevolucaoVenda(venda);
    EXPECT_EQ(statusPix(venda), QStringLiteral("DEVOLVIDA"));
    EXPECT_EQ(psp.devolucoesPedidas().last(), QStringLiteral("E2E-DEV/DEV%1/40.00").arg(venda));
    // Once from the loop and once from the repeat: both requests carry the id DEV54, so the
    // provider sees the same refund and not a second one.
    EXPECT_EQ(psp.devolucoesPedidas().count(QStringLiteral("E2E-DEV/DEV%1/40.00").arg(venda)), 2);
    EXPECT_TRUE(logPix().contains(QStringLiteral("status=EM_PROCESSAMENTO")));
}

TEST_F(DmPixTest, VendaSemPixConcluidoNaoPerguntaNada)
{
    // Sale 70 gets two rows, one ATIVA and one DEVOLVIDA. Neither is CONCLUIDA, so there is
    // nothing to refund, and no dialog answer is queued because none should open.
    pixConcluido(70, 70, "10.00", "E2E", "GERENCIANET/EFI", "ATIVA");
    pixConcluido(71, 70, "10.00", "E2E", "GERENCIANET/EFI", "DEVOLVIDA");
    TDmPix::DmPix().OferecerDevolucaoVenda(70);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}

TEST_F(DmPixTest, LogPixAcrescentaLinhas)
{
    TDmPix::GravarLogPix(QStringLiteral("primeira"));
    TDmPix::GravarLogPix(QStringLiteral("segunda"));
    // Lines end in CRLF, and skipping empty parts drops the piece after the last one. Only the
    // ending of each line is compared, since text precedes the " - ".
    const QStringList linhas = logPix().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_TRUE(linhas[0].endsWith(QStringLiteral(" - primeira")));
    EXPECT_TRUE(linhas[1].endsWith(QStringLiteral(" - segunda")));
}

TEST_F(DmPixTest, SegredosSeladosNaPrimeiraPartidaENuncaNoLog)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET CLIENTID_BB = 'id-bb', CLIENTSECRET_BB = 'segredo-bb-123', APPKEY_BB = 'app-key-bb-9', "
                               "ACCESSTOKEN_MERCADOPAGO = 'APP_USR-token-mp', CHAVE_PIX = '12345678909'"));
    // The developer key takes its longest accepted value: its sealed form fits the column.
    const QString chaveLonga(250, QLatin1Char('k'));
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET CLIENT_SECRET = 'segredo-claro-4', SENHA_PFX = 'senha-pfx-4', "
                               "ACCESS_TOKEN = 'token-claro-4', DEVELOPER_KEY = :K WHERE CODIGO = 4"),
                {{QStringLiteral("K"), chaveLonga}});
    c().commit();
    EXPECT_EQ(pix::SelarSegredosPix(c()), 7);   // three copied from EMPRESA, four of row 4
    // Sealing must be repeatable: a second run recognizes sealed values and leaves them alone.
    EXPECT_EQ(pix::SelarSegredosPix(c()), 0);   // nothing left in clear

    const QStringList segredos = {QStringLiteral("segredo-bb-123"), QStringLiteral("APP_USR-token-mp"), QStringLiteral("segredo-claro-4"),
                                  QStringLiteral("app-key-bb-9"), chaveLonga,
                                  QStringLiteral("senha-pfx-4"), QStringLiteral("token-claro-4"), fakes::FakePsp::clientSecret(),
                                  fakes::certificadosTeste().senhaPfx};
    // Returns the table.column names where a secret can be read, so a failure shows which column
    // holds it. It searches within the text of every column, which also catches a secret embedded
    // in a longer value.
    auto emClaro = [&](const QString &tabela) {
        db::Query q(c());
        q.exec(QStringLiteral("SELECT * FROM ") + tabela);
        QStringList achados;
        while (q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                for (const QString &s : segredos)
                    if (q.field(i).asString().contains(s))
                        achados << tabela + QLatin1Char('.') + q.fieldName(i);
        return achados;
    };
    EXPECT_EQ(emClaro(QStringLiteral("PIX_PSP_CONFIG")), QStringList());
    EXPECT_EQ(emClaro(QStringLiteral("EMPRESA")), QStringList());
    // copied where they belong, and still usable
    TDmPix m(*dados);
    m.ConfigurarPSP(0);
    QString msg;
    // Both outcomes show that the sealed values can be read back: a missing client secret or
    // application key would give a different message, as in the first test.
    EXPECT_TRUE(m.ConfiguracaoValida(0, msg) || msg == QStringLiteral("Informe a Chave PIX do Banco do Brasil.")) << msg.toStdString();
    EXPECT_EQ(m.ChavePixEstatica(), QStringLiteral("12345678909"));

    // a charge and a refused refund go through; no secret or token reaches a log
    m.ConfigurarPSP(1);
    QString tx, br, erro;
    ASSERT_TRUE(m.CriarCobranca(D("5"), {}, {}, {}, tx, br, erro)) << erro.toStdString();
    psp.respostaDevolucao(fakes::FakePsp::Devolucao::Recusada);
    // The refund's result is ignored; what matters is the error text, which is logged next so that
    // the scan covers it.
    m.EstornarPix(QStringLiteral("E1"), D("5"), QStringLiteral("DEV1"), erro);
    TDmPix::GravarLogPix(erro);
    QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
    int arquivos = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.fileName().endsWith(QLatin1String(".txt")) && !f.fileName().endsWith(QLatin1String(".log")))
            continue;
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray conteudo = f.readAll();
        ++arquivos;
        for (const QString &s : segredos)
            EXPECT_FALSE(conteudo.contains(s.toUtf8())) << f.fileName().toStdString() << " " << s.toStdString();
    }
    // Without this the scan would pass even if it had found no log file to read.
    EXPECT_GE(arquivos, 1);
}

} // namespace

namespace {

TEST_F(DmPixTest, ProvedorSemEnderecosConfigurados)
{
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET CLIENT_ID = 'a', CLIENT_SECRET = 'b', CHAVE_PIX = 'k@x.com' WHERE CODIGO = 7"));
    c().commit();
    TDmPix m(*dados);
    // Credentials and key are filled in, so what remains missing is the addresses, and that is
    // reported by the charge through erro.
    m.ConfigurarPSP(7);
    QString tx, br, erro;
    EXPECT_FALSE(m.CriarCobranca(D("1"), {}, {}, {}, tx, br, erro));
    EXPECT_EQ(erro, QStringLiteral("Enderecos da API PIX de ITAU nao configurados (EnderecosPix.ini, secao PSP7)."));
}

} // namespace

namespace {

TEST_F(DmPixTest, ReconfigurarComOsMesmosDadosGuardaOToken)
{
    TDmPix m(*dados);
    QString tx, br, erro, st, e2e;
    m.ConfigurarPSP(1);
    ASSERT_TRUE(m.CriarCobranca(D("1"), {}, {}, {}, tx, br, erro)) << erro.toStdString();
    m.ConfigurarPSP(1);
    ASSERT_TRUE(m.ConsultarCobranca(tx, st, e2e, erro)) << erro.toStdString();
    // The charge and the query share one token. If the second ConfigurarPSP discarded it, the
    // query would have to request another and the count would be 2.
    EXPECT_EQ(psp.tokensEmitidos(), 1);
}

} // namespace

TEST_F(DmPixTest, OlderKeysAndTheReceiverAreTheActiveCompanys)
{
    // A second company with its own provider and static key: with it active, the module reads
    // its row, not the first company's.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CHAVE_PIX = 'primeira@loja.com.br' WHERE CODIGO = 1"));
    // With the key in row 5 empty, ChavePixEstatica has to take it from the company's own row.
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET CHAVE_PIX = NULL WHERE CODIGO = 5"));
    teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("CHAVE_PIX"), QStringLiteral("segunda@loja.com.br")},
                          {QStringLiteral("API_PIX_BANCO"), 7}},
                         QStringLiteral("X"));
    c().commit();
    TDmPix m(*dados);
    // The same module serves both companies: idEmpresa changes after it is built, so the active
    // company must be looked up at each call and not kept from construction.
    dados->idEmpresa = 1;
    EXPECT_EQ(QStringLiteral("primeira@loja.com.br"), m.ChavePixEstatica());
    EXPECT_EQ(1, m.CodigoPSPPorNome(QString()));
    dados->idEmpresa = 2;
    EXPECT_EQ(QStringLiteral("segunda@loja.com.br"), m.ChavePixEstatica());
    EXPECT_EQ(7, m.CodigoPSPPorNome(QString()));
}

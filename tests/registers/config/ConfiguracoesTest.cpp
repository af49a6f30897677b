// The settings rules on a migrated database: the CSC and schema checks, the certificate of the
// company, the secrets never shown nor stored in the clear, the save order with its refusals, the
// e-mail security, the revenue codes, the scale layout at the counter, the technical responsible.
#include "registers/config/Configuracoes.h"
#include "registers/config/RespTecnico.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "checkout/EtiquetaBalanca.h"
#include "checkout/VendaVuk.h"
#include "catalogue/DMEstoque.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/FakeSefaz.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fiscal/nfce/DmNFe.h"
#include "platform/db/DataSet.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using config::TFalhaCSC;

namespace {

// Long enough to pass the CSC length check, where 15 characters count as short and 16 do not. The
// same constant is typed, read back after sealing and given to the fake authority, so one value
// links all these comparisons.
const QString kToken36 = QStringLiteral("123456789012345678901234567890123456");

// Each test gets its own module and talks to the settings rules without a window. Dialogs go to a
// responder that records them in `pedidos` and answers from `respostas`, which is how a test sees
// why a save was refused.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module comes first, because the context settings and the company row below are
        // written through it.
        m = std::make_unique<apoio::Modulo>(QStringLiteral("config"));
        // This must match the CODIGO of the row inserted below and the EMPRESA = 1 filter in
        // coluna(). Supervisor is on so that a save does not stop at the authorisation step;
        // OrdemDaGravacaoERecusas switches it off to test that step.
        m->d().idEmpresa = 1;
        m->d().eSupervisor = true;
        // The company carries the CNPJ of the test certificate, so ValidarCertificado accepts
        // clientePfx and refuses the one issued to another CNPJ. No parameters row is inserted
        // here: creating it is left to Abrir and Gravar.
        apoio::inserirMinimo(*m, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj},
                              {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("UF"), QStringLiteral("SP")}});
        TDialogo::LimparPedidos();
        // The lambda captures the fixture, so it must be removed in TearDown before the fixture is
        // destroyed; otherwise a later dialog would call into a dead object.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            // Queued answers are used first to last. With an empty queue the reply is button 1, so
            // a test queues an answer only where it needs a different one, such as button 0 for
            // "Não".
            return respostas.isEmpty() ? TRespostaDialogo::Botao(1) : respostas.takeFirst();
        });
    }
    // Gravar reports a refusal as a dialog and a plain false, so a failed test prints the recorded
    // dialogs; without them the output would not say which check stopped the save.
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        if (HasFailure())
            std::cerr << pedidos.join(QLatin1Char('\n')).toStdString() << std::endl;
    }

    // The window's values for a save that passes every check.
    config::TTelaConfig telaValida()
    {
        // Default values are enough for a save to pass, so a test fills in only the fields it is
        // about. The result is a copy that can be changed freely.
        config::TTelaConfig t;
        return t;
    }
    // Can be called several times in one test: a second object over the same module shows what an
    // earlier save really stored.
    std::unique_ptr<config::TConfiguracoes> abrir()
    {
        auto c = std::make_unique<config::TConfiguracoes>(m->d());
        c->Abrir();
        // Set after Abrir, which puts the dataset in insert or edit mode. Gravar refuses a schema
        // folder without its XSD, so without this line the saves that should succeed would stop
        // there. The value stays pending until Gravar.
        c->Config().definir(QStringLiteral("PATHSCHEMAS"), QStringLiteral(VAREJO_SCHEMAS_NFE));
        return c;
    }
    // Reads the table with its own SELECT instead of the edited dataset, so a pending change does
    // not show up as saved. The column name goes in as text because SQL cannot bind an identifier;
    // pass literals only. NULL and an empty text both come back as an empty string.
    QString coluna(const QString &c)
    {
        return m->valor(QStringLiteral("SELECT %1 FROM VENDAS_PARAMETROS WHERE EMPRESA = 1").arg(c)).toString();
    }

    // Objects built from m->d() keep using that context: changing eSupervisor after abrir()
    // affects the next Gravar. They must therefore not outlive the module; as locals of the test
    // body they end first.
    std::unique_ptr<apoio::Modulo> m;
    QStringList pedidos;
    QList<TRespostaDialogo> respostas;
};

} // namespace

// The id is checked for digits and length, then the token for length. Seven digits are too long, "
// 2 " passes because blanks around it are ignored, 15 token characters are short and 16 are
// enough. Both empty is valid, but a token is measured even when the id is empty.
TEST(ConfigCSC, TabelaDeCasos)
{
    struct Caso {
        const char *id, *token;
        TFalhaCSC esperado;
    } casos[] = {
        {"", "", TFalhaCSC::fcNenhuma},
        {"1A", "", TFalhaCSC::fcIdNaoNumerico},
        {"1234567", "", TFalhaCSC::fcIdLongo},
        {"000001", "123456789012345678901234567890123456", TFalhaCSC::fcNenhuma},
        {"1", "123456789012345", TFalhaCSC::fcTokenCurto},
        {"1", "1234567890123456", TFalhaCSC::fcNenhuma},
        {"  2 ", "", TFalhaCSC::fcNenhuma},
        {"", "ABC", TFalhaCSC::fcTokenCurto},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(config::VerificarCSC(QString::fromLatin1(c.id), QString::fromLatin1(c.token)), c.esperado) << c.id << " / " << c.token;
    // Typing in the id: digits up to 6, control characters always.
    EXPECT_TRUE(config::AceitaTeclaIdToken(QLatin1Char('5'), QStringLiteral("12345"), false));
    // With six digits already there, the last argument decides: false refuses a seventh digit,
    // true accepts it.
    EXPECT_FALSE(config::AceitaTeclaIdToken(QLatin1Char('5'), QStringLiteral("123456"), false));
    EXPECT_TRUE(config::AceitaTeclaIdToken(QLatin1Char('5'), QStringLiteral("123456"), true));
    EXPECT_FALSE(config::AceitaTeclaIdToken(QLatin1Char('A'), QString(), false));
    // Character 8 is Backspace. It has to pass at the full length too, or a complete id could not
    // be shortened.
    EXPECT_TRUE(config::AceitaTeclaIdToken(QChar(8), QStringLiteral("123456"), false));
}

TEST(ConfigSchemas, PastaSemXsdRecusadaComONome)
{
    EXPECT_TRUE(config::ProblemaPastaSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE)).isEmpty());
    // A folder that exists but holds no XSD, so the problem found is the missing schema. The
    // message must name both the file and the folder for the user to act on it.
    const QString vazia = teste::PastaPrograma(QStringLiteral("schemas_vazia"));
    const QString p = config::ProblemaPastaSchemas(vazia);
    EXPECT_TRUE(p.contains(QStringLiteral("nfe_v4.00.xsd"))) << p.toStdString();
    // The message shows the path with the platform's separators, so the expected text is converted
    // the same way; comparing with Qt's forward slashes would fail on Windows.
    EXPECT_TRUE(p.contains(QDir::toNativeSeparators(vazia))) << p.toStdString();
    // An empty path is also a problem; it is not taken as "not configured, skip the check".
    EXPECT_FALSE(config::ProblemaPastaSchemas(QString()).isEmpty());
}

TEST(ConfigCertificado, DaEmpresaOutroCnpjESenhaErrada)
{
    const auto &t = fakes::certificadosTeste();
    // The expected CNPJ is given with punctuation while the result is compared with the
    // certificate's own form, so the match must not depend on dots, slash and dash.
    const config::TCertificadoLido ok = config::ConferirCertificado(t.clientePfx, t.senhaPfx, QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(ok.Cnpj, t.cnpj);
    EXPECT_TRUE(ok.Validade.isValid());
    // Another company's certificate: refused naming both CNPJs.
    const auto &f = fakes::certificadosForjados();
    // A try block instead of EXPECT_THROW because the message itself is checked. FAIL() right
    // after the call turns a missing exception into a test failure.
    try {
        config::ConferirCertificado(f.outroCnpjPfx, t.senhaPfx, t.cnpj);
        FAIL() << "aceitou o certificado de outro CNPJ";
    } catch (const std::runtime_error &e) {
        const QString m = QString::fromUtf8(e.what());
        EXPECT_TRUE(m.contains(f.outroCnpj) && m.contains(t.cnpj)) << e.what();
    }
    // A wrong password and a missing path raise the same exception type as a foreign CNPJ, so a
    // caller can handle the three with one catch.
    EXPECT_THROW(config::ConferirCertificado(t.clientePfx, QStringLiteral("errada"), t.cnpj), std::runtime_error);
    EXPECT_THROW(config::ConferirCertificado(QStringLiteral("/nao/existe.pfx"), t.senhaPfx, t.cnpj), std::runtime_error);
}

TEST(ConfigEmail, SegurancaEDicas)
{
    // One flag alone picks its item: SSL gives 1, TLS gives 2, neither gives 0. When both are "S"
    // the port settles it: 465 gives 1 and 587 gives 2.
    struct Caso {
        const char *ssl, *tls, *porta;
        int item;
    } casos[] = {{"N", "S", "587", 2}, {"S", "N", "465", 1}, {"S", "S", "465", 1}, {"S", "S", "587", 2}, {"N", "N", "25", 0}, {"", "", "", 0}};
    for (const Caso &c : casos)
        EXPECT_EQ(config::ItemSegurancaEmail(QString::fromLatin1(c.ssl), QString::fromLatin1(c.tls), QString::fromLatin1(c.porta)), c.item)
            << c.ssl << c.tls << c.porta;
    EXPECT_EQ(config::ParSegurancaEmail(1), qMakePair(QStringLiteral("S"), QStringLiteral("N")));
    EXPECT_EQ(config::ParSegurancaEmail(2), qMakePair(QStringLiteral("N"), QStringLiteral("S")));
    // An index of -1, which Qt uses for "nothing selected", is stored as no encryption instead of
    // leaving the flags undefined.
    EXPECT_EQ(config::ParSegurancaEmail(-1), qMakePair(QStringLiteral("N"), QStringLiteral("N")));
    const auto d1 = config::DicaSegurancaEmail(1, QStringLiteral("587"));
    EXPECT_TRUE(d1.Alerta);
    EXPECT_EQ(d1.Texto, QStringLiteral("Atenção: SSL/TLS na conexão costuma ser a porta 465."));
    // The blanks around 465 are deliberate: the port is compared after trimming, so the warning
    // still appears.
    const auto d2 = config::DicaSegurancaEmail(2, QStringLiteral(" 465 "));
    EXPECT_TRUE(d2.Alerta);
    EXPECT_EQ(d2.Texto, QStringLiteral("Atenção: a porta 465 não usa STARTTLS. Use 587."));
    EXPECT_FALSE(config::DicaSegurancaEmail(2, QStringLiteral("587")).Alerta);
    EXPECT_EQ(config::DicaSegurancaEmail(0, QString()).Texto, QStringLiteral("Sem criptografia: apenas servidor interno."));
}

TEST(ConfigSped, CodigosDeReceitaPorUF)
{
    EXPECT_TRUE(config::CodigosReceitaDaUF(QStringLiteral("SP")).isEmpty());
    // The state is matched without regard to case or outer blanks. The size check is an ASSERT
    // because go[0] is read next and would be out of range on an empty list.
    const auto go = config::CodigosReceitaDaUF(QStringLiteral(" go "));
    ASSERT_EQ(go.size(), 36);
    EXPECT_EQ(config::DescricaoCodigoReceita(go[0].Codigo, go[0].Descricao), QStringLiteral("041 - Contribuicao PROTEGE, relativo a fruicao"));
    EXPECT_EQ(go[0].Codigo, QStringLiteral("041"));
    // Without a description the code stands alone, with no trailing dash; without a code the
    // result is empty even if a description exists.
    EXPECT_EQ(config::DescricaoCodigoReceita(QStringLiteral("108"), QString()), QStringLiteral("108"));
    EXPECT_TRUE(config::DescricaoCodigoReceita(QString(), QStringLiteral("x")).isEmpty());
}

TEST(ConfigCredenciais, TamanhoEEnderecoDeAtualizacao)
{
    // 49 characters is the longest accepted value and 50 the first refused. The message lists only
    // the fields over the limit, each with its length, so the one-letter user name must not appear
    // in it.
    EXPECT_TRUE(config::ProblemaTamanhoCredenciais(QString(49, QLatin1Char('u')), QString(49, QLatin1Char('s')), QString()).isEmpty());
    const QString p = config::ProblemaTamanhoCredenciais(QStringLiteral("u"), QString(50, QLatin1Char('s')), QStringLiteral("b"));
    EXPECT_TRUE(p.contains(QStringLiteral("- Senha do aplicativo: 50 caracteres"))) << p.toStdString();
    EXPECT_FALSE(p.contains(QStringLiteral("Usuário do aplicativo")));
    EXPECT_TRUE(config::ProblemaEnderecoAtualizacao(QString()).isEmpty());
    EXPECT_TRUE(config::ProblemaEnderecoAtualizacao(QStringLiteral("https://atualiza.exemplo.com.br/versao.json")).isEmpty());
    for (const char *ruim : {"http://atualiza.exemplo.com.br/versao.json", "ftp://servidor/arquivo", "servidor.com/arquivo", "https://"})
        EXPECT_FALSE(config::ProblemaEnderecoAtualizacao(QString::fromLatin1(ruim)).isEmpty()) << ruim;
}

TEST(ConfigBalanca, LayoutEModo)
{
    // Positions count from 1 and the value must end by position 13. Position 8 with 5 digits ends
    // at 12, 9 ends at 13, and 10 would end at 14 and is refused.
    EXPECT_TRUE(config::LayoutCabe(8, 5));
    EXPECT_TRUE(config::LayoutCabe(9, 5));
    EXPECT_FALSE(config::LayoutCabe(10, 5));
    EXPECT_FALSE(config::LayoutCabe(0, 5));
    EXPECT_FALSE(config::LayoutCabe(8, 14));
    // Text that is not a number falls back to the second argument; blanks around a number are
    // ignored.
    EXPECT_EQ(config::NumeroDoLayout(QStringLiteral("x"), 8), 8);
    EXPECT_EQ(config::NumeroDoLayout(QStringLiteral(" 9 "), 8), 9);
    // Total-price mode is always saved as model 3. Turning it off changes only a stored 3, back to
    // 1; models 2 and 4 say nothing about this mode and are kept.
    EXPECT_EQ(config::ModeloBalancaAoGravar(true, 1), 3);
    EXPECT_EQ(config::ModeloBalancaAoGravar(false, 3), 1);
    EXPECT_EQ(config::ModeloBalancaAoGravar(false, 2), 2);
    EXPECT_EQ(config::ModeloBalancaAoGravar(false, 4), 4);
}

// A company without a parameters row gets one with its defaults; NULL CT-e columns get theirs,
// an empty text is kept; a CONFIG table left empty gets a row with VERSAO 500.
TEST_F(ConfigTest, AbrirInsereLinhasEPadroesDoCTe)
{
    // Both rows are now absent: CONFIG by this delete, and the company's parameters because SetUp
    // inserts only EMPRESA. Abrir has to prepare the two of them.
    m->sql(QStringLiteral("DELETE FROM CONFIG"));
    auto c = abrir();
    EXPECT_TRUE(c->Config().inserindo());
    EXPECT_EQ(c->Config().inteiro(QStringLiteral("AMBIENTE")), 1);
    EXPECT_EQ(c->Config().texto(QStringLiteral("CTE_SERIE")), QStringLiteral("1"));
    EXPECT_EQ(c->Config().inteiro(QStringLiteral("VERSAO_CTE")), 2);
    // Only the end of the path is compared, since the base folder depends on where the tests run.
    EXPECT_TRUE(c->Config().texto(QStringLiteral("PATH_SCHEMA_CTE")).endsWith(QStringLiteral("Schemas/CTe")));
    EXPECT_EQ(c->Config().texto(QStringLiteral("EMAILTLS")), QStringLiteral("S"));
    EXPECT_EQ(c->Parametro().inteiro(QStringLiteral("VERSAO")), 500);
    ASSERT_TRUE(c->Gravar(telaValida()));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT VERSAO FROM CONFIG")).toInt(), 500);
    EXPECT_TRUE(coluna(QStringLiteral("PATHSCHEMAS")) == QStringLiteral(VAREJO_SCHEMAS_NFE));

    // Two kinds of "no value" side by side: an empty text counts as the user's choice and must
    // stay, while NULL means never set and gets the default.
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CTE_SERIE = '', PATH_PDF_CTE = NULL"));
    auto d = abrir();
    EXPECT_TRUE(d->Config().editando());
    EXPECT_EQ(d->Config().texto(QStringLiteral("CTE_SERIE")), QString());
    // QString() compares equal to an empty text in Qt, so the comparison above cannot tell '' from
    // NULL; this check does.
    EXPECT_FALSE(d->Config().nulo(QStringLiteral("CTE_SERIE")));
    EXPECT_TRUE(d->Config().texto(QStringLiteral("PATH_PDF_CTE")).endsWith(QStringLiteral("CTe/PDF")));
    // Ends the pending edit, since qryConfig is shared through the context and is closed and given
    // another SELECT next.
    d->Config().cancelar();

    // The checkout's start gives the shared dataset its own select: the window still edits the
    // company's row (a second row would be inserted otherwise).
    m->d().qryConfig->fechar();
    m->d().qryConfig->definirSQL(QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :EMPRESA"));
    auto e = abrir();
    EXPECT_TRUE(e->Config().editando());
    EXPECT_EQ(e->Config().texto(QStringLiteral("CTE_SERIE")), QString());
}

// Choosing the regime on the "Sped" tab keeps the regime itself with the columns it sets.
TEST_F(ConfigTest, RegimeSpedGravadoComOQueEleDefine)
{
    auto c = abrir();
    // Changes only the dataset in memory; the Gravar below is what takes it to SPED_CONFIG.
    config::AplicarRegimeSped(c->Sped(), QStringLiteral("R"));
    EXPECT_EQ(c->Sped().texto(QStringLiteral("COD_REGIME_TRIBUTARIO")), QStringLiteral("R"));
    ASSERT_TRUE(c->Gravar(telaValida()));
    // Joining the columns checks the three in one query. In SQL a NULL operand makes the whole
    // result NULL, so a column left unset fails the comparison too.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COD_REGIME_TRIBUTARIO || COD_INC_TRIB || IND_REG_CUM FROM SPED_CONFIG WHERE FK_EMPRESA = 1")).toString(),
              QStringLiteral("R19"));
}

// The save order: each refusal leaves the stored row as it was.
TEST_F(ConfigTest, OrdemDaGravacaoERecusas)
{
    // This first save creates the row with AMBIENTE 1, the stored value that the refusals below
    // must leave alone.
    abrir()->Gravar(telaValida());
    auto c = abrir();
    // The witness for the whole test: the 0 stays pending through each refusal and may reach the
    // table only with the final save.
    c->Config().definir(QStringLiteral("AMBIENTE"), 0);

    // From here each step corrects the previous value and brings in the next bad one, so a refusal
    // can only come from the check being tested. Keep this order when adding a case.
    c->Config().definir(QStringLiteral("IDTOKEN"), QStringLiteral("1A"));
    QString campo;
    EXPECT_FALSE(c->Gravar(telaValida(), &campo));
    EXPECT_EQ(campo, QStringLiteral("IDTOKEN"));
    EXPECT_TRUE(pedidos.last().startsWith(QStringLiteral("IdToken/IdCSC invalido")));

    c->Config().definir(QStringLiteral("IDTOKEN"), QStringLiteral("000001"));
    config::TTelaConfig t = telaValida();
    // 15 characters, one below the limit. A short CSC is a question to the user, so the test has
    // to queue the "Não" that stops the save.
    t.Segredos[QStringLiteral("TOKEN")] = QStringLiteral("123456789012345");
    respostas = {TRespostaDialogo::Botao(0)};   // "Não" to the short CSC
    EXPECT_FALSE(c->Gravar(t, &campo));
    EXPECT_EQ(campo, QStringLiteral("TOKEN"));
    EXPECT_TRUE(pedidos.last().startsWith(QStringLiteral("Confirme o CSC / O \"Token/CSC\" tem apenas 15 caracteres.")));

    t.Segredos[QStringLiteral("TOKEN")] = kToken36;
    // One character over the 49 allowed. The token is valid by now, so the last dialog must be
    // about this password.
    t.Segredos[QStringLiteral("SENHA_APP")] = QString(50, QLatin1Char('x'));
    EXPECT_FALSE(c->Gravar(t));
    EXPECT_TRUE(pedidos.last().contains(QStringLiteral("Senha do aplicativo: 50 caracteres")));

    t.Segredos.remove(QStringLiteral("SENHA_APP"));
    t.EnderecoAtualizacao = QStringLiteral("http://servidor.qualquer/versao.json");
    EXPECT_FALSE(c->Gravar(t));
    t.EnderecoAtualizacao = QStringLiteral("https://atualiza.exemplo.com.br/versao.json");
    // The address is valid from here on. Without supervisor rights Gravar asks for an
    // authorisation, and the handler installed next denies it.
    m->d().eSupervisor = false;
    TAutorizacaoSupervisor::Instalar([](const QString &) { return false; });
    EXPECT_FALSE(c->Gravar(t));
    // The handler is static and would outlive this test, so it is reset to empty before going on.
    TAutorizacaoSupervisor::Instalar({});
    m->d().eSupervisor = true;

    // Defaults: another company's customer is refused.
    apoio::inserirMinimo(*m, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 77}, {QStringLiteral("EMPRESA"), 2}});
    c->Config().definir(QStringLiteral("CLIENTE_PADRAO"), 77);
    EXPECT_FALSE(c->Gravar(t, &campo));
    EXPECT_EQ(campo, QStringLiteral("CLIENTE_PADRAO"));
    // Zero stands for no default customer and passes, as the successful save further down shows.
    c->Config().definir(QStringLiteral("CLIENTE_PADRAO"), 0);

    c->Config().definir(QStringLiteral("PATHSCHEMAS"), teste::PastaPrograma(QStringLiteral("config_sem_xsd")));
    EXPECT_FALSE(c->Gravar(t, &campo));
    EXPECT_EQ(campo, QStringLiteral("PATHSCHEMAS"));
    EXPECT_EQ(coluna(QStringLiteral("AMBIENTE")), QStringLiteral("1"));   // nothing posted so far

    c->Config().definir(QStringLiteral("PATHSCHEMAS"), QStringLiteral(VAREJO_SCHEMAS_NFE));
    // The same object and screen values that were refused now save, so a refusal must leave the
    // edit open and the typed values intact.
    ASSERT_TRUE(c->Gravar(t));
    EXPECT_EQ(coluna(QStringLiteral("AMBIENTE")), QStringLiteral("0"));
    EXPECT_EQ(coluna(QStringLiteral("IDTOKEN")), QStringLiteral("000001"));
    // The update address is kept in CONFIG, not in the company's parameters, so this also shows
    // that the save reaches the second table.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT FTP_SERVIDOR FROM CONFIG")).toString(), t.EnderecoAtualizacao);
}

// Secrets: a typed value is stored sealed, the marker keeps the stored one, an emptied edit clears
// it; no edit starts with the stored value; nothing secret reaches the log.
TEST_F(ConfigTest, SegredosNuncaEmClaro)
{
    auto c = abrir();
    // Nothing is stored yet, so the edit starts empty. The marker appears only once there is a
    // secret to stand for.
    EXPECT_TRUE(c->TextoInicialSegredo(QStringLiteral("TOKEN")).isEmpty());
    config::TTelaConfig t = telaValida();
    // SENHA_APP has the longest length allowed and CHAVE_ACESSO_MFE has 100 characters. Sealed
    // text cut off by a narrow column would not open to the same value below.
    t.Segredos = {{QStringLiteral("TOKEN"), kToken36},
                  {QStringLiteral("SENHACERTIFICADO"), QStringLiteral("s3nh@A1")},
                  {QStringLiteral("EMAILSENHA"), QStringLiteral("senha-do-email")},
                  {QStringLiteral("CODIGO_ATIVACAO"), QStringLiteral("12345678")},
                  {QStringLiteral("CHAVE_ACESSO_MFE"), QString(100, QLatin1Char('k'))},
                  {QStringLiteral("SENHA_APP"), QString(49, QLatin1Char('p'))}};
    c->Config().definir(QStringLiteral("IDTOKEN"), QStringLiteral("1"));
    ASSERT_TRUE(c->Gravar(t));
    for (auto it = t.Segredos.begin(); it != t.Segredos.end(); ++it) {
        // SENHA_APP is stored in CONFIG; the other secrets are columns of the company's
        // parameters.
        const QString tabela = it.key() == u"SENHA_APP" ? QStringLiteral("CONFIG") : QStringLiteral("VENDAS_PARAMETROS");
        const QString guardado = m->valor(QStringLiteral("SELECT %1 FROM %2").arg(it.key(), tabela)).toString();
        // The three checks complement each other: the stored text has the sealed form, does not
        // contain the typed value, and opens to exactly that value.
        EXPECT_TRUE(cripto::segredoProtegido(guardado)) << it.key().toStdString();
        EXPECT_FALSE(guardado.contains(it.value())) << it.key().toStdString();
        EXPECT_EQ(cripto::revelarSegredo(guardado), it.value()) << it.key().toStdString();
    }
    auto d = abrir();
    for (const QString &col : {QStringLiteral("TOKEN"), QStringLiteral("SENHACERTIFICADO"), QStringLiteral("SENHA_APP")}) {
        // The edit receives only the marker. SegredoParaUso swaps an untouched marker for the
        // stored secret and passes a typed text through unchanged.
        EXPECT_EQ(d->TextoInicialSegredo(col), config::MarcadorSegredo());
        EXPECT_EQ(d->SegredoParaUso(col, config::MarcadorSegredo()), t.Segredos.value(col));
        EXPECT_EQ(d->SegredoParaUso(col, QStringLiteral("digitado")), QStringLiteral("digitado"));
    }
    // The SMTP test uses the stored password when untouched, the typed one otherwise.
    EXPECT_EQ(d->SmtpDaTela(QStringLiteral("h"), QStringLiteral("587"), QStringLiteral("U@X"), config::MarcadorSegredo(), 2).Senha,
              QStringLiteral("senha-do-email"));
    EXPECT_EQ(d->SmtpDaTela(QStringLiteral("h"), QStringLiteral("587"), QStringLiteral("U@X"), QStringLiteral("nova"), 2).Senha,
              QStringLiteral("nova"));
    // Untouched keeps, emptied clears.
    config::TTelaConfig u = telaValida();
    // The marker and an empty text must not be confused: the first keeps TOKEN, the second erases
    // EMAILSENHA.
    u.Segredos = {{QStringLiteral("TOKEN"), config::MarcadorSegredo()}, {QStringLiteral("EMAILSENHA"), QString()}};
    ASSERT_TRUE(d->Gravar(u));
    EXPECT_EQ(cripto::revelarSegredo(coluna(QStringLiteral("TOKEN"))), kToken36);
    EXPECT_TRUE(coluna(QStringLiteral("EMAILSENHA")).isEmpty());
    // Read after two saves, so entries written while storing, keeping and clearing secrets are all
    // covered.
    const QString log = apoio::lerLog(QStringLiteral("Configuracao")) + apoio::lerLog(QStringLiteral("Dialogo"));
    for (const QString &s : {kToken36, QStringLiteral("s3nh@A1"), QStringLiteral("senha-do-email")})
        EXPECT_FALSE(log.contains(s));
}

// Values stored by older versions (scrambled or plain) are sealed once; the readers still open them.
TEST_F(ConfigTest, SegredosAntigosSeladosUmaVez)
{
    // The rows must exist first: an UPDATE on a table without rows changes nothing and would leave
    // no old values to seal.
    abrir()->Gravar(telaValida());
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET TOKEN = :T, CODIGO_ATIVACAO = '12345678'"),
           {{QStringLiteral("T"), m->d().Crypt(QStringLiteral("C"), kToken36)}});
    m->sql(QStringLiteral("UPDATE CONFIG SET USUARIO_APP = :U"), {{QStringLiteral("U"), m->d().Crypt(QStringLiteral("C"), QStringLiteral("vendas"))}});
    // Works whether or not row 1 already exists, which a plain INSERT or UPDATE would not.
    m->sql(QStringLiteral("UPDATE OR INSERT INTO RESPONSAVEL_TECNICO (CODIGO, CSRT) VALUES (1, 'CSRTPLANO0123456') MATCHING (CODIGO)"));
    // Four values were planted: TOKEN and USUARIO_APP scrambled, CODIGO_ATIVACAO and CSRT plain.
    // The second run returns 0 because sealed values are recognised; sealing them again would wrap
    // them twice.
    EXPECT_EQ(config::SelarSegredosAntigos(m->c()), 4);
    EXPECT_EQ(config::SelarSegredosAntigos(m->c()), 0);
    // The result is the original token, so the old scrambling was undone before sealing and not
    // sealed along with the value.
    EXPECT_EQ(cripto::revelarSegredo(coluna(QStringLiteral("TOKEN"))), kToken36);
    EXPECT_EQ(cripto::revelarSegredo(m->valor(QStringLiteral("SELECT USUARIO_APP FROM CONFIG")).toString()), QStringLiteral("vendas"));
    EXPECT_TRUE(cripto::segredoProtegido(m->valor(QStringLiteral("SELECT CSRT FROM RESPONSAVEL_TECNICO")).toString()));
    auto c = abrir();
    EXPECT_EQ(c->CredenciaisApp().Usuario, QStringLiteral("vendas"));
}

// "Valid. Certificado" with what is on the screen: nothing saved on a failure; the date on success.
TEST_F(ConfigTest, ValidarCertificadoNaoGravaAntes)
{
    const auto &cert = fakes::certificadosTeste();
    abrir()->Gravar(telaValida());
    auto c = abrir();
    c->Config().definir(QStringLiteral("CAMINHO_CERTIFICADO"), cert.clientePfx);
    c->Config().definir(QStringLiteral("AMBIENTE"), 0);
    config::TTelaConfig t = telaValida();
    t.Segredos[QStringLiteral("SENHACERTIFICADO")] = QStringLiteral("errada");
    // The path and password come from the screen, not from the table. On failure the exception
    // leaves the stored path empty.
    EXPECT_THROW(c->ValidarCertificado(t), std::runtime_error);
    EXPECT_TRUE(coluna(QStringLiteral("CAMINHO_CERTIFICADO")).isEmpty());
    c->Config().definir(QStringLiteral("CAMINHO_CERTIFICADO"), fakes::certificadosForjados().outroCnpjPfx);
    t.Segredos[QStringLiteral("SENHACERTIFICADO")] = cert.senhaPfx;
    EXPECT_THROW(c->ValidarCertificado(t), std::runtime_error);
    c->Config().definir(QStringLiteral("CAMINHO_CERTIFICADO"), cert.clientePfx);
    // Success returns the expiry and stores it in VERSAO_BROWSER as dd/MM/yyyy text. The expected
    // date is converted to local time first, since an expiry near midnight UTC can fall on another
    // day.
    const QDateTime v = c->ValidarCertificado(t);
    EXPECT_EQ(coluna(QStringLiteral("VERSAO_BROWSER")), v.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(coluna(QStringLiteral("AMBIENTE")), QStringLiteral("1"));   // the rest waits for "Gravar"
}

// What the counter and the fiscal module read from the saved settings: the environment, the CSC
// the fake authority checks in the QR code, and the scale layout decoding a label.
TEST_F(ConfigTest, EfeitoNoCaixaENoDocumento)
{
    const auto &cert = fakes::certificadosTeste();
    auto c = abrir();
    c->Config().definir(QStringLiteral("CAMINHO_CERTIFICADO"), cert.clientePfx);
    c->Config().definir(QStringLiteral("IDTOKEN"), QStringLiteral("1"));
    c->Config().definir(QStringLiteral("UF"), QStringLiteral("SP"));
    config::TTelaConfig t = telaValida();
    t.Segredos = {{QStringLiteral("SENHACERTIFICADO"), cert.senhaPfx}, {QStringLiteral("TOKEN"), kToken36}};
    // Position 9 with 5 digits ends exactly at 13, the last one allowed, and total price makes the
    // saved model 3. Both are checked again near the end of the test.
    t.PosicaoEtiqueta = QStringLiteral("9");
    t.TamanhoEtiqueta = QStringLiteral("5");
    t.PrecoTotal = true;
    ASSERT_TRUE(c->Gravar(t));

    TdmNFe dm(m->d());
    // The value changes directly in the table between calls, so ConfiguraNFe has to read it again
    // each time. The order matters: the loop ends on 1, leaving the homologation environment that
    // the fake authority serves below.
    for (int ambiente : {0, 1}) {
        m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AMBIENTE = :A"), {{QStringLiteral("A"), ambiente}});
        EXPECT_EQ(dm.ConfiguraNFe(QStringLiteral("NFCe")).Ambiente, ambiente == 0 ? dfe::Ambiente::Producao : dfe::Ambiente::Homologacao);
    }
    const TConfigFiscal &f = dm.ConfiguraNFe(QStringLiteral("NFCe"));
    EXPECT_EQ(f.Csc.id, 1);
    // The fiscal module must get the CSC and the password already opened; the sealed text would
    // give a wrong QR code and fail to open the certificate.
    EXPECT_EQ(f.Csc.codigo, kToken36);
    EXPECT_EQ(f.SenhaCertificado, cert.senhaPfx);
    EXPECT_EQ(dm.Certificado()->cnpj(), cert.cnpj);
    // The authority that knows the saved CSC authorises the receipt; one with another CSC refuses its QR code.
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    // One attempt and no waits, so that the refused receipt does not slow the test down.
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AGUARDAR = 0, TENTATIVAS = 1, INTERVALO = 0"));
    // The client needs this CA to accept the fake authority's TLS certificate.
    dm.CadeiaCertificados = cert.caPem;
    dm.TempoLimiteMs = 5000;
    qint64 numero = 1;
    // The receipt is built with the saved CSC in both passes; only the one the authority knows
    // changes. A refusal in the second pass therefore comes from the QR code.
    for (const auto &[csc, aceita] : {std::pair{kToken36, true}, std::pair{QStringLiteral("OUTRO12345678901234567890123456789"), false}}) {
        fakes::FakeSefaz sefaz;
        sefaz.defineCsc(1, csc);
        sefaz.atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
        const TConfigFiscal &fiscal = dm.ConfiguraNFe(QStringLiteral("NFCe"));
        dfe::Assinador a(dm.Certificado());
        // The number goes up on each pass, so the second receipt is a new document and cannot be
        // taken for a repeat of the first.
        dfe::Documento doc = fakes::amostraNFCe(2, numero++);
        const dfe::NFeGerada g = dfe::geraNFe(doc, a, fiscal.Csc);
        const dfe::RespostaSefaz r = dm.Cliente().autoriza(g.xml, g.chave, 1);
        // Status 100 means "authorised" in the NF-e standard; any other status counts as a refusal
        // here.
        EXPECT_EQ(r.cStat == 100, aceita) << r.cStat << " " << r.xMotivo.toStdString();
    }

    // The layout of every row; the counter decodes a price label with it.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT BAL_POS_VALOR || '/' || BAL_TAM_VALOR FROM VENDAS_PARAMETROS")).toString(), QStringLiteral("9/5"));
    EXPECT_EQ(coluna(QStringLiteral("MODELO_BALANCA")), QStringLiteral("3"));
    TDMEstoque estoque(m->d());
    vuk::TVendaVuk venda(m->d(), estoque);
    const vuk::TConfigLayoutBalanca l = venda.LayoutDoTerminal();
    EXPECT_EQ(l.PosicaoValor, 9);
    EXPECT_EQ(l.TamanhoValor, 5);
    EXPECT_EQ(l.Modo, vuk::mvbPreco);
    // The first eight characters, 20001230, lie before the value; the five from position 9 are
    // 12345.
    const vuk::TResultadoEtiqueta r = vuk::LerEtiquetaBalanca(QStringLiteral("2000123012345"), l);
    EXPECT_TRUE(r.Reconhecida) << r.Motivo.toStdString();
    EXPECT_EQ(r.ValorBrutoTexto, QStringLiteral("12345"));   // positions 9 to 13
    // 10 / 5 does not fit: refused, the layout stays.
    for (auto [p, tam] : {std::pair{10, 5}, std::pair{0, 5}, std::pair{8, 14}})
        EXPECT_FALSE(c->GravarLayoutEtiqueta(p, tam));
    EXPECT_TRUE(pedidos.last().contains(QStringLiteral("Layout da etiqueta de balanca invalido")));
    EXPECT_EQ(config::LerLayoutEtiqueta(m->c()).Posicao, 9);
}

// The software house and technical responsible: row 1 from CONFIG, the checks in their order, the
// CSRT sealed.
TEST_F(ConfigTest, RespTecnicoSemeadoEConferido)
{
    // With no row left, Abrir must create row 1 from CONFIG: CONTATO becomes NOME, EMAIL_SUPORTE
    // becomes EMAIL and FONE1 becomes TELEFONE.
    m->sql(QStringLiteral("DELETE FROM RESPONSAVEL_TECNICO"));
    m->sql(QStringLiteral("UPDATE CONFIG SET CNPJ = '11222333000181', CONTATO = 'ANA', EMAIL_SUPORTE = 'suporte@sh.com.br', FONE1 = '1133334444', "
                          "TITULO_SISTEMA = 'LOJA', SUB_TITULO_SISTEMA = 'VAREJO', EMPRESA = 'SOFT HOUSE'"));
    config::TRespTecnico r(m->d());
    r.Abrir();
    EXPECT_EQ(r.Responsavel().inteiro(QStringLiteral("CODIGO")), 1);
    EXPECT_EQ(r.Responsavel().texto(QStringLiteral("CNPJ")), QStringLiteral("11222333000181"));
    EXPECT_EQ(r.Responsavel().texto(QStringLiteral("NOME")), QStringLiteral("ANA"));
    EXPECT_EQ(r.Responsavel().texto(QStringLiteral("EMAIL")), QStringLiteral("suporte@sh.com.br"));
    EXPECT_EQ(r.Responsavel().texto(QStringLiteral("TELEFONE")), QStringLiteral("1133334444"));

    // The first CNPJ has 13 digits and fails on size. The second has 14 but ends in 82 where the
    // check digits give 81. The e-mail is reported missing only once the CNPJ is valid, which
    // fixes the order of the checks.
    struct Caso {
        const char *cnpj, *email, *campo;
        const char *mensagem;
    } casos[] = {
        {"1122233300018", "a@b.c", "CNPJ", "Tamanho do CPF/CNPJ Inválido!"},
        {"11.222.333/0001-82", "a@b.c", "CNPJ", "CNPJ inválido"},
        {"11.222.333/0001-81", "", "Email Contato", "Informe o Email da SoftHouse!"},
        {"", "a@b.c", "CNPJ", "Informe o CNPJ da SoftHouse!"},
    };
    for (const Caso &c : casos) {
        r.Config().definir(QStringLiteral("CNPJ"), QString::fromLatin1(c.cnpj));
        r.Config().definir(QStringLiteral("EMAIL_SUPORTE"), QString::fromLatin1(c.email));
        const config::TRecusaRespTecnico x = r.Conferir();
        EXPECT_EQ(x.Campo, QString::fromUtf8(c.campo)) << c.cnpj;
        EXPECT_TRUE(x.Mensagem.startsWith(QString::fromUtf8(c.mensagem))) << x.Mensagem.toStdString();
        // Unlike TConfiguracoes, whose Gravar returns false, this one throws when Conferir finds a
        // refusal.
        EXPECT_THROW(r.Gravar(QString()), std::runtime_error);
    }
    // Back to valid values, so that the refusals in the next loop can only come from the CSRT id.
    r.Config().definir(QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81"));
    r.Config().definir(QStringLiteral("EMAIL_SUPORTE"), QStringLiteral("suporte@sh.com.br"));
    // The CSRT id: empty or 1 to 99.
    for (const char *id : {"100", "0", "A1", "-5"}) {
        r.Responsavel().definir(QStringLiteral("IDCSRT"), QString::fromLatin1(id));
        const config::TRecusaRespTecnico x = r.Conferir();
        EXPECT_EQ(x.Campo, QStringLiteral("ID CSRT (1-99)")) << id;
        EXPECT_THROW(r.Gravar(QString()), std::runtime_error) << id;
    }
    // The three accepted forms, with both ends of the range. The last one, 99, stays in the
    // dataset and is what the Gravar below stores.
    for (const char *id : {"", "1", "99"}) {
        r.Responsavel().definir(QStringLiteral("IDCSRT"), QString::fromLatin1(id));
        EXPECT_TRUE(r.Conferir().Campo.isEmpty()) << id;
    }
    r.Gravar(QStringLiteral("CSRT0123456789ABCDEF"));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT IDCSRT FROM RESPONSAVEL_TECNICO WHERE CODIGO = 1")).toString().trimmed(), QStringLiteral("99"));
    const QString csrt = m->valor(QStringLiteral("SELECT CSRT FROM RESPONSAVEL_TECNICO WHERE CODIGO = 1")).toString();
    EXPECT_TRUE(cripto::segredoProtegido(csrt));
    EXPECT_EQ(cripto::revelarSegredo(csrt), QStringLiteral("CSRT0123456789ABCDEF"));
    // A new object reads the row back: the stored CSRT is represented by the marker, as with the
    // other secrets.
    config::TRespTecnico s(m->d());
    s.Abrir();
    EXPECT_EQ(s.TextoInicialCsrt(), config::MarcadorSegredo());
    // Backspace and Delete pass in the CNPJ edits; letters come upper case.
    EXPECT_EQ(config::TeclaCnpj(QChar(8)), QChar(8));
    EXPECT_EQ(config::TeclaCnpj(QChar(127)), QChar(127));
    EXPECT_EQ(config::TeclaCnpj(QLatin1Char('a')), QLatin1Char('A'));
    // A null character is how TeclaCnpj rejects a key.
    EXPECT_TRUE(config::TeclaCnpj(QLatin1Char('%')).isNull());
}

/*
 * Runs the data module's start against database files and settings in a program folder of each
 * test's own naming, and judges it by what it leaves behind: return values, flags, recorded
 * dialogs, log text and rows. The fixture prepares the folder, the log and the dialog answers
 * first, and a test then writes Banco.ini before it calls DataModuleCreate. The log folder and the
 * dialog recorder are static state shared by the whole process, so they are set again for each
 * test that needs them. The tests outside the fixture do that setup themselves or need none.
 */
#include "core/data/Dados.h"
#include "core/access/Inicio.h"
#include "platform/crypt/Crypt.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Replaces the whole file, since WriteOnly truncates it; the QFile destructor closes it, so the
// content can be read as soon as this returns. The failed ASSERT leaves only this helper, not the
// test that called it.
void escrever(const QString &arquivo, const QByteArray &conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// A log that cannot be opened reads as an empty string: a check that some text is present then
// fails, while a check that text is absent passes. Pair the two, as the wrong path test does.
QString lerLog(const QString &categoria)
{
    QFile f(TLog::Caminho(categoria));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class DadosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("dados"));
        TLog::DefinirPastaPrograma(pasta);
        // The default password is a text that occurs nowhere else, so the tests can search dialogs
        // and logs for it. The mail test reads its key from this same folder.
        escrever(pasta + QStringLiteral("/Padroes.ini"),
                 "[BD]\nSENHA_PADRAO=segredo-de-fabrica\n[Crypt]\nCHAVE=Ab12Cd34Ef56\nINICIO=90\n");
        TDialogo::ResponderEmOrdem({});
        // Requests are recorded in static state; without this, those of an earlier test would
        // count in the size check of the wrong path test.
        TDialogo::LimparPedidos();
    }
    void TearDown() override { TDialogo::RemoverRespondedor(); }
    void apontarPara(const QString &banco)
    {
        // IP stays empty and no port is given, which is why the expected messages show a blank
        // server and port 3050. It must run before DataModuleCreate.
        escrever(pasta + QStringLiteral("/Banco.ini"), QStringLiteral("[BD]\nIP=\nPath=%1\n").arg(banco).toUtf8());
    }
    QString pasta;
};

TEST_F(DadosTest, WrongPathTellsTheUserLogsWithoutPasswordAndEnds)
{
    apontarPara(pasta + QStringLiteral("/NAO_EXISTE.FDB"));
    TDados dados;
    EXPECT_FALSE(dados.DataModuleCreate());
    EXPECT_TRUE(dados.vFechaPrograma);
    EXPECT_FALSE(dados.Conexao.isOpen());
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("/NAO_EXISTE.FDB"))) << "nothing may be created";

    QList<TPedidoDialogo> pedidos = TDialogo::Pedidos();
    // Notices titled "Atenção" are left out, so that the count below covers the failure dialog
    // alone.
    pedidos.erase(std::remove_if(pedidos.begin(), pedidos.end(), [](const TPedidoDialogo &p) { return p.Titulo == QStringLiteral("Atenção"); }),
                  pedidos.end());
    // An ASSERT, because the first element is read next and the list may be empty.
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Falha"));
    const QString texto = pedidos[0].Texto;
    // The explanation in Portuguese has to come before the server's own reply.
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Não foi possivel conectar na base de dados!\r\n\r\nO arquivo do banco de dados não foi "
                                                "encontrado ou não pôde ser aberto.\r\n\r\nO servidor respondeu:\r\n")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("\r\n\r\nBanco    : ") + pasta + QStringLiteral("/NAO_EXISTE.FDB\r\nServidor : \r\nPorta    : 3050\r\n")));
    EXPECT_TRUE(texto.endsWith(QStringLiteral(" Se não encontrar esse arquivo restaure um backup. \r\nOu contate o suporte do sistema !")));
    EXPECT_FALSE(texto.contains(QStringLiteral("segredo-de-fabrica")));

    const QString log = lerLog(QStringLiteral("Banco"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERRO ] u=0 e=0 | falha ao conectar | servidor= porta=3050 banco=") + pasta));
    EXPECT_FALSE(log.contains(QStringLiteral("segredo-de-fabrica")));
}

TEST_F(DadosTest, AnotherEngineOnTheFileIsToldInPortugueseFirst)
{
    // The text is built by a static method from the parameters and the server's message, so no
    // database is needed to check the wording.
    const QString texto = TDados::TextoFalhaConexao(
        db::ConnectionParams{}, QStringLiteral("I/O error during \"lock\" operation for file \"X.FDB\"\n-Database already opened "
                                               "with engine instance, incompatible with current"));
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Não foi possivel conectar na base de dados!\r\n\r\nO banco de dados já está aberto "
                                                "por outro programa deste computador")))
        << texto.toStdString();
    EXPECT_LT(texto.indexOf(QStringLiteral("O banco não foi danificado.")), texto.indexOf(QStringLiteral("I/O error")));
    EXPECT_FALSE(texto.contains(QStringLiteral("restaure um backup"))) << "nothing to restore";
}

// No Banco.ini is written here, so the log shows an empty database path, with the port still 3050.
TEST_F(DadosTest, MissingBancoIniFailsTheSameWay)
{
    TDados dados;
    EXPECT_FALSE(dados.DataModuleCreate());
    EXPECT_TRUE(dados.vFechaPrograma);
    EXPECT_TRUE(lerLog(QStringLiteral("Banco")).contains(QStringLiteral("falha ao conectar | servidor= porta=3050 banco= |")));
}

TEST_F(DadosTest, ConnectsReadsCompanySettingsTitleAndMail)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dados_ok"));
    {
        // The setup connection lives only in this block: it commits and goes out of scope before
        // the module opens the same file.
        auto c = banco.conectar();
        // The blanks around the title are there to be trimmed: "  Loja Modelo  " must come back as
        // "Loja Modelo".
        c->execute(QStringLiteral("UPDATE CONFIG SET TITULO_SISTEMA = '  Loja Modelo  '"));
        // The key has to be set before Crypt is called below, so that the module, started from the
        // same folder, can read the password back.
        cripto::definirChave(cripto::lerChave(pasta));
        // MATCHING updates the row of company 0 if it exists and inserts it otherwise. The values
        // are untidy on purpose: the host loses its blanks, the user also becomes lower case, and
        // the password's four groups of four letters become 16 letters in a row.
        c->execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, EMAILHOST, EMAILPORTA, EMAILUSER, EMAILSENHA, EMAILSSL, EMAILTLS) "
                                  "VALUES (0, ' smtp.loja ', '465', ' Vendas@Loja ', :S, 'S', 'S') MATCHING (EMPRESA)"),
                   {{QStringLiteral("S"), cripto::Crypt(QStringLiteral("C"), QStringLiteral("abcd efgh ijkl mnop"))}});
        c->commit();
    }
    apontarPara(banco.arquivo());
    TDados dados;
    ASSERT_TRUE(dados.DataModuleCreate());
    EXPECT_TRUE(dados.Conexao.isOpen());
    EXPECT_FALSE(dados.nometerminal.isEmpty());
    EXPECT_LE(dados.nometerminal.size(), 15);
    EXPECT_TRUE(dados.qryParametro.Ativa());
    EXPECT_EQ(dados.NomeDoSistema(), QStringLiteral("Loja Modelo"));
    EXPECT_EQ(TDialogo::NomeSistema(), QStringLiteral("Loja Modelo"));
    EXPECT_EQ(dados.Email.servidor, QStringLiteral("smtp.loja"));
    EXPECT_EQ(dados.Email.usuario, QStringLiteral("vendas@loja"));
    EXPECT_EQ(dados.Email.Senha, QStringLiteral("abcdefghijklmnop"));
    EXPECT_TRUE(dados.Email.SSL) << "both marked: the port decides (465 -> implicit SSL)";
    EXPECT_FALSE(dados.Email.TLS);
    EXPECT_TRUE(lerLog(QStringLiteral("Email")).contains(QStringLiteral("config incoerente | SSL e TLS marcados juntos; assumido SSL/TLS implicito pela porta 465")));
}

TEST_F(DadosTest, ProgramsPageCacheOnTheEmbeddedDatabase)
{
    // The back office asks for a larger cache than the engine's default: it is the first to open
    // the file, so the database runs with it.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dados_cache"));
    apontarPara(banco.arquivo());
    TDados dados;
    // Must be set before DataModuleCreate, which opens the connection.
    dados.PaginasCacheEmbutido = 4096;
    ASSERT_TRUE(dados.DataModuleCreate());
    EXPECT_EQ(dados.Conexao.scalar(QStringLiteral("SELECT MON$PAGE_BUFFERS FROM MON$DATABASE")).toInt(), 4096);
    dados.Conexao.close();
}

// Takes one column through its states in order: empty with a file on disk, filled with the file
// gone, and finally a column name that is not accepted. Each step depends on what the one before
// it stored.
TEST_F(DadosTest, LogoDaTelaFindsStoresAndWarns)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dados_logo"));
    apontarPara(banco.arquivo());
    TDados dados;
    ASSERT_TRUE(dados.DataModuleCreate());

    QDir().mkpath(pasta + QStringLiteral("/Img"));
    const QString jpg = pasta + QStringLiteral("/Img/logo-login.jpg");
    // One byte is enough: the file is found by its presence, not by decoding an image.
    escrever(jpg, "x");
    EXPECT_EQ(dados.LogoDaTela(QStringLiteral("TELA_FUNDO_LOGIN"), QStringLiteral("login")), jpg);
    EXPECT_EQ(dados.Conexao.scalar(QStringLiteral("SELECT TELA_FUNDO_LOGIN FROM CONFIG")).toString(), jpg) << "an empty column gets the file found";
    EXPECT_TRUE(lerLog(QStringLiteral("Marca")).contains(QStringLiteral("| logo login | CONFIG.TELA_FUNDO_LOGIN estava vazio; gravado ") + jpg));

    QFile::remove(jpg);
    EXPECT_EQ(dados.LogoDaTela(QStringLiteral("TELA_FUNDO_LOGIN"), QStringLiteral("login")), QString());
    EXPECT_TRUE(lerLog(QStringLiteral("Marca")).contains(QStringLiteral("o arquivo gravado nao existe: ") + jpg + QStringLiteral("\r\n")))
        << "no \" -- usando \" part when nothing was found";
    EXPECT_EQ(dados.Conexao.scalar(QStringLiteral("SELECT TELA_FUNDO_LOGIN FROM CONFIG")).toString(), jpg) << "CONFIG is not changed";

    // A column name cannot be a bound parameter in SQL, so the method itself must turn down names
    // it does not know; this one would read another table.
    EXPECT_EQ(dados.LogoDaTela(QStringLiteral("SENHA FROM USUARIOS --"), QStringLiteral("x")), QString()) << "only image columns are read";
}

TEST_F(DadosTest, WorkingFoldersAndBuildInfo)
{
    TDados dados;
    dados.CriaPastas();
    // The second call finds the folders already there and must do no harm.
    dados.CriaPastas();
    EXPECT_TRUE(QFileInfo(pasta + QStringLiteral("/CFe/Remessa")).isDir());
    EXPECT_TRUE(QFileInfo(pasta + QStringLiteral("/MDFe/PDF")).isDir());
    EXPECT_FALSE(QFileInfo::exists(pasta + QStringLiteral("/NFe"))) << "NFe itself is not created here";
    // With NFe present, the next call adds its subfolders; before that, it left NFe alone.
    QDir().mkdir(pasta + QStringLiteral("/NFe"));
    dados.CriaPastas();
    EXPECT_TRUE(QFileInfo(pasta + QStringLiteral("/NFe/Inutilizacao")).isDir());
    // An ini file carries no version information, so the fallback "1.0.0" comes back.
    EXPECT_EQ(TDados::GetBuildInfo(pasta + QStringLiteral("/Padroes.ini")), QStringLiteral("1.0.0"));
}

TEST(Inicio, CheckoutRefusalTextAndSingleInstance)
{
    EXPECT_EQ(TextoBancoDesatualizado(3),
              QStringLiteral("O banco de dados ainda nao foi atualizado para esta versao do sistema.\r\n\r\nFaltam 3 atualizacao(oes) de estrutura.\r\n\r\n"
                             "Abra o ORVALEN uma vez neste servidor para aplicar e depois abra o Vuk novamente."));
    EXPECT_TRUE(NomeInstanciaUnica().startsWith(QStringLiteral("Mutex_")));
    // The returned object holds the claim for as long as it lives. The second attempt fails while
    // it exists, and after reset() a new one succeeds.
    auto primeira = ObterInstanciaUnica();
    ASSERT_TRUE(primeira);
    EXPECT_FALSE(ObterInstanciaUnica()) << "a second copy of the same program does not start";
    primeira.reset();
    EXPECT_TRUE(ObterInstanciaUnica());
}

} // namespace

namespace {

TEST(DadosCaminhos, FolderPathsOfTheSettingsTakeADeepInstallation)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dados_caminhos"));
    auto c = banco.conectar();
    // Counts path columns shorter than 255 characters. Lengths are kept with the field definition,
    // hence the join; a column without a character length compares as unknown and is not counted.
    const QVariant curtos = c->scalar(QStringLiteral(
        "SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME = 'VENDAS_PARAMETROS' AND (RF.RDB$FIELD_NAME STARTING WITH 'PATH' "
        "OR RF.RDB$FIELD_NAME CONTAINING '_PATH') AND F.RDB$CHARACTER_LENGTH < 255"));
    EXPECT_EQ(curtos.toInt(), 0);
    // 11 + 120 + 9 = 140 characters.
    const QString fundo = QStringLiteral("/home/loja/") + QString(120, QLatin1Char('x')) + QStringLiteral("/NFCe/xml");
    EXPECT_NO_THROW(c->execute(QStringLiteral("INSERT INTO VENDAS_PARAMETROS (EMPRESA, PATHSALVAR) VALUES (9, :P)"),
                               {{QStringLiteral("P"), fundo}}));
}

} // namespace

namespace {

TEST(InicioPrograma, NoDatabaseEndsWithANonZeroCode)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("inicio_sem_banco"));
    TLog::DefinirPastaPrograma(pasta);
    escrever(pasta + QStringLiteral("/Banco.ini"), "[BD]\nPath=/nao/existe/LOJA.FDB\nPASS=nao-deve-aparecer\n");
    TDialogo::ResponderEmOrdem({});
    // Declared before inicio, so it is destroyed after it.
    QObject dono;
    TInicio inicio = IniciarPrograma(&dono, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(inicio.CodigoSaida, 1);
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.2.3.4"));
    // The data module must be returned even when the start fails, since its flag is read next.
    ASSERT_NE(inicio.Dados, nullptr);
    EXPECT_TRUE(inicio.Dados->vFechaPrograma);
    EXPECT_FALSE(lerLog(QStringLiteral("Banco")).contains(QStringLiteral("nao-deve-aparecer")));
    TDialogo::RemoverRespondedor();
}

} // namespace

/*
 * Runs the first start of the programs on a database that has no user, company or starter rows,
 * and checks what ends up in the tables, the log and the session. Dialogs are answered from a
 * queue loaded with TDialogo::ResponderEmOrdem before the call under test, and what they asked is
 * read back afterwards through pediu or Pedidos. The fixture shares two things with its tests:
 * dados, which carries the session and the flag that ends the program, and c(), the connection
 * used for the SQL checks. A login window that blocks its caller is driven by a timer started
 * before the call. One test stands apart from the fixture and builds its own empty database.
 */
#include "Apoio.h"

#include "core/access/Inicio.h"
#include "core/data/CadastrosIniciais.h"
#include "core/access/ui/InicioTela.h"
#include "core/access/ui/Acesso.h"
#include "core/access/SenhaProtegida.h"
#include "ui/Campos.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

using namespace login_teste;

namespace {

using InicioTest = ComBanco;

// A refused password sends the user back to the password question, not to the login: the login is
// answered once in the queue, while the password is started three times before a pair matches.
TEST_F(InicioTest, FirstSupervisorIsAskedTwiceForThePasswordAndStoredHashed)
{
    // The answers are used strictly in this order, so each warning needs its own button answer
    // between the texts. "Ab1" has 3 characters against the minimum of 4 and is refused before any
    // repetition is asked; "Abc 123" and "Abc 124" then differ only in the last character.
    TDialogo::ResponderEmOrdem({
        TRespostaDialogo::Digitar(QStringLiteral("  chefe ")),
        TRespostaDialogo::Digitar(QStringLiteral("Ab1")),     // shorter than the rule
        TRespostaDialogo::Botao(0),                          // the warning
        TRespostaDialogo::Digitar(QStringLiteral("Abc 123")),
        TRespostaDialogo::Digitar(QStringLiteral("Abc 124")), // does not match
        TRespostaDialogo::Botao(0),                          // the warning
        TRespostaDialogo::Digitar(QStringLiteral("Abc 123")),
        TRespostaDialogo::Digitar(QStringLiteral("Abc 123")),
    });
    ASSERT_TRUE(CriarPrimeiroSupervisor(*dados));
    EXPECT_TRUE(pediu(QStringLiteral("Falta preencher"), QStringLiteral("A senha precisa ter pelo menos 4 caracteres.")));
    EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("As duas senhas não conferem. Digite-as de novo.")));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CODIGO, LOGIN, SENHA, SENHA_CASO, SUPERVISOR, ATIVO FROM USUARIOS"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q[QStringLiteral("CODIGO")].asInt(), 1);
    // Typed as "  chefe ", so the outer spaces are dropped before storing while the letter case
    // stays as typed.
    EXPECT_EQ(q[QStringLiteral("LOGIN")].asString(), QStringLiteral("chefe"));
    EXPECT_TRUE(senha::Verificar(QStringLiteral("Abc 123"), q[QStringLiteral("SENHA")].asString()));
    EXPECT_EQ(q[QStringLiteral("SENHA_CASO")].asString(), QStringLiteral("S"));
    EXPECT_EQ(q[QStringLiteral("SUPERVISOR")].asString(), QStringLiteral("S"));
    EXPECT_EQ(q[QStringLiteral("ATIVO")].asString(), QStringLiteral("S"));
    // No second row: the two refused attempts left nothing behind.
    EXPECT_FALSE(q.next());
    q.close();
    // "Abc 12" is the common start of both long passwords typed above, so this one search covers
    // the accepted one and the one that did not match.
    EXPECT_FALSE(lerLog(QStringLiteral("Tela")).contains(QStringLiteral("Abc 12"))) << "the password is never logged";
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("primeiro supervisor | usuario chefe")));

    // With a user present nothing is asked.
    TDialogo::LimparPedidos();
    EXPECT_TRUE(CriarPrimeiroSupervisor(*dados));
    // The record was emptied just before the call, so an empty list speaks for this second call
    // alone.
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}

TEST_F(InicioTest, FirstSupervisorCancelledCreatesNothing)
{
    // The login is given and the password question is left. Nothing may be stored at that point,
    // because a user without a password would count as the first user on the next start.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("chefe")), TRespostaDialogo::Sair()});
    EXPECT_FALSE(CriarPrimeiroSupervisor(*dados));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM USUARIOS")).toInt(), 0);
}

TEST_F(InicioTest, CheckoutAndPreSaleRefuseUntilTheBackOfficeMadeTheFirstUser)
{
    // With USUARIOS empty the check fails and also raises vFechaPrograma. Callers get both
    // signals: the return value for the login and the flag for ending the program.
    EXPECT_FALSE(ExigeUsuarioCadastrado(*dados, QStringLiteral("Vuk")));
    EXPECT_TRUE(dados->vFechaPrograma);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("Abra o ORVALEN uma vez neste servidor para criar o primeiro supervisor e depois abra o Vuk novamente.")));
    EXPECT_FALSE(LoginVuk(*dados));

    // The pre-sale program set to work without a login asks nothing.
    empresa(1, QStringLiteral("ALFA"));
    c().execute(QStringLiteral("UPDATE EMPRESA SET LOGIN_OPERADOR_TOLVISA = 'N'"));
    c().commit();
    // qryEmpresa holds the company as it was when opened, so it is closed and opened again for the
    // changed setting to be seen. The same pair follows each later UPDATE in this test.
    dados->qryEmpresa.Fechar();
    dados->qryEmpresa.Abrir();
    // The refusal above left the flag true. Without this reset the check after LoginTolvisa would
    // pass on the old value.
    dados->vFechaPrograma = false;
    TDialogo::LimparPedidos();
    EXPECT_FALSE(LoginTolvisa(*dados)) << "no user at all: the counter refuses to start, also without a login";
    EXPECT_TRUE(dados->vFechaPrograma);
    c().execute(QStringLiteral("UPDATE EMPRESA SET LOGIN_OPERADOR_TOLVISA = ''"));
    c().commit();
    dados->qryEmpresa.Fechar();
    dados->qryEmpresa.Abrir();
    dados->vFechaPrograma = false;
    EXPECT_FALSE(LoginTolvisa(*dados)) << "any other value asks for the login, and there is no user";
    EXPECT_TRUE(dados->vFechaPrograma);
    c().execute(QStringLiteral("UPDATE EMPRESA SET LOGIN_OPERADOR_TOLVISA = 'N'"));
    c().commit();
    dados->qryEmpresa.Fechar();
    dados->qryEmpresa.Abrir();
    // From here there is one user, and that is the only difference from the first 'N' case above:
    // the setting skips the login window, but not the need for a user to exist.
    teste::InserirMinimo(c(), QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("LOGIN"), QStringLiteral("ANA")}},
                         QStringLiteral("X"));
    c().commit();
    dados->vFechaPrograma = false;
    TDialogo::LimparPedidos();
    // Zeroed so that the 1 expected below can only have been set by LoginTolvisa.
    dados->idEmpresa = 0;
    EXPECT_TRUE(LoginTolvisa(*dados));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty()) << "'N' works without the login window";
    EXPECT_EQ(dados->idEmpresa, 1) << "and for the company of the data module";
}

TEST_F(InicioTest, FirstCompanyIsAskedForWhenThereIsNone)
{
    // The first answer leaves the question for the company's name, the second acknowledges the
    // message that the system will end.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Sair(), TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(VerificarEmpresa(*dados));
    EXPECT_TRUE(pediu(QStringLiteral("Nada encontrado"), QStringLiteral("Não existe empresa cadastrada, sistema será finalizado!")));
    EXPECT_TRUE(dados->vFechaPrograma);

    dados->vFechaPrograma = false;
    // One answer is enough: the name is the only thing asked, and the other columns checked below
    // come from starting values.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("Loja Modelo"))});
    EXPECT_TRUE(VerificarEmpresa(*dados));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO, FANTASIA, FUNDACAO, USA_VUK FROM EMPRESA"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q[QStringLiteral("CODIGO")].asInt(), 1);
    // Unlike the supervisor's login, the company name is stored in upper case: "Loja Modelo"
    // becomes "LOJA MODELO".
    EXPECT_EQ(q[QStringLiteral("FANTASIA")].asString(), QStringLiteral("LOJA MODELO"));
    EXPECT_EQ(q[QStringLiteral("FUNDACAO")].asDate(), QDate::currentDate()) << "the company's new-row values apply";
    EXPECT_EQ(q[QStringLiteral("USA_VUK")].asString(), QStringLiteral("S"));
    q.close();
    // The company register's starting values, the NF-e series among them.
    q.exec(QStringLiteral("SELECT NFE_SERIE, N_INICIAL_NFE, CODIGO_PAIS, BLOQUEAR_ESTOQUE_NEGATIVO, CST_EXTERNO FROM EMPRESA"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q[QStringLiteral("NFE_SERIE")].asString().trimmed(), QStringLiteral("1"));
    EXPECT_EQ(q[QStringLiteral("N_INICIAL_NFE")].asInt(), 1);
    EXPECT_EQ(q[QStringLiteral("CODIGO_PAIS")].asInt(), 1058);
    EXPECT_EQ(q[QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO")].asString(), QStringLiteral("N"));
    EXPECT_EQ(q[QStringLiteral("CST_EXTERNO")].asString().trimmed(), QStringLiteral("041"));
    q.close();
    // No city (nor state) until the company register chooses one.
    q.exec(QStringLiteral("SELECT ID_CIDADE, CIDADE, UF, ID_UF FROM EMPRESA"));
    ASSERT_TRUE(q.next());
    // The city code must be NULL rather than 0, so that it does not look like a reference to a
    // city.
    EXPECT_TRUE(q[QStringLiteral("ID_CIDADE")].isNull());
    EXPECT_TRUE(q[QStringLiteral("CIDADE")].asString().trimmed().isEmpty());
    EXPECT_TRUE(q[QStringLiteral("UF")].asString().trimmed().isEmpty());
    EXPECT_TRUE(q[QStringLiteral("ID_UF")].isNull());
    q.close();
    // The default customer comes with the first company, so the first sale can be closed.
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO, TIPO, ATIVO, CLI FROM PESSOA"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q[QStringLiteral("CODIGO")].asInt(), 1);
    EXPECT_EQ(q[QStringLiteral("RAZAO")].asString(), QStringLiteral("CONSUMIDOR FINAL"));
    EXPECT_EQ(q[QStringLiteral("CLI")].asString(), QStringLiteral("S"));
    EXPECT_FALSE(q.next());
    q.close();
    // VerificarEmpresa already made this customer, so a direct call has to find the row and leave
    // it alone.
    GarantirConsumidorFinal(*dados);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA")).toInt(), 1) << "made once only";
    // This computer is registered again, so the back office's own login is not refused, also
    // from a program folder deeper than the old 100-character path columns allowed.
    const bool registrado = c().scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS WHERE NOME = :N"),
                                       {{QStringLiteral("N"), TDados::Getcomputer()}})
                                .toInt()
        == 1;
    // The count is compared with exactly 1, so a terminal registered twice fails here as well as a
    // missing one.
    EXPECT_TRUE(registrado);
    EXPECT_FALSE(lerLog(QStringLiteral("Sistema")).contains(QStringLiteral("terminal nao registrado")));
}

// The first start of the back office on a new database, then the checkout's login of the first
// supervisor: nothing is inserted by hand.
TEST_F(InicioTest, FirstSupervisorCanSellAfterTheFirstStart)
{
    // The queue follows the order of a first start: company name, supervisor login, then the
    // password and its repetition. The login window afterwards is not a TDialogo question and
    // takes its password from the timer below.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("Loja")), TRespostaDialogo::Digitar(QStringLiteral("chefe")),
                                TRespostaDialogo::Digitar(QStringLiteral("Abc1")), TRespostaDialogo::Digitar(QStringLiteral("Abc1"))});
    // Types the password into the login window once it is up.
    auto entrar = [] {
        // CarregaSistema and LoginVuk do not return until the login is over, so the typing has to
        // be scheduled beforehand and run from their event loop. The window is created inside
        // them, which is why it is searched for among the top-level widgets; the visibility test
        // passes over one that exists but is not shown.
        QTimer::singleShot(50, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *j = qobject_cast<TfrmAcesso *>(w); j && j->isVisible()) {
                    j->edtsenha->setText(QStringLiteral("Abc1"));
                    j->Entrar();
                }
        });
    };
    dados->vOrvalen = true;
    entrar();
    // The window comes back still open, as the loading display, and the caller has to end it.
    TfrmAcesso *carregando = CarregaSistema(*dados);
    ASSERT_NE(carregando, nullptr);
    EXPECT_FALSE(dados->vFechaPrograma);
    carregando->EncerrarCarregamento();
    // EncerrarCarregamento only queues the deletion. Running it now keeps the old window from
    // being found by the next search for a login window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM TELAS WHERE TELA = 'MnVuk' AND NIVEL = 1 AND NOME = 'Vuk' AND FLAG = 'S'")).toInt(), 1);

    // The checkout.
    dados->vOrvalen = false;
    // The first login left 1 here. Clearing it makes the check after LoginVuk prove that the
    // checkout logged the user in itself.
    dados->idUsuario = 0;
    TDialogo::LimparPedidos();
    entrar();
    EXPECT_TRUE(LoginVuk(*dados));
    EXPECT_FALSE(pediu(QStringLiteral("Atenção"), QStringLiteral("Usuário não é caixa!")));
    EXPECT_EQ(dados->idUsuario, 1);

    // Registering again keeps the rows and their codes.
    const int codigo = c().scalar(QStringLiteral("SELECT CODIGO FROM TELAS WHERE TELA = 'MnVuk'")).toInt();
    RegistrarTelasDosProgramas(*dados);
    // Still two rows after the second registration, and the next check finds the same CODIGO: an
    // existing row is recognised by its TELA value, not deleted and inserted anew.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM TELAS")).toInt(), 2);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CODIGO FROM TELAS WHERE TELA = 'MnVuk'")).toInt(), codigo);
}

// The back office's very first start on a new, empty database: the start-up window comes up
// before the tables exist and logs no false errors about them.
TEST(PrimeiraAbertura, NoFalseErrorsBeforeTheMigrations)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("primeira_abertura"));
    TLog::DefinirPastaPrograma(pasta);
    escrever(pasta + QStringLiteral("/Padroes.ini"), "[BD]\nSENHA_PADRAO=x\n[Crypt]\nCHAVE=Ab12Cd34Ef56\nINICIO=90\n");
    teste::Banco banco = teste::BancoVazio(QStringLiteral("primeira_abertura"));
    // Written after BancoVazio because it needs the path of the database just made, and before
    // DataModuleCreate, which connects through it.
    escrever(pasta + QStringLiteral("/Banco.ini"), QStringLiteral("[BD]\nIP=\nPath=%1\n").arg(banco.arquivo()).toUtf8());
    TDialogo::ResponderEmOrdem({});
    {
        // The inner block makes the window and then the data module go away, in that order, while
        // the dialog responder is still in place.
        TDados dados;
        ASSERT_TRUE(dados.DataModuleCreate());
        TfrmAcesso::AtualizarBanco();
        // TomarAntecipada hands the window over to the caller, so the unique_ptr has to delete it.
        std::unique_ptr<TfrmAcesso> j(TfrmAcesso::TomarAntecipada());
        ASSERT_TRUE(j) << "a new database has everything pending";
        j->PrepararParaLogin();
        EXPECT_TRUE(j->FCbUsuario->Itens().isEmpty());
        const QString log = lerLog(QStringLiteral("Acesso"));
        for (const char *falso : {"listas do login", "frases da marca", "logo do login", "protecao das senhas"})
            EXPECT_FALSE(log.contains(QString::fromLatin1(falso))) << falso << "\n" << log.toStdString();
    }
    // A plain TEST has no fixture to clean up after it, so the responder is removed by hand and
    // cannot answer for a later test.
    TDialogo::RemoverRespondedor();
}

TEST_F(InicioTest, BancoDesatualizadoText)
{
    // The argument is the number of pending updates and appears in the middle paragraph, here as
    // "Faltam 3". The paragraphs are separated by \r\n pairs.
    EXPECT_EQ(TextoBancoDesatualizado(3),
              QStringLiteral("O banco de dados ainda nao foi atualizado para esta versao do sistema.\r\n\r\nFaltam 3 "
                             "atualizacao(oes) de estrutura.\r\n\r\nAbra o ORVALEN uma vez neste servidor para aplicar e depois "
                             "abra o Vuk novamente."));
}

} // namespace

// The first start makes what a sale needs and points the company at it: every pointer names a
// row, the codes come from the generators, and a second start makes nothing again.
TEST_F(InicioTest, FirstStartMakesTheRowsTheCompanyPointsAtOnce)
{
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("Loja Nova"))});
    ASSERT_TRUE(VerificarEmpresa(*dados));
    dados->idEmpresa = 1;
    // The commit ends the transaction the count was read in, so a later count is not tied to the
    // view of an earlier one.
    auto contar = [this](const QString &sql) {
        const int n = c().scalar(sql).toInt();
        c().commit();
        return n;
    };
    // These three counts are taken after the first start and serve as the baseline for the second
    // one further down.
    const int plano = contar(QStringLiteral("SELECT COUNT(*) FROM PLANO"));
    const int contas = contar(QStringLiteral("SELECT COUNT(*) FROM CONTAS"));
    const int formas = contar(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO"));
    for (const cadastros_iniciais::Ponteiro &p : cadastros_iniciais::Ponteiros()) {
        const QString tabela = p.conta ? QStringLiteral("CONTAS") : QStringLiteral("PLANO");
        db::Query q(c());
        // The join yields a row only if the pointer names an existing code, so a NULL or dangling
        // pointer shows up as no result. Table and column names cannot be bound as parameters,
        // hence the text substitution.
        q.exec(QStringLiteral("SELECT T.CODIGO, T.DESCRICAO FROM EMPRESA E JOIN %1 T ON T.CODIGO = E.%2 WHERE E.CODIGO = 1").arg(tabela, QLatin1String(p.coluna)));
        ASSERT_TRUE(q.next()) << p.coluna << " names no row";
        EXPECT_EQ(q.field(1).asString().trimmed(), QString::fromUtf8(p.descricao)) << p.coluna;
        // The migrations' chart seed ends at 166: a new item comes after it, from GEN_PLANO.
        if (!p.conta)
            EXPECT_GT(q.field(0).asInt(), 166) << p.coluna;
        q.close();
        // An empty text means the pointer is in order; otherwise the function returns the message
        // for the user, as checked at the end of this test.
        EXPECT_TRUE(cadastros_iniciais::ConferirPonteiro(*dados, QString::fromLatin1(p.coluna)).isEmpty()) << p.coluna;
    }
    c().commit();
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO F JOIN EMPRESA E ON E.COD_FPG_DINHEIRO = F.CODIGO "
                                    "WHERE F.DESCRICAO = 'DINHEIRO' AND F.TIPO = 'D' AND F.ATIVO = 'S' AND F.GERACR = 'X'")),
              1);
    // GEN_ID with a step of 0 reads the generator without moving it. A difference of 0 means it
    // stands on the highest code in use; a row with code 5 and a generator at 4 would give -1, and
    // the next insert would collide.
    EXPECT_EQ(contar(QStringLiteral("SELECT GEN_ID(GEN_FORMA_PAGAMENTO, 0) - MAX(CODIGO) FROM FORMA_PAGAMENTO")), 0)
        << "the cash method's code is the generator's";
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM CONTAS WHERE TIPO = 'S' AND ATIVO = 'S' AND SITUACAO = 'F' AND EMPRESA = 1")), 1);
    EXPECT_EQ(dados->buscafpg(QStringLiteral("D")) > 0, true);
    // 167 is the first chart code after the seeded 166.
    EXPECT_TRUE(lerLog(QStringLiteral("Principal")).contains(QStringLiteral("cadastros iniciais | empresa 1 | CONTAS 1, PLANO 167, ")));

    // Second start: nothing more.
    EXPECT_FALSE(cadastros_iniciais::PrepararEmpresas(*dados));
    EXPECT_TRUE(VerificarEmpresa(*dados));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PLANO")), plano);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM CONTAS")), contas);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO")), formas);

    // A pointer the shop left naming nothing is told with the setting to fill.
    c().execute(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_VENDA = 9999, ID_CAIXA_GERAL = NULL"));
    c().commit();
    EXPECT_EQ(cadastros_iniciais::ConferirPonteiro(*dados, QStringLiteral("ID_PLANO_VENDA")),
              QStringLiteral("Preencha \"Plano de Contas Venda\" no cadastro da empresa (Configurações > Empresa, aba Parâmetros > "
                             "Códigos): o código 9999 não existe no plano de contas."));
    EXPECT_EQ(cadastros_iniciais::ConferirPonteiro(*dados, QStringLiteral("ID_CAIXA_GERAL")),
              QStringLiteral("Preencha \"Código do Caixa Geral\" no cadastro da empresa (Configurações > Empresa, aba Parâmetros > "
                             "Códigos): o campo está vazio."));
    // Both pointers are broken at this moment and still nothing is made, so a broken pointer alone
    // does not start the preparation again.
    EXPECT_FALSE(cadastros_iniciais::PrepararEmpresas(*dados)) << "made once: what the shop changed later is its own";
}

// A company from before (rows of its own, pointers that name them) keeps them: only what is
// missing is made, and an existing cash method is pointed at rather than doubled.
TEST_F(InicioTest, FirstStartKeepsTheRowsACompanyAlreadyHas)
{
    c().execute(QStringLiteral("INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (500, 'MINHAS VENDAS', 'C')"));
    c().execute(QStringLiteral("INSERT INTO CONTAS (CODIGO, DESCRICAO, TIPO, ATIVO, EMPRESA) VALUES (40, 'COFRE', 'C', 'S', 1)"));
    c().execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, ATIVO) VALUES (70, 'ESPÉCIE', 'D', 'S')"));
    c().commit();
    // The last two arguments extend the column list and the value list, so they must agree in
    // number and order: 500 goes to ID_PLANO_VENDA, 40 to ID_CAIXA_GERAL, and 0 leaves the cash
    // method unset.
    empresa(1, QStringLiteral("ANTIGA"), QStringLiteral(", ID_PLANO_VENDA, ID_CAIXA_GERAL, COD_FPG_DINHEIRO"), QStringLiteral(", 500, 40, 0"));
    EXPECT_TRUE(VerificarEmpresa(*dados));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT ID_PLANO_VENDA, ID_CAIXA_GERAL, COD_FPG_DINHEIRO, ID_PLANO_TAXA_CARTAO FROM EMPRESA"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 500);
    EXPECT_EQ(q.field(1).asInt(), 40);
    // The pointer went from 0 to 70. That row is called ESPÉCIE, so it was not recognised by the
    // name DINHEIRO; its TIPO 'D' marks it as cash.
    EXPECT_EQ(q.field(2).asInt(), 70);
    // This pointer was not given to the company, so it stands for the missing ones: a chart row
    // had to be made and its code is followed to the description.
    const int taxa = int(q.field(3).asInt());
    q.close();
    c().commit();
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT DESCRICAO FROM PLANO WHERE CODIGO = :C"), {{QStringLiteral("C"), taxa}}).toString().trimmed(),
              QStringLiteral("TAXAS DE CARTÃO"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE DESCRICAO = 'DINHEIRO'")).toInt(), 0);
    c().commit();
}

// The sales, cash, finance, slip, PIX, quotation, pre-sale, return and service-order part of
// the schema: triggers and generators at work, seeded catalogues, and the data an older
// database already holds when those migrations run on it.

#include "core/maintenance/Migracoes.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Runs SQL against a migrated Firebird database of its own for each test and reads back what the
// triggers, generators and seeds left there. Base ties that database to one connection, and its
// helpers commit after each statement, so a later step sees finished work. The first four tests
// start from a freshly migrated schema. The last one plants rows as an older database would hold
// them, deletes the ledger lines of the migrations and runs the engine again, so its order of
// insert, delete, run and check matters.
struct Base {
    explicit Base(const QString &nome) : banco(teste::BancoMigrado(nome)), c(banco.conectar()) {}
    // The commit is reached only when execute succeeds. After a throw the transaction is still
    // open, so a test that expects the error has to roll back before it uses the connection again.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c->execute(s, p);
        c->commit();
    }
    // The value is taken out before the commit ends the transaction. Queries with GEN_ID go
    // through here too, and they move the generator on, so running one twice gives two different
    // numbers.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c->scalar(s, p);
        c->commit();
        return v;
    }
    // A NULL or a text that is no number comes out as 0 here, so use it for COUNT queries, where 0
    // has one meaning.
    int conta(const QString &s) { return valor(s).toInt(); }
    // Must stay declared before c: members are initialised in declaration order and c is opened
    // from banco. On destruction the order turns round, and the connection closes before the
    // database object goes.
    teste::Banco banco;
    std::unique_ptr<db::Connection> c;
};

// Only the code differs between companies; the other values are fillers.
void empresa(Base &b, int codigo)
{
    b.sql(QStringLiteral("INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, BAIRRO, CIDADE, UF, FONE, "
                         "FUNDACAO, ATIVAR_REFORMA) VALUES (:C, 'J', 'LOJA', 'LOJA', '1', '1', '1', 'R', 'B', 'C', 'SP', '1', "
                         "CURRENT_DATE, TRUE)"),
          {{QStringLiteral("C"), codigo}});
}

} // namespace

// Two sales of the same shape are built and only the first header is changed, so an update that
// forgot to filter by sale would show up on the second.
TEST(MigracoesVendas, HeaderStateAndUserReachTheSaleItemsAndPaymentRowsOnly)
{
    Base b(QStringLiteral("mv_gatilho"));
    for (int venda : {1, 2}) {
        b.sql(QStringLiteral("INSERT INTO VENDAS_MASTER (CODIGO, SITUACAO, FKEMPRESA, FK_USUARIO) VALUES (:V, 'X', 1, 3)"),
              {{QStringLiteral("V"), venda}});
        b.sql(QStringLiteral("INSERT INTO VENDAS_DETALHE (FKVENDA, ID_PRODUTO, SITUACAO) VALUES (:V, 10, 'X')"), {{QStringLiteral("V"), venda}});
        b.sql(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA) VALUES (:V, :V, 1)"), {{QStringLiteral("V"), venda}});
    }
    // State and user change in one statement, and both must reach the item row and the payment row
    // of sale 1.
    b.sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F', FK_USUARIO = 7 WHERE CODIGO = 1"));

    // Joining 'F' and 7 gives 'F7'. In SQL a NULL on either side makes the whole result NULL, so
    // one comparison proves that both columns were carried over.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT SITUACAO || FK_USUARIO FROM VENDAS_DETALHE WHERE FKVENDA = 1")).toString(), QStringLiteral("F7"));
    EXPECT_EQ(b.valor(QStringLiteral("SELECT SITUACAO || FK_USUARIO FROM VENDAS_FPG WHERE VENDAS_MASTER = 1")).toString(), QStringLiteral("F7"));
    // The header of sale 2 had user 3 from its insert, before the payment row existed. The NULL
    // shows that inserting a payment row does not fetch the user from the header.
    EXPECT_TRUE(b.valor(QStringLiteral("SELECT FK_USUARIO FROM VENDAS_FPG WHERE VENDAS_MASTER = 2")).isNull()) << "the other sale is untouched";
    EXPECT_EQ(b.valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_DETALHE WHERE FKVENDA = 2")).toString(), QStringLiteral("X"));
}

TEST(MigracoesVendas, ReturnedQuantityOfASaleItemNeverAboveTheQuantitySold)
{
    Base b(QStringLiteral("mv_devolvida"));
    b.sql(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD) VALUES (1, 1, 10, 2)"));
    // With 2 sold, returning exactly 2 passes, 2.001 is over by the smallest step of three
    // decimals and is refused, and 1.5 shows that the value may go down again afterwards.
    const struct {
        const char *devolvida;
        bool aceita;
    } casos[] = {{"2", true}, {"2.001", false}, {"1.5", true}};
    for (const auto &k : casos) {
        // The number goes into the statement as literal text, so the database reads 2.001 as an
        // exact decimal and no binary rounding can blur the limit.
        const QString upd = QStringLiteral("UPDATE VENDAS_DETALHE SET QTD_DEVOLVIDA = %1 WHERE CODIGO = 1").arg(QLatin1String(k.devolvida));
        if (k.aceita) {
            EXPECT_NO_THROW(b.sql(upd)) << k.devolvida;
            continue;
        }
        try {
            b.sql(upd);
            ADD_FAILURE() << k.devolvida << " was accepted";
        } catch (const db::Error &e) {
            // The failed update never reached the commit inside sql(), so its transaction is ended
            // here; the next case runs on the same connection.
            b.c->rollback();
            EXPECT_TRUE(e.message().contains(QStringLiteral("Quantidade devolvida maior que a quantidade de origem"))) << e.message().toStdString();
        }
    }
    // An older row already out of balance still takes the state of its sale.
    b.sql(QStringLiteral("INSERT INTO VENDAS_MASTER (CODIGO, SITUACAO, FKEMPRESA) VALUES (1, 'X', 1)"));
    // Three returned of one sold: the insert has to go through, and so does the header update
    // below, because it changes the state of the item and not its quantities.
    b.sql(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD, QTD_DEVOLVIDA) VALUES (2, 1, 11, 1, 3)"));
    EXPECT_NO_THROW(b.sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = 1")));
    // Both items belong to sale 1: the balanced one from the start of the test and the unbalanced
    // one.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = 1 AND SITUACAO = 'F'")), 2);
}

TEST(MigracoesVendas, PreSaleItemCodesAndQuotationCodesComeFromTheDatabase)
{
    Base b(QStringLiteral("mv_codigos"));
    // CODIGO is left out here and given as 0 in the next insert. Both count as "no code yet", so
    // the rows must receive 1 and 2.
    b.sql(QStringLiteral("INSERT INTO TOLVISA_DETALHE (FK_TOLVISA, ITEM, ID_PRODUTO, QTD) VALUES (1, 1, 10, 1)"));
    b.sql(QStringLiteral("INSERT INTO TOLVISA_DETALHE (CODIGO, FK_TOLVISA, ITEM, ID_PRODUTO, QTD) VALUES (0, 1, 2, 11, 1)"));
    // The inner ORDER BY gives LIST its order; without it the codes could come back as "2,1".
    EXPECT_EQ(b.valor(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM TOLVISA_DETALHE ORDER BY ITEM)")).toString(), QStringLiteral("1,2"));
    // A generator that nobody has used stands at 0, so a step of 1 returns 1. The same holds for
    // the two below, and each may be asked only once for that answer.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT GEN_ID(GEN_ORCAMENTO_ID, 1) FROM RDB$DATABASE")).toInt(), 1);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT GEN_ID(GEN_ORCAMENTO_ITEM_ID, 1) FROM RDB$DATABASE")).toInt(), 1);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT GEN_ID(GEN_LOTE_CAIXA, 1) FROM RDB$DATABASE")).toInt(), 1);
}

TEST(MigracoesVendas, SeededCatalogues)
{
    Base b(QStringLiteral("mv_catalogos"));
    // Service orders: type 1 and five ready-made types, each with five statuses and seven moves.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT DESCRICAO FROM OS_TIPO WHERE CODIGO = 1")).toString(), QStringLiteral("GERAL"));
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_TIPO")), 6);
    // The two counts are taken per type, so a type with a missing status or move drops out and the
    // result falls below 6. Plain totals could hide one type with too many and another with too
    // few.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_TIPO T WHERE (SELECT COUNT(*) FROM OS_STATUS S WHERE S.FK_OS_TIPO = T.CODIGO) = 5 "
                                     "AND (SELECT COUNT(*) FROM OS_STATUS_TRANSICAO M WHERE M.FK_OS_TIPO = T.CODIGO) = 7")),
              6);
    // A move is found by the mirrored state letters of its two statuses, not by generated codes.
    // The result is two letters: the supervisor flag, then the stock effect.
    const QString movimento = QStringLiteral(
        "SELECT M.EXIGE_SUPERVISOR || M.EFEITO_ESTOQUE FROM OS_STATUS_TRANSICAO M "
        "JOIN OS_STATUS DE ON DE.CODIGO = M.FK_STATUS_DE JOIN OS_STATUS PARA ON PARA.CODIGO = M.FK_STATUS_PARA "
        "JOIN OS_TIPO T ON T.CODIGO = M.FK_OS_TIPO WHERE T.DESCRICAO = :T AND DE.SITUACAO_ESPELHO = :DE AND PARA.SITUACAO_ESPELHO = :PARA");
    // Each row holds type, from, to and the expected letters. For GERAL, F to A gives "SE":
    // supervisor required (S) and stock effect E, while A to F gives "NB": no supervisor and
    // effect B.
    const char *casos[][4] = {{"GERAL", "A", "F", "NB"}, {"GERAL", "F", "A", "SE"}, {"GERAL", "O", "A", "NN"},
                              {"OFICINA MECANICA", "F", "C", "SE"}, {"OFICINA MECANICA", "F", "I", "NN"}};
    for (const auto &k : casos)
        EXPECT_EQ(b.valor(movimento, {{QStringLiteral("T"), QLatin1String(k[0])}, {QStringLiteral("DE"), QLatin1String(k[1])},
                                      {QStringLiteral("PARA"), QLatin1String(k[2])}}).toString(),
                  QLatin1String(k[3])) << k[0] << ' ' << k[1] << "->" << k[2];
    // "VS7Veiculo" is four columns in a row: nature V, starts as a quotation S, 7 days of validity
    // and the label Veiculo.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT NATUREZA_OBJETO || INICIA_ORCAMENTO || VALIDADE_ORCAMENTO_DIAS || ROTULO_OBJETO FROM OS_TIPO "
                                     "WHERE DESCRICAO = 'OFICINA MECANICA'")).toString(),
              QStringLiteral("VS7Veiculo"));
    EXPECT_EQ(b.valor(QStringLiteral("SELECT LIST(NOME || ':' || OBRIGATORIO, ' ') FROM (SELECT C.NOME, C.OBRIGATORIO FROM OS_TIPO_CAMPO C "
                                     "JOIN OS_TIPO T ON T.CODIGO = C.FK_OS_TIPO WHERE T.DESCRICAO = 'OFICINA MECANICA' ORDER BY C.ORDEM)")).toString(),
              QStringLiteral("NIVEL_COMBUSTIVEL:S AVARIAS_ENTRADA:N OBJETOS_VEICULO:N"));
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_CHECKLIST_TEMPLATE_ITEM")), 21);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT TEXTO FROM OS_MSG_TEMPLATE WHERE EVENTO = 'CONCLUSAO'")).toString(),
              QStringLiteral("Boa notícia, {CLIENTE}! Sua OS nº {OS} ({OBJETO}) está *PRONTA para retirada*. Valor: *R$ {TOTAL}*. "
                             "Aguardamos você! - {EMPRESA}"));
    // PIX providers, the customer-credit payment method and the income-statement items.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT LIST(DESCRICAO, '|') FROM (SELECT DESCRICAO FROM PIX_PSP_CONFIG WHERE CODIGO IN (0, 5, 15) "
                                     "ORDER BY CODIGO)")).toString(),
              QStringLiteral("BANCO DO BRASIL|PIX ESTATICO|SHIPAY"));
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM PIX_PSP_CONFIG WHERE EXPIRACAO_SEG = 3600")), 16);
    // The expected text ends in three one-letter columns after the description: type T, USAVD N
    // and ATIVO S.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT DESCRICAO || TIPO || USAVD || ATIVO FROM FORMA_PAGAMENTO WHERE USA_CREDITO_CLIENTE = 'S'")).toString(),
              QStringLiteral("CRÉDITO CLIENTETNS"));
    // The range spans 66 codes but holds 38 rows, so the numbering has gaps and a code inside it
    // need not exist.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM PLANO WHERE CODIGO BETWEEN 101 AND 166 AND NIVEL = 0 AND FKEMPRESA = 1")), 38);
    // The seeded names are written with their accents.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT LIST(DESCRICAO, '|') FROM (SELECT DESCRICAO FROM PLANO WHERE CODIGO IN (104, 105, 117) ORDER BY CODIGO)"))
                  .toString(),
              QStringLiteral("VALE-TRANSPORTE E ALIMENTAÇÃO|FÉRIAS E 13º SALÁRIO|MANUTENÇÃO PREDIAL"));
    // COALESCE turns a missing subgroup into '-'. Without it the NULL would wipe out the whole
    // joined text and hide the other two columns.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT DC || GRUPO_DRE || COALESCE(SUBGRUPO_DRE, '-') FROM PLANO WHERE CODIGO = 155")).toString(),
              QStringLiteral("CRFI-"));
}

// An older database: the rows are there before these migrations run (their ledger lines are
// taken away and the script applied again). Nothing seeded twice, data carried over.
TEST(MigracoesVendas, OlderDatabaseKeepsAndCarriesItsData)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("mv_antigo"));
    // Set before the database is built and the engine runs; the folder is removed at the end of
    // the test.
    TLog::DefinirPastaPrograma(pasta);
    Base b(QStringLiteral("mv_antigo"));
    empresa(b, 1);
    // The second company is there for the RPS counter, which must exist once per company: the last
    // count expects 2.
    empresa(b, 2);
    b.sql(QStringLiteral("UPDATE EMPRESA SET CLIENTID_BB = 'cli-bb', APPKEY_BB = 'app-bb', CHAVE_PIX = 'loja@pix' WHERE CODIGO = 1"));
    // A provider value that is already filled. The company's key must not replace it, while the
    // empty client id and developer key of the same row do take the company's values.
    b.sql(QStringLiteral("UPDATE PIX_PSP_CONFIG SET CHAVE_PIX = 'mantida' WHERE CODIGO = 0"));
    // Three forms of an old flag: NULL, lower case and empty. They must come out as S, N and S, so
    // only the explicit 'n' counts as a no.
    b.sql(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, USAVD, USACR, SUGERE_CEDULAS) VALUES (9, 'DINHEIRO', NULL, 'n', '')"));
    // The highest lot in use is 30, so the first number drawn after the run must be 31. The
    // quotation with code 50 does the same for its own generator and gives 51.
    b.sql(QStringLiteral("INSERT INTO CONTAS (CODIGO, LOTE) VALUES (1, 30)"));
    b.sql(QStringLiteral("INSERT INTO ORCAMENTO (CODIGO) VALUES (50)"));
    // Type C with FEZ_TEF 'S' must become 1. The two rows after it cover type E with 'N', which
    // becomes 2, and type D, which stays NULL and is shown as '-'.
    b.sql(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, TIPO, FEZ_TEF) VALUES (1, 1, 'C', 'S')"));
    b.sql(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, TIPO, FEZ_TEF) VALUES (2, 1, 'E', 'N')"));
    b.sql(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, TIPO) VALUES (3, 1, 'D')"));
    // This configuration has its own user key but no client id. The older parameters offer both,
    // so the key must stay and only the id may be filled in.
    b.sql(QStringLiteral("INSERT INTO CBR_CONFIG (ID_EMPRESA, WS_KEY_USER) VALUES (1, 'chave propria')"));
    b.sql(QStringLiteral("INSERT INTO BOLETO_PARAMETROS (FK_EMPRESA, WEBSERVICE_CLIENT_ID, WEBSERVICE_KEY_USER, WEBSERVICE_INDICADOR_PIX) "
                         "VALUES (1, 'id-antigo', 'chave antiga', 's')"));
    // Fits the item table and must move there as type M, keeping code 4 as its origin.
    b.sql(QStringLiteral("INSERT INTO OS_MATERIAIS (CODIGO, FK_OS, DISCRIMINACAO, QTD, PRECO, TOTAL) VALUES (4, 100, 'CABO', 2, 1.5, 3)"));
    // Sixty characters do not fit the item description. The row has to stay in OS_MATERIAIS rather
    // than be cut short or stop the migration.
    b.sql(QStringLiteral("INSERT INTO OS_MATERIAIS (CODIGO, FK_OS, DISCRIMINACAO) VALUES (5, 100, :D)"), {{QStringLiteral("D"), QString(60, QLatin1Char('x'))}});
    b.sql(QStringLiteral("INSERT INTO OS_IMAGEM (FK_OS_MASTER, ITEM, CAMINHO) VALUES (100, 1, '/fotos/100-1.jpg')"));
    // Same customer, description and brand for all three, but order 102 has another plate. Orders
    // 100 and 101 must therefore share one object and 102 get its own, two in all.
    for (int os : {100, 101, 102})
        b.sql(QStringLiteral("INSERT INTO OS_MASTER (CODIGO, FK_CLIENTE, DESCRICAO, MARCA, PLACA) VALUES (:C, 8, 'CARRO', 'FIAT', :P)"),
              {{QStringLiteral("C"), os}, {QStringLiteral("P"), os == 102 ? QStringLiteral("ABC1D23") : QStringLiteral("ABC1D22")}});
    // The engine finds what is still to be run through this ledger, so without these lines it
    // applies the scripts again. It has to come after the inserts, or the migrations would not
    // find the old rows.
    b.sql(QStringLiteral("DELETE FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH '20261225_'"));

    TParametrosMotor p;
    p.Fonte = RecursoMigracoes();
    p.NomeComputador = QStringLiteral("TESTE");
    {
        TMotorMigracoes m(*b.c, p);
        m.Executar();
    }
    b.c->commit();
    // Compares the lines marked 'O' with all lines of the group. Zero equals zero as well, so the
    // next check asks for at least ten.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH '20261225_' AND SITUACAO = 'O'")),
              b.conta(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH '20261225_'")));
    EXPECT_GE(b.conta(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH '20261225_'")), 10);

    // Seeds once.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_TIPO")), 6);
    // Six types with five statuses each; a second seeding would raise the 30.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS")), 30);
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE USA_CREDITO_CLIENTE = 'S'")), 1);
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM PIX_PSP_CONFIG")), 16);
    // Generators after the codes in use.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT GEN_ID(GEN_LOTE_CAIXA, 1) FROM RDB$DATABASE")).toInt(), 31);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT GEN_ID(GEN_ORCAMENTO_ID, 1) FROM RDB$DATABASE")).toInt(), 51);
    // Older company PIX settings fill only empty provider values; secrets are not copied.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT CLIENT_ID || '|' || DEVELOPER_KEY || '|' || CHAVE_PIX || '|' || COALESCE(CLIENT_SECRET, '-') "
                                     "FROM PIX_PSP_CONFIG WHERE CODIGO = 0")).toString(),
              QStringLiteral("cli-bb|app-bb|mantida|-"));
    EXPECT_EQ(b.valor(QStringLiteral("SELECT CHAVE_PIX FROM PIX_PSP_CONFIG WHERE CODIGO = 5")).toString(), QStringLiteral("loja@pix"));
    // Payment-method flags keep their meaning.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT USAVD || USACR || SUGERE_CEDULAS || EXIGE_CAPTURA_CART FROM FORMA_PAGAMENTO WHERE CODIGO = 9")).toString(),
              QStringLiteral("SNSN"));
    // Card rows say how they were paid.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT LIST(COALESCE(TP_INTEGRA, '-'), '') FROM (SELECT TP_INTEGRA FROM VENDAS_FPG ORDER BY CODIGO)")).toString(),
              QStringLiteral("12-"));
    // Slip settings: defaults filled, older credentials only where empty.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT FORMA_REGISTRO || WS_AMBIENTE || PIX_INDICADOR || '|' || WS_CLIENT_ID || '|' || WS_KEY_USER "
                                     "FROM CBR_CONFIG WHERE ID_EMPRESA = 1")).toString(),
              QStringLiteral("C0S|id-antigo|chave propria"));
    // Older materials become items; a description that does not fit stays where it was.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT TIPO || DISCRIMINACAO || '|' || QTD || '|' || FK_ORIGEM_MATERIAL FROM OS_DETALHE WHERE FK_OS_MASTER = 100")).toString(),
              QStringLiteral("MCABO|2.000|4"));
    // Code 4 is gone because it became an item, and code 5 is still here because its text was too
    // long.
    EXPECT_EQ(b.valor(QStringLiteral("SELECT LIST(CODIGO) FROM OS_MATERIAIS")).toString(), QStringLiteral("5"));
    EXPECT_EQ(b.valor(QStringLiteral("SELECT ARQUIVO || '|' || ORIGEM_LEGADO FROM OS_ANEXO WHERE FK_OS = 100")).toString(),
              QStringLiteral("/fotos/100-1.jpg|/fotos/100-1.jpg"));
    // One object per customer and identical object.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_OBJETO WHERE FK_PESSOA = 8 AND NATUREZA = 'V'")), 2);
    // COUNT(DISTINCT) skips NULLs, so it cannot tell whether one of the two orders was left
    // without an object. The next check covers that.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(DISTINCT FK_OBJETO) FROM OS_MASTER WHERE CODIGO IN (100, 101)")), 1);
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE FK_OBJETO IS NULL")), 0);
    // Every company has its RPS counter.
    EXPECT_EQ(b.conta(QStringLiteral("SELECT COUNT(*) FROM CONTADOR_FISCAL WHERE MODELO = 'RPS' AND SERIE = '1' AND ULTIMO_NUMERO = 0")), 2);
    // The connection is closed before the program folder is deleted.
    b.c.reset();
    QDir(pasta).removeRecursively();
}

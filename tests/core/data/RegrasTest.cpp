// Record defaults and dataset rules: whatever dataset of the module's connection makes or
// changes a row of these tables gets the table's codes, defaults, derived fields and commit.

#include "ApoioCodigos.h"

#include "core/data/FotoCadastro.h"

#include <QBuffer>
#include <QColor>
#include <QDate>
#include <QImage>

using apoio::Modulo;
using db::DataSet;
using db::Decimal;

namespace {

Decimal dec(const char *t) { return Decimal::fromString(QString::fromLatin1(t)); }

// Call this right after creating the module. The city is written with UPDATE OR INSERT because its
// row may already exist, and it must be there before the company that points to it. qryEmpresa is
// opened last so that the module holds company 1 when a later insert takes defaults such as the
// state SP from it.
void empresa(Modulo &m)
{
    m.sql(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
    apoio::inserirMinimo(m, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")},
                          {QStringLiteral("ID_CIDADE"), 3550308}});
    m.d().qryEmpresa.Abrir();
}

// Another connection sees only what was committed.
QVariant comitado(Modulo &m, const QString &sql)
{
    // A new connection for each call also means a new transaction, so the answer cannot come from
    // an older snapshot.
    auto c = m.banco.conectar();
    return c->scalar(sql);
}

// Three saves of the same row are compared: a new one with a clear password, one that leaves the
// password alone, and one over secrets written in older forms. What counts is the stored text, not
// what the dataset shows.
TEST(Regras, SaleParametersDefaultsAndScrambledEmailPassword)
{
    Modulo m(QStringLiteral("reg_parametros"));
    empresa(m);
    DataSet &ds = *m.d().qryConfig;
    ds.Parametros = {{QStringLiteral("ID"), 1}};
    ds.abrir();
    ASSERT_TRUE(ds.inserir());
    // The defaults are already in the new row when inserir returns, before anything is posted, so
    // a form can show them.
    EXPECT_EQ(ds.inteiro(QStringLiteral("EMPRESA")), 1);
    EXPECT_EQ(ds.texto(QStringLiteral("UF")), QStringLiteral("SP"));
    EXPECT_EQ(ds.inteiro(QStringLiteral("TIPO_EMISSAO")), 4);
    EXPECT_EQ(ds.texto(QStringLiteral("PESQUISA")), QStringLiteral("DESCRIÇÃO"));
    EXPECT_EQ(ds.texto(QStringLiteral("FORMATOALERTA")), QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."));
    EXPECT_EQ(ds.texto(QStringLiteral("PATHSALVAR")), TLog::PastaPrograma() + QStringLiteral("NFCe/xml"));
    EXPECT_EQ(ds.texto(QStringLiteral("PATHENVIADA_NFE")), TLog::PastaPrograma() + QStringLiteral("NFE/enviadas"));
    ds.definir(QStringLiteral("EMAILSENHA"), QStringLiteral("segredo"));
    ds.gravar();
    m.c().commit();
    const QString emb = m.valor(QStringLiteral("SELECT EMAILSENHA FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")).toString();
    // Two checks are needed: the stored text is in the protected form, and it opens to the
    // password typed. The first alone would accept a value that cannot be read back.
    EXPECT_TRUE(cripto::segredoProtegido(emb)) << emb.toStdString();
    EXPECT_EQ(cripto::revelarSegredo(emb), QStringLiteral("segredo"));
    // The test never sets SSL_TIPO; 5 is a default that has to survive the post.
    EXPECT_EQ(m.valor(QStringLiteral("SELECT SSL_TIPO FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")).toInt(), 5);

    // Saving without touching the password leaves the stored value as it was.
    ds.abrir();
    ds.editar();
    ds.definir(QStringLiteral("AMBIENTE"), 2);
    ds.gravar();
    m.c().commit();
    // The stored text is compared whole. A protected value must pass through a save unchanged,
    // because protecting it again would make revelarSegredo return protected text instead of the
    // password.
    EXPECT_EQ(m.valor(QStringLiteral("SELECT EMAILSENHA FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")).toString(), emb);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT AMBIENTE FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")).toInt(), 2);
    ds.editar();
    ds.definir(QStringLiteral("EMAILSENHA"), QStringLiteral("nova"));
    ds.gravar();
    m.c().commit();
    EXPECT_EQ(cripto::revelarSegredo(m.valor(QStringLiteral("SELECT EMAILSENHA FROM VENDAS_PARAMETROS")).toString()), QStringLiteral("nova"));

    // Secrets stored the old way (scrambled, or plain) are stored encrypted at the next save.
    m.sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET EMAILSENHA = :E, TOKEN = 'CSC-CLARO', SENHACERTIFICADO = NULL"),
          {{QStringLiteral("E"), m.d().Crypt(QStringLiteral("C"), QStringLiteral("antiga"))}});
    // Reopened so that the dataset holds the values just written by SQL; otherwise the save would
    // work on the earlier row.
    ds.abrir();
    ds.editar();
    ds.definir(QStringLiteral("AMBIENTE"), 1);
    ds.gravar();
    m.c().commit();
    const QString email = m.valor(QStringLiteral("SELECT EMAILSENHA FROM VENDAS_PARAMETROS")).toString();
    const QString token = m.valor(QStringLiteral("SELECT TOKEN FROM VENDAS_PARAMETROS")).toString();
    // Only AMBIENTE was edited, yet both secrets were converted: the scrambled password was
    // unscrambled first and the plain token was taken as it stood.
    EXPECT_TRUE(cripto::segredoProtegido(email) && cripto::segredoProtegido(token));
    EXPECT_EQ(cripto::revelarSegredo(email), QStringLiteral("antiga"));
    EXPECT_EQ(cripto::revelarSegredo(token), QStringLiteral("CSC-CLARO"));
    // A secret that is null stays null and is not turned into a protected empty text.
    EXPECT_TRUE(m.valor(QStringLiteral("SELECT SENHACERTIFICADO FROM VENDAS_PARAMETROS")).isNull());
}

TEST(Regras, AnyDatasetOnTheModuleConnectionGetsTheRulesTerminalRow)
{
    Modulo m(QStringLiteral("reg_terminal"));
    empresa(m);
    DataSet ds(m.c(), QStringLiteral("VENDAS_TERMINAIS")); // opened by some later screen
    ds.abrirVazio();
    ASSERT_TRUE(ds.inserir());
    // This dataset was created here from a table name alone. It gets the defaults because rules
    // are looked up by connection and table, not by dataset object.
    EXPECT_EQ(ds.decimal(QStringLiteral("MARGEM_ESQUERDA")), dec("0.7"));
    EXPECT_EQ(ds.inteiro(QStringLiteral("LARGURA_BOBINA")), 302);
    EXPECT_EQ(ds.texto(QStringLiteral("LINHAS_ENTRE_CUPOM")), QStringLiteral("5"));
    ds.definir(QStringLiteral("NOME"), QStringLiteral("CAIXA01"));
    ds.gravar();
    // The test calls no commit, so another connection can find the row only if the rule for this
    // table commits after the post.
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT TAMANHO_FONTE FROM VENDAS_TERMINAIS WHERE NOME = 'CAIXA01'")).toInt(), 8)
        << "committed right after the post";
    // Deleting commits in the same way, which is why the count seen from outside drops to 0 at
    // once.
    ds.excluir();
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS")).toInt(), 0);

    // A connection the data module did not register has no rules.
    auto outra = m.banco.conectar();
    // Same database and same table, but another connection: the new row keeps its nulls.
    DataSet sem(*outra, QStringLiteral("VENDAS_TERMINAIS"));
    sem.abrirVazio();
    sem.inserir();
    EXPECT_TRUE(sem.nulo(QStringLiteral("LARGURA_BOBINA")));
}

TEST(Regras, CompanyDefaultsAndStateOfItsCity)
{
    Modulo m(QStringLiteral("reg_empresa"));
    empresa(m);
    DataSet &ds = *m.d().qryCadEmpresa;
    ds.abrir();
    ASSERT_TRUE(ds.inserir());
    EXPECT_TRUE(ds.nulo(QStringLiteral("ID_UF"))) << "a new company has no state until its city is chosen";
    EXPECT_TRUE(ds.nulo(QStringLiteral("ID_CIDADE")));
    EXPECT_EQ(ds.valor(QStringLiteral("FUNDACAO")).toDate(), QDate::currentDate());
    EXPECT_EQ(ds.texto(QStringLiteral("OBSFISCO")),
              QStringLiteral("I - \"DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL\"; e II - \"NÃO GERA DIREITO A CRÉDITO FISCAL DE ISS E DE IPI\"."));
    EXPECT_EQ(ds.texto(QStringLiteral("CST_ICMS")), QStringLiteral("041"));
    // Filler for the text columns of the new company. UF also gets X, so the state code checked
    // below cannot have come from that field.
    for (const char *c : {"TIPO", "RAZAO", "FANTASIA", "CNPJ", "IE", "CEP", "ENDERECO", "BAIRRO", "CIDADE", "UF", "FONE"})
        ds.definir(QString::fromLatin1(c), QStringLiteral("X"));
    ds.definir(QStringLiteral("CODIGO"), 2);
    ds.definir(QStringLiteral("ID_CIDADE"), 3550308);
    ds.gravar();
    m.c().commit();
    // ID_UF was null after the insert and is filled in at the post from the chosen city: 3550308
    // belongs to state 35.
    EXPECT_EQ(m.valor(QStringLiteral("SELECT ID_UF FROM EMPRESA WHERE CODIGO = 2")).toInt(), 35);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT CSOSN FROM EMPRESA WHERE CODIGO = 2")).toString(), QStringLiteral("102"));
}

// The code passes through three values: 1 when the form opens, 2 when it is taken again at the
// post, and 3 after the insert loses the race. REFERENCIA must follow the last one.
TEST(Regras, PersonCodeTakenAgainAtPostReferenceAndLostRaceRetried)
{
    Modulo m(QStringLiteral("reg_pessoa"));
    empresa(m);
    DataSet &ds = *m.d().qryPessoas;
    ds.Parametros = {{QStringLiteral("ID"), 1}};
    ds.abrir();
    ASSERT_TRUE(ds.inserir());
    // The table is empty, so the form offers 1. It is only a proposal, as another terminal may
    // store that code first.
    EXPECT_EQ(ds.inteiro(QStringLiteral("CODIGO")), 1);
    EXPECT_EQ(ds.texto(QStringLiteral("CLI")), QStringLiteral("S"));
    EXPECT_EQ(ds.texto(QStringLiteral("FORN")), QStringLiteral("N"));
    EXPECT_EQ(ds.texto(QStringLiteral("ISENTO")), QStringLiteral("2"));
    EXPECT_EQ(ds.texto(QStringLiteral("MUNICIPIO")), QStringLiteral("SAO PAULO"));
    EXPECT_EQ(ds.inteiro(QStringLiteral("CODMUN")), 3550308);
    for (const char *c : {"FANTASIA", "CNPJ", "TIPO", "ENDERECO", "NUMERO", "BAIRRO", "CEP"})
        ds.definir(QString::fromLatin1(c), QStringLiteral("X"));
    ds.definir(QStringLiteral("RAZAO"), QStringLiteral("MARIA"));

    // Another terminal stores person 1 and then 2 while this form is open; the second one
    // lands between the code taken at post and the insert.
    auto outro = m.banco.conectar();
    auto inserirOutro = [&](int codigo) {
        outro->execute(QStringLiteral("INSERT INTO PESSOA (CODIGO, FANTASIA, CNPJ, IE, TIPO, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, CODMUN, UF, CEP, "
                                      "ATIVO, CLI, FORN, FAB, FUN, ADM, TRAN, DT_CADASTRO) VALUES (:C, 'O', 'O', 'O', 'O', 'O', 'O', 'O', 'O', 1, "
                                      "'SP', 'O', 'S', 'S', 'N', 'N', 'N', 'N', 'N', CURRENT_DATE)"),
                       {{QStringLiteral("C"), codigo}});
        outro->commit();
    };
    // With person 1 stored elsewhere, the post has to drop the offered 1 and take 2.
    inserirOutro(1);
    bool jaInseriu = false;
    // The hook runs inside gravar and stores person 2 from the other connection, so the insert
    // under code 2 meets a duplicate key. It captures local variables by reference, so PESSOA must
    // not be posted on this connection after they go out of scope.
    db::Regras::daConexao(m.c()).tabela(QStringLiteral("PESSOA")).antesGravar([&](DataSet &) {
        // Only the first pass may insert. If the retry runs the hook again, a second insert of
        // person 2 would itself fail on the duplicate key.
        if (!jaInseriu) {
            jaInseriu = true;
            inserirOutro(2);
        }
    });
    ds.gravar();
    EXPECT_EQ(ds.inteiro(QStringLiteral("CODIGO")), 3);
    // REFERENCIA holds the final 3. Had it been filled before the retry it would still hold a code
    // that belongs to someone else.
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT REFERENCIA FROM PESSOA WHERE RAZAO = 'MARIA'")).toInt(), 3);
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT COUNT(*) FROM PESSOA")).toInt(), 3);
}

TEST(Regras, LabelFieldsAtMostFiveAndTheirColumn)
{
    Modulo m(QStringLiteral("reg_etiqueta"));
    DataSet &lay = *m.d().qryEtiqueta;
    DataSet &campos = *m.d().qryEtq_Campos;
    lay.abrir();
    ASSERT_TRUE(lay.inserir());
    EXPECT_EQ(lay.inteiro(QStringLiteral("CODIGO")), 1);
    lay.definir(QStringLiteral("DESCRICAO"), QStringLiteral("GONDOLA"));
    campos.abrirVazio();
    const char *nomes[] = {"PREÇO", "CÓDIGO DE BARRA", "DESCRIÇÃO", "LOCALIZAÇÃO", "OUTRA COISA"};
    for (const char *n : nomes) {
        // On the first pass the layout is still in edit. It is posted before the field is made,
        // since the field needs a stored layout code for FK_ETIQUETAS.
        ASSERT_TRUE(campos.inserir()); // the layout still being edited is posted first
        EXPECT_FALSE(lay.emEdicao());
        EXPECT_EQ(campos.inteiro(QStringLiteral("FK_ETIQUETAS")), 1);
        campos.definir(QStringLiteral("DESCRICAO"), QString::fromUtf8(n));
        campos.gravar();
    }
    // The limit is enforced by cancelling the insert: the caller gets false, no exception is
    // thrown, and the dataset is left out of edit.
    EXPECT_FALSE(campos.inserir()) << "a sixth field is cancelled silently";
    EXPECT_FALSE(campos.emEdicao());
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_CAMPOS")).toInt(), 5);
    // Five fields were stored but four columns are listed: LIST skips nulls, and OUTRA COISA
    // matches no known column. The inner ORDER BY puts the names in the order the fields were
    // added.
    EXPECT_EQ(m.valor(QStringLiteral("SELECT LIST(CAMPO, ',') FROM (SELECT CAMPO FROM ETIQUETA_CAMPOS ORDER BY CODIGO)")).toString(),
              QStringLiteral("PR_VENDA,CODBARRA,DESCRICAO,LOCALIZACAO"));
    // The two datasets are linked as master and detail, so opening the layouts is enough to reload
    // the fields of the current one.
    lay.abrir(); // reopening the layouts reopens its fields
    EXPECT_EQ(campos.quantidade(), 5);

    // Another terminal stores layout 2 while this one is being typed: this one is kept as 3.
    ASSERT_TRUE(lay.inserir());
    EXPECT_EQ(lay.inteiro(QStringLiteral("CODIGO")), 2);
    auto outro = m.banco.conectar();
    outro->execute(QStringLiteral("INSERT INTO ETIQUETAS (CODIGO, DESCRICAO) VALUES (2, 'DO OUTRO')"));
    outro->commit();
    lay.definir(QStringLiteral("DESCRICAO"), QStringLiteral("PRATELEIRA"));
    lay.gravar();
    // Code 2 was free when the insert began and taken by the time of the post, so the layout moves
    // to 3 and the other terminal's row is not overwritten.
    EXPECT_EQ(lay.inteiro(QStringLiteral("CODIGO")), 3);
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT DESCRICAO FROM ETIQUETAS WHERE CODIGO = 3")).toString(), QStringLiteral("PRATELEIRA"));
}

TEST(Regras, TableNamesShownByTheCheckout)
{
    Modulo m(QStringLiteral("reg_mesas"));
    m.sql(QStringLiteral("INSERT INTO MESAS (CODIGO, DESCRICAO, SITUACAO) VALUES (7, 'comanda do Bar', 'O')"));
    m.sql(QStringLiteral("INSERT INTO MESAS (CODIGO, DESCRICAO, SITUACAO) VALUES (12, '', 'L')"));
    m.sql(QStringLiteral("INSERT INTO MESAS (CODIGO, DESCRICAO) VALUES (13, 'Varanda')"));
    m.sql(QStringLiteral("INSERT INTO MESAS (CODIGO, DESCRICAO) VALUES (14, ' mesa do fundo ')"));
    DataSet &ds = *m.d().qryMesas;
    ds.abrir();
    // The shown name depends on the description. One starting with comanda or mesa, whatever its
    // case or leading spaces, becomes that word plus the code padded to three digits, so 7 gives
    // COMANDA 007. Another name, such as Varanda, is shown in capitals. A null SITUACAO counts as
    // free.
    const std::pair<const char *, const char *> esperado[] = {
        {"COMANDA 007", "OCUPADA"}, {"MESA 012", "LIVRE"}, {"VARANDA", "LIVRE"}, {"MESA 014", "LIVRE"}};
    ASSERT_EQ(ds.quantidade(), 4);
    // The pairs are in code order, so the loop also relies on qryMesas returning its rows that
    // way.
    for (const auto &[mesa, situacao] : esperado) {
        EXPECT_EQ(ds.texto(QStringLiteral("VIRTUAL_MESA")), QString::fromLatin1(mesa));
        EXPECT_EQ(ds.texto(QStringLiteral("VIRTUAL_SITUACAO")), QString::fromLatin1(situacao));
        ds.proximo();
    }
}

TEST(Regras, ChartOfAccountsOfTheCompanyWithTheItemsOfEveryCompany)
{
    Modulo m(QStringLiteral("reg_plano"));
    m.sql(QStringLiteral("DELETE FROM PLANO"));
    m.sql(QStringLiteral("INSERT INTO PLANO (CODIGO, DESCRICAO, DC, FKEMPRESA) VALUES (1, 'VENDAS', 'C', 1)"));
    m.sql(QStringLiteral("INSERT INTO PLANO (CODIGO, DESCRICAO, DC, FKEMPRESA) VALUES (2, 'ALUGUEL', 'D', 2)"));
    m.sql(QStringLiteral("INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (3, 'CAFE', 'D')"));
    DataSet &ds = *m.d().qryPlano;
    ds.Parametros = {{QStringLiteral("ID"), 1}};
    ds.abrir();
    QStringList nomes;
    for (; !ds.fim(); ds.proximo())
        nomes << ds.texto(QStringLiteral("DESCRICAO"));
    // CAFE has no company and so belongs to all of them; ALUGUEL belongs to company 2 and is left
    // out. CAFE has the higher code but comes first, which shows the order is by description.
    EXPECT_EQ(nomes, (QStringList{QStringLiteral("CAFE"), QStringLiteral("VENDAS")}));
}

TEST(Regras, PurchaseXmlItemsCheckQuantitiesAndGroup)
{
    Modulo m(QStringLiteral("reg_xml"));
    apoio::inserirMinimo(m, QStringLiteral("PRODUTO"),
                         {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ TIPO 1")}, {QStringLiteral("CODBARRA"), QStringLiteral("7891234")}});
    // The calculations below run as fields are set, before any post. The order matters: the item
    // value and the pack size are in place when the quantity arrives.
    DataSet ds(m.c(), QStringLiteral("XML_DETAIL"));
    ds.abrirVazio();
    ASSERT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("ID_PRODUTO_LOC"), 5);
    ds.definir(QStringLiteral("DESCRICAO_LOCAL"), QStringLiteral("OUTRO NOME"));
    ds.definir(QStringLiteral("CODBARRA"), QStringLiteral(" 7891234 "));
    ds.definir(QStringLiteral("VL_ITEM"), QVariant::fromValue(dec("48.00")));
    ds.definir(QStringLiteral("EMBALAGEM"), QVariant::fromValue(dec("12")));
    ds.definir(QStringLiteral("QUANT_S"), QVariant::fromValue(dec("2")));
    // 2 packs of 12 make 24 units, and 48.00 / 24 gives a unit cost of 2.00.
    EXPECT_EQ(ds.decimal(QStringLiteral("QTD_TOTAL")), dec("24"));
    EXPECT_EQ(ds.decimal(QStringLiteral("PRECO_S")), dec("2.00"));
    // A total of 0 cannot divide the item value, so the last good cost is kept.
    ds.definir(QStringLiteral("QTD_TOTAL"), QVariant::fromValue(dec("0")));
    EXPECT_EQ(ds.decimal(QStringLiteral("PRECO_S")), dec("2.00")) << "zero total leaves the cost";
    ds.definir(QStringLiteral("FK_GRUPO"), 4);
    ds.gravar();
    EXPECT_EQ(ds.inteiro(QStringLiteral("CODIGO")), 1);
    // One match is enough to clear the check: the descriptions differ, but the barcode equals the
    // product's once its spaces are trimmed.
    EXPECT_EQ(ds.texto(QStringLiteral("CHECAR")), QStringLiteral("N")) << "barcode matches";
    // The chosen group is remembered in the data module, not in the dataset, so it outlives the
    // reopening below.
    EXPECT_EQ(m.d().vCodGrupo, 4);
    // The group chosen for one item is offered for the next one edited.
    m.sql(QStringLiteral("INSERT INTO XML_DETAIL (CODIGO, DESCRICAO_LOCAL) VALUES (50, 'SEM GRUPO')"));
    ds.abrir();
    // Positions count from 0, so 1 is the second row, the one with code 50 and no group.
    ds.irPara(1);
    ASSERT_EQ(ds.inteiro(QStringLiteral("CODIGO")), 50);
    ds.editar();
    EXPECT_EQ(ds.inteiro(QStringLiteral("FK_GRUPO")), 4);
    // The offered group was only a suggestion in the edit buffer; cancelling leaves row 50 without
    // one.
    ds.cancelar();

    ASSERT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("ID_PRODUTO_LOC"), 5);
    // No barcode is given here, so the description has to match, ignoring case and the trailing
    // space.
    ds.definir(QStringLiteral("DESCRICAO_LOCAL"), QStringLiteral("arroz tipo 1 "));
    ds.gravar();
    EXPECT_EQ(ds.texto(QStringLiteral("CHECAR")), QStringLiteral("N")) << "description matches";
    ASSERT_TRUE(ds.inserir());
    ds.definir(QStringLiteral("ID_PRODUTO_LOC"), 5);
    ds.definir(QStringLiteral("DESCRICAO_LOCAL"), QStringLiteral("FEIJAO"));
    ds.gravar();
    // Same product, but neither barcode nor description agrees, so the item is marked for
    // checking.
    EXPECT_EQ(ds.texto(QStringLiteral("CHECAR")), QStringLiteral("S"));
    // Items 1 and 50 plus the two just added, all visible from outside without a commit by the
    // test.
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT COUNT(*) FROM XML_DETAIL")).toInt(), 4);
}

TEST(Regras, OutsideDatabaseCredentialsReadWhenSettingsAreEdited)
{
    Modulo m(QStringLiteral("reg_config"));
    // Gives a text in the scrambled form in which CONFIG keeps these credentials. The server name
    // is stored as it is.
    const auto C = [&](const char *t) { return m.d().Crypt(QStringLiteral("C"), QString::fromLatin1(t)); };
    m.sql(QStringLiteral("DELETE FROM CONFIG"));
    apoio::inserirMinimo(m, QStringLiteral("CONFIG"),
                         {{QStringLiteral("SERVIDOR_APP"), QStringLiteral("app.exemplo")}, {QStringLiteral("SENHA_APP"), C("s3nha")},
                          {QStringLiteral("USUARIO_APP"), C("vendas")}, {QStringLiteral("DATABASE_APP"), C("/db/app.fdb")},
                          {QStringLiteral("SENHA_LI"), C("li")}, {QStringLiteral("DATABASE_LI"), C("/db/li.fdb")}});
    DataSet &ds = *m.d().qryCadParametro;
    ds.abrir();
    // Entering edit is what reads the credentials: they are unscrambled into members of the data
    // module, where the checks below find them.
    ds.editar();
    EXPECT_EQ(m.d().ServidorAPP, QStringLiteral("app.exemplo"));
    EXPECT_EQ(m.d().SenhaAPP, QStringLiteral("s3nha"));
    EXPECT_EQ(m.d().UsuarioAPP, QStringLiteral("vendas"));
    EXPECT_EQ(m.d().DatabasLI, QStringLiteral("/db/li.fdb"));
    ds.cancelar();

    m.sql(QStringLiteral("UPDATE CONFIG SET SENHA_LI = 'nao e hexadecimal'"));
    ds.abrir();
    ds.editar();
    // One value that cannot be unscrambled must not keep the user from the settings, because this
    // is where it can be corrected.
    EXPECT_TRUE(ds.editando()) << "the edit goes on";
    // SENHA_APP itself is still readable; only SENHA_LI was broken. The failure blanks the other
    // unscrambled values too, so none is left over from the earlier edit, while the plain server
    // name stays.
    EXPECT_TRUE(m.d().SenhaAPP.isEmpty());
    EXPECT_TRUE(m.d().UsuarioAPP.isEmpty());
    EXPECT_EQ(m.d().ServidorAPP, QStringLiteral("app.exemplo"));
}

TEST(AjustaCamposNovos, FillsNullCopiesOnlyOfTheFamilyAsked)
{
    Modulo m(QStringLiteral("reg_campos_novos"));
    apoio::inserirMinimo(m, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("FORNECEDOR A")}});
    apoio::inserirMinimo(m, QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ")}});
    // NOME is given as an explicit null, since null is what marks a copy as not yet filled.
    const auto compra = [&](int id, int fornecedor) {
        apoio::inserirMinimo(m, QStringLiteral("COMPRA"), {{QStringLiteral("ID"), id}, {QStringLiteral("FORNECEDOR"), fornecedor}, {QStringLiteral("NOME"), QVariant()}});
    };
    const auto item = [&](int id, const QVariant &descricao) {
        apoio::inserirMinimo(m, QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("ID"), id}, {QStringLiteral("FK_COMPRA"), 1}, {QStringLiteral("ITEM"), id},
                                                               {QStringLiteral("FK_PRODUTO"), 5}, {QStringLiteral("DESCRICAO"), descricao}});
    };
    compra(1, 10);
    compra(2, 99); // supplier deleted
    // Item 1 has no description and item 2 has one of its own, though both point to product 5;
    // that separates filling from overwriting.
    item(1, QVariant());
    item(2, QStringLiteral("ARROZ DO JOAO"));

    // Asking for another family must leave the purchases alone.
    m.d().AjustaCamposNovos(QStringLiteral("venda"));
    m.d().AjustaCamposNovos(QString());
    EXPECT_TRUE(m.valor(QStringLiteral("SELECT NOME FROM COMPRA WHERE ID = 1")).isNull());

    m.d().AjustaCamposNovos(QStringLiteral("compra"));
    // Read from another connection, so the routine has committed its own work. NOME was copied
    // from the person whose code is in FORNECEDOR.
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT NOME FROM COMPRA WHERE ID = 1")).toString(), QStringLiteral("FORNECEDOR A"));
    // Supplier 99 has no PESSOA row, so there is nothing to copy and the null stays.
    EXPECT_TRUE(m.valor(QStringLiteral("SELECT NOME FROM COMPRA WHERE ID = 2")).isNull());
    EXPECT_EQ(m.valor(QStringLiteral("SELECT DESCRICAO FROM COMPRA_ITENS WHERE ID = 1")).toString(), QStringLiteral("ARROZ"));
    // A description already present wins over the product's current name.
    EXPECT_EQ(m.valor(QStringLiteral("SELECT DESCRICAO FROM COMPRA_ITENS WHERE ID = 2")).toString(), QStringLiteral("ARROZ DO JOAO"));

    // Every family runs on the migrated schema.
    for (const char *familia : {"venda", "compra", "os", "nfe", "orcamento"})
        EXPECT_NO_THROW(m.d().AjustaCamposNovos(QString::fromLatin1(familia))) << familia;
}

} // namespace

namespace {

TEST(DataSet, EditCancelDeleteByKeyAndRefusals)
{
    Modulo m(QStringLiteral("reg_dataset"));
    m.sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL) VALUES (1, 'MnA', 'A', 0)"));
    m.sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL) VALUES (2, 'MnB', 'B', 0)"));
    DataSet ds(m.c(), QStringLiteral("TELAS"));
    // The select carries a column that is not in TELAS. The dataset must still find the table's
    // key and write back only real columns.
    ds.definirSQL(QStringLiteral("SELECT T.*, 'extra' AS APELIDO FROM TELAS T ORDER BY T.CODIGO"));
    ds.abrir();
    ASSERT_EQ(ds.quantidade(), 2);
    EXPECT_EQ(ds.chave(), QStringList{QStringLiteral("CODIGO")});
    ds.editar();
    ds.definir(QStringLiteral("NOME"), QStringLiteral("OUTRO"));
    ds.cancelar();
    EXPECT_EQ(ds.texto(QStringLiteral("NOME")), QStringLiteral("A"));
    ds.proximo();
    ds.editar();
    ds.definir(QStringLiteral("NOME"), QStringLiteral("B2"));
    // Setting it is allowed, but it has to be left out of the UPDATE, or the statement would fail
    // on an unknown column.
    ds.definir(QStringLiteral("APELIDO"), QStringLiteral("not a column of TELAS"));
    ds.gravar();
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT NOME FROM TELAS WHERE CODIGO = 2")).toString(), QStringLiteral("B2"));
    // Row 1 is checked as well: an update not limited by the key would have changed both rows.
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT NOME FROM TELAS WHERE CODIGO = 1")).toString(), QStringLiteral("A"));
    ds.primeiro();
    ds.excluir();
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT LIST(CODIGO) FROM TELAS")).toString(), QStringLiteral("2"));
    EXPECT_EQ(ds.quantidade(), 1);

    // A rule that stops a post leaves the row in edit and the table as it was.
    db::Regras::daConexao(m.c()).tabela(QStringLiteral("TELAS")).antesGravar([](DataSet &d) {
        // Abortar stops the post quietly. gravar catches it and returns normally, so a caller
        // tells a refused post from a finished one by looking at editando().
        if (d.texto(QStringLiteral("NOME")) == QLatin1String("RECUSADA"))
            throw db::Abortar();
    });
    ds.editar();
    ds.definir(QStringLiteral("NOME"), QStringLiteral("RECUSADA"));
    ds.gravar();
    EXPECT_TRUE(ds.editando());
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT NOME FROM TELAS WHERE CODIGO = 2")).toString(), QStringLiteral("B2"));
    // Leaves the refused edit. The rule itself stays registered for TELAS on this connection.
    ds.cancelar();

    // The table name becomes part of SQL text, so the constructor accepts only a plain name.
    // NAO_EXISTE has a valid form and is refused by the database on opening.
    EXPECT_THROW(DataSet(m.c(), QStringLiteral("TELAS; DROP TABLE TELAS")), std::invalid_argument);
    DataSet nao(m.c(), QStringLiteral("NAO_EXISTE"));
    EXPECT_THROW(nao.abrir(), db::Error);
    EXPECT_THROW(ds.valor(QStringLiteral("CAMPO_QUE_NAO_HA")), std::out_of_range);

    // LimpaTerminais deletes every terminal row and leaves the commit to its caller.
    m.sql(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME) VALUES ('CAIXA09')"));
    m.d().LimpaTerminais();
    // The other connection still counts 1 because the delete is pending in the module's
    // transaction; after the commit it counts 0.
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS")).toInt(), 1);
    m.c().commit();
    EXPECT_EQ(comitado(m, QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS")).toInt(), 0);
}

// The reads by position give what the reads by name give, for every kind of value a select
// returns (a number kept as read, a number in a text, a null, a text, an integer of 64 bits), and
// a null past the rows; a position outside the columns is refused.
TEST(DataSet, ReadsByPositionMatchTheReadsByName)
{
    Modulo m(QStringLiteral("reg_dataset_posicao"));
    m.sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL) VALUES (1, ' MnA ', '12.50', 3)"));
    m.sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL) VALUES (2, NULL, 'x', NULL)"));
    DataSet ds(m.c(), QStringLiteral("TELAS"));
    // CODIGO is multiplied to get a scaled number, 1 x 1.25 = 1.25, and an integer beyond 32 bits,
    // 10000000000.
    ds.definirSQL(QStringLiteral("SELECT T.CODIGO, T.TELA, T.NOME, T.NIVEL, CAST(T.CODIGO * 1.25 AS NUMERIC(18,2)) AS VALOR, "
                                 "CAST(T.CODIGO AS BIGINT) * 10000000000 AS GRANDE FROM TELAS T ORDER BY T.CODIGO"));
    ds.abrir();
    const QStringList nomes{QStringLiteral("CODIGO"), QStringLiteral("TELA"), QStringLiteral("NOME"), QStringLiteral("NIVEL"),
                            QStringLiteral("VALOR"), QStringLiteral("GRANDE")};
    for (ds.primeiro(); !ds.fim(); ds.proximo())
        for (const QString &n : nomes) {
            SCOPED_TRACE(n.toStdString() + " row " + std::to_string(ds.linha()));
            const int p = ds.posicao(n);
            EXPECT_EQ(ds.campoEm(p), ds.valor(n));
            EXPECT_EQ(ds.nuloEm(p), ds.nulo(n));
            EXPECT_EQ(ds.textoEm(p), ds.texto(n));
            // Number reads are left out where the text is not a number: TELA in both rows, and
            // NOME in the second row, which is x. linha() counts from 0, so that row is 1.
            if (n != QLatin1String("TELA") && !(n == QLatin1String("NOME") && ds.linha() == 1)) {
                EXPECT_EQ(ds.inteiroEm(p), ds.inteiro(n));
                const Decimal d = ds.decimalEm(p), e = ds.decimal(n);
                // The scale is compared as well, because 12.50 and 12.5 are equal in value but
                // print differently.
                EXPECT_TRUE(d == e && d.scale() == e.scale()) << d.toString().toStdString();
            }
        }
    ds.primeiro();
    EXPECT_EQ(ds.decimalEm(ds.posicao(QStringLiteral("NOME"))).toString(), QStringLiteral("12.50"));
    EXPECT_EQ(ds.decimalEm(ds.posicao(QStringLiteral("VALOR"))).toString(), QStringLiteral("1.25"));
    EXPECT_EQ(ds.inteiroEm(ds.posicao(QStringLiteral("GRANDE"))), Q_INT64_C(10000000000));
    // Text comes back with its spaces; reading does not trim.
    EXPECT_EQ(ds.textoEm(ds.posicao(QStringLiteral("TELA"))), QStringLiteral(" MnA "));
    // The row count is one past the last position. Reads there give null, 0 and zero instead of
    // failing, unlike a bad column position.
    ds.irPara(ds.quantidade());
    EXPECT_TRUE(ds.nuloEm(0));
    EXPECT_EQ(ds.inteiroEm(0), 0);
    EXPECT_TRUE(ds.decimalEm(0).isZero());
    EXPECT_THROW(ds.campoEm(-1), std::out_of_range);
    // Valid positions run from 0 to size - 1, so the size itself is the first one refused.
    EXPECT_THROW(ds.decimalEm(int(ds.campos().size())), std::out_of_range);
}

TEST(FotoCadastro, OnlyOtherFormatsAndLargeJpegsAreRewritten)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("reg_foto")));
    auto imagem = [](const char *formato, int lado) {
        QImage img(lado, lado, QImage::Format_ARGB32);
        // The busy pattern compresses badly, which helps the 900-pixel JPEG pass the size limit.
        // Even columns are fully transparent and odd ones opaque; pixel (0, 0) is transparent
        // black.
        for (int y = 0; y < lado; ++y)
            for (int x = 0; x < lado; ++x)
                img.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 13) % 256, (x * y) % 256, x % 2 ? 255 : 0));
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, formato, 100);
        return b;
    };
    QByteArray vazia;
    EXPECT_FALSE(TFotoCadastro::Normalizar(vazia));
    QByteArray jpegPequeno = imagem("JPEG", 40);
    const QByteArray antes = jpegPequeno;
    // False means the bytes were left alone, and the comparison confirms it. Encoding a small JPEG
    // again would lose quality for nothing.
    EXPECT_FALSE(TFotoCadastro::Normalizar(jpegPequeno));
    EXPECT_EQ(jpegPequeno, antes);
    QByteArray lixo("nao e uma imagem");
    // Bytes that cannot be read as an image are returned unchanged, not emptied.
    EXPECT_FALSE(TFotoCadastro::Normalizar(lixo));
    EXPECT_EQ(lixo, QByteArray("nao e uma imagem"));
    QByteArray png = imagem("PNG", 64);
    ASSERT_TRUE(TFotoCadastro::Normalizar(png));
    // FF D8 is the marker that opens a JPEG, so the PNG was converted in place although it is
    // small.
    EXPECT_EQ(uchar(png[0]), 0xFF);
    EXPECT_EQ(uchar(png[1]), 0xD8);
    QImage volta;
    ASSERT_TRUE(volta.loadFromData(png));
    EXPECT_EQ(volta.size(), QSize(64, 64));
    // The pixel was transparent black, so without a white background it would come out dark. The
    // limit is 200 and not 255 because JPEG is lossy and the neighbouring column is dark.
    EXPECT_EQ(QColor(volta.pixel(0, 0)).lightness() > 200, true) << "transparent pixels drawn on white";
    QByteArray jpegGrande = imagem("JPEG", 900);
    // Guards the test itself: if the sample did not exceed the limit, the next check would say
    // nothing about large files.
    ASSERT_GT(jpegGrande.size(), TFotoCadastro::TAMANHO_MAXIMO_JPEG);
    EXPECT_TRUE(TFotoCadastro::Normalizar(jpegGrande));
    EXPECT_TRUE(apoio::lerLog(QStringLiteral("Foto")).contains(QStringLiteral("900x900, de ")));
}

} // namespace

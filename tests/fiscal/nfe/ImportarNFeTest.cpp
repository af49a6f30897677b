// The import of a recorded document's items into an open NF-e, on a migrated database.
#include "fiscal/nfe/ImportarNFe.h"

#include "fiscal/nfe/NotaNFe.h"
#include "sales/returns/DevolucaoController.h"

#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "tests/support/BancoTeste.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using db::Decimal;
using nfe::TFonteImportacao;
using nfe::TImportadorNFe;
using nfe::TNotaNFe;

namespace {

// Amounts are given as text, so that values such as 7.5 reach the database as exact decimals and
// never pass through a double.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }
// Both keys have the full 44 digits, which matters because a shorter purchase key is not used as a
// reference. The supplier CNPJ inside this one, 12345678000195, is the one given to person 3 in
// the test of the drafted return note.
const QString CHAVE_COMPRA = QStringLiteral("41261212345678000195550010000012341123456780");
// The key agrees with the receipt that fontes() inserts: model 65, series 1, number 45.
const QString CHAVE_NFCE = QStringLiteral("35261212345678000190650010000000451123456780");

// Holds one migrated database for the whole suite and gives each test its own connection, base
// rows and note. A test calls fontes() for the source documents and novaNota() for an open note,
// runs the importer on that note and reads the result back by SQL through texto().
class ImportarNFe : public ::testing::Test {
protected:
    // The database is built once here and not per test. Tests therefore see each other's leftovers
    // unless SetUp clears them.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("nfe_importar")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("nfe_importar")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // Clears what earlier tests left in the shared database. The CFOP table is not in the
        // list, so codes that a test adds or activates there stay for the tests after it.
        for (const char *t : {"NFE_DETALHE", "NFE_REFERENCIA", "NFE_FATURA", "NFE_MASTER", "CONTADOR_FISCAL", "PRODUTO", "PESSOA",
                              "VENDAS_PARAMETROS", "EMPRESA", "VENDAS_DETALHE", "VENDAS_MASTER", "ORCAMENTO_ITEM", "ORCAMENTO",
                              "OS_DETALHE", "OS_MASTER", "PEDIDO_WEB_ITEM", "PEDIDO_WEB", "NFCE_DETALHE", "NFCE_MASTER",
                              "DEVOLUCAO_COMPRA_D", "DEVOLUCA_COMPRA_M", "DEVOLUCAO_DETALHE", "DEVOLUCAO_MASTER", "COMPRA_ITENS", "COMPRA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // The baseline is a company in SP with CRT 3 that does not take the CFOP from the product.
        // Tests that need another regime or rule change this row by UPDATE.
        inserir(QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"FANTASIA", "LOJA"}, {"UF", "SP"}, {"CRT", 3}, {"NFE_SERIE", 1},
                                            {"N_INICIAL_NFE", 1}, {"USAR_NUMERO_INICIAL", "N"}, {"PUXA_CFOP_PRODUTO", "N"}});
        // With this parameter on, importing a quotation or a web order takes its quantities out of
        // stock. Turning it off leaves the stock to the saving of the note.
        inserir(QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"GERA_FI_ES", "S"}});
        // Person 1 is the customer of the open note, person 2 the customer of the source
        // documents, and person 3 the supplier. Persons 1 and 2 share the company's state and
        // person 3 does not, so purchase returns are interstate by default.
        pessoa(1, "SP");
        pessoa(2, "SP");
        pessoa(3, "PR");
        // Products 1 and 2 get the barcodes 7890000000001 and 7890000000002, which the imported
        // items are expected to carry. Product 3 has none.
        for (int p = 1; p <= 3; ++p)
            inserir(QStringLiteral("PRODUTO"),
                    {{"CODIGO", p}, {"EMPRESA", 1}, {"DESCRICAO", QStringLiteral("PRODUTO %1").arg(p)}, {"ATIVO", "S"},
                     {"QTD_ATUAL", V("100")}, {"PR_VENDA", V("10")}, {"SERVICO", "N"}, {"COMPOSICAO", "N"}, {"CSTICMS", "000"},
                     {"CST_EXTERNO", "000"}, {"CSOSN", "102"}, {"CSOSN_EXTERNO", "102"}, {"ALIQ_ICM", V("18")},
                     {"ALIQ_ICMS_EXTERNO", V("12")}, {"NCM", "22030000"}, {"CFOP", "5102"}, {"UNIDADE", "UN"},
                     {"CODBARRA", p == 3 ? QVariant() : QVariant(QStringLiteral("789000000000%1").arg(p))}});
        dados->idEmpresa = 1;
        // Opened after the company row exists and idEmpresa is set.
        dados->qryEmpresa.Abrir();
        TDialogo::LimparPedidos();
        // Answers any dialog with its button 0, so no test stops to wait for a user.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    }
    void TearDown() override
    {
        // The hook is static and would stay set for the next test if this one ended early, with
        // its lambda still pointing at locals that are gone.
        TImportadorNFe::OnItem = nullptr;
        TDialogo::RemoverRespondedor();
        // The note was built on *dados, so it goes first.
        nota.reset();
        dados.reset();
    }

    db::Connection &c() { return dados->Conexao; }
    // Takes just the columns a test cares about and leaves the rest of the row to InserirMinimo.
    // The commit comes at once, so the row is visible to other transactions and to a second
    // connection.
    void inserir(const QString &tabela, std::initializer_list<std::pair<const char *, QVariant>> campos)
    {
        QVariantHash v;
        for (const auto &[k, x] : campos)
            v.insert(QLatin1String(k), x);
        teste::InserirMinimo(c(), tabela, v, QStringLiteral("N"));
        c().commit();
    }
    void pessoa(int codigo, const char *uf)
    {
        inserir(QStringLiteral("PESSOA"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"RAZAO", QStringLiteral("PESSOA %1").arg(codigo)},
                                           {"UF", QString::fromLatin1(uf)}, {"ISENTO", "0"}});
    }
    // Returns one value as text, with a null as empty text and padding trimmed. A query that
    // contains ":N" gets the code of the current note bound to it, so such a query needs
    // novaNota() first, and the letters ":N" must not turn up in it for another purpose. The
    // commit closes the read's transaction.
    QString texto(const QString &sql)
    {
        const QVariant v = sql.contains(QLatin1String(":N")) ? c().scalar(sql, {{QStringLiteral("N"), codigoNota()}}) : c().scalar(sql);
        c().commit();
        return v.toString().trimmed();
    }
    // Reads the code from the open header, so it follows whichever note novaNota() made last.
    int codigoNota() const { return int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))); }
    // A new open note for customer 1 with one item of product 3 already in it.
    void novaNota()
    {
        // Replaces the previous note object. From here on texto() with ":N" refers to the new
        // note, so anything wanted from the old one must be read before.
        nota = std::make_unique<TNotaNFe>(*dados);
        ASSERT_TRUE(nota->NovaNota());
        nota->qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
        nota->qryVenda->definir(QStringLiteral("CFOP"), 5102);
        // The header is saved before the item is added, so the item has a stored note to belong
        // to.
        ASSERT_TRUE(nota->GravarNota());
        ASSERT_TRUE(nota->NovoItem());
        // Product 3 serves as a marker: the rows that may be imported from the sources have
        // products 1 and 2. If it is still on the note, the import did not touch the items; if it
        // is gone, they were replaced.
        nota->qryItem->definir(QStringLiteral("ID_PRODUTO"), 3);
        nota->qryItem->definir(QStringLiteral("QTD"), V("1"));
        ASSERT_TRUE(nota->GravarItem());
    }
    // Sources: each with two items of products 1 and 2 (qty 2 at 5.00 and 1 at 7.50).
    void fontes()
    {
        // The sources have different sellers: 4 for the quotation, 5 for the sale, 6 for the O.S.,
        // 7 for the web order and 8 for the NFC-e. The seller on the note thus tells which
        // document it was copied from.
        inserir(QStringLiteral("ORCAMENTO"), {{"CODIGO", 10}, {"SITUACAO", "F"}, {"FKVENDEDOR", 4}, {"FK_CLIENTE", 2}, {"DATA", QDate::currentDate()}});
        inserir(QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 20}, {"SITUACAO", "F"}, {"FK_VENDEDOR", 5}, {"ID_CLIENTE", 2}, {"FKEMPRESA", 1},
                                                  {"DESCONTO", V("1.50")}, {"DATA_EMISSAO", QDate::currentDate()}});
        // A closed sale of company 2, there to be refused when company 1 asks for it.
        inserir(QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 21}, {"SITUACAO", "F"}, {"ID_CLIENTE", 2}, {"FKEMPRESA", 2}});
        inserir(QStringLiteral("OS_MASTER"), {{"CODIGO", 30}, {"SITUACAO", "F"}, {"FK_ATENDENDE", 6}, {"FK_CLIENTE", 2}, {"DATA_INICIO", QDate::currentDate()}});
        inserir(QStringLiteral("PEDIDO_WEB"), {{"CODIGO", 40}, {"SITUACAO", "F"}, {"FK_VENDEDOR", 7}, {"FK_CLIENTE", 2}});
        // The code is 50 and the number 45. The user gives number and series, so a search by code
        // would find nothing under 45.
        inserir(QStringLiteral("NFCE_MASTER"), {{"CODIGO", 50}, {"NUMERO", 45}, {"SERIE", "1"}, {"SITUACAO", "T"}, {"FKEMPRESA", 1},
                                                {"FK_VENDEDOR", 8}, {"ID_CLIENTE", 2}, {"DESCONTO", V("0.50")}, {"CHAVE", CHAVE_NFCE}});
        inserir(QStringLiteral("DEVOLUCAO_MASTER"), {{"CODIGO", 60}, {"SITUACAO", "F"}, {"FK_CLIENTE", 2}, {"FKEMPRESA", 1}});
        // The purchase behind the return: its key becomes the note's reference, and its items
        // supply the tax values and the supplier's product codes.
        inserir(QStringLiteral("COMPRA"), {{"ID", 90}, {"STATUS", "F"}, {"FORNECEDOR", 3}, {"EMPRESA", 1}, {"CHAVE", CHAVE_COMPRA}});
        // The first item was bought under CFOP 2102 with ICMS, 12% of 25 = 3. The second, under
        // 2403, has no ICMS. The two lead to different return CFOPs.
        inserir(QStringLiteral("COMPRA_ITENS"), {{"ID", 901}, {"FK_COMPRA", 90}, {"FK_PRODUTO", 1}, {"ITEM", 1}, {"QTD", V("5")}, {"CFOP", "2102"},
                                                 {"BASE_ICMS", V("25")}, {"ALIQ_ICMS", V("12")}, {"VL_ICMS", V("3")}, {"FK_PRODUTO_FORN", "AB-1"}});
        inserir(QStringLiteral("COMPRA_ITENS"), {{"ID", 902}, {"FK_COMPRA", 90}, {"FK_PRODUTO", 2}, {"ITEM", 2}, {"QTD", V("5")}, {"CFOP", "2403"},
                                                 {"BASE_ICMS", V("0")}, {"ALIQ_ICMS", V("0")}, {"VL_ICMS", V("0")}, {"FK_PRODUTO_FORN", "AB-2"}});
        // NUMERO_COMPRA ties the return to purchase 90; the returned items are tied to items 901
        // and 902 in the loop below.
        inserir(QStringLiteral("DEVOLUCA_COMPRA_M"), {{"CODIGO", 70}, {"SITUACAO", "F"}, {"FK_FORNECEDOR", 3}, {"FK_EMPRESA", 1}, {"NUMERO_COMPRA", 90}});
        int cod = 0;
        // Gives the same two lines to each source, so one expected item list serves them all. The
        // total is 2 x 5 + 1 x 7.5 = 17.50.
        for (const auto &[p, q, pr] : {std::tuple{1, "2", "5"}, {2, "1", "7.5"}}) {
            ++cod;
            const int item = cod;
            inserir(QStringLiteral("ORCAMENTO_ITEM"), {{"CODIGO", cod}, {"FK_ORCAMENTO", 10}, {"ITEM", item}, {"FK_PRODUTO", p}, {"QTD", V(q)}, {"PRECO", V(pr)}});
            inserir(QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", cod}, {"FKVENDA", 20}, {"ITEM", item}, {"ID_PRODUTO", p}, {"QTD", V(q)}, {"PRECO", V(pr)}, {"SITUACAO", "F"}});
            inserir(QStringLiteral("OS_DETALHE"), {{"CODIGO", cod}, {"FK_OS_MASTER", 30}, {"FK_PRODUTO", p}, {"QTD", V(q)}, {"PRECO", V(pr)}});
            inserir(QStringLiteral("PEDIDO_WEB_ITEM"), {{"FK_PEDIDO", 40}, {"FK_PRODUTO", p}, {"QTD", V(q)}, {"PRECO", V(pr)}});
            inserir(QStringLiteral("NFCE_DETALHE"), {{"CODIGO", cod}, {"FKVENDA", 50}, {"ITEM", item}, {"ID_PRODUTO", p}, {"QTD", V(q)}, {"PRECO", V(pr)}});
            inserir(QStringLiteral("DEVOLUCAO_DETALHE"), {{"CODIGO", cod}, {"FK_DEVOLUCAO", 60}, {"ITEM", item}, {"FK_PRODUTO", p}, {"QTD", V(q)}, {"PRECO", V(pr)}});
            // 900 + p leads from product 1 to purchase item 901 and from product 2 to 902.
            inserir(QStringLiteral("DEVOLUCAO_COMPRA_D"), {{"CODIGO", cod}, {"FK_DEVOLUCAO_COMPRA_M", 70}, {"ID_PRODUTO", p}, {"QTD_DEVOLVIDA", V(q)},
                                                           {"PRECO", V(pr)}, {"FK_COMPRA_ITEM", 900 + p}});
        }
        // A cancelled row of the sale stays out.
        inserir(QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 9}, {"FKVENDA", 20}, {"ITEM", 3}, {"ID_PRODUTO", 3}, {"QTD", V("1")}, {"PRECO", V("1")}, {"SITUACAO", "C"}});
    }

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TNotaNFe> nota;
};

teste::Banco *ImportarNFe::banco = nullptr;

// Runs the seven sources against the same database, one new note per source. Stock is not put back
// between cases, so product 1 ends at 100 - 2 (quotation) - 2 (web order) = 96.
TEST_F(ImportarNFe, EachSourceSetsItsHeaderColumnsItemsAndReferences)
{
    fontes();
    // In the first header text, customer 2 and seller 4 come from the quotation and 10 sits in
    // FKORCAMENTO, with the other source columns empty. The NFC-e differs: the note keeps its own
    // customer 1 although the receipt has customer 2, and the CFOP becomes 5929. The two returns
    // share FINALIDADE 3 but go in opposite directions, E for the sale's and S for the purchase's.
    const struct {
        const char *nome;
        TFonteImportacao fonte;
        const char *numero, *serie;
        // ID_CLIENTE|FK_VENDEDOR|FKVENDA|FKORCAMENTO|FK_OS|FK_PEDIDO_WEB|FINALIDADE|CFOP|DESCONTO|MOVIMENTO
        const char *cabecalho;
        const char *evenda;   // of every item
        const char *referencias;
    } casos[] = {
        {"orcamento", TFonteImportacao::Orcamento, "10", "", "2|4||10|||0|5102|0.00|S", "N", ""},
        {"venda", TFonteImportacao::Venda, "20", "", "2|5|20||||0|5102|1.50|S", "S", ""},
        {"os", TFonteImportacao::OrdemServico, "30", "", "2|6|||30||0|5102|0.00|S", "S", ""},
        {"pedido web", TFonteImportacao::PedidoWeb, "40", "", "2|7||||40|0|5102|0.00|S", "N", ""},
        {"nfce", TFonteImportacao::NFCe, "45", "1", "1|8|||||1|5929|0.50|S", "S", "35261212345678000190650010000000451123456780"},
        {"devolucao de venda", TFonteImportacao::DevolucaoVenda, "60", "", "2|1|||||3|5102|0.00|E", "S", ""},
        {"devolucao de compra", TFonteImportacao::DevolucaoCompra, "70", "", "3|1|||||3|6202|0.00|S", "S", "41261212345678000195550010000012341123456780"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        novaNota();
        TImportadorNFe imp(*dados, *nota);
        const auto r = imp.PorNumero(caso.fonte, QString::fromLatin1(caso.numero), QString::fromLatin1(caso.serie));
        // An empty result means that the import was done. A refusal comes back as a dialog text,
        // printed here when the case fails.
        ASSERT_FALSE(r.has_value()) << r->texto.toStdString();
        // Each nullable column is wrapped in COALESCE because joining a null to a text in SQL
        // makes the whole result null.
        EXPECT_EQ(texto(QStringLiteral(
                      "SELECT ID_CLIENTE || '|' || COALESCE(FK_VENDEDOR, '') || '|' || COALESCE(FKVENDA, '') || '|' || COALESCE(FKORCAMENTO, '') "
                      "|| '|' || COALESCE(FK_OS, '') || '|' || COALESCE(FK_PEDIDO_WEB, '') || '|' || FINALIDADE || '|' || CFOP || '|' || DESCONTO "
                      "|| '|' || MOVIMENTO FROM NFE_MASTER WHERE CODIGO = :N")),
                  QLatin1String(caso.cabecalho));
        // The inner query sorts by ITEM so that LIST joins the rows in note order. The expected
        // text has %1 in both items, and one arg() call fills the two places.
        EXPECT_EQ(texto(QStringLiteral("SELECT LIST(ITEM || ':' || ID_PRODUTO || ':' || QTD || ':' || PRECO || ':' || EVENDA || ':' || COALESCE(COD_BARRA, ''), ',') "
                                       "FROM (SELECT * FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM)")),
                  QStringLiteral("1:1:2.000:5.000:%1:7890000000001,2:2:1.000:7.500:%1:7890000000002").arg(QLatin1String(caso.evenda)))
            << "the old item is gone and cancelled sale rows stay out";
        // Just the NFC-e and the purchase return bring a document key along; the other sources
        // must leave the note without references.
        EXPECT_EQ(texto(QStringLiteral("SELECT COALESCE(LIST(REFERENCIA), '') FROM NFE_REFERENCIA WHERE FK_NFE = :N")), QLatin1String(caso.referencias));
        // 2 x 5.00 + 1 x 7.50. The sale's discount of 1.50 and the receipt's 0.50 are not taken
        // off the subtotal.
        EXPECT_EQ(texto(QStringLiteral("SELECT SUBTOTAL FROM NFE_MASTER WHERE CODIGO = :N")), QStringLiteral("17.50"));
        // The note is done with: cancelled, so the next case may invoice the same sources.
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3' WHERE CODIGO = :N"), {{QStringLiteral("N"), codigoNota()}});
        c().commit();
    }
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 30")), QStringLiteral("I"))
        << "an O.S. imported by its number is marked invoiced";
    // Quotations and web orders moved stock (GERA_FI_ES); the other sources did not.
    EXPECT_EQ(texto(QStringLiteral("SELECT CAST(QTD_ATUAL AS NUMERIC(18,3)) FROM PRODUTO WHERE CODIGO = 1")), QStringLiteral("96.000"));
}

// With "Baixar estoque pela NFe" on, a source that moved its stock (a sale, an O.S., an NFC-e, a
// return) is recorded as moved: saving the note moves nothing; quotations and web orders moved
// nothing, and the save moves them once.
TEST_F(ImportarNFe, TheSaveMovesOnlyWhatTheSourceDidNotMove)
{
    fontes();
    // From here on, saving the note is what moves stock, provided that the source did not move it
    // already.
    c().execute(QStringLiteral("UPDATE EMPRESA SET BAIXAR_ESTOQUE_NFE = 'S'"));
    // Keeps the import itself from moving stock. A drop from 100 can then come from the save
    // alone.
    c().execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET GERA_FI_ES = 'N'"));
    c().commit();
    const struct {
        const char *nome;
        TFonteImportacao fonte;
        const char *numero, *serie, *estoque;   // product 1 after the saves (100 before, 2 in the source)
    } casos[] = {
        {"orcamento", TFonteImportacao::Orcamento, "10", "", "98.000"},
        {"pedido web", TFonteImportacao::PedidoWeb, "40", "", "98.000"},
        {"os", TFonteImportacao::OrdemServico, "30", "", "100.000"},
        {"nfce", TFonteImportacao::NFCe, "45", "1", "100.000"},
        {"devolucao de venda", TFonteImportacao::DevolucaoVenda, "60", "", "100.000"},
        {"devolucao de compra", TFonteImportacao::DevolucaoCompra, "70", "", "100.000"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The quotation and web order cases leave 98 behind, so the stock goes back to 100 before
        // each case to make the expected figures independent.
        c().execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 100"));
        c().execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = 'F'"));
        c().commit();
        novaNota();
        ASSERT_FALSE(TImportadorNFe(*dados, *nota).PorNumero(caso.fonte, QString::fromLatin1(caso.numero), QString::fromLatin1(caso.serie)).has_value());
        // Saves twice because the movement must be recorded as done: for a quotation the first
        // save goes from 100 to 98, and the second has to stay at 98 and not reach 96.
        for (int vez = 0; vez < 2; ++vez) {
            ASSERT_TRUE(nota->Gravar());
            EXPECT_EQ(texto(QStringLiteral("SELECT CAST(QTD_ATUAL AS NUMERIC(18,3)) FROM PRODUTO WHERE CODIGO = 1")), QLatin1String(caso.estoque))
                << "save " << vez + 1;
        }
        // Cancels the note so that it no longer counts as invoicing its source.
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3' WHERE CODIGO = :N"), {{QStringLiteral("N"), codigoNota()}});
        c().commit();
    }
}

// A note made from another document for a customer of another state goes out with interstate
// CFOPs (the company's interstate CFOP for its internal one); a product's own internal code too.
TEST_F(ImportarNFe, TheCfopFollowsTheCustomersState)
{
    fontes();
    // 6108 is not 5102 with its first digit changed, which would be 6102. Finding 6108 on the
    // items therefore proves that the company's interstate code was used.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CFOP = '5102', CFOP_EXTERNO = '6108'"));
    // Gives product 2 a code different from product 1's 5102, so that the product rule shows a
    // separate result per item.
    c().execute(QStringLiteral("UPDATE PRODUTO SET CFOP = '5405' WHERE CODIGO = 2"));
    // The sources point to customer 2, so moving that person to MG makes them interstate sales for
    // the company in SP.
    c().execute(QStringLiteral("UPDATE PESSOA SET UF = 'MG' WHERE CODIGO = 2"));
    // Adds a code when the table does not have it yet. The table may already hold it, from the
    // migrated database or from an earlier run of this loop.
    for (int cfop : {6108, 6405, 6102})
        if (c().scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), cfop}}).toInt() == 0)
            c().execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO) VALUES (:C, 'VENDA', 'S')"), {{QStringLiteral("C"), cfop}});
    // Covers codes that were there already but may have been inactive.
    c().execute(QStringLiteral("UPDATE CFOP SET ATIVO = 'S' WHERE CODIGO IN (6108, 6405, 6102)"));
    c().commit();
    // With "N" in puxa both items get the company's 6108. With "S" the product's own code is
    // turned into its interstate form: 5102 becomes 6102 for product 1 and 5405 becomes 6405 for
    // product 2.
    const struct {
        const char *nome;
        TFonteImportacao fonte;
        const char *numero, *puxa, *itens;
    } casos[] = {{"orcamento", TFonteImportacao::Orcamento, "10", "N", "1:6108,2:6108"},
                 {"venda", TFonteImportacao::Venda, "20", "N", "1:6108,2:6108"},
                 {"pedido web", TFonteImportacao::PedidoWeb, "40", "N", "1:6108,2:6108"},
                 {"orcamento, CFOP do produto", TFonteImportacao::Orcamento, "10", "S", "1:6102,2:6405"},
                 {"venda, CFOP do produto", TFonteImportacao::Venda, "20", "S", "1:6102,2:6405"}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        c().execute(QStringLiteral("UPDATE EMPRESA SET PUXA_CFOP_PRODUTO = :P"), {{QStringLiteral("P"), QString::fromLatin1(caso.puxa)}});
        c().commit();
        novaNota();
        ASSERT_FALSE(TImportadorNFe(*dados, *nota).PorNumero(caso.fonte, QString::fromLatin1(caso.numero)).has_value());
        EXPECT_EQ(texto(QStringLiteral("SELECT LIST(ITEM || ':' || CFOP, ',') FROM (SELECT * FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM)")),
                  QLatin1String(caso.itens));
        // Checks the header for an interstate code in general, since the exact one depends on the
        // case.
        EXPECT_TRUE(texto(QStringLiteral("SELECT CFOP FROM NFE_MASTER WHERE CODIGO = :N")).startsWith(u'6'));
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3' WHERE CODIGO = :N"), {{QStringLiteral("N"), codigoNota()}});
        c().commit();
    }
}

// Puts sale 20 on a first note and then tries a row of refusals on a second one, which must come
// out of them unchanged.
TEST_F(ImportarNFe, SourcesAlreadyInvoicedOrOfAnotherCompanyAreRefused)
{
    fontes();
    novaNota();
    ASSERT_FALSE(TImportadorNFe(*dados, *nota).PorNumero(TFonteImportacao::Venda, QStringLiteral("20")).has_value());
    // Read before novaNota() below, because the query is bound to the current note. The refusal of
    // sale 20 has to quote this number.
    const QString primeira = texto(QStringLiteral("SELECT NUMERO FROM NFE_MASTER WHERE CODIGO = :N"));
    novaNota();
    TImportadorNFe imp(*dados, *nota);
    // Sale 21 belongs to company 2 and sale 22 does not exist. The return has an empty number. The
    // NFC-e number is right, but the series passed below is not.
    const struct {
        TFonteImportacao fonte;
        const char *numero, *texto;
    } casos[] = {
        {TFonteImportacao::Venda, "20", "A venda 20 já foi faturado(a) na NF-e Nº %1."},
        {TFonteImportacao::Venda, "21", "A venda 21 é de outra empresa."},
        {TFonteImportacao::Venda, "22", "Venda não está Fechada ou não existe!"},
        {TFonteImportacao::DevolucaoCompra, "", "Digite o número da Devolução de Compra"},
        {TFonteImportacao::NFCe, "45", "Serie invalida, digite uma Serie valida."},
    };
    for (const auto &caso : casos) {
        // The series "A" goes with each case. It decides the outcome for the NFC-e, while the
        // other sources are refused for their own reasons.
        const auto r = imp.PorNumero(caso.fonte, QString::fromLatin1(caso.numero), QStringLiteral("A"));
        // Fatal, because the next line reads the text out of r.
        ASSERT_TRUE(r.has_value()) << caso.numero;
        EXPECT_EQ(r->texto, QString::fromUtf8(caso.texto).replace(QStringLiteral("%1"), primeira));
    }
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(ID_PRODUTO) FROM NFE_DETALHE WHERE FKNFE = :N")), QStringLiteral("3")) << "a refusal leaves the note alone";
    // A purchase return that already has its note is refused.
    c().execute(QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET FK_NFE = 5"));
    c().commit();
    // The return's own link to a note blocks the import, although no note with code 5 was made
    // here.
    EXPECT_EQ(imp.PorNumero(TFonteImportacao::DevolucaoCompra, QStringLiteral("70"))->texto,
              QStringLiteral("Esta devolucao ja possui NF-e vinculada (gerada na finalizacao). Emissao manual bloqueada."));
}

// Imports the same purchase return under four combinations of tax regime and supplier state, and
// checks the CFOP, CSOSN and ICMS values of its two items.
TEST_F(ImportarNFe, PurchaseReturnPassByRegimeAndState)
{
    fontes();
    // The state sets the first digit: PR gives 6, SP gives 5. The purchase CFOP sets the rest:
    // 2102 leads to 202 and 2403 to 411. With CRT 3 the items keep CSOSN 102, as on the product;
    // with CRT 1 it is 900 for the 202 item and 500 for the 411 item.
    const struct {
        int crt;
        const char *ufFornecedor;
        const char *itens; // ITEM:CFOP:CSOSN:BASE_ICMS:ALIQ_ICMS:VALOR_ICMS
        const char *cabecalho;
    } casos[] = {
        {3, "PR", "1:6202:102:25.00:12.00:3.00|2:6411:102:0.00:0.00:0.00", "6202"},
        {3, "SP", "1:5202:102:25.00:12.00:3.00|2:5411:102:0.00:0.00:0.00", "5202"},
        {1, "PR", "1:6202:900:25.00:12.00:3.00|2:6411:500:0.00:0.00:0.00", "6202"},
        {1, "SP", "1:5202:900:25.00:12.00:3.00|2:5411:500:0.00:0.00:0.00", "5202"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.itens);
        c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = :C"), {{QStringLiteral("C"), caso.crt}});
        c().execute(QStringLiteral("UPDATE PESSOA SET UF = :U WHERE CODIGO = 3"), {{QStringLiteral("U"), QString::fromLatin1(caso.ufFornecedor)}});
        // Cancels the notes of earlier cases, so that the return can be imported again.
        c().execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3'"));
        c().commit();
        novaNota();
        ASSERT_FALSE(TImportadorNFe(*dados, *nota).PorNumero(TFonteImportacao::DevolucaoCompra, QStringLiteral("70")).has_value());
        EXPECT_EQ(texto(QStringLiteral("SELECT LIST(ITEM || ':' || CFOP || ':' || COALESCE(CSOSN, '') || ':' || BASE_ICMS || ':' || ALIQ_ICMS || ':' || VALOR_ICMS, '|') "
                                       "FROM (SELECT * FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM)")),
                  QLatin1String(caso.itens));
        // The header carries the CFOP of the first item, not that of the 411 item.
        EXPECT_EQ(texto(QStringLiteral("SELECT CFOP FROM NFE_MASTER WHERE CODIGO = :N")), QLatin1String(caso.cabecalho));
        // The supplier's own product code comes from the purchase item and is written into the
        // item's additional information.
        EXPECT_EQ(texto(QStringLiteral("SELECT INFO_ADICIONAIS FROM NFE_DETALHE WHERE FKNFE = :N AND ITEM = 2")), QStringLiteral("COD FORNECEDOR : AB-2"));
        EXPECT_EQ(texto(QStringLiteral("SELECT INDPAG || TPPAG FROM NFE_MASTER WHERE CODIGO = :N")), QStringLiteral("315"));
    }
}

// Imports several times into one note, which is allowed: a source already on this same note is not
// refused as invoiced.
TEST_F(ImportarNFe, ReferencesOfKeys)
{
    fontes();
    novaNota();
    // A reference that was on the note before any import. An NFC-e import must add to it, a
    // purchase return must remove it.
    c().execute(QStringLiteral("INSERT INTO NFE_REFERENCIA (CODIGO, FK_NFE, REFERENCIA) VALUES (GEN_ID(GEN_NFE_REFERENCIA_ID, 1), :N, 'ANTIGA')"),
                {{QStringLiteral("N"), codigoNota()}});
    c().commit();
    TImportadorNFe imp(*dados, *nota);
    ASSERT_FALSE(imp.PorNumero(TFonteImportacao::NFCe, QStringLiteral("45"), QStringLiteral("1")).has_value());
    ASSERT_FALSE(imp.PorNumero(TFonteImportacao::NFCe, QStringLiteral("45"), QStringLiteral("1")).has_value());
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(REFERENCIA) FROM (SELECT REFERENCIA FROM NFE_REFERENCIA WHERE FK_NFE = :N ORDER BY CODIGO)")),
              QStringLiteral("ANTIGA,") + CHAVE_NFCE)
        << "the same NFC-e twice gives one reference; older references stay";
    EXPECT_EQ(texto(QStringLiteral("SELECT ID_CLIENTE FROM NFE_MASTER WHERE CODIGO = :N")), QStringLiteral("1")) << "the note's customer stays";
    // A purchase return's 44-character key replaces them all; a shorter key leaves them.
    ASSERT_FALSE(imp.PorNumero(TFonteImportacao::DevolucaoCompra, QStringLiteral("70")).has_value());
    // Both ANTIGA and the receipt's key are gone, and the purchase's key is alone.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(REFERENCIA) FROM NFE_REFERENCIA WHERE FK_NFE = :N")), CHAVE_COMPRA);
    // A key that is not 44 characters long cannot be a reference. The import still succeeds, and
    // the key from the import before remains.
    c().execute(QStringLiteral("UPDATE COMPRA SET CHAVE = '123'"));
    c().commit();
    ASSERT_FALSE(imp.PorNumero(TFonteImportacao::DevolucaoCompra, QStringLiteral("70")).has_value());
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(REFERENCIA) FROM NFE_REFERENCIA WHERE FK_NFE = :N")), CHAVE_COMPRA);
}

// Covers the calls that take a list of codes chosen by the user, where PorNumero takes one typed
// number.
TEST_F(ImportarNFe, PickersMarkOrdersAndSumDiscounts)
{
    fontes();
    // Sale 23 differs from sale 20 in customer, seller and discount, so the header shows which of
    // the two it was filled from.
    inserir(QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 23}, {"SITUACAO", "F"}, {"FK_VENDEDOR", 9}, {"ID_CLIENTE", 1}, {"FKEMPRESA", 1}, {"DESCONTO", V("2")}});
    inserir(QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 30}, {"FKVENDA", 23}, {"ITEM", 1}, {"ID_PRODUTO", 2}, {"QTD", V("1")}, {"PRECO", V("10")}, {"SITUACAO", "F"}});
    novaNota();
    TImportadorNFe imp(*dados, *nota);
    // Sale 23 is given first although its code is higher, so the order of selection can be told
    // apart from the order of codes. Customer 1, seller 9 and FKVENDA 23 come from the first in
    // the list, while the discounts add up: 2.00 + 1.50 = 3.50.
    ASSERT_FALSE(imp.Vendas({23, 20}).has_value());
    EXPECT_EQ(texto(QStringLiteral("SELECT ID_CLIENTE || '|' || FK_VENDEDOR || '|' || DESCONTO || '|' || FKVENDA FROM NFE_MASTER WHERE CODIGO = :N")),
              QStringLiteral("1|9|3.50|23"));
    // One item from sale 23 and two from sale 20. Product 2 is in both sales and stays as two
    // items, and the cancelled row of sale 20 is left out.
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE FKNFE = :N")), QStringLiteral("3"));
    novaNota();
    TImportadorNFe os(*dados, *nota);
    // O.S. 30 was opened today by fontes(), so a period of one day finds it.
    EXPECT_EQ(os.ListarOrdensServico(QDate::currentDate(), QDate::currentDate()).size(), 1u);
    // An empty choice is refused with a message, not treated as an import of nothing.
    EXPECT_EQ(os.OrdensServico({})->texto, QStringLiteral("Nenhuma O.S. selecionada."));
    ASSERT_FALSE(os.OrdensServico({30}).has_value());
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = 30")), QStringLiteral("I"));
    EXPECT_TRUE(os.ListarOrdensServico(QDate::currentDate(), QDate::currentDate()).empty()) << "an invoiced O.S. leaves the list";
}

// Shows that an import is all or nothing, even when it breaks off after many items, and that the
// same importer can be used again afterwards.
TEST_F(ImportarNFe, AFailureOnTheTwoHundredthItemLeavesTheNoteAsItWas)
{
    inserir(QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 20}, {"SITUACAO", "F"}, {"FK_VENDEDOR", 5}, {"ID_CLIENTE", 2}, {"FKEMPRESA", 1}});
    // 250 rows, so that item 200 falls well inside the import. The product alternates between 2
    // and 1 by 1 + i % 2, which keeps the marker product 3 out of the sale. The rows go in without
    // a commit each, and one commit follows the loop.
    for (int i = 1; i <= 250; ++i)
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                             {{QStringLiteral("CODIGO"), i}, {QStringLiteral("FKVENDA"), 20}, {QStringLiteral("ITEM"), i},
                              {QStringLiteral("ID_PRODUTO"), 1 + i % 2}, {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("2")},
                              {QStringLiteral("SITUACAO"), QStringLiteral("F")}},
                             QStringLiteral("N"));
    c().commit();
    novaNota();
    // Header values before the attempt, compared after it. The new note has no sale, and without
    // the COALESCE that null would make the whole text null.
    const QString antes = texto(QStringLiteral("SELECT ID_CLIENTE || '|' || COALESCE(FKVENDA, 0) || '|' || TOTAL FROM NFE_MASTER WHERE CODIGO = :N"));
    // The importer calls this hook with the item number as it goes. Throwing from it stands in for
    // a failure of the database in the middle of the work.
    TImportadorNFe::OnItem = [](int item) {
        if (item == 200)
            throw std::runtime_error("falha forcada");
    };
    TImportadorNFe imp(*dados, *nota);
    // An unexpected failure reaches the caller as an exception. The returned text is kept for
    // refusals.
    EXPECT_THROW(imp.PorNumero(TFonteImportacao::Venda, QStringLiteral("20")), std::runtime_error);
    EXPECT_EQ(texto(QStringLiteral("SELECT ID_CLIENTE || '|' || COALESCE(FKVENDA, 0) || '|' || TOTAL FROM NFE_MASTER WHERE CODIGO = :N")), antes);
    // The marker item is back, so the removal of the old items was undone along with the new ones.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(ID_PRODUTO) FROM NFE_DETALHE WHERE FKNFE = :N")), QStringLiteral("3"));
    EXPECT_EQ(nota->qryItem->quantidade(), 1) << "the editor's rows are read again";
    // Without the hook the second attempt runs to the end, on the same note and the same importer
    // object.
    TImportadorNFe::OnItem = nullptr;
    ASSERT_FALSE(imp.PorNumero(TFonteImportacao::Venda, QStringLiteral("20")).has_value());
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE FKNFE = :N")), QStringLiteral("250"));
}

// A purchase return finished with its note: the draft, signed, is a valid return document
// (finNFe 4) whose every item refers to the supplier note's key and item.
TEST_F(ImportarNFe, TheDraftedReturnNoteIsAValidDocument)
{
    fontes();
    // Set before the validation below, which looks up nfe_v4.00.xsd by its bare name.
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    // The emitter needs the certificate's CNPJ, because that certificate signs the note, and a
    // full address, which the schema asks for.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CNPJ = :CNPJ, IE = '111111111111', RAZAO = 'EMPRESA TESTE LTDA', ENDERECO = 'AV PAULISTA', "
                               "NUMERO = '1000', BAIRRO = 'BELA VISTA', CIDADE = 'SAO PAULO', ID_CIDADE = 3550308, ID_UF = 35, "
                               "CEP = '01310100', FONE = '1133334444'"),
                {{QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj}});
    // The supplier is the recipient of the return note, so it needs its own identification and
    // address. Its CNPJ is the one inside CHAVE_COMPRA.
    c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '12.345.678/0001-95', IE = '1234567850', ENDERECO = 'RUA XV', NUMERO = '1', "
                               "BAIRRO = 'CENTRO', CODMUN = 4106902, MUNICIPIO = 'CURITIBA', CEP = '80020310' WHERE CODIGO = 3"));
    c().execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AMBIENTE = 1"));
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET CST_ICM = '000'"));
    // fontes() inserts the return as finished, and it has to be open again for the controller to
    // finish it here.
    c().execute(QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET SITUACAO = 'A'"));
    c().commit();
    devolucao::TDevolucaoController ctl(*dados);
    // Finishing the return also drafts its note, whose code comes back in CodigoNFe.
    const auto r = ctl.FinalizarDevolucaoCompra(70, false, true);
    ASSERT_GT(r.CodigoNFe, 0);
    // Opens the drafted note in an object of its own. The fixture's nota is never set in this
    // test, so texto() with ":N" cannot be used here.
    TNotaNFe devolvida(*dados);
    devolvida.Abrir(r.CodigoNFe);
    dfe::Documento doc = devolvida.MontaNFe(devolvida.qryVenda->texto(QStringLiteral("NUMERO")));
    const auto &t = fakes::certificadosTeste();
    dfe::Assinador assinador(dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
    QByteArray xml;
    ASSERT_NO_THROW(xml = dfe::geraNFe(doc, assinador, dfe::Csc{}).xml);
    // An empty list means that the schema found nothing to object to.
    EXPECT_TRUE(dfe::validaXml(xml, QStringLiteral("nfe_v4.00.xsd")).empty());
    EXPECT_TRUE(xml.contains("<finNFe>4</finNFe>"));
    // Returned item 1 must point to item 1 of the supplier's note and item 2 to item 2, both under
    // the purchase's key. The search takes the key and the item number as one run of text, so a
    // number paired with another key would not match.
    for (const char *item : {"<nItem>1</nItem>", "<nItem>2</nItem>"})
        EXPECT_TRUE(xml.contains(QByteArray("<DFeReferenciado><chaveAcesso>") + CHAVE_COMPRA.toLatin1() + "</chaveAcesso>" + item))
            << item;
}

// A plain TEST without the fixture: the two functions are static and work on their arguments, so
// no database is needed.
TEST(CfopDevolucaoCompra, ItemCfopAndCsosn)
{
    // The first digit follows the state flag and not the purchase code: 1401 with another state
    // gives 6411. The codes ending in 401 and 403 lead to 411 and CSOSN 500, those ending in 102
    // to 202 and CSOSN 900. An empty purchase code is handled like 1102.
    const struct {
        const char *compra;
        bool outroEstado;
        const char *cfop, *csosn;
    } casos[] = {{"1102", false, "5202", "900"}, {"1403", false, "5411", "500"}, {"1401", true, "6411", "500"},
                 {"2403", true, "6411", "500"},  {"2102", true, "6202", "900"},  {"", false, "5202", "900"}};
    for (const auto &caso : casos) {
        const QString cfop = TImportadorNFe::CfopItemDevolucaoCompra(QString::fromLatin1(caso.compra), caso.outroEstado);
        EXPECT_EQ(cfop, QLatin1String(caso.cfop)) << caso.compra;
        // The CSOSN is taken from the return CFOP just computed, not from the purchase CFOP, so
        // the functions are checked in the order in which they depend on each other.
        EXPECT_EQ(TImportadorNFe::CsosnDevolucaoCompra(cfop), QLatin1String(caso.csosn)) << caso.compra;
    }
}

} // namespace

// Two back offices import the same web order (or quotation) into their notes at once: the
// second one passed the first check while the first import was still open, waits on the
// order's row and is then refused in Portuguese; the order ends on one note.
TEST_F(ImportarNFe, DuasRetaguardasNaoFaturamOMesmoPedidoDuasVezes)
{
    fontes();
    // coluna is the header column that links a note to its source, used for the final count;
    // documento is how the error message must begin.
    struct Caso { TFonteImportacao fonte; const char *numero, *coluna, *documento; };
    for (const Caso &caso : {Caso{TFonteImportacao::PedidoWeb, "40", "FK_PEDIDO_WEB", "O pedido web 40"},
                             Caso{TFonteImportacao::Orcamento, "10", "FKORCAMENTO", "O orçamento 10"}}) {
        novaNota();
        // The second back office has its own connection to the same database, hence its own
        // transactions. On a shared connection neither side would ever wait for the other.
        TDados outro;
        outro.Conexao.open(banco->params());
        outro.idEmpresa = 1;
        outro.qryEmpresa.Abrir();
        TNotaNFe notaB(outro);
        ASSERT_TRUE(notaB.NovaNota());
        notaB.qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
        notaB.qryVenda->definir(QStringLiteral("CFOP"), 5102);
        ASSERT_TRUE(notaB.GravarNota());
        // Written by the second thread through references and read after join(), which is what
        // makes the plain variables enough.
        QString recusaB, erroB;
        bool importouB = false;
        std::thread segundo;
        // The hook is static, so the second import can call it too. The test on joinable() lets it
        // start one thread, at the first item, when the first import has passed its checks and its
        // transaction is still open.
        TImportadorNFe::OnItem = [&](int item) {
            if (item != 1 || segundo.joinable())
                return;
            segundo = std::thread([&] {
                // An exception that left the thread's function would end the whole program, so it
                // is caught and kept as text for the checks below.
                try {
                    const auto r = TImportadorNFe(outro, notaB).PorNumero(caso.fonte, QString::fromLatin1(caso.numero));
                    if (r)
                        recusaB = r->texto;
                    else
                        importouB = true;
                } catch (const std::exception &e) {
                    erroB = QString::fromUtf8(e.what());
                }
            });
            QThread::msleep(700); // the second back office now waits on the order's row
        };
        ASSERT_FALSE(TImportadorNFe(*dados, *nota).PorNumero(caso.fonte, QString::fromLatin1(caso.numero)).has_value());
        // The first import is over by now, so the second one can get past the row it was waiting
        // for, and it ends with its own result.
        segundo.join();
        // Cleared after the join, when no thread can still be calling the hook, and before the
        // variables it refers to go out of scope.
        TImportadorNFe::OnItem = nullptr;
        EXPECT_FALSE(importouB) << caso.numero;
        // Empty because this refusal does not come back as a returned text. The source was free at
        // the first check and was found taken later, so it arrives as an exception, in erroB.
        EXPECT_EQ(recusaB, QString());
        EXPECT_EQ(erroB, QString::fromUtf8(caso.documento) + QString::fromUtf8(" já foi faturado(a) ou alterado(a) em outro terminal. Atualize e confira."));
        // Counts over the whole table and not just the current note, so a link left on the second
        // note would show as 2.
        EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE %1 = %2").arg(QLatin1String(caso.coluna), QLatin1String(caso.numero))),
                  QStringLiteral("1"));
    }
}

// The NF-e editor's rules, the customer picker, the carriers and the DANFE of model 55.
#include "fiscal/nfe/EditorNFe.h"
#include "fiscal/nfe/ImpressaoNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "fiscal/nfe/Transportadoras.h"
#include "fiscal/nfe/ui/FrmCadNFe.h"
#include "fiscal/nfe/ui/FrmTransportadora.h"
#include "ui/pessoas/ConsCliForNFe.h"
#include "ui/Botoes.h"
#include "ui/shell/GradeBS.h"
#include "dfe/ValidadorSchema.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "dfe/DanfeNFe.h"
#include "dfe/LeitorNFe.h"
#include "fakes/CertificadosTeste.h"
#include "fiscal/nfce/DmNFe.h"
#include "platform/db/DataSet.h"
#include "tests/platform/dfe/Externo.h"
#include "tests/support/BancoTeste.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::Decimal;
using namespace nfe;

namespace {
// Amounts are written as text with a decimal point and parsed straight into a Decimal, so an
// expected value such as 21.60 is compared exactly and does not pass through a binary double.
Decimal V(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }

// Whether a key on the editor opened a modal window (closed again at once).
bool AbreJanelaModal(QWidget &tela, Qt::Key tecla)
{
    // Captured by reference in the timer's lambda, so this function must not return before the
    // timer has fired.
    bool abriu = false;
    // The timer is armed before the key is sent: a dialog run with exec() holds keyClick until it
    // closes, and its own event loop is then what fires the timer. Armed afterwards, the timer
    // would not be reached and the test would hang.
    QTimer::singleShot(300, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            abriu = true;
            w->close();
        }
    });
    QTest::keyClick(&tela, tecla);
    // When the key opens nothing, keyClick returns at once and this wait runs the event loop
    // instead. It is longer than the timer's 300 ms, so the lambda has run and its reference to
    // abriu is still good.
    QTest::qWait(400);
    return abriu;
}
}

// ------------------------------------------------------------------------------------ pure rules

TEST(EditorNFe, ButtonsFollowTheStateAndThePendingSave)
{
    // The five flags stand in the order given beside the field. A dirty note in state "1" offers
    // save and import; once saved, save goes off and transmit and mirror come on, so what is
    // transmitted is what was stored. In state "2" the pending flag makes no difference.
    const struct {
        const char *s;
        bool precisa;
        TBotoesNFe b;   // gravar, importar, transmitir, espelho, imprimir
    } casos[] = {
        {"1", true, {true, true, false, false, false}},  {"1", false, {false, true, true, true, false}},
        {"4", true, {true, false, false, false, false}}, {"4", false, {false, false, true, true, false}},
        {"2", false, {false, false, false, true, true}}, {"2", true, {false, false, false, true, true}},
        {"7", true, {false, false, true, true, true}},   {"3", false, {false, false, false, false, false}},
        {"5", false, {false, false, false, false, false}}, {"6", false, {false, false, false, false, false}},
    };
    for (const auto &c : casos) {
        // The trace adds the state and dirty or clean to a failure, as the table row alone does
        // not show in the message.
        SCOPED_TRACE(std::string(c.s) + (c.precisa ? " dirty" : " clean"));
        EXPECT_EQ(AtualizaBotoes(QString::fromLatin1(c.s), c.precisa), c.b);
    }
    // A value-initialised TBotoesNFe has its flags off. Being busy, or having no open note,
    // overrides the row for a dirty "1", which would otherwise give save and import.
    EXPECT_EQ(AtualizaBotoes(QStringLiteral("1"), true, /*ocupado*/ true), TBotoesNFe{}) << "busy: all disabled";
    EXPECT_EQ(AtualizaBotoes(QStringLiteral("1"), true, false, /*aberta*/ false), TBotoesNFe{});
    // A trailing blank in the state must not change the answer: "1 " is still an open note.
    EXPECT_TRUE(NotaEditavel(QStringLiteral("1 ")));
    EXPECT_FALSE(NotaEditavel(QStringLiteral("2")));
    // In state "7" the number may still be corrected, although the table above no longer lets such
    // a note be saved or imported into.
    EXPECT_TRUE(NumeroEditavel(QStringLiteral("7")));
    EXPECT_FALSE(NumeroEditavel(QStringLiteral("2")));
}

TEST(EditorNFe, PillAndKeyLine)
{
    EXPECT_EQ(AtualizaPastilha(QStringLiteral("2")).texto, QStringLiteral("TRANSMITIDA"));
    EXPECT_EQ(AtualizaPastilha(QStringLiteral("2")).cor, QStringLiteral("#198754"));
    EXPECT_EQ(AtualizaPastilha(QStringLiteral("7")).texto, QStringLiteral("CONTINGÊNCIA"));
    EXPECT_EQ(AtualizaPastilha(QStringLiteral("6")).cor, QStringLiteral("#DC3545"));
    // A state outside the known ones gives a neutral "--" instead of an empty pill or the text of
    // another state.
    EXPECT_EQ(AtualizaPastilha(QStringLiteral("9")).texto, QStringLiteral("--"));
    // The time is optional. With one, an open note without a key reports when it was saved and
    // that it can be transmitted; with nullopt the line says that it has no key yet.
    EXPECT_EQ(LinhaDaChave(QStringLiteral("1"), {}, {}, QTime(14, 5)), QStringLiteral("Gravada às 14:05   ·   pronta para transmitir (F3)"));
    EXPECT_EQ(LinhaDaChave(QStringLiteral("1"), {}, {}, std::nullopt), QStringLiteral("Sem chave de acesso: a nota ainda não foi transmitida"));
    EXPECT_EQ(LinhaDaChave(QStringLiteral("2"), QStringLiteral("3526"), QStringLiteral("135"), QTime(1, 0)),
              QStringLiteral("Chave 3526   ·   Protocolo 135")) << "the saved time only for an open note";
}

// The part before the asterisk is the quantity and the part after it the search text. The scale
// label uses the same marker, so it has to be told apart from a quantity by its prefix and length.
TEST(EditorNFe, EntryLineQuantityMarkerAndScaleLabels)
{
    auto e = LeEntradaProduto(QStringLiteral("12*7891000100103"));
    EXPECT_TRUE(e.marcador);
    EXPECT_EQ(e.quantidade, Decimal::fromInt(12));
    EXPECT_EQ(e.pesquisa, QStringLiteral("7891000100103"));
    e = LeEntradaProduto(QStringLiteral("7891000100103"));
    EXPECT_EQ(e.quantidade, Decimal::fromInt(1)) << "no marker: quantity 1";
    e = LeEntradaProduto(QStringLiteral("1,5*arroz"));
    EXPECT_EQ(e.quantidade, V("1.5"));
    // A quantity that cannot be read as a number counts as 1 and does not stop the search.
    EXPECT_EQ(LeEntradaProduto(QStringLiteral("xx*arroz")).quantidade, Decimal::fromInt(1));
    // Here the part before the asterisk equals the configured prefix "2" and eleven digits follow.
    // Without that check the same text would read as a quantity of 2 and a search for 00012300150.
    EXPECT_TRUE(EhEtiquetaDeBalanca(QStringLiteral("2*00012300150"), QStringLiteral("2")));
    EXPECT_FALSE(EhEtiquetaDeBalanca(QStringLiteral("2000123001509"), QStringLiteral("2"))) << "no marker";
    EXPECT_FALSE(EhEtiquetaDeBalanca(QStringLiteral("2*0001"), QStringLiteral("2"))) << "too short";
    const TConsultaProdutoNFe q = MontaPesquisaProdutoNFe(QStringLiteral("arroz' OR 1=1 --"), 1, true, false);
    EXPECT_FALSE(q.sql.contains(QStringLiteral("OR 1=1"))) << "the typed text is a bound value";
    // The typed text is put in upper case and wrapped in % signs, and its quote stays an ordinary
    // character because the whole string is passed as a parameter.
    EXPECT_EQ(q.parametros.value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("%ARROZ' OR 1=1 --%"));
}

// The company is in SP in these cases. The movement gives the pair of first digits, 1 and 2 for
// entries, 5 and 6 for exits, and the customer's state picks one of the pair; the other three
// digits stay.
TEST(EditorNFe, CustomerChangeMovesOnlyTheCfopsFirstDigit)
{
    // 5405 on an entry note becomes 1405 within the state: the movement corrects the digit even
    // though the customer's state is the company's own. 6108 to RJ is already right and stays, and
    // an empty CFOP stays empty.
    const struct {
        const char *cfop, *mov, *ufCliente, *esperado;
    } casos[] = {{"5102", "S", "SP", "5102"}, {"5102", "S", "MG", "6102"}, {"6102", "S", "SP", "5102"},
                 {"1202", "E", "MG", "2202"}, {"2202", "E", "SP", "1202"}, {"5405", "E", "SP", "1405"},
                 {"6108", "S", "RJ", "6108"}, {"", "S", "MG", ""}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(CfopPeloCliente(QString::fromLatin1(c.cfop), QString::fromLatin1(c.mov), QStringLiteral("SP"), QString::fromLatin1(c.ufCliente)),
                  QString::fromLatin1(c.esperado));
    }
    // The document decides: a CPF has 11 digits and belongs to a person, who counts as final
    // consumer; a CNPJ has 14 and belongs to a company, which does not.
    EXPECT_TRUE(ConsumidorFinalPeloDocumento(QStringLiteral("123.456.789-09")));
    EXPECT_FALSE(ConsumidorFinalPeloDocumento(QStringLiteral("12.345.678/0001-95")));
}

// A note made from another document: the company's interstate CFOP for its internal one, the
// first digit for the others; and a CFOP that does not match the destination names its item.
TEST(EditorNFe, TheCfopFollowsTheDestinationAndAMismatchIsRefused)
{
    // The pair holds the company's CFOP for sales inside the state and the one for sales to other
    // states. The two differ in more than the first digit, so the cases below show which rule was
    // applied.
    const TCfopsEmpresa empresa{QStringLiteral("5102"), QStringLiteral("6108")};
    // 5102 to MG equals the company's internal code and becomes its 6108, while 5405 is not that
    // code and only changes its digit to 6405. Back in SP, both 6108 and 6102 give 5102. With no
    // state known the CFOP stays as it is.
    const struct {
        const char *cfop, *mov, *uf, *esperado;
    } casos[] = {{"5102", "S", "MG", "6108"}, {"5405", "S", "MG", "6405"}, {"6108", "S", "SP", "5102"}, {"6102", "S", "SP", "5102"},
                 {"5102", "S", "SP", "5102"}, {"1202", "E", "MG", "2202"}, {"5102", "S", "", "5102"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(CfopPeloCliente(QString::fromLatin1(c.cfop), QString::fromLatin1(c.mov), QStringLiteral("SP"), QString::fromLatin1(c.uf), empresa),
                  QString::fromLatin1(c.esperado));
    }
    EXPECT_EQ(CfopPeloCliente(QStringLiteral("5102"), QStringLiteral("S"), QStringLiteral("SP"), QStringLiteral("MG"), TCfopsEmpresa{}),
              QStringLiteral("6102")) << "no interstate CFOP set: the first digit";

    // idDest follows the NF-e layout: 1 inside the state, 2 another state, 3 abroad. They go with
    // first digits 1 or 5, 2 or 6, and 3 or 7. A missing CFOP is not reported by this check.
    const struct {
        const char *cfop;
        int idDest;
        bool recusa;
    } destinos[] = {{"5102", 1, false}, {"1202", 1, false}, {"6102", 2, false}, {"2202", 2, false}, {"7102", 3, false},
                    {"5102", 2, true},  {"6102", 1, true},  {"1202", 2, true},  {"5102", 3, true}, {"", 2, false}};
    for (const auto &d : destinos) {
        SCOPED_TRACE(d.cfop);
        // An empty message means that the CFOP fits, so refusal is tested as a text that is not
        // empty.
        EXPECT_EQ(!CfopForaDoDestino(3, QStringLiteral("ARROZ"), QString::fromLatin1(d.cfop), d.idDest).isEmpty(), d.recusa) << d.idDest;
    }
    // The whole sentence is compared, since the operator finds the line to correct by the item
    // number, description and CFOP in it.
    EXPECT_EQ(CfopForaDoDestino(3, QStringLiteral("ARROZ TIPO 1"), QStringLiteral("5102"), 2),
              QStringLiteral("O item 3 (ARROZ TIPO 1) tem o CFOP 5102, de operação dentro do estado, mas o destinatário é de outro estado. "
                             "Corrija o CFOP do item antes de transmitir."));
}

// The first argument picks the column and the third how the text is matched. The typed text goes
// in as the parameter VALOR, so only the column condition and the ATIVO condition change the SQL.
TEST(EditorNFe, CarrierListSearchIsBoundAndFollowsTheColumn)
{
    auto q = MontaListaTransportadoras(1, QStringLiteral("trans"), 1, 7, true);
    EXPECT_TRUE(q.sql.contains(QStringLiteral("UPPER(NOME) LIKE :VALOR")));
    EXPECT_TRUE(q.sql.contains(QStringLiteral("ATIVO = 'S'")));
    EXPECT_EQ(q.parametros.value(QStringLiteral("VALOR")).toString(), QStringLiteral("%TRANS%")) << "part search for names";
    q = MontaListaTransportadoras(3, QStringLiteral("12"), 0, 7, true);
    EXPECT_EQ(q.parametros.value(QStringLiteral("VALOR")).toString(), QStringLiteral("12%")) << "CNPJ always from its beginning";
    // Letters searched in column 0 become a condition that is false for every row, so the query
    // stays valid and the list comes back empty. The last argument, false here, switches the list
    // to inactive carriers.
    q = MontaListaTransportadoras(0, QStringLiteral("abc"), 2, 7, false);
    EXPECT_TRUE(q.sql.contains(QStringLiteral("1 = 0")));
    EXPECT_TRUE(q.sql.contains(QStringLiteral("ATIVO = 'N'")));
    // The text records the filter and order in use; order 1 is written out as "Nome/Razão".
    EXPECT_EQ(ParametroListaTransportadoras(QStringLiteral("Ativos"), QStringLiteral("X"), 1),
              QStringLiteral(" | SITUAÇÃO:Ativos | FILTRO:X | ORDENADO: Nome/Razão"));
}

// ------------------------------------------------------------------------------------ with a database

class TelasNFe : public ::testing::Test {
protected:
    // The migrated database is built once for the suite and shared by its tests, which spares a
    // migration for each of them. SetUp then empties the tables listed there, so one test does not
    // meet another's notes or products.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("nfe_telas")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("nfe_telas")));
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        // Each test gets its own TDados with its own connection. The global Dados has to point at
        // it before the code under test runs, as that code may reach the data through the global.
        dados = std::make_unique<TDados>();
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        // Rows that refer to others go first: note items, references and instalments before
        // NFE_MASTER, drivers before TRANSPORTADORA. In the opposite order a foreign key could
        // stop the delete.
        for (const char *t : {"NFE_DETALHE", "NFE_REFERENCIA", "NFE_FATURA", "NFE_MASTER", "CONTADOR_FISCAL", "PRODUTO", "PESSOA",
                              "TRANSPORTADORA_MOTORISTA", "TRANSPORTADORA", "VENDAS_PARAMETROS", "EMPRESA", "PEMISSOES"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Sets the rate within SP to 18, the same as the ALIQ_ICM given to the test products, so
        // that the expected tax amounts do not depend on what the migration loaded.
        c().execute(QStringLiteral("UPDATE TABELA_ICMS SET SP = 18 WHERE ORIGEM = 'SP'"));
        // Several tests rest on this row: UF SP decides which customers are interstate, CRT 3 is
        // the normal tax regime, under which ICMS is worked out on the item, and
        // BLOQUEAR_ESTOQUE_NEGATIVO 'S' makes a lack of stock a refusal. The CNPJ is that of the
        // test certificate.
        teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj},
                              {QStringLiteral("IE"), QStringLiteral("111111111111")}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("CRT"), 3}, {QStringLiteral("NFE_SERIE"), 1}, {QStringLiteral("N_INICIAL_NFE"), 1},
                              {QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("N")}, {QStringLiteral("PUXA_CFOP_PRODUTO"), QStringLiteral("N")},
                              {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")}, {QStringLiteral("NUMERO"), QStringLiteral("1000")},
                              {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")}, {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")},
                              {QStringLiteral("ID_CIDADE"), 3550308}, {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CEP"), QStringLiteral("01310100")},
                              {QStringLiteral("EMAIL"), QStringLiteral("loja@example.com")}, {QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO"), QStringLiteral("S")},
                              {QStringLiteral("DESCONTO_PROD_PROMO"), QStringLiteral("N")}},
                             QStringLiteral("N"));
        // The three output folders are different directories under the test's temporary one, so a
        // test can tell from a path which setting was used. PREFIXO_BALANCA "2" is what makes
        // "2*00010000150" a scale label on the entry line.
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"),
                             {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("GERA_FI_ES"), QStringLiteral("N")}, {QStringLiteral("AMBIENTE"), 1},
                              {QStringLiteral("PATHPDF"), pasta.path() + QStringLiteral("/PDF")},
                              {QStringLiteral("PATHPDF_NFE"), pasta.path() + QStringLiteral("/PDFNFE")},
                              {QStringLiteral("PATHENVIADA_NFE"), pasta.path() + QStringLiteral("/XML")}, {QStringLiteral("NCOPIAS"), 1},
                              {QStringLiteral("FORMAEMISSAO"), 0}, {QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("2")}},
                             QStringLiteral("N"));
        pessoa(1, "MARIA DAS FLORES", "FLORICULTURA MARIA", "S", "S", "N");
        produto(1, "ARROZ TIPO 1", "7891000100103");
        c().commit();
        // The company and user are set, and the company row committed, before qryEmpresa is
        // opened, so the query finds the row inserted above.
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dados->qryEmpresa.Abrir();
        TDialogo::LimparPedidos();
        // Dialogs are answered with button 1 without a user and their requests are kept, which is
        // how tests read the messages. The list is cleared first so that it starts empty.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(1); });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        // The object is destroyed first and the global cleared after it, because Dados is a plain
        // pointer and would otherwise go on pointing at freed memory into the next test.
        dados.reset();
        Dados = nullptr;
    }
    db::Connection &c() { return dados->Conexao; }
    // Changes the database behind the objects under test and commits at once. A note or product
    // read earlier still holds its old values, so tests open or read it again after this call.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // Reads the stored value, not what a data set or the screen holds. The commit ends the
    // transaction used for the read, so none stays open between two steps of a test.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    // Unlike produto(), this does not commit: the caller must, directly or through sql(). The
    // flags come in the order customer, active, supplier. The address is in SP, and the e-mail has
    // capitals on purpose, as the mail test expects it in lower case.
    void pessoa(int codigo, const char *razao, const char *fantasia, const char *cli, const char *ativo, const char *forn)
    {
        teste::InserirMinimo(c(), QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("RAZAO"), QString::fromUtf8(razao)},
                              {QStringLiteral("FANTASIA"), QString::fromUtf8(fantasia)}, {QStringLiteral("CLI"), QString::fromLatin1(cli)},
                              {QStringLiteral("FORN"), QString::fromLatin1(forn)}, {QStringLiteral("ATIVO"), QString::fromLatin1(ativo)},
                              {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("ISENTO"), QStringLiteral("0")},
                              {QStringLiteral("CNPJ"), QStringLiteral("12.345.678/0001-95")}, {QStringLiteral("ENDERECO"), QStringLiteral("RUA A")},
                              {QStringLiteral("NUMERO"), QStringLiteral("1")}, {QStringLiteral("BAIRRO"), QStringLiteral("CENTRO")},
                              {QStringLiteral("CODMUN"), 3550308}, {QStringLiteral("MUNICIPIO"), QStringLiteral("SAO PAULO")},
                              {QStringLiteral("CEP"), QStringLiteral("01001000")}, {QStringLiteral("EMAIL1"), QStringLiteral("Maria@Example.com")}},
                             QStringLiteral("N"));
    }
    // The defaults give stock 100, price 10 and ICMS 18, or 12 for other states; the expected
    // amounts in the tests are worked out from them. Values in extra replace the default of the
    // same column.
    void produto(int codigo, const char *descricao, const char *barra, QVariantHash extra = {})
    {
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), QString::fromUtf8(descricao)},
                       {QStringLiteral("CODBARRA"), QString::fromLatin1(barra)}, {QStringLiteral("ATIVO"), QStringLiteral("S")},
                       {QStringLiteral("QTD_ATUAL"), QVariant::fromValue(V("100"))}, {QStringLiteral("PR_VENDA"), QVariant::fromValue(V("10"))},
                       {QStringLiteral("SERVICO"), QStringLiteral("N")}, {QStringLiteral("COMPOSICAO"), QStringLiteral("N")},
                       {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("CSTICMS"), QStringLiteral("000")},
                       {QStringLiteral("CST_EXTERNO"), QStringLiteral("000")}, {QStringLiteral("CSOSN"), QStringLiteral("102")},
                       {QStringLiteral("CSOSN_EXTERNO"), QStringLiteral("102")}, {QStringLiteral("ALIQ_ICMS_EXTERNO"), QVariant::fromValue(V("12"))},
                       {QStringLiteral("ALIQ_ICM"), QVariant::fromValue(V("18"))}, {QStringLiteral("NCM"), QStringLiteral("10063021")},
                       {QStringLiteral("CFOP"), QStringLiteral("5102")}, {QStringLiteral("CSTS"), QStringLiteral("01")}};
        // insert() on a QVariantHash replaces the value of an existing key, so running this after
        // the defaults lets extra win.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO"), v, QStringLiteral("N"));
        c().commit();
    }
    // Returns a note whose header is already stored with customer 1 and CFOP 5102, so it has a
    // CODIGO and can take items. EXPECT is used because ASSERT returns without a value and cannot
    // stand in a function that returns one.
    std::unique_ptr<TNotaNFe> novaNota()
    {
        auto n = std::make_unique<TNotaNFe>(*dados);
        EXPECT_TRUE(n->NovaNota());
        n->qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
        n->qryVenda->definir(QStringLiteral("CFOP"), QStringLiteral("5102"));
        EXPECT_TRUE(n->GravarNota());
        return n;
    }
    // Collects the texts of the dialogs since the last LimparPedidos(). Tests clear the list just
    // before the step they check, or an older message could satisfy the expectation.
    static QStringList avisos()
    {
        QStringList r;
        for (const auto &p : TDialogo::Pedidos())
            r << p.Texto;
        return r;
    }

    // Static because the test framework builds a new fixture object for each test, while the
    // database must outlive them.
    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    // Belongs to one test and is deleted with the fixture, so files printed by one test cannot be
    // taken for those of another.
    QTemporaryDir pasta;
};

teste::Banco *TelasNFe::banco = nullptr;

// Drives the entry-line rules without a window: a product is read, its price worked out and Lancar
// either refuses with a message or stores the item. The refusals come first, so the single item at
// the end also shows that none of them left a row.
TEST_F(TelasNFe, EntryLineChecksBeforeAnItemIsLaunched)
{
    TDMEstoque estoque(*dados);
    auto n = novaNota();
    TEntradaItemNFe e(*dados, *n, estoque);
    auto p = e.BuscaPorCodigo(QStringLiteral("7891000100103"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->codigo, 1);
    EXPECT_FALSE(e.BuscaPorCodigo(QStringLiteral("2*00010000150"))) << "a scale label is not searched";
    // Lancar sets this to tell the caller whether the entry line should be emptied after a
    // refusal.
    bool limpar = false;
    // The same message can go with either answer: 10000 is refused and clears the line, 0 is
    // refused with the same words and keeps it. 101 is one more than the stock of 100.
    const struct {
        const char *qtd, *preco, *aviso;
        bool limpa;
    } recusas[] = {{"1", "0", "Produto está com o preço inválido", false},
                   {"10000", "10", "Produto está com a quantidade inválida", true},
                   {"0", "10", "Produto está com a quantidade inválida", false},
                   {"101", "10", "Estoque insuficiente!", true}};
    for (const auto &r : recusas) {
        SCOPED_TRACE(r.aviso);
        TDialogo::LimparPedidos();
        EXPECT_FALSE(e.Lancar(*p, V(r.qtd), V(r.preco), limpar));
        EXPECT_EQ(limpar, r.limpa);
        EXPECT_TRUE(avisos().contains(QString::fromUtf8(r.aviso))) << avisos().join(u'|').toStdString();
    }
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 0 WHERE CODIGO = 1"));
    // Read again because p was filled before the update and still shows a stock of 100. With
    // nothing in stock the message differs from the one for a quantity above the stock.
    p = e.Produto(1);
    TDialogo::LimparPedidos();
    EXPECT_FALSE(e.Lancar(*p, V("1"), V("10"), limpar));
    EXPECT_TRUE(avisos().contains(QStringLiteral("Estoque Negativo!")));
    // The promotion runs from yesterday to tomorrow, so today is inside it whenever the test is
    // run. The price falls from 10 to 8, and 7.50 is then a discount on a promotion price, which
    // the company's DESCONTO_PROD_PROMO 'N' forbids.
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 100, INICIO_PROMOCAO = :I, FIM_PROMOCAO = :F, PRECO_PROMO_VAREJO = 8 WHERE CODIGO = 1"),
        {{QStringLiteral("I"), QDate::currentDate().addDays(-1)}, {QStringLiteral("F"), QDate::currentDate().addDays(1)}});
    p = e.Produto(1);
    EXPECT_EQ(e.Preco(*p, V("1"), 0), V("8")) << "the promotion price";
    TDialogo::LimparPedidos();
    EXPECT_FALSE(e.Lancar(*p, V("1"), V("7.50"), limpar));
    EXPECT_TRUE(avisos().contains(QStringLiteral("Não é permitido descontos para produtos em promoção!")));
    // Without an end date the promotion no longer applies and the normal price of 10 is back, so
    // the product's own limit of 5% is what decides.
    sql(QStringLiteral("UPDATE PRODUTO SET FIM_PROMOCAO = NULL, DESCONTO = 5 WHERE CODIGO = 1"));
    p = e.Produto(1);
    TDialogo::LimparPedidos();
    EXPECT_FALSE(e.Lancar(*p, V("1"), V("9"), limpar)) << "10% off a product that allows 5%";
    EXPECT_TRUE(avisos().contains(QStringLiteral("Desconto máximo para este produto é de5,00%")));
    // 9.60 is 4% below 10 and within the limit of 5%, and 12 is within the stock, so this item is
    // stored.
    ASSERT_TRUE(e.Lancar(*p, V("12"), V("9.60"), limpar));
    EXPECT_EQ(n->qryItem->quantidade(), 1);
    EXPECT_EQ(Decimal::fromString(valor(QStringLiteral("SELECT QTD FROM NFE_DETALHE")).toString()), V("12"));
    EXPECT_EQ(Decimal::fromString(valor(QStringLiteral("SELECT DESCONTO FROM NFE_DETALHE")).toString()), Decimal())
        << "the product's DESCONTO is a limit, never money on the item";
}

// The entry line on the screen: "12*barcode" launches 12 taxed from the row the line read, plain
// text starts again at 1, a description picks from the list; the customer moves only the CFOP's
// first digit of an entry note; F10 asks the carrier register's right.
TEST_F(TelasNFe, EditorEntryLineCustomerAndCarrierRight)
{
    produto(2, "ARROZ INTEGRAL", "7891000100110");
    auto n = novaNota();
    // The number is kept and the note object released, so the editor loads the note from the
    // database by itself and shares no state with the one that created it.
    const int codigo = int(n->qryVenda->inteiro(QStringLiteral("CODIGO")));
    n.reset();
    TdmNFe dm(*dados);
    TDMEstoque estoque(*dados);
    TfrmCadNFe f(*dados, dm, estoque);
    f.Abrir(codigo);
    // The window is shown because the key goes to the widget and the checks below on visible
    // parts, such as the search list, need a visible parent.
    f.show();
    EXPECT_TRUE(AbreJanelaModal(f, Qt::Key_F5)) << "F5: the product search on an open note";
    // Reads a column of a stored item. The column name is joined into the SQL since a name cannot
    // be a parameter; the values are bound.
    auto item = [&](int n, const char *coluna) {
        return Decimal::fromString(valor(QStringLiteral("SELECT %1 FROM NFE_DETALHE WHERE FKNFE = :C AND ITEM = :I").arg(QLatin1String(coluna)),
                                         {{QStringLiteral("C"), codigo}, {QStringLiteral("I"), n}})
                                       .toString());
    };
    // Typed key by key, so the handlers that run while the text grows are tested too; setText
    // would make a single change of it.
    QTest::keyClicks(f.edtProduto, QStringLiteral("12*7891000100103"));
    f.EntradaEnter();
    EXPECT_EQ(f.edtQtd->text(), QStringLiteral("12"));
    EXPECT_EQ(f.edtPreco->text(), QStringLiteral("10,00"));
    f.LancarItem();
    ASSERT_EQ(f.grdItens->rowCount(), 1);
    EXPECT_EQ(item(1, "QTD"), V("12"));
    // 12 units at 10,00 make 120,00, and 18% of that is 21,60.
    EXPECT_EQ(item(1, "VALOR_ICMS"), V("21.60")) << "taxed from the product the entry line read";
    EXPECT_EQ(f.lblTotal->text(), QStringLiteral("120,00"));
    EXPECT_EQ(Decimal::fromString(valor(QStringLiteral("SELECT TOTAL FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString()),
              V("120")) << "the header's totals are stored with the item";

    // Nothing follows the asterisk yet, so the 5 is not taken over and the quantity of 12 from the
    // item before must not come back either.
    QTest::keyClicks(f.edtProduto, QStringLiteral("5*"));
    EXPECT_EQ(f.edtQtd->text(), QStringLiteral("1")) << "the marker not finished yet";
    f.edtProduto->clear();
    QTest::keyClicks(f.edtProduto, QStringLiteral("arroz int"));
    EXPECT_EQ(f.edtQtd->text(), QStringLiteral("1")) << "no marker: quantity 1";
    ASSERT_TRUE(f.grdPesquisa->isVisible());
    // Both products contain "ARROZ", but the three further letters leave ARROZ INTEGRAL alone, so
    // Enter has one row to take.
    EXPECT_EQ(f.grdPesquisa->rowCount(), 1);
    f.EntradaEnter();
    EXPECT_EQ(f.edtProduto->text(), QStringLiteral("ARROZ INTEGRAL"));
    f.LancarItem();
    ASSERT_EQ(f.grdItens->rowCount(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_PRODUTO FROM NFE_DETALHE WHERE FKNFE = :C AND ITEM = 2"), {{QStringLiteral("C"), codigo}}).toInt(), 2);
    EXPECT_EQ(item(2, "QTD"), V("1"));

    // An entry note and a customer of another state: 1202 becomes 2202, MOVIMENTO stays 'E'.
    pessoa(2, "FORNECEDOR MINEIRO", "MINAS", "S", "S", "S");
    // pessoa() put the supplier in SP; this moves it to MG, and its commit also stores the insert
    // before it.
    sql(QStringLiteral("UPDATE PESSOA SET UF = 'MG' WHERE CODIGO = 2"));
    sql(QStringLiteral("UPDATE NFE_MASTER SET MOVIMENTO = 'E', CFOP = 1202 WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // The header was changed directly in the database, so the note is opened again; otherwise the
    // editor would still hold the exit note with CFOP 5102.
    f.Abrir(codigo);
    f.AplicaCliente(2);
    EXPECT_EQ(f.nota->qryVenda->texto(QStringLiteral("CFOP")).trimmed(), QStringLiteral("2202"));
    EXPECT_EQ(f.nota->qryVenda->texto(QStringLiteral("MOVIMENTO")).trimmed(), QStringLiteral("E"));
    // Going back to the customer in SP must undo the change, 2202 to 1202. Had the editor treated
    // the note as an exit, the first digit would be 5.
    f.AplicaCliente(1);
    EXPECT_EQ(f.nota->qryVenda->texto(QStringLiteral("CFOP")).trimmed(), QStringLiteral("1202"));
    EXPECT_EQ(f.nota->qryVenda->texto(QStringLiteral("MOVIMENTO")).trimmed(), QStringLiteral("E"));

    // F10 without the right to include carriers: refused, nothing inserted.
    dados->eSupervisor = false;
    // The supervisor flag is off and SetUp emptied the permission table, so the user has no right
    // of any kind. The list is cleared so that the message found below comes from this call.
    TDialogo::LimparPedidos();
    f.CadastroTransportadora();
    EXPECT_TRUE(avisos().contains(QStringLiteral("Usuário sem permissão para incluir transportadoras."))) << avisos().join(u'|').toStdString();
    // The refusal has to come before the data set enters insert mode, or a half-started carrier
    // would stay pending in the shared qryTransp.
    EXPECT_FALSE(dados->qryTransp->inserindo());
}

// The product the entry line read fills only an item of that product.
TEST_F(TelasNFe, TheEntryLinesProductFillsOnlyItsOwnItem)
{
    // The second product differs from the first in name, NCM and rate, so data taken from the
    // wrong product shows up in each of the checks below.
    produto(2, "FEIJAO PRETO", "7891000100127", {{QStringLiteral("NCM"), QStringLiteral("07133319")}, {QStringLiteral("ALIQ_ICM"), QVariant::fromValue(V("7"))}});
    TDMEstoque estoque(*dados);
    auto n = novaNota();
    TEntradaItemNFe e(*dados, *n, estoque);
    auto arroz = e.BuscaPorCodigo(QStringLiteral("7891000100103"));
    ASSERT_TRUE(arroz && arroz->fiscal);
    // The rice's tax row is remembered, and then an item of product 2 is saved. GravarItem must
    // see that the remembered row belongs to another product: 7% of 10 is 0.70, where the rice's
    // row would have given 1.80.
    n->LembrarProduto(*arroz->fiscal);
    ASSERT_TRUE(n->NovoItem());
    n->qryItem->definir(QStringLiteral("ID_PRODUTO"), 2);
    n->qryItem->definir(QStringLiteral("PRECO"), QVariant::fromValue(V("10")));
    ASSERT_TRUE(n->GravarItem());
    EXPECT_EQ(n->qryItem->texto(QStringLiteral("DESCRICAO")).trimmed(), QStringLiteral("FEIJAO PRETO"));
    EXPECT_EQ(n->qryItem->texto(QStringLiteral("NCM")).trimmed(), QStringLiteral("07133319"));
    EXPECT_EQ(Decimal::fromString(valor(QStringLiteral("SELECT VALOR_ICMS FROM NFE_DETALHE WHERE ID_PRODUTO = 2")).toString()), V("0.70"));
    bool limpar = false;
    // Now the item is of the product that was read, and its 18% of 10 gives 1.80. It is stored as
    // item 2, after the beans.
    ASSERT_TRUE(e.Lancar(*arroz, V("1"), V("10"), limpar));
    EXPECT_EQ(n->qryItem->texto(QStringLiteral("DESCRICAO")).trimmed(), QStringLiteral("ARROZ TIPO 1"));
    EXPECT_EQ(n->qryItem->inteiro(QStringLiteral("ITEM")), 2);
    EXPECT_EQ(Decimal::fromString(valor(QStringLiteral("SELECT VALOR_ICMS FROM NFE_DETALHE WHERE ID_PRODUTO = 1")).toString()), V("1.80"));
}

// The product still has 100 in stock, so the refusal can only come from the batch: it holds 5
// units but expired three days ago.
TEST_F(TelasNFe, AProductWithBatchesButNoneValidIsRefused)
{
    sql(QStringLiteral("UPDATE PRODUTO SET CONTROLA_LOTE = 'S' WHERE CODIGO = 1"));
    teste::InserirMinimo(c(), QStringLiteral("ESTOQUE_LOTE"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("QTD"), QVariant::fromValue(V("5"))},
                          {QStringLiteral("DT_VALIDADE"), QDate::currentDate().addDays(-3)}, {QStringLiteral("ATIVO"), QStringLiteral("S")}},
                         QStringLiteral("N"));
    c().commit();
    TDMEstoque estoque(*dados);
    auto n = novaNota();
    TEntradaItemNFe e(*dados, *n, estoque);
    bool limpar = false;
    TDialogo::LimparPedidos();
    EXPECT_FALSE(e.Lancar(*e.Produto(1), V("1"), V("10"), limpar));
    EXPECT_TRUE(avisos().join(u'|').contains(QStringLiteral("controla lote, mas não há"))) << avisos().join(u'|').toStdString();
}

TEST_F(TelasNFe, PickerSearchesActiveCustomersAndSuppliers)
{
    // Each person covers one case: a customer, a supplier who is no customer, an inactive customer
    // and someone who is neither. Their FANTASIA values all contain "MAR", so the difference in
    // the result comes from the flags.
    pessoa(2, "JOSE MARQUES", "MERCEARIA DO MARCO", "S", "S", "N");
    pessoa(3, "ANA", "MARMORARIA ANA", "N", "S", "S");
    pessoa(4, "INATIVO", "MARIANA INATIVA", "S", "N", "N");
    pessoa(5, "FUNCIONARIO", "MARCIO FUNCIONARIO", "N", "S", "N");
    c().commit();
    TfrmConsCliForNFe f(c());
    f.show();
    EXPECT_EQ(f.Linhas(), 0);
    EXPECT_TRUE(f.lblContagem->text().isEmpty()) << "empty box: no rows, no count";
    QTest::keyClicks(f.edtBusca, QStringLiteral("mar"));
    EXPECT_EQ(f.edtBusca->text(), QStringLiteral("MAR"));
    // The text may stand anywhere in the name, as in FLORICULTURA MARIA, and the supplier counts
    // although not marked as a customer.
    EXPECT_EQ(f.Linhas(), 3) << "FLORICULTURA MARIA, MERCEARIA DO MARCO and MARMORARIA ANA; never the inactive or the employee";
    EXPECT_EQ(f.lblContagem->text(), QStringLiteral("3 encontrado(s)"));
    // FANTASIA is the field the picker starts with, so choosing it again does not change the
    // search but turns the order round.
    f.EscolherCampo(QStringLiteral("FANTASIA"));
    EXPECT_EQ(f.FOrdem, QStringLiteral(" DESC")) << "the current field again flips the order";
    f.EscolherCampo(QStringLiteral("CODIGO"));
    EXPECT_TRUE(f.edtBusca->text().isEmpty()) << "letters leave the box when the field becomes the code";
    QTest::keyClicks(f.edtBusca, QStringLiteral("2"));
    EXPECT_EQ(f.Linhas(), 1);
    // Two Enters are needed: the first goes to the search box, the second to the grid, where it
    // takes the row and sets iCodigo.
    QTest::keyClick(f.edtBusca, Qt::Key_Return);
    QTest::keyClick(f.grdClientes, Qt::Key_Return);
    EXPECT_EQ(f.iCodigo, 2);

    // Sixty matches go past the picker's limit of 50, so the count can no longer be exact and the
    // label asks for a longer text.
    for (int i = 0; i < 60; ++i)
        pessoa(100 + i, "CLIENTE EM LOTE", "LOTE", "S", "S", "N");
    c().commit();
    TfrmConsCliForNFe g(c());
    g.show();
    QTest::keyClicks(g.edtBusca, QStringLiteral("LOTE"));
    EXPECT_EQ(g.lblContagem->text(), QStringLiteral("50 ou mais encontrados · continue digitando para estreitar a busca"));
    QTest::keyClick(&g, Qt::Key_Escape);
    EXPECT_EQ(g.iCodigo, 0) << "Esc answers 0 even with a row selected";
}

// Works on one carrier that is still being inserted, from a refused document to a saved record.
// The order matters: the early steps need the record to be unsaved, and the later ones read the
// row that the second NovoMotorista stored.
TEST_F(TelasNFe, CarrierSaveChecksAndDrivers)
{
    db::DataSet &t = *dados->qryTransp;
    // A new record starts active, with the same state and city code as the company row from SetUp.
    PreparaNovaTransportadora(*dados, t);
    EXPECT_EQ(t.texto(QStringLiteral("ATIVO")), QStringLiteral("S"));
    EXPECT_EQ(t.texto(QStringLiteral("UF")).trimmed(), QStringLiteral("SP"));
    EXPECT_EQ(t.inteiro(QStringLiteral("COD_CIDADE")), 3550308);
    QString campo;
    // a driver typed on a carrier that cannot be saved posts nothing
    t.definir(QStringLiteral("PESSOA"), QStringLiteral("JURÍDICA"));
    // For 1111 1111 1111 the first check digit of a CNPJ would be 8, not 1, so this number fails
    // validation.
    t.definir(QStringLiteral("CNPJ"), QStringLiteral("11.111.111/1111-11"));
    t.definir(QStringLiteral("NOME"), QStringLiteral("TRANSPORTES RAPIDOS"));
    TDialogo::LimparPedidos();
    // A driver's row refers to its carrier, so the carrier has to be saved first. As that fails,
    // no row is written, and campo names the field to correct.
    EXPECT_FALSE(NovoMotorista(*dados, t, *dados->qryMotorista, campo));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM TRANSPORTADORA")).toInt(), 0);
    EXPECT_EQ(campo, QStringLiteral("CNPJ"));
    // all-zero document: no validation; IE checked only for JURÍDICA with IE
    t.definir(QStringLiteral("CNPJ"), QStringLiteral("00.000.000/0000-00"));
    t.definir(QStringLiteral("IE"), QStringLiteral("123"));
    t.definir(QStringLiteral("ENDERECO"), QStringLiteral("RUA B"));
    t.definir(QStringLiteral("BAIRRO"), QStringLiteral("CENTRO"));
    auto f = ConfereTransportadora(t);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->campo, QStringLiteral("IE"));
    // An empty IE is accepted for a company, so emptying the field is enough to lift the refusal
    // of "123".
    t.definir(QStringLiteral("IE"), QString());
    EXPECT_FALSE(ConfereTransportadora(t));
    t.definir(QStringLiteral("PESSOA"), QStringLiteral("FÍSICA"));
    t.definir(QStringLiteral("CNPJ"), QStringLiteral("000.000.000-00"));
    t.definir(QStringLiteral("IE"), QStringLiteral("RG 123"));
    EXPECT_FALSE(ConfereTransportadora(t)) << "a person's RG is not checked";
    // The same call now succeeds: it stores the carrier and leaves qryMotorista ready for the
    // driver's name.
    ASSERT_TRUE(NovoMotorista(*dados, t, *dados->qryMotorista, campo));
    dados->qryMotorista->definir(QStringLiteral("NOME"), QStringLiteral("JOAO MOTORISTA"));
    dados->qryMotorista->gravar();
    EXPECT_EQ(valor(QStringLiteral("SELECT APELIDO FROM TRANSPORTADORA")).toString().trimmed(), QStringLiteral("TRANSPORTES RAPIDOS"))
        << "APELIDO := NOME";
    // The driver was given no carrier code here, so the link must come from the record saved a
    // moment before.
    EXPECT_EQ(valor(QStringLiteral("SELECT M.FK_TRANSPORTADORA FROM TRANSPORTADORA_MOTORISTA M")).toInt(),
              valor(QStringLiteral("SELECT CODIGO FROM TRANSPORTADORA")).toInt());
    // the city's code by its name: exact, then in another case
    EXPECT_EQ(dados->BuscaCodigoIbge(QStringLiteral("SÃO PAULO"), QStringLiteral("SP")), 3550308) << "exact";
    EXPECT_EQ(dados->BuscaCodigoIbge(QStringLiteral("São Paulo"), QStringLiteral("SP")), 3550308) << "another case";
    // The state is part of the search. The city is not found in RJ, and the answer is then 0, not
    // the code from SP.
    EXPECT_EQ(dados->BuscaCodigoIbge(QStringLiteral("São Paulo"), QStringLiteral("RJ")), 0);
}

TEST_F(TelasNFe, CarrierListHidesEditWithoutTheRight)
{
    // With the supervisor flag off and the permission table emptied by SetUp, EDITAR is not
    // granted.
    dados->eSupervisor = false;
    TfrmTransportadora f(*dados);
    // The form is not shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the button itself was hidden.
    EXPECT_FALSE(f.btAlterar->isVisibleTo(&f)) << "F3 hidden without EDITAR";
    EXPECT_FALSE(f.PodeEditar);
}

// Takes one note through its states, open, contingency and authorised, and checks which files each
// print leaves. The steps build on each other: the key stored by the first mirror is the one
// expected in the file names to the end.
TEST_F(TelasNFe, PrintsMirrorAndMail)
{
    auto n = novaNota();
    n->NovoItem();
    n->qryItem->definir(QStringLiteral("ID_PRODUTO"), 1);
    n->qryItem->definir(QStringLiteral("QTD"), QVariant::fromValue(V("2")));
    ASSERT_TRUE(n->GravarItem());
    ASSERT_TRUE(n->Gravar());
    const int codigo = int(n->qryVenda->inteiro(QStringLiteral("CODIGO")));
    TImpressaoNFe imp(*dados, *n);
    imp.PastaRelatorios = QStringLiteral(VAREJO_RELATORIOS);
    int mostrados = 0;
    QString marca;
    // Takes the place of the output to screen or printer: it counts the reports and keeps their
    // MARCA, so a test can check what would be shown.
    imp.Imprimir = [&](const relatorio::TRelatorio &r, int, const QString &) {
        ++mostrados;
        marca = r.variavel(QStringLiteral("MARCA")).toString();
    };
    // Cleared by hand so that the check after the mirror shows whether the mirror itself set it.
    n->AlteracoesPendentes = false;
    // the mirror of an open note stores key and unsigned XML once, without marking the note changed
    const QString pdf = imp.Espelho();
    EXPECT_TRUE(QFile::exists(pdf));
    const QString chave = valor(QStringLiteral("SELECT CHAVE FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString();
    // An NF-e access key has 44 digits. It is read from the database, since the mirror must store
    // it and not just print it.
    EXPECT_EQ(chave.size(), 44);
    EXPECT_TRUE(pdf.endsWith(chave + QStringLiteral("-nfe-espelho.pdf"))) << pdf.toStdString();
    EXPECT_FALSE(n->AlteracoesPendentes);
    // The second mirror must find the stored key and use it again; a key built anew could differ
    // from the one already printed.
    imp.Espelho();
    EXPECT_EQ(valor(QStringLiteral("SELECT CHAVE FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString(), chave);
    // contingency set: the mirror still shows, marked
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET FORMAEMISSAO = 1"));
    // The count is compared with its value just before the call, so earlier mirrors do not affect
    // the check.
    const int antes = mostrados;
    imp.Espelho();
    EXPECT_EQ(mostrados, antes + 1) << "the mirror of a note in contingency shows its DANFE";
    EXPECT_EQ(marca, QStringLiteral("SEM VALOR FISCAL"));

    // '7': printed, no files; '2': PDF into PATHPDF_NFE and the XML file; simplified into PATHPDF
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '7' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // The state was changed in the database only; opening the note again makes the object see it,
    // and the printing goes by that state.
    n->Abrir(codigo);
    // An empty path means that no PDF was written, and the folder must not even have been created.
    EXPECT_TRUE(imp.ImprimirNormal().isEmpty());
    EXPECT_FALSE(QDir(pasta.path() + QStringLiteral("/PDFNFE")).exists());
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '2', PROTOCOLO = '135260000000001' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    n->Abrir(codigo);
    const QString normal = imp.ImprimirNormal();
    EXPECT_TRUE(normal.startsWith(pasta.path() + QStringLiteral("/PDFNFE/"))) << normal.toStdString();
    EXPECT_TRUE(normal.endsWith(chave + QStringLiteral("-nfe.pdf")));
    EXPECT_TRUE(QFile::exists(normal));
    QStringList xmls;
    // The search goes into subfolders because the XML need not lie directly in the configured
    // folder. Finding exactly one also shows that the mirrors and the contingency print left none
    // there.
    for (QDirIterator it(pasta.path() + QStringLiteral("/XML"), {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        xmls << it.next();
    EXPECT_EQ(xmls.size(), 1);
    // The full DANFE kept at authorisation in PATHPDF stays as it is: the simplified one has its own name.
    QDir().mkpath(pasta.path() + QStringLiteral("/PDF"));
    // Has the name the full DANFE would get in the same folder, so a print that used this name
    // would overwrite it.
    const QString guardada = pasta.path() + QStringLiteral("/PDF/") + chave + QStringLiteral("-nfe.pdf");
    {
        QFile g(guardada);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // The content is no real PDF, just a text to recognise: if it reads the same later,
        // nothing was written over the file.
        g.write("DANFE DA AUTORIZACAO");
    }
    const QString simples = imp.ImprimirSimplificado();
    EXPECT_TRUE(simples.startsWith(pasta.path() + QStringLiteral("/PDF/"))) << simples.toStdString();
    EXPECT_TRUE(simples.endsWith(chave + QStringLiteral("-nfe-simplificado.pdf"))) << simples.toStdString();
    EXPECT_TRUE(QFile::exists(simples));
    {
        QFile g(guardada);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        EXPECT_EQ(g.readAll(), QByteArray("DANFE DA AUTORIZACAO"));
    }
    // Nor does the mirror (F8) of the issued note: it is written beside the kept DANFE, apart.
    const QString espelho = imp.Espelho();
    EXPECT_TRUE(espelho.startsWith(pasta.path() + QStringLiteral("/PDF/"))) << espelho.toStdString();
    EXPECT_TRUE(espelho.endsWith(chave + QStringLiteral("-nfe-espelho.pdf"))) << espelho.toStdString();
    EXPECT_TRUE(QFile::exists(espelho));
    {
        QFile g(guardada);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        EXPECT_EQ(g.readAll(), QByteArray("DANFE DA AUTORIZACAO")) << "the mirror never overwrites the kept DANFE";
    }

    TEmailNFe email;
    ASSERT_TRUE(imp.PreparaEmailNFe(email));
    EXPECT_EQ(email.assunto, QStringLiteral("NFE nº") + n->qryVenda->texto(QStringLiteral("NUMERO")).trimmed());
    EXPECT_EQ(email.para, QStringLiteral("maria@example.com"));
    EXPECT_EQ(email.anexos.size(), 2);
    // A single blank counts as no address, so the company is treated as having no e-mail.
    sql(QStringLiteral("UPDATE EMPRESA SET EMAIL = ' '"));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(imp.PreparaEmailNFe(email));
    // ASSERT stops here when no dialog was requested, because back() on an empty list is
    // undefined.
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().back().Titulo, QStringLiteral("E-mail não cadastrado"));
}

// The state and key are written straight into the database, so no transmission is needed to get an
// authorised note. The editor must take its buttons and fields from the state it loads.
TEST_F(TelasNFe, EditorOnAnAuthorisedNoteIsReadOnly)
{
    auto n = novaNota();
    const int codigo = int(n->qryVenda->inteiro(QStringLiteral("CODIGO")));
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '2', CHAVE = '35260111222333000181550010000000011000000011' WHERE CODIGO = :C"),
        {{QStringLiteral("C"), codigo}});
    TdmNFe dm(*dados);
    TDMEstoque estoque(*dados);
    TfrmCadNFe f(*dados, dm, estoque);
    f.Abrir(codigo);
    EXPECT_FALSE(f.cxGravar->isEnabled());
    EXPECT_FALSE(f.cxTransmitir->isEnabled());
    EXPECT_TRUE(f.CXexpelho->isEnabled());
    EXPECT_TRUE(f.cxImprimir->isEnabled());
    EXPECT_FALSE(f.Panel5->isEnabled()) << "no entry line";
    EXPECT_FALSE(f.edtNumero->isEnabled());
    EXPECT_TRUE(f.lblChave->text().startsWith(QStringLiteral("Chave 3526")));
    f.show();
    EXPECT_FALSE(AbreJanelaModal(f, Qt::Key_F5)) << "F5 only while the note is open";

    // The mode is a static member and holds for other editors too. It is reset before the
    // assertions, so a failing one cannot carry it into the next test.
    TfrmCadNFe::ModoCheckout = true;
    TDialogo::LimparPedidos();
    f.CadastroTransportadora();
    f.ListaTransportadoras();
    TfrmCadNFe::ModoCheckout = false;
    // One message for each of the two calls: both the register and the list are refused in this
    // mode.
    ASSERT_EQ(TDialogo::Pedidos().size(), 2);
    EXPECT_EQ(TDialogo::Pedidos().front().Texto, QStringLiteral("Somente via Orvalen!"));
}

// The item-taxes page writes the item and the totals follow; the payment page keeps the card data.
TEST_F(TelasNFe, ItemTaxesPageAndCardDataAreEditable)
{
    auto n = novaNota();
    const int codigo = int(n->qryVenda->inteiro(QStringLiteral("CODIGO")));
    ASSERT_TRUE(n->NovoItem());
    n->qryItem->definir(QStringLiteral("ID_PRODUTO"), 1);
    n->qryItem->definir(QStringLiteral("QTD"), QVariant::fromValue(V("1")));
    ASSERT_TRUE(n->GravarItem());
    n.reset();
    TdmNFe dm(*dados);
    TDMEstoque estoque(*dados);
    TfrmCadNFe f(*dados, dm, estoque);
    f.Abrir(codigo);
    // Fields are looked up by object name. A wrong name gives a null pointer, which digita checks
    // before it uses the field.
    auto campo = [&](const char *nome) { return f.findChild<QLineEdit *>(QLatin1String(nome)); };
    // Imitates typing: setText() clears the modified flag and does not emit editingFinished, so
    // both are supplied by hand. Without them, handlers that wait for an edit by the user would
    // not run.
    auto digita = [](QLineEdit *e, const QString &t) {
        ASSERT_TRUE(e);
        e->setText(t);
        e->setModified(true);
        emit e->editingFinished();
    };
    auto item = [&](const char *coluna) {
        return valor(QStringLiteral("SELECT %1 FROM NFE_DETALHE WHERE FKNFE = :C").arg(QLatin1String(coluna)), {{QStringLiteral("C"), codigo}});
    };
    // Reads the header from the database, which shows that the totals were stored and not just
    // displayed.
    auto cab = [&](const char *coluna) {
        return Decimal::fromString(
            valor(QStringLiteral("SELECT %1 FROM NFE_MASTER WHERE CODIGO = :C").arg(QLatin1String(coluna)), {{QStringLiteral("C"), codigo}}).toString());
    };

    f.abaItens->setCurrentIndex(1);
    EXPECT_TRUE(f.nota->qryItem->emEdicao()) << "entering the page of an open note puts the item in edit";
    // The page opens with the rate saved with the item, shown with a comma and two decimals.
    EXPECT_EQ(campo("imp_ALIQ_ICMS")->text(), QStringLiteral("18,00"));
    digita(campo("imp_FRETE"), QStringLiteral("2,50"));
    digita(campo("imp_ALIQ_ICMS"), QStringLiteral("12"));
    f.cbOrigem->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user, so the
    // signal is sent explicitly.
    emit f.cbOrigem->activated(1);
    ASSERT_TRUE(f.SalvarImpostosItem());
    EXPECT_EQ(f.abaItens->currentIndex(), 0) << "saving goes back to the items";
    EXPECT_EQ(Decimal::fromString(item("FRETE").toString()), V("2.50"));
    // The freight is part of the base: 10,00 plus 2,50 is 12,50, and 12% of that is 1,50. At the
    // old rate of 18% it would be 2,25.
    EXPECT_EQ(Decimal::fromString(item("VALOR_ICMS").toString()), V("1.50")) << "12% of the item and its freight";
    EXPECT_EQ(item("ORIGEM").toInt(), 1);
    EXPECT_EQ(cab("FRETE"), V("2.50")) << "the note's freight follows the item's";
    EXPECT_EQ(cab("TOTAL"), V("12.50"));
    EXPECT_EQ(f.lblTotal->text(), QStringLiteral("12,50"));

    f.abaItens->setCurrentIndex(2);
    f.cbIntegracao->setCurrentIndex(1);
    emit f.cbIntegracao->activated(1);
    f.cbBandeira->setCurrentIndex(5);
    emit f.cbBandeira->activated(5);
    // The two CNPJ are typed with punctuation and stored as digits only, whereas the authorisation
    // number keeps its letters and blank.
    digita(f.edtCnpjCartao, QStringLiteral("12.345.678/0001-95"));
    digita(f.edtAutorizacao, QStringLiteral("NSU 998877"));
    digita(f.edtCnpjPag, QStringLiteral("11.222.333/0001-81"));
    ASSERT_TRUE(f.Gravar());
    EXPECT_EQ(Decimal::fromString(item("FRETE").toString()), V("2.50")) << "the save's spread keeps the item's freight";
    // The two boxes do not store alike: index 1 here stands for the value 2, while index 5 of the
    // card brand is stored as 5.
    EXPECT_EQ(cab("TPINTEGRA"), V("2"));
    EXPECT_EQ(cab("TPBANDEIRA"), V("5")) << "Elo";
    EXPECT_EQ(valor(QStringLiteral("SELECT CNPJ_CARTAO FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed(),
              QStringLiteral("12345678000195"));
    EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO_AUTORIZACAO FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed(),
              QStringLiteral("NSU 998877"));
    EXPECT_EQ(valor(QStringLiteral("SELECT CNPJ_PAG FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed(),
              QStringLiteral("11222333000181"));

    // A note no longer open keeps the page read only.
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '2' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    f.Abrir(codigo);
    f.abaItens->setCurrentIndex(1);
    EXPECT_FALSE(f.nota->qryItem->emEdicao());
    // One of the three is enough to keep the field from being edited: the field disabled, the
    // field hidden or its page disabled.
    EXPECT_FALSE(campo("imp_FRETE")->isEnabled() && campo("imp_FRETE")->isVisibleTo(&f) && f.pagItens->widget(1)->isEnabled());
}

// The payment page of a note with three instalments lists them with their due dates and slips,
// and their total, each time it opens.
TEST_F(TelasNFe, ThePaymentPageListsTheInstalments)
{
    auto n = novaNota();
    const int codigo = int(n->qryVenda->inteiro(QStringLiteral("CODIGO")));
    // Released before the instalments are inserted, so the editor is the one that loads them.
    n.reset();
    // Taken once, so the dates inserted and the dates expected agree even if midnight passes
    // during the test.
    const QDate hoje = QDate::currentDate();
    // 33.33 twice and 33.34 once make exactly 100.00, so a total worked out from a rounded third
    // would show. The second instalment alone has a slip, which gives one SIM between two NÃO.
    for (int i = 1; i <= 3; ++i)
        teste::InserirMinimo(c(), QStringLiteral("NFE_FATURA"),
                             {{QStringLiteral("CODIGO"), 100 + i}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("NUMERO"), QStringLiteral("00%1").arg(i)}, {QStringLiteral("DATA_VENCIMENTO"), hoje.addMonths(i)},
                              {QStringLiteral("VALOR"), QVariant::fromValue(V(i == 3 ? "33.34" : "33.33"))},
                              {QStringLiteral("PATH_PDF_BOLETO"), i == 2 ? QVariant(QStringLiteral("/boletos/002.pdf")) : QVariant()}},
                             QStringLiteral("N"));
    c().commit();
    TdmNFe dm(*dados);
    TDMEstoque estoque(*dados);
    TfrmCadNFe f(*dados, dm, estoque);
    // The second round opens the same note in the same form: a list that was added to and not
    // refilled would then show six rows and a total of 200,00.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        TDialogo::LimparPedidos();
        f.Abrir(codigo);
        // The tab bar reports a change only when the index differs. Going to page 0 first makes
        // the step to page 2 a real change in the second round too, where page 2 may still be the
        // current one.
        f.abaItens->setCurrentIndex(0);
        f.abaItens->setCurrentIndex(2);
        EXPECT_TRUE(avisos().isEmpty()) << avisos().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(f.grdParcelas->rowCount(), 3);
        QStringList linhas;
        for (int r = 0; r < 3; ++r) {
            QStringList l;
            for (int col = 0; col < 4; ++col)
                l << f.grdParcelas->item(r, col)->text();
            linhas << l.join(QLatin1Char(';'));
        }
        // Columns are number, due date, amount with a decimal comma, and whether the instalment
        // has a slip. Comparing whole rows also checks their order.
        EXPECT_EQ(linhas, (QStringList{QStringLiteral("001;%1;33,33;NÃO").arg(hoje.addMonths(1).toString(QStringLiteral("dd/MM/yyyy"))),
                                       QStringLiteral("002;%1;33,33;SIM").arg(hoje.addMonths(2).toString(QStringLiteral("dd/MM/yyyy"))),
                                       QStringLiteral("003;%1;33,34;NÃO").arg(hoje.addMonths(3).toString(QStringLiteral("dd/MM/yyyy")))}));
        EXPECT_EQ(f.lblTotalParcelas->text(), QStringLiteral("100,00"));
    }
}

// Builds the document in memory and uses the fixture just for its temporary folder. The PDF is
// turned into a picture and its bar code read by a separate program, so the key is proved readable
// and not merely present as text.
TEST_F(TelasNFe, DanfeOfAHundredItemsHasPagesAndAReadableKey)
{
    dfe::Documento d;
    d.ide.mod = dfe::Modelo::NFe;
    d.ide.nNF = 123;
    d.ide.serie = 1;
    d.ide.dhEmi = QDateTime::currentDateTime();
    d.ide.tpAmb = dfe::Ambiente::Producao;
    d.emitente.xNome = QStringLiteral("EMPRESA TESTE LTDA");
    d.emitente.CNPJ = QStringLiteral("11222333000181");
    d.emitente.ender.CEP = QStringLiteral("01310100");
    // A hundred items are far more than the first page can hold, so the report has to carry the
    // item table on to further pages.
    for (int i = 1; i <= 100; ++i) {
        dfe::Item it;
        it.prod.cProd = QString::number(i);
        it.prod.xProd = QStringLiteral("PRODUTO %1").arg(i);
        it.prod.qCom = V("1");
        it.prod.vUnCom = V("10");
        it.prod.vProd = V("10");
        d.det.push_back(it);
    }
    dfe::DadosDanfe dd;
    dd.documento = d;
    // The key agrees with the document above: after state and month come CNPJ 11222333000181,
    // model 55, series 001 and number 000000123.
    dd.chave = QStringLiteral("35260111222333000181550010000001231000001230");
    dd.protocolo = QStringLiteral("135260000000001");
    dfe::OpcoesDanfeNFe o;
    o.pastaRelatorios = QStringLiteral(VAREJO_RELATORIOS);
    EXPECT_GE(dfe::relatorioDanfeNFe(dd, o).paginas(), 2);
    const QString pdf = dfe::gravaDanfeNFePdf(dd, o, pasta.path());
    EXPECT_TRUE(pdf.endsWith(QStringLiteral("-nfe.pdf")));
    // Renders the first page only, at 300 dpi so that the narrow bars stay apart. pdftoppm and
    // zbarimg must be installed where the test runs.
    const SaidaExterna png = executa(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                                   QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf,
                                                                   pasta.path() + QStringLiteral("/pagina")});
    ASSERT_EQ(png.codigo, 0) << png.texto.toStdString();
    // pdftoppm adds the page number to the given name, with a width that depends on the number of
    // pages, so the picture is found by pattern.
    QStringList paginas = QDir(pasta.path()).entryList({QStringLiteral("pagina*.png")});
    ASSERT_FALSE(paginas.isEmpty());
    // With --raw the program prints the decoded text without the type of code before it, and the
    // key can be looked for directly in the output.
    const SaidaExterna z = executa(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), pasta.path() + u'/' + paginas.front()}, true);
    EXPECT_TRUE(z.texto.contains(dd.chave)) << z.texto.toStdString();
    EXPECT_EQ(dfe::chaveEmGrupos(QStringLiteral("12345678")), QStringLiteral("1234 5678"));
}

// The month's staging copy of the SPED files: settings and regime, rates, establishments,
// the CST normalisation, the imports of participants, units, items and documents, the clearing
// and the one-run-at-a-time lock, on a migrated database.

#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QFile>
#include <gtest/gtest.h>
#include <tuple>

using namespace sped;

namespace {

// Amounts are built from text so that a value such as 81000.01 reaches the comparisons exactly,
// without passing through a binary double.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// With sn false, " 060 " is trimmed and loses its leading zero to give "60", while "160" keeps its
// three digits. A code outside the accepted set, such as "101" or "199", and an empty one fall
// back to "90". With sn true the answer has three digits: "5" is padded to "005", "00102" shrinks
// to "102" and an empty code becomes "900".
TEST(SpedNormalizarCst, TabelaDeCasos)
{
    struct Caso { const char *cst; bool sn; const char *esperado; };
    const Caso casos[] = {
        {" 060 ", false, "60"}, {"101", false, "90"}, {"", false, "90"}, {"0", false, "00"},
        {"160", false, "160"}, {"200", false, "200"}, {"500", false, "90"}, {"300", false, "90"},
        {"400", false, "90"}, {"900", false, "90"}, {"190", false, "190"}, {"199", false, "90"},
        {"5", true, "005"}, {"", true, "900"}, {"00102", true, "102"}, {"102", true, "102"},
    };
    // The input is streamed into the failure message because the rows share one assertion and the
    // line number alone would not tell which case broke.
    for (const Caso &c : casos)
        EXPECT_EQ(TDadosSped::NormalizarCstIcms(QString::fromLatin1(c.cst), c.sn), QString::fromLatin1(c.esperado))
            << c.cst << " sn=" << c.sn;
}

// Builds a settings row holding just the three columns the regime rules are tested on. Other
// columns are absent rather than blank, so what is derived from them must come from a default.
TLinhaConfigSped Linha(const char *cod, const char *inc, const char *regCum)
{
    return TLinhaConfigSped({{QStringLiteral("COD_REGIME_TRIBUTARIO"), QString::fromLatin1(cod)},
                             {QStringLiteral("COD_INC_TRIB"), QString::fromLatin1(inc)},
                             {QStringLiteral("IND_REG_CUM"), QString::fromLatin1(regCum)}});
}

// CRT 0 leaves the decision to the settings row, while a real CRT can overrule it. "R" with "1" is
// Lucro Real under CRT 3, Simples Nacional under CRT 2 and MEI under CRT 4; "S" under CRT 3
// becomes Lucro Presumido. For that regime IND_REG_CUM "1" selects Caixa, and "2" or blank selects
// Competencia.
TEST(SpedRegime, TabelaDeCasos)
{
    struct Caso { const char *cod, *inc, *regCum; int crt; const char *texto; };
    const Caso casos[] = {
        {"P", "", "1", 0, "Lucro Presumido (Caixa)"},
        {"P", "", "2", 0, "Lucro Presumido (Competencia)"},
        {"P", "", "", 0, "Lucro Presumido (Competencia)"},
        {"2", "1", "", 0, "Lucro Real"},
        {"", "3", "", 0, "Regime Misto (Cumulativo + Nao-cumulativo)"},
        {"", "", "", 0, "Regime Desconhecido"},
        {"S", "", "", 3, "Lucro Presumido (Competencia)"},
        {"S", "", "1", 3, "Lucro Presumido (Caixa)"},
        {"R", "1", "", 2, "Simples Nacional"},
        {"R", "1", "", 4, "MEI"},
        {"R", "1", "", 3, "Lucro Real"},
        {" m ", "", "", 0, "MEI"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TSpedConfig::DescricaoRegime(TSpedConfig::ObterRegimeComCRT(Linha(c.cod, c.inc, c.regCum), c.crt)),
                  QString::fromLatin1(c.texto))
            << c.cod << "/" << c.inc << "/" << c.regCum << " CRT " << c.crt;
    // These checks pin the helpers that take no CRT, including what they answer for an empty row:
    // not non-cumulative, a trading company and an unknown regime. The value " 1 " shows that
    // blanks around a setting are ignored.
    EXPECT_TRUE(TSpedConfig::DispensaContribuicoes(Linha("S", "", "")));
    EXPECT_FALSE(TSpedConfig::DispensaContribuicoes(Linha("R", "1", "")));
    EXPECT_TRUE(TSpedConfig::EhRegimeNaoCumulativo(Linha("R", " 1 ", "")));
    EXPECT_FALSE(TSpedConfig::EhRegimeNaoCumulativo(TLinhaConfigSped()));
    EXPECT_TRUE(TSpedConfig::EhComercio(TLinhaConfigSped()));
    EXPECT_EQ(TSpedConfig::ObterRegime(TLinhaConfigSped()), TSpedRegime::srDesconhecido);
    // The document model is trimmed but compared with its case, so " 1B " is accepted and "1b"
    // refused. "59" is refused here although the import of receipts does stage documents of that
    // model.
    EXPECT_TRUE(ModeloDocumentoValido(QStringLiteral(" 1B ")));
    EXPECT_FALSE(ModeloDocumentoValido(QStringLiteral("1b")));
    EXPECT_FALSE(ModeloDocumentoValido(QStringLiteral("59")));
}

// The state is trimmed and put in capitals before it is looked up, so " pb " is reported as PB.
// The remark on the MEI ceiling needs a revenue above zero and includes the limit itself: 81000
// brings it, 81000.01 does not and neither does 0. A blank state gives an empty notice whatever
// the revenue.
TEST(SpedAviso, SimplesPorUFEReceita)
{
    const QString pb = TSpedConfig::AvisoObrigatoriedadeFiscalSimples(QStringLiteral(" pb "), D("0"));
    EXPECT_TRUE(pb.contains(QStringLiteral("A sua UF (PB) e conhecida por OBRIGAR o Simples a entregar")));
    EXPECT_FALSE(pb.contains(QStringLiteral("Obs.:")));
    EXPECT_TRUE(pb.endsWith(QStringLiteral("sera gerado normalmente e o validador estadual confirma a aceitacao.")));
    EXPECT_TRUE(TSpedConfig::AvisoObrigatoriedadeFiscalSimples(QStringLiteral("SP"), D("81000"))
                    .contains(QStringLiteral("Obs.: a receita do ano anterior informada (R$ 81.000,00) esta dentro do teto do MEI")));
    EXPECT_FALSE(TSpedConfig::AvisoObrigatoriedadeFiscalSimples(QStringLiteral("SP"), D("81000.01")).contains(QStringLiteral("Obs.:")));
    EXPECT_TRUE(TSpedConfig::AvisoObrigatoriedadeFiscalSimples(QStringLiteral("MG"), D("0"))
                    .contains(QStringLiteral("obrigam - confirme na SEFAZ de MG. ")));
    EXPECT_TRUE(TSpedConfig::AvisoObrigatoriedadeFiscalSimples(QStringLiteral("  "), D("100")).isEmpty());
}

// ---- on a migrated database ----

class Staging : public ::testing::Test {
protected:
    // Creating and migrating a database is done once for the suite, so the tests share its
    // contents and SetUp has to bring the tables back to a known state. The log folder is pointed
    // at a test folder before a test can write to it.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("sped_staging")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("sped_staging")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    // Each test gets its own data module and connection on the shared database, then a small base:
    // company 1, its settings, four CFOPs and three units. A test adds the people, products and
    // documents it needs on top of that.
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // Detail tables stand before their masters, for example SPED_C170 before SPED_C100 and
        // COMPRA_ITENS before COMPRA, so that no row is deleted while others still refer to it. A
        // new table in this list has to respect that order. The sales tables are not listed; the
        // test that uses them empties them itself.
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_C190", "SPED_C170", "SPED_C100", "SPED_1601", "SPED_CONFIG",
                              "SPED_CONFIG_ALIQ", "COMPRA_ITENS", "COMPRA", "NFE_DETALHE", "NFE_MASTER", "NFCE_DETALHE", "NFCE_MASTER",
                              "PRODUTO", "UNIDADE", "PESSOA", "EMPRESA", "CFOP"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // The CNPJ is stored with punctuation on purpose, since the grouping of establishments has
        // to compare it with one written as bare digits. CRT 3 keeps company 1 outside Simples
        // until a test changes it.
        empresa(1, QStringLiteral("11.222.333/0001-81"), 3);
        // Code "R" with "1" under CRT 3 is the Lucro Real case of the regime table. CONFIG_1601
        // starts as "A"; the tests of that record change it to see the other modes.
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_CART, CONFIG_1601, COD_REGIME_TRIBUTARIO, COD_INC_TRIB) "
                           "VALUES (1, 'S', 'A', 'R', '1')"));
        // TIPO marks a CFOP as entry (E) or exit (S). An NF-e whose header carries 1202 is
        // therefore staged as an entry, and one with 5102 as an exit.
        for (auto [cfop, tipo] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"1102", "E"}, {"1202", "E"}, {"5102", "S"}, {"5405", "S"}})
            sql(QStringLiteral("INSERT INTO CFOP (CODIGO, TIPO) VALUES (:C, :T)"),
                {{QStringLiteral("C"), QString::fromLatin1(cfop)}, {QStringLiteral("T"), QString::fromLatin1(tipo)}});
        for (auto [u, d] : std::initializer_list<std::pair<const char *, const char *>>{{"UN", "UNIDADE"}, {"CX", "CAIXA"}, {"KG", "QUILO"}})
            sql(QStringLiteral("INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES (:C, :D)"),
                {{QStringLiteral("C"), QString::fromLatin1(u)}, {QStringLiteral("D"), QString::fromLatin1(d)}});
        // The data module is given its company and user before the company query is opened and
        // before the staging object is built on it. Run number 7 is the FK_SPED that the queries
        // of the tests filter on.
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dados->qryEmpresa.Abrir();
        sp = std::make_unique<TDadosSped>(*dados);
        sp->DefinirEmpresa(1);
        sp->CodSped = 7;
    }
    // The staging object was built on the data module, so it has to go first, while that module
    // and its connection still exist.
    void TearDown() override
    {
        sp.reset();
        dados.reset();
    }

    db::Connection &c() { return dados->Conexao; }
    // Commits at once, so the change is visible to transactions started afterwards, including
    // those on another connection.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // Commits after a plain read too, so no transaction of the test stays open between two steps.
    // The next read then sees what an import has just committed, and the lock test can tell the
    // lock's own transactions from those of the test.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    void inserir(const char *tabela, const QVariantHash &v)
    {
        teste::InserirMinimo(c(), QString::fromLatin1(tabela), v, QStringLiteral("N"));
        c().commit();
    }
    // The CNPJ is a QVariant so that a test can pass a null as well as blanks. City 3550308
    // matters beyond the row itself: it is the municipality given to a participant that has none
    // of its own.
    void empresa(int cod, const QVariant &cnpj, int crt)
    {
        inserir("EMPRESA", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA %1").arg(cod)},
                            {QStringLiteral("FANTASIA"), QStringLiteral("LOJA %1").arg(cod)}, {QStringLiteral("CNPJ"), cnpj},
                            {QStringLiteral("CRT"), crt}, {QStringLiteral("UF"), QStringLiteral("SP")},
                            {QStringLiteral("ID_CIDADE"), 3550308}});
    }
    // The municipality differs from the company's on purpose, so a participant that fell back to
    // the company's city can be told from one that kept its own.
    void pessoa(int cod, const QString &razao, const QString &doc, QVariantHash extra = {})
    {
        QVariantHash v{{QStringLiteral("CODIGO"), cod},     {QStringLiteral("RAZAO"), razao},       {QStringLiteral("FANTASIA"), razao},
                       {QStringLiteral("CNPJ"), doc},        {QStringLiteral("EMPRESA"), 1},         {QStringLiteral("ADM"), QStringLiteral("N")},
                       {QStringLiteral("ENDERECO"), QStringLiteral("RUA A")}, {QStringLiteral("CODMUN"), 3304557}};
        // Inserting an existing key into a QVariantHash replaces its value, so extra overrides the
        // defaults above as well as adding columns. Passing CODMUN 0, for example, replaces
        // 3304557.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        inserir("PESSOA", v);
    }
    // TIPO holds a code followed by its description. The staging keeps the two leading characters,
    // so this product is expected with TIPO_ITEM "00".
    void produto(int cod, const char *un)
    {
        inserir("PRODUTO", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(cod)},
                            {QStringLiteral("UNIDADE"), QString::fromLatin1(un)}, {QStringLiteral("TIPO"), QStringLiteral("00-MERCADORIA PARA REVENDA")},
                            {QStringLiteral("NCM"), QStringLiteral("22021000")}, {QStringLiteral("CODBARRA"), QStringLiteral("789%1").arg(cod)}});
    }
    // A purchase of company 1, entered on 10 November and issued the day before, both inside the
    // month the tests import. Status "F" is a valid purchase and "C" a cancelled one. The invoice
    // number is text because it may hold letters, such as "12A", and because the import orders
    // purchases by that text.
    void compra(int id, const QString &nr, const char *status, QVariantHash extra = {}, int fornecedor = 10)
    {
        QVariantHash v{{QStringLiteral("ID"), id},
                       {QStringLiteral("FORNECEDOR"), fornecedor},
                       {QStringLiteral("STATUS"), QString::fromLatin1(status)},
                       {QStringLiteral("DTENTRADA"), QDate(2026, 11, 10)},
                       {QStringLiteral("DTEMISSAO"), QDate(2026, 11, 9)},
                       {QStringLiteral("NR_NOTA"), nr},
                       {QStringLiteral("EHFISCAL"), QStringLiteral("S")},
                       {QStringLiteral("EMPRESA"), 1},
                       {QStringLiteral("MODELO"), QStringLiteral("55")},
                       {QStringLiteral("SERIE"), QStringLiteral("1")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        inserir("COMPRA", v);
    }
    // The key is derived from the purchase and the item, so item 2 of purchase 1 gets ID 102. It
    // stays unique as long as item numbers remain below 100.
    void itemCompra(int compra, int item, int prod, QVariantHash extra = {})
    {
        QVariantHash v{{QStringLiteral("FK_COMPRA"), compra}, {QStringLiteral("ITEM"), item}, {QStringLiteral("FK_PRODUTO"), prod},
                       {QStringLiteral("ID"), compra * 100 + item}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                       {QStringLiteral("CFOP"), QStringLiteral("1102")}, {QStringLiteral("CST_ICM"), QStringLiteral("000")},
                       {QStringLiteral("CST_PIS"), QStringLiteral("01")}, {QStringLiteral("EMPRESA"), 1}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        inserir("COMPRA_ITENS", v);
    }
    // The CFOP of the header decides whether the note is an entry or an exit, and sit becomes the
    // document status: "5" is staged as 05 and "6" as 04. The person goes into ID_CLIENTE in both
    // directions, so for an entry note the same column names the supplier.
    void nfe(int cod, int numero, const char *sit, int cfop, int cliente, QVariantHash extra = {})
    {
        QVariantHash v{{QStringLiteral("CODIGO"), cod}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                       {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("ID_EMITENTE"), 1}, {QStringLiteral("ID_CLIENTE"), cliente},
                       {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)}, {QStringLiteral("CFOP"), cfop},
                       {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 12)}, {QStringLiteral("MODELO"), QStringLiteral("55")},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(D("50"))}, {QStringLiteral("SUBTOTAL"), QVariant::fromValue(D("50"))}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        inserir("NFE_MASTER", v);
    }
    // ITEM is 1 unless overridden. A note with several items needs the number passed in extra,
    // because it decides the order in which the items are staged.
    void itemNFe(int cod, int nota, int prod, QVariantHash extra = {})
    {
        QVariantHash v{{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKNFE"), nota}, {QStringLiteral("ITEM"), 1},
                       {QStringLiteral("ID_PRODUTO"), prod}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(D("50"))}, {QStringLiteral("CST"), QStringLiteral("000")},
                       {QStringLiteral("CFOP"), QStringLiteral("5102")}, {QStringLiteral("CST_PIS"), QStringLiteral("01")},
                       {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("CST_IPI"), QStringLiteral("99")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.insert(it.key(), it.value());
        inserir("NFE_DETALHE", v);
    }
    // The header agrees with one default item: 10.00 less the discount of 1.50 gives the total of
    // 8.50. The model is a QVariant so that a receipt without a model can be written as null.
    void nfce(int cod, const char *sit, const QVariant &modelo, int empresa = 1)
    {
        inserir("NFCE_MASTER", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("NUMERO"), cod}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                                {QStringLiteral("FKEMPRESA"), empresa}, {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)},
                                {QStringLiteral("MODELO"), modelo}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 20)},
                                {QStringLiteral("TOTAL"), QVariant::fromValue(D("8.50"))}, {QStringLiteral("SUBTOTAL"), QVariant::fromValue(D("10"))}});
    }
    // The gross value is 10.00 and the discount stands in its own column, so the import has to
    // subtract it to reach 8.50. The unit can be changed to test a receipt whose unit is not part
    // of the run.
    void itemNFCe(int cod, int nota, int prod, const char *cst = "000", const char *un = "UN")
    {
        inserir("NFCE_DETALHE", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKVENDA"), nota}, {QStringLiteral("ITEM"), 1},
                                 {QStringLiteral("ID_PRODUTO"), prod}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                                 {QStringLiteral("TOTAL"), QVariant::fromValue(D("10"))}, {QStringLiteral("VDESCONTO"), QVariant::fromValue(D("1.50"))},
                                 {QStringLiteral("CST"), QString::fromLatin1(cst)}, {QStringLiteral("CFOP"), QStringLiteral("5102")},
                                 {QStringLiteral("CST_PIS"), QStringLiteral("01")}, {QStringLiteral("UNIDADE"), QString::fromLatin1(un)}});
    }
    // Every import of the EFD ICMS/IPI order for November 2026.
    void importarTudo(const QString &tela = QStringLiteral("F"))
    {
        // Units go before products and documents, because those rows point to the unit staged for
        // the run. Purchases and entry notes go before receipts and exit notes, and since codes
        // are handed out in sequence, this order shows in the codes of the staged rows.
        const QDate i(2026, 11, 1), f(2026, 11, 30);
        sp->ImportaParticipante(i, f, 1);
        sp->ImportaUNidade(i, f, 1);
        // With tela "F" a product that was only sold is left out of the staged products; with "P"
        // it is included together with its unit.
        sp->ImportaProduto(i, f, 1, tela);
        sp->ImportaEntradaCompra(i, f, 1);
        sp->ImportaEntradaNFe(i, f, 1);
        sp->ImportaSaidaNCFe(i, f, 1);
        sp->ImportaSaidaNFe(i, f, 1);
    }
    // TABELA and TABELA_CODIGO lead from a staged document back to its source row. The column name
    // is spliced into the text because a name cannot be a parameter. A missing document and a null
    // column both come back as an empty string, which the tests use to prove that something was
    // not staged.
    QString c100(const char *coluna, const char *tabela, int codigo)
    {
        return valor(QStringLiteral("SELECT %1 FROM SPED_C100 WHERE TABELA = :T AND TABELA_CODIGO = :C").arg(QLatin1String(coluna)),
                     {{QStringLiteral("T"), QString::fromLatin1(tabela)}, {QStringLiteral("C"), codigo}})
            .toString();
    }
    // Counts through the join, so it gives 0 for a document staged without items and also for one
    // that was not staged. Tests on cancelled notes therefore check the status of the document as
    // well.
    int itensDe(const char *tabela, int codigo)
    {
        return valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 "
                                    "WHERE C.TABELA = :T AND C.TABELA_CODIGO = :C"),
                     {{QStringLiteral("T"), QString::fromLatin1(tabela)}, {QStringLiteral("C"), codigo}})
            .toInt();
    }
    // With several items the one with the lowest code is read, which is the first one staged.
    QString c170(const char *coluna, const char *tabela, int codigo)
    {
        return valor(QStringLiteral("SELECT FIRST 1 I.%1 FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 "
                                    "WHERE C.TABELA = :T AND C.TABELA_CODIGO = :C ORDER BY I.CODIGO")
                         .arg(QLatin1String(coluna)),
                     {{QStringLiteral("T"), QString::fromLatin1(tabela)}, {QStringLiteral("C"), codigo}})
            .toString();
    }

    static teste::Banco *banco;
    // Members are destroyed in reverse order of declaration, so keeping sp after dados lets the
    // staging object go first even if TearDown did not run.
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDadosSped> sp;
};
teste::Banco *Staging::banco = nullptr;

// Rates come from the row in force on the date, and from fixed defaults when there is none. With
// an empty table that means 1.65 for non-cumulative PIS and 3.00 for cumulative COFINS.
TEST_F(Staging, AliquotasPorVigenciaEPadrao)
{
    TSpedAliquotas a = TSpedConfig::ObterAliquotas(c(), 1, QDate(2026, 11, 1));
    EXPECT_EQ(a.AliqPisNaoCumulativo, D("1.65"));
    EXPECT_EQ(a.AliqCofinsCumulativo, D("3.00"));
    EXPECT_TRUE(a.ParaCstNaoCumulativo());
    // A null VIGENCIA_FIM means the row has no end. It therefore still covers November when the
    // second row, valid from June to December, overlaps it.
    sql(QStringLiteral("INSERT INTO SPED_CONFIG_ALIQ (CODIGO, FK_EMPRESA, ALIQ_PIS_NC, ALIQ_COFINS_NC, ALIQ_PIS_CUM, ALIQ_COFINS_CUM, VIGENCIA_INI, VIGENCIA_FIM) "
                       "VALUES (1, 1, 1.00, 5.00, 0.50, 2.00, '2026-01-01', NULL)"));
    sql(QStringLiteral("INSERT INTO SPED_CONFIG_ALIQ (CODIGO, FK_EMPRESA, ALIQ_PIS_NC, ALIQ_COFINS_NC, ALIQ_PIS_CUM, ALIQ_COFINS_CUM, VIGENCIA_INI, VIGENCIA_FIM) "
                       "VALUES (2, 1, 2.00, 9.00, 0.70, 3.50, '2026-06-01', '2026-12-31')"));
    // Both rows cover 1 November 2026 and the one that starts later wins, giving 2.00 and 3.50. On
    // 1 March only the first row is in force, hence 5.00, and in 2025 neither is, so the default
    // of 0.65 returns.
    a = TSpedConfig::ObterAliquotas(c(), 1, QDate(2026, 11, 1));
    EXPECT_EQ(a.AliqPisNaoCumulativo, D("2.00"));
    EXPECT_EQ(a.AliqCofinsCumulativo, D("3.50"));
    a = TSpedConfig::ObterAliquotas(c(), 1, QDate(2026, 3, 1));
    EXPECT_EQ(a.AliqCofinsNaoCumulativo, D("5.00"));
    a = TSpedConfig::ObterAliquotas(c(), 1, QDate(2025, 3, 1));
    EXPECT_EQ(a.AliqPisCumulativo, D("0.65"));
    TSpedConfig::GarantirTabelaAliquotas(c()); // present: nothing happens
}

// Companies form a group when their CNPJs share the first eight digits once the punctuation is
// removed: 11222333 joins 1, 2 and 3, while 7 has another root. The list comes out by code
// although 3 was inserted before 2.
TEST_F(Staging, EstabelecimentosDoGrupo)
{
    empresa(3, QStringLiteral("11222333000262"), 3);
    empresa(2, QStringLiteral("11.222.333/0003-43"), 3);
    empresa(4, QStringLiteral("  "), 3);
    empresa(5, QString(), 3);
    empresa(6, QString(), 3);
    empresa(7, QStringLiteral("99.888.777/0001-00"), 3);
    EXPECT_EQ(TSpedConfig::ListaEstabelecimentos(c(), 3), (QVector<int>{1, 2, 3}));
    // A blank or null CNPJ must not act as a shared root, or companies 4, 5 and 6 would be
    // reported as one group. A company code that does not exist is likewise returned alone.
    EXPECT_EQ(TSpedConfig::ListaEstabelecimentos(c(), 4), (QVector<int>{4}));
    EXPECT_EQ(TSpedConfig::ListaEstabelecimentos(c(), 5), (QVector<int>{5}));
    EXPECT_EQ(TSpedConfig::ListaEstabelecimentos(c(), 99), (QVector<int>{99}));
}

// The participant code is the person's code behind a digit for the role: 1 supplier, 2 customer, 3
// card administrator. Person 10 is both supplier and customer and so appears as 110 and 210, while
// two purchases from that person still give one row 110.
TEST_F(Staging, Participantes)
{
    pessoa(10, QStringLiteral("FORNECEDOR LTDA"), QStringLiteral("12.345.678/0001-95"), {{QStringLiteral("IE"), QStringLiteral("111.222.333")}});
    // Eleven digits go to the CPF column and leave the CNPJ null. Municipality 0 and an empty
    // address exercise the fallbacks: the company's city, 3550308, and the fixed text for a
    // missing address.
    pessoa(20, QStringLiteral("MARIA"), QStringLiteral("529.982.247-25"), {{QStringLiteral("CODMUN"), 0}, {QStringLiteral("ENDERECO"), QString()}});
    pessoa(30, QStringLiteral("REDE CARTOES"), QStringLiteral("01.027.058/0001-91"), {{QStringLiteral("ADM"), QStringLiteral("S")}});
    pessoa(40, QStringLiteral("SO CANCELADA"), QStringLiteral("11.111.111/0001-91"));
    produto(1, "UN");
    compra(1, QStringLiteral("100"), "F");
    compra(2, QStringLiteral("101"), "F");
    compra(3, QStringLiteral("102"), "C", {}, 40);
    compra(4, QStringLiteral("103"), "F", {}, 999); // no such person
    nfe(1, 1, "2", 5102, 20);
    nfe(2, 2, "2", 5102, 10); // the supplier is also a customer
    sp->ImportaParticipante(QDate(2026, 11, 1), QDate(2026, 11, 30), 1);
    QStringList cods;
    db::Query q(c());
    q.exec(QStringLiteral("SELECT COD_PART, CNPJ, CPF, IE, COD_MUN, ENDERECO, COD_PAIS FROM SPED_PARTICIPANTES WHERE FK_SPED = 7 ORDER BY COD_PART"));
    while (q.next()) {
        cods << q.field(0).asString();
        const qint64 cod = q.field(0).asInt();
        // These checks run only if the row turns up in the result. A missing participant would
        // skip them silently, which is why the complete list of codes is compared after the loop.
        if (cod == 110) {
            EXPECT_EQ(q.field(1).asString(), QStringLiteral("12345678000195"));
            EXPECT_EQ(q.field(3).asString(), QStringLiteral("111222333"));
            EXPECT_EQ(q.field(6).asString(), QStringLiteral("1058"));
        }
        if (cod == 220) {
            EXPECT_TRUE(q.field(1).isNull());
            EXPECT_EQ(q.field(2).asString(), QStringLiteral("52998224725"));
            EXPECT_TRUE(q.field(3).isNull());
            EXPECT_EQ(q.field(4).asInt(), 3550308);
            EXPECT_EQ(q.field(5).asString(), QStringLiteral("SEM ENDEREÇO"));
        }
    }
    q.close();
    c().commit();
    EXPECT_EQ(cods, (QStringList{QStringLiteral("110"), QStringLiteral("210"), QStringLiteral("220"), QStringLiteral("330")}));
}

// Three products reach the run by different routes: 1 through a purchase, 2 only through an entry
// note and 3 only through a receipt. The same documents are imported twice, as "F" and as "P", to
// show what the mode changes in the products and in the unit of the receipt's item.
TEST_F(Staging, UnidadesEItens)
{
    pessoa(10, QStringLiteral("FORNECEDOR"), QStringLiteral("12345678000195"));
    produto(1, "UN");
    produto(2, "CX"); // only in an entry NF-e of the company
    produto(3, "KG"); // only sold
    compra(1, QStringLiteral("1"), "F");
    itemCompra(1, 1, 1);
    compra(2, QStringLiteral("2"), "F");
    itemCompra(2, 1, 1); // bought twice: one row
    compra(3, QStringLiteral("3"), "C");
    itemCompra(3, 1, 3); // cancelled: brings nothing
    nfe(1, 1, "2", 1202, 10);
    itemNFe(1, 1, 2, {{QStringLiteral("CFOP"), QStringLiteral("1202")}, {QStringLiteral("UNIDADE"), QStringLiteral("CX")}});
    nfce(1, "T", QStringLiteral("65"));
    itemNFCe(1, 1, 3, "000", "KG");
    importarTudo(QStringLiteral("F"));
    // LIST joins values in the order it reads them, so the sorting is done in the inner query.
    // Product 3 is missing: its only purchase is cancelled, and mode "F" leaves out what was
    // merely sold.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(FK_PRODUTO, ',') FROM (SELECT FK_PRODUTO FROM SPED_PRODUTOS WHERE FK_SPED = 7 ORDER BY FK_PRODUTO)")).toString(),
              QStringLiteral("1,2"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(DESCRICAO, ',') FROM (SELECT DESCRICAO FROM SPED_UNIDADE WHERE FK_SPED = 7 ORDER BY CODIGO)")).toString(),
              QStringLiteral("UN-UNIDADE,CX-CAIXA"));
    // The entry NF-e's item finds its unit, which no purchase brought.
    EXPECT_EQ(c170("FK_UNIDADE", "NFE", 1),
              valor(QStringLiteral("SELECT CODIGO FROM SPED_UNIDADE WHERE FK_SPED = 7 AND UNIDADE = 'CX'")).toString());
    EXPECT_EQ(valor(QStringLiteral("SELECT P.FK_UNIDADE FROM SPED_PRODUTOS P WHERE P.FK_PRODUTO = 2")).toString(),
              valor(QStringLiteral("SELECT CODIGO FROM SPED_UNIDADE WHERE FK_SPED = 7 AND UNIDADE = 'CX'")).toString());
    // The receipt's unit (KG) is not in the run: the first unit of the run.
    EXPECT_EQ(c170("FK_UNIDADE", "NFCE", 1),
              valor(QStringLiteral("SELECT MIN(CODIGO) FROM SPED_UNIDADE WHERE FK_SPED = 7")).toString());

    // The first run is cleared before the second import, because the staged rows were committed
    // and the two runs would otherwise be read together under number 7.
    sp->ApagaRegistro();
    importarTudo(QStringLiteral("P"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(FK_PRODUTO, ',') FROM (SELECT FK_PRODUTO FROM SPED_PRODUTOS WHERE FK_SPED = 7 ORDER BY FK_PRODUTO)")).toString(),
              QStringLiteral("1,2,3"));
    EXPECT_EQ(valor(QStringLiteral("SELECT TIPO_ITEM FROM SPED_PRODUTOS WHERE FK_PRODUTO = 3")).toString(), QStringLiteral("00"));
    // Now that product 3 is part of the run its unit KG is staged too, so the receipt's item finds
    // it and no longer falls back to the first unit.
    EXPECT_EQ(c170("FK_UNIDADE", "NFCE", 1),
              valor(QStringLiteral("SELECT CODIGO FROM SPED_UNIDADE WHERE FK_SPED = 7 AND UNIDADE = 'KG'")).toString());
}

// Covers the amounts derived for a purchase, the conversion of tax codes, a cancelled purchase, an
// invoice number with a letter and a supplier that does not exist. The import runs once and the
// checks then look at one purchase after another.
TEST_F(Staging, EntradasCompras)
{
    pessoa(10, QStringLiteral("FORNECEDOR"), QStringLiteral("12345678000195"));
    produto(1, "UN");
    const auto d = [](const char *s) { return QVariant::fromValue(D(s)); };
    // 90 + 5 freight = 95 against a total of 100: 5.00 other amounts.
    compra(1, QStringLiteral("99"), "F",
           {{QStringLiteral("TOTAL"), d("100")}, {QStringLiteral("SUBTOTAL"), d("90")}, {QStringLiteral("FRETE"), d("5")},
            {QStringLiteral("DESPESAS"), d("0")}, {QStringLiteral("BASE_ICM"), d("50")}, {QStringLiteral("BASE_ST"), d("100")},
            {QStringLiteral("TOTAL_ST"), d("0")}});
    // CST_PIS "04" is not kept on an entry: it is staged as "50", while "70" on the next item
    // stays as it is. The COFINS code follows the PIS code in both, since the items give none of
    // their own.
    itemCompra(1, 1, 1, {{QStringLiteral("VL_ITEM"), d("20")}, {QStringLiteral("BASE_ICMS"), d("20")}, {QStringLiteral("BASE_ST"), d("10")},
                         {QStringLiteral("CST_PIS"), QStringLiteral("04")}});
    itemCompra(1, 2, 1, {{QStringLiteral("VL_ITEM"), d("70")}, {QStringLiteral("BASE_ICMS"), d("30")}, {QStringLiteral("CST_PIS"), QStringLiteral("70")}});
    // No VL_ST but BASE_ST 10.00 in a purchase of BASE_ST 100.00 and TOTAL_ST 18.00: 1.80.
    compra(2, QStringLiteral("100"), "F",
           {{QStringLiteral("TOTAL"), d("10")}, {QStringLiteral("SUBTOTAL"), d("10")}, {QStringLiteral("BASE_ST"), d("100")},
            {QStringLiteral("TOTAL_ST"), d("18")}});
    itemCompra(2, 1, 1, {{QStringLiteral("VL_ITEM"), d("10")}, {QStringLiteral("BASE_ST"), d("10")}});
    compra(3, QStringLiteral("12A"), "F");
    compra(4, QStringLiteral("5"), "C");
    itemCompra(4, 1, 1);
    compra(5, QStringLiteral("6"), "F", {}, 999);
    QStringList linhas;
    // The callback is set before the import so that it collects the messages of the complete run.
    // Exactly one line is expected from all these purchases.
    sp->AoLog = [&](const QString &l) { linhas << l; };
    importarTudo();
    EXPECT_EQ(c100("VL_OUT_DA", "COMPRA", 1), QStringLiteral("5.00"));
    // IND_FRT comes back as "2.00" because the column is numeric with two decimals. Comparing it
    // with "2" would fail although the value is the same.
    EXPECT_EQ(c100("IND_FRT", "COMPRA", 1), QStringLiteral("2.00"));
    EXPECT_EQ(c100("COD_SIT", "COMPRA", 1), QStringLiteral("00"));
    // The first item, which has a BASE_ST, goes from 20.00 to 22.00, while the second has none and
    // keeps its 70.00. The inner query fixes the order, so the expected text follows the staged
    // codes.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(VL_OPR, ';') FROM (SELECT I.VL_OPR FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 "
                                   "WHERE C.TABELA_CODIGO = 1 AND C.TABELA = 'COMPRA' ORDER BY I.CODIGO)")).toString(),
              QStringLiteral("22.00;70.00"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CST_PIS || '/' || CST_COFINS, ';') FROM (SELECT I.CST_PIS, I.CST_COFINS FROM SPED_C170 I "
                                   "JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 WHERE C.TABELA_CODIGO = 1 AND C.TABELA = 'COMPRA' ORDER BY I.CODIGO)")).toString(),
              QStringLiteral("50/50;70/70"));
    EXPECT_EQ(c170("VL_ICMS_ST", "COMPRA", 2), QStringLiteral("1.80"));
    EXPECT_EQ(c170("CST_ICMS", "COMPRA", 2), QStringLiteral("00"));
    // A cancelled purchase is still staged, with status 02, but without its items. Dropping the
    // document would leave its number unaccounted for in the run.
    EXPECT_EQ(c100("COD_SIT", "COMPRA", 4), QStringLiteral("02"));
    EXPECT_EQ(itensDe("COMPRA", 4), 0);
    // The digits before the letter are kept, so "12A" is staged as 12.
    EXPECT_EQ(c100("NUM_DOC", "COMPRA", 3), QStringLiteral("12"));
    EXPECT_EQ(linhas.size(), 1);
    EXPECT_EQ(c100("FK_PARTICIPANTES", "COMPRA", 1), QStringLiteral("110"));
    EXPECT_EQ(c100("FK_PARTICIPANTES", "COMPRA", 5), QString()); // no person: no participant
    // Codes follow the invoice numbers as text: "100" before "99".
    EXPECT_LT(c100("CODIGO", "COMPRA", 2).toInt(), c100("CODIGO", "COMPRA", 1).toInt());
}

// One import over notes and receipts that differ in status, direction, model and company. Company
// 2 has its own note and receipt, which must stay out of a run made for company 1.
TEST_F(Staging, NotasReceitasEOutraEmpresa)
{
    empresa(2, QStringLiteral("99888777000100"), 3);
    pessoa(10, QStringLiteral("CLIENTE"), QStringLiteral("12345678000195"));
    produto(1, "UN");
    nfe(1, 10, "2", 5102, 10, {{QStringLiteral("TIPO_FRETE"), QStringLiteral("1")}});
    itemNFe(1, 1, 1, {{QStringLiteral("CST_PIS"), QStringLiteral("02")}, {QStringLiteral("CST_COFINS"), QStringLiteral("02")}});
    // The second item carries different codes for PIS and COFINS, 06 and 01, and both are expected
    // as 06: the PIS code decides. On the first item 02 becomes 01 for both. CST 160 keeps its
    // leading digit, whereas 000 is reduced to 00.
    itemNFe(2, 1, 1, {{QStringLiteral("CST_PIS"), QStringLiteral("06")}, {QStringLiteral("CST_COFINS"), QStringLiteral("01")},
                      {QStringLiteral("CST"), QStringLiteral("160")}, {QStringLiteral("ITEM"), 2}});
    nfe(2, 11, "5", 5102, 10);
    itemNFe(3, 2, 1);
    nfe(3, 12, "6", 5102, 10);
    nfe(4, 13, "2", 1202, 10, {{QStringLiteral("TIPO_FRETE"), QStringLiteral("5")}}); // entry, not an exit
    itemNFe(4, 4, 1, {{QStringLiteral("CFOP"), QStringLiteral("1202")}, {QStringLiteral("CST_PIS"), QStringLiteral("08")}});
    nfe(5, 14, "2", 5102, 10, {{QStringLiteral("FKEMPRESA"), 2}, {QStringLiteral("ID_EMITENTE"), 2}});
    // Receipts 1, 3, 4 and 5 differ in the model. "59" is kept as it is, while the text "NFCE" and
    // a null are both staged as 65.
    nfce(1, "T", QStringLiteral("65"));
    itemNFCe(1, 1, 1);
    nfce(2, "C", QStringLiteral("65"));
    itemNFCe(2, 2, 1);
    nfce(3, "T", QStringLiteral("59"));
    nfce(4, "T", QStringLiteral("NFCE"));
    nfce(5, "T", QVariant());
    nfce(6, "T", QStringLiteral("65"), 2);
    importarTudo();
    // Exit NF-e
    EXPECT_EQ(c100("IND_OPER", "NFE", 1), QStringLiteral("1"));
    EXPECT_EQ(c100("IND_FRT", "NFE", 1), QStringLiteral("1.00"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CST_PIS || '/' || CST_COFINS || '/' || CST_ICMS, ';') FROM (SELECT I.CST_PIS, I.CST_COFINS, I.CST_ICMS "
                                   "FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 WHERE C.TABELA_CODIGO = 1 AND C.TABELA = 'NFE' "
                                   "ORDER BY I.CODIGO)")).toString(),
              QStringLiteral("01/01/00;06/06/160"));
    EXPECT_EQ(c100("COD_SIT", "NFE", 2), QStringLiteral("05"));
    EXPECT_EQ(itensDe("NFE", 2), 0);
    EXPECT_EQ(c100("COD_SIT", "NFE", 3), QStringLiteral("04"));
    // Entry NF-e of the company: its own freight mode, supplier code, entry PIS code.
    EXPECT_EQ(c100("IND_OPER", "NFE", 4), QStringLiteral("0"));
    // Freight type 5 is staged as 9, while type 1 on the exit note stayed 1. The note's person
    // gets the supplier prefix, 110, although the value comes from ID_CLIENTE, and the PIS code 08
    // of the item becomes 74.
    EXPECT_EQ(c100("IND_FRT", "NFE", 4), QStringLiteral("9.00"));
    EXPECT_EQ(c100("FK_PARTICIPANTES", "NFE", 4), QStringLiteral("110"));
    EXPECT_EQ(c170("CST_PIS", "NFE", 4), QStringLiteral("74"));
    // Entry notes and exit notes lie in the same source table and are read by two imports. A count
    // of one shows that the import of exits does not take the entry note again.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100 WHERE TABELA = 'NFE' AND TABELA_CODIGO = 4")).toInt(), 1);
    EXPECT_EQ(c100("CODIGO", "NFE", 5), QString()); // another company's
    // Receipts
    EXPECT_EQ(c170("VL_OPR", "NFCE", 1), QStringLiteral("8.50"));
    EXPECT_EQ(c170("CST_IPI", "NFCE", 1), QStringLiteral("99"));
    EXPECT_EQ(c100("COD_SIT", "NFCE", 2), QStringLiteral("02"));
    EXPECT_EQ(itensDe("NFCE", 2), 0);
    EXPECT_EQ(c100("COD_MOD", "NFCE", 3), QStringLiteral("59"));
    EXPECT_EQ(c100("COD_MOD", "NFCE", 4), QStringLiteral("65"));
    EXPECT_EQ(c100("COD_MOD", "NFCE", 5), QStringLiteral("65"));
    EXPECT_EQ(c100("CODIGO", "NFCE", 6), QString());
}

// The exits' items taken in their documents' and their own order, whatever documents with items
// lie between them and are not staged (cancelled, another company's, an entry NF-e).
TEST_F(Staging, ItensDasSaidasNaOrdemEntreNotasNaoImportadas)
{
    // Receipts 2 and 3 and notes 2 and 3 have items but are not exits of this run. They lie
    // between the ones that are, so an import that paired items with documents by position alone
    // would attach them wrongly.
    empresa(2, QStringLiteral("99888777000100"), 3);
    pessoa(10, QStringLiteral("CLIENTE"), QStringLiteral("12345678000195"));
    produto(1, "UN");
    produto(2, "UN");
    nfce(1, "T", QStringLiteral("65"));
    itemNFCe(1, 1, 1);
    nfce(2, "C", QStringLiteral("65"));
    itemNFCe(2, 2, 2);
    nfce(3, "T", QStringLiteral("65"), 2);
    itemNFCe(3, 3, 2);
    nfce(4, "T", QStringLiteral("65"));
    itemNFCe(4, 4, 1);
    itemNFCe(5, 4, 2);
    // Row 4 becomes item 2 and row 5 remains item 1, so the order by item number is the reverse of
    // the order by key. That is why receipt 4 is expected as product 2 and then product 1.
    sql(QStringLiteral("UPDATE NFCE_DETALHE SET ITEM = 2 WHERE CODIGO = 4"));   // item 2 written before item 1
    // A receipt naming its client, another naming a person that is not there.
    sql(QStringLiteral("UPDATE NFCE_MASTER SET ID_CLIENTE = 10 WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE NFCE_MASTER SET ID_CLIENTE = 999 WHERE CODIGO = 4"));
    nfe(1, 10, "2", 5102, 10);
    itemNFe(1, 1, 1);
    nfe(2, 11, "2", 1202, 10);   // entry NF-e of the company: no exit
    itemNFe(2, 2, 2, {{QStringLiteral("CFOP"), QStringLiteral("1202")}});
    nfe(3, 12, "2", 5102, 10, {{QStringLiteral("FKEMPRESA"), 2}, {QStringLiteral("ID_EMITENTE"), 2}});
    itemNFe(3, 3, 2);
    nfe(4, 13, "2", 5102, 10);
    // The same reversal for the exit notes: row 5 is item 2 and row 6 is item 1, so note 4 must
    // give product 1 before product 2.
    itemNFe(5, 4, 2, {{QStringLiteral("ITEM"), 2}});
    itemNFe(6, 4, 1);
    importarTudo();
    // Lists the source document and product of each staged item in the order of the item codes,
    // for example "4/2" for product 2 of document 4. It shows both the sequence and the document
    // an item was attached to.
    auto itens = [&](const char *tabela) {
        return valor(QStringLiteral("SELECT LIST(R, ';') FROM (SELECT C.TABELA_CODIGO || '/' || I.FK_PRODUTO R FROM SPED_C170 I "
                                    "JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 WHERE C.TABELA = :T ORDER BY I.CODIGO)"),
                     {{QStringLiteral("T"), QString::fromLatin1(tabela)}})
            .toString();
    };
    EXPECT_EQ(itens("NFCE"), QStringLiteral("1/1;4/2;4/1"));
    // The receipt of client 10 gets the customer code 210. The one that names person 999 is still
    // staged, with no participant.
    EXPECT_EQ(c100("FK_PARTICIPANTES", "NFCE", 1), QStringLiteral("210"));
    EXPECT_EQ(c100("FK_PARTICIPANTES", "NFCE", 4), QString());
    // The entry NF-e's item staged first, by the entries' import.
    EXPECT_EQ(itens("NFE"), QStringLiteral("2/2;1/1;4/1;4/2"));
    // Each item under its own document, codes counted on without gaps.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100")).toInt(),
              valor(QStringLiteral("SELECT MAX(CODIGO) - MIN(CODIGO) + 1 FROM SPED_C170")).toInt());
}

// The codes of a run's rows follow the largest code already in the table, whatever the gaps,
// negative codes or the few rows before it (rows of another run left there).
TEST_F(Staging, CodigosSeguemOMaiorJaGravado)
{
    produto(1, "UN");
    nfce(1, "T", QStringLiteral("65"));
    itemNFCe(1, 1, 1);
    itemNFCe(2, 1, 1);
    // Each case lists the codes already in both tables and the first codes the import must hand
    // out next. After 5, 17 and 1000 comes 1001, since gaps are not filled; after -7 comes -6, so
    // the maximum is taken as it stands even when negative; only empty tables start at 1.
    const struct {
        std::vector<int> existentes;
        int c100, c170;   // the first codes the receipt and its items take
    } casos[] = {
        {{}, 1, 1},
        {{1}, 2, 2},
        {{-7}, -6, -6},
        {{-3, -1, 0}, 1, 1},
        {{5, 17, 1000}, 1001, 1001},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 14, 14},
        {{2, 1000000, 1000001, 1000003}, 1000004, 1000004},
        {{2147483000}, 2147483001, 2147483001},
    };
    for (const auto &caso : casos) {
        QStringList nomes;
        for (int codigo : caso.existentes)
            nomes << QString::number(codigo);
        // Adds the list of existing codes to the message of a failing check inside this round of
        // the loop.
        SCOPED_TRACE(nomes.join(QLatin1Char(',')).toStdString());
        c().execute(QStringLiteral("DELETE FROM SPED_C170"));
        c().execute(QStringLiteral("DELETE FROM SPED_C100"));
        // The rows belong to run 3 while the import works as run 7. The next code must therefore
        // come from the largest code in the table as a whole and not from the run's own rows, or
        // the keys would collide.
        for (int codigo : caso.existentes) {
            c().execute(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED) VALUES (:C, 3)"), {{QStringLiteral("C"), codigo}});
            c().execute(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100) VALUES (:C, :C)"), {{QStringLiteral("C"), codigo}});
        }
        c().commit();
        // Only the receipts are imported, so the new rows are one document and its two items, and
        // their codes can be predicted exactly.
        sp->ImportaSaidaNCFe(QDate(2026, 11, 1), QDate(2026, 11, 30), 1);
        EXPECT_EQ(c100("CODIGO", "NFCE", 1).toInt(), caso.c100);
        // Both items are checked, because the second code has to be counted on from the first
        // instead of being taken from the table again.
        EXPECT_EQ(valor(QStringLiteral("SELECT LIST(X.CODIGO) FROM (SELECT I.CODIGO FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 "
                                       "WHERE C.TABELA = 'NFCE' ORDER BY I.CODIGO) X"))
                      .toString(),
                  QStringLiteral("%1,%2").arg(caso.c170).arg(caso.c170 + 1));
    }
}

TEST_F(Staging, SimplesNacionalPeloCRT)
{
    // The CRT is changed after SetUp has already chosen the company, and the settings row still
    // says Lucro Real. The staging object must pick up the new value and let it prevail, so that
    // 102 is kept as a three-digit code and not normalised as an ordinary CST.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1 WHERE CODIGO = 1"));
    produto(1, "UN");
    nfce(1, "T", QStringLiteral("65"));
    itemNFCe(1, 1, 1, "102");
    EXPECT_TRUE(sp->EhSimplesNacional());
    importarTudo();
    EXPECT_EQ(c170("CST_ICMS", "NFCE", 1), QStringLiteral("102"));
}

// Under mode "M" the rows are typed by the user, so clearing must keep them and the import only
// moves them to the current run. Under "A" and "C" they are computed, and clearing removes them.
TEST_F(Staging, ApagaRegistroE1601)
{
    // Company 2's typed rows are never touched by company 1's run.
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, TOT_VS, FK_SPED, FK_EMPRESA) VALUES (9, '331', 10, 3, 2)"));
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, TOT_VS, FK_SPED, FK_EMPRESA) VALUES (1, '330', 10, 7, 1)"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET CONFIG_1601 = 'M' WHERE FK_EMPRESA = 1"));
    sp->ApagaRegistro();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_1601")).toInt(), 2);
    // A new run number shows the move: row 1 of company 1 goes from run 7 to run 8, while row 9 of
    // company 2 stays in run 3.
    sp->CodSped = 8;
    sp->Importa1601(QDate(2026, 11, 1), QDate(2026, 11, 30), QStringLiteral("M"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO || '/' || FK_SPED) FROM (SELECT CODIGO, FK_SPED FROM SPED_1601 ORDER BY CODIGO)")).toString(),
              QStringLiteral("1/8,9/3"));
    for (const char *modo : {"A", "C"}) {
        // The statement restores row 1 in both rounds. In the first it still exists, in run 8, and
        // is updated; in the second the clearing has deleted it and it is inserted. The row is put
        // in run 7 while the current run is 8, so the clearing must go by company and not by run
        // number.
        sql(QStringLiteral("UPDATE OR INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, TOT_VS, FK_SPED, FK_EMPRESA) VALUES (1, '330', 10, 7, 1) MATCHING (CODIGO)"));
        sql(QStringLiteral("UPDATE SPED_CONFIG SET CONFIG_1601 = :M WHERE FK_EMPRESA = 1"), {{QStringLiteral("M"), QString::fromLatin1(modo)}});
        sp->ApagaRegistro();
        EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO) FROM SPED_1601")).toString(), QStringLiteral("9")) << modo;
    }
}

// The same sales are totalled in two ways. Mode "A" adds up by the card network whose CNPJ is on
// the payment, and mode "C" adds up by payment type under the administrators named in the
// settings.
TEST_F(Staging, Registro1601PorRedeEPorTipo)
{
    empresa(2, QStringLiteral("99888777000100"), 3);
    pessoa(30, QStringLiteral("REDE A"), QStringLiteral("01.027.058/0001-91"), {{QStringLiteral("ADM"), QStringLiteral("S")}});
    pessoa(31, QStringLiteral("REDE B"), QStringLiteral("60.746.948/0001-12"), {{QStringLiteral("ADM"), QStringLiteral("S")}});
    pessoa(32, QStringLiteral("REDE A DE NOVO"), QStringLiteral("01027058000191"), {{QStringLiteral("ADM"), QStringLiteral("S")}});
    pessoa(33, QStringLiteral("NAO ADM"), QStringLiteral("11.111.111/0001-91"));
    int fpg = 0;
    // Writes one sale with its payments, each given as type, amount, TEF flag and network CNPJ.
    // The counter for the payment keys lives outside the lambda so that keys continue from one
    // sale to the next.
    auto venda = [&](int cod, int emp, const char *sit, QList<std::tuple<const char *, const char *, const char *, const char *>> pags) {
        inserir("VENDAS_MASTER", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKEMPRESA"), emp}, {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)},
                                  {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 15)}});
        for (auto [tipo, valor, tef, rede] : pags)
            inserir("VENDAS_FPG", {{QStringLiteral("CODIGO"), ++fpg}, {QStringLiteral("VENDAS_MASTER"), cod}, {QStringLiteral("TIPO"), QString::fromLatin1(tipo)},
                                   {QStringLiteral("VALOR"), QVariant::fromValue(D(valor))}, {QStringLiteral("FEZ_TEF"), QString::fromLatin1(tef)},
                                   {QStringLiteral("REDECNPJ"), QString::fromLatin1(rede)}});
    };
    // These two tables are not part of the cleaning in SetUp, so the test empties them itself,
    // payments before sales.
    c().execute(QStringLiteral("DELETE FROM VENDAS_FPG"));
    c().execute(QStringLiteral("DELETE FROM VENDAS_MASTER"));
    c().commit();
    venda(1, 1, "F", {{"C", "100", "S", "01027058000191"}, {"E", "50", "S", "60.746.948/0001-12"}});
    // The 20 belongs to the same network as the earlier 100 although the CNPJ is now written with
    // punctuation. The 5 names a network that no person has, and the 7 was not made by TEF and
    // names no network.
    venda(2, 1, "F", {{"C", "20", "S", "01.027.058/0001-91"}, {"E", "5", "S", "99999999000199"}, {"D", "7", "N", ""}});
    venda(3, 1, "C", {{"C", "1000", "S", "01027058000191"}});   // cancelled sale
    venda(4, 2, "F", {{"C", "2000", "S", "01027058000191"}});   // another company's
    // Both defaults point to the same administrator, so the two payment types must end up in one
    // row under mode "C".
    sql(QStringLiteral("UPDATE SPED_CONFIG SET ADM_PADRAO_CARTAO_DEB = 31, ADM_PADRAO_CARTAO_CRE = 31 WHERE FK_EMPRESA = 1"));
    const auto linhas = [&] {
        return valor(QStringLiteral("SELECT LIST(COD_PART_IP || '=' || TOT_VS || '/' || FK_EMPRESA, ';') FROM "
                                    "(SELECT COD_PART_IP, TOT_VS, FK_EMPRESA FROM SPED_1601 WHERE FK_SPED = 7 ORDER BY CODIGO)"))
            .toString();
    };
    sp->Importa1601(QDate(2026, 11, 1), QDate(2026, 11, 30), QStringLiteral("A"));
    // Network A gets 100 + 20 = 120 and network B gets 50. Persons 30 and 32 have the same CNPJ,
    // and the total goes to 30 alone instead of being doubled. The payment of the unknown network
    // and the one without TEF are left out.
    EXPECT_EQ(linhas(), QStringLiteral("330=120.00/1;331=50.00/1"));
    sql(QStringLiteral("DELETE FROM SPED_1601"));
    sp->Importa1601(QDate(2026, 11, 1), QDate(2026, 11, 30), QStringLiteral("C"));
    // By type, 100 + 50 + 20 + 5 = 175. The 5 counts now, because the network no longer matters,
    // while the 7 of type "D" still does not.
    EXPECT_EQ(linhas(), QStringLiteral("331=175.00/1"));
}

TEST_F(Staging, UmaGeracaoPorVez)
{
    produto(1, "UN");
    nfce(1, "T", QStringLiteral("65"));
    itemNFCe(1, 1, 1);
    // The lock is taken before the import, as in a real run, and is still held while the second
    // data module tries to start.
    ASSERT_TRUE(sp->TomarTrava());
    importarTudo();
    const int antes = valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt();
    // There must be staged rows at this point, or the later check that the refused run deleted
    // nothing would pass without proving it.
    ASSERT_GT(antes, 0);

    // Another computer: its own connection and data module.
    TDados outros;
    outros.Conexao.open(banco->params());
    outros.idEmpresa = 1;
    TDadosSped segundo(outros);
    segundo.DefinirEmpresa(1);
    // A lock that is taken is reported by returning false. The clearing enforces the same rule
    // itself by throwing, so a caller that ignores the result still cannot delete the rows of the
    // run in progress.
    EXPECT_FALSE(segundo.TomarTrava());
    try {
        segundo.ApagaRegistro();
        // This line is reached only if no exception came. Without it the test would pass when the
        // clearing wrongly went through.
        ADD_FAILURE() << "the second run cleared";
    } catch (const TSpedOcupado &e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  QStringLiteral("Outro computador está gerando um SPED neste momento. Tente novamente quando ele terminar."));
    }
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), antes);

    // Once the first run lets go, the second can take the lock and clear. It works for the same
    // company, so the rows staged by the first run are gone afterwards.
    sp->LiberarTrava();
    EXPECT_TRUE(segundo.TomarTrava());
    segundo.ApagaRegistro();
    segundo.LiberarTrava();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 0);
}

// The lock after the clearing: taken again by transactions newer than the clearing, so that the
// engine may reclaim the deleted rows during the run, and held all the while.
TEST_F(Staging, TravaRenovadaAposLimpezaContinuaExclusiva)
{
    TDados outros;
    outros.Conexao.open(banco->params());
    outros.idEmpresa = 1;
    TDadosSped segundo(outros);
    segundo.DefinirEmpresa(1);

    c().commit();
    ASSERT_TRUE(sp->TomarTrava());
    // Transaction numbers grow in one sequence for the database, so this value marks the moment
    // between taking the lock and clearing. Transactions of the first lock have lower numbers, and
    // those of a renewed lock must have higher ones.
    const qint64 antes = valor(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).toLongLong();
    c().commit();
    sp->ApagaRegistro();
    // Both sides are checked: the run still believes it holds the lock, and another connection
    // really is refused.
    EXPECT_TRUE(sp->TemTrava());
    EXPECT_FALSE(segundo.TomarTrava());
    // The transactions of this connection still running (the lock's two) began after the clearing.
    const qint64 maisAntiga = valor(QStringLiteral("SELECT MIN(MON$TRANSACTION_ID) FROM MON$TRANSACTIONS "
                                                   "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION"))
                                  .toLongLong();
    c().commit();
    // Being above antes + 1 means that the oldest open transaction began after at least one other
    // had followed the mark, which leaves room for the clearing itself. If no lock transaction
    // were open, the minimum would be null, read as 0, and the check would fail as well.
    EXPECT_GT(maisAntiga, antes + 1);
    sp->LiberarTrava();
    EXPECT_TRUE(segundo.TomarTrava());
    segundo.LiberarTrava();
}

// The first purchase is valid and the second cannot be stored. Neither may remain, so the import
// has to undo everything it wrote and not just the row that failed; a half-filled month would look
// like a complete one.
TEST_F(Staging, ImportacaoQueFalhaNaoDeixaLinhas)
{
    pessoa(10, QStringLiteral("FORNECEDOR"), QStringLiteral("12345678000195"));
    produto(1, "UN");
    compra(1, QStringLiteral("1"), "F");
    itemCompra(1, 1, 1);
    compra(2, QStringLiteral("2"), "F");
    itemCompra(2, 1, 1, {{QStringLiteral("CST_ICM"), QStringLiteral("01234")}}); // too long for the staged CST
    const QDate i(2026, 11, 1), f(2026, 11, 30);
    sp->ImportaUNidade(i, f, 1);
    // The kind of exception is left open; what matters here is that the error reaches the caller
    // instead of being swallowed.
    EXPECT_ANY_THROW(sp->ImportaEntradaCompra(i, f, 1));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C170")).toInt(), 0);
}

} // namespace

namespace {

// The set-based copies normalise in SQL: the same answers as the rule itself.
TEST_F(Staging, CstEmSqlIgualAoDaRegra)
{
    // The codes are those of the table test plus a few more, such as "1234" and "41". Expected
    // values are not repeated: the C++ function gives them, so a change of the rule made on one
    // side alone shows up here.
    const char *casos[] = {" 060 ", "101", "", "0", "160", "200", "500", "300", "900", "190", "199", "5", "00102", "102", "1234", "41", "001"};
    for (bool sn : {false, true})
        for (const char *cst : casos) {
            // The function takes the text of an SQL expression and returns another one built
            // around it. The parameter needs the CAST because a bare parameter in a select list
            // has no type the engine could derive.
            const QString sql = QStringLiteral("SELECT %1 FROM RDB$DATABASE").arg(TDadosSped::ExpressaoCstIcms(QStringLiteral("CAST(:C AS VARCHAR(10))"), sn));
            EXPECT_EQ(valor(sql, {{QStringLiteral("C"), QString::fromLatin1(cst)}}).toString(),
                      TDadosSped::NormalizarCstIcms(QString::fromLatin1(cst), sn))
                << cst << " sn=" << sn;
        }
}

} // namespace

namespace {

// C190: the items of each regular document of model 55 or 65 summed by CST, CFOP and rate.
TEST_F(Staging, C190PorCstCfopEAliquota)
{
    // Staged documents and items are written directly, without an import, so that models, statuses
    // and negative amounts can be combined freely.
    auto doc = [&](int cod, const char *mod, const char *sit) {
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, COD_MOD, COD_SIT, FK_SPED) VALUES (:C, :M, :S, 7)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("M"), QString::fromLatin1(mod)}, {QStringLiteral("S"), QString::fromLatin1(sit)}});
    };
    int item = 0;
    // The ICMS of each item is 1, so the summed VL_ICMS also tells how many items went into a
    // group.
    auto it = [&](int doc, const char *aliq, const char *opr) {
        sql(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100, CST_ICMS, CFOP, ALIQ_ICM, VL_OPR, VL_BC_ICMS, VL_ICMS) "
                           "VALUES (:C, :D, '00', '5102', :A, :O, :O, 1)"),
            {{QStringLiteral("C"), ++item}, {QStringLiteral("D"), doc}, {QStringLiteral("A"), QVariant::fromValue(D(aliq))},
             {QStringLiteral("O"), QVariant::fromValue(D(opr))}});
    };
    doc(1, "55", "00");
    // Three items at 18% give 10 + 20 + 30 = 60, and the item at 12% forms a group of its own with
    // 5.
    it(1, "18", "10"), it(1, "18", "20"), it(1, "18", "30"), it(1, "12", "5");
    doc(2, "65", "00");
    // A group whose sum is negative is stored as 0.00. Document 3 shows that the floor applies to
    // the sum and not to the single item: 50 - 20 gives 30, where ignoring the negative item would
    // give 50.
    it(2, "18", "-10");
    doc(3, "55", "00");
    it(3, "18", "50"), it(3, "18", "-20");
    // None of these may produce a summary: the model is neither 55 nor 65, or the status is not
    // 00, a blank status included. They do have items, so their absence is decided by the
    // document.
    for (auto [cod, mod, sit] : std::initializer_list<std::tuple<int, const char *, const char *>>{
             {4, "55", "02"}, {5, "01", "00"}, {6, "1B", "00"}, {7, "55", "04"}, {8, "65", "05"}, {9, "55", ""}}) {
        doc(cod, mod, sit);
        it(cod, "18", "10");
    }
    const QString diag = teste::PastaTemporaria() + QStringLiteral("/sped_c190/Sped/sped_diag.log");
    // The file is opened for appending by later runs, so a leftover from an earlier execution
    // would spoil the count of lines below.
    QFile::remove(diag);
    sp->ArquivoDiagnostico = diag;
    // Null dates are enough here, because the staged rows of the run are summed without regard to
    // the period.
    sp->REGC190(QDate(), QDate(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(R, ';') FROM (SELECT FK_C100 || '/' || ALIQ_ICMS || '/' || VL_OPR || '/' || VL_ICMS R "
                                   "FROM SPED_C190 ORDER BY FK_C100, ALIQ_ICMS)")).toString(),
              QStringLiteral("1/12.00/5.00/1.00;1/18.00/60.00/3.00;2/18.00/0.00/1.00;3/18.00/30.00/2.00"));
    QFile f(diag);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString linha = QString::fromUtf8(f.readAll());
    // The two negative items are those of documents 2 and 3. The warning counts them even though
    // document 3 ends with a positive sum.
    EXPECT_TRUE(linha.contains(QStringLiteral("  [REGC190] AVISO: 2 itens com VL_OPR negativo em 2 notas.")));
    EXPECT_EQ(linha.count(QLatin1Char('\n')), 1);
    f.close();

    // Without a negative item the file is not touched; an unwritable one is skipped.
    sql(QStringLiteral("DELETE FROM SPED_C190"));
    sql(QStringLiteral("UPDATE SPED_C170 SET VL_OPR = 1 WHERE VL_OPR < 0"));
    sp->REGC190(QDate(), QDate(), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).count(QLatin1Char('\n')), 1);
    sql(QStringLiteral("DELETE FROM SPED_C190"));
    // One item is made negative again so that there is a warning to write; otherwise the
    // unwritable path would not be tried. A diagnosis that cannot be written must not stop the
    // generation.
    sql(QStringLiteral("UPDATE SPED_C170 SET VL_OPR = -1 WHERE CODIGO = 1"));
    sp->ArquivoDiagnostico = QStringLiteral("/proc/nao/pode/sped_diag.log");
    EXPECT_NO_THROW(sp->REGC190(QDate(), QDate(), 1));
}

} // namespace

namespace {

// Block H: the company's fiscal stock before the inventory date.
TEST_F(Staging, InventarioAntesDaData)
{
    // Stock is what was bought less what was sold before the inventory date. Company 2 exists so
    // that its purchase can be shown not to count.
    empresa(2, QStringLiteral("99888777000100"), 3);
    pessoa(10, QStringLiteral("FORNECEDOR"), QStringLiteral("12345678000195"));
    produto(1, "UN");
    produto(2, "UN");
    produto(3, "KG");
    // There is no WHERE, so the three products share the cost of 2.50 and the rate of 18%. Both a
    // CST and a CSOSN are filled in, which lets the company's regime decide between them.
    sql(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = 2.50, ALIQ_ICM = 18, CSTICMS = '000', CSOSN = '102'"));
    compra(1, QStringLiteral("1"), "F");
    itemCompra(1, 1, 1, {{QStringLiteral("QTD"), QVariant::fromValue(D("10"))}});
    itemCompra(1, 2, 2, {{QStringLiteral("QTD"), QVariant::fromValue(D("1"))}});
    itemCompra(1, 3, 3, {{QStringLiteral("QTD"), QVariant::fromValue(D("2"))}});
    // The 100 units of this purchase, marked as not fiscal, and the 100 of the other company must
    // not reach product 1, which has to stay at 10.
    compra(2, QStringLiteral("2"), "F", {{QStringLiteral("EHFISCAL"), QStringLiteral("N")}});
    itemCompra(2, 1, 1, {{QStringLiteral("QTD"), QVariant::fromValue(D("100"))}});
    compra(3, QStringLiteral("3"), "F", {{QStringLiteral("EMPRESA"), 2}});
    itemCompra(3, 1, 1, {{QStringLiteral("QTD"), QVariant::fromValue(D("100"))}});
    nfce(1, "T", QStringLiteral("65")); // 20/11: 4 of product 1, 3 of product 2
    // Written without the helper because that one fixes the quantity at 1, and here quantities 4
    // and 3 are needed.
    inserir("NFCE_DETALHE", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), QVariant::fromValue(D("4"))}});
    inserir("NFCE_DETALHE", {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ID_PRODUTO"), 2}, {QStringLiteral("QTD"), QVariant::fromValue(D("3"))}});
    sp->ImportaUNidade(QDate(2026, 11, 1), QDate(2026, 11, 30), 1);
    // Joins the fields of each inventory row into one text. Unlike in the staged items, FK_UNIDADE
    // holds the unit's abbreviation here, as "UN" and "KG" in the results show.
    const auto h010 = [&] {
        return valor(QStringLiteral("SELECT LIST(R, ';') FROM (SELECT H.FK_PRODUTO || '/' || H.QTD || '/' || H.VL_UNIT || '/' || H.VL_ITEM || '/' "
                                    "|| H.CST_ICMS || '/' || H.VL_ICMS || '/' || H.FK_UNIDADE R FROM SPED_H010 H ORDER BY H.CODIGO)"))
            .toString();
    };
    // On the receipt's own day it does not count yet.
    sp->ImportaInventario(QDate(2026, 11, 20), 1);
    // Product 1 gives 10 x 2.50 = 25.00. The ICMS of 0.45 is 18% of the unit value, 2.50, and not
    // of the item's total, so it is the same on the three rows. The header total is 25.00 + 2.50 +
    // 5.00 = 32.50.
    EXPECT_EQ(h010(), QStringLiteral("1/10.0000/2.50/25.00/00/0.45/UN;2/1.0000/2.50/2.50/00/0.45/UN;3/2.0000/2.50/5.00/00/0.45/KG"));
    EXPECT_EQ(valor(QStringLiteral("SELECT VL_INV FROM SPED_H005")).toString(), QStringLiteral("32.50"));
    // The KG product joined the run with its unit, which no purchase of the run's units had.
    EXPECT_EQ(valor(QStringLiteral("SELECT U.UNIDADE FROM SPED_PRODUTOS P JOIN SPED_UNIDADE U ON U.CODIGO = P.FK_UNIDADE WHERE P.FK_PRODUTO = 3")).toString(),
              QStringLiteral("KG"));
    EXPECT_EQ(valor(QStringLiteral("SELECT ALIQ_ICMS FROM SPED_PRODUTOS WHERE FK_PRODUTO = 3")).toString(), QStringLiteral("18.00"));

    // The first inventory is removed, items before header, because the helper reads the table
    // without filtering and would mix both results.
    sql(QStringLiteral("DELETE FROM SPED_H010"));
    sql(QStringLiteral("DELETE FROM SPED_H005"));
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1 WHERE CODIGO = 1"));
    // One day later the receipt of the 20th lies before the date. Product 1 falls to 6, worth
    // 15.00, and product 2 would be 1 - 3 = -2, so it gets no row instead of a negative one.
    sp->ImportaInventario(QDate(2026, 11, 21), 1);
    // Sold 4 of 10; product 2 sold more than bought: left out; Simples keeps the CSOSN.
    EXPECT_EQ(h010(), QStringLiteral("1/6.0000/2.50/15.00/102/0.45/UN;3/2.0000/2.50/5.00/102/0.45/KG"));
}

} // namespace

// The road CT-e without widgets: the data module's settings, the numbering, and the document the
// builder makes from the rows, checked against the layout's schemas and signed.

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/Chave.h"
#include "dfe/CTe.h"
#include "dfe/Dacte.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/ValidadorSchema.h"
#include "tests/fakes/FakeSefaz.h"
#include "fiscal/transport/cte/CTeRodoviario.h"
#include "fiscal/transport/cte/TransmissaoCTe.h"
#include "base/dialogo/Dialogo.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using db::Decimal;

namespace {

// Follows a road CT-e from database rows to a signed document, to the answers of a fake authority
// and to the state left in the row. The fixture seeds the company, its parameters, a sender and a
// recipient; ctE adds a CT-e row with its documents, xmlDe builds the XML from it and assinado
// signs that XML with the test certificate. The data module keeps the settings it last loaded, so
// a changed parameter counts only after ConfiguraCTe runs again. Small rules that need no rows are
// tested without the fixture. Amounts are written as text and turned into Decimal here, which
// avoids binary rounding.
Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }

// The database is shared by the suite, but the connection, the TDados object and the data module
// are new for each test. SetUp puts the seeded tables back to the same starting rows, so a test
// may update them freely.
class CTeRodo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("transport_cte")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("transport_cte")));
        // validaCTe is called without a path, so the schema folder is set once here for the whole
        // suite.
        dfe::defineDiretorioSchemasCTe(QStringLiteral(VAREJO_SCHEMAS_CTE));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        // Rows that refer to others go first: details before their CT-e, and the CT-e before its
        // sender, recipient and company. CFOP is not cleared, which matters further down.
        for (const char *t : {"CTE_DETALHE", "CTE_SEGURADORA", "CTE_MASTER", "CTE_REMETENTE", "CTE_DESTINATARIO", "RESPONSAVEL_TECNICO",
                              "VENDAS_PARAMETROS", "EMPRESA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // The issuer's CNPJ comes from the test certificates, so the company that issues and the
        // certificate that signs belong together. RESPONSAVEL_TECNICO starts as N and is switched
        // on by the one test that needs it.
        teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj},
                              {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TRANSPORTES TESTE LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("TRANSTESTE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                              {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                              {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                              {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                              {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("N")}},
                             QStringLiteral("N"));
        // AMBIENTE 1 selects Homologacao, the environment the fake authority is set up to serve; 0
        // or null would select Producao.
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"),
                             {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                              {QStringLiteral("CTE_NUMERO"), QStringLiteral("150")}, {QStringLiteral("VERSAO_CTE"), 2}},
                             QStringLiteral("N"));
        // CFOP rows survive from test to test, so the code is inserted only when absent; a plain
        // insert would repeat it from the second test on.
        if (valor(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = '5353'")).toInt() == 0)
            teste::InserirMinimo(c(), QStringLiteral("CFOP"), {{QStringLiteral("CODIGO"), QStringLiteral("5353")},
                                                               {QStringLiteral("DESCRICAO"), QStringLiteral("PRESTACAO DE SERVICO DE TRANSPORTE")}},
                                 QStringLiteral("N"));
        // This sender is a contributor and, with the default TOMADOR 0, also the taker, which is
        // what yields indIEToma 1 in the built document.
        sql(QStringLiteral("INSERT INTO CTE_REMETENTE (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, FK_EMPRESA, "
                           "ATIVO, CONTRIBUINTE) VALUES (1, 'REMETENTE SA', 'RUA A', '10', 'CENTRO', 3550308, 'SAO PAULO', '01001000', 'SP', "
                           "'JURÍDICA', '11.222.333/0001-81', '110.042.490.114', 1, 1, 'S')"));
        // ISENTO in the IE column leads to an empty IE in the document, and to indIEToma 9 when
        // the recipient is the taker.
        sql(QStringLiteral("INSERT INTO CTE_DESTINATARIO (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, FK_EMPRESA, "
                           "ATIVO) VALUES (1, 'DESTINO LTDA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', '30130000', 'MG', "
                           "'JURÍDICA', '11.444.777/0001-61', 'ISENTO', 1, 1)"));
        c().commit();
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dm = std::make_unique<cte::TdmCTe>(*dados);
        // Loads the settings from the parameter rows, so it has to come after they are inserted.
        dm->ConfiguraCTe(cte::kModeloCTe);
    }
    void TearDown() override
    {
        // The data module works on a reference to *dados and is therefore released before it.
        dm.reset();
        dados.reset();
        Dados = nullptr;
    }
    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        // Each statement is committed on its own, so no change is left pending between the steps
        // of a test.
        c().commit();
    }
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        // The value is already held in v, so the commit can end the transaction the read took part
        // in.
        c().commit();
        return v;
    }
    // A road CT-e row with one NF-e document; `extra` overrides columns.
    int ctE(int codigo, QVariantHash extra = {}, int documentos = 1)
    {
        // The number is 150 plus the code, so code 1 gives number 151 and rows with different
        // codes do not clash on number. The tax columns agree with each other: 12% of a base of
        // 1000 is 120.
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), 150 + codigo},
                       {QStringLiteral("SERIE"), 1}, {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("A")},
                       {QStringLiteral("TIPO"), QStringLiteral("CTE")}, {QStringLiteral("DATA"), QDate::currentDate()},
                       {QStringLiteral("CFOP"), QStringLiteral("5353")}, {QStringLiteral("FINALIDADE"), 0}, {QStringLiteral("TOMADOR"), QStringLiteral("0")},
                       {QStringLiteral("FK_REMETENTE"), 1}, {QStringLiteral("FK_DESTINATARIO"), 1}, {QStringLiteral("CODMUNINI"), 3550308},
                       {QStringLiteral("UFINI"), QStringLiteral("SP")}, {QStringLiteral("CODMUNFIM"), 3106200}, {QStringLiteral("UFFIM"), QStringLiteral("MG")},
                       {QStringLiteral("DOCUMENTO"), QStringLiteral("N")}, {QStringLiteral("METRAGEM"), QStringLiteral("1")},
                       {QStringLiteral("QTD"), QVariant::fromValue(D("1250.5"))}, {QStringLiteral("VALOR_CARGA"), QVariant::fromValue(D("35000"))},
                       {QStringLiteral("VALOR_SERVICO"), QVariant::fromValue(D("1000"))}, {QStringLiteral("RECEBIDO"), QVariant::fromValue(D("0"))},
                       {QStringLiteral("CST_ICMS"), QStringLiteral("00")}, {QStringLiteral("BASE_ICMS"), QVariant::fromValue(D("1000"))},
                       {QStringLiteral("ALIQUOTA_ICMS"), QVariant::fromValue(D("12"))}, {QStringLiteral("VALOR_ICMS"), QVariant::fromValue(D("120"))},
                       {QStringLiteral("OUTROS_TRIBUTOS"), QVariant::fromValue(D("0"))}};
        // Inserting under an existing key replaces its value, so the caller's columns win over the
        // defaults. A null QVariant empties a column, which is how a test takes out the CFOP or
        // the parties.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        teste::InserirMinimo(c(), QStringLiteral("CTE_MASTER"), v, QStringLiteral("N"));
        for (int i = 1; i <= documentos; ++i) {
            // Only the document number varies between these keys (1001, 1002 and so on), which is
            // enough to make each key of a row distinct.
            const QString chave = dfe::montaChave({35, 26, 12, QStringLiteral("11222333000181"), 55, 1, qint64(1000 + i), 1, QStringLiteral("12345678")});
            // Detail codes are the CT-e code times 100 plus the position: code 1 uses 101 upwards
            // and code 2 uses 201 upwards, so up to 100 documents per CT-e stay clear of the next
            // one. The total of 100.125 has a third decimal so that rounding shows: the document
            // must say 100.13.
            sql(QStringLiteral("INSERT INTO CTE_DETALHE (CODIGO, FK_CTE_MASTER, NUMERO, CHAVE, DESCRICAO, TOTAL) VALUES (:C, :M, :N, :K, :D, :T)"),
                {{QStringLiteral("C"), codigo * 100 + i}, {QStringLiteral("M"), codigo}, {QStringLiteral("N"), 1000 + i}, {QStringLiteral("K"), chave},
                 {QStringLiteral("D"), QStringLiteral("MERCADORIA %1").arg(i)}, {QStringLiteral("T"), QVariant::fromValue(D("100.125"))}});
        }
        c().commit();
        return codigo;
    }
    QByteArray xmlDe(int codigo)
    {
        // Reloads the settings first, so parameters or company data changed by a direct UPDATE are
        // in force for this build.
        dm->ConfiguraCTe(cte::kModeloCTe);
        return dfe::serializaCTe(cte::MontarCTe(*dados, codigo, dm->Config()));
    }
    static QByteArray assinado(const QByteArray &xml)
    {
        const auto &k = fakes::certificadosTeste();
        dfe::Assinador a(dfe::CertificadoA1::carregaPfx(k.clientePfx, k.senhaPfx));
        return dfe::assinaCTe(a, xml);
    }

    // Static because the suite-level set-up and tear-down, which create and delete it, are static
    // too.
    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<cte::TdmCTe> dm;
};
teste::Banco *CTeRodo::banco = nullptr;

} // namespace

TEST_F(CTeRodo, SettingsOfTheDataModule)
{
    struct Caso {
        QVariant ambiente;
        dfe::Ambiente esperado;
    } casos[] = {{0, dfe::Ambiente::Producao}, {QVariant(), dfe::Ambiente::Producao}, {1, dfe::Ambiente::Homologacao}};
    for (const auto &k : casos) {
        // The loop ends with AMBIENTE 1 and version 1 in the table and in the data module; the
        // checks after it rely on that state.
        sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AMBIENTE = :A, VERSAO_CTE = 1"), {{QStringLiteral("A"), k.ambiente}});
        dm->ConfiguraCTe(cte::kModeloCTe);
        EXPECT_EQ(dm->Config().ambiente, k.esperado);
    }
    EXPECT_EQ(dm->Config().versaoConfigurada, 1);
    // Version 3.00 configured: the document still says 4.00.
    EXPECT_TRUE(dfe::serializaCTe(cte::MontarCTe(*dados, ctE(1), dm->Config())).contains("versao=\"4.00\""));

    // The flag is switched on while RESPONSAVEL_TECNICO is still empty, to separate "wanted but
    // not registered" from the filled case that follows.
    sql(QStringLiteral("UPDATE EMPRESA SET RESPONSAVEL_TECNICO = 'S'"));
    dm->ConfiguraCTe(cte::kModeloCTe);
    EXPECT_FALSE(dm->Config().respTec.has_value()) << "an empty table sets nothing";
    teste::InserirMinimo(c(), QStringLiteral("RESPONSAVEL_TECNICO"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.444.777/0001-61")},
                          {QStringLiteral("NOME"), QStringLiteral("SOFTHOUSE")}, {QStringLiteral("EMAIL"), QStringLiteral("suporte@example.com")},
                          {QStringLiteral("TELEFONE"), QStringLiteral("(11) 4000-0000")}, {QStringLiteral("IDCSRT"), QStringLiteral("abc")},
                          {QStringLiteral("CSRT"), QStringLiteral("segredo")}},
                         QStringLiteral("N"));
    c().commit();
    dm->ConfiguraCTe(cte::kModeloCTe);
    ASSERT_TRUE(dm->Config().respTec.has_value());
    // IDCSRT was stored as the text "abc"; a value that is not a number becomes 0 and does not
    // stop the settings from loading.
    EXPECT_EQ(dm->Config().respTec->idCSRT, 0);

    EXPECT_EQ(cte::TdmCTe::TextoStatus(QStringLiteral("envio")), QStringLiteral("Enviando dados do CTe..."));
    EXPECT_TRUE(cte::TdmCTe::TextoStatus(QStringLiteral("cce")).isEmpty()) << "the correction letter leaves the window alone";
    EXPECT_EQ(cte::SituacaoCTe(QStringLiteral("T")), QStringLiteral("TRANSMITIDO"));
    EXPECT_EQ(cte::SituacaoCTe(QStringLiteral("T"), true), QStringLiteral("TRANSMITIDA"));
    EXPECT_EQ(cte::SituacaoCTeOS(QStringLiteral("6")), QStringLiteral("DENEGADA"));
}

TEST_F(CTeRodo, NumberingPerCompanyAndSeries)
{
    struct Caso {
        const char *inicial;
        int esperado;
    } casos[] = {{"150", 150}, {"", 1}, {"abc", 1}};
    // With no CT-e stored yet, the configured text decides: "150" starts at 150, while an empty or
    // non-numeric text starts at 1.
    for (const auto &k : casos)
        EXPECT_EQ(cte::ProximoNumero(c(), 1, QStringLiteral("1"), QLatin1String(k.inicial)), k.esperado) << k.inicial;

    cte::InsereNumeroInutilizado(*dados, 160, QStringLiteral("1"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || CHAVE FROM CTE_MASTER WHERE NUMERO = 160")).toString(), QStringLiteral("ICHAVE NÃO GERADA"));
    // Once the series has rows, the highest number plus one wins (160 gives 161) and the
    // configured 150 no longer matters.
    EXPECT_EQ(cte::ProximoNumero(c(), 1, QStringLiteral("1"), QStringLiteral("150")), 161) << "a voided maximum still counts";
    // This row differs from a road CT-e in its model, 67, and in its numeric situation; its number
    // 170 becomes the new maximum of the series.
    teste::InserirMinimo(c(), QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), 170}, {QStringLiteral("SERIE"), 1},
                          {QStringLiteral("MODELO"), 67}, {QStringLiteral("SITUACAO"), QStringLiteral("1")}},
                         QStringLiteral("N"));
    c().commit();
    EXPECT_EQ(cte::ProximoNumero(c(), 1, QStringLiteral("1"), QString()), 171) << "CT-e OS and road CT-e share the sequence";
    EXPECT_EQ(cte::ProximoNumero(c(), 1, QStringLiteral("2"), QStringLiteral("150")), 150) << "another series starts on its own";
    EXPECT_EQ(cte::ProximoNumero(c(), 2, QStringLiteral("1"), QString()), 1) << "another company starts on its own";

    // The last argument is the code of the row that asks. Row 1 finds 170 taken by row 900, while
    // row 900 asking about its own number does not count itself.
    EXPECT_TRUE(cte::NumeroEmUso(c(), 1, QStringLiteral("1"), 170, 1));
    EXPECT_FALSE(cte::NumeroEmUso(c(), 1, QStringLiteral("1"), 170, 900)) << "its own row";
    EXPECT_FALSE(cte::NumeroEmUso(c(), 1, QStringLiteral("2"), 170, 1)) << "the same number in another series is accepted";

    db::DataSet novo(c(), QStringLiteral("CTE_MASTER"));
    // No row has a null code, so the set opens empty but with the table's columns, ready for the
    // new record that PreparaNovoCTe fills in.
    novo.definirSQL(QStringLiteral("SELECT * FROM CTE_MASTER WHERE CODIGO IS NULL"));
    novo.abrir();
    cte::PreparaNovoCTe(*dados, novo, dm->Config());
    // The new record takes the stored maximum of 170 plus one, not the 150 written in the
    // parameters.
    EXPECT_EQ(novo.inteiro(QStringLiteral("NUMERO")), 171);
    EXPECT_EQ(novo.texto(QStringLiteral("SITUACAO")), QStringLiteral("A"));
    EXPECT_EQ(novo.inteiro(QStringLiteral("MODELO")), 57);
    // Storing the record also checks that the prepared values are accepted by the real table.
    novo.gravar();
    c().commit();
}

TEST_F(CTeRodo, BuiltDocumentIsValidSignedAndCarriesTheMendedFields)
{
    // "(11) 99" holds four digits, below the six a phone needs to be carried into the document.
    sql(QStringLiteral("UPDATE CTE_REMETENTE SET FONE = '(11) 99'"));
    // Fifty documents make sure the whole list reaches the XML and that the result still passes
    // the schema.
    ctE(1, {{QStringLiteral("OBS_FISCO"), QStringLiteral("OBSERVACAO AO FISCO")}}, 50);
    const dfe::CTe d = cte::MontarCTe(*dados, 1, dm->Config());
    EXPECT_EQ(d.enderEmit.CEP, QStringLiteral("01310100"));
    EXPECT_EQ(d.enderEmit.fone, QStringLiteral("1133334444"));
    EXPECT_TRUE(d.rem->fone.isEmpty()) << "a phone of fewer than 6 digits is left out";
    EXPECT_EQ(d.dest->ender.CEP, QStringLiteral("30130000"));
    EXPECT_TRUE(d.dest->IE.isEmpty());
    // This text is exactly 15 characters long, the most the layout accepts for a component name.
    EXPECT_EQ(d.comp.front().xNome, QStringLiteral("VALOR LIQUIDO P"));
    // The main product is the description of the first of the fifty documents.
    EXPECT_EQ(d.proPred, QStringLiteral("MERCADORIA 1"));
    EXPECT_EQ(d.chavesNFe.size(), 50u);
    const QByteArray xml = dfe::serializaCTe(d);
    // Failing here shows that the validator really checks something, which gives meaning to the
    // empty result expected once the document is signed.
    EXPECT_FALSE(dfe::validaCTe(xml).isEmpty()) << "the unsigned document lacks its Signature";
    const QByteArray sig = assinado(xml);
    EXPECT_TRUE(dfe::validaCTe(sig).isEmpty()) << dfe::validaCTe(sig).join(u'\n').toStdString();
    // An empty text means that the signature over infCte holds.
    EXPECT_TRUE(dfe::verificaAssinatura(sig, "infCte").isEmpty());
    const QString chave = dfe::chaveDoCTe(d);
    EXPECT_TRUE(dfe::chaveValida(chave));
    // The signature refers to the signed element by this Id, so it has to be "CTe" followed by the
    // same key that chaveDoCTe computes.
    EXPECT_TRUE(sig.contains(("Id=\"CTe" + chave + "\"").toUtf8()));
    EXPECT_TRUE(sig.contains("<ObsFisco xCampo=\"Fisco\"><xTexto>OBSERVACAO AO FISCO</xTexto></ObsFisco>"));
    EXPECT_TRUE(sig.contains("<qrCodCTe>"));
    // Without the environment variable nothing is written. With it, the signed XML is left in that
    // folder for a look by hand; the outcome of the test does not depend on it.
    if (const QByteArray pasta = qgetenv("CTE_TESTE_SAIDA"); !pasta.isEmpty()) {
        QFile f(QString::fromLocal8Bit(pasta) + QStringLiteral("/cte.xml"));
        if (f.open(QIODevice::WriteOnly))
            f.write(sig);
    }
}

TEST_F(CTeRodo, BuilderRulesByTheRows)
{
    // Each case overrides some columns of the default row and lists the fragments the XML must and
    // must not hold. A non-empty recusa means the build has to be refused with exactly that
    // message. For CST 20, a base of 800 on a service of 1000 gives a reduction of 20.00, while
    // 999.99 gives 0.001%, which rounds to 0.00 and is refused although it is below 1000.
    struct Caso {
        const char *nome;
        QVariantHash extra;
        QStringList contem, naoContem;
        QString recusa;
    } casos[] = {
        {"paid", {{QStringLiteral("RECEBIDO"), QVariant::fromValue(D("0.01"))}}, {QStringLiteral("<vRec>0.01</vRec>")}, {}, {}},
        {"sender contributor takes", {}, {QStringLiteral("<indIEToma>1</indIEToma>"), QStringLiteral("<toma>0</toma>")}, {}, {}},
        {"recipient exempt takes", {{QStringLiteral("TOMADOR"), QStringLiteral("1")}}, {QStringLiteral("<indIEToma>9</indIEToma>"), QStringLiteral("<toma>3</toma>")},
         {}, {}},
        {"CST 20", {{QStringLiteral("CST_ICMS"), QStringLiteral("20")}, {QStringLiteral("BASE_ICMS"), QVariant::fromValue(D("800"))}},
         {QStringLiteral("<ICMS20><CST>20</CST><pRedBC>20.00</pRedBC><vBC>800.00</vBC>")}, {}, {}},
        {"CST 20 base 999.99", {{QStringLiteral("CST_ICMS"), QStringLiteral("20")}, {QStringLiteral("BASE_ICMS"), QVariant::fromValue(D("999.99"))}}, {}, {},
         QStringLiteral("CST 20 exige base reduzida: a base de cálculo deve ser menor que o valor do serviço.")},
        {"CST 20 base 1000", {{QStringLiteral("CST_ICMS"), QStringLiteral("20")}}, {}, {},
         QStringLiteral("CST 20 exige base reduzida: a base de cálculo deve ser menor que o valor do serviço.")},
        {"CST 40", {{QStringLiteral("CST_ICMS"), QStringLiteral("40")}}, {QStringLiteral("<ICMS45><CST>40</CST></ICMS45>")}, {}, {}},
        {"CST 60", {{QStringLiteral("CST_ICMS"), QStringLiteral("60")}}, {QStringLiteral("<ICMS60><CST>60</CST><vBCSTRet>0.00</vBCSTRet>")}, {}, {}},
        {"CST 90", {{QStringLiteral("CST_ICMS"), QStringLiteral("90")}}, {QStringLiteral("<ICMS90><CST>90</CST><vBC>")}, {QStringLiteral("pRedBC")}, {}},
        {"other documents", {{QStringLiteral("DOCUMENTO"), QStringLiteral("S")}},
         {QStringLiteral("<infOutros><tpDoc>00</tpDoc><descOutros>MERCADORIA 1</descOutros><nDoc>1001</nDoc><vDocFisc>100.13</vDocFisc></infOutros>"
                         "<infOutros><tpDoc>00</tpDoc><descOutros>MERCADORIA 2</descOutros>")},
         {QStringLiteral("<infNFe>")}, {}},
        {"complementary", {{QStringLiteral("FINALIDADE"), 1}, {QStringLiteral("CHAVE_REFERENCIADA"), QStringLiteral("35261211222333000181570010000001011234567890")}},
         {QStringLiteral("<infCteComp><chCTe>35261211222333000181570010000001011234567890</chCTe></infCteComp>"), QStringLiteral("<tpCTe>1</tpCTe>")},
         {QStringLiteral("infCTeNorm")}, {}},
        {"normal with a referenced key", {{QStringLiteral("CHAVE_REFERENCIADA"), QStringLiteral("35261211222333000181570010000001011234567890")}},
         {QStringLiteral("<infCTeNorm>")}, {QStringLiteral("infCteComp")}, {}},
        {"blank notes", {{QStringLiteral("OBS_FISCO"), QStringLiteral("    ")}}, {}, {QStringLiteral("ObsFisco")}, {}},
    };
    // The thirteen cases take codes 11 to 23, clear of 50 to 52 used after the loop.
    int codigo = 10;
    for (const auto &k : casos) {
        ++codigo;
        // The case with DOCUMENTO expects a second infOutros block, so it gets three documents;
        // the others need just one.
        ctE(codigo, k.extra, k.extra.contains(QStringLiteral("DOCUMENTO")) ? 3 : 1);
        try {
            const QByteArray xml = xmlDe(codigo);
            // Reached only when the build did not throw, so a case that expects a refusal fails
            // here if a document comes out.
            EXPECT_TRUE(k.recusa.isEmpty()) << k.nome;
            for (const QString &s : k.contem)
                EXPECT_TRUE(xml.contains(s.toUtf8())) << k.nome << ": " << s.toStdString() << "\n" << xml.toStdString();
            for (const QString &s : k.naoContem)
                EXPECT_FALSE(xml.contains(s.toUtf8())) << k.nome << ": " << s.toStdString();
            // Finding fragments says nothing about their position, so each built document is also
            // signed and checked against the schema.
            const QStringList f = dfe::validaCTe(assinado(xml));
            EXPECT_TRUE(f.isEmpty()) << k.nome << ": " << f.join(u'\n').toStdString();
        } catch (const cte::ErroMontagemCTe &e) {
            // An unexpected refusal is caught as well: recusa is then empty and cannot equal the
            // message.
            EXPECT_EQ(QString::fromUtf8(e.what()), k.recusa) << k.nome;
        }
    }

    // Sender not a contributor with the sender taking; the settings' exempt kind with no parties.
    sql(QStringLiteral("UPDATE CTE_REMETENTE SET CONTRIBUINTE = 'N'"));
    // The sender is still the taker by default, so switching off CONTRIBUINTE alone moves the
    // indicator from 1 to 9.
    EXPECT_TRUE(xmlDe(ctE(50)).contains("<indIEToma>9</indIEToma>"));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET TIPO_CONTRIBUINTE_CTE = 1"));
    // With neither sender nor recipient there is no party to judge by, and the parameter decides:
    // TIPO_CONTRIBUINTE_CTE 1 becomes indicator 2. It takes effect because xmlDe loads the
    // settings again.
    EXPECT_TRUE(xmlDe(ctE(51, {{QStringLiteral("FK_REMETENTE"), QVariant()}, {QStringLiteral("FK_DESTINATARIO"), QVariant()}})).contains("<indIEToma>2</indIEToma>"));

    // Kept at the end because a CRT of 5 makes the build fail, so later documents could not be
    // built without restoring it.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 5"));
    try {
        xmlDe(ctE(52));
        // Without this line, a build that wrongly succeeded would leave the test passing.
        ADD_FAILURE() << "CRT 5 built";
    } catch (const cte::ErroMontagemCTe &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("CRT da empresa inválido: informe 1, 2, 3 ou 4 no cadastro da empresa."));
    }
}

// These functions work on their arguments alone, so a plain TEST is enough and no database is
// opened.
TEST(CTeRegras, SmallRulesOfTheBuilder)
{
    EXPECT_EQ(cte::CepOitoDigitos(QStringLiteral("01310-100")), QStringLiteral("01310100"));
    // Seven digits are not padded to eight; the CEP is dropped.
    EXPECT_TRUE(cte::CepOitoDigitos(QStringLiteral("1310100")).isEmpty());
    EXPECT_EQ(cte::FoneDoLayout(QStringLiteral("(11) 3333-4444")), QStringLiteral("1133334444"));
    EXPECT_TRUE(cte::FoneDoLayout(QStringLiteral("12345")).isEmpty());
    EXPECT_EQ(cte::ReducaoBaseCST20(D("800.00"), D("1000.00")).value(), D("20.00"));
    // The reduction is (1000 - 666.665) / 1000 = 33.3335%, which rounds to 33.33.
    EXPECT_EQ(cte::ReducaoBaseCST20(D("666.665"), D("1000.00")).value(), D("33.33"));
    // Here the reduction of 0.001% rounds to zero, and a zero reduction counts as no value, the
    // same as when base and service are equal.
    EXPECT_FALSE(cte::ReducaoBaseCST20(D("999.99"), D("1000.00")).has_value());
    EXPECT_FALSE(cte::ReducaoBaseCST20(D("1000.00"), D("1000.00")).has_value());
    EXPECT_EQ(cte::UnidadeDaMetragem(QStringLiteral("4")).second, QStringLiteral("LITRAGEM"));
    // A code outside the known ones is answered with an empty unit, not with an error.
    EXPECT_TRUE(cte::UnidadeDaMetragem(QStringLiteral("9")).first.isEmpty());
}

// The signed CT-e at the fake authority: authorised with its cteProc, the same key again (204),
// the number with another key (539), a scripted refusal, a time-out after recording (one authorised
// document, which the key's query then answers), HTTP 500, garbage, and the status.
TEST_F(CTeRodo, SentToTheAuthority)
{
    fakes::FakeSefaz fake;
    fake.atende(QStringLiteral("SP"), dfe::Modelo::CTe, dfe::Ambiente::Homologacao);
    // The delay of 1500 ms is longer than the client's limit of 800 ms further down, so the
    // scripted delay ends in a time-out. The two values have to keep that relation.
    fake.defineDemoraMs(1500);
    const auto &t = fakes::certificadosTeste();
    dfe::ConfigSefaz cfg;
    cfg.uf = QStringLiteral("SP");
    cfg.modelo = dfe::Modelo::CTe;
    cfg.ambiente = dfe::Ambiente::Homologacao;
    cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    cfg.caBundle = t.caPem;
    cfg.tempoLimiteMs = 800;
    dfe::ClienteSefaz cliente(cfg);

    // Status 107 means that the service is in operation; 35 is the state code of SP.
    EXPECT_EQ(dfe::statusCTe(cliente, 35).cStat, 107);

    // Signed once and kept, because the very same document is sent again below to provoke the
    // duplicate answer.
    const QByteArray cte1 = assinado(xmlDe(ctE(1)));
    const dfe::RespostaSefaz r = dfe::autorizaCTe(cliente, cte1);
    EXPECT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
    EXPECT_FALSE(r.nProt.isEmpty());
    ASSERT_FALSE(r.processado.isEmpty());
    // The lambda runs on the spot so that the list can be const. It checks the authorised envelope
    // against procCTe, a different schema from the one used for the document alone.
    const QStringList proc = [&] {
        QStringList f;
        for (const auto &x : dfe::validaXml(r.processado, QStringLiteral(VAREJO_SCHEMAS_CTE "/procCTe_v4.00.xsd")))
            f << x.texto();
        return f;
    }();
    EXPECT_TRUE(proc.isEmpty()) << proc.join(u'\n').toStdString();
    EXPECT_TRUE(dfe::verificaAssinatura(r.processado, "infCte").isEmpty());
    const dfe::CTeLido lido = dfe::leCTe(r.processado);
    EXPECT_EQ(lido.chave, r.chave);
    EXPECT_EQ(lido.nProt, r.nProt);
    // Row 1 was given number 150 + 1 by the fixture.
    EXPECT_EQ(lido.nCT, 151);
    EXPECT_EQ(lido.destNome, QStringLiteral("DESTINO LTDA"));
    if (const QByteArray pasta = qgetenv("CTE_TESTE_SAIDA"); !pasta.isEmpty()) {
        QFile f(QString::fromLocal8Bit(pasta) + QStringLiteral("/cteProc.xml"));
        if (f.open(QIODevice::WriteOnly))
            f.write(r.processado);
    }

    // The DACTE of the authorised CT-e, as key + "-cte.PDF".
    dfe::DadosDacte dacte{cte::MontarCTe(*dados, 1, dm->Config()), r.chave, r.nProt, r.dhRecbto, false, {}, QStringLiteral("TRANSTESTE | (11) 3333-4444"), {}};
    // The page is made from the document rebuilt from the rows, together with the key, protocol
    // and receipt time taken from the authority's answer.
    const QString pdf = dfe::gravaDactePdf(dacte, QStringLiteral(VAREJO_RELATORIOS), QDir::tempPath() + QStringLiteral("/transport_cte_dacte"));
    EXPECT_TRUE(pdf.endsWith(r.chave + QStringLiteral("-cte.PDF")));
    // A size above 1000 bytes rules out an empty or barely started file.
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    if (const QByteArray pasta = qgetenv("CTE_TESTE_SAIDA"); !pasta.isEmpty())
        QFile::copy(pdf, QString::fromLocal8Bit(pasta) + QStringLiteral("/dacte.pdf"));

    EXPECT_EQ(dfe::autorizaCTe(cliente, cte1).cStat, 204);
    // The same number with another key (another cCT).
    sql(QStringLiteral("UPDATE CTE_MASTER SET CODIGO = 2 WHERE CODIGO = 1"));
    // The details follow the CT-e to its new code, otherwise the rebuilt document would have none.
    // NUMERO stays 151 while the key comes out different, which is the conflict that 539 reports.
    sql(QStringLiteral("UPDATE CTE_DETALHE SET FK_CTE_MASTER = 2 WHERE FK_CTE_MASTER = 1"));
    EXPECT_EQ(dfe::autorizaCTe(cliente, assinado(xmlDe(2))).cStat, 539);

    fake.proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 402, QStringLiteral("Rejeição: XML da área de dados com codificação diferente de UTF-8"));
    EXPECT_EQ(dfe::autorizaCTe(cliente, assinado(xmlDe(ctE(3)))).cStat, 402);

    // Held in a variable because the same signed bytes are sent, read for their key and passed to
    // the query.
    const QByteArray cte4 = assinado(xmlDe(ctE(4)));
    fake.proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    EXPECT_THROW(dfe::autorizaCTe(cliente, cte4), dfe::ErroComunicacao);
    // The time-out left no answer to read, so the key is taken from the document that was sent.
    const QString chave4 = dfe::leCTe(cte4).chave;
    EXPECT_TRUE(fake.cteAutorizado(chave4));
    // The signed document goes along with the query, and the answer comes back with an authorised
    // document, as if the first reply had arrived.
    const dfe::RespostaSefaz q = dfe::consultaCTe(cliente, chave4, cte4);
    EXPECT_EQ(q.cStat, 100);
    EXPECT_FALSE(q.processado.isEmpty());
    // The two are rows 1 and 4; the answers 204, 539 and 402 added no authorised document.
    EXPECT_EQ(fake.ctesAutorizados(), 2) << "the lost answer left one authorised document";

    for (auto f : {fakes::FakeSefaz::Falha::Http500, fakes::FakeSefaz::Falha::CorpoInvalido}) {
        fake.proximaFalha(f);
        // Adding the fault's value to 10 gives each pass its own row and number. Both faults have
        // to surface as a communication error, not as a status answered by the authority.
        EXPECT_THROW(dfe::autorizaCTe(cliente, assinado(xmlDe(ctE(10 + int(f))))), dfe::ErroComunicacao);
    }
    // The fake has not recorded this key, and 217 is the answer for a CT-e it does not hold.
    EXPECT_EQ(dfe::consultaCTe(cliente, QStringLiteral("35261211222333000181570010000009991123456780")).cStat, 217);
}

TEST(CTeRegras, ValueOfTheIcms)
{
    struct {
        // The value is base times rate over 100, to the cent: 333.33 at 7% is 23.3331, so 23.33.
        // CST 20 receives the base already reduced, so 800 at 12% gives 96.00 with no second
        // reduction. CST 40 and 99 give zero even with a base and a rate.
        const char *cst, *base, *aliq, *valor;
    } casos[] = {{"00", "1000", "12", "120.00"}, {"20", "800", "12", "96.00"}, {"90", "333.33", "7", "23.33"},
                 {"40", "1000", "12", "0"},    {"00", "0", "12", "0"},      {"99", "1000", "12", "0"}};
    for (const auto &k : casos)
        EXPECT_EQ(cte::CalcularICMS(QLatin1String(k.cst), D(k.base), D(k.aliq)), D(k.valor)) << k.cst << " " << k.base;
}

// F3: authorised (T, protocol, cteProc in the row and in the CT-e folder); refused (A with the
// new key, then the next transmit queries that key first); the stored key already authorised (D).
TEST_F(CTeRodo, TransmitSetsTheRowState)
{
    // The list of requests is shared across tests, and this one reads its last entry, so it starts
    // empty.
    TDialogo::LimparPedidos();
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    // The destructor removes the answering callback however the test ends, even by an exception;
    // the fixture's TearDown does not do it.
    struct Volta { ~Volta() { TDialogo::RemoverRespondedor(); } } volta;
    const QString pasta = teste::PastaPrograma(QStringLiteral("transport_cte_envio"));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET PATH_ENVIADAS_CTE = :P"), {{QStringLiteral("P"), pasta + QStringLiteral("/Enviadas")}});
    fakes::FakeSefaz fake;
    fake.atende(QStringLiteral("SP"), dfe::Modelo::CTe, dfe::Ambiente::Homologacao);
    const auto &t = fakes::certificadosTeste();
    dfe::ConfigSefaz cfg;
    cfg.uf = QStringLiteral("SP");
    cfg.modelo = dfe::Modelo::CTe;
    cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    cfg.caBundle = t.caPem;
    // Kept below the 4000 ms delay that is set later for the lost answer.
    cfg.tempoLimiteMs = 3000;
    dfe::ClienteSefaz cliente(cfg);
    dfe::Assinador assinador(cfg.certificado);
    auto linha = [this](int codigo) {
        // The three columns come back as one text cut at the bars: situation, key, protocol.
        // COALESCE is needed because one null would make the whole concatenation null, and TRIM
        // takes off padding so that the length check counts the key alone.
        return valor(QStringLiteral("SELECT SITUACAO || '|' || COALESCE(TRIM(CHAVE), '') || '|' || COALESCE(PROTOCOLO, '') FROM CTE_MASTER WHERE CODIGO = :C"),
                     {{QStringLiteral("C"), codigo}})
            .toString()
            .split(u'|');
    };

    ctE(1, {{QStringLiteral("CFOP"), QVariant()}});
    // The null override leaves the row without a CFOP, so transmission ends as Falta and the user
    // is told which field to fill in.
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 1, cliente, assinador), cte::TResultadoTransmissao::Falta);
    EXPECT_EQ(TDialogo::Pedidos().back().Texto, QStringLiteral("Digite a CFOP!"));

    ctE(2);
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 2, cliente, assinador), cte::TResultadoTransmissao::Autorizado);
    const QStringList l2 = linha(2);
    EXPECT_EQ(l2.value(0), QStringLiteral("T"));
    EXPECT_EQ(l2.value(1).size(), 44);
    EXPECT_FALSE(l2.value(2).isEmpty());
    // The row keeps the authorised envelope with its protocol, not just the signed document that
    // was sent.
    EXPECT_TRUE(valor(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = 2")).toString().startsWith(QStringLiteral("<cteProc")));
    // The expected path is worked out by ArquivoXmlAutorizado from the settings, the CNPJ, the day
    // and the key read back from the row, so file and row must agree on the key.
    EXPECT_TRUE(QFile::exists(cte::ArquivoXmlAutorizado(dm->Config(), QStringLiteral("11222333000181"), QDate::currentDate(), l2.value(1))));

    ctE(3);
    // The scripted refusal is used up by one answer, which lets the second transmission of the
    // same row go through.
    fake.proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 402, QStringLiteral("Rejeição: teste"));
    TDialogo::LimparPedidos();
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 3, cliente, assinador), cte::TResultadoTransmissao::Recusado);
    // Title and text are joined, so one comparison covers both.
    EXPECT_EQ(TDialogo::Pedidos().back().Titulo + TDialogo::Pedidos().back().Texto, QStringLiteral("AtençãoStatus:\n402-Rejeição: teste"));
    const QStringList l3 = linha(3);
    EXPECT_EQ(l3.value(0), QStringLiteral("A"));
    EXPECT_EQ(l3.value(1).size(), 44) << "the row keeps its new key";
    // Counted just before the second transmission, so the difference measures the queries of that
    // call alone.
    const int consultas = fake.consultas();
    // The refused key was not authorised, so the query does not stop the row from being
    // transmitted and ending as authorised.
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 3, cliente, assinador), cte::TResultadoTransmissao::Autorizado);
    EXPECT_EQ(fake.consultas(), consultas + 1) << "the stored key is queried first";

    // The answer lost after the authority recorded it: the stored key is authorised, the row goes D.
    ctE(4);
    // Longer than the client's 3000 ms limit: the fake records the document, but its answer comes
    // too late.
    fake.defineDemoraMs(4000);
    fake.proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    // A time-out is reported as Recusado and the row stays A, although the authority already holds
    // the document. The key kept in the row is what lets the next attempt find that out.
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 4, cliente, assinador), cte::TResultadoTransmissao::Recusado);
    EXPECT_EQ(linha(4).value(0), QStringLiteral("A"));
    TDialogo::LimparPedidos();
    // Querying the stored key now finds it authorised, so the attempt ends as Duplicidade and the
    // row moves from A to D.
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 4, cliente, assinador), cte::TResultadoTransmissao::Duplicidade);
    EXPECT_EQ(TDialogo::Pedidos().back().Texto, QStringLiteral("Conhecimento de frete já transmitido!"));
    EXPECT_EQ(linha(4).value(0), QStringLiteral("D"));
}

// The NFS-e service object: national keys, the DPS identifier, event fields and readers, and,
// against the fake national environment, recovery by DPS, synchronisation with the cancellation
// events, the national cancellation, deleting rows and the configuration's diagnosis.
#include "services/nfse/DmNFSe.h"

#include "fakes/CertificadosTeste.h"
#include "fakes/FakeNfse.h"
#include "nfse/Compactacao.h"
#include "nfse/Leitor.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QDir>
#include <gtest/gtest.h>

using fakes::FakeNfse;

// GoogleTest looks PrintTo up by argument-dependent lookup, so it has to sit in the global
// namespace, where QString lives. Moved into the anonymous namespace below, it would no longer be
// found and a failed comparison would not print the text as a readable string.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Fifty digits. Positions 10 to 23 hold the CNPJ 11222333000181, with the municipality code
// 3550308 at the front. Tests derive bad keys from it by replacing single characters, so its
// length and layout must stay as they are.
const QString kChave = QStringLiteral("35503082211222333000181000000000012261212345678901");

// --- rules without a database -------------------------------------------------------------------

TEST(NfseChaves, ValidadeDaChave)
{
    // The same key with an alphanumeric CNPJ. Index 9 counts from zero, so the 14 characters
    // replaced are positions 10 to 23, the stretch where the test expects capital letters to be
    // accepted.
    QString letras = kChave;
    letras.replace(9, 14, QStringLiteral("12ABC34501DE35"));
    struct Caso {
        QString chave;
        bool valida;
    };
    // Indexes are zero-based: 5 and 30 are positions 6 and 31, one on each side of the CNPJ, and
    // 12 is position 13, inside it, where a small letter still fails. The last two cases miss the
    // length of 50 by one character either way.
    const Caso casos[] = {
        {kChave, true},
        {letras, true},
        {QString(kChave).replace(5, 1, u'A'), false},          // a letter before position 10
        {QString(kChave).replace(30, 1, u'B'), false},         // after position 23
        {QString(letras).replace(12, 1, u'c'), false},         // lower case
        {kChave.left(49), false},
        {kChave + u'1', false},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TDmNFSe::ChaveNacionalValida(c.chave), c.valida) << c.chave.toStdString();
}

// Extraction must work on whatever text carries the key: a note's Id, a chNFSe element, JSON or a
// consultation link. It gives an empty string when the text holds no run of 50 digits.
TEST(NfseChaves, ExtracaoDaChave)
{
    struct Caso {
        const char *nome;
        QString texto;
        QString chave;
    };
    // The Id cases have the key behind the prefix NFS, which must not come back as part of it. In
    // the "ABC" case letters touch the key directly, so the search cannot depend on a separator
    // before it. QString compares null and empty as equal, so the last two rows accept either.
    const Caso casos[] = {
        {"Id da nota", QStringLiteral("<NFSe><infNFSe Id=\"NFS%1\"><nNFSe>1</nNFSe></infNFSe></NFSe>").arg(kChave), kChave},
        {"Id com aspas simples e minusculas", QStringLiteral("<infNFSe id='NFS%1'>").arg(kChave), kChave},
        {"chNFSe", QStringLiteral("<evento><chNFSe>%1</chNFSe></evento>").arg(kChave), kChave},
        {"varredura", QStringLiteral("{\"chave\":\"%1\"}").arg(kChave), kChave},
        {"link de 50", QStringLiteral("https://www.nfse.gov.br/consulta?chave=%1&x=1").arg(kChave), kChave},
        {"50 digitos dentro de uma corrida maior", QStringLiteral("ABC%1").arg(kChave), kChave},
        {"nada", QStringLiteral("<x>123</x>"), QString()},
        {"vazio", QStringLiteral("   "), QString()},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TDmNFSe::ExtrairChaveNacional(c.texto), c.chave) << c.nome;
}

// The identifier is DPS, then seven digits of municipality, one digit for the kind of document,
// fourteen for the document, five for the series and fifteen for the number.
TEST(NfseChaves, IdentificadorDaDps)
{
    // Series 1 padded to five digits and number 17 padded to fifteen. This tail is what ties a
    // stored Id to the series and number asked for.
    const QString cauda = QStringLiteral("00001") + QStringLiteral("000000000000017");
    // The municipality and CNPJ passed in the first check differ from the ones in this Id on
    // purpose. Getting this value back shows that a stored Id with the right tail wins over one
    // built from the arguments.
    const QString guardado = QStringLiteral("DPS3550308211222333000181") + cauda;
    // Found in the stored XML; built when absent; the wrong tail is not taken.
    EXPECT_EQ(TDmNFSe::IdDaDpsConstruido(QStringLiteral("<infDPS Id=\"%1\">").arg(guardado), QStringLiteral("1"), 17,
                                         QStringLiteral("4106902"), QStringLiteral("99888777000166")),
              guardado);
    // With no stored XML the Id is built. The CPF loses its punctuation, giving 52998224725, and
    // is padded to 00052998224725; the digit before it is 1, where a CNPJ has 2.
    EXPECT_EQ(TDmNFSe::IdDaDpsConstruido(QString(), QStringLiteral("1"), 17, QStringLiteral("4106902"), QStringLiteral("529.982.247-25")),
              QStringLiteral("DPS4106902100052998224725") + cauda);
    // The stored Id ends in 17 and number 18 is asked for, so it belongs to another DPS and the Id
    // is built from the arguments instead.
    EXPECT_EQ(TDmNFSe::IdDaDpsConstruido(QStringLiteral("<infDPS Id=\"%1\">").arg(guardado), QStringLiteral("1"), 18,
                                         QStringLiteral("3550308"), QStringLiteral("11222333000181")),
              QStringLiteral("DPS3550308211222333000181") + QStringLiteral("00001") + QStringLiteral("000000000000018"));

    // The correction for an alphanumeric CNPJ acts on the digits-only form only.
    // The digits of 12ABC34501DE35 are 123450135: the form built from them alone.
    const QString xml = QStringLiteral("<DPS><infDPS Id=\"DPS3550308" "2" "00000123450135" "00001" "000000000000017\"><x/></infDPS></DPS>");
    // Nine digits padded to fourteen give 00000123450135, the form found in the XML. The CNPJ is
    // passed with punctuation, so the method has to strip it before comparing and before writing
    // it into the Id.
    const QString corrigido = TDmNFSe::CorrigirIdDaDps(xml, QStringLiteral("12.ABC.345/01DE-35"));
    EXPECT_TRUE(corrigido.contains(QStringLiteral("Id=\"DPS3550308212ABC34501DE3500001000000000000017\""))) << corrigido.toStdString();
    // A CNPJ made of digits alone has nothing to restore, so the XML must come back unchanged.
    EXPECT_EQ(TDmNFSe::CorrigirIdDaDps(xml, QStringLiteral("11222333000181")), xml);
    const QString outro = QStringLiteral("<DPS><infDPS Id=\"DPS3550308211222333000181000010000000000000017\"></infDPS></DPS>");
    // Here the Id holds 11222333000181, which is not the digits-only form of the CNPJ passed.
    // Replacing it would put one company's document into another's DPS.
    EXPECT_EQ(TDmNFSe::CorrigirIdDaDps(outro, QStringLiteral("12ABC34501DE35")), outro);
}

// Covers the static readers used on national events: unpacking the content, reading a tag,
// formatting the date, recognising a cancellation and deciding whether an event was processed.
TEST(NfseEventos, CamposLeitoresECodigos)
{
    const QByteArray xml = "<evento><infEvento><x:chNFSe>K</x:chNFSe></infEvento></evento>";
    // The next checks feed the same XML in three wrappings: gzip inside Base64, Base64 twice and
    // Base64 once. The decoder has to find out which one it got, as the caller passes no hint.
    const QByteArray gz = nfse::gzip(xml);
    EXPECT_EQ(TDmNFSe::DecodificarXmlDoEvento(QString::fromLatin1(gz.toBase64())), QString::fromUtf8(xml));
    EXPECT_EQ(TDmNFSe::DecodificarXmlDoEvento(QString::fromLatin1(xml.toBase64().toBase64())), QString::fromUtf8(xml));
    EXPECT_EQ(TDmNFSe::DecodificarXmlDoEvento(QString::fromLatin1(xml.toBase64())), QString::fromUtf8(xml));
    // Three layers of Base64 around text that is not XML. The result must be empty, so that a
    // caller does not take decoded bytes for an event.
    EXPECT_EQ(TDmNFSe::DecodificarXmlDoEvento(QString::fromLatin1(QByteArray("sem xml").toBase64().toBase64().toBase64())), QString());
    EXPECT_EQ(TDmNFSe::DecodificarXmlDoEvento(QStringLiteral("@@")), QString());

    // The tag is found in spite of its prefix and attribute, and the value is trimmed. Entities
    // are decoded once: "&amp;lt;" must end as "&lt;". Decoding &amp; before &lt; would turn it
    // into "<" and change the text.
    EXPECT_EQ(TDmNFSe::ValorDaTag(QStringLiteral("<n:xMotivo a=\"1\"> A &amp;lt; &lt;B&gt; &quot;c&quot; &apos;d&apos; </n:xMotivo>"),
                                  QStringLiteral("xMotivo")),
              QStringLiteral("A &lt; <B> \"c\" 'd'"));
    // The time is shown as written in the event, with the seconds cut: 10:05:33-03:00 gives 10:05.
    // Text in another format, such as the date in the next check, gives an empty string.
    EXPECT_EQ(TDmNFSe::DataHoraDoEvento(QStringLiteral("2026-12-19T10:05:33-03:00")), QStringLiteral("19/12/2026 10:05"));
    EXPECT_EQ(TDmNFSe::DataHoraDoEvento(QStringLiteral("19/12/2026")), QString());

    // Four event codes count as a cancellation here. The code is part of an element name, e101101
    // for instance, so the reader takes it from the tag and not from a value.
    for (const auto &[codigo, texto] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("101101"), QStringLiteral("Cancelamento de NFS-e")},
             {QStringLiteral("105102"), QStringLiteral("Cancelamento de NFS-e por Substituição")},
             {QStringLiteral("105104"), QStringLiteral("Cancelamento de NFS-e Deferido por Análise Fiscal")},
             {QStringLiteral("305101"), QStringLiteral("Cancelamento de NFS-e por Ofício")}}) {
        // The two-argument arg() fills its places in a single pass and replaces both uses of %2,
        // so the opening and closing tags of the event element agree.
        const QString ev = QStringLiteral("<evento><infEvento><dhProc>2026-12-19T10:05:33-03:00</dhProc><pedRegEvento><infPedReg>"
                                          "<chNFSe>%1</chNFSe><e%2><xMotivo>Motivo do teste</xMotivo></e%2></infPedReg>"
                                          "</pedRegEvento></infEvento></evento>")
                               .arg(kChave, codigo);
        TEventoCancelamentoNacional e;
        ASSERT_TRUE(TDmNFSe::LerEventoCancelamento(ev, kChave.toLower(), e)) << codigo.toStdString();
        EXPECT_EQ(e.Codigo, codigo);
        EXPECT_EQ(TDmNFSe::DescricaoEventoCancelamento(codigo), texto);
        EXPECT_EQ(e.Motivo, QStringLiteral("Motivo do teste"));
        // Index 49 is the last digit, changed from 1 to 7. One differing digit is enough to refuse
        // the event, which keeps the cancellation of one note from being applied to another.
        EXPECT_FALSE(TDmNFSe::LerEventoCancelamento(ev, QString(kChave).replace(49, 1, u'7'), e));   // another key
    }
    // A filled dhProc marks the event as processed. An empty one does not, and a MensagemRetorno
    // in the answer overrides even a filled one, as the next two checks show.
    EXPECT_TRUE(TDmNFSe::EventoNacionalProcessado(QStringLiteral("<evento><infEvento><dhProc>2026-12-19T10:00:00-03:00</dhProc></infEvento></evento>")));
    EXPECT_FALSE(TDmNFSe::EventoNacionalProcessado(QStringLiteral("<infEvento><dhProc></dhProc></infEvento>")));
    EXPECT_FALSE(TDmNFSe::EventoNacionalProcessado(QStringLiteral("<MensagemRetorno/><infEvento><dhProc>x</dhProc></infEvento>")));
}

TEST(NfseChaves, NotaDoRetorno)
{
    // The note comes inside a foreign root element, with a line break before the signature and an
    // empty nDFSe next to the number. The number must come from nNFSe, 77, and the wrapper must
    // not reach the stored XML.
    const QString retorno = QStringLiteral("<resposta versao=\"1.01\"><infNFSe Id=\"NFS%1\"><nNFSe>77</nNFSe><nDFSe></nDFSe>"
                                           "<cVerif>ABC</cVerif></infNFSe>\r\n <Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
                                           "<SignatureValue>x</SignatureValue></Signature></resposta>")
                                .arg(kChave);
    QString numero, cod, xml;
    ASSERT_TRUE(TDmNFSe::NotaNacionalDoRetorno(retorno, numero, cod, xml));
    EXPECT_EQ(numero, QStringLiteral("77"));
    EXPECT_EQ(cod, QStringLiteral("ABC"));
    // The extracted note gets its own NFSe root with version and namespace, holding infNFSe and
    // the signature, so it can be stored as a document by itself.
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<NFSe versao=\"1.01\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</Signature></NFSe>")));
    // An Id that does not start with NFS is refused although a number is present, and in the next
    // check an empty number is refused although the Id has the prefix. Both are needed for a valid
    // note.
    EXPECT_FALSE(TDmNFSe::NotaNacionalDoRetorno(QStringLiteral("<infNFSe Id=\"X\"><nNFSe>1</nNFSe></infNFSe>"), numero, cod, xml));
    EXPECT_FALSE(TDmNFSe::NotaNacionalDoRetorno(QStringLiteral("<infNFSe Id=\"NFS1\"><nNFSe></nNFSe></infNFSe>"), numero, cod, xml));
}

// --- against the fake, over a migrated database -------------------------------------------------

class DmNFSeFake : public ::testing::Test {
protected:
    // The order matters: the rows must exist and the service addresses must point at the fake
    // before ConfigurarEmpresa runs. A failed ASSERT here makes GoogleTest skip the test body, so
    // the tests can rely on a configured dm.
    void SetUp() override
    {
        const auto &t = fakes::certificadosTeste();
        m = std::make_unique<apoio::Modulo>(QStringLiteral("dmnfse"));
        m->d().idEmpresa = 1;
        m->sql(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
        // The CNPJ is that of the test certificate, the same one notaNoAmbiente() puts in the DPS
        // as provider. If the two differed, the identifiers built for the rows would not match the
        // fake's notes. NFSE_AMBIENTE 0 selects production.
        apoio::inserirMinimo(*m, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj},
                              {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")},
                              {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("NFSE_AMBIENTE"), 0}});
        // The certificate password is stored sealed, as the service expects to read it. AMBIENTE
        // is 2 here while NFSE_AMBIENTE is 0: the service object follows the column in EMPRESA, as
        // the test AmbienteSerieEProvedor shows.
        m->sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, PATH_NFSE, "
                              "PATH_SCHEMA_NFSE) VALUES (1, 'SP', 2, :CERT, :SENHA, :RAIZ, :SCH) MATCHING (EMPRESA)"),
               {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
                {QStringLiteral("RAIZ"), TLog::PastaPrograma() + QStringLiteral("/NFSe")},
                {QStringLiteral("SCH"), QStringLiteral(VAREJO_SCHEMAS_NFSE)}});
        // The taker's CPF is stored with punctuation while the fake's notes carry 52998224725.
        // Recovery must compare the digits, or the taker of a matching note would look like
        // someone else.
        apoio::inserirMinimo(*m, QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("MARIA DA SILVA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("MARIA")}, {QStringLiteral("CNPJ"), QStringLiteral("529.982.247-25")}});
        fake = std::make_unique<FakeNfse>();
        fake->definePastaSchemas(QStringLiteral(VAREJO_SCHEMAS_NFSE));
        // Both environments lead to the fake, so a test that switches to homologation, or back,
        // still does not reach the real service.
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, fake->url());
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Homologacao, fake->url());
        dm = std::make_unique<TDmNFSe>(m->d());
        // The test CA and the short limit are set before any request goes out. The limit bounds
        // the wait for an answer in the tests.
        dm->CasConfiaveis << t.caPem;
        dm->TempoLimiteMs = 3000;
        QString msg;
        ASSERT_TRUE(dm->ConfigurarEmpresa(msg)) << msg.toStdString();
    }
    // The base addresses are set on the class, not on dm, so they outlive the fixture. Left in
    // place, they would send a later test to a fake that has already been destroyed.
    void TearDown() override
    {
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, {});
        nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Homologacao, {});
    }
    // A row of RPS `rps` in state `s`, 150.00 to the taker of PESSOA 10.
    void linha(int codigo, int rps, const QString &s, const QString &valor = QStringLiteral("150.00"))
    {
        // SITUACAO as the tests use it: '1' pending, '2' authorised, '3' cancelled, '4' error. The
        // value goes through Decimal from text, so 150.00 is exact and a difference of one cent
        // can be tested. No key, XML or items are set; a test that needs them adds them.
        apoio::inserirMinimo(*m, QStringLiteral("NFSE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO_RPS"), rps}, {QStringLiteral("SERIE_RPS"), QStringLiteral("1")},
                              {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("FK_CLIENTE"), 10}, {QStringLiteral("SITUACAO"), s},
                              {QStringLiteral("VALOR_SERVICOS"), QVariant::fromValue(db::Decimal::fromString(valor))}});
    }
    // The note the environment made from this row's DPS (taker and value given).
    QString notaNoAmbiente(int rps, const QString &tomador = QStringLiteral("52998224725"), const QString &valor = QStringLiteral("150.00"))
    {
        // To match a row from linha(), the DPS needs the same municipality, provider, series and
        // number. The series is left at the default of TDps, which has to agree with the row's
        // series 1. Taker and value are outside the identifier, so they can differ while the DPS
        // still matches.
        nfse::TDps d;
        d.dhEmi = QDateTime::currentDateTime();
        d.verAplic = QStringLiteral("Orvalen 1.0");
        d.nDPS = QString::number(rps);
        d.dCompet = QDate::currentDate();
        d.cLocEmi = QStringLiteral("3550308");
        d.prestDocumento = fakes::certificadosTeste().cnpj;
        d.tomaDocumento = tomador;
        d.tomaNome = QStringLiteral("TOMADOR");
        d.cLocPrestacao = QStringLiteral("3550308");
        d.cTribNac = QStringLiteral("140101");
        d.xDescServ = QStringLiteral("Servico");
        d.cNBS = QStringLiteral("120012200");
        d.vServ = db::Decimal::fromString(valor);
        // The returned text is the access key of the new note; tests compare it with
        // CHAVE_NACIONAL or store it there.
        return fake->gravaNota(nfse::XmlDps(d));
    }
    // The column name is put into the SQL text because a name cannot be a bound parameter. A NULL
    // and a missing row both give an empty string, so checking CODIGO for empty is a way to see
    // that a row is gone.
    QString coluna(const QString &c, int codigo)
    {
        return m->valor(QStringLiteral("SELECT %1 FROM NFSE_MASTER WHERE CODIGO = :C").arg(c), {{QStringLiteral("C"), codigo}}).toString();
    }

    // Members are destroyed in reverse order: dm first, then the fake, then the module whose data
    // dm was built on. Keep m declared first, or dm would outlive what it uses.
    std::unique_ptr<apoio::Modulo> m;
    std::unique_ptr<FakeNfse> fake;
    std::unique_ptr<TDmNFSe> dm;
};

// Walks through the four results of recovery: no note, failure, another note and recovered.
// Callers act differently on each, so the state and the motive left in the row are checked along
// with the result.
TEST_F(DmNFSeFake, RecuperacaoPelaDps)
{
    QString numero, msg;
    // 404 only: no note yet.
    linha(1, 11, QStringLiteral("4"));
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(1, numero, msg), TRecuperacaoDPS::rdpsSemNota) << msg.toStdString();
    EXPECT_EQ(msg, QStringLiteral("O ambiente nacional não tem, até agora, NFS-e gerada pela DPS do RPS 11."));
    // 404 with another error: a failure with that error, not "no note".
    fake->dps404ComErro(QStringLiteral("E0099"), QStringLiteral("Serviço temporariamente indisponível."));
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(1, numero, msg), TRecuperacaoDPS::rdpsFalha) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("E0099 - Serviço temporariamente indisponível."))) << msg.toStdString();
    // Clears the injected error, so that the following queries get the fake's ordinary answers
    // again.
    fake->dps404ComErro({}, {});

    // Another taker, and a value 0.01 apart: "4" with the E0014 motive; an authorised row keeps its state.
    linha(2, 12, QStringLiteral("1"));
    // Same DPS, other taker: the RPS number is already used in the national environment by a note
    // that is not this row's. The row must not take over that note's key or number.
    notaNoAmbiente(12, QStringLiteral("11444777000161"));
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(2, numero, msg), TRecuperacaoDPS::rdpsOutraNota);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("E0014 (outra nota): o RPS 12 já gerou a NFS-e "))) << msg.toStdString();
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 2), QStringLiteral("4"));
    EXPECT_TRUE(coluna(QStringLiteral("MOTIVO"), 2).startsWith(QStringLiteral("E0014 (outra nota): ")));
    linha(3, 13, QStringLiteral("2"));
    // The note is for 150.01 and the row for 150.00, so they count as different notes. The row was
    // already '2' and stays so, unlike the pending row above, which went to '4'.
    notaNoAmbiente(13, QStringLiteral("52998224725"), QStringLiteral("150.01"));
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(3, numero, msg), TRecuperacaoDPS::rdpsOutraNota);
    EXPECT_TRUE(msg.contains(QStringLiteral("de R$ 150,01, e este registro é para 52998224725, de R$ 150,00"))) << msg.toStdString();
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 3), QStringLiteral("2"));

    // The same note, production: authorised with key and dates.
    linha(4, 14, QStringLiteral("4"));
    const QString chave = notaNoAmbiente(14);
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(4, numero, msg), TRecuperacaoDPS::rdpsRecuperada) << msg.toStdString();
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 4), QStringLiteral("2"));
    EXPECT_EQ(coluna(QStringLiteral("CHAVE_NACIONAL"), 4), chave);
    // LINK receives the key itself and not an address, the same value as CHAVE_NACIONAL.
    EXPECT_EQ(coluna(QStringLiteral("LINK"), 4), chave);
    EXPECT_EQ(coluna(QStringLiteral("NUMERO_NFSE"), 4), numero);
    EXPECT_FALSE(coluna(QStringLiteral("DATA_EMISSAO"), 4).isEmpty());
    EXPECT_TRUE(msg.endsWith(QStringLiteral("já tinha gerado a nota, e ela foi trazida do ambiente nacional.")));

    // Homologation: a test note leaves the row "4" with its motive.
    m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_AMBIENTE = 1 WHERE CODIGO = 1"));
    QString cfg;
    ASSERT_TRUE(dm->ConfigurarEmpresa(cfg));
    linha(5, 15, QStringLiteral("4"));
    notaNoAmbiente(15);
    // The result is still "recovered", though the row must not become authorised. Code that calls
    // this cannot take rdpsRecuperada alone as proof of a valid fiscal note.
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(5, numero, msg), TRecuperacaoDPS::rdpsRecuperada);
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 5), QStringLiteral("4"));
    EXPECT_TRUE(coluna(QStringLiteral("MOTIVO"), 5).startsWith(QStringLiteral("TESTE OK (homologação): ")));

    // No answer from the environment: a failure with the reason.
    fake.reset();
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(1, numero, msg), TRecuperacaoDPS::rdpsFalha);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("A consulta da DPS do RPS 11 não trouxe a nota:"))) << msg.toStdString();
}

// The note matches the row, so recovery would normally authorise it. The change made in between
// has to win, which means the write must depend on the state read before the query.
TEST_F(DmNFSeFake, LinhaMudadaPorOutraConexaoNaoESobrescrita)
{
    linha(6, 16, QStringLiteral("4"));
    notaNoAmbiente(16);
    // A second station moves the row while the environment is being asked.
    const teste::Banco &banco = m->banco;
    // The hook runs during the DPS query, after dm has read the row as '4' and before it writes.
    // It uses its own connection and commits, so the change is independent of the module's
    // transaction.
    fake->aoConsultarDps([&banco] {
        auto outra = banco.conectar();
        outra->execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '1' WHERE CODIGO = 6"));
        outra->commit();
    });
    QString numero, msg;
    EXPECT_EQ(dm->RecuperarNotaPelaDPS(6, numero, msg), TRecuperacaoDPS::rdpsFalha);
    EXPECT_EQ(msg, QStringLiteral("O registro mudou de situação durante a consulta. Atualize a lista e consulte de novo."));
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 6), QStringLiteral("1"));
    fake->aoConsultarDps({});
}

// Synchronising fetches the official note and then looks for cancellation events. The fake's
// switches set what the event queries answer, and each step here builds on the state left by the
// one before.
TEST_F(DmNFSeFake, SincronizacaoComEventos)
{
    // An authorised row whose note was replaced (105102): cancelled with the substitute's key.
    const QString chave = notaNoAmbiente(21);
    linha(7, 21, QStringLiteral("2"));
    // Synchronisation finds the note by its national key, so the key is stored first; linha()
    // leaves it out.
    m->sql(QStringLiteral("UPDATE NFSE_MASTER SET CHAVE_NACIONAL = :K, NUMERO_NFSE = '9' WHERE CODIGO = 7"), {{QStringLiteral("K"), chave}});
    const QString substituta = notaNoAmbiente(22);
    fake->cancela(chave, QStringLiteral("105102"), QStringLiteral("Nota substituida por erro de valor"), substituta);
    // The row belongs to a service order: the order gets the cancellation as an event.
    apoio::inserirMinimo(*m, QStringLiteral("OS_MASTER"), {{QStringLiteral("CODIGO"), 70}, {QStringLiteral("FK_CLIENTE"), 10}});
    m->sql(QStringLiteral("UPDATE NFSE_MASTER SET FK_OS = 70 WHERE CODIGO = 7"));
    QString msg;
    ASSERT_TRUE(dm->HidratarNotaOficial(7, msg, true)) << msg.toStdString();
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 7), QStringLiteral("3"));
    // Exactly one entry is expected, so neither a missing event nor a doubled one on the service
    // order would pass.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = 70 AND TIPO = 'FATURAMENTO' "
                                      "AND DESCRICAO CONTAINING 'CANCELADA no ambiente nacional'"))
                  .toInt(),
              1);
    EXPECT_TRUE(coluna(QStringLiteral("MOTIVO"), 7).contains(QStringLiteral("NFS-e substituta: chave ") + substituta));
    EXPECT_TRUE(msg.contains(QStringLiteral("Ela foi substituída pela NFS-e de chave ") + substituta));

    // 404 for every event: stays authorised.
    const QString chave2 = notaNoAmbiente(23);
    linha(8, 23, QStringLiteral("2"));
    m->sql(QStringLiteral("UPDATE NFSE_MASTER SET CHAVE_NACIONAL = :K WHERE CODIGO = 8"), {{QStringLiteral("K"), chave2}});
    // A 404 here means that the note has no such event. It is a normal answer: the call succeeds,
    // the row stays '2' and the message carries no warning.
    fake->eventos404(true);
    ASSERT_TRUE(dm->HidratarNotaOficial(8, msg, true)) << msg.toStdString();
    EXPECT_EQ(msg, QStringLiteral("Nota sincronizada com o ambiente nacional."));
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 8), QStringLiteral("2"));
    EXPECT_FALSE(coluna(QStringLiteral("XML"), 8).isEmpty());

    // Queries not offered: authorised, with the reason.
    fake->eventos404(false);
    // The call still returns true when the events cannot be checked. The doubt is told in the
    // message alone, so a caller must show msg even on success.
    fake->semConsultaEventos(true);
    ASSERT_TRUE(dm->HidratarNotaOficial(8, msg, true));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Nota sincronizada com o ambiente nacional, mas não deu para conferir"))) << msg.toStdString();

    // A cancelled row only refreshes its XML.
    m->sql(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '3', XML = NULL WHERE CODIGO = 8"));
    ASSERT_TRUE(dm->HidratarNotaOficial(8, msg, true));
    EXPECT_EQ(msg, QStringLiteral("Nota sincronizada com o ambiente nacional. Ela continua CANCELADA."));
    EXPECT_FALSE(coluna(QStringLiteral("XML"), 8).isEmpty());
}

// The rows are not needed here: CancelarNota gets the RPS, the value and the key as arguments, and
// the outcome is read from the fake's stored events.
TEST_F(DmNFSeFake, CancelamentoNacional)
{
    const QString chave = notaNoAmbiente(31);
    QString msg;
    EXPECT_TRUE(dm->CancelarNota(QString(), QString(), QString(), 31, 150, QDateTime(), chave,
                                 QStringLiteral("Serviço faturado em duplicidade"), msg))
        << msg.toStdString();
    EXPECT_FALSE(fake->evento(chave, QStringLiteral("101101")).isEmpty());
    // Registered, with an error beside the event in the answer: the processed event (its dhProc)
    // confirms the cancellation.
    const QString chave2 = notaNoAmbiente(32);
    // The fake registers the event but also reports an error. Taking that error as a refusal would
    // leave a cancelled note looking valid in the system.
    fake->eventoComErro(true);
    EXPECT_TRUE(dm->CancelarNota(QString(), QString(), QString(), 32, 150, QDateTime(), chave2,
                                 QStringLiteral("Serviço faturado em duplicidade"), msg))
        << msg.toStdString();
    EXPECT_FALSE(fake->evento(chave2, QStringLiteral("101101")).isEmpty());
    fake->eventoComErro(false);
    // Refused: already cancelled; without key.
    EXPECT_FALSE(dm->CancelarNota(QString(), QString(), QString(), 31, 150, QDateTime(), chave,
                                  QStringLiteral("Serviço faturado em duplicidade"), msg));
    EXPECT_TRUE(msg.contains(QStringLiteral("E0840")));
    // A key made of a single space counts as missing and gets its own message, instead of being
    // sent as if it were a key.
    EXPECT_FALSE(dm->EnviarCancelamentoNacional(QStringLiteral(" "), QStringLiteral("Motivo qualquer aqui"), msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Nota sem a CHAVE NACIONAL")));
}

// In production a deletion first asks what became of the row's DPS. Without that, a row whose
// answer was lost could be deleted although a valid note exists for it.
TEST_F(DmNFSeFake, ExclusaoConsultaADpsNaProducao)
{
    QString msg;
    // No note for the DPS: deleted.
    linha(41, 41, QStringLiteral("4"));
    EXPECT_TRUE(dm->ExcluirRegistroNFSe(41, msg)) << msg.toStdString();
    EXPECT_TRUE(coluna(QStringLiteral("CODIGO"), 41).isEmpty());
    // The environment made this row's note: it becomes authorised and stays.
    linha(42, 42, QStringLiteral("1"));
    notaNoAmbiente(42);
    // The refusal also repairs the row: the query finds the note and moves it from '1' to '2', so
    // false here does not mean that nothing changed.
    EXPECT_FALSE(dm->ExcluirRegistroNFSe(42, msg));
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 42), QStringLiteral("2"));
    EXPECT_TRUE(msg.contains(QStringLiteral("autorizada")));
    // Another taker's note: deleted.
    linha(43, 43, QStringLiteral("4"));
    notaNoAmbiente(43, QStringLiteral("11444777000161"));
    // The DPS number was used, but for another taker, so deleting this row loses no note of its
    // own.
    EXPECT_TRUE(dm->ExcluirRegistroNFSe(43, msg)) << msg.toStdString();
    // An authorised row is refused.
    linha(44, 44, QStringLiteral("2"));
    EXPECT_FALSE(dm->ExcluirRegistroNFSe(44, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Só registro PENDENTE ou com ERRO")));
    // The environment cannot say: refused with its message.
    linha(45, 45, QStringLiteral("4"));
    // Placed last because the fake does not come back within a test. With no answer the row must
    // stay, since a note may exist.
    fake.reset();
    EXPECT_FALSE(dm->ExcluirRegistroNFSe(45, msg));
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 45), QStringLiteral("4"));
}

TEST_F(DmNFSeFake, DiagnosticoEProvedores)
{
    QString msg;
    // With the rows from SetUp nothing is wrong. The checks after this one break one more thing at
    // a time and do not repair the earlier ones.
    EXPECT_TRUE(dm->DiagnosticarConfig(msg)) << msg.toStdString();
    fake.reset();
    EXPECT_FALSE(dm->DiagnosticarConfig(msg));
    // Problems are listed one per line, with a leading dash and a CRLF at the end. With a single
    // problem the text can be checked from both ends; later checks use contains because the report
    // may hold more lines.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("- O ambiente nacional não respondeu: "))) << msg.toStdString();
    EXPECT_TRUE(msg.endsWith(QStringLiteral(".\r\n")));
    // The wrong password is sealed like a right one, so it can be read back and fails when the
    // certificate is opened. ConfigurarEmpresa is not called again: the diagnosis has to read the
    // current row.
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET SENHACERTIFICADO = :S WHERE EMPRESA = 1"),
           {{QStringLiteral("S"), cripto::protegerSegredo(QStringLiteral("errada"))}});
    EXPECT_FALSE(dm->DiagnosticarConfig(msg));
    EXPECT_TRUE(msg.contains(QStringLiteral("- O certificado digital não abriu (arquivo ou senha): confira em Fiscal > Config. Fiscais.")));
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CAMINHO_CERTIFICADO = NULL WHERE EMPRESA = 1"));
    EXPECT_FALSE(dm->DiagnosticarConfig(msg));
    EXPECT_TRUE(msg.contains(QStringLiteral("- Certificado digital A1 não informado (Fiscal > Config. Fiscais).")));

    QStringList lista;
    TDmNFSe::ListarProvedores(lista);
    // The order is part of the check: the automatic choice comes first.
    EXPECT_EQ(lista, (QStringList{QStringLiteral("AUTOMATICO (pelo municipio)"), QStringLiteral("PadraoNacional")}));
    EXPECT_TRUE(dm->ProvedorEscolhidoValido(QStringLiteral("PadraoNacional"), msg));
    // An empty provider stands for the automatic choice and is valid, while a name outside the
    // list is refused.
    EXPECT_TRUE(dm->ProvedorEscolhidoValido(QString(), msg));
    EXPECT_FALSE(dm->ProvedorEscolhidoValido(QStringLiteral("ISSNet"), msg));
    // A name left in the table from another configuration must stop ConfigurarEmpresa with a hint
    // to reopen the form, instead of being replaced by the national standard unnoticed.
    m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_PROVEDOR = 'IPM' WHERE CODIGO = 1"));
    EXPECT_FALSE(dm->ConfigurarEmpresa(msg));
    EXPECT_TRUE(msg.contains(QStringLiteral("Reabra a Config. NFS-e")));
}

TEST_F(DmNFSeFake, DanfseEmPdf)
{
    // The template beside the program, as the build installs it.
    QDir(TLog::PastaPrograma()).mkpath(QStringLiteral("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIO_DANFSE), QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio/DanfseNFSe.xml")));
    const QString chave = notaNoAmbiente(51);
    linha(9, 51, QStringLiteral("2"));
    // The XML is the fake's own note, so the first PDF is made from stored data. The next step
    // clears the column and needs the key to fetch the note again.
    m->sql(QStringLiteral("UPDATE NFSE_MASTER SET CHAVE_NACIONAL = :K, XML = :X, LINK = 'https://www.nfse.gov.br/consulta' WHERE CODIGO = 9"),
           {{QStringLiteral("K"), chave}, {QStringLiteral("X"), QString::fromUtf8(fake->nota(chave))}});
    QString arquivo, msg;
    ASSERT_TRUE(dm->GerarPDF(9, arquivo, msg)) << msg.toStdString();
    // The file name uses the row's CODIGO, 9, and not the RPS number 51.
    EXPECT_TRUE(arquivo.endsWith(QStringLiteral("/PDF/DANFSE_9.pdf"))) << arquivo.toStdString();
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first five bytes are the PDF signature, which shows that a PDF was written and not an
    // empty or text file.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    // Without the stored XML the note comes from the environment by its key.
    m->sql(QStringLiteral("UPDATE NFSE_MASTER SET XML = NULL WHERE CODIGO = 9"));
    EXPECT_TRUE(dm->GerarPDF(9, arquivo, msg)) << msg.toStdString();
    EXPECT_FALSE(dm->GerarPDF(999, arquivo, msg));
    EXPECT_EQ(msg, QStringLiteral("NFS-e nao encontrada."));
}

TEST_F(DmNFSeFake, AmbienteSerieEProvedor)
{
    struct Caso {
        QVariant ambiente;
        bool homologacao;
    };
    // Of these values, 0 alone means production. NULL counts as homologation, so a company with no
    // choice made does not issue real notes by accident.
    for (const Caso &c : {Caso{0, false}, Caso{1, true}, Caso{2, true}, Caso{QVariant(), true}}) {
        m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_AMBIENTE = :A WHERE CODIGO = 1"), {{QStringLiteral("A"), c.ambiente}});
        EXPECT_EQ(dm->AmbienteHomologacao(), c.homologacao) << c.ambiente.toString().toStdString();
    }
    m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_SERIE_RPS = NULL, IM = NULL WHERE CODIGO = 1"));
    // With no series stored, "1" is used, the same series that linha() writes and the form shows.
    EXPECT_EQ(dm->SerieRPS(), QStringLiteral("1"));
    QString msg;
    // The national standard needs no municipal registration; every stored name but it stops.
    for (const auto &[provedor, aceito] : std::initializer_list<std::pair<QString, bool>>{
             {QString(), true}, {QStringLiteral("PadraoNacional"), true}, {QStringLiteral("Nenhum"), false},
             {QStringLiteral("IPM"), false}, {QStringLiteral("ProvedorQueNaoExiste"), false}}) {
        // For each value the stored configuration and the form's check must agree, or the form
        // could save a provider that ConfigurarEmpresa then refuses.
        m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_PROVEDOR = :P WHERE CODIGO = 1"), {{QStringLiteral("P"), provedor}});
        EXPECT_EQ(dm->ConfigurarEmpresa(msg), aceito) << provedor.toStdString() << ": " << msg.toStdString();
        EXPECT_EQ(dm->ProvedorEscolhidoValido(provedor, msg), aceito) << provedor.toStdString();
        // The empty setting and the explicit name both resolve to the same provider.
        if (aceito)
            EXPECT_EQ(dm->NomeProvedor(), QStringLiteral("PadraoNacional"));
    }
}

// The items in NFSE_DETALHE share the fate of their note: they go with a deleted row and stay when
// the deletion is refused.
TEST_F(DmNFSeFake, ExclusaoLevaOsItens)
{
    linha(61, 61, QStringLiteral("4"));
    apoio::inserirMinimo(*m, QStringLiteral("NFSE_DETALHE"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_NFSE"), 61}});
    apoio::inserirMinimo(*m, QStringLiteral("NFSE_DETALHE"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FK_NFSE"), 61}});
    QString msg;
    // This runs in production with no note in the fake for RPS 61, so the query allows the
    // deletion.
    ASSERT_TRUE(dm->ExcluirRegistroNFSe(61, msg)) << msg.toStdString();
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM NFSE_DETALHE WHERE FK_NFSE = 61")).toInt(), 0);
    // A cancelled row stays with its items.
    linha(62, 62, QStringLiteral("3"));
    apoio::inserirMinimo(*m, QStringLiteral("NFSE_DETALHE"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("FK_NFSE"), 62}});
    EXPECT_FALSE(dm->ExcluirRegistroNFSe(62, msg));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM NFSE_DETALHE WHERE FK_NFSE = 62")).toInt(), 1);
    // Homologation: deleted without asking the environment (a test note has no fiscal value).
    m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_AMBIENTE = 1 WHERE CODIGO = 1"));
    linha(63, 63, QStringLiteral("1"));
    notaNoAmbiente(63);
    // With the fake gone, a query would fail and the deletion be refused, as with row 45 in the
    // production test. Success here shows that homologation does not ask.
    fake.reset();
    EXPECT_TRUE(dm->ExcluirRegistroNFSe(63, msg)) << msg.toStdString();
}

TEST_F(DmNFSeFake, ArquivosXml)
{
    // The slash in the number 12/2026 becomes a dash. Kept as it is, it would act as a folder
    // separator in the path.
    const QString a = dm->SalvarXmlNFSe(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFSe/>"), false, QStringLiteral("12/2026"), 0);
    EXPECT_TRUE(a.endsWith(QStringLiteral("/NFSe_12-2026.xml"))) << a.toStdString();
    // With an empty number the name falls back to the RPS, which keeps files of notes without a
    // number apart.
    EXPECT_TRUE(dm->SalvarXmlNFSe(QStringLiteral("<NFSe/>"), false, QString(), 57).endsWith(QStringLiteral("/NFSe_RPS_57.xml")));
    // The true flag marks a cancellation: it adds the suffix _canc and places the file under
    // Canceladas, in a folder named after the company's CNPJ.
    const QString c = dm->SalvarXmlNFSe(QStringLiteral("<evento/>"), true, QStringLiteral("9"), 0);
    EXPECT_TRUE(c.endsWith(QStringLiteral("/NFSe_9_canc.xml")));
    EXPECT_TRUE(c.contains(QStringLiteral("/Canceladas/11222333000181/")));
    // Content made of spaces gives an empty path, which tells the caller that no file was saved.
    EXPECT_EQ(dm->SalvarXmlNFSe(QStringLiteral("  "), false, QStringLiteral("1"), 0), QString());
    // UTF-8 when the first 120 characters say so, else Latin-1.
    auto bytes = [](const QString &arquivo) {
        QFile f(arquivo);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    // The last nine bytes are the three of the opening tag, two for the accented letter in UTF-8
    // and four of the closing tag. In the Latin-1 check below the same letter takes the single
    // byte E7.
    EXPECT_EQ(bytes(dm->SalvarXmlNFSe(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>ç</x>"), false, QStringLiteral("u"), 0)).right(9),
              QByteArray("<x>\xc3\xa7</x>"));
    EXPECT_EQ(bytes(dm->SalvarXmlNFSe(QStringLiteral("<x>ç</x>"), false, QStringLiteral("a"), 0)), QByteArray("<x>\xe7</x>"));
}

} // namespace

// --- the settings form's rules -------------------------------------------------------------------

#include "services/nfse/ConfigNFSe.h"

namespace {

// The text and the warning flag under the rate depend on the tax regime, the rate and the age of
// its last revision.
TEST(NfseConfigForm, LinhaDaAliquota)
{
    // A fixed day passed as an argument, so the expected dates and day counts do not move with the
    // clock.
    const QDate hoje(2026, 12, 19);
    struct Caso {
        QString aliquota;
        QDate revisao;
        QString crt;
        QString texto;
        bool alerta;
    };
    // CRT 3 is answered first and gives no warning even without a rate. For CRT 1 the limit is 90
    // days: a revision from 20/09/2026 is exactly 90 days old and passes, while 19/09/2026 is 91
    // and warns. A rate without a revision date does not warn.
    const Caso casos[] = {
        {QString(), QDate(), QStringLiteral("3"), QStringLiteral("Só vale para empresa do Simples Nacional."), false},
        {QString(), QDate(), QStringLiteral("1"),
         QStringLiteral("Não informada: a nota sai declarando R$ 0,00 de tributos. Peça o percentual ao contador."), true},
        {QStringLiteral("6.50"), QDate(), QStringLiteral("1"), QStringLiteral("Sem data de revisão."), false},
        {QStringLiteral("6.50"), hoje.addDays(-90), QStringLiteral("1"), QStringLiteral("Revisada em 20/09/2026."), false},
        {QStringLiteral("6.50"), hoje.addDays(-91), QStringLiteral("1"),
         QStringLiteral("Revisada em 19/09/2026 (há 91 dias) - confirme com o contador."), true},
    };
    for (const Caso &c : casos) {
        const TInfoAliquota i = TConfigNFSe::InfoAliquota(c.aliquota, c.revisao, c.crt, hoje);
        EXPECT_EQ(i.Texto, c.texto);
        EXPECT_EQ(i.Alerta, c.alerta);
    }
    // An empty code selects the default 050101. Nine characters cover the six digits and the
    // separator, so the description may change without breaking this check.
    EXPECT_EQ(TConfigNFSe::ItemCIndOp(QString()).left(9), QStringLiteral("050101 - "));
    bool fora = false;
    // An unknown code is kept and flagged instead of being swapped for the default, so a value
    // already stored is not lost when the form opens.
    EXPECT_EQ(TConfigNFSe::ItemCIndOp(QStringLiteral("999999"), &fora), QStringLiteral("999999 - (codigo fora da tabela local)"));
    EXPECT_TRUE(fora);
    // The count pins the local table; adding or removing an indicator means changing it here as
    // well.
    EXPECT_EQ(TConfigNFSe::ItensCIndOp().size(), 26);
}

TEST_F(DmNFSeFake, FormularioGravaERecusa)
{
    TConfigNFSe regras(m->d());
    // Starts from values the form cannot offer, a provider no longer accepted and an indicator
    // outside the table, to see which are replaced and which kept on loading.
    m->sql(QStringLiteral("UPDATE EMPRESA SET NFSE_PROVEDOR = 'ISSNet', NFSE_CIND_OP = '999999', NFSE_SERIE_RPS = NULL WHERE CODIGO = 1"));
    TDadosConfigNFSe c = regras.Carregar();
    EXPECT_EQ(c.Provedor, QString());            // unknown now: automatic
    EXPECT_EQ(c.Serie, QStringLiteral("1"));
    EXPECT_EQ(c.CIndOp, QStringLiteral("999999"));
    QString msg;
    TCampoConfigNFSe campo;
    bool erro;
    // Series the DPS cannot carry: refused, nothing saved.
    for (const QString &s : {QStringLiteral("A"), QStringLiteral("00000"), QStringLiteral("123456")}) {
        c.Serie = s;
        EXPECT_FALSE(regras.Gravar(c, *dm, msg, campo, erro));
        EXPECT_EQ(msg, QStringLiteral("A série do RPS deve ter de 1 a 5 dígitos e não pode ser só zeros."));
        EXPECT_EQ(campo, TCampoConfigNFSe::Serie);
    }
    // The loaded data has an empty provider, so the old name still in the table shows that the
    // refused saves wrote nothing. It also shows that Carregar does not write its correction back.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT NFSE_PROVEDOR FROM EMPRESA WHERE CODIGO = 1")).toString(), QStringLiteral("ISSNet"));
    // A schema folder that does not exist.
    c.Serie = QStringLiteral("1");
    c.PastaSchemas = QStringLiteral("/nao/existe/Schemas");
    EXPECT_FALSE(regras.Gravar(c, *dm, msg, campo, erro));
    EXPECT_EQ(campo, TCampoConfigNFSe::PastaSchemas);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("A pasta dos schemas não existe:")));
    // Saved: provider empty, indicator kept, rate with today, secrets sealed.
    c.PastaSchemas.clear();
    // The comma is accepted as decimal separator: "6,5" is stored as 6.50. The check further down
    // takes four characters, so extra decimals in the column do not matter.
    c.Aliquota = QStringLiteral("6,5");
    c.Senha = QStringLiteral("segredo-do-webservice");
    ASSERT_TRUE(regras.Gravar(c, *dm, msg, campo, erro)) << msg.toStdString();
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COALESCE(NFSE_PROVEDOR, '') FROM EMPRESA WHERE CODIGO = 1")).toString(), QString());
    EXPECT_EQ(m->valor(QStringLiteral("SELECT NFSE_CIND_OP FROM EMPRESA WHERE CODIGO = 1")).toString(), QStringLiteral("999999"));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT ALIQUOTA_SIMPLES_DATA FROM EMPRESA WHERE CODIGO = 1")).toDate(), QDate::currentDate());
    EXPECT_EQ(m->valor(QStringLiteral("SELECT CAST(ALIQUOTA_SIMPLES AS VARCHAR(20)) FROM EMPRESA WHERE CODIGO = 1")).toString().left(4),
              QStringLiteral("6.50"));
    // The password must be unreadable in the table, come back in clear through Carregar and not
    // appear in the log. The three checks belong together.
    const QString senha = m->valor(QStringLiteral("SELECT NFSE_WS_SENHA FROM EMPRESA WHERE CODIGO = 1")).toString();
    EXPECT_NE(senha, QStringLiteral("segredo-do-webservice"));
    EXPECT_EQ(regras.Carregar().Senha, QStringLiteral("segredo-do-webservice"));
    EXPECT_FALSE(apoio::lerLog(QStringLiteral("NFSe")).contains(QStringLiteral("segredo-do-webservice")));
    // "0" clears the rate and its date.
    c.Aliquota = QStringLiteral("0");
    ASSERT_TRUE(regras.Gravar(c, *dm, msg, campo, erro));
    EXPECT_TRUE(m->valor(QStringLiteral("SELECT ALIQUOTA_SIMPLES_DATA FROM EMPRESA WHERE CODIGO = 1")).isNull());
    EXPECT_TRUE(m->valor(QStringLiteral("SELECT ALIQUOTA_SIMPLES FROM EMPRESA WHERE CODIGO = 1")).isNull());
    // The test's answer against the fake.
    const QString r = TConfigNFSe::Testar(*dm, QStringLiteral("Homologação"));
    EXPECT_TRUE(r.startsWith(QStringLiteral("Configuracao OK."))) << r.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("Provedor efetivo: PadraoNacional")));
    EXPECT_TRUE(r.contains(QStringLiteral("Serie RPS: 1")));
}

} // namespace

// The DPS and the cancellation request of the national NFS-e: each form the billing fills is valid
// against the 1.01 schemas once signed, the identifiers are built as the layout says, what the
// layout cannot carry is refused before signing, and the readers and the API's gzip + Base64 fields.
#include "Comum.h"

#include "dfe/Assinador.h"
#include "nfse/Compactacao.h"
#include "nfse/Evento.h"
#include "nfse/Leitor.h"

#include <gtest/gtest.h>

using namespace nfse;
using nfse_teste::certificado;
using nfse_teste::pastaSchemas;

namespace {

// Runs the whole path of a document: XmlDps builds it, then assinaEValida signs the infDPS element
// and checks the result against the schema. Either step raises ErroDocumento, so a test that
// expects a refusal before signing calls XmlDps directly instead.
QByteArray assinada(const TDps &d)
{
    dfe::Assinador a(certificado());
    return assinaEValida(XmlDps(d), a, "infDPS", QStringLiteral("DPS_v1.01.xsd"), pastaSchemas());
}

} // namespace

// Every form of taker, address, municipal code, approximate taxes and IBS/CBS group passes the schema
// signed, and its signature checks.
TEST(NfseDps, FormasValidasNoSchemaEAssinadas)
{
    // One row of the table. An empty tomador or cTribMun means that the element must be missing
    // from the XML, not present and empty.
    struct Caso {
        const char *nome;
        QString tomador;
        bool endereco;
        QString cTribMun;
        FormaTotTrib forma;
        bool ibscbs;
    };
    const Caso casos[] = {
        {"CPF com endereco, SN, IBSCBS", QStringLiteral("52998224725"), true, QStringLiteral("001"), FormaTotTrib::SimplesNacional, true},
        {"CNPJ sem endereco, valores", QStringLiteral("11.444.777/0001-61"), false, QString(), FormaTotTrib::Valores, false},
        {"CNPJ com endereco, percentuais", QStringLiteral("11444777000161"), true, QString(), FormaTotTrib::Percentuais, true},
        {"CPF sem endereco, indTotTrib 0", QStringLiteral("52998224725"), false, QStringLiteral("010"), FormaTotTrib::NaoInformado, false},
        {"sem tomador", QString(), false, QString(), FormaTotTrib::NaoInformado, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TDps d = nfse_teste::dps();
        d.tomaDocumento = c.tomador;
        // dps() comes with an address, so a row without one has to remove it.
        if (!c.endereco)
            d.tomaEndereco.reset();
        d.cTribMun = c.cTribMun;
        d.formaTotTrib = c.forma;
        // The three totals are filled in every row, whatever its form, and pTotTribSN keeps its
        // 6.50 from dps(). The form alone therefore decides what is written, and values left over
        // from another form must not make the document invalid. The zero for the state is a value
        // too.
        d.totFed = db::Decimal::fromString(QStringLiteral("4.35"));
        d.totEst = db::Decimal::fromString(QStringLiteral("0"));
        d.totMun = db::Decimal::fromString(QStringLiteral("3.00"));
        d.temIBSCBS = c.ibscbs;
        const QByteArray xml = assinada(d);
        // Both checks answer with a text that is empty when nothing is wrong. They run on the
        // returned bytes, so they cover the document as it would be sent, after signing.
        EXPECT_TRUE(falhasSchema(xml, QStringLiteral("DPS_v1.01.xsd"), pastaSchemas()).isEmpty());
        EXPECT_EQ(dfe::verificaAssinatura(xml, "infDPS"), QString());
        const QString s = QString::fromUtf8(xml);
        // Each comparison works both ways: the element must be there when the row asks for it and
        // absent when it does not.
        EXPECT_EQ(s.contains(QLatin1String("<IBSCBS>")), c.ibscbs);
        EXPECT_EQ(s.contains(QLatin1String("<cTribMun>")), !c.cTribMun.isEmpty());
        EXPECT_EQ(s.contains(QLatin1String("<end>")), c.endereco);
        EXPECT_EQ(s.contains(QLatin1String("<toma>")), !c.tomador.isEmpty());
        // The time goes with its offset.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<dhEmi>[0-9T:-]{19}[+-][0-9]{2}:[0-9]{2}</dhEmi>")).match(s).hasMatch());
        EXPECT_TRUE(s.contains(QLatin1String("<verAplic>Orvalen 1.4.2.0</verAplic>")));
    }
}

// The identifier has 45 characters: "DPS", 7 digits of the municipality, 1 for the kind of
// document, 14 for the document, 5 for the series and 15 for the number. 3 + 7 + 1 + 14 + 5 + 15 =
// 45.
TEST(NfseDps, IdentificadorDeCpfECnpj)
{
    // A CNPJ gives kind 2 and fills its 14 places; series 1 becomes 00001 and number 17 is padded
    // with zeros to 15 digits.
    EXPECT_EQ(idDps(QStringLiteral("3550308"), QStringLiteral("11222333000181"), QStringLiteral("1"), QStringLiteral("17")),
              QStringLiteral("DPS3550308" "2" "11222333000181" "00001" "000000000000017"));
    // A CPF gives kind 1. Its punctuation is dropped and the 11 digits are padded to 14, so
    // 529.982.247-25 becomes 00052998224725; the 15-digit number needs no padding.
    EXPECT_EQ(idDps(QStringLiteral("4106902"), QStringLiteral("529.982.247-25"), QStringLiteral("900"), QStringLiteral("123456789012345")),
              QStringLiteral("DPS4106902100052998224725" "00900" "123456789012345"));
    // The same rule seen from the builder: the Id written in the XML pads the CPF, while the
    // element inside prest keeps its plain 11 digits.
    TDps d = nfse_teste::dps(QStringLiteral("9"));
    d.prestDocumento = QStringLiteral("52998224725");
    const QString s = QString::fromUtf8(XmlDps(d));
    EXPECT_TRUE(s.contains(QLatin1String("Id=\"DPS355030810005299822472500001000000000000009\"")));
    EXPECT_TRUE(s.contains(QLatin1String("<prest><CPF>52998224725</CPF>")));
    EXPECT_EQ(QStringLiteral("DPS355030810005299822472500001000000000000009").size(), 45);
}

// What the 1.01 layout cannot carry stops before signing.
TEST(NfseDps, RecusadoAntesDeAssinar)
{
    // A series must be one to five digits and not all zeros. The four values break this by a
    // letter, by zeros only, by a sixth digit and by being empty.
    for (const QString &serie : {QStringLiteral("A"), QStringLiteral("00000"), QStringLiteral("123456"), QString()}) {
        SCOPED_TRACE(serie.toStdString());
        TDps d = nfse_teste::dps();
        d.serie = serie;
        EXPECT_THROW(XmlDps(d), ErroDocumento);
    }
    // The number is stricter than the series: no leading zero, so 012 is refused although series
    // 00900 passes below. 1234567890123456 has 16 digits, one more than the identifier has room
    // for.
    for (const QString &n : {QStringLiteral("0"), QStringLiteral("012"), QStringLiteral("1234567890123456"), QStringLiteral("1A")}) {
        SCOPED_TRACE(n.toStdString());
        TDps d = nfse_teste::dps(n);
        EXPECT_THROW(XmlDps(d), ErroDocumento);
    }
    // These go through signing and the schema as well, which shows that the builder's own check
    // lets nothing through here that the schema would refuse.
    for (const QString &serie : {QStringLiteral("1"), QStringLiteral("00900"), QStringLiteral("99999")}) {
        TDps d = nfse_teste::dps();
        d.serie = serie;
        EXPECT_NO_THROW(assinada(d));
    }
    TDps d = nfse_teste::dps();
    d.prestDocumento = QStringLiteral("12.ABC.345/01DE-35");
    try {
        XmlDps(d);
        // FAIL returns from the test at once, so reaching this line without an exception is
        // reported and the catch is skipped.
        FAIL() << "CNPJ alfanumérico aceito";
    } catch (const ErroDocumento &e) {
        // The whole message is compared, byte for byte in UTF-8, so a change to its wording in the
        // builder must be made here too.
        EXPECT_STREQ(e.what(), "CNPJ alfanumérico: o leiaute 1.01 da NFS-e nacional ainda não o aceita.");
    }
    d = nfse_teste::dps();
    // The taker's document is held to the same rule, here without punctuation.
    d.tomaDocumento = QStringLiteral("12ABC34501DE35");
    EXPECT_THROW(XmlDps(d), ErroDocumento);
}

// A DPS the schema refuses after signing raises with the schema's text.
TEST(NfseDps, FalhaDeSchemaLevantaComOTexto)
{
    TDps d = nfse_teste::dps();
    // Two digits instead of the nine in dps(). The element name in the message is what lets a user
    // find the field to correct.
    d.cNBS = QStringLiteral("12");
    try {
        assinada(d);
        FAIL() << "DPS fora do schema aceita";
    } catch (const ErroDocumento &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("cNBS"))) << e.what();
    }
}

// The program's name and a space take 8 characters. With the 19 of the second version the text
// would have 27, so it is cut to 20; the first makes 15 and stays whole.
TEST(NfseDps, VersaoDoAplicativoCortadaEm20)
{
    EXPECT_EQ(versaoAplicativo(QStringLiteral("1.4.2.0")), QStringLiteral("Orvalen 1.4.2.0"));
    EXPECT_EQ(versaoAplicativo(QStringLiteral("2026.12.19.12345678")).size(), 20);
}

TEST(NfseEvento, CancelamentoValidoNoSchemaComSeuId)
{
    const QString chave = QStringLiteral("35503082211222333000181000000000012261212345678901");
    // The Id expected below is built from this literal, so a wrong length stops the test here with
    // a clear cause.
    ASSERT_EQ(chave.size(), 50);
    TPedidoEvento e;
    e.verAplic = versaoAplicativo(QStringLiteral("1.4.2.0"));
    e.dhEvento = QDateTime::currentDateTime();
    e.cnpjAutor = fakes::certificadosTeste().cnpj;
    e.chNFSe = chave;
    e.xMotivo = QStringLiteral("Serviço faturado em duplicidade");
    dfe::Assinador a(certificado());
    const QByteArray xml = assinaEValida(XmlPedidoEvento(e), a, "infPedReg", QStringLiteral("pedRegEvento_v1.01.xsd"), pastaSchemas());
    EXPECT_EQ(dfe::verificaAssinatura(xml, "infPedReg"), QString());
    const QString s = QString::fromUtf8(xml);
    // The request's Id is "PRE", the 50 digits of the key, the event code 101101 and 001. The test
    // never sets cMotivo, so the 1 expected in the next check is the request's default.
    EXPECT_TRUE(s.contains(QStringLiteral("Id=\"PRE") + chave + QStringLiteral("101101001\"")));
    EXPECT_TRUE(s.contains(QLatin1String("<xDesc>Cancelamento de NFS-e</xDesc><cMotivo>1</cMotivo>")));
    // LerEvento is given the request itself here, not an event answered by the environment, and
    // still finds the code and the key.
    const TEventoNacional lido = LerEvento(xml);
    EXPECT_EQ(lido.codigo, QStringLiteral("101101"));
    EXPECT_EQ(lido.chNFSe, chave);
    // A reason shorter than the layout's 15 characters fails the schema and is not sent.
    e.xMotivo = QStringLiteral("curto");
    // The text has 5 characters. The signer is the one used above, so the reason is the only thing
    // that changed.
    EXPECT_THROW(assinaEValida(XmlPedidoEvento(e), a, "infPedReg", QStringLiteral("pedRegEvento_v1.01.xsd"), pastaSchemas()),
                 ErroDocumento);
}

// The readers go by local names: prefixes and other declarations do not stop them.
TEST(NfseLeitor, NotaEEventoComPrefixos)
{
    const QString chave = QStringLiteral("35503082211222333000181000000000012261212345678901");
    // A cut-down note, with no signature and many elements left out: LerNFSe reads fields and does
    // not validate. The prefix is declared once, on the root.
    const QByteArray nota = QStringLiteral(
        "<n:NFSe xmlns:n=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\"><n:infNFSe Id=\"NFS%1\">"
        "<n:nNFSe>12</n:nNFSe><n:dhProc>2026-12-19T10:00:00-03:00</n:dhProc><n:nDFSe>100012</n:nDFSe>"
        "<n:DPS versao=\"1.01\"><n:infDPS Id=\"DPS355030821122233300018100001000000000000017\"><n:dhEmi>2026-12-19T09:59:00-03:00</n:dhEmi>"
        "<n:dCompet>2026-12-19</n:dCompet><n:toma><n:CPF>52998224725</n:CPF></n:toma>"
        "<n:valores><n:vServPrest><n:vServ>150.00</n:vServ></n:vServPrest></n:valores></n:infDPS></n:DPS>"
        "</n:infNFSe></n:NFSe>")
                              .arg(chave)
                              .toUtf8();
    const TNotaNacional n = LerNFSe(nota);
    ASSERT_TRUE(n.lida);
    // The key is the note's Id without its "NFS" prefix.
    EXPECT_EQ(n.chave, chave);
    EXPECT_EQ(n.nNFSe, QStringLiteral("12"));
    // The verification code is taken from nDFSe.
    EXPECT_EQ(n.cVerif, QStringLiteral("100012"));
    EXPECT_EQ(n.tomador, QStringLiteral("52998224725"));
    EXPECT_EQ(n.vServ, QStringLiteral("150.00"));
    EXPECT_EQ(n.idDps, QStringLiteral("DPS355030821122233300018100001000000000000017"));
    // The DPS is cut out of the note, but its prefix was declared on the root outside it. The cut
    // text must carry that declaration, or it would not parse alone.
    EXPECT_TRUE(n.xmlDps.contains(QLatin1String("http://www.sped.fazenda.gov.br/nfse")));
    // An Id that does not hold a key, and a text that is not XML, both come back with lida false
    // and raise nothing.
    EXPECT_FALSE(LerNFSe("<NFSe><infNFSe Id=\"X1\"/></NFSe>").lida);
    EXPECT_FALSE(LerNFSe("nada").lida);

    // The outer event uses the default namespace and the request inside it a prefix bound to the
    // same one. The two times differ by a minute, so reading one in place of the other shows.
    const QByteArray ev = QStringLiteral(
        "<evento xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infEvento Id=\"EVT1\"><dhProc>2026-12-19T11:00:00-03:00</dhProc>"
        "<x:pedRegEvento xmlns:x=\"http://www.sped.fazenda.gov.br/nfse\"><x:infPedReg><x:dhEvento>2026-12-19T10:59:00-03:00</x:dhEvento>"
        "<x:chNFSe>%1</x:chNFSe><x:e105102><x:xDesc>Cancelamento de NFS-e por Substituição</x:xDesc><x:cMotivo>01</x:cMotivo>"
        "<x:xMotivo>Substituída por outra</x:xMotivo><x:chSubstituta>%2</x:chSubstituta></x:e105102></x:infPedReg>"
        "</x:pedRegEvento></infEvento></evento>")
                            .arg(chave, QString(chave).replace(49, 1, u'9'))
                            .toUtf8();
    const TEventoNacional e = LerEvento(ev);
    ASSERT_TRUE(e.lido);
    // The code comes from the name of the element e105102, without its first letter.
    EXPECT_EQ(e.codigo, QStringLiteral("105102"));
    EXPECT_EQ(e.chNFSe, chave);
    EXPECT_EQ(e.dhProc, QStringLiteral("2026-12-19T11:00:00-03:00"));
    EXPECT_EQ(e.dhEvento, QStringLiteral("2026-12-19T10:59:00-03:00"));
    EXPECT_EQ(e.xMotivo, QStringLiteral("Substituída por outra"));
    EXPECT_EQ(e.chSubstituta.right(1), QStringLiteral("9"));
}

TEST(NfseCompactacao, GZipBase64NosDoisSentidos)
{
    const QByteArray xml = QStringLiteral("<DPS>ação &amp; serviço</DPS>").toUtf8();
    const QByteArray campo = paraGZipB64(xml);
    // The first two bytes of a gzip stream are 1f 8b, which shows that the field was really
    // compressed before Base64.
    EXPECT_TRUE(QByteArray::fromBase64(campo).startsWith("\x1f\x8b"));
    ASSERT_TRUE(deGZipB64(campo));
    EXPECT_EQ(*deGZipB64(campo), xml);
    // A plain XML in Base64 is taken as it is; a broken gzip or a text that is no XML is not.
    EXPECT_EQ(*deGZipB64(xml.toBase64()), xml);
    // A gzip stream ends in 8 bytes of checksum and length. Without the last 6 the compressed data
    // is still complete, so the reader must insist on the end of the stream too.
    QByteArray cortado = gzip(xml);
    cortado.chop(6);
    EXPECT_FALSE(deGZipB64(cortado.toBase64()));
    EXPECT_FALSE(deGZipB64(QByteArray("texto").toBase64()));
    EXPECT_FALSE(deGZipB64("@@@"));
}

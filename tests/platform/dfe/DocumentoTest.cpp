/*
 * Checks how a note becomes signed XML: key, layout groups, schema, signature, QR code, decimals
 * and times. Most cases start from a sample document, change a few fields and pass it to geraNFe,
 * or to serializaNFe when no signature is wanted. geraNFe also updates the document it is given,
 * so tests that need an untouched one take a new sample. Results are compared with fixed texts and
 * with xmllint and xmlsec1, which share no code with the generator's own checks. The schema folder
 * is process-wide and has to be set before the first validation.
 */
#include "Externo.h"
#include "dfe/Chave.h"
#include "dfe/GeradorNFe.h"
#include "dfe/FusoHorario.h"
#include "dfe/Hash.h"
#include "dfe/Mensagens.h"
#include "dfe/Serializador.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"

#include <QTimeZone>
#include <ctime>
#include <limits>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <libxml/tree.h>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using namespace dfe;
using db::Decimal;

namespace {

// Used both to generate and to work out the expected QR parameters; the two would differ with
// another identifier or token.
const Csc kCscDocumento{1, QStringLiteral("123456789012345678901234567890123456")};

class DocumentoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        assinador_ = new Assinador(CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
    }
    static void TearDownTestSuite() { delete assinador_; }
    // Shared by the suite's tests, and in the parallel test by several threads at once, so signing
    // must not change the signer in a way that one call can see from another.
    static Assinador *assinador_;

    // Returns the raw text of the first element whose opening tag has no attributes. Entities stay
    // encoded, and a missing element gives an empty string just as an empty one does. In
    // "<nNF>12</nNF>" the tag takes 5 bytes and the closing tag starts at 7, so mid(5, 2) gives
    // "12".
    static QString texto(const QByteArray &xml, const char *tag)
    {
        const QByteArray a = QByteArray("<") + tag + '>';
        const qsizetype i = xml.indexOf(a);
        if (i < 0)
            return {};
        // Searches from the opening tag on, so an earlier closing tag of the same name isn't
        // taken.
        const qsizetype f = xml.indexOf(QByteArray("</") + tag + '>', i);
        return QString::fromUtf8(xml.mid(i + a.size(), f - i - a.size()));
    }
    // Uses EXPECT throughout, so schema, outside signature check and own signature check each
    // report even when an earlier one fails.
    static void esperaValidoFora(const NFeGerada &g)
    {
        const SaidaExterna lint = xmllint(g.xml, QStringLiteral("nfe_v4.00.xsd"));
        EXPECT_EQ(lint.codigo, 0) << lint.texto.toStdString();
        // The element name tells xmlsec1 which element's Id the signature's reference points to.
        const SaidaExterna sec = xmlsec1Verifica(g.xml, fakes::certificadosTeste().clientePem, QStringLiteral("infNFe"));
        EXPECT_EQ(sec.codigo, 0) << sec.texto.toStdString();
        // An empty text means the signature is good; otherwise it holds the reason.
        EXPECT_TRUE(verificaAssinatura(g.xml, "infNFe").isEmpty());
    }
};
Assinador *DocumentoTest::assinador_ = nullptr;

} // namespace

TEST_F(DocumentoTest, NFCeAssinadaPassaNoSchemaENaVerificacaoExterna)
{
    Documento d = fakes::amostraNFCe(3);
    const NFeGerada g = geraNFe(d, *assinador_, kCscDocumento);
    // The 44 digits are state 35, year and month 2612, the 14 digits of the CNPJ, model 65, series
    // 001, number 000000001, emission type 1, code 12345678 and check digit 0.
    EXPECT_EQ(g.chave, QStringLiteral("35261211222333000181650010000000011123456780"));
    esperaValidoFora(g);
    // Compared as text, because the order of the attributes and the single namespace declaration
    // are part of the expected output.
    EXPECT_TRUE(g.xml.startsWith("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" +
                                 g.chave.toLatin1() + "\">"));
    // the QR code in the XML is the online form; infNFeSupl sits between infNFe and Signature
    EXPECT_EQ(texto(g.xml, "qrCode"), g.qrCode);
    EXPECT_TRUE(g.qrCode.endsWith(QStringLiteral("?p=") + parametrosQrCodeOnline(g.chave, Ambiente::Homologacao, kCscDocumento)));
    EXPECT_LT(g.xml.indexOf("</infNFe><infNFeSupl>"), g.xml.indexOf("<Signature"));
    // worked out apart: Base64(SHA-1("CSRTTESTE123" + key))
    EXPECT_EQ(texto(g.xml, "hashCSRT"), QStringLiteral("1U0/L+6FCme1z8jGApm5OCYM7z4="));
    EXPECT_EQ(texto(g.xml, "idCSRT"), QStringLiteral("01"));
    // homologation: first item's description is the layout's fixed text; amounts exact
    EXPECT_TRUE(g.xml.contains("<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xProd>"));
    // 1.25 x 19.91 is 24.8875, written as 24.89. The quantity keeps two decimals although its
    // format allows more.
    EXPECT_TRUE(g.xml.contains("<qCom>1.25</qCom><vUnCom>19.91</vUnCom><vProd>24.89</vProd>"));
    // The ampersand of the trade name must be written as an entity, or the XML would not be well
    // formed.
    EXPECT_TRUE(g.xml.contains("<xFant>LOJA &amp; CIA</xFant>"));
    EXPECT_EQ(texto(g.xml, "DigestValue"), g.digestValue);
}

TEST_F(DocumentoTest, NFCeOfflineLevaContingenciaEQrCodeOffline)
{
    Documento d = fakes::amostraNFCe(2, 7);
    d.ide.tpEmis = 9;
    // One minute before the sample's emission at 10:20:30, which gives the 10:19:30 expected
    // below.
    d.ide.dhCont = d.ide.dhEmi.addSecs(-60);
    d.ide.xJust = QStringLiteral("SEM COMUNICACAO COM A SEFAZ");
    const NFeGerada g = geraNFe(d, *assinador_, kCscDocumento);
    esperaValidoFora(g);
    // Offset 34 is the emission type: state 2, year and month 4, CNPJ 14, model 2, series 3 and
    // number 9 digits come before it.
    EXPECT_EQ(g.chave.mid(34, 1), QStringLiteral("9"));
    EXPECT_EQ(texto(g.xml, "xJust"), QStringLiteral("SEM COMUNICACAO COM A SEFAZ"));
    EXPECT_EQ(texto(g.xml, "dhCont"), QStringLiteral("2026-12-17T10:19:30-03:00"));
    // The offline form carries the day of emission, the total and the digest, so it can't be made
    // until infNFe has been digested.
    const QString esperado = parametrosQrCodeOffline(g.chave, Ambiente::Homologacao, 17, d.total.icms.vNF,
                                                     g.digestValue, kCscDocumento);
    EXPECT_TRUE(g.qrCode.endsWith(esperado));
    EXPECT_TRUE(esperado.contains(QStringLiteral("|17|") + formataDecimal(d.total.icms.vNF, 2, 2) + u'|'));

    // the reason is 15 to 256 characters
    d.ide.xJust = QStringLiteral("CURTO DEMAIS..");
    EXPECT_THROW(geraNFe(d, *assinador_, kCscDocumento), std::invalid_argument);
    d.ide.xJust = QString(257, u'X');
    EXPECT_THROW(geraNFe(d, *assinador_, kCscDocumento), std::invalid_argument);
    d.ide.xJust = QString(15, u'X');
    EXPECT_NO_THROW(geraNFe(d, *assinador_, kCscDocumento));
}

TEST_F(DocumentoTest, FalhaDeSchemaTrazCaminhoEMensagem)
{
    Documento d = fakes::amostraNFCe(2);
    // Index 1 is the second item, and paths count from 1, so the failure is reported at det[2].
    d.det[1].prod.NCM = QStringLiteral("ABC");
    try {
        geraNFe(d, *assinador_, kCscDocumento);
        // Reached when geraNFe accepts the bad code; the test must not pass just because nothing
        // was thrown.
        FAIL();
    } catch (const ErroSchema &e) {
        ASSERT_FALSE(e.falhas().empty());
        EXPECT_EQ(e.falhas()[0].caminho, QStringLiteral("/NFe/infNFe/det[2]/prod/NCM"));
        EXPECT_TRUE(e.falhas()[0].mensagem.contains(QStringLiteral("NCM"))) << e.falhas()[0].mensagem.toStdString();
    }
    // Text that isn't well-formed XML gives one failure without a path, as there is no tree to
    // point into.
    const auto mal = validaXml("<NFe><semfim>", QStringLiteral("nfe_v4.00.xsd"));
    ASSERT_EQ(mal.size(), 1u);
    EXPECT_TRUE(mal[0].caminho.isEmpty());
}

// geraNFe checks the schema on another thread while the key signs, and writes the value over a
// stand-in: the text is byte for byte the one the plain steps give (sign, add infNFeSupl, write),
// online and offline, also with several threads building at once (the check's thread then busy).
TEST_F(DocumentoTest, GeracaoEmParaleloIgualAosPassosSimples)
{
    // The same number and flag give the same document, so two separate builds can be compared byte
    // by byte.
    auto documento = [](int numero, bool offline) {
        Documento d = fakes::amostraNFCe(20, numero);
        if (offline) {
            d.ide.tpEmis = 9;
            d.ide.dhCont = d.ide.dhEmi;
            d.ide.xJust = QStringLiteral("SEM CONEXAO COM A INTERNET");
        }
        return d;
    };
    // The plain order of steps. The key comes first, since it is part of the signed element's Id;
    // the signature follows, because the QR text is given the digest; infNFeSupl is added last. It
    // stands outside infNFe, the one element the signature refers to, so adding it doesn't break
    // the signature.
    auto passosSimples = [&](int numero, bool offline) {
        Documento d = documento(numero, offline);
        const QString chave = preparaChave(d);
        xmlDoc *x = montaNFe(d);
        xmlNode *assinatura = assinador_->assina(x, "infNFe");
        const QString qr = textoQrCode(d, chave, digestValue(x), kCscDocumento);
        // The root's own namespace is reused, so the new elements are written without a prefix or
        // a second declaration.
        xmlNs *ns = xmlDocGetRootElement(x)->ns;
        xmlNode *supl = xmlNewDocNode(x, ns, BAD_CAST "infNFeSupl", nullptr);
        // xmlNewTextChild escapes special characters and copies the text, so the temporary from
        // toUtf8() may end with the statement.
        xmlNewTextChild(supl, ns, BAD_CAST "qrCode", BAD_CAST qr.toUtf8().constData());
        xmlNewTextChild(supl, ns, BAD_CAST "urlChave",
                        BAD_CAST enderecosConsulta(siglaUF(d.ide.cUF), d.ide.tpAmb).urlChave.toUtf8().constData());
        // Puts the element between infNFe and Signature, where the layout wants it; appending it
        // to the root would leave it after the signature.
        xmlAddPrevSibling(assinatura, supl);
        const QByteArray r = escreveDocumento(x);
        // Frees the whole tree, including the element linked in above, so the text has to be
        // written out first.
        liberaDocumento(x);
        return r;
    };
    for (const bool offline : {false, true}) {
        Documento d = documento(5, offline);
        const NFeGerada g = geraNFe(d, *assinador_, kCscDocumento);
        EXPECT_EQ(g.xml, passosSimples(5, offline)) << "offline " << offline;
        esperaValidoFora(g);
    }
    std::vector<std::thread> threads;
    // Sized before the threads start: each one writes its own elements, and no growth can move the
    // vector under another thread.
    std::vector<QByteArray> gerados(4 * 6);
    // t is captured by value, since the loop changes it while the threads run. The rest is
    // captured by reference and outlives the threads because of the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                // Gives each build its own number: thread 2 at step 3 gets n 15, so note 115,
                // which is odd and therefore offline.
                const int n = t * 6 + i;
                Documento d = documento(100 + n, n % 2 == 1);
                gerados[size_t(n)] = geraNFe(d, *assinador_, kCscDocumento).xml;
            }
        });
    for (auto &t : threads)
        t.join();
    // Compared after the joins, so the results are read when no thread is writing them any more.
    for (int n = 0; n < 4 * 6; ++n) {
        EXPECT_EQ(gerados[size_t(n)], passosSimples(100 + n, n % 2 == 1)) << n;
        EXPECT_TRUE(verificaAssinatura(gerados[size_t(n)], "infNFe").isEmpty()) << n;
    }
}

// Every ICMS situation with every field it may carry set: the group is chosen right and the layout accepts it.
TEST_F(DocumentoTest, GruposDeICMSPorCstECsosn)
{
    // One row per case, with either a CST under CRT 3 or a CSOSN under CRT 1. Several codes share
    // a group, as 40, 41 and 50 do ICMS40, and 203 falls under ICMSSN202. A flag overrides the
    // code: 10 with partilha goes to ICMSPart, and 41 with repasse to ICMSST.
    const struct {
        const char *cst, *csosn;
        bool partilha, repasse;
        const char *grupo;
        int crt;
    } casos[] = {
        {"00", "", false, false, "ICMS00", 3},   {"02", "", false, false, "ICMS02", 3},
        {"10", "", false, false, "ICMS10", 3},   {"15", "", false, false, "ICMS15", 3},
        {"20", "", false, false, "ICMS20", 3},   {"30", "", false, false, "ICMS30", 3},
        {"40", "", false, false, "ICMS40", 3},   {"41", "", false, false, "ICMS40", 3},
        {"50", "", false, false, "ICMS40", 3},   {"51", "", false, false, "ICMS51", 3},
        {"53", "", false, false, "ICMS53", 3},   {"60", "", false, false, "ICMS60", 3},
        {"61", "", false, false, "ICMS61", 3},   {"70", "", false, false, "ICMS70", 3},
        {"90", "", false, false, "ICMS90", 3},   {"10", "", true, false, "ICMSPart", 3},
        {"41", "", false, true, "ICMSST", 3},    {"", "101", false, false, "ICMSSN101", 1},
        {"", "102", false, false, "ICMSSN102", 1}, {"", "400", false, false, "ICMSSN102", 1},
        {"", "201", false, false, "ICMSSN201", 1}, {"", "203", false, false, "ICMSSN202", 1},
        {"", "500", false, false, "ICMSSN500", 1}, {"", "900", false, false, "ICMSSN900", 1},
    };
    // 1.00, the one value given to the numeric fields; the schema looks at form, not at sums.
    const Decimal um(100, 2);
    for (const auto &c : casos) {
        Documento d = fakes::amostraNFCe(1);
        d.emitente.CRT = c.crt;
        ICMS &i = d.det[0].imposto.icms;
        // Drops what the sample had set, so the group depends on the row alone.
        i = ICMS{};
        i.CST = QString::fromLatin1(c.cst);
        i.CSOSN = QString::fromLatin1(c.csosn);
        i.partilha = c.partilha;
        i.repasse = c.repasse;
        i.modBC = QStringLiteral("3");
        i.modBCST = QStringLiteral("4");
        i.motDesICMS = QStringLiteral("9");
        i.motDesICMSST = QStringLiteral("9");
        i.indDeduzDeson = QStringLiteral("0");
        i.motRedAdRem = QStringLiteral("1");
        i.cBenefRBC = QStringLiteral("SP123456");
        i.UFST = QStringLiteral("RJ");
        // Sets more fields than a single group allows. The serializer has to leave out those
        // foreign to the chosen group, and one written in the wrong place shows up as a schema
        // failure.
        for (Valor *v : {&i.vBC, &i.pICMS, &i.vICMS, &i.pFCP, &i.vFCP, &i.qBCMono, &i.adRemICMS, &i.vICMSMono,
                         &i.vBCFCP, &i.pMVAST, &i.pRedBCST, &i.vBCST, &i.pICMSST, &i.vICMSST, &i.vBCFCPST, &i.pFCPST,
                         &i.vFCPST, &i.vICMSSTDeson, &i.qBCMonoReten, &i.adRemICMSReten, &i.vICMSMonoReten,
                         &i.pRedAdRem, &i.pRedBC, &i.vICMSDeson, &i.vICMSOp, &i.pDif, &i.vICMSDif, &i.pFCPDif,
                         &i.vFCPDif, &i.vFCPEfet, &i.vICMSMonoOp, &i.vICMSMonoDif, &i.qBCMonoDif, &i.adRemICMSDif,
                         &i.vBCSTRet, &i.pST, &i.vICMSSubstituto, &i.vICMSSTRet, &i.vBCFCPSTRet, &i.pFCPSTRet,
                         &i.vFCPSTRet, &i.pRedBCEfet, &i.vBCEfet, &i.pICMSEfet, &i.vICMSEfet, &i.qBCMonoRet,
                         &i.adRemICMSRet, &i.vICMSMonoRet, &i.pBCOp, &i.vBCSTDest, &i.vICMSSTDest, &i.pCredSN,
                         &i.vCredICMSSN})
            *v = um;
        // Writes the document without signing it, which is why the missing Signature is tolerated
        // further down.
        const QByteArray xml = serializaNFe(d);
        EXPECT_TRUE(xml.contains(QByteArray("<ICMS><") + c.grupo + '>')) << c.grupo;
        const auto falhas = validaXml(xml, QStringLiteral("nfe_v4.00.xsd"));
        // the only fault allowed is the missing signature of an unsigned document
        for (const auto &f : falhas)
            EXPECT_TRUE(f.mensagem.contains(QStringLiteral("Signature"))) << c.grupo << ": " << f.texto().toStdString();
    }
    Documento d = fakes::amostraNFCe(1);
    d.det[0].imposto.icms.CSOSN = QStringLiteral("999");
    EXPECT_THROW(serializaNFe(d), std::invalid_argument);
    // Cleared so that the second exception comes from the unknown CST and not from the CSOSN still
    // in place.
    d.det[0].imposto.icms.CSOSN.clear();
    d.det[0].imposto.icms.CST = QStringLiteral("99");
    EXPECT_THROW(serializaNFe(d), std::invalid_argument);
}

// Tax reform, IPI, PIS/COFINS groups, lots, fuel, card payment and change: all in the layout.
TEST_F(DocumentoTest, GruposDeItemEPagamento)
{
    Documento d = fakes::amostraNFCe(4);
    Item &a = d.det[0];
    // 1.65% of 10.00 is 0.165, entered as 0.17. Filling base and rate while leaving the quantity
    // pair empty leads to PISAliq.
    a.imposto.pis = {QStringLiteral("01"), Decimal(1000, 2), Decimal(165, 2), {}, {}, Decimal(17, 2)};
    // Here the quantity pair is filled instead: 2 x 0.1234 is 0.2468, entered as 0.25.
    a.imposto.cofins = {QStringLiteral("03"), {}, {}, Decimal(2, 0), Decimal(1234, 4), Decimal(25, 2)};
    IBSCBS t;
    t.CST = QStringLiteral("000");
    t.cClassTrib = QStringLiteral("000001");
    // Asks for the gIBSCBS group; the second item leaves it unset and carries the single-phase
    // group in mono.
    t.temGrupo = true;
    t.vBC = a.prod.vProd;
    t.uf = {Decimal(10, 2), {}, {}, {}, {}, Decimal(2, 2)};
    t.mun = {Decimal(0, 2), {}, {}, {}, {}, Decimal(0, 2)};
    t.cbs = {Decimal(90, 2), Decimal(10, 2), Decimal(2, 2), {}, Decimal(50, 2), Decimal(45, 2), Decimal(20, 2)};
    // State share 0.02 plus city share 0.00; the same figures return in the document totals below.
    t.vIBS = Decimal(2, 2);
    a.imposto.ibscbs = t;
    Item &b = d.det[1];
    // The quantity 1250 at scale 3 is 1.250, followed by the dates of manufacture and expiry.
    b.prod.rastro.push_back({QStringLiteral("L123"), Decimal(1250, 3), QDate(2026, 1, 2), QDate(2027, 1, 2), {}});
    b.prod.vDesc = Decimal(50, 2);
    b.imposto.pis = {QStringLiteral("99"), Decimal(100, 2), Decimal(0, 2), {}, {}, Decimal(0, 2)};
    // The code alone, with no base or rate, is enough for the untaxed group COFINSNT.
    b.imposto.cofins = {QStringLiteral("07")};
    IBSCBS m;
    m.CST = QStringLiteral("620");
    m.cClassTrib = QStringLiteral("620001");
    m.mono = IBSCBSMono{};
    // 10 units at 0.10 and 0.20 give the 1.00 and 2.00 set below, which are repeated in the
    // totals.
    m.mono->qBCMono = Decimal(10, 0);
    m.mono->adRemIBS = Decimal(10, 2);
    m.mono->adRemCBS = Decimal(20, 2);
    m.mono->vIBSMono = Decimal(100, 2);
    m.mono->vCBSMono = Decimal(200, 2);
    m.mono->vTotIBSMonoItem = Decimal(100, 2);
    m.mono->vTotCBSMonoItem = Decimal(200, 2);
    b.imposto.ibscbs = m;
    Item &c = d.det[2];
    c.prod.NCM = QStringLiteral("27101259");
    c.prod.CFOP = QStringLiteral("5656");
    Combustivel comb;
    comb.cProdANP = QStringLiteral("320102001");
    comb.descANP = QStringLiteral("GASOLINA C COMUM");
    comb.UFCons = QStringLiteral("SP");
    comb.nBico = QStringLiteral("1");
    comb.nTanque = QStringLiteral("2");
    // The pump counter runs from 1000 to 1001.250. The two scales differ on purpose of the check
    // at the end, where the trailing zero must survive.
    comb.vEncIni = Decimal(1000, 0);
    comb.vEncFin = Decimal(1001250, 3);
    c.prod.comb = comb;
    // 5% of 10.00 is 0.50.
    d.det[3].imposto.ipi = IPI{QStringLiteral("999"), QStringLiteral("50"), Decimal(1000, 2), Decimal(5, 0), {}, {},
                               Decimal(50, 2)};
    // The item's discount of 0.50 is carried to the totals by hand and taken off vNF, so that the
    // figures still agree.
    d.total.icms.vDesc = Decimal(50, 2);
    d.total.icms.vNF -= Decimal(50, 2);
    TotaisIBSCBS tot;
    tot.vBCIBSCBS = a.prod.vProd;
    tot.vIBSUF = Decimal(2, 2);
    tot.vIBS = Decimal(2, 2);
    tot.vCBS = Decimal(20, 2);
    tot.temMono = true;
    tot.vIBSMono = Decimal(100, 2);
    tot.vCBSMono = Decimal(200, 2);
    d.total.ibscbs = tot;
    Pagamento cartao;
    cartao.tPag = QStringLiteral("03");
    cartao.vPag = Decimal(1000, 2);
    cartao.card = Cartao{2, QStringLiteral("99888777000166"), QStringLiteral("01"), QStringLiteral("123456")};
    // The card goes in front, so back() is still the sample's own payment. Moving 10.00 from that
    // one to the card keeps the sum paid, and with it the change, as it was.
    d.pag.insert(d.pag.begin(), cartao);
    d.pag.back().vPag -= Decimal(1000, 2);
    const NFeGerada g = geraNFe(d, *assinador_, kCscDocumento);
    esperaValidoFora(g);
    for (const char *grupo : {"<PISAliq>", "<COFINSQtde>", "<PISOutr>", "<COFINSNT>", "<gIBSCBS>", "<gIBSCBSMono>",
                              "<rastro>", "<encerrante>", "<IPITrib>", "<card>", "<vTroco>", "<IBSCBSTot>", "<gMono>"})
        EXPECT_TRUE(g.xml.contains(grupo)) << grupo;
    // The closing counter keeps three decimals, so 1001.250 is not shortened to 1001.25.
    EXPECT_TRUE(g.xml.contains("<vEncFin>1001.250</vEncFin>"));
}

TEST(Formatacao, DecimaisNasFormasDoLeiaute)
{
    // The two numbers after the value are the least and the greatest count of decimals; a Decimal
    // is an integer and a scale, so (12345, 4) is 1.2345.
    EXPECT_EQ(formataDecimal(Decimal(0, 0), 2, 2), QStringLiteral("0.00"));
    EXPECT_EQ(formataDecimal(Decimal(12345, 4), 2, 4), QStringLiteral("1.2345"));
    EXPECT_EQ(formataDecimal(Decimal(12000, 4), 2, 4), QStringLiteral("1.20"));
    EXPECT_EQ(formataDecimal(Decimal(3, 0), 0, 4), QStringLiteral("3"));
    // 12.345 has one digit too many and is rounded to 12.35.
    EXPECT_EQ(formataDecimal(Decimal(12345, 3), 2, 2), QStringLiteral("12.35"));
    EXPECT_EQ(formataDecimal(Decimal(-5, 1), 2, 2), QStringLiteral("-0.50"));
    EXPECT_EQ(formataDecimal(Decimal(-125, 3), 2, 2), QStringLiteral("-0.13")) << "half away from zero";
    // A negative scale multiplies: 5 at scale -2 is 500.
    EXPECT_EQ(formataDecimal(Decimal(5, -2), 2, 2), QStringLiteral("500.00"));
    EXPECT_EQ(formataDecimal(Decimal(7, 10), 0, 10), QStringLiteral("0.0000000007"));
    // The smallest 64-bit integer has no positive counterpart, so the sign can't be handled by
    // simply negating the value.
    EXPECT_EQ(formataDecimal(Decimal(std::numeric_limits<std::int64_t>::min(), 0), 0, 4), QStringLiteral("-9223372036854775808"));
    // zeros added up to the least decimals, trailing ones dropped down to it, zero at any scale
    EXPECT_EQ(formataDecimal(Decimal(12, 0), 2, 4), QStringLiteral("12.00"));
    EXPECT_EQ(formataDecimal(Decimal(-7, 1), 3, 3), QStringLiteral("-0.700"));
    EXPECT_EQ(formataDecimal(Decimal(1000, 3), 0, 4), QStringLiteral("1"));
    EXPECT_EQ(formataDecimal(Decimal(-12300, 2), 0, 10), QStringLiteral("-123"));
    EXPECT_EQ(formataDecimal(Decimal(0, 6), 2, 4), QStringLiteral("0.00"));
    EXPECT_EQ(formataDecimal(Decimal(0, 3), 0, 4), QStringLiteral("0"));
    // Already at scale 2, so nothing is multiplied and the largest integer fits. The next line
    // needs two more decimals, that is a factor of 100, and must throw instead of wrapping round.
    EXPECT_EQ(formataDecimal(Decimal(std::numeric_limits<std::int64_t>::max(), 2), 2, 4), QStringLiteral("92233720368547758.07"));
    EXPECT_THROW(formataDecimal(Decimal(std::numeric_limits<std::int64_t>::max(), 0), 2, 2), std::overflow_error);
    EXPECT_EQ(formataDataHora(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-3 * 3600))),
              QStringLiteral("2026-01-02T03:04:05-03:00"));
}

// The check gives the CNPJ of the certificate whose key signed; a KeyInfo that names one key and
// carries another company's certificate gives none.
TEST(AssinaturaSignatario, CnpjDoCertificadoDaChaveQueAssinou)
{
    // These tests don't use the fixture, so they set the schema folder themselves.
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    const auto &t = fakes::certificadosTeste();
    const auto &forjados = fakes::certificadosForjados();
    const Certificado empresa = CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    const Certificado alheio = CertificadoA1::carregaPfx(forjados.outroCnpjPfx, t.senhaPfx);
    EXPECT_EQ(alheio->cnpj(), forjados.outroCnpj);
    Documento d = fakes::amostraNFCe(1);
    const QByteArray daEmpresa = geraNFe(d, Assinador(empresa), kCscDocumento).xml;
    // A new sample, since geraNFe has already changed the first one.
    d = fakes::amostraNFCe(1);
    const QByteArray doAlheio = geraNFe(d, Assinador(alheio), kCscDocumento).xml;
    AssinaturaConferida c;
    // The form with a result object also reports who signed; the one without it stops at the
    // signature.
    EXPECT_EQ(verificaAssinatura(daEmpresa, "infNFe", c), QString());
    EXPECT_EQ(c.cnpj, t.cnpj);
    EXPECT_EQ(c.digestValue, digestValue(daEmpresa));
    // The same object is used again, so the call has to replace the earlier CNPJ and digest.
    EXPECT_EQ(verificaAssinatura(doAlheio, "infNFe", c), QString());
    EXPECT_EQ(c.cnpj, forjados.outroCnpj);

    // the other key as KeyValue, the company's certificate beside it
    auto base64 = [&](const char *nome) {
        // Starting from null makes OpenSSL allocate the number, which is then ours to free.
        BIGNUM *bn = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(alheio->chave(), nome, &bn), 1);
        // BN_num_bytes leaves out leading zeros and BN_bn2bin writes the highest byte first, as
        // RSAKeyValue wants: 65537 is the bytes 01 00 01, in Base64 AQAB.
        QByteArray b(BN_num_bytes(bn), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char *>(b.data()));
        BN_free(bn);
        return b.toBase64();
    };
    QByteArray trocado = doAlheio;
    const QByteArray keyInfo = "<KeyInfo><X509Data><X509Certificate>" + alheio->certificadoBase64() + "</X509Certificate>";
    // replace() does nothing when the text isn't found, and the checks below would then run on an
    // unchanged note.
    ASSERT_TRUE(trocado.contains(keyInfo));
    // KeyInfo isn't covered by the signature over SignedInfo, so changing it leaves the signature
    // value valid.
    trocado.replace(keyInfo, "<KeyInfo><KeyValue><RSAKeyValue><Modulus>" + base64(OSSL_PKEY_PARAM_RSA_N) + "</Modulus><Exponent>" +
                                 base64(OSSL_PKEY_PARAM_RSA_E) + "</Exponent></RSAKeyValue></KeyValue><X509Data><X509Certificate>" +
                                 empresa->certificadoBase64() + "</X509Certificate>");
    EXPECT_EQ(verificaAssinatura(trocado, "infNFe"), QString());   // the signature itself is sound
    EXPECT_EQ(verificaAssinatura(trocado, "infNFe", c), QStringLiteral("O certificado da assinatura não é o da chave que assinou"));
    // The CNPJ from the earlier call must be gone; a caller reading it after a refusal would
    // credit the wrong company.
    EXPECT_EQ(c.cnpj, QString());
    // the company's certificate alone in place of the signer's: the signature does not verify
    QByteArray soCertificado = doAlheio;
    // With no KeyValue the key comes from the certificate, now the company's, which doesn't match
    // the signature.
    soCertificado.replace(alheio->certificadoBase64(), empresa->certificadoBase64());
    EXPECT_FALSE(verificaAssinatura(soCertificado, "infNFe", c).isEmpty());
}

// A reference whose transforms digest something else than the element (here an XPath filter that
// keeps nothing) signs none of its content: a document from outside with it is refused.
TEST(AssinaturaSignatario, TransformacaoForaDoLeiauteRecusada)
{
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    const auto &t = fakes::certificadosTeste();
    const Certificado alheio = CertificadoA1::carregaPfx(fakes::certificadosForjados().outroCnpjPfx, t.senhaPfx);
    Documento d = fakes::amostraNFCe(1);
    QByteArray modelo = geraNFe(d, Assinador(alheio), kCscDocumento).xml;
    const QByteArray envelope = "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>";
    ASSERT_TRUE(modelo.contains(envelope));
    // The filter is evaluated for each node, and the number 0 converts to false, so no node is
    // left to digest.
    modelo.replace(envelope, envelope + "<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><XPath>0</XPath></Transform>");
    // Emptied so that the note serves as a template: xmlsec1 works out both values for the altered
    // list of transforms.
    for (const char *tag : {"DigestValue", "SignatureValue"}) {
        const QByteArray abre = QByteArray("<") + tag + '>', fecha = QByteArray("</") + tag + '>';
        const qsizetype i = modelo.indexOf(abre) + abre.size();
        modelo.remove(i, modelo.indexOf(fecha) - i);
    }
    QTemporaryDir dir;
    const QString arq = gravaTemporario(dir, QStringLiteral("modelo.xml"), modelo);
    const QString saida = dir.filePath(QStringLiteral("assinado.xml"));
    // Key and certificate files are joined by a comma, the form in which xmlsec1 takes them
    // together.
    const QString chave = QDir(t.pasta).filePath(QStringLiteral("alheio.key")) + u',' + QDir(t.pasta).filePath(QStringLiteral("alheio.pem"));
    const SaidaExterna sec = executa(QStringLiteral("xmlsec1"), {QStringLiteral("--sign"), QStringLiteral("--privkey-pem"), chave,
                                                                 QStringLiteral("--id-attr:Id"), QStringLiteral("infNFe"),
                                                                 QStringLiteral("--output"), saida, arq});
    ASSERT_EQ(sec.codigo, 0) << sec.texto.toStdString();
    QFile f(saida);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray assinado = f.readAll();
    EXPECT_EQ(verificaAssinatura(assinado, "infNFe"), QString());   // sound as a signature...
    // ...though any content passes under it
    assinado.replace("<nNF>", "<nNF>9");
    EXPECT_EQ(verificaAssinatura(assinado, "infNFe"), QString());
    AssinaturaConferida c;
    EXPECT_FALSE(verificaAssinatura(assinado, "infNFe", c).isEmpty());
}

// The machine runs in UTC: a document and an event carry the time of the issuer's state, the key's
// year and month follow it, and the document itself (what the DANFE prints) is left in that zone.
TEST_F(DocumentoTest, TimesFollowTheIssuersStateWhateverTheMachinesZone)
{
    // The value and whether it was set at all are kept separately, because an empty TZ is not the
    // same as none.
    const QByteArray tzAntes = qgetenv("TZ");
    const bool tinhaTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "UTC");
    // The C library reads TZ again at this call; without it the old zone could stay in force.
    tzset();
    // 01:30 of 1 January in UTC, as the machine's own local time.
    const QDateTime instante(QDate(2027, 1, 1), QTime(1, 30, 0, 250));
    // Confirms that the switch took effect, as the cases below would prove little on a machine
    // already in the state's zone.
    ASSERT_EQ(instante.offsetFromUtc(), 0);
    // At 01:30 UTC it is still the evening before in these states: three hours back is 22:30 on 31
    // December. The key must therefore say 2612 and not 2701.
    struct Caso { int cUF; const char *dhEmi; const char *aamm; } casos[] = {
        {35, "2026-12-31T22:30:00-03:00", "2612"}, // SP
        {13, "2026-12-31T21:30:00-04:00", "2612"}, // AM
        {51, "2026-12-31T21:30:00-04:00", "2612"}, // MT
        {12, "2026-12-31T20:30:00-05:00", "2612"}, // AC
        {29, "2026-12-31T22:30:00-03:00", "2612"}, // BA
    };
    for (const Caso &k : casos) {
        Documento d = fakes::amostraNFCe(1);
        d.ide.cUF = k.cUF;
        d.ide.dhEmi = instante;
        // Changes the document's times in place, which is why d.ide.dhEmi can be read again below.
        HorasNaUFDoEmitente(d);
        const QByteArray xml = serializaNFe(d);
        EXPECT_EQ(texto(xml, "dhEmi"), QString::fromLatin1(k.dhEmi)) << k.cUF;
        EXPECT_EQ(chaveDe(d).mid(2, 4), QString::fromLatin1(k.aamm)) << k.cUF;
        // Builds the printed form from the table: the first 19 characters drop the offset, the T
        // becomes a blank and the date is turned round, giving 31/12/2026 22:30:00.
        EXPECT_EQ(d.ide.dhEmi.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                  QString::fromLatin1(k.dhEmi).left(19).replace(u'T', u' ').replace(QStringLiteral("2026-12-31"), QStringLiteral("31/12/2026")))
            << "what the DANFE prints, " << k.cUF;
        // Written without the helper, the serializer still writes the state's time.
        Documento cru = fakes::amostraNFCe(1);
        cru.ide.cUF = k.cUF;
        cru.ide.dhEmi = instante;
        EXPECT_EQ(texto(serializaNFe(cru), "dhEmi"), QString::fromLatin1(k.dhEmi)) << k.cUF;
    }
    // The whole path: generated, signed, the QR code's day in the state's date.
    Documento d = fakes::amostraNFCe(1);
    d.ide.dhEmi = instante;
    const NFeGerada g = geraNFe(d, *assinador_, kCscDocumento);
    EXPECT_EQ(texto(g.xml, "dhEmi"), QStringLiteral("2026-12-31T22:30:00-03:00"));
    EXPECT_EQ(g.chave.mid(2, 4), QStringLiteral("2612"));
    // geraNFe must leave the converted time in the caller's document, since the receipt is printed
    // from it.
    EXPECT_EQ(d.ide.dhEmi.offsetFromUtc(), -3 * 3600);
    // An event of the same note.
    const QByteArray ev = eventoAssinado(eventoCancelamento(g.chave, QStringLiteral("135260000000001"),
                                                            QStringLiteral("CANCELADA A PEDIDO DO CLIENTE"), Ambiente::Homologacao, instante),
                                         *assinador_);
    EXPECT_EQ(texto(ev, "dhEvento"), QStringLiteral("2026-12-31T22:30:00-03:00"));
    // The state's abbreviation is accepted in lower case as well.
    EXPECT_EQ(NomeFusoDaUF(QStringLiteral("mt")), QStringLiteral("America/Cuiaba"));
    EXPECT_EQ(FusoDaUF(QStringLiteral("XX")), QTimeZone::systemTimeZone()) << "an unknown state keeps the machine's zone";
    // TZ belongs to the whole process, so later tests would run in UTC if it weren't put back,
    // followed by tzset().
    if (tinhaTz)
        qputenv("TZ", tzAntes);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(VerProc, TheDefaultIsTheIssuingProgramsNameAndVersion)
{
    const QString antes = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2027.1.2.3"));
    // The default is worked out when a Documento is created, so a new one sees the version just
    // set.
    EXPECT_EQ(Documento{}.ide.verProc, QStringLiteral("Kandrel 2027.1.2.3"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2027.10.20.30-teste-longo"));
    // The name and its blank take 8 of the 20 characters, which leaves 12 for the version:
    // "2027.10.20.3".
    EXPECT_EQ(Documento{}.ide.verProc, QStringLiteral("Kandrel 2027.10.20.3")) << "cut to the layout's 20 characters";
    // The version is application-wide. The checks above are EXPECTs, so this line is reached even
    // when one of them fails.
    QCoreApplication::setApplicationVersion(antes);
}

// A time already in the state's zone without milliseconds comes back as it is; every other one is
// converted and loses its milliseconds: the same as the conversion in every case.
TEST(FusoHorario, HoraNaUFComoAConversao)
{
    const QTimeZone sp = FusoDaUF(QStringLiteral("SP"));
    const QDateTime utc(QDate(2026, 12, 17), QTime(13, 20, 30, 250), Qt::UTC);
    // The cases cover times in and out of the zone, with and without milliseconds. The one with a
    // fixed -03:00 shows the same clock as SP but isn't in its time zone, so it still has to be
    // converted.
    const QDateTime casos[] = {
        utc,
        utc.toTimeZone(sp),                                                 // in the zone, milliseconds
        utc.addMSecs(-250).toTimeZone(sp),                                  // in the zone, whole seconds
        utc.addMSecs(-250).toTimeZone(FusoDaUF(QStringLiteral("AM"))),     // another zone
        QDateTime(QDate(2026, 12, 17), QTime(10, 20, 30), Qt::OffsetFromUTC, -3 * 3600),
        QDateTime(QDate(1960, 1, 1), QTime(0, 0, 0, 500), Qt::UTC).toTimeZone(sp),   // before 1970
        QDateTime(QDate(1960, 1, 1), QTime(0, 0, 1), Qt::UTC).toTimeZone(sp),
    };
    for (const QDateTime &x : casos) {
        QDateTime esperado = x.toTimeZone(sp);
        // time().msec() is 0 to 999 before 1970 too, so the cut goes back to the start of the
        // second: half a second past midnight in 1960 becomes midnight and not the second after.
        esperado = esperado.addMSecs(-esperado.time().msec());
        const QDateTime h = HoraNaUF(x, QStringLiteral("SP"));
        SCOPED_TRACE(x.toString(Qt::ISODateWithMs).toStdString());
        // Equality of two QDateTime compares the instant, so the kind of time, the zone and the
        // written text are checked separately.
        EXPECT_EQ(h, esperado);
        EXPECT_EQ(h.timeSpec(), Qt::TimeZone);
        EXPECT_EQ(h.timeZone(), sp);
        EXPECT_EQ(h.toString(Qt::ISODateWithMs), esperado.toString(Qt::ISODateWithMs));
        EXPECT_EQ(formataDataHora(h), formataDataHora(esperado));
    }
}

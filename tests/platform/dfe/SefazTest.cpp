/*
 * Drives ClienteSefaz against FakeSefaz, a local TLS server, through authorisation, query, events,
 * voiding of numbers and taxpayer lookup. The fixture points SP's homologation addresses at its
 * fake, and gera builds signed documents for the client to send. Stored results are checked again
 * with xmllint and xmlsec1. Other tests inject failures and check how the client classifies and
 * survives them. The address table and the schema folder are shared by the whole process, so a
 * test that changes either affects what runs after it.
 */
#include "Externo.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/GeradorNFe.h"
#include "dfe/Serializador.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace dfe;
using fakes::FakeSefaz;

namespace {

// The same CSC goes to the document builder and to the fake, which recomputes the QR hash; a
// difference between them is answered with 464.
const Csc kCscSefaz{1, QStringLiteral("123456789012345678901234567890123456")};

class SefazTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set again before each test because some tests move this process-wide folder, and one
        // that stops early would leave it moved.
        defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        cert_ = CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        assinador_ = std::make_unique<Assinador>(cert_);
        fake_ = std::make_unique<FakeSefaz>();
        fake_->defineCsc(kCscSefaz.id, kCscSefaz.codigo);
        // Redirects the state's rows in the shared address table to this fake. The last fake to
        // call atende receives the requests, which later tests rely on when they start one of
        // their own.
        fake_->atende(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Homologacao);
        fake_->atende(QStringLiteral("SP"), Modelo::NFe, Ambiente::Homologacao);
        cfg_.uf = QStringLiteral("SP");
        cfg_.certificado = cert_;
        // The fake's certificate chains to the test CA, so the client must be given that CA to
        // accept it.
        cfg_.caBundle = t.caPem;
        // Longer than the 1500 ms delay some tests inject, so only those that lower it to 700 run
        // out of time.
        cfg_.tempoLimiteMs = 5000;
        cfg_.aguardarMs = 0;
        cfg_.intervaloMs = 0;
    }

    // Both numero and cNF enter the access key: the same numero with another cNF gives a different
    // key for the same invoice number. Nothing is sent here, but the schema folder must be valid,
    // since geraNFe throws without it.
    NFeGerada gera(qint64 numero, const QString &cNF = QStringLiteral("12345678"))
    {
        Documento d = fakes::amostraNFCe(2, numero);
        d.ide.cNF = cNF;
        return geraNFe(d, *assinador_, kCscSefaz);
    }

    Certificado cert_;
    std::unique_ptr<Assinador> assinador_;
    std::unique_ptr<FakeSefaz> fake_;
    ConfigSefaz cfg_;
};

} // namespace

TEST_F(SefazTest, StatusDoServico)
{
    ClienteSefaz c(cfg_);
    const RespostaSefaz r = c.status();
    EXPECT_EQ(r.cStat, 107);
    EXPECT_EQ(r.xMotivo, QStringLiteral("Serviço em Operação"));
}

TEST_F(SefazTest, AutorizaGuardaNfeProcERecusaRepeticoes)
{
    ClienteSefaz c(cfg_);
    const NFeGerada g = gera(10);
    const RespostaSefaz r = c.autoriza(g.xml, g.chave, 1);
    // The document's own result is 100, while 104 below only says that the lot was processed. A
    // lot can be processed and its document still be rejected.
    ASSERT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
    EXPECT_EQ(r.cStatLote, 104);
    EXPECT_EQ(r.chave, g.chave);
    EXPECT_EQ(r.nProt.size(), 15);
    // The signature must survive being wrapped with the protocol, so the stored bytes are checked
    // by outside tools for both schema and signature.
    const SaidaExterna lint = xmllint(r.processado, QStringLiteral("procNFe_v4.00.xsd"));
    EXPECT_EQ(lint.codigo, 0) << lint.texto.toStdString();
    const SaidaExterna sec = xmlsec1Verifica(r.processado, fakes::certificadosTeste().clientePem, QStringLiteral("infNFe"));
    EXPECT_EQ(sec.codigo, 0) << sec.texto.toStdString();

    // The same document again is a duplicate, 204, and brings no processado that could be taken
    // for a new authorisation.
    const RespostaSefaz repetida = c.autoriza(g.xml, g.chave, 2);
    EXPECT_EQ(repetida.cStat, 204);
    EXPECT_TRUE(repetida.processado.isEmpty());

    // Same invoice number but another cNF, hence another key. The authority answers 539 and names
    // the key already authorised, ending in "[chNFe:" plus that key and "]".
    const NFeGerada outra = gera(10, QStringLiteral("87654321"));
    ASSERT_NE(outra.chave, g.chave);
    const RespostaSefaz r539 = c.autoriza(outra.xml, outra.chave, 3);
    EXPECT_EQ(r539.cStat, 539);
    EXPECT_TRUE(r539.xMotivo.endsWith(QStringLiteral("[chNFe:") + g.chave + u']')) << r539.xMotivo.toStdString();
    // Three sends, one document recorded.
    EXPECT_EQ(fake_->autorizadas(), 1);
}

TEST_F(SefazTest, NFCeOfflineEnviadaDepoisSemMudanca)
{
    Documento d = fakes::amostraNFCe(3, 15);
    // These fields must be set before geraNFe, because the emission type is part of the key and
    // all of them are covered by the signature.
    d.ide.tpEmis = 9;
    d.ide.dhCont = d.ide.dhEmi;
    d.ide.xJust = QStringLiteral("SEFAZ FORA DO AR NO MOMENTO DA VENDA");
    const NFeGerada g = geraNFe(d, *assinador_, kCscSefaz);   // built, signed and printable without a call
    EXPECT_EQ(fake_->requisicoes(), 0);
    const RespostaSefaz r = ClienteSefaz(cfg_).autoriza(g.xml, g.chave, 1);
    EXPECT_EQ(r.cStat, 100) << r.xMotivo.toStdString();   // the fake checked the offline QR hash itself
    // Compares byte for byte from "<infNFe" to the end, leaving only the outer start tag out. Any
    // reformatting on the way would break the signature.
    EXPECT_TRUE(r.processado.contains(g.xml.mid(g.xml.indexOf("<infNFe"))));   // the same document inside the nfeProc
}

TEST_F(SefazTest, TempoEsgotadoDepoisDeGravarTerminaAutorizadaPelaConsulta)
{
    // The client gives up after 700 ms while the fake answers after 1500, so the caller cannot
    // know that the document was recorded.
    cfg_.tempoLimiteMs = 700;
    fake_->defineDemoraMs(1500);
    ClienteSefaz c(cfg_);
    const NFeGerada g = gera(20);
    fake_->proximaFalha(FakeSefaz::Falha::DemoraDepoisDeGravar);
    try {
        c.autoriza(g.xml, g.chave, 1);
        FAIL() << "sem tempo esgotado";
    } catch (const ErroComunicacao &e) {
        // libcurl words a timeout differently depending on the phase it was in, so either text is
        // accepted.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Timeout was reached")) ||
                    QString::fromUtf8(e.what()).contains(QStringLiteral("timed out"))) << e.what();
    }
    cfg_.tempoLimiteMs = 5000;
    ClienteSefaz depois(cfg_);
    // The signed XML is passed along so that the query can return a complete processado with the
    // protocol; the later query without it is checked only for its code.
    const RespostaSefaz q = depois.consulta(g.chave, g.xml);
    EXPECT_EQ(q.cStat, 100);
    EXPECT_FALSE(q.nProt.isEmpty());
    EXPECT_EQ(xmllint(q.processado, QStringLiteral("procNFe_v4.00.xsd")).codigo, 0);

    // before recording: the query does not find it, and sending again authorises
    const NFeGerada h = gera(21);
    fake_->proximaFalha(FakeSefaz::Falha::DemoraAntesDeGravar);
    cfg_.tempoLimiteMs = 700;
    EXPECT_THROW(ClienteSefaz(cfg_).autoriza(h.xml, h.chave, 2), ErroComunicacao);
    // 217 means the authority does not have the document. This answer separates the two timeouts:
    // found means finish with the query's protocol, not found means send again.
    EXPECT_EQ(depois.consulta(h.chave).cStat, 217);
    EXPECT_EQ(depois.autoriza(h.xml, h.chave, 3).cStat, 100);
}

TEST_F(SefazTest, FalhasDeTransporteViramErroDeComunicacao)
{
    ClienteSefaz c(cfg_);
    const struct {
        FakeSefaz::Falha falha;
        const char *texto;
        FalhaComunicacao tipo;
    } casos[] = {{FakeSefaz::Falha::Http500, "HTTP 500", FalhaComunicacao::Resposta},
                 {FakeSefaz::Falha::CorpoInvalido, "Resposta inválida", FalhaComunicacao::Resposta},
                 // closed before any TLS byte of the server: a connection lost, not a TLS refusal
                 {FakeSefaz::Falha::RecusaTls, "", FalhaComunicacao::SemConexao}};
    for (const auto &caso : casos) {
        // The injected failure hits one request only, so each case starts from a working server.
        fake_->proximaFalha(caso.falha);
        try {
            c.status();
            ADD_FAILURE() << caso.texto;
        } catch (const ErroComunicacao &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(caso.texto))) << e.what();
            // The kind is checked apart from the text: a reply that is unusable counts as
            // Resposta, and a connection closed without one as SemConexao.
            EXPECT_EQ(e.tipo(), caso.tipo) << caso.texto;
        }
    }
    // a server that does not chain to the configured CA is refused, never accepted unchecked
    ConfigSefaz outra = cfg_;
    outra.caBundle = fakes::certificadosTeste().outroCaPem;
    EXPECT_THROW(ClienteSefaz(outra).status(), ErroComunicacao);
    // Leaving the bundle empty must not switch verification off.
    outra.caBundle.clear();
    EXPECT_THROW(ClienteSefaz(outra).status(), ErroComunicacao);
    // The client that went through the three failures works again without being rebuilt.
    EXPECT_EQ(c.status().cStat, 107);
}

// An authority that keeps its connections: the calls of the program go on one TLS connection,
// also from two clients; a connection it drops is replaced, and a refused handshake still fails.
TEST_F(SefazTest, ConexaoMantidaEntreChamadas)
{
    // The argument true makes the fake keep connections open. A new fake knows neither the CSC nor
    // the addresses, so both are set up again before the first call.
    fake_ = std::make_unique<FakeSefaz>(true);
    fake_->defineCsc(kCscSefaz.id, kCscSefaz.codigo);
    fake_->atende(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Homologacao);
    ClienteSefaz c(cfg_);
    EXPECT_EQ(c.status().cStat, 107);
    const NFeGerada g = gera(20);
    EXPECT_EQ(c.autoriza(g.xml, g.chave, 1).cStat, 100);
    // A second client object is used on purpose: with three requests on one connection, the
    // connection cannot belong to a single ClienteSefaz.
    EXPECT_EQ(ClienteSefaz(cfg_).consulta(g.chave).cStat, 100);
    EXPECT_EQ(fake_->requisicoes(), 3);
    EXPECT_EQ(fake_->conexoes(), 1);

    fake_->proximaFalha(FakeSefaz::Falha::RecusaTls);
    EXPECT_THROW(c.status(), ErroComunicacao);
    EXPECT_EQ(c.status().cStat, 107);
    // The first connection and its replacement make 2; the refused handshake is not counted.
    EXPECT_EQ(fake_->conexoes(), 2);
}

TEST_F(SefazTest, TlsSemCertificadoDoClienteFalha)
{
    // Uses libcurl directly so that the call can go out without a client certificate. The server's
    // CA is still given, which leaves the missing certificate as the reason for the failure.
    CURL *c = curl_easy_init();
    const QByteArray url = (fake_->url() + QStringLiteral("NFeStatusServico4")).toUtf8();
    const QByteArray ca = fakes::certificadosTeste().caPem.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "<x/>");
    // curl_easy_setopt is variadic, so the number must really be a long; a plain int would be read
    // with the wrong size.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 5L);
    // The unary plus turns the lambda into a function pointer, which a variadic call needs.
    // Returning a * b tells libcurl that the whole block was consumed.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char *, size_t a, size_t b, void *) { return a * b; });
    const CURLcode r = curl_easy_perform(c);
    long http = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    curl_easy_cleanup(c);
    EXPECT_NE(r, CURLE_OK);
    // Zero means that no HTTP response arrived, so the refusal came from TLS and not from an HTTP
    // error page.
    EXPECT_EQ(http, 0);
    EXPECT_EQ(fake_->requisicoes(), 0);
}

TEST_F(SefazTest, RejeicoesDeAssinaturaChaveQrCodeESchema)
{
    ClienteSefaz c(cfg_);
    // a value changed after signing
    NFeGerada g = gera(30);
    QByteArray adulterada = g.xml;
    // Puts a digit in front of the total, so 20.00 would become 120.00. The value is still well
    // formed, so the schema accepts it and the signature is what fails.
    adulterada.replace("<vNF>", "<vNF>1");
    EXPECT_EQ(c.autoriza(adulterada, g.chave, 1).cStat, 297);

    // QR hash made with another CSC
    Documento d = fakes::amostraNFCe(1, 31);
    // The CSC id is the one the fake knows and only the code differs. The signature is made over
    // the wrong hash and is itself valid, so the answer is 464 and not 297.
    const NFeGerada outroCsc = geraNFe(d, *assinador_, Csc{1, QStringLiteral("OUTROCSC")});
    EXPECT_EQ(c.autoriza(outroCsc.xml, outroCsc.chave, 2).cStat, 464);

    // signed with a wrong check digit in the key
    Documento e = fakes::amostraNFCe(1, 32);
    // Does by hand what geraNFe does in one go, because the key has to be altered between
    // serialising and signing.
    preparaChave(e);
    QByteArray xml = serializaNFe(e);
    // Id="NFe is 7 characters long and the key has 44 digits, so 7 + 43 lands on the last one, the
    // check digit.
    const qsizetype id = xml.indexOf("Id=\"NFe") + 7 + 43;
    // Moves the digit up by one, with 9 wrapping to 0, so it is still a digit but never the right
    // one.
    xml[id] = xml[id] == '9' ? '0' : char(xml[id] + 1);
    // Signed after the change, so the signature holds and only the key check can refuse the
    // document.
    const QByteArray assinada = assinador_->assina(xml, "infNFe");
    EXPECT_EQ(c.autoriza(assinada, QString(), 3).cStat, 236);

    // the lot refused by the schema
    const RespostaSefaz s = c.autoriza("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe>", {}, 4);
    EXPECT_EQ(s.cStat, 225);
    // None of the four refused documents may have been recorded.
    EXPECT_EQ(fake_->autorizadas(), 0);

    // any code the test asks for
    fake_->proximaFalha(FakeSefaz::Falha::Rejeita, 778, QStringLiteral("Rejeição: Informado NCM inexistente"));
    // Building the document makes no request, so the injected rejection is still waiting when
    // autoriza sends it.
    const NFeGerada h = gera(33);
    const RespostaSefaz r = c.autoriza(h.xml, h.chave, 5);
    EXPECT_EQ(r.cStat, 778);
    EXPECT_EQ(r.xMotivo, QStringLiteral("Rejeição: Informado NCM inexistente"));
}

TEST_F(SefazTest, CancelamentoGuardaProcEventoNFe)
{
    ClienteSefaz c(cfg_);
    const NFeGerada g = gera(40);
    const RespostaSefaz aut = c.autoriza(g.xml, g.chave, 1);
    // An ASSERT because the cancellation needs the protocol number of this authorisation.
    ASSERT_EQ(aut.cStat, 100);
    const QDateTime agora = QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600);
    const EventoNFe ev = eventoCancelamento(g.chave, aut.nProt, QStringLiteral("DESISTENCIA DO CLIENTE"),
                                            Ambiente::Homologacao, agora);
    const RespostaSefaz r = c.evento(ev, *assinador_);
    // 135 is the result of the event itself and 128 below only that of its lot, the same two
    // levels as in authorisation.
    ASSERT_EQ(r.cStat, 135) << r.xMotivo.toStdString();
    EXPECT_EQ(r.cStatLote, 128);
    EXPECT_TRUE(r.processado.startsWith("<procEventoNFe"));
    const SaidaExterna lint = xmllint(r.processado, QStringLiteral("procEventoCancNFe_v1.00.xsd"));
    EXPECT_EQ(lint.codigo, 0) << lint.texto.toStdString();
    const SaidaExterna sec = xmlsec1Verifica(r.processado, fakes::certificadosTeste().clientePem, QStringLiteral("infEvento"));
    EXPECT_EQ(sec.codigo, 0) << sec.texto.toStdString();
    EXPECT_TRUE(fake_->cancelada(g.chave));
    // The query now answers 101, cancelled, where it gave 100 before.
    EXPECT_EQ(c.consulta(g.chave).cStat, 101);
    // Sending the same event again is refused as a duplicate, 573, and does not cancel twice.
    EXPECT_EQ(c.evento(ev, *assinador_).cStat, 573);

    // past the deadline
    const NFeGerada h = gera(41);
    const RespostaSefaz aut2 = c.autoriza(h.xml, h.chave, 2);
    fake_->definePrazoCancelamento(0);
    // With a deadline of 0, waiting 1.1 s guarantees that at least one whole second has passed
    // since the authorisation, even if times are compared in whole seconds.
    QThread::msleep(1100);
    EXPECT_EQ(c.evento(eventoCancelamento(h.chave, aut2.nProt, QStringLiteral("DESISTENCIA DO CLIENTE"),
                                          Ambiente::Homologacao, agora), *assinador_).cStat, 501);
    // A reason this short is refused while the event is being built, before there is anything to
    // sign or send.
    EXPECT_THROW(eventoCancelamento(h.chave, aut2.nProt, QStringLiteral("CURTA"), Ambiente::Homologacao, agora),
                 std::invalid_argument);
}

TEST_F(SefazTest, NFeAssincronaECartaDeCorrecao)
{
    // The model is set before the client is built, so that its calls go to the NFe rows, which the
    // fixture also pointed at the fake.
    cfg_.modelo = Modelo::NFe;
    ClienteSefaz c(cfg_);
    Documento d = fakes::amostraNFCe(2, 50);
    // The consumer sample becomes an NFe through its header alone. The CSC is still passed to
    // geraNFe, but this model gets no QR code.
    d.ide.mod = Modelo::NFe;
    d.ide.tpImp = 1;
    d.ide.indPres = 1;
    const NFeGerada g = geraNFe(d, *assinador_, kCscSefaz);
    EXPECT_TRUE(g.qrCode.isEmpty());
    const RespostaSefaz r = c.autoriza(g.xml, g.chave, 1);
    ASSERT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
    // A receipt number shows that the lot was taken first and its result fetched afterwards;
    // autoriza does both steps in one call.
    EXPECT_FALSE(r.nRec.isEmpty());
    EXPECT_EQ(xmllint(r.processado, QStringLiteral("procNFe_v4.00.xsd")).codigo, 0);
    const RespostaSefaz cce = c.evento(eventoCartaCorrecao(g.chave, QStringLiteral("CORRIGE O ENDERECO DE ENTREGA"), 1,
                                                           Ambiente::Homologacao, QDateTime::currentDateTime()),
                                       *assinador_);
    // The correction reaches the same fake as the authorisation, and its stored form has a schema
    // of its own, apart from the cancellation's.
    EXPECT_EQ(cce.cStat, 135) << cce.xMotivo.toStdString();
    EXPECT_EQ(xmllint(cce.processado, QStringLiteral("procCCeNFe_v1.00.xsd")).codigo, 0);
}

TEST_F(SefazTest, InutilizacaoDeNumeracao)
{
    ClienteSefaz c(cfg_);
    Inutilizacao i;
    i.cUF = 35;
    // The year has two digits, and both ends of the number range are included, so 100 to 110 voids
    // eleven numbers.
    i.ano = 26;
    i.CNPJ = fakes::certificadosTeste().cnpj;
    i.nNFIni = 100;
    i.nNFFin = 110;
    i.xJust = QStringLiteral("FALHA NO SISTEMA PULOU NUMERACAO");
    const RespostaSefaz r = c.inutiliza(i, *assinador_);
    ASSERT_EQ(r.cStat, 102) << r.xMotivo.toStdString();
    const SaidaExterna lint = xmllint(r.processado, QStringLiteral("procInutNFe_v4.00.xsd"));
    EXPECT_EQ(lint.codigo, 0) << lint.texto.toStdString();
    EXPECT_EQ(xmlsec1Verifica(r.processado, fakes::certificadosTeste().clientePem, QStringLiteral("infInut")).codigo, 0);
    // The identical range is a repeat, 563. The range 105 to 120 below shares only 105 to 110 with
    // it and gets another code, 256.
    EXPECT_EQ(c.inutiliza(i, *assinador_).cStat, 563);
    i.nNFIni = 105;
    i.nNFFin = 120;
    EXPECT_EQ(c.inutiliza(i, *assinador_).cStat, 256);
    i.nNFFin = 90;
    // The end, 90, now lies before the start, 105. The client throws on that instead of asking the
    // authority.
    EXPECT_THROW(c.inutiliza(i, *assinador_), std::invalid_argument);
}

TEST_F(SefazTest, ConsultaCadastroDeContribuinte)
{
    fake_->adicionaContribuinte(QStringLiteral("SP"), QStringLiteral("99888777000166"), QStringLiteral("123456789012"),
                                QStringLiteral("MERCADO BOM LTDA"), QStringLiteral("AV BRASIL"),
                                QStringLiteral("3550308"), QStringLiteral("SAO PAULO"), QStringLiteral("01001000"));
    ClienteSefaz c(cfg_);
    const RespostaCadastro r = c.consultaCadastro(QStringLiteral("SP"), QStringLiteral("99888777000166"));
    EXPECT_EQ(r.cStat, 111);
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(r.contribuintes.size(), 1u);
    EXPECT_EQ(r.contribuintes[0].xNome, QStringLiteral("MERCADO BOM LTDA"));
    EXPECT_EQ(r.contribuintes[0].IE, QStringLiteral("123456789012"));
    EXPECT_EQ(r.contribuintes[0].cMun, QStringLiteral("3550308"));
    // A CNPJ that was not registered with the fake is an answer with its own code, 259, and not an
    // exception.
    EXPECT_EQ(c.consultaCadastro(QStringLiteral("SP"), QStringLiteral("11111111000191")).cStat, 259);
}

// A schema the fake cannot read answers that request with an error, and the fake goes on serving.
TEST_F(SefazTest, FakeSemSchemaRespondeErroESegueAtendendo)
{
    // Built while the schemas are still in place, since geraNFe needs them too. The fake reads the
    // same process-wide folder, so moving it next affects the server side of the call.
    const NFeGerada g = gera(30);
    QTemporaryDir vazia;
    defineDiretorioSchemas(vazia.path());
    try {
        ClienteSefaz(cfg_).autoriza(g.xml, g.chave, 1);
        FAIL() << "authorised without a schema";
    } catch (const ErroComunicacao &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("HTTP 500"))) << e.what();
    }
    // The number of the failed attempt can be used again because the fake recorded nothing, as the
    // count of 1 at the end confirms.
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    EXPECT_EQ(ClienteSefaz(cfg_).autoriza(g.xml, g.chave, 2).cStat, 100);
    EXPECT_EQ(fake_->autorizadas(), 1);
}

// The folder beside the programs is the default and holds the package the build copied there; a
// folder without it stops the document with a message naming the folder.
TEST_F(SefazTest, SchemasAoLadoDoProgramaESemElesNenhumDocumento)
{
    // An empty path selects the default folder rather than the current directory.
    defineDiretorioSchemas(QString());
    EXPECT_EQ(diretorioSchemas(), QCoreApplication::applicationDirPath() + QStringLiteral("/Schemas/NFe"));
    EXPECT_NO_THROW(gera(31));

    QTemporaryDir vazia;
    // Two ways to have no usable schema: the file is absent, or it is there but cut off after its
    // first tag. Both must give the same kind of message.
    QTemporaryDir quebrada;
    QFile xsd(quebrada.filePath(QStringLiteral("nfe_v4.00.xsd")));
    ASSERT_TRUE(xsd.open(QIODevice::WriteOnly));
    xsd.write("<xs:schema");
    // Closed before use so that the fragment is on disk when the schema is loaded.
    xsd.close();
    for (const QString &pasta : {vazia.path(), quebrada.path()}) {
        defineDiretorioSchemas(pasta);
        try {
            gera(32);
            ADD_FAILURE() << "a document built without its schema, folder " << pasta.toStdString();
        } catch (const std::runtime_error &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir(pasta).absolutePath())) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("nfe_v4.00.xsd"))) << e.what();
        }
    }
    // Puts the shared folder back, as later tests in the same program may read it.
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
}

namespace {

// Returns the failure as a value, so a test can inspect its kind, cause and text together. If the
// service does answer, it returns a Resposta failure reading "respondeu", which matches none of
// the kinds its callers expect.
ErroComunicacao falhaDoStatus(const ConfigSefaz &cfg)
{
    try {
        ClienteSefaz(cfg).status();
    } catch (const ErroComunicacao &e) {
        return e;
    }
    return ErroComunicacao("respondeu", FalhaComunicacao::Resposta);
}

} // namespace

// The kind of a failure decides contingency: the authority away (refused, silent) is offline; a
// TLS failure is a refusal with its own text, whatever libcurl called it.
TEST_F(SefazTest, FalhasTlsTemTipoECausaProprios)
{
    const auto &t = fakes::certificadosTeste();
    struct Caso {
        const char *nome;
        FakeSefaz::IdentidadeTls tls;
        QString caBundle;
        CausaTls causa;
        QString texto;
    };
    // Who distrusts whom differs by row: the client trusts another CA, the server shows a
    // certificate for another name, or the server expects client certificates from another CA.
    // Fields left as {} keep the fake's defaults.
    const Caso casos[] = {
        {"servidor de outra AC", {}, t.outroCaPem, CausaTls::ServidorNaoConfiavel, QStringLiteral("Certificado do servidor não confiável")},
        {"nome do servidor", {t.outroNomePem, t.outroNomeChave, {}}, t.caPem, CausaTls::NomeDoServidor,
         QStringLiteral("O certificado do servidor não corresponde ao endereço chamado")},
        {"certificado da empresa recusado", {{}, {}, t.outroCaPem}, t.caPem, CausaTls::CertificadoRecusado,
         QStringLiteral("O servidor recusou o certificado digital da empresa")},
    };
    for (const Caso &caso : casos) {
        FakeSefaz fake(false, caso.tls);
        // Takes over SP's status row from the fixture's fake, so the counter checked below belongs
        // to this case's server.
        fake.atende(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Homologacao);
        ConfigSefaz cfg = cfg_;
        cfg.caBundle = caso.caBundle;
        const ErroComunicacao e = falhaDoStatus(cfg);
        EXPECT_EQ(e.tipo(), FalhaComunicacao::Tls) << caso.nome << ": " << e.what() << " / " << e.detalhe();
        EXPECT_EQ(e.causaTls(), caso.causa) << caso.nome << ": " << e.detalhe();
        EXPECT_TRUE(e.recusaTls());
        EXPECT_FALSE(e.semConexao()) << caso.nome;
        EXPECT_EQ(QString::fromUtf8(e.what()), caso.texto) << caso.nome;
        // The handshake ended the call, so no request was handled in any of the three cases.
        EXPECT_EQ(fake.requisicoes(), 0) << caso.nome;
    }

    // refused and silent stay offline
    quint16 fechada = 0;
    {
        // The fake dies at the end of this block, leaving a port number on which nothing listens
        // any more.
        FakeSefaz morto;
        fechada = morto.porta();
    }
    defineEnderecoServico(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Homologacao, Servico::StatusServico,
                          QStringLiteral("https://127.0.0.1:%1/NFeStatusServico4").arg(fechada));
    ErroComunicacao recusada = falhaDoStatus(cfg_);
    EXPECT_EQ(recusada.tipo(), FalhaComunicacao::SemConexao) << recusada.what();
    EXPECT_TRUE(recusada.semConexao());
    EXPECT_TRUE(recusada.nadaEnviado()) << "no connection: the request never left";
    // Points the row back at the fixture's fake, which the closed port had replaced.
    fake_->atende(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Homologacao);
    fake_->defineDemoraMs(1500);
    fake_->proximaFalha(FakeSefaz::Falha::DemoraAntesDeGravar);
    ConfigSefaz curto = cfg_;
    curto.tempoLimiteMs = 700;
    const ErroComunicacao tempo = falhaDoStatus(curto);
    EXPECT_EQ(tempo.tipo(), FalhaComunicacao::TempoEsgotado) << tempo.what();
    EXPECT_TRUE(tempo.semConexao());
    // Here the connection existed and the request went out, so the caller may not assume that it
    // had no effect, unlike the refused connection above.
    EXPECT_FALSE(tempo.nadaEnviado());

    // a connection reset right after a complete handshake is no answer, never a TLS refusal
    FakeSefaz reinicia;
    // From here on SP's calls go to this fake, including the last one, which must succeed because
    // the reset is used up.
    reinicia.atende(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Homologacao);
    reinicia.proximaFalha(FakeSefaz::Falha::ResetAposHandshake);
    const ErroComunicacao reset = falhaDoStatus(cfg_);
    EXPECT_EQ(reset.tipo(), FalhaComunicacao::SemConexao) << reset.what() << " / " << reset.detalhe();
    EXPECT_TRUE(reset.semConexao());
    EXPECT_FALSE(reset.recusaTls());
    EXPECT_FALSE(reset.nadaEnviado()) << "the request may have reached the server";
    try {
        EXPECT_EQ(ClienteSefaz(cfg_).status().cStat, 107) << "the next call goes through";
    } catch (const ErroComunicacao &e) {
        ADD_FAILURE() << e.what() << " / " << e.detalhe();
    }
}

// CAConfiavel adds the authority's own chain to the system's list: it never replaces it, and an
// unreadable file is a TLS failure of the trust list.
TEST_F(SefazTest, CasAdicionaisSomamALista)
{
    const auto &t = fakes::certificadosTeste();
    ConfigSefaz sistemaSemAAutoridade = cfg_;
    // The bundle plays the part of the system's list, here one without the authority. The failure
    // is checked first to prove that the success below comes from caAdicionais.
    sistemaSemAAutoridade.caBundle = t.outroCaPem;
    EXPECT_EQ(falhaDoStatus(sistemaSemAAutoridade).causaTls(), CausaTls::ServidorNaoConfiavel);
    sistemaSemAAutoridade.caAdicionais = {t.caPem};
    EXPECT_EQ(ClienteSefaz(sistemaSemAAutoridade).status().cStat, 107) << "the added CA is trusted";

    ConfigSefaz sistemaComAAutoridade = cfg_;
    // The reverse case: the extra CA is unrelated, so the call succeeds only if the main bundle is
    // still in use.
    sistemaComAAutoridade.caAdicionais = {t.outroCaPem};
    EXPECT_EQ(ClienteSefaz(sistemaComAAutoridade).status().cStat, 107) << "the system's list still counts";

    ConfigSefaz ilegivel = cfg_;
    ilegivel.caAdicionais = {QStringLiteral("/nao/existe/ca.pem")};
    const ErroComunicacao e = falhaDoStatus(ilegivel);
    EXPECT_EQ(e.causaTls(), CausaTls::ListaDeAutoridades);
    // The message ends with the path, so the user can see which file to correct.
    EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(QStringLiteral("/nao/existe/ca.pem"))) << e.what();
    // Only the two successful calls reached the fake; both trust failures stopped before a
    // request.
    EXPECT_EQ(fake_->requisicoes(), 2);

    // the settings' mark follows the trust list and the certificate, and nothing else moves it
    EXPECT_EQ(ClienteSefaz(cfg_).marcaConfiguracao(), ClienteSefaz(cfg_).marcaConfiguracao());
    EXPECT_NE(ClienteSefaz(cfg_).marcaConfiguracao(), ClienteSefaz(sistemaComAAutoridade).marcaConfiguracao());
    ConfigSefaz outroCertificado = cfg_;
    outroCertificado.certificado = CertificadoA1::carregaPfx(t.clienteVencidoPfx, t.senhaPfx);
    EXPECT_NE(ClienteSefaz(cfg_).marcaConfiguracao(), ClienteSefaz(outroCertificado).marcaConfiguracao());
    ConfigSefaz outroTempo = cfg_;
    outroTempo.tempoLimiteMs = 1234;
    // The time limit does not change whom the client trusts or which identity it presents, so the
    // mark stays equal.
    EXPECT_EQ(ClienteSefaz(cfg_).marcaConfiguracao(), ClienteSefaz(outroTempo).marcaConfiguracao());
}

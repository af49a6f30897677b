// The national environment: distribution by NSU and by key (docZip unpacked) and the recipient's
// events, every request checked against its schema and, when signed, by xmlsec1.
#include "Externo.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Distribuicao.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"

#include <gtest/gtest.h>

using namespace dfe;
using fakes::FakeSefaz;

namespace {

const QString kDest = QStringLiteral("12345678000195");

// Differs between calls in the number and in cNF, so equal numbers give equal keys and the tests
// can rebuild a key instead of storing it.
QString chaveDe(int numero)
{
    PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = 55;
    p.serie = 1;
    p.numero = numero;
    p.tpEmis = 1;
    // Padded to the eight digits the key reserves for it: 7 becomes 00000007.
    p.cNF = QStringLiteral("%1").arg(numero, 8, 10, QChar(u'0'));
    return montaChave(p);
}

class Distribuicao : public ::testing::Test {
protected:
    // Runs before each test with a new fake service, so notes, events and NSU numbers from one
    // test don't reach another. The certificate has to be loaded before it is put into cfg_.
    void SetUp() override
    {
        defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        cert_ = CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        fake_ = std::make_unique<FakeSefaz>();
        fake_->atendeNacional(Ambiente::Homologacao);
        cfg_.uf = QStringLiteral("SP");
        cfg_.modelo = Modelo::NFe;
        cfg_.certificado = cert_;
        cfg_.caBundle = t.caPem;
        // Bounds the wait, in milliseconds, so a service that doesn't answer fails the test
        // instead of hanging it.
        cfg_.tempoLimiteMs = 5000;
    }
    Certificado cert_;
    std::unique_ptr<FakeSefaz> fake_;
    ConfigSefaz cfg_;
};

} // namespace

TEST_F(Distribuicao, PorNsuTrazResumosNotasEEventosDescompactados)
{
    // Holds just a handful of fields, among them the key behind the "NFe" prefix of Id, the
    // issuer, the total and the authorisation. It is no complete note; xmllint is run here on the
    // requests, not on this answer.
    const QByteArray proc = "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
                            chaveDe(2).toLatin1() +
                            "\"><emit><CNPJ>11222333000181</CNPJ><xNome>ATACADO</xNome><IE>1</IE></emit><total><ICMSTot>"
                            "<vNF>55.10</vNF></ICMSTot></total></infNFe></NFe><protNFe><infProt><cStat>100</cStat>"
                            "<dhRecbto>2026-12-01T10:00:00-03:00</dhRecbto></infProt></protNFe></nfeProc>";
    // Registration order sets the NSU: the summary gets 1, the full note 2 and the cancellation 3.
    fake_->nacionalResumo(kDest, chaveDe(1), QStringLiteral("11222333000181"), QStringLiteral("DISTRIBUIDORA SUL"),
                          QStringLiteral("1234.56"));
    fake_->nacionalNotaCompleta(kDest, chaveDe(2), proc);
    fake_->nacionalCancelamento(kDest, chaveDe(1));
    // Two documents per answer split the three into a full batch and a remainder, which forces a
    // second request.
    fake_->nacionalLoteMaximo(2);
    ClienteSefaz c(cfg_);
    RespostaDistribuicao r = c.distribuicaoPorNSU(35, kDest, QStringLiteral("0"));
    // The client keeps its last request, so it has to be checked before the next call replaces it.
    EXPECT_EQ(xmllint(c.ultimaMensagemDistribuicao(), QStringLiteral("distDFeInt_v1.01.xsd")).codigo, 0);
    // Stops the test here on failure, as does the size check below, because the lines after them
    // index into the list.
    ASSERT_EQ(r.cStat, 138) << r.xMotivo.toStdString();
    // ultNSU below maxNSU tells the caller that more is waiting: 2 of 3 have been delivered.
    EXPECT_EQ(r.ultNSU, QStringLiteral("000000000000002"));
    EXPECT_EQ(r.maxNSU, QStringLiteral("000000000000003"));
    ASSERT_EQ(r.documentos.size(), 2u);
    EXPECT_TRUE(r.documentos[0].resumo());
    EXPECT_EQ(r.documentos[0].chave, chaveDe(1));
    EXPECT_EQ(r.documentos[0].xNome, QStringLiteral("DISTRIBUIDORA SUL"));
    EXPECT_EQ(r.documentos[0].vNF, QStringLiteral("1234.56"));
    EXPECT_EQ(r.documentos[0].cSitNFe, 1);
    EXPECT_TRUE(r.documentos[1].completo());
    EXPECT_EQ(r.documentos[1].chave, chaveDe(2));
    EXPECT_EQ(r.documentos[1].vNF, QStringLiteral("55.10"));
    // Unpacking must give back the same bytes, as a signed note can't bear even a change of
    // spacing inside its signed part.
    EXPECT_EQ(r.documentos[1].xml, proc);

    // The ultNSU of one answer is the starting point of the next request; 2 brings document 3
    // alone.
    r = c.distribuicaoPorNSU(35, kDest, r.ultNSU);
    ASSERT_EQ(r.documentos.size(), 1u);
    EXPECT_TRUE(r.documentos[0].evento());
    // An event refers to its note through chaveEvento and leaves chave empty, so code that looks
    // notes up by chave doesn't take the event for the note.
    EXPECT_EQ(r.documentos[0].chaveEvento, chaveDe(1));
    EXPECT_TRUE(r.documentos[0].chave.isEmpty());

    // Asking from the end gives 137, nothing found, and ultNSU stays at 3, so the stored position
    // doesn't move back.
    r = c.distribuicaoPorNSU(35, kDest, r.ultNSU);
    EXPECT_EQ(r.cStat, 137);
    EXPECT_EQ(r.ultNSU, QStringLiteral("000000000000003"));

    // By key: the cancelled note's summary says so.
    r = c.distribuicaoPorChave(35, kDest, chaveDe(1));
    EXPECT_EQ(xmllint(c.ultimaMensagemDistribuicao(), QStringLiteral("distDFeInt_v1.01.xsd")).codigo, 0);
    ASSERT_EQ(r.cStat, 138);
    ASSERT_EQ(r.documentos.size(), 1u);
    // The cancellation was registered before either query, yet the summary by NSU said 1; the
    // query by key gives the present situation, 3.
    EXPECT_EQ(r.documentos[0].cSitNFe, 3);
    EXPECT_EQ(textoSituacaoDFe(r.documentos[0].cSitNFe), QStringLiteral("CANCELADA"));
    // Number 9 was not registered with the fake, so the key is well formed but unknown.
    EXPECT_EQ(c.distribuicaoPorChave(35, kDest, chaveDe(9)).cStat, 137);
}

TEST_F(Distribuicao, EventosDoDestinatarioAssinadosEValidos)
{
    const QString chave = chaveDe(7);
    // The last argument is the full note, which the fake holds back until the recipient has sent
    // an event.
    fake_->nacionalResumo(kDest, chave, QStringLiteral("11222333000181"), QStringLiteral("X"), QStringLiteral("10.00"),
                          1, "<nfeProc/>");
    Assinador a(cert_);
    ClienteSefaz c(cfg_);
    const QDateTime agora = QDateTime::currentDateTime();
    // Before the Ciência the key gives the summary only; after it, the full note.
    EXPECT_TRUE(c.distribuicaoPorChave(35, kDest, chave).documentos.at(0).resumo());
    // tp just labels a failure message; the event is built from m and just.
    struct Caso {
        Manifestacao m;
        const char *tp;
        QString just;
    } casos[] = {{Manifestacao::Ciencia, "210210", {}},
                 {Manifestacao::Confirmacao, "210200", {}},
                 {Manifestacao::Desconhecimento, "210220", {}},
                 {Manifestacao::NaoRealizada, "210240", QStringLiteral("MERCADORIA NAO FOI ENTREGUE")}};
    // Ciencia goes first. The four events concern the same note and are accepted one after
    // another, because a duplicate is judged by type as well as by key.
    for (const Caso &k : casos) {
        const EventoNFe ev = eventoManifestacao(chave, kDest, k.m, Ambiente::Homologacao, agora, k.just);
        EXPECT_EQ(ev.schemaEnvio(), QStringLiteral("envConfRecebto_v1.00.xsd"));
        const RespostaSefaz r = c.evento(ev, a);
        EXPECT_EQ(r.cStat, 135) << k.tp << " " << r.xMotivo.toStdString();
        EXPECT_FALSE(r.nProt.isEmpty());
        // Takes the bytes the service received, not those the client meant to send, so schema and
        // signature are checked on what went over the wire.
        const QByteArray enviado = fake_->ultimoEventoNacional();
        EXPECT_EQ(xmllint(enviado, QStringLiteral("envConfRecebto_v1.00.xsd")).codigo, 0) << k.tp;
        const SaidaExterna sec = xmlsec1Verifica(enviado, fakes::certificadosTeste().clientePem, QStringLiteral("infEvento"));
        EXPECT_EQ(sec.codigo, 0) << sec.texto.toStdString();
        // The reason element appears for NaoRealizada and must be absent for the other three.
        EXPECT_EQ(enviado.contains("<xJust>"), k.m == Manifestacao::NaoRealizada);
    }
    EXPECT_TRUE(c.distribuicaoPorChave(35, kDest, chave).documentos.at(0).completo());
    // The same event again is a duplicate; the scripted answers come back as given.
    EXPECT_EQ(c.evento(eventoManifestacao(chave, kDest, Manifestacao::Ciencia, Ambiente::Homologacao, agora), a).cStat, 573);
    // The answer is scripted before each send. Key 8 has had no event so far, so the duplicate
    // answer 573 can't get in the way.
    for (int cStat : {136, 155}) {
        fake_->nacionalProximoEvento(cStat);
        EXPECT_EQ(c.evento(eventoManifestacao(chaveDe(8), kDest, Manifestacao::Ciencia, Ambiente::Homologacao, agora), a).cStat,
                  cStat);
    }
    // Five characters are too few for a reason; the exception comes while the event is built,
    // before anything is sent.
    EXPECT_THROW(eventoManifestacao(chave, kDest, Manifestacao::NaoRealizada, Ambiente::Homologacao, agora, QStringLiteral("CURTA")),
                 std::invalid_argument);
}

TEST(DocZip, IdaEVoltaEDefeitos)
{
    // A long run of one letter packs to very little, so the unpacked size is far above the packed
    // one and the reader has to grow its output.
    const QByteArray xml = "<resNFe>" + QByteArray(5000, 'a') + "</resNFe>";
    EXPECT_EQ(descompactaDocZip(compactaDocZip(xml)), xml);
    EXPECT_THROW(descompactaDocZip("***"), std::runtime_error);
    // The first 20 bytes begin properly and then stop: a cut stream must raise an error and not
    // return the part read so far.
    EXPECT_THROW(descompactaDocZip(compactaDocZip(xml).left(20)), std::runtime_error);
    // Blanks are dropped and zeros put in front up to 15 digits, here 13 zeros before 42.
    EXPECT_EQ(nsu15(QStringLiteral("  42")), QStringLiteral("000000000000042"));
}

// The national NFS-e client against the fake environment on 127.0.0.1 (mutual TLS with the test
// CA): emission, refusals, the DPS and note queries, the cancellation event and its query, and the
// faults told apart (no answer, HTTP 500, an answer that does not read, TLS refusal).
#include "Comum.h"

#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "fakes/FakeNfse.h"
#include "nfse/ClienteNacional.h"
#include "nfse/Leitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nfse;
using fakes::FakeNfse;

namespace {

// Gives each test its own fake server, with nothing recorded, and points both environments at it.
// The base addresses are static in TClienteNacional, so they are set before a client is made and
// cleared after the test; left in place, they would send later tests to a server that is gone.
class NfseFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_ = std::make_unique<FakeNfse>();
        fake_->definePastaSchemas(nfse_teste::pastaSchemas());
        // Production is redirected as well, so a test that picks it still stays on this machine.
        TClienteNacional::DefinirBase(Ambiente::Homologacao, fake_->url());
        TClienteNacional::DefinirBase(Ambiente::Producao, fake_->url());
    }
    void TearDown() override
    {
        // An empty base removes the override, and the client goes back to the file or the
        // published address.
        TClienteNacional::DefinirBase(Ambiente::Homologacao, {});
        TClienteNacional::DefinirBase(Ambiente::Producao, {});
    }
    // Settings for a client the fake accepts. A test changes one of them to provoke a fault, or
    // passes a shorter time limit so that a time-out does not take ten seconds.
    TConfigNacional config(int tempoMs = 10000) const
    {
        TConfigNacional c;
        c.ambiente = Ambiente::Homologacao;
        c.certificado = nfse_teste::certificado();
        // The server's certificate is checked against this list, which therefore needs the CA of
        // the tests.
        c.casConfiaveis << fakes::certificadosTeste().caPem;
        c.tempoLimiteMs = tempoMs;
        c.pastaSchemas = nfse_teste::pastaSchemas();
        return c;
    }
    std::unique_ptr<FakeNfse> fake_;
};

// Works out the identifier from the DPS alone, so the tests compare the client's answer with a
// value that did not come from it.
QString idDe(const TDps &d)
{
    return idDps(d.cLocEmi, d.prestDocumento, d.serie, d.nDPS);
}

} // namespace

TEST_F(NfseFake, AutorizadaComChaveDe50DigitosENotaLida)
{
    TClienteNacional c(config());
    const TDps d = nfse_teste::dps(QStringLiteral("101"));
    const TRespostaNFSe r = c.Emitir(d);
    ASSERT_TRUE(r.sucesso) << textoErros(r.erros).toStdString();
    EXPECT_EQ(r.status, 201);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{50}$")).match(r.chave).hasMatch()) << r.chave.toStdString();
    // idNota holds the identifier of the DPS, not the one of the note.
    EXPECT_EQ(r.idNota, idDe(d));
    EXPECT_FALSE(r.numeroNota.isEmpty());
    EXPECT_FALSE(r.codigoVerificacao.isEmpty());
    // The note as answered: valid, signed, with our DPS (and its signature) inside.
    const QByteArray nota = r.xmlRetorno.toUtf8();
    EXPECT_EQ(falhasSchema(nota, QStringLiteral("NFSe_v1.01.xsd"), nfse_teste::pastaSchemas()), QString());
    EXPECT_EQ(dfe::verificaAssinatura(nota, "infNFSe"), QString());
    const TNotaNacional n = LerNFSe(nota);
    EXPECT_EQ(n.chave, r.chave);
    EXPECT_EQ(n.tomador, QStringLiteral("52998224725"));
    EXPECT_EQ(n.vServ, QStringLiteral("150.00"));
    // A signature depends on the namespaces in scope, so this also proves that the DPS taken out
    // of the note kept what it was signed with.
    EXPECT_EQ(dfe::verificaAssinatura(n.xmlDps.toUtf8(), "infDPS"), QString());
    EXPECT_EQ(falhasSchema(r.xmlEnviado.toUtf8(), QStringLiteral("DPS_v1.01.xsd"), nfse_teste::pastaSchemas()), QString());

    // By the DPS and by the key.
    const TRespostaNFSe porDps = c.ConsultarDps(idDe(d));
    EXPECT_TRUE(porDps.sucesso);
    EXPECT_EQ(porDps.chave, r.chave);
    const TRespostaNFSe porChave = c.ConsultarNFSe(r.chave);
    EXPECT_TRUE(porChave.sucesso);
    EXPECT_EQ(porChave.numeroNota, r.numeroNota);
    EXPECT_EQ(LerNFSe(porChave.xmlRetorno.toUtf8()).chave, r.chave);

    // The same DPS again: already used.
    const TRespostaNFSe deNovo = c.Emitir(d);
    EXPECT_FALSE(deNovo.sucesso);
    EXPECT_EQ(deNovo.erros.value(0).codigo, QStringLiteral("E0014"));
}

TEST_F(NfseFake, RecusasEmErrosCom404)
{
    TClienteNacional c(config());
    // The script is used up one entry per emission, in order: 201 gets E0014 and 202 the refusal.
    // With the script empty, the third emission is handled normally.
    fake_->roteiro({FakeNfse::Emissao::E0014, FakeNfse::Emissao::Recusa});
    const TRespostaNFSe e0014 = c.Emitir(nfse_teste::dps(QStringLiteral("201")));
    EXPECT_FALSE(e0014.sucesso);
    ASSERT_EQ(e0014.erros.size(), 1);
    EXPECT_EQ(e0014.erros[0].codigo, QStringLiteral("E0014"));
    EXPECT_FALSE(e0014.erros[0].descricao.isEmpty());
    const TRespostaNFSe recusa = c.Emitir(nfse_teste::dps(QStringLiteral("202")));
    EXPECT_FALSE(recusa.sucesso);
    // Both errors of the answer are kept, in the order they came, and textoErros writes each as
    // code, dash and description.
    ASSERT_EQ(recusa.erros.size(), 2);
    EXPECT_EQ(recusa.erros[0].codigo, QStringLiteral("E0312"));
    EXPECT_EQ(recusa.erros[1].codigo, QStringLiteral("E0160"));
    EXPECT_TRUE(textoErros(recusa.erros).contains(QStringLiteral("E0160 - Inscrição municipal")));
    EXPECT_TRUE(c.Emitir(nfse_teste::dps(QStringLiteral("202"))).sucesso);   // a refused DPS is not recorded

    // Not found: "HTTP: 404" in the description.
    const TRespostaNFSe dps = c.ConsultarDps(idDe(nfse_teste::dps(QStringLiteral("999"))));
    EXPECT_FALSE(dps.sucesso);
    ASSERT_EQ(dps.erros.size(), 1);
    EXPECT_TRUE(dps.erros[0].descricao.contains(QLatin1String("HTTP: 404")));
    EXPECT_TRUE(c.ConsultarNFSe(QString(50, u'1')).erros.value(0).descricao.contains(QLatin1String("HTTP: 404")));
    // A DPS the environment does not give yet.
    const TDps d = nfse_teste::dps(QStringLiteral("203"));
    ASSERT_TRUE(c.Emitir(d).sucesso);
    // The note of 203 is recorded, and only this switch makes its query fail. A caller therefore
    // cannot read a 404 as proof that the DPS was not used.
    fake_->dps404(true);
    EXPECT_TRUE(c.ConsultarDps(idDe(d)).erros.value(0).descricao.contains(QLatin1String("HTTP: 404")));
}

// Follows one event from the sending to the queries, then turns the fake's switches on and off.
// They hold until changed, so the order of the steps matters.
TEST_F(NfseFake, CancelamentoEnviadoEConsultado)
{
    TClienteNacional c(config());
    const TRespostaNFSe r = c.Emitir(nfse_teste::dps(QStringLiteral("301")));
    ASSERT_TRUE(r.sucesso);
    TPedidoEvento e;
    e.verAplic = versaoAplicativo(QStringLiteral("1.4.2.0"));
    e.dhEvento = QDateTime::currentDateTime();
    e.cnpjAutor = fakes::certificadosTeste().cnpj;
    e.chNFSe = r.chave;
    e.xMotivo = QStringLiteral("Serviço faturado em duplicidade");
    const TRespostaNFSe ev = c.EnviarEvento(e);
    ASSERT_TRUE(ev.sucesso) << textoErros(ev.erros).toStdString();
    // The request and the answer have different schemas: what was sent is a pedRegEvento, what
    // comes back is an evento with the request inside.
    EXPECT_EQ(falhasSchema(ev.xmlEnviado.toUtf8(), QStringLiteral("pedRegEvento_v1.01.xsd"), nfse_teste::pastaSchemas()), QString());
    EXPECT_EQ(falhasSchema(ev.xmlRetorno.toUtf8(), QStringLiteral("evento_v1.01.xsd"), nfse_teste::pastaSchemas()), QString());
    const TEventoNacional lido = LerEvento(ev.xmlRetorno.toUtf8());
    EXPECT_EQ(lido.codigo, QStringLiteral("101101"));
    EXPECT_EQ(lido.chNFSe, r.chave);
    EXPECT_FALSE(lido.dhProc.isEmpty());

    const TRespostaNFSe q = c.ConsultarEvento(r.chave, QStringLiteral("101101"), 1);
    EXPECT_TRUE(q.sucesso);
    EXPECT_EQ(LerEvento(q.xmlRetorno.toUtf8()).codigo, QStringLiteral("101101"));
    // With the list form on, the same query must still leave in xmlRetorno an event that LerEvento
    // can read, down to its reason.
    fake_->eventosEmLista(true);
    EXPECT_EQ(LerEvento(c.ConsultarEvento(r.chave, QStringLiteral("101101"), 1).xmlRetorno.toUtf8()).xMotivo,
              QStringLiteral("Serviço faturado em duplicidade"));
    // No event of that type; every query 404; queries not offered.
    EXPECT_TRUE(c.ConsultarEvento(r.chave, QStringLiteral("105102"), 1).erros.value(0).descricao.contains(QLatin1String("HTTP: 404")));
    fake_->eventos404(true);
    EXPECT_TRUE(c.ConsultarEvento(r.chave, QStringLiteral("101101"), 1).erros.value(0).descricao.contains(QLatin1String("HTTP: 404")));
    // Switched off first, so that the error below can come only from the query not being offered.
    fake_->eventos404(false);
    fake_->semConsultaEventos(true);
    const TRespostaNFSe naoOferece = c.ConsultarEvento(r.chave, QStringLiteral("101101"), 1);
    EXPECT_FALSE(naoOferece.sucesso);
    // E405 has its own code, apart from the 404 above: one says that the environment does not
    // answer such queries, the other that it found no event.
    EXPECT_EQ(naoOferece.erros.value(0).codigo, QStringLiteral("E405"));

    // A cancellation by substitution the environment holds.
    const TRespostaNFSe outra = c.Emitir(nfse_teste::dps(QStringLiteral("302")));
    fake_->semConsultaEventos(false);
    fake_->eventosEmLista(false);
    // Places the event straight in the fake, without a request from the client. The cancelled key
    // goes first and the key of the note that replaces it last.
    fake_->cancela(outra.chave, QStringLiteral("105102"), QStringLiteral("Substituída pela nota correta"), r.chave);
    const TEventoNacional sub = LerEvento(c.ConsultarEvento(outra.chave, QStringLiteral("105102"), 1).xmlRetorno.toUtf8());
    EXPECT_EQ(sub.codigo, QStringLiteral("105102"));
    EXPECT_EQ(sub.chSubstituta, r.chave);
}

// A note already made from the DPS for another taker: E0014, and the DPS query leads to that note.
TEST_F(NfseFake, DpsJaUsadaPorOutraNota)
{
    TClienteNacional c(config());
    // Same provider, municipality, series and number give the same identifier, whatever the taker
    // and the amount. The cent of difference shows which of the two documents the note came from.
    TDps outra = nfse_teste::dps(QStringLiteral("401"));
    outra.tomaDocumento = QStringLiteral("11444777000161");
    outra.vServ = db::Decimal::fromString(QStringLiteral("150.01"));
    // The note is recorded from unsigned XML and without the client, as if another program had
    // used the number.
    const QString chave = fake_->gravaNota(XmlDps(outra));
    const TRespostaNFSe r = c.Emitir(nfse_teste::dps(QStringLiteral("401")));
    EXPECT_EQ(r.erros.value(0).codigo, QStringLiteral("E0014"));
    const TRespostaNFSe porDps = c.ConsultarDps(idDe(outra));
    EXPECT_EQ(porDps.chave, chave);
    const TNotaNacional n = LerNFSe(c.ConsultarNFSe(chave).xmlRetorno.toUtf8());
    EXPECT_EQ(n.tomador, QStringLiteral("11444777000161"));
    EXPECT_EQ(n.vServ, QStringLiteral("150.01"));
}

// No answer, HTTP 500 and garbage reach the caller as exceptions, told apart.
TEST_F(NfseFake, FalhasComoExcecoes)
{
    // The client waits 1.5 seconds and the fake delays 4, so the limit is reached well before an
    // answer could come.
    TClienteNacional c(config(1500));
    fake_->defineDemoraMs(4000);
    // One entry for each of the emissions 501, 502 and 503, in that order.
    fake_->roteiro({FakeNfse::Emissao::Http500, FakeNfse::Emissao::Lixo, FakeNfse::Emissao::Perde});
    try {
        c.Emitir(nfse_teste::dps(QStringLiteral("501")));
        FAIL() << "500 aceito";
    } catch (const dfe::ErroComunicacao &e) {
        // Resposta means that the server did answer; the text carries the status, so a 500 can be
        // told from an unreadable body.
        EXPECT_EQ(e.tipo(), dfe::FalhaComunicacao::Resposta);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("500")));
    }
    try {
        c.Emitir(nfse_teste::dps(QStringLiteral("502")));
        FAIL() << "resposta ilegível aceita";
    } catch (const dfe::ErroComunicacao &e) {
        EXPECT_EQ(e.tipo(), dfe::FalhaComunicacao::Resposta);
    }
    // The environment records the note and never answers: a time-out, and the note is there for the DPS query.
    const TDps perdida = nfse_teste::dps(QStringLiteral("503"));
    QElapsedTimer t;
    t.start();
    try {
        c.Emitir(perdida);
        FAIL() << "sem resposta aceito";
    } catch (const dfe::ErroComunicacao &e) {
        EXPECT_TRUE(e.tempoEsgotado()) << e.what();
        // The request had already gone out, so the caller may not assume that nothing was
        // recorded. It has to ask by the DPS before emitting again, as the test does next.
        EXPECT_FALSE(e.nadaEnviado());
    }
    // Under the fake's 4 seconds: the call ended by the client's own limit and not because the
    // server finally answered.
    EXPECT_LT(t.elapsed(), 3900);
    // The delay is removed before the query, which runs under the same 1.5 second limit.
    fake_->defineDemoraMs(0);
    const TRespostaNFSe porDps = c.ConsultarDps(idDe(perdida));
    ASSERT_TRUE(porDps.sucesso);
    EXPECT_EQ(porDps.chave.size(), 50);
    EXPECT_TRUE(fake_->temNota(porDps.chave));
}

// Without the company's certificate the server refuses the handshake: a TLS refusal, nothing sent.
TEST_F(NfseFake, SemCertificadoClienteERecusaTls)
{
    TConfigNacional cfg = config();
    cfg.certificado = nfse_teste::certificado();
    TClienteNacional comCertificado(cfg);
    // The control case: with the certificate the request gets through and an unknown key gives
    // 404, so the failure below comes from the missing certificate and not from the server.
    ASSERT_TRUE(comCertificado.ConsultarNFSe(QString(50, u'1')).status == 404);

    TConfigNacional semCert = config();
    semCert.certificado.reset();
    TClienteNacional c(semCert);
    try {
        c.ConsultarNFSe(QString(50, u'1'));
        FAIL() << "conexão sem certificado aceita";
    } catch (const dfe::ErroComunicacao &e) {
        EXPECT_TRUE(e.recusaTls()) << e.what() << " / " << e.detalhe();
        EXPECT_FALSE(e.tempoEsgotado());
    }
    // And a server no CA of the list signed is not trusted.
    TConfigNacional semCa = config();
    // The assignment replaces the list, so the CA that signed the fake's certificate is no longer
    // in it. The client's own certificate stays.
    semCa.casConfiaveis = {fakes::certificadosTeste().outroCaPem};
    TClienteNacional d(semCa);
    try {
        d.ConsultarNFSe(QString(50, u'1'));
        FAIL() << "servidor não confiável aceito";
    } catch (const dfe::ErroComunicacao &e) {
        EXPECT_TRUE(e.recusaTls()) << e.what();
    }
    // Signing needs the certificate: nothing is sent without it.
    EXPECT_THROW(c.Emitir(nfse_teste::dps(QStringLiteral("601"))), ErroDocumento);
    EXPECT_EQ(fake_->emissoes(), 0);
}

// A DPS that fails the schema is never sent.
TEST_F(NfseFake, DpsForaDoSchemaNaoSai)
{
    TClienteNacional c(config());
    TDps d = nfse_teste::dps(QStringLiteral("701"));
    // Two digits where the schema wants a longer code: the builder lets it pass and validation
    // stops it. The series A below is stopped earlier, by the builder, and the caller sees the
    // same exception type for both.
    d.cTribNac = QStringLiteral("14");
    EXPECT_THROW(c.Emitir(d), ErroDocumento);
    d = nfse_teste::dps(QStringLiteral("702"));
    d.serie = QStringLiteral("A");
    EXPECT_THROW(c.Emitir(d), ErroDocumento);
    EXPECT_EQ(fake_->emissoes(), 0);
}

// EnderecosNFSe.ini: homologation anywhere, production only at 127.0.0.1; the published bases otherwise.
TEST(NfseEnderecos, ProducaoDoArquivoSoPara127)
{
    // An override would win over the file, so both are cleared before the file is tested.
    TClienteNacional::DefinirBase(Ambiente::Homologacao, {});
    TClienteNacional::DefinirBase(Ambiente::Producao, {});
    QTemporaryDir pasta;
    // Rewrites the whole file at each call. The QFile closes when the lambda ends, so the text is
    // on disk before a client reads it. A failed ASSERT leaves only the lambda, not the test.
    auto escreve = [&](const QString &texto) {
        QFile f(QDir(pasta.path()).filePath(QStringLiteral("EnderecosNFSe.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.toUtf8());
    };
    // Makes a new client each time, so the answer follows the file as last written.
    auto base = [&](Ambiente a) {
        TConfigNacional c;
        c.ambiente = a;
        c.pastaProgramas = pasta.path();
        return TClienteNacional(c).Base();
    };
    // The folder is still empty here: without a file the published addresses apply.
    EXPECT_EQ(base(Ambiente::Producao), QStringLiteral("https://sefin.nfse.gov.br/SefinNacional"));
    EXPECT_EQ(base(Ambiente::Homologacao), QStringLiteral("https://sefin.producaorestrita.nfse.gov.br/SefinNacional"));
    struct Caso {
        const char *producao;
        const char *esperada;
    };
    // The first row also shows that a final slash is dropped. The last two begin like a local
    // address but are other hosts, so the host has to be compared whole and not by its beginning.
    // A refused address falls back to the published one without an error.
    const Caso casos[] = {
        {"https://127.0.0.1:7443/SefinNacional/", "https://127.0.0.1:7443/SefinNacional"},
        {"https://10.0.0.5:7443/SefinNacional", "https://sefin.nfse.gov.br/SefinNacional"},
        {"https://localhost.example.com/SefinNacional", "https://sefin.nfse.gov.br/SefinNacional"},
        {"https://127.0.0.1.example.com/x", "https://sefin.nfse.gov.br/SefinNacional"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.producao);
        escreve(QStringLiteral("[Homologacao]\nBase=https://hom.teste.local/SefinNacional\nCAConfiavel=ca.pem\n"
                               "[Producao]\nBase=%1\nCAConfiavel=ca.pem\n")
                    .arg(QLatin1String(c.producao)));
        EXPECT_EQ(base(Ambiente::Producao), QString::fromLatin1(c.esperada));
        // The homologation address holds in every round, including those where the production one
        // is refused: each section is judged by itself.
        EXPECT_EQ(base(Ambiente::Homologacao), QStringLiteral("https://hom.teste.local/SefinNacional"));
    }
    const EnderecosNFSe e = lerEnderecosNFSe(pasta.path(), Ambiente::Homologacao);
    // The relative name of the CA is resolved against the folder of the file. No ca.pem exists
    // there, so only the path is made and the file is not opened.
    EXPECT_EQ(e.cas, QStringList{QDir(pasta.path()).absoluteFilePath(QStringLiteral("ca.pem"))});
    // DefinirBase stands over the file.
    TClienteNacional::DefinirBase(Ambiente::Producao, QStringLiteral("https://127.0.0.1:1/SefinNacional"));
    EXPECT_EQ(base(Ambiente::Producao), QStringLiteral("https://127.0.0.1:1/SefinNacional"));
    // Cleared again because the override would outlast this test.
    TClienteNacional::DefinirBase(Ambiente::Producao, {});
}

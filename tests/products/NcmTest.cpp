// NCM suggestion against the fake prediction service, and the official nomenclature list.
#include "fakes/FakeNCM.h"
#include "products/ncm/NomenclaturaNCM.h"
#include "products/ncm/SugestaoNCM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using ncm::TNCMDecisao;
using ncm::TNCMResolverService;
using ncm::TNCMResultado;

// Checks how a product description becomes an NCM suggestion and how that suggestion is rated.
// TNCMResolverService turns away barcodes and blank text, looks in its cache, asks the service and
// returns a TNCMResultado, whose Decisao says whether to accept, suggest or discard the code. The
// fixture points the resolver at a local fake that counts requests, so a cache hit shows as a
// count that stays the same. The later tests need no fake: they cover missing or plain http
// addresses, the rating limits, and the nomenclature list that tells which codes are in force on a
// date.
class SugestaoNCM : public ::testing::Test {
protected:
    void SetUp() override
    {
        ncm::ConfigNCM c;
        c.endereco = fake.url();
        c.caConfiavel = fake.caPem(); // the test CA's file
        // Short limits, in milliseconds, so that the case where the service hangs ends after about
        // a second and a half instead of holding up the tests.
        c.conexaoMs = 1000;
        c.respostaMs = 1500;
        s.Configurar(c);
    }
    QTemporaryDir dir;
    // Declared before the resolver and therefore destroyed after it, so the service is still there
    // for as long as the resolver exists.
    fakes::FakeNCM fake;
    TNCMResolverService s;
};

TEST_F(SugestaoNCM, BarcodesAreRefusedAndTheCacheIsSharedAcrossCaseAndBlanks)
{
    // The blanks around the digits must not hide a barcode: the text is trimmed before the check.
    TNCMResultado r = s.ResolverDetalhado(QStringLiteral(" 7891000100103 "));
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Erro, QStringLiteral("Codigo de barras nao serve para classificar NCM: a consulta e pela DESCRICAO do produto."));
    EXPECT_EQ(s.ResolverDetalhado(QStringLiteral("   ")).Erro, QStringLiteral("Texto vazio: nada a consultar."));
    // Both refusals happen before anything is sent, so the service has seen no request yet.
    EXPECT_EQ(fake.pedidos(), 0);
    // With the 13 digits tried above, these cover the accepted lengths of 8, 12, 13 and 14.
    for (const char *g : {"12345678", "123456789012", "12345678901234"})
        EXPECT_TRUE(TNCMResolverService::EhGTIN(QString::fromLatin1(g))) << g;
    // Too short at 7 digits, too long at 16, one letter among the digits, and a barcode followed
    // by words. The last is a description and may be sent.
    for (const char *g : {"1234567", "1234567890123456", "789100010010X", "7891000100103 AGUA"})
        EXPECT_FALSE(TNCMResolverService::EhGTIN(QString::fromLatin1(g))) << g;

    r = s.ResolverDetalhado(QStringLiteral("7891000100103 AGUA"));
    ASSERT_TRUE(r.Sucesso) << r.Erro.toStdString();
    EXPECT_EQ(fake.pedidos(), 1);
    EXPECT_EQ(r.NCM, QStringLiteral("22021000"));
    EXPECT_DOUBLE_EQ(r.Confianca, 0.91);
    EXPECT_EQ(r.DescricaoNCM, QStringLiteral("Águas minerais e gaseificadas"));
    ASSERT_EQ(r.Sugestoes.size(), 2);
    EXPECT_EQ(r.Sugestoes[1].NCM, QStringLiteral("22011000"));
    // 0.91 is above the accepting limit of 0.7, and the summary shows it as a whole percentage.
    EXPECT_EQ(r.Decisao(), TNCMDecisao::ndAceitar);
    EXPECT_EQ(r.Resumo(), QStringLiteral("22021000 (91%)"));

    // The two spellings differ in case and outer blanks only, so they share one cache entry. With
    // the earlier text that makes two requests and two entries.
    EXPECT_TRUE(s.ResolverDetalhado(QStringLiteral("Agua Mineral 500ml")).Sucesso);
    EXPECT_TRUE(s.ResolverDetalhado(QStringLiteral("  AGUA MINERAL 500ML ")).Sucesso);
    EXPECT_EQ(fake.pedidos(), 2);
    EXPECT_EQ(s.TamanhoCache(), 2);

    // 300 characters go out as 120 and are kept under the whole text.
    const QString longo = QStringLiteral("A").repeated(150) + QStringLiteral("B").repeated(150);
    // The first 120 of the 300 characters are all A, so the B half is never sent. Keeping the
    // entry under the whole text stops two long descriptions with the same beginning from sharing
    // an answer.
    EXPECT_TRUE(s.ResolverDetalhado(longo).Sucesso);
    EXPECT_EQ(fake.textos().last(), QStringLiteral("A").repeated(120));
    // The lower-case copy is found in the cache, so the count stays at 3.
    EXPECT_TRUE(s.ResolverDetalhado(longo.toLower()).Sucesso);
    EXPECT_EQ(fake.pedidos(), 3);
    s.LimparCache();
    EXPECT_EQ(s.TamanhoCache(), 0);
}

TEST_F(SugestaoNCM, StreamsThatGoWrongGiveTheirReasonAndAreNotCached)
{
    struct Caso {
        fakes::FakeNCM::Modo modo;
        const char *erro;
    };
    const Caso casos[] = {
        {fakes::FakeNCM::Modo::Incompleto, "API NCM nao retornou evento de completude (timeout ou erro)."},
        {fakes::FakeNCM::Modo::SemDados, "API NCM retornou completude sem campo data."},
        {fakes::FakeNCM::Modo::DadosNaoLista, "API NCM retornou data em formato inesperado."},
        {fakes::FakeNCM::Modo::SemEventId, "API NCM nao retornou event_id (resposta: {\"erro\":\"fila cheia\"})"},
        {fakes::FakeNCM::Modo::Erro500, "Falha no POST API NCM: HTTP 500"},
        {fakes::FakeNCM::Modo::Trava, "Falha no POST API NCM: tempo esgotado sem resposta do serviço"},
    };
    int pedidos = 0;
    // The text is the same in each round on purpose: a failure kept in the cache would answer the
    // next round, and the request count would stop rising.
    for (const Caso &c : casos) {
        fake.modo(c.modo);
        const TNCMResultado r = s.ResolverDetalhado(QStringLiteral("CANETA AZUL"));
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.Erro, QString::fromUtf8(c.erro));
        EXPECT_EQ(r.Decisao(), TNCMDecisao::ndDescartar);
        EXPECT_EQ(r.Resumo(), QStringLiteral("sem resultado"));
        EXPECT_EQ(fake.pedidos(), ++pedidos) << "failures are asked again";
    }
    EXPECT_EQ(s.TamanhoCache(), 0);

    // A best label that is not the first alternative keeps confidence 0.
    fake.modo(fakes::FakeNCM::Modo::Completo);
    // The best code, 96081000, is second in the list. Its confidence becomes 0, neither the 0.8 of
    // the first entry nor its own 0.15, so the result succeeds but is rated as discard.
    fake.resposta(QStringLiteral("96081000"), {{QStringLiteral("96082000"), 0.8}, {QStringLiteral("96081000"), 0.15}}, QStringLiteral("Canetas"));
    TNCMResultado r = s.ResolverDetalhado(QStringLiteral("CANETA AZUL"));
    ASSERT_TRUE(r.Sucesso);
    EXPECT_EQ(r.Confianca, 0);
    EXPECT_EQ(r.Decisao(), TNCMDecisao::ndDescartar);
    // An empty best label is no answer.
    fake.resposta(QString(), {{QStringLiteral("  "), 0.9}}, QString());
    // The blank alternative is dropped as well, so the caller gets no empty suggestion to offer.
    r = s.ResolverDetalhado(QStringLiteral("OUTRA CANETA"));
    EXPECT_EQ(r.Erro, QStringLiteral("API NCM retornou resposta sem codigo NCM utilizavel."));
    EXPECT_TRUE(r.Sugestoes.isEmpty());

    // The validity check: a code out of force is only suggested, whatever the confidence.
    fake.resposta(QStringLiteral("96081000"), {{QStringLiteral("96081000"), 0.99}}, QString());
    // The check can lower a rating: 0.99 would be accepted on its own, but a code out of force
    // goes no higher than a suggestion.
    s.FValidadorVigencia = [](const QString &) { return false; };
    r = s.ResolverDetalhado(QStringLiteral("CANETA VERMELHA"));
    EXPECT_TRUE(r.VigenciaConferida);
    EXPECT_EQ(r.Decisao(), TNCMDecisao::ndSugerir);
    EXPECT_EQ(r.Resumo(), QStringLiteral("96081000 (99%) [fora da nomenclatura vigente]"));
    // Here the best code is again not the first alternative, so its confidence is 0. The failed
    // check still makes it a suggestion, where the same mismatch without a check was discarded.
    fake.resposta(QStringLiteral("96081000"), {{QStringLiteral("96082000"), 0.9}}, QString());
    EXPECT_EQ(s.ResolverDetalhado(QStringLiteral("CANETA VERDE")).Decisao(), TNCMDecisao::ndSugerir);
    // An exception from the check must not lose the answer. The resolver catches it and reports
    // the code as not checked, which differs from being found out of force.
    s.FValidadorVigencia = [](const QString &) -> bool { throw std::runtime_error("lista ilegivel"); };
    r = s.ResolverDetalhado(QStringLiteral("CANETA PRETA"));
    EXPECT_TRUE(r.Sucesso);
    EXPECT_FALSE(r.VigenciaConferida);
}

TEST(SugestaoNCMSemServico, NothingIsSentWithoutAnHttpsAddress)
{
    TNCMResolverService s;
    EXPECT_EQ(s.ResolverDetalhado(QStringLiteral("AGUA")).Erro, QStringLiteral("Serviço de sugestão de NCM não configurado."));
    ncm::ConfigNCM c;
    // The error names the scheme and not a failed connection, so the address is refused before an
    // attempt to connect.
    c.endereco = QStringLiteral("http://127.0.0.1:1");
    s.Configurar(c);
    EXPECT_EQ(s.ResolverDetalhado(QStringLiteral("AGUA")).Erro, QStringLiteral("O endereço do serviço de sugestão de NCM deve ser https."));
}

TEST(DecisaoNCM, Thresholds)
{
    struct Caso {
        double confianca;
        TNCMDecisao decisao;
        int perc;
    };
    // The limits are inclusive, 0.7 accepts and 0.4 suggests, and they use the raw value: 0.6999
    // displays as 70 but only suggests. The percentage rounds halves to the even number, so 12.5
    // gives 12 and 13.5 gives 14.
    for (const Caso &c : {Caso{0.7, TNCMDecisao::ndAceitar, 70}, Caso{0.6999, TNCMDecisao::ndSugerir, 70},
                          Caso{0.4, TNCMDecisao::ndSugerir, 40}, Caso{0.3999, TNCMDecisao::ndDescartar, 40},
                          Caso{0.125, TNCMDecisao::ndDescartar, 12}, Caso{0.135, TNCMDecisao::ndDescartar, 14}}) {
        TNCMResultado r;
        r.Sucesso = true;
        r.NCM = QStringLiteral("22021000");
        r.Confianca = c.confianca;
        EXPECT_EQ(r.Decisao(), c.decisao) << c.confianca;
        EXPECT_EQ(r.ConfiancaPerc(), c.perc) << c.confianca;
    }
}

TEST(NomenclaturaNCM, ReadsThePublishedListAndAnswersInForceCodes)
{
    const QByteArray json = R"({"Data_Ultima_Atualizacao_NCM":"Vigente em 01/01/2027","Nomenclaturas":[
        {"Codigo":"22","Descricao":"Bebidas","Data_Inicio":"01/04/2022","Data_Fim":"31/12/9999"},
        {"Codigo":"2202.10.00","Descricao":"- Águas","Data_Inicio":"01/04/2022","Data_Fim":"31/12/9999"},
        {"Codigo":"8517.12.31","Descricao":"-- Portáteis","Data_Inicio":"01/04/2022","Data_Fim":"31/12/2022"},
        {"Codigo":"3824.99.89","Descricao":"Outros","Data_Inicio":"01/01/2030","Data_Fim":"31/12/9999"}]})";
    ncm::TNomenclaturaNCM n;
    ASSERT_TRUE(n.CarregarDeTexto(json));
    // Four entries are read and chapter 22 is left out, since only full eight-digit codes can be
    // given to a product.
    EXPECT_EQ(n.Quantidade(), 3) << "chapters are not product codes";
    EXPECT_TRUE(n.Validar(QStringLiteral("22021000")));
    // The dots of the published form are ignored, so both spellings find the same entry.
    EXPECT_TRUE(n.Validar(QStringLiteral("2202.10.00")));
    EXPECT_FALSE(n.Validar(QStringLiteral("22")));
    // Existe looks only for the code, while Validar also wants today to lie within its dates. This
    // code is in the list but ended in 2022.
    EXPECT_TRUE(n.Existe(QStringLiteral("85171231")));
    EXPECT_FALSE(n.Validar(QStringLiteral("85171231"))) << "ended";
    // The end date itself still counts as in force.
    EXPECT_TRUE(n.EmVigor(QStringLiteral("85171231"), QDate(2022, 12, 31)));
    EXPECT_FALSE(n.Validar(QStringLiteral("38249989"))) << "not yet";
    EXPECT_FALSE(n.Validar(QStringLiteral("2202100A")));
    EXPECT_EQ(n.Descricao(QStringLiteral("22021000")), QStringLiteral("- Águas"));
    QString erro;
    // The new text must be parsed in full before it replaces the list; clearing first would leave
    // no codes after a bad download.
    EXPECT_FALSE(n.CarregarDeTexto("<html>", &erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_TRUE(n.Validar(QStringLiteral("22021000"))) << "an unreadable file keeps the list";

    // Refreshed only when old: a fresh file is not fetched again (no address needed).
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(ncm::TNomenclaturaNCM::NomeArquivo());
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
    // Closing writes the contents out and leaves a file with a modification time of now, which is
    // what makes it count as fresh.
    f.close();
    EXPECT_TRUE(ncm::TNomenclaturaNCM::AtualizarSeVelho(QStringLiteral("https://127.0.0.1:1/ncm.json"), arquivo, &erro));
    // With no local file there is nothing to fall back on, so the fetch is attempted, fails at an
    // address where nothing answers, and gives its reason in erro.
    EXPECT_FALSE(ncm::TNomenclaturaNCM::AtualizarSeVelho(QStringLiteral("https://127.0.0.1:1/ncm.json"),
                                                         dir.filePath(QStringLiteral("nada.json")), &erro));
    EXPECT_FALSE(erro.isEmpty());
}

} // namespace

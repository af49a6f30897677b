// The authorities' address table: a few rows known by heart, and every state answered for both
// models, both environments and every service.
#include "dfe/EnderecosSefaz.h"

#include <gtest/gtest.h>

using namespace dfe;

TEST(EnderecosSefaz, AutorizadorDeCadaUF)
{
    struct Caso { const char *uf; Modelo m; const char *autorizador; };
    // The authority depends on the model as well as the state: MA answers SVAN for NFe but SVRS
    // for NFCe, and BA has its own authority for NFe only. The lower-case "sc" row holds the
    // lookup to ignoring case, and the unknown "XX" must give an empty string, not an exception.
    const Caso casos[] = {{"SP", Modelo::NFCe, "SP"}, {"sc", Modelo::NFe, "SVRS"},   {"MA", Modelo::NFe, "SVAN"},
                          {"MA", Modelo::NFCe, "SVRS"}, {"BA", Modelo::NFe, "BA"},  {"BA", Modelo::NFCe, "SVRS"},
                          {"PE", Modelo::NFCe, "SVRS"}, {"MG", Modelo::NFCe, "MG"}, {"XX", Modelo::NFe, ""}};
    for (const Caso &c : casos)
        EXPECT_EQ(autorizadorDaUF(QString::fromLatin1(c.uf), c.m), QString::fromLatin1(c.autorizador)) << c.uf;
    // Contingency is looked up by state alone, with no model, and the two states here fall to
    // different authorities.
    EXPECT_EQ(contingenciaDaUF(QStringLiteral("SP")), "SVC-AN");
    EXPECT_EQ(contingenciaDaUF(QStringLiteral("PR")), "SVC-RS");
}

TEST(EnderecosSefaz, LinhasConhecidas)
{
    struct Caso { const char *uf; Modelo m; Ambiente a; Servico s; const char *url; };
    // Each row crosses state, model, environment and service differently, so a swapped column
    // shows up as a wrong host or path. SC appears twice because the taxpayer query uses another
    // host than its NFCe authorisation.
    const Caso casos[] = {
        {"SC", Modelo::NFCe, Ambiente::Producao, Servico::Autorizacao, "https://nfce.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx"},
        {"SP", Modelo::NFe, Ambiente::Homologacao, Servico::StatusServico, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx"},
        {"SP", Modelo::NFCe, Ambiente::Producao, Servico::ConsultaProtocolo, "https://nfce.fazenda.sp.gov.br/ws/NFeConsultaProtocolo4.asmx"},
        {"MG", Modelo::NFe, Ambiente::Producao, Servico::RecepcaoEvento, "https://nfe.fazenda.mg.gov.br/nfe2/services/NFeRecepcaoEvento4"},
        {"RS", Modelo::NFe, Ambiente::Producao, Servico::Inutilizacao, "https://nfe.sefazrs.rs.gov.br/ws/nfeinutilizacao/nfeinutilizacao4.asmx"},
        {"MA", Modelo::NFe, Ambiente::Producao, Servico::Autorizacao, "https://www.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"},
        {"PR", Modelo::NFCe, Ambiente::Homologacao, Servico::RetAutorizacao, "https://homologacao.nfce.sefa.pr.gov.br/nfce/NFeRetAutorizacao4"},
        {"SC", Modelo::NFe, Ambiente::Producao, Servico::ConsultaCadastro, "https://cad.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx"},
    };
    // Goes through enderecoOficial because enderecoServico can be redirected by
    // defineEnderecoServico while the program runs.
    for (const Caso &c : casos)
        EXPECT_EQ(enderecoOficial(QString::fromLatin1(c.uf), c.m, c.a, c.s), QString::fromLatin1(c.url)) << c.url;
    // The client reads the table (tests elsewhere point some homologation rows at a local server).
    EXPECT_EQ(enderecoServico(QStringLiteral("SC"), Modelo::NFCe, Ambiente::Producao, Servico::Autorizacao),
              QString::fromLatin1(casos[0].url));
    EXPECT_EQ(enderecoContingencia(QStringLiteral("SP"), Ambiente::Producao, Servico::Autorizacao),
              "https://www.svc.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx");
    EXPECT_TRUE(enderecoContingencia(QStringLiteral("SP"), Ambiente::Producao, Servico::Inutilizacao).isEmpty())
        << "the contingency authorities void no numbers";
    // The taxpayer query has no NFCe address and comes back empty, which is why servicos in the
    // next test leaves ConsultaCadastro out.
    EXPECT_TRUE(enderecoServico(QStringLiteral("SP"), Modelo::NFCe, Ambiente::Producao, Servico::ConsultaCadastro).isEmpty());

    EXPECT_EQ(enderecosConsulta(QStringLiteral("PR"), Ambiente::Producao).qrCode, "http://www.fazenda.pr.gov.br/nfce/qrcode");
    EXPECT_EQ(consultaOficial(QStringLiteral("RJ"), Ambiente::Homologacao).urlChave, "www.fazenda.rj.gov.br/nfce/consulta");
}

TEST(EnderecosSefaz, TodaUFTemTodosOsServicosEConsulta)
{
    // An ASSERT, because the loop below walks this same list: a missing state would otherwise just
    // be skipped and the test would still pass.
    ASSERT_EQ(siglasUF().size(), 27);
    const Servico servicos[] = {Servico::Autorizacao, Servico::RetAutorizacao, Servico::ConsultaProtocolo,
                                Servico::StatusServico, Servico::RecepcaoEvento, Servico::Inutilizacao};
    for (const QString &uf : siglasUF()) {
        // The round trip, such as SP to 35 and back to SP, also fails if two states share a code.
        EXPECT_EQ(siglaUF(codigoUF(uf)), uf);
        for (Ambiente a : {Ambiente::Producao, Ambiente::Homologacao}) {
            // Two models by six services make 12 addresses for each state and environment, 648
            // over the 27 states.
            for (Modelo m : {Modelo::NFe, Modelo::NFCe})
                for (Servico s : servicos)
                    EXPECT_TRUE(enderecoOficial(uf, m, a, s).startsWith(QStringLiteral("https://")))
                        << uf.toStdString() << ' ' << int(m) << ' ' << int(a) << ' ' << int(s);
            EXPECT_FALSE(enderecoContingencia(uf, a, Servico::Autorizacao).isEmpty()) << uf.toStdString();
            const EnderecosConsulta e = consultaOficial(uf, a);
            // The prefix is only "http" since some consultation pages are plain http, such as PR's
            // QR address above.
            EXPECT_TRUE(e.qrCode.startsWith(QStringLiteral("http"))) << uf.toStdString();
            // The address printed for typing the key may lack a scheme, as RJ's does, so only a
            // known piece of its path is looked for.
            EXPECT_TRUE(e.urlChave.contains(QStringLiteral("/nfce")) || e.urlChave.contains(QStringLiteral("/consulta"))
                        || e.urlChave.contains(QStringLiteral("portalnfce")))
                << uf.toStdString();
        }
    }
}

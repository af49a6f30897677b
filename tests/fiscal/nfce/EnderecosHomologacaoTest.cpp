// EnderecosSefaz.ini beside the program points homologation (never production) at a test
// authority, with the CA it chains to: the way the hand tryouts reach the fake authority.
#include "fiscal/nfce/DmNFe.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/fakes/FakeSefaz.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

void escreve(const QString &arquivo, const QByteArray &texto)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto);
}

} // namespace

TEST(EnderecosHomologacao, SoHomologacaoVaiAoEnderecoDoArquivo)
{
    using dfe::Ambiente;
    using dfe::Modelo;
    using dfe::Servico;
    fakes::FakeSefaz fake;
    const auto &t = fakes::certificadosTeste();
    QTemporaryDir pasta;
    const QString producao = dfe::enderecoServico(QStringLiteral("PR"), Modelo::NFCe, Ambiente::Producao, Servico::Autorizacao);

    // no file: nothing changes
    EXPECT_FALSE(TdmNFe::AplicarEnderecosHomologacao(pasta.path(), QStringLiteral("PR"), Modelo::NFCe, Ambiente::Homologacao));
    escreve(pasta.filePath(QStringLiteral("EnderecosSefaz.ini")),
            "[Homologacao]\nBase=" + fake.url().toUtf8() + "\nCAConfiavel=" + t.caPem.toUtf8() + "\n");
    // production never reads its addresses
    EXPECT_FALSE(TdmNFe::AplicarEnderecosHomologacao(pasta.path(), QStringLiteral("PR"), Modelo::NFCe, Ambiente::Producao));
    EXPECT_EQ(producao, dfe::enderecoServico(QStringLiteral("PR"), Modelo::NFCe, Ambiente::Producao, Servico::Autorizacao));

    EXPECT_TRUE(TdmNFe::AplicarEnderecosHomologacao(pasta.path(), QStringLiteral("PR"), Modelo::NFCe, Ambiente::Homologacao));
    EXPECT_EQ(TdmNFe::CAsConfiaveis(pasta.path(), Ambiente::Homologacao), QStringList{t.caPem});
    EXPECT_EQ(fake.url() + QStringLiteral("NFeAutorizacao4"),
              dfe::enderecoServico(QStringLiteral("PR"), Modelo::NFCe, Ambiente::Homologacao, Servico::Autorizacao));
    EXPECT_EQ(producao, dfe::enderecoServico(QStringLiteral("PR"), Modelo::NFCe, Ambiente::Producao, Servico::Autorizacao));

    // and the authority answers there, trusted through the CA of the file
    dfe::ConfigSefaz c;
    c.uf = QStringLiteral("PR");
    c.ambiente = Ambiente::Homologacao;
    c.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    c.caBundle = t.caPem;
    c.tempoLimiteMs = 5000;
    EXPECT_EQ(107, dfe::ClienteSefaz(c).status().cStat);
}

// With the file, homologation of every state, model, contingency authority and the national
// environment goes to the file's address (a correction letter to the key's state, an event of
// the recipient): nothing reaches an outside address during tries. Production stays official.
TEST(EnderecosHomologacao, EveryStateAndEventGoesToTheFilesAddress)
{
    using dfe::Ambiente;
    using dfe::Modelo;
    using dfe::Servico;
    QTemporaryDir pasta;
    const QString base = QStringLiteral("https://127.0.0.1:1/");
    escreve(pasta.filePath(QStringLiteral("EnderecosSefaz.ini")), "[Homologacao]\nBase=" + base.toUtf8() + "\n");
    const QString producao = dfe::enderecoServico(QStringLiteral("SP"), Modelo::NFe, Ambiente::Producao, Servico::RecepcaoEvento);
    // The settings name PA; the key and the events name others.
    ASSERT_TRUE(TdmNFe::AplicarEnderecosHomologacao(pasta.path(), QStringLiteral("PA"), Modelo::NFe, Ambiente::Homologacao));
    const struct {
        const char *uf;
        Modelo modelo;
        Servico servico;
        const char *nome;
    } casos[] = {{"SP", Modelo::NFe, Servico::RecepcaoEvento, "NFeRecepcaoEvento4"},
                 {"PA", Modelo::NFe, Servico::Autorizacao, "NFeAutorizacao4"},
                 {"MG", Modelo::NFe, Servico::Inutilizacao, "NFeInutilizacao4"},
                 {"RS", Modelo::NFCe, Servico::ConsultaProtocolo, "NFeConsultaProtocolo4"},
                 {"SVC-AN", Modelo::NFe, Servico::Autorizacao, "NFeAutorizacao4"},
                 {"AN", Modelo::NFe, Servico::RecepcaoEvento, "NFeRecepcaoEvento4"},
                 {"AN", Modelo::NFe, Servico::DistribuicaoDFe, "NFeDistribuicaoDFe"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.uf);
        EXPECT_EQ(dfe::enderecoServico(QString::fromLatin1(c.uf), c.modelo, Ambiente::Homologacao, c.servico), base + QLatin1String(c.nome));
    }
    EXPECT_EQ(dfe::enderecoServico(QStringLiteral("SP"), Modelo::NFe, Ambiente::Producao, Servico::RecepcaoEvento), producao);
    EXPECT_TRUE(producao.startsWith(QStringLiteral("https://")) && !producao.startsWith(base));
}

// The CAs of the file go besides the system's list: [Sefaz] CAConfiavel in both environments (a
// path relative to the folder as well), [Homologacao] CAConfiavel in homologation only.
TEST(EnderecosHomologacao, CasConfiaveisDosDoisAmbientes)
{
    using dfe::Ambiente;
    QTemporaryDir pasta;
    escreve(pasta.filePath(QStringLiteral("EnderecosSefaz.ini")),
            "[Sefaz]\nCAConfiavel=certs/cadeia.pem\n[Homologacao]\nCAConfiavel=/opt/teste/ca.pem\n");
    const QString relativo = pasta.filePath(QStringLiteral("certs/cadeia.pem"));
    EXPECT_EQ(TdmNFe::CAsConfiaveis(pasta.path(), Ambiente::Producao), QStringList{relativo});
    EXPECT_EQ(TdmNFe::CAsConfiaveis(pasta.path(), Ambiente::Homologacao), (QStringList{relativo, QStringLiteral("/opt/teste/ca.pem")}));
    QTemporaryDir vazia;
    EXPECT_TRUE(TdmNFe::CAsConfiaveis(vazia.path(), Ambiente::Producao).isEmpty());
}

// Version texts, manifest addresses, the manifest reader and the size texts.
#include "ApoioAtualizacao.h"
#include "apps/orvalen/atualizacao/Atualizador.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace atualizacao;

TEST(Versao, DoTextoLeAteQuatroPartesEIgnoraOResto)
{
    struct Caso { const char *texto; const char *completa; };
    const Caso casos[] = {
        {"", "0.0.0.0"},
        {"   ", "0.0.0.0"},
        {"7.4", "7.4.0.0"},
        {" v7.4.6 ", "7.4.6.0"},
        {"V7.4.6.12", "7.4.6.12"},
        {"7.4.6.12.9", "7.4.6.12"},
        {"7. 4 .x.3", "7.4.0.3"},
        {"70000.-1.5", "65535.0.5.0"},
        {"vv7.1", "0.1.0.0"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TVersao::DoTexto(QString::fromUtf8(c.texto)).Completa(), QLatin1String(c.completa)) << c.texto;
    EXPECT_EQ(TVersao::DoTexto(QStringLiteral("7.4.6.120")).Texto(), QStringLiteral("7.4.6"));
    EXPECT_TRUE(TVersao::DoTexto(QStringLiteral("0.0.0.9")).Vazia());
}

TEST(Versao, CompararIgnoraOBuild)
{
    const TVersao a = TVersao::DoTexto(QStringLiteral("7.4.6.120"));
    EXPECT_EQ(a.Compare(TVersao::DoTexto(QStringLiteral("7.4.6.200"))), 0);
    EXPECT_LT(a.Compare(TVersao::DoTexto(QStringLiteral("7.4.7"))), 0);
    EXPECT_GT(a.Compare(TVersao::DoTexto(QStringLiteral("7.3.60000"))), 0);
    EXPECT_LT(a.Compare(TVersao::DoTexto(QStringLiteral("8"))), 0);
}

TEST(Manifesto, EnderecoAPartirDoConfigurado)
{
    struct Caso { const char *configurado; const char *endereco; };
    const Caso casos[] = {
        {"", ""},
        {"   ", ""},
        {"servidor", ""},
        {"https://upd.loja.com.br", "https://upd.loja.com.br/versao.json"},
        {"https://upd.loja.com.br/", "https://upd.loja.com.br/versao.json"},
        {"https://upd.loja.com.br/orvalen", "https://upd.loja.com.br/orvalen/versao.json"},
        {"https://upd.loja.com.br/orvalen/pacote.zip", "https://upd.loja.com.br/orvalen/versao.json"},
        {" https://upd.loja.com.br/canal/estavel.JSON ", "https://upd.loja.com.br/canal/estavel.JSON"},
        {"upd.loja.com.br/orvalen", "upd.loja.com.br/orvalen/versao.json"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(EnderecoDoManifesto(QString::fromUtf8(c.configurado)), QString::fromUtf8(c.endereco)) << c.configurado;
}

TEST(Manifesto, ArquivoRelativoOuAbsoluto)
{
    TManifesto m;
    QString motivo;
    ASSERT_TRUE(LerManifesto(R"({"versao":"7.4.7","arquivo":" pacote-7.4.7.zip ","tamanho":1234,
        "sha256":" ABCDEF ","obrigatoria":true,"minima":"7.4.0","notas":"  linha 1\nlinha 2 ","extra":[1]})",
                             QStringLiteral("https://upd.loja.com.br/orvalen/versao.json"), m, motivo));
    EXPECT_TRUE(m.Lido);
    EXPECT_EQ(m.UrlPacote, QStringLiteral("https://upd.loja.com.br/orvalen/pacote-7.4.7.zip"));
    EXPECT_EQ(m.Tamanho, 1234);
    EXPECT_EQ(m.Sha256, QStringLiteral("abcdef"));
    EXPECT_TRUE(m.Obrigatoria);
    EXPECT_EQ(m.Minima.Texto(), QStringLiteral("7.4.0"));
    EXPECT_EQ(m.Notas, QStringLiteral("linha 1\nlinha 2"));

    ASSERT_TRUE(LerManifesto(R"({"versao":"7.4.7","arquivo":"HTTPS://cdn.loja.com.br/p.zip"})",
                             QStringLiteral("https://upd.loja.com.br/versao.json"), m, motivo));
    EXPECT_EQ(m.UrlPacote, QStringLiteral("HTTPS://cdn.loja.com.br/p.zip"));
    // A manual drop has no address: the name stays as it is.
    ASSERT_TRUE(LerManifesto(R"({"versao":"7.4.7","arquivo":"p.zip"})", QString(), m, motivo));
    EXPECT_EQ(m.UrlPacote, QStringLiteral("p.zip"));
}

TEST(Manifesto, ManifestosInvalidos)
{
    struct Caso { const char *json; const char *endereco; const char *motivo; };
    const Caso casos[] = {
        {"[1,2]", "https://a/versao.json", "O servidor respondeu, mas o conteúdo não é um manifesto válido."},
        {"<html>", "https://a/versao.json", "O servidor respondeu, mas o conteúdo não é um manifesto válido."},
        {R"({"versao":"0.0.0.5","arquivo":"p.zip"})", "https://a/versao.json", "O manifesto não traz o número da versão."},
        {R"({"versao":"7.4.7","arquivo":"  "})", "https://a/versao.json", "O manifesto não diz qual arquivo baixar."},
        {R"({"versao":"7.4.7","arquivo":"p.zip"})", "versao.json", "Não consegui montar o endereço do pacote."},
    };
    for (const Caso &c : casos) {
        TManifesto m;
        QString motivo;
        EXPECT_FALSE(LerManifesto(c.json, QString::fromUtf8(c.endereco), m, motivo)) << c.json;
        EXPECT_EQ(motivo, QString::fromUtf8(c.motivo));
        EXPECT_FALSE(m.Lido);
    }
    TManifesto m;
    QString motivo;
    EXPECT_THROW(LerManifesto(R"({"versao":"7.4.7","arquivo":"p.zip","tamanho":"12"})", QString(), m, motivo),
                 std::runtime_error);
    EXPECT_THROW(LerManifesto(R"({"versao":"7.4.7","arquivo":"p.zip","obrigatoria":"S"})", QString(), m, motivo),
                 std::runtime_error);
}

TEST(Manifesto, AssinaturaConfereSoComAChaveEOTextoPublicados)
{
    QByteArray privada, publica, outraPrivada, outraPublica;
    ASSERT_TRUE(GerarParDeChaves(privada, publica));
    ASSERT_TRUE(GerarParDeChaves(outraPrivada, outraPublica));
    TManifesto m;
    m.VersaoPublicada = QStringLiteral("7.4.7");
    m.Arquivo = QStringLiteral("p.zip");
    m.Tamanho = 10;
    m.Sha256 = QStringLiteral("ab");
    m.Assinatura = Assinar(m.TextoAssinado(), privada);
    EXPECT_TRUE(AssinaturaValida(m, publica));
    EXPECT_FALSE(AssinaturaValida(m, outraPublica));
    TManifesto mudado = m;
    mudado.Tamanho = 11;
    EXPECT_FALSE(AssinaturaValida(mudado, publica));
    mudado = m;
    mudado.Assinatura = QStringLiteral("nao-e-base64!");
    EXPECT_FALSE(AssinaturaValida(mudado, publica));
    mudado.Assinatura.clear();
    EXPECT_FALSE(AssinaturaValida(mudado, publica));
    EXPECT_FALSE(AssinaturaValida(m, QByteArray()));
}

TEST(Manifesto, TextoDoTamanho)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    struct Caso { qint64 bytes; const char *texto; };
    const Caso casos[] = {
        {0, "-"}, {-5, "-"}, {1, "0 KB"}, {1048575, "1.024 KB"}, {1048576, "1,0 MB"}, {1572864000, "1.500,0 MB"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TextoTamanho(c.bytes), QString::fromUtf8(c.texto)) << c.bytes;
}

TEST(Atualizador, PercentualArredondaMetadesParaOPar)
{
    struct Caso { qint64 baixado, total; int pct; };
    const Caso casos[] = {{5, 0, 0}, {5, -1, 0}, {1, 8, 12}, {3, 8, 38}, {1, 200, 0}, {3, 200, 2}, {999, 1000, 100},
                          {2000, 1000, 100}, {0, 1000, 0}};
    for (const Caso &c : casos)
        EXPECT_EQ(TAtualizador::PercentualDe(c.baixado, c.total), c.pct) << c.baixado << "/" << c.total;
}

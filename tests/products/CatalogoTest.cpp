// The online product catalogue against its fake: statuses and their texts, the codes never sent,
// the answer put into the record, and the photo with its proxy.
#include "catalogue/DMEstoque.h"
#include "fakes/FakeCatalogo.h"
#include "products/CadastroProduto.h"
#include "products/CatalogoProdutos.h"
#include "tests/catalogue/Apoio.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using produtos::TCatalogoProdutos;

// Encodes a plain red image in memory through a QBuffer over b, so the tests get real PNG bytes of
// a chosen size without a file on disk.
QByteArray png(int w, int h)
{
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(Qt::red);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    i.save(&buf, "PNG");
    return b;
}

TEST(CatalogoEndereco, OnlyHttpsOfPublicHostsIsFetched)
{
    for (const char *u : {"https://cdn.exemplo.com.br/f/1.jpg", "https://8.8.8.8/a.png"})
        EXPECT_TRUE(TCatalogoProdutos::EnderecoPublicoHttps(QUrl(QString::fromLatin1(u)))) << u;
    for (const char *u : {"http://cdn.exemplo.com.br/1.jpg", "https://10.0.0.1/a.jpg", "https://127.0.0.1:8443/a", "https://localhost/a",
                          "https://192.168.0.10/a", "https://172.16.5.1/a", "https://169.254.169.254/latest", "https://[::1]/a",
                          "https://intranet/a", "file:///etc/passwd", "ftp://exemplo.com/a"})
        EXPECT_FALSE(TCatalogoProdutos::EnderecoPublicoHttps(QUrl(QString::fromLatin1(u)))) << u;
}

// Gives each test an emptied brand and group table, a fake server and a configuration pointing at
// it. Members are destroyed in reverse order after TearDown, so the fake goes before the temporary
// folder.
class Catalogo : public catalogo_teste::BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Brands and groups are created while an answer is applied. Starting empty lets a test
        // read MARCA without a WHERE and expect a group to be reported as new.
        sql(QStringLiteral("DELETE FROM MARCA"));
        sql(QStringLiteral("DELETE FROM GRUPO"));
        cfg.endereco = fake.url();
        cfg.nome = QStringLiteral("Base Teste");
        cfg.token = QStringLiteral("TOKEN-OK");
        cfg.caConfiavel = fake.caPem(); // the test CA's file
        cfg.proxy = fake.urlProxy();
        cfg.conexaoMs = 1000;
        cfg.respostaMs = 1500;
        antes_ = QDir::currentPath();
        // The photo cache path is relative to the current folder, so moving into the temporary one
        // keeps imgProdutos out of the source or build tree.
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        // Must come before dir is destroyed, or the process would be left standing in a folder
        // that is being removed.
        QDir::setCurrent(antes_);
        BaseBanco::TearDown();
    }
    QTemporaryDir dir;
    fakes::FakeCatalogo fake{QStringLiteral("TOKEN-OK")};
    produtos::ConfigCatalogo cfg;
    QString antes_;
};

TEST_F(Catalogo, StatusesGiveTheirTextsAndSystemCodesAreNeverSent)
{
    // Codes ending in 1 to 4 get a forced status. The one ending in 5 is deliberately left
    // unregistered, to get the text for a product the catalogue does not know.
    fake.status(QStringLiteral("7891000000001"), 403);
    fake.status(QStringLiteral("7891000000002"), 429);
    fake.status(QStringLiteral("7891000000003"), 503);
    fake.status(QStringLiteral("7891000000004"), 418);
    TCatalogoProdutos cat(cfg);
    struct Caso {
        const char *gtin, *trecho;
    };
    // The fragments hold the name set in cfg.nome, which shows that the messages are built from
    // the configuration. 418 stands for a status without a text of its own: it gets the general
    // message with the number in it.
    const Caso enviados[] = {
        {"7891000000001", "não tem permissão para esta consulta. Confira o plano contratado na Base Teste."},
        {"7891000000002", "A cota de consultas da Base Teste acabou por enquanto."},
        {"7891000000003", "A Base Teste está fora do ar neste momento. Tente de novo mais tarde (erro 503)."},
        {"7891000000004", "A consulta não foi respondida pela Base Teste (erro 418). Preencha os dados à mão."},
        {"7891000000005", "Este código de barras não existe na Base Teste. Preencha os dados do produto à mão."},
    };
    for (const Caso &c : enviados) {
        const auto r = cat.ConsultarGTIN(QString::fromLatin1(c.gtin));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.trecho))) << r.erro.toStdString();
    }
    // Five codes, five requests: a 429 or a 503 is not tried again by itself.
    EXPECT_EQ(fake.alvos().size(), 5);
    EXPECT_EQ(fake.tokens().first(), QStringLiteral("TOKEN-OK"));

    // These are turned down before any request, among them a code with a letter and an empty one.
    // The request count below must therefore still be 5.
    for (const char *g : {"7770000000579", "7898888000129", "2012300015002", "78910001001X3", ""})
        EXPECT_FALSE(cat.ConsultarGTIN(QString::fromLatin1(g)).ok) << g;
    EXPECT_EQ(cat.ConsultarGTIN(QStringLiteral("7770000000579")).titulo, QStringLiteral("Código interno"));
    EXPECT_EQ(fake.alvos().size(), 5) << "nothing sent for them";

    // A changed copy, so cat and cfg keep the good token. A token the server refuses and a missing
    // token are told apart: the first gives an error text, the second a title of its own.
    produtos::ConfigCatalogo outro = cfg;
    outro.token = QStringLiteral("ERRADO");
    EXPECT_TRUE(TCatalogoProdutos(outro).ConsultarGTIN(QStringLiteral("7891000000009")).erro.contains(QStringLiteral("recusou o token")));
    outro.token.clear();
    EXPECT_EQ(TCatalogoProdutos(outro).ConsultarGTIN(QStringLiteral("7891000000009")).titulo, QStringLiteral("Consulta indisponível"));
    // cat still has the valid token here, so the text can only come from the failed exchange and
    // not from a refusal.
    fake.trava(true);
    EXPECT_TRUE(cat.ConsultarGTIN(QStringLiteral("7891000000009")).erro.startsWith(QStringLiteral("Não foi possível falar com a Base Teste.")));
    fake.trava(false);
}

TEST_F(Catalogo, TheAnswerFillsTheRecordAndThePhotoComesThroughTheProxyWhenRefused)
{
    fake.foto(QStringLiteral("arroz.png"), png(640, 480));
    // The last argument makes the fake refuse the direct download, which forces the way through
    // the proxy.
    fake.foto(QStringLiteral("bloqueada.png"), png(50, 50), true);
    // 4 letters x 10 = 40 characters, longer than the 35 that are kept of a brand name.
    const QString marca40 = QStringLiteral("ACME").repeated(10);
    // The values exercise the conversions: avg_price is 0, so the sale price must come from price
    // (5.9), and net_weight 5000 must become 5. The mid(6) cuts "https:" off the photo address,
    // leaving one that starts with "//", so the scheme has to be put back before the download.
    fake.produto(QStringLiteral("7891000100103"),
                 (R"({"description":"ARROZ TIPO 1","ncm":{"code":"10063021","full_description":"Arroz"},"avg_price":0,"price":5.9,)"
                  R"("net_weight":5000,"brand":{"name":")" + marca40 + R"("},"category":{"description":"Mercearia"},)"
                  R"("gtins":[{"commercial_unit":{"type_packaging":"Fardo","quantity_packaging":6}}],"gtin_picture":")"
                  + fake.urlFoto(QStringLiteral("arroz.png")).mid(6) + R"("})")
                     .toUtf8());
    TCatalogoProdutos cat(cfg);
    cat.EnderecoPermitido = [](const QUrl &u) { return u.scheme() == QLatin1String("https"); };
    const auto r = cat.ConsultarGTIN(QStringLiteral("7891000100103"));
    ASSERT_TRUE(r.ok) << r.erro.toStdString();
    TDMEstoque estoque(*dados);
    produtos::TCadastroProduto cad(*dados, estoque);
    // The record must be open as a new one before the answer is applied, since the values are
    // written into its fields.
    cad.Novo();
    const QStringList linhas = cat.AplicarDadosGTIN(*dados, cad, r.dados, QStringLiteral("7891000100103"));
    EXPECT_EQ(cad.Texto(QStringLiteral("DESCRICAO")), QStringLiteral("ARROZ TIPO 1"));
    EXPECT_EQ(cad.Numero(QStringLiteral("PR_VENDA")), catalogo_teste::D("5.90"));
    EXPECT_EQ(cad.Numero(QStringLiteral("PESO")), catalogo_teste::D("5"));
    // Cut from 40 to 35 characters: "ACME" eight times plus "ACM".
    EXPECT_EQ(valor(QStringLiteral("SELECT DESCRICAO FROM MARCA")).toString(), marca40.left(35));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Embalagem: Fardo com 6 unidades")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Grupo: Mercearia   (cadastrado agora)")));
    // Lower case and a trailing space still find the same brand, so a differently typed name does
    // not create a second row.
    EXPECT_EQ(TCatalogoProdutos::MarcaPorNome(*dados, marca40.left(35).toLower() + QStringLiteral(" ")),
              cad.Registro.value(QStringLiteral("FK_MARCA")).toInt());
    QImage foto;
    ASSERT_TRUE(foto.loadFromData(cad.Registro.value(QStringLiteral("FOTO")).toByteArray(), "JPEG")) << "stored as JPEG";
    EXPECT_EQ(foto.size(), QSize(640, 480)) << "a download is kept at its size";
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("imgProdutos/7891000100103.jpg"))));

    // Refused by the photo host: fetched again through the proxy.
    EXPECT_FALSE(cat.BaixarFoto(fake.urlFoto(QStringLiteral("bloqueada.png")), QStringLiteral("7891000000010")).isEmpty());
    // The proxy request is the last one seen, and it carries the photo address without its scheme.
    EXPECT_TRUE(fake.alvos().last().startsWith(QStringLiteral("/proxy?url=127.0.0.1"))) << fake.alvos().last().toStdString();
    // An address of the answer that is not a public https one is never fetched.
    TCatalogoProdutos restrito(cfg);
    // restrito keeps the normal address check. The count is taken first to show that a refused
    // address causes no request at all, neither direct nor through the proxy.
    const int pedidos = int(fake.alvos().size());
    EXPECT_TRUE(restrito.BaixarFoto(fake.urlFoto(QStringLiteral("arroz.png")), QStringLiteral("7891000000011")).isEmpty());
    EXPECT_TRUE(restrito.BaixarFoto(QStringLiteral("http://10.0.0.1/a.png"), QStringLiteral("7891000000012")).isEmpty());
    EXPECT_EQ(fake.alvos().size(), pedidos);
}

// FotoParaGravar gives a 300 x 300 image whatever the proportions, here from 800 x 200, and an
// empty result for bytes that are no image. The cache name must be digits only because it becomes
// part of a path: "12/34" would otherwise point into a subfolder.
TEST(FotoProduto, AnyFormatBecomesA300JpegAndTheCacheNameIsDigitsOnly)
{
    QImage foto;
    ASSERT_TRUE(foto.loadFromData(produtos::TCadastroProduto::FotoParaGravar(png(800, 200)), "JPEG"));
    EXPECT_EQ(foto.size(), QSize(300, 300));
    EXPECT_TRUE(produtos::TCadastroProduto::FotoParaGravar("nada").isEmpty());
    EXPECT_TRUE(produtos::TCadastroProduto::ArquivoFotoEmCache(QStringLiteral("7891000100103")).endsWith(QStringLiteral("imgProdutos/7891000100103.jpg")));
    for (const char *c : {"../../etc/passwd", "SEM GTIN", "", "12/34"})
        EXPECT_TRUE(produtos::TCadastroProduto::ArquivoFotoEmCache(QString::fromLatin1(c)).isEmpty()) << c;
}

} // namespace

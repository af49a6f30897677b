#pragma once
// The online product catalogue the product form asks by barcode (description, NCM, CEST, weights,
// price, brand, group, packaging, photo), and the photo download with its image proxy. The
// address, the catalogue's name shown in the messages, the token header and the proxy are settings
// (VENDAS_PARAMETROS.CATALOGO_*); the token is the company's (EMPRESA.TOKEN_COSMOS, sealed or clear).

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class TDados;

namespace db {
class Connection;
}

namespace produtos {

class TCadastroProduto;

struct ConfigCatalogo {
    QString endereco;                 // https base, e.g. https://host/api/
    QString nome = QStringLiteral("base de produtos online");
    QString cabecalhoToken = QStringLiteral("X-Token");
    QString token;
    QString proxy;                    // image proxy base (https); empty: none
    QString caConfiavel;
    int conexaoMs = 5000;
    int respostaMs = 10000;
};

ConfigCatalogo ConfigCatalogoDoSistema(db::Connection &c, int empresa, const QString &pastaPrograma);

struct RespostaCatalogo {
    bool ok = false;
    QString titulo; // of the warning when not ok
    QString erro;
    QJsonObject dados;
};

class TCatalogoProdutos {
public:
    explicit TCatalogoProdutos(ConfigCatalogo c) : c_(std::move(c)) {}

    // Codes the system made ("777", "7898888") and scale labels ("2") are never sent, nor a
    // code with other than digits, nor anything without a token.
    RespostaCatalogo ConsultarGTIN(const QString &gtin);
    // Puts the answer into the open record (creating a brand or group by name) and returns the
    // detail lines to show. Downloads the photo when the answer has one.
    QStringList AplicarDadosGTIN(TDados &d, TCadastroProduto &cad, const QJsonObject &o, const QString &gtin);
    // The photo of `endereco` as JPEG (cached in imgProdutos); empty when it could not be had.
    QByteArray BaixarFoto(const QString &endereco, const QString &gtin);

    // Which photo addresses of an answer may be fetched: https on a public host (tests widen it).
    std::function<bool(const QUrl &)> EnderecoPermitido = &EnderecoPublicoHttps;
    static bool EnderecoPublicoHttps(const QUrl &u);

    // Brand and group by name (the first 35 characters, case and blanks ignored), created when missing.
    static int MarcaPorNome(TDados &d, const QString &nome, bool *criada = nullptr);
    static int GrupoPorNome(TDados &d, const QString &nome, bool *criado = nullptr);

private:
    ConfigCatalogo c_;
};

} // namespace produtos

#pragma once
// A client of the standard PIX API (version 2) of a payment service provider: OAuth2 client
// credentials (the token is kept until it expires), mutual TLS with the company's certificate
// (PFX through OpenSSL, or certificate and key files), immediate charges, their query, refunds
// by e2eid and refund id, and the PIX received in a period. A refusal comes back as the
// problem answer's title and detail. Synchronous: each call waits for its answer (at most the
// time-out), running a local event loop. Nothing here writes a log: secrets stay in memory.

#include "platform/db/Decimal.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace pix {

struct Problema {
    QString titulo, detalhe;
    int status = 0;                 // HTTP status, 0 when the request did not reach the provider
    QString texto() const { return (titulo + QLatin1Char(' ') + detalhe).trimmed(); }
};

// Where a provider's API answers, per environment.
struct EnderecosPSP {
    QString base;                   // e.g. "https://host/api/v2" (the "/cob", "/pix" resources hang below)
    QString token;                  // full address of the token endpoint
    QString escopo;                 // scopes asked with the token, blank-separated; empty: none
};

struct CredenciaisPSP {
    QString clientId, clientSecret;
    QString developerKey;           // sent as the query parameter gw-dev-app-key when filled
    QString tokenFixo;              // a token given by the provider: used as is, no token request
    QString arqPfx, senhaPfx;
    QString arqCertificado, arqChavePrivada;
    QString caConfiavel;            // an extra CA file to trust (a private or test provider)
    int timeoutMs = 30000;
};

struct PedidoCobranca {
    QString txid;                   // given: created under it (PUT /cob/{txid}); empty: the provider picks it (POST /cob)
    QString chave;
    int expiracaoSeg = 3600;
    db::Decimal valor;
    QString solicitacao;            // text shown to the payer (up to 140)
    QString cpf, cnpj, nome;        // payer; none when both documents are empty
};

struct Cobranca {
    QString txid, pixCopiaECola, location, status, e2eid;
};

struct PixRecebido {
    QString e2eid, txid;
    db::Decimal valor;
    QDateTime horario;
    QString infoPagador;
};

class ClientePSP {
public:
    ClientePSP(EnderecosPSP enderecos, CredenciaisPSP credenciais);
    ~ClientePSP();
    ClientePSP(const ClientePSP &) = delete;
    ClientePSP &operator=(const ClientePSP &) = delete;

    // Each answers true when the provider accepted; otherwise `p` holds its problem.
    // Throws std::runtime_error when the certificate files cannot be read.
    bool criarCobranca(const PedidoCobranca &pedido, Cobranca &c, Problema &p);
    bool consultarCobranca(const QString &txid, Cobranca &c, Problema &p);
    // Removes an open charge (its status becomes REMOVIDA_PELO_USUARIO_RECEBEDOR); the provider
    // refuses a charge already paid.
    bool removerCobranca(const QString &txid, Cobranca &c, Problema &p);
    bool devolver(const QString &e2eid, const QString &idDevolucao, const db::Decimal &valor, QString &status,
                  Problema &p);
    bool pixRecebidos(const QDateTime &inicio, const QDateTime &fim, int pagina, int itensPorPagina,
                      std::vector<PixRecebido> &lista, Problema &p);

    // Whether a token is held and still valid (tests).
    bool temToken() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pix

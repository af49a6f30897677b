#pragma once
// The banks' collection APIs over Qt Network: OAuth2 client credentials (the token is kept
// until it expires), mutual TLS with a PFX (OpenSSL PKCS#12) or certificate and key files, and
// one adapter per bank for the registration and the write-off of a title: Banco do Brasil
// (API), Itaú, Sicoob/Bancoob, Sicredi and Inter. Addresses per bank and environment come from
// EnderecosBoleto.ini beside the program:
//
//   [cobItau]
//   Producao/Base=https://...      (the resources hang below it)
//   Producao/Token=https://...     (the token endpoint)
//   Homologacao/Base=...
//   Homologacao/Token=...
//   CAConfiavel=<file>             (an extra CA to trust, optional)
//
// Every request waits at most the time-out (30 s); a request that gets no answer comes back
// with HTTP code 0. The exchange log (`Registro`) gets the method, address, HTTP code and the
// JSON bodies; authorisation headers, tokens, client secrets and certificate passwords never
// reach it.
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Titulo.h"

#include <functional>
#include <memory>
#include <optional>

namespace boleto {

struct EnderecosApi {
    QString base, token, caConfiavel;
};

struct CredenciaisApi {
    QString clientId, clientSecret, keyUser, scope, versao;
    QString arqPfx, senhaPfx, arqCertificado, arqChave;
    int timeoutMs = 30000;
};

// The addresses of an institution in an environment; nothing when the file lacks them.
std::optional<EnderecosApi> LerEnderecosBoleto(const QString &pastaPrograma, const QString &instituicao, bool homologacao);
// Institutions with an adapter here.
bool TemAdaptadorApi(const QString &instituicao);

using RegistroApi = std::function<void(const QString &linha)>;

// The client of an institution with an adapter (nullptr otherwise). `beneficiario` carries the
// agreement, wallet, agency, account and beneficiary code; `pix` asks for a PIX code.
std::unique_ptr<ClienteBanco> CriarClienteApi(const QString &instituicao, const EnderecosApi &enderecos,
                                              const CredenciaisApi &credenciais, const Conta &beneficiario, bool pix,
                                              RegistroApi registro = {});

} // namespace boleto

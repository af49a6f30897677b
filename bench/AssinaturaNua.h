#pragma once
// One bare RSA signature of a text the size of a document's canonical SignedInfo, with SHA-1 as
// the fiscal documents sign: the yardstick the document benchmarks divide their CPU time by.

#include <QByteArray>

#include <openssl/evp.h>

namespace carga {

inline void assinaturaNua(EVP_PKEY *chave)
{
    static const QByteArray dados(600, 'x');
    unsigned char sig[512];
    size_t tam = sizeof sig;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, chave);
    EVP_DigestSign(ctx, sig, &tam, reinterpret_cast<const unsigned char *>(dados.constData()), size_t(dados.size()));
    EVP_MD_CTX_free(ctx);
}

} // namespace carga

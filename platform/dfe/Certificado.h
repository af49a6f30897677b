#pragma once
// The A1 certificate: a PKCS#12 (PFX) file with the private key and the certificate, read through OpenSSL.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <stdexcept>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace dfe {

class ErroCertificado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CertificadoA1 {
public:
    // Throws ErroCertificado with a message for the user (file missing, wrong password, no key).
    static std::shared_ptr<CertificadoA1> carregaPfx(const QString &arquivo, const QString &senha);
    static std::shared_ptr<CertificadoA1> carregaPfx(const QByteArray &pfx, const QString &senha);
    ~CertificadoA1();

    QString cnpj() const { return cnpj_; }          // from the ICP-Brasil field, or the ":" part of the CN
    QString titular() const { return titular_; }    // subject CN
    QDateTime validade() const { return validade_; }
    QDateTime inicio() const { return inicio_; }
    bool vencido(const QDateTime &agora = QDateTime::currentDateTimeUtc()) const { return agora > validade_; }
    QString numeroSerie() const { return serie_; }
    // Throws ErroCertificado "Certificado digital vencido em dd/mm/aaaa" past its validity, or
    // "Certificado digital válido somente a partir de dd/mm/aaaa" before it (dates in local time).
    void exigeValidade(const QDateTime &agora = QDateTime::currentDateTimeUtc()) const;

    QByteArray certificadoPem() const;
    QByteArray certificadoDer() const;
    QByteArray certificadoBase64() const;   // DER in Base64, as X509Certificate carries it
    QByteArray chavePem() const;            // unencrypted, only kept in memory
    EVP_PKEY *chave() const { return chave_; }
    X509 *certificado() const { return cert_; }

private:
    CertificadoA1() = default;
    EVP_PKEY *chave_ = nullptr;
    X509 *cert_ = nullptr;
    QString cnpj_, titular_, serie_;
    QDateTime validade_, inicio_;
};

using Certificado = std::shared_ptr<CertificadoA1>;

// The CNPJ a certificate carries: the ICP-Brasil field of its alternative names, else the ":" part
// of its CN; empty when it has none.
QString cnpjDoCertificado(X509 *cert);

// The text OpenSSL left for the last failure, for messages.
QString ultimoErroOpenSsl();

} // namespace dfe

/*
 * Opens a PFX with OpenSSL and keeps its private key and certificate for as long as the
 * CertificadoA1 lives. Loading also reads the dates, holder, CNPJ and serial number once, so later
 * calls need not parse again. Loading does not refuse an expired certificate: exigeValidade does
 * that and must be called separately. The export methods return independent copies as PEM, DER or
 * base64.
 */
#include "Certificado.h"

#include <QFile>
#include <QTimeZone>
#include <openssl/bn.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace dfe {

void CertificadoA1::exigeValidade(const QDateTime &agora) const
{
    // The stored dates are UTC but people read local ones: midnight UTC on the 10th appears as the
    // 9th at three hours behind.
    auto data = [](const QDateTime &d) { return d.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy")); };
    if (vencido(agora))
        throw ErroCertificado(QStringLiteral("Certificado digital vencido em %1").arg(data(validade_)).toStdString());
    // An unreadable start date is skipped instead of blocking the certificate; the exact starting
    // moment is accepted.
    if (inicio_.isValid() && agora < inicio_)
        throw ErroCertificado(QStringLiteral("Certificado digital válido somente a partir de %1").arg(data(inicio_)).toStdString());
}

QString ultimoErroOpenSsl()
{
    char buf[256] = {};
    // Returns the oldest error in this thread's queue; the rest are then cleared so that they do
    // not show up in a later report.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return {};
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

static QDateTime dataAsn1(const ASN1_TIME *t)
{
    struct tm tm = {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, so 125 and 4 become May 2025. The ASN.1
    // time is in GMT, hence UTC.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

// Keeps capital letters as well as digits, so a CNPJ with letters survives: "12.ABC.345/01DE-35"
// becomes "12ABC34501DE35". Punctuation, spaces and lower-case letters are dropped.
static QString soDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit() || (c >= u'A' && c <= u'Z'))
            r += c;
    return r;
}

// ICP-Brasil puts the company's CNPJ in an otherName of the alternative names (2.16.76.1.3.3).
static QString cnpjIcpBrasil(X509 *cert)
{
    QString cnpj;
    // This returns a newly allocated list that must be freed below; a certificate without
    // alternative names gives null.
    auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes)
        return cnpj;
    // The 1 makes OpenSSL accept only the dotted form, not a name.
    ASN1_OBJECT *oid = OBJ_txt2obj("2.16.76.1.3.3", 1);
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && cnpj.isEmpty(); ++i) {
        GENERAL_NAME *n = sk_GENERAL_NAME_value(nomes, i);
        // The type is tested first because d is a union, and otherName is valid only for
        // GEN_OTHERNAME.
        if (n->type != GEN_OTHERNAME || OBJ_cmp(n->d.otherName->type_id, oid) != 0)
            continue;
        ASN1_TYPE *v = n->d.otherName->value;
        // Only these string types are read; another type leaves cnpj empty and the search goes on.
        if (v->type == V_ASN1_OCTET_STRING || v->type == V_ASN1_PRINTABLESTRING || v->type == V_ASN1_UTF8STRING ||
            v->type == V_ASN1_IA5STRING) {
            const ASN1_STRING *s = v->value.asn1_string;
            // The length is passed explicitly, as an ASN.1 string need not end in a zero.
            cnpj = soDigitos(QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                                                 ASN1_STRING_length(s)));
        }
    }
    ASN1_OBJECT_free(oid);
    GENERAL_NAMES_free(nomes);
    // Any other length counts as not found, which sends the caller on to the holder's name.
    return cnpj.size() == 14 ? cnpj : QString();
}

QString cnpjDoCertificado(X509 *cert)
{
    if (!cert)
        return {};
    const QString icp = cnpjIcpBrasil(cert);
    if (!icp.isEmpty())
        return icp;
    char cn[512] = {};
    // The zeroed buffer stays an empty string if there is no common name; a longer one is cut to
    // fit.
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    const QString titular = QString::fromUtf8(cn);
    // The last colon is used because the name may contain others: "LOJA: FILIAL:12345678000195"
    // gives the final 14 digits. An 11-digit CPF there gives an empty result.
    const qsizetype dois = titular.lastIndexOf(u':');
    if (dois < 0)
        return {};
    const QString n = soDigitos(titular.mid(dois + 1));
    return n.size() == 14 ? n : QString();
}

std::shared_ptr<CertificadoA1> CertificadoA1::carregaPfx(const QString &arquivo, const QString &senha)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroCertificado(QStringLiteral("Arquivo do certificado não encontrado: %1").arg(arquivo).toStdString());
    return carregaPfx(f.readAll(), senha);
}

std::shared_ptr<CertificadoA1> CertificadoA1::carregaPfx(const QByteArray &pfx, const QString &senha)
{
    // Drops errors left by earlier calls, so they are not mistaken for this load's.
    ERR_clear_error();
    // The BIO reads pfx in place without copying, which works because parsing ends before this
    // function returns.
    BIO *bio = BIO_new_mem_buf(pfx.constData(), int(pfx.size()));
    PKCS12 *p12 = d2i_PKCS12_bio(bio, nullptr);
    BIO_free(bio);
    if (!p12)
        throw ErroCertificado("O arquivo do certificado não é um PFX válido");
    // Created before parsing so that its destructor frees the key and certificate on every throw
    // below.
    std::shared_ptr<CertificadoA1> c(new CertificadoA1);
    STACK_OF(X509) *ca = nullptr;
    const QByteArray s = senha.toUtf8();
    const int ok = PKCS12_parse(p12, s.constData(), &c->chave_, &c->cert_, &ca);
    // The container and the extra certificates are released before the result is tested, so a
    // failure leaks neither.
    PKCS12_free(p12);
    if (ca)
        sk_X509_pop_free(ca, X509_free);
    if (ok != 1)
        throw ErroCertificado("Senha do certificado incorreta ou arquivo danificado");
    // A PFX can be opened successfully and still lack one of the two.
    if (!c->chave_ || !c->cert_)
        throw ErroCertificado("O PFX não traz a chave privada e o certificado");
    c->validade_ = dataAsn1(X509_get0_notAfter(c->cert_));
    c->inicio_ = dataAsn1(X509_get0_notBefore(c->cert_));
    char cn[512] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(c->cert_), NID_commonName, cn, sizeof cn);
    c->titular_ = QString::fromUtf8(cn);
    c->cnpj_ = cnpjDoCertificado(c->cert_);
    // The number goes through a BIGNUM because a serial can exceed 64 bits; 255 becomes "FF".
    if (BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(c->cert_), nullptr)) {
        char *hex = BN_bn2hex(bn);
        c->serie_ = QString::fromLatin1(hex);
        OPENSSL_free(hex);
        BN_free(bn);
    }
    return c;
}

CertificadoA1::~CertificadoA1()
{
    // Both calls accept null, so a half-loaded object can be destroyed as well.
    EVP_PKEY_free(chave_);
    X509_free(cert_);
}

QByteArray CertificadoA1::certificadoPem() const
{
    BIO *b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert_);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    // The bytes are copied before BIO_free, since p points into the BIO's own memory.
    QByteArray r(p, n);
    BIO_free(b);
    return r;
}

QByteArray CertificadoA1::certificadoDer() const
{
    unsigned char *p = nullptr;
    // With p null, OpenSSL allocates the buffer itself, so it must go back through OPENSSL_free.
    const int n = i2d_X509(cert_, &p);
    QByteArray r(reinterpret_cast<char *>(p), n);
    OPENSSL_free(p);
    return r;
}

// One line of text without PEM headers.
QByteArray CertificadoA1::certificadoBase64() const { return certificadoDer().toBase64(); }

QByteArray CertificadoA1::chavePem() const
{
    BIO *b = BIO_new(BIO_s_mem());
    // No cipher is given, so the key comes out unencrypted.
    PEM_write_bio_PrivateKey(b, chave_, nullptr, nullptr, 0, nullptr, nullptr);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    QByteArray r(p, n);
    // Wipes the BIO's copy before it is freed; the returned array still holds the key and is the
    // caller's to protect.
    OPENSSL_cleanse(p, size_t(n));
    BIO_free(b);
    return r;
}

} // namespace dfe

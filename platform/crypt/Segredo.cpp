/*
 * Encrypts stored secrets with AES-256-GCM under a key kept in a file, and reads them back along
 * with values in older forms. protegerSegredo creates the key file when it is absent;
 * revelarSegredo only reads it. Both find it through the folder given to definirPastaSegredos, so
 * that folder must be set before the first use. The folder and the key file are guarded by one
 * mutex.
 */
#include "Segredo.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace cripto {

namespace {

// Marks the encrypted form. Crypt writes only hex digits, so its output can never start with this
// G.
const QByteArray kPrefixo = "GCM1:";

QMutex &mutex()
{
    static QMutex m;
    return m;
}

QString &pasta()
{
    static QString p;
    return p;
}

QString mensagemArquivo(const QString &motivo, const QString &caminho)
{
    return QStringLiteral("%1: %2. Copie o arquivo %3 de um computador da instalação para a pasta do sistema "
                          "(junto do Banco.ini).")
        .arg(motivo, QDir::toNativeSeparators(caminho), QString::fromLatin1(kArquivoChaveSegredos));
}

// The 32-byte key; made when absent only if `criar`.
QByteArray chave(bool criar)
{
    // Must come before the lock: it reaches pastaSegredos, which takes the same non-recursive
    // mutex, and the thread would block itself.
    const QString caminho = arquivoChaveSegredos();
    // Held until the file is written, so two threads of the process cannot each create a different
    // key.
    QMutexLocker l(&mutex());
    QFile f(caminho);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray k = QByteArray::fromHex(f.readAll().trimmed());
        // The file holds 64 hex digits for 32 bytes. A damaged file raises an error instead of
        // being replaced, since a new key could not open values already stored.
        if (k.size() != 32)
            throw ErroSegredo(mensagemArquivo(QStringLiteral("Arquivo de chave dos segredos danificado"), caminho).toStdString());
        return k;
    }
    if (!criar)
        throw ErroSegredo(mensagemArquivo(QStringLiteral("Arquivo de chave dos segredos não encontrado"), caminho).toStdString());
    QByteArray k(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(k.data()), 32) != 1)
        throw ErroSegredo("Falha ao gerar a chave dos segredos");
    // Owner-only from its first byte: the temporary file is narrowed before the key is written.
    QSaveFile s(caminho);
    // commit() moves the finished temporary file into place, so a failed write leaves no
    // half-written key under the real name.
    if (!s.open(QIODevice::WriteOnly) || !s.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        s.write(k.toHex() + '\n') < 0 || !s.commit())
        throw ErroSegredo(mensagemArquivo(QStringLiteral("Não foi possível criar o arquivo de chave dos segredos"), caminho).toStdString());
    return k;
}

} // namespace

void definirPastaSegredos(const QString &p)
{
    QMutexLocker l(&mutex());
    pasta() = p;
}

QString pastaSegredos()
{
    QMutexLocker l(&mutex());
    return pasta();
}

QString arquivoChaveSegredos()
{
    const QString p = pastaSegredos();
    // With no folder set, the current directory is used, so the key's location then depends on
    // where the process runs.
    return QDir(p.isEmpty() ? QDir::currentPath() : p).filePath(QString::fromLatin1(kArquivoChaveSegredos));
}

bool segredoProtegido(const QString &armazenado) { return armazenado.startsWith(QLatin1StringView(kPrefixo)); }

QString protegerSegredo(const QString &texto)
{
    if (texto.isEmpty())
        return {};
    const QByteArray k = chave(true);
    const QByteArray claro = texto.toUtf8();
    unsigned char nonce[12];
    RAND_bytes(nonce, sizeof nonce);
    QByteArray cifrado(claro.size(), '\0');
    unsigned char tag[16];
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // The chain stops at the first failing step. The tag can be fetched only after the final step
    // has completed.
    const bool ok = EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(k.constData()), nonce) == 1 &&
                    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(cifrado.data()), &n,
                                      reinterpret_cast<const unsigned char *>(claro.constData()), int(claro.size())) == 1 &&
                    EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char *>(cifrado.data()) + n, &m) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok)
        throw ErroSegredo("Falha ao proteger o segredo");
    // Stored as 12 bytes of nonce, the ciphertext, then 16 bytes of tag; revelarSegredo cuts at
    // these positions. Five bytes of text make 33 bytes, 44 Base64 characters, and 49 with the
    // prefix.
    const QByteArray tudo = QByteArray(reinterpret_cast<const char *>(nonce), 12) + cifrado +
                            QByteArray(reinterpret_cast<const char *>(tag), 16);
    return QString::fromLatin1(kPrefixo + tudo.toBase64());
}

QString revelarSegredo(const QString &armazenado, const Chave &antiga)
{
    if (armazenado.isEmpty())
        return {};
    if (!segredoProtegido(armazenado)) {
        // scrambled by Crypt (pairs of hex digits) when that gives readable text; else stored plain
        try {
            const QString d = Crypt(QStringLiteral("D"), armazenado, antiga);
            bool legivel = !d.isEmpty();
            // A plain value such as "1234" is valid hex too, so this test decides: every character
            // must lie between 32 and 255 and not be 127. When Crypt throws, for an odd length or
            // a missing key for example, the value is likewise taken as plain.
            for (QChar ch : d)
                legivel = legivel && ch.unicode() >= 32 && ch.unicode() != 127 && ch.unicode() < 256;
            if (legivel)
                return d;
        } catch (const std::exception &) {
        }
        return armazenado;
    }
    const QByteArray tudo = QByteArray::fromBase64(armazenado.mid(kPrefixo.size()).toLatin1());
    // 28 is nonce plus tag; anything shorter cannot be split into the three parts.
    if (tudo.size() < 28)
        throw ErroSegredo(mensagemArquivo(QStringLiteral("Segredo gravado danificado"), arquivoChaveSegredos()).toStdString());
    // Passes false because a newly made key could never open a value that already exists; a
    // missing file is reported instead.
    const QByteArray k = chave(false);
    const QByteArray cifrado = tudo.mid(12, tudo.size() - 28);
    QByteArray tag = tudo.right(16);
    QByteArray claro(cifrado.size(), '\0');
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // The tag must be set before the final step, which succeeds only if it matches key, nonce and
    // ciphertext. Until then the bytes in claro are unverified, so they are returned only when ok
    // holds.
    const bool ok =
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(k.constData()),
                           reinterpret_cast<const unsigned char *>(tudo.constData())) == 1 &&
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char *>(claro.data()), &n,
                          reinterpret_cast<const unsigned char *>(cifrado.constData()), int(cifrado.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char *>(claro.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok)
        throw ErroSegredo(mensagemArquivo(QStringLiteral("O segredo gravado não abre com a chave deste computador"), arquivoChaveSegredos()).toStdString());
    return QString::fromUtf8(claro);
}

} // namespace cripto

/*
 * Turns passwords into self-describing PBKDF2 texts and checks typed passwords against them or
 * against the older stored forms. Gerar writes the format and separar is its one parser, so the
 * two must change together. Verificar, EhHash and PrecisaAtualizar all rest on separar, and
 * Conferir combines them to try the candidates and offer a replacement hash. Gravar is the only
 * step that touches the database.
 */
#include "core/access/SenhaProtegida.h"

#include "platform/crypt/Crypt.h"
#include "platform/db/Database.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <stdexcept>

namespace senha {

namespace {

// Also the mark that tells a hash from the older forms: if it changed, stored hashes would no
// longer be recognised.
const QString kPrefixo = QStringLiteral("$pbkdf2-sha256$");
std::atomic<int> g_iteracoes{kIteracoes};
constexpr int kBytesHash = 32;
// Without padding, the 16-byte salt takes 22 characters and the 32-byte hash 43, so a text with
// 600000 iterations is 88 characters long.
constexpr auto kBase64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

QByteArray derivar(const QString &clara, const QByteArray &sal, int iteracoes)
{
    const QByteArray texto = clara.toUtf8();
    QByteArray saida(kBytesHash, '\0');
    // A failure throws, so the zero-filled buffer is never returned as if it were a hash.
    if (PKCS5_PBKDF2_HMAC(texto.constData(), texto.size(), reinterpret_cast<const unsigned char *>(sal.constData()), sal.size(),
                          iteracoes, EVP_sha256(), saida.size(), reinterpret_cast<unsigned char *>(saida.data()))
        != 1)
        throw std::runtime_error("falha ao calcular o hash da senha");
    return saida;
}

struct Partes {
    int iteracoes = 0;
    QByteArray sal, hash;
};

// On false, p may be partly filled and must not be used.
bool separar(const QString &guardada, Partes *p)
{
    if (!guardada.startsWith(kPrefixo))
        return false;
    // The base64 alphabet has no '$', so a well-formed text always splits into exactly three
    // parts: iterations, salt and hash.
    const QStringList l = guardada.mid(kPrefixo.size()).split(QLatin1Char('$'));
    if (l.size() != 3)
        return false;
    bool ok = false;
    p->iteracoes = l[0].toInt(&ok);
    if (!ok || p->iteracoes < 1)
        return false;
    // By default Qt skips invalid characters when decoding; the abort flag makes a damaged text
    // fail instead.
    const auto sal = QByteArray::fromBase64Encoding(l[1].toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(l[2].toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!sal || !hash || sal.decoded.isEmpty() || hash.decoded.size() != kBytesHash)
        return false;
    p->sal = sal.decoded;
    p->hash = hash.decoded;
    return true;
}

} // namespace

int Iteracoes()
{
    return g_iteracoes.load();
}

void DefinirIteracoes(int iteracoes)
{
    g_iteracoes.store(iteracoes > 0 ? iteracoes : kIteracoes);
}

QString Gerar(const QString &clara, int iteracoes)
{
    if (iteracoes <= 0)
        iteracoes = Iteracoes();
    QByteArray sal(kBytesSal, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(sal.data()), sal.size()) != 1)
        throw std::runtime_error("falha ao gerar o sal da senha");
    return kPrefixo + QString::number(iteracoes) + QLatin1Char('$') + QString::fromLatin1(sal.toBase64(kBase64)) + QLatin1Char('$')
        + QString::fromLatin1(derivar(clara, sal, iteracoes).toBase64(kBase64));
}

bool EhHash(const QString &guardada)
{
    Partes p;
    return separar(guardada, &p);
}

bool Verificar(const QString &clara, const QString &guardada)
{
    Partes p;
    if (!separar(guardada, &p))
        return false;
    // Uses the iterations stored with the hash, not the current setting, so older hashes still
    // verify after the setting changes.
    const QByteArray calculado = derivar(clara, p.sal, p.iteracoes);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. separar has already ensured
    // that the stored hash has kBytesHash bytes.
    return CRYPTO_memcmp(calculado.constData(), p.hash.constData(), kBytesHash) == 0;
}

bool PrecisaAtualizar(const QString &guardada)
{
    Partes p;
    // With the setting at 600000, a hash of 100000 iterations is due for replacement; one of
    // 600000 or more is kept.
    return !separar(guardada, &p) || p.iteracoes < Iteracoes();
}

Resultado Conferir(const QString &digitada, const QString &guardada, bool embaralhada, bool sensivelAoCaso)
{
    QStringList candidatas{digitada};
    // "Abc1" is tried as typed and then as "ABC1"; "ABC1" is tried once, which saves a second slow
    // derivation.
    if (!sensivelAoCaso && digitada.toUpper() != digitada)
        candidatas << digitada.toUpper();
    Resultado r;
    for (const QString &c : candidatas) {
        bool ok = false;
        // The hash test must come first: Gravar leaves ECAIXA = 'C', so embaralhada is also true
        // for rows that already hold a hash.
        if (EhHash(guardada)) {
            ok = Verificar(c, guardada);
        } else if (embaralhada) {
            // Same text, same scrambled form: the typed password is scrambled and compared.
            try {
                ok = !guardada.isEmpty() ? cripto::Crypt(QStringLiteral("C"), c) == guardada : c.isEmpty();
            } catch (const std::exception &) {
                ok = false; // no key configured: the old form cannot be checked
            }
        } else {
            ok = c == guardada;
        }
        if (ok) {
            r.confere = true;
            // The new hash is made from the candidate that matched, which may be the upper-cased
            // one.
            if (PrecisaAtualizar(guardada))
                r.novaGuardada = Gerar(c);
            return r;
        }
    }
    return r;
}

void Gravar(db::Connection &c, int codigoUsuario, const QString &hash)
{
    // Stops a clear or scrambled password from being written by mistake, before the row is
    // touched.
    if (!EhHash(hash))
        throw std::invalid_argument("senha::Gravar: valor nao e um hash de senha");
    c.execute(QStringLiteral("UPDATE USUARIOS SET SENHA = :S, ECAIXA = 'C' WHERE CODIGO = :C"),
              {{QStringLiteral("S"), hash}, {QStringLiteral("C"), codigoUsuario}});
    c.commit();
}

} // namespace senha

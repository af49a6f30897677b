#include "Manifesto.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMutex>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#ifndef VAREJO_CHAVE_ATUALIZACAO
#define VAREJO_CHAVE_ATUALIZACAO ""
#endif

namespace atualizacao {

namespace {
QMutex g_travaManifesto;
QByteArray g_chave;
bool g_chaveDefinida = false;

bool ComecaComEsquema(const QString &t)
{
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

struct LiberaChave { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct LiberaMd { void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); } };
} // namespace

QString TManifesto::TextoAssinado() const
{
    return VersaoPublicada + QLatin1Char('\n') + Arquivo + QLatin1Char('\n') + QString::number(Tamanho)
        + QLatin1Char('\n') + Sha256;
}

bool LerManifesto(const QByteArray &aJson, const QString &aEndereco, TManifesto &m, QString &aMotivo)
{
    m = TManifesto();
    aMotivo.clear();
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(aJson, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject()) {
        aMotivo = QStringLiteral("O servidor respondeu, mas o conteúdo não é um manifesto válido.");
        return false;
    }
    const QJsonObject o = doc.object();
    auto texto = [&](const char *chave) {
        const QJsonValue v = o.value(QLatin1String(chave));
        return v.isString() ? v.toString() : QString();
    };
    m.VersaoPublicada = texto("versao").trimmed();
    m.Versao = TVersao::DoTexto(m.VersaoPublicada);
    m.Arquivo = texto("arquivo").trimmed();
    if (o.contains(QLatin1String("tamanho"))) {
        const QJsonValue v = o.value(QLatin1String("tamanho"));
        const double d = v.toDouble();
        if (!v.isDouble() || d != double(qint64(d)))
            throw std::runtime_error("O valor de \"tamanho\" no manifesto não é um número inteiro.");
        m.Tamanho = qint64(d);
    }
    m.Sha256 = texto("sha256").trimmed().toLower();
    if (o.contains(QLatin1String("obrigatoria"))) {
        const QJsonValue v = o.value(QLatin1String("obrigatoria"));
        if (!v.isBool())
            throw std::runtime_error("O valor de \"obrigatoria\" no manifesto não é verdadeiro nem falso.");
        m.Obrigatoria = v.toBool();
    }
    m.Minima = TVersao::DoTexto(texto("minima"));
    m.Notas = texto("notas").trimmed();
    m.Assinatura = texto("assinatura").trimmed();

    if (m.Versao.Vazia()) {
        aMotivo = QStringLiteral("O manifesto não traz o número da versão.");
        return false;
    }
    if (m.Arquivo.isEmpty()) {
        aMotivo = QStringLiteral("O manifesto não diz qual arquivo baixar.");
        return false;
    }
    if (ComecaComEsquema(m.Arquivo)) {
        m.UrlPacote = m.Arquivo;
    } else if (!aEndereco.isEmpty()) {
        const int barra = aEndereco.lastIndexOf(QLatin1Char('/'));
        if (barra < 0) {
            aMotivo = QStringLiteral("Não consegui montar o endereço do pacote.");
            return false;
        }
        m.UrlPacote = aEndereco.left(barra + 1) + m.Arquivo;
    } else {
        m.UrlPacote = m.Arquivo;
    }
    m.Lido = true;
    return true;
}

QString EnderecoDoManifesto(const QString &aConfigurado)
{
    const QString t = aConfigurado.trimmed();
    if (t.isEmpty())
        return QString();
    if (t.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return t;
    const int esquema = t.indexOf(QLatin1String("://"));
    QString depois;
    if (esquema < 0) {
        if (!t.contains(QLatin1Char('/')))
            return QString();
        depois = t;
    } else {
        depois = t.mid(esquema + 3);
    }
    if (!depois.contains(QLatin1Char('/')))
        return t + QStringLiteral("/versao.json");
    const int barra = t.lastIndexOf(QLatin1Char('/'));
    const QString ultimo = t.mid(barra + 1);
    if (ultimo.isEmpty())
        return t + QStringLiteral("versao.json");
    if (!ultimo.contains(QLatin1Char('.')))
        return t + QStringLiteral("/versao.json");
    return t.left(barra + 1) + QStringLiteral("versao.json");
}

QByteArray ChavePublica()
{
    QMutexLocker l(&g_travaManifesto);
    if (g_chaveDefinida)
        return g_chave;
    return QByteArray::fromBase64(QByteArrayLiteral(VAREJO_CHAVE_ATUALIZACAO));
}

void DefinirChavePublica(const QByteArray &aChaveRaw)
{
    QMutexLocker l(&g_travaManifesto);
    g_chave = aChaveRaw;
    g_chaveDefinida = !aChaveRaw.isEmpty();
}

bool AssinaturaValida(const TManifesto &aManifesto)
{
    return AssinaturaValida(aManifesto, ChavePublica());
}

bool AssinaturaValida(const TManifesto &m, const QByteArray &aChave)
{
    if (aChave.size() != 32 || m.Assinatura.isEmpty())
        return false;
    const QByteArray assinatura = QByteArray::fromBase64(m.Assinatura.toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    if (assinatura.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, LiberaChave> chave(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(aChave.constData()), 32));
    std::unique_ptr<EVP_MD_CTX, LiberaMd> ctx(EVP_MD_CTX_new());
    if (!chave || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, chave.get()) != 1)
        return false;
    const QByteArray texto = m.TextoAssinado().toUtf8();
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(assinatura.constData()),
                            size_t(assinatura.size()), reinterpret_cast<const unsigned char *>(texto.constData()),
                            size_t(texto.size())) == 1;
}

QString Assinar(const QString &aTexto, const QByteArray &aPrivada)
{
    if (aPrivada.size() != 32)
        return QString();
    std::unique_ptr<EVP_PKEY, LiberaChave> chave(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(aPrivada.constData()), 32));
    std::unique_ptr<EVP_MD_CTX, LiberaMd> ctx(EVP_MD_CTX_new());
    if (!chave || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, chave.get()) != 1)
        return QString();
    const QByteArray texto = aTexto.toUtf8();
    unsigned char sig[64];
    size_t n = sizeof sig;
    if (EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char *>(texto.constData()),
                       size_t(texto.size())) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(sig), int(n)).toBase64());
}

bool GerarParDeChaves(QByteArray &aPrivada, QByteArray &aPublica)
{
    std::unique_ptr<EVP_PKEY, LiberaChave> chave(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!chave)
        return false;
    size_t n = 32;
    aPrivada.resize(32);
    aPublica.resize(32);
    if (EVP_PKEY_get_raw_private_key(chave.get(), reinterpret_cast<unsigned char *>(aPrivada.data()), &n) != 1)
        return false;
    n = 32;
    return EVP_PKEY_get_raw_public_key(chave.get(), reinterpret_cast<unsigned char *>(aPublica.data()), &n) == 1;
}

QString Sha256DoArquivo(const QString &aCaminho)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    std::unique_ptr<EVP_MD_CTX, LiberaMd> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return QString();
    QByteArray bloco(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(bloco.data(), bloco.size());
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), bloco.constData(), size_t(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex());
}

QString TextoTamanho(qint64 aBytes)
{
    if (aBytes <= 0)
        return QStringLiteral("-");
    const QLocale l;
    if (aBytes < 1048576)
        return l.toString(double(aBytes) / 1024.0, 'f', 0) + QStringLiteral(" KB");
    return l.toString(double(aBytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace atualizacao

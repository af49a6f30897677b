/*
 * Talks to the national NFS-e service: a document is signed, compressed and posted as JSON, or a
 * query is sent, and the answer is flattened into one TRespostaNFSe. The public calls differ in
 * path and body only and meet in chama, which sets up TLS, sends, sorts failures into exceptions
 * or error entries, and decodes the returned XML. The target address is resolved again on each
 * call from a process-wide override, then the INI file read at construction, then the published
 * address. That override table and the set of addresses already logged are shared by all clients
 * under one mutex.
 */
#include "ClienteNacional.h"

#include "Compactacao.h"
#include "Leitor.h"
#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "https/ClienteHttps.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

namespace nfse {

namespace {

// State for the whole process. definidas is keyed by int(Ambiente), avisadas by "section|base",
// and the mutex must be held to touch either.
struct Bases {
    QMutex mutex;
    QHash<int, QString> definidas;
    QSet<QString> avisadas;
};

Bases &bases()
{
    // Created once on first use, which the language makes thread-safe, and never deleted, so it
    // stays usable while other statics are being destroyed at exit.
    static Bases *b = new Bases;
    return *b;
}

// The result is both the INI group name and part of the log key, so changing a text here stops
// existing files from being read.
QString secao(Ambiente a)
{
    return a == Ambiente::Producao ? QStringLiteral("Producao") : QStringLiteral("Homologacao");
}

void avisaUmaVez(const QString &base, Ambiente a)
{
    Bases &b = bases();
    {
        // Lookup and insertion share one lock, so two threads cannot both log the same address.
        // The block ends before TLog is called, which keeps the mutex free during logging.
        QMutexLocker lock(&b.mutex);
        const QString chave = secao(a) + u'|' + base;
        if (b.avisadas.contains(chave))
            return;
        b.avisadas.insert(chave);
    }
    TLog::Aviso(QStringLiteral("NFSe"), QStringLiteral("EnderecosNFSe.ini"),
                (a == Ambiente::Producao ? QStringLiteral("producao enviada a %1") : QStringLiteral("homologacao enviada a %1"))
                    .arg(base));
}

QString semBarraFinal(QString s)
{
    s = s.trimmed();
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

// Keeps ASCII letters and digits only and uppercases them, so "ab-12.3" gives "AB123". Accented
// letters are dropped, not converted.
QString somenteLetrasEDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            r += c.toUpper();
    return r;
}

// Accepts a field sent as text or as a number. Format 'f' with 0 decimals keeps 1234567 from
// turning into exponent notation. A missing field, null, boolean, array or object gives an empty
// string.
QString textoJson(const QJsonValue &v)
{
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', 0);
    return {};
}

// For each part the first spelling with a non-empty value wins. An empty object gives an error
// with three empty parts, which still counts as an error in the caller's list.
TErroNFSe erroDe(const QJsonObject &o)
{
    auto campo = [&](std::initializer_list<const char *> nomes) {
        for (const char *n : nomes)
            if (const QString t = textoJson(o.value(QLatin1String(n))); !t.isEmpty())
                return t;
        return QString();
    };
    return {campo({"codigo", "Codigo"}), campo({"descricao", "Descricao", "mensagem"}), campo({"complemento", "Complemento"})};
}

// The failure of a call that got no HTTP answer, told apart as the NF-e's client does.
dfe::ErroComunicacao semResposta(const https::Resposta &r)
{
    using F = dfe::FalhaComunicacao;
    const std::string detalhe = r.erroRede.toStdString();
    // TLS 1.3: the server's refusal of the company's certificate comes after the handshake, as a
    // read error with the server's alert.
    const QString t = r.erroRede.toLower();
    // Tested before the network code, because an alert read after the handshake need not be
    // reported as a handshake failure. The result is not marked as "nothing sent": by then the
    // request may already have left.
    if (t.contains(QLatin1String(" alert "))) {
        // "alert certificate required" gives CertificadoRecusado, while "alert protocol version"
        // matches none of the three texts and gives AlertaDoServidor.
        const dfe::CausaTls causa = t.contains(QLatin1String("certificate")) || t.contains(QLatin1String("unknown ca")) ||
                                            t.contains(QLatin1String("access denied"))
                                        ? dfe::CausaTls::CertificadoRecusado
                                        : dfe::CausaTls::AlertaDoServidor;
        return dfe::ErroComunicacao((dfe::textoCausaTls(causa) + QStringLiteral(": ") + r.erroRede).toStdString(), F::Tls, causa,
                                    detalhe);
    }
    switch (QNetworkReply::NetworkError(r.codigoErroRede)) {
    case QNetworkReply::TimeoutError:
    // Qt reports an aborted reply with this code, so it is treated like a time-out. Neither case
    // is marked as "nothing sent", since the server may have processed the request without its
    // answer arriving.
    case QNetworkReply::OperationCanceledError:
        return dfe::ErroComunicacao(("O ambiente nacional da NFS-e não respondeu no tempo limite: " + detalhe), F::TempoEsgotado,
                                    dfe::CausaTls::Nenhuma, detalhe);
    case QNetworkReply::SslHandshakeFailedError: {
        // The first match decides, so the order matters: refusal of our certificate, then wrong
        // host name, then an untrusted server. A text about the host name not matching the
        // certificate reaches the second test, because the first looks for longer phrases than
        // "certificate" alone.
        const dfe::CausaTls causa = t.contains(QLatin1String("certificate required")) || t.contains(QLatin1String("bad certificate")) ||
                                            t.contains(QLatin1String("unknown ca")) || t.contains(QLatin1String("handshake failure"))
                                        ? dfe::CausaTls::CertificadoRecusado
                                    : t.contains(QLatin1String("host name")) || t.contains(QLatin1String("hostname"))
                                        ? dfe::CausaTls::NomeDoServidor
                                    : t.contains(QLatin1String("issuer")) || t.contains(QLatin1String("self signed")) ||
                                            t.contains(QLatin1String("not trusted")) || t.contains(QLatin1String("verify"))
                                        ? dfe::CausaTls::ServidorNaoConfiavel
                                        : dfe::CausaTls::Negociacao;
        // The request is written only after the handshake, so a failure here proves that the
        // server received no document.
        return std::move(dfe::ErroComunicacao((dfe::textoCausaTls(causa) + QStringLiteral(": ") + r.erroRede).toStdString(),
                                              F::Tls, causa, detalhe)
                             .defineNadaEnviado(true));
    }
    case QNetworkReply::ConnectionRefusedError:
    // No connection was made, so this too can be marked as "nothing sent". The default case below
    // cannot tell how far the call got and leaves the mark out.
    case QNetworkReply::HostNotFoundError:
        return std::move(dfe::ErroComunicacao("Sem conexão com o ambiente nacional da NFS-e: " + detalhe, F::SemConexao,
                                              dfe::CausaTls::Nenhuma, detalhe)
                             .defineNadaEnviado(true));
    default:
        return dfe::ErroComunicacao("Sem resposta do ambiente nacional da NFS-e: " + detalhe, F::SemConexao,
                                    dfe::CausaTls::Nenhuma, detalhe);
    }
}

} // namespace

QString basePublicada(Ambiente a)
{
    return a == Ambiente::Producao ? QStringLiteral("https://sefin.nfse.gov.br/SefinNacional")
                                   : QStringLiteral("https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
}

// Each early return gives an empty structure, which Base() takes as "use the published address". A
// CAConfiavel without a Base is therefore ignored as well.
EnderecosNFSe lerEnderecosNFSe(const QString &pasta, Ambiente a)
{
    EnderecosNFSe r;
    if (pasta.isEmpty())
        return r;
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("EnderecosNFSe.ini"));
    if (!QFileInfo::exists(arquivo))
        return r;
    QSettings ini(arquivo, QSettings::IniFormat);
    ini.beginGroup(secao(a));
    const QString base = semBarraFinal(ini.value(QStringLiteral("Base")).toString());
    const QString ca = ini.value(QStringLiteral("CAConfiavel")).toString().trimmed();
    ini.endGroup();
    if (base.isEmpty())
        return r;
    if (a == Ambiente::Producao) {
        // Production is sent elsewhere only for the fakes on this machine.
        const QUrl url(base);
        if (url.host() != QLatin1String("127.0.0.1")) {
            TLog::Aviso(QStringLiteral("NFSe"), QStringLiteral("EnderecosNFSe.ini"),
                        QStringLiteral("[Producao] Base ignorada (so vale para 127.0.0.1): %1").arg(base));
            return r;
        }
    }
    r.base = base;
    // A relative name is resolved against the folder, not the working directory. Whether the file
    // holds certificates is checked only when chama loads it.
    if (!ca.isEmpty())
        r.cas << QDir(pasta).absoluteFilePath(ca);
    avisaUmaVez(base, a);
    return r;
}

// Every entry ends with CRLF, the last one included, as in "E1 - Texto (detalhe)\r\n". An empty
// list gives an empty string.
QString textoErros(const QList<TErroNFSe> &erros)
{
    QString t;
    for (const auto &e : erros)
        t += e.codigo + QStringLiteral(" - ") + e.descricao +
             (e.complemento.isEmpty() ? QString() : QStringLiteral(" (") + e.complemento + u')') + QStringLiteral("\r\n");
    return t;
}

// Clients that already exist follow the change from their next call, because Base() consults this
// table each time.
void TClienteNacional::DefinirBase(Ambiente a, const QString &base)
{
    Bases &b = bases();
    QMutexLocker lock(&b.mutex);
    if (base.trimmed().isEmpty())
        b.definidas.remove(int(a));
    else
        b.definidas.insert(int(a), semBarraFinal(base));
}

TClienteNacional::TClienteNacional(TConfigNacional config)
    : cfg_(std::move(config)), rede_(std::make_unique<QNetworkAccessManager>())
{
    // Reads from cfg_, since config has been moved from. The file is read only here, so later
    // edits to it reach new clients only.
    enderecos_ = lerEnderecosNFSe(cfg_.pastaProgramas, cfg_.ambiente);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
TClienteNacional::~TClienteNacional() = default;

QString TClienteNacional::Base() const
{
    {
        Bases &b = bases();
        QMutexLocker lock(&b.mutex);
        // The override is copied into the return value while the lock is still held, so a
        // simultaneous DefinirBase cannot invalidate the iterator.
        if (auto it = b.definidas.constFind(int(cfg_.ambiente)); it != b.definidas.constEnd())
            return it.value();
    }
    return enderecos_.base.isEmpty() ? basePublicada(cfg_.ambiente) : enderecos_.base;
}

// Needs the certificate and throws without it, before anything is sent. Callers must send the
// returned bytes unchanged, since altering the signed content would break the signature.
QByteArray TClienteNacional::assina(const QByteArray &xml, const char *elemento, const QString &xsd) const
{
    if (!cfg_.certificado)
        throw ErroDocumento("Certificado digital A1 não informado.");
    dfe::Assinador assinador(cfg_.certificado);
    return assinaEValida(xml, assinador, elemento, xsd, cfg_.pastaSchemas);
}

// caminho must begin with a slash and have its variable parts already percent-encoded. An empty
// corpo sends no content type. Refusals return as entries in erros; the cases that leave the
// outcome unknown or unreadable throw.
TRespostaNFSe TClienteNacional::chama(const QByteArray &metodo, const QString &caminho, const QByteArray &corpo)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificate is optional at this point, so a query can run without one, whereas signing
    // cannot. The key is loaded as RSA.
    if (cfg_.certificado) {
        tls.setLocalCertificate(QSslCertificate(cfg_.certificado->certificadoPem(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(cfg_.certificado->chavePem(), QSsl::Rsa, QSsl::Pem));
    }
    QStringList cas = cfg_.casConfiaveis;
    cas += enderecos_.cas;
    if (!cas.isEmpty()) {
        // The extra authorities are added to the default list, so the system's stay valid. A path
        // that yields no certificate stops the call here, marked as "nothing sent", instead of
        // surfacing later as a trust failure.
        auto lista = tls.caCertificates();
        for (const QString &ca : std::as_const(cas)) {
            const auto lidos = QSslCertificate::fromPath(ca);
            if (lidos.isEmpty())
                throw std::move(dfe::ErroComunicacao((dfe::textoCausaTls(dfe::CausaTls::ListaDeAutoridades) + QStringLiteral(": ") + ca)
                                                         .toStdString(),
                                                     dfe::FalhaComunicacao::Tls, dfe::CausaTls::ListaDeAutoridades)
                                    .defineNadaEnviado(true));
            lista += lidos;
        }
        tls.setCaCertificates(lista);
    }
    const QUrl url(Base() + caminho);
    const https::Resposta r = https::Enviar(*rede_, tls, metodo, url, corpo,
                                            corpo.isEmpty() ? QByteArray() : QByteArrayLiteral("application/json"), {},
                                            cfg_.tempoLimiteMs);
    // Status 0 stands for no HTTP answer at all.
    if (r.status == 0)
        throw semResposta(r);
    TRespostaNFSe resp;
    resp.status = r.status;
    resp.respostaBruta = QString::fromUtf8(r.corpo);
    // Decided before the body is parsed, so a 5xx throws even when it carries well-formed JSON
    // errors. The message quotes at most the first 300 bytes.
    if (r.status >= 500)
        throw dfe::ErroComunicacao(QStringLiteral("O ambiente nacional da NFS-e respondeu HTTP %1: %2")
                                       .arg(r.status)
                                       .arg(QString::fromUtf8(r.corpo.left(300)).trimmed())
                                       .toStdString());
    QJsonParseError erroJson{};
    const QJsonDocument json = QJsonDocument::fromJson(r.corpo, &erroJson);
    const bool jsonLido = erroJson.error == QJsonParseError::NoError && json.isObject();
    // Must come before the check for unreadable JSON: a 404 with an HTML page has to return as
    // "not found", not throw.
    if (r.status == 404) {
        // "Not found" for the callers: the description says so whatever the body holds.
        // Further errors of the body stay as they are: "not found" with another error is not a
        // plain "not found".
        TErroNFSe e;
        QList<TErroNFSe> outros;
        if (jsonLido) {
            const QJsonObject o = json.object();
            const QJsonArray lista = o.value(QLatin1String("erros")).toArray();
            if (!lista.isEmpty()) {
                e = erroDe(lista.first().toObject());
                for (qsizetype i = 1; i < lista.size(); ++i)
                    outros << erroDe(lista.at(i).toObject());
            } else if (o.value(QLatin1String("erro")).isObject()) {
                e = erroDe(o.value(QLatin1String("erro")).toObject());
            }
        }
        // A body without usable errors gives code "404" and description "HTTP: 404". With
        // {"codigo":"E1","descricao":"X"} the code stays "E1" and the description becomes "HTTP:
        // 404 - X".
        if (e.codigo.isEmpty())
            e.codigo = QStringLiteral("404");
        e.descricao = QStringLiteral("HTTP: 404") + (e.descricao.isEmpty() ? QString() : QStringLiteral(" - ") + e.descricao);
        resp.erros << e << outros;
        return resp;
    }
    if (!jsonLido)
        throw dfe::ErroComunicacao(QStringLiteral("Resposta ilegível do ambiente nacional da NFS-e (HTTP %1): %2")
                                       .arg(r.status)
                                       .arg(QString::fromUtf8(r.corpo.left(200)).trimmed())
                                       .toStdString());
    const QJsonObject o = json.object();
    // "erros" and "erro" are both collected if both are present. A list item that is not an object
    // becomes a blank error, which still keeps sucesso false.
    if (o.value(QLatin1String("erros")).isArray())
        for (const QJsonValue &v : o.value(QLatin1String("erros")).toArray())
            resp.erros << erroDe(v.toObject());
    if (o.value(QLatin1String("erro")).isObject())
        resp.erros << erroDe(o.value(QLatin1String("erro")).toObject());
    if (o.value(QLatin1String("alertas")).isArray())
        for (const QJsonValue &v : o.value(QLatin1String("alertas")).toArray()) {
            // An alert may be an object or plain text; plain text goes into the description, so it
            // is listed without a code prefix.
            const TErroNFSe a = v.isObject() ? erroDe(v.toObject()) : TErroNFSe{QString(), textoJson(v), QString()};
            resp.alertas << (a.codigo.isEmpty() ? a.descricao : a.codigo + QStringLiteral(" - ") + a.descricao);
        }
    // Gives callers something to show for a refusal without details: a 403 with an empty object
    // becomes code "403", description "HTTP: 403".
    if (r.status >= 400 && resp.erros.isEmpty())
        resp.erros << TErroNFSe{QString::number(r.status), QStringLiteral("HTTP: %1").arg(r.status), QString()};
    resp.idNota = textoJson(o.value(QLatin1String("idDps")));
    resp.chave = somenteLetrasEDigitos(textoJson(o.value(QLatin1String("chaveAcesso"))));
    resp.protocolo = textoJson(o.value(QLatin1String("protocolo")));
    // The XML the answer carries: a note, or an event (single or in a listing).
    QByteArray xml;
    // The first field with content is used and the other is not looked at. Content that does not
    // decompress throws, even under a 2xx status.
    for (const char *campo : {"nfseXmlGZipB64", "eventoXmlGZipB64"}) {
        const QString v = textoJson(o.value(QLatin1String(campo)));
        if (v.isEmpty())
            continue;
        const auto d = deGZipB64(v.toLatin1());
        if (!d)
            throw dfe::ErroComunicacao(QStringLiteral("O campo %1 da resposta do ambiente nacional não é um XML compactado válido.")
                                           .arg(QString::fromLatin1(campo))
                                           .toStdString());
        xml = *d;
        break;
    }
    // Only the first listed event that decodes to something is kept, and entries that fail are
    // skipped instead of throwing. The whole listing remains in respostaBruta.
    if (xml.isEmpty() && o.value(QLatin1String("eventos")).isArray())
        for (const QJsonValue &v : o.value(QLatin1String("eventos")).toArray()) {
            const QString a = textoJson(v.toObject().value(QLatin1String("arquivoXml")));
            if (const auto d = deGZipB64(a.toLatin1()); d && !d->isEmpty()) {
                xml = *d;
                break;
            }
        }
    resp.xmlRetorno = QString::fromUtf8(xml);
    if (!xml.isEmpty()) {
        const TNotaNacional nota = LerNFSe(xml);
        // Values from the XML are used only if it was read as a note. The key and DPS identifier
        // given in the JSON take precedence, and the XML just fills the gaps.
        if (nota.lida) {
            resp.numeroNota = nota.nNFSe;
            resp.codigoVerificacao = nota.cVerif;
            if (resp.chave.isEmpty())
                resp.chave = nota.chave;
            if (resp.idNota.isEmpty())
                resp.idNota = nota.idDps;
        }
    }
    // Both conditions are needed: a 200 that lists errors is a refusal, and a 3xx is no success
    // although it adds no error by itself.
    resp.sucesso = r.status >= 200 && r.status < 300 && resp.erros.isEmpty();
    return resp;
}

TRespostaNFSe TClienteNacional::Emitir(const TDps &dps)
{
    return EmitirXml(XmlDps(dps));
}

TRespostaNFSe TClienteNacional::EmitirXml(const QByteArray &dpsXml)
{
    const QByteArray assinado = assina(dpsXml, "infDPS", QStringLiteral("DPS_v1.01.xsd"));
    QJsonObject pedido{{QStringLiteral("dpsXmlGZipB64"), QString::fromLatin1(paraGZipB64(assinado))}};
    TRespostaNFSe r = chama("POST", QStringLiteral("/nfse"), QJsonDocument(pedido).toJson(QJsonDocument::Compact));
    r.xmlEnviado = QString::fromUtf8(assinado);
    // An emission counts only when the note's full 50-character key came back. sucesso can
    // therefore be false while erros is empty, so callers must not judge by the list alone.
    r.sucesso = r.sucesso && r.chave.size() == 50;
    return r;
}

TRespostaNFSe TClienteNacional::ConsultarDps(const QString &idDps)
{
    TRespostaNFSe r = chama("GET", QStringLiteral("/dps/") + QString::fromLatin1(QUrl::toPercentEncoding(idDps.trimmed())), {});
    // When a successful answer omits the identifier, the one asked for is filled in. On failure it
    // stays empty, so it does not suggest that the DPS was found.
    if (r.idNota.isEmpty() && r.sucesso)
        r.idNota = idDps.trimmed();
    return r;
}

TRespostaNFSe TClienteNacional::ConsultarNFSe(const QString &chave)
{
    // The key may be passed with spaces or punctuation; they are removed before it goes into the
    // path.
    return chama("GET", QStringLiteral("/nfse/") + QString::fromLatin1(QUrl::toPercentEncoding(somenteLetrasEDigitos(chave))), {});
}

TRespostaNFSe TClienteNacional::EnviarEvento(const TPedidoEvento &evento)
{
    return EnviarEventoXml(evento.chNFSe, XmlPedidoEvento(evento));
}

// The key in the path comes from chave, not from the XML, so the caller must pass the key of the
// note that pedidoXml refers to.
TRespostaNFSe TClienteNacional::EnviarEventoXml(const QString &chave, const QByteArray &pedidoXml)
{
    const QByteArray assinado = assina(pedidoXml, "infPedReg", QStringLiteral("pedRegEvento_v1.01.xsd"));
    QJsonObject pedido{{QStringLiteral("pedidoRegistroEventoXmlGZipB64"), QString::fromLatin1(paraGZipB64(assinado))}};
    TRespostaNFSe r = chama("POST",
                            QStringLiteral("/nfse/") + QString::fromLatin1(QUrl::toPercentEncoding(somenteLetrasEDigitos(chave))) +
                                QStringLiteral("/eventos"),
                            QJsonDocument(pedido).toJson(QJsonDocument::Compact));
    r.xmlEnviado = QString::fromUtf8(assinado);
    return r;
}

TRespostaNFSe TClienteNacional::ConsultarEvento(const QString &chave, const QString &tipo, int sequencia)
{
    // With tipo " 12 " and sequencia 1 the path ends in "/eventos/12/1".
    return chama("GET",
                 QStringLiteral("/nfse/%1/eventos/%2/%3")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(somenteLetrasEDigitos(chave))),
                          QString::fromLatin1(QUrl::toPercentEncoding(tipo.trimmed())))
                     .arg(sequencia),
                 {});
}

} // namespace nfse

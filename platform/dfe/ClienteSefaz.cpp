/*
 * Calls the authorities' web services over HTTPS with the company's certificate and reads their
 * answers. Each operation builds or signs its message and gives it to chama, which picks address
 * and SOAP names, has postaEnvelope make the transfer, and returns the first element of the result
 * as XML that stands alone. The address table and the kept connections are shared by the whole
 * program; TLS observations belong to one call and reach OpenSSL's callbacks through a
 * thread-local pointer. Transport failures and answers without the expected element are thrown,
 * while refusals by an authority return in cStat and xMotivo.
 */
#include "ClienteSefaz.h"
#include "CTe.h"

#include "EnderecosSefaz.h"
#include "QrCode.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <curl/curl.h>
#include <libxml/tree.h>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace dfe {

namespace {

// The WSDL name ends the namespace, the method ends the SOAP action, and the file name is added to
// a base folder in enderecoServico. A null wsdl means that the service does not exist for the
// model, which chama tests.
struct InfoServico {
    const char *wsdl;
    const char *metodo;
    const char *arquivo;
};

InfoServico info(Servico s)
{
    switch (s) {
    case Servico::Autorizacao: return {"NFeAutorizacao4", "nfeAutorizacaoLote", "NFeAutorizacao4"};
    case Servico::RetAutorizacao: return {"NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "NFeRetAutorizacao4"};
    case Servico::ConsultaProtocolo: return {"NFeConsultaProtocolo4", "nfeConsultaNF", "NFeConsultaProtocolo4"};
    case Servico::StatusServico: return {"NFeStatusServico4", "nfeStatusServicoNF", "NFeStatusServico4"};
    case Servico::RecepcaoEvento: return {"NFeRecepcaoEvento4", "nfeRecepcaoEvento", "NFeRecepcaoEvento4"};
    case Servico::Inutilizacao: return {"NFeInutilizacao4", "nfeInutilizacaoNF", "NFeInutilizacao4"};
    case Servico::ConsultaCadastro: return {"CadConsultaCadastro4", "consultaCadastro", "CadConsultaCadastro4"};
    case Servico::DistribuicaoDFe: return {"NFeDistribuicaoDFe", "nfeDistDFeInteresse", "NFeDistribuicaoDFe"};
    }
    return {};
}

// The CT-e 4.00 services (reception is synchronous only).
InfoServico infoCTe(Servico s, bool os)
{
    // CT-e OS differs from CT-e in reception alone; its other services fall through to the common
    // list.
    if (os && s == Servico::Autorizacao)
        return {"CTeRecepcaoOSV4", "cteRecepcaoOS", "CTeRecepcaoOSV4"};
    switch (s) {
    case Servico::Autorizacao: return {"CTeRecepcaoSincV4", "cteRecepcao", "CTeRecepcaoSincV4"};
    case Servico::ConsultaProtocolo: return {"CTeConsultaV4", "cteConsultaCT", "CTeConsultaV4"};
    case Servico::StatusServico: return {"CTeStatusServicoV4", "cteStatusServicoCT", "CTeStatusServicoV4"};
    case Servico::RecepcaoEvento: return {"CTeRecepcaoEventoV4", "cteRecepcaoEvento", "CTeRecepcaoEventoV4"};
    case Servico::Inutilizacao: return {"CTeInutilizacaoV4", "cteInutilizacaoCT", "CTeInutilizacaoV4"};
    // Services without a CT-e counterpart, such as RetAutorizacao, give null names instead of an
    // NF-e name.
    default: return {};
    }
}

// The mutex guards urls. enderecos() hands out the table unlocked, so each user takes the lock
// before touching it.
struct TabelaEnderecos {
    QMutex mutex;
    QHash<QString, QString> urls;   // "SP|65|2|3" -> address; "SP|65|2|*" -> base folder
};

QString chaveTabela(const QString &uf, Modelo m, Ambiente a, const QString &s)
{
    // The state is put in capitals, so "sp" and "SP" reach the same entry.
    return QStringLiteral("%1|%2|%3|%4").arg(uf.toUpper()).arg(int(m)).arg(int(a)).arg(s);
}

TabelaEnderecos &enderecos()
{
    // Filled once, on first use; C++ makes other threads wait for a local static to be ready, so
    // the filling needs no lock. The table is never freed and so stays usable while other static
    // objects are destroyed at exit.
    static TabelaEnderecos *t = [] {
        auto *t = new TabelaEnderecos;
        // Every state's official address of every service, through its authority.
        const Servico servicos[] = {Servico::Autorizacao, Servico::RetAutorizacao, Servico::ConsultaProtocolo,
                                    Servico::StatusServico, Servico::RecepcaoEvento, Servico::Inutilizacao,
                                    Servico::ConsultaCadastro};
        for (const QString &uf : siglasUF())
            for (Modelo m : {Modelo::NFe, Modelo::NFCe})
                for (Ambiente a : {Ambiente::Producao, Ambiente::Homologacao})
                    for (Servico s : servicos) {
                        const QString url = enderecoOficial(uf, m, a, s);
                        // A combination without an official address gets no entry, so the lookup
                        // goes on to the base folder instead of finding an empty text.
                        if (!url.isEmpty())
                            t->urls.insert(chaveTabela(uf, m, a, QString::number(int(s))), url);
                    }
        // The national environment: the recipient's events and the distribution of documents.
        t->urls.insert(chaveTabela(QStringLiteral("AN"), Modelo::NFe, Ambiente::Producao, QString::number(int(Servico::RecepcaoEvento))),
                       QStringLiteral("https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"));
        t->urls.insert(chaveTabela(QStringLiteral("AN"), Modelo::NFe, Ambiente::Homologacao, QString::number(int(Servico::RecepcaoEvento))),
                       QStringLiteral("https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"));
        t->urls.insert(chaveTabela(QStringLiteral("AN"), Modelo::NFe, Ambiente::Producao, QString::number(int(Servico::DistribuicaoDFe))),
                       QStringLiteral("https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"));
        t->urls.insert(chaveTabela(QStringLiteral("AN"), Modelo::NFe, Ambiente::Homologacao, QString::number(int(Servico::DistribuicaoDFe))),
                       QStringLiteral("https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"));
        // The NF-e contingency authorities, under their own names.
        for (const QString &svc : {QStringLiteral("SVC-AN"), QStringLiteral("SVC-RS")})
            for (Ambiente a : {Ambiente::Producao, Ambiente::Homologacao})
                for (Servico s : servicos) {
                    const QString url = enderecoDoAutorizador(svc, Modelo::NFe, a, s);
                    if (!url.isEmpty())
                        t->urls.insert(chaveTabela(svc, Modelo::NFe, a, QString::number(int(s))), url);
                }
        return t;
    }();
    return *t;
}

// Shared by the constructors of all clients, so that libcurl's global setup runs once in the
// program.
std::once_flag curlIniciado;

// The open connections of one client certificate, shared by every call of the
// program: a call to an authority already talked to goes on the kept (keep-alive) TLS connection
// instead of a new handshake. One cache per certificate, so a connection opened with one company's
// certificate never carries another's documents.
class ConexoesMantidas {
public:
    static CURLSH *doCertificado(const QByteArray &certificadoPem)
    {
        static std::mutex mutex;
        static std::map<QByteArray, ConexoesMantidas *> porCertificado;   // lives as long as the program
        // The map is keyed by a hash of the certificate, so it does not hold the PEM text itself.
        const QByteArray chave = QCryptographicHash::hash(certificadoPem, QCryptographicHash::Sha256);
        std::lock_guard l(mutex);
        // operator[] creates a null entry for a certificate not seen before, and the object is
        // made on that first use. The lock covers both steps, or two threads could make two caches
        // for one certificate.
        auto &c = porCertificado[chave];
        if (!c)
            c = new ConexoesMantidas;
        return c->sh_;
    }

private:
    // Private, so objects come only from doCertificado. libcurl keeps this pointer for the lock
    // callbacks, which means the object must never move or be destroyed while its share handle is
    // in use.
    ConexoesMantidas()
    {
        sh_ = curl_share_init();
        // The lock functions and their user data are set before any data is shared, so they are in
        // place when libcurl first needs them.
        curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &ConexoesMantidas::trava);
        curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &ConexoesMantidas::solta);
        curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    static void trava(CURL *, curl_lock_data d, curl_lock_access, void *eu)
    {
        // Each kind of shared data has its own mutex, so a name lookup does not wait for the
        // connection list. solta must compute the same index as trava.
        static_cast<ConexoesMantidas *>(eu)->travas_[size_t(d) % kTravas].lock();
    }
    static void solta(CURL *, curl_lock_data d, void *eu)
    {
        static_cast<ConexoesMantidas *>(eu)->travas_[size_t(d) % kTravas].unlock();
    }
    static constexpr size_t kTravas = 16;
    CURLSH *sh_ = nullptr;
    std::mutex travas_[kTravas];
};

// What the TLS layer of one call saw. OpenSSL's callbacks run inside curl_easy_perform on the
// caller's thread; a kept connection set them up in an earlier call, so they find the call in
// progress through this thread's pointer, never through a pointer kept in the connection.
struct VistoTls {
    bool servidorRespondeu = false;    // a handshake record came from the server
    bool handshakeConcluido = false;
    int alerta = -1;                   // the first alert the server sent (not close_notify)
    bool bytesHttp = false;            // the answer's status line began
};
thread_local VistoTls *vistoAtual = nullptr;

// Runs for each TLS record or message. What this side writes is ignored, and so is a call with no
// VistoTls set for the thread.
void aoRegistroTls(int escrito, int, int tipo, const void *buf, size_t n, SSL *, void *)
{
    VistoTls *v = vistoAtual;
    if (!v || escrito)
        return;
    if (tipo == SSL3_RT_HANDSHAKE) {
        v->servidorRespondeu = true;
    } else if (tipo == SSL3_RT_ALERT && n >= 2) {
        // An alert has two bytes, its level and then its description. The first one is kept
        // because it names the cause; close_notify is the normal end of a connection and tells
        // nothing of a failure.
        const int descricao = static_cast<const unsigned char *>(buf)[1];
        if (descricao != SSL_AD_CLOSE_NOTIFY && v->alerta < 0)
            v->alerta = descricao;
    }
}

// OpenSSL reports many state changes here; only the end of a handshake is recorded.
void aoEstadoTls(const SSL *, int onde, int)
{
    if (vistoAtual && (onde & SSL_CB_HANDSHAKE_DONE))
        vistoAtual->handshakeConcluido = true;
}

// libcurl calls this when it creates the TLS context of a new connection. The callbacks are given
// no pointer to the call, since the connection may outlive it.
CURLcode preparaContextoTls(CURL *, void *ctx, void *)
{
    SSL_CTX_set_msg_callback(static_cast<SSL_CTX *>(ctx), aoRegistroTls);
    SSL_CTX_set_info_callback(static_cast<SSL_CTX *>(ctx), aoEstadoTls);
    return CURLE_OK;
}

// libcurl calls this for each header line, the status line first. Its content is not used; what
// counts is that HTTP bytes arrived. Returning anything but the size received would make libcurl
// abort the transfer.
size_t cabecalho(char *, size_t tam, size_t n, void *visto)
{
    static_cast<VistoTls *>(visto)->bytesHttp = true;
    return tam * n;
}

// Tells the alerts that speak of the client's certificate from the rest. A general one such as
// handshake_failure gives false, and the caller then reports AlertaDoServidor without blaming the
// certificate.
bool alertaDeCertificado(int alerta)
{
    switch (alerta) {
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_CERTIFICATE_REQUIRED:
        return true;
    default:
        return false;
    }
}

// The failure of a transfer, typed by what the transport and the TLS layer saw.
ErroComunicacao falhaDaTransferencia(CURLcode r, const std::string &detalhe, const VistoTls &visto, long verificacao)
{
    using F = FalhaComunicacao;
    // Time running out is decided first, so a slow server is never reported as a TLS failure,
    // whatever the callbacks saw.
    if (r == CURLE_OPERATION_TIMEDOUT)
        return ErroComunicacao(detalhe, F::TempoEsgotado, CausaTls::Nenhuma, detalhe);
    CausaTls causa = CausaTls::Nenhuma;
    // Once the HTTP answer has begun the secure connection was working, so no TLS cause is looked
    // for.
    if (!visto.bytesHttp) {
        // The server's alert goes before libcurl's code: it says why the server refused, where the
        // code may only say that the connection broke.
        if (visto.alerta >= 0) {
            causa = alertaDeCertificado(visto.alerta) ? CausaTls::CertificadoRecusado : CausaTls::AlertaDoServidor;
        } else {
            switch (r) {
            case CURLE_PEER_FAILED_VERIFICATION:
                // The chain is checked in the handshake (its error stays as the verify result);
                // the host name after it, by libcurl, which leaves no chain error.
                causa = verificacao != X509_V_OK && verificacao != X509_V_ERR_UNSPECIFIED ? CausaTls::ServidorNaoConfiavel
                                                                                           : CausaTls::NomeDoServidor;
                break;
            // Here the server's certificate itself was not accepted, for its issuer, its key or
            // its status.
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            case CURLE_SSL_INVALIDCERTSTATUS:
                causa = CausaTls::ServidorNaoConfiavel;
                break;
            // A trust or revocation list that could not be loaded is a fault of the local setup
            // and says nothing about the server.
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CRL_BADFILE:
                causa = CausaTls::ListaDeAutoridades;
                break;
            // The company's own certificate or key could not be used on this side, before the
            // server had a chance to judge it.
            case CURLE_SSL_CERTPROBLEM:
                causa = CausaTls::CertificadoLocal;
                break;
            case CURLE_SSL_CIPHER:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_GOT_NOTHING:
                // The server broke the handshake off: a TLS failure. A connection that ended after
                // a complete handshake without any HTTP byte is no answer (a reset, a server
                // going down): it is counted as offline, with its cause kept for the log. A peer
                // that said nothing of TLS (closed at once) is a connection lost.
                if (visto.servidorRespondeu && !visto.handshakeConcluido)
                    causa = CausaTls::Negociacao;
                break;
            default:
                break;
            }
        }
    }
    if (causa != CausaTls::Nenhuma) {
        QString texto = textoCausaTls(causa);
        // The alert's name is added because this cause covers many different alerts under one
        // general message.
        if (causa == CausaTls::AlertaDoServidor)
            texto += QStringLiteral(" (alerta TLS: %1)").arg(QString::fromLatin1(SSL_alert_desc_string_long(visto.alerta)));
        // refused before the handshake ended: the request was never written
        return std::move(ErroComunicacao(texto.toStdString(), F::Tls, causa, detalhe).defineNadaEnviado(!visto.handshakeConcluido));
    }
    // These codes mean that the connection failed or was lost; an answer cut short counts among
    // them. Any other code becomes FalhaComunicacao::Resposta.
    const bool semConexao = r == CURLE_COULDNT_CONNECT || r == CURLE_COULDNT_RESOLVE_HOST || r == CURLE_COULDNT_RESOLVE_PROXY
        || r == CURLE_SEND_ERROR || r == CURLE_RECV_ERROR || r == CURLE_GOT_NOTHING || r == CURLE_SSL_CONNECT_ERROR
        || r == CURLE_PARTIAL_FILE;
    const bool fechadaAposHandshake = !visto.bytesHttp && visto.handshakeConcluido
        && (r == CURLE_SEND_ERROR || r == CURLE_RECV_ERROR || r == CURLE_GOT_NOTHING || r == CURLE_SSL_CONNECT_ERROR);
    // Only a failure to find or reach the host or proxy proves here that no byte of the request
    // left. CURLE_RECV_ERROR, for example, gives SemConexao but not this mark, because the server
    // may have received the document.
    const bool semEnvio = r == CURLE_COULDNT_CONNECT || r == CURLE_COULDNT_RESOLVE_HOST || r == CURLE_COULDNT_RESOLVE_PROXY;
    return std::move(ErroComunicacao(detalhe, semConexao ? F::SemConexao : F::Resposta,
                                     fechadaAposHandshake ? CausaTls::EncerradaSemResposta : CausaTls::Nenhuma, detalhe)
                         .defineNadaEnviado(semEnvio));
}

// The trust list of a call: the system's file alone, or the system's file and the added ones in
// one PEM text. Throws a TLS failure (the list) when a file cannot be read.
QByteArray listaDeConfianca(const ConfigSefaz &cfg)
{
    QByteArray pem;
    for (const QString &arquivo : QStringList{cfg.caBundle} + cfg.caAdicionais) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw std::move(ErroComunicacao((textoCausaTls(CausaTls::ListaDeAutoridades) + QStringLiteral(": ") + arquivo).toStdString(),
                                            FalhaComunicacao::Tls, CausaTls::ListaDeAutoridades)
                                .defineNadaEnviado(true));
        pem += f.readAll();
        // A file may end without a line break; without this one its last line would join the next
        // file's BEGIN line and spoil both certificates.
        pem += '\n';
    }
    return pem;
}

// libcurl delivers the body in pieces, so each is appended. A return value other than the size
// received stops the transfer.
size_t recebe(char *dados, size_t tam, size_t n, void *destino)
{
    static_cast<QByteArray *>(destino)->append(dados, qsizetype(tam * n));
    return tam * n;
}

// Owns a parsed tree and frees it at the end of the scope, so nodes taken from it must not be used
// after that. It must not be copied, since both copies would free the same tree. Text that is not
// XML leaves d null, and XML_PARSE_NONET keeps the parser from fetching anything over the network.
struct Doc {
    xmlDocPtr d = nullptr;
    explicit Doc(const QByteArray &xml) { d = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING); }
    ~Doc() { if (d) xmlFreeDoc(d); }
};

QString conteudo(xmlNodePtr n) { return conteudoElemento(n); }

xmlNodePtr filho(xmlNodePtr pai, const char *nome)
{
    // A null parent gives null, so a field can be asked of a group that the answer left out.
    return pai ? procuraElemento(pai->children, nome) : nullptr;
}

QByteArray dumpNo(xmlDocPtr doc, xmlNodePtr n)
{
    xmlBufferPtr buf = xmlBufferCreate();
    // Format 0 adds no indentation or line breaks: white space inside signed content is part of
    // what was signed.
    xmlNodeDump(buf, doc, n, 0, 0);
    // The text is copied with its length before the buffer that holds it is freed.
    QByteArray r(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

// Called before fields are read, so that an error page or an unexpected message becomes an
// exception and not a result full of zeros and empty texts.
void exigeResposta(const QByteArray &xml, const char *raiz)
{
    Doc d(xml);
    if (!d.d || !procuraElemento(xmlDocGetRootElement(d.d), raiz))
        throw ErroComunicacao(std::string("Resposta inválida do servidor: ") + raiz + " não encontrado");
}

} // namespace

QString enderecoServico(const QString &uf, Modelo modelo, Ambiente amb, Servico s)
{
    TabelaEnderecos &t = enderecos();
    QMutexLocker lock(&t.mutex);
    // An entry for the exact service wins. Otherwise the "*" entry gives a folder, to which the
    // service's file name and ".asmx" are added, so that folder must end in a slash. With neither,
    // the empty result tells the caller that there is no address.
    const QString proprio = t.urls.value(chaveTabela(uf, modelo, amb, QString::number(int(s))));
    if (!proprio.isEmpty())
        return proprio;
    const QString base = t.urls.value(chaveTabela(uf, modelo, amb, QStringLiteral("*")));
    if (base.isEmpty())
        return {};
    return base + QString::fromLatin1(info(s).arquivo) + QStringLiteral(".asmx");
}

void defineEnderecoServico(const QString &uf, Modelo modelo, Ambiente amb, Servico s, const QString &url)
{
    TabelaEnderecos &t = enderecos();
    QMutexLocker lock(&t.mutex);
    // Replaces the address for every client in the program from the next call on. An empty url is
    // stored as such and hides the official address: the lookup then goes to the base folder, if
    // there is one.
    t.urls.insert(chaveTabela(uf, modelo, amb, QString::number(int(s))), url);
}

// Parses the whole text again at each call. Text that is not XML gives an empty string, which the
// callers' toInt() turns into status 0.
QString textoElemento(const QByteArray &xml, const char *nome)
{
    Doc d(xml);
    if (!d.d)
        return {};
    return conteudo(procuraElemento(xmlDocGetRootElement(d.d), nome));
}

xmlNode *elementoDoDocumento(xmlDoc *doc, const char *nome) { return doc ? procuraElemento(xmlDocGetRootElement(doc), nome) : nullptr; }

QString textoDentroDe(xmlNode *grupo, const char *nome) { return grupo ? conteudo(procuraElemento(grupo->children, nome)) : QString(); }

static QByteArray copiaElemento(xmlNodePtr n);

QByteArray elementoXml(const QByteArray &xml, const char *nome)
{
    Doc d(xml);
    if (!d.d)
        return {};
    return elementoXml(xmlDocGetRootElement(d.d), nome);
}

// Works on the caller's tree and may add namespace declarations to the element found; the overload
// above does so on a tree of its own.
QByteArray elementoXml(xmlNode *raiz, const char *nome)
{
    xmlNodePtr n = procuraElemento(raiz, nome);
    return n ? copiaElemento(n) : QByteArray();
}

// The element as text, declaring on itself the namespaces it inherits (changed in place: a
// declaration of a namespace already in scope changes neither the document's meaning nor the
// canonical form of any of its elements).
static QByteArray copiaElemento(xmlNodePtr n)
{
    // A protNFe, for instance, usually has its namespace declared on the element around it. Cut
    // out without that declaration it would belong to no namespace, and its signature or a later
    // search could fail.
    if (xmlNsPtr *lista = xmlGetNsList(n->doc, n)) {
        for (xmlNsPtr *ns = lista; *ns; ++ns) {
            bool declarado = false;
            // A prefix already declared on the element keeps its own declaration, since two for
            // one prefix would not be well-formed XML.
            for (xmlNsPtr d = n->nsDef; d; d = d->next)
                if (xmlStrEqual(d->prefix, (*ns)->prefix))
                    declarado = true;
            if (!declarado)
                xmlNewNs(n, (*ns)->href, (*ns)->prefix);
        }
        // Frees the list alone; the namespaces it points to belong to the tree.
        xmlFree(lista);
    }
    return dumpNo(n->doc, n);
}

// Gives the sentence shown to the user for each cause. Nenhuma has none and gives an empty text.
QString textoCausaTls(CausaTls causa)
{
    switch (causa) {
    case CausaTls::ServidorNaoConfiavel: return QStringLiteral("Certificado do servidor não confiável");
    case CausaTls::NomeDoServidor: return QStringLiteral("O certificado do servidor não corresponde ao endereço chamado");
    case CausaTls::CertificadoRecusado: return QStringLiteral("O servidor recusou o certificado digital da empresa");
    case CausaTls::AlertaDoServidor: return QStringLiteral("O servidor recusou a conexão segura");
    case CausaTls::Negociacao: return QStringLiteral("A negociação da conexão segura com o servidor falhou");
    case CausaTls::EncerradaSemResposta: return QStringLiteral("O servidor encerrou a conexão segura sem responder");
    case CausaTls::ListaDeAutoridades: return QStringLiteral("Não foi possível ler a lista de autoridades certificadoras confiáveis");
    case CausaTls::CertificadoLocal: return QStringLiteral("O certificado digital da empresa não pôde ser usado na conexão");
    case CausaTls::Nenhuma: break;
    }
    return {};
}

// Sums up in one SHA-256 text the settings that decide where and how a call is made, so two
// configurations can be compared without keeping their contents. The proxy's password and the time
// limits are left out.
QString ClienteSefaz::marcaConfiguracao() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    auto parte = [&h](const QByteArray &b) {
        // The length before each part keeps the borders apart: "ab" and "c" give "2:ab1:c", while
        // "a" and "bc" give "1:a2:bc".
        h.addData(QByteArray::number(b.size()));
        h.addData(QByteArrayView(":"));
        h.addData(b);
    };
    parte(cfg_.uf.toUpper().toUtf8());
    parte(cfg_.contingencia ? QByteArrayLiteral("contingencia") : QByteArray());
    parte(QByteArray::number(int(cfg_.modelo)) + '|' + QByteArray::number(int(cfg_.ambiente)) + '|'
          + QByteArray::number(int(cfg_.tlsMinimo)));
    // Goes by the numeric order of the enum, so a service numbered outside these two ends does not
    // count. Addresses are read from the shared table, hence defineEnderecoServico can change the
    // mark of an unchanged client.
    for (int s = int(Servico::Autorizacao); s <= int(Servico::ConsultaCadastro); ++s)
        parte(enderecoServico(cfg_.uf, cfg_.modelo, cfg_.ambiente, Servico(s)).toUtf8());
    parte(cfg_.certificado ? cfg_.certificado->certificadoDer() : QByteArray());
    for (const QString &arquivo : QStringList{cfg_.caBundle} + cfg_.caAdicionais) {
        parte(arquivo.toUtf8());
        QFile f(arquivo);
        // The content counts as well as the path, so a list replaced under the same name changes
        // the mark. A file that cannot be read adds an empty part instead of throwing.
        parte(f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray());
    }
    parte(cfg_.proxyHost.toUtf8() + '|' + QByteArray::number(cfg_.proxyPorta) + '|' + cfg_.proxyUsuario.toUtf8());
    return QString::fromLatin1(h.result().toHex());
}

ClienteSefaz::ClienteSefaz(ConfigSefaz config) : cfg_(std::move(config))
{
    // Global setup must come before the first curl_easy_init. Doing it in the constructor ensures
    // that, and the flag keeps later clients from repeating it.
    std::call_once(curlIniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray ClienteSefaz::postaEnvelope(const QString &url, const QByteArray &envelope, const QByteArray &tipo)
{
    if (!cfg_.certificado)
        throw ErroComunicacao("Certificado digital não configurado");
    if (cfg_.caBundle.isEmpty())
        throw std::move(ErroComunicacao("Cadeia de certificados das autoridades não configurada").defineNadaEnviado(true));
    // Added CAs go with the system's list in one PEM text; the system's list alone by its file.
    QByteArray confianca;
    // Done before the handle exists, because it may throw and nothing would then release the
    // handle.
    if (!cfg_.caAdicionais.isEmpty())
        confianca = listaDeConfianca(cfg_);
    CURL *c = curl_easy_init();
    if (!c)
        throw std::move(ErroComunicacao("Falha ao iniciar a comunicação").defineNadaEnviado(true));
    QByteArray resposta;
    curl_slist *cab = curl_slist_append(nullptr, tipo.constData());
    const QByteArray u = url.toUtf8(), ca = cfg_.caBundle.toLocal8Bit();
    // CURL_BLOB_NOCOPY makes libcurl use these bytes where they are, so confianca, cert and chave
    // must stay alive and unchanged until the handle is cleaned up.
    curl_blob confiancaBlob{confianca.data(), size_t(confianca.size()), CURL_BLOB_NOCOPY};
    VistoTls visto;
    QByteArray cert = cfg_.certificado->certificadoPem(), chave = cfg_.certificado->chavePem();
    curl_blob certBlob{cert.data(), size_t(cert.size()), CURL_BLOB_NOCOPY};
    curl_blob chaveBlob{chave.data(), size_t(chave.size()), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.constData());
    // The size is given because libcurl would otherwise measure the text up to its first zero
    // byte. The envelope is not copied either and must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recebe);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
    // These values set the lowest version allowed; a newer one can still be negotiated.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, cfg_.tlsMinimo == VersaoTls::Tls13 ? CURL_SSLVERSION_TLSv1_3
                                                                                : CURL_SSLVERSION_TLSv1_2);
    // Checks the server's chain against the trust list and, with the value 2 below, that its
    // certificate names the host called. Both are needed: a valid chain alone would accept a
    // certificate issued for another host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (confianca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    else
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &confiancaBlob);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);   // the trust list is the one above, nothing besides
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, preparaContextoTls);
    // With these two lines the header callback marks this call's own VistoTls, without the
    // thread-local pointer.
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, cabecalho);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &visto);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);   // a proxy's answer is no HTTP byte of the server
    curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &certBlob);
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &chaveBlob);
    curl_easy_setopt(c, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(cfg_.tempoLimiteMs));
    // The connection gets at most 15 seconds of the total: a limit of 60000 gives 15000 here, a
    // limit of 10000 gives 10000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(cfg_.tempoLimiteMs, 15000)));
    // Keeps libcurl from using signals for its time limits, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An address with any other scheme, plain http included, makes the transfer fail instead of
    // sending the document unencrypted.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SHARE, ConexoesMantidas::doCertificado(cert));
    const QByteArray proxy = cfg_.proxyHost.toUtf8(), pu = cfg_.proxyUsuario.toUtf8(), ps = cfg_.proxySenha.toUtf8();
    if (!cfg_.proxyHost.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, long(cfg_.proxyPorta));
        if (!cfg_.proxyUsuario.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, pu.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ps.constData());
        }
    } else {
        // Without a configured proxy libcurl would take one from the environment variables; "*"
        // rules that out for any host.
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    // Set just around the transfer, on the thread that runs it. It is cleared at once because
    // visto is a local, while the kept connection may call the callbacks again later.
    vistoAtual = &visto;
    const CURLcode r = curl_easy_perform(c);
    vistoAtual = nullptr;
    long http = 0, verificacao = X509_V_OK;
    // Both values are read before the cleanup, which destroys the handle they come from.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verificacao);
    curl_easy_cleanup(c);
    curl_slist_free_all(cab);
    // Overwrites this copy of the private key. It must come after the cleanup, because the handle
    // used these very bytes.
    chave.fill('\0');
    // The error buffer has the more precise text but may be empty, in which case libcurl's general
    // text for the code is used.
    if (r != CURLE_OK)
        throw falhaDaTransferencia(r, erro[0] ? erro : curl_easy_strerror(r), visto, verificacao);
    // The body of any other status is dropped, a SOAP fault included. Redirects are not followed,
    // so they end here as well.
    if (http != 200)
        throw ErroComunicacao(QStringLiteral("HTTP %1 do servidor").arg(http).toStdString());
    return resposta;
}

QByteArray ClienteSefaz::chama(Servico s, const QByteArray &mensagem, const QString &uf)
{
    QString destino = uf.isEmpty() ? cfg_.uf : uf;
    // Contingency applies to NF-e calls that name no state. A caller that passes uf, as consulta
    // and evento do, keeps its destination, and a state without a contingency authority goes on
    // with its own.
    if (cfg_.contingencia && cfg_.modelo == Modelo::NFe && uf.isEmpty() && !contingenciaDaUF(cfg_.uf).isEmpty())
        destino = contingenciaDaUF(cfg_.uf);
    const bool os = cfg_.modelo == Modelo::CTeOS;
    const bool cte = cfg_.modelo == Modelo::CTe || os;
    // The table is asked first even for CT-e, so an address set with defineEnderecoServico wins
    // over the published one.
    QString url = enderecoServico(destino, cfg_.modelo, cfg_.ambiente, s);
    if (url.isEmpty() && cte)
        url = enderecoPublicadoCTe(destino, cfg_.ambiente, s, os);
    if (url.isEmpty())
        throw ErroComunicacao(QStringLiteral("Sem endereço do serviço para a UF %1").arg(uf.isEmpty() ? cfg_.uf : uf).toStdString());
    if (!cfg_.certificado)
        throw ErroComunicacao("Certificado digital não configurado");
    if (cfg_.caBundle.isEmpty())
        throw std::move(ErroComunicacao("Cadeia de certificados das autoridades não configurada").defineNadaEnviado(true));
    const InfoServico i = cte ? infoCTe(s, os) : info(s);
    if (!i.wsdl)
        throw ErroComunicacao("Serviço inexistente para o CT-e");
    const QByteArray ns = QByteArray(cte ? "http://www.portalfiscal.inf.br/cte/wsdl/" : "http://www.portalfiscal.inf.br/nfe/wsdl/") + i.wsdl;
    // The distribution service wraps the message in its operation's element.
    const bool distribuicao = s == Servico::DistribuicaoDFe;
    // The message is inserted as text, so it must be one XML element without an XML declaration.
    // The namespace must agree with the service, as the same value begins the SOAP action.
    const QByteArray dados = cte ? "<cteDadosMsg xmlns=\"" + ns + "\">" + mensagem + "</cteDadosMsg>"
                                 : "<nfeDadosMsg xmlns=\"" + ns + "\">" + mensagem + "</nfeDadosMsg>";
    const QByteArray envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<soap12:Body>" + (distribuicao ? "<nfeDistDFeInteresse xmlns=\"" + ns + "\">" + dados + "</nfeDistDFeInteresse>" : dados) +
        "</soap12:Body></soap12:Envelope>";
    const QByteArray tipo = "Content-Type: application/soap+xml; charset=utf-8; action=\"" + ns + '/' + i.metodo + '"';

    const QByteArray resposta = postaEnvelope(url, envelope, tipo);
    Doc d(resposta);
    xmlNodePtr res = d.d ? procuraElemento(xmlDocGetRootElement(d.d), cte ? "cteResultMsg" : "nfeResultMsg") : nullptr;
    // The distribution service may name its result after the operation, so that name is tried when
    // nfeResultMsg is absent.
    if (!res && d.d && distribuicao)
        res = procuraElemento(xmlDocGetRootElement(d.d), "nfeDistDFeInteresseResult");
    if (!res)
        throw ErroComunicacao("Resposta inválida do servidor: nfeResultMsg não encontrado");
    // White space between tags forms text nodes, which are skipped to reach the first element. Its
    // copy carries its namespaces and no longer depends on d, which is freed on return.
    for (xmlNodePtr n = res->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return copiaElemento(n);
    throw ErroComunicacao("Resposta inválida do servidor: mensagem vazia");
}

// Replaces the lot's status in cStat and xMotivo with the document's or event's own; cStatLote and
// xMotivoLote keep the lot's. The key is changed only when the protocol brings one, so a retEvento
// without chNFe leaves the caller's key.
static void preencheProtocolo(RespostaSefaz &r, const QByteArray &prot)
{
    r.protocolo = prot;
    r.cStat = textoElemento(prot, "cStat").toInt();
    r.xMotivo = textoElemento(prot, "xMotivo");
    r.nProt = textoElemento(prot, "nProt");
    r.dhRecbto = textoElemento(prot, "dhRecbto");
    const QString ch = textoElemento(prot, "chNFe");
    if (!ch.isEmpty())
        r.chave = ch;
}

RespostaSefaz ClienteSefaz::autoriza(const QByteArray &nfeAssinada, const QString &chave, qint64 idLote)
{
    // NFC-e asks for the result in the same answer, so its protNFe normally comes in retEnviNFe.
    // Other models may get a receipt to poll.
    const bool sincrono = cfg_.modelo == Modelo::NFCe;
    RespostaSefaz r;
    r.chave = chave;
    r.retorno = chama(Servico::Autorizacao, mensagemEnviNFe(nfeAssinada, idLote, sincrono));
    exigeResposta(r.retorno, "retEnviNFe");
    r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
    r.cStat = r.cStatLote;
    r.xMotivo = r.xMotivoLote;
    // 103 means that the lot was received and waits to be processed: nRec is the receipt for
    // asking about it. With any other status the loop is skipped.
    if (r.cStatLote == 103) {
        r.nRec = textoElemento(r.retorno, "nRec");
        QThread::msleep(ulong(std::max(0, cfg_.aguardarMs)));
        // At least one query is made, even with tentativas at 0. With aguardarMs 2000, intervaloMs
        // 1000 and tentativas 3, the queries start after about 2, 3 and 4 seconds plus the time
        // the calls take.
        for (int t = 0; t < std::max(1, cfg_.tentativas); ++t) {
            if (t > 0)
                QThread::msleep(ulong(std::max(0, cfg_.intervaloMs)));
            try {
                r.retorno = chama(Servico::RetAutorizacao, mensagemConsReciNFe(cfg_.ambiente, r.nRec));
            } catch (ErroComunicacao &e) {
                // the lot was received: whatever failed now, the document may be authorised
                e.defineNadaEnviado(false);
                // The exception was caught by reference and is rethrown as the same object, so the
                // mark just set reaches the caller.
                throw;
            }
            exigeResposta(r.retorno, "retConsReciNFe");
            r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
            r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
            r.cStat = r.cStatLote;
            r.xMotivo = r.xMotivoLote;
            // 105 means that the lot is still being processed. If the attempts run out, r leaves
            // with cStat 105 and the receipt in nRec, and the document's fate is still open.
            if (r.cStatLote != 105)
                break;
        }
    }
    // Taken from the last answer, be it retEnviNFe or retConsReciNFe. Without a protNFe, as when
    // the whole lot is refused, cStat stays the lot's.
    const QByteArray prot = elementoXml(r.retorno, "protNFe");
    if (!prot.isEmpty()) {
        preencheProtocolo(r, prot);
        if (r.autorizada())
            r.processado = nfeProc(nfeAssinada, prot);
    }
    return r;
}

RespostaSefaz ClienteSefaz::consulta(const QString &chave, const QByteArray &nfeAssinada)
{
    RespostaSefaz r;
    r.chave = chave;
    // The first two digits of the key are the state's code, so the query goes to the state that
    // issued the document and not to the configured one; a key beginning with 35 goes to SP.
    r.retorno = chama(Servico::ConsultaProtocolo, mensagemConsSitNFe(cfg_.ambiente, chave), siglaUF(chave.left(2).toInt()));
    exigeResposta(r.retorno, "retConsSitNFe");
    r.cStatLote = r.cStat = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = r.xMotivo = textoElemento(r.retorno, "xMotivo");
    const QByteArray prot = elementoXml(r.retorno, "protNFe");
    if (!prot.isEmpty()) {
        // preencheProtocolo is not used here because it would replace cStat: the message tells the
        // present situation, while the protocol keeps the result of the authorisation.
        r.protocolo = prot;
        r.nProt = textoElemento(prot, "nProt");
        r.dhRecbto = textoElemento(prot, "dhRecbto");
        const int cStatProt = textoElemento(prot, "cStat").toInt();
        // The protocol's status decides, so the nfeProc is also built when the message reports a
        // later situation of a document once authorised.
        if (!nfeAssinada.isEmpty() && (cStatProt == 100 || cStatProt == 150))
            r.processado = nfeProc(nfeAssinada, prot);
    }
    return r;
}

RespostaSefaz ClienteSefaz::status()
{
    RespostaSefaz r;
    // Names no state in the call to chama, so with contingency on it is the contingency authority
    // that is asked.
    r.retorno = chama(Servico::StatusServico, mensagemConsStatServ(cfg_.ambiente, codigoUF(cfg_.uf)));
    exigeResposta(r.retorno, "retConsStatServ");
    r.cStatLote = r.cStat = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = r.xMotivo = textoElemento(r.retorno, "xMotivo");
    return r;
}

RespostaSefaz ClienteSefaz::evento(const EventoNFe &ev, const Assinador &assinador, qint64 idLote)
{
    RespostaSefaz r;
    r.chave = ev.chave;
    // Signed once and kept, since the stored procEventoNFe must hold the same bytes that were
    // sent.
    const QByteArray assinado = eventoAssinado(ev, assinador);
    // Organ 91: the national environment (the recipient's events), whatever the note's state.
    const QString destino = ev.cOrgao == kOrgaoNacional ? QStringLiteral("AN") : siglaUF(ev.chave.left(2).toInt());
    r.retorno = chama(Servico::RecepcaoEvento, mensagemEnvEvento(assinado, idLote), destino);
    exigeResposta(r.retorno, "retEnvEvento");
    r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
    // The lot's status stands in cStat until a retEvento is found; a lot can be accepted while the
    // event inside it is refused.
    r.cStat = r.cStatLote;
    r.xMotivo = r.xMotivoLote;
    const QByteArray ret = elementoXml(r.retorno, "retEvento");
    if (!ret.isEmpty()) {
        preencheProtocolo(r, ret);
        // An event's answer gives its time in dhRegEvento, so the value that preencheProtocolo
        // sought in dhRecbto is replaced.
        r.dhRecbto = textoElemento(ret, "dhRegEvento");
        if (r.cStat == 135 || r.cStat == 136 || r.cStat == 155)
            r.processado = procEventoNFe(assinado, ret);
    }
    return r;
}

// There is no lot here: the answer is one retInutNFe, so both status pairs get the same values and
// the whole answer serves as the protocol. No key is involved and r.chave stays empty.
RespostaSefaz ClienteSefaz::inutiliza(const Inutilizacao &inut, const Assinador &assinador)
{
    RespostaSefaz r;
    const QByteArray assinado = inutilizacaoAssinada(inut, assinador);
    r.retorno = chama(Servico::Inutilizacao, assinado, siglaUF(inut.cUF));
    exigeResposta(r.retorno, "retInutNFe");
    r.cStatLote = r.cStat = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = r.xMotivo = textoElemento(r.retorno, "xMotivo");
    r.nProt = textoElemento(r.retorno, "nProt");
    r.dhRecbto = textoElemento(r.retorno, "dhRecbto");
    r.protocolo = r.retorno;
    // The request and its answer are joined only when the range was accepted, which is status 102.
    if (r.cStat == 102)
        r.processado = procInutNFe(assinado, r.retorno);
    return r;
}

RespostaDistribuicao ClienteSefaz::distribuicaoPorNSU(int cUFAutor, const QString &cnpjCpf, const QString &ultNSU)
{
    // Stored before the call, so the request can still be read when the call throws. The next
    // distribution request on this client replaces it.
    ultimaDist_ = mensagemDistNSU(cfg_.ambiente, cUFAutor, cnpjCpf, ultNSU);
    // This service belongs to the national environment, so the destination is fixed, whatever the
    // configured state; cUFAutor goes only into the message.
    const QByteArray ret = chama(Servico::DistribuicaoDFe, ultimaDist_, QStringLiteral("AN"));
    exigeResposta(ret, "retDistDFeInt");
    return leRetornoDistribuicao(ret);
}

RespostaDistribuicao ClienteSefaz::distribuicaoPorChave(int cUFAutor, const QString &cnpjCpf, const QString &chave)
{
    ultimaDist_ = mensagemDistChave(cfg_.ambiente, cUFAutor, cnpjCpf, chave);
    const QByteArray ret = chama(Servico::DistribuicaoDFe, ultimaDist_, QStringLiteral("AN"));
    exigeResposta(ret, "retDistDFeInt");
    return leRetornoDistribuicao(ret);
}

RespostaCadastro ClienteSefaz::consultaCadastro(const QString &uf, const QString &cnpj, const QString &cpf,
                                                const QString &ie)
{
    // The state asked about is also the destination, because each state answers for its own
    // register.
    const QByteArray ret = chama(Servico::ConsultaCadastro, mensagemConsCad(uf, cnpj, cpf, ie), uf);
    exigeResposta(ret, "retConsCad");
    RespostaCadastro r;
    r.cStat = textoElemento(ret, "cStat").toInt();
    r.xMotivo = textoElemento(ret, "xMotivo");
    // exigeResposta has already parsed this same text, so the tree is known to exist here.
    Doc d(ret);
    // Starts at the first infCad and walks its siblings, since one taxpayer may have several
    // registrations. Text and other elements in between are skipped; with no infCad the list stays
    // empty and cStat and xMotivo tell the reason.
    for (xmlNodePtr n = procuraElemento(xmlDocGetRootElement(d.d), "infCad"); n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "infCad"))
            continue;
        Contribuinte c;
        c.IE = conteudo(filho(n, "IE"));
        c.CNPJ = conteudo(filho(n, "CNPJ"));
        c.CPF = conteudo(filho(n, "CPF"));
        c.UF = conteudo(filho(n, "UF"));
        c.cSit = conteudo(filho(n, "cSit"));
        c.indCredNFe = conteudo(filho(n, "indCredNFe")).toInt();
        c.xNome = conteudo(filho(n, "xNome"));
        c.xFant = conteudo(filho(n, "xFant"));
        c.xRegApur = conteudo(filho(n, "xRegApur"));
        c.CNAE = conteudo(filho(n, "CNAE"));
        // The address is a group of its own; when it is missing, e is null and filho gives null
        // for each of its fields.
        xmlNodePtr e = filho(n, "ender");
        c.xLgr = conteudo(filho(e, "xLgr"));
        c.nro = conteudo(filho(e, "nro"));
        c.xCpl = conteudo(filho(e, "xCpl"));
        c.xBairro = conteudo(filho(e, "xBairro"));
        c.cMun = conteudo(filho(e, "cMun"));
        c.xMun = conteudo(filho(e, "xMun"));
        c.CEP = conteudo(filho(e, "CEP"));
        r.contribuintes.push_back(c);
    }
    return r;
}

} // namespace dfe

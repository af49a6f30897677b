#pragma once
// The tax authority's web services: SOAP 1.2 over HTTPS (TLS 1.2 or later, client certificate, server
// checked against a CA bundle), per-state addresses by model and environment, every call with a time-out.

#include "Assinador.h"
#include "Documento.h"
#include "Distribuicao.h"
#include "Mensagens.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace dfe {

// Why a call got no answer, as the callers decide on it: the authority unreachable (connection
// refused, unknown host, unreachable network, connection lost) or silent past the time limit is
// "offline"; a TLS failure (a server certificate we do not trust, a host name that does not match
// it, an alert of the server in the handshake, a handshake the server began and broke off) is a
// refusal of the connection's settings, never offline; a connection the server closed after a
// complete handshake without a byte of answer is no answer (offline), never a refusal; anything
// else (HTTP status, an unreadable answer, a missing setting) is a failure of the answer.
enum class FalhaComunicacao { Resposta, SemConexao, TempoEsgotado, Tls };

enum class CausaTls {
    Nenhuma,
    ServidorNaoConfiavel,     // the server's chain does not reach a CA of the trust list
    NomeDoServidor,           // the server's certificate is not for the address called
    CertificadoRecusado,      // the server refused the company's certificate
    AlertaDoServidor,         // another alert of the server in the handshake
    Negociacao,               // the handshake broke off, or no common protocol or cipher
    EncerradaSemResposta,     // after the handshake the server ended the connection before any HTTP byte
    ListaDeAutoridades,       // the CA file of the trust list cannot be read
    CertificadoLocal,         // the company's certificate could not be offered
};

// The call did not get an answer. what() is the plain text for the operator; detalhe() the
// transport's own words, for the log.
class ErroComunicacao : public std::runtime_error {
public:
    ErroComunicacao(const std::string &texto, FalhaComunicacao tipo = FalhaComunicacao::Resposta,
                    CausaTls causa = CausaTls::Nenhuma, std::string detalhe = {})
        : std::runtime_error(texto), tipo_(tipo), causa_(causa), detalhe_(std::move(detalhe))
    {
    }
    FalhaComunicacao tipo() const { return tipo_; }
    CausaTls causaTls() const { return causa_; }
    bool semConexao() const { return tipo_ == FalhaComunicacao::SemConexao || tipo_ == FalhaComunicacao::TempoEsgotado; }
    bool tempoEsgotado() const { return tipo_ == FalhaComunicacao::TempoEsgotado; }
    bool recusaTls() const { return tipo_ == FalhaComunicacao::Tls; }
    const std::string &detalhe() const { return detalhe_; }
    // The request never left this machine (no connection made, the handshake refused, a setting
    // missing): the authority cannot have received it. False whenever it may have arrived.
    bool nadaEnviado() const { return nadaEnviado_; }
    ErroComunicacao &defineNadaEnviado(bool v)
    {
        nadaEnviado_ = v;
        return *this;
    }

private:
    FalhaComunicacao tipo_;
    CausaTls causa_;
    std::string detalhe_;
    bool nadaEnviado_ = false;
};

// The operator's text of a TLS cause.
QString textoCausaTls(CausaTls causa);

enum class Servico { Autorizacao, RetAutorizacao, ConsultaProtocolo, StatusServico, RecepcaoEvento, Inutilizacao,
                     ConsultaCadastro,
                     DistribuicaoDFe };   // national environment only ("AN")

// `uf` is a state, or "SVC-AN" / "SVC-RS" for the NF-e contingency services.
QString enderecoServico(const QString &uf, Modelo modelo, Ambiente amb, Servico s);
void defineEnderecoServico(const QString &uf, Modelo modelo, Ambiente amb, Servico s, const QString &url);

enum class VersaoTls { Tls12, Tls13 };

struct ConfigSefaz {
    QString uf = QStringLiteral("SP");
    Modelo modelo = Modelo::NFCe;
    Ambiente ambiente = Ambiente::Homologacao;
    // NF-e in contingency: the services of the state's contingency authority (SVC-AN or SVC-RS).
    bool contingencia = false;
    Certificado certificado;
    QString caBundle;              // CA file the server must chain to (the system's list); required
    QStringList caAdicionais;      // CA files trusted besides caBundle (the authority's own chain)
    VersaoTls tlsMinimo = VersaoTls::Tls12;
    int tempoLimiteMs = 30000;
    int aguardarMs = 5000;         // before the first receipt query
    int tentativas = 5;
    int intervaloMs = 10000;
    QString proxyHost;
    int proxyPorta = 0;
    QString proxyUsuario, proxySenha;
};

struct RespostaSefaz {
    int cStat = 0;                 // of the document (protNFe / retEvento / infInut) when there is one
    QString xMotivo;
    int cStatLote = 0;             // of the message itself (104, 103, 128...)
    QString xMotivoLote;
    QString chave;
    QString nProt;
    QString dhRecbto;
    QString nRec;
    QByteArray retorno;            // the authority's message (retEnviNFe, retConsSitNFe...)
    QByteArray protocolo;          // protNFe / retEvento / retInutNFe element
    QByteArray processado;         // nfeProc / procEventoNFe / procInutNFe, when authorised or homologated
    bool autorizada() const { return cStat == 100 || cStat == 150; }
};

struct Contribuinte {
    QString IE, CNPJ, CPF, UF, xNome, xFant, cSit, xRegApur, CNAE, xLgr, nro, xCpl, xBairro, cMun, xMun, CEP;
    int indCredNFe = 0;
};
struct RespostaCadastro {
    int cStat = 0;
    QString xMotivo;
    std::vector<Contribuinte> contribuintes;
};

class ClienteSefaz {
public:
    explicit ClienteSefaz(ConfigSefaz config);
    const ConfigSefaz &config() const { return cfg_; }

    // Sends one signed document. NFC-e is synchronous; NF-e polls the receipt (aguardar, tentativas, intervalo).
    RespostaSefaz autoriza(const QByteArray &nfeAssinada, const QString &chave, qint64 idLote);
    // Query by key; with the signed document, an authorised answer also gives the nfeProc.
    RespostaSefaz consulta(const QString &chave, const QByteArray &nfeAssinada = {});
    RespostaSefaz status();
    RespostaSefaz evento(const EventoNFe &evento, const Assinador &assinador, qint64 idLote = 1);
    RespostaSefaz inutiliza(const Inutilizacao &inut, const Assinador &assinador);
    // The national distribution service: documents after the last NSU, or one note by its key.
    // cUFAutor is the IBGE code of the company's state.
    RespostaDistribuicao distribuicaoPorNSU(int cUFAutor, const QString &cnpjCpf, const QString &ultNSU);
    RespostaDistribuicao distribuicaoPorChave(int cUFAutor, const QString &cnpjCpf, const QString &chave);
    // The last distribution request built (the benchmark writes it out).
    const QByteArray &ultimaMensagemDistribuicao() const { return ultimaDist_; }
    RespostaCadastro consultaCadastro(const QString &uf, const QString &cnpj, const QString &cpf = {},
                                      const QString &ie = {});

    // A mark of what the connection depends on (state, model, environment, the service addresses,
    // the certificate, the trust list's files and their contents, TLS floor, proxy): it changes
    // when any of these settings change.
    QString marcaConfiguracao() const;

    // One SOAP call: the message inside nfeDadosMsg, the answer inside nfeResultMsg.
    QByteArray chama(Servico s, const QByteArray &mensagem, const QString &uf = {});
    // The HTTPS POST of a whole SOAP envelope to an address with this client's certificate, trust
    // list, time limit and proxy (the other documents' services use it); the raw answer of an HTTP
    // 200, else ErroComunicacao.
    QByteArray postaEnvelope(const QString &url, const QByteArray &envelope, const QByteArray &contentType);

private:
    ConfigSefaz cfg_;
    QByteArray ultimaDist_;
};

// Parsing helpers shared with the fake authority.
QString textoElemento(const QByteArray &xml, const char *nome);
QByteArray elementoXml(const QByteArray &xml, const char *nome);   // the element with its children, as text
// The same over a document already parsed: the element of that name from `raiz` on (the node,
// its descendants and the siblings after it, depth first), the first of the document, and the
// text of the first inside an element.
QByteArray elementoXml(xmlNode *raiz, const char *nome);
xmlNode *elementoDoDocumento(xmlDoc *doc, const char *nome);
QString textoDentroDe(xmlNode *grupo, const char *nome);

} // namespace dfe

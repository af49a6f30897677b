#pragma once
// The tax authority's web services: SOAP 1.2 over HTTPS (TLS 1.2 or later, client certificate, server
// checked against a CA bundle), per-state addresses by model and environment, every call with a time-out.

#include "Assinador.h"
#include "Documento.h"
#include "Mensagens.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace dfe {

// The call did not get an answer (transport, TLS, time-out, HTTP error or an unreadable body).
// `semConexao` tells a transport that never reached the server or lost it (connection refused, host
// not found, network unreachable, time-out, connection dropped) from every other failure (certificate,
// TLS, HTTP status, unreadable answer), which is a refusal and never a reason for contingency.
class ErroComunicacao : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ErroComunicacao(const std::string &texto, bool semConexao, bool tempoEsgotado = false)
        : std::runtime_error(texto), semConexao_(semConexao), tempoEsgotado_(tempoEsgotado)
    {
    }
    bool semConexao() const { return semConexao_; }
    bool tempoEsgotado() const { return tempoEsgotado_; }

private:
    bool semConexao_ = false;
    bool tempoEsgotado_ = false;
};

enum class Servico { Autorizacao, RetAutorizacao, ConsultaProtocolo, StatusServico, RecepcaoEvento, Inutilizacao,
                     ConsultaCadastro };

QString enderecoServico(const QString &uf, Modelo modelo, Ambiente amb, Servico s);
void defineEnderecoServico(const QString &uf, Modelo modelo, Ambiente amb, Servico s, const QString &url);

enum class VersaoTls { Tls12, Tls13 };

struct ConfigSefaz {
    QString uf = QStringLiteral("SP");
    Modelo modelo = Modelo::NFCe;
    Ambiente ambiente = Ambiente::Homologacao;
    Certificado certificado;
    QString caBundle;              // CA file the server must chain to; required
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
    RespostaCadastro consultaCadastro(const QString &uf, const QString &cnpj, const QString &cpf = {},
                                      const QString &ie = {});

    // One SOAP call: the message inside nfeDadosMsg, the answer inside nfeResultMsg.
    QByteArray chama(Servico s, const QByteArray &mensagem, const QString &uf = {});

private:
    ConfigSefaz cfg_;
};

// Parsing helpers shared with the fake authority.
QString textoElemento(const QByteArray &xml, const char *nome);
QByteArray elementoXml(const QByteArray &xml, const char *nome);   // the element with its children, as text

} // namespace dfe

#pragma once
// The client of the national NFS-e environment's API: JSON over HTTPS with mutual TLS (the company's
// A1 certificate), each XML field gzip + Base64. Every DPS and event is signed and checked against
// the schema before it leaves; a refusal of the environment comes back in the answer, while no
// answer (refused connection, TLS, time-out), an HTTP 5xx or an answer that does not read is thrown
// as dfe::ErroComunicacao.

#include "Dps.h"
#include "Evento.h"
#include "dfe/Certificado.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QNetworkAccessManager;

namespace nfse {

enum class Ambiente { Producao = 1, Homologacao = 2 };   // homologation: the restricted production

struct TErroNFSe {
    QString codigo, descricao, complemento;
};

// The answer of one call.
struct TRespostaNFSe {
    bool sucesso = false;
    QList<TErroNFSe> erros;
    QStringList alertas;
    QString numeroNota;       // nNFSe of the note answered
    QString codigoVerificacao;
    QString link;
    QString protocolo;
    QString situacao;
    QString idNota;           // the DPS identifier (idDps)
    QString chave;            // chaveAcesso, 50 characters
    QString xmlRetorno;       // the note or event decoded from the answer
    QString xmlEnviado;       // the signed DPS or event
    QString respostaBruta;    // the JSON as it came
    int status = 0;           // HTTP status
};

struct TConfigNacional {
    Ambiente ambiente = Ambiente::Homologacao;
    dfe::Certificado certificado;
    QStringList casConfiaveis;     // PEM files trusted besides the system's list
    int tempoLimiteMs = 30000;     // per call
    QString pastaSchemas;          // empty: Schemas/NFSe beside the programs
    QString pastaProgramas;        // where EnderecosNFSe.ini is looked for (empty: none)
};

// The published bases.
QString basePublicada(Ambiente ambiente);

// EnderecosNFSe.ini of a folder: [Homologacao] Base and CAConfiavel; [Producao] Base and
// CAConfiavel only when the base's host is 127.0.0.1 (the fakes). Each base taken is logged once.
struct EnderecosNFSe {
    QString base;            // empty: the published one
    QStringList cas;         // absolute paths
};
EnderecosNFSe lerEnderecosNFSe(const QString &pasta, Ambiente ambiente);

class TClienteNacional {
public:
    explicit TClienteNacional(TConfigNacional config);
    ~TClienteNacional();
    TClienteNacional(const TClienteNacional &) = delete;
    TClienteNacional &operator=(const TClienteNacional &) = delete;

    // The base used: DefinirBase's, else the file's, else the published one.
    QString Base() const;
    // Sets the base of an environment for this process (the tests); empty goes back.
    static void DefinirBase(Ambiente ambiente, const QString &base);

    // The DPS built, signed and checked (ErroDocumento stops it before anything is sent), then POST /nfse.
    TRespostaNFSe Emitir(const TDps &dps);
    // The same for a DPS already built (unsigned).
    TRespostaNFSe EmitirXml(const QByteArray &dpsXml);
    TRespostaNFSe ConsultarDps(const QString &idDps);
    TRespostaNFSe ConsultarNFSe(const QString &chave);
    // The event built, signed and checked, then POST /nfse/{chave}/eventos.
    TRespostaNFSe EnviarEvento(const TPedidoEvento &evento);
    TRespostaNFSe EnviarEventoXml(const QString &chave, const QByteArray &pedidoXml);
    TRespostaNFSe ConsultarEvento(const QString &chave, const QString &tipo, int sequencia);

    const TConfigNacional &config() const { return cfg_; }

private:
    TRespostaNFSe chama(const QByteArray &metodo, const QString &caminho, const QByteArray &corpo);
    QByteArray assina(const QByteArray &xml, const char *elemento, const QString &xsd) const;

    TConfigNacional cfg_;
    EnderecosNFSe enderecos_;
    std::unique_ptr<QNetworkAccessManager> rede_;
};

// The text of the errors, one "code - description" a line.
QString textoErros(const QList<TErroNFSe> &erros);

} // namespace nfse

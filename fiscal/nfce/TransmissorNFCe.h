#pragma once
// The shared fiscal component of the consumer receipt, the transmitter that turns each send, query
// or event into one result record, and the contingency evaluator of a terminal.

#include "LogNFCe.h"
#include "TradutorRetornoSEFAZ.h"

#include "dfe/ClienteSefaz.h"
#include "dfe/GeradorNFe.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace nfce {

// The program's NF-e/NFC-e component: its settings (company, certificate, environment, state), the
// documents loaded for the next operation and the last answers of each service.
class TComponenteNFCe {
public:
    dfe::ConfigSefaz Config;
    bool Configurado = false;
    int EmpresaConfigurada = 0;
    int TpEmis = 1;                      // 1 normal, 9 offline contingency
    dfe::Csc Csc;                        // the company's consumer code (QR code)

    void LimparNotas() { notas_.clear(); }
    // Loads one stored document (NFe or nfeProc); throws std::runtime_error when it is not one.
    int CarregarXML(const QByteArray &xml);
    int QuantidadeNotas() const { return int(notas_.size()); }
    QString ChaveDaNota(int i) const;
    QByteArray XMLDaNota(int i) const;

    // Each service call; throws dfe::ErroComunicacao when no answer came. tempoLimiteMs > 0 caps the call.
    dfe::RespostaSefaz Enviar(qint64 lote, bool sincrono, int tempoLimiteMs = 0);
    dfe::RespostaSefaz Consultar(const QString &chave, const QByteArray &nfeAssinada = {}, int tempoLimiteMs = 0);
    dfe::RespostaSefaz Status();
    std::vector<dfe::EventoNFe> Eventos;
    dfe::RespostaSefaz EnviarEvento();

    // Last answers, as the component keeps them.
    int CStatEnvio = 0, CStatConsulta = 0, CStatStatus = 0, CStatEvento = 0;
    QString MotivoEnvio, MotivoConsulta, MotivoStatus, MotivoEvento;
    QString ProtocoloEnvio, ProtocoloConsulta;
    QString ChaveConsulta;
    // Time spent waiting for the authority (sends and queries), for measurements.
    qint64 TempoRedeNs = 0;

private:
    dfe::ConfigSefaz configDaChamada(int tempoLimiteMs) const;
    std::vector<QByteArray> notas_;
};

struct TResultadoTransmissaoNFCe {
    bool Sucesso = false;
    int cStat = 0;
    QString xMotivo;
    QString Chave;
    QString Protocolo;
    QString XMLAssinado;            // the signed document that was sent
    QString XMLAutorizado;          // nfeProc (signed document and its protocol), when authorised
    TMensagemSEFAZ Mensagem;
    QChar SituacaoSugerida;
    // State the result step must write instead of the one of cStat (duplicity 'D').
    QChar SituacaoForcada;
    // Whether the row must keep our stored XML untouched.
    bool ManterXML = false;
    // A real send or query happened, or the row cannot be sent as it is: counts as one attempt.
    bool ContaTentativa = false;
    // The call failed in the TLS layer (server certificate, host name, the company's certificate
    // refused): a matter of the settings, not of the authority being away.
    bool RecusaTls = false;
};

// Whether a failure of a call is a TLS refusal of the connection.
bool EhRecusaTls(const std::exception &e);

class TTransmissorNFCe {
public:
    explicit TTransmissorNFCe(TComponenteNFCe *componente) : componente_(componente) {}

    TResultadoTransmissaoNFCe Enviar(const QString &numeroLote, bool imprimir, bool sincrono, int tempoLimiteMs = 0);
    TResultadoTransmissaoNFCe Consultar(const QString &chave, int tempoLimiteMs = 0);
    TResultadoTransmissaoNFCe EnviarEvento();
    QString ExtrairChave() const;
    static QString ExtrairChaveDeTexto(const QString &texto);

private:
    TComponenteNFCe *componente_;
};

enum class TStatusEmissao { seOnline, seOffline, seContingenciaManual };

class TContingenciaNFCe {
public:
    TContingenciaNFCe(db::Connection &conexao, TComponenteNFCe *componente, TLogNFCe *log,
                      const QString &computador = NomeDoComputador());

    TStatusEmissao Avaliar();
    void MarcarContingencia(int fkNfceMaster, const QString &motivo, const QString &justificativa);
    void DefinirContingenciaManual(bool ativa);
    static QString StatusParaTexto(TStatusEmissao s);
    static QString StatusParaTipoEmissao(TStatusEmissao s);

private:
    bool ContingenciaManualAtiva();
    db::Connection &conexao_;
    TComponenteNFCe *componente_;
    TLogNFCe *log_;
    QString computador_;
};

} // namespace nfce

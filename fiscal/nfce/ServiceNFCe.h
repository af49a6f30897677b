#pragma once
// The back office's service that finishes a consumer receipt a checkout left pending ('G', 'O' or
// 'R'): it reserves the row for a minute (reading the stored document in the same statement),
// queries or sends it again and writes the outcome back, with a step trace in LOG_NFCE (writer
// "SVC_DBG").

#include "LogNFCe.h"
#include "TransmissorNFCe.h"

#include <QDate>
#include <functional>
#include <optional>
#include <QString>

namespace nfce {

struct TFiltroPainelNFCe {
    QDate DataInicial, DataFinal;
    bool IncluiPendente = false, IncluiRejeitada = false, IncluiAutorizada = false, IncluiCancelada = false,
         IncluiDenegada = false, IncluiContingencia = false, IncluiInutilizada = false;
    int Serie = 0;
    int Numero = 0;
    QString BuscaTexto;
};

// One step-trace row (ID_TERMINAL "SVC_DBG") in its own transaction; failures are swallowed.
void LogarServico(db::Connection &conexao, int fkNfceMaster, const QString &evento, const QString &mensagem);

class TServiceNFCe {
public:
    // The whole of one attempt (reservation to result) stays within this many milliseconds, well
    // under the one-minute reservation, so no other instance sends the receipt while we wait.
    static constexpr int kOrcamentoTentativaMs = 45000;

    TServiceNFCe(db::Connection &conexao, TComponenteNFCe *componente, int idUsuario = 0);

    // Called once a pending receipt ('G', 'R', 'O' or 'D') became 'T' here, after its row is
    // committed: the receipt's items leave the fiscal stock, as they do when the checkout gets the
    // authorisation itself (in contingency they did not). The back office installs it; a failure
    // is logged and the authorisation stands.
    static inline std::function<void(int fkNfceMaster)> OnNotaAutorizada;

    TLogNFCe &Log() { return log_; }
    TContingenciaNFCe &Contingencia() { return contingencia_; }
    TTransmissorNFCe &Transmissor() { return transmissor_; }
    TComponenteNFCe *Componente() const { return componente_; }
    db::Connection &Conexao() const { return conexao_; }

    TResultadoTransmissaoNFCe RetransmitirContingencia(int fkNfceMaster);
    // Counts one attempt. With `recusaTls` it also writes the receipt's TLS refusal: the mark of the
    // connection's settings it was refused under, or none (empty).
    void RegistrarTentativa(int fkNfceMaster, int cStat, const QString &xMotivo,
                            const std::optional<QString> &recusaTls = std::nullopt);
    void ContarResumo(int &pendentes, int &contingencia, int &rejeitadas, int &autorizadasHoje);
    // Opens `q` (on any transaction) with the filtered receipt list / the receipt's history.
    void CarregarPainel(db::Query &q, const TFiltroPainelNFCe &filtro);
    void CarregarLog(db::Query &q, int fkNfceMaster);
    bool ConsultarStatusServico(int &cStat, QString &xMotivo);
    TResultadoTransmissaoNFCe ConsultarChave(const QString &chave);
    int CodigoMasterPorVenda(int fkVenda);

    // Writes an outcome into the row in one transaction, only while the row is still pending;
    // returns whether it was written. A failure leaves the row as it was. While a group of writes
    // is open on the connection (TGrupoGravacaoNFCe), the group's transaction is that one: the
    // outcome is committed with the attempt's count and rows when the group ends.
    bool AplicarResultado(int fkNfceMaster, const TResultadoTransmissaoNFCe &r);
    int TentativasDe(int fkNfceMaster);

    // An answer 204 or 539 to a send: resolved by querying the key (see the service's attempt).
    // cStat 0 afterwards means the query got no answer and nothing may be written yet.
    void ResolverDuplicidade(int master, int venda, const QString &chaveArmazenada, TResultadoTransmissaoNFCe &r);
    // Starts the time budget of an attempt made outside RetransmitirContingencia.
    void MarcarInicioTentativa();
    int restanteMs() const;

private:
    void Trace(int master, const QString &evento, const QString &mensagem);
    void Descarregar();
    struct Acumulando;

    db::Connection &conexao_;
    TComponenteNFCe *componente_;
    TLogNFCe log_;
    TContingenciaNFCe contingencia_;
    TTransmissorNFCe transmissor_;
    qint64 inicioTentativa_ = 0;
    // The trace and log rows of the attempt in progress, written together when it ends.
    std::vector<TLinhaLogNFCe> pendentes_;
    bool acumulando_ = false;
};

} // namespace nfce

#pragma once
// The consumer receipt's audit trail (LOG_NFCE): every send, answer, failure, query, contingency,
// alert and the retransmission queue's own sweeps. Rows are only inserted.
//
// Each row is written in its own short transaction on the given connection, so a log write never
// commits (nor rolls back) the work the caller has pending on the shared transaction. A failing
// write is swallowed; the first failure of the process is reported once in the operation log.

#include "platform/db/Database.h"

#include <QString>
#include <functional>
#include <vector>

namespace nfce {

// Event codes of the writer.
enum TEventoLogNFCe {
    elEnvio = 0, elRetorno, elExcecao, elConsulta, elCancelamento, elInutilizacao, elContingencia, elCCE,
    elAlerta, elRetry
};

// One LOG_NFCE row. Codes below 1 are written NULL, cStat 0 NULL, an empty XML NULL; texts are cut
// to their columns. DATAHORA is CURRENT_TIMESTAMP. Returns false when the row could not be written.
struct TLinhaLogNFCe {
    int FkNfceMaster = 0;
    int FkVenda = 0;
    QString Evento;
    int CStat = 0;
    QString XMotivo;
    QString Mensagem;
    int IdUsuario = 0;
    QString IdTerminal;
    QString TipoEmissao;
    QString Chave;
    QString XmlRecebido;
};
bool GravarLogNFCe(db::Connection &conexao, const TLinhaLogNFCe &linha) noexcept;

// Several rows in one short transaction (the step trace of one attempt).
bool GravarLogNFCe(db::Connection &conexao, const std::vector<TLinhaLogNFCe> &linhas) noexcept;
// The rows inside the caller's transaction, left for the caller to commit; throws on failure.
void InserirLogNFCe(db::Connection &conexao, db::Transaction *tx, const std::vector<TLinhaLogNFCe> &linhas);
// Logs a failed log write (once per run).
void RelatarFalhaLogNFCe(const std::exception &e);

// While one lives for a connection (on this thread), the log rows written on that connection
// (GravarLogNFCe) and the statements handed to Depois wait, and go to the database in one
// transaction when the outermost one for the connection ends, however it ends: the statements
// first (a failing one is undone alone), then the rows. Every commit is a synchronous write of
// each page it changed: the queue's attempt writes its count, trace and log rows at once.
class TGrupoGravacaoNFCe {
public:
    explicit TGrupoGravacaoNFCe(db::Connection &conexao);
    ~TGrupoGravacaoNFCe();
    TGrupoGravacaoNFCe(const TGrupoGravacaoNFCe &) = delete;
    TGrupoGravacaoNFCe &operator=(const TGrupoGravacaoNFCe &) = delete;

    using Trabalho = std::function<void(db::Connection &, db::Transaction *)>;
    // Hands the statement to the group open on the connection; false (nothing kept) when none is.
    static bool Depois(db::Connection &conexao, Trabalho trabalho);
    // Likewise for log rows.
    static bool Linhas(db::Connection &conexao, const std::vector<TLinhaLogNFCe> &linhas);
    // The transaction the open group commits (started on first use), for a statement whose
    // outcome the caller needs at once (a failing one is undone alone); null without a group.
    static db::Transaction *Transacao(db::Connection &conexao);

private:
    db::Connection &conexao_;
};

// This computer's name, as the terminal rows know it.
QString NomeDoComputador();

class TLogNFCe {
public:
    explicit TLogNFCe(db::Connection &conexao, int idUsuario = 0, const QString &terminal = NomeDoComputador());

    void RegistrarEnvio(int fkNfceMaster, int fkVenda, const QString &tipoEmissao, const QString &mensagem);
    void RegistrarRetorno(int fkNfceMaster, int fkVenda, int cStat, const QString &xMotivo, const QString &chave,
                          const QString &xmlRecebido);
    void RegistrarExcecao(int fkNfceMaster, int fkVenda, const QString &mensagem);
    void RegistrarConsulta(int fkNfceMaster, int cStat, const QString &xMotivo);
    void RegistrarCancelamento(int fkNfceMaster, int fkVenda, int cStat, const QString &xMotivo, const QString &justif);
    void RegistrarInutilizacao(int cStat, const QString &xMotivo, const QString &justif);
    void RegistrarContingencia(int fkNfceMaster, int fkVenda, const QString &motivo);
    void RegistrarAlerta(int fkNfceMaster, const QString &mensagem);
    void RegistrarRetry(int fkNfceMaster, int fkVenda, int tentativa);

    static QString NomeDoEvento(int evento);
    db::Connection &conexao() const { return conexao_; }
    // While set, rows go to this list instead of the database; the owner writes them later.
    void Acumular(std::vector<TLinhaLogNFCe> *destino) { acumular_ = destino; }

private:
    void Gravar(int master, int venda, int evento, int cStat, const QString &xMotivo, const QString &mensagem,
                const QString &tipoEmissao, const QString &chave, const QString &xml);
    db::Connection &conexao_;
    int idUsuario_;
    QString terminal_;
    std::vector<TLinhaLogNFCe> *acumular_ = nullptr;
};

} // namespace nfce

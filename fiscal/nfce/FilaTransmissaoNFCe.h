#pragma once
// The back office's retransmission queue: every few minutes it selects the consumer receipts still
// pending ('G', 'R', 'O' with ABERTO not 'N'), leaves out those tried too recently (back-off by the
// number of attempts) and hands each of the others to a callback. The switch CONFIG.AUTO_RETRY_NFCE
// turns it off for the whole installation. Its own LOG_NFCE rows carry the writer "FILA".

#include "platform/db/Database.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

namespace nfce {

// (sale code, receipt code) -> true when this attempt got the receipt authorised.
using TCallbackRetransmissao = std::function<bool(int fkVenda, int fkNfceMaster)>;

class TFilaTransmissaoNFCe : public QObject {
    Q_OBJECT
public:
    TFilaTransmissaoNFCe(db::Connection &conexao, TCallbackRetransmissao callback, QObject *pai = nullptr);

    void Iniciar(int intervaloMinutos);
    void Parar();
    void ProcessarAgora();
    bool Processando() const { return processando_; }
    int IntervaloMinutos() const { return intervaloMinutos_; }
    const QTimer &Timer() const { return timer_; }

    static int MinutosDeEspera(int tentativas);
    // The clock the back-off compares against (the local clock unless a test sets another).
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };
    // Called at the end of a sweep that handed at least one receipt to the callback, with the
    // number of them, so that whatever shows the receipts' state (notices, counters) reads it again.
    std::function<void(int despachados)> AoTerminarVarredura;
    // Called at the end of every sweep the switch allows (the other fiscal documents' own
    // follow-up, such as the NF-e sent without an answer).
    std::function<void()> AposVarredura;
    // The mark of the connection settings a receipt would go out under now. A receipt refused by
    // the TLS layer carries the mark of the settings of that refusal (NFCE_MASTER.RECUSA_TLS):
    // while the marks are equal and the refusal is less than an hour old (ULTIMA_TENTATIVA) it is
    // not handed to the callback, since it would be refused again.
    std::function<QString(int fkNfceMaster)> MarcaConfiguracao;
    static constexpr qint64 kValidadeRecusaTlsSegundos = 3600;

private:
    void Logar(const QString &evento, const QString &mensagem, int fkVenda = 0, int fkNfceMaster = 0);
    bool Habilitada();

    db::Connection &conexao_;
    TCallbackRetransmissao callback_;
    QTimer timer_;
    bool processando_ = false;
    int intervaloMinutos_ = 5;
};

} // namespace nfce

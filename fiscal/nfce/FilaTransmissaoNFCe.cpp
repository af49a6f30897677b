/*
 * Sweeps the receipts still awaiting transmission on a timer and hands each one that is due to a
 * retransmission callback. A sweep loads its candidates from NFCE_MASTER, filters them by the wait
 * their attempt count demands and by a recent TLS refusal, then calls the callback for the rest
 * one at a time. Sweeps, their skips and the outcome of each attempt go to the NFC-e log under the
 * terminal "FILA". One flag keeps sweeps from overlapping, and two optional hooks run at the end
 * of a sweep.
 */
#include "FilaTransmissaoNFCe.h"

#include "LogNFCe.h"

#include <typeinfo>
#include <vector>

namespace nfce {

// Only prepares the timer; nothing is swept on schedule until Iniciar starts it.
TFilaTransmissaoNFCe::TFilaTransmissaoNFCe(db::Connection &conexao, TCallbackRetransmissao callback, QObject *pai)
    : QObject(pai), conexao_(conexao), callback_(std::move(callback))
{
    timer_.setInterval(intervaloMinutos_ * 60000);
    connect(&timer_, &QTimer::timeout, this, &TFilaTransmissaoNFCe::ProcessarAgora);
}

// Minutes a receipt must rest after its last attempt, indexed by the attempts already made: 0 and
// 1 give no wait, 3 gives 5 minutes, 8 gives 240. From 9 on, or for a negative count, it is a full
// day (1440), so a receipt is never given up.
int TFilaTransmissaoNFCe::MinutosDeEspera(int tentativas)
{
    static const int tabela[] = {0, 0, 1, 5, 15, 30, 60, 120, 240};
    if (tentativas < 0 || tentativas >= 9)
        return 1440;
    return tabela[tentativas];
}

void TFilaTransmissaoNFCe::Logar(const QString &evento, const QString &mensagem, int fkVenda, int fkNfceMaster)
{
    TLinhaLogNFCe l;
    l.FkNfceMaster = fkNfceMaster;
    l.FkVenda = fkVenda;
    l.Evento = evento;
    // Caps the text at 3990 characters, since exception messages of any length arrive here.
    l.Mensagem = mensagem.left(3990);
    l.IdTerminal = QStringLiteral("FILA");
    GravarLogNFCe(conexao_, l);
}

void TFilaTransmissaoNFCe::Iniciar(int intervaloMinutos)
{
    // Zero or a negative interval becomes one minute. The first sweep comes one full interval
    // after the start, not at once.
    intervaloMinutos_ = std::max(1, intervaloMinutos);
    timer_.setInterval(intervaloMinutos_ * 60000);
    timer_.start();
    Logar(QStringLiteral("FILA_ON"), QStringLiteral("Timer iniciado, intervalo=%1 min").arg(intervaloMinutos_));
}

void TFilaTransmissaoNFCe::Parar()
{
    timer_.stop();
    Logar(QStringLiteral("FILA_OFF"), QStringLiteral("Timer parado"));
}

bool TFilaTransmissaoNFCe::Habilitada()
{
    try {
        auto tx = conexao_.newTransaction(db::TxOptions::readOnlyCommitted());
        tx->start();
        db::Query q(conexao_, tx.get());
        q.exec(QStringLiteral("SELECT COALESCE(AUTO_RETRY_NFCE, 'S') AS FLAG FROM CONFIG"));
        // No CONFIG row counts as on, and COALESCE does the same for a null flag.
        const bool ligada = !q.next() || q.field(0).asString().trimmed().toUpper() == u"S";
        q.close();
        tx->commit();
        return ligada;
    } catch (...) {
        // A failed read also leaves the queue on, so a database error here does not by itself stop
        // retransmission.
        return true;
    }
}

void TFilaTransmissaoNFCe::ProcessarAgora()
{
    // Written before the checks below, so a skipped tick also leaves a TICK_INI row.
    Logar(QStringLiteral("TICK_INI"), QStringLiteral("Inicio da varredura da fila"));
    if (processando_) {
        Logar(QStringLiteral("TICK_SKIP"), QStringLiteral("Ja existe rodada em andamento"));
        return;
    }
    if (!callback_) {
        Logar(QStringLiteral("TICK_SKIP"), QStringLiteral("Callback de retransmissao nao registrado"));
        return;
    }
    if (!Habilitada()) {
        Logar(QStringLiteral("TICK_SKIP"), QStringLiteral("CONFIG.AUTO_RETRY_NFCE=N"));
        return;
    }
    processando_ = true;
    // Clears the flag on every way out, exceptions included. It is created after the checks, so a
    // call refused as overlapping cannot clear the flag of the sweep in progress.
    struct Limpa {
        bool &f;
        ~Limpa() { f = false; }
    } limpa{processando_};
    int candidatos = 0, despachados = 0, aguardando = 0, recusadosTls = 0;
    try {
        struct Candidato {
            int codigo, venda, tentativas;
            QDateTime ultima;
            QString recusaTls;
        };
        // The list is read in full and its transaction committed before the first callback, so no
        // read transaction of the sweep stays open during transmissions.
        std::vector<Candidato> lista;
        {
            auto tx = conexao_.newTransaction(db::TxOptions::readOnlyCommitted());
            tx->start();
            db::Query q(conexao_, tx.get());
            q.exec(QStringLiteral(
                "SELECT CODIGO, FK_VENDA, COALESCE(TENTATIVAS_TRANSMISSAO, 0) AS TENTATIVAS, ULTIMA_TENTATIVA, RECUSA_TLS "
                "FROM NFCE_MASTER WHERE SITUACAO IN ('G', 'R', 'O') AND COALESCE(ABERTO, 'S') <> 'N' "
                "ORDER BY DATA_EMISSAO, NUMERO"));
            while (q.next())
                lista.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()),
                                 q.field(3).isNull() ? QDateTime() : q.field(3).asDateTime(), q.field(4).asString().trimmed()});
            tx->commit();
        }
        for (const Candidato &c : lista) {
            ++candidatos;
            const int espera = MinutosDeEspera(c.tentativas);
            if (c.ultima.isValid()) {
                // Whole minutes, rounded down: with a wait of 5, 299 seconds count as 4 and hold
                // the receipt, 300 let it go. The absolute value keeps a last attempt dated in the
                // future, as after a clock change, from counting as negative time.
                const qint64 minutos = std::abs(c.ultima.secsTo(Relogio())) / 60;
                if (minutos < espera) {
                    ++aguardando;
                    continue;
                }
            }
            // A TLS refusal holds the receipt back only for an hour under the same settings: the
            // next sweep after that tries again (a refusal can be the authority's passing fault),
            // and changed settings (certificate, trust list, address) try at once.
            const bool recusaRecente = c.ultima.isValid() && std::abs(c.ultima.secsTo(Relogio())) < kValidadeRecusaTlsSegundos;
            if (!c.recusaTls.isEmpty() && recusaRecente && MarcaConfiguracao && MarcaConfiguracao(c.codigo) == c.recusaTls) {
                ++recusadosTls;
                continue;
            }
            ++despachados;
            // What the attempt writes after its reservation and outcome (its count, trace and
            // these rows) in one commit when it ends.
            TGrupoGravacaoNFCe grupo(conexao_);
            const QString tentativa = QString::number(c.tentativas + 1);
            bool ok = false;
            try {
                ok = callback_(c.venda, c.codigo);
            } catch (const std::exception &e) {
                // An exception counts as a failed attempt and the sweep goes on with the next
                // receipt. It leaves two RETRY_FAIL rows, this one with the cause and the common
                // one below.
                Logar(QStringLiteral("RETRY_FAIL"),
                      QStringLiteral("Excecao no callback: ") + QString::fromLatin1(typeid(e).name()) +
                          QStringLiteral(": ") + QString::fromUtf8(e.what()),
                      c.venda, c.codigo);
                ok = false;
            }
            if (ok)
                Logar(QStringLiteral("RETRY_OK"), QStringLiteral("Callback retornou True (tentativa=") + tentativa + u')',
                      c.venda, c.codigo);
            else
                Logar(QStringLiteral("RETRY_FAIL"), QStringLiteral("Callback retornou False (tentativa=") + tentativa + u')',
                      c.venda, c.codigo);
        }
        // In a completed sweep the candidates equal dispatched plus waiting plus TLS refusals: 6
        // candidates with 2 sent and 1 refused give "cand=6 disp=2 aguard=3 recusa_tls=1".
        QString fim = QStringLiteral("cand=%1 disp=%2 aguard=%3").arg(candidatos).arg(despachados).arg(aguardando);
        if (recusadosTls > 0)
            fim += QStringLiteral(" recusa_tls=%1").arg(recusadosTls);
        Logar(QStringLiteral("TICK_FIM"), fim);
    } catch (const std::exception &e) {
        const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
        Logar(QStringLiteral("TICK_FIM"), QStringLiteral("Excecao na consulta: ") +
                                              QString::fromLatin1(dbe ? "db::Error" : typeid(e).name()) +
                                              QStringLiteral(": ") +
                                              (dbe ? dbe->message() : QString::fromUtf8(e.what())));
    }
    // Runs after a sweep that failed too, but not after a skipped tick. The flag is still set
    // here, so a sweep requested from inside either hook is skipped.
    if (AposVarredura) {
        try {
            AposVarredura();
        } catch (const std::exception &e) {
            Logar(QStringLiteral("EXCECAO"), QStringLiteral("Fim da varredura: ") + QString::fromUtf8(e.what()));
        }
    }
    if (despachados > 0 && AoTerminarVarredura) {
        try {
            AoTerminarVarredura(despachados);
        } catch (const std::exception &e) {
            Logar(QStringLiteral("EXCECAO"), QStringLiteral("Aviso de fim da varredura: ") + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace nfce

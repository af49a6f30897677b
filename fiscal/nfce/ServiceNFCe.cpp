/*
 * Finishes receipts left pending in NFCE_MASTER: an attempt reserves the row, then asks the
 * authority about the stored key or sends the stored XML again, and turns the answer into a new
 * SITUACAO. Answers 204 and 539 pass through a second query before the outcome is applied. Trace
 * and log rows pile up in one shared list during the attempt and are written when it ends. cStat 0
 * means no answer came, so the row's situation stays for a later try. The attempt does not raise
 * its own count; the caller does that afterwards through RegistrarTentativa. The remaining methods
 * feed counters, lists and direct queries.
 */
#include "ServiceNFCe.h"

#include "dfe/Assinador.h"
#include "dfe/Chave.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <typeinfo>

namespace nfce {

namespace {

// Used for trace rows, where the error's class helps diagnosis. A database error gets a fixed
// label because typeid names differ between compilers, and its text comes from message() instead
// of what().
QString classeEMensagem(const std::exception &e)
{
    const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
    return QString::fromLatin1(dbe ? "db::Error" : typeid(e).name()) + QStringLiteral(": ") +
           (dbe ? dbe->message() : QString::fromUtf8(e.what()));
}

// Same choice of text as classeEMensagem but without the class, for messages that end up in the
// result or the receipt's log.
QString mensagem(const std::exception &e)
{
    const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
    return dbe ? dbe->message() : QString::fromUtf8(e.what());
}

// Wall-clock milliseconds; only the difference between two readings is used, to measure an
// attempt's budget.
qint64 agoraMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

void LogarServico(db::Connection &conexao, int fkNfceMaster, const QString &evento, const QString &msg)
{
    TLinhaLogNFCe l;
    l.FkNfceMaster = fkNfceMaster;
    l.Evento = evento;
    // The text is cut to 3990 characters here and in Trace, so both ways of writing a step keep
    // the same limit.
    l.Mensagem = msg.left(3990);
    l.IdTerminal = QStringLiteral("SVC_DBG");
    GravarLogNFCe(conexao, l);
}

TServiceNFCe::TServiceNFCe(db::Connection &conexao, TComponenteNFCe *componente, int idUsuario)
    : conexao_(conexao), componente_(componente), log_(conexao, idUsuario),
      contingencia_(conexao, componente, &log_), transmissor_(componente)
{
}

// Outside an attempt the step is written at once through LogarServico. While an Acumulando is
// alive it only joins pendentes_, so nothing reaches the table until the attempt ends.
void TServiceNFCe::Trace(int master, const QString &evento, const QString &mensagem)
{
    if (!acumulando_) {
        LogarServico(conexao_, master, evento, mensagem);
        return;
    }
    TLinhaLogNFCe l;
    l.FkNfceMaster = master;
    l.Evento = evento;
    l.Mensagem = mensagem.left(3990);
    l.IdTerminal = QStringLiteral("SVC_DBG");
    pendentes_.push_back(l);
}

// Must run with accumulation already switched off and the attempt's group still open; ~Acumulando
// keeps that order.
void TServiceNFCe::Descarregar()
{
    GravarLogNFCe(conexao_, pendentes_);
    pendentes_.clear();
}

// One attempt's rows are written in one transaction when it ends, however it ends.
struct TServiceNFCe::Acumulando {
    TServiceNFCe &s;
    // Within a group open on the connection (the queue's attempt) the rows join the group's.
    TGrupoGravacaoNFCe grupo;
    explicit Acumulando(TServiceNFCe &svc) : s(svc), grupo(svc.conexao_)
    {
        // Trace and log_ are pointed at the same vector, so step rows and log rows keep the order
        // in which they happened.
        s.acumulando_ = true;
        s.log_.Acumular(&s.pendentes_);
    }
    // The body of a destructor runs before its members are destroyed, so the rows are handed over
    // while grupo is still open and go out with it. This covers every return of the attempt, early
    // ones included.
    ~Acumulando()
    {
        // Both redirections end before the list is written and cleared, so later rows are not left
        // in a list that nobody is about to write.
        s.log_.Acumular(nullptr);
        s.acumulando_ = false;
        s.Descarregar();
    }
};

void TServiceNFCe::MarcarInicioTentativa() { inicioTentativa_ = agoraMs(); }

// What is left of the attempt's budget, never below zero: 12 seconds after the start it gives
// 45000 - 12000 = 33000, and after 50 seconds it gives 0. If no start was marked, inicioTentativa_
// is 0, the elapsed time is huge and the result is also 0.
int TServiceNFCe::restanteMs() const
{
    return int(std::max<qint64>(0, kOrcamentoTentativaMs - (agoraMs() - inicioTentativa_)));
}

// Runs in stages that can each end the attempt: reserve the row, refuse a blank XML, query an
// unsigned document by its key, or send the stored one. ContaTentativa is set only from the point
// where the attempt is real, which is how the queue's callback tells a skip from a failure.
TResultadoTransmissaoNFCe TServiceNFCe::RetransmitirContingencia(int master)
{
    Acumulando acumulando(*this);
    TResultadoTransmissaoNFCe r;
    // 'O' is the suggestion for exits that learn nothing new. It only informs the caller:
    // AplicarResultado picks the situation from cStat and SituacaoForcada and does not read this
    // field.
    r.SituacaoSugerida = u'O';
    const QString lote = QStringLiteral("1");
    Trace(master, QStringLiteral("SVC_INI"), QStringLiteral("RetransmitirContingencia entrou"));
    // Tested before the reservation, so an unconfigured component does not use up the row's
    // one-minute window.
    if (!componente_ || !componente_->Configurado) {
        Trace(master, QStringLiteral("SVC_SEM_EMISSOR"), QStringLiteral("emissor de NFC-e não configurado - configuração incompleta"));
        r.xMotivo = QStringLiteral("Emissor de NFC-e não configurado");
        return r;
    }

    // Reservation: one statement in its own transaction, committed at once so other instances see
    // it; it hands back what the attempt reads of the row.
    QString numero, chave, xml;
    int venda = 0;
    // The budget starts before the reservation, so time spent in the database counts against the
    // later calls to the authority.
    inicioTentativa_ = agoraMs();
    try {
        auto tx = conexao_.newTransaction(db::TxOptions::readCommittedNoWait());
        tx->start();
        db::Query q(conexao_, tx.get());
        // The WHERE clause does the locking: a row tried less than a minute ago does not match.
        // With a last attempt at 10:00:30, a try at 10:01:10 compares against 10:00:10 and gets no
        // row, while one at 10:01:31 compares against 10:00:31 and gets it. A null
        // ULTIMA_TENTATIVA counts as 1900, so a receipt never tried qualifies at once.
        const int n = q.exec(QStringLiteral(
            "UPDATE NFCE_MASTER SET ULTIMA_TENTATIVA = CURRENT_TIMESTAMP WHERE CODIGO = :CODIGO "
            "AND SITUACAO IN ('G', 'R', 'O') "
            "AND COALESCE(ULTIMA_TENTATIVA, TIMESTAMP '1900-01-01 00:00:00') < DATEADD(-1 MINUTE TO CURRENT_TIMESTAMP) "
            "RETURNING NUMERO, CHAVE, FK_VENDA, XML"),
            {{QStringLiteral("CODIGO"), master}});
        // The RETURNING values are copied out before the query is closed and the transaction
        // committed, because the rest of the attempt works from these copies.
        if (n > 0) {
            numero = q.field(0).asString();
            chave = q.field(1).asString().trimmed();
            venda = int(q.field(2).asInt());
            xml = q.field(3).asString();
        }
        q.close();
        tx->commit();
        // No row matched: the minute has not passed, the situation left 'G', 'R' and 'O', or the
        // code does not exist. ContaTentativa is left alone, so the queue does not count this as
        // an attempt.
        if (n == 0) {
            Trace(master, QStringLiteral("SVC_RACE_SKIP"),
                  QStringLiteral("Outra instancia ja esta processando (ou SITUACAO mudou); pulando"));
            r.xMotivo = QStringLiteral("Em processamento por outra instancia");
            return r;
        }
        Trace(master, QStringLiteral("SVC_LOCK_OK"), QStringLiteral("Reserva otimista adquirida (janela 1 minuto)"));
    } catch (const std::exception &e) {
        // Without the reservation another instance may be sending this very receipt: leave it.
        Trace(master, QStringLiteral("SVC_LOCK_ERR"), classeEMensagem(e));
        r.xMotivo = QStringLiteral("Em processamento por outra instancia");
        return r;
    }
    Trace(master, QStringLiteral("SVC_LIDO"),
          QStringLiteral("num=%1 chave_len=%2 xml_len=%3").arg(numero).arg(chave.size()).arg(xml.size()));

    // Counted as an attempt even though nothing is sent. The outcome is not applied, so the row
    // keeps its situation and only the alert and the count show what happened.
    if (xml.trimmed().isEmpty()) {
        Trace(master, QStringLiteral("SVC_SEM_XML"), QStringLiteral("XML vazio - sai sem enviar"));
        log_.RegistrarAlerta(master, QStringLiteral("XML vazio em NFCE_MASTER - retransmissao automatica nao consegue. "
                                                    "Use F5 no Orvalen para regenerar o XML."));
        r.xMotivo = QStringLiteral("XML vazio - requer regeneracao manual");
        r.SituacaoSugerida = u'G';
        r.ContaTentativa = true;
        return r;
    }

    // Only an unsigned document with a 44-character key takes the query branch; the rest go on to
    // the send path below.
    const bool assinado = xml.contains(QStringLiteral("<Signature"));
    if (!assinado && chave.size() == 44) {
        // The receipt may already be at the authority: ask, never send.
        Trace(master, QStringLiteral("SVC_SEM_ASSIN"), QStringLiteral("XML sem assinatura - vai consultar chave na SEFAZ"));
        r.ContaTentativa = true;
        try {
            // The component is shared between attempts, so notes loaded for an earlier receipt are
            // dropped first; XMLDaNota(0) below then refers to this receipt.
            componente_->LimparNotas();
            componente_->CarregarXML(xml.toUtf8());
            Trace(master, QStringLiteral("SVC_CONS_LOAD"),
                  QStringLiteral("NotasFiscais.Count=") + QString::number(componente_->QuantidadeNotas()));
            const dfe::RespostaSefaz q = componente_->Consultar(chave, {}, restanteMs());
            r.cStat = q.cStat;
            r.xMotivo = q.xMotivo;
            r.Protocolo = q.nProt;
            r.Chave = chave;
            r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
            r.Sucesso = CStatAutorizado(r.cStat);
            if (r.Sucesso) {
                r.SituacaoSugerida = u'T';
                r.XMLAssinado = QString::fromUtf8(componente_->XMLDaNota(0));
            } else if (r.cStat == 101) {
                r.SituacaoSugerida = u'C';
            }
            Trace(master, QStringLiteral("SVC_CONS_RES"),
                  QStringLiteral("cStat=%1 motivo=%2 prot=%3").arg(r.cStat).arg(r.xMotivo.left(80), r.Protocolo));
        } catch (const std::exception &e) {
            Trace(master, QStringLiteral("SVC_CONS_EX"), classeEMensagem(e).left(200));
            // No answer from the query: the method returns without touching the situation, and
            // since ContaTentativa is already set the caller still counts the try.
            r.cStat = 0;
            r.RecusaTls = EhRecusaTls(e);
            // a TLS refusal keeps its own plain text, for the screen
            r.xMotivo = (r.RecusaTls ? QString() : QStringLiteral("Excecao na consulta: ")) + mensagem(e).left(500);
            r.SituacaoSugerida = u'O';
            return r;
        }
        // Authorised and cancelled (101) are the two answers that settle the receipt here; the log
        // row is recorded first, then the outcome goes to the row.
        if (CStatAutorizado(r.cStat)) {
            log_.RegistrarRetorno(master, venda, r.cStat, r.xMotivo, r.Chave, r.XMLAssinado);
            AplicarResultado(master, r);
        } else if (r.cStat == 101) {
            log_.RegistrarRetorno(master, venda, r.cStat, r.xMotivo, r.Chave, {});
            AplicarResultado(master, r);
        } else {
            // Any other answer is reported but not applied, so the row is not turned into 'R' by a
            // mere query and keeps the situation it had.
            Trace(master, QStringLiteral("SVC_ALERTA_F5"),
                  QStringLiteral("NFCe nao consta na SEFAZ (cStat=%1). Use F5 manual.").arg(r.cStat));
            r.xMotivo = QStringLiteral("SEFAZ %1: %2. Use F5 manual.").arg(r.cStat).arg(r.xMotivo.left(100));
            r.SituacaoSugerida = u'O';
            // TentativasDe returns the attempts already recorded. In the queue the current one is
            // counted after this method returns, so the pause comes when three earlier tries are
            // on record, that is, on the fourth.
            if ((r.cStat == 215 || r.cStat == 217) && TentativasDe(master) >= 3) {
                try {
                    auto tx = conexao_.newTransaction();
                    tx->start();
                    db::Query u(conexao_, tx.get());
                    u.exec(QStringLiteral("UPDATE NFCE_MASTER SET ABERTO = 'N' WHERE CODIGO = :CODIGO"),
                           {{QStringLiteral("CODIGO"), master}});
                    tx->commit();
                    Trace(master, QStringLiteral("SVC_PAUSA_FILA"),
                          QStringLiteral("NFCe marcada ABERTO=N apos 3+ cStat 215/217. F5 manual reabilita automaticamente."));
                } catch (...) {
                }
            }
        }
        return r;
    }

    // The stored document is sent again.
    Trace(master, QStringLiteral("SVC_ENVIANDO"), QStringLiteral("Vai carregar o XML assinado no emissor e enviar"));
    log_.RegistrarEnvio(master, venda, QStringLiteral("CT"),
                        QStringLiteral("Retransmissao em lote a partir do XML em NFCE_MASTER (chave ") + chave + u')');
    // Set before loading, so a document that cannot be loaded also raises the count instead of
    // being retried as if it had never been tried.
    r.ContaTentativa = true;
    try {
        componente_->LimparNotas();
        componente_->CarregarXML(xml.toUtf8());
        Trace(master, QStringLiteral("SVC_XML_LOAD_OK"),
              QStringLiteral("LoadFromString OK, count=") + QString::number(componente_->QuantidadeNotas()));
    } catch (const std::exception &e) {
        Trace(master, QStringLiteral("SVC_XML_LOAD_FAIL"), classeEMensagem(e));
        log_.RegistrarExcecao(master, venda, QStringLiteral("Falha ao carregar o XML da NFC-e: ") + mensagem(e));
        r.cStat = 0;
        r.xMotivo = QStringLiteral("Falha ao carregar XML: ") + mensagem(e);
        return r;
    }
    Trace(master, QStringLiteral("SVC_PRE_ENVIAR"), QStringLiteral("Lote=") + lote + QStringLiteral(" chamando FTransmissor.Enviar"));
    // The send receives only the time left of the budget. Its result is a new object that replaces
    // r, which is why ContaTentativa has to be set again on it.
    TResultadoTransmissaoNFCe e = transmissor_.Enviar(lote, false, true, restanteMs());
    e.ContaTentativa = true;
    // No status came back, so whether the authority received the receipt is unknown. Nothing is
    // applied; the row stays pending with its stored XML for a later attempt.
    if (e.cStat == 0) {
        Trace(master, QStringLiteral("SVC_EX_ENVIAR"), e.xMotivo.left(200));
        log_.RegistrarExcecao(master, venda, QStringLiteral("Excecao em FTransmissor.Enviar: ") + e.xMotivo);
        // A TLS refusal keeps its text without the prefix, as in the query branch above.
        e.xMotivo = (e.RecusaTls ? QString() : QStringLiteral("Excecao Enviar: ")) + e.xMotivo.left(500);
        e.SituacaoSugerida = u'O';
        return e;
    }
    Trace(master, QStringLiteral("SVC_POS_ENVIAR"),
          QStringLiteral("cStat=%1 motivo=%2 prot=%3").arg(e.cStat).arg(e.xMotivo.left(80), e.Protocolo));
    // An answer without a full key falls back on the stored one, so the log and the duplicate
    // check have a key to work with.
    if (e.Chave.size() != 44 && chave.size() == 44)
        e.Chave = chave;
    log_.RegistrarRetorno(master, venda, e.cStat, e.xMotivo, e.Chave,
                          e.XMLAutorizado.isEmpty() ? e.XMLAssinado : e.XMLAutorizado);
    // Must come before AplicarResultado, which would file a raw 204 or 539 as 'D' without having
    // asked for the protocol.
    if (e.cStat == 204 || e.cStat == 539) {
        ResolverDuplicidade(master, venda, chave, e);
        if (e.cStat == 0)
            return e;   // the query got no answer: the next sweep tries again
    }
    // The return value is not used: if another instance changed the row meanwhile, the trace
    // records it and the caller still gets the authority's answer.
    AplicarResultado(master, e);
    return e;
}

// 204: the authority already has this key. Only its protocol, checked against our own signature,
// makes the receipt authorised. 539: the number is authorised under another key; that key and its
// protocol are kept, our signed document stays as it is and a person must look at the sale.
void TServiceNFCe::ResolverDuplicidade(int master, int venda, const QString &chaveArmazenada,
                                       TResultadoTransmissaoNFCe &r)
{
    // The signed document, the original code and its text are saved first because r is overwritten
    // below and semProtocolo has to restore them.
    const QByteArray nossa = r.XMLAssinado.toUtf8();
    const int original = r.cStat;
    const QString motivoOriginal = r.xMotivo;
    // For 204 the key is our own, from the answer or else from the row. For 539 it is the other
    // key, read from the answer's text starting at "chNFe"; when that marker is absent indexOf
    // gives -1, max turns it into 0 and the whole text is searched.
    QString chave = original == 204 ? (r.Chave.size() == 44 ? r.Chave : chaveArmazenada)
                                    : TTransmissorNFCe::ExtrairChaveDeTexto(
                                          motivoOriginal.mid(std::max<qsizetype>(0, motivoOriginal.indexOf(QStringLiteral("chNFe")))));
    // Common exit when the duplicate is not confirmed. It forces 'D', keeps the stored XML and
    // clears the protocol, so AplicarResultado closes the receipt without overwriting its
    // PROTOCOLO or XML columns.
    auto semProtocolo = [&](const QString &alerta) {
        r.SituacaoForcada = u'D';
        r.ManterXML = true;
        r.Sucesso = false;
        r.Protocolo.clear();
        r.XMLAutorizado.clear();
        r.Chave = chaveArmazenada;
        r.cStat = original;
        r.xMotivo = motivoOriginal;
        log_.RegistrarAlerta(master, alerta);
    };
    // Without a valid key there is nothing to ask about, so the receipt goes straight to 'D' with
    // an alert.
    if (!dfe::chaveValida(chave)) {
        semProtocolo(QStringLiteral("Duplicidade (cStat=%1) sem chave valida na resposta: %2. Confira a venda na SEFAZ.")
                         .arg(original).arg(motivoOriginal.left(300)));
        return;
    }
    dfe::RespostaSefaz q;
    try {
        // Our document goes along only for 204. With 539 the key belongs to a different document,
        // so ours is not passed.
        q = componente_->Consultar(chave, original == 204 ? nossa : QByteArray(), restanteMs());
    } catch (const std::exception &e) {
        Trace(master, QStringLiteral("SVC_DUP_CONS_EX"), classeEMensagem(e).left(200));
        // Zero replaces the 204 or 539 to tell RetransmitirContingencia not to apply anything;
        // leaving the old code would close the receipt as 'D' on a mere connection failure.
        r.cStat = 0;
        r.Sucesso = false;
        r.RecusaTls = EhRecusaTls(e);
        r.xMotivo = QStringLiteral("Excecao na consulta da duplicidade: ") + mensagem(e).left(500);
        return;
    }
    log_.RegistrarConsulta(master, q.cStat, q.xMotivo);
    // An authorised status alone is not enough; a protocol number must come with it.
    const bool autorizada = CStatAutorizado(q.cStat) && !q.nProt.trimmed().isEmpty();
    if (original == 204) {
        const QString digest = dfe::textoElemento(q.protocolo, "digVal");
        // The digest in the authority's protocol must equal the one computed from our signed XML,
        // which proves that the authorised document is this one. An empty digest counts as a
        // mismatch, so two missing values cannot pass as equal.
        if (autorizada && !digest.isEmpty() && digest == dfe::digestValue(nossa)) {
            Trace(master, QStringLiteral("SVC_204_CONF"), QStringLiteral("Duplicidade confirmada pela consulta, prot=") + q.nProt);
            // The query's status takes the place of 204, so with 100, for example,
            // AplicarResultado files the receipt as 'T' with the protocol and processed XML set
            // here.
            r.cStat = q.cStat;
            r.xMotivo = q.xMotivo;
            r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
            r.Protocolo = q.nProt;
            r.Chave = chave;
            r.XMLAutorizado = QString::fromUtf8(q.processado);
            r.Sucesso = true;
            r.SituacaoSugerida = u'T';
            log_.RegistrarRetorno(master, venda, r.cStat, r.xMotivo, r.Chave, r.XMLAutorizado);
            return;
        }
        semProtocolo(QStringLiteral("Duplicidade (204) sem protocolo que confira com a assinatura desta NFC-e "
                                    "(consulta cStat=%1). Confira a venda na SEFAZ.").arg(q.cStat));
        return;
    }
    // 539
    if (autorizada) {
        semProtocolo(QStringLiteral("Duplicidade com diferenca na chave: o numero esta autorizado na chave %1 "
                                    "(protocolo %2). O XML desta venda foi mantido; confira a venda.")
                         .arg(chave, q.nProt));
        // These two lines must follow semProtocolo, which puts back the stored key and clears the
        // protocol. The situation stays 'D' because it was forced, but the row receives the
        // authorised key and its protocol.
        r.Chave = chave;
        r.Protocolo = q.nProt;
        return;
    }
    semProtocolo(QStringLiteral("Duplicidade com diferenca na chave (539), chave %1 sem autorizacao na consulta "
                                "(cStat=%2). Confira a venda na SEFAZ.").arg(chave).arg(q.cStat));
}

// Maps the outcome to a situation, then builds one UPDATE holding only the columns that have
// something new. It returns false when there is nothing to write, the row is no longer pending, or
// the statement fails.
bool TServiceNFCe::AplicarResultado(int master, const TResultadoTransmissaoNFCe &r)
{
    // An empty text means the XML column is left alone. Otherwise the authorised version is
    // preferred to the merely signed one.
    const QString xmlGravar = r.ManterXML ? QString() : (r.XMLAutorizado.isEmpty() ? r.XMLAssinado : r.XMLAutorizado);
    Trace(master, QStringLiteral("SVC_APL_INI"),
          QStringLiteral("cStat=%1 prot=%2 xml_len=%3").arg(r.cStat).arg(r.Protocolo).arg(xmlGravar.size()));
    // Stays null when the outcome decides nothing, which ends the method before any SQL.
    QChar situacao;
    bool fechar = false;
    switch (r.cStat) {
    case 100: case 120: case 150: situacao = u'T'; fechar = true; break;
    case 101: case 135: case 151: case 155: case 218: situacao = u'C'; fechar = true; break;
    case 110: case 301: case 302: case 303: situacao = u'X'; fechar = true; break;
    case 204: case 539: situacao = u'D'; fechar = true; break;   // authorised only through a checked protocol
    case 0: break;
    // Codes not listed above are rejections: 'R' stays open for another try until three attempts
    // are on record, then it is closed. With two recorded, a rejection leaves ABERTO as it was;
    // with three, ABERTO becomes 'N'.
    default:
        situacao = u'R';
        if (TentativasDe(master) >= 3) {
            fechar = true;
            Trace(master, QStringLiteral("SVC_PAUSA_FILA"),
                  QStringLiteral("Rejeicao persistente cStat=%1 apos 3+ tentativas. Marcando ABERTO=N. "
                                 "Use F5 manual para reativar.").arg(r.cStat));
        }
    }
    // A forced situation wins over the one taken from cStat and always closes the receipt.
    if (!r.SituacaoForcada.isNull()) {
        situacao = r.SituacaoForcada;
        fechar = true;
    }
    // Placed after the forced value so that it holds for both origins: an answer 100 with a blank
    // protocol is stored as 'D', still closed, and OnNotaAutorizada is not called.
    if (situacao == u'T' && r.Protocolo.trimmed().isEmpty())
        situacao = u'D';   // never authorised without the authority's protocol
    if (situacao.isNull()) {
        Trace(master, QStringLiteral("SVC_APL_FIM"), QStringLiteral("Concluido sit= fechar=False"));
        return false;
    }
    QString sql = QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = :SITUACAO");
    QVariantHash p{{QStringLiteral("SITUACAO"), QString(situacao)}, {QStringLiteral("CODIGO"), master}};
    if (fechar)
        sql += QStringLiteral(", FLAG = 'N', ABERTO = 'N'");
    // Protocol, key and XML are added only when present, so an answer lacking one of them does not
    // erase what the row already has.
    if (!r.Protocolo.trimmed().isEmpty()) {
        sql += QStringLiteral(", PROTOCOLO = :PROTOCOLO");
        p.insert(QStringLiteral("PROTOCOLO"), r.Protocolo.trimmed());
    }
    if (r.Chave.size() == 44) {
        sql += QStringLiteral(", CHAVE = :CHAVE");
        p.insert(QStringLiteral("CHAVE"), r.Chave);
    }
    if (!xmlGravar.trimmed().isEmpty()) {
        sql += QStringLiteral(", XML = :XML");
        p.insert(QStringLiteral("XML"), xmlGravar);
    }
    // The condition protects settled rows: once another instance has stored 'T', 'C' or 'X', this
    // update matches nothing. 'D' is accepted here although RetransmitirContingencia does not
    // reserve it.
    sql += QStringLiteral(" WHERE CODIGO = :CODIGO AND SITUACAO IN ('G', 'R', 'O', 'D')");
    try {
        // Within an attempt of the queue (a group open on the connection) the outcome is written
        // in the group's transaction, committed with the attempt's count and rows; a failing
        // statement there is undone alone, so the row stays as it was.
        db::Transaction *grupo = TGrupoGravacaoNFCe::Transacao(conexao_);
        std::unique_ptr<db::Transaction> propria;
        // A transaction of its own is opened, and committed below, only when no group is open; the
        // group's is left for the group to finish.
        if (!grupo) {
            propria = conexao_.newTransaction();
            propria->start();
        }
        db::Query q(conexao_, grupo ? grupo : propria.get());
        const int n = q.exec(sql, p);
        q.close();
        if (propria)
            propria->commit();
        if (n == 0) {
            Trace(master, QStringLiteral("SVC_APL_RACE"), QStringLiteral("Outra instancia ja alterou SITUACAO; abortando aplicacao"));
            return false;
        }
    } catch (const std::exception &e) {
        Trace(master, QStringLiteral("SVC_APL_ERR"), mensagem(e));
        return false;
    }
    Trace(master, QStringLiteral("SVC_APL_SIT"), QStringLiteral("SITUACAO=") + situacao);
    if (fechar)
        Trace(master, QStringLiteral("SVC_APL_FECHA"), QStringLiteral("FLAG=N ABERTO=N"));
    if (!r.Protocolo.trimmed().isEmpty())
        Trace(master, QStringLiteral("SVC_APL_PROT"), r.Protocolo);
    if (!xmlGravar.trimmed().isEmpty())
        Trace(master, QStringLiteral("SVC_APL_XML"), QStringLiteral("len=") + QString::number(xmlGravar.size()));
    // Reached only after the update matched a row, so an instance that lost the race does not
    // lower the stock a second time. An exception from the callback is traced and the result is
    // still true.
    if (situacao == u'T' && OnNotaAutorizada) {
        try {
            OnNotaAutorizada(master);
            Trace(master, QStringLiteral("SVC_APL_ESTOQUE"), QStringLiteral("Estoque fiscal baixado"));
        } catch (const std::exception &e) {
            Trace(master, QStringLiteral("SVC_APL_ESTOQUE"), QStringLiteral("Estoque fiscal nao atualizado: ") + mensagem(e));
        }
    }
    Trace(master, QStringLiteral("SVC_APL_FIM"),
          QStringLiteral("Concluido sit=") + situacao + QStringLiteral(" fechar=") +
              (fechar ? QStringLiteral("True") : QStringLiteral("False")));
    return true;
}

// Gives 0 for a missing row and also when the read fails, so a database error cannot by itself
// bring a receipt to the limit of three that closes it.
int TServiceNFCe::TentativasDe(int master)
{
    try {
        auto tx = conexao_.newTransaction(db::TxOptions::readOnlyCommitted());
        tx->start();
        db::Query q(conexao_, tx.get());
        q.exec(QStringLiteral("SELECT COALESCE(TENTATIVAS_TRANSMISSAO, 0) FROM NFCE_MASTER WHERE CODIGO = :CODIGO"),
               {{QStringLiteral("CODIGO"), master}});
        const int n = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        tx->commit();
        return n;
    } catch (...) {
        return 0;
    }
}

void TServiceNFCe::RegistrarTentativa(int master, int cStat, const QString &xMotivo,
                                      const std::optional<QString> &recusaTls)
{
    const QString motivo = xMotivo.trimmed();
    // Captures by value because an open group may run it later, when the caller's arguments no
    // longer exist.
    auto grava = [master, cStat, motivo, recusaTls](db::Connection &c, db::Transaction *tx) {
        db::Query q(c, tx);
        // A null count becomes 1. Renewing ULTIMA_TENTATIVA makes the one-minute wait run from
        // this record and not from the reservation.
        QString sql = QStringLiteral("UPDATE NFCE_MASTER SET TENTATIVAS_TRANSMISSAO = COALESCE(TENTATIVAS_TRANSMISSAO, 0) + 1, "
                                     "ULTIMA_TENTATIVA = CURRENT_TIMESTAMP");
        QVariantHash p{{QStringLiteral("CODIGO"), master}};
        // Text and code are stored together when there is text. With a code alone the earlier text
        // remains, and with neither both columns keep their last values.
        if (!motivo.isEmpty()) {
            sql += QStringLiteral(", ULTIMO_CSTAT = :CSTAT, ULTIMO_XMOTIVO = :XMOTIVO");
            p.insert(QStringLiteral("CSTAT"), cStat);
            p.insert(QStringLiteral("XMOTIVO"), motivo.left(1024));
        } else if (cStat != 0) {
            sql += QStringLiteral(", ULTIMO_CSTAT = :CSTAT");
            p.insert(QStringLiteral("CSTAT"), cStat);
        }
        // Three cases: no value leaves RECUSA_TLS untouched, an empty one sets it to null, and a
        // mark is stored, cut to 64 characters.
        if (recusaTls) {
            sql += QStringLiteral(", RECUSA_TLS = :RECUSA_TLS");
            p.insert(QStringLiteral("RECUSA_TLS"), recusaTls->isEmpty() ? QVariant() : QVariant(recusaTls->left(64)));
        }
        q.exec(sql + QStringLiteral(" WHERE CODIGO = :CODIGO"), p);
    };
    // Inside an attempt of the queue: written with the attempt's rows.
    if (TGrupoGravacaoNFCe::Depois(conexao_, grava))
        return;
    try {
        auto tx = conexao_.newTransaction();
        tx->start();
        grava(conexao_, tx.get());
        tx->commit();
    } catch (...) {
    }
}

// All four counters come from one pass over the table and start at zero, so a failing query shows
// zeros. Contingency receipts count whatever their date, the other three only for today; a null
// ABERTO counts as open.
void TServiceNFCe::ContarResumo(int &pendentes, int &contingencia, int &rejeitadas, int &autorizadasHoje)
{
    pendentes = contingencia = rejeitadas = autorizadasHoje = 0;
    try {
        auto tx = conexao_.newTransaction();
        tx->start();
        db::Query q(conexao_, tx.get());
        q.exec(QStringLiteral(
            "SELECT "
            "SUM(CASE WHEN SITUACAO = 'G' AND COALESCE(ABERTO, 'S') <> 'N' AND DATA_EMISSAO = CURRENT_DATE THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN SITUACAO = 'O' THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN SITUACAO = 'R' AND DATA_EMISSAO = CURRENT_DATE THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN SITUACAO = 'T' AND DATA_EMISSAO = CURRENT_DATE THEN 1 ELSE 0 END) FROM NFCE_MASTER"));
        if (q.next()) {
            pendentes = int(q.field(0).asInt());
            contingencia = int(q.field(1).asInt());
            rejeitadas = int(q.field(2).asInt());
            autorizadasHoje = int(q.field(3).asInt());
        }
        q.close();
        tx->commit();
    } catch (...) {
    }
}

// Runs on the caller's query and leaves it open for reading. Errors are not caught here, so they
// reach the caller.
void TServiceNFCe::CarregarPainel(db::Query &q, const TFiltroPainelNFCe &f)
{
    q.close();
    QString sql = QStringLiteral(
        "SELECT M.CODIGO, M.FK_VENDA, M.NUMERO, M.SERIE, M.DATA_EMISSAO, M.HORA_EMISSAO, M.CHAVE, M.SITUACAO, M.FLAG, "
        "M.ABERTO, M.FLAG_CONTINGENCIA, M.DH_CONTINGENCIA, M.TENTATIVAS_TRANSMISSAO, M.ULTIMA_TENTATIVA, "
        "M.ULTIMO_CSTAT, M.ULTIMO_XMOTIVO, M.TOTAL, M.CPF_NOTA, M.ID_CLIENTE, P.RAZAO AS CLIENTE_RAZAO "
        "FROM NFCE_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
        "WHERE M.DATA_EMISSAO BETWEEN :DATAINICIAL AND :DATAFINAL");
    QVariantHash p{{QStringLiteral("DATAINICIAL"), f.DataInicial}, {QStringLiteral("DATAFINAL"), f.DataFinal}};
    // Chosen situations are alternatives to each other; with none chosen there is no filter by
    // situation. 'O' and 'D' have no switch, so they are listed only in that case.
    QStringList letras;
    if (f.IncluiPendente) letras << QStringLiteral("'G'");
    if (f.IncluiAutorizada) letras << QStringLiteral("'T'");
    if (f.IncluiCancelada) letras << QStringLiteral("'C'");
    if (f.IncluiDenegada) letras << QStringLiteral("'X'");
    if (f.IncluiInutilizada) letras << QStringLiteral("'I'");
    if (f.IncluiRejeitada) letras << QStringLiteral("'R'");
    if (!letras.isEmpty())
        sql += QStringLiteral(" AND M.SITUACAO IN (") + letras.join(QStringLiteral(", ")) + u')';
    // Narrows the list instead of adding to it: with authorised and contingency both marked, only
    // 'T' receipts flagged as contingency appear.
    if (f.IncluiContingencia)
        sql += QStringLiteral(" AND M.FLAG_CONTINGENCIA = 'S'");
    // Series and number apply only above zero. They are integers and go into the text directly,
    // while the free search text is bound as a parameter.
    if (f.Serie > 0)
        sql += QStringLiteral(" AND M.SERIE = '") + QString::number(f.Serie) + u'\'';
    if (f.Numero > 0)
        sql += QStringLiteral(" AND M.NUMERO = ") + QString::number(f.Numero);
    if (!f.BuscaTexto.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND (M.CHAVE CONTAINING :BUSCA OR M.CPF_NOTA CONTAINING :BUSCA)");
        p.insert(QStringLiteral("BUSCA"), f.BuscaTexto.trimmed());
    }
    sql += QStringLiteral(" ORDER BY M.DATA_EMISSAO DESC, M.NUMERO DESC");
    q.exec(sql, p);
}

// Newest first; CODIGO breaks ties, since the rows of one attempt are written together and may
// share a timestamp.
void TServiceNFCe::CarregarLog(db::Query &q, int master)
{
    q.close();
    q.exec(QStringLiteral("SELECT DATAHORA, EVENTO, CSTAT, XMOTIVO, MENSAGEM, ID_USUARIO, ID_TERMINAL, TIPO_EMISSAO, CHAVE "
                          "FROM LOG_NFCE WHERE FK_NFCE_MASTER = :M ORDER BY DATAHORA DESC, CODIGO DESC"),
           {{QStringLiteral("M"), master}});
}

// True only for status 107. An exception leaves cStat at 0 with its text in xMotivo, and a missing
// component leaves both empty, so a caller can tell the two apart.
bool TServiceNFCe::ConsultarStatusServico(int &cStat, QString &xMotivo)
{
    cStat = 0;
    xMotivo.clear();
    if (!componente_)
        return false;
    try {
        const dfe::RespostaSefaz r = componente_->Status();
        cStat = r.cStat;
        xMotivo = r.xMotivo;
        return cStat == 107;
    } catch (const std::exception &e) {
        xMotivo = QString::fromUtf8(e.what());
        cStat = 0;
        return false;
    }
}

TResultadoTransmissaoNFCe TServiceNFCe::ConsultarChave(const QString &chave)
{
    TResultadoTransmissaoNFCe r = transmissor_.Consultar(chave);
    // The query starts from a bare key and not from a row, so it is logged under receipt 0.
    log_.RegistrarConsulta(0, r.cStat, r.xMotivo);
    return r;
}

// If a sale has several receipts, the one with the lowest CODIGO is returned. 0 stands both for no
// receipt and for a failed read.
int TServiceNFCe::CodigoMasterPorVenda(int venda)
{
    try {
        auto tx = conexao_.newTransaction();
        tx->start();
        db::Query q(conexao_, tx.get());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM NFCE_MASTER WHERE FK_VENDA = :V ORDER BY CODIGO"),
               {{QStringLiteral("V"), venda}});
        const int c = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        tx->commit();
        return c;
    } catch (...) {
        return 0;
    }
}

} // namespace nfce

/*
 * Sends NFC-e documents, queries and events to the tax authority and decides when a terminal works
 * in contingency. TComponenteNFCe holds the loaded notes, the settings and the last code and
 * reason of each operation, and talks through dfe::ClienteSefaz. TTransmissorNFCe calls it and
 * turns answers and exceptions into a result with a translated message. TContingenciaNFCe combines
 * the terminal's manual flag with the service status and sets the emission type on the component.
 * A note must be loaded before sending, and an event prepared before EnviarEvento.
 */
#include "TransmissorNFCe.h"

#include "dfe/Assinador.h"
#include "dfe/Mensagens.h"

#include <QElapsedTimer>
#include <memory>

namespace nfce {

namespace {
QString mensagemDe(const std::exception &e) { return QString::fromUtf8(e.what()); }
} // namespace

// The pointer form of dynamic_cast gives null for other exception types, so these answer false
// instead of throwing. The transmitter's catch blocks use it to fill RecusaTls.
bool EhRecusaTls(const std::exception &e)
{
    auto *c = dynamic_cast<const dfe::ErroComunicacao *>(&e);
    return c && c->recusaTls();
}

// Keeps the NFe element as bytes and returns the number of notes loaded, so the new note's index
// is the result minus one.
int TComponenteNFCe::CarregarXML(const QByteArray &xml)
{
    QByteArray nfe = dfe::elementoXml(xml, "NFe");
    if (nfe.isEmpty())
        throw std::runtime_error("O XML não contém uma NFC-e (elemento NFe)");
    // Parsed only as a check, and the tree is freed at once. It happens before push_back so that
    // malformed XML leaves the list as it was.
    xmlDoc *d = dfe::leDocumento(nfe);   // throws on malformed XML
    dfe::liberaDocumento(d);
    notas_.push_back(nfe);
    return int(notas_.size());
}

// Reads the key from the Id attribute by text search, without parsing. Returns empty for a bad
// index or a missing Id; the length is not checked here, so callers compare it with 44.
QString TComponenteNFCe::ChaveDaNota(int i) const
{
    if (i < 0 || i >= int(notas_.size()))
        return {};
    const QByteArray &x = notas_[size_t(i)];
    const qsizetype p = x.indexOf("Id=\"NFe");
    if (p < 0)
        return {};
    const qsizetype f = x.indexOf('"', p + 4);
    // p + 4 skips Id=" and lands on the N of "NFe"; after the closing quote is found, mid(3, 44)
    // drops that prefix and keeps the 44 characters of the key.
    return QString::fromLatin1(x.mid(p + 4, f - p - 4)).trimmed().mid(3, 44);
}

QByteArray TComponenteNFCe::XMLDaNota(int i) const
{
    return i >= 0 && i < int(notas_.size()) ? notas_[size_t(i)] : QByteArray();
}

// A per-call limit can shorten the configured time but not extend it: with 30000 configured, 10000
// gives 10000 and 60000 stays at 30000. Zero or a negative value means no limit of its own. The
// change is made on a copy, so Config keeps its value for later calls.
dfe::ConfigSefaz TComponenteNFCe::configDaChamada(int tempoLimiteMs) const
{
    dfe::ConfigSefaz c = Config;
    if (tempoLimiteMs > 0)
        c.tempoLimiteMs = std::min(c.tempoLimiteMs, tempoLimiteMs);
    return c;
}

// Sends the first loaded note only, even when more are loaded.
dfe::RespostaSefaz TComponenteNFCe::Enviar(qint64 lote, bool /*sincrono*/, int tempoLimiteMs)
{
    // Cleared before anything can throw. After an exception the transmitter reads these fields,
    // and a zero code tells it that no answer arrived; leftovers from an earlier send would pass
    // for the new answer.
    CStatEnvio = 0;
    MotivoEnvio.clear();
    ProtocoloEnvio.clear();
    if (notas_.empty())
        throw std::runtime_error("Nenhuma NFC-e carregada para enviar");
    dfe::ClienteSefaz cliente(configDaChamada(tempoLimiteMs));
    QElapsedTimer t;
    t.start();
    // Adds the elapsed time in its destructor, so a call that ends in an exception, such as a
    // timeout, is counted too. It refers to the timer and so must be declared after it.
    struct Soma {
        QElapsedTimer &t;
        qint64 &total;
        ~Soma() { total += t.nsecsElapsed(); }
    } soma{t, TempoRedeNs};
    const dfe::RespostaSefaz r = cliente.autoriza(notas_.front(), ChaveDaNota(0), lote);
    CStatEnvio = r.cStat;
    MotivoEnvio = r.xMotivo;
    ProtocoloEnvio = r.nProt;
    return r;
}

// An empty key repeats the query for the key last used, which stays in ChaveConsulta. The answer
// fields are cleared first, for the same reason as in Enviar.
dfe::RespostaSefaz TComponenteNFCe::Consultar(const QString &chave, const QByteArray &nfeAssinada, int tempoLimiteMs)
{
    CStatConsulta = 0;
    MotivoConsulta.clear();
    ProtocoloConsulta.clear();
    if (!chave.isEmpty())
        ChaveConsulta = chave;
    dfe::ClienteSefaz cliente(configDaChamada(tempoLimiteMs));
    QElapsedTimer t;
    t.start();
    struct Soma {
        QElapsedTimer &t;
        qint64 &total;
        ~Soma() { total += t.nsecsElapsed(); }
    } soma{t, TempoRedeNs};
    const dfe::RespostaSefaz r = cliente.consulta(ChaveConsulta, nfeAssinada);
    CStatConsulta = r.cStat;
    MotivoConsulta = r.xMotivo;
    ProtocoloConsulta = r.nProt;
    return r;
}

// Uses Config as it stands, with no per-call limit, and its time is not added to TempoRedeNs.
dfe::RespostaSefaz TComponenteNFCe::Status()
{
    CStatStatus = 0;
    MotivoStatus.clear();
    dfe::ClienteSefaz cliente(Config);
    const dfe::RespostaSefaz r = cliente.status();
    CStatStatus = r.cStat;
    MotivoStatus = r.xMotivo;
    return r;
}

// Sends the first event in Eventos and leaves the list as it is; whoever prepares another event
// must clear the old one, or the old one is sent again.
dfe::RespostaSefaz TComponenteNFCe::EnviarEvento()
{
    CStatEvento = 0;
    MotivoEvento.clear();
    if (Eventos.empty())
        throw std::runtime_error("Nenhum evento preparado");
    dfe::Assinador assinador(Config.certificado);
    dfe::ClienteSefaz cliente(Config);
    const dfe::RespostaSefaz r = cliente.evento(Eventos.front(), assinador, 1);
    CStatEvento = r.cStat;
    MotivoEvento = r.xMotivo;
    return r;
}

// --- transmitter ---

QString TTransmissorNFCe::ExtrairChaveDeTexto(const QString &texto)
{
    qsizetype i = 0;
    while (i < texto.size()) {
        // isDigit also accepts digits of other scripts, and the second test excludes them. Without
        // it the inner loop, which takes only '0' to '9', would not advance on such a character
        // and the outer loop would never end.
        if (!texto[i].isDigit() || texto[i].unicode() > '9') {
            ++i;
            continue;
        }
        qsizetype f = i;
        while (f < texto.size() && texto[f].unicode() >= '0' && texto[f].unicode() <= '9')
            ++f;
        // The first run of at least 44 digits gives the key, cut to 44. A shorter run, such as a
        // 15-digit number, is skipped whole.
        if (f - i >= 44)
            return texto.mid(i, 44);
        i = f;
    }
    return {};
}

// Prefers the key of the loaded note and falls back on the reason texts, which may quote one. The
// result has 44 characters or is empty.
QString TTransmissorNFCe::ExtrairChave() const
{
    QString c = componente_->ChaveDaNota(0);
    if (c.size() != 44)
        c = ExtrairChaveDeTexto(componente_->MotivoConsulta);
    if (c.size() != 44)
        c = ExtrairChaveDeTexto(componente_->MotivoEnvio);
    return c;
}

TResultadoTransmissaoNFCe TTransmissorNFCe::Enviar(const QString &numeroLote, bool /*imprimir*/, bool sincrono,
                                                   int tempoLimiteMs)
{
    TResultadoTransmissaoNFCe r;
    bool ok = false;
    // A lot number that is empty or not numeric becomes 1; " 25 " is read as 25.
    qint64 lote = numeroLote.trimmed().toLongLong(&ok);
    if (!ok)
        lote = 1;
    // Reads the component's fields and not the returned answer, so the same steps serve after
    // success and inside the catch block, where there is no answer object.
    auto preenche = [&] {
        r.cStat = componente_->CStatEnvio;
        r.xMotivo = componente_->MotivoEnvio;
        r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
        r.Chave = ExtrairChave();
        r.Protocolo = componente_->ProtocoloEnvio;
    };
    try {
        const dfe::RespostaSefaz resp = componente_->Enviar(lote, sincrono, tempoLimiteMs);
        preenche();
        if (componente_->QuantidadeNotas() > 0)
            r.XMLAssinado = QString::fromUtf8(componente_->XMLDaNota(0));
        r.Sucesso = CStatAutorizado(r.cStat);
        // The processed document that came with the answer is preferred. Otherwise the note and
        // the protocol are joined here, but only for an authorised note, so a rejected one does
        // not get an authorised XML.
        if (!resp.processado.isEmpty())
            r.XMLAutorizado = QString::fromUtf8(resp.processado);
        else if (r.Sucesso && !resp.protocolo.isEmpty() && componente_->QuantidadeNotas() > 0)
            r.XMLAutorizado = QString::fromUtf8(dfe::nfeProc(componente_->XMLDaNota(0), resp.protocolo));
        if (r.Sucesso)
            r.SituacaoSugerida = u'T';
        else if (r.cStat == 101)
            r.SituacaoSugerida = u'C';
    } catch (const std::exception &e) {
        // Whatever the component recorded is kept. A zero code means the failure came before an
        // answer, and only then does the exception's text become the reason; a failure after the
        // answer keeps the authority's own words.
        preenche();
        if (r.cStat == 0)
            r.xMotivo = mensagemDe(e);
        // Needed because Sucesso may already be true when building the authorised XML throws.
        r.Sucesso = false;
        r.RecusaTls = EhRecusaTls(e);
    }
    return r;
}

TResultadoTransmissaoNFCe TTransmissorNFCe::Consultar(const QString &chave, int tempoLimiteMs)
{
    TResultadoTransmissaoNFCe r;
    try {
        componente_->Consultar(chave, {}, tempoLimiteMs);
        r.cStat = componente_->CStatConsulta;
        r.xMotivo = componente_->MotivoConsulta;
        r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
        // The key asked for is used when it is complete; otherwise it is looked for in the note
        // and the reason texts.
        r.Chave = chave.size() == 44 ? chave : ExtrairChave();
        r.Protocolo = componente_->ProtocoloConsulta;
        r.Sucesso = CStatAutorizado(r.cStat);
        if (r.Sucesso)
            r.SituacaoSugerida = u'T';
        else if (r.cStat == 101)
            r.SituacaoSugerida = u'C';
    } catch (const std::exception &e) {
        r.cStat = componente_->CStatConsulta;
        // The reason is settled before the translation, so on a failure without an answer the
        // message for code 0 shows the exception's text as its description.
        r.xMotivo = componente_->MotivoConsulta.isEmpty() ? mensagemDe(e) : componente_->MotivoConsulta;
        r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
        r.Sucesso = false;
        r.RecusaTls = EhRecusaTls(e);
    }
    return r;
}

// Returns early on an exception, with the success flag and the suggested situation at their
// defaults.
TResultadoTransmissaoNFCe TTransmissorNFCe::EnviarEvento()
{
    TResultadoTransmissaoNFCe r;
    try {
        componente_->EnviarEvento();
    } catch (const std::exception &e) {
        r.cStat = componente_->CStatEvento;
        r.xMotivo = componente_->MotivoEvento.isEmpty() ? mensagemDe(e) : componente_->MotivoEvento;
        r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
        r.RecusaTls = EhRecusaTls(e);
        return r;
    }
    r.cStat = componente_->CStatEvento;
    r.xMotivo = componente_->MotivoEvento;
    r.Mensagem = TraduzirCStat(r.cStat, r.xMotivo);
    // Four codes count as success, but only 135 and 155 suggest situation 'C'; 128 and 136 leave
    // the situation untouched.
    r.Sucesso = r.cStat == 128 || r.cStat == 135 || r.cStat == 136 || r.cStat == 155;
    if (r.cStat == 135 || r.cStat == 155)
        r.SituacaoSugerida = u'C';
    return r;
}

// --- contingency ---

TContingenciaNFCe::TContingenciaNFCe(db::Connection &conexao, TComponenteNFCe *componente, TLogNFCe *log,
                                     const QString &computador)
    : conexao_(conexao), componente_(componente), log_(log), computador_(computador)
{
}

QString TContingenciaNFCe::StatusParaTexto(TStatusEmissao s)
{
    switch (s) {
    case TStatusEmissao::seOnline: return QStringLiteral("Online (SEFAZ respondendo)");
    case TStatusEmissao::seOffline: return QStringLiteral("Offline (SEFAZ indisponivel)");
    case TStatusEmissao::seContingenciaManual: return QStringLiteral("Contingencia manual");
    }
    // Reached only by a value outside the enumeration. With no default label, compilers can warn
    // when a new state is missing from the switch.
    return QStringLiteral("Desconhecido");
}

// Automatic and manual contingency share "OF"; the difference between them survives only in
// StatusParaTexto.
QString TContingenciaNFCe::StatusParaTipoEmissao(TStatusEmissao s)
{
    switch (s) {
    case TStatusEmissao::seOnline: return QStringLiteral("ON");
    case TStatusEmissao::seOffline:
    case TStatusEmissao::seContingenciaManual: return QStringLiteral("OF");
    }
    return {};
}

// Reads the flag from this computer's row. A missing row, another value or a database failure all
// mean not active, so Avaliar goes on to ask the service instead of stopping.
bool TContingenciaNFCe::ContingenciaManualAtiva()
{
    try {
        auto tx = conexao_.newTransaction();
        tx->start();
        db::Query q(conexao_, tx.get());
        q.exec(QStringLiteral("SELECT CONTINGENCIA FROM VENDAS_TERMINAIS WHERE NOME = :NOME"),
               {{QStringLiteral("NOME"), computador_}});
        const bool ativa = q.next() && q.field(0).asString().trimmed().toUpper() == u"S";
        q.close();
        tx->commit();
        return ativa;
    } catch (...) {
        return false;
    }
}

// The manual flag wins, and the service is then not asked at all. Otherwise only status 107 counts
// as online: another code, an exception or a null component means offline.
TStatusEmissao TContingenciaNFCe::Avaliar()
{
    TStatusEmissao modo;
    if (ContingenciaManualAtiva()) {
        modo = TStatusEmissao::seContingenciaManual;
    } else {
        try {
            modo = componente_ && componente_->Status().cStat == 107 ? TStatusEmissao::seOnline
                                                                      : TStatusEmissao::seOffline;
        } catch (...) {
            modo = TStatusEmissao::seOffline;
        }
    }
    // The component gets emission type 1 when online and 9 in both contingency modes, so this must
    // run before a note is built from TpEmis.
    if (componente_)
        componente_->TpEmis = modo == TStatusEmissao::seOnline ? 1 : 9;
    // Online evaluations are not logged. In manual mode the logged code is the one left by an
    // earlier Status call; after a failed status call it is 0, because Status clears it first.
    if (modo != TStatusEmissao::seOnline && log_)
        log_->RegistrarContingencia(0, 0, QStringLiteral("Modo: ") + StatusParaTexto(modo) +
                                              QStringLiteral(" | StatusServico.cStat=") +
                                              QString::number(componente_ ? componente_->CStatStatus : 0));
    return modo;
}

// Ids of zero or below are ignored. Failures are logged and not passed on, so the caller does not
// learn of them from this method.
void TContingenciaNFCe::MarcarContingencia(int fkNfceMaster, const QString &motivo, const QString &justificativa)
{
    if (fkNfceMaster <= 0)
        return;
    try {
        auto tx = conexao_.newTransaction();
        tx->start();
        db::Query q(conexao_, tx.get());
        // The time comes from the database server and not from the terminal. Reason and
        // justification are cut to 256 characters for the row, while the log keeps the full
        // reason.
        q.exec(QStringLiteral("UPDATE NFCE_MASTER SET FLAG_CONTINGENCIA = 'S', DH_CONTINGENCIA = CURRENT_TIMESTAMP, "
                              "MOTIVO_CONTINGENCIA = :MOTIVO, X_JUST = :JUST WHERE CODIGO = :CODIGO"),
               {{QStringLiteral("MOTIVO"), motivo.left(256)},
                {QStringLiteral("JUST"), justificativa.left(256)},
                {QStringLiteral("CODIGO"), fkNfceMaster}});
        tx->commit();
        if (log_)
            log_->RegistrarContingencia(fkNfceMaster, 0, QStringLiteral("NFCe marcada em contingencia. Motivo: ") + motivo);
    } catch (const std::exception &e) {
        if (log_)
            log_->RegistrarExcecao(fkNfceMaster, 0, QStringLiteral("Falha ao gravar contingencia: ") + mensagemDe(e));
    }
}

// Writes the 'S' or 'N' that ContingenciaManualAtiva reads, under the same computer name, so the
// change takes effect at the next Avaliar. The terminal's row must already exist, as an UPDATE
// creates none.
void TContingenciaNFCe::DefinirContingenciaManual(bool ativa)
{
    try {
        auto tx = conexao_.newTransaction();
        tx->start();
        db::Query q(conexao_, tx.get());
        q.exec(QStringLiteral("UPDATE VENDAS_TERMINAIS SET CONTINGENCIA = :C WHERE NOME = :NOME"),
               {{QStringLiteral("C"), ativa ? QStringLiteral("S") : QStringLiteral("N")},
                {QStringLiteral("NOME"), computador_}});
        tx->commit();
        if (log_)
            log_->RegistrarContingencia(0, 0, QStringLiteral("Contingencia manual ") +
                                                  (ativa ? QStringLiteral("ATIVADA") : QStringLiteral("DESATIVADA")) +
                                                  QStringLiteral(" no terminal ") + computador_);
    } catch (const std::exception &e) {
        if (log_)
            log_->RegistrarExcecao(0, 0, QStringLiteral("Falha ao alternar contingencia manual: ") + mensagemDe(e));
    }
}

} // namespace nfce

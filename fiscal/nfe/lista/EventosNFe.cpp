/*
 * Carries out the fiscal events of a listed NF-e: cancelling it or deleting it while open, sending
 * correction letters, voiding number ranges and recovering the answer to a transmission. The
 * public methods check their input and ask or warn the user themselves, then talk to the tax
 * authority through `dm_` and record the outcome through `d_` and `estoque_`. Local records follow
 * the authority's answer, except the correction letter, which is stored before it is sent. Short
 * reads on the shared connection are committed at once, so no transaction stays open during
 * dialogs and network calls. Results come back as an enum or a bool, with the message already
 * shown.
 */
#include "fiscal/nfe/lista/EventosNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/TradutorRetornoSEFAZ.h"
#include "fiscal/nfe/lista/FaturaNFe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace nfe {

namespace {
const QString kCat = QStringLiteral("Fiscal");

// Drops a mask's punctuation: "12.345/6" becomes "123456". An input without digits gives an empty
// string.
QString digitos(const QString &s)
{
    QString r;
    for (const QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// Shows the translated message with the suggested action below it, and passes the original text as
// detail lines. A run of CR and LF counts as one break, so blank lines disappear.
void mostrarTraducao(const TMensagemSEFAZ &m, const QString &original)
{
    QString texto = m.Descricao;
    if (!m.AcaoSugerida.trimmed().isEmpty())
        texto += QStringLiteral("\r\n\r\n") + m.AcaoSugerida.trimmed();
    TDialogo::Erro(m.Titulo, texto, original.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts));
}
} // namespace

// Codes 135 and 136 mean the event was registered. Another positive code is a refusal shown with
// its number, so 573 reads "RECUSADA (573)", and zero means no answer was recorded.
QString TCartaNFe::Estado() const
{
    if (CStat == 135 || CStat == 136)
        return QStringLiteral("REGISTRADA");
    if (CStat > 0)
        return QStringLiteral("RECUSADA (%1)").arg(CStat);
    return QStringLiteral("SEM RESPOSTA");
}

// Keeps references to the three modules without owning them, so they must outlive this object.
TEventosNFe::TEventosNFe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque) : d_(dados), dm_(dm), estoque_(estoque)
{
    // The pause is a replaceable function, so a caller can supply another way of waiting. Negative
    // times are raised to zero, because converting -1 to an unsigned value would give an enormous
    // sleep.
    Esperar = [](int ms) { QThread::msleep(ulong(std::max(0, ms))); };
}

// Shows its own warning when the company has no parameters row, so callers simply return on false.
bool TEventosNFe::parametrosConfigurados()
{
    const bool tem = d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                       {{QStringLiteral("E"), d_.idEmpresa}}).toInt() > 0;
    d_.Conexao.commit();
    if (!tem)
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Configure os parâmetros para emissão da NF-e!"));
    return tem;
}

QString TEventosNFe::cnpjEmpresa()
{
    const QString cnpj = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                           {{QStringLiteral("E"), d_.idEmpresa}}).toString();
    d_.Conexao.commit();
    return digitos(cnpj);
}

// Chooses the path by situation: an open note ('1') is deleted locally, an authorised one ('2') is
// cancelled at the authority, and other situations are left alone.
TResultadoEvento TEventosNFe::CancelarOuExcluir(const TLinhaNFe &nota)
{
    if (nota.Codigo <= 0)
        return TResultadoEvento::Nada;
    TFaturaNFe fatura(d_);
    // Checked ahead of both paths, because cancelling deletes the note's receivables and an
    // instalment whose situation has changed must not vanish with them.
    if (fatura.ParcelasAlteradas(nota.Codigo)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Existem parcelas com situação alterada!"));
        return TResultadoEvento::Nada;
    }
    if (nota.Situacao == QLatin1String("1"))
        return excluirAberta(nota);
    if (nota.Situacao == QLatin1String("2"))
        return cancelar(nota);
    return TResultadoEvento::Nada;
}

TResultadoEvento TEventosNFe::excluirAberta(const TLinhaNFe &nota)
{
    const QString numero = QString::number(nota.Numero);
    const QString serie = nota.Serie.trimmed();
    const QString texto =
        QStringLiteral("Excluir a NF-e número ") + numero + QStringLiteral(" (série ") + serie +
        QStringLiteral(")?\r\n\r\nEsta nota nunca foi autorizada: não é cancelamento na Sefaz.\r\nSe o número ainda for o último "
                       "da série, ele volta ao contador e a próxima nota o reaproveita; se a série já avançou, será oferecida "
                       "a inutilização do número na Sefaz.\r\nOs itens são excluídos junto e o estoque que a nota baixou volta.");
    // A declined confirmation returns before the database or the stock is touched.
    if (!TDialogo::Confirmar(QStringLiteral("Excluir NF-e aberta"), texto, {}, QString(), QStringLiteral("Excluir"),
                             QStringLiteral("Manter aberta"), true))
        return TResultadoEvento::Nada;
    TLog::Passo(QStringLiteral("NFe"), QStringLiteral("excluir nota aberta pela lista"),
                QStringLiteral("numero ") + numero + QStringLiteral(" serie ") + serie);
    // The items are read first: the deletion may remove them.
    const std::vector<TItemEstornoNFe> itens = estoque_.ItensNFeParaEstorno(nota.Codigo);
    d_.Conexao.commit();
    // A row without a company falls back to the active one.
    const TExclusaoNotaAberta r = dm_.ExcluirNotaAberta(nota.Codigo, nota.FkEmpresa > 0 ? nota.FkEmpresa : d_.idEmpresa, serie,
                                                        nota.Numero, nota.DataEmissao);
    // The note still exists, so its stock must stay as it is.
    if (r == TExclusaoNotaAberta::enMantidaAberta)
        return TResultadoEvento::Nada;
    // Runs after the note has gone, from the list read beforehand, and applies whether the number
    // went back to the counter or was voided.
    estoque_.EstornarItensNFe(itens, nota.Movimento, nota.FkVenda);
    return r == TExclusaoNotaAberta::enExcluida ? TResultadoEvento::Excluida : TResultadoEvento::Inutilizada;
}

// Asks the authority whether the note now shows as cancelled (101). It returns false when that was
// not seen, which the caller logs without treating the cancellation as failed.
bool TEventosNFe::cancelamentoConfirmado(const QString &xml, int cStatEvento)
{
    // A registered event may take a moment to show in the consult, so 135 and 136 get four
    // attempts; another code gets one.
    const int consultas = cStatEvento == 135 || cStatEvento == 136 ? 4 : 1;
    for (int i = 1; i <= consultas; ++i) {
        // The pause comes between attempts and not before the first, so four consults wait three
        // times at most.
        if (i > 1 && Esperar)
            Esperar(PausaConsultaMs);
        // A consult that throws counts as a used attempt and the loop goes on; otherwise a network
        // error here would look like a failed cancellation.
        try {
            const dfe::RespostaSefaz c = dm_.ConsultaNFe(xml, QStringLiteral("NFe"));
            if (c.cStat == 101)
                return true;
        } catch (const std::exception &e) {
            TLog::Aviso(kCat, QStringLiteral("consulta apos cancelamento"), QString::fromUtf8(e.what()));
        }
    }
    return false;
}

// Runs in a fixed order: justification, event at the authority, confirming consult, local records.
// The local records wait for an accepted event, so a refused note keeps its situation, stock and
// receivables.
TResultadoEvento TEventosNFe::cancelar(const TLinhaNFe &nota)
{
    if (!parametrosConfigurados())
        return TResultadoEvento::Nada;
    const QString numero = QString::number(nota.Numero);
    QString justificativa;
    // The same rule function that guards the send is given to the dialog.
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar NF-e ") + numero, QStringLiteral("Justificativa do cancelamento"),
                              QStringLiteral("Diga por que a nota está sendo cancelada. A Sefaz exige no mínimo 15 caracteres, "
                                             "e o texto vai no evento de cancelamento."),
                              justificativa, 255,
                              QStringLiteral("Série ") + nota.Serie.trimmed() + QStringLiteral(" - o cancelamento fica registrado na Sefaz."),
                              false, EstadoDaJustificativaFiscal, QStringLiteral("Enviar cancelamento")))
        return TResultadoEvento::Nada;
    justificativa = justificativa.trimmed();
    // Checked again on the trimmed text, since that is what is sent: spaces at the ends must not
    // help it reach the minimum length.
    if (!EstadoDaJustificativaFiscal(justificativa).Libera)
        return TResultadoEvento::Nada;
    const QString xml = XmlDaNFe(d_.Conexao, nota.Codigo);
    d_.Conexao.commit();
    // Declared outside the try so that the handler can add the authority's reason to the error
    // text.
    TRetornoEventoNFe r;
    try {
        if (!dm_.CancelaNFe(xml, justificativa, QStringLiteral("NFe"), r)) {
            TLog::Aviso(kCat, QStringLiteral("cancelamento de NF-e recusado"),
                        QStringLiteral("nota %1: %2 - %3").arg(numero).arg(r.cStat).arg(r.xMotivo));
            // A false result with a reason is a refusal; without one it is reported as no answer.
            // Both return Recusada and change nothing locally.
            if (!r.xMotivo.trimmed().isEmpty())
                TDialogo::Avisar(QStringLiteral("Não foi cancelada"),
                                 QStringLiteral("A Sefaz recusou o cancelamento:\r\n\r\n") + QStringLiteral("%1 - ").arg(r.cStat) +
                                     r.xMotivo + QStringLiteral("\r\n\r\nA nota continua válida."));
            else
                TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A Sefaz não respondeu ao cancelamento. A nota continua válida."));
            return TResultadoEvento::Recusada;
        }
        // The event's answer decides; the consult only confirms, and a disagreement is logged.
        if (!cancelamentoConfirmado(xml, r.cStat))
            TLog::Aviso(kCat, QStringLiteral("cancelamento registrado sem confirmacao da consulta"),
                        QStringLiteral("nota %1 chave %2: evento %3 (%4), a consulta ainda nao diz 101")
                            .arg(numero, r.chave)
                            .arg(r.cStat)
                            .arg(r.nProt));
        // Reached only when CancelaNFe returned true. An exception thrown while recording goes to
        // the handler below and the method returns Falhou, not Cancelada.
        gravarCancelamento(nota, r, justificativa);
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        TLog::Erro(kCat, QStringLiteral("cancelamento de NF-e"), QStringLiteral("nota %1: %2").arg(numero, texto));
        TDialogo::Erro(QStringLiteral("Falha"), texto + (r.xMotivo.isEmpty() ? QString() : QStringLiteral("\r\n") + r.xMotivo));
        return TResultadoEvento::Falhou;
    }
    TLog::Info(kCat, QStringLiteral("NF-e cancelada"), QStringLiteral("nota %1 chave %2 protocolo do evento %3").arg(numero, r.chave, r.nProt));
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Cancelamento realizado com sucesso!"));
    return TResultadoEvento::Cancelada;
}

void TEventosNFe::gravarCancelamento(const TLinhaNFe &nota, const TRetornoEventoNFe &r, const QString &justificativa)
{
    // The situation, the sale's columns, the stock and the receivables: one transaction.
    db::TxOptions o;
    // Waits up to ten seconds for a row locked by another terminal, instead of failing at once or
    // waiting without limit.
    o.wait = db::TxOptions::Wait::Timeout;
    o.lockTimeoutSeconds = 10;
    auto tx = d_.Conexao.newTransaction(o);
    tx->start();
    // Statements meant to stand or fall together must go through this transaction; one run on the
    // connection's default would be committed apart from the rest.
    db::Query q(d_.Conexao, tx.get());
    QString chave = r.chave;
    // The key may arrive with the "NFe" prefix used in the XML's identifier; the column takes the
    // part after those three characters.
    if (chave.startsWith(QLatin1String("NFe")))
        chave = chave.mid(3);
    // The note's own protocol is kept here, not the event's: when the answer does not bring it,
    // the one on the list row is written back.
    q.exec(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3', FLAG = 'N', CHAVE = :CHAVE, PROTOCOLO = :PROT, "
                          "XML = :XML, XML_CANCELAMENTO = :XMLC WHERE CODIGO = :C"),
           {{QStringLiteral("CHAVE"), chave},
            {QStringLiteral("PROT"), r.protocoloNota.isEmpty() ? QVariant(nota.Protocolo) : QVariant(r.protocoloNota)},
            {QStringLiteral("XML"), QString::fromUtf8(r.nfeProc)},
            {QStringLiteral("XMLC"), QString::fromUtf8(r.processado)},
            {QStringLiteral("C"), nota.Codigo}});
    // A note made from a sale also marks that sale as cancelled. The reason is cut to 100
    // characters for the sale's column, while the authority received the full text.
    if (nota.FkVenda > 0) {
        const QDateTime agora = QDateTime::currentDateTime();
        q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET DATA_CANCELAMENTO = :D, HORA_CANCELAMENTO = :H, "
                              "FK_USUARIO_CANCELAMENTO = :U, MOTIVO_CANCELAMENTO = :M WHERE CODIGO = :V"),
               {{QStringLiteral("D"), agora},
                {QStringLiteral("H"), agora.time()},
                {QStringLiteral("U"), d_.idUsuario},
                {QStringLiteral("M"), justificativa.left(100)},
                {QStringLiteral("V"), nota.FkVenda}});
    }
    // Passes the open transaction on, so the stock comes back only if the note's update is
    // committed as well.
    DevolveEstoqueCancelada(nota, *tx);
    // The receivables can be deleted outright because CancelarOuExcluir has already turned away
    // notes with changed instalments.
    q.exec(QStringLiteral("DELETE FROM CRECEBER WHERE FK_NFE = :C"), {{QStringLiteral("C"), nota.Codigo}});
    tx->commit();
}

void TEventosNFe::DevolveEstoqueCancelada(const TLinhaNFe &nota, db::Transaction &tx)
{
    if (nota.FkVenda > 0)
        return;   // a note made from a sale leaves the stock to the sale
    const std::vector<TItemEstornoNFe> itens = estoque_.ItensNFeParaEstorno(nota.Codigo);
    // Works inside the caller's transaction and leaves the commit to it. FkVenda is zero or less
    // here, as notes from a sale returned above.
    estoque_.EstornarItensNFe(itens, nota.Movimento, nota.FkVenda, &tx);
}

// COALESCE makes the first letter number 1; with a highest sequence of 3 the next is 4. Refused
// and unanswered letters count too, since their rows stay in the table.
int TEventosNFe::ProximaSequenciaCarta(int nota)
{
    const int n = d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(SEQUENCIA), 0) FROM NFE_CARTA WHERE FK_NFE = :N"),
                                    {{QStringLiteral("N"), nota}}).toInt();
    d_.Conexao.commit();
    return n + 1;
}

// Newest letter first.
std::vector<TCartaNFe> TEventosNFe::CartasDaNota(int nota)
{
    std::vector<TCartaNFe> r;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, SEQUENCIA, DATA, CORRECAO, CSTAT, PROTOCOLO FROM NFE_CARTA WHERE FK_NFE = :N "
                          "ORDER BY SEQUENCIA DESC"),
           {{QStringLiteral("N"), nota}});
    // The values fill TCartaNFe by position, so the SELECT's column order and the struct's field
    // order must change together.
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asDate(), q.field(3).asString(),
                     int(q.field(4).asInt()), q.field(5).asString().trimmed()});
    q.close();
    d_.Conexao.commit();
    return r;
}

// Inserts the letter, commits, sends it, then updates the same row with the answer. It returns
// true only when the authority registered it; in the other cases after the insert the row remains
// and its sequence is used up.
bool TEventosNFe::EnviarCartaCorrecao(const TLinhaNFe &nota, const QString &textoDigitado)
{
    const QString texto = textoDigitado.trimmed();
    if (texto.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite a correção da nota."));
        return false;
    }
    if (!parametrosConfigurados())
        return false;
    // Stored before it is sent: the letter stays whatever the authority answers.
    const int sequencia = ProximaSequenciaCarta(nota.Codigo);
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("NFE_CARTA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_CARTA_ID"));
    // CSTAT, PROTOCOLO and XML_EVENTO are left out, so until the update below the letter has no
    // answer on record.
    d_.Conexao.execute(QStringLiteral("INSERT INTO NFE_CARTA (CODIGO, FK_NFE, SEQUENCIA, FK_EMPRESA, DATA, CORRECAO) "
                                      "VALUES (:C, :N, :S, :E, :D, :T)"),
                       {{QStringLiteral("C"), codigo},
                        {QStringLiteral("N"), nota.Codigo},
                        {QStringLiteral("S"), sequencia},
                        {QStringLiteral("E"), nota.FkEmpresa > 0 ? nota.FkEmpresa : d_.idEmpresa},
                        {QStringLiteral("D"), QDate::currentDate()},
                        {QStringLiteral("T"), texto}});
    // Must come before the send: the rollback in the handler would otherwise remove the letter as
    // well.
    d_.Conexao.commit();
    const QString numero = QString::number(nota.Numero);
    TRetornoEventoNFe r;
    bool registrada = false;
    try {
        registrada = dm_.CartaCorrecao(nota.Chave, cnpjEmpresa(), sequencia, texto, QStringLiteral("NFe"), r);
        // Runs for accepted and refused letters alike, so a refusal's code is kept and Estado()
        // can show it. An empty protocol or XML is stored as NULL.
        d_.Conexao.execute(QStringLiteral("UPDATE NFE_CARTA SET CSTAT = :S, PROTOCOLO = :P, XML_EVENTO = :X WHERE CODIGO = :C"),
                           {{QStringLiteral("S"), r.cStat},
                            {QStringLiteral("P"), r.nProt.isEmpty() ? QVariant() : QVariant(r.nProt)},
                            {QStringLiteral("X"), r.processado.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(r.processado))},
                            {QStringLiteral("C"), codigo}});
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // Undoes just the work since the last commit; the letter itself is already stored, as the
        // message tells the user.
        d_.Conexao.rollback();
        const QString t = QString::fromUtf8(e.what());
        TLog::Erro(kCat, QStringLiteral("carta de correcao"), QStringLiteral("nota %1 sequencia %2: %3").arg(numero).arg(sequencia).arg(t));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("A carta de correção (sequência %1) ficou gravada, mas não foi "
                                                               "registrada na Sefaz:\r\n\r\n").arg(sequencia) + t);
        return false;
    }
    // The refusal's code was saved above, so this branch merely logs and explains it.
    if (!registrada) {
        TLog::Erro(kCat, QStringLiteral("carta de correcao recusada"),
                   QStringLiteral("nota %1 sequencia %2: %3 - %4").arg(numero).arg(sequencia).arg(r.cStat).arg(r.xMotivo));
        TDialogo::Erro(QStringLiteral("Carta de correção recusada"),
                       QStringLiteral("A Sefaz recusou a carta de correção (sequência %1):\r\n\r\n%2 - %3").arg(sequencia).arg(r.cStat).arg(r.xMotivo));
        return false;
    }
    TLog::Info(kCat, QStringLiteral("carta de correcao registrada"),
               QStringLiteral("nota %1 sequencia %2 protocolo %3").arg(numero).arg(sequencia).arg(r.nProt));
    TDialogo::Sucesso(QStringLiteral("Pronto"),
                      QStringLiteral("Carta de correção registrada na Sefaz (sequência %1, protocolo %2).").arg(sequencia).arg(r.nProt));
    return true;
}

// Starts from the terminal's series, model 55 and the current year, then lets a given note
// override them. `nota` may be null, which keeps the defaults and leaves the range empty.
TFaixaInutilizacaoNFe TEventosNFe::PresetsInutilizacao(const TLinhaNFe *nota)
{
    TFaixaInutilizacaoNFe f;
    f.Modelo = QStringLiteral("55");
    f.Serie = d_.Conexao.scalar(QStringLiteral("SELECT SERIE FROM VENDAS_TERMINAIS WHERE NOME = :N"),
                                {{QStringLiteral("N"), d_.nometerminal}}).toString().trimmed();
    d_.Conexao.commit();
    f.Ano = QString::number(QDate::currentDate().year());
    if (nota && nota->Numero > 0) {
        // One note gives a range of one number: note 57 fills both ends with 57.
        f.Inicial = f.Final = QString::number(nota->Numero);
        if (!nota->Serie.trimmed().isEmpty())
            f.Serie = nota->Serie.trimmed();
        if (!nota->Modelo.trimmed().isEmpty())
            f.Modelo = nota->Modelo.trimmed();
        // The year follows the note's issue date, which matters when a number from last year is
        // voided in this one. It is written with four digits, as Inutilizar requires.
        if (nota->DataEmissao.isValid())
            f.Ano = QString::number(nota->DataEmissao.year());
    }
    // Already longer than the 15-character minimum, so the preset can be sent unchanged.
    f.Justificativa = QStringLiteral("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO");
    return f;
}

// Validates the typed range, asks the authority to void it and marks the numbers locally once
// accepted. True covers both a range voided now and one that was already void.
bool TEventosNFe::Inutilizar(const TFaixaInutilizacaoNFe &f)
{
    const QString justificativa = f.Justificativa.trimmed();
    if (!EstadoDaJustificativaFiscal(justificativa).Libera) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Justificativa de Inutilização deve ter no mínimo 15 caracteres!"));
        return false;
    }
    bool okIni = false, okFim = false, okSerie = false;
    const int inicial = f.Inicial.trimmed().toInt(&okIni);
    const int final = f.Final.trimmed().toInt(&okFim);
    // Parsed just to make sure the series is a number; the typed text is what gets sent and
    // stored.
    f.Serie.trimmed().toInt(&okSerie);
    if (!okIni || !okFim || inicial < 1 || !okSerie || f.Ano.trimmed().size() != 4 || f.Modelo.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o ano, o modelo, a série e a numeração inicial e final."));
        return false;
    }
    // Equal ends are accepted: 10 to 10 voids a single number.
    if (final < inicial) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A numeração final não pode ser menor que a inicial."));
        return false;
    }
    if (!parametrosConfigurados())
        return false;
    TRetornoEventoNFe r;
    bool homologada = false;
    try {
        homologada = dm_.Inutilizar(justificativa, cnpjEmpresa(), f.Ano.trimmed(), f.Modelo.trimmed(), f.Serie.trimmed(), inicial, final,
                                    QStringLiteral("NFe"), r);
        // Inside the try, so a database error is logged and shown by the same handler as a failed
        // send, and the method returns false.
        if (homologada)
            GravaInutilizacao(f.Modelo.trimmed(), f.Serie.trimmed(), inicial, final);
    } catch (const std::exception &e) {
        const QString t = QString::fromUtf8(e.what());
        TLog::Erro(kCat, QStringLiteral("inutilizacao de NF-e recusada"), t);
        mostrarTraducao(TraduzirMensagemSEFAZ(t), t);
        return false;
    }
    if (!homologada) {
        TLog::Erro(kCat, QStringLiteral("inutilizacao de NF-e recusada"), QStringLiteral("%1 - %2").arg(r.cStat).arg(r.xMotivo));
        // The code and reason go through the translator for the user, with the authority's own
        // words kept as detail.
        mostrarTraducao(TraduzirCStat(r.cStat, r.xMotivo), QStringLiteral("%1 - %2").arg(r.cStat).arg(r.xMotivo));
        return false;
    }
    TLog::Info(kCat, QStringLiteral("inutilizacao de NF-e"),
               QStringLiteral("serie %1 de %2 a %3: %4 - %5").arg(f.Serie).arg(inicial).arg(final).arg(r.cStat).arg(r.xMotivo));
    // Code 102 is a range voided by this request; another accepted code means it was void before.
    // The local rows were marked in both cases.
    if (r.cStat == 102) {
        const QString pasta = dm_.Config().PastaInutilizacao;
        // Skips the two leading characters of the identifier and takes the next 41 as the base of
        // the file name.
        const QString arquivo = QDir(pasta).filePath(r.id.mid(2, 41) + QStringLiteral("-inu.xml"));
        // With an empty folder the path would be relative to the current directory, so nothing is
        // deleted then.
        if (!pasta.isEmpty() && QFile::exists(arquivo))
            QFile::remove(arquivo);
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Inutilizado com sucesso!"));
    } else {
        TDialogo::Informar(QStringLiteral("Pronto"),
                           QStringLiteral("Esta faixa já estava inutilizada na Sefaz; as notas foram marcadas como INUTILIZADA."));
    }
    return true;
}

// Leaves one or more rows in situation '5' for each number of the range. With 10 to 12 where just
// 11 exists, 11 is updated, and 10 and 12 are inserted as empty notes.
void TEventosNFe::GravaInutilizacao(const QString &modelo, const QString &serie, int inicial, int final)
{
    if (final < inicial)
        return;
    // One transaction for the whole range, so a failure halfway does not leave part of it
    // committed.
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    const QDate hoje = QDate::currentDate();
    for (int n = inicial; n <= final; ++n) {
        // The number of rows changed tells whether the note exists, which saves a separate query.
        // Company, model and series belong to the match because the same number can occur in
        // another series.
        const int alterados = q.exec(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '5' WHERE NUMERO = :N AND FKEMPRESA = :E "
                                                    "AND MODELO = :M AND SERIE = :S"),
                                     {{QStringLiteral("N"), n}, {QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("M"), modelo},
                                      {QStringLiteral("S"), serie}});
        if (alterados > 0)
            continue;
        // The code is drawn within the same transaction as the insert that uses it.
        const int codigo =
            d_.ProximoCodigoGerador(QStringLiteral("NFE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_MASTER_ID"), tx.get());
        q.exec(QStringLiteral("INSERT INTO NFE_MASTER (CODIGO, NUMERO, CHAVE, MODELO, SERIE, DATA_EMISSAO, DATA_SAIDA, ID_EMITENTE, "
                              "FKEMPRESA, ID_CLIENTE, FK_USUARIO, FK_CAIXA, FK_VENDEDOR, SUBTOTAL, TOTAL, SITUACAO) VALUES "
                              "(:C, :N, 'CHAVE NÃO GERADA', :M, :S, :D, :D, :E, :E, 0, 0, 0, 0, 0, 0, '5')"),
               {{QStringLiteral("C"), codigo}, {QStringLiteral("N"), n}, {QStringLiteral("M"), modelo}, {QStringLiteral("S"), serie},
                {QStringLiteral("D"), hoje}, {QStringLiteral("E"), d_.idEmpresa}});
    }
    tx->commit();
}

// Takes one of two routes: an open note is looked up through its pending transmission, and a note
// in another situation through its stored XML. In the first route true means that the question was
// settled, not that the note was authorised.
bool TEventosNFe::Recuperar(const TLinhaNFe &nota)
{
    if (!parametrosConfigurados())
        return false;
    if (nota.Situacao == QLatin1String("1")) {
        // An open note is recovered only when it was sent and its answer never came.
        if (!TdmNFe::EnvioSemResposta(d_.Conexao, nota.Codigo)) {
            TDialogo::Informar(QStringLiteral("Recuperar NF-e"),
                               QStringLiteral("A NF-e %1 está ABERTA e não tem envio sem resposta: não há o que consultar na Sefaz.")
                                   .arg(nota.Numero));
            return false;
        }
        QString motivo;
        // Denied, not received and already settled all return true, because the state is now
        // known. A missing reply is the one case that leaves the switch, and it ends in the
        // warning and false.
        switch (dm_.ConsultarEnvioSemResposta(nota.Codigo, &motivo)) {
        case TEnvioSemResposta::esAutorizada:
            TDialogo::Sucesso(QStringLiteral("Pronto"),
                              QStringLiteral("A Sefaz confirmou a autorização: a nota %1 está TRANSMITIDA.").arg(nota.Numero));
            return true;
        case TEnvioSemResposta::esDenegada:
            TDialogo::Avisar(QStringLiteral("NF-e denegada"), QStringLiteral("A Sefaz respondeu: a nota %1 foi DENEGADA.").arg(nota.Numero));
            return true;
        case TEnvioSemResposta::esNaoConsta:
            TDialogo::Informar(QStringLiteral("Recuperar NF-e"),
                               QStringLiteral("A Sefaz não recebeu a nota %1: ela continua ABERTA e pode ser transmitida de novo "
                                              "(ou excluída).")
                                   .arg(nota.Numero));
            return true;
        case TEnvioSemResposta::esNenhum:
            return true;   // settled meanwhile by another terminal
        case TEnvioSemResposta::esSemResposta:
            break;
        }
        TDialogo::Avisar(QString::fromUtf8(kTituloSemRespostaSefaz),
                         QStringLiteral("A consulta da nota %1 pela chave ficou sem resposta: ela continua SEM RESPOSTA.").arg(nota.Numero),
                         {},
                         QStringLiteral("Tente de novo quando a SEFAZ responder; a nota não pode ser excluída enquanto isso."));
        return false;
    }
    const QString xml = XmlDaNFe(d_.Conexao, nota.Codigo);
    d_.Conexao.commit();
    // The consult works from the XML, so an empty one ends here, before the authority is called.
    if (xml.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Esta nota não tem XML gravado: não há o que consultar na Sefaz."));
        return false;
    }
    try {
        // Failure is signalled by an exception; a normal return is taken as confirmed
        // authorisation and leads to the success message.
        dm_.RecuperaNFe(nota.Codigo, xml, nota.TribFed, nota.TribEst, nota.TribMun, QStringLiteral("NFe"));
    } catch (const std::exception &e) {
        const QString t = QString::fromUtf8(e.what());
        TLog::Erro(kCat, QStringLiteral("recuperar NF-e"), QStringLiteral("nota %1: %2").arg(nota.Numero).arg(t));
        // The exact prefix "Status:" decides between a warning and an error box, so the wording of
        // the exceptions thrown by RecuperaNFe matters here.
        if (t.startsWith(QLatin1String("Status:")))
            TDialogo::Avisar(QStringLiteral("Atenção"), t);
        else
            TDialogo::Erro(QStringLiteral("Falha"), t);
        return false;
    }
    TLog::Info(kCat, QStringLiteral("NF-e recuperada"), QStringLiteral("nota %1").arg(nota.Numero));
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("A Sefaz confirmou a autorização: a nota %1 está TRANSMITIDA.").arg(nota.Numero));
    return true;
}

} // namespace nfe

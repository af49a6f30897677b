/*
 * Carries out what the MDF-e list can do to one manifest, plus the period report. The actions on
 * one manifest start by reading its row afresh from the database by code, and its SITUACAO letter
 * or stored XML decides whether they go on. Recovery and the cancelling of an open row share one
 * query step that writes the state held by the authority into MDFE_MASTER and commits it. The
 * event methods gather their data through dialogs, and giving up at one of them ends the action
 * before anything is sent. A send counts as successful when the data module returns true and its
 * last answer carries an accepted code, so both are checked.
 */
#include "AcoesMDFe.h"

#include "DmMDFe.h"
#include "TransmissaoMDFe.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "dfe/DamdfeMDFe.h"
#include "dfe/MDFe.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QScopeGuard>

namespace {
const QString kLogAcoes = QStringLiteral("MDFe");

// Maps the answer of a status query to the letter stored in SITUACAO: 101, 151 and 155 give "C",
// 132 gives "E". Code 100 is missing here because ConsultarEAplicar handles it first, with a
// fuller update.
QString novaSituacaoPorCStat(int cStat)
{
    if (cStat == 101 || cStat == 151 || cStat == 155)
        return QStringLiteral("C");
    if (cStat == 132)
        return QStringLiteral("E");
    // An empty result means that the code settles nothing about the row, and the caller then
    // writes nothing.
    return {};
}

// Turns the state letter into the word printed in the report's VIRTUAL_SITUACAO column. Spaces and
// case are ignored, so " e " gives "ENCERRADA"; an unknown letter gives an empty text.
QString situacaoDoRelatorio(const QString &letra)
{
    static const QHash<QString, QString> nomes{{QStringLiteral("A"), QStringLiteral("ABERTA")},
                                               {QStringLiteral("T"), QStringLiteral("TRANSMITIDA")},
                                               {QStringLiteral("E"), QStringLiteral("ENCERRADA")},
                                               {QStringLiteral("C"), QStringLiteral("CANCELADA")},
                                               {QStringLiteral("D"), QStringLiteral("DUPLICIDADE")}};
    return nomes.value(letra.trimmed().toUpper());
}
} // namespace

// Both objects are kept as references, so they must outlive this one.
TAcoesMDFe::TAcoesMDFe(TDados &dados, TDmMDFe &dm) : d_(dados), dm_(dm) {}

// Looks at the code alone. A sender can return true for an event that the authority rejected,
// which is why callers test this after the send.
bool TAcoesMDFe::EventoAceito(const dfe::mdfe::RespostaMDFe &r) { return r.cStat == 135 || r.cStat == 136; }

QString TAcoesMDFe::PastaModelos() const
{
    return PastaRelatorios.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio")) : PastaRelatorios;
}

// The folder for the XML copies: the configured one, or MDFe/XML under the program's folder when
// the setting is empty.
QString TAcoesMDFe::PastaXml() const
{
    const QString p = dm_.Config().PastaMDFe;
    return p.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("MDFe/XML")) : p;
}

// ---------------------------------------------------------------- recovery

TAcoesMDFe::TConsulta TAcoesMDFe::ConsultarEAplicar(const TLinhaMDFe &l)
{
    const QByteArray xml = l.Xml.trimmed().toUtf8();
    // The row's key is used if it has exactly 44 characters; otherwise it is read out of the
    // stored XML. With neither, the method raises before the authority is contacted and before the
    // row is touched.
    QString chave = l.Chave.size() == 44 ? l.Chave : QString();
    if (chave.isEmpty() && !xml.isEmpty())
        chave = dfe::mdfe::leMDFe(xml).chave;
    if (chave.size() != 44)
        throw std::runtime_error("MDF-e sem chave de acesso: não há o que consultar na Sefaz.");
    dm_.ConfiguraMDFe();
    TLog::Passo(kLogAcoes, QStringLiteral("consultando a situacao na Sefaz"), chave);
    dfe::mdfe::RespostaMDFe r;
    {
        TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Consultando);
        // The guard puts the waiting display back to idle when the block ends, also when consulta
        // raises; without it a failed query would leave the display showing a query in progress.
        const auto ocioso = qScopeGuard([] { TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Ocioso); });
        r = dm_.Cliente().consulta(chave, xml);
    }
    TLog::Info(kLogAcoes, QStringLiteral("situacao na Sefaz"), QStringLiteral("%1 | cStat %2 | %3").arg(chave).arg(r.cStat).arg(r.xMotivo));
    // The new state starts empty and is filled only if the answer leads to an update, so callers
    // can read "nova" as "what was written to the row".
    TConsulta c{r.cStat, r.xMotivo, {}};
    // Authorised at the authority: the row is completed as transmitted. Protocol and XML come from
    // the answer when it has them and otherwise keep the row's values, so a short answer does not
    // erase what is stored.
    if (r.cStat == 100) {
        const QString protocolo = r.nProt.isEmpty() ? l.Protocolo : r.nProt;
        const QString novoXml = r.processado.isEmpty() ? l.Xml : QString::fromUtf8(r.processado);
        // COALESCE keeps an issue date already recorded; today's date goes in only where the
        // column is null. The key is written too, since it may have come from the XML and not from
        // the row.
        d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET PROTOCOLO = :P, CHAVE = :K, XML = :X, "
                                          "DATA_EMISSAO = COALESCE(DATA_EMISSAO, :D), SITUACAO = 'T' WHERE CODIGO = :C"),
                           {{QStringLiteral("P"), protocolo},
                            {QStringLiteral("K"), chave},
                            {QStringLiteral("X"), novoXml},
                            {QStringLiteral("D"), Agora().date()},
                            {QStringLiteral("C"), l.Codigo}});
        d_.Conexao.commit();
        c.nova = QStringLiteral("T");
        return c;
    }
    // For the other codes only the state letter changes; key, protocol and XML stay as they are.
    // For example, 132 on a T row makes it E, while a code outside the map leaves the row alone.
    c.nova = novaSituacaoPorCStat(r.cStat);
    if (!c.nova.isEmpty()) {
        d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = :S WHERE CODIGO = :C"),
                           {{QStringLiteral("S"), c.nova}, {QStringLiteral("C"), l.Codigo}});
        d_.Conexao.commit();
        TLog::Aviso(kLogAcoes, QStringLiteral("situacao corrigida pela Sefaz"), QStringLiteral("%1 -> %2").arg(chave, c.nova));
    }
    return c;
}

// Expects "E" or "C": any value other than "E" gets the cancelled text. Both callers deal with "T"
// and with the empty value before or apart from this call.
void TAcoesMDFe::InformarCorrecao(const QString &nova)
{
    TDialogo::Informar(QStringLiteral("Consulta na Sefaz"),
                       nova == u"E" ? QStringLiteral("Este MDF-e já está ENCERRADO na Sefaz.\r\nA situação foi atualizada no sistema.")
                                    : QStringLiteral("Este MDF-e está CANCELADO na Sefaz.\r\nA situação foi atualizada no sistema."));
}

TAcoesMDFe::TRecuperacao TAcoesMDFe::Recuperar(int codigo)
{
    // A row that no longer exists ends as "no change", with no message.
    const auto l = LerLinhaMDFe(d_.Conexao, codigo);
    if (!l)
        return TRecuperacao::SemMudanca;
    const TConsulta c = ConsultarEAplicar(*l);
    // Authorisation returns without a dialog here, whereas the other outcomes have already told
    // the user when the method returns.
    if (c.nova == u"T")
        return TRecuperacao::Autorizado;
    if (!c.nova.isEmpty()) {
        InformarCorrecao(c.nova);
        return c.nova == u"E" ? TRecuperacao::Encerrado : TRecuperacao::Cancelado;
    }
    TDialogo::Avisar(QStringLiteral("Consulta na Sefaz"),
                     QStringLiteral("A Sefaz respondeu %1 - %2.").arg(c.cStat).arg(c.xMotivo) + QStringLiteral("\r\nNada foi alterado no sistema."));
    return TRecuperacao::SemMudanca;
}

// ---------------------------------------------------------------- cancellation

bool TAcoesMDFe::Cancelar(int codigo)
{
    auto l = LerLinhaMDFe(d_.Conexao, codigo);
    // Only open (A) and transmitted (T) rows can be cancelled; for other letters the method leaves
    // before asking anything.
    if (!l || (l->Situacao != u"A" && l->Situacao != u"T"))
        return false;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que Deseja Cancelar MDFe?")))
        return false;
    if (l->Situacao == u"A") {
        // The editor writes the key and XML before sending: the authority may hold this manifest
        // as authorised though the answer never came back, so it is asked first.
        if (l->Chave.size() == 44) {
            // An exception in this query leaves Cancelar before the local update below, so an open
            // row is not marked cancelled while its state at the authority is unknown.
            const TConsulta c = ConsultarEAplicar(*l);
            if (c.nova == u"T") {
                // The query has just written the protocol, and perhaps a new XML, to the row. The
                // copy in memory predates that, and the cancellation event needs the protocol, so
                // the row is read again.
                l = LerLinhaMDFe(d_.Conexao, codigo);
                // The result is not used: the row has already gone from A to T, so the list must
                // be recomposed even if the user gives up the cancellation at this point.
                CancelarTransmitido(*l);
                return true;
            }
            // The authority already holds the manifest as closed or cancelled. The row was
            // corrected by the query, so there is nothing left to cancel and the user is just
            // told.
            if (!c.nova.isEmpty()) {
                InformarCorrecao(c.nova);
                return true;
            }
        }
        // Reached when the row has no 44-character key or the answer settled no state. The
        // cancellation is local, with no event sent. The condition on 'A' keeps the update from
        // overwriting a row that changed state since it was read.
        d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'C' WHERE CODIGO = :C AND SITUACAO = 'A'"),
                           {{QStringLiteral("C"), codigo}});
        d_.Conexao.commit();
        return true;
    }
    return CancelarTransmitido(*l);
}

// Sends the cancellation event for a row in state T. It returns false when the user gives up or
// the sender reports failure, and true once an answer has been obtained, whether or not the event
// was accepted.
bool TAcoesMDFe::CancelarTransmitido(const TLinhaMDFe &l)
{
    // The extra question appears only when the deadline has passed; within it, the && skips the
    // dialog.
    if (CancelamentoAposPrazoMDFe(l.DataEmissao, Agora()) &&
        !TDialogo::Confirmar(QStringLiteral("Atenção"), QString::fromUtf8(kPerguntaPrazoCancelamentoMDFe)))
        return false;
    QString justificativa;
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar MDF-e %1").arg(l.Numero), QStringLiteral("Justificativa do cancelamento"),
                              QStringLiteral("Diga por que o manifesto está sendo cancelado. A Sefaz exige no mínimo 15 caracteres, "
                                             "e o texto vai no evento de cancelamento."),
                              justificativa, 255, QStringLiteral("Série %1 - o cancelamento fica registrado na Sefaz.").arg(l.Serie),
                              false, EstadoDaJustificativaFiscal, QStringLiteral("Enviar cancelamento")))
        return false;
    // The justification is trimmed here, so spaces typed around it do not go into the event.
    if (!dm_.EnviarCancelamento(l.Chave, l.Protocolo, justificativa.trimmed(), CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa)))
        return false;
    // A rejected event still returns true afterwards; the user is warned with the authority's code
    // and reason, and the list is recomposed all the same.
    if (!EventoAceito(dm_.UltimaResposta()))
        TDialogo::Avisar(QStringLiteral("Cancelar MDF-e %1").arg(l.Numero),
                         QStringLiteral("A Sefaz respondeu %1 - %2.").arg(dm_.UltimaResposta().cStat).arg(dm_.UltimaResposta().xMotivo) +
                             QStringLiteral("\r\nO MDF-e continua transmitido."));
    return true;
}

// ---------------------------------------------------------------- DAMDFE, WhatsApp, report

std::optional<relatorio::TRelatorio> TAcoesMDFe::Imprimir(int codigo, QString *pdf)
{
    // A missing row and a row in another state give the same empty result, with no message and no
    // file written.
    const auto l = LerLinhaMDFe(d_.Conexao, codigo);
    if (!l || l->Situacao != u"T")
        return std::nullopt;
    TTransmissaoMDFe t(dm_, d_);
    const QString arquivo = t.GravarPdf(codigo, PastaModelos());
    // The path is handed over before the XML is written, so a caller that passed a pointer has it
    // even if the XML step raises.
    if (pdf)
        *pdf = arquivo;
    // the XML file beside the others of the company
    const QString pasta = PastaXml();
    QDir().mkpath(pasta);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier XML of the same key intact.
    QSaveFile f(QDir(pasta).filePath(l->Chave + QStringLiteral("-mdfe.xml")));
    // Opening, writing and committing are tested in that order, and the first failure raises with
    // the file's own error text. The commit must be part of the test, because the file appears
    // under its final name only then.
    if (!f.open(QIODevice::WriteOnly) || f.write(l->Xml.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(f.fileName(), f.errorString()).toStdString());
    // The report for the screen is built separately from the PDF written above, from the XML
    // stored in the row, with the logo, system name and site of the configuration.
    dfe::mdfe::OpcoesDamdfe o;
    o.pastaRelatorios = PastaModelos();
    o.logo = dm_.Config().Logo;
    o.sistema = dm_.Config().Sistema;
    o.site = dm_.Config().Site;
    return dfe::mdfe::relatorioDamdfe(dfe::mdfe::leMDFe(l->Xml.toUtf8()), o);
}

bool TAcoesMDFe::EnviarWhatsApp(int codigo)
{
    // The state is not checked here, unlike in Imprimir: a row with any XML goes on.
    const auto l = LerLinhaMDFe(d_.Conexao, codigo);
    if (!l || l->Xml.trimmed().isEmpty())
        return false;
    const TConfigMDFe &cfg = dm_.ConfiguraMDFe();
    const QString pasta = cfg.PastaPdf.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("MDFe/PDF")) : cfg.PastaPdf;
    QString pdf = QDir(pasta).filePath(l->Chave + QStringLiteral("-mdfe.PDF"));
    // A PDF already in the folder is sent as it is, without being rebuilt from the row's current
    // XML. It is generated only when the file is missing.
    if (!QFileInfo::exists(pdf))
        pdf = TTransmissaoMDFe(dm_, d_).GravarPdf(codigo, PastaModelos());
    // Checked again because the path may now be the one returned by GravarPdf; without a file on
    // disk there is nothing to attach.
    if (!QFileInfo::exists(pdf))
        return false;
    const QString razao =
        d_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}}).toString().trimmed();
    // Ends the connection's transaction before the dialog opens, so it is not held while the user
    // decides.
    d_.Conexao.commit();
    TWhatsApp::PerguntarEEnviar(QStringLiteral("Enviar MDF-e por WhatsApp"), QString(),
                                QStringLiteral("Conforme solicitado, segue o MDF-e número %1.").arg(l->Numero), pdf,
                                QStringLiteral("MDFE"), QString(), razao);
    return true;
}

// Feeds the template with two sets: the rows shown on the screen and the company's manifests of
// the period read from the database. An empty screen list returns nullopt silently, while an empty
// period warns first.
std::optional<relatorio::TRelatorio> TAcoesMDFe::Relatorio(const QDate &de, const QDate &ate, const std::vector<TLinhaMDFe> &lista)
{
    if (lista.empty())
        return std::nullopt;
    // The values added below follow this column order, so a column added or moved here must be
    // changed there too. The last column is not in the query; it is derived from the state letter.
    relatorio::TTabela periodo({QStringLiteral("NUMERO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("CHAVE"), QStringLiteral("SITUACAO"),
                                QStringLiteral("PROTOCOLO"), QStringLiteral("TOTAL"), QStringLiteral("VIRTUAL_SITUACAO")});
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        // Open manifests are left out, and BETWEEN includes both end dates. A screen list holding
        // only open rows therefore passes the first check and still ends in the warning.
        q.exec(QStringLiteral("select numero_mdfe, data_emissao, chave, situacao, protocolo, valor_carga from MDFE_MASTER "
                              "where situacao in ('T', 'E', 'C', 'D') and data_emissao between :DATA1 and :DATA2 and FK_EMPRESA = :EMP "
                              "order by numero_mdfe"),
               {{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("EMP"), d_.idEmpresa}});
        while (q.next())
            periodo.adicionar({q.field(0).value(), q.field(1).value(), q.field(2).value(), q.field(3).value(), q.field(4).value(),
                               q.field(5).value(), situacaoDoRelatorio(q.field(3).asString())});
    }
    if (periodo.linhas() == 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhum MDFe Transmitido/Encerrado/Cancelado/Duplicado no período %1 a %2.")
                                                        .arg(de.toString(QStringLiteral("dd/MM/yyyy")), ate.toString(QStringLiteral("dd/MM/yyyy"))));
        return std::nullopt;
    }
    // These rows come from the caller as they are, so they may include open manifests and need not
    // match the period set.
    relatorio::TTabela tela({QStringLiteral("NUMERO_MDFE"), QStringLiteral("DATA"), QStringLiteral("CHAVE"), QStringLiteral("PROTOCOLO"),
                             QStringLiteral("VALOR_CARGA"), QStringLiteral("SITUACAO")});
    for (const TLinhaMDFe &l : lista)
        tela.adicionar({l.Numero, l.Data, l.Chave, l.Protocolo, QVariant::fromValue(l.ValorCarga), l.Situacao});
    relatorio::TRelatorio rel;
    rel.carregar(QDir(PastaModelos()).filePath(QStringLiteral("ListadeMDFe.xml")));
    rel.definirDados(QStringLiteral("frxDBDataset1"), tela);
    rel.definirDados(QStringLiteral("frxDBDataset2"), periodo);
    rel.definirDados(QStringLiteral("frxDBEmpresa"),
                     relatorio::TTabela::daConsulta(d_.Conexao, QStringLiteral("SELECT CODIGO, FANTASIA, RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                                    {{QStringLiteral("E"), d_.idEmpresa}}));
    d_.Conexao.commit();
    // The period as text, for example "01/03/2024 a 31/03/2024".
    rel.definirVariavel(QStringLiteral("PERIODO"),
                        de.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + ate.toString(QStringLiteral("dd/MM/yyyy")));
    return rel;
}

// ---------------------------------------------------------------- events after transmission

std::vector<TAcoesMDFe::TItemEvento> TAcoesMDFe::ItensMenuEventos(const QString &situacao)
{
    // The payment, driver and document events need a transmitted row; undoing the closing needs a
    // closed one. With an empty or other letter both flags are false and the whole menu is
    // disabled.
    const bool t = situacao == u"T", e = situacao == u"E";
    return {{QStringLiteral("Incluir Condutor (110114)        Shift+F2"), t, 110114},
            {QStringLiteral("Incluir DF-e em MDF-e (110115)   Shift+F3"), t, 110115},
            {QString(), false, 0},
            {QStringLiteral("Cancelar Encerramento (110113)   Shift+F4"), e, 110113},
            {QString(), false, 0},
            {QStringLiteral("Pagamento da Operação (110116)   Shift+F5"), t, 110116},
            {QStringLiteral("Alteração do Pagamento (110117)   Shift+F6"), t, 110117}};
}

bool TAcoesMDFe::IncluirCondutor(int codigo)
{
    // Without the edit right the row is not even read, and the result is the same silent false as
    // for a missing row. The other event methods begin in the same way.
    const auto l = Editar ? LerLinhaMDFe(d_.Conexao, codigo) : std::nullopt;
    if (!l)
        return false;
    if (l->Situacao != u"T") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Apenas MDFe Transmitido aceita inclusão de condutor."));
        return false;
    }
    const QString titulo = QStringLiteral("Incluir condutor");
    QString nome, cpf;
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("Nome do condutor"), QStringLiteral("Quem passa a dirigir neste manifesto."), nome, 60,
                              QString(), false, nullptr, QStringLiteral("Continuar")) ||
        nome.trimmed().isEmpty())
        return false;
    // The validator passed here admits a CPF only, though the function behind it also serves CNPJ
    // fields elsewhere.
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("CPF do condutor"), QStringLiteral("Somente números, os 11 dígitos do CPF."), cpf, 11,
                              QString(), true, [](const QString &s) { return EstadoCpfCnpjMDFe(s, TDocumentoAceito::Cpf); },
                              QStringLiteral("Incluir condutor")))
        return false;
    // The sequence number is taken after the dialogs, close to the send, so time spent typing does
    // not make it stale.
    const int seq = ProximaSequenciaEventoMDFe(d_.Conexao, l->Chave);
    // The && matters: the last answer is examined only if this send returned true, so an answer
    // from an earlier call is not taken for this one.
    if (dm_.EnviarInclusaoCondutor(l->Chave, CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa), nome.trimmed(), dfe::mdfe::soDigitos(cpf), seq) &&
        EventoAceito(dm_.UltimaResposta()))
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Condutor incluído com sucesso!"));
    else
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao incluir condutor. Consulte mdfe_eventos."));
    // False even on success, because this method changes nothing in the manifest's row that would
    // call for recomposing the list.
    return false;
}

bool TAcoesMDFe::IncluirDFe(int codigo)
{
    const auto l = Editar ? LerLinhaMDFe(d_.Conexao, codigo) : std::nullopt;
    if (!l)
        return false;
    if (l->Situacao != u"T") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Apenas MDFe Transmitido aceita inclusão de DFe."));
        return false;
    }
    QString texto;
    if (!TDialogo::PedirTexto(QStringLiteral("Incluir DF-e no manifesto"), QStringLiteral("Chaves das notas"),
                              QStringLiteral("Cole as chaves separadas por vírgula. Cada uma tem 44 dígitos."), texto, 900, QString(), false,
                              EstadoChavesMDFe, QStringLiteral("Incluir")))
        return false;
    // The text is split into a list of keys that go out together, in one call with one sequence
    // number. An empty list ends the action without sending.
    const QStringList chaves = ChavesDoTextoMDFe(texto);
    if (chaves.isEmpty())
        return false;
    const int seq = ProximaSequenciaEventoMDFe(d_.Conexao, l->Chave);
    if (dm_.EnviarInclusaoDFe(l->Chave, CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa), chaves, 0, seq) && EventoAceito(dm_.UltimaResposta()))
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("DFe(s) incluído(s) com sucesso!"));
    else
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao incluir DFe. Consulte mdfe_eventos."));
    return false;
}

bool TAcoesMDFe::CancelarEncerramento(int codigo)
{
    const auto l = Editar ? LerLinhaMDFe(d_.Conexao, codigo) : std::nullopt;
    if (!l)
        return false;
    if (l->Situacao != u"E") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Apenas MDFe Encerrado pode ter o encerramento cancelado."));
        return false;
    }
    QString justificativa;
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar o encerramento"), QStringLiteral("Justificativa do cancelamento do encerramento"),
                              QStringLiteral("Diga por que o encerramento deste manifesto está sendo desfeito. A Sefaz exige no mínimo 15 "
                                             "caracteres."),
                              justificativa, 255, QStringLiteral("MDF-e %1 - o encerramento deixa de valer.").arg(l->Numero), false,
                              EstadoDaJustificativaFiscal, QStringLiteral("Enviar cancelamento")))
        return false;
    // The event must quote the protocol of the closing, which is looked up among the manifest's
    // recorded events.
    QString protocolo;
    {
        db::Query q(d_.Conexao);
        // Type 110112 is the closing event. A manifest may have several, so they are sorted newest
        // first and just the first row is read.
        q.exec(QStringLiteral("select n_prot from mdfe_eventos e join mdfe_master m on m.codigo = e.fk_mdfe_master where m.chave = :c "
                              "and e.tipo_evento = 110112 order by e.dh_evento desc"),
               {{QStringLiteral("c"), l->Chave}});
        if (q.next())
            protocolo = q.field(0).asString().trimmed();
    }
    d_.Conexao.commit();
    // Covers both no closing event and a newest one whose protocol is blank; older events are not
    // tried in that case.
    if (protocolo.isEmpty()) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Protocolo de encerramento não encontrado em mdfe_eventos."));
        return false;
    }
    // The sender refuses this event today with its own error, which reaches the global hook.
    dm_.EnviarCancelEncerramento(l->Chave, protocolo, justificativa.trimmed(), CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa));
}

bool TAcoesMDFe::PagtoOperacao(int codigo) { return Pagamento(codigo, false); }
bool TAcoesMDFe::AlteracaoPagto(int codigo) { return Pagamento(codigo, true); }

// Shared by the payment event and its change. The flag picks the texts and the sender, and skips
// the high-performance question for a change; the rest of the dialog chain is the same.
bool TAcoesMDFe::Pagamento(int codigo, bool alteracao)
{
    const auto l = Editar ? LerLinhaMDFe(d_.Conexao, codigo) : std::nullopt;
    if (!l)
        return false;
    if (l->Situacao != u"T") {
        TDialogo::Avisar(QStringLiteral("Atenção"), alteracao ? QStringLiteral("Apenas MDFe Transmitido aceita alteração de pagto.")
                                                              : QStringLiteral("Apenas MDFe Transmitido aceita pagto de operação."));
        return false;
    }
    const QString tipo = l->Tipo.toUpper();
    // The type is compared in capitals, so "tac" passes as "TAC"; a blank type is turned away with
    // the warning.
    if (tipo != u"TAC" && tipo != u"ETC" && tipo != u"CTC") {
        TDialogo::Avisar(QStringLiteral("Atenção"), alteracao ? QStringLiteral("Alteração Pagto aplica-se apenas a TAC/ETC/CTC.")
                                                              : QStringLiteral("Pagto Operação aplica-se apenas a TAC/ETC/CTC."));
        return false;
    }
    const QString titulo = alteracao ? QStringLiteral("Alteração Pagto") : QStringLiteral("Pagto Operação");
    // Filled step by step by the dialogs below and sent only at the end, so leaving halfway
    // discards it.
    TMDFePagtoEvento p;
    QString texto;
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("Nome do responsável"), QStringLiteral("Quem responde pelo pagamento desta operação de transporte."),
                              texto, 60, QString(), false, nullptr, QStringLiteral("Continuar")) ||
        texto.trimmed().isEmpty())
        return false;
    p.xNome = texto.trimmed();
    // One variable serves all the text dialogs. It is cleared between them so that the previous
    // answer does not carry over into the next field.
    texto.clear();
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("CPF ou CNPJ do responsável"), QStringLiteral("Somente números: 11 do CPF ou 14 do CNPJ."),
                              texto, 14, QString(), true, [](const QString &s) { return EstadoCpfCnpjMDFe(s, TDocumentoAceito::CpfOuCnpj); },
                              QStringLiteral("Continuar")))
        return false;
    p.CPFCNPJ = dfe::mdfe::soDigitos(texto);
    if (!TDialogo::PedirValor(titulo, alteracao ? QStringLiteral("Novo valor do contrato") : QStringLiteral("Valor do contrato"),
                              alteracao ? QStringLiteral("Valor que passa a valer para o transporte.")
                                        : QStringLiteral("Valor total contratado do transporte."),
                              p.vContrato, QStringLiteral("R$")))
        return false;
    // The position of the chosen option is stored directly as indPag, 0 for "À vista" and 1 for "A
    // prazo", so the order of the options must not change. A negative result means that nothing
    // was chosen.
    const int pag = TDialogo::Escolher(titulo, QStringLiteral("Como este transporte é pago?"), {QStringLiteral("À vista"), QStringLiteral("A prazo")});
    if (pag < 0)
        return false;
    p.indPag = pag;
    if (!alteracao) {
        const int alto = TDialogo::Escolher(titulo, QStringLiteral("O contratante é de alto desempenho?"), {QStringLiteral("Não"), QStringLiteral("Sim")});
        if (alto < 0)
            return false;
        // Here too the position counts: "Sim" is the second option, index 1. For a change the
        // field keeps the value it was created with.
        p.indAltoDesemp = alto == 1;
    }
    // Offers component 1 as the starting value instead of an empty field.
    texto = QStringLiteral("1");
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("Componente do pagamento"), QStringLiteral("Código do componente na tabela do MDF-e."), texto, 2,
                              QStringLiteral("O vale-pedágio é o 01."), true, EstadoComponenteMDFe, QStringLiteral("Continuar")))
        return false;
    TMDFePagtoCompItem comp;
    // The typed code is converted to the ordinal that the event structure uses; a negative ordinal
    // means no match, and the action stops.
    comp.tpComp = OrdinalComponenteMDFe(texto);
    if (comp.tpComp < 0)
        return false;
    if (!TDialogo::PedirValor(titulo, alteracao ? QStringLiteral("Novo valor do componente") : QStringLiteral("Valor do componente"),
                              QStringLiteral("Quanto do contrato corresponde ao componente escolhido."), comp.vComp, QStringLiteral("R$")))
        return false;
    texto.clear();
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("Descrição do componente"), QStringLiteral("Como este componente aparece no evento."), texto, 60))
        return false;
    // Unlike the name of the person responsible, a blank description is accepted.
    comp.xComp = texto.trimmed();
    p.comp.push_back(comp);
    // the layout wants one bank group: PIX, the payment institution's CNPJ, or bank and branch
    const int banco = TDialogo::Escolher(titulo, QStringLiteral("Dados bancários"),
                                         {QStringLiteral("PIX"), QStringLiteral("CNPJ da instituição de pagamento"), QStringLiteral("Banco e agência")});
    if (banco < 0)
        return false;
    texto.clear();
    // Each branch fills only its own fields of the structure, so the event carries a single bank
    // group: PIX, CNPJIPEF, or codBanco with codAgencia.
    if (banco == 0) {
        if (!TDialogo::PedirTexto(titulo, QStringLiteral("Chave PIX"), QStringLiteral("A chave PIX que recebe o pagamento."), texto, 60, QString(), false,
                                  EstadoChavePixMDFe, QStringLiteral("Continuar")))
            return false;
        p.PIX = texto.trimmed();
    } else if (banco == 1) {
        if (!TDialogo::PedirTexto(titulo, QStringLiteral("CNPJ da instituição de pagamento"), QStringLiteral("Somente números, os 14 do CNPJ."), texto,
                                  14, QString(), true, [](const QString &s) { return EstadoCpfCnpjMDFe(s, TDocumentoAceito::Cnpj); },
                                  QStringLiteral("Continuar")))
            return false;
        p.CNPJIPEF = dfe::mdfe::soDigitos(texto);
    } else {
        if (!TDialogo::PedirTexto(titulo, QStringLiteral("Código do banco"), QStringLiteral("Somente números, de 3 a 5."), texto, 5, QString(), true,
                                  EstadoCodigoBancoMDFe, QStringLiteral("Continuar")))
            return false;
        p.codBanco = texto.trimmed();
        texto.clear();
        if (!TDialogo::PedirTexto(titulo, QStringLiteral("Agência"), QStringLiteral("A agência da conta que recebe o pagamento."), texto, 10, QString(),
                                  false, EstadoAgenciaMDFe, QStringLiteral("Continuar")))
            return false;
        p.codAgencia = texto.trimmed();
    }
    const int seq = ProximaSequenciaEventoMDFe(d_.Conexao, l->Chave);
    const QString cnpj = CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa);
    // Both senders take the same arguments, so the flag decides only which event goes out.
    const bool ok = alteracao ? dm_.EnviarAlteracaoPagto(l->Chave, cnpj, p, seq) : dm_.EnviarPagtoOperacao(l->Chave, cnpj, p, seq);
    if (ok && EventoAceito(dm_.UltimaResposta()))
        TDialogo::Sucesso(QStringLiteral("Pronto"), alteracao ? QStringLiteral("Alteração de Pagto registrada com sucesso!")
                                                              : QStringLiteral("Pagto Operação registrado com sucesso!"));
    else
        TDialogo::Erro(QStringLiteral("Falha"), alteracao ? QStringLiteral("Falha ao enviar alteração de pagto. Consulte mdfe_eventos.")
                                                          : QStringLiteral("Falha ao enviar pagto operação. Consulte mdfe_eventos."));
    return false;
}

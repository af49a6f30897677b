/*
 * Finds the company's manifests that the Sefaz still holds open, closes a chosen one and corrects
 * local states that have fallen behind. Pesquisar refills MDFE_ENCERRAR from the service's answer
 * and passes the same keys to Conferir, which consults the company's transmitted manifests absent
 * from that list. Abertos reads the table back for display, and Encerrar sends the closing event
 * and marks the row E, which takes it out of Abertos. The table is the link between these steps,
 * so Pesquisar has to run before Abertos has current rows.
 */
#include "EncerramentoMDFe.h"

#include "AcoesMDFe.h"
#include "DmMDFe.h"
#include "ListaMDFe.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <QScopeGuard>
#include <QSet>

namespace {
const QString kLogEncerrar = QStringLiteral("MDFe");
}

QString TContagemConferenciaMDFe::Texto() const
{
    // Each arg fills the lowest marker left, so the calls must keep the order of the lines: counts
    // 2, 1, 0 and 3 give 2 closed, 1 cancelled, 0 inconclusive and 3 not consulted.
    return QStringLiteral("MDF-e que o sistema tinha como transmitidos e a Sefaz não lista como abertos:\r\n\r\n"
                          "%1 já estavam ENCERRADOS e foram atualizados\r\n"
                          "%2 estavam CANCELADOS e foram atualizados\r\n"
                          "%3 sem resposta conclusiva (ficaram como estavam)\r\n"
                          "%4 não puderam ser consultados agora (tente de novo)")
        .arg(Encerrados)
        .arg(Cancelados)
        .arg(Inconclusivos)
        .arg(NaoConsultados);
}

TEncerramentoMDFe::TEncerramentoMDFe(TDados &dados, TDmMDFe &dm) : d_(dados), dm_(dm) {}

std::vector<TMDFeAberto> TEncerramentoMDFe::Abertos()
{
    std::vector<TMDFeAberto> r;
    {
        db::Query q(d_.Conexao);
        // a row inserted without a state counts as not closed
        q.exec(QStringLiteral("SELECT CHAVE, PROTOCOLO FROM MDFE_ENCERRAR\nwhere\nfk_EMPRESA=:ID and coalesce(situacao, '')<>'E'\nORDER BY 1"),
               {{QStringLiteral("ID"), d_.idEmpresa}});
        while (q.next())
            r.push_back({q.field(0).asString().trimmed(), q.field(1).asString().trimmed()});
    }
    d_.Conexao.commit();
    return r;
}

void TEncerramentoMDFe::Pesquisar()
{
    dm_.ConfiguraMDFe();
    // Only this company's scratch rows: another company's last answer stays its own.
    d_.Conexao.execute(QStringLiteral("DELETE FROM MDFE_ENCERRAR WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    // Committed before the service is called, so a failed call leaves an empty list and not the
    // previous answer.
    d_.Conexao.commit();
    // Cleared now so that a search that stops early does not leave the former counts behind.
    conferencia_ = {};
    dfe::mdfe::RespostaNaoEncerrados r;
    {
        TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Consultando);
        // The guard returns the display to idle also when the call throws.
        const auto ocioso = qScopeGuard([] { TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Ocioso); });
        r = dm_.Cliente().naoEncerrados(CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa));
    }
    pedido_ = r.pedido;
    QStringList chaves;
    for (const dfe::mdfe::MDFeNaoEncerrado &m : r.manifestos) {
        // A key repeated in the answer updates its row instead of adding a second one. The empty
        // state makes the row open for Abertos.
        d_.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO MDFE_ENCERRAR (CHAVE, PROTOCOLO, FK_EMPRESA, SITUACAO) "
                                          "VALUES (:CH, :P, :E, '') MATCHING (CHAVE)"),
                           {{QStringLiteral("CH"), m.chave}, {QStringLiteral("P"), m.nProt.left(20)}, {QStringLiteral("E"), d_.idEmpresa}});
        chaves << m.chave.trimmed();
    }
    d_.Conexao.commit();
    // With any other status the list proves nothing about what is open. Going on with an empty one
    // would make Conferir consult every transmitted manifest of the company.
    if (r.cStat != 111 && r.cStat != 112) {
        TLog::Aviso(kLogEncerrar, QStringLiteral("consulta de nao encerrados"), QStringLiteral("cStat %1 | %2").arg(r.cStat).arg(r.xMotivo));
        TDialogo::Avisar(QStringLiteral("Consulta na Sefaz"), QStringLiteral("A Sefaz respondeu %1 - %2.").arg(r.cStat).arg(r.xMotivo));
        return;
    }
    conferencia_ = Conferir(chaves);
    if (conferencia_.Algum())
        TDialogo::Informar(QStringLiteral("Conferência com a Sefaz"), conferencia_.Texto());
}

TContagemConferenciaMDFe TEncerramentoMDFe::Conferir(const QStringList &abertasNaSefaz)
{
    TContagemConferenciaMDFe n;
    QSet<QString> abertas;
    for (const QString &k : abertasNaSefaz)
        abertas.insert(k.trimmed());
    // The keys are read into memory and the query is closed before the loop, which updates and
    // commits on the same table and connection.
    QStringList nossas;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CHAVE FROM MDFE_MASTER WHERE SITUACAO = 'T' AND FK_EMPRESA = :E AND CHAR_LENGTH(TRIM(CHAVE)) = 44"),
               {{QStringLiteral("E"), d_.idEmpresa}});
        while (q.next())
            nossas << q.field(0).asString().trimmed();
    }
    d_.Conexao.commit();
    TLog::Info(kLogEncerrar, QStringLiteral("conferindo MDF-e transmitidos com a Sefaz"), QStringLiteral("%1 abertos na Sefaz").arg(abertas.size()));
    // Created at the first key that needs a consultation, so none is built when the Sefaz lists
    // them all. As this happens inside the try, a failure counts for that key and the next one
    // tries again.
    std::optional<dfe::mdfe::ClienteMDFe> cliente;
    TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Consultando);
    const auto ocioso = qScopeGuard([] { TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Ocioso); });
    for (const QString &chave : std::as_const(nossas)) {
        if (abertas.contains(chave))
            continue;
        // One try per key: a failed consultation is counted and the remaining keys still get
        // theirs.
        try {
            if (!cliente)
                cliente.emplace(dm_.Cliente());
            const dfe::mdfe::RespostaMDFe r = cliente->consulta(chave);
            QString nova;
            // Only these four statuses change a state. For example, 132 gives E and adds one to
            // Encerrados, 101 gives C and adds one to Cancelados, and an unlisted status leaves
            // the manifest in T as inconclusive.
            if (r.cStat == 101 || r.cStat == 151 || r.cStat == 155)
                nova = QStringLiteral("C");
            else if (r.cStat == 132)
                nova = QStringLiteral("E");
            if (nova.isEmpty()) {
                ++n.Inconclusivos;
                TLog::Info(kLogEncerrar, QStringLiteral("fora da lista da Sefaz, sem mudanca"),
                           QStringLiteral("%1 | cStat %2 | %3").arg(chave).arg(r.cStat).arg(r.xMotivo));
                continue;
            }
            // The state is tested again because the keys were read before the consultations; a
            // manifest that has left T since then is not overwritten.
            d_.Conexao.execute(QStringLiteral("update MDFE_MASTER set SITUACAO = :SIT where CHAVE = :CH and SITUACAO = 'T'"),
                               {{QStringLiteral("SIT"), nova}, {QStringLiteral("CH"), chave}});
            // Committing per key keeps this correction when a later key fails and rolls back.
            d_.Conexao.commit();
            ++(nova == u"E" ? n.Encerrados : n.Cancelados);
            TLog::Aviso(kLogEncerrar, QStringLiteral("situacao corrigida pela Sefaz"), QStringLiteral("%1 -> %2 (cStat %3)").arg(chave, nova).arg(r.cStat));
        } catch (const std::exception &e) {
            d_.Conexao.rollback();
            ++n.NaoConsultados;
            TLog::Erro(kLogEncerrar, QStringLiteral("consulta do MDF-e fora da lista"), chave + QStringLiteral(" | ") + QString::fromUtf8(e.what()));
        }
    }
    return n;
}

bool TEncerramentoMDFe::Encerrar(const QString &chave, const QString &protocolo)
{
    if (chave.trimmed().isEmpty()) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Não existe MDFe para ser ENCERRADA "));
        return false;
    }
    // Both codes stay 0 when the company has no row, and are sent that way.
    int uf = 0, cidade = 0;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT ID_UF, ID_CIDADE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
        if (q.next()) {
            uf = int(q.field(0).asInt());
            cidade = int(q.field(1).asInt());
        }
    }
    d_.Conexao.commit();
    const bool enviado = dm_.EnviarEncerramento(chave, protocolo, CnpjEmpresaMDFe(d_.Conexao, d_.idEmpresa), uf, cidade);
    if (!enviado)
        return false;
    // A sent event is not yet an accepted one: the Sefaz's answer decides, and a refusal leaves
    // the row open for another attempt.
    if (!TAcoesMDFe::EventoAceito(dm_.UltimaResposta())) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("A Sefaz respondeu %1 - %2.").arg(dm_.UltimaResposta().cStat).arg(dm_.UltimaResposta().xMotivo));
        return false;
    }
    d_.Conexao.execute(QStringLiteral("UPDATE MDFE_ENCERRAR SET SITUACAO = 'E' WHERE CHAVE = :CH"), {{QStringLiteral("CH"), chave}});
    d_.Conexao.commit();
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("MDFe encerrado com sucesso!"));
    return true;
}

/*
 * Reads the conciliation rows of a period and status into plain structs, with the event type
 * already turned into its display name.
 */
#include "payment/econf/EventosConciliacao.h"

#include "core/data/Dados.h"

namespace econf {

QString NomeTipoEvento(const QString &tp)
{
    const QString t = tp.trimmed();
    if (t == u"110750")
        return QStringLiteral("ECONF");
    if (t == u"110751")
        return QStringLiteral("Cancelamento ECONF");
    return t;
}

std::vector<TEventoConciliacao> CarregarEventos(TDados &dados, const QDate &de, const QDate &ate, const QString &status)
{
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, FK_VENDA, COD_STATUS, N_SEQ_EVENTO, DT_EVENTO, TP_EVENTO, STATUS, MENSAGEM, PROTOCOLO, "
                          "CHAVE_NFE FROM CONC_FINANCEIRA WHERE CAST(DT_EVENTO AS DATE) BETWEEN :DE AND :ATE "
                          "AND (CAST(:S AS VARCHAR(20)) = 'Todos' OR STATUS = CAST(:S AS VARCHAR(20))) ORDER BY CODIGO DESC"),
           {{QStringLiteral("DE"), de}, {QStringLiteral("ATE"), ate}, {QStringLiteral("S"), status.isEmpty() ? QStringLiteral("Todos") : status}});
    std::vector<TEventoConciliacao> r;
    while (q.next()) {
        TEventoConciliacao e;
        e.Codigo = int(q.field(0).asInt());
        e.Venda = int(q.field(1).asInt());
        e.CodStatus = int(q.field(2).asInt());
        e.Sequencia = int(q.field(3).asInt());
        e.DtEvento = q.field(4).asDateTime();
        // Holds the display name from here on; code that needs the 110750 or 110751 number can't
        // compare it with this field.
        e.TipoEvento = NomeTipoEvento(q.field(5).asString());
        e.Status = q.field(6).asString().trimmed();
        e.Mensagem = q.field(7).asString();
        e.Protocolo = q.field(8).asString();
        e.Chave = q.field(9).asString();
        r.push_back(e);
    }
    return r;
}

} // namespace econf

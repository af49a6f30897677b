/*
 * Reads the card-service payments stored in VENDAS_FPG and turns them into rows and text for
 * display; nothing here writes to the database or calls the service. TransacoesSuperTEF gives the
 * rows of a period, BandeirasSuperTEF the brands to filter them by, and DetalheTransacao the text
 * of one row. The service's answer is handed in by the caller, so the detail can also be built
 * without it.
 */
#include "payment/cardservice/TransacoesSuperTEF.h"

#include "core/data/Dados.h"

namespace cardservice {

// The code is compared after trimming, so " 2 " also gives "Credito". An unknown code comes back
// trimmed, and an empty one stays empty.
QString TipoPagamentoSuperTEF(const QString &t)
{
    const QString x = t.trimmed();
    if (x == u"1")
        return QStringLiteral("Debito");
    if (x == u"2")
        return QStringLiteral("Credito");
    if (x == u"3")
        return QStringLiteral("PIX");
    if (x == u"4")
        return QStringLiteral("Voucher");
    return x;
}

// The period is checked before the query, with the start date first, so two invalid dates report
// the initial one. Equal dates are accepted and give a single day.
std::vector<TTransacaoSuperTEF> TransacoesSuperTEF(db::Connection &c, const QDate &ini, const QDate &fim, const QString &bandeira,
                                                   const QString &status)
{
    if (!ini.isValid())
        throw std::runtime_error("Informe uma data inicial valida.");
    if (!fim.isValid())
        throw std::runtime_error("Informe uma data final valida.");
    if (ini > fim)
        throw std::runtime_error("A data final deve ser maior ou igual à data inicial.");
    db::Query q(c);
    // DT_TEF is cut to its date, so both ends of the period count as whole days: a payment at
    // 23:59 on the final day is included. An empty brand or status switches its condition off, and
    // otherwise case is ignored. The filters are cut to 30 characters to fit the VARCHAR(30)
    // casts.
    q.exec(QStringLiteral("SELECT CODIGO, VENDAS_MASTER, NSU, VALORPAGAMENTO, BANDEIRA, TIPO_TEF, TEF_STATUS, CODIGOPAGAMENTO, "
                          "CODIGOAUTORIZACAO, REDE, DONOCARTAO, PARCELAS, DT_TEF, DT_TEF_AUTORIZADO FROM VENDAS_FPG "
                          "WHERE CODIGOPAGAMENTO > 0 AND FEZ_TEF = 'S' AND CAST(DT_TEF AS DATE) BETWEEN :INI AND :FIM "
                          "AND (CAST(:B AS VARCHAR(30)) = '' OR UPPER(BANDEIRA) = UPPER(CAST(:B AS VARCHAR(30)))) "
                          "AND (CAST(:S AS VARCHAR(30)) = '' OR UPPER(TEF_STATUS) = UPPER(CAST(:S AS VARCHAR(30)))) "
                          "ORDER BY DT_TEF DESC, CODIGO DESC"),
           {{QStringLiteral("INI"), ini}, {QStringLiteral("FIM"), fim}, {QStringLiteral("B"), bandeira.left(30)},
            {QStringLiteral("S"), status.left(30)}});
    std::vector<TTransacaoSuperTEF> r;
    while (q.next()) {
        TTransacaoSuperTEF t;
        // Fields are read by position in the SELECT list above, so a column added or moved there
        // must be matched here.
        t.Codigo = int(q.field(0).asInt());
        t.Venda = int(q.field(1).asInt());
        t.NSU = q.field(2).asString();
        t.Valor = q.field(3).asDecimal();
        t.Bandeira = q.field(4).asString();
        t.TipoPagamento = TipoPagamentoSuperTEF(q.field(5).asString());
        t.Status = q.field(6).asString();
        t.CodigoPagamento = int(q.field(7).asInt());
        t.CodigoAutorizacao = q.field(8).asString();
        t.Rede = q.field(9).asString();
        t.DonoCartao = q.field(10).asString();
        t.Parcelas = q.field(11).asString();
        t.DtTef = q.field(12).asDateTime();
        t.DtTefAutorizado = q.field(13).asDateTime();
        r.push_back(t);
    }
    return r;
}

// "Todas" must stay first: the query window takes index 0 as no brand filter. Null and blank
// brands are left out, since they would give an empty entry.
QStringList BandeirasSuperTEF(db::Connection &c)
{
    QStringList l{QStringLiteral("Todas")};
    db::Query q(c);
    q.exec(QStringLiteral("SELECT DISTINCT BANDEIRA FROM VENDAS_FPG WHERE CODIGOPAGAMENTO > 0 AND COALESCE(TRIM(BANDEIRA), '') <> '' "
                          "ORDER BY 1"));
    while (q.next())
        l << q.field(0).asString().trimmed();
    return l;
}

// Builds one line of text per entry, with empty strings as spacing. Without an answer from the
// service the text ends after the stored data.
QStringList DetalheTransacao(const TTransacaoSuperTEF &t, const std::optional<QJsonObject> &s)
{
    QStringList m{QStringLiteral("Resumo da transacao"), QString(),
                  QStringLiteral("ID SuperTEF: %1").arg(t.CodigoPagamento), QStringLiteral("NSU: ") + t.NSU,
                  QStringLiteral("Valor: R$ ") + t.Valor.toBrazilian(2), QStringLiteral("Bandeira: ") + t.Bandeira,
                  QStringLiteral("Tipo: ") + t.TipoPagamento, QStringLiteral("Status: ") + t.Status,
                  QStringLiteral("Autorizacao: ") + t.CodigoAutorizacao, QStringLiteral("Comprovante/ID: %1").arg(t.CodigoPagamento),
                  QStringLiteral("Rede: ") + t.Rede, QStringLiteral("Titular: ") + t.DonoCartao, QStringLiteral("Parcelas: ") + t.Parcelas};
    if (s) {
        m << QString() << QStringLiteral("Detalhes sincronizados do SuperTEF")
          << QStringLiteral("Mensagem: ") + GetJSONStringValue(*s, "payment_message");
        // payment_order and payment_data are each optional. When one is missing or is not an
        // object its lines are left out, rather than shown with labels and no values.
        if (s->value("payment_order").isObject()) {
            const QJsonObject o = s->value("payment_order").toObject();
            m << QStringLiteral("Order ID: ") + GetJSONStringValue(o, "order_id") << QStringLiteral("Descricao: ") + GetJSONStringValue(o, "description")
              << QStringLiteral("POS: ") + GetJSONStringValue(o, "pos_id");
        }
        if (s->value("payment_data").isObject()) {
            const QJsonObject d = s->value("payment_data").toObject();
            m << QStringLiteral("Adquirente: ") + GetJSONStringValue(d, "acquirer_banco")
              << QStringLiteral("CNPJ adquirente: ") + GetJSONStringValue(d, "acquirer_cnpj")
              << QStringLiteral("Data autorizacao: ") + GetJSONStringValue(d, "authorization_date_time");
        }
        m << QStringLiteral("Criado em: ") + GetJSONStringValue(*s, "created_at");
    }
    return m;
}

} // namespace cardservice

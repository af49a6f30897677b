#pragma once
// The sale payment rows paid through the card-payment service in a period, by brand and status,
// and the detail of one of them (the stored data and the service's current answer).

#include "payment/cardservice/DMSuperTEF.h"

#include <QJsonObject>

#include <optional>
#include <vector>

namespace cardservice {

struct TTransacaoSuperTEF {
    int Codigo = 0, Venda = 0, CodigoPagamento = 0;
    QDateTime DtTef, DtTefAutorizado;
    QString NSU, Bandeira, TipoPagamento, Status, CodigoAutorizacao, Rede, DonoCartao, Parcelas;
    db::Decimal Valor;
};

// TIPO_TEF in words: "1" Debito, "2" Credito, "3" PIX, "4" Voucher, anything else as it is.
QString TipoPagamentoSuperTEF(const QString &tipoTef);
// Throws the date texts of the screen when the period is not valid.
std::vector<TTransacaoSuperTEF> TransacoesSuperTEF(db::Connection &c, const QDate &ini, const QDate &fim,
                                                   const QString &bandeira = {}, const QString &status = {});
QStringList BandeirasSuperTEF(db::Connection &c);
// The detail memo of a row (and of the service's answer, when there is one).
QStringList DetalheTransacao(const TTransacaoSuperTEF &t, const std::optional<QJsonObject> &servico);

} // namespace cardservice

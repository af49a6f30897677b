#pragma once
// The financial-conciliation event of a consumer receipt (ECONF, 110750) and its cancellation
// (110751): the card payments taken on machines not integrated with the system.

#include "Mensagens.h"

#include "platform/db/Decimal.h"

#include <QDate>

namespace dfe {

struct PagamentoConciliado {
    QString tPag;            // "03" credit, "04" debit
    db::Decimal vPag;
    QDate dPag;
    // Optional group: the establishment where the payment was taken (written only with CNPJPag).
    QString CNPJPag, UFPag, CNPJIF, tBand, cAut;
};

EventoNFe eventoConciliacao(const QString &chave, const QString &cnpj, Ambiente amb, const QDateTime &dhEvento,
                            int nSeqEvento, const QString &verAplic, const std::vector<PagamentoConciliado> &pagamentos);
EventoNFe eventoCancConciliacao(const QString &chave, const QString &cnpj, Ambiente amb, const QDateTime &dhEvento,
                                int nSeqEvento, const QString &verAplic, const QString &nProtEvento);

} // namespace dfe

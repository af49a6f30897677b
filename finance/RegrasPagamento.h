#pragma once
// The rule of one payment row of a sale (VENDAS_FPG) and the payment gate run before any fiscal
// document of a sale is built.

#include "platform/db/Database.h"

#include <QChar>
#include <QString>

namespace pagamento {

// Fiscal payment means (tPag), with the layout's codes.
enum class TFormaPagamento {
    fpDinheiro = 1, fpCheque = 2, fpCartaoCredito = 3, fpCartaoDebito = 4, fpCreditoLoja = 5,
    fpValeAlimentacao = 10, fpValeRefeicao = 11, fpValePresente = 12, fpValeCombustivel = 13,
    fpBoletoBancario = 15, fpDepositoBancario = 16, fpPagamentoInstantaneo = 17,
    fpPagamentoInstantaneoEstatico = 20, fpOutro = 99
};

// "01", "17", "99"...
QString CodigoTPag(TFormaPagamento f);

struct TRegraPagamento {
    QChar Letra;                                  // null when the type is empty
    TFormaPagamento TPag = TFormaPagamento::fpOutro;
    bool Cartao = false;
    bool Pix = false;
    QString XPag;
    QString Bloqueio;                             // empty: the row may go on a fiscal document
};

int ModalidadeDaColuna(const QString &valor);    // "D" 1 debit, "C" 2 credit, else 0
QString ColunaDaModalidade(bool debito, bool credito);
QChar LetraDoTipo(const QString &tipo, bool fezTef, int modalidade);
TRegraPagamento RegraDoTipo(const QString &tipo, bool fezTef, int modalidade, bool usaCreditoCliente, bool temCobrancaPix);
TFormaPagamento TPagDoTipo(const QString &tipo, bool fezTef, int modalidade, bool usaCreditoCliente, bool temCobrancaPix);

// Empty when every paid row of the sale may go on a fiscal document; else the payment method's
// description, ": " and the first refusal. Writes nothing.
QString ConferirPagamentosDaVenda(db::Connection &conexao, int venda);

} // namespace pagamento

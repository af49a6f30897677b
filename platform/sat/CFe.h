#pragma once
// The sale data of a CF-e (model 59) as plain values, and its XML for the device (libxml2), in the
// layout version of the company's settings ("0.07", "0.08", "0.09"...).

#include "platform/db/Decimal.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace sat {

using db::Decimal;
using Valor = std::optional<Decimal>;

struct ItemCFe {
    int nItem = 0;
    QString cProd, cEAN, xProd, NCM, CFOP, uCom, CEST, infAdProd;
    QString indRegra = QStringLiteral("T");
    Decimal qCom, vUnCom, vProd;
    Valor vDesc, vOutro;
    QString Orig, CST, CSOSN;       // CST (normal regime) or CSOSN (Simples Nacional)
    Decimal pICMS;                  // percent
    QString CSTPIS, CSTCOFINS;
    Decimal vBCPIS, pPIS, vBCCOFINS, pCOFINS;   // rates as fractions (0.0165)
    Decimal vItem12741;
};

struct PagamentoCFe {
    QString cMP;                    // "01" cash ... "99" others
    Decimal vMP;
    QString cAdmC;                  // acquirer, card lines only
    QString cAut;                   // authorisation of a card line; empty: none
};

struct CFe {
    QString versao = QStringLiteral("0.07");
    // ide
    QString cnpjSH, signAC;
    int numeroCaixa = 0;
    // emit
    QString cnpjEmit, ie, im;
    int cRegTribISSQN = 1;          // municipal micro-enterprise
    bool indRatISSQN = true;
    // dest
    QString docDest, nomeDest;
    std::vector<ItemCFe> itens;
    Valor vDescSubtot;
    Valor vCFeLei12741;
    std::vector<PagamentoCFe> pagamentos;
    QString infCpl;

    // Sum of the items (vProd - vDesc + vOutro) less the subtotal discount.
    Decimal total() const;
    Decimal totalPago() const;
};

// Accents removed, indented with 3 spaces when `indentado`.
QByteArray xmlVenda(const CFe &c, bool indentado = true);

// The request to cancel the device's last coupon (CFeCanc of the input layout): the coupon's key
// (44 digits, with or without "CFe"), the software house's CNPJ and signature and the till; the
// issuer, buyer and total groups go empty, the device fills them from the coupon.
struct CancelamentoCFe {
    QString chave;
    QString cnpjSH, signAC;
    int numeroCaixa = 0;
};
QByteArray xmlCancelamento(const CancelamentoCFe &c, bool indentado = true);

// "0,08" -> "0.08"; "0.08", empty or not a number -> "0.09" (the version is read with comma decimals).
QString versaoLayout(const QString &texto);

// Text without accents (the device's character set).
QString semAcentos(const QString &s);

} // namespace sat

/*
 * Fills a consumer receipt with fixed shop data and generated items, so the same arguments give
 * the same document. The item loop adds up the totals, and the payment and the change are derived
 * from them afterwards.
 */
#include "AmostraNFCe.h"

#include <QTimeZone>
#include <algorithm>

namespace fakes {

using db::Decimal;

dfe::Documento amostraNFCe(int itens, qint64 numero)
{
    dfe::Documento d;
    d.ide.cUF = 35;
    d.ide.cNF = QStringLiteral("12345678");
    d.ide.mod = dfe::Modelo::NFCe;
    d.ide.serie = 1;
    d.ide.nNF = numero;
    // A fixed moment at UTC-3, independent of the clock and time zone of the machine.
    d.ide.dhEmi = QDateTime(QDate(2026, 12, 17), QTime(10, 20, 30), QTimeZone(-3 * 3600));
    d.ide.cMunFG = QStringLiteral("3550308");
    d.ide.tpAmb = dfe::Ambiente::Homologacao;
    d.emitente.CNPJ = QStringLiteral("11222333000181");
    d.emitente.xNome = QStringLiteral("EMPRESA TESTE LTDA");
    d.emitente.xFant = QStringLiteral("LOJA & CIA");
    d.emitente.ender = {QStringLiteral("RUA DAS FLORES"), QStringLiteral("100"), QString(), QStringLiteral("CENTRO"),
                        QStringLiteral("3550308"), QStringLiteral("SAO PAULO"), QStringLiteral("SP"),
                        QStringLiteral("01001000")};
    d.emitente.IE = QStringLiteral("111111111119");
    d.emitente.CRT = 1;
    Decimal total;
    // A negative count would turn into a huge size_t; it is held at 0 and the loop then adds
    // nothing.
    d.det.reserve(size_t(std::max(0, itens)));
    for (int i = 1; i <= itens; ++i) {
        dfe::Item it;
        it.prod.cProd = QString::number(i);
        it.prod.xProd = QStringLiteral("PRODUTO %1").arg(i);
        it.prod.NCM = QStringLiteral("21069090");
        it.prod.CFOP = QStringLiteral("5102");
        it.prod.uCom = QStringLiteral("UN");
        it.prod.qCom = Decimal(1000 + i * 250, 3);            // 1.250, 1.500, ...
        it.prod.vUnCom = Decimal(1990 + i, 2);
        // Item 1: 1.250 x 19.91 = 24.8875, rounded to 24.89; its tax share below is 24.89 x
        // 0.1345, rounded to 3.35.
        it.prod.vProd = (it.prod.qCom * it.prod.vUnCom).rounded(2);
        it.prod.qTrib = it.prod.qCom;
        it.prod.vUnTrib = it.prod.vUnCom;
        it.imposto.vTotTrib = (it.prod.vProd * Decimal(1345, 4)).rounded(2);
        it.imposto.icms.CSOSN = QStringLiteral("102");
        it.imposto.pis.CST = QStringLiteral("49");
        it.imposto.cofins.CST = QStringLiteral("49");
        total += it.prod.vProd;
        // The total is optional and starts unset, so the first item begins from zero; without
        // items it stays unset.
        d.total.icms.vTotTrib = d.total.icms.vTotTrib.value_or(Decimal()) + *it.imposto.vTotTrib;
        d.det.push_back(std::move(it));
    }
    d.total.icms.vProd = total;
    d.total.icms.vNF = total;
    dfe::Pagamento dinheiro;
    dinheiro.tPag = QStringLiteral("01");
    // Cash in whole units that leaves change: a total of 24.89 plus 5.00 is cut to 29, plus 1
    // gives 30.00, and the change is 5.11. The change thus stays above 5 and at most 6.
    dinheiro.vPag = (total + Decimal(500, 2)).rounded(0, Decimal::Rounding::TowardZero) + Decimal(1, 0);
    d.vTroco = dinheiro.vPag - total;
    d.pag.push_back(dinheiro);
    d.infRespTec = dfe::ResponsavelTecnico{QStringLiteral("99888777000166"), QStringLiteral("SUPORTE"),
                                           QStringLiteral("suporte@exemplo.com.br"), QStringLiteral("1133334444"),
                                           1, QStringLiteral("CSRTTESTE123")};
    return d;
}

} // namespace fakes

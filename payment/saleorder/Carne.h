#pragma once
// The carnê's own layout: a 95 x 145 mm page per instalment with two identical coupons parted
// by a dotted cutting line. Used for preview and PDF while no carnê template is installed.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <vector>

class QPainter;
class QRectF;

namespace carne {

struct Empresa {
    QString fantasia, obsCarne;
};

struct Cupom {
    int documento = 0;          // CRECEBER.CODIGO
    QString razao;              // debtor
    QDate emissao, vencimento;
    db::Decimal valor;
    QString vendedor;
};

void DesenharPagina(QPainter &p, const QRectF &pagina, const Empresa &e, const Cupom &c);
// Writes the PDF (one page per coupon); false when the file cannot be written.
bool GerarPdf(const QString &arquivo, const Empresa &e, const std::vector<Cupom> &cupons);

} // namespace carne

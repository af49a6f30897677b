/*
 * Draws instalment coupons with QPainter and writes them to a PDF. GerarPdf sets up the page and
 * walks the list, DesenharPagina puts the same coupon on both halves of a page, cupom lays out one
 * copy in rows and caixa draws a single labelled box. Positions and box sizes derive from the
 * rectangle handed down; only the font sizes are fixed, in points.
 */
#include "payment/saleorder/Carne.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace carne {

namespace {
// Taken off all four sides, it leaves 84.84 x 134.84 mm of the 95 x 145 mm page to draw on.
constexpr double kMargemMm = 5.08;

void caixa(QPainter &p, const QRectF &r, const QString &rotulo, const QString &valor)
{
    p.drawRect(r);
    QFont f = p.font();
    f.setPointSizeF(5);
    p.setFont(f);
    p.drawText(r.adjusted(r.width() * 0.02, r.height() * 0.05, 0, 0), Qt::AlignLeft | Qt::AlignTop, rotulo);
    f.setPointSizeF(7);
    p.setFont(f);
    p.drawText(r.adjusted(r.width() * 0.03, 0, -r.width() * 0.03, -r.height() * 0.08), Qt::AlignLeft | Qt::AlignBottom, valor);
}

void cupom(QPainter &p, const QRectF &r, const Empresa &e, const Cupom &c)
{
    // Seven equal rows: the heading, the client, two rows of three boxes, the seller, and the
    // notes, which take the last two.
    const double h = r.height() / 7.0;
    QFont f = p.font();
    f.setPointSizeF(8);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(r.left(), r.top(), r.width(), h), Qt::AlignCenter, e.fantasia);
    f.setBold(false);
    p.setFont(f);
    caixa(p, QRectF(r.left(), r.top() + h, r.width(), h), QStringLiteral("Cliente"), c.razao);
    const double w = r.width() / 3.0;
    caixa(p, QRectF(r.left(), r.top() + 2 * h, w, h), QStringLiteral("Documento"), QString::number(c.documento));
    caixa(p, QRectF(r.left() + w, r.top() + 2 * h, w, h), QStringLiteral("Emissão"), c.emissao.toString(QStringLiteral("dd/MM/yyyy")));
    caixa(p, QRectF(r.left() + 2 * w, r.top() + 2 * h, w, h), QStringLiteral("Vencimento"), c.vencimento.toString(QStringLiteral("dd/MM/yyyy")));
    caixa(p, QRectF(r.left(), r.top() + 3 * h, w, h), QStringLiteral("Valor Parcela"), c.valor.toBrazilian(2));
    caixa(p, QRectF(r.left() + w, r.top() + 3 * h, w, h), QStringLiteral("Juros/Desconto "), QString());
    caixa(p, QRectF(r.left() + 2 * w, r.top() + 3 * h, w, h), QStringLiteral("Valor Pago"), QString());
    caixa(p, QRectF(r.left(), r.top() + 4 * h, r.width(), h), QStringLiteral("Vendedor"), c.vendedor);
    caixa(p, QRectF(r.left(), r.top() + 5 * h, r.width(), 2 * h), QStringLiteral("Observações"), e.obsCarne);
}
} // namespace

void DesenharPagina(QPainter &p, const QRectF &pagina, const Empresa &e, const Cupom &c)
{
    const double meio = pagina.top() + pagina.height() / 2.0;
    const double folga = pagina.height() * 0.02;
    cupom(p, QRectF(pagina.left(), pagina.top(), pagina.width(), pagina.height() / 2.0 - folga), e, c);
    p.save();
    // Width 0 is a cosmetic pen, thin at any resolution; save and restore keep the dotted style
    // off the second coupon's boxes.
    p.setPen(QPen(Qt::black, 0, Qt::DotLine));
    p.drawLine(QPointF(pagina.left(), meio), QPointF(pagina.right(), meio));
    p.restore();
    cupom(p, QRectF(pagina.left(), meio + folga, pagina.width(), pagina.height() / 2.0 - folga), e, c);
}

bool GerarPdf(const QString &arquivo, const Empresa &e, const std::vector<Cupom> &cupons)
{
    QPdfWriter pdf(arquivo);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(95, 145), QPageSize::Millimeter), QPageLayout::Portrait,
                                  QMarginsF(kMargemMm, kMargemMm, kMargemMm, kMargemMm), QPageLayout::Millimeter));
    pdf.setResolution(300);
    QPainter p;
    if (!p.begin(&pdf))
        return false;
    // The writer's origin is already inside the margins, so the area starts at 0,0 and must not
    // add them again.
    const QRectF area(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    for (std::size_t i = 0; i < cupons.size(); ++i) {
        // The writer opens with page one ready, so three coupons need two page breaks.
        if (i > 0)
            pdf.newPage();
        DesenharPagina(p, area, e, cupons[i]);
    }
    return p.end();
}

} // namespace carne

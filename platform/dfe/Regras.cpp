/*
 * Compares a document's amounts with each other and returns the rejections they would cause; an
 * empty list means that no rule here was broken. verificaRegras goes through the items, then the
 * totals against the sums of the items, the document's total and at last the payments. It gathers
 * the faults instead of stopping at the first, and the document is not changed.
 */
#include "Regras.h"

#include <QSet>

namespace dfe {

namespace {

// valor is a plain function pointer, so the lambdas passed to it cannot capture anything. Without
// items the sum is zero.
db::Decimal soma(const Documento &d, db::Decimal (*valor)(const Item &))
{
    db::Decimal s;
    for (const Item &i : d.det)
        s += valor(i);
    return s;
}

db::Decimal ou0(const Valor &v) { return v.value_or(db::Decimal()); }

} // namespace

QStringList verificaRegras(const Documento &doc)
{
    QStringList f;
    const bool nfce = doc.ide.mod == Modelo::NFCe;
    static const QSet<QString> cfopsNFCe = {"5101", "5102", "5103", "5104", "5115", "5405", "5656", "5667", "5933"};
    int n = 0;
    for (const Item &it : doc.det) {
        ++n;
        const QString item = QStringLiteral(" [nItem:%1]").arg(n);
        if (nfce && !cfopsNFCe.contains(it.prod.CFOP))
            f << QStringLiteral("725-Rejeição: NFC-e com CFOP inválido") + item;
        // One cent of difference is tolerated either way. For 3 at 1.333 the product 3.999 is
        // rounded to 4.00, so a vProd of 3.99 or 4.01 passes and 3.98 is reported.
        const db::Decimal esperado = (it.prod.qCom * it.prod.vUnCom).rounded(2);
        if ((esperado - it.prod.vProd).abs() > db::Decimal(1, 2))
            f << QStringLiteral("629-Rejeição: Valor do Produto difere do produto Valor Unitário de Comercialização e "
                                "Quantidade Comercial") + item;
    }

    const TotaisICMS &t = doc.total.icms;
    // Each row pairs a declared total with the item value that has to add up to it. Unset values
    // count as zero, and vProd takes in only the items with indTot 1.
    const struct {
        int cStat;
        const char *texto;
        db::Decimal total;
        db::Decimal (*valor)(const Item &);
    } totais[] = {
        {531, "Total da BC ICMS difere do somatório dos itens", t.vBC,
         [](const Item &i) { return ou0(i.imposto.icms.vBC); }},
        {532, "Total do ICMS difere do somatório dos itens", t.vICMS,
         [](const Item &i) { return ou0(i.imposto.icms.vICMS); }},
        {533, "Total da BC ICMS-ST difere do somatório dos itens", t.vBCST,
         [](const Item &i) { return ou0(i.imposto.icms.vBCST); }},
        {534, "Total do ICMS-ST difere do somatório dos itens", t.vST,
         [](const Item &i) { return ou0(i.imposto.icms.vICMSST); }},
        {535, "Total do Frete difere do somatório dos itens", t.vFrete, [](const Item &i) { return ou0(i.prod.vFrete); }},
        {536, "Total do Seguro difere do somatório dos itens", t.vSeg, [](const Item &i) { return ou0(i.prod.vSeg); }},
        {537, "Total do Desconto difere do somatório dos itens", t.vDesc, [](const Item &i) { return ou0(i.prod.vDesc); }},
        {538, "Total do IPI difere do somatório dos itens", t.vIPI,
         [](const Item &i) { return i.imposto.ipi ? ou0(i.imposto.ipi->vIPI) : db::Decimal(); }},
        {564, "Total do Produto / Serviço difere do somatório dos itens", t.vProd,
         [](const Item &i) { return i.prod.indTot == 1 ? i.prod.vProd : db::Decimal(); }},
        {602, "Total do PIS difere do somatório dos itens sujeitos ao ICMS", t.vPIS,
         [](const Item &i) { return ou0(i.imposto.pis.valor); }},
        {603, "Total do COFINS difere do somatório dos itens sujeitos ao ICMS", t.vCOFINS,
         [](const Item &i) { return ou0(i.imposto.cofins.valor); }},
        {604, "Total do vOutro difere do somatório dos itens", t.vOutro, [](const Item &i) { return ou0(i.prod.vOutro); }},
    };
    // Exact comparison, without the tolerance given to an item's product.
    for (const auto &r : totais)
        if (soma(doc, r.valor) != r.total)
            f << QStringLiteral("%1-Rejeição: %2").arg(r.cStat).arg(QString::fromUtf8(r.texto));

    // Products of 100, a discount of 10 and freight of 5 have to give a vNF of 95. vICMS, vPIS and
    // vCOFINS are not added.
    const db::Decimal vNF = t.vProd - t.vDesc - t.vICMSDeson + t.vST + t.vFCPST + t.vFrete + t.vSeg + t.vOutro + t.vII +
                            t.vIPI + t.vIPIDevol;
    if (vNF != t.vNF)
        f << QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.");

    db::Decimal pago;
    for (const Pagamento &p : doc.pag)
        pago += p.vPag;
    // A single payment of type 90 means that nothing is paid, so the rules on payments are
    // skipped.
    const bool semPagamento = doc.pag.size() == 1 && doc.pag[0].tPag == u"90";
    const db::Decimal troco = ou0(doc.vTroco);
    if (!semPagamento) {
        // The first two rules apply to the NFC-e only, the last to both models. For a total of 95,
        // paying 100 without change gives 866; change of 5 passes, and change of 4 gives 869, as
        // 96 is left.
        if (nfce && pago < t.vNF)
            f << QStringLiteral("865-Rejeição: Total dos pagamentos menor que o total da nota");
        if (nfce && pago > t.vNF && troco.isZero())
            f << QStringLiteral("866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que "
                                "o total da nota");
        if (!troco.isZero() && pago - troco != t.vNF)
            f << QStringLiteral("869-Rejeição: Valor do troco incorreto");
    }
    return f;
}

} // namespace dfe

/*
 * Runs the local business rules on a sample document and compares the rejections they report. The
 * unmodified sample must give an empty list. Then each case spoils one aspect of a new sample and
 * states the complete list expected, with the codes and wording of the authority.
 */
#include "dfe/Regras.h"
#include "fakes/AmostraNFCe.h"

#include <gtest/gtest.h>

using namespace dfe;
using db::Decimal;

TEST(Regras, AmostraPassaSemFalhas)
{
    EXPECT_EQ(verificaRegras(fakes::amostraNFCe(5)), QStringList{});
}

TEST(Regras, CadaFalhaNaFormaDaSefaz)
{
    const struct {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*muda)(Documento &);
        QStringList esperado;
    } casos[] = {
        {[](Documento &d) { d.det[1].prod.CFOP = QStringLiteral("5949"); },
         {QStringLiteral("725-Rejeição: NFC-e com CFOP inválido [nItem:2]")}},
        {[](Documento &d) {
             // Decimal(5, 2) is 0.05. The item, both totals and the payment rise by the same
             // amount, so the sums still agree and only quantity times unit price is off.
             d.det[0].prod.vProd += Decimal(5, 2);
             d.total.icms.vProd += Decimal(5, 2);
             d.total.icms.vNF += Decimal(5, 2);
             d.pag[0].vPag += Decimal(5, 2);
         },
         {QStringLiteral("629-Rejeição: Valor do Produto difere do produto Valor Unitário de Comercialização e "
                         "Quantidade Comercial [nItem:1]")}},
        {[](Documento &d) { d.total.icms.vProd += Decimal(1, 2); },
         {QStringLiteral("564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"),
          QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.")}},
        {[](Documento &d) {
             // Item 3 gets a discount of 1.00 that the discount total lacks. The note's total
             // drops and the change rises by the same 1.00, which keeps the payment rules quiet
             // and leaves just the two total rules.
             d.det[2].prod.vDesc = Decimal(100, 2);
             d.total.icms.vNF -= Decimal(100, 2);
             d.vTroco = *d.vTroco + Decimal(100, 2);
         },
         {QStringLiteral("537-Rejeição: Total do Desconto difere do somatório dos itens"),
          QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.")}},
        {[](Documento &d) { d.pag[0].vPag = d.total.icms.vNF - Decimal(1, 2); d.vTroco.reset(); },
         {QStringLiteral("865-Rejeição: Total dos pagamentos menor que o total da nota")}},
        {[](Documento &d) { d.vTroco.reset(); },
         {QStringLiteral("866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total "
                         "da nota")}},
        {[](Documento &d) { d.vTroco = *d.vTroco + Decimal(1, 2); },
         {QStringLiteral("869-Rejeição: Valor do troco incorreto")}},
    };
    for (const auto &c : casos) {
        // A new sample for each case keeps changes from adding up. It needs three items because
        // one case touches det[2], and a change amount because two cases dereference vTroco.
        Documento d = fakes::amostraNFCe(3);
        c.muda(d);
        // The whole list is compared, so an extra rejection or another order fails too.
        EXPECT_EQ(verificaRegras(d), c.esperado) << c.esperado.join(u'\n').toStdString();
    }
}

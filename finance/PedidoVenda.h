#pragma once
// The sale order a closing without a fiscal document prints or sends: the report templates of
// the folder Relatorio beside the program ("RelPedidoVenda.xml" on A4, "RelPedidoVenda80mm.xml"
// on the 80 mm roll, "RelPedidoVendaEntrega.xml" with the customer's address) over four
// datasets: "pedido" (the sale with the customer's RAZAO, the seller as VENDEDOR and the cash
// account as CONTA), "itens", "empresa" and "cliente".

#include "platform/reports/Relatorio.h"

#include <QString>
#include <utility>
#include <vector>

class TDados;

namespace fechamento {

// The template variables: "FPG" is " TOTAL:" and the sale's total; "FFPG" the payment rows
// with a value (" description:1.234,50 " each) followed by " Parc:" and the instalments text
// (TDados::GetParcelas) when there is any.
QString VariavelFFPGPedido(const std::vector<std::pair<QString, db::Decimal>> &pagamentos, const QString &textoParcelas);

// The template, loaded and given the sale's datasets and variables. Raises relatorio::ERelatorio.
relatorio::TRelatorio MontarPedido(TDados &dados, int venda, const QString &modelo);
QString ModeloPedido(bool a4, bool entrega);
// "PDF/Pedido NNNN.pdf" beside the program; empty on any failure.
QString GerarPdfPedido(TDados &dados, int venda, bool entrega);
// A4: the preview, from which the operator prints.
void ImprimirPedidoA4(TDados &dados, int venda, bool entrega);
// 80 mm: the preview when the terminal asks for it, else straight to the terminal's report
// printer; without one the operator is told and nothing is printed.
void ImprimirPedido80mm(TDados &dados, int venda, bool entrega);

} // namespace fechamento

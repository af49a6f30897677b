#pragma once
// Printing from the receivables and payables lists: the carnê of the marked receivables
// (templates "Carne.xml" on a 95 x 145 mm page and "CarneBobina.xml" on the 80 mm roll, datasets
// frxDBReceber and frxDBEmpresa), and the list as an HTML report.

#include "finance/Recusa.h"
#include "finance/Titulos.h"
#include "platform/reports/Relatorio.h"

#include <memory>
#include <optional>

class TDados;
class TRelatorioHtml;

namespace financeiro {

// Refused when a marked receivable already has a receipt (every marked row is checked), or
// when nothing is marked.
std::optional<Recusa> RecusaCarne(TDados &dados, const std::vector<int> &marcados);
relatorio::TRelatorio MontarCarne(TDados &dados, const std::vector<int> &marcados, bool bobina, const QString &pastaRelatorios);

// The list report: titled "Contas a Receber" / "Contas a Pagar", with the card's columns, over
// the list statement from its " from " on. Null when the statement has none.
std::unique_ptr<TRelatorioHtml> MontarRelatorioLista(db::Connection &c, Lado lado, const QString &sqlLista, const QVariantHash &params,
                                                     int cartao, const QString &subtitulo);
// "VENCIDAS - Vencimento de 01/01/2027 a 31/01/2027 - Cliente: X"
QString SubtituloDaLista(Lado lado, int cartao, const QDate &inicio, const QDate &fim, const QString &pessoa);

// The sale order of a receivable as the receipt printer's tagged text, `colunas` characters
// wide; the totals and payment lines only on a cash terminal. `agora` stamps the time lines.
QStringList TextoPedidoBobina(TDados &dados, int venda, bool endereco, int colunas, bool terminalCaixa, const QDateTime &agora);

} // namespace financeiro

#pragma once
// The six management reports on service orders without their screen: each one's title,
// subtitle, columns, statement with its positional parameters (company, first and last day of
// the period; the technician report twice) and the warning for an empty result. The screen
// (services/orders/ui/FrmRelOS) builds a TRelatorioHtml from them and opens it.

#include "core/reports/RelatorioHtml.h"

#include <QDate>
#include <QString>
#include <QVariantList>

namespace os {

enum class TRelatorioOS { Periodo, Tecnico, Tipo, Servicos, Aging, Comissao };

// The status choices of the period report, index 0 to 5: "Todas", "Abertas", "Concluídas",
// "Faturadas", "Canceladas", "Orçamentos".
QStringList SituacoesRelatorioOS();

// False when the last day is before the first.
bool PeriodoValido(const QDate &aIni, const QDate &aFim);
inline QString TextoPeriodoInvalido() { return QStringLiteral("Periodo invalido: a data final e menor que a inicial."); }
// "Periodo: dd/mm/yyyy a dd/mm/yyyy  |  Empresa: " + the company's trimmed name.
QString SubtituloPeriodo(const QDate &aIni, const QDate &aFim, const QString &aRazao);

struct TPedidoRelatorioOS {
    TRelatorioOS Relatorio = TRelatorioOS::Periodo;
    int Empresa = 0;
    QString Razao;       // the active company's RAZAO
    QDate Ini, Fim;
    int Situacao = 0;    // the period report's status choice (index of SituacoesRelatorioOS)
};

// Whether the report looks at the period (all but the open-orders one).
bool UsaPeriodo(TRelatorioOS aRel);
QString TituloRelatorioOS(TRelatorioOS aRel);
QString SubtituloRelatorioOS(const TPedidoRelatorioOS &aPedido);
QString MensagemVaziaRelatorioOS(TRelatorioOS aRel);
QString SqlRelatorioOS(const TPedidoRelatorioOS &aPedido);
QVariantList ParametrosRelatorioOS(const TPedidoRelatorioOS &aPedido);
void ColunasRelatorioOS(TRelatorioOS aRel, TRelatorioHtml &aRel2);

// Declares the columns and runs the statement on `aConexao` into `aRel`.
void CarregarRelatorioOS(const TPedidoRelatorioOS &aPedido, db::Connection &aConexao, TRelatorioHtml &aRel);

} // namespace os

#pragma once
// The purchases list: its statement (every typed text and date a bound value), the status
// counters, the footer, and the banner of supplier notes awaiting the recipient manifest.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QVariantHash>

namespace lista_compras {

// Grid columns, in order.
enum Coluna { CNumero = 0, CSituacao, CEmissao, CEntrada, CNota, CFornecedor, CChave, CTotal, NColunas };
QString CampoDaColuna(int coluna);   // ID, STATUS, ...
QString TituloDaColuna(int coluna);  // "Número", "Situação", ...
// The search box is shown for these orderings.
bool ColunaPesquisavel(int coluna);
// "Período (entrada)" or "Período (emissão)"; empty for "Situação" (the label stays as it was).
QString RotuloPeriodo(int coluna);

struct TFiltro {
    int empresa = 0;
    int coluna = CNumero;
    bool decrescente = false;
    QDate inicio, fim;   // invalid: first day of the month / today
    QString busca;
    int situacao = 0;    // 0 all, 1 'A', 2 'F', 3 'C'
};

struct TConsulta {
    QString sql;
    QVariantHash params;
};
// The list's rows: ID, STATUS, DTEMISSAO, DTENTRADA, NR_NOTA, RAZAO, CHAVE, TOTAL.
TConsulta SqlLista(const TFiltro &f, const QDate &hoje = QDate::currentDate());
// Counts by STATUS of the same company, period and search, without the tab.
TConsulta SqlContadores(const TFiltro &f, const QDate &hoje = QDate::currentDate());

struct TContadores {
    int aberta = 0, fechada = 0, cancelada = 0, total = 0;
    // The sums of TOTAL of the same rows: the footer's total of the tab shown.
    db::Decimal valorAberta, valorFechada, valorCancelada, valorTotal;
    db::Decimal ValorDaAba(int situacao) const
    {
        return situacao == 1 ? valorAberta : situacao == 2 ? valorFechada : situacao == 3 ? valorCancelada : valorTotal;
    }
};
TContadores Contar(db::Connection &c, const TFiltro &f, const QDate &hoje = QDate::currentDate());
// "1 compra no período" / "12 compras no período".
QString TextoRodape(int total);

// The state as the list shows it: "FECHADA", "CANCELADA", or "ABERTA" for any other letter.
QString TextoSituacao(const QString &status);
QString CorSituacao(const QString &status);

struct TPendencias {
    int pendentes = 0, vencendo = 0, atrasadas = 0;
};
TPendencias LerPendencias(db::Connection &c, int empresa, const QDate &hoje = QDate::currentDate());
// The banner's text; empty when nothing is pending.
QString TextoFaixa(const TPendencias &p);

// The purchase generates payables and has any amount paid: it cannot be changed.
bool TemParcelaPaga(db::Connection &c, int compra);

} // namespace lista_compras

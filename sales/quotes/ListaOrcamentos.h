#pragma once
// The quotations list: the current company's quotations within a period, narrowed by a state
// card and by a search on the sorted column, every typed value a bound parameter; the count
// and money total per state; and the list's record actions that change the state (cancel,
// reopen), each an update that carries the state the operator saw, so that a row another
// user changed meanwhile is reported instead of overwritten.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QVariantHash>

#include <array>
#include <vector>

namespace db { class Connection; }

namespace orcamento {

// The state cards, also the index of the state table: 0 TODOS, 1 ABERTO, 2 FECHADO,
// 3 CANCELADO, 4 IMPORTADO.
constexpr int kSituacoes = 5;
QString CaptionDaSituacao(int indice);           // "TODOS", "ABERTO", ...
QString CondicaoDaSituacao(int indice);          // "1 = 1", "orc.situacao = 'A'", ...
int IndiceDaSituacao(const QString &letra);      // A 1, F 2, C 3, I 4, else 0
QString CorDaSituacao(int indice);               // "#6C757D", "#0D6EFD", ...

// The grid's columns (also the search and order column `idx`): 0 Número, 1 Situação, 2 Data,
// 3 Cliente, 4 Vendedor, 5 Cidade, 6 UF, 7 Total.
struct TFiltroOrcamentos {
    int Empresa = 0;
    QDate De, Ate;
    int Coluna = 0;            // -1: none
    bool Descendente = false;
    QString Texto;             // the search box as typed
    bool PorParte = false;     // EMPRESA.PESQUISA_POR_PARTE = 'S'
    int Situacao = 0;          // the selected card
};

struct TConsultaOrcamentos {
    QString Sql;
    QVariantHash Params;
};

// The conditions of company, period and search (not the card), with their parameters.
QString CondicoesBase(const TFiltroOrcamentos &f, QVariantHash &params);
// The list's select: the rows of the filter in its order; `linhas` rows from `primeira` (0 = all).
TConsultaOrcamentos ConsultaOrcamentos(const TFiltroOrcamentos &f, int primeira = 0, int linhas = 0);
// One aggregate row: Q0..Q4 counts and T0..T4 totals over the base conditions.
TConsultaOrcamentos ContagemOrcamentos(const TFiltroOrcamentos &f);

struct TContagensOrcamento {
    std::array<qint64, kSituacoes> Quantidade{};
    std::array<db::Decimal, kSituacoes> Total{};
};
TContagensOrcamento LerContagens(db::Connection &c, const TFiltroOrcamentos &f);

// "1 orçamento em aberto", "12 orçamentos em aberto", "1.234 orçamentos em todos".
QString TextoDaContagem(qint64 quantidade, int situacao);

struct TLinhaOrcamento {
    int Codigo = 0;
    QString Situacao;
    QDate Data;
    QString Cliente, Vendedor, Cidade, UF;
    db::Decimal Total;
    int FkCliente = 0;
    QString Celular;
};
std::vector<TLinhaOrcamento> ListarOrcamentos(db::Connection &c, const TFiltroOrcamentos &f, int primeira = 0, int linhas = 0);

// The outcome of a state change from the list.
enum class TMudanca {
    Feita,          // written
    Recusada,       // refused by the rules (Motivo says why)
    Alterada,       // the row is no longer in the state the operator saw: nothing written
};
struct TResultadoMudanca {
    TMudanca Resultado = TMudanca::Feita;
    QString Motivo;
};
extern const QString kAlteradaPorOutro;   // the text of a row changed meanwhile

// Cancelling: refused when already 'C' ("Orçamento já está CANCELADO!"); otherwise 'C' when the
// row still has `situacaoVista`. A finished one needs the supervisor first (the caller asks).
TResultadoMudanca CancelarOrcamento(db::Connection &c, int codigo, const QString &situacaoVista);
// Whether a change needs the supervisor: a finished ('F') quotation.
bool AlterarPedeSupervisor(const QString &situacao);
// Reopening for a change: 'C' refused ("Orçamento Cancelado não pode ser Alterado!"); 'I' refused
// while an open sale carries it ("Orçamento importado em uma venda aberta."); 'F' and 'I'
// become 'A' when the row still has `situacaoVista`; 'A' stays.
TResultadoMudanca ReabrirOrcamento(db::Connection &c, int codigo, const QString &situacaoVista);

} // namespace orcamento

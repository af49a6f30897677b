#pragma once
// The lists of receivables (CRECEBER) and payables (CPAGAR): one statement builder for both
// (status card, person, period, search and order column), the counters of the cards, the
// marks of the batch settlement and the list report's statement. Every typed text is bound
// as a parameter; the marks belong to the user who made them (FLAG = 'S' and FK_USUARIO).

#include "finance/PlanoContas.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <vector>

namespace db { class Connection; class Transaction; }

namespace financeiro {

enum class Lado { Receber, Pagar };

// Cards, left to right: TODAS, A VENCER, VENCE HOJE, VENCIDAS, RECEBIDAS / PAGAS.
constexpr int kCartoes = 5;
QString LegendaDoCartao(Lado lado, int cartao);

// Column indexes of the receivables grid (the payables grid has no "Cobrança" and no
// "Atraso": its indexes are those of ColunaPagar).
enum ColunaReceber {
    rcMarca = 0, rcCodigo, rcSituacao, rcData, rcHistorico, rcDoc, rcTipo, rcRazao, rcVencimento, rcAtraso,
    rcValor, rcDesconto, rcJuros, rcRecebido, rcDataRecebimento, rcRestante, rcQuantidade
};
enum ColunaPagar {
    pcMarca = 0, pcCodigo, pcSituacao, pcData, pcHistorico, pcDoc, pcRazao, pcVencimento, pcValor, pcDesconto,
    pcJuros, pcPago, pcDataPagamento, pcRestante, pcQuantidade
};
QStringList TitulosDasColunas(Lado lado);
// Columns whose title click moves the focus to the period (dates).
bool ColunaDeData(Lado lado, int coluna);
// Columns whose search is a value "at least"; the code column takes digits only.
bool ColunaDeValor(Lado lado, int coluna);

struct FiltroTitulos {
    Lado lado = Lado::Receber;
    int empresa = 0;
    int pessoa = 0;         // customer or supplier; 0: all
    int usuario = 0;        // whose marks the list shows
    int coluna = rcCodigo;  // order and search column (-1: none)
    bool crescente = true;
    QString texto;          // the search box
    bool porParte = false;  // EMPRESA.PESQUISA_POR_PARTE
    QDate inicio, fim;      // the period (on the period column)
    int cartao = 0;
    QDate hoje;
};

// 'T' CARTEIRA, 'C' CHEQUE, 'R' CARTÃO, 'B' BOLETO: the first name that begins with the typed
// text (so "C" is CARTEIRA); empty when none.
QString CodigoDaCobranca(const QString &texto);
QString NomeDaCobranca(const QString &tipo);
// DATA_RECEBIMENTO / DATA_PAGAMENTO on the last card, DTVENCIMENTO on the others.
QString ColunaDoPeriodo(Lado lado, int cartao);

// The list: CODIGO, MARCA ('S' when this user marked it), SITUACAO, DATA, HISTORICO, DOC, TIPO
// (receivables), RAZAO, DTVENCIMENTO, VALOR, DESCONTO, JUROS, VPAGO (VRECEBIDO or VLPAGO),
// DATA_BAIXA, VL_RESTANTE, FK_VENDA / FK_COMPRA, VENDEDOR (receivables).
ConsultaLista ConsultaTitulos(const FiltroTitulos &f);
// One row: Q0..Q4 (counts), S0..S4 (open balance), R0..R4 (paid) of each card, under the
// filter's other conditions (not its card).
ConsultaLista ConsultaContadores(const FiltroTitulos &f);

struct Contadores {
    std::vector<qint64> quantidade = std::vector<qint64>(kCartoes, 0);
    std::vector<db::Decimal> saldo = std::vector<db::Decimal>(kCartoes), pago = std::vector<db::Decimal>(kCartoes);
};
Contadores LerContadores(db::Connection &c, const FiltroTitulos &f);
// "1 título em vencidas", "12 títulos em vencidas".
QString TextoDaContagem(qint64 n, const QString &legenda);

// Days past due: today minus the due date for a title not settled, else 0.
int DiasDeAtraso(const QDate &vencimento, const QString &situacao, const QDate &hoje);
// The "Atraso" colour: amber #B98900 from 1 to 30 days, red #DC3545 above; 0 when none.
unsigned CorDoAtraso(int dias);
// The state badge: "RECEBIDO"/"QUITADO" (T), "VENCIDO", "PARCIAL", "EM ABERTO".
QString TextoDaSituacao(Lado lado, const QString &situacao, const QDate &vencimento, const QDate &hoje);

// The list report's statement: its own columns followed by the list statement from its
// " from " on; empty when the list statement has none.
QString SqlDoRelatorio(Lado lado, const QString &sqlLista);

// --- marks (FLAG) of the user ---
class TMarcas {
public:
    TMarcas(db::Connection &c, Lado lado, int usuario) : c_(c), lado_(lado), usuario_(usuario) {}
    // Toggles the mark of a title with a balance above 0; a title another user marked is left
    // as it is. True when the title changed.
    bool Alternar(int codigo);
    // Marks (or clears) the given titles for this user; another user's marks stay.
    void Definir(const std::vector<int> &codigos, bool marcar);
    // The same for every title the list's filter selects (marking: those with a balance).
    void DefinirPeloFiltro(const FiltroTitulos &f, bool marcar);
    // Clears this user's marks of one person (every person when 0).
    void Limpar(int pessoa);
    // This user's marked titles of one person (every person when 0), in code order; with
    // `soAbertos`, only those still open with a balance (what a slip may be made for).
    std::vector<int> Marcados(int pessoa, bool soAbertos = false);
    // The same on a caller's transaction.
    static void LimparNaTransacao(db::Connection &c, db::Transaction &tx, Lado lado, int usuario, int pessoa);

private:
    db::Connection &c_;
    Lado lado_;
    int usuario_;
};

} // namespace financeiro

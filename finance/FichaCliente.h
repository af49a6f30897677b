#pragma once
// The customer running account ("ficha de clientes", table PESSOA_CONTA): the list statement
// of its screen with the kind cards, the balance before the period and the counters; the
// refusals of change and deletion; the debit and the receipt with their checks, the receipt
// written with its cash-book row in one transaction, and the deletion that takes that row
// along. The screens only call these.

#include "finance/PlanoContas.h"
#include "finance/Recusa.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

class TDados;
namespace db { class Connection; class Transaction; }

namespace financeiro {

using db::Decimal;

constexpr int kCartoesFicha = 3;  // TODOS, ENTRADAS, SAÍDAS
QString LegendaFicha(int cartao);
enum ColunaFicha { cfCodigo = 0, cfEmissao, cfCliente, cfHistorico, cfEntrada, cfSaida, cfQuantidade };
QStringList TitulosFicha();

struct FiltroFicha {
    int empresa = 0;
    int coluna = cfCodigo;
    QString texto;
    bool porParte = false;
    QDate inicio, fim;  // the period: it limits the list only for the column Emissão
    int cartao = 0;
    // The one person a search on the customer's name finds (PessoaDaBuscaFicha), 0 when it
    // finds none or several: the list then reads that person's entries in code order.
    int pessoa = 0;
};
// The code of the only person whose name the search on the customer's name matches, else 0.
int PessoaDaBuscaFicha(db::Connection &c, const FiltroFicha &f);
// Columns: CODIGO, DATA_EMISSAO, RAZAO, HISTORICO, ENTRADA, SAIDA, FKPESSOA, DOCUMENTO, FKVENDA,
// BLOQUEADO. The typed values travel as parameters; a code or amount that is not a number
// raises std::invalid_argument.
ConsultaLista ConsultaFicha(const FiltroFicha &f);
// Whether the list is limited to the period (column Emissão with a first date).
bool FichaPorPeriodo(const FiltroFicha &f);

struct TotaisFicha {
    Decimal anterior;                        // balance before the period (0 unless limited by it)
    std::array<qint64, kCartoesFicha> contagens{};
    std::array<Decimal, kCartoesFicha> entradas, saidas;  // read for the chosen kind only
    int cartao = 0;
    Decimal Entradas() const { return entradas[cartao]; }
    Decimal Saidas() const { return saidas[cartao]; }
    Decimal Saldo() const { return anterior + entradas[cartao] - saidas[cartao]; }
};
// ENTRADA - SAIDA of the company's entries before the first date, under the kind and search
// conditions; 0 when the list is not limited to the period (the listed rows already hold
// those entries).
Decimal LerSaldoAnteriorFicha(db::Connection &c, const FiltroFicha &f);
// Counts of the three kinds under the search condition (the kind not applied), and the sums of
// ENTRADA and SAIDA of the chosen kind (`cartao`); the other kinds' sums stay 0.
TotaisFicha LerContadoresFicha(db::Connection &c, const FiltroFicha &f);
QString TextoContagemFicha(qint64 n, const QString &legenda);

// One entry of the running account.
struct LancamentoFicha {
    int codigo = 0;  // 0: new
    QDate emissao;
    int pessoa = 0;  // 0: no customer chosen
    QString historico, documento, bloqueado;
    std::optional<Decimal> entrada, saida;
    int empresa = 0, plano = 0, conta = 0, forma = 0, venda = 0;
    // ENTRADA and SAIDA as read (LerLancamentoFicha): saving a changed entry re-checks them under
    // the row's lock and refuses an entry another user changed meanwhile.
    bool lido = false;
    std::optional<Decimal> entradaLida, saidaLida;
};
std::optional<LancamentoFicha> LerLancamentoFicha(db::Connection &c, int codigo);
// A new entry: today, no customer, the company and its running-account chart item.
LancamentoFicha NovoLancamentoFicha(TDados &dados);

// Which window an entry opens in: the receipt one unless it is a debit (SAIDA above 0 and
// ENTRADA not).
bool EhRecebimento(const LancamentoFicha &l);
// The checks of the windows, in their order ("Falta preencher"; campo names the field).
std::optional<Recusa> ValidarDebito(const LancamentoFicha &l);
std::optional<Recusa> ValidarRecebimento(const LancamentoFicha &l);
// An automatic entry or one of a sale cannot be changed; one of a sale cannot be deleted.
std::optional<Recusa> RecusaAlterarFicha(const LancamentoFicha &l);
std::optional<Recusa> RecusaExcluirFicha(const LancamentoFicha &l);
// "NOTA Nº" + number + " " + customer, cut at 50 characters.
QString HistoricoCaixaFicha(int codigo, const QString &cliente);

class TFichaCliente {
public:
    explicit TFichaCliente(TDados &dados);
    // Customers (CLI 'S') by name; the receipt's lists as the settlements offer them.
    std::vector<std::pair<int, QString>> Clientes();
    // Stores a debit (checked first; std::runtime_error with the refusal). Returns its code.
    int GravarDebito(const LancamentoFicha &l);
    // Stores a receipt and its cash-book row (changed when it exists, found by FK_FICHA_CLI) in
    // one transaction. Returns its code.
    int GravarRecebimento(const LancamentoFicha &l);
    // Deletes the entry and its cash-book row in one transaction (refused for a sale's entry).
    void Excluir(int codigo);
    // ENTRADA - SAIDA of all the customer's entries.
    Decimal SaldoCliente(int pessoa);

private:
    int gravar(db::Transaction &tx, const LancamentoFicha &l);
    TDados &d_;
};

} // namespace financeiro

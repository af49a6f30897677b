#pragma once
// Money between accounts and around the receivables: the transfer between two accounts, the
// receivables position report, the collection messages of overdue customers, and the rules
// of the cash book screen (its statements, the refusals of change and deletion, the manual
// entry).

#include "finance/PlanoContas.h"
#include "finance/Recusa.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TDados;
class TRelatorioHtml;
namespace db { class Connection; }

namespace financeiro {

using db::Decimal;
using Escolhas = std::vector<std::pair<int, QString>>;

// --- transfer between accounts ---
class TTransferencia {
public:
    explicit TTransferencia(TDados &dados);
    // Accounts with code >= 0 that are not a checkout sub-till, by name; the destinations
    // leave out the origin.
    Escolhas ContasOrigem();
    Escolhas ContasDestino(int origem);
    // ENTRADA - SAIDA of the account's rows up to the date (empty amounts count as 0).
    Decimal Saldo(int conta, const QDate &ate);
    std::optional<Recusa> Validar(int origem, const QString &nomeOrigem, int destino, const QString &nomeDestino,
                                  const std::optional<Decimal> &valor) const;
    // Both rows in one transaction, the origin's balance read under a lock on the account:
    // refused (nothing written) when the value is above it. Returns the outflow row's code.
    int Transferir(int origem, int destino, const Decimal &valor, const QDate &data, std::optional<Recusa> &recusa);

private:
    TDados &d_;
};

// --- receivables position ---
struct PosicaoCliente {
    QString cliente;
    int quantidade = 0;
    Decimal aVencer, f1, f2, f3, f4, total;
};
std::vector<PosicaoCliente> LerPosicaoReceber(db::Connection &c, int empresa, const QDate &hoje);
class TPosicaoReceber {
public:
    TPosicaoReceber() = delete;
    // Builds and opens the report; warns when there is nothing open.
    static void Emitir(int aFkEmpresa);
    // The report (tests read it); null when there is no open title.
    static std::unique_ptr<TRelatorioHtml> Montar(db::Connection &c, int empresa, const QDate &hoje);
};

// --- collection messages ---
// The text of one customer's overdue marked titles: "DD/MM/YYYY  R$ 1.234,56" lines joined
// by the two characters "\n".
QString TextoCobranca(const std::vector<std::pair<QDate, Decimal>> &parcelas);
struct ResultadoCobranca {
    int enfileirados = 0;
    QStringList semCelular;  // customers skipped (no WhatsApp number of 11 digits)
};
// Queues the messages of the overdue titles this user marked (of one customer, or of every
// customer when 0). Throws when there is no such title ("Selecione as parcelas!").
ResultadoCobranca EnviarCobranca(TDados &dados, int cliente, const QDate &hoje);
QString MensagemDaCobranca(const ResultadoCobranca &r);

// --- cash book ---
constexpr int kCartoesCaixa = 3;  // TODOS, ENTRADAS, SAÍDAS
QString LegendaCaixa(int cartao);
enum ColunaCaixa { ccCodigo = 0, ccEmissao, ccDoc, ccHistorico, ccPlano, ccConta, ccEntrada, ccSaida, ccQuantidade };
QStringList TitulosCaixa();

struct FiltroCaixa {
    int empresa = 0;
    int conta = 0;
    int coluna = ccCodigo;
    bool crescente = true;
    QString texto;
    bool porParte = false;
    QDate inicio, fim;
    int cartao = 0;
};
ConsultaLista ConsultaCaixa(const FiltroCaixa &f);
struct TotaisCaixa {
    Decimal anterior, entradas, saidas;
    Decimal Saldo() const { return anterior + entradas - saidas; }
};
TotaisCaixa LerTotaisCaixa(db::Connection &c, const FiltroCaixa &f);
std::vector<qint64> LerContadoresCaixa(db::Connection &c, const FiltroCaixa &f);
QString TextoContagemCaixa(qint64 n, const QString &legenda);
// Accounts of the cash book field: "<todas as contas>" (0), then the accounts not 'S'.
Escolhas ContasDoCaixa(db::Connection &c);

struct LinhaCaixa {
    int codigo = 0;
    QString bloqueado, resumo;
    int transferencia = 0, compra = 0, venda = 0, receber = 0, pagar = 0, conta = 0;
    int devolucao = 0, os = 0, nfe = 0, ficha = 0;
};
std::optional<LinhaCaixa> LerLinhaCaixa(db::Connection &c, int codigo);
// The refusals of "Alterar" and "Excluir" (the same texts; deleting allows a transfer).
std::optional<Recusa> RecusaAlterarCaixa(db::Connection &c, const LinhaCaixa &l);
std::optional<Recusa> RecusaExcluirCaixa(db::Connection &c, const LinhaCaixa &l);
// Deletes the row, or both rows of a transfer, in one transaction.
void ExcluirLancamentoCaixa(TDados &dados, int codigo);

// --- manual cash entry ---
struct LancamentoCaixa {
    int codigo = 0;  // 0: new
    QDate emissao;
    QString doc, historico;
    int empresa = 0, fkPlano = 0, fkConta = 0, fpg = 0;
    std::optional<Decimal> entrada, saida;
};
// Which amount boxes a plan's DC letter enables: {entrada, saída}.
std::pair<bool, bool> LadosDoPlano(const QString &dc);
std::optional<Recusa> ValidarLancamento(const LancamentoCaixa &l);
// "RD" when ENTRADA is above 0, else "DD".
QString TipoMovimentoManual(const LancamentoCaixa &l);
class TCadCaixa {
public:
    explicit TCadCaixa(TDados &dados);
    std::optional<LancamentoCaixa> Ler(int codigo);
    // Plans (code, name, DC), accounts (not 'S'), methods (not F/N, active, USACR not 'N').
    std::vector<std::tuple<int, QString, QString>> Planos();
    Escolhas Contas();
    Escolhas Formas();
    // Stores the row (a new one with its code, time and user); returns its code.
    int Gravar(const LancamentoCaixa &l);

private:
    TDados &d_;
};

} // namespace financeiro

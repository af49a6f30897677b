#pragma once
// The customer credit statement: balance, movements, voucher rows and the manual reversal of a
// generated credit ('G'), written as an 'E' row linked to it. The balance read and the insert
// run in one transaction with the customer's row locked, as a sale spending the credit does.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <vector>

class TDados;
namespace db {
class Connection;
class Transaction;
}

namespace credito {

struct Movimento {
    int codigo = 0;
    QDate data;
    QTime hora;
    QString tipo;       // "G", "U", "E"
    db::Decimal valor;
    int devolucao = 0, venda = 0;
    QString historico;
};

// The customer's credit balance: the sum of 'G' rows less every other row (0 without rows);
// read in tx when given.
db::Decimal SaldoCreditoCliente(db::Connection &c, int aCliente, db::Transaction *tx = nullptr);
db::Decimal SaldoCreditoCliente(TDados &dados, int aCliente);
// Spends credit on a sale inside the caller's transaction: the customer's row is locked
// first, so two tills spending the same balance take turns and the second sees the first's
// use. Refuses 0 or less ("Valor de credito invalido.") and more than the balance + 0.005
// ("Saldo de credito do cliente insuficiente."). The value is taken to 2 decimals. Returns
// the new row's code; the caller's commit or rollback decides.
int UtilizarCreditoCliente(TDados &dados, db::Transaction &tx, int aCliente, int aVenda, const db::Decimal &aValor,
                           int aEmpresa);
// The same in a transaction of its own, committed.
int UtilizarCreditoCliente(TDados &dados, int aCliente, int aVenda, const db::Decimal &aValor, int aEmpresa);

// "GERADO", "UTILIZADO", "ESTORNADO", any other letter unchanged.
QString TextoTipo(const QString &tipo);
// ",0.00" with the Brazilian marks ("1.234,56").
QString FormatarValor(const db::Decimal &v);

struct Resumo {
    bool existe = false;
    QString razao;
    int quantidade = 0;
    db::Decimal saldo;
};

class TCreditoCliente {
public:
    TCreditoCliente(TDados &d, int cliente);
    int Cliente() const { return cliente_; }
    Resumo Carregar() const;
    // Newest first.
    std::vector<Movimento> Extrato() const;
    db::Decimal Saldo() const;

    // F8 on the selected movement: the checks, the question, the supervisor and the reversal.
    // True when the 'E' row was written.
    bool Estornar(const Movimento &m);

    // The reversal's unit of work alone (no dialog): the customer's row locked, the earlier
    // reversals and the balance read again, then the 'E' row, committed. `saldo` gets the
    // balance read there.
    enum class Estorno { Feito, JaEstornado, SaldoInsuficiente };
    Estorno GravarEstorno(const Movimento &m, db::Decimal *saldo = nullptr);

    // Text of a refusal for lack of balance.
    static QString TextoSaldoInsuficiente(const db::Decimal &saldo, const db::Decimal &valor);

private:
    bool JaEstornado(int credito, db::Transaction *tx) const;
    Estorno gravarEstorno(const Movimento &m, db::Decimal *saldo);
    TDados &d_;
    int cliente_;
};

} // namespace credito

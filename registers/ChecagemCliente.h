#pragma once
// Checks on a customer: the check digits of a CPF/CNPJ, overdue instalments, old debt on the
// running account, the credit limit and the credit balance, and what an NF-e needs of the
// register. Pure: the callers read the figures and ask here; dialogs and the supervisor override
// stay with the screens. The receipt's CPF/CNPJ check of a sale is payment/ChecagemNota.h.

#include "platform/db/Decimal.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace checagem {

using db::Decimal;

// Digits only (punctuation and spaces removed).
QString SomenteDigitos(const QString &doc);
// Check digits of a CPF (11 digits) or CNPJ (14 characters: 12 digits or letters A-Z, then
// two digits); repeated-character documents are invalid.
bool CPFValido(const QString &digitos);
bool CNPJValido(const QString &digitos);

// Running-account debt rule. saldo = sum(entrada - saida); pagamentosNoPeriodo = sum of the
// payments after today - prazo. Returns the debt to warn about, or nullopt when it passes.
std::optional<Decimal> DebitoEmAtraso(int prazoMaximo, const Decimal &saldo, const Decimal &pagamentosNoPeriodo);
QString TextoDebitoEmAtraso(int prazoMaximo, const Decimal &debito);

// Credit limit rule: true when parteCredito + debito (negative debt counts as 0) passes the limit.
bool AcimaDoLimite(const Decimal &limite, const Decimal &debito, const Decimal &parteCredito);
QString TextoLimite(const Decimal &limite, const Decimal &debito, const Decimal &parteCredito);

// Credit spent against the balance, with the tolerance of half a cent.
bool CreditoSuficiente(const Decimal &usado, const Decimal &saldo);

struct CadastroPessoa {
    QString ie, isento, endereco, numero, bairro, cep, municipio, uf;
    int codmun = 0;
};
// "• ..." lines of what an NF-e needs and the register lacks, in the register's order.
QStringList FaltasDoCadastro(const CadastroPessoa &c);

extern const char *const kParcelasEmAtraso;
extern const char *const kPrazoMaximoFalta;
extern const char *const kSelecioneCliente;
extern const char *const kTamanhoInvalido;

} // namespace checagem

#pragma once
// Checks on the sale's customer before the money records of a conclusion: the CPF/CNPJ typed
// for the receipt, overdue instalments, old debt on the running account and the credit limit.
// Pure: the conclusion reads the figures and asks here; dialogs and the supervisor override
// stay with the closing form.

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

// Outcome of the receipt document check: empty erro passes.
struct ResultadoDocumento {
    QString erro;
    bool focarCpf = false;  // the form moves the focus to its CPF edit
    bool identificado = false;
};
// The document is validated by its own length (11 CPF, 14 CNPJ), whatever the company's type.
ResultadoDocumento ConferirCpfCnpjNota(const QString &cpfNota, const QString &ufEmpresa, const Decimal &totalVenda);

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

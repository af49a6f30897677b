/*
 * Decides whether a customer's document, debt, credit limit, credit balance and registration data
 * pass, and builds some of the warning texts. The functions keep no state and open no dialogs:
 * callers pass in figures already read and act on the result. Both document checks share one
 * modulo-11 routine, run a second time with the first check digit included. The debt and limit
 * rules each have a text builder that takes the same figures.
 */
#include "registers/ChecagemCliente.h"

#include <QList>

namespace checagem {

const char *const kParcelasEmAtraso = "ATENÇÃO! Existem parcelas em atraso!";
const char *const kPrazoMaximoFalta =
    "Atenção! Vá em cadastro de empresa, configurações e informe o Prazo Máximo da Nota!";
const char *const kSelecioneCliente = "Selecione o CLIENTE!";
const char *const kTamanhoInvalido = "Tamanho do CPF/CNPJ Inválido!";

namespace {
// Documents of one repeated character need this test because the arithmetic can accept them:
// eleven 1s give sums of 54 and 65, both with remainder 10, so both check digits come out as 1.
bool todosIguais(const QString &d)
{
    for (QChar c : d)
        if (c != d.front())
            return false;
    return true;
}

// Weighted sum of the first n characters, modulo 11. A sum of 295 leaves 9 and gives digit 2;
// remainders 0 and 1 give 0. A letter weighs its code minus 48, so 'A' counts as 17. `pesos` must
// hold at least n weights.
int digitoVerificador(const QString &d, int n, const QList<int> &pesos)
{
    int soma = 0;
    for (int i = 0; i < n; ++i)
        soma += (d.at(i).unicode() - 48) * pesos.at(i);
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

bool soDigitos(const QString &d)
{
    for (QChar c : d)
        if (!c.isDigit())
            return false;
    return true;
}
} // namespace

// Letters are dropped too, so a CNPJ containing letters comes out shorter than 14 characters.
QString SomenteDigitos(const QString &doc)
{
    QString r;
    for (QChar c : doc)
        if (c.isDigit())
            r += c;
    return r;
}

bool CPFValido(const QString &d)
{
    // The size is tested first, so the fixed positions read below exist. Punctuation must already
    // be removed.
    if (d.size() != 11 || !soDigitos(d) || todosIguais(d))
        return false;
    const int d1 = digitoVerificador(d, 9, {10, 9, 8, 7, 6, 5, 4, 3, 2});
    const int d2 = digitoVerificador(d, 10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
    return d.at(9).digitValue() == d1 && d.at(10).digitValue() == d2;
}

bool CNPJValido(const QString &d)
{
    // The root and the branch may also be letters (A-Z, upper case): each counts as its
    // character code minus 48; the two check digits stay numeric.
    if (d.size() != 14 || !soDigitos(d.right(2)) || todosIguais(d))
        return false;
    for (int i = 0; i < 12; ++i) {
        const QChar c = d.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    const int d1 = digitoVerificador(d, 12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    const int d2 = digitoVerificador(d, 13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    return d.at(12).digitValue() == d1 && d.at(13).digitValue() == d2;
}

std::optional<Decimal> DebitoEmAtraso(int prazoMaximo, const Decimal &saldo, const Decimal &pagamentosNoPeriodo)
{
    // A negative balance is money owed, and a term of zero or less turns the rule off. With term
    // 30, balance -150.00 and no payments the result is 150.00; a non-zero payment total in the
    // period gives nullopt.
    const Decimal debito = (prazoMaximo > 0 && saldo < Decimal()) ? -saldo : Decimal();
    if (debito.isZero() || !pagamentosNoPeriodo.isZero())
        return std::nullopt;
    return debito;
}

QString TextoDebitoEmAtraso(int prazoMaximo, const Decimal &debito)
{
    return QStringLiteral("ATENÇÃO! EXISTEM DÉBITOS A MAIS DE ") + QString::number(prazoMaximo)
           + QStringLiteral(" DIAS\rEM NOME DESTE CLIENTE.\rTOTAL DO DÉBITO ....:") + debito.toBrazilian(2);
}

bool AcimaDoLimite(const Decimal &limite, const Decimal &debito, const Decimal &parteCredito)
{
    // A sale with nothing on credit passes, even when the existing debt is already over the limit.
    if (parteCredito <= Decimal())
        return false;
    const Decimal d = debito < Decimal() ? Decimal() : debito;
    // Reaching the limit exactly is allowed: limit 1000.00 with debt 400.00 accepts 600.00 and
    // refuses 600.01.
    return parteCredito + d > limite;
}

QString TextoLimite(const Decimal &limite, const Decimal &debito, const Decimal &parteCredito)
{
    // Same floor at zero as in AcimaDoLimite, so the total shown is the one that was compared.
    const Decimal d = debito < Decimal() ? Decimal() : debito;
    return QStringLiteral("ATENÇÃO! VENDA A PRAZO ACIMA DO LIMITE PERMITIDO P/ O CLIENTE\rLIMITE DO CLIENTE....:")
           + limite.toBrazilian(2) + QStringLiteral("\rTOTAL DE DÉBITOS ....:") + d.toBrazilian(2)
           + QStringLiteral("\rTOTAL DA VENDA ......:") + parteCredito.toBrazilian(2)
           + QStringLiteral("\rTOTAL................:") + (parteCredito + d).toBrazilian(2);
}

bool CreditoSuficiente(const Decimal &usado, const Decimal &saldo)
{
    return usado <= saldo + Decimal(5, 3);
}

QStringList FaltasDoCadastro(const CadastroPessoa &c)
{
    QStringList l;
    // Only an exemption flag of exactly "0" makes the registration mandatory; a blank flag adds no
    // line.
    if (c.ie.trimmed().isEmpty() && c.isento.trimmed() == QLatin1String("0"))
        l << QStringLiteral("• Inscrição Estadual obrigatória ou marcar cliente como ISENTO");
    if (c.endereco.trimmed().isEmpty())
        l << QStringLiteral("• Endereço obrigatório");
    if (c.numero.trimmed().isEmpty())
        l << QStringLiteral("• Número do endereço obrigatório");
    if (c.bairro.trimmed().isEmpty())
        l << QStringLiteral("• Bairro obrigatório");
    if (SomenteDigitos(c.cep).size() != 8)
        l << QStringLiteral("• CEP inválido (deve ter 8 dígitos)");
    if (c.municipio.trimmed().isEmpty())
        l << QStringLiteral("• Município obrigatório");
    if (c.uf.trimmed().size() != 2)
        l << QStringLiteral("• UF obrigatória");
    if (c.codmun == 0)
        l << QStringLiteral("• Código IBGE do município obrigatório");
    return l;
}

} // namespace checagem

/*
 * Keeps the instalment plan of a sale's payment in memory and guards the steps that use it. Gerar
 * fills FConjunto.parcelas, AlterarParcela and Excluir change it, and Boletos and Carne set a
 * request flag on FConjunto once the total matches FValor. Nothing is stored or printed here.
 */
#include "payment/PlanoParcelasVenda.h"

#include "payment/RateioVenda.h"
#include "base/dialogo/Dialogo.h"

namespace fechamento {

using db::Decimal;

std::function<bool(TDados &, int, const std::vector<financeiro::ParcelaGravada> &, QString &)> TPlanoParcelasVenda::OnGerarBoletos;

TPlanoParcelasVenda::TPlanoParcelasVenda(int venda, int idForma, QChar opcao, int idCliente, int idVendedor, const Decimal &valor)
    : FVenda(venda), FValor(valor)
{
    FConjunto.idForma = idForma;
    FConjunto.opcao = opcao;
    FConjunto.idCliente = idCliente;
    FConjunto.idVendedor = idVendedor;
}

// Asks for confirmation first, then checks count, interval and minimum instalment. Each refusal
// returns false before FConjunto is touched, so an earlier plan survives; success replaces it
// whole.
bool TPlanoParcelasVenda::Gerar(const QString &parcelas, const QString &intervalo, const QDate &hoje)
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Gerar Parcelas?")))
        return false;
    const int n = lancamentos::LerInteiro(parcelas);
    if (n <= 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o numero de parcelas "));
        return false;
    }
    const int dias = lancamentos::LerInteiro(intervalo);
    if (dias <= 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o Intervalo entre parcelas "));
        return false;
    }
    if (lancamentos::ParcelaAbaixoDoMinimo(FValor, n)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), lancamentos::MensagemParcelaMinima({}, FValor, n));
        return false;
    }
    FConjunto.parcelas = lancamentos::PlanoParcelas(FValor, n, dias, hoje);
    return true;
}

bool TPlanoParcelasVenda::Excluir()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja excluir parcelas?")))
        return false;
    FConjunto.parcelas.clear();
    return true;
}

void TPlanoParcelasVenda::AlterarParcela(int indice, const QDate &vencimento, const Decimal &valor)
{
    // An index outside the list is ignored without a message.
    if (indice < 0 || indice >= int(FConjunto.parcelas.size()))
        return;
    FConjunto.parcelas[indice].vencimento = vencimento;
    FConjunto.parcelas[indice].valor = rateio::round2(valor);
}

Decimal TPlanoParcelasVenda::TotalParcelas() const
{
    Decimal s;
    for (const auto &p : FConjunto.parcelas)
        s += p.valor;
    return s;
}

// An empty plan counts as not divergent, so callers test for it themselves. Both sides are rounded
// to cents: 33.33 + 33.33 + 33.34 passes for 100.00, while three times 33.33 gives 99.99, shows
// the warning and returns true.
bool TPlanoParcelasVenda::TotalDivergente() const
{
    if (FConjunto.parcelas.empty())
        return false;
    if (rateio::round2(TotalParcelas()) == rateio::round2(FValor))
        return false;
    TDialogo::Avisar(QStringLiteral("Atenção"),
                     QStringLiteral("Atenção!Não é possivel avançar. Total das parcelas difere do Valor total da venda!"));
    return true;
}

bool TPlanoParcelasVenda::Boletos()
{
    if (TotalDivergente())
        return false;
    if (!OnGerarBoletos) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O módulo de boletos não está instalado."));
        return false;
    }
    if (FConjunto.parcelas.empty())
        return false;
    // Only a request: OnGerarBoletos is checked above but not called here.
    FConjunto.gerarBoletos = true;
    return true;
}

bool TPlanoParcelasVenda::Carne()
{
    // The empty test comes first, so no plan means false with no warning.
    if (FConjunto.parcelas.empty() || TotalDivergente())
        return false;
    FConjunto.imprimirCarne = true;
    return true;
}

} // namespace fechamento

/*
 * Turns a payment row of a sale into its financial plan, using exact decimal arithmetic and no
 * database access. AcaoDoPagamento picks the kind of record, and the plan functions then give the
 * dated amounts for it. The plans share one method: each row gets the same rounded share, and
 * distribuirResto spreads the leftover cents without taking a row below its floor, so the rows
 * still add up to the amount. Card plans settle the leftover from the last row backwards,
 * receivables from the first row forwards.
 */
#include "payment/LancamentosVenda.h"

#include "payment/RateioVenda.h"

namespace lancamentos {

namespace {
using R = Decimal::Rounding;
const Decimal kParcelaMinima(1, 2);

// The rounding rest over rows that carry a `valor`, in the order given, none below `piso`.
template <typename Linha>
void distribuirResto(std::vector<Linha> &linhas, const Decimal &resto, const std::vector<std::size_t> &ordem, const Decimal &piso)
{
    if (resto.isZero())
        return;
    // The amounts are copied out by position, adjusted and copied back by the same position, so
    // the indexes in ordem must refer to linhas as it stands.
    std::vector<Decimal> valores;
    for (const auto &l : linhas)
        valores.push_back(l.valor);
    rateio::DistribuirResto(valores, resto, ordem, piso);
    for (std::size_t i = 0; i < linhas.size(); ++i)
        linhas[i].valor = valores[i];
}

// Shared by credit and debit; only the dates differ. For 100.00 at a 2.5 fee over three dates,
// each amount is 33.33 and the rest of 0.01 makes the last one 33.34. The fee is 2.50, split as
// 0.83, 0.83 and 0.84.
PlanoCartao plano(const Decimal &valor, const Decimal &taxa, int parcelas, const std::vector<QDate> &datas)
{
    // The count comes from the dates and is used as a divisor, so datas must hold at least one
    // date; both callers turn a count of 0 or less into 1.
    const int n = static_cast<int>(datas.size());
    PlanoCartao p;
    // The fee as one amount, rounded once: its rows add up to it exactly.
    const Decimal taxaTotal = rateio::round2((taxa * valor).divided(Decimal::fromInt(100), 12, R::HalfAwayFromZero));
    const Decimal a = rateio::round2(valor.divided(Decimal::fromInt(n), 12, R::HalfAwayFromZero));
    const Decimal f = rateio::round2(taxaTotal.divided(Decimal::fromInt(n), 12, R::HalfAwayFromZero));
    std::vector<LinhaCaixa> taxas;
    Decimal somaA, somaF;
    for (int i = 0; i < n; ++i) {
        p.valores.push_back({datas[i], a, i});
        somaA += a;
        taxas.push_back({datas[i], f, i});
        somaF += f;
    }
    // The rounding rest lands on the last row; what it cannot carry (an amount under 0.01, a fee
    // under 0) goes to the rows before it.
    std::vector<std::size_t> doFim(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < doFim.size(); ++i)
        doFim[i] = doFim.size() - 1 - i;
    distribuirResto(p.valores, rateio::round2(valor - somaA), doFim, kParcelaMinima);
    if (taxaTotal > Decimal()) {
        // Fee rows may go down to 0.00 but not below. A fee of 0.02 over three rows starts as 0.01
        // each, so the rest is -0.01 and the last row ends at 0.00; the loop below then keeps only
        // two rows.
        distribuirResto(taxas, taxaTotal - somaF, doFim, Decimal(0, 2));
        for (const LinhaCaixa &t : taxas)
            if (t.valor > Decimal())
                p.taxas.push_back(t);
    }
    (void)parcelas;
    return p;
}
} // namespace

// GERACR decides first, and TIPO matters only when it is R. With R and TIPO C, the company setting
// S gives cash-book rows and any other value gives receivables of kind C. Combinations not listed
// give the empty action, Nenhuma.
AcaoLancamento AcaoDoPagamento(const QString &geracr, const QString &tipo, const QString &lancarCartaoCr)
{
    const QString g = geracr.trimmed().toUpper();
    const QString t = tipo.trimmed().toUpper();
    const bool cartaoNoCaixa = lancarCartaoCr.trimmed().toUpper() == QLatin1String("S");
    if (g == QLatin1String("T"))
        return {Acao::TrocaVale, {}};
    if (g == QLatin1String("D"))
        return {Acao::ContaDeposito, {}};
    if (g == QLatin1String("C"))
        return {Acao::ContaCliente, {}};
    if (g != QLatin1String("R"))
        return {};
    if (t == QLatin1String("Q"))
        return {Acao::Cheque, QLatin1Char('Q')};
    if (t == QLatin1String("F") || t == QLatin1String("B") || t == QLatin1String("T"))
        return {Acao::Parcelas, QLatin1Char('F')};
    if (t == QLatin1String("C"))
        return cartaoNoCaixa ? AcaoLancamento{Acao::CartaoCreditoCaixa, {}} : AcaoLancamento{Acao::Parcelas, QLatin1Char('C')};
    if (t == QLatin1String("E"))
        return cartaoNoCaixa ? AcaoLancamento{Acao::CartaoDebitoCaixa, {}} : AcaoLancamento{Acao::Parcelas, QLatin1Char('E')};
    return {};
}

// A count of 0 or less becomes one instalment, and a negative interval counts as 0, which dates
// every row today. Three instalments at 30 days fall on hoje + 30, + 60 and + 90.
PlanoCartao PlanoCartaoCredito(const Decimal &valor, const Decimal &taxa, int parcelas, int intervalo,
                               const QDate &hoje)
{
    const int n = parcelas > 0 ? parcelas : 1;
    std::vector<QDate> datas;
    for (int k = 1; k <= n; ++k)
        datas.push_back(hoje.addDays(qint64(intervalo > 0 ? intervalo : 0) * k));
    return plano(valor, taxa, n, datas);
}

PlanoCartao PlanoCartaoDebito(const Decimal &valor, const Decimal &taxa, int parcelas, int dias, const QDate &hoje)
{
    const int n = parcelas > 0 ? parcelas : 1;
    return plano(valor, taxa, n, std::vector<QDate>(n, hoje.addDays(dias)));
}

qint64 ContaDoCartao(qint64 fkContaDestino, qint64 idCaixaGeral)
{
    return fkContaDestino >= 1 ? fkContaDestino : idCaixaGeral;
}

// Splitting 100.00 in three gives 33.34, 33.33 and 33.33. The rest can also be negative: 0.05 in
// three rounds each share up to 0.02, so the first drops to 0.01. A count of 0 or less also gives
// an empty plan.
std::vector<Parcela> PlanoParcelas(const Decimal &valor, int parcelas, int intervalo, const QDate &hoje)
{
    std::vector<Parcela> plano;
    if (parcelas <= 0 || ParcelaAbaixoDoMinimo(valor, parcelas))
        return plano;
    const Decimal v = rateio::round2(valor.divided(Decimal::fromInt(parcelas), 12, R::HalfAwayFromZero));
    Decimal soma;
    for (int k = 1; k <= parcelas; ++k) {
        plano.push_back({k, hoje.addDays(qint64(k) * intervalo), v});
        soma += v;
    }
    // The rounding rest lands on the first instalment; what it cannot carry (an instalment under
    // 0.01) goes to the next ones.
    std::vector<std::size_t> doInicio(plano.size());
    for (std::size_t i = 0; i < doInicio.size(); ++i)
        doInicio[i] = i;
    distribuirResto(plano, rateio::round2(valor - soma), doInicio, kParcelaMinima);
    return plano;
}

bool ParcelaAbaixoDoMinimo(const Decimal &valor, int parcelas)
{
    // 0.05 in five instalments passes, in six it does not (0.05 < 0.06). A zero or negative amount
    // returns false here, so it is not what this test refuses.
    return parcelas > 0 && valor > Decimal() && valor < kParcelaMinima * Decimal::fromInt(parcelas);
}

QString MensagemParcelaMinima(const QString &descricaoForma, const Decimal &valor, int parcelas)
{
    // The largest count is the amount in whole cents, since each instalment needs at least one:
    // 0.05 gives 5. Fractions of a cent are cut, not rounded, so the count offered always fits the
    // amount.
    const qint64 maximo = (valor.rescaled(2, R::TowardZero) * Decimal::fromInt(100)).rescaled(0).mantissa();
    return QStringLiteral("%1: R$ %2 em %3 parcelas daria parcelas abaixo de R$ 0,01. Com esse valor, use no máximo %4 %5.")
        .arg(descricaoForma.trimmed().isEmpty() ? QStringLiteral("Parcelas") : descricaoForma.trimmed(), valor.toBrazilian(2))
        .arg(parcelas)
        .arg(maximo)
        .arg(maximo == 1 ? QStringLiteral("parcela") : QStringLiteral("parcelas"));
}

QString DocParcela(qint64 venda, int numero) { return QStringLiteral("%1/%2").arg(venda).arg(numero); }
QString HistoricoParcela(qint64 venda) { return QStringLiteral("REF.VENDA Nº%1").arg(venda); }
QString HistoricoContaCliente(qint64 venda) { return QStringLiteral("REF.A VENDA Nº%1").arg(venda); }

QString HistoricoCartao(qint64 venda, bool credito, const QString &descricaoForma)
{
    return QStringLiteral("VENDA Nº%1 - %2").arg(venda).arg(credito ? descricaoForma : QStringLiteral("CARTÃO DE DÉBITO"));
}

QString HistoricoTaxaCartao(qint64 venda) { return QStringLiteral("VENDA Nº%1 - TAXA CARTÃO").arg(venda); }

QString FaltaContasReceber(const QString &d) { return QStringLiteral("Não foi gerado ") + d + QStringLiteral(" [CONTAS RECEBER]"); }
QString FaltaFichaCliente(const QString &d) { return QStringLiteral("Não foi gerado ") + d + QStringLiteral(" [FICHA CLIENTE]"); }

// Spaces around the number are accepted and 0 is a valid answer. An empty text, a negative number,
// a fraction such as 3,5 or a value too large for an int gives -1.
int LerInteiro(const QString &texto)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok && v >= 0 ? v : -1;
}

} // namespace lancamentos

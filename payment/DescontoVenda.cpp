/*
 * Keeps a sale's discount and surcharge in step between its header and its items. Each change asks
 * TFechamento whether the total may still move, reads the header, works out the amount or
 * percentage, saves it with gravar and then shares it among the items. The sharing reads the
 * header back from the database, so it has to follow the save. RefazerPagamentos then fits the
 * payment rows to a new total, and RatearNaConclusao fills in shares that are still missing.
 */
#include "payment/DescontoVenda.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "payment/Fechamento.h"
#include "payment/RateioVenda.h"
#include "base/dialogo/Dialogo.h"

namespace fechamento {

using db::Decimal;

namespace {
QVariant dec(const Decimal &v) { return QVariant::fromValue(v); }
} // namespace

TDescontoVenda::TDescontoVenda(TDados &dados, int venda) : FDados(dados), FVenda(venda) {}

TDescontoVenda::Cabecalho TDescontoVenda::Ler()
{
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT COALESCE(SUBTOTAL, 0), COALESCE(DESCONTO, 0), COALESCE(PERCENTUAL, 0), COALESCE(ACRESCIMO, 0), "
                          "COALESCE(PERCENTUAL_ACRESCIMO, 0), COALESCE(TOTAL, 0), COALESCE(FK_OS, 0), COALESCE(FKORCAMENTO, 0) "
                          "FROM VENDAS_MASTER WHERE CODIGO = :V"),
           {{QStringLiteral("V"), FVenda}});
    Cabecalho c;
    if (q.next()) {
        c.subtotal = q.field(0).asDecimal();
        c.desconto = q.field(1).asDecimal();
        c.percentual = q.field(2).asDecimal();
        c.acrescimo = q.field(3).asDecimal();
        c.percentualAcrescimo = q.field(4).asDecimal();
        c.total = q.field(5).asDecimal();
        // A sale that came from a service order or a quotation keeps its agreed discount in some
        // of the changes below.
        c.importada = q.field(6).asInt() > 0 || q.field(7).asInt() > 0;
    }
    return c;
}

// The total is worked out by the database from the stored subtotal, so the subtotal and total held
// in c are ignored. A subtotal of 200 with a discount of 20 and no surcharge gives 180.
void TDescontoVenda::gravar(const Cabecalho &c)
{
    FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DESCONTO = :D, PERCENTUAL = :P, ACRESCIMO = :A, "
                                          "PERCENTUAL_ACRESCIMO = :PA, TOTAL = COALESCE(SUBTOTAL, 0) - :D + :A WHERE CODIGO = :V"),
                           {{QStringLiteral("D"), dec(c.desconto)},
                            {QStringLiteral("P"), dec(c.percentual)},
                            {QStringLiteral("A"), dec(c.acrescimo)},
                            {QStringLiteral("PA"), dec(c.percentualAcrescimo)},
                            {QStringLiteral("V"), FVenda}});
    FDados.Conexao.commit();
}

bool TDescontoVenda::AlterarPercentualDesconto(const Decimal &percentual)
{
    if (!TFechamento(FDados, FVenda).PodeMudarTotal())
        return false;
    Cabecalho c = Ler();
    c.percentual = percentual;
    // On an imported sale just the percentage is stored and the discount amount stays. Otherwise
    // 10% of a subtotal of 200 becomes a discount of 20, and a surcharge on the sale gives way to
    // it, in the header and in the items. A percentage of zero removes the discount and leaves the
    // surcharge alone.
    if (!c.importada) {
        c.desconto = rateio::ValorDoPercentual(percentual, c.subtotal);
        if (percentual > Decimal()) {
            c.acrescimo = c.percentualAcrescimo = Decimal();
            ZerarRateioAntigo(QStringLiteral("ACRESCIMO"));
        }
    }
    gravar(c);
    RatearDesconto();
    return true;
}

bool TDescontoVenda::AlterarDesconto(const Decimal &valor)
{
    if (!TFechamento(FDados, FVenda).PodeMudarTotal())
        return false;
    Cabecalho c = Ler();
    c.desconto = valor;
    // No percentage may come back, and then the former one stays.
    if (const auto p = rateio::PercentualDoValor(valor, c.subtotal))
        c.percentual = *p;
    if (valor > Decimal()) {
        c.acrescimo = c.percentualAcrescimo = Decimal();
        ZerarRateioAntigo(QStringLiteral("ACRESCIMO"));
    }
    gravar(c);
    RatearDesconto();
    return true;
}

bool TDescontoVenda::AlterarPercentualAcrescimo(const Decimal &percentual)
{
    if (!TFechamento(FDados, FVenda).PodeMudarTotal())
        return false;
    Cabecalho c = Ler();
    c.percentualAcrescimo = percentual;
    c.acrescimo = rateio::ValorDoPercentual(percentual, c.subtotal);
    // The mirror of the discount: a new surcharge clears the discount, except on an imported sale,
    // which can carry both.
    if (percentual > Decimal() && !c.importada) {
        c.desconto = c.percentual = Decimal();
        ZerarRateioAntigo(QStringLiteral("VDESCONTO"));
    }
    gravar(c);
    RatearAcrescimo();
    return true;
}

bool TDescontoVenda::AlterarAcrescimo(const Decimal &valor)
{
    if (!TFechamento(FDados, FVenda).PodeMudarTotal())
        return false;
    Cabecalho c = Ler();
    c.acrescimo = valor;
    if (const auto p = rateio::PercentualDoValor(valor, c.subtotal))
        c.percentualAcrescimo = *p;
    // The discount gives way when both the amount and the percentage are positive, so a surcharge
    // whose percentage is zero leaves it in place.
    if (valor > Decimal() && c.percentualAcrescimo > Decimal() && !c.importada) {
        c.desconto = c.percentual = Decimal();
        ZerarRateioAntigo(QStringLiteral("VDESCONTO"));
    }
    gravar(c);
    RatearAcrescimo();
    return true;
}

namespace {
// The fixed order gives the sharing the same sequence of items on every run, and callers match
// each share to its item by position in this list.
std::vector<rateio::ItemRateio> itens(db::Connection &c, int venda)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, COALESCE(VALOR_ITEM, 0), COALESCE(ACRESCIMO, 0), COALESCE(TOTAL, 0) FROM VENDAS_DETALHE "
                          "WHERE FKVENDA = :V ORDER BY ITEM, CODIGO"),
           {{QStringLiteral("V"), venda}});
    std::vector<rateio::ItemRateio> r;
    while (q.next())
        r.push_back({q.field(0).asInt(), q.field(1).asDecimal(), q.field(2).asDecimal(), q.field(3).asDecimal()});
    return r;
}
} // namespace

// Shares the header's discount among the items and rebuilds each item's total: a value of 50 with
// a share of 5 and a surcharge of 2 gives 47. All the items are committed together, so a failure
// midway does not leave some of them committed with new shares and others with old ones.
void TDescontoVenda::RatearDesconto()
{
    const Cabecalho c = Ler();
    const auto lista = itens(FDados.Conexao, FVenda);
    const auto partes = rateio::RatearDesconto(c.subtotal, c.desconto, lista);
    for (std::size_t i = 0; i < partes.size(); ++i)
        FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = :D, TOTAL = VALOR_ITEM - :D + COALESCE(ACRESCIMO, 0) "
                                              "WHERE CODIGO = :COD"),
                               {{QStringLiteral("D"), dec(partes[i])}, {QStringLiteral("COD"), lista[i].codigo}});
    FDados.Conexao.commit();
}

// Takes the surcharge from the saved header, so it must run after gravar. Running it again
// overwrites the items' surcharge instead of adding to it.
void TDescontoVenda::RatearAcrescimo()
{
    const Cabecalho c = Ler();
    const auto lista = itens(FDados.Conexao, FVenda);
    const auto partes = rateio::RatearAcrescimo(c.subtotal, c.acrescimo, lista);
    for (std::size_t i = 0; i < partes.size(); ++i)
        FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_DETALHE SET ACRESCIMO = :A WHERE CODIGO = :COD"),
                               {{QStringLiteral("A"), dec(partes[i])}, {QStringLiteral("COD"), lista[i].codigo}});
    FDados.Conexao.commit();
}

// Call after the total has changed and been saved. Say 100 was received and the total drops to 90:
// if the reset leaves nothing received and the company uses automatic cash, the first row gets 90,
// and since 90 is below 100 the operator is told to enter the payments again. Had the total risen
// to 110, the row would get 110 and the change would just be logged.
void TDescontoVenda::RefazerPagamentos()
{
    auto &c = FDados.Conexao;
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    // Queried afresh at each use, because the rows change between one call and the next.
    auto recebido = [&] {
        return c.scalar(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V"), venda).value<Decimal>();
    };
    const Decimal antes = recebido();
    TFechamento(FDados, FVenda).ZerarPagamentosNaoAprovados();
    const Decimal total = Ler().total;
    if (rateio::round2(recebido()) != rateio::round2(total)) {
        const QString dinheiro =
            c.scalar(QStringLiteral("SELECT PAGAMENTO_DINHEIRO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
                .toString()
                .trimmed();
        // The whole total goes on one row, so this must not run while any amount is still
        // received, or that amount would be counted twice.
        if (dinheiro == QLatin1String("S") && recebido() <= Decimal()) {
            c.execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = :T WHERE CODIGO = (SELECT FIRST 1 CODIGO FROM VENDAS_FPG "
                                     "WHERE VENDAS_MASTER = :V ORDER BY CODIGO)"),
                      {{QStringLiteral("T"), QVariant::fromValue(total)}, {QStringLiteral("V"), FVenda}});
            c.commit();
        }
    }
    const Decimal agora = recebido();
    if (antes > Decimal()) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("pagamentos desfeitos pela mudanca de total"),
                    QStringLiteral("venda %1 | havia %2 | total agora %3").arg(FVenda).arg(antes.toString(2), total.toString(2)));
        if (agora < antes - Decimal(1, 3))
            TDialogo::Avisar(QStringLiteral("O total mudou"),
                             QStringLiteral("Os pagamentos lançados foram desfeitos porque o total da venda mudou.\r\n\r\n"
                                            "Lance novamente sobre os R$ %1.")
                                 .arg(total.toBrazilian(2)));
    }
}

// Fills in shares the items lack; a column with any share already in it is left alone. Surcharge
// comes first because RatearDesconto adds the item's surcharge into the item total, and in the
// other order it would miss the one just shared.
void TDescontoVenda::RatearNaConclusao()
{
    if (TotalAcrescimoItens().isZero())
        RatearAcrescimo();
    if (TotalDescontoItens().isZero())
        RatearDesconto();
}

// Returns the number of items changed. Zero can also mean a refusal or a database error, which is
// logged and not passed on, so the caller carries on with its change.
int TDescontoVenda::ZerarRateioAntigo(const QString &coluna)
{
    // A column name cannot be bound as a parameter and goes into the SQL text, hence the check
    // against the permitted names.
    if (!rateio::ColunaRateioValida(coluna)) {
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("nao zerei o rateio dos itens"),
                   coluna + QStringLiteral(": coluna não permitida"));
        return 0;
    }
    try {
        // Items already at zero are skipped, so the count and the log tell of real changes.
        const int n = FDados.Conexao.execute(
            QStringLiteral("UPDATE VENDAS_DETALHE SET %1 = 0 WHERE FKVENDA = :V AND COALESCE(%1, 0) <> 0").arg(coluna),
            {{QStringLiteral("V"), FVenda}});
        FDados.Conexao.commit();
        if (n > 0)
            TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("rateio antigo zerado nos itens"),
                       QStringLiteral("venda %1 | coluna %2 | %3 item(ns)").arg(FVenda).arg(coluna).arg(n));
        return n;
    } catch (const std::exception &e) {
        // The rollback drops whatever is uncommitted on the shared connection. The methods above
        // call this before gravar, so their own header change is not yet written and cannot be
        // lost.
        FDados.Conexao.rollback();
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("nao zerei o rateio dos itens"),
                   coluna + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return 0;
    }
}

// Zero when the sale has no items or none has a share; RatearNaConclusao takes that as not yet
// shared.
Decimal TDescontoVenda::TotalDescontoItens()
{
    return FDados.Conexao
        .scalar(QStringLiteral("SELECT COALESCE(SUM(VDESCONTO), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), FVenda}})
        .value<Decimal>();
}

Decimal TDescontoVenda::TotalAcrescimoItens()
{
    return FDados.Conexao
        .scalar(QStringLiteral("SELECT COALESCE(SUM(ACRESCIMO), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), FVenda}})
        .value<Decimal>();
}

} // namespace fechamento

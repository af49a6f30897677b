/*
 * Steps an item of an open sale up or down by one unit. Both directions work from an item read
 * earlier by LerItem, test whether it may step, then refuse a sale that already has an NFC-e. The
 * step up goes through the sale model, while the step down writes the row and returns the stock
 * here, in one transaction. Both end in depoisDoPasso, which checks the wholesale band and then
 * the sale's totals. The item passed in is not updated, so it has to be read again before another
 * step.
 */
#include "checkout/PassoUnidadeVuk.h"

#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "checkout/Arredondamento.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

const QString FPG = QStringLiteral("FPG");

Decimal dec(const db::Field &f)
{
    return f.isNull() ? Decimal() : f.asDecimal();
}

// The discount an item of `qtd` units with `desconto` keeps per unit, for `novaQtd` units.
Decimal descontoProporcional(const Decimal &desconto, const Decimal &qtd, const Decimal &novaQtd)
{
    // Also keeps a zero or negative quantity away from the division below.
    if (desconto.isZero() || !(qtd > Decimal()))
        return Decimal(0, 2);
    // Multiplies before dividing, so that the division's cut does not grow with the quantity: 1.00
    // off 3 units, taken to 4, is 4.00 / 3 = 1.333333333333, kept as 1.33.
    return RoundABNT((desconto * novaQtd).divided(qtd, 12, Decimal::Rounding::TowardZero), 2);
}

} // namespace

QString FormatarQuantidadeVuk(const Decimal &q)
{
    QString t = q.toBrazilian(3);
    // The decimal comma stops this loop before the whole part: "10,000" becomes "10," and then
    // "10", while "2,500" becomes "2,5".
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char(',')))
        t.chop(1);
    return t;
}

QString TItemVendaVuk::TextoNumero() const
{
    return QStringLiteral("ITEM ") + QString::number(Item);
}

QString TItemVendaVuk::TextoConta() const
{
    return FormatarQuantidadeVuk(Qtd) + QLatin1Char(' ') + Unidade.trimmed() + S("  ×  R$ ") + Preco.toBrazilian(2);
}

QString TItemVendaVuk::TextoTotal() const
{
    return QStringLiteral("R$ ") + Total.toBrazilian(2);
}

TPassoUnidadeVuk::TPassoUnidadeVuk(TDados &dados, TVendaVuk &venda, TDMEstoque &estoque)
    : dados_(dados), venda_(venda), estoque_(estoque)
{
}

TItemVendaVuk TPassoUnidadeVuk::LerItem(int codigo)
{
    TItemVendaVuk i;
    if (codigo < 1)
        return i;
    db::Connection::ReadingScope leitura(dados_.Conexao);
    if (!leitura_)
        leitura_ = std::make_unique<db::Query>(dados_.Conexao);
    db::Query &q = *leitura_;
    // The return for a code without a row leaves the query open, so it is closed before it runs
    // again.
    q.close();
    q.exec(QStringLiteral("SELECT D.CODIGO, D.FKVENDA, D.ITEM, D.ID_PRODUTO, D.QTD, D.UNIDADE, D.PRECO, D.VDESCONTO, D.ACRESCIMO, "
                          "D.TOTAL, COALESCE(D.FK_GRADE, 0), COALESCE(D.FK_LOTE, 0), COALESCE(D.ID_SERIAL, 0), P.DESCRICAO, "
                          "COALESCE(TRIM(P.PREFIXO_BALANCA), ''), P.COMPOSICAO, P.FABRICADO, D.OBSERVACAO "
                          "FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return i;
    i.Valido = true;
    i.Codigo = int(q.field(0).asInt());
    i.Venda = int(q.field(1).asInt());
    i.Item = int(q.field(2).asInt());
    i.Produto = q.field(3).isNull() ? 0 : int(q.field(3).asInt());
    i.Qtd = dec(q.field(4));
    i.Unidade = q.field(5).asString().trimmed();
    i.Preco = dec(q.field(6));
    i.VDesconto = dec(q.field(7));
    i.Acrescimo = dec(q.field(8));
    i.Total = dec(q.field(9));
    i.Grade = int(q.field(10).asInt());
    i.Lote = int(q.field(11).asInt());
    i.Serial = int(q.field(12).asInt());
    i.Descricao = q.field(13).asString().trimmed();
    i.Balanca = !q.field(14).asString().trimmed().isEmpty();
    i.KitNaVenda = q.field(15).asString().trimmed() == QLatin1String("S") && q.field(16).asString().trimmed() != QLatin1String("S");
    i.Observacao = q.field(17).asString().trimmed();
    q.close();
    // The suffix is added after the query is closed and only for an item with a variant.
    if (i.Grade > 0)
        i.Descricao += dados_.SufixoGrade(0, i.Grade);
    return i;
}

bool TPassoUnidadeVuk::ItemAceitaPassoUnidade(const TItemVendaVuk &i)
{
    // An item LerItem did not find has Valido false and stops here, so the steps need no check of
    // their own for it.
    return i.Valido && i.Grade == 0 && i.Lote == 0 && i.Serial == 0 && i.Acrescimo.isZero() && i.Preco > Decimal()
        && !i.KitNaVenda && !i.Balanca;
}

bool TPassoUnidadeVuk::ProdutoTemAtacado(int produto)
{
    if (produto < 1)
        return false;
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("select coalesce(QTD_ATACADO, 0) QA, coalesce(PRECO_ATACADO, 0) PA from PRODUTO where CODIGO = :ID"),
           {{QStringLiteral("ID"), produto}});
    return q.next() && q.field(0).asDecimal() > Decimal() && q.field(1).asDecimal() > Decimal();
}

bool TPassoUnidadeVuk::nfceImpede(int venda)
{
    const bool emitida = dados_.checanfce(venda);
    // Ends the shared transaction before the warning, so that it does not stay open while the
    // message shows.
    dados_.Conexao.commit();
    if (emitida)
        TDialogo::Avisar(S("Atenção"), S("Já existe uma NFC-e gerada para esta venda: a quantidade não pode mudar."));
    return emitida;
}

bool TPassoUnidadeVuk::sobFechamento() const
{
    // Either marker is enough: the data module and the sale model each keep their own.
    return dados_.tela == FPG || venda_.TelaAtual == FPG;
}

// Takes the item as it was before the step. Its discount still answers the question below, because
// a zero discount stays zero at any quantity. The totals come last so that they include what the
// band check changed.
void TPassoUnidadeVuk::depoisDoPasso(const TItemVendaVuk &i)
{
    // An undiscounted item of a product sold by wholesale band may have crossed the band.
    if (i.VDesconto.isZero() && ProdutoTemAtacado(i.Produto))
        TPrecoVenda::ReconferirFaixa(i.Venda, i.Produto, venda_.ClienteDaVenda(), VUK);
    venda_.AtualizarTotais(i.Venda);
}

bool TPassoUnidadeVuk::MaisUmaUnidade(const TItemVendaVuk &i)
{
    // The item is tested first, so one that cannot step brings up no NFC-e warning.
    if (!ItemAceitaPassoUnidade(i) || nfceImpede(i.Venda))
        return false;
    Decimal extra(0, 2);
    // SomarNoItem is given only the increase of the discount: 1.00 on 2 units becomes 1.50 on 3,
    // so extra is 0.50.
    if (!i.VDesconto.isZero() && i.Qtd > Decimal())
        extra = descontoProporcional(i.VDesconto, i.Qtd, i.Qtd + Decimal(1, 0)) - i.VDesconto;
    const Decimal unitario = RoundABNT(i.Preco, 2);
    // The item's own lines are committed before the step's transaction writes the same row.
    dados_.Conexao.commit();
    // The sale model knows the closing form by its own marker: it follows the data module's
    // for this step, so that no stock moves under the closing form.
    struct Marcador {
        QString &tela, antes;
        // Keeps a reference to the model's marker and a copy of its value, and overwrites the
        // marker only when the data module is on the closing form.
        Marcador(QString &t, const QString &dados) : tela(t), antes(t)
        {
            if (dados == FPG)
                tela = FPG;
        }
        // Puts the marker back on every way out, a thrown failure included. The object lives until
        // the method returns, so depoisDoPasso runs under the borrowed marker too.
        ~Marcador() { tela = antes; }
    } marcador(venda_.TelaAtual, dados_.tela);
    const bool ok = venda_.SomarNoItem(i.Codigo, i.Produto, extra, unitario, Decimal(1, 0));
    if (!ok)
        return false;
    depoisDoPasso(i);
    TLog::Info(VUK, QStringLiteral("mais uma unidade pelo botao da faixa"),
               QStringLiteral("produto %1 | item %2 | unit %3 | desconto +%4")
                   .arg(i.Produto)
                   .arg(i.Codigo)
                   .arg(i.Preco.toString(4), extra.toString(2)));
    return true;
}

bool TPassoUnidadeVuk::MenosUmaUnidade(const TItemVendaVuk &i)
{
    // The quantity has to be above 1, not just at least 1, so that something is left: 1.5 may go
    // down to 0.5, but 1 is refused.
    if (!ItemAceitaPassoUnidade(i) || !(i.Qtd > Decimal(1, 0)) || nfceImpede(i.Venda))
        return false;
    const Decimal novaQtd = i.Qtd - Decimal(1, 0);
    const Decimal desconto = descontoProporcional(i.VDesconto, i.Qtd, novaQtd);
    // Worked out again from the new quantity instead of taking one unit off the old value, so
    // rounding does not build up over several steps. For 3 units at 10.00 with 1.00 off, the new
    // row has quantity 2, value 20.00, discount 0.67 and total 19.33.
    const Decimal valor = RoundABNT(novaQtd * i.Preco, 2);
    if (!GravarQuantidadeItem(i.Codigo, i.Produto, desconto, valor, novaQtd))
        return false;
    depoisDoPasso(i);
    TLog::Info(VUK, QStringLiteral("menos uma unidade pelo botao da faixa"),
               QStringLiteral("produto %1 | item %2 | qtd %3 | unit %4 | desconto %5")
                   .arg(i.Produto)
                   .arg(i.Codigo)
                   .arg(novaQtd.toString(3), i.Preco.toString(4), desconto.toString(2)));
    return true;
}

bool TPassoUnidadeVuk::GravarQuantidadeItem(int codigo, int produto, const Decimal &desconto, const Decimal &valor,
                                            const Decimal &quantidade, db::Transaction *tx)
{
    std::unique_ptr<db::Transaction> propria;
    // A transaction that is given but not active counts as none. The commit below also makes
    // permanent whatever the caller had left on the shared transaction.
    if (!tx || !tx->isActive()) {
        // Work left on the shared transaction would hold the row this one writes.
        dados_.Conexao.commit();
        propria = dados_.Conexao.newTransaction();
        propria->start();
        tx = propria.get();
    }
    try {
        db::Query q(dados_.Conexao, tx);
        q.exec(QStringLiteral("update VENDAS_DETALHE    set QTD = :QTD,        VALOR_ITEM = :VALOR,        VDESCONTO = :DESCONTO,"
                              "        TOTAL = :TOTAL  where CODIGO = :CODIGO RETURNING ESTOQUE_PENDENTE"),
               {{QStringLiteral("QTD"), QVariant::fromValue(quantidade)},
                {QStringLiteral("VALOR"), QVariant::fromValue(valor)},
                {QStringLiteral("DESCONTO"), QVariant::fromValue(desconto)},
                {QStringLiteral("TOTAL"), QVariant::fromValue(valor - desconto)},
                {QStringLiteral("CODIGO"), codigo}});
        // A line whose stock waits for the sale's conclusion gave nothing out: nothing comes back.
        const bool pendente = q.field(0).asString().trimmed() == QLatin1String("S");
        q.close();
        // A failure thrown by this hook undoes the item's update as well, since both are in the
        // same transaction.
        if (AntesDeMoverEstoque)
            AntesDeMoverEstoque(*tx);
        // The stock calls take a fixed one unit and not the difference in quantity, so a caller
        // must have lowered the quantity by exactly one. Both receive the transaction of the
        // update, which keeps the row and the stock together.
        if (!sobFechamento() && !pendente) {
            estoque_.AtualizaEstoque(produto, Decimal(1, 0), Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, tx);
            estoque_.AtualizaComposicao(produto, Decimal(1, 0), Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, tx);
        }
        if (propria)
            propria->commit();
    } catch (...) {
        // Only a transaction started here is rolled back; one that was passed in is left to its
        // owner, who learns of the failure from the exception. The method therefore never returns
        // false.
        if (propria && propria->isActive())
            propria->rollback();
        throw;
    }
    return true;
}

} // namespace vuk

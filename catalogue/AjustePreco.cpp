/*
 * Searches a company's active products, recalculates a row's prices and saves rows one at a time.
 * Listar reads the company's search setting, has Consulta build the statement and its parameters,
 * and copies each result into a TLinha that also remembers the sale price as read. Recalcular
 * changes only the row in memory. Gravar checks the row, updates it in a transaction of its own
 * and uses the remembered price to decide whether the price date moves.
 */
#include "catalogue/AjustePreco.h"

#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "catalogue/PrecificadorProduto.h"

#include <QDate>
#include <stdexcept>

namespace ajuste_preco {

using db::Decimal;

// Each branch adds the :B condition and its parameter together, so a blank text lists all active
// products of the company with no unused parameter. The order follows the searched column, and a
// column outside 1 to 3 falls to the code search.
QString Consulta(int coluna, const QString &texto, bool porParte, int empresa, QVariantHash &parametros)
{
    QString sql = QStringLiteral("select pro.CODIGO, pro.REFERENCIA, pro.CODBARRA, pro.DESCRICAO, pro.PR_CUSTO, pro.PERC_CUSTO, pro.PR_CUSTO2, "
                                 "pro.MARGEM, pro.PR_VENDA from PRODUTO pro where pro.ativo = 'S' and pro.EMPRESA = :EMPRESA");
    parametros.insert(QStringLiteral("EMPRESA"), empresa);
    const QString t = texto.trimmed();
    switch (coluna) {
    case 1:
        if (!t.isEmpty()) {
            sql += QStringLiteral(" and pro.REFERENCIA like :B");
            parametros.insert(QStringLiteral("B"), t + QLatin1Char('%'));
        }
        return sql + QStringLiteral(" order by pro.REFERENCIA");
    case 2:
        if (!t.isEmpty()) {
            sql += QStringLiteral(" and pro.CODBARRA like :B");
            parametros.insert(QStringLiteral("B"), t + QLatin1Char('%'));
        }
        return sql + QStringLiteral(" order by pro.CODBARRA");
    case 3:
        if (!t.isEmpty()) {
            sql += QStringLiteral(" and pro.DESCRICAO like :B");
            // With porParte, "cola" becomes "%cola%" and matches anywhere in the description;
            // without it, "cola%" matches only the beginning.
            parametros.insert(QStringLiteral("B"), (porParte ? QStringLiteral("%") : QString()) + t + QLatin1Char('%'));
        }
        return sql + QStringLiteral(" order by pro.DESCRICAO");
    default:
        if (!t.isEmpty()) {
            bool ok = false;
            const qint64 c = t.toLongLong(&ok);
            sql += QStringLiteral(" and pro.CODIGO = :B");
            // The number is read as 64 bits so that 3000000000 parses and is then turned down for
            // exceeding a 32-bit code; it searches for -1, as "abc" does.
            parametros.insert(QStringLiteral("B"), ok && c <= 2147483647 ? c : -1);
        }
        return sql + QStringLiteral(" order by pro.CODIGO");
    }
}

void Recalcular(TLinha &l)
{
    // The final cost must come first, because the sale price is calculated from the new value.
    l.PrCusto2 = produtos::CalcularCustoFinal(l.PrCusto, l.PercCusto);
    l.PrVenda = produtos::CalcularPrecoVenda(l.PrCusto2, l.Margem);
}

TAjustePreco::TAjustePreco(TDados &dados) : d_(dados) {}

std::vector<TLinha> TAjustePreco::Listar(int coluna, const QString &texto) const
{
    bool porParte = false;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
        porParte = q.next() && q.field(0).asString().trimmed().toUpper() == QLatin1String("S");
    }
    QVariantHash p;
    const QString sql = Consulta(coluna, texto, porParte, d_.idEmpresa, p);
    std::vector<TLinha> r;
    db::Query q(d_.Conexao);
    q.exec(sql, p);
    while (q.next()) {
        TLinha l;
        // Fields are read by position, so this order must stay that of the select list in
        // Consulta.
        l.Codigo = int(q.field(0).asInt());
        l.Referencia = q.field(1).asString().trimmed();
        l.CodBarra = q.field(2).asString().trimmed();
        l.Descricao = q.field(3).asString().trimmed();
        l.PrCusto = q.field(4).asDecimal();
        l.PercCusto = q.field(5).asDecimal();
        l.PrCusto2 = q.field(6).asDecimal();
        l.Margem = q.field(7).asDecimal();
        l.PrVenda = q.field(8).asDecimal();
        l.PrVendaOriginal = l.PrVenda;
        r.push_back(std::move(l));
    }
    return r;
}

void TAjustePreco::Gravar(TLinha &l)
{
    // Checked before the transaction starts, so a refused row writes nothing.
    if (l.PrCusto > l.PrVenda)
        throw std::runtime_error("O preço de compra não pode ser maior que o preço de venda.");
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    // Compares with the price last read or saved; editing only the cost leaves DATA_PRECO as it
    // was.
    const bool mudouPreco = l.PrVenda != l.PrVendaOriginal;
    q.exec(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = :PC, PERC_CUSTO = :PE, PR_CUSTO2 = :C2, MARGEM = :M, PR_VENDA = :PV%1 "
                          "WHERE CODIGO = :C AND EMPRESA = :E")
               .arg(mudouPreco ? QStringLiteral(", DATA_PRECO = CURRENT_DATE") : QString()),
           {{QStringLiteral("PC"), QVariant::fromValue(l.PrCusto)},
            {QStringLiteral("PE"), QVariant::fromValue(l.PercCusto.rounded(2))},
            {QStringLiteral("C2"), QVariant::fromValue(l.PrCusto2)},
            {QStringLiteral("M"), QVariant::fromValue(l.Margem.rounded(2))},
            {QStringLiteral("PV"), QVariant::fromValue(l.PrVenda.rounded(2))},
            {QStringLiteral("C"), l.Codigo},
            {QStringLiteral("E"), d_.idEmpresa}});
    tx->commit();
    // Moved only after the commit: a failed save still counts as a price change when retried, and
    // a second save of the same price does not stamp the date again.
    l.PrVendaOriginal = l.PrVenda;
    TPrecoVenda::Invalidar();
}

} // namespace ajuste_preco

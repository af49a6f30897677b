// Prices, costs and the history of previous sale prices of the PRODUTO row.
#include "core/data/Dados.h"
#include "core/data/AjustePrecos.h"
#include "core/data/Formatacao.h"
#include "base/util/FuncoesDiversas.h"

#include <QDate>

namespace {

using db::Decimal;

// Percentages are held as whole figures, 25 meaning 25%, so the formulas below multiply or divide
// by this constant.
const Decimal CEM = Decimal::fromInt(100);

Decimal centavos(const Decimal &v)
{
    return formatacao::TBRound(v, 2);
}

// A null column reads as zero, so products with empty price columns can go through the arithmetic.
// After this the two cases can't be told apart, and a null that is written back becomes 0.
Decimal campoDecimal(db::Query &q, const char *nome)
{
    const db::Field f = q.field(QString::fromLatin1(nome));
    return f.isNull() ? Decimal() : f.asDecimal();
}

// Looks the column up in Firebird's own catalogue, through the caller's transaction. The
// comparison is exact, and unquoted names are stored there in capitals, so both arguments must be
// given in capitals.
bool temColuna(db::Connection &c, db::Transaction *tx, const QString &tabela, const QString &coluna)
{
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :C"),
           {{QStringLiteral("T"), tabela}, {QStringLiteral("C"), coluna}});
    return q.next() && q.field(0).asInt() > 0;
}

// The product's price columns as read and as they will be written.
struct LinhaPreco {
    // PR_CUSTO2 is the final cost: PR_CUSTO plus PERC_CUSTO percent of it. MARGEM is the markup of
    // PR_VENDA over PR_CUSTO2, not over PR_CUSTO.
    Decimal PR_CUSTO, PR_CUSTO_ANTERIOR, PERC_CUSTO, PR_CUSTO2, PR_VENDA, PR_VENDA_ANTERIOR, MARGEM;
};

// Returns false when the product does not exist and then leaves the struct as it was.
bool lerProduto(db::Connection &c, db::Transaction *tx, int produto, LinhaPreco &l)
{
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT PR_CUSTO, PR_CUSTO_ANTERIOR, PERC_CUSTO, PR_CUSTO2, PR_VENDA, PR_VENDA_ANTERIOR, MARGEM "
                          "FROM PRODUTO WHERE CODIGO = :CODIGO"),
           {{QStringLiteral("CODIGO"), produto}});
    if (!q.next())
        return false;
    l.PR_CUSTO = campoDecimal(q, "PR_CUSTO");
    l.PR_CUSTO_ANTERIOR = campoDecimal(q, "PR_CUSTO_ANTERIOR");
    l.PERC_CUSTO = campoDecimal(q, "PERC_CUSTO");
    l.PR_CUSTO2 = campoDecimal(q, "PR_CUSTO2");
    l.PR_VENDA = campoDecimal(q, "PR_VENDA");
    l.PR_VENDA_ANTERIOR = campoDecimal(q, "PR_VENDA_ANTERIOR");
    l.MARGEM = campoDecimal(q, "MARGEM");
    q.close();
    return true;
}

// Markup of a sale price over a final cost, in percent, 2 decimals.
Decimal margemSobre(const Decimal &venda, const Decimal &custo2)
{
    // The division keeps 10 decimals so that rounding happens once, at the end. A price of 15.00
    // over a cost of 12.00 gives 1500 / 12 - 100 = 25.00. The cost must not be zero; both callers
    // test it first.
    return formatacao::TBRound((venda * CEM).divided(custo2, 10) - CEM, 2);
}

// Writes the given price columns ("COL = :PARAM, ...") of the product, with the date of the
// last purchase where the database has that column.
void gravarPrecos(db::Connection &c, db::Transaction *tx, int produto, const QString &atribuicoes, QVariantHash params)
{
    // A statement naming a column the table lacks would be refused whole, so the date is added to
    // the text after this check.
    const bool comData = temColuna(c, tx, QStringLiteral("PRODUTO"), QStringLiteral("DT_ULT_COMP"));
    // The hash came by value, so adding the key here does not change the caller's copy. The
    // assignments are joined to the SQL as they are: callers pass fixed text and send the figures
    // as parameters, none of which may be called CODIGO.
    params.insert(QStringLiteral("CODIGO"), produto);
    db::Query q(c, tx);
    q.exec(QStringLiteral("UPDATE PRODUTO SET ") + atribuicoes +
               (comData ? QStringLiteral(", DT_ULT_COMP = CURRENT_DATE") : QString()) +
               QStringLiteral(" WHERE CODIGO = :CODIGO"),
           params);
}

// Text of a failure for the log: the database's own message where there is one.
QString mensagemDePrecos(const std::exception &e)
{
    return dynamic_cast<const db::Error *>(&e) ? static_cast<const db::Error &>(e).message()
                                               : QString::fromLocal8Bit(e.what());
}

// A price write that failed: undone, and logged with the routine and the product.
void desfazerPrecos(db::Connection &c, const char *rotina, int produto, const std::exception &e)
{
    // The rollback can itself throw, for instance when the connection is gone. That second error
    // is swallowed so that the first one, which explains the failure, still reaches the log.
    try {
        c.rollback();
    } catch (...) {
    }
    GravaLog(QStringLiteral("Compras"),
             QStringLiteral("%1 produto %2: %3").arg(QLatin1String(rotina)).arg(produto).arg(mensagemDePrecos(e)));
}

} // namespace

namespace precos {

// Reprices a product after a purchase and leaves commit, rollback and exceptions to the caller.
// With PERC_CUSTO 10, MARGEM 50 and a new cost of 20.00, the final cost becomes 22.00 and the sale
// price 33.00. With bAjusteCompra and a sale price of 30.00, the price is taken as given and the
// margin becomes 36.36.
bool AjustarPreco(db::Connection &c, db::Transaction *tx, int produto, int compra, const db::Decimal &preco,
                  const db::Decimal &venda, bool bAjusteCompra, bool bAtualizaCusto)
{
    if (produto < 1)
        return false;
    LinhaPreco l;
    if (!lerProduto(c, tx, produto, l))
        return false;
    // Taken before anything changes the price. It is written on each call, so a call that leaves
    // the price alone makes the previous price equal to the current one.
    l.PR_VENDA_ANTERIOR = l.PR_VENDA;
    if (bAtualizaCusto) {
        // A zero or negative purchase price keeps the stored cost, but the final cost is still
        // worked out again from it.
        if (preco > Decimal())
            l.PR_CUSTO = centavos(preco);
        l.PR_CUSTO2 = centavos((l.PERC_CUSTO * l.PR_CUSTO).divided(CEM, 10) + l.PR_CUSTO);
    }
    // Takes the price from the purchase and derives the margin from it. Without a purchase price
    // the stored one stays, and its margin is still measured against the possibly new cost.
    auto ajustePelaCompra = [&] {
        if (venda > Decimal())
            l.PR_VENDA = formatacao::TBRound(venda, 2);
        if (l.PR_CUSTO2 > Decimal())
            l.MARGEM = margemSobre(l.PR_VENDA, l.PR_CUSTO2);
    };
    // The purchase decides when the caller asks for it; otherwise a positive margin sets the price
    // from the cost. A product without a margin has nothing to derive a price from and falls back
    // to the purchase.
    if (bAjusteCompra)
        ajustePelaCompra();
    else if (l.MARGEM > Decimal())
        l.PR_VENDA = formatacao::TBRound((l.MARGEM * l.PR_CUSTO2).divided(CEM, 10) + l.PR_CUSTO2, 2);
    else
        ajustePelaCompra();
    // A sale below cost is stored with margin 0, not a negative one: 9.00 over 12.00 would give
    // -25. The price itself stays at 9.00.
    if (l.MARGEM < Decimal())
        l.MARGEM = Decimal();
    gravarPrecos(c, tx, produto,
                 QStringLiteral("PR_VENDA_ANTERIOR = :PVA, PR_CUSTO = :PC, PR_CUSTO2 = :PC2, "
                                "PR_VENDA = :PV, MARGEM = :M, ULT_COMPRA = :UC"),
                 {{QStringLiteral("PVA"), QVariant::fromValue(l.PR_VENDA_ANTERIOR)},
                  {QStringLiteral("PC"), QVariant::fromValue(l.PR_CUSTO)},
                  {QStringLiteral("PC2"), QVariant::fromValue(l.PR_CUSTO2)},
                  {QStringLiteral("PV"), QVariant::fromValue(l.PR_VENDA)},
                  {QStringLiteral("M"), QVariant::fromValue(l.MARGEM)},
                  {QStringLiteral("UC"), compra}});
    return true;
}

// Changes the costs and the margin but leaves the sale price alone. A purchase cost of 20.00 with
// a final cost of 23.00 gives PERC_CUSTO 15.00; with no final cost given, the stored percentage
// produces it instead.
bool AjustarCusto(db::Connection &c, db::Transaction *tx, int produto, const db::Decimal &compra, const db::Decimal &custo)
{
    if (produto < 1 || compra <= Decimal())
        return false;
    LinhaPreco l;
    if (!lerProduto(c, tx, produto, l))
        return false;
    l.PR_CUSTO_ANTERIOR = l.PR_CUSTO;
    l.PR_CUSTO = centavos(compra);
    l.PR_CUSTO2 = centavos(custo);
    // The final cost and the percentage depend on each other, so the one that was not given is
    // derived. The test on PR_CUSTO prevents a division by zero when a tiny purchase cost, such as
    // 0.004, has been rounded to 0.00.
    if (custo <= Decimal())
        l.PR_CUSTO2 = centavos((l.PERC_CUSTO * l.PR_CUSTO).divided(CEM, 10) + l.PR_CUSTO);
    else if (l.PR_CUSTO > Decimal())
        l.PERC_CUSTO = formatacao::TBRound((l.PR_CUSTO2 * CEM).divided(l.PR_CUSTO, 10) - CEM, 2);
    if (l.PR_CUSTO2 > Decimal())
        l.MARGEM = margemSobre(l.PR_VENDA, l.PR_CUSTO2);
    if (l.MARGEM < Decimal())
        l.MARGEM = Decimal();
    gravarPrecos(c, tx, produto,
                 QStringLiteral("PR_CUSTO_ANTERIOR = :PCA, PR_CUSTO = :PC, PR_CUSTO2 = :PC2, "
                                "PERC_CUSTO = :PERC, MARGEM = :M"),
                 {{QStringLiteral("PCA"), QVariant::fromValue(l.PR_CUSTO_ANTERIOR)},
                  {QStringLiteral("PC"), QVariant::fromValue(l.PR_CUSTO)},
                  {QStringLiteral("PC2"), QVariant::fromValue(l.PR_CUSTO2)},
                  {QStringLiteral("PERC"), QVariant::fromValue(l.PERC_CUSTO)},
                  {QStringLiteral("M"), QVariant::fromValue(l.MARGEM)}});
    return true;
}

} // namespace precos

// Runs the repricing and commits it on Conexao. False covers both a refused product, where nothing
// was written, and a failure, which is rolled back and logged. Code that keeps its own transaction
// calls precos::AjustarPreco instead.
bool TDados::AjustaPreco(int produto, int compra, const db::Decimal &preco, const db::Decimal &venda, bool bAjusteCompra,
                         bool bAtualizaCusto)
{
    try {
        if (!precos::AjustarPreco(Conexao, nullptr, produto, compra, preco, venda, bAjusteCompra, bAtualizaCusto))
            return false;
        Conexao.commit();
        return true;
    } catch (const std::exception &e) {
        desfazerPrecos(Conexao, "AjustaPreco", produto, e);
        return false;
    }
}

bool TDados::AjustaCusto(int produto, const db::Decimal &compra, const db::Decimal &custo)
{
    try {
        if (!precos::AjustarCusto(Conexao, nullptr, produto, compra, custo))
            return false;
        Conexao.commit();
        return true;
    } catch (const std::exception &e) {
        desfazerPrecos(Conexao, "AjustaCusto", produto, e);
        return false;
    }
}


// The sum is done inside the database, so movements from two terminals add up and neither
// overwrites the other. Qtd carries its sign, a negative one taking stock out, and a null stock
// counts as zero. Services are passed over, and so are compositions unless FABRICADO is S. Commit
// and errors are left to the caller.
void TDados::AtualizaEstoque(const db::Decimal &Qtd, int IdProduto)
{
    Conexao.execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :QTD "
                                   "WHERE CODIGO = :CODIGO AND COALESCE(SERVICO, 'N') = 'N' "
                                   "AND (COALESCE(COMPOSICAO, 'N') <> 'S' OR FABRICADO = 'S')"),
                    {{QStringLiteral("QTD"), QVariant::fromValue(Qtd)}, {QStringLiteral("CODIGO"), IdProduto}});
}

// Adds one line to the product's price history and does not commit it. False comes after five code
// collisions or after the first error of another kind.
bool TDados::GravaUltimoPreco(int IdProduto, const db::Decimal &UltimoPreco, db::Transaction *tx)
{
    // The code comes from the table's generator; a code taken meanwhile by a writer that
    // numbers by the largest code plus one only costs another try.
    QString erro;
    // A Firebird generator does not go back when an insert fails, so each try gets a new code.
    for (int tentativa = 0; tentativa < 5; ++tentativa) {
        try {
            db::Query q(Conexao, tx);
            q.exec(QStringLiteral("INSERT INTO PROD_ULTIMOS_PRECOS (CODIGO, FKPRODUTO, ULTIMO_PRECO, DT_ULTIMO_PRECO, USUARIO) "
                                  "VALUES (GEN_ID(GEN_PROD_ULTIMOS_PRECOS, 1), :PRODUTO, :PRECO, CURRENT_DATE, :USUARIO)"),
                   {{QStringLiteral("PRODUTO"), IdProduto},
                    {QStringLiteral("PRECO"), QVariant::fromValue(UltimoPreco)},
                    {QStringLiteral("USUARIO"), vUsuario}});
            return true;
        } catch (const db::Error &e) {
            erro = e.message();
            // Another kind of error would come back the same way on the next try, so the loop ends
            // at once.
            if (e.kind() != db::ErrorKind::UniqueViolation)
                break;
        } catch (const std::exception &e) {
            erro = QString::fromLocal8Bit(e.what());
            break;
        }
    }
    GravaLog(QStringLiteral("Produtos"), QStringLiteral("GravaUltimoPreco produto %1: %2").arg(IdProduto).arg(erro));
    return false;
}

// Removes the product's whole price history without committing. A product with no history still
// returns true.
bool TDados::DeletarUltimoPreco(int IdProduto)
{
    try {
        db::Query q(Conexao);
        q.exec(QStringLiteral("DELETE FROM PROD_ULTIMOS_PRECOS WHERE FKPRODUTO = :PRODUTO"),
               {{QStringLiteral("PRODUTO"), IdProduto}});
        return true;
    } catch (const std::exception &e) {
        GravaLog(QStringLiteral("Produtos"),
                 QStringLiteral("DeletarUltimoPreco produto %1: %2").arg(IdProduto).arg(mensagemDePrecos(e)));
        return false;
    }
}

/*
 * Builds a company's stock inventory as of a reference day and keeps it in INVENTARIO for later
 * listing, correction and totalling. The quantities come from netting fiscal entries against
 * exits, and each is priced at the product's cost and grouped under its tax situation. Gerar
 * replaces the company's stored rows with what Fonte computes; Lista, AlterarQuantidade and Totais
 * then work on those stored rows and never go back to the movements. Statements that touch
 * INVENTARIO are all limited to empresa_, so companies sharing the table do not disturb each
 * other.
 */
#include "catalogue/Inventario.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QStringList>

#include <algorithm>

using db::Decimal;

namespace estoque {

namespace {

// The eight fiscal movements of a company before the reference day, one row per movement:
// PRODUTO, ENTRADA, SAIDA. Invoices count by their CFOP's direction whatever the operation
// (internal or interstate): a product is netted over all of them.
const char *const RamosInventario =
    "SELECT ci.FK_PRODUTO AS PRODUTO, CAST(COALESCE(ci.E_MEDIO, 0) AS NUMERIC(18,6)) AS ENTRADA, CAST(0 AS NUMERIC(18,6)) AS SAIDA "
    "FROM COMPRA_ITENS ci JOIN COMPRA co ON co.ID = ci.FK_COMPRA "
    "WHERE co.DTENTRADA < :DATA AND co.STATUS = 'F' AND co.EHFISCAL = 'S' AND co.EMPRESA = :EMPRESA "
    "UNION ALL SELECT vd.ID_PRODUTO, CAST(0 AS NUMERIC(18,6)), CAST(COALESCE(vd.QTD, 0) AS NUMERIC(18,6)) "
    "FROM NFCE_DETALHE vd JOIN NFCE_MASTER vm ON vm.CODIGO = vd.FKVENDA "
    "WHERE vm.DATA_EMISSAO < :DATA AND vm.SITUACAO = 'T' AND vm.FKEMPRESA = :EMPRESA "
    "UNION ALL SELECT nfd.ID_PRODUTO, CAST(IIF(CFOP.TIPO = 'E', COALESCE(nfd.QTD, 0), 0) AS NUMERIC(18,6)), "
    "CAST(IIF(CFOP.TIPO = 'S', COALESCE(nfd.QTD, 0), 0) AS NUMERIC(18,6)) "
    "FROM NFE_DETALHE nfd JOIN NFE_MASTER nfm ON nfm.CODIGO = nfd.FKNFE JOIN CFOP ON CFOP.CODIGO = nfd.CFOP "
    "WHERE nfm.DATA_EMISSAO < :DATA AND nfm.SITUACAO = '2' AND CFOP.TIPO IN ('S', 'E') AND CFOP.MOV_ES = 'S' "
    "AND CFOP.OPERACAO IN ('I', 'E') AND nfm.FKEMPRESA = :EMPRESA "
    "UNION ALL SELECT ae.FKPRODUTO, CAST(IIF(ae.E_S = 'E', ae.QTD_F, 0) AS NUMERIC(18,6)), CAST(IIF(ae.E_S = 'S', ae.QTD_F, 0) AS NUMERIC(18,6)) "
    "FROM ACERTA_ESTOQUE ae JOIN PRODUTO pe ON pe.CODIGO = ae.FKPRODUTO "
    "WHERE ae.DATA < :DATA AND ae.E_S IN ('E', 'S') AND ae.QTD_F > 0 AND pe.EMPRESA = :EMPRESA";

// The inner join to the tax table drops a product whose situation code has no match there. HAVING
// works on the net over all branches: entries of 10 and exits of 4 give a SALDO of 6, while 3 and
// 3 give 0 and the product is left out. A null TIPO counts as blank and passes the '07' test.
QString sqlFonte(bool simples)
{
    const QString tabela = simples ? QStringLiteral("CSOSN") : QStringLiteral("CST_ICMS");
    // CSTICMS is matched on its second and third characters only, so '060' looks up '60'; CSOSN is
    // compared whole.
    const QString situacao = simples ? QStringLiteral("P.CSOSN") : QStringLiteral("SUBSTRING(P.CSTICMS FROM 2 FOR 2)");
    return QStringLiteral("SELECT T.CODIGO AS CODTRIB, T.DESCRICAO AS TRIBUTACAO, P.CODIGO, P.DESCRICAO, COALESCE(P.PR_CUSTO, 0) AS PR_CUSTO, "
                          "SUM(M.ENTRADA) AS QTDE, SUM(M.SAIDA) AS QTDS, SUM(M.ENTRADA - M.SAIDA) AS SALDO FROM (%1) M "
                          "JOIN PRODUTO P ON P.CODIGO = M.PRODUTO JOIN %2 T ON T.CODIGO = %3 "
                          "WHERE COALESCE(TRIM(T.CODIGO), '') <> '' AND COALESCE(P.TIPO, '') NOT STARTING WITH '07' "
                          "GROUP BY 1, 2, 3, 4, 5 HAVING SUM(M.ENTRADA - M.SAIDA) > 0 ORDER BY 2, 4")
        .arg(QLatin1String(RamosInventario), tabela, situacao);
}

// The rows go to the database this many at a time, in one statement (a row per statement
// made the generation one round trip per product).
constexpr int LinhasPorBloco = 32;

// An EXECUTE BLOCK inserting `n` rows of this company: parameters E and, for row i, Pi, Di, Ci,
// Ti, Ui (cost), Qi, Vi (total).
QString insercaoEmBloco(int n)
{
    // E is declared once and shared by all the rows, while the other seven names carry the row
    // index. Two rows therefore take 1 + 2 * 7 = 15 parameters, and a full block of 32 takes 225.
    QStringList entrada{QStringLiteral("E INTEGER = :E")}, corpo;
    for (int i = 0; i < n; ++i) {
        entrada << QStringLiteral("P%1 INTEGER = :P%1, D%1 VARCHAR(100) = :D%1, C%1 INTEGER = :C%1, T%1 VARCHAR(100) = :T%1, "
                                  "U%1 NUMERIC(18,4) = :U%1, Q%1 NUMERIC(18,4) = :Q%1, V%1 NUMERIC(18,4) = :V%1")
                       .arg(i);
        // Within the body, the colon names refer to the block's own inputs declared above, so
        // names and indexes must match in both lists and in the parameters Gerar fills.
        corpo << QStringLiteral("INSERT INTO INVENTARIO (FK_EMPRESA, FK_PRODUTO, DESCRICAO, CODIGO, TRIBUTACAO, PR_CUSTO, QTD, TOTAL) "
                                "VALUES (:E, :P%1, :D%1, :C%1, :T%1, :U%1, :Q%1, :V%1);")
                     .arg(i);
    }
    return QStringLiteral("EXECUTE BLOCK (") + entrada.join(QStringLiteral(", ")) + QStringLiteral(") AS BEGIN ")
        + corpo.join(QLatin1Char(' ')) + QStringLiteral(" END");
}

// Leading zeros are lost and text that is not a number becomes 0, so "102" gives 102, while "00"
// and a code with letters both give 0.
int numeroDaSituacao(const QString &codigo)
{
    bool ok = false;
    const int n = codigo.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// Fonte and AlterarQuantidade both price through here, so a corrected row is rounded like a
// generated one: 2.5 at 1.33 is 3.325, stored as 3.33.
Decimal TotalInventario(const Decimal &qtd, const Decimal &prCusto)
{
    return (qtd * prCusto).rounded(2, Decimal::Rounding::HalfAwayFromZero);
}

std::vector<TLinhaInventario> TInventario::Fonte(const QDate &referencia)
{
    db::Connection &c = dados_.Conexao;
    db::Connection::ReadingScope leitura(c);
    const int crt = int(c.scalar(QStringLiteral("SELECT COALESCE(CRT, 1) FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa_}}).toInt());
    db::Query q(c, &c.reading());
    // Regimes 1 and 4 classify by CSOSN, the others by CST; a null CRT was already read as 1. The
    // date test is strict, so a reference of 1 January counts movements up to 31 December.
    q.exec(sqlFonte(crt == 1 || crt == 4), {{QStringLiteral("DATA"), referencia}, {QStringLiteral("EMPRESA"), empresa_}});
    std::vector<TLinhaInventario> r;
    while (q.next()) {
        TLinhaInventario l;
        l.codigo = numeroDaSituacao(q.field(0).asString());
        l.tributacao = q.field(1).asString().trimmed();
        l.produto = int(q.field(2).asInt());
        l.descricao = q.field(3).asString().trimmed();
        l.prCusto = q.field(4).asDecimal();
        // Rounded to the four decimals of the insert parameter before the total is taken, so the
        // total comes from the quantity that is stored.
        l.qtd = q.field(7).asDecimal().rounded(4, Decimal::Rounding::HalfAwayFromZero);
        l.total = TotalInventario(l.qtd, l.prCusto);
        r.push_back(l);
    }
    return r;
}

int TInventario::Gerar(const QDate &referencia, const std::function<void(int, int)> &progresso)
{
    // The source is read in full before the writing transaction starts, so a failure here leaves
    // the stored inventory as it was.
    const std::vector<TLinhaInventario> linhas = Fonte(referencia);
    db::Connection &c = dados_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    try {
        db::Query q(c, tx.get());
        // Delete and inserts share one transaction, so a failure brings the previous inventory
        // back. Quantities corrected by hand are lost on success, and an empty source commits an
        // empty inventory.
        q.exec(QStringLiteral("DELETE FROM INVENTARIO WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), empresa_}});
        q.close();
        const int total = int(linhas.size());
        int n = 0;
        while (n < total) {
            // The last block takes what is left: 70 rows go as 32, 32 and 6.
            const int bloco = std::min(LinhasPorBloco, total - n);
            QVariantHash params{{QStringLiteral("E"), empresa_}};
            for (int i = 0; i < bloco; ++i) {
                // The optional hook gets the row's index in the whole run, so i = 1 in the second
                // block is 33. It runs before the block is sent, and an exception from it undoes
                // the generation.
                if (antesDeGravar)
                    antesDeGravar(n + i);
                const TLinhaInventario &l = linhas[size_t(n + i)];
                const QString k = QString::number(i);
                params.insert(QLatin1Char('P') + k, l.produto);
                // Cut to the declared VARCHAR(100), as a longer text would make the statement
                // fail.
                params.insert(QLatin1Char('D') + k, l.descricao.left(100));
                params.insert(QLatin1Char('C') + k, l.codigo);
                params.insert(QLatin1Char('T') + k, l.tributacao.left(100));
                params.insert(QLatin1Char('U') + k, QVariant::fromValue(l.prCusto));
                params.insert(QLatin1Char('Q') + k, QVariant::fromValue(l.qtd));
                params.insert(QLatin1Char('V') + k, QVariant::fromValue(l.total));
            }
            q.exec(insercaoEmBloco(bloco), params);
            n += bloco;
            // Reported per block and before the commit, so reaching the total does not yet mean
            // the inventory is stored.
            if (progresso)
                progresso(n, total);
        }
        tx->commit();
        TLog::Info(QStringLiteral("Produtos"), QStringLiteral("inventario gerado"),
                   QStringLiteral("empresa %1 | referencia %2 | %3 linha(s)").arg(empresa_).arg(referencia.toString(Qt::ISODate)).arg(n));
        return n;
    } catch (...) {
        if (tx->isActive())
            tx->rollback();
        throw;
    }
}

// The filter matches the start of the description; an empty one becomes '%' and matches any
// description that is not null.
std::vector<TLinhaInventario> TInventario::Lista(const QString &filtro)
{
    db::Connection &c = dados_.Conexao;
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT FK_PRODUTO, DESCRICAO, CODIGO, TRIBUTACAO, PR_CUSTO, QTD, TOTAL FROM INVENTARIO WHERE FK_EMPRESA = :E "
                          "AND DESCRICAO LIKE :F ORDER BY DESCRICAO"),
           {{QStringLiteral("E"), empresa_}, {QStringLiteral("F"), filtro + QLatin1Char('%')}});
    std::vector<TLinhaInventario> r;
    // The braces fill the row by position, so the SELECT columns must stay in the order of the
    // struct's fields.
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), int(q.field(2).asInt()), q.field(3).asString().trimmed(),
                     q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asDecimal()});
    return r;
}

void TInventario::AlterarQuantidade(int produto, int codigo, const Decimal &qtd)
{
    db::Connection &c = dados_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    q.exec(QStringLiteral("SELECT COALESCE(PR_CUSTO, 0) FROM INVENTARIO WHERE FK_EMPRESA = :E AND FK_PRODUTO = :P AND CODIGO = :C"),
           {{QStringLiteral("E"), empresa_}, {QStringLiteral("P"), produto}, {QStringLiteral("C"), codigo}});
    // The cost is the one stored with the inventory row, so a later change of the product's price
    // does not alter the valuation. With no such row the cost is 0 and the UPDATE finds nothing to
    // change.
    const Decimal custo = q.next() ? q.field(0).asDecimal() : Decimal();
    q.close();
    q.exec(QStringLiteral("UPDATE INVENTARIO SET QTD = :Q, TOTAL = :T WHERE FK_EMPRESA = :E AND FK_PRODUTO = :P AND CODIGO = :C"),
           {{QStringLiteral("Q"), QVariant::fromValue(qtd)}, {QStringLiteral("T"), QVariant::fromValue(TotalInventario(qtd, custo))},
            {QStringLiteral("E"), empresa_}, {QStringLiteral("P"), produto}, {QStringLiteral("C"), codigo}});
    tx->commit();
}

std::vector<TLinhaInventario> TInventario::Totais()
{
    db::Connection &c = dados_.Conexao;
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    // Grouped by code and text together, so situations that share a code but differ in description
    // keep separate totals.
    q.exec(QStringLiteral("SELECT CODIGO, TRIBUTACAO, SUM(TOTAL) FROM INVENTARIO WHERE FK_EMPRESA = :E GROUP BY CODIGO, TRIBUTACAO "
                          "ORDER BY CODIGO"),
           {{QStringLiteral("E"), empresa_}});
    std::vector<TLinhaInventario> r;
    while (q.next()) {
        // Only the situation and its total are filled; the product fields keep their defaults.
        TLinhaInventario l;
        l.codigo = int(q.field(0).asInt());
        l.tributacao = q.field(1).asString().trimmed();
        l.total = q.field(2).asDecimal();
        r.push_back(l);
    }
    return r;
}

} // namespace estoque

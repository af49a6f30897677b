/*
 * Records productions of composed products, with the stock moves they cause, and undoes them.
 * Lista, ProdutosOferecidos and Conferir only read, through the connection's shared reading
 * transaction. Gravar runs Conferir first, then opens its own transaction and writes the
 * production row, the entry of the product and the exit of each component. Excluir works back from
 * the trace rows that Gravar left, not from the recipe. Both pass their transaction to every
 * TDMEstoque call, which is what ties the moves to the production row.
 */
#include "catalogue/Fabricacao.h"

#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"

namespace estoque {

using db::Decimal;

namespace {
// Text given to every trace row of a production. Excluir finds those rows by FK_FABRICA, not by
// this text.
const QString kTransacao = QStringLiteral("PRODUTO FABRICADO");
// Binds the Decimal itself, so a quantity does not pass through floating point on its way to the
// parameter.
QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }
} // namespace

TFabricacao::TFabricacao(TDados &dados, TDMEstoque &estoque, int empresa) : dados_(dados), estoque_(estoque), empresa_(empresa) {}

QList<TProducao> TFabricacao::Lista(const QDate &de, const QDate &ate, TBuscaFabrica coluna, const QString &texto, bool descendente,
                                    bool porParte)
{
    // The company is tested on the product, through EXISTS, so a production is listed once and
    // only if its product belongs to empresa_.
    QString sql = QStringLiteral("SELECT F.CODIGO, F.DATA, F.FK_PRODUTO, F.DESCRICAO, F.NUMERO_NFE, F.QUANTIDADE FROM PRODUTO_FABRICADOS F "
                                 "WHERE F.DATA BETWEEN :DATA1 AND :DATA2 AND EXISTS (SELECT 1 FROM PRODUTO P WHERE P.CODIGO = F.FK_PRODUTO "
                                 "AND P.EMPRESA = :EMPRESA)");
    QVariantHash p{{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("EMPRESA"), empresa_}};
    const QString t = texto.trimmed();
    const QString dir = descendente ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QString ordem;
    switch (coluna) {
    case TBuscaFabrica::Data:
        // The typed text is ignored for this column; the period is the only filter.
        ordem = QStringLiteral(" ORDER BY F.DATA") + dir;
        break;
    case TBuscaFabrica::Codigo: {
        if (!t.isEmpty()) {
            bool ok = false;
            const qlonglong n = t.toLongLong(&ok);
            sql += QStringLiteral(" AND F.FK_PRODUTO = :BUSCA");
            // Text that is not a valid code searches for -1, a product Gravar refuses, instead of
            // listing everything.
            p.insert(QStringLiteral("BUSCA"), ok && n >= 0 && n <= 2147483647LL ? int(n) : -1);
        }
        ordem = QStringLiteral(" ORDER BY F.FK_PRODUTO") + dir;
        break;
    }
    case TBuscaFabrica::Descricao:
        if (!t.isEmpty()) {
            sql += QStringLiteral(" AND F.DESCRICAO LIKE :BUSCA");
            // Compared as typed, whereas ProdutosOferecidos puts both sides in upper case.
            p.insert(QStringLiteral("BUSCA"), (porParte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
        }
        ordem = QStringLiteral(" ORDER BY F.DESCRICAO") + dir;
        break;
    case TBuscaFabrica::Quantidade:
        // The number is a minimum, not an exact match: 5 finds 5 and 7.5 but not 4.99. Text that
        // is not a number leaves the list unfiltered.
        if (const auto v = Decimal::parse(t)) {
            sql += QStringLiteral(" AND F.QUANTIDADE >= :BUSCA");
            p.insert(QStringLiteral("BUSCA"), dec(*v));
        }
        ordem = QStringLiteral(" ORDER BY F.QUANTIDADE") + dir;
        break;
    case TBuscaFabrica::NFe:
        break;
    }
    QList<TProducao> r;
    // Declared before the query, so that the query is destroyed first, while the scope is still
    // held.
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql + ordem + QStringLiteral(", F.CODIGO"), p);
    // The values fill TProducao by position, so the select list and the struct's fields must keep
    // the same order.
    while (q.next())
        r.append({int(q.field(0).asInt()), q.field(1).asDate(), int(q.field(2).asInt()), q.field(3).asString(), int(q.field(4).asInt()),
                  q.field(5).asDecimal()});
    return r;
}

// An empty search offers all the company's products marked FABRICADO = 'S'.
QList<TProdutoFabricado> TFabricacao::ProdutosOferecidos(const QString &busca, bool porParte)
{
    QString sql = QStringLiteral("SELECT CODIGO, DESCRICAO, QTD_ATUAL, PR_VENDA FROM PRODUTO WHERE FABRICADO = 'S' AND EMPRESA = :E");
    QVariantHash p{{QStringLiteral("E"), empresa_}};
    const QString t = busca.trimmed().toUpper();
    if (!t.isEmpty()) {
        bool numero = true;
        // One character that is not a digit makes the whole text a description search, so "3M" or
        // "-5" is not taken for a code.
        for (QChar ch : t)
            numero = numero && ch.isDigit();
        if (numero) {
            sql += QStringLiteral(" AND CODIGO = :B");
            // Nine digits always fit an int; a longer number becomes -1 instead of overflowing.
            p.insert(QStringLiteral("B"), t.size() <= 9 ? t.toInt() : -1);
        } else {
            sql += QStringLiteral(" AND UPPER(DESCRICAO) LIKE :B");
            p.insert(QStringLiteral("B"), (porParte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
        }
    }
    QList<TProdutoFabricado> r;
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql + QStringLiteral(" ORDER BY DESCRICAO"), p);
    while (q.next())
        r.append({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asDecimal(), q.field(3).asDecimal()});
    return r;
}

// Answers the first failed check only. That the product exists is not tested here but in Gravar,
// inside its transaction.
QString TFabricacao::Conferir(int produto, const Decimal &quantidade, int numeroNfe)
{
    if (produto <= 0)
        return QStringLiteral("Informe o Produto!");
    if (!(quantidade > Decimal()))
        return QStringLiteral("Informe a quantidade do produto!");
    if (numeroNfe > 0) {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        const QVariantHash nota{{QStringLiteral("N"), numeroNfe}, {QStringLiteral("E"), empresa_}};
        // The second count also needs the product; the other two bind just the invoice number and
        // company.
        QVariantHash item = nota;
        item.insert(QStringLiteral("P"), produto);
        const auto conta = [&](const QString &sql, const QVariantHash &p) {
            q.exec(sql, p);
            const qint64 n = q.next() ? q.field(0).asInt() : 0;
            // The same query object runs up to three statements, so each is closed before the
            // next.
            q.close();
            return n;
        };
        QString r;
        // The order makes the message precise: a missing invoice would fail the two later counts
        // as well, and these run only when the earlier ones pass.
        if (conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE NUMERO = :N AND FKEMPRESA = :E"), nota) == 0)
            r = QStringLiteral("Nota não foi localizada!");
        else if (conta(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE D JOIN NFE_MASTER M ON M.CODIGO = D.FKNFE "
                                      "WHERE M.NUMERO = :N AND M.FKEMPRESA = :E AND D.ID_PRODUTO = :P"), item) == 0)
            r = QStringLiteral("Produto não foi localizado na nota!");
        else if (conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE NUMERO = :N AND FKEMPRESA = :E AND SITUACAO = '2'"), nota) == 0)
            r = QStringLiteral("Nota não foi transmitida!");
        return r;
    }
    return QString();
}

int TFabricacao::Gravar(int produto, const Decimal &quantidade, int numeroNfe, const QDate &data)
{
    // Refusals found here cost nothing to undo, as no transaction has been opened yet.
    const QString recusa = Conferir(produto, quantidade, numeroNfe);
    if (!recusa.isEmpty())
        throw EProducao(recusa);
    std::unique_ptr<db::Transaction> tx = dados_.Conexao.newTransaction();
    tx->start();
    int codigo = 0;
    try {
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :P AND EMPRESA = :E"),
               {{QStringLiteral("P"), produto}, {QStringLiteral("E"), empresa_}});
        // Conferir only requires a code above 0; this refuses one that does not exist or belongs
        // to another company. The throw passes through the catch below, which ends the
        // transaction.
        if (!q.next())
            throw EProducao(QStringLiteral("Informe o Produto!"));
        const QString descricao = q.field(0).asString();
        q.close();
        // The code is needed before any move, because the trace rows store it and Excluir later
        // searches by it.
        codigo = dados_.ProximoCodigoGerador(QStringLiteral("PRODUTO_FABRICADOS"), QStringLiteral("CODIGO"),
                                             QStringLiteral("GEN_PRODUTO_FABRICADOS_ID"), tx.get());
        // The description is copied, cut to 100 characters, so the row keeps the name the product
        // had when made. No invoice is stored as null, not 0. Rounding to 4 decimals applies to
        // this row alone; the moves below receive the quantity as given.
        q.exec(QStringLiteral("INSERT INTO PRODUTO_FABRICADOS (CODIGO, DATA, FK_PRODUTO, DESCRICAO, NUMERO_NFE, QUANTIDADE) "
                              "VALUES (:C, :D, :P, :DS, :N, :Q)"),
               {{QStringLiteral("C"), codigo},
                {QStringLiteral("D"), data},
                {QStringLiteral("P"), produto},
                {QStringLiteral("DS"), descricao.left(100)},
                {QStringLiteral("N"), numeroNfe > 0 ? QVariant(numeroNfe) : QVariant()},
                {QStringLiteral("Q"), dec(quantidade.rounded(4))}});
        if (AposEtapa)
            AposEtapa(QStringLiteral("linha"));
        // Trace and balance go in pairs with the same quantity and direction. A balance changed
        // without its trace row could not be reversed by Excluir.
        estoque_.InsereProdutoFabricado(produto, QStringLiteral("E"), quantidade, Decimal(), kTransacao, codigo, true, tx.get());
        estoque_.AtualizaEstoque(produto, quantidade, Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, tx.get());
        if (AposEtapa)
            AposEtapa(QStringLiteral("produto"));
        // The recipe is read to its end before the first component moves, so no result is being
        // read while stock is written. A product without a recipe gets its entry and no exits.
        QList<QPair<int, Decimal>> receita;
        q.exec(QStringLiteral("SELECT ID_PRODUTO, QUANTIDADE FROM PRODUTO_COMPOSICAO WHERE FK_PRODUTO = :P"), {{QStringLiteral("P"), produto}});
        while (q.next())
            receita.append({int(q.field(0).asInt()), q.field(1).asDecimal()});
        int n = 0;
        for (const auto &[componente, porUnidade] : receita) {
            // Making 10 units with 0.25 of a component in each takes 2.5 of it out of stock.
            const Decimal qtd = quantidade * porUnidade;
            estoque_.InsereProdutoFabricado(componente, QStringLiteral("S"), qtd, Decimal(), kTransacao, codigo, true, tx.get());
            estoque_.AtualizaEstoque(componente, qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"), true, tx.get());
            if (AposEtapa)
                AposEtapa(QStringLiteral("componente %1").arg(++n));
        }
        tx->commit();
    } catch (...) {
        // Reached by any failure, including a throw from AposEtapa or a failed commit; the caller
        // still receives the original exception.
        tx->rollback();
        throw;
    }
    return codigo;
}

bool TFabricacao::Excluir(int codigo)
{
    std::unique_ptr<db::Transaction> tx = dados_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT FK_PRODUTO FROM PRODUTO_FABRICADOS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        if (!q.next()) {
            // Nothing was written; this just ends the transaction before answering.
            tx->rollback();
            return false;
        }
        q.close();
        // Exactly what the production moved: its trace, entry of the product and exits of the components.
        struct Movido {
            int produto;
            QString es;
            Decimal qtd;
        };
        // The moves are copied out first, because the trace is deleted further down and q is used
        // again for that.
        QList<Movido> movidos;
        q.exec(QStringLiteral("SELECT FKPRODUTO, E_S, QTD_A FROM ACERTA_ESTOQUE WHERE FK_FABRICA = :C ORDER BY CODIGO"),
               {{QStringLiteral("C"), codigo}});
        // The direction is trimmed because trailing blanks would make the comparison with "E" fail
        // and reverse an entry the wrong way.
        while (q.next())
            movidos.append({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asDecimal()});
        int n = 0;
        for (const Movido &m : movidos) {
            // The direction is swapped and the quantity kept: a trace of E 10 for the product and
            // S 2.5 for a component takes 10 from the first and returns 2.5 to the second.
            estoque_.AtualizaEstoque(m.produto, m.qtd, Decimal(), m.es == QLatin1String("E") ? QStringLiteral("S") : QStringLiteral("E"),
                                     QStringLiteral("R"), true, tx.get());
            if (AposEtapa)
                AposEtapa(QStringLiteral("excluir %1").arg(++n));
        }
        // The trace is the only record of what to reverse, so it goes after the moves, and before
        // the production row it points to. A failure in either delete also undoes the reversed
        // balances.
        q.exec(QStringLiteral("DELETE FROM ACERTA_ESTOQUE WHERE FK_FABRICA = :C"), {{QStringLiteral("C"), codigo}});
        q.exec(QStringLiteral("DELETE FROM PRODUTO_FABRICADOS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
    return true;
}

} // namespace estoque

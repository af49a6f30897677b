/*
 * Builds one filter from the chosen field and the typed text, runs it over PRODUTO and words the
 * status line from the number of rows. Input that cannot match a code is answered without touching
 * the database. A description search goes through the in-memory index when that is usable and
 * otherwise falls back to LIKE.
 */
#include "products/PesquisaProduto.h"

#include "base/log/Log.h"
#include "catalogue/IndiceDescricoesVuk.h"

namespace produtos {

// Keeps only ASCII 0 to 9, so "12-3 a" gives "123"; digits of other scripts are dropped.
QString SoDigitosDe(const QString &texto)
{
    QString d;
    for (QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d += c;
    return d;
}

TResultadoPesquisa PesquisarProdutos(db::Connection &c, int campo, const QString &texto, vuk::TIndiceDescricoesVuk *indice, int empresa)
{
    TResultadoPesquisa r;
    const QString t = texto.trimmed();
    QString filtro;
    QVariantHash p;
    if (t.isEmpty()) {
        filtro = QStringLiteral(" ORDER BY CODIGO ROWS 200");
    } else if (campo == cpCodigo) {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // toLongLong also takes a sign, so the digits test is what refuses "+5" and "-5".
        if (!ok || SoDigitosDe(t) != t) {
            r.Status = QStringLiteral("O código aceita só números. Para procurar por texto, use Descrição.");
            return r;
        }
        // CODIGO is bound as an int; a larger number cannot be a code, so it is reported as not
        // found instead of overflowing.
        if (n < 0 || n > 2147483647) {
            r.Status = QStringLiteral("Nenhum produto encontrado.");
            return r;
        }
        filtro = QStringLiteral(" WHERE CODIGO = :PCOD ORDER BY CODIGO");
        p.insert(QStringLiteral("PCOD"), int(n));
    } else if (campo == cpCodBarras) {
        filtro = QStringLiteral(" WHERE CODBARRA LIKE :PBAR ORDER BY CODBARRA ROWS 500");
        // Only the end is open: "789" finds bar codes that begin with 789, not those that contain
        // it.
        p.insert(QStringLiteral("PBAR"), t.left(19) + QLatin1Char('%'));
    } else if (indice && empresa > 0 && indice->Atualizar()) {
        // The first 500 codes whose description holds the text, in description order.
        QStringList codigos;
        indice->Percorrer(empresa, t.left(98).toUtf8(), [&](int codigo) {
            codigos << QString::number(codigo);
            return codigos.size() < 500;
        });
        // An empty IN () is not valid SQL, so a lone -1 keeps the statement runnable.
        if (codigos.isEmpty())
            codigos << QStringLiteral("-1");
        filtro = QStringLiteral(" WHERE CODIGO IN (%1) ORDER BY DESCRICAO").arg(codigos.join(QLatin1Char(',')));
    } else {
        filtro = QStringLiteral(" WHERE DESCRICAO LIKE :PDES ORDER BY DESCRICAO ROWS 500");
        p.insert(QStringLiteral("PDES"), QLatin1Char('%') + t.left(98) + QLatin1Char('%'));
    }
    try {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, CODBARRA, DESCRICAO, GRUPO, PR_VENDA FROM PRODUTO") + filtro, p);
        while (q.next())
            r.Linhas.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asString(), int(q.field(3).asInt()),
                                q.field(4).asDecimal()});
        c.commit();
    } catch (const db::Error &e) {
        c.rollback();
        // Rows read before the failure are dropped, so an error does not come with a partial list.
        r.Linhas.clear();
        r.Status = QStringLiteral("Não foi possível pesquisar. Veja o log de Produtos.");
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("pesquisa de produto"),
                   QStringLiteral("campo=%1 texto=%2 | %3").arg(campo).arg(t, e.message()));
        return r;
    }
    const int n = int(r.Linhas.size());
    if (n == 0)
        r.Status = QStringLiteral("Nenhum produto encontrado.");
    else if (!t.isEmpty() && n > 499)
        r.Status = QStringLiteral("Mostrando os %1 primeiros. Refine a pesquisa.").arg(500);
    else if (!t.isEmpty())
        r.Status = QStringLiteral("%1 produto(s).").arg(n);
    else if (n == 1)
        r.Status = QStringLiteral("1 produto. Digite para pesquisar.");
    else
        r.Status = QStringLiteral("Primeiros %1 produtos. Digite para pesquisar.").arg(n);
    return r;
}

} // namespace produtos

/*
 * Lists pre-sale orders and their items, and decides which orders may be changed or deleted.
 * ConsultarTolvisas builds one query from the company, the tab and the chosen column, which sets
 * both the search and the sorting. ExcluirTolvisa reads the order's situation afresh, lets
 * RecusaExcluirTolvisa judge it and then deletes in one transaction. Bad input and refusals are
 * thrown as std::runtime_error with a Portuguese message.
 */
#include "presale/ListaTolvisa.h"

#include "platform/db/Database.h"

#include <QLocale>

namespace presale {

using db::Decimal;

QString StatusTolvisa(const QString &s)
{
    const QString t = s.trimmed();
    if (t == u"X")
        return QStringLiteral("ABERTA");
    if (t == u"F")
        return QStringLiteral("FINALIZADA");
    if (t == u"C")
        return QStringLiteral("CANCELADA");
    if (t == u"I")
        return QStringLiteral("IMPORTADA");
    return QStringLiteral("NÃO IDENTIFICADO");
}

namespace {

// An empty text or a day that does not exist, such as "31/02/2024", is refused rather than
// searched for.
QDate data(const QString &texto)
{
    const QDate d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        throw std::runtime_error(QStringLiteral("'%1' não é uma data válida").arg(texto.trimmed()).toStdString());
    return d;
}

Decimal valor(const QString &texto)
{
    // the amount columns accept digits and the point as typed
    const auto v = Decimal::parse(texto.trimmed());
    if (!v)
        throw std::runtime_error(QStringLiteral("'%1' não é um valor válido").arg(texto.trimmed()).toStdString());
    return *v;
}

} // namespace

std::vector<TLinhaTolvisa> ConsultarTolvisas(db::Connection &c, const TFiltroTolvisa &f)
{
    QString sql = QStringLiteral(
        "SELECT P.RAZAO, V.NOME, M.CODIGO, M.DATA_EMISSAO, M.SUBTOTAL, M.DESCONTO, M.TOTAL, M.SITUACAO "
        "FROM TOLVISA_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
        "LEFT JOIN VENDEDORES V ON V.CODIGO = M.FK_VENDEDOR WHERE M.FKEMPRESA = :EMPRESA");
    QVariantHash p{{QStringLiteral("EMPRESA"), f.Empresa}};
    // The enum's number is the position in this array, so both must keep the same order.
    static const char *const abas[] = {"", "X", "F", "C", "I"};
    if (f.Aba != TAbaTolvisa::Todas) {
        sql += QStringLiteral(" AND M.SITUACAO = :SITUACAO");
        p.insert(QStringLiteral("SITUACAO"), QString::fromLatin1(abas[int(f.Aba)]));
    }
    const QString texto = f.Texto.trimmed();
    // Column numbers here must agree with the `ordem` array below. Except for the dates, an empty
    // search text adds no condition.
    switch (f.Coluna) {
    case 0:
        if (!texto.isEmpty()) {
            bool ok = false;
            const qint64 n = texto.toLongLong(&ok);
            if (!ok)
                throw std::runtime_error(QStringLiteral("'%1' não é um código válido").arg(texto).toStdString());
            sql += QStringLiteral(" AND M.CODIGO = :BUSCA");
            p.insert(QStringLiteral("BUSCA"), n);
        }
        break;
    case 1:
    case 2:
        if (!texto.isEmpty()) {
            // The trimmed text only decides whether to search; the text is bound as typed, so "ANA
            // " finds "ANA SILVA" but not "ANABELA". Orders without a customer or seller drop out
            // here, since their joined name is null.
            sql += f.Coluna == 1 ? QStringLiteral(" AND P.RAZAO STARTING WITH :BUSCA") : QStringLiteral(" AND V.NOME STARTING WITH :BUSCA");
            p.insert(QStringLiteral("BUSCA"), f.Texto);
        }
        break;
    case 3:
        // This column filters even when the search text is empty, so both dates must be valid.
        // Both ends are included.
        sql += QStringLiteral(" AND M.DATA_EMISSAO BETWEEN :INI AND :FIM");
        p.insert(QStringLiteral("INI"), data(f.DataInicial));
        p.insert(QStringLiteral("FIM"), data(f.DataFinal));
        break;
    case 4:
    case 5:
    case 6:
        if (!texto.isEmpty()) {
            static const char *const col[] = {"M.SUBTOTAL", "M.DESCONTO", "M.TOTAL"};
            // A column name cannot be a parameter, so it is put into the text from a fixed array:
            // column 5 takes index 1, M.DESCONTO. The amount must match exactly.
            sql += QStringLiteral(" AND %1 = :BUSCA").arg(QLatin1String(col[f.Coluna - 4]));
            p.insert(QStringLiteral("BUSCA"), QVariant::fromValue(valor(texto)));
        }
        break;
    default:
        break;
    }
    static const char *const ordem[] = {"M.CODIGO DESC", "P.RAZAO", "V.NOME", "M.DATA_EMISSAO", "M.SUBTOTAL",
                                        "M.DESCONTO", "M.TOTAL", "M.SITUACAO"};
    // The clamp keeps the index inside the eight entries: -1 sorts by code, newest number first,
    // and 9 by situation. Column 7 sorts but has no search of its own.
    sql += QStringLiteral(" ORDER BY ") + QLatin1String(ordem[std::clamp(f.Coluna, 0, 7)]);
    std::vector<TLinhaTolvisa> r;
    // Declared before the query, so the query is destroyed before this scope ends.
    db::Connection::ReadingScope leitura(c);
    db::Query q(c);
    q.exec(sql, p);
    // Fields are read by position; a change to the SELECT list must be followed here.
    while (q.next()) {
        TLinhaTolvisa l;
        l.Cliente = q.field(0).asString();
        l.Vendedor = q.field(1).asString();
        l.Codigo = int(q.field(2).asInt());
        l.Emissao = q.field(3).asDate();
        l.Subtotal = q.field(4).asDecimal();
        l.Desconto = q.field(5).asDecimal();
        l.Total = q.field(6).asDecimal();
        l.Situacao = q.field(7).asString().trimmed();
        l.Status = StatusTolvisa(l.Situacao);
        r.push_back(l);
    }
    return r;
}

std::vector<TItemListaTolvisa> ItensTolvisa(db::Connection &c, int codigo)
{
    std::vector<TItemListaTolvisa> r;
    db::Connection::ReadingScope leitura(c);
    db::Query q(c);
    // Prefers the product's current description to the one stored in the line, as the printed
    // order does. An order without items gives an empty list.
    q.exec(QStringLiteral("SELECT D.ITEM, D.ID_PRODUTO, COALESCE(P.DESCRICAO, D.PRODUTO), D.UNIDADE, D.QTD, D.PRECO, D.VALOR_ITEM, "
                          "D.VDESCONTO, D.TOTAL FROM TOLVISA_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "WHERE D.FK_TOLVISA = :T ORDER BY D.ITEM"),
           {{QStringLiteral("T"), codigo}});
    while (q.next()) {
        TItemListaTolvisa i;
        i.Item = int(q.field(0).asInt());
        i.Produto = int(q.field(1).asInt());
        i.Descricao = q.field(2).asString();
        i.Unidade = q.field(3).asString();
        i.Qtd = q.field(4).asDecimal();
        i.Preco = q.field(5).asDecimal();
        i.ValorItem = q.field(6).asDecimal();
        i.VDesconto = q.field(7).asDecimal();
        i.Total = q.field(8).asDecimal();
        r.push_back(i);
    }
    return r;
}

bool PodeAlterar(const QString &situacao) { return situacao.trimmed() == u"X"; }

QString SituacaoTolvisa(db::Connection &c, int codigo)
{
    return c.scalar(QStringLiteral("SELECT SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
        .toString()
        .trimmed();
}

// Open and cancelled orders may go; finished, imported and unknown ones are refused. The situation
// must come already trimmed, as SituacaoTolvisa gives it: "X " would be refused.
std::optional<QString> RecusaExcluirTolvisa(const QString &situacao)
{
    if (situacao == u"X" || situacao == u"C")
        return std::nullopt;
    return QStringLiteral("Tolvisa %1 não pode ser excluída.").arg(StatusTolvisa(situacao));
}

void ExcluirTolvisa(db::Connection &c, int codigo, bool temDireito)
{
    // The caller works out the right; without it the database is not touched.
    if (!temDireito)
        throw std::runtime_error("Usuário sem permissão para excluir a Tolvisa.");
    // The situation is read from the database, since the one on a list may have changed meanwhile.
    if (const auto r = RecusaExcluirTolvisa(SituacaoTolvisa(c, codigo)))
        throw std::runtime_error(r->toStdString());
    try {
        // Items go before their order, so no step leaves items pointing to a deleted order.
        c.execute(QStringLiteral("DELETE FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :C"), {{QStringLiteral("C"), codigo}});
        c.execute(QStringLiteral("DELETE FROM TOLVISA_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        // Both deletions take effect together. This also commits whatever else is pending on the
        // connection, and the rollback below would discard it, so call this with no other work
        // open.
        c.commit();
    } catch (...) {
        c.rollback();
        // Passes on the original exception after the rollback, with its type and message kept.
        throw;
    }
}

} // namespace presale

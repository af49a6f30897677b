#include "PesquisaProdutoVuk.h"

#include <QStringList>

namespace vuk {

QString PadraoPesquisa(const QString &texto, bool porParte)
{
    return (porParte ? QStringLiteral("%") : QString()) + texto + QLatin1Char('%');
}

TSqlPesquisa MontarPesquisaDetalhada(const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque)
{
    TSqlPesquisa r;
    QStringList onde{QStringLiteral("P.ATIVO = 'S'")};
    // A prefix without wildcards of its own is the same as STARTING WITH, which can use an index.
    auto texto = [&](const QString &campo, const QString &coluna, const QString &param) {
        const QString t = campo.trimmed().toUpper();
        if (t.isEmpty())
            return;
        if (!porParte && !t.contains(QLatin1Char('%')) && !t.contains(QLatin1Char('_'))) {
            onde << coluna + QStringLiteral(" STARTING WITH :") + param;
            r.Parametros.insert(param, t);
        } else {
            onde << coluna + QStringLiteral(" LIKE :") + param;
            r.Parametros.insert(param, PadraoPesquisa(t, porParte));
        }
    };
    const QString codigo = f.Codigo.trimmed();
    if (!codigo.isEmpty()) {
        bool ok = false;
        const qint64 n = codigo.toLongLong(&ok);
        onde << QStringLiteral("P.CODIGO = :CODIGO");
        r.Parametros.insert(QStringLiteral("CODIGO"), ok && n <= 2147483647 ? int(n) : -1);
    }
    texto(f.Descricao, QStringLiteral("P.DESCRICAO"), QStringLiteral("DESCRICAO"));
    texto(f.Referencia, QStringLiteral("P.REFERENCIA"), QStringLiteral("REFERENCIA"));
    texto(f.Localizacao, QStringLiteral("P.LOCALIZACAO"), QStringLiteral("LOCALIZACAO"));
    texto(f.Marca, QStringLiteral("M.DESCRICAO"), QStringLiteral("MARCA"));
    const QString barra = f.CodBarra.trimmed().toUpper();
    if (!barra.isEmpty()) {
        onde << QStringLiteral("P.CODBARRA = :CODBARRA");
        r.Parametros.insert(QStringLiteral("CODBARRA"), barra);
    }
    if (somenteComEstoque)
        onde << QStringLiteral("P.QTD_ATUAL > 0");
    r.Sql = QStringLiteral("SELECT P.CODIGO, P.DESCRICAO, M.DESCRICAO AS MARCA, P.PR_VENDA, P.QTD_ATUAL "
                           "FROM PRODUTO P LEFT JOIN MARCA M ON M.CODIGO = P.FK_MARCA WHERE ")
            + onde.join(QStringLiteral(" AND "))
            // A pattern that matches anywhere cannot use an index: read the table in order and sort
            // what matched ("|| ''" keeps the server from walking the description index row by
            // row, which is far slower when few products match).
            + (porParte ? QStringLiteral(" ORDER BY P.DESCRICAO || ''") : QStringLiteral(" ORDER BY P.DESCRICAO"));
    return r;
}

TAjustesPesquisa LerAjustesPesquisa(db::Connection &c, int empresa)
{
    TAjustesPesquisa a;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT PESQUISA_POR_PARTE, CHECA_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    if (q.next()) {
        a.PorParte = q.field(QStringLiteral("PESQUISA_POR_PARTE")).asString().trimmed() == QLatin1String("S");
        a.SomenteComEstoque = q.field(QStringLiteral("CHECA_ESTOQUE_FISCAL")).asString().trimmed() == QLatin1String("N");
    }
    return a;
}

QString FormatarMilhar(const db::Decimal &v)
{
    QString t = v.toString(2); // "-1234.50"
    const bool negativo = t.startsWith(QLatin1Char('-'));
    if (negativo)
        t.remove(0, 1);
    const qsizetype ponto = t.indexOf(QLatin1Char('.'));
    QString inteiro = ponto < 0 ? t : t.left(ponto);
    const QString centavos = ponto < 0 ? QStringLiteral("00") : t.mid(ponto + 1);
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return (negativo ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + centavos;
}

QString TextoBuscaPreco(const QString &campo, const QString &prefixoBalanca)
{
    const QString t = campo.toUpper();
    if (t.trimmed().isEmpty())
        return {};
    const QString prefixo = prefixoBalanca.trimmed();
    if (!prefixo.isEmpty() && t.at(0) == prefixo.at(0))
        return t.left(6) + QLatin1Char('%');
    return t + QLatin1Char('%');
}

std::optional<TPrecoEncontrado> BuscarPreco(db::Connection &c, int empresa, const QString &campo,
                                            const QString &prefixoBalanca)
{
    const QString busca = TextoBuscaPreco(campo, prefixoBalanca);
    if (busca.isEmpty())
        return std::nullopt;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, DESCRICAO, PR_VENDA FROM PRODUTO WHERE EMPRESA = :E "
                          "AND (CODBARRA LIKE :B OR DESCRICAO LIKE :B OR REFERENCIA LIKE :B) ORDER BY CODIGO"),
           {{QStringLiteral("E"), empresa}, {QStringLiteral("B"), busca}});
    if (!q.next())
        return std::nullopt;
    TPrecoEncontrado r;
    r.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    r.Produto = QString::number(r.Codigo) + QStringLiteral(" - ") + q.field(QStringLiteral("DESCRICAO")).asString().trimmed();
    const db::Field p = q.field(QStringLiteral("PR_VENDA"));
    const db::Decimal preco = p.isNull() ? db::Decimal() : p.asDecimal();
    r.Preco = QStringLiteral("R$ ") + FormatarMilhar(preco);
    return r;
}

} // namespace vuk

#include "reports/dashboards/TicketMedio.h"

#include "platform/db/Database.h"

namespace paineis {

namespace {

// Finished sales of the company in the period.
const QString VENDAS_PERIODO = QStringLiteral(
    " FROM VENDAS_MASTER V WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF");

// The channel of a sale: an empty TELA is the counter's, which the checkout writes as "VUK".
const QString CANAL = QStringLiteral(
    "CASE WHEN V.TELA IS NULL OR TRIM(V.TELA) = '' OR UPPER(TRIM(V.TELA)) = 'VUK' THEN 'Vuk' ELSE TRIM(V.TELA) END");

QString Valor(const db::Field &f, char tipo)
{
    switch (tipo) {
    case 'i': return NumeroJson(f.asInt());
    case 'n': return NumeroJson(f.isNull() ? db::Decimal() : f.asDecimal(), 4);
    case 'd': return DataJson(f.asDate());
    default: return TextoJson(f.asString().trimmed());
    }
}

} // namespace

QString TTicketMedio::NomeCanal(const QString &Codigo)
{
    const QString c = Codigo.trimmed().toUpper();
    if (c.isEmpty() || c == QLatin1String("VUK"))
        return QStringLiteral("Vuk / Balcão");
    if (c == QLatin1String("TOLVEX"))
        return QStringLiteral("Tolvisa");
    if (c == QLatin1String("DELIVERY"))
        return QStringLiteral("Delivery");
    if (c == QLatin1String("RESTAURANTE"))
        return QStringLiteral("Mesas / Comanda");
    if (c == QLatin1String("ECF"))
        return QStringLiteral("ECF");
    if (c == QLatin1String("ONLINE"))
        return QStringLiteral("Loja online");
    return Codigo.trimmed();
}

std::unique_ptr<db::Query> TTicketMedio::AbrirConsulta(const QString &Sql)
{
    auto q = std::make_unique<db::Query>(FConexao, &FConexao.reading());
    q->prepare(Sql);
    const QStringList nomes = q->paramNames();
    auto ligar = [&](const char *nome, const QVariant &v) {
        if (nomes.contains(QLatin1String(nome)))
            q->bind(QLatin1String(nome), v);
    };
    ligar("EMP", FEmpresa);
    ligar("DI", FPeriodo.Ini);
    ligar("DF", FPeriodo.Fim);
    ligar("DIANT", FPeriodo.IniAnt);
    ligar("DFANT", FPeriodo.FimAnt);
    q->exec();
    return q;
}

void TTicketMedio::AcrescentarLista(QString &Saida, const QString &Chave, const QString &Sql,
                                    const std::vector<TCampoJson> &Campos)
{
    auto q = AbrirConsulta(Sql);
    Saida += QLatin1Char(',') + Chave + QLatin1String(":[");
    bool primeiro = true;
    while (q->next()) {
        if (!primeiro)
            Saida += QLatin1Char(',');
        primeiro = false;
        Saida += QLatin1Char('{');
        for (size_t i = 0; i < Campos.size(); ++i) {
            if (i)
                Saida += QLatin1Char(',');
            Saida += Campos[i].Nome + QLatin1Char(':') + Valor(q->field(Campos[i].Coluna), Campos[i].Tipo);
        }
        Saida += QLatin1Char('}');
    }
    Saida += QLatin1Char(']');
}

QString TTicketMedio::MontarDados(const TPeriodoPainel &Periodo, const QDateTime &Agora)
{
    FPeriodo = Periodo;
    QString s;
    s.reserve(64 * 1024);
    s += QLatin1String("{empresa:") + TextoJson(FRazao.trimmed());
    s += QLatin1String(",ini:") + DataJson(Periodo.Ini) + QLatin1String(",fim:") + DataJson(Periodo.Fim);
    s += QLatin1String(",iniAnt:") + DataJson(Periodo.IniAnt) + QLatin1String(",fimAnt:") + DataJson(Periodo.FimAnt);
    s += QLatin1String(",preset:") + TextoJson(Periodo.Preset);
    s += QLatin1String(",geradoEm:") + TextoJson(Agora.toString(QStringLiteral("dd/MM/yyyy HH:mm")));

    // 1. Summary over the comparison start to the period end.
    qint64 qtd = 0;
    {
        auto q = AbrirConsulta(QStringLiteral(
            "SELECT"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA >= :DI THEN 1 ELSE 0 END), 0) QTD,"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA >= :DI THEN V.TOTAL ELSE 0 END), 0) VL,"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA >= :DI THEN V.DESCONTO ELSE 0 END), 0) DESCTO,"
            " COUNT(DISTINCT CASE WHEN V.DATA_SAIDA >= :DI THEN V.DATA_SAIDA END) DIAS,"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA >= :DI AND V.HORA IS NULL THEN 1 ELSE 0 END), 0) SEMHORA,"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA <= :DFANT THEN 1 ELSE 0 END), 0) QTDANT,"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA <= :DFANT THEN V.TOTAL ELSE 0 END), 0) VLANT"
            " FROM VENDAS_MASTER V WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F'"
            " AND V.DATA_SAIDA BETWEEN :DIANT AND :DF"));
        q->next();
        qtd = q->field(QStringLiteral("QTD")).asInt();
        s += QLatin1String(",resumo:{qtd:") + NumeroJson(qtd);
        s += QLatin1String(",vl:") + NumeroJson(q->field(QStringLiteral("VL")).asDecimal(), 4);
        s += QLatin1String(",desc:") + NumeroJson(q->field(QStringLiteral("DESCTO")).asDecimal(), 4);
        s += QLatin1String(",dias:") + NumeroJson(q->field(QStringLiteral("DIAS")).asInt());
        s += QLatin1String(",semHora:") + NumeroJson(q->field(QStringLiteral("SEMHORA")).asInt());
        s += QLatin1String(",qtdAnt:") + NumeroJson(q->field(QStringLiteral("QTDANT")).asInt());
        s += QLatin1String(",vlAnt:") + NumeroJson(q->field(QStringLiteral("VLANT")).asDecimal(), 4);
    }
    // 2. Items of the same sales.
    {
        auto q = AbrirConsulta(QStringLiteral(
            "SELECT"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA >= :DI THEN D.QTD ELSE 0 END), 0) ITENS,"
            " COALESCE(SUM(CASE WHEN V.DATA_SAIDA <= :DFANT THEN D.QTD ELSE 0 END), 0) ITENSANT"
            " FROM VENDAS_MASTER V JOIN VENDAS_DETALHE D ON D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F'"
            " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DIANT AND :DF"));
        q->next();
        s += QLatin1String(",itens:") + NumeroJson(q->field(QStringLiteral("ITENS")).asDecimal(), 4);
        s += QLatin1String(",itensAnt:") + NumeroJson(q->field(QStringLiteral("ITENSANT")).asDecimal(), 4);
    }
    // 3. Cancelled sales of the period.
    {
        auto q = AbrirConsulta(QStringLiteral(
            "SELECT COUNT(*) CANC FROM VENDAS_MASTER V WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'C'"
            " AND V.DATA_SAIDA BETWEEN :DI AND :DF"));
        q->next();
        s += QLatin1String(",canc:") + NumeroJson(q->field(QStringLiteral("CANC")).asInt()) + QLatin1Char('}');
    }

    const std::vector<TCampoJson> qv = {{"q", "Q", 'i'}, {"v", "V", 'n'}};
    auto com = [&](std::vector<TCampoJson> a) {
        a.insert(a.end(), qv.begin(), qv.end());
        return a;
    };
    // 4-7. Hours, map, weekdays, days.
    AcrescentarLista(s, QStringLiteral("horas"),
                     QStringLiteral("SELECT EXTRACT(HOUR FROM V.HORA) H, COUNT(*) Q, COALESCE(SUM(V.TOTAL), 0) V") +
                         VENDAS_PERIODO + QStringLiteral(" AND V.HORA IS NOT NULL GROUP BY 1 ORDER BY 1"),
                     com({{"h", "H", 'i'}}));
    AcrescentarLista(s, QStringLiteral("mapa"),
                     QStringLiteral("SELECT EXTRACT(WEEKDAY FROM V.DATA_SAIDA) D, EXTRACT(HOUR FROM V.HORA) H, COUNT(*) Q,"
                                    " COALESCE(SUM(V.TOTAL), 0) V") +
                         VENDAS_PERIODO + QStringLiteral(" AND V.HORA IS NOT NULL GROUP BY 1, 2"),
                     com({{"d", "D", 'i'}, {"h", "H", 'i'}}));
    AcrescentarLista(s, QStringLiteral("semana"),
                     QStringLiteral("SELECT EXTRACT(WEEKDAY FROM V.DATA_SAIDA) D, COUNT(*) Q, COALESCE(SUM(V.TOTAL), 0) V") +
                         VENDAS_PERIODO + QStringLiteral(" GROUP BY 1 ORDER BY 1"),
                     com({{"d", "D", 'i'}}));
    AcrescentarLista(s, QStringLiteral("dias"),
                     QStringLiteral("SELECT V.DATA_SAIDA D, COUNT(*) Q, COALESCE(SUM(V.TOTAL), 0) V") + VENDAS_PERIODO +
                         QStringLiteral(" GROUP BY V.DATA_SAIDA ORDER BY V.DATA_SAIDA"),
                     com({{"d", "D", 'd'}}));
    // 8. Ticket sizes, every K-th by size.
    {
        const qint64 k = PassoTickets(qtd);
        auto q = AbrirConsulta(QStringLiteral("SELECT T FROM (SELECT COALESCE(V.TOTAL, 0) T,"
                                              " ROW_NUMBER() OVER (ORDER BY COALESCE(V.TOTAL, 0)) N") +
                               VENDAS_PERIODO + QStringLiteral(") WHERE MOD(N, %1) = 0 ORDER BY T").arg(k));
        s += QLatin1String(",tickets:[");
        bool primeiro = true;
        while (q->next()) {
            if (!primeiro)
                s += QLatin1Char(',');
            primeiro = false;
            s += NumeroJson(q->field(0).asDecimal(), 4);
        }
        s += QLatin1Char(']');
    }
    // 9. Payment methods: the amount received (change excluded; an empty change is none).
    AcrescentarLista(s, QStringLiteral("formas"),
                     QStringLiteral("SELECT F.DESCRICAO N, COUNT(DISTINCT V.CODIGO) Q,"
                                    " SUM(P.VALOR - COALESCE(P.TROCO, 0)) V"
                                    " FROM VENDAS_MASTER V JOIN VENDAS_FPG P ON P.VENDAS_MASTER = V.CODIGO"
                                    " LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA"
                                    " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                                    " AND P.SITUACAO = 'F' AND P.TIPO IS NOT NULL AND TRIM(P.TIPO) <> '' AND P.TIPO <> 'T'"
                                    " AND P.VALOR > COALESCE(P.TROCO, 0)"
                                    " GROUP BY F.DESCRICAO ORDER BY 3 DESC"),
                     com({{"n", "N", 't'}}));
    // 10. Channels.
    AcrescentarLista(s, QStringLiteral("canais"),
                     QStringLiteral("SELECT C.N, COUNT(*) Q, COALESCE(SUM(C.T), 0) V FROM (SELECT ") + CANAL +
                         QStringLiteral(" N, V.TOTAL T") + VENDAS_PERIODO + QStringLiteral(") C GROUP BY C.N ORDER BY 3 DESC"),
                     com({{"n", "N", 't'}}));
    // 11. Products.
    AcrescentarLista(s, QStringLiteral("produtos"),
                     QStringLiteral("SELECT FIRST 12 P.DESCRICAO N, COALESCE(SUM(D.QTD), 0) Q, COALESCE(SUM(D.TOTAL), 0) V,"
                                    " COUNT(DISTINCT V.CODIGO) NV"
                                    " FROM VENDAS_MASTER V JOIN VENDAS_DETALHE D ON D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F'"
                                    " LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO"
                                    " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                                    " GROUP BY P.DESCRICAO ORDER BY 3 DESC"),
                     {{"n", "N", 't'}, {"q", "Q", 'n'}, {"v", "V", 'n'}, {"nv", "NV", 'i'}});
    // 12. Sellers.
    AcrescentarLista(s, QStringLiteral("vendedores"),
                     QStringLiteral("SELECT FIRST 10 C.N, COUNT(*) Q, COALESCE(SUM(C.T), 0) V FROM ("
                                    "SELECT COALESCE(VE.NOME, 'Sem vendedor') N, V.TOTAL T"
                                    " FROM VENDAS_MASTER V LEFT JOIN VENDEDORES VE ON VE.CODIGO = V.FK_VENDEDOR"
                                    " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                                    ") C GROUP BY C.N ORDER BY 3 DESC"),
                     com({{"n", "N", 't'}}));
    s += QLatin1Char('}');
    return s;
}

} // namespace paineis

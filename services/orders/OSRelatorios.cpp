/*
 * Turns a request (report kind, company, period and status filter) into one of six service-order
 * reports: its title, subtitle, SQL, bound values and columns. CarregarRelatorioOS joins the
 * parts: it declares the columns, then runs the SQL with its values on the connection it is given.
 * The SQL is pieced together from small fragments that rely on the table aliases os, p and t, so a
 * query using them must declare those aliases. For each report the "?" marks in montar, the list
 * in ParametrosRelatorioOS and the field names in ColunasRelatorioOS have to change together.
 */
#include "services/orders/OSRelatorios.h"

namespace os {

namespace {

// An invalid date gives an empty text.
QString dma(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// The order's letter with an empty one read as "A".
const char *LETRA = "COALESCE(NULLIF(TRIM(os.SITUACAO), ''), 'A')";

// The registered name wins; the name kept on the order serves when there is no matching PESSOA or
// its RAZAO is blank. Needs the aliases p and os.
QString cliente() { return QStringLiteral("COALESCE(NULLIF(TRIM(p.RAZAO), ''), os.NOME)"); }
QString tipo() { return QStringLiteral("COALESCE(t.DESCRICAO, '')"); }
// Left joins, so an order without a registered customer or a known type stays in the report. An
// order with no type at all is joined to type 1.
QString juntaClienteTipo()
{
    return QStringLiteral(" LEFT JOIN PESSOA p ON p.CODIGO = os.FK_CLIENTE"
                          " LEFT JOIN OS_TIPO t ON t.CODIGO = COALESCE(os.FK_OS_TIPO, 1)");
}
// Holds three marks in the order company, first day, last day, which ParametrosRelatorioOS
// follows. BETWEEN includes both end dates. The text starts with a space so that it can follow
// WHERE directly.
QString doPeriodo() { return QStringLiteral(" os.FK_EMPRESA = ? AND os.DATA_EMISSAO BETWEEN ? AND ?"); }
// Tests the defaulted letter: with a NULL SITUACAO a plain "<> 'C'" would not be true, and the
// order would drop out of the report.
QString naoCancelada() { return QStringLiteral(" AND %1 <> 'C'").arg(QLatin1String(LETRA)); }
// Prefers FANTASIA, then RAZAO, then the fixed text. semNome is placed between SQL quotes as it
// stands, so it must be a constant without an apostrophe.
QString nomeTecnico(const char *alias, const char *semNome)
{
    return QStringLiteral("COALESCE(NULLIF(TRIM(%1.FANTASIA), ''), NULLIF(TRIM(%1.RAZAO), ''), '%2')")
        .arg(QLatin1String(alias), QLatin1String(semNome));
}

} // namespace

// The positions agree with the Situacao numbers used in SubtituloRelatorioOS and montar: 1 is the
// 'A' filter, 2 'F', 3 'I', 4 'C' and 5 'O'. Reordering the list means changing both of those too.
QStringList SituacoesRelatorioOS()
{
    return {QStringLiteral("Todas"), QStringLiteral("Abertas"), QString::fromUtf8("Concluídas"), QStringLiteral("Faturadas"),
            QStringLiteral("Canceladas"), QString::fromUtf8("Orçamentos")};
}

// A period of a single day is valid; only an end before the start is refused.
bool PeriodoValido(const QDate &aIni, const QDate &aFim) { return !(aFim < aIni); }

QString SubtituloPeriodo(const QDate &aIni, const QDate &aFim, const QString &aRazao)
{
    return QStringLiteral("Periodo: ") + dma(aIni) + QStringLiteral(" a ") + dma(aFim) + QStringLiteral("  |  Empresa: ") + aRazao.trimmed();
}

// Aging shows the position of today, so its SQL has no date marks and its subtitle no period.
bool UsaPeriodo(TRelatorioOS aRel) { return aRel != TRelatorioOS::Aging; }

QString TituloRelatorioOS(TRelatorioOS aRel)
{
    switch (aRel) {
    case TRelatorioOS::Periodo: return QStringLiteral("Ordens de Servico no Periodo");
    case TRelatorioOS::Tecnico: return QStringLiteral("Servicos por Tecnico");
    case TRelatorioOS::Tipo: return QStringLiteral("Desempenho por Tipo de OS");
    case TRelatorioOS::Servicos: return QStringLiteral("Servicos Mais Executados");
    case TRelatorioOS::Aging: return QStringLiteral("OS em Aberto (dias de espera)");
    case TRelatorioOS::Comissao: return QStringLiteral("Comissao de Tecnicos");
    }
    return {};
}

QString SubtituloRelatorioOS(const TPedidoRelatorioOS &aPedido)
{
    const QString base = SubtituloPeriodo(aPedido.Ini, aPedido.Fim, aPedido.Razao);
    switch (aPedido.Relatorio) {
    case TRelatorioOS::Periodo: {
        static const char *const nomes[] = {"Todas as situacoes", "Somente ABERTAS", "Somente CONCLUIDAS", "Somente FATURADAS",
                                            "Somente CANCELADAS", "Somente ORCAMENTOS"};
        // A number outside 0 to 5 is shown as "Todas as situacoes", in line with montar, where
        // such a number adds no filter.
        const int i = aPedido.Situacao >= 0 && aPedido.Situacao <= 5 ? aPedido.Situacao : 0;
        return base + QStringLiteral("  |  ") + QLatin1String(nomes[i]);
    }
    case TRelatorioOS::Tecnico:
    case TRelatorioOS::Servicos: return base + QStringLiteral("  |  OS nao canceladas");
    // Nothing is said about cancelled orders because this report does include them, with a column
    // of their own.
    case TRelatorioOS::Tipo: return base;
    case TRelatorioOS::Aging: return QStringLiteral("Posicao atual  |  Empresa: ") + aPedido.Razao.trimmed();
    case TRelatorioOS::Comissao: return base + QStringLiteral("  |  titulos de comissao no Contas a Pagar");
    }
    return base;
}

QString MensagemVaziaRelatorioOS(TRelatorioOS aRel)
{
    switch (aRel) {
    case TRelatorioOS::Periodo:
    case TRelatorioOS::Tipo: return QStringLiteral("Nenhuma OS no periodo informado.");
    case TRelatorioOS::Tecnico:
    case TRelatorioOS::Servicos: return QStringLiteral("Nenhum servico no periodo informado.");
    case TRelatorioOS::Aging: return QStringLiteral("Nenhuma OS em aberto. Parabens!");
    case TRelatorioOS::Comissao: return QStringLiteral("Nenhuma comissao lancada no periodo informado.");
    }
    return {};
}

namespace {
// Each "?" becomes a parameter of its own (:P1, :P2 ...): the builder binds them by position.
QString posicional(QString sql)
{
    int n = 0;
    // "a = ? AND b BETWEEN ? AND ?" becomes "a = :P1 AND b BETWEEN :P2 AND :P3". Each mark is
    // replaced wherever it stands, even inside a quoted literal, so the SQL texts must not use "?"
    // for anything else.
    for (int i = sql.indexOf(QLatin1Char('?')); i >= 0; i = sql.indexOf(QLatin1Char('?'), i))
        sql.replace(i, 1, QStringLiteral(":P") + QString::number(++n));
    return sql;
}
// Declared ahead because SqlRelatorioOS calls it before its body; the unnamed namespace blocks of
// one source file are the same namespace.
QString montar(const TPedidoRelatorioOS &aPedido);
} // namespace

QString SqlRelatorioOS(const TPedidoRelatorioOS &aPedido) { return posicional(montar(aPedido)); }

namespace {
// Returns the SQL still with "?" marks. The names given with AS are what ColunasRelatorioOS looks
// up, and the numbers in ORDER BY are positions in the SELECT list, so inserting a column shifts
// them.
QString montar(const TPedidoRelatorioOS &aPedido)
{
    const QString letra = QLatin1String(LETRA);
    // A blank letter arrives as 'A' through LETRA and falls into ELSE, "ABERTA".
    const QString situacaoTxt = QStringLiteral("CASE %1 WHEN 'F' THEN 'CONCLUIDA' WHEN 'C' THEN 'CANCELADA' WHEN 'I' THEN 'FATURADA' "
                                               "WHEN 'O' THEN 'ORCAMENTO' ELSE 'ABERTA' END")
                                    .arg(letra);
    switch (aPedido.Relatorio) {
    case TRelatorioOS::Periodo: {
        QString filtro;
        switch (aPedido.Situacao) {
        // Uses the defaulted letter so that orders with a blank status count as open. The other
        // filters can compare the raw column, since a blank never equals their letters.
        case 1: filtro = QStringLiteral(" AND %1 = 'A'").arg(letra); break;
        case 2: filtro = QStringLiteral(" AND os.SITUACAO = 'F'"); break;
        case 3: filtro = QStringLiteral(" AND os.SITUACAO = 'I'"); break;
        case 4: filtro = QStringLiteral(" AND os.SITUACAO = 'C'"); break;
        case 5: filtro = QStringLiteral(" AND os.SITUACAO = 'O'"); break;
        // 0 and unknown numbers leave the filter empty, so cancelled orders and quotes are listed
        // too.
        default: break;
        }
        return QStringLiteral("SELECT os.CODIGO, os.DATA_EMISSAO, ") + cliente() + QStringLiteral(" AS CLIENTE, ") + tipo()
            + QStringLiteral(" AS TIPO_OS, ") + situacaoTxt
            + QStringLiteral(" AS SITUACAO, COALESCE(os.TOTAL_SERVICOS, 0) AS SERVICOS,"
                             " COALESCE(os.TOTAL_PRODUTOS, 0) + COALESCE(os.TOTAL_MATERIAIS, 0) AS PECAS_MAT,"
                             " COALESCE(os.TOTAL_GERAL, 0) AS TOTAL FROM OS_MASTER os")
            + juntaClienteTipo() + QStringLiteral(" WHERE") + doPeriodo() + filtro + QStringLiteral(" ORDER BY os.CODIGO");
    }
    // Someone with 2 service lines on one order and 3 hours rows gets QTD_OS 1, QTD_SERV 2 and the
    // sum of the 3 hours; a direct join would give 6 rows. Hours rows pass NULL to
    // COUNT(DISTINCT), which ignores it, and HAVING drops people who have hours but no service
    // line. Lines without a technician form one group, shown as "SEM TECNICO". The period fragment
    // occurs twice, so this query takes six values. The order is by VALOR, largest first.
    case TRelatorioOS::Tecnico:
        // Item rows and hours rows are read each once, in their own part, and summed by person
        // afterwards, so that one technician's hours rows do not multiply the items.
        // The person's name is read once per technician, after the grouping.
        return QStringLiteral("SELECT ") + QString(nomeTecnico("p", "SEM TECNICO"))
            + QStringLiteral(" AS TECNICO, g.QTD_OS, g.QTD_SERV, g.HORAS, g.VALOR FROM (SELECT u.PESSOA,"
                             " COUNT(DISTINCT IIF(u.K = 'S', u.OS, NULL)) AS QTD_OS, SUM(IIF(u.K = 'S', 1, 0)) AS QTD_SERV,"
                             " SUM(u.HORAS) AS HORAS, SUM(u.VALOR) AS VALOR FROM"
                             " (SELECT 'S' AS K, d.FK_FUNCIONARIO AS PESSOA, d.FK_OS_MASTER AS OS, CAST(0 AS NUMERIC(18, 2)) AS HORAS,"
                             " CAST(COALESCE(d.TOTAL, d.QTD * d.PRECO) AS NUMERIC(18, 4)) AS VALOR"
                             " FROM OS_DETALHE d JOIN OS_MASTER os ON os.CODIGO = d.FK_OS_MASTER WHERE")
            + doPeriodo() + naoCancelada()
            + QStringLiteral(" AND d.TIPO = 'S'"
                             " UNION ALL SELECT 'H', tc.FK_PESSOA, tc.FK_OS, COALESCE(tc.HORAS, 0), 0"
                             " FROM OS_TECNICO tc JOIN OS_MASTER os ON os.CODIGO = tc.FK_OS WHERE")
            + doPeriodo() + naoCancelada()
            + QStringLiteral(") u GROUP BY u.PESSOA HAVING SUM(IIF(u.K = 'S', 1, 0)) > 0) g"
                             " LEFT JOIN PESSOA p ON p.CODIGO = g.PESSOA ORDER BY 5 DESC, 1");
    // QTD, TICKET and TOTAL include cancelled orders. The CASE in DIAS_MEDIOS gives NULL unless
    // both dates are filled, and AVG skips NULL: orders that took 2 and 4 days plus one unfinished
    // average 3, and a type with no finished order has no average. The order is by TOTAL, the
    // eighth column.
    case TRelatorioOS::Tipo:
        return QStringLiteral("SELECT ") + tipo()
            + QStringLiteral(" AS TIPO_OS, COUNT(*) AS QTD,"
                             " SUM(CASE WHEN os.SITUACAO = 'F' THEN 1 ELSE 0 END) AS CONCLUIDAS,"
                             " SUM(CASE WHEN os.SITUACAO = 'I' THEN 1 ELSE 0 END) AS FATURADAS,"
                             " SUM(CASE WHEN os.SITUACAO = 'C' THEN 1 ELSE 0 END) AS CANCELADAS,"
                             " AVG(CASE WHEN os.DATA_INICIO IS NOT NULL AND os.DATA_TERMINO IS NOT NULL"
                             " THEN CAST(os.DATA_TERMINO - os.DATA_INICIO AS NUMERIC(18, 2)) END) AS DIAS_MEDIOS,"
                             " AVG(COALESCE(os.TOTAL_GERAL, 0)) AS TICKET, SUM(COALESCE(os.TOTAL_GERAL, 0)) AS TOTAL"
                             " FROM OS_MASTER os LEFT JOIN OS_TIPO t ON t.CODIGO = COALESCE(os.FK_OS_TIPO, 1) WHERE")
            + doPeriodo() + QStringLiteral(" GROUP BY ") + tipo() + QStringLiteral(" ORDER BY 8 DESC, 1");
    // The name is the product's description, then the typed text, then "SEM DESCRICAO". Product 7
    // typed once as "a" and once as "b" gives two inner rows, which the outer sum joins again
    // under the product's description. A line without TOTAL counts as QTD times PRECO: 2 at 15.00
    // adds 30.00.
    case TRelatorioOS::Servicos:
        // The lines are summed by product and typed description first; the product's description
        // is read once per such group and the sums are added up by the service's name.
        return QStringLiteral("SELECT s.SERVICO, SUM(s.QTD_LANC) AS QTD_LANC, SUM(s.QTD_TOTAL) AS QTD_TOTAL, SUM(s.VALOR) AS VALOR FROM"
                              " (SELECT COALESCE(NULLIF(TRIM(pr.DESCRICAO), ''), x.DISC, 'SEM DESCRICAO') AS SERVICO, x.QTD_LANC, x.QTD_TOTAL, x.VALOR FROM"
                              " (SELECT d.FK_PRODUTO AS PRODUTO, NULLIF(TRIM(d.DISCRIMINACAO), '') AS DISC, COUNT(*) AS QTD_LANC,"
                              " SUM(COALESCE(d.QTD, 0)) AS QTD_TOTAL, SUM(COALESCE(d.TOTAL, d.QTD * d.PRECO)) AS VALOR"
                              " FROM OS_DETALHE d JOIN OS_MASTER os ON os.CODIGO = d.FK_OS_MASTER WHERE")
            + doPeriodo() + naoCancelada()
            + QStringLiteral(" AND d.TIPO = 'S' GROUP BY 1, 2) x LEFT JOIN PRODUTO pr ON pr.CODIGO = x.PRODUTO) s"
                             " GROUP BY s.SERVICO ORDER BY 4 DESC, 1");
    // Takes one value only, the company: each open order is listed whatever its issue date.
    // DIAS_ABERTA counts from the issue date to the database server's current date, so an order
    // issued 10 days ago shows 10. The longest wait comes first.
    case TRelatorioOS::Aging:
        // The open orders are found by the index on their letter (core/migrations).
        return QStringLiteral("SELECT os.CODIGO, os.DATA_EMISSAO, CURRENT_DATE - os.DATA_EMISSAO AS DIAS_ABERTA, ") + cliente()
            + QStringLiteral(" AS CLIENTE, ") + tipo()
            + QStringLiteral(" AS TIPO_OS, os.PREVISAO_ENTREGA AS PREVISAO, COALESCE(os.TOTAL_GERAL, 0) AS TOTAL FROM OS_MASTER os")
            + juntaClienteTipo() + QStringLiteral(" WHERE os.FK_EMPRESA = ? AND ") + letra
            + QStringLiteral(" = 'A' ORDER BY 3 DESC, os.CODIGO");
    // Reads payables rather than orders: rows of CPAGAR whose DOC starts with "OSCOM", with the
    // period applied to the payable's own DATA. A row of 200.00 with VLPAGO and VL_RESTANTE both
    // NULL counts as 0 paid and 200.00 open.
    case TRelatorioOS::Comissao: {
        // The same expression goes into SELECT and GROUP BY, so two people with the same name
        // share one row, and those without a name or a PESSOA row fall together under "TECNICO".
        const QString nome = nomeTecnico("p", "TECNICO");
        return QStringLiteral("SELECT ") + nome
            + QStringLiteral(" AS TECNICO, COUNT(DISTINCT c.FK_OS) AS QTD_OS, SUM(c.VALOR) AS COMISSAO,"
                             " SUM(COALESCE(c.VLPAGO, 0)) AS PAGO, SUM(COALESCE(c.VL_RESTANTE, c.VALOR)) AS ABERTO"
                             " FROM CPAGAR c LEFT JOIN PESSOA p ON p.CODIGO = c.FKFORNECE"
                             " WHERE c.FKEMPRESA = ? AND c.DATA BETWEEN ? AND ? AND c.DOC STARTING WITH 'OSCOM' GROUP BY ")
            + nome + QStringLiteral(" ORDER BY 3 DESC, 1");
    }
    }
    return {};
}
} // namespace

// The values are matched to :P1, :P2 and so on by position, so their order must be that of the
// marks in montar.
QVariantList ParametrosRelatorioOS(const TPedidoRelatorioOS &aPedido)
{
    // A surplus date here would have no mark to go to: the Aging query has only the company's.
    if (aPedido.Relatorio == TRelatorioOS::Aging)
        return {aPedido.Empresa};
    QVariantList p{aPedido.Empresa, aPedido.Ini, aPedido.Fim};
    // Both halves of the UNION ALL carry the period fragment, so the same three values are
    // repeated for :P4 to :P6.
    if (aPedido.Relatorio == TRelatorioOS::Tecnico)
        p << aPedido.Empresa << aPedido.Ini << aPedido.Fim;
    return p;
}

// The second argument of each column is the field's alias in the SELECT of the same report. An
// alias renamed in montar must be renamed here as well.
void ColunasRelatorioOS(TRelatorioOS aRel, TRelatorioHtml &r)
{
    switch (aRel) {
    case TRelatorioOS::Periodo:
        r.AddColuna(QStringLiteral("OS"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
        r.AddColuna(QStringLiteral("Emissao"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
        r.AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"), raEsquerda);
        r.AddColuna(QStringLiteral("Tipo"), QStringLiteral("TIPO_OS"), raCentro);
        r.AddColuna(QStringLiteral("Situacao"), QStringLiteral("SITUACAO"), raCentro);
        r.AddColuna(QStringLiteral("Servicos R$"), QStringLiteral("SERVICOS"), raDireita, QStringLiteral("moeda"), true);
        r.AddColuna(QStringLiteral("Pecas/Mat. R$"), QStringLiteral("PECAS_MAT"), raDireita, QStringLiteral("moeda"), true);
        // Comes from the order's stored TOTAL_GERAL and is not worked out from the two columns
        // before it.
        r.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
        break;
    case TRelatorioOS::Tecnico:
        r.AddColuna(QStringLiteral("Tecnico"), QStringLiteral("TECNICO"), raEsquerda);
        // An order with service lines of two technicians is counted in both rows, so these figures
        // do not add up to the number of orders.
        r.AddColuna(QStringLiteral("OS Atendidas"), QStringLiteral("QTD_OS"), raDireita, QStringLiteral("inteiro"));
        r.AddColuna(QStringLiteral("Servicos"), QStringLiteral("QTD_SERV"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Horas Apontadas"), QStringLiteral("HORAS"), raDireita, QStringLiteral("qtd"), true);
        r.AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VALOR"), raDireita, QStringLiteral("moeda"), true);
        break;
    case TRelatorioOS::Tipo:
        r.AddColuna(QStringLiteral("Tipo de OS"), QStringLiteral("TIPO_OS"), raEsquerda);
        r.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Concluidas"), QStringLiteral("CONCLUIDAS"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Faturadas"), QStringLiteral("FATURADAS"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Canceladas"), QStringLiteral("CANCELADAS"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Dias Medios Conclusao"), QStringLiteral("DIAS_MEDIOS"), raDireita, QStringLiteral("qtd"));
        // An average per type, which cannot be averaged again across rows: one order of 100.00 and
        // three of 20.00 in another type make 40.00 per order, not 60.00.
        r.AddColuna(QStringLiteral("Ticket Medio R$"), QStringLiteral("TICKET"), raDireita, QStringLiteral("moeda"));
        r.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
        break;
    case TRelatorioOS::Servicos:
        r.AddColuna(QStringLiteral("Servico"), QStringLiteral("SERVICO"), raEsquerda);
        r.AddColuna(QStringLiteral("Lancamentos"), QStringLiteral("QTD_LANC"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Quantidade"), QStringLiteral("QTD_TOTAL"), raDireita, QStringLiteral("qtd"), true);
        r.AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VALOR"), raDireita, QStringLiteral("moeda"), true);
        break;
    case TRelatorioOS::Aging:
        r.AddColuna(QStringLiteral("OS"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
        r.AddColuna(QStringLiteral("Emissao"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
        r.AddColuna(QStringLiteral("Dias em Aberto"), QStringLiteral("DIAS_ABERTA"), raDireita, QStringLiteral("inteiro"));
        r.AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"), raEsquerda);
        r.AddColuna(QStringLiteral("Tipo"), QStringLiteral("TIPO_OS"), raCentro);
        r.AddColuna(QStringLiteral("Previsao"), QStringLiteral("PREVISAO"), raCentro, QStringLiteral("data"));
        r.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
        break;
    case TRelatorioOS::Comissao:
        r.AddColuna(QStringLiteral("Tecnico"), QStringLiteral("TECNICO"), raEsquerda);
        r.AddColuna(QStringLiteral("OS"), QStringLiteral("QTD_OS"), raDireita, QStringLiteral("inteiro"), true);
        r.AddColuna(QStringLiteral("Comissao R$"), QStringLiteral("COMISSAO"), raDireita, QStringLiteral("moeda"), true);
        r.AddColuna(QStringLiteral("Pago R$"), QStringLiteral("PAGO"), raDireita, QStringLiteral("moeda"), true);
        // Summed from VL_RESTANTE where it is filled, not from commission minus paid, so the three
        // amounts need not balance.
        r.AddColuna(QStringLiteral("Em Aberto R$"), QStringLiteral("ABERTO"), raDireita, QStringLiteral("moeda"), true);
        break;
    }
}

// Columns, SQL and values all come from the same aPedido, which keeps the fields and marks
// matched. The columns are added to aRel before the query runs, nothing is cleared first, and no
// exception is caught here.
void CarregarRelatorioOS(const TPedidoRelatorioOS &aPedido, db::Connection &aConexao, TRelatorioHtml &aRel)
{
    ColunasRelatorioOS(aPedido.Relatorio, aRel);
    aRel.ExecutarSQL(aConexao, SqlRelatorioOS(aPedido), ParametrosRelatorioOS(aPedido));
}

} // namespace os

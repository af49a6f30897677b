#include "reports/forms/RelatoriosFinanceiros.h"
#include "reports/forms/OrdemConsulta.h"
#include "finance/Resumos.h"

#include <QDateTime>

#include <algorithm>
#include <map>

namespace relatorios {

using db::Decimal;

namespace {



// These two helpers use the defaults given here, not the period's own inicioPadrao and fimPadrao.
// Without the box the end is 1 December 9999 unless the caller passes another day, as ImprimirCfop
// and ImprimirMonofasico do with the 31st.
QDate dePeriodo(const TPeriodo &p, const QDate &padrao = QDate(1900, 1, 1)) { return p.informado ? p.inicio : padrao; }
QDate atePeriodo(const TPeriodo &p, const QDate &padrao = QDate(9999, 12, 1)) { return p.informado ? p.fim : padrao; }

QString parametroEmpresaPeriodoFin(const TItemPick &empresa, const QDate &d1, const QDate &d2)
{
    return QStringLiteral("Empresa:") + empresa.texto + QStringLiteral(" | Período de :") + Data(d1) + QStringLiteral(" até ") + Data(d2);
}

// The column a receivables or payables list is ordered by, before CODIGO.
QString colunaDeOrdemContas(const TParContas &p)
{
    // Index 0 (no period) and 1 both order by DATA. The names carry no alias because the order is
    // applied to the fetched columns. They must stay in step with colReceber and colPagar in
    // SqlContas, or the list would be filtered by one date and ordered by another.
    static const char *receber[] = {"DATA", "DATA", "DTVENCIMENTO", "DATA_RECEBIMENTO"};
    static const char *pagar[] = {"DATA", "DATA", "DTVENCIMENTO", "DATA_PAGAMENTO"};
    const int k = std::clamp(p.periodo, 0, 3);
    return QLatin1String(p.lado == TLadoConta::Receber ? receber[k] : pagar[k]);
}

} // namespace

// --- Receivables and payables ---

QString SqlContas(const TParContas &p)
{
    const bool receber = p.lado == TLadoConta::Receber;
    const QString a = receber ? QStringLiteral("cr") : QStringLiteral("cp");
    static const char *colReceber[] = {"cr.data", "cr.data", "cr.DTVENCIMENTO", "cr.DATA_RECEBIMENTO"};
    static const char *colPagar[] = {"cp.data", "cp.data", "cp.DTVENCIMENTO", "cp.DATA_PAGAMENTO"};
    const int k = std::clamp(p.periodo, 0, 3);
    const QString coluna = QLatin1String(receber ? colReceber[k] : colPagar[k]);
    // "<Todos>" lists every row, with or without a date; no document condition (a row without
    // DOC is listed too).
    const QString periodo = k == 0 ? QString() : QStringLiteral(" and %1 between :data1 and :data2").arg(coluna);
    // No ORDER BY: the rows are read through the date's index and ordered by ImprimirContas (by the
    // period's date column, then CODIGO); sorting the wide rows makes the engine spill them to disk.
    QString sql = receber ? QStringLiteral(" select CR.*, pessoa.razao from creceber CR left join pessoa on pessoa.codigo=cr.fkcliente where 1=1%1 /*where*/ ")
                          : QStringLiteral(" select CP.*, pessoa.razao from cpagar CP left join pessoa on pessoa.codigo=cp.fkfornece where 1=1%1 /*where*/ ");
    // The date condition goes in through %1; the others replace the marker at the end. Receivables
    // of all companies with period 2 and client 15 get "1=1 and cr.DTVENCIMENTO between :data1 and
    // :data2 AND CR.FKCLIENTE=15". The "1=1" lets each piece start with its own "and", whichever
    // are present.
    sql = sql.arg(periodo);
    QString cond = Condicao(receber ? QStringLiteral("CR.FKEMPRESA") : QStringLiteral("CP.FKEMPRESA"), p.empresa.codigo)
                   + Condicao(receber ? QStringLiteral("CR.FKCLIENTE") : QStringLiteral("CP.FKFORNECE"), p.pessoa.codigo);
    // A null status counts as open. Without the COALESCE the comparison would be unknown and such
    // rows would drop out of cases 1 and 3.
    const QString aberta = QStringLiteral("COALESCE(%1.situacao, 'A')<>'T'").arg(a);
    // Case 1 is open and not overdue, 2 is settled, 3 is open and overdue; other values add no
    // condition. A title due today is in case 1 and moves to case 3 tomorrow, by the engine's date
    // and not this computer's. A title without a due date is in neither.
    switch (p.situacao) {
    case 1: cond += QStringLiteral(" and %1.dtvencimento>=current_date and %2").arg(a, aberta); break;
    case 2: cond += QStringLiteral(" and %1.situacao='T'").arg(a); break;
    case 3: cond += QStringLiteral(" and %1.dtvencimento<current_date and %2").arg(a, aberta); break;
    default: break;
    }
    return Encaixar(sql, QStringLiteral("/*where*/"), cond);
}

QString ParametroContas(const TParContas &p)
{
    static const char *receber[] = {"<Todos>", "Emissão", "Vencimento", "Recebimento"};
    static const char *pagar[] = {"<Todos>", "Emissão", "Vencimento", "Pagamento"};
    if (p.periodo == 0)
        return QStringLiteral("<TODO O PERÍODO>");
    const int k = std::clamp(p.periodo, 0, 3);
    return QString::fromUtf8(p.lado == TLadoConta::Receber ? receber[k] : pagar[k]) + QStringLiteral(" DE ") + Data(p.inicio)
           + QStringLiteral(" ATÉ ") + Data(p.fim);
}

// Fetches the ordered rows, sums five columns over them here instead of with a second statement,
// then hands both to the template. The totals and the printed rows thus come from the same read
// and cannot disagree.
relatorio::TRelatorio ImprimirContas(const TContexto &c, const TParContas &p)
{
    const bool receber = p.lado == TLadoConta::Receber;
    QVariantHash par;
    // Without a period the statement names neither date, so nothing is bound.
    if (p.periodo != 0)
        par = {{QStringLiteral("data1"), p.inicio}, {QStringLiteral("data2"), p.fim}};
    relatorio::TTabela t = ConsultarOrdenadoPor(c.conexao, SqlContas(p), par, {colunaDeOrdemContas(p), QStringLiteral("CODIGO")});
    Decimal total, juros, desconto, pago, saldo;
    const QString colPago = receber ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO");
    // Each column looked up once; a missing one raises (through valor()) when there are rows.
    const auto coluna = [&t](const QString &nome) {
        const int c = t.coluna(nome);
        if (c < 0 && t.linhas() > 0)
            (void)t.valor(0, nome);
        // On an empty table the index may be negative; it is then never used, because the summing
        // loop does not run.
        return c;
    };
    const int cValor = coluna(QStringLiteral("VALOR")), cJuros = coluna(QStringLiteral("JUROS")), cDesconto = coluna(QStringLiteral("DESCONTO")),
              cPago = coluna(colPago), cSaldo = coluna(QStringLiteral("VL_RESTANTE"));
    for (int i = 0; i < t.linhas(); ++i) {
        total += LerDecimal(t.valor(i, cValor));
        juros += LerDecimal(t.valor(i, cJuros));
        desconto += LerDecimal(t.valor(i, cDesconto));
        pago += LerDecimal(t.valor(i, cPago));
        saldo += LerDecimal(t.valor(i, cSaldo));
    }
    relatorio::TRelatorio rel = ComEmpresa(c, receber ? QStringLiteral("RelReceber.xml") : QStringLiteral("RelPagar.xml"));
    // The table is moved away here, so the sums, and the lambda that refers to t, have to be
    // finished with by now.
    rel.definirDados(receber ? QStringLiteral("frxDBReceber") : QStringLiteral("frxDBPagar"), std::move(t));
    auto fmt = [](const Decimal &d) { return relatorio::formatarValor(QVariant::fromValue(d), QStringLiteral(",0.00")); };
    rel.definirVariavel(QStringLiteral("TTOTAL"), fmt(total));
    rel.definirVariavel(QStringLiteral("TJUROS"), fmt(juros));
    rel.definirVariavel(QStringLiteral("TDESCONTO"), fmt(desconto));
    // Both sides set the same variable names: for payables TRECEBIDO carries the sum of VLPAGO.
    rel.definirVariavel(QStringLiteral("TRECEBIDO"), fmt(pago));
    rel.definirVariavel(QStringLiteral("TSALDO"), fmt(saldo));
    // Set to a formatted zero; the outstanding sum travels in TSALDO.
    rel.definirVariavel(QStringLiteral("SALDO"), fmt(Decimal()));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), ParametroContas(p));
    return rel;
}

// --- Financial summary ---

QString SqlFinanceiro(const TParFinanceiro &p)
{
    // One row per account description, then one each for receivables and payables, all summed up
    // to :DATA with no lower date. Accounts that share a description fall into one row, as the
    // group key is the text and not the code. The two title parts have no GROUP BY, so they return
    // a row even when no title matches; its sum is then null and the outer COALESCE shows 0. An
    // inflow of 500 with a null outflow gives a balance of 500.
    const QString sql = QStringLiteral(
        "select conta, coalesce(entrada, 0) entrada, coalesce(saida, 0) saida, coalesce(entrada, 0) - coalesce(saida, 0) saldo from ( "
        "select cast(co.descricao as varchar(100)) conta, cast(sum(cx.entrada) as numeric(18,2)) entrada, cast(sum(cx.saida) as numeric(18,2)) saida "
        "from caixa cx join contas co on co.codigo = cx.fkconta where co.tipo in ('X', 'B', 'C') and cx.emissao <= :DATA /*caixa*/ group by 1 "
        "union all select cast('CONTAS A RECEBER' as varchar(100)), cast(sum(cr.vl_restante) as numeric(18,2)), cast(0 as numeric(18,2)) "
        "from creceber cr where cr.dtvencimento <= :DATA /*receber*/ "
        "union all select cast('CONTAS A PAGAR' as varchar(100)), cast(0 as numeric(18,2)), cast(sum(cp.vl_restante) as numeric(18,2)) "
        "from cpagar cp where cp.dtvencimento <= :DATA /*pagar*/ )");
    // Each part has a marker of its own because the company column has a different alias or name
    // in each.
    QString s = Encaixar(sql, QStringLiteral("/*caixa*/"), Condicao(QStringLiteral("cx.empresa"), p.empresa.codigo));
    s = Encaixar(s, QStringLiteral("/*receber*/"), Condicao(QStringLiteral("cr.fkempresa"), p.empresa.codigo));
    return Encaixar(s, QStringLiteral("/*pagar*/"), Condicao(QStringLiteral("cp.fkempresa"), p.empresa.codigo));
}

relatorio::TRelatorio ImprimirFinanceiro(const TContexto &c, const TParFinanceiro &p)
{
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelFinanceiro.xml"));
    rel.definirDados(QStringLiteral("frxDBDiario"), Consultar(c.conexao, SqlFinanceiro(p), {{QStringLiteral("DATA"), p.data}}));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QStringLiteral("DATA:") + Data(p.data) + QStringLiteral(" | EMPRESA:") + p.empresa.texto);
    return rel;
}

// --- Balance ---

QString SqlBalanco(const TParBalanco &p)
{
    // An account's balance goes to one of two columns by its sign: 120 to entrada, -80 to saida
    // with its minus sign kept. :DATA1 limits only the titles; the balances run from the first
    // movement up to :DATA2. Titles are listed singly while open, a null status counting as open.
    // Accounts of type 'S' are left out, those without a type are kept.
    const QString sql = QStringLiteral(
        "select conta, data, nome, entrada, saida from ( "
        // Each account's balance: its months before :MES from the cash summary the triggers keep
        // (a few rows per company, account and month), the days from :MES to the date from its
        // own range of the account and date index (none when :MES is past the date). QTD counts
        // the rows, so an account without rows up to the date is left out.
        "select cast('CAIXA E BANCOS' as varchar(30)) conta, current_date data, cast(co.descricao as varchar(200)) nome, "
        "cast(iif(coalesce(co.saldo, 0) > 0, co.saldo, 0) as numeric(18,2)) entrada, "
        "cast(iif(coalesce(co.saldo, 0) > 0, 0, coalesce(co.saldo, 0)) as numeric(18,2)) saida "
        "from (select co.codigo, co.descricao, (select iif(sum(s.qtd) > 0, sum(s.saldo), null) from ("
        "select sum(r.qtd) qtd, sum(r.entrada) - sum(r.saida) saldo from caixa_resumo r where r.fkconta = co.codigo and r.mes < :MES /*resumo*/ "
        "union all select count(*), sum(coalesce(cx.entrada, 0) - coalesce(cx.saida, 0)) from caixa cx "
        "where cx.fkconta = co.codigo and cx.emissao >= :MES and cx.emissao <= :DATA2 /*caixa*/) s) saldo "
        "from contas co where coalesce(co.tipo, '') <> 'S') co "
        "where co.saldo is not null "
        "union all select cast('CONTAS À RECEBER' as varchar(30)), cr.dtvencimento, cast(coalesce(cr.historico, '') || ' - ' || coalesce(pe.fantasia, '') as varchar(200)), "
        "cast(coalesce(cr.vl_restante, 0) as numeric(18,2)), cast(0 as numeric(18,2)) from creceber cr left join pessoa pe on pe.codigo = cr.fkcliente "
        "where coalesce(cr.situacao, 'A') <> 'T' and cr.dtvencimento between :DATA1 and :DATA2 /*receber*/ "
        "union all select cast('CONTAS À PAGAR' as varchar(30)), cp.dtvencimento, cast(coalesce(cp.historico, '') || ' - ' || coalesce(pe.fantasia, '') as varchar(200)), "
        "cast(0 as numeric(18,2)), cast(coalesce(cp.vl_restante, 0) as numeric(18,2)) from cpagar cp left join pessoa pe on pe.codigo = cp.fkfornece "
        "where coalesce(cp.situacao, 'A') <> 'T' and cp.dtvencimento between :DATA1 and :DATA2 /*pagar*/ ) order by conta, data");
    // The summary and the direct range are two halves of one balance, so both need the same
    // company condition; with only one of them, one company's months would be added to every
    // company's days.
    QString s = Encaixar(sql, QStringLiteral("/*resumo*/"), Condicao(QStringLiteral("r.empresa"), p.empresa.codigo));
    s = Encaixar(s, QStringLiteral("/*caixa*/"), Condicao(QStringLiteral("cx.empresa"), p.empresa.codigo));
    s = Encaixar(s, QStringLiteral("/*receber*/"), Condicao(QStringLiteral("cr.fkempresa"), p.empresa.codigo));
    return Encaixar(s, QStringLiteral("/*pagar*/"), Condicao(QStringLiteral("cp.fkempresa"), p.empresa.codigo));
}

// Gives the day where the summary stops and the direct range begins. For 15/02/2024 it is
// 01/02/2024: the summary supplies the months up to January, the cash table days 1 to 15. For
// 29/02/2024 it is 01/03/2024: February comes from the summary, and the range from 1 March to 29
// February is empty. One side tests < and the other >=, so no day counts twice. An invalid date
// gives an invalid date.
QDate MesDoBalanco(const QDate &fim)
{
    if (!fim.isValid())
        return {};
    // The last day of a month: its whole month comes from the summary too.
    const QDate seguinte = fim.addDays(1);
    return seguinte.day() == 1 ? seguinte : QDate(fim.year(), fim.month(), 1);
}

// The compaction call comes ahead of the statement that sums caixa_resumo. MES has to be derived
// from the date bound as DATA2: a later month would pull movements after the period's end into the
// balance, while an earlier one would only make the engine read more cash rows.
relatorio::TRelatorio ImprimirBalanco(const TContexto &c, const TParBalanco &p)
{
    financeiro::CompactarResumoCaixaSeCresceu(c.conexao, p.empresa.codigo);
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelBalancoFi.xml"));
    rel.definirDados(QStringLiteral("frxDBBalanco"),
                     Consultar(c.conexao, SqlBalanco(p),
                               {{QStringLiteral("DATA1"), p.inicio}, {QStringLiteral("DATA2"), p.fim}, {QStringLiteral("MES"), MesDoBalanco(p.fim)}}));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QStringLiteral("PERÍODO DE :") + Data(p.inicio) + QStringLiteral(" ATÉ: ") + Data(p.fim)
                                                         + QStringLiteral(" | EMPRESA:") + p.empresa.texto);
    return rel;
}

// --- Card receipts ---

QString SqlCartao(const TParCartao &p)
{
    // Both sources return the same four columns, so one template and one data set serve either.
    // For receivables the credit date shown is the due date, while the period and the order go by
    // cr.data: a title of 30/03 due on 29/04 is listed in March, showing 29/04. Only amounts above
    // zero enter; a null amount fails the test too.
    if (!p.contasReceber)
        return Encaixar(QStringLiteral("select cx.codigo, cx.emissao as data_credito, cx.historico, cx.entrada from caixa cx "
                                       "where cx.emissao between :data1 and :data2 and cx.ecartao in ('S', 'C', 'D') AND cx.ENTRADA > 0 "
                                       "/*where*/ order by cx.emissao, cx.codigo"),
                        QStringLiteral("/*where*/"), Condicao(QStringLiteral("cx.empresa"), p.empresa.codigo));
    return Encaixar(QStringLiteral("select cr.codigo, cr.dtvencimento as data_credito, cr.historico, cr.valor AS ENTRADA from creceber cr "
                                   "where cr.data between :data1 and :data2 and cr.tipo in ('R') AND CR.valor > 0 /*where*/ order by cr.data, cr.codigo"),
                    QStringLiteral("/*where*/"), Condicao(QStringLiteral("cr.fkempresa"), p.empresa.codigo));
}

relatorio::TRelatorio ImprimirCartao(const TContexto &c, const TParCartao &p)
{
    const QDate d1 = dePeriodo(p.periodo), d2 = atePeriodo(p.periodo);
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelFinanceiroCartao.xml"));
    rel.definirDados(QStringLiteral("frxCartao"), Consultar(c.conexao, SqlCartao(p), {{QStringLiteral("data1"), d1}, {QStringLiteral("data2"), d2}}));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), parametroEmpresaPeriodoFin(p.empresa, d1, d2));
    return rel;
}

// --- Chart of accounts ---

QString SqlPlano(const TParPlano &p)
{
    // In the summary the marker sits in the inner SELECT, where cx is the cash table; outside, cx
    // is only the sums and has no company column. The "+ 0" makes the group key an expression, so
    // an index on FKPLANO cannot drive the grouping. The left join keeps movements without a
    // matching plan; the summary gathers them in one row without code or name.
    const QString sql =
        p.detalhado ? QStringLiteral("select cx.codigo, cx.doc, cx.emissao, p.descricao as plano, p.conta_completa, cx.historico, cx.entrada, cx.saida "
                                     "from caixa cx left join plano p on p.codigo=cx.fkplano where cx.emissao between :data1 and :data2 /*where*/ "
                                     "order by p.descricao, cx.emissao, cx.codigo")
                    // Summed per plan code first (a narrow sort), then per plan.
                    : QStringLiteral("select p.codigo, p.descricao as plano, p.conta_completa, sum(cx.entrada) as entrada, sum(cx.saida) as Saida "
                                     "from (select cx.fkplano + 0 fkplano, sum(cx.entrada) entrada, sum(cx.saida) saida from caixa cx "
                                     "where cx.emissao between :data1 and :data2 /*where*/ group by 1) cx "
                                     "left join plano p on p.codigo=cx.fkplano group by 1, 2, 3 order by p.descricao, p.codigo");
    return Encaixar(sql, QStringLiteral("/*where*/"),
                    Condicao(QStringLiteral("cx.empresa"), p.empresa.codigo) + Condicao(QStringLiteral("cx.FKPLANO"), p.plano.codigo));
}

// The template, the data set name and the SQL all hang on p.detalhado and must change together, as
// the two forms return different columns.
relatorio::TRelatorio ImprimirPlano(const TContexto &c, const TParPlano &p)
{
    const QDate d1 = dePeriodo(p.periodo), d2 = atePeriodo(p.periodo);
    relatorio::TRelatorio rel = ComEmpresa(c, p.detalhado ? QStringLiteral("RelFinanceiroPlanoD.xml") : QStringLiteral("RelFinanceiroPlanoR.xml"));
    rel.definirDados(p.detalhado ? QStringLiteral("frxPlanoD") : QStringLiteral("frxPlanoR"),
                     Consultar(c.conexao, SqlPlano(p), {{QStringLiteral("data1"), d1}, {QStringLiteral("data2"), d2}}));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), parametroEmpresaPeriodoFin(p.empresa, d1, d2));
    return rel;
}

// --- CST/CSOSN ---

QString SqlCsosnCst()
{
    // Receipts count as outflow and purchases as inflow; an invoice item goes by its CFOP's type,
    // so 100 under type 'E' gives entrada 100 and saida 0. A purchase takes its CST from the item
    // but its CSOSN from the product register, and the left join keeps items whose product is not
    // found. A null code forms a group of its own. Codes stored with and without padding meet in
    // one row of the outer sum.
    return QStringLiteral(
        // The receipts' items are first summed on their stored codes (a plain sort key), the few
        // sums then trimmed and summed with the others.
        "select tipo, cst, csosn, sum(entrada) entrada, sum(saida) saida from ( "
        "select cast('NFCE' as varchar(10)) tipo, cast(trim(vd.cst) as varchar(4)) cst, cast(trim(vd.csosn) as varchar(5)) csosn, "
        "cast(0 as numeric(18,3)) entrada, vd.saida from (select vd.cst, vd.csosn, sum(cast(coalesce(vd.total, 0) as numeric(18,3))) saida "
        "from nfce_detalhe vd join nfce_master vm on vm.codigo = vd.fkvenda "
        "where vm.situacao = 'T' and vm.data_emissao between :data1 and :data2 and vm.fkempresa = :empresa group by 1, 2) vd "
        "union all select 'NFE', trim(nd.cst), trim(nd.csosn), iif(cf.tipo = 'E', coalesce(nd.total, 0), 0), iif(cf.tipo = 'S', coalesce(nd.total, 0), 0) "
        "from nfe_detalhe nd join nfe_master nm on nm.codigo = nd.fknfe join cfop cf on cf.codigo = nd.cfop "
        "where nm.situacao = '2' and cf.tipo in ('E', 'S') and nm.data_emissao between :data1 and :data2 and nm.fkempresa = :empresa "
        "union all select 'COMPRA', trim(ci.cst_icm), trim(pr.csosn), coalesce(ci.total, 0), 0 "
        "from compra_itens ci join compra co on co.id = ci.fk_compra left join produto pr on pr.codigo = ci.fk_produto "
        "where co.status = 'F' and co.dtentrada between :data1 and :data2 and co.empresa = :empresa "
        ") group by 1, 2, 3 order by 1, 2, 3");
}

relatorio::TRelatorio ImprimirCsosnCst(const TContexto &c, const QDate &inicio, const QDate &fim)
{
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelCsosn_Cst.xml"));
    rel.definirDados(QStringLiteral("frxDBInventario"),
                     Consultar(c.conexao, SqlCsosnCst(),
                               {{QStringLiteral("data1"), inicio}, {QStringLiteral("data2"), fim}, {QStringLiteral("empresa"), c.empresa}}));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QStringLiteral("Lista CSOSN/CST Ref:") + Data(inicio) + QStringLiteral(" até ") + Data(fim));
    return rel;
}

// --- Fiscal stock ---

QString SqlEstoqueFiscal(const TParEstoqueFiscal &p)
{
    // Every fiscal movement of the company: purchases, adjustments of its products, receipts and
    // invoices whose CFOP moves stock, each direction by the CFOP's type. Blocked items are out.
    auto produto = [&](const char *coluna) { return p.produto ? QStringLiteral(" and %1 = :produto").arg(QLatin1String(coluna)) : QString(); };
    // Each movement fills at most one of qtde and qtds, so later sums give inflow, outflow and
    // their difference. Purchases count e_medio, adjustments qtd_f, and an adjustment gets its
    // company through its product. No date limits the reading. %1 to %4 take the product
    // condition, under each part's own column name, and are empty for product 0. The conditions
    // here and in the summary's text below must match, or the two forms of the report would
    // disagree.
    const QString mov =
        QStringLiteral(
            "select ci.fk_produto fk_produto, cast('COMPRA' as varchar(20)) tipo, cast(co.nr_nota as varchar(20)) numero, cast(co.chave as varchar(50)) chave, "
            "co.dtentrada dtentrada, cast(coalesce(ci.e_medio, 0) as numeric(18,3)) qtde, cast(0 as numeric(18,3)) qtds "
            "from compra_itens ci join compra co on co.id = ci.fk_compra "
            "where co.status = 'F' and co.ehfiscal = 'S' and co.empresa = :empresa and ci.bloqueado is null%1 "
            "union all select ae.fkproduto, iif(ae.e_s = 'E', 'AJUSTE ENTRADA', 'AJUSTE SAIDA'), cast(ae.codigo as varchar(20)), cast(null as varchar(50)), ae.data, "
            "iif(ae.e_s = 'E', ae.qtd_f, 0), iif(ae.e_s = 'S', ae.qtd_f, 0) "
            "from acerta_estoque ae join produto pe on pe.codigo = ae.fkproduto "
            "where ae.e_s in ('E', 'S') and ae.qtd_f > 0 and pe.empresa = :empresa%2 "
            "union all select vd.id_produto, 'NFCE/SAT', cast(vm.numero as varchar(20)), vm.chave, vm.data_emissao, 0, coalesce(vd.qtd, 0) "
            "from nfce_detalhe vd join nfce_master vm on vm.codigo = vd.fkvenda "
            "where vm.situacao in ('T', 'D', 'O') and vm.fkempresa = :empresa and vd.bloqueado is null%3 "
            "union all select nd.id_produto, iif(cf.tipo = 'E', 'NFE ENTRADA', 'NFE SAIDA'), cast(nm.numero as varchar(20)), nm.chave, nm.data_emissao, "
            "iif(cf.tipo = 'E', coalesce(nd.qtd, 0), 0), iif(cf.tipo = 'S', coalesce(nd.qtd, 0), 0) "
            "from nfe_detalhe nd join nfe_master nm on nm.codigo = nd.fknfe join cfop cf on cf.codigo = nd.cfop "
            "where nm.situacao in ('2', '4', '7') and cf.tipo in ('E', 'S') and cf.mov_es = 'S' and nm.fkempresa = :empresa and nd.bloqueado is null%4")
            .arg(produto("ci.fk_produto"), produto("ae.fkproduto"), produto("vd.id_produto"), produto("nd.id_produto"));
    // Lines that agree in everything but quantity are merged: items of 2 and 3 of one product on
    // the same receipt print as one row of 5. The balance is the row's own, not a running one.
    if (p.detalhado)
        return QStringLiteral("select m.fk_produto, pr.descricao, m.tipo, m.numero, m.chave, m.dtentrada, sum(m.qtde) qtde, sum(m.qtds) qtds, "
                              "sum(m.qtde - m.qtds) saldo from (%1) m left join produto pr on pr.codigo = m.fk_produto "
                              "group by 1, 2, 3, 4, 5, 6 order by 2, 6, 1")
            .arg(mov);
    // The summary sums the quantities per product before reading the product's name, and carries
    // no text of the movements through the sort; EstoqueFiscal orders it by description and code
    // (the engine's sort of the 400-byte description keys cost more than the sums).
    const QString qtd =
        QStringLiteral(
            "select ci.fk_produto fk_produto, cast(coalesce(ci.e_medio, 0) as numeric(18,3)) qtde, cast(0 as numeric(18,3)) qtds "
            "from compra_itens ci join compra co on co.id = ci.fk_compra "
            "where co.status = 'F' and co.ehfiscal = 'S' and co.empresa = :empresa and ci.bloqueado is null%1 "
            "union all select ae.fkproduto, iif(ae.e_s = 'E', ae.qtd_f, 0), iif(ae.e_s = 'S', ae.qtd_f, 0) "
            "from acerta_estoque ae join produto pe on pe.codigo = ae.fkproduto "
            "where ae.e_s in ('E', 'S') and ae.qtd_f > 0 and pe.empresa = :empresa%2 "
            // The receipts' items, by far the most movements, summed per product in their own
            // narrow sort first: the sort of every movement of every kind costs more.
            "union all select vd.id_produto, 0, sum(coalesce(vd.qtd, 0)) "
            "from nfce_detalhe vd join nfce_master vm on vm.codigo = vd.fkvenda "
            "where vm.situacao in ('T', 'D', 'O') and vm.fkempresa = :empresa and vd.bloqueado is null%3 group by 1 "
            "union all select nd.id_produto, iif(cf.tipo = 'E', coalesce(nd.qtd, 0), 0), iif(cf.tipo = 'S', coalesce(nd.qtd, 0), 0) "
            "from nfe_detalhe nd join nfe_master nm on nm.codigo = nd.fknfe join cfop cf on cf.codigo = nd.cfop "
            "where nm.situacao in ('2', '4', '7') and cf.tipo in ('E', 'S') and cf.mov_es = 'S' and nm.fkempresa = :empresa and nd.bloqueado is null%4")
            .arg(produto("ci.fk_produto"), produto("ae.fkproduto"), produto("vd.id_produto"), produto("nd.id_produto"));
    // The column order matters: EstoqueFiscal sorts by position, 1 for the description and 0 for
    // the product code. The left join keeps a product missing from the register; its null
    // description sorts first.
    return QStringLiteral("select m.fk_produto, pr.descricao, m.qtde, m.qtds, m.saldo from (select fk_produto, sum(qtde) qtde, sum(qtds) qtds, "
                          "sum(qtde - qtds) saldo from (%1) group by 1) m left join produto pr on pr.codigo = m.fk_produto")
        .arg(qtd);
}

relatorio::TTabela EstoqueFiscal(const TContexto &c, const TParEstoqueFiscal &p)
{
    QVariantHash par{{QStringLiteral("empresa"), c.empresa}};
    // The SQL names :produto under the same test, so it is bound only then.
    if (p.produto)
        par.insert(QStringLiteral("produto"), p.produto);
    // The summary by DESCRICAO, then FK_PRODUTO.
    relatorio::TTabela t = p.detalhado ? Consultar(c.conexao, SqlEstoqueFiscal(p), par)
                                       : ConsultarOrdenado(c.conexao, SqlEstoqueFiscal(p), par, {{1, false}, {0, false}});
    // The detailed form ignores the option: the balance of one of its rows is not the balance of
    // the product.
    if (p.detalhado || p.opcao == 0)
        return t;
    // "SALDO<0", "SALDO=0", "SALDO>0": the option filters the fetched rows.
    relatorio::TTabela f(t.colunas());
    for (int i = 0; i < t.linhas(); ++i) {
        const Decimal s = LerDecimal(t.valor(i, QStringLiteral("SALDO")));
        // The balance is an exact decimal, so the test for zero needs no tolerance. Of the three
        // filters, a product with 10 in and 12 out (-2) passes only option 1, one with 10 and 10
        // only option 2.
        const bool fica = p.opcao == 1 ? s < Decimal() : p.opcao == 2 ? s.isZero() : s > Decimal();
        if (!fica)
            continue;
        // The values are copied in the order of t.colunas(), the list f was created with, so the
        // filtered table keeps the layout of the full one.
        QVariantList linha;
        for (const QString &col : t.colunas())
            linha << t.valor(i, col);
        f.adicionar(std::move(linha));
    }
    return f;
}

relatorio::TRelatorio ImprimirEstoqueFiscal(const TContexto &c, const TParEstoqueFiscal &p)
{
    relatorio::TRelatorio rel = ComEmpresa(c, p.detalhado ? QStringLiteral("RelEstoqueFiscalD.xml") : QStringLiteral("RelEstoqueFiscalR.xml"));
    rel.definirDados(p.detalhado ? QStringLiteral("frxDBInventarioD") : QStringLiteral("frxDBInventarioR"), EstoqueFiscal(c, p));
    static const char *opcoes[] = {"Todos", "Negativo", "Zerado", "Positivo"};
    rel.definirVariavel(QStringLiteral("PARAMETRO"), p.detalhado ? QStringLiteral("DETALHADO") : QString::fromLatin1(opcoes[std::clamp(p.opcao, 0, 3)]));
    return rel;
}

// --- CFOP, CSOSN and CST ---

QString SqlCfop()
{
    // One pass per kind of document: each item's value summed per (CFOP, CSOSN, CST) as stored
    // (the sort keys are the plain columns), the codes trimmed on the few sums; the print adds
    // each sum to the three rows of its codes.
    return QStringLiteral(
        "select cast(coalesce(trim(vd.cfop), '') as varchar(10)) cfop, cast(coalesce(trim(vd.csosn), '') as varchar(10)) csosn, "
        "cast(coalesce(trim(vd.cst), '') as varchar(10)) cst, vd.total from ("
        "select vd.cfop, vd.csosn, vd.cst, sum(cast(coalesce(vd.total, 0) as numeric(18,2))) total "
        "from nfce_detalhe vd join nfce_master vm on vm.codigo = vd.fkvenda "
        "where vm.situacao = 'T' and vm.data_emissao between :DATA1 and :DATA2 and vm.fkempresa = :EMP group by 1, 2, 3) vd "
        "union all select coalesce(trim(nd.cfop), ''), coalesce(trim(nd.csosn), ''), coalesce(trim(nd.cst), ''), nd.total from ("
        "select nd.cfop, nd.csosn, nd.cst, sum(coalesce(nd.vl_operacao, 0)) total "
        "from nfe_detalhe nd join nfe_master nm on nm.codigo = nd.fknfe "
        "where nm.situacao = '2' and nm.data_emissao between :DATA1 and :DATA2 and nm.fkempresa = :EMP group by 1, 2, 3) nd");
}

// Turns the sums per combination of three codes into one list per kind of code. A fetched row with
// CFOP 5102, CSOSN 102, CST 00 and total 50 adds 50 to each of (CFOP, 5102), (CSOSN, 102) and
// (CST, 00). Each kind therefore adds up to the full amount, and a sum over the whole table would
// count every item three times.
relatorio::TTabela TabelaCfop(const TContexto &c, const QDate &de, const QDate &ate)
{
    const relatorio::TTabela g =
        Consultar(c.conexao, SqlCfop(), {{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("EMP"), c.empresa}});
    // TIPO, code: ordered as the report groups them.
    std::map<std::pair<QString, QString>, Decimal> somas;
    static const char *tipos[] = {"CFOP", "CSOSN", "CST"};
    for (int i = 0; i < g.linhas(); ++i) {
        const Decimal v = LerDecimal(g.valor(i, QStringLiteral("TOTAL")));
        // The kind's name is also the column its code is read from, so the entries of tipos must
        // match the column names of SqlCfop.
        for (const char *tipo : tipos)
            somas[{QLatin1String(tipo), g.valor(i, QLatin1String(tipo)).toString()}] += v;
    }
    relatorio::TTabela t({QStringLiteral("TIPO"), QStringLiteral("CFOP"), QStringLiteral("TOTAL")});
    // The column named CFOP holds the code of whichever kind TIPO states. The map yields its keys
    // sorted, so no further sort is needed.
    for (const auto &[chave, total] : somas)
        t.adicionar({chave.first, chave.second, QVariant::fromValue(total)});
    return t;
}

relatorio::TRelatorio ImprimirCfop(const TContexto &c, const TPeriodo &periodo)
{
    const QDate d1 = dePeriodo(periodo), d2 = atePeriodo(periodo, QDate(9999, 12, 31));
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelCFOP_CST_CSOSN.xml"));
    rel.definirDados(QStringLiteral("frxDBVendas"), TabelaCfop(c, d1, d2));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), periodo.informado ? TextoPeriodo(periodo.inicio, periodo.fim) : QStringLiteral("TODOS"));
    return rel;
}

// --- Single-stage taxation ---

QString SqlMonofasico(const TParMonofasico &p)
{
    // The product limits only the detailed form. Its condition is needed in both halves of the
    // union: %1 occurs twice and one arg() call fills both. Invoices must have movimento 'S' and
    // finalidade '0' or '1', a null finalidade being read as '0'.
    const QString produto = p.detalhado && p.produto ? QStringLiteral(" and pr.codigo = :PRODUTO") : QString();
    const QString partes = QStringLiteral(
        "select cast('NFC-e' as varchar(10)) tipo, pr.codigo, pr.descricao, pr.ncm, cast(vm.numero as varchar(20)) numero, vm.data_emissao, "
        "cast(vm.chave as varchar(50)) chave, cast(coalesce(vd.total, 0) as numeric(18,3)) total "
        "from nfce_detalhe vd join nfce_master vm on vm.codigo = vd.fkvenda join produto pr on pr.codigo = vd.id_produto "
        "where pr.tributacao_monofasica = 'S' and vm.situacao in ('T', 'D', 'O') and vm.fkempresa = :EMP "
        "and vm.data_emissao between :DATA1 and :DATA2%1 "
        "union all select 'NF-e', pr.codigo, pr.descricao, pr.ncm, cast(nm.numero as varchar(20)), nm.data_emissao, nm.chave, coalesce(nd.total, 0) "
        "from nfe_detalhe nd join nfe_master nm on nm.codigo = nd.fknfe join produto pr on pr.codigo = nd.id_produto "
        "where pr.tributacao_monofasica = 'S' and nm.situacao in ('2', '4', '7') and nm.movimento = 'S' "
        "and coalesce(nullif(trim(nm.finalidade), ''), '0') in ('0', '1') and nm.fkempresa = :EMP "
        "and nm.data_emissao between :DATA1 and :DATA2%1").arg(produto);
    if (p.detalhado)
        return QStringLiteral("select tipo, codigo, descricao, numero, data_emissao, chave, total from (%1) order by 1, 2, 3, 5").arg(partes);
    // The kind of document is dropped here, so a product with 30 on receipts and 20 on invoices
    // shows one row of 50.
    return QStringLiteral("select codigo, descricao, ncm, sum(total) total from (%1) group by 1, 2, 3 order by 1, 2").arg(partes);
}

relatorio::TRelatorio ImprimirMonofasico(const TContexto &c, const TParMonofasico &p)
{
    QVariantHash par{{QStringLiteral("DATA1"), dePeriodo(p.periodo)}, {QStringLiteral("DATA2"), atePeriodo(p.periodo, QDate(9999, 12, 31))},
                     {QStringLiteral("EMP"), c.empresa}};
    // Repeats the test of SqlMonofasico, so the parameter is bound just when the text names it.
    if (p.detalhado && p.produto)
        par.insert(QStringLiteral("PRODUTO"), p.produto);
    relatorio::TRelatorio rel = ComEmpresa(c, p.detalhado ? QStringLiteral("RelProdutoMonoD.xml") : QStringLiteral("RelProdutoMonoR.xml"));
    rel.definirDados(p.detalhado ? QStringLiteral("frxDBVendasD") : QStringLiteral("frxDBVendasR"), Consultar(c.conexao, SqlMonofasico(p), par));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), p.periodo.informado ? TextoPeriodo(p.periodo.inicio, p.periodo.fim) : QStringLiteral("TODOS"));
    return rel;
}

// --- Cash summary parameters ---

std::vector<TTurnoCaixa> TurnosDoUsuario(db::Connection &c, const QDate &data, int usuario)
{
    // One entry per lote and account description for the user on that day, from the earliest to
    // the latest hour of its movements: 08:05, 10:40 and 12:30 give "08:05 - 12:30". A lote used
    // on two accounts with different descriptions gives two entries. A user code below 1 is bound
    // as -1.
    std::vector<TTurnoCaixa> turnos;
    const relatorio::TTabela t =
        Consultar(c, QStringLiteral("select cm.id_usuario, cm.lote, co.descricao, min(cm.hora) inicio, max(cm.hora) fim from contas_movimento cm "
                                    "left join contas co on co.codigo = cm.id_conta_caixa where cm.data = :data and cm.id_usuario = :id "
                                    "group by 1, 2, 3 order by 4, 2"),
                  {{QStringLiteral("data"), data}, {QStringLiteral("id"), usuario < 1 ? -1 : usuario}});
    // min and max skip movements without an hour; if none has one, both times are invalid and the
    // text is just " - ".
    for (int i = 0; i < t.linhas(); ++i)
        turnos.push_back({t.valor(i, QStringLiteral("LOTE")).toInt(), t.valor(i, QStringLiteral("DESCRICAO")).toString().trimmed(),
                          t.valor(i, QStringLiteral("INICIO")).toTime().toString(QStringLiteral("hh:mm")) + QStringLiteral(" - ")
                              + t.valor(i, QStringLiteral("FIM")).toTime().toString(QStringLiteral("hh:mm"))});
    return turnos;
}

} // namespace relatorios

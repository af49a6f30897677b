#include "fiscal/taxfiles/sped/SpedApuracao.h"

#include <QHash>

#include <algorithm>

namespace sped {

namespace {

db::Decimal Q4(const db::Field &f) { return f.isNull() ? Valor4(0) : f.asDecimal().rescaled(4); }

// A document counts unless cancelled, cancelled late, denied or voided.
const char *const kContado = "C.FK_SPED = :S AND COALESCE(C.COD_SIT, '') NOT IN ('02', '03', '04', '05')";

std::unique_ptr<db::Transaction> Leitura(db::Connection &c)
{
    auto tx = c.newTransaction(db::TxOptions::readOnlyCommitted());
    tx->start();
    return tx;
}

} // namespace

QString TSpedApuracao::UFDoCodigoIBGE(const QString &codMun)
{
    static const QHash<QString, QString> ufs{
        {QStringLiteral("11"), QStringLiteral("RO")}, {QStringLiteral("12"), QStringLiteral("AC")}, {QStringLiteral("13"), QStringLiteral("AM")},
        {QStringLiteral("14"), QStringLiteral("RR")}, {QStringLiteral("15"), QStringLiteral("PA")}, {QStringLiteral("16"), QStringLiteral("AP")},
        {QStringLiteral("17"), QStringLiteral("TO")}, {QStringLiteral("21"), QStringLiteral("MA")}, {QStringLiteral("22"), QStringLiteral("PI")},
        {QStringLiteral("23"), QStringLiteral("CE")}, {QStringLiteral("24"), QStringLiteral("RN")}, {QStringLiteral("25"), QStringLiteral("PB")},
        {QStringLiteral("26"), QStringLiteral("PE")}, {QStringLiteral("27"), QStringLiteral("AL")}, {QStringLiteral("28"), QStringLiteral("SE")},
        {QStringLiteral("29"), QStringLiteral("BA")}, {QStringLiteral("31"), QStringLiteral("MG")}, {QStringLiteral("32"), QStringLiteral("ES")},
        {QStringLiteral("33"), QStringLiteral("RJ")}, {QStringLiteral("35"), QStringLiteral("SP")}, {QStringLiteral("41"), QStringLiteral("PR")},
        {QStringLiteral("42"), QStringLiteral("SC")}, {QStringLiteral("43"), QStringLiteral("RS")}, {QStringLiteral("50"), QStringLiteral("MS")},
        {QStringLiteral("51"), QStringLiteral("MT")}, {QStringLiteral("52"), QStringLiteral("GO")}, {QStringLiteral("53"), QStringLiteral("DF")}};
    const QString c = codMun.trimmed();
    return c.size() < 2 ? QString() : ufs.value(c.left(2));
}

TE110Totais TSpedApuracao::ObterTotaisICMS(db::Connection &Conexao, int SpedID)
{
    TE110Totais t;
    auto tx = Leitura(Conexao);
    db::Query q(Conexao, tx.get());
    // The run's ICMS by the class of its CFOP: every summary's, less those of the documents that
    // do not count (cancelled, denied, voided, or of another run: few, found by index with their
    // summaries by code), rather than every summary matched with its document. Summaries exist
    // only for staged documents (both tables are emptied together). Each CFOP is classed on its
    // text without blanks around it: 5, 6 and 7 are debits but 5605, a credit; 1, 2 and 3 credits
    // but 1605, nowhere.
    db::Decimal debitos = Valor4(0), creditos = Valor4(0);
    const auto somar = [&](const QString &cfop, const db::Decimal &v) {
        const QChar g = cfop.isEmpty() ? QChar() : cfop[0];
        if (cfop == QLatin1String("5605"))
            creditos += v;
        else if (g == QLatin1Char('5') || g == QLatin1Char('6') || g == QLatin1Char('7'))
            debitos += v;
        else if ((g == QLatin1Char('1') || g == QLatin1Char('2') || g == QLatin1Char('3')) && cfop != QLatin1String("1605"))
            creditos += v;
    };
    // The sums by CFOP (a run has few), classed here: the engine sorts the summaries on that
    // short key faster than it tests each one's CFOP against the classes' prefixes.
    q.exec(QStringLiteral("SELECT TRIM(G.CFOP), SUM(G.VL_ICMS) FROM SPED_C190 G GROUP BY G.CFOP"));
    while (q.next())
        if (!q.field(0).isNull() && !q.field(1).isNull())
            somar(q.field(0).asString(), q.field(1).asDecimal());
    q.close();
    // Those documents by four disjoint index ranges of (FK_SPED, COD_SIT): before the run, after
    // it, without one, and the run's own cancelled, denied and voided ones.
    const QString semContar = QStringLiteral(
        "SELECT G.CFOP, G.VL_ICMS FROM SPED_C100 C JOIN SPED_C190 G ON G.FK_C100 = C.CODIGO WHERE %1 "
        "PLAN JOIN (C INDEX (IDX_SPED_C100_SPED_SIT), G INDEX (IDX_SPED_C190_C100))");
    q.exec(QStringLiteral("SELECT TRIM(X.CFOP), SUM(X.VL_ICMS) FROM (%1 UNION ALL %2 UNION ALL %3 UNION ALL %4) X GROUP BY X.CFOP")
               .arg(semContar.arg(QLatin1String("C.FK_SPED < :S")), semContar.arg(QLatin1String("C.FK_SPED > :S")),
                    semContar.arg(QLatin1String("C.FK_SPED IS NULL")),
                    semContar.arg(QLatin1String("C.FK_SPED = :S AND C.COD_SIT BETWEEN '02' AND '05' AND C.COD_SIT IN ('02', '03', '04', '05')"))),
           {{QStringLiteral("S"), SpedID}});
    while (q.next())
        if (!q.field(0).isNull() && !q.field(1).isNull())
            somar(q.field(0).asString(), -q.field(1).asDecimal());
    q.close();
    t.Debitos = debitos.rescaled(4);
    t.Creditos = creditos.rescaled(4);
    q.close();
    try {
        q.exec(QStringLiteral("SELECT SUBSTRING(COD_AJ_APUR FROM 4 FOR 1), SUM(VL_AJ) FROM SPED_AJUSTES WHERE FK_SPED = :S AND REG = 'E111' "
                              "AND CHAR_LENGTH(COD_AJ_APUR) >= 4 GROUP BY 1"),
               {{QStringLiteral("S"), SpedID}});
        while (q.next()) {
            const QString n = q.field(0).asString();
            const db::Decimal v = Q4(q.field(1));
            if (n == QLatin1String("0"))
                t.AjusteOutrosDeb += v;
            else if (n == QLatin1String("1"))
                t.EstornoCred += v;
            else if (n == QLatin1String("2"))
                t.AjusteOutrosCred += v;
            else if (n == QLatin1String("3"))
                t.EstornoDeb += v;
            else if (n == QLatin1String("4"))
                t.TotDeducoes += v;
            else if (n == QLatin1String("5"))
                t.DebitoEspecial += v;
        }
    } catch (const db::Error &) {
        t.AjusteOutrosDeb = t.EstornoCred = t.AjusteOutrosCred = t.EstornoDeb = t.TotDeducoes = t.DebitoEspecial = Valor4(0);
    }
    tx->commit();
    return t;
}

db::Decimal TSpedApuracao::ObterSaldoCredorAnterior(db::Connection &Conexao, int EmpresaID, const QDate &dtIni)
{
    try {
        const QDate ini = QDate(dtIni.year(), dtIni.month(), 1).addMonths(-1);
        const QDate fim = ini.addMonths(1).addDays(-1);
        auto tx = Leitura(Conexao);
        db::Query q(Conexao, tx.get());
        q.exec(QStringLiteral("SELECT FIRST 1 VL_SLD_CREDOR_TRANSPORTAR FROM SPED WHERE FK_EMPRESA = :E AND DATA_INI >= :I AND DATA_FIM <= :F "
                              "ORDER BY CODIGO DESC"),
               {{QStringLiteral("E"), EmpresaID}, {QStringLiteral("I"), ini}, {QStringLiteral("F"), fim}});
        const db::Decimal r = q.next() ? Q4(q.field(0)) : Valor4(0);
        q.close();
        tx->commit();
        return r;
    } catch (const std::exception &) {
        return Valor4(0);
    }
}

TE110Saldos TSpedApuracao::CalcularE110(const TE110Totais &t)
{
    TE110Saldos s;
    s.VlTotDebitos = t.Debitos;
    s.VlAjDebitos = t.AjusteDocDeb;
    s.VlTotAjDebitos = t.AjusteOutrosDeb;
    s.VlEstornosCred = t.EstornoCred;
    s.VlTotCreditos = t.Creditos;
    s.VlAjCreditos = t.AjusteDocCred;
    s.VlTotAjCreditos = t.AjusteOutrosCred;
    s.VlEstornosDeb = t.EstornoDeb;
    s.VlSldCredorAnt = t.SaldoCredorAnt;
    s.VlTotDed = t.TotDeducoes;
    s.DebEsp = t.DebitoEspecial;
    const db::Decimal d = s.VlTotDebitos + s.VlAjDebitos + s.VlTotAjDebitos + s.VlEstornosCred;
    const db::Decimal c = s.VlTotCreditos + s.VlAjCreditos + s.VlTotAjCreditos + s.VlEstornosDeb + s.VlSldCredorAnt;
    const db::Decimal b = (d - c).rescaled(4);
    const db::Decimal zero = Valor4(0);
    if (b > zero) {
        s.VlSldApurado = b;
        const db::Decimal devido = (b - s.VlTotDed).rescaled(4);
        s.VlIcmsRecolher = devido > zero ? devido : zero;
        s.VlSldCredorTransportar = zero;
    } else {
        s.VlSldApurado = zero;
        s.VlIcmsRecolher = zero;
        s.VlSldCredorTransportar = (-b).rescaled(4);
    }
    return s;
}

TE210Totais TSpedApuracao::ObterTotaisIcmsST(db::Connection &Conexao, int SpedID)
{
    TE210Totais t;
    auto tx = Leitura(Conexao);
    db::Query q(Conexao, tx.get());
    // Only the summaries with ST or its base add to these sums (the others add 0, and an empty
    // sum is 0 here too): they are few, so they are picked from the summaries first and only
    // their documents are looked up, instead of every summary's. A missing amount fails the
    // comparison as it is (no COALESCE per summary).
    q.exec(QStringLiteral("SELECT SUM(IIF(C.IND_OPER = '1', G.VL_ICMS_ST, 0)), SUM(IIF(C.IND_OPER = '0', G.VL_ICMS_ST, 0)), "
                          "SUM(IIF(C.IND_OPER IN ('0', '1'), G.VL_BC_ICMS_ST, 0)) FROM SPED_C190 G JOIN SPED_C100 C ON C.CODIGO = G.FK_C100 + 0 "
                          "WHERE %1 AND (G.VL_ICMS_ST <> 0 OR G.VL_BC_ICMS_ST <> 0)")
               .arg(QString::fromLatin1(kContado).replace(QStringLiteral("C.FK_SPED = :S"), QStringLiteral("C.FK_SPED + 0 = :S"))),
           {{QStringLiteral("S"), SpedID}});
    if (q.next()) {
        t.VlRetencaoST = Q4(q.field(0));
        t.VlOutCredST = Q4(q.field(1));
        t.VlBcIcmsSt = Q4(q.field(2));
    }
    q.close();
    tx->commit();
    return t;
}

TE210TotaisUFs TSpedApuracao::ObterTotaisIcmsST_PorUF(db::Connection &Conexao, int SpedID, const QString &UfEmpresa)
{
    TE210TotaisUFs r;
    const QString propria = UfEmpresa.trimmed().toUpper();
    if (!propria.isEmpty())
        r.push_back({propria, {}});
    auto tx = Leitura(Conexao);
    db::Query q(Conexao, tx.get());
    // The summaries read in their stored order and filtered by ST first, their documents looked
    // up by code only for those with ST (few summaries carry it, and the run's documents are many);
    // the few rows found are sorted afterwards. A missing ST fails the comparison as it is.
    q.exec(QStringLiteral("SELECT C.IND_OPER, G.CFOP, G.VL_BC_ICMS_ST, G.VL_ICMS_ST, P.COD_MUN FROM SPED_C190 G "
                          "JOIN SPED_C100 C ON C.CODIGO = G.FK_C100 + 0 "
                          "LEFT JOIN SPED_PARTICIPANTES P ON P.COD_PART = C.FK_PARTICIPANTES AND P.FK_SPED = C.FK_SPED "
                          "WHERE %1 AND G.VL_ICMS_ST > 0 ORDER BY G.CODIGO + 0")
               .arg(QString::fromLatin1(kContado).replace(QStringLiteral("C.FK_SPED = :S"), QStringLiteral("C.FK_SPED + 0 = :S"))),
           {{QStringLiteral("S"), SpedID}});
    while (q.next()) {
        const QString cfop = q.field(1).asString().trimmed();
        const QString uf = (cfop.startsWith(QLatin1Char('2')) || cfop.startsWith(QLatin1Char('6')))
            ? UFDoCodigoIBGE(q.field(4).isNull() ? QString() : q.field(4).asString())
            : propria;
        if (uf.isEmpty())
            continue;
        auto it = std::find_if(r.begin(), r.end(), [&](const TE210TotaisUF &e) { return e.UF == uf; });
        if (it == r.end()) {
            r.push_back({uf, {}});
            it = r.end() - 1;
        }
        it->Totais.VlBcIcmsSt += Q4(q.field(2));
        if (q.field(0).asString() == QLatin1String("0"))
            it->Totais.VlOutCredST += Q4(q.field(3));
        else
            it->Totais.VlRetencaoST += Q4(q.field(3));
    }
    tx->commit();
    return r;
}

} // namespace sped

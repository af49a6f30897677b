/*
 * Works out the default outgoing tax codes and rates of a product from the company's record, the
 * NCM's rule and the supplier's line, and prices goods that came with a bonus. A caller reads the
 * company once with LerEmpresaFiscal and passes that hash along. ResolverTributacao fills one
 * result layer by layer, a later layer overwriting an earlier one, and AplicarTributacaoPadrao
 * puts it in the product's hash. The bonus part stands apart: ModoCusteioBonificacao reads the
 * mode and CustoDoLote applies it. Nothing here writes to the database.
 */
#include "purchases/TributacaoPadrao.h"
#include "products/ClassificacaoTributaria.h"

#include "platform/db/Database.h"

#include <QRegularExpression>

using db::Decimal;

namespace {

QString texto(const QVariantHash &h, const char *campo)
{
    const QVariant v = h.value(QString::fromLatin1(campo));
    return v.isNull() ? QString() : v.toString().trimmed();
}

// A missing column, a null and a text that does not parse all come out as zero. A value already
// held as Decimal is taken as it is, without a trip through text.
Decimal valor(const QVariantHash &h, const char *campo)
{
    const QVariant v = h.value(QString::fromLatin1(campo));
    if (v.isNull())
        return {};
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    return Decimal::parse(v.toString()).value_or(Decimal());
}

Decimal valor(db::Query &q, const char *campo)
{
    const db::Field f = q.field(QString::fromLatin1(campo));
    return f.isNull() ? Decimal() : f.asDecimal();
}

} // namespace

QString UltimosDoisCaracteres(const QString &t)
{
    const QString s = t.trimmed();
    // "060" gives "60" and "110" gives "10"; "60" comes back whole.
    return s.size() < 3 ? s : s.right(2);
}

// One sign out of three is enough: the CST, the CSOSN or the CFOP on the supplier's line.
bool VemComST(const TContextoFiscalEntrada &ctx)
{
    static const QStringList csts{QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("70")};
    static const QStringList csosns{QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("500")};
    static const QStringList cfops{"5401", "5402", "5403", "5405", "5406", "6401", "6402",
                                   "6403", "6404", "6406", "1403", "2403", "1401", "2401"};
    const QString cst = ctx.CSTFornecedor.trimmed();
    // Compared by its last two digits, so the leading origin digit does not matter: "060", "160"
    // and "60" all count as 60. A CST of one character is passed over.
    if (!cst.isEmpty() && cst.size() >= 2 && csts.contains(cst.right(2)))
        return true;
    if (csosns.contains(ctx.CSOSNFornecedor.trimmed()))
        return true;
    return cfops.contains(ctx.CFOPFornecedor.trimmed());
}

QVariantHash LerEmpresaFiscal(db::Connection &c, int empresa)
{
    QVariantHash h;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    if (q.next()) {
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            // Keyed by the column's name as the query reports it; ResolverTributacao looks the
            // values up by those same names.
            h.insert(q.fieldName(i), f.value());
        }
    }
    q.close();
    return h;
}

TTributacaoResolvida ResolverTributacao(db::Connection *c, const QVariantHash &emp, const TContextoFiscalEntrada &ctx)
{
    TTributacaoResolvida r;
    r.CFOP = QStringLiteral("5102");
    r.CSTICMS = QStringLiteral("041");
    r.CSOSN = QStringLiteral("102");
    r.CFOPExterno = QStringLiteral("6102");
    r.CSTExterno = QStringLiteral("041");
    r.CSOSNExterno = QStringLiteral("102");
    r.CSTEntrada = QStringLiteral("07");
    r.CSTSaida = QStringLiteral("07");
    r.CSTIPI = QStringLiteral("53");
    r.Fonte = QStringLiteral("Sistema");
    // The context starts with -1, origin not informed, which becomes 0 here.
    r.Origem = ctx.Origem < 0 ? 0 : ctx.Origem;

    if (!emp.isEmpty()) {
        // A blank or null column keeps the built-in code, so a half filled company record still
        // gives a full set.
        auto trocar = [&](QString &campo, const char *coluna) {
            const QString t = texto(emp, coluna);
            if (!t.isEmpty())
                campo = t;
        };
        trocar(r.CFOP, "CFOP");
        trocar(r.CSTICMS, "CST_ICMS");
        trocar(r.CSOSN, "CSOSN");
        trocar(r.CFOPExterno, "CFOP_EXTERNO");
        trocar(r.CSTExterno, "CST_EXTERNO");
        trocar(r.CSOSNExterno, "CSOSN_EXTERNO");
        trocar(r.CSTEntrada, "CST_ENTRADA");
        trocar(r.CSTSaida, "CST_SAIDA");
        trocar(r.CSTIPI, "CST_IPI");
        // The source changes to the company only when it fills CFOP or CST_ICMS; its other columns
        // apply without changing this label.
        if (!texto(emp, "CFOP").isEmpty() || !texto(emp, "CST_ICMS").isEmpty())
            r.Fonte = QStringLiteral("Empresa");
        // There are no built-in rates, so a null in the company's row simply leaves zero.
        r.AliqICMS = valor(emp, "ALIQ_ICMS");
        r.AliqICMSExterno = valor(emp, "ALIQ_ICMS_EXTERNO");
        r.AliqPIS = valor(emp, "ALIQ_PIS");
        r.AliqCOFINS = valor(emp, "ALIQ_COF");
        r.AliqIPI = valor(emp, "ALIQ_IPI");
        r.CClassTrib = texto(emp, "CCLASSTRIB");
        r.CSTIbsCbs = texto(emp, "CST_IBS_CBS");
        // The class without its code: the code the official table gives the class; no class
        // while none can be chosen: the product form's default.
        if (c && (r.CSTIbsCbs.isEmpty() || r.CClassTrib.isEmpty())) {
            const produtos::TPadraoReformaEmpresa p =
                produtos::PadraoReformaEmpresa(*c, emp.value(QStringLiteral("CODIGO")).toInt(), &c->reading());
            if (r.CClassTrib.isEmpty())
                r.CClassTrib = p.cClassTrib;
            if (r.CSTIbsCbs.isEmpty())
                r.CSTIbsCbs = p.cstIbsCbs;
        }

        const QString ncm = ctx.NCM.trimmed();
        // Only a full NCM is looked up: 8 characters and not all zeros. Without a connection the
        // company's values stand.
        if (c && ncm.size() == 8 && ncm != QLatin1String("00000000")) {
            try {
                const int codigo = emp.value(QStringLiteral("CODIGO")).toInt();
                const QString uf = texto(emp, "UF");
                db::Query q(*c, &c->reading());
                // One row is taken, the most specific first: the company's own before the shared
                // company 0, then one naming the state as origin, then one naming it as
                // destination. A company row with blank states therefore beats a company 0 row
                // that names the state. The company's UF serves for both ends.
                q.exec(QStringLiteral("SELECT FIRST 1 * FROM TB_TRIBNCM WHERE NCM = :N AND EMPRESA IN (0, :E) "
                                      "AND (TRIM(COALESCE(ORIGEM, '')) = '' OR ORIGEM = :UF) "
                                      "AND (TRIM(COALESCE(DESTINO, '')) = '' OR DESTINO = :UF) "
                                      "ORDER BY CASE WHEN EMPRESA = :E THEN 0 ELSE 1 END, "
                                      "CASE WHEN ORIGEM = :UF THEN 0 ELSE 1 END, CASE WHEN DESTINO = :UF THEN 0 ELSE 1 END"),
                       {{QStringLiteral("N"), ncm}, {QStringLiteral("E"), codigo}, {QStringLiteral("UF"), uf}});
                if (q.next()) {
                    auto txt = [&](const char *col) {
                        const db::Field f = q.field(QString::fromLatin1(col));
                        return f.isNull() ? QString() : f.asString().trimmed();
                    };
                    // A "0" in the rule's CFOP counts as not filled.
                    if (const QString v = txt("CFOP"); !v.isEmpty() && v != QLatin1String("0"))
                        r.CFOP = v;
                    // Rebuilt as origin digit plus the last two digits: with origin 1, a rule
                    // holding "060" or "60" gives "160".
                    if (const QString v = txt("CSTICMS"); !v.isEmpty())
                        r.CSTICMS = QString::number(r.Origem < 0 ? 0 : r.Origem) + UltimosDoisCaracteres(v).left(2);
                    if (const QString v = txt("CSOSN"); !v.isEmpty())
                        r.CSOSN = v;
                    if (const QString v = txt("CSTE"); !v.isEmpty())
                        r.CSTEntrada = v;
                    if (const QString v = txt("CSTS"); !v.isEmpty())
                        r.CSTSaida = v;
                    if (const QString v = txt("CSTIPI"); !v.isEmpty())
                        r.CSTIPI = v;
                    // Zero or null in the rule means no opinion: the company's rate stays.
                    auto positivo = [&](Decimal &campo, const char *col) {
                        const Decimal v = valor(q, col);
                        if (v > Decimal())
                            campo = v;
                    };
                    positivo(r.AliqICMS, "ALIQ_ICMS");
                    positivo(r.AliqPIS, "ALIQ_PIS");
                    positivo(r.AliqCOFINS, "ALIQ_COF");
                    positivo(r.AliqIPI, "ALIQ_IPI");
                    // These three have no company value to fall back on, so the rule's are taken
                    // as they are, null as zero.
                    r.ReducaoBase = valor(q, "REDUCAO_BASE");
                    r.MVA = valor(q, "MVA");
                    r.FCP = valor(q, "FCP");
                    r.Fonte = QStringLiteral("NCM ") + ncm;
                }
                q.close();
            } catch (const std::exception &) {
                // a rule that cannot be read is ignored
            }
        }
    }

    // Outside the company block, so it applies with an empty company hash too, and last, so its
    // codes win over the NCM's rule. Rates found so far are left alone.
    if (VemComST(ctx)) {
        r.CFOP = QStringLiteral("5405");
        r.CSTICMS = QStringLiteral("060");
        r.CSOSN = QStringLiteral("500");
        r.CFOPExterno = QStringLiteral("6404");
        r.CSTExterno = QStringLiteral("060");
        r.CSOSNExterno = QStringLiteral("500");
        r.Fonte = QStringLiteral("ST da nota (") + ctx.CSTFornecedor.trimmed() + u'/' + ctx.CFOPFornecedor.trimmed() + u')';
    }
    return r;
}

void GravarTributacaoNoProduto(QVariantHash &p, const TTributacaoResolvida &t)
{
    auto txt = [&](const char *col, const QString &v) {
        if (!v.isEmpty())
            p.insert(QString::fromLatin1(col), v);
    };
    // The external CFOP goes in as an integer, the other codes as text; a text that is not a whole
    // number leaves the product's value untouched.
    auto inteiro = [&](const char *col, const QString &v) {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (ok)
            p.insert(QString::fromLatin1(col), n);
    };
    txt("CFOP", t.CFOP);
    txt("CSTICMS", t.CSTICMS);
    txt("CSOSN", t.CSOSN);
    inteiro("CFOP_EXTERNO", t.CFOPExterno);
    txt("CST_EXTERNO", t.CSTExterno);
    txt("CSOSN_EXTERNO", t.CSOSNExterno);
    txt("CSTE", t.CSTEntrada);
    txt("CSTS", t.CSTSaida);
    txt("CSTIPI", t.CSTIPI);
    txt("CCLASSTRIB", t.CClassTrib);
    txt("CST_IBS_CBS", t.CSTIbsCbs);
    // The product's column is ALIQ_ICM, unlike the ALIQ_ICMS read from the company and the rule.
    p.insert(QStringLiteral("ALIQ_ICM"), QVariant::fromValue(t.AliqICMS));
    p.insert(QStringLiteral("ALIQ_ICMS_EXTERNO"), QVariant::fromValue(t.AliqICMSExterno));
    p.insert(QStringLiteral("ALIQ_PIS"), QVariant::fromValue(t.AliqPIS));
    p.insert(QStringLiteral("ALIQ_COF"), QVariant::fromValue(t.AliqCOFINS));
    p.insert(QStringLiteral("ALIQ_IPI"), QVariant::fromValue(t.AliqIPI));
    p.insert(QStringLiteral("ORIGEM"), t.Origem);
    if (t.ReducaoBase > Decimal())
        p.insert(QStringLiteral("REDUCAO_BASE"), QVariant::fromValue(t.ReducaoBase));
    if (t.MVA > Decimal())
        p.insert(QStringLiteral("MVA"), QVariant::fromValue(t.MVA));
    if (t.FCP > Decimal())
        p.insert(QStringLiteral("FCP"), QVariant::fromValue(t.FCP));
}

TTributacaoResolvida AplicarTributacaoPadrao(db::Connection *c, QVariantHash &produto, const QVariantHash &empresa,
                                             const TContextoFiscalEntrada &ctx)
{
    const TTributacaoResolvida t = ResolverTributacao(c, empresa, ctx);
    GravarTributacaoNoProduto(produto, t);
    return t;
}

TModoCusteioBonificacao ModoCusteioBonificacao(db::Connection *c, int empresa)
{
    if (!c)
        return TModoCusteioBonificacao::mcDocumento;
    try {
        const QString m = c->scalar(QStringLiteral("SELECT CUSTEIO_BONIFICACAO FROM EMPRESA WHERE CODIGO = :E"),
                                    {{QStringLiteral("E"), empresa}})
                              .toString()
                              .trimmed()
                              .toUpper();
        if (m == QLatin1String("I"))
            return TModoCusteioBonificacao::mcIgnora;
        if (m == QLatin1String("R"))
            return TModoCusteioBonificacao::mcRateio;
    } catch (const std::exception &) {
    }
    return TModoCusteioBonificacao::mcDocumento;
}

QString DescricaoModoCusteio(TModoCusteioBonificacao m)
{
    switch (m) {
    case TModoCusteioBonificacao::mcIgnora:
        return QStringLiteral("Ignora (nao altera o custo)");
    case TModoCusteioBonificacao::mcRateio:
        return QStringLiteral("Rateio (pago dividido pelo recebido)");
    default:
        return QStringLiteral("Documento (valor da nota)");
    }
}

// Paid 100.00 for 10 units, paid extras 5.00, total extras 6.00, 12 units received: mcIgnora gives
// 105 / 10 = 10.5000, mcRateio gives 106 / 12 = 8.8333. mcDocumento, or a bundle without bonus,
// gives -1.
Decimal CustoDoLote(const TLoteBonificado &l, TModoCusteioBonificacao m)
{
    const Decimal nenhum(-1, 0);
    if (!l.TemBonificacao || m == TModoCusteioBonificacao::mcDocumento)
        return nenhum;
    Decimal numerador, divisor;
    if (m == TModoCusteioBonificacao::mcIgnora) {
        numerador = l.ValorPago + l.ExtrasPagos;
        divisor = l.QtdPaga;
    } else {
        numerador = l.ValorPago + l.ExtrasTotais;
        divisor = l.QtdRecebida;
    }
    // Reached under mcIgnora when nothing was paid for: there is no quantity to divide by.
    if (divisor <= Decimal())
        return nenhum;
    const Decimal r = numerador.divided(divisor, 4);
    // Raised to zero, so a negative result cannot pass for the -1 that means no cost.
    return r < Decimal() ? Decimal(0, 4) : r;
}

// A bundle with a bonus and no paid quantity; CustoDoLote gives it -1 under mcIgnora.
bool LoteSoDeBrinde(const TLoteBonificado &l) { return l.TemBonificacao && l.QtdPaga <= Decimal(); }

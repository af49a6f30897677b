// The tax reform's groups of a fiscal item (IBS of the state and of the municipality, CBS,
// their monophasic form for fuels, deferral, government purchases and regular taxation).

#include "fiscal/nfce/MontadorItemFiscal.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "products/RegrasItemFiscal.h"

#include <array>
#include <iterator>

namespace fiscal {

namespace {

using R = Decimal::Rounding;

const QString kFiscalReformaItemFiscal = QStringLiteral("Fiscal");
const Decimal CEMReformaItemFiscal = Decimal::fromInt(100);

// Rounds to n places with ties going to the even digit: 1% of 12.50 is 0.125 and becomes 0.12, not
// 0.13. The rates and amounts of the IBS/CBS groups go through here; CalcularVItem uses the other
// rounding.
Decimal parReformaItemFiscal(const Decimal &x, int n) { return x.rounded(n, R::HalfEven); }
Decimal longeReformaItemFiscal(const Decimal &x, int n) { return x.rounded(n, R::HalfAwayFromZero); }
// Turns a percentage into a factor without losing digits: dividing by 100 needs two more places
// than the normalized number has, so 0.10 becomes 0.1 and then 0.001.
Decimal porCentoReformaItemFiscal(const Decimal &x) { return x.normalized().divided(CEMReformaItemFiscal, x.normalized().scale() + 2); }
Decimal v0(const dfe::Valor &v) { return v.value_or(Decimal()); }

// Read in both directions, text to enum and enum to text. Nenhum has no row, so it has no text
// either.
const std::pair<const char *, TCSTIBSCBS> kCSTs[] = {
    {"000", TCSTIBSCBS::cst000}, {"010", TCSTIBSCBS::cst010}, {"011", TCSTIBSCBS::cst011}, {"200", TCSTIBSCBS::cst200},
    {"220", TCSTIBSCBS::cst220}, {"221", TCSTIBSCBS::cst221}, {"222", TCSTIBSCBS::cst222}, {"400", TCSTIBSCBS::cst400},
    {"410", TCSTIBSCBS::cst410}, {"510", TCSTIBSCBS::cst510}, {"515", TCSTIBSCBS::cst515}, {"550", TCSTIBSCBS::cst550},
    {"620", TCSTIBSCBS::cst620}, {"800", TCSTIBSCBS::cst800}, {"810", TCSTIBSCBS::cst810}, {"811", TCSTIBSCBS::cst811},
    {"820", TCSTIBSCBS::cst820}, {"830", TCSTIBSCBS::cst830}};

// LerAliquotasIBSCBS of the context's texts; a document's items share them, so the last texts
// read on this thread keep their rates.
TAliquotasIBSCBS aliquotasDoContexto(const TContextoEmissao &ctx)
{
    // Texts last read on this thread together with the rates they gave. lidas is needed because
    // null texts in the first context would otherwise match the initial state and return rates
    // that were never read.
    struct Ultimas {
        QString ibs, cbs;
        bool lidas = false;
        TAliquotasIBSCBS a;
    };
    thread_local Ultimas u;   // one look-up of the thread's storage
    Ultimas &ultimas = u;
    // Qt's == treats a null and an empty string as equal, so isNull is compared too and a change
    // from one to the other reads the rates again.
    const auto mesmo = [](const QString &x, const QString &y) { return x == y && x.isNull() == y.isNull(); };
    if (!ultimas.lidas || !mesmo(ultimas.ibs, ctx.AliqIBSTexto) || !mesmo(ultimas.cbs, ctx.AliqCBSTexto)) {
        // The rates are read before the texts are stored: if the reading throws, the old texts
        // still stand beside the old rates and the next call tries again.
        ultimas.a = LerAliquotasIBSCBS(ctx.AliqIBSTexto, ctx.AliqCBSTexto);
        ultimas.ibs = ctx.AliqIBSTexto;
        ultimas.cbs = ctx.AliqCBSTexto;
        ultimas.lidas = true;
    }
    return ultimas.a;
}

} // namespace

// Surrounding spaces are dropped and the rest must match a whole code: " 200 " gives cst200, while
// "0", an empty text or an unknown code gives Nenhum.
TCSTIBSCBS CSTIBSCBSParaEnum(const QString &cst)
{
    const QString c = cst.trimmed();
    for (const auto &[t, e] : kCSTs)
        if (c == QLatin1String(t))
            return e;
    return TCSTIBSCBS::Nenhum;
}

QString CSTIBSCBSTexto(TCSTIBSCBS cst)
{
    // The texts made once: an item takes its own as a shared copy.
    static const auto textos = [] {
        // Sized and filled from kCSTs in the same order, so index i means the same CST in both;
        // the search below depends on that.
        std::array<QString, std::size(kCSTs)> r;
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = QLatin1String(kCSTs[i].first);
        return r;
    }();
    for (std::size_t i = 0; i < textos.size(); ++i)
        if (kCSTs[i].second == cst)
            return textos[i];
    return {};
}

// Expects five consecutive columns starting at k: class, CST, IBS reduction, CBS reduction and the
// regular taxation flag. A query that feeds it must keep the order used in LerReformaProduto. A
// null class is passed on as an empty text and so gets the default class.
TReformaInfo ReformaDaLinha(const db::Query &q, int k)
{
    return ReformaDosValores(q.field(k).isNull() ? QString() : q.field(k).asString(), q.field(k + 1).asString(),
                             q.field(k + 2).asDecimal(), q.field(k + 3).asDecimal(), int(q.field(k + 4).asInt()));
}

TReformaInfo ReformaDosValores(const QString &classe, const QString &cst, const Decimal &redIBS, const Decimal &redCBS,
                               int exigeTribRegular)
{
    TReformaInfo r;
    // Defaults for a product without classification. Class and CST are replaced independently: a
    // filled class with CST "999" keeps the class and stays at cst000, and the reductions are kept
    // as well.
    r.cClassTrib = QStringLiteral("000001");
    r.CST = TCSTIBSCBS::cst000;
    if (!classe.trimmed().isEmpty())
        r.cClassTrib = classe.trimmed();
    const TCSTIBSCBS c = CSTIBSCBSParaEnum(cst);
    r.CST = c == TCSTIBSCBS::Nenhum ? TCSTIBSCBS::cst000 : c;
    r.RedIBS = redIBS;
    r.RedCBS = redCBS;
    // Only exactly 1 turns it on; any other number leaves it off.
    r.ExigeTribRegular = exigeTribRegular == 1;
    return r;
}

TReformaInfo LerReformaProduto(TDados &dados, int idProduto, bool documentoConsumidor)
{
    TReformaInfo r;
    db::Query q(dados.Conexao);
    // the kind of document is one of two fixed texts
    const QString tipo = documentoConsumidor ? QStringLiteral("'NFCe'") : QStringLiteral("'NFe'");
    q.exec(QStringLiteral("SELECT R.R_CCLASSTRIB, R.R_CST, R.R_PREDIBS, R.R_PREDCBS, "
                          "COALESCE((SELECT FIRST 1 O.IND_GTRIB_REGULAR FROM CCLASSTRIB_OFICIAL O "
                          "WHERE O.CCLASSTRIB = R.R_CCLASSTRIB), 0) "
                          "FROM RESOLVE_CCLASSTRIB(1, :COD_PRODUTO, CURRENT_DATE, ") +
               tipo + QStringLiteral(", 0) R"),
           {{QStringLiteral("COD_PRODUTO"), idProduto}});
    // No row from the procedure: the item is treated as class 000001 with CST 000 instead of
    // failing.
    if (!q.next()) {
        r.cClassTrib = QStringLiteral("000001");
        r.CST = TCSTIBSCBS::cst000;
        return r;
    }
    r = ReformaDaLinha(q, 0);
    q.close();
    return r;
}

// Reads the ICMS, FCP, PIS and COFINS amounts already stored in the item, so those taxes must be
// filled in before this is called. An absent amount counts as zero. IPI and the ST amounts take no
// part here, though they do enter CalcularVItem.
Decimal CalcularBaseIBSCBS(const dfe::Item &det)
{
    const dfe::Produto &p = det.prod;
    const dfe::Imposto &i = det.imposto;
    const Decimal vICMSUFDest = i.icmsUFDest ? i.icmsUFDest->vICMSUFDest : Decimal();
    const Decimal vFCPUFDest = i.icmsUFDest ? v0(i.icmsUFDest->vFCPUFDest) : Decimal();
    const Decimal soma[6] = {p.vProd, v0(p.vFrete), v0(p.vSeg), v0(p.vOutro), Decimal(), Decimal()};
    const Decimal subtrai[9] = {v0(p.vDesc), v0(i.pis.valor), v0(i.cofins.valor), v0(i.icms.vICMS), vICMSUFDest,
                                v0(i.icms.vFCP), vFCPUFDest, v0(i.icms.vICMSMono), Decimal()};
    return SomarValoresFiscais(soma, subtrai);
}

Decimal CalcularVItem(const dfe::Item &det)
{
    const dfe::Produto &p = det.prod;
    const dfe::Imposto &i = det.imposto;
    Decimal v = p.vProd - v0(p.vDesc) + v0(p.vFrete) + v0(p.vSeg) + v0(p.vOutro) + (i.ipi ? v0(i.ipi->vIPI) : Decimal()) +
                v0(i.icms.vICMSST) + v0(i.icms.vFCPST) + v0(i.icms.vICMSMonoReten);
    // The relieved ICMS lowers the item's value only when the item itself says it is deducted.
    if (i.icms.indDeduzDeson == u"1")
        v -= v0(i.icms.vICMSDeson);
    // Ties go away from zero here: 98.245 becomes 98.25, where the rounding of the tax groups
    // would give 98.24. A negative result is returned as zero.
    v = longeReformaItemFiscal(v, 2);
    return v.isNegative() ? Decimal() : v;
}

// Recalculates the three amounts that MontarIBSCBS has just set, starting from the full rates in
// g, so it must run after those are filled and before vIBS and the document totals are taken.
// Reductions count only when cst200 is true.
void MontarCompraGovernamental(dfe::IBSCBS &g, const TContextoEmissao &ctx, bool cst200, const Decimal &redCBS,
                               const Decimal &redIBS, const Decimal &base)
{
    Decimal aliqUF = g.uf.aliquota, aliqMun = g.mun.aliquota, aliqCBS = g.cbs.aliquota;
    // Within these years one of the two IBS shares is zeroed according to the kind of entity. Only
    // the local copies change: the rate already written in the group stays as it was.
    if (ctx.AnoEmissao >= 2027 && ctx.AnoEmissao <= 2032) {
        if (ctx.TipoEnteGov == 2)
            aliqMun = Decimal();
        else if (ctx.TipoEnteGov == 4)
            aliqUF = Decimal();
    }
    const Decimal fatorGov = Decimal::fromInt(1) - porCentoReformaItemFiscal(ctx.RedutorGov);
    auto efetiva = [&](const Decimal &aliq, const Decimal &red) {
        const Decimal reducao = cst200 ? red : Decimal();
        // The item's reduction and the government reducer multiply, they are not added. With a
        // rate of 0.9, a reduction of 60 and a reducer of 10: 0.4 * 0.9 * 0.9 = 0.324, and a base
        // of 1000.00 then gives 3.24.
        return parReformaItemFiscal((Decimal::fromInt(1) - porCentoReformaItemFiscal(reducao)) * aliq * fatorGov, 4);
    };
    const Decimal efUF = efetiva(aliqUF, redIBS), efMun = efetiva(aliqMun, redIBS), efCBS = efetiva(aliqCBS, redCBS);
    // Written even when a reduction is zero, since the reducer alone already makes the effective
    // rate differ from the full one.
    if (cst200) {
        g.uf.pRedAliq = parReformaItemFiscal(redIBS, 4), g.uf.pAliqEfet = efUF;
        g.mun.pRedAliq = parReformaItemFiscal(redIBS, 4), g.mun.pAliqEfet = efMun;
        g.cbs.pRedAliq = parReformaItemFiscal(redCBS, 4), g.cbs.pAliqEfet = efCBS;
    }
    g.uf.valor = parReformaItemFiscal(base * porCentoReformaItemFiscal(efUF), 2);
    g.mun.valor = parReformaItemFiscal(base * porCentoReformaItemFiscal(efMun), 2);
    g.cbs.valor = parReformaItemFiscal(base * porCentoReformaItemFiscal(efCBS), 2);
    dfe::IBSCBSCompraGov c;
    // Repeats the rates and amounts just used above, so this group and the item's own amounts
    // agree to the cent.
    c.pAliqIBSUF = efUF, c.vTribIBSUF = g.uf.valor;
    c.pAliqIBSMun = efMun, c.vTribIBSMun = g.mun.valor;
    c.pAliqCBS = efCBS, c.vTribCBS = g.cbs.valor;
    g.compraGov = c;
}

// Builds the item's group in g, adds its amounts to t and stores g in the item at the end. t
// accumulates over the document, so each item must pass here once, after its other taxes are set,
// because the base is computed from them. With the reform off, the item and the totals stay
// untouched.
void MontarIBSCBS(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx, TTotaisFiscais &t)
{
    if (!ctx.AtivarReforma)
        return;
    const bool nfe = ctx.Modelo == TModeloItem::miNFe55;
    const Decimal base = CalcularBaseIBSCBS(det);
    // Uses the product data read beforehand when the context carries it; a product not found there
    // is queried on its own. The iterator is meaningful only when Leituras exists, hence the test
    // of Leituras before the comparison with constEnd.
    const auto lida = ctx.Leituras ? ctx.Leituras->Reforma.constFind(e.IdProduto) : QHash<int, TReformaInfo>::const_iterator();
    const TReformaInfo info = ctx.Leituras && lida != ctx.Leituras->Reforma.constEnd() ? *lida
                                                                                       : LerReformaProduto(*ctx.Dados, e.IdProduto, !nfe);
    const TAliquotasIBSCBS aliq = aliquotasDoContexto(ctx);

    dfe::IBSCBS g;
    g.CST = CSTIBSCBSTexto(info.CST);
    g.cClassTrib = info.cClassTrib;
    det.vItem = CalcularVItem(det);

    // CST 620 is taxed by quantity, not by percentage of a base, so it is finished here and skips
    // the base, government purchase and regular taxation steps below.
    if (info.CST == TCSTIBSCBS::cst620) {
        try {
            db::Query q(ctx.Dados->Conexao);
            q.exec(QStringLiteral("SELECT P.QTD_BC_MONO, P.AD_REM_IBS_UF, P.AD_REM_IBS_MUN, P.AD_REM_CBS, "
                                  "COALESCE((SELECT FIRST 1 O.IND_GMONO_RET FROM CCLASSTRIB_OFICIAL O "
                                  "WHERE O.CCLASSTRIB = :CLASSE), 0) FROM PRODUTO P WHERE P.CODIGO = :ID"),
                   {{QStringLiteral("ID"), e.IdProduto}, {QStringLiteral("CLASSE"), info.cClassTrib}});
            // Caught just below, so a missing product takes the same path as a database error: a
            // warning in the log and the item left with CST and class but no monophasic group.
            if (!q.next())
                throw std::runtime_error("produto nao encontrado");
            const Decimal fator = q.field(0).asDecimal();
            // The product's factor converts the quantity sold into the taxed quantity: 3 units
            // with factor 0.5 give 1.5. A factor of zero or less means the quantity is used as it
            // is.
            const Decimal qBC = parReformaItemFiscal(fator > Decimal() ? fator * e.Qtd : e.Qtd, 4);
            // The state and municipal rates are added before rounding, as the group has a single
            // IBS rate: 0.10 and 0.02 give 0.12, and 1.5 units then give 0.18.
            const Decimal adIBS = parReformaItemFiscal(q.field(1).asDecimal() + q.field(2).asDecimal(), 4);
            const Decimal adCBS = parReformaItemFiscal(q.field(3).asDecimal(), 4);
            const Decimal vIBS = parReformaItemFiscal(qBC * adIBS, 2), vCBS = parReformaItemFiscal(qBC * adCBS, 2);
            dfe::IBSCBSMono m;
            // The flag of the class decides which set of fields and which totals receive the same
            // amounts; the two sets are never filled together.
            if (q.field(4).asInt() == 1) {
                m.qBCMonoRet = qBC, m.adRemIBSRet = adIBS, m.vIBSMonoRet = vIBS, m.adRemCBSRet = adCBS,
                m.vCBSMonoRet = vCBS;
                t.VIBSMonoRet += vIBS;
                t.VCBSMonoRet += vCBS;
            } else {
                m.qBCMono = qBC, m.adRemIBS = adIBS, m.adRemCBS = adCBS, m.vIBSMono = vIBS, m.vCBSMono = vCBS;
                m.vTotIBSMonoItem = vIBS, m.vTotCBSMonoItem = vCBS;
                t.VIBSMono += vIBS;
                t.VCBSMono += vCBS;
            }
            g.mono = m;
        } catch (const std::exception &ex) {
            TLog::Aviso(kFiscalReformaItemFiscal, QStringLiteral("IBS/CBS monofasico ignorado no item"), QString::fromUtf8(ex.what()));
            g.mono.reset();
        }
        det.imposto.ibscbs = g;
        return;
    }

    const auto c = info.CST;
    // CSTs whose amounts enter the document totals. The last four count only on the NF-e, matching
    // the branches below that build their group only for that model; a CST outside this list
    // leaves with just its code and class.
    const bool somaTotais = c == TCSTIBSCBS::cst000 || c == TCSTIBSCBS::cst200 || c == TCSTIBSCBS::cst220 ||
                            (nfe && (c == TCSTIBSCBS::cst510 || c == TCSTIBSCBS::cst515 || c == TCSTIBSCBS::cst550 ||
                                     c == TCSTIBSCBS::cst830));
    if (c == TCSTIBSCBS::cst000 || c == TCSTIBSCBS::cst220) {
        g.temGrupo = true;
        g.vBC = base;
        // The whole IBS rate is placed in the state's share; the municipal share receives no rate
        // here.
        g.uf.aliquota = aliq.IBS, g.uf.valor = parReformaItemFiscal(porCentoReformaItemFiscal(aliq.IBS) * base, 2);
        g.cbs.aliquota = aliq.CBS, g.cbs.valor = parReformaItemFiscal(porCentoReformaItemFiscal(aliq.CBS) * base, 2);
    } else if (c == TCSTIBSCBS::cst200) {
        g.temGrupo = true;
        Decimal efIBS = aliq.IBS, efCBS = aliq.CBS;
        // IBS and CBS reductions are tested separately, so one may be reduced while the other
        // keeps its full rate. The group shows the full rate and the amount comes from the
        // effective one: 0.1 reduced by 60 gives 0.04, or 0.40 on a base of 1000.00.
        if (info.RedIBS > Decimal()) {
            efIBS = parReformaItemFiscal(aliq.IBS * (Decimal::fromInt(1) - porCentoReformaItemFiscal(info.RedIBS)), 4);
            g.uf.pRedAliq = parReformaItemFiscal(info.RedIBS, 4), g.uf.pAliqEfet = efIBS;
            g.mun.pRedAliq = parReformaItemFiscal(info.RedIBS, 4), g.mun.pAliqEfet = Decimal();
        }
        if (info.RedCBS > Decimal()) {
            efCBS = parReformaItemFiscal(aliq.CBS * (Decimal::fromInt(1) - porCentoReformaItemFiscal(info.RedCBS)), 4);
            g.cbs.pRedAliq = parReformaItemFiscal(info.RedCBS, 4), g.cbs.pAliqEfet = efCBS;
        }
        g.vBC = base;
        g.uf.aliquota = aliq.IBS, g.uf.valor = parReformaItemFiscal(porCentoReformaItemFiscal(efIBS) * base, 2);
        g.cbs.aliquota = aliq.CBS, g.cbs.valor = parReformaItemFiscal(porCentoReformaItemFiscal(efCBS) * base, 2);
    } else if (c == TCSTIBSCBS::cst510 && nfe) {
        g.temGrupo = true;
        Decimal pDif;
        try {
            db::Query q(ctx.Dados->Conexao);
            q.exec(QStringLiteral("SELECT DIF_IBS_PERC FROM PRODUTO WHERE CODIGO = :ID"), {{QStringLiteral("ID"), e.IdProduto}});
            if (q.next())
                pDif = q.field(0).asDecimal();
        } catch (const std::exception &) {
            pDif = Decimal();
        }
        // A missing product, a failed query or a percentage that is not positive all end up as
        // full deferral, leaving nothing due on the item.
        if (pDif <= Decimal())
            pDif = CEMReformaItemFiscal;
        pDif = parReformaItemFiscal(pDif, 4);
        g.vBC = base;
        const Decimal cheioIBS = parReformaItemFiscal(porCentoReformaItemFiscal(aliq.IBS) * base, 2);
        // The deferred part is taken from the amount already rounded and the due part is the
        // difference, so both always add up to the full tax: 1.00 deferred at 33.33 gives 0.33 and
        // 0.67.
        const Decimal difIBS = parReformaItemFiscal(cheioIBS * porCentoReformaItemFiscal(pDif), 2);
        g.uf.aliquota = aliq.IBS, g.uf.pDif = pDif, g.uf.vDif = difIBS, g.uf.valor = cheioIBS - difIBS;
        g.mun.pDif = pDif, g.mun.vDif = Decimal();
        const Decimal cheioCBS = parReformaItemFiscal(porCentoReformaItemFiscal(aliq.CBS) * base, 2);
        const Decimal difCBS = parReformaItemFiscal(cheioCBS * porCentoReformaItemFiscal(pDif), 2);
        g.cbs.aliquota = aliq.CBS, g.cbs.pDif = pDif, g.cbs.vDif = difCBS, g.cbs.valor = cheioCBS - difCBS;
        // Deferred amounts have their own totals; the common block at the end adds only what
        // remains due.
        t.VDifIBS += difIBS;
        t.VDifCBS += difCBS;
    } else if (nfe && (c == TCSTIBSCBS::cst515 || c == TCSTIBSCBS::cst550 || c == TCSTIBSCBS::cst830)) {
        // These CSTs carry the base alone, with no rate or amount calculated.
        g.temGrupo = true;
        g.vBC = base;
    }

    // Must come before vIBS and the totals, because it replaces the amounts of the shares. CST 510
    // keeps its deferral amounts and only leaves a warning in the log.
    if (nfe && ctx.CompraGovernamental) {
        if (c == TCSTIBSCBS::cst000 || c == TCSTIBSCBS::cst200 || c == TCSTIBSCBS::cst220)
            MontarCompraGovernamental(g, ctx, c == TCSTIBSCBS::cst200, info.RedCBS, info.RedIBS, base);
        else if (c == TCSTIBSCBS::cst510)
            TLog::Aviso(kFiscalReformaItemFiscal, QStringLiteral("compra governamental com item em diferimento (CST 510)"),
                        QStringLiteral("produto %1: gRed/gTribCompraGov nao montados para este CST; a Sefaz pode recusar "
                                       "(UB26-20)")
                            .arg(e.IdProduto));
    }

    // Shows what the item would pay at the full rates, ignoring reductions, deferral and the
    // government reducer. It is informative within the item and adds nothing to t. Without a group
    // there is nothing to attach it to, hence temGrupo.
    if (info.ExigeTribRegular && g.temGrupo) {
        dfe::IBSCBSRegular r;
        r.CSTReg = QStringLiteral("000");
        r.cClassTribReg = QStringLiteral("000001");
        r.pAliqEfetRegIBSUF = aliq.IBS, r.vTribRegIBSUF = parReformaItemFiscal(porCentoReformaItemFiscal(aliq.IBS) * base, 2);
        r.pAliqEfetRegIBSMun = Decimal(), r.vTribRegIBSMun = Decimal();
        r.pAliqEfetRegCBS = aliq.CBS, r.vTribRegCBS = parReformaItemFiscal(porCentoReformaItemFiscal(aliq.CBS) * base, 2);
        g.regular = r;
    }

    // Summed only now so that it includes the amounts rewritten for a government purchase.
    g.vIBS = g.uf.valor + g.mun.valor;
    if (somaTotais) {
        t.VBCIBSCBS += g.vBC;
        t.VIBS += g.vIBS;
        t.VIBSUF += g.uf.valor;
        t.VIBSMun += g.mun.valor;
        t.VCBS += g.cbs.valor;
    }
    det.imposto.ibscbs = std::move(g);
}

} // namespace fiscal

/*
 * Fills one NF-e item from its product and works out its taxes: own ICMS, Simples, deferral, ST,
 * FCP, IPI, PIS, COFINS, single-phase fuel ICMS, approximate taxes and DIFAL. LerProdutoNFe turns
 * a SelectProdutoNFe row into the product data; PreencheDoProduto copies its codes and rates to
 * the item, and CalculaItem derives bases and amounts from them. The steps pass results to one
 * another through the item's fields, so their order is part of the calculation. CalculaDifal and
 * CalculaTributosAproximados are not run by CalculaItem; CalculaDifal reads the BASE_ICMS left
 * there, so it has to come after it.
 */
#include "fiscal/nfe/ImpostosItemNFe.h"
#include "fiscal/nfe/EditorNFe.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "products/RegrasItemFiscal.h"
#include "products/TabelasFiscais.h"

#include <algorithm>
#include <stdexcept>

namespace nfe {

namespace {

const Decimal ZEROImpostosItemNFe;
const Decimal CEM = Decimal::fromInt(100);

// x / 100, exact.
Decimal pc(const Decimal &x) { return Decimal(x.mantissa(), x.scale() + 2); }

// The match is exact, with no trimming or padding, so callers pass codes already normalized: "0"
// does not match "00".
bool em(const QString &v, std::initializer_list<const char *> lista)
{
    for (const char *c : lista)
        if (v == QLatin1String(c))
            return true;
    return false;
}

// An IBPT rate: a text with "." as the point; an empty text is 0, a text that does not read stops.
Decimal taxaIbpt(const QString &texto, const char *coluna, const QString &ncm)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return ZEROImpostosItemNFe;
    // The comma is tested apart from the parse, so "4,20" stops with the column and NCM in the
    // message whatever the parser makes of it, while "4.20" goes through.
    const auto v = Decimal::parse(t);
    if (!v || t.contains(QLatin1Char(',')))
        throw std::invalid_argument(QStringLiteral("Taxa %1 da tabela IBPT do NCM %2 não é um número: \"%3\"")
                                        .arg(QLatin1String(coluna), ncm, t)
                                        .toStdString());
    return *v;
}

} // namespace

// The text of origem goes straight after FROM and has to supply the alias P, which every product
// column uses. The LEFT JOIN keeps a product whose NCM has no IBPT row; IBPT_NCM then comes back
// null, which is how LerProdutoNFe tells that case. A column added here must also be read there.
QString SelectProdutoNFe(const QString &origem)
{
    return QStringLiteral(
        "SELECT P.CODIGO, P.DESCRICAO, P.UNIDADE, P.TIPO, P.CODBARRA, P.NCM, P.CEST, P.CFOP, P.CFOP_EXTERNO, P.CSTICMS, "
        "P.CST_EXTERNO, P.CSOSN, P.CSOSN_EXTERNO, P.CSTS, P.CSTIPI, P.PR_VENDA, P.ALIQ_ICM, P.ALIQ_ICMS_EXTERNO, "
        "P.ICMS_DIFERIDO, P.ALIQ_PIS, P.ALIQ_COF, P.ALIQ_IPI, P.REDUCAO_BASE, P.MVA, P.MODBCST, P.RED_BC_ST, P.PAUTA_ST, "
        "P.FCP, P.FCP_ST, P.PST_RET, P.VICMS_SUBSTITUTO, P.VBCSTRET, P.VICMSSTRET, P.P_FCP_ST_RET, P.VBCFCPSTRET, "
        "P.VFCPSTRET, P.COMBUSTIVEL, P.ANP, P.ADREMICMSRET, P.FATOR_CONV_TRIBUTAVEL, P.ORIGEM, "
        "I.CODIGO AS IBPT_NCM, I.NACIONALFEDERAL, I.IMPORTADOSFEDERAL, I.ESTADUAL, I.MUNICIPAL "
        "FROM %1 LEFT JOIN IBPT I ON I.CODIGO = P.NCM")
        .arg(origem);
}

// The query must already stand on a row and carry the column names of SelectProdutoNFe. Codes are
// trimmed here because later steps test them with isEmpty and exact comparisons, where padding
// blanks would count as content.
TProdutoNFe LerProdutoNFe(const db::Query &q)
{
    TProdutoNFe p;
    p.existe = true;
    auto t = [&](const char *c) { return q.field(QLatin1String(c)).asString(); };
    auto dd = [&](const char *c) { return q.field(QLatin1String(c)).asDecimal(); };
    p.codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    p.descricao = t("DESCRICAO");
    p.unidade = t("UNIDADE");
    p.tipo = t("TIPO");
    p.codBarra = t("CODBARRA").trimmed();
    p.ncm = t("NCM").trimmed();
    p.cest = t("CEST").trimmed();
    p.cfop = t("CFOP").trimmed();
    p.cfopExterno = t("CFOP_EXTERNO").trimmed();
    p.cstIcms = t("CSTICMS").trimmed();
    p.cstExterno = t("CST_EXTERNO").trimmed();
    p.csosn = t("CSOSN").trimmed();
    p.csosnExterno = t("CSOSN_EXTERNO").trimmed();
    p.csts = t("CSTS").trimmed();
    p.cstIpi = t("CSTIPI").trimmed();
    p.prVenda = dd("PR_VENDA");
    p.aliqIcm = dd("ALIQ_ICM");
    p.aliqIcmsExterno = dd("ALIQ_ICMS_EXTERNO");
    p.icmsDiferido = dd("ICMS_DIFERIDO");
    p.aliqPis = dd("ALIQ_PIS");
    p.aliqCof = dd("ALIQ_COF");
    p.aliqIpi = dd("ALIQ_IPI");
    p.reducaoBase = dd("REDUCAO_BASE");
    p.mva = dd("MVA");
    // Null becomes -1 because 0 is a value the column can hold; CalculaSTeFCP turns the negative
    // into its default modality.
    p.modBcSt = q.field(QStringLiteral("MODBCST")).isNull() ? -1 : int(q.field(QStringLiteral("MODBCST")).asInt());
    p.redBcSt = dd("RED_BC_ST");
    p.pautaSt = dd("PAUTA_ST");
    p.fcp = dd("FCP");
    p.fcpSt = dd("FCP_ST");
    p.pstRet = dd("PST_RET");
    p.vicmsSubstituto = dd("VICMS_SUBSTITUTO");
    p.vbcStRet = dd("VBCSTRET");
    p.vicmsStRet = dd("VICMSSTRET");
    p.pFcpStRet = dd("P_FCP_ST_RET");
    p.vbcFcpStRet = dd("VBCFCPSTRET");
    p.vFcpStRet = dd("VFCPSTRET");
    p.combustivel = t("COMBUSTIVEL").trimmed() == QLatin1String("S");
    p.anp = t("ANP").trimmed();
    // Kept within 0 to 8, so the origin is a single digit when it is put in front of a CST.
    p.origem = std::clamp(int(q.field(QStringLiteral("ORIGEM")).asInt()), 0, 8);
    p.adRemIcmsRet = dd("ADREMICMSRET");
    p.fatorConvTributavel = dd("FATOR_CONV_TRIBUTAVEL");
    p.temIbpt = !q.field(QStringLiteral("IBPT_NCM")).isNull();
    p.ibptNacional = t("NACIONALFEDERAL");
    p.ibptImportado = t("IMPORTADOSFEDERAL");
    p.ibptEstadual = t("ESTADUAL");
    p.ibptMunicipal = t("MUNICIPAL");
    return p;
}

// With no matching row the result is a default TProdutoNFe, without the existe mark that
// LerProdutoNFe sets; CalculaSTeFCP tests that mark before using product data.
TProdutoNFe BuscaProdutoNFe(db::Connection &c, int produto)
{
    db::Query q(c);
    q.exec(SelectProdutoNFe() + QStringLiteral(" WHERE P.CODIGO = :PRODUTO"), {{QStringLiteral("PRODUTO"), produto}});
    TProdutoNFe p;
    if (q.next())
        p = LerProdutoNFe(q);
    q.close();
    return p;
}

// Picks the CSOSN path of DividirCodigoIcms; any other value, 2 included, follows the CST path.
bool CrtSimples(int crt) { return crt == 1 || crt == 4; }

// Splits a typed or registered ICMS code into origin, CST and CSOSN. In the normal regime "0.60"
// loses its point, gives origin 0 and CST "060". Under Simples "1102" gives origin 1 and, if the
// product has no CSOSN of its own, CSOSN "102" with the CST left empty. The CST returned carries
// the origin in front, three digits in all.
TCodigoIcmsItem DividirCodigoIcms(const QString &codigo, const QString &csosnProduto, int origemProduto, int crt)
{
    QString c = codigo;
    c.remove(QLatin1Char('.'));
    c.remove(QLatin1Char(' '));
    TCodigoIcmsItem r;
    r.origem = std::clamp(origemProduto, 0, 8);
    // The origin digit leads a code of three characters or more.
    QString resto = c;
    // A code of two characters has no room for an origin and keeps the product's. A leading 9 is
    // no origin either, so "900" stays whole and can serve as the CSOSN.
    if (c.size() >= 3 && c.at(0) >= u'0' && c.at(0) <= u'8') {
        r.origem = c.at(0).digitValue();
        resto = c.mid(1);
    }
    QString csosn = csosnProduto;
    csosn.remove(QLatin1Char('.'));
    csosn = csosn.trimmed();
    if (CrtSimples(crt)) {
        // A four-character code carries the CSOSN after the origin.
        if (csosn.isEmpty() && resto.size() >= 3)
            csosn = resto.right(3);
        r.csosn = csosn;
        // A two-digit CST typed beside the CSOSN is kept (ST rules read it); a CSOSN is no CST.
        if (resto.size() == 2)
            r.cst = QString::number(r.origem) + resto;
    } else {
        r.csosn = csosn;
        // One digit is padded: "5" with origin 0 becomes "005". An empty code leaves the CST empty
        // instead of inventing "000".
        if (!resto.isEmpty())
            r.cst = QString::number(r.origem) + resto.right(2).rightJustified(2, u'0');
    }
    return r;
}

// ---------------------------------------------------------------------------------------------

QString TImpostosItemNFe::cst() const { return fiscal::NormalizarCodigoFiscal(it_.texto(QStringLiteral("CST")), 2); }
QString TImpostosItemNFe::csosn() const { return it_.texto(QStringLiteral("CSOSN")).trimmed(); }
Decimal TImpostosItemNFe::d(const char *campo) const { return it_.decimal(QLatin1String(campo)); }
void TImpostosItemNFe::s(const char *campo, const Decimal &v) { it_.definir(QLatin1String(campo), QVariant::fromValue(v)); }

// Goods plus insurance, freight and other charges, less the discount: 100.00 + 5.00 freight -
// 10.00 discount = 95.00. With comIpi it reads VALOR_IPI from the item, so CalculaIpiPisCofins
// must have run before.
Decimal TImpostosItemNFe::valorOperacao(bool comIpi) const
{
    Decimal v = d("TOTAL") + d("SEGURO") + d("FRETE") + d("OUTROS") - d("DESCONTO");
    if (comIpi)
        v += d("VALOR_IPI");
    return v;
}

// These codes keep their ICMS rate in PreencheDoProduto even beside an exempt CST, and
// PassoSimples does not clear the rate for them.
bool TImpostosItemNFe::CSOSNComCredito(const QString &csosn)
{
    return em(csosn.trimmed(), {"101", "201", "900"});
}

// All three conditions are needed. The answer also decides where the FCP goes: CalculaSTeFCP skips
// the own FCP when this holds, and CalculaDifal records it for the destination state, so it is not
// charged twice.
bool TImpostosItemNFe::DifalAplicavel(const TContextoNota &n)
{
    return n.interestadual() && n.consumidorFinal && n.isentoDestino.trimmed() == QLatin1String("2");
}

// Overwrites the item's price, codes and rates with the product's, choosing the interstate set
// when the note leaves the state. CST and CSOSN are written before the CFOP fallback and the final
// ICMS rate, as both read them back from the item.
void TImpostosItemNFe::PreencheDoProduto()
{
    const bool inter = n_.interestadual();
    s("PRECO", p_.prVenda);
    it_.definir(QStringLiteral("UNIDADE"), p_.unidade);
    // The note's CFOP is the starting value; it stays unless the note takes CFOPs from the
    // product.
    it_.definir(QStringLiteral("CFOP"), n_.cfopNota);
    s("ALIQ_ICMS", inter ? p_.aliqIcmsExterno : p_.aliqIcm);
    const TCodigoIcmsItem codigo =
        DividirCodigoIcms(inter ? p_.cstExterno : p_.cstIcms, inter ? p_.csosnExterno : p_.csosn, p_.origem, n_.crt);
    if (it_.temCampo(QStringLiteral("ORIGEM")))
        it_.definir(QStringLiteral("ORIGEM"), codigo.origem);
    it_.definir(QStringLiteral("CST"), codigo.cst);
    it_.definir(QStringLiteral("CSOSN"), codigo.csosn);
    s("PICMSDEFERIDO", p_.icmsDiferido);
    if (n_.puxaCfopProduto) {
        // A product without an interstate CFOP takes its own with the destination's first digit.
        QString cfop = inter && !p_.cfopExterno.isEmpty() ? p_.cfopExterno : p_.cfop;
        if (!n_.devolucao() && !cfop.isEmpty() && cfop.at(0).isDigit()) {
            // A first digit below 5 is an entry CFOP such as 1102, from 5 up an exit such as 5102;
            // the direction is passed on so that the change of state does not turn one into the
            // other.
            const bool entrada = cfop.at(0) < u'5';
            cfop = CfopPeloCliente(cfop, entrada ? QStringLiteral("E") : QStringLiteral("S"), n_.ufEmpresa, n_.ufDestino);
        }
        it_.definir(QStringLiteral("CFOP"), cfop);
    }
    // Reached when neither the note nor the product gave a CFOP. 5405 is for goods whose ST was
    // already collected (CST 60 or CSOSN 500), 5102 for other resales.
    if (it_.texto(QStringLiteral("CFOP")).trimmed().isEmpty())
        it_.definir(QStringLiteral("CFOP"), cst() == QLatin1String("60") || csosn() == QLatin1String("500")
                                                ? QStringLiteral("5405")
                                                : QStringLiteral("5102"));
    it_.definir(QStringLiteral("CST_PIS"), p_.csts);
    it_.definir(QStringLiteral("CST_COFINS"), p_.csts);
    it_.definir(QStringLiteral("CST_IPI"), p_.cstIpi);
    it_.definir(QStringLiteral("NCM"), p_.ncm);
    s("ALIQ_PIS_ICMS", p_.aliqPis);
    s("ALIQ_COFINS_ICMS", p_.aliqCof);
    s("ALIQ_IPI", p_.aliqIpi);
    // the item keeps one letter of the product's type ("PRODUTO" -> "P"), 'P' when it has none
    const QString tipo = p_.tipo.trimmed().left(1).toUpper();
    it_.definir(QStringLiteral("TIPO"), tipo.isEmpty() ? QStringLiteral("P") : tipo);
    // "SEM GTIN" is the text the NF-e layout expects for an item without a barcode; an empty field
    // is not accepted in its place.
    it_.definir(QStringLiteral("COD_BARRA"), p_.codBarra.isEmpty() ? QStringLiteral("SEM GTIN") : p_.codBarra);
    const QString c = cst();
    // For a taxed CST the interstate rate comes from the note, replacing the product's external
    // rate set above. An exempt CST gets zero unless the CSOSN gives credit; other codes, such as
    // 60 or an empty CST, keep the rate set above.
    if (em(c, {"00", "10", "20", "51", "70", "90"}))
        s("ALIQ_ICMS", inter ? n_.aliqInterestadual : p_.aliqIcm);
    else if (em(c, {"40", "41", "50"}) && !CSOSNComCredito(csosn()))
        s("ALIQ_ICMS", ZEROImpostosItemNFe);
}

// Each step may overwrite the one before: the reduction replaces the full base, PassoSimples
// clears what the regime does not show, the deferral splits what is left, and ST comes last
// because it takes the final VALOR_ICMS. The caller keeps avisosFcp between items, so a product is
// warned about once per set.
void TImpostosItemNFe::CalculaItem(QSet<int> &avisosFcp)
{
    ZeraImpostos();
    // IPI first: the own ICMS base of a final consumer includes it.
    CalculaIpiPisCofins();
    Calcula_Icms_Proprio();
    Calcula_ICMS_Proprio_Reducao();
    PassoSimples();
    Aplica_Diferimento_ICMS();
    CalculaSTeFCP(avisosFcp);
}

void TImpostosItemNFe::ZeraImpostos()
{
    // Percentage times base, where Decimal(1, 2) is 0.01: 18 on 200.00 gives 36.00. It is worked
    // out for returns too.
    s("VICMSDESON", Centavos(d("ALIQ_DESONERACAO") * d("BASE_DESONERACAO") * Decimal(1, 2)));
    // A return keeps its imported ICMS base and value even at a zero rate. The three taxes below
    // have no such exception: a zero rate clears them on any note.
    if (d("ALIQ_ICMS").isZero() && !n_.devolucao()) {
        s("BASE_ICMS", ZEROImpostosItemNFe);
        s("VALOR_ICMS", ZEROImpostosItemNFe);
    }
    if (d("ALIQ_PIS_ICMS").isZero()) {
        s("BASE_PIS_ICMS", ZEROImpostosItemNFe);
        s("VALOR_PIS_ICMS", ZEROImpostosItemNFe);
    }
    if (d("ALIQ_COFINS_ICMS").isZero()) {
        s("BASE_COFINS_ICMS", ZEROImpostosItemNFe);
        s("VALOR_COFINS_ICMS", ZEROImpostosItemNFe);
    }
    if (d("ALIQ_IPI").isZero()) {
        s("BASE_IPI", ZEROImpostosItemNFe);
        s("VALOR_IPI", ZEROImpostosItemNFe);
    }
}

void TImpostosItemNFe::CalculaIpiPisCofins()
{
    if (n_.devolucao())
        return; // a return keeps the values it was imported with
    const Decimal total = d("TOTAL");
    // One rule for the three taxes: 5% on a TOTAL of 200.00 gives base 200.00 and value 10.00. A
    // zero or negative rate clears both, so nothing of an earlier calculation remains.
    const auto um = [&](const char *aliq, const char *base, const char *valor) {
        const Decimal a = d(aliq);
        if (a > ZEROImpostosItemNFe) {
            s(base, total);
            s(valor, Centavos(total * pc(a)));
        } else {
            s(base, ZEROImpostosItemNFe);
            s(valor, ZEROImpostosItemNFe);
        }
    };
    um("ALIQ_IPI", "BASE_IPI", "VALOR_IPI");
    um("ALIQ_PIS_ICMS", "BASE_PIS_ICMS", "VALOR_PIS_ICMS");
    um("ALIQ_COFINS_ICMS", "BASE_COFINS_ICMS", "VALOR_COFINS_ICMS");
}

// Sets the full, unreduced base. CST 20 is absent because Calcula_ICMS_Proprio_Reducao sets its
// base, and 51, 70 and 90 are worked out again there.
void TImpostosItemNFe::Calcula_Icms_Proprio()
{
    if (n_.devolucao() || !em(cst(), {"00", "10", "51", "70", "90"}))
        return;
    const Decimal base = valorOperacao(n_.consumidorFinal);
    s("BASE_ICMS", base);
    s("VALOR_ICMS", Centavos(base * pc(d("ALIQ_ICMS"))));
}

// A return with CSOSN 900 or CST 51 alone keeps its imported ICMS, while a return with CST 20, 70
// or 90 and another CSOSN is recalculated here.
void TImpostosItemNFe::Calcula_ICMS_Proprio_Reducao()
{
    const QString c = cst(), so = csosn();
    const bool dev = n_.devolucao();
    bool roda;
    if (dev && so == QLatin1String("900"))
        roda = false;
    else
        roda = em(c, {"20", "70", "90"}) || (c == QLatin1String("51") && !dev) || so.contains(QLatin1String("900"));
    if (!roda)
        return;
    // The base keeps what the reduction leaves: 1000.00 reduced by 40% is 600.00, and 18% of it is
    // 108.00. With no reduction the factor is 1 and the full base stands.
    const Decimal base = Centavos(valorOperacao(n_.consumidorFinal) * pc(CEM - p_.reducaoBase));
    s("BASE_ICMS", base);
    s("VALOR_ICMS", Centavos(base * pc(d("ALIQ_ICMS"))));
}

// Clears the own ICMS of a Simples item when finalidade is "0". CSOSN 202 and 900 leave early and
// keep base and value; 101 and 201 lose them but keep the rate.
void TImpostosItemNFe::PassoSimples()
{
    const QString so = csosn();
    if ((n_.crt != 1 && n_.crt != 4) || n_.finalidade != QLatin1String("0") || so == QLatin1String("202") ||
        so == QLatin1String("900"))
        return;
    if (!CSOSNComCredito(so))
        s("ALIQ_ICMS", ZEROImpostosItemNFe);
    s("BASE_ICMS", ZEROImpostosItemNFe);
    s("VALOR_ICMS", ZEROImpostosItemNFe);
}

// Only CST 51 may carry a deferral, so any other code has both fields cleared, on returns as well.
void TImpostosItemNFe::Aplica_Diferimento_ICMS()
{
    if (cst() != QLatin1String("51")) {
        s("PICMSDEFERIDO", ZEROImpostosItemNFe);
        s("VICMSDEFERIDO", ZEROImpostosItemNFe);
        return;
    }
    if (n_.devolucao())
        return;
    Decimal p = d("PICMSDEFERIDO");
    if (p < ZEROImpostosItemNFe)
        p = ZEROImpostosItemNFe;
    // Held between 0 and 100: above 100 the ICMS due would turn negative, below 0 it would grow
    // beyond the full tax.
    if (p > CEM)
        p = CEM;
    // The full tax is taken again from base and rate, after any reduction. With base 1000.00, 18%
    // and a deferral of 50%, the tax is 180.00, of which 90.00 is deferred and 90.00 stays in
    // VALOR_ICMS.
    const Decimal icms = Centavos(d("BASE_ICMS") * pc(d("ALIQ_ICMS")));
    const Decimal diferido = Centavos(p * icms * Decimal(1, 2));
    s("VICMSDEFERIDO", diferido);
    s("PICMSDEFERIDO", p);
    s("VALOR_ICMS", Centavos(icms - diferido));
}

void TImpostosItemNFe::CalculaSTeFCP(QSet<int> &avisosFcp)
{
    // Cleared before any test, since the blocks below write only when their rule applies; a
    // changed CST or product would otherwise leave old ST and FCP amounts on the item.
    for (const char *c : {"BASE_ICMS_ST", "VALOR_ICMS_ST", "PST_RET", "VICMS_SUBSTITUTO", "P_RED_BC_ST", "VBCFCP", "P_FCP",
                          "VALOR_FCP", "VBCFCPST", "P_FCP_ST", "VALOR_FCP_ST", "VBCFCPSTRET", "P_FCP_ST_RET",
                          "VALOR_FCP_ST_RET"})
        s(c, ZEROImpostosItemNFe);
    if (!p_.existe)
        return;
    // A margin already on the item wins over the product's. The product's is written to the item
    // and so counts as the item's own on the next calculation.
    if (d("MVA").isZero())
        s("MVA", p_.mva);
    if (it_.nulo(QStringLiteral("MODBCST")))
        it_.definir(QStringLiteral("MODBCST"), p_.modBcSt < 0 ? 4 : fiscal::ModalidadeBCST(p_.modBcSt));
    s("P_RED_BC_ST", p_.redBcSt);

    // The FCP is ignored for a company that does not collect it, and the log says so once per
    // product, not at each recalculation with the same set.
    if ((p_.fcp > ZEROImpostosItemNFe || p_.fcpSt > ZEROImpostosItemNFe) && !n_.recolheFcp && !avisosFcp.contains(p_.codigo)) {
        avisosFcp.insert(p_.codigo);
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("FCP do produto ignorado: a empresa esta marcada como quem NAO recolhe FCP"),
                    QStringLiteral("produto %1, FCP %2%, FCP-ST %3%")
                        .arg(p_.codigo)
                        .arg(p_.fcp.toString(2), p_.fcpSt.toString(2)));
    }

    const QString c = cst(), so = csosn();
    const Decimal mva = d("MVA");
    if (fiscal::TemICMSST(c, so, mva > ZEROImpostosItemNFe || p_.pautaSt > ZEROImpostosItemNFe)) {
        // The ST operation value includes the IPI whoever the buyer is, unlike the own ICMS base,
        // which takes it only for a final consumer.
        const Decimal base = fiscal::CalcularBaseST(int(it_.inteiro(QStringLiteral("MODBCST"))), d("QTD"), p_.pautaSt,
                                                    d("P_RED_BC_ST"), mva, valorOperacao(true));
        s("BASE_ICMS_ST", base);
        // VALOR_ICMS is read as the earlier steps left it, so under Simples it is zero here except
        // for the CSOSNs that PassoSimples spares.
        s("VALOR_ICMS_ST", fiscal::CalcularValorST(d("VALOR_ICMS"), n_.aliqInternaDestino, base));
        if (p_.fcpSt > ZEROImpostosItemNFe && n_.recolheFcp) {
            s("VBCFCPST", base);
            s("P_FCP_ST", p_.fcpSt);
            Decimal v = Centavos(base * pc(p_.fcpSt));
            s("VALOR_FCP_ST", v < ZEROImpostosItemNFe ? ZEROImpostosItemNFe : v);
        }
    }
    // ST collected earlier in the chain: the product holds amounts per unit, multiplied by the
    // quantity (3 units at 2.50 give 7.50), while the percentages are copied as they are. It uses
    // the same base and value fields as the ST calculated above.
    if (fiscal::STRetidaAnteriormente(c, so)) {
        const Decimal q = d("QTD");
        s("PST_RET", p_.pstRet);
        s("VICMS_SUBSTITUTO", Centavos(q * p_.vicmsSubstituto));
        s("BASE_ICMS_ST", Centavos(q * p_.vbcStRet));
        s("VALOR_ICMS_ST", Centavos(q * p_.vicmsStRet));
        if (p_.vFcpStRet > ZEROImpostosItemNFe) {
            s("P_FCP_ST_RET", p_.pFcpStRet);
            s("VBCFCPSTRET", Centavos(q * p_.vbcFcpStRet));
            s("VALOR_FCP_ST_RET", Centavos(q * p_.vFcpStRet));
        }
    }
    // The own FCP follows BASE_ICMS, so an item whose base was cleared by PassoSimples gets none.
    // When DIFAL applies it is left to CalculaDifal.
    if (fiscal::TemICMSProprio(c) && p_.fcp > ZEROImpostosItemNFe && n_.recolheFcp && !DifalAplicavel(n_)) {
        const Decimal base = d("BASE_ICMS");
        if (base > ZEROImpostosItemNFe) {
            s("VBCFCP", base);
            s("P_FCP", p_.fcp);
            s("VALOR_FCP", Centavos(base * pc(p_.fcp)));
        }
    }
    CalculaICMSMonofasicoRetido();
}

void TImpostosItemNFe::CalculaICMSMonofasicoRetido()
{
    s("VALOR_ICMS_MONO_RETEN", ZEROImpostosItemNFe);
    // The test looks at the product's CST, not the item's, so changing the CST on the item does
    // not switch this on or off.
    if (!p_.existe || !p_.combustivel || fiscal::CSTDoisDigitos(p_.cstIcms) != QLatin1String("15"))
        return;
    const Decimal quantidade = fiscal::QuantidadeTributavel(p_.fatorConvTributavel, d("QTD"));
    const Decimal aliquota = fiscal::AliquotaAdRemCombustivel(p_.anp.toInt(), p_.adRemIcmsRet);
    // An amount per unit, not a percentage, hence no division by 100: 100 taxable units at 1.50
    // give 150.00.
    s("VALOR_ICMS_MONO_RETEN", Centavos(quantidade * aliquota));
}

void TImpostosItemNFe::CalculaTributosAproximados()
{
    if (n_.devolucao())
        return;
    const QString ncm = p_.ncm;
    const bool temNcm = !ncm.isEmpty();
    // The four rates are read before any TRIB_ field is cleared, so a text that is no number
    // throws with the item's earlier values still in place. A product without NCM has zero rates.
    const Decimal nacional = temNcm ? taxaIbpt(p_.ibptNacional, "NACIONALFEDERAL", ncm) : ZEROImpostosItemNFe;
    const Decimal importado = temNcm ? taxaIbpt(p_.ibptImportado, "IMPORTADOSFEDERAL", ncm) : ZEROImpostosItemNFe;
    const Decimal estadual = temNcm ? taxaIbpt(p_.ibptEstadual, "ESTADUAL", ncm) : ZEROImpostosItemNFe;
    const Decimal municipal = temNcm ? taxaIbpt(p_.ibptMunicipal, "MUNICIPAL", ncm) : ZEROImpostosItemNFe;
    for (const char *c : {"TRIB_IMP", "TRIB_EST", "TRIB_FED", "TRIB_MUN"})
        s(c, ZEROImpostosItemNFe);
    QString cstItem = it_.texto(QStringLiteral("CST")).trimmed();
    if (cstItem.isEmpty())
        cstItem = p_.cstIcms;
    // The item's own origin comes first; only when the field is absent or null is it taken from
    // the CST, the item's or else the product's.
    const QString origem = it_.temCampo(QStringLiteral("ORIGEM")) && !it_.nulo(QStringLiteral("ORIGEM"))
                               ? QString::number(it_.inteiro(QStringLiteral("ORIGEM")))
                               : fiscal::OrigemDoCST(cstItem);
    const Decimal total = d("TOTAL");
    // Origins 1, 2, 6 and 7 use the imported rate and fill TRIB_IMP; the others use the national
    // rate and fill TRIB_FED, so an item never has both. A rate of 10 on 200.00 gives 20.00.
    if (em(origem, {"1", "2", "6", "7"})) {
        if (importado > ZEROImpostosItemNFe)
            s("TRIB_IMP", Centavos(importado * total * Decimal(1, 2)));
    } else if (nacional > ZEROImpostosItemNFe) {
        s("TRIB_FED", Centavos(nacional * total * Decimal(1, 2)));
    }
    if (estadual > ZEROImpostosItemNFe)
        s("TRIB_EST", Centavos(estadual * total * Decimal(1, 2)));
    if (municipal > ZEROImpostosItemNFe)
        s("TRIB_MUN", Centavos(municipal * total * Decimal(1, 2)));
}

void TImpostosItemNFe::CalculaDifal()
{
    // Cleared before the test so that an item stops showing DIFAL when the note's recipient no
    // longer calls for it.
    for (const char *c : {"VBCUFDEST", "VFCP", "PICMSUFDEST", "PICMSINTER", "PICMSINTERPART", "VFCPUFDEST", "VICMSUFDEST",
                          "VICMSUFREMET"})
        s(c, ZEROImpostosItemNFe);
    if (!DifalAplicavel(n_))
        return;
    s("PICMSUFDEST", n_.aliqInternaDestino);
    s("PICMSINTER", n_.aliqInterestadual);
    s("PICMSINTERPART", n_.difalDestino);
    const QString c = cst(), so = csosn();
    Decimal base;
    // PassoSimples may have cleared BASE_ICMS, in which case TOTAL stands in. A code in neither
    // group leaves the base at zero: the rates are still recorded, but no amount is due.
    if (em(c, {"00", "10", "20", "51", "70", "90"}) || em(so, {"201", "202", "203", "900"})) {
        base = d("BASE_ICMS");
        if (base.isZero())
            base = d("TOTAL");
    } else if (fiscal::STRetidaAnteriormente(c, so)) {
        base = d("TOTAL");
    }
    s("VBCUFDEST", base);
    if (base > ZEROImpostosItemNFe && n_.aliqInterestadual < n_.aliqInternaDestino) {
        // With base 1000.00, 18% inside the destination and 12% interstate, the difference is
        // 60.00; shares of 100 and 0 give all of it to the destination and nothing to the origin.
        // When the interstate rate is not the lower one, both amounts stay zero.
        const Decimal diferenca = Centavos(base * pc(n_.aliqInternaDestino - n_.aliqInterestadual));
        s("VICMSUFDEST", Centavos(diferenca * pc(n_.difalDestino)));
        s("VICMSUFREMET", Centavos(diferenca * pc(n_.difalOrigem)));
    }
    if (n_.recolheFcp) {
        // VFCP receives the percentage here; the amount goes to VFCPUFDEST, on the DIFAL base.
        s("VFCP", p_.fcp);
        if (p_.fcp > ZEROImpostosItemNFe)
            s("VFCPUFDEST", Centavos(base * pc(p_.fcp)));
    }
}

} // namespace nfe

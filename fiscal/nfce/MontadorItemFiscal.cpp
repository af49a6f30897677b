/*
 * Turns one sale item into the item of a fiscal document: MontarItemFiscal builds a dfe::Item for
 * NF-e or NFC-e, and MontarItemCFe fills a flat TItemCFe. Product data come from the document's
 * shared reads when present, otherwise from LerProdutoFiscal. The fuel group is built before the
 * taxes, because its monophasic CST replaces the ICMS code there, and ajustarICMS then drops or
 * fills optional fields by the final code. A negative amount or an unusable ICMS CST stops the
 * item with an exception. Totals add up across items in TTotaisFiscais, so they are zeroed per
 * document and copied out by CopiarTotaisFiscais at the end.
 */
#include "fiscal/nfce/MontadorItemFiscal.h"

#include "core/data/Dados.h"
#include "core/data/Formatacao.h"
#include "base/log/Log.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "products/RegrasItemFiscal.h"
#include "products/TabelasFiscais.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace fiscal {

namespace {

using R = Decimal::Rounding;

const QString kFiscal = QStringLiteral("Fiscal");

Decimal par(const Decimal &x, int n) { return x.rounded(n, R::HalfEven); }
Decimal longe(const Decimal &x, int n) { return x.rounded(n, R::HalfAwayFromZero); }
// An amount as the document holds it: ten-thousandths, ties to even.
Decimal doc(const Decimal &x) { return par(x, 4); }
Decimal maior0(const Decimal &x) { return x.isNegative() ? Decimal() : x; }
const Decimal CEM = Decimal::fromInt(100);
// Dividing by 100 moves the point two places, so two more decimals than the value has keep the
// quotient exact: 18.5 gives 0.185.
Decimal porCento(const Decimal &x) { return x.normalized().divided(CEM, x.normalized().scale() + 2); }

// Drops everything but digits and keeps their order: "2203.00.00" gives "22030000". A text without
// digits gives an empty one, which MontarItemFiscal tests for the NCM.
QString digitos(const QString &s)
{
    // Most codes hold digits only: the text itself, without building a copy.
    qsizetype n = 0;
    while (n < s.size() && s[n].isDigit())
        ++n;
    // An empty text fails the second test and leaves through the loop below, still empty.
    if (n == s.size() && n > 0)
        return s;
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// CFOPNaoOneroso of the item's CFOP; the items of a document mostly share one, so the last text
// asked on this thread keeps its answer.
bool cfopNaoOnerosoDoItem(const QString &cfop)
{
    struct Ultimo {
        QString cfop;
        bool lido = false, resposta = false;
    };
    thread_local Ultimo u;   // one look-up of the thread's storage
    Ultimo &ultimo = u;
    // The lido flag is needed for an empty CFOP: it equals the fresh empty text, and without the
    // flag the initial false would pass for an answer.
    if (!ultimo.lido || cfop != ultimo.cfop) {
        ultimo.resposta = CFOPNaoOneroso(cfop);
        ultimo.cfop = cfop;
        ultimo.lido = true;
    }
    return ultimo.resposta;
}

// The way this code stops an item; the text is meant for the user. Being noreturn, it lets
// guardaNegativo end without a return value after it.
[[noreturn]] void recusa(const QString &texto) { throw std::runtime_error(texto.toStdString()); }

QString formatoLog(const Decimal &v) { return v.toString(2).replace(u'.', u','); }

// Hands back a zero or positive value unchanged, so it can wrap the argument of sePositivo. A
// negative one is logged first, since the log is where the product is named; the message carries
// just the field and the amount.
Decimal guardaNegativo(const Decimal &valor, const char *rotulo, int produto)
{
    if (!valor.isNegative())
        return valor;
    const QString r = QString::fromLatin1(rotulo);
    TLog::Erro(kFiscal, QStringLiteral("valor negativo barrado antes do XML"),
               QStringLiteral("%1 = %2, produto %3").arg(r, formatoLog(valor)).arg(produto));
    recusa(QStringLiteral("O campo %1 ficou NEGATIVO (%2) e documento fiscal nao aceita valor negativo.\r\n\r\nConfira o "
                          "desconto, o acrescimo e a tabela de preco desta venda antes de emitir.")
               .arg(r, valor.toBrazilian(2)));
}

// The origin's code as the layout writes it, one digit.
QString textoDaOrigem(int origem)
{
    return TextoDoInteiro(int(OrigemParaEnum(origem)));
}

// Zero gives an absent field rather than a 0.0000. A negative would also vanish silently, which is
// why callers pass the value through guardaNegativo first.
dfe::Valor sePositivo(const Decimal &v) { return v > Decimal() ? dfe::Valor(doc(v)) : std::nullopt; }

// IBGE codes of the states, for the fuel's origin group.
QString CodigoUF(const QString &uf)
{
    static const std::pair<const char *, const char *> t[] = {
        {"RO", "11"}, {"AC", "12"}, {"AM", "13"}, {"RR", "14"}, {"PA", "15"}, {"AP", "16"}, {"TO", "17"},
        {"MA", "21"}, {"PI", "22"}, {"CE", "23"}, {"RN", "24"}, {"PB", "25"}, {"PE", "26"}, {"AL", "27"},
        {"SE", "28"}, {"BA", "29"}, {"MG", "31"}, {"ES", "32"}, {"RJ", "33"}, {"SP", "35"}, {"PR", "41"},
        {"SC", "42"}, {"RS", "43"}, {"MS", "50"}, {"MT", "51"}, {"GO", "52"}, {"DF", "53"}};
    // Trimmed and put in capitals before the search, so " sp " finds 35. A text that is no state
    // gives an empty code.
    const QString u = uf.trimmed().toUpper();
    for (const auto &[s, c] : t)
        if (u == QLatin1String(s))
            return QLatin1String(c);
    return {};
}

QString invalidoCST(const TItemFiscalEntrada &e)
{
    return QStringLiteral("CST do ICMS \"%1\" invalido no produto \"%2 - %3\".\r\nCorrija em Estoque > Produtos > aba "
                          "Tributario > ICMS. O CST tem origem + tributacao (ex.: 000 = origem 0, CST 00).")
        .arg(e.CST)
        .arg(e.IdProduto)
        .arg(e.Descricao);
}

// Optional fields of the ICMS groups are written only when they carry a value, as the layout
// refuses a zero in most of them; the ones a group requires get 0 when the item has none.
void ajustarICMS(dfe::ICMS &i)
{
    // Has to come before the motDesICMS test further down: a relief of 0.00 becomes absent here
    // and then takes its reason with it.
    for (dfe::Valor *v : {&i.pMVAST, &i.pRedBCST, &i.vBCFCP, &i.pFCP, &i.vFCP, &i.vBCFCPST, &i.pFCPST, &i.vFCPST,
                          &i.vICMSDeson, &i.vICMSSTDeson})
        if (*v && v->value().isZero())
            v->reset();
    // the CST (without a CSOSN) and the CSOSN as numbers: -1 when absent or not digits
    const int c = i.CSOSN.isEmpty() ? dfe::numeroDoCodigo(i.CST, 2) : -1;
    const int csosn = dfe::numeroDoCodigo(i.CSOSN, 3);
    // CST 20 and 70 must show the base reduction even when it is zero; for the other codes a zero
    // is dropped on the next lines.
    const bool reducaoExigida = c == 20 || c == 70;
    if (!reducaoExigida && i.pRedBC && i.pRedBC->isZero())
        i.pRedBC.reset();
    // Fills an absent value with 0.00 and leaves a present one alone, so amounts set by the tax
    // builders are kept.
    auto zero = [](dfe::Valor &v) {
        if (!v)
            v = Decimal(0, 2);
    };
    // The 0 in this test is CST 00; an absent code or an item with a CSOSN arrives as -1 and skips
    // the block.
    if (c == 0 || c == 10 || c == 20 || c == 70) {
        zero(i.vBC), zero(i.pICMS), zero(i.vICMS);
        if (i.modBC.isEmpty())
            i.modBC = QStringLiteral("3");
    }
    if (reducaoExigida)
        zero(i.pRedBC);
    // The same completion for the codes that carry ICMS by substitution, in either regime, with
    // modality 4 when none was set.
    if (c == 10 || c == 30 || c == 70 || csosn == 201 || csosn == 202 || csosn == 203) {
        zero(i.vBCST), zero(i.pICMSST), zero(i.vICMSST);
        if (i.modBCST.isEmpty())
            i.modBCST = QStringLiteral("4");
    }
    // These two codes require the credit pair, so it is written as 0.00 when the builder left it
    // out.
    if (csosn == 101 || csosn == 201)
        zero(i.pCredSN), zero(i.vCredICMSSN);
    if (!i.vICMSDeson)
        i.motDesICMS.clear();
    // the deferred group of CST 51 goes whole or not at all
    if (c != 51)
        i.vICMSOp.reset(), i.pDif.reset(), i.vICMSDif.reset();
}

// The item's lot: from the document's reads when it is there, else read here.
std::optional<TLoteFiscal> loteDoItem(const TItemFiscalEntrada &e, const TContextoEmissao &ctx)
{
    if (ctx.Leituras) {
        const auto it = ctx.Leituras->Lotes.constFind(e.FkLote);
        // A lot found here but belonging to another product ends the search with nothing. One
        // missing from the reads goes on to the query, which applies the same rule through
        // FK_PRODUTO.
        if (it != ctx.Leituras->Lotes.constEnd())
            return it->Produto == e.IdProduto ? std::optional<TLoteFiscal>(*it) : std::nullopt;
    }
    db::Query q(ctx.Dados->Conexao);
    q.exec(QStringLiteral("SELECT NUMERO_LOTE, DT_FABRICACAO, DT_VALIDADE FROM ESTOQUE_LOTE "
                          "WHERE CODIGO = :L AND FK_PRODUTO = :P"),
           {{QStringLiteral("L"), e.FkLote}, {QStringLiteral("P"), e.IdProduto}});
    if (!q.next())
        return std::nullopt;
    TLoteFiscal l;
    l.Produto = e.IdProduto;
    l.Numero = q.field(0).asString();
    // A null date stays an invalid QDate, and MontarRastro leaves out the dates that are not
    // valid.
    if (!q.field(1).isNull())
        l.Fabricacao = q.field(1).asDate();
    if (!q.field(2).isNull())
        l.Validade = q.field(2).asDate();
    q.close();
    return l;
}

// Adds the lot group to the product. An item without a lot, or with a lot that has no number, gets
// none in silence; a lot that is not found for the product is logged and the item still goes out.
void MontarRastro(dfe::Produto &prod, const TItemFiscalEntrada &e, const TContextoEmissao &ctx)
{
    if (e.FkLote <= 0)
        return;
    const std::optional<TLoteFiscal> lote = loteDoItem(e, ctx);
    if (!lote) {
        TLog::Aviso(kFiscal, QStringLiteral("rastro nao emitido: o lote nao e deste produto"),
                    QStringLiteral("produto %1, lote %2").arg(e.IdProduto).arg(e.FkLote));
        return;
    }
    const QString numero = lote->Numero.trimmed();
    if (numero.isEmpty())
        return;
    dfe::Rastro r;
    r.nLote = numero.left(20);
    // The whole quantity is given to the one lot, so prod.qCom must be set before this function is
    // called.
    r.qLote = prod.qCom;
    if (lote->Fabricacao.isValid())
        r.dFab = lote->Fabricacao;
    if (lote->Validade.isValid())
        r.dVal = lote->Validade;
    prod.rastro.push_back(r);
}

// The internal ICMS rate of a state, kept for the document's other items when it has its reads.
Decimal icmsDaUF(const TContextoEmissao &ctx, const QString &uf)
{
    // Without shared reads each call searches again. With them the answer is stored in the map, so
    // ctx.Leituras changes even though the context is const.
    if (!ctx.Leituras)
        return ctx.Dados->BuscaIcms(QStringLiteral("ICMS"), uf, uf);
    const auto it = ctx.Leituras->IcmsPorUF.constFind(uf);
    if (it != ctx.Leituras->IcmsPorUF.constEnd())
        return *it;
    const Decimal aliq = ctx.Dados->BuscaIcms(QStringLiteral("ICMS"), uf, uf);
    ctx.Leituras->IcmsPorUF.insert(uf, aliq);
    return aliq;
}

// The " - " suffix of the item's description: its grade, else the product's measures.
QString sufixoDoItem(const TItemFiscalEntrada &e, const TContextoEmissao &ctx)
{
    if (ctx.Leituras) {
        // A grade or product missing from the reads falls through to the data module at the end;
        // an item with neither gives an empty suffix without a search.
        if (e.FkGrade > 0) {
            const auto g = ctx.Leituras->Grades.constFind(e.FkGrade);
            if (g != ctx.Leituras->Grades.constEnd())
                return SufixoDaGrade(*g);
        } else if (e.IdProduto > 0) {
            const auto m = ctx.Leituras->Medidas.constFind(e.IdProduto);
            if (m != ctx.Leituras->Medidas.constEnd())
                return SufixoDaGrade(*m);
        } else {
            return QString();
        }
    }
    return ctx.Dados->SufixoGrade(e.IdProduto, e.FkGrade);
}

// Builds the fuel group, the monophasic ICMS fields and their totals. It reads the commercial
// quantity, unit and price, so those must be set already, and it overwrites the taxable unit,
// quantity and price that MontarItemFiscal copied from them. The CST chosen here is left in
// saida.CSTComb for aplicaCSTComb, which the tax builders call later.
void MontarGrupoCombustivel(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx,
                            const TProdutoFiscalInfo &p, TItemFiscalSaida &saida, TTotaisFiscais &t)
{
    dfe::Produto &prod = det.prod;
    dfe::ICMS &icms = det.imposto.icms;
    saida.Combustivel = true;
    // Assumed for each fuel and withdrawn in the last branch below, when no monophasic CST
    // applies.
    saida.CombMono = true;

    dfe::Combustivel comb;
    comb.cProdANP = TextoDoInteiro(p.ANP);
    comb.descANP = p.ANP == ANP_GLP ? QStringLiteral("GLP") : p.Descricao.left(95);
    comb.UFCons = ctx.UFDestino;
    // Integer division drops the last three digits, so codes that differ from ANP_GLP only in
    // those also pass.
    if (p.ANP / 1000 == ANP_GLP / 1000) { // the LPG mixture and its value per kg go with the LPG codes only
        comb.pGLP = doc(p.GLP);
        comb.pGNn = doc(p.GNN);
        comb.pGNi = doc(p.GNI);
        comb.vPart = doc(p.PesoLiq);
    }
    if (p.PBio > Decimal())
        comb.pBio = doc(p.PBio);

    Decimal fator = p.FatorConvTributavel;
    // Without this a missing factor would make the taxable quantity zero, and the tax with it.
    if (fator <= Decimal())
        fator = Decimal::fromInt(1);
    QString uTrib = p.UnidadeTributavel.trimmed();
    // The unit is sought in three steps: the product's own, the one for its ANP code, and last the
    // commercial unit.
    if (uTrib.isEmpty())
        uTrib = UnidadeTributavelCombustivel(p.ANP);
    if (uTrib.isEmpty())
        uTrib = prod.uCom;
    prod.uTrib = uTrib;
    prod.qTrib = par(prod.qCom * fator, 4);
    // The taxable price keeps the item's value over the converted quantity: 2 units at 100.00 with
    // factor 13 give a quantity of 26.0000 and a price of 200 / 26 = 7.6923. A zero quantity keeps
    // the commercial price and avoids the division.
    prod.vUnTrib = prod.qTrib > Decimal() ? (prod.vUnCom * prod.qCom).divided(prod.qTrib, 4, R::HalfEven) : prod.vUnCom;

    Decimal adRem = p.AdRemICMSRet;
    // LPG without a registered rate gets 1.2571; a rate of the product's own wins, and other fuels
    // stay at zero.
    if (adRem.isZero() && p.ANP == ANP_GLP)
        adRem = Decimal(12571, 4);
    adRem = par(adRem, 4);
    // The rate is an amount per taxable unit, not a percentage: 1.2571 x 26.0000 = 32.6846,
    // rounded to 32.68.
    const Decimal v = par(adRem * prod.qTrib, 2);

    // The product's CSTICMS decides the fuel branch, not the CST that came with the item.
    const QString cst = CSTDoisDigitos(p.CSTICMS);
    if (ctx.Modelo == TModeloItem::miNFCe65 && (cst == u"02" || cst == u"15" || cst == u"53"))
        recusa(QStringLiteral("NFC-e nao aceita o CST %1 (ICMS monofasico proprio, com retencao ou diferido) do produto "
                              "\"%2 - %3\". A NT 2023.001 (regra N12-30) so permite o CST 61 na NFC-e: emita NF-e (modelo "
                              "55) ou corrija o CST em Estoque > Produtos > aba Tributario.")
                   .arg(cst)
                   .arg(e.IdProduto)
                   .arg(e.Descricao));

    QString mono;
    Decimal vMono, vRet;
    if (cst == u"02" || cst == u"15") {
        // CST 02 fills the own group. CST 15 repeats the same quantity, rate and amount in the
        // withheld group, and both enter their totals.
        icms.qBCMono = prod.qTrib, icms.adRemICMS = adRem, icms.vICMSMono = v;
        t.QBCMono = par(t.QBCMono + prod.qTrib, 4);
        t.VICMSMono = par(t.VICMSMono + v, 2);
        vMono = v;
        if (cst == u"15") {
            icms.qBCMonoReten = prod.qTrib, icms.adRemICMSReten = adRem, icms.vICMSMonoReten = v;
            t.QBCMonoReten = par(t.QBCMonoReten + prod.qTrib, 4);
            t.VICMSMonoReten = par(t.VICMSMonoReten + v, 2);
        }
        mono = cst;
    } else if (cst == u"53") {
        icms.qBCMono = prod.qTrib, icms.adRemICMS = adRem, icms.vICMSMonoOp = v;
        const Decimal pDif = doc(p.PercDifMono);
        icms.pDif = pDif;
        // With v = 32.68 and 50% deferred, vDif is 16.34 and the remaining 16.34 goes to
        // vICMSMono. The total receives that remainder, not the full amount.
        const Decimal vDif = par(v * porCento(pDif), 2);
        icms.vICMSMonoDif = vDif;
        vMono = par(v - vDif, 2);
        icms.vICMSMono = vMono;
        t.QBCMono = par(t.QBCMono + prod.qTrib, 4);
        t.VICMSMono = par(t.VICMSMono + vMono, 2);
        mono = cst;
    } else if (cst == u"61" || p.ANP == ANP_GLP) {
        // LPG with none of the codes above lands here too and leaves as CST 61, whatever its
        // register holds. The amount counts as withheld earlier, so it goes to vRet and not to
        // vMono.
        icms.qBCMonoRet = prod.qTrib, icms.adRemICMSRet = adRem, icms.vICMSMonoRet = v;
        t.QBCMonoRet = par(t.QBCMonoRet + prod.qTrib, 4);
        t.VICMSMonoRet = par(t.VICMSMonoRet + v, 2);
        vRet = v;
        mono = QStringLiteral("61");
    } else {
        saida.CombMono = false;
    }
    if (!mono.isEmpty()) {
        saida.CSTComb = mono;
        t.QTribComb += prod.qTrib;
    }

    const bool exigeOrigem = ctx.Modelo == TModeloItem::miNFe55 && CombustivelExigeOrigem(p.ANP);
    // The origin group goes out when there is natural gas in the mixture, or when an NF-e carries
    // a code that demands it.
    if (p.GNN > Decimal() || p.GNI > Decimal() || exigeOrigem) {
        dfe::OrigemCombustivel o;
        o.indImport = (p.GNI > Decimal() || OrigemEstrangeira(p.Origem)) ? 1 : 0;
        o.cUFOrig = CodigoUF(ctx.UFEmitente);
        // One origin takes 100% of the quantity, under the issuer's state, so a fuel from several
        // states is not split.
        o.pOrig = Decimal::fromInt(100);
        comb.origComb.push_back(o);
    }
    prod.comb = comb;

    if (!mono.isEmpty()) {
        // The locale is fixed so that the text has a decimal comma on any machine. The text
        // replaces what infAdProd held; AnexarResumoTributario adds to it later.
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        det.infAdProd = QStringLiteral("ICMS monofasico sobre combustiveis (Convenio ICMS 199/2022). Qtd tributada "
                                       "(kg/L): %1, adRem (R$/kg): %2")
                            .arg(br.toString(prod.qTrib.toDouble(), 'f', 4), br.toString(adRem.toDouble(), 'f', 4));
        if (vRet.isZero())
            det.infAdProd += QStringLiteral(", ICMS monofasico: ") + vMono.toBrazilian(2);
        else
            det.infAdProd += QStringLiteral(", ICMS retido anteriormente: ") + vRet.toBrazilian(2);
    }
    icms.orig = textoDaOrigem(p.Origem);
    saida.QBaseMono = prod.qTrib;
    saida.AdRemICMSRet = adRem;
}

// Any other code gives an empty text, and each caller treats that in its own way: NFC-e leaves the
// field as it was, NF-e picks 01 or 07 by the value, and MontarItemCFe refuses the item unless it
// writes 49.
QString CodigoPisCofins(const QString &cst)
{
    // 01 to 09, 49 and 99
    const QString c = cst.trimmed();
    if (c.size() != 2)
        return QString();
    const char16_t a = c[0].unicode(), b = c[1].unicode();
    const bool valido = (a == u'0' && b >= u'1' && b <= u'9') || (a == u'4' && b == u'9') || (a == u'9' && b == u'9');
    return valido ? c : QString();
}

// The monophasic CST of a fuel item takes the place of the ICMS code, in either regime.
void aplicaCSTComb(dfe::ICMS &icms, const TItemFiscalSaida &saida)
{
    // To be called after the regime has written its code. The CSOSN must go as well, because
    // ajustarICMS looks at the CST only when the CSOSN is empty.
    if (!saida.CombMono || saida.CSTComb.isEmpty())
        return;
    icms.CST = saida.CSTComb;
    icms.CSOSN.clear();
}

// Writes the taxes of an NFC-e item. The regime picks the code, CST for CRT 2 and 3, CSOSN for 1
// and 4, and a fuel's monophasic CST then takes its place.
void MontarImpostosNFCe(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx,
                        const TProdutoFiscalInfo &p, TItemFiscalSaida &saida, TTotaisFiscais &t)
{
    dfe::Imposto &imp = det.imposto;
    dfe::ICMS &icms = imp.icms;
    imp.vTotTrib = doc(e.TribFed + e.TribImp + e.TribEst + e.TribMun);

    if (!p.CodBeneficio.trimmed().isEmpty()) {
        const Decimal aliq = icmsDaUF(ctx, ctx.UFEmitente);
        icms.motDesICMS = TextoDoInteiro(p.MotivoDesoneracao);
        const Decimal a = porCento(aliq);
        // The relief is reckoned on a price that had the tax inside it: at 18% and a total of
        // 82.00, 0.18 x 82 / 0.82 = 18.00. A rate of 100% would divide by zero, so it gives zero.
        const Decimal deson =
            (Decimal::fromInt(1) - a).isZero() ? Decimal() : longe((a * e.TotalItem).divided(Decimal::fromInt(1) - a, 10), 2);
        icms.vICMSDeson = deson;
        t.VICMSDeson += deson;
    }

    if (ctx.CRT == 2 || ctx.CRT == 3) {
        const QString cst = CSTDoisDigitos(e.CST);
        // Refused before the code is copied, so an unknown CST does not reach the document.
        if (CSTICMSParaEnum(cst, true) == TCSTIcms::cstVazio)
            recusa(invalidoCST(e));
        icms.CST = cst;
        if (cst == u"20")
            saida.MsgCST20 = QStringLiteral("Credito presumido na base de calculo do icms 77,5% de acordo com a resolução "
                                            "nº004 de 17 de janeiro de 2017");
        icms.modBC = QStringLiteral("3");
        icms.vBC = doc(e.BaseICMS), icms.pICMS = doc(e.AliqICMS), icms.vICMS = doc(e.ValorICMS);
        icms.modBCST = QStringLiteral("4");
        // The zeros are a starting point: ajustarICMS later removes the reduction unless the final
        // CST is 20 or 70.
        icms.vBCST = Decimal(), icms.pICMSST = Decimal(), icms.vICMSST = Decimal(), icms.pRedBC = Decimal();
    }
    icms.orig = textoDaOrigem(p.Origem);
    if (ctx.CRT == 1 || ctx.CRT == 4) {
        const int i = int(CSOSNParaEnum(NormalizarCodigoFiscal(e.CSOSN, 3)));
        // The enum counts the codes from 1 and the list from 0, hence the step back by one.
        icms.CSOSN = ListaCSOSN().at(i - 1);
        icms.modBC = QStringLiteral("3");
        // A CSOSN item in NFC-e carries no ICMS amounts, even when the entry brings them.
        icms.vBC = Decimal(), icms.pICMS = Decimal(), icms.vICMS = Decimal();
        icms.modBCST = QStringLiteral("4");
        icms.vBCST = Decimal(), icms.pICMSST = Decimal(), icms.vICMSST = Decimal(), icms.pRedBC = Decimal();
    }
    aplicaCSTComb(icms, saida);

    const QString pis = CodigoPisCofins(e.CST_PIS);
    if (!pis.isEmpty())
        imp.pis.CST = pis;
    imp.pis.vBC = doc(e.BasePIS), imp.pis.aliquota = doc(e.AliqPIS), imp.pis.valor = doc(e.ValorPIS);
    const QString cofins = CodigoPisCofins(e.CST_COFINS);
    if (!cofins.isEmpty())
        imp.cofins.CST = cofins;
    imp.cofins.vBC = doc(e.BaseCOFINS), imp.cofins.aliquota = doc(e.AliqCOFINS), imp.cofins.valor = doc(e.ValorCOFINS);
}

// Writes the taxes of an NF-e item. Beyond what the NFC-e builder does, it handles substitution,
// tax withheld earlier, deferral, the share of the destination state and IPI, and it adds the
// approximate taxes to the document's total.
void MontarImpostosNFe(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx,
                       const TProdutoFiscalInfo &p, TItemFiscalSaida &saida, TTotaisFiscais &t)
{
    dfe::Imposto &imp = det.imposto;
    dfe::ICMS &icms = imp.icms;
    Decimal trib;
    // The approximate taxes stay at zero for a CFOP found not onerous and for purpose 3; the zero
    // is still written in the item.
    if (!cfopNaoOnerosoDoItem(det.prod.CFOP) && ctx.Finalidade.trimmed() != u"3")
        trib = doc(e.TribFed + e.TribImp + e.TribEst + e.TribMun);
    imp.vTotTrib = trib;
    t.VTotTrib += trib;

    icms.modBC = QStringLiteral("3");
    // Zeros first, so codes without own ICMS, such as CST 40, keep them; the branches below
    // overwrite them where the code carries amounts.
    icms.vBC = Decimal(), icms.pICMS = Decimal(), icms.vICMS = Decimal();
    const QString cst = CSTDoisDigitos(e.CST);
    const int ncst = dfe::numeroDoCodigo(cst, 2);   // the groups' choices by number
    QString csosn = e.CSOSN;
    csosn = csosn.remove(u'.').trimmed();
    // For CSOSN 500 and CST 60 the entry's BaseICMSST and ValorICMSST mean tax withheld earlier.
    // For the other codes the same two fields feed the item's own substitution further down, which
    // is why that block leaves these codes out.
    auto retido = [&] {
        icms.vBCSTRet = doc(e.BaseICMSST), icms.pST = doc(e.PstRet), icms.vICMSSubstituto = doc(e.VIcmsSubstituto),
        icms.vICMSSTRet = doc(e.ValorICMSST);
        icms.vBCFCPSTRet = doc(e.VBCFCPSTRet), icms.pFCPSTRet = doc(e.PFCPSTRet), icms.vFCPSTRet = doc(e.VFCPSTRet);
    };
    if (ctx.CRT == 1 || ctx.CRT == 4) {
        const int i = int(CSOSNParaEnum(NormalizarCodigoFiscal(csosn, 3)));
        icms.CSOSN = ListaCSOSN().at(i - 1);
        if (icms.CSOSN == u"101" || icms.CSOSN == u"201" || icms.CSOSN == u"900") {
            icms.pCredSN = doc(e.AliqICMS);
            // The credit is a percentage of the item's value, not of the ICMS base: 2.5% of 100.00
            // gives 2.50.
            icms.vCredICMSSN = par(porCento(e.AliqICMS) * e.ValorItem, 2);
        }
        if (icms.CSOSN == u"900") {
            icms.vBC = doc(e.BaseICMS), icms.pICMS = doc(e.AliqICMS), icms.vICMS = doc(e.ValorICMS);
            if (e.ReducaoBase > Decimal())
                icms.pRedBC = doc(e.ReducaoBase);
        }
        if (icms.CSOSN == u"500")
            retido();
    } else {
        const TCSTIcms c = CSTICMSParaEnum(cst, false);
        if (c == TCSTIcms::cstVazio)
            recusa(invalidoCST(e));
        icms.CST = cst;
        if (ncst == 0 || ncst == 10 || ncst == 20 || ncst == 51 || ncst == 70 || ncst == 90) {
            icms.vBC = doc(e.BaseICMS), icms.pICMS = doc(e.AliqICMS), icms.vICMS = doc(e.ValorICMS);
            // The three FCP fields go together, and the amount alone decides whether they are
            // written.
            if (e.VFCPProprio > Decimal())
                icms.vBCFCP = doc(e.VBCFCP), icms.pFCP = doc(e.PFCP), icms.vFCP = doc(e.VFCPProprio);
        }
        // Written even when zero. ajustarICMS then keeps the zero for 20, which needs the field,
        // and removes it for 51.
        if (ncst == 20 || ncst == 51)
            icms.pRedBC = doc(e.ReducaoBase);
        if ((ncst == 70 || ncst == 90) && e.ReducaoBase > Decimal())
            icms.pRedBC = doc(e.ReducaoBase);
        if (ncst == 51) {
            // Full tax first, then the deferred part as the difference: a base of 1000.00 at 18%
            // gives 180.00, and with 120.00 of ValorICMS the deferred amount is 60.00.
            const Decimal op = longe(e.BaseICMS * porCento(e.AliqICMS), 2);
            icms.vICMSOp = op;
            icms.pDif = doc(e.PIcmsDeferido);
            icms.vICMSDif = longe(op - e.ValorICMS, 2);
        }
        if (ncst == 60)
            retido();
    }
    icms.orig = textoDaOrigem(p.Origem);
    aplicaCSTComb(icms, saida);

    // A second layer over the regime's code: it needs a base above zero and a code that does not
    // use the field for tax withheld earlier.
    if (e.BaseICMSST > Decimal() && ncst != 60 && icms.CSOSN != u"500") {
        const int mod = ModalidadeBCST(e.ModBCST);
        icms.modBCST = TextoDoInteiro(mod);
        if (mod == 4) {
            // MVAInformado picks the margin, so an informed margin of zero counts and does not
            // fall back to MVAVirtual.
            const Decimal mva = e.MVAInformado ? e.MVA : e.MVAVirtual;
            icms.pMVAST = doc(mva);
        }
        if (e.PRedBCST > Decimal())
            icms.pRedBCST = doc(e.PRedBCST);
        icms.vBCST = doc(e.BaseICMSST);
        // The rate comes from the state in UFClienteST and not from the entry, while the base and
        // the amount are the entry's own. Items of the same state share the look-up when the
        // document has its reads.
        icms.pICMSST = doc(icmsDaUF(ctx, ctx.UFClienteST));
        icms.vICMSST = doc(e.ValorICMSST);
        if (e.VFCPST > Decimal())
            icms.vBCFCPST = doc(e.VBCFCPST), icms.pFCPST = doc(e.PFCPST), icms.vFCPST = doc(e.VFCPST);
    }

    // Needs both a destination base and a buyer who is not a taxpayer; otherwise the group stays
    // absent.
    if (e.VBCUFDest > Decimal() && ctx.DestNaoContribuinte) {
        dfe::ICMSUFDest u;
        u.vBCUFDest = doc(e.VBCUFDest);
        u.pFCPUFDest = doc(e.VFCP);
        u.pICMSUFDest = doc(e.PIcmsUFDest);
        u.pICMSInter = doc(e.PIcmsInter);
        u.pICMSInterPart = doc(e.PIcmsInterPart);
        u.vFCPUFDest = doc(e.VFCPUFDest);
        u.vICMSUFDest = doc(e.VIcmsUFDest);
        u.vICMSUFRemet = doc(e.VIcmsUFRemet);
        imp.icmsUFDest = u;
    }

    // The entry's IPI code decides just whether the group exists. The code written comes from the
    // rate: 50 with base and amount when it is above zero, otherwise 53 alone.
    if (!e.CST_IPI.trimmed().isEmpty()) {
        dfe::IPI ipi;
        if (e.AliqIPI > Decimal()) {
            ipi.CST = QStringLiteral("50");
            ipi.vBC = doc(e.BaseIPI), ipi.pIPI = doc(e.AliqIPI), ipi.vIPI = doc(e.ValorIPI);
        } else {
            ipi.CST = QStringLiteral("53");
        }
        imp.ipi = ipi;
    }

    // The product's own PIS/COFINS code is kept when it is one; only an empty or unknown code
    // falls back to taxed (01) or not taxed (07) by the value.
    imp.pis.vBC = doc(e.BasePIS), imp.pis.aliquota = doc(e.AliqPIS), imp.pis.valor = doc(e.ValorPIS);
    QString pis = CodigoPisCofins(e.CST_PIS);
    if (pis.isEmpty())
        pis = e.ValorPIS > Decimal() ? QStringLiteral("01") : QStringLiteral("07");
    imp.pis.CST = pis;
    imp.cofins.vBC = doc(e.BaseCOFINS), imp.cofins.aliquota = doc(e.AliqCOFINS), imp.cofins.valor = doc(e.ValorCOFINS);
    QString cofins = CodigoPisCofins(e.CST_COFINS);
    if (cofins.isEmpty())
        cofins = e.ValorCOFINS > Decimal() ? QStringLiteral("01") : QStringLiteral("07");
    imp.cofins.CST = cofins;
}

// Adds a short tax summary after the item's own text, such as "CST:00 Trib.Aprox:3,50". It reads
// the finished tax groups, so it has to run after ajustarICMS and MontarIBSCBS.
void AnexarResumoTributario(dfe::Item &det, const TContextoEmissao &ctx)
{
    const QString cst = det.imposto.icms.CSOSN.isEmpty() ? det.imposto.icms.CST : det.imposto.icms.CSOSN;
    // Written in place: the item's text (when it has one), a space and the summary.
    const bool semTexto = det.infAdProd.trimmed().isEmpty();
    QString r;
    // The 96 is spare room for the summary, to avoid growing the string piece by piece; a longer
    // text still fits by growing.
    r.reserve((semTexto ? 0 : det.infAdProd.size() + 1) + 96);
    if (!semTexto) {
        r += det.infAdProd;
        r += u' ';
    }
    r += QStringView(u"CST:");
    r += cst;
    const auto &g = det.imposto.ibscbs;
    if (ctx.AtivarReforma && g) {
        r += QStringView(u" cTrib:");
        r += g->cClassTrib;
        // One pair is shown at most: the ordinary amounts win, and the monophasic ones appear when
        // the ordinary sum is zero.
        if (g->vIBS + g->cbs.valor > Decimal()) {
            r += QStringView(u" IBS:");
            g->vIBS.appendBrazilian(r, 2);
            r += QStringView(u" CBS:");
            g->cbs.valor.appendBrazilian(r, 2);
        } else if (g->mono && g->mono->vTotIBSMonoItem + g->mono->vTotCBSMonoItem > Decimal()) {
            r += QStringView(u" IBS Mono:");
            g->mono->vTotIBSMonoItem.appendBrazilian(r, 2);
            r += QStringView(u" CBS Mono:");
            g->mono->vTotCBSMonoItem.appendBrazilian(r, 2);
        }
    }
    if (det.imposto.vTotTrib && *det.imposto.vTotTrib > Decimal()) {
        r += QStringView(u" Trib.Aprox:");
        det.imposto.vTotTrib->appendBrazilian(r, 2);
    }
    det.infAdProd = std::move(r);
}

} // namespace

QString TextoDoInteiro(qint64 n)
{
    // The one-digit codes (origins, modalities, reasons) are shared texts; the rest is written
    // without the locale's machinery.
    static const QString um[] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                 QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                 QStringLiteral("8"), QStringLiteral("9")};
    if (n >= 0 && n <= 9)
        return um[n];
    // Twenty characters hold the longest value, a minus sign and 19 digits. No terminating zero is
    // written, so the length is passed on explicitly.
    char b[20];
    const char *const fim = std::to_chars(b, b + sizeof b, n).ptr;
    return QString::fromLatin1(b, fim - b);
}

void InicializarItemFiscal(TItemFiscalEntrada &e)
{
    e = TItemFiscalEntrada{};
    // The plain reset would leave another default; 4 is the modality with which MontarImpostosNFe
    // writes the margin field.
    e.ModBCST = 4;
}

// Meant for the start of a document: MontarItemFiscal adds to the totals, and zeroing between
// items would lose the earlier ones.
void ZerarTotaisFiscais(TTotaisFiscais &t) { t = TTotaisFiscais{}; }

// Fills the entry from the current row of an NFC-e item query. The reset comes first, so nothing
// of the previous item remains in fields this row does not set.
void PreencherEntradaNFCe(const db::DataSet &d, TItemFiscalEntrada &e)
{
    InicializarItemFiscal(e);
    e.Item = int(d.inteiro(QStringLiteral("ITEM")));
    e.IdProduto = int(d.inteiro(QStringLiteral("ID_PRODUTO")));
    e.Descricao = d.texto(QStringLiteral("DESCRICAO"));
    if (!d.nulo(QStringLiteral("FK_GRADE")))
        e.FkGrade = int(d.inteiro(QStringLiteral("FK_GRADE")));
    // The lot column may be missing from the query, so its presence is tested before its value;
    // otherwise the lot keeps its initial value.
    if (d.temCampo(QStringLiteral("FK_LOTE")) && !d.nulo(QStringLiteral("FK_LOTE")))
        e.FkLote = int(d.inteiro(QStringLiteral("FK_LOTE")));
    e.CodBarra = d.texto(QStringLiteral("COD_BARRA"));
    e.NCM = d.texto(QStringLiteral("NCM"));
    e.CEST = d.texto(QStringLiteral("CEST"));
    e.CFOP = d.texto(QStringLiteral("CFOP"));
    e.Unidade = d.texto(QStringLiteral("UNIDADE"));
    // A query without the column gives zero, so callers can leave out amounts they do not select.
    // The text fields above are read without that test.
    auto dec = [&](const char *c) { return d.temCampo(QLatin1String(c)) ? d.decimal(QLatin1String(c)) : Decimal(); };
    e.Qtd = dec("QTD"), e.Preco = dec("PRECO"), e.ValorItem = dec("VALOR_ITEM");
    e.Desconto = dec("VDESCONTO"), e.Outros = dec("OUTROS"), e.TotalItem = dec("TOTAL");
    e.CST = d.texto(QStringLiteral("CST"));
    e.CSOSN = d.texto(QStringLiteral("CSOSN"));
    e.BaseICMS = dec("BASE_ICMS"), e.AliqICMS = dec("ALIQ_ICMS"), e.ValorICMS = dec("VALOR_ICMS");
    e.CST_PIS = d.texto(QStringLiteral("CST_PIS"));
    e.CST_COFINS = d.texto(QStringLiteral("CST_COFINS"));
    e.BasePIS = dec("BASE_PIS_ICMS"), e.AliqPIS = dec("ALIQ_PIS_ICMS"), e.ValorPIS = dec("VALOR_PIS_ICMS");
    e.BaseCOFINS = dec("BASE_COFINS_ICMS"), e.AliqCOFINS = dec("ALIQ_COFINS_ICMS"), e.ValorCOFINS = dec("VALOR_COFINS_ICMS");
    e.TribFed = dec("TRIB_FED"), e.TribImp = dec("TRIB_IMP"), e.TribEst = dec("TRIB_EST"), e.TribMun = dec("TRIB_MUN");
    // The withheld base and amount go to BaseICMSST and ValorICMSST, the same fields that the
    // CSOSN 500 and CST 60 branch reads.
    e.BaseICMSST = dec("VBCSTRET"), e.PstRet = dec("PST_RET"), e.VIcmsSubstituto = dec("VICMS_SUBSTITUTO");
    e.ValorICMSST = dec("VICMSSTRET");
    e.VBCFCPSTRet = dec("VBCFCPSTRET"), e.PFCPSTRet = dec("P_FCP_ST_RET"), e.VFCPSTRet = dec("VALOR_FCP_ST_RET");
}

// Rounds each term to four places, ties to even, and only the final sum to cents, ties away from
// zero: a single 10.005 gives 10.01. A negative result becomes zero, so 5 less 8 gives 0.
Decimal SomarValoresFiscais(const Decimal (&soma)[6], const Decimal (&subtrai)[9])
{
    // A zero adds nothing: the sum is rounded to cents in the end whatever the scales it met.
    Decimal r;
    for (const Decimal &a : soma)
        if (!a.isZero())
            r += doc(a);
    for (const Decimal &s : subtrai)
        if (!s.isZero())
            r -= doc(s);
    return maior0(longe(r, 2));
}

TProdutoFiscalInfo LerProdutoFiscal(TDados &dados, int idProduto, db::Query *consulta)
{
    TProdutoFiscalInfo p;
    std::optional<db::Query> propria;
    // A query passed in is used again for the next item; without one, a query of this call's own
    // is made and ends with it.
    db::Query &q = consulta ? *consulta : propria.emplace(dados.Conexao);
    q.exec(QStringLiteral("SELECT ") + ColunasProdutoFiscal() + QStringLiteral(" FROM PRODUTO P WHERE P.CODIGO = :ID"),
           {{QStringLiteral("ID"), idProduto}});
    if (q.next())
        p = ProdutoFiscalDaLinha(q, 0);
    // The caller's query outlives this call, so its result is closed here before the next item
    // runs it again.
    q.close();
    return p;
}

// The order of these columns is a contract with ProdutoFiscalDaLinha, which reads by position: six
// general columns, then the fuel ones from the seventh on. A column added here shifts the offsets
// there.
QString ColunasProdutoFiscal()
{
    return QStringLiteral("P.COD_BENEFICIO, P.ORIGEM, P.MOTIVO_DESONERACAO, P.COMBUSTIVEL, P.DESCRICAO, P.SERVICO, ") +
           ColunasProdutoCombustivel();
}

// The benefit code, origin and relief reason, from column k on.
static TProdutoFiscalInfo CodigosFiscaisDaLinha(const db::Query &q, int k)
{
    TProdutoFiscalInfo p;
    p.Achou = true;
    p.CodBeneficio = q.field(k + 0).asString().trimmed();
    bool ok = false;
    p.Origem = q.field(k + 1).asString().trimmed().toInt(&ok);
    if (!ok)
        p.Origem = 0;
    p.MotivoDesoneracao = q.field(k + 2).asString().trimmed().toInt();
    return p;
}

// The columns both readings start with: benefit code, origin, relief reason and fuel.
static TProdutoFiscalInfo ProdutoFiscalDoInicio(const db::Query &q, int k)
{
    TProdutoFiscalInfo p = CodigosFiscaisDaLinha(q, k);
    p.Combustivel = q.field(k + 3).asString().trimmed() == u"S";
    return p;
}

// The parameter k is the position of COD_BENEFICIO in the row, so the same columns can follow
// others in a wider query.
TProdutoFiscalInfo ProdutoFiscalDaLinha(const db::Query &q, int k)
{
    TProdutoFiscalInfo p = ProdutoFiscalDoInicio(q, k);
    p.Descricao = q.field(k + 4).asString();
    p.Servico = q.field(k + 5).asString().trimmed() == u"S";
    CombustivelDaLinha(q, k + 6, p);
    return p;
}

QString ColunasProdutoFiscalGerais()
{
    // The marks (one character, compared as written) come as the engine's comparisons, the three
    // in one number: the engine moves one column for them.
    return QStringLiteral("P.COD_BENEFICIO, P.ORIGEM, P.MOTIVO_DESONERACAO, IIF(P.COMBUSTIVEL = 'S', 1, 0) + "
                          "IIF(P.SERVICO = 'S', 2, 0) + IIF(P.EXPLODIR_NF = 'S' AND P.COMPOSICAO = 'S', 4, 0)");
}

// Fuel adds 1, service 2, and a composition to be exploded 4, so 5 means fuel and composition but
// no service.
int MarcasDaLinha(const db::Query &q, int k) { return int(q.field(k + 3).asInt()); }

// Companion of ColunasProdutoFiscalGerais. The description is not among those columns and comes
// from the caller; the fuel fields keep their defaults, and CombustivelDaLinha fills them from a
// reading of the fuel columns.
TProdutoFiscalInfo ProdutoFiscalGeralDaLinha(const db::Query &q, int k, const QString &descricao)
{
    TProdutoFiscalInfo p = CodigosFiscaisDaLinha(q, k);
    const int marcas = MarcasDaLinha(q, k);
    p.Combustivel = (marcas & MarcaCombustivel) != 0;
    p.Descricao = descricao;
    p.Servico = (marcas & MarcaServico) != 0;
    return p;
}

// Eleven columns, read by CombustivelDaLinha from k to k + 10 in this same order.
QString ColunasProdutoCombustivel()
{
    return QStringLiteral("P.ANP, P.PBIO, P.GLP, P.GNN, P.GNI, P.PESO_LIQ, P.ADREMICMSRET, P.CSTICMS, P.FATOR_CONV_TRIBUTAVEL, "
                          "P.UNIDADE_TRIBUTAVEL, P.PERC_DIF_MONO");
}

void CombustivelDaLinha(const db::Query &q, int k, TProdutoFiscalInfo &p)
{
    // An empty or non-numeric code gives 0, which then has no unit or rate of LPG.
    p.ANP = q.field(k + 0).asString().trimmed().toInt();
    p.PBio = q.field(k + 1).asDecimal(), p.GLP = q.field(k + 2).asDecimal(), p.GNN = q.field(k + 3).asDecimal();
    p.GNI = q.field(k + 4).asDecimal(), p.PesoLiq = q.field(k + 5).asDecimal();
    p.AdRemICMSRet = doc(q.field(k + 6).asDecimal());
    p.CSTICMS = q.field(k + 7).asString();
    p.FatorConvTributavel = q.field(k + 8).asDecimal();
    p.UnidadeTributavel = q.field(k + 9).asString();
    p.PercDifMono = q.field(k + 10).asDecimal();
}

QString SufixoDaGrade(const QString &tamanhoCor)
{
    const QString valor = tamanhoCor.trimmed();
    return valor.isEmpty() ? QString() : QStringLiteral(" - ") + valor;
}

// Fills the CF-e item and is stricter than MontarItemFiscal: an invalid GTIN, origin, CST, CSOSN
// or, outside the exempt cases, PIS/COFINS code stops the item with a message that names the
// problem.
void MontarItemCFe(TItemCFe &item, const TItemFiscalEntrada &e, const TContextoEmissao &ctx)
{
    if (!ctx.Dados)
        throw std::invalid_argument("MontarItemCFe sem modulo de dados");
    item = TItemCFe{};
    const QString gtin = digitos(e.CodBarra).trimmed();
    // No barcode is accepted and leaves cEAN empty. For a wrong one the length picks the
    // complaint: 13 digits blame the check digit, 10 digits the size.
    if (!gtin.isEmpty() && !formatacao::ValidaGTIN(gtin)) {
        const int n = gtin.size();
        const QString queixa = (n == 8 || n == 12 || n == 13 || n == 14)
                                   ? QStringLiteral("digito verificador invalido")
                                   : QStringLiteral("tamanho deve ser de 8, 12, 13 ou 14 digitos");
        recusa(QStringLiteral("GTIN invalido: ") + queixa);
    }
    // Each template passed here holds %1 for the code, %2 for the product and %3 for its
    // description, filled in that order.
    const auto refusa = [&](const char *texto, const QString &codigo) {
        recusa(QString::fromLatin1(texto).arg(codigo).arg(e.IdProduto).arg(e.Descricao));
    };
    item.nItem = e.Item;
    item.cProd = TextoDoInteiro(e.IdProduto);
    item.cEAN = gtin;
    item.xProd = (e.Descricao + ctx.Dados->SufixoGrade(e.IdProduto, e.FkGrade)).left(120);
    item.NCM = e.NCM;
    item.CFOP = e.CFOP;
    item.uCom = e.Unidade;
    item.qCom = doc(e.Qtd);
    const TValoresItem v = CalcularValoresItem(2, e.Qtd, e.Preco, e.ValorItem);
    item.vProd = v.Total;
    item.vUnCom = v.ValorUnitario;
    item.vDesc = sePositivo(guardaNegativo(e.Desconto, "vDesc (Desconto) do item", e.IdProduto));
    item.vOutro = sePositivo(guardaNegativo(e.Outros, "vOutro (Outras despesas) do item", e.IdProduto));

    const QString cst = e.CST.trimmed();
    // The CST arrives with the origin in front: "060" gives origin 0 here and code 60 further
    // down. The origin is therefore required even when a CSOSN is used.
    const QString origem = cst.left(1);
    if (origem.isEmpty() || origem.at(0) < u'0' || origem.at(0) > u'8')
        refusa("Codigo origem \"%1\" invalida para o item \"%2 - %3\"", origem);
    item.Orig = origem;
    const bool simples = ctx.RegTribSAT == TRegTribSAT::SimplesNacional;
    const QString csosn = NormalizarCodigoFiscal(e.CSOSN, 3);
    if (simples) {
        if (!CSOSNValido(csosn))
            refusa("Codigo do CSOSN \"%1\" invalido para o item \"%2 - %3\"", e.CSOSN);
        item.CSOSN = csosn;
    } else {
        const QString c = cst.mid(1, 2);
        // The length is tested as well, since "06" leaves just "6" after the origin is taken off.
        if (!CSTICMSValido(c) || c.size() != 2)
            refusa("Codigo do CST \"%1\" invalido para o item \"%2 - %3\"", c);
        item.CST = c;
        item.pICMS = doc(e.AliqICMS);
    }

    // In these cases both contributions go out as 49 and the item's own codes are not even
    // checked.
    const bool semContribuicao = simples || csosn == u"500";
    auto contribuicao = [&](const QString &cstEntrada, const Decimal &base, const Decimal &aliq, QString &cstSaida,
                            Decimal &vBC, Decimal &p, const char *erro) {
        if (semContribuicao) {
            cstSaida = QStringLiteral("49");
        } else {
            cstSaida = CodigoPisCofins(cstEntrada);
            if (cstSaida.isEmpty())
                refusa(erro, cstEntrada);
        }
        if (aliq > Decimal()) {
            vBC = doc(base);
            // Stored as a fraction, so 1.65% becomes 0.0165, while MontarItemFiscal writes the
            // percentage itself. With a zero rate the base and rate keep their defaults.
            p = porCento(aliq);
        }
    };
    contribuicao(e.CST_PIS, e.BasePIS, e.AliqPIS, item.CSTPIS, item.vBCPIS, item.pPIS,
                 "Codigo CST do Pis \"%1\" invalido para o item \"%2 - %3\"");
    contribuicao(e.CST_COFINS, e.BaseCOFINS, e.AliqCOFINS, item.CSTCOFINS, item.vBCCOFINS, item.pCOFINS,
                 "Codigo CST do Cofins \"%1\" invalido para o item \"%2 - %3\"");
    item.vItem12741 = doc(e.TribFed + e.TribImp + e.TribEst + e.TribMun);
}

// Builds one item from start to end. The order counts: commercial fields, lot, product data, fuel,
// taxes, cleaning of the ICMS group, IBS/CBS, and last the summary that reads them all. Output is
// reset for each item, but totais is added to.
void MontarItemFiscal(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx, TItemFiscalSaida &saida,
                      TTotaisFiscais &totais)
{
    // Required even when the document has its reads, because what is missing there is sought
    // through the data module.
    if (!ctx.Dados)
        throw std::invalid_argument("MontarItemFiscal sem modulo de dados");
    TDados &dados = *ctx.Dados;
    const bool nfe = ctx.Modelo == TModeloItem::miNFe55;
    saida = TItemFiscalSaida{};
    dfe::Produto &prod = det.prod;
    prod.cProd = TextoDoInteiro(e.IdProduto);

    const QString barra = e.CodBarra;
    if (nfe) {
        // The fixed text stands unless the barcode passes all the tests below, so an invalid code
        // does not stop the NF-e item.
        prod.cEAN = QStringLiteral("SEM GTIN");
        if (ctx.InformarGTIN && barra != u"SEM GTIN" && barra != u"777" && !barra.trimmed().isEmpty() &&
            formatacao::ValidaGTIN(barra))
            prod.cEAN = barra;
    } else {
        prod.cEAN = GTINOuSemGTIN(barra, ctx.InformarGTIN);
    }

    // Without a suffix the description stands as it is (cut only when too long).
    const QString sufixo = sufixoDoItem(e, ctx);
    prod.xProd = (sufixo.isEmpty() ? e.Descricao : e.Descricao + sufixo).left(120);
    prod.NCM = digitos(e.NCM);
    prod.EXTIPI.clear();
    prod.CFOP = digitos(e.CFOP);
    prod.uCom = e.Unidade;
    prod.qCom = doc(e.Qtd);
    const TValoresItem v = CalcularValoresItem(4, e.Qtd, e.Preco, e.ValorItem);
    prod.vProd = v.Total;
    prod.vUnCom = v.ValorUnitario;
    prod.indTot = 1;

    MontarRastro(prod, e, ctx);

    prod.cEANTrib = prod.cEAN;
    // The taxable fields start as a copy of the commercial ones; a fuel replaces unit, quantity
    // and price later, but not the code.
    prod.uTrib = e.Unidade;
    prod.qTrib = prod.qCom;
    prod.vUnTrib = prod.vUnCom;

    prod.vOutro = sePositivo(guardaNegativo(e.Outros, "vOutro (Outras despesas) do item", e.IdProduto));
    prod.vFrete = sePositivo(guardaNegativo(e.Frete, "vFrete (Frete) do item", e.IdProduto));
    prod.vSeg = sePositivo(guardaNegativo(e.Seguro, "vSeg (Seguro) do item", e.IdProduto));
    prod.vDesc = sePositivo(guardaNegativo(e.Desconto, "vDesc (Desconto) do item", e.IdProduto));

    prod.CEST = digitos(e.CEST);
    if (nfe) {
        prod.xPed = ctx.XPed;
        prod.nItemPed = e.NItemPed;
        // with a government purchase and the reform on, the used-movable-good indicator stays out
    }

    const TProdutoFiscalInfo *lido = nullptr;
    if (ctx.Leituras) {
        const auto it = ctx.Leituras->Produtos.constFind(e.IdProduto);
        if (it != ctx.Leituras->Produtos.constEnd())
            lido = &*it;
    }
    // The document's reading as it stands; a copy only when it is read here or the item's own
    // origin replaces the product's.
    std::optional<TProdutoFiscalInfo> proprio;
    // Reached when the document has no reads or they lack this product.
    if (!lido)
        lido = &proprio.emplace(LerProdutoFiscal(dados, e.IdProduto, ctx.ConsultaProduto.get()));
    // The item's own origin, when between 0 and 8, wins over the product's. It is changed in a
    // copy, since the shared reading also serves other items of the same product: with 2 on the
    // item and 0 on the product, just this item gets 2.
    if (e.Origem >= 0 && e.Origem <= 8 && e.Origem != lido->Origem) {
        if (!proprio)
            lido = &proprio.emplace(*lido);
        proprio->Origem = e.Origem;
    }
    const TProdutoFiscalInfo &p = *lido;
    prod.cBenef = p.CodBeneficio;
    // Only a service gets the 00; another product without an NCM keeps the field empty.
    if (prod.NCM.isEmpty() && p.Servico) {
        prod.NCM = QStringLiteral("00");
        TLog::Aviso(kFiscal, QStringLiteral("NCM vazio de item marcado como servico saiu como 00"),
                    QStringLiteral("produto %1 (%2) item %3").arg(e.IdProduto).arg(e.Descricao).arg(e.Item));
    }

    // Before the taxes, because they read the CombMono and CSTComb that this leaves in saida.
    if (p.Combustivel)
        MontarGrupoCombustivel(det, e, ctx, p, saida, totais);

    if (nfe)
        MontarImpostosNFe(det, e, ctx, p, saida, totais);
    else
        MontarImpostosNFCe(det, e, ctx, p, saida, totais);
    // After the taxes, since the fields to keep depend on the final code, which a fuel may have
    // replaced.
    ajustarICMS(det.imposto.icms);

    MontarIBSCBS(det, e, ctx, totais);

    if (nfe && ctx.InfAdProdAtivo)
        AnexarResumoTributario(det, ctx);
}

// Copies the document's sums to its totals once all the items are in. Monophasic quantities, kept
// with four places, are cut to cents with ties away from zero, so 26.0050 becomes 26.01.
void CopiarTotaisFiscais(const TTotaisFiscais &totais, bool reforma, dfe::Totais &total)
{
    const auto centavos = [](const Decimal &v) { return v.rounded(2, Decimal::Rounding::HalfAwayFromZero); };
    dfe::TotaisICMS &t = total.icms;
    // Quantity and amount go as a pair: one of them above zero is enough to write both, and a pair
    // of zeros stays absent.
    if (!totais.QBCMono.isZero() || !totais.VICMSMono.isZero()) {
        t.qBCMono = centavos(totais.QBCMono);
        t.vICMSMono = centavos(totais.VICMSMono);
    }
    if (!totais.QBCMonoReten.isZero() || !totais.VICMSMonoReten.isZero()) {
        t.qBCMonoReten = centavos(totais.QBCMonoReten);
        t.vICMSMonoReten = centavos(totais.VICMSMonoReten);
    }
    if (!totais.QBCMonoRet.isZero() || !totais.VICMSMonoRet.isZero()) {
        t.qBCMonoRet = centavos(totais.QBCMonoRet);
        t.vICMSMonoRet = centavos(totais.VICMSMonoRet);
    }
    // These sums are passed on without rounding, and the group exists just when the reform is on.
    if (reforma) {
        dfe::TotaisIBSCBS g;
        g.vBCIBSCBS = totais.VBCIBSCBS;
        g.vIBSUF = totais.VIBSUF;
        g.vIBSMun = totais.VIBSMun;
        g.vIBS = totais.VIBS;
        g.vCBS = totais.VCBS;
        total.ibscbs = g;
    }
}

} // namespace fiscal

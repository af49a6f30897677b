/*
 * Turns the plain sale and cancellation values into the XML sent to the device, and adds up what a
 * coupon costs and what was paid. xmlVenda walks a CFe and hands each item to icms and
 * contribuicao, which pick the tax group from the situation code; xmlCancelamento builds the much
 * smaller cancellation request. Both write through Escritor, a thin handle on a libxml2 node, so
 * elements come out in the order of the calls and element text loses its accents on the way.
 */
#include "CFe.h"

#include <QRegularExpression>
#include <libxml/tree.h>

namespace sat {

Decimal CFe::total() const
{
    // An item of 10.00 with 1.00 off and 0.50 added counts 9.50; absent values count as zero, and
    // vDescSubtot comes off once, after the items.
    Decimal t(0, 2);
    for (const ItemCFe &i : itens)
        t += i.vProd - i.vDesc.value_or(Decimal()) + i.vOutro.value_or(Decimal());
    return t - vDescSubtot.value_or(Decimal());
}

Decimal CFe::totalPago() const
{
    Decimal t(0, 2);
    for (const PagamentoCFe &p : pagamentos)
        t += p.vMP;
    return t;
}

QString semAcentos(const QString &s)
{
    // Form D splits an accented letter into base letter and combining mark, so "ã" becomes "a"
    // plus a tilde that the loop drops; a letter with no such decomposition, such as "ø", stays.
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            r.append(c);
    return r;
}

QString versaoLayout(const QString &texto)
{
    // Only digits with an optional comma part pass, so a text with a point or a sign falls back to
    // the default before any parsing.
    static const QRegularExpression numero(QStringLiteral("^\\d+(,\\d+)?$"));
    const QString t = texto.trimmed();
    if (!numero.match(t).hasMatch())
        return QStringLiteral("0.09");
    QString v = t;
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto d = Decimal::parse(v);
    return d ? d->toString(2) : QStringLiteral("0.09");
}

namespace {

// Does not own the node: the tree belongs to the document, so an Escritor is valid only until
// xmlFreeDoc.
struct Escritor {
    xmlNodePtr no;
    Escritor filho(const char *nome) const { return {xmlNewChild(no, nullptr, BAD_CAST nome, nullptr)}; }
    void texto(const char *nome, const QString &valor) const
    {
        // xmlNewTextChild takes the value as raw text, so an & in a product name is escaped;
        // xmlNewChild would read it as the start of an entity.
        xmlNewTextChild(no, nullptr, BAD_CAST nome, BAD_CAST semAcentos(valor).toUtf8().constData());
    }
    void seTexto(const char *nome, const QString &valor) const
    {
        if (!valor.trimmed().isEmpty())
            texto(nome, valor.trimmed());
    }
    void decimal(const char *nome, const Decimal &v, int casas) const { texto(nome, v.toString(casas)); }
    void atributo(const char *nome, const QString &v) const
    {
        xmlNewProp(no, BAD_CAST nome, BAD_CAST v.toUtf8().constData());
    }
};

void icms(const Escritor &imp, const ItemCFe &i)
{
    const Escritor g = imp.filho("ICMS");
    // A filled CSOSN decides the group and CST is then ignored; codes other than 900 share
    // ICMSSN102, which gets no rate.
    if (!i.CSOSN.isEmpty()) {
        const bool sn900 = i.CSOSN == QLatin1String("900");
        const Escritor s = g.filho(sn900 ? "ICMSSN900" : "ICMSSN102");
        s.texto("Orig", i.Orig);
        s.texto("CSOSN", i.CSOSN);
        if (sn900)
            s.decimal("pICMS", i.pICMS, 2);
        return;
    }
    const bool tributado = i.CST == QLatin1String("00") || i.CST == QLatin1String("20") || i.CST == QLatin1String("90");
    const Escritor s = g.filho(tributado ? "ICMS00" : "ICMS40");
    s.texto("Orig", i.Orig);
    s.texto("CST", i.CST);
    if (tributado)
        s.decimal("pICMS", i.pICMS, 2);
}

void contribuicao(const Escritor &imp, const char *grupo, const QString &cst, const Decimal &vBC, const Decimal &p)
{
    const QString g = QString::fromLatin1(grupo);
    const Escritor e = imp.filho(grupo);
    // Names the subgroup after its parent, "PIS" with "Aliq" giving PISAliq.
    const auto sub = [&](const char *s) { return e.filho((g + QString::fromLatin1(s)).toLatin1().constData()); };
    const char *campoP = g == QLatin1String("PIS") ? "pPIS" : "pCOFINS";
    if (cst == QLatin1String("01") || cst == QLatin1String("02") || cst == QLatin1String("05")) {
        const Escritor a = sub("Aliq");
        a.texto("CST", cst);
        a.decimal("vBC", vBC, 2);
        // Four places because the rate is a fraction: 0.0165 would lose its last digits at two.
        a.decimal(campoP, p, 4);
    } else if (cst == QLatin1String("49")) {
        sub("SN").texto("CST", cst);
    } else if (QStringList{QStringLiteral("04"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08"), QStringLiteral("09")}.contains(cst)) {
        sub("NT").texto("CST", cst);
    } else {
        // Any code not listed above lands here, an empty one included.
        const Escritor o = sub("Outr");
        o.texto("CST", cst);
        o.decimal("vBC", vBC, 2);
        o.decimal(campoP, p, 4);
    }
}

} // namespace

QByteArray xmlVenda(const CFe &c, bool indentado)
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr raiz = xmlNewNode(nullptr, BAD_CAST "CFe");
    xmlDocSetRootElement(doc, raiz);
    const Escritor inf = Escritor{raiz}.filho("infCFe");
    inf.atributo("versaoDadosEnt", c.versao);
    const Escritor ide = inf.filho("ide");
    ide.texto("CNPJ", c.cnpjSH);
    ide.texto("signAC", c.signAC);
    ide.texto("numeroCaixa", QStringLiteral("%1").arg(c.numeroCaixa, 3, 10, QLatin1Char('0')));
    const Escritor emi = inf.filho("emit");
    emi.texto("CNPJ", c.cnpjEmit);
    emi.texto("IE", c.ie);
    emi.seTexto("IM", c.im);
    emi.texto("cRegTribISSQN", QString::number(c.cRegTribISSQN));
    emi.texto("indRatISSQN", c.indRatISSQN ? QStringLiteral("S") : QStringLiteral("N"));
    const Escritor dest = inf.filho("dest");
    // Length alone tells the two apart, 11 digits for a CPF and 14 for a CNPJ, so docDest must
    // come without punctuation.
    if (!c.docDest.isEmpty())
        dest.texto(c.docDest.size() > 11 ? "CNPJ" : "CPF", c.docDest);
    dest.seTexto("xNome", c.nomeDest);
    for (const ItemCFe &i : c.itens) {
        const Escritor det = inf.filho("det");
        det.atributo("nItem", QString::number(i.nItem));
        const Escritor prod = det.filho("prod");
        prod.texto("cProd", i.cProd);
        prod.seTexto("cEAN", i.cEAN);
        prod.texto("xProd", i.xProd);
        prod.seTexto("NCM", i.NCM);
        prod.texto("CFOP", i.CFOP);
        prod.texto("uCom", i.uCom);
        prod.decimal("qCom", i.qCom, 4);
        prod.decimal("vUnCom", i.vUnCom, 2);
        prod.texto("indRegra", i.indRegra);
        // A discount that is set but zero is left out, the same as one not set.
        if (i.vDesc && *i.vDesc > Decimal())
            prod.decimal("vDesc", *i.vDesc, 2);
        if (i.vOutro && *i.vOutro > Decimal())
            prod.decimal("vOutro", *i.vOutro, 2);
        const Escritor imp = det.filho("imposto");
        if (i.vItem12741 > Decimal())
            imp.decimal("vItem12741", i.vItem12741, 2);
        icms(imp, i);
        contribuicao(imp, "PIS", i.CSTPIS, i.vBCPIS, i.pPIS);
        contribuicao(imp, "COFINS", i.CSTCOFINS, i.vBCCOFINS, i.pCOFINS);
        if (!i.infAdProd.isEmpty())
            det.texto("infAdProd", i.infAdProd);
    }
    const Escritor total = inf.filho("total");
    if (c.vDescSubtot && *c.vDescSubtot > Decimal())
        total.filho("DescAcrEntr").decimal("vDescSubtot", *c.vDescSubtot, 2);
    if (c.vCFeLei12741)
        total.decimal("vCFeLei12741", *c.vCFeLei12741, 2);
    const Escritor pgto = inf.filho("pgto");
    for (const PagamentoCFe &p : c.pagamentos) {
        const Escritor mp = pgto.filho("MP");
        mp.texto("cMP", p.cMP);
        mp.decimal("vMP", p.vMP, 2);
        mp.seTexto("cAdmC", p.cAdmC);
        mp.seTexto("cAut", p.cAut);
    }
    if (!c.infCpl.isEmpty())
        inf.filho("infAdic").texto("infCpl", c.infCpl);

    xmlChar *buf = nullptr;
    int n = 0;
    // These are libxml2 settings rather than arguments and stay set after the call; they show only
    // when the format flag is 1.
    xmlIndentTreeOutput = 1;
    xmlTreeIndentString = "   ";
    xmlDocDumpFormatMemoryEnc(doc, &buf, &n, "UTF-8", indentado ? 1 : 0);
    // Copies the n bytes, so the buffer and the tree can be freed before returning.
    QByteArray r(reinterpret_cast<const char *>(buf), n);
    xmlFree(buf);
    xmlFreeDoc(doc);
    return r;
}

QByteArray xmlCancelamento(const CancelamentoCFe &c, bool indentado)
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr raiz = xmlNewNode(nullptr, BAD_CAST "CFeCanc");
    xmlDocSetRootElement(doc, raiz);
    const Escritor inf = Escritor{raiz}.filho("infCFe");
    const QString chave = c.chave.trimmed();
    // Puts the prefix on only when it is missing; doubled, the key would not match the one
    // EmuladorSat compares.
    inf.atributo("chCanc", chave.startsWith(QLatin1String("CFe")) ? chave : QStringLiteral("CFe") + chave);
    const Escritor ide = inf.filho("ide");
    ide.texto("CNPJ", c.cnpjSH);
    ide.texto("signAC", c.signAC);
    ide.texto("numeroCaixa", QStringLiteral("%1").arg(c.numeroCaixa, 3, 10, QLatin1Char('0')));
    // EmuladorSat later fills emit and total in place and leaves dest as it is.
    inf.filho("emit");
    inf.filho("dest");
    inf.filho("total");
    xmlChar *buf = nullptr;
    int n = 0;
    xmlIndentTreeOutput = 1;
    xmlTreeIndentString = "   ";
    xmlDocDumpFormatMemoryEnc(doc, &buf, &n, "UTF-8", indentado ? 1 : 0);
    QByteArray r(reinterpret_cast<const char *>(buf), n);
    xmlFree(buf);
    xmlFreeDoc(doc);
    return r;
}

} // namespace sat

/*
 * Turns a short description of a supplier's note into XML. The items are converted first while the
 * totals are added up, then billing and payment are set from those totals. The access key, the
 * signature and the protocol follow in that order, since the protocol quotes both the key and the
 * digest of the signed XML. The flags of the description can end the work after the plain or the
 * signed XML.
 */
#include "AmostraNotaFornecedor.h"

#include "CertificadosTeste.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/Mensagens.h"
#include "dfe/Serializador.h"

#include <QTimeZone>

namespace fakes {

using db::Decimal;

QByteArray notaFornecedor(const NotaFornecedor &n, QString *chave)
{
    const CertificadosTeste &t = certificadosTeste();
    // Works on a copy because the caller's note is const; the CNPJ is filled in here so that the
    // issuer matches the certificate that signs.
    NotaFornecedor m = n;
    if (m.cnpjEmitente.isEmpty())
        m.cnpjEmitente = t.cnpj;
    return notaFornecedor(m, t.clientePfx, t.senhaPfx, chave);
}

QByteArray notaFornecedor(const NotaFornecedor &n, const QString &pfx, const QString &senha, QString *chave)
{
    dfe::Documento d;
    d.ide.cUF = 35;
    d.ide.cNF = QStringLiteral("87654321");
    d.ide.natOp = QStringLiteral("VENDA DE MERCADORIA");
    d.ide.mod = n.modelo;
    d.ide.serie = 1;
    d.ide.nNF = n.numero;
    // Dated today, so the note's date moves with the day the test runs; the protocol's receipt
    // time below is taken from the same value.
    d.ide.dhEmi = QDateTime(QDate::currentDate(), QTime(9, 30), QTimeZone(-3 * 3600));
    d.ide.cMunFG = QStringLiteral("3550308");
    d.ide.tpImp = 1;
    d.ide.indFinal = 0;
    d.ide.idDest = 1;
    // An empty CNPJ becomes that of the standard test certificate, even when another PFX was
    // given; a caller with its own PFX has to set the matching CNPJ.
    d.emitente.CNPJ = n.cnpjEmitente.isEmpty() ? certificadosTeste().cnpj : n.cnpjEmitente;
    d.emitente.xNome = n.nome;
    d.emitente.xFant = n.nome;
    d.emitente.ender = {QStringLiteral("RUA DO COMERCIO"), QStringLiteral("500"), QString(), QStringLiteral("CENTRO"),
                        QStringLiteral("3550308"), QStringLiteral("SAO PAULO"), n.uf, n.cep};
    d.emitente.ender.fone = QStringLiteral("1133334444");
    d.emitente.IE = QStringLiteral("111111111119");
    d.emitente.CRT = n.crt;
    dfe::Destinatario dest;
    // One kind of identification is written: the foreign one wins over the CPF, and the CNPJ is
    // used when neither applies.
    if (n.estrangeiro) {
        dest.idEstrangeiro = n.idEstrangeiro;
        dest.ender = dfe::Endereco{QStringLiteral("MAIN STREET"), QStringLiteral("10"), QString(), QStringLiteral("DOWNTOWN"),
                                   QStringLiteral("9999999"), QStringLiteral("EXTERIOR"), QStringLiteral("EX"), QString()};
        dest.ender->cPais = QStringLiteral("2496");
        dest.ender->xPais = QStringLiteral("ESTADOS UNIDOS");
    } else if (!n.cpfDestinatario.isEmpty()) {
        dest.CPF = n.cpfDestinatario;
    } else {
        dest.CNPJ = n.cnpjDestinatario;
    }
    dest.xNome = n.nomeDestinatario;
    dest.indIEDest = 9;
    d.dest = dest;
    Decimal vProd, vICMS, vBC, vFrete, vBCST, vST;
    for (const ItemNotaFornecedor &i : n.itens) {
        dfe::Item it;
        it.prod.cProd = i.cProd;
        it.prod.cEAN = i.cEAN;
        it.prod.cEANTrib = i.cEAN;
        it.prod.xProd = i.xProd;
        it.prod.NCM = i.NCM;
        it.prod.CFOP = i.CFOP;
        it.prod.uCom = i.uCom;
        it.prod.qCom = i.qCom;
        it.prod.vUnCom = i.vUnCom;
        it.prod.vProd = (i.qCom * i.vUnCom).rounded(2);
        it.prod.uTrib = i.uTrib.isEmpty() ? i.uCom : i.uTrib;
        it.prod.qTrib = i.qTrib.isZero() ? i.qCom : i.qTrib;
        // The price per tax unit is derived from the rounded item value: 2 boxes at 24.00 are
        // 48.00, over 24 units 2.00 each. If both quantities are zero, the commercial price is
        // used to avoid dividing by zero.
        it.prod.vUnTrib = it.prod.qTrib.isZero() ? i.vUnCom : it.prod.vProd.divided(it.prod.qTrib, 10);
        // A zero freight leaves the item's field untouched instead of writing 0.
        if (!i.vFrete.isZero())
            it.prod.vFrete = i.vFrete;
        it.imposto.icms.orig = QStringLiteral("0");
        // A three-digit code counts as CSOSN only with crt 1, and then no ICMS base or amount is
        // set for the item.
        if (i.CST.size() == 3 && n.crt == 1) {
            it.imposto.icms.CSOSN = i.CST;
        } else if (i.CST == QLatin1String("60")) {
            // Tax retained earlier is only reported on the item; it enters none of the note's
            // totals.
            it.imposto.icms.CST = i.CST;
            it.imposto.icms.vBCSTRet = i.vBCSTRet;
            it.imposto.icms.pST = i.pST;
            it.imposto.icms.vICMSSubstituto = i.vICMSSubstituto;
            it.imposto.icms.vICMSSTRet = i.vICMSSTRet;
        } else {
            it.imposto.icms.CST = i.CST;
            // CST 10 carries the substitution tax on top of the ordinary ICMS, so this block adds
            // to the ST totals and then goes on to the common fields.
            if (i.CST == QLatin1String("10")) {
                it.imposto.icms.modBCST = QStringLiteral("4");
                it.imposto.icms.vBCST = i.vBCST;
                it.imposto.icms.pICMSST = i.pICMSST;
                it.imposto.icms.vICMSST = i.vICMSST;
                vBCST += i.vBCST;
                vST += i.vICMSST;
            }
            it.imposto.icms.modBC = QStringLiteral("3");
            it.imposto.icms.vBC = it.prod.vProd;
            it.imposto.icms.pICMS = i.pICMS;
            // 48.00 at 18 percent gives 8.64. The base is the item value without freight, and a
            // rate of 0 gives an amount of zero.
            it.imposto.icms.vICMS = (it.prod.vProd * i.pICMS).divided(Decimal(100, 0), 2);
            vBC += it.prod.vProd;
            vICMS += *it.imposto.icms.vICMS;
        }
        it.imposto.pis.CST = QStringLiteral("49");
        it.imposto.cofins.CST = QStringLiteral("49");
        vProd += it.prod.vProd;
        vFrete += i.vFrete;
        d.det.push_back(std::move(it));
    }
    // The header freight joins only the total, so the total may exceed the sum of the items'
    // freights.
    vFrete += n.vFreteNota;
    d.total.icms.vBC = vBC;
    d.total.icms.vICMS = vICMS;
    d.total.icms.vProd = vProd;
    d.total.icms.vFrete = vFrete;
    d.total.icms.vBCST = vBCST;
    d.total.icms.vST = vST;
    // Goods, freight and substitution tax make up the note's value; the ordinary ICMS is not
    // added.
    d.total.icms.vNF = vProd + vFrete + vST;
    d.modFrete = 0;
    if (!n.dups.empty()) {
        dfe::Cobranca c;
        c.nFat = QString::number(n.numero);
        c.dup = n.dups;
        d.cobr = c;
    }
    dfe::Pagamento p;
    // Installments switch the payment from cash (01) to bank slip (15), in both cases for the full
    // value.
    p.tPag = n.dups.empty() ? QStringLiteral("01") : QStringLiteral("15");
    p.vPag = d.total.icms.vNF;
    d.pag.push_back(p);
    // The caller gets the key even for an unsigned note, because it is handed over before the
    // early returns.
    const QString k = dfe::preparaChave(d);
    if (chave)
        *chave = k;
    QByteArray xml = dfe::serializaNFe(d);
    if (!n.assinar)
        return xml;
    // The PFX is loaded only here, so an unsigned note needs neither a valid file nor a password.
    dfe::Assinador a(dfe::CertificadoA1::carregaPfx(pfx, senha));
    xml = a.assina(xml, "infNFe");
    if (!n.protocolo)
        return xml;
    // The digest is read from the signed XML, so this has to follow the signing. The protocol
    // number is 135 plus the note number in 12 digits: 1000 gives 135000000001000. A given
    // chaveDoProtocolo makes the protocol name another key than the note's.
    const QByteArray prot = QStringLiteral("<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009</verAplic>"
                                           "<chNFe>%1</chNFe><dhRecbto>%2</dhRecbto><nProt>135%3</nProt><digVal>%4</digVal>"
                                           "<cStat>%5</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>")
                                .arg(n.chaveDoProtocolo.isEmpty() ? k : n.chaveDoProtocolo, dfe::formataDataHora(d.ide.dhEmi), QString::number(n.numero).rightJustified(12, u'0'),
                                     dfe::digestValue(xml), n.cStat)
                                .toUtf8();
    return dfe::nfeProc(xml, prot);
}

} // namespace fakes

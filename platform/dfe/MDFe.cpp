/*
 * Turns a road cargo manifest or one of its events, held as plain values, into the XML of layout
 * 3.00, and checks such XML against schema files on disk. The usual path draws the random code,
 * derives the access key from the values, writes the elements one after another in the layout's
 * order, signs the tree and may validate it. Values the layout cannot carry stop the writing with
 * ErroMontagem, while schema faults are collected and returned as a list. Events and service
 * requests follow shorter paths of their own, and the envelopes are joined as plain bytes. The
 * schema folder is the one state shared between calls, and a mutex guards it.
 */
#include "MDFe.h"

#include "Assinador.h"
#include "Chave.h"
#include "FusoHorario.h"
#include "Hash.h"
#include "QrCode.h"
#include "Serializador.h"

#include <QRegularExpression>
#include <libxml/tree.h>

namespace dfe::mdfe {

// Raised by both escolheBanco and escreveBanco, so the operator reads one text wherever the gap is
// found. It holds UTF-8 bytes and must go through QString::fromUtf8 to keep its accents.
const char *const kSemDadosBancarios =
    "Pagamento sem dados bancários: informe PIX, CNPJ da instituição ou banco e agência.";

namespace {

// Being noreturn, it lets functions such as codigoUnidadeCarga end on a refusal with no return
// after it. The text travels in what() as UTF-8.
[[noreturn]] void recusa(const QString &texto) { throw ErroMontagem(texto.toStdString()); }

// Text as the layout's TString takes it: no blanks at the ends, runs of blanks as one.
QString limpa(const QString &s) { return s.simplified(); }

// Blanks are collapsed before the cut so they do not use up the limit, and the second trim removes
// a blank left at the new end: "AB CD" with max 3 becomes "AB " and then "AB".
QString corta(const QString &s, int max) { return limpa(s).left(max).trimmed(); }

// For optional elements: blank text leaves the tag out instead of writing it empty. A max of 0
// means no cut.
void textoSe(EscritorXml &w, const char *tag, const QString &v, int max = 0)
{
    const QString t = max > 0 ? corta(v, max) : limpa(v);
    if (!t.isEmpty())
        w.texto(tag, t);
}

// CPF for 11 characters, CNPJ otherwise.
void documento(EscritorXml &w, const QString &doc)
{
    // Only the length decides, so callers pass the number already stripped: a punctuated CPF such
    // as "123.456.789-09" has 14 characters and would go as CNPJ.
    w.texto(doc.size() == 11 ? "CPF" : "CNPJ", doc);
}

// The state code matters for the written time: the manifest passes its own cUF, an event the first
// two digits of its key.
QString dataHora(const QDateTime &dt, int cUF) { return formataDataHora(HoraNoCodigoUF(dt, cUF)); }

// The first complete form wins, in the same precedence as escolheBanco, so a payment with both PIX
// and bank data sends PIX alone. The check is repeated here because a BancoPagto can also be
// filled without escolheBanco; a bank without its branch counts as no data.
void escreveBanco(EscritorXml &w, const BancoPagto &b)
{
    w.abre("infBanc");
    if (!b.PIX.isEmpty())
        w.texto("PIX", corta(b.PIX, 60));
    else if (!b.CNPJIPEF.isEmpty())
        w.texto("CNPJIPEF", b.CNPJIPEF);
    else if (!b.codBanco.isEmpty() && !b.codAgencia.isEmpty()) {
        w.texto("codBanco", b.codBanco);
        w.texto("codAgencia", b.codAgencia);
    } else
        recusa(QString::fromUtf8(kSemDadosBancarios));
    w.fecha("infBanc");
}

// An infPag: the manifest's (with indAltoDesemp) and the events' (without it; 110117 also
// without indAntecipaAdiant).
void escrevePagamento(EscritorXml &w, const Pagamento &p, bool altoDesemp, bool antecipa)
{
    w.abre("infPag");
    textoSe(w, "xNome", p.xNome, 60);
    // The foreign identification and the CPF/CNPJ exclude each other, and the foreign one wins
    // when both are filled.
    if (!limpa(p.idEstrangeiro).isEmpty())
        w.texto("idEstrangeiro", limpa(p.idEstrangeiro));
    else
        documento(w, p.CNPJCPF);
    for (const ComponentePagto &c : p.comp) {
        w.abre("Comp");
        // codigoTpComp answers an unknown stored ordinal with an empty code, and this is where
        // such a component is refused.
        if (c.tpComp.isEmpty())
            recusa(QStringLiteral("Informe 01, 02, 03, 04 ou 99."));
        w.texto("tpComp", c.tpComp);
        w.dois("vComp", c.vComp);
        const QString x = corta(c.xComp, 60);
        // A description of a single character is left out, not sent: "X" writes no xComp, "XY"
        // does.
        if (x.size() >= 2)
            w.texto("xComp", x);
        w.fecha("Comp");
    }
    w.dois("vContrato", p.vContrato);
    if (altoDesemp && p.indAltoDesemp)
        w.texto("indAltoDesemp", QStringLiteral("1"));
    // Only 0 and 1 go out; any stored value other than 1 is written as 0.
    w.texto("indPag", QString::number(p.indPag == 1 ? 1 : 0));
    if (antecipa && p.indAntecipaAdiant)
        w.texto("indAntecipaAdiant", QStringLiteral("1"));
    escreveBanco(w, p.banco);
    w.fecha("infPag");
}

void escreveProprietario(EscritorXml &w, const Proprietario &p)
{
    w.abre("prop");
    documento(w, p.CNPJCPF);
    w.texto("RNTRC", p.RNTRC);
    w.texto("xNome", corta(p.xNome, 60));
    // soAlfanumericos also upper-cases, so "Isento" is recognised by the comparison below, while
    // "123.456-7" goes out as "1234567".
    const QString ie = soAlfanumericos(p.IE);
    // IE and UF go as a pair: when either is empty, neither is written.
    if (!ie.isEmpty() && !p.UF.isEmpty()) {
        w.texto("IE", ie == u"ISENTO" ? ie : soDigitos(ie));
        w.texto("UF", p.UF);
    }
    w.texto("tpProp", p.tpProp);
    w.fecha("prop");
}

// One writer for both kinds of vehicle. The flag picks the tag and whether drivers and tpRod are
// written; for a trailer the condutores argument is ignored.
void escreveVeiculo(EscritorXml &w, const Veiculo &v, bool tracao, const std::vector<Condutor> &condutores)
{
    w.abre(tracao ? "veicTracao" : "veicReboque");
    textoSe(w, "cInt", v.cInt);
    // Typed plates lose their separator and gain capitals: "abc-1d23" is written "ABC1D23".
    w.texto("placa", soAlfanumericos(v.placa));
    const QString renavam = soAlfanumericos(v.RENAVAM);
    // The element is optional, so a number outside 9 to 11 characters is left out and does not
    // stop the manifest.
    if (renavam.size() >= 9 && renavam.size() <= 11)
        w.texto("RENAVAM", renavam);
    w.texto("tara", QString::number(v.tara));
    w.texto("capKG", QString::number(v.capKG));
    // Zero volume means not informed and is left out, unlike tara and capKG, which are written
    // even when zero.
    if (v.capM3 > 0)
        w.texto("capM3", QString::number(v.capM3));
    if (v.prop)
        escreveProprietario(w, *v.prop);
    if (tracao) {
        for (const Condutor &c : condutores) {
            w.abre("condutor");
            w.texto("xNome", corta(c.xNome, 60));
            w.texto("CPF", c.CPF);
            w.fecha("condutor");
        }
        w.texto("tpRod", v.tpRod);
    }
    w.texto("tpCar", v.tpCar);
    textoSe(w, "UF", v.UF);
    w.fecha(tracao ? "veicTracao" : "veicReboque");
}

// The order of the blocks is the order of the modal's schema: infANTT, traction vehicle, trailers,
// port scheduling code, seals. Moving one makes the XML invalid even with the same data.
void escreveRodo(EscritorXml &w, const Rodoviario &r)
{
    w.abre("rodo");
    const bool antt = !r.RNTRC.isEmpty() || !r.ciot.empty() || !r.valesPedagio.empty() || !r.contratantes.empty() ||
                      !r.pagamentos.empty() || !r.categCombVeic.isEmpty();
    if (antt) {
        w.abre("infANTT");
        textoSe(w, "RNTRC", r.RNTRC);
        for (const Ciot &c : r.ciot) {
            w.abre("infCIOT");
            textoSe(w, "CIOT", c.CIOT);
            documento(w, c.CNPJCPF);
            w.fecha("infCIOT");
        }
        if (!r.valesPedagio.empty()) {
            w.abre("valePed");
            for (const ValePedagio &v : r.valesPedagio) {
                w.abre("disp");
                w.texto("CNPJForn", v.CNPJForn);
                // The payer is optional, and its tag follows the length as in documento, under the
                // names CPFPg and CNPJPg.
                if (!v.CNPJPg.isEmpty())
                    w.texto(v.CNPJPg.size() == 11 ? "CPFPg" : "CNPJPg", v.CNPJPg);
                textoSe(w, "nCompra", soDigitos(v.nCompra));
                w.dois("vValePed", v.vValePed);
                textoSe(w, "tpValePed", v.tpValePed);
                w.fecha("disp");
            }
            textoSe(w, "categCombVeic", r.categCombVeic);
            w.fecha("valePed");
        }
        for (const Contratante &c : r.contratantes) {
            w.abre("infContratante");
            documento(w, c.CNPJCPF);
            w.fecha("infContratante");
        }
        // Both flags are on: the manifest is the one place where indAltoDesemp may be written, and
        // advance payment is allowed too.
        for (const Pagamento &p : r.pagamentos)
            escrevePagamento(w, p, true, true);
        w.fecha("infANTT");
    }
    escreveVeiculo(w, r.tracao, true, r.condutores);
    // The layout takes at most three trailers; with four in the list, the fourth is passed over.
    int n = 0;
    for (const Veiculo &v : r.reboques)
        if (n++ < 3)
            escreveVeiculo(w, v, false, {});
    textoSe(w, "codAgPorto", r.codAgPorto, 16);
    for (const QString &l : r.lacres) {
        // Cleaned before the test, so a seal made only of blanks opens no lacRodo group.
        const QString t = corta(l, 20);
        if (t.isEmpty())
            continue;
        w.abre("lacRodo");
        w.texto("nLacre", t);
        w.fecha("lacRodo");
    }
    w.fecha("rodo");
}

// Gathers the fields the access key is made of. Changing any of them after the key was drawn
// changes the key, and with it the Id, the check digit and the QR code.
PartesChave partes(const Manifesto &m)
{
    PartesChave p;
    p.cUF = m.cUF;
    // With an invalid dhEmi the year and month come from the clock at each call; a filled one
    // makes the key repeatable.
    const QDateTime emi = m.dhEmi.isValid() ? m.dhEmi : QDateTime::currentDateTime();
    // The key carries two digits of the year: 2025 gives 25.
    p.ano = emi.date().year() % 100;
    p.mes = emi.date().month();
    // The key has 14 places for the issuer, so a CPF is filled with zeros on the left:
    // "12345678909" becomes "00012345678909".
    p.cnpj = m.emitCNPJCPF.rightJustified(14, u'0');
    p.modelo = kModelo;
    p.serie = m.serie;
    p.numero = m.nMDF;
    p.tpEmis = m.tpEmis;
    p.cNF = m.cMDF;
    return p;
}

} // namespace

// The limit of 128 keeps out accented letters and digits of other scripts, which isLetterOrNumber
// would accept. "12.abc.345/01de-35" gives "12ABC34501DE35".
QString soAlfanumericos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            r += c.toUpper();
    return r;
}

// Compares with '0' to '9' directly, so digits of other scripts are dropped like any separator.
QString soDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

// The table is needed because the last code breaks the sequence: ordinal 3 gives "04", but 4 gives
// "99".
QString codigoTpComp(int ordinal)
{
    static const char *const codigos[] = {"01", "02", "03", "04", "99"};
    return ordinal >= 0 && ordinal <= 4 ? QString::fromLatin1(codigos[ordinal]) : QString();
}

// Inverse of codigoTpComp: "01" and "1" give 0, "99" gives 4, "5" gives -1. More than two
// characters are refused, so "001" is not taken for 1.
int ordinalTpComp(const QString &codigo)
{
    const QString c = codigo.trimmed();
    bool ok = false;
    const int n = c.toInt(&ok);
    if (!ok || c.isEmpty() || c.size() > 2)
        return -1;
    if (n >= 1 && n <= 4)
        return n - 1;
    return n == 99 ? 4 : -1;
}

// Stored values start at 0 and codes at 01, hence the plus one: 0 gives "01", 10 gives "11".
QString codigoTpCarga(int ordinal)
{
    return ordinal >= 0 && ordinal <= 10 ? QStringLiteral("%1").arg(ordinal + 1, 2, 10, QChar(u'0')) : QString();
}

// No shift here, unlike codigoTpCarga: ordinal 1 is already "01", and 0 gives an empty text.
QString codigoTpRod(int ordinal)
{
    return ordinal >= 1 && ordinal <= 6 ? QStringLiteral("%1").arg(ordinal, 2, 10, QChar(u'0')) : QString();
}

// Never empty: an ordinal out of range falls back to "00", the same default Veiculo has for tpCar.
QString codigoTpCar(int ordinal)
{
    return QStringLiteral("%1").arg(ordinal >= 0 && ordinal <= 5 ? ordinal : 0, 2, 10, QChar(u'0'));
}

QString codigoTpValePed(int ordinal)
{
    switch (ordinal) {
    case 0: return {};
    case 1: return QStringLiteral("01");
    case 4: return QStringLiteral("04");
    // Catches 2, 3 and any unknown number. Refusing keeps a voucher from going out with its type
    // silently missing, since an empty code means left out.
    default:
        recusa(QStringLiteral("Vale-pedágio do tipo Cupom ou Cartão Frete não existe no MDF-e 3.00: use TAG ou Leitura Placa."));
    }
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The stored value is axles minus one: 2 axles is 1, 10 axles is 9, and 10 stands for more
// than ten axles.
const std::vector<CategoriaVeiculo> &categoriasVeiculo()
{
    static const std::vector<CategoriaVeiculo> t = [] {
        std::vector<CategoriaVeiculo> v;
        for (int eixos = 2; eixos <= 10; ++eixos)
            v.push_back({eixos - 1, QStringLiteral("Veic. Comum %1 eixos").arg(eixos)});
        v.push_back({10, QStringLiteral("Veic. Comum acima de 10 eixos")});
        return v;
    }();
    return t;
}

// The layout's codes have gaps, so they come from a table indexed by the value of
// categoriasVeiculo less one: 7 axles is stored as 6 and reads position 5, "10". Both lists must
// keep the same order.
QString codigoCategCombVeic(int ordinal)
{
    static const char *const codigos[] = {"02", "04", "06", "07", "08", "10", "11", "12", "13", "14"};
    return ordinal >= 1 && ordinal <= 10 ? QString::fromLatin1(codigos[ordinal - 1]) : QString();
}

// Accepts the value with or without its leading zero. There is no default, because a wrong unit
// would change the declared weight a thousandfold.
QString codigoUnidadeCarga(const QString &stored)
{
    const QString s = stored.trimmed();
    if (s == u"1" || s == u"01")
        return QStringLiteral("01");
    if (s == u"2" || s == u"02")
        return QStringLiteral("02");
    recusa(QStringLiteral("Informe a Unidade de Carga"));
}

// Keeps only the chosen form and leaves the other fields of the result empty. The CNPJ loses its
// punctuation here; PIX and bank data are only trimmed.
BancoPagto escolheBanco(const QString &codBanco, const QString &codAgencia, const QString &cnpjIpef, const QString &pix)
{
    BancoPagto b;
    if (!pix.trimmed().isEmpty())
        b.PIX = pix.trimmed();
    else if (!soAlfanumericos(cnpjIpef).isEmpty())
        b.CNPJIPEF = soAlfanumericos(cnpjIpef);
    else if (!codBanco.trimmed().isEmpty() && !codAgencia.trimmed().isEmpty()) {
        b.codBanco = codBanco.trimmed();
        b.codAgencia = codAgencia.trimmed();
    } else
        recusa(QString::fromUtf8(kSemDadosBancarios));
    return b;
}

// Uses cMDF as it stands and cannot draw it, the manifest being const. For a new manifest
// preparaChave comes first.
QString chaveDe(const Manifesto &m) { return montaChave(partes(m)); }

// The code is drawn only once: a second call finds cMDF filled and keeps it, so a manifest written
// or sent again keeps its key. The caller must store the changed manifest for that to hold.
QString preparaChave(Manifesto &m)
{
    if (m.cMDF.isEmpty())
        m.cMDF = sorteiaCNF(m.nMDF);
    return chaveDe(m);
}

// Both environments share one address; only the tpAmb parameter tells them apart.
QString qrCodeMDFe(const QString &chave, Ambiente amb)
{
    return QStringLiteral("https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode?chMDFe=%1&tpAmb=%2").arg(chave).arg(int(amb));
}

namespace {
// Declared ahead because the two builders below use it. Reopening the unnamed namespace further
// down names the same function.
void escreveMDFe(EscritorXml &w, const Manifesto &m);
}

// Needs cMDF already filled by preparaChave, since it cannot draw one itself.
QByteArray serializaMDFe(const Manifesto &m)
{
    EscritorXml w;
    escreveMDFe(w, m);
    return w.xml();
}

// The caller owns the returned tree. When a value is refused midway, the writer is destroyed on
// leaving the try block, then the half-built tree is freed and the same exception goes on.
xmlDoc *montaMDFe(const Manifesto &m)
{
    xmlDoc *arvore = xmlNewDoc(BAD_CAST "1.0");
    try {
        EscritorXml w(arvore);
        escreveMDFe(w, m);
    } catch (...) {
        xmlFreeDoc(arvore);
        throw;
    }
    return arvore;
}

// Fills cMDF in the caller's manifest when it is empty. Schema faults do not stop it: the signed
// XML is returned even when falhas receives entries, so the caller must look at them before
// sending. With a null falhas no check is made.
QByteArray assinaMDFe(Manifesto &m, const Assinador &assinador, std::vector<FalhaSchema> *falhas)
{
    preparaChave(m);
    xmlDoc *doc = montaMDFe(m);
    try {
        // Signed before the validation, so that the schema sees the Signature element too and the
        // tree checked is the one returned.
        assinador.assina(doc, "infMDFe");
        if (falhas)
            *falhas = validaMDFe(doc);
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    QByteArray r = escreveDocumento(doc);
    xmlFreeDoc(doc);
    return r;
}

namespace {
void escreveMDFe(EscritorXml &w, const Manifesto &m)
{
    // These refusals come before the first element is opened; those for payments can still occur
    // in the middle of the writing.
    if (m.modal != 1)
        recusa(QStringLiteral("Modal não rodoviário ainda não implementado - solicite ao suporte"));
    if (m.carrega.empty())
        recusa(QStringLiteral("Informe o município de carregamento"));
    if (m.descargas.empty())
        recusa(QStringLiteral("Informe os documentos do MDF-e"));
    // Derived once and reused for the Id, the check digit, the CSRT hash and the QR code, which
    // must agree with one another.
    const QString chave = chaveDe(m);
    const QDateTime dhEmi = m.dhEmi.isValid() ? m.dhEmi : QDateTime::currentDateTime();
    w.abre("MDFe", {{"xmlns", QString::fromLatin1(kNamespaceMDFe)}});
    // The Id is "MDFe" followed by the key. The signature refers to this element, so what is
    // written inside it cannot change after signing.
    w.abre("infMDFe", {{"versao", QString::fromLatin1(kVersao)}, {"Id", QStringLiteral("MDFe") + chave}});
    w.abre("ide");
    w.texto("cUF", QString::number(m.cUF));
    w.texto("tpAmb", QString::number(int(m.tpAmb)));
    w.texto("tpEmit", QString::number(m.tpEmit));
    // Zero means not informed and sends no element.
    if (m.tpTransp > 0)
        w.texto("tpTransp", QString::number(m.tpTransp));
    w.texto("mod", QString::number(kModelo));
    w.texto("serie", QString::number(m.serie));
    w.texto("nMDF", QString::number(m.nMDF));
    w.texto("cMDF", m.cMDF);
    // The check digit is the last character of the key, taken from there instead of being computed
    // again.
    w.texto("cDV", chave.right(1));
    w.texto("modal", QString::number(m.modal));
    w.texto("dhEmi", dataHora(dhEmi, m.cUF));
    w.texto("tpEmis", QString::number(m.tpEmis));
    w.texto("procEmi", QStringLiteral("0"));
    w.texto("verProc", m.verProc);
    w.texto("UFIni", m.UFIni);
    w.texto("UFFim", m.UFFim);
    for (const Municipio &c : m.carrega) {
        w.abre("infMunCarrega");
        w.texto("cMunCarrega", c.cMun);
        w.texto("xMunCarrega", corta(c.xMun, 60));
        w.fecha("infMunCarrega");
    }
    for (const QString &uf : m.percurso) {
        w.abre("infPercurso");
        w.texto("UFPer", uf.trimmed().toUpper());
        w.fecha("infPercurso");
    }
    if (m.dhIniViagem.isValid())
        w.texto("dhIniViagem", dataHora(m.dhIniViagem, m.cUF));
    if (m.indCanalVerde)
        w.texto("indCanalVerde", QStringLiteral("1"));
    if (m.indCarregaPosterior)
        w.texto("indCarregaPosterior", QStringLiteral("1"));
    w.fecha("ide");

    w.abre("emit");
    documento(w, m.emitCNPJCPF);
    textoSe(w, "IE", m.emitIE);
    w.texto("xNome", corta(m.emitNome, 60));
    textoSe(w, "xFant", m.emitFantasia, 60);
    w.abre("enderEmit");
    const Endereco &e = m.enderEmit;
    w.texto("xLgr", corta(e.xLgr, 60));
    // The street number is mandatory in the layout, so an address without one goes as "S/N".
    w.texto("nro", corta(e.nro.isEmpty() ? QStringLiteral("S/N") : e.nro, 60));
    textoSe(w, "xCpl", e.xCpl, 60);
    w.texto("xBairro", corta(e.xBairro, 60));
    w.texto("cMun", e.cMun);
    w.texto("xMun", corta(e.xMun, 60));
    textoSe(w, "CEP", e.CEP);
    w.texto("UF", e.UF);
    textoSe(w, "fone", e.fone);
    textoSe(w, "email", m.emitEmail);
    w.fecha("enderEmit");
    w.fecha("emit");

    w.abre("infModal", {{"versaoModal", QString::fromLatin1(kVersao)}});
    escreveRodo(w, m.rodo);
    w.fecha("infModal");

    w.abre("infDoc");
    for (const MunicipioDescarga &d : m.descargas) {
        w.abre("infMunDescarga");
        w.texto("cMunDescarga", d.cMun);
        w.texto("xMunDescarga", corta(d.xMun, 60));
        for (const QString &c : d.chCTe) {
            w.abre("infCTe");
            w.texto("chCTe", c);
            w.fecha("infCTe");
        }
        for (const QString &c : d.chNFe) {
            w.abre("infNFe");
            w.texto("chNFe", c);
            w.fecha("infNFe");
        }
        w.fecha("infMunDescarga");
    }
    w.fecha("infDoc");

    for (const Seguro &s : m.seguros) {
        w.abre("seg");
        w.abre("infResp");
        // Anything other than 2 is written as 1, the issuer.
        w.texto("respSeg", QString::number(s.respSeg == 2 ? 2 : 1));
        if (!s.CNPJCPFResp.isEmpty())
            documento(w, s.CNPJCPFResp);
        w.fecha("infResp");
        // The insurer's name decides the whole group: a CNPJ without a name is not sent.
        if (!limpa(s.xSeg).isEmpty()) {
            w.abre("infSeg");
            w.texto("xSeg", corta(s.xSeg, 30));
            w.texto("CNPJ", s.CNPJSeg);
            w.fecha("infSeg");
        }
        textoSe(w, "nApol", s.nApol, 20);
        for (const QString &a : s.nAver)
            textoSe(w, "nAver", a, 40);
        w.fecha("seg");
    }

    if (m.prodPred) {
        const ProdutoPredominante &p = *m.prodPred;
        w.abre("prodPred");
        w.texto("tpCarga", p.tpCarga);
        w.texto("xProd", corta(p.xProd, 120));
        textoSe(w, "cEAN", p.cEAN);
        textoSe(w, "NCM", p.NCM);
        // infLotacao holds both places, so one postal code alone writes nothing.
        if (!p.cepCarrega.isEmpty() && !p.cepDescarrega.isEmpty()) {
            w.abre("infLotacao");
            w.abre("infLocalCarrega");
            w.texto("CEP", p.cepCarrega);
            w.fecha("infLocalCarrega");
            w.abre("infLocalDescarrega");
            w.texto("CEP", p.cepDescarrega);
            w.fecha("infLocalDescarrega");
            w.fecha("infLotacao");
        }
        w.fecha("prodPred");
    }

    w.abre("tot");
    // Presence is what counts, not the number: a count of 0 that was set is written, an unset one
    // is not.
    if (m.qCTe)
        w.texto("qCTe", QString::number(*m.qCTe));
    if (m.qNFe)
        w.texto("qNFe", QString::number(*m.qNFe));
    w.dois("vCarga", m.vCarga);
    w.texto("cUnid", m.cUnid);
    w.decimal("qCarga", m.qCarga, 4, 4);
    w.fecha("tot");

    // Counts the entries written, not those read, so empty ones take no place: eleven entries with
    // one empty still give ten autXML.
    int n = 0;
    for (const QString &a : m.autXML) {
        if (a.isEmpty() || n >= 10)
            continue;
        ++n;
        w.abre("autXML");
        documento(w, a);
        w.fecha("autXML");
    }
    // Tested on the cleaned text, so two fields holding only blanks do not open an empty infAdic.
    if (!limpa(m.infAdFisco).isEmpty() || !limpa(m.infCpl).isEmpty()) {
        w.abre("infAdic");
        textoSe(w, "infAdFisco", m.infAdFisco, 2000);
        textoSe(w, "infCpl", m.infCpl, 5000);
        w.fecha("infAdic");
    }
    if (m.respTec) {
        const ResponsavelTecnico &r = *m.respTec;
        w.abre("infRespTec");
        w.texto("CNPJ", r.CNPJ);
        w.texto("xContato", corta(r.xContato, 60));
        w.texto("email", limpa(r.email));
        w.texto("fone", r.fone);
        // The id and the hash go together or not at all. The id takes three digits, 1 becoming
        // "001", and the hash depends on the key of this very manifest.
        if (r.idCSRT > 0 && !r.CSRT.isEmpty()) {
            w.texto("idCSRT", QStringLiteral("%1").arg(r.idCSRT, 3, 10, QChar(u'0')));
            w.texto("hashCSRT", hashCSRT(r.CSRT, chave));
        }
        w.fecha("infRespTec");
    }
    w.fecha("infMDFe");
    // Sits outside infMDFe, the element that is signed, so the signature does not cover the QR
    // code.
    w.abre("infMDFeSupl");
    w.texto("qrCodMDFe", qrCodeMDFe(chave, m.tpAmb));
    w.fecha("infMDFeSupl");
    w.fecha("MDFe");
}
} // namespace

// Joined as bytes because parsing and writing the signed part again could alter it and break the
// signature. Neither argument may start with an XML declaration, which is not allowed inside an
// element.
QByteArray montaProcMDFe(const QByteArray &mdfeAssinado, const QByteArray &protMDFe)
{
    return QByteArray("<mdfeProc xmlns=\"") + kNamespaceMDFe + "\" versao=\"3.00\">" + mdfeAssinado + protMDFe + "</mdfeProc>";
}

// --- events ---

QString descricaoEvento(TipoEvento t)
{
    // No default, so the compiler can warn when a new type lacks its text. The texts go into
    // descEvento and are compared by the schema, hence no accents.
    switch (t) {
    case TipoEvento::Cancelamento: return QStringLiteral("Cancelamento");
    case TipoEvento::Encerramento: return QStringLiteral("Encerramento");
    case TipoEvento::CancelEncerramento: return QStringLiteral("Cancelamento Encerramento");
    case TipoEvento::InclusaoCondutor: return QStringLiteral("Inclusao Condutor");
    case TipoEvento::InclusaoDFe: return QStringLiteral("Inclusao DF-e");
    case TipoEvento::PagamentoOperacao: return QStringLiteral("Pagamento Operacao MDF-e");
    case TipoEvento::AlteracaoPagamento: return QStringLiteral("Alteracao Pagamento Servico MDFe");
    }
    return {};
}

QString schemaDetalheEvento(TipoEvento t)
{
    switch (t) {
    case TipoEvento::Cancelamento: return QStringLiteral("evCancMDFe_v3.00.xsd");
    case TipoEvento::Encerramento: return QStringLiteral("evEncMDFe_v3.00.xsd");
    case TipoEvento::InclusaoCondutor: return QStringLiteral("evIncCondutorMDFe_v3.00.xsd");
    case TipoEvento::InclusaoDFe: return QStringLiteral("evInclusaoDFeMDFe_v3.00.xsd");
    case TipoEvento::PagamentoOperacao: return QStringLiteral("evPagtoOperMDFe_v3.00.xsd");
    case TipoEvento::AlteracaoPagamento: return QStringLiteral("evAlteracaoPagtoServMDFe_v3.00.xsd");
    // This type has no detail schema here; the empty name makes validaEventoMDFe report the detail
    // as unknown.
    case TipoEvento::CancelEncerramento: break;
    }
    return {};
}

// Type, key and a sequence of three digits: the first cancellation is "ID110111", the key, then
// "001". The element nSeqEvento carries the same number without zeros.
QString idEvento(const EventoMDFe &e)
{
    return QStringLiteral("ID%1%2%3").arg(int(e.tipo)).arg(e.chave).arg(e.nSeq, 3, 10, QChar(u'0'));
}

QByteArray serializaEventoMDFe(const EventoMDFe &e)
{
    // Refused before any element is written, which is why the switch on the type further down has
    // nothing to do for it.
    if (e.tipo == TipoEvento::CancelEncerramento)
        recusa(QStringLiteral("Cancelamento de Encerramento (110113) ainda não disponível nesta versão. Aguardando NT 2024.002."));
    EscritorXml w;
    w.abre("eventoMDFe", {{"xmlns", QString::fromLatin1(kNamespaceMDFe)}, {"versao", QString::fromLatin1(kVersao)}});
    w.abre("infEvento", {{"Id", idEvento(e)}});
    w.texto("cOrgao", QString::number(e.cOrgao));
    w.texto("tpAmb", QString::number(int(e.tpAmb)));
    documento(w, e.CNPJCPF);
    w.texto("chMDFe", e.chave);
    // The state comes from the key, not from cOrgao: a key starting with "35" gives 35. An invalid
    // dhEvento becomes the present moment.
    w.texto("dhEvento", dataHora(e.dhEvento.isValid() ? e.dhEvento : QDateTime::currentDateTime(), e.chave.left(2).toInt()));
    w.texto("tpEvento", QString::number(int(e.tipo)));
    w.texto("nSeqEvento", QString::number(e.nSeq));
    w.abre("detEvento", {{"versaoEvento", QString::fromLatin1(kVersao)}});
    switch (e.tipo) {
    case TipoEvento::Cancelamento:
        w.abre("evCancMDFe");
        w.texto("descEvento", descricaoEvento(e.tipo));
        w.texto("nProt", e.nProt);
        w.texto("xJust", corta(e.xJust, 255));
        w.fecha("evCancMDFe");
        break;
    case TipoEvento::Encerramento:
        w.abre("evEncMDFe");
        w.texto("descEvento", descricaoEvento(e.tipo));
        w.texto("nProt", e.nProt);
        // Without a closing date, today's date on this machine is used.
        w.texto("dtEnc", (e.dtEnc.isValid() ? e.dtEnc : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd")));
        w.texto("cUF", QString::number(e.cUFEnc));
        w.texto("cMun", e.cMunEnc);
        w.fecha("evEncMDFe");
        break;
    case TipoEvento::InclusaoCondutor:
        w.abre("evIncCondutorMDFe");
        w.texto("descEvento", descricaoEvento(e.tipo));
        w.abre("condutor");
        w.texto("xNome", corta(e.xNomeCondutor, 60));
        // Punctuation is removed here, whereas the manifest's own drivers have their CPF written
        // as given.
        w.texto("CPF", soDigitos(e.CPFCondutor));
        w.fecha("condutor");
        w.fecha("evIncCondutorMDFe");
        break;
    case TipoEvento::InclusaoDFe:
        w.abre("evIncDFeMDFe");
        w.texto("descEvento", descricaoEvento(e.tipo));
        w.texto("nProt", e.nProt);
        w.texto("cMunCarrega", e.cMunCarrega);
        w.texto("xMunCarrega", corta(e.xMunCarrega, 60));
        for (const DocumentoIncluido &d : e.documentos) {
            w.abre("infDoc");
            w.texto("cMunDescarga", d.cMunDescarga);
            w.texto("xMunDescarga", corta(d.xMunDescarga, 60));
            w.texto("chNFe", d.chNFe);
            w.fecha("infDoc");
        }
        w.fecha("evIncDFeMDFe");
        break;
    case TipoEvento::PagamentoOperacao:
        w.abre("evPagtoOperMDFe");
        w.texto("descEvento", descricaoEvento(e.tipo));
        w.texto("nProt", e.nProt);
        w.abre("infViagens");
        // Trip count and trip number are constants; EventoMDFe has no field for them.
        w.texto("qtdViagens", QStringLiteral("00001"));
        w.texto("nroViagem", QStringLiteral("00001"));
        w.fecha("infViagens");
        // This event takes advance payment but not indAltoDesemp, which belongs to the manifest.
        for (const Pagamento &p : e.pagamentos)
            escrevePagamento(w, p, false, true);
        w.fecha("evPagtoOperMDFe");
        break;
    case TipoEvento::AlteracaoPagamento:
        w.abre("evAlteracaoPagtoServMDFe");
        w.texto("descEvento", descricaoEvento(e.tipo));
        w.texto("nProt", e.nProt);
        // Neither optional flag is written in this event, even when set in the Pagamento.
        for (const Pagamento &p : e.pagamentos)
            escrevePagamento(w, p, false, false);
        w.fecha("evAlteracaoPagtoServMDFe");
        break;
    case TipoEvento::CancelEncerramento: break;
    }
    w.fecha("detEvento");
    w.fecha("infEvento");
    w.fecha("eventoMDFe");
    return w.xml();
}

// Joined as bytes for the same reason as montaProcMDFe, under the same condition on the arguments.
QByteArray montaProcEventoMDFe(const QByteArray &eventoAssinado, const QByteArray &retEvento)
{
    return QByteArray("<procEventoMDFe xmlns=\"") + kNamespaceMDFe + "\" versao=\"3.00\">" + eventoAssinado + retEvento +
           "</procEventoMDFe>";
}

// The key is inserted without XML escaping, so it must be the bare key.
QByteArray mensagemConsSitMDFe(Ambiente amb, const QString &chave)
{
    return QByteArray("<consSitMDFe xmlns=\"") + kNamespaceMDFe + "\" versao=\"3.00\"><tpAmb>" +
           QByteArray::number(int(amb)) + "</tpAmb><xServ>CONSULTAR</xServ><chMDFe>" + chave.toLatin1() +
           "</chMDFe></consSitMDFe>";
}

QByteArray mensagemConsMDFeNaoEnc(Ambiente amb, const QString &cnpjCpf)
{
    // Stripped before the length is measured, so "123.456.789-09" counts 11 characters and goes as
    // CPF.
    const QString doc = soAlfanumericos(cnpjCpf);
    const QByteArray tag = doc.size() == 11 ? "CPF" : "CNPJ";
    return QByteArray("<consMDFeNaoEnc xmlns=\"") + kNamespaceMDFe + "\" versao=\"3.00\"><tpAmb>" +
           QByteArray::number(int(amb)) + "</tpAmb><xServ>CONSULTAR NÃO ENCERRADOS</xServ><" + tag + ">" +
           doc.toLatin1() + "</" + tag + "></consMDFeNaoEnc>";
}

QByteArray mensagemConsStatServMDFe(Ambiente amb, int cUF)
{
    Q_UNUSED(cUF);
    return QByteArray("<consStatServMDFe xmlns=\"") + kNamespaceMDFe + "\" versao=\"3.00\"><tpAmb>" +
           QByteArray::number(int(amb)) + "</tpAmb><xServ>STATUS</xServ></consStatServMDFe>";
}

} // namespace dfe::mdfe

#include "ClienteSefaz.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace dfe::mdfe {

namespace {
QMutex mutexPasta;
// Call it only with mutexPasta held, as it hands out a reference to the shared text. Being a
// static inside a function, it exists at first use whatever the order of initialisation.
QString &pastaDefinida()
{
    static QString p;
    return p;
}

// Takes b by value so that its entries can be moved; the order is kept, those of a first.
void junta(std::vector<FalhaSchema> &a, std::vector<FalhaSchema> b)
{
    for (auto &f : b)
        a.push_back(std::move(f));
}
} // namespace

// Returns a copy made under the lock, so a later change of folder does not touch a check already
// running. Without an application object the program folder is unknown, and the current directory
// takes its place.
QString pastaSchemasMDFe()
{
    QMutexLocker l(&mutexPasta);
    if (!pastaDefinida().isEmpty())
        return pastaDefinida();
    const QString programas = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programas).filePath(QStringLiteral("Schemas/MDFe"));
}

// Applies to the whole process and to the next checks. The folder is not tested here;
// pastaTemSchemasMDFe does that beforehand.
void defineDiretorioSchemasMDFe(const QString &pasta)
{
    QMutexLocker l(&mutexPasta);
    pastaDefinida() = pasta.trimmed();
}

// Looks only for the main schema file; the modal's and the events' files are not checked.
bool pastaTemSchemasMDFe(const QString &pasta)
{
    return !pasta.trimmed().isEmpty() && QFileInfo::exists(QDir(pasta.trimmed()).filePath(QStringLiteral("mdfe_v3.00.xsd")));
}

std::vector<FalhaSchema> validaMensagemMDFe(const QByteArray &xml, const QString &arquivo)
{
    return validaXml(xml, QDir(pastaSchemasMDFe()).filePath(arquivo));
}

std::vector<FalhaSchema> validaMDFe(xmlDoc *doc)
{
    const QDir pasta(pastaSchemasMDFe());
    // The root's name picks the schema, so a signed manifest and its envelope with the protocol
    // both fit this function.
    const bool proc = xmlStrcmp(xmlDocGetRootElement(doc)->name, BAD_CAST "mdfeProc") == 0;
    std::vector<FalhaSchema> f =
        validaDocumento(doc, pasta.filePath(proc ? QStringLiteral("procMDFe_v3.00.xsd") : QStringLiteral("mdfe_v3.00.xsd")));
    // The modal's content has a schema file of its own, so rodo is checked apart, in the same
    // tree. A manifest without it gets a fault added instead of passing unchecked.
    xmlNode *rodo = procuraElemento(xmlDocGetRootElement(doc), "rodo");
    if (!rodo)
        f.push_back({QStringLiteral("/MDFe/infMDFe/infModal"), QStringLiteral("rodo não encontrado"), 0});
    else
        junta(f, validaElemento(rodo, pasta.filePath(QStringLiteral("mdfeModalRodoviario_v3.00.xsd"))));
    return f;
}

std::vector<FalhaSchema> validaMDFe(const QByteArray &xml)
{
    // one parse: the document against its schema, then its rodo in place against the modal's
    xmlDoc *doc = nullptr;
    try {
        doc = leDocumento(xml);
    } catch (const std::exception &e) {
        return {{QString(), QString::fromUtf8(e.what()), 0}};
    }
    try {
        auto f = validaMDFe(doc);
        liberaDocumento(doc);
        return f;
    } catch (...) {
        liberaDocumento(doc);
        throw;
    }
}

std::vector<FalhaSchema> validaEventoMDFe(const QByteArray &xml)
{
    std::vector<FalhaSchema> f;
    xmlDoc *doc = nullptr;
    try {
        doc = leDocumento(xml);
    } catch (const std::exception &e) {
        f.push_back({QString(), QString::fromUtf8(e.what()), 0});
        return f;
    }
    const QDir pasta(pastaSchemasMDFe());
    try {
        f = validaDocumento(doc, pasta.filePath(QStringLiteral("eventoMDFe_v3.00.xsd")));
        xmlNode *raiz = xmlDocGetRootElement(doc);
        // Text that is not a number converts to 0, which matches no event type and gives an empty
        // schema name, handled below as an unknown detail.
        const QString xsd = schemaDetalheEvento(TipoEvento(conteudoElemento(procuraElemento(raiz, "tpEvento")).trimmed().toInt()));
        xmlNode *det = procuraElemento(raiz, "detEvento");
        xmlNode *grupo = nullptr;
        // Takes the first child that is an element, stepping over blanks and line breaks, which
        // libxml2 keeps as text nodes.
        for (xmlNode *n = det ? det->children : nullptr; n && !grupo; n = n->next)
            if (n->type == XML_ELEMENT_NODE)
                grupo = n;
        // A type without a schema or an empty detEvento is itself a fault, so the detail never
        // goes unchecked without a word in the list.
        if (xsd.isEmpty() || !grupo)
            f.push_back({QStringLiteral("/eventoMDFe/infEvento/detEvento"), QStringLiteral("detalhe do evento desconhecido"), 0});
        else
            junta(f, validaElemento(grupo, pasta.filePath(xsd)));
    } catch (...) {
        liberaDocumento(doc);
        throw;
    }
    liberaDocumento(doc);
    return f;
}

} // namespace dfe::mdfe

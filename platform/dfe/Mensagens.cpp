/*
 * Builds the XML sent to the tax authority's services and joins signed requests with their answers
 * into the documents kept afterwards. An event starts as an EventoNFe filled by eventoCancelamento
 * or eventoCartaCorrecao, is written and signed by eventoAssinado, and goes into mensagemEnvEvento
 * for sending; procEventoNFe later pairs it with the answer. A voided range of numbers takes the
 * same way through inutilizacaoAssinada and procInutNFe. Signed parts are inserted as bytes and
 * not written again, so that their content stays as it was signed.
 */
#include "Mensagens.h"

#include "FusoHorario.h"
#include "Serializador.h"

#include <stdexcept>

namespace dfe {

namespace {
const QString kNs = QString::fromLatin1(kNamespaceNFe);

// An XML declaration may stand only at the start of a document, so it has to go before the part is
// put inside another element. Text without one is only trimmed.
QByteArray semDeclaracao(QByteArray xml)
{
    if (xml.startsWith("<?xml")) {
        const qsizetype f = xml.indexOf("?>");
        xml.remove(0, f + 2);
    }
    return xml.trimmed();
}
} // namespace

QByteArray mensagemEnviNFe(const QByteArray &nfeAssinada, qint64 idLote, bool sincrono)
{
    EscritorXml w;
    w.abre("enviNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("idLote", QString::number(idLote));
    w.texto("indSinc", sincrono ? QStringLiteral("1") : QStringLiteral("0"));
    w.bruto(semDeclaracao(nfeAssinada));
    w.fecha("enviNFe");
    return w.xml();
}

QByteArray mensagemConsReciNFe(Ambiente amb, const QString &nRec)
{
    EscritorXml w;
    w.abre("consReciNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QString::number(int(amb)));
    w.texto("nRec", nRec);
    w.fecha("consReciNFe");
    return w.xml();
}

QByteArray mensagemConsSitNFe(Ambiente amb, const QString &chave)
{
    EscritorXml w;
    w.abre("consSitNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QString::number(int(amb)));
    w.texto("xServ", QStringLiteral("CONSULTAR"));
    w.texto("chNFe", chave);
    w.fecha("consSitNFe");
    return w.xml();
}

QByteArray mensagemConsStatServ(Ambiente amb, int cUF)
{
    EscritorXml w;
    w.abre("consStatServ", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QString::number(int(amb)));
    w.texto("cUF", QString::number(cUF));
    w.texto("xServ", QStringLiteral("STATUS"));
    w.fecha("consStatServ");
    return w.xml();
}

// Searches by one identifier: CNPJ wins over CPF, and IE is written when both are empty, even if
// it is empty too. This layout has version 2.00, apart from the 4.00 of the other queries.
QByteArray mensagemConsCad(const QString &uf, const QString &cnpj, const QString &cpf, const QString &ie)
{
    EscritorXml w;
    w.abre("ConsCad", {{"xmlns", kNs}, {"versao", QStringLiteral("2.00")}});
    w.abre("infCons");
    w.texto("xServ", QStringLiteral("CONS-CAD"));
    w.texto("UF", uf.toUpper());
    if (!cnpj.isEmpty())
        w.texto("CNPJ", cnpj);
    else if (!cpf.isEmpty())
        w.texto("CPF", cpf);
    else
        w.texto("IE", ie);
    w.fecha("infCons");
    w.fecha("ConsCad");
    return w.xml();
}

QString EventoNFe::id() const
{
    // Both strings go in through a single arg call, so the text of one is not searched for the
    // place markers of the other. For type 110111, a key of 44 digits and sequence 1, the result
    // is ID110111, the key and 01: 54 characters.
    return QStringLiteral("ID%1%2%3").arg(tpEvento, chave).arg(nSeqEvento, 2, 10, QChar(u'0'));
}

QString EventoNFe::schemaEnvio() const
{
    // Exact types are matched first, then those beginning with 2102, such as 210200, share one
    // schema. Whatever is left falls to the generic schema, so a new type needs a branch here only
    // when it has a file of its own.
    if (tpEvento == u"110111")
        return QStringLiteral("envEventoCancNFe_v1.00.xsd");
    if (tpEvento == u"110110")
        return QStringLiteral("envCCe_v1.00.xsd");
    if (tpEvento == u"110750")
        return QStringLiteral("envEventoEConf_v1.00.xsd");
    if (tpEvento == u"110751")
        return QStringLiteral("envEventoCancEConf_v1.00.xsd");
    if (tpEvento.startsWith(QLatin1String("2102")))
        return QStringLiteral("envConfRecebto_v1.00.xsd");
    return QStringLiteral("envEvento_v1.00.xsd");
}

static EventoNFe eventoBase(const QString &chave, Ambiente amb, const QDateTime &dhEvento)
{
    EventoNFe e;
    e.chave = chave;
    // The key begins with the state code, so a key starting with 35 gives cOrgao 35. An event for
    // the national authority needs this value replaced afterwards.
    e.cOrgao = chave.left(2).toInt();
    e.tpAmb = amb;
    // After two digits of state and four of year and month, the next 14 characters of the key
    // identify the issuer.
    const QString emitente = chave.mid(6, 14);
    if (emitente.startsWith(QStringLiteral("000")) && emitente.mid(3).toLongLong() < 100000000000LL)
        e.CPF = emitente.mid(3);
    else
        e.CNPJ = emitente;
    e.dhEvento = dhEvento;
    return e;
}

EventoNFe eventoCancelamento(const QString &chave, const QString &nProt, const QString &xJust, Ambiente amb,
                             const QDateTime &dhEvento)
{
    // Trimmed before it is measured, so that spaces around it cannot make a short text pass; the
    // trimmed text is what the event carries. nSeqEvento keeps its default of 1.
    const QString just = xJust.trimmed();
    if (just.size() < 15 || just.size() > 255)
        throw std::invalid_argument("A justificativa do cancelamento deve ter de 15 a 255 caracteres");
    EventoNFe e = eventoBase(chave, amb, dhEvento);
    e.tpEvento = QStringLiteral("110111");
    e.descEvento = QStringLiteral("Cancelamento");
    e.detalhes = {{QStringLiteral("nProt"), nProt}, {QStringLiteral("xJust"), just}};
    return e;
}

EventoNFe eventoCartaCorrecao(const QString &chave, const QString &xCorrecao, int nSeqEvento, Ambiente amb,
                              const QDateTime &dhEvento)
{
    const QString texto = xCorrecao.trimmed();
    if (texto.size() < 15 || texto.size() > 1000)
        throw std::invalid_argument("A correção deve ter de 15 a 1000 caracteres");
    EventoNFe e = eventoBase(chave, amb, dhEvento);
    e.tpEvento = QStringLiteral("110110");
    // The number is part of the event's id, so two corrections of one document with the same
    // number would share an id.
    e.nSeqEvento = nSeqEvento;
    e.descEvento = QStringLiteral("Carta de Correcao");
    // detalhes is written in this order inside detEvento, so xCondUso has to stay after xCorrecao.
    e.detalhes = {{QStringLiteral("xCorrecao"), texto},
                  {QStringLiteral("xCondUso"),
                   QStringLiteral("A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, "
                                  "de 15 de dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido "
                                  "na emissao de documento fiscal, desde que o erro nao esteja relacionado com: I - as "
                                  "variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, "
                                  "diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
                                  "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data "
                                  "de emissao ou de saida.")}};
    return e;
}

QByteArray eventoAssinado(const EventoNFe &e, const Assinador &a)
{
    EscritorXml w;
    w.abre("evento", {{"xmlns", kNs}, {"versao", QStringLiteral("1.00")}});
    // The signature refers to infEvento by this Id, which repeats the type, key and sequence
    // written below.
    w.abre("infEvento", {{"Id", e.id()}});
    w.texto("cOrgao", QString::number(e.cOrgao));
    w.texto("tpAmb", QString::number(int(e.tpAmb)));
    if (!e.CNPJ.isEmpty())
        w.texto("CNPJ", e.CNPJ);
    else
        w.texto("CPF", e.CPF);
    w.texto("chNFe", e.chave);
    // The event's time in the zone of the state of its authority, or, for the national
    // authority's events, of the state of the document's key.
    w.texto("dhEvento", formataDataHora(e.cOrgao > 0 && e.cOrgao < 90 ? HoraNoCodigoUF(e.dhEvento, e.cOrgao)
                                                                      : HoraNoCodigoUF(e.dhEvento, e.chave.left(2).toInt())));
    w.texto("tpEvento", e.tpEvento);
    w.texto("nSeqEvento", QString::number(e.nSeqEvento));
    w.texto("verEvento", QStringLiteral("1.00"));
    w.abre("detEvento", {{"versao", QStringLiteral("1.00")}});
    w.texto("descEvento", e.descEvento);
    for (const auto &[tag, valor] : e.detalhes) {
        const QByteArray t = tag.toLatin1();
        w.texto(t.constData(), valor);
    }
    w.bruto(e.detalhesXml);
    w.fecha("detEvento");
    w.fecha("infEvento");
    w.fecha("evento");
    // Signing comes last: a change to infEvento after it would break the signature.
    return a.assina(w.xml(), "infEvento");
}

QByteArray mensagemEnvEvento(const QByteArray &evento, qint64 idLote)
{
    EscritorXml w;
    w.abre("envEvento", {{"xmlns", kNs}, {"versao", QStringLiteral("1.00")}});
    w.texto("idLote", QString::number(idLote));
    w.bruto(semDeclaracao(evento));
    w.fecha("envEvento");
    return w.xml();
}

QString Inutilizacao::id() const
{
    // Each number is padded to a fixed width. With cUF 35, ano 24, modelo 65, serie 1 and numbers
    // 10 to 12 it reads ID3524, the CNPJ, 65001, 000000010 and 000000012.
    return QStringLiteral("ID%1%2%3%4%5%6%7")
        .arg(cUF, 2, 10, QChar(u'0'))
        .arg(ano, 2, 10, QChar(u'0'))
        .arg(CNPJ)
        .arg(modelo, 2, 10, QChar(u'0'))
        .arg(serie, 3, 10, QChar(u'0'))
        .arg(nNFIni, 9, 10, QChar(u'0'))
        .arg(nNFFin, 9, 10, QChar(u'0'));
}

QByteArray inutilizacaoAssinada(const Inutilizacao &i, const Assinador &a)
{
    const QString just = i.xJust.trimmed();
    if (just.size() < 15 || just.size() > 255)
        throw std::invalid_argument("A justificativa da inutilização deve ter de 15 a 255 caracteres");
    // The upper limit is the largest number that fits the nine digits kept for it in the Id. A
    // single number is voided by giving it as both ends.
    if (i.nNFIni < 1 || i.nNFFin < i.nNFIni || i.nNFFin > 999999999)
        throw std::invalid_argument("Faixa de numeração inválida");
    EscritorXml w;
    w.abre("inutNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.abre("infInut", {{"Id", i.id()}});
    w.texto("tpAmb", QString::number(int(i.tpAmb)));
    w.texto("xServ", QStringLiteral("INUTILIZAR"));
    w.texto("cUF", QString::number(i.cUF));
    // Padded as in the Id, so year 5 is written 05; serie and the numbers go without the padding
    // they have there.
    w.texto("ano", QStringLiteral("%1").arg(i.ano, 2, 10, QChar(u'0')));
    w.texto("CNPJ", i.CNPJ);
    w.texto("mod", QString::number(i.modelo));
    w.texto("serie", QString::number(i.serie));
    w.texto("nNFIni", QString::number(i.nNFIni));
    w.texto("nNFFin", QString::number(i.nNFFin));
    w.texto("xJust", just);
    w.fecha("infInut");
    w.fecha("inutNFe");
    return a.assina(w.xml(), "infInut");
}

// The parts carry the namespace on their own root; inside a proc the outer element declares it.
static QByteArray semNamespaceRepetido(QByteArray xml)
{
    xml = semDeclaracao(xml);
    const QByteArray decl = QByteArray(" xmlns=\"") + kNamespaceNFe + '"';
    // With the declaration gone, the first closing bracket ends the root's start tag. Only a
    // namespace found before it is removed; one declared deeper stays. The elements keep their
    // namespace, because the enclosing root declares the same one.
    const qsizetype fimTag = xml.indexOf('>');
    const qsizetype i = xml.indexOf(decl);
    if (i > 0 && i < fimTag)
        xml.remove(i, decl.size());
    return xml;
}

QByteArray nfeProc(const QByteArray &nfeAssinada, const QByteArray &protNFe)
{
    EscritorXml w;
    w.abre("nfeProc", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    // The signed document comes first and the protocol after it, in the order of the layout.
    w.bruto(semNamespaceRepetido(nfeAssinada));
    w.bruto(semNamespaceRepetido(protNFe));
    w.fecha("nfeProc");
    return w.xml();
}

QByteArray procEventoNFe(const QByteArray &evento, const QByteArray &retEvento)
{
    EscritorXml w;
    w.abre("procEventoNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("1.00")}});
    w.bruto(semNamespaceRepetido(evento));
    w.bruto(semNamespaceRepetido(retEvento));
    w.fecha("procEventoNFe");
    return w.xml();
}

QByteArray procInutNFe(const QByteArray &inut, const QByteArray &retInut)
{
    EscritorXml w;
    // This root begins with a capital P, unlike those of the other two processed documents.
    w.abre("ProcInutNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.bruto(semNamespaceRepetido(inut));
    w.bruto(semNamespaceRepetido(retInut));
    w.fecha("ProcInutNFe");
    return w.xml();
}

} // namespace dfe

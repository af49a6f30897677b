/*
 * Builds, signs and sends the two CT-e events (cancellation and correction letter) and the request
 * that voids a range of numbers. Both senders take the same path: the serialiser checks the values
 * and throws before anything is sent, the result is signed and stripped of its XML declaration,
 * the service is called, and the answer's own element gives the status. An accepted answer is
 * joined to the signed request as text, giving the document to keep. The schema checks are
 * separate calls that the senders do not make.
 */
#include "CTeEventos.h"

#include "Assinador.h"
#include "FusoHorario.h"
#include "QrCode.h"
#include "Serializador.h"
#include "ValidadorSchema.h"

#include <QDir>
#include <libxml/tree.h>
#include <stdexcept>

namespace dfe {

// Kept without accents because it is read with fromLatin1, which would turn each UTF-8 accented
// letter into two characters. The pieces are joined with nothing between them, so the blanks at
// their ends are part of the text.
const char *const kCondicaoUsoCCeCTe =
    "A Carta de Correcao e disciplinada pelo Art. 58-B do CONVENIO/SINIEF 06/89: Fica permitida a utilizacao de carta de correcao, para "
    "regularizacao de erro ocorrido na emissao de documentos fiscais relativos a prestacao de servico de transporte, desde que o erro nao "
    "esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da prestacao;II - a correcao de dados cadastrais que implique mudanca do emitente, tomador, remetente ou do "
    "destinatario;III - a data de emissao ou de saida.";

namespace {

const QString kVersaoEventoCTe = QStringLiteral("4.00");

// Strips punctuation: "12.345.678/0001-95" gives "12345678000195". An empty text stays empty.
QString digitosEvento(const QString &s)
{
    QString r;
    for (const QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// Trims before cutting, so leading blanks do not use up the limit.
QString cortaEvento(const QString &s, int max) { return s.trimmed().left(max); }

// Marked noreturn, so the checks that call it need no return after them. The text travels as UTF-8
// in the exception.
[[noreturn]] void recusaEvento(const QString &texto) { throw std::invalid_argument(texto.toStdString()); }

// The first element child of the named element, validated against its own schema file.
QStringList validaGrupoEvento(const QByteArray &xml, const char *pai, const QString &xsd)
{
    QStringList r;
    xmlDoc *doc = leDocumento(xml);
    xmlNode *p = procuraElemento(xmlDocGetRootElement(doc), pai);
    xmlNode *grupo = nullptr;
    // Skips text nodes, such as line breaks between tags. A missing parent leaves `grupo` null and
    // ends in the same message as a parent without a group.
    for (xmlNode *n = p ? p->children : nullptr; n && !grupo; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            grupo = n;
    if (!grupo) {
        liberaDocumento(doc);
        return {QStringLiteral("%1 sem grupo de detalhe").arg(QLatin1String(pai))};
    }
    // The group becomes the root of its own document so that its schema can be applied to it
    // directly.
    xmlDoc *so = xmlNewDoc(BAD_CAST "1.0");
    xmlDocSetRootElement(so, xmlDocCopyNode(grupo, so, 1));
    const QByteArray t = escreveDocumento(so);
    liberaDocumento(so);
    // Both trees can go now: `t` holds the group as text.
    liberaDocumento(doc);
    for (const FalhaSchema &f : validaXml(t, QDir(diretorioSchemasCTe()).absoluteFilePath(xsd)))
        r << f.texto();
    return r;
}

// An XML declaration is only allowed at the very start of a document, so a text that will be
// placed inside another element must lose it. Text without a declaration is only trimmed.
QByteArray semDeclaracaoXml(const QByteArray &xml)
{
    QByteArray x = xml.trimmed();
    if (x.startsWith("<?xml")) {
        const qsizetype f = x.indexOf("?>");
        if (f >= 0)
            x = x.mid(f + 2).trimmed();
    }
    return x;
}

} // namespace

QString idEventoCTe(const EventoCTe &e)
{
    // The sequence is padded to three digits, so the first event of a kind ends in "001" and the
    // tenth in "010".
    return QStringLiteral("ID%1%2%3").arg(int(e.tipo)).arg(e.chave).arg(e.nSeq, 3, 10, QChar(u'0'));
}

QByteArray serializaEventoCTe(const EventoCTe &e)
{
    // Checked first because the key's first two digits later give cOrgao and the state whose time
    // is used.
    if (e.chave.size() != 44)
        recusaEvento(QStringLiteral("Chave do CT-e inválida no evento"));
    // The upper limit also keeps the sequence within the three digits it has in the Id.
    if (e.nSeq < 1 || e.nSeq > 999)
        recusaEvento(QStringLiteral("Sequência do evento fora de 1 a 999"));
    const QString cnpj = digitosEvento(e.CNPJ);
    EscritorXml w;
    w.abre("eventoCTe", {{"xmlns", QString::fromLatin1(kNamespaceCTe)}, {"versao", kVersaoEventoCTe}});
    w.abre("infEvento", {{"Id", idEventoCTe(e)}});
    w.texto("cOrgao", e.chave.left(2));
    w.texto("tpAmb", QString::number(int(e.tpAmb)));
    w.texto(cnpj.size() == 11 ? "CPF" : "CNPJ", cnpj);
    w.texto("chCTe", e.chave);
    // An event without a valid time takes the moment of serialising, so calling this twice may
    // give different XML.
    const QDateTime agora = e.dhEvento.isValid() ? e.dhEvento : QDateTime::currentDateTime();
    w.texto("dhEvento", formataDataHora(HoraNoCodigoUF(agora, e.chave.left(2).toInt())));
    w.texto("tpEvento", QString::number(int(e.tipo)));
    w.texto("nSeqEvento", QString::number(e.nSeq));
    w.abre("detEvento", {{"versaoEvento", kVersaoEventoCTe}});
    // Any type other than Cancelamento is written as a correction letter.
    if (e.tipo == TipoEventoCTe::Cancelamento) {
        const QString just = cortaEvento(e.xJust, 255);
        // Measured after trimming and cutting, so blanks around the text do not help it reach 15
        // characters.
        if (just.size() < 15)
            recusaEvento(QStringLiteral("Justificativa do cancelamento com menos de 15 caracteres"));
        w.abre("evCancCTe");
        w.texto("descEvento", QStringLiteral("Cancelamento"));
        w.texto("nProt", e.nProt.trimmed());
        w.texto("xJust", just);
        w.fecha("evCancCTe");
    } else {
        if (e.correcoes.empty())
            recusaEvento(QStringLiteral("Carta de correção sem itens"));
        w.abre("evCCeCTe");
        w.texto("descEvento", QStringLiteral("Carta de Correcao"));
        for (const CorrecaoCTe &c : e.correcoes) {
            w.abre("infCorrecao");
            w.texto("grupoAlterado", cortaEvento(c.grupo, 20));
            w.texto("campoAlterado", cortaEvento(c.campo, 20));
            w.texto("valorAlterado", cortaEvento(c.valor, 500));
            // A number outside 1 to 99 only drops this element: with nroItem 0 the correction is
            // still written, without an item.
            if (c.nroItem >= 1 && c.nroItem <= 99)
                w.texto("nroItemAlterado", QString::number(c.nroItem));
            w.fecha("infCorrecao");
        }
        w.texto("xCondUso", QString::fromLatin1(kCondicaoUsoCCeCTe));
        w.fecha("evCCeCTe");
    }
    w.fecha("detEvento");
    w.fecha("infEvento");
    w.fecha("eventoCTe");
    return w.xml();
}

QStringList validaEventoCTe(const QByteArray &xml)
{
    QStringList r;
    for (const FalhaSchema &f : validaXml(xml, QDir(diretorioSchemasCTe()).absoluteFilePath(QStringLiteral("eventoCTe_v4.00.xsd"))))
        r << f.texto();
    // The second step needs a document whose envelope already passes, so faults here are returned
    // alone.
    if (!r.isEmpty())
        return r;
    // The type is read from the XML itself, which picks the detail schema. Text that is not a
    // number gives 0, which is reported as unknown like any other type.
    const int tipo = textoElemento(xml, "tpEvento").toInt();
    const QString xsd = tipo == int(TipoEventoCTe::Cancelamento)   ? QStringLiteral("evCancCTe_v4.00.xsd")
                        : tipo == int(TipoEventoCTe::CartaCorrecao) ? QStringLiteral("evCCeCTe_v4.00.xsd")
                                                                    : QString();
    if (xsd.isEmpty())
        return {QStringLiteral("tipo de evento desconhecido: %1").arg(tipo)};
    return validaGrupoEvento(xml, "detEvento", xsd);
}

// Joins the texts instead of parsing and writing them again, so the signed content stays as it was
// signed. Neither argument is checked here.
QByteArray montaProcEventoCTe(const QByteArray &eventoAssinado, const QByteArray &retEvento)
{
    return "<procEventoCTe xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\">" + semDeclaracaoXml(eventoAssinado) +
           semDeclaracaoXml(retEvento) + "</procEventoCTe>";
}

RespostaSefaz enviaEventoCTe(ClienteSefaz &cliente, const EventoCTe &e, const Assinador &a, QByteArray *assinado)
{
    // Signed first, stripped afterwards: the declaration is not part of the signed element, so
    // removing it leaves the signature valid.
    const QByteArray ev = semDeclaracaoXml(a.assina(serializaEventoCTe(e), "infEvento"));
    // Handed over before the call, so the caller holds the signed event even if sending throws.
    if (assinado)
        *assinado = ev;
    RespostaSefaz r;
    r.chave = e.chave;
    // The state comes from the key's first two digits, so the event goes to the authority of the
    // document's state.
    r.retorno = cliente.chama(Servico::RecepcaoEvento, ev, siglaUF(e.chave.left(2).toInt()));
    const QByteArray ret = elementoXml(r.retorno, "retEventoCTe");
    // An answer without retEventoCTe is read as a whole, so a refusal of the request still gives
    // its cStat and xMotivo.
    const QByteArray inf = ret.isEmpty() ? r.retorno : ret;
    // One event goes in each request, so the batch and the event share the same status and reason.
    r.cStat = r.cStatLote = textoElemento(inf, "cStat").toInt();
    r.xMotivo = r.xMotivoLote = textoElemento(inf, "xMotivo");
    r.nProt = textoElemento(inf, "nProt");
    r.dhRecbto = textoElemento(inf, "dhRegEvento");
    r.protocolo = ret;
    // The joined document is made only for these three statuses and only when the event's own
    // answer was found.
    if (!ret.isEmpty() && (r.cStat == 134 || r.cStat == 135 || r.cStat == 136))
        r.processado = montaProcEventoCTe(ev, ret);
    return r;
}

// Fixed widths make the Id: state 35, a 14-digit CNPJ, model 57, series 1 and numbers 1 to 10 give
// "ID35", the CNPJ, "57", "001", "000000001" and "000000010", 41 characters in all. The year is
// not part of it.
QString idInutilizacaoCTe(const InutilizacaoCTe &i)
{
    return QStringLiteral("ID%1%2%3%4%5%6")
        .arg(i.cUF, 2, 10, QChar(u'0'))
        .arg(digitosEvento(i.CNPJ))
        .arg(i.modelo, 2, 10, QChar(u'0'))
        .arg(i.serie, 3, 10, QChar(u'0'))
        .arg(i.inicial, 9, 10, QChar(u'0'))
        .arg(i.final, 9, 10, QChar(u'0'));
}

QByteArray serializaInutCTe(const InutilizacaoCTe &i)
{
    const QString cnpj = digitosEvento(i.CNPJ);
    // Only a CNPJ is accepted here, unlike the events, which also take an 11-digit CPF.
    if (cnpj.size() != 14)
        recusaEvento(QStringLiteral("CNPJ do emitente inválido na inutilização"));
    // The upper limits match the Id's padding, three digits for the series and nine for each
    // number; a larger value would lengthen the Id.
    if (i.serie < 0 || i.serie > 999 || i.inicial < 1 || i.final < 1 || i.inicial > 999999999 || i.final > 999999999)
        recusaEvento(QStringLiteral("Série ou numeração fora da faixa do leiaute"));
    const QString just = cortaEvento(i.xJust, 255);
    if (just.size() < 15)
        recusaEvento(QStringLiteral("Justificativa de Inutilização deve ter mais de 15 caracteres!"));
    EscritorXml w;
    w.abre("inutCTe", {{"xmlns", QString::fromLatin1(kNamespaceCTe)}, {"versao", kVersaoEventoCTe}});
    w.abre("infInut", {{"Id", idInutilizacaoCTe(i)}});
    w.texto("tpAmb", QString::number(int(i.tpAmb)));
    w.texto("xServ", QStringLiteral("INUTILIZAR"));
    w.texto("cUF", QString::number(i.cUF));
    // Accepts a year of four or two digits: 2005 and 5 both give "05".
    w.texto("ano", QStringLiteral("%1").arg(i.ano % 100, 2, 10, QChar(u'0')));
    w.texto("CNPJ", cnpj);
    w.texto("mod", QString::number(i.modelo));
    // Series and numbers go without padding here: series 1 is "1" in the element and "001" in the
    // Id.
    w.texto("serie", QString::number(i.serie));
    w.texto("nCTIni", QString::number(i.inicial));
    w.texto("nCTFin", QString::number(i.final));
    w.texto("xJust", just);
    w.fecha("infInut");
    w.fecha("inutCTe");
    return w.xml();
}

// One schema covers the whole request, so there is no second step as in validaEventoCTe.
QStringList validaInutCTe(const QByteArray &xml)
{
    QStringList r;
    for (const FalhaSchema &f : validaXml(xml, QDir(diretorioSchemasCTe()).absoluteFilePath(QStringLiteral("inutCTe_v4.00.xsd"))))
        r << f.texto();
    return r;
}

QByteArray montaProcInutCTe(const QByteArray &inutAssinado, const QByteArray &retInut)
{
    return "<procInutCTe xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\">" + semDeclaracaoXml(inutAssinado) +
           semDeclaracaoXml(retInut) + "</procInutCTe>";
}

RespostaSefaz inutilizaCTe(ClienteSefaz &cliente, const InutilizacaoCTe &i, const Assinador &a, QByteArray *assinado)
{
    const QByteArray pedido = semDeclaracaoXml(a.assina(serializaInutCTe(i), "infInut"));
    if (assinado)
        *assinado = pedido;
    RespostaSefaz r;
    // The request has no document key, so the state comes from cUF and r.chave is not filled in.
    r.retorno = cliente.chama(Servico::Inutilizacao, pedido, siglaUF(i.cUF));
    const QByteArray ret = elementoXml(r.retorno, "retInutCTe");
    const QByteArray inf = ret.isEmpty() ? r.retorno : ret;
    r.cStat = r.cStatLote = textoElemento(inf, "cStat").toInt();
    r.xMotivo = r.xMotivoLote = textoElemento(inf, "xMotivo");
    r.nProt = textoElemento(inf, "nProt");
    r.dhRecbto = textoElemento(inf, "dhRecbto");
    r.protocolo = ret;
    // Only status 102 with its own retInutCTe gives the joined document; any other answer leaves
    // just the status and the texts read above.
    if (!ret.isEmpty() && r.cStat == 102)
        r.processado = montaProcInutCTe(pedido, ret);
    return r;
}

} // namespace dfe

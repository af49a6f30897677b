/*
 * Builds the requests of the NF-e distribution service, reads its replies and prepares the
 * recipient's manifestation events. A request is written by mensagemDistNSU or mensagemDistChave
 * over a common header. A reply goes through leRetornoDistribuicao, which unpacks each docZip and
 * has preencheDocumento extract the fields according to the kind of document. Failures are raised
 * as exceptions, and no state is kept between calls.
 */
#include "Distribuicao.h"

#include "Serializador.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdexcept>
#include <zlib.h>

namespace dfe {

namespace {

const QString kNs = QString::fromLatin1(kNamespaceNFe);

QString digitos(const QString &s)
{
    // Drops punctuation, so 11.222.333/0001-44 becomes 11222333000144; text without digits gives
    // an empty string.
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// Owns the parsed tree: nodes taken from it are valid only while this object lives. Copying is
// disabled because two owners would free the same document twice. d stays null when the XML cannot
// be parsed, so users check it first.
struct Arvore {
    xmlDocPtr d = nullptr;
    explicit Arvore(const QByteArray &xml)
    {
        // NONET keeps the parser from fetching anything over the network, and NOBLANKS drops the
        // whitespace nodes between elements.
        d = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    }
    ~Arvore() { if (d) xmlFreeDoc(d); }
    Arvore(const Arvore &) = delete;
    Arvore &operator=(const Arvore &) = delete;
};

// Depth-first search in document order over n, its descendants and also its following siblings. To
// stay inside one element, pass its children and not the element itself. Names are compared
// without their namespace, and a null n simply finds nothing.
xmlNodePtr procura(xmlNodePtr n, const char *nome)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(n->name, BAD_CAST nome))
            return n;
        if (xmlNodePtr f = procura(n->children, nome))
            return f;
    }
    return nullptr;
}

QString texto(xmlNodePtr raiz, const char *nome)
{
    xmlNodePtr n = procura(raiz, nome);
    if (!n)
        return {};
    // libxml2 hands over a copy that must be released with xmlFree. A missing element and an empty
    // one both come out as an empty string.
    xmlChar *c = xmlNodeGetContent(n);
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(c)).trimmed();
    xmlFree(c);
    return r;
}

QString atributo(xmlNodePtr n, const char *nome)
{
    // xmlGetProp gives null for a missing attribute and also for a null node, so the result of
    // procura can be passed in unchecked.
    xmlChar *c = xmlGetProp(n, BAD_CAST nome);
    const QString r = c ? QString::fromUtf8(reinterpret_cast<const char *>(c)) : QString();
    if (c)
        xmlFree(c);
    return r;
}

// Expects nsu, schema and xml to be filled already. Throws, naming the NSU, when the XML cannot be
// parsed; fields not found stay empty.
void preencheDocumento(DocumentoDistribuido &d)
{
    Arvore a(d.xml);
    if (!a.d)
        throw std::runtime_error("Documento da distribuição ilegível (NSU " + d.nsu.toStdString() + ")");
    xmlNodePtr raiz = xmlDocGetRootElement(a.d);
    if (d.resumo()) {
        d.chave = texto(raiz, "chNFe");
        d.cnpjCpf = texto(raiz, "CNPJ");
        if (d.cnpjCpf.isEmpty())
            d.cnpjCpf = texto(raiz, "CPF");
        d.xNome = texto(raiz, "xNome");
        d.ie = texto(raiz, "IE");
        d.dhEmi = texto(raiz, "dhEmi");
        d.vNF = texto(raiz, "vNF");
        d.dhRecbto = texto(raiz, "dhRecbto");
        d.cSitNFe = texto(raiz, "cSitNFe").toInt();
    } else if (d.completo()) {
        xmlNodePtr emi = procura(raiz, "emit");
        d.chave = texto(raiz, "chNFe");
        // Without a chNFe element the key comes from the Id of infNFe, where it follows the three
        // letters NFe that mid(3) removes.
        if (d.chave.isEmpty()) {
            const QString id = atributo(procura(raiz, "infNFe"), "Id");
            d.chave = id.startsWith(QLatin1String("NFe")) ? id.mid(3) : id;
        }
        // The search starts at the children of emit. Starting at emit itself would run on into its
        // siblings, and an issuer with only a CPF could then receive the recipient's CNPJ.
        d.cnpjCpf = texto(emi ? emi->children : nullptr, "CNPJ");
        if (d.cnpjCpf.isEmpty())
            d.cnpjCpf = texto(emi ? emi->children : nullptr, "CPF");
        d.xNome = texto(emi ? emi->children : nullptr, "xNome");
        d.ie = texto(emi ? emi->children : nullptr, "IE");
        d.dhEmi = texto(raiz, "dhEmi");
        xmlNodePtr total = procura(raiz, "ICMSTot");
        // Restricted to the totals group in the same way, so that vNF is the one of ICMSTot.
        d.vNF = texto(total ? total->children : nullptr, "vNF");
        xmlNodePtr prot = procura(raiz, "infProt");
        d.dhRecbto = texto(prot ? prot->children : nullptr, "dhRecbto");
        const int cStat = texto(prot ? prot->children : nullptr, "cStat").toInt();
        // Reduces the protocol status to the codes textoSituacaoDFe knows: 100 and 150 give 1,
        // while 110, 301 and 302 give 2. Anything else, a missing protocol included, gives 0,
        // which has no text.
        d.cSitNFe = cStat == 100 || cStat == 150 ? 1 : cStat == 110 || cStat == 301 || cStat == 302 ? 2 : 0;
    } else {
        // What is neither summary nor full note is read as an event; its key goes to chaveEvento,
        // and chave is left alone.
        d.chaveEvento = texto(raiz, "chNFe");
        d.tpEvento = texto(raiz, "tpEvento");
    }
}

} // namespace

QString textoSituacaoDFe(int cSitNFe)
{
    switch (cSitNFe) {
    case 1: return QStringLiteral("AUTORIZADA");
    case 2: return QStringLiteral("DENEGADA");
    case 3: return QStringLiteral("CANCELADA");
    case 4: return QStringLiteral("ENCERRADA");
    }
    return {};
}

QString nsu15(const QString &nsu)
{
    // Accepts a number with or without its zeros: 123 becomes 000000000000123. Empty text converts
    // to 0 and so gives fifteen zeros.
    const qint64 n = digitos(nsu).toLongLong();
    return QStringLiteral("%1").arg(n, 15, 10, QChar(u'0'));
}

// Leaves distDFeInt open on purpose: the caller adds its query group and then closes the element.
// The state code is omitted when not positive, and an 11-digit document goes out as CPF, any other
// length as CNPJ.
static void cabecalhoDist(EscritorXml &w, Ambiente amb, int cUFAutor, const QString &cnpjCpf)
{
    w.abre("distDFeInt", {{"xmlns", kNs}, {"versao", QStringLiteral("1.01")}});
    w.texto("tpAmb", QString::number(int(amb)));
    if (cUFAutor > 0)
        w.texto("cUFAutor", QString::number(cUFAutor));
    const QString doc = digitos(cnpjCpf);
    w.texto(doc.size() == 11 ? "CPF" : "CNPJ", doc);
}

QByteArray mensagemDistNSU(Ambiente amb, int cUFAutor, const QString &cnpjCpf, const QString &ultNSU)
{
    EscritorXml w;
    cabecalhoDist(w, amb, cUFAutor, cnpjCpf);
    // Groups must be closed in the reverse order of opening, the inner one before distDFeInt.
    w.abre("distNSU");
    w.texto("ultNSU", nsu15(ultNSU));
    w.fecha("distNSU");
    w.fecha("distDFeInt");
    return w.xml();
}

QByteArray mensagemDistChave(Ambiente amb, int cUFAutor, const QString &cnpjCpf, const QString &chave)
{
    EscritorXml w;
    cabecalhoDist(w, amb, cUFAutor, cnpjCpf);
    w.abre("consChNFe");
    w.texto("chNFe", digitos(chave));
    w.fecha("consChNFe");
    w.fecha("distDFeInt");
    return w.xml();
}

QByteArray descompactaDocZip(const QByteArray &base64)
{
    // Decoding is strict, so blanks around the element text have to be trimmed off or they would
    // count as invalid characters.
    const auto dec = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!dec)
        throw std::runtime_error("docZip com base64 inválido");
    const QByteArray &zip = *dec;
    // Zeroing the structure makes zlib use its default allocators.
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)   // gzip or zlib header, detected
        throw std::runtime_error("Falha ao iniciar a descompactação do docZip");
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData()));
    z.avail_in = uInt(zip.size());
    QByteArray saida;
    char buf[16384];
    int r = Z_OK;
    // Unpacks in blocks of up to 16384 bytes: 40000 bytes arrive as 16384, 16384 and 7232. A full
    // buffer calls for another pass even when the input is used up, since zlib may still hold
    // output.
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            // The zlib state has no owner object, so it must be released before each throw.
            inflateEnd(&z);
            throw std::runtime_error("docZip corrompido");
        }
        saida.append(buf, qsizetype(sizeof buf - z.avail_out));
    } while (r != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    // The input ran out before the end marker of the stream: the content was cut short and is
    // refused as a whole.
    if (r != Z_STREAM_END)
        throw std::runtime_error("docZip incompleto");
    return saida;
}

QByteArray compactaDocZip(const QByteArray &xml)
{
    z_stream z{};
    // 15 + 16 asks for a gzip header, one of the two that descompactaDocZip detects, so its output
    // can be read back there.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Falha ao iniciar a compactação");
    // deflateBound gives the worst-case size, which lets a single deflate call with Z_FINISH
    // complete the work without a loop.
    QByteArray saida(qsizetype(deflateBound(&z, uLong(xml.size())) + 32), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(xml.constData()));
    z.avail_in = uInt(xml.size());
    z.next_out = reinterpret_cast<Bytef *>(saida.data());
    z.avail_out = uInt(saida.size());
    const int r = deflate(&z, Z_FINISH);
    // The buffer is cut to the bytes really written. total_out is read before deflateEnd, and the
    // state is released before the result is tested, so the throw below leaks nothing.
    saida.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        throw std::runtime_error("Falha ao compactar");
    return saida.toBase64();
}

RespostaDistribuicao leRetornoDistribuicao(const QByteArray &ret)
{
    RespostaDistribuicao r;
    r.retorno = ret;
    Arvore a(ret);
    xmlNodePtr raiz = a.d ? xmlDocGetRootElement(a.d) : nullptr;
    // Unparseable XML and a different root element end in the same error.
    if (!raiz || !xmlStrEqual(raiz->name, BAD_CAST "retDistDFeInt"))
        throw std::runtime_error("Resposta da distribuição sem retDistDFeInt");
    r.cStat = texto(raiz->children, "cStat").toInt();
    r.xMotivo = texto(raiz->children, "xMotivo");
    r.ultNSU = texto(raiz->children, "ultNSU");
    r.maxNSU = texto(raiz->children, "maxNSU");
    r.dhResp = texto(raiz->children, "dhResp");
    // A reply without a lot is not an error; it returns the status fields and an empty list.
    if (xmlNodePtr lote = procura(raiz->children, "loteDistDFeInt")) {
        for (xmlNodePtr n = lote->children; n; n = n->next) {
            // Only the direct docZip children of the lot are taken; other nodes are passed over.
            if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "docZip"))
                continue;
            DocumentoDistribuido d;
            d.nsu = atributo(n, "NSU");
            d.schema = atributo(n, "schema");
            xmlChar *c = xmlNodeGetContent(n);
            const QByteArray b64(reinterpret_cast<const char *>(c));
            xmlFree(c);
            // The XML must be unpacked before preencheDocumento can read it. An exception from
            // either call abandons the whole reply, with no partial list returned.
            d.xml = descompactaDocZip(b64);
            preencheDocumento(d);
            r.documentos.push_back(std::move(d));
        }
    }
    return r;
}

QString tpEventoManifestacao(Manifestacao m)
{
    switch (m) {
    case Manifestacao::Confirmacao: return QStringLiteral("210200");
    case Manifestacao::Ciencia: return QStringLiteral("210210");
    case Manifestacao::Desconhecimento: return QStringLiteral("210220");
    case Manifestacao::NaoRealizada: return QStringLiteral("210240");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

EventoNFe eventoManifestacao(const QString &chave, const QString &cnpjDestinatario, Manifestacao m, Ambiente amb,
                             const QDateTime &dhEvento, const QString &xJust)
{
    EventoNFe e;
    e.cOrgao = kOrgaoNacional;
    e.tpAmb = amb;
    e.chave = digitos(chave);
    const QString doc = digitos(cnpjDestinatario);
    // The same length rule as in the distribution header: 11 digits fill CPF, anything else fills
    // CNPJ.
    if (doc.size() == 11)
        e.CPF = doc;
    else
        e.CNPJ = doc;
    e.dhEvento = dhEvento;
    e.tpEvento = tpEventoManifestacao(m);
    switch (m) {
    case Manifestacao::Confirmacao: e.descEvento = QStringLiteral("Confirmacao da Operacao"); break;
    case Manifestacao::Ciencia: e.descEvento = QStringLiteral("Ciencia da Operacao"); break;
    case Manifestacao::Desconhecimento: e.descEvento = QStringLiteral("Desconhecimento da Operacao"); break;
    case Manifestacao::NaoRealizada: {
        e.descEvento = QStringLiteral("Operacao nao Realizada");
        const QString just = xJust.trimmed();
        // Measured after trimming, both limits included, so 14 letters padded with spaces are
        // refused. The other manifestations ignore xJust altogether.
        if (just.size() < 15 || just.size() > 255)
            throw std::invalid_argument("A justificativa da operação não realizada deve ter de 15 a 255 caracteres");
        e.detalhes = {{QStringLiteral("xJust"), just}};
        break;
    }
    }
    return e;
}

} // namespace dfe

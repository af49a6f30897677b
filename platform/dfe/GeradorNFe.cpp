#include "GeradorNFe.h"

#include "FusoHorario.h"
#include "Serializador.h"
#include "ValidadorCompilado.h"

#include <libxml/tree.h>
#include <algorithm>
#include <atomic>

namespace dfe {

static std::string textoFalhas(const std::vector<FalhaSchema> &falhas)
{
    QStringList linhas;
    for (const FalhaSchema &f : falhas)
        linhas << f.texto();
    return linhas.join(u'\n').toStdString();
}

ErroSchema::ErroSchema(std::vector<FalhaSchema> falhas)
    : std::runtime_error(textoFalhas(falhas)), falhas_(std::move(falhas))
{
}

namespace {

// The value takes the stand-in's place, character for character (base64 needs no escaping): the
// last SignatureValue, or the first from `desde` on (where the writer began the Signature).
void poeValor(QByteArray &xml, const QByteArray &valor, qsizetype desde = -1)
{
    static const QByteArray abre("<SignatureValue>"), fecha("</SignatureValue>");
    const qsizetype inicio = (desde < 0 ? xml.lastIndexOf(abre) : xml.indexOf(abre, desde)) + abre.size();
    if (inicio < abre.size() || inicio + valor.size() + fecha.size() > xml.size()
        || QByteArrayView(xml).sliced(inicio, valor.size()) != QByteArray(valor.size(), 'A')
        || QByteArrayView(xml).sliced(inicio + valor.size(), fecha.size()) != fecha)
        throw ErroAssinatura("Falha ao assinar o XML: lugar da assinatura não encontrado");
    xml.replace(inicio, valor.size(), valor);
}

// The document's times in the zone of the issuer's state, as they are written, so what is printed
// from this document shows the same times as its XML; its key; no QR code of an earlier signing.
NFeGerada preparaGeracao(Documento &doc)
{
    NFeGerada r;
    HorasNaUFDoEmitente(doc);
    r.chave = preparaChave(doc);
    doc.qrCode.clear();
    doc.urlChave.clear();
    return r;
}

} // namespace

NFeGerada geraNFePelaArvore(Documento &doc, const Assinador &assinador, const Csc &csc)
{
    NFeGerada r = preparaGeracao(doc);
    xmlDoc *xml = montaNFe(doc);
    AssinaturaPendente assinatura;
    try {
        // The whole signed document but for the signature's value, which the schema only sees
        // the form of (base64 of the key's size): the key signs on another thread while this one
        // checks the schema and writes the text (the document stays with the thread that built it).
        assinatura = assinador.preparaAssinatura(xml, "infNFe");
        r.digestValue = assinatura.digestValue;
        if (doc.ide.mod == Modelo::NFCe) {
            r.qrCode = textoQrCode(doc, r.chave, r.digestValue, csc);
            r.urlChave = enderecosConsulta(siglaUF(doc.ide.cUF), doc.ide.tpAmb).urlChave;
            doc.qrCode = r.qrCode;
            doc.urlChave = r.urlChave;
            xmlNs *ns = xmlDocGetRootElement(xml)->ns;
            xmlNode *supl = xmlNewDocNode(xml, ns, BAD_CAST "infNFeSupl", nullptr);
            xmlNewTextChild(supl, ns, BAD_CAST "qrCode", BAD_CAST r.qrCode.toUtf8().constData());
            xmlNewTextChild(supl, ns, BAD_CAST "urlChave", BAD_CAST r.urlChave.toUtf8().constData());
            xmlAddPrevSibling(assinatura.assinatura, supl);
        }
    } catch (...) {
        liberaDocumento(xml);
        throw;
    }
    QByteArray valor;
    std::vector<FalhaSchema> falhas;
    try {
        TarefaParalela chave([&] { valor = assinador.valorAssinatura(assinatura.resumoInfo); });
        falhas = validaDocumento(xml, QStringLiteral("nfe_v4.00.xsd"));
        if (falhas.empty())
            r.xml = escreveDocumento(xml);
        chave.espera();
    } catch (...) {
        liberaDocumento(xml);
        throw;
    }
    liberaDocumento(xml);
    if (!falhas.empty())
        throw ErroSchema(std::move(falhas));
    poeValor(r.xml, valor);
    return r;
}

NFeGerada geraNFe(Documento &doc, const Assinador &assinador, const Csc &csc)
{
    NFeGerada r = preparaGeracao(doc);
    // The note is written once; the digest is taken over infNFe's written bytes, which are its
    // canonical form but for the start tag (the namespace it inherits, the attributes in order).
    // The text is handed to the schema model as it is written, and the key signs once the
    // document has passed: the least work, on the caller's thread (a receipt's signing handed to
    // another thread saved less than the hand-over cost on an idle machine). Whatever the writer
    // tells apart from the canonical form, or the model does not pass, goes the way of the libxml2
    // tree, whose check gives the verdict and its messages.
    static std::atomic<qsizetype> maior{32 * 1024};
    VerificacaoEmFluxo fluxo(modeloCompilado(QStringLiteral("nfe_v4.00.xsd")));
    EscritorXml w(fluxo, maior.load(std::memory_order_relaxed));
    const QString chave = abreNFe(w, doc);
    const qsizetype corpo = w.escrito().size();
    const int divergencias = w.divergencias();
    corpoInfNFe(w, doc, chave);
    const QByteArray id = "NFe" + chave.toLatin1();
    const QByteArray escrito = QByteArray("<NFe xmlns=\"") + kNamespaceNFe + "\"><infNFe versao=\"4.00\" Id=\"" + id + "\">";
    const bool digitos = !chave.isEmpty() && std::all_of(chave.begin(), chave.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (w.divergencias() != divergencias || !digitos || corpo != escrito.size() || !w.escrito().startsWith(escrito))
        return geraNFePelaArvore(doc, assinador, csc);
    const QByteArray inicioCanonico = QByteArray("<infNFe xmlns=\"") + kNamespaceNFe + "\" Id=\"" + id + "\" versao=\"4.00\">";
    const AssinaturaPendente assinatura = assinador.resumoCanonico({inicioCanonico, w.escrito().sliced(corpo)}, id);
    r.digestValue = assinatura.digestValue;
    // What is left to write: the QR code and the Signature.
    if (doc.ide.mod == Modelo::NFCe) {
        r.qrCode = textoQrCode(doc, r.chave, r.digestValue, csc);
        r.urlChave = enderecosConsulta(siglaUF(doc.ide.cUF), doc.ide.tpAmb).urlChave;
        doc.qrCode = r.qrCode;
        doc.urlChave = r.urlChave;
        w.abre("infNFeSupl");
        w.texto("qrCode", r.qrCode);
        w.texto("urlChave", r.urlChave);
        w.fecha("infNFeSupl");
    }
    const qsizetype assinaturaEm = w.escrito().size();
    assinador.escreveAssinatura(w, id, assinatura);
    w.fecha("NFe");
    // Beyond ASCII in an attribute, libxml2 writes the text otherwise.
    if (!w.textoConfere() || fluxo.resultado() != ResultadoCompilado::Passa)
        return geraNFePelaArvore(doc, assinador, csc);
    const QByteArray valor = assinador.valorAssinatura(assinatura.resumoInfo);
    r.xml = w.tomaXml();
    if (r.xml.size() > maior.load(std::memory_order_relaxed))
        maior.store(r.xml.size() + r.xml.size() / 8, std::memory_order_relaxed);
    poeValor(r.xml, valor, assinaturaEm);
    return r;
}

} // namespace dfe

#include "GeradorNFe.h"

#include "FusoHorario.h"
#include "Serializador.h"

#include <libxml/tree.h>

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

NFeGerada geraNFe(Documento &doc, const Assinador &assinador, const Csc &csc)
{
    NFeGerada r;
    // The document's times in the zone of the issuer's state, as they are written, so what is
    // printed from this document shows the same times as its XML.
    HorasNaUFDoEmitente(doc);
    r.chave = preparaChave(doc);
    doc.qrCode.clear();
    doc.urlChave.clear();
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
    // The value takes the stand-in's place, character for character (base64 needs no escaping).
    static const QByteArray abre("<SignatureValue>"), fecha("</SignatureValue>");
    const qsizetype inicio = r.xml.lastIndexOf(abre) + abre.size();
    if (inicio < abre.size() || inicio + valor.size() + fecha.size() > r.xml.size()
        || QByteArrayView(r.xml).sliced(inicio, valor.size()) != QByteArray(valor.size(), 'A')
        || QByteArrayView(r.xml).sliced(inicio + valor.size(), fecha.size()) != fecha)
        throw ErroAssinatura("Falha ao assinar o XML: lugar da assinatura não encontrado");
    r.xml.replace(inicio, valor.size(), valor);
    return r;
}

} // namespace dfe

#include "GeradorNFe.h"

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
    r.chave = preparaChave(doc);
    doc.qrCode.clear();
    doc.urlChave.clear();
    xmlDoc *xml = montaNFe(doc);
    try {
        xmlNode *assinatura = assinador.assina(xml, "infNFe");
        r.digestValue = digestValue(xml);
        if (doc.ide.mod == Modelo::NFCe) {
            r.qrCode = textoQrCode(doc, r.chave, r.digestValue, csc);
            r.urlChave = enderecosConsulta(siglaUF(doc.ide.cUF), doc.ide.tpAmb).urlChave;
            doc.qrCode = r.qrCode;
            doc.urlChave = r.urlChave;
            xmlNs *ns = xmlDocGetRootElement(xml)->ns;
            xmlNode *supl = xmlNewDocNode(xml, ns, BAD_CAST "infNFeSupl", nullptr);
            xmlNewTextChild(supl, ns, BAD_CAST "qrCode", BAD_CAST r.qrCode.toUtf8().constData());
            xmlNewTextChild(supl, ns, BAD_CAST "urlChave", BAD_CAST r.urlChave.toUtf8().constData());
            xmlAddPrevSibling(assinatura, supl);
        }
        std::vector<FalhaSchema> falhas = validaDocumento(xml, QStringLiteral("nfe_v4.00.xsd"));
        if (!falhas.empty())
            throw ErroSchema(std::move(falhas));
        r.xml = escreveDocumento(xml);
    } catch (...) {
        liberaDocumento(xml);
        throw;
    }
    liberaDocumento(xml);
    return r;
}

} // namespace dfe

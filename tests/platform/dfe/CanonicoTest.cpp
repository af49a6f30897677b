// The signature's own canonical form against libxml2's canonicalizer, on the documents the system
// signs and on the corners of the rules (namespaces in scope, undeclarations, attribute order,
// escapes, comments); and the fallback for what it does not handle.
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "dfe/Serializador.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"

#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/tree.h>

using namespace dfe;

namespace {

int dentro(void *apex, xmlNodePtr no, xmlNodePtr pai)
{
    for (xmlNodePtr n = (no && no->type == XML_NAMESPACE_DECL) ? pai : no; n; n = n->parent)
        if (n == static_cast<xmlNodePtr>(apex))
            return 1;
    return 0;
}

QByteArray libxml2(xmlDoc *doc, xmlNode *apex)
{
    xmlChar *out = nullptr;
    xmlBufferPtr buf = xmlBufferCreate();
    xmlOutputBufferPtr o = xmlOutputBufferCreateBuffer(buf, nullptr);
    xmlC14NExecute(doc, dentro, apex, XML_C14N_1_0, nullptr, 0, o);
    xmlOutputBufferClose(o);
    QByteArray r(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    xmlFree(out);
    return r;
}

void confere(const QByteArray &xml, const char *apex)
{
    xmlDoc *doc = leDocumento(xml);
    xmlNode *n = procuraElemento(xmlDocGetRootElement(doc), apex);
    ASSERT_NE(n, nullptr) << apex;
    EXPECT_EQ(canonicoC14N(doc, n), libxml2(doc, n)) << apex << " in " << xml.left(120).toStdString();
    liberaDocumento(doc);
}

} // namespace

TEST(Canonico, IgualAoDaLibxml2)
{
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    auto cert = CertificadoA1::carregaPfx(fakes::certificadosTeste().clientePfx, fakes::certificadosTeste().senhaPfx);
    Assinador assinador(cert);
    Documento d = fakes::amostraNFCe(20, 7);
    const NFeGerada g = geraNFe(d, assinador, Csc{1, QStringLiteral("123456789012345678901234567890123456")});
    for (const char *apex : {"infNFe", "SignedInfo", "infNFeSupl", "det"})
        confere(g.xml, apex);

    const char *casos[] = {
        // prefixes in scope at the apex, unused ones too; a default that changes and is undone
        R"(<r xmlns="urn:a" xmlns:p="urn:p" xmlns:z="urn:z"><p:b z="1" a="2" p:c="3" xmlns:q="urn:q"><c xmlns="urn:c"><d xmlns="">t</d></c></p:b></r>)",
        // escapes in text and attributes, comments left out, CDATA as text, redundant declarations
        "<r xmlns=\"urn:a\"><b x=\"&quot;&amp;&lt;&#9;&#10;&#13;\">a&amp;b&lt;c&gt;d\"e&#13;<!-- fora --><![CDATA[<x>]]><e xmlns=\"urn:a\"/></b></r>",
        // no namespace at all, empty elements, non-ASCII text
        "<r><b><vazio/>ação ©</b></r>",
    };
    for (const char *c : casos)
        confere(QByteArray(c), "b");
}

TEST(Canonico, InstrucaoDeProcessamentoUsaOCaminhoGeral)
{
    confere(QByteArray("<r xmlns=\"urn:a\"><b>x<?pi dados?>y</b></r>"), "b");
    confere(QByteArray("<r xml:lang=\"pt\"><b>x</b></r>"), "b");
}

// The receipt built straight as a tree is the one the text gives when read back: same canonical
// form, line ends included; a character XML cannot carry fails as the reading does.
TEST(Canonico, ArvoreMontadaIgualATextoLido)
{
    Documento d = fakes::amostraNFCe(5, 9);
    d.infCpl = QStringLiteral("linha 1\r\nlinha 2\rfim & <ok> \"aspas\" ção");
    // texts on both sides of the length kept inside a node
    d.infAdFisco = QStringLiteral("QUINZE CARACTER");
    d.det.front().prod.xProd = QStringLiteral("DEZESSEIS CARACT");
    const QByteArray texto = serializaNFe(d);
    xmlDoc *lido = leDocumento(texto);
    xmlDoc *montado = montaNFe(d);
    EXPECT_EQ(canonicoC14N(montado, xmlDocGetRootElement(montado)), canonicoC14N(lido, xmlDocGetRootElement(lido)));
    liberaDocumento(lido);
    liberaDocumento(montado);

    d.infCpl = QStringLiteral("sino \x07");
    EXPECT_THROW(leDocumento(serializaNFe(d)), std::runtime_error);
    EXPECT_THROW(liberaDocumento(montaNFe(d)), std::runtime_error);
}

// The written document against libxml2's own writing of the same tree: the receipt as it is
// signed, and the corners (escapes in text and attributes, prefixes, empty elements, non-ASCII
// text); what the direct way leaves to libxml2 (comments, CDATA, a non-ASCII attribute) alike.
TEST(Canonico, EscritaIgualADaLibxml2)
{
    auto dump = [](xmlDoc *doc) {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
        QByteArray r(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
        xmlBufferFree(buf);
        return r;
    };
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    auto cert = CertificadoA1::carregaPfx(fakes::certificadosTeste().clientePfx, fakes::certificadosTeste().senhaPfx);
    Assinador assinador(cert);
    Documento d = fakes::amostraNFCe(20, 11);
    d.infCpl = QStringLiteral("linha 1\r\nlinha 2\tfim & <ok> \"aspas\" ção");
    xmlDoc *montado = montaNFe(d);
    assinador.assina(montado, "infNFe");
    EXPECT_EQ(escreveDocumento(montado), dump(montado));
    liberaDocumento(montado);

    const char *casos[] = {
        R"(<r xmlns="urn:a" xmlns:p="urn:p"><p:b z="1" a="2" p:c="3" xmlns:q="urn:q"><c xmlns="urn:c"><d xmlns="">t</d></c></p:b></r>)",
        "<r><b x=\"&quot;&amp;&lt;&gt;&#9;&#10;&#13;'\">a&amp;b&lt;c&gt;d\"e'&#13;&#9;\n</b><vazio/><v2></v2><n>ação © €</n></r>",
        "<r><b>x<!-- nota --></b></r>",
        "<r><b><![CDATA[<x>]]></b></r>",
        "<r><b x=\"ação\">y</b></r>",
    };
    for (const char *c : casos) {
        xmlDoc *doc = leDocumento(QByteArray(c));
        EXPECT_EQ(escreveDocumento(doc), dump(doc)) << c;
        liberaDocumento(doc);
    }
}

// The signature's own canonical form against libxml2's canonicalizer, on the documents the system
// signs and on the corners of the rules (namespaces in scope, undeclarations, attribute order,
// escapes, comments); and the fallback for what it does not handle.
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "dfe/Serializador.h"
#include "dfe/ValidadorCompilado.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"

#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <cstring>
#include <functional>
#include <string>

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

namespace {

struct Ajuste {
    const char *nome;
    std::function<void(Documento &)> aplica;
    bool divergente = false;   // written otherwise than canonically inside infNFe
};

const Ajuste kNotas[] = {
    {"NFC-e", [](Documento &) {}},
    {"NF-e", [](Documento &d) {
         d.ide.mod = Modelo::NFe;
         d.ide.tpImp = 1;
         d.ide.indPres = 1;
     }},
    {"produção", [](Documento &d) { d.ide.tpAmb = Ambiente::Producao; }},
    {"escapes e acentos", [](Documento &d) {
         d.infCpl = QStringLiteral("fim & <ok> \"aspas\" 'apóstrofo' ção ÿ >");
         d.infAdFisco = QStringLiteral("A&B");
         d.emitente.xFant = QStringLiteral("CAFÉ & CIA <LOJA>");
         d.det.back().infAdProd = QStringLiteral("\"quoted\" & <tag>");
     }},
    // an empty element, written "<cobr/>" but "<cobr></cobr>" canonically
    {"cobr vazio", [](Documento &d) { d.cobr = Cobranca{}; }, true},
    {"contingência", [](Documento &d) {
         d.ide.tpEmis = 9;
         d.ide.dhCont = d.ide.dhEmi;
         d.ide.xJust = QStringLiteral("Falha de comunicação com a autoridade");
     }},
};

} // namespace

// The note written once (its text checked by the schema model as it is written, the digest over
// the written infNFe) against the way of the libxml2 tree: the same signed bytes on every model
// and corner; and the pieces it stands on: the text is what escreveDocumento writes of the built
// tree, infNFe's canonical form is its written bytes but for the start tag, and the check by
// events gives libxml2's verdict on the text.
TEST(Canonico, EscritaUnicaIgualAoCaminhoDaArvore)
{
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    auto cert = CertificadoA1::carregaPfx(fakes::certificadosTeste().clientePfx, fakes::certificadosTeste().senhaPfx);
    Assinador assinador(cert);
    const Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    for (const Ajuste &caso : kNotas) {
        SCOPED_TRACE(caso.nome);
        Documento d = fakes::amostraNFCe(20, 7);
        caso.aplica(d);
        preparaChave(d);
        Documento pelaArvore = d;
        const NFeGerada a = geraNFe(d, assinador, csc);
        const NFeGerada b = geraNFePelaArvore(pelaArvore, assinador, csc);
        EXPECT_EQ(a.xml, b.xml);
        EXPECT_EQ(a.digestValue, b.digestValue);
        EXPECT_EQ(a.qrCode, b.qrCode);
        EXPECT_EQ(a.urlChave, b.urlChave);
        EXPECT_EQ(d.qrCode, pelaArvore.qrCode);
        EXPECT_TRUE(verificaAssinatura(a.xml, "infNFe").isEmpty());

        Documento semQr = pelaArvore;
        semQr.qrCode.clear();
        VerificacaoEmFluxo fluxo(modeloCompilado(QStringLiteral("nfe_v4.00.xsd")));
        EscritorXml w(fluxo);
        const QString chave = abreNFe(w, semQr);
        const qsizetype corpo = w.escrito().size();
        const int divergencias = w.divergencias();
        corpoInfNFe(w, semQr, chave);
        EXPECT_EQ(w.divergencias() != divergencias, caso.divergente);
        w.fecha("NFe");
        const QByteArray texto = w.escrito().toByteArray();
        xmlDoc *montado = montaNFe(semQr);
        EXPECT_EQ(texto, escreveDocumento(montado));
        const QByteArray inicio = "<infNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" Id=\"NFe" + chave.toLatin1() + "\" versao=\"4.00\">";
        const QByteArray canonico = canonicoC14N(montado, procuraElemento(xmlDocGetRootElement(montado), "infNFe"));
        EXPECT_EQ(canonico == inicio + texto.sliced(corpo, texto.size() - corpo - qsizetype(std::strlen("</NFe>"))), !caso.divergente);
        liberaDocumento(montado);
        // The check by events as the text was written gives libxml2's verdict on the text read back.
        EXPECT_EQ(fluxo.resultado(), validaXml(texto, QStringLiteral("nfe_v4.00.xsd")).empty() ? ResultadoCompilado::Passa
                                                                                               : ResultadoCompilado::Falha);
    }
}

// What the writer tells apart from the canonical form (an empty element) and what the model
// turns down both go the way of the tree: the same ErroSchema, libxml2's messages.
TEST(Canonico, EscritaUnicaRecusadaComoPelaArvore)
{
    defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    auto cert = CertificadoA1::carregaPfx(fakes::certificadosTeste().clientePfx, fakes::certificadosTeste().senhaPfx);
    Assinador assinador(cert);
    const Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    const Ajuste casos[] = {
        {"pag vazio", [](Documento &d) {
             d.pag.clear();
             d.vTroco.reset();
         }},
        {"NCM curto", [](Documento &d) { d.det.front().prod.NCM = QStringLiteral("2203000"); }},
        {"quebras de linha e tabulação", [](Documento &d) { d.infCpl = QStringLiteral("linha 1\r\nlinha 2\rfim\ttab €"); }},
        {"UF inexistente e CEP curto", [](Documento &d) {
             d.emitente.ender.UF = QStringLiteral("XX");
             d.emitente.ender.CEP = QStringLiteral("1310100");
         }},
    };
    auto falhas = [&](Documento d, bool arvore) -> QString {
        try {
            arvore ? geraNFePelaArvore(d, assinador, csc) : geraNFe(d, assinador, csc);
        } catch (const ErroSchema &e) {
            return QString::fromStdString(e.what());
        }
        return {};
    };
    for (const Ajuste &caso : casos) {
        SCOPED_TRACE(caso.nome);
        Documento d = fakes::amostraNFCe(3, 8);
        caso.aplica(d);
        preparaChave(d);
        const QString pelaArvore = falhas(d, true);
        EXPECT_FALSE(pelaArvore.isEmpty());
        EXPECT_EQ(falhas(d, false), pelaArvore);
        // the check by events turns the note down by itself, before the way of the tree
        VerificacaoEmFluxo fluxo(modeloCompilado(QStringLiteral("nfe_v4.00.xsd")));
        EscritorXml w(fluxo);
        corpoInfNFe(w, d, abreNFe(w, d));
        w.fecha("NFe");
        EXPECT_NE(fluxo.resultado(), ResultadoCompilado::Passa);
    }
}

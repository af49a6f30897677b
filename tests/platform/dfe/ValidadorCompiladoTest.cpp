// The compiled schema check against libxml2's: it may turn down more, never let through more.

#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/GeradorNFe.h"
#include "dfe/Mensagens.h"
#include "dfe/Serializador.h"
#include "dfe/FusoHorario.h"
#include "dfe/ValidadorCompilado.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"
#include "platform/nfse/Comum.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <gtest/gtest.h>

namespace vcteste {

using namespace dfe;
using db::Decimal;


// Runs the project's compiled schema check and libxml2's schema validator on the same documents
// and compares their verdicts. A sample goes through le, is altered by one of mutacoes, written
// and read again, then judged by Libxml, by verificaDocumento on the tree and by verificaEmFluxo
// on the events. diferencial drives that loop and sums the outcome in a Contagem, whose
// proportions the tests bound. Other tests change fields before a note is generated, or judge tiny
// schemas written by escreveSchema, where most verdicts must be equal. The fixture's tests share
// one signer and one schema folder, both set up before the first of them.
const QString kNFe = QStringLiteral(VAREJO_SCHEMAS_NFE);

// libxml2's verdict alone, straight from the library (validaDocumento now asks the compiled one first).
class Libxml {
public:
    // Loads one schema for the whole life of the object. A file that cannot be read or parsed
    // leaves schema_ null, so callers ask carregou before the first aceita.
    explicit Libxml(const QString &caminho)
    {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
        // An empty handler keeps libxml2 from printing each schema error to stderr. The failure
        // still shows as the null result of the parse.
        xmlSchemaSetParserStructuredErrors(pc, [](void *, xmlErrorPtr) {}, nullptr);
        schema_ = xmlSchemaParse(pc);
        xmlSchemaFreeParserCtxt(pc);
    }
    // Releases what the constructor loaded; after a failed load the pointer is null, which
    // xmlSchemaFree accepts.
    ~Libxml() { xmlSchemaFree(schema_); }
    bool carregou() const { return schema_ != nullptr; }

    // Gives a yes or no, without messages. The document is borrowed, so the caller's Doc still
    // frees it.
    bool aceita(xmlDoc *doc) const
    {
        // A fresh validation context for each document keeps errors and ID state of one verdict
        // out of the next, while the parsed schema is reused.
        xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema_);
        xmlSchemaSetValidStructuredErrors(vc, [](void *, xmlErrorPtr) {}, nullptr);
        const int r = xmlSchemaValidateDoc(vc, doc);
        xmlSchemaFreeValidCtxt(vc);
        // xmlSchemaValidateDoc gives 0 for a valid document, a positive error code for an invalid
        // one and -1 for an internal error. Both non-zero kinds count as a rejection here.
        return r == 0;
    }

private:
    // Owned by this object, from xmlSchemaParse in the constructor to xmlSchemaFree in the
    // destructor.
    xmlSchemaPtr schema_ = nullptr;
};

using Doc = std::unique_ptr<xmlDoc, void (*)(xmlDoc *)>;

// Parses without touching the network and without printing errors. Text that is not well formed
// gives a null Doc, which callers test when a mutation may have broken the document. Blank text
// nodes are kept, since XML_PARSE_NOBLANKS is not set.
Doc le(const QByteArray &xml)
{
    return Doc(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR),
               xmlFreeDoc);
}

// Writes the tree as UTF-8 text, so that a mutated tree can be parsed again as if it had just
// arrived.
QByteArray escreve(xmlDoc *doc)
{
    xmlChar *s = nullptr;
    int n = 0;
    xmlDocDumpMemoryEnc(doc, &s, &n, "UTF-8");
    // The bytes are copied by their length n before the buffer, which libxml2 allocated, is
    // released.
    QByteArray r(reinterpret_cast<const char *>(s), n);
    xmlFree(s);
    return r;
}

// Lists elements in document order, a parent before its children: for a holding b and c, followed
// by d, the list is a, b, c, d. Two parses of the same text thus give the same element at the same
// index, which diferencial relies on.
void elementos(xmlNode *n, std::vector<xmlNode *> &lista)
{
    for (; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) {
            lista.push_back(n);
            // The recursion goes down to the children while the loop moves across the siblings, so
            // text and comment nodes are stepped over without ending the walk.
            elementos(n->children, lista);
        }
}

// Steps over blank text and comments between elements. Null means that n is the last element of
// its parent.
xmlNode *proximoElemento(xmlNode *n)
{
    for (n = n->next; n && n->type != XML_ELEMENT_NODE; n = n->next) {}
    return n;
}

// True when no child is an element, so an empty element counts as a leaf as well as one that holds
// just text. The mutations use this to tell values from groups.
bool folha(xmlNode *n)
{
    for (xmlNode *c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return false;
    return true;
}

// Replaces the content of an element with raw text. Calling this on a group would drop its
// children, which is why the value mutations check folha first.
void defineTexto(xmlNode *n, const QByteArray &v)
{
    // Clearing and adding are two calls because xmlNodeSetContent reads its argument as XML
    // content, where & starts an entity, while xmlNodeAddContentLen takes the bytes as plain text.
    xmlNodeSetContent(n, nullptr);
    xmlNodeAddContentLen(n, BAD_CAST v.constData(), int(v.size()));
}

// One named way to damage a document. The name appears in failure messages, and diferencial also
// compares it with "remove" to leave out the root.
struct Mutacao {
    const char *nome;
    // false when it does not apply to the element
    std::function<bool(xmlNode *)> aplica;
};

QByteArray texto(xmlNode *n)
{
    // xmlNodeGetContent hands over a new buffer with entities already resolved, so it is copied
    // and then freed here.
    xmlChar *s = xmlNodeGetContent(n);
    QByteArray r(reinterpret_cast<const char *>(s));
    xmlFree(s);
    return r;
}

// Every mutation on every element of the sample, each on a fresh copy.
const std::vector<Mutacao> &mutacoes()
{
    // Turns a function from text to text into a mutation. With "12.50" in a leaf, "digito a mais"
    // writes "12.500" and "um a menos" writes "12.5"; a group is skipped, as it has no value of
    // its own.
    auto valor = [](std::function<QByteArray(const QByteArray &)> f) {
        return [f](xmlNode *n) {
            if (!folha(n))
                return false;
            defineTexto(n, f(texto(n)));
            return true;
        };
    };
    // Built on the first call and shared from then on. The lambdas keep no state between calls, so
    // the same entry can serve every element and sample.
    static const std::vector<Mutacao> m = {
        {"remove", [](xmlNode *n) { xmlUnlinkNode(n); xmlFreeNode(n); return true; }},
        {"duplica", [](xmlNode *n) { xmlAddNextSibling(n, xmlCopyNode(n, 1)); return true; }},
        {"troca com o seguinte",
         [](xmlNode *n) {
             // The following element is moved in front of this one: a, b becomes b, a. The last
             // element of a parent has nothing to change places with, so the mutation does not
             // apply.
             xmlNode *p = proximoElemento(n);
             if (!p)
                 return false;
             xmlUnlinkNode(p);
             xmlAddPrevSibling(n, p);
             return true;
         }},
        {"nome desconhecido", [](xmlNode *n) { xmlNodeSetName(n, BAD_CAST "xDesconhecido"); return true; }},
        {"outro namespace",
         [](xmlNode *n) {
             // With a null prefix this is a default namespace declaration. On an element that had
             // none of its own, it is written out as xmlns, and children without a prefix are read
             // back into the new namespace too.
             xmlSetNs(n, xmlNewNs(n, BAD_CAST "http://exemplo.invalid/ns", nullptr));
             return true;
         }},
        {"sem namespace", [](xmlNode *n) { xmlSetNs(n, nullptr); xmlNewNs(n, BAD_CAST "", nullptr); return true; }},
        {"filho desconhecido", [](xmlNode *n) { xmlNewTextChild(n, n->ns, BAD_CAST "xExtra", BAD_CAST "1"); return true; }},
        {"texto num grupo",
         [](xmlNode *n) {
             // Loose text is an error in a group that allows just elements, but in a leaf it would
             // be part of the value, so leaves are left to the value mutations.
             if (folha(n))
                 return false;
             xmlAddChild(n, xmlNewText(BAD_CAST "solto"));
             return true;
         }},
        {"vazio", valor([](const QByteArray &) { return QByteArray(); })},
        {"letra a mais", valor([](const QByteArray &v) { return v + "X"; })},
        {"digito a mais", valor([](const QByteArray &v) { return v + "0"; })},
        {"um a menos", valor([](const QByteArray &v) { return v.left(v.size() - 1); })},
        {"acento", valor([](const QByteArray &v) { return v + "\xC3\xA9"; })},
        {"acento no lugar do ultimo", valor([](const QByteArray &v) { return v.left(v.size() - 1) + "\xC3\xA9"; })},
        {"fora do Latin-1", valor([](const QByteArray &v) { return v + "\xE2\x82\xAC"; })},
        {"\\r no meio", valor([](const QByteArray &v) { return v.left(1) + "\r" + v.mid(1); })},
        {"\\n no fim", valor([](const QByteArray &v) { return v + "\n"; })},
        {"espacos em volta", valor([](const QByteArray &v) { return " " + v + " "; })},
        {"espacos duplos", valor([](const QByteArray &v) { return v.left(1) + "  " + v.mid(1); })},
        {"longo", valor([](const QByteArray &v) { return v + QByteArray(70, 'A'); })},
        {"longo acentuado", valor([](const QByteArray &v) { return v + QByteArray(30, 'A') + "\xC3\xA9"; })},
        {"negativo", valor([](const QByteArray &v) { return "-" + v; })},
        {"com sinal", valor([](const QByteArray &v) { return "+" + v; })},
        {"zero a esquerda", valor([](const QByteArray &v) { return "0" + v; })},
        {"virgula decimal", valor([](const QByteArray &v) { QByteArray x = v; return x.replace('.', ','); })},
        {"^ e $", valor([](const QByteArray &v) { return "^" + v + "$"; })},
        {"controle", valor([](const QByteArray &v) { return v + "\x01"; })},
        {"atributo a mais", [](xmlNode *n) { xmlNewProp(n, BAD_CAST "extra", BAD_CAST "1"); return true; }},
        {"atributo com namespace", [](xmlNode *n) {
             // xsi:nil belongs to XSD itself and needs no declaration in the schema, yet it is
             // valid just on an element declared nillable. Both checks therefore have to treat it
             // apart from ordinary attributes.
             xmlNewNsProp(n, xmlNewNs(n, BAD_CAST "http://www.w3.org/2001/XMLSchema-instance", BAD_CAST "xsi"),
                          BAD_CAST "nil", BAD_CAST "true");
             return true;
         }},
        {"sem atributos",
         [](xmlNode *n) {
             // Namespace declarations are not in properties, so an element that carries just xmlns
             // counts as having no attributes.
             if (!n->properties)
                 return false;
             // xmlRemoveProp unlinks and frees the first attribute, which moves properties on to
             // the next one; the loop ends when the list is empty.
             while (n->properties)
                 xmlRemoveProp(n->properties);
             return true;
         }},
        {"atributo alterado",
         [](xmlNode *n) {
             if (!n->properties)
                 return false;
             for (xmlAttr *a = n->properties; a; a = a->next) {
                 // The value comes back as a new string with entities resolved. An attribute
                 // without content may give null, which QByteArray takes as empty and xmlFree
                 // ignores.
                 xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
                 const QByteArray x = QByteArray(reinterpret_cast<const char *>(v)) + "9";
                 xmlFree(v);
                 // The 9 goes at the end, so "4.00" becomes "4.009". Setting an attribute that
                 // exists changes it in place, which keeps the list being walked intact.
                 xmlSetProp(n, a->name, BAD_CAST x.constData());
             }
             return true;
         }},
        {"atributo de outro irmao",
         [](xmlNode *n) {
             // the sibling's nItem on this one: a repeated item number
             xmlNode *p = proximoElemento(n);
             // Both elements need an attribute, or there would be nothing to copy or to make
             // equal.
             if (!p || !n->properties || !p->properties)
                 return false;
             xmlChar *v = xmlGetProp(n, n->properties->name);
             // The value goes from this element to the next: with nItem="1" here and nItem="2"
             // there, both end up as "1". Each value is fine alone, so just a uniqueness rule can
             // turn the pair down.
             xmlSetProp(p, n->properties->name, v);
             xmlFree(v);
             return true;
         }},
    };
    return m;
}

// Tally of one sample. casos counts the mutants that could still be parsed; the other fields count
// disagreements and rejections among them.
struct Contagem {
    // aMais counts mutants libxml2 accepts and the tree check does not. Such extra strictness is
    // tolerated up to the limit set in the tests.
    int casos = 0, rejeitadosPelaLibxml = 0, aMais = 0;
    // Counted apart from aMais: a mutant the tree check already turned down is not counted here
    // again, so the two can be added without counting a mutant twice.
    int aMaisEmFluxo = 0;   // passed by the tree's check, turned down by the check by events
};

// The sample passes both; after each mutation, a rejection by libxml2 is a rejection by the compiled
// check, of the tree and by events alike.
Contagem diferencial(const QByteArray &xml, const QString &caminhoXsd)
{
    // Returned with zeros if a schema fails to load. The callers' bounds then fail as well, since
    // 0 is neither greater than 0 / 2 nor less than 0 / 20.
    Contagem c;
    Libxml lib(caminhoXsd);
    EXPECT_TRUE(lib.carregou()) << caminhoXsd.toStdString();
    std::shared_ptr<SchemaCompilado> comp = compilaSchema(caminhoXsd);
    EXPECT_TRUE(comp) << caminhoXsd.toStdString();
    // ASSERT macros cannot be used in a function that returns a value, so the failures are
    // recorded with EXPECT and this test stops before a null schema is used.
    if (!lib.carregou() || !comp)
        return c;
    Doc base = le(xml);
    // The untouched sample has to pass all three checks first. If it were already invalid, every
    // mutant would be rejected for a reason that has nothing to do with its mutation.
    EXPECT_TRUE(lib.aceita(base.get()));
    EXPECT_EQ(verificaDocumento(*comp, base.get()), ResultadoCompilado::Passa);
    EXPECT_EQ(verificaEmFluxo(comp, xmlDocGetRootElement(base.get())), ResultadoCompilado::Passa);
    // The list from the unchanged tree gives the number of elements and, later, their names for
    // the messages.
    std::vector<xmlNode *> todos;
    elementos(xmlDocGetRootElement(base.get()), todos);
    for (size_t k = 0; k < todos.size(); ++k) {
        for (const Mutacao &m : mutacoes()) {
            Doc d = le(xml);
            std::vector<xmlNode *> alvo;
            elementos(xmlDocGetRootElement(d.get()), alvo);
            // Without its root the document would have nothing left to judge, so this one pair is
            // passed over.
            if (k == 0 && std::string_view(m.nome) == "remove")
                continue;
            // A mutation that does not apply leaves the document as it was, and counting it would
            // add a valid case that tests nothing.
            if (!m.aplica(alvo[k]))
                continue;
            // through text and back, as a document arrives (and with fresh ID tables)
            Doc mutado = le(escreve(d.get()));
            // Some mutants are no longer XML at all, such as a duplicated root or a value holding
            // the control character \x01. Neither validator gets to see them, and they stay out of
            // casos.
            if (!mutado)
                continue;
            ++c.casos;
            const bool libxml = lib.aceita(mutado.get());
            const ResultadoCompilado r = verificaDocumento(*comp, mutado.get());
            const ResultadoCompilado f = verificaEmFluxo(comp, xmlDocGetRootElement(mutado.get()));
            // An unsupported answer would be neither a pass nor a fail. The samples' schemas must
            // be fully covered by the model, so it is an error even where libxml2 accepts.
            EXPECT_NE(r, ResultadoCompilado::NaoSuportado) << m.nome;
            EXPECT_NE(f, ResultadoCompilado::NaoSuportado) << m.nome;
            // Here is the one-way rule. If libxml2 rejects, both compiled checks must reject; if
            // it accepts, a rejection is merely counted, first for the tree and otherwise for the
            // events.
            if (!libxml) {
                ++c.rejeitadosPelaLibxml;
                EXPECT_EQ(r, ResultadoCompilado::Falha)
                    << m.nome << " em " << reinterpret_cast<const char *>(todos[k]->name) << " (elemento " << k << ")";
                EXPECT_EQ(f, ResultadoCompilado::Falha)
                    << "por eventos: " << m.nome << " em " << reinterpret_cast<const char *>(todos[k]->name) << " (elemento " << k << ")";
            } else if (r != ResultadoCompilado::Passa) {
                ++c.aMais;
            } else if (f != ResultadoCompilado::Passa) {
                ++c.aMaisEmFluxo;
            }
        }
    }
    return c;
}

// Holds what the tests with signed samples share. The certificate is loaded once for the suite and
// not once per test, and a test must not replace the signer, as the next ones use it too.
class ValidadorCompiladoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before any test runs, because some calls name a schema without a folder, as
        // validaDocumento does with "nfe_v4.00.xsd".
        defineDiretorioSchemas(kNFe);
        const auto &t = fakes::certificadosTeste();
        assinador_ = new Assinador(CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
    }
    static void TearDownTestSuite()
    {
        delete assinador_;
        // Clearing the pointer after the delete leaves no dangling value should the suite be set
        // up again in the same process.
        assinador_ = nullptr;
    }
    static Assinador *assinador_;
};

// A static member that is not inline needs this one definition outside the class; it stays null
// until SetUpTestSuite fills it.
Assinador *ValidadorCompiladoTest::assinador_ = nullptr;

// Builds a supplier's note with three items of different tax groups, freight and two instalments,
// so that one sample brings many kinds of element for the mutations to reach.
fakes::NotaFornecedor notaComGrupos()
{
    // Amounts are made from text and not from double, so 3.24 enters as exactly that and no binary
    // rounding reaches the XML.
    const auto dec = [](const char *s) { return Decimal::fromString(QString::fromLatin1(s)); };
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = QStringLiteral("12345678000195");
    n.vFreteNota = dec("12.50");
    fakes::ItemNotaFornecedor a;
    a.cProd = QStringLiteral("A1");
    a.xProd = QStringLiteral("REFRIGERANTE LATA");
    a.qCom = dec("12");
    a.vUnCom = dec("3.50");
    a.pICMS = dec("18");
    // st and ret begin as copies of a, so a field set on a above this line reaches all three
    // items, and one set on it later would not.
    fakes::ItemNotaFornecedor st = a;
    st.cProd = QStringLiteral("B2");
    st.xProd = QStringLiteral("ÁGUA MINERAL COM GÁS");
    st.CST = QStringLiteral("10");
    // The figures agree with each other: 18% of 60 is 10.80, 18% of 12 x 3.50 is 7.56, and the
    // difference is the 3.24 of vICMSST.
    st.vBCST = dec("60");
    st.pICMSST = dec("18");
    st.vICMSST = dec("3.24");
    fakes::ItemNotaFornecedor ret = a;
    ret.cProd = QStringLiteral("C3");
    ret.CST = QStringLiteral("60");
    // Here too the sums close: 18% of 40 is 7.20, which is 1.20 in vICMSSubstituto plus 6 in
    // vICMSSTRet.
    ret.vBCSTRet = dec("40");
    ret.pST = dec("18");
    ret.vICMSSubstituto = dec("1.20");
    ret.vICMSSTRet = dec("6");
    // The taxed unit differs from the sold one, 1 CX against a quantity of 12, so this item does
    // not merely repeat the same unit and quantity in both places.
    ret.uTrib = QStringLiteral("CX");
    ret.qTrib = dec("1");
    n.itens = {a, st, ret};
    n.dups = {{QStringLiteral("001"), QDate(2027, 1, 20), dec("30")}, {QStringLiteral("002"), QDate(2027, 2, 20), dec("35.50")}};
    return n;
}

// Generates a signed consumer note with the given number of items and keeps just its XML. Errors
// arrive as exceptions from geraNFe, which end the calling test.
QByteArray nfceAssinada(Assinador &a, int itens)
{
    Documento d = fakes::amostraNFCe(itens);
    return geraNFe(d, a, Csc{1, QStringLiteral("123456789012345678901234567890123456")}).xml;
}

// Runs the differential check over six kinds of message, each against its own schema, and then
// looks at the proportions of the result.
TEST_F(ValidadorCompiladoTest, NaoDeixaPassarOQueALibxmlRecusa)
{
    fakes::NotaFornecedor n = notaComGrupos();
    // Without the protocol the note stands alone and is judged by nfe_v4.00.xsd. The copy
    // generated further down keeps the default and is judged by procNFe_v4.00.xsd.
    n.protocolo = false;
    QString chave;
    // Besides returning the XML, the call fills chave, which the cancellation and the correction
    // letter below need. The note therefore has to be generated before the events.
    const QByteArray nfe = fakes::notaFornecedor(n, &chave);
    const QDateTime agora = QDateTime::currentDateTime();
    const EventoNFe canc = eventoCancelamento(chave, QStringLiteral("135260000000001"),
                                              QStringLiteral("Erro na digitação do pedido"), Ambiente::Homologacao, agora);
    const EventoNFe cce = eventoCartaCorrecao(chave, QStringLiteral("Onde se lê caixa, leia-se fardo"), 2,
                                              Ambiente::Homologacao, agora);
    Inutilizacao inut;
    inut.cUF = 35;
    inut.ano = 26;
    inut.CNPJ = fakes::certificadosTeste().cnpj;
    inut.nNFIni = 10;
    inut.nNFFin = 12;
    // The accents here and in the event texts put characters of two bytes in UTF-8 into the
    // samples, besides those that the mutations add.
    inut.xJust = QStringLiteral("Numeração pulada por falha do equipamento");
    const QByteArray proc = fakes::notaFornecedor(notaComGrupos());
    const QByteArray nfce = nfceAssinada(*assinador_, 2);
    // Ties each sample to its schema file. The events ask schemaEnvio for theirs, so the test
    // follows whatever schema the event itself names for sending.
    const struct {
        const char *nome;
        QByteArray xml;
        QString xsd;
    } amostras[] = {
        {"NF-e", nfe, QStringLiteral("nfe_v4.00.xsd")},
        {"nfeProc", proc, QStringLiteral("procNFe_v4.00.xsd")},
        {"NFC-e", nfce, QStringLiteral("nfe_v4.00.xsd")},
        {"cancelamento", mensagemEnvEvento(eventoAssinado(canc, *assinador_), 1), canc.schemaEnvio()},
        {"carta de correção", mensagemEnvEvento(eventoAssinado(cce, *assinador_), 2), cce.schemaEnvio()},
        {"inutilização", inutilizacaoAssinada(inut, *assinador_), QStringLiteral("inutNFe_v4.00.xsd")},
    };
    for (const auto &a : amostras) {
        SCOPED_TRACE(a.nome);
        const Contagem c = diferencial(a.xml, QDir(kNFe).filePath(a.xsd));
        // The printed counts show how near a sample is to the limits below, which helps when a
        // change of schema or sample moves them.
        std::printf("%s: %d casos, %d recusados pela libxml2, %d recusados a mais, %d a mais por eventos\n", a.nome,
                    c.casos, c.rejeitadosPelaLibxml, c.aMais, c.aMaisEmFluxo);
        // the mutations reach libxml2's errors in numbers, and the compiled check agrees on most valid ones
        EXPECT_GT(c.rejeitadosPelaLibxml, c.casos / 2);
        // The two kinds of extra rejection together must stay under a twentieth, in whole numbers:
        // with 1000 cases the limit is 50, so 49 passes and 50 fails.
        EXPECT_LT(c.aMais + c.aMaisEmFluxo, c.casos / 20) << c.aMais << " + " << c.aMaisEmFluxo << " de " << c.casos;
    }
}

// The note written once is checked by the compiled model as it is written: over values of every
// kind in the note's text fields, what geraNFe lets through libxml2 accepts, in the same bytes as
// the way of the libxml2 tree; what it turns down, that way turns down with the same messages.
// The check by events alone, on the same text: what it passes libxml2 accepts.
TEST_F(ValidadorCompiladoTest, EscritaUnicaNaoDeixaPassarOQueALibxmlRecusa)
{
    // libxml2 is asked directly, since validaDocumento consults the compiled check and could not
    // serve as an independent judge.
    Libxml lib(QDir(kNFe).filePath(QStringLiteral("nfe_v4.00.xsd")));
    ASSERT_TRUE(lib.carregou());
    const Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    using Campo = std::function<QString &(Documento &)>;
    // Each entry returns a reference into the document it is given, so campo(d) = v writes the
    // field itself. The lambdas must spell out the reference type, as they would otherwise return
    // a copy. xProd is changed in the last item and the other product fields in the first, so both
    // ends of the list are touched.
    const std::pair<const char *, Campo> campos[] = {
        {"emit/xNome", [](Documento &d) -> QString & { return d.emitente.xNome; }},
        {"emit/xFant", [](Documento &d) -> QString & { return d.emitente.xFant; }},
        {"emit/CNPJ", [](Documento &d) -> QString & { return d.emitente.CNPJ; }},
        {"emit/IE", [](Documento &d) -> QString & { return d.emitente.IE; }},
        {"enderEmit/xLgr", [](Documento &d) -> QString & { return d.emitente.ender.xLgr; }},
        {"enderEmit/nro", [](Documento &d) -> QString & { return d.emitente.ender.nro; }},
        {"enderEmit/UF", [](Documento &d) -> QString & { return d.emitente.ender.UF; }},
        {"enderEmit/CEP", [](Documento &d) -> QString & { return d.emitente.ender.CEP; }},
        {"enderEmit/fone", [](Documento &d) -> QString & { return d.emitente.ender.fone; }},
        {"ide/natOp", [](Documento &d) -> QString & { return d.ide.natOp; }},
        {"ide/cMunFG", [](Documento &d) -> QString & { return d.ide.cMunFG; }},
        {"prod/cProd", [](Documento &d) -> QString & { return d.det.front().prod.cProd; }},
        {"prod/cEAN", [](Documento &d) -> QString & { return d.det.front().prod.cEAN; }},
        {"prod/xProd", [](Documento &d) -> QString & { return d.det.back().prod.xProd; }},
        {"prod/NCM", [](Documento &d) -> QString & { return d.det.front().prod.NCM; }},
        {"prod/CFOP", [](Documento &d) -> QString & { return d.det.front().prod.CFOP; }},
        {"prod/uCom", [](Documento &d) -> QString & { return d.det.front().prod.uCom; }},
        {"det/infAdProd", [](Documento &d) -> QString & { return d.det.front().infAdProd; }},
        {"detPag/tPag", [](Documento &d) -> QString & { return d.pag.front().tPag; }},
        {"infAdic/infCpl", [](Documento &d) -> QString & { return d.infCpl; }},
    };
    // The repeated letters and digits have lengths of 21, 61, 121 and 5001, each one past a round
    // limit; emit's xNome, for one, stops at 60. The rest cover outer and double spaces,
    // characters XML must escape, ÿ as the last of Latin-1, € beyond it, and control blanks.
    const QString valores[] = {
        QString(), QStringLiteral("A"), QString(21, u'7'), QString(61, u'A'), QString(121, u'A'), QString(5001, u'A'),
        QStringLiteral(" X"), QStringLiteral("X "), QStringLiteral("X  Y"), QStringLiteral("ABC"), QStringLiteral("12"),
        QStringLiteral("12345678"), QStringLiteral("&<>\"'"), QStringLiteral("ação ÿ"), QStringLiteral("€"),
        QStringLiteral("a\tb"), QStringLiteral("a\r\nb"), QStringLiteral("0"),
    };
    // Runs one of the two generators on its own copy of the document. A refusal comes back as
    // empty bytes with the exception's text in erro, so the callers can compare both the bytes and
    // the messages.
    auto gera = [&](Documento d, bool arvore, QString &erro) -> QByteArray {
        try {
            return (arvore ? geraNFePelaArvore(d, *assinador_, csc) : geraNFe(d, *assinador_, csc)).xml;
        } catch (const std::exception &e) {
            erro = QString::fromStdString(e.what());
        }
        return {};
    };
    int casos = 0, aceitos = 0, passaEmFluxo = 0;
    for (const auto &[nome, campo] : campos)
        for (const QString &v : valores) {
            SCOPED_TRACE(std::string(nome) + " = '" + v.left(30).toStdString() + "'");
            Documento d = fakes::amostraNFCe(3, 21);
            // The key is prepared once, before the field changes and before the copies are made.
            // Both generators thus start from the same data and a difference in bytes comes from
            // the way of writing.
            preparaChave(d);
            campo(d) = v;
            QString erro, erroArvore;
            const QByteArray xml = gera(d, false, erro);
            const QByteArray pelaArvore = gera(d, true, erroArvore);
            ++casos;
            // When both refuse, the XML is empty on both sides, and it is this line that compares
            // the reasons.
            EXPECT_EQ(erro, erroArvore);
            EXPECT_EQ(xml, pelaArvore);
            try {
                // The steps below work on a copy, leaving d as it was handed to the two
                // generators.
                Documento e = d;
                HorasNaUFDoEmitente(e);
                // The writer is bound to this check, which follows the elements as they are
                // written. No tree is built on this third way.
                VerificacaoEmFluxo fluxo(modeloCompilado(QStringLiteral("nfe_v4.00.xsd")));
                EscritorXml w(fluxo);
                const QString chave = abreNFe(w, e);
                // Marks where infNFe will begin, after the opening that abreNFe writes. The digest
                // below must cover the bytes from here on and not the opening.
                const qsizetype corpo = w.escrito().size();
                corpoInfNFe(w, e, chave);
                const QByteArray id = "NFe" + chave.toLatin1();
                // The slice runs from corpo to the end of what has been written, so the digest has
                // to be taken after the body and before any byte of the signature is added.
                assinador_->escreveAssinatura(w, id, assinador_->resumoCanonico({w.escrito().sliced(corpo)}, id));
                // NFe must be closed before the verdict is read, so that the check has seen the
                // complete document.
                w.fecha("NFe");
                if (fluxo.resultado() == ResultadoCompilado::Passa) {
                    ++passaEmFluxo;
                    // What the events pass must also have been generated by geraNFe, so an empty
                    // result there is a failure.
                    EXPECT_FALSE(xml.isEmpty());
                    Doc lido = le(w.escrito().toByteArray());
                    // The null test comes first: text that cannot be parsed fails the expectation
                    // here and is not handed to libxml2.
                    EXPECT_TRUE(lido && lib.aceita(lido.get()));
                }
            } catch (const std::invalid_argument &) {
                EXPECT_TRUE(xml.isEmpty());   // what the layout cannot carry, geraNFe refuses too
            }
            // Both generators refused this value, so there is no note for libxml2 to judge.
            if (xml.isEmpty())
                continue;
            ++aceitos;
            Doc lido = le(xml);
            EXPECT_TRUE(lib.aceita(lido.get()));
        }
    // both verdicts reached in numbers; the events pass what the written note's tree passes but
    // for a few (an attribute beyond ASCII, say)
    EXPECT_GT(aceitos, casos / 5);
    EXPECT_LT(aceitos, casos * 4 / 5);
    // The check by events may be stricter than the generator, but not by much: with 150 accepted
    // notes it has to pass at least 135.
    EXPECT_GE(passaEmFluxo, aceitos * 9 / 10);
}

// The national NFS-e's DPS, under the other package's schemas (the full signature schema, a
// chameleon include).
TEST_F(ValidadorCompiladoTest, DpsNaoPassaOQueALibxmlRecusa)
{
    // This document is signed with the certificate of the NFS-e fixtures and not with the suite's
    // shared signer.
    Assinador a(nfse_teste::certificado());
    // The folder is passed explicitly, because the suite's setting points to the NF-e package.
    const QByteArray xml = nfse::assinaEValida(nfse::XmlDps(nfse_teste::dps()), a, "infDPS", QStringLiteral("DPS_v1.01.xsd"),
                                               nfse_teste::pastaSchemas());
    const Contagem c = diferencial(xml, QDir(nfse_teste::pastaSchemas()).filePath(QStringLiteral("DPS_v1.01.xsd")));
    std::printf("DPS: %d casos, %d recusados pela libxml2, %d recusados a mais, %d a mais por eventos\n", c.casos,
                c.rejeitadosPelaLibxml, c.aMais, c.aMaisEmFluxo);
    EXPECT_GT(c.rejeitadosPelaLibxml, c.casos / 2);
    EXPECT_LT(c.aMais + c.aMaisEmFluxo, c.casos / 20);
}

// Lengths count characters: a 2-byte character at the edge of xNome's 60.
TEST_F(ValidadorCompiladoTest, ComprimentoEmCaracteres)
{
    const QString xsd = QDir(kNFe).filePath(QStringLiteral("nfe_v4.00.xsd"));
    std::shared_ptr<SchemaCompilado> comp = compilaSchema(xsd);
    ASSERT_TRUE(comp);
    const QByteArray nfce = nfceAssinada(*assinador_, 1);
    // The first name has 59 letters and one é, 60 characters but 61 bytes, and passes; a count by
    // bytes would turn it down. The second has 61 characters and fails, and the third has 60 of
    // one byte each.
    for (const auto &[nome, passa] : std::vector<std::pair<QByteArray, bool>>{
             {QByteArray(59, 'A') + "\xC3\xA9", true}, {QByteArray(60, 'A') + "\xC3\xA9", false}, {QByteArray(60, 'A'), true}}) {
        Doc d = le(nfce);
        std::vector<xmlNode *> todos;
        elementos(xmlDocGetRootElement(d.get()), todos);
        // The parent is checked as well, since xNome alone would not say whose name it is, and the
        // limit under test is that of emit.
        auto it = std::find_if(todos.begin(), todos.end(), [](xmlNode *n) {
            return xmlStrEqual(n->name, BAD_CAST "xNome") && xmlStrEqual(n->parent->name, BAD_CAST "emit");
        });
        ASSERT_NE(it, todos.end());
        // The change comes after signing and so no longer fits the digest. That does not matter
        // here: a schema looks at the form of the values and does not verify signatures.
        defineTexto(*it, nome);
        EXPECT_EQ(verificaDocumento(*comp, d.get()), passa ? ResultadoCompilado::Passa : ResultadoCompilado::Falha) << nome.size();
        // An empty list of failures means accepted. The complete validation must reach the same
        // verdict as the compiled check called directly.
        EXPECT_EQ(validaDocumento(d.get(), QStringLiteral("nfe_v4.00.xsd")).empty(), passa);
    }
}

// A small schema of our own, written to a temporary folder.
QString escreveSchema(const QTemporaryDir &dir, const char *nome, const QByteArray &corpo)
{
    // The path lies inside dir, whose folder is deleted along with it, so the caller must keep dir
    // alive while the schema is in use.
    const QString caminho = dir.filePath(QString::fromLatin1(nome));
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    // The wrapper puts everything in urn:t: type names without a prefix resolve there, and
    // elementFormDefault makes nested elements belong to it too, as the test documents expect with
    // their single xmlns.
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"urn:t\" targetNamespace=\"urn:t\" "
            "elementFormDefault=\"qualified\">\n"
            + corpo + "\n</xs:schema>\n");
    return caminho;
}

// XSD's reading of patterns, whitespace and facets, value by value: the same verdict as libxml2.
TEST(ValidadorCompiladoTipos, PadroesEFacetasComoALibxml)
{
    QTemporaryDir dir;
    // Every element is optional, so a document can hold just the one under test. Some patterns
    // mark where XSD parts from common regex: it matches the whole value, ^ and $ are plain
    // characters, and [a-z-[aeiou]] subtracts the vowels. Patterns in one restriction are
    // alternatives, while those of base and derived type must all hold: "A1" fits [A-F0-9]{2} but
    // not TBase, which wants letters alone or digits alone.
    const QString xsd = escreveSchema(dir, "tipos.xsd", R"(
  <xs:simpleType name="TBase"><xs:restriction base="xs:string"><xs:pattern value="[A-Z]+|[0-9]+"/></xs:restriction></xs:simpleType>
  <xs:element name="r"><xs:complexType><xs:sequence>
    <xs:element name="consoante" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[a-z-[aeiou]]+"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="literais" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="^a$"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="ponto" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="a.b"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="digitos" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="\d{2}\s?\S"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="alternativas" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="x"/><xs:pattern value="y+"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="passos" minOccurs="0"><xs:simpleType><xs:restriction base="TBase"><xs:pattern value="[A-F0-9]{2}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="negada" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[^\d\s]{1,3}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="escapes" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="\(\.\)\-[\-+]\|"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="colapsa" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:whiteSpace value="collapse"/><xs:maxLength value="3"/><xs:pattern value="[a-z ]+"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="preserva" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:whiteSpace value="preserve"/><xs:maxLength value="3"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="token" minOccurs="0"><xs:simpleType><xs:restriction base="xs:token"><xs:enumeration value="A B"/><xs:enumeration value="C"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="codigo" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="0"/><xs:enumeration value="1"/><xs:enumeration value="10"/><xs:enumeration value="01"/><xs:enumeration value="1234567"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="codigoLongo" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="1"/><xs:enumeration value="12345678"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="inteiro" minOccurs="0"><xs:simpleType><xs:restriction base="xs:unsignedShort"><xs:minInclusive value="2"/><xs:maxInclusive value="300"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="data" type="xs:date" minOccurs="0"/>
    <xs:element name="dataDe2026" minOccurs="0"><xs:simpleType><xs:restriction base="xs:date"><xs:pattern value="2026-.*"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="uri" type="xs:anyURI" minOccurs="0"/>
    <xs:element name="uriCurta" minOccurs="0"><xs:simpleType><xs:restriction base="xs:anyURI"><xs:maxLength value="6"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="b64" minOccurs="0"><xs:simpleType><xs:restriction base="xs:base64Binary"><xs:length value="3"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="b64livre" type="xs:base64Binary" minOccurs="0"/>
    <xs:element name="palavra" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="\w+"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="digitos24" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{2,4}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="digitos3" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{3}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="digitosDe1" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{1,}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="decimal" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:whiteSpace value="preserve"/><xs:pattern value="0|0\.[0-9]{2}|[1-9]{1}[0-9]{0,2}(\.[0-9]{2})?"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="decimalFaixa" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="0|0\.[0-9]{1,4}|[1-9]{1}[0-9]{0,2}|[1-9]{1}[0-9]{0,2}(\.[0-9]{1,4})?"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="gtin" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="SEM GTIN|[0-9]{0}|[0-9]{8}|[0-9]{12,14}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="cfop" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[1,2,3,5,6,7]{1}[0-9]{3}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="placa" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[A-Z]{2,3}[0-9]{4}|[A-Z]{3,4}[0-9]{3}|[A-Z0-9]{7}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="armadilha" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[A-Z]{1,3}[0-9]{0,1}[A-Z]{1}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="sobrepostos" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{1,3}[0-9]{2}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="versao" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="4\.00"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="mesAno" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{2}[0]{1}[1-9]{1}|[0-9]{2}[1]{1}[0-2]{1}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="quantificadores" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[A-Z0-9]+-?\d*x{2,}|"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="ie" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="6"/><xs:pattern value="ISENTO|[0-9]{2,14}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="classeHifen" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[a-c-]{2}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="textoLatino" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:whiteSpace value="preserve"/><xs:pattern value="[!-ÿ]{1}[ -ÿ]{0,}[!-ÿ]{1}|[!-ÿ]{1}"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="textoCurto" minOccurs="0"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="3"/><xs:pattern value="[!-ÿ]{1}[ -ÿ]{0,}[!-ÿ]{1}|[!-ÿ]{1}"/></xs:restriction></xs:simpleType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)");
    Libxml lib(xsd);
    ASSERT_TRUE(lib.carregou());
    // One model serves every value below, so anything it remembered from an earlier value would
    // show up as a wrong verdict later.
    std::shared_ptr<SchemaCompilado> comp = compilaSchema(xsd);
    ASSERT_TRUE(comp);
    // No expected verdicts are written, since libxml2 supplies them. The keys are compared by
    // address, so the order of elements is not the order of this list. "ABC" under armadilha needs
    // the first part to give a letter back to the last one, "123" under sobrepostos likewise, and
    // ",102" fits cfop because its class includes the comma. Literals such as "\xA9" "b" are
    // split, or b would be read as part of the hexadecimal number.
    const std::map<const char *, std::vector<const char *>> casos = {
        {"consoante", {"bcd", "bad", "", "BCD", "z"}},
        {"literais", {"^a$", "a", "^a"}},
        {"ponto", {"axb", "a\rb", "a\nb", "a\xC3\xA9" "b", "ab"}},
        {"digitos", {"12 x", "12x", "12  x", "1x", "12 \n"}},
        {"alternativas", {"x", "yyy", "xy", ""}},
        {"passos", {"AB", "12", "A1", "GG", "ABC"}},
        {"negada", {"abc", "a1", "a b", "\xC3\xA9"}},
        {"escapes", {"(.)--|", "(.)-+|", "(x)--|"}},
        {"colapsa", {"  a b  ", "a  b", "ab c", " abc ", "a\tb"}},
        {"preserva", {"a b", " ab ", "\xC3\xA9\xC3\xA9\xC3\xA9", "abcd"}},
        {"token", {"A B", " A  B ", "AB", "C", " C"}},
        {"codigo", {"0", "1", "10", "01", "00", "100", "", "1 ", " 1", "1234567", "12345678", "123456", "\xC3\xA9"}},
        {"codigoLongo", {"1", "12345678", "1234567", "123456789", "12345679", ""}},
        {"inteiro", {"2", "300", "1", "301", "0300", "+5", "x", " 7 "}},
        {"data", {"2026-12-21", "2026-13-01", "21/12/2026", "2025-12-21"}},
        {"dataDe2026", {"2026-12-21", "2025-12-21", "2026-13-01"}},
        {"uri", {"#NFe1", "http://a/b", "a b", "#NFe1234", "#", "#a#b", "#a b", "# a", "#\xC3\xA9", "#a%zz", "#a%20"}},
        {"uriCurta", {"#NFe1", "#NFe1234", "http://a/b"}},
        {"b64", {"QUJD", "QUI=", "QUJDRA==", "Q U J D", "!!!!"}},
        {"b64livre", {"QUI=", "QUJ=", "QQ==", "QR==", "====", "QUJDRA", "QUJD\nRA==", "QUJD RA==", "", "A==="}},
        {"palavra", {"abc", "a-b", "a b", "\xC3\xA7" "a"}},
        // the shapes matched by hand
        {"digitos24", {"12", "1234", "1", "12345", "12a4", "", " 12", "0000"}},
        {"digitos3", {"123", "12", "1234", "012", "1.2"}},
        {"digitosDe1", {"1", "9876543210", "", "1 2"}},
        {"decimal", {"0", "0.00", "0.0", "0.000", "00", "1", "999", "1000", "1.50", "1.5", "01.00", "-1", "1.", "", ".50",
                     "1.500", "10.05", " 1.00", "1.00 ", "1,00", "0.5"}},
        {"decimalFaixa", {"0", "0.1", "0.1234", "0.12345", "123", "1234", "123.4", "5.", "0.", "00.1", "7.0000"}},
        {"gtin", {"SEM GTIN", "", "12345678", "123456789012", "12345678901234", "123456789", "123456789012345", "SEM  GTIN",
                  "sem gtin", " 12345678", "1234567\xC3\xA9"}},
        {"cfop", {"5102", "4102", ",102", "510", "51023", "5A02", "8102"}},
        {"placa", {"AB1234", "ABC1234", "ABCD123", "A1B2C3D", "ABCDE12", "AB123", "ABC12345", "abc1234"}},
        {"armadilha", {"AB", "A1B", "ABC", "ABCD", "ABC1D", "A", "1B"}},
        {"sobrepostos", {"12", "123", "12345", "123456", "1"}},
        {"versao", {"4.00", "4x00", "4.0", "4.000"}},
        {"mesAno", {"2601", "2612", "2600", "2613", "2620", "261"}},
        {"quantificadores", {"A-1xx", "AB1xxx", "A-xx", "Axx", "A--xx", "-1xx", "A-1x", "", "A1"}},
        {"ie", {"ISENTO", "12", "123456", "1234567", "1", "isento"}},
        {"classeHifen", {"ab", "a-", "--", "ad"}},
        {"textoLatino", {"a", "a b", " a", "a ", "\xC3\xBF", "\xC4\x81", "x\xC2\x80y", "a\tb", "\xC3\xA9", "", "  ", "~\x7F~",
                         "ab  c", "\xC3\x80"}},
        {"textoCurto", {"abc", "abcd", "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "a \xC3\xA9", "\xC2\xA0ab"}},
    };
    // Twice, the second time backwards: a value that passed for one type (or earlier) is judged
    // anew for another, or for the same type beside other values.
    std::vector<std::pair<const char *, const char *>> lista;
    for (const auto &[elemento, valores] : casos)
        for (const char *v : valores)
            lista.emplace_back(elemento, v);
    // Taken before the list grows, as the loop below needs the old size and the messages use it to
    // tell the second pass.
    const std::size_t metade = lista.size();
    // Appends the list in reverse: x, y, z becomes x, y, z, z, y, x. Each value then meets
    // different neighbours the second time.
    for (std::size_t k = metade; k > 0; --k)
        lista.push_back(lista[k - 1]);
    for (std::size_t k = 0; k < lista.size(); ++k) {
        const auto [elemento, v] = lista[k];
        QByteArray xml = QByteArray("<r xmlns=\"urn:t\"><") + elemento + ">";
        // Nothing but these three blanks is escaped, so a value added to the table may not hold a
        // raw & or <; it would not parse, and the assertion below would end the test.
        for (const char *c = v; *c; ++c)   // \r and \n as character references, so that they reach the value
            xml += *c == '\r' ? QByteArray("&#13;") : *c == '\n' ? QByteArray("&#10;") : *c == '\t' ? QByteArray("&#9;") : QByteArray(1, *c);
        xml += QByteArray("</") + elemento + "></r>";
        Doc d = le(xml);
        ASSERT_TRUE(d) << xml.constData();
        const bool esperado = lib.aceita(d.get());
        EXPECT_EQ(verificaDocumento(*comp, d.get()), esperado ? ResultadoCompilado::Passa : ResultadoCompilado::Falha)
            << elemento << " = \"" << v << "\"" << (k >= metade ? " (again)" : "");
    }
    // Confirms that no construct in this schema was marked as unsupported, after every element
    // type has been used.
    EXPECT_TRUE(suportado(*comp));
}

// Nested groups with optional parts, repetitions, a choice between sequences, attributes, a unique.
TEST(ValidadorCompiladoTipos, ModelosDeConteudoComoALibxml)
{
    QTemporaryDir dir;
    // The second branch of the choice is a sequence that may be absent, so the choice can be met
    // by nothing at all and an empty r is valid. The wildcard takes one element from a namespace
    // other than urn:t and, with skip, does not look inside it.
    const QString xsd = escreveSchema(dir, "conteudo.xsd", R"(
  <xs:element name="r"><xs:complexType><xs:sequence>
    <xs:element name="a" type="xs:string" minOccurs="0"/>
    <xs:choice>
      <xs:sequence><xs:element name="b" type="xs:string"/><xs:element name="c" type="xs:string" minOccurs="0" maxOccurs="2"/></xs:sequence>
      <xs:sequence minOccurs="0"><xs:element name="d" type="xs:string"/></xs:sequence>
    </xs:choice>
    <xs:element name="e" minOccurs="0" maxOccurs="unbounded"><xs:complexType>
      <xs:simpleContent><xs:extension base="xs:string"><xs:attribute name="n" type="xs:string" use="required"/>
      <xs:attribute name="f" type="xs:string" fixed="1"/></xs:extension></xs:simpleContent></xs:complexType></xs:element>
    <xs:element name="w" minOccurs="0"><xs:complexType><xs:sequence>
      <xs:any processContents="skip" namespace="##other" minOccurs="0"/></xs:sequence></xs:complexType></xs:element>
  </xs:sequence><xs:attribute name="Id" type="xs:ID"/></xs:complexType>
  <xs:unique name="u"><xs:selector xpath="./*"/><xs:field xpath="@n"/></xs:unique></xs:element>)");
    Libxml lib(xsd);
    ASSERT_TRUE(lib.carregou());
    std::shared_ptr<SchemaCompilado> comp = compilaSchema(xsd);
    ASSERT_TRUE(comp);
    // The cases go in pairs around each limit: two c and then three, n values that differ and then
    // repeat, f as its fixed 1 and then 2. In the last wildcard case the prefix o is bound to
    // urn:t, so the element is not from another namespace despite its prefix.
    const char *casos[] = {
        "<b>1</b>", "<b/><c/><c/>", "<b/><c/><c/><c/>", "", "<d/>", "<a/><d/>", "<a/>", "<a/><b/><d/>", "<d/><b/>",
        "<c/>", "<a/><a/>", "<e n=\"1\"/><e n=\"2\">x</e>", "<e n=\"1\"/><e n=\"1\"/>", "<e/>", "<e n=\"1\" f=\"1\"/>",
        "<e n=\"1\" f=\"2\"/>", "<e n=\"1\" g=\"2\"/>", "<e n=\"1\"><x/></e>", "<b/><w><o:x xmlns:o=\"urn:o\"><y/></o:x></w>",
        "<b/><w><x/></w>", "<b/><w><o:x xmlns:o=\"urn:t\"/></w>", "<b/><w/><w/>", "<a>x</a>", "<a><z/></a>", "texto<b/>",
    };
    for (const char *c : casos)
        for (const char *id : {"", " Id=\"x1\"", " Id=\"1x\""}) {
            const QByteArray xml = QByteArray("<r xmlns=\"urn:t\"") + id + ">" + c + "</r>";
            Doc d = le(xml);
            ASSERT_TRUE(d) << xml.constData();
            const bool esperado = lib.aceita(d.get());
            const ResultadoCompilado r = verificaDocumento(*comp, d.get());
            EXPECT_EQ(r, esperado ? ResultadoCompilado::Passa : ResultadoCompilado::Falha) << xml.constData();
            // For this schema the events must give exactly the tree's verdict. The next test
            // allows them to be stricter.
            EXPECT_EQ(verificaEmFluxo(comp, xmlDocGetRootElement(d.get())), r) << "por eventos: " << xml.constData();
        }
}

// Repeated groups, counted rounds, nested choices and uniques below the root: the check by events,
// which never takes back an element already placed, passes nothing libxml2 turns down, and the
// rounds it cannot count without going back are the tree's to pass.
TEST(ValidadorCompiladoTipos, ConteudoPorEventosComoALibxml)
{
    QTemporaryDir dir;
    // The first group must come two or three times, and b is optional in it, so a new a opens a
    // new round. The unique selects all descendants of g, hence an i is compared with the h around
    // it; elements without k take no part.
    const QString xsd = escreveSchema(dir, "rodadas.xsd", R"(
  <xs:element name="r"><xs:complexType><xs:sequence>
    <xs:sequence minOccurs="2" maxOccurs="3"><xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:string" minOccurs="0"/></xs:sequence>
    <xs:choice minOccurs="0" maxOccurs="unbounded">
      <xs:element name="c" type="xs:string"/>
      <xs:sequence><xs:element name="d" type="xs:string"/><xs:element name="e" type="xs:string" maxOccurs="2"/></xs:sequence>
    </xs:choice>
    <xs:element name="g" minOccurs="0"><xs:complexType><xs:sequence>
      <xs:element name="h" maxOccurs="unbounded"><xs:complexType><xs:sequence>
        <xs:element name="i" minOccurs="0"><xs:complexType><xs:attribute name="k" type="xs:string"/></xs:complexType></xs:element>
      </xs:sequence><xs:attribute name="k" type="xs:string"/></xs:complexType></xs:element>
    </xs:sequence></xs:complexType>
    <xs:unique name="u"><xs:selector xpath=".//*"/><xs:field xpath="@k"/></xs:unique></xs:element>
    <xs:sequence minOccurs="0"><xs:element name="x" type="xs:string" minOccurs="0"/><xs:element name="y" type="xs:string"/></xs:sequence>
    <xs:element name="f" type="xs:string"/>
  </xs:sequence></xs:complexType></xs:element>)");
    Libxml lib(xsd);
    ASSERT_TRUE(lib.carregou());
    std::shared_ptr<SchemaCompilado> comp = compilaSchema(xsd);
    ASSERT_TRUE(comp);
    // Traced by the schema: one a alone is a round short, four are one too many, three e exceed
    // the two allowed after a d, and x without y leaves its group unfinished. An h and its own i
    // both with k="1" break the unique.
    const char *casos[] = {
        "<a/><a/><f/>", "<a/><f/>", "<a/><b/><a/><b/><f/>", "<a/><a/><a/><f/>", "<a/><a/><a/><a/><f/>", "<a/><b/><b/><a/><f/>",
        "<a/><a/><c/><d/><e/><c/><f/>", "<a/><a/><d/><f/>", "<a/><a/><d/><e/><e/><e/><f/>", "<a/><a/><d/><e/><e/><d/><e/><f/>",
        "<a/><a/><c/>", "<a/><a/><f/><f/>", "<a/><a/><e/><f/>",
        "<a/><a/><g><h k=\"1\"/><h k=\"2\"><i k=\"3\"/></h></g><f/>", "<a/><a/><g><h k=\"1\"><i k=\"1\"/></h></g><f/>",
        "<a/><a/><g><h/><h><i/></h></g><f/>", "<a/><a/><g/><f/>", "<a/><a/><g><h><i/><i/></h></g><f/>",
        "<a/><a/><y/><f/>", "<a/><a/><x/><y/><f/>", "<a/><a/><x/><f/>", "<a/><a/><g><h/></g><y/><f/>", "<a/><a/><y/><y/><f/>",
    };
    // what a greedy walk takes without going back passes by events too: a group begun by a child
    // after optional ones, a group or choice left out
    const std::set<std::string> passam = {"<a/><a/><f/>", "<a/><b/><a/><b/><f/>", "<a/><a/><c/><d/><e/><c/><f/>", "<a/><a/><y/><f/>",
                                          "<a/><a/><x/><y/><f/>", "<a/><a/><g><h/></g><y/><f/>"};
    // Counts the cases where tree and events give the same verdict, whichever it is.
    int iguais = 0;
    for (const char *c : casos) {
        const QByteArray xml = QByteArray("<r xmlns=\"urn:t\">") + c + "</r>";
        Doc d = le(xml);
        ASSERT_TRUE(d) << xml.constData();
        const bool esperado = lib.aceita(d.get());
        const ResultadoCompilado arvore = verificaDocumento(*comp, d.get());
        const ResultadoCompilado eventos = verificaEmFluxo(comp, xmlDocGetRootElement(d.get()));
        EXPECT_NE(eventos, ResultadoCompilado::NaoSuportado) << xml.constData();
        // Nothing is demanded when libxml2 accepts, since the events may turn down what they
        // cannot settle without going back.
        if (!esperado)
            EXPECT_EQ(eventos, ResultadoCompilado::Falha) << xml.constData();
        // The set holds std::string, so the lookup compares text and not addresses. The listed
        // contents must pass both libxml2 and the events, which keeps the check by events from
        // meeting the rule above by rejecting everything.
        if (passam.count(c)) {
            EXPECT_TRUE(esperado) << xml.constData();
            EXPECT_EQ(eventos, ResultadoCompilado::Passa) << xml.constData();
        }
        iguais += eventos == arvore;
    }
    // the two agree but where the tree goes back
    EXPECT_GE(iguais, int(std::size(casos)) - 2);
}

// A construct the model lacks (xs:list): the schema is marked and libxml2 answers, with its messages.
TEST(ValidadorCompiladoTipos, ConstrucaoNaoSuportadaVaiParaALibxml)
{
    QTemporaryDir dir;
    const QString xsd = escreveSchema(dir, "lista.xsd", R"(
  <xs:element name="r"><xs:complexType><xs:sequence>
    <xs:element name="v"><xs:simpleType><xs:list itemType="xs:integer"/></xs:simpleType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)");
    std::shared_ptr<SchemaCompilado> comp = compilaSchema(xsd);
    ASSERT_TRUE(comp);
    // Both documents have the right structure and differ in the list alone: 1 2 3 are integers, x
    // is not.
    Doc bom = le("<r xmlns=\"urn:t\"><v>1 2 3</v></r>");
    Doc ruim = le("<r xmlns=\"urn:t\"><v>1 x</v></r>");
    // Even the valid document gets no verdict from the model. An unsupported answer must not be
    // read as a pass or as a rejection.
    EXPECT_EQ(verificaDocumento(*comp, bom.get()), ResultadoCompilado::NaoSuportado);
    EXPECT_FALSE(suportado(*comp));
    // The folder is given here because this schema lies in the temporary directory and not in the
    // one set for the suite.
    EXPECT_TRUE(validaDocumento(bom.get(), dir.path(), QStringLiteral("lista.xsd")).empty());
    const auto falhas = validaDocumento(ruim.get(), dir.path(), QStringLiteral("lista.xsd"));
    // An assertion and not an expectation, since the lines below read the first failure and need
    // it to exist.
    ASSERT_FALSE(falhas.empty());
    // The path and the type named in the message show that the caller still learns where and why
    // the document failed, although the compiled model could not answer.
    EXPECT_EQ(falhas[0].caminho, QStringLiteral("/r/v"));
    EXPECT_TRUE(falhas[0].mensagem.contains(QStringLiteral("integer"))) << falhas[0].mensagem.toStdString();
}

// The packages' main schemas load into the model.
TEST(ValidadorCompiladoTipos, PacotesCarregam)
{
    // Goes one level up from the NF-e folder, where the packages lie side by side. The names below
    // therefore carry their package folder.
    const QString raiz = QDir(kNFe).filePath(QStringLiteral(".."));
    for (const char *xsd : {"nfe-4.00/nfe_v4.00.xsd", "nfe-4.00/procNFe_v4.00.xsd", "nfe-4.00/envEvento_v1.00.xsd",
                            "nfe-4.00/procEventoCancNFe_v1.00.xsd", "nfe-4.00/enviNFe_v4.00.xsd", "cte-4.00/cte_v4.00.xsd",
                            "cte-4.00/eventoCTe_v4.00.xsd", "cte-4.00/procCTe_v4.00.xsd", "mdfe-3.00/mdfe_v3.00.xsd",
                            "mdfe-3.00/eventoMDFe_v3.00.xsd", "mdfe-3.00/mdfeModalRodoviario_v3.00.xsd",
                            "nfse-1.01/DPS_v1.01.xsd", "nfse-1.01/pedRegEvento_v1.01.xsd"}) {
        std::shared_ptr<SchemaCompilado> s = compilaSchema(QDir(raiz).filePath(QString::fromLatin1(xsd)));
        // The pointer is tested first because suportado needs a model. A schema that loads but
        // holds an unsupported construct fails as well, and xsd names it in the message.
        EXPECT_TRUE(s && suportado(*s)) << xsd;
    }
}

} // namespace vcteste

/*
 * Turns a Documento into the NF-e's XML and holds the writer that all of it goes through.
 * EscritorXml has three outputs behind the same calls: escaped text in a buffer, nodes of a
 * libxml2 tree, or text written in place while its elements are reported to a check by events.
 * escreveNFe drives it: abreNFe checks and opens, and corpoInfNFe writes the groups in the
 * layout's order. The writer follows the current position only, so each abre needs its fecha in
 * the right order. The random code should be settled first, by preparaChave, because the Id comes
 * from the key.
 */
#include "Serializador.h"
#include "ValidadorCompilado.h"

#include "Chave.h"
#include "FusoHorario.h"
#include "Hash.h"

#include <QRandomGenerator>
#include <QTimeZone>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string_view>

namespace dfe {

// Works on the UTF-8 bytes one at a time, which is sound because the five characters are ASCII and
// no byte of a longer sequence can equal them. Quotes are escaped too, so one function serves both
// text and attribute values.
QByteArray escapaXml(const QString &s)
{
    QByteArray out;
    const QByteArray u = s.toUtf8();
    out.reserve(u.size());
    for (char c : u) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {
// A value as the parser would hand it back from the text: line ends as "\n"; a character XML
// cannot carry fails as the reading of such a text would.
QByteArray valorDoNo(const QString &valor)
{
    QByteArray v = valor.toUtf8();
    // Most values hold no control character at all: looked at once, read only.
    const char *d = v.constData();
    // When this scan stops, i is at the first byte that needs a decision, and the loop below goes
    // on from there. For a plain value i is already at the end and v is returned untouched.
    qsizetype i = 0;
    while (i < v.size() && (static_cast<unsigned char>(d[i]) >= 0x20 || d[i] == '\t' || d[i] == '\n'))
        ++i;
    for (; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        // Of a carriage return and line feed together the first is removed, after which i stands
        // on the line feed and the loop steps over it. A lone carriage return is replaced, so both
        // cases end as a single line feed.
        if (c == '\r') {
            if (i + 1 < v.size() && v[i + 1] == '\n')
                v.remove(i, 1);
            else
                v[i] = '\n';
        } else if (c < 0x20 && c != '\t' && c != '\n') {
            // Refused here because neither the tree nor the direct text passes through a parser
            // that would reject the character.
            throw std::runtime_error("XML mal formado");
        }
    }
    return v;
}
} // namespace

namespace {
// A child put last under its parent (what xmlAddChild does for a node of the same document that is
// not a text beside another text).
void liga(xmlNodePtr pai, xmlNodePtr filho)
{
    // filho has to be new and unlinked: its next pointer is left as it is, and a place it already
    // had in a list would not be undone.
    filho->parent = pai;
    if (!pai->children) {
        pai->children = pai->last = filho;
    } else {
        filho->prev = pai->last;
        pai->last->next = filho;
        pai->last = filho;
    }
}

// A text node holding the n bytes of `v`. Short texts are kept inside the node, where the parser's
// compact mode keeps them (libxml frees or replaces such a content knowing it is there): no heap
// copy of their own.
xmlNodePtr noDeTexto(xmlDocPtr arvore, const char *v, int n)
{
    // Created empty, so that the content can be set in either way below without a first copy to
    // free.
    xmlNodePtr t = xmlNewDocTextLen(arvore, nullptr, 0);
    if (!t)
        throw std::bad_alloc();
    // The room is that of two pointers in the node, 16 bytes where a pointer takes 8. The strict
    // comparison leaves one byte for the terminator, so a text of 15 bytes still goes inside and
    // one of 16 goes to the heap.
    if (n < int(2 * sizeof(void *))) {
        xmlChar *dentro = reinterpret_cast<xmlChar *>(&t->properties);
        std::memcpy(dentro, v, std::size_t(n));
        dentro[n] = 0;
        t->content = dentro;
    } else {
        t->content = xmlStrndup(BAD_CAST v, n);
    }
    return t;
}
} // namespace

xmlNode *EscritorXml::novoNo(const char *tag)
{
    // Without a dictionary each node gets its own copy of the name. With one, the nodes of the
    // same name share a single string.
    if (!arvore_->dict)
        return xmlNewDocNode(arvore_, ns_, BAD_CAST tag, nullptr);
    // The tag's address picks the slot, with its two lowest bits dropped. An equal address is not
    // proof enough, since a buffer can be reused for another name, so the text is compared as
    // well. A slot held by another tag is simply refilled.
    NomeNoDicionario &n = nomes_[(reinterpret_cast<std::uintptr_t>(tag) >> 2) % std::size(nomes_)];
    if (n.tag != tag || !n.nome || std::strcmp(reinterpret_cast<const char *>(n.nome), tag) != 0) {
        n.nome = xmlDictLookup(arvore_->dict, BAD_CAST tag, -1);
        n.tag = tag;
    }
    // The node takes the pointer without copying it. libxml2 recognises names that belong to the
    // document's dictionary and does not free them with the node, so the name has to come from
    // that same dictionary.
    return xmlNewDocNodeEatName(arvore_, ns_, const_cast<xmlChar *>(n.nome), nullptr);
}

void EscritorXml::abreNo(const char *tag, std::initializer_list<std::pair<const char *, QString>> atributos)
{
    // The node is created in the namespace in force so far and linked before its attributes are
    // added. With nothing open it becomes the root.
    xmlNodePtr no = novoNo(tag);
    if (atual_)
        liga(atual_, no);
    else
        xmlDocSetRootElement(arvore_, no);
    for (const auto &[nome, valor] : atributos) {
        const QByteArray v = valorDoNo(valor);
        // The node was made before this namespace existed, so it has to be moved into it
        // explicitly. ns_ then hands the namespace on to the nodes created later.
        if (qstrcmp(nome, "xmlns") == 0) {
            ns_ = xmlNewNs(no, BAD_CAST v.constData(), nullptr);
            xmlSetNs(no, ns_);
        } else {
            xmlNewProp(no, BAD_CAST nome, BAD_CAST v.constData());
        }
    }
    atual_ = no;
}

void EscritorXml::fechaNo()
{
    // The root's parent is the document node and not an element, so the type test gives null once
    // the root is closed. A call with nothing open does nothing.
    if (atual_)
        atual_ = atual_->parent && atual_->parent->type == XML_ELEMENT_NODE ? atual_->parent : nullptr;
}

void EscritorXml::abre(Tag tag, std::initializer_list<std::pair<const char *, QString>> atributos)
{
    // The tree takes precedence over the direct text, and the buffer is used when neither is set.
    // The other writing methods choose in the same order.
    if (arvore_)
        return abreNo(tag.s, atributos);
    if (direto_)
        return abreDireto(tag, atributos);
    buf_ += '<';
    buf_.append(tag.s, qsizetype(tag.n));
    for (const auto &[nome, valor] : atributos) {
        buf_ += ' ';
        buf_ += nome;
        buf_ += "=\"";
        buf_ += escapaXml(valor);
        buf_ += '"';
    }
    buf_ += '>';
}

void EscritorXml::texto(Tag tag, const QString &valor)
{
    if (arvore_ || direto_) {
        // The text is taken as it is (no entities): the node holds what the parser would give.
        // Most values are short and plain ASCII without control characters: copied as they are,
        // without a UTF-8 copy on the heap.
        char simples[128];
        // The size counts UTF-16 units, which equals the number of bytes only when everything is
        // ASCII; the loops below settle that. A value of more than 128 units goes straight to
        // valorDoNo.
        const qsizetype n = valor.size();
        if (n <= qsizetype(sizeof simples)) {
            // written straight where it goes, when writing the text directly
            char *destino = direto_ && !arvore_ ? abreFolha(tag, std::size_t(n)) : simples;
            // printable ASCII, looked at without a branch a character; tab and line feed pass too
            const char16_t *c = reinterpret_cast<const char16_t *>(valor.constData());
            unsigned fora = 0, escapa = 0;
            for (qsizetype i = 0; i < n; ++i) {
                // The subtraction wraps in 16 bits, so one comparison catches both ends: 0x09
                // becomes 0xFFE9 and 0x80 becomes 0x60, both outside, while 0x20 to 0x7F give 0 to
                // 0x5F.
                fora |= unsigned(char16_t(c[i] - 0x20) >= 0x60);
                escapa |= unsigned(c[i] == u'<') | unsigned(c[i] == u'>') | unsigned(c[i] == u'&');
                destino[i] = char(c[i]);
            }
            // Of the characters outside that range only tab and line feed are still accepted. A
            // carriage return, another control character or an accented letter sends the value to
            // valorDoNo.
            bool simplesOk = true;
            if (fora)
                for (qsizetype i = 0; i < n && simplesOk; ++i)
                    simplesOk = c[i] < 0x80 && (c[i] >= 0x20 || c[i] == u'\t' || c[i] == u'\n');
            // escritos_ moves only in fechaFolha. If the value turns out not to be simple, the
            // start tag and characters already put in place are not counted, and textoDireto below
            // writes the element again over them.
            if (simplesOk && destino != simples)
                return fechaFolha(tag, destino, std::size_t(n), fora || escapa);   // CR is beyond printable
            if (simplesOk)
                return textoAscii(tag, simples, int(n));
        }
        const QByteArray v = valorDoNo(valor);
        if (direto_)
            return textoDireto(tag, v.constData(), int(v.size()));
        noComTexto(tag.s, v.constData(), int(v.size()));
        return;
    }
    buf_ += '<';
    buf_.append(tag.s, qsizetype(tag.n));
    buf_ += '>';
    buf_ += escapaXml(valor);
    buf_ += "</";
    buf_.append(tag.s, qsizetype(tag.n));
    buf_ += '>';
}

void EscritorXml::noComTexto(const char *tag, const char *valor, int n)
{
    // The leaf gets its text before it is linked, and atual_ is left alone, so no fecha follows a
    // leaf. With nothing open it becomes the root.
    xmlNodePtr no = novoNo(tag);
    liga(no, noDeTexto(arvore_, valor, n));
    if (atual_)
        liga(atual_, no);
    else
        xmlDocSetRootElement(arvore_, no);
}

// The caller answers for the value, because the buffered branch appends it without escaping. The
// digits, sign and point from decimal and inteiro meet that; free text in that mode has to go
// through texto.
void EscritorXml::textoAscii(Tag tag, const char *valor, int n)
{
    if (arvore_) {
        noComTexto(tag.s, valor, n);
        return;
    }
    if (direto_)
        return textoDireto(tag, valor, n);
    buf_ += '<';
    buf_.append(tag.s, qsizetype(tag.n));
    buf_ += '>';
    buf_.append(valor, n);
    buf_ += "</";
    buf_.append(tag.s, qsizetype(tag.n));
    buf_ += '>';
}

// ---- Text for the check by events

EscritorXml::EscritorXml(VerificacaoEmFluxo &fluxo, qsizetype reserva) : fluxo_(&fluxo), direto_(true)
{
    // Room is made at once, at least 1024 bytes, so base_ points to a block before the first
    // element is written.
    cresce(std::size_t(std::max<qsizetype>(reserva, 1024)));
    pilhaNs_.reserve(16);   // deeper than the layouts go
}

void EscritorXml::cresce(std::size_t n)
{
    // QByteArray leaves the bytes it adds as they are: the block is not filled.
    const std::size_t nova = std::max(capacidade_ * 2, escritos_ + n);
    // The block at least doubles, so a long document is moved only a few times. With 1024 bytes,
    // 1000 of them written, a request for 100 gives 2048 and one for 5000 gives 6000.
    texto_.resize(qsizetype(nova));
    // The block may have moved, so its address is read again. A pointer into the text obtained
    // before a growth cannot be used after it.
    base_ = texto_.data();
    capacidade_ = nova;
}

namespace {
// What escapaTextoEscrito changes.
constexpr auto kEscapados = [] {
    // Filled at compile time from trocaNoTexto itself, so the table and the replacements cannot
    // drift apart.
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[std::size_t(c)] = trocaNoTexto(char(c)) != nullptr;
    return t;
}();

// A tag's name (mostly short) copied by fixed-size moves, without a call: two that overlap.
inline void copiaNome(char *o, const char *s, std::size_t n)
{
    // For a name of 9 bytes the first move covers bytes 0 to 7 and the second bytes 1 to 8. The
    // overlap does no harm, as both write the same bytes there, and nothing beyond the end of the
    // name is read or written. The branch for 4 to 7 bytes works alike.
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(o, &a, 8);
        std::memcpy(o + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(o, &a, 4);
        std::memcpy(o + n - 4, &b, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            o[i] = s[i];
    } else {
        std::memcpy(o, s, n);
    }
}

// escapaTextoEscrito into room for 5 bytes a byte; the end of what it wrote.
char *escapaTextoEm(char *o, const char *p, std::size_t n)
{
    // The leading run that needs no change is copied in one go. Source and destination must not
    // overlap, which is why fechaFolha moves the value aside first.
    std::size_t i = 0;
    while (i < n && !kEscapados[static_cast<unsigned char>(p[i])])
        ++i;
    std::memcpy(o, p, i);
    o += i;
    for (; i < n; ++i) {
        const char c = p[i];
        if (!kEscapados[static_cast<unsigned char>(c)]) {
            *o++ = c;
            continue;
        }
        const char *troca = trocaNoTexto(c);
        const std::size_t k = std::strlen(troca);
        std::memcpy(o, troca, k);
        o += k;
    }
    return o;
}
} // namespace

void escapaTextoEscrito(std::string &out, const char *p, qsizetype n)
{
    // inicio marks the start of the part not yet appended, so unchanged stretches go out whole. In
    // a text with one character to replace, the part before it is appended when it is met, then
    // its replacement, and the rest by the last append.
    const char *inicio = p, *fim = p + n;
    for (; p < fim; ++p) {
        const char *troca = trocaNoTexto(*p);
        if (!troca)
            continue;
        out.append(inicio, p - inicio);
        out += troca;
        inicio = p + 1;
    }
    out.append(inicio, fim - inicio);
}

namespace {

// An attribute's value that both writings give alike: printable ASCII without & < > ".
bool atributoSimples(std::string_view v)
{
    return std::all_of(v.begin(), v.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"';
    });
}

// Into room for 6 bytes a byte; the end of what it wrote.
char *escapaAtributo(char *o, std::string_view v)
{
    for (char c : v) {
        const char *troca = trocaNoAtributo(c);
        if (!troca) {
            *o++ = c;
            continue;
        }
        const std::size_t k = std::strlen(troca);
        std::memcpy(o, troca, k);
        o += k;
    }
    return o;
}
} // namespace

void EscritorXml::abreDireto(Tag tag, std::initializer_list<std::pair<const char *, QString>> atributos)
{
    // The parent's namespace holds until an xmlns among the attributes replaces it. The result is
    // what goes on the stack for the children.
    std::string_view ns = nsAtual();
    if (atributos.size() == 0) {   // the usual start tag, without the attributes' work
        char *o = espaco(tag.n + 2);
        o[0] = '<';
        copiaNome(o + 1, tag.s, tag.n);
        o[tag.n + 1] = '>';
        // espaco only makes sure of the room; the bytes count as written once escritos_ has moved
        // past them.
        escritos_ += tag.n + 2;
        if (fluxo_) {
            pilhaNs_.push_back(ns);
            fluxo_->abre(tag.s, ns);
        }
        // Remembers that nothing has followed the start tag yet. fechaDireto chooses between the
        // two forms of ending by it, and writing a leaf or closing a child clears it.
        vazio_ = true;
        return;
    }
    poe('<');
    poe(tag.s, tag.n);
    const char *anterior = nullptr;
    // the values, for the check by events (a start tag carries a few)
    QByteArray valores[8];
    AtributoEmFluxo paraFluxo[8];
    std::size_t n = 0;
    const bool depois = pilhaNs_.size() > 0;
    // short values of printable ASCII (what valorDoNo leaves as it is) side by side on the stack
    char curtos[512];
    // The short values of one start tag lie one after another in curtos, because the views in
    // paraFluxo have to stay good until the check gets all of them at the end.
    std::size_t usados = 0;
    for (const auto &[nome, valor] : atributos) {
        std::string_view v;
        QByteArray longo;
        {
            const char16_t *c = reinterpret_cast<const char16_t *>(valor.constData());
            const std::size_t k = std::size_t(valor.size());
            // A value that turns out not to be simple halfway leaves some characters in curtos,
            // but usados does not move, so the next value writes over them.
            bool curto = k <= sizeof curtos - usados;
            for (std::size_t i = 0; curto && i < k; ++i) {
                curto = (c[i] >= 0x20 && c[i] < 0x7F) || c[i] == u'\t' || c[i] == u'\n';
                curtos[usados + i] = char(c[i]);
            }
            if (curto) {
                v = std::string_view(curtos + usados, k);
                usados += k;
            } else {
                longo = valorDoNo(valor);
                v = std::string_view(longo.constData(), std::size_t(longo.size()));
            }
        }
        // divergencias_ counts the places where the text and its canonical form may not be the
        // same. A value with a special character is counted without working out whether the two
        // really differ in it.
        if (!atributoSimples(v)) {
            ++divergencias_;
            // Beyond ASCII libxml2 writes character references: the text is not escreveDocumento's.
            if (std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                textoConfere_ = false;
        }
        if (qstrcmp(nome, "xmlns") == 0) {
            if (fluxo_) {
                const std::string_view href = v;
                // v looks into buffers that end with this call, while the namespace is needed
                // until the element is closed. A copy is therefore kept in hrefs_, one for each
                // different namespace, and ns looks at that copy.
                auto it = std::find(hrefs_.begin(), hrefs_.end(), href);
                if (it == hrefs_.end())
                    it = hrefs_.insert(hrefs_.end(), std::string(href));
                ns = *it;
            }
            // The canonical form puts namespace declarations before the attributes and drops one
            // that repeats what the parent declares. A declaration on an inner element, or after
            // an attribute, is therefore counted.
            if (depois || anterior)
                ++divergencias_;
        } else {
            // The canonical form orders the attributes by name.
            if (anterior && qstrcmp(anterior, nome) >= 0)
                ++divergencias_;
            anterior = nome;
            if (fluxo_) {
                // Eight is the room in both arrays, and xmlns takes none of it. A ninth attribute
                // is not dropped in silence: the check is told to fail.
                if (n == std::size(valores)) {
                    fluxo_->reprova();   // more than a start tag of ours carries
                } else {
                    if (!longo.isNull()) {   // kept until the check has it
                        // longo ends with this turn of the loop. The QByteArray in valores shares
                        // its bytes and keeps them alive, and v is pointed at them again.
                        valores[n] = longo;
                        v = std::string_view(valores[n].constData(), std::size_t(valores[n].size()));
                    }
                    paraFluxo[n] = {nome, v};
                    ++n;
                }
            }
        }
        const std::size_t t = std::strlen(nome);
        // Asks for the worst case: the name, four bytes for the space, equals sign and quotes, and
        // six for each byte of the value. A value of 44 bytes under Id asks for 2 + 4 + 264 = 270.
        char *o = espaco(t + 4 + 6 * v.size());
        char *const inicio = o;
        *o++ = ' ';
        std::memcpy(o, nome, t);
        o += t;
        *o++ = '=';
        *o++ = '"';
        o = escapaAtributo(o, v);
        *o++ = '"';
        escritos_ += std::size_t(o - inicio);
    }
    poe('>');
    if (fluxo_) {
        // One push for each start tag, here or in the short path above, matches the one pop in
        // fechaDireto. Without it the elements that follow would be reported in the wrong
        // namespace.
        pilhaNs_.push_back(ns);
        fluxo_->abre(tag.s, ns, paraFluxo, n);
    }
    vazio_ = true;
}

void EscritorXml::fechaDireto(Tag tag)
{
    // Nothing came after the start tag, so the last byte written is its closing bracket. One step
    // back and two bytes forward turn it into the short form.
    if (vazio_) {
        // "<a/>" as escreveDocumento writes an element without children; "<a></a>" canonically.
        --escritos_;
        poe("/>", 2);
        ++divergencias_;
    } else {
        const std::size_t t = tag.n;
        char *o = espaco(t + 3);
        o[0] = '<';
        o[1] = '/';
        copiaNome(o + 2, tag.s, t);
        o[t + 2] = '>';
        escritos_ += t + 3;
    }
    // The parent now has a child, so its own end has to be written in full.
    vazio_ = false;
    if (fluxo_) {
        // The check is given no name when an element closes, so passing the tag that was opened
        // last is up to the caller.
        fluxo_->fecha();
        if (!pilhaNs_.empty())
            pilhaNs_.pop_back();
    }
}

void EscritorXml::textoDireto(Tag tag, const char *valor, int n)
{
    // valor must not lie in the output block, which abreFolha may move while making room.
    char *o = abreFolha(tag, std::size_t(n));
    std::memcpy(o, valor, std::size_t(n));
    fechaFolha(tag, o, std::size_t(n));
}

char *EscritorXml::abreFolha(Tag tag, std::size_t n)
{
    // Asks at once for the whole element, so fechaFolha can finish without growing the block: the
    // name twice, five bytes of brackets and slash, and five for each byte of the value in case
    // all are escaped. For vBC with 4 bytes that is 6 + 5 + 20 = 31.
    char *o = espaco(2 * tag.n + 5 + 5 * n);
    *o++ = '<';
    copiaNome(o, tag.s, tag.n);
    o += tag.n;
    *o++ = '>';
    return o;
}

void EscritorXml::fechaFolha(Tag tag, char *valor, std::size_t n, bool escapes)
{
    if (fluxo_) {
        // The check is given the value as it is, so it has to come before the escaping below
        // writes over it.
        fluxo_->folha(tag.s, nsAtual(), std::string_view(valor, n));
    }
    char *o = valor + n;
    // escapes only says that looking is worthwhile; the table decides whether anything changes.
    if (escapes && std::any_of(valor, o, [](char c) { return kEscapados[static_cast<unsigned char>(c)]; })) {
        // the value moved aside and written back escaped (abreFolha left room for it)
        const std::string bruto(valor, n);
        o = escapaTextoEm(valor, bruto.data(), n);
    }
    *o++ = '<';
    *o++ = '/';
    copiaNome(o, tag.s, tag.n);
    o += tag.n;
    *o++ = '>';
    // Only now does the element count as written. The end comes from the pointer, so a value
    // shorter than the room asked for leaves no gap.
    escritos_ = std::size_t(o - base_);
    vazio_ = false;
}

void EscritorXml::textoUtf8(Tag tag, QByteArrayView valor)
{
    // The tree and the direct text take the bytes without valorDoNo, so the caller answers for
    // valid UTF-8, for the line ends and for the absence of control characters. The buffered form
    // goes through texto.
    if (arvore_)
        return noComTexto(tag.s, valor.constData(), int(valor.size()));
    if (direto_)
        return textoDireto(tag, valor.constData(), int(valor.size()));
    texto(tag, QString::fromUtf8(valor));
}

void EscritorXml::decimal(Tag tag, const db::Decimal &v, int minCasas, int maxCasas)
{
    if (direto_ && !arvore_) {   // the digits written in place
        // The room of 48 bytes matches the buffer escreveDecimal works with. The real length is
        // known only afterwards, which fechaFolha allows, and the false spares a search for
        // characters to escape that digits never contain.
        char *o = abreFolha(tag, 48);
        fechaFolha(tag, o, std::size_t(escreveDecimal(o, v, minCasas, maxCasas)), false);
        return;
    }
    char d[48];
    const int n = escreveDecimal(d, v, minCasas, maxCasas);
    textoAscii(tag, d, n);
}

void EscritorXml::inteiro(Tag tag, qint64 v)
{
    if (direto_ && !arvore_) {
        // The longest qint64, -9223372036854775808, takes 20 characters, so 24 are enough and the
        // error code of to_chars need not be looked at.
        char *o = abreFolha(tag, 24);
        fechaFolha(tag, o, std::size_t(std::to_chars(o, o + 24, v).ptr - o), false);
        return;
    }
    char d[24];
    const auto r = std::to_chars(d, d + sizeof d, v);
    textoAscii(tag, d, int(r.ptr - d));
}

int escreveDecimal(char *saida, const db::Decimal &v, int minCasas, int maxCasas)
{
    // What normalising and rescaling give, in one step when nothing is rounded: the trailing
    // zeros beyond minCasas dropped, or zeros added up to it.
    std::int64_t dm = v.mantissa();
    int ds = v.scale();
    // The short way is open only when the scale already lies between 0 and maxCasas, so that
    // nothing has to be rounded.
    bool direto = ds >= 0 && ds <= maxCasas && minCasas >= 0 && minCasas <= maxCasas;
    if (direto && ds < minCasas) {
        static constexpr std::int64_t potencias[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                                     1000000000, 10000000000, 100000000000, 1000000000000};
        // Adding zeros multiplies the mantissa: 1.5 is 15 with scale 1, and a minimum of two
        // decimals makes it 150 with scale 2, written 1.50. If the power is beyond the table or
        // the product overflows, direto turns false and the long way starts again from v, so what
        // is left in dm does not matter.
        direto = minCasas - ds < int(std::size(potencias)) && !__builtin_mul_overflow(dm, potencias[minCasas - ds], &dm);
        ds = minCasas;
    } else if (direto) {
        // With a minimum of two decimals, 2.5000 goes from mantissa 25000 to 250 and is written
        // 2.50. The scale bounds the loop, so it also ends for a value of zero, which can be
        // divided by 10 without end.
        while (ds > minCasas && dm % 10 == 0) {
            dm /= 10;
            --ds;
        }
    }
    db::Decimal r(dm, ds);
    if (!direto) {
        // Normalised first, so that trailing zeros do not count as decimals, and then the scale is
        // brought between the two limits. With 2 to 4 decimals, 1.23456 has scale 5 and is rounded
        // to 1.2346.
        const db::Decimal n = v.normalized();
        int casas = n.scale();
        if (casas < minCasas)
            casas = minCasas;
        if (casas > maxCasas)
            casas = maxCasas;
        r = n.rescaled(casas, db::Decimal::Rounding::HalfAwayFromZero);
    }
    // The digits as db::Decimal::toString writes them, from the last: the decimals, the point, the
    // integer part (a 0 at least).
    const std::int64_t m = r.mantissa();
    // The smallest std::int64_t has no positive counterpart in its type. One is therefore added
    // before the sign is turned, and put back once the value is unsigned.
    std::uint64_t u = m < 0 ? std::uint64_t(-(m + 1)) + 1 : std::uint64_t(m);
    char inverso[48];
    char *const fim = inverso + sizeof inverso;
    char *p = fim;
    const int s = std::max(r.scale(), 0);
    // Takes as many digits as the scale, zeros included. For 5 with scale 2 it puts down 5 and 0,
    // then comes the point, and the loop after it writes at least one digit, so the result reads
    // 0.05.
    for (int i = 0; i < s; ++i, u /= 10)
        *--p = char('0' + u % 10);
    if (s > 0)
        *--p = '.';
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (m < 0)
        *--p = '-';
    int t = int(fim - p);
    std::memcpy(saida, p, std::size_t(t));
    // A negative scale stands for zeros before the point, which are added at the end. No
    // terminator is written, so the length returned is all that marks the end.
    for (int z = r.scale(); z < 0 && t < 47; ++z)
        saida[t++] = '0';
    return t;
}

QString formataDecimal(const db::Decimal &v, int minCasas, int maxCasas)
{
    char d[48];
    return QString::fromLatin1(d, escreveDecimal(d, v, minCasas, maxCasas));
}

QString formataDataHora(const QDateTime &dt)
{
    // dt is written in its own zone, so callers convert it first. An offset of -10800 seconds
    // gives 3 hours and 0 minutes, written -03:00. The sign is chosen apart because both parts
    // come from the absolute value, and a zero offset is written +00:00.
    const int offset = dt.offsetFromUtc();
    const int h = std::abs(offset) / 3600, m = std::abs(offset) % 3600 / 60;
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(h, 2, 10, QChar(u'0')).arg(m, 2, 10, QChar(u'0'));
}

static PartesChave partes(const Documento &doc)
{
    PartesChave p;
    p.cUF = doc.ide.cUF;
    // The year and month of the issue in the issuer's state, as dhEmi is written.
    const QDateTime emissao = HoraNoCodigoUF(doc.ide.dhEmi, doc.ide.cUF);
    // Read after the conversion: an issue at 01:00 UTC on 1 February still belongs to January in a
    // state three hours behind. Only the last two digits of the year go into the key, 2025
    // becoming 25.
    p.ano = emissao.date().year() % 100;
    p.mes = emissao.date().month();
    p.cnpj = doc.emitente.CNPJ.isEmpty() ? doc.emitente.CPF : doc.emitente.CNPJ;
    p.modelo = int(doc.ide.mod);
    p.serie = doc.ide.serie;
    p.numero = doc.ide.nNF;
    p.tpEmis = doc.ide.tpEmis;
    p.cNF = doc.ide.cNF;
    return p;
}

QString chaveDe(const Documento &doc) { return montaChave(partes(doc)); }

QString preparaChave(Documento &doc)
{
    // The code is drawn only when there is none and is stored in doc, so a second call gives the
    // same key while the other fields stay as they are. Serialising works the key out again from
    // doc and relies on that stored code.
    if (doc.ide.cNF.isEmpty())
        doc.ide.cNF = sorteiaCNF(doc.ide.nNF);
    return chaveDe(doc);
}

namespace {

// Declared as never returning, so the compiler knows that nome is set once the switches in
// grupoICMS are past.
[[noreturn]] void recusa(const QString &texto) { throw std::invalid_argument(texto.toStdString()); }

// ---- ICMS: every field once, with its decimals; the groups list their fields in the layout's order.
enum class Casas { Nenhuma, Duas, DuasAQuatro, AteQuatro };
// One row of kCamposICMS, in which exactly one of codigo and valor is set. A row with codigo is
// text and has Casas::Nenhuma; a row with valor is a decimal, and casas gives the places it is
// written with.
struct CampoICMS {
    Tag tag;
    QString ICMS::*codigo;
    Valor ICMS::*valor;
    Casas casas;
};
// Rows are found by tag, so their order has no effect. A new field needs a row here and its name
// in each group that carries it.
const CampoICMS kCamposICMS[] = {
        {"modBC", &ICMS::modBC, nullptr, Casas::Nenhuma},
        {"vBC", nullptr, &ICMS::vBC, Casas::Duas},
        {"pICMS", nullptr, &ICMS::pICMS, Casas::DuasAQuatro},
        {"vICMS", nullptr, &ICMS::vICMS, Casas::Duas},
        {"pFCP", nullptr, &ICMS::pFCP, Casas::DuasAQuatro},
        {"vFCP", nullptr, &ICMS::vFCP, Casas::Duas},
        {"qBCMono", nullptr, &ICMS::qBCMono, Casas::AteQuatro},
        {"adRemICMS", nullptr, &ICMS::adRemICMS, Casas::DuasAQuatro},
        {"vICMSMono", nullptr, &ICMS::vICMSMono, Casas::Duas},
        {"vBCFCP", nullptr, &ICMS::vBCFCP, Casas::Duas},
        {"modBCST", &ICMS::modBCST, nullptr, Casas::Nenhuma},
        {"pMVAST", nullptr, &ICMS::pMVAST, Casas::DuasAQuatro},
        {"pRedBCST", nullptr, &ICMS::pRedBCST, Casas::DuasAQuatro},
        {"vBCST", nullptr, &ICMS::vBCST, Casas::Duas},
        {"pICMSST", nullptr, &ICMS::pICMSST, Casas::DuasAQuatro},
        {"vICMSST", nullptr, &ICMS::vICMSST, Casas::Duas},
        {"vBCFCPST", nullptr, &ICMS::vBCFCPST, Casas::Duas},
        {"pFCPST", nullptr, &ICMS::pFCPST, Casas::DuasAQuatro},
        {"vFCPST", nullptr, &ICMS::vFCPST, Casas::Duas},
        {"vICMSSTDeson", nullptr, &ICMS::vICMSSTDeson, Casas::Duas},
        {"motDesICMSST", &ICMS::motDesICMSST, nullptr, Casas::Nenhuma},
        {"qBCMonoReten", nullptr, &ICMS::qBCMonoReten, Casas::AteQuatro},
        {"adRemICMSReten", nullptr, &ICMS::adRemICMSReten, Casas::DuasAQuatro},
        {"vICMSMonoReten", nullptr, &ICMS::vICMSMonoReten, Casas::Duas},
        {"pRedAdRem", nullptr, &ICMS::pRedAdRem, Casas::Duas},
        {"motRedAdRem", &ICMS::motRedAdRem, nullptr, Casas::Nenhuma},
        {"pRedBC", nullptr, &ICMS::pRedBC, Casas::DuasAQuatro},
        {"vICMSDeson", nullptr, &ICMS::vICMSDeson, Casas::Duas},
        {"motDesICMS", &ICMS::motDesICMS, nullptr, Casas::Nenhuma},
        {"indDeduzDeson", &ICMS::indDeduzDeson, nullptr, Casas::Nenhuma},
        {"cBenefRBC", &ICMS::cBenefRBC, nullptr, Casas::Nenhuma},
        {"vICMSOp", nullptr, &ICMS::vICMSOp, Casas::Duas},
        {"pDif", nullptr, &ICMS::pDif, Casas::DuasAQuatro},
        {"vICMSDif", nullptr, &ICMS::vICMSDif, Casas::Duas},
        {"pFCPDif", nullptr, &ICMS::pFCPDif, Casas::DuasAQuatro},
        {"vFCPDif", nullptr, &ICMS::vFCPDif, Casas::Duas},
        {"vFCPEfet", nullptr, &ICMS::vFCPEfet, Casas::Duas},
        {"vICMSMonoOp", nullptr, &ICMS::vICMSMonoOp, Casas::Duas},
        {"vICMSMonoDif", nullptr, &ICMS::vICMSMonoDif, Casas::Duas},
        {"qBCMonoDif", nullptr, &ICMS::qBCMonoDif, Casas::AteQuatro},
        {"adRemICMSDif", nullptr, &ICMS::adRemICMSDif, Casas::DuasAQuatro},
        {"vBCSTRet", nullptr, &ICMS::vBCSTRet, Casas::Duas},
        {"pST", nullptr, &ICMS::pST, Casas::DuasAQuatro},
        {"vICMSSubstituto", nullptr, &ICMS::vICMSSubstituto, Casas::Duas},
        {"vICMSSTRet", nullptr, &ICMS::vICMSSTRet, Casas::Duas},
        {"vBCFCPSTRet", nullptr, &ICMS::vBCFCPSTRet, Casas::Duas},
        {"pFCPSTRet", nullptr, &ICMS::pFCPSTRet, Casas::DuasAQuatro},
        {"vFCPSTRet", nullptr, &ICMS::vFCPSTRet, Casas::Duas},
        {"pRedBCEfet", nullptr, &ICMS::pRedBCEfet, Casas::DuasAQuatro},
        {"vBCEfet", nullptr, &ICMS::vBCEfet, Casas::Duas},
        {"pICMSEfet", nullptr, &ICMS::pICMSEfet, Casas::DuasAQuatro},
        {"vICMSEfet", nullptr, &ICMS::vICMSEfet, Casas::Duas},
        {"qBCMonoRet", nullptr, &ICMS::qBCMonoRet, Casas::AteQuatro},
        {"adRemICMSRet", nullptr, &ICMS::adRemICMSRet, Casas::DuasAQuatro},
        {"vICMSMonoRet", nullptr, &ICMS::vICMSMonoRet, Casas::Duas},
        {"pBCOp", nullptr, &ICMS::pBCOp, Casas::DuasAQuatro},
        {"UFST", &ICMS::UFST, nullptr, Casas::Nenhuma},
        {"vBCSTDest", nullptr, &ICMS::vBCSTDest, Casas::Duas},
        {"vICMSSTDest", nullptr, &ICMS::vICMSSTDest, Casas::Duas},
        {"pCredSN", nullptr, &ICMS::pCredSN, Casas::DuasAQuatro},
        {"vCredICMSSN", nullptr, &ICMS::vCredICMSSN, Casas::Duas},
};
struct GrupoICMS {
    Tag nome;
    std::vector<std::string_view> campos;
};
// The order of the names is the order of writing, and it varies: pRedBC comes before vBC in ICMS20
// but after it in ICMS90. A name must therefore be placed group by group and not copied from a
// neighbour.
const GrupoICMS kGruposICMS[] = {
        {"ICMS00", {"orig", "CST", "modBC", "vBC", "pICMS", "vICMS", "pFCP", "vFCP"}},
        {"ICMS02", {"orig", "CST", "qBCMono", "adRemICMS", "vICMSMono"}},
        {"ICMS10", {"orig", "CST", "modBC", "vBC", "pICMS", "vICMS", "vBCFCP", "pFCP", "vFCP", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "vICMSSTDeson", "motDesICMSST"}},
        {"ICMS15", {"orig", "CST", "qBCMono", "adRemICMS", "vICMSMono", "qBCMonoReten", "adRemICMSReten", "vICMSMonoReten", "pRedAdRem", "motRedAdRem"}},
        {"ICMS20", {"orig", "CST", "modBC", "pRedBC", "vBC", "pICMS", "vICMS", "vBCFCP", "pFCP", "vFCP", "vICMSDeson", "motDesICMS", "indDeduzDeson"}},
        {"ICMS30", {"orig", "CST", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "vICMSDeson", "motDesICMS", "indDeduzDeson"}},
        {"ICMS40", {"orig", "CST", "vICMSDeson", "motDesICMS", "indDeduzDeson"}},
        {"ICMS51", {"orig", "CST", "modBC", "pRedBC", "cBenefRBC", "vBC", "pICMS", "vICMSOp", "pDif", "vICMSDif", "vICMS", "vBCFCP", "pFCP", "vFCP", "pFCPDif", "vFCPDif", "vFCPEfet"}},
        {"ICMS53", {"orig", "CST", "qBCMono", "adRemICMS", "vICMSMonoOp", "pDif", "vICMSMonoDif", "vICMSMono", "qBCMonoDif", "adRemICMSDif"}},
        {"ICMS60", {"orig", "CST", "vBCSTRet", "pST", "vICMSSubstituto", "vICMSSTRet", "vBCFCPSTRet", "pFCPSTRet", "vFCPSTRet", "pRedBCEfet", "vBCEfet", "pICMSEfet", "vICMSEfet"}},
        {"ICMS61", {"orig", "CST", "qBCMonoRet", "adRemICMSRet", "vICMSMonoRet"}},
        {"ICMS70", {"orig", "CST", "modBC", "pRedBC", "vBC", "pICMS", "vICMS", "vBCFCP", "pFCP", "vFCP", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "vICMSDeson", "motDesICMS", "indDeduzDeson", "vICMSSTDeson", "motDesICMSST"}},
        {"ICMS90", {"orig", "CST", "modBC", "vBC", "pRedBC", "pICMS", "vICMS", "vBCFCP", "pFCP", "vFCP", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "vICMSDeson", "motDesICMS", "indDeduzDeson", "vICMSSTDeson", "motDesICMSST"}},
        {"ICMSPart", {"orig", "CST", "modBC", "vBC", "pRedBC", "pICMS", "vICMS", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "pBCOp", "UFST"}},
        {"ICMSST", {"orig", "CST", "vBCSTRet", "pST", "vICMSSubstituto", "vICMSSTRet", "vBCFCPSTRet", "pFCPSTRet", "vFCPSTRet", "vBCSTDest", "vICMSSTDest", "pRedBCEfet", "vBCEfet", "pICMSEfet", "vICMSEfet"}},
        {"ICMSSN101", {"orig", "CSOSN", "pCredSN", "vCredICMSSN"}},
        {"ICMSSN102", {"orig", "CSOSN"}},
        {"ICMSSN201", {"orig", "CSOSN", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "pCredSN", "vCredICMSSN"}},
        {"ICMSSN202", {"orig", "CSOSN", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST"}},
        {"ICMSSN500", {"orig", "CSOSN", "vBCSTRet", "pST", "vICMSSubstituto", "vICMSSTRet", "vBCFCPSTRet", "pFCPSTRet", "vFCPSTRet", "pRedBCEfet", "vBCEfet", "pICMSEfet", "vICMSEfet"}},
        {"ICMSSN900", {"orig", "CSOSN", "modBC", "vBC", "pRedBC", "pICMS", "vICMS", "modBCST", "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST", "pCredSN", "vCredICMSSN"}},
};

const CampoICMS *campoICMS(std::string_view tag)
{
    // Built on the first call. The keys are views of the string literals in the table, which last
    // as long as the program.
    static const std::map<std::string_view, const CampoICMS *> porTag = [] {
        std::map<std::string_view, const CampoICMS *> m;
        for (const auto &c : kCamposICMS)
            m.emplace(std::string_view(c.tag.s, c.tag.n), &c);
        return m;
    }();
    auto it = porTag.find(tag);
    return it == porTag.end() ? nullptr : it->second;
}

const GrupoICMS &grupoICMS(const ICMS &i)
{
    const char *nome = nullptr;
    // A CSOSN decides whenever there is one, whatever CST holds. partilha and repasse are looked
    // at before the plain codes, because they redirect a CST that has another group as well: 41
    // goes to ICMS40, but with repasse to ICMSST. A code without a case is refused by exception
    // and not put under some default group.
    if (!i.CSOSN.isEmpty()) {
        switch (numeroDoCodigo(i.CSOSN, 3)) {
        case 101: nome = "ICMSSN101"; break;
        case 102: case 103: case 300: case 400: nome = "ICMSSN102"; break;
        case 201: nome = "ICMSSN201"; break;
        case 202: case 203: nome = "ICMSSN202"; break;
        case 500: nome = "ICMSSN500"; break;
        case 900: nome = "ICMSSN900"; break;
        default: recusa(QStringLiteral("CSOSN sem grupo de ICMS: ") + i.CSOSN);
        }
    } else if (i.partilha && (i.CST == u"10" || i.CST == u"90")) {
        nome = "ICMSPart";
    } else if (i.repasse && (i.CST == u"41" || i.CST == u"60")) {
        nome = "ICMSST";
    } else {
        switch (numeroDoCodigo(i.CST, 2)) {
        case 0: nome = "ICMS00"; break;
        case 2: nome = "ICMS02"; break;
        case 10: nome = "ICMS10"; break;
        case 15: nome = "ICMS15"; break;
        case 20: nome = "ICMS20"; break;
        case 30: nome = "ICMS30"; break;
        case 40: case 41: case 50: nome = "ICMS40"; break;
        case 51: nome = "ICMS51"; break;
        case 53: nome = "ICMS53"; break;
        case 60: nome = "ICMS60"; break;
        case 61: nome = "ICMS61"; break;
        case 70: nome = "ICMS70"; break;
        case 90: nome = "ICMS90"; break;
        default: recusa(QStringLiteral("CST sem grupo de ICMS: ") + i.CST);
        }
    }
    // each group found once by the address of its name (a literal above), in a small table
    struct Achado {
        const char *nome;
        const GrupoICMS *grupo;
    };
    // One table for each thread, so no lock is needed. Two names that fall in the same place only
    // push each other out: the address is compared before an entry is used, and a miss searches
    // kGruposICMS again.
    static thread_local Achado achados[32] = {};
    Achado &a = achados[lugarDoEndereco(nome, 5)];
    if (a.nome == nome)
        return *a.grupo;
    for (const auto &g : kGruposICMS)
        if (std::strcmp(nome, g.nome.s) == 0) {
            a = {nome, &g};
            return g;
        }
    // Reached only when a name chosen above has no entry in kGruposICMS, so a new case needs its
    // group there as well.
    recusa(QStringLiteral("Grupo de ICMS desconhecido: ") + QLatin1String(nome));
}

// The fields of each group found once in the table; orig, CST and CSOSN are the item's codes
// (no entry), a name the table lacks is left out.
struct CampoDoGrupo {
    Tag tag;
    const CampoICMS *campo;
    QString ICMS::*codigoDoItem;
};
const std::vector<CampoDoGrupo> &camposDoGrupo(const GrupoICMS &g)
{
    static const std::vector<std::vector<CampoDoGrupo>> porGrupo = [] {
        std::vector<std::vector<CampoDoGrupo>> r;
        for (const auto &grupo : kGruposICMS) {
            std::vector<CampoDoGrupo> campos;
            for (std::string_view tag : grupo.campos) {
                if (tag == "orig")
                    campos.push_back({"orig", nullptr, &ICMS::orig});
                else if (tag == "CST")
                    campos.push_back({"CST", nullptr, &ICMS::CST});
                else if (tag == "CSOSN")
                    campos.push_back({"CSOSN", nullptr, &ICMS::CSOSN});
                else if (const CampoICMS *c = campoICMS(tag))
                    campos.push_back({c->tag, c, nullptr});
            }
            r.push_back(std::move(campos));
        }
        return r;
    }();
    // The distance from the start of kGruposICMS is the index, and porGrupo was filled in that
    // same order. g must therefore be an element of that array, as grupoICMS returns, and never a
    // copy.
    return porGrupo[std::size_t(&g - kGruposICMS)];
}

void escreveICMS(EscritorXml &w, const ICMS &i)
{
    const GrupoICMS &g = grupoICMS(i);
    w.abre("ICMS");
    w.abre(g.nome);
    for (const CampoDoGrupo &f : camposDoGrupo(g)) {
        const CampoICMS *c = f.campo;
        // orig and CST or CSOSN go out through texto whatever they hold. A decimal is written when
        // it has a value, and zero counts as one: a vBC set to 0 is in the XML, an unset one is
        // not.
        if (!c)
            w.texto(f.tag, i.*(f.codigoDoItem));
        else if (c->codigo)
            w.textoSe(f.tag, i.*(c->codigo));
        else if (const Valor &v = i.*(c->valor))
            switch (c->casas) {
            case Casas::Duas: w.dois(f.tag, *v); break;
            // At least two places and at most four: 18 is written 18.00, while 17.125 stays as it
            // is. The quantities in the next case have no minimum, so 10.50 becomes 10.5.
            case Casas::DuasAQuatro: w.decimal(f.tag, *v, 2, 4); break;
            case Casas::AteQuatro: w.decimal(f.tag, *v, 0, 4); break;
            case Casas::Nenhuma: break;
            }
    }
    w.fecha(g.nome);
    w.fecha("ICMS");
}

void escreveIPI(EscritorXml &w, const IPI &i)
{
    w.abre("IPI");
    w.texto("cEnq", i.cEnq);
    // These four codes carry a calculation; any other goes to IPINT with the code alone.
    const bool tributado = i.CST == u"00" || i.CST == u"49" || i.CST == u"50" || i.CST == u"99";
    if (tributado) {
        w.abre("IPITrib");
        w.texto("CST", i.CST);
        // A value in qUnid means taxation by quantity, otherwise base and rate are used; the two
        // are not written together. vIPI follows in either case, as zero when it is unset.
        if (i.qUnid) {
            w.decimal("qUnid", *i.qUnid, 0, 4);
            w.decimalSe("vUnid", i.vUnid, 0, 4);
        } else {
            w.doisSe("vBC", i.vBC);
            w.decimalSe("pIPI", i.pIPI, 2, 4);
        }
        w.dois("vIPI", i.vIPI.value_or(db::Decimal()));
        w.fecha("IPITrib");
    } else {
        w.abre("IPINT");
        w.texto("CST", i.CST);
        w.fecha("IPINT");
    }
    w.fecha("IPI");
}

void escreveContribuicao(EscritorXml &w, const ContribuicaoSocial &c, bool cofins)
{
    // PIS and COFINS share this function because their groups are built alike and differ only in
    // the names of the tags.
    const Tag raiz = cofins ? Tag("COFINS") : Tag("PIS");
    const Tag aliq = cofins ? Tag("pCOFINS") : Tag("pPIS");
    const Tag valor = cofins ? Tag("vCOFINS") : Tag("vPIS");
    // The number only chooses the group: 1 and 2 go by rate, 3 by quantity, and 4 to 9 carry the
    // code alone. Everything else goes to Outr, including a text that is not a number, which reads
    // as 0. The CST itself is written as it came.
    const int cst = c.CST.toInt();
    enum { Aliq, Qtde, NT, Outr } tipo = Outr;
    Tag grupo = cofins ? Tag("COFINSOutr") : Tag("PISOutr");
    if (cst == 1 || cst == 2)
        tipo = Aliq, grupo = cofins ? Tag("COFINSAliq") : Tag("PISAliq");
    else if (cst == 3)
        tipo = Qtde, grupo = cofins ? Tag("COFINSQtde") : Tag("PISQtde");
    else if (cst >= 4 && cst <= 9)
        tipo = NT, grupo = cofins ? Tag("COFINSNT") : Tag("PISNT");
    w.abre(raiz);
    w.abre(grupo);
    w.texto("CST", c.CST);
    // Stands in for each unset amount, so the chosen group is written with all its fields.
    const db::Decimal zero;
    if (tipo == Aliq) {
        w.dois("vBC", c.vBC.value_or(zero));
        w.decimal(aliq, c.aliquota.value_or(zero), 2, 4);
        w.dois(valor, c.valor.value_or(zero));
    } else if (tipo == Qtde) {
        w.decimal("qBCProd", c.qBCProd.value_or(zero), 0, 4);
        w.decimal("vAliqProd", c.vAliqProd.value_or(zero), 0, 4);
        w.dois(valor, c.valor.value_or(zero));
    } else if (tipo == Outr) {
        // Outr can hold either calculation, and the presence of qBCProd decides which.
        if (c.qBCProd) {
            w.decimal("qBCProd", *c.qBCProd, 0, 4);
            w.decimal("vAliqProd", c.vAliqProd.value_or(zero), 0, 4);
        } else {
            w.dois("vBC", c.vBC.value_or(zero));
            w.decimal(aliq, c.aliquota.value_or(zero), 2, 4);
        }
        w.dois(valor, c.valor.value_or(zero));
    }
    w.fecha(grupo);
    w.fecha(raiz);
}

void escreveParcela(EscritorXml &w, Tag grupo, Tag aliq, Tag valor, const IBSCBSParcela &p)
{
    w.abre(grupo);
    w.decimal(aliq, p.aliquota, 2, 4);
    // One value of the pair is enough to open the group, and the missing one is written as zero;
    // gRed below works the same way. The tax itself comes after these adjustments and closes the
    // part.
    if (p.pDif || p.vDif) {
        w.abre("gDif");
        w.decimal("pDif", p.pDif.value_or(db::Decimal()), 2, 4);
        w.dois("vDif", p.vDif.value_or(db::Decimal()));
        w.fecha("gDif");
    }
    if (p.vDevTrib) {
        w.abre("gDevTrib");
        w.dois("vDevTrib", *p.vDevTrib);
        w.fecha("gDevTrib");
    }
    if (p.pRedAliq || p.pAliqEfet) {
        w.abre("gRed");
        w.decimal("pRedAliq", p.pRedAliq.value_or(db::Decimal()), 2, 4);
        w.decimal("pAliqEfet", p.pAliqEfet.value_or(db::Decimal()), 2, 4);
        w.fecha("gRed");
    }
    w.dois(valor, p.valor);
    w.fecha(grupo);
}

void escreveIBSCBS(EscritorXml &w, const IBSCBS &t)
{
    w.abre("IBSCBS");
    w.texto("CST", t.CST);
    w.texto("cClassTrib", t.cClassTrib);
    if (t.indDoacao)
        w.inteiro("indDoacao", *t.indDoacao);
    // temGrupo takes precedence over mono, so at most one of the two groups is written. With
    // neither, the element holds the codes and whichever of the groups at the end are set.
    if (t.temGrupo) {
        w.abre("gIBSCBS");
        w.dois("vBC", t.vBC);
        escreveParcela(w, "gIBSUF", "pIBSUF", "vIBSUF", t.uf);
        escreveParcela(w, "gIBSMun", "pIBSMun", "vIBSMun", t.mun);
        // Taken from the document, not added up from the state and municipal parts above it.
        w.dois("vIBS", t.vIBS);
        escreveParcela(w, "gCBS", "pCBS", "vCBS", t.cbs);
        if (t.regular) {
            const IBSCBSRegular &r = *t.regular;
            w.abre("gTribRegular");
            w.texto("CSTReg", r.CSTReg);
            w.texto("cClassTribReg", r.cClassTribReg);
            w.decimal("pAliqEfetRegIBSUF", r.pAliqEfetRegIBSUF, 2, 4);
            w.dois("vTribRegIBSUF", r.vTribRegIBSUF);
            w.decimal("pAliqEfetRegIBSMun", r.pAliqEfetRegIBSMun, 2, 4);
            w.dois("vTribRegIBSMun", r.vTribRegIBSMun);
            w.decimal("pAliqEfetRegCBS", r.pAliqEfetRegCBS, 2, 4);
            w.dois("vTribRegCBS", r.vTribRegCBS);
            w.fecha("gTribRegular");
        }
        if (t.compraGov) {
            const IBSCBSCompraGov &g = *t.compraGov;
            w.abre("gTribCompraGov");
            w.decimal("pAliqIBSUF", g.pAliqIBSUF, 2, 4);
            w.dois("vTribIBSUF", g.vTribIBSUF);
            w.decimal("pAliqIBSMun", g.pAliqIBSMun, 2, 4);
            w.dois("vTribIBSMun", g.vTribIBSMun);
            w.decimal("pAliqCBS", g.pAliqCBS, 2, 4);
            w.dois("vTribCBS", g.vTribCBS);
            w.fecha("gTribCompraGov");
        }
        w.fecha("gIBSCBS");
    } else if (t.mono) {
        const IBSCBSMono &m = *t.mono;
        w.abre("gIBSCBSMono");
        // This group and the three after it each depend on their first field: unset, the group's
        // other values are not written; set, the missing ones become zero. The order inside
        // differs, with both rates before both amounts here, while the following groups alternate
        // between IBS and CBS.
        if (m.qBCMono) {
            w.abre("gMonoPadrao");
            // Minimum and maximum are both four, so a quantity of 10 is written 10.0000.
            w.decimal("qBCMono", *m.qBCMono, 4, 4);
            w.decimal("adRemIBS", m.adRemIBS.value_or(db::Decimal()), 2, 4);
            w.decimal("adRemCBS", m.adRemCBS.value_or(db::Decimal()), 2, 4);
            w.dois("vIBSMono", m.vIBSMono.value_or(db::Decimal()));
            w.dois("vCBSMono", m.vCBSMono.value_or(db::Decimal()));
            w.fecha("gMonoPadrao");
        }
        if (m.qBCMonoReten) {
            w.abre("gMonoReten");
            w.decimal("qBCMonoReten", *m.qBCMonoReten, 4, 4);
            w.decimal("adRemIBSReten", m.adRemIBSReten.value_or(db::Decimal()), 2, 4);
            w.dois("vIBSMonoReten", m.vIBSMonoReten.value_or(db::Decimal()));
            w.decimal("adRemCBSReten", m.adRemCBSReten.value_or(db::Decimal()), 2, 4);
            w.dois("vCBSMonoReten", m.vCBSMonoReten.value_or(db::Decimal()));
            w.fecha("gMonoReten");
        }
        if (m.qBCMonoRet) {
            w.abre("gMonoRet");
            w.decimal("qBCMonoRet", *m.qBCMonoRet, 4, 4);
            w.decimal("adRemIBSRet", m.adRemIBSRet.value_or(db::Decimal()), 2, 4);
            w.dois("vIBSMonoRet", m.vIBSMonoRet.value_or(db::Decimal()));
            w.decimal("adRemCBSRet", m.adRemCBSRet.value_or(db::Decimal()), 2, 4);
            w.dois("vCBSMonoRet", m.vCBSMonoRet.value_or(db::Decimal()));
            w.fecha("gMonoRet");
        }
        if (m.pDifIBS) {
            w.abre("gMonoDif");
            w.decimal("pDifIBS", *m.pDifIBS, 2, 4);
            w.dois("vIBSMonoDif", m.vIBSMonoDif.value_or(db::Decimal()));
            w.decimal("pDifCBS", m.pDifCBS.value_or(db::Decimal()), 2, 4);
            w.dois("vCBSMonoDif", m.vCBSMonoDif.value_or(db::Decimal()));
            w.fecha("gMonoDif");
        }
        w.dois("vTotIBSMonoItem", m.vTotIBSMonoItem);
        w.dois("vTotCBSMonoItem", m.vTotCBSMonoItem);
        w.fecha("gIBSCBSMono");
    }
    // Either amount opens the group, with zero for the other, and it does not depend on which of
    // the groups above was written.
    if (t.vIBSEstCred || t.vCBSEstCred) {
        w.abre("gEstornoCred");
        w.dois("vIBSEstCred", t.vIBSEstCred.value_or(db::Decimal()));
        w.dois("vCBSEstCred", t.vCBSEstCred.value_or(db::Decimal()));
        w.fecha("gEstornoCred");
    }
    // The base opens the group, and inside it the IBS and CBS parts each depend on their own rate.
    // A rate without the base is not written.
    if (t.vBCCredPres) {
        w.abre("gCredPresOper");
        w.dois("vBCCredPres", *t.vBCCredPres);
        w.texto("cCredPres", t.cCredPres);
        if (t.pCredPresIBS) {
            w.abre("gIBSCredPres");
            w.decimal("pCredPres", *t.pCredPresIBS, 2, 4);
            w.dois("vCredPres", t.vCredPresIBS.value_or(db::Decimal()));
            w.fecha("gIBSCredPres");
        }
        if (t.pCredPresCBS) {
            w.abre("gCBSCredPres");
            w.decimal("pCredPres", *t.pCredPresCBS, 2, 4);
            w.dois("vCredPres", t.vCredPresCBS.value_or(db::Decimal()));
            w.fecha("gCBSCredPres");
        }
        w.fecha("gCredPresOper");
    }
    w.fecha("IBSCBS");
}

void escreveEndereco(EscritorXml &w, Tag tag, const Endereco &e)
{
    w.abre(tag);
    w.texto("xLgr", e.xLgr);
    w.texto("nro", e.nro);
    w.textoSe("xCpl", e.xCpl);
    w.texto("xBairro", e.xBairro);
    w.texto("cMun", e.cMun);
    w.texto("xMun", e.xMun);
    w.texto("UF", e.UF);
    w.textoSe("CEP", e.CEP);
    w.textoSe("cPais", e.cPais);
    w.textoSe("xPais", e.xPais);
    w.textoSe("fone", e.fone);
    w.fecha(tag);
}

void escreveProduto(EscritorXml &w, const Produto &p)
{
    w.abre("prod");
    w.texto("cProd", p.cProd);
    w.texto("cEAN", p.cEAN);
    w.texto("xProd", p.xProd);
    w.texto("NCM", p.NCM);
    w.textoSe("CEST", p.CEST);
    w.textoSe("cBenef", p.cBenef);
    w.textoSe("EXTIPI", p.EXTIPI);
    w.texto("CFOP", p.CFOP);
    w.texto("uCom", p.uCom);
    w.decimal("qCom", p.qCom, 0, 4);
    // Unit prices keep up to ten places and quantities up to four, without added zeros, so 2.50
    // goes out as 2.5. Digits beyond these limits are rounded here.
    w.decimal("vUnCom", p.vUnCom, 0, 10);
    w.dois("vProd", p.vProd);
    w.texto("cEANTrib", p.cEANTrib);
    // An empty taxable unit falls back to the commercial one. The taxable quantity and price have
    // no such fallback and go out as the document holds them.
    w.texto("uTrib", p.uTrib.isEmpty() ? p.uCom : p.uTrib);
    w.decimal("qTrib", p.qTrib, 0, 4);
    w.decimal("vUnTrib", p.vUnTrib, 0, 10);
    w.doisSe("vFrete", p.vFrete);
    w.doisSe("vSeg", p.vSeg);
    w.doisSe("vDesc", p.vDesc);
    w.doisSe("vOutro", p.vOutro);
    w.inteiro("indTot", p.indTot);
    w.textoSe("xPed", p.xPed);
    w.textoSe("nItemPed", p.nItemPed);
    for (const Rastro &r : p.rastro) {
        w.abre("rastro");
        w.texto("nLote", r.nLote);
        w.decimal("qLote", r.qLote, 0, 3);
        w.texto("dFab", r.dFab.toString(Qt::ISODate));
        w.texto("dVal", r.dVal.toString(Qt::ISODate));
        w.textoSe("cAgreg", r.cAgreg);
        w.fecha("rastro");
    }
    if (p.comb) {
        const Combustivel &c = *p.comb;
        w.abre("comb");
        w.texto("cProdANP", c.cProdANP);
        w.texto("descANP", c.descANP);
        w.decimalSe("pGLP", c.pGLP, 2, 4);
        w.decimalSe("pGNn", c.pGNn, 2, 4);
        w.decimalSe("pGNi", c.pGNi, 2, 4);
        w.doisSe("vPart", c.vPart);
        w.textoSe("CODIF", c.CODIF);
        w.texto("UFCons", c.UFCons);
        // The group depends on nBico alone. Its two readings have exactly three places, 1234.5
        // becoming 1234.500, and an unset one is written as zero.
        if (!c.nBico.isEmpty()) {
            w.abre("encerrante");
            w.texto("nBico", c.nBico);
            w.textoSe("nBomba", c.nBomba);
            w.texto("nTanque", c.nTanque);
            w.decimal("vEncIni", c.vEncIni.value_or(db::Decimal()), 3, 3);
            w.decimal("vEncFin", c.vEncFin.value_or(db::Decimal()), 3, 3);
            w.fecha("encerrante");
        }
        w.decimalSe("pBio", c.pBio, 0, 4);
        for (const OrigemCombustivel &o : c.origComb) {
            w.abre("origComb");
            w.inteiro("indImport", o.indImport);
            w.texto("cUFOrig", o.cUFOrig);
            w.decimal("pOrig", o.pOrig, 2, 4);
            w.fecha("origComb");
        }
        w.fecha("comb");
    }
    w.fecha("prod");
}

void escreveTotais(EscritorXml &w, const Totais &t)
{
    // Nothing is added up here: the amounts go out as the document holds them, and verificaRegras
    // is what compares them with the items.
    const TotaisICMS &i = t.icms;
    w.abre("total");
    w.abre("ICMSTot");
    w.dois("vBC", i.vBC);
    w.dois("vICMS", i.vICMS);
    w.dois("vICMSDeson", i.vICMSDeson);
    w.dois("vFCP", i.vFCP);
    w.dois("vBCST", i.vBCST);
    w.dois("vST", i.vST);
    w.dois("vFCPST", i.vFCPST);
    w.dois("vFCPSTRet", i.vFCPSTRet);
    w.doisSe("qBCMono", i.qBCMono);
    w.doisSe("vICMSMono", i.vICMSMono);
    w.doisSe("qBCMonoReten", i.qBCMonoReten);
    w.doisSe("vICMSMonoReten", i.vICMSMonoReten);
    w.doisSe("qBCMonoRet", i.qBCMonoRet);
    w.doisSe("vICMSMonoRet", i.vICMSMonoRet);
    w.dois("vProd", i.vProd);
    w.dois("vFrete", i.vFrete);
    w.dois("vSeg", i.vSeg);
    w.dois("vDesc", i.vDesc);
    w.dois("vII", i.vII);
    w.dois("vIPI", i.vIPI);
    w.dois("vIPIDevol", i.vIPIDevol);
    w.dois("vPIS", i.vPIS);
    w.dois("vCOFINS", i.vCOFINS);
    w.dois("vOutro", i.vOutro);
    w.dois("vNF", i.vNF);
    w.doisSe("vTotTrib", i.vTotTrib);
    w.fecha("ICMSTot");
    // Left out as a whole when the document has no such totals. Inside, gMono depends on the flag
    // temMono and not on its amounts, while gEstornoCred appears when either of its amounts is
    // set.
    if (t.ibscbs) {
        const TotaisIBSCBS &b = *t.ibscbs;
        w.abre("IBSCBSTot");
        w.dois("vBCIBSCBS", b.vBCIBSCBS);
        w.abre("gIBS");
        w.abre("gIBSUF");
        w.dois("vDif", b.vDifUF);
        w.dois("vDevTrib", b.vDevTribUF);
        w.dois("vIBSUF", b.vIBSUF);
        w.fecha("gIBSUF");
        w.abre("gIBSMun");
        w.dois("vDif", b.vDifMun);
        w.dois("vDevTrib", b.vDevTribMun);
        w.dois("vIBSMun", b.vIBSMun);
        w.fecha("gIBSMun");
        w.dois("vIBS", b.vIBS);
        w.dois("vCredPres", b.vCredPresIBS);
        w.dois("vCredPresCondSus", b.vCredPresCondSusIBS);
        w.fecha("gIBS");
        w.abre("gCBS");
        w.dois("vDif", b.vDifCBS);
        w.dois("vDevTrib", b.vDevTribCBS);
        w.dois("vCBS", b.vCBS);
        w.dois("vCredPres", b.vCredPresCBS);
        w.dois("vCredPresCondSus", b.vCredPresCondSusCBS);
        w.fecha("gCBS");
        if (b.temMono) {
            w.abre("gMono");
            w.dois("vIBSMono", b.vIBSMono);
            w.dois("vCBSMono", b.vCBSMono);
            w.dois("vIBSMonoReten", b.vIBSMonoReten);
            w.dois("vCBSMonoReten", b.vCBSMonoReten);
            w.dois("vIBSMonoRet", b.vIBSMonoRet);
            w.dois("vCBSMonoRet", b.vCBSMonoRet);
            w.fecha("gMono");
        }
        if (b.vIBSEstCred || b.vCBSEstCred) {
            w.abre("gEstornoCred");
            w.dois("vIBSEstCred", b.vIBSEstCred.value_or(db::Decimal()));
            w.dois("vCBSEstCred", b.vCBSEstCred.value_or(db::Decimal()));
            w.fecha("gEstornoCred");
        }
        w.fecha("IBSCBSTot");
    }
    w.doisSe("vNFTot", t.vNFTot);
    w.fecha("total");
}

} // namespace

namespace {
// Declared ahead because the two functions below call it, while its body comes after corpoInfNFe.
void escreveNFe(EscritorXml &w, const Documento &doc);
}

QByteArray serializaNFe(const Documento &doc)
{
    // Made without a tree or a check, the writer is used for its text only, which xml hands over
    // at the end. If escreveNFe throws, nothing half written reaches the caller.
    EscritorXml w;
    escreveNFe(w, doc);
    return w.xml();
}

xmlDoc *montaNFe(const Documento &doc)
{
    xmlDocPtr arvore = xmlNewDoc(BAD_CAST "1.0");
    // The element names kept once in the document's dictionary instead of a copy per node.
    arvore->dict = xmlDictCreate();
    // The tree belongs to this function until it is returned, and then to the caller, who releases
    // it with xmlFreeDoc. escreveNFe refuses some documents by exception, so the partial tree is
    // freed before the exception goes on.
    try {
        EscritorXml w(arvore);
        escreveNFe(w, doc);
    } catch (...) {
        xmlFreeDoc(arvore);
        throw;
    }
    return arvore;
}

QString abreNFe(EscritorXml &w, const Documento &doc)
{
    // Both checks come before the first tag, so a document refused here leaves the writer
    // untouched. The date is also needed for the key below.
    if (!doc.ide.dhEmi.isValid())
        recusa(QStringLiteral("Data de emissão não informada"));
    if (doc.det.empty())
        recusa(QStringLiteral("Documento sem itens"));
    // Worked out once and returned, because corpoInfNFe needs it for cDV and for the hash of the
    // CSRT.
    const QString chave = chaveDe(doc);
    w.abre("NFe", {{"xmlns", QString::fromLatin1(kNamespaceNFe)}});
    w.abre("infNFe", {{"versao", QStringLiteral("4.00")}, {"Id", QStringLiteral("NFe") + chave}});
    return chave;
}

void corpoInfNFe(EscritorXml &w, const Documento &doc, const QString &chave)
{
    // The elements from here on follow the sequence of the layout, in which a misplaced one makes
    // the document invalid. A new field has to go in its exact place, not at the end of its group.
    const Identificacao &ide = doc.ide;
    w.abre("ide");
    w.inteiro("cUF", ide.cUF);
    w.texto("cNF", ide.cNF);
    w.texto("natOp", ide.natOp);
    w.inteiro("mod", int(ide.mod));
    w.inteiro("serie", ide.serie);
    w.inteiro("nNF", ide.nNF);
    // Times in the zone of the issuer's state, whatever the machine's zone.
    w.texto("dhEmi", formataDataHora(HoraNoCodigoUF(ide.dhEmi, ide.cUF)));
    // Only the NF-e carries this time; for an NFC-e it is left out even when it is filled.
    if (ide.dhSaiEnt.isValid() && ide.mod == Modelo::NFe)
        w.texto("dhSaiEnt", formataDataHora(HoraNoCodigoUF(ide.dhSaiEnt, ide.cUF)));
    w.inteiro("tpNF", ide.tpNF);
    w.inteiro("idDest", ide.idDest);
    w.texto("cMunFG", ide.cMunFG);
    if (ide.mod == Modelo::NFe)
        w.textoSe("cMunFGIBS", ide.cMunFGIBS);
    w.inteiro("tpImp", ide.tpImp);
    w.inteiro("tpEmis", ide.tpEmis);
    // The check digit is the last character of the key, so it is copied from there and not
    // calculated again.
    w.texto("cDV", chave.right(1));
    w.inteiro("tpAmb", int(ide.tpAmb));
    w.inteiro("finNFe", ide.finNFe);
    w.inteiro("indFinal", ide.indFinal);
    w.inteiro("indPres", ide.indPres);
    if (ide.indIntermed)
        w.inteiro("indIntermed", *ide.indIntermed);
    w.texto("procEmi", QStringLiteral("0"));
    w.texto("verProc", ide.verProc);
    // Any type but 1 counts as contingency and needs the time it began and a reason. These
    // refusals come after part of the XML has been written, so the writer's content is of no use
    // after the exception.
    if (ide.tpEmis != 1) {
        if (!ide.dhCont.isValid())
            recusa(QStringLiteral("Emissão em contingência sem data e hora de entrada"));
        const QString just = ide.xJust.trimmed();
        // Measured after trimming, like the reasons of the events, but with a limit of 256 where
        // the cancellation has 255.
        if (just.size() < 15 || just.size() > 256)
            recusa(QStringLiteral("A justificativa da contingência deve ter de 15 a 256 caracteres"));
        w.texto("dhCont", formataDataHora(HoraNoCodigoUF(ide.dhCont, ide.cUF)));
        w.texto("xJust", just);
    }
    for (const QString &ref : ide.refNFe) {
        w.abre("NFref");
        w.texto("refNFe", ref);
        w.fecha("NFref");
    }
    if (ide.gCompraGov && ide.mod == Modelo::NFe) {
        w.abre("gCompraGov");
        w.inteiro("tpEnteGov", ide.gCompraGov->tpEnteGov);
        w.decimal("pRedutor", ide.gCompraGov->pRedutor, 2, 4);
        w.inteiro("tpOperGov", ide.gCompraGov->tpOperGov);
        w.fecha("gCompraGov");
    }
    w.fecha("ide");

    const Emitente &e = doc.emitente;
    w.abre("emit");
    if (!e.CNPJ.isEmpty())
        w.texto("CNPJ", e.CNPJ);
    else
        w.texto("CPF", e.CPF);
    w.texto("xNome", e.xNome);
    w.textoSe("xFant", e.xFant);
    escreveEndereco(w, "enderEmit", e.ender);
    w.texto("IE", e.IE);
    w.textoSe("IEST", e.IEST);
    // CNAE goes out only together with IM, so a CNAE alone is not written.
    if (!e.IM.isEmpty()) {
        w.texto("IM", e.IM);
        w.textoSe("CNAE", e.CNAE);
    }
    w.inteiro("CRT", e.CRT);
    w.fecha("emit");

    if (doc.dest) {
        const Destinatario &d = *doc.dest;
        w.abre("dest");
        // One identifier only: CNPJ, else CPF, else the foreign one, which is written even when it
        // is empty.
        if (!d.CNPJ.isEmpty())
            w.texto("CNPJ", d.CNPJ);
        else if (!d.CPF.isEmpty())
            w.texto("CPF", d.CPF);
        else
            w.texto("idEstrangeiro", d.idEstrangeiro);
        // In the test environment this fixed text takes the place of the recipient's name,
        // whatever the document holds.
        if (ide.tpAmb == Ambiente::Homologacao)
            w.texto("xNome", QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"));
        else
            w.textoSe("xNome", d.xNome);
        if (d.ender)
            escreveEndereco(w, "enderDest", *d.ender);
        w.inteiro("indIEDest", d.indIEDest);
        if (d.indIEDest == 1)
            w.textoSe("IE", d.IE);
        w.textoSe("email", d.email);
        w.fecha("dest");
    }

    for (const QString &autorizado : doc.autXML) {
        w.abre("autXML");
        // Told apart by length alone: 11 characters go as CPF, and the rest as CNPJ.
        w.texto(autorizado.size() == 11 ? "CPF" : "CNPJ", autorizado);
        w.fecha("autXML");
    }

    int nItem = 0;
    for (const Item &it : doc.det) {
        // Items are numbered from 1 in the order of the vector, which gives the same numbers that
        // verificaRegras puts in its messages.
        w.abre("det", {{"nItem", QString::number(++nItem)}});
        if (ide.tpAmb == Ambiente::Homologacao && nItem == 1 && ide.mod == Modelo::NFCe) {
            // The description is replaced in a copy, because doc is const and keeps the real one.
            // Only the first item of an NFC-e in the test environment gets the text; the following
            // items keep theirs.
            Produto p = it.prod;
            p.xProd = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
            escreveProduto(w, p);
        } else {
            escreveProduto(w, it.prod);
        }
        w.abre("imposto");
        w.doisSe("vTotTrib", it.imposto.vTotTrib);
        escreveICMS(w, it.imposto.icms);
        if (it.imposto.ipi)
            escreveIPI(w, *it.imposto.ipi);
        // Both contributions are written for each item, while IPI, ICMSUFDest and IBSCBS depend on
        // the item having them.
        escreveContribuicao(w, it.imposto.pis, false);
        escreveContribuicao(w, it.imposto.cofins, true);
        if (it.imposto.icmsUFDest) {
            const ICMSUFDest &u = *it.imposto.icmsUFDest;
            w.abre("ICMSUFDest");
            w.dois("vBCUFDest", u.vBCUFDest);
            w.doisSe("vBCFCPUFDest", u.vBCFCPUFDest);
            w.decimalSe("pFCPUFDest", u.pFCPUFDest, 2, 4);
            w.decimal("pICMSUFDest", u.pICMSUFDest, 2, 4);
            w.dois("pICMSInter", u.pICMSInter);
            w.decimal("pICMSInterPart", u.pICMSInterPart, 2, 4);
            w.doisSe("vFCPUFDest", u.vFCPUFDest);
            w.dois("vICMSUFDest", u.vICMSUFDest);
            w.dois("vICMSUFRemet", u.vICMSUFRemet);
            w.fecha("ICMSUFDest");
        }
        if (it.imposto.ibscbs)
            escreveIBSCBS(w, *it.imposto.ibscbs);
        w.fecha("imposto");
        w.textoSe("infAdProd", it.infAdProd);
        w.doisSe("vItem", it.vItem);
        if (it.dfeReferenciado) {
            w.abre("DFeReferenciado");
            w.texto("chaveAcesso", it.dfeReferenciado->chaveAcesso);
            if (it.dfeReferenciado->nItem > 0)
                w.inteiro("nItem", it.dfeReferenciado->nItem);
            w.fecha("DFeReferenciado");
        }
        w.fecha("det");
    }

    escreveTotais(w, doc.total);

    w.abre("transp");
    w.inteiro("modFrete", doc.modFrete);
    if (doc.transporta) {
        const Transportador &t = *doc.transporta;
        w.abre("transporta");
        if (!t.CNPJ.isEmpty())
            w.texto("CNPJ", t.CNPJ);
        else
            w.textoSe("CPF", t.CPF);
        // Cut to 60 characters and not refused. The address and city of the carrier and the texts
        // of the volumes are treated alike.
        w.textoSe("xNome", t.xNome.left(60));
        w.textoSe("IE", t.IE);
        w.textoSe("xEnder", t.xEnder.left(60));
        w.textoSe("xMun", t.xMun.left(60));
        w.textoSe("UF", t.UF);
        w.fecha("transporta");
    }
    for (const Volume &v : doc.vol) {
        w.abre("vol");
        if (v.qVol)
            w.inteiro("qVol", *v.qVol);
        w.textoSe("esp", v.esp.left(60));
        w.textoSe("marca", v.marca.left(60));
        w.textoSe("nVol", v.nVol.left(60));
        w.decimalSe("pesoL", v.pesoL, 3, 3);
        w.decimalSe("pesoB", v.pesoB, 3, 3);
        w.fecha("vol");
    }
    w.fecha("transp");

    if (doc.cobr) {
        const Cobranca &c = *doc.cobr;
        w.abre("cobr");
        // The invoice group needs a number, an original or a net amount; a discount alone does not
        // open it. The instalments below do not depend on it.
        if (!c.nFat.isEmpty() || c.vOrig || c.vLiq) {
            w.abre("fat");
            w.textoSe("nFat", c.nFat);
            w.doisSe("vOrig", c.vOrig);
            w.doisSe("vDesc", c.vDesc);
            w.doisSe("vLiq", c.vLiq);
            w.fecha("fat");
        }
        for (const Duplicata &d : c.dup) {
            w.abre("dup");
            w.textoSe("nDup", d.nDup);
            if (d.dVenc.isValid())
                w.texto("dVenc", d.dVenc.toString(Qt::ISODate));
            w.dois("vDup", d.vDup);
            w.fecha("dup");
        }
        w.fecha("cobr");
    }

    w.abre("pag");
    for (const Pagamento &p : doc.pag) {
        w.abre("detPag");
        if (p.indPag)
            w.inteiro("indPag", *p.indPag);
        w.texto("tPag", p.tPag);
        w.textoSe("xPag", p.xPag);
        w.dois("vPag", p.vPag);
        if (p.card) {
            w.abre("card");
            w.inteiro("tpIntegra", p.card->tpIntegra);
            w.textoSe("CNPJ", p.card->CNPJ);
            w.textoSe("tBand", p.card->tBand);
            w.textoSe("cAut", p.card->cAut);
            w.fecha("card");
        }
        w.fecha("detPag");
    }
    // One amount of change for the whole document, placed after all the payments.
    w.doisSe("vTroco", doc.vTroco);
    w.fecha("pag");

    // Opened only when one of the two texts has something, so the group is never written empty.
    if (!doc.infAdFisco.isEmpty() || !doc.infCpl.isEmpty()) {
        w.abre("infAdic");
        w.textoSe("infAdFisco", doc.infAdFisco);
        w.textoSe("infCpl", doc.infCpl);
        w.fecha("infAdic");
    }

    if (doc.infRespTec) {
        const ResponsavelTecnico &r = *doc.infRespTec;
        w.abre("infRespTec");
        w.texto("CNPJ", r.CNPJ);
        w.texto("xContato", r.xContato);
        w.texto("email", r.email);
        w.texto("fone", r.fone);
        // Both the identifier and the secret are needed. The identifier takes two digits, 1
        // becoming 01, and the hash takes in this document's key, so it has to be made again
        // whenever the key changes.
        if (r.idCSRT > 0 && !r.CSRT.isEmpty()) {
            w.texto("idCSRT", QStringLiteral("%1").arg(r.idCSRT, 2, 10, QChar(u'0')));
            w.texto("hashCSRT", hashCSRT(r.CSRT, chave));
        }
        w.fecha("infRespTec");
    }
    // Closes what abreNFe opened; NFe stays open, so that the supplement can still follow.
    w.fecha("infNFe");
}

namespace {
void escreveNFe(EscritorXml &w, const Documento &doc)
{
    // abreNFe is an argument of the call and runs before the body of corpoInfNFe, so its start
    // tags come ahead of everything written there.
    corpoInfNFe(w, doc, abreNFe(w, doc));
    // The supplement stands beside infNFe, outside the element that is signed. It can therefore be
    // filled once the digest that the offline QR code needs is known, and it is left out while
    // qrCode is empty.
    if (!doc.qrCode.isEmpty()) {
        w.abre("infNFeSupl");
        w.texto("qrCode", doc.qrCode);
        w.texto("urlChave", doc.urlChave);
        w.fecha("infNFeSupl");
    }
    w.fecha("NFe");
}
} // namespace

} // namespace dfe

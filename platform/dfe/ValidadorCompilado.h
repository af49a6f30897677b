#pragma once
// A fast pass/fail check of a document against a schema file, ahead of libxml2's full check.
// The schema file, with what it includes and imports, is read once per process into a model of
// our own (declarations, content models, simple types with their facets, patterns compiled by
// PCRE2, the packages' usual digit, decimal and Latin text shapes also matched by hand; element
// names numbered); the check walks the parsed document's tree. It may turn down a document libxml2 would
// accept (the caller then runs libxml2's check, which has the last word), never the other way.
// A schema that uses something the model does not know is answered "not supported" for good.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace dfe {

class SchemaCompilado;

enum class ResultadoCompilado { Passa, Falha, NaoSuportado };

// The model of a schema file (an absolute or relative path), read anew on each call (the schema
// check keeps one per file for the process). Null when the file cannot be read as a schema or
// uses what the model lacks at its top level. Its checks may run on several threads at once.
std::shared_ptr<SchemaCompilado> compilaSchema(const QString &caminho);

// The document's root against the schema's global elements; one element in place.
ResultadoCompilado verificaDocumento(SchemaCompilado &schema, xmlDoc *doc);
ResultadoCompilado verificaElemento(SchemaCompilado &schema, xmlNode *elemento);

// The same check driven by a writer's events as it writes, without a tree: each element opened
// (its name, its namespace, its attributes but the namespace declarations), its text in one or
// more pieces, closed. It stops at the first fault; resultado() passes only a root element closed
// with everything in it passing. It is stricter than the check of a tree where a content model
// would need a second look at children already taken (the caller then checks the tree). One at
// a time on a thread, with no other check of the model on that thread while it is open.
struct AtributoEmFluxo {
    const char *nome;
    std::string_view valor;
};

class VerificacaoEmFluxo {
public:
    // A null or unsupported schema answers NaoSuportado.
    explicit VerificacaoEmFluxo(std::shared_ptr<SchemaCompilado> schema);
    ~VerificacaoEmFluxo();
    VerificacaoEmFluxo(const VerificacaoEmFluxo &) = delete;
    VerificacaoEmFluxo &operator=(const VerificacaoEmFluxo &) = delete;
    // `nome` ends in a NUL; `ns` is the element's namespace ("" for none), its text left as it
    // is while the check is open.
    void abre(const char *nome, std::string_view ns, const AtributoEmFluxo *atributos = nullptr, std::size_t n = 0);
    void texto(std::string_view valor);
    void fecha();
    // abre, texto and fecha of an element without attributes.
    void folha(const char *nome, std::string_view ns, std::string_view valor);
    // What the events cannot carry was met: the document does not pass this way.
    void reprova();
    ResultadoCompilado resultado() const;

private:
    struct Dados;
    std::unique_ptr<Dados> d_;
};

// An element of a parsed document through the check by events (its nodes as the events).
ResultadoCompilado verificaEmFluxo(std::shared_ptr<SchemaCompilado> schema, xmlNode *elemento);

// Whether the text lies in a read-only part of the program that holds this code (a literal of
// it): it never changes, so what is worked out from it may be kept by its address.
bool emLiteral(const void *p);
// A slot of a table of 2^bits entries kept by address (literals lie a byte apart).
inline std::size_t lugarDoEndereco(const void *p, int bits)
{
    return std::size_t((reinterpret_cast<std::uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// False once a check met a construct the model does not support: from then on it answers
// NaoSuportado at once.
bool suportado(const SchemaCompilado &schema);

} // namespace dfe

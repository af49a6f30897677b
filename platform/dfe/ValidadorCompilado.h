#pragma once
// A fast pass/fail check of a document against a schema file, ahead of libxml2's full check.
// The schema file, with what it includes and imports, is read once per process into a model of
// our own (declarations, content models, simple types with their facets, patterns compiled by
// PCRE2); the check walks the parsed document's tree. It may turn down a document libxml2 would
// accept (the caller then runs libxml2's check, which has the last word), never the other way.
// A schema that uses something the model does not know is answered "not supported" for good.

#include <QString>
#include <memory>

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

// False once a check met a construct the model does not support: from then on it answers
// NaoSuportado at once.
bool suportado(const SchemaCompilado &schema);

} // namespace dfe

#pragma once
// Checks XML against the layout's schemas with libxml2. Each schema file is parsed once per process.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace dfe {

struct FalhaSchema {
    QString caminho;     // path of the element, "/NFe/infNFe/det[2]/prod/NCM"
    QString mensagem;    // libxml2's message
    int linha = 0;
    QString texto() const { return caminho + QStringLiteral(": ") + mensagem; }
};

// The folder of the schema files: "Schemas/NFe" beside the programs (where the build copies the
// package) unless defineDiretorioSchemas names another one (the company's PATHSCHEMAS when it holds
// nfe_v4.00.xsd); an empty folder goes back to the default.
QString pastaSchemasPadrao();
void defineDiretorioSchemas(const QString &pasta);
QString diretorioSchemas();

// Validates against a schema file of the folder ("nfe_v4.00.xsd"). A malformed document gives one fault
// with an empty path. Throws std::runtime_error naming the file and the folder when the schema file
// itself is missing or cannot be read.
std::vector<FalhaSchema> validaXml(const QByteArray &xml, const QString &arquivoXsd);
std::vector<FalhaSchema> validaDocumento(xmlDoc *doc, const QString &arquivoXsd);
// The same against a schema file of another folder (the packages of other documents, such as
// Schemas/NFSe); an empty folder is the one above.
std::vector<FalhaSchema> validaXml(const QByteArray &xml, const QString &pasta, const QString &arquivoXsd);
std::vector<FalhaSchema> validaDocumento(xmlDoc *doc, const QString &pasta, const QString &arquivoXsd);
// The compiled model of a schema file of the folder, for a check by events as a writer writes
// (VerificacaoEmFluxo); null when the model cannot read it. Throws as validaXml when the file is missing.
class SchemaCompilado;
std::shared_ptr<SchemaCompilado> modeloCompilado(const QString &arquivoXsd);
// One element of a parsed document against a global element of a schema file (a modal's group
// inside the manifest, an event's detail), in place.
std::vector<FalhaSchema> validaElemento(xmlNode *elemento, const QString &arquivoXsd);

// Runs a piece of work on a thread kept for it while the caller does other work (the key signs
// while the caller checks the schema). When that thread is busy with another caller's work, the
// work runs at once on the caller's thread instead. espera() waits for it and passes on what it
// threw; the destructor waits too, so what the work uses must outlive the object. Work the thread
// has not started by then (on a busy machine it may not have had its turn) is taken back and
// done by the caller.
class TarefaParalela {
public:
    explicit TarefaParalela(std::function<void()> tarefa);
    ~TarefaParalela();
    TarefaParalela(const TarefaParalela &) = delete;
    TarefaParalela &operator=(const TarefaParalela &) = delete;
    void espera();

    struct Estado;   // shared with the thread

private:
    std::shared_ptr<Estado> e_;
};

} // namespace dfe

#pragma once
// Checks XML against the layout's schemas with libxml2. Each schema file is parsed once per process.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

typedef struct _xmlDoc xmlDoc;

namespace dfe {

struct FalhaSchema {
    QString caminho;     // path of the element, "/NFe/infNFe/det[2]/prod/NCM"
    QString mensagem;    // libxml2's message
    int linha = 0;
    QString texto() const { return caminho + QStringLiteral(": ") + mensagem; }
};

// The folder of the schema files (PATHSCHEMAS); the build's folder is the default.
void defineDiretorioSchemas(const QString &pasta);
QString diretorioSchemas();

// Validates against a schema file of the folder ("nfe_v4.00.xsd"). A malformed document gives one fault
// with an empty path. Throws std::runtime_error when the schema file itself cannot be read.
std::vector<FalhaSchema> validaXml(const QByteArray &xml, const QString &arquivoXsd);
std::vector<FalhaSchema> validaDocumento(xmlDoc *doc, const QString &arquivoXsd);

// validaDocumento on a thread kept for it, while the caller does other work that leaves the
// document alone (signing with the key); the same thread then writes the document as
// escreveDocumento does (texto()). The document is the check's from the start: the object frees
// it when it goes, on the caller's thread. When that thread is busy with another caller's document, the work runs at once on the
// caller's thread instead. resultado() waits for the work; the destructor too.
class ValidacaoParalela {
public:
    ValidacaoParalela(xmlDoc *doc, const QString &arquivoXsd);
    ~ValidacaoParalela();
    ValidacaoParalela(const ValidacaoParalela &) = delete;
    ValidacaoParalela &operator=(const ValidacaoParalela &) = delete;
    std::vector<FalhaSchema> resultado();
    QByteArray texto();   // the document written (after resultado())

    struct Estado;   // shared with the thread

private:
    std::shared_ptr<Estado> e_;
};

} // namespace dfe

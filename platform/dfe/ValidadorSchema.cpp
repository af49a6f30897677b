#include "ValidadorSchema.h"

#include "Assinador.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>

#ifndef VAREJO_SCHEMAS_NFE
#define VAREJO_SCHEMAS_NFE ""
#endif

namespace dfe {

namespace {

struct Cache {
    QMutex mutex;
    QString pasta = QString::fromUtf8(VAREJO_SCHEMAS_NFE);
    QHash<QString, xmlSchemaPtr> schemas;   // kept until the process ends
};

Cache &cache()
{
    static Cache *c = new Cache;
    return *c;
}

xmlSchemaPtr schema(const QString &arquivo)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    const QString caminho = QDir(c.pasta).filePath(arquivo);
    if (auto it = c.schemas.constFind(caminho); it != c.schemas.constEnd())
        return it.value();
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
    xmlSchemaSetParserStructuredErrors(pc, [](void *, xmlErrorPtr) {}, nullptr);
    xmlSchemaPtr s = pc ? xmlSchemaParse(pc) : nullptr;
    if (pc)
        xmlSchemaFreeParserCtxt(pc);
    if (!s)
        throw std::runtime_error(QStringLiteral("Não foi possível ler o schema %1").arg(caminho).toStdString());
    c.schemas.insert(caminho, s);
    return s;
}

// "/NFe/infNFe/det[2]/prod/NCM": local names, with the position among equal siblings when there are several.
QString caminhoNo(xmlNodePtr no)
{
    QStringList partes;
    for (xmlNodePtr n = no; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        QString nome = QString::fromUtf8(reinterpret_cast<const char *>(n->name));
        int pos = 0, iguais = 0;
        for (xmlNodePtr i = n->parent ? n->parent->children : nullptr; i; i = i->next) {
            if (i->type != XML_ELEMENT_NODE || !xmlStrEqual(i->name, n->name))
                continue;
            ++iguais;
            if (i == n)
                pos = iguais;
        }
        if (iguais > 1)
            nome += QStringLiteral("[%1]").arg(pos);
        partes.prepend(nome);
    }
    return u'/' + partes.join(u'/');
}

void coleta(void *ctx, xmlErrorPtr erro)
{
    auto *falhas = static_cast<std::vector<FalhaSchema> *>(ctx);
    FalhaSchema f;
    if (erro->node)
        f.caminho = caminhoNo(static_cast<xmlNodePtr>(erro->node));
    f.mensagem = QString::fromUtf8(erro->message ? erro->message : "").trimmed();
    f.linha = erro->line;
    falhas->push_back(std::move(f));
}

} // namespace

void defineDiretorioSchemas(const QString &pasta)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.pasta = pasta;
}

QString diretorioSchemas()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    return c.pasta;
}

std::vector<FalhaSchema> validaDocumento(xmlDoc *doc, const QString &arquivoXsd)
{
    xmlSchemaPtr s = schema(arquivoXsd);
    std::vector<FalhaSchema> falhas;
    std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> vc(xmlSchemaNewValidCtxt(s),
                                                                            xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(vc.get(), coleta, &falhas);
    const int r = xmlSchemaValidateDoc(vc.get(), doc);
    if (r != 0 && falhas.empty())
        falhas.push_back({QString(), QStringLiteral("Falha interna da validação (%1)").arg(r), 0});
    return falhas;
}

struct ValidacaoParalela::Estado {
    xmlDoc *doc = nullptr;
    QString arquivo;
    std::vector<FalhaSchema> falhas;
    QByteArray texto;
    std::exception_ptr erro;
    bool pronta = false;
    std::mutex mutex;
    std::condition_variable cv;

    struct Resultado {
        std::vector<FalhaSchema> falhas;
        QByteArray texto;
        std::exception_ptr erro;
    };

    Resultado calcula()
    {
        Resultado r;
        try {
            r.falhas = validaDocumento(doc, arquivo);
            r.texto = escreveDocumento(doc);
        } catch (...) {
            r.erro = std::current_exception();
        }
        return r;
    }

    void libera()
    {
        liberaDocumento(doc);
        doc = nullptr;
    }

    void publica(Resultado r)
    {
        std::lock_guard l(mutex);
        falhas = std::move(r.falhas);
        texto = std::move(r.texto);
        erro = r.erro;
        pronta = true;
        cv.notify_all();
    }
};

namespace {

// One thread, started on first use, lives as long as the program; takes one document at a time.
class Trabalhador {
public:
    static Trabalhador &instancia()
    {
        static Trabalhador *t = new Trabalhador;
        return *t;
    }

    // False when busy: the caller then does the work by itself.
    bool entrega(std::shared_ptr<ValidacaoParalela::Estado> e)
    {
        std::lock_guard l(mutex_);
        if (ocupado_)
            return false;
        ocupado_ = true;
        tarefa_ = std::move(e);
        cv_.notify_one();
        return true;
    }

private:
    Trabalhador()
    {
        std::thread([this] { laco(); }).detach();
    }

    void laco()
    {
        for (;;) {
            std::shared_ptr<ValidacaoParalela::Estado> e;
            {
                std::unique_lock l(mutex_);
                cv_.wait(l, [this] { return tarefa_ != nullptr; });
                e = std::move(tarefa_);
            }
            e->publica(e->calcula());
            e->libera();
            std::lock_guard l(mutex_);
            ocupado_ = false;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<ValidacaoParalela::Estado> tarefa_;
    bool ocupado_ = false;
};

} // namespace

ValidacaoParalela::ValidacaoParalela(xmlDoc *doc, const QString &arquivoXsd) : e_(std::make_shared<Estado>())
{
    e_->doc = doc;
    e_->arquivo = arquivoXsd;
    try {
        schema(arquivoXsd);   // a schema that cannot be read fails here, on the caller's thread
    } catch (...) {
        e_->libera();
        throw;
    }
    if (!Trabalhador::instancia().entrega(e_)) {
        e_->publica(e_->calcula());
        e_->libera();
    }
}

ValidacaoParalela::~ValidacaoParalela()
{
    std::unique_lock l(e_->mutex);
    e_->cv.wait(l, [this] { return e_->pronta; });
}

std::vector<FalhaSchema> ValidacaoParalela::resultado()
{
    std::unique_lock l(e_->mutex);
    e_->cv.wait(l, [this] { return e_->pronta; });
    if (e_->erro)
        std::rethrow_exception(e_->erro);
    return e_->falhas;
}

QByteArray ValidacaoParalela::texto()
{
    std::unique_lock l(e_->mutex);
    e_->cv.wait(l, [this] { return e_->pronta; });
    return e_->texto;
}

std::vector<FalhaSchema> validaXml(const QByteArray &xml, const QString &arquivoXsd)
{
    std::vector<FalhaSchema> falhas;
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError *e = xmlGetLastError();
        falhas.push_back({QString(), QString::fromUtf8(e && e->message ? e->message : "XML mal formado").trimmed(),
                          e ? e->line : 0});
        return falhas;
    }
    falhas = validaDocumento(doc, arquivoXsd);
    xmlFreeDoc(doc);
    return falhas;
}

} // namespace dfe

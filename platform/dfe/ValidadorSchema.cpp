#include "ValidadorSchema.h"
#include "ValidadorCompilado.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>

namespace dfe {

namespace {

// A schema file as both checks hold it, read once per process.
struct Schema {
    xmlSchemaPtr libxml = nullptr;
    std::shared_ptr<SchemaCompilado> compilado;   // null: the model cannot read it
};

struct Cache {
    QMutex mutex;
    QString pasta;   // empty: the folder beside the programs
    QHash<QString, Schema> schemas;   // kept until the process ends
    // The schemas of the folder in use by file name, without making up the path each time;
    // emptied when the folder changes.
    QHash<QString, Schema> daPasta;
};

Cache &cache()
{
    static Cache *c = new Cache;
    return *c;
}

Schema schema(const QString &arquivo, const QString &pastaPedida = {})
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    if (pastaPedida.isEmpty())
        if (auto it = c.daPasta.constFind(arquivo); it != c.daPasta.constEnd())
            return it.value();
    const QString pasta = !pastaPedida.isEmpty() ? pastaPedida : c.pasta.isEmpty() ? pastaSchemasPadrao() : c.pasta;
    const QString caminho = QDir(pasta).filePath(arquivo);
    if (auto it = c.schemas.constFind(caminho); it != c.schemas.constEnd()) {
        if (pastaPedida.isEmpty())
            c.daPasta.insert(arquivo, it.value());
        return it.value();
    }
    // A missing or unreadable schema stops the check: a document is never let through unchecked.
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
    xmlSchemaSetParserStructuredErrors(pc, [](void *, xmlErrorPtr) {}, nullptr);
    xmlSchemaPtr s = pc ? xmlSchemaParse(pc) : nullptr;
    if (pc)
        xmlSchemaFreeParserCtxt(pc);
    if (!s)
        throw std::runtime_error(QStringLiteral("Não foi possível ler o schema %1 da pasta %2")
                                     .arg(arquivo, QDir::toNativeSeparators(QDir(pasta).absolutePath()))
                                     .toStdString());
    const Schema novo{s, compilaSchema(caminho)};
    c.schemas.insert(caminho, novo);
    if (pastaPedida.isEmpty())
        c.daPasta.insert(arquivo, novo);
    return novo;
}

// The compiled check first: when it passes there is nothing to report. When it fails (it may be
// stricter than libxml2) or cannot tell, libxml2's check gives the verdict and the messages.
template<typename Verifica>
bool passaNoCompilado(const Schema &s, Verifica verifica)
{
    return s.compilado && suportado(*s.compilado) && verifica(*s.compilado) == ResultadoCompilado::Passa;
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

QString pastaSchemasPadrao()
{
    const QString programas = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programas).filePath(QStringLiteral("Schemas/NFe"));
}

void defineDiretorioSchemas(const QString &pasta)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.pasta = pasta;
    c.daPasta.clear();
}

QString diretorioSchemas()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    return c.pasta.isEmpty() ? pastaSchemasPadrao() : c.pasta;
}

std::shared_ptr<SchemaCompilado> modeloCompilado(const QString &arquivoXsd)
{
    Schema s = schema(arquivoXsd);
    return s.compilado && suportado(*s.compilado) ? std::move(s.compilado) : nullptr;
}

std::vector<FalhaSchema> validaElemento(xmlNode *elemento, const QString &arquivoXsd)
{
    const Schema s = schema(arquivoXsd);
    if (passaNoCompilado(s, [&](SchemaCompilado &c) { return verificaElemento(c, elemento); }))
        return {};
    std::vector<FalhaSchema> falhas;
    std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> vc(xmlSchemaNewValidCtxt(s.libxml),
                                                                            xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(vc.get(), coleta, &falhas);
    const int r = xmlSchemaValidateOneElement(vc.get(), elemento);
    if (r != 0 && falhas.empty())
        falhas.push_back({QString(), QStringLiteral("Falha interna da validação (%1)").arg(r), 0});
    return falhas;
}

std::vector<FalhaSchema> validaDocumento(xmlDoc *doc, const QString &arquivoXsd)
{
    return validaDocumento(doc, QString(), arquivoXsd);
}

std::vector<FalhaSchema> validaDocumento(xmlDoc *doc, const QString &pasta, const QString &arquivoXsd)
{
    const Schema s = schema(arquivoXsd, pasta);
    if (passaNoCompilado(s, [&](SchemaCompilado &c) { return verificaDocumento(c, doc); }))
        return {};
    std::vector<FalhaSchema> falhas;
    std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> vc(xmlSchemaNewValidCtxt(s.libxml),
                                                                            xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(vc.get(), coleta, &falhas);
    const int r = xmlSchemaValidateDoc(vc.get(), doc);
    if (r != 0 && falhas.empty())
        falhas.push_back({QString(), QStringLiteral("Falha interna da validação (%1)").arg(r), 0});
    return falhas;
}

namespace {
// One step of a short busy wait. Giving the processor away instead (yield) costs a whole turn of
// the other programs on a busy machine, far longer than the wait.
inline void pausa()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

struct TarefaParalela::Estado {
    std::function<void()> tarefa;
    std::exception_ptr erro;
    std::atomic<bool> pronta{false};
    std::atomic<bool> esperada{false};   // the caller came for the result before it was ready
    std::mutex mutex;
    std::condition_variable cv;

    void executa()
    {
        try {
            tarefa();
        } catch (...) {
            erro = std::current_exception();
        }
    }

    void publica()
    {
        {
            std::lock_guard l(mutex);
            pronta.store(true, std::memory_order_release);
        }
        cv.notify_all();
    }

    // The work given to the thread takes about as long as the caller's own: the wait is short,
    // and waking up from a sleep can take longer than the rest of it. A moment of polling first.
    void aguarda()
    {
        if (!pronta.load(std::memory_order_acquire))
            esperada.store(true, std::memory_order_relaxed);
        const auto limite = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        while (!pronta.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < limite)
            pausa();
        std::unique_lock l(mutex);
        cv.wait(l, [this] { return pronta.load(std::memory_order_acquire); });
    }
};

namespace {

// One thread, started on first use, lives as long as the program; takes one piece of work at a time.
class Trabalhador {
public:
    static Trabalhador &instancia()
    {
        static Trabalhador *t = new Trabalhador;
        return *t;
    }

    // False when busy: the caller then does the work by itself.
    bool entrega(std::shared_ptr<TarefaParalela::Estado> e)
    {
        {
            std::lock_guard l(mutex_);
            if (ocupado_)
                return false;
            // Whether work comes within the polling moment after the last piece: when it does
            // not (a note built from the database between two signatures), polling is only lost time.
            seguidas_.store(std::chrono::steady_clock::now().time_since_epoch().count() - fim_.load(std::memory_order_relaxed)
                                < std::chrono::steady_clock::duration(kPolling).count(),
                            std::memory_order_relaxed);
            ocupado_ = true;
            tarefa_ = std::move(e);
            temTarefa_.store(true, std::memory_order_release);
        }
        cv_.notify_one();
        return true;
    }

    // Takes back work the thread has not started yet: true when the caller is to do it.
    bool retoma(const std::shared_ptr<TarefaParalela::Estado> &e)
    {
        std::lock_guard l(mutex_);
        if (tarefa_ != e)
            return false;
        tarefa_.reset();
        temTarefa_.store(false, std::memory_order_relaxed);
        ocupado_ = false;
        return true;
    }

private:
    Trabalhador()
    {
        std::thread([this] { laco(); }).detach();
    }

    void laco()
    {
        bool aguardar = false;
        for (;;) {
            // After a piece of work the next one often follows at once (a till's receipts, a
            // queue): a moment of polling before sleeping. Only when the caller was already
            // waiting for the result: one still busy with its own part (a large note's schema
            // check) hands over no new work within that moment.
            if (aguardar && seguidas_.load(std::memory_order_relaxed)) {
                const auto limite = std::chrono::steady_clock::now() + kPolling;
                while (!temTarefa_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < limite)
                    pausa();
            }
            std::shared_ptr<TarefaParalela::Estado> e;
            {
                std::unique_lock l(mutex_);
                cv_.wait(l, [this] { return tarefa_ != nullptr; });
                e = std::move(tarefa_);
                temTarefa_.store(false, std::memory_order_relaxed);
            }
            e->executa();
            {
                // Free again before the caller hears of the result, so that its next piece of
                // work finds the thread free.
                std::lock_guard l(mutex_);
                ocupado_ = false;
            }
            aguardar = e->esperada.load(std::memory_order_relaxed);
            fim_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
            e->publica();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<TarefaParalela::Estado> tarefa_;
    std::atomic<bool> temTarefa_{false};
    bool ocupado_ = false;
    static constexpr std::chrono::microseconds kPolling{500};
    std::atomic<std::chrono::steady_clock::rep> fim_{0};   // when the last piece of work ended
    std::atomic<bool> seguidas_{true};   // the last piece came within the polling moment
};

} // namespace

TarefaParalela::TarefaParalela(std::function<void()> tarefa) : e_(std::make_shared<Estado>())
{
    e_->tarefa = std::move(tarefa);
    if (!Trabalhador::instancia().entrega(e_)) {
        e_->executa();
        e_->publica();
    }
}

namespace {
void retomaSeParada(const std::shared_ptr<TarefaParalela::Estado> &e)
{
    if (!e->pronta.load(std::memory_order_acquire) && Trabalhador::instancia().retoma(e)) {
        e->executa();
        e->publica();
    }
}
} // namespace

TarefaParalela::~TarefaParalela()
{
    retomaSeParada(e_);
    e_->aguarda();
}

void TarefaParalela::espera()
{
    retomaSeParada(e_);
    e_->aguarda();
    if (e_->erro) {
        std::exception_ptr x = e_->erro;
        e_->erro = nullptr;
        std::rethrow_exception(x);
    }
}

std::vector<FalhaSchema> validaXml(const QByteArray &xml, const QString &arquivoXsd)
{
    return validaXml(xml, QString(), arquivoXsd);
}

std::vector<FalhaSchema> validaXml(const QByteArray &xml, const QString &pasta, const QString &arquivoXsd)
{
    std::vector<FalhaSchema> falhas;
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError *e = xmlGetLastError();
        falhas.push_back({QString(), QString::fromUtf8(e && e->message ? e->message : "XML mal formado").trimmed(),
                          e ? e->line : 0});
        return falhas;
    }
    try {
        falhas = validaDocumento(doc, pasta, arquivoXsd);
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    xmlFreeDoc(doc);
    return falhas;
}

} // namespace dfe

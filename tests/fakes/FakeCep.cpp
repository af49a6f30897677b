/*
 * Answers postal code lookups from the addresses a test registers, or misbehaves as the current
 * mode says. For each connection, atende logs target and key, then lets the mode decide before the
 * key and the key before the lookup, and writes the answer once the mutex is released. The mode
 * stays in force until it is changed. The destructor wakes silent requests before stopping the
 * server.
 */
#include "FakeCep.h"

#include "CertificadosTeste.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>

namespace fakes {

FakeCep::FakeCep(QString chave)
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, false),
      chave_(std::move(chave))
{
    servidor_.inicia([this](Conexao &c) { atende(c); }, true);
}

FakeCep::~FakeCep()
{
    {
        // Set under the mutex so a handler about to wait cannot miss the wake-up and hold on for
        // its full 20 seconds.
        std::lock_guard l(m_);
        parando_ = true;
    }
    parar_.notify_all();
    servidor_.para();
}

QString FakeCep::url() const { return QStringLiteral("https://127.0.0.1:%1/cep").arg(servidor_.porta()); }
QString FakeCep::caPem() const { return certificadosTeste().caPem; }

void FakeCep::conhece(const QString &cep, const Endereco &e)
{
    std::lock_guard l(m_);
    // The code is compared as text with the query's, so "01001-000" does not match "01001000".
    conhecidos_.insert(cep, e);
}

void FakeCep::modo(Modo m)
{
    std::lock_guard l(m_);
    modo_ = m;
}

QStringList FakeCep::alvos() const
{
    std::lock_guard l(m_);
    return alvos_;
}

QStringList FakeCep::chaves() const
{
    std::lock_guard l(m_);
    return chaves_;
}

void FakeCep::atende(Conexao &c)
{
    if (!c.iniciaTls())
        return;
    const QByteArray linha = c.leLinha();
    if (linha.isEmpty())
        return;
    const QByteArray alvo = linha.trimmed().split(' ').value(1);
    QByteArray chave;
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
        const qsizetype p = h.indexOf(':');
        if (h.left(p).trimmed().compare("X-Chave", Qt::CaseInsensitive) == 0)
            chave = h.mid(p + 1).trimmed();
    }
    int status = 200;
    QByteArray corpo;
    {
        std::unique_lock l(m_);
        alvos_ << QString::fromUtf8(alvo);
        // Added together with the target, and empty when the header is absent, so alvos() and
        // chaves() match index by index.
        chaves_ << QString::fromUtf8(chave);
        if (modo_ == Modo::Silencio) {
            // Changing the mode does not release a request already waiting here; it ends with
            // shutdown or after 20 seconds, with no answer.
            parar_.wait_for(l, std::chrono::seconds(20), [this] { return parando_; });
            return;
        }
        // Sent with status 200, so the client has to notice the bad body by itself. This mode and
        // Erro500 apply whatever the key is.
        if (modo_ == Modo::Malformado) {
            corpo = "<html>resultado: 1";
        } else if (modo_ == Modo::Erro500) {
            status = 500;
            // Recusa401 refuses even the right key.
            corpo = "erro interno";
        } else if (QString::fromUtf8(chave) != chave_ || modo_ == Modo::Recusa401) {
            status = 401;
            corpo = R"({"erro":"chave invalida"})";
        } else {
            const QString cep = QUrlQuery(QUrl(QString::fromUtf8(alvo))).queryItemValue(QStringLiteral("cep"));
            QJsonObject o;
            if (conhecidos_.contains(cep)) {
                const auto &e = conhecidos_[cep];
                o = {{"resultado", 1}, {"tipo_logradouro", e.tipo}, {"logradouro", e.logradouro},
                     {"bairro", e.bairro}, {"complemento", e.complemento}, {"cidade", e.cidade},
                     {"ibge", e.ibge}, {"uf", e.uf}};
            } else {
                // An unknown code is still a 200; only resultado 0 tells the client that nothing
                // was found.
                o = {{"resultado", 0}, {"resultado_txt", "cep nao encontrado"}};
            }
            corpo = QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
    }
    c.escreve("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Erro")
              + "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\nContent-Length: "
              + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
    c.fecha();
}

} // namespace fakes

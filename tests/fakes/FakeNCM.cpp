/*
 * Imitates a prediction service with a two-step protocol: a POST hands out an event id and a GET
 * with that id returns an event stream. atende() handles one request per connection, chooses the
 * answer by modo_ and builds the stream from the values set with resposta(). Mode, answer,
 * counters and received texts are guarded by m_. A POST held by Modo::Trava sleeps on parar_ until
 * the destructor wakes it or its time runs out.
 */
#include "FakeNCM.h"

#include "CertificadosTeste.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

namespace fakes {

FakeNCM::FakeNCM() : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, false)
{
    servidor_.inicia([this](Conexao &c) { atende(c); }, true);
}

FakeNCM::~FakeNCM()
{
    {
        std::lock_guard l(m_);
        // Changed under m_ so that a handler about to wait cannot miss the notification that
        // follows.
        parando_ = true;
    }
    parar_.notify_all();
    servidor_.para();
}

QString FakeNCM::url() const { return QStringLiteral("https://127.0.0.1:%1").arg(servidor_.porta()); }
QString FakeNCM::caPem() const { return certificadosTeste().caPem; }

void FakeNCM::modo(Modo m)
{
    std::lock_guard l(m_);
    modo_ = m;
}

// The stream is built when the GET arrives, so a change made between POST and GET shows in that
// GET's answer.
void FakeNCM::resposta(const QString &melhor, const QVector<std::pair<QString, double>> &alternativas, const QString &descricao)
{
    std::lock_guard l(m_);
    melhor_ = melhor;
    alternativas_ = alternativas;
    descricao_ = descricao;
}

int FakeNCM::pedidos() const
{
    std::lock_guard l(m_);
    return pedidos_;
}

QStringList FakeNCM::textos() const
{
    std::lock_guard l(m_);
    return textos_;
}

void FakeNCM::atende(Conexao &c)
{
    if (!c.iniciaTls())
        return;
    const QByteArray linha = c.leLinha();
    if (linha.isEmpty())
        return;
    const QList<QByteArray> partes = linha.trimmed().split(' ');
    const QByteArray metodo = partes.value(0), alvo = partes.value(1);
    qsizetype tamanho = 0;
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
        const qsizetype p = h.indexOf(':');
        // The name is compared without case: "content-length: 42" gives 42. A line without a colon
        // gives p = -1, and left(-1) is the whole line.
        if (h.left(p).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            tamanho = h.mid(p + 1).trimmed().toLongLong();
    }
    const QByteArray corpoPedido = tamanho > 0 ? c.le(tamanho) : QByteArray();
    auto responde = [&c](int status, const QByteArray &tipo, const QByteArray &corpo) {
        c.escreve("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Erro") + "\r\nContent-Type: " + tipo
                  + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
        c.fecha();
    };
    // Held while the shared state is read; the branches that answer unlock first, so a slow client
    // does not block the test's calls.
    std::unique_lock l(m_);
    if (metodo == "POST" && alvo == "/gradio_api/call/PredictNCM") {
        ++pedidos_;
        // Takes the first item of "data". A body that does not parse adds an empty string, so
        // textos_ keeps one entry for each POST counted.
        textos_ << QJsonDocument::fromJson(corpoPedido).object().value(QStringLiteral("data")).toArray().at(0).toString();
        switch (modo_) {
        case Modo::Trava:
            // Gives up after 60 seconds or at the stop and writes nothing in either case.
            parar_.wait_for(l, std::chrono::seconds(60), [this] { return parando_; });
            return;
        case Modo::Erro500:
            l.unlock();
            responde(500, "text/plain", "falha interna");
            return;
        case Modo::SemEventId:
            l.unlock();
            responde(200, "application/json", R"({"erro":"fila cheia"})");
            return;
        default: {
            // Ids run ev1, ev2 and so on; the first answer is {"event_id":"ev1"}.
            const QByteArray id = "ev" + QByteArray::number(++proximo_);
            l.unlock();
            responde(200, "application/json", R"({"event_id":")" + id + "\"}");
            return;
        }
        }
    }
    // The id is not looked up: whatever starts with "ev" gets the current answer.
    if (metodo == "GET" && alvo.startsWith("/gradio_api/call/PredictNCM/ev")) {
        QJsonArray alternativas;
        for (const auto &[rotulo, confianca] : alternativas_)
            alternativas.append(QJsonObject{{QStringLiteral("label"), rotulo}, {QStringLiteral("confidence"), confianca}});
        // The data is a two-item list: the object with the best label and its alternatives, then
        // the description.
        const QJsonArray dados{QJsonObject{{QStringLiteral("label"), melhor_}, {QStringLiteral("confidences"), alternativas}}, descricao_};
        // A progress event with null data comes first, so a reader must go on to the event that
        // closes the stream.
        QByteArray corpo = "event: generating\ndata: null\n\n";
        switch (modo_) {
        case Modo::Incompleto:
            // The stream closes with an error event in place of the completion.
            corpo += "event: error\ndata: null\n\n";
            break;
        case Modo::SemDados:
            corpo += "event: complete\n\n";
            break;
        case Modo::DadosNaoLista:
            corpo += "event: complete\ndata: {\"label\":\"22021000\"}\n\n";
            break;
        // Also taken by the modes that concern the POST, when the mode changed after the id was
        // given.
        default:
            corpo += "event: complete\ndata: " + QJsonDocument(dados).toJson(QJsonDocument::Compact) + "\n\n";
        }
        l.unlock();
        responde(200, "text/event-stream", corpo);
        return;
    }
    l.unlock();
    responde(404, "text/plain", "nada");
}

} // namespace fakes

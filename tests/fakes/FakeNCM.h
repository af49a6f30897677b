#pragma once
// A fake NCM prediction service on 127.0.0.1 (HTTPS with the test CA): POST
// /gradio_api/call/PredictNCM answers an event id, GET /gradio_api/call/PredictNCM/<id> the event
// stream. The test picks the answer (best label, alternatives, description) and how it goes wrong,
// and reads the texts it was sent.

#include "ServidorTls.h"

#include <QStringList>
#include <QVector>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace fakes {

class FakeNCM {
public:
    enum class Modo {
        Completo,     // event: complete with the data
        Incompleto,   // the stream ends with no completion event
        SemDados,     // completion event without a data line
        DadosNaoLista,// data that is not a JSON array
        SemEventId,   // the POST answers without event_id
        Erro500,      // the POST answers HTTP 500
        Trava         // the POST is never answered (until the fake stops)
    };

    FakeNCM();
    ~FakeNCM();
    QString url() const;   // base address
    QString caPem() const;
    void modo(Modo m);
    // The answer: best label, the alternatives (label, confidence) in order, and the description.
    void resposta(const QString &melhor, const QVector<std::pair<QString, double>> &alternativas, const QString &descricao);
    int pedidos() const;           // POSTs received
    QStringList textos() const;    // the "data" text of each POST

private:
    void atende(Conexao &c);
    ServidorTls servidor_;
    mutable std::mutex m_;
    std::condition_variable parar_;
    bool parando_ = false;
    Modo modo_ = Modo::Completo;
    QString melhor_ = QStringLiteral("22021000"), descricao_ = QStringLiteral("Águas minerais e gaseificadas");
    QVector<std::pair<QString, double>> alternativas_{{QStringLiteral("22021000"), 0.91}, {QStringLiteral("22011000"), 0.05}};
    int pedidos_ = 0, proximo_ = 0;
    QStringList textos_;
};

} // namespace fakes

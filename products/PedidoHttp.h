#pragma once
// One HTTP request of the product look-ups (NCM suggestion, online catalogue, photos), waited in a
// local event loop so the screen keeps painting under the wait window: a connection limit, then an
// answer limit; a CA file may be trusted besides the system's list.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace produtos {

struct PedidoHttp {
    QUrl url;
    QByteArray metodo = "GET"; // GET or POST
    QByteArray corpo;
    QList<QPair<QByteArray, QByteArray>> cabecalhos;
    QString caConfiavel;
    int conexaoMs = 10000;
    int respostaMs = 30000;
};

struct RespostaHttp {
    int status = 0;        // 0: no answer
    bool tempoEsgotado = false;
    QString erroRede;      // the network's text when there was no answer
    QByteArray corpo;
};

RespostaHttp PedirHttp(const PedidoHttp &p);

} // namespace produtos

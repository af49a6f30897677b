/*
 * Runs the terminal simulator as a child process, reads its port from its first output line and
 * drives it with JSON lines over TCP. The test-facing calls all go through pede, which opens a new
 * connection, sends one line and blocks until one line comes back. The counts live in the child
 * process, so each getter asks again with "contagem". A failed start, connection or answer throws
 * std::runtime_error.
 */
#include "SimuladorTerminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include <stdexcept>

#ifndef VAREJO_SIMULADOR_TERMINAL
#define VAREJO_SIMULADOR_TERMINAL "simulador_terminal"
#endif

namespace fakes {

SimuladorTerminal::SimuladorTerminal()
{
    processo_.setProgram(QStringLiteral(VAREJO_SIMULADOR_TERMINAL));
    processo_.setProcessChannelMode(QProcess::SeparateChannels);
    processo_.start();
    if (!processo_.waitForStarted(10000))
        throw std::runtime_error("simulador de terminal nao iniciou");
    // Output may arrive in pieces, so this waits for a whole line; the 10 s limit starts anew with
    // each piece.
    while (!processo_.canReadLine())
        if (!processo_.waitForReadyRead(10000))
            throw std::runtime_error("simulador de terminal nao informou a porta");
    porta_ = quint16(processo_.readLine().trimmed().toInt());
}

SimuladorTerminal::~SimuladorTerminal()
{
    // The simulator has no request that ends it, so it is killed; the wait lets it finish before
    // processo_ is destroyed.
    processo_.kill();
    processo_.waitForFinished(5000);
}

QJsonObject SimuladorTerminal::pede(const QJsonObject &o)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), porta_);
    if (!s.waitForConnected(5000))
        throw std::runtime_error("simulador de terminal fora do ar");
    s.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    while (!s.canReadLine())
        if (!s.waitForReadyRead(5000))
            throw std::runtime_error("simulador de terminal sem resposta");
    // A line that is not a JSON object gives an empty object, which the getters turn into 0 or an
    // empty value.
    return QJsonDocument::fromJson(s.readLine()).object();
}

void SimuladorTerminal::roteiro(const QStringList &acoes)
{
    // Waiting for the reply means the outcomes are queued before the test starts its next payment.
    pede({{"op", "roteiro"}, {"acoes", QJsonArray::fromStringList(acoes)}});
}
void SimuladorTerminal::recusarDesfazimento(const QString &nsu) { pede({{"op", "recusarDesfazer"}, {"nsu", nsu}}); }
void SimuladorTerminal::recusarConfirmacao(const QString &nsu) { pede({{"op", "recusarConfirmar"}, {"nsu", nsu}}); }

// With {"100201": 1, "100202": 2}, an empty nsu gives 3, "100202" gives 2 and an NSU not listed
// gives 0.
static int soma(const QJsonObject &o, const QString &nsu)
{
    if (!nsu.isEmpty())
        return o.value(nsu).toInt();
    int n = 0;
    for (const QJsonValue &v : o)
        n += v.toInt();
    return n;
}

int SimuladorTerminal::confirmacoes(const QString &nsu) { return soma(pede({{"op", "contagem"}}).value("confirmacoes").toObject(), nsu); }
int SimuladorTerminal::desfazimentos(const QString &nsu) { return soma(pede({{"op", "contagem"}}).value("desfazimentos").toObject(), nsu); }
int SimuladorTerminal::pagamentos() { return pede({{"op", "contagem"}}).value("pagamentos").toInt(); }
QJsonObject SimuladorTerminal::ultimoPedido() { return pede({{"op", "contagem"}}).value("ultimoPedido").toObject(); }
QString SimuladorTerminal::ultimaResposta() { return pede({{"op", "contagem"}}).value("ultimaResposta").toString(); }
QStringList SimuladorTerminal::respostas()
{
    QStringList l;
    for (const QJsonValue &v : pede({{"op", "contagem"}}).value("respostas").toArray())
        l << v.toString();
    return l;
}

} // namespace fakes

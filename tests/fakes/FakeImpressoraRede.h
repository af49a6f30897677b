#pragma once
// Network receipt printers of the tests (kitchen, bar...): raw TCP listeners on 127.0.0.1 that
// keep every byte each port receives, as a printer on port 9100 would print them.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fakes {

class FakeImpressoraRede {
public:
    FakeImpressoraRede();
    ~FakeImpressoraRede();
    FakeImpressoraRede(const FakeImpressoraRede &) = delete;
    FakeImpressoraRede &operator=(const FakeImpressoraRede &) = delete;

    // A new printer listening on a free port of 127.0.0.1 (or on the one given); answers its port.
    quint16 novaImpressora(quint16 portaFixa = 0);
    // Called (on the printers' thread) with every piece of bytes a port receives.
    void aoReceber(std::function<void(quint16 porta, const QByteArray &pedaco)> f);
    // Bytes the port received so far, once nothing arrived for a short while.
    QByteArray recebido(quint16 porta) const;
    int conexoes(quint16 porta) const;
    int conexoesAbertas(quint16 porta) const;  // still held by the client
    // A port of 127.0.0.1 where nothing listens (connections are refused).
    static quint16 portaFechada();

private:
    void laco();

    struct Ouvinte {
        int fd = -1;
        quint16 porta = 0;
    };
    struct Cliente {
        int fd = -1;
        quint16 porta = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Ouvinte> ouvintes_;
    std::vector<Cliente> clientes_;
    std::map<quint16, QByteArray> recebido_;
    std::map<quint16, int> conexoes_;
    std::chrono::steady_clock::time_point ultimo_;
    std::function<void(quint16, const QByteArray &)> aoReceber_;
    std::atomic<bool> parar_{false};
    std::thread thread_;
};

} // namespace fakes

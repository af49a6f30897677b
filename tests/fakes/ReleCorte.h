#pragma once
// A TCP relay on 127.0.0.1 between a client and a server that a test tells to drop the line: after
// a number of bytes the client sends, or at once (at a named step of the code under test). Both
// sides of every connection under way are shut; new connections go through again.

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fakes {

class ReleCorte {
public:
    ReleCorte(const QString &host, int porta);
    ~ReleCorte();
    ReleCorte(const ReleCorte &) = delete;
    ReleCorte &operator=(const ReleCorte &) = delete;

    int Porta() const { return porta_; }
    // The line drops once the client has sent this many more bytes (negative: never).
    void CortarApos(long long bytes);
    // Drops every connection now.
    void Cortar();
    // Connections dropped so far.
    int Cortes() const { return cortes_; }

private:
    struct Par;
    void aceitar();
    void repassar(std::shared_ptr<Par> p);
    QString host_;
    int destino_ = 0, porta_ = 0, escuta_ = -1;
    std::atomic<bool> fim_{false};
    std::atomic<long long> restante_{-1};
    std::atomic<int> cortes_{0};
    std::mutex m_;
    std::vector<std::shared_ptr<Par>> pares_;
    std::vector<std::thread> fios_;
    std::thread aceitador_;
};

} // namespace fakes

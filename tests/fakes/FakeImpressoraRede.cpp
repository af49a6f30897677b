/*
 * Plays several receipt printers at once with plain TCP listeners and a single thread.
 * novaImpressora() adds a listener; laco() polls listeners and clients, accepts connections and
 * appends what arrives to the buffer of the port it came in by. The lists, buffers, counters and
 * the time of the last activity are shared under mutex_. recebido() uses that time to decide that
 * the client has finished sending.
 */
#include "FakeImpressoraRede.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace fakes {

namespace {

// Opens a loopback listener and gives its port back through porta. With portaFixa 0 the system
// picks a free port, which getsockname() then reads; a failure closes the descriptor and throws.
int ouvir(quint16 &porta, quint16 portaFixa = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    int um = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(portaFixa);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen 127.0.0.1");
    }
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    porta = ntohs(a.sin_port);
    return fd;
}

} // namespace

// thread_ is the last member declared, so the others are constructed before laco() starts to use
// them.
FakeImpressoraRede::FakeImpressoraRede() : ultimo_(std::chrono::steady_clock::now()), thread_([this] { laco(); }) {}

FakeImpressoraRede::~FakeImpressoraRede()
{
    parar_ = true;
    // Joined before the descriptors are closed, so laco() cannot poll a closed one; after the join
    // no lock is needed. The loop sees parar_ once its poll of at most 20 ms returns.
    thread_.join();
    for (auto &o : ouvintes_)
        ::close(o.fd);
    for (auto &c : clientes_)
        ::close(c.fd);
}

quint16 FakeImpressoraRede::novaImpressora(quint16 portaFixa)
{
    quint16 porta = 0;
    const int fd = ouvir(porta, portaFixa);
    std::lock_guard<std::mutex> g(mutex_);
    // laco() picks the listener up on its next round; until then connections wait in the backlog
    // set by listen().
    ouvintes_.push_back({fd, porta});
    recebido_[porta];
    return porta;
}

void FakeImpressoraRede::aoReceber(std::function<void(quint16, const QByteArray &)> f)
{
    std::lock_guard<std::mutex> g(mutex_);
    aoReceber_ = std::move(f);
}

quint16 FakeImpressoraRede::portaFechada()
{
    quint16 porta = 0;
    ::close(ouvir(porta));
    return porta;
}

QByteArray FakeImpressoraRede::recebido(quint16 porta) const
{
    using namespace std::chrono;
    // what the client wrote may still be on its way: quiet for a while counted from this call too
    const auto chamada = steady_clock::now();
    const auto limite = chamada + seconds(3);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            const auto agora = steady_clock::now();
            // Quiet means 250 ms since the later of the last activity and this call. If the last
            // bytes come 100 ms after the call, it returns about 350 ms after it; steady traffic
            // on whichever port is cut off at 3 seconds.
            if (agora - std::max(ultimo_, chamada) > milliseconds(250) || agora > limite) {
                const auto it = recebido_.find(porta);
                return it == recebido_.end() ? QByteArray() : it->second;
            }
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

int FakeImpressoraRede::conexoes(quint16 porta) const
{
    std::lock_guard<std::mutex> g(mutex_);
    const auto it = conexoes_.find(porta);
    return it == conexoes_.end() ? 0 : it->second;
}

int FakeImpressoraRede::conexoesAbertas(quint16 porta) const
{
    std::lock_guard<std::mutex> g(mutex_);
    return int(std::count_if(clientes_.begin(), clientes_.end(), [porta](const Cliente &c) { return c.porta == porta && c.fd >= 0; }));
}

void FakeImpressoraRede::laco()
{
    while (!parar_) {
        std::vector<pollfd> fds;
        size_t nOuvintes = 0;
        {
            // Locked just to copy the descriptors: poll() runs without the mutex, so the test's
            // calls do not wait for it.
            std::lock_guard<std::mutex> g(mutex_);
            for (const auto &o : ouvintes_)
                fds.push_back({o.fd, POLLIN, 0});
            nOuvintes = fds.size();
            for (const auto &c : clientes_)
                fds.push_back({c.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        std::lock_guard<std::mutex> g(mutex_);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Listeners come first in fds. With two listeners, fds[3] is clientes_[1]; the indices
            // hold because both vectors grow at the end and closed clients stay in place during
            // the loop.
            if (i < nOuvintes) {
                const int c = ::accept(fds[i].fd, nullptr, nullptr);
                if (c >= 0) {
                    clientes_.push_back({c, ouvintes_[i].porta});
                    ++conexoes_[ouvintes_[i].porta];
                    ultimo_ = std::chrono::steady_clock::now();
                }
                continue;
            }
            auto &cli = clientes_[i - nOuvintes];
            char buf[4096];
            const ssize_t n = ::read(cli.fd, buf, sizeof buf);
            if (n > 0) {
                recebido_[cli.porta].append(buf, int(n));
                // Runs with mutex_ held, so the callback must not call a method of this object
                // that takes it.
                if (aoReceber_)
                    aoReceber_(cli.porta, QByteArray(buf, int(n)));
            } else {
                ::close(cli.fd);
                // Marks a client that closed or failed; it is erased after the loop so that later
                // indices do not shift.
                cli.fd = -1;
            }
            ultimo_ = std::chrono::steady_clock::now();
        }
        std::erase_if(clientes_, [](const Cliente &c) { return c.fd < 0; });
    }
}

} // namespace fakes

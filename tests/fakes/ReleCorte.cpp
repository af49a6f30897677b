/*
 * Relays TCP between a client and a server and drops the line when told to. One thread accepts on
 * a loopback port picked by the system, dials the target and gives each pair of sockets a thread
 * of its own, which copies bytes both ways until the pair is marked as cut. The byte budget and
 * the cut counter are atomics shared by these threads and the test, while the mutex guards the
 * lists of pairs and threads.
 */
#include "fakes/ReleCorte.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace fakes {

struct ReleCorte::Par {
    int cliente = -1, servidor = -1;
    std::atomic<bool> cortado{false};
    void cortar()
    {
        // The exchange lets one caller alone do the shutdown, whether the test or the copying
        // thread gets here first.
        if (!cortado.exchange(true)) {
            ::shutdown(cliente, SHUT_RDWR);
            ::shutdown(servidor, SHUT_RDWR);
        }
    }
};

ReleCorte::ReleCorte(const QString &host, int porta) : host_(host), destino_(porta)
{
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int um = 1;
    ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(escuta_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(escuta_, 16);
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr *>(&a), &n);
    porta_ = ntohs(a.sin_port);
    aceitador_ = std::thread([this] { aceitar(); });
}

ReleCorte::~ReleCorte()
{
    fim_ = true;
    // Joined first, so that no pair or thread can be added while the others are cut and joined.
    aceitador_.join();
    Cortar();
    for (std::thread &t : fios_)
        t.join();
    ::close(escuta_);
}

void ReleCorte::CortarApos(long long bytes) { restante_ = bytes; }

void ReleCorte::Cortar()
{
    std::lock_guard<std::mutex> g(m_);
    for (auto &p : pares_)
        if (!p->cortado) {
            p->cortar();
            ++cortes_;
        }
}

void ReleCorte::aceitar()
{
    while (!fim_) {
        pollfd f{escuta_, POLLIN, 0};
        // The 50 ms limit lets the loop notice fim_ even when no client ever connects.
        if (::poll(&f, 1, 50) <= 0)
            continue;
        const int c = ::accept(escuta_, nullptr, nullptr);
        if (c < 0)
            continue;
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(destino_));
        ::inet_pton(AF_INET, host_.toLatin1().constData(), &a.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(c);
            ::close(s);
            continue;
        }
        auto p = std::make_shared<Par>();
        p->cliente = c;
        p->servidor = s;
        std::lock_guard<std::mutex> g(m_);
        pares_.push_back(p);
        fios_.emplace_back([this, p] { repassar(p); });
    }
}

void ReleCorte::repassar(std::shared_ptr<Par> p)
{
    char buf[16384];
    pollfd f[2] = {{p->cliente, POLLIN, 0}, {p->servidor, POLLIN, 0}};
    while (!p->cortado) {
        if (::poll(f, 2, 50) <= 0)
            continue;
        bool fim = false;
        for (int i = 0; i < 2 && !fim; ++i) {
            if (!(f[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(f[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                fim = true;
                break;
            }
            ssize_t enviar = n;
            if (i == 0) {
                // Only client bytes spend the budget. With 100 left and 300 read, 100 go on to the
                // server, the budget falls to 0 and the line drops. Had exactly 100 been read, the
                // line would hold until the client's next byte.
                const long long r = restante_;
                if (r >= 0) {
                    enviar = std::min<long long>(n, r);
                    restante_ = r - enviar;
                }
            }
            const int para = i == 0 ? p->servidor : p->cliente;
            for (ssize_t feito = 0; feito < enviar;) {
                const ssize_t k = ::send(para, buf + feito, size_t(enviar - feito), MSG_NOSIGNAL);
                if (k <= 0) {
                    fim = true;
                    break;
                }
                feito += k;
            }
            if (i == 0 && enviar < n) {   // the budget ran out in the middle: the line drops here
                ++cortes_;
                fim = true;
            }
        }
        // A line closed by one of its ends also finishes here, but without adding to cortes_.
        if (fim)
            p->cortar();
    }
    ::close(p->cliente);
    ::close(p->servidor);
}

} // namespace fakes

/*
 * A worker thread polls the master side of the pseudo-terminal and answers each 0x05 byte with a
 * body framed by 0x02 and 0x03, or with nothing or bare bytes, as the mode says. Definir sets the
 * mode and grams under m_ while the worker runs, so a test calls it before the request it should
 * affect. The destructor joins the worker before closing the descriptors it polls.
 */
#include "tests/fakes/scale/SimuladorBalanca.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace fakes {

SimuladorBalanca::SimuladorBalanca()
{
    char nome[128] = {};
    if (openpty(&mestre_, &escravo_, nome, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty falhou");
    termios t{};
    tcgetattr(mestre_, &t);
    cfmakeraw(&t);
    // Raw mode stops the line discipline from echoing, waiting for whole lines or acting on
    // control bytes, 0x03 among them.
    tcsetattr(mestre_, TCSANOW, &t);
    porta_ = QString::fromLocal8Bit(nome);
    // Started last, because rodar() needs mestre_ open.
    thread_ = std::thread([this] { rodar(); });
}

SimuladorBalanca::~SimuladorBalanca()
{
    fim_ = true;
    thread_.join();
    close(escravo_);
    close(mestre_);
}

void SimuladorBalanca::Definir(TModo modo, int gramas)
{
    std::lock_guard<std::mutex> g(m_);
    modo_ = modo;
    gramas_ = gramas;
}

void SimuladorBalanca::rodar()
{
    while (!fim_) {
        pollfd p{mestre_, POLLIN, 0};
        // The 20 ms limit lets the loop see fim_ soon, so the destructor's join is short.
        if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[64];
        const ssize_t n = read(mestre_, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != 0x05)
                continue;
            // Counted before the mode is looked at, so requests left unanswered in Silencio count
            // too.
            ++pedidos_;
            QByteArray corpo;
            {
                std::lock_guard<std::mutex> g(m_);
                switch (modo_) {
                // 1250 grams becomes "01250"; a longer number is not cut.
                case Peso: corpo = QByteArray::number(gramas_).rightJustified(5, '0'); break;
                case Instavel: corpo = "IIIII"; break;
                case Sobrepeso: corpo = "SSSSS"; break;
                case Negativo: corpo = "NNNNN"; break;
                case Silencio: break;
                case Lixo: corpo = "\xff\x10lixo"; break;
                }
            }
            if (corpo.isEmpty())
                continue;
            if (modo_ == Lixo) { // bytes without the frame
                (void)!write(mestre_, corpo.constData(), size_t(corpo.size()));
                continue;
            }
            const QByteArray resposta = QByteArray(1, 0x02) + corpo + QByteArray(1, 0x03);
            (void)!write(mestre_, resposta.constData(), size_t(resposta.size()));
        }
    }
}

} // namespace fakes

#pragma once
// A scale on a pseudo-terminal pair: the checkout opens the slave side as its serial port; the
// simulator answers each weight request (ENQ) on the master side with the reading set.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace fakes {

class SimuladorBalanca {
public:
    enum TModo { Peso, Instavel, Sobrepeso, Negativo, Silencio, Lixo };
    SimuladorBalanca();
    ~SimuladorBalanca();
    // The serial port the checkout opens.
    QString Porta() const { return porta_; }
    void Definir(TModo modo, int gramas = 0);
    int Pedidos() const { return pedidos_; }

private:
    void rodar();
    int mestre_ = -1;
    int escravo_ = -1;
    QString porta_;
    std::mutex m_;
    TModo modo_ = Peso;
    int gramas_ = 0;
    std::atomic<bool> fim_{false};
    std::atomic<int> pedidos_{0};
    std::thread thread_;
};

} // namespace fakes

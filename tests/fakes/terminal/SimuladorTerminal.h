#pragma once
// Starts the terminal simulator process for a test and drives it.
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace fakes {

class SimuladorTerminal {
public:
    SimuladorTerminal();
    ~SimuladorTerminal();
    quint16 porta() const { return porta_; }
    QString servidor() const { return QStringLiteral("127.0.0.1:%1").arg(porta_); }
    // Outcomes of the next payments, in order: "aprova", "recusa", "demora", "campo", "menu", "qrcode".
    void roteiro(const QStringList &acoes);
    void recusarDesfazimento(const QString &nsu);
    void recusarConfirmacao(const QString &nsu);
    int confirmacoes(const QString &nsu = {});    // empty: all NSUs
    int desfazimentos(const QString &nsu = {});
    int pagamentos();
    QJsonObject ultimoPedido();
    QString ultimaResposta();
    QStringList respostas();   // every answer to a prompt or menu, in order ("-2" is back)

private:
    QJsonObject pede(const QJsonObject &o);
    QProcess processo_;
    quint16 porta_ = 0;
};

} // namespace fakes

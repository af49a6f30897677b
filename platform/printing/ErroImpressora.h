#pragma once
#include <QString>
#include <stdexcept>

namespace impressao {

// Every failure of the receipt printer (port, device, image, command) is raised as this
// error, with a message in Portuguese that the screen can show as it is.
class EImpressora : public std::runtime_error
{
public:
    explicit EImpressora(const QString &mensagem)
        : std::runtime_error(mensagem.toStdString()), m_mensagem(mensagem) {}
    const QString &mensagem() const { return m_mensagem; }

private:
    QString m_mensagem;
};

} // namespace impressao

#pragma once
// Client of the postal-code web service: GET <endereco>?cep=<8 digits>&formato=json with the
// access key in the header "X-Chave" (never in the address, never logged), HTTPS, 10 s time-out.
// The service answers JSON: "resultado" 1 (full address) or 2 (city only: the city's single
// postal code), 0 when it found nothing; "tipo_logradouro", "logradouro", "bairro",
// "complemento", "cidade", "ibge", "uf".

#include <QString>
#include <QVector>
#include <stdexcept>

namespace cep {

struct ConfigCep {
    QString endereco;          // address of the service (a setting)
    QString chave;             // access key, 31 characters (a setting)
    QString caConfiavel;       // an extra CA file to trust (a private or test service)
    int tempoLimiteMs = 10000;
};

struct EnderecoCep {
    QString cep, tipoLogradouro, logradouro, bairro, complemento, cidade, ibge, uf;
};

// A look-up that could not be made: no answer, time-out, HTTP error or an unreadable body.
class FalhaCep : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Only digits of a typed postal code; throws FalhaCep unless there are 8 of them.
QString NormalizarCep(const QString &texto);

// Reads the service's answer; an empty list when nothing was found. Throws FalhaCep on a
// malformed body.
QVector<EnderecoCep> LerResposta(const QByteArray &corpo, const QString &cep);

class ClienteCep {
public:
    explicit ClienteCep(ConfigCep config);
    // Blocks (running a local event loop) until the answer or the time-out.
    QVector<EnderecoCep> Buscar(const QString &cep) const;
    const ConfigCep &config() const { return config_; }

private:
    ConfigCep config_;
};

} // namespace cep

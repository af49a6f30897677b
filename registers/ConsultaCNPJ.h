#pragma once
// The company look-up by CNPJ on a public web API: GET <base>/api/cnpj/v1/<CNPJ>, the answer a
// JSON object read into one record. The base address is a setting (VENDAS_PARAMETROS.CNPJ_URL,
// a public service by default); a CA of a private or test service is named in EnderecosCnpj.ini
// ([Cnpj] CAConfiavel) beside the programs.

#include <QByteArray>
#include <QString>
#include <stdexcept>

class TDados;

struct TPessoa {
    QString razao, fantasia, logradouro, numero, bairro, municipio, uf, cep, email, complemento, situacao, tipo, porte,
        cnae, ibge, telefone, socioAdministrador;
    void Clear() { *this = TPessoa(); }
};

// A look-up that could not be made (no answer, time-out) or an answer without a key the record
// needs: the text says which.
class FalhaConsultaCNPJ : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads an answer into `p`: every field or none. Empty body and a body that is not a JSON object
// answer false with the message the user reads in `aviso` (the record stays as it was); a missing
// key raises FalhaConsultaCNPJ naming it (the record stays as it was).
bool LerRespostaCNPJ(const QByteArray &corpo, TPessoa &p, QString *aviso = nullptr, bool *erro = nullptr);

struct ConfigConsultaCNPJ {
    QString base = QStringLiteral("https://brasilapi.com.br");
    QString caConfiavel;
    int tempoLimiteMs = 15000;
};
ConfigConsultaCNPJ ConfigConsultaCNPJDoSistema(TDados &d);

class TDMRotinas {
public:
    explicit TDMRotinas(ConfigConsultaCNPJ config = {}) : config_(std::move(config)) {}
    TPessoa Pessoa;
    // Asks the service about the CNPJ (without punctuation) and fills Pessoa. True when it
    // filled the record; false after the empty-body or not-an-object dialog. Network failures,
    // time-outs and missing keys raise FalhaConsultaCNPJ.
    bool BuscaCNPJ(const QString &cnpj);
    const ConfigConsultaCNPJ &config() const { return config_; }

private:
    ConfigConsultaCNPJ config_;
};

#pragma once
// The SAT settings of the company and of this terminal (VENDAS_PARAMETROS, EMPRESA, CONFIG,
// VENDAS_TERMINAIS) gathered for the coupon and the device: layout version, environment,
// identities (replaced by the emulator's when the terminal uses it), tax regime, activation code
// and the linking signature, the device model and library path.

#include "platform/sat/DispositivoSat.h"

#include <QString>
#include <memory>

class TDados;

namespace sat {

struct TConfiguracaoSat {
    QString versao = QStringLiteral("0.09");
    bool producao = false;
    QString tipoAplicativo;                 // 'N', 'S', 'M'
    QString cnpjSH, cnpjEmit, ie, im;
    bool simplesNacional = true;
    int numeroCaixa = 0;
    QString codigoAtivacao, assinaturaAC;   // opened in memory only
    QString modelo, caminhoBiblioteca;
    bool emulador = false;
    QString pastaSchema, pastaVenda, pastaCancelamento, pastaEnvio;
    QString nomeSoftwareHouse, site, email, logomarca;
    QString tipoImpressora;                 // "1": graphic extract
    int clientePadrao = 0;
};

class TDMSat {
public:
    explicit TDMSat(TDados &dados);
    // Reads every setting; throws std::runtime_error "Módulo DF-e ainda não foi configurado,
    // impossível continuar!" when the company has no VENDAS_PARAMETROS row. CRT other than 1, 2
    // and 3 keeps the regime of the previous configuration.
    void ConfiguraSAT(const QString &terminal);
    const TConfiguracaoSat &Config() const { return FConfig; }
    // The device of the terminal's model (throws ErroSat when the model cannot run here).
    std::unique_ptr<DispositivoSat> Dispositivo() const;

    // Tests and the integrator may give the device (an emulator, a fake library).
    static std::function<std::unique_ptr<DispositivoSat>(const TConfiguracaoSat &)> OnCriarDispositivo;

private:
    TDados &FDados;
    TConfiguracaoSat FConfig;
};

} // namespace sat

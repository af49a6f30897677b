#pragma once
// The income statement panel ("DRE - Demonstração do Resultado"): the statement of the period
// against the run of days before it, with the last 12 months. Closing its tab frees it.

#include "reports/dashboards/ui/PainelWeb.h"

#include <functional>

class TDados;

namespace paineis {

class TDRE;

TConfigPainel ConfigDRE();

class TfrmRelDRE : public TfrmPainelWeb {
    Q_OBJECT
public:
    TfrmRelDRE(TDados &Dados, QWidget *Parent = nullptr);
    QString MontarDados() override;
    // Tests: runs after each computation (the comparison first, then the period).
    static std::function<void(TDRE &)> AposCalcular;

private:
    TDados &FDados;
};

} // namespace paineis

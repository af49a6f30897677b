#pragma once
// The average-ticket panel ("Ticket Médio"): the frame of the panels with the ticket's figures.
// Closing its tab only hides it; the next opening shows it with the figures it had.

#include "reports/dashboards/ui/PainelWeb.h"

class TDados;

namespace paineis {

TConfigPainel ConfigTicket();

class Tfrmdashboard : public TfrmPainelWeb {
    Q_OBJECT
public:
    Tfrmdashboard(TDados &Dados, QWidget *Parent = nullptr);
    QString MontarDados() override;

protected:
    bool TratarAcao(const QString &Acao, const QJsonObject &Mensagem) override;

private:
    TDados &FDados;
};

} // namespace paineis

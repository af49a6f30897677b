#pragma once
// "Relatórios de Ordem de Serviço": the period, the status of the first report and six buttons,
// each building its HTML report (services/orders/OSRelatorios) and opening it in the viewer.

#include "services/orders/OSRelatorios.h"

#include <QDialog>
#include <functional>

class QComboBox;
class TCampoData;
class TDados;

class TfrmRelOS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRelOS(TDados &dados, QWidget *pai = nullptr);

    // How a built report is shown (the HTML viewer unless tests replace it).
    static std::function<void(TRelatorioHtml &aRel)> OnExibir;

    // The period check: warns and answers false when the last day is before the first.
    bool PeriodoValido();
    QString SubtituloPeriodo() const;
    void Gerar(os::TRelatorioOS aRel);

    TCampoData *dtIni = nullptr, *dtFim = nullptr;
    QComboBox *cbSituacao = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    TDados &d_;
};

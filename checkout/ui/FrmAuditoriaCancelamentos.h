#pragma once
// "Auditoria de Cancelamentos": the period, the five report buttons with their lines, and the
// batch when opened from the cash summary.

#include "checkout/AuditoriaCancelamentos.h"

#include <QDialog>

class QDateEdit;
class TDados;

namespace vuk {

class TfrmAuditoriaCancelamentos : public QDialog {
public:
    explicit TfrmAuditoriaCancelamentos(TDados &dados, QWidget *parent = nullptr);
    TAuditoriaCancelamentos Regras;
    // The batch to restrict to (0: every batch); then AjustaFiltro.
    int &FLoteFiltro = Regras.FLoteFiltro;
    void AjustaFiltro();
    QDateEdit *dtIni = nullptr, *dtFim = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
};

// Opens the audit reports modally, for one batch when `lote` is above 0 (the cash summary's
// "F6 | Auditoria"), for every batch otherwise.
void AbrirAuditoriaCancelamentos(TDados &dados, int lote, QWidget *parent = nullptr);

} // namespace vuk

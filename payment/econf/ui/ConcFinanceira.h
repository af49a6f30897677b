#pragma once
// The back office's list of financial-conciliation events ("Conciliação Financeira (ECONF)",
// screen "MnConcFinanceira"): events of a period and status, resent or cancelled on request.

#include "payment/econf/DmECONF.h"
#include "payment/econf/EventosConciliacao.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QDateEdit;
class QTableWidget;

namespace econf {

class TfrmConcFinanceira : public QWidget {
    Q_OBJECT
public:
    explicit TfrmConcFinanceira(TDados &dados, QWidget *parent = nullptr);
    void Atualizar();
    void Reenviar();
    void Cancelar();
    QTableWidget *Grade() const { return FGrade; }
    QComboBox *Status() const { return FStatus; }

private:
    const TEventoConciliacao *selecionado() const;
    TDados &FDados;
    QDateEdit *FDe, *FAte;
    QComboBox *FStatus;
    QTableWidget *FGrade;
    std::vector<TEventoConciliacao> FEventos;
};

} // namespace econf

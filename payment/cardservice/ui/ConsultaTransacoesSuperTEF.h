#pragma once
// The sale payment rows paid through the card-payment service in a period, by brand and status,
// brought up to date from the service first; the selected row's stored data and the service's
// current detail of the payment.

#include "payment/cardservice/TransacoesSuperTEF.h"

#include <QDialog>

class QDateEdit;
class QComboBox;
class QPlainTextEdit;
class QTableWidget;

namespace cardservice {

class TfrmConsultaTransacoesSuperTEF : public QDialog {
    Q_OBJECT
public:
    TfrmConsultaTransacoesSuperTEF(TDados &dados, QWidget *parent = nullptr);
    void Carregar(bool sincronizar);
    QTableWidget *Grade() const { return FGrade; }
    QPlainTextEdit *Detalhe() const { return FDetalhe; }
    QDateEdit *DataInicial() const { return FIni; }
    QDateEdit *DataFinal() const { return FFim; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    void mostrarDetalhe();
    TDados &FDados;
    QDateEdit *FIni, *FFim;
    QComboBox *FBandeira, *FStatus;
    QTableWidget *FGrade;
    QPlainTextEdit *FDetalhe;
    std::vector<TTransacaoSuperTEF> FLinhas;
    bool FAberto = false;
};

} // namespace cardservice

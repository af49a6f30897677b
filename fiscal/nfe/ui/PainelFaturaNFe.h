#pragma once
// The instalment panel of an NF-e ("Pagamento" tab of the editor): the number of instalments,
// "Gerar", "Gerar Contas Receber ", the instalment grid with "Gerar Boleto" / "Imprimir Boleto"
// on its pop-up menu, and "Gerar Boletos". The editor embeds it, gives it the note and sets
// Fatura().AntesDeGerar to post and recompute the note before the division.

#include "fiscal/nfe/lista/FaturaNFe.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class TBotaoBS;
class TDados;

class TPainelFaturaNFe : public QWidget {
    Q_OBJECT
public:
    explicit TPainelFaturaNFe(TDados &dados, QWidget *parent = nullptr);

    // The note shown; the inputs work only while it is open (editavel).
    void DefinirNota(int codigo, bool editavel);
    int Nota() const { return nota_; }
    // (Re)loads the instalments (opening the tab does it).
    void Recarregar();
    nfe::TFaturaNFe &Fatura() { return fatura_; }
    const std::vector<nfe::TParcelaNFe> &Parcelas() const { return parcelas_; }

    void BtnGerarClick();
    void miGerarBoletoClick();
    void btnGerarBoletoClick();
    void miImprimirBoletoClick();

    QLineEdit *edtParcelas = nullptr;
    QCheckBox *ckGerarContasReceber = nullptr;
    QTableView *grade = nullptr;

    // Opens a slip's PDF (tests replace it); unset: the system's viewer.
    static std::function<void(const QString &pdf)> OnAbrirPdf;

private:
    TDados &d_;
    nfe::TFaturaNFe fatura_;
    int nota_ = 0;
    std::vector<nfe::TParcelaNFe> parcelas_;
    QStandardItemModel *modelo_ = nullptr;
    TBotaoBS *btGerar = nullptr, *btGerarBoletos = nullptr;
};

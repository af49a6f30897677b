#pragma once
// The customer card of the closing window: the name edit that searches the register, the list of
// customers found, the store-credit notice, the binding of a typed CPF to its registered person,
// and the person register form for an invoice. Given to the window through its customer hook; it
// places itself above the value field the first time it is asked for.

#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;
class TDados;
class TPainelBS;
class TfrmFechaVenda;

namespace fechamento {

class TClienteFechamento : public QObject {
    Q_OBJECT
public:
    TClienteFechamento(TDados &dados, TfrmFechaVenda &form);

    // The card of a window, made and placed the first time.
    static TClienteFechamento &Do(TDados &dados, TfrmFechaVenda &form);

    TPainelBS *pnlClienteFPG = nullptr;
    QLabel *lblCliente = nullptr, *lblNenhum = nullptr;
    QLineEdit *edtNome = nullptr;
    QTableWidget *grdClientes = nullptr;

    void AbrirLinhaDoCliente(bool abrir);
    bool Aberta() const;
    // Every change of the name edit: shows the list when the name differs from the opening
    // one, re-queries the register and re-measures the card.
    void Buscar();
    // Takes the list's current row into the sale (ID_CLIENTE and NOME), re-prices and re-reads.
    void AplicarCliente();
    // Re-prices the sale by the customer's price table; the number of items changed.
    int ReprecificarPorCliente();
    void RelerVenda();
    void AvisarCreditoCliente();
    // Leaving the card: the current row becomes the customer when the name changed; the name
    // typed stays on the sale either way.
    void SairDoPainel();
    // Leaving the receipt's CPF: 11 digits typed for the default consumer bind the one active
    // registered person carrying them (unless the company turned that off). The person, or 0.
    int CpfDigitado();

    // The person register form (`TfrmCadPessoa`) through the data module's hook; a window of
    // the back office fills it. Without it the operator is told the register is not installed.
    static std::function<void(TDados &, int pessoa)> OnAbrirCadastroPessoa;
    void AbrirCadastroCliente();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void medir();
    void copiarLinha();
    int cliente() const;
    TDados &FDados;
    TfrmFechaVenda &FForm;
    QWidget *FCaixa = nullptr;
    bool FSaindo = false;
};

// Gives the closing window its customer card (F2, the footer's "Cliente") and keeps the credit
// notice and the CPF binding working from the moment the window is shown.
void InstalarClienteNoFechamento(TDados &dados);

} // namespace fechamento

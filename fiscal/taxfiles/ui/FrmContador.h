#pragma once
// "Contadores": the accountants who sign the company's tax files, a list page and an entry
// page over the rules of fiscal/taxfiles/sped/Contador.

#include "fiscal/taxfiles/sped/Contador.h"
#include "registers/auxiliares/ui/FrmCadastrosAuxiliares.h"

class QComboBox;

class TfrmContador : public TFormCadastroAuxiliar {
    Q_OBJECT
public:
    explicit TfrmContador(TDados &dados, QWidget *parent = nullptr);

    QLineEdit *edtCodigo = nullptr, *edtNome = nullptr, *edtCpf = nullptr, *edtCep = nullptr, *edtEndereco = nullptr,
              *edtNumero = nullptr, *edtBairro = nullptr, *edtCrc = nullptr, *edtEmail = nullptr, *edtFone = nullptr;
    QComboBox *cbCidade = nullptr, *cbUf = nullptr;

    // The city list of the form, read again (each time the screen is shown).
    void CarregarCidades();

protected:
    QVector<QStringList> linhas(const cadastros::TBusca &b) override;
    void preencherNovo() override;
    void preencherLinha(int i) override;
    bool gravar(bool novo) override;
    TImpressao impressao() const override;
    void showEvent(QShowEvent *e) override;

private:
    void mostrar(const sped::TContador &c);
    QVector<sped::TContador> lista_;
    sped::TContador atual_;
};

#pragma once
// The money dialogs of a conclusion: the instalments of a payment method, the deposit account,
// the card-machine link and the list of items without fiscal stock. Each answers; the
// conclusion writes the records afterwards, all at once.

#include "payment/PlanoParcelasVenda.h"
#include "payment/VinculoPagamento.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class TDados;
class TBotaoVuk;

class TfrmCRParcela : public QDialog {
    Q_OBJECT
public:
    TfrmCRParcela(TDados &dados, int idVenda, int idForma, QChar eOpcao, int idCliente, int idvendedor,
                  const db::Decimal &vValor, int parcelas, int intervalo, QWidget *parent = nullptr);

    QLineEdit *edtTotal = nullptr, *edtParcela = nullptr, *edtIntervalo = nullptr;
    QTableWidget *grdParcelas = nullptr;
    QLabel *lblTotalParcelas = nullptr, *lblPedidos = nullptr;
    TBotaoVuk *btnGerar = nullptr;

    void Gerar();
    void Excluir();
    void Cancelar();
    // Slips and carnê are asked for here and made from the stored rows after the conclusion.
    void Boleto();
    void Carne();
    void Concluir();

    // True when the operator concluded with instalments that add up to the total.
    bool Concluido() const { return FConcluido; }
    const fechamento::TPlanoParcelasVenda &Plano() const { return FPlano; }

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void mostrar();
    void lerGrade();
    TDados &FDados;
    fechamento::TPlanoParcelasVenda FPlano;
    bool FConcluido = false, FGerouAoMostrar = false;
};

class TFrmContaDeposito : public QDialog {
    Q_OBJECT
public:
    TFrmContaDeposito(TDados &dados, int idCodigo, int idForma, const db::Decimal &vValor, QWidget *parent = nullptr);
    QComboBox *cbConta = nullptr;
    void Concluir();
    void Cancelar();
    bool Concluido() const { return FConcluido; }
    int Conta() const { return FConta; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool FPodeFechar = false, FConcluido = false;
    int FConta = 0;
};

class TfrmVinculaPagamento : public QDialog {
    Q_OBJECT
public:
    TfrmVinculaPagamento(TDados &dados, const QString &descricao, QWidget *parent = nullptr);
    static bool Capturar(TDados &dados, const QString &ADescricao, QString &ACnpj, QString &AIdTerm, QString &ABandNome,
                         QString &ACAut);
    QComboBox *cbMaquina = nullptr, *cbBandeira = nullptr;
    QLineEdit *edtCAut = nullptr;
    void Ok();
    const fechamento::TRespostaVinculo &Resposta() const { return FResposta; }

private:
    void listarBandeiras();
    fechamento::TVinculoPagamento FModelo;
    fechamento::TRespostaVinculo FResposta;
};

class TfrmEstoque_FI_Insuficiente : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEstoque_FI_Insuficiente(TDados &dados, QWidget *parent = nullptr);
    // Lists the sale's items whose fiscal stock is below their quantity; the number listed.
    int Abrir(int venda);
    QTableWidget *grdItens = nullptr;

private:
    TDados &FDados;
};

#pragma once
// The money forms around the lists: batch settlement of receivables and payables, transfer
// between accounts, payable entry and payment (with their hint panel), the cash book and its
// manual entry. The rules are in finance/; every question and message goes through TDialogo.

#include "core/access/DireitosTela.h"
#include "finance/Lote.h"
#include "finance/Movimentos.h"
#include "finance/Pagar.h"

#include <QDialog>
#include <functional>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TCartoesStatus;
class TDados;

// The hint strip of the payable forms: a coloured bar with a title and a text.
class TPainelDica : public QWidget {
    Q_OBJECT
public:
    explicit TPainelDica(QWidget *parent = nullptr);
    void Mostrar(const financeiro::Dica &d);
    QLabel *lblTitulo, *lblTexto;
    financeiro::Dica Atual;
};

class TfrmBaixaLote : public QDialog {
    Q_OBJECT
public:
    QLabel *lblLote;
    QComboBox *cbPlano, *cbConta, *cbForma;
    QLineEdit *edtSaldo, *edtJurosPerc, *edtJuros, *edtTotalCJuros, *edtDescontoPerc, *edtDesconto, *edtTotalFinal, *edtTotalPago;
    QDateEdit *dtData;
    QTableWidget *grade;
    QPushButton *btnSalvar, *btnSair;

    // False (with the refusal shown) when fewer than two titles are marked.
    bool Preparar();
    bool Salvar();
    int Gravado() const { return gravado_; }
    financeiro::Lote Lote() const { return l_; }
    // Prints the receipt of a batch of receivables (batch code, customer); tests replace it.
    static std::function<void(TDados &, int lote, int cliente)> OnImprimirReciboLote;

protected:
    TfrmBaixaLote(TDados &dados, financeiro::Lado lado, int pessoa, QWidget *parent);
    void keyPressEvent(QKeyEvent *e) override;

private:
    void mostrar();
    void saiuDe(QLineEdit *campo);
    TDados &d_;
    financeiro::Lado lado_;
    int pessoa_;
    financeiro::Lote l_;
    std::vector<financeiro::TituloLote> titulos_;
    int gravado_ = 0;
};

class TfrmBaixaReceberLote : public TfrmBaixaLote {
    Q_OBJECT
public:
    TfrmBaixaReceberLote(TDados &dados, int idCliente, QWidget *parent = nullptr)
        : TfrmBaixaLote(dados, financeiro::Lado::Receber, idCliente, parent), idCliente(idCliente) {}
    int idCliente;
};

class TfrmBaixaPagarLote : public TfrmBaixaLote {
    Q_OBJECT
public:
    TfrmBaixaPagarLote(TDados &dados, int idfornecedor, QWidget *parent = nullptr)
        : TfrmBaixaLote(dados, financeiro::Lado::Pagar, idfornecedor, parent), idfornecedor(idfornecedor) {}
    int idfornecedor;
};

class TfrmTransferencia : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTransferencia(TDados &dados, QWidget *parent = nullptr);
    QComboBox *cbContaO, *cbContaD;
    QLineEdit *edtValor;
    QDateEdit *DataEmissao;
    QPushButton *btnTransferir, *btnSair;
    bool Transferir();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void carregarDestino();
    TDados &d_;
};

class TfrmCadPagar : public QDialog {
    Q_OBJECT
public:
    TfrmCadPagar(TDados &dados, int codigo, QWidget *parent = nullptr);
    QLineEdit *edtCodigo, *edtDoc, *edtHistorico, *edtValor, *edtFornecedor;
    QDateEdit *dtEmissao, *dtVencimento;
    QComboBox *cbPlano;
    QSpinBox *spParcelas;
    QLabel *lblFornecedor, *lblEmpresa;
    QPushButton *btnSalvar, *btnSair, *btnProcurar;
    TPainelDica *Dica;
    bool Salvar();
    std::vector<int> Gravados() const { return gravados_; }
    void AtualizarDica();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    financeiro::TituloPagar ler() const;
    void mostrarFornecedor();
    TDados &d_;
    financeiro::TituloPagar t_;
    std::vector<int> gravados_;
};

class TfrmBaixaPagar : public QDialog {
    Q_OBJECT
public:
    TfrmBaixaPagar(TDados &dados, int pagar, QWidget *parent = nullptr);
    bool Valido() const { return valido_; }
    QComboBox *cbPlano, *cbConta;
    QLineEdit *edtSaldo, *edtPercJuros, *edtJuros, *edtPercDesconto, *edtDesconto, *edtAPagar, *edtPago;
    QDateEdit *dtPago;
    QLabel *lblFornecedor;
    QPushButton *btnSalvar, *btnSair;
    TPainelDica *Dica;
    bool Salvar();
    int Pagamento() const { return pagamento_; }
    void AtualizarDica();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void lerCampos();
    void mostrar();
    TDados &d_;
    financeiro::Pagamento p_;
    bool valido_ = false;
    int pagamento_ = 0;
};

class TfrmCadCaixa : public QDialog {
    Q_OBJECT
public:
    // codigo 0: a new movement.
    TfrmCadCaixa(TDados &dados, int codigo, QWidget *parent = nullptr);
    QLabel *lblNumero, *lblEmpresa;
    QDateEdit *dtEmissao;
    QLineEdit *edtDoc, *edtHistorico, *edtEntrada, *edtSaida;
    QComboBox *cbPlano, *cbConta, *cbForma;
    QPushButton *btnGravar, *btnSair;
    bool Gravar();
    void AplicarLado(bool zerar);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    financeiro::LancamentoCaixa l_;
    QStringList dcs_;
};

class TfrmCaixa : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCaixa(TDados &dados, QWidget *parent = nullptr);
    TCartoesStatus *Cartoes;
    QLineEdit *edtLoc;
    QComboBox *cbConta;
    QDateEdit *dtIni, *dtFim;
    QPushButton *btnFiltrar, *btnNovo, *btnAlterar, *btnExcluir, *btnImprimir, *btnAtualizar, *btnFechar;
    QTableWidget *grade;
    QLabel *lblContagem, *lblAnterior, *lblTitAnterior, *lblEntrada, *lblSaida, *lblSaldo, *lblTitSaldo;
    TDireitosTela Direitos;
    int idx = financeiro::ccCodigo;
    bool crescente = true;

    void Pesquisar();
    void OrdenarPor(int coluna);
    void Novo();
    void Alterar();
    void Excluir();
    void Imprimir();
    void Atualizar();
    int CodigoAtual() const;
    financeiro::FiltroCaixa FiltroAtual() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void lerDireitos();
    void carregarContas();
    TDados &d_;
    bool porParte_ = false;
    bool mostraAnterior_ = true;
};

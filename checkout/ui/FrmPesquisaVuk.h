#pragma once
// The sale screen's look-up windows: the detailed product search ("Pesquisa Detalhada"), the
// price check ("Busca Preço"), the quick customer register ("Cadastro Rápido de Cliente") and
// the customer picker. The rules are in checkout/PesquisaProdutoVuk.h, CadPessoaRapidoVuk.h and
// CadastrosVuk.h; the sale screen reaches these windows through the functions at the end.

#include "checkout/CadPessoaRapidoVuk.h"
#include "checkout/PesquisaProdutoVuk.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class TBotaoBS;
class TDados;
namespace db {
class QueryModel;
}

class TfrmPesquisa : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPesquisa(TDados &dados, QWidget *parent = nullptr);
    ~TfrmPesquisa() override;
    QString vDescricao;   // the chosen product's description; empty when nothing was chosen
    void Pesquisar();
    void Escolher();      // takes the current row and closes
    QLineEdit *edtCodigo = nullptr, *edtDescricao = nullptr, *edtReferencia = nullptr, *edtLocalizacao = nullptr,
              *edtMarca = nullptr, *edtCodBarra = nullptr;
    QTableView *grdProdutos = nullptr;
    db::QueryModel *Modelo() const { return modelo_.get(); }

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TDados &dados_;
    vuk::TAjustesPesquisa ajustes_;
    std::unique_ptr<db::QueryModel> modelo_;
};

class TFrmBuscaPreco : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBuscaPreco(TDados &dados, QWidget *parent = nullptr);
    void Buscar();
    QLineEdit *edtBusca = nullptr;
    QLabel *lblProduto = nullptr, *lblPreco = nullptr;

private:
    TDados &dados_;
    QString prefixo_;
};

class TfrmCadPessoaRapido : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCadPessoaRapido(TDados &dados, QWidget *parent = nullptr);
    // The customer of `codigo` in edit, or a new one with the phone's digits.
    void Abrir(int codigo, const QString &celular);
    vuk::TCadPessoaRapido &Regras() { return regras_; }
    void BuscarCep();
    void Gravar();
    void Sair();
    QLineEdit *edtCodigo = nullptr, *edtNome = nullptr, *edtEndereco = nullptr, *edtBairro = nullptr, *edtCep = nullptr,
              *edtCodMun = nullptr, *edtApelido = nullptr, *edtNumero = nullptr, *edtCelular = nullptr,
              *edtComplemento = nullptr;
    QComboBox *cbCidade = nullptr, *cbUF = nullptr;
    TBotaoBS *btnCEP = nullptr, *btnGravar = nullptr, *btnSair = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void mostrar();   // row -> fields
    void recolher();  // fields -> row
    TDados &dados_;
    vuk::TCadPessoaRapido regras_;
};

// The customer picker is the one of ui/pessoas (TfrmConsCliForNFe).

namespace vuk {
// F4 on the sale screen: the chosen description, empty when none.
QString AbrirPesquisaDetalhada(TDados &dados, QWidget *pai);
// Ctrl+L.
void AbrirBuscaPreco(TDados &dados, QWidget *pai);
// The delivery customer card: edits `codigo` or registers a new customer with the phone typed.
void AbrirCadastroRapido(TDados &dados, int codigo, const QString &celular, QWidget *pai);
// The customer picker: the chosen code, 0 when none.
int EscolherCliente(TDados &dados, QWidget *pai);
// "Cadastrar produto": asks a supervisor, then opens the product form on a new product with
// the checkout's values. False when not authorised or the product form is not linked in.
bool CadastrarProdutoNovo(TDados &dados);
} // namespace vuk

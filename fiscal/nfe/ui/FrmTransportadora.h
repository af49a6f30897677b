#pragma once
// Carriers: the register of one carrier with its drivers (TfrmCadTransp, over the data module's
// shared carrier dataset, which the caller puts in insert or edit) and the list (TfrmTransportadora)
// that searches, prints and opens the register. Rules in fiscal/nfe/Transportadoras.h.

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabBar;
class QTableWidget;
class TBotaoBS;
class TDados;
class TGradeBS;
namespace db { class QueryModel; }

class TfrmCadTransp : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCadTransp(TDados &dados, QWidget *parent = nullptr);
    ~TfrmCadTransp() override;

    bool Salvar();
    void Sair(bool perguntar);
    void BuscarCnpj();
    void BuscarCep();
    // A driver typed in the grid (the carrier passes the save's checks first).
    bool NovoMotorista(const QString &nome, const QString &cpf);

    QComboBox *cbPessoa = nullptr, *cbCidade = nullptr, *cbUF = nullptr;
    QLineEdit *edtCnpj = nullptr, *edtIE = nullptr, *edtCodigo = nullptr, *edtNome = nullptr, *edtApelido = nullptr, *edtCep = nullptr,
              *edtEndereco = nullptr, *edtNumero = nullptr, *edtBairro = nullptr, *edtIbge = nullptr;
    QTableWidget *grdMotoristas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void reject() override;

private:
    void carregar();
    void recolher();
    void carregarMotoristas();
    void focar(const QString &campo);
    void aplicarMascara();
    TDados &d_;
    bool carregando_ = false;
};

class TfrmTransportadora : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTransportadora(TDados &dados, QWidget *parent = nullptr);
    ~TfrmTransportadora() override;

    void Carregar();
    void OrdenarPor(int coluna);
    void Novo();
    void Alterar();
    void Imprimir();
    void Atualizar();
    int Linhas() const;

    bool ModoEscolha = false;   // opened by the NF-e editor: a double click or Enter chooses
    int idtransport = 0;        // the carrier chosen
    bool PodeIncluir = false, PodeEditar = false;

    QLineEdit *edtPesquisa = nullptr;
    TGradeBS *grade = nullptr;
    QTabBar *abaStatus = nullptr;
    TBotaoBS *btNovo = nullptr, *btAlterar = nullptr, *btImprimir = nullptr, *btAtualizar = nullptr, *btFechar = nullptr;
    QLabel *lblLocalizar = nullptr;
    int FColuna = 0;

signals:
    void fechada();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    int codigoAtual() const;
    void abrirRegistro(bool novo);
    TDados &d_;
    db::QueryModel *modelo_ = nullptr;
};

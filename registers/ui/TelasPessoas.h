#pragma once
// The people screens: the person register (TfrmCadPessoa) over the data module's person query,
// the person list of the back office (TfrmPessoas, a tab), the customer credit statement
// (TfrmCreditoCliente) and the look-up of customers or suppliers (TfrmConsCliente). Widgets over
// the rules of registers/.

#include "registers/CadPessoa.h"
#include "registers/CreditoCliente.h"
#include "registers/ListaPessoas.h"

#include <QDialog>
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;
class TDados;
class TGradeBS;
namespace db {
class DataSet;
class QueryModel;
}

// Opens the register on the person of `codigo` (0: a new person with the presets given), modal;
// answers the code saved (0 when nothing was saved).
int AbrirCadastroPessoa(TDados &dados, int codigo, const QVariantHash &presets = {}, QWidget *pai = nullptr);

// The people picker: opens the look-up of active customers (or suppliers) of the active company
// and answers the chosen code, 0 when none was chosen.
int EscolherPessoa(TDados &dados, pessoas::TipoPessoa tipo = pessoas::TipoPessoa::Cliente, QWidget *pai = nullptr);

// Fills the hooks that wait for the register and the look-up: the sale screen's Ctrl+C and the
// data module's customer look-up (the pre-sale program). The closing form's customer card opens
// AbrirCadastroPessoa through the hook the checkout program sets.
void InstalarCadastroDePessoas(TDados &dados);

// The person register's look-up of a taxpayer at the authority (document and state), filling
// the person's row: the programs set it at start-up to the fiscal data module's (TdmNFe's
// ConsultaIE); unset, the register looks nothing up.
extern std::function<void(TDados &dados, const QString &documento, const QString &uf, db::DataSet &pessoa)> ConsultaContribuintePessoa;

class TfrmCadPessoa : public QDialog {
    Q_OBJECT
public:
    // Edits the row `Dados.qryPessoas` is on, in insert or edit state.
    TfrmCadPessoa(TDados &dados, QWidget *parent = nullptr);
    ~TfrmCadPessoa() override;

    pessoas::TCadPessoa &Regras() { return *regras_; }
    bool Gravar();          // F5
    void CorrigeIE();
    void BuscarCNPJ();      // F2 in CPF/CNPJ
    void BuscarCep();       // F2 in CEP
    void NovoContato();
    void GravarContato();
    void NovoTamanho();
    void GravarTamanho();
    void EscolherFoto(const QString &arquivo);
    void RemoverFoto();
    void GuardarFoto(const QImage &img);   // a picture read or taken, stored in FOTO

    QTabWidget *paginas = nullptr;
    QHash<QString, QWidget *> campos;   // by column
    QComboBox *cbCidade = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void reject() override;

private:
    void montar();
    void carregar();
    void escrever(const QString &coluna);
    void lerContatos();
    void lerTamanhos();
    void tipoMudou();
    void mostrarFoto();
    void mostrarPorTipo();   // birth or opening date, "Funcionários" only for natural persons
    QWidget *pagina(const QString &titulo);

    TDados &dados_;
    db::DataSet &p_;
    std::unique_ptr<pessoas::TCadPessoa> regras_;
    bool carregando_ = false;
    QString servicoCep_ = QStringLiteral("wsViaCEP");
    QLabel *lbFoto = nullptr, *lbNascimento = nullptr;
    QTableWidget *gradeContatos = nullptr, *gradeTamanhos = nullptr;
    QLineEdit *edtTituloContato = nullptr, *edtRetorno = nullptr;
    QPlainTextEdit *edtMotivo = nullptr;
    QComboBox *cbTamanho = nullptr, *cbCor = nullptr, *cbModelo = nullptr;
    QLineEdit *edtObsTamanho = nullptr;
};

class TfrmPessoas : public QWidget {
    Q_OBJECT
public:
    TfrmPessoas(TDados &dados, QWidget *parent = nullptr);
    ~TfrmPessoas() override;

    // F8: the report-parameter form of a customer's sales, filled by the reports module.
    static std::function<void(TDados &, int pessoa)> OnVendasDoCliente;

    void Recarregar();
    void OrdenarPor(int coluna);
    void Novo();
    void Alterar();
    void Creditos();
    void Vendas();
    void Imprimir();
    void Excluir();
    int Selecionado() const;

    pessoas::FiltroLista filtro;
    QLineEdit *edtPesquisa = nullptr;
    TGradeBS *grade = nullptr;
    db::QueryModel *modelo = nullptr;
    QLabel *lbQuantidade = nullptr, *lbOrdem = nullptr;
    QPushButton *btNovo = nullptr, *btAlterar = nullptr, *btCreditos = nullptr, *btVendas = nullptr, *btImprimir = nullptr,
                *btAtualizar = nullptr, *btFechar = nullptr;
    QPushButton *cards[3] = {};

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TDados &dados_;
    QTabBar *abas_ = nullptr;
    bool aberto_ = false;
};

class TfrmCreditoCliente : public QDialog {
    Q_OBJECT
public:
    TfrmCreditoCliente(TDados &dados, QWidget *parent = nullptr);
    int ClienteFiltro = 0;
    void Atualizar();
    void Imprimir();
    void Estornar();
    QTableWidget *grade = nullptr;
    QLabel *lbSaldo = nullptr, *lbNome = nullptr, *lbQtd = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
    std::vector<credito::Movimento> extrato_;
    credito::Resumo resumo_;
};

class TfrmConsCliente : public QDialog {
    Q_OBJECT
public:
    TfrmConsCliente(TDados &dados, pessoas::TipoPessoa tipo = pessoas::TipoPessoa::Cliente, QWidget *parent = nullptr);
    int iCodCliente = 0;
    QString sRazao, sFantasia;
    void Recarregar();
    void EscolherColuna(int coluna);
    QLineEdit *edtPesquisa = nullptr;
    TGradeBS *grade = nullptr;
    db::QueryModel *modelo = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void done(int r) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TDados &dados_;
    pessoas::TipoPessoa tipo_;
    int coluna_ = 0;
};

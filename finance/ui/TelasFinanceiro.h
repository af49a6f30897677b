#pragma once
// The finance screens: the receivable entry (TfrmCadReceber), the settlement of one receivable
// (TfrmBaixaReceber), the chart of accounts (TfrmPlano), the accounts (TfrmContas) and the
// receivables list with its status cards (TfrmConsReceber). Each checks the user's rights on
// its screen before every action; the rules are in finance/.

#include "core/access/DireitosTela.h"
#include "finance/PlanoContas.h"
#include "finance/Receber.h"
#include "platform/reports/Relatorio.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class TCartoesStatus;
class TDados;

// The person look-up of these screens: given the typed text, the chosen person's code (0: none).
// The people register fills it at start-up; without it the code is typed in the field.
using TProcurarPessoa = std::function<int(QWidget *dono, const QString &texto)>;
extern TProcurarPessoa OnProcurarCliente;

class TfrmCadReceber : public QDialog {
    Q_OBJECT
public:
    // codigo 0: a new receivable.
    TfrmCadReceber(TDados &dados, int codigo, QWidget *parent = nullptr);

    QLineEdit *edtCodigo, *edtDoc, *edtCliente, *edtHistorico, *edtValor;
    QDateEdit *dtEmissao, *dtVencimento;
    QComboBox *cbTipo;
    QLabel *lblCliente, *lblEmpresa;
    QSpinBox *spRepetir;
    QPushButton *btnSalvar, *btnSair, *btnProcurar;

    bool Salvar();      // true when stored (the form then closes)
    void Sair();
    std::vector<int> Gravados() const { return gravados_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void mostrarCliente();
    TDados &d_;
    financeiro::TituloReceber t_;
    std::vector<int> gravados_;
};

class TfrmBaixaReceber : public QDialog {
    Q_OBJECT
public:
    TfrmBaixaReceber(TDados &dados, int receber, QWidget *parent = nullptr);
    bool Valido() const { return valido_; }

    QComboBox *cbPlano, *cbForma, *cbConta;
    QLineEdit *edtSaldo, *edtPercJuros, *edtJuros, *edtSaldoJuros, *edtPercDesconto, *edtDesconto, *edtAReceber,
        *edtRecebido, *edtCheque;
    QDateEdit *dtRecebido;
    QLabel *lblDias, *lblConta;
    QPushButton *btnSalvar, *btnSair;

    bool Salvar();
    int Recebimento() const { return recebimento_; }
    // The receipt is printed on the terminal's printer (tests replace it).
    static std::function<void(TDados &, int recebimento)> OnImprimirRecibo;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void lerCampos();
    void mostrar();
    void saiuDe(QLineEdit *campo);
    TDados &d_;
    financeiro::Recebimento r_;
    bool valido_ = false;
    int recebimento_ = 0;
};

// The chart of accounts and the accounts share their list page, search and keys.
class TfrmRegistroFinanceiro : public QDialog {
    Q_OBJECT
public:
    QStackedWidget *paginas;
    QLabel *lblLocalizar;
    QLineEdit *edtLocalizar;
    QTableWidget *grade;
    QPushButton *btnNovo, *btnAlterar, *btnExcluir, *btnImprimir, *btnGravar, *btnCancelar;
    TDireitosTela Direitos;

    void Listar();
    void Imprimir();
    // The report of the list as it stands (tests read it without showing it).
    relatorio::TRelatorio MontarRelatorio();
    void Novo();
    void Alterar();
    void Excluir();
    void Gravar();
    void Cancelar();
    void OrdenarPor(int coluna);
    int CodigoAtual() const;

protected:
    // The list prints the template `relatorio` (dataset `conjunto`) with the key `teclaImprimir`.
    TfrmRegistroFinanceiro(TDados &dados, const QString &nome, const QString &titulo, const QString &menu, const QString &relatorio,
                           const QString &conjunto, int teclaImprimir, QWidget *parent);
    // Builds the list page with the given column titles and the record page around `registro`.
    void Montar(const QStringList &colunas, QWidget *registro);
    virtual financeiro::ConsultaLista Consulta(financeiro::ColunaBusca coluna, bool crescente, const QString &texto) = 0;
    virtual void Limpar() = 0;
    virtual std::optional<financeiro::Recusa> PodeAlterar(int) { return std::nullopt; }
    virtual void Carregar(int codigo) = 0;
    virtual std::optional<financeiro::Recusa> Validar() = 0;
    virtual int GravarRegistro() = 0;
    virtual std::optional<financeiro::Recusa> PodeExcluir(int codigo) = 0;
    virtual void ExcluirRegistro(int codigo) = 0;
    virtual QWidget *PrimeiroCampo() = 0;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

    TDados &d_;
    financeiro::TCadastroFinanceiro cad_;
    int codigo_ = 0;
    bool editando_ = false;

private:
    // The rights read again before an action (the key of a hidden button does nothing).
    void lerDireitos();
    // On the list page, with the right read again.
    bool permitido(bool TDireitosTela::*direito);
    // The record page for a new row (0) or the row with that code.
    void abrirRegistro(int codigo);
    QString menu_, relatorio_, conjunto_;
    int teclaImprimir_;
    QStringList titulos_;
    int coluna_ = 0;
    bool crescente_ = true;
};

class TfrmPlano : public TfrmRegistroFinanceiro {
    Q_OBJECT
public:
    explicit TfrmPlano(TDados &dados, QWidget *parent = nullptr);
    QLineEdit *edtCodigo, *edtContaCompleta, *edtNome;
    QComboBox *cbDC, *cbGrupo, *cbSubgrupo;

protected:
    financeiro::ConsultaLista Consulta(financeiro::ColunaBusca coluna, bool crescente, const QString &texto) override;
    void Limpar() override;
    void Carregar(int codigo) override;
    std::optional<financeiro::Recusa> Validar() override;
    int GravarRegistro() override;
    std::optional<financeiro::Recusa> PodeExcluir(int codigo) override;
    void ExcluirRegistro(int codigo) override;
    QWidget *PrimeiroCampo() override;

private:
    financeiro::ItemPlano ler() const;
};

class TfrmContas : public TfrmRegistroFinanceiro {
    Q_OBJECT
public:
    explicit TfrmContas(TDados &dados, QWidget *parent = nullptr);
    QLineEdit *edtCodigo, *edtNome;
    QComboBox *cbTipo, *cbAtivo;

protected:
    financeiro::ConsultaLista Consulta(financeiro::ColunaBusca coluna, bool crescente, const QString &texto) override;
    void Limpar() override;
    std::optional<financeiro::Recusa> PodeAlterar(int codigo) override;
    void Carregar(int codigo) override;
    std::optional<financeiro::Recusa> Validar() override;
    int GravarRegistro() override;
    std::optional<financeiro::Recusa> PodeExcluir(int codigo) override;
    void ExcluirRegistro(int codigo) override;
    QWidget *PrimeiroCampo() override;

private:
    financeiro::Conta ler() const;
    bool porParte_ = false;
};

// The receivables list is in finance/ui/ListasFinanceiro.h.
#include "finance/ui/ListasFinanceiro.h"

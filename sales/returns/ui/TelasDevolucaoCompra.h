/*
 * Declares a list widget and the dialog it opens to add, change or view one return. Both keep a
 * reference to the same TDados, which must outlive them. The dialog is created, given a code and
 * mode through Abrir, and then executed; the widgets are public members, while loading and line
 * saving stay private.
 */
#pragma once
// The purchase-return screens: the list (a tab of the back office) and its entry form. Every
// rule lives in sales/returns (DevolucaoCompraRegras.h and the returns controller).

#include "sales/returns/DevolucaoCompraRegras.h"

#include <QDialog>
#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTableWidget;
class TDados;

namespace devolucao {

class TfrmCadDevolucaoCompra : public QDialog {
    Q_OBJECT
public:
    enum class TModo { Novo, Alterar, Visualizar };
    TfrmCadDevolucaoCompra(TDados &dados, QWidget *parent = nullptr);
    // Opens the return (0 for a new one) in the mode given.
    void Abrir(int codigo, TModo modo);
    void Importar();
    void Gravar();
    void Finalizar();
    void Sair();
    void ExcluirItem();
    int Codigo() const { return codigo_; }

    QLineEdit *edtCompra = nullptr, *edtObs = nullptr;
    QDateEdit *edtData = nullptr;
    QLabel *lblEmpresa = nullptr, *lblFornecedor = nullptr, *lblSituacao = nullptr, *lblTotal = nullptr;
    QTableWidget *DBGridEh1 = nullptr;
    QPushButton *btnImporta = nullptr, *btnGravar = nullptr, *btnFinalizar = nullptr, *btnSair = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void recarregar();
    void gravarLinha(int linha);
    void ImprimeComprovante(const TResultadoDevolucao &r);
    TDados &d_;
    TEntradaDevolucaoCompra entrada_;
    // Set by Abrir; 0 means that no return has been opened yet.
    int codigo_ = 0;
    // Starts as the mode that writes nothing, until Abrir says otherwise.
    TModo modo_ = TModo::Visualizar;
    // True while code writes to the grid, so that cellChanged isn't taken for typing.
    bool carregando_ = false;
    // The lines as last loaded, in grid order; a row number is an index here.
    std::vector<TLinhaDevCompra> linhas_;
};

class TfrmDevolucaoCompra : public QWidget {
    Q_OBJECT
public:
    TfrmDevolucaoCompra(TDados &dados, QWidget *parent = nullptr);
    // Invokable by name through Qt's meta-object system, so a caller can refresh the list without
    // knowing this class.
    Q_INVOKABLE void Reapresentar() { ExecutaPesquisa(); }
    void ExecutaPesquisa();
    void TituloClicado(int coluna);
    void Novo();
    void Alterar();
    void Visualizar();
    void Imprimir();
    void Estornar();
    void AbrirNFe();
    int CodigoAtual() const;
    QString SituacaoAtual() const;

    QTabBar *TabSet1 = nullptr;
    QDateEdit *maskInicio = nullptr, *maskFim = nullptr;
    QLabel *lblBusca = nullptr, *lblTotal = nullptr;
    QLineEdit *edtLoc = nullptr;
    QTableWidget *DBGrid1 = nullptr;
    QPushButton *bbNovo = nullptr, *bbAlterar = nullptr, *bbView = nullptr, *btnAtualizar = nullptr, *btnImp = nullptr,
                *btnFiltrar = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void abrirForm(int codigo, TfrmCadDevolucaoCompra::TModo modo);
    TDados &d_;
    // Column sorted and searched by, or -1 before the first show.
    int colunaBusca = -1;
    bool descendente = false;
    // Keeps the first-show setup from running twice.
    bool iniciado_ = false;
};

} // namespace devolucao

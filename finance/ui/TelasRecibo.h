#pragma once
// Receipts: the list (TfrmRecibo, a tab of the back office) with its period and search, the
// print panel (A4 preview and the receipt printer), and the receipt dialog (TfrmCadRecibo).
// The rules are in finance/Recibos.h.

#include "core/access/DireitosTela.h"
#include "finance/Recibos.h"

#include <QDialog>
#include <QWidget>

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDados;

class TfrmCadRecibo : public QDialog {
    Q_OBJECT
public:
    TfrmCadRecibo(TDados &dados, const financeiro::Recibo &r, QWidget *parent = nullptr);
    QLineEdit *edtCodigo, *edtNominal, *edtReferente1, *edtReferente2, *edtValor, *edtExtenso;
    QDateEdit *dtEmissao;
    QPushButton *cxGravar, *cxSair;
    bool Gravar();
    int Gravado() const { return gravado_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    financeiro::Recibo r_;
    int gravado_ = 0;
};

class TfrmRecibo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRecibo(TDados &dados, QWidget *parent = nullptr);
    QDateEdit *edtDe, *edtAte;
    QLineEdit *edtLoc;
    QLabel *lblLoc, *lblTotal;
    QTableWidget *DBGrid1;
    QPushButton *cxNovo, *cxAlterar, *cxAtualizar, *cxImp, *cxFechar, *btnFiltrar;
    QGroupBox *painelImpressao;
    QPushButton *btnVisualizar, *btnBobina, *btnSairImp;
    TDireitosTela Direitos;
    int idx = financeiro::crNumero;
    bool crescente = true;

    void Pesquisar();
    void TituloClicado(int coluna);
    void Novo();
    void Alterar();
    void Atualizar();
    void Visualizar();
    void ImprimirBobina();
    int CodigoAtual() const;
    // The roll text is written beside the program before printing.
    static QString ArquivoBobina();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void lerDireitos();
    void selecionar(int codigo);
    TDados &d_;
    bool mostrado_ = false;
};

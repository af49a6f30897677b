#pragma once
// The screens of the HTML history reports (sales and purchases, cash book, products by NCM),
// the user action-log viewer and the issued fiscal documents list (a tab of the main window).

#include "reports/forms/RelatoriosHistoricos.h"
#include "reports/forms/ui/TelasParametros.h"

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace relatorios {

// The sales or purchase history (vtipo "1".."4"); codigoInicial preselects a customer or
// supplier at the first activation.
class TFrmParametros : public QDialog {
    Q_OBJECT
public:
    TFrmParametros(TDados &dados, const QString &vtipo, int codigoInicial = 0, QWidget *pai = nullptr);
    void Imprimir();
    TParHistoricoDocs Parametros() const;
    QString vtipo;
    int CodigoInicial = 0;
    TPickBox *FCbCliente, *FCbVendedor, *FCbFornecedor;
    QComboBox *FCbOrdem, *FCbTipo;
    QCheckBox *chkPeriodo;
    QDateEdit *FDtIni, *FDtFim;

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void ativar();
    TDados &d_;
    bool FPrimeiraAtivacao = true;
};

// "Parâmetros - Caixa": the cash book of a period as an HTML page.
class TfrmParCaixa : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParCaixa(TDados &dados, QWidget *pai = nullptr);
    void btnImpClick() override;
    relatorio::TRelatorio Montar() override { return {}; }
    TParLivroCaixa Parametros() const;
    TPickBox *cbConta, *cbPlano, *cbEmpresa;
    db::Decimal vSaldoMes;
};

class TfrmRelProdutosVendidos : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRelProdutosVendidos(TDados &dados, QWidget *pai = nullptr);
    void btnGerarClick();
    QDateEdit *dtIni, *dtFim;
    QComboBox *cbOrdem;
    QCheckBox *ckSoSemNcm;

private:
    TDados &d_;
};

class TfrmHistorico_usuario : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHistorico_usuario(TDados &dados, QWidget *pai = nullptr);
    void btnFiltrarClick();
    void btnLimparClick();
    void dsLogMasterDataChange();
    TFiltroLog Filtro() const;
    QComboBox *cbTela, *cbOperacao;
    TPickBox *cbUsuario, *cbEmpresa;
    QLineEdit *MaskInicio, *MaskFim, *edtReg;
    QTableWidget *grade;
    QPlainTextEdit *memo;
    QTabWidget *abas;
    relatorio::TTabela lista;

private:
    TDados &d_;
};

// "Consulta Documentos Fiscais Emitidos": the NFC-e and NF-e of the logged-in company in a
// period, with the totals of the authorised ones.
class TFrmdfe : public QWidget {
    Q_OBJECT
public:
    explicit TFrmdfe(TDados &dados, QWidget *pai = nullptr);
    void btnFiltrarClick();
    void cxSairClick() { close(); }
    QLineEdit *maskInicio, *maskFim;
    QTableWidget *gradeNfce, *gradeNfe;
    QLabel *ttnfce, *ttnfe, *ttgeral;

protected:
    void showEvent(QShowEvent *e) override;

private:
    TDados &d_;
};

} // namespace relatorios

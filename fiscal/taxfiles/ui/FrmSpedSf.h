#pragma once
// "SPED Fiscal (EFD ICMS/IPI) – Escrituração Fiscal Digital": the company, the accountant, the
// month, the file's kind, "Sem Movimento" and the inventory, F2 to generate (the progress panel
// over the tabs meanwhile) and the "Dados 1601" tab where the register 1601 rows are typed when
// the company keeps them by hand. The run itself is sped::TGeraSpedFiscal.

#include "fiscal/taxfiles/sped/GeraSped.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TDados;
class TPainelProgressoSped;

class TFrmSpedSf : public QDialog {
    Q_OBJECT
public:
    // `sped` null: the back office's staging module, or one of the screen's own.
    explicit TFrmSpedSf(TDados &dados, sped::TDadosSped *sped = nullptr, QWidget *parent = nullptr);
    ~TFrmSpedSf() override;

    QComboBox *cbEmpresa = nullptr, *cbContador = nullptr, *CbTipo = nullptr, *cbMotivo = nullptr;
    QDateEdit *dtIni = nullptr, *dtFim = nullptr, *dtInventario = nullptr;
    QLineEdit *edArq = nullptr;
    QCheckBox *ckSemMovimento = nullptr, *ckInventario = nullptr;
    QTabWidget *Abas = nullptr;
    TPainelProgressoSped *pnlProgresso = nullptr;
    QPushButton *cxGerar = nullptr, *cxSair = nullptr;
    // "Dados 1601"
    QTableWidget *DBGrid1 = nullptr;
    QPushButton *cxApagarDados = nullptr;

    sped::TGeraSpedFiscal &Gerador() { return *gerador_; }
    // The file's name for the chosen company and "Período de".
    void NomeCaminho();
    void dtIniExit();
    void dtFimExit();
    void ckInventarioClick();
    // F2: one run. True when the file was written.
    bool cxGerarClick();
    // What the screen asks: the period, the company and the choices.
    sped::TPedidoSpedFiscal Pedido() const;
    int Empresa() const;

    // The tab: its state from the company's settings, its rows.
    void Carregar1601();
    // Fills the pick list of "Adm. Pagamentos".
    void DBGrid1Enter();
    // A new row at the end (CODIGO given at the save, totals 0).
    void NovaLinha1601();
    // Saves the grid's row; a refused row keeps the focus. True when saved (or nothing to save).
    bool Gravar1601(int linha);
    void cxApagarDadosClick();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void montarAba1601(QWidget *aba);
    void mostrar1601();
    QWidget *montarGeracao(QWidget *pai);

    TDados &dados_;
    std::unique_ptr<sped::TDadosSped> proprio_;
    sped::TDadosSped *sped_ = nullptr;
    std::unique_ptr<sped::TGeraSpedFiscal> gerador_;
    QVector<sped::TLinha1601> linhas1601_;
    QStringList administradoras_;
    int linhaSuja_ = -1;
    bool preenchendo_ = false;
    bool habilitado1601_ = false;
};

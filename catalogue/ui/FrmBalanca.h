#pragma once
// "Configurações de Balança" (TfrmBalanca): the scale load files of the company in use into a
// folder, and the diagnosis of which products enter the load.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class TBotaoBS;
class TDados;

class TfrmBalanca : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBalanca(TDados &dados, QWidget *parent = nullptr);

    void GerarArquivo();       // "Gerar Arquivo": a model of the scale-load component
    void GerarPadraoToledo();  // "Gerar Padrao Toledo": itensmgv.txt (and the nutrition file)
    void Diagnostico();

    QComboBox *cbModelo = nullptr;
    QLineEdit *edtPasta = nullptr;
    QCheckBox *ckNutricional = nullptr;
    QProgressBar *progresso = nullptr;
    QLabel *lbStatus = nullptr;
    TBotaoBS *btnGerar = nullptr, *btnToledo = nullptr, *btnDiagnostico = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool conferirPasta(QString &pasta);
    void habilitar(bool sim);
    TDados &dados_;
};

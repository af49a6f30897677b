#pragma once
// "SPED Contribuições": the company, the accountant, the month, original or substitute (with the
// receipt of the file it replaces), "Sem Movimento" and the file's name; F2 generates the EFD
// Contribuições file of the company's group into Sped beside the program, showing each step on
// the progress panel and asking about the pre-validation's findings; Esc leaves.

#include "fiscal/taxfiles/sped/SpedContribuicoes.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class TDados;
class TPainelProgressoSped;

namespace sped { class TDadosSped; }

class TFrmSpedSP : public QDialog {
    Q_OBJECT
public:
    // Without a staging data module (null) the screen makes its own.
    TFrmSpedSP(TDados &dados, sped::TDadosSped *dadosSped, QWidget *parent = nullptr);
    ~TFrmSpedSP() override;

    QComboBox *cbEmpresa = nullptr, *cbContador = nullptr, *CbTipo = nullptr;
    QDateEdit *dtIni = nullptr, *dtFim = nullptr;
    QLineEdit *Edit1 = nullptr, *edArq = nullptr;
    QCheckBox *ckSemMovimento = nullptr;
    QPushButton *cxGerar = nullptr, *cxSair = nullptr;
    TPainelProgressoSped *pnlProgresso = nullptr;

    // The file's name from the company and the period, shown in "Arquivo".
    QString NomeCaminho();
    void dtIniExit();
    void dtFimExit();
    // "F2 | Gerar": true when the file was written.
    bool cxGerarClick();
    sped::TSpedContribuicoes &Geracao() { return *geracao_; }

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void preencherEntradas();

    TDados &dados_;
    std::unique_ptr<sped::TDadosSped> proprio_;
    sped::TDadosSped *sp_ = nullptr;
    std::unique_ptr<sped::TSpedContribuicoes> geracao_;
};

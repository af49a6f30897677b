#pragma once
// "IBPT": reloads table IBPT from a published IBPT file chosen on disk or downloaded from a
// folder URL. The rows are shown for review first; nothing is written before "Confirma".

#include "products/ibpt/ImportacaoIBPT.h"

#include "products/ui/FormTabelaFiscal.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TfrmIBPT : public TFormTabelaFiscal {
    Q_OBJECT
public:
    explicit TfrmIBPT(TDados &dados, QWidget *parent = nullptr);

    QLineEdit *edtCaminho = nullptr;
    QComboBox *cbUrl = nullptr;
    QPushButton *btnAtualizar = nullptr, *btnEscolher = nullptr, *btnDownload = nullptr, *btnConfirma = nullptr;
    QLabel *lblVersao = nullptr, *lblQuantidade = nullptr, *lblVigencia = nullptr, *lblChave = nullptr, *lblFonte = nullptr;
    QLabel *lblAviso = nullptr, *lblRecusadas = nullptr;
    QTabWidget *abas = nullptr;
    QTableWidget *grade = nullptr;
    QPlainTextEdit *memErros = nullptr;
    QProgressBar *progresso = nullptr;

    // "Atualizar": reads the file of the path field into the review list.
    void Atualizar();
    // "&Download": the company's file from the typed folder URL, then read.
    void Download();
    // "Confirma": asks, then reloads table IBPT; true when the table was replaced.
    bool Confirma();
    const ibpt::RevisaoIBPT &Revisao() const { return revisao_; }
    // The folder the downloaded file goes to (the working folder's IBPT).
    static QString PastaIBPT();

protected:

private:
    void mostrar();
    ibpt::RevisaoIBPT revisao_;
};

#pragma once
// "Configuração NFS-e": the NFS-e settings of the active company (provider, credentials, RPS
// series, environment, operation indicator, Simples Nacional rate, folders). F2 saves, F4 saves
// and tests, Esc closes. The secret boxes stay masked but while "mostrar" is held.

#include "services/nfse/ConfigNFSe.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDados;
class TDmNFSe;

class TfrmConfigNFSe : public QDialog {
    Q_OBJECT
public:
    TfrmConfigNFSe(TDados &dados, TDmNFSe &dm, QWidget *parent = nullptr);

    bool GravarConfigNFSe();
    void Salvar();    // F2
    void Testar();    // F4

    QLabel *lblMunicipio = nullptr, *lblAliqSNInfo = nullptr;
    QComboBox *cbProvedor = nullptr, *cbAmbiente = nullptr, *edtCindOp = nullptr;
    QLineEdit *edtUser = nullptr, *edtSenha = nullptr, *edtChave = nullptr, *edtFrase = nullptr, *edtChaveAut = nullptr;
    QLineEdit *edtSerie = nullptr, *edtAliqSN = nullptr, *edtPastaNFSe = nullptr, *edtPastaPDF = nullptr, *edtPastaSchemas = nullptr;
    QPushButton *btnTestar = nullptr, *btnSalvar = nullptr, *btnFechar = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void carregar();
    void mostrarInfoAliquota(const QDate &revisao);
    void atualizarPastasPadrao();
    void escolherPasta(QLineEdit *campo);

    TDados &d_;
    TDmNFSe &dm_;
    TConfigNFSe regras_;
    QDate revisao_;
    bool carregado_ = false;
};

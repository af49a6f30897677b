#pragma once
// "Credenciais PIX": the credentials of one PIX provider (CodigoPSP, set before showing).
// Secrets show only a marker; a typed value replaces, an emptied box clears.

#include "registers/empresa/CredenciaisPix.h"

#include <QDialog>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TDados;

class TfrmConfigPixPSP : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfigPixPSP(TDados &dados, QWidget *parent = nullptr);

    int CodigoPSP = 0;
    // The company whose environment and older keys the test reads (0: the active one).
    int Empresa = 0;

    void Carregar();     // done on show; public for tests
    void Salvar();       // "Salvar"
    void Testar();       // "Testar configuracao"
    pixcred::TCredenciais Credenciais() const;

    QLabel *lblTitulo = nullptr, *lblDica = nullptr;
    QLabel *lblClientId = nullptr, *lblSecret = nullptr, *lblToken = nullptr;
    QLineEdit *edtChave = nullptr, *edtClientId = nullptr, *edtSecret = nullptr, *edtToken = nullptr, *edtDevKey = nullptr,
              *edtPfx = nullptr, *edtSenhaPfx = nullptr, *edtCert = nullptr, *edtChavePriv = nullptr, *edtExpiracao = nullptr;
    QPushButton *btPfx = nullptr, *btCert = nullptr, *btChavePriv = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void escolherArquivo(QLineEdit *edit, const QString &filtro);
    TDados &d_;
    QFormLayout *form_ = nullptr;
};

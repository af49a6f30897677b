#pragma once
// The e-mail form: the one dialog through which the system mails a document. The caller fills
// the public fields and the recipient, subject, message and attachment list, shows it modally and
// releases it; a successful send closes it. It sends the listed files (AnexaArquivo), the fiscal
// document loaded into it with its XML and DANFE as PDF (eNotaFiscal) and the CT-e loaded into it
// with its XML and DACTE as PDF (eCTe), in that order, through the company's SMTP settings.

#include "fiscal/nfce/EmailDocumento.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class TBotaoBS;
class TDados;

class TFrmEmail : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEmail(TDados &dados, QWidget *parent = nullptr);

    int vNumero = 0;
    QString vNome, vTipo, vTituloAnexo;
    QString vCaminho, vEmail, vXml;
    bool AnexaArquivo = false;
    bool eNotaFiscal = false;
    bool eCTe = false;

    QLineEdit *edtEmail = nullptr;
    QLineEdit *EdtAssunto = nullptr;
    QLineEdit *edtMensagem = nullptr;
    QListWidget *LstAnexo = nullptr;
    QProgressBar *Progresso = nullptr;
    QLabel *lbStatus = nullptr;
    TBotaoBS *btnEmail = nullptr;

    // The fiscal document the form sends with eNotaFiscal (its stored XML).
    void CarregarNotaFiscal(const QString &xml) { FXml = xml; }
    void AdicionarAnexo(const QString &arquivo);
    QStringList Anexos() const;

    // "F5 · Enviar": checks, sends and closes after a successful send. True when something went out.
    bool btnEmailClick();
    void btnAdicionarClick();
    void BtnExcluirClick();
    // The caption of a stage of the send.
    static QString TextoDaEtapa(TEtapaEmail e);

    // Tests take the messages instead of a server.
    static std::function<void(const TConfigSMTP &, const TMensagemEmail &)> OnEnviar;
    // The file chooser of "Adicionar anexo" (tests answer it).
    static std::function<QString(QWidget *pai, const QString &pasta)> OnEscolherArquivo;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void MontaTela();
    void Etapa(TEtapaEmail e);
    TDados &d_;
    QString FXml;
};

#pragma once
// The e-mail form: address, subject, message and attachments, shown modally; the mail goes through
// the company's SMTP settings. The caller fills it and shows it; the invoice screens grow it.

#include "platform/mail/EnvioSMTP.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class TDados;

class TFrmEmail : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEmail(TDados &dados, QWidget *parent = nullptr);

    QString vNumero, vNome, vTipo, vTituloAnexo;
    bool eNotaFiscal = false;
    bool AnexaArquivo = false;

    QLineEdit *edtPara = nullptr;
    QLineEdit *edtAssunto = nullptr;
    QPlainTextEdit *memMensagem = nullptr;
    QListWidget *lstAnexos = nullptr;

    void AdicionarAnexo(const QString &arquivo);
    QStringList Anexos() const;
    // The message as it is sent (files read now); throws when an attachment cannot be read.
    TMensagemEmail Montar() const;
    // Sends; the failure text reaches the caller.
    void Enviar();
    // Tests take the message instead of a server.
    static std::function<void(const TConfigSMTP &, const TMensagemEmail &)> OnEnviar;

private:
    TDados &d_;
};

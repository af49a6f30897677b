#pragma once
// What the e-mail form sends, without the screen: the fields checked, the messages built for each
// flag (the listed files; the fiscal document with its XML and its DANFE in A4 as PDF; the CT-e)
// and sent in that order through the company's SMTP settings. The typed message goes into an HTML
// body escaped. A failure after a message went out names what was already sent.

#include "platform/mail/EmailSMTP.h"
#include "platform/mail/EnvioSMTP.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

// A send that failed; `Enviados` describes the messages that had already gone out.
class ErroEnvioDocumento : public std::runtime_error {
public:
    ErroEnvioDocumento(const QString &texto, QStringList enviados)
        : std::runtime_error(texto.toStdString()), Enviados(std::move(enviados)) {}
    QStringList Enviados;
};

class TEnvioEmailDocumento {
public:
    // Caller's fields (the form's public fields).
    QString vNome;            // sender's display name
    QString vTipo;            // "NFE": the NF-e DANFE; anything else the NFC-e DANFE in A4
    QString vTituloAnexo;
    bool AnexaArquivo = false;
    bool eNotaFiscal = false;
    bool eCTe = false;
    QString RazaoEmpresa;     // "Enviado P/ " line of the plain message

    QString Para, Assunto, Mensagem;
    QStringList Anexos;       // file paths (for a fiscal document, its key, shown only)
    QString XmlNotaFiscal;    // the fiscal document loaded into the form
    int CodigoDocumento = 0;  // the CT-e row the DACTE is made from (eCTe)

    // The NF-e DANFE (model 55) in A4 as PDF from the note's XML; unset: the DANFE is not in this
    // build and the note goes with its XML only.
    static std::function<QByteArray(const QString &xml)> OnDanfeNFe;
    // The DACTE of the CT-e row as PDF (set by the CT-e module); unset: the CT-e goes with its XML.
    static std::function<QByteArray(int codigo, const QString &xml)> OnDacteCTe;

    // 0 recipient, 1 subject, 2 message: the first blank one (-1 when none).
    int CampoEmFalta() const;
    // The messages in sending order. Throws for an attachment that cannot be read.
    std::vector<TMensagemEmail> Montar(QStringList *descricoes = nullptr) const;
    // Sends them one after the other; the first failure stops the rest (ErroEnvioDocumento).
    // Returns how many went out (0: nothing to send).
    int Enviar(const TConfigSMTP &cfg, const TProgressoEmail &progresso = {});
    // What goes out (tests take it instead of a server).
    std::function<void(const TConfigSMTP &, const TMensagemEmail &, const TProgressoEmail &)> Transporte;

    // Was the DANFE left out for want of the NF-e DANFE (the caller tells the user).
    mutable bool DanfeIndisponivel = false;

    static QString CorpoHtml(const QString &linhaInicial, const QString &mensagem);
};

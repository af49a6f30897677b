#pragma once
// A label printer: set it up, activate it, draw texts and EAN-13 codes, print. Each print is one
// job (set-up, the items drawn since the last print, the print command) written to the port in
// one write: a serial or USB device (/dev/ttyS0, /dev/ttyUSB0, /dev/usb/lp0), a network printer
// ("host:9100" or "tcp:host"), a raw CUPS queue ("RAW:" + queue) or a file ("file:path").
//
//   TImpressoraEtiqueta p;
//   p.Config.Linguagem = TLinguagemEtiqueta::ZPLII;
//   p.Porta = QStringLiteral("192.168.0.50:9100");
//   p.Ativar();
//   p.ImprimirTexto(TOrientacaoEtiqueta::Normal, "2", 1, 1, 5, 3, "PRODUTO");
//   p.ImprimirBarras(TOrientacaoEtiqueta::Normal, 3, 2, 12, 3, "7891234567895", 10);
//   p.Imprimir(2);
//   p.Desativar();

#include "platform/labels/EscritorEtiqueta.h"
#include "platform/printing/PortaImpressora.h"

#include <functional>

namespace etiquetas {

class TImpressoraEtiqueta {
public:
    using TFabricaPorta = std::function<std::unique_ptr<impressao::TPortaImpressora>(const QString &porta)>;

    TImpressoraEtiqueta();

    TConfigEtiqueta Config;
    QString Porta;
    impressao::ConfigPorta ConfigPorta;

    // Checks the language and the port name (EEtiqueta when missing). Nothing is sent yet.
    void Ativar();
    // Drops what was drawn and not printed.
    void Desativar();
    bool Ativo() const { return escritor_ != nullptr; }

    void ImprimirTexto(TOrientacaoEtiqueta o, const QString &fonte, int multH, int multV, int verticalMm, int horizontalMm,
                       const QString &texto);
    void ImprimirBarras(TOrientacaoEtiqueta o, int barraLarga, int barraFina, int verticalMm, int horizontalMm,
                        const QString &codigo, int alturaMm, bool exibeCodigo = true);
    // Sends the job with the copies (1 when below 1). With nothing drawn nothing is sent and the
    // answer is false. Port failures raise EEtiqueta; the drawn items are dropped either way.
    bool Imprimir(int copias = 1);

    // The items drawn since the last print (without set-up and print command).
    int ItensPendentes() const { return itens_; }
    // The bytes of the last job sent.
    const QByteArray &UltimoTrabalho() const { return ultimo_; }

    // Where jobs go; by default impressao::criaPorta(Porta, ConfigPorta).
    void DefinirFabricaPorta(TFabricaPorta f) { fabrica_ = std::move(f); }

private:
    void ExigeAtivo() const;

    std::unique_ptr<TEscritorEtiqueta> escritor_;
    QByteArray corpo_, ultimo_;
    int itens_ = 0;
    TFabricaPorta fabrica_;
};

// The job bytes as TImpressoraEtiqueta sends them, without a port: set-up, body, print command.
QByteArray MontaTrabalho(const TEscritorEtiqueta &e, const QByteArray &corpo, int copias);

} // namespace etiquetas

#pragma once
// The bytes of one label job in a printer language: the set-up, the texts and EAN-13 bar codes
// (positions and heights in millimetres, converted to the language's units) and the print
// command with its copies. Pure functions of their arguments: the golden tests compare them.
//
// Text reaches the printer in code page 850 with control characters dropped, and with the
// language's own escapes (quotes in PPLB/EPL2, ^ ~ _ in ZPL), so a product description can never
// end a command early or start another one.

#include "platform/labels/LinguagemEtiqueta.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace etiquetas {

class TEscritorEtiqueta {
public:
    virtual ~TEscritorEtiqueta() = default;

    // The writer of the language of `config`; raises EEtiqueta for "etqNenhum".
    static std::unique_ptr<TEscritorEtiqueta> Criar(const TConfigEtiqueta &config);

    // Set-up and start of a label: resolution, memory clearing, temperature, speed, back feed.
    virtual QByteArray Inicio() const = 0;
    // `fonte`: the printer's font name or number as text. Multipliers 1 to 24.
    virtual QByteArray Texto(TOrientacaoEtiqueta o, const QString &fonte, int multH, int multV, int verticalMm,
                             int horizontalMm, const QString &texto) const = 0;
    // EAN-13 of 12 or 13 digits (the whole value is sent; the printer draws the check digit it
    // computes). Bar widths in printer dots, height in millimetres. Raises EEtiqueta for
    // anything but 12 or 13 digits.
    virtual QByteArray Ean13(TOrientacaoEtiqueta o, int barraLarga, int barraFina, int verticalMm, int horizontalMm,
                             const QString &codigo, int alturaMm, bool exibeCodigo) const = 0;
    // The print command and the end of the job.
    virtual QByteArray Fim(int copias) const = 0;

    const TConfigEtiqueta &Config() const { return config_; }

protected:
    explicit TEscritorEtiqueta(const TConfigEtiqueta &c) : config_(c) {}
    int Pontos(int mm) const { return MmParaPontos(mm, config_.Dpi); }
    TConfigEtiqueta config_;
};

// Digits only, 12 or 13 of them; raises EEtiqueta naming the value otherwise.
QString ConfereEan13(const QString &codigo);

} // namespace etiquetas

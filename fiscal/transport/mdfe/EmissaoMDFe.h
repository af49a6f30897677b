#pragma once
// The flows of the MDF-e editor's buttons without widgets: the header's save (the first one with
// its numbering), F2 with its tests, F3 with its questions and steps, F4, the documents' removal
// and the tests before the complements; the buttons' state they leave. Every message and question
// goes through TDialogo.

#include "EditorMDFe.h"
#include "TransmissaoMDFe.h"
#include "platform/reports/Relatorio.h"

#include <optional>

class TDados;
class TDmMDFe;

class TEmissaoMDFe {
public:
    // codigo <= 0: a new manifest, its header saved at the first save.
    TEmissaoMDFe(TDados &dados, TDmMDFe &dm, int codigo);
    int Codigo() const { return codigo_; }
    // The stored state letter ("A" for a manifest not yet saved).
    QString Situacao() const;
    // The values of the new manifest (empty once saved).
    const QVariantHash &Novo() const { return novo_; }

    // "F2 | Gravar" and "F3 | Transmitir" as the flows leave them: transmit off when the window opens
    // and after any change, on after a save that passed its tests or after a refused question or
    // a failed send; save off in T.
    bool GravarLiberado = true, TransmitirLiberado = false;
    TEstadoTelaMDFe Tela() const { return AjustarTelaMDFe(Situacao()); }
    void Mudou();

    // The header's values saved (a new one inserted with its number; a number another manifest of
    // the series holds is refused with a warning and the next free one offered for the next save);
    // only in A. False when it did not save.
    bool GravarCabecalho(const QVariantHash &valores);
    // "F2 | Gravar": the header saved, then the tests in order ("Falta preencher"); all present:
    // "MDFe gravado com sucesso!" and transmit on.
    bool Gravar(const QVariantHash &valores);

    enum class TDesfecho { Parado, Autorizado, JaTransmitido, Recusado, SemResposta, Falha };
    // "F3 | Transmitir": the open-plate and payment questions, then the transmission. The build's
    // refusals raise (transmit stays off, the manifest A).
    TDesfecho Transmitir();

    // "F4 | Imprimir", only in T: the PDF in MDFE_PATH_PDF, the XML in MDFE_PATH_MDFE and the
    // DAMDFE to print; nothing outside T.
    std::optional<relatorio::TRelatorio> Imprimir(const QString &pastaRelatorios);

    // "F9 | Complement.": the tests in order, then the header saved; true when the window may open.
    bool PodeAbrirComplementos(const QVariantHash &valores);

    // Ctrl+Delete on a document: asks, removes it and recomputes the totals. True when removed.
    bool ExcluirDocumento(int codigoDetalhe);

private:
    TDados &d_;
    TDmMDFe &dm_;
    int codigo_;
    QVariantHash novo_;
};


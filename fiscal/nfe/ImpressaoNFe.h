#pragma once
// Printing and sending a stored NF-e: the DANFE of model 55 from the note's stored XML (or, for an
// open note, from the document built of its rows), the prints of the editor's F4 choice, the mirror
// (F8) and the mail of an authorised note. No widgets: the preview and the mail form are given by
// the screen.

#include "dfe/DanfeNFe.h"

#include <QString>
#include <QStringList>
#include <functional>

class TDados;

namespace nfe {

class TNotaNFe;

// VENDAS_PARAMETROS of a company as the prints read it.
struct TConfigImpressaoNFe {
    bool existe = false;          // the company has a row
    QString pathPdf;              // PATHPDF: prints and mirrors
    QString pathPdfNfe;           // PATHPDF_NFE: the normal print's PDF
    int copias = 1;               // NCOPIAS
    int formaEmissao = 0;         // FORMAEMISSAO (0 normal)
};
TConfigImpressaoNFe LerConfigImpressaoNFe(TDados &dados, int empresa);

// The folder of the report templates beside the program.
QString PastaRelatoriosDoPrograma();

// The DANFE data of a stored note (NFE_MASTER.CODIGO): its stored XML read back, cancelled for '3'.
// Raises "Esta NF-e não tem o XML gravado..." when the XML is blank.
dfe::DadosDanfe DadosDanfeDaNota(TDados &dados, int codigoNota);

// The DANFE of a stored note written as PDF into `pasta` (named key + "-nfe.pdf"); returns its path.
// The NF-e list and the e-mail form call it. Raises on a note without XML or a template missing.
QString GerarDanfeNFe(TDados &dados, int codigoNota, const QString &pasta, bool simplificado = false,
                      const QString &pastaRelatorios = {});
// The DANFE (portrait) of a note's XML as PDF bytes: the e-mail form attaches it.
QByteArray DanfeNFePdfDoXml(const QString &xml, const QString &pastaRelatorios = {});
// The same PDF as bytes.
QByteArray GerarDanfeNFePdf(TDados &dados, int codigoNota, bool simplificado = false, const QString &pastaRelatorios = {});

// The mail of an authorised note as the e-mail form is filled with it.
struct TEmailNFe {
    QString para, assunto, mensagem, nome;
    QString numero, chave;
    QStringList anexos;           // the XML file and the DANFE PDF
};

// The print actions of the editor over its note.
class TImpressaoNFe {
public:
    TImpressaoNFe(TDados &dados, TNotaNFe &nota);

    // How a DANFE is shown or printed (the screen sets the preview with its print button); unset,
    // the report layer's printer is used.
    std::function<void(const relatorio::TRelatorio &rel, int copias, const QString &titulo)> Imprimir;
    QString PastaRelatorios = PastaRelatoriosDoPrograma();

    // "Normal": portrait; only for '2' and '7'; on '2' also the PDF into PATHPDF_NFE and the XML file.
    // Returns the PDF written (empty when none).
    QString ImprimirNormal();
    // "Simplificado": the simplified DANFE with the note's approximate taxes; on '2' its PDF into PATHPDF.
    QString ImprimirSimplificado();
    // F8: '2'/'7' the stored XML (EspelhoDaNotaEmitida); an open note asks the layout, builds the
    // document of its rows and stores key and unsigned XML once when it has no key. Every mirror is
    // marked "SEM VALOR FISCAL". Returns the PDF of the mirror written into PATHPDF (empty when none).
    QString Espelho();
    QString EspelhoDaNotaEmitida();
    // The mail of the authorised note: false (with the warning) when the company has no e-mail.
    bool PreparaEmailNFe(TEmailNFe &email);

private:
    void mostrar(const relatorio::TRelatorio &rel, int copias, const QString &titulo);
    TConfigImpressaoNFe config();
    TDados &d_;
    TNotaNFe &nota_;
};

} // namespace nfe

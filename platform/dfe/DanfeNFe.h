#pragma once
// The DANFE of the NF-e (model 55) on A4, as a template of the report layer: portrait (every box,
// items continued on the following pages with "Folha n/m") or simplified. The key's Code-128C bar
// code is drawn here as a picture; "SEM VALOR FISCAL" crosses every DANFE without an authorisation
// protocol and every DANFE of the homologation environment.

#include "DanfeNFCe.h"
#include "platform/reports/Relatorio.h"

#include <QImage>

namespace dfe {

enum class LayoutDanfeNFe { Retrato = 1, Simplificado = 3 };

struct OpcoesDanfeNFe {
    LayoutDanfeNFe layout = LayoutDanfeNFe::Retrato;
    QString pastaRelatorios;         // folder of the templates (the program's "Relatorio")
    bool espelho = false;            // a mirror: always "SEM VALOR FISCAL"
    // Approximate taxes given by the caller (the simplified print); empty: vTotTrib of the document.
    Valor vTribFed, vTribEst, vTribMun;
};

// The template file of a layout inside the templates folder.
QString modeloDanfeNFe(LayoutDanfeNFe layout);
// The key's Code-128C bar code as a black-and-white picture, `modulo` pixels per module.
QImage codigoBarrasChave(const QString &chave, int modulo = 3, int altura = 120);
// "1234 5678 ..." (groups of four).
QString chaveEmGrupos(const QString &chave);
// The report ready to print or write (ERelatorio when the template is missing).
relatorio::TRelatorio relatorioDanfeNFe(const DadosDanfe &d, const OpcoesDanfeNFe &o);
QByteArray danfeNFePdf(const DadosDanfe &d, const OpcoesDanfeNFe &o);
// key + "-nfe.pdf".
QString nomeArquivoDanfeNFe(const QString &chave);
// The simplified layout under a name of its own (key + "-nfe-simplificado.pdf"), so that it never
// takes the place of the full DANFE kept at authorisation; the others key + "-nfe.pdf".
QString nomeArquivoDanfeNFe(const QString &chave, LayoutDanfeNFe layout);
// The file of a print with these options: a mirror (either layout) is key + "-nfe-espelho.pdf",
// never the name of the kept DANFE; the others by their layout, as above.
QString nomeArquivoDanfeNFe(const QString &chave, const OpcoesDanfeNFe &o);
// Writes the PDF as <pasta>/<that name> and returns its path (ErroDanfe when it cannot).
QString gravaDanfeNFePdf(const DadosDanfe &d, const OpcoesDanfeNFe &o, const QString &pasta);

} // namespace dfe

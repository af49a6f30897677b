#pragma once
// The DACTE of the road CT-e (model 57) on A4 portrait, as a template of the report layer
// (Relatorio/DacteRetrato.xml): the key's Code-128C bar code with the key in groups of four under
// it, the QR code, the logo, the footer "Sistema"/Site, "SEM VALOR FISCAL" without a protocol or in
// homologation, and the cancelled mark.

#include "CTe.h"
#include "platform/reports/Relatorio.h"

namespace dfe {

struct DadosDacte {
    CTe cte;
    QString chave, protocolo, dhRecbto;
    bool cancelada = false;
    QString logo;                 // file of the company's logo
    QString sistema, site;        // footer
};

relatorio::TRelatorio relatorioDacte(const DadosDacte &d, const QString &pastaRelatorios);
QByteArray dactePdf(const DadosDacte &d, const QString &pastaRelatorios);
// key + "-cte.PDF"
QString nomeArquivoDacte(const QString &chave);
// Writes <pasta>/<key>-cte.PDF and returns its path (std::runtime_error when it cannot).
QString gravaDactePdf(const DadosDacte &d, const QString &pastaRelatorios, const QString &pasta);

} // namespace dfe

#pragma once
// The DACTE of the road CT-e (model 57) on A4 portrait, as a template of the report layer
// (Relatorio/DacteRetrato.xml): the key's Code-128C bar code with the key in groups of four under
// it, the QR code, the logo, the footer "Sistema"/Site, "SEM VALOR FISCAL" without a protocol or in
// homologation, and the cancelled mark.

#include "CTe.h"
#include "CTeOS.h"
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

// The DACTE OS of the transport-service CT-e (model 67), Relatorio/DacteOS.xml: taker, service,
// chartering, federal taxes, the key's bar code, the QR code and the marks of the road DACTE; its
// file is key + "-cte.PDF" as well.
struct DadosDacteOS {
    CTeOS cte;
    QString chave, protocolo, dhRecbto;
    bool cancelada = false;
    QString logo;
    QString sistema, site;
};
relatorio::TRelatorio relatorioDacteOS(const DadosDacteOS &d, const QString &pastaRelatorios);
QString gravaDacteOSPdf(const DadosDacteOS &d, const QString &pastaRelatorios, const QString &pasta);

} // namespace dfe

#pragma once
// A stored manifest read back (MDFe or mdfeProc) for the screens and the DAMDFE, and the DAMDFE
// itself on A4 portrait as our report template Relatorio/DamdfeRetrato.xml: the key's bar code,
// the QR code, the vehicle and drivers, the documents and the total value, "ENCERRADO" and
// "CANCELADO" marks and "SEM VALOR FISCAL" in homologation.

#include "platform/db/Decimal.h"
#include "platform/reports/Relatorio.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace dfe::mdfe {

class ErroDamdfe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MDFeLido {
    QString chave, nProt, serie, nMDF, tpAmb, UFIni, UFFim, modal, tpEmit;
    QDateTime dhEmi, dhRecbto;
    QString emitCNPJ, emitIE, emitNome, emitEndereco;
    QString placa, RNTRC;
    QStringList reboques;                   // plates
    QStringList condutores;                 // "NOME - CPF"
    QStringList carrega, descarga;          // municipality names
    struct Documento {
        QString tipo;                       // "CT-e" / "NF-e"
        QString chave, municipio;
    };
    std::vector<Documento> documentos;
    int qCTe = 0, qNFe = 0;
    db::Decimal vCarga, qCarga;
    QString cUnid;
    QString infCpl, infAdFisco, qrCode;
    QByteArray xml;                         // as read
};

// Reads an MDFe or mdfeProc (network off); ErroDamdfe when it is neither.
MDFeLido leMDFe(const QByteArray &xml);

struct OpcoesDamdfe {
    QString pastaRelatorios;   // the program's "Relatorio"
    bool cancelado = false, encerrado = false;
    QString logo, sistema, site;
};

relatorio::TRelatorio relatorioDamdfe(const MDFeLido &m, const OpcoesDamdfe &o);
// key + "-mdfe.PDF".
QString nomeArquivoDamdfe(const QString &chave);
// Writes the PDF in the folder (made when missing) and returns its path.
QString gravaDamdfePdf(const MDFeLido &m, const OpcoesDamdfe &o, const QString &pasta);

} // namespace dfe::mdfe

#pragma once
// The transport-service CT-e (CT-e OS, model 67) of layout 4.00 as plain values with exact decimals,
// its writer in the layout's order, its schema check (the rodoOS group against its own schema),
// the synchronous reception CTeRecepcaoOSV4 and the cteOSProc. Query, events and voiding are the
// road CT-e's (CTe.h, CTeEventos.h) with a client of model CTeOS.

#include "CTe.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace dfe {

inline constexpr int kModeloCTeOS = 67;

struct CTeOS {
    // ide
    int cUF = 0;
    QString cCT, CFOP;
    QString natOp = QStringLiteral("PRESTACAO SERVICO TRANSPORTE");
    int serie = 1;
    qint64 nCT = 0;
    QDateTime dhEmi;
    int tpImp = 1, tpEmis = 1;
    Ambiente tpAmb = Ambiente::Homologacao;
    int tpCTe = 0;
    int procEmi = 0;
    QString verProc = QStringLiteral("4.0");
    QString cMunEnv, xMunEnv, UFEnv;
    QString modal = QStringLiteral("01");
    int tpServ = 6;           // 6 passengers, 7 valuables, 8 excess baggage
    int indIEToma = 1;        // 1 contributor, 2 exempt, 9 non-contributor
    QString cMunIni, xMunIni, UFIni, cMunFim, xMunFim, UFFim;
    // emit
    QString emitCNPJ, emitIE, emitNome, emitFant;
    EnderecoCTe enderEmit;
    int CRT = 0;
    // toma (its address with cPais 1058 / "BRASIL")
    std::optional<ParteCTe> toma;
    // vPrest
    db::Decimal vTPrest, vRec;
    // imp: CST 90 at zero, of the emitter's state (ICMS90) or of another state (ICMSOutraUF)
    bool icmsOutraUF = false;
    Valor vTotTrib;
    QString infAdFisco;
    db::Decimal vPIS, vCOFINS, vIR, vINSS, vCSLL;
    // infCTeNorm
    QString xDescServ;
    Valor qCarga;             // infQ
    bool comSeguro = true;    // one seg entry
    int respSeg = 5;
    QString xSeg, nApol;
    // rodoOS: exactly one of TAF (12 digits) and NroRegEstadual (25 digits)
    QString TAF, NroRegEstadual;
    QString placa, RENAVAM, UFVeic;
    int tpFretamento = 1;     // 1 eventual
    QDateTime dhViagem;
    std::optional<ResponsavelTecnico> infRespTec;
    QString qrCodCTe;         // infCTeSupl
};

// Draws cCT when empty and returns the key (model 67).
QString preparaChaveCTeOS(CTeOS &c);
QString chaveDoCTeOS(const CTeOS &c);
// The unsigned <CTeOS>. Throws std::invalid_argument for a value the layout cannot carry.
QByteArray serializaCTeOS(const CTeOS &c);
// Faults against cteOS_v4.00.xsd and of its rodoOS against cteModalRodoviarioOS_v4.00.xsd.
QStringList validaCTeOS(const QByteArray &xml);
QByteArray assinaCTeOS(const Assinador &a, const QByteArray &xml);

// The signed CTeOS to CTeRecepcaoOSV4 (gzip in base64): the answer retCTeOS with its protCTe; an
// authorised document gives the cteOSProc in `processado`. The client's model must be CTeOS.
RespostaSefaz autorizaCTeOS(ClienteSefaz &cliente, const QByteArray &cteOSAssinado);
// The key's situation (cStat/xMotivo the answer's own: 100 authorised, 101 cancelled, 217 unknown);
// with the signed document an authorised answer gives the cteOSProc.
RespostaSefaz consultaCTeOS(ClienteSefaz &cliente, const QString &chave, const QByteArray &cteOSAssinado = {});
// <cteOSProc versao="4.00"> with the signed CTeOS and its protCTe.
QByteArray montaCteOSProc(const QByteArray &cteOSAssinado, const QByteArray &protCTe);

} // namespace dfe

/*
 * Builds the inputs the NFS-e tests start from: the schema folder, the signing certificate and a
 * filled DPS. A test takes the DPS from dps(), changes the fields it is about and hands it to the
 * XML builder or the client. The dates come from the clock at each call, so two calls need not
 * give equal documents.
 */
#pragma once
// What the national NFS-e tests share: the company's A1 of the test CA and a one-service DPS.

#include "fakes/CertificadosTeste.h"
#include "dfe/Certificado.h"
#include "nfse/Dps.h"

#include <QDateTime>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the global namespace with
// QString; a failed comparison then shows readable text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace nfse_teste {

inline QString pastaSchemas()
{
    return QStringLiteral(VAREJO_SCHEMAS_NFSE);
}

inline dfe::Certificado certificado()
{
    const auto &c = fakes::certificadosTeste();
    // The PFX is opened on the first call alone; later calls return the certificate kept here.
    static dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(c.clientePfx, c.senhaPfx);
    return cert;
}

// The company of the test certificate billing one service to a CPF taker with an address.
inline nfse::TDps dps(const QString &numero = QStringLiteral("17"))
{
    nfse::TDps d;
    d.tpAmb = 2;
    d.dhEmi = QDateTime::currentDateTime();
    d.verAplic = nfse::versaoAplicativo(QStringLiteral("1.4.2.0"));
    d.serie = QStringLiteral("1");
    d.nDPS = numero;
    d.dCompet = QDate::currentDate();
    d.cLocEmi = QStringLiteral("3550308");
    d.prestDocumento = fakes::certificadosTeste().cnpj;
    d.prestIM = QStringLiteral("12345");
    d.opSimpNac = 3;
    d.regApTribSN = 1;
    d.regEspTrib = 0;
    // The CPF keeps its punctuation and the name below has an ampersand, so the builder must strip
    // the one and escape the other; the readers are later expected to give 52998224725.
    d.tomaDocumento = QStringLiteral("529.982.247-25");
    d.tomaNome = QStringLiteral("MARIA DA SILVA & FILHOS");
    d.tomaEndereco = nfse::TEndereco{QStringLiteral("3550308"), QStringLiteral("01310-100"), QStringLiteral("AV PAULISTA"),
                                     QStringLiteral("1000"), QStringLiteral("SALA 2"), QStringLiteral("BELA VISTA")};
    d.cLocPrestacao = QStringLiteral("3550308");
    d.cTribNac = QStringLiteral("140101");
    d.cTribMun = QStringLiteral("001");
    d.xDescServ = QStringLiteral("Manutenção de computador; troca de fonte");
    d.cNBS = QStringLiteral("120012200");
    d.vServ = db::Decimal::fromString(QStringLiteral("150.00"));
    d.pAliq = db::Decimal::fromString(QStringLiteral("2.00"));
    d.formaTotTrib = nfse::FormaTotTrib::SimplesNacional;
    d.pTotTribSN = db::Decimal::fromString(QStringLiteral("6.50"));
    d.temIBSCBS = true;
    d.cIndOp = QStringLiteral("050101");
    d.CST = QStringLiteral("000");
    d.cClassTrib = QStringLiteral("000001");
    return d;
}

} // namespace nfse_teste

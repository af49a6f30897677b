#pragma once
// Service-invoice records: the operation indicators (cIndOp) of the national standard and the
// labels of the invoice's life-cycle letter (NFSE_MASTER.SITUACAO), for the list, the printout
// and the settings.

#include <QString>
#include <QStringList>

namespace nfse {

// The default operation indicator of a company.
inline constexpr const char *CIndOpPadrao = "050101";

// The 26 operation indicators, each "code=description", in the order the screens list them.
const QStringList &TabelaCIndOp();
// The code of an entry ("050101=..." -> "050101"); a bare code stays as it is.
QString CodigoCIndOp(const QString &aEntrada);
// The description of a code; empty for an unknown one.
QString DescricaoCIndOp(const QString &aCodigo);
// An entry as the screens show it: code, " - " and description.
QString RotuloCIndOp(const QString &aEntrada);

// The service-invoice web-service credentials of EMPRESA, stored sealed (AES-256-GCM, the
// installation's key): the four columns, the form to store and the plain text of a stored
// value (sealed, or plain or scrambled by an older version). Never logged or shown.
QStringList ColunasCredenciaisNFSe();
QString SelarCredencialNFSe(const QString &aTexto);
QString LerCredencialNFSe(const QString &aArmazenado);

// "1" PENDENTE, "2" AUTORIZADA, "3" CANCELADA, "4" ERRO; any other letter PENDENTE.
QString RotuloSituacaoNFSe(const QString &aSituacao);

} // namespace nfse

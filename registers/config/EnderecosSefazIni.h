#pragma once
// The fiscal settings of the program's folder that point the authorities' addresses and their
// certificate chains: EnderecosSefaz.ini beside the program, and the system's CA bundle.

#include "dfe/Documento.h"

#include <QString>
#include <QStringList>

namespace enderecos_sefaz {

// CA bundle the authority's servers must chain to (never unchecked).
inline const QString kCadeiaCertificados = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");

// EnderecosSefaz.ini in the folder, section [Homologacao]: Base (every service at Base + its name),
// QrCode and Consulta. Points the homologation addresses of every state, both models, the
// contingency authorities and the national environment there (`uf` and `modelo` are those of
// the caller's settings; the events of a key of another state go there as well); true when it
// did (the file names a Base). Production addresses are never taken from it.
bool AplicarEnderecosHomologacao(const QString &pasta, const QString &uf, dfe::Modelo modelo, dfe::Ambiente ambiente);
// The CA files EnderecosSefaz.ini adds to the system's list, so that the authority's own chain is
// trusted: [Sefaz] CAConfiavel in both environments, and [Homologacao] CAConfiavel in
// homologation (a path absolute or relative to the folder).
QStringList CAsConfiaveis(const QString &pasta, dfe::Ambiente ambiente);

} // namespace enderecos_sefaz

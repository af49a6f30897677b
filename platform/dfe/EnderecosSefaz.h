#pragma once
// The tax authorities' public addresses for NF-e and NFC-e 4.00: which authority answers each
// state and model (its own or a shared virtual one), the web-service address of every service
// at each authority in production and homologation, the contingency authority of each state,
// and the NFC-e QR code and key consultation addresses of every state.
//
// These are the published official addresses. The client and the QR code read them through
// enderecoServico / enderecosConsulta, which a setting or a test server may still override.

#include "ClienteSefaz.h"
#include "QrCode.h"

#include <QString>
#include <QStringList>

namespace dfe {

// "SP", "SVRS", "SVAN", ... : the authority that authorises the state's documents of the model.
QString autorizadorDaUF(const QString &uf, Modelo modelo);
// "SVC-AN" or "SVC-RS": where the state's NF-e go in contingency (tpEmis 6 / 7).
QString contingenciaDaUF(const QString &uf);
// tpEmis of the state's NF-e in contingency: 6 (SVC-AN) or 7 (SVC-RS); 0 for an unknown state.
int tpEmisContingencia(const QString &uf);
// The address of one service at one authority (also "SVC-AN" / "SVC-RS"); empty when that
// authority does not offer the service (the contingency ones voids no numbers).
QString enderecoDoAutorizador(const QString &autorizador, Modelo modelo, Ambiente amb, Servico s);
// The state's address of a service through its authority.
QString enderecoOficial(const QString &uf, Modelo modelo, Ambiente amb, Servico s);
// The same in contingency (NF-e only).
QString enderecoContingencia(const QString &uf, Ambiente amb, Servico s);
// The state's NFC-e QR code and key consultation addresses.
EnderecosConsulta consultaOficial(const QString &uf, Ambiente amb);

// The 27 states, by IBGE order.
QStringList siglasUF();

} // namespace dfe

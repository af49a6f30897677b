#pragma once
// The request to register an event (pedRegEvento) of the national NFS-e: the cancellation 101101.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace nfse {

struct TPedidoEvento {
    int tpAmb = 2;
    QString verAplic;           // versaoAplicativo()
    QDateTime dhEvento;         // written with its offset
    QString cnpjAutor;          // CNPJ (14) or CPF (11) of the author, digits
    QString chNFSe;             // 50 digits
    int nPedRegEvento = 1;
    int cMotivo = 1;            // 1 error in the issue, 2 service not rendered, 9 other
    QString xMotivo;            // 15 to 255 characters
};

// "PRE" + key + "101101" + nPedRegEvento in 3 digits.
QString idPedidoEvento(const QString &chave, const QString &codigo, int nPedRegEvento);

// The unsigned pedRegEvento of a cancellation. Throws ErroDocumento (Dps.h) for an alphanumeric
// CNPJ, which the 1.01 layout cannot carry.
QByteArray XmlPedidoEvento(const TPedidoEvento &evento);

} // namespace nfse

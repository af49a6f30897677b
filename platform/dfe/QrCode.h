#pragma once
// The NFC-e QR code, version 2.00, and the per-state addresses printed with it.

#include "Documento.h"

#include <QString>

namespace dfe {

struct EnderecosConsulta {
    QString qrCode;      // address the QR code parameters are appended to ("?p=...")
    QString urlChave;    // address where the consumer types the key
};

// Addresses of a state (sigla) and environment; empty when the state has none in the table.
EnderecosConsulta enderecosConsulta(const QString &uf, Ambiente amb);
// Replaces a state's addresses (a state missing from the table, or a test server).
void defineEnderecosConsulta(const QString &uf, Ambiente amb, const EnderecosConsulta &e);
QString siglaUF(int cUF);
int codigoUF(const QString &sigla);

struct Csc {
    int id = 0;          // CSC identifier, written without leading zeros
    QString codigo;      // the secret itself
};

// Online form: chave|2|tpAmb|idCSC|hash, hash = SHA-1 (hex) of those fields followed by the CSC.
QString parametrosQrCodeOnline(const QString &chave, Ambiente amb, const Csc &csc);
// Offline form: chave|2|tpAmb|day of dhEmi|vNF|hex of DigestValue text|idCSC|hash.
QString parametrosQrCodeOffline(const QString &chave, Ambiente amb, int diaEmissao, const db::Decimal &vNF,
                                const QString &digestValue, const Csc &csc);
// Full QR text (address + "?p=" + parameters), choosing the form by tpEmis.
QString textoQrCode(const Documento &doc, const QString &chave, const QString &digestValue, const Csc &csc);

// Imagem of a QR text as modules (true = dark), for the printed documents.
struct MatrizQr {
    int lado = 0;
    std::vector<bool> modulos;
    bool escuro(int x, int y) const { return modulos[size_t(y) * size_t(lado) + size_t(x)]; }
};
MatrizQr matrizQrCode(const QString &texto);

} // namespace dfe

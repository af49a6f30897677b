#pragma once
// A supplier's NF-e (model 55) addressed to a shop, signed by a test certificate and wrapped with
// its authorisation protocol (nfeProc), for the goods-entry tests and benchmark.

#include "dfe/Documento.h"

#include <QByteArray>
#include <vector>

namespace fakes {

struct ItemNotaFornecedor {
    QString cProd, cEAN = QStringLiteral("SEM GTIN"), xProd, NCM = QStringLiteral("22021000"), CFOP = QStringLiteral("5102"),
                   uCom = QStringLiteral("UN"), uTrib;
    db::Decimal qCom, vUnCom, qTrib;   // qTrib 0: the same as qCom
    db::Decimal vFrete;
    QString CST = QStringLiteral("00");
    db::Decimal pICMS;
    // ST: charged on this note (CST 10) or retained earlier (CST 60).
    db::Decimal vBCST, pICMSST, vICMSST;
    db::Decimal vBCSTRet, pST, vICMSSubstituto, vICMSSTRet;
};

struct NotaFornecedor {
    QString cnpjEmitente;               // empty: the test certificate's CNPJ
    QString nome = QStringLiteral("DISTRIBUIDORA TESTE LTDA"), uf = QStringLiteral("SP"), cep = QStringLiteral("01001000");
    int crt = 3;
    QString cnpjDestinatario;
    QString cpfDestinatario, idEstrangeiro;   // instead of cnpjDestinatario; a foreign one with `estrangeiro`
    bool estrangeiro = false;
    QString nomeDestinatario = QStringLiteral("LOJA DESTINATARIA");
    qint64 numero = 1000;
    std::vector<ItemNotaFornecedor> itens;
    std::vector<dfe::Duplicata> dups;
    db::Decimal vFreteNota;             // freight of the header not spread over the items
    QString cStat = QStringLiteral("100");
    bool assinar = true, protocolo = true;
    dfe::Modelo modelo = dfe::Modelo::NFe;
    QString chaveDoProtocolo;           // empty: the note's own key
};

// The nfeProc (or the bare signed NFe without protocol); the key in `chave` when given.
QByteArray notaFornecedor(const NotaFornecedor &n, QString *chave = nullptr);
// The same signed by the given PFX.
QByteArray notaFornecedor(const NotaFornecedor &n, const QString &pfx, const QString &senha, QString *chave = nullptr);

} // namespace fakes

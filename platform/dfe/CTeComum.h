#pragma once
// Pieces both CT-e writers (road, model 57, and transport service, model 67) share: the key from the
// document's ide and emitter, the addresses, the closing groups, the schema check with its modal
// group and the synchronous reception. Internal to the dfe layer.

#include "Chave.h"
#include "CTe.h"
#include "Serializador.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace dfe {

struct RespostaSefaz;
class ClienteSefaz;

// The key of a CT-e of either model from its ide (cUF, dhEmi, serie, nCT, tpEmis, cCT) and emitCNPJ.
template <class Documento>
QString chaveDocumentoCTe(const Documento &c, int modelo)
{
    PartesChave p;
    p.cUF = c.cUF;
    p.ano = c.dhEmi.date().year() % 100;
    p.mes = c.dhEmi.date().month();
    p.cnpj = c.emitCNPJ;
    p.modelo = modelo;
    p.serie = c.serie;
    p.numero = c.nCT;
    p.tpEmis = c.tpEmis;
    p.cNF = c.cCT;
    return montaChave(p);
}

QString cortaCTe(const QString &s, int max);

// An address group; the emitter's carries its phone, another party's the country when comPais
// (cPais 1058 with xPais as given).
void enderecoCTe(EscritorXml &w, const char *tag, const EnderecoCTe &e, bool emitente, bool comPais, const QString &xPais);

// infRespTec (with the CSRT hash over the key), the end of infCte, infCTeSupl with the QR code
// when there is one, and the end of the root element.
void fechaDocumentoCTe(EscritorXml &w, const std::optional<ResponsavelTecnico> &respTec, const QString &chave,
                       const QString &qrCodCTe, const char *raiz);

// Faults against the main schema; when it passes, those of the modal group (named `modal`) against
// its own schema. A document without the group gives `semModal` when that is not empty.
QStringList validaCTeComModal(const QByteArray &xml, const QString &schema, const char *modal, const QString &schemaModal,
                              const QString &semModal);

// The protCTe's status, reason, protocol, receipt time and key into the answer.
void preencheProtCTe(RespostaSefaz &r, const QByteArray &prot);

// The signed document to the client's reception service (gzip in base64); an authorised answer
// gives in `processado` what `montaProc` makes of the document and its protCTe.
RespostaSefaz autorizaDocumentoCTe(ClienteSefaz &cliente, const QByteArray &assinado,
                                   QByteArray (*montaProc)(const QByteArray &assinado, const QByteArray &protCTe));

} // namespace dfe

#pragma once
// The national environment's services for the recipient of an NF-e: the distribution of the
// documents issued to a CNPJ (by the last NSU received, or one note by its access key; each
// document comes base64-encoded and gzip-compressed in a docZip), and the recipient's events of
// organ 91 (Confirmação, Ciência, Desconhecimento, Operação não Realizada).

#include "Documento.h"
#include "Mensagens.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace dfe {

constexpr int kOrgaoNacional = 91;

// One document of a distribution answer. A note's summary (resNFe) and the full note (procNFe)
// carry the note's fields; events (resEvento, procEventoNFe) carry only their key, in `chaveEvento`.
struct DocumentoDistribuido {
    QString nsu;
    QString schema;            // "resNFe_v1.01.xsd", "procNFe_v4.00.xsd", "resEvento_v1.01.xsd", ...
    QByteArray xml;            // unpacked
    QString chave;             // the note's key, for resNFe and procNFe; empty for events
    QString chaveEvento;       // the key an event refers to
    QString tpEvento;
    QString cnpjCpf, xNome, ie, vNF, dhEmi, dhRecbto;
    int cSitNFe = 0;           // 1 authorised, 2 denied, 3 cancelled, 4 closed
    bool resumo() const { return schema.startsWith(QLatin1String("resNFe")); }
    bool completo() const { return schema.startsWith(QLatin1String("procNFe")); }
    bool evento() const { return !resumo() && !completo(); }
};

struct RespostaDistribuicao {
    int cStat = 0;
    QString xMotivo, ultNSU, maxNSU, dhResp;
    std::vector<DocumentoDistribuido> documentos;
    QByteArray retorno;        // retDistDFeInt as received
};

// "AUTORIZADA", "DENEGADA", "CANCELADA", "ENCERRADA"; empty for another code.
QString textoSituacaoDFe(int cSitNFe);

// The requests (distDFeInt 1.01). NSU: digits, padded to 15.
QString nsu15(const QString &nsu);
QByteArray mensagemDistNSU(Ambiente amb, int cUFAutor, const QString &cnpjCpf, const QString &ultNSU);
QByteArray mensagemDistChave(Ambiente amb, int cUFAutor, const QString &cnpjCpf, const QString &chave);

// The answer read; throws std::runtime_error when it is no retDistDFeInt or a docZip cannot be unpacked.
RespostaDistribuicao leRetornoDistribuicao(const QByteArray &retDistDFeInt);

// docZip: base64 of a gzip stream.
QByteArray descompactaDocZip(const QByteArray &base64);
QByteArray compactaDocZip(const QByteArray &xml);

// The recipient's events. NaoRealizada takes a reason of 15 to 255 characters; the others none.
enum class Manifestacao { Confirmacao, Ciencia, Desconhecimento, NaoRealizada };
QString tpEventoManifestacao(Manifestacao m);
EventoNFe eventoManifestacao(const QString &chave, const QString &cnpjDestinatario, Manifestacao m, Ambiente amb,
                             const QDateTime &dhEvento, const QString &xJust = {});

} // namespace dfe

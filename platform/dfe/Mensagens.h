#pragma once
// Requests to the tax authority's services and the processed documents kept afterwards
// (nfeProc, procEventoNFe, procInutNFe). Written here and only here.

#include "Assinador.h"
#include "Documento.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

namespace dfe {

QByteArray mensagemEnviNFe(const QByteArray &nfeAssinada, qint64 idLote, bool sincrono);
QByteArray mensagemConsReciNFe(Ambiente amb, const QString &nRec);
QByteArray mensagemConsSitNFe(Ambiente amb, const QString &chave);
QByteArray mensagemConsStatServ(Ambiente amb, int cUF);
QByteArray mensagemConsCad(const QString &uf, const QString &cnpj, const QString &cpf, const QString &ie);

// An event of a document: cancellation (110111), correction letter (110110) or any other type, whose
// detEvento fields are given in order. The event is signed on infEvento.
struct EventoNFe {
    int cOrgao = 0;
    Ambiente tpAmb = Ambiente::Homologacao;
    QString CNPJ, CPF;
    QString chave;
    QDateTime dhEvento;
    QString tpEvento;
    int nSeqEvento = 1;
    QString descEvento;
    std::vector<std::pair<QString, QString>> detalhes;   // after descEvento
    QByteArray detalhesXml;                               // groups written after detalhes, as given
    QString id() const;                                   // "ID" + tpEvento + key + nSeqEvento (2 digits)
    QString schemaEnvio() const;                          // the envEvento schema of the type
};
EventoNFe eventoCancelamento(const QString &chave, const QString &nProt, const QString &xJust, Ambiente amb,
                             const QDateTime &dhEvento);
EventoNFe eventoCartaCorrecao(const QString &chave, const QString &xCorrecao, int nSeqEvento, Ambiente amb,
                              const QDateTime &dhEvento);
QByteArray eventoAssinado(const EventoNFe &e, const Assinador &a);
QByteArray mensagemEnvEvento(const QByteArray &eventoAssinado, qint64 idLote);

struct Inutilizacao {
    int cUF = 0;
    Ambiente tpAmb = Ambiente::Homologacao;
    int ano = 0;                 // two digits
    QString CNPJ;
    int modelo = 65;
    int serie = 1;
    qint64 nNFIni = 0, nNFFin = 0;
    QString xJust;               // 15 to 255 characters
    QString id() const;
};
QByteArray inutilizacaoAssinada(const Inutilizacao &i, const Assinador &a);

// Processed documents: the signed request with the authority's answer.
QByteArray nfeProc(const QByteArray &nfeAssinada, const QByteArray &protNFe);
QByteArray procEventoNFe(const QByteArray &eventoAssinado, const QByteArray &retEvento);
QByteArray procInutNFe(const QByteArray &inutAssinada, const QByteArray &retInutNFe);

} // namespace dfe

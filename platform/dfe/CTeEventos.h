#pragma once
// The road CT-e's events of layout 4.00 (cancellation 110111 and correction letter 110110), each an
// eventoCTe signed on infEvento and sent alone to CTeRecepcaoEventoV4, and the voiding of a range
// of numbers (inutCTe signed on infInut, CTeInutilizacaoV4). An accepted event gives its
// procEventoCTe, a homologated voiding its procInutCTe, in the answer's `processado`.

#include "CTe.h"
#include "ClienteSefaz.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace dfe {

enum class TipoEventoCTe { CartaCorrecao = 110110, Cancelamento = 110111 };

struct CorrecaoCTe {          // infCorrecao
    QString grupo, campo, valor;
    int nroItem = 0;          // left out unless 1 to 99
};

struct EventoCTe {
    TipoEventoCTe tipo = TipoEventoCTe::Cancelamento;
    Ambiente tpAmb = Ambiente::Homologacao;
    QString CNPJ;             // digits
    QString chave;
    QDateTime dhEvento;       // now when invalid
    int nSeq = 1;
    QString nProt, xJust;     // cancellation
    std::vector<CorrecaoCTe> correcoes;
};

// The literal the correction letter's layout demands.
extern const char *const kCondicaoUsoCCeCTe;

// "ID" + tpEvento + key + nSeqEvento in three digits.
QString idEventoCTe(const EventoCTe &e);
// The unsigned <eventoCTe>. Throws std::invalid_argument for a value the layout cannot carry.
QByteArray serializaEventoCTe(const EventoCTe &e);
// Faults against eventoCTe_v4.00.xsd and of the detEvento group against its own schema.
QStringList validaEventoCTe(const QByteArray &xml);
QByteArray montaProcEventoCTe(const QByteArray &eventoAssinado, const QByteArray &retEvento);
// Signs and sends; cStat/xMotivo/nProt of the retEventoCTe, processado on 134, 135 and 136.
// `assinado` receives the signed event.
RespostaSefaz enviaEventoCTe(ClienteSefaz &cliente, const EventoCTe &e, const Assinador &a, QByteArray *assinado = nullptr);

struct InutilizacaoCTe {
    Ambiente tpAmb = Ambiente::Homologacao;
    int cUF = 0;
    int ano = 0;              // two digits
    QString CNPJ;             // digits
    int modelo = 57;
    int serie = 0;
    qint64 inicial = 0, final = 0;
    QString xJust;
};
// "ID" + cUF + CNPJ + mod + serie (3) + first (9) + last (9).
QString idInutilizacaoCTe(const InutilizacaoCTe &i);
QByteArray serializaInutCTe(const InutilizacaoCTe &i);
QStringList validaInutCTe(const QByteArray &xml);
QByteArray montaProcInutCTe(const QByteArray &inutAssinado, const QByteArray &retInut);
// Signs and sends; cStat 102 gives the procInutCTe.
RespostaSefaz inutilizaCTe(ClienteSefaz &cliente, const InutilizacaoCTe &i, const Assinador &a, QByteArray *assinado = nullptr);

} // namespace dfe

#pragma once
// The rules of the NFS-e list ("NFS-e Emitidas") without widgets: the list statement per tab and
// search, the counters and totals of the cards and the totals bar, the summary, the checks of the
// actions (period, delete question, link, XML copy) and the cancellation's record.

#include "db/Decimal.h"

#include <QDate>
#include <QString>
#include <QVariantHash>

namespace db {
class Connection;
}

namespace nfse {

// Tab 0 "Todas", 1 "Pendentes", 2 "Autorizadas", 3 "Canceladas", 4 "Com erro".
struct TFiltroListaNFSe {
    int empresa = 0;
    QDate inicio, fim;
    QString busca;   // customer name, any case
    int aba = 0;
};

// The list statement (newest first) and its parameters.
QString SqlListaNFSe(const TFiltroListaNFSe &aFiltro, QVariantHash &oParametros);

struct TTotaisListaNFSe {
    int quantidade = 0;
    int porSituacao[5] = {0, 0, 0, 0, 0};   // [1] to [4]: "1" to "4"
    db::Decimal autorizadas, canceladas;
    bool lido = false;
};
// The counters over the company, period and search (the tab aside); a failure logs the error
// "contadores da lista" and gives zeros.
TTotaisListaNFSe TotaisListaNFSe(db::Connection &c, const TFiltroListaNFSe &aFiltro);
// "1 NFS-e no período" / "n NFS-e no período": the tab's state count (the total on "Todas").
QString ResumoListaNFSe(const TTotaisListaNFSe &t, int aAba);
// The totals bar: authorised counts on "Todas" and "Autorizadas", cancelled on "Todas" and
// "Canceladas" (shown only above zero); zero elsewhere.
db::Decimal TotalAutorizadasDaAba(const TTotaisListaNFSe &t, int aAba);
db::Decimal TotalCanceladasDaAba(const TTotaisListaNFSe &t, int aAba);

// Both dates given and the start not after the end; false with the dialog's title and text.
bool PeriodoListaValido(const QDate &aInicio, const QDate &aFim, QString &oTitulo, QString &oMsg);
// The badge colour of a state: "2" #198754, "3" #6C757D, "4" #DC3545, else #0D6EFD.
QString CorSituacaoNFSe(const QString &aSituacao);

// Deleting a record: false with the warning when the state does not allow it; else the question.
bool PerguntaExcluirNFSe(const QString &aSituacao, int aCodigo, int aRps, const QString &aProtocolo, QString &oTexto);

// Only an http or https address is copied and opened (a key kept as the link, a local path or
// another scheme is not).
bool LinkVerificacaoAbrivel(const QString &aLink);
// The copy's extension by the first non-blank character: "{" .json, "<" .xml, else .txt.
QString ExtensaoCopiaXml(const QString &aXml);
// Writes the copy (UTF-8) as <root>/Consulta/nfse_<code><ext>; the path, empty on failure.
QString GravarCopiaXml(const QString &aRaiz, int aCodigo, const QString &aXml);

// The accepted cancellation on the row: state "3" and MOTIVO "CANCELADA: " + reason (800), on the
// shared transaction, committed. The text of the order's event ("NFS-e n CANCELADA: " + 150).
void GravarCancelamentoNFSe(db::Connection &c, int aCodigo, const QString &aMotivo);
QString EventoCancelamentoNFSe(const QString &aNumero, const QString &aMotivo);

} // namespace nfse

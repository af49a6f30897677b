#pragma once
// The NF-e list's actions on the selected note that leave its situation at the authority alone:
// the duplicate as a new open note, the DANFE printed from the stored XML, the files sent through
// the messaging program, the XML saved under its proposed name, and the list's HTML report.
// No widgets: the screen asks and shows.

#include "fiscal/nfe/lista/ListaNFe.h"
#include "platform/reports/Relatorio.h"

#include <QString>
#include <QStringList>
#include <functional>

class TDados;
class TRelatorioHtml;

namespace nfe {

class TNotaNFe;

// Header columns the duplicate never takes from its source: its own code, company, situation,
// dates and number, what the authority gave the source (key, protocol, XML), the WhatsApp
// send, and the links to the documents the source came from (sale, quotation, note, cash,
// service order, web order) with their flag, so that the copy stands alone.
const QStringList &ColunasNaoDuplicadas();
// Item columns the duplicate does not copy (note, code, operation value and weights).
const QStringList &ColunasItemNaoDuplicadas();

// "Duplicar": a new open note of the active company with every other column of `origem`, dated
// today, numbered from the fiscal counter when it is posted, and the source's items posted on it
// through the note's item rules (EVENDA 'N', nothing moved yet: the copy moves its own stock);
// all of it in one unit of work. The new note's code.
int DuplicarNFe(TDados &d, int origem);
// The items of `origem` posted on the open `nota` (inside its unit of work).
void DuplicaItens(TDados &d, TNotaNFe &nota, int origem);

// "Salvar XML...": key + "-nfe.xml" when the trimmed key has 44 characters, else
// "NFe-" + number + "-serie-" + series + ".xml".
QString NomeProposto(const QString &chave, int numero, const QString &serie);
// The chosen name with ".xml" appended when it has another extension (or none).
QString ComExtensaoXml(const QString &arquivo);
// Writes the stored XML into `arquivo` after reading it as a note; the error text, empty on
// success ("Não foi possível interpretar o XML desta nota.", "Não foi possível salvar o XML: ...",
// "Falha ao gravar o arquivo XML.").
QString SalvarXmlNFe(const QString &xml, const QString &arquivo, QString *tituloErro = nullptr);

// The DANFE of a listed note, from its stored XML: portrait or simplified, marked cancelled on
// '3', with the note's approximate taxes, `imprimir` showing it with VENDAS_PARAMETROS.NCOPIAS
// copies; an authorised note ('2') also gets its PDF in VENDAS_PARAMETROS.PATHPDF. The PDF written
// (empty when none). Raises on a note without XML.
using TImprimirRelatorio = std::function<void(const relatorio::TRelatorio &rel, int copias, const QString &titulo)>;
QString ImprimirDanfeDaLista(TDados &d, const TLinhaNFe &nota, bool simplificado, const TImprimirRelatorio &imprimir,
                             const QString &pastaRelatorios = {});

// WhatsApp of a note: "NFe Numero <n> Serie <s>" .pdf and .xml in the folder "PDF" beside the
// program, from the stored XML.
struct TArquivosWhatsNFe {
    QString Pdf, Xml;
};
QString NomeDocumentoWhatsNFe(int numero, const QString &serie);
TArquivosWhatsNFe GerarArquivosWhatsNFe(TDados &d, const TLinhaNFe &nota, const QString &pasta, const QString &pastaRelatorios = {});
QString MensagemWhatsNFe(int numero);
// The note was queued: ENVIO_WHATS_STATUS 1 and the two paths, committed.
void GravarEnvioWhatsNFe(TDados &d, int codigo, const TArquivosWhatsNFe &a);

// The list's HTML report ("Lista de NF-e"): the subtitle of the card, period and customer
// (empty customer text: every customer), and the rows of the list as it is filtered. The number
// of rows read into `rel`.
QString SubtituloRelatorioNFe(int situacao, const QDate &de, const QDate &ate, const QString &cliente);
int MontarRelatorioListaNFe(db::Connection &c, const TFiltroListaNFe &f, TRelatorioHtml &rel);

} // namespace nfe

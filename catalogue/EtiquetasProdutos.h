#pragma once
// Product labels without a screen: the search of the label screens (the company's products by
// description), the list of labels to print (one row per label), the fifteen label models of
// the Relatorio folder and the five fixed layouts of the standard label screen (report
// templates of platform/reports, to preview, PDF or a printer by name), and the raw EPL2 lines
// of a label pair for a label printer on a device, network, CUPS queue or file port.

#include "platform/db/Decimal.h"
#include "platform/reports/Relatorio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <vector>

class TDados;
class TSelecaoEtiquetas;

namespace etiquetas_produtos {

using TLinhaEtiqueta = QVariantHash; // column names in upper case

// The columns of the screens' lists (the frxDBProduto dataset of the templates).
extern const QStringList Colunas;

// Search type 0 barcode (containing), 1 code (a text that is not a number looks for 0),
// 2 description (containing): the company's products by description.
QString Consulta(int tipo, const QString &texto, int empresa, QVariantHash &parametros);
std::vector<TLinhaEtiqueta> Buscar(TDados &d, int tipo, const QString &texto);

// The quantity typed in the prompt: a whole number, kept within 1 to 9999; false when it is not
// a whole number ("Quantidade invalida, digite uma quantidade valida.").
bool LerQuantidade(const QString &texto, int &quantidade);
// `quantidade` rows copying the product's columns (and the collection).
void Adicionar(std::vector<TLinhaEtiqueta> &lista, const TLinhaEtiqueta &produto, int quantidade, const QString &colecao = {});
// Copies the shared selection into the list, then empties and closes it; the rows copied.
int TrazerSelecao(TSelecaoEtiquetas &selecao, std::vector<TLinhaEtiqueta> &lista);

// The models of the PDF label screen, in the combo's order, and their template file
// (<program folder>/Relatorio/<caption without blanks>.xml; the preview variant ends in P.xml).
const QStringList &Modelos();
QString ArquivoModelo(const QString &pastaPrograma, int modelo, bool previa = false);
// The list as the templates' dataset frxDBProduto.
relatorio::TTabela Tabela(const std::vector<TLinhaEtiqueta> &lista);
// The model loaded with the list (and FANTASIA); raises "Relatório não encontrado: <file>".
void PrepararModelo(relatorio::TRelatorio &rel, const QString &arquivo, const std::vector<TLinhaEtiqueta> &lista,
                    const QString &fantasia = {});

// The standard label screen's layouts by "Tamanho/Tipo" and "Colunas": the template text, or
// empty when that choice prints nothing (two columns with an unknown size).
QString LayoutPadrao(const QString &tamanho, int colunas);
void PrepararPadrao(relatorio::TRelatorio &rel, const QString &tamanho, int colunas, const std::vector<TLinhaEtiqueta> &lista,
                    const QString &fantasia);

// EPL2 text between quotes: '\' and '"' escaped with a backslash, line breaks dropped.
QString EscaparEpl2(const QString &texto);
// The lines of the label pairs (CR LF after each), in code page 850.
QByteArray LinhasZebra(const std::vector<TLinhaEtiqueta> &lista, const QString &fantasia);
// Sends them to a port of the label-printer layer ("com1", "lpt1", "/dev/usb/lp0",
// "host:9100", "raw:FILA", "file:caminho"); raises impressao::EImpressora on a port failure.
void EnviarZebra(const QString &porta, const QByteArray &linhas);

} // namespace etiquetas_produtos

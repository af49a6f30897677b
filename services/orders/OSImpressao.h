#pragma once
// The printout of a service order (or of a budget): a self-contained HTML page in A4 that its
// own script switches to an 80 mm roll, asks the viewer to print on the terminal's receipt
// printer ("termica80") or to send as a PDF ("whatsapp"). Built from the database by order
// number through the data module of the calling thread (DadosOS); no widgets.

#include <QDateTime>
#include <QString>

namespace os {

class TImpressaoOS {
public:
    // The page of the order. False (oMsg "A OS nao tem itens para imprimir!") when the order
    // has no item; database failures raise.
    static bool MontarPagina(int aOS, QString &oHtml, QString &oMsg);
    // "OS_" + number + "_" + yyyyMMdd_hhmmss + ".html"
    static QString NomeArquivo(int aOS, const QDateTime &aQuando);
    // Writes the page under TRelatorioHtml::PastaRelatorios() (UTF-8 with a byte-order mark,
    // CR LF lines); the full path. A failure to write raises std::runtime_error.
    static QString GravarArquivo(int aOS, const QString &aHtml);
    // Builds and writes the page: the path, or empty with oMsg when there is nothing to print.
    static QString Gerar(int aOS, QString &oMsg);

    // Quantities as ",0.###" and hours as "hh:mm" (whole minutes, rounded).
    static QString FormatarQtd(const QString &aDecimal);
    static QString FormatarHoras(const QString &aHorasDecimal);

    // The emission stamp and the file's time; tests fix it (invalid: now).
    static QDateTime Agora;
};

} // namespace os

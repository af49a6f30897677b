#pragma once
// Download of the published IBPT file from a web folder (Qt Network; http or https only).

#include <QString>
#include <QUrl>

namespace ibpt {

// The folder address with the file name after it ("https://x/ibpt" + "TabelaIBPTaxSP.csv").
QUrl UrlDoArquivoIBPT(const QString &pasta, const QString &nome);
// Fetches `url` into `destino` (replaced only when the whole file came). False with the reason
// (HTTP status or network text) in `erro`. Runs a local event loop: the screen keeps painting.
// `caConfiavel`: a CA file trusted besides the system's (a server signed by its own CA).
bool BaixarArquivoIBPT(const QUrl &url, const QString &destino, QString &erro, const QString &caConfiavel = QString(),
                       int tempoMs = 120000);

} // namespace ibpt

#pragma once
// Writes a benchmark's output file (a document, a page, a certificate); a failure is told on
// stderr and the run goes on.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

namespace carga {

inline void grava(const QString &caminho, const QByteArray &dados)
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size())
        std::fprintf(stderr, "não gravou %s\n", qPrintable(caminho));
}

} // namespace carga

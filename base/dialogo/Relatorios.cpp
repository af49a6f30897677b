/*
 * Passes a finished report to the installed viewer, or logs the file's path when there is none.
 */
#include "base/dialogo/Relatorios.h"

#include "base/log/Log.h"

namespace {
TRelatorios::TExibir GExibir;
}

void TRelatorios::Exibir(const QString &arquivo, const QString &titulo) {
    if (GExibir) {
        GExibir(arquivo, titulo);
        return;
    }
    TLog::Info(QStringLiteral("Relatorio"), titulo, QStringLiteral("sem visualizador: ") + arquivo);
}

void TRelatorios::Instalar(TExibir exibir) { GExibir = std::move(exibir); }

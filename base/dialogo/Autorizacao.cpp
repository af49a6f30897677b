/*
 * Keeps one process-wide answer function: Instalar replaces it, Instalada tests it, and Autorizar
 * hands it the reason and returns its bool unchanged.
 */
#include "base/dialogo/Autorizacao.h"

#include <stdexcept>

namespace {
TAutorizacaoSupervisor::TPedir GPedir;
}

bool TAutorizacaoSupervisor::Autorizar(const QString &motivo) {
    if (!GPedir)
        throw std::runtime_error(
            QStringLiteral("Autorização do supervisor sem janela nem resposta: %1").arg(motivo).toStdString());
    return GPedir(motivo);
}

void TAutorizacaoSupervisor::Instalar(TPedir pedir) { GPedir = std::move(pedir); }
bool TAutorizacaoSupervisor::Instalada() { return bool(GPedir); }

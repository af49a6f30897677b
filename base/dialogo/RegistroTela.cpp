/*
 * Forwards log lines and failures to two replaceable global hooks. A call to an unbound hook is
 * dropped, and an exception thrown inside a hook stops here, so reporting never interrupts the
 * work being reported.
 */
#include "base/dialogo/RegistroTela.h"

#include "base/log/Log.h"
#include "base/util/Diagnostico.h"

TRegistroDoTema TemaAoRegistrar;
TFalhaDoTema TemaAoFalhar;

void RegistrarNoTema(TNivelDoTema nivel, const QString &contexto, const QString &operacao,
                     const QString &texto) {
    if (!TemaAoRegistrar) return;
    try {
        TemaAoRegistrar(nivel, contexto, operacao, texto);
    } catch (...) {
    }
}

void FalhaNoTema(const QString &contexto, const std::exception &e) {
    if (!TemaAoFalhar) return;
    try {
        TemaAoFalhar(contexto, e);
    } catch (...) {
    }
}

// Overwrites whatever both hooks held, so a test that captures the log must bind its own hooks
// after this call.
void LigarRegistroAoLog() {
    TemaAoRegistrar = [](TNivelDoTema nivel, const QString &contexto, const QString &operacao, const QString &texto) {
        switch (nivel) {
        case ntInfo: TLog::Info(contexto, operacao, texto); break;
        case ntAviso: TLog::Aviso(contexto, operacao, texto); break;
        case ntErro: TLog::Erro(contexto, operacao, texto); break;
        }
    };
    TemaAoFalhar = [](const QString &contexto, const std::exception &e) { TDiagnostico::Registrar(contexto, e); };
}

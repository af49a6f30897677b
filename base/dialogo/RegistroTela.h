#pragma once
// The two hooks through which the screens and the dialog service log (each question and its
// answer, a failure shown to the operator): bound once by each program's start-up to the
// operation log; tests bind them to capture what was logged.

#include <QString>
#include <exception>
#include <functional>

enum TNivelDoTema { ntInfo, ntAviso, ntErro };

using TRegistroDoTema = std::function<void(TNivelDoTema nivel, const QString &contexto,
                                           const QString &operacao, const QString &texto)>;
using TFalhaDoTema = std::function<void(const QString &contexto, const std::exception &e)>;
extern TRegistroDoTema TemaAoRegistrar;
extern TFalhaDoTema TemaAoFalhar;
void RegistrarNoTema(TNivelDoTema nivel, const QString &contexto, const QString &operacao,
                     const QString &texto);
void FalhaNoTema(const QString &contexto, const std::exception &e);
// Binds both hooks to the operation log and the exception diagnostics.
void LigarRegistroAoLog();

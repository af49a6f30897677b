#pragma once
// The checkout's refusal to run on a database it cannot trust: migrations still pending, or a
// check that could not tell.

#include "core/maintenance/Migracoes.h"

class TDados;

// True when the checkout must not start: the "Banco desatualizado" box (the number of pending
// migrations) or, when the check itself failed, the reason. Nothing is written.
bool RecusarBancoDoVuk(db::Connection &Conexao, const QByteArray &Fonte = RecursoMigracoes());
QString TextoFalhaConferenciaBanco(const QString &Erro);

#pragma once
// Kinds of dialog and the live state of an input field under validation.

#include <QString>
#include <functional>

enum TTipoDialogo { tdInfo, tdAviso, tdPergunta, tdErro, tdSucesso };

struct TEstadoCampo {
    QString Texto;               // message shown under the input
    TTipoDialogo Nivel = tdInfo; // its colour
    bool Libera = false;         // the value may be confirmed
};

using TValidarCampo = std::function<TEstadoCampo(const QString &)>;

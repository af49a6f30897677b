#pragma once
// Captures what the kit writes through its log hook.
#include "ui/Tema.h"

#include <QStringList>

struct TCapturaTema {
    QStringList linhas;
    TRegistroDoTema antes;
    TCapturaTema() {
        antes = TemaAoRegistrar;
        TemaAoRegistrar = [this](TNivelDoTema n, const QString &c, const QString &o, const QString &t) {
            linhas << QStringLiteral("%1|%2|%3|%4").arg(int(n)).arg(c, o, t);
        };
    }
    ~TCapturaTema() { TemaAoRegistrar = antes; }
};

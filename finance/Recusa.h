#pragma once
// A refused action of the finance rules: the dialog's title, its text and the field that gets
// the focus. The screens show it through the dialog service.

#include <QString>

namespace financeiro {

struct Recusa {
    QString titulo;    // "Falta preencher", "Atenção"
    QString mensagem;
    QString campo;
};

} // namespace financeiro

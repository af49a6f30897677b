#pragma once
// A refused action of the finance rules: the dialog's title, its text and the field that gets
// the focus. The screens show it through the dialog service.

#include <QString>

#include <functional>
#include <stdexcept>

namespace financeiro {

struct Recusa {
    QString titulo;    // "Falta preencher", "Atenção"
    QString mensagem;
    QString campo;
};

// A settlement whose title changed between the screen's read and the write (another user
// settled it meanwhile): nothing was written, and the user is told to refresh the list.
inline QString TextoTituloBaixadoPorOutro()
{
    return QStringLiteral("Este título foi baixado por outro usuário. Atualize a lista.");
}
class TituloAlterado : public std::runtime_error {
public:
    TituloAlterado() : std::runtime_error(TextoTituloBaixadoPorOutro().toStdString()) {}
};
// What a settlement that kept losing its row to another terminal says instead of the engine's text.
inline QString TextoTituloEmUso()
{
    return QStringLiteral("Este título está sendo baixado em outro terminal. Tente de novo em instantes.");
}

// Runs a settlement `trabalho` (its own transaction each time) again while it loses its row to
// another terminal that then commits: the next attempt reads the title as that terminal left
// it. A conflict that outlasts the retries, or any other engine failure, reaches the user as a
// Portuguese text (the engine's own goes to the log only).
int ComRepeticaoEmConflito(const QString &operacao, const std::function<int()> &trabalho);

} // namespace financeiro

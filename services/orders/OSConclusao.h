#pragma once
// Approving a budget and concluding an order from the editor: the checks it asks about before
// the status move (items, running service lines, lines without technician, technicians without
// a commission rate) and the approver's name.

#include <QString>

namespace os {

class TConclusaoOS {
public:
    static int Itens(int aOS);
    // Service lines started and not finished (TIPO "S", SITUACAO "A").
    static int ServicosEmExecucao(int aOS);
    // Service lines worth something (QTD x PRECO above 0) without a technician.
    static int ServicosSemTecnico(int aOS);
    // The distinct names of the technicians of service lines worth something whose commission
    // rate is empty or 0, joined by ", ".
    static QString TecnicosSemComissao(int aOS);
    // APROVADO_POR := the trimmed name (at most 60 characters), committed; an empty name changes nothing.
    static void GravarAprovadoPor(int aOS, const QString &aNome);
};

} // namespace os

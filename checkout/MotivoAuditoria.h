#pragma once
// The reason of a cancellation or deletion at the checkout: the fixed reasons, the check made
// on "Confirmar" and the text written into the audit trail.

#include <QString>
#include <QStringList>

namespace vuk {

class TMotivoAuditoria {
public:
    static const QStringList &Motivos();
    static constexpr int MaxDetalhe = 200;
    static constexpr int MaxMotivo = 255;
    // The refusal of "Confirmar" (empty when it may close): no reason chosen, or "Outro" with
    // an empty detail.
    static QString Validar(int indice, const QString &detalhe);
    // The reason, " - " and the trimmed detail when there is one, cut to 255; empty without a reason.
    static QString Montar(int indice, const QString &detalhe);
    static bool EhOutro(const QString &motivo);
};

} // namespace vuk

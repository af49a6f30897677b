/*
 * Builds the audit text of a cancellation from an index into a fixed list of reasons and a free
 * detail. Validar has to be asked first: Montar repeats only the range check, not the demand for a
 * detail on the last reason.
 */
#include "checkout/MotivoAuditoria.h"

namespace vuk {

const QStringList &TMotivoAuditoria::Motivos()
{
    static const QStringList lista{
        QStringLiteral("Cliente desistiu da compra"),
        QStringLiteral("Erro de digitação do operador"),
        QStringLiteral("Item ou produto trocado"),
        QStringLiteral("Quantidade incorreta"),
        QStringLiteral("Preço incorreto"),
        QStringLiteral("Cupom ou venda de teste"),
        QStringLiteral("Cliente sem saldo / desistiu no pagamento"),
        QStringLiteral("Outro (especificar no detalhe)"),
    };
    return lista;
}

bool TMotivoAuditoria::EhOutro(const QString &motivo)
{
    // Must stay equal to the last entry of Motivos(); if one text changes alone, that reason stops
    // demanding a detail.
    return motivo.compare(QStringLiteral("Outro (especificar no detalhe)"), Qt::CaseInsensitive) == 0;
}

QString TMotivoAuditoria::Validar(int indice, const QString &detalhe)
{
    if (indice < 0 || indice >= Motivos().size())
        return QStringLiteral("Escolha o motivo.");
    if (EhOutro(Motivos().at(indice)) && detalhe.trimmed().isEmpty())
        return QStringLiteral("Descreva o motivo no campo Detalhe.");
    return QString();
}

QString TMotivoAuditoria::Montar(int indice, const QString &detalhe)
{
    if (indice < 0 || indice >= Motivos().size())
        return QString();
    QString r = Motivos().at(indice);
    const QString d = detalhe.trimmed();
    if (!d.isEmpty())
        r += QStringLiteral(" - ") + d;
    // The reason comes first, so the cut shortens the detail's end.
    return r.left(MaxMotivo);
}

} // namespace vuk

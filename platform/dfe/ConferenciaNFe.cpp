/*
 * Runs the checks from the plain text tests to the signature and stops at the first failure; the
 * last one compares the protocol's digVal with the DigestValue that verificaAssinatura has just
 * filled in, so it cannot move earlier.
 */
#include "ConferenciaNFe.h"

#include "ClienteSefaz.h"

namespace dfe {

QString conferirNFeAutorizada(const QByteArray &xml, const NFeLida &lida, NFeConferida &nota)
{
    nota.lida = lida;
    // Cleared first, so an early return does not leave the signer of a previous document in
    // `nota`.
    nota.assinatura = {};
    if (!xml.contains("<nfeProc") || !xml.contains("<protNFe"))
        return QStringLiteral("O arquivo não traz o protocolo de autorização (nfeProc).");
    const QByteArray prot = elementoXml(xml, "infProt");
    const QString cStat = textoElemento(prot, "cStat").trimmed();
    if (cStat != QLatin1String("100") && cStat != QLatin1String("150"))
        return QStringLiteral("A nota não está autorizada (cStat %1).").arg(cStat.isEmpty() ? QStringLiteral("ausente") : cStat);
    if (lida.chave.size() != 44 || textoElemento(prot, "chNFe").trimmed() != lida.chave || lida.protocolo.trimmed().isEmpty())
        return QStringLiteral("O protocolo de autorização é de outra nota.");
    const QString motivo = verificaAssinatura(xml, "infNFe", nota.assinatura);
    if (!motivo.isEmpty())
        return QStringLiteral("Assinatura inválida: %1.").arg(motivo);
    if (nota.assinatura.digestValue.isEmpty() || textoElemento(prot, "digVal").trimmed() != nota.assinatura.digestValue)
        return QStringLiteral("O protocolo não é desta nota: o digVal dele difere do DigestValue da assinatura.");
    return QString();
}

bool assinadaPelaRaiz(const AssinaturaConferida &a, const QString &cnpj)
{
    // Both sizes are tested, so two empty or short values do not match; 12345678000195 and
    // 12345678000276 do, by 12345678.
    return cnpj.size() == 14 && a.cnpj.size() == 14 && a.cnpj.left(8) == cnpj.left(8);
}

} // namespace dfe

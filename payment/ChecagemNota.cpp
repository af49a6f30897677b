/*
 * Decides whether the document typed for a receipt lets the sale go on. A typed document is judged
 * by length and check digits alone; the state's limit on the total is consulted just for an
 * anonymous sale.
 */
#include "payment/ChecagemNota.h"

#include "fiscal/nfce/RegrasConsumidorNFCe.h"

namespace checagem {

ResultadoDocumento ConferirCpfCnpjNota(const QString &cpfNota, const QString &ufEmpresa, const Decimal &totalVenda)
{
    ResultadoDocumento r;
    QString doc = cpfNota;
    doc.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/')).remove(QLatin1Char(' '));
    // Eleven zeros count as no document, so "000.000.000-00" goes to the limit test below instead
    // of being refused as an invalid CPF.
    const bool anonimo = doc.isEmpty() || doc == QLatin1String("00000000000");
    if (!anonimo) {
        if (doc.size() != 11 && doc.size() != 14) {
            r.erro = QString::fromUtf8(kTamanhoInvalido);
            return r;
        }
        if (doc.size() == 11 && !CPFValido(doc)) {
            r.erro = QStringLiteral("CPF inválido: %1").arg(cpfNota.trimmed());
            r.focarCpf = true;
            return r;
        }
        if (doc.size() == 14 && !CNPJValido(doc)) {
            r.erro = QStringLiteral("CNPJ inválido: %1").arg(cpfNota.trimmed());
            r.focarCpf = true;
            return r;
        }
        // An identified consumer returns here, whatever the total.
        r.identificado = true;
        return r;
    }
    if (ExigeIdentificacaoConsumidor(ufEmpresa, totalVenda)) {
        r.erro = QStringLiteral("Informe o CPF/CNPJ do consumidor: acima de R$ ")
                 + LimiteIdentificacaoConsumidor(ufEmpresa).toBrazilian(2) + QStringLiteral(" o estado ")
                 + ufEmpresa.trimmed() + QStringLiteral(" não autoriza a NFC-e sem identificação.");
    }
    return r;
}

} // namespace checagem

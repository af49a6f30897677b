/*
 * Holds the fixed list of operation indicators and the text routines around it, together with the
 * sealing of web-service credentials and the label of an invoice's status. CodigoCIndOp and
 * RotuloCIndOp cut a "code=description" entry at its first equals sign, while DescricaoCIndOp goes
 * the other way and searches the list by code. SelarCredencialNFSe and LerCredencialNFSe are a
 * pair: what the first returns is what the second expects. The list is the only shared state and
 * is not changed after it is built.
 */
#include "services/nfse/RegistrosNFSe.h"

#include "platform/crypt/Segredo.h"

namespace nfse {

// Built once, on the first call, and returned by reference. A new entry needs its code directly
// followed by "=", because DescricaoCIndOp searches for exactly that prefix.
const QStringList &TabelaCIndOp()
{
    static const QStringList tabela{
        QStringLiteral("050101=Servico fisico em bem movel - na loja/bancada (assistencia)"),
        QStringLiteral("050102=Servico fisico em bem movel - no endereco do cliente"),
        QStringLiteral("050103=Servico fisico em bem movel - no endereco do destinatario"),
        QStringLiteral("050104=Servico fisico em bem movel - em outro local"),
        QStringLiteral("100301=Demais servicos (software/consultoria/remoto) - onerosa"),
        QStringLiteral("100302=Demais servicos - cliente no exterior"),
        QStringLiteral("100401=Demais servicos - nao onerosa"),
        QStringLiteral("020101=Operacao com bem imovel (direitos/obra)"),
        QStringLiteral("020201=Servico fisico sobre imovel - no local do imovel"),
        QStringLiteral("020301=Administracao/intermediacao de imovel"),
        QStringLiteral("030101=Servico sobre a pessoa - no estabelecimento do prestador"),
        QStringLiteral("030102=Servico sobre a pessoa - no endereco do cliente"),
        QStringLiteral("030103=Servico sobre a pessoa - no endereco do destinatario"),
        QStringLiteral("030104=Servico sobre a pessoa - em outro local"),
        QStringLiteral("040101=Evento (feira/congresso/espetaculo) - local do evento"),
        QStringLiteral("050201=Servicos portuarios"),
        QStringLiteral("060101=Transporte de passageiros"),
        QStringLiteral("070101=Transporte de carga - endereco de entrega"),
        QStringLiteral("070102=Transporte de carga - local de retirada"),
        QStringLiteral("080101=Exploracao de via (pedagio)"),
        QStringLiteral("100101=Espaco publicitario - operacao onerosa"),
        QStringLiteral("100102=Espaco publicitario - adquirente no exterior"),
        QStringLiteral("100201=Espaco publicitario - nao onerosa"),
        QStringLiteral("100501=Bens imateriais/direitos - onerosa"),
        QStringLiteral("100502=Bens imateriais/direitos - adquirente no exterior"),
        QStringLiteral("100601=Bens imateriais/direitos - nao onerosa"),
    };
    return tabela;
}

QString CodigoCIndOp(const QString &aEntrada)
{
    const int igual = aEntrada.indexOf(QLatin1Char('='));
    return (igual < 0 ? aEntrada : aEntrada.left(igual)).trimmed();
}

// The equals sign in the prefix forces a whole-code match: "0501" becomes "0501=" and does not
// find "050101=...". A blank code searches for "=" alone and finds nothing.
QString DescricaoCIndOp(const QString &aCodigo)
{
    const QString prefixo = aCodigo.trimmed() + QLatin1Char('=');
    for (const QString &e : TabelaCIndOp())
        if (e.startsWith(prefixo))
            return e.mid(prefixo.size());
    return QString();
}

// "050201=Servicos portuarios" becomes "050201 - Servicos portuarios". Text without an equals sign
// comes back merely trimmed.
QString RotuloCIndOp(const QString &aEntrada)
{
    const int igual = aEntrada.indexOf(QLatin1Char('='));
    if (igual < 0)
        return aEntrada.trimmed();
    return aEntrada.left(igual).trimmed() + QStringLiteral(" - ") + aEntrada.mid(igual + 1);
}

QStringList ColunasCredenciaisNFSe()
{
    return {QStringLiteral("NFSE_WS_SENHA"), QStringLiteral("NFSE_WS_CHAVE"), QStringLiteral("NFSE_WS_FRASE"), QStringLiteral("NFSE_WS_CHAVE_AUT")};
}

// Blank input stays an empty text instead of being sealed, so an unset credential remains
// recognisable as unset. Spaces around the secret are dropped before sealing.
QString SelarCredencialNFSe(const QString &aTexto)
{
    const QString t = aTexto.trimmed();
    return t.isEmpty() ? QString() : cripto::protegerSegredo(t);
}

// A blank column means no credential and returns empty without any attempt to open it.
QString LerCredencialNFSe(const QString &aArmazenado)
{
    const QString t = aArmazenado.trimmed();
    return t.isEmpty() ? QString() : cripto::revelarSegredo(t);
}

// Trimmed first, so a padded "2 " still reads as AUTORIZADA. An empty status falls through to
// PENDENTE.
QString RotuloSituacaoNFSe(const QString &aSituacao)
{
    const QString s = aSituacao.trimmed();
    if (s == QLatin1String("2"))
        return QStringLiteral("AUTORIZADA");
    if (s == QLatin1String("3"))
        return QStringLiteral("CANCELADA");
    if (s == QLatin1String("4"))
        return QStringLiteral("ERRO");
    return QStringLiteral("PENDENTE");
}

} // namespace nfse

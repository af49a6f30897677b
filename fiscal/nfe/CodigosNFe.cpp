#include "fiscal/nfe/CodigosNFe.h"

#include "core/data/Formatacao.h"
#include "fiscal/nfce/BandeirasCartao.h"

namespace nfe {

QString TPagDoTPPAG(int tppag)
{
    // The order of the stored list: DINHEIRO, CHEQUE, CARTÃO CREDITO, CARTÃO DEBITO, CREDITO LOJA,
    // VALE ALIMENTAÇÃO, VALE REFEIÇÃO, VALE PRESENTE, VALE COMBUSTÍVEL, DUPLICATA MERCANTIL,
    // BOLETO BANCÁRIO, DEPOSITO BANCÁRIO, PIX, TRANSF. BANCÁRIO, PROGRAMA FIDELIDADE, SEM PAGAMENTO,
    // REGIME ESPECIAL, OUTRO. The layout has no code of its own for REGIME ESPECIAL: "99".
    static const char *const codigos[] = {"01", "02", "03", "04", "05", "10", "11", "12", "13",
                                          "14", "15", "16", "17", "18", "19", "90", "99", "99"};
    if (tppag < 0 || tppag >= int(std::size(codigos)))
        return QStringLiteral("99");
    return QLatin1String(codigos[tppag]);
}

int ModFreteDoTipoFrete(const QString &tipoFrete)
{
    bool ok = false;
    const int n = tipoFrete.trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 4 ? n : 9;
}

QString TBandDoTPBANDEIRA(int tpbandeira)
{
    TBandeiraCartao b = TBandeiraCartao::Outros;
    if (tpbandeira >= 0 && tpbandeira <= 8)
        b = TBandeiraCartao(tpbandeira + 1);
    else if (tpbandeira >= 10 && tpbandeira <= 27)
        b = TBandeiraCartao(tpbandeira);
    return CodigoBandeira(b);
}

std::optional<int> IndPagDoINDPAG(int indpag)
{
    if (indpag == 0 || indpag == 1)
        return indpag;
    return std::nullopt;
}

int FinNFeDaFinalidade(const QString &finalidade)
{
    const int f = finalidade.trimmed().toInt();
    return f >= 0 && f <= 3 ? f + 1 : 1;
}

QString CEPOitoDigitos(const QString &cep)
{
    const QString d = formatacao::SoNumero(cep);
    if (d.isEmpty())
        return d;
    return d.rightJustified(8, QLatin1Char('0')).right(8);
}

} // namespace nfe

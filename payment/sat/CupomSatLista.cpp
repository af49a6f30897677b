#include "payment/sat/CupomSatLista.h"

#include "core/cash/ImpressoraTerminal.h"
#include "fiscal/taxfiles/sat/AcoesSat.h"
#include "payment/sat/CupomSat.h"

namespace sat {

void LigarCupomSatNaLista()
{
    satlista::CupomDaLista.Enviar = [](TDados &dados, TDMSat &modulo, int venda) {
        TCupomSat cupom(dados, modulo, venda);
        cupom.DefinirRetaguarda(true);
        cupom.Emitir();
    };
    satlista::CupomDaLista.TextoCancelamento = [](TDados &dados, TDMSat &modulo, int venda, const QByteArray &xml) {
        return TCupomSat(dados, modulo, venda).TextoExtratoCancelamento(xml);
    };
    satlista::CupomDaLista.TextoReimpressao = [](TDados &dados, TDMSat &modulo, int venda, const QByteArray &xml) {
        return TCupomSat(dados, modulo, venda).TextoReimpressao(xml);
    };
    // The extracts go where the coupon of a sale sends its own.
    satlista::CupomDaLista.Imprimir = [](const QString &extrato) {
        if (TCupomSat::OnImprimirExtrato)
            TCupomSat::OnImprimirExtrato(extrato);
        else
            DMImpressao().ImprimeTexto(extrato);
    };
}

} // namespace sat

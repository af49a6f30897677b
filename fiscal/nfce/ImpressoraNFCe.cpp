/*
 * Builds the callback that reprints a stored NFC-e from its XML; it holds dados by reference, so
 * dados must outlive it.
 */
#include "fiscal/nfce/ImpressoraNFCe.h"

#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"

namespace vuk {

TReimpressaoNFCe::Impressora ImpressoraNFCeArmazenada(TDados &dados)
{
    return [&dados](const TNFCeArmazenada &n) {
        TdmNFe dm(dados);
        dm.ImprimirNFe(n.Xml, n.Situacao, QStringLiteral("NFCe"), n.TribFed, n.TribMun, n.TribEst);
    };
}

} // namespace vuk

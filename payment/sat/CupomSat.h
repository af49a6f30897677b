#pragma once
// The SAT coupon (CF-e) of a sale, as the closing's transmit step runs it for a company that
// issues SAT or MF-e coupons: device status, the coupon built from the sale's NFCE_MASTER and
// NFCE_DETALHE rows and its payment rows, sending, recording the accepted coupon (which closes
// the sale), then printing its extract.
//
// The session number of the sending call is kept on NFCE_MASTER.SAT_SESSAO before the call, so a
// retry after a failure asks the device for that call's answer instead of issuing a second
// coupon. An accepted coupon is recorded at once; a printer failure afterwards leaves it recorded
// and the sale finished, and is answered in the result.

#include "fiscal/taxfiles/sat/DMSat.h"
#include "platform/sat/CFe.h"

#include <functional>

class TDados;

namespace sat {

struct TResultadoSat {
    QString chave;
    int numeroCFe = 0;
    QString erroImpressao;      // empty when the extract printed
    bool reaproveitado = false; // the answer of an earlier call was used, nothing was sent
};

// The CF-e payment means of a payment type ('D', 'C'...), by the same rules as the NFC-e's.
// Empty `bloqueio` when the type may go on a coupon.
struct TMeioCFe {
    QString cMP;
    bool cartao = false;
    QString bloqueio;
};
TMeioCFe MeioDoTipo(const QString &tipo, bool fezTef, const QString &modalidade, bool usaCreditoCliente, bool temCobrancaPix);

class TCupomSat {
public:
    TCupomSat(TDados &dados, TDMSat &modulo, int venda);
    // The back office sending a saved or offline coupon of the list: the coupon's till is the
    // row's FK_CAIXA, recording it writes the NFCE_MASTER row only (the sale was finished at the
    // checkout, its cash movement stays as it is) and no extract is printed.
    void DefinirRetaguarda(bool retaguarda) { FRetaguarda = retaguarda; }

    // The copy of the sale into its NFCE rows (the closing's receipt rows); default: nothing,
    // the transmit step made them already.
    static std::function<void(TDados &, int)> OnImportarPedido;
    static std::function<void(const QString &, int)> OnProgresso;
    // Prints the extract; default: the terminal's receipt printer.
    static std::function<void(const QString &)> OnImprimirExtrato;

    // The whole issue. Throws std::runtime_error with the text for the operator when the device
    // is not in operation, the coupon cannot be built, the sending fails or the device refuses
    // ("%d - %s"); nothing is recorded then.
    TResultadoSat Emitir();

    // The steps, public for tests.
    bool MontarCFe();                   // false when the sale has no item (after the message)
    RespostaSat EnviarCFe(DispositivoSat &dev, int sessao);
    void GravarCFe(const RespostaSat &r);
    QString TextoExtrato(const RespostaSat &r) const;
    // The extract of a stored coupon (its XML as recorded), and the cancellation extract of a
    // stored CFeCanc (XML_CANCELAMENTO); throws std::runtime_error when the text is not one.
    QString TextoReimpressao(const QByteArray &xml);
    QString TextoExtratoCancelamento(const QByteArray &xmlCancelamento) const;
    const CFe &Cupom() const { return FCupom; }

private:
    TDados &FDados;
    TDMSat &FModulo;
    int FVenda;
    int FCodigoNfce = 0;
    int FCaixaNfce = 0;
    bool FRetaguarda = false;
    CFe FCupom;
};

// The SAT issue of a sale as the transmit step calls it: configures the SAT settings for this
// terminal and issues the coupon (TCupomSat::Emitir). Throws with the operator's text; a printer
// failure after recording comes back in erroImpressao.
TResultadoSat EmitirCupomSat(TDados &dados, int venda);

} // namespace sat

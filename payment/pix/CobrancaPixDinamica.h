#pragma once
// The collection of a PIX amount by dynamic charges, in one or more parts: each part is a charge
// at the provider, recorded in the table PIX, followed by a query every third second until it is
// paid, removed or expires. The screen (payment/pix/ui/PixDinamico) shows what this class says
// and calls it on its keys and on its one-second timer; tests call it directly.

#include "finance/pix/DmPix.h"

#include <QImage>
#include <QString>
#include <functional>

namespace pix {

class TCobrancaPixDinamica {
public:
    TCobrancaPixDinamica(TDados &dados, TDmPix &modulo);

    // Set by the caller.
    db::Decimal rValorTotalPix;
    int iCodVenda = 0;
    bool bModoOS = false;
    int iBanco = 0;
    QString sDescricao, sNome, sDoc;

    // Read back.
    bool bAprovado = false;
    QString sRefPagamento;
    // A payment the provider confirmed that could not be stored: the text that stops the
    // conclusion, for the caller to show (the dialog closed unapproved; the charge stays in
    // LogPIX.txt and in the table PIX, as open, for the reconciliation). Empty otherwise.
    QString sErroGravacao;

    // The screen's side.
    std::function<void()> OnMudou;        // status, amounts, code or image changed
    std::function<void()> OnFechar;       // the dialog should close (approved or unable to configure)
    std::function<void()> OnPedirValor;   // a part was paid: the amount edit shows ValorSugerido and takes the focus
    // Prints the PIX receipt; default: the terminal's receipt printer. Failures are logged.
    static std::function<void(const QString &)> OnImprimirComprovante;

    // Configures the provider; false (after the error dialog) when it cannot.
    bool Abrir();
    // The amount typed; answers whether a charge is now pending. The sale's charges still open
    // or expired are asked at the provider first (one found paid counts, and no charge is made
    // then); the new charge's row, with its txid, is committed before the provider is called.
    // A refusal of the provider removes the row; no answer leaves it open, to be asked before
    // the next charge.
    bool Gerar(const QString &textoValor);
    // Called with "registrada" (the row committed) and "criada" (the provider answered);
    // tests stop the work there, as a kill would.
    static std::function<void(const QString &)> OnPontoDeGeracao;
    // One second of the timer. A charge whose time ran out is asked once more before it counts
    // as expired; while that query fails it stays pending.
    void Tick();
    // Whether the dialog may close now (asks when a charge is pending and not approved).
    bool PodeFechar();
    // The dialog closed: the QR image file goes.
    void Fechado();

    bool Pendente() const { return !FTxId.isEmpty(); }
    const QString &Status() const { return FStatus; }
    const QString &TxId() const { return FTxId; }
    const QString &BRCode() const { return FBRCode; }
    const QImage &Imagem() const { return FImagem; }
    db::Decimal ValorRestante() const { return FValorRestante; }
    db::Decimal ValorAtual() const { return FValorAtual; }
    int SegRestantes() const { return FSegRestantes; }
    // The remaining amount as the amount edit shows it ("40,00").
    QString ValorSugerido() const { return FValorRestante.toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }
    QString ArquivoQrCode() const;

    // The PIX receipt text of a confirmed charge.
    QString TextoComprovante(const QString &e2eid) const;
    // Amount typed as "1,30" or "1.30"; both separators become the decimal one, so "1.234,56" is refused.
    static std::optional<db::Decimal> LerValor(const QString &texto);

private:
    bool RegistrarCobrancaGerada(const QString &txid);
    // False (logged, sErroGravacao set) when the payment could not be stored.
    bool RegistrarPagamento(const QString &e2eid);
    void Pago(const QString &e2eid);
    void AtualizarStatusPixTab(const QString &status);
    void LimparCobranca(const QString &texto = QString());
    // A payment confirmed: the sale paid in full closes the dialog, a part asks for the rest.
    void AposPagamentoConfirmado();
    void Avisar(const QString &s) { FStatus = s; if (OnMudou) OnMudou(); }

    TDados &FDados;
    TDmPix &FModulo;
    QString FTxId, FBRCode, FStatus;
    QImage FImagem;
    int FCodigoPixTab = 0;
    db::Decimal FValorAtual, FValorRestante;
    int FSegRestantes = 0, FTickConsulta = 0;
    bool FConsultando = false;
};

} // namespace pix

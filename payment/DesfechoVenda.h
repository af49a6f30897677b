#pragma once
// The road of a paid sale on the closing form, without a screen: the conclusion (F10: checks,
// money, cards, PIX and the terminal's automatic outcome) and the fiscal transmit action (F4:
// destination, payment gate, settings, status of the authority, the three receipt steps, the
// offline issue). The closing form shows what these answer.

#include "payment/NFCeVenda.h"

#include <functional>
#include <memory>

namespace fechamento {

// What the form does after a conclusion.
enum class TFimConclusao { Parou, MostrarDesfecho, Finalizada, Pedido, Finalizar };

// The outcome buttons the terminal row shows.
struct TBotoesDesfecho {
    bool Transmitir = false, Pedido = false, Finalizar = false, NFe = false;
    bool MantemTransmitir = false;   // EXIBE_F3: "NFC-e Online" keeps its visibility
};

// What a till says when its row lets no sale be transmitted (a type of operation other than
// "NFCe - Transmitir" and no F4 on the outcome page): which setting of the terminal screen to
// change. Empty when the row transmits.
QString AvisoTerminalSemNFCe(const TTerminalVenda &t);

class TDesfechoVenda {
public:
    TDesfechoVenda(TDados &dados, int venda, nfce::TComponenteNFCe &componente);

    TNFCeVenda &NFCe() { return *FNFCe; }
    int Venda() const { return FVenda; }
    TDestinoDocumento Destino = ddImprimir;
    int PerguntasDeDestino = 0;     // how many times the destination was asked
    int Transmissoes = 0;           // how many transmit actions ran
    QString vTelaPEDIDO = QStringLiteral("N");
    TBotoesDesfecho Botoes;

    // Work given by the other parts of the closing. Defaults as their parts are not installed:
    // cards and PIX have nothing to do (true), SAT is not installed (nothing sent, false with the
    // message), the money step writes nothing (true).
    // The card walk gets the receipt's transmission: it runs between the approvals and their
    // confirmation, and raises when the receipt was not issued, so the walk undoes the cards.
    static std::function<bool(TDados &, int venda, const std::function<void()> &transmitir)> OnProcessarCartoes;
    static std::function<bool(TDados &, int venda)> OnCobrarPix;
    static std::function<bool(TDados &, int venda, QString &mensagem)> OnEmitirSAT;
    // The terminal's setting is named once per run of the program (tests clear it).
    static bool AvisouTerminalSemNFCe;
    std::function<bool()> Dinheiro;
    // Fills the fiscal component's settings (certificate, CSC, state, environment); the default
    // reads them through the fiscal data module. Raises with the reason when incomplete.
    std::function<void(nfce::TComponenteNFCe &)> ConfigurarComponente;
    std::function<void(const QString &, int)> Progresso;

    // F10 on a till.
    TFimConclusao Concluir();
    // F4. True when the sale was finished (the form closes as finished).
    bool Transmitir();
    // The conclusion's automatic transmit: at most once per conclusion.
    bool TransmitirNaConclusao();
    bool PerguntarDestinoCupom(const QString &titulo, const QString &pergunta);
    // The status check before the receipt: available only with cStat 107. Every other answer and
    // every failure means offline, but a TLS failure (server certificate, host name, an alert of
    // the handshake), which is a refusal: its text goes to `recusaTls` and no contingency follows.
    enum class TStatusSefaz { Disponivel, Indisponivel, RecusaTls };
    TStatusSefaz ConsultarStatusSefaz(QString &recusaTls);
    bool SefazDisponivel();

private:
    bool transmitir();
    TDados &FDados;
    int FVenda;
    nfce::TComponenteNFCe &FComp;
    std::unique_ptr<TNFCeVenda> FNFCe;
    bool FTransmitiuNaConclusao = false;
    bool FFinalizou = false;
};

} // namespace fechamento

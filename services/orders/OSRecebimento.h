#pragma once
// Receiving what a service order owes, without a screen: the payment methods the receive dialog
// lists, reading its value cells, the change that cash gives, the operator's open till, the
// check-only form of ReceberOS, and the labels of the editor's "Financeiro" page.

#include "platform/db/Decimal.h"

#include <QString>
#include <vector>

namespace os {

using db::Decimal;

struct TFormaRecebimentoOS {
    int Codigo = 0;
    QString Descricao;
    QString Tipo;          // FORMA_PAGAMENTO.TIPO trimmed: "D" cash, "I" PIX, ...
    bool UsaCred = false;  // spends the customer's credit
    bool UsaTef = false;   // PIN-pad TEF
    bool UsaSTef = false;  // POS terminal of the card-payment service
    int TefFin = 0;        // financing type of card payments (0 = ask)
    int TefParc = 1;       // most instalments
};

// One row of the receive grid: its method and the value typed.
struct TLinhaRecebimentoOS {
    TFormaRecebimentoOS Forma;
    Decimal Valor;
};

class TRecebimentoOS {
public:
    // Active methods offered at once (ATIVO and USAVD not "N"), by description.
    static std::vector<TFormaRecebimentoOS> Formas();
    // A value cell: "1.234,56" and "12.5" are read; unreadable or negative text is 0.
    static Decimal LerValor(const QString &aTexto);
    // "#,##0.00", or empty for 0.
    static QString TextoCelula(const Decimal &aValor);

    struct TTotais {
        Decimal Informado, Dinheiro, Credito;
    };
    static TTotais Totais(const std::vector<TLinhaRecebimentoOS> &aLinhas);

    // The rows to record, in grid order, after the change (the excess over the pending balance)
    // is taken from the cash rows; rows left with nothing are dropped. aIndices gets each
    // kept row's position in aLinhas.
    static std::vector<TLinhaRecebimentoOS> AplicarTroco(const std::vector<TLinhaRecebimentoOS> &aLinhas, const Decimal &aPendente,
                                                         std::vector<int> *aIndices = nullptr);

    // The logged-in user's open till (CONTAS with ID_USUARIO and SITUACAO "A"): its code and batch.
    static bool CaixaAbertoDoOperador(int &oCaixa, int &oLote);
    // VENDAS_PARAMETROS.CLIENTE_PADRAO of the first row (0 without one).
    static int ClientePadrao();
    // The transaction type of the card-payment service for a method's type letter.
    static int TipoTransacaoPOS(const QString &aLetra);

    // Labels of the "Financeiro" page.
    static QString SituacaoPagamento(const QString &aSituacao);  // "ESTORNADO" / "ATIVO"
    static QString SituacaoParcela(const QString &aSituacao);    // "BAIXADA" / "CANCELADA" / "EM ABERTO"
    enum class TAvisoEstorno { Nenhum, TEF, PIX };
    static TAvisoEstorno AvisoEstorno(const QString &aObservacao);
};

} // namespace os

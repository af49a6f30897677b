#pragma once
// The closing of a sale without a screen: the payment rows of the sale, the cards of the
// payment page with their letters, the amount entry (room, missing amount, change), the
// banknote suggestions, and the routines that finish a sale. The closing window calls these;
// tests drive them on a migrated database.

#include "core/data/Dados.h"
#include "platform/db/Decimal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace fechamento {

using db::Decimal;

// Letter of a payment row by its position (1-based) among the sale's rows: A to U, then W, X,
// Y, Z (V is skipped); any other position gets A.
QString FlagDaLinha(int posicao);

// Amount typed in the value field (formatacao::LerValorDigitado): "1.234,50" is 1234.50; empty or
// refused text is 0.
Decimal LerValor(const QString &texto);
// ",0.00" in the Brazilian form: "1.234,50".
QString FormatarValor(const Decimal &v);

// The banknotes the customer is likely to hand over for the amount `a` (at most five,
// ascending); none for an amount of 0 or less.
std::vector<Decimal> SugerirCedulas(const Decimal &a);

// Per-person value of a split bill, "0.00".
QString ValorPorPessoa(const Decimal &total, int pessoas);

// A payment row of the sale with its method's data.
struct TLinhaPagamento {
    int Codigo = 0;
    int IdForma = 0;
    QString Tipo;       // the row's TIPO, trimmed
    Decimal Valor;
    bool FezTef = false;
    QString Descricao;  // the method's DESCRICAO (empty when the method is gone)
    QString Atalho;     // the method's ATALHO
    QString Flag;       // letter by position
};

// One card of the payment page.
struct TCartao {
    int IdForma = 0;
    QString Tipo;
    QString Legenda;
    QString Tecla;      // the shortcut letter, empty when none
    QString Glifo;
    Decimal Valor;
    // Approved at a terminal: its amount is charged, stays on the sale and cannot change here.
    bool Aprovado = false;
};

// Cards from the rows, in row order; a letter goes only to the first card that asks for it.
std::vector<TCartao> MontarCartoes(const std::vector<TLinhaPagamento> &linhas);
// Icon of a card by its payment type.
QString GlifoDoTipo(const QString &tipo);
// Grid rows for a number of cards (two columns).
int LinhasDaGrade(int cartoes);

// What the value field shows.
struct TVestido {
    QString Rotulo;       // "A RECEBER", "AINDA FALTA" or "TROCO"
    quint32 Cor = 0;      // #RRGGBB
    bool SomenteLeitura = false;
    Decimal Valor;
};
TVestido VestirValor(const Decimal &total, const Decimal &recebido);

// The payment page without the widgets: the cards, the current card, what was received and
// the decisions of Enter, the letters, Esc and the banknotes. Storing goes through
// `Gravar` (method, value); concluding through `Concluir`.
class TPaginaPagamento {
public:
    enum class TResultado { Nada, Lancado, Recusado, Concluir, Desfeito, Cancelar };

    std::function<void(int idForma, const Decimal &valor)> Gravar;
    std::function<void()> Concluir;
    std::function<void(const QString &titulo, const QString &texto)> Avisar;
    int Venda = 0;
    bool Editavel = true;      // the main column is enabled
    bool PodeConcluir = true;  // "Concluir" is enabled and the payment page shows
    QString SemCedulas = QStringLiteral(",");

    void Montar(const std::vector<TLinhaPagamento> &linhas, const Decimal &total);
    // New values of the rows (after a store), by method.
    void AtualizarValores(const std::vector<TLinhaPagamento> &linhas);
    void PorTotal(const Decimal &total);

    const std::vector<TCartao> &Cartoes() const { return FCartoes; }
    int Corrente() const { return FCorrente; }
    void Selecionar(int indice);  // wraps around; negatives count from the end
    void PrimeiroDinheiro();      // the first cash card (the first card when none)
    int CartaoDaTecla(const QChar &letra) const; // -1 when no card has it

    Decimal Total() const { return FTotal; }
    Decimal Recebido() const { return FRecebido; }
    Decimal Falta() const;
    Decimal Troco() const;
    double Progresso() const;     // for drawing only
    const TVestido &Vestido() const { return FVestido; }
    // After a refusal: the room to put into the field, selected.
    std::optional<Decimal> ValorParaCampo() const { return FValorParaCampo; }

    // Enter in the value field with that text.
    TResultado Enter(const QString &texto);
    // Applies the text to the current card.
    TResultado LancarValor(const QString &texto);
    // A letter: selects that card and applies the text.
    TResultado Letra(const QChar &letra, const QString &texto);
    // Esc: undoes the current card when it holds a value, else the last card that does;
    // Cancelar when none does. A card approved at a terminal is never undone nor changed: Enter,
    // a letter or the undo on it is refused with a warning.
    TResultado Esc();
    TResultado Desfazer(int indice);
    // Banknote suggestions for the current state; empty when the bar is hidden.
    std::vector<Decimal> Cedulas() const;
    // A banknote clicked: stored on the cash card without the room check.
    TResultado Cedula(const Decimal &valor);

private:
    void vestir();
    bool recusarAprovado(const TCartao &c);
    std::vector<TCartao> FCartoes;
    int FCorrente = 0;
    Decimal FTotal, FRecebido;
    TVestido FVestido;
    std::optional<Decimal> FValorParaCampo;
};

// The rules of the closing that touch the database, on the data module's connection.
class TFechamento {
public:
    TFechamento(TDados &dados, int venda);

    int Venda() const { return FVenda; }

    // Caller step 4: every row not approved on a terminal starts at 0 again.
    void ZerarPagamentosNaoAprovados();
    // A row for each active method usable in sales that the sale has none for yet; the rows not
    // paid at a terminal first take their method's current type.
    int CriarLinhasDePagamento();
    std::vector<TLinhaPagamento> Linhas();
    // "," and the codes of the methods that suggest no banknotes, each followed by ",".
    QString FormasSemCedulas();
    // Sets VALOR of the sale's row of that method; false when the sale has no such row or its
    // row was approved at a terminal (that amount was charged and stays).
    bool GravarValorDaForma(int idForma, const Decimal &valor);
    Decimal TotalDaVenda();

    // The header as the form opens it: nulls of the discount and surcharge become 0, a
    // discount given on the items shows on the header, and with price tables on the sale
    // takes its customer's table.
    void PrepararCabecalho();
    // TOTAL = SUBTOTAL - DESCONTO + ACRESCIMO; an identified customer's document goes to the
    // receipt's CPF/CNPJ.
    void RecalcularTotal();

    // Finishing.
    void MarcarVendaFinalizada(const QString &flag, const QString &numeroFiscal = QString());
    void ApagarPagamentosZerados(int codigoEmEdicao = 0);
    // True when the header subtotal lagged the items and was corrected.
    bool ConferirSubtotalDosItens();
    static bool ConferirTotalDaNota(const Decimal &totalNota, const Decimal &totalVenda, QString &mensagem, int venda = 0);
    bool PodeMudarTotal();
    // Finishing without a fiscal document ("Pedido" and "Finalizar").
    void EncerrarVendaSemNota(const std::function<void(const QString &, int)> &progresso = {}, bool pedido = false);

    // The payment gate as the closing form runs it before it transmits a receipt: false, with
    // the refusal shown ("Falta preencher") and logged, while a paid row cannot go on it.
    bool PagamentosPodemIrParaNota();

    // Leaving the form without a finished sale: the money records go and a started card sale
    // is cancelled. Throws (and changes nothing) when the reversal is refused.
    void DesfazerAoSair();

private:
    TDados &FDados;
    int FVenda;
};

// The card-terminal sale started by this closing, cancelled when the form is left without a
// finished sale. Empty until the card payments are part of the program.
extern std::function<bool()> OnVendaTefIniciada;
extern std::function<void()> OnCancelarVendaTef;

} // namespace fechamento

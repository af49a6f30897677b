#pragma once
// The cash summary of one batch and user, and the closing of the till.
//
// The summary is built from everything that moved money in the batch: the till movements
// (opening, supplies, withdrawals), the service-order money of the cash book, the receipts of
// receivables and the payments of the batch's sales. It is stored as RESUMO_CAIXA rows (FLAG
// 'A'); the counted cash is the closing line (FLAG 'B'). "Finalizar" writes the closing line,
// the batch's postings to the cash book (CAIXA rows carrying the batch in ID_SUBCAIXA) and
// releases the till in one transaction, so a repeat replaces them and never adds.
#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

class TDados;

namespace vuk {

struct TLinhaResumo {
    QString Historico;
    QString Tipo;          // payment type; 'D' is cash
    db::Decimal Entrada, Saida;
    int Fpg = 0;           // the payment method of a sale-payment line (0 on the others)
    QString Flag = QStringLiteral("A");
};

struct TTipoFechamento {
    bool Valido = false;
    QString Valor;          // TIPOFECHAMENTO trimmed
    QString MeiaFolha;      // MEIAFOLHA trimmed
    QString Explicacao;     // why it is not valid
};

class TResumoCaixa {
public:
    // tag 1: the checkout; 2: the back office.
    TResumoCaixa(TDados &dados, int lote, int usuario, int tag = 1);

    const int Lote, Usuario, Tag;
    QString NomeUsuario;   // shown on the report; empty: the logged user's name

    // The summary lines of the six sources as they stand now (lines with money only).
    std::vector<TLinhaResumo> Fontes();
    // The rebuild of the stored summary: all rows of the batch and user replaced by the
    // sources, in one transaction.
    void Reconstruir();
    // When shown: rebuild (always from the checkout; in the back office only while the batch
    // has no closing line), then read the stored lines and the expected cash.
    void ExecutaSql();

    // The stored lines ordered by FLAG and HISTORICO, as the grid shows them.
    std::vector<TLinhaResumo> Linhas;
    void OpenTabela();
    db::Decimal TotalEntrada() const;
    db::Decimal TotalSaida() const;
    db::Decimal SaldoTotal() const { return TotalEntrada() - TotalSaida(); }
    // The expected cash: ENTRADA minus SAIDA of the stored 'A' lines of type 'D'.
    db::Decimal Dinheiro();
    db::Decimal SaldoDinheiro;   // the last Dinheiro()
    bool CaixaFechado();

    // EMPRESA.EXIBE_RESUMO_CAIXA 'S': the totals are shown to the operator (otherwise a blind
    // closing).
    bool ExibeTotais();

    // The counted-cash test of every action that stores the count (throws TErroVuk).
    void TestaDinheiro(const db::Decimal &contado) const;
    // The terminal's closing type; logs the refusal.
    TTipoFechamento ValidaTipoFechamento();

    // "Imprimir" and "Recibo" from the checkout: the closing line replaced (one transaction).
    void GravaFechamento(const db::Decimal &contado);
    // "Finalizar" before printing: the checks (TErroVuk), the closing type (false with the
    // explanation in `tipo` when invalid: nothing written), then the closing line, the postings
    // and the release of the till in one transaction.
    bool Finalizar(const db::Decimal &contado, TTipoFechamento *tipo = nullptr);
    bool PodeFecharCaixa = false;
    // The postings of the batch's sale money (runs inside Finalizar's transaction).
    int GeraCaixa(db::Transaction &tx);

    // Period of the batch from its till movements; "" when none. Logs a batch over several days.
    void LerPeriodoDoLote();
    QString Periodo, NomeCaixa;

    // The report of the terminal's closing type with its data; `copias` gets the copies.
    relatorio::TRelatorio MontaRelatorio(const db::Decimal &contado, int &copias);
    relatorio::TRelatorio MontaRecibo(const db::Decimal &contado);
    QString PastaRelatorios() const;
    // Puts out a report in that many copies (tests take it). By default a roll layout
    // ("Bobina - Sintético") goes to the terminal's receipt printer port, any other to the
    // preview.
    std::function<void(relatorio::TRelatorio &, int copias)> Mostrar;
    void ImprimeResumo(const db::Decimal &contado);
    // The closing report in the preview whatever the layout (the choice when the receipt
    // printer did not print it).
    void VisualizaResumo(const db::Decimal &contado);
    // The last report made is of a layout that the receipt printer prints.
    bool NaBobina() const { return tipoRelatorio_ == QLatin1String("3"); }
    // How a roll report reaches the receipt printer (the terminal's port by default).
    std::function<void(const relatorio::TRelatorio &)> ImprimirNaBobina;

private:
    void preencheRelatorio(relatorio::TRelatorio &rel, const db::Decimal &contado);
    void gravaLinhaB(db::Transaction &tx, const db::Decimal &contado);
    QString nomeConta();
    TDados &dados_;
    QString tipoRelatorio_;
};

} // namespace vuk

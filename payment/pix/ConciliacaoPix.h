#pragma once
// The reconciliation of the PIX charges of a period: the charges the system made (table PIX),
// bringing the ones still 'ATIVA' up to date at their providers, refunding a concluded one, and
// the PIX the company's provider itself received, to compare by eye. The back office's screen
// "MnPixConciliacao" (payment/pix/ui/PixConciliacao) shows it.

#include "finance/pix/DmPix.h"

#include <QDate>
#include <QString>
#include <vector>

namespace pix {

struct TLinhaPix {
    int codigo = 0;
    QDateTime dataHora, dataHoraPago;
    int venda = 0;
    db::Decimal valor;
    QString status, psp, txid, e2eid;
};

class TConciliacaoPix {
public:
    TConciliacaoPix(TDados &dados, TDmPix &modulo);

    QDate de = QDate::currentDate().addDays(-7), ate = QDate::currentDate();
    QString status = QStringLiteral("TODOS");   // TODOS, ATIVA, CONCLUIDA, DEVOLVIDA, EXPIRADA, REMOVIDA

    // The charges of the period, newest first, and the footer's summary.
    std::vector<TLinhaPix> linhas;
    QString rodape;
    void CarregarLista();

    // "Consultar ATIVAs no PSP": the summary dialog, then the list again.
    void ConsultarAtivas();
    // "Devolver PIX selecionado" on a row of the list.
    void DevolverSelecionado(const TLinhaPix &linha);
    // "PIX recebidos no PSP": fills `recebidos` and `informacao`; false after the error dialog.
    std::vector<PixRecebido> recebidos;
    QString informacao = QStringLiteral("  Use o botao \"PIX recebidos no PSP\" para carregar.");
    bool CarregarRecebidos();

private:
    QDateTime inicio() const { return QDateTime(de, QTime(0, 0)); }
    QDateTime fimExclusivo() const { return QDateTime(ate.addDays(1), QTime(0, 0)); }
    TDados &FDados;
    TDmPix &FModulo;
};

} // namespace pix

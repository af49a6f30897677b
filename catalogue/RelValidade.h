#pragma once
// The batch reports of the active company ("Relatórios de Lote / Validade"): the batches expired
// or expiring within a horizon, with the cost they hold, and the position of every batch. They
// only read; each is built into an HTML report the screen opens.

#include "platform/db/Database.h"

#include <QDate>
#include <QStringList>

class TRelatorioHtml;

namespace estoque {

// "15 dias" ... "1 ano"; any other index counts as 30 days.
QStringList ItensHorizonte();
int DiasDoHorizonte(int indice);

class TRelValidade {
public:
    TRelValidade(db::Connection &c, int empresa) : c_(c), empresa_(empresa) {}
    bool incluirSemSaldo = false;

    // The two warning lines ("" when their count is 0 or the count fails).
    QString AvisoSemValidade();
    QString AvisoDiferencaLotes();

    // Builds the report into `rel`; its row count. With none, `vazio` is the text to show.
    int Vencimento(TRelatorioHtml &rel, int dias, QString &vazio);
    int Posicao(TRelatorioHtml &rel);
    // The titles and subtitles the reports are made with.
    static QString SubtituloVencimento(const QDate &limite, int dias);

private:
    int contar(const QString &sql);
    QString filtroSaldo() const;
    db::Connection &c_;
    int empresa_;
};

} // namespace estoque

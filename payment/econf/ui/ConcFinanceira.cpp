/*
 * Lists the conciliation events and lets the user resend or cancel the selected one. Atualizar
 * loads the rows for the chosen filters into FEventos and mirrors them in the grid, and
 * selecionado maps the current grid row back to its event. Reenviar and Cancelar pass that event
 * to the shared DmECONF module, show the result and reload the list.
 */
#include "payment/econf/ui/ConcFinanceira.h"

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace econf {

TfrmConcFinanceira::TfrmConcFinanceira(TDados &dados, QWidget *parent) : QWidget(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Conciliação Financeira (ECONF)"));
    auto *l = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    // The list opens on the last 30 days up to today and is loaded at the end of this constructor,
    // so the filters must exist and be set before that call.
    FDe = new QDateEdit(QDate::currentDate().addDays(-30), this);
    FAte = new QDateEdit(QDate::currentDate(), this);
    FStatus = new QComboBox(this);
    FStatus->addItems({QStringLiteral("Todos"), QStringLiteral("PENDENTE"), QStringLiteral("REGISTRADO"), QStringLiteral("REJEITADO"),
                       QStringLiteral("ERRO"), QStringLiteral("CANCELADO")});
    auto *atualizar = new QPushButton(QStringLiteral("Atualizar"), this);
    topo->addWidget(new QLabel(QStringLiteral("De"), this));
    topo->addWidget(FDe);
    topo->addWidget(new QLabel(QStringLiteral("Até"), this));
    topo->addWidget(FAte);
    topo->addWidget(new QLabel(QStringLiteral("Status"), this));
    topo->addWidget(FStatus);
    topo->addWidget(atualizar);
    l->addLayout(topo);
    FGrade = new QTableWidget(this);
    FGrade->setColumnCount(9);
    FGrade->setHorizontalHeaderLabels({QStringLiteral("Data/Hora"), QStringLiteral("Venda"), QStringLiteral("Evento"),
                                       QStringLiteral("Situação"), QStringLiteral("Cód. SEFAZ"), QStringLiteral("Mensagem"),
                                       QStringLiteral("Protocolo"), QStringLiteral("Chave NFC-e"), QStringLiteral("Seq.")});
    FGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(FGrade);
    auto *base = new QHBoxLayout;
    auto *reenviar = new QPushButton(QStringLiteral("Reenviar ECONF"), this);
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar ECONF"), this);
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    base->addWidget(reenviar);
    base->addWidget(cancelar);
    base->addStretch();
    base->addWidget(fechar);
    l->addLayout(base);
    connect(atualizar, &QPushButton::clicked, this, &TfrmConcFinanceira::Atualizar);
    connect(reenviar, &QPushButton::clicked, this, &TfrmConcFinanceira::Reenviar);
    connect(cancelar, &QPushButton::clicked, this, &TfrmConcFinanceira::Cancelar);
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    Atualizar();
}

// Grid row i always shows FEventos[i]. The selection depends on this match, so sorting the grid on
// its own would make the buttons act on the wrong event.
void TfrmConcFinanceira::Atualizar()
{
    FEventos = CarregarEventos(FDados, FDe->date(), FAte->date(), FStatus->currentText());
    FGrade->setRowCount(int(FEventos.size()));
    for (int i = 0; i < int(FEventos.size()); ++i) {
        const auto &e = FEventos[size_t(i)];
        const QStringList c{e.DtEvento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), QString::number(e.Venda), e.TipoEvento, e.Status,
                            QString::number(e.CodStatus), e.Mensagem, e.Protocolo, e.Chave, QString::number(e.Sequencia)};
        // The grid takes ownership of each item and deletes the one it replaces, so reloading does
        // not pile them up.
        for (int j = 0; j < c.size(); ++j)
            FGrade->setItem(i, j, new QTableWidgetItem(c[j]));
    }
    // Selects the newest event after each load; the earlier selection is not kept.
    if (!FEventos.empty())
        FGrade->setCurrentCell(0, 0);
}

// Gives null when no row is current, as in an empty list. The pointer leads into FEventos and is
// invalid once Atualizar replaces the vector, so callers use it before they reload.
const TEventoConciliacao *TfrmConcFinanceira::selecionado() const
{
    const int i = FGrade->currentRow();
    return i >= 0 && i < int(FEventos.size()) ? &FEventos[size_t(i)] : nullptr;
}

// Resends by sale, not by the selected row, and accepts any status: EnviarECONF itself decides
// whether to reuse an attempt, open a new one or report that the event is already registered.
void TfrmConcFinanceira::Reenviar()
{
    const TEventoConciliacao *e = selecionado();
    if (!e)
        return;
    // Override cursors are stacked, so each set needs its restore. EnviarECONF reports its errors
    // in the result, which lets the restore below run after a failure as well.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TResultadoECONF r = DmECONF(FDados).EnviarECONF(e->Venda);
    QApplication::restoreOverrideCursor();
    if (r.Ok)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("ECONF enviado. ") + r.Mensagem);
    else
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha no ECONF: ") + r.Mensagem + u' ' + r.Erro);
    // Reloads after a failure too, since a failed send also changes the row's status and message.
    Atualizar();
}

void TfrmConcFinanceira::Cancelar()
{
    const TEventoConciliacao *e = selecionado();
    if (!e)
        return;
    // Tests the status as last loaded into the list, not the current one in the database.
    if (e->Status != u"REGISTRADO") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("So e possivel cancelar um ECONF com status REGISTRADO."));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Cancelar o ECONF selecionado?")))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Here the row's own code is passed, because a sale can have more than one event and the
    // protocol belongs to this one.
    const TResultadoECONF r = DmECONF(FDados).CancelarECONF(e->Codigo);
    QApplication::restoreOverrideCursor();
    if (r.Ok)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("ECONF cancelado. ") + r.Mensagem);
    else
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao cancelar: ") + r.Mensagem + u' ' + r.Erro);
    Atualizar();
}

} // namespace econf

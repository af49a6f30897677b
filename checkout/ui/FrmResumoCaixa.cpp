/*
 * Shows the cash summary of one batch and lets the operator count the cash, print and close the
 * till. TResumoCaixa holds the lines, totals and closing rules; the form copies them into widgets
 * and hands back the counted cash. The caller creates the form, then calls Preparar, which loads
 * the data and decides from the tag, the read-only flag and ExibeTotais which buttons exist for
 * the operator. Those visibilities also act as the permissions that F2 and F10 check. Actions run
 * through executar, which turns exceptions into dialogs and redraws the lines.
 */
#include "checkout/ui/FrmResumoCaixa.h"

#include "checkout/Arredondamento.h"
#include "checkout/VendaVuk.h"
#include "core/access/ui/Supervisor.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;

std::function<void(int, QWidget *)> TfrmResumoCaixa::OnAbrirAuditoria;

namespace {

// Icon, style and tone are all derived from the one function code, so buttons with the same
// function look alike.
TBotaoBS *botao(const QString &texto, TFuncaoBotao funcao, QWidget *pai)
{
    auto *b = new TBotaoBS(pai);
    b->PorFuncao(funcao);
    b->PorEstilo(EstiloDaFuncao(funcao));
    b->PorTom(TomDaFuncao(funcao, false));
    b->setText(texto);
    b->setMinimumWidth(150);
    return b;
}

QString moeda(const Decimal &d)
{
    return d.toBrazilian(2);
}

} // namespace

TfrmResumoCaixa::TfrmResumoCaixa(TDados &dados, int lote, int usuario, int tag, bool vwResumo, QWidget *parent)
    : QDialog(parent), FDados(dados), FResumo(dados, lote, usuario, tag), FVwResumo(vwResumo)
{
    Autorizar = [](const QString &motivo) { return TFrmSupervisor::Autorizar(motivo); };
    setStyleSheet(QStringLiteral("QDialog{background:#F4F6F9;} QLineEdit{background:white;border:1px solid #6C757D;"
                                 "border-radius:4px;padding:6px;font-size:18px;}"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 16, 20, 16);
    grdResumo = new QTableWidget(0, 3, this);
    grdResumo->setHorizontalHeaderLabels({QString::fromUtf8("Histórico"), QStringLiteral("Entrada"), QString::fromUtf8("Saída")});
    grdResumo->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdResumo->verticalHeader()->setVisible(false);
    grdResumo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdResumo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(grdResumo, 1);

    pnlTotais = new QWidget(this);
    auto *lt = new QHBoxLayout(pnlTotais);
    // Adds a caption and a value label to the totals row and returns just the value label, the
    // part mostrarLinhas rewrites later.
    auto total = [&](const QString &rotulo) {
        auto *l = new QLabel(pnlTotais);
        l->setStyleSheet(QStringLiteral("font-size:14px;font-weight:bold;"));
        lt->addWidget(new QLabel(rotulo, pnlTotais));
        lt->addWidget(l);
        lt->addSpacing(16);
        return l;
    };
    lblEntrada = total(QStringLiteral("Total de Entrada:"));
    lblSaida = total(QString::fromUtf8("Total de Saída:"));
    lblSaldo = total(QStringLiteral("Saldo Total:"));
    lblDinheiro = total(QStringLiteral("Saldo em Dinheiro:"));
    lt->addStretch();
    lay->addWidget(pnlTotais);

    pnlContado = new QWidget(this);
    auto *lc = new QHBoxLayout(pnlContado);
    lc->addWidget(new QLabel(QStringLiteral("Informe o dinheiro em Caixa:"), pnlContado));
    edtContado = new QLineEdit(QStringLiteral("0,00"), pnlContado);
    edtContado->setAlignment(Qt::AlignRight);
    edtContado->setFixedWidth(180);
    lc->addWidget(edtContado);
    lc->addStretch();
    lay->addWidget(pnlContado);

    auto *lb = new QHBoxLayout;
    btnAuditoria = botao(QStringLiteral("F6 | Auditoria"), fnConsultar, this);
    btnAuditoria->PorDica(QStringLiteral("Cancelamentos e estornos deste caixa (exige supervisor)"));
    btnRecibo = botao(QStringLiteral("F2 | Recibo"), fnImprimir, this);
    btnImprimir = botao(QStringLiteral("F2 | Imprimir"), fnImprimir, this);
    btnFinalizar = botao(QStringLiteral("F10 | Finalizar"), fnGravar, this);
    lb->addWidget(btnAuditoria);
    lb->addStretch();
    lb->addWidget(btnRecibo);
    lb->addWidget(btnImprimir);
    lb->addWidget(btnFinalizar);
    lay->addLayout(lb);
    connect(btnFinalizar, &TBotaoBS::clicked, this, &TfrmResumoCaixa::Finalizar);
    connect(btnRecibo, &TBotaoBS::clicked, this, &TfrmResumoCaixa::Recibo);
    connect(btnImprimir, &TBotaoBS::clicked, this, &TfrmResumoCaixa::Imprimir);
    connect(btnAuditoria, &TBotaoBS::clicked, this, &TfrmResumoCaixa::Auditoria);
    resize(760, 560);
}

void TfrmResumoCaixa::Preparar()
{
    FResumo.ExecutaSql();
    FResumo.LerPeriodoDoLote();
    if (!FResumo.Periodo.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral("  |  ") + FResumo.Periodo);
    // Tag 1 is the checkout, where ExibeTotais may hide the totals; elsewhere they are shown. For
    // example, tag 1, not read only and ExibeTotais false gives the counted cash, F10 and the
    // receipt, but no amounts and no print button. Tag 2 gives amounts and print, without count or
    // closing.
    const bool checkout = FResumo.Tag == 1;
    FExibeTotais = checkout ? FResumo.ExibeTotais() : true;
    pnlContado->setVisible(checkout && !FVwResumo);
    btnFinalizar->setVisible(checkout && !FVwResumo);
    pnlTotais->setVisible(FExibeTotais);
    grdResumo->setColumnHidden(1, !FExibeTotais);
    grdResumo->setColumnHidden(2, !FExibeTotais);
    btnImprimir->setVisible(FExibeTotais && !FVwResumo);
    btnRecibo->setVisible(checkout && !FExibeTotais && !FVwResumo);
    mostrarLinhas();
    edtContado->setFocus();
    edtContado->selectAll();
}

// Rewrites the whole grid and the four totals from FResumo. The row count is set first because
// setItem needs an existing row. The amount columns are filled even while hidden, since Preparar
// controls only their visibility.
void TfrmResumoCaixa::mostrarLinhas()
{
    grdResumo->setRowCount(int(FResumo.Linhas.size()));
    int r = 0;
    for (const vuk::TLinhaResumo &l : FResumo.Linhas) {
        grdResumo->setItem(r, 0, new QTableWidgetItem(l.Historico));
        for (int c : {1, 2}) {
            auto *it = new QTableWidgetItem(moeda(c == 1 ? l.Entrada : l.Saida));
            it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdResumo->setItem(r, c, it);
        }
        ++r;
    }
    lblEntrada->setText(moeda(FResumo.TotalEntrada()));
    lblSaida->setText(moeda(FResumo.TotalSaida()));
    lblSaldo->setText(moeda(FResumo.SaldoTotal()));
    lblDinheiro->setText(moeda(FResumo.SaldoDinheiro));
}

Decimal TfrmResumoCaixa::contado() const
{
    return vuk::LerDecimal(edtContado->text(), Decimal());
}

namespace {

// Runs the action; the text of its failure (and whether it was a refused rule), or empty.
QString falhaDe(const std::function<void()> &acao, bool &regra)
{
    regra = false;
    try {
        acao();
        return QString();
    } catch (const vuk::TErroVuk &e) {
        regra = true;
        return e.Texto;
    } catch (const relatorio::ERelatorio &e) {
        return e.mensagem();
    } catch (const std::exception &e) {
        // Logged only for exceptions that are neither a refused rule nor a report error. This
        // handler stays last so that the two specific ones are tried first.
        TLog::Erro(QStringLiteral("VUK"), QStringLiteral("resumo do caixa"), QString::fromUtf8(e.what()));
        return QString::fromUtf8(e.what());
    }
}

} // namespace

void TfrmResumoCaixa::executar(const std::function<void()> &acao)
{
    bool regra = false;
    const QString falha = falhaDe(acao, regra);
    if (!falha.isEmpty()) {
        if (regra)
            TDialogo::Avisar(QString::fromUtf8("Atenção"), falha);
        else
            TDialogo::Erro(QString::fromUtf8("Atenção"), falha);
    }
    // The redraw also follows a failure, because the action may have changed FResumo before it
    // threw.
    mostrarLinhas();
}

void TfrmResumoCaixa::imprimirFechamento()
{
    // The closing is stored: a report that does not come out is said as such and offered again;
    // the form ends with the till closed either way.
    for (;;) {
        bool regra = false;
        const QString falha = falhaDe([this] { FResumo.ImprimeResumo(contado()); }, regra);
        if (falha.isEmpty())
            return;
        TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("caixa fechado sem o relatorio"), falha);
        QStringList opcoes{QString::fromUtf8("Continuar sem o relatório"), QStringLiteral("Imprimir de novo")};
        if (FResumo.NaBobina())
            opcoes << QStringLiteral("Visualizar");
        // The answers are positions in opcoes: 0 continues without the report, 1 goes round the
        // loop again, 2 views it on screen. The third is offered only when NaBobina is true, and
        // an answer other than 1 or 2 ends the loop like 0.
        const int r = TDialogo::Escolher(QStringLiteral("Caixa fechado sem o relatório"),
                                         QString::fromUtf8("O fechamento do caixa foi gravado, mas o relatório não saiu:\r\n") + falha, opcoes);
        if (r == 2) {
            const QString erro = falhaDe([this] { FResumo.VisualizaResumo(contado()); }, regra);
            if (!erro.isEmpty())
                TDialogo::Erro(QString::fromUtf8("Atenção"), erro);
            return;
        }
        if (r != 1)
            return;
    }
}

void TfrmResumoCaixa::Finalizar()
{
    // isVisibleTo asks whether the button would show if the form did, so the check also holds
    // before the form is on screen. It covers callers that reach this method without the button.
    if (!btnFinalizar->isVisibleTo(this))
        return;
    executar([this] {
        vuk::TTipoFechamento tipo;
        // A false answer means the closing type is not configured: the explanation is shown and
        // the form stays open. On success the order matters: the lines are redrawn, the report is
        // tried, and accept comes last. imprimirFechamento handles print failures itself, so they
        // do not stop accept.
        if (!FResumo.Finalizar(contado(), &tipo)) {
            TDialogo::Avisar(QStringLiteral("Falta configurar"), tipo.Explicacao);
            return;
        }
        mostrarLinhas();
        imprimirFechamento();
        accept();
    });
}

void TfrmResumoCaixa::Recibo()
{
    executar([this] {
        // The counted cash is stored before the receipt is built. If the Mostrar callback is
        // unset, the count is still stored and nothing is displayed.
        FResumo.GravaFechamento(contado());
        relatorio::TRelatorio rel = FResumo.MontaRecibo(contado());
        if (FResumo.Mostrar)
            FResumo.Mostrar(rel, 1);
    });
}

void TfrmResumoCaixa::Imprimir()
{
    executar([this] {
        // The closing type is checked before anything is written. Only the checkout (tag 1) stores
        // the count, and a summary without lines prints nothing, though the count has been stored
        // by then.
        const vuk::TTipoFechamento tipo = FResumo.ValidaTipoFechamento();
        if (!tipo.Valido) {
            TDialogo::Avisar(QStringLiteral("Falta configurar"), tipo.Explicacao);
            return;
        }
        if (FResumo.Tag == 1)
            FResumo.GravaFechamento(contado());
        if (!FResumo.Linhas.empty())
            FResumo.ImprimeResumo(contado());
    });
}

void TfrmResumoCaixa::Auditoria()
{
    // The previous authorisation is cleared first, so an old supervisor id is not taken for this
    // request. A user who is a supervisor passes without being asked; for others an unset
    // Autorizar counts as a refusal.
    FDados.idSupervisorAutorizou = 0;
    FDados.vAutorizar = true;
    if (!FDados.eSupervisor && !(Autorizar && Autorizar(QStringLiteral("Abrir a auditoria de cancelamentos deste caixa."))))
        return;
    if (OnAbrirAuditoria)
        OnAbrirAuditoria(FResumo.Lote, this);
}

void TfrmResumoCaixa::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_F2:
        // F2 serves two buttons that Preparar never shows together: print needs visible totals,
        // the receipt needs hidden ones. In read-only mode both are hidden and F2 does nothing.
        if (btnImprimir->isVisibleTo(this))
            Imprimir();
        else if (btnRecibo->isVisibleTo(this))
            Recibo();
        return;
    case Qt::Key_F10:
        if (btnFinalizar->isVisibleTo(this))
            Finalizar();
        return;
    case Qt::Key_F6:
        Auditoria();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

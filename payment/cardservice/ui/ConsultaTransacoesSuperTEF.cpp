/*
 * Shows the stored card-service payments of a period in a grid, with the detail of the current row
 * below it. Carregar is the one way rows get in: it optionally synchronizes the period with the
 * service, reads the rows from the database into FLinhas and rebuilds the grid from them.
 * mostrarDetalhe then uses the grid's current row as an index into FLinhas, so the two must keep
 * the same order. The first showing loads with synchronization; after that the two buttons choose
 * between reading again and synchronizing first.
 */
#include "payment/cardservice/ui/ConsultaTransacoesSuperTEF.h"

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cardservice {

TfrmConsultaTransacoesSuperTEF::TfrmConsultaTransacoesSuperTEF(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Consulta de Transacoes SuperTEF"));
    resize(980, 620);
    auto *l = new QVBoxLayout(this);
    auto *filtros = new QHBoxLayout;
    FIni = new QDateEdit(this);
    FFim = new QDateEdit(this);
    for (QDateEdit *d : {FIni, FFim}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    FBandeira = new QComboBox(this);
    FStatus = new QComboBox(this);
    FStatus->addItems({QStringLiteral("Todos"), QStringLiteral("Solicitado"), QStringLiteral("Pago"), QStringLiteral("Cancelado"),
                       QStringLiteral("Cancelado/erro"), QStringLiteral("Recusado")});
    auto *filtrar = new QPushButton(QStringLiteral("Filtrar"), this);
    auto *sincronizar = new QPushButton(QStringLiteral("Sincronizar SuperTEF"), this);
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    // The casts give the list a single element type, which the loop needs because the widgets are
    // of different classes.
    for (QWidget *w : {static_cast<QWidget *>(FIni), static_cast<QWidget *>(FFim), static_cast<QWidget *>(FBandeira),
                       static_cast<QWidget *>(FStatus), static_cast<QWidget *>(filtrar), static_cast<QWidget *>(sincronizar),
                       static_cast<QWidget *>(fechar)})
        filtros->addWidget(w);
    l->addLayout(filtros);
    FGrade = new QTableWidget(this);
    FGrade->setColumnCount(8);
    FGrade->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("NSU"), QStringLiteral("Valor"),
                                       QStringLiteral("Bandeira"), QStringLiteral("Tipo"), QStringLiteral("Status"),
                                       QStringLiteral("ID SuperTEF")});
    FGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Stretch 3 here and 2 for the detail share the height: of 500 spare pixels the grid gets
    // about 300.
    l->addWidget(FGrade, 3);
    FDetalhe = new QPlainTextEdit(this);
    FDetalhe->setReadOnly(true);
    l->addWidget(FDetalhe, 2);
    connect(filtrar, &QPushButton::clicked, this, [this] { Carregar(false); });
    connect(sincronizar, &QPushButton::clicked, this, [this] { Carregar(true); });
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    connect(FGrade, &QTableWidget::currentCellChanged, this, [this] { mostrarDetalhe(); });
    // The period starts as the current month up to today: opened on the 17th, it runs from the 1st
    // to the 17th.
    const QDate hoje = QDate::currentDate();
    FIni->setDate(QDate(hoje.year(), hoje.month(), 1));
    FFim->setDate(hoje);
}

void TfrmConsultaTransacoesSuperTEF::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (FAberto)
        return;
    // Set before loading, so that a show event arriving while the load runs returns at once. Later
    // showings keep the filters and rows as they were.
    FAberto = true;
    FBandeira->clear();
    // The brands are filled in before Carregar, which reads the selected one. Adding items to the
    // emptied list selects the first, so the first load is not filtered by brand.
    FBandeira->addItems(BandeirasSuperTEF(FDados.Conexao));
    Carregar(true);
}

void TfrmConsultaTransacoesSuperTEF::Carregar(bool sincronizar)
{
    const QDate ini = FIni->date(), fim = FFim->date();
    // Checked before synchronizing, so that a reversed period is never sent to the service.
    if (ini > fim)
        throw std::runtime_error("A data final deve ser maior ou igual à data inicial.");
    if (sincronizar) {
        // A failed synchronization only warns: the rows already stored are still read and shown
        // below.
        try {
            DMSuperTEF(FDados).SincronizarPagamentosPeriodo(ini, fim);
        } catch (const std::exception &e) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nao foi possivel sincronizar com o SuperTEF agora.\r\n")
                                                             + QString::fromUtf8(e.what()));
        }
    }
    // Index 0 is the "all" entry and -1 means nothing is selected; both become an empty text,
    // which the query takes as no filter.
    const QString b = FBandeira->currentIndex() <= 0 ? QString() : FBandeira->currentText();
    const QString s = FStatus->currentIndex() <= 0 ? QString() : FStatus->currentText();
    // FLinhas is replaced before the grid is resized, because removing rows can change the current
    // cell and so call mostrarDetalhe in the middle of the rebuild.
    FLinhas = TransacoesSuperTEF(FDados.Conexao, ini, fim, b, s);
    FGrade->setRowCount(int(FLinhas.size()));
    for (int i = 0; i < int(FLinhas.size()); ++i) {
        const auto &t = FLinhas[size_t(i)];
        const QStringList c{t.DtTef.date().toString(QStringLiteral("dd/MM/yyyy")), t.DtTef.time().toString(QStringLiteral("hh:mm:ss")),
                            t.NSU, t.Valor.toBrazilian(2), t.Bandeira, t.TipoPagamento, t.Status,
                            QString::number(t.CodigoPagamento)};
        // The table owns the items and deletes the one it replaces, so reloading needs no clean-up
        // here.
        for (int j = 0; j < c.size(); ++j)
            FGrade->setItem(i, j, new QTableWidgetItem(c[j]));
    }
    // Called directly because the current cell may stay where it was after a reload, and then no
    // signal would refresh the detail for the new row.
    mostrarDetalhe();
}

void TfrmConsultaTransacoesSuperTEF::mostrarDetalhe()
{
    const int i = FGrade->currentRow();
    // The current row is -1 when nothing is selected. The upper limit covers a call made while the
    // grid still has more rows than FLinhas.
    if (i < 0 || i >= int(FLinhas.size())) {
        FDetalhe->setPlainText(QStringLiteral("Selecione uma transacao para visualizar os detalhes."));
        return;
    }
    const auto &t = FLinhas[size_t(i)];
    std::optional<QJsonObject> s;
    if (t.CodigoPagamento > 0) {
        // The service is asked again each time the detail is drawn. If that fails, the detail
        // falls back silently to the stored data, so moving through the rows does not open a
        // warning for each one.
        try {
            s = DMSuperTEF(FDados).GetPaymentDetail(t.CodigoPagamento);
        } catch (...) {
            s.reset();
        }
    }
    FDetalhe->setPlainText(DetalheTransacao(t, s).join(u'\n'));
}

} // namespace cardservice

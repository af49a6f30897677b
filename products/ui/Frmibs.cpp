/*
 * Shows a fiscal classification table in an editable grid and writes back just the cells that were
 * typed in. Listar fills the grid from tabela_ and keeps the raw values in linhas_; from then on
 * each cell change is queued in pendentes_ by row and column. Gravar drains that queue into
 * tabela_, and Sair asks, runs Gravar, calls Confirmar and closes. The row numbers in pendentes_
 * index linhas_, so both must come from the same Listar.
 */
#include "products/ui/Frmibs.h"

#include "core/data/Dados.h"
#include "ui/Dialogo.h"

#include <QDate>
#include <algorithm>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Null gives an empty cell, a Decimal is shown with two places in Brazilian format, a QDate as
// dd/MM/yyyy, and the remaining types use QVariant's own text.
QString texto(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.metaType() == QMetaType::fromType<db::Decimal>())
        return v.value<db::Decimal>().toBrazilian(2);
    if (v.metaType() == QMetaType::fromType<QDate>())
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toString();
}

// Puts a group name over the column name, on two header lines. The group comes from the column's
// position: 0 to 14 Padrão, 15 to 29 Indices, 30 onwards Observações, so inserting a column in
// Colunas() shifts what these limits cover. CREDITO_PARA is tested first and gets its fixed title
// wherever it stands.
QString titulo(int i, const QString &coluna)
{
    if (coluna == QLatin1String("CREDITO_PARA"))
        return QStringLiteral("Observações\nCredito_para");
    const QString grupo = i <= 14 ? QStringLiteral("Padrão") : i <= 29 ? QStringLiteral("Indices") : QStringLiteral("Observações");
    return grupo + QLatin1Char('\n') + coluna;
}

} // namespace

Tfrmibs::Tfrmibs(TDados &dados, QWidget *parent) : TFormTabelaFiscal(dados, parent), tabela_(dados.Conexao)
{
    setWindowTitle(QStringLiteral("Manutenção de Classtrib"));
    resize(1200, 600);
    auto *layout = new QVBoxLayout(this);
    auto *cabecalho = new QLabel(QStringLiteral("Manutenção de Classificação Tributaria "), this);
    QFont f = cabecalho->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    cabecalho->setFont(f);
    layout->addWidget(cabecalho);

    const QStringList colunas = produtos::TTabelaClassTrib::Colunas();
    grade = new QTableWidget(0, colunas.size(), this);
    for (int i = 0; i < colunas.size(); ++i) {
        grade->setHorizontalHeaderItem(i, new QTableWidgetItem(titulo(i, colunas[i])));
        grade->setColumnWidth(i, colunas[i] == QLatin1String("CREDITO_PARA") ? 300 : colunas[i] == QLatin1String("LINK") ? 250 : 120);
    }
    grade->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grade->verticalHeader()->setDefaultSectionSize(40);
    grade->verticalHeader()->hide();
    grade->setWordWrap(true);
    grade->setStyleSheet(QStringLiteral("QTableWidget { color: blue; }"));
    // F2 is the window's "Gravar", not the grid's edit key.
    grade->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    grade->setMouseTracking(true);
    layout->addWidget(grade, 1);

    auto *botoes = new QHBoxLayout;
    btnIncluir = new QPushButton(QStringLiteral("F1 | Incluir"), this);
    btnIncluir->setEnabled(false);
    btnGravar = new QPushButton(QStringLiteral("F2 | Gravar"), this);
    btnSair = new QPushButton(QStringLiteral("Esc | Sair"), this);
    botoes->addWidget(btnIncluir);
    botoes->addStretch();
    botoes->addWidget(btnGravar);
    botoes->addWidget(btnSair);
    layout->addLayout(botoes);

    connect(btnGravar, &QPushButton::clicked, this, &Tfrmibs::Gravar);
    connect(btnSair, &QPushButton::clicked, this, &Tfrmibs::Sair);
    // QTableWidget also emits cellChanged when code sets an item, so Listar raises carregando_ to
    // keep its own filling out of pendentes_. Editing a cell twice keeps the last text.
    connect(grade, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (!carregando_)
            pendentes_[r][c] = grade->item(r, c)->text();
    });
    const int link = int(colunas.indexOf(QStringLiteral("LINK")));
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this, link](int r, int c) {
        if (c != link)
            return;
        const QString url = grade->item(r, c) ? grade->item(r, c)->text().trimmed() : QString();
        if (produtos::TTabelaClassTrib::LinkAbrivel(url))
            QDesktopServices::openUrl(QUrl(url));
    });
    Listar();
}

void Tfrmibs::Listar()
{
    carregando_ = true;
    linhas_ = tabela_.Listar();
    // Edits not yet saved are dropped here, because their row numbers refer to the previous
    // linhas_.
    pendentes_.clear();
    const int link = int(produtos::TTabelaClassTrib::Colunas().indexOf(QStringLiteral("LINK")));
    grade->setRowCount(int(linhas_.size()));
    for (int r = 0; r < linhas_.size(); ++r)
        for (int c = 0; c < linhas_[r].size(); ++c) {
            auto *item = new QTableWidgetItem(texto(linhas_[r][c]));
            if (c == link) {
                QFont f = item->font();
                f.setUnderline(true);
                item->setFont(f);
            }
            grade->setItem(r, c, item);
        }
    carregando_ = false;
}

// Stops at the first error and shows it. Rows already written have left pendentes_; the failing
// row and those not reached stay queued for the next attempt.
bool Tfrmibs::Gravar()
{
    // Every edited row, as a row is posted when it is left.
    try {
        for (auto r = pendentes_.begin(); r != pendentes_.end();) {
            // The row is found by its code and validity start: those are written last.
            QList<int> colunas = r.value().keys();
            const int inicio = int(produtos::TTabelaClassTrib::Colunas().indexOf(QStringLiteral("DINIVIG")));
            // Sort rank: 0 for an ordinary column, 1 for DINIVIG, 2 for column 0, so the two key
            // columns go out in that order after the rest.
            auto chave = [inicio](int c) { return c == 0 ? 2 : c == inicio ? 1 : 0; };
            std::stable_sort(colunas.begin(), colunas.end(), [&](int a, int b) { return chave(a) < chave(b); });
            for (const int coluna : colunas)
                tabela_.Gravar(linhas_[r.key()], coluna, r.value().value(coluna));
            r = pendentes_.erase(r);
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// A failed Gravar keeps the window open with its edits, and Confirmar is reached only after the
// whole queue was written. It closes with accept(), since reject() leads back here.
void Tfrmibs::Sair()
{
    if (!ConfirmarSimNao(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
        return;
    if (!Gravar())
        return;
    tabela_.Confirmar();
    accept();
}

void Tfrmibs::reject() { Sair(); }

void Tfrmibs::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        Gravar();
        return;
    }
    // Enter in the grid moves one cell to the right and stops at the last column. It is consumed
    // even there, so the dialog does not take it as a press of its default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && grade->hasFocus()) {
        const int c = grade->currentColumn() + 1;
        if (c < grade->columnCount())
            grade->setCurrentCell(grade->currentRow(), c);
        return;
    }
    TFormTabelaFiscal::keyPressEvent(e);
}

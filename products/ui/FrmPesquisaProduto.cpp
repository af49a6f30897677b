/*
 * Runs a product search dialog that queries again on each edit of the text and each change of
 * search field, and lists the rows found. The group and price of each row are kept in two vectors
 * beside the grid, under the same row number. A caller may set idx and the text first; showEvent
 * then clears the result fields, applies the search field and runs the first search. Vincular
 * copies the current row into the result fields just before accept(). Keys pressed in the text box
 * or grid go through eventFilter first, and what it leaves may reach keyPressEvent.
 */
#include "products/ui/FrmPesquisaProduto.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/IndiceDescricoesVuk.h"
#include "core/data/Dados.h"
#include "products/PesquisaProduto.h"
#include "ui/shell/GridDesenho.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The position here is also the value of idx, the radio button id and the grid column, so the
// order must change in all of them together.
const char *const kTitulos[] = {"Código", "Cód. Barras", "Descrição"};
}

TfrmPesquisaProduto::TfrmPesquisaProduto(TDados &dados, QWidget *parent)
    : QDialog(parent), d_(dados), indice_(vuk::TIndiceDescricoesVuk::Da(dados.Conexao))
{
    setWindowTitle(QStringLiteral("Pesquisa de Produtos"));
    resize(900, 560);
    auto *v = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("F6 · Localizar")));
    auto *grupo = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        rb_[i] = new QRadioButton(QString::fromUtf8(kTitulos[i]), this);
        grupo->addButton(rb_[i], i);
        topo->addWidget(rb_[i]);
    }
    // idClicked comes from a click and not from setChecked, so the tick that AplicarCampo sets
    // does not lead back here.
    connect(grupo, &QButtonGroup::idClicked, this, [this](int i) {
        if (!aplicando_)
            AplicarCampo(i);
    });
    edPesquisa_ = new QLineEdit(this);
    edPesquisa_->setObjectName(QStringLiteral("edPesquisa"));
    edPesquisa_->setMaxLength(35);
    edPesquisa_->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    edPesquisa_->installEventFilter(this);
    // textEdited is not emitted by setText, so writing the upper-case text back does not start a
    // second round. setText moves the cursor to the end, hence the saved position: an X typed
    // after the A of "ABC" leaves the cursor after the X.
    connect(edPesquisa_, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edPesquisa_->cursorPosition();
        edPesquisa_->setText(t.toUpper());
        edPesquisa_->setCursorPosition(pos);
        Pesquisar();
    });
    topo->addWidget(edPesquisa_, 1);
    v->addLayout(topo);
    lblDica_ = new QLabel(this);
    lblDica_->setObjectName(QStringLiteral("lblDica"));
    v->addWidget(lblDica_);
    grade_ = new QTableWidget(0, 4, this);
    grade_->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Cód. Barras"), QStringLiteral("Descrição"), QStringLiteral("Preço")});
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->verticalHeader()->hide();
    grade_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grade_->installEventFilter(this);
    AplicarGradeModelo(grade_);
    // Column 3, the price, is not a search field, so a click on its title does nothing.
    connect(grade_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        if (c < 3)
            AplicarCampo(c);
    });
    connect(grade_, &QTableWidget::cellDoubleClicked, this, [this] { Vincular(); });
    v->addWidget(grade_, 1);
    auto *rodape = new QHBoxLayout;
    auto *vincular = new QPushButton(QStringLiteral("F2 · Vincular"), this);
    auto *sair = new QPushButton(QStringLiteral("ESC · Sair"), this);
    for (auto *b : {vincular, sair}) {
        b->setFixedSize(130, 45);
        // Without auto-default a focused button does not take Enter for itself; the key goes on to
        // keyPressEvent, which confirms the current row.
        b->setAutoDefault(false);
        rodape->addWidget(b);
    }
    rodape->addStretch();
    connect(vincular, &QPushButton::clicked, this, &TfrmPesquisaProduto::Vincular);
    connect(sair, &QPushButton::clicked, this, [this] {
        vCodProduto = 0;
        reject();
    });
    v->addLayout(rodape);
}

// Runs no search, because setText does not emit textEdited. Text set before the dialog opens is
// searched by showEvent; later on the caller has to call Pesquisar().
void TfrmPesquisaProduto::DefinirTexto(const QString &t) { edPesquisa_->setText(t.toUpper()); }

QString TfrmPesquisaProduto::Status() const { return lblDica_->text(); }
int TfrmPesquisaProduto::Linhas() const { return grade_->rowCount(); }

// Clears the previous choice, so a dialog shown again cannot hand back an old product, and falls
// back to the description when idx is outside 0 to 2.
void TfrmPesquisaProduto::showEvent(QShowEvent *e)
{
    if (idx < 0 || idx > 2)
        idx = 2;
    vCodProduto = vCodGrupo = 0;
    vPrecoProduto = db::Decimal();
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("abriu a pesquisa de produtos"), QStringLiteral("campo=") + QString::fromUtf8(kTitulos[idx]));
    // Makes AplicarCampo tick the radio button for idx; AplicarCampo clears the flag again.
    aplicando_ = true;
    AplicarCampo(idx);
    edPesquisa_->setFocus();
    QDialog::showEvent(e);
}

// Switches the search field, marks its column title with "»" and searches again with the text
// already typed. A value outside 0 to 2 changes nothing, since it would index past rb_ and
// kTitulos.
void TfrmPesquisaProduto::AplicarCampo(int campo)
{
    if (campo < 0 || campo > 2)
        return;
    idx = campo;
    if (aplicando_)
        rb_[campo]->setChecked(true);
    for (int i = 0; i < 3; ++i)
        grade_->horizontalHeaderItem(i)->setText((i == campo ? QStringLiteral("» ") : QString()) + QString::fromUtf8(kTitulos[i]));
    aplicando_ = false;
    if (campo == produtos::cpCodigo && produtos::SoDigitosDe(edPesquisa_->text()) != edPesquisa_->text())
        edPesquisa_->setText(produtos::SoDigitosDe(edPesquisa_->text()));
    Pesquisar();
}

// Rebuilds the grid from one query. grupos_ and precos_ are emptied and refilled in the same loop,
// so entry r belongs to row r; sorting or removing grid rows alone would break that link.
void TfrmPesquisaProduto::Pesquisar()
{
    const produtos::TResultadoPesquisa r = produtos::PesquisarProdutos(d_.Conexao, idx, edPesquisa_->text(), indice_.get(), d_.idEmpresa);
    grade_->setUpdatesEnabled(false);
    grade_->setRowCount(int(r.Linhas.size()));
    grupos_.clear();
    precos_.clear();
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    for (int i = 0; i < r.Linhas.size(); ++i) {
        const auto &l = r.Linhas[i];
        grade_->setItem(i, 0, new QTableWidgetItem(QString::number(l.Codigo)));
        grade_->setItem(i, 1, new QTableWidgetItem(l.CodBarra));
        grade_->setItem(i, 2, new QTableWidgetItem(l.Descricao));
        // The cell holds display text only, such as 1.234,50 for 1234.5; the exact Decimal goes to
        // precos_, which is what Vincular returns.
        auto *preco = new QTableWidgetItem(br.toString(l.Preco.toString(2).toDouble(), 'f', 2));
        preco->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grade_->setItem(i, 3, preco);
        grupos_ << l.Grupo;
        precos_ << l.Preco;
    }
    grade_->setUpdatesEnabled(true);
    // With the first row selected, Enter confirms it straight after typing.
    if (grade_->rowCount() > 0)
        grade_->selectRow(0);
    lblDica_->setText(r.Status);
}

// Takes the code from the text of column 0, and the group and price from the vectors at the same
// row. An empty grid has current row -1, which gives the warning and leaves the dialog open.
void TfrmPesquisaProduto::Vincular()
{
    const int r = grade_->currentRow();
    if (r < 0 || r >= grade_->rowCount()) {
        TDialogo::Avisar(QStringLiteral("Pesquisa de produtos"),
                         QStringLiteral("Nenhum produto na lista para vincular.\r\nPesquise e escolha uma linha antes de confirmar."));
        edPesquisa_->setFocus();
        return;
    }
    vCodProduto = grade_->item(r, 0)->text().toInt();
    vCodGrupo = grupos_.value(r);
    vPrecoProduto = precos_.value(r);
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("produto escolhido na pesquisa"),
               QStringLiteral("codigo=%1 grupo=%2 preco=%3").arg(vCodProduto).arg(vCodGrupo).arg(vPrecoProduto.toString(4)));
    accept();
}

bool TfrmPesquisaProduto::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (o == edPesquisa_) {
            if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
                // The row stays inside the list: with 5 rows, Down on row 4 stays on 4. The inner
                // max keeps the upper bound at 0 for an empty grid, as std::clamp needs an upper
                // bound not below the lower one.
                const int r = std::clamp(grade_->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1), 0, std::max(0, grade_->rowCount() - 1));
                if (grade_->rowCount() > 0)
                    grade_->selectRow(r);
                return true;
            }
            // The code takes digits only.
            if (idx == produtos::cpCodigo && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
                return true;
        } else if (o == grade_ && !k->text().isEmpty() && k->text().at(0).unicode() > 31 && k->text().at(0).isPrint()) {
            // A printable key typed in the grid is added at the end of the search text, so the
            // user can go on typing without leaving the list first.
            edPesquisa_->setFocus();
            edPesquisa_->end(false);
            edPesquisa_->insert(k->text());
            emit edPesquisa_->textEdited(edPesquisa_->text());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Enter is handled here and not by QDialog, so it picks the row from the text box as well as from
// the grid. Escape zeroes the code before rejecting, like the exit button.
void TfrmPesquisaProduto::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        Vincular();
        return;
    case Qt::Key_Escape:
        vCodProduto = 0;
        reject();
        return;
    case Qt::Key_F6:
        edPesquisa_->setFocus();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

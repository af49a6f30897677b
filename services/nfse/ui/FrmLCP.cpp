/*
 * Runs the service list window on two stacked pages: a searchable, sortable grid and a form for
 * one record. The search text, idx and vOrdem make up the query; FiltrarLCP runs it, keeps the
 * result in lista and copies it to the grid row by row, and editing and printing then read lista
 * instead of the grid cells. The form is opened by bbNovoClick or bbAlterarClick, which set novo_
 * and editando_, and left by saving or cancelling. Keys typed in the search box pass through
 * eventFilter before keyPressEvent, which acts by the page shown.
 */
#include "services/nfse/ui/FrmLCP.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nfse {

TfrmLCP::TfrmLCP(TDados &dados, QWidget *pai) : QDialog(pai), d_(dados)
{
    setObjectName(QStringLiteral("TfrmLCP"));
    setWindowTitle(QStringLiteral("Lista de Serviços"));
    resize(800, 560);
    auto *raiz = new QVBoxLayout(this);
    // Page order matters: the handlers and keyPressEvent go by index, 0 for the list and 1 for the
    // form.
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas);

    auto *lista = new QWidget(paginas);
    auto *vl = new QVBoxLayout(lista);
    DBGrid1 = new QTableWidget(0, 2, lista);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 120);
    DBGrid1->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: #F5F8FA; background: #E7ECF1; }"
                                          " QTableWidget::item:selected { background: #808080; color: white; }"));
    // The alternate-background-color of the style sheet above takes effect only with this on.
    DBGrid1->setAlternatingRowColors(true);
    vl->addWidget(DBGrid1, 1);
    auto *barra = new QHBoxLayout;
    // The captions only name the keys; the keys themselves are bound in keyPressEvent, so a change
    // of key has to be made in both places.
    const std::pair<QString, std::function<void()>> botoes[] = {
        {QStringLiteral("F2 | Novo"), [this] { bbNovoClick(); }},
        {QStringLiteral("F3 | Alterar"), [this] { bbAlterarClick(); }},
        {QStringLiteral("F4 | Imprimir"), [this] { btnImpClick(); }},
        {QStringLiteral("Esc | Sair"), [this] { reject(); }}};
    for (const auto &[t, f] : botoes) {
        auto *b = new QPushButton(t, lista);
        // Clicking a button leaves the focus in the search box, so typing and the arrow keys go on
        // working there.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, f);
        barra->addWidget(b);
    }
    barra->addStretch(1);
    lblLoc = new QLabel(lista);
    barra->addWidget(lblLoc);
    edtLoc = new QLineEdit(lista);
    edtLoc->setMaxLength(35);
    edtLoc->setStyleSheet(QStringLiteral("background: #FFFFE1;"));
    edtLoc->installEventFilter(this);
    barra->addWidget(edtLoc);
    vl->addLayout(barra);
    paginas->addWidget(lista);

    auto *cad = new QWidget(paginas);
    auto *vc = new QVBoxLayout(cad);
    auto *form = new QFormLayout;
    edtCodigo = new QLineEdit(cad);
    edtCodigo->setMaxLength(4);
    // Digits only, four at most; an empty code also passes here, so the check before saving is
    // left to RecusaLCP.
    edtCodigo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edtCodigo));
    edtNome = new QLineEdit(cad);
    edtNome->setMaxLength(100);
    chkAtivo = new QCheckBox(QStringLiteral("Ativo"), cad);
    form->addRow(QStringLiteral("Código"), edtCodigo);
    form->addRow(QStringLiteral("Nome"), edtNome);
    form->addRow(QString(), chkAtivo);
    vc->addLayout(form);
    vc->addStretch(1);
    auto *bc = new QHBoxLayout;
    auto *bGravar = new QPushButton(QStringLiteral("F5 | Gravar"), cad);
    auto *bCancelar = new QPushButton(QStringLiteral("Esc | Cancelar"), cad);
    connect(bGravar, &QPushButton::clicked, this, &TfrmLCP::btnGravarClick);
    connect(bCancelar, &QPushButton::clicked, this, &TfrmLCP::btnCancelarClick);
    bc->addStretch(1);
    bc->addWidget(bGravar);
    bc->addWidget(bCancelar);
    vc->addLayout(bc);
    paginas->addWidget(cad);

    // setText sends the cursor to the end, so its position is put back for edits in the middle of
    // the text. It does not emit textEdited, so this handler does not call itself.
    connect(edtNome, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtNome->cursorPosition();
        edtNome->setText(t.toUpper());
        edtNome->setCursorPosition(pos);
    });
    connect(edtLoc, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtLoc->cursorPosition();
        edtLoc->setText(t.toUpper());
        edtLoc->setCursorPosition(pos);
        // The query runs again at each edit, after the text is in upper case, because FiltrarLCP
        // reads it from the field.
        FiltrarLCP();
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmLCP::DBGrid1TitleClick);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { bbAlterarClick(); });
    // These two come last because they write to the grid and to lblLoc, which must exist by now.
    titulos();
    FiltrarLCP();
    edtLoc->setFocus();
}

// Marks the search column in the header and in the label. With idx = 1 the headers read "Código"
// and ">>Descrição", the latter in bold, and the label "F6 | Localizar <<Descrição>>". Call it
// after each change of idx.
void TfrmLCP::titulos()
{
    const QString nomes[] = {QStringLiteral("Código"), QStringLiteral("Descrição")};
    for (int i = 0; i < 2; ++i) {
        auto *item = new QTableWidgetItem(i == idx ? QStringLiteral(">>") + nomes[i] : nomes[i]);
        QFont f = item->font();
        f.setBold(i == idx);
        item->setFont(f);
        DBGrid1->setHorizontalHeaderItem(i, item);
    }
    lblLoc->setText(QStringLiteral("F6 | Localizar <<") + nomes[idx] + QStringLiteral(">>"));
}

void TfrmLCP::FiltrarLCP()
{
    // vOrdem carries a leading space, hence the trim; the last value is true for descending order.
    lista = ListarLCP(d_.Conexao, {edtLoc->text(), idx, vOrdem.trimmed() == QStringLiteral("DESC")});
    DBGrid1->setRowCount(lista.linhas());
    // Grid row i must stay row i of lista, since bbAlterarClick uses the grid's current row as an
    // index into it. Sorting the grid itself would break that; the order has to come from the
    // query.
    for (int i = 0; i < lista.linhas(); ++i) {
        DBGrid1->setItem(i, 0, new QTableWidgetItem(lista.valor(i, QStringLiteral("CODIGO")).toString().trimmed()));
        DBGrid1->setItem(i, 1, new QTableWidgetItem(lista.valor(i, QStringLiteral("DESCRICAO")).toString().trimmed()));
    }
    // A current row lets F3 and the arrow keys work at once after each reload.
    if (lista.linhas() > 0)
        DBGrid1->selectRow(0);
}

void TfrmLCP::DBGrid1TitleClick(int coluna)
{
    // clear() does not emit textEdited, so the list is loaded just once, by the call at the end.
    edtLoc->clear();
    // Compared before idx changes, to tell a second click on the same column from a move to
    // another. From column 0 ascending, a click on 0 gives " DESC", then a click on 1 gives "
    // ASC".
    vOrdem = (coluna == idx && vOrdem == QStringLiteral(" ASC")) ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    idx = coluna;
    titulos();
    edtLoc->setFocus();
    FiltrarLCP();
}

void TfrmLCP::bbNovoClick()
{
    novo_ = true;
    editando_ = true;
    edtCodigo->clear();
    // An earlier alteration may have left the code locked.
    edtCodigo->setReadOnly(false);
    edtNome->clear();
    chkAtivo->setChecked(true);
    paginas->setCurrentIndex(1);
    edtCodigo->setFocus();
}

void TfrmLCP::bbAlterarClick()
{
    const int r = DBGrid1->currentRow();
    // With no current row, r is -1 and there is nothing to edit; this also covers F3 on an empty
    // list.
    if (r < 0 || r >= lista.linhas())
        return;
    novo_ = false;
    editando_ = true;
    edtCodigo->setText(lista.valor(r, QStringLiteral("CODIGO")).toString().trimmed());
    // The code identifies the record being altered, so only the name and the active mark can
    // change.
    edtCodigo->setReadOnly(true);
    edtNome->setText(lista.valor(r, QStringLiteral("DESCRICAO")).toString().trimmed());
    // Anything but "N" counts as active, an empty or null value included.
    chkAtivo->setChecked(lista.valor(r, QStringLiteral("ATIVO")).toString().trimmed() != QStringLiteral("N"));
    paginas->setCurrentIndex(1);
    edtNome->setFocus();
}

void TfrmLCP::btnGravarClick()
{
    if (!editando_)
        return;
    const QString recusa = RecusaLCP(d_.Conexao, edtCodigo->text(), edtNome->text(), novo_);
    // The wording of the refusal picks the field to focus: a text starting with "Digite" goes to
    // the name, any other to the code. Rewording the messages of RecusaLCP can therefore change
    // where the cursor lands.
    if (!recusa.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), recusa);
        (recusa.startsWith(QStringLiteral("Digite")) ? edtNome : edtCodigo)->setFocus();
        return;
    }
    try {
        GravarLCP(d_.Conexao, edtCodigo->text(), edtNome->text(), chkAtivo->isChecked(), novo_);
    } catch (const std::exception &e) {
        // The form stays open with editando_ still true, so what was typed is kept and can be
        // saved again.
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    editando_ = false;
    paginas->setCurrentIndex(0);
    // Reloads with the search text and order still in force and selects the first row, not the
    // record just saved.
    FiltrarLCP();
    edtLoc->setFocus();
}

void TfrmLCP::btnCancelarClick()
{
    // Nothing was written, so the list is not reloaded and its selected row stays. The old field
    // texts may remain, since F2 and F3 fill the form anew.
    editando_ = false;
    paginas->setCurrentIndex(0);
    edtLoc->setFocus();
}

void TfrmLCP::btnImpClick()
{
    if (lista.linhas() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Informações não encontradas!"));
        return;
    }
    try {
        // Takes the rows already loaded, not a new query, so the search and order on screen carry
        // over to the report.
        relatorio::TRelatorio rel = ImprimirLCP(d_.Conexao, d_.idEmpresa, QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio")), lista);
        rel.visualizar(this, windowTitle());
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Avisar(windowTitle(), e.mensagem());
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

bool TfrmLCP::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLoc && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            // Stops at both ends: on the last of 5 rows, Down gives 5, brought back to 4. The
            // inner max keeps the upper limit from being -1 on an empty grid, which std::clamp
            // does not allow.
            const int r = std::clamp(DBGrid1->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1), 0, std::max(0, DBGrid1->rowCount() - 1));
            if (DBGrid1->rowCount() > 0)
                DBGrid1->selectRow(r);
            // Swallowed even when the grid is empty, so the arrows never act on the text cursor.
            return true;
        }
        // On the code column only digits are typed.
        if (idx == 0 && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmLCP::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier))
        return;
    if (paginas->currentIndex() == 0) {
        switch (e->key()) {
        case Qt::Key_F2: bbNovoClick(); return;
        case Qt::Key_F3: bbAlterarClick(); return;
        case Qt::Key_F4: btnImpClick(); return;
        case Qt::Key_F6: edtLoc->setFocus(); return;
        case Qt::Key_Escape: reject(); return;
        default: break;
        }
    } else {
        if (e->key() == Qt::Key_F5) {
            btnGravarClick();
            return;
        }
        // Returning here keeps QDialog from closing the whole window on Esc. The key asks first,
        // while the Cancelar button goes back to the list directly.
        if (e->key() == Qt::Key_Escape) {
            if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja sair da Lista de Serviços?")))
                btnCancelarClick();
            return;
        }
        // Enter moves to the next field; passed on to QDialog, it could press a default button
        // instead.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            focusNextChild();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

} // namespace nfse

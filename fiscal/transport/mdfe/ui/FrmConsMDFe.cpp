/*
 * Lists a company's electronic transport manifests by period, tab, search text and sort column,
 * and starts the work on the selected one: edit, cancel, recover, close, print, report, send and
 * events. Whatever changes the view writes into Filtro, and Atualizar queries with it, fills
 * linhas_ and mirrors it into the grid row by row, so a grid row number is also an index into
 * linhas_. Buttons and function keys meet in the same click handlers, which pass the work to
 * acoes_ and reload the list where needed. A second, modal window lists manifests still open and
 * closes them through TEncerramentoMDFe, refilling its grid after each operation.
 */
#include "FrmConsMDFe.h"

#include "FrmCadMDFe.h"
#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/EncerramentoMDFe.h"
#include "platform/db/Database.h"
#include "ui/MenuBS.h"

#include <QApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

// Static hook that replaces the built-in editor: when set, btnNovoClick and btnAlterarClick call
// it with the manifest's code, or -1 for a new one. When empty, they run TfrmCadMDFe modally
// themselves. Both reload the list as soon as the call returns, so a hook that returns before the
// editing is over gets its reload too early.
std::function<void(TDados &, TDmMDFe &, int, QWidget *)> TfrmConsMDFe::OnAbrirEditor;

namespace {
QString formataValor(const db::Decimal &v)
{
    // ",0.00": thousands with points, two decimals with a comma
    QString s = v.toString(2);
    const bool neg = s.startsWith(u'-');
    // The sign comes off before grouping and goes back at the end; left in, it would count as a
    // digit and -123.00 would come out as "-.123,00".
    if (neg)
        s.remove(0, 1);
    QString inteiro = s.section(u'.', 0, 0), dec = s.section(u'.', 1, 1).leftJustified(2, u'0').left(2);
    // Points go in from the right, so an insertion never shifts the positions still to come. For
    // 1234567.50 the integer part has 7 digits: i=4 gives "1234.567", i=1 gives "1.234.567", and
    // the result is "1.234.567,50".
    for (int i = int(inteiro.size()) - 3; i > 0; i -= 3)
        inteiro.insert(i, u'.');
    return (neg ? QStringLiteral("-") : QString()) + inteiro + u',' + dec;
}
} // namespace

// Runs f and hands any std::exception to the error hook with this widget as parent. Control then
// goes on after the call, so callers can put reloads and button states after it and have them run
// on failure too. A caller that must know whether f succeeded sets a flag as the last step inside
// it.
template <typename F> void TfrmConsMDFe::protegido(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

TfrmConsMDFe::TfrmConsMDFe(TDados &dados, TDmMDFe &dm, QWidget *pai) : QWidget(pai), d_(dados), dm_(dm), acoes_(dados, dm)
{
    setObjectName(QStringLiteral("frmConsMDFe"));
    setWindowTitle(QStringLiteral("Manifesto de Transporte Eletrônico - MDFe"));
    // creation
    Filtro.Empresa = d_.idEmpresa;
    // Ascending here because the first showEvent acts as a click on column 0, which turns the
    // order round.
    Filtro.Descendente = false;
    Filtro.Coluna = 0;
    const QDate hoje = QDate::currentDate();
    Filtro.Inicio = QDate(hoje.year(), hoje.month(), 1);
    Filtro.Fim = hoje;
    // Rights are looked up under the menu entry that opened the screen, with MnMDFe as the
    // fallback when none is recorded. They are read once, here, and must be in place before the
    // AjustarBotoes call at the end of the constructor.
    Direitos = LerDireitosTela(d_, d_.aMenu.isEmpty() ? QStringLiteral("MnMDFe") : d_.aMenu, QStringLiteral("TfrmConsMDFe"));
    acoes_.Editar = Direitos.editar;
    {
        const QVariant p = d_.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                                             {{QStringLiteral("E"), d_.idEmpresa}});
        d_.Conexao.commit();
        // Just "S" turns on searching by part of the text, whatever its case or surrounding
        // spaces; a null value becomes an empty string and leaves it off.
        Filtro.PorParte = p.toString().trimmed().toUpper() == u"S";
    }

    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Manifesto de Transporte Eletrônico - MDFe"), this);
    QFont f = titulo->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    titulo->setFont(f);
    v->addWidget(titulo);

    auto *grupo = new QGroupBox(QStringLiteral("F12 Filtro"), this);
    auto *h = new QHBoxLayout(grupo);
    maskInicio = new QDateEdit(Filtro.Inicio, grupo);
    maskFim = new QDateEdit(Filtro.Fim, grupo);
    for (QDateEdit *d : {maskInicio, maskFim}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    btnFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), grupo);
    lblDescricao = new QLabel(grupo);
    edtLoc = new QLineEdit(grupo);
    edtLoc->setMaxLength(35);
    edtLoc->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    edtLoc->setToolTip(QStringLiteral("Digite aqui sua pesquisa"));
    h->addWidget(new QLabel(QStringLiteral("Período:"), grupo));
    h->addWidget(maskInicio);
    h->addWidget(new QLabel(QStringLiteral("a"), grupo));
    h->addWidget(maskFim);
    h->addWidget(btnFiltrar);
    h->addSpacing(16);
    h->addWidget(lblDescricao);
    h->addWidget(edtLoc, 1);
    v->addWidget(grupo);

    TabSet1 = new QTabBar(this);
    TabSet1->setDrawBase(false);
    // Adding the first tab makes it current and emits currentChanged. The signal is connected
    // further down, once the grid and buttons exist, because EscolherAba uses both.
    for (int i = 0; i < kAbasMDFe; ++i)
        TabSet1->addTab(RotuloAbaMDFe(i));
    v->addWidget(TabSet1);

    DBGrid1 = new QTableWidget(0, kColunasMDFe, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background: #C0C0C0; color: black; }"));
    v->addWidget(DBGrid1, 1);

    auto *hc = new QHBoxLayout;
    hc->addWidget(new QLabel(QStringLiteral("CHAVE MDF-e:"), this));
    edtChave = new QLineEdit(this);
    edtChave->setReadOnly(true);
    hc->addWidget(edtChave, 1);
    v->addLayout(hc);

    auto *b = new QHBoxLayout;
    // Creates a button, stores it in the member passed by reference and wires its click. The
    // object name is what Botao() searches by, and NoFocus leaves the keyboard focus in the search
    // box or grid when the button is clicked.
    auto botao = [&](QPushButton *&x, const char *nome, const QString &t, auto fn) {
        x = new QPushButton(t, this);
        x->setObjectName(QString::fromLatin1(nome));
        x->setFocusPolicy(Qt::NoFocus);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, fn);
    };
    botao(btnNovo, "btnNovo", QStringLiteral("F2 Novo"), [this] { btnNovoClick(); });
    botao(btnAlterar, "btnAlterar", QStringLiteral("F3 | Alterar"), [this] { btnAlterarClick(); });
    botao(btnCancelar, "btnCancelar", QStringLiteral("F4 | Cancelar"), [this] { btnCancelarClick(); });
    botao(btnRecuperar, "btnRecuperar", QStringLiteral("F6 | Recuperar"), [this] { btnRecuperarClick(); });
    botao(BtnEncerrar, "BtnEncerrar", QStringLiteral("F7 | Encerrar"), [this] { BtnEncerrarClick(); });
    botao(btnImprimir, "btnImprimir", QStringLiteral("F8 | Imprimir"), [this] { btnImprimirClick(); });
    botao(btnEventos, "btnEventos", QStringLiteral("F9 | Eventos"), [this] { btnEventosClick(); });
    botao(btnRelatorio, "btnRelatorio", QStringLiteral("F10 | Relatório"), [this] { btnRelatorioClick(); });
    botao(btnWhats, "btnWhats", QStringLiteral("F11 Enviar"), [this] { btnWhatsClick(); });
    b->addStretch();
    // Inside another modal window, leaving means closing that window; otherwise only this widget
    // closes, so a main window hosting the tab stays open.
    botao(cxFechar, "cxFechar", QStringLiteral("ESC | Sair"), [this] {
        if (QWidget *w = window(); w != this && w->isModal())
            w->close();
        else
            close();
    });
    v->addLayout(b);

    // keys: the buttons' handlers (each tests its button), Shift+F2..F6 the events; read before
    // any child takes them, while this tab is shown and no dialog is in front
    qApp->installEventFilter(this);

    connect(btnFiltrar, &QPushButton::clicked, this, [this] {
        Atualizar();
        edtLoc->setFocus();
    });
    // textEdited fires for the user's typing only, so the setText below does not call this handler
    // again. setText moves the cursor to the end, hence the saved position, without which typing
    // in the middle of a word would jump. Each edit runs the query again.
    connect(edtLoc, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper()) {
            const int pos = edtLoc->cursorPosition();
            edtLoc->setText(t.toUpper());
            edtLoc->setCursorPosition(pos);
        }
        Atualizar();
    });
    connect(TabSet1, &QTabBar::currentChanged, this, [this](int i) { EscolherAba(i); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { CliqueTitulo(c); });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { btnAlterarClick(); });
    // Keeps the key field and the row colours in step with the cursor. Atualizar blocks this
    // signal while it fills the grid and does both steps itself; a row of -1 clears the key.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int r) {
        edtChave->setText(r >= 0 && r < int(linhas_.size()) ? linhas_[size_t(r)].Chave : QString());
        pintarLinhas();
    });
    mostrarTitulos();
    AjustarBotoes();
}

TfrmConsMDFe::~TfrmConsMDFe() = default;

// Finds a button by the object name given in the constructor; null when no child has that name.
QPushButton *TfrmConsMDFe::Botao(const QString &nome) const { return findChild<QPushButton *>(nome); }

// Does the first-show work once, guarded by mostrado_; later shows, such as returning to the tab,
// keep the user's dates, order and selection.
void TfrmConsMDFe::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    const int largura = qMax(width(), 800);
    // Shares of the width for number, date, key, protocol and value, in grid order; there must be
    // at least kColunasMDFe entries. At 1000 pixels they give 65, 55, 650, 90 and 100, and any
    // share narrower than a written date is raised to that width.
    const double partes[] = {0.065, 0.055, 0.65, 0.09, 0.10};
    const int minimo = DBGrid1->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000000"));
    for (int i = 0; i < kColunasMDFe; ++i)
        DBGrid1->setColumnWidth(i, qMax(int(largura * partes[i]), minimo));
    // The dates must be set before the simulated title click, since that click loads the list
    // through Atualizar, which reads them from these two fields.
    const QDate hoje = QDate::currentDate();
    maskInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    maskFim->setDate(hoje);
    // the number column as a click on its title: turns the order descending
    CliqueTitulo(0);
    // With no earlier selection to restore, Atualizar leaves the cursor on the first row; the
    // first show moves it to the last.
    if (!linhas_.empty())
        SelecionarLinha(int(linhas_.size()) - 1);
    edtLoc->setFocus();
    AjustarBotoes();
    // Counts the company's manifests without closing and warns only when there are some. Under
    // protegido, a failed count is reported and the screen still opens.
    protegido([this] {
        const int n = ContarMDFeSemEncerramento(d_.Conexao, d_.idEmpresa);
        if (n > 0)
            TDialogo::Avisar(QStringLiteral("Atenção"), AvisoMDFeSemEncerramento(n));
    });
}

// Returns true for every key listed, even where the combination does nothing, such as F5 alone or
// Shift+F7, so that the filter consumes it and no child widget acts on it. Only unlisted keys go
// on to normal handling.
bool TfrmConsMDFe::TeclaDeFuncao(QKeyEvent *k)
{
    const bool shift = k->modifiers() & Qt::ShiftModifier;
    switch (k->key()) {
    case Qt::Key_F2: shift ? ExecIncluirCondutor() : btnNovoClick(); break;
    case Qt::Key_F3: shift ? ExecIncluirDFe() : btnAlterarClick(); break;
    case Qt::Key_F4: shift ? ExecCancelarEncerramento() : btnCancelarClick(); break;
    case Qt::Key_F5: if (shift) ExecPagtoOperacao(); break;
    case Qt::Key_F6: shift ? ExecAlteracaoPagto() : btnRecuperarClick(); break;
    case Qt::Key_F7: if (!shift) BtnEncerrarClick(); break;
    case Qt::Key_F8: if (!shift) btnImprimirClick(); break;
    case Qt::Key_F9: if (!shift) btnEventosClick(); break;
    case Qt::Key_F10: if (!shift) btnRelatorioClick(); break;
    case Qt::Key_F11: if (!shift) btnWhatsClick(); break;
    case Qt::Key_F12: if (!shift) maskInicio->setFocus(); break;
    default: return false;
    }
    return true;
}

// Installed on the application, so it sees the events of every object and has to narrow them
// itself. Function keys count only while this tab is visible and no modal window is open, which
// leaves F2 and F3 to TfrmEncerrar when that is in front.
bool TfrmConsMDFe::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && isVisible() && QApplication::activeModalWidget() == nullptr) {
        auto *k = static_cast<QKeyEvent *>(e);
        auto *w = qobject_cast<QWidget *>(o);
        // a key on this tab, or on the main window itself when a dialog left it without focus
        if (w && (w == this || isAncestorOf(w) || w == window()) && !k->isAutoRepeat() && TeclaDeFuncao(k))
            return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Up and Down typed in the search box move the grid cursor while the focus stays in the
        // box. At either end the row does not change, but the key is still consumed.
        if (o == edtLoc && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            const int r = DBGrid1->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1);
            if (r >= 0 && r < DBGrid1->rowCount())
                SelecionarLinha(r);
            return true;
        }
        // Enter walks from the start date to the end date and then to the filter button, without
        // loading anything on the way.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (o == maskInicio || o == maskFim)) {
            if (o == maskInicio)
                maskFim->setFocus();
            else
                btnFiltrar->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Rebuilds every title from Filtro.Coluna, so the mark and bold leave the old sort column as they
// reach the new one. The table owns its header items and deletes the ones replaced.
void TfrmConsMDFe::mostrarTitulos()
{
    const QStringList t = TitulosColunasMDFe();
    for (int i = 0; i < kColunasMDFe; ++i) {
        auto *it = new QTableWidgetItem(i == Filtro.Coluna ? QStringLiteral(">>") + t[i] : t[i]);
        QFont f = it->font();
        f.setBold(i == Filtro.Coluna);
        it->setFont(f);
        DBGrid1->setHorizontalHeaderItem(i, it);
    }
    lblDescricao->setText(QStringLiteral("Localizar <<%1>>").arg(t[Filtro.Coluna]));
    if (DBGrid1->columnWidth(Filtro.Coluna) > 400)
        edtLoc->setFixedWidth(400);
}

void TfrmConsMDFe::CliqueTitulo(int coluna)
{
    if (coluna < 0 || coluna >= kColunasMDFe)
        return;
    // The filter must change first: mostrarTitulos reads the sort column from it and Atualizar
    // queries with it.
    CliqueTituloMDFe(Filtro, coluna);
    mostrarTitulos();
    Atualizar();
    if (coluna == 1 || coluna == 2)
        maskInicio->setFocus();
    else
        edtLoc->setFocus();
}

// Works for a click and for a call from code. When the tab is not yet current, it only switches
// and returns; the signal calls it again with a matching index, and that second pass does the
// work, so the list loads once.
void TfrmConsMDFe::EscolherAba(int aba)
{
    if (TabSet1->currentIndex() != aba) {
        TabSet1->setCurrentIndex(aba);   // comes back here through currentChanged
        return;
    }
    Filtro.Aba = aba;
    AjustarBotoes();
    Atualizar();
}

void TfrmConsMDFe::Atualizar()
{
    Filtro.Empresa = d_.idEmpresa;
    Filtro.Inicio = maskInicio->date();
    Filtro.Fim = maskFim->date();
    Filtro.Texto = edtLoc->text();
    Filtro.Aba = TabSet1->currentIndex();
    // Taken before linhas_ is replaced, because it is looked up through the old list. The
    // selection is restored by this code and not by row number, so it follows the manifest when a
    // new order or filter moves it.
    const int codigo = codigoAtual();
    // If the query throws, the assignment does not happen and linhas_ keeps the previous list; the
    // grid below is then refilled from it, so the two still match.
    protegido([this] { linhas_ = ListarMDFe(d_.Conexao, Filtro); });
    d_.Conexao.commit();
    // Without this, resizing the grid and moving the cursor would fire currentCellChanged in the
    // middle of the fill. As the handler stays silent, the key field and colours are updated by
    // hand at the end.
    const QSignalBlocker bloqueio(DBGrid1);
    DBGrid1->setRowCount(int(linhas_.size()));
    int alvo = -1;
    for (int r = 0; r < int(linhas_.size()); ++r) {
        const TLinhaMDFe &l = linhas_[size_t(r)];
        const QStringList t{QString::number(l.Numero), l.Data.toString(QStringLiteral("dd/MM/yyyy")), l.Chave, l.Protocolo,
                            formataValor(l.ValorCarga)};
        for (int c = 0; c < kColunasMDFe; ++c) {
            auto *it = new QTableWidgetItem(t[c]);
            if (c == 0 || c == 4)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            DBGrid1->setItem(r, c, it);
        }
        if (l.Codigo == codigo)
            alvo = r;
    }
    // Falls back to the first row when the manifest selected before is no longer in the result.
    // With an empty list there is no current row and the key field is cleared.
    if (!linhas_.empty())
        DBGrid1->setCurrentCell(alvo >= 0 ? alvo : 0, 0);
    edtChave->setText(DBGrid1->currentRow() >= 0 && !linhas_.empty() ? linhas_[size_t(DBGrid1->currentRow())].Chave : QString());
    pintarLinhas();
}

// Repaints the whole grid, since a cursor move changes two rows: the one left goes back to its
// striped colour and plain font, the one entered turns grey and bold. Cells without an item yet
// are skipped.
void TfrmConsMDFe::pintarLinhas()
{
    const int atual = DBGrid1->currentRow();
    for (int r = 0; r < DBGrid1->rowCount(); ++r)
        for (int c = 0; c < kColunasMDFe; ++c)
            if (QTableWidgetItem *it = DBGrid1->item(r, c)) {
                it->setBackground(r == atual ? QColor(0xC0, 0xC0, 0xC0) : (r % 2 == 0 ? QColor(0xE7, 0xEC, 0xF1) : QColor(0xF5, 0xF8, 0xFA)));
                QFont f = it->font();
                f.setBold(r == atual);
                it->setFont(f);
            }
}

void TfrmConsMDFe::SelecionarLinha(int i)
{
    if (i >= 0 && i < DBGrid1->rowCount())
        DBGrid1->setCurrentCell(i, 0);
}

// Returns 0 when no row is current, which callers test as <= 0; the editor's -1 for a new manifest
// is a different value. The bounds check covers a cursor that points past the end of linhas_.
int TfrmConsMDFe::codigoAtual() const
{
    const int r = DBGrid1 ? DBGrid1->currentRow() : -1;
    return r >= 0 && r < int(linhas_.size()) ? linhas_[size_t(r)].Codigo : 0;
}

QString TfrmConsMDFe::situacaoAtual() const
{
    const int r = DBGrid1->currentRow();
    return r >= 0 && r < int(linhas_.size()) ? linhas_[size_t(r)].Situacao : QString();
}

// The states depend on the user's rights and the tab, not on the selected row. Rules tied to one
// manifest, such as needing status "A" to edit, are therefore checked in the click handlers.
void TfrmConsMDFe::AjustarBotoes()
{
    const TBotoesMDFe e = EstadoBotoesMDFe(Direitos.editar, Direitos.incluir, TabSet1->currentIndex());
    btnNovo->setEnabled(e.Novo);
    btnAlterar->setEnabled(e.Alterar);
    btnCancelar->setEnabled(e.Cancelar);
    btnRecuperar->setEnabled(e.Recuperar);
    BtnEncerrar->setEnabled(e.Encerrar);
    btnImprimir->setEnabled(e.Imprimir);
    btnEventos->setEnabled(e.Eventos);
    btnRelatorio->setEnabled(e.Relatorio);
    btnWhats->setEnabled(e.Enviar);
}

void TfrmConsMDFe::btnNovoClick()
{
    // F2 comes here without going through the button, so the enabled test is what enforces the
    // right to include for the keyboard.
    if (!btnNovo->isEnabled())
        return;
    btnNovo->setEnabled(false);
    protegido([this] {
        if (OnAbrirEditor)
            OnAbrirEditor(d_, dm_, -1, this);
        else {
            TfrmCadMDFe f(d_, dm_, -1, this);
            f.exec();
        }
    });
    Atualizar();
    // Gives the button its proper state back after the editor closes; it also runs after a
    // failure, as protegido has already dealt with the exception.
    AjustarBotoes();
}

void TfrmConsMDFe::btnAlterarClick()
{
    if (!btnAlterar->isEnabled())
        return;
    const int c = codigoAtual();
    // Only status "A" can be edited. A double click on a row and F3 arrive here too, so the user
    // gets a message instead of an editor that opens on a manifest in another state.
    if (c <= 0 || situacaoAtual() != u"A") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possível alterar MDFe!"));
        return;
    }
    btnAlterar->setEnabled(false);
    protegido([&] {
        if (OnAbrirEditor)
            OnAbrirEditor(d_, dm_, c, this);
        else {
            TfrmCadMDFe f(d_, dm_, c, this);
            f.exec();
        }
    });
    Atualizar();
    AjustarBotoes();
}

void TfrmConsMDFe::btnCancelarClick()
{
    if (!btnCancelar->isEnabled() || codigoAtual() <= 0)
        return;
    // Stays false if Cancelar throws, so the list reloads only when the action returns true.
    bool recompor = false;
    protegido([&] { recompor = acoes_.Cancelar(codigoAtual()); });
    if (recompor)
        Atualizar();
}

void TfrmConsMDFe::btnRecuperarClick()
{
    if (!btnRecuperar->isEnabled() || codigoAtual() <= 0)
        return;
    bool feito = false;
    protegido([&] {
        acoes_.Recuperar(codigoAtual());
        // Recuperar gives no result; reaching this line is the sign that it did not throw.
        feito = true;
    });
    if (feito)
        Atualizar();
}

void TfrmConsMDFe::BtnEncerrarClick()
{
    if (!BtnEncerrar->isEnabled())
        return;
    protegido([this] {
        // Configuration comes before the window: if it throws, the window is not created. The list
        // is reloaded afterwards in either case, since manifests may have been closed one by one
        // inside the window.
        dm_.ConfiguraMDFe();
        TfrmEncerrar f(d_, dm_, this);
        f.Abrir();
    });
    Atualizar();
}

void TfrmConsMDFe::btnImprimirClick()
{
    const int c = codigoAtual();
    if (c <= 0 || situacaoAtual() != u"T")
        return;
    protegido([&] {
        // Printing needs status "T". An empty result means there is no report to show, and the
        // handler ends quietly.
        if (const auto rel = acoes_.Imprimir(c))
            rel->visualizar(this, QStringLiteral("DAMDFE"));
    });
}

void TfrmConsMDFe::btnWhatsClick()
{
    const int c = codigoAtual();
    if (c <= 0)
        return;
    protegido([&] { acoes_.EnviarWhatsApp(c); });
}

void TfrmConsMDFe::btnRelatorioClick()
{
    if (linhas_.empty())
        return;
    btnRelatorio->setEnabled(false);
    protegido([this] {
        // The report is built from the rows already loaded, so it follows the tab, search text and
        // order on screen; the two dates go along with them.
        if (const auto rel = acoes_.Relatorio(maskInicio->date(), maskFim->date(), linhas_))
            rel->visualizar(this, QStringLiteral("Lista de MDF-e"));
    });
    btnRelatorio->setEnabled(true);
}

void TfrmConsMDFe::btnEventosClick()
{
    if (!btnEventos->isEnabled())
        return;
    // The menu is created on the first click, owned by this widget, and refilled on each later
    // one, because its items depend on the selected manifest's status.
    if (!FMenuEventos)
        FMenuEventos = new TMenuBS(this);
    // The click that has just closed the menu must not open it again, so the button works as a
    // toggle.
    if (FMenuEventos->FechouAgora())
        return;
    FMenuEventos->Limpar();
    // With no row selected the status is empty, and the items and their enabled state are worked
    // out from that.
    const QString sit = codigoAtual() > 0 ? situacaoAtual() : QString();
    for (const TAcoesMDFe::TItemEvento &i : TAcoesMDFe::ItensMenuEventos(sit)) {
        if (i.Evento == 0) {
            FMenuEventos->Separar();
            continue;
        }
        // The event number is captured by value: i refers to an element of a temporary list that
        // is gone by the time the user picks an item.
        FMenuEventos->Adicionar(i.Texto, i.Ligado, nullptr, QString(), [this, ev = i.Evento](QObject *) {
            switch (ev) {
            case 110114: ExecIncluirCondutor(); break;
            case 110115: ExecIncluirDFe(); break;
            case 110113: ExecCancelarEncerramento(); break;
            case 110116: ExecPagtoOperacao(); break;
            case 110117: ExecAlteracaoPagto(); break;
            default: break;
            }
        });
    }
    FMenuEventos->AbrirSobre(btnEventos);
}

// Shared by the event menu and Shift+F2. Like the other Exec methods, it reads the selected code
// at the moment it runs and passes 0 when there is no row.
void TfrmConsMDFe::ExecIncluirCondutor()
{
    protegido([this] { acoes_.IncluirCondutor(codigoAtual()); });
}
void TfrmConsMDFe::ExecIncluirDFe()
{
    protegido([this] { acoes_.IncluirDFe(codigoAtual()); });
}
void TfrmConsMDFe::ExecCancelarEncerramento()
{
    protegido([this] {
        // The reload sits inside the guarded block, so it is skipped both when the action returns
        // false and when it throws.
        if (acoes_.CancelarEncerramento(codigoAtual()))
            Atualizar();
    });
}
void TfrmConsMDFe::ExecPagtoOperacao()
{
    protegido([this] { acoes_.PagtoOperacao(codigoAtual()); });
}
void TfrmConsMDFe::ExecAlteracaoPagto()
{
    protegido([this] { acoes_.AlteracaoPagto(codigoAtual()); });
}

// ---------------------------------------------------------------- the window of manifests not closed

TfrmEncerrar::TfrmEncerrar(TDados &dados, TDmMDFe &dm, QWidget *pai)
    : QDialog(pai), d_(dados), regras_(std::make_unique<TEncerramentoMDFe>(dados, dm))
{
    setObjectName(QStringLiteral("frmEncerrar"));
    setWindowTitle(QStringLiteral("MDF-e  não encerrados"));
    resize(760, 440);
    auto *v = new QVBoxLayout(this);
    auto *h = new QHBoxLayout;
    h->addWidget(new QLabel(QStringLiteral("Empresa:"), this));
    auto *empresa = new QLineEdit(this);
    empresa->setReadOnly(true);
    empresa->setText(d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                         .toString()
                         .trimmed());
    d_.Conexao.commit();
    h->addWidget(empresa, 1);
    v->addLayout(h);
    grade_ = new QTableWidget(0, 2, this);
    grade_->setHorizontalHeaderLabels({QStringLiteral("Chave"), QStringLiteral("Protocolo")});
    grade_->setColumnWidth(0, 420);
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->verticalHeader()->hide();
    // Stripes come from the style sheet here, in contrast to the per-cell painting of the main
    // list, and appear only because setAlternatingRowColors is switched on below.
    grade_->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: #F5F8FA; background: #E7ECF1; }"
                                         "QTableWidget::item:selected { background: #C0C0C0; color: black; font-weight: bold; }"));
    grade_->setAlternatingRowColors(true);
    v->addWidget(grade_, 1);
    auto *b = new QHBoxLayout;
    btnPesquisar = new QPushButton(QStringLiteral("F2 | Pesquisar"), this);
    btnEncerrar = new QPushButton(QStringLiteral("F3 | Encerrar"), this);
    btnSair = new QPushButton(QStringLiteral("Esc | Sair"), this);
    for (QPushButton *x : {btnPesquisar, btnEncerrar, btnSair}) {
        // Push buttons in a QDialog are auto-default, so Enter would press one of them; switching
        // that off means closing a manifest takes a click or F3.
        x->setAutoDefault(false);
        x->setFocusPolicy(Qt::NoFocus);
    }
    b->addWidget(btnPesquisar);
    b->addWidget(btnEncerrar);
    b->addStretch();
    b->addWidget(btnSair);
    v->addLayout(b);
    connect(btnPesquisar, &QPushButton::clicked, this, [this] { btnPesquisarClick(); });
    connect(btnEncerrar, &QPushButton::clicked, this, [this] { btnEncerrarClick(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    Preencher();
}

TfrmEncerrar::~TfrmEncerrar() = default;

// Fills the grid again, as manifests may have changed since the constructor filled it, and returns
// only when the window is closed.
void TfrmEncerrar::Abrir()
{
    Preencher();
    exec();
}

// On failure l stays empty, so after the error message the grid is cleared instead of keeping rows
// that could not be confirmed.
void TfrmEncerrar::Preencher()
{
    std::vector<TMDFeAberto> l;
    try {
        l = regras_->Abertos();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    grade_->setRowCount(int(l.size()));
    for (int r = 0; r < int(l.size()); ++r) {
        grade_->setItem(r, 0, new QTableWidgetItem(l[size_t(r)].Chave));
        grade_->setItem(r, 1, new QTableWidgetItem(l[size_t(r)].Protocolo));
    }
    if (!l.empty())
        grade_->setCurrentCell(0, 0);
}

void TfrmEncerrar::btnPesquisarClick()
{
    btnPesquisar->setEnabled(false);
    try {
        // Nothing is returned here; whatever the search changes becomes visible through Abertos
        // when Preencher runs. The failure path refills too, before the message, so the grid
        // behind it already shows the current state.
        regras_->Pesquisar();
    } catch (const std::exception &e) {
        btnPesquisar->setEnabled(true);
        Preencher();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btnPesquisar->setEnabled(true);
    Preencher();
}

void TfrmEncerrar::btnEncerrarClick()
{
    const int r = grade_->currentRow();
    // Key and protocol are copied out of the grid before the call, since Preencher replaces the
    // items afterwards. Without a current row, both are empty strings.
    const QString chave = r >= 0 && grade_->item(r, 0) ? grade_->item(r, 0)->text() : QString();
    const QString prot = r >= 0 && grade_->item(r, 1) ? grade_->item(r, 1)->text() : QString();
    btnEncerrar->setEnabled(false);
    try {
        regras_->Encerrar(chave, prot);
    } catch (const std::exception &e) {
        btnEncerrar->setEnabled(true);
        Preencher();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    btnEncerrar->setEnabled(true);
    Preencher();
}

// F2 and F3 mirror the button labels. Everything else goes to QDialog, which closes the window on
// Esc just as btnSair does.
void TfrmEncerrar::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: btnPesquisarClick(); return;
    case Qt::Key_F3: btnEncerrarClick(); return;
    default: QDialog::keyPressEvent(e);
    }
}

int TfrmEncerrar::Linhas() const { return grade_->rowCount(); }

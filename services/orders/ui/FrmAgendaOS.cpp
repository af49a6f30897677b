/*
 * Shows the scheduled service orders of a period in a coloured grid and opens or prints them.
 * Filter changes, the period buttons and F5 all end in Carregar, which turns the fields into a
 * TFiltroAgenda, fills FLinhas and copies it row by row into the model. FLinhas stays the source
 * for painting and opening, so its order must match the model rows. FCarregando holds back reloads
 * while the code itself changes the fields. Printing does not use the grid: it queries again with
 * the current filter.
 */
#include "services/orders/ui/FrmAgendaOS.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "ui/CampoData.h"
#include "ui/shell/GradeBS.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QShortcut>
#include <QVBoxLayout>

using namespace os;

// Static hooks, shared by every instance of the dialog.
std::function<void(int, QWidget *)> TfrmAgendaOS::OnAbrirOS;
std::function<void(TRelatorioHtml &)> TfrmAgendaOS::OnExibir;

namespace {
// Shows the wait cursor for as long as the object lives. Qt stacks override cursors, so each one
// set must be restored, and the destructor does that on an early return or an exception too.
struct TCursorEspera {
    TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorEspera() { QApplication::restoreOverrideCursor(); }
};
// Splits a 0xRRGGBB number into its parts: 0x1F2D3D gives 31, 45, 61.
QColor qcor(unsigned c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }
// Field name and title of each column, in model order. The value array in Carregar and the column
// numbers in ajustarColunas follow this order, so moving an entry means changing all three.
const char *CAMPOS[9][2] = {{"DATA_AGENDADA", "Data"}, {"HORA", "Hora"}, {"OS", "O.S"}, {"TECNICO", "Técnico"}, {"CLIENTE", "Cliente"},
                            {"OBJETO", "Objeto / Serviço"}, {"STATUS", "Status"}, {"SITUACAO_TXT", "Situação"}, {"TOTAL", "Total"}};
} // namespace

TfrmAgendaOS::TfrmAgendaOS(TDados &dados, QWidget *pai) : QDialog(pai), d_(dados), usar_(dados)
{
    setObjectName(QStringLiteral("TfrmAgendaOS"));
    setWindowTitle(QString::fromUtf8("Agenda de Técnicos"));
    resize(1180, 660);
    auto *raiz = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    auto *titulo = new QLabel(QString::fromUtf8("Agenda de Técnicos"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #1F2D3D;"));
    topo->addWidget(titulo);
    topo->addStretch(1);
    lblResumo = new QLabel(this);
    lblResumo->setStyleSheet(QStringLiteral("font-weight: bold;"));
    topo->addWidget(lblResumo);
    raiz->addLayout(topo);

    auto *filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QString::fromUtf8("Técnico"), this));
    cbTecnico = new QComboBox(this);
    cbTecnico->setMinimumWidth(220);
    filtros->addWidget(cbTecnico);
    filtros->addWidget(new QLabel(QStringLiteral("De"), this));
    dtDe = new TCampoData(this);
    dtDe->setMinimumWidth(130);
    filtros->addWidget(dtDe);
    filtros->addWidget(new QLabel(QString::fromUtf8("até"), this));
    dtAte = new TCampoData(this);
    dtAte->setMinimumWidth(130);
    filtros->addWidget(dtAte);
    const std::pair<const char *, TPeriodoAgenda> periodos[] = {{"Hoje", TPeriodoAgenda::Hoje}, {"Semana", TPeriodoAgenda::Semana}, {"Mês", TPeriodoAgenda::Mes}};
    for (const auto &[t, per] : periodos) {
        auto *b = new QPushButton(QString::fromUtf8(t), this);
        // Without focus, a click leaves the keyboard where it was, in the grid or in a filter
        // field.
        b->setFocusPolicy(Qt::NoFocus);
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        const auto p = per;
        connect(b, &QPushButton::clicked, this, [this, p] { Periodo(p); });
        filtros->addWidget(b);
    }
    chkAbertas = new QCheckBox(QString::fromUtf8("Somente não concluídas"), this);
    filtros->addWidget(chkAbertas);
    filtros->addStretch(1);
    raiz->addLayout(filtros);
    auto *dica = new QLabel(QStringLiteral("Vermelho = ATRASADA   |   Azul = HOJE   |   Cinza = concluída/faturada   |   duplo clique abre a O.S"), this);
    dica->setStyleSheet(QStringLiteral("color: #767676;"));
    raiz->addWidget(dica);

    modelo_ = new QStandardItemModel(0, 9, this);
    grade_ = new TGradeBS(this);
    for (int i = 0; i < 9; ++i) {
        modelo_->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(CAMPOS[i][1]), Qt::DisplayRole);
        modelo_->setHeaderData(i, Qt::Horizontal, QLatin1String(CAMPOS[i][0]), Qt::EditRole);
        // Grid columns are looked up by field name, and the alignments below rely on the same
        // names.
        grade_->Coluna(QLatin1String(CAMPOS[i][0]))->PorTitulo(QString::fromUtf8(CAMPOS[i][1]));
    }
    for (const char *c : {"DATA_AGENDADA", "HORA", "OS", "SITUACAO_TXT"})
        grade_->Coluna(QLatin1String(c))->PorAlinhamento(taCentro);
    grade_->Coluna(QStringLiteral("TOTAL"))->PorAlinhamento(taDireita);
    grade_->setModel(modelo_);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->verticalHeader()->hide();
    // Paints late, current and finished orders over the normal cell. The selected and the current
    // row are left alone so that the highlight stays visible. The range check matters during a
    // reload, when FLinhas is replaced before the model gets its new row count.
    grade_->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *col, QStyle::State st) {
        if (i.row() < 0 || i.row() >= int(FLinhas.size()) || (st & QStyle::State_Selected) || i.row() == grade_->currentIndex().row())
            return;
        const TCoresAgenda c = CoresAgenda(ClassificarAgenda(FLinhas[size_t(i.row())], QDate::currentDate()));
        // Rows with the default look keep what the grid has drawn.
        if (c.Padrao)
            return;
        // Font and pen are changed only between save and restore, so they do not leak into the
        // next cell.
        p.save();
        p.fillRect(r, qcor(c.Fundo));
        QFont f = p.font();
        f.setBold(c.Negrito);
        p.setFont(f);
        p.setPen(qcor(c.Texto));
        const Qt::Alignment al = col ? col->AlinhamentoEfetivo() : Qt::AlignLeft;
        // The text is drawn again because the fill has covered it, with 4 pixels free on each
        // side.
        p.drawText(r.adjusted(4, 0, -4, 0), int(al | Qt::AlignVCenter), i.data().toString());
        p.restore();
    };
    raiz->addWidget(grade_, 1);
    connect(grade_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            AbrirOS();
    });

    auto *rodape = new QHBoxLayout;
    const std::pair<QString, std::function<void()>> botoes[] = {
        {QString::fromUtf8("F2 · Abrir O.S"), [this] { AbrirOS(); }},
        {QString::fromUtf8("F4 · Imprimir"), [this] { Imprimir(); }},
        {QString::fromUtf8("F5 · Atualizar"), [this] { Carregar(); }},
        {QString::fromUtf8("ESC · Sair"), [this] { reject(); }}};
    for (const auto &[t, f] : botoes) {
        auto *b = new QPushButton(t, this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(34);
        connect(b, &QPushButton::clicked, this, f);
        rodape->addWidget(b);
        // Keeps the first button of the list, F2, which AbrirOS disables while an order is open.
        // Another order of the list would make it keep the wrong one.
        if (!btnAbrir)
            btnAbrir = b;
    }
    rodape->addStretch(1);
    raiz->addLayout(rodape);

    // The footer's keys, also while a list or a date has the focus.
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this, [this] { AbrirOS(); });
    // ESC has no shortcut here because QDialog already rejects on that key.
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, [this] { Imprimir(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, [this] { Carregar(); });
    // The fields get their first values with the flag set and before their signals are connected,
    // so opening the dialog runs one query, at the end of the constructor.
    FCarregando = true;
    for (const auto &t : TecnicosAgenda()) {
        // Codes are stored in the same order as the names in the combo, since Filtro uses the
        // combo index to find the code.
        FTecnicos.push_back(t.Codigo);
        cbTecnico->addItem(t.Nome);
    }
    cbTecnico->setCurrentIndex(0);
    QDate de, ate;
    // The dialog opens on the week of the current day.
    PeriodoAgenda(TPeriodoAgenda::Semana, QDate::currentDate(), de, ate);
    dtDe->SetData(de);
    dtAte->SetData(ate);
    FCarregando = false;
    connect(cbTecnico, &QComboBox::currentIndexChanged, this, [this] { Carregar(); });
    connect(chkAbertas, &QCheckBox::toggled, this, [this] { Carregar(); });
    dtDe->OnTrocar = [this](TCampoData *) { Carregar(); };
    dtAte->OnTrocar = [this](TCampoData *) { Carregar(); };
    Carregar();
}

TFiltroAgenda TfrmAgendaOS::Filtro() const
{
    TFiltroAgenda f;
    f.Empresa = d_.idEmpresa;
    f.De = dtDe->Data();
    f.Ate = dtAte->Data();
    const int i = cbTecnico->currentIndex();
    // Without a valid selection the code is 0.
    f.Tecnico = i >= 0 && i < int(FTecnicos.size()) ? FTecnicos[size_t(i)] : 0;
    f.NomeTecnico = cbTecnico->currentText();
    f.SomenteNaoConcluidas = chkAbertas->isChecked();
    return f;
}

QString TfrmAgendaOS::TextoResumo() const { return lblResumo->text(); }

void TfrmAgendaOS::Carregar()
{
    // Calls made while the code is setting fields are ignored; whoever sets the flag clears it
    // again and decides whether to load.
    if (FCarregando)
        return;
    if (dtAte->Data() < dtDe->Data()) {
        FCarregando = true;
        dtAte->SetData(dtDe->Data());
        FCarregando = false;
        return;
    }
    TCursorEspera espera;
    // The old rows are replaced as a whole, and the model is then resized and overwritten to
    // match.
    FLinhas = CarregarAgenda(Filtro());
    modelo_->setRowCount(int(FLinhas.size()));
    for (size_t i = 0; i < FLinhas.size(); ++i) {
        const auto &l = FLinhas[i];
        // Same order as CAMPOS. Date and total go in as finished text, so the grid shows them
        // without further formatting.
        const QVariant v[9] = {l.Data.toString(QStringLiteral("dd/MM/yyyy")), l.Hora, l.OS, l.Tecnico, l.Cliente, l.Objeto, l.Status, l.SituacaoTxt,
                               TOSController::FormatarValor(l.Total)};
        for (int k = 0; k < 9; ++k)
            modelo_->setData(modelo_->index(int(i), k), v[k]);
    }
    // The summary is computed from the rows just loaded, so it covers the same filter as the grid.
    const TResumoAgenda r = ResumirAgenda(FLinhas, QDate::currentDate());
    lblResumo->setText(r.Texto());
    // A new style sheet replaces the old one, so bold is repeated in both cases and the red
    // disappears when it no longer applies.
    lblResumo->setStyleSheet(r.Vermelho() ? QStringLiteral("font-weight: bold; color: #DB4444;") : QStringLiteral("font-weight: bold;"));
    // Each load moves back to the first row, which also gives AbrirOS an order to open without a
    // click.
    if (!FLinhas.empty())
        grade_->setCurrentIndex(modelo_->index(0, 0));
    ajustarColunas();
}

void TfrmAgendaOS::Periodo(TPeriodoAgenda aPeriodo)
{
    QDate de, ate;
    PeriodoAgenda(aPeriodo, QDate::currentDate(), de, ate);
    // Both dates change under the flag, so a period button causes one load for the finished period
    // and none with only one date changed.
    FCarregando = true;
    dtDe->SetData(de);
    dtAte->SetData(ate);
    FCarregando = false;
    Carregar();
}

void TfrmAgendaOS::AbrirOS()
{
    const int r = grade_->currentIndex().row();
    // Covers an empty grid, where the current row is -1.
    if (r < 0 || r >= int(FLinhas.size()))
        return;
    if (!OnAbrirOS) {
        TDialogo::Informar(windowTitle(), QString::fromUtf8("Esta tela ainda não está disponível nesta versão."));
        return;
    }
    btnAbrir->setEnabled(false);
    // The local object enables the button again when the function ends, even if the editor hook or
    // the reload throws.
    struct TReabilitar {
        QPushButton *b;
        ~TReabilitar() { b->setEnabled(true); }
    } reabilitar{btnAbrir};
    OnAbrirOS(FLinhas[size_t(r)].OS, this);
    // Reads the agenda again after the editor closes; the current row returns to the first one.
    Carregar();
}

void TfrmAgendaOS::Imprimir()
{
    if (dtAte->Data() < dtDe->Data()) {
        TDialogo::Avisar(QString::fromUtf8("Atenção"), QStringLiteral("A data final deve ser maior ou igual a inicial."));
        return;
    }
    // One filter serves both the subtitle and the rows, so the heading matches what is printed.
    const TFiltroAgenda f = Filtro();
    TRelatorioHtml rel(TituloImpressaoAgenda(), SubtituloAgenda(f));
    {
        // The inner block restores the cursor before a message or the viewer opens.
        TCursorEspera espera;
        CarregarImpressaoAgenda(f, rel);
    }
    // An empty result ends in a message and no viewer is opened.
    if (rel.QtdLinhas() == 0) {
        TDialogo::Avisar(QString::fromUtf8("Atenção"), TextoAgendaVazia());
        return;
    }
    if (OnExibir)
        OnExibir(rel);
    else
        rel.Abrir();
}

// Shares the width left by the fixed columns between technician, client and object, about 2, 3 and
// 3 eighths. With a viewport of 1140 and six other visible columns adding up to 500, 1140 - 22 -
// 500 - 6 - 3 leaves 609, which gives 152, 228 and 229.
void TfrmAgendaOS::ajustarColunas()
{
    const int cTec = 3, cCli = 4, cObj = 5;
    int livre = grade_->viewport()->width();
    // A viewport this narrow has not been laid out yet, so the width of the whole grid is used in
    // its place.
    if (livre <= 50)
        livre = grade_->width();
    livre -= 22;
    for (int i = 0; i < modelo_->columnCount(); ++i)
        if (i != cTec && i != cCli && i != cObj && !grade_->isColumnHidden(i))
            livre -= grade_->columnWidth(i) + 1;
    livre -= 3;
    // Below 360 the three columns stop shrinking, at 90, 135 and 135, and the grid can become
    // wider than its viewport.
    livre = std::max(livre, 360);
    const int tec = livre * 2 / 8, cli = livre * 3 / 8;
    grade_->setColumnWidth(cTec, tec);
    grade_->setColumnWidth(cCli, cli);
    // The last column takes the remainder, so what integer division drops is not lost.
    grade_->setColumnWidth(cObj, livre - tec - cli);
}

void TfrmAgendaOS::resizeEvent(QResizeEvent *e)
{
    // The resize in the constructor sends no event while the dialog is hidden; Qt delivers it on
    // show, when grid and model already exist for ajustarColunas.
    QDialog::resizeEvent(e);
    ajustarColunas();
}

void TfrmAgendaOS::keyPressEvent(QKeyEvent *e)
{
    // Handles the function keys that arrive as plain key events and ends them here; other keys,
    // ESC among them, go on to QDialog.
    switch (e->key()) {
    case Qt::Key_F2: AbrirOS(); return;
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_F5: Carregar(); return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

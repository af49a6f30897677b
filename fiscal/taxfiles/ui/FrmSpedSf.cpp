/*
 * Builds the request for a SPED Fiscal file and keeps an editable grid of 1601 rows for the chosen
 * company. Pedido() takes a snapshot of the controls, and the generator reports back through
 * callbacks to the progress panel and the findings question. Grid row i and linhas1601_[i] are the
 * same record; linhaSuja_ holds the one unsaved row, or -1, and preenchendo_ marks changes made by
 * the code itself. A pending row is saved when the user leaves it, before another is added and
 * before a run.
 */
#include "fiscal/taxfiles/ui/FrmSpedSf.h"
#include "fiscal/taxfiles/ui/Rotulado.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/ui/DlgAchadosSped.h"
#include "fiscal/taxfiles/ui/PainelProgressoSped.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace sped;

namespace {

QDateEdit *CampoData(QWidget *pai)
{
    auto *e = new QDateEdit(pai);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setCalendarPopup(true);
    e->setDateRange(QDate(2000, 1, 1), QDate(2099, 1, 1));
    e->setFixedWidth(120);
    return e;
}

// "Adm. Pagamentos" edits through a list of the card administrators (any text may be typed).
class TDelegadoAdm : public QStyledItemDelegate {
public:
    // The list is borrowed, not copied: it has to outlive the delegate. It is read each time an
    // editor opens, so a refilled list shows up without touching the delegate.
    TDelegadoAdm(const QStringList *lista, QObject *pai) : QStyledItemDelegate(pai), lista_(lista) {}
    QWidget *createEditor(QWidget *pai, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *c = new QComboBox(pai);
        c->setEditable(true);
        c->addItems(*lista_);
        return c;
    }
    void setEditorData(QWidget *editor, const QModelIndex &i) const override
    {
        // The cell may hold text that is not in the list, so it goes into the edit line instead of
        // being selected as an item. The cast holds because createEditor() makes nothing but combo
        // boxes.
        static_cast<QComboBox *>(editor)->setEditText(i.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &i) const override
    {
        m->setData(i, static_cast<QComboBox *>(editor)->currentText(), Qt::EditRole);
    }

private:
    const QStringList *lista_;
};

QString TextoValor(const db::Decimal &v) { return TDialogo::FormatarValor(v.rounded(2)); }

db::Decimal LerValor(const QString &t)
{
    // Blank and unreadable text both become 0.00, so reading a row never stops on a number. Valid
    // amounts are rounded to two places, the same precision TextoValor() shows.
    if (t.trimmed().isEmpty())
        return db::Decimal(0, 2);
    const auto v = TDialogo::LerValor(t);
    return v ? v->rounded(2) : db::Decimal(0, 2);
}

} // namespace

TFrmSpedSf::TFrmSpedSf(TDados &dados, TDadosSped *sped, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TFrmSpedSf"));
    setWindowTitle(QStringLiteral("SPED Fiscal (EFD ICMS/IPI) – Escrituração Fiscal Digital"));
    // The module passed in comes first, then the shared instance, and only when both are null does
    // the form make and own one.
    sped_ = sped ? sped : TDadosSped::Instancia();
    if (!sped_) {
        proprio_ = std::make_unique<TDadosSped>(dados);
        sped_ = proprio_.get();
    }
    gerador_ = std::make_unique<TGeraSpedFiscal>(dados, *sped_);

    auto *raiz = new QVBoxLayout(this);
    auto *centro = new QWidget(this);
    auto *lc = new QGridLayout(centro);
    lc->setContentsMargins(0, 0, 0, 0);
    Abas = new QTabWidget(centro);
    // Creates the controls that the connections and starting values below use, so both pages have
    // to be built before them.
    auto *geracao = montarGeracao(Abas);
    Abas->addTab(geracao, QStringLiteral("Geração"));
    auto *aba1601 = new QWidget(Abas);
    montarAba1601(aba1601);
    Abas->addTab(aba1601, QStringLiteral("Dados 1601"));
    lc->addWidget(Abas, 0, 0);
    pnlProgresso = new TPainelProgressoSped(QStringLiteral("Gerando SPED Fiscal..."), centro);
    // The panel shares the grid cell of the tabs and is created after them, so when shown it lies
    // on top and covers them at the same size.
    lc->addWidget(pnlProgresso, 0, 0);
    pnlProgresso->hide();
    raiz->addWidget(centro, 1);

    auto *rodape = new QHBoxLayout;
    rodape->addStretch(1);
    cxGerar = new QPushButton(QStringLiteral("F2 | Gerar"), this);
    cxSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    for (QPushButton *b : {cxGerar, cxSair}) {
        b->setAutoDefault(false);
        b->setMinimumSize(130, 36);
        rodape->addWidget(b);
    }
    raiz->addLayout(rodape);
    pnlProgresso->DefinirBotoes({cxGerar, cxSair});

    connect(cxGerar, &QPushButton::clicked, this, [this] { cxGerarClick(); });
    connect(cxSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(dtIni, &QDateEdit::editingFinished, this, &TFrmSpedSf::dtIniExit);
    connect(dtFim, &QDateEdit::editingFinished, this, &TFrmSpedSf::dtFimExit);
    connect(ckInventario, &QCheckBox::toggled, this, &TFrmSpedSf::ckInventarioClick);
    // Unlike activated, currentIndexChanged is also emitted when code changes the index; that is
    // why the filling below blocks the signals.
    connect(cbEmpresa, &QComboBox::currentIndexChanged, this, [this] {
        NomeCaminho();
        Carregar1601();
    });

    TGeraSpedFiscal &g = *gerador_;
    g.AoIniciarProgresso = [this](int total) { pnlProgresso->IniciarProgresso(total); };
    g.AoRegistrarPasso = [this](const QString &t) { pnlProgresso->RegistrarPasso(t); };
    g.AoConcluirProgresso = [this] { pnlProgresso->ConcluirProgresso(); };
    // The returned answer decides whether the generator goes on despite the findings.
    g.AoPendencias = [this](const QVector<TInconsistencia> &achados) {
        return TDlgAchadosSped::Perguntar(this, QStringLiteral("Pre-validacao SPED - "), TDlgAchadosSped::AvisoSpedFiscal(), achados);
    };

    // FormCreate: the starting values and the lists.
    const QDate hoje = QDate::currentDate();
    dtIni->setDate(QDate(hoje.year(), hoje.month(), 1));
    dtFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
    // The inventory date starts at the month's end; later changes of the period do not move it.
    dtInventario->setDate(dtFim->date());
    sped_->qryEmpresa.Abrir();
    sped_->qryContador.Abrir();
    dados_.Conexao.commit();
    {
        // The first item added becomes the current one, which would load the name and the 1601
        // rows for whichever company comes first. Both are done once at the end instead.
        const QSignalBlocker b(cbEmpresa);
        for (sped_->qryEmpresa.Primeiro(); !sped_->qryEmpresa.Fim(); sped_->qryEmpresa.Proximo())
            cbEmpresa->addItem(sped_->qryEmpresa.Texto(QStringLiteral("FANTASIA")).trimmed(), sped_->qryEmpresa.Inteiro(QStringLiteral("CODIGO")));
        const int i = cbEmpresa->findData(qint64(dados_.idEmpresa));
        cbEmpresa->setCurrentIndex(i >= 0 ? i : 0);
    }
    for (sped_->qryContador.Primeiro(); !sped_->qryContador.Fim(); sped_->qryContador.Proximo())
        cbContador->addItem(sped_->qryContador.Texto(QStringLiteral("NOME")).trimmed(), sped_->qryContador.Inteiro(QStringLiteral("CODIGO")));
    const int contador = cbContador->findData(qint64(1));
    // Accountant 1 if listed, otherwise the first one, and -1 when the list is empty.
    cbContador->setCurrentIndex(contador >= 0 ? contador : (cbContador->count() > 0 ? 0 : -1));
    // The company was selected with signals blocked and the inventory box has not been toggled
    // yet, so the three handlers are called by hand to bring the screen into its first state.
    NomeCaminho();
    ckInventarioClick();
    Carregar1601();
    resize(760, 520);
}

TFrmSpedSf::~TFrmSpedSf() = default;

QWidget *TFrmSpedSf::montarGeracao(QWidget *pai)
{
    auto *w = new QWidget(pai);
    auto *l = new QGridLayout(w);
    cbEmpresa = new QComboBox(w);
    cbContador = new QComboBox(w);
    for (QComboBox *c : {cbEmpresa, cbContador})
        c->setMinimumContentsLength(30);
    l->addWidget(Rotulado(QStringLiteral("Empresa"), cbEmpresa, w), 0, 0, 1, 2);
    l->addWidget(Rotulado(QStringLiteral("Contador"), cbContador, w), 0, 2, 1, 2);
    dtIni = CampoData(w);
    dtFim = CampoData(w);
    l->addWidget(Rotulado(QStringLiteral("Período de"), dtIni, w), 1, 0);
    l->addWidget(Rotulado(QStringLiteral("até"), dtFim, w), 1, 1);
    CbTipo = new QComboBox(w);
    CbTipo->addItems({QStringLiteral("ORIGINAL"), QStringLiteral("SUBSTITUTO")});
    l->addWidget(Rotulado(QStringLiteral("Tipo"), CbTipo, w), 1, 2);
    ckSemMovimento = new QCheckBox(QStringLiteral("Sem Movimento"), w);
    l->addWidget(ckSemMovimento, 1, 3, Qt::AlignBottom);
    edArq = new QLineEdit(w);
    edArq->setReadOnly(true);
    l->addWidget(Rotulado(QStringLiteral("Arquivo"), edArq, w), 2, 0, 1, 4);
    auto *inv = new QGroupBox(QStringLiteral("Inventário"), w);
    auto *li = new QGridLayout(inv);
    ckInventario = new QCheckBox(QStringLiteral("Gerar Sped com inventário"), inv);
    dtInventario = CampoData(inv);
    cbMotivo = new QComboBox(inv);
    // The order matters: Pedido() sends the position plus one, so the entry "03" at index 2 goes
    // out as 3. Inserting or sorting items would change the reason sent.
    cbMotivo->addItems({QStringLiteral("01 - No final no período"), QStringLiteral("02 - Na mudança de forma de tributação da mercadoria (ICMS)"),
                        QStringLiteral("03 - Na solicitação da baixa cadastral, paralisação temporária e outras situações"),
                        QStringLiteral("04 - Na alteração de regime de pagamento – condição do contribuinte"),
                        QStringLiteral("05 - Por determinação dos fiscos")});
    cbMotivo->setMinimumContentsLength(40);
    li->addWidget(ckInventario, 0, 0, 1, 2);
    li->addWidget(Rotulado(QStringLiteral("Data Inventário:"), dtInventario, inv), 1, 0);
    li->addWidget(Rotulado(QStringLiteral("Motivo Inventário:"), cbMotivo, inv), 1, 1);
    l->addWidget(inv, 3, 0, 1, 4);
    l->setRowStretch(4, 1);
    return w;
}

void TFrmSpedSf::montarAba1601(QWidget *aba)
{
    auto *l = new QVBoxLayout(aba);
    DBGrid1 = new QTableWidget(0, 5, aba);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Adm. Pagamentos"), QStringLiteral("Intermediador"), QStringLiteral("Total Vendas"),
                                        QStringLiteral("Total Serviço"), QStringLiteral("Total Outros")});
    DBGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The delegate gets the address of administradoras_, which DBGrid1Enter() refills in place.
    // The view does not own its delegates, so the grid is passed as parent to have it deleted.
    DBGrid1->setItemDelegateForColumn(0, new TDelegadoAdm(&administradoras_, DBGrid1));
    DBGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    DBGrid1->installEventFilter(this);
    l->addWidget(DBGrid1, 1);
    auto *b = new QHBoxLayout;
    b->addStretch(1);
    cxApagarDados = new QPushButton(QStringLiteral("Limpar Dados"), aba);
    cxApagarDados->setAutoDefault(false);
    b->addWidget(cxApagarDados);
    l->addLayout(b);
    connect(cxApagarDados, &QPushButton::clicked, this, &TFrmSpedSf::cxApagarDadosClick);
    // Only the user's changes mark a row as unsaved; those made while preenchendo_ is set are
    // skipped.
    connect(DBGrid1, &QTableWidget::cellChanged, this, [this](int linha, int) {
        if (!preenchendo_)
            linhaSuja_ = linha;
    });
    // Saves a changed row when the user leaves it. With row 2 unsaved, going to row 3 gives
    // anterior 2 and saves it; moving between cells of row 2 does not, as linha and anterior are
    // equal.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int linha, int coluna, int anterior, int colAnterior) {
        if (preenchendo_ || anterior < 0 || anterior == linha || linhaSuja_ != anterior)
            return;
        if (!Gravar1601(anterior)) {
            // The refused row stays in editing.
            const QSignalBlocker b(DBGrid1);
            // With signals blocked, the step back is not handled as one more change of row.
            DBGrid1->setCurrentCell(anterior, colAnterior);
        }
        Q_UNUSED(coluna);
    });
    connect(Abas, &QTabWidget::currentChanged, this, [this](int i) {
        // The page is recognised as the grid's parent and not by its index, so tabs may be added
        // or moved.
        if (Abas->widget(i) == DBGrid1->parentWidget())
            DBGrid1Enter();
    });
}

// With nothing selected currentData() is invalid and the result is 0.
int TFrmSpedSf::Empresa() const { return cbEmpresa->currentData().toInt(); }

void TFrmSpedSf::NomeCaminho()
{
    // Does nothing until both the generator and the field exist, as it also answers a signal of
    // the company list.
    if (!gerador_ || !edArq)
        return;
    edArq->setText(gerador_->NomeCaminho(Empresa(), dtIni->date()));
}

void TFrmSpedSf::dtIniExit()
{
    const QDate d = dtIni->date();
    // A start of 12/06/2024 sets the end to 30/06/2024. setDate() does not emit editingFinished,
    // so the two date handlers do not call each other.
    dtFim->setDate(QDate(d.year(), d.month(), d.daysInMonth()));
    NomeCaminho();
}

void TFrmSpedSf::dtFimExit()
{
    const QDate d = dtFim->date();
    dtIni->setDate(QDate(d.year(), d.month(), 1));
    NomeCaminho();
}

void TFrmSpedSf::ckInventarioClick()
{
    // Disabling leaves the values in place, so they come back unchanged when the box is ticked
    // again.
    dtInventario->setEnabled(ckInventario->isChecked());
    cbMotivo->setEnabled(ckInventario->isChecked());
}

TPedidoSpedFiscal TFrmSpedSf::Pedido() const
{
    TPedidoSpedFiscal p;
    p.Empresa = Empresa();
    p.Contador = cbContador->currentIndex() >= 0 ? cbContador->currentData().toInt() : 0;
    p.Inicio = dtIni->date();
    p.Fim = dtFim->date();
    p.Substituto = CbTipo->currentIndex() == 1;
    p.SemMovimento = ckSemMovimento->isChecked();
    // The date and the reason are filled in even when no inventory is wanted; Gerar is the member
    // that tells whether it was asked for.
    p.Inventario.Gerar = ckInventario->isChecked();
    p.Inventario.Data = dtInventario->date();
    p.Inventario.Motivo = cbMotivo->currentIndex() + 1;
    return p;
}

bool TFrmSpedSf::cxGerarClick()
{
    // keyPressEvent() calls this method directly and not through the button, so the button's state
    // is checked here too.
    if (!cxGerar->isEnabled())
        return false;
    // The row still being edited is saved before the run; if it is refused, generation does not
    // start.
    if (linhaSuja_ >= 0 && !Gravar1601(linhaSuja_))
        return false;
    // The long imports let the screen repaint while they copy (the staging module is shared:
    // its hook is the screen's only during the run).
    sped_->AoProgresso = [](const QString &, int) { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    // The guard also runs when Gerar() throws, so the module is not left holding this form's hook.
    const auto semGancho = qScopeGuard([this] { sped_->AoProgresso = nullptr; });
    return gerador_->Gerar(Pedido());
}

void TFrmSpedSf::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        if (cxGerar->isEnabled())
            cxGerarClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // QDialog's own Esc would close the form regardless; here it closes only while "Sair" is
        // enabled.
        if (cxSair->isEnabled())
            reject();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TFrmSpedSf::eventFilter(QObject *o, QEvent *e)
{
    // Handles keys that arrive at the grid itself, before the grid acts on them; returning true
    // keeps them from it.
    if (o == DBGrid1 && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // F2 is the usual edit key of an item view, so it and Esc are passed to the form, where
        // they mean generate and leave.
        if (k->key() == Qt::Key_F2 || k->key() == Qt::Key_Escape) {
            keyPressEvent(k);
            return true;
        }
        // While the 1601 rows are switched off the remaining keys keep the grid's normal
        // behaviour.
        if (!habilitado1601_)
            return false;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter: the next cell.
            const int l = DBGrid1->currentRow(), c = DBGrid1->currentColumn();
            // In a grid of three rows, Enter on row 0, column 4 goes to row 1, column 0, and the
            // change of row saves row 0 if it was changed. On row 2, column 4 there is nowhere to
            // go, so the row is saved here and a new one opens only if that succeeds.
            if (c < DBGrid1->columnCount() - 1)
                DBGrid1->setCurrentCell(l, c + 1);
            else if (l < DBGrid1->rowCount() - 1)
                DBGrid1->setCurrentCell(l + 1, 0);
            else if (Gravar1601(l))
                NovaLinha1601();
            return true;
        }
        // Down adds a row only from the last one, Insert from anywhere. In an empty grid the
        // current row is -1 and so is the row count minus one, so Down works there too.
        if ((k->key() == Qt::Key_Down && DBGrid1->currentRow() == DBGrid1->rowCount() - 1) || k->key() == Qt::Key_Insert) {
            // linhaSuja_ can remember a single row and NovaLinha1601() overwrites it, so a pending
            // row has to be saved before another is opened.
            if (DBGrid1->rowCount() == 0 || linhaSuja_ < 0 || Gravar1601(linhaSuja_))
                NovaLinha1601();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrmSpedSf::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    dados_.CriaPastas();
    dados_.vForm = this;
    dados_.GetComponentes();
}

// ---- "Dados 1601" ----

void TFrmSpedSf::Carregar1601()
{
    // The sped:: prefix is needed: inside the class the plain name would find this method and not
    // the function of the namespace.
    const TConfig1601 cfg = sped::Carregar1601(dados_.Conexao, Empresa());
    habilitado1601_ = cfg.Habilitado();
    DBGrid1->setEnabled(habilitado1601_);
    cxApagarDados->setEnabled(habilitado1601_);
    // The rows are read only when the configuration enables them; otherwise the list is emptied
    // and the grid with it.
    linhas1601_ = habilitado1601_ ? Listar1601(dados_.Conexao, Empresa()) : QVector<TLinha1601>();
    mostrar1601();
}

void TFrmSpedSf::mostrar1601()
{
    // Filling the cells emits the same signals as typing. The flag keeps the handlers from marking
    // or saving rows while the grid is rebuilt.
    preenchendo_ = true;
    DBGrid1->setRowCount(0);
    for (const TLinha1601 &l : linhas1601_) {
        const int r = DBGrid1->rowCount();
        DBGrid1->insertRow(r);
        DBGrid1->setItem(r, 0, new QTableWidgetItem(l.CodPartIp));
        DBGrid1->setItem(r, 1, new QTableWidgetItem(l.CodPartIt));
        DBGrid1->setItem(r, 2, new QTableWidgetItem(TextoValor(l.TotVs)));
        DBGrid1->setItem(r, 3, new QTableWidgetItem(TextoValor(l.TotIss)));
        DBGrid1->setItem(r, 4, new QTableWidgetItem(TextoValor(l.TotOutros)));
    }
    // The grid now matches linhas1601_, so no row counts as pending, including one that was being
    // edited before the reload.
    linhaSuja_ = -1;
    preenchendo_ = false;
}

void TFrmSpedSf::DBGrid1Enter()
{
    try {
        // If the query throws, the assignment does not happen and the editors keep offering the
        // earlier list.
        administradoras_ = Administradoras1601(dados_.Conexao);
    } catch (const std::exception &e) {
        dados_.Conexao.rollback();
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao carregar dados: ") + QString::fromUtf8(e.what()));
    }
}

void TFrmSpedSf::NovaLinha1601()
{
    if (!habilitado1601_)
        return;
    preenchendo_ = true;
    const int r = DBGrid1->rowCount();
    DBGrid1->insertRow(r);
    DBGrid1->setItem(r, 0, new QTableWidgetItem(QString()));
    DBGrid1->setItem(r, 1, new QTableWidgetItem(QString()));
    for (int c = 2; c < 5; ++c)
        DBGrid1->setItem(r, c, new QTableWidgetItem(QStringLiteral("0")));
    // Appended together with the grid row so that both keep the same numbering; Gravar1601()
    // relies on it.
    linhas1601_.append(TLinha1601{});
    preenchendo_ = false;
    // The new row is pending even before anything is typed, so leaving it tries to save it. This
    // comes before the move below: going from row 1 to a new row 2 gives anterior 1, which no
    // longer equals linhaSuja_, and the handler saves nothing.
    linhaSuja_ = r;
    DBGrid1->setCurrentCell(r, 0);
}

bool TFrmSpedSf::Gravar1601(int linha)
{
    // A row outside the grid or the list has nothing to save; true lets the caller carry on.
    if (linha < 0 || linha >= DBGrid1->rowCount() || linha >= linhas1601_.size())
        return true;
    auto texto = [&](int c) { return DBGrid1->item(linha, c) ? DBGrid1->item(linha, c)->text() : QString(); };
    // The edits go into a copy that starts from the stored row, so members the grid does not show
    // are kept and linhas1601_ stays as it was if the save fails.
    TLinha1601 l = linhas1601_[linha];
    l.CodPartIp = texto(0);
    l.CodPartIt = texto(1);
    l.TotVs = LerValor(texto(2));
    l.TotIss = LerValor(texto(3));
    l.TotOutros = LerValor(texto(4));
    try {
        if (!sped::Gravar1601(dados_, Empresa(), l)) {
            // A refused row takes the user back to its first cell and remains pending, since
            // linhaSuja_ is not cleared.
            DBGrid1->setCurrentCell(linha, 0);
            return false;
        }
    } catch (const std::exception &e) {
        // The failed transaction is ended before the message opens, so it does not stay open while
        // the user reads.
        dados_.Conexao.rollback();
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao gravar os dados: ") + QString::fromUtf8(e.what()));
        return false;
    }
    linhas1601_[linha] = l;
    // Without the flag this setText() could mark the row that was just saved as pending again.
    preenchendo_ = true;
    DBGrid1->item(linha, 0)->setText(l.CodPartIp);
    preenchendo_ = false;
    // Only this row's mark is cleared; another row that is pending keeps its own.
    if (linhaSuja_ == linha)
        linhaSuja_ = -1;
    return true;
}

void TFrmSpedSf::cxApagarDadosClick()
{
    // The grid is read again only when the clearing reports success; otherwise the rows and any
    // pending edit stay as they are.
    if (Limpar1601(dados_, Empresa()))
        Carregar1601();
}

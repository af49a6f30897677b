/*
 * Runs the dialog that maintains service order types: a grid of types on the left, a form for the
 * current type, and child grids for its extra fields, statuses, transitions, checklist templates
 * and template items. abrirTipos loads the types, tipoMudou copies the current row into FTipo,
 * mostrarTipo fills the form from it and abrirListas loads the child grids. Form edits flow back
 * into FTipo and raise FTipoSujo, while child edits stay in their own models until a row is left
 * or GravarTudo runs. FMostrando mutes the change handlers while code itself fills widgets or
 * moves a selection. A type has to be saved before its child rows, because they are loaded and
 * stored under its CODIGO.
 */
#include "services/orders/ui/FrmCadTipoOS.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "services/nfse/RegistrosNFSe.h"
#include "services/orders/ui/ModeloLinhasOS.h"
#include "ui/Aplicacao.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridElastico.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QShortcut>
#include <QVBoxLayout>

using namespace os;

// One list of the dialog. Model and grid are created with the dialog as parent, so Qt's parent
// tree deletes them and these pointers own nothing. Ajuste holds the COLUMN=number pairs that are
// handed to AjustaColunasGrid whenever the list is loaded.
struct TfrmCadTipoOS::TLista {
    TModeloLinhasOS *Modelo = nullptr;
    TGradeBS *Grade = nullptr;
    QString Ajuste;
};

namespace {

using TCol = TModeloLinhasOS::TColuna;
// The column tables keep this pointer, so it has to refer to the shared translation object and not
// to a local copy.
const TTraducaoOS *SN() { return &TraducaoSimNaoOS(); }

// Gives the query of one list. :T stands for the owner's code, which is the type for fields,
// statuses, transitions and templates, but the template for items; the list of types takes no
// parameter. The types are read with all their columns because the form shows many fields that the
// grid does not.
QString sqlLista(TListaTipoOS l)
{
    switch (l) {
    case TListaTipoOS::Tipo: return QStringLiteral("SELECT * FROM OS_TIPO ORDER BY CODIGO");
    case TListaTipoOS::Campo: return QStringLiteral("SELECT * FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T ORDER BY ORDEM, CODIGO");
    case TListaTipoOS::Status: return QStringLiteral("SELECT * FROM OS_STATUS WHERE FK_OS_TIPO = :T ORDER BY ORDEM, CODIGO");
    case TListaTipoOS::Transicao:
        // The status descriptions come from OS_STATUS and not from the transition itself, so they
        // go stale when a status is renamed, until this list is loaded again. The LEFT JOINs keep
        // a transition in the list even if one of its statuses is not found.
        return QStringLiteral("SELECT t.*, sd.DESCRICAO AS DESC_DE, sp.DESCRICAO AS DESC_PARA FROM OS_STATUS_TRANSICAO t"
                              " LEFT JOIN OS_STATUS sd ON sd.CODIGO = t.FK_STATUS_DE LEFT JOIN OS_STATUS sp ON sp.CODIGO = t.FK_STATUS_PARA"
                              " WHERE t.FK_OS_TIPO = :T ORDER BY t.CODIGO");
    case TListaTipoOS::Template: return QStringLiteral("SELECT * FROM OS_CHECKLIST_TEMPLATE WHERE FK_OS_TIPO = :T ORDER BY CODIGO");
    case TListaTipoOS::Item: return QStringLiteral("SELECT * FROM OS_CHECKLIST_TEMPLATE_ITEM WHERE FK_TEMPLATE = :T ORDER BY ORDEM, CODIGO");
    }
    return {};
}

// Reads a yes/no column leniently: " s " and "Sim" both count as yes after trimming and
// upper-casing. Null, empty and any other text, such as "1", count as no.
bool marcado(const QVariant &v)
{
    const QString s = v.toString().trimmed().toUpper();
    return s == QLatin1String("S") || s == QLatin1String("SIM");
}

} // namespace

TfrmCadTipoOS::TfrmCadTipoOS(TDados &dados, QWidget *pai) : QDialog(pai), d_(dados), usar_(dados)
{
    setObjectName(QStringLiteral("TfrmCadTipoOS"));
    setWindowTitle(QStringLiteral("Tipos de OS"));
    resize(1240, 720);
    // The footer's keys, also while a list or a date has the focus.
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this, [this] { NovoTipo(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, [this] { GravarTudo(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, [this] { Atualizar(); });
    montar();
    // The grids must exist by now, so montar() comes first. Zero means there is no type to keep
    // selected, and the first row is taken.
    abrirTipos(0);
}

TfrmCadTipoOS::~TfrmCadTipoOS() = default;

// The enum value is the index into listas_, so the order of TListaTipoOS must match the tables in
// montar(), which also fills the slots. A list cannot be asked for before its slot is set.
TfrmCadTipoOS::TLista &TfrmCadTipoOS::lista(TListaTipoOS l) const { return *listas_[int(l)]; }
TModeloLinhasOS *TfrmCadTipoOS::Modelo(TListaTipoOS l) const { return lista(l).Modelo; }
TGradeBS *TfrmCadTipoOS::Grade(TListaTipoOS l) const { return lista(l).Grade; }

// Builds the lists first, then the layout, and connects the form's fields last, so that filling
// the combo box and setting ranges does not count as an edit.
void TfrmCadTipoOS::montar()
{
    // Both this table and the one below are indexed by TListaTipoOS: types, fields, statuses,
    // transitions, templates, items. A new list needs its entry at the same position in each, and
    // the loops that run to 6 have to grow with it.
    const std::vector<TCol> colunas[6] = {
        {{"CODIGO", QString::fromUtf8("Cód."), nullptr, true}, {"DESCRICAO", QString::fromUtf8("Descrição"), nullptr, true}, {"ATIVO", "Ativo", SN(), true}},
        {{"NOME", "Nome (identificador)"}, {"ROTULO", QString::fromUtf8("Rótulo na tela")}, {"TIPO_DADO", "Tipo do campo", &TraducaoTipoDadoOS()},
         {"OBRIGATORIO", QString::fromUtf8("Obrigatório"), SN()}, {"ORDEM", "Ordem"}, {"LISTA_VALORES", "Lista de valores (separar por ;)"},
         {"ATIVO", "Ativo", SN()}},
        {{"CODIGO", QString::fromUtf8("Cód."), nullptr, true}, {"DESCRICAO", QString::fromUtf8("Descrição")}, {"ORDEM", "Ordem"},
         {"SITUACAO_ESPELHO", "Funciona como", &TraducaoEspelhoOS()}, {"DE_SISTEMA", "Sistema", SN(), true}, {"ATIVO", "Ativo", SN()}},
        {{"CODIGO", QString::fromUtf8("Cód."), nullptr, true}, {"FK_STATUS_DE", "DE (cód)"}, {"DESC_DE", "Status DE", nullptr, true},
         {"FK_STATUS_PARA", "PARA (cód)"}, {"DESC_PARA", "Status PARA", nullptr, true}, {"EXIGE_SUPERVISOR", "Exige supervisor?", SN()},
         {"CAMPO_OBRIGATORIO", QString::fromUtf8("Campo obrigatório")}, {"EFEITO_ESTOQUE", "Efeito no estoque", &TraducaoEfeitoOS()}},
        {{"DESCRICAO", "Checklist do tipo"}, {"ATIVO", "Ativo", SN()}},
        {{"DESCRICAO", "Item do checklist"}, {"ORDEM", "Ordem"}, {"ATIVO", "Ativo", SN()}},
    };
    const char *ajustes[6] = {"DESCRICAO=1", "NOME=2;ROTULO=2;LISTA_VALORES=3", "DESCRICAO=3;SITUACAO_ESPELHO=2", "DESC_DE=1;DESC_PARA=1",
                              "DESCRICAO=1", "DESCRICAO=1"};
    for (int i = 0; i < 6; ++i) {
        auto l = std::make_unique<TLista>();
        l->Modelo = new TModeloLinhasOS(colunas[i], this);
        l->Grade = new TGradeBS(this);
        // The model is set before the selection signals are connected, because setModel gives a Qt
        // view a new selection model and earlier connections would stay with the old one.
        l->Grade->setModel(l->Modelo);
        l->Grade->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->Grade->setSelectionMode(QAbstractItemView::SingleSelection);
        l->Grade->verticalHeader()->hide();
        l->Ajuste = QLatin1String(ajustes[i]);
        for (const auto &c : colunas[i])
            if (c.Traducao) {
                // A column with a translation offers its labels as choices, so the user picks a
                // label and does not have to know the stored code.
                l->Grade->Coluna(c.Campo)->PickList() = c.Traducao->Rotulos();
            }
        // Child lists are edited in the grid itself. The list of types, at index 0, serves only
        // for navigation; its data is edited in the form.
        if (i > 0) {
            l->Grade->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
            // The filter supplies the Insert, Down and Ctrl+Delete keys for this grid.
            l->Grade->installEventFilter(this);
            const auto qual = TListaTipoOS(i);
            l->Grade->PorBotaoIncluir(true);
            l->Grade->OnIncluir = [this, qual](TGradeBS *) { NovaLinha(qual); };
            connect(l->Grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    [this, qual](const QModelIndex &atual, const QModelIndex &anterior) {
                        // The selection is being moved by code, which takes care of any loading
                        // itself.
                        if (FMostrando)
                            return;
                        // Leaving a row saves it if it has changes. Moving between cells of the
                        // same row does not, and the check against rowCount() guards against a
                        // previous row that is no longer in the model.
                        if (anterior.isValid() && anterior.row() != atual.row() && anterior.row() < Modelo(qual)->rowCount()
                            && Modelo(qual)->Estado(anterior.row()) != TModeloLinhasOS::Limpa) {
                            const int volta = anterior.row();
                            if (!gravarLinha(qual, volta)) {
                                // The save was refused, so the user is taken back to the row. This
                                // waits for the event loop because the grid is still in the middle
                                // of its own row change, and FMostrando stops the way back from
                                // triggering another save.
                                QTimer::singleShot(0, this, [this, qual, volta] {
                                    FMostrando = true;
                                    Grade(qual)->setCurrentIndex(Modelo(qual)->index(volta, 0));
                                    FMostrando = false;
                                });
                                return;
                            }
                        }
                        // Items hang on the current template, so another template means another
                        // set. After a refused save this is not reached, and the items of the
                        // template being returned to stay in place.
                        if (qual == TListaTipoOS::Template)
                            abrirLista(TListaTipoOS::Item);
                    });
        } else {
            l->Grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
            connect(l->Grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &, const QModelIndex &anterior) {
                if (FMostrando)
                    return;
                // If the save is refused, tipoMudou() is skipped: FTipo, the form and the child
                // lists still hold the type being edited, and only the selection has to go back to
                // its row.
                if (FTipoSujo && !gravarTipo()) {
                    const int volta = anterior.row();
                    QTimer::singleShot(0, this, [this, volta] {
                        FMostrando = true;
                        Grade(TListaTipoOS::Tipo)->setCurrentIndex(Modelo(TListaTipoOS::Tipo)->index(volta, 0));
                        FMostrando = false;
                    });
                    return;
                }
                tipoMudou();
            });
        }
        listas_[i] = std::move(l);
    }

    auto *raiz = new QVBoxLayout(this);
    auto *titulo = new QLabel(QString::fromUtf8("Tipos de Ordem de Serviço"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #1F2D3D;"));
    raiz->addWidget(titulo);
    auto *corpo = new QSplitter(Qt::Horizontal, this);
    raiz->addWidget(corpo, 1);
    Grade(TListaTipoOS::Tipo)->setMinimumWidth(230);
    corpo->addWidget(Grade(TListaTipoOS::Tipo));
    auto *direita = new QWidget(corpo);
    auto *vd = new QVBoxLayout(direita);
    vd->setContentsMargins(0, 0, 0, 0);
    corpo->addWidget(direita);
    corpo->setStretchFactor(1, 1);

    auto *painel = new QGroupBox(direita);
    auto *hp = new QHBoxLayout(painel);
    auto *g = new QGridLayout;
    hp->addLayout(g, 1);
    edtDescricao = new QLineEdit(painel);
    edtDescricao->setMaxLength(60);
    g->addWidget(new QLabel(QString::fromUtf8("Descrição do Tipo"), painel), 0, 0);
    g->addWidget(edtDescricao, 0, 1, 1, 2);
    lblPadrao = new QLabel(QString::fromUtf8("PADRÃO DA EMPRESA"), painel);
    lblPadrao->setStyleSheet(QStringLiteral("color: white; background: #198754; font-weight: bold; padding: 2px 8px;"));
    g->addWidget(lblPadrao, 1, 3);
    auto *bPadrao = new QPushButton(QString::fromUtf8("Definir como padrão da empresa"), painel);
    // Without focus on click, a press of the button does not pull the focus out of the field or
    // cell being edited.
    bPadrao->setFocusPolicy(Qt::NoFocus);
    connect(bPadrao, &QPushButton::clicked, this, &TfrmCadTipoOS::DefinirPadrao);
    g->addWidget(bPadrao, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Objeto do serviço"), painel), 1, 0);
    auto *linhaNat = new QHBoxLayout;
    grpNatureza = new QButtonGroup(painel);
    // The first value is the code written to NATUREZA_OBJETO, carried on the button as the
    // property "codigo". The ids are just running numbers within the group.
    const std::pair<const char *, const char *> naturezas[] = {{"N", "Nenhum"}, {"E", "Equipam."}, {"V", "Veículo"}, {"I", "Imóvel"}};
    int id = 0;
    for (const auto &[cod, rot] : naturezas) {
        auto *r = new QRadioButton(QString::fromUtf8(rot), painel);
        r->setProperty("codigo", QLatin1String(cod));
        grpNatureza->addButton(r, id++);
        linhaNat->addWidget(r);
    }
    linhaNat->addStretch(1);
    g->addLayout(linhaNat, 1, 1, 1, 2);
    chkAtivo = new QCheckBox(QStringLiteral("Tipo ativo"), painel);
    chkEstoque = new QCheckBox(QString::fromUtf8("Movimenta estoque na conclusão"), painel);
    chkNFe = new QCheckBox(QString::fromUtf8("Fatura NF-e (peças/materiais)"), painel);
    chkNFSe = new QCheckBox(QString::fromUtf8("Fatura NFS-e (serviços)"), painel);
    chkOrcamento = new QCheckBox(QString::fromUtf8("OS deste tipo nasce como ORÇAMENTO"), painel);
    g->addWidget(chkAtivo, 2, 0);
    g->addWidget(chkEstoque, 2, 1);
    g->addWidget(chkNFe, 2, 2);
    g->addWidget(chkNFSe, 2, 3);
    edtRotProblema = new QLineEdit(painel);
    edtRotLaudo = new QLineEdit(painel);
    edtRotObjeto = new QLineEdit(painel);
    g->addWidget(new QLabel(QString::fromUtf8("Rótulo Problema"), painel), 3, 0);
    g->addWidget(edtRotProblema, 3, 1);
    g->addWidget(new QLabel(QString::fromUtf8("Rótulo Laudo"), painel), 3, 2);
    g->addWidget(edtRotLaudo, 3, 3);
    g->addWidget(new QLabel(QString::fromUtf8("Rótulo Objeto"), painel), 4, 0);
    g->addWidget(edtRotObjeto, 4, 1);
    g->addWidget(chkOrcamento, 5, 0, 1, 2);
    g->addWidget(new QLabel(QString::fromUtf8("Validade do orç. (dias):"), painel), 4, 2);
    spnValidade = new QSpinBox(painel);
    spnValidade->setRange(0, 9999);
    g->addWidget(spnValidade, 4, 3);
    g->addWidget(new QLabel(QStringLiteral("cIndOp (reforma):"), painel), 6, 0);
    cbCIndOp = new QComboBox(painel);
    // The first entry carries no code and stands for automatic resolution. It is also the one
    // shown when the stored code is not in the table, so it has to stay at index 0.
    cbCIndOp->addItem(QStringLiteral("(automatico - resolve pelo NBS do servico)"), QString());
    for (const QString &e : nfse::TabelaCIndOp())
        cbCIndOp->addItem(nfse::RotuloCIndOp(e), nfse::CodigoCIndOp(e));
    cbCIndOp->setMaxVisibleItems(14);
    // The long labels must not widen the form: the closed box is sized for 30 characters, while
    // its popup gets at least 430 pixels so that they can be read.
    cbCIndOp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbCIndOp->setMinimumContentsLength(30);
    cbCIndOp->view()->setMinimumWidth(430);
    g->addWidget(cbCIndOp, 6, 1, 1, 3);
    auto *ajuda = new QGroupBox(QStringLiteral("Sobre o cIndOp (Reforma Tributária)"), painel);
    auto *va = new QVBoxLayout(ajuda);
    auto *txtAjuda = new QLabel(QString::fromUtf8(
                                    "Indica ao fisco onde o serviço é considerado prestado, o que define o município e a UF do IBS e da CBS na NFS-e. "
                                    "Vazio = resolução automática pelo código NBS de cada serviço, pela tabela nacional. Escolha um código só quando "
                                    "o tipo tiver regra própria (serviço no endereço do cliente, 050102, em vez de conserto na bancada da loja, 050101). "
                                    "O grupo só é enviado com a Reforma Tributária ligada nas configurações fiscais."),
                                ajuda);
    txtAjuda->setWordWrap(true);
    ajuda->setMaximumWidth(250);
    va->addWidget(txtAjuda);
    hp->addWidget(ajuda);
    vd->addWidget(painel);

    Abas = new QTabWidget(direita);
    Abas->addTab(Grade(TListaTipoOS::Campo), QStringLiteral("Campos extras"));
    Abas->addTab(Grade(TListaTipoOS::Status), QStringLiteral("Status"));
    Abas->addTab(Grade(TListaTipoOS::Transicao), QString::fromUtf8("Transições"));
    auto *chk = new QSplitter(Qt::Horizontal, Abas);
    chk->addWidget(Grade(TListaTipoOS::Template));
    chk->addWidget(Grade(TListaTipoOS::Item));
    Abas->addTab(chk, QStringLiteral("Checklist"));
    vd->addWidget(Abas, 1);
    // A grid on a page that was not in front may have had its columns set for another width, so
    // they are adjusted again when the tab changes.
    connect(Abas, &QTabWidget::currentChanged, this, [this] {
        for (auto &l : listas_)
            AjustaColunasGrid(l->Grade, l->Ajuste);
    });

    auto *rodape = new QHBoxLayout;
    const std::pair<QString, std::function<void()>> botoes[] = {
        {QString::fromUtf8("F2 · Novo Tipo"), [this] { NovoTipo(); }},
        {QString::fromUtf8("F4 · Gravar"), [this] { GravarTudo(); }},
        {QString::fromUtf8("F5 · Atualizar"), [this] { Atualizar(); }},
        {QStringLiteral("Excluir Tipo"), [this] { ExcluirTipo(); }},
        {QString::fromUtf8("ESC · Sair"), [this] { close(); }}};
    for (const auto &[t, f] : botoes) {
        auto *b = new QPushButton(t, this);
        // The focus stays where it was when a footer button is clicked. GravarTudo relies on this
        // to find a cell editor that is still open and have it commit.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(34);
        connect(b, &QPushButton::clicked, this, f);
        rodape->addWidget(b);
    }
    rodape->addStretch(1);
    raiz->addLayout(rodape);

    // textEdited fires for typing only, so the setText below does not call this handler again.
    // setText also sends the cursor to the end, which is why its position is kept and put back;
    // otherwise typing in the middle of the text would jump.
    connect(edtDescricao, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtDescricao->cursorPosition();
        edtDescricao->setText(t.toUpper());
        edtDescricao->setCursorPosition(pos);
        tipoEditado();
    });
    for (auto *e : {edtRotProblema, edtRotLaudo, edtRotObjeto})
        connect(e, &QLineEdit::textEdited, this, [this] { tipoEditado(); });
    // Unlike textEdited, toggled also fires when code sets the box, as do the signals of the spin
    // box, the combo box and the button group below. The FMostrando test in tipoEditado keeps
    // those from counting as edits.
    for (auto *c : {chkAtivo, chkEstoque, chkNFe, chkNFSe, chkOrcamento})
        connect(c, &QCheckBox::toggled, this, [this] { tipoEditado(); });
    connect(grpNatureza, &QButtonGroup::idToggled, this, [this](int, bool on) {
        // Changing the choice toggles two buttons, one off and one on; only the one switched on is
        // of interest.
        if (on)
            tipoEditado();
    });
    connect(spnValidade, &QSpinBox::valueChanged, this, [this] { tipoEditado(); });
    connect(cbCIndOp, &QComboBox::currentIndexChanged, this, [this] { tipoEditado(); });
}

// Takes the code from the model's row, not from FTipo. It gives 0 when no row is current or the
// row has no code yet, and callers treat 0 or less as "not saved, cannot own child rows".
int TfrmCadTipoOS::TipoAtual() const
{
    const auto *g = Grade(TListaTipoOS::Tipo);
    const int r = g->currentIndex().row();
    if (r < 0 || r >= Modelo(TListaTipoOS::Tipo)->rowCount())
        return 0;
    return Modelo(TListaTipoOS::Tipo)->Linha(r).value(QStringLiteral("CODIGO")).toInt();
}

int TfrmCadTipoOS::TemplateAtual() const
{
    const int r = Grade(TListaTipoOS::Template)->currentIndex().row();
    if (r < 0 || r >= Modelo(TListaTipoOS::Template)->rowCount())
        return 0;
    return Modelo(TListaTipoOS::Template)->Linha(r).value(QStringLiteral("CODIGO")).toInt();
}

bool TfrmCadTipoOS::Pendente() const
{
    if (FTipoSujo)
        return true;
    // Starts at 1 because edits to the type are tracked by FTipoSujo and not by the model at index
    // 0.
    for (int i = 1; i < 6; ++i)
        if (listas_[i]->Modelo->Pendente())
            return true;
    return false;
}

// Asks isHidden() and not isVisible(), since the latter is also false whenever the dialog itself
// is not on screen.
bool TfrmCadTipoOS::PadraoVisivel() const { return !lblPadrao->isHidden(); }

// Loads the types again and selects the one with code aManter. If that is 7 and type 7 is gone,
// the search gives a negative row and row 0 is taken; an empty list leaves nothing selected.
void TfrmCadTipoOS::abrirTipos(int aManter)
{
    FMostrando = true;
    Modelo(TListaTipoOS::Tipo)->Carregar(LinhasDaConsultaOS(sqlLista(TListaTipoOS::Tipo)));
    int r = aManter > 0 ? Modelo(TListaTipoOS::Tipo)->Procurar(aManter) : -1;
    if (r < 0 && Modelo(TListaTipoOS::Tipo)->rowCount() > 0)
        r = 0;
    if (r >= 0)
        Grade(TListaTipoOS::Tipo)->setCurrentIndex(Modelo(TListaTipoOS::Tipo)->index(r, 1));
    FMostrando = false;
    FTipoSujo = false;
    // The selection was set with the handlers muted, so the form and the child lists are brought
    // up to date here, once, even if the row number did not change or there are no types.
    tipoMudou();
    AjustaColunasGrid(Grade(TListaTipoOS::Tipo), lista(TListaTipoOS::Tipo).Ajuste);
}

// Makes the current row the one being edited. FTipo is a copy, so the model keeps the loaded
// values until the type is saved. With no current row FTipo is empty, which turns tipoEditado and
// gravarTipo into no-ops.
void TfrmCadTipoOS::tipoMudou()
{
    const int r = Grade(TListaTipoOS::Tipo)->currentIndex().row();
    FTipo = r >= 0 && r < Modelo(TListaTipoOS::Tipo)->rowCount() ? Modelo(TListaTipoOS::Tipo)->Linha(r) : QVariantHash();
    // A new row counts as changed from the start, so it is saved even if the user types nothing
    // further.
    FTipoSujo = r >= 0 && Modelo(TListaTipoOS::Tipo)->Estado(r) == TModeloLinhasOS::Nova;
    mostrarTipo();
    abrirListas();
}

// Loads one child list for its current owner. An owner code of 0 empties the list without running
// a query. FMostrando is false on return whatever it was before, so do not call this inside a
// stretch that must stay muted.
void TfrmCadTipoOS::abrirLista(TListaTipoOS l)
{
    const int dono = l == TListaTipoOS::Item ? TemplateAtual() : TipoAtual();
    FMostrando = true;
    int manter = -1;
    const int r = Grade(l)->currentIndex().row();
    // Only transitions try to keep their current row, because they are also reloaded after a save
    // while the user is working in them. With transition 12 current, the reload looks for code 12
    // and falls back to row 0 if it is gone. The other lists go to their first row.
    if (l == TListaTipoOS::Transicao && r >= 0 && r < Modelo(l)->rowCount())
        manter = Modelo(l)->Linha(r).value(QStringLiteral("CODIGO")).toInt();
    Modelo(l)->Carregar(dono > 0 ? LinhasDaConsultaOS(sqlLista(l), {{QStringLiteral("T"), dono}}) : std::vector<QVariantHash>());
    int alvo = manter > 0 ? Modelo(l)->Procurar(manter) : -1;
    if (alvo < 0 && Modelo(l)->rowCount() > 0)
        alvo = 0;
    if (alvo >= 0)
        Grade(l)->setCurrentIndex(Modelo(l)->index(alvo, 0));
    FMostrando = false;
    AjustaColunasGrid(Grade(l), lista(l).Ajuste);
    // The template row was selected with the handlers muted, so its items have to be loaded from
    // here.
    if (l == TListaTipoOS::Template)
        abrirLista(TListaTipoOS::Item);
}

void TfrmCadTipoOS::abrirListas()
{
    // Items are not named here because loading the templates loads them too.
    for (auto l : {TListaTipoOS::Campo, TListaTipoOS::Status, TListaTipoOS::Transicao, TListaTipoOS::Template})
        abrirLista(l);
    const int t = TipoAtual();
    // An unsaved type has code 0 and can never show the label, whatever code the company default
    // returns.
    lblPadrao->setVisible(t > 0 && t == TipoPadraoDaEmpresaOS(d_.idEmpresa));
}

// Fills the form from FTipo. The former value of FMostrando is put back at the end and not simply
// cleared, so this can be called from a stretch that is already muted.
void TfrmCadTipoOS::mostrarTipo()
{
    const bool antes = FMostrando;
    FMostrando = true;
    const bool sujo = FTipoSujo;
    edtDescricao->setText(FTipo.value(QStringLiteral("DESCRICAO")).toString());
    const QString nat = FTipo.value(QStringLiteral("NATUREZA_OBJETO")).toString().trimmed().toUpper();
    // An exclusive group does not let its checked button be unchecked. With exclusivity off, "V"
    // leaves only the vehicle button on, and a type with an empty or unknown code shows none
    // instead of keeping the choice of the type shown before.
    grpNatureza->setExclusive(false);
    for (auto *b : grpNatureza->buttons())
        b->setChecked(b->property("codigo").toString() == nat);
    grpNatureza->setExclusive(true);
    chkAtivo->setChecked(marcado(FTipo.value(QStringLiteral("ATIVO"))));
    chkEstoque->setChecked(marcado(FTipo.value(QStringLiteral("MOVIMENTA_ESTOQUE"))));
    chkNFe->setChecked(marcado(FTipo.value(QStringLiteral("FATURA_NFE"))));
    chkNFSe->setChecked(marcado(FTipo.value(QStringLiteral("FATURA_NFSE"))));
    chkOrcamento->setChecked(marcado(FTipo.value(QStringLiteral("INICIA_ORCAMENTO"))));
    edtRotProblema->setText(FTipo.value(QStringLiteral("ROTULO_PROBLEMA")).toString());
    edtRotLaudo->setText(FTipo.value(QStringLiteral("ROTULO_LAUDO")).toString());
    edtRotObjeto->setText(FTipo.value(QStringLiteral("ROTULO_OBJETO")).toString());
    spnValidade->setValue(FTipo.value(QStringLiteral("VALIDADE_ORCAMENTO_DIAS")).toInt());
    const int i = cbCIndOp->findData(FTipo.value(QStringLiteral("CIND_OP")).toString().trimmed());
    cbCIndOp->setCurrentIndex(i < 0 ? 0 : i);
    FTipoSujo = sujo;
    FMostrando = antes;
}

// Copies the whole form into FTipo after any edit, not just the field that changed, so flags are
// normalised to S or N on the way: a stored "SIM" becomes "S". A new form field has to be added
// here as well as in mostrarTipo.
void TfrmCadTipoOS::tipoEditado()
{
    if (FMostrando || FTipo.isEmpty())
        return;
    FTipo.insert(QStringLiteral("DESCRICAO"), edtDescricao->text());
    // With no button checked, the value already in FTipo is left as it is.
    if (auto *b = grpNatureza->checkedButton())
        FTipo.insert(QStringLiteral("NATUREZA_OBJETO"), b->property("codigo").toString());
    auto sn = [](QCheckBox *c) { return c->isChecked() ? QStringLiteral("S") : QStringLiteral("N"); };
    FTipo.insert(QStringLiteral("ATIVO"), sn(chkAtivo));
    FTipo.insert(QStringLiteral("MOVIMENTA_ESTOQUE"), sn(chkEstoque));
    FTipo.insert(QStringLiteral("FATURA_NFE"), sn(chkNFe));
    FTipo.insert(QStringLiteral("FATURA_NFSE"), sn(chkNFSe));
    FTipo.insert(QStringLiteral("INICIA_ORCAMENTO"), sn(chkOrcamento));
    FTipo.insert(QStringLiteral("ROTULO_PROBLEMA"), edtRotProblema->text());
    FTipo.insert(QStringLiteral("ROTULO_LAUDO"), edtRotLaudo->text());
    FTipo.insert(QStringLiteral("ROTULO_OBJETO"), edtRotObjeto->text());
    FTipo.insert(QStringLiteral("VALIDADE_ORCAMENTO_DIAS"), spnValidade->value());
    FTipo.insert(QStringLiteral("CIND_OP"), cbCIndOp->currentData().toString());
    FTipoSujo = true;
}

// Returns true when the type was saved or there was nothing to save, and false when saving failed,
// in which case the user has been told and FTipoSujo stays set. Callers must stop on false, or
// they would carry on with a type that is not stored.
bool TfrmCadTipoOS::gravarTipo()
{
    if (!FTipoSujo || FTipo.isEmpty())
        return true;
    const int r = Grade(TListaTipoOS::Tipo)->currentIndex().row();
    // Decided from the row as it is before the write: a code of 0 or less means the type is about
    // to be inserted.
    FEraInsertTipo = FTipo.value(QStringLiteral("CODIGO")).toInt() <= 0;
    try {
        GravarLinhaTipoOS(TListaTipoOS::Tipo, FTipo, 0);
    } catch (...) {
        FEraInsertTipo = false;
        TAplicacao::TratarExcecaoAtual(this);
        return false;
    }
    FTipoSujo = false;
    if (r >= 0) {
        Modelo(TListaTipoOS::Tipo)->Linha(r) = FTipo;
        Modelo(TListaTipoOS::Tipo)->MarcarLimpa(r);
    }
    // As long as the type had no code, its child lists were loaded empty. They are opened again
    // now, and since TipoAtual() reads the code from the model, the row above has to be updated
    // first.
    if (FEraInsertTipo) {
        FEraInsertTipo = false;
        abrirListas();
    }
    return true;
}

// Saves one child row under the current type; linha must be an existing row. h refers to the row
// inside the model, so nothing may reload the list while it is in use. After a failure the row
// stays pending and can be corrected and saved again.
bool TfrmCadTipoOS::gravarLinha(TListaTipoOS l, int linha)
{
    QVariantHash &h = Modelo(l)->Linha(linha);
    try {
        GravarLinhaTipoOS(l, h, TipoAtual());
    } catch (...) {
        TAplicacao::TratarExcecaoAtual(this);
        return false;
    }
    Modelo(l)->MarcarLimpa(linha);
    depoisDeGravar(l);
    return true;
}

// A saved status may change the descriptions shown with the transitions, and a saved transition
// needs those of its own statuses. The reload waits for the event loop: with transitions 3 and 5
// pending, reloading right after saving 3 would throw away 5 before GravarTudo got to it.
void TfrmCadTipoOS::depoisDeGravar(TListaTipoOS l)
{
    if (l == TListaTipoOS::Status || l == TListaTipoOS::Transicao)
        QTimer::singleShot(0, this, [this] { abrirLista(TListaTipoOS::Transicao); });
}

void TfrmCadTipoOS::NovaLinha(TListaTipoOS l)
{
    if (l == TListaTipoOS::Tipo) {
        NovoTipo();
        return;
    }
    // A child row needs the code of its owner, so nothing is added while the type is unsaved.
    if (TipoAtual() <= 0)
        return;
    // A pending row of the list is saved first.
    const int p = Modelo(l)->PrimeiraPendente();
    if (p >= 0 && !gravarLinha(l, p))
        return;
    const QVariantHash nova = NovaLinhaTipoOS(l, TipoAtual(), TemplateAtual()); // raises for an item without template
    const int r = Modelo(l)->Acrescentar(nova);
    FMostrando = true;
    // Puts the cursor in column 0 if it can be edited and otherwise in column 1, so that the user
    // can start typing at once.
    Grade(l)->setCurrentIndex(Modelo(l)->index(r, Modelo(l)->flags(Modelo(l)->index(r, 0)) & Qt::ItemIsEditable ? 0 : 1));
    FMostrando = false;
    Grade(l)->setFocus();
}

void TfrmCadTipoOS::ExcluirLinha(TListaTipoOS l)
{
    const int r = Grade(l)->currentIndex().row();
    if (r < 0 || r >= Modelo(l)->rowCount())
        return;
    // A new row exists only in the grid, so it goes without a question and without touching the
    // database.
    if (Modelo(l)->Estado(r) == TModeloLinhasOS::Nova) {
        Modelo(l)->Remover(r);
        return;
    }
    if (!TDialogo::Confirmar(QString::fromUtf8("Confirmação"), QStringLiteral("Excluir o registro?")))
        return;
    // The database comes first: if the deletion raises, the row stays in the grid.
    ExcluirLinhaTipoOS(l, Modelo(l)->Linha(r).value(QStringLiteral("CODIGO")).toInt());
    FMostrando = true;
    Modelo(l)->Remover(r);
    FMostrando = false;
    // Removing the row was muted, so lists that depend on it are reloaded here: transitions after
    // a status, items after a template.
    if (l == TListaTipoOS::Status)
        abrirLista(TListaTipoOS::Transicao);
    if (l == TListaTipoOS::Template)
        abrirLista(TListaTipoOS::Item);
}

void TfrmCadTipoOS::NovoTipo()
{
    // The type being edited is saved first, and if that fails the user stays on it.
    if (!gravarTipo())
        return;
    auto *m = Modelo(TListaTipoOS::Tipo);
    const int r = m->Acrescentar(NovaLinhaTipoOS(TListaTipoOS::Tipo, 0));
    FMostrando = true;
    Grade(TListaTipoOS::Tipo)->setCurrentIndex(m->index(r, 1));
    FMostrando = false;
    // The row change was muted, so the new row is taken into FTipo and the form here. Its child
    // lists come up empty while it has no code.
    tipoMudou();
    FTipoSujo = true;
    edtDescricao->setFocus();
}

// Saves the type and then every pending child row, stopping at the first failure; what was saved
// before that stays saved. The success message appears only if all went through, and closing the
// dialog passes false to leave it out.
void TfrmCadTipoOS::GravarTudo(bool aMensagem)
{
    // A cell still being typed in is handed to its list first (its editor commits on leaving).
    for (auto &l : listas_)
        if (l->Grade->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != l->Grade)
            l->Grade->setFocus();
    if (!gravarTipo())
        return;
    // Owners go before what refers to them: statuses before transitions, templates before items.
    for (auto l : {TListaTipoOS::Campo, TListaTipoOS::Status, TListaTipoOS::Transicao, TListaTipoOS::Template, TListaTipoOS::Item})
        for (int p = Modelo(l)->PrimeiraPendente(); p >= 0; p = Modelo(l)->PrimeiraPendente())
            if (!gravarLinha(l, p))
                return;
    if (aMensagem)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QString::fromUtf8("Configurações gravadas com sucesso!"));
}

// Reads the types from the database again and stays on the current one; for a type without a code
// the first row is selected.
void TfrmCadTipoOS::Atualizar() { abrirTipos(TipoAtual()); }

void TfrmCadTipoOS::ExcluirTipo()
{
    const int t = TipoAtual();
    // A type without a code has nothing to delete in the database. If it is a new row, it is
    // simply taken out of the grid.
    if (t <= 0) {
        const int r = Grade(TListaTipoOS::Tipo)->currentIndex().row();
        if (r >= 0 && Modelo(TListaTipoOS::Tipo)->Estado(r) == TModeloLinhasOS::Nova) {
            FTipoSujo = false;
            Modelo(TListaTipoOS::Tipo)->Remover(r);
            abrirTipos(0);
        }
        return;
    }
    if (!TDialogo::Confirmar(QString::fromUtf8("Confirmação"), PerguntaExclusaoTipoOS(FTipo.value(QStringLiteral("DESCRICAO")).toString())))
        return;
    ExcluirTipoOS(t); // refusals reach the exception hook
    FTipoSujo = false;
    abrirTipos(0);
}

// Makes the current type the company's default. Only a stored type can be one, so pending edits
// are saved first, and the code is read after that because a new type has none before.
void TfrmCadTipoOS::DefinirPadrao()
{
    if (TipoAtual() <= 0 && FTipo.isEmpty())
        return;
    if (!gravarTipo())
        return;
    const int t = TipoAtual();
    if (t <= 0)
        return;
    // Runs ahead of the question, so an exception from it ends the action before the user is asked
    // and before anything is set.
    ValidarPadraoEmpresaOS(t);
    if (!TDialogo::Confirmar(QString::fromUtf8("Confirmação"), PerguntaPadraoEmpresaOS(FTipo.value(QStringLiteral("DESCRICAO")).toString())))
        return;
    DefinirPadraoEmpresaOS(d_.idEmpresa, t);
    // The label follows what is now stored as the default, not the assumption that the call above
    // took effect.
    lblPadrao->setVisible(t == TipoPadraoDaEmpresaOS(d_.idEmpresa));
}

// Tells whether the window may close. The answers are numbered as listed: 0 stays, 1 leaves
// without saving, 2 saves and leaves. Any result other than 1 or 2 counts as staying.
bool TfrmCadTipoOS::podeFechar()
{
    if (!Pendente())
        return true;
    const int r = TDialogo::Escolher(QString::fromUtf8("Alterações não gravadas"), QString::fromUtf8("Há alterações nesta tela que ainda não foram gravadas."),
                                     {QStringLiteral("Continuar aqui"), QStringLiteral("Sair sem gravar"), QStringLiteral("Gravar e sair")}, {},
                                     QStringLiteral("Sair sem gravar descarta o que foi digitado."), 2);
    if (r == 1) {
        // The flag and the child models are cleared together, so that Pendente() no longer reports
        // anything.
        FTipoSujo = false;
        for (int i = 1; i < 6; ++i)
            listas_[i]->Modelo->Descartar();
        return true;
    }
    if (r == 2) {
        GravarTudo(false);
        // GravarTudo returns no result, but a row that failed is still pending, so this check
        // keeps the window open when the save did not complete.
        return !Pendente();
    }
    return false;
}

void TfrmCadTipoOS::closeEvent(QCloseEvent *e)
{
    if (podeFechar())
        e->accept();
    else
        e->ignore();
}

void TfrmCadTipoOS::reject()
{
    // Esc closes only while nothing is being edited; the footer's button asks.
    if (!Pendente())
        QDialog::reject();
}

void TfrmCadTipoOS::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: NovoTipo(); return;
    case Qt::Key_F4: GravarTudo(); return;
    case Qt::Key_F5: Atualizar(); return;
    default: break;
    }
    // Other keys go on to QDialog, which turns Esc into reject().
    QDialog::keyPressEvent(e);
}

// Handles the row keys of the child grids. Returning true uses the key up, so Down does not also
// move the selection after adding a row.
bool TfrmCadTipoOS::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        for (int i = 1; i < 6; ++i) {
            if (o != listas_[i]->Grade)
                continue;
            const auto l = TListaTipoOS(i);
            auto *g = listas_[i]->Grade;
            // While a cell is being edited the keys belong to its editor: Insert and Ctrl+Delete
            // must act on the text there and not on the row.
            if (g->indexWidget(g->currentIndex()) || QApplication::focusWidget() != g)
                break;
            // Down adds a row only from the last one: with 3 rows that is row 2. In an empty list
            // the current row is -1 and rowCount() - 1 is -1 as well, so Down also creates the
            // first row.
            if (k->key() == Qt::Key_Insert || (k->key() == Qt::Key_Down && g->currentIndex().row() == Modelo(l)->rowCount() - 1)) {
                NovaLinha(l);
                return true;
            }
            // Ctrl is required, so Delete alone does not remove a row.
            if (k->key() == Qt::Key_Delete && k->modifiers() & Qt::ControlModifier) {
                ExcluirLinha(l);
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

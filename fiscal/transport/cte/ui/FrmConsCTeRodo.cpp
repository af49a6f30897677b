/*
 * Lists the CT-e of a company by period, search text and tab, and starts the work on the selected
 * one: editing, voiding, cancellation, recovery, correction letter, DACTE, e-mail and messaging.
 * The inputs are copied into Filtro, FiltrarLista reads the rows into linhas_, and the grid shows
 * them in the same order, so a grid row number is also an index into linhas_. Buttons and function
 * keys call the same methods, and most of these give up when their button is hidden, which makes
 * the tab and the user's rights govern both. Work at the authority goes through cte::TEventosCTe
 * with a client and signer taken from the shared connection. Exceptions caught in the actions end
 * in falha, which logs and shows them.
 */
#include "FrmConsCTeRodo.h"

#include "FrmCadCTe.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Dacte.h"
#include "fiscal/nfce/ui/FrmEmail.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// Both hooks start empty, and then the real editor and report preview open. Setting one replaces
// the modal window, so the screen can run without a user to answer it.
std::function<void(TDados &, cte::TdmCTe &, int, QWidget *)> TfrmConsCTe_Rodo::OnAbrirEditor;
std::function<void(const relatorio::TRelatorio &, QWidget *)> TfrmConsCTe_Rodo::OnMostrarRelatorio;

namespace {
QString pastaRelatoriosLista() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")); }

void mostrarRelatorioCTe(const relatorio::TRelatorio &r, QWidget *pai, const QString &titulo)
{
    // All DACTE, letter and list previews pass here, so one hook covers them all.
    if (TfrmConsCTe_Rodo::OnMostrarRelatorio)
        TfrmConsCTe_Rodo::OnMostrarRelatorio(r, pai);
    else
        r.visualizar(pai, titulo);
}

// Gives the shared connection only when it can be used. Throwing here, inside the callers' try
// blocks, turns a missing setup into a message before any event is started.
cte::TConexaoSefazCTe &conexaoCTe()
{
    cte::TConexaoSefazCTe &cx = cte::ConexaoSefazCTe();
    // Both factories are required even by Recuperar, which uses the client but not the signer.
    if (!cx.Cliente || !cx.Assinador)
        throw std::runtime_error("Configure os parâmetros para emissão do CTe!");
    return cx;
}
} // namespace

// Builds the screen without reading the list; the first showEvent does that. The order matters:
// filter dates, then widgets, then rights, then button visibility.
TfrmConsCTe_Rodo::TfrmConsCTe_Rodo(TDados &dados, cte::TdmCTe &dm, QWidget *pai) : QWidget(pai), d_(dados), dm_(dm)
{
    setObjectName(QStringLiteral("frmConsCTe_Rodo"));
    setWindowTitle(QStringLiteral("CTe"));
    Filtro.Ordem = QStringLiteral(" ASC");
    Filtro.Idx = cte::ccNumero;
    Filtro.Empresa = d_.idEmpresa;
    const QDate hoje = QDate::currentDate();
    // The default period runs from the first of the month to today: opened on 17 May, it covers 1
    // to 17 May. It must be set before montar, which builds the date fields from Filtro.
    Filtro.De = QDate(hoje.year(), hoje.month(), 1);
    Filtro.Ate = hoje;
    montar();
    painel->hide();
    // Rights are looked up under the menu the screen was opened from; with no menu recorded, MnCTE
    // is used.
    const TDireitosTela direitos = LerDireitosTela(d_, d_.aMenu.isEmpty() ? QStringLiteral("MnCTE") : d_.aMenu, QStringLiteral("frmConsCTe_Rodo"));
    PodeIncluir = direitos.incluir;
    PodeEditar = direitos.editar;
    AplicarPermissoes();
}

// Creates the widgets and connects them. Several handlers use widgets created further down, so
// nothing here may fire them before the method ends.
void TfrmConsCTe_Rodo::montar()
{
    auto *v = new QVBoxLayout(this);
    auto *filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(QStringLiteral("F12 Filtro   Período de"), this));
    dtDe = new QDateEdit(Filtro.De, this);
    dtAte = new QDateEdit(Filtro.Ate, this);
    for (QDateEdit *d : {dtDe, dtAte}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    filtro->addWidget(dtDe);
    filtro->addWidget(new QLabel(QStringLiteral("até"), this));
    filtro->addWidget(dtAte);
    auto *bFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), this);
    connect(bFiltrar, &QPushButton::clicked, this, [this] {
        FiltrarLista();
        edtPesquisa->setFocus();
    });
    filtro->addWidget(bFiltrar);
    lblLocalizar = new QLabel(this);
    filtro->addWidget(lblLocalizar);
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->setMaxLength(35);
    edtPesquisa->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    edtPesquisa->setToolTip(QStringLiteral("Digite aqui sua pesquisa"));
    connect(edtPesquisa, &QLineEdit::textEdited, this, [this](const QString &t) {
        // The search runs on each keystroke in upper case. setText does not emit textEdited, so
        // replacing the text does not call this handler again.
        if (t != t.toUpper())
            edtPesquisa->setText(t.toUpper());
        FiltrarLista();
    });
    edtPesquisa->installEventFilter(this);
    filtro->addWidget(edtPesquisa, 1);
    auto *bFechar = new QPushButton(QStringLiteral("Fechar"), this);
    connect(bFechar, &QPushButton::clicked, this, [this] { close(); });
    filtro->addWidget(bFechar);
    v->addLayout(filtro);

    abas = new QTabBar(this);
    for (const QString &a : cte::AbasCTe())
        abas->addTab(a);
    // Connected only after the tabs are added: the first addTab on an empty bar emits
    // currentChanged, and at that point the grid and the buttons do not exist yet. The buttons are
    // adjusted before the reload, as each tab allows different actions.
    connect(abas, &QTabBar::currentChanged, this, [this] {
        AjustarBotoes();
        FiltrarLista();
    });
    v->addWidget(abas);

    // The panel of the voiding and of the correction letter, over the list.
    painel = new QTabWidget(this);
    auto *pInut = new QWidget(painel);
    auto *fi = new QFormLayout(pInut);
    // Lets only digits, or nothing, be typed in the numeric fields. The validator is a child of
    // its field and is deleted with it.
    auto digitos = [](QLineEdit *e) { e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e)); };
    inutAno = new QLineEdit(pInut);
    inutModelo = new QLineEdit(pInut);
    // The model comes from the presets in AbrirInutilizacao and cannot be typed.
    inutModelo->setReadOnly(true);
    inutSerie = new QLineEdit(pInut);
    inutInicial = new QLineEdit(pInut);
    inutFinal = new QLineEdit(pInut);
    for (QLineEdit *e : {inutAno, inutSerie, inutInicial, inutFinal})
        digitos(e);
    inutJust = new QLineEdit(pInut);
    inutJust->setMaxLength(255);
    fi->addRow(QStringLiteral("Ano:"), inutAno);
    fi->addRow(QStringLiteral("Modelo:"), inutModelo);
    fi->addRow(QStringLiteral("Série:"), inutSerie);
    fi->addRow(QStringLiteral("Numeração Inicial:"), inutInicial);
    fi->addRow(QStringLiteral("Numeração Final:"), inutFinal);
    fi->addRow(QStringLiteral("Justificativa:"), inutJust);
    auto *bi = new QHBoxLayout;
    auto *bEnviarInut = new QPushButton(QStringLiteral("Enviar"), pInut);
    bEnviarInut->setObjectName(QStringLiteral("btnEnviarInutilizacao"));
    auto *bFecharInut = new QPushButton(QStringLiteral("Fechar"), pInut);
    connect(bEnviarInut, &QPushButton::clicked, this, [this] { EnviarInutilizacao(); });
    connect(bFecharInut, &QPushButton::clicked, this, [this] { painel->hide(); });
    bi->addWidget(bEnviarInut);
    bi->addWidget(bFecharInut);
    fi->addRow(bi);
    painel->addTab(pInut, QStringLiteral("Inutilizar CT-e"));
    auto *pCarta = new QWidget(painel);
    auto *vc = new QVBoxLayout(pCarta);
    carta = new QTableWidget(0, 3, pCarta);
    carta->setHorizontalHeaderLabels({QStringLiteral("Grupo"), QStringLiteral("Campo"), QStringLiteral("Valor")});
    carta->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Saves the letter as it is typed: each changed cell writes the whole row, so there is no
    // separate save step before sending.
    connect(carta, &QTableWidget::cellChanged, this, [this](int l, int c) {
        Q_UNUSED(c);
        // Column 0 carries the item's database code in UserRole. Without it there is no record to
        // update, so the change is ignored.
        if (!carta->item(l, 0) || carta->item(l, 0)->data(Qt::UserRole).isNull())
            return;
        // A cell without an item counts as empty text instead of dereferencing null.
        auto t = [this, l](int c) { return carta->item(l, c) ? carta->item(l, c)->text().trimmed() : QString(); };
        try {
            cte::TEventosCTe(d_, dm_).AlterarItemCarta(carta->item(l, 0)->data(Qt::UserRole).toInt(), t(0), t(1), t(2));
        } catch (const std::exception &e) {
            falha(e);
        }
    });
    vc->addWidget(carta);
    auto *bc = new QHBoxLayout;
    auto *bNovoItem = new QPushButton(QStringLiteral("Incluir"), pCarta);
    connect(bNovoItem, &QPushButton::clicked, this, [this] {
        try {
            // The blank item is stored first and the table reloaded, so that the new row already
            // has the code the cellChanged handler needs when the user types in it.
            cte::TEventosCTe(d_, dm_).NovoItemCarta(codigoCarta_, QString(), QString(), QString());
            carregarCarta();
            carta->setCurrentCell(0, 0);
            carta->editItem(carta->item(0, 0));
        } catch (const std::exception &e) {
            falha(e);
        }
    });
    auto *bEnviarCarta = new QPushButton(QStringLiteral("Enviar"), pCarta);
    bEnviarCarta->setObjectName(QStringLiteral("btnEnviarCarta"));
    auto *bFecharCarta = new QPushButton(QStringLiteral("Fechar"), pCarta);
    connect(bEnviarCarta, &QPushButton::clicked, this, [this] { EnviarCarta(); });
    connect(bFecharCarta, &QPushButton::clicked, this, [this] { painel->hide(); });
    bc->addWidget(bNovoItem);
    bc->addWidget(bEnviarCarta);
    bc->addWidget(bFecharCarta);
    bc->addStretch();
    vc->addLayout(bc);
    painel->addTab(pCarta, QStringLiteral("Carta de Correção"));
    painel->setMaximumHeight(300);
    v->addWidget(painel);

    grade = new QTableWidget(0, 5, this);
    grade->setObjectName(QStringLiteral("gridCTe"));
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->verticalHeader()->hide();
    grade->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background: #C0C0C0; color: black; font-weight: bold; }"));
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ClicarTitulo(c); });
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    // Keeps the key field in step with the selected row. With no valid row, as while the grid is
    // being emptied, the field is cleared.
    connect(grade, &QTableWidget::currentCellChanged, this, [this] {
        const cte::TLinhaCTe *l = atual();
        edtChave->setText(l ? l->Chave : QString());
    });
    v->addWidget(grade, 1);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(new QLabel(QStringLiteral("CHAVE CT-e:"), this));
    edtChave = new QLineEdit(this);
    edtChave->setReadOnly(true);
    rodape->addWidget(edtChave, 1);
    lblTotal = new QLabel(this);
    rodape->addWidget(lblTotal);
    v->addLayout(rodape);

    auto *b = new QHBoxLayout;
    // Creates a footer button, adds it to the row and connects its click. The key named in each
    // caption is handled separately in keyPressEvent, so a change in one must be repeated in the
    // other.
    auto botao = [&](const QString &t, auto f) {
        auto *x = new QPushButton(t, this);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, f);
        return x;
    };
    bNovo = botao(QStringLiteral("F2 | Novo"), [this] { Novo(); });
    bAlterar = botao(QStringLiteral("F3 | Alterar"), [this] { Alterar(); });
    bCancelar = botao(QStringLiteral("F4 | Cancelar"), [this] { Cancelar(); });
    bInutilizar = botao(QStringLiteral("F5 | Inutilizar"), [this] { AbrirInutilizacao(); });
    bRecuperar = botao(QStringLiteral("F6 | Recuperar"), [this] { Recuperar(); });
    bImprimir = botao(QStringLiteral("F7 | Imprimir"), [this] { Imprimir(); });
    bCCe = botao(QStringLiteral("F8 | CCe"), [this] { AbrirCarta(); });
    bEmail = botao(QStringLiteral("F9 | Email"), [this] { Email(); });
    bRelatorio = botao(QStringLiteral("F10 | Relatório"), [this] { Relatorio(); });
    bWhats = botao(QStringLiteral("F11 | Whats"), [this] { Whats(); });
    b->addStretch();
    v->addLayout(b);
}

// The first showing sets up the columns, period, order and buttons; later ones only reload,
// keeping the user's filter and tab.
void TfrmConsCTe_Rodo::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    d_.vForm = this;
    if (mostrado_) {
        FiltrarLista();
        return;
    }
    mostrado_ = true;
    try {
        // Checks that this terminal is registered. An absent name only gives a warning, and a
        // failed query is rolled back without a message, so the screen opens either way.
        const QVariant t = d_.Conexao.scalar(QStringLiteral("SELECT NOME FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), d_.nometerminal}});
        d_.Conexao.commit();
        if (!t.isValid() || t.isNull())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
    } catch (const std::exception &) {
        d_.Conexao.rollback();
    }
    AjustarColunas();
    const QDate hoje = QDate::currentDate();
    dtDe->setDate(QDate(hoje.year(), hoje.month(), 1));
    dtAte->setDate(hoje);
    // The first showing lists by number, newest first.
    Filtro.Idx = cte::ccNumero;
    Filtro.Ordem = QStringLiteral(" ASC");
    // Acts as a click on the number title, which also marks the column and loads the list, so no
    // separate FiltrarLista is needed here. Idx and Ordem must be set before it, since the click
    // works on them.
    ClicarTitulo(cte::ccNumero);
    edtPesquisa->setFocus();
    AjustarBotoes();
}

// Sizes the columns as shares of the primary screen, not of the window; with no screen, 1280
// pixels are assumed.
void TfrmConsCTe_Rodo::AjustarColunas()
{
    const int w = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().width() : 1280;
    // Percentages in column order: number, date, key, protocol, total. On a 1280 pixel screen the
    // key gets 832, and the date 70 unless the minimum below is larger.
    const double p[] = {6.5, 5.5, 65, 9, 8.3};
    // Never narrower than a date or an amount in the grid's font.
    const int minimo = grade->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000"));
    for (int i = 0; i < 5; ++i)
        grade->setColumnWidth(i, std::max(int(w * p[i] / 100), minimo));
}

// Updates the sort in Filtro, marks the chosen column and reloads. Filtro.Idx must stay between 0
// and 4, as it indexes the column titles.
void TfrmConsCTe_Rodo::ClicarTitulo(int coluna)
{
    cte::CliqueNoTitulo(Filtro, coluna);
    QStringList t;
    for (int i = 0; i < 5; ++i)
        t << (i == Filtro.Idx ? QStringLiteral(">>") + cte::TitulosColunasCTe()[i] : cte::TitulosColunasCTe()[i]);
    grade->setHorizontalHeaderLabels(t);
    // The fonts come after the labels because setHorizontalHeaderLabels creates the header items
    // that horizontalHeaderItem returns. Bold is set or cleared on all five, so the former column
    // loses its mark.
    for (int i = 0; i < 5; ++i) {
        QFont f = grade->horizontalHeaderItem(i)->font();
        f.setBold(i == Filtro.Idx);
        grade->horizontalHeaderItem(i)->setFont(f);
    }
    lblLocalizar->setText(QStringLiteral("Localizar <<") + cte::TitulosColunasCTe()[Filtro.Idx] + QStringLiteral(">>"));
    FiltrarLista();
    // Sorting by date or key sends the user to the period; the other columns lead to the search
    // box.
    if (Filtro.Idx == cte::ccData || Filtro.Idx == cte::ccChave)
        dtDe->setFocus();
    else
        edtPesquisa->setFocus();
}

// Reads the inputs into Filtro, loads the rows and rebuilds the grid, the total and the key. It
// replaces linhas_, so a pointer got from atual() before the call must not be used after it.
void TfrmConsCTe_Rodo::FiltrarLista()
{
    Filtro.Empresa = d_.idEmpresa;
    Filtro.De = dtDe->date();
    Filtro.Ate = dtAte->date();
    Filtro.Pesquisa = edtPesquisa->text();
    Filtro.Aba = abas->currentIndex();
    try {
        Filtro.PorParte = cte::PesquisaPorParte(d_.Conexao, d_.idEmpresa);
        linhas_ = cte::LerListaCTe(d_.Conexao, Filtro);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        // The rows are emptied before the message opens, so atual() returns null meanwhile even
        // though the grid still shows the old lines. The code below then draws an empty list with
        // a zero total.
        linhas_.clear();
        falha(e);
    }
    // linhas_ already holds the new rows here. Shrinking the grid can move the current cell and
    // fire the key handler, which must read the new data.
    grade->setRowCount(int(linhas_.size()));
    // The total is summed in db::Decimal over the listed rows, so it follows the period, the
    // search and the tab.
    db::Decimal total;
    for (int r = 0; r < int(linhas_.size()); ++r) {
        const cte::TLinhaCTe &l = linhas_[std::size_t(r)];
        total = total + l.Total;
        const QStringList t{QString::number(l.Numero), l.Data.toString(QStringLiteral("dd/MM/yyyy")), l.Chave, l.Protocolo, l.Total.toBrazilian(2)};
        const QColor fundo = r % 2 == 0 ? QColor(0xE7, 0xEC, 0xF1) : QColor(0xF5, 0xF8, 0xFA);
        for (int c = 0; c < 5; ++c) {
            auto *it = new QTableWidgetItem(t[c]);
            it->setBackground(fundo);
            // The number and the total are aligned to the right so that their digits line up.
            if (c == 0 || c == 4)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grade->setItem(r, c, it);
        }
    }
    lblTotal->setText(QStringLiteral("TOTAL DE CT-e  |  ") + total.toBrazilian(2));
    if (!linhas_.empty())
        grade->setCurrentCell(0, 0);
    // Needed besides the grid's handler: if row 0 was already current, setCurrentCell emits no
    // signal and the field would keep the key of the previous list.
    edtChave->setText(atual() ? atual()->Chave : QString());
}

// Must run after PodeIncluir and PodeEditar change, because the buttons are not updated by the
// flags themselves.
void TfrmConsCTe_Rodo::AplicarPermissoes()
{
    AjustarBotoes();
}

// Shows or hides the buttons from the tab and the two rights. This visibility is also the
// permission check of the actions, which test isHidden, so hiding a button disables its key too.
void TfrmConsCTe_Rodo::AjustarBotoes()
{
    const cte::TBotoesCTe b = cte::AjustarBotoes(abas ? abas->currentIndex() : 0, PodeIncluir, PodeEditar);
    bNovo->setVisible(b.Novo);
    bAlterar->setVisible(b.Alterar);
    bCancelar->setVisible(b.Cancelar);
    bInutilizar->setVisible(b.Inutilizar);
    bRecuperar->setVisible(b.Recuperar);
    bImprimir->setVisible(b.Imprimir);
    bCCe->setVisible(b.CCe);
    bEmail->setVisible(b.Email);
    // The report and messaging do not depend on the tab or the rights, which is why their methods
    // have no isHidden test.
    bRelatorio->setVisible(true);
    bWhats->setVisible(true);
}

int TfrmConsCTe_Rodo::LinhaAtual() const { return grade->currentRow(); }
void TfrmConsCTe_Rodo::IrParaLinha(int linha) { grade->setCurrentCell(linha, 0); }

// Gives the record of the current grid row, or null when there is none or the row lies outside
// linhas_. The pointer is valid only until the next reload.
const cte::TLinhaCTe *TfrmConsCTe_Rodo::atual() const
{
    const int r = grade->currentRow();
    return r >= 0 && r < int(linhas_.size()) ? &linhas_[std::size_t(r)] : nullptr;
}

// Logs first, so the error is recorded before the dialog waits for the user.
void TfrmConsCTe_Rodo::falha(const std::exception &e)
{
    TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("Lista de CTe"), QString::fromUtf8(e.what()));
    TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
}

// Opens the editor for a new CT-e and reloads the list when it closes, even if the editor failed.
void TfrmConsCTe_Rodo::Novo()
{
    // isHidden tells whether the button itself was hidden; isVisible would also be false while the
    // window is not on screen.
    if (bNovo->isHidden())
        return;
    operacao = 1;
    try {
        // The settings are loaded before PodeNovoCTe, which decides from them.
        dm_.ConfiguraCTe(cte::kModeloCTe);
    } catch (const std::exception &e) {
        falha(e);
        return;
    }
    if (!cte::PodeNovoCTe(dm_.Config()))
        return;
    bNovo->setEnabled(false);
    try {
        if (OnAbrirEditor) {
            OnAbrirEditor(d_, dm_, -1, this);
        } else {
            // Code -1 asks for a new record; Alterar passes the code of an existing one.
            TfrmCadCTe f(d_, dm_, -1, this);
            f.exec();
        }
    } catch (const std::exception &e) {
        falha(e);
    }
    FiltrarLista();
    bNovo->setEnabled(true);
}

// Opens the selected CT-e, if its situation allows changes, and then reloads. The row's tab alone
// is not enough: PodeAlterarCTe is asked about the record's own situation.
void TfrmConsCTe_Rodo::Alterar()
{
    if (bAlterar->isHidden())
        return;
    operacao = 1;
    const cte::TLinhaCTe *l = atual();
    if (!l)
        return;
    if (!cte::PodeAlterarCTe(l->Situacao))
        return;
    // Copied out because l points into linhas_, which a reload replaces.
    const int codigo = l->Codigo;
    bAlterar->setEnabled(false);
    try {
        if (OnAbrirEditor) {
            OnAbrirEditor(d_, dm_, codigo, this);
        } else {
            TfrmCadCTe f(d_, dm_, codigo, this);
            f.exec();
        }
    } catch (const std::exception &e) {
        falha(e);
    }
    FiltrarLista();
    bAlterar->setEnabled(true);
}

// Cancels the selected CT-e at the authority. The list is reloaded only when Cancelar reports
// success.
void TfrmConsCTe_Rodo::Cancelar()
{
    if (bCancelar->isHidden() || !atual())
        return;
    const int codigo = atual()->Codigo;
    try {
        cte::TConexaoSefazCTe &cx = conexaoCTe();
        dfe::ClienteSefaz cliente = cx.Cliente();
        cte::TEventosCTe ev(d_, dm_);
        if (ev.Cancelar(codigo, cliente, cx.Assinador()))
            FiltrarLista();
    } catch (const std::exception &e) {
        falha(e);
    }
}

// Fills the year, model, series and reason from the presets and shows the voiding page. If the
// presets fail, the panel stays as it was.
void TfrmConsCTe_Rodo::AbrirInutilizacao()
{
    if (bInutilizar->isHidden())
        return;
    try {
        const cte::TEventosCTe::TFaixa f = cte::TEventosCTe(d_, dm_).PresetsInutilizacao();
        inutAno->setText(f.Ano);
        inutModelo->setText(f.Modelo);
        inutSerie->setText(f.Serie);
        inutJust->setText(f.Justificativa);
    } catch (const std::exception &e) {
        falha(e);
        return;
    }
    // The panel serves two tasks, with page 0 for voiding and page 1 for the letter; the other
    // page is hidden so that only one can be reached.
    painel->setTabVisible(0, true);
    painel->setTabVisible(1, false);
    painel->setCurrentIndex(0);
    painel->show();
    inutInicial->setFocus();
}

// Passes the fields as text, without checking them here, and reloads the list only when Inutilizar
// returns true. The panel stays open afterwards.
void TfrmConsCTe_Rodo::EnviarInutilizacao()
{
    bInutilizar->setEnabled(false);
    try {
        cte::TEventosCTe::TFaixa f;
        f.Ano = inutAno->text();
        f.Modelo = inutModelo->text();
        f.Serie = inutSerie->text();
        f.Inicial = inutInicial->text();
        f.Final = inutFinal->text();
        f.Justificativa = inutJust->text();
        cte::TConexaoSefazCTe &cx = conexaoCTe();
        dfe::ClienteSefaz cliente = cx.Cliente();
        if (cte::TEventosCTe(d_, dm_).Inutilizar(f, cliente, cx.Assinador()))
            FiltrarLista();
    } catch (const std::exception &e) {
        falha(e);
    }
    bInutilizar->setEnabled(true);
}

void TfrmConsCTe_Rodo::Recuperar()
{
    if (bRecuperar->isHidden() || !atual())
        return;
    const int codigo = atual()->Codigo;
    try {
        cte::TConexaoSefazCTe &cx = conexaoCTe();
        dfe::ClienteSefaz cliente = cx.Cliente();
        cte::TEventosCTe(d_, dm_).Recuperar(codigo, cliente);
    } catch (const std::exception &e) {
        falha(e);
    }
    // Reloads even after an error, unlike the cancellation, so the list shows whatever state is
    // now stored.
    FiltrarLista();
}

// Writes the DACTE as a PDF to the configured folder and then shows it. ConfiguraCTe comes first
// because both the document data and the folder come from the configuration.
void TfrmConsCTe_Rodo::Imprimir()
{
    if (bImprimir->isHidden() || !atual())
        return;
    // A copy of the row, so nothing that happens to the list during the preview can affect it.
    const cte::TLinhaCTe l = *atual();
    bImprimir->setEnabled(false);
    try {
        dm_.ConfiguraCTe(cte::kModeloCTe);
        const dfe::DadosDacte d = cte::DacteDoCTe(d_, dm_.Config(), l.Codigo);
        dfe::gravaDactePdf(d, pastaRelatoriosLista(), dm_.Config().pastaPdf);
        mostrarRelatorioCTe(dfe::relatorioDacte(d, pastaRelatoriosLista()), this, QStringLiteral("DACTE"));
    } catch (const std::exception &e) {
        falha(e);
    }
    bImprimir->setEnabled(true);
}

void TfrmConsCTe_Rodo::AbrirCarta()
{
    if (bCCe->isHidden() || !atual())
        return;
    try {
        dm_.ConfiguraCTe(cte::kModeloCTe);
    } catch (const std::exception &e) {
        falha(e);
        return;
    }
    // The letter is tied to this code and not to the selection, since the grid under the panel can
    // still change rows while the letter is edited.
    codigoCarta_ = atual()->Codigo;
    painel->setTabVisible(0, false);
    painel->setTabVisible(1, true);
    painel->setCurrentIndex(1);
    painel->show();
    carregarCarta();
}

// Rebuilds the table from the stored items of codigoCarta_, which must be set first.
void TfrmConsCTe_Rodo::carregarCarta()
{
    const std::vector<cte::TItemCarta> itens = cte::TEventosCTe(d_, dm_).ItensCarta(codigoCarta_);
    // Filling cells would emit cellChanged and write each item back half filled, so the table's
    // signals are off until all rows are in place.
    carta->blockSignals(true);
    carta->setRowCount(int(itens.size()));
    for (int r = 0; r < int(itens.size()); ++r) {
        const cte::TItemCarta &i = itens[std::size_t(r)];
        const QStringList t{i.Grupo, i.Campo, i.Valor};
        for (int c = 0; c < 3; ++c) {
            auto *it = new QTableWidgetItem(t[c]);
            it->setData(Qt::UserRole, i.Codigo);
            carta->setItem(r, c, it);
        }
    }
    carta->blockSignals(false);
}

// Sends the letter of codigoCarta_ and, on success, shows its report from the file the event left.
void TfrmConsCTe_Rodo::EnviarCarta()
{
    // The button is local to montar, so it is found by its object name; the two names must stay
    // equal.
    auto *b = painel->findChild<QPushButton *>(QStringLiteral("btnEnviarCarta"));
    b->setEnabled(false);
    try {
        cte::TConexaoSefazCTe &cx = conexaoCTe();
        dfe::ClienteSefaz cliente = cx.Cliente();
        cte::TEventosCTe ev(d_, dm_);
        // ev is kept in a variable because UltimoArquivo is read from the same object after
        // sending. If that file cannot be opened, the report is skipped.
        if (ev.EnviarCarta(codigoCarta_, cliente, cx.Assinador())) {
            QFile f(ev.UltimoArquivo);
            if (f.open(QIODevice::ReadOnly))
                mostrarRelatorioCTe(cte::RelatorioEvento(f.readAll(), pastaRelatoriosLista()), this, QStringLiteral("Carta de Correção"));
        }
    } catch (const std::exception &e) {
        falha(e);
    }
    b->setEnabled(true);
}

// Reads the stored XML and the company's trade name, then opens the e-mail form already filled for
// a CT-e, leaving the address to the user.
void TfrmConsCTe_Rodo::Email()
{
    if (bEmail->isHidden() || !atual())
        return;
    const cte::TLinhaCTe l = *atual();
    try {
        const QString xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), l.Codigo}}).toString();
        const QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                                     .toString()
                                     .trimmed();
        // Ends the reading before the modal form, so no transaction stays open while the user
        // writes.
        d_.Conexao.commit();
        TFrmEmail form(d_, this);
        // The form receives the record's code here, while the subject and the message show the
        // document number.
        form.vNumero = l.Codigo;
        form.vNome = fantasia;
        form.vTipo = QStringLiteral("CTE");
        form.vTituloAnexo.clear();
        form.eNotaFiscal = false;
        form.eCTe = true;
        form.AnexaArquivo = false;
        form.LstAnexo->clear();
        form.LstAnexo->addItem(l.Chave);
        form.CarregarNotaFiscal(xml);
        form.edtEmail->clear();
        form.EdtAssunto->setText(QStringLiteral("CTE nº") + QString::number(l.Numero));
        form.edtMensagem->setText(QStringLiteral("SEGUE EM ANEXO XML E DACTE CTE nº") + QString::number(l.Numero));
        form.exec();
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        falha(e);
    }
}

// Reports the list with the same Filtro as the last load, so dates changed without filtering again
// do not count. An empty list gives no report.
void TfrmConsCTe_Rodo::Relatorio()
{
    if (linhas_.empty())
        return;
    bRelatorio->setEnabled(false);
    try {
        mostrarRelatorioCTe(cte::RelatorioListaCTe(d_.Conexao, Filtro, pastaRelatoriosLista()), this, QStringLiteral("Lista de CT-e"));
    } catch (const std::exception &e) {
        falha(e);
    }
    bRelatorio->setEnabled(true);
}

// Sends the DACTE of the selected CT-e through the messaging program. A row without stored XML
// ends the method quietly.
void TfrmConsCTe_Rodo::Whats()
{
    const cte::TLinhaCTe *l = atual();
    if (!l)
        return;
    const cte::TLinhaCTe linha = *l;
    try {
        const QString xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), linha.Codigo}}).toString();
        d_.Conexao.commit();
        if (xml.trimmed().isEmpty())
            return;
        dm_.ConfiguraCTe(cte::kModeloCTe);
        QString pdf = QDir(dm_.Config().pastaPdf).filePath(dfe::nomeArquivoDacte(linha.Chave));
        // An existing PDF for this key is reused; only a missing one is generated, and its path
        // then comes from gravaDactePdf.
        if (!QFileInfo::exists(pdf))
            pdf = dfe::gravaDactePdf(cte::DacteDoCTe(d_, dm_.Config(), linha.Codigo), pastaRelatoriosLista(), dm_.Config().pastaPdf);
        const QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                                     .toString()
                                     .trimmed();
        d_.Conexao.commit();
        TWhatsApp::PerguntarEEnviar(QStringLiteral("Enviar CT-e por WhatsApp"), QString(),
                                    QStringLiteral("Conforme solicitado, segue o DACTE do CT-e número ") + QString::number(linha.Numero) + u'.', pdf,
                                    QStringLiteral("CTE"), QString(), fantasia);
    } catch (const std::exception &e) {
        falha(e);
    }
}

// Function keys run the same methods as the buttons, and return so that the base class does not
// handle them again.
void TfrmConsCTe_Rodo::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Cancelar(); return;
    case Qt::Key_F5: AbrirInutilizacao(); return;
    case Qt::Key_F6: Recuperar(); return;
    case Qt::Key_F7: Imprimir(); return;
    case Qt::Key_F8: AbrirCarta(); return;
    case Qt::Key_F9: Email(); return;
    case Qt::Key_F10: Relatorio(); return;
    case Qt::Key_F11: Whats(); return;
    case Qt::Key_F12: dtDe->setFocus(); return;
    case Qt::Key_Up:
        // With the focus in the search box, the arrows move the grid selection without leaving the
        // text.
        if (edtPesquisa->hasFocus() && grade->currentRow() > 0) {
            grade->setCurrentCell(grade->currentRow() - 1, 0);
            return;
        }
        break;
    case Qt::Key_Down:
        // Stops at the last row: with 3 rows and row 2 current, 2 + 1 is not below 3, so the key
        // goes on to the base class.
        if (edtPesquisa->hasFocus() && grade->currentRow() + 1 < grade->rowCount()) {
            grade->setCurrentCell(grade->currentRow() + 1, 0);
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

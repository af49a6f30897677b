/*
 * Shows the CT-e OS list with its period and search filter, and starts the actions on the selected
 * row. linhas_ and the grid run in parallel: grid row r is linhas_[r], and atual() turns the
 * cursor into that entry. FiltrarLista rebuilds both from the widgets; a change of row then passes
 * through mudouLinha to AjustarBotoes, which sets the buttons by the row's situation and the
 * user's rights. Function keys call the same methods as the buttons, so the methods repeat the
 * checks themselves. Fiscal work is left to TAcoesCTeOS, and exceptions from it end in falha.
 */
#include "FrmConsCTe.h"

#include "FrmCadCTeOS.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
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
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// Shared by all instances of the list. When set, they replace the built-in editor dialog and the
// report preview; when empty, TfrmCadCTeOS and visualizar are used.
std::function<void(TDados &, cte::TdmCTe &, int, QWidget *)> TfrmConsCTe::OnAbrirEditor;
std::function<void(const relatorio::TRelatorio &, QWidget *)> TfrmConsCTe::OnMostrarRelatorio;

namespace {
// Taken from the folder of the executable, so it does not depend on the working directory the
// program was started in.
QString pastaRelatoriosOS() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")); }

void mostrarRelatorioOS(const relatorio::TRelatorio &r, QWidget *pai, const QString &titulo)
{
    if (TfrmConsCTe::OnMostrarRelatorio)
        TfrmConsCTe::OnMostrarRelatorio(r, pai);
    else
        r.visualizar(pai, titulo);
}

// Throws when either factory is unset, before a client is made. Callers use it inside their try
// block, so the text reaches the user through falha.
cte::TConexaoSefazCTe &conexaoOS()
{
    cte::TConexaoSefazCTe &cx = cte::ConexaoSefazCTeOS();
    if (!cx.Cliente || !cx.Assinador)
        throw std::runtime_error("Configure os parâmetros para emissão do CT-e!");
    return cx;
}

// Disabled while it runs, enabled again whatever happens.
struct Ocupado {
    // The destructor enables the button whatever its state was before. It must therefore be gone
    // before AjustarBotoes decides on the same button, which is why Cancelar and Recuperar close
    // its scope before they refresh the list.
    QPushButton *b;
    explicit Ocupado(QPushButton *x) : b(x) { b->setEnabled(false); }
    ~Ocupado() { b->setEnabled(true); }
};
} // namespace

// The filter dates are set before montar, which creates the date fields from them. The list itself
// is not read here but on the first show; until then there is no row and AjustarBotoes works with
// an empty situation.
TfrmConsCTe::TfrmConsCTe(TDados &dados, cte::TdmCTe &dm, QWidget *pai) : QWidget(pai), d_(dados), dm_(dm)
{
    setObjectName(QStringLiteral("frmConsCTe"));
    setWindowTitle(QStringLiteral("CTe OS"));
    Filtro.Ordem = QStringLiteral(" ASC");
    Filtro.Idx = cte::coNumero;
    Filtro.Empresa = d_.idEmpresa;
    const QDate hoje = QDate::currentDate();
    Filtro.De = QDate(hoje.year(), hoje.month(), 1);
    Filtro.Ate = hoje;
    montar();
    painel->hide();
    // Rights are looked up under the menu item in d_.aMenu, or under MnCTEOS when that is empty.
    const TDireitosTela direitos = LerDireitosTela(d_, d_.aMenu.isEmpty() ? QStringLiteral("MnCTEOS") : d_.aMenu, QStringLiteral("frmConsCTe"));
    PodeIncluir = direitos.incluir;
    PodeEditar = direitos.editar;
    AjustarBotoes();
}

// Builds the filter line, the hidden-by-default panel, the grid and the buttons. No row exists
// yet, so the grid's signals can be connected before edtChave and the buttons that mudouLinha uses
// are created.
void TfrmConsCTe::montar()
{
    auto *v = new QVBoxLayout(this);
    auto *filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(QStringLiteral("F12 Filtro   Período de "), this));
    dtDe = new QDateEdit(Filtro.De, this);
    dtAte = new QDateEdit(Filtro.Ate, this);
    for (QDateEdit *d : {dtDe, dtAte}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        d->installEventFilter(this);
    }
    filtro->addWidget(dtDe);
    filtro->addWidget(new QLabel(QStringLiteral(" até"), this));
    filtro->addWidget(dtAte);
    auto *bFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), this);
    bFiltrar->setObjectName(QStringLiteral("btnFiltrar"));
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
    // The text is put in capitals before filtering because FiltrarLista reads it back from the
    // field. setText does not send textEdited, so this runs once per edit, and each edit reads the
    // list from the database again.
    connect(edtPesquisa, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper())
            edtPesquisa->setText(t.toUpper());
        FiltrarLista();
    });
    filtro->addWidget(edtPesquisa, 1);
    auto *bFechar = new QPushButton(QStringLiteral("Fechar"), this);
    connect(bFechar, &QPushButton::clicked, this, [this] { close(); });
    filtro->addWidget(bFechar);
    v->addLayout(filtro);

    // The utility panel: the correction letter and the voiding of numbers.
    painel = new QTabWidget(this);
    auto *pCarta = new QWidget(painel);
    auto *fc = new QFormLayout(pCarta);
    cartaTitulo = new QLabel(QStringLiteral("  Descrição da Correção"), pCarta);
    fc->addRow(cartaTitulo);
    cartaGrupo = new QLineEdit(pCarta);
    cartaCampo = new QLineEdit(pCarta);
    cartaValor = new QLineEdit(pCarta);
    cartaGrupo->setMaxLength(50);
    cartaCampo->setMaxLength(50);
    cartaValor->setMaxLength(100);
    fc->addRow(QStringLiteral("Grupo"), cartaGrupo);
    fc->addRow(QStringLiteral("Campo"), cartaCampo);
    fc->addRow(QStringLiteral("Valor"), cartaValor);
    auto *bc = new QHBoxLayout;
    bEnviarCarta = new QPushButton(QStringLiteral("Enviar"), pCarta);
    bEnviarCarta->setObjectName(QStringLiteral("btnEnviarCarta"));
    auto *bFecharCarta = new QPushButton(QStringLiteral("Fechar"), pCarta);
    connect(bEnviarCarta, &QPushButton::clicked, this, [this] { EnviarCarta(); });
    connect(bFecharCarta, &QPushButton::clicked, this, [this] { FecharCarta(); });
    bc->addWidget(bEnviarCarta);
    bc->addWidget(bFecharCarta);
    bc->addStretch();
    fc->addRow(bc);
    painel->addTab(pCarta, QStringLiteral("Carta de Correção"));
    auto *pInut = new QWidget(painel);
    auto *fi = new QFormLayout(pInut);
    // Lets digits through and accepts an empty field, so a blank number can still reach
    // TAcoesCTeOS::Inutilizar.
    auto digitos = [](QLineEdit *e) { e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e)); };
    inutAno = new QLineEdit(pInut);
    // Year and model are not typed: AbrirInutilizacao fills them from the presets.
    inutAno->setReadOnly(true);
    inutModelo = new QLineEdit(pInut);
    inutModelo->setReadOnly(true);
    inutSerie = new QLineEdit(pInut);
    inutInicial = new QLineEdit(pInut);
    inutFinal = new QLineEdit(pInut);
    for (QLineEdit *e : {inutSerie, inutInicial, inutFinal})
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
    bEnviarInut = new QPushButton(QStringLiteral("Enviar"), pInut);
    bEnviarInut->setObjectName(QStringLiteral("btnEnviarInutilizacao"));
    auto *bFecharInut = new QPushButton(QStringLiteral("Fechar"), pInut);
    connect(bEnviarInut, &QPushButton::clicked, this, [this] { EnviarInutilizacao(); });
    connect(bFecharInut, &QPushButton::clicked, this, [this] { painel->hide(); });
    bi->addWidget(bEnviarInut);
    bi->addWidget(bFecharInut);
    bi->addStretch();
    fi->addRow(bi);
    painel->addTab(pInut, QStringLiteral("Inutilizar CTe"));
    painel->setMaximumHeight(300);
    v->addWidget(painel);

    // The six columns share one order in three other places: the titles from TitulosColunasCTeOS,
    // the widths in AjustarColunas and the texts in FiltrarLista. A change to one has to be made
    // in the others.
    grade = new QTableWidget(0, 6, this);
    grade->setObjectName(QStringLiteral("gridCTeOS"));
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->verticalHeader()->hide();
    grade->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background: #C0C0C0; color: black; font-weight: bold; }"));
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ClicarTitulo(c); });
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    connect(grade, &QTableWidget::currentCellChanged, this, [this] { mudouLinha(); });
    v->addWidget(grade, 1);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(new QLabel(QStringLiteral("CHAVE CT-e:"), this));
    edtChave = new QLineEdit(this);
    edtChave->setReadOnly(true);
    rodape->addWidget(edtChave, 1);
    v->addLayout(rodape);

    auto *b = new QHBoxLayout;
    auto botao = [&](const QString &t, auto f) {
        auto *x = new QPushButton(t, this);
        // A click leaves the focus where it was, usually in the search field, so that Up and Down
        // go on moving the cursor of the grid.
        x->setFocusPolicy(Qt::NoFocus);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, f);
        return x;
    };
    bNovo = botao(QStringLiteral("F2 | Novo"), [this] { Novo(); });
    bAlterar = botao(QStringLiteral("F3 | Alterar"), [this] { Alterar(); });
    bTransmitir = botao(QStringLiteral("F4 | Transmitir"), [this] { Transmitir(); });
    bInutilizar = botao(QStringLiteral("F5 | Inutilizar"), [this] { AbrirInutilizacao(); });
    bCancelar = botao(QStringLiteral("F6 | Cancelar"), [this] { Cancelar(); });
    bRecuperar = botao(QStringLiteral("F7 | Recuperar"), [this] { Recuperar(); });
    bCCe = botao(QStringLiteral("F8 | CCe"), [this] { AbrirCarta(); });
    bPdf = botao(QStringLiteral("F9 | Gerar PDF"), [this] { GerarPdf(); });
    bImprimir = botao(QStringLiteral("F10 | Imprimir"), [this] { Imprimir(); });
    bWhats = botao(QStringLiteral("F11 | Whats"), [this] { Whats(); });
    b->addStretch();
    v->addLayout(b);
}

// vForm is set on each show, the rest runs on the first one. The order matters near the end: the
// dates are set before ClicarTitulo, whose FiltrarLista reads them.
void TfrmConsCTe::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    d_.vForm = this;
    if (mostrado_)
        return;
    mostrado_ = true;
    try {
        dm_.ConfiguraCTe(cte::kModeloCTeOS);
        const QVariant t = d_.Conexao.scalar(QStringLiteral("SELECT NOME FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), d_.nometerminal}});
        d_.Conexao.commit();
        // An unregistered terminal is reported but does not stop the list from opening.
        if (!t.isValid() || t.isNull())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
    } catch (const std::exception &) {
        // A failure in the set-up is rolled back without a message, and the list is still loaded
        // below.
        d_.Conexao.rollback();
    }
    AjustarColunas();
    const QDate hoje = QDate::currentDate();
    dtDe->setDate(QDate(hoje.year(), hoje.month(), 1));
    dtAte->setDate(hoje);
    // Número clicked: the list opens by number, descending; the cursor on the last row.
    Filtro.Idx = -1;
    ClicarTitulo(cte::coNumero);
    if (!linhas_.empty())
        grade->setCurrentCell(int(linhas_.size()) - 1, 0);
    edtPesquisa->setFocus();
}

// Widths are percentages of the screen, not of the window. On a screen 1920 wide the first column
// gets 134 pixels (7%) and the key 768 (40%). On small screens the width of a date text is the
// lower limit, so that dates stay readable.
void TfrmConsCTe::AjustarColunas()
{
    const int w = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().width() : 1280;
    const double p[] = {7, 7, 40, 9, 9, 8};
    const int minimo = grade->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000"));
    for (int i = 0; i < 6; ++i)
        grade->setColumnWidth(i, std::max(int(w * p[i] / 100), minimo));
}

// CliqueNoTituloOS decides column and direction from the click, then titles, search label and list
// follow Filtro. Filtro.Idx must be a real column from 0 to 5 after it, because it indexes the
// titles.
void TfrmConsCTe::ClicarTitulo(int coluna)
{
    cte::CliqueNoTituloOS(Filtro, coluna);
    QStringList t;
    for (int i = 0; i < 6; ++i)
        t << (i == Filtro.Idx ? QStringLiteral(">>") + cte::TitulosColunasCTeOS()[std::size_t(i)] : cte::TitulosColunasCTeOS()[std::size_t(i)]);
    // Has to come before the fonts are set: the header items do not exist until labels are given,
    // and horizontalHeaderItem would return null.
    grade->setHorizontalHeaderLabels(t);
    for (int i = 0; i < 6; ++i) {
        QFont f = grade->horizontalHeaderItem(i)->font();
        f.setBold(i == Filtro.Idx);
        grade->horizontalHeaderItem(i)->setFont(f);
    }
    lblLocalizar->setText(QStringLiteral("Localizar <<") + cte::TitulosColunasCTeOS()[std::size_t(Filtro.Idx)] + QStringLiteral(">>"));
    FiltrarLista();
    // With Data or Chave as the column the focus goes to the start date, otherwise to the search
    // field.
    if (Filtro.Idx == cte::coData || Filtro.Idx == cte::coChave)
        dtDe->setFocus();
    else
        edtPesquisa->setFocus();
}

// Reads company, dates and search text afresh, then replaces linhas_ and the grid. On an error the
// transaction is rolled back and the list emptied, so that old rows are not shown as the answer to
// the new filter.
void TfrmConsCTe::FiltrarLista()
{
    Filtro.Empresa = d_.idEmpresa;
    Filtro.De = dtDe->date();
    Filtro.Ate = dtAte->date();
    Filtro.Pesquisa = edtPesquisa->text();
    // Taken before the grid changes, to put the cursor back on the same position, which need not
    // be the same document.
    const int antes = grade->currentRow();
    try {
        Filtro.PorParte = cte::PesquisaPorParte(d_.Conexao, d_.idEmpresa);
        linhas_ = cte::LerListaCTeOS(d_.Conexao, Filtro);
    } catch (const std::exception &e) {
        d_.Conexao.rollback();
        linhas_.clear();
        falha(e);
    }
    // Removing rows can move the cursor and so call mudouLinha while the grid is being rebuilt.
    // linhas_ is already the new list then, and atual() checks its bounds.
    grade->setRowCount(int(linhas_.size()));
    for (int r = 0; r < int(linhas_.size()); ++r) {
        const cte::TLinhaCTeOS &l = linhas_[std::size_t(r)];
        const QStringList t{QString::number(l.Numero), l.Data.toString(QStringLiteral("dd/MM/yyyy")), l.Chave, l.Protocolo, l.Total.toBrazilian(2),
                            cte::SituacaoCTeOS(l.Situacao)};
        const QColor fundo = r % 2 == 0 ? QColor(0xE7, 0xEC, 0xF1) : QColor(0xF5, 0xF8, 0xFA);
        for (int c = 0; c < 6; ++c) {
            // The table takes ownership of the item and deletes the one it replaces.
            auto *it = new QTableWidgetItem(t[c]);
            it->setBackground(fundo);
            // Number and total are aligned to the right like figures.
            if (c == 0 || c == 4)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grade->setItem(r, c, it);
        }
    }
    if (!linhas_.empty())
        grade->setCurrentCell(std::clamp(antes, 0, int(linhas_.size()) - 1), 0);
    // Called directly because currentCellChanged is not sent when the cursor stays on the same
    // cell, although the document behind it may be another one or have a new situation.
    mudouLinha();
}

// Without a current row the key is cleared and the buttons are set for an empty situation.
void TfrmConsCTe::mudouLinha()
{
    const cte::TLinhaCTeOS *l = atual();
    edtChave->setText(l ? l->Chave : QString());
    AjustarBotoes();
}

// Two separate settings: visible and enabled. bNovo is only shown or hidden here, so Novo restores
// its enabled state itself, and bWhats is not touched at all.
void TfrmConsCTe::AjustarBotoes()
{
    const cte::TBotoesCTeOS b = cte::BotoesCTeOS(atual() ? atual()->Situacao : QString(), PodeIncluir, PodeEditar);
    bNovo->setVisible(b.Novo);
    bAlterar->setVisible(b.Alterar);
    bTransmitir->setVisible(b.Transmitir);
    bInutilizar->setVisible(b.Inutilizar);
    bCancelar->setVisible(b.Cancelar);
    bRecuperar->setVisible(b.Recuperar);
    bCCe->setVisible(b.CCe);
    bAlterar->setEnabled(b.AlterarLiberado);
    bTransmitir->setEnabled(b.TransmitirLiberado);
    bPdf->setEnabled(b.PdfLiberado);
    bCancelar->setEnabled(b.CancelarLiberado);
    bImprimir->setEnabled(b.ImprimirLiberado);
}

// Null when there is no row. The pointer leads into linhas_ and is void once FiltrarLista has
// replaced the list, so the methods that refresh copy Codigo out first.
const cte::TLinhaCTeOS *TfrmConsCTe::atual() const
{
    const int r = grade->currentRow();
    return r >= 0 && r < int(linhas_.size()) ? &linhas_[std::size_t(r)] : nullptr;
}

// The exception text is taken as UTF-8, as the messages thrown in this code are written, and goes
// to both the log and the screen.
void TfrmConsCTe::falha(const std::exception &e)
{
    TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("Lista de CTe OS"), QString::fromUtf8(e.what()));
    TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
}

void TfrmConsCTe::Novo()
{
    // isHidden is true for a button hidden by AjustarBotoes, while isVisible would also be false
    // whenever the window itself is not shown. The test is needed because F2 gets here without the
    // button.
    if (bNovo->isHidden() || !bNovo->isEnabled())
        return;
    bNovo->setEnabled(false);
    try {
        if (OnAbrirEditor) {
            OnAbrirEditor(d_, dm_, -1, this);
        } else {
            // The editor is modal, so the code below runs after it closes. The list is read again
            // even if the user left without saving.
            TfrmCadCTeOS f(d_, dm_, -1, this);
            f.exec();
        }
    } catch (const std::exception &e) {
        falha(e);
    }
    FiltrarLista();
    bNovo->setEnabled(true);
}

void TfrmConsCTe::Alterar()
{
    if (bAlterar->isHidden())
        return;
    const cte::TLinhaCTeOS *l = atual();
    // The situation is tested here as well, because F3 and a double click on the grid do not ask
    // whether the button is enabled.
    if (!l || !cte::PodeAlterarCTeOS(l->Situacao))
        return;
    const int codigo = l->Codigo;
    try {
        if (OnAbrirEditor) {
            OnAbrirEditor(d_, dm_, codigo, this);
        } else {
            TfrmCadCTeOS f(d_, dm_, codigo, this);
            // Gravar in the editor refuses to work while this button is disabled.
            f.cxGravar->setEnabled(true);
            f.exec();
        }
    } catch (const std::exception &e) {
        falha(e);
    }
    FiltrarLista();
}

// codigo is copied before the work starts, and the list is read again after a failure too, so the
// grid shows the situation the database holds.
void TfrmConsCTe::Transmitir()
{
    if (bTransmitir->isHidden() || !atual())
        return;
    const int codigo = atual()->Codigo;
    try {
        cte::TConexaoSefazCTe &cx = conexaoOS();
        // Client and signer come from the factories for this one sending, so a set-up changed
        // since the last one takes effect.
        dfe::ClienteSefaz cliente = cx.Cliente();
        cte::TAcoesCTeOS(d_, dm_).Transmitir(codigo, cliente, cx.Assinador());
    } catch (const std::exception &e) {
        falha(e);
    }
    FiltrarLista();
}

// The model comes from the current row, or is the CT-e OS model when the list is empty. If the
// presets fail the method returns before touching the panel. The first and last numbers are not
// preset and keep what was typed there before.
void TfrmConsCTe::AbrirInutilizacao()
{
    if (bInutilizar->isHidden())
        return;
    try {
        const cte::TEventosCTe::TFaixa f = cte::TAcoesCTeOS(d_, dm_).PresetsInutilizacao(atual() ? atual()->Modelo : cte::kModeloCTeOS);
        inutAno->setText(f.Ano);
        inutModelo->setText(f.Modelo);
        inutSerie->setText(f.Serie);
        inutJust->setText(f.Justificativa);
    } catch (const std::exception &e) {
        falha(e);
        return;
    }
    // Both functions share one panel; hiding the other page keeps the user from switching to a
    // letter that AbrirCarta has not prepared.
    painel->setTabVisible(0, false);
    painel->setTabVisible(1, true);
    painel->setCurrentIndex(1);
    painel->show();
    inutInicial->setFocus();
}

// Passes the fields on as typed. If Inutilizar answers false or throws, the panel stays open with
// its contents, so the user can correct them and send again.
void TfrmConsCTe::EnviarInutilizacao()
{
    Ocupado o(bEnviarInut);
    cte::TEventosCTe::TFaixa f;
    f.Ano = inutAno->text();
    f.Modelo = inutModelo->text();
    f.Serie = inutSerie->text();
    f.Inicial = inutInicial->text();
    f.Final = inutFinal->text();
    f.Justificativa = inutJust->text();
    try {
        cte::TConexaoSefazCTe &cx = conexaoOS();
        dfe::ClienteSefaz cliente = cx.Cliente();
        cte::TAcoesCTeOS acoes(d_, dm_);
        if (acoes.Inutilizar(f, cliente, cx.Assinador())) {
            painel->hide();
            QFile x(acoes.UltimoArquivo);
            // Opened just to find out that the file is there; its path is logged and the content
            // is not read.
            if (x.open(QIODevice::ReadOnly))
                TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("Inutilização de CT-e OS gravada"), acoes.UltimoArquivo);
            FiltrarLista();
        }
    } catch (const std::exception &e) {
        falha(e);
    }
}

void TfrmConsCTe::Cancelar()
{
    if (bCancelar->isHidden() || !atual())
        return;
    const int codigo = atual()->Codigo;
    {
        Ocupado o(bCancelar);
        try {
            cte::TConexaoSefazCTe &cx = conexaoOS();
            dfe::ClienteSefaz cliente = cx.Cliente();
            cte::TAcoesCTeOS acoes(d_, dm_);
            if (acoes.Cancelar(codigo, cliente, cx.Assinador())) {
                QFile f(acoes.UltimoArquivo);
                // The report is made from the event file the action left behind. If that cannot be
                // opened nothing is shown, but the cancellation stands.
                if (f.open(QIODevice::ReadOnly))
                    mostrarRelatorioOS(cte::RelatorioEvento(f.readAll(), pastaRelatoriosOS()), this, QStringLiteral("Cancelamento de CT-e OS"));
            }
        } catch (const std::exception &e) {
            falha(e);
        }
    }
    FiltrarLista();
}

void TfrmConsCTe::Recuperar()
{
    if (bRecuperar->isHidden() || !atual())
        return;
    const int codigo = atual()->Codigo;
    {
        Ocupado o(bRecuperar);
        try {
            cte::TConexaoSefazCTe &cx = conexaoOS();
            dfe::ClienteSefaz cliente = cx.Cliente();
            cte::TAcoesCTeOS acoes(d_, dm_);
            if (acoes.Recuperar(codigo, cliente, pastaRelatoriosOS()))
                mostrarRelatorioOS(acoes.Dacte(codigo, pastaRelatoriosOS()), this, QStringLiteral("DACTE OS"));
        } catch (const std::exception &e) {
            falha(e);
        }
    }
    FiltrarLista();
}

// codigoCarta_ holds the document for which the panel was opened, so moving the cursor in the grid
// while typing does not send the letter to another one.
void TfrmConsCTe::AbrirCarta()
{
    if (bCCe->isHidden() || !atual())
        return;
    codigoCarta_ = atual()->Codigo;
    try {
        dm_.ConfiguraCTe(cte::kModeloCTeOS);
        // The sequence is for the title, for example "(sequência 2)"; EnviarCarta does not pass it
        // on.
        const int seq = cte::TAcoesCTeOS(d_, dm_).ProximaSequencia(codigoCarta_);
        cartaTitulo->setText(QStringLiteral("  Descrição da Correção") + QStringLiteral("  (sequência %1)").arg(seq));
    } catch (const std::exception &e) {
        falha(e);
        return;
    }
    cartaGrupo->clear();
    cartaCampo->clear();
    cartaValor->clear();
    painel->setTabVisible(0, true);
    painel->setTabVisible(1, false);
    painel->setCurrentIndex(0);
    painel->show();
    cartaGrupo->setFocus();
}

// Works on codigoCarta_, not on the current row. The panel closes on success; after a refusal or
// an error the three texts remain for another try. The list is not read again here.
void TfrmConsCTe::EnviarCarta()
{
    Ocupado o(bEnviarCarta);
    try {
        cte::TConexaoSefazCTe &cx = conexaoOS();
        dfe::ClienteSefaz cliente = cx.Cliente();
        cte::TAcoesCTeOS acoes(d_, dm_);
        if (acoes.EnviarCarta(codigoCarta_, cartaGrupo->text(), cartaCampo->text(), cartaValor->text(), cliente, cx.Assinador())) {
            painel->hide();
            QFile f(acoes.UltimoArquivo);
            if (f.open(QIODevice::ReadOnly))
                mostrarRelatorioOS(cte::RelatorioEvento(f.readAll(), pastaRelatoriosOS()), this, QStringLiteral("Carta de Correção"));
        }
    } catch (const std::exception &e) {
        falha(e);
    }
}

// codigoCarta_ keeps its value, which does no harm as AbrirCarta sets it again before the panel is
// next shown for a letter.
void TfrmConsCTe::FecharCarta()
{
    // The pending letter is dropped: nothing was written.
    cartaGrupo->clear();
    cartaCampo->clear();
    cartaValor->clear();
    painel->hide();
}

// F9 does not pass through the button, so its enabled state, set by AjustarBotoes for the row, is
// tested here.
void TfrmConsCTe::GerarPdf()
{
    if (!atual() || !bPdf->isEnabled())
        return;
    try {
        const QString pdf = cte::TAcoesCTeOS(d_, dm_).GerarPdf(atual()->Codigo, pastaRelatoriosOS());
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("PDF gravado em ") + QDir::toNativeSeparators(pdf));
    } catch (const std::exception &e) {
        falha(e);
    }
}

void TfrmConsCTe::Imprimir()
{
    if (!atual() || !bImprimir->isEnabled())
        return;
    // The button was found enabled just above, so enabling it again at the end restores its state
    // and no refresh is needed.
    Ocupado o(bImprimir);
    try {
        mostrarRelatorioOS(cte::TAcoesCTeOS(d_, dm_).Dacte(atual()->Codigo, pastaRelatoriosOS()), this, QStringLiteral("DACTE OS"));
    } catch (const std::exception &e) {
        falha(e);
    }
}

// Needs a current row and nothing more: this button has no situation or right attached in
// AjustarBotoes.
void TfrmConsCTe::Whats()
{
    if (!atual())
        return;
    try {
        cte::TAcoesCTeOS(d_, dm_).Whats(atual()->Codigo, pastaRelatoriosOS());
    } catch (const std::exception &e) {
        falha(e);
    }
}

// Installed on the two date fields. Enter in the first moves to the second without filtering, as
// the period is not complete; Enter in the second does what the filter button does.
bool TfrmConsCTe::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == dtDe) {
                dtAte->setFocus();
                return true;
            }
            if (o == dtAte) {
                FiltrarLista();
                edtPesquisa->setFocus();
                return true;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

// Receives keys the focused widget did not use. A function key returns at once, whether or not its
// method did anything; the rest goes on to QWidget.
void TfrmConsCTe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Transmitir(); return;
    case Qt::Key_F5: AbrirInutilizacao(); return;
    case Qt::Key_F6: Cancelar(); return;
    case Qt::Key_F7: Recuperar(); return;
    case Qt::Key_F8: AbrirCarta(); return;
    case Qt::Key_F9: GerarPdf(); return;
    case Qt::Key_F10: Imprimir(); return;
    case Qt::Key_F11: Whats(); return;
    case Qt::Key_F12: dtDe->setFocus(); return;
    case Qt::Key_Up:
        // A single-line field has no use for Up and Down, so they move the grid's cursor while the
        // user stays in the search text. On the first row the key is passed on.
        if (edtPesquisa->hasFocus() && grade->currentRow() > 0) {
            grade->setCurrentCell(grade->currentRow() - 1, 0);
            return;
        }
        break;
    case Qt::Key_Down:
        // Without a current row currentRow() is -1, so Down selects row 0 if there is one; on the
        // last row the key is passed on.
        if (edtPesquisa->hasFocus() && grade->currentRow() + 1 < grade->rowCount()) {
            grade->setCurrentCell(grade->currentRow() + 1, 0);
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

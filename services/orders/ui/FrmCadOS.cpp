/*
 * Implements the dialog that edits a service order, plus a small dialog that picks a product
 * variant. The order lives in FEd: field handlers push what the user types into it with Definir or
 * a dedicated call, and the mostrar methods read it back and repaint. FMostrando is raised during
 * repaints whose own changes would otherwise be taken for user edits. FItens, FHoras, FChecklist
 * and FAnexos mirror their grids by row index, so a cache and its grid must be refilled together.
 * Operations that may be refused mostly run through executar, which turns exceptions into dialogs.
 * Handlers called from a grid's signal queue their repaint, so that the grid can finish its event
 * first.
 */
#include "services/orders/ui/FrmCadOS.h"
#include "services/orders/ui/GradeTabelaOS.h"

#include "services/orders/OSController.h"
#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace os;
using db::Decimal;

// The hooks are static, so one assignment serves each editor opened afterwards. With this one
// empty, Produtos() returns without doing anything.
std::function<void(TDados &, QWidget *)> TfrmCadOS::OnNovoProduto;
std::function<void(TDados &, QWidget *)> TfrmCadOS::OnNovaPessoa;
// When set, this alone decides whether the products button is visible. When empty, the button
// follows whether OnNovoProduto is set. The people pair works the same way.
std::function<bool(TDados &)> TfrmCadOS::PodeProdutos;
std::function<bool(TDados &)> TfrmCadOS::PodePessoas;
// A false result makes AbrirAnexo warn that the file could not be opened. An empty hook opens
// nothing and gives no warning.
std::function<bool(const QString &)> TfrmCadOS::OnAbrirArquivo = [](const QString &p) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(p));
};
// An empty string means that no file was chosen, and AdicionarAnexo stops there.
std::function<QString(QWidget *)> TfrmCadOS::OnEscolherArquivo = [](QWidget *pai) {
    return QFileDialog::getOpenFileName(pai, QStringLiteral("Selecione o arquivo para anexar na OS"), QString(),
                                        QStringLiteral("Todos os arquivos (*)"));
};

namespace {

// Column positions of the item grid. The order must match the title list and the widths in
// montarItens. cColunas comes last, so it is the column count and not a column.
enum { cCod, cDescricao, cQtd, cPreco, cTotal, cTecnico, cConcluido, cGarantia, cColunas };

// The stylesheet draws the disabled state in grey, which is how fields locked in view mode are
// told apart. The object name is the one passed in, so for generated fields it is built from the
// column name.
QLineEdit *caixa(QWidget *pai, int maximo, const QString &nome)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    // Zero or a negative maximum keeps Qt's own length limit.
    if (maximo > 0)
        e->setMaxLength(maximo);
    e->setMinimumHeight(25);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CED4DA; border-radius: 5px; padding: 1px 5px; background: white; }"
                                    "QLineEdit:focus { border: 1px solid #0D6EFD; border-bottom: 2px solid #0D6EFD; }"
                                    "QLineEdit:disabled { background: #E9ECEF; }"));
    return e;
}

// The size is in pixels, so it matches the fixed geometry used around it. The colour sits in a
// stylesheet together with the transparent background, so code that recolours a label later has to
// repeat both, as mostrarTotais does for lblPendente.
QLabel *rotulo(QWidget *pai, const QString &texto, int px = 11, const char *cor = "#6C757D", bool negrito = false)
{
    auto *l = new QLabel(texto, pai);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(px);
    f.setBold(negrito);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QString::fromLatin1(cor)));
    return l;
}

// Grids start read-only. One that allows typing sets its edit triggers afterwards, and the
// individual cell must also be created as editable by celula.
TGradeTabelaOS *grade(QWidget *pai, const QString &nome, const QStringList &titulos)
{
    auto *g = new TGradeTabelaOS(titulos, pai);
    g->setObjectName(nome);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

// Returns an item with no owner yet, to be handed to a grid at once. Cells are read-only unless
// asked otherwise, so a grid with edit triggers still protects its computed columns.
QStandardItem *celula(const QString &t, bool editavel = false, Qt::Alignment al = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *i = new QStandardItem(t);
    i->setTextAlignment(al);
    if (!editavel)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// Rounds for display only. A price kept as 12.3456 is shown as 12,35 while the stored value keeps
// its four decimals.
QString valor(const Decimal &v) { return v.rounded(2).toBrazilian(2); }
QString moeda(const Decimal &v) { return QStringLiteral("R$ ") + valor(v); }
// An invalid date becomes empty text, so a null column is shown as an empty field and not as an
// error. hora does the same for times.
QString dataTela(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }
QString hora(const QTime &t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString(); }

// Reads a number typed in Brazilian or plain notation. No value means that the text is not a
// number, so callers must test the result before using it.
std::optional<Decimal> lerValor(QString t)
{
    t = t.trimmed();
    // Blank counts as zero. Clearing a discount therefore removes it, and a blank price is
    // accepted as 0, while a blank quantity is refused by the check for a positive value in
    // itemEditado.
    if (t.isEmpty())
        return Decimal(0, 2);
    // Dots are thousands separators only when a comma is present. "1.234,56" becomes 1234.56 and
    // "1234.56" stays as it is, but "1.234" is read as 1.234 and not as 1234.
    if (t.contains(QLatin1Char(',')))
        t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return Decimal::parse(t);
}

// Accepts 25/12/2024 and 25122024. Blank and unreadable text both give an invalid date, so a
// caller that must tell them apart has to look at the text too, as ligarData does.
QDate lerData(const QString &t)
{
    QString s = t.trimmed();
    // An empty date mask loses its outer blanks in trimmed(), which leaves a slash, two blanks and
    // a slash. That counts as blank.
    if (s.isEmpty() || s == u"/  /")
        return QDate();
    QDate d = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(s, QStringLiteral("ddMMyyyy"));
    return d;
}

} // namespace

// --- variant pick ---

TFrmGradeOS::TFrmGradeOS(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    setObjectName(QStringLiteral("TFrmGradeOS"));
    setWindowTitle(QStringLiteral("Grade de Produto"));
    setFixedSize(349, 380);
    auto *v = new QVBoxLayout(this);
    grdGrade = grade(this, QStringLiteral("grdGrade"), {QStringLiteral("Descrição"), QStringLiteral("Preço")});
    grdGrade->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    v->addWidget(grdGrade);
    // Double click and Enter both end in escolher(), so the two ways of choosing cannot differ.
    connect(grdGrade, &TGradeTabelaOS::cellDoubleClicked, this, [this](int, int) { escolher(); });
}

// Clears and refills the grid and FLinhas from the same query. Row r of the grid and FLinhas[r]
// must describe the same variant, because escolher() uses the grid row as an index.
void TFrmGradeOS::AbreGrade(int produto)
{
    FLinhas.clear();
    grdGrade->setRowCount(0);
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, PRECO FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P ORDER BY DESCRICAO"), {{"P", produto}});
    while (q.next()) {
        const int r = grdGrade->rowCount();
        grdGrade->insertRow(r);
        grdGrade->setItem(r, 0, celula(q.field(1).asString().trimmed()));
        grdGrade->setItem(r, 1, celula(valor(q.field(2).asDecimal()), false, Qt::AlignRight | Qt::AlignVCenter));
        // Keeps the price as it was read. The grid cell holds only the text rounded to two
        // decimals.
        FLinhas.emplace_back(int(q.field(0).asInt()), q.field(2).asDecimal());
    }
    // Selects the first row so that Enter works at once. With no variants nothing is selected and
    // escolher() does nothing.
    if (!FLinhas.empty())
        grdGrade->setCurrentCell(0, 0);
}

// Leaves the choice in idGrade and aPreco before accepting. If the dialog is closed any other way,
// idGrade keeps the value the caller gave it, which is how a cancel is recognised.
void TFrmGradeOS::escolher()
{
    const int r = grdGrade->currentRow();
    if (r < 0 || r >= int(FLinhas.size()))
        return;
    idGrade = FLinhas[r].first;
    aPreco = FLinhas[r].second;
    accept();
}

// Enter is taken here before QDialog can treat it as a press of a default button.
void TFrmGradeOS::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        escolher();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- the editor ---

int TfrmCadOS::Abrir(TDados &dados, TModoOS modo, int codigo, QWidget *parent)
{
    // The dialog is modal and lives on the stack. exec() returns after it has closed, and the
    // object still exists on the next line, so its order code can be read.
    TfrmCadOS f(dados, modo, codigo, parent);
    f.exec();
    return f.Editor().Codigo();
}

// The order matters: FEd is loaded first because montar reads the mode and the people lists, the
// widgets are built next, and the mostrar calls then fill them. The event filter goes in last,
// when the children exist.
TfrmCadOS::TfrmCadOS(TDados &dados, TModoOS modo, int codigo, QWidget *parent) : QDialog(parent), FDados(dados), FEd(dados), FModo(modo)
{
    setObjectName(QStringLiteral("TfrmCadOS"));
    setWindowTitle(QStringLiteral("Lançamento OS"));
    if (modo == TModoOS::Novo) {
        FEd.Novo();
        // vPessoa holds the client name already accepted. The client search compares the typed
        // text with it, so that an unchanged name neither opens the list nor applies a client
        // again.
        vPessoa.clear();
    } else {
        FEd.Abrir(codigo, modo);
        vPessoa = FEd.Texto(QStringLiteral("NOME")).trimmed();
    }
    // Called back by FEd when a product needs a variant chosen. The code and price go out through
    // the reference parameters, and false tells FEd that nothing was picked.
    FEd.EscolherGrade = [this](int produto, int &g, Decimal &preco) {
        TFrmGradeOS f(FDados, this);
        f.AbreGrade(produto);
        // Zero stands for no choice. It is still there if the dialog is cancelled, so the test g >
        // 0 below gives false.
        f.idGrade = 0;
        f.exec();
        g = f.idGrade;
        preco = f.aPreco;
        return g > 0;
    };
    // A stored order already has its creation event in the first mostrarEventos call. For a new
    // one the flag stays false until mostrarCriacao sees the order written.
    FCriacaoMostrada = FEd.Gravada();
    montar();
    mostrarCabecalho();
    montarCamposExtras();
    // The first tab is already current at this point, so this goes straight on to hide or show the
    // columns and load the items.
    TrocarAba(0);
    mostrarEventos();
    mostrarHoras();
    mostrarChecklist();
    mostrarAnexos();
    // Enter, Delete and the list keys are handled in eventFilter whichever child has the focus, so
    // each child needs the filter. Widgets created after this loop, such as cell editors, do not
    // get it from here.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

TfrmCadOS::~TfrmCadOS()
{
    // The program ending while the editor is open still removes an order left empty.
    if (!FFechado) {
        // FFechado is shared with reject(), so FEd.Fechar() is not run a second time after a
        // normal close.
        FFechado = true;
        try {
            // An exception leaving a destructor would end the program, so whatever Fechar throws
            // is dropped here.
            FEd.Fechar();
        } catch (...) {
        }
    }
}

// Builds the widgets without showing order data. The header, the item area, the object panel and
// the lower card come first, then the footer buttons, and the view-mode lock comes last because it
// needs those widgets to exist.
void TfrmCadOS::montar()
{
    setFixedSize(1280, 740);
    setStyleSheet(QStringLiteral("TfrmCadOS { background: #F4F6F9; }"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto *faixa = new QWidget(this);
    faixa->setFixedHeight(4);
    faixa->setStyleSheet(QStringLiteral("background: #0D6EFD;"));
    v->addWidget(faixa);
    v->addWidget(montarCabecalho());
    auto *meio = new QHBoxLayout;
    meio->setContentsMargins(8, 0, 8, 0);
    meio->addWidget(montarItens(), 1);
    meio->addWidget(montarObjeto());
    v->addLayout(meio, 1);
    v->addWidget(montarInferior());

    TPainelBS *rodape = CriarRodapeBS(this);
    cxGravar = BotaoNoRodape(rodape, QStringLiteral("F2 · Gravar"), QStringLiteral("Grava a O.S sem encerrar"), fnGravar, [this] { Gravar(); });
    cxGravar->PorLarguraExtra(32);
    cxGravar->PorGlifo(QString(QChar(0xEC61)));
    cxFinalizar = BotaoNoRodape(rodape, QStringLiteral("F3 · Finalizar OS"), QStringLiteral("Conclui a O.S, lança a comissão e registra o evento"),
                                fnProcessar, [this] { cxFinalizarClick(); });
    cxFinalizar->PorGlifo(QString(QChar(0xE72E)));
    cxFaturar = BotaoNoRodape(rodape, QStringLiteral("F8 · Faturar NF-e"), QStringLiteral("Gera a NF-e das peças e a NFS-e dos serviços"), fnProcessar,
                              [this] { cxFaturarClick(); });
    cxFaturar->PorGrupo(1);
    cxFaturar->PorGlifo(QString(QChar(0xE930)));
    cxReceber = BotaoNoRodape(rodape, QStringLiteral("F9 · Receber"), QStringLiteral("Lança o recebimento da O.S"), fnNovo,
                              [this] { cxReceberClick(); });
    cxReceber->PorGrupo(1);
    cxReceber->PorGlifo(QString(QChar(0xE710)));
    cxProdutos = BotaoNoRodape(rodape, QStringLiteral("F4 · Produtos"), QStringLiteral("Abre o cadastro de produtos"), fnNeutro, [this] { Produtos(); });
    cxProdutos->PorGrupo(2);
    cxProdutos->PorGlifo(QString(QChar(0xE721)));
    cxPessoas = BotaoNoRodape(rodape, QStringLiteral("F5 · Pessoas"), QStringLiteral("Abre o cadastro de pessoas"), fnNeutro, [this] { Pessoas(); });
    cxPessoas->PorGrupo(2);
    cxPessoas->PorGlifo(QString(QChar(0xE77B)));
    cxWhats = BotaoNoRodape(rodape, QStringLiteral("Ctrl+W · Whats"), QStringLiteral("Manda a O.S ao cliente pelo WhatsApp"), fnNeutro,
                            [this] { cxWhatsClick(); });
    cxWhats->PorGrupo(2);
    cxWhats->PorGlifo(QString(QChar(0xE8BD)));
    cxSair = BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { Sair(); });
    cxSair->PorGrupo(3);
    cxSair->PorLarguraExtra(24);
    cxSair->PorGlifo(QString(QChar(0xF3B1)));
    for (auto [b, n] : {std::pair{cxGravar, "cxGravar"}, {cxFinalizar, "cxFinalizar"}, {cxFaturar, "cxFaturar"}, {cxReceber, "cxReceber"},
                        {cxProdutos, "cxProdutos"}, {cxPessoas, "cxPessoas"}, {cxWhats, "cxWhats"}, {cxSair, "cxSair"}})
        b->setObjectName(QString::fromLatin1(n));
    // Hidden until mostrarStatus decides from the order's situation. Visibility of these two is
    // not settled anywhere in this method.
    cxFaturar->hide();
    cxReceber->hide();
    v->addWidget(rodape);

    const bool ver = FModo == TModoOS::Visualizar;
    // A permission function wins when there is one. Without it the button appears only if a hook
    // exists to open the screen.
    cxProdutos->setVisible(PodeProdutos ? PodeProdutos(FDados) : bool(OnNovoProduto));
    cxPessoas->setVisible(PodePessoas ? PodePessoas(FDados) : bool(OnNovaPessoa));
    if (ver) {
        // Disabling the button also stops the F3 key, because keyPressEvent tests isEnabled()
        // before clicking.
        cxFinalizar->setEnabled(false);
        cxGravar->setEnabled(false);
        // The casts give the mixed widgets one type for the list. Disabling pnlObjeto and
        // pnlCamposExtras disables their children too, including extra fields that are created
        // later.
        for (QWidget *w : {static_cast<QWidget *>(edtCliente), static_cast<QWidget *>(edtFone), static_cast<QWidget *>(edtDocumento),
                           static_cast<QWidget *>(cbAtendente), static_cast<QWidget *>(edtDataInicio), static_cast<QWidget *>(edtHoraInicio),
                           static_cast<QWidget *>(edtPrevisao), static_cast<QWidget *>(edtDataTermino), static_cast<QWidget *>(edtHoraTermino),
                           static_cast<QWidget *>(cbTecnicoAgenda), static_cast<QWidget *>(edtDataAgendada),
                           static_cast<QWidget *>(edtHoraAgendada), static_cast<QWidget *>(edtProduto), pnlObjeto,
                           static_cast<QWidget *>(edtDescPercServicos), static_cast<QWidget *>(edtDescServicos),
                           static_cast<QWidget *>(edtDescPercPecas), static_cast<QWidget *>(edtDescPecas),
                           static_cast<QWidget *>(edtDescPercMateriais), static_cast<QWidget *>(edtDescMateriais), pnlCamposExtras,
                           static_cast<QWidget *>(btnCarregarChk)})
            w->setEnabled(false);
        // Read-only and not disabled, so that long notes can still be scrolled and selected in
        // view mode.
        memObs->setReadOnly(true);
        // These two grids get their edit triggers in montarInferior whatever the mode, so they are
        // taken back here. The item grid needs no such step, since montarItens checks the mode
        // itself.
        for (TGradeTabelaOS *g : {grdHoras, grdChecklist})
            g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

// Builds the header card and connects its fields to FEd. The values are filled in later by
// mostrarCabecalho, so the handlers must tell a user's edit from a programmed one.
QWidget *TfrmCadOS::montarCabecalho()
{
    auto *cab = new QWidget(this);
    cab->setObjectName(QStringLiteral("pnlCabecalho"));
    cab->setAttribute(Qt::WA_StyledBackground);
    cab->setStyleSheet(QStringLiteral("#pnlCabecalho { background: white; border-bottom: 1px solid #DEE5E6; }"));
    cab->setFixedHeight(112);
    auto *v = new QVBoxLayout(cab);
    v->setContentsMargins(12, 4, 12, 4);
    v->setSpacing(2);
    auto *l1 = new QHBoxLayout;
    l1->addWidget(rotulo(cab, QStringLiteral("OS"), 14, "#6C757D", true));
    lblNumero = rotulo(cab, QString(), 22, "#212529", true);
    lblNumero->setObjectName(QStringLiteral("lblNumero"));
    l1->addWidget(lblNumero);
    l1->addSpacing(14);
    lblTipo = rotulo(cab, QStringLiteral("Tipo: GERAL"), 13, "#495057", true);
    lblTipo->setObjectName(QStringLiteral("lblTipo"));
    l1->addWidget(lblTipo);
    l1->addSpacing(14);
    lblStatus = new QLabel(cab);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFixedSize(130, 26);
    lblStatus->setAlignment(Qt::AlignCenter);
    l1->addWidget(lblStatus);
    l1->addStretch();
    l1->addWidget(rotulo(cab, QStringLiteral("TOTAL GERAL"), 12, "#6C757D", true));
    lblTotalGeral = rotulo(cab, QString(), 24, "#198754", true);
    lblTotalGeral->setObjectName(QStringLiteral("lblTotalGeral"));
    l1->addWidget(lblTotalGeral);
    v->addLayout(l1);

    auto *g = new QGridLayout;
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(0);
    edtCliente = caixa(cab, 50, QStringLiteral("edtCliente"));
    edtCliente->setPlaceholderText(QStringLiteral("Razão Social ou CNPJ"));
    edtFone = caixa(cab, 14, QStringLiteral("edtFone"));
    edtDocumento = caixa(cab, 20, QStringLiteral("edtDocumento"));
    cbAtendente = new QComboBox(cab);
    cbAtendente->setObjectName(QStringLiteral("cbAtendente"));
    edtDataInicio = caixa(cab, 10, QStringLiteral("edtDataInicio"));
    edtHoraInicio = caixa(cab, 5, QStringLiteral("edtHoraInicio"));
    edtPrevisao = caixa(cab, 10, QStringLiteral("edtPrevisao"));
    edtDataTermino = caixa(cab, 10, QStringLiteral("edtDataTermino"));
    edtHoraTermino = caixa(cab, 5, QStringLiteral("edtHoraTermino"));
    edtHoraTermino->setToolTip(QStringLiteral("Hora de término (hh:mm) - preenchida automático ao finalizar a OS (F3)"));
    cbTecnicoAgenda = new QComboBox(cab);
    cbTecnicoAgenda->setObjectName(QStringLiteral("cbTecnicoAgenda"));
    cbTecnicoAgenda->setToolTip(QStringLiteral("Compromisso de atendimento (agenda do técnico) - NÃO define comissão.\rA comissão vem da coluna Técnico da "
                                               "linha de serviço."));
    edtDataAgendada = caixa(cab, 10, QStringLiteral("edtDataAgendada"));
    edtHoraAgendada = caixa(cab, 5, QStringLiteral("edtHoraAgendada"));
    edtHoraAgendada->setToolTip(QStringLiteral("Hora agendada (hh:mm)"));
    // One row per field, placed left to right. estica is the column's stretch and also picks the
    // width: 0 gives a fixed 52 pixels for hours, 1 gives 88 for dates, and larger values share
    // the space that is left. An empty title marks an hour that belongs to the date before it.
    const struct {
        const char *titulo;
        QWidget *w;
        int estica;
    } campos[] = {{"Cliente | Razão Social ou CNPJ", edtCliente, 5}, {"Fone", edtFone, 2},         {"Documento", edtDocumento, 2},
                  {"Atendente", cbAtendente, 2},                   {"Início", edtDataInicio, 1}, {"", edtHoraInicio, 0},
                  {"Previsão", edtPrevisao, 1},                    {"Término", edtDataTermino, 1}, {"", edtHoraTermino, 0},
                  {"Agendado para", cbTecnicoAgenda, 2},           {"Data", edtDataAgendada, 1}, {"Hora", edtHoraAgendada, 0}};
    int col = 0;
    for (const auto &c : campos) {
        g->addWidget(rotulo(cab, QString::fromUtf8(c.titulo)), 0, col);
        g->addWidget(c.w, 1, col);
        if (c.estica == 0)
            c.w->setFixedWidth(52);
        else if (c.estica == 1)
            c.w->setFixedWidth(88);
        g->setColumnStretch(col, c.estica);
        ++col;
    }
    v->addLayout(g);

    // The list is a child of the dialog and not of the header, so it can drop over the item area
    // below the fixed 112 pixels.
    lstClientes = new QListWidget(this);
    lstClientes->setObjectName(QStringLiteral("lstClientes"));
    // The list must not take the focus. If it did, edtCliente would lose it, and
    // fecharListaClientes would apply the highlighted client on a mere click.
    lstClientes->setFocusPolicy(Qt::NoFocus);
    lstClientes->hide();
    connect(lstClientes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) { aplicarClienteDaLista(); });
    // textEdited is sent for typing but not for setText, so rewriting the text in capitals does
    // not call this handler again. setText moves the cursor to the end, hence the saved position.
    connect(edtCliente, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtCliente->cursorPosition();
        edtCliente->setText(t.toUpper());
        edtCliente->setCursorPosition(pos);
        if (!FMostrando)
            FEd.Definir(QStringLiteral("NOME"), t.toUpper());
        pesquisarClientes(t.toUpper());
    });

    ligarTexto(edtFone, QStringLiteral("FONE1"));
    ligarTexto(edtDocumento, QStringLiteral("DOCUMENTO"));
    ligarData(edtDataInicio, QStringLiteral("DATA_INICIO"));
    ligarHora(edtHoraInicio, QStringLiteral("HORA_INICIO"));
    ligarData(edtPrevisao, QStringLiteral("PREVISAO_ENTREGA"));
    ligarData(edtDataTermino, QStringLiteral("DATA_TERMINO"));
    ligarHora(edtHoraTermino, QStringLiteral("HORA_TERMINO"));
    ligarData(edtDataAgendada, QStringLiteral("DATA_AGENDADA"));
    // The scheduled hour has its own handler because it also checks the technician's agenda for a
    // conflict.
    connect(edtHoraAgendada, &QLineEdit::editingFinished, this, [this] { sairHoraAgendada(); });

    // The blank entry carries code 0 and must stay at index 0, because mostrarCabecalho and
    // Pessoas() fall back to that index when a code is not in the list.
    cbAtendente->addItem(QString(), 0);
    for (const auto &p : FEd.Atendentes())
        cbAtendente->addItem(p.Nome, p.Codigo);
    cbTecnicoAgenda->addItem(QString(), 0);
    for (const auto &p : FEd.Tecnicos())
        cbTecnicoAgenda->addItem(p.Nome, p.Codigo);
    // activated is sent only for a choice made by the user, so filling the combo or calling
    // setCurrentIndex writes nothing back to FEd.
    connect(cbAtendente, &QComboBox::activated, this, [this](int) { FEd.Definir(QStringLiteral("FK_ATENDENDE"), cbAtendente->currentData().toInt()); });
    connect(cbTecnicoAgenda, &QComboBox::activated, this, [this](int) {
        const int t = cbTecnicoAgenda->currentData().toInt();
        // No technician is stored as null, whereas the blank attendant above is stored as 0.
        FEd.Definir(QStringLiteral("FK_TECNICO_AGENDA"), t > 0 ? QVariant(t) : QVariant());
    });
    return cab;
}

// The fields have no layout inside pnlObjeto. Which of them are shown depends on FNaturezaObjeto,
// so disporObjeto positions them by hand.
QWidget *TfrmCadOS::montarObjeto()
{
    auto *card = new TPainelBS(this);
    card->setObjectName(QStringLiteral("pnlObjetoCartao"));
    card->ComoCartao(BS_FUNDO);
    card->PorRaio(8);
    card->setFixedWidth(330);
    pnlObjeto = new QWidget(card);
    pnlObjeto->setObjectName(QStringLiteral("pnlObjeto"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(pnlObjeto);
    lblTituloObjeto = rotulo(pnlObjeto, QStringLiteral("OBJETO DO SERVIÇO"), 11, "#0D6EFD", true);
    lblTituloProblema = rotulo(pnlObjeto, QStringLiteral("PROBLEMA / DEFEITO"), 11, "#0D6EFD", true);
    lblTituloLaudo = rotulo(pnlObjeto, QStringLiteral("LAUDO TÉCNICO"), 11, "#0D6EFD", true);
    // coluna is at once the column name in FEd, part of the widget's object name and the key by
    // which disporObjeto finds the field.
    const struct {
        const char *coluna, *titulo;
        int max;
    } campos[] = {{"DESCRICAO", "Descrição", 50}, {"MARCA", "Marca", 30}, {"MODELO", "Modelo", 30}, {"KM", "KM", 10},
                  {"NUMERO_SERIE", "Nº Série", 30}, {"ANO", "Ano", 4},    {"PLACA", "Placa", 8}};
    for (const auto &c : campos) {
        TCampoObjeto o;
        o.Coluna = QString::fromLatin1(c.coluna);
        o.Rotulo = rotulo(pnlObjeto, QString::fromUtf8(c.titulo));
        o.Campo = caixa(pnlObjeto, c.max, QStringLiteral("edt") + o.Coluna);
        // These two columns hold numbers, so they cannot go through ligarTexto, which stores
        // capitalised text.
        if (o.Coluna == u"KM" || o.Coluna == u"ANO") {
            const QString col = o.Coluna;
            QLineEdit *e = o.Campo;
            connect(e, &QLineEdit::textEdited, this, [this, col](const QString &t) {
                const auto d = lerValor(t);
                // Blank or unreadable text is stored as null. KM is kept as a Decimal, so
                // "12.500,5" becomes 12500.5, and ANO is kept as an integer.
                FEd.Definir(col, t.trimmed().isEmpty() || !d ? QVariant() : (col == u"ANO" ? QVariant(t.trimmed().toInt()) : QVariant::fromValue(*d)));
            });
        } else {
            ligarTexto(o.Campo, o.Coluna);
        }
        FObjeto.push_back(o);
    }
    memProblema = new QPlainTextEdit(pnlObjeto);
    memProblema->setObjectName(QStringLiteral("memProblema"));
    memLaudo = new QPlainTextEdit(pnlObjeto);
    memLaudo->setObjectName(QStringLiteral("memLaudo"));
    // Unlike textEdited, textChanged is also sent when mostrarCabecalho calls setPlainText.
    // Without the FMostrando test, merely loading an order would count as an edit of its header.
    connect(memProblema, &QPlainTextEdit::textChanged, this, [this] {
        if (!FMostrando)
            FEd.Definir(QStringLiteral("PROBLEMA"), memProblema->toPlainText());
    });
    connect(memLaudo, &QPlainTextEdit::textChanged, this, [this] {
        if (!FMostrando)
            FEd.Definir(QStringLiteral("LAUDO"), memLaudo->toPlainText());
    });
    return card;
}

// Places the object fields for the current nature and gives the height that remains to the two
// memos. It can be run again at any time, and does so when the panel is resized or the status is
// redrawn.
void TfrmCadOS::disporObjeto()
{
    // Before the layout has run, the panel may still report a tiny height, so 300 is assumed. The
    // Resize event caught in eventFilter brings the call with the real height.
    const int altura = pnlObjeto->height() > 120 ? pnlObjeto->height() : 300;
    // Each field is hidden first and por shows the ones the nature uses, so nothing is left over
    // from a nature shown earlier.
    for (auto &o : FObjeto) {
        o.Rotulo->hide();
        o.Campo->hide();
    }
    // Puts the label at y and the field 15 pixels below it, 25 high. A field placed at 26 ends at
    // 66, which leaves room for the next row at 68.
    auto por = [this](const QString &col, int x, int y, int w) {
        for (auto &o : FObjeto)
            if (o.Coluna == col) {
                o.Rotulo->setGeometry(x, y, w, 14);
                o.Campo->setGeometry(x, y + 15, w, 25);
                o.Rotulo->show();
                o.Campo->show();
            }
    };
    int topo = 14;
    const QString n = FNaturezaObjeto;
    // With nature N the object block is dropped, and the memos start at 14, near the top of the
    // panel.
    lblTituloObjeto->setVisible(n != u"N");
    if (n != u"N") {
        lblTituloObjeto->setGeometry(14, 8, 298, 16);
        por(QStringLiteral("DESCRICAO"), 14, 26, 298);
        topo = 72;
        // Three columns with 6 pixel gaps: 14 to 158, 164 to 228 and 234 to 312. The last edge
        // equals that of the 298 wide description.
        if (n == u"V") {
            por(QStringLiteral("MARCA"), 14, 68, 144);
            por(QStringLiteral("MODELO"), 164, 68, 64);
            por(QStringLiteral("KM"), 234, 68, 78);
            por(QStringLiteral("NUMERO_SERIE"), 14, 110, 144);
            por(QStringLiteral("ANO"), 164, 110, 64);
            por(QStringLiteral("PLACA"), 234, 110, 78);
            topo = 158;
        } else if (n != u"I") {
            por(QStringLiteral("MARCA"), 14, 68, 144);
            por(QStringLiteral("MODELO"), 168, 68, 144);
            por(QStringLiteral("NUMERO_SERIE"), 14, 110, 298);
            topo = 158;
        }
    }
    // The 64 covers both memo titles, the gaps and the bottom margin. With a height of 400 and
    // topo 158, memos is 178: the first memo spans 176 to 265 and the second 289 to 378, leaving
    // 22 below. The minimum of 60 gives each memo 30 pixels on a low panel.
    const int memos = std::max(60, altura - topo - 64);
    lblTituloProblema->setGeometry(14, topo, 298, 16);
    memProblema->setGeometry(14, topo + 18, 298, memos / 2);
    lblTituloLaudo->setGeometry(14, topo + 24 + memos / 2, 298, 16);
    memLaudo->setGeometry(14, topo + 42 + memos / 2, 298, memos / 2);
}

// One grid serves the three tabs. The tab only selects which items mostrarItens loads and which
// columns are visible, so FItens holds just the rows of the current tab.
QWidget *TfrmCadOS::montarItens()
{
    auto *card = new TPainelBS(this);
    card->setObjectName(QStringLiteral("pnlItens"));
    card->ComoCartao(BS_FUNDO);
    card->PorRaio(8);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(4);
    auto *entrada = new QHBoxLayout;
    edtProduto = caixa(card, 40, QStringLiteral("edtProduto"));
    edtProduto->setToolTip(QStringLiteral("F11 · Código de barras"));
    edtProduto->setPlaceholderText(QStringLiteral("F11 · Código de barras (quantidade*código)"));
    edtProduto->setFixedWidth(320);
    connect(edtProduto, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtProduto->cursorPosition();
        edtProduto->setText(t.toUpper());
        edtProduto->setCursorPosition(pos);
    });
    entrada->addWidget(edtProduto);
    entrada->addWidget(rotulo(card, QStringLiteral("Ctrl+Del exclui item")));
    entrada->addSpacing(12);
    entrada->addWidget(rotulo(card, QStringLiteral("F6/F7 · Inicia/Conclui o serviço da linha.")));
    entrada->addStretch();
    v->addLayout(entrada);
    tabItens = new QTabBar(card);
    tabItens->setObjectName(QStringLiteral("TabControl1"));
    tabItens->addTab(QStringLiteral("Serviços"));
    tabItens->addTab(QStringLiteral("Peças"));
    tabItens->addTab(QStringLiteral("Materiais"));
    // Connected after the tabs were added. Adding the first tab already changes the current index,
    // which would call TrocarAba while grdItens does not exist yet.
    connect(tabItens, &QTabBar::currentChanged, this, [this](int i) { TrocarAba(i); });
    v->addWidget(tabItens);
    grdItens = grade(card, QStringLiteral("DBGridEh2"),
                     {QStringLiteral("Cód."), QStringLiteral("Pesquisar por Código ou Descrição"), QStringLiteral("Qtd."), QStringLiteral("Preço"),
                      QStringLiteral("Total"), QStringLiteral("Técnico"), QStringLiteral("Concluído Em"), QStringLiteral("Gar. (Dias)")});
    grdItens->setSelectionBehavior(QAbstractItemView::SelectItems);
    // In view mode the grid keeps the read-only triggers set by grade().
    if (FModo != TModoOS::Visualizar)
        grdItens->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    const int larguras[cColunas] = {60, 300, 70, 90, 100, 130, 110, 80};
    for (int c = 0; c < cColunas; ++c)
        grdItens->setColumnWidth(c, larguras[c]);
    grdItens->horizontalHeader()->setSectionResizeMode(cDescricao, QHeaderView::Stretch);
    grdItens->setMouseTracking(true);
    connect(grdItens, &TGradeTabelaOS::cellChanged, this, &TfrmCadOS::itemEditado);
    // Insert goes to the empty line at the foot, where a new item is typed.
    grdItens->OnIncluir = [this](TGradeBS *) {
        if (!FEd.SomenteLeitura() && grdItens->rowCount() > 0)
            grdItens->setCurrentCell(grdItens->rowCount() - 1, cDescricao);
    };
    connect(grdItens, &TGradeTabelaOS::cellClicked, this, &TfrmCadOS::celulaItemClicada);
    // F6 and F7 depend on the current row, so the flags are refreshed on each move. A change of
    // column also ends a product search, because its letters belong to the description column.
    connect(grdItens, &TGradeTabelaOS::currentCellChanged, this, [this](int, int c, int, int c0) {
        estadoDaLinha();
        if (c != c0)
            fecharListaProdutos();
    });
    lstProdutos = new QListWidget(this);
    lstProdutos->setObjectName(QStringLiteral("lstProdutos"));
    // The grid must keep the focus while the list is open. eventFilter closes the list as soon as
    // grdItens loses it, and the arrow keys that move through the list arrive at the grid.
    lstProdutos->setFocusPolicy(Qt::NoFocus);
    lstProdutos->hide();
    connect(lstProdutos, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) { aplicarProdutoDaLista(); });
    v->addWidget(grdItens, 1);

    auto *tot = new QHBoxLayout;
    tot->setSpacing(6);
    // Builds one totals block and hands the created widgets back through the reference parameters,
    // which are members of the dialog. The two column names become object names and are what
    // sairDesconto later tells FEd to change.
    auto bloco = [&](const QString &titulo, QLabel *&lbl, QLineEdit *&perc, QLineEdit *&vl, const QString &cPerc, const QString &cVal) {
        auto *g = new QGridLayout;
        g->setHorizontalSpacing(4);
        g->setVerticalSpacing(1);
        g->addWidget(rotulo(card, titulo, 11, "#495057", true), 0, 0, 1, 2);
        lbl = rotulo(card, QString(), 13, "#212529", true);
        lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(lbl, 0, 2, 1, 2);
        g->addWidget(rotulo(card, QStringLiteral("Desc. %")), 1, 0);
        perc = caixa(card, 8, QStringLiteral("edt") + cPerc);
        perc->setFixedWidth(56);
        g->addWidget(perc, 1, 1);
        g->addWidget(rotulo(card, QStringLiteral("R$")), 1, 2, Qt::AlignRight);
        vl = caixa(card, 12, QStringLiteral("edt") + cVal);
        vl->setFixedWidth(76);
        g->addWidget(vl, 1, 3);
        tot->addLayout(g);
        tot->addSpacing(14);
        QLineEdit *p = perc, *q = vl;
        connect(p, &QLineEdit::editingFinished, this, [this, p, cPerc] { sairDesconto(p, cPerc); });
        connect(q, &QLineEdit::editingFinished, this, [this, q, cVal] { sairDesconto(q, cVal); });
    };
    bloco(QStringLiteral("Serviços"), lblTotServicos, edtDescPercServicos, edtDescServicos, QStringLiteral("DESC_PERC_SERVICOS"),
          QStringLiteral("VL_DESC_SERVICOS"));
    bloco(QStringLiteral("Peças"), lblTotPecas, edtDescPercPecas, edtDescPecas, QStringLiteral("DESC_PERC_PECAS"), QStringLiteral("VL_DESC_PECAS"));
    bloco(QStringLiteral("Materiais"), lblTotMateriais, edtDescPercMateriais, edtDescMateriais, QStringLiteral("DESC_PERC_MATERIAIS"),
          QStringLiteral("VL_DESC_MATERIAIS"));
    tot->addStretch();
    auto *rp = new QGridLayout;
    rp->setColumnMinimumWidth(1, 96);
    rp->addWidget(rotulo(card, QStringLiteral("Recebido")), 0, 0);
    rp->addWidget(rotulo(card, QStringLiteral("Pendente")), 1, 0);
    lblRecebido = rotulo(card, QString(), 12, "#212529", true);
    lblPendente = rotulo(card, QString(), 12, "#226428", true);
    lblRecebido->setAlignment(Qt::AlignRight);
    lblPendente->setAlignment(Qt::AlignRight);
    rp->addWidget(lblRecebido, 0, 1);
    rp->addWidget(lblPendente, 1, 1);
    tot->addLayout(rp);
    v->addLayout(tot);
    return card;
}

// Builds the seven lower pages. Data is loaded separately by the mostrar methods, so what is
// created here is empty apart from the hint texts of the grids.
QWidget *TfrmCadOS::montarInferior()
{
    auto *card = new TPainelBS(this);
    card->setObjectName(QStringLiteral("pnlInferior"));
    card->ComoCartao(BS_FUNDO);
    card->PorRaio(8);
    card->setFixedHeight(263);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(10, 4, 10, 6);
    tabPaginas = new QTabBar(card);
    tabPaginas->setObjectName(QStringLiteral("tabPaginas"));
    // The tab order must match the order of the addWidget calls on pgPaginas below, since
    // TrocarPagina uses one index for both. It also tests for 1 (Financeiro) and 2 (Horas
    // Trabalhadas) by number.
    for (const char *t : {"Linha do Tempo", "Financeiro", "Horas Trabalhadas", "Checklist", "Anexos", "Campos Extras", "Observações"})
        tabPaginas->addTab(QString::fromUtf8(t));
    v->addWidget(tabPaginas);
    pgPaginas = new QStackedWidget(card);
    pgPaginas->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(pgPaginas, 1);
    connect(tabPaginas, &QTabBar::currentChanged, this, [this](int i) { TrocarPagina(i); });

    grdEventos = grade(pgPaginas, QStringLiteral("grdEventos"),
                       {QStringLiteral("Data/Hora"), QStringLiteral("Evento"), QStringLiteral("Descrição"), QStringLiteral("De"), QStringLiteral("Para"),
                        QStringLiteral("Usuário")});
    grdEventos->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    pgPaginas->addWidget(grdEventos);

    pgPaginas->addWidget(montarFinanceiro(pgPaginas));

    auto *hor = new QWidget(pgPaginas);
    auto *vh = new QVBoxLayout(hor);
    vh->setContentsMargins(0, 4, 0, 0);
    auto *lh = new QHBoxLayout;
    lblComissaoPrev = rotulo(hor, QString(), 12, "#0D6EFD", true);
    lblComissaoPrev->setObjectName(QStringLiteral("lblComissaoPrev"));
    lh->addWidget(lblComissaoPrev, 1);
    auto *novaHora = new QToolButton(hor);
    novaHora->setObjectName(QStringLiteral("btnNovaHora"));
    novaHora->setText(QStringLiteral("+ Linha"));
    novaHora->setEnabled(FModo != TModoOS::Visualizar);
    // Adds a row that exists only in FHoras until horaEditada manages to store it. mostrarHoras
    // puts such rows after the stored ones, so the new row is the last one in the grid.
    auto novaLinhaHoras = [this] {
        if (FEd.SomenteLeitura())
            return;
        FHoras.push_back({});
        mostrarHoras();
        const int r = grdHoras->rowCount() - 1;
        grdHoras->setFocus();
        grdHoras->setCurrentCell(r, 0);
        static_cast<QAbstractItemView *>(grdHoras)->edit(grdHoras->Celulas()->index(r, 0)); // the technician's code is typed first
    };
    connect(novaHora, &QToolButton::clicked, this, novaLinhaHoras);
    lh->addWidget(novaHora);
    vh->addLayout(lh);
    grdHoras = grade(hor, QStringLiteral("grdHoras"),
                     {QStringLiteral("Téc. (cód)"), QStringLiteral("Técnico"), QStringLiteral("Início"), QStringLiteral("Hora"), QStringLiteral("Fim"),
                      QStringLiteral("Hora"), QStringLiteral("Horas"), QStringLiteral("Observação")});
    grdHoras->horizontalHeader()->setSectionResizeMode(7, QHeaderView::Stretch);
    grdHoras->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdHoras->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(grdHoras, &TGradeTabelaOS::cellChanged, this, &TfrmCadOS::horaEditada);
    // Insert and the button share one function, so its read-only test covers both. The button is
    // also disabled in view mode.
    grdHoras->OnIncluir = [novaLinhaHoras](TGradeBS *) { novaLinhaHoras(); };
    grdHoras->PorTextoVazio(QStringLiteral("Nenhum registro: clique em + Linha ou pressione Insert"));
    vh->addWidget(grdHoras, 1);
    pgPaginas->addWidget(hor);

    auto *chk = new QWidget(pgPaginas);
    auto *hc = new QHBoxLayout(chk);
    hc->setContentsMargins(0, 4, 0, 0);
    auto *painelChk = new TPainelBS(chk);
    painelChk->setFixedWidth(130);
    auto *vc = new QVBoxLayout(painelChk);
    btnCarregarChk = new TBotaoBS(painelChk);
    btnCarregarChk->setObjectName(QStringLiteral("btnCarregarChk"));
    btnCarregarChk->setText(QStringLiteral("Carregar"));
    btnCarregarChk->setToolTip(QStringLiteral("Carregar os itens de checklist cadastrados no Tipo de O.S"));
    btnCarregarChk->PorFuncao(fnProcessar);
    btnCarregarChk->PorGlifo(QString(QChar(0xE72C)));
    connect(btnCarregarChk, &TBotaoBS::clicked, this, [this] { CarregarChecklist(); });
    vc->addWidget(btnCarregarChk);
    vc->addStretch();
    hc->addWidget(painelChk);
    grdChecklist = grade(chk, QStringLiteral("grdChecklist"), {QStringLiteral("Item do checklist"), QStringLiteral("Resposta"), QStringLiteral("Observação")});
    grdChecklist->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdChecklist->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grdChecklist->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdChecklist->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(grdChecklist, &TGradeTabelaOS::cellChanged, this, &TfrmCadOS::checklistEditado);
    grdChecklist->OnIncluir = [](TGradeBS *) {}; // items come from the type's template ("Carregar")
    grdChecklist->PorTextoVazio(QStringLiteral("Nenhum item de checklist: clique em Carregar"));
    hc->addWidget(grdChecklist, 1);
    pgPaginas->addWidget(chk);

    grdAnexos = grade(pgPaginas, QStringLiteral("grdAnexos"),
                      {QStringLiteral("+ Anexar"), QStringLiteral("Descrição"), QStringLiteral("Arquivo (relativo à pasta base)"), QStringLiteral("Data/Hora"),
                       QStringLiteral("Usuário")});
    grdAnexos->setColumnWidth(0, 90);
    grdAnexos->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The title "+ Anexar" of the first column acts as a button. The call is queued so that the
    // file dialog opens after the header has finished with the mouse click.
    connect(grdAnexos->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) {
        if (s == 0 && FModo != TModoOS::Visualizar)
            QMetaObject::invokeMethod(this, [this] { AdicionarAnexo(); }, Qt::QueuedConnection);
    });
    // One cell holds two actions. The signal brings only row and column, so the mouse position
    // decides: in a cell 90 wide that starts at 0, a click at x 30 opens the attachment and one at
    // x 60 deletes it.
    connect(grdAnexos, &TGradeTabelaOS::cellClicked, this, [this](int linha, int coluna) {
        if (coluna != 0 || linha < 0)
            return;
        const QPoint p = grdAnexos->viewport()->mapFromGlobal(QCursor::pos());
        const QRect r = grdAnexos->visualItemRect(grdAnexos->item(linha, 0));
        const bool abrir = p.x() < r.left() + r.width() / 2;
        // In view mode the right half does nothing, and the left half still opens the file.
        if (!abrir && FModo == TModoOS::Visualizar)
            return;
        QMetaObject::invokeMethod(this, [this, abrir] { abrir ? AbrirAnexo() : ExcluirAnexo(); }, Qt::QueuedConnection);
    });
    pgPaginas->addWidget(grdAnexos);

    pnlCamposExtras = new QWidget(pgPaginas);
    pnlCamposExtras->setObjectName(QStringLiteral("pnlCamposExtras"));
    pgPaginas->addWidget(pnlCamposExtras);

    memObs = new QPlainTextEdit(pgPaginas);
    memObs->setObjectName(QStringLiteral("memObs"));
    // setPlainText sends this signal too, so the flag keeps a repaint from being stored as an
    // edit.
    connect(memObs, &QPlainTextEdit::textChanged, this, [this] {
        if (!FMostrando)
            FEd.Definir(QStringLiteral("OBSERVACOES"), memObs->toPlainText());
    });
    auto *obs = new QWidget(pgPaginas);
    auto *vo = new QVBoxLayout(obs);
    vo->setContentsMargins(8, 8, 8, 8);
    vo->addWidget(memObs);
    pgPaginas->addWidget(obs);
    return card;
}

// Ties a text field to a column of FEd. The column is updated at each keystroke, so nothing needs
// to be collected from the field before saving.
void TfrmCadOS::ligarTexto(QLineEdit *e, const QString &coluna)
{
    connect(e, &QLineEdit::textEdited, this, [this, e, coluna](const QString &t) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
        if (!FMostrando)
            FEd.Definir(coluna, t.toUpper());
    });
}

// Ties a date field to a column when the user leaves it or presses Enter. Accepted text is
// redrawn, so 25122024 turns into 25/12/2024, and a blank field stores null.
void TfrmCadOS::ligarData(QLineEdit *e, const QString &coluna)
{
    e->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    connect(e, &QLineEdit::editingFinished, this, [this, e, coluna] {
        if (FMostrando || FEd.SomenteLeitura())
            return;
        const QDate d = lerData(e->text());
        // lerData gives an invalid date for blank text as well, so the text itself has to show
        // that something was typed before a warning is due.
        if (!e->text().trimmed().isEmpty() && !d.isValid()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Data inválida: ") + e->text());
            // Goes back to the date FEd still holds, so the screen and the order do not drift
            // apart.
            e->setText(dataTela(FEd.Campo(coluna).toDate()));
            return;
        }
        FEd.Definir(coluna, d.isValid() ? QVariant(d) : QVariant());
        e->setText(dataTela(d));
    });
}

// Works like ligarData for hours. LerHoraAgenda returns no value for a field to be stored as null
// and throws EOSEditor for text it refuses, in which case the field returns to the hour held by
// FEd.
void TfrmCadOS::ligarHora(QLineEdit *e, const QString &coluna)
{
    connect(e, &QLineEdit::editingFinished, this, [this, e, coluna] {
        if (FMostrando || FEd.SomenteLeitura())
            return;
        try {
            const auto h = LerHoraAgenda(e->text());
            FEd.Definir(coluna, h ? QVariant(*h) : QVariant());
            e->setText(h ? hora(*h) : QString());
        } catch (const EOSEditor &x) {
            TDialogo::Avisar(QStringLiteral("Não permitido"), x.Mensagem());
            e->setText(hora(FEd.Campo(coluna).toTime()));
        }
    });
}

// Differs from ligarHora in two ways: refused text stays in the field, which takes the focus back,
// and an accepted hour is checked against the agenda.
void TfrmCadOS::sairHoraAgendada()
{
    if (FMostrando || FEd.SomenteLeitura())
        return;
    try {
        const auto h = LerHoraAgenda(edtHoraAgendada->text());
        FEd.Definir(QStringLiteral("HORA_AGENDADA"), h ? QVariant(*h) : QVariant());
        edtHoraAgendada->setText(h ? hora(*h) : QString());
    } catch (const EOSEditor &x) {
        TDialogo::Avisar(QStringLiteral("Não permitido"), x.Mensagem());
        edtHoraAgendada->setFocus();
        return;
    }
    // Asked after Definir, so that the new hour is already in FEd. A conflict only warns; the hour
    // stays as typed.
    const QString conflito = FEd.ConflitoAgenda();
    if (!conflito.isEmpty())
        TDialogo::Avisar(QStringLiteral("Agenda"), QStringLiteral("Atenção: ") + conflito);
}

// Copies the order's header from FEd to the widgets, then redraws status and totals. It must also
// run after FEd changes several fields by itself, as when a client is applied.
void TfrmCadOS::mostrarCabecalho()
{
    // FMostrando is a plain flag and not a counter. A method that raises and clears it must not be
    // called in the middle of another such block, or the guard would end too early.
    FMostrando = true;
    lblNumero->setText(QString::number(FEd.Codigo()));
    edtCliente->setText(FEd.Texto(QStringLiteral("NOME")).trimmed());
    edtFone->setText(FEd.Texto(QStringLiteral("FONE1")).trimmed());
    edtDocumento->setText(FEd.Texto(QStringLiteral("DOCUMENTO")).trimmed());
    // findData gives -1 for a code that is no longer in the list. max turns that into 0, the blank
    // entry.
    cbAtendente->setCurrentIndex(std::max(0, cbAtendente->findData(FEd.Campo(QStringLiteral("FK_ATENDENDE")).toInt())));
    cbTecnicoAgenda->setCurrentIndex(std::max(0, cbTecnicoAgenda->findData(FEd.Campo(QStringLiteral("FK_TECNICO_AGENDA")).toInt())));
    edtDataInicio->setText(dataTela(FEd.Campo(QStringLiteral("DATA_INICIO")).toDate()));
    edtHoraInicio->setText(hora(FEd.Campo(QStringLiteral("HORA_INICIO")).toTime()));
    edtPrevisao->setText(dataTela(FEd.Campo(QStringLiteral("PREVISAO_ENTREGA")).toDate()));
    edtDataTermino->setText(dataTela(FEd.Campo(QStringLiteral("DATA_TERMINO")).toDate()));
    edtHoraTermino->setText(hora(FEd.Campo(QStringLiteral("HORA_TERMINO")).toTime()));
    edtDataAgendada->setText(dataTela(FEd.Campo(QStringLiteral("DATA_AGENDADA")).toDate()));
    edtHoraAgendada->setText(hora(FEd.Campo(QStringLiteral("HORA_AGENDADA")).toTime()));
    for (auto &o : FObjeto) {
        const QVariant v = FEd.Campo(o.Coluna);
        // KM is rounded to a whole number for the screen only. The value in FEd is untouched
        // unless the user edits the field.
        o.Campo->setText(v.isNull() ? QString()
                         : o.Coluna == u"KM" ? FEd.Valor(o.Coluna).rounded(0).toString(0)
                                             : v.toString().trimmed());
    }
    // setText leaves the cursor at the end, which would scroll long text to its tail. Moving it to
    // 0 shows the beginning.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        e->setCursorPosition(0);
    memProblema->setPlainText(FEd.Texto(QStringLiteral("PROBLEMA")));
    memLaudo->setPlainText(FEd.Texto(QStringLiteral("LAUDO")));
    memObs->setPlainText(FEd.Texto(QStringLiteral("OBSERVACOES")));
    FMostrando = false;
    mostrarStatus();
    mostrarTotais();
}

// Derives from the situation the badge, the visible buttons and the caption of F3, and from the
// order type the panel titles and layout. It has to run again whenever either of them changes.
void TfrmCadOS::mostrarStatus()
{
    const QString s = FEd.Situacao();
    // These are the values for any situation not tested below, so an unknown code is shown as
    // open.
    const char *texto = "EM ABERTO", *cor = "#0D6EFD";
    if (s == u"F")
        texto = "CONCLUÍDA", cor = "#198754";
    else if (s == u"C")
        texto = "CANCELADA", cor = "#6C757D";
    else if (s == u"I")
        texto = "FATURADA", cor = "#9553DB";
    else if (s == u"O")
        texto = "ORÇAMENTO", cor = "#B98900";
    lblStatus->setText(QString::fromUtf8(texto));
    lblStatus->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %1; color: white; border-radius: 13px; font: bold 12px 'Segoe UI';")
                                 .arg(QString::fromLatin1(cor)));
    TOSController::TUsarDados usar(FDados);
    // Invoicing is offered only for a concluded order (F) for which the controller still reports
    // something to invoice.
    cxFaturar->setVisible(s == u"F" && TOSController::FaturamentoPendente(FEd.Codigo()));
    // Neither a cancelled order (C) nor a quote (O) can receive payments from here.
    cxReceber->setVisible(s != u"C" && s != u"O");
    // For a quote the same button and key approve it, so the caption has to change with the
    // situation.
    cxFinalizar->setText(s == u"O" ? QStringLiteral("F3 · Aprovar") : QStringLiteral("F3 · Finalizar OS"));
    const TTipoOSInfo t = FEd.Tipo();
    lblTipo->setText(QStringLiteral("Tipo: ") + (t.Achou ? t.Descricao : QStringLiteral("GERAL")));
    // If the type is not found, the titles and FNaturezaObjeto keep the values they had.
    if (t.Achou) {
        lblTituloObjeto->setText(t.TituloObjeto);
        lblTituloProblema->setText(t.TituloProblema);
        lblTituloLaudo->setText(t.TituloLaudo);
        FNaturezaObjeto = t.Natureza;
    }
    // The nature may just have changed, and with it the set of fields to show.
    disporObjeto();
}

// Called at the start of several mostrar methods, so the actions that may write a new order for
// the first time do not each have to refresh the timeline.
void TfrmCadOS::mostrarCriacao()
{
    // The first write of a new order (by an item, a clock row, the checklist, an attachment or
    // F2) started its timeline with "OS criada".
    if (!FCriacaoMostrada && FEd.Gravada()) {
        FCriacaoMostrada = true;
        mostrarEventos();
    }
}

// Repaints totals and discounts from FEd, and the received and pending amounts from the
// controller. setText does not send editingFinished, so filling the discount fields does not call
// sairDesconto.
void TfrmCadOS::mostrarTotais()
{
    mostrarCriacao();
    const TTotaisOS t = FEd.Totais();
    lblTotServicos->setText(valor(t.TotalServicos));
    lblTotPecas->setText(valor(t.TotalPecas));
    lblTotMateriais->setText(valor(t.TotalMateriais));
    lblTotalGeral->setText(moeda(t.TotalGeral));
    edtDescPercServicos->setText(valor(t.PercServicos));
    edtDescServicos->setText(valor(t.DescServicos));
    edtDescPercPecas->setText(valor(t.PercPecas));
    edtDescPecas->setText(valor(t.DescPecas));
    edtDescPercMateriais->setText(valor(t.PercMateriais));
    edtDescMateriais->setText(valor(t.DescMateriais));
    // An order not yet written has no payments to look up, so both labels keep the text they had.
    if (FEd.Gravada()) {
        TOSController::TUsarDados usar(FDados);
        // The label adds the two controller totals, so an amount counted in TotalParceladoOS is
        // also shown as received.
        lblRecebido->setText(moeda(TOSController::TotalRecebidoOS(FEd.Codigo()) + TOSController::TotalParceladoOS(FEd.Codigo())));
        const Decimal pend = TOSController::SaldoPendenteOS(FEd.Codigo()).rounded(4);
        lblPendente->setText(moeda(pend));
        // Red is used for a balance above zero. Zero and negative balances stay green.
        lblPendente->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(pend > Decimal() ? QStringLiteral("#C42222") : QStringLiteral("#226428")));
    }
}

// Turns the tab into the item type used by FEd: S for services, P for parts and M for materials.
// Any other index, or a call before the tab bar exists, counts as S.
QString TfrmCadOS::abaAtual() const
{
    const int i = tabItens ? tabItens->currentIndex() : 0;
    return i == 1 ? QStringLiteral("P") : i == 2 ? QStringLiteral("M") : QStringLiteral("S");
}

void TfrmCadOS::TrocarAba(int aba)
{
    // setCurrentIndex sends currentChanged, which calls this method again with the indexes equal.
    // Returning here keeps the items from being loaded twice.
    if (tabItens->currentIndex() != aba) {
        tabItens->setCurrentIndex(aba); // comes back here
        return;
    }
    // Technician and completion exist only for service lines, so the other two tabs hide both
    // columns.
    grdItens->setColumnHidden(cTecnico, aba != 0);
    grdItens->setColumnHidden(cConcluido, aba != 0);
    mostrarItens();
}

// Reloads the items of the current tab and rebuilds the grid. FItens and the rows change together
// here. The rebuild drops the current cell, so callers that care about the position set it again
// afterwards.
void TfrmCadOS::mostrarItens()
{
    FMostrando = true;
    FItens = FEd.Itens(abaAtual());
    const bool ver = FEd.SomenteLeitura();
    grdItens->setRowCount(0);
    // An editable order gets one extra empty row at the foot. With three items there are four
    // rows, and row 3, equal to FItens.size(), is the one where a new item is typed.
    const int linhas = int(FItens.size()) + (ver ? 0 : 1);
    grdItens->setRowCount(linhas);
    for (int r = 0; r < linhas; ++r) {
        const bool nova = r >= int(FItens.size());
        const TItemOS i = nova ? TItemOS{} : FItens[r];
        // On the foot row only code and description can be edited. Quantity, price and warranty
        // need an item that already exists.
        grdItens->setItem(r, cCod, celula(nova || i.Produto <= 0 ? QString() : QString::number(i.Produto), !ver));
        grdItens->setItem(r, cDescricao, celula(i.Descricao, !ver));
        grdItens->setItem(r, cQtd, celula(nova ? QString() : i.Qtd.toBrazilian(3), !ver && !nova, Qt::AlignRight | Qt::AlignVCenter));
        grdItens->setItem(r, cPreco, celula(nova ? QString() : valor(i.Preco), !ver && !nova, Qt::AlignRight | Qt::AlignVCenter));
        grdItens->setItem(r, cTotal, celula(nova ? QString() : moeda(i.Total), false, Qt::AlignRight | Qt::AlignVCenter));
        grdItens->setItem(r, cTecnico, celula(i.NomeTecnico));
        QStandardItem *estado = celula(QString(), false, Qt::AlignCenter);
        if (!nova) {
            QFont f = estado->font();
            f.setBold(true);
            estado->setFont(f);
            // The cell serves as a button whose text is the next step: a running service (A)
            // offers to conclude, a concluded one (F) shows its end date, and any other state
            // offers to start. celulaItemClicada acts on the same states.
            if (i.Situacao == u"A") {
                estado->setText(QStringLiteral("Concluir"));
                estado->setBackground(QColor(0xFD, 0xF3, 0xCD));
                estado->setForeground(QColor(0x94, 0x6A, 0x15));
            } else if (i.Situacao == u"F") {
                estado->setText(dataTela(i.DataTermino));
                estado->setBackground(QColor(0xDC, 0xF5, 0xD8));
                estado->setForeground(QColor(0x2E, 0x7C, 0x1E));
            } else {
                estado->setText(QStringLiteral("Iniciar"));
                estado->setBackground(QColor(0xEC, 0xF6, 0xFD));
                estado->setForeground(QColor(0x00, 0x69, 0xD2));
            }
        }
        grdItens->setItem(r, cConcluido, estado);
        grdItens->setItem(r, cGarantia, celula(i.GarantiaDias ? QString::number(*i.GarantiaDias) : QString(), !ver && !nova, Qt::AlignRight | Qt::AlignVCenter));
    }
    FMostrando = false;
    // The rows have been replaced, so the flags for F6 and F7 must be worked out again.
    estadoDaLinha();
}

// Sets what F6 and F7 may do on the current row. Both stay false on the foot row, in a read-only
// order and on lines that are not services. A concluded service may be started again, so anything
// but A can be started.
void TfrmCadOS::estadoDaLinha()
{
    const int r = grdItens->currentRow();
    PodeIniciar = PodeFinalizar = false;
    if (FEd.SomenteLeitura() || r < 0 || r >= int(FItens.size()) || FItens[r].Tipo != u"S")
        return;
    PodeIniciar = FItens[r].Situacao != u"A";
    PodeFinalizar = FItens[r].Situacao == u"A";
}

// Runs an operation and reports failure to the user in place of letting it escape into Qt's event
// loop. A refusal by the editor (EOSEditor) is shown as a warning, while other standard exceptions
// are also logged. True means that f finished, so a caller with further steps must test it.
bool TfrmCadOS::executar(const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (const EOSEditor &e) {
        TDialogo::Avisar(e.Titulo().isEmpty() ? QStringLiteral("Não permitido") : e.Titulo(), e.Mensagem());
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("Lançamento OS"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Lançamento OS"), QString::fromUtf8(e.what()));
    }
    return false;
}

// Takes a cell edit, applies it to a copy of the item and stores the copy. If a check or the write
// refuses it, FItens is unchanged and the repaint at the end brings the old text back.
void TfrmCadOS::itemEditado(int linha, int coluna)
{
    // mostrarItens fills the cells through the same grid, so without the FMostrando test each
    // repaint would be taken as a series of edits.
    if (FMostrando || FEd.SomenteLeitura() || linha < 0)
        return;
    // The foot row lies just past the end of FItens. Editing it starts a new item of the tab's
    // type.
    const bool nova = linha >= int(FItens.size());
    TItemOS i = nova ? FEd.NovoItem(abaAtual()) : FItens[linha];
    const QString texto = grdItens->item(linha, coluna) ? grdItens->item(linha, coluna)->text().trimmed() : QString();
    const QString aba = abaAtual();
    // Turned off when the user cancels the choice or the column cannot be stored. A return below
    // leaves only the lambda, so the queued repaint still happens.
    bool gravar = true;
    executar([&] {
        switch (coluna) {
        case cCod: {
            const int p = texto.toInt();
            // toInt gives 0 for text that is not a number, so this test refuses letters as well as
            // zero and negative codes.
            if (p <= 0)
                throw EOSEditor(QStringLiteral("Produto não encontrado!"));
            if (FEd.DescricaoProduto(p).isEmpty())
                throw EOSEditor(QStringLiteral("Produto não encontrado!"));
            FEd.AplicarProduto(i, p, aba);
            break;
        }
        case cDescricao: {
            // A material may be free text with no product behind it, so the description is kept as
            // typed, in capitals and cut to 50 characters.
            if (aba == u"M") {
                i.Descricao = texto.toUpper().left(50);
                break;
            }
            // services and parts: the text searches the products of the tab (code or part of the description)
            const auto achados = FEd.PesquisarProdutos(aba, texto);
            QList<int> codigos;
            QStringList nomes;
            // Both lists are filled in the same order, so the position chosen in nomes is also the
            // position in codigos.
            for (const auto &p : achados) {
                codigos << p.Codigo;
                nomes << QString::number(p.Codigo) + QStringLiteral(" - ") + p.Descricao;
            }
            if (codigos.isEmpty())
                throw EOSEditor(QStringLiteral("Informe a Descrição do Produto"));
            int escolhido = 0;
            // A single hit is applied without asking. With several, the first 12 are offered, and
            // closing the choice leaves the item as it was.
            if (codigos.size() > 1) {
                escolhido = TDialogo::Escolher(QStringLiteral("Pesquisar por Código ou Descrição"), QStringLiteral("Escolha o produto:"), nomes.mid(0, 12));
                if (escolhido < 0 || escolhido >= codigos.size()) {
                    gravar = false;
                    return;
                }
            }
            FEd.AplicarProduto(i, codigos[escolhido], aba);
            break;
        }
        case cQtd: {
            const auto q = lerValor(texto);
            // A blank text was read as zero by lerValor and is refused here together with negative
            // quantities.
            if (!q || !(*q > Decimal()))
                throw EOSEditor(QStringLiteral("Quantidade Inválida!"));
            i.Qtd = q->rounded(3);
            break;
        }
        case cPreco: {
            const auto p = lerValor(texto);
            // Zero is a valid price; only unreadable and negative values are refused.
            if (!p || p->isNegative())
                throw EOSEditor(QStringLiteral("Valor Inválido!"));
            // Prices keep four decimals although the grid shows two.
            i.Preco = p->rounded(4);
            break;
        }
        case cGarantia:
            // Blank means no warranty period at all, which is kept apart from a period of 0 days.
            i.GarantiaDias = texto.isEmpty() ? std::optional<int>() : std::optional<int>(texto.toInt());
            break;
        default:
            gravar = false;
            return;
        }
        if (gravar)
            FEd.GravarItem(i);
    });
    const int col = coluna;
    // The grid is still handling the edit when cellChanged arrives, and mostrarItens throws the
    // edited cell away. Queuing lets the edit finish first. It runs after a refusal too, so the
    // screen returns to what is stored.
    QMetaObject::invokeMethod(this, [this, linha, col] {
        mostrarItens();
        mostrarTotais();
        // The number of rows may have changed in the reload, so the row is held within the grid.
        grdItens->setCurrentCell(std::min(linha, grdItens->rowCount() - 1), col);
    }, Qt::QueuedConnection);
}

// Makes two columns of the services tab work as buttons: the completion cell starts or concludes
// the service, and the technician cell opens a choice.
void TfrmCadOS::celulaItemClicada(int linha, int coluna)
{
    if (FEd.SomenteLeitura() || linha < 0 || linha >= int(FItens.size()) || abaAtual() != u"S")
        return;
    if (coluna == cConcluido) {
        estadoDaLinha();
        // Queued because both paths open dialogs and rebuild the grid, which should not happen
        // inside its click signal. The current cell is set again first, since IniciarServico and
        // FinalizarServico work on the current row.
        QMetaObject::invokeMethod(this, [this, linha] {
            grdItens->setCurrentCell(linha, cConcluido);
            if (FItens[linha].Situacao == u"A")
                FinalizarServico();
            else
                IniciarServico();
        }, Qt::QueuedConnection);
    } else if (coluna == cTecnico) {
        QMetaObject::invokeMethod(this, [this, linha] {
            const auto tecs = FEd.Tecnicos();
            QStringList nomes{QStringLiteral("(nenhum)")};
            for (const auto &t : tecs)
                nomes << t.Nome;
            const int e = TDialogo::Escolher(QStringLiteral("Técnico"), QStringLiteral("Técnico da linha de serviço:"), nomes);
            if (e < 0)
                return;
            TItemOS i = FItens[linha];
            // Entry 0 is "(nenhum)", so the technicians are shifted by one: choosing entry 3 takes
            // tecs[2].
            i.Tecnico = e == 0 ? 0 : tecs[e - 1].Codigo;
            executar([&] { FEd.GravarItem(i); });
            mostrarItens();
            mostrarTotais();
            // A new technician can change the expected commission shown on the hours page. If that
            // page is not open, TrocarPagina refreshes it when it is next shown.
            if (tabPaginas->currentIndex() == 2)
                mostrarHoras();
        }, Qt::QueuedConnection);
    }
}

// Starts or restarts the service of the current line, called by F6 and by a click on the cell. A
// technician is required, because the hours and the commission go to that person.
void TfrmCadOS::IniciarServico()
{
    // Refreshes the flags rather than trusting those of the last cell change.
    estadoDaLinha();
    const int r = grdItens->currentRow();
    if (!PodeIniciar || r < 0 || r >= int(FItens.size()))
        return;
    // A copy, because the dialogs below run their own event loop, where a queued repaint may
    // refill FItens.
    const TItemOS i = FItens[r];
    if (i.Tecnico <= 0) {
        TDialogo::Avisar(QStringLiteral("Iniciar serviço"), QStringLiteral("Escolha o TÉCNICO da linha antes de iniciar o serviço.\r\nÉ ele quem aponta as "
                                                                         "horas e recebe a comissão · preencha a coluna Técnico do grid."));
        return;
    }
    // A concluded service goes through the same call. The flag only changes the wording.
    const bool reinicio = i.Situacao == u"F";
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), reinicio ? QStringLiteral("Tem certeza que Reiniciar Serviço?") : QStringLiteral("Tem certeza que Iniciar Serviço?")))
        return;
    if (executar([&] { FEd.IniciarServico(i.Codigo); }))
        TDialogo::Sucesso(QStringLiteral("Pronto"), reinicio ? QStringLiteral("Serviço Reiniciado com Sucesso!") : QStringLiteral("Serviço Iniciado com Sucesso!"));
    // Repainted whether or not the start succeeded, so the line shows what FEd holds. Starting may
    // also add timeline and clock entries.
    mostrarItens();
    mostrarTotais();
    mostrarEventos();
    mostrarHoras();
    grdItens->setCurrentCell(r, cConcluido);
}

// Concludes the service of the current line, called by F7 and by a click on the cell. Unlike
// starting, a line without a technician is allowed, but only after an extra confirmation that it
// will earn no commission.
void TfrmCadOS::FinalizarServico()
{
    estadoDaLinha();
    const int r = grdItens->currentRow();
    if (!PodeFinalizar || r < 0 || r >= int(FItens.size()))
        return;
    const TItemOS i = FItens[r];
    if (i.Tecnico <= 0 &&
        !TDialogo::Confirmar(QStringLiteral("Técnico"), QStringLiteral("Este serviço está SEM TÉCNICO e não vai gerar comissão.\r\nFinalizar mesmo assim? (Não "
                                                                        "= voltar e escolher na coluna Técnico)")))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que Finalizar Serviço?")))
        return;
    if (executar([&] { FEd.FinalizarServico(i.Codigo); }))
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Serviço Finalizado com Sucesso!"));
    mostrarItens();
    mostrarTotais();
    mostrarEventos();
    mostrarHoras();
    // mostrarItens rebuilt the rows, so the user is put back on the line just worked on.
    grdItens->setCurrentCell(r, cConcluido);
}

void TfrmCadOS::ExcluirItemAtual()
{
    const int r = grdItens->currentRow();
    // The foot row has no item in FItens, so the range test keeps it from being deleted. A
    // disabled barcode field means that the items are locked.
    if (FEd.SomenteLeitura() || !edtProduto->isEnabled() || r < 0 || r >= int(FItens.size()))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Excluir Item?")))
        return;
    executar([&] { FEd.ExcluirItem(FItens[r].Codigo); });
    mostrarItens();
    mostrarTotais();
}

// Removes the current clock row. Stored rows need a confirmation and a call to FEd, while rows
// with code 0 exist only in FHoras.
void TfrmCadOS::ExcluirHoraAtual()
{
    const int r = grdHoras->currentRow();
    if (FEd.SomenteLeitura() || r < 0 || r >= int(FHoras.size()))
        return;
    if (FHoras[r].Codigo == 0) {
        // a row not stored yet only leaves the grid
        FHoras.erase(FHoras.begin() + r);
        mostrarHoras();
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Excluir o Registro de Horas?")))
        return;
    const int codigo = FHoras[r].Codigo;
    executar([&] { FEd.ExcluirHora(codigo); });
    mostrarHoras();
    // After the last row is removed, the one above becomes current.
    grdHoras->setCurrentCell(std::min(r, grdHoras->rowCount() - 1), 0);
}

// Adds an item from the barcode field to the current tab. The text is passed on whole, including
// the form quantity*code announced by the placeholder, because FEd does the splitting.
void TfrmCadOS::AdicionarPorBarras()
{
    if (FEd.SomenteLeitura() || !edtProduto->isEnabled())
        return;
    const QString texto = edtProduto->text().trimmed();
    // Enter on an empty field means that the user is done with the items, so the focus moves on to
    // the start hour.
    if (texto.isEmpty()) {
        edtHoraInicio->setFocus();
        return;
    }
    bool erro = false;
    // executar is not used because the two kinds of failure end differently here: a refused code
    // is cleared so that the next scan starts clean, while after an unexpected error the text
    // stays for another try.
    try {
        FEd.AdicionarPorBarras(texto, abaAtual());
    } catch (const EOSEditor &e) {
        TDialogo::Avisar(e.Titulo().isEmpty() ? QStringLiteral("Não permitido") : e.Titulo(), e.Mensagem());
    } catch (const std::exception &e) {
        erro = true;
        TDialogo::Erro(QStringLiteral("Lançamento OS"), QString::fromUtf8(e.what()));
    }
    if (!erro)
        edtProduto->clear();
    edtProduto->setFocus();
    mostrarItens();
    mostrarTotais();
    // Selects the last stored item of the tab, not the empty row that follows it.
    if (!FItens.empty())
        grdItens->setCurrentCell(int(FItens.size()) - 1, cDescricao);
}

// Sends a discount to FEd when its field is left. campo says whether it is the percentage or the
// amount, and the repaint afterwards shows both as FEd now holds them.
void TfrmCadOS::sairDesconto(QLineEdit *e, const QString &campo)
{
    if (FMostrando || FEd.SomenteLeitura())
        return;
    const auto v = lerValor(e->text());
    if (!v) {
        TDialogo::Avisar(QStringLiteral("Não permitido"), QStringLiteral("Valor Inválido!"));
        // editingFinished arrives while the focus is still moving to another widget. Taking it
        // back at once could be undone by that move, so the request is queued.
        QMetaObject::invokeMethod(e, [e] { e->setFocus(); e->selectAll(); }, Qt::QueuedConnection);
        return;
    }
    // editingFinished also comes when the field was merely passed through. An equal value needs no
    // recalculation.
    if (FEd.Valor(campo) == *v)
        return;
    if (!executar([&] { FEd.SairDesconto(campo, *v); })) {
        QMetaObject::invokeMethod(e, [e] { e->setFocus(); e->selectAll(); }, Qt::QueuedConnection);
        return;
    }
    FMostrando = true;
    mostrarTotais();
    FMostrando = false;
}

// Looks up clients for the typed text and opens the list under the field. The list stays closed
// when the field has no focus, the text is blank or it equals the client already accepted.
void TfrmCadOS::pesquisarClientes(const QString &texto)
{
    if (!edtCliente->hasFocus() || texto.trimmed() == vPessoa || texto.trimmed().isEmpty()) {
        lstClientes->hide();
        return;
    }
    FClientes = FEd.PesquisarClientes(texto);
    lstClientes->clear();
    for (const TClienteOS &c : FClientes)
        lstClientes->addItem(c.Razao + (c.Cnpj.isEmpty() ? QString() : QStringLiteral("   ·   ") + c.Cnpj));
    if (FClientes.empty()) {
        lstClientes->hide();
        return;
    }
    // The list is a child of the dialog, so the field's position is converted to the dialog's
    // coordinates.
    const QPoint p = edtCliente->mapTo(this, QPoint(0, edtCliente->height()));
    lstClientes->setGeometry(p.x(), p.y() + 2, std::max(edtCliente->width(), 420), 134);
    // The first hit is preselected, so Enter, or simply leaving the field, takes it.
    lstClientes->setCurrentRow(0);
    lstClientes->show();
    lstClientes->raise();
}

// Applies the highlighted client. The row indexes FClientes, which pesquisarClientes filled in the
// same order as the list.
void TfrmCadOS::aplicarClienteDaLista()
{
    const int r = lstClientes->currentRow();
    if (!lstClientes->isVisible() || r < 0 || r >= int(FClientes.size()))
        return;
    const TClienteOS c = FClientes[r];
    // Must be hidden before the focus moves at the end. fecharListaClientes runs when edtCliente
    // loses the focus and would apply a client again if the list were still open.
    lstClientes->hide();
    FEd.AplicarCliente(c);
    // Marks the name as accepted, so that the lookup does not reopen for it.
    vPessoa = c.Razao;
    mostrarCabecalho();
    // The warranty notice is looked up by client code, so an entry without one skips it.
    if (c.Codigo > 0) {
        const QString aviso = FEd.AvisoGarantia(c.Codigo);
        if (!aviso.isEmpty())
            TDialogo::Informar(QStringLiteral("Retorno em garantia"), aviso);
    }
    edtFone->setFocus();
}

// Extends the search with one key and refreshes the list. Backspace arrives as character 8, and
// AcumularLetraPesquisa returns the new search text, which is kept in vletras between keys.
void TfrmCadOS::pesquisarProdutoNaGrade(QChar tecla)
{
    vletras = AcumularLetraPesquisa(vletras, tecla);
    FProdutosLista = FEd.PesquisarProdutos(abaAtual(), vletras);
    lstProdutos->clear();
    for (const TProdutoLista &p : FProdutosLista)
        lstProdutos->addItem(QStringLiteral("%1   %2   ·   Qtd. %3   ·   %4").arg(p.Codigo).arg(p.Descricao, p.Qtd.toBrazilian(3), moeda(p.Preco)));
    if (vletras.isEmpty() || FProdutosLista.empty()) {
        lstProdutos->hide();
        return;
    }
    const int r = std::max(0, grdItens->currentRow());
    const QRect cel = grdItens->visualRect(grdItens->model()->index(r, cDescricao));
    const QPoint p = grdItens->viewport()->mapTo(this, cel.bottomLeft());
    // Allows 24 pixels per hit plus 6 for the frame, up to 160. Three hits give 78, while seven
    // would need 174 and get 160.
    lstProdutos->setGeometry(p.x(), p.y() + 2, std::max(cel.width(), 460), std::min(160, 24 * int(FProdutosLista.size()) + 6));
    lstProdutos->setCurrentRow(0);
    lstProdutos->show();
    lstProdutos->raise();
    if (grdItens->item(r, cDescricao)) {
        // The search text is shown in the cell, though no editor is open. Without the flag,
        // cellChanged would reach itemEditado and try to store the item at each letter.
        FMostrando = true;
        grdItens->item(r, cDescricao)->setText(vletras);
        FMostrando = false;
    }
}

// Puts the highlighted product on the current row, replacing the product of an existing item or
// creating a new one on the foot row.
void TfrmCadOS::aplicarProdutoDaLista()
{
    const int l = lstProdutos->currentRow();
    const int r = grdItens->currentRow();
    if (!lstProdutos->isVisible() || l < 0 || l >= int(FProdutosLista.size()) || r < 0)
        return;
    const int produto = FProdutosLista[l].Codigo;
    // Clears the typed letters as well, so the next key starts a new search.
    fecharListaProdutos();
    TItemOS i = r < int(FItens.size()) ? FItens[r] : FEd.NovoItem(abaAtual());
    executar([&] {
        FEd.AplicarProduto(i, produto, abaAtual());
        FEd.GravarItem(i);
    });
    mostrarItens();
    mostrarTotais();
    // Moves on to the quantity, which is the usual next thing to type.
    grdItens->setCurrentCell(std::min(r, grdItens->rowCount() - 1), cQtd);
}

// Ends the search by forgetting its letters and hiding the list. The pointer is tested because the
// grid is connected to this method before the list is created.
void TfrmCadOS::fecharListaProdutos()
{
    vletras.clear();
    if (lstProdutos)
        lstProdutos->hide();
}

// Leaving the client field with the list open accepts the highlighted client, unless the text is
// the name already accepted. The last line closes the list in that case.
void TfrmCadOS::fecharListaClientes()
{
    if (lstClientes->isVisible() && edtCliente->text().trimmed() != vPessoa)
        aplicarClienteDaLista();
    lstClientes->hide();
}

// Called by the tab bar and usable from code. setCurrentIndex leads back here through
// currentChanged, and the inner call finds the indexes equal, so it goes no deeper.
void TfrmCadOS::TrocarPagina(int pagina)
{
    if (tabPaginas->currentIndex() != pagina)
        tabPaginas->setCurrentIndex(pagina);
    pgPaginas->setCurrentIndex(pagina);
    // These two pages depend on data changed elsewhere, such as items and payments, so they are
    // reloaded each time they are opened.
    if (pagina == 1)
        MostrarFinanceiro();
    if (pagina == 2)
        mostrarHoras();
}

// The events are not cached in a member, since the grid is read-only and no handler needs to find
// the event behind a row.
void TfrmCadOS::mostrarEventos()
{
    const auto ev = FEd.Eventos();
    grdEventos->setRowCount(int(ev.size()));
    for (int r = 0; r < int(ev.size()); ++r) {
        grdEventos->setItem(r, 0, celula(ev[r].DataHora.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
        grdEventos->setItem(r, 1, celula(ev[r].Tipo));
        grdEventos->setItem(r, 2, celula(ev[r].Descricao));
        grdEventos->setItem(r, 3, celula(ev[r].De));
        grdEventos->setItem(r, 4, celula(ev[r].Para));
        grdEventos->setItem(r, 5, celula(ev[r].Usuario));
    }
}

// Reloads the clock rows and keeps the ones that are not stored yet, then updates the expected
// commission, which depends on them.
void TfrmCadOS::mostrarHoras()
{
    mostrarCriacao();
    FMostrando = true;
    std::vector<THoraOS> novos;
    // Rows with code 0 are unknown to FEd, so a plain reload would wipe a row the user is still
    // filling in. With two stored rows and one new, the new one returns as row 2.
    for (const THoraOS &h : FHoras)
        if (h.Codigo == 0)
            novos.push_back(h);
    FHoras = FEd.Horas();
    FHoras.insert(FHoras.end(), novos.begin(), novos.end());
    grdHoras->setRowCount(int(FHoras.size()));
    const bool ed = !FEd.SomenteLeitura();
    for (int r = 0; r < int(FHoras.size()); ++r) {
        const THoraOS &h = FHoras[r];
        grdHoras->setItem(r, 0, celula(h.Pessoa > 0 ? QString::number(h.Pessoa) : QString(), ed));
        grdHoras->setItem(r, 1, celula(h.Tecnico));
        grdHoras->setItem(r, 2, celula(dataTela(h.DataInicio), ed));
        grdHoras->setItem(r, 3, celula(hora(h.HoraInicio), ed));
        grdHoras->setItem(r, 4, celula(dataTela(h.DataFim), ed));
        grdHoras->setItem(r, 5, celula(hora(h.HoraFim), ed));
        grdHoras->setItem(r, 6, celula(MostrarHorasTrabalhadas(h.Horas), ed, Qt::AlignRight | Qt::AlignVCenter));
        grdHoras->setItem(r, 7, celula(h.Observacao, ed));
    }
    FMostrando = false;
    lblComissaoPrev->setText(FEd.ComissaoPrevista());
}

// Takes the edit of one clock cell. Rows are filled cell by cell, so a write may be refused until
// enough of the row is there.
void TfrmCadOS::horaEditada(int linha, int coluna)
{
    if (FMostrando || FEd.SomenteLeitura() || linha < 0 || linha >= int(FHoras.size()))
        return;
    THoraOS h = FHoras[linha];
    const QString t = grdHoras->item(linha, coluna)->text().trimmed();
    bool ok = executar([&] {
        switch (coluna) {
        case 0: h.Pessoa = t.toInt(); break;
        case 2: h.DataInicio = lerData(t); break;
        // Blank gives an invalid time, which is shown as an empty cell. Refused text throws, and
        // executar shows the reason.
        case 3: h.HoraInicio = LerHoraAgenda(t).value_or(QTime()); break;
        case 4: h.DataFim = lerData(t); break;
        case 5: h.HoraFim = LerHoraAgenda(t).value_or(QTime()); break;
        case 6: h.Horas = LerHorasTrabalhadas(t); break;
        case 7: h.Observacao = t; break;
        // The technician's name is derived from the code, so that column stores nothing.
        default: return;
        }
        // Written to the cache before and after the call. The first copy keeps the typed value if
        // GravarHora throws, which matters for code 0 rows because mostrarHoras carries them over.
        // The second takes in whatever the call changed in h. A stored row is reloaded from FEd
        // anyway.
        FHoras[linha] = h;
        FEd.GravarHora(h);
        FHoras[linha] = h;
    });
    Q_UNUSED(ok);
    // Queued for the same reason as in itemEditado: the cell being edited is about to be replaced.
    QMetaObject::invokeMethod(this, [this] { mostrarHoras(); }, Qt::QueuedConnection);
}

// Only answer and remark can be edited. The item text comes from the order type's checklist.
void TfrmCadOS::mostrarChecklist()
{
    mostrarCriacao();
    FMostrando = true;
    FChecklist = FEd.Checklist();
    grdChecklist->setRowCount(int(FChecklist.size()));
    const bool ed = !FEd.SomenteLeitura();
    for (int r = 0; r < int(FChecklist.size()); ++r) {
        grdChecklist->setItem(r, 0, celula(FChecklist[r].Item));
        grdChecklist->setItem(r, 1, celula(FChecklist[r].Resposta, ed));
        grdChecklist->setItem(r, 2, celula(FChecklist[r].Observacao, ed));
    }
    FMostrando = false;
}

// Answer and remark are sent together whichever of them changed, so the call always carries the
// full state of the row.
void TfrmCadOS::checklistEditado(int linha, int coluna)
{
    if (FMostrando || FEd.SomenteLeitura() || linha < 0 || linha >= int(FChecklist.size()) || coluna < 1)
        return;
    const QString resp = grdChecklist->item(linha, 1)->text();
    const QString obs = grdChecklist->item(linha, 2)->text();
    executar([&] { FEd.ResponderChecklist(FChecklist[linha].Codigo, resp, obs); });
    QMetaObject::invokeMethod(this, [this] { mostrarChecklist(); }, Qt::QueuedConnection);
}

// Brings in the checklist items of the order type. A count of 0 is not a failure; it means that
// nothing new was there to add, so the user is told where the items are registered.
void TfrmCadOS::CarregarChecklist()
{
    if (FEd.SomenteLeitura())
        return;
    int n = 0;
    if (!executar([&] { n = FEd.CarregarChecklist(); }))
        return;
    mostrarChecklist();
    if (n == 0)
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Nenhum item novo. Cadastre o checklist do Tipo de OS em OS > Configuracoes > Tipos de OS (aba Checklist)."));
    else
        TDialogo::Informar(QStringLiteral("Checklist"), QString::number(n) + QStringLiteral(" item(ns) de checklist carregado(s)!"));
}

// Builds one control for each extra field of the order type and records it in FCamposEAV, which
// the save and the required-field check read.
void TfrmCadOS::montarCamposExtras()
{
    for (QObject *o : pnlCamposExtras->children())
        delete o;
    // The list holds plain pointers to the controls of this panel, so it has to be rebuilt along
    // with them.
    FCamposEAV.clear();
    const auto campos = FEd.CamposExtras();
    if (campos.empty()) {
        QLabel *l = rotulo(pnlCamposExtras,
                           QStringLiteral("Este Tipo de OS nao tem campos extras. Cadastre em OS > Configuracoes > Tipos de OS (aba Campos extras)."), 12);
        l->move(12, 12);
        l->adjustSize();
        return;
    }
    for (int i = 0; i < int(campos.size()); ++i) {
        const TCampoExtraOS &c = campos[i];
        // The position depends only on the field's index, so the order returned by FEd is the
        // order on the screen.
        const TPosicaoCampo p = PosicaoCampoExtra(i);
        QLabel *l = rotulo(pnlCamposExtras, c.Rotulo + (c.Obrigatorio ? QStringLiteral(" *") : QString()));
        l->setGeometry(p.x, p.y, 398, 14);
        QWidget *ctrl = nullptr;
        if (c.TipoDado == u"L") {
            auto *cb = new QComboBox(pnlCamposExtras);
            cb->addItems(c.Opcoes);
            // A value that is not among the options gives -1, which max turns into 0, so the first
            // option is shown.
            cb->setCurrentIndex(std::max(0, int(c.Opcoes.indexOf(c.Valor))));
            cb->setGeometry(p.x - 4, p.y + 14, 398, 27);
            ctrl = cb;
        } else {
            QLineEdit *e = caixa(pnlCamposExtras, 200, QStringLiteral("edtCampo%1").arg(c.Id));
            e->setText(c.Valor);
            // Fields of type C get the full 390 pixels, the other typed kinds 140.
            const int largura = c.TipoDado == u"C" ? 390 : 140;
            e->setGeometry(p.x, p.y + 18, largura, 25);
            if (CampoExtraSenha(c.Nome)) {
                // a device password: shown only while "mostrar" is held down
                e->setEchoMode(QLineEdit::Password);
                auto *b = new QToolButton(pnlCamposExtras);
                b->setObjectName(QStringLiteral("btnMostrar%1").arg(c.Id));
                b->setText(QStringLiteral("mostrar"));
                b->setGeometry(p.x + largura + 4, p.y + 18, 60, 25);
                // The line edit is the context object of both connections, so they end with it.
                connect(b, &QToolButton::pressed, e, [e] { e->setEchoMode(QLineEdit::Normal); });
                connect(b, &QToolButton::released, e, [e] { e->setEchoMode(QLineEdit::Password); });
            }
            ctrl = e;
        }
        FCamposEAV.push_back({c.Id, c.TipoDado, c.Obrigatorio, c.Rotulo, ctrl});
    }
}

// Reads the values from the controls, since typing in them does not go to FEd. Errors are not
// caught here, so the caller wraps the call in executar. Required fields are not enforced; that is
// left to ConferirCamposObrigatorios.
void TfrmCadOS::salvarCamposExtras()
{
    std::vector<std::pair<int, QString>> v;
    for (const TCampoEAV &c : FCamposEAV) {
        if (auto *cb = qobject_cast<QComboBox *>(c.Ctrl))
            v.emplace_back(c.Id, cb->currentText());
        else if (auto *e = qobject_cast<QLineEdit *>(c.Ctrl))
            v.emplace_back(c.Id, e->text());
    }
    FEd.SalvarCamposExtras(v);
}

// Returns the message for the first required field left blank, in screen order, or empty text when
// none is. It reads the controls, so a value typed but not yet saved counts as filled.
QString TfrmCadOS::ConferirCamposObrigatorios() const
{
    for (const TCampoEAV &c : FCamposEAV) {
        QString t;
        if (auto *cb = qobject_cast<QComboBox *>(c.Ctrl))
            t = cb->currentText();
        else if (auto *e = qobject_cast<QLineEdit *>(c.Ctrl))
            t = e->text();
        if (c.Obrigatorio && t.trimmed().isEmpty())
            return QStringLiteral("Preencha o campo \"") + c.Rotulo + QStringLiteral("\" (aba Campos Extras) antes de finalizar!");
    }
    return QString();
}

// Refills the list and FAnexos together, because opening and deleting find the attachment by its
// grid row.
void TfrmCadOS::mostrarAnexos()
{
    mostrarCriacao();
    FAnexos = FEd.Anexos();
    grdAnexos->setRowCount(int(FAnexos.size()));
    for (int r = 0; r < int(FAnexos.size()); ++r) {
        const TAnexoOS &a = FAnexos[r];
        // The text has to match the two halves tested in montarInferior: open on the left, delete
        // on the right.
        auto *acao = celula(FEd.SomenteLeitura() ? QStringLiteral("Abrir") : QStringLiteral("Abrir | Excluir"), false, Qt::AlignCenter);
        acao->setForeground(QColor(0x0D, 0x6E, 0xFD));
        grdAnexos->setItem(r, 0, acao);
        grdAnexos->setItem(r, 1, celula(a.Descricao));
        grdAnexos->setItem(r, 2, celula(a.Arquivo));
        grdAnexos->setItem(r, 3, celula(a.DataHora.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
        grdAnexos->setItem(r, 4, celula(a.Usuario));
    }
}

void TfrmCadOS::AdicionarAnexo()
{
    if (FEd.SomenteLeitura())
        return;
    // The header is posted before the file is chosen, so that an order exists for the attachment
    // to belong to. Cancelling the file dialog does not undo this.
    executar([&] { FEd.PostarCabecalho(); });
    const QString arq = OnEscolherArquivo ? OnEscolherArquivo(this) : QString();
    if (arq.isEmpty())
        return;
    executar([&] { FEd.AdicionarAnexo(arq); });
    mostrarAnexos();
}

// Opens the file of the current row, in view mode as well. FEd works out the full path and throws
// EOSEditor when it cannot provide one.
void TfrmCadOS::AbrirAnexo()
{
    const int r = grdAnexos->currentRow();
    if (r < 0 || r >= int(FAnexos.size()))
        return;
    try {
        const QString caminho = FEd.CaminhoParaAbrir(FAnexos[r]);
        if (OnAbrirArquivo && !OnAbrirArquivo(caminho))
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não foi possível abrir o arquivo: ") + QDir::toNativeSeparators(caminho));
    } catch (const EOSEditor &e) {
        // This title marks a plain result and not a refusal, so it is shown as information. The
        // test depends on the exact text used where the exception is thrown.
        if (e.Titulo() == u"Nada encontrado")
            TDialogo::Informar(e.Titulo(), e.Mensagem());
        else
            TDialogo::Avisar(e.Titulo(), e.Mensagem());
    }
}

void TfrmCadOS::ExcluirAnexo()
{
    const int r = grdAnexos->currentRow();
    if (FEd.SomenteLeitura() || r < 0 || r >= int(FAnexos.size()))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmacao"), QStringLiteral("Excluir o anexo selecionado? (o arquivo fisico e mantido na pasta)")))
        return;
    executar([&] { FEd.ExcluirAnexo(FAnexos[r].Codigo); });
    mostrarAnexos();
}

// Saves header and extra fields without concluding the order. Items, clock rows, the checklist and
// attachments are stored as they are edited, so they are not part of this.
void TfrmCadOS::Gravar()
{
    if (FEd.SomenteLeitura())
        return;
    // The question is asked only when the header has changes. Answering no stops here, so the
    // extra fields are not saved either.
    if (FEd.CabecalhoAlterado()) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja salvar OS?")))
            return;
        if (!executar([&] { FEd.PostarCabecalho(); }))
            return;
    }
    // Saved on each call, because CabecalhoAlterado is asked about the header and the extra fields
    // are kept only in their controls until now.
    if (!executar([&] { salvarCamposExtras(); }))
        return;
    mostrarEventos();
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("OS salva com sucesso!"));
}

// F4 arrives here even when the button is hidden, so the visibility test also enforces the
// permission for the key.
void TfrmCadOS::Produtos()
{
    if (!cxProdutos->isVisible() || !OnNovoProduto)
        return;
    // Disabled while the other screen is open and enabled again after an error too, since standard
    // exceptions are caught and logged.
    cxProdutos->setEnabled(false);
    try {
        OnNovoProduto(FDados, this);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("cadastro de produtos"), QString::fromUtf8(e.what()));
    }
    cxProdutos->setEnabled(true);
}

// Opens the people screen and reloads both combos afterwards, because people may have been added
// or changed there.
void TfrmCadOS::Pessoas()
{
    if (!cxPessoas->isVisible() || !OnNovaPessoa)
        return;
    cxPessoas->setEnabled(false);
    try {
        OnNovaPessoa(FDados, this);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("cadastro de pessoas"), QString::fromUtf8(e.what()));
    }
    cxPessoas->setEnabled(true);
    // The selections are remembered by code, since positions may shift in the new lists. A code
    // that is gone falls back to the blank entry. None of this sends activated, so FEd is not
    // changed.
    const int at = cbAtendente->currentData().toInt(), tec = cbTecnicoAgenda->currentData().toInt();
    cbAtendente->clear();
    cbAtendente->addItem(QString(), 0);
    for (const auto &p : FEd.Atendentes())
        cbAtendente->addItem(p.Nome, p.Codigo);
    cbTecnicoAgenda->clear();
    cbTecnicoAgenda->addItem(QString(), 0);
    for (const auto &p : FEd.Tecnicos())
        cbTecnicoAgenda->addItem(p.Nome, p.Codigo);
    cbAtendente->setCurrentIndex(std::max(0, cbAtendente->findData(at)));
    cbTecnicoAgenda->setCurrentIndex(std::max(0, cbTecnicoAgenda->findData(tec)));
}

void TfrmCadOS::Sair() { reject(); }

// The button, Escape and the window's close control all come through here. FFechado lets FEd be
// closed just once, and it is set first so that focus changes during the closing no longer apply a
// client or touch the product list.
void TfrmCadOS::reject()
{
    if (!FFechado) {
        FFechado = true;
        try {
            // Pending header edits are dropped before Fechar runs. An error is only logged, so the
            // window closes in any case.
            FEd.DescartarEdicao();
            FEd.Fechar();
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("OS"), QStringLiteral("fechar Lançamento OS"), QString::fromUtf8(e.what()));
        }
    }
    QDialog::reject();
}

// Closing from the title bar has to release the order like any other exit. If the base class calls
// reject() again, FFechado makes it skip FEd.
void TfrmCadOS::closeEvent(QCloseEvent *e)
{
    reject();
    QDialog::closeEvent(e);
}

void TfrmCadOS::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Show events can come again, for instance after the window was minimised, but the first-time
    // work must run once.
    if (FMostrado)
        return;
    FMostrado = true;
    // The totals are recomputed for the screen; a new order is not written here: its header
    // (with "OS criada") is written by the first save, item, clock row, checklist load or
    // attachment, so an order left untouched leaves no row even when the program is ended
    // (SIGTERM rolls back and leaves at once, without closing this window). In view mode the
    // totals are only shown.
    executar([&] {
        FEd.RecalcularTotais();
        // Only an order that already has a row gets its recomputed totals written.
        if (FEd.Gravada())
            FEd.PostarCabecalho();
    });
    mostrarTotais();
    mostrarEventos();
    // The panel has its real size by now, so the layout guessed in the constructor is replaced.
    disporObjeto();
    if (!FEd.SomenteLeitura())
        edtCliente->setFocus();
}

// Handles the shortcuts printed on the buttons. Keys that stand for a button test its state first,
// so a hidden or disabled button cannot be triggered from the keyboard. Each handled key returns
// without reaching QDialog.
void TfrmCadOS::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_F2: Gravar(); return;
    case Qt::Key_F3:
        if (cxFinalizar->isEnabled())
            cxFinalizar->Click();
        return;
    case Qt::Key_F4: Produtos(); return;
    case Qt::Key_F5: Pessoas(); return;
    case Qt::Key_F6: IniciarServico(); return;
    case Qt::Key_F7: FinalizarServico(); return;
    case Qt::Key_F8:
        if (cxFaturar->isVisible() && cxFaturar->isEnabled())
            cxFaturar->Click();
        return;
    case Qt::Key_F9:
        if (cxReceber->isVisible() && cxReceber->isEnabled())
            cxReceber->Click();
        return;
    case Qt::Key_F11:
        if (edtProduto->isEnabled())
            edtProduto->setFocus();
        return;
    case Qt::Key_W:
        if (ctrl) {
            cxWhats->Click();
            return;
        }
        // A plain W is not a shortcut, so it goes on to the base class.
        break;
    case Qt::Key_Escape: Sair(); return;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// Sees the events of the children before they do. Returning true swallows the event. The tests run
// from the specific to the general, and their order matters because several of them match the same
// key.
bool TfrmCadOS::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Resize && o == pnlObjeto)
        disporObjeto();
    // The list belongs to the cell being searched, so it closes when the grid loses the focus.
    // During closing, FFechado keeps this from running.
    if (e->type() == QEvent::FocusOut && o == grdItens && lstProdutos && !FFechado)
        fecharListaProdutos();
    if (e->type() == QEvent::FocusOut && o == edtCliente && !FFechado) {
        fecharListaClientes();
        // False lets the line edit do its own focus-out work, such as sending editingFinished.
        return false;
    }
    // Both kinds of event let through here are QKeyEvent objects, which the cast below relies on.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return QDialog::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    const int key = k->key();
    // Materials are left out because their description is free text and is edited in the cell
    // itself.
    if (o == grdItens && e->type() == QEvent::KeyPress && !FEd.SomenteLeitura() && abaAtual() != u"M" &&
        grdItens->currentColumn() == cDescricao) {
        // the incremental search of the description column
        if (lstProdutos->isVisible()) {
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                // Holds the row within the list: with five hits, Down on row 4 stays on row 4.
                lstProdutos->setCurrentRow(std::clamp(lstProdutos->currentRow() + (key == Qt::Key_Down ? 1 : -1), 0, lstProdutos->count() - 1));
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                aplicarProdutoDaLista();
                return true;
            }
            if (key == Qt::Key_Escape) {
                fecharListaProdutos();
                // The search wrote its letters into the cell, so the rows are redrawn to bring the
                // real description back.
                mostrarItens();
                return true;
            }
        }
        const QString t = k->text();
        // Accepts Backspace or a single printable character typed without Ctrl, so Ctrl
        // combinations still reach the grid. Swallowing the key also keeps the grid from opening a
        // cell editor on it.
        if (key == Qt::Key_Backspace || (t.size() == 1 && t.at(0).isPrint() && !(k->modifiers() & Qt::ControlModifier))) {
            pesquisarProdutoNaGrade(key == Qt::Key_Backspace ? QChar(8) : t.at(0));
            return true;
        }
    }
    if (key == Qt::Key_Delete) {
        // Delete never reaches a control: in the item grid it deletes the current item, in the
        // hours grid the current clock row.
        if (e->type() == QEvent::KeyPress && (o == grdItens || o == grdItens->viewport()))
            ExcluirItemAtual();
        if (e->type() == QEvent::KeyPress && (o == grdHoras || o == grdHoras->viewport()))
            ExcluirHoraAtual();
        // The key press is swallowed everywhere. The preceding ShortcutOverride is let through for
        // the item grid only, and without deleting anything.
        return e->type() == QEvent::KeyPress || o != grdItens;
    }
    // From here on only real key presses count, so an action is not run twice for one key.
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    // While the client list is open, the arrows move its highlight and Enter applies it. The field
    // keeps the focus, so typing can go on.
    if (o == edtCliente && lstClientes->isVisible()) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int r = std::clamp(lstClientes->currentRow() + (key == Qt::Key_Down ? 1 : -1), 0, lstClientes->count() - 1);
            lstClientes->setCurrentRow(r);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            aplicarClienteDaLista();
            return true;
        }
    }
    // Must come before the general Enter rule below, which would match this line edit as well and
    // just move the focus.
    if (o == edtProduto && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        AdicionarPorBarras();
        return true;
    }
    // Enter works like Tab in line edits. Editors inside a grid are left out, recognised by a
    // viewport parent whose own parent is an item view, because there Enter has to finish the
    // edit. The memos are not line edits, so Enter still breaks the line in them.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit *>(o) && o->parent() != grdItens->viewport() &&
        !qobject_cast<QAbstractItemView *>(o->parent() ? o->parent()->parent() : nullptr)) {
        focusNextChild();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

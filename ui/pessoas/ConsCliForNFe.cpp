/*
 * Lets the user find one active customer or supplier and returns the code of the chosen row.
 * Typing, a change of field or a change of order all end in Pesquisar, which has
 * MontaConsultaCliFor build the SQL, loads the model and refreshes titles and count. Confirmar
 * stores the code in iCodigo, which EscolherClienteFornecedor reads after the dialog closes. The
 * flag aberta_ tells whether the model's rows belong to the current search and must be tested
 * before they are used.
 */
#include "ui/pessoas/ConsCliForNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/db/QueryModel.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The position in this table is at once the tab index, the grid column and the column order of the
// SELECT, so all of them must change together. Several loops and the F7 step also assume four
// entries.
const char *const kCampos[][2] = {{"CODIGO", "Código"}, {"RAZAO", "Razão"}, {"FANTASIA", "Fantasia"}, {"CNPJ", "CPF/CNPJ"}};
constexpr int kLote = 50;
const QString NFE = QStringLiteral("NFe");

int indiceDoCampo(const QString &campo)
{
    for (int i = 0; i < 4; ++i)
        if (campo == QLatin1String(kCampos[i][0]))
            return i;
    // An unknown name falls back to FANTASIA, so the result can index kCampos without a check.
    return 2;
}

// Empty text gives false, which is why EscolherCampo tests for emptiness separately.
bool soDigitos(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

// Builds the query without running it. The field name is put into the SQL text, since a column
// cannot be a bound parameter, while the typed value travels as :VALOR. For FANTASIA, "caf" and "
// DESC" it gives FANTASIA LIKE :VALOR with %CAF%, ordered by FANTASIA DESC.
TConsultaCliFor MontaConsultaCliFor(const QString &campo, const QString &texto, const QString &ordem)
{
    TConsultaCliFor r;
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        // Blank text means no query at all rather than a list of everybody.
        r.vazia = true;
        return r;
    }
    const QString c = QLatin1String(kCampos[indiceDoCampo(campo)][0]);   // one of the four names, never typed text
    QString condicao;
    if (c == u"CODIGO") {
        // Nine digits at most, because 999999999 fits a 32-bit int while a ten-digit number may
        // pass its limit of 2147483647.
        if (soDigitos(t) && t.size() <= 9) {
            condicao = QStringLiteral("CODIGO = :VALOR");
            r.parametros.insert(QStringLiteral("VALOR"), t.toInt());
        } else {
            // A condition no row meets: the search runs normally and reports nothing found instead
            // of failing on the conversion.
            condicao = QStringLiteral("1 = 0");
        }
    } else {
        condicao = QStringLiteral("%1 LIKE :VALOR").arg(c);
        r.parametros.insert(QStringLiteral("VALOR"), QStringLiteral("%") + t.toUpper() + QStringLiteral("%"));
    }
    // The three texts are replaced in a single arg() call. The order is trimmed before comparison,
    // so " DESC" with its leading space counts, and anything else sorts ascending.
    r.sql = QStringLiteral("SELECT CODIGO, RAZAO, FANTASIA, CNPJ FROM PESSOA "
                           "WHERE (CLI = 'S' OR FORN = 'S') AND ATIVO = 'S' AND %1 ORDER BY %2%3")
                .arg(condicao, c, ordem.trimmed() == u"DESC" ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return r;
}

TfrmConsCliForNFe::TfrmConsCliForNFe(db::Connection &conexao, QWidget *parent) : QDialog(parent), c_(conexao)
{
    setObjectName(QStringLiteral("TfrmConsCliForNFe"));
    setWindowTitle(QStringLiteral("Clientes e fornecedores"));
    resize(900, 560);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarCabecalhoBS(this, QStringLiteral("Clientes e fornecedores"),
                                     QStringLiteral("Digite para procurar; F7 ou um clique à direita muda onde. Duplo clique, Enter ou F5 escolhe.")));
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(12, 8, 12, 8);
    auto *filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(QStringLiteral("F6"), this));
    edtBusca = new QLineEdit(this);
    edtBusca->setMaxLength(35);
    edtBusca->installEventFilter(this);
    filtro->addWidget(edtBusca, 1);
    auto *lupa = new QToolButton(this);
    lupa->setText(QStringLiteral("Buscar"));
    lupa->setToolTip(QStringLiteral("Procura de novo com o que está digitado"));
    // The button and the tabs take no focus, so a click on them leaves the keyboard in the search
    // box.
    lupa->setFocusPolicy(Qt::NoFocus);
    connect(lupa, &QToolButton::clicked, this, [this] {
        Pesquisar();
        edtBusca->setFocus();
    });
    filtro->addWidget(lupa);
    abaCampos = new QTabBar(this);
    for (const auto &c : kCampos)
        abaCampos->addTab(QString::fromUtf8(c[1]));
    abaCampos->setFocusPolicy(Qt::NoFocus);
    // tabBarClicked also fires for the tab already selected, which is how a second click reverses
    // the order. The index is -1 when the click misses the tabs.
    connect(abaCampos, &QTabBar::tabBarClicked, this, [this](int i) {
        if (i >= 0)
            EscolherCampo(QLatin1String(kCampos[i][0]));
    });
    filtro->addWidget(abaCampos);
    corpo->addLayout(filtro);
    grdClientes = new TGradeBS(this);
    modelo_ = new db::QueryModel(c_, this);
    modelo_->setPageSize(kLote);
    grdClientes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdClientes->setSelectionMode(QAbstractItemView::SingleSelection);
    grdClientes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdClientes->installEventFilter(this);
    connect(grdClientes->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) {
        if (s >= 0 && s < 4)
            EscolherCampo(QLatin1String(kCampos[s][0]));
    });
    connect(grdClientes, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            Confirmar();
    });
    corpo->addWidget(grdClientes, 1);
    lblContagem = new QLabel(this);
    lblContagem->setStyleSheet(QStringLiteral("color:#6C757D"));
    corpo->addWidget(lblContagem);
    raiz->addLayout(corpo, 1);
    auto *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("F5 · Confirmar"), QStringLiteral("Escolhe a pessoa da linha"), fnGravar, [this] { Confirmar(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha sem escolher"), fnSair, [this] {
        // The caller reads iCodigo and not the dialog result, so leaving without a choice has to
        // zero it.
        iCodigo = 0;
        reject();
    });
    raiz->addWidget(rodape);
    // Each change is turned to upper case and searched at once. The blocker stops setText from
    // entering this handler again, so one keystroke makes one search, and the cursor is put back
    // because setText moves it to the end.
    connect(edtBusca, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString m = t.toUpper();
        if (m != t) {
            const int pos = edtBusca->cursorPosition();
            const QSignalBlocker b(edtBusca);
            edtBusca->setText(m);
            edtBusca->setCursorPosition(pos);
        }
        Pesquisar();
    });
    // With FCampo empty, the next call sees a new field and starts ascending instead of reversing
    // the order. It comes last because it uses the widgets and the model created above.
    FCampo.clear();
    EscolherCampo(QStringLiteral("FANTASIA"));
}

TfrmConsCliForNFe::~TfrmConsCliForNFe() = default;

// The model keeps its old rows when the search is emptied, so without aberta_ this would count a
// search that is no longer shown.
int TfrmConsCliForNFe::Linhas() const { return aberta_ ? modelo_->rowCount() : 0; }

// A new field starts ascending, and choosing the current one again reverses it: FANTASIA twice
// gives " DESC". It always searches again.
void TfrmConsCliForNFe::EscolherCampo(const QString &campo)
{
    if (campo != FCampo) {
        FCampo = campo;
        FOrdem = QStringLiteral(" ASC");
    } else {
        FOrdem = FOrdem == QLatin1String(" ASC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    }
    const int i = indiceDoCampo(FCampo);
    {
        const QSignalBlocker b(abaCampos);
        abaCampos->setCurrentIndex(i);
    }
    // Letters cannot match a code, so they are dropped when moving to CODIGO. The signal is
    // blocked because Pesquisar runs just below and would otherwise run twice.
    if (FCampo == QLatin1String("CODIGO") && !edtBusca->text().isEmpty() && !soDigitos(edtBusca->text())) {
        const QSignalBlocker b(edtBusca);
        edtBusca->clear();
    }
    edtBusca->setToolTip(QStringLiteral("Localizar por ") + QString::fromUtf8(kCampos[i][1]));
    edtBusca->setPlaceholderText(edtBusca->toolTip());
    Pesquisar();
    edtBusca->setFocus();
}

void TfrmConsCliForNFe::alinharTitulos()
{
    // The columns and header sections touched below exist only while the model is attached to the
    // grid.
    if (!aberta_)
        return;
    const int atual = indiceDoCampo(FCampo);
    for (int i = 0; i < 4; ++i) {
        auto *col = grdClientes->Coluna(QLatin1String(kCampos[i][0]));
        col->PorTitulo(QString::fromUtf8(kCampos[i][1]) + (i == atual ? (FOrdem == QLatin1String(" ASC") ? QStringLiteral(" ▲") : QStringLiteral(" ▼")) : QString()));
        modelo_->setHeader(i, col->Titulo());
    }
    grdClientes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grdClientes->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdClientes->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grdClientes->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
}

void TfrmConsCliForNFe::Pesquisar()
{
    const TConsultaCliFor q = MontaConsultaCliFor(FCampo, edtBusca->text(), FOrdem);
    if (q.vazia) {
        aberta_ = false;
        // Detaching the model empties the grid, though the model itself still holds the previous
        // rows.
        grdClientes->setModel(nullptr);
        lblContagem->clear();
        return;
    }
    try {
        modelo_->setQuery(q.sql, q.parametros);
        aberta_ = true;
        // Attached only when needed, since setModel would give the grid a new selection model on
        // each keystroke.
        if (grdClientes->model() != modelo_)
            grdClientes->setModel(modelo_);
    } catch (const std::exception &e) {
        // A failed query is logged and leaves the grid empty with no message box, which would
        // interrupt the typing.
        TLog::Erro(NFE, QStringLiteral("consulta de cliente/fornecedor"),
                   FCampo + QStringLiteral(" = ") + edtBusca->text() + QStringLiteral(" | ") + QString::fromUtf8(e.what()));
        aberta_ = false;
        grdClientes->setModel(nullptr);
        lblContagem->clear();
        return;
    }
    alinharTitulos();
    // Counts the rows loaded so far. With 50 loaded and more to fetch the label says "50 ou mais";
    // with exactly 50 and none left it says "50 encontrado(s)".
    const int n = modelo_->rowCount();
    if (n == 0)
        lblContagem->setText(QStringLiteral("Nenhum cliente ou fornecedor encontrado"));
    else if (n >= kLote && modelo_->canFetchMore())
        lblContagem->setText(QStringLiteral("%1 ou mais encontrados · continue digitando para estreitar a busca").arg(n));
    else
        lblContagem->setText(QStringLiteral("%1 encontrado(s)").arg(n));
    // Selecting the first row also makes it current, so Confirmar works without a click in the
    // grid.
    if (n > 0)
        grdClientes->selectRow(0);
}

void TfrmConsCliForNFe::Confirmar()
{
    const QModelIndex i = grdClientes->currentIndex();
    // With no usable row the user is warned and the dialog stays open.
    if (!aberta_ || modelo_->rowCount() == 0 || !i.isValid()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhum Cliente/Fornecedor Selecionado."));
        return;
    }
    iCodigo = modelo_->value(i.row(), QStringLiteral("CODIGO")).toInt();
    TLog::Info(NFE, QStringLiteral("cliente/fornecedor escolhido"), QStringLiteral("codigo %1").arg(iCodigo));
    accept();
}

void TfrmConsCliForNFe::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    TLog::Passo(NFE, QStringLiteral("consulta de cliente/fornecedor"), QStringLiteral("abrindo"));
    edtBusca->setFocus();
}

bool TfrmConsCliForNFe::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtBusca && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Only printable characters are stopped, so Backspace and shortcuts still work. Pasted
        // letters do get through, and MontaConsultaCliFor then matches nothing.
        if (FCampo == QLatin1String("CODIGO") && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;   // the code takes digits only
        const int n = Linhas();
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && n > 0) {
            const int atual = grdClientes->currentIndex().isValid() ? grdClientes->currentIndex().row() : 0;
            // Arrows move the grid row while the focus stays in the search box. The clamp keeps
            // the row valid: with 3 rows, Down on row 2 stays on 2.
            const int linha = std::clamp(atual + (k->key() == Qt::Key_Down ? 1 : -1), 0, n - 1);
            grdClientes->selectRow(linha);
            return true;
        }
        // Enter here only moves to the grid, where a second Enter confirms, so typing and pressing
        // Enter once does not choose a row unseen.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            if (n > 0)
                grdClientes->setFocus();
            return true;
        }
    }
    if (o == grdClientes && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Confirmar();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmConsCliForNFe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: iCodigo = 0; reject(); return;
    case Qt::Key_F5: Confirmar(); return;
    case Qt::Key_F6: edtBusca->setFocus(); return;
    // Steps to the next field and wraps from CNPJ to CODIGO. The field always differs from the
    // current one, so F7 never reverses the order.
    case Qt::Key_F7: EscolherCampo(QLatin1String(kCampos[(indiceDoCampo(FCampo) + 1) % 4][0])); return;
    case Qt::Key_Return:
    // Swallowed so that QDialog does not press a default button on Enter.
    case Qt::Key_Enter: return;
    default: QDialog::keyPressEvent(e);
    }
}

int EscolherClienteFornecedor(db::Connection &conexao, QWidget *pai)
{
    TfrmConsCliForNFe f(conexao, pai);
    f.exec();
    return f.iCodigo;
}

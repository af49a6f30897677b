/*
 * Shows the SAT coupons of a period and runs the actions on them. The period, search text, tab and
 * clicked column become a TFiltroSat in Filtrar, which loads the first page into the table model;
 * the grid then pulls further pages itself, and the current row feeds the key label and the items
 * tab. Sending and cancelling end in Recarregar, which drops what was kept from earlier readings
 * before listing again. Most actions run inside Executar, which turns exceptions into dialogs. The
 * accountant's package goes in steps: PrepararExportacao fills the panel, Gerar writes the files,
 * EnviarEmail mails what the panel's fields name.
 */
#include "fiscal/taxfiles/sat/ui/FrmSat.h"

#include "base/dialogo/Dialogo.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/ListaNFCe.h"
#include "fiscal/taxfiles/sat/AcoesSat.h"
#include "fiscal/taxfiles/sat/DMSat.h"
#include "platform/reports/Relatorio.h"
#include "platform/reports/ui/ImpressaoRelatorio.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace satlista;

// The three hooks are static, so one assignment serves every instance of the screen.
// AbrirProdutoDoItem treats an empty product hook as a refusal; OnAutorizar is handed to
// CancelarCupom as it stands.
std::function<bool(const QString &)> TfrmSat::OnAutorizar;
std::function<void(int, QWidget *)> TfrmSat::OnAbrirProduto;
std::function<bool(TDados &)> TfrmSat::PodeProdutos;

namespace {

// The mask takes digits only and keeps the slashes in place. A half-filled field still gives text,
// which Data then turns into an invalid date.
QLineEdit *CampoData(QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setInputMask(QStringLiteral("99/99/9999;_"));
    e->setFixedWidth(100);
    return e;
}

// An incomplete or impossible date, such as 31/02, comes back as an invalid QDate and not as an
// exception, so the caller has to test isValid where it matters.
QDate Data(const QLineEdit *e) { return QDate::fromString(e->text(), QStringLiteral("dd/MM/yyyy")); }

// Runs an action and shows its refusal.
void Mostrar(const QString &titulo, const QString &mensagem)
{
    // The title picks the kind of dialog: "Atenção" is a warning, any other title an error.
    if (titulo == QLatin1String("Atenção"))
        TDialogo::Avisar(titulo, mensagem);
    else
        TDialogo::Erro(titulo, mensagem);
}

// The first matching handler wins, so the specific types must stay above std::exception or their
// titles and advice would be lost. Nothing derived from std::exception leaves here, so the lines
// after a call to Executar run after a failure too; callers count on that to reload the list or
// enable a button again.
template <typename F> void Executar(F f)
{
    try {
        f();
    } catch (const ErroAcaoSat &e) {
        Mostrar(e.Titulo(), e.Mensagem());
    } catch (const ErroExportacaoSat &e) {
        Mostrar(e.Titulo(), e.Mensagem());
    } catch (const ErroEmail &e) {
        // The advice goes on a second line, and only when ExplicarErro has some for this message.
        const QString conselho = TEnvioSMTP::ExplicarErro(QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()) + (conselho.isEmpty() ? QString() : QStringLiteral("\n") + conselho));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
}

} // namespace

// The filter's coupons as the grid's rows: the first 50 at once, the next 50 each time the grid
// reaches the end of what it holds.
class TModeloListaSat : public QAbstractTableModel {
public:
    // Serves both as the size asked for and as the test for more: a full page means there may be
    // another. With exactly 100 coupons the third reading comes back empty and ends the paging.
    static constexpr int kPagina = 50;
    TModeloListaSat(db::Connection &c, QObject *pai) : QAbstractTableModel(pai), c_(c) {}
    // A valid parent has no children, since this is a flat table; the same holds for columnCount
    // and canFetchMore.
    int rowCount(const QModelIndex &pai = {}) const override { return pai.isValid() ? 0 : int(linhas_.size()); }
    int columnCount(const QModelIndex &pai = {}) const override { return pai.isValid() ? 0 : 10; }
    bool canFetchMore(const QModelIndex &pai) const override { return !pai.isValid() && mais_; }
    // The number of rows held is the offset of the next page, so pages join without gaps as long
    // as filtro_ is the filter those rows came from. A failed reading counts as an empty page: the
    // rows shown stay, and no more are asked for until the next Filtrar.
    void fetchMore(const QModelIndex &pai) override
    {
        if (pai.isValid() || !mais_)
            return;
        std::vector<TLinhaSat> novas;
        try {
            novas = paginas_.Pagina(c_, filtro_, int(linhas_.size()), kPagina);
        } catch (const std::exception &) {
        }
        mais_ = int(novas.size()) == kPagina;
        if (novas.empty())
            return;
        // The last index is inclusive: holding 50 rows and receiving 20 announces 50 to 69. An
        // empty page has to return before this, as its range would end before it starts.
        beginInsertRows({}, int(linhas_.size()), int(linhas_.size() + novas.size()) - 1);
        for (TLinhaSat &l : novas)
            linhas_.push_back(std::move(l));
        endInsertRows();
    }
    // The pointer goes into linhas_, so a new page or a new filter can leave it dangling. Callers
    // that go on to reload or open dialogs copy the row first.
    const TLinhaSat *Linha(int r) const { return r >= 0 && r < int(linhas_.size()) ? &linhas_[size_t(r)] : nullptr; }
    // Colours and alignment are answered before the row is looked up, because they depend on the
    // index alone. The cases follow TColunaSat, the same order as the titles and the sort index.
    QVariant data(const QModelIndex &i, int papel) const override
    {
        if (!i.isValid())
            return {};
        if (papel == Qt::BackgroundRole)
            return i.row() % 2 ? QColor(0xF5, 0xF8, 0xFA) : QColor(0xE7, 0xEC, 0xF1);
        if (papel == Qt::TextAlignmentRole)
            return i.column() == csTotal ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        if (papel != Qt::DisplayRole)
            return {};
        const TLinhaSat *l = Linha(i.row());
        if (!l)
            return {};
        switch (i.column()) {
        case csSerie: return l->Serie;
        case csNumero: return l->NumeroCFe;
        case csEmissao: return l->DataEmissao.toString(QStringLiteral("dd/MM/yyyy"));
        case csChave: return l->Chave;
        case csProtocolo: return l->Protocolo;
        case csCpf: return l->CpfNota;
        case csCaixa: return l->Caixa;
        case csUsuario: return l->Login;
        case csVendedor: return l->Vendedor;
        case csTotal: return l->Total.toBrazilian(2);
        default: return {};
        }
    }
    QVariant headerData(int secao, Qt::Orientation o, int papel) const override
    {
        if (o == Qt::Horizontal && papel == Qt::DisplayRole && secao >= 0 && secao < 10)
            return TitulosColunasSat()[size_t(secao)];
        return QAbstractTableModel::headerData(secao, o, papel);
    }
    // The filter's first page.
    void Filtrar(const TFiltroSat &f)
    {
        // The page is read before the reset begins. If the reading throws, the old rows, filter
        // and paging state are all still in place and the views never see a half-finished reset.
        std::vector<TLinhaSat> primeira = paginas_.Pagina(c_, f, 0, kPagina);
        beginResetModel();
        filtro_ = f;
        // Must be worked out before the rows are moved away on the next line.
        mais_ = int(primeira.size()) == kPagina;
        linhas_ = std::move(primeira);
        endResetModel();
    }
    // The filter of the rows on screen, which can differ from the input fields when a date there
    // is invalid or a reading failed.
    const TFiltroSat &Filtro() const { return filtro_; }
    // The next page reads the period's rows again.
    void Esquecer() { paginas_.Esquecer(); }

private:
    // Only a reference: the connection has to outlive the model.
    db::Connection &c_;
    TPaginasSat paginas_;
    TFiltroSat filtro_;
    std::vector<TLinhaSat> linhas_;
    bool mais_ = false;
};

// Builds the widgets first and connects them last, so that filling in the dates and tabs does not
// set off a listing for each change.
TfrmSat::TfrmSat(TDados &dados, QWidget *parent) : QWidget(parent), dados_(dados)
{
    setObjectName(QStringLiteral("frmSat"));
    setWindowTitle(QStringLiteral("SAT -  Cupom Fiscal Eletrônico"));
    auto *raiz = new QVBoxLayout(this);

    auto *filtro = new QHBoxLayout;
    edInicio = CampoData(this);
    edFim = CampoData(this);
    const QDate hoje = QDate::currentDate();
    // The period starts as the first of the current month up to today: on 17 May, 01/05 to 17/05.
    edInicio->setText(QDate(hoje.year(), hoje.month(), 1).toString(QStringLiteral("dd/MM/yyyy")));
    edFim->setText(hoje.toString(QStringLiteral("dd/MM/yyyy")));
    btFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), this);
    edPesquisa = new QLineEdit(this);
    edPesquisa->setPlaceholderText(QStringLiteral("Pesquisar"));
    filtro->addWidget(new QLabel(QStringLiteral("Período"), this));
    filtro->addWidget(edInicio);
    filtro->addWidget(edFim);
    filtro->addWidget(btFiltrar);
    filtro->addWidget(edPesquisa, 1);
    raiz->addLayout(filtro);

    abas = new QTabBar(this);
    // The tab's position is the index into AbasSat that Filtrar uses to get the state, so the tabs
    // must be added in that order and not be moved.
    for (const TAbaSat &a : AbasSat())
        abas->addTab(a.Titulo);
    raiz->addWidget(abas);

    paginas = new QTabWidget(this);
    grade = new QTableView(this);
    modelo_ = new TModeloListaSat(dados_.Conexao, this);
    grade->setModel(modelo_);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->verticalHeader()->hide();
    grade->verticalHeader()->setDefaultSectionSize(24);
    // The current row stands out over the alternating colours.
    grade->setStyleSheet(QStringLiteral("QTableView { selection-background-color: #2F6FB2; selection-color: white; }"));
    paginas->addTab(grade, QStringLiteral("Cupons"));
    gradeItens = new QTableWidget(0, 10, this);
    gradeItens->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Cód. Barra"), QStringLiteral("Produto"),
                                           QStringLiteral("Descrição"), QStringLiteral("Qtd"), QStringLiteral("Unidade"),
                                           QStringLiteral("Preço"), QStringLiteral("Valor"), QStringLiteral("Desconto"),
                                           QStringLiteral("Total")});
    gradeItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeItens->verticalHeader()->hide();
    auto *abaItens = new QWidget(this);
    auto *li = new QVBoxLayout(abaItens);
    li->setContentsMargins(0, 0, 0, 0);
    li->addWidget(gradeItens, 1);
    auto *totaisItens = new QHBoxLayout;
    lbTotalItens = new QLabel(abaItens);
    lbTotalCupom = new QLabel(abaItens);
    totaisItens->addStretch(1);
    totaisItens->addWidget(lbTotalItens);
    totaisItens->addSpacing(24);
    totaisItens->addWidget(lbTotalCupom);
    li->addLayout(totaisItens);
    paginas->addTab(abaItens, QStringLiteral("Itens"));
    raiz->addWidget(paginas, 1);

    auto *rodape = new QHBoxLayout;
    lbChave = new QLabel(this);
    lbTotal = new QLabel(this);
    QFont negrito = lbTotal->font();
    negrito.setBold(true);
    lbTotal->setFont(negrito);
    rodape->addWidget(lbChave, 1);
    rodape->addWidget(lbTotal);
    raiz->addLayout(rodape);

    auto *botoes = new QHBoxLayout;
    btCancelar = new QPushButton(QStringLiteral("F2 | Cancelar"), this);
    btTodos = new QPushButton(QStringLiteral("F3 | Envia Todos"), this);
    btEnviar = new QPushButton(QStringLiteral("F4 | Enviar"), this);
    btImprimir = new QPushButton(QStringLiteral("F5 | Imprimir"), this);
    btRelatorio = new QPushButton(QStringLiteral("F6 | Relatório"), this);
    btPdf = new QPushButton(QStringLiteral("F10 | Gerar PDF"), this);
    for (QPushButton *b : {btCancelar, btTodos, btEnviar, btImprimir, btRelatorio, btPdf}) {
        // Inside a dialog, Enter would otherwise press one of these buttons.
        b->setAutoDefault(false);
        b->setMinimumHeight(34);
        botoes->addWidget(b);
    }
    raiz->addLayout(botoes);

    painel = new QGroupBox(QStringLiteral("Gerar PDF / XML"), this);
    auto *gp = new QGridLayout(painel);
    edEmail = new QComboBox(painel);
    edEmail->setEditable(true);
    // An address typed by hand is used for the mail but does not join the list.
    edEmail->setInsertPolicy(QComboBox::NoInsert);
    edArquivo = new QLineEdit(painel);
    edRelatorio = new QLineEdit(painel);
    gp->addWidget(new QLabel(QStringLiteral("E-Mail Contador"), painel), 0, 0);
    gp->addWidget(edEmail, 0, 1);
    gp->addWidget(new QLabel(QStringLiteral("Arquivo"), painel), 1, 0);
    gp->addWidget(edArquivo, 1, 1);
    gp->addWidget(new QLabel(QStringLiteral("Caminho Relatório"), painel), 2, 0);
    gp->addWidget(edRelatorio, 2, 1);
    auto *bp = new QHBoxLayout;
    btGerar = new QPushButton(QStringLiteral("Gerar"), painel);
    btEnviarEmail = new QPushButton(QStringLiteral("Enviar E-mail"), painel);
    btSair = new QPushButton(QStringLiteral("Sair"), painel);
    bp->addWidget(btGerar);
    bp->addWidget(btEnviarEmail);
    bp->addWidget(btSair);
    gp->addLayout(bp, 3, 1);
    progresso = new QProgressBar(painel);
    lbStatus = new QLabel(painel);
    gp->addWidget(progresso, 4, 0, 1, 2);
    gp->addWidget(lbStatus, 5, 0, 1, 2);
    painel->hide();
    raiz->addWidget(painel);

    const TDireitosTela direitos = LerDireitosTela(dados_, QStringLiteral("MnNFCe"), QStringLiteral("TfrmSat"));
    // A supervisor may edit whatever the rights row says. Hiding the buttons does not stop F2, F3
    // and F4, which call the methods directly, so each of those methods tests editar_ again.
    editar_ = direitos.editar || dados_.eSupervisor;
    btCancelar->setVisible(editar_);
    btTodos->setVisible(editar_);
    btEnviar->setVisible(editar_);

    connect(btFiltrar, &QPushButton::clicked, this, [this] {
        Recarregar();
        edPesquisa->setFocus();
    });
    connect(edPesquisa, &QLineEdit::textChanged, this, [this] { Filtrar(); });
    connect(abas, &QTabBar::currentChanged, this, [this] { Filtrar(); });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ColunaClicada(c); });
    // setModel gives the grid a new selection model, so this connection has to come after it. A
    // model reset clears the current row without this signal, which is why Filtrar calls
    // mostrarItens itself.
    connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { mostrarItens(); });
    connect(grade, &QTableView::doubleClicked, this, [this] { paginas->setCurrentIndex(1); });
    edPesquisa->installEventFilter(this);
    connect(gradeItens, &QTableWidget::cellDoubleClicked, this, [this](int linha) { AbrirProdutoDoItem(linha); });
    connect(btCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
    connect(btTodos, &QPushButton::clicked, this, [this] { EnviarTodos(); });
    connect(btEnviar, &QPushButton::clicked, this, [this] { Enviar(); });
    connect(btImprimir, &QPushButton::clicked, this, [this] {
        if (const TLinhaSat *l = Atual()) {
            // Copied because the row belongs to the model and may be replaced while the reprint
            // runs.
            const TLinhaSat linha = *l;
            Executar([&] { ReimprimirCupom(dados_, linha); });
        }
    });
    connect(btRelatorio, &QPushButton::clicked, this, [this] {
        Executar([&] {
            relatorio::TRelatorio rel;
            const bool tem = PrepararRelatorioSat(rel, dados_.Conexao, dados_.idEmpresa, Data(edInicio), Data(edFim), dados_.PastaPrograma());
            // The reading is closed before the report comes on screen. A period with no coupon in
            // state T or C opens nothing.
            dados_.Conexao.commit();
            if (tem)
                relatorio::VisualizarImpressao(rel, this, QStringLiteral("SAT -  Cupom Fiscal Eletrônico"));
        });
    });
    connect(btPdf, &QPushButton::clicked, this, [this] { PrepararExportacao(); });
    connect(btGerar, &QPushButton::clicked, this, [this] { Gerar(); });
    connect(btEnviarEmail, &QPushButton::clicked, this, [this] { EnviarEmail(); });
    connect(btSair, &QPushButton::clicked, this, [this] { painel->hide(); });
    Filtrar();
}

void TfrmSat::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    dados_.vForm = this;
    // The terminal check and the opening order belong to the first showing only; later ones keep
    // the user's column and order.
    if (!mostrado_) {
        mostrado_ = true;
        // Starts as true so that a failed lookup does not pass for a missing terminal and raise
        // the warning.
        bool cadastrado = true;
        try {
            cadastrado = TerminalCadastrado(dados_.Conexao, TDados::Getcomputer());
            dados_.Conexao.commit();
        } catch (const std::exception &) {
        }
        if (!cadastrado)
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
        ajustarColunas();
        // The first showing lists by the first column as a title click would: descending.
        ColunaClicada(csSerie);
        // After the tab has settled its own focus.
        QTimer::singleShot(0, edPesquisa, [this] { edPesquisa->setFocus(); });
    }
}

void TfrmSat::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    ajustarColunas();
}

// The shares are percentages of the visible width, never taken as less than 600 pixels. The loop
// sets the first nine columns, 83 in all, and the header stretches the last one over the rest: of
// 1000 pixels the key gets 210 and the total about 170, less whatever the date's minimum adds.
void TfrmSat::ajustarColunas()
{
    static const double partes[10] = {4, 7, 6, 21, 9, 9, 9, 9, 9, 8};
    const int largura = std::max(600, grade->viewport()->width());
    // A date is never cut: its share, or what dd/mm/yyyy takes in the grid's font.
    const int data = grade->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) + 12;
    for (int c = 0; c < 9; ++c)
        grade->setColumnWidth(c, std::max(int(largura * partes[c] / 100.0), c == csEmissao ? data : 0));
}

bool TfrmSat::eventFilter(QObject *o, QEvent *e)
{
    // Up and Down in the search box move through the list.
    if (o == edPesquisa && e->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(e)->key();
        if ((tecla == Qt::Key_Up || tecla == Qt::Key_Down) && modelo_->rowCount() > 0) {
            // Without a current row the move starts from row 0, so Down goes to row 1. The clamp
            // keeps Up on the first row and Down on the last one loaded so far, which may be short
            // of the filter's last coupon.
            const int atual = grade->currentIndex().isValid() ? grade->currentIndex().row() : 0;
            const int nova = std::clamp(atual + (tecla == Qt::Key_Down ? 1 : -1), 0, modelo_->rowCount() - 1);
            grade->setCurrentIndex(modelo_->index(nova, 0));
            grade->scrollTo(modelo_->index(nova, 0));
            // Consumes the key, so focus and cursor stay in the search box.
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Null when no row is current. The row still belongs to the model.
const TLinhaSat *TfrmSat::Atual() const
{
    return grade->currentIndex().isValid() ? modelo_->Linha(grade->currentIndex().row()) : nullptr;
}

// Gathers the filter from the widgets, lists its first page, selects the first row and leaves the
// count and total for afterwards.
void TfrmSat::Filtrar()
{
    TFiltroSat f;
    f.Empresa = dados_.idEmpresa;
    f.De = Data(edInicio);
    f.Ate = Data(edFim);
    f.Pesquisa = edPesquisa->text();
    f.Idx = idx_;
    f.Ordem = ordem_;
    // With no current tab the index is -1, which the clamp turns into the first tab.
    f.Situacao = AbasSat()[size_t(std::clamp(abas->currentIndex(), 0, 3))].Situacao;
    // While a date is being typed the list simply stays as it was.
    if (!f.De.isValid() || !f.Ate.isValid())
        return;
    Executar([&] { modelo_->Filtrar(f); });
    const int r = modelo_->rowCount();
    // The first row is the current one: the list shows its first page at once.
    if (r > 0) {
        grade->setCurrentIndex(modelo_->index(0, 0));
        grade->scrollToTop();
    }
    mostrarItens();
    // The count and total of the rows follow the first page, read again only when the rows
    // listed change (a title click only orders them).
    const QString conjunto = ChaveDoConjunto(f);
    if (conjunto != conjunto_) {
        conjunto_ = conjunto;
        // Waits for the event loop so that the first page can be painted before the total is
        // computed. The filter and key are captured by value because this method has returned by
        // then. If the set changes again first, the older timer finds another key in conjunto_ and
        // stops, so a stale total cannot overwrite the new one.
        QTimer::singleShot(0, this, [this, f, conjunto] {
            if (conjunto != conjunto_)
                return;
            TResumoSat resumo;
            // If the reading fails, the label shows zero and not the total of the previous set.
            resumo.TTotal = db::Decimal(0, 2);
            Executar([&] { resumo = ResumirListaSat(dados_.Conexao, f); });
            lbTotal->setText(TextoTotal(resumo.TTotal));
        });
    }
}

// Both must be cleared before Filtrar. With the period and tab unchanged the key would be equal
// and the old total would stay, and the pages could be ordered from rows read before a send or
// cancellation.
void TfrmSat::Recarregar()
{
    conjunto_.clear();
    modelo_->Esquecer();
    Filtrar();
}

// The new order depends on the column clicked before, so it is computed before idx_ changes. Focus
// then goes where that column is narrowed down: the start date for the emission column, the search
// box for the others.
void TfrmSat::ColunaClicada(int coluna)
{
    ordem_ = nfce::OrdemAposClique(idx_, ordem_, coluna);
    idx_ = coluna;
    Filtrar();
    (coluna == csEmissao ? edInicio : edPesquisa)->setFocus();
}

// Clears the grid and totals before looking at the row, so an empty list shows zeros and no items
// left from the last coupon.
void TfrmSat::mostrarItens()
{
    const TLinhaSat *l = Atual();
    lbChave->setText(QStringLiteral("CHAVE NFC-e: ") + (l ? l->Chave : QString()));
    gradeItens->setRowCount(0);
    lbTotalItens->setText(QStringLiteral("Total Items (Sem Desconto)>>  0,00"));
    lbTotalCupom->setText(QStringLiteral("Total (Sem Desconto)>>  ") + (l ? l->Total.toBrazilian(2) : QStringLiteral("0,00")));
    if (!l)
        return;
    db::Decimal soma(0, 2);
    // Declared before the query so that it is destroyed after it.
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao);
    // The items are matched by the row's Codigo, not by its FkVenda. The left join keeps an item
    // whose product no longer exists, with an empty description.
    q.exec(QStringLiteral("SELECT D.ITEM, D.COD_BARRA, D.ID_PRODUTO, P.DESCRICAO, D.QTD, D.UNIDADE, D.PRECO, D.VALOR_ITEM, D.VDESCONTO, D.TOTAL "
                          "FROM NFCE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :K ORDER BY D.ITEM"),
           {{QStringLiteral("K"), l->Codigo}});
    int r = 0;
    while (q.next()) {
        gradeItens->insertRow(r);
        for (int c = 0; c < 10; ++c) {
            // Columns 6 to 9 are money and get two decimals; the others, the quantity included,
            // are shown as the text the query gives.
            const QString t = c >= 6 ? q.field(c).asDecimal().toBrazilian(2) : q.field(c).asString().trimmed();
            gradeItens->setItem(r, c, new QTableWidgetItem(t));
        }
        soma += q.field(9).asDecimal();
        ++r;
    }
    lbTotalItens->setText(QStringLiteral("Total Items (Sem Desconto)>>  ") + soma.toBrazilian(2));
}

void TfrmSat::AbrirProdutoDoItem(int linha)
{
    // Column 2 holds ID_PRODUTO, so the column order of the query in mostrarItens matters here.
    const QTableWidgetItem *item = gradeItens->item(linha, 2);
    if (!item)
        return;
    // An absent hook and a denied right end in the same warning, so nothing is called unless both
    // hooks are set and the right is granted.
    if (!(PodeProdutos && PodeProdutos(dados_)) || !OnAbrirProduto) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Usuário não tem permissão para alterar os dados cadastrais do produto!"));
        return;
    }
    OnAbrirProduto(item->text().toInt(), this);
    // The product may have been changed in between, so its description is read again.
    mostrarItens();
}

void TfrmSat::Enviar()
{
    if (!editar_ || !Atual())
        return;
    // A copy, because the reload at the end replaces the model's rows.
    const TLinhaSat l = *Atual();
    Executar([&] {
        // The module lives just for this action and is destroyed even when the sending throws. It
        // is configured for this computer before the coupon is handed over.
        sat::TDMSat modulo(dados_);
        modulo.ConfiguraSAT(TDados::Getcomputer());
        EnviarCupom(dados_, modulo, l);
    });
    // Outside Executar on purpose of order: it runs after a failure as well, so the list shows the
    // state the coupon really reached.
    Recarregar();
}

void TfrmSat::EnviarTodos()
{
    if (!editar_ || !Atual())
        return;
    const TLinhaSat l = *Atual();
    Executar([&] {
        // Reads the whole list again because the model holds only the pages scrolled to: with 120
        // coupons and 50 loaded, all 120 are handed over. The model's own filter keeps this to the
        // set on screen.
        const TListaSat lista = CarregarListaSat(dados_.Conexao, modelo_->Filtro());
        dados_.Conexao.commit();
        sat::TDMSat modulo(dados_);
        modulo.ConfiguraSAT(TDados::Getcomputer());
        // The qualifier is needed: inside the class the plain name finds this method and not the
        // free function.
        satlista::EnviarTodos(dados_, modulo, lista, l);
    });
    Recarregar();
}

void TfrmSat::Cancelar()
{
    if (!editar_ || !Atual())
        return;
    const TLinhaSat l = *Atual();
    Executar([&] {
        sat::TDMSat modulo(dados_);
        modulo.ConfiguraSAT(TDados::Getcomputer());
        // The authorisation hook goes along so that CancelarCupom can use it in its own course;
        // the screen does not ask beforehand.
        CancelarCupom(dados_, modulo, l, OnAutorizar);
    });
    Recarregar();
}

void TfrmSat::PrepararExportacao()
{
    if (modelo_->rowCount() == 0)
        return;
    const QString cnpj = dados_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados_.idEmpresa}}).toString();
    const QString email = dados_.Conexao.scalar(QStringLiteral("SELECT EMAIL_CONTADOR FROM EMPRESA WHERE CODIGO = :E"),
                                                {{QStringLiteral("E"), dados_.idEmpresa}}).toString();
    dados_.Conexao.commit();
    const QDate inicio = Data(edInicio);
    const QString mes = PastaDoMes(dados_.PastaPrograma(), cnpj, inicio);
    // Creates the missing parent folders too, and does no harm when the folder is already there.
    QDir().mkpath(mes);
    // Emptied first, or each opening of the panel would add the same addresses again.
    edEmail->clear();
    edEmail->addItems(EmailsDosContadores(dados_.Conexao));
    dados_.Conexao.commit();
    // Set after the list is filled, because filling an empty box selects its first entry. The
    // company's own EMAIL_CONTADOR therefore wins over the first address in the alphabet.
    edEmail->setCurrentText(email.trimmed());
    edArquivo->setText(ArquivoZip(dados_.PastaPrograma(), cnpj, inicio));
    edRelatorio->setText(mes + QLatin1Char('/'));
    painel->show();
}

void TfrmSat::Gerar()
{
    btGerar->setEnabled(false);
    Executar([&] {
        const QDate de = Data(edInicio), ate = Data(edFim);
        // Comes first so that a refused period writes no file at all.
        ConferirExportacao(dados_.Conexao, dados_.idEmpresa, de, ate);
        const QString cnpj = dados_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados_.idEmpresa}}).toString();
        dados_.Conexao.commit();
        // The folder and zip are built again from the CNPJ and the start date; what was typed into
        // the panel's fields does not change where the files go.
        const QString mes = PastaDoMes(dados_.PastaPrograma(), cnpj, de);
        GravarXmlsDoMes(dados_.Conexao, dados_.idEmpresa, de, ate, mes, [this](int n, int total) {
            progresso->setRange(0, total);
            progresso->setValue(n);
        });
        // The list goes into the month folder, where the mail looks for it by default. The zip
        // takes only the XML files, so the PDF travels as a separate attachment.
        GerarListaPdf(dados_.Conexao, dados_.idEmpresa, de, ate, dados_.PastaPrograma(), mes);
        dados_.Conexao.commit();
        // Last, since it packs what the folder holds by then. A coupon without XML throws earlier
        // and leaves this step undone.
        CompactarMes(mes, ArquivoZip(dados_.PastaPrograma(), cnpj, de));
        TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Compactação concluída!"));
    });
    btGerar->setEnabled(true);
}

void TfrmSat::EnviarEmail()
{
    btEnviarEmail->setEnabled(false);
    Executar([&] {
        // Gerar sets the bar's range to the number of coupons, so the mail's 0 to 11 has to be set
        // again here.
        progresso->setRange(0, 11);
        progresso->setValue(1);
        const TConfigSMTP config = TEmailSMTP::Ler(dados_.Conexao, dados_.idEmpresa);
        dados_.Conexao.commit();
        const QString assunto = AssuntoDoEmail(Data(edInicio));
        EnviarPacoteAoContador(dados_.Conexao, dados_.idEmpresa, config, edEmail->currentText(), edArquivo->text(), edRelatorio->text(),
                               Data(edInicio), [&](TEtapaEmail etapa) {
                                   progresso->setValue(PassoDoEmail(etapa));
                                   lbStatus->setText(TextoDoPassoDoEmail(etapa) + QStringLiteral("   ") + assunto);
                                   // Lets the bar and label repaint during the sending, while
                                   // clicks and keys wait, so no other action can start in the
                                   // middle of it.
                                   QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                               });
        progresso->setValue(11);
        TDialogo::Informar(QStringLiteral("Pronto"), QStringLiteral("E-mail Enviado Com Sucesso!"));
    });
    btEnviarEmail->setEnabled(true);
}

// F5 and F6 click their buttons, whose work lives in the connected lambdas; the others call the
// methods directly. Keys not listed go on to the base class.
void TfrmSat::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Cancelar(); return;
    case Qt::Key_F3: EnviarTodos(); return;
    case Qt::Key_F4: Enviar(); return;
    case Qt::Key_F5: btImprimir->click(); return;
    case Qt::Key_F6: btRelatorio->click(); return;
    case Qt::Key_F10: PrepararExportacao(); return;
    case Qt::Key_F9: edPesquisa->setFocus(); return;
    default: QWidget::keyPressEvent(e);
    }
}

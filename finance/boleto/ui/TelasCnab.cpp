/*
 * Drives three screens for CNAB files: the list of remittances, the form that edits the titles of
 * one remittance, and the list of bank returns with the titles of the current file. The edit form
 * works on one Edicao object: its buttons change that object, listar() redraws the grid from it,
 * and Confirmar or Fechar ends it. Both lists set rights and base query in PrepararTela and reload
 * in Pesquisar, after which ajustar() enables buttons to suit the current row. Their actions take
 * the id from that row, so a reload must be followed by selecting the row again when the next step
 * depends on it. Work that may raise runs inside Tentar, which turns the exception into a message.
 */
#include "finance/boleto/ui/TelasCnab.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "finance/boleto/Retorno.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace financeiro::boleto {

namespace {

// Runs an action of a screen; a failure is shown as the module's screens show errors.
template <class F>
bool Tentar(F &&f)
{
    // Only exceptions derived from std::exception are caught here. The result tells the caller
    // whether to go on, as when Confirmar closes the form only after a successful write.
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
        return false;
    }
}

// Gives the slip module by reference and raises when there is none, so call it inside Tentar to
// have the user see a message. Code that can do without the module tests dtmCBR() itself, as
// showEvent does.
TdtmCBR &modulo()
{
    if (!dtmCBR())
        throw ErroCobranca(QStringLiteral("O módulo de boletos não está instalado."));
    return *dtmCBR();
}

// Builds a read-only grid where one whole row is chosen at a time, so the current row is enough to
// know what an action applies to. The parent owns the grid.
QTableWidget *grade(QWidget *pai)
{
    auto *g = new QTableWidget(pai);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    return g;
}

// Reads a cell of the current row by field name, ignoring case, so callers do not depend on column
// positions. With no current row (-1) or no such column it returns an empty string, which toInt()
// turns into 0; that is why callers treat an id of 0 or less as nothing selected.
QString celulaDe(const QTableWidget *g, const QString &coluna)
{
    const int r = g->currentRow();
    for (int i = 0; r >= 0 && i < g->columnCount(); ++i)
        if (CampoDaColuna(g, i).compare(coluna, Qt::CaseInsensitive) == 0)
            return ValorDaCelula(g->item(r, i));
    return {};
}

// A shortcut must obey the same limits as the mouse: click() alone would still fire a hidden
// button, and hidden is how these screens express a missing right.
void clicar(QPushButton *b)
{
    if (b && b->isVisible() && b->isEnabled())
        b->click();
}

} // namespace

// ---- entry form -----------------------------------------------------------------------------

TfrmREMESSAcadastro::TfrmREMESSAcadastro(TDados &dados, int id, QWidget *parent) : TfrmDefaultClean(parent), d_(dados)
{
    setObjectName(QStringLiteral("frmREMESSAcadastro"));
    setWindowTitle(QStringLiteral("REMESSA"));
    // An id of 0 starts a new remittance. This must exist before listar() at the end of the
    // constructor, which reads its titles. If it raises, the form is not built, and AbrirCadastro
    // shows the error.
    e_ = std::make_unique<TCbrREMESSA::Edicao>(dados, id);
    auto *abas = new QTabWidget(this);
    auto *pagina = new QWidget(abas);
    abas->addTab(pagina, QStringLiteral("Dados da REMESSA"));
    auto *v = new QVBoxLayout(pagina);
    auto *grupo = new QGroupBox(QStringLiteral("Lista de Títulos da Remssa"), pagina);
    auto *gv = new QVBoxLayout(grupo);
    grdTitulos = grade(grupo);
    gv->addWidget(grdTitulos);
    auto *botoes = new QHBoxLayout;
    btnLimpar = new QPushButton(QStringLiteral("Limpar"), grupo);
    btnExcluir = new QPushButton(QStringLiteral("Excluir"), grupo);
    btnIncluir = new QPushButton(QStringLiteral("Incluir Títulos"), grupo);
    for (QPushButton *b : {btnLimpar, btnExcluir, btnIncluir}) {
        // Without this a button in a dialog may become the default one and answer to Enter, which
        // the root form uses to move on.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    botoes->addStretch();
    gv->addLayout(botoes);
    v->addWidget(grupo);
    corpo_->addWidget(abas);
    const TDireitosTela dir = LerDireitosTela(dados, QStringLiteral("MnBoletoRemessa"), objectName());
    // The right is stored on the button because listar() works out visibility again after every
    // change and needs both the right and the presence of rows. It has to be set before the first
    // listar(), since a missing property reads as false and would keep the button hidden.
    btnLimpar->setProperty("direito", dir.excluir);
    btnExcluir->setProperty("direito", dir.excluir);
    btnIncluir->setVisible(dir.incluir);
    connect(btnIncluir, &QPushButton::clicked, this, &TfrmREMESSAcadastro::IncluirTitulos);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmREMESSAcadastro::Excluir);
    connect(btnLimpar, &QPushButton::clicked, this, &TfrmREMESSAcadastro::Limpar);
    resize(760, 480);
    listar();
}

TfrmREMESSAcadastro::~TfrmREMESSAcadastro() = default;

int TfrmREMESSAcadastro::Id() const { return e_->Id(); }

void TfrmREMESSAcadastro::showEvent(QShowEvent *e)
{
    TfrmDefaultClean::showEvent(e);
    // Starts each showing as not written, so only a successful Confirmar leaves it true for
    // AbrirCadastro to read after exec().
    FGravouRemessa = false;
    if (dtmCBR() && dtmCBR()->RegistroOnlineAtivo())
        TDialogo::Informar(QStringLiteral("Aviso"),
                           QStringLiteral("A configuração de cobrança está na forma de registro online (API).\r\nOs boletos são registrados "
                                          "no momento da emissão; gere remessa CNAB apenas se o banco realmente exigir."));
}

// Redraws the whole grid from the edit object, so the screen shows what that object holds and not
// what a button was expected to do. Called once by the constructor and after each include, exclude
// or clear, even when that action failed or was declined.
void TfrmREMESSAcadastro::listar()
{
    const auto titulos = e_->Titulos();
    const QStringList colunas{"CODIGO", "RAZAO", "VALOR", "DTVENCIMENTO", "HISTORICO", "REMESSA_REENVIO"};
    // clear() removes the headers as well as the cells, so both are built again below.
    grdTitulos->clear();
    grdTitulos->setColumnCount(int(colunas.size()));
    for (int c = 0; c < colunas.size(); ++c) {
        auto *h = new QTableWidgetItem(TituloDaColuna(colunas[c]));
        // The title is for display; the field name kept here lets a column be found by field, as
        // Excluir does with CODIGO.
        h->setData(Qt::UserRole, colunas[c]);
        grdTitulos->setHorizontalHeaderItem(c, h);
    }
    grdTitulos->setRowCount(int(titulos.size()));
    for (int r = 0; r < titulos.size(); ++r)
        for (int c = 0; c < colunas.size(); ++c) {
            const QVariant v = titulos[r].value(colunas[c]);
            // A date-time is cut to its date before formatting, so a due date reads dd/mm/yyyy
            // instead of dd/mm/yyyy 00:00:00.
            auto *item = new QTableWidgetItem(TextoDaCelula(v.userType() == QMetaType::QDateTime ? QVariant(v.toDate()) : v));
            // Keeps the unformatted value beside the display text, so reading a cell back does not
            // have to undo the formatting of dates and amounts.
            item->setData(Qt::UserRole, v.toString().trimmed());
            if (v.userType() == qMetaTypeId<db::Decimal>())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdTitulos->setItem(r, c, item);
        }
    // Filling the grid again loses the chosen row; the first one becomes current so that Excluir
    // has a row to act on.
    if (!titulos.isEmpty())
        grdTitulos->selectRow(0);
    // a remittance without titles cannot be confirmed
    const bool linha = !titulos.isEmpty();
    btnExcluir->setVisible(linha && btnExcluir->property("direito").toBool());
    btnLimpar->setVisible(linha && btnLimpar->property("direito").toBool());
    btnConfirmar->setVisible(linha);
}

// Lets the edit object find and add the titles, then reports at most one notice. Titles without a
// bank number come first: with 5 included and 2 lacking it, the user is told about the 2; the
// "none found" text appears only when both counts are 0.
void TfrmREMESSAcadastro::IncluirTitulos()
{
    Tentar([&] {
        const int incluidos = e_->IncluirTitulos();
        if (e_->SemNossoNumero() > 0)
            TDialogo::Informar(QStringLiteral("Aviso!"),
                               QStringLiteral("%1 título(s) sem nosso número não foram incluídos: emita o boleto antes de enviá-lo para remessa.")
                                   .arg(e_->SemNossoNumero()));
        else if (incluidos == 0)
            TDialogo::Informar(QStringLiteral("Aviso!"), QStringLiteral("Não foram encontrados Titulos em condição para envio para remessa!"));
    });
    listar();
}

void TfrmREMESSAcadastro::Excluir()
{
    // Gives 0 when no row is current, and then the question is not asked either.
    const int codigo = celulaDe(grdTitulos, QStringLiteral("CODIGO")).toInt();
    if (codigo > 0 && TDialogo::Confirmar(QStringLiteral("Confirmação!"), QStringLiteral("Confirma exclusão do registro selecionado ?")))
        Tentar([&] { e_->Excluir(codigo); });
    listar();
}

void TfrmREMESSAcadastro::Limpar()
{
    if (TDialogo::Confirmar(QStringLiteral("Confirmação!"), QStringLiteral("Confirma limpeza de todos registros ?")))
        Tentar([&] { e_->Limpar(); });
    listar();
}

void TfrmREMESSAcadastro::Confirmar()
{
    // Hiding the button does not stop a direct call to this method, so the rule that an empty
    // remittance is not confirmed is checked here too.
    if (grdTitulos->rowCount() == 0)
        return;
    // On failure the message is shown and the form stays open with its edit object, so the user
    // can correct the titles and try again.
    if (Tentar([&] { e_->Confirmar(); })) {
        FGravouRemessa = true;
        accept();
    }
}

// Ends the edit without confirming it. The form closes even if Fechar fails, so an error there
// cannot trap the user in the dialog.
void TfrmREMESSAcadastro::Cancelar()
{
    FGravouRemessa = false;
    Tentar([&] { e_->Fechar(); });
    reject();
}

// Closing by the window frame does not go through Cancelar, so an unconfirmed edit is ended here,
// before the base handles the close. A confirmed one is left alone.
void TfrmREMESSAcadastro::closeEvent(QCloseEvent *e)
{
    if (!e_->Confirmada())
        Tentar([&] { e_->Fechar(); });
    TfrmDefaultClean::closeEvent(e);
}

// ---- remittance list ------------------------------------------------------------------------

TfrmREMESSAmanutencao::TfrmREMESSAmanutencao(TDados &dados, QWidget *parent) : TfrmDefaultConsulta(dados.Conexao, parent), d_(dados)
{
    setObjectName(QStringLiteral("frmREMESSAmanutencao"));
    setWindowTitle(QStringLiteral("Remessa Manutenção"));
    FTabelaCpChave = QStringLiteral("ID_CBR_REMESSA");
    FSQLOrdem = QStringLiteral("\n ORDER BY DATA DESC");
    btnRemessa = new QPushButton(QStringLiteral("F6 |  Remessa"), this);
    btnProcessada = new QPushButton(QStringLiteral("F7 | Processada"), this);
    btnImprimir = new QPushButton(QStringLiteral("F8 | Imprimir"), this);
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    // The cast is unchecked: it relies on the base placing btnAtualizar in a widget whose layout
    // is a QHBoxLayout. Changing that layout in the base breaks both lists here.
    auto *comandos = static_cast<QHBoxLayout *>(btnAtualizar->parentWidget()->layout());
    for (QPushButton *b : {btnRemessa, btnProcessada, btnImprimir, btnFechar}) {
        b->setAutoDefault(false);
        // Inserts before the row's last item, which therefore stays last. With 5 items the new
        // buttons take positions 4, 5, 6 and 7, in the order of the loop, and the old last item
        // ends at 8.
        comandos->insertWidget(comandos->count() - 1, b);
    }
    BoxPesquisa->setVisible(false);
    connect(btnRemessa, &QPushButton::clicked, this, &TfrmREMESSAmanutencao::GerarRemessa);
    connect(btnProcessada, &QPushButton::clicked, this, &TfrmREMESSAmanutencao::MarcarProcessada);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmREMESSAmanutencao::Imprimir);
    connect(btnFechar, &QPushButton::clicked, this, [this] { close(); });
    // Buttons depend on the state of the current row, so they are worked out again whenever the
    // current cell moves.
    connect(DBGrid, &QTableWidget::currentCellChanged, this, [this] { ajustar(); });
    resize(1100, 560);
}

void TfrmREMESSAmanutencao::PrepararTela()
{
    d_.aMenu = QStringLiteral("MnBoletoRemessa");
    direitos_ = LerDireitosTela(d_, QStringLiteral("MnBoletoRemessa"), objectName());
    btnNovo->setVisible(direitos_.incluir);
    // Rights decide whether a button is visible; ajustar() decides whether it is enabled, and
    // clicar() asks for both. On this screen deletion follows the edit right, like the other
    // changes to a remittance.
    for (QPushButton *b : {btnAlterar, btnDeletar, btnRemessa, btnProcessada})
        b->setVisible(direitos_.editar);
    FSQLPadrao = TCbrREMESSA::SQLLista();
    FParametros = {{QStringLiteral("EMPRESA"), d_.idEmpresa}};
}

void TfrmREMESSAmanutencao::Pesquisar()
{
    // Set again on every search, before the base binds the values, so the list follows the company
    // current at that moment.
    FParametros = {{QStringLiteral("EMPRESA"), d_.idEmpresa}};
    TfrmDefaultConsulta::Pesquisar();
    // Called directly because a reload that leaves the current cell in place, or the list empty,
    // need not raise the signal that normally calls it.
    ajustar();
}

QString TfrmREMESSAmanutencao::celula(const QString &coluna) const { return celulaDe(DBGrid, coluna); }

// A remittance can be changed only while DATA_PROC_BANCO is blank. Once it holds a date, edit,
// delete, generate and mark are disabled and printing remains; with no row all five are disabled.
void TfrmREMESSAmanutencao::ajustar()
{
    const bool linha = DBGrid->currentRow() >= 0 && DBGrid->rowCount() > 0;
    const bool aberta = linha && celula(QStringLiteral("DATA_PROC_BANCO")).trimmed().isEmpty();
    for (QPushButton *b : {btnAlterar, btnDeletar, btnRemessa, btnProcessada})
        b->setEnabled(aberta);
    btnImprimir->setEnabled(linha);
}

// Deleting cancels the remittance after a question, without opening a form; the other operations
// open the edit form. The result is true only when something was written, so a declined question,
// a cancelled form or an error all give false.
bool TfrmREMESSAmanutencao::AbrirCadastro(TOperacao op, const QVariant &chave)
{
    if (op == TOperacao::TExcluir) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja realmente efetuar a exclusão da remessa selecionada?")))
            return false;
        return Tentar([&] { TCbrREMESSA(d_, modulo()).Cancelar(chave.toInt()); });
    }
    int id = 0;
    bool gravou = false;
    // The form is built inside Tentar because its constructor may raise. It is destroyed at the
    // end of the block, so its flag and id are copied out first.
    Tentar([&] {
        TfrmREMESSAcadastro f(d_, op == TOperacao::TIncluir ? 0 : chave.toInt(), this);
        f.exec();
        gravou = f.FGravouRemessa;
        id = f.Id();
    });
    if (op == TOperacao::TIncluir && gravou) {
        // The new row is not in the grid until this reload. It must then be made current, because
        // both the LOCAL_ARQUIVO test and GerarRemessa read the current row.
        Pesquisar();
        // Compares the text of column 0 with the id, so the list query has to keep the remittance
        // id as its first column. GerarRemessa relies on the same order.
        for (int r = 0; r < DBGrid->rowCount(); ++r)
            if (DBGrid->item(r, 0) && DBGrid->item(r, 0)->text().toInt() == id)
                DBGrid->selectRow(r);
        // a new remittance's file is generated at once
        if (celula(QStringLiteral("LOCAL_ARQUIVO")).trimmed().isEmpty())
            GerarRemessa();
    }
    return gravou;
}

void TfrmREMESSAmanutencao::GerarRemessa()
{
    // The id is read before the reload, which can change the current row, and is then used to find
    // the row again.
    const int id = celula(QStringLiteral("ID_CBR_REMESSA")).toInt();
    if (id <= 0)
        return;
    QString arquivo;
    // The result is kept instead of returning on failure, so the list is reloaded in both cases
    // and the success message appears over an up-to-date grid.
    const bool ok = Tentar([&] { arquivo = TCbrREMESSA(d_, modulo()).GerarArquivo(id); });
    Pesquisar();
    for (int r = 0; r < DBGrid->rowCount(); ++r)
        if (DBGrid->item(r, 0) && DBGrid->item(r, 0)->text().toInt() == id)
            DBGrid->selectRow(r);
    if (ok)
        TDialogo::Sucesso(QStringLiteral("Remessa"), QStringLiteral("Arquivo de Remessa Gerado com Sucesso!\r\n") + arquivo
                                                          + QStringLiteral("\r\nEnvie o Arquivo acima para o Banco!"));
}

void TfrmREMESSAmanutencao::MarcarProcessada()
{
    const int id = celula(QStringLiteral("ID_CBR_REMESSA")).toInt();
    // The id test comes first, so the question is not asked when no row is chosen.
    if (id <= 0 || !TDialogo::Confirmar(QStringLiteral("Confirmação"),
                                        QStringLiteral("Deseja realmente marcar esta Remessa como Processada pelo Banco ?")))
        return;
    Tentar([&] { TCbrREMESSA(d_, modulo()).MarcarProcessada(id); });
    Pesquisar();
}

void TfrmREMESSAmanutencao::Imprimir()
{
    const int id = celula(QStringLiteral("ID_CBR_REMESSA")).toInt();
    if (id > 0)
        Tentar([&] { TCbrREMESSA(d_, modulo()).Relatorio(id).visualizar(this, QStringLiteral("Remessa")); });
}

// Each shortcut goes through clicar(), so a key does nothing when its button is hidden or
// disabled. The event is consumed even then; other keys go on to the base.
void TfrmREMESSAmanutencao::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F6: clicar(btnRemessa); return;
    case Qt::Key_F7: clicar(btnProcessada); return;
    case Qt::Key_F8: clicar(btnImprimir); return;
    default: TfrmDefaultConsulta::keyPressEvent(e);
    }
}

// ---- return list ----------------------------------------------------------------------------

TfrmRETORNOmanutencao::TfrmRETORNOmanutencao(TDados &dados, QWidget *parent) : TfrmDefaultConsulta(dados.Conexao, parent), d_(dados)
{
    setObjectName(QStringLiteral("frmRETORNOmanutencao"));
    setWindowTitle(QStringLiteral("Retorno Manutenção"));
    FTabelaCpChave = QStringLiteral("ID_CBR_RETORNO");
    FSQLOrdem = QStringLiteral(" ORDER BY ID_CBR_RETORNO DESC");
    btnAlterar->setText(QStringLiteral("F3 | Processar"));
    btnImprimir = new QPushButton(QStringLiteral("F7 | Imprimir"), this);
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    auto *comandos = static_cast<QHBoxLayout *>(btnAtualizar->parentWidget()->layout());
    for (QPushButton *b : {btnImprimir, btnFechar}) {
        b->setAutoDefault(false);
        comandos->insertWidget(comandos->count() - 1, b);
    }
    auto *v = static_cast<QVBoxLayout *>(layout());
    abasFiltro = new QTabBar(this);
    for (const char *t : {"Todos", "Processados", "Não Processados", "Arquivados"})
        abasFiltro->addTab(QString::fromUtf8(t));
    paginas = new QTabWidget(this);
    // The base put the grid straight into the dialog's layout; it is taken out before the tab
    // widget adopts it as a page. The filter bar and the tabs then take positions 0 and 1, with
    // the stretch on the tabs.
    v->removeWidget(DBGrid);
    paginas->addTab(DBGrid, QStringLiteral("Arquivo"));
    grdTitulos = grade(paginas);
    paginas->addTab(grdTitulos, QStringLiteral("Itens do Arquivo"));
    v->insertWidget(0, abasFiltro);
    v->insertWidget(1, paginas, 1);
    BoxPesquisa->setVisible(false);
    // the base's buttons: F2 imports, F3 processes, F4 archives
    disconnect(btnNovo, nullptr, nullptr, nullptr);
    disconnect(btnAlterar, nullptr, nullptr, nullptr);
    disconnect(btnDeletar, nullptr, nullptr, nullptr);
    disconnect(DBGrid, &QTableWidget::cellDoubleClicked, nullptr, nullptr);
    // These must come after the disconnects, which drop every connection of the three buttons and
    // would remove these as well.
    connect(btnNovo, &QPushButton::clicked, this, &TfrmRETORNOmanutencao::Importar);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmRETORNOmanutencao::Processar);
    connect(btnDeletar, &QPushButton::clicked, this, &TfrmRETORNOmanutencao::Arquivar);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmRETORNOmanutencao::Imprimir);
    connect(btnFechar, &QPushButton::clicked, this, [this] { close(); });
    // Connected only after the tabs were added: the first addTab already changes the current
    // index, and would start a search before PrepararTela has set the base query.
    connect(abasFiltro, &QTabBar::currentChanged, this, [this] { Pesquisar(); });
    // The second page shows the titles of the file chosen on the first, so it is refilled with
    // every move of the current cell.
    connect(DBGrid, &QTableWidget::currentCellChanged, this, [this] {
        ajustar();
        listarTitulos();
    });
    // A double click in either grid stands for the process button, and clicar() ignores it when
    // that button is hidden or disabled.
    for (QTableWidget *g : {DBGrid, grdTitulos})
        connect(g, &QTableWidget::cellDoubleClicked, this, [this] { clicar(btnAlterar); });
    resize(1100, 600);
}

void TfrmRETORNOmanutencao::PrepararTela()
{
    d_.aMenu = QStringLiteral("MnBoletoRetorno");
    direitos_ = LerDireitosTela(d_, QStringLiteral("MnBoletoRetorno"), objectName());
    btnNovo->setVisible(direitos_.incluir);
    btnAlterar->setVisible(direitos_.editar);
    btnDeletar->setVisible(direitos_.excluir);
    FSQLPadrao = TCbrRETORNO::SQLLista();
    paginas->setCurrentIndex(0);
}

// Adds the filter of the chosen tab to the base's conditions. The array follows the order of the
// tabs: index 1, "Processados", appends " AND (NOT DTHORA_PROCESSAMENTO IS NULL)", while index 0
// adds nothing and its null entry is not read. A new or moved tab needs the same change here and
// in the range test.
QString TfrmRETORNOmanutencao::GetCondicaoSQL(const QString &texto) const
{
    static const char *const condicoes[] = {nullptr, " (NOT DTHORA_PROCESSAMENTO IS NULL)", " (DTHORA_PROCESSAMENTO IS NULL)",
                                            " (NOT DTHORA_ARQUIVAMENTO IS NULL)"};
    QString r = TfrmDefaultConsulta::GetCondicaoSQL(texto);
    const int i = abasFiltro->currentIndex();
    if (i > 0 && i < 4)
        r += QStringLiteral("\n AND") + QLatin1String(condicoes[i]);
    return r;
}

void TfrmRETORNOmanutencao::Pesquisar()
{
    FParametros = {{QStringLiteral("EMPRESA"), d_.idEmpresa}};
    TfrmDefaultConsulta::Pesquisar();
    ajustar();
    listarTitulos();
}

// Only a file whose SITUACAO is 0 may be processed or archived. A blank value also converts to 0
// and counts as open; printing just needs a row.
void TfrmRETORNOmanutencao::ajustar()
{
    const bool linha = DBGrid->currentRow() >= 0 && DBGrid->rowCount() > 0;
    const bool aberto = linha && celulaDe(DBGrid, QStringLiteral("SITUACAO")).toInt() == 0;
    btnAlterar->setEnabled(aberto);
    btnDeletar->setEnabled(aberto);
    btnImprimir->setEnabled(linha);
}

void TfrmRETORNOmanutencao::listarTitulos()
{
    // Emptied before the id is checked, so titles of the previous file do not stay on screen when
    // no file is chosen.
    grdTitulos->clear();
    grdTitulos->setRowCount(0);
    const int id = celulaDe(DBGrid, QStringLiteral("ID_CBR_RETORNO")).toInt();
    if (id <= 0)
        return;
    Tentar([&] {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(TCbrRETORNO::SQLTitulos(), {{QStringLiteral("EMPRESA"), d_.idEmpresa}, {QStringLiteral("RETORNO"), id}});
        PreencherGrade(grdTitulos, q);
    });
}

// Needs no current row. The list is reloaded even after an error, so it shows whatever was stored.
void TfrmRETORNOmanutencao::Importar()
{
    Tentar([&] { TCbrRETORNO(d_, modulo()).Importar(); });
    Pesquisar();
}

void TfrmRETORNOmanutencao::Processar()
{
    // Repeats the test of ajustar() on the row itself, so the rule holds however the method is
    // called. The question comes last and is asked only for a file that can be processed.
    const int id = celulaDe(DBGrid, QStringLiteral("ID_CBR_RETORNO")).toInt();
    if (id <= 0 || celulaDe(DBGrid, QStringLiteral("SITUACAO")).toInt() != 0
        || !TDialogo::Confirmar(QStringLiteral("Confirmação!"), QStringLiteral("Confirma processamento do Arquivo selecionado ?")))
        return;
    Tentar([&] { TCbrRETORNO(d_, modulo()).Processar(id); });
    Pesquisar();
}

// Same conditions as Processar, but it only marks the file as archived, which is why the question
// warns that nothing will be processed.
void TfrmRETORNOmanutencao::Arquivar()
{
    const int id = celulaDe(DBGrid, QStringLiteral("ID_CBR_RETORNO")).toInt();
    if (id <= 0 || celulaDe(DBGrid, QStringLiteral("SITUACAO")).toInt() != 0
        || !TDialogo::Confirmar(QStringLiteral("Confirmação!"),
                                QStringLiteral("Atenção, esta opção não processa o Arquivo, apenas marca como Arquivado. Confirma mesmo assim ?")))
        return;
    Tentar([&] { TCbrRETORNO(d_, modulo()).Arquivar(id); });
    Pesquisar();
}

void TfrmRETORNOmanutencao::Imprimir()
{
    const int id = celulaDe(DBGrid, QStringLiteral("ID_CBR_RETORNO")).toInt();
    if (id > 0)
        Tentar([&] { TCbrRETORNO(d_, modulo()).Relatorio(id).visualizar(this, QStringLiteral("Retorno")); });
}

void TfrmRETORNOmanutencao::keyPressEvent(QKeyEvent *e)
{
    // F7 is the only key added here; the rest go to the base, whose buttons now lead to import,
    // process and archive.
    if (e->key() == Qt::Key_F7) {
        clicar(btnImprimir);
        return;
    }
    TfrmDefaultConsulta::keyPressEvent(e);
}

} // namespace financeiro::boleto

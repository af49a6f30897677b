/*
 * Builds the screens of the HTML history reports, the user action-log viewer and the list of
 * issued fiscal documents. The three report screens share one path: the widgets are read into a
 * parameter struct, a Montar function builds the report under a wait cursor, and mostrar takes the
 * cursor down and opens the page or warns that it has no rows. The two query screens read masked
 * date fields through lerData and fill read-only grids, the log viewer also keeping its rows in
 * lista for the detail tab. Exceptions raised while building or querying end in
 * TGanchoErro::AoFalhar, so a failed run leaves the screen open for another try.
 */
#include "reports/forms/ui/TelasHistoricos.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/ui/KitEstoque.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "fiscal/nfce/ListaNFCe.h"
#include "fiscal/nfe/lista/ListaNFe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace relatorios {

namespace {

// Makes a date field with a calendar popup, owned by pai. A QDateEdit cannot hold an invalid date,
// which is why the screens using it read date() directly, without the check that lerData makes for
// masked text.
QDateEdit *novaData(QWidget *pai, const QDate &d)
{
    auto *e = new QDateEdit(d, pai);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return e;
}

// Makes an empty read-only grid with one column per title. Selection is by a single whole row
// because the log viewer takes its detail from the current row. The callers fill cells by column
// number, so the order of titulos has to match the order in which they write the values.
QTableWidget *novaGrade(QWidget *pai, const QStringList &titulos)
{
    auto *t = new QTableWidget(0, int(titulos.size()), pai);
    t->setHorizontalHeaderLabels(titulos);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    kitestoque::ListaDoKit(t);
    return t;
}

// Turns the text of a masked field into a date or throws, so that a half-filled mask never reaches
// a query. A blank mask yields "//" and 31/02/2024 does not exist, so both raise the message with
// the typed text in it. The callers run inside a try block that shows it.
QDate lerData(const QString &texto)
{
    const QDate d = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        throw std::runtime_error(QStringLiteral("'%1' não é uma data válida").arg(texto).toStdString());
    return d;
}

// Shows the report when it has rows, else the warning; the wait cursor is the caller's.
bool mostrar(TRelatorioHtml &r, const QString &titulo, const QString &vazio)
{
    // The wait cursor comes down first because both outcomes below put something in front of the
    // user. If Abrir throws, the caller's catch restores the cursor again, which Qt ignores when
    // no override is left.
    QApplication::restoreOverrideCursor();
    if (r.QtdLinhas() == 0) {
        TDialogo::Avisar(titulo, vazio);
        return false;
    }
    r.Abrir();
    return true;
}

} // namespace

// --- TFrmParametros ---

TFrmParametros::TFrmParametros(TDados &dados, const QString &tipo, int codigoInicial, QWidget *pai)
    : QDialog(pai), vtipo(tipo.isEmpty() ? QStringLiteral("4") : tipo), CodigoInicial(codigoInicial), d_(dados)
{
    // Builds one dialog for the four kinds of history. TipoHistorico turns vtipo into the titles,
    // the sort options and the flags saying which person filters apply, and an empty vtipo was
    // already replaced by "4" in the initialiser list. The person lists are not loaded here:
    // ativar fills them when the dialog is first shown.
    setObjectName(QStringLiteral("TFrmParametros"));
    const TTipoHistorico t = TipoHistorico(vtipo);
    setWindowTitle(t.titulo);
    resize(640, 460);
    QVBoxLayout *corpo = kitestoque::Janela(this, t.titulo, t.subtitulo);
    auto *form = new QFormLayout;
    form->setVerticalSpacing(8);
    corpo->addWidget(kitestoque::Cartao(this, QString(), form));
    corpo->addStretch(1);
    FCbCliente = new TPickBox(this);
    FCbVendedor = new TPickBox(this);
    FCbFornecedor = new TPickBox(this);
    auto *lbCliente = new QLabel(QStringLiteral("Cliente"), this), *lbVendedor = new QLabel(QStringLiteral("Vendedor"), this),
         *lbFornecedor = new QLabel(QStringLiteral("Fornecedor"), this);
    form->addRow(lbCliente, FCbCliente);
    form->addRow(lbVendedor, FCbVendedor);
    form->addRow(lbFornecedor, FCbFornecedor);
    // Label and box are hidden as a pair, so an unused row disappears from the form. The boxes
    // that are not wanted still exist, which lets ativar and Parametros handle the three of them
    // without testing for null.
    for (auto [l, c, ver] : {std::tuple{lbCliente, FCbCliente, t.cliente}, std::tuple{lbVendedor, FCbVendedor, t.vendedor},
                             std::tuple{lbFornecedor, FCbFornecedor, t.fornecedor}}) {
        l->setVisible(ver);
        c->setVisible(ver);
    }
    chkPeriodo = new QCheckBox(QStringLiteral("Filtrar por período"), this);
    FDtIni = novaData(this, QDate::currentDate());
    FDtFim = novaData(this, QDate::currentDate());
    auto *lbAte = new QLabel(QStringLiteral("até"), this);
    auto *linha = new QHBoxLayout;
    linha->addWidget(FDtIni);
    linha->addWidget(lbAte);
    linha->addWidget(FDtFim);
    linha->addStretch(1);
    form->addRow(chkPeriodo, linha);
    // The dates and the word between them follow the check box. The direct call after the connect
    // is needed because toggled is sent only on a change, and without it the dates would start
    // enabled beside an unchecked box.
    auto aplicar = [this, lbAte] {
        FDtIni->setEnabled(chkPeriodo->isChecked());
        FDtFim->setEnabled(chkPeriodo->isChecked());
        lbAte->setEnabled(chkPeriodo->isChecked());
    };
    connect(chkPeriodo, &QCheckBox::toggled, this, aplicar);
    aplicar();
    FCbOrdem = new QComboBox(this);
    FCbOrdem->addItems(t.ordens);
    FCbTipo = new QComboBox(this);
    FCbTipo->addItems({QStringLiteral("RESUMIDO"), QStringLiteral("DETALHADO")});
    form->addRow(QStringLiteral("Ordenado por"), FCbOrdem);
    form->addRow(QStringLiteral("Nível de detalhe"), FCbTipo);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("F4 · Imprimir"), QStringLiteral("Gera o relatório com os filtros escolhidos"), fnImprimir,
                         kitestoque::GlImprimir, [this] { Imprimir(); });
    kitestoque::NoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha sem gerar"), fnSair, kitestoque::GlSair, [this] { reject(); });
    auto *f4 = new QShortcut(QKeySequence(Qt::Key_F4), this);
    connect(f4, &QShortcut::activated, this, &TFrmParametros::Imprimir);
}

// Loads the three person lists, applies the initial code once and sets the period to run from the
// first of the current month to today. It is called by showEvent for the first activation and by
// changeEvent for later ones, with FPrimeiraAtivacao telling them apart.
void TFrmParametros::ativar()
{
    // Every activation refreshes the lists (keeping the chosen entries) and the dates.
    for (auto [cb, pick] : {std::pair{FCbCliente, PickClientesParceiros()}, std::pair{FCbVendedor, PickVendedores(QStringLiteral("<Todos os vendedores>"))},
                            std::pair{FCbFornecedor, TPick{QStringLiteral("PESSOA"), QStringLiteral("RAZAO"), QStringLiteral("<todos os fornecedores>"),
                                                           QStringLiteral("FORN = 'S'")}}}) {
        // The text has to be saved before Carregar, which clears the box and goes back to key 0.
        // The choice is then found again by its text, so an entry that was renamed or removed
        // meanwhile leaves the box on key 0. On the first load the text is empty and nothing is
        // restored.
        const QString atual = cb->currentText();
        cb->Carregar(LerPick(d_.Conexao, pick));
        const int i = cb->findText(atual);
        if (!atual.isEmpty() && i >= 0)
            cb->setCurrentIndex(i);
    }
    if (FPrimeiraAtivacao) {
        FPrimeiraAtivacao = false;
        // The code may belong to a customer or to a supplier, so both lists are searched and a box
        // moves only when it holds the code. Zero or a negative value means no preselection. This
        // must come after the loop above, since the boxes are empty until then.
        if (CodigoInicial > 0) {
            if (FCbCliente->findData(CodigoInicial) >= 0)
                FCbCliente->PorChave(CodigoInicial);
            if (FCbFornecedor->findData(CodigoInicial) >= 0)
                FCbFornecedor->PorChave(CodigoInicial);
        }
    }
    const QDate hoje = QDate::currentDate();
    FDtIni->setDate(QDate(hoje.year(), hoje.month(), 1));
    FDtFim->setDate(hoje);
}

// The first load happens here rather than in the constructor, and a later show does not repeat it
// because ativar has cleared the flag. Refreshes after that come from changeEvent.
void TFrmParametros::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (FPrimeiraAtivacao)
        ativar();
}

// ActivationChange is sent both when the window gains and when it loses activation, so
// isActiveWindow keeps only the gain. The flag test leaves the first load to showEvent, otherwise
// the initial code could be applied before the dialog is shown.
void TFrmParametros::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !FPrimeiraAtivacao)
        ativar();
}

// Copies the widgets into the struct that MontarHistorico and SemResultadoHistorico take. The
// order and the level of detail travel as list positions, so index 1 of FCbTipo means DETALHADO
// and the entries cannot be rearranged freely. The two dates are filled in even when
// periodo.informado is false.
TParHistoricoDocs TFrmParametros::Parametros() const
{
    TParHistoricoDocs p;
    p.vtipo = vtipo;
    p.cliente = FCbCliente->Escolhido();
    p.vendedor = FCbVendedor->Escolhido();
    p.fornecedor = FCbFornecedor->Escolhido();
    p.detalhado = FCbTipo->currentIndex() == 1;
    p.ordem = FCbOrdem->currentIndex();
    p.periodo.informado = chkPeriodo->isChecked();
    p.periodo.inicio = FDtIni->date();
    p.periodo.fim = FDtFim->date();
    return p;
}

// Runs the report for the footer button and for F4. The same parameter struct goes to the builder
// and to SemResultadoHistorico, so the warning for an empty result speaks of the filters that were
// really used. On success mostrar removes the wait cursor, and on an exception the catch block
// does, before the error is shown.
void TFrmParametros::Imprimir()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const TParHistoricoDocs p = Parametros();
        auto r = MontarHistorico(d_.Conexao, p);
        mostrar(*r, QStringLiteral("Sem resultado"), SemResultadoHistorico(p));
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        TGanchoErro::AoFalhar(this, e);
    }
}

// Covers an F4 that arrives as a plain key event instead of through the shortcut made in the
// constructor. Other keys go on to QDialog, which closes the dialog on Esc.
void TFrmParametros::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F4) {
        Imprimir();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- TfrmParCaixa ---

TfrmParCaixa::TfrmParCaixa(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParCaixa"), QStringLiteral("Parâmetros - Caixa"),
                       QStringLiteral("Lançamentos do livro caixa do período, com o saldo anterior e o do período."), pai)
{
    // The COALESCE in the account filter matters: in SQL a null TIPO compared with 'S' gives
    // neither true nor false, so accounts without a type would drop out of the list. With it, only
    // those marked 'S' are left out. The rows appear on the form in the order of these calls.
    cbConta = NovoPick(QStringLiteral("Conta"), {QStringLiteral("CONTAS"), QStringLiteral("DESCRICAO"), QStringLiteral("<todas as contas>"),
                                                 QStringLiteral("COALESCE(TIPO, '') <> 'S'")});
    cbPlano = NovoPick(QStringLiteral("Plano de Contas"), {QStringLiteral("PLANO"), QStringLiteral("DESCRICAO"), QStringLiteral("<todas os plano de contas>"), {}});
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    NovoPeriodo();
}

// Collects the filters and adds one setting that is not on the screen. Whether the previous
// balance is hidden comes from the EMPRESA row of d_.idEmpresa, the company in use, and not from
// the company picked in cbEmpresa. Only a trimmed 'S' hides it; a null column counts as 'N'.
TParLivroCaixa TfrmParCaixa::Parametros() const
{
    TParLivroCaixa p;
    p.conta = cbConta->Escolhido();
    p.plano = cbPlano->Escolhido();
    p.empresa = cbEmpresa->Escolhido();
    p.periodo = Periodo();
    p.ocultarSaldoAnterior =
        d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(OCULTAR_SALDO_ANTERIOR, 'N') FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
            .toString()
            .trimmed()
        == QLatin1String("S");
    d_.Conexao.commit();
    return p;
}

// Replaces the base class's preview, because this report is an HTML page and Montar returns an
// empty one. The base class's button and F4 reach this version since the method is virtual.
void TfrmParCaixa::btnImpClick()
{
    TLog::Passo(QStringLiteral("Financeiro"), QStringLiteral("relatório do caixa"), QStringLiteral("imprimir a lista"));
    // The form stays disabled during the build so that it cannot be started a second time. It must
    // be enabled again on both ways out, before the page or a message appears, or the user would
    // return to a dead form.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TSaldosLivroCaixa s;
        auto r = MontarLivroCaixa(d_.Conexao, Parametros(), &s);
        // The final balance is stored before the row count is looked at, so vSaldoMes is updated
        // even when the period has no entries and only the warning is shown.
        vSaldoMes = s.final();
        if (r->QtdLinhas() > 0)
            TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("relatório do caixa"), QStringLiteral("%1 lançamentos no relatório").arg(r->QtdLinhas()));
        setEnabled(true);
        mostrar(*r, QStringLiteral("Nada para imprimir"),
                QStringLiteral("Nenhum lançamento no filtro escolhido. Troque o período, a conta ou o plano e imprima de novo."));
    } catch (const std::exception &e) {
        setEnabled(true);
        QApplication::restoreOverrideCursor();
        TGanchoErro::AoFalhar(this, e);
    }
}

// --- TfrmRelProdutosVendidos ---

TfrmRelProdutosVendidos::TfrmRelProdutosVendidos(TDados &dados, QWidget *pai) : QDialog(pai), d_(dados)
{
    // The period starts as the current month up to today. The position in cbOrdem is handed to
    // MontarProdutosNcm as a number, so the order of its entries is part of the contract with the
    // report.
    setObjectName(QStringLiteral("TfrmRelProdutosVendidos"));
    setWindowTitle(QStringLiteral("Relatório Sintético de Produtos Vendidos (NCM)"));
    resize(640, 360);
    QVBoxLayout *corpo = kitestoque::Janela(this, windowTitle(),
                                            QStringLiteral("Lista consolidada de tudo que foi vendido no período, com NCM, unidade, quantidade e valor "
                                                           "por produto. Impressão A4 ou 80mm (térmica) pelo próprio relatório."));
    auto *form = new QFormLayout;
    corpo->addWidget(kitestoque::Cartao(this, QString(), form));
    corpo->addStretch(1);
    const QDate hoje = QDate::currentDate();
    dtIni = novaData(this, QDate(hoje.year(), hoje.month(), 1));
    dtFim = novaData(this, hoje);
    auto *linha = new QHBoxLayout;
    linha->addWidget(dtIni);
    linha->addWidget(new QLabel(QStringLiteral("até"), this));
    linha->addWidget(dtFim);
    linha->addStretch(1);
    form->addRow(QStringLiteral("Período:"), linha);
    cbOrdem = new QComboBox(this);
    cbOrdem->addItems({QStringLiteral("Descrição do produto"), QStringLiteral("Maior valor vendido"), QStringLiteral("Maior quantidade vendida"),
                       QStringLiteral("NCM")});
    form->addRow(QStringLiteral("Ordenar por:"), cbOrdem);
    ckSoSemNcm = new QCheckBox(QStringLiteral("Somente produtos sem NCM válido"), this);
    form->addRow(QString(), ckSoSemNcm);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("Gerar Relatório"), QStringLiteral("Gera o relatório do período"), fnImprimir, kitestoque::GlImprimir,
                         [this] { btnGerarClick(); });
    kitestoque::NoRodape(rodape, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });
}

void TfrmRelProdutosVendidos::btnGerarClick()
{
    // The struct is filled by position, so the values must stay in the order of its fields. A
    // period of one day is accepted: 10/05 to 10/05 passes, while 10/05 to 09/05 is refused. The
    // check comes before the wait cursor is set, so the early return has nothing to undo.
    TParNcm p{dtIni->date(), dtFim->date(), cbOrdem->currentIndex(), ckSoSemNcm->isChecked(), d_.idEmpresa};
    if (p.fim < p.inicio) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Período inválido: a data final é menor que a inicial."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        auto r = MontarProdutosNcm(d_.Conexao, p);
        mostrar(*r, QStringLiteral("Atenção"), QStringLiteral("Nenhum produto vendido no período/filtro informado."));
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        TGanchoErro::AoFalhar(this, e);
    }
}

// --- TfrmHistorico_usuario ---

TfrmHistorico_usuario::TfrmHistorico_usuario(TDados &dados, QWidget *pai) : QDialog(pai), d_(dados)
{
    // Builds the filters and the two tabs, loads the choices from the log and the registers, and
    // ends with a first search. That search needs the grid, the memo and a valid period, so it has
    // to remain the last step.
    setObjectName(QStringLiteral("TfrmHistorico_usuario"));
    setWindowTitle(QStringLiteral("Histórico de Usuários"));
    resize(1100, 680);
    auto *raiz = new QVBoxLayout(this);
    auto *grupo = new QGroupBox(QStringLiteral("Filtrar Histórico"), this);
    auto *g = new QFormLayout(grupo);
    cbTela = new QComboBox(grupo);
    cbOperacao = new QComboBox(grupo);
    // Screen and operation can be typed as well as picked, since Filtro reads the current text and
    // not an index. NoInsert keeps what was typed from being added to the list when Enter is
    // pressed.
    for (QComboBox *c : {cbTela, cbOperacao}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(300);
    }
    MaskInicio = new QLineEdit(grupo);
    MaskFim = new QLineEdit(grupo);
    for (QLineEdit *e : {MaskInicio, MaskFim})
        e->setInputMask(QStringLiteral("99/99/0000;_"));
    cbUsuario = new TPickBox(grupo);
    cbEmpresa = new TPickBox(grupo);
    edtReg = new QLineEdit(grupo);
    auto *periodo = new QHBoxLayout;
    periodo->addWidget(MaskInicio);
    periodo->addWidget(new QLabel(QStringLiteral("até"), grupo));
    periodo->addWidget(MaskFim);
    periodo->addStretch(1);
    g->addRow(QStringLiteral("Tela"), cbTela);
    g->addRow(QStringLiteral("Operação"), cbOperacao);
    g->addRow(QStringLiteral("Período"), periodo);
    g->addRow(QStringLiteral("Usuário"), cbUsuario);
    g->addRow(QStringLiteral("Empresa"), cbEmpresa);
    g->addRow(QStringLiteral("Registro"), edtReg);
    auto *botoes = new QHBoxLayout;
    auto *btnFiltrar = new QPushButton(QStringLiteral("Filtrar"), grupo);
    auto *btnLimpar = new QPushButton(QStringLiteral("Limpar"), grupo);
    botoes->addWidget(btnFiltrar);
    botoes->addWidget(btnLimpar);
    botoes->addStretch(1);
    g->addRow(botoes);
    raiz->addWidget(grupo);
    abas = new QTabWidget(this);
    grade = novaGrade(abas, {QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Usuário"), QStringLiteral("Tela"), QStringLiteral("Operação"),
                             QStringLiteral("Registro"), QStringLiteral("Descrição")});
    memo = new QPlainTextEdit(abas);
    memo->setReadOnly(true);
    abas->addTab(grade, QStringLiteral("Lista de Movimentações"));
    abas->addTab(memo, QStringLiteral("Detalhes"));
    raiz->addWidget(abas, 1);
    connect(btnFiltrar, &QPushButton::clicked, this, &TfrmHistorico_usuario::btnFiltrarClick);
    connect(btnLimpar, &QPushButton::clicked, this, &TfrmHistorico_usuario::btnLimparClick);
    connect(grade, &QTableWidget::currentCellChanged, this, &TfrmHistorico_usuario::dsLogMasterDataChange);

    // The opening period is the whole current month, to its last day and not to today. In February
    // 2024, for instance, it runs from 01/02/2024 to 29/02/2024.
    const QDate hoje = QDate::currentDate();
    MaskInicio->setText(Data(QDate(hoje.year(), hoje.month(), 1)));
    MaskFim->setText(Data(QDate(hoje.year(), hoje.month(), hoje.daysInMonth())));
    cbTela->addItems(TelasDoLog(d_.Conexao));
    cbOperacao->addItems(OperacoesDoLog(d_.Conexao));
    cbUsuario->Carregar(LerPick(d_.Conexao, {QStringLiteral("USUARIOS"), QStringLiteral("LOGIN"), QStringLiteral("<Todos>"), {}}));
    cbEmpresa->Carregar(LerPick(d_.Conexao, PickEmpresas()));
    btnFiltrarClick();
}

// Reads the filter fields and may throw: lerData rejects an incomplete or impossible date. For
// this reason btnFiltrarClick calls it inside its try block. User and company are passed as keys,
// screen and operation as text.
TFiltroLog TfrmHistorico_usuario::Filtro() const
{
    TFiltroLog f;
    f.empresa = cbEmpresa->Chave();
    f.usuario = cbUsuario->Chave();
    f.tela = cbTela->currentText();
    f.operacao = cbOperacao->currentText();
    f.registro = edtReg->text();
    f.inicio = lerData(MaskInicio->text());
    f.fim = lerData(MaskFim->text());
    return f;
}

// Runs the search and refills the grid. If the filter or the query fails, lista is not assigned
// and the method returns, so the earlier result stays on the screen and still matches the stored
// rows.
void TfrmHistorico_usuario::btnFiltrarClick()
{
    try {
        lista = ListarLog(d_.Conexao, Filtro());
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    // These names run parallel to the column titles given to novaGrade, with the date in column 0
    // and the time in column 1, which get their own formatting. Grid row i shows row i of lista,
    // and dsLogMasterDataChange relies on that match.
    static const char *campos[] = {"DATA", "HORA", "LOGIN", "TELA", "OPERACAO", "REGISTRO", "DESCRICAO"};
    grade->setRowCount(lista.linhas());
    for (int i = 0; i < lista.linhas(); ++i)
        for (int c = 0; c < 7; ++c) {
            const QVariant v = lista.valor(i, QString::fromLatin1(campos[c]));
            const QString t = c == 0 ? Data(v.toDate()) : c == 1 ? v.toTime().toString(QStringLiteral("HH:mm:ss")) : v.toString().trimmed();
            grade->setItem(i, c, new QTableWidgetItem(t));
        }
    grade->resizeColumnsToContents();
    if (lista.linhas() > 0)
        grade->selectRow(0);
    // The direct call is needed because selecting row 0 sends no currentCellChanged when it was
    // already current, and the memo would keep the detail of the former search. With an empty
    // result it clears the memo.
    dsLogMasterDataChange();
}

// Returns the two picks to key 0, blanks the two texts and searches again with the period as it
// stands. The blanking has to follow setCurrentIndex, which writes the text of the first entry
// into the edit field.
void TfrmHistorico_usuario::btnLimparClick()
{
    cbUsuario->PorChave(0);
    cbEmpresa->PorChave(0);
    cbTela->setCurrentIndex(0);
    cbTela->setEditText(QString());
    cbOperacao->setCurrentIndex(0);
    cbOperacao->setEditText(QString());
    btnFiltrarClick();
}

// Shows the detail of the current row, fetched by its CODIGO each time the row changes. The range
// test covers row -1, when nothing is current, and the signals sent while the grid still has a
// different number of rows than lista.
void TfrmHistorico_usuario::dsLogMasterDataChange()
{
    const int r = grade->currentRow();
    memo->setPlainText(r >= 0 && r < lista.linhas() ? DetalheLog(d_.Conexao, lista.valor(r, QStringLiteral("CODIGO")).toInt()) : QString());
}

// --- TFrmdfe ---

TFrmdfe::TFrmdfe(TDados &dados, QWidget *pai) : QWidget(pai), d_(dados)
{
    // Lays out the period, a grid for each document type and the three totals, but runs no query;
    // showEvent does that. Both grids use the same titles because one routine fills them. The
    // period runs from the first of the month, made by putting "01/" before the month and year, to
    // today.
    setObjectName(QStringLiteral("TFrmdfe"));
    setWindowTitle(QStringLiteral("Documentos Fiscais Emitidos"));
    auto *raiz = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Consulta Documentos Fiscais Emitidos"), this);
    QFont f = titulo->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    titulo->setFont(f);
    raiz->addWidget(titulo);
    auto *grupo = new QGroupBox(QStringLiteral(" Filtrar "), this);
    auto *hg = new QHBoxLayout(grupo);
    maskInicio = new QLineEdit(grupo);
    maskFim = new QLineEdit(grupo);
    for (QLineEdit *e : {maskInicio, maskFim}) {
        e->setInputMask(QStringLiteral("99/99/0000;_"));
        e->setMaximumWidth(120);
    }
    const QDate hoje = QDate::currentDate();
    maskInicio->setText(QStringLiteral("01/") + hoje.toString(QStringLiteral("MM/yyyy")));
    maskFim->setText(Data(hoje));
    hg->addWidget(new QLabel(QStringLiteral("Período de"), grupo));
    hg->addWidget(maskInicio);
    hg->addWidget(new QLabel(QStringLiteral("até"), grupo));
    hg->addWidget(maskFim);
    auto *btnFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), grupo);
    hg->addWidget(btnFiltrar);
    hg->addStretch(1);
    raiz->addWidget(grupo);
    auto *abas = new QTabWidget(this);
    const QStringList titulos{QStringLiteral("Número"), QStringLiteral("Chave"), QStringLiteral("Emissão"), QStringLiteral("Total"), QStringLiteral("Situação")};
    gradeNfce = novaGrade(abas, titulos);
    gradeNfe = novaGrade(abas, titulos);
    abas->addTab(gradeNfce, QStringLiteral("NFC-e"));
    abas->addTab(gradeNfe, QStringLiteral("NF-e"));
    raiz->addWidget(abas, 1);
    auto *barra = new QHBoxLayout;
    ttnfce = new QLabel(QStringLiteral("0,00"), this);
    ttnfe = new QLabel(QStringLiteral("0,00"), this);
    ttgeral = new QLabel(QStringLiteral("0,00"), this);
    for (auto [rotulo, valor] : {std::pair{"Total NFC-e :", ttnfce}, std::pair{"Total NF-e :", ttnfe}, std::pair{"Total Geral :", ttgeral}}) {
        barra->addWidget(new QLabel(QString::fromUtf8(rotulo), this));
        QFont b = valor->font();
        b.setBold(true);
        valor->setFont(b);
        barra->addWidget(valor);
        barra->addSpacing(24);
    }
    barra->addStretch(1);
    auto *cxSair = new QPushButton(QStringLiteral("Fechar"), this);
    barra->addWidget(cxSair);
    raiz->addLayout(barra);
    connect(btnFiltrar, &QPushButton::clicked, this, &TFrmdfe::btnFiltrarClick);
    connect(cxSair, &QPushButton::clicked, this, &TFrmdfe::cxSairClick);
}

// Searches on every show event, so coming back to the screen brings up newly issued documents. The
// period is not reset, and the dates the user typed are used again.
void TFrmdfe::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    btnFiltrarClick();
}

// Reads the documents of the current company and refreshes both grids and the totals. The query
// comes before any widget is touched, so an invalid date or a failed read leaves the earlier lists
// and totals in place.
void TFrmdfe::btnFiltrarClick()
{
    try {
        const TDocumentosEmitidos d = DocumentosEmitidos(d_.Conexao, d_.idEmpresa, lerData(maskInicio->text()), lerData(maskFim->text()));
        // The two document types have the same columns but different status wording, so the flag
        // chooses which function translates SITUACAO. The values in c follow the order of the
        // titles set in the constructor.
        auto encher = [](QTableWidget *g, const relatorio::TTabela &t, bool nfce) {
            g->setRowCount(t.linhas());
            for (int i = 0; i < t.linhas(); ++i) {
                const QString sit = t.valor(i, QStringLiteral("SITUACAO")).toString().trimmed();
                const QStringList c{t.valor(i, QStringLiteral("NUMERO")).toString(), t.valor(i, QStringLiteral("CHAVE")).toString().trimmed(),
                                    Data(t.valor(i, QStringLiteral("DATA_EMISSAO")).toDate()),
                                    relatorio::formatarValor(t.valor(i, QStringLiteral("TOTAL")), QStringLiteral(",0.00")),
                                    nfce ? nfce::RotuloDaLinha(sit) : nfe::NomeDaSituacao(sit)};
                for (int k = 0; k < c.size(); ++k) {
                    // Column 4 is the status. When the translation comes back empty the stored
                    // code is shown instead, so a status without a label is still visible. Column
                    // 3, the amount, is right-aligned to line up the decimals.
                    auto *item = new QTableWidgetItem(c[k].isEmpty() && k == 4 ? sit : c[k]);
                    if (k == 3)
                        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    g->setItem(i, k, item);
                }
            }
            g->resizeColumnsToContents();
        };
        encher(gradeNfce, d.nfce, true);
        encher(gradeNfe, d.nfe, false);
        // The totals come with the query result and are not added up from the grid rows, so they
        // need not equal the sum of what is listed.
        auto fmt = [](const db::Decimal &v) { return relatorio::formatarValor(QVariant::fromValue(v), QStringLiteral(",0.00")); };
        ttnfce->setText(fmt(d.totalNfce));
        ttnfe->setText(fmt(d.totalNfe));
        ttgeral->setText(fmt(d.totalGeral()));
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

} // namespace relatorios

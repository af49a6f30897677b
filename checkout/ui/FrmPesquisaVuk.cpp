/*
 * Runs the sale's look-up windows: a product search that refills its grid as the filters change, a
 * price check, a quick customer form and the way into the product form. The dialogs mainly build
 * widgets and route keys, while the search SQL, the price rule and the customer row come from the
 * vuk functions and objects they call. In the customer form the row held by regras_ is the
 * reference: fields are collected into it before a rule runs, and refreshed from its result
 * afterwards. The functions at the end are the entry points, and the dialogs they build live only
 * for the call.
 */
#include "ui/pessoas/ConsCliForNFe.h"
#include "checkout/ui/FrmPesquisaVuk.h"

#include "checkout/CadastrosVuk.h"
#include "core/access/ui/Supervisor.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/QueryModel.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Reads the literal as UTF-8, so accented captions such as "Código" come out right whatever the
// system's locale.
QString SFrmPesquisaVuk(const char *s) { return QString::fromUtf8(s); }

// The style and tone are derived from funcao, so buttons with the same function look alike and
// callers give only the text and the hint. The button belongs to pai, which deletes it.
TBotaoBS *botaoFrmPesquisaVuk(const QString &texto, const QString &dica, TFuncaoBotao funcao, QWidget *pai)
{
    auto *b = new TBotaoBS(pai);
    b->PorFuncao(funcao);
    b->PorEstilo(EstiloDaFuncao(funcao));
    b->PorTom(TomDaFuncao(funcao, false));
    b->setText(texto);
    b->PorDica(dica);
    return b;
}

// Upper case as the operator types, keeping the cursor.
void maiusculas(QLineEdit *e)
{
    // textEdited fires only for the user's edits, so the setText inside doesn't call this lambda
    // again and text loaded by the program keeps its case. setText still emits textChanged, so a
    // search tied to that signal also runs on the upper-case text. It moves the cursor to the end
    // too, which is why the position is saved first.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        const QString u = t.toUpper();
        if (u != t) {
            const int pos = e->cursorPosition();
            e->setText(u);
            e->setCursorPosition(pos);
        }
    });
}

// Whole-row, single selection without editing: the caller works with one current row, and a key
// typed on the grid can't open an editor.
QTableView *grade(QWidget *pai)
{
    auto *g = new QTableView(pai);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

// ---------------------------------------------------------------- detailed search

TfrmPesquisa::TfrmPesquisa(TDados &dados, QWidget *parent)
    : QDialog(parent), dados_(dados), modelo_(std::make_unique<db::QueryModel>(dados.Conexao))
{
    setWindowTitle(QStringLiteral("Pesquisa Detalhada"));
    resize(900, 560);
    auto *v = new QVBoxLayout(this);
    auto *campos = new QGridLayout;
    // Builds one label and filter pair in column col and stores the new edit in the member passed
    // by reference. Each field gets the live search and the event filter here, so a filter added
    // through this helper needs only its place in Pesquisar and its key in keyPressEvent.
    auto campo = [&](const QString &rotulo, int col, QLineEdit *&e) {
        campos->addWidget(new QLabel(rotulo, this), 0, col);
        e = new QLineEdit(this);
        campos->addWidget(e, 1, col);
        connect(e, &QLineEdit::textChanged, this, &TfrmPesquisa::Pesquisar);
        e->installEventFilter(this);
    };
    // The F-keys in these labels are only text; keyPressEvent does the work, so a label and its
    // case there must change together.
    campo(SFrmPesquisaVuk("F2 | Código"), 0, edtCodigo);
    campo(SFrmPesquisaVuk("F3 | Descrição"), 1, edtDescricao);
    campo(SFrmPesquisaVuk("F4 | Referência"), 2, edtReferencia);
    campo(SFrmPesquisaVuk("F5 | Localização"), 3, edtLocalizacao);
    campo(SFrmPesquisaVuk("F6 | Marca"), 4, edtMarca);
    campo(SFrmPesquisaVuk("F7 | Código de Barras"), 5, edtCodBarra);
    campos->setColumnStretch(1, 3);
    // At most nine digits, so the largest code, 999999999, still fits a 32-bit integer. Zero
    // digits are allowed because an empty field is a valid state of the filter.
    edtCodigo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edtCodigo));
    for (QLineEdit *e : {edtDescricao, edtReferencia, edtLocalizacao, edtMarca, edtCodBarra})
        maiusculas(e);
    v->addLayout(campos);
    grdProdutos = grade(this);
    // The first rows come at once; the grid asks for the next page as it scrolls.
    modelo_->setPageSize(vuk::LinhasPorPaginaPesquisa);
    // The view doesn't own the model: modelo_ does, and as a member it is destroyed before the
    // child widgets. Qt's views cope with their model going away first.
    grdProdutos->setModel(modelo_.get());
    // Enter has to be caught on the grid itself, since the dialog's own handler would take it as a
    // move to the next field.
    grdProdutos->installEventFilter(this);
    connect(grdProdutos, &QTableView::doubleClicked, this, [this] { Escolher(); });
    v->addWidget(grdProdutos, 1);
    auto *rodape = new QHBoxLayout;
    auto *btnPesquisar = botaoFrmPesquisaVuk(QStringLiteral("F8 | Pesquisar"), QStringLiteral("Pesquisa e vai para a lista"), fnConsultar, this);
    auto *btnSair = botaoFrmPesquisaVuk(QStringLiteral("Esc | Sair"), QStringLiteral("Fecha sem escolher"), fnSair, this);
    connect(btnPesquisar, &TBotaoBS::clicked, this, [this] { Pesquisar(); grdProdutos->setFocus(); });
    connect(btnSair, &TBotaoBS::clicked, this, &QDialog::reject);
    rodape->addStretch();
    rodape->addWidget(btnPesquisar);
    rodape->addWidget(btnSair);
    v->addLayout(rodape);
    // Read once per dialog, before the first search in showEvent. A change to these settings shows
    // up when the window is next opened.
    ajustes_ = vuk::LerAjustesPesquisa(dados_.Conexao, dados_.idEmpresa);
}

// Defined here because the header only forward-declares db::QueryModel, and unique_ptr needs the
// complete type to delete it.
TfrmPesquisa::~TfrmPesquisa() = default;

// Searches on every show, so the list is already filled before anything is typed, then puts the
// cursor in the description, the second filter of the row.
void TfrmPesquisa::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    dados_.vForm = this;
    Pesquisar();
    edtDescricao->setFocus();
}

void TfrmPesquisa::Pesquisar()
{
    // The values are matched to the struct's members by position. All six are strings, so a
    // swapped pair would still compile and would filter by the wrong field.
    const vuk::TFiltroPesquisa f{edtCodigo->text(), edtDescricao->text(), edtReferencia->text(),
                                 edtLocalizacao->text(), edtMarca->text(), edtCodBarra->text()};
    const auto s = vuk::PesquisaDetalhada(dados_.Conexao, f, ajustes_.PorParte, ajustes_.SomenteComEstoque);
    modelo_->setQuery(s.Sql, s.Parametros);
    // Titles go by column position and must follow the order of the columns in the SELECT that
    // PesquisaDetalhada builds.
    const char *titulos[] = {"Código", "Descrição", "Marca", "Preço", "Estoque"};
    for (int i = 0; i < 5; ++i)
        modelo_->setHeader(i, SFrmPesquisaVuk(titulos[i]));
    // Selecting the first row gives Escolher and the arrow keys a current row to start from, so
    // typing a filter and pressing Enter on the list takes the best placed product.
    if (modelo_->rowCount() > 0)
        grdProdutos->selectRow(0);
}

void TfrmPesquisa::Escolher()
{
    // With an empty list there is no current index, so Enter or a double click leaves the dialog
    // open and vDescricao untouched.
    const QModelIndex i = grdProdutos->currentIndex();
    if (!i.isValid())
        return;
    // Read by field name, so the order of the grid's columns doesn't matter here. The result is
    // the trimmed description, not the product's code.
    vDescricao = modelo_->value(i.row(), QStringLiteral("DESCRICAO")).toString().trimmed();
    accept();
}

bool TfrmPesquisa::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (o == grdProdutos && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            Escolher();
            return true;
        }
        // Up and Down in the reference field move the list's selection while the focus stays in
        // the field, so the operator can go on typing.
        if (o == edtReferencia && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            // The row is held inside the list: with 10 rows and row 9 current, Down asks for 10
            // and gets 9. Without a current row the index is -1, so Down gives 0 and Up, asking
            // for -2, gives 0 too. The inner max keeps the upper limit at 0 on an empty list,
            // because std::clamp requires its low bound not to exceed the high one.
            const int linha = std::clamp(grdProdutos->currentIndex().row() + (k->key() == Qt::Key_Down ? 1 : -1), 0,
                                         std::max(0, modelo_->rowCount() - 1));
            grdProdutos->selectRow(linha);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmPesquisa::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: edtCodigo->setFocus(); return;
    case Qt::Key_F3: edtDescricao->setFocus(); return;
    case Qt::Key_F4: edtReferencia->setFocus(); return;
    case Qt::Key_F5: edtLocalizacao->setFocus(); return;
    case Qt::Key_F6: edtMarca->setFocus(); return;
    case Qt::Key_F7: edtCodBarra->setFocus(); return;
    case Qt::Key_F8: Pesquisar(); grdProdutos->setFocus(); return;
    // Clearing the result before rejecting keeps the promise that an empty vDescricao means
    // nothing was chosen.
    case Qt::Key_Escape: vDescricao.clear(); reject(); return;
    case Qt::Key_Return:
    // Enter walks through the fields. Passing it to QDialog would press the default button
    // instead.
    case Qt::Key_Enter: focusNextChild(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- price check

TFrmBuscaPreco::TFrmBuscaPreco(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setWindowTitle(SFrmPesquisaVuk("Busca Preço"));
    resize(640, 220);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(SFrmPesquisaVuk("Passe o Código de Barras, Descrição ou Referência"), this));
    edtBusca = new QLineEdit(this);
    maiusculas(edtBusca);
    v->addWidget(edtBusca);
    lblProduto = new QLabel(this);
    lblPreco = new QLabel(this);
    QFont f = lblPreco->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    lblPreco->setFont(f);
    v->addWidget(lblProduto);
    v->addWidget(lblPreco);
    // Searches on each change of the text, so a scanned code needs no key after it.
    connect(edtBusca, &QLineEdit::textChanged, this, &TFrmBuscaPreco::Buscar);
    db::Query q(dados_.Conexao);
    // One parameter row is enough; without any, prefixo_ stays empty and is passed on like that.
    q.exec(QStringLiteral("SELECT FIRST 1 PREFIXO_BALANCA FROM VENDAS_PARAMETROS"));
    if (q.next())
        prefixo_ = q.field(0).asString().trimmed();
}

void TFrmBuscaPreco::Buscar()
{
    // An empty result blanks both labels, so the price of the previous product doesn't stay on
    // screen beside a text that matches nothing.
    const auto r = vuk::BuscarPreco(dados_.Conexao, dados_.idEmpresa, edtBusca->text(), prefixo_);
    lblProduto->setText(r ? r->Produto : QString());
    lblPreco->setText(r ? r->Preco : QString());
}

// ---------------------------------------------------------------- quick customer register

TfrmCadPessoaRapido::TfrmCadPessoaRapido(TDados &dados, QWidget *parent)
    : QDialog(parent), dados_(dados), regras_(dados)
{
    setWindowTitle(SFrmPesquisaVuk("Cadastro Rápido de Cliente"));
    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(SFrmPesquisaVuk("<b>Cadastro Rápido de Cliente</b><br>O básico para faturar: nome, contato e endereço. "
                                "O cadastro completo fica em Cadastros &gt; Pessoas."), this);
    v->addWidget(titulo);
    auto *card = new QWidget(this);
    card->setStyleSheet(QStringLiteral("background: white;"));
    auto *g = new QFormLayout(card);
    // Creates one field, stores it in the member passed by reference and adds it to the form, so
    // the order of the calls is the order on screen and, by default, the Tab order.
    auto linha = [&](const QString &rotulo, QLineEdit *&e, bool somenteLeitura = false) {
        e = new QLineEdit(card);
        e->setReadOnly(somenteLeitura);
        g->addRow(rotulo, e);
    };
    linha(SFrmPesquisaVuk("Código"), edtCodigo, true);
    linha(QStringLiteral("Nome"), edtNome);
    linha(SFrmPesquisaVuk("Endereço"), edtEndereco);
    btnCEP = botaoFrmPesquisaVuk(QStringLiteral("Buscar"), QStringLiteral("Busca o endereço pelo CEP (ou F2 no campo)"), fnConsultar, card);
    g->addRow(QString(), btnCEP);
    linha(QStringLiteral("Bairro"), edtBairro);
    linha(QStringLiteral("CEP"), edtCep);
    linha(SFrmPesquisaVuk("Cód. IBGE"), edtCodMun);
    cbCidade = new QComboBox(card);
    cbCidade->setMaxVisibleItems(16);
    cbCidade->view()->setMinimumWidth(420);
    g->addRow(QStringLiteral("Cidade"), cbCidade);
    linha(QStringLiteral("Apelido"), edtApelido);
    linha(SFrmPesquisaVuk("Número"), edtNumero);
    linha(QStringLiteral("Celular"), edtCelular);
    linha(QStringLiteral("Complemento"), edtComplemento);
    cbUF = new QComboBox(card);
    cbUF->addItems(QStringLiteral("AC,AL,AM,AP,BA,CE,DF,ES,GO,MA,MG,MS,MT,PA,PB,PE,PI,PR,RJ,RN,RO,RR,RS,SC,SE,SP,TO").split(QLatin1Char(',')));
    g->addRow(QStringLiteral("UF"), cbUF);
    v->addWidget(card, 1);
    for (QLineEdit *e : {edtNome, edtEndereco, edtBairro, edtApelido, edtComplemento})
        maiusculas(e);
    auto *rodape = new QHBoxLayout;
    btnGravar = botaoFrmPesquisaVuk(SFrmPesquisaVuk("F5 · Salvar"), QStringLiteral("Grava o cliente"), fnGravar, this);
    btnSair = botaoFrmPesquisaVuk(SFrmPesquisaVuk("ESC · Sair"), QStringLiteral("Fecha sem gravar"), fnSair, this);
    rodape->addStretch();
    rodape->addWidget(btnGravar);
    rodape->addWidget(btnSair);
    v->addLayout(rodape);
    connect(btnCEP, &TBotaoBS::clicked, this, &TfrmCadPessoaRapido::BuscarCep);
    connect(btnGravar, &TBotaoBS::clicked, this, &TfrmCadPessoaRapido::Gravar);
    connect(btnSair, &TBotaoBS::clicked, this, [this] {
        // The typed values go into the row first, so the rules decide about leaving with what is
        // on screen.
        recolher();
        regras_.Sair();   // asks; only "Sim" leaves
        if (!regras_.Editando())
            reject();
    });
    // These three have rules of their own on leaving the field or on a key; eventFilter tells them
    // apart by address.
    edtApelido->installEventFilter(this);
    edtCep->installEventFilter(this);
    cbCidade->installEventFilter(this);

    // The city list of the data module's cities.
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, UF FROM CIDADE ORDER BY DESCRICAO"));
    // The blank first entry carries code 0, which stands for no city: mostrar falls back to it and
    // eventFilter ignores it.
    cbCidade->addItem(QString(), 0);
    while (q.next())
        cbCidade->addItem(q.field(1).asString().trimmed() + QStringLiteral(" - ") + q.field(2).asString().trimmed(),
                          int(q.field(0).asInt()));
}

void TfrmCadPessoaRapido::Abrir(int codigo, const QString &celular)
{
    // The rules load or start the row first; mostrar then only copies it.
    regras_.Abrir(codigo, celular);
    mostrar();
}

// Fills the fields from the row, replacing whatever was typed and not yet collected. Any caller in
// the middle of an edit must therefore call recolher before it.
void TfrmCadPessoaRapido::mostrar()
{
    const auto &l = regras_.Linha;
    auto t = [&](const char *c) { return l.value(QLatin1String(c)).toString().trimmed(); };
    edtCodigo->setText(t("CODIGO"));
    edtNome->setText(t("RAZAO"));
    edtEndereco->setText(t("ENDERECO"));
    edtBairro->setText(t("BAIRRO"));
    edtCep->setText(t("CEP"));
    edtCodMun->setText(t("CODMUN"));
    edtApelido->setText(t("FANTASIA"));
    edtNumero->setText(t("NUMERO"));
    edtCelular->setText(t("CELULAR1"));
    edtComplemento->setText(t("COMPLEMENTO"));
    cbUF->setCurrentText(t("UF"));
    // An empty CODMUN turns into 0 and finds the blank entry. A code that isn't in the list gives
    // -1, which max raises to 0, so the blank entry is shown again.
    const int i = cbCidade->findData(l.value(QStringLiteral("CODMUN")).toInt());
    cbCidade->setCurrentIndex(std::max(0, i));
}

void TfrmCadPessoaRapido::recolher()
{
    // Outside an edit there is no row to write to, so the call does nothing and callers needn't
    // check.
    if (!regras_.Editando())
        return;
    regras_.Definir(QStringLiteral("RAZAO"), edtNome->text());
    regras_.Definir(QStringLiteral("ENDERECO"), edtEndereco->text());
    regras_.Definir(QStringLiteral("BAIRRO"), edtBairro->text());
    regras_.Definir(QStringLiteral("CEP"), edtCep->text());
    bool ok = false;
    // Text that isn't a whole number, the empty text included, is stored as a null value instead
    // of 0. The city combo isn't read here: its choice reaches the row through eventFilter, by way
    // of this field.
    const int codMun = edtCodMun->text().trimmed().toInt(&ok);
    regras_.Definir(QStringLiteral("CODMUN"), ok ? QVariant(codMun) : QVariant());
    regras_.Definir(QStringLiteral("FANTASIA"), edtApelido->text());
    regras_.Definir(QStringLiteral("NUMERO"), edtNumero->text());
    regras_.Definir(QStringLiteral("CELULAR1"), edtCelular->text());
    regras_.Definir(QStringLiteral("COMPLEMENTO"), edtComplemento->text());
    regras_.Definir(QStringLiteral("UF"), cbUF->currentText());
}

void TfrmCadPessoaRapido::BuscarCep()
{
    // Collecting first hands the typed CEP to the rules and keeps the other fields' edits from
    // being overwritten by mostrar.
    recolher();
    regras_.BuscarCep(cep::ClienteCep(vuk::ConfigCepDoSistema(dados_)));
    mostrar();
    edtEndereco->setFocus();
}

void TfrmCadPessoaRapido::Gravar()
{
    recolher();
    // The dialog closes only when the rules accept the row; otherwise it stays open with the
    // fields redrawn from it.
    if (regras_.Gravar())
        accept();
    else
        mostrar();
}

// Doesn't collect the fields itself, so the caller runs recolher first, as the Escape key does.
void TfrmCadPessoaRapido::Sair()
{
    if (regras_.Sair())
        reject();
}

bool TfrmCadPessoaRapido::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusOut && o == edtApelido) {
        recolher();
        regras_.SaiuDoApelido();
        mostrar();
    } else if (e->type() == QEvent::FocusOut && o == cbCidade) {
        // recolher writes the old code still shown in edtCodMun, so the chosen city must be set
        // after it. The field is then updated as well, or the next recolher would put the old code
        // back in the row.
        recolher();
        const int cod = cbCidade->currentData().toInt();
        if (cod > 0) {
            regras_.Definir(QStringLiteral("CODMUN"), cod);
            regras_.SaiuDaCidade(cod);
            edtCodMun->setText(QString::number(cod));
        }
    } else if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (o == edtCep && k->key() == Qt::Key_F2) {
            BuscarCep();
            return true;
        }
        // Enter on the combo closes its list and moves on, and is consumed so that the combo
        // doesn't handle it too.
        if (o == cbCidade && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            cbCidade->hidePopup();
            focusNextChild();
            return true;
        }
    }
    // Focus events go on to the base after the rules have run, so the widgets still see them.
    return QDialog::eventFilter(o, e);
}

void TfrmCadPessoaRapido::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // ActivationChange comes both on gaining and on losing activation; the test keeps only the
    // gain, so vForm returns to this dialog after a window opened over it closes.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        dados_.vForm = this;
}

void TfrmCadPessoaRapido::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F5: Gravar(); return;
    // Replaces QDialog's immediate reject, so Escape goes through the same question as the button.
    case Qt::Key_Escape: recolher(); Sair(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: focusNextChild(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- what the sale screen calls

namespace vuk {

QString AbrirPesquisaDetalhada(TDados &dados, QWidget *pai)
{
    // The dialog is new on each call, so any way out other than Escolher returns an empty string.
    TfrmPesquisa f(dados, pai);
    f.exec();
    return f.vDescricao;
}

void AbrirBuscaPreco(TDados &dados, QWidget *pai)
{
    TFrmBuscaPreco f(dados, pai);
    f.exec();
}

void AbrirCadastroRapido(TDados &dados, int codigo, const QString &celular, QWidget *pai)
{
    TfrmCadPessoaRapido f(dados, pai);
    // The row is loaded before exec, so the dialog appears already filled.
    f.Abrir(codigo, celular);
    f.exec();
}

int EscolherCliente(TDados &dados, QWidget *pai)
{
    return EscolherClienteFornecedor(dados.Conexao, pai);
}

bool CadastrarProdutoNovo(TDados &dados)
{
    // vAutorizar carries the answer of the prompt. It starts as true so that a supervisor, who
    // isn't asked, passes the test below.
    dados.vAutorizar = true;
    if (!dados.eSupervisor)
        TFrmSupervisor::Autorizar(QStringLiteral("Cadastrar um produto novo pelo VUK."));
    if (!dados.vAutorizar)
        return false;
    // The product form comes through a factory that may be unset, in programs built without it;
    // the operator is told and nothing opens.
    if (!FabricaFormProduto) {
        TDialogo::Avisar(QStringLiteral("Cadastro de produto"), QStringLiteral("O cadastro de produtos não está disponível neste programa."));
        return false;
    }
    auto form = FabricaFormProduto();
    // Code -1 is no existing product; the insert with the checkout's values follows, and the form
    // is adjusted before it is shown.
    form->AbrirProduto(-1);
    form->Inserir(ValoresNovoProduto(dados, dados.idEmpresa));
    form->AjustarParaCaixa();
    form->MostrarModal();
    QApplication::processEvents();
    // True means that the form was shown, not that a product was saved.
    return true;
}

} // namespace vuk

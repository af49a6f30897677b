/*
 * Shows the payment methods as a searchable list and edits one of them in a tabbed form, both as
 * pages of one dialog. The page index decides which buttons show and what the keys do. Opening a
 * record copies it to forma_, CarregarCadastro spreads it over the widgets, and lerTela lays the
 * widgets over that copy again for validation and saving. FSincronizando silences the combo and
 * check box handlers while the widgets are filled by code. Rights are read again before a record
 * is created, changed or deleted, and leaving the form runs the search again so the grid shows the
 * stored state.
 */
#include "finance/ui/TelaFormas.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/Recibos.h"
#include "finance/ui/ApoioTelasFicha.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace financeiro;
using namespace financeiro::telas;

namespace {

const QString kCtx = QStringLiteral("Cadastros");
const QString kEvento = QStringLiteral("Formas de pagamento");
const QString kMenuTelaFormas = QStringLiteral("MnFormadePagamento");

// The style sheet gives the group box a top margin and places the title inside it; without that
// margin the title would be drawn over the border.
QGroupBox *card(const QString &titulo, QWidget *pai)
{
    auto *g = new QGroupBox(titulo, pai);
    g->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; background: white; border: 1px solid #DEE2E6; border-radius: 6px; "
                                    "margin-top: 14px; padding: 8px; } QGroupBox::title { subcontrol-origin: margin; left: 8px; }"));
    return g;
}

QLabel *nota(const QString &t, QWidget *pai)
{
    auto *l = new QLabel(t, pai);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #6C757D; font-weight: normal;"));
    return l;
}

// The validator is a child of the field, so it is freed with it. The decimal form takes one comma
// or point and at most two digits after it: "2,5" and "2.75" can be typed, "2,755" cannot. An
// empty field is accepted in both forms, so lerTela has to give it a value.
QLineEdit *campoNumero(QWidget *pai, bool decimal)
{
    auto *e = new QLineEdit(pai);
    e->setFixedWidth(130);
    e->setAlignment(Qt::AlignRight);
    e->setValidator(new QRegularExpressionValidator(
        QRegularExpression(decimal ? QStringLiteral("[0-9]*[.,]?[0-9]{0,2}") : QStringLiteral("[0-9]*")), e));
    return e;
}

// Returns the code stored behind the caption, which is what the record keeps. An empty string
// stands both for the blank first item and for a combo with no current item, so callers need only
// one test.
QString codigoDoItem(const QComboBox *c) { return c->currentIndex() >= 0 ? c->currentData().toString() : QString(); }

} // namespace

TfrmFPG::TfrmFPG(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    TLog::Passo(kCtx, kEvento, QStringLiteral("abrindo a tela"));
    // lerDireitos passes this object name to LerDireitosTela, so it must be set before the rights
    // are read at the end of the constructor.
    setObjectName(QStringLiteral("TfrmFPG"));
    setWindowTitle(QStringLiteral("Formas de Pagamento"));
    setStyleSheet(QStringLiteral("TfrmFPG { background: #F4F6F9; }"));
    d_.aMenu = kMenuTelaFormas;
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Formas de Pagamento"));
    cab->PorSubtitulo(QStringLiteral("O que se cadastra aqui decide o que o caixa oferece na venda, para onde vai o dinheiro e o que sai no cupom fiscal."));
    cab->setMinimumHeight(64);
    // The position of a card is also the filter value: OnClicado stores it in FSituacao, which
    // goes to ConsultaFormas. AtualizarContadores sends its three counts in this same order, so
    // cards cannot be reordered here alone.
    std::vector<DefinicaoCartao> defs{{QStringLiteral("TODAS"), BS_PRIMARY, QStringLiteral("Mostra todas as formas")},
                                      {QStringLiteral("ATIVAS"), BS_SUCCESS, QStringLiteral("Mostra as formas ativas")},
                                      {QStringLiteral("INATIVAS"), BS_SECONDARY, QStringLiteral("Mostra as formas inativas")}};
    Cartoes = new TCartoesStatus(cab, defs, 104, 110, QStringLiteral("cartaoSit"), QStringLiteral("numSit"), QStringLiteral("rotSit"));
    Cartoes->OnClicado = [this](int i) {
        FSituacao = i;
        Pesquisar();
    };
    paginas = new QStackedWidget(this);
    // The list must be built first. It becomes page 0 and the form page 1, and AjustarBotoes,
    // EmEdicao, Novo and Alterar rely on those numbers.
    montarLista();
    montarEdicao();
    btnNovo = botao(QStringLiteral("F2 · Nova forma"), QStringLiteral("Cadastra uma forma de pagamento nova"), this);
    btnAlterar = botao(QStringLiteral("F3 · Alterar"), QStringLiteral("Abre a forma selecionada para edição"), this);
    btnExcluir = botao(QStringLiteral("Excluir"), QStringLiteral("Apaga a forma selecionada, se ela nunca tiver sido usada"), this);
    btnImprimir = botao(QStringLiteral("F4 · Imprimir"), QStringLiteral("Imprime a lista de formas de pagamento"), this);
    btnAtualizar = botao(QStringLiteral("F5 · Atualizar"), QStringLiteral("Recarrega a lista"), this);
    // Shares F2 with btnNovo. AjustarBotoes shows btnNovo on the list page only and this one on
    // the form page only, so the two captions are not seen together.
    btnGravar = botao(QStringLiteral("F2 · Gravar"), QStringLiteral("Grava a forma de pagamento"), this);
    btnSair = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), this);
    auto *rod = new QHBoxLayout;
    for (QPushButton *b : {btnNovo, btnAlterar, btnExcluir, btnImprimir, btnAtualizar, btnGravar})
        rod->addWidget(b);
    rod->addStretch();
    rod->addWidget(btnSair);
    auto *v = new QVBoxLayout(this);
    v->addWidget(cab);
    v->addWidget(paginas, 1);
    v->addLayout(rod);
    connect(btnNovo, &QPushButton::clicked, this, &TfrmFPG::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmFPG::Alterar);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmFPG::Excluir);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmFPG::Imprimir);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmFPG::Pesquisar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmFPG::Gravar);
    connect(btnSair, &QPushButton::clicked, this, &TfrmFPG::Cancelar);
    // The rights come first because AjustarBotoes turns them into button visibility.
    lerDireitos();
    AjustarBotoes();
    resize(1100, 720);
}

void TfrmFPG::montarLista()
{
    auto *lista = new QWidget(paginas);
    edtLoc = campoMaiusculo(lista, 35);
    edtLoc->setPlaceholderText(QStringLiteral("Buscar pelo nome"));
    // The filter lets the up and down arrows move the grid's row while the cursor stays in the
    // search field.
    edtLoc->installEventFilter(this);
    auto *filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(QStringLiteral("<b>F6</b>"), lista));
    filtro->addWidget(edtLoc, 1);
    filtro->addWidget(nota(QStringLiteral("Digite o nome da forma. Os cartões acima filtram por situação."), lista), 2);
    DBGrid1 = novaGrade(lista, {QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Tipo de pagamento"),
                                QStringLiteral("Destino do dinheiro"), QStringLiteral("Atalho"), QStringLiteral("Na venda"),
                                QStringLiteral("Situação")});
    DBGrid1->setShowGrid(false);
    DBGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int i : {2, 3})
        DBGrid1->setColumnWidth(i, 170);
    DBGrid1->installEventFilter(this);
    lblTotais = new QLabel(lista);
    lblTotais->setStyleSheet(QStringLiteral("color: #6C757D;"));
    auto *v = new QVBoxLayout(lista);
    v->addLayout(filtro);
    v->addWidget(DBGrid1, 1);
    v->addWidget(lblTotais);
    paginas->addWidget(lista);
    connect(edtLoc, &QLineEdit::textChanged, this, &TfrmFPG::Pesquisar);
    // Only the code and name columns can be sorted, and the sorted column is also the one
    // searched. The first click on the other column sorts it ascending, a further click on the
    // same one flips the order.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        if (col != 0 && col != 1)
            return;
        // Must run before idx changes, since it compares the click with the old column. With idx 1
        // ascending, clicking column 1 gives false (descending), while clicking column 0 gives
        // true.
        crescente = col != idx || !crescente;
        idx = col;
        // Text typed for one column makes no sense for the other, so it is cleared. Signals are
        // blocked because textChanged would start a search of its own before the validator is in
        // place; the single call to Pesquisar below covers both changes.
        edtLoc->blockSignals(true);
        edtLoc->clear();
        edtLoc->blockSignals(false);
        // Codes are searched by digits only; the name column takes free text, so its validator is
        // removed.
        edtLoc->setValidator(idx == 0 ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtLoc) : nullptr);
        Pesquisar();
        edtLoc->setFocus();
    });
    // The button is visible only on the list page and with the right to edit, so its visibility
    // serves as the permission test here, as it does for the F3 key.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] {
        if (btnAlterar->isVisible())
            Alterar();
    });
}

// Builds the three tabs of the form once; CarregarCadastro refills them for each record. The
// combos carry the stored code as item data, so captions can change without touching the records.
// The handlers are connected at the end, after the fixed items are in, so filling the combos here
// does not set them off.
void TfrmFPG::montarEdicao()
{
    auto *ed = new QWidget(paginas);
    abas = new QTabWidget(ed);
    // Geral
    auto *geral = new QWidget(abas);
    auto *ident = card(QStringLiteral("Identificação"), geral);
    lblNomeGrande = new QLabel(ident);
    lblNomeGrande->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #0D6EFD;"));
    edtNome = campoMaiusculo(ident, 30);
    cbAtalho = new QComboBox(ident);
    // The empty item data is what gets saved as "no shortcut". It is also the first item, where
    // CarregarCadastro lands when the stored shortcut is not found.
    cbAtalho->addItem(QStringLiteral("(sem atalho)"), QString());
    for (char c = 'A'; c <= 'Z'; ++c)
        cbAtalho->addItem(QString(QLatin1Char(c)), QString(QLatin1Char(c)));
    chkAtivo = new QCheckBox(QStringLiteral("Forma ativa (desmarcada, ela some do caixa e do financeiro)"), ident);
    chkCedulas = new QCheckBox(QStringLiteral("Sugerir cédulas no caixa (a faixa Recebeu 50 | 100 | 200 sobre as formas)"), ident);
    auto *fi = new QFormLayout(ident);
    fi->addRow(lblNomeGrande);
    fi->addRow(QStringLiteral("Nome da forma (é o que aparece no botão do caixa)"), edtNome);
    fi->addRow(QStringLiteral("Atalho no caixa"), cbAtalho);
    fi->addRow(chkAtivo);
    fi->addRow(chkCedulas);
    auto *onde = card(QStringLiteral("Onde esta forma aparece"), geral);
    chkUsaVD = new QCheckBox(QStringLiteral("No fechamento da venda (caixa e O.S.)"), onde);
    chkUsaCR = new QCheckBox(QStringLiteral("No financeiro (baixas e caixa)"), onde);
    chkCredito = new QCheckBox(QStringLiteral("Abate o crédito (haver) do cliente"), onde);
    auto *vo = new QVBoxLayout(onde);
    vo->addWidget(chkUsaVD);
    vo->addWidget(chkUsaCR);
    vo->addWidget(nota(QStringLiteral("Desmarcado, o pagamento deixa de ser oferecido naquele lugar. O cadastro e o histórico não mudam."), onde));
    auto *linha = new QFrame(onde);
    linha->setFrameShape(QFrame::HLine);
    vo->addWidget(linha);
    vo->addWidget(chkCredito);
    vo->addWidget(nota(QStringLiteral("O troco de devoluções entra como pagamento, e a nota sai como crédito de loja."), onde));
    auto *oque = card(QStringLiteral("O que o sistema faz com este pagamento"), geral);
    cbTipo = new QComboBox(oque);
    // A blank first item lets a new record start with no type chosen, instead of silently taking
    // the first real one.
    cbTipo->addItem(QString(), QString());
    for (const auto &t : TiposPagamento())
        cbTipo->addItem(t.lista, t.codigo);
    cbMovimento = new QComboBox(oque);
    cbMovimento->addItem(QString(), QString());
    for (const auto &t : DestinosDinheiro())
        cbMovimento->addItem(t.lista, t.codigo);
    cbConta = new QComboBox(oque);
    cbCliente = new QComboBox(oque);
    lblDicaTipo = nota(QString(), oque);
    lblDicaMovimento = nota(QString(), oque);
    lblDicaCliente = nota(QString(), oque);
    for (QComboBox *c : {cbAtalho, cbTipo, cbMovimento, cbConta, cbCliente})
        c->setMaxVisibleItems(14);
    auto *fq = new QFormLayout(oque);
    fq->addRow(QStringLiteral("Tipo do pagamento (define o que sai no cupom fiscal)"), cbTipo);
    fq->addRow(QString(), lblDicaTipo);
    fq->addRow(QStringLiteral("Destino do dinheiro"), cbMovimento);
    fq->addRow(QString(), lblDicaMovimento);
    fq->addRow(QStringLiteral("Conta de destino"), cbConta);
    fq->addRow(QString(), nota(QStringLiteral("Onde o valor entra no caixa e no fechamento."), oque));
    fq->addRow(QStringLiteral("Cliente do título (administradora do cartão)"), cbCliente);
    fq->addRow(QString(), lblDicaCliente);
    auto *gv = new QGridLayout(geral);
    gv->addWidget(ident, 0, 0);
    gv->addWidget(onde, 1, 0);
    gv->addWidget(oque, 0, 1, 2, 1);
    abas->addTab(geral, QStringLiteral("Geral"));
    // Prazos e parcelas
    auto *prazos = new QWidget(abas);
    auto *taxa = card(QStringLiteral("Taxa e prazo do cartão"), prazos);
    edtTaxa = campoNumero(taxa, true);
    edtDias = campoNumero(taxa, false);
    auto *ft = new QFormLayout(taxa);
    ft->addRow(QStringLiteral("Taxa da operadora (%)"), edtTaxa);
    ft->addRow(QString(), nota(QStringLiteral("Desconta do valor que entra no caixa."), taxa));
    ft->addRow(QStringLiteral("Prazo para o dinheiro cair (dias)"), edtDias);
    ft->addRow(QString(), nota(QStringLiteral("Ex.: 30 lança a entrada com a data de hoje + 30 dias."), taxa));
    auto *parc = card(QStringLiteral("Parcelamento"), prazos);
    edtParcelas = campoNumero(parc, false);
    edtIntervalo = campoNumero(parc, false);
    auto *fp = new QFormLayout(parc);
    fp->addRow(QStringLiteral("Número máximo de parcelas"), edtParcelas);
    fp->addRow(QString(), nota(QStringLiteral("Zero ou 1 = à vista."), parc));
    fp->addRow(QStringLiteral("Intervalo entre as parcelas (dias)"), edtIntervalo);
    fp->addRow(QString(), nota(QStringLiteral("Distância de um vencimento ao seguinte."), parc));
    auto *vp = new QGridLayout(prazos);
    vp->addWidget(taxa, 0, 0);
    vp->addWidget(parc, 0, 1);
    vp->addWidget(nota(QStringLiteral("O prazo e o intervalo são dois números diferentes: o primeiro diz QUANDO o dinheiro entra no caixa, "
                                      "o segundo diz de quantos em quantos dias vence cada parcela."), prazos), 1, 0, 1, 2);
    vp->setRowStretch(2, 1);
    abas->addTab(prazos, QStringLiteral("Prazos e parcelas"));
    // Cartão e TEF
    auto *cartao = new QWidget(abas);
    cardTef = card(QStringLiteral("Captura automática (TEF)"), cartao);
    cbProvedor = new QComboBox(cardTef);
    cbProvedor->addItems(ProvedoresTef());
    cbFinanciamento = new QComboBox(cardTef);
    for (int i = 0; i < Financiamentos().size(); ++i)
        cbFinanciamento->addItem(Financiamentos()[i], i);
    auto *fc = new QFormLayout(cardTef);
    fc->addRow(QStringLiteral("Provedor"), cbProvedor);
    fc->addRow(QStringLiteral("Tipo de financiamento"), cbFinanciamento);
    auto *nf = card(QStringLiteral("Nota fiscal"), cartao);
    cbBandeira = new QComboBox(nf);
    const QStringList bandeiras = BandeirasCartao();
    // The item data is the position written with two digits: item 1 becomes "01" and item 12
    // becomes "12". Item 0 stays empty, meaning no default brand. The order of BandeirasCartao
    // therefore fixes the saved codes.
    for (int i = 0; i < bandeiras.size(); ++i)
        cbBandeira->addItem(bandeiras[i], i == 0 ? QString() : QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    auto *fn = new QFormLayout(nf);
    fn->addRow(QStringLiteral("Bandeira padrão do cartão"), cbBandeira);
    // QLabel decides by itself whether a text is rich text. Unescaped, the <card> in this sentence
    // could be taken for a tag and disappear from the screen.
    fn->addRow(QString(), nota(QStringLiteral("Vai no grupo <card> do XML da NF-e e da NFC-e. Em branco, o sistema tenta deduzir a bandeira pelo nome que a rede devolveu.")
                                   .toHtmlEscaped(),
                               nf));
    auto *ce = card(QStringLiteral("Vinculação de pagamentos (Ceará)"), cartao);
    chkExigeCaptura = new QCheckBox(QStringLiteral("Pedir máquina, bandeira e número de autorização ao fechar a venda"), ce);
    auto *vc = new QVBoxLayout(ce);
    vc->addWidget(chkExigeCaptura);
    vc->addWidget(nota(QStringLiteral("Para cartão SEM TEF, onde o decreto do Ceará exige o vínculo do pagamento. Com TEF o dado vem da própria "
                                      "transação, e este campo não é usado."), ce));
    for (QComboBox *c : {cbProvedor, cbFinanciamento, cbBandeira})
        c->setMaxVisibleItems(14);
    auto *vt = new QVBoxLayout(cartao);
    vt->addWidget(cardTef);
    vt->addWidget(nf);
    vt->addWidget(ce);
    vt->addStretch();
    abas->addTab(cartao, QStringLiteral("Cartão e TEF"));
    auto *v = new QVBoxLayout(ed);
    v->addWidget(abas);
    paginas->addWidget(ed);
    // The large heading follows the name as it is typed. FSincronizando does not hold this
    // connection back, which matters for the order of steps in CarregarCadastro.
    connect(edtNome, &QLineEdit::textChanged, lblNomeGrande, &QLabel::setText);
    // While a record is being loaded the combos pass through half-filled states. The flag keeps
    // the handlers from reacting to those, and CarregarCadastro runs the same updates itself once
    // everything is set.
    connect(cbTipo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!FSincronizando)
            TrocouTipo();
    });
    connect(cbMovimento, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!FSincronizando)
            TrocouMovimento();
    });
    connect(cbProvedor, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!FSincronizando)
            AjustarFinanciamento();
    });
    connect(chkAtivo, &QCheckBox::toggled, this, [this] {
        if (!FSincronizando)
            AplicarSituacao();
    });
}

// d_ is held by reference and can be used by other screens, so the menu key is set again on each
// read and not only when the dialog is built.
void TfrmFPG::lerDireitos()
{
    d_.aMenu = kMenuTelaFormas;
    Direitos = LerDireitosTela(d_, kMenuTelaFormas, objectName());
}

// Depends on the current page and on Direitos, so it has to be called after either of them
// changes. Buttons without a right are hidden and not just disabled, because the keyboard and
// double-click handlers test isVisible to decide whether an action is allowed.
void TfrmFPG::AjustarBotoes()
{
    const bool lista = paginas->currentIndex() == 0;
    btnNovo->setVisible(lista && Direitos.incluir);
    btnAlterar->setVisible(lista && Direitos.editar);
    btnExcluir->setVisible(lista && Direitos.excluir);
    btnImprimir->setVisible(lista);
    btnAtualizar->setVisible(lista);
    btnGravar->setVisible(!lista);
    btnSair->setText(lista ? QStringLiteral("ESC · Fechar") : QStringLiteral("ESC · Cancelar"));
}

// Showing the dialog starts on the list page with fresh data. The page is set before
// AjustarBotoes, which reads it, and the combos are filled here so that accounts and customers are
// ready before a record is opened.
void TfrmFPG::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    paginas->setCurrentIndex(0);
    AjustarBotoes();
    CarregarListas();
    Pesquisar();
    edtLoc->setFocus();
}

// Refills the two combos whose items come from the database. The code chosen at the moment is read
// with codigoDe and handed to encher together with the new items.
void TfrmFPG::CarregarListas()
{
    std::vector<std::pair<int, QString>> contas, clientes;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    // COALESCE keeps accounts with a null TIPO in the list: a null compared with <> is not true in
    // SQL, and the row would be dropped. Only accounts whose TIPO is 'S' are left out.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE COALESCE(TIPO, '') <> 'S' ORDER BY DESCRICAO"));
    while (q.next())
        contas.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    // COALESCE is needed because joining a null would make the whole caption null. A person with
    // the name X and no CNPJ reads "X |", since the outer TRIM removes only the last space. ORDER
    // BY 2 sorts by this joined caption.
    q.exec(QStringLiteral("SELECT CODIGO, TRIM(TRIM(COALESCE(RAZAO, '')) || ' | ' || TRIM(COALESCE(CNPJ, ''))) AS T FROM PESSOA "
                          "WHERE ADM = 'S' ORDER BY 2"));
    while (q.next())
        clientes.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    encher(cbConta, contas, codigoDe(cbConta), QStringLiteral("(nenhuma)"));
    encher(cbCliente, clientes, codigoDe(cbCliente), QStringLiteral("(nenhum)"));
}

// Runs the query for the chosen card, sort column and search text, and rebuilds the grid from
// nothing. It is the common refresh after typing, sorting, saving, deleting and inactivating, and
// it ends by updating the counters.
void TfrmFPG::Pesquisar()
{
    // Taken before the rows are removed, because the code is read from the grid itself; afterwards
    // it would be 0 and the selection would be lost on each refresh.
    const int atual = CodigoAtual();
    const ConsultaLista cl = ConsultaFormas(FSituacao, idx, crescente, edtLoc->text());
    DBGrid1->setRowCount(0);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(cl.sql, cl.params);
    int l = 0;
    while (q.next()) {
        DBGrid1->insertRow(l);
        // Fields are read by position, so this loop depends on the column order CODIGO, DESCRICAO,
        // TIPO, GERACR, ATALHO, USAVD, ATIVO. CodigoAtual later parses the code back from this
        // cell, so its text must remain a plain number.
        DBGrid1->setItem(l, 0, item(QString::number(q.field(0).asInt()), Qt::AlignCenter));
        DBGrid1->setItem(l, 1, item(q.field(1).asString().trimmed()));
        const QString tipo = LegendaGradeTipo(q.field(2).asString()), destino = LegendaGradeDestino(q.field(3).asString());
        auto *it = item(tipo);
        if (tipo == u"(não definido)")
            it->setForeground(QColor(0xB4, 0xB4, 0xB4));
        DBGrid1->setItem(l, 2, it);
        it = item(destino);
        if (destino == u"(não definido)")
            it->setForeground(QColor(0xB4, 0xB4, 0xB4));
        DBGrid1->setItem(l, 3, it);
        DBGrid1->setItem(l, 4, item(q.field(4).asString().trimmed(), Qt::AlignCenter));
        // Only an explicit N takes the method out of the sale; a blank or other value counts as
        // yes.
        const bool venda = q.field(5).asString().trimmed().toUpper() != u"N";
        it = item(venda ? QStringLiteral("SIM") : QStringLiteral("NÃO"), Qt::AlignCenter);
        it->setForeground(venda ? QColor(0x0D6EFD) : QColor(0x6C757D));
        DBGrid1->setItem(l, 5, it);
        const QString a = q.field(6).asString().trimmed().toUpper();
        // A blank value counts as active, but any text other than S means inactive. This differs
        // from the sale flag above, where an unknown value still counts as yes.
        const bool ativa = a.isEmpty() || a == u"S";
        it = item(ativa ? QStringLiteral("ATIVA") : QStringLiteral("INATIVA"), Qt::AlignCenter);
        it->setForeground(ativa ? QColor(0x19, 0x87, 0x54) : QColor(0x6C757D));
        QFont f = it->font();
        f.setBold(true);
        it->setFont(f);
        DBGrid1->setItem(l, 6, it);
        ++l;
    }
    // Falls back to the first row when the earlier code is no longer in the result, and to -1, no
    // selection, when the grid is empty. If a row with the earlier code is found, it wins.
    int linha = l > 0 ? 0 : -1;
    for (int i = 0; i < l; ++i)
        if (DBGrid1->item(i, 0)->text().toInt() == atual)
            linha = i;
    if (linha >= 0)
        DBGrid1->setCurrentCell(linha, 0);
    // Only headings 0 and 1 can be the sort column, so only these are restyled. The active one
    // turns bold and blue and the other goes back to normal.
    for (int i = 0; i < 2; ++i) {
        auto *h = DBGrid1->horizontalHeaderItem(i);
        QFont f = h->font();
        f.setBold(i == idx);
        h->setFont(f);
        h->setForeground(QColor(i == idx ? 0x0D6EFD : 0x212529));
    }
    AtualizarContadores();
}

// The counts do not depend on the search text or the chosen card. A failed count is only logged: n
// then keeps its initial values and the list stays usable.
void TfrmFPG::AtualizarContadores()
{
    ContadoresFormas n;
    try {
        n = LerContadoresFormas(d_.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(kCtx, QStringLiteral("contagem das formas"), QString::fromUtf8(e.what()));
    }
    Cartoes->PorContagens({n.todas, n.ativas, n.todas - n.ativas});
    lblTotais->setText(TextoTotaisFormas(n));
}

// Returns 0 when no row is current. Alterar and Excluir treat 0 as nothing selected and do not
// query the database for it.
int TfrmFPG::CodigoAtual() const
{
    const int l = DBGrid1->currentRow();
    return l >= 0 && DBGrid1->item(l, 0) ? DBGrid1->item(l, 0)->text().toInt() : 0;
}

bool TfrmFPG::EmEdicao() const { return paginas->currentIndex() == 1; }

void TfrmFPG::Novo()
{
    lerDireitos();
    if (!Direitos.incluir)
        return;
    TLog::Passo(kCtx, kEvento, QStringLiteral("nova forma"));
    // A blank record replaces whatever was opened before. lerTela starts from forma_, so leftovers
    // such as the old code would otherwise reach the new record.
    forma_ = FormaPagamento();
    forma_.sugereCedulas = true;
    // The page must change before AjustarBotoes, which looks at the page index to swap the list
    // buttons for the save button.
    paginas->setCurrentIndex(1);
    abas->setCurrentIndex(0);
    CarregarCadastro();
    AjustarBotoes();
    edtNome->setFocus();
}

void TfrmFPG::Alterar()
{
    lerDireitos();
    if (!Direitos.editar)
        return;
    // The record is read from the database and not from the grid, which may be out of date and
    // holds only some of the fields. A record deleted in the meantime ends in the same message as
    // an empty selection.
    const auto f = CodigoAtual() > 0 ? LerFormaPagamento(d_.Conexao, CodigoAtual()) : std::nullopt;
    if (!f) {
        TDialogo::Informar(QStringLiteral("Nada selecionado"), QStringLiteral("Escolha na lista a forma de pagamento que deseja alterar."));
        return;
    }
    TLog::Passo(kCtx, kEvento, QStringLiteral("alterando %1").arg(f->codigo));
    forma_ = *f;
    paginas->setCurrentIndex(1);
    abas->setCurrentIndex(0);
    CarregarCadastro();
    AjustarBotoes();
    edtNome->setFocus();
}

// Copies forma_ into the widgets with the handlers silenced, then lets AplicarSituacao, TrocouTipo
// and TrocouMovimento work out hints and enabled states from the complete record. Running them
// midway would mix values of the previous record with the new one.
void TfrmFPG::CarregarCadastro()
{
    FSincronizando = true;
    const FormaPagamento &f = forma_;
    edtNome->setText(f.descricao);
    // findData returns -1 for a code the combo does not hold; max turns that into the first item.
    // The same pattern is used for the other coded combos below, and lerTela later reads back the
    // item shown.
    cbAtalho->setCurrentIndex(std::max(0, cbAtalho->findData(f.atalho)));
    chkAtivo->setChecked(f.ativo);
    chkCedulas->setChecked(f.sugereCedulas);
    chkUsaVD->setChecked(f.usaVenda);
    chkUsaCR->setChecked(f.usaFinanceiro);
    chkCredito->setChecked(f.usaCreditoCliente);
    chkExigeCaptura->setChecked(f.exigeCaptura);
    cbTipo->setCurrentIndex(std::max(0, cbTipo->findData(f.tipo)));
    cbMovimento->setCurrentIndex(std::max(0, cbMovimento->findData(f.destino)));
    cbConta->setCurrentIndex(std::max(0, cbConta->findData(f.conta)));
    cbCliente->setCurrentIndex(std::max(0, cbCliente->findData(f.pessoa)));
    // Thousands points are removed because the field takes a single separator and lerTela turns
    // the comma into a point. A text such as 1.234,50 becomes 1234,50, which is read back as
    // 1234.50.
    edtTaxa->setText(f.taxa.rescaled(2).toBrazilian(2).remove(QLatin1Char('.')));
    edtDias->setText(QString::number(f.dias));
    edtParcelas->setText(QString::number(f.parcelas));
    edtIntervalo->setText(QString::number(f.intervalo));
    cbProvedor->setCurrentIndex(f.provedor);
    // AjustarFinanciamento may have left a shortened list from the previous record. With the full
    // list restored, position and code are equal again, so the stored code can be used as an
    // index; null or a value outside 0 to 5 selects item 0.
    cbFinanciamento->clear();
    for (int i = 0; i < Financiamentos().size(); ++i)
        cbFinanciamento->addItem(Financiamentos()[i], i);
    const int fin = f.financiamento.value_or(0);
    cbFinanciamento->setCurrentIndex(fin >= 0 && fin <= 5 ? fin : 0);
    cbBandeira->setCurrentIndex(std::max(0, cbBandeira->findData(f.bandeira)));
    // Must come after edtNome is filled, because the textChanged connection writes the name into
    // this label and would wipe the heading meant for a record with no name.
    lblNomeGrande->setText(f.descricao.isEmpty() ? QStringLiteral("Nova forma de pagamento") : f.descricao);
    FSincronizando = false;
    AplicarSituacao();
    TrocouTipo();
    TrocouMovimento();
}

// Enables or disables the fields by the active mark. The name and the mark itself are left out of
// the list, so an inactive method can still be renamed or made active again.
void TfrmFPG::AplicarSituacao()
{
    const bool ativo = chkAtivo->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{cbTipo, cbMovimento, cbConta, cbAtalho, cbBandeira, edtTaxa, edtDias, edtParcelas, edtIntervalo,
                                                       chkCedulas, chkUsaVD, chkUsaCR, chkCredito, chkExigeCaptura, cbProvedor, cbFinanciamento})
        w->setEnabled(ativo);
    // These two run after the loop because they narrow what it has just enabled: the TEF card, the
    // financing combo and the customer combo also depend on the type, provider and destination.
    TrocouTipo();
    TrocouMovimento();
}

// The type decides whether the TEF card is available and which financing options fit, so both are
// worked out again whenever the type or the active mark changes.
void TfrmFPG::TrocouTipo()
{
    const QString tipo = codigoDoItem(cbTipo);
    lblDicaTipo->setText(tipo.isEmpty() ? QStringLiteral("Escolha o tipo: é ele que vira o pagamento do cupom fiscal.")
                                        : QStringLiteral("Sai no cupom como este tipo de pagamento. Trocar aqui não muda nota já emitida."));
    cardTef->setEnabled(TefHabilitado(tipo, chkAtivo->isChecked()));
    AjustarFinanciamento();
}

// The customer combo is usable only for destinations that ClienteHabilitado accepts. Disabling it
// keeps its choice on screen, but lerTela then saves 0, so going back to the earlier destination
// before saving brings the customer back.
void TfrmFPG::TrocouMovimento()
{
    const QString d = codigoDoItem(cbMovimento);
    QString dica;
    for (const auto &t : DestinosDinheiro())
        if (t.codigo == d)
            dica = t.dica;
    lblDicaMovimento->setText(dica);
    cbCliente->setEnabled(ClienteHabilitado(d, chkAtivo->isChecked()));
    lblDicaCliente->setText(d == u"R" ? QStringLiteral("Em cartão, o título sai no nome dela, e não no do cliente da venda.")
                                      : QStringLiteral("Só vale quando o destino é o contas a receber."));
}

// Narrows the financing options to those allowed for the type and provider, keeping the current
// code when FinanciamentoAjustado permits it. With no options, or an inactive method, the combo is
// disabled and its items stay as they were.
void TfrmFPG::AjustarFinanciamento()
{
    const std::vector<int> itens = ItensFinanciamento(codigoDoItem(cbTipo), cbProvedor->currentIndex());
    const bool habilitado = !itens.empty() && chkAtivo->isChecked();
    if (habilitado) {
        const int atual = cbFinanciamento->currentIndex() >= 0 ? cbFinanciamento->currentData().toInt() : 0;
        // The earlier value is restored, and not simply false, so that a call made during a wider
        // load cannot switch the handlers back on too soon.
        const bool antes = FSincronizando;
        FSincronizando = true;
        cbFinanciamento->clear();
        for (int i : itens)
            cbFinanciamento->addItem(Financiamentos()[i], i);
        // In the shortened list position and code differ: if the options were 0, 2 and 3, code 2
        // would sit at position 1. The item therefore has to be found by its data.
        cbFinanciamento->setCurrentIndex(cbFinanciamento->findData(FinanciamentoAjustado(atual, itens)));
        FSincronizando = antes;
    }
    cbFinanciamento->setEnabled(habilitado);
}

FormaPagamento TfrmFPG::lerTela() const
{
    // Starting from forma_ keeps the fields that have no widget, such as the code of the record
    // being changed.
    FormaPagamento f = forma_;
    f.descricao = edtNome->text();
    f.atalho = codigoDoItem(cbAtalho);
    f.ativo = chkAtivo->isChecked();
    f.sugereCedulas = chkCedulas->isChecked();
    f.usaVenda = chkUsaVD->isChecked();
    f.usaFinanceiro = chkUsaCR->isChecked();
    f.usaCreditoCliente = chkCredito->isChecked();
    f.exigeCaptura = chkExigeCaptura->isChecked();
    f.tipo = codigoDoItem(cbTipo);
    f.destino = codigoDoItem(cbMovimento);
    f.conta = codigoDe(cbConta);
    f.pessoa = cbCliente->isEnabled() ? codigoDe(cbCliente) : 0;
    QString taxa = edtTaxa->text().trimmed();
    // The field accepts comma or point, while the parser is given a point: "2,5" is parsed as
    // "2.5". Text that cannot be parsed becomes zero with two decimals.
    taxa.replace(QLatin1Char(','), QLatin1Char('.'));
    f.taxa = Decimal::parse(taxa).value_or(Decimal(0, 2));
    f.dias = edtDias->text().toInt();
    // An empty field means one instalment, while a typed 0 is kept as 0; the form describes both 0
    // and 1 as cash payment. The empty day fields around it simply become 0, which is what toInt
    // gives for them.
    f.parcelas = edtParcelas->text().trimmed().isEmpty() ? 1 : edtParcelas->text().toInt();
    f.intervalo = edtIntervalo->text().toInt();
    f.provedor = cbProvedor->currentIndex();
    f.financiamento = cbFinanciamento->currentIndex() >= 0 ? std::optional<int>(cbFinanciamento->currentData().toInt()) : std::nullopt;
    f.bandeira = codigoDoItem(cbBandeira);
    return f;
}

// Common way out of the form, after saving and after discarding. The page is switched first
// because AjustarBotoes and the keys depend on it.
void TfrmFPG::voltarParaLista()
{
    paginas->setCurrentIndex(0);
    AjustarBotoes();
    Pesquisar();
    edtLoc->setFocus();
}

// Returns true only when the record was stored. A refusal or a database error leaves the form open
// with what was typed, so the user can correct it and try again.
bool TfrmFPG::Gravar()
{
    if (!EmEdicao())
        return false;
    const FormaPagamento f = lerTela();
    if (const auto r = ValidarForma(d_.Conexao, f)) {
        // The fields that can receive the focus are all on the first tab, and a widget on a hidden
        // tab cannot show it. A field name not listed here sends the focus to the name.
        abas->setCurrentIndex(0);
        QWidget *foco = r->campo == u"tipo" ? static_cast<QWidget *>(cbTipo)
                        : r->campo == u"atalho" ? static_cast<QWidget *>(cbAtalho)
                        : r->campo == u"conta" ? static_cast<QWidget *>(cbConta)
                                               : static_cast<QWidget *>(edtNome);
        mostrarRecusa(*r, foco);
        return false;
    }
    int codigo = 0;
    try {
        // The returned code is kept because a new method has none before it is saved; it is used
        // below to find the row.
        codigo = TCadastroFormas(d_).Gravar(f);
    } catch (const std::exception &e) {
        TLog::Erro(kCtx, QStringLiteral("gravar forma de pagamento"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Não foi possível gravar"),
                       QStringLiteral("A forma de pagamento não pôde ser gravada.\n\n") + QString::fromUtf8(e.what()));
        return false;
    }
    voltarParaLista();
    // Pesquisar has already selected some row; this moves to the saved one. If the current search
    // or card hides it, no row matches and the earlier selection stays.
    for (int i = 0; i < DBGrid1->rowCount(); ++i)
        if (DBGrid1->item(i, 0)->text().toInt() == codigo)
            DBGrid1->setCurrentCell(i, 0);
    return true;
}

// On the list it closes the dialog; on the form it goes back to the list after a confirmation. The
// question is asked even when nothing was changed, as the widgets are not compared with forma_.
void TfrmFPG::Cancelar()
{
    if (!EmEdicao()) {
        done(QDialog::Rejected);
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Descartar as alterações"),
                             QStringLiteral("O que foi digitado nesta forma de pagamento será perdido. Deseja sair mesmo assim?"), {}, QString(),
                             QStringLiteral("Descartar"), QStringLiteral("Continuar editando"), true))
        return;
    voltarParaLista();
}

// QDialog sends Escape and the window's close button here. Passing them to Cancelar keeps the form
// from closing without the question. Cancelar closes with done and not reject, which would call
// itself without end.
void TfrmFPG::reject() { Cancelar(); }

// Deletes only a method with no recorded use. Uses are counted first; if there are some,
// inactivation is offered instead, and otherwise the user confirms and the result of the deletion
// is checked for uses once more.
void TfrmFPG::Excluir()
{
    lerDireitos();
    if (!Direitos.excluir)
        return;
    const auto f = CodigoAtual() > 0 ? LerFormaPagamento(d_.Conexao, CodigoAtual()) : std::nullopt;
    if (!f) {
        TDialogo::Informar(QStringLiteral("Nada selecionado"), QStringLiteral("Escolha na lista a forma de pagamento que deseja excluir."));
        return;
    }
    TLog::Passo(kCtx, kEvento, QStringLiteral("pre-voo da exclusao de %1").arg(f->codigo));
    const QString nome = QLatin1Char('"') + f->descricao + QLatin1Char('"');
    Usos usos;
    // When the uses cannot be counted the deletion stops here: an unknown count must not be
    // treated as zero.
    try {
        usos = ContarUsos(d_.Conexao, f->codigo);
    } catch (const std::exception &e) {
        TLog::Erro(kCtx, QStringLiteral("pre-voo da exclusao"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Não deu para conferir"),
                       QStringLiteral("Não foi possível conferir se esta forma de pagamento já foi usada, e por isso ela não será excluída.\n\n")
                           + QString::fromUtf8(e.what()));
        return;
    }
    // Shared by the first count and by the result of the deletion, so both give the same
    // explanation. A method already inactive gets only the message, since there is nothing left to
    // offer.
    auto oferecerInativar = [&](const Usos &u) {
        TLog::Aviso(kCtx, kEvento, QStringLiteral("exclusao recusada: %1 uso(s) na forma %2").arg(u.total).arg(f->codigo));
        if (!f->ativo) {
            TDialogo::Informar(QStringLiteral("Esta forma já foi usada"),
                               QStringLiteral("A forma ") + nome
                                   + QStringLiteral(" não pode ser excluída porque já aparece no histórico. Ela já está inativa, e por isso não é mais oferecida em lugar nenhum."),
                               u.linhas);
            return;
        }
        if (!TDialogo::Confirmar(QStringLiteral("Esta forma já foi usada"),
                                 QStringLiteral("A forma ") + nome
                                     + QStringLiteral(" não pode ser excluída porque já aparece no histórico. Apagar a linha deixaria esses registros sem "
                                                      "forma de pagamento, e o fechamento de caixa daqueles dias deixaria de bater.\n\n"
                                                      "Deseja INATIVAR a forma? Ela some do caixa e do financeiro, e o histórico continua inteiro."),
                                 u.linhas, QString(), QStringLiteral("Inativar"), QStringLiteral("Deixar como está")))
            return;
        try {
            TCadastroFormas(d_).Inativar(f->codigo);
        } catch (const std::exception &e) {
            TLog::Erro(kCtx, QStringLiteral("inativar forma"), QString::fromUtf8(e.what()));
            TDialogo::Erro(QStringLiteral("Não foi possível inativar"), QString::fromUtf8(e.what()));
            return;
        }
        TLog::Info(kCtx, kEvento, QStringLiteral("inativada %1 - %2").arg(f->codigo).arg(f->descricao));
        Pesquisar();
        TDialogo::Sucesso(QStringLiteral("Forma inativada"),
                          QStringLiteral("A forma ") + nome + QStringLiteral(" deixou de ser oferecida. O histórico dela continua onde estava."));
    };
    if (usos.total > 0) {
        oferecerInativar(usos);
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Excluir a forma de pagamento"),
                             QStringLiteral("A forma ") + nome
                                 + QStringLiteral(" nunca foi usada em venda, caixa, título ou orçamento, e por isso pode ser excluída de vez.\n\nDeseja excluir?"),
                             {}, QString(), QStringLiteral("Excluir"), QStringLiteral("Cancelar"), true))
        return;
    TCadastroFormas::Exclusao e;
    try {
        e = TCadastroFormas(d_).Excluir(f->codigo);
    } catch (const std::exception &ex) {
        TLog::Erro(kCtx, QStringLiteral("exclusao da forma"), QString::fromUtf8(ex.what()));
        TDialogo::Erro(QStringLiteral("Não foi possível excluir"),
                       QStringLiteral("A forma ") + nome
                           + QStringLiteral(" não pôde ser excluída. Se ela estiver em uso em algum lugar, inative-a em vez de apagar.\n\n")
                           + QString::fromUtf8(ex.what()));
        return;
    }
    if (!e.excluida && e.usos.total > 0) {
        // A sale of this method was written since the check: it stays, and may be inactivated.
        oferecerInativar(e.usos);
        return;
    }
    TLog::Info(kCtx, kEvento, QStringLiteral("excluida %1 - %2").arg(f->codigo).arg(f->descricao));
    Pesquisar();
    TDialogo::Sucesso(QStringLiteral("Forma excluída"), QStringLiteral("A forma ") + nome + QStringLiteral(" saiu do cadastro."));
}

void TfrmFPG::Imprimir()
{
    btnImprimir->setEnabled(false);
    // The destructor enables the button again on each way out: the early return for an empty grid,
    // the normal end and an exception from the query or the report.
    struct Volta {
        QPushButton *b;
        ~Volta() { b->setEnabled(true); }
    } volta{btnImprimir};
    if (DBGrid1->rowCount() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Não há formas de pagamento para imprimir com o filtro atual."));
        return;
    }
    relatorio::TRelatorio rel = CarregarModelo(QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio")), QStringLiteral("RelFPG"));
    // Built from the same card, order and search text as the grid, so the report follows what the
    // list is showing.
    ConsultaLista cl = ConsultaFormas(FSituacao, idx, crescente, edtLoc->text());
    // The report needs more columns than the grid. The swap works on the exact text of the column
    // list, so a change to the columns or spacing in ConsultaFormas must be repeated here, or the
    // statement stays as it was.
    cl.sql.replace(QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, GERACR, ATALHO, USAVD, ATIVO FROM"),
                   QStringLiteral("SELECT CODIGO, DESCRICAO, GERACR, GERACH, ECARTAO, USAVD, USACR, ATIVO, PARCELAS, INTERVALO, TAXA, ENTRADA FROM"));
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(cl.sql, cl.params);
    rel.definirDados(QStringLiteral("frxDBFPG"), relatorio::TTabela::daConsulta(q));
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
    rel.definirVariavel(QStringLiteral("EMITIDO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    rel.visualizar(this, windowTitle());
}

bool TfrmFPG::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLoc && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent *>(e)->key();
        if (k == Qt::Key_Up || k == Qt::Key_Down) {
            // Clamping stops at both ends: with 5 rows, Down on row 4 stays at 4 and Up on row 0
            // stays at 0. The inner max keeps the upper limit at 0 for an empty grid, because
            // std::clamp requires it not to be below the lower one.
            const int l = std::clamp(DBGrid1->currentRow() + (k == Qt::Key_Up ? -1 : 1), 0, std::max(0, DBGrid1->rowCount() - 1));
            if (DBGrid1->rowCount() > 0)
                DBGrid1->selectRow(l);
            return true;
        }
    }
    if (o == DBGrid1 && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // The focused table would receive these keys first, and F2 is the usual edit key of Qt
        // item views. They are handed to the dialog and consumed, so the shortcuts work the same
        // from the grid.
        if (k->key() >= Qt::Key_F2 && k->key() <= Qt::Key_F6) {
            keyPressEvent(k);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmFPG::keyPressEvent(QKeyEvent *e)
{
    // Ctrl+Delete is swallowed on both pages, before any other handling.
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier))
        return;
    if (!EmEdicao()) {
        switch (e->key()) {
        case Qt::Key_Escape: done(QDialog::Rejected); return;
        // The key is consumed even when the button is hidden, so a user without the right gets no
        // reaction. Novo and Alterar read the rights again on their own.
        case Qt::Key_F2: if (btnNovo->isVisible()) Novo(); return;
        case Qt::Key_F3: if (btnAlterar->isVisible()) Alterar(); return;
        case Qt::Key_F4: Imprimir(); return;
        case Qt::Key_F5: Pesquisar(); return;
        case Qt::Key_F6: edtLoc->setFocus(); return;
        default: break;
        }
    } else {
        switch (e->key()) {
        case Qt::Key_F2:
        case Qt::Key_F5: Gravar(); return;
        case Qt::Key_Escape: Cancelar(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter moves through the fields when enterComoTab handles it. Otherwise it goes on to
            // QDialog, whose own handling of Enter may press the default button.
            if (enterComoTab(this, e))
                return;
            break;
        default: break;
        }
    }
    QDialog::keyPressEvent(e);
}

/*
 * Runs the purchase list and the two small dialogs it relies on: one asks how goods came in, the
 * other takes the reason for a cancellation. Tabs, dates, search text and the sorted column are
 * gathered into one filter, from which the counters, the total and the paged list are read again
 * in one go. Actions take the id and status from the current grid row, check rights, ask for
 * authorisation where needed, call TCompraController and then refresh. Static function hooks can
 * replace the dialogs and the purchase form, and one of them opens other screens by name.
 */
#include "purchases/ui/FrmCompra.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/MovimentoEstoque.h"
#include "core/data/Dados.h"
#include "purchases/Compra.h"
#include "purchases/EntradaXml.h"
#include "purchases/ui/FrmCadCompra.h"
#include "purchases/ui/FrmFecharMes.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"
#include "platform/db/QueryModel.h"
#include "ui/shell/GradeBS.h"

#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace lista_compras;

namespace {
const QString kCategoria = QStringLiteral("Compras");
const QString kAtencao = QStringLiteral("Atenção");
} // namespace

// ---------------------------------------------------------------- origin chooser

std::function<TOrigemEntrada()> TfrmOrigemEntrada::OnEscolher;

// Builds four cards numbered 1 to 4. The number is stored in the "origem" property and is also the
// TOrigemEntrada value, so the card order has to follow that enum.
TfrmOrigemEntrada::TfrmOrigemEntrada(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmOrigemEntrada"));
    setWindowTitle(QStringLiteral("Nova entrada de mercadoria"));
    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Como esta mercadoria entrou?"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    v->addWidget(titulo);
    v->addWidget(new QLabel(QStringLiteral("Clique no cartão ou tecle o número. O lançamento é o mesmo nos quatro casos."), this));
    struct Cartao {
        const char *titulo, *descricao, *cor;
    } const cartoes[] = {{"Arquivo XML", "Tenho o arquivo do XML aqui no computador.", "#3C7DC8"},
                         {"Chave de acesso", "Tenho os 44 dígitos, com a DANFE em mãos.", "#4CAF50"},
                         {"Notas da SEFAZ", "Escolher entre as notas emitidas contra o meu CNPJ.", "#FF9800"},
                         {"Digitar à mão", "Sem XML: produtor rural, cupom, nota de importação.", "#9C27B0"}};
    for (int i = 0; i < 4; ++i) {
        auto *c = new QWidget(this);
        c->setObjectName(QStringLiteral("cartaoOrigem%1").arg(i + 1));
        // Makes the plain QWidget paint the background and border of its style sheet. The sheet
        // selects by object name, so the labels inside the card do not get a border of their own.
        c->setAttribute(Qt::WA_StyledBackground);
        c->setStyleSheet(QStringLiteral("#cartaoOrigem%1 { background: white; border: 1px solid #DDD; border-left: 6px solid %2; }")
                             .arg(i + 1)
                             .arg(QLatin1String(cartoes[i].cor)));
        c->setCursor(Qt::PointingHandCursor);
        c->setProperty("origem", i + 1);
        auto *h = new QHBoxLayout(c);
        auto *textos = new QVBoxLayout;
        auto *t = new QLabel(QString::fromUtf8(cartoes[i].titulo), c);
        t->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto *d = new QLabel(QString::fromUtf8(cartoes[i].descricao), c);
        d->setStyleSheet(QStringLiteral("color: grey;"));
        textos->addWidget(t);
        textos->addWidget(d);
        h->addLayout(textos, 1);
        h->addWidget(new QLabel(QString::number(i + 1), c), 0, Qt::AlignTop);
        // A label under the mouse receives the release before the card does, so the title and the
        // description carry the same property and filter as the card. The number label has
        // neither; it ignores the click, which then passes up to the card.
        for (QWidget *w : {c, static_cast<QWidget *>(t), static_cast<QWidget *>(d)}) {
            w->setProperty("origem", i + 1);
            w->installEventFilter(this);
        }
        v->addWidget(c);
    }
    resize(460, 380);
}

// Shared end of the mouse and keyboard paths. The choice is stored before accept() ends exec(),
// because the static Escolher reads it through Origem() afterwards.
void TfrmOrigemEntrada::Escolher(TOrigemEntrada o)
{
    origem_ = o;
    accept();
}

bool TfrmOrigemEntrada::eventFilter(QObject *o, QEvent *e)
{
    // Only widgets tagged with "origem" count as a choice. Returning true stops the release here;
    // otherwise it would go on from a label to its card, whose filter would choose a second time.
    if (e->type() == QEvent::MouseButtonRelease && o->property("origem").isValid()) {
        Escolher(TOrigemEntrada(o->property("origem").toInt()));
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmOrigemEntrada::keyPressEvent(QKeyEvent *e)
{
    // The digit key codes are consecutive, so subtracting Key_0 gives the card number: Key_3
    // becomes 3, the SEFAZ notes.
    if (e->key() >= Qt::Key_1 && e->key() <= Qt::Key_4) {
        Escolher(TOrigemEntrada(e->key() - Qt::Key_0));
        return;
    }
    QDialog::keyPressEvent(e); // Esc rejects: oeCancelou
}

// Asks for the origin and logs it. A set OnEscolher answers in place of the dialog, and a rejected
// dialog keeps the initial oeCancelou, so callers need no separate failure result.
TOrigemEntrada TfrmOrigemEntrada::Escolher()
{
    TLog::Passo(kCategoria, QStringLiteral("perguntando a origem da entrada"));
    TOrigemEntrada o = TOrigemEntrada::oeCancelou;
    if (OnEscolher) {
        o = OnEscolher();
    } else {
        TfrmOrigemEntrada f;
        if (f.exec() == QDialog::Accepted)
            o = f.Origem();
    }
    // Indexed by the enum value, cancelled being 0. A new origin needs its name added at the
    // matching position, or the lookup reads past the array.
    static const char *const nomes[] = {"cancelou", "arquivo XML", "chave de acesso", "notas da SEFAZ", "digitar a mao"};
    TLog::Info(kCategoria, QStringLiteral("origem escolhida"), QString::fromLatin1(nomes[int(o)]));
    return o;
}

// ---------------------------------------------------------------- cancellation reason

std::function<bool(QString &)> TfrmCancelaCompra::OnPedir;

TfrmCancelaCompra::TfrmCancelaCompra(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmCancelaCompra"));
    setWindowTitle(QStringLiteral("Cancelar compra"));
    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Cancelar a compra"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold;"));
    v->addWidget(titulo);
    v->addWidget(new QLabel(QStringLiteral("O motivo fica gravado na compra, com quem cancelou e quando."), this));
    memMotivo = new QPlainTextEdit(this);
    memMotivo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    v->addWidget(memMotivo);
    lblContador = new QLabel(QStringLiteral("0 de 200"), this);
    v->addWidget(lblContador, 0, Qt::AlignRight);
    auto *cab = new QLabel(QStringLiteral("O QUE O CANCELAMENTO DESFAZ"), this);
    cab->setStyleSheet(QStringLiteral("font-weight: bold;"));
    v->addWidget(cab);
    for (const char *l : {"Devolve ao fornecedor a quantidade que entrou: estoque, grade e uma linha no kardex.",
                          "O custo e o preço de venda dos produtos voltam ao valor que tinham antes desta compra.",
                          "Apaga os títulos ainda em aberto no contas a pagar e tira do caixa a entrada paga em dinheiro.",
                          "Tudo numa operação só: se qualquer passo falhar, nada é alterado."}) {
        auto *r = new QLabel(QStringLiteral("• ") + QString::fromUtf8(l), this);
        r->setWordWrap(true);
        v->addWidget(r);
    }
    auto *nota = new QLabel(QStringLiteral("Parcela já baixada bloqueia o cancelamento — estorne a baixa no contas a pagar antes. "
                                           "Uma compra cancelada pode ser reaberta pelo F3 · Alterar, que devolve o estoque."),
                            this);
    nota->setWordWrap(true);
    nota->setStyleSheet(QStringLiteral("color: grey;"));
    v->addWidget(nota);
    auto *h = new QHBoxLayout;
    h->addWidget(new QLabel(QStringLiteral("ESC fecha sem cancelar nada."), this));
    h->addStretch();
    btnConfirmar = new QPushButton(QStringLiteral("Confirmar cancelamento"), this);
    btnConfirmar->setDefault(true);
    h->addWidget(btnConfirmar);
    v->addLayout(h);
    connect(memMotivo, &QPlainTextEdit::textChanged, this, &TfrmCancelaCompra::atualizar);
    // Checks the reason again although atualizar() already disables the button for blank text, so
    // the dialog cannot be accepted through this button without a reason.
    connect(btnConfirmar, &QPushButton::clicked, this, [this] {
        if (!memMotivo->toPlainText().trimmed().isEmpty())
            accept();
    });
    // No text has changed yet, so the first call is made by hand; it leaves the confirm button
    // disabled while the reason is empty.
    atualizar();
    memMotivo->setFocus();
    resize(520, 420);
}

// Runs on every change of the reason: normalises the text, then updates the counter and the
// confirm button. The counter uses the trimmed text, as Pedir returns it, so "abc" followed by two
// spaces shows 3 of 200.
void TfrmCancelaCompra::atualizar()
{
    QString t = memMotivo->toPlainText();
    // At most 200 characters, without line breaks.
    QString limpo = t;
    // Each break becomes one space, so the length stays the same before the cut: 198 characters, a
    // break and 5 more make 204, and the last 4 are dropped.
    limpo.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    limpo = limpo.left(200);
    if (limpo != t) {
        // setPlainText would emit textChanged and enter this method again, hence the blocker. It
        // also puts the cursor back at the start, so the cursor is moved to the end for typing to
        // continue. Text that needs no correction is left alone, and the cursor with it.
        const QSignalBlocker b(memMotivo);
        memMotivo->setPlainText(limpo);
        QTextCursor c = memMotivo->textCursor();
        c.movePosition(QTextCursor::End);
        memMotivo->setTextCursor(c);
    }
    lblContador->setText(QStringLiteral("%1 de %2").arg(limpo.trimmed().size()).arg(200));
    btnConfirmar->setEnabled(!limpo.trimmed().isEmpty());
}

// Returns true only with a non-blank reason. When the dialog is rejected, motivo keeps what the
// caller passed in. A set OnPedir takes over completely, its result and text being passed on
// unchecked, which is why Cancelar tests the text again.
bool TfrmCancelaCompra::Pedir(QString &motivo)
{
    if (OnPedir)
        return OnPedir(motivo);
    TfrmCancelaCompra f;
    if (f.exec() != QDialog::Accepted)
        return false;
    motivo = f.memMotivo->toPlainText().trimmed();
    return !motivo.isEmpty();
}

// ---------------------------------------------------------------- the list

std::function<void(TDados &, TDMEstoque &, int, bool, QWidget *)> TfrmCompra::OnAbrirCompra;
// Opens another screen by name. Callers test it first, so while it is unset the choices that
// depend on it open nothing.
std::function<void(const QString &)> TfrmCompra::OnAbrirItem;

// Builds the widgets and connects them but runs no list query; the first load comes from
// showEvent. Filtrar uses the cards, the dates, the tabs, the model and the grid, so nothing may
// trigger it until all of them exist.
TfrmCompra::TfrmCompra(TDados &dados, TDMEstoque &estoque, QWidget *parent) : QWidget(parent), d_(dados), estoque_(estoque)
{
    setObjectName(QStringLiteral("TfrmCompra"));
    setWindowTitle(QStringLiteral("Compras"));
    d_.aMenu = QStringLiteral("MnCompra");
    auto *linha = new QWidget(this);
    linha->setFixedHeight(4);
    linha->setStyleSheet(QStringLiteral("background: #0D6EFD;"));
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Compras"));
    cab->PorSubtitulo(QStringLiteral("Entrada de mercadoria pelo XML do fornecedor, pela chave de acesso, pelo manifesto ou digitada."));
    cab->setMinimumHeight(60);
    std::vector<DefinicaoCartao> defs;
    for (const auto &[legenda, cor] : {std::pair{QStringLiteral("ABERTA"), BS_PRIMARY}, std::pair{QStringLiteral("FECHADA"), BS_SUCCESS},
                                       std::pair{QStringLiteral("CANCELADA"), BS_SECONDARY}})
        defs.push_back({legenda, cor, QStringLiteral("Mostra as compras em ") + legenda});
    Cartoes = new TCartoesStatus(cab, defs, 84, 90);
    // The tabs have "Todas" in front, so card 0 (ABERTA) is tab 1. A click only changes the tab;
    // the tab's own signal then marks the card and filters. The lambda may name abas before it is
    // created because it runs on a click, not here.
    Cartoes->OnClicado = [this](int i) { abas->setCurrentIndex(i + 1); };

    lblFaixa = new QLabel(this);
    lblFaixa->setObjectName(QStringLiteral("faixaPendencias"));
    lblFaixa->setStyleSheet(QStringLiteral("background: #FFF3CD; color: #7A5C00; font-weight: bold; padding: 4px;"));
    lblFaixa->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the click on the strip is caught in eventFilter.
    lblFaixa->installEventFilter(this);
    lblFaixa->hide();

    edtBusca = new QLineEdit(this);
    edtBusca->setMaxLength(35);
    edtBusca->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText, so writing the upper-case text
    // back does not call this again. setText moves the cursor to the end, so its position is saved
    // and restored to allow typing in the middle.
    connect(edtBusca, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtBusca->cursorPosition();
        edtBusca->setText(t.toUpper());
        edtBusca->setCursorPosition(pos);
        Filtrar();
    });
    lblPeriodo = new QLabel(RotuloPeriodo(CNumero), this);
    const QDate hoje = QDate::currentDate();
    // The starting period runs from the first day of the current month to today.
    cpDataInicial = new QDateEdit(QDate(hoje.year(), hoje.month(), 1), this);
    cpDataInicial->setObjectName(QStringLiteral("cpDataInicial"));
    cpDataFinal = new QDateEdit(hoje, this);
    cpDataFinal->setObjectName(QStringLiteral("cpDataFinal"));
    for (QDateEdit *d : {cpDataInicial, cpDataFinal}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto *btnFiltrar = new QPushButton(QStringLiteral("Filtrar"), this);
    btnFiltrar->setToolTip(QStringLiteral("F8 · aplica o período digitado"));
    connect(btnFiltrar, &QPushButton::clicked, this, &TfrmCompra::Filtrar);
    abas = new QTabBar(this);
    for (const char *a : {"Todas", "Aberta", "Fechada", "Cancelada"})
        abas->addTab(QString::fromUtf8(a));
    // Connected after the tabs are added on purpose: adding the first tab makes it current and
    // emits currentChanged, which would run Filtrar before the model and the grid exist. Tab 0
    // passes -1 to the cards, as "Todas" has no card.
    connect(abas, &QTabBar::currentChanged, this, [this](int i) {
        Cartoes->Selecionar(i - 1);
        Filtrar();
    });

    modelo = new db::QueryModel(d_.Conexao, this);
    // Rows arrive 80 at a time, so rowCount() is what has been fetched so far and not the size of
    // the result. Linhas() fetches the rest when the full number is needed.
    modelo->setPageSize(80);
    grade = new TGradeBS(this);
    grade->setObjectName(QStringLiteral("gradeCompras"));
    grade->PorBotaoIncluir(false);
    grade->PorSomenteLeitura(true);
    grade->PorTextoVazio(QStringLiteral("Nenhuma compra no período."));
    for (int i = 0; i < NColunas; ++i) {
        TColunaBS *col = grade->Coluna(CampoDaColuna(i));
        col->PorTitulo(TituloDaColuna(i));
        col->PorSomenteLeitura(true);
        if (i == CTotal)
            col->PorFormato(QStringLiteral(",0.00"));
        if (i == CTotal || i == CNumero) {
            col->PorAlinhamento(taDireita);
            col->PorAlinhamentoTitulo(taDireita);
        }
    }
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The state as a coloured seal.
    grade->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *, QStyle::State) {
        if (!i.isValid() || i.column() != CSituacao)
            return;
        const QString st = modelo->value(i.row(), QStringLiteral("STATUS")).toString();
        p.save();
        p.fillRect(r.adjusted(1, 1, -1, -2), QColor(CorSituacao(st)));
        p.setPen(Qt::white);
        p.setFont(grade->font());
        p.drawText(r, int(Qt::AlignCenter), TextoSituacao(st));
        p.restore();
    };
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmCompra::OrdenarPor);
    connect(grade, &QAbstractItemView::doubleClicked, this, [this] { Alterar(); });

    lblRodape = new QLabel(this);
    lblTotal = new QLabel(this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight: bold;"));

    auto botao = [this](const QString &texto, const QString &dica) {
        auto *b = new QPushButton(texto, this);
        b->setToolTip(dica);
        // Clicking a button leaves the focus in the search box, the dates or the grid, so the
        // operator can go on typing there.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    btnNovo = botao(QStringLiteral("F2 · Nova Entrada"), QStringLiteral("Entrada de mercadoria: XML, chave de acesso, manifesto ou digitação"));
    btnAlterar = botao(QStringLiteral("F3 · Alterar"), QStringLiteral("Abre a compra selecionada para edição"));
    btnCancelar = botao(QStringLiteral("F4 · Cancelar"), QStringLiteral("Cancela a compra: estorna estoque, custo, títulos em aberto e caixa"));
    btnVisualizar = botao(QStringLiteral("Visualizar"), QStringLiteral("F7 · Visualizar -- abre a compra sem deixar alterar"));
    btnFecharMes = botao(QStringLiteral("Fechar o mês"), QStringLiteral("F10 · Fechar o mês -- zip dos XML de compra ao contador"));
    btnAtualizar = botao(QStringLiteral("Atualizar"), QStringLiteral("F5 · Atualizar -- recarrega a lista"));
    auto *btnFechar = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"));
    connect(btnNovo, &QPushButton::clicked, this, &TfrmCompra::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmCompra::Alterar);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmCompra::Cancelar);
    connect(btnVisualizar, &QPushButton::clicked, this, &TfrmCompra::Visualizar);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmCompra::Atualizar);
    connect(btnFecharMes, &QPushButton::clicked, this, &TfrmCompra::FecharMes);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);

    auto *filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QStringLiteral("F9"), this));
    filtros->addWidget(edtBusca, 1);
    filtros->addWidget(lblPeriodo);
    filtros->addWidget(cpDataInicial);
    filtros->addWidget(cpDataFinal);
    filtros->addWidget(btnFiltrar);
    filtros->addStretch();
    filtros->addWidget(abas);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(lblRodape);
    rodape->addStretch();
    rodape->addWidget(new QLabel(QStringLiteral("TOTAL DE COMPRAS |"), this));
    rodape->addWidget(lblTotal);
    auto *acoes = new QHBoxLayout;
    for (QPushButton *b : {btnNovo, btnAlterar, btnCancelar, btnVisualizar, btnFecharMes, btnAtualizar})
        acoes->addWidget(b);
    acoes->addStretch();
    acoes->addWidget(btnFechar);
    auto *v = new QVBoxLayout(this);
    v->setSpacing(4);
    v->addWidget(linha);
    v->addWidget(cab);
    v->addWidget(lblFaixa);
    v->addLayout(filtros);
    v->addWidget(grade, 1);
    v->addLayout(rodape);
    v->addLayout(acoes);
    edtBusca->setPlaceholderText(QStringLiteral("Localizar por ") + TituloDaColuna(CNumero));
    // Hiding a button does not stop its function key, so Novo, Alterar and Cancelar test the same
    // rights again.
    Direitos = LerDireitosTela(d_, QStringLiteral("MnCompra"), objectName());
    btnNovo->setVisible(Direitos.incluir);
    btnAlterar->setVisible(Direitos.editar);
    btnCancelar->setVisible(Direitos.excluir);
    resize(1100, 600);
}

// Collects the filter from the widgets as they stand, including dates typed but not yet applied.
// The tab index goes in as the situation: 0 all, 1 open, 2 closed, 3 cancelled.
TFiltro TfrmCompra::filtro() const
{
    TFiltro f;
    f.empresa = d_.idEmpresa;
    f.coluna = coluna_;
    f.decrescente = decrescente_;
    f.inicio = cpDataInicial->date();
    f.fim = cpDataFinal->date();
    // The search text counts while its box is visible. A box hidden on a visible screen means the
    // sorted column cannot be searched, so the text is left out. Before the screen is shown every
    // child reports itself invisible, and the text is then taken anyway.
    f.busca = edtBusca->isVisible() || !isVisible() ? edtBusca->text() : QString();
    f.situacao = abas->currentIndex();
    return f;
}

// Reloads counters, list and total from one snapshot of the filter, so all three speak of the same
// period and search. The selection goes back to the first row; a caller that wants to keep the
// purchase has to note its id beforehand, as Atualizar does.
void TfrmCompra::Filtrar()
{
    const TFiltro f = filtro();
    try {
        contadores_ = Contar(d_.Conexao, f);
    } catch (const std::exception &e) {
        // Failed counters become empty and are only logged; the list is still loaded. A failure of
        // the list itself is shown to the operator.
        contadores_ = {};
        TLog::Erro(kCategoria, QStringLiteral("contadores da lista de compras"), QString::fromUtf8(e.what()));
    }
    Cartoes->PorContagens({contadores_.aberta, contadores_.fechada, contadores_.cancelada});
    lblRodape->setText(TextoRodape(contadores_.total));
    const lista_compras::TConsulta c = SqlLista(f);
    try {
        modelo->setQuery(c.sql, c.params);
    } catch (const std::exception &e) {
        TLog::Erro(kCategoria, QStringLiteral("lista de compras"), QString::fromUtf8(e.what()));
        TDialogo::Erro(kAtencao, QString::fromUtf8(e.what()));
    }
    // The model is attached on the first load only. The stretch modes are set after it because the
    // header has no sections to configure until it has a model.
    if (grade->model() != modelo) {
        grade->setModel(modelo);
        grade->horizontalHeader()->setSectionResizeMode(CFornecedor, QHeaderView::Stretch);
        grade->horizontalHeader()->setSectionResizeMode(CChave, QHeaderView::Stretch);
    }
    // The amount comes from the counters query for the current tab, not from adding up grid rows,
    // which may be only the first page.
    lblTotal->setText(estoque::Numero(contadores_.ValorDaAba(f.situacao), 2, 2, true));
    IrPara(0);
}

// Fetches all remaining pages before counting, so it can be costly over a long period.
int TfrmCompra::Linhas() const
{
    while (modelo->canFetchMore())
        modelo->fetchMore();
    return modelo->rowCount();
}

// Gives a cell as the operator reads it. Only rows already fetched are reachable; others give an
// empty text, so call Linhas() first to reach them all.
QString TfrmCompra::Texto(int linha, int coluna) const
{
    if (linha < 0 || linha >= modelo->rowCount())
        return {};
    const QVariant v = modelo->value(linha, CampoDaColuna(coluna));
    switch (coluna) {
    case CSituacao:
        return TextoSituacao(v.toString());
    case CEmissao:
    case CEntrada:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case CTotal:
        return estoque::Numero(v.value<db::Decimal>(), 2, 2, true);
    default:
        return v.toString().trimmed();
    }
}

// Selects a row, limited to those fetched: with 5 rows, -1 gives 0 and 9 gives 4. The empty list
// returns early, since std::clamp requires its upper bound not to be below the lower one.
void TfrmCompra::IrPara(int linha)
{
    if (modelo->rowCount() <= 0)
        return;
    grade->setCurrentIndex(modelo->index(std::clamp(linha, 0, modelo->rowCount() - 1), 0));
    grade->selectRow(grade->currentIndex().row());
}

// A click on the current column reverses the order; another column starts ascending. The search is
// cleared in both cases, because its text is matched against the chosen column and would mean
// something else after a change.
void TfrmCompra::OrdenarPor(int coluna)
{
    const QSignalBlocker b(edtBusca);
    edtBusca->clear();
    if (coluna == coluna_)
        decrescente_ = !decrescente_;
    else {
        coluna_ = coluna;
        decrescente_ = false;
    }
    edtBusca->setPlaceholderText(QStringLiteral("Localizar por ") + TituloDaColuna(coluna));
    const bool busca = ColunaPesquisavel(coluna);
    edtBusca->setVisible(busca);
    const QString rotulo = RotuloPeriodo(coluna);
    // A column without a period label of its own keeps the previous label.
    if (!rotulo.isEmpty())
        lblPeriodo->setText(rotulo);
    Filtrar();
    if (busca)
        edtBusca->setFocus();
    else
        cpDataInicial->setFocus();
}

// Hidden first, so with nothing pending, or when the reading fails, the strip does not keep an old
// message. A failure is only logged and the list stays usable.
void TfrmCompra::AtualizarPendencias()
{
    lblFaixa->hide();
    try {
        const QString t = TextoFaixa(LerPendencias(d_.Conexao, d_.idEmpresa));
        if (!t.isEmpty()) {
            lblFaixa->setText(QStringLiteral("⚠ ") + t);
            lblFaixa->show();
        }
    } catch (const std::exception &e) {
        TLog::Erro(kCategoria, QStringLiteral("faixa de pendencias do manifesto"), QString::fromUtf8(e.what()));
    }
}

// Gives 0 when no valid row is current, which the actions treat as nothing selected.
int TfrmCompra::IdAtual() const
{
    const int r = grade->currentIndex().row();
    return r >= 0 && r < modelo->rowCount() ? modelo->value(r, QStringLiteral("ID")).toInt() : 0;
}

QString TfrmCompra::StatusAtual() const
{
    const int r = grade->currentIndex().row();
    return r >= 0 && r < modelo->rowCount() ? modelo->value(r, QStringLiteral("STATUS")).toString().trimmed() : QString();
}

// Id 0 starts a new purchase. Without the hook the form is modal, so the caller's refresh runs
// after it closes and shows what was saved.
void TfrmCompra::abrirCompra(int id, bool editavel)
{
    if (OnAbrirCompra) {
        OnAbrirCompra(d_, estoque_, id, editavel, this);
        return;
    }
    TfrmCadCompra f(d_, estoque_, id, editavel, this);
    f.exec();
}

// Asks for the origin and sends the operator to the matching screen. The right is tested here as
// well because F2 works with the button hidden.
void TfrmCompra::Novo()
{
    if (!Direitos.incluir)
        return;
    switch (TfrmOrigemEntrada::Escolher()) {
    case TOrigemEntrada::oeArquivoXml:
        TLog::Passo(kCategoria, QStringLiteral("criando a tela de importacao"));
        try {
            if (OnAbrirItem)
                OnAbrirItem(QStringLiteral("TFrmXml"));
        } catch (const std::exception &e) {
            // Logs the failure and refreshes the list, then passes the exception on; the clean-up
            // below is skipped in that case.
            TLog::Erro(kCategoria, QStringLiteral("falha ao abrir a importacao do XML"), QString::fromUtf8(e.what()));
            Filtrar();
            throw;
        }
        // The user's staging goes once the screen is closed.
        try {
            entrada_xml::TEntradaXml(d_, estoque_).LimparStaging();
        } catch (const std::exception &e) {
            // A failed clean-up is only a warning: the import screen has already returned, and the
            // list must still be refreshed.
            TLog::Aviso(kCategoria, QStringLiteral("staging do XML nao apagado"), QString::fromUtf8(e.what()));
        }
        Filtrar();
        break;
    case TOrigemEntrada::oeChaveAcesso:
        // The key is asked first; the manifest screen then fetches it.
        if (OnAbrirItem)
            OnAbrirItem(QStringLiteral("MnNotasFornecedorLerXML#CHAVE"));
        break;
    case TOrigemEntrada::oeManifesto:
        if (OnAbrirItem)
            OnAbrirItem(QStringLiteral("MnNotasFornecedorLerXML"));
        break;
    case TOrigemEntrada::oeManual:
        TLog::Passo(kCategoria, QStringLiteral("abrindo compra nova para digitar a mao"));
        abrirCompra(0, true);
        Atualizar();
        cpDataInicial->setFocus();
        break;
    case TOrigemEntrada::oeCancelou:
        break;
    }
}

// Opens the selected purchase for editing, reopening it first unless it is open already. The
// checks go from paid instalments to the supervisor, so nobody is asked to authorise a change that
// would be refused anyway. Reopening happens before the form appears, and this method does not
// close the purchase again if the operator leaves the form without finishing.
void TfrmCompra::Alterar()
{
    const int id = IdAtual();
    if (id <= 0 || !Direitos.editar)
        return;
    d_.vAutorizar = true;
    if (TemParcelaPaga(d_.Conexao, id)) {
        TDialogo::Avisar(kAtencao, QStringLiteral("Compra não pode ser alterada!\rExistem parcelas baixadas no contas a pagar!"));
        return;
    }
    // The status is that of the loaded row. "A" goes straight to the form, "F" needs a supervisor
    // and is reopened silently, and "C" needs a supervisor and shows the summary when the
    // reopening reports items.
    const QString status = StatusAtual();
    if ((status == QLatin1String("F") || status == QLatin1String("C")) && !d_.eSupervisor &&
        !TAutorizacaoSupervisor::Autorizar(QStringLiteral("Alterar uma compra já finalizada ou cancelada.")))
        return;
    try {
        TCompraController ctl(d_, estoque_);
        if (status == QLatin1String("C")) {
            const TResultadoCompra r = ctl.ReabrirCompra(id, d_.idUsuario);
            if (r.Itens > 0)
                TDialogo::Avisar(kAtencao, r.Resumo);
        } else if (status != QLatin1String("A")) {
            ctl.ReabrirCompra(id, d_.idUsuario);
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        // The form stays closed after a failed reopening; the refresh shows the state the purchase
        // really has.
        Atualizar();
        return;
    }
    abrirCompra(id, true);
    Atualizar();
    cpDataFinal->setFocus();
}

// Opens the form with editing off. Nothing can change, so no right is tested and the list is not
// reloaded.
void TfrmCompra::Visualizar()
{
    const int id = IdAtual();
    if (id > 0)
        abrirCompra(id, false);
    cpDataInicial->setFocus();
}

// Each question can still stop the cancellation without changing the purchase: right, status,
// supervisor, reason, PodeCancelar and the final confirmation, in that order. Only CancelarCompra
// after them does the work.
void TfrmCompra::Cancelar()
{
    const int id = IdAtual();
    if (id <= 0 || !Direitos.excluir)
        return;
    const QString status = StatusAtual();
    if (status == QLatin1String("C")) {
        TDialogo::Avisar(kAtencao, QStringLiteral("Compra já está Cancelada!"));
        return;
    }
    d_.vAutorizar = true;
    if (status == QLatin1String("F") && !d_.eSupervisor &&
        !TAutorizacaoSupervisor::Autorizar(QStringLiteral("Cancelar uma compra já finalizada.")))
        return;
    QString motivo;
    if (!TfrmCancelaCompra::Pedir(motivo) || motivo.trimmed().isEmpty())
        return;
    TCompraController ctl(d_, estoque_);
    QString recusa;
    if (!ctl.PodeCancelar(id, recusa)) {
        TDialogo::Avisar(kAtencao, recusa);
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que CANCELAR COMPRA?")))
        return;
    // Disabled while the cancellation runs, so a second click cannot start another. The exception
    // is caught below, so the button is enabled again after a failure too.
    btnCancelar->setEnabled(false);
    try {
        const TResultadoCompra r = ctl.CancelarCompra(id, d_.idUsuario, motivo);
        TDialogo::Avisar(kAtencao, r.Resumo);
        Atualizar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    btnCancelar->setEnabled(true);
}

// Reloads without losing the place. The id is read before Filtrar, which moves to the first row;
// if the purchase is no longer in the first page or no longer matches the filter, the selection
// stays on that first row.
void TfrmCompra::Atualizar()
{
    btnAtualizar->setEnabled(false);
    const int id = IdAtual();
    Filtrar();
    // The same purchase again, when it is among the rows already fetched.
    for (int r = 0; r < modelo->rowCount(); ++r)
        if (modelo->value(r, QStringLiteral("ID")).toInt() == id) {
            IrPara(r);
            break;
        }
    btnAtualizar->setEnabled(true);
}

// Reads the list and the pending notes each time the screen is shown, so coming back to it gives
// current data.
void TfrmCompra::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    Filtrar();
    AtualizarPendencias();
    TLog::Passo(kCategoria, QStringLiteral("tela de compras aberta"));
    if (edtBusca->isVisible())
        edtBusca->setFocus();
}

// Handles the click on the pending strip, and lets Up and Down in the search box move the grid
// selection while the focus stays in the box. IrPara limits the row, so Up on the first one stays
// there.
bool TfrmCompra::eventFilter(QObject *o, QEvent *e)
{
    if (o == lblFaixa && e->type() == QEvent::MouseButtonRelease) {
        if (OnAbrirItem)
            OnAbrirItem(QStringLiteral("MnNotasFornecedorLerXML"));
        return true;
    }
    if (o == edtBusca && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            IrPara(grade->currentIndex().row() + (k->key() == Qt::Key_Up ? -1 : 1));
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Takes the dates as they stand in the fields, even when the list has not been filtered by them
// yet.
void TfrmCompra::FecharMes()
{
    // The month's package for the accountant, of the list's period.
    TfrmFecharMes f(d_, cpDataInicial->date(), cpDataFinal->date(), this);
    f.exec();
}

// Function keys arrive here when the focused child does not use them. Handled keys fall through to
// accept(), which stops them from reaching the parent; other keys go to QWidget and return before
// it.
void TfrmCompra::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); break;
    case Qt::Key_F10: FecharMes(); break;
    case Qt::Key_F3: Alterar(); break;
    case Qt::Key_F4: Cancelar(); break;
    case Qt::Key_F5: Atualizar(); break;
    case Qt::Key_F7: Visualizar(); break;
    case Qt::Key_F8: Filtrar(); break;
    case Qt::Key_F9:
        // Sorting by a column that cannot be searched hides the box, so F9 goes to the start date
        // instead.
        if (edtBusca->isVisible())
            edtBusca->setFocus();
        else
            cpDataInicial->setFocus();
        break;
    case Qt::Key_Escape: close(); break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

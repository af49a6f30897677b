/*
 * Builds the windows that check and correct stock: rebuilding balances, zeroing negative ones,
 * handling damaged goods, reporting on batches and keeping the fiscal inventory, plus two commands
 * that compare balances with movements. The widgets only ask, confirm and show; reading and
 * writing stock is left to the rule object each screen holds in regra_, or to a report object made
 * for the run. The two batch routines share one window, TfrmExecucao, and differ in what their
 * Executar does. The screens with a grid keep the rows they read in linhas_, in the same order as
 * the grid, so a row number leads back to its data. Long runs report through andamento, and slow
 * reads run inside comEspera.
 */
#include "catalogue/ui/TelasIntegridade.h"

#include "catalogue/DMEstoque.h"
#include "catalogue/RelValidade.h"
#include "catalogue/ui/KitEstoque.h"
#include "catalogue/ui/TelasEstoque.h"
#include "base/dialogo/Autorizacao.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/reports/Relatorio.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpressionValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

using db::Decimal;
using namespace estoque;

namespace {

// The range starts at 0 to 1 with value 0, so the bar shows as empty before the first run. A range
// of 0 to 0 would make Qt draw the moving "busy" bar instead.
QProgressBar *barraDeProgresso(QWidget *pai)
{
    auto *p = new QProgressBar(pai);
    p->setMinimum(0);
    p->setMaximum(1);
    p->setValue(0);
    p->setTextVisible(true);
    p->setFixedHeight(24);
    p->setStyleSheet(QStringLiteral("QProgressBar { background: #E9ECEF; border: none; border-radius: 6px; text-align: center; color: #212529; }"
                                    "QProgressBar::chunk { background: #0D6EFD; border-radius: 6px; }"));
    return p;
}

// The progress of a run: the bar moves and the window paints between two products, at most
// every 40 ms (painting after each of a hundred thousand products took longer than the run).
std::function<void(int, int)> andamento(QProgressBar *p)
{
    // The timer is shared because std::function may copy the callback, and each copy has to
    // measure from the same last paint. It is not started here, so isValid() is false on the first
    // call and that call paints at once.
    auto relogio = std::make_shared<QElapsedTimer>();
    return [p, relogio](int feitos, int total) {
        // The maximum is kept at 1 or more to avoid Qt's busy bar. With total 0 the range becomes
        // 0 to 1, the value is 0, and 0 >= 0 still paints.
        p->setMaximum(std::max(1, total));
        p->setValue(feitos);
        // The last call (feitos >= total) paints whatever the timer says; without it a run ending
        // 10 ms after the previous paint would leave the bar short of the end. processEvents also
        // delivers clicks and keys, so a caller must expect user input in the middle of its run.
        if (!relogio->isValid() || relogio->elapsed() >= 40 || feitos >= total) {
            QApplication::processEvents();
            relogio->start();
        }
    };
}

// The wait cursor while `corpo` runs.
template <class F> void comEspera(F &&corpo)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor even when corpo throws. Override cursors are stacked in
    // Qt, so a missed restore would leave the wait cursor on the whole application.
    struct Volta {
        ~Volta() { QApplication::restoreOverrideCursor(); }
    } volta;
    corpo();
}

} // namespace

// Lays out the window shared by the batch routines: the explanation, the progress bar and the
// footer. The button's lambda calls Executar on a click, long after construction, so the call
// reaches the derived class. The derived class passes its texts in and builds its rule only after
// this constructor has finished, so nothing here may use that rule.
TfrmExecucao::TfrmExecucao(const QString &nome, const QString &titulo, const QString &subtitulo, const QString &explicacao, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(nome);
    setWindowTitle(titulo);
    resize(620, 330);
    QVBoxLayout *corpo = kitestoque::Janela(this, titulo, subtitulo);
    auto *l = new QVBoxLayout;
    auto *texto = new QLabel(explicacao, this);
    texto->setWordWrap(true);
    texto->setStyleSheet(QStringLiteral("color: #495057; background: transparent;"));
    l->addWidget(texto);
    l->addSpacing(8);
    progresso = barraDeProgresso(this);
    l->addWidget(progresso);
    corpo->addWidget(kitestoque::Cartao(this, QString(), l));
    corpo->addStretch(1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    btnExecutar = kitestoque::NoRodape(rodape, QStringLiteral("Executar"), QStringLiteral("Roda a rotina em todos os produtos"), fnProcessar,
                                       kitestoque::GlExecutar, [this] { Executar(); });
    kitestoque::NoRodape(rodape, QStringLiteral("ESC | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });
}

void TfrmExecucao::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        reject();
    else
        QDialog::keyPressEvent(e);
}

// --- recomputation ---

TfrmAcertaSaldo::TfrmAcertaSaldo(TDados &dados, TDMEstoque &estoque, int tag, QWidget *parent)
    : TfrmExecucao(QStringLiteral("TfrmAcertaSaldo"),
                   tag == 2 ? QStringLiteral("Estoque - Ajusta Saldo Fiscal") : QStringLiteral("Estoque - Ajusta Saldo"),
                   tag == 2 ? QStringLiteral("Reconstruir Saldo Fiscal pela Movimentação") : QStringLiteral("Reconstruir Saldo pela Movimentação"),
                   tag == 2 ? QStringLiteral("O saldo FISCAL de cada produto passa a ser a soma das compras fiscais, NFC-e, NF-e e ajustes "
                                             "fiscais.")
                            : QStringLiteral("O saldo de cada produto passa a ser a soma das compras, vendas, NF-e, O.S., devoluções e "
                                             "ajustes. Se o saldo do cadastro estiver certo, use Regularizar Saldo."),
                   parent),
      mov_(dados, estoque), regra_(mov_, tag == 2)
{
}

// Asks the rule first: when Pergunta fills nada there is nothing to do, and that text is shown
// instead of a question. Otherwise the user confirms and the rule runs with the progress callback.
// Real and fiscal balances take the same path, as the constructor already chose between them with
// tag == 2.
void TfrmAcertaSaldo::Executar()
{
    const TRecalculoSaldo::TPergunta p = regra_.Pergunta();
    if (!p.nada.isEmpty()) {
        TDialogo::Informar(p.titulo, p.nada);
        return;
    }
    if (!TDialogo::Confirmar(p.titulo, p.pergunta))
        return;
    // The progress callback handles events during the run, so an enabled button could start a
    // second run inside the first.
    btnExecutar->setEnabled(false);
    try {
        regra_.Executar(andamento(progresso));
    } catch (...) {
        // The button comes back on before the exception goes on to the caller, so a failed run can
        // be tried again from the same window.
        btnExecutar->setEnabled(true);
        throw;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Atualização concluída com sucesso!"));
    btnExecutar->setEnabled(true);
}

// --- negative balances ---

TfrmZeraNegativo::TfrmZeraNegativo(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : TfrmExecucao(QStringLiteral("TfrmZeraNegativo"), QStringLiteral("Zera Estoque Negativo"), QStringLiteral("Zerar Negativos (lança ajuste)"),
                   QStringLiteral("Cada produto cuja movimentação soma menos que zero recebe um ajuste de entrada dessa quantidade e fica "
                                  "com saldo 0."),
                   parent),
      mov_(dados, estoque), regra_(mov_)
{
}

// Runs without a question. The rule is asked for the negative products first; when there are none
// the method ends without a message and the bar stays where it was. Otherwise the rule posts the
// adjustments, moving the bar through andamento.
void TfrmZeraNegativo::Executar()
{
    btnExecutar->setEnabled(false);
    if (regra_.Negativos().empty()) {
        btnExecutar->setEnabled(true);
        return;
    }
    regra_.Executar(andamento(progresso));
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Atualização concluída com sucesso!"));
}

// --- damaged stock ---

TfrmEstoqueAvariado::TfrmEstoqueAvariado(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : QWidget(parent), dados_(dados), mov_(dados, estoque), regra_(mov_)
{
    // Unlike the other screens here this one is a plain QWidget and not a dialog, so it builds its
    // own header and margins, and leaves with close() where the dialogs use reject().
    setObjectName(QStringLiteral("TfrmEstoqueAvariado"));
    setWindowTitle(QStringLiteral("Estoque Avariado"));
    // A child widget does not paint its background by default. Without this flag the palette
    // colour set next would not show when the screen sits inside another window.
    setAutoFillBackground(true);
    setPalette(QPalette(QCor(BS_FUNDO)));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    CriarCabecalhoBS(this, QStringLiteral("Estoque Avariado"),
                     QStringLiteral("Mercadoria avariada fora do estoque vendável: recupere para a venda ou descarte como perda."));
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(MARGEM_PAGINA, 12, MARGEM_PAGINA, 12);
    raiz->addLayout(corpo, 1);
    auto *l = new QVBoxLayout;
    auto *filtro = new QHBoxLayout;
    auto *cartao = kitestoque::Cartao(this, QString(), l);
    edtFiltro = new QLineEdit(cartao);
    edtFiltro->setMaxLength(100);
    filtro->addWidget(kitestoque::Rotulo(QStringLiteral("Filtrar produto:"), cartao));
    filtro->addWidget(kitestoque::Caixa(edtFiltro), 1);
    l->addLayout(filtro);
    lista = NovaTabelaEstoque(cartao, {QStringLiteral("Cód."), QStringLiteral("Produto"), QStringLiteral("Qtd. Avariada"),
                                       QStringLiteral("Estoque Vendável")});
    kitestoque::ListaDoKit(lista);
    l->addWidget(lista, 1);
    corpo->addWidget(cartao, 1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("F5 | Atualizar"), QStringLiteral("Relê a lista"), fnAtualizar, kitestoque::GlAtualizar,
                         [this] { Atualizar(); });
    kitestoque::NoRodape(rodape, QStringLiteral("Recuperar p/ Venda"), QStringLiteral("Devolve a quantidade ao estoque vendável"), fnGravar,
                         kitestoque::GlEntrada, [this] { Recuperar(); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("Descartar (Perda)"), QStringLiteral("Baixa a quantidade como perda definitiva"), fnExcluir,
                         kitestoque::GlPerda, [this] { Descartar(); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("ESC | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { close(); });
    // Turns the filter into capitals while the user types. setText moves the cursor to the end, so
    // its position is saved and put back; otherwise a letter typed in the middle of a word would
    // throw the cursor to the end. textEdited fires on user edits only, so the setText here does
    // not call this handler again.
    connect(edtFiltro, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtFiltro->cursorPosition();
        edtFiltro->setText(t.toUpper());
        edtFiltro->setCursorPosition(pos);
    });
    // Typing alone does not read the list again; Enter or F5 does.
    connect(edtFiltro, &QLineEdit::returnPressed, this, &TfrmEstoqueAvariado::Atualizar);
}

// The first load happens here and not in the constructor, so the list is read again whenever the
// screen is shown and picks up stock moved elsewhere in the meantime.
void TfrmEstoqueAvariado::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    Atualizar();
}

// Reads the rows that match the filter and rebuilds the grid from them. Grid row r has to stay
// linhas_[r], because agir finds the product by the current row; sorting or hiding rows in the
// grid alone would make it act on another product.
void TfrmEstoqueAvariado::Atualizar()
{
    linhas_ = regra_.Lista(edtFiltro->text());
    lista->setRowCount(0);
    for (const TLinhaAvariado &l : linhas_) {
        const int r = lista->rowCount();
        lista->insertRow(r);
        const QString textos[] = {QString::number(l.codigo), l.descricao, Numero(l.avariado, 0, 3, true), Numero(l.disponivel, 0, 3, true)};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(textos[c]);
            if (c >= 2)
                item->setTextAlignment(int(Qt::AlignRight | Qt::AlignVCenter));
            lista->setItem(r, c, item);
        }
    }
    lista->resizeColumnsToContents();
    lista->horizontalHeader()->setStretchLastSection(true);
}

// The common path of both buttons. It takes the selected row, asks for a quantity, has the rule
// validate it, asks for confirmation and, for a discard, the authorization; only then does the
// rule write. Leaving at any of these steps changes nothing, since the single write is in the try
// block near the end.
void TfrmEstoqueAvariado::agir(bool recuperar)
{
    const int r = lista->currentRow();
    // Covers an empty grid or no selection, where currentRow() is -1.
    if (r < 0 || r >= int(linhas_.size()))
        return;
    // A copy, not a reference: the dialogs below run their own event loop, and a call to Atualizar
    // meanwhile would replace linhas_ and leave a reference dangling.
    const TLinhaAvariado l = linhas_[size_t(r)];
    const QString titulo = recuperar ? QStringLiteral("Recuperar para venda") : QStringLiteral("Descartar (perda definitiva)");
    // The field starts with the whole damaged quantity.
    QString texto = Numero(l.avariado, 0, 3, false);
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("Quantidade (disponivel no avariado: ") + Numero(l.avariado, 0, 3, true) + QStringLiteral("):"),
                              QString(), texto))
        return;
    // An emptied field counts as giving up and ends without a notice. Any other text goes on to
    // Validar.
    if (texto.trimmed().isEmpty())
        return;
    Decimal q;
    // Validar gets the typed text and the damaged quantity of the row. It either returns a notice
    // to show or leaves the number in q, so q may be used only past this block.
    if (const auto aviso = regra_.Validar(texto, l.avariado, q)) {
        TDialogo::Avisar(aviso->titulo, aviso->texto);
        return;
    }
    // The confirmation shows the number as it was understood, not the text as typed, so the user
    // confirms the same q that is passed to the rule.
    const QString qtd = Numero(q, 0, 3, true);
    if (recuperar) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmacao"), QStringLiteral("Recuperar ") + qtd + QStringLiteral(" un. do avariado para o estoque VENDAVEL?")))
            return;
    } else {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmacao"), QStringLiteral("DESCARTAR definitivamente ") + qtd
                                                                    + QStringLiteral(" un. do estoque avariado?\nEsta operacao nao volta atras.")))
            return;
        // Only a discard asks for this, and only after the confirmation. The flag is tested first,
        // so a supervisor sees no authorization window.
        if (!dados_.eSupervisor && !TAutorizacaoSupervisor::Autorizar(QStringLiteral("Descartar mercadoria do estoque avariado.")))
            return;
    }
    try {
        if (recuperar)
            regra_.Recuperar(l.codigo, q);
        else
            regra_.Descartar(l.codigo, q);
    } catch (const TRecusa &e) {
        // The rule can still refuse when it writes. Its reason is shown and the list stays as it
        // was; exceptions of other types go on to the caller.
        TDialogo::Avisar(e.titulo(), e.texto());
        return;
    }
    // Both the damaged and the sellable quantity may have changed, so the rows are read again
    // instead of being adjusted in the grid.
    Atualizar();
}

void TfrmEstoqueAvariado::Recuperar()
{
    agir(true);
}

void TfrmEstoqueAvariado::Descartar()
{
    agir(false);
}

void TfrmEstoqueAvariado::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5)
        Atualizar();
    else if (e->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(e);
}

// --- batch reports ---

TfrmRelValidade::TfrmRelValidade(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    // Sets up the two filters and one row per report. The checkbox applies to both reports, the
    // horizon only to the expiry one.
    setObjectName(QStringLiteral("TfrmRelValidade"));
    setWindowTitle(QStringLiteral("Relatórios de Lote / Validade"));
    resize(640, 380);
    QVBoxLayout *corpo = kitestoque::Janela(this, QStringLiteral("Relatórios de Lote / Validade"),
                                            QStringLiteral("Lotes vencidos e a vencer, e o saldo de cada lote da empresa."));
    auto *l = new QVBoxLayout;
    auto *cartao = kitestoque::Cartao(this, QString(), l);
    auto *linha = new QHBoxLayout;
    cbHorizonte = new QComboBox(cartao);
    // The chosen index, not the text, is later turned into days by DiasDoHorizonte, so the order
    // of these items and that function have to change together.
    cbHorizonte->addItems(ItensHorizonte());
    cbHorizonte->setCurrentIndex(1);
    linha->addWidget(kitestoque::Rotulo(QStringLiteral("Vencimento em até:"), cartao));
    linha->addWidget(cbHorizonte);
    linha->addWidget(kitestoque::Rotulo(QStringLiteral("(vencido entra sempre)"), cartao));
    linha->addStretch(1);
    l->addLayout(linha);
    chkSemSaldo = new QCheckBox(QStringLiteral("Incluir lote sem saldo"), cartao);
    l->addWidget(chkSemSaldo);
    l->addSpacing(8);
    // Each entry ties a caption, a description and a style to the method that runs the report, and
    // the loop below makes one row of each. A further report needs an entry here and its method.
    const struct {
        const char *legenda, *descricao;
        TEstiloBotao estilo;
        void (TfrmRelValidade::*acao)();
    } botoes[] = {{"Vencimento de Lotes", "Vencidos e a vencer, com custo parado.", ebPerigo, &TfrmRelValidade::Vencimento},
                  {"Posição de Estoque por Lote", "Saldo de cada lote, com fornecedor e validade.", ebPrimario, &TfrmRelValidade::Posicao}};
    for (const auto &b : botoes) {
        auto *h = new QHBoxLayout;
        TBotaoBS *bt = kitestoque::Botao(cartao, QString::fromUtf8(b.legenda), QString::fromUtf8(b.descricao), b.estilo, kitestoque::GlImprimir);
        bt->setMinimumWidth(260);
        // The member pointer is copied because botoes is local to the constructor, while the
        // lambda runs on a click after it has ended. Capturing b by reference would leave it
        // dangling.
        const auto acao = b.acao;
        connect(bt, &TBotaoBS::clicked, this, [this, acao] { (this->*acao)(); });
        h->addWidget(bt);
        h->addWidget(kitestoque::Rotulo(QString::fromUtf8(b.descricao), cartao), 1);
        l->addLayout(h);
    }
    corpo->addWidget(cartao);
    corpo->addStretch(1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("ESC | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });
}

// Turns the chosen horizon into days, fills the report under the wait cursor and opens it only if
// it has lines. Otherwise it shows the text that the rule left in vazio. The subtitle carries the
// limit date: with 30 days, a run on 1 March shows 31 March.
void TfrmRelValidade::Vencimento()
{
    const int dias = DiasDoHorizonte(cbHorizonte->currentIndex());
    TRelValidade r(dados_.Conexao, dados_.idEmpresa);
    r.incluirSemSaldo = chkSemSaldo->isChecked();
    TRelatorioHtml rel(QStringLiteral("Vencimento de Lotes"),
                       TRelValidade::SubtituloVencimento(QDate::currentDate().addDays(dias), dias));
    QString vazio;
    comEspera([&] {
        r.Vencimento(rel, dias, vazio);
    });
    if (rel.QtdLinhas() > 0)
        rel.Abrir();
    else
        TDialogo::Avisar(QStringLiteral("Atenção"), vazio);
}

// Works as Vencimento does but without a horizon, as it shows the position of today. An empty
// result has a fixed message here, since Posicao returns no text of its own.
void TfrmRelValidade::Posicao()
{
    TRelValidade r(dados_.Conexao, dados_.idEmpresa);
    r.incluirSemSaldo = chkSemSaldo->isChecked();
    TRelatorioHtml rel(QStringLiteral("Posição de Estoque por Lote"), QStringLiteral("Posição atual - custo pelo preço de custo do cadastro"));
    comEspera([&] {
        r.Posicao(rel);
    });
    if (rel.QtdLinhas() > 0)
        rel.Abrir();
    else
        TDialogo::Informar(QStringLiteral("Nada encontrado"),
                           QStringLiteral("Nenhum lote cadastrado com saldo.\r\nO lote nasce na aba Lote / Validade do cadastro do produto."));
}

void TfrmRelValidade::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        reject();
    else
        QDialog::keyPressEvent(e);
}

// --- fiscal inventory ---

TFrmInventario::TFrmInventario(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados), regra_(dados, dados.idEmpresa)
{
    // Builds the inventory screen and loads the list at the end, when the widgets and the edit
    // handler already exist.
    setObjectName(QStringLiteral("TFrmInventario"));
    setWindowTitle(QStringLiteral("Inventário"));
    resize(980, 620);
    QVBoxLayout *corpo = kitestoque::Janela(this, QStringLiteral("Inventário"),
                                            QStringLiteral("Estoque fiscal de cada produto na data de referência, pela situação tributária e pelo "
                                                           "preço de custo."));
    auto *l = new QVBoxLayout;
    auto *cartao = kitestoque::Cartao(this, QString(), l);
    auto *linha = new QHBoxLayout;
    const QDate hoje = QDate::currentDate();
    // Proposes the last day of the current year: opened in May, it shows 31 December of that same
    // year. The user may change it, and both Gerar and Imprimir read this field.
    dtReferencia = new QDateEdit(QDate(hoje.year(), 12, 31), cartao);
    dtReferencia->setCalendarPopup(true);
    dtReferencia->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtReferencia->setMinimumHeight(ALT_CAMPO);
    edtLivro = new QLineEdit(cartao);
    // Accepts digits only; an empty value also passes, as the pattern allows zero digits.
    edtLivro->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtLivro));
    edtLocalizar = new QLineEdit(cartao);
    linha->addWidget(kitestoque::Rotulo(QStringLiteral("Data de Referência"), cartao));
    linha->addWidget(dtReferencia);
    linha->addSpacing(12);
    linha->addWidget(kitestoque::Rotulo(QStringLiteral("Livro"), cartao));
    QWidget *caixaLivro = kitestoque::Caixa(edtLivro);
    caixaLivro->setFixedWidth(110);
    linha->addWidget(caixaLivro);
    linha->addSpacing(12);
    linha->addWidget(kitestoque::Rotulo(QStringLiteral("Localizar Produto (Descrição)"), cartao));
    linha->addWidget(kitestoque::Caixa(edtLocalizar), 1);
    l->addLayout(linha);
    lista = NovaTabelaEstoque(cartao, {QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Pr.Custo"), QStringLiteral("Qtd"),
                                       QStringLiteral("Total")});
    kitestoque::ListaDoKit(lista);
    // Turns editing on for this grid, which NovaTabelaEstoque creates as read-only. It has to come
    // after the two calls that set the grid up. Which cells accept the edit is decided by the item
    // flags in CarregarLista.
    lista->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    l->addWidget(lista, 1);
    progresso = barraDeProgresso(cartao);
    l->addWidget(progresso);
    corpo->addWidget(cartao, 1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    btnGerar = kitestoque::NoRodape(rodape, QStringLiteral("F3 | Gerar Inventário"), QStringLiteral("Gera o inventário na data de referência"),
                                    fnProcessar, kitestoque::GlExecutar, [this] { Gerar(); });
    kitestoque::NoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Mostra o inventário para imprimir ou salvar em PDF"),
                         fnImprimir, kitestoque::GlImprimir, [this] { Imprimir(); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("ESC | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });
    // textChanged fires on each change of the text, so each letter typed reads the list again.
    connect(edtLocalizar, &QLineEdit::textChanged, this, &TFrmInventario::CarregarLista);
    // Only "Qtd" is edited: the row's total follows and is stored at once.
    connect(lista, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        // itemChanged also fires while the grid is being filled. Without the carregando_ test each
        // loaded quantity would be written back to the inventory and start another load.
        if (carregando_ || it->column() != 3 || it->row() >= int(linhas_.size()))
            return;
        const TLinhaInventario &l = linhas_[size_t(it->row())];
        const auto q = LerNumero(it->text());
        if (!q) {
            TDialogo::Avisar(QStringLiteral("Inventário"), QStringLiteral("Digite a quantidade em número."));
            // Reloading puts the stored quantity back in place of the text that is not a number.
            CarregarLista();
            return;
        }
        // The row is identified by product and codigo together. The reload after it brings the new
        // total from the rule and deletes the grid's items, so neither it nor l may be used past
        // that point.
        regra_.AlterarQuantidade(l.produto, l.codigo, *q);
        CarregarLista();
    });
    CarregarLista();
}

// Reads the rows that match the search text and rebuilds the grid, with carregando_ set so that
// the edit handler ignores the cells placed here. As in the damaged stock grid, row r has to stay
// linhas_[r], because an edit is stored by that position.
void TFrmInventario::CarregarLista()
{
    carregando_ = true;
    linhas_ = regra_.Lista(edtLocalizar->text());
    lista->setRowCount(0);
    for (const TLinhaInventario &l : linhas_) {
        const int r = lista->rowCount();
        lista->insertRow(r);
        const QString textos[] = {QString::number(l.produto), l.descricao, Numero(l.prCusto, 2, 4, true), Numero(l.qtd, 0, 4, true),
                                  Numero(l.total, 2, 2, true)};
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(textos[c]);
            if (c >= 2)
                item->setTextAlignment(int(Qt::AlignRight | Qt::AlignVCenter));
            // Only the quantity column keeps the editable flag. The handler tests the same column
            // number 3, so moving the column means changing both places.
            if (c != 3)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            lista->setItem(r, c, item);
        }
    }
    lista->resizeColumnsToContents();
    lista->horizontalHeader()->setStretchLastSection(true);
    carregando_ = false;
}

// Generating discards the existing inventory entries, hand edits included, hence the question
// first. The grid keeps the old rows during the run and is read again at the end.
void TFrmInventario::Gerar()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Atenção! Todos os lançamentos e alterações inventários serão excluidos!\r\nDeseja continuar?")))
        return;
    btnGerar->setEnabled(false);
    regra_.Gerar(dtReferencia->date(), andamento(progresso));
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Inventário gerado com sucesso!"));
    btnGerar->setEnabled(true);
    CarregarLista();
}

// Loads the layout first, so a layout that cannot be read ends in a notice before any data is
// collected. Then it hands over the company, the list and the totals as named data sets, sets the
// variables and opens the preview. These names are the link to the layout file and have to match
// the ones used there.
void TFrmInventario::Imprimir()
{
    relatorio::TRelatorio rel;
    try {
        rel.carregar(QDir(QDir(dados_.PastaPrograma()).filePath(QStringLiteral("Relatorio"))).filePath(QStringLiteral("RelInventario.xml")));
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Avisar(QStringLiteral("Imprimir"), e.mensagem());
        return;
    }
    // The list as filtered, by tax situation for its groups.
    std::vector<TLinhaInventario> linhas = linhas_;
    // Rows of the same codigo must be together for the groups to come out whole. The stable sort
    // keeps the list's order inside each group: codes B, A, B become A, B, B with the two B rows
    // in their former order. It works on a copy, since reordering linhas_ would break its match
    // with the grid.
    std::stable_sort(linhas.begin(), linhas.end(), [](const TLinhaInventario &a, const TLinhaInventario &b) { return a.codigo < b.codigo; });
    relatorio::TTabela inventario({QStringLiteral("FK_PRODUTO"), QStringLiteral("DESCRICAO"), QStringLiteral("CODIGO"), QStringLiteral("TRIBUTACAO"),
                                   QStringLiteral("PR_CUSTO"), QStringLiteral("QTD"), QStringLiteral("TOTAL")});
    for (const TLinhaInventario &l : linhas)
        inventario.adicionar({l.produto, l.descricao, l.codigo, l.tributacao, QVariant::fromValue(l.prCusto), QVariant::fromValue(l.qtd),
                              QVariant::fromValue(l.total)});
    relatorio::TTabela totais({QStringLiteral("CODIGO"), QStringLiteral("TRIBUTACAO"), QStringLiteral("TOTAL")});
    for (const TLinhaInventario &l : regra_.Totais())
        totais.adicionar({l.codigo, l.tributacao, QVariant::fromValue(l.total)});
    {
        // The block ends the query and its reading scope before the preview opens, so neither is
        // held while the user looks at the report.
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados_.idEmpresa}});
        rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
    }
    // Both tables are moved into the report and must not be used afterwards.
    rel.definirDados(QStringLiteral("frxDBInventario"), std::move(inventario));
    rel.definirDados(QStringLiteral("frxDBTotal"), std::move(totais));
    // Only the year goes into the title, while DATA below receives the full date.
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QStringLiteral(" Inventário Ref. ") + dtReferencia->date().toString(QStringLiteral("yyyy")));
    rel.definirVariavel(QStringLiteral("LIVRO"), edtLivro->text());
    rel.definirVariavel(QStringLiteral("DATA"), dtReferencia->date());
    rel.visualizar(this, QStringLiteral("Inventário"));
}

// The keys repeat the captions of the footer buttons, so a change of shortcut has to be made in
// both places.
void TFrmInventario::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F3: Gerar(); return;
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// --- commands ---

void MostrarDivergenciaEstoque(TDados &dados)
{
    // A colon in the SQL marks a named parameter. ExecutarSQL below receives only the connection
    // and the text, with no values to bind, so the command stops with a notice instead of running
    // a query it cannot fill.
    const QString movimentos = SqlMovimentosBase();
    if (movimentos.contains(QLatin1Char(':'))) {
        TDialogo::Avisar(QStringLiteral("Divergencia de Estoque"),
                         QStringLiteral("Nao foi possivel montar a consulta de divergencia: o SQL da rotina de ajuste de saldo mudou de "
                                        "formato.\r\n\r\nAvise o suporte - a tela precisa ser revista junto com o qrySaldoA do AcertaSaldo."));
        return;
    }
    TRelatorioHtml rel(QStringLiteral("Divergência de Estoque"), QStringLiteral("Saldo do cadastro x soma das movimentações"));
    // These lines explain the report's signs to the user. A balance of 10 with movements adding up
    // to 7 gives a difference of 3; a balance of 5 with the same movements gives -2.
    rel.AddInfo(QStringLiteral("Esta tela NÃO corrige nada. Ela mostra, ANTES de rodar, o que o \"Ajusta Saldo de Estoque\" vai mudar."));
    rel.AddInfo(QStringLiteral("SALDO = o que aparece no grid e no cadastro do produto.  MOVIMENTO = soma de compras, vendas, NF-e, O.S., "
                               "devoluções e ajustes.  DIFERENÇA = SALDO - MOVIMENTO."));
    rel.AddInfo(QStringLiteral("Diferença POSITIVA = o cadastro mostra mais do que saiu da movimentação (baixa que não foi aplicada). "
                               "NEGATIVA = mostra menos (baixa aplicada em dobro)."));
    rel.AddInfo(QStringLiteral("Kit montado na venda (composição sem \"fabricado\") não entra: ele não tem saldo próprio, quem movimenta "
                               "são os componentes."));
    // The second argument is the field name, so these names have to match the columns returned by
    // SqlDivergencia.
    rel.AddColuna(QStringLiteral("Código"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"));
    rel.AddColuna(QStringLiteral("Saldo (cadastro)"), QStringLiteral("SALDO"), raDireita, QStringLiteral("qtd"));
    rel.AddColuna(QStringLiteral("Movimentação"), QStringLiteral("MOVIMENTO"), raDireita, QStringLiteral("qtd"));
    rel.AddColuna(QStringLiteral("Diferença"), QStringLiteral("DIFERENCA"), raDireita, QStringLiteral("qtd"), true);
    comEspera([&] {
        rel.ExecutarSQL(dados.Conexao,
                        SqlDivergencia() + OrdemDivergencia(false));
    });
    if (rel.QtdLinhas() > 0)
        rel.Abrir();
    else
        TDialogo::Informar(QStringLiteral("Divergência de Estoque"),
                           QStringLiteral("Nenhuma divergência encontrada: o saldo de todos os produtos confere com a movimentação."));
}

// Reads the divergences, shows the question built from them and posts only after a yes. The same
// linhas goes to Pergunta and to Lancar, so what is posted starts from the rows the user was asked
// about and not from a second reading. Lancar returns the text that is shown at the end.
void RegularizarSaldoEstoque(TDados &dados, TDMEstoque &estoque)
{
    TMovimentoPorMao mov(dados, estoque);
    TRegularizacao reg(mov);
    std::vector<TDivergencia> linhas;
    comEspera([&] {
        linhas = reg.Ler();
    });
    if (linhas.empty()) {
        TDialogo::Informar(QStringLiteral("Regularizar Saldo"),
                           QStringLiteral("Nenhuma divergência encontrada: o saldo de todos os produtos já confere com a movimentação."));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Regularizar Saldo"), reg.Pergunta(linhas)))
        return;
    TDialogo::Informar(QStringLiteral("Regularizar Saldo"), reg.Lancar(linhas));
}

/*
 * Prints product labels in two steps, each on its own page: products are marked and sent to a
 * queue with a quantity, then the queue goes to the label printer with a chosen layout. Marks and
 * queue are kept through fila_, not in the grids; after a change the lists are read again, and
 * itensFila_ and produtos_ hold the rows in the same order as their tables. Each list has its own
 * search column and direction, changed by a click on a title. Keys are shared between the event
 * filter, which serves the three edits, and keyPressEvent, which serves the window.
 */
#include "catalogue/ui/FrmEtiquetas.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/ui/KitEstoque.h"
#include "catalogue/ui/TelasEstoque.h"
#include "core/data/Dados.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace etiquetas;

namespace {

// Shows the wait cursor for the life of the object. Qt stacks override cursors, so each one set
// needs one restore, and the destructor gives it when an exception leaves the block too.
struct TEsperaCursor {
    TEsperaCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TEsperaCursor() { QApplication::restoreOverrideCursor(); }
};

const QStringList kTitulosFila = {QStringLiteral("Código"), QStringLiteral("Cód.Barra"), QStringLiteral("Descrição"), QStringLiteral("Grupo")};
// The products' table has the mark column in front, so each data column stands one place further
// right than in the queue's table.
const QStringList kTitulosProdutos = {QStringLiteral("__"), QStringLiteral("Código"), QStringLiteral("Cód. Barras"), QStringLiteral("Descrição"),
                                      QStringLiteral("Grupo")};

// Takes the column as the queue's table numbers it; the products' table has to subtract 1 first.
// Column 0 falls in the default and means the code.
TBuscaFila BuscaDaColuna(int coluna)
{
    switch (coluna) {
    case 1: return TBuscaFila::CodBarra;
    case 2: return TBuscaFila::Descricao;
    case 3: return TBuscaFila::Grupo;
    default: return TBuscaFila::Codigo;
    }
}

QTableWidgetItem *Celula(const QString &t, bool direita = false)
{
    auto *i = new QTableWidgetItem(t);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

} // namespace

TfrmEtiquetas::TfrmEtiquetas(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados), fila_(dados, dados.idEmpresa)
{
    setObjectName(QStringLiteral("TfrmEtiquetas"));
    setWindowTitle(QStringLiteral("Impressão de Etiquetas"));
    resize(980, 620);
    QVBoxLayout *raiz = kitestoque::Janela(this, QStringLiteral("Impressão de Etiquetas"),
                                           QStringLiteral("Marque os produtos, mande-os para a fila e imprima a fila na impressora de etiquetas."));
    raiz->setContentsMargins(0, 0, 0, 0);
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas, 1);

    // Queue tab ("Lista de Impressão").
    auto *pFila = new QWidget(paginas);
    auto *vf = new QVBoxLayout(pFila);
    vf->setContentsMargins(0, 0, 0, 0);
    auto *cartaoFila = kitestoque::Cartao(pFila, QStringLiteral("Lista de Impressão"), nullptr);
    // The cast is not checked at run time: it relies on Cartao giving the card a QVBoxLayout.
    auto *lf = static_cast<QVBoxLayout *>(cartaoFila->layout());
    auto *hf = new QHBoxLayout;
    lbBuscaFila = kitestoque::Rotulo(QStringLiteral("F5 | Localizar "), cartaoFila);
    edtBuscaFila = new QLineEdit(cartaoFila);
    edtBuscaFila->setObjectName(QStringLiteral("edtLocalizarFila"));
    edtBuscaFila->setMaxLength(35);
    hf->addWidget(lbBuscaFila);
    hf->addWidget(kitestoque::Caixa(edtBuscaFila), 1);
    lf->addLayout(hf);
    tbFila = NovaTabelaEstoque(cartaoFila, kTitulosFila);
    tbFila->setObjectName(QStringLiteral("grdFila"));
    kitestoque::ListaDoKit(tbFila);
    tbFila->horizontalHeader()->setStretchLastSection(false);
    // The call without a column number sets the mode of the whole header, so it must come before
    // the line that lets the description stretch.
    tbFila->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbFila->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    lf->addWidget(tbFila, 1);
    // The printing choice, hidden until F4.
    pnlImpressao = new QWidget(cartaoFila);
    pnlImpressao->setObjectName(QStringLiteral("pnlImpressao"));
    auto *hp = new QHBoxLayout(pnlImpressao);
    hp->addWidget(kitestoque::Rotulo(QStringLiteral("Selecione a Etiqueta"), pnlImpressao));
    cbEtiqueta = new QComboBox(pnlImpressao);
    cbEtiqueta->setObjectName(QStringLiteral("cbEtiqueta"));
    cbEtiqueta->setMinimumWidth(260);
    hp->addWidget(cbEtiqueta);
    btnConfirmar = kitestoque::Botao(pnlImpressao, QStringLiteral("Confirmar"), QStringLiteral("Imprime a fila com esta etiqueta"), ebPrimario,
                                     kitestoque::GlImprimir);
    auto *sair = kitestoque::Botao(pnlImpressao, QStringLiteral("Sair"), QStringLiteral("Fecha a escolha sem imprimir"), ebSecundario, QString(),
                                   tmContorno);
    hp->addWidget(btnConfirmar);
    hp->addWidget(sair);
    hp->addStretch(1);
    pnlImpressao->hide();
    lf->addWidget(pnlImpressao);
    connect(btnConfirmar, &TBotaoBS::clicked, this, [this] { Confirmar(); });
    connect(sair, &TBotaoBS::clicked, this, [this] { pnlImpressao->hide(); });
    auto *mf = new QVBoxLayout;
    mf->setContentsMargins(MARGEM_PAGINA, 12, MARGEM_PAGINA, 12);
    mf->addWidget(cartaoFila);
    vf->addLayout(mf, 1);
    TPainelBS *rodapeFila = kitestoque::Rodape(pFila);
    kitestoque::NoRodape(rodapeFila, QStringLiteral("F2 | Pesquisar"), QStringLiteral("Mostra os produtos para marcar"), fnConsultar, GL_LUPA,
                         [this] { MostrarProdutos(); });
    kitestoque::NoRodape(rodapeFila, QStringLiteral("F3 | Limpar"), QStringLiteral("Apaga a fila desta empresa"), fnExcluir, kitestoque::GlExcluir,
                         [this] { Limpar(); }, 1);
    kitestoque::NoRodape(rodapeFila, QStringLiteral("F4 | Imprimir"), QStringLiteral("Imprime a fila na impressora de etiquetas"), fnImprimir,
                         kitestoque::GlImprimir, [this] { AbrirImpressao(); }, 1);
    kitestoque::NoRodape(rodapeFila, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });
    paginas->addWidget(pFila);

    // Product tab ("Lista de Produtos").
    auto *pProd = new QWidget(paginas);
    auto *vp = new QVBoxLayout(pProd);
    vp->setContentsMargins(0, 0, 0, 0);
    auto *cartaoProd = kitestoque::Cartao(pProd, QStringLiteral("Lista de Produtos"), nullptr);
    auto *lp = static_cast<QVBoxLayout *>(cartaoProd->layout());
    auto *hb = new QHBoxLayout;
    lbBuscaProduto = kitestoque::Rotulo(QStringLiteral("F7 | Localizar "), cartaoProd);
    edtBuscaProduto = new QLineEdit(cartaoProd);
    edtBuscaProduto->setObjectName(QStringLiteral("edtLocalizarProduto"));
    edtBuscaProduto->setMaxLength(35);
    edtQuantidade = new QLineEdit(QStringLiteral("1"), cartaoProd);
    edtQuantidade->setObjectName(QStringLiteral("edtQuantidade"));
    edtQuantidade->setMaxLength(35);

    ckTodos = new QCheckBox(QStringLiteral("Marcar todos"), cartaoProd);
    ckTodos->setObjectName(QStringLiteral("ckTodos"));
    hb->addWidget(lbBuscaProduto);
    hb->addWidget(kitestoque::Caixa(edtBuscaProduto), 1);
    hb->addSpacing(12);
    hb->addWidget(kitestoque::Rotulo(QStringLiteral("F8 | Quantidade"), cartaoProd));
    QWidget *caixaQtd = kitestoque::Caixa(edtQuantidade);
    caixaQtd->setFixedWidth(110);
    hb->addWidget(caixaQtd);
    hb->addSpacing(12);
    hb->addWidget(ckTodos);
    lp->addLayout(hb);
    tbProdutos = NovaTabelaEstoque(cartaoProd, kTitulosProdutos);
    tbProdutos->setObjectName(QStringLiteral("grdProdutos"));
    kitestoque::ListaDoKit(tbProdutos);
    tbProdutos->horizontalHeader()->setStretchLastSection(false);
    tbProdutos->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The mark column keeps a fixed width and the description takes the free space; both
    // exceptions must follow the call that sets the whole header.
    tbProdutos->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    tbProdutos->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    tbProdutos->setColumnWidth(0, 36);
    lp->addWidget(tbProdutos, 1);
    lp->addWidget(kitestoque::Rotulo(QStringLiteral("Clique num produto para marcar ou desmarcar. A quantidade é o número de etiquetas de cada produto marcado."),
                                     cartaoProd));
    auto *mp = new QVBoxLayout;
    mp->setContentsMargins(MARGEM_PAGINA, 12, MARGEM_PAGINA, 12);
    mp->addWidget(cartaoProd);
    vp->addLayout(mp, 1);
    TPainelBS *rodapeProd = kitestoque::Rodape(pProd);
    kitestoque::NoRodape(rodapeProd, QStringLiteral("F6 | Adicionar"), QStringLiteral("Manda os produtos marcados para a fila"), fnNovo,
                         kitestoque::GlNovo, [this] { Adicionar(); });
    kitestoque::NoRodape(rodapeProd, QStringLiteral("Esc | Voltar"), QStringLiteral("Volta para a fila sem adicionar"), fnCancelar, GL_DESFAZER,
                         [this] { paginas->setCurrentIndex(0); edtBuscaFila->setFocus(); });
    paginas->addWidget(pProd);

    // Searches, titles and marks.
    connect(edtBuscaFila, &QLineEdit::textChanged, this, [this] { CarregarFila(); });
    connect(edtBuscaProduto, &QLineEdit::textChanged, this, [this] { CarregarProdutos(); });
    connect(tbFila->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ColunaDaFila(c); });
    connect(tbProdutos->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        // The mark column has no search of its own, so a click on its title does nothing. For the
        // others the number is brought to the queue's numbering: a click on "Cód. Barras" is 2
        // here and goes on as 1.
        if (c > 0)
            ColunaDosProdutos(c - 1);
    });
    // A click on any cell of the row switches the mark, not just one on the box.
    connect(tbProdutos, &QTableWidget::cellClicked, this, [this](int linha, int) { AlternarMarca(linha); });
    // Must be `clicked`: it fires for the user but not for setChecked. With `toggled`, the
    // setChecked(false) in Adicionar would also run MarcarTodos(false).
    connect(ckTodos, &QCheckBox::clicked, this, [this](bool v) { MarcarTodos(v); });
    // The filter gives these edits the arrow keys for the table and Space for marking, without the
    // focus leaving the box.
    for (QLineEdit *e : {edtBuscaProduto, edtQuantidade, edtBuscaFila})
        e->installEventFilter(this);
    titulos(tbFila, kTitulosFila, 0);
    titulos(tbProdutos, kTitulosProdutos, 1);
    // The code is the column marked at the start, so the search opens with digits only, as
    // ColunaDosProdutos sets it later.
    edtBuscaProduto->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edtBuscaProduto));

    // A failed query is told and the window still opens. If the queue cannot be read, the products
    // are not tried.
    try {
        CarregarFila();
        CarregarProdutos();
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QString::fromUtf8(e.what()));
    }
    edtBuscaFila->setFocus();
}

// Builds the header anew, with ">>" and bold type on the search column alone: with column 1 the
// products' table reads "Código>>" and the others get their plain titles back. The table takes
// ownership of the items and drops the old ones.
void TfrmEtiquetas::titulos(QTableWidget *t, const QStringList &nomes, int coluna)
{
    for (int i = 0; i < nomes.size(); ++i) {
        auto *h = new QTableWidgetItem(i == coluna ? nomes[i] + QStringLiteral(">>") : nomes[i]);
        QFont f = h->font();
        f.setBold(i == coluna);
        h->setFont(f);
        t->setHorizontalHeaderItem(i, h);
    }
}

void TfrmEtiquetas::ColunaDaFila(int coluna)
{
    const TBuscaFila nova = BuscaDaColuna(coluna);
    // The same column flips the direction and another starts ascending. Both fields must be set
    // before the box is cleared, because clearing a text already reloads the list with them.
    descFila_ = nova == colunaFila_ ? !descFila_ : false;
    colunaFila_ = nova;
    titulos(tbFila, kTitulosFila, coluna);
    edtBuscaFila->clear();
    edtBuscaFila->setFocus();
    // Clearing a box that was already empty fires no signal, so the reload is also asked for here.
    CarregarFila();
}

// `coluna` is counted without the mark column. For the bar code it is 1, which gives
// TBuscaFila::CodBarra, and the title to mark is 1 + 1 = 2.
void TfrmEtiquetas::ColunaDosProdutos(int coluna)
{
    const TBuscaFila nova = BuscaDaColuna(coluna);
    descProdutos_ = nova == colunaProdutos_ ? !descProdutos_ : false;
    colunaProdutos_ = nova;
    titulos(tbProdutos, kTitulosProdutos, coluna + 1);
    // A code search takes digits only.
    if (nova == TBuscaFila::Codigo)
        edtBuscaProduto->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edtBuscaProduto));
    else
        edtBuscaProduto->setValidator(nullptr);
    edtBuscaProduto->clear();
    edtBuscaProduto->setFocus();
    CarregarProdutos();
}

void TfrmEtiquetas::CarregarFila()
{
    // Confirmar hands this same list to the printer, so what is printed starts from the rows
    // loaded here with the current search and order, not from a fresh reading of the queue.
    itensFila_ = fila_.Fila(colunaFila_, edtBuscaFila->text(), descFila_);
    tbFila->setRowCount(int(itensFila_.size()));
    for (int i = 0; i < itensFila_.size(); ++i) {
        const TItemFila &f = itensFila_[i];
        tbFila->setItem(i, 0, Celula(QString::number(f.Codigo), true));
        tbFila->setItem(i, 1, Celula(f.CodBarra));
        tbFila->setItem(i, 2, Celula(f.Descricao));
        tbFila->setItem(i, 3, Celula(f.Grupo));
    }
    if (!itensFila_.isEmpty())
        tbFila->selectRow(0);
}

void TfrmEtiquetas::CarregarProdutos()
{
    // Read before the table changes, since dropping rows can move the current one. The place is
    // then held within the new list: row 7 with 3 products left becomes row 2, and no row (-1)
    // becomes row 0.
    const int atual = tbProdutos->currentRow();
    produtos_ = fila_.Produtos(colunaProdutos_, edtBuscaProduto->text(), descProdutos_);
    tbProdutos->setRowCount(int(produtos_.size()));
    for (int i = 0; i < produtos_.size(); ++i) {
        const TProdutoMarcavel &p = produtos_[i];
        auto *marca = Celula(p.Marcado ? QStringLiteral("☑") : QStringLiteral("☐"));
        marca->setTextAlignment(Qt::AlignCenter);
        tbProdutos->setItem(i, 0, marca);
        tbProdutos->setItem(i, 1, Celula(QString::number(p.Codigo), true));
        tbProdutos->setItem(i, 2, Celula(p.CodBarra));
        tbProdutos->setItem(i, 3, Celula(p.Descricao));
        tbProdutos->setItem(i, 4, Celula(p.Grupo));
    }
    if (!produtos_.isEmpty())
        tbProdutos->selectRow(std::clamp(atual, 0, int(produtos_.size()) - 1));
}

void TfrmEtiquetas::MostrarProdutos()
{
    pnlImpressao->hide();
    paginas->setCurrentIndex(1);
    // Reads the products again at each visit, so the boxes show the marks as fila_ has them now.
    CarregarProdutos();
    edtBuscaProduto->setFocus();
}

void TfrmEtiquetas::AlternarMarca(int linha)
{
    // Space passes the table's current row, which is -1 when there is none; that and a row past
    // the list are ignored.
    if (linha < 0 || linha >= produtos_.size())
        return;
    try {
        fila_.Marcar({produtos_[linha].Codigo}, !produtos_[linha].Marcado);
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QString::fromUtf8(e.what()));
    }
    // Runs after a failure too, so the box shows the mark as stored and not as the click wished
    // it.
    CarregarProdutos();
    tbProdutos->selectRow(linha);
}

// Works on the products now in the list: one that the current search leaves out is not in
// produtos_ and keeps the mark it had.
void TfrmEtiquetas::MarcarTodos(bool marcado)
{
    QList<int> codigos;
    for (const TProdutoMarcavel &p : produtos_)
        codigos << p.Codigo;
    try {
        fila_.Marcar(codigos, marcado);
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QString::fromUtf8(e.what()));
    }
    CarregarProdutos();
}

void TfrmEtiquetas::Adicionar()
{
    // Only an empty quantity is stopped here; any other text goes to fila_.Adicionar as it was
    // typed.
    if (edtQuantidade->text().trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a quantidade"));
        edtQuantidade->setFocus();
        return;
    }
    try {
        // Declared inside the try, so the normal cursor is back before a message from the catch is
        // shown.
        TEsperaCursor espera;
        const int n = fila_.Adicionar(edtQuantidade->text());
        TLog::Info(QStringLiteral("Etiquetas"), QStringLiteral("fila de etiquetas"), QStringLiteral("empresa=%1 linhas=%2").arg(dados_.idEmpresa).arg(n));
    } catch (const std::exception &e) {
        // The text promises that nothing changed, so fila_.Adicionar has to write the whole batch
        // or none of it. The return keeps the user on the product page with the quantity still in
        // place.
        TDialogo::Erro(windowTitle(), QStringLiteral("Nada foi adicionado: a fila e as marcas continuam como estavam. ") + QString::fromUtf8(e.what()));
        return;
    }
    // Unticks the box without touching any mark, because setChecked does not emit `clicked`. The
    // products are then read again to show their marks after the addition.
    ckTodos->setChecked(false);
    CarregarProdutos();
    paginas->setCurrentIndex(0);
    CarregarFila();
    edtBuscaFila->setFocus();
}

void TfrmEtiquetas::Limpar()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que deseja limpar a impressão?"), {}, QString(),
                             QStringLiteral("Sim"), QStringLiteral("Não")))
        return;
    try {
        fila_.Limpar();
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QString::fromUtf8(e.what()));
    }
    // The queue is read again even when the deletion failed, so the table shows what is still
    // there.
    CarregarFila();
}

void TfrmEtiquetas::AbrirImpressao()
{
    db::Connection::ReadingScope leitura(dados_.Conexao);
    const QList<QPair<int, QString>> modelos = ListaModelosEtiqueta(dados_.Conexao, &dados_.Conexao.reading());
    if (modelos.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Configure etiqueta!"),
                         {QStringLiteral("As etiquetas das impressoras de etiquetas ficam em Configurações, aba Etiquetas.")});
        return;
    }
    // Emptied first, or each F4 would add the layouts once more.
    cbEtiqueta->clear();
    // The layout's code travels as the item's data, where Confirmar picks it up. A layout with a
    // blank description still gets a name: code 7 shows as "Etiqueta 7".
    for (const auto &[codigo, descricao] : modelos)
        cbEtiqueta->addItem(descricao.trimmed().isEmpty() ? QStringLiteral("Etiqueta %1").arg(codigo) : descricao, codigo);
    cbEtiqueta->setCurrentIndex(0);
    pnlImpressao->show();
    cbEtiqueta->setFocus();
}

void TfrmEtiquetas::Confirmar()
{
    const int codigo = cbEtiqueta->currentData().toInt();
    // Also holds back the Enter key, since keyPressEvent tests whether this button is enabled
    // before it calls Confirmar.
    btnConfirmar->setEnabled(false);
    try {
        // The layout is read again by its code at the moment of printing, so changes saved since
        // F4 opened the panel are used.
        const TModeloEtiqueta m = LerModeloEtiqueta(dados_.Conexao, codigo, &dados_.Conexao.reading());
        // Has to come before Imprimir: its objection can only arrive as an exception, which then
        // leaves before any label is sent.
        ConfereColunas(m);
        TEsperaCursor espera;
        const int trabalhos = TFilaEtiquetas::Imprimir(m, itensFila_, Impressora);
        TLog::Info(QStringLiteral("Etiquetas"), QStringLiteral("fila impressa"),
                   QStringLiteral("layout=%1 porta=%2 etiquetas=%3 trabalhos=%4").arg(m.Codigo).arg(m.Porta).arg(itensFila_.size()).arg(trabalhos));
        // The panel closes only when printing went through; after an exception it stays open, so
        // another layout can be tried.
        pnlImpressao->hide();
    } catch (const EEtiqueta &e) {
        // The dialog's title depends on how the message begins. If that wording changes where the
        // exception is raised, the case falls back to "Atenção".
        const bool colunas = e.mensagem().startsWith(QStringLiteral("Informe o número de Colunas"));
        TDialogo::Avisar(colunas ? QStringLiteral("Falta preencher") : QStringLiteral("Atenção"), e.mensagem());
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QStringLiteral("As etiquetas não foram impressas: ") + QString::fromUtf8(e.what()));
    }
    btnConfirmar->setEnabled(true);
}

bool TfrmEtiquetas::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // The quantity box has no table of its own, so its arrows move the products' selection, as
        // those of the product search do.
        QTableWidget *t = o == edtBuscaFila ? tbFila : tbProdutos;
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            const int n = t->rowCount();
            if (n > 0) {
                const int atual = std::max(0, t->currentRow());
                // The ends hold: Up on row 0 gives -1, which becomes 0, and Down on the last of 5
                // rows gives 5, which becomes 4.
                t->selectRow(std::clamp(atual + (k->key() == Qt::Key_Down ? 1 : -1), 0, n - 1));
            }
            return true;
        }
        // Space switches the mark of the current product. In the quantity box it does so at any
        // time, in the product search only while that is empty, so that a text such as "CAFE EM
        // PO" can still be typed. In the queue's search it stays an ordinary character.
        if ((k->key() == Qt::Key_Space) && o != edtBuscaFila && (o == edtQuantidade || edtBuscaProduto->text().isEmpty())) {
            AlternarMarca(tbProdutos->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// The function keys belong to one page each and are swallowed on the other, so F3 pressed among
// the products cannot clear the queue.
void TfrmEtiquetas::keyPressEvent(QKeyEvent *e)
{
    const bool fila = paginas->currentIndex() == 0;
    switch (e->key()) {
    case Qt::Key_F2:
        if (fila)
            MostrarProdutos();
        return;
    case Qt::Key_F3:
        if (fila)
            Limpar();
        return;
    case Qt::Key_F4:
        if (fila)
            AbrirImpressao();
        return;
    case Qt::Key_F5:
        if (fila)
            edtBuscaFila->setFocus();
        return;
    case Qt::Key_F6:
        if (!fila)
            Adicionar();
        return;
    case Qt::Key_F7:
        if (!fila)
            edtBuscaProduto->setFocus();
        return;
    case Qt::Key_F8:
        if (!fila) {
            edtQuantidade->setFocus();
            // Selected whole, so the next digit typed replaces the old quantity instead of being
            // added to it.
            edtQuantidade->selectAll();
        }
        return;
    case Qt::Key_Escape:
        // Esc goes back one step at a time: from the products to the queue, then from the open
        // printing panel to the closed one, and only then out of the window.
        if (!fila) {
            paginas->setCurrentIndex(0);
            edtBuscaFila->setFocus();
        } else if (pnlImpressao->isVisible())
            pnlImpressao->hide();
        else
            reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter prints only with the layout choice open and no printing under way. Otherwise it
        // ends here, so QDialog's own handling, which would press the default button, does not
        // run.
        if (fila && pnlImpressao->isVisible() && btnConfirmar->isEnabled())
            Confirmar();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

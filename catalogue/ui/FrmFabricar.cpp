/*
 * Runs the production screen: its constructor builds the window, loads the products on offer and
 * the productions of the current month, and the user then adds, deletes or prints productions. The
 * reading and writing of productions goes through fab_, which refuses bad input with EProducao.
 * CarregarProdutos fills produtos_ and the completer, CarregarLista fills lista_ and the table
 * from the period, the search text and the column state. Both run again after a write, because the
 * stock shown in the completer and the listed rows have changed. Table row i stands for lista_[i],
 * and deletion relies on that.
 */
#include "catalogue/ui/FrmFabricar.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/ui/ApoioListas.h"
#include "catalogue/ui/KitEstoque.h"
#include "catalogue/ui/TelasEstoque.h"
#include "core/data/Dados.h"
#include "platform/reports/Relatorio.h"

#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStringListModel>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace estoque;
using db::Decimal;

namespace {

// The positions are shared: ColunaDeBusca maps a column index to its search kind through an array
// in this same order, and CarregarLista fills cells by these numbers. A title moved or added here
// has to move in both.
const QStringList kTitulos = {QStringLiteral("Data"), QStringLiteral("Cód."), QStringLiteral("Pesquisar por Código ou Descrição"),
                              QStringLiteral("Quantidade"), QStringLiteral("NFe")};

QTableWidgetItem *CelulaFrmFabricar(const QString &t, bool direita = false)
{
    auto *i = new QTableWidgetItem(t);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

// The number of decimals comes from the value's own normalized scale, so quantities are not padded
// to a fixed width. The floor at zero keeps a negative scale from being passed on as a count of
// decimals.
QString Qtd(const Decimal &d) { return d.normalized().toBrazilian(std::max(0, d.normalized().scale())); }

} // namespace

TfrmFabricar::TfrmFabricar(TDados &dados, TDMEstoque &estoque, const QString &aMenu, QWidget *parent)
    : QDialog(parent), dados_(dados), fab_(dados, estoque, dados.idEmpresa)
{
    setObjectName(QStringLiteral("TfrmFabricar"));
    setWindowTitle(QStringLiteral("Fabricar Produto"));
    resize(980, 620);
    // The menu name given by the caller wins, and an empty one falls back to the name held in
    // dados. The Editar right read here decides later whether production can be added or deleted.
    const listas_ui::TDireitos direitos = listas_ui::LerDireitos(dados, aMenu.isEmpty() ? dados.aMenu : aMenu, QStringLiteral("TfrmFabricar"));
    editar_ = direitos.Editar;
    {
        // The setting is read once, in a block of its own, so the reading scope ends before the
        // window is built. The value S turns on porParte_, which goes to both the product query
        // and the list query; a missing company row leaves it off.
        db::Connection::ReadingScope leitura(dados.Conexao);
        db::Query q(dados.Conexao, &dados.Conexao.reading());
        q.exec(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados.idEmpresa}});
        porParte_ = q.next() && q.field(0).asString().trimmed() == QLatin1String("S");
        q.close();
    }
    QVBoxLayout *corpo = kitestoque::Janela(this, QStringLiteral("Fabricar Produto"),
                                            QStringLiteral("Cada produção sobe o estoque do produto fabricado e baixa os componentes da receita."));

    // Search and period.
    auto *cartaoBusca = kitestoque::Cartao(this, QString(), nullptr);
    auto *hb = new QHBoxLayout;
    lbBusca = kitestoque::Rotulo(QStringLiteral("F5 | Localizar "), cartaoBusca);
    edtBusca = new QLineEdit(cartaoBusca);
    edtBusca->setObjectName(QStringLiteral("edtBusca"));
    edtBusca->setMaxLength(35);
    const QDate hoje = QDate::currentDate();
    // The period opens on the first day of the current month and ends today: opened on the 17th,
    // it covers days 1 to 17.
    dtInicio = new QDateEdit(QDate(hoje.year(), hoje.month(), 1), cartaoBusca);
    dtFim = new QDateEdit(hoje, cartaoBusca);
    for (QDateEdit *d : {dtInicio, dtFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setMinimumHeight(ALT_CAMPO);
    }
    TBotaoBS *filtrar = kitestoque::Botao(cartaoBusca, QStringLiteral("Filtrar"), QString(), ebPrimario, GL_LUPA, tmContorno);
    hb->addWidget(lbBusca);
    hb->addWidget(kitestoque::Caixa(edtBusca), 1);
    hb->addSpacing(12);
    hb->addWidget(kitestoque::Rotulo(QStringLiteral("Período"), cartaoBusca));
    hb->addWidget(dtInicio);
    hb->addWidget(kitestoque::Rotulo(QStringLiteral("até"), cartaoBusca));
    hb->addWidget(dtFim);
    hb->addWidget(filtrar);
    // The cast relies on Cartao giving its card a QVBoxLayout. With another layout type there,
    // addLayout would be called through a wrong pointer.
    static_cast<QVBoxLayout *>(cartaoBusca->layout())->addLayout(hb);
    corpo->addWidget(cartaoBusca);

    // A new production.
    auto *cartaoNovo = kitestoque::Cartao(this, QStringLiteral("Nova produção"), nullptr);
    auto *hn = new QHBoxLayout;
    lbProduto = kitestoque::Rotulo(QStringLiteral("Produto"), cartaoNovo);
    edtProduto = new QLineEdit(cartaoNovo);
    edtProduto->setObjectName(QStringLiteral("edtProduto"));
    edtProduto->setPlaceholderText(QStringLiteral("Pesquisar por Código ou Descrição"));
    edtQuantidade = new QLineEdit(cartaoNovo);
    edtQuantidade->setObjectName(QStringLiteral("edtQuantidade"));
    // Accepts up to 12 digits and, after either a comma or a point, up to 4 decimals, which
    // matches the rounding to 4 places in Incluir. Both parts may be empty, so the field can be
    // cleared while typing.
    edtQuantidade->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,12}([.,]\\d{0,4})?")), edtQuantidade));
    edtNfe = new QLineEdit(cartaoNovo);
    edtNfe->setObjectName(QStringLiteral("edtNfe"));
    // Nine digits at most keeps the number within an int: 999999999 still converts in Incluir,
    // where a longer one could fail and become 0.
    edtNfe->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edtNfe));
    btnIncluir = kitestoque::Botao(cartaoNovo, QStringLiteral("F2 | Incluir"), QStringLiteral("Grava a produção e move o estoque"), ebPrimario,
                                   kitestoque::GlGravar);
    hn->addWidget(lbProduto);
    hn->addWidget(kitestoque::Caixa(edtProduto), 1);
    hn->addWidget(kitestoque::Rotulo(QStringLiteral("Quantidade"), cartaoNovo));
    QWidget *caixaQtd = kitestoque::Caixa(edtQuantidade);
    caixaQtd->setFixedWidth(120);
    hn->addWidget(caixaQtd);
    hn->addWidget(kitestoque::Rotulo(QStringLiteral("NFe"), cartaoNovo));
    QWidget *caixaNfe = kitestoque::Caixa(edtNfe);
    caixaNfe->setFixedWidth(110);
    hn->addWidget(caixaNfe);
    hn->addWidget(btnIncluir);
    static_cast<QVBoxLayout *>(cartaoNovo->layout())->addLayout(hn);
    // Without the edit right the whole card is hidden, but its widgets still exist, so the code
    // that clears or focuses them needs no check for null.
    cartaoNovo->setVisible(editar_);
    corpo->addWidget(cartaoNovo);

    tbLista = NovaTabelaEstoque(this, kTitulos);
    tbLista->setObjectName(QStringLiteral("grdFabricados"));
    kitestoque::ListaDoKit(tbLista);
    tbLista->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    corpo->addWidget(tbLista, 1);

    TPainelBS *rodape = kitestoque::Rodape(this);
    btnExcluir = kitestoque::NoRodape(rodape, QStringLiteral("Ctrl+Del | Excluir"), QStringLiteral("Exclui a produção e devolve o estoque"),
                                      fnExcluir, kitestoque::GlExcluir, [this] { ExcluirSelecionada(); });
    btnExcluir->setVisible(editar_);
    kitestoque::NoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Imprime as produções da lista"), fnImprimir,
                         kitestoque::GlImprimir, [this] { Imprimir(); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair, [this] { reject(); });

    connect(filtrar, &TBotaoBS::clicked, this, [this] { CarregarLista(); });
    // textChanged also fires when code changes the text, not just on typing, so each change means
    // a new query. ColunaDeBusca blocks the signal while it clears the field for this reason.
    connect(edtBusca, &QLineEdit::textChanged, this, [this] { CarregarLista(); });
    connect(tbLista->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ColunaDeBusca(c); });
    connect(btnIncluir, &TBotaoBS::clicked, this, [this] { Incluir(); });
    connect(edtQuantidade, &QLineEdit::returnPressed, this, [this] { edtNfe->setFocus(); });
    connect(edtNfe, &QLineEdit::returnPressed, this, [this] { Incluir(); });

    // A failure in the first load is shown as an error and the window still opens, with whatever
    // had been filled before it. The products come first because the list load does not depend on
    // them and ends the setup with the focus set.
    try {
        CarregarProdutos();
        ColunaDeBusca(0);
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QString::fromUtf8(e.what()));
    }
}

// Rebuilds the offer from the database and replaces the completer. The new completer has
// edtProduto as its parent, so the line edit deletes it when the next one is set and repeated
// calls do not pile them up. The entry text starts with the code and a space, which
// produtoEscolhido depends on to read the product back.
void TfrmFabricar::CarregarProdutos()
{
    produtos_ = fab_.ProdutosOferecidos(QString(), porParte_);
    QStringList itens;
    for (const TProdutoFabricado &p : produtos_)
        itens << QStringLiteral("%1 - %2  (Qtd %3)").arg(p.Codigo).arg(p.Descricao.trimmed(), Qtd(p.QtdAtual));
    auto *c = new QCompleter(itens, edtProduto);
    c->setCaseSensitivity(Qt::CaseInsensitive);
    // The entries start with the code: the description is found anywhere after it.
    c->setFilterMode(Qt::MatchContains);
    c->setCompletionMode(QCompleter::PopupCompletion);
    c->setMaxVisibleItems(12);
    edtProduto->setCompleter(c);
    // Choosing an entry puts its full text in the field and moves on to the quantity. The code is
    // not stored here; it is taken from the text when the production is saved.
    connect(c, qOverload<const QString &>(&QCompleter::activated), this, [this] { edtQuantidade->setFocus(); });
}

// Turns the typed text into the code of an offered product, or 0 when none matches. The first word
// is tried as a number: "12 - Bolo  (Qtd 3)" gives 12, and so does a plain "12". A number that is
// not in produtos_ is not accepted as a code; the text is then compared with the full
// descriptions, ignoring case, and the first equal one wins.
int TfrmFabricar::produtoEscolhido() const
{
    const QString t = edtProduto->text().trimmed();
    bool ok = false;
    const int codigo = t.section(QLatin1Char(' '), 0, 0).toInt(&ok);
    if (ok)
        for (const TProdutoFabricado &p : produtos_)
            if (p.Codigo == codigo)
                return codigo;
    // A description typed in full.
    for (const TProdutoFabricado &p : produtos_)
        if (p.Descricao.trimmed().compare(t, Qt::CaseInsensitive) == 0)
            return p.Codigo;
    return 0;
}

// Makes a column the search and sort key. A second click on the same column turns the direction, a
// different one starts with desc_ false. Since coluna_ starts as Data, the constructor's call with
// 0 counts as a repeat and opens the list with desc_ true.
void TfrmFabricar::ColunaDeBusca(int coluna)
{
    static const TBuscaFabrica colunas[] = {TBuscaFabrica::Data, TBuscaFabrica::Codigo, TBuscaFabrica::Descricao, TBuscaFabrica::Quantidade,
                                            TBuscaFabrica::NFe};
    const TBuscaFabrica nova = colunas[std::clamp(coluna, 0, 4)];
    // Has to run before coluna_ is overwritten, since it compares the new column with the previous
    // one.
    desc_ = nova == coluna_ ? !desc_ : false;
    coluna_ = nova;
    for (int i = 0; i < kTitulos.size(); ++i)
        tbLista->setHorizontalHeaderItem(i, new QTableWidgetItem(i == coluna ? QStringLiteral(">>") + kTitulos[i] : kTitulos[i]));
    lbBusca->setText(QStringLiteral("F5 | Localizar <<%1>>").arg(kTitulos[std::clamp(coluna, 0, 4)]));
    QString padrao;
    if (nova == TBuscaFabrica::Data || nova == TBuscaFabrica::Codigo)
        padrao = QStringLiteral("\\d*");
    else if (nova == TBuscaFabrica::Quantidade || nova == TBuscaFabrica::NFe)
        padrao = QStringLiteral("[\\d,]*");
    // Date and code take digits, quantity and NFe take digits and commas, and the description has
    // no validator. The text is cleared just below because what was typed for the former column
    // may not fit the new one.
    edtBusca->setValidator(padrao.isEmpty() ? nullptr : new QRegularExpressionValidator(QRegularExpression(padrao), edtBusca));
    // With signals on, clear would trigger CarregarLista through textChanged, and the list would
    // be queried twice for one click.
    edtBusca->blockSignals(true);
    edtBusca->clear();
    edtBusca->blockSignals(false);
    // The date column is searched by the period, so the focus goes to its start date instead of
    // the search field.
    if (nova == TBuscaFabrica::Data)
        dtInicio->setFocus();
    else
        edtBusca->setFocus();
    CarregarLista();
}

// Queries with the current period, column, direction and search text, then rewrites the table from
// lista_. The text goes in upper case. setRowCount both adds and drops rows, so an empty result
// leaves an empty table, and setItem replaces and frees the former cell.
void TfrmFabricar::CarregarLista()
{
    lista_ = fab_.Lista(dtInicio->date(), dtFim->date(), coluna_, edtBusca->text().toUpper(), desc_, porParte_);
    tbLista->setRowCount(int(lista_.size()));
    for (int i = 0; i < lista_.size(); ++i) {
        const TProducao &p = lista_[i];
        tbLista->setItem(i, 0, CelulaFrmFabricar(p.Data.toString(QStringLiteral("dd/MM/yyyy"))));
        tbLista->setItem(i, 1, CelulaFrmFabricar(QString::number(p.Produto), true));
        tbLista->setItem(i, 2, CelulaFrmFabricar(p.Descricao));
        tbLista->setItem(i, 3, CelulaFrmFabricar(Qtd(p.Quantidade), true));
        // A production without an NFe number holds 0, which is shown as a blank cell.
        tbLista->setItem(i, 4, CelulaFrmFabricar(p.NumeroNfe > 0 ? QString::number(p.NumeroNfe) : QString(), true));
    }
}

// Saves a production from the three fields. F2 and Enter get here even when the card is hidden, so
// the right is tested again. Gravar receives product 0 when nothing was recognised and is expected
// to refuse it with EProducao; the fields keep their text on any failure, so the user can correct
// them.
void TfrmFabricar::Incluir()
{
    if (!editar_)
        return;
    const int produto = produtoEscolhido();
    const auto qtd = Decimal::parse(edtQuantidade->text().trimmed());
    // An empty field converts to 0, the value that the list and the report treat as no NFe.
    const int nfe = edtNfe->text().trimmed().toInt();
    try {
        const int codigo = fab_.Gravar(produto, qtd ? qtd->rounded(4) : Decimal(), nfe);
        TLog::Info(QStringLiteral("Estoque"), QStringLiteral("produto fabricado"),
                   QStringLiteral("producao=%1 produto=%2 qtd=%3").arg(codigo).arg(produto).arg(qtd->toString()));
    } catch (const EProducao &e) {
        // The refusal carries no field name, so the focus is chosen by elimination: no product
        // found goes to the product, a message with the word "quantidade" goes to the quantity,
        // and the rest goes to the NFe. Rewording that message in the production code changes
        // where the focus lands.
        TDialogo::Avisar(QStringLiteral("Atenção"), e.mensagem);
        (produto <= 0 ? edtProduto : e.mensagem.contains(QStringLiteral("quantidade")) ? edtQuantidade : edtNfe)->setFocus();
        return;
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QStringLiteral("Nada foi gravado: a produção e o estoque continuam como estavam. ") + QString::fromUtf8(e.what()));
        return;
    }
    edtProduto->clear();
    edtQuantidade->clear();
    edtNfe->clear();
    // The completer texts include the stock, which this production has just moved, so they are
    // rebuilt along with the list.
    CarregarProdutos();
    CarregarLista();
    edtProduto->setFocus();
}

// Deletes the production of the current row after a confirmation. Ctrl+Del arrives here even with
// the button hidden, hence the test of the right. No selection gives row -1 and ends quietly.
void TfrmFabricar::ExcluirSelecionada()
{
    if (!editar_)
        return;
    const int linha = tbLista->currentRow();
    if (linha < 0 || linha >= lista_.size())
        return;
    // A copy, not a reference: the confirmation dialog runs its own event loop, and a reload of
    // lista_ would leave a reference dangling.
    const TProducao p = lista_[linha];
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Excluir a produção de %1 %2?").arg(Qtd(p.Quantidade), p.Descricao.trimmed()),
                             {QStringLiteral("O estoque do produto e dos componentes volta ao que era antes dela.")}))
        return;
    try {
        fab_.Excluir(p.Codigo);
    } catch (const std::exception &e) {
        TDialogo::Erro(windowTitle(), QStringLiteral("Nada foi excluído: a produção e o estoque continuam como estavam. ") + QString::fromUtf8(e.what()));
        return;
    }
    CarregarProdutos();
    CarregarLista();
}

// Prints the rows held in lista_, in their current order, without a new query. The field names and
// the dataset names frxDBFabrica and frxDBEmpresa are what the RelFabrica.xml model is fed with,
// so they must keep matching it. If the model does not load, nothing is shown.
void TfrmFabricar::Imprimir()
{
    relatorio::TRelatorio rel;
    if (!listas_ui::CarregarModelo(dados_, rel, QStringLiteral("RelFabrica.xml"), QStringLiteral("Imprimir")))
        return;
    relatorio::TTabela t({QStringLiteral("CODIGO"), QStringLiteral("DATA"), QStringLiteral("FK_PRODUTO"), QStringLiteral("DESCRICAO"),
                          QStringLiteral("QUANTIDADE"), QStringLiteral("NUMERO_NFE")});
    // An NFe of 0 goes as an empty QVariant, so the report gets no value instead of a zero.
    for (const TProducao &p : lista_)
        t.adicionar({p.Codigo, p.Data, p.Produto, p.Descricao, QVariant::fromValue(p.Quantidade), p.NumeroNfe > 0 ? QVariant(p.NumeroNfe) : QVariant()});
    rel.definirDados(QStringLiteral("frxDBFabrica"), std::move(t));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), listas_ui::TabelaEmpresa(dados_));
    QString parametro = QStringLiteral("PERÍODO DE ") + dtInicio->date().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" ATÉ ")
        + dtFim->date().toString(QStringLiteral("dd/MM/yyyy"));
    if (!edtBusca->text().trimmed().isEmpty())
        parametro += QStringLiteral(" | FILTRO:") + edtBusca->text().trimmed();
    rel.definirVariavel(QStringLiteral("PARAMETRO"), parametro);
    rel.visualizar(this, windowTitle());
}

void TfrmFabricar::keyPressEvent(QKeyEvent *e)
{
    // Tested before the switch because it needs the modifier as well: Delete alone falls through
    // to the dialog's own handling.
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        ExcluirSelecionada();
        return;
    }
    switch (e->key()) {
    case Qt::Key_F2:
        Incluir();
        return;
    case Qt::Key_F4:
        Imprimir();
        return;
    case Qt::Key_F5:
    case Qt::Key_F6:
        edtBusca->setFocus();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    // Enter steps to the next widget. Left to QDialog, it would press the default button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

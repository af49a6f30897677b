/*
 * Builds two modal windows on the stock kit: one posts a manual stock movement for a product, the
 * other shows the product's ledger in tabbed lists. In the first, the chosen operation decides
 * which fields are open and feeds a live preview; saving gathers the typed texts, asks a question
 * when the answer calls for one and closes on success. In the second, one load fills grids, cards
 * and totals from a ledger object, and tabs and cards then lead to one method that keeps page,
 * tab, button and summary line in step. Both constructors create their widgets before the first
 * call that fills them.
 */
#include "catalogue/ui/MovimentoCardex.h"

#include "catalogue/ui/TelasEstoque.h"
#include "catalogue/FatosProduto.h"

#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "core/reports/RelatorioHtml.h"
#include "catalogue/ui/KitEstoque.h"
#include "ui/Abas.h"
#include "ui/Campos.h"
#include "ui/Dialogo.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;
using namespace estoque;

namespace {

// The first argument of the log calls of both windows, so their entries share one name.
const QString Produtos = QStringLiteral("Produtos");

// Turns a ledger value into the text of a grid cell. The type decides the format, and `numero`
// matters only for a Decimal: true asks for exactly two decimals, false for none up to three.
QString celula(const QVariant &v, bool numero)
{
    // A null leaves the cell blank, which keeps a missing value apart from a real zero.
    if (v.isNull())
        return QString();
    // Decimal is a type Qt does not know, so it is recognised by its registered id and must be
    // handled before the text branch, where QVariant has no built-in conversion for it.
    if (v.userType() == qMetaTypeId<Decimal>())
        return numero ? Numero(v.value<Decimal>(), 2, 2, true) : Numero(v.value<Decimal>(), 0, 3);
    // Without this branch a date would come out of toString in ISO order, 2024-03-05 instead of
    // 05/03/2024.
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.userType() == QMetaType::QTime)
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    // Text and whole numbers end here; trimming drops the padding of fixed-width text.
    return v.toString().trimmed();
}

// One grid column. `campo` is the key asked of a ledger row and is read as Latin-1, so it must
// stay plain ASCII; `titulo` is read as UTF-8 and may carry accents. Both point at string
// literals, so nothing has to be freed.
struct Coluna {
    const char *campo;
    const char *titulo;
};

// The columns of a list, used twice: the constructor takes the headers from here and AbrirQuerys
// the field keys, so header and value cannot drift apart. The tables are static, so the returned
// reference stays valid after the call.
const std::vector<Coluna> &Colunas(int lista)
{
    // The header "Status" here and "Situação" in the two invoice tables are also the names handed
    // to ListaDoKit for badges; a header renamed only here loses its badge.
    static const std::vector<Coluna> compras{{"COD_COMPRA", "Compra"}, {"DTENTRADA", "Dt. Entrada"}, {"DTEMISSAO", "Dt. Emissão"},
                                             {"NR_NOTA", "Nota Nº"}, {"FORNECEDOR_RAZAO", "Fornecedor"}, {"QTD", "Qtde"},
                                             {"VL_UNITARIO", "Valor"}, {"TOTAL", "Total"}, {"EHFISCAL", "Xml"}, {"STATUS", "Status"}};
    static const std::vector<Coluna> acerto{{"CODIGO", "Código"}, {"DATA", "Data"}, {"QTD_A", "Estoque"}, {"QTD_F", "Contábil"},
                                            {"TRANSACAO", "Observação"}};
    static const std::vector<Coluna> vendas{{"CODIGO", "Venda"}, {"DATA_EMISSAO", "Dt. Emissão"}, {"CLIENTE_RAZAO", "Cliente"},
                                            {"QTD", "Qtde"}, {"VALOR_ITEM", "Valor"}, {"TOTAL", "Total"}};
    static const std::vector<Coluna> nfe{{"CODIGO", "NFe"}, {"NUMERO", "Número"}, {"FKVENDA", "Venda"}, {"DATA_EMISSAO", "Dt. Emissão"},
                                         {"HORA_EMISSAO", "Hrs. Emissão"}, {"CLIENTE_RAZAO", "Cliente"}, {"QTD", "Qtde"},
                                         {"PRECO", "Valor"}, {"TOTAL", "Total"}, {"SITUACAO", "Situação"}};
    static const std::vector<Coluna> nfce{{"CODIGO", "NFCe"}, {"NUMERO", "Número"}, {"FK_VENDA", "Venda"}, {"DATA_EMISSAO", "Dt. Emissão"},
                                          {"HORA_EMISSAO", "Hrs. Emissão"}, {"QTD", "Qtde"}, {"PRECO", "Valor"}, {"TOTAL", "Total"},
                                          {"SITUACAO", "Situação"}};
    switch (lista) {
    case LCompras: return compras;
    case LVendas: return vendas;
    case LNFe: return nfe;
    case LNFCe: return nfce;
    // The manual entries, manual exits and losses have no case of their own and share these
    // columns, as does a number that matches no list.
    default: return acerto;
    }
}

} // namespace

// --- manual movement ---

TFrmMovManual::TFrmMovManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *parent)
    : QDialog(parent), dados_(dados), mov_(dados, estoque), produto_(produto)
{
    setObjectName(QStringLiteral("TFrmMovManual"));
    setWindowTitle(QStringLiteral("Movimentação de Mercadorias"));
    resize(1080, 660);
    TLog::Passo(Produtos, QStringLiteral("abrindo a movimentação de mercadorias"));
    QString descricao, complemento;
    Decimal custo, venda;
    QDate cadastro, ultimaEntrada;
    QByteArray foto;
    QVariant margem;
    {
        // The braces end the query and the reading scope before the ledger starts to use the same
        // connection.
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        // The COALESCE calls turn null amounts into zero, while the dates, the photo and the
        // margin come back raw because a missing one is shown differently. This read has no catch
        // here, so a database error leaves the constructor.
        q.exec(QStringLiteral("SELECT DESCRICAO, COALESCE(QTD_ATUAL, 0), COALESCE(PR_CUSTO, 0), COALESCE(PR_VENDA, 0), DT_CADASTRO, "
                              "DT_ULT_COMP, COMPLEMENTO, FOTO, MARGEM FROM PRODUTO WHERE CODIGO = :C"),
               {{QStringLiteral("C"), produto}});
        // If no product has this code, the variables keep their initial values and the window
        // still opens.
        if (q.next()) {
            descricao = q.field(0).asString().trimmed();
            // The balance is read once, here. The preview and the save both work from this copy,
            // not from a fresh read.
            saldoHoje_ = q.field(1).asDecimal();
            custo = q.field(2).asDecimal();
            venda = q.field(3).asDecimal();
            // A null date becomes an invalid QDate, which the cards test with isValid before
            // formatting.
            cadastro = q.field(4).isNull() ? QDate() : q.field(4).asDate();
            ultimaEntrada = q.field(5).isNull() ? QDate() : q.field(5).asDate();
            complemento = q.field(6).asString().trimmed();
            foto = q.field(7).isNull() ? QByteArray() : q.field(7).asBytes();
            // An empty QVariant keeps "no margin recorded" distinct from a margin of zero.
            margem = q.field(8).isNull() ? QVariant() : QVariant::fromValue(q.field(8).asDecimal());
        }
    }
    // The last purchase and the last exit, from the product's ledger (not shown).
    TUltimosMovimentos ultimos;
    // The ledger only supplies the history card and the time since the last sale. If it cannot be
    // read, the error is logged, `ultimos` stays as it was initialised and the movement can still
    // be entered.
    try {
        TRazaoProduto razao(dados_.Conexao);
        razao.Abrir(produto);
        ultimos = UltimosMovimentos(razao);
    } catch (const db::Error &e) {
        TLog::Erro(Produtos, QStringLiteral("kardex: ler o produto"), e.message());
    }

    QVBoxLayout *corpo = kitestoque::Janela(this, QStringLiteral("Movimentação de Mercadorias"),
                                            QStringLiteral("Entrada, saída, perda ou acerto de preço deste produto. O saldo em estoque "
                                                           "muda ao gravar."));
    auto *colunas = new QHBoxLayout;
    colunas->setSpacing(10);
    corpo->addLayout(colunas, 1);
    auto *esquerda = new QVBoxLayout;
    auto *direita = new QVBoxLayout;
    esquerda->setSpacing(10);
    direita->setSpacing(10);
    colunas->addLayout(esquerda, 1);
    colunas->addLayout(direita, 1);

    // A read-only value of the cards: "—" in grey when blank.
    auto valor = [](QWidget *pai, const QString &texto) {
        auto *l = new QLabel(texto.trimmed().isEmpty() ? QStringLiteral("—") : texto, pai);
        l->setFont(FontePx(14, true));
        l->setStyleSheet(texto.trimmed().isEmpty() ? QStringLiteral("color: #ADB5BD; background: transparent;")
                                                   : QStringLiteral("color: #212529; background: transparent;"));
        return l;
    };
    // Lays out caption and value pairs, `porLinha` to a line. It captures by reference, which is
    // fine because it is only called while the constructor runs.
    auto grade = [&](QWidget *pai, const std::vector<std::pair<QString, QString>> &pares, int porLinha) {
        auto *g = new QGridLayout;
        g->setHorizontalSpacing(18);
        g->setVerticalSpacing(2);
        for (size_t i = 0; i < pares.size(); ++i) {
            // Each line of pairs takes two grid rows, the caption above its value. With three per
            // line, pair 4 gives 4 / 3 * 2 = 2 and 4 % 3 = 1: caption in row 2, value in row 3,
            // both in column 1.
            const int linha = int(i) / porLinha * 2, coluna = int(i) % porLinha;
            g->addWidget(kitestoque::Rotulo(pares[i].first, pai), linha, coluna);
            g->addWidget(valor(pai, pares[i].second), linha + 1, coluna);
        }
        return g;
    };

    // Product card.
    auto *lProduto = new QHBoxLayout;
    auto *cartaoProduto = kitestoque::Cartao(this, QString(), lProduto);
    auto *lbFoto = new QLabel(cartaoProduto);
    lbFoto->setFixedSize(88, 88);
    lbFoto->setAlignment(Qt::AlignCenter);
    lbFoto->setStyleSheet(QStringLiteral("background: #F8F9F9; border: 1px solid #DEE5E6; border-radius: 8px; color: #ADB5BD;"));
    QPixmap imagem;
    // Bytes that do not decode as an image get the same "sem foto" text as a product without a
    // photo. The picture is scaled to 84 inside the 88 box to leave room for the border.
    if (!foto.isEmpty() && imagem.loadFromData(foto))
        lbFoto->setPixmap(imagem.scaled(84, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        lbFoto->setText(QStringLiteral("sem foto"));
    lProduto->addWidget(lbFoto, 0, Qt::AlignTop);
    auto *lDados = new QVBoxLayout;
    auto *lbDescricao = new QLabel(QStringLiteral("%1 · %2").arg(produto).arg(descricao.trimmed()), cartaoProduto);
    lbDescricao->setFont(FontePx(16, true));
    lbDescricao->setStyleSheet(QStringLiteral("color: #212529; background: transparent;"));
    lDados->addWidget(lbDescricao);
    // The profit percentage and the time in stock as the product form shows them.
    const QString markup = fatos_produto::Margem(margem);
    // A zero cost is passed as empty text and so shows as a dash, while a zero balance is still
    // printed as a number. Six pairs at three per line make two lines.
    lDados->addLayout(grade(cartaoProduto,
                            {{QStringLiteral("Saldo atual"), Numero(saldoHoje_, 2, 2, true)},
                             {QStringLiteral("Preço de custo"), custo.isZero() ? QString() : Numero(custo, 2, 2, true)},
                             {QStringLiteral("Markup %"), markup},
                             {QStringLiteral("Cadastrado em"), cadastro.isValid() ? cadastro.toString(QStringLiteral("dd/MM/yyyy")) : QString()},
                             {QStringLiteral("Em estoque há"), fatos_produto::TempoEmEstoque(cadastro, ultimaEntrada)},
                             {QStringLiteral("Última venda há"), fatos_produto::DiasDesde(ultimos.dataSaida)}},
                            3));
    lProduto->addLayout(lDados, 1);
    esquerda->addWidget(cartaoProduto);

    // Operation card.
    auto *lOperacao = new QVBoxLayout;
    auto *cartaoOperacao = kitestoque::Cartao(this, QStringLiteral("O que fazer"), lOperacao);
    auto *linhaBotoes = new QGridLayout;
    linhaBotoes->setSpacing(8);
    // The position in these two arrays is the operation number, the same one given to
    // LegendaOperacao, DicaOperacao and Operacao. Reordering one without the others would put the
    // wrong colour or icon on a button.
    const TEstiloBotao estilos[] = {ebSucesso, ebAmarelo, ebPerigo, ebRoxo};
    const QString glifos[] = {kitestoque::GlEntrada, kitestoque::GlSaida, kitestoque::GlPerda, kitestoque::GlPreco};
    for (int i = 0; i < 4; ++i) {
        TBotaoBS *b = kitestoque::Botao(cartaoOperacao, LegendaOperacao(i), DicaOperacao(i), estilos[i], glifos[i], tmContorno);
        b->setFixedHeight(ALT_BOTAO);
        // Two buttons to a row: button 2 goes to row 1, column 0.
        linhaBotoes->addWidget(b, i / 2, i % 2);
        // Kept in operation order, because Operacao highlights the button whose index equals op_
        // and the tab order below uses the indexes too.
        botoes_ << b;
        // The index is captured by value, since the loop variable no longer exists when the button
        // is clicked.
        connect(b, &TBotaoBS::clicked, this, [this, i] { Operacao(i); });
    }
    lOperacao->addLayout(linhaBotoes);
    lbDica = new QLabel(cartaoOperacao);
    lbDica->setWordWrap(true);
    lbDica->setMinimumHeight(48);
    lbDica->setStyleSheet(QStringLiteral("color: #495057; background: transparent;"));
    lOperacao->addWidget(lbDica);
    direita->addWidget(cartaoOperacao);

    // Entry card.
    auto *lLancamento = new QVBoxLayout;
    auto *cartaoLancamento = kitestoque::Cartao(this, QStringLiteral("Lançamento"), lLancamento);
    auto *campos = new QGridLayout;
    campos->setHorizontalSpacing(10);
    campos->setVerticalSpacing(2);
    // Created without text because the caption depends on the operation; Operacao fills it in.
    lbQtd = kitestoque::Rotulo(QString(), cartaoLancamento);
    lbCusto = kitestoque::Rotulo(QStringLiteral("Preço de custo"), cartaoLancamento);
    lbVenda = kitestoque::Rotulo(QStringLiteral("Preço de venda"), cartaoLancamento);
    Edit1 = new QLineEdit(QStringLiteral("0"), cartaoLancamento);
    Edit4 = new QLineEdit(Numero(custo, 2, 2), cartaoLancamento);
    Edit2 = new QLineEdit(Numero(venda, 2, 2), cartaoLancamento);
    campos->addWidget(lbQtd, 0, 0);
    campos->addWidget(lbCusto, 0, 1);
    campos->addWidget(lbVenda, 0, 2);
    campos->addWidget(kitestoque::Caixa(Edit1), 1, 0);
    campos->addWidget(kitestoque::Caixa(Edit4), 1, 1);
    campos->addWidget(kitestoque::Caixa(Edit2), 1, 2);
    lLancamento->addLayout(campos);
    lbFornecedor = kitestoque::Rotulo(QStringLiteral("Fornecedor"), cartaoLancamento);
    cbFornecedor = new TCampoLista(cartaoLancamento);
    cbFornecedor->PorMaxLinhas(14);
    cbFornecedor->setFixedHeight(ALT_CAMPO + 8);
    // The list opens with a blank line, and `fornecedores_` gets a null at the same position.
    // Names and codes must keep matching indexes, since the save finds the code by the position
    // chosen in the list.
    QStringList nomes{QString()};
    fornecedores_ << QVariant();
    try {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE FORN = 'S' ORDER BY RAZAO"));
        while (q.next()) {
            nomes << q.field(1).asString().trimmed();
            fornecedores_ << int(q.field(0).asInt());
        }
    } catch (const db::Error &e) {
        // A failure halfway through may leave one list longer than the other, so both go back to
        // the single blank entry and the window works without suppliers.
        TLog::Erro(Produtos, QStringLiteral("falha ao carregar os fornecedores"), e.message());
        nomes = {QString()};
        fornecedores_ = {QVariant()};
    }
    cbFornecedor->PorItens(nomes);
    lbObservacao = kitestoque::Rotulo(QStringLiteral("Observação"), cartaoLancamento);
    Edit3 = new QLineEdit(cartaoLancamento);
    // The limit also holds for text set by code: QLineEdit cuts a default note from Operacao at 40
    // characters.
    Edit3->setMaxLength(40);
    auto *campos2 = new QGridLayout;
    campos2->setHorizontalSpacing(10);
    campos2->setVerticalSpacing(2);
    campos2->addWidget(lbFornecedor, 0, 0);
    campos2->addWidget(cbFornecedor, 1, 0);
    campos2->addWidget(lbObservacao, 0, 1);
    campos2->addWidget(kitestoque::Caixa(Edit3), 1, 1);
    campos2->setColumnStretch(0, 1);
    campos2->setColumnStretch(1, 1);
    lLancamento->addLayout(campos2);
    // "Como fica o estoque".
    auto *previaBox = new TPainelBS(cartaoLancamento);
    previaBox->PorRaio(RAIO_CAIXA);
    previaBox->PorCorFundo(BS_SUPERFICIE);
    previaBox->PorCorBorda(BS_BORDA);
    previaBox->PorCorAtras(clWhite);
    auto *lPrevia = new QGridLayout(previaBox);
    lPrevia->setContentsMargins(12, 8, 12, 8);
    lbTituloPrevia = new QLabel(previaBox);
    lbTituloPrevia->setFont(FontePx(13, true));
    lbHoje = new QLabel(previaBox);
    lbHoje->setFont(FontePx(18, true));
    lbFica = new QLabel(previaBox);
    lbFica->setFont(FontePx(18, true));
    auto *seta = new QLabel(QStringLiteral("→"), previaBox);
    seta->setFont(FontePx(20, true));
    seta->setStyleSheet(QStringLiteral("color: #6C757D; background: transparent;"));
    lPrevia->addWidget(lbTituloPrevia, 0, 0, 1, 3);
    lPrevia->addWidget(kitestoque::Rotulo(QStringLiteral("saldo hoje"), previaBox), 1, 0);
    lPrevia->addWidget(kitestoque::Rotulo(QStringLiteral("fica em"), previaBox), 1, 2);
    lPrevia->addWidget(lbHoje, 2, 0);
    lPrevia->addWidget(seta, 2, 1, Qt::AlignCenter);
    lPrevia->addWidget(lbFica, 2, 2);
    lLancamento->addSpacing(4);
    lLancamento->addWidget(previaBox);
    esquerda->addWidget(cartaoLancamento);
    esquerda->addStretch(1);

    // History card.
    auto *lHistorico = new QVBoxLayout;
    auto *cartaoHistorico = kitestoque::Cartao(this, QStringLiteral("O que já aconteceu"), lHistorico);
    auto subtitulo = [&](const QString &t) {
        auto *l = new QLabel(t, cartaoHistorico);
        l->setFont(FontePx(13, true));
        l->setStyleSheet(QStringLiteral("color: #0D6EFD; background: transparent;"));
        lHistorico->addWidget(l);
    };
    subtitulo(QStringLiteral("Última compra"));
    lHistorico->addLayout(grade(cartaoHistorico,
                                {{QStringLiteral("Nota fiscal"), ultimos.notaCompra},
                                 {QStringLiteral("Data"), ultimos.dataCompra.isValid() ? ultimos.dataCompra.toString(QStringLiteral("dd/MM/yyyy")) : QString()},
                                 {QStringLiteral("Quantidade"), ultimos.temCompra ? Numero(ultimos.qtdCompra, 0, 3, true) : QString()},
                                 {QStringLiteral("Valor pago"), ultimos.temCompra ? Numero(ultimos.valorCompra, 2, 2, true) : QString()}},
                                2));
    lHistorico->addSpacing(8);
    subtitulo(QStringLiteral("Última saída"));
    lHistorico->addLayout(grade(cartaoHistorico,
                                {{QStringLiteral("Documento"), ultimos.documentoSaida},
                                 {QStringLiteral("Data"), ultimos.dataSaida.isValid() ? ultimos.dataSaida.toString(QStringLiteral("dd/MM/yyyy")) : QString()},
                                 {QStringLiteral("Quantidade"), ultimos.temSaida ? Numero(ultimos.qtdSaida, 0, 3, true) : QString()}},
                                2));
    lHistorico->addSpacing(8);
    subtitulo(QStringLiteral("Observações"));
    // The product's own note from the COMPLEMENTO field, not the note typed for this movement.
    auto *infosai = new QLabel(complemento.isEmpty() ? QStringLiteral("Nenhuma observação para este produto.") : complemento, cartaoHistorico);
    infosai->setWordWrap(true);
    infosai->setStyleSheet(QStringLiteral("color: #495057; background: transparent;"));
    lHistorico->addWidget(infosai);
    lHistorico->addStretch(1);
    direita->addWidget(cartaoHistorico, 1);

    TPainelBS *rodape = kitestoque::Rodape(this);
    // "F2" here is caption text; the key is handled in keyPressEvent, so a change of key has to be
    // made in both places.
    TBotaoBS *btGravar = kitestoque::NoRodape(rodape, QStringLiteral("F2 · Gravar"), QStringLiteral("Grava o movimento e fecha a tela"),
                                              fnGravar, kitestoque::GlGravar, [this] { GravarClick(); });
    btGravar->setFont(FontePx(13, true));
    kitestoque::NoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha sem gravar nada"), fnSair, kitestoque::GlSair,
                         [this] { reject(); });

    // The pairs must be set in sequence, each starting where the previous one ended. Enter moves
    // with focusNextChild, so this chain also decides where Enter goes; Qt passes over disabled
    // and hidden fields.
    QWidget::setTabOrder(botoes_[0], botoes_[1]);
    QWidget::setTabOrder(botoes_[1], botoes_[2]);
    QWidget::setTabOrder(botoes_[2], botoes_[3]);
    QWidget::setTabOrder(botoes_[3], Edit1);
    QWidget::setTabOrder(Edit1, Edit4);
    QWidget::setTabOrder(Edit4, Edit2);
    QWidget::setTabOrder(Edit2, cbFornecedor);
    QWidget::setTabOrder(cbFornecedor, Edit3);
    // Connected once the preview labels exist, because previa writes to them on each change of the
    // quantity.
    connect(Edit1, &QLineEdit::textChanged, this, &TFrmMovManual::previa);
    // Starts on the first operation and sets captions, open fields and preview in one go. It
    // touches most of the widgets built above, so it cannot move up; false asks for no default
    // note.
    Operacao(0, false);
    Edit1->setFocus();
    // The save's transaction and code are taken now, while the user types; a screen left open
    // for long gives its transaction back (the save then starts its own).
    mov_.Preparar();
    // Runs once, after one minute. With the window as context object, Qt drops the timer when the
    // window is destroyed, so the lambda cannot reach a dead `mov_`.
    QTimer::singleShot(60000, this, [this] { mov_.EncerrarAdiantada(); });
}

// Switches the window to an operation: it stores it in op_, which previa and GravarClick read
// later, and adapts buttons, captions and fields to it. `comObservacao` asks for the operation's
// default note to replace what is in the field.
void TFrmMovManual::Operacao(int op, bool comObservacao)
{
    // From here on only the checked number is used, also for the button highlight.
    op_ = OperacaoValida(op);
    for (int i = 0; i < botoes_.size(); ++i)
        botoes_[i]->PorTom(i == op_ ? tmCheio : tmContorno);
    lbDica->setText(DicaOperacao(op_));
    lbQtd->setText(RotuloQuantidade(op_));
    // The cost is open for an entry and for a price change, the sale price for a price change
    // only. A closed field keeps its text, and GravarClick still passes that text along with the
    // operation.
    Edit4->setEnabled(op_ == OpEntrada || op_ == OpCustoVenda);
    Edit2->setEnabled(op_ == OpCustoVenda);
    Edit3->setEnabled(op_ != OpPerda);
    lbCusto->setEnabled(Edit4->isEnabled());
    lbVenda->setEnabled(Edit2->isEnabled());
    lbObservacao->setEnabled(Edit3->isEnabled());
    // The supplier is hidden rather than disabled, so a choice made earlier stays in the list
    // unseen. GravarClick repeats this condition to leave such a choice out; change both together.
    const bool comFornecedor = op_ == OpEntrada || op_ == OpCustoVenda;
    cbFornecedor->setVisible(comFornecedor);
    lbFornecedor->setVisible(comFornecedor);
    // A loss gets its default note even when none was asked for, because the field is closed then
    // and a note left from another operation could not be corrected by the user.
    if (comObservacao || op_ == OpPerda)
        Edit3->setText(ObservacaoPadrao(op_));
    // The result depends on the operation as well as the quantity, and switching does not change
    // the quantity's text, so the signal alone would not refresh it.
    previa();
}

// Recalculates the preview from the opening balance, the current operation and the raw quantity
// text. It only writes labels, so it can run on each keystroke.
void TFrmMovManual::previa()
{
    const TPreviaMovimento p = PreviaMovimento(saldoHoje_, op_, Edit1->text());
    lbHoje->setText(p.saldoHoje);
    lbFica->setText(p.ficaEm);
    lbTituloPrevia->setText(p.titulo);
    // Indexed by the numeric value of the preview's colour, so the order here must follow that
    // enum, and a colour added there needs an entry here.
    static const char *cores[] = {"#212529", "#DC3545", "#198754", "#FD7E14"};
    const QString cor = QString::fromLatin1(cores[int(p.cor)]);
    lbHoje->setStyleSheet(QStringLiteral("color: #212529; background: transparent;"));
    lbFica->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cor));
    // The title turns red together with the result but stays dark for the other colours.
    lbTituloPrevia->setStyleSheet(p.cor == TPreviaMovimento::Cor::Vermelho ? QStringLiteral("color: #DC3545; background: transparent;")
                                                                           : QStringLiteral("color: #212529; background: transparent;"));
}

// Saves the movement and returns true only after the window has been accepted. On a refused
// question, a warning or an error it returns false and leaves the window open with the typed
// values intact.
bool TFrmMovManual::GravarClick()
{
    TEntradaManual e;
    e.produto = produto_;
    e.operacao = op_;
    // Amounts are handed over as typed, with no conversion or check in this window.
    e.quantidade = Edit1->text();
    e.custo = Edit4->text();
    e.precoVenda = Edit2->text();
    e.observacao = Edit3->text();
    if (op_ == OpEntrada || op_ == OpCustoVenda) {
        // Index 0 is the blank line, so it leaves the supplier unset, as does an index outside the
        // list. With three suppliers loaded, `fornecedores_` has four entries and 1 to 3 are
        // valid.
        const int i = cbFornecedor->ItemIndex();
        if (i > 0 && i < fornecedores_.size())
            e.fornecedor = fornecedores_[i];
    }
    // Works on the same `mov_` that the constructor prepared, so the save can use what was taken
    // ahead.
    TMovimentoManual m(mov_);
    // The first call passes false for "confirmed". If the answer is a question and the user
    // agrees, the same data goes in again with true; a refusal ends here without a second call.
    TResposta r = m.Gravar(e, saldoHoje_, false);
    if (r.tipo == TResposta::Tipo::Pergunta) {
        if (!TDialogo::Confirmar(r.titulo, r.texto))
            return false;
        r = m.Gravar(e, saldoHoje_, true);
    }
    switch (r.tipo) {
    case TResposta::Tipo::Aviso:
        TDialogo::Avisar(r.titulo, r.texto);
        // The answer names the field to correct. Other names leave the focus where it was.
        if (r.foco == QLatin1String("quantidade"))
            Edit1->setFocus();
        else if (r.foco == QLatin1String("custo"))
            Edit4->setFocus();
        return false;
    case TResposta::Tipo::Erro:
        TDialogo::Erro(r.titulo, r.texto);
        return false;
    // Any answer that is not a warning or an error is shown as success and closes the window, so a
    // new kind of answer needs its own case above.
    default:
        TDialogo::Sucesso(r.titulo, r.texto);
        accept();
        return true;
    }
}

// Enter moves to the next field instead of going to QDialog, which would press the default button.
// Other keys keep the dialog's normal handling.
void TFrmMovManual::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2)
        GravarClick();
    else if (e->key() == Qt::Key_Escape)
        reject();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        focusNextChild();
    else
        QDialog::keyPressEvent(e);
}

// --- ledger ---

std::function<void(const QString &, const QString &, const QString &)> TFrmCardex::OnImprimirDocumento;

namespace {

// A summary card of the ledger's top band: a coloured panel with a title and a number that
// selects its list when clicked.
class TCartaoResumo : public TPainelBS {
public:
    // The labels are children of the card, so Qt destroys them with it. The number shows "-" until
    // AbrirQuerys writes the total.
    TCartaoResumo(QWidget *pai, const QString &titulo, TCor cor) : TPainelBS(pai)
    {
        PorRaio(RAIO_CARD);
        PorCorFundo(cor);
        PorCorAtras(BS_FUNDO);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(170, 74);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(14, 8, 14, 8);
        l->setSpacing(0);
        auto *t = new QLabel(titulo, this);
        t->setFont(FontePx(12, true));
        t->setStyleSheet(QStringLiteral("color: rgba(255,255,255,210); background: transparent;"));
        numero = new QLabel(QStringLiteral("-"), this);
        numero->setFont(FontePx(24, true));
        numero->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        l->addWidget(t);
        l->addWidget(numero);
    }
    // Public so that the window can keep the pointer and update the text; the label still belongs
    // to the card.
    QLabel *numero = nullptr;
    // Set by the window after construction; while it is empty a click does nothing.
    std::function<void()> aoClicar;

protected:
    // Counts as a click only if the button is released inside the card, so the user can cancel by
    // dragging off it.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (aoClicar && rect().contains(e->position().toPoint()))
            aoClicar();
        TPainelBS::mouseReleaseEvent(e);
    }
};

} // namespace

// Builds the whole window first and loads the product last, because the load writes to the cards,
// grids and labels. `dados` is kept by reference and must outlive the window.
TFrmCardex::TFrmCardex(TDados &dados, int produto, const QString &nome, QWidget *parent)
    : QDialog(parent), dados_(dados), razao_(dados.Conexao), produto_(produto), nome_(nome)
{
    setObjectName(QStringLiteral("TFrmCardex"));
    setWindowTitle(QStringLiteral("Histórico de Movimentação"));
    resize(1180, 680);
    TLog::Passo(Produtos, QStringLiteral("kardex: abrir tela"), QStringLiteral("chassi montado"));
    QVBoxLayout *corpo = kitestoque::Janela(this, QStringLiteral("Histórico de Movimentação"), QStringLiteral("Produto"));
    // The header is looked up among the children, so this must follow Janela. The result may be
    // null, and later uses check for that.
    cabecalho_ = findChild<TCabecalhoBS *>();

    auto *faixa = new QHBoxLayout;
    faixa->setSpacing(10);
    // Titles are plain ASCII and read as Latin-1, whereas the hints are read as UTF-8; a title
    // with an accent would need the same treatment as the hints.
    const struct {
        const char *titulo, *dica;
        TCor cor;
        int lista;
    } defs[] = {{"COMPRAS", "Quantidade que entrou por nota de compra. Clique para ver a lista", 0x0D6EFD, LCompras},
                {"VENDAS", "Quantidade vendida no caixa. Clique para ver a lista", 0x198754, LVendas},
                {"PERDAS", "Quantidade perdida ou descartada. Clique para ver a lista", 0xDC3545, LPerdas}};
    for (int i = 0; i < 3; ++i) {
        auto *c = new TCartaoResumo(this, QString::fromLatin1(defs[i].titulo), defs[i].cor);
        c->setToolTip(QString::fromUtf8(defs[i].dica));
        // Copied for the lambda, since `defs` is gone by the time the card is clicked.
        const int lista = defs[i].lista;
        c->aoClicar = [this, lista] { Lista(lista); };
        // Positions 0, 1 and 2 are purchases, sales and losses; AbrirQuerys writes the totals by
        // these numbers.
        cartoes_[i] = c->numero;
        faixa->addWidget(c, 1);
    }
    // The totals band: purchases and sales in money.
    auto *lTotais = new QGridLayout;
    lTotais->setVerticalSpacing(0);
    lbCompras = new QLabel(this);
    lbVendas = new QLabel(this);
    lbCompras->setFont(FontePx(18, true));
    lbVendas->setFont(FontePx(18, true));
    lbCompras->setStyleSheet(QStringLiteral("color: #212529; background: transparent;"));
    lbVendas->setStyleSheet(QStringLiteral("color: #198754; background: transparent;"));
    auto *cartaoTotais = kitestoque::Cartao(this, QString(), lTotais);
    lTotais->addWidget(kitestoque::Rotulo(QStringLiteral("Compras"), cartaoTotais), 0, 0);
    lTotais->addWidget(kitestoque::Rotulo(QStringLiteral("Vendas"), cartaoTotais), 0, 1);
    lTotais->addWidget(lbCompras, 1, 0);
    lTotais->addWidget(lbVendas, 1, 1);
    lTotais->setHorizontalSpacing(28);
    faixa->addWidget(cartaoTotais, 1);
    corpo->addLayout(faixa);

    auto *lListas = new QVBoxLayout;
    lListas->setSpacing(6);
    auto *cartaoListas = kitestoque::Cartao(this, QString(), lListas);
    abas = new TAbasBS(cartaoListas);
    abas->PorEstilo(eaSublinha);
    abas->PorCor(clWhite);
    abas->setFixedHeight(ALT_ABAS);
    paginas = new QStackedWidget(cartaoListas);
    // One number identifies a list everywhere: its columns, its grid, its page in the stack and
    // its tab. Page and tab must therefore be added in the same pass, or Lista would show one list
    // under another's title.
    for (int l = 0; l < NListas; ++l) {
        QStringList titulos;
        for (const Coluna &c : Colunas(l))
            titulos << QString::fromUtf8(c.titulo);
        QTableWidget *t = NovaTabelaEstoque(paginas, titulos);
        kitestoque::ListaDoKit(t, {QStringLiteral("Situação"), QStringLiteral("Status")});
        grades_[l] = t;
        paginas->addWidget(t);
        abas->Adicionar(TituloAba(l));
    }
    // Lista uses the summary label and the DANFE button, which are created further down, so no
    // code may switch tabs between here and there.
    abas->OnTrocar = [this](TAbasBS *a) { Lista(a->Indice()); };
    lListas->addWidget(abas);
    lListas->addWidget(paginas, 1);
    lbSecao = new QLabel(cartaoListas);
    lbSecao->setStyleSheet(QStringLiteral("color: #495057; background: transparent;"));
    lListas->addWidget(lbSecao);
    corpo->addWidget(cartaoListas, 1);

    TPainelBS *rodape = kitestoque::Rodape(this);
    btDanfe = kitestoque::NoRodape(rodape, QStringLiteral("F6 · DANFE"), QStringLiteral("Abre a DANFE da nota de entrada selecionada"),
                                   fnConsultar, kitestoque::GlDanfe, [this] { btnVerDanfeClick(); }, 0);
    kitestoque::NoRodape(rodape, QStringLiteral("F7 · Imprimir"), QStringLiteral("Gera o histórico completo em uma página para impressão"),
                         fnImprimir, kitestoque::GlImprimir,
                         [this] {
                             TLog::Passo(Produtos, QStringLiteral("kardex: imprimir"), QStringLiteral("gerando o relatorio HTML"));
                             GerarRelatorioHTML();
                         },
                         1);
    kitestoque::NoRodape(rodape, QStringLiteral("F5 · Atualizar"), QStringLiteral("Relê o movimento do produto"), fnAtualizar,
                         kitestoque::GlAtualizar, [this] { AbrirQuerys(produto_); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair,
                         [this] { reject(); });
    // Besides loading, this ends in Lista, which gives the DANFE button its first state and hint.
    AbrirQuerys(produto);
}

// Loads or reloads the product and redraws everything from `razao_`. F5 comes here too, so it must
// work on a window already filled: grids are emptied first and the current tab is kept. Errors
// from opening the ledger are not caught here.
void TFrmCardex::AbrirQuerys(int produto)
{
    TLog::Passo(Produtos, QStringLiteral("kardex: abrir movimento"), QStringLiteral("produto %1").arg(produto));
    produto_ = produto;
    razao_.Abrir(produto);
    QString linha;
    // The descriptive line is not essential: if it fails, the header shows just the code, such as
    // "Produto 42", and the lists are still filled.
    try {
        linha = razao_.LinhaProduto(nome_);
    } catch (const db::Error &e) {
        TLog::Erro(Produtos, QStringLiteral("kardex: ler o produto"), e.message());
        linha = QStringLiteral("Produto %1").arg(produto);
    }
    if (cabecalho_) {
        cabecalho_->PorSubtitulo(linha);
        cabecalho_->setToolTip(linha);
    }
    for (int l = 0; l < NListas; ++l) {
        QTableWidget *t = grades_[l];
        const auto &cols = Colunas(l);
        // Removes the old rows with their items, so a reload does not add to them; the selected
        // row is lost as well.
        t->setRowCount(0);
        for (const TLinhaRazao &linha : razao_.Lista(l)) {
            const int r = t->rowCount();
            t->insertRow(r);
            for (int c = 0; c < int(cols.size()); ++c) {
                const QString campo = QString::fromLatin1(cols[size_t(c)].campo);
                // Despite its name this covers money fields too: it marks the numeric columns,
                // which are aligned to the right.
                const bool quantidade = campo == QLatin1String("QTD") || campo == QLatin1String("TOTAL") || campo == QLatin1String("PRECO")
                    || campo == QLatin1String("VALOR_ITEM") || campo == QLatin1String("VL_UNITARIO") || campo == QLatin1String("QTD_A")
                    || campo == QLatin1String("QTD_F");
                // The two-decimal format applies to numeric columns outside the manual entries,
                // manual exits and losses. QTD thus goes through the fixed two decimals in the
                // purchases list, but with none up to three in the losses list.
                const bool dinheiro = l != LEntradaManual && l != LSaidaManual && l != LPerdas && quantidade;
                auto *item = new QTableWidgetItem(celula(linha.valor(campo), dinheiro));
                if (quantidade)
                    item->setTextAlignment(int(Qt::AlignRight | Qt::AlignVCenter));
                // The table takes ownership of the item.
                t->setItem(r, c, item);
            }
        }
        // Widths come from the contents, so this waits until the rows are in; the last column then
        // takes the space left over.
        t->resizeColumnsToContents();
        t->horizontalHeader()->setStretchLastSection(true);
    }
    // The cards show quantities with up to three decimals, while the two labels below them show
    // money with two.
    cartoes_[0]->setText(Numero(razao_.CartaoCompras(), 0, 3, true));
    cartoes_[1]->setText(Numero(razao_.CartaoVendas(), 0, 3, true));
    cartoes_[2]->setText(Numero(razao_.CartaoPerdas(), 0, 3, true));
    lbCompras->setText(QStringLiteral("R$ ") + Numero(razao_.TotalCompras(), 2, 2, true));
    lbVendas->setText(QStringLiteral("R$ ") + Numero(razao_.TotalVendas(), 2, 2, true));
    // The tab has not changed, but its summary line and button state must be renewed from the new
    // data.
    Lista(paginas->currentIndex());
}

// The one place that selects a list, reached from the cards, the tabs and the reload. It does not
// stop when the list is already showing, since the reload relies on the text being refreshed.
void TFrmCardex::Lista(int lista)
{
    // An index outside the lists, such as the -1 of an empty stack, is ignored.
    if (lista < 0 || lista >= NListas)
        return;
    // Page and tab are moved only if they differ. A card click has to move both, a tab click only
    // the page, and the comparison keeps the tab's OnTrocar and this method from calling each
    // other endlessly.
    if (paginas->currentIndex() != lista)
        paginas->setCurrentIndex(lista);
    if (abas->Indice() != lista)
        abas->SetIndice(lista);
    const bool documento = lista == LCompras || lista == LNFe || lista == LNFCe;
    // The hint changes with the state, so a disabled button explains where it can be used.
    btDanfe->setEnabled(documento);
    btDanfe->setToolTip(lista == LCompras ? QStringLiteral("Abre a DANFE da nota do fornecedor selecionada")
                        : lista == LNFe  ? QStringLiteral("Abre a DANFE da NF-e selecionada")
                        : lista == LNFCe ? QStringLiteral("Abre o cupom da NFC-e selecionada")
                                         : QStringLiteral("Só vale nas listas de Entrada XML, NF-e e NFC-e"));
    lbSecao->setText(razao_.LinhaResumo(lista));
    lbSecao->setToolTip(lbSecao->text());
}

// Opens the document of the selected row. F6 calls this directly, even on lists where the button
// is disabled, so the ledger's answer decides what happens there.
void TFrmCardex::btnVerDanfeClick()
{
    const int lista = paginas->currentIndex();
    // This is -1 when no row is selected and is passed on as it is. The grid is filled in the
    // order of `razao_.Lista`, so sorting only the grid would break the match between row number
    // and ledger row.
    const int linha = grades_[lista]->currentRow();
    TRazaoProduto::TDocumento d = razao_.Documento(lista, linha, dados_.idEmpresa, false);
    // The ledger may answer with a question instead of a document. After a yes, the same row is
    // requested again with true, and that second answer replaces the first before the error check.
    if (!d.pergunta.isEmpty()) {
        if (!TDialogo::Confirmar(QStringLiteral("Reimprimir cupom"), d.pergunta))
            return;
        d = razao_.Documento(lista, linha, dados_.idEmpresa, true);
    }
    if (!d.erro.isEmpty()) {
        TDialogo::Erro(windowTitle(), d.erro);
        return;
    }
    TLog::Passo(Produtos, QStringLiteral("kardex: ver documento"), d.tipo);
    // The handler is static, shared by the ledger windows and set elsewhere. Without one, the
    // request is logged and nothing opens.
    if (OnImprimirDocumento)
        OnImprimirDocumento(d.xml, d.situacao, d.tipo);
}

// Builds the printable history from the ledger already in memory, whichever tab is showing; press
// F5 first to include newer movements. With no rows it tells the user and creates no report.
void TFrmCardex::GerarRelatorioHTML()
{
    TLog::Passo(Produtos, QStringLiteral("kardex: imprimir"), QStringLiteral("montando o extrato do produto"));
    const auto linhas = razao_.Extrato();
    if (linhas.empty()) {
        TDialogo::Informar(QStringLiteral("Sem movimento"), QStringLiteral("Este produto ainda não tem movimento para imprimir."));
        return;
    }
    // The order of these names must match the order of the values added below, and the report
    // columns refer to them by name.
    TTabelaMemoria t({QStringLiteral("ORIGEM"), QStringLiteral("DATA"), QStringLiteral("DOCUMENTO"), QStringLiteral("PESSOA"),
                      QStringLiteral("OBS"), QStringLiteral("ENTRADA"), QStringLiteral("SAIDA"), QStringLiteral("UNITARIO"),
                      QStringLiteral("TOTAL")});
    // A zero becomes an empty value, so an entry does not carry a meaningless 0 in the exit column
    // and the reverse.
    auto valor = [](const Decimal &d) { return d.isZero() ? QVariant() : QVariant::fromValue(d); };
    for (const auto &l : linhas)
        t.Adicionar({l.origem, l.data.isValid() ? QVariant(l.data) : QVariant(), l.documento, l.pessoa, l.obs, valor(l.entrada),
                     valor(l.saida), valor(l.unitario), valor(l.total)});
    // Reuses the product line already in the header, so report and window name the product alike.
    TRelatorioHtml rel(QStringLiteral("Histórico de Movimentação"), cabecalho_ ? cabecalho_->Subtitulo() : QString());
    // Lists whose summary line is blank are left out of the report's heading.
    for (int l = 0; l < NListas; ++l)
        if (!razao_.LinhaResumo(l).trimmed().isEmpty())
            rel.AddInfo(razao_.LinhaResumo(l));
    rel.DefinirGrupo(QStringLiteral("ORIGEM"));
    rel.AddGrupoColuna(QString(), QStringLiteral("ORIGEM"));
    rel.AddColuna(QStringLiteral("Data"), QStringLiteral("DATA"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Documento"), QStringLiteral("DOCUMENTO"));
    rel.AddColuna(QStringLiteral("Cliente / Fornecedor"), QStringLiteral("PESSOA"));
    rel.AddColuna(QStringLiteral("Observação"), QStringLiteral("OBS"));
    rel.AddColuna(QStringLiteral("Entrada"), QStringLiteral("ENTRADA"), raDireita, QStringLiteral("qtd"), true);
    rel.AddColuna(QStringLiteral("Saída"), QStringLiteral("SAIDA"), raDireita, QStringLiteral("qtd"), true);
    rel.AddColuna(QStringLiteral("Vl. Unit."), QStringLiteral("UNITARIO"), raDireita, QStringLiteral("moeda"), false);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    // Loaded after the group and columns are defined and before the log entry, which takes its row
    // and group counts from the report.
    rel.CarregarDataset(t);
    TLog::Info(Produtos, QStringLiteral("kardex: imprimir"),
               QStringLiteral("%1 lancamento(s) em %2 origem(ns)").arg(rel.QtdLinhas()).arg(rel.QtdGrupos()));
    rel.Abrir();
}

// The footer captions name these same keys, so the two must be changed together. Each handled key
// returns at once; the rest goes to QDialog.
void TFrmCardex::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: reject(); return;
    case Qt::Key_F5: AbrirQuerys(produto_); return;
    case Qt::Key_F6: btnVerDanfeClick(); return;
    case Qt::Key_F7: GerarRelatorioHTML(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// The window lives on the stack: exec blocks until it closes, then it is destroyed with its
// pending timer. The result is not passed on, so a caller that shows the balance has to read it
// again.
void AbrirMovimentoManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *pai)
{
    TFrmMovManual f(dados, estoque, produto, pai);
    f.exec();
}

// Modal in the same way; the ledger data belongs to the window and is released when it closes.
void AbrirRazaoProduto(TDados &dados, int produto, const QString &nome, QWidget *pai)
{
    TFrmCardex f(dados, produto, nome, pai);
    f.exec();
}

/*
 * Shows and edits the ICMS rate for each origin and destination state in a grid, and offers a
 * separate read-only window of tax codes. Showing the form runs Listar, which reads the rows for
 * the search text, and typing there runs it again. An edited cell reaches gravar through
 * cellChanged, which parses the text, stores that single rate and puts the formatted value back.
 * Filling the grid raises the same signal, so carregando_ must be true around changes the program
 * makes to cells, or values just read would be written back.
 */
#include "products/ui/FrmICMS.h"

#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "products/TabelaICMS.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// No value gives an empty cell, which stays distinct from a zero rate shown as "0,00".
QString formatar(const std::optional<db::Decimal> &v) { return v ? v->toBrazilian(2) : QString(); }

// The window of the code tables: a read-only text; ESC closes it.
class TFrmTabela : public QDialog {
public:
    TFrmTabela() : QDialog(nullptr)
    {
        setObjectName(QStringLiteral("TFrmTabela"));
        setWindowTitle(QStringLiteral("Informações ICMS"));
        setFixedSize(660, 409);
        setModal(false);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        auto *memo = new QPlainTextEdit(this);
        memo->setObjectName(QStringLiteral("mmTabela"));
        memo->setReadOnly(true);
        l->addWidget(memo);
        const QList<std::pair<const char *, QList<const char *>>> tabelas = {
            {"TABELA A - ORIGEM DA MERCADORIA",
             {"0 - Nacional, exceto as indicadas nos códigos 3, 4, 5 e 8;", "1 - Estrangeira - Importação direta, exceto a indicada no código 6;",
              "2 - Estrangeira - Adquirida no mercado interno, exceto a indicada no código 7;",
              "3 - Nacional, mercadoria ou bem com Conteúdo de Importação superior a 40% e inferior ou igual a 70%;",
              "4 - Nacional, cuja produção tenha sido feita em conformidade com os Processos Produtivos Básicos;",
              "5 - Nacional, mercadoria ou bem com Conteúdo de Importação inferior ou igual a 40%;",
              "6 - Estrangeira - Importação direta, sem similar nacional, constante em lista da CAMEX;",
              "7 - Estrangeira - Adquirida no mercado interno, sem similar nacional, constante em lista da CAMEX;",
              "8 - Nacional, mercadoria ou bem com Conteúdo de Importação superior a 70%."}},
            {"TABELA B - CST ICMS (REGIME NORMAL)",
             {"00 - Tributada integralmente", "10 - Tributada e com cobrança do ICMS por substituição tributária", "20 - Com redução de base de cálculo",
              "30 - Isenta ou não tributada e com cobrança do ICMS por substituição tributária", "40 - Isenta", "41 - Não tributada", "50 - Suspensão",
              "51 - Diferimento", "60 - ICMS cobrado anteriormente por substituição tributária",
              "70 - Com redução de base de cálculo e cobrança do ICMS por substituição tributária", "90 - Outras",
              "02 - Tributação monofásica própria sobre combustíveis (NT 2023.001)", "15 - Monofásica própria com responsabilidade pela retenção",
              "53 - Monofásica sobre combustíveis com recolhimento diferido", "61 - Monofásica cobrada anteriormente - revenda/varejo (GLP)"}},
            {"TABELA C - CSOSN (SIMPLES NACIONAL)",
             {"101 - Tributada pelo Simples Nacional com permissão de crédito", "102 - Tributada pelo Simples Nacional sem permissão de crédito",
              "103 - Isenção do ICMS no Simples Nacional para faixa de receita bruta",
              "201 - Tributada pelo Simples Nac. com permissão de crédito e com cobrança de ICMS por ST",
              "202 - Tributada pelo Simples Nac. sem permissão de crédito e com cobrança de ICMS por ST",
              "203 - Isenção do ICMS no Simples Nac. para faixa de receita bruta e cobrança de ICMS por ST", "300 - Imune",
              "400 - Não tributada pelo Simples Nacional", "500 - ICMS cobrado anteriormente por ST (substituído) ou por antecipação", "900 - Outros"}},
            {"TABELA D - CST PIS E COFINS (SAÍDAS)",
             {"01 - Operação Tributável com Alíquota Básica", "04 - Operação Tributável Monofásica - Revenda a Alíquota Zero",
              "06 - Operação Tributável a Alíquota Zero", "07 - Operação Isenta da Contribuição", "08 - Operação sem Incidência da Contribuição",
              "09 - Operação com Suspensão da Contribuição", "49 - Outras Operações de Saída"}},
            {"TABELA E - CST IBS E CBS (REFORMA TRIBUTÁRIA)",
             {"000 - Tributação integral", "010 - Tributação com alíquotas uniformes (operações do setor financeiro)",
              "011 - Alíquota uniforme reduzida em todo o país", "200 - Alíquota reduzida", "220 - Alíquota fixa", "300 - Imunidade",
              "400 - Não incidência", "500 - Suspensão", "800 - Transferência de crédito", "830 - Exclusão de base de cálculo",
              "900 - Outras operações"}},
        };
        QStringList linhas;
        for (const auto &[titulo, itens] : tabelas) {
            // The blank line goes between tables, so the first one, met while the list is still
            // empty, gets none.
            if (!linhas.isEmpty())
                linhas << QString();
            linhas << QString::fromUtf8(titulo) << QString();
            for (const char *i : itens)
                linhas << QString::fromUtf8(i);
        }
        memo->setPlainText(linhas.join(QLatin1Char('\n')));
    }
};

} // namespace

QWidget *MostrarInformacoesICMS()
{
    // QPointer turns null by itself when the window is destroyed, so a later call builds a new one
    // instead of using a dead pointer. Closing only hides the window, which has no parent to
    // delete it; that is why its deletion is tied to the application's end.
    static QPointer<TFrmTabela> janela;
    if (!janela) {
        janela = new TFrmTabela;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, janela.data(), &QObject::deleteLater);
    }
    // show() changes nothing for a window already open behind others; the two calls after it bring
    // it forward.
    janela->show();
    janela->raise();
    janela->activateWindow();
    return janela.data();
}

TFrmICMS::TFrmICMS(TDados &dados, QWidget *parent) : TFormTabelaFiscal(dados, parent)
{
    setWindowTitle(QStringLiteral("Tabela de ICMS"));
    setFixedSize(1018, 444);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *rotulo = new QLabel(QStringLiteral("F6 | Localizar  <<UF>>"), this);
    edtLocalizar = new QLineEdit(this);
    edtLocalizar->setMaxLength(35);
    edtLocalizar->installEventFilter(this);
    layout->addWidget(rotulo);
    layout->addWidget(edtLocalizar);

    // This list fixes the column order: column 0 is the origin and column c holds state c - 1.
    // gravar uses the same list to turn a column back into a state.
    const QStringList ufs = icms::UFsDaTabela();
    grade = new QTableWidget(0, ufs.size() + 1, this);
    QStringList titulos{QStringLiteral("UF>>")};
    titulos << ufs;
    grade->setHorizontalHeaderLabels(titulos);
    for (int i = 1; i < grade->columnCount(); ++i)
        grade->horizontalHeaderItem(i)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // 28 columns in the form's width: a smaller font, each rate column just wide enough for "12,00".
    QFont fonte = grade->font();
    fonte.setPointSize(8);
    grade->setFont(fonte);
    grade->horizontalHeader()->setFont(fonte);
    // Each column as wide as "88,88" in that font and the cell's margins, never cut to "12...";
    // the window as wide as its columns.
    const int colunas = int(ufs.size());
    const int tela = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().width() : 1280;
    // The second term caps the width so the columns fit the screen: with 27 states and 1280
    // pixels, (1280 - 88) / 27 allows at most 44 each. max keeps an empty list from dividing by
    // zero.
    const int largura = std::min(QFontMetrics(fonte).horizontalAdvance(QStringLiteral("88,88")) + 14, (tela - 44 - 44) / std::max(1, colunas));
    grade->horizontalHeader()->setMinimumSectionSize(20);
    grade->horizontalHeader()->setDefaultSectionSize(largura);
    grade->setColumnWidth(0, 44);
    grade->setTextElideMode(Qt::ElideNone);
    // Replaces the size set above: at least 1018, unless the screen is narrower. With 27 columns
    // of 44 the sum is 44 + 1188 + 12 + 20 = 1264, plus both frame edges.
    setFixedSize(std::min(tela, std::max(1018, 44 + largura * colunas + 12 + 2 * grade->frameWidth() + 20)), 444);
    grade->verticalHeader()->hide();
    grade->setAlternatingRowColors(true);
    grade->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: #E7EBF1; background: white; }"
                                        "QTableWidget::item:selected { background: #C0C0C0; color: black; font-weight: bold; }"));
    layout->addWidget(grade);

    // The screen's rights: rates are edited only with the edit right.
    editar_ = LerDireitosTela(d_, QStringLiteral("MnTabelaICMS"), QStringLiteral("TFrmICMS")).editar;
    // Without the right no cell opens for editing; gravar tests editar_ again, for changes that
    // arrive another way.
    grade->setEditTriggers(editar_ ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                         | QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);

    // textEdited fires for typing but not for setText, so putting the upper-case text back does
    // not call this handler again. setText also moves the cursor to the end; restoring it lets the
    // user type in the middle of the text.
    connect(edtLocalizar, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtLocalizar->cursorPosition();
        edtLocalizar->setText(t.toUpper());
        edtLocalizar->setCursorPosition(pos);
        Listar();
    });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { edtLocalizar->setFocus(); });
    connect(grade, &QTableWidget::cellChanged, this, &TFrmICMS::gravar);
}

void TFrmICMS::Listar()
{
    carregando_ = true;
    const QVector<produtos::LinhaICMS> linhas = produtos::ListarTabelaICMS(d_.Conexao, edtLocalizar->text());
    // Follows the read at once, so its transaction does not stay open while the user looks at the
    // grid.
    d_.Conexao.commit();
    grade->setRowCount(int(linhas.size()));
    for (int r = 0; r < linhas.size(); ++r) {
        auto *origem = new QTableWidgetItem(linhas[r].origem);
        // Read-only even for users who may edit, because gravar takes the origin from this cell's
        // text to know which row to store.
        origem->setFlags(origem->flags() & ~Qt::ItemIsEditable);
        grade->setItem(r, 0, origem);
        for (int c = 0; c < linhas[r].aliquotas.size(); ++c) {
            auto *item = new QTableWidgetItem(formatar(linhas[r].aliquotas[c]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grade->setItem(r, c + 1, item);
        }
    }
    carregando_ = false;
}

// Stores one rate as soon as its cell changes. It leaves at once for cells the program is filling,
// for the origin column and for users without the edit right.
void TFrmICMS::gravar(int linha, int coluna)
{
    if (carregando_ || coluna < 1 || !editar_)
        return;
    QTableWidgetItem *item = grade->item(linha, coluna);
    // Turns Brazilian notation into a plain decimal: dots are dropped as thousands marks, then the
    // comma becomes the point, so "1.234,5" gives "1234.5". The order matters, as the reverse
    // would remove the new point too.
    const QString texto = item->text().trimmed().remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    std::optional<db::Decimal> valor;
    if (!texto.isEmpty()) {
        const auto v = db::Decimal::parse(texto);
        if (v)
            valor = *v;
    }
    const QString origem = grade->item(linha, 0)->text();
    const QString uf = icms::UFsDaTabela().at(coluna - 1);
    // An empty cell is accepted and goes on as no value; only text that failed to parse is put
    // back.
    if (!texto.isEmpty() && !valor) {
        // Not a number: the stored rate is shown again.
        const auto linhas = produtos::ListarTabelaICMS(d_.Conexao, origem);
        d_.Conexao.commit();
        carregando_ = true;
        // A row that is not found gives empty text, and value() gives an empty rate for an index
        // out of range, so neither case reads past a list.
        item->setText(linhas.isEmpty() ? QString() : formatar(linhas.first().aliquotas.value(coluna - 1)));
        carregando_ = false;
        return;
    }
    produtos::GravarAliquotaICMS(d_.Conexao, origem, uf, valor);
    carregando_ = true;
    // Puts the entry in the grid's usual form, "12,5" becoming "12,50"; the flag keeps this
    // setText from storing the rate a second time.
    item->setText(formatar(valor ? std::optional<db::Decimal>(valor->rounded(2)) : std::nullopt));
    carregando_ = false;
}

// The constructor leaves the grid empty; rows are read at each show, so reopening the form brings
// in the rates as they are stored by then.
void TFrmICMS::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Listar();
    edtLocalizar->setFocus();
}


void TFrmICMS::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F6) {
        edtLocalizar->setFocus();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && grade->hasFocus()) {
        // Enter moves to the next cell, as Tab.
        const int c = grade->currentColumn() + 1;
        // With 28 columns, Enter on column 27 gives c = 28, past the end, so it goes to column 1
        // of the next row, skipping the origin. On the last cell of the last row nothing moves,
        // yet the key is still consumed, so QDialog cannot take it as a press of its default
        // button.
        if (c < grade->columnCount())
            grade->setCurrentCell(grade->currentRow(), c);
        else if (grade->currentRow() + 1 < grade->rowCount())
            grade->setCurrentCell(grade->currentRow() + 1, 1);
        return;
    }
    QDialog::keyPressEvent(e);
}

// Lets the user walk through the rows with the arrow keys while the focus stays in the search box.
bool TFrmICMS::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLocalizar && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent *>(e)->key();
        if ((k == Qt::Key_Up || k == Qt::Key_Down) && grade->rowCount() > 0) {
            const int atual = std::max(0, grade->currentRow());
            // clamp keeps the row in range: with 5 rows, Up on row 0 stays at 0 and Down on row 4
            // stays at 4.
            const int nova = std::clamp(atual + (k == Qt::Key_Down ? 1 : -1), 0, grade->rowCount() - 1);
            grade->setCurrentCell(nova, std::max(0, grade->currentColumn()));
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

/*
 * Shows a product's variants in a table and gives back the code of the one chosen. The constructor
 * asks ApresentarVariacoes how the window should look and applies the answer: visible columns,
 * widths, texts and height. The result travels in idGrade and not in the dialog's return code:
 * Escolher sets it and AoCancelar zeroes it. Table rows and linhas_ share the same index, which
 * Escolher and AvisarLinhaAtual use to get from the highlighted row to its variant.
 */
#include "checkout/ui/FrmGrade.h"

#include "base/log/Log.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vuk {

namespace {
// Rounds to two decimals and puts a comma in place of the point, so 12.50 reads "12,50". No
// thousands separator is added here.
QString moedaFrmGrade(const db::Decimal &d) { return d.rounded(2).toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }
}

TFrmGrade::TFrmGrade(const QVector<TVariacaoVuk> &linhas, QWidget *parent) : QDialog(parent), linhas_(linhas)
{
    setWindowTitle(QStringLiteral("Grade do produto"));
    setWindowFlag(Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("QDialog{background:#F4F6F9;}"));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    auto *faixa = new QWidget(this);
    faixa->setObjectName(QStringLiteral("pnlFaixaGrade"));
    faixa->setFixedHeight(56);
    faixa->setAttribute(Qt::WA_StyledBackground);
    faixa->setStyleSheet(QStringLiteral("#pnlFaixaGrade{background:#2C5AA0;}"));
    auto *lf = new QVBoxLayout(faixa);
    FTitulo = new QLabel(faixa);
    FTitulo->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:17px;"));
    FSub = new QLabel(faixa);
    FSub->setStyleSheet(QStringLiteral("color:#C9D6EA;font-size:12px;"));
    lf->addWidget(FTitulo);
    lf->addWidget(FSub);
    raiz->addWidget(faixa);

    DBGrid1 = new QTableWidget(0, 5, this);
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Variação"), QStringLiteral("Tamanho"), QStringLiteral("Cor"),
                                        QStringLiteral("Estoque"), QStringLiteral("Preço")});
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setDefaultSectionSize(34);
    FVazio = new QLabel(this);
    FVazio->setWordWrap(true);
    FVazio->setAlignment(Qt::AlignCenter);
    FVazio->setStyleSheet(QStringLiteral("color:#6C757D;font-size:14px;"));
    // The table and the empty message take the same stretch because they occupy the same place:
    // ListaVisivel shows one and hides the other.
    raiz->addWidget(DBGrid1, 1);
    raiz->addWidget(FVazio, 1);

    auto *rodape = new QHBoxLayout;
    rodape->addWidget(new QLabel(QStringLiteral("Setas para navegar  ·  duplo clique também seleciona"), this));
    rodape->addStretch();
    FBtEscolher = new QPushButton(QStringLiteral("Selecionar"), this);
    FBtCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    // Without focus on the buttons, the keyboard stays with the table: arrows move the highlight,
    // and Enter and Esc reach keyPressEvent.
    FBtEscolher->setFocusPolicy(Qt::NoFocus);
    FBtCancelar->setFocusPolicy(Qt::NoFocus);
    rodape->addWidget(FBtEscolher);
    rodape->addWidget(FBtCancelar);
    raiz->addLayout(rodape);
    connect(FBtEscolher, &QPushButton::clicked, this, [this] { Escolher(); });
    connect(FBtCancelar, &QPushButton::clicked, this, [this] { AoCancelar(); });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { Escolher(); });
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this] { AvisarLinhaAtual(); });

    const QFontMetrics fm(DBGrid1->font());
    const QScreen *tela = QGuiApplication::primaryScreen();
    // A screen height of 0 stands for no screen available. The lambda holds `fm` by reference, so
    // it is valid only until this constructor ends.
    Apresentacao = ApresentarVariacoes(linhas_, DBGrid1->horizontalHeader()->sizeHint().height(),
                                       tela ? tela->availableGeometry().height() : 0,
                                       [&](const QString &t) { return fm.horizontalAdvance(t); });
    // Each variant is appended in order, so row i is linhas_[i]. Sorting or filtering the table on
    // its own would break that match and make Escolher return another variant's code.
    for (const TVariacaoVuk &v : linhas_) {
        const int r = DBGrid1->rowCount();
        DBGrid1->insertRow(r);
        DBGrid1->setItem(r, 0, new QTableWidgetItem(v.Descricao.trimmed()));
        DBGrid1->setItem(r, 1, new QTableWidgetItem(v.Tamanho.trimmed()));
        DBGrid1->setItem(r, 2, new QTableWidgetItem(v.Cor.trimmed()));
        auto *estoque = new QTableWidgetItem(v.Qtd ? TextoDoEstoque(*v.Qtd) : QString());
        // Qtd is optional: without it the cell stays blank and keeps the default colour.
        if (v.Qtd)
            estoque->setForeground(CorDoEstoque(*v.Qtd));
        estoque->setTextAlignment(Qt::AlignCenter);
        DBGrid1->setItem(r, 3, estoque);
        auto *preco = new QTableWidgetItem(moedaFrmGrade(v.Preco));
        preco->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        DBGrid1->setItem(r, 4, preco);
    }
    DBGrid1->setColumnHidden(0, !Apresentacao.ColunaNome);
    DBGrid1->setColumnHidden(1, !Apresentacao.ColunaTamanho);
    DBGrid1->setColumnHidden(2, !Apresentacao.ColunaCor);
    DBGrid1->setColumnHidden(3, !Apresentacao.ColunaEstoque);
    DBGrid1->setColumnWidth(1, Apresentacao.LarguraTamanho);
    DBGrid1->setColumnWidth(3, Apresentacao.LarguraEstoque);
    DBGrid1->setColumnWidth(4, 150);
    // The free width goes to the flexible columns (names and colours, or sizes alone): the list
    // spans the window instead of ending short with its names wrapped.
    static const QHash<QString, int> colunas{{QStringLiteral("DESCRICAO"), 0}, {QStringLiteral("TAMANHO"), 1}, {QStringLiteral("COR"), 2}};
    // Flexiveis is a list split by ";", and only the name before "=" counts here. A part such as "
    // cor=20" is trimmed and upper-cased to "COR" and stretches column 2; an unknown name gives -1
    // and is skipped.
    for (const QString &parte : Apresentacao.Flexiveis.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int coluna = colunas.value(parte.section(QLatin1Char('='), 0, 0).trimmed().toUpper(), -1);
        if (coluna >= 0)
            DBGrid1->horizontalHeader()->setSectionResizeMode(coluna, QHeaderView::Stretch);
    }
    FTitulo->setText(Apresentacao.Titulo);
    FSub->setText(Apresentacao.Subtitulo);
    FVazio->setText(Apresentacao.Vazio);
    FVazio->setVisible(!Apresentacao.ListaVisivel);
    DBGrid1->setVisible(Apresentacao.ListaVisivel);
    FBtEscolher->setEnabled(Apresentacao.ListaVisivel);
    // AoMudarLinha is still empty at this point, so this first highlight is reported to nobody;
    // EscolherVariacao announces it later.
    if (!linhas_.isEmpty())
        DBGrid1->selectRow(0);
    resize(780, Apresentacao.Altura);
}

// Does nothing without a valid current row, which matters because Enter gets here even when the
// button is disabled.
void TFrmGrade::Escolher()
{
    const int r = DBGrid1->currentRow();
    if (linhas_.isEmpty() || r < 0 || r >= linhas_.size())
        return;
    const TVariacaoVuk &v = linhas_.at(r);
    idGrade = v.Codigo;
    // The four texts go in through a single arg call, which replaces them in one pass, so a "%"
    // followed by a digit in a description isn't taken for a placeholder.
    TLog::Info(QStringLiteral("VUK"), QStringLiteral("variação da grade escolhida"),
               QStringLiteral("grade %1 | produto %2 | %3 %4 %5 | preço %6")
                   .arg(v.Codigo).arg(v.Produto).arg(v.Descricao.trimmed(), v.Tamanho.trimmed(), v.Cor.trimmed(), v.Preco.toString()));
    accept();
}

void TFrmGrade::AoCancelar()
{
    idGrade = 0;
    TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("escolha de variação abandonada"),
                QStringLiteral("o operador saiu sem escolher a variação da grade"));
    reject();
}

// Both keys are taken before QDialog sees them: its own Esc handling would reject without going
// through AoCancelar and its log entry.
void TFrmGrade::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        AoCancelar();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Escolher();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The pointer refers to an element of linhas_ and is valid only while the dialog lives; a receiver
// that needs the variant for longer must copy it.
void TFrmGrade::AvisarLinhaAtual()
{
    if (!AoMudarLinha)
        return;
    const int r = DBGrid1->currentRow();
    AoMudarLinha(r >= 0 && r < linhas_.size() ? &linhas_.at(r) : nullptr);
}

int TFrmGrade::EscolherVariacao(TDados &dados, int produto, QWidget *parent,
                                std::function<void(const TVariacaoVuk *)> aoMudarLinha)
{
    TFrmGrade f(VariacoesDoProduto(dados, produto), parent);
    f.AoMudarLinha = std::move(aoMudarLinha);
    // Repeats the report for the row highlighted during construction, when no callback was set.
    // With an empty list the callback gets nullptr.
    f.AvisarLinhaAtual();
    f.exec();
    // The result of exec isn't needed: idGrade starts at 0 and only Escolher gives it a variant's
    // code, so closing the window by other means also returns 0.
    return f.idGrade;
}

} // namespace vuk

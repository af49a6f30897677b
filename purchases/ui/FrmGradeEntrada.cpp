/*
 * Lets the user pick which size and colour of a product is coming in, and returns the code of that
 * PRODUTO_GRADE row. Callers use the static Escolher(), which first checks that the product is
 * flagged as having a grade, then asks the hook if one is set, or else runs the dialog modally.
 * Enter, the button and a double click all store GradeAtual() in Escolhida and accept only a
 * positive code. Zero therefore means no grade, whether the product has none or the user left
 * without choosing.
 */
#include "purchases/ui/FrmGradeEntrada.h"

#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// When set, it replaces the window and its answer is returned unchanged. It is not consulted for
// products without a grade.
std::function<int(int)> TFrmGradeEntrada::OnEscolher;

TFrmGradeEntrada::TFrmGradeEntrada(TDados &dados, int produto, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFrmGradeEntrada"));
    setWindowTitle(QStringLiteral("Grade do produto"));
    const QString nome = dados.Conexao.scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}})
                             .toString()
                             .trimmed();
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Grade do produto"));
    cab->PorSubtitulo(QStringLiteral("%1 · %2 — escolha o tamanho/cor que está entrando.").arg(produto).arg(nome));
    modelo = new db::QueryModel(dados.Conexao, this);
    modelo->setQuery(QStringLiteral("SELECT CODIGO, TAMANHO, COR, DESCRICAO, QTD, CODBARRAS FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P ORDER BY CODIGO"),
                     {{QStringLiteral("P"), produto}});
    grade = new TGradeBS(this);
    grade->PorBotaoIncluir(false);
    grade->PorSomenteLeitura(true);
    grade->PorTextoVazio(QStringLiteral("Este produto não tem grade cadastrada."));
    const std::pair<const char *, const char *> titulos[] = {{"CODIGO", "Código"}, {"TAMANHO", "Tamanho"}, {"COR", "Cor"},
                                                             {"DESCRICAO", "Descrição"}, {"QTD", "Estoque"}, {"CODBARRAS", "Cód.Barras"}};
    // Columns are addressed by field name, matching the SELECT. Captions are decoded as UTF-8
    // because they carry accents, while the field names are plain ASCII.
    for (const auto &[campo, titulo] : titulos)
        grade->Coluna(QString::fromLatin1(campo))->PorTitulo(QString::fromUtf8(titulo));
    grade->setModel(modelo);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->horizontalHeader()->setStretchLastSection(true);
    // Preselects the first row so that Enter works at once. An empty grade has no current row and
    // GradeAtual() then gives 0.
    if (modelo->rowCount() > 0)
        grade->setCurrentIndex(modelo->index(0, 0));
    auto *ok = new QPushButton(QStringLiteral("Enter · Escolher"), this);
    auto *sair = new QPushButton(QStringLiteral("ESC · Sem grade"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would take
    // Enter as its own click. With this off on both, Enter while "Sem grade" has focus is not
    // turned into a cancel.
    ok->setAutoDefault(false);
    sair->setAutoDefault(false);
    auto *rodape = new QHBoxLayout;
    rodape->addStretch();
    rodape->addWidget(ok);
    rodape->addWidget(sair);
    auto *v = new QVBoxLayout(this);
    v->addWidget(cab);
    v->addWidget(grade, 1);
    v->addLayout(rodape);
    resize(640, 380);
    connect(ok, &QPushButton::clicked, this, [this] {
        Escolhida = GradeAtual();
        // With no row selected the window stays open instead of accepting a zero.
        if (Escolhida > 0)
            accept();
    });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    connect(grade, &QAbstractItemView::doubleClicked, this, [this] {
        Escolhida = GradeAtual();
        if (Escolhida > 0)
            accept();
    });
}

// Reads CODIGO by row, so it does not matter which column holds the current cell. If the current
// row has CODIGO 57, the result is 57.
int TFrmGradeEntrada::GradeAtual() const
{
    const QModelIndex i = grade->currentIndex();
    if (!i.isValid())
        return 0;
    return modelo->value(i.row(), QStringLiteral("CODIGO")).toInt();
}

// Enter is consumed even when nothing can be chosen. Other keys go to QDialog, where Esc rejects.
void TFrmGradeEntrada::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Escolhida = GradeAtual();
        if (Escolhida > 0)
            accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The flag is trimmed and upper-cased before the test, so "s " counts as "S". A null or blank flag
// gives false, and a code of zero or less is answered without a query.
bool TFrmGradeEntrada::ProdutoTemGrade(TDados &dados, int produto)
{
    if (produto <= 0)
        return false;
    const QString g = dados.Conexao.scalar(QStringLiteral("SELECT GRADE FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}})
                          .toString()
                          .trimmed()
                          .toUpper();
    // Ends the transaction of the lookup. The connection is the shared one, so a caller's
    // uncommitted work on it is committed too.
    dados.Conexao.commit();
    return g == QLatin1String("S");
}

int TFrmGradeEntrada::Escolher(TDados &dados, int produto, QWidget *dono)
{
    if (!ProdutoTemGrade(dados, produto))
        return 0;
    if (OnEscolher)
        return OnEscolher(produto);
    TFrmGradeEntrada f(dados, produto, dono);
    // Escolhida counts only after an accept. The code is copied to r before the commit that closes
    // the reads made for the grid.
    const int r = f.exec() == QDialog::Accepted ? f.Escolhida : 0;
    dados.Conexao.commit();
    return r;
}

#include "products/ui/ConsultasFiscaisUI.h"

#include "core/data/Dados.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmConsultaCodigo::TfrmConsultaCodigo(const QString &titulo, const QString &rotuloBusca, bool soDigitos, bool fechaComZero,
                                       QWidget *parent)
    : QDialog(parent), fechaComZero_(fechaComZero)
{
    setWindowTitle(titulo);
    resize(620, 420);
    auto *layout = new QVBoxLayout(this);
    if (!rotuloBusca.isEmpty()) {
        layout->addWidget(new QLabel(rotuloBusca, this));
        edtBusca = new QLineEdit(this);
        edtBusca->setMaxLength(35);
        if (soDigitos)
            edtBusca->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtBusca));
        edtBusca->installEventFilter(this);
        layout->addWidget(edtBusca);
        connect(edtBusca, &QLineEdit::textEdited, this, [this](const QString &t) {
            edtBusca->setText(t.toUpper());
            if (AoBuscar)
                Mostrar(AoBuscar(edtBusca->text()));
        });
    }
    grade = new QTableWidget(0, 2, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Descrição")});
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->installEventFilter(this);
    layout->addWidget(grade, 1);
    connect(grade, &QTableWidget::cellDoubleClicked, this, &TfrmConsultaCodigo::Escolher);
}

QString TfrmConsultaCodigo::Codigo() const
{
    const int r = grade->currentRow();
    return r >= 0 && grade->item(r, 0) ? grade->item(r, 0)->text() : QString();
}

void TfrmConsultaCodigo::Mostrar(const QVector<produtos::CodigoDescricao> &linhas)
{
    grade->setRowCount(int(linhas.size()));
    for (int r = 0; r < linhas.size(); ++r) {
        grade->setItem(r, 0, new QTableWidgetItem(linhas[r].codigo));
        grade->setItem(r, 1, new QTableWidgetItem(linhas[r].descricao));
    }
    if (!linhas.isEmpty())
        grade->selectRow(0);
}

void TfrmConsultaCodigo::Escolher()
{
    const QString c = Codigo().trimmed();
    if (fechaComZero_ || (!c.isEmpty() && c != QLatin1String("0"))) {
        accept();
        return;
    }
    if (edtBusca)
        edtBusca->setFocus();
}

bool TfrmConsultaCodigo::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent *>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == edtBusca)
                grade->setFocus();
            else if (o == grade)
                Escolher();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

TfrmBuscaNCM::TfrmBuscaNCM(TDados &dados, QWidget *parent)
    : TfrmConsultaCodigo(QStringLiteral("Buscar NCM - Descontinuado"), QStringLiteral("Buscar NCM / Descrição"), false, false, parent)
{
    AoBuscar = [&dados](const QString &t) {
        if (t.trimmed().isEmpty())
            return QVector<produtos::CodigoDescricao>();
        return produtos::BuscarNCM(dados.Conexao, t);
    };
    Mostrar(produtos::BuscarNCM(dados.Conexao, QString()));
}

TfrmConsEstado::TfrmConsEstado(TDados &dados, const QString &cons, QWidget *parent)
    : TfrmConsultaCodigo(QStringLiteral("Consulta Estado"), QStringLiteral("Pesquisar Sigla/Estado"), false, false, parent)
{
    AoBuscar = [&dados](const QString &t) { return produtos::BuscarEstado(dados.Conexao, t); };
    const bool buscar = cons != QLatin1String("N");
    if (buscar)
        edtBusca->setText(cons.toUpper());
    Mostrar(produtos::BuscarEstado(dados.Conexao, buscar ? cons : QString()));
}

TfrmConsultaCFOP::TfrmConsultaCFOP(TDados &dados, const QString &filtro1, const QString &filtro2, QWidget *parent)
    : TfrmConsultaCodigo(QStringLiteral("Consulta CFOP"), QStringLiteral("Pesquisar CFOP"), true, false, parent)
{
    AoBuscar = [&dados, filtro1, filtro2](const QString &t) {
        if (t.trimmed().isEmpty())
            return QVector<produtos::CodigoDescricao>();
        return produtos::BuscarCFOPAtivo(dados.Conexao, filtro1, filtro2, t);
    };
    Mostrar(produtos::BuscarCFOPAtivo(dados.Conexao, filtro1, filtro2, QString()));
}

TfrmConsultaCST::TfrmConsultaCST(TDados &dados, const QString &CSOSNorCST, QWidget *parent)
    : TfrmConsultaCodigo(CSOSNorCST == QLatin1String("CST") ? QStringLiteral("Consulta CST De ICMS") : QStringLiteral("Consulta CSOSN"),
                         QString(), false, false, parent)
{
    Mostrar(produtos::ListarCSTouCSOSN(dados.Conexao, CSOSNorCST == QLatin1String("CST")));
}

TfrmConsultaPisCofins::TfrmConsultaPisCofins(TDados &dados, const QString &tipo, QWidget *parent)
    : TfrmConsultaCodigo(QStringLiteral("Consulta Pis e Cofins"), QString(), false, true, parent)
{
    Mostrar(produtos::ListarPisCofins(dados.Conexao, tipo));
}

TfrmConsultaIPI::TfrmConsultaIPI(TDados &dados, const QString &tipo, QWidget *parent)
    : TfrmConsultaCodigo(QStringLiteral("Consulta IPI"), QString(), false, true, parent)
{
    Mostrar(produtos::ListarIPI(dados.Conexao, tipo));
}
